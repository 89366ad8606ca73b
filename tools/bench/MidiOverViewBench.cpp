// The track overview over a part of 16 tracks and 12,000 bars (192,000
// measure rectangles): paint and hover at the start and at the end, one
// rebuild, and a live key change during a move drag (one rebuild each).

#include <memory>

#include <benchmark/benchmark.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiOverView.h"
#include "platform/Document.h"
#include "MidiViewBenchSupport.h"

namespace {

// The drag benchmark picks its note from bar kBars - 2, so this must stay at 2 or more.
constexpr int kBars = 12000;
// Counts the track at index 0, which the constructor does not append; it adds the other 15.
constexpr int kTracks = 16;

class COverviewBenchDoc : public CDocument, public CScoreDocModel {
public:
    COverviewBenchDoc()
    {
        OpenEditTransaction();
        part = GetMidi()->AddPart(0);
        for (int t = 1; t < kTracks; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < kBars; ++b)
            part->AppendSystem(true);
        // Track 0 gets no notes here; the others get 15 x 12,000 x 4 = 720,000.
        for (int t = 1; t < kTracks; ++t)
            for (int b = 0; b < kBars; ++b) {
                CMidiMeasure* measure = part->GetSystem(b)->GetMeasure(t);
                for (int k = 0; k < 4; ++k) {
                    auto note = std::make_unique<CMidiNote>(NewObjectId(), 40 + 2 * t + k, 80, 0, 100);
                    note->SetTimeAndData(k * 120, k * 120);
                    measure->AddEvent(std::move(note));
                }
            }
    }
    CMidiPart* part;
};

class COverviewProbe : public CMidiOverView {
public:
    using CMidiOverView::CMidiOverView;
    // A real pointer passes over a point before it presses there, so the hover step runs first, at
    // the same point.
    void Down(QPoint p)
    {
        OverviewHover(p.x(), p.y());
        OverviewButtonDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
};

struct OverviewScene {
    OverviewScene()
    {
        app = MakeBenchApplication();
        doc = std::make_unique<COverviewBenchDoc>();
        view = std::make_unique<COverviewProbe>(doc.get(), doc.get());
        view->resize(1200, 700);
        view->OnInitialUpdate();
        view->OnCommand(ID_MIDI_SHOW_TRACK0);
    }
    void ScrollTo(bool end) { ScrollBenchView(*view, end); }
    // Members are destroyed in reverse order: the view goes before the document it was given, and
    // both before the application, which a Qt widget needs. Null if a QApplication already
    // existed.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<COverviewBenchDoc> doc;
    std::unique_ptr<COverviewProbe> view;
};

// Built at the first call, ahead of the caller's timed loop, and then shared: a scroll position or
// an edit left by one benchmark carries over to the next.
OverviewScene& TheOverview()
{
    static OverviewScene scene;
    return scene;
}

void BM_MidiOverViewPaint(benchmark::State& state)
{
    RunPaintLoop(state, *TheOverview().view);
}
BENCHMARK(BM_MidiOverViewPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MidiOverViewHover(benchmark::State& state)
{
    RunHoverLoop(state, *TheOverview().view);
}
BENCHMARK(BM_MidiOverViewHover)->Arg(0)->Arg(1);

void BM_MidiOverViewRebuild(benchmark::State& state)
{
    OverviewScene& scene = TheOverview();
    for (auto _ : state)
        scene.view->OnUpdate(nullptr, 0, nullptr);
}
BENCHMARK(BM_MidiOverViewRebuild)->Unit(benchmark::kMillisecond);

// A move drag at the end of the part, its key stepping up and down: each step one rebuild.
void BM_MidiOverViewKeyChangeDrag(benchmark::State& state)
{
    OverviewScene& scene = TheOverview();
    scene.ScrollTo(true);
    CMidiMeasure* measure = scene.doc->part->GetSystem(kBars - 2)->GetMeasure(1);
    // The unchecked cast relies on the constructor, which puts nothing but notes into the
    // measures.
    auto* note = static_cast<CMidiNote*>(measure->GetEvent(0));
    scene.view->OnUpdate(nullptr, 0, nullptr);
    CMidiRect* item = scene.view->FindRect(note);
    if (!item) {
        state.SkipWithError("note not laid out");
        return;
    }
    const QRect r = scene.view->DocToClientRect(item->GetDocRect());
    // Read once before the drag, so that the targets below stay relative to the starting key while
    // the note moves.
    const int key = note->GetKey();
    const QPoint grab(r.center().x(), scene.view->KeyToY(key, 1));
    scene.view->Down(grab);
    int up = 0;
    for (auto _ : state) {
        // Flips 1, 0, 1, 0, so each move aims at another key than the last and costs a rebuild:
        // from key 42 the targets are 43, 42, 43.
        up ^= 1;
        scene.view->Move(QPoint(grab.x(), scene.view->KeyToY(key + up, 1)));
    }
    state.counters["editKind"] = scene.view->GetEditKind();
}
// Six steps, an even number, bring the pointer back to the key it started from.
BENCHMARK(BM_MidiOverViewKeyChangeDrag)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
