// The controllers view over a track of 12,000 bars, four notes, two values of
// controller 7 and a tempo change a bar: a paint and a hover cost the same at
// the start and at the end; a rebuild (with the per-bar values) is linear in
// bars; one step of a controller stroke near the end is one edit and one rebuild.

#include <memory>

#include <benchmark/benchmark.h>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiControllersView.h"
#include "platform/Document.h"
#include "MidiViewBenchSupport.h"

namespace {

constexpr int kBars = 12000;

class CLaneBenchDoc : public CDocument, public CScoreDocModel {
public:
    CLaneBenchDoc()
    {
        OpenEditTransaction();
        part = GetMidi()->AddPart(0);
        track = part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < kBars; ++b)
            part->AppendSystem(true);
        for (int b = 0; b < kBars; ++b) {
            CMidiMeasure* measure = part->GetSystem(b)->GetMeasureOfTrack(track);
            for (int k = 0; k < 4; ++k) {
                auto note = std::make_unique<CMidiNote>(NewObjectId(), 60 + k, 40 + 20 * k, 0, 100);
                note->SetTimeAndData(k * 120, k * 120);
                measure->AddEvent(std::move(note));
            }
            for (int k = 0; k < 2; ++k) {
                auto control = std::make_unique<CMidiControlEvent>(NewObjectId(), 7, (30 + 60 * k) * 128);
                control->SetTimeAndData(k * 240 + 60, k * 240 + 60);
                measure->AddEvent(std::move(control));
            }
            if (CMidiMeasure* base = part->GetSystem(b)->GetBaseMeasure()) {
                auto tempo = std::make_unique<CMidiTempo>(NewObjectId(), GetMidi());
                tempo->SetQuarterTempo(100 + b % 50);
                tempo->SetTimeAndData(240, 240);
                base->AddEvent(std::move(tempo));
            }
        }
    }
    CMidiPart* part;
    CMidiTrack* track;
};

class CLaneProbe : public CMidiControllersView {
public:
    using CMidiControllersView::CMidiControllersView;
    Qt::CursorShape Hover(QPoint p) { return LaneHover(p.x(), p.y()); }
    void Down(QPoint p)
    {
        LaneHover(p.x(), p.y());
        LaneLeftDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { LaneLeftUp(p); }
};

struct LaneScene {
    LaneScene()
    {
        app = MakeBenchApplication();
        doc = std::make_unique<CLaneBenchDoc>();
        view = std::make_unique<CLaneProbe>(doc.get(), doc.get());
        view->resize(1200, 300);
        view->OnInitialUpdate();
        view->SetTrack(doc->track);
    }
    // Kind 0 velocity, 1 tempo, 8 controller 7.
    void Show(int kind)
    {
        if (view->GetKind() != kind)
            view->SetKind(kind);
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CLaneBenchDoc> doc;
    std::unique_ptr<CLaneProbe> view;
};

LaneScene& TheLane()
{
    static LaneScene scene;
    return scene;
}

int KindOf(int64_t arg)
{
    static constexpr int kKinds[] = {0, 1, 8};
    return kKinds[arg % 3];
}

// The whole client area drawn afresh (a one-pixel scroll invalidates it): arg / 3 = 1 at the end.
void BM_MidiControllersPaint(benchmark::State& state)
{
    LaneScene& scene = TheLane();
    scene.Show(KindOf(state.range(0)));
    ScrollBenchView(*scene.view, state.range(0) >= 3);
    const int x = scene.view->GetScrollPosition().x();
    int step = 0;
    for (auto _ : state) {
        scene.view->ScrollHorizontal(x + (++step & 1));
        benchmark::DoNotOptimize(scene.view->Render());
    }
}
BENCHMARK(BM_MidiControllersPaint)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_MidiControllersHover(benchmark::State& state)
{
    LaneScene& scene = TheLane();
    scene.Show(0);
    ScrollBenchView(*scene.view, state.range(0) != 0);
    const int x = scene.view->GetHeaderWidth() + 300;
    const int y = scene.view->GetRulerHeight() + 100;
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.view->Hover(QPoint(x + (++step & 1) * 25, y)));
}
BENCHMARK(BM_MidiControllersHover)->Arg(0)->Arg(1);

// A full update: the per-bar values reset and every bar pass filled again.
void BM_MidiControllersRebuild(benchmark::State& state)
{
    LaneScene& scene = TheLane();
    scene.Show(KindOf(state.range(0)));
    for (auto _ : state)
        scene.view->OnUpdate(nullptr, 0, nullptr);
}
BENCHMARK(BM_MidiControllersRebuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A controller stroke near the end: each mouse step erases, sets a value and updates with code 0.
void BM_MidiControllersStrokeStep(benchmark::State& state)
{
    LaneScene& scene = TheLane();
    scene.Show(8);
    ScrollBenchView(*scene.view, true);
    const QPoint start(scene.view->GetHeaderWidth() + 200, scene.view->GetRulerHeight() + 60);
    scene.view->Down(start);
    int step = 0;
    for (auto _ : state) {
        ++step;
        scene.view->Move(start + QPoint(step % 400, (step * 7) % 60));
    }
    scene.view->Up(start);
    state.counters["steps"] = static_cast<double>(scene.doc->GetHistory().UndoCount());
}
BENCHMARK(BM_MidiControllersStrokeStep)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
