// The time-based MIDI view over a part of 12,000 bars and 8 rows: a paint and
// a hover at the start and at the end cost the same; a play-cursor move
// redraws nothing; one layout is linear in bars x rows.

#include <memory>

#include <benchmark/benchmark.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiTrackRowsView.h"
#include "platform/Document.h"
#include "MidiViewBenchSupport.h"

namespace {

// A document with one part whose tracks, numbered from 1, hold four notes a bar. Track 0 gets no
// notes, so asking for 7 tracks makes the 8 rows of the view.
class CBenchMidiDoc : public CDocument, public CScoreDocModel {
public:
    CBenchMidiDoc(int bars, int tracks)
    {
        part = GetMidi()->AddPart(0);
        for (int t = 0; t < tracks; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
        for (int t = 1; t <= tracks; ++t)
            for (int b = 0; b < bars; ++b) {
                CMidiMeasure* measure = part->GetSystem(b)->GetMeasure(t);
                for (int k = 0; k < 4; ++k) {
                    // Track 1 gets keys 51 to 54 and track 7 keys 69 to 72; the top key of one
                    // track is the lowest of the next.
                    auto note = std::make_unique<CMidiNote>(NewObjectId(), 48 + 3 * t + k, 80, 0, 100);
                    note->SetTimeAndData(k * 120, k * 120);
                    measure->AddEvent(std::move(note));
                }
            }
    }
    CMidiPart* part;
};

struct Scene {
    Scene()
    {
        app = MakeBenchApplication();
        doc = std::make_unique<CBenchMidiDoc>(12000, 7);
        view = std::make_unique<CMidiTrackRowsView>(doc.get(), doc.get());
        view->resize(1200, 700);
        view->OnInitialUpdate();
    }
    void ScrollTo(bool end) { ScrollBenchView(*view, end); }
    // Declared first so that it is destroyed last, after the view, which is a Qt widget, and the
    // document the view was given.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CBenchMidiDoc> doc;
    std::unique_ptr<CMidiTrackRowsView> view;
};

// The scene is made at the first call, before the caller's timed loop, and every later benchmark
// gets it as the previous one left it.
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_MidiViewPaint(benchmark::State& state)
{
    RunPaintLoop(state, *TheScene().view);
}
BENCHMARK(BM_MidiViewPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MidiViewHover(benchmark::State& state)
{
    RunHoverLoop(state, *TheScene().view);
}
BENCHMARK(BM_MidiViewHover)->Arg(0)->Arg(1);

void BM_MidiViewCursorMove(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.ScrollTo(true);
    // Draws the content before timing starts, so that the first cursor move does not pay for it.
    scene.view->Render();
    const int end = scene.view->GetContentEndTime();
    int t = end - 4000;
    for (auto _ : state) {
        scene.view->MovePlayCursor(t, true, 1);
        // Walks the last 4,000 ticks in steps of 5: the 800 positions from end - 4000 to end - 5,
        // then over again, without reaching end itself.
        t = t + 5 < end ? t + 5 : end - 4000;
    }
    state.counters["contentRedraws"] = scene.view->GetContentDrawCount();
}
BENCHMARK(BM_MidiViewCursorMove);

// A pass covers 12,000 bars x 8 rows = 96,000 cells, so the time follows the size of the document
// and not that of the window.
void BM_MidiViewLayout(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.view->OnUpdate(nullptr, 0, nullptr);
}
BENCHMARK(BM_MidiViewLayout)->Unit(benchmark::kMillisecond);

} // namespace
