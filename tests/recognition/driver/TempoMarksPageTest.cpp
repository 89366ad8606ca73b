// Tempo marks above the stave read from a rendered page: the note of a
// metronome mark is text, never a note of the bar below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunFixtures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace tempo_marks_page_test {

namespace {

struct ReadBar {
    std::string notes;  // "<code>:<step>" per stem in column order, steps from the bottom line
    std::vector<int> tempoWords;
};

std::vector<ReadBar> ReadBars(const char* name) {
    RunDocument document;
    RecognisePageFixture(document, "tempo", name);
    std::vector<ReadBar> bars;
    if (document.score->GetPartCount() < 1) return bars;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CMeasure* measure = grid.GetSystem(s)->GetMeasure(0);
        ReadBar bar;
        for (CMeasureChunk* chunk : measure ? measure->GetChunks() : ChunkList{})
            if (const auto* tempo = dynamic_cast<const CTempoSymbolChunk*>(chunk))
                bar.tempoWords.push_back(tempo->GetKind());
        ForEachColumnMember(measure, [&](const CDurationChunk& member) {
            const auto* stem = dynamic_cast<const CStemChunk*>(&member);
            if (!stem) return;
            std::string word = std::to_string(stem->GetDurationCode());
            for (const auto& head : stem->GetHeads()) word += ":" + std::to_string(head->GetStep() - 32768);
            bar.notes += (bar.notes.empty() ? "" : " ") + word;
        });
        bars.push_back(bar);
    }
    return bars;
}

TEST(RenderedTempoMarks, MetronomeNotesAreNoNotesOfTheBar) {
    const std::vector<ReadBar> bars = ReadBars("tempo-marks.tif");
    // Steps count from the bottom line (0); the top line is 8. The second
    // line's first note stands on two ledger lines under its tempo mark.
    const std::vector<std::string> want = {
        "4:8 4:9 4:10 4:11", "5:10 5:9 5:8 5:7 3:6",
        "4:12 4:11 4:10 4:9", "4:10 4:11 4:10 4:9",
        "4:9 4:10 4:11 4:9", "4:10 4:11 4:9 4:10"};
    ASSERT_EQ(bars.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bars[i].notes, want[i]) << "bar " << i + 1;
    // The words beside them are tempo words of their bars: Andante 4, Lento 1.
    EXPECT_EQ(bars[2].tempoWords, std::vector<int>{4});
    EXPECT_EQ(bars[5].tempoWords, std::vector<int>{1});
}

// Two staves cut from an engraved quartet page: a parenthesised metronome
// mark "(half = 112)" set low over a note on the top line, its half note in
// the space past the first ledger line with no ledger line under it. Before,
// it was read as a half note opening the bar and every onset after it moved.
TEST(RenderedTempoMarks, AMetronomeNoteInTheSpacePastTheFirstLedgerLineIsText) {
    const std::vector<ReadBar> bars = ReadBars("tempo-mark-over-high-note.tif");
    ASSERT_EQ(bars.size(), 1u);
    // A double-dotted eighth on the top line and a thirty-second on the first ledger line.
    EXPECT_EQ(bars[0].notes, "5:8 7:10");
}

}  // namespace

}  // namespace tempo_marks_page_test
