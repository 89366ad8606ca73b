// Appending the bars of a recognised page to a part: staves paired by kind,
// bar numbers running on, the barline where the two meet shared, text
// styles matched or added, and the page's objects numbered anew.

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"

namespace {

// A page score detached from any document: one part of the given staves
// (true: percussion) and bars.
struct PageScore {
    // Owns the part and the grid reached through it, so a PageScore has to outlive their use
    // unless a merge has moved them into another score.
    CScore score;
    CPart* part = nullptr;

    // The default manager already has one staff and one bar, so both insertion loops start at 1:
    // {true, false} with 1 bar inserts one staff and no bar.
    PageScore(const std::vector<bool>& percussion, int bars)
    {
        part = score.AddPart(std::make_unique<CPart>(1));
        part->CreateDefaultSystemManager(&score);
        CSystemManager& grid = part->GetSystemManager();
        // An inserted staff has to be given its measures for the bars already there.
        for (std::size_t i = 1; i < percussion.size(); ++i)
            grid.InsertStaff(grid.NewId(), CStaff::kNormalStaff, static_cast<int>(i))->CreateMissingMeasureObjects();
        for (int bar = 1; bar < bars; ++bar)
            grid.InsertSystemAt(bar, CGridFixture::kWidth);
        for (std::size_t i = 0; i < percussion.size(); ++i) {
            if (!percussion[i])
                continue;
            CStaff* staff = grid.GetStaff(static_cast<int>(i));
            // A staff is percussion through a clef at the start of its first bar. The kind is set
            // on the chunk directly, so RecomputeClefs has to run after it.
            SetClefKind(*InsertClefInMeasure(*staff->GetMeasure(0), 0, grid.NewId()), kClefPercussion);
            staff->RecomputeClefs();
        }
    }
};

} // namespace

// Staves pair up only within their kind. Both target staves are normal, so the source's percussion
// staff finds no partner and a new target staff is made for it: 2 + 1 staves and 2 + 1 bars.
TEST(PageScoreMerge, PercussionFirstSourceIsPairedWithANewTargetStaff)
{
    CSymbolFixture grid(2, 2);
    PageScore page({true, false}, 1);
    CSystemManager& source = page.part->GetSystemManager();
    // Taken before the append, which pads the source with an empty staff at index 0 and so moves
    // these two to indices 1 and 2.
    CStaff* sourcePercussion = source.GetStaff(0);
    CStaff* sourceNormal = source.GetStaff(1);
    ASSERT_TRUE(grid.Manager().AppendManager(source, false));

    ASSERT_EQ(grid.Manager().GetStaffCount(), 3);
    ASSERT_EQ(grid.Manager().GetSystemCount(), 3);
    EXPECT_EQ(source.GetSystemCount(), 0);
    // (target 0, none), (none, source 0), (target 1, source 1).
    EXPECT_EQ(source.GetStaff(0)->GetMeasureCount(), 0);
    EXPECT_EQ(source.GetStaff(1), sourcePercussion);
    EXPECT_EQ(source.GetStaff(2), sourceNormal);
    EXPECT_FALSE(grid.Staff(1)->IsPercussionStaff());
    EXPECT_EQ(grid.Measure(2, 1)->GetStartClef()->GetKind(), kClefPercussion);
    // Moved measures have to point at the target's staves, not at the source staves they came
    // from.
    EXPECT_EQ(grid.Measure(2, 1)->GetStaff(), grid.Staff(1));
    EXPECT_EQ(grid.Measure(2, 2)->GetStaff(), grid.Staff(2));
    EXPECT_TRUE(grid.GridHolds());
}

// Where the scores meet, the target's last end barline survives and the page's first start barline
// gives way to it. Their ending values are merged, 1 and 2 into 3, so that neither side's ending
// is lost.
TEST(PageScoreMerge, BarNumbersRunOnAndTheMeetingBarlineIsShared)
{
    CSymbolFixture grid(1, 2);
    CBarlineChunk* lastEnd = grid.System(1)->GetEndBarline();
    lastEnd->SetAltEndingStart(1);
    PageScore page({false}, 2);
    page.part->GetSystemManager().GetSystem(0)->GetStartBarline()->SetAltEndingStart(2);
    // Read before the append, so that the page's bars can be checked as continuing it whatever
    // number the fixture starts from.
    const int32_t lastNumber = grid.System(1)->GetBarNumber();
    ASSERT_TRUE(grid.Manager().AppendManager(page.part->GetSystemManager(), false));
    ASSERT_EQ(grid.Manager().GetSystemCount(), 4);
    EXPECT_EQ(grid.System(2)->GetStartBarline(), lastEnd);
    EXPECT_EQ(lastEnd->GetNextSystem(), grid.System(2));
    EXPECT_EQ(lastEnd->GetAltEndingStart(), 3);
    EXPECT_EQ(grid.System(2)->GetBarNumber(), lastNumber + 1);
    EXPECT_EQ(grid.System(3)->GetBarNumber(), lastNumber + 2);
    // The page's other barlines move over too and must name the new part as theirs.
    EXPECT_EQ(grid.System(3)->GetEndBarline()->GetPart(), grid.part);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(PageScoreMerge, NothingIsAppendedFromAManagerWithoutBars)
{
    CSymbolFixture grid(1, 2);
    CSystemManager empty;
    EXPECT_FALSE(grid.Manager().AppendManager(empty, false));
    EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
}

TEST(PageScoreMerge, ASecondPageJoinsTheLastPartWithItsStylesMatchedOrAdded)
{
    CSymbolFixture grid(1, 1);
    CScore& score = *grid.doc.GetScore();
    const int styles = score.GetTextStyles().GetSize();
    PageScore page({false}, 2);
    CETextStyleMgr& pageStyles = page.score.GetTextStyles();
    // Three copies of the page's style 0, two of them alike. The merge adds the like pair once and
    // the third on its own, hence styles + 2. The new names take the height without its sign, so
    // -40 gives Recognition 40.
    for (auto [height, italic] : {std::pair{-40, true}, std::pair{-40, true}, std::pair{-30, false}}) {
        tagETextStyle style = pageStyles.GetAt(0);
        style.font.lfHeight = height;
        style.font.lfItalic = italic ? 1 : 0;
        pageStyles.AddStyle(style);
    }
    // The highest id has to be taken before the merge, while the part holds only its own objects.
    ScoreObjectList objects;
    grid.part->CollectObjects(objects);
    int32_t highest = 0;
    for (CScoreObject* object : objects)
        highest = std::max(highest, object->GetId());

    // With false the page's bars go into the last part, making 1 + 2 bars; with true, as in the
    // next test, the page's part becomes a new one.
    score.MergePageScore(page.score, false, 0);
    EXPECT_EQ(page.score.GetPartCount(), 0);
    ASSERT_EQ(score.GetPartCount(), 1);
    EXPECT_EQ(grid.Manager().GetSystemCount(), 3);
    ASSERT_EQ(score.GetTextStyles().GetSize(), styles + 2);
    EXPECT_EQ(score.GetTextStyles().GetAt(styles).name, "Recognition 40");
    EXPECT_EQ(score.GetTextStyles().GetAt(styles + 1).name, "Recognition 30");
    EXPECT_TRUE(grid.GridHolds());
    // The appended bars carry ids of this document, above every earlier one.
    EXPECT_GT(grid.System(1)->GetId(), highest);
    EXPECT_GT(grid.Measure(2, 0)->GetId(), highest);
    EXPECT_EQ(grid.Manager().FindMeasureById(grid.Measure(2, 0)->GetId()), grid.Measure(2, 0));
}

TEST(PageScoreMerge, APageAsNewPartJoinsTheScoreWhole)
{
    CSymbolFixture grid(1, 1);
    CScore& score = *grid.doc.GetScore();
    PageScore page({false, false}, 3);
    score.MergePageScore(page.score, true, 0);
    ASSERT_EQ(score.GetPartCount(), 2);
    // The part itself moves across, so its back pointer must change from the page's score to this
    // one.
    EXPECT_EQ(score.GetPart(1)->GetScore(), &score);
    EXPECT_EQ(score.GetPart(1)->GetSystemManager().GetSystemCount(), 3);
    EXPECT_EQ(page.score.GetPartCount(), 0);
}

// The target lists two page images, 0 and 1, so the page's image 0 becomes 0 + 2 = 2. The target's
// own bar keeps index 1, since only appended bars are shifted.
TEST(PageScoreMerge, AppendedBarsTakeTheTargetsPageImageNumbering)
{
    CSymbolFixture grid(1, 1);
    grid.part->GetPageImages().SetEntry(0, "", 1, "", "");
    grid.part->GetPageImages().SetEntry(1, "", 2, "", "");
    CPageRect own;
    own.pageIndex = 1;
    grid.Measure(0, 0)->SetRecogRect(own);
    PageScore page({false}, 1);
    CPageRect recognised;
    recognised.pageIndex = 0;
    page.part->GetSystemManager().GetSystem(0)->GetMeasure(0)->SetRecogRect(recognised);
    grid.part->MergeFrom(*page.part, false);
    ASSERT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_EQ(grid.Measure(0, 0)->GetRecogRect().pageIndex, 1);
    EXPECT_EQ(grid.Measure(1, 0)->GetRecogRect().pageIndex, 2);
}

// A joined page's first line without a key after a keyed page is in C; where
// another stave of that line prints a key, a stave without one missed it and
// keeps the key above. Keys are (count, kind); a count of -1 is none.
TEST(PageScoreMerge, KeysRunOnOrEndWhereTheNextPageStarts)
{
    using Key = std::pair<int, int>;
    // Stands for no key object at all, unlike {0, 0}, which is a key object without accidentals.
    constexpr Key kNone{-1, 0};
    struct Case {
        const char* name;
        Key target;
        std::vector<Key> printed;  // per stave of the page's first bar
        std::vector<Key> expected; // per stave, in every bar of the page
    };
    // In the first case an explicit {0, 0} has to end the two sharps; in the second there is
    // nothing to end, so no key is made. In the fourth, stave 1 keeps the two sharps because stave
    // 0 prints a key; in the last no stave prints one, so both turn to C.
    const Case cases[] = {
        {"keyed then none", {2, kSharpKind}, {kNone}, {{0, 0}}},
        {"none then none", kNone, {kNone}, {kNone}},
        {"keyed then another", {2, kSharpKind}, {{3, kFlatKind}}, {{3, kFlatKind}}},
        {"one stave missed its key", {2, kSharpKind}, {{2, kSharpKind}, kNone}, {{2, kSharpKind}, {2, kSharpKind}}},
        {"two staves without", {1, kFlatKind}, {kNone, kNone}, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // A failing ASSERT returns from the whole test, so later cases do not run; the trace names
        // the case at hand.
        SCOPED_TRACE(c.name);
        const int staves = static_cast<int>(c.printed.size());
        CSymbolFixture grid(staves, 2);
        if (c.target.first >= 0) {
            for (int staff = 0; staff < staves; ++staff)
                grid.Measure(0, staff)->SetKeySignatureUndoable(nullptr, c.target.first, c.target.second, false);
        }
        PageScore page(std::vector<bool>(static_cast<std::size_t>(staves), false), 3);
        CSystemManager& source = page.part->GetSystemManager();
        for (int staff = 0; staff < staves; ++staff) {
            const Key key = c.printed[static_cast<std::size_t>(staff)];
            if (key.first >= 0)
                source.GetSystem(0)->GetMeasure(staff)->SetKeySignatureUndoable(nullptr, key.first, key.second, false);
        }
        ASSERT_TRUE(grid.Manager().AppendManager(source, false));
        ASSERT_EQ(grid.Manager().GetSystemCount(), 5);
        for (int staff = 0; staff < staves; ++staff) {
            const Key want = c.expected[static_cast<std::size_t>(staff)];
            for (int bar = 2; bar < 5; ++bar) {
                const CKeySignatureChunk* key = grid.Measure(bar, staff)->GetKeySignature();
                if (want.first < 0) {
                    EXPECT_EQ(key, nullptr) << "bar " << bar << " staff " << staff;
                    continue;
                }
                ASSERT_NE(key, nullptr) << "bar " << bar << " staff " << staff;
                EXPECT_EQ(key->GetCount(), want.first);
                // With a count of 0 there are no accidentals, so the kind has no meaning and is
                // not compared.
                if (want.first > 0) {
                    EXPECT_EQ(key->GetKind(), want.second);
                }
            }
        }
        // Chained again, as a saved score is read back, the keys stay.
        for (int staff = 0; staff < staves; ++staff)
            grid.Staff(staff)->ChainKeySignatures();
        // Only the last bar is read, which a key reaches after running through the others; a null
        // key counts as -1 to match kNone.
        for (int staff = 0; staff < staves; ++staff) {
            const CKeySignatureChunk* key = grid.Measure(4, staff)->GetKeySignature();
            EXPECT_EQ(key ? key->GetCount() : -1, c.expected[static_cast<std::size_t>(staff)].first);
        }
        EXPECT_TRUE(grid.GridHolds());
    }
}
