// Undo and redo of a bar resized so that the line breaks move: the lines
// flow again from the bar's line, with no layout of the part, and stand as a
// whole layout places them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "editing/HistoryLayout.h"
#include "score/edit/Operation.h"
#include "layout/LayoutScore.h"

namespace {

// The lines' bars with their scaled widths, page by page.
std::string PlacedBars(const CLayoutScore& s)
{
    std::ostringstream out;
    for (const auto& page : s.part->GetPages()) {
        out << "page\n";
        for (int l = 0; l < page->GetLineCount(); ++l) {
            for (const PlacementEntry& entry : page->GetLine(l)->GetEntries())
                out << ' ' << entry.system->GetSystemIndex() << '/' << entry.system->GetEffectiveWidth();
            out << '\n';
        }
    }
    return out.str();
}

} // namespace

TEST(HistoryReflow, AResizedBarsUndoAndRedoLayOutTheLinesThatMovedAsAWholeLayout)
{
    // Three bars of 5000 to a line of 16000, on one page.
    CLayoutScore s(1, 24);
    s.SetPrintable(16000, 100000);
    s.Layout();
    const std::string before = PlacedBars(s);
    // Bar 1 no longer leaves room for bar 2: every line after it moves.
    s.Act([&](CEditTransaction* t) { s.System(1)->ResizeUndoable(t, 8000); });
    s.Layout();
    const std::string resized = PlacedBars(s);
    ASSERT_NE(resized, before);
    CUndoHistory& history = s.doc.GetHistory();
    for (const bool undo : {true, false}) {
        const int layouts = s.Score().GetLayoutCount();
        ASSERT_EQ(undo ? history.Undo() : history.Redo(), 1) << undo;
        EXPECT_FALSE(history.GetLastStep()->GetStaleMark().IsStructural()) << undo;
        EXPECT_TRUE(RefreshAfterHistoryStep(s.Score(), history.GetLastStep())) << undo;
        EXPECT_EQ(s.Score().GetLayoutCount(), layouts) << undo;
        EXPECT_EQ(PlacedBars(s), undo ? before : resized) << undo;
    }
}
