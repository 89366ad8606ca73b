// Costs that grow with the score where they should not: the undo count of a
// long history, finding the page under the pointer among a long score's pages,
// and the texts of every event of a note tied over the whole score (what the
// MIDI file dump prints). The argument is the bar count (the history's length
// for the undo count).

#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "BarCounts.h"

#include "score/records/TextStyles.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/Operation.h"
#include "score/edit/ScoreDocModel.h"
#include "layout/ScorePainter.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

namespace {

constexpr int kPasteLabel = 44093;
// Four bars a line, ten lines a letter page.
constexpr int kBarsPerPage = 40;
constexpr int kPageWidth = 75600;
constexpr int kPageHeight = 106920;

void BM_UndoCountOfLongHistory(benchmark::State& state)
{
    CUndoHistory history;
    const int actions = static_cast<int>(state.range(0));
    for (int i = 0; i < actions; ++i)
        history.Push(std::make_unique<CMultiOperation>(kPasteLabel));
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.UndoCount());
        benchmark::DoNotOptimize(history.RedoCount());
    }
}

void BM_PageAtPointOnTheLastPage(benchmark::State& state)
{
    CETextStyleMgr styles;
    CScorePainter painter(&styles);
    painter.Reset(kArrangeOneBelowOther);
    const int pages = static_cast<int>(state.range(0)) / kBarsPerPage;
    std::vector<int> pageObjects(pages);
    for (int& page : pageObjects)
        painter.RegisterPageGeometry(&page, kPageWidth, kPageHeight, 0, 0, 0, 0, 0, 0, false);
    const PageGeometry& last = painter.Pages().back();
    int step = 0;
    for (auto _ : state) {
        const int x = last.left + (step * 37) % kPageWidth;
        const int y = last.top + (step * 53) % kPageHeight;
        benchmark::DoNotOptimize(painter.PageAtPoint({x, y}));
        ++step;
    }
}

struct CTiedScore {
    CScoreDocModel doc;
    CMidiTrack* track = nullptr;
};

// One note tied from the first bar to the end of the last.
CTiedScore& Tied(int bars)
{
    static std::map<int, std::unique_ptr<CTiedScore>> scores;
    std::unique_ptr<CTiedScore>& slot = scores[bars];
    if (!slot) {
        slot = std::make_unique<CTiedScore>();
        CScoreDocModel& doc = slot->doc;
        doc.OpenEditTransaction();
        CMidiPart* part = doc.GetMidi()->AddPart(0);
        slot->track = part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
        CMidiMeasure* first = slot->track->GetMeasure(0);
        auto* note = static_cast<CMidiNote*>(
            first->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, 0, 10)));
        slot->track->PlaceNote(note, 0, part->GetLastSystem()->GetEndTime() - 1);
    }
    return *slot;
}

// As the dump prints them: a chain's length texts made once, at its first note.
void BM_TiedChainEventTexts(benchmark::State& state)
{
    const CMidiTrack& track = *Tied(static_cast<int>(state.range(0))).track;
    for (auto _ : state) {
        std::size_t length = 0;
        for (int m = 0; m < track.GetMeasureCount(); ++m) {
            const CMidiMeasure* measure = track.GetMeasure(m);
            for (int e = 0; e < measure->GetEventCount(); ++e) {
                const CMidiTrackEvent* event = measure->GetEvent(e);
                const auto* note = dynamic_cast<const CMidiNote*>(event);
                for (int i = 0; i < event->GetParamCount(); ++i)
                    if (!note || i != 3)
                        length += event->GetParamText(i, 0).size();
                if (note && !note->GetTiePrevious())
                    for (const std::string& text : note->GetChainLengthTexts(0))
                        length += text.size();
            }
        }
        benchmark::DoNotOptimize(length);
    }
}

} // namespace

BENCHMARK(BM_UndoCountOfLongHistory)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAtPointOnTheLastPage)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TiedChainEventTexts)->Apply(bar_counts::AtEachCount);
