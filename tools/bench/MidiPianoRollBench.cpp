// The piano roll over a track of 12,000 bars, four notes and a program change a
// bar: a paint (notes and strip) and a hover over a note or a strip marker cost
// the same at the start and at the end; a rebuild is linear in bars; a live
// key step rebuilds once.

#include <memory>

#include <benchmark/benchmark.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiPianoRoll.h"
#include "platform/Document.h"
#include "MidiViewBenchSupport.h"

namespace {

constexpr int kBars = 12000;

class CRollBenchDoc : public CDocument, public CScoreDocModel {
public:
    CRollBenchDoc()
    {
        OpenEditTransaction();
        part = GetMidi()->AddPart(0);
        track = part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < kBars; ++b)
            part->AppendSystem(true);
        for (int b = 0; b < kBars; ++b) {
            CMidiMeasure* measure = part->GetSystem(b)->GetMeasureOfTrack(track);
            auto change = std::make_unique<CMidiProgramChange>(NewObjectId());
            change->SetTimeAndData(0, 0);
            measure->AddEvent(std::move(change));
            for (int k = 0; k < 4; ++k) {
                auto note = std::make_unique<CMidiNote>(NewObjectId(), 60 + k, 80, 0, 100);
                note->SetTimeAndData(k * 120, k * 120);
                measure->AddEvent(std::move(note));
            }
        }
    }
    CMidiPart* part;
    CMidiTrack* track;
};

class CRollProbe : public CMidiPianoRoll {
public:
    using CMidiPianoRoll::CMidiPianoRoll;
    Qt::CursorShape Hover(QPoint p) { return RollHover(p.x(), p.y()); }
    void Down(QPoint p)
    {
        RollHover(p.x(), p.y());
        RollLeftDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
};

struct RollScene {
    RollScene()
    {
        app = MakeBenchApplication();
        doc = std::make_unique<CRollBenchDoc>();
        view = std::make_unique<CRollProbe>(doc.get(), doc.get());
        view->resize(1200, 700);
        view->OnInitialUpdate();
        view->SetTrack(doc->track);
    }
    // The window y of a key's row centre.
    int KeyY(int key) const { return view->TimeToClient(0, 32640 - 256 * key).y(); }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CRollBenchDoc> doc;
    std::unique_ptr<CRollProbe> view;
};

RollScene& TheRoll()
{
    static RollScene scene;
    return scene;
}

void BM_MidiPianoRollPaint(benchmark::State& state)
{
    RunPaintLoop(state, *TheRoll().view);
}
BENCHMARK(BM_MidiPianoRollPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Over the notes of key 60 (arg 1: at the end), or over the strip's markers (arg 2, 3).
void BM_MidiPianoRollHover(benchmark::State& state)
{
    RollScene& scene = TheRoll();
    ScrollBenchView(*scene.view, (state.range(0) & 1) != 0);
    const bool strip = state.range(0) >= 2;
    // Bars are 480 ticks: the marker or note at the start of the bar under x.
    const int bar = (scene.view->GetScrollPosition().x() + 300) / static_cast<int>(480 * scene.view->GetTimeScale());
    const int x = scene.view->TimeToClient(bar * 480 + (strip ? 0 : 40), 0).x();
    const int y = strip ? scene.view->GetRulerHeight() * 3 / 4 : scene.KeyY(60);
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.view->Hover(QPoint(x + (++step & 1), y)));
    state.counters["hovered"] = scene.view->GetHoveredItem() ? 1 : 0;
}
BENCHMARK(BM_MidiPianoRollHover)->DenseRange(0, 3);

void BM_MidiPianoRollRebuild(benchmark::State& state)
{
    RollScene& scene = TheRoll();
    for (auto _ : state)
        scene.view->OnUpdate(nullptr, 0, nullptr);
}
BENCHMARK(BM_MidiPianoRollRebuild)->Unit(benchmark::kMillisecond);

// A move drag near the end, its key stepping up and down: each step one rebuild.
void BM_MidiPianoRollKeyChangeDrag(benchmark::State& state)
{
    RollScene& scene = TheRoll();
    ScrollBenchView(*scene.view, true);
    scene.view->OnUpdate(nullptr, 0, nullptr);
    const int bar = (scene.view->GetScrollPosition().x() + 300) / static_cast<int>(480 * scene.view->GetTimeScale());
    CMidiMeasure* measure = scene.doc->part->GetSystem(bar)->GetMeasureOfTrack(scene.doc->track);
    CMidiRect* item = scene.view->FindRect(measure->GetEvent(1));
    if (!item) {
        state.SkipWithError("note not laid out");
        return;
    }
    const QRect r = scene.view->DocToClientRect(item->GetDocRect());
    const QPoint grab = r.center();
    scene.view->Down(grab);
    const int draws = scene.view->GetContentDrawCount();
    int up = 0;
    for (auto _ : state) {
        up ^= 1;
        scene.view->Move(QPoint(grab.x(), scene.KeyY(60 + up)));
    }
    state.counters["editKind"] = scene.view->GetEditKind();
    state.counters["contentDraws"] = scene.view->GetContentDrawCount() - draws;
}
BENCHMARK(BM_MidiPianoRollKeyChangeDrag)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
