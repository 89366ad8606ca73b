// Sharing page-line widths among systems, and the steps of finishing a
// recognised part that link ossia spans and re-hyphenate lyrics.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "UndoRoundTrip.h"
#include "layout/PageLine.h"
#include "layout/PartWidths.h"
#include "layout/ScorePage.h"
#include "score/LyricLines.h"
#include "score/WordDictionary.h"
#include "score/symbols/LongChunk.h"

namespace {

// Seven divides by neither two nor three, so the cases below that put two or three systems on a
// line leave a last line holding just one.
constexpr int kBars = 7;

// Every system's page line: its available width and how many systems it holds.
struct LinePlace {
    int32_t available = 0;
    int systems = 0;
};

// Asks each page for each system index, because a line is found by the systems on it and the
// caller doesn't know the page. An index that no page reports keeps the zeros of LinePlace, which
// then shows up as a wrong count or width in the test.
std::vector<LinePlace> PlacesOf(CPart& part)
{
    std::vector<LinePlace> places(static_cast<std::size_t>(part.GetSystemManager().GetSystemCount()));
    for (int page = 0; page < part.GetPageCount(); ++page)
        for (int index = 0; index < part.GetSystemManager().GetSystemCount(); ++index)
            if (const CPageLine* line = part.GetPage(page)->FindLineBySystemIndex(index))
                places[static_cast<std::size_t>(index)] = {line->GetAvailableWidth(), line->GetSystemCount()};
    return places;
}

} // namespace

TEST(PartWidths, EachLineSharesItsWidthAmongPerLineSystems)
{
    struct Case {
        const char* name;
        // The ranges deliberately reach past the seven systems (0 to 6) at one or both ends, and
        // the whole part must still be divided. The last field differs from perLine just where the
        // request is 0.
        int first, last, perLine, expectedPerLine;
    };
    const Case cases[] = {
        {"two a line", 0, 99, 2, 2},
        {"a count of 0 is 1", -3, 99, 0, 1},
        {"three a line", -1, kBars - 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSymbolFixture grid(1, kBars);
        // Systems have to be placed on pages before there are lines to divide, hence the check
        // that at least one page exists.
        grid.doc.GetScore()->RefreshParts(grid.part);
        ASSERT_GT(grid.part->GetPageCount(), 0);
        // The edit is passed as a callback so that the helper controls the transaction. The checks
        // afterwards read the divided state, so the edit has to be in force again when the helper
        // returns.
        ExpectUndoRoundTrip(grid, [&](CEditTransaction* t) {
            DivideSystemWidthsUndoable(*grid.part, t, c.first, c.last, c.perLine);
        });
        const std::vector<LinePlace> places = PlacesOf(*grid.part);
        for (int index = 0; index < kBars; ++index) {
            const LinePlace& place = places[static_cast<std::size_t>(index)];
            // The last line may hold fewer.
            EXPECT_LE(place.systems, c.expectedPerLine) << index;
            // Skips the indices that could belong to a short last line. With three a line the
            // lines are 0-2, 3-5 and 6, and indices 0 to 3 are checked for an exact count.
            if (index + c.expectedPerLine < kBars) {
                EXPECT_EQ(place.systems, c.expectedPerLine) << index;
            }
            // The divisor is the requested count, not the number of systems on the line. A lone
            // system on the last line of the three-a-line case therefore gets a third of the width
            // and isn't stretched to fill it. The division drops any remainder.
            EXPECT_EQ(grid.System(index)->GetWidth(), place.available / c.expectedPerLine) << index;
        }
    }
}

TEST(PartWidths, ARangeChangesOnlyItsOwnLines)
{
    CSymbolFixture grid(1, kBars);
    grid.doc.GetScore()->RefreshParts(grid.part);
    std::vector<int32_t> before;
    for (int index = 0; index < kBars; ++index)
        before.push_back(grid.System(index)->GetWidth());
    // First 4 lies after last 3, so the range is empty: no system may change width, including 3
    // and 4 themselves.
    grid.Act([&](CEditTransaction* t) { DivideSystemWidthsUndoable(*grid.part, t, 4, 3, 1); });
    for (int index = 0; index < kBars; ++index)
        EXPECT_EQ(grid.System(index)->GetWidth(), before[static_cast<std::size_t>(index)]) << index;
}

// ------------------------------------------------------------ finishing

namespace {

// Keeps the staff it was last told of, so the test can see what linking passed on. Null means it
// was told of none.
class CLowerStaffProbe : public CLongChunkData {
public:
    explicit CLowerStaffProbe(int32_t id) : CLongChunkData(MakeTag("zzz-"), id) {}
    void SetLowerStaff(CStaff* staff) override { lower = staff; }
    CStaff* lower = nullptr;
};

class CCountingDictionary : public CWordDictionary {
public:
    // Notes the text of each line handed over and returns 0, leaving the line itself unchanged.
    int SyllablePass(CLyricLine& line, IProgressJob*) override
    {
        lines.push_back(line.text);
        return 0;
    }
    std::string CleanWildcards(const std::string& text, bool) const override { return text; }
    std::vector<std::string> lines;
};

} // namespace

TEST(RecognisedPart, OssiaSpansAreToldTheOssiaStaffBelow)
{
    CSymbolFixture grid(4, 1);
    for (int index : {1, 2, 3})
        grid.Staff(index)->SetOssiaKind(CStaff::kOssiaBelow);
    std::vector<CLowerStaffProbe*> probes;
    for (int index = 0; index < 4; ++index) {
        probes.push_back(new CLowerStaffProbe(grid.doc.NewObjectId()));
        ASSERT_TRUE(grid.Staff(index)->AddLongChunkData(probes.back()));
    }
    // Staff 0 stays unlinked although an ossia lies under it, because it isn't of the ossia kind
    // itself. Staves 1 and 2 each get the next staff down, and staff 3 has none below.
    grid.Manager().LinkOssiaSpanData();
    EXPECT_EQ(probes[0]->lower, nullptr);
    EXPECT_EQ(probes[1]->lower, grid.Staff(2));
    EXPECT_EQ(probes[2]->lower, grid.Staff(3));
    EXPECT_EQ(probes[3]->lower, nullptr);
}

TEST(RecognisedPart, FinishingHandsEveryLyricLineToTheDictionary)
{
    CNoteStemFixture grid(2, 1);
    for (int staff = 0; staff < 2; ++staff) {
        CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, staff), 2000), 0, 4, {{Own(0x8004), 0}});
        stem->GetVerticalEvent()->SetLyricTextUndoable(nullptr, 0, staff == 0 ? "la" : "lo", ' ');
    }
    CCountingDictionary dictionary;
    grid.Act([&](CEditTransaction* t) { grid.Manager().FinishRecognition(t, &dictionary, nullptr); });
    // The separator given with each syllable is part of the line's text, hence the trailing
    // spaces. The order also shows that the upper staff's line is handed over first.
    EXPECT_EQ(dictionary.lines, (std::vector<std::string>{"la ", "lo "}));
    EXPECT_TRUE(grid.GridHolds());
}
