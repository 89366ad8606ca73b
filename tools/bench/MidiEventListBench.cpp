// The event list over a track of 12,000 bars with eight notes and a
// controller a bar (108,000 events): a refill walks the events once, a scroll
// to a time near the end finds its row by bar, a paint draws one screen of
// rows, and a row whose note is tied across every bar still paints in time
// linear in its chain.

#include <memory>

#include <benchmark/benchmark.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/MidiEventListBox.h"
#include "platform/Document.h"
#include "MidiViewBenchSupport.h"

namespace {

constexpr int kBars = 12000;

class CListBenchDoc : public CDocument, public CScoreDocModel {
public:
    CListBenchDoc()
    {
        OpenEditTransaction();
        part = GetMidi()->AddPart(0);
        track = part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        tied = part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < kBars; ++b)
            part->AppendSystem(true);
        for (int b = 0; b < kBars; ++b) {
            CMidiMeasure* measure = part->GetSystem(b)->GetMeasureOfTrack(track);
            auto control = std::make_unique<CMidiControlEvent>(NewObjectId(), 7, 100);
            control->SetTimeAndData(0, 0);
            measure->AddEvent(std::move(control));
            for (int k = 0; k < 8; ++k) {
                auto note = std::make_unique<CMidiNote>(NewObjectId(), 60 + k, 80, 0, 50);
                note->SetTimeAndData(k * 60, k * 60);
                measure->AddEvent(std::move(note));
            }
        }
        // One note tied over every bar of the second track.
        CMidiMeasure* first = tied->GetMeasure(0);
        auto* note = static_cast<CMidiNote*>(first->AddEvent(std::make_unique<CMidiNote>(NewObjectId(), 60, 80, 0, 10)));
        const int32_t length = part->GetLastSystem()->GetEndTime() - 1;
        tied->PlaceNote(note, 0, length);
    }
    CMidiPart* part;
    CMidiTrack* track;
    CMidiTrack* tied;
};

struct ListScene {
    ListScene()
    {
        app = MakeBenchApplication();
        doc = std::make_unique<CListBenchDoc>();
        view = std::make_unique<CMidiEventList>(doc.get(), doc.get());
        view->resize(900, 700);
        view->show();
        QApplication::processEvents();
        view->OnInitialUpdate();
        view->SetTrack(doc->track);
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CListBenchDoc> doc;
    std::unique_ptr<CMidiEventList> view;
};

ListScene& TheList()
{
    static ListScene scene;
    return scene;
}

void BM_EventListRefill(benchmark::State& state)
{
    ListScene& scene = TheList();
    scene.view->SetTrack(scene.doc->track);
    for (auto _ : state)
        scene.view->GetList()->Refill();
    state.counters["rows"] = scene.view->GetList()->GetRowCount();
}
BENCHMARK(BM_EventListRefill)->Unit(benchmark::kMillisecond);

void BM_EventListScrollToTimeNearTheEnd(benchmark::State& state)
{
    ListScene& scene = TheList();
    scene.view->SetTrack(scene.doc->track);
    CMidiEventListBox& list = *scene.view->GetList();
    const int32_t end = scene.doc->part->GetLastSystem()->GetStartTime();
    int step = 0;
    for (auto _ : state) {
        list.ScrollToTime(end - 480 * (++step & 7) + 30);
        benchmark::DoNotOptimize(list.GetTopIndex());
    }
}
BENCHMARK(BM_EventListScrollToTimeNearTheEnd)->Unit(benchmark::kMicrosecond);

// One screen of rows at the start (0) or the end (1).
void BM_EventListPaintScreen(benchmark::State& state)
{
    ListScene& scene = TheList();
    scene.view->SetTrack(scene.doc->track);
    CMidiEventListBox& list = *scene.view->GetList();
    list.SetTopIndex(state.range(0) ? list.GetRowCount() - list.GetVisibleRowCount() : 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.RenderRows());
    state.counters["screen rows"] = list.GetVisibleRowCount();
}
BENCHMARK(BM_EventListPaintScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The row of a note tied across all 12,000 bars: its duration text walks the chain once.
void BM_EventListPaintTiedChain(benchmark::State& state)
{
    ListScene& scene = TheList();
    scene.view->SetTrack(scene.doc->tied);
    CMidiEventListBox& list = *scene.view->GetList();
    list.SetTopIndex(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.RenderRows());
    state.counters["rows"] = list.GetRowCount();
    scene.view->SetTrack(scene.doc->track);
}
BENCHMARK(BM_EventListPaintTiedChain)->Unit(benchmark::kMillisecond);

} // namespace
