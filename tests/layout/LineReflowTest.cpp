// Laying out the lines of stale bars: in place, or letting the lines flow
// again until they fall into step with the old ones, as a whole layout of a
// copy of the score places them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LayoutScore.h"
#include "layout/LineRefresh.h"
#include "score/edit/StaleMark.h"

namespace {

// One staff of the defaults: 2286 above and below, five lines 609 apart.
constexpr int32_t kReflowLineHeight = 2286 + 2286 + 4 * 609;
constexpr int32_t kReflowWidth = 16000;
// Bars of these widths, over and over, fill lines of 16000 and 13000: the
// 3000 left in the second takes a bar of 3000 pushed into it without giving
// up its last, and a line that loses its first bar still cannot take the
// 7000 after it.
constexpr int32_t kReflowBars[] = {7000, 6000, 3000, 3000, 5000, 5000};
constexpr int kReflowBarCount = 36;

// The score with three lines to a page, laid out.
std::unique_ptr<CLayoutScore> ReflowScore()
{
    auto s = std::make_unique<CLayoutScore>(1, kReflowBarCount);
    for (int n = 0; n < kReflowBarCount; ++n)
        s->System(n)->SetWidth(kReflowBars[n % 6]);
    s->SetPrintable(kReflowWidth, 3 * kReflowLineHeight);
    s->Layout();
    return s;
}

// Everything the pages place: lines and their bars, heights, scaled widths
// and head areas.
std::string Geometry(const CLayoutScore& s)
{
    std::ostringstream out;
    for (const auto& page : s.part->GetPages()) {
        out << "page " << page->GetPageNumberInPart() << " used " << page->GetUsedHeight() << '\n';
        for (int l = 0; l < page->GetLineCount(); ++l) {
            CPageLine* line = page->GetLine(l);
            out << " line " << line->GetHeight() << " staves " << line->GetLineStaffCount() << " width "
                << line->GetAvailableWidth() << ':';
            for (const PlacementEntry& entry : line->GetEntries())
                out << ' ' << entry.system->GetSystemIndex() << '/' << entry.system->GetEffectiveWidth() << '/'
                    << entry.clefEnd << '/' << entry.musicStart << '/' << entry.endArea;
            out << '\n';
        }
    }
    return out.str();
}

} // namespace

TEST(LineReflow, StaleBarsLayOutAsAWholeLayoutOfACopyAndKeepTheLinesAfterTheStep)
{
    struct Case {
        const char* name;
        // Bars given new widths; bars marked stale with the width they have.
        std::vector<std::pair<int, int32_t>> widths;
        std::vector<int> marked;
        LinesRefreshed refreshed;
        // The first old line (counted over the pages) that stays, the ones
        // after it too; -1 when the part is paginated.
        int keptFrom;
    };
    const Case cases[] = {
        {"a note in a bar", {}, {7}, kLinesInPlace, 0},
        {"a wider bar pushes the last of its line into the next", {{1, 7000}}, {}, kLinesReflowed, 2},
        {"a narrower bar pulls the first of the next line up", {{1, 3000}}, {}, kLinesReflowed, 2},
        {"a narrower bar that moves no break", {{4, 2000}}, {}, kLinesReflowed, 2},
        {"a wider bar in the last line of a page", {{7, 7000}}, {}, kLinesReflowed, 4},
        {"two stale lines, the second in place", {{1, 7000}}, {25}, kLinesReflowed, 2},
        {"a bar wider than its line: every line after it moves", {{3, 15000}}, {}, kLinesReflowed, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CLayoutScore> edited = ReflowScore();
        std::unique_ptr<CLayoutScore> copy = ReflowScore();
        ASSERT_EQ(edited->part->GetPageCount(), 4) << c.name;
        const std::vector<CPageLine*> before = edited->Lines();
        const int layouts = edited->Score().GetLayoutCount();
        CStaleMark mark;
        for (const auto& [bar, width] : c.widths) {
            edited->System(bar)->SetWidth(width);
            copy->System(bar)->SetWidth(width);
            mark.MarkSystem(edited->System(bar)->GetId());
        }
        for (const int bar : c.marked)
            mark.MarkSystem(edited->System(bar)->GetId());

        EXPECT_EQ(RefreshStaleLines(edited->Score(), mark), c.refreshed) << c.name;
        copy->Layout();
        EXPECT_EQ(Geometry(*edited), Geometry(*copy)) << c.name;
        const std::vector<CPageLine*> after = edited->Lines();
        if (c.keptFrom < 0) {
            EXPECT_GT(edited->Score().GetLayoutCount(), layouts) << c.name;
            continue;
        }
        EXPECT_EQ(edited->Score().GetLayoutCount(), layouts) << c.name;
        ASSERT_EQ(after.size(), before.size()) << c.name;
        for (std::size_t n = static_cast<std::size_t>(c.keptFrom); n < before.size(); ++n)
            EXPECT_EQ(after[n], before[n]) << c.name << ", line " << n;
    }
}

TEST(LineReflow, AStructuralOrEmptyMarkOrOneNamingNoPlacedBarChangesNothing)
{
    std::unique_ptr<CLayoutScore> s = ReflowScore();
    const std::vector<CPageLine*> lines = s->Lines();
    s->System(1)->SetWidth(7000);
    const std::string geometry = Geometry(*s);
    CStaleMark marks[3];
    marks[0].MarkSystem(s->System(1)->GetId());
    marks[0].MarkStructure();
    marks[1].MarkSystem(s->System(1)->GetId());
    marks[1].MarkSystem(999999);
    for (const CStaleMark& mark : marks) {
        EXPECT_EQ(RefreshStaleLines(s->Score(), mark), kNotRefreshed);
        EXPECT_EQ(Geometry(*s), geometry);
        EXPECT_EQ(s->Lines(), lines);
    }
}
