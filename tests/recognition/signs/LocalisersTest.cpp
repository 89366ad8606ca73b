#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "recognition/StaveRecords.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/LongPedal.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"

namespace {

template <class E>
bool CaughtAsLocExc() {
    try {
        try {
            if constexpr (std::is_same_v<E, CLocExc_BadRect>) throw E(1, 2, 3, 4);
            else if constexpr (std::is_base_of_v<CLocExc_BadNum, E>) throw E(7);
            else throw E();
        } catch (const CLocExc&) {
            return true;
        }
    } catch (...) {
        return false;
    }
}

TEST(LocExceptions, DescribeAndBranches) {
    EXPECT_EQ(CLocExc_BadNumStave(64).Describe(), "CLocExc_BadNumStave(64)");
    EXPECT_EQ(CLocExc_BadNumStem(-3).Describe(), "CLocExc_BadNumStem(-3)");
    EXPECT_EQ(CLocExc_BadStaveParamsTrBufNum(-1).Describe(), "CLocExc_BadStaveParamsTrBufNum(-1)");
    EXPECT_EQ(CLocExc_BadNum(5).Describe(), "CLocExc_BadNum(5)");
    EXPECT_EQ(CLocExc_BadRect(10, 20, 10, 40).Describe(), "CLocExc_BadRect(10,20,10,40)");
    EXPECT_EQ(CLocExc().Describe(), "CLocExc - unknown");
    EXPECT_EQ(CLocExc_NoEmptyNoteTry().Describe(), "CLocExc_NoEmptyNoteTry");
    EXPECT_TRUE(CaughtAsLocExc<CLocExc_NoMemory>());
    EXPECT_TRUE(CaughtAsLocExc<CLocExc_BadRect>());
    EXPECT_FALSE(CaughtAsLocExc<CLocExc_BadNumStem>());
    EXPECT_FALSE(CaughtAsLocExc<CLocExc_BadNum>());
}

TEST(RectHelpers, UnionIntersectAndShortForms) {
    XYWHRect u{99, 99, 99, 99};
    UnionXYWH(u, XYWHRect{10, 10, 5, 5}, XYWHRect{0, 20, 2, 2});
    EXPECT_EQ(u, (XYWHRect{0, 10, 15, 12}));
    EXPECT_FALSE(IntersectsXYWH({0, 0, 10, 10}, {10, 0, 5, 5}));  // shared edge
    EXPECT_FALSE(IntersectsXYWH({0, 0, 10, 10}, {0, 10, 5, 5}));
    EXPECT_TRUE(IntersectsXYWH({0, 0, 10, 10}, {9, 9, 5, 5}));
    EXPECT_TRUE(IsEmptyXYWH({3, 3, 0, 4}));
    EXPECT_FALSE(IsEmptyXYWH({3, 3, 1, 1}));
    ShortRect s;
    RECTToShortRect(s, LTRBRect{70000, -1, 5, 6});
    EXPECT_EQ(s.left, int16_t(70000 - 65536));
    LTRBRect r;
    ShortRectToRECT(r, s);
    EXPECT_EQ(r, (LTRBRect{70000 - 65536, -1, 5, 6}));
}

TEST(BuilderCursors, SavesComeBackLastFirst) {
    CPageScoreBuilder b;
    b.Items().resize(2);
    b.Items()[0].staves.resize(2);
    b.Items()[1].staves.resize(3);
    b.Items()[1].staves[2].staveId = 4;
    ASSERT_TRUE(b.SeekCursor(0, 1));
    b.SaveCursors();
    ASSERT_TRUE(b.SeekCursor(0, 4));
    EXPECT_EQ(b.GetCursorStaveId(0), 4);
    b.SaveCursors();
    b.SeekCursor(0, 2);
    b.RestoreCursors();
    EXPECT_EQ(b.Cursors().outer[0], 1);
    EXPECT_EQ(b.Cursors().inner[0], 2);
    b.RestoreCursors();
    EXPECT_EQ(b.Cursors().outer[0], 0);
    EXPECT_EQ(b.Cursors().inner[0], 1);
    EXPECT_FALSE(b.SeekCursor(0, 5));
    EXPECT_FALSE(b.SeekCursor(0, -1));
}

// A stave table of evenly spaced five-line staves, one system each.
struct Page {
    CPageImageInfo info;
    CStaveTable table;
    Page(std::initializer_list<int> tops, int spacing = 20) {
        info.width = 1000;
        info.height = 1200;
        for (int top : tops) AppendStave(table, top, spacing, 50, 950).columnBackground = 10;
    }
};

void InitStaves(CPageLocalizer& loc, Page& page) {
    for (int i = 0; i < page.table.count; ++i)
        loc.GetOrCreateStave(i)->params.Init(&page.table.records[size_t(i)], &page.info, 20, 22, 0);
}

TEST(PageLocalizer, StaveLookups) {
    Page page({60, 260});  // centres at rows 100 and 300
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    int index = -7;
    EXPECT_EQ(loc.NearestStave({0, 200, 10, 200}, &index), nullptr);
    EXPECT_EQ(index, -7);
    InitStaves(loc, page);
    EXPECT_EQ(loc.NearestStave({0, 200, 10, 200}, &index), loc.GetStaveAt(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(loc.NearestStave({0, 199, 10, 199}, &index), loc.GetStaveAt(0));
    EXPECT_EQ(loc.FindStaveByGeometry(&loc.GetStaveAt(1)->params), loc.GetStaveAt(1));
    CStaveParams elsewhere;
    EXPECT_EQ(loc.FindStaveByGeometry(&elsewhere), nullptr);
    EXPECT_EQ(loc.StaveBoundaryY(1, 123), 1199);
    EXPECT_EQ(loc.StaveBoundaryY(0, 500), (140 + 260) / 2);
    try {
        loc.GetStaveAt(64);
        FAIL();
    } catch (const CLocExc_BadNumStave& e) {
        EXPECT_EQ(e.num, 64);
    }
    EXPECT_EQ(loc.GetStaveAt(5), nullptr);
    EXPECT_THROW(loc.GetStem(5, 0), CLocExc_BadNumStave);
    loc.GetOrCreateStave(3);
    EXPECT_EQ(loc.GetStaveCount(), 2);  // slot 2 is empty
    EXPECT_EQ(loc.CreatedStaveCount(), 3);
    EXPECT_EQ(loc.SystemOfStave(1), 1);
}

// Staves created out of order: the leading run of slots ends at the first
// empty one, the look-up over created staves passes over it.
TEST(PageLocalizer, NearestExistingStavePassesOverEmptySlots) {
    Page page({60, 260, 460, 660});  // centres at rows 100, 300, 500 and 700
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    int index = -7;
    EXPECT_EQ(loc.NearestExistingStave({0, 700, 10, 700}, &index), nullptr);
    EXPECT_EQ(index, -7);
    for (int i : {0, 3}) loc.GetOrCreateStave(i)->params.Init(&page.table.records[size_t(i)], &page.info, 20, 22, 0);
    EXPECT_EQ(loc.NearestStave({0, 700, 10, 700}), loc.GetStaveAt(0));
    EXPECT_EQ(loc.NearestExistingStave({0, 700, 10, 700}, &index), loc.GetStaveAt(3));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(loc.NearestExistingStave({0, 399, 10, 399}, &index), loc.GetStaveAt(0));
    // Equally far from both: the lower stave.
    EXPECT_EQ(loc.NearestExistingStave({0, 400, 10, 400}, &index), loc.GetStaveAt(3));
}

TEST(PageLocalizer, ResetAllGivesANewContainer) {
    Page page({60});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    loc.GetOrCreateStave(0)->AddStemSorted({10, 0, 12, 50});
    loc.GetStavePair(0) = {3, 4};
    loc.rests.AddSymbol(0, {0, 0, 10, 10}, 1, 0);
    loc.ResetAll();
    EXPECT_EQ(loc.GetStaveCount(), 0);
    EXPECT_EQ(loc.GetStaveAt(0), nullptr);
    EXPECT_EQ(loc.rests.GetCount(), 0);
    EXPECT_EQ(loc.GetStavePair(0), (std::pair<int32_t, int32_t>{1, 1}));
    // A reused stave localiser starts empty.
    CStaveLocalizer* again = loc.GetOrCreateStave(2);
    EXPECT_EQ(again->StemCount(), 0);
    EXPECT_EQ(again->Index(), 2);
    EXPECT_EQ(again->GetStem(0).stemRect, LTRBRect{});
    EXPECT_EQ(again->params.valid, 0);
}

// Stem tables outlive their localisers for the next ones: a stave of a later
// localiser starts with records as new, owned by it, that never move.
TEST(PageLocalizer, AStaveOfALaterLocaliserStartsAsNew) {
    for (int round = 0; round < 2; ++round) {
        auto first = std::make_unique<CPageLocalizer>(nullptr, nullptr, nullptr);
        for (int n = 0; n < 3; ++n) {
            CStaveLocalizer& s = *first->GetOrCreateStave(n);
            for (int i = 0; i < 40; ++i) {
                CLocStem& stem = s.GetStem(i);
                stem.stemRect = {i, 1, i + 2, 50};
                stem.headCandidates[0].rect = stem.measuredCandidates[0].rect = {1, 2, 3, 4};
                stem.headCandidateCount = stem.measuredCandidateCount = 1;
                stem.heads[0].rect = {5, 6, 7, 8};
                stem.headCount = 1;
                stem.markMask = 0x10;
            }
        }
        first.reset();
        CPageLocalizer later(nullptr, nullptr, nullptr);
        const CLocStem fresh(&later);
        for (int n = 0; n < 3; ++n) {
            CStaveLocalizer& s = *later.GetOrCreateStave(n);
            CLocStem* const firstRecord = &s.GetStem(0);
            for (int i = 0; i < 41; ++i) {
                const CLocStem& stem = s.GetStem(i);
                EXPECT_EQ(stem.stemRect, fresh.stemRect) << n << " " << i;
                EXPECT_EQ(stem.headCandidateCount, 0);
                EXPECT_EQ(stem.headCandidates[0].rect, fresh.headCandidates[0].rect);
                EXPECT_EQ(stem.measuredCandidateCount, 0);
                EXPECT_EQ(stem.measuredCandidates[0].rect, fresh.measuredCandidates[0].rect);
                EXPECT_EQ(stem.headCount, 0);
                EXPECT_EQ(stem.heads[0].rect, fresh.heads[0].rect);
                EXPECT_EQ(stem.markMask, 0);
                EXPECT_EQ(stem.owner, &later);
                EXPECT_EQ(stem.heads[0].owner, &later);
                EXPECT_EQ(stem.recognizedBeams[1].owner, &later);
            }
            s.GetStem(kMaxStems - 1);
            EXPECT_EQ(&s.GetStem(0), firstRecord);
        }
    }
}

std::vector<int> Lefts(CStaveLocalizer& s) {
    std::vector<int> out;
    for (int i = 0; i < s.StemCount(); ++i) out.push_back(s.GetStem(i).stemRect.left);
    return out;
}

TEST(StemTable, OrderRemovalAndLimits) {
    CPageLocalizer loc(nullptr, nullptr, nullptr);
    CStaveLocalizer& s = *loc.GetOrCreateStave(0);
    for (int left : {100, 300, 200}) s.AddStemSorted({left, 0, left + 2, 40});
    EXPECT_EQ(Lefts(s), (std::vector<int>{300, 200, 100}));
    s.Reset();
    for (int left : {50, 80, 80, 20}) s.AddStemSorted({left, left == 80 ? s.StemCount() : 0, left + 2, 40});
    EXPECT_EQ(Lefts(s), (std::vector<int>{80, 80, 50, 20}));
    EXPECT_EQ(s.GetStem(0).stemRect.top, 1);  // first added 80 first
    EXPECT_EQ(s.GetStem(1).stemRect.top, 2);
    s.RemoveStem(0);
    EXPECT_EQ(Lefts(s), (std::vector<int>{80, 50, 20}));
    EXPECT_EQ(s.GetStem(3).stemRect, LTRBRect{});

    s.Reset();
    for (int i = 0; i < 10; ++i) s.AddStemSorted({i, 0, i + 1, 10});
    EXPECT_EQ(s.GetStem(200).accepted, 0);
    EXPECT_EQ(s.GetStem(200).mayCarryFlags, 1);
    try {
        s.RemoveStem(200);
        FAIL();
    } catch (const CLocExc_BadNumStem& e) {
        EXPECT_EQ(e.num, 200);
    }
    EXPECT_THROW(s.GetStem(300), CLocExc_BadNumStem);
    CLocStem appended(&loc);
    appended.stemRect.left = -5;
    s.InsertStem(s.StemCount(), appended);
    EXPECT_EQ(s.GetStem(10).stemRect.left, -5);

    s.Reset();
    for (int i = 0; i < kMaxStems; ++i) s.AddStemSorted({i, 0, i + 1, 10});
    try {
        s.AddStemSorted({0, 0, 1, 1});
        FAIL();
    } catch (const CLocExc_BadNumStem& e) {
        EXPECT_EQ(e.num, 256);
    }
    CLocStem other(&loc);
    s.AddCrossStaveStem(other);  // full: nothing happens
    EXPECT_EQ(other.crossStave, 0);
    EXPECT_EQ(s.StemCount(), 256);
}

// Staves at rows 60-140 and 260-340: a stem goes into the other stave when
// it reaches far enough into the gap.
TEST(SharedStems, StemsReachingIntoTheGapAreCopiedOnce) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    CStaveLocalizer& upper = *loc.GetOrCreateStave(0);
    CStaveLocalizer& lower = *loc.GetOrCreateStave(1);
    // Down from the upper stave: past 140 + (120 x 3 + 5) / 10 = 176 it is shared.
    upper.AddStemSorted({100, 120, 102, 177});
    upper.AddStemSorted({200, 120, 202, 176});
    // Up from the lower stave: its top above (260 + 140 + 1) / 2 = 200.
    lower.AddStemSorted({300, 199, 302, 290});
    lower.AddStemSorted({400, 200, 402, 290});
    // Above 200 but reaching neither half: bottom not above 300, top not above 180.
    lower.AddStemSorted({500, 190, 502, 300});
    loc.ShareStemsAcrossStaves();
    EXPECT_EQ(Lefts(upper), (std::vector<int>{300, 200, 100}));
    EXPECT_EQ(Lefts(lower), (std::vector<int>{500, 400, 300, 100}));
    EXPECT_EQ(upper.GetStem(0).crossStave, 1);
    EXPECT_EQ(upper.GetStem(1).crossStave, 0);
    EXPECT_EQ(lower.GetStem(2).crossStave, 1);
    EXPECT_EQ(lower.GetStem(3).crossStave, 1);
    // A second pass copies nothing again.
    loc.ShareStemsAcrossStaves();
    EXPECT_EQ(upper.StemCount(), 3);
    EXPECT_EQ(lower.StemCount(), 4);
}

TEST(SharedStems, AStaveFoundLateTakesCopiesOverItsStretchOnly) {
    Page page({60, 260, 460});
    page.table.records[1].skipMark = 1;
    page.table.records[1].startX = 400;
    page.table.records[1].endX = 600;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    // Both reach deep into the gap below the first stave; the walk goes on
    // past the late stave to the third one, which neither reaches.
    loc.GetOrCreateStave(0)->AddStemSorted({500, 120, 502, 230});
    loc.GetOrCreateStave(0)->AddStemSorted({100, 120, 102, 230});
    loc.ShareStemsAcrossStaves();
    EXPECT_EQ(Lefts(*loc.GetStaveAt(1)), (std::vector<int>{500}));
    EXPECT_EQ(loc.GetStaveAt(2)->StemCount(), 0);
}

TEST(SharedStems, OfTwoAgreeingCopiesTheOneAwayFromItsHeadGoes) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    CStaveLocalizer& upper = *loc.GetOrCreateStave(0);
    CStaveLocalizer& lower = *loc.GetOrCreateStave(1);
    CLocStem a(&loc), b(&loc);
    a.stemRect = b.stemRect = {100, 120, 102, 250};
    a.crossStave = b.crossStave = 1;
    EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), 0);  // no heads: the upper copy goes
    a.AppendHeadRecord(CLocNoteHead{}, false);
    EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), -1);  // head counts differ
    a.heads[0].rect = {80, 125, 100, 140};  // on the upper stave's bottom line
    b.AppendHeadRecord(a.heads[0], false);
    EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), 1);
    b.stemRect.bottom = 251;
    EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), -1);
    // A head on the lower stave's top line: the upper copy goes.
    b.stemRect = a.stemRect;
    a.heads[0].rect = b.heads[0].rect = {80, 252, 100, 268};
    EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), 0);
    upper.InsertStem(0, a);
    lower.InsertStem(0, b);
    lower.AddStemSorted({50, 270, 52, 330});
    loc.ResolveStemsSharedByStaves();
    EXPECT_EQ(upper.StemCount(), 0);
    EXPECT_EQ(Lefts(lower), (std::vector<int>{100, 50}));
}

CLocNoteHead HeadAt(int top, int step) {
    CLocNoteHead h;
    h.rect = {80, top, 100, top + 16};
    h.step = step;
    h.taken = 1;
    return h;
}

CLocStem SharedCopy(CPageLocalizer& loc, const LTRBRect& rect, std::initializer_list<CLocNoteHead> heads) {
    CLocStem stem(&loc);
    stem.stemRect = stem.extent = rect;
    stem.crossStave = 1;
    for (const CLocNoteHead& h : heads) stem.AppendHeadRecord(h, false);
    stem.UpdateHeadBoxes();
    stem.SortHeads();
    return stem;
}

// Staves at rows 60-140 and 260-340 (H = 80, u = 10): one stem with a head
// on each stave, each copy stepped against its own stave.
TEST(SharedStems, TheKeptCopyTakesTheOtherStavesStepsForItsHeadsThere) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    const CStaveParams& upperParams = loc.GetStaveAt(0)->params;
    const CStaveParams& lowerParams = loc.GetStaveAt(1)->params;
    const LTRBRect stem{100, 140, 102, 300};
    const CLocStem upper = SharedCopy(loc, stem, {HeadAt(132, 128), HeadAt(262, 102), HeadAt(282, 100)});
    CLocNoteHead sharp = HeadAt(262, 136);
    sharp.accidentalKind = 2;
    sharp.accidentalRect = {60, 258, 72, 282};
    const CLocStem lower = SharedCopy(loc, stem, {HeadAt(132, 150), sharp, HeadAt(282, 134)});

    // The upper stave keeps it: its heads on the lower stave are +1 with the
    // lower copy's step and sharp; the other copy's last head is not looked
    // at, so the lowest head is stepped from the lines, 128 + (5 + 340 - 290) / 10.
    CLocStem kept = upper;
    kept.MergeSharedCopy(upperParams, lower, lowerParams, 0);
    EXPECT_EQ(kept.crossStave, 0);
    const std::vector<std::tuple<int, int, int>> mode0{{128, 0, -1}, {136, 1, 2}, {133, 1, -1}};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::make_tuple(kept.heads[size_t(k)].step, kept.heads[size_t(k)].staveOffset,
                                  kept.heads[size_t(k)].accidentalKind),
                  mode0[size_t(k)])
            << k;
    EXPECT_EQ(kept.headsAndAccidentalsBox.left, 60);

    // The lower stave keeps it: its head on the upper stave is -1 with the upper copy's step.
    kept = lower;
    kept.MergeSharedCopy(lowerParams, upper, upperParams, 1);
    EXPECT_EQ(std::make_pair(kept.heads[0].step, kept.heads[0].staveOffset), std::make_pair(128, -1));
    EXPECT_EQ(std::make_pair(kept.heads[1].step, kept.heads[1].staveOffset), std::make_pair(136, 0));

    // One head: only the mark is cleared. The walk leaves out the head it ends at.
    kept = SharedCopy(loc, stem, {HeadAt(262, 102)});
    kept.RestepCrossStaveHeads(lower, lowerParams, false);
    EXPECT_EQ(kept.crossStave, 0);
    EXPECT_EQ(std::make_pair(kept.heads[0].step, kept.heads[0].staveOffset), std::make_pair(102, 0));
    kept = SharedCopy(loc, stem, {HeadAt(262, 102), HeadAt(282, 100)});
    kept.RestepCrossStaveHeads(lower, lowerParams, false);
    EXPECT_EQ(std::make_pair(kept.heads[1].step, kept.heads[1].staveOffset), std::make_pair(133, 1));
    EXPECT_EQ(std::make_pair(kept.heads[0].step, kept.heads[0].staveOffset), std::make_pair(102, 0));
}

TEST(SharedStems, ATenutoOnTheOtherStemsLedgerLinesGoes) {
    Page page({60});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    const CStaveParams& params = loc.GetStaveAt(0)->params;
    CLocStem stem(&loc), other(&loc);
    stem.markMask = 0x200 | 0x400;
    stem.marks[9] = {80, 150, 100, 153};
    other.ledgerBox = {75, 158, 105, 160};
    EXPECT_FALSE(stem.TakeInHeadGroup(other, params));  // no ledger lines: an empty group
    other.ledgerCount = 1;
    EXPECT_TRUE(stem.TakeInHeadGroup(other, params));
    EXPECT_EQ(stem.markMask, 0x400);
    EXPECT_FALSE(stem.TakeInHeadGroup(other, params));  // no tenuto left

    // The conflict pass lets every compared pair take in both ways, before any test.
    CStaveLocalizer& stave = *loc.GetOrCreateStave(0);
    stem.markMask = 0x100;
    stem.marks[8] = {470, 150, 490, 153};
    stem.stemRect = stem.extent = {500, 70, 502, 130};
    other.stemRect = other.extent = {480, 160, 482, 200};
    other.ledgerBox = {470, 158, 495, 160};
    stave.InsertStem(0, stem);
    stave.InsertStem(1, other);
    loc.RemoveConflictingStems();
    ASSERT_EQ(stave.StemCount(), 2);
    EXPECT_EQ(stave.GetStem(0).markMask, 0);
}

TEST(StemPasses, TheFewerFlagsOfAPageByTheirSearchMarkGo) {
    // Flagged stems by their flag-searched mark (1 set, 0 clear), over two
    // staves; -1 a stem without flags, which never counts.
    struct Case {
        std::vector<int> marks;
        std::vector<bool> kept;
    };
    const std::vector<Case> cases = {
        {{1, 1, 0, -1}, {true, true, false, true}},
        {{0, 0, 1}, {true, true, false}},
        {{1, 0}, {true, false}},  // a tie: the clear ones go
        {{1, 1, 1}, {true, true, true}},
        {{0, -1, 0}, {true, true, true}},
    };
    for (const Case& c : cases) {
        Page page({60, 260});
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        InitStaves(loc, page);
        for (size_t i = 0; i < c.marks.size(); ++i) {
            CStaveLocalizer& stave = *loc.GetStaveAt(int(i % 2));
            const int left = 100 + 50 * int(i);
            CLocStem& stem = stave.GetStem(stave.AddStemSorted({left, 70, left + 2, 130}));
            stem.flagSearched = c.marks[i] == 1 ? 1 : 0;
            stem.flagCount = c.marks[i] < 0 ? 0 : 2;
            stem.flagRect = {left + 2, 70, left + 12, 90};
        }
        loc.KeepMajorityStemMarks();
        for (size_t i = 0; i < c.marks.size(); ++i) {
            if (c.marks[i] < 0) continue;
            CStaveLocalizer& stave = *loc.GetStaveAt(int(i % 2));
            const int left = 100 + 50 * int(i);
            const CLocStem& stem = stave.GetStem(FirstStemAtOrLeftOf(stave, left));
            EXPECT_EQ(stem.flagCount, c.kept[i] ? 2 : 0) << i;
            EXPECT_EQ(IsEmptyRect(stem.flagRect), !c.kept[i]) << i;
        }
    }
}

// Copy P on the lower stave (top line 260), Q on the upper one (bottom line
// 140): gap 120, middle 200, h2 = 40.
TEST(SharedStems, TheStaveThatKeepsASharedStem) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    struct Case {
        LTRBRect stem;
        int headTop;
        LTRBRect pGroup;
        int pLines;
        LTRBRect qGroup;
        int qLines;
        bool upper;
    };
    const LTRBRect none{};
    const LTRBRect wide{80, 178, 100, 222};
    const Case cases[] = {
        {{100, 130, 102, 250}, 185, none, 0, none, 0, true},      // into the upper stave deeper
        {{100, 150, 102, 275}, 185, none, 0, none, 0, false},     // into the lower one
        {{100, 150, 102, 250}, 157, none, 0, none, 0, true},      // heads near the upper stave
        {{100, 150, 102, 250}, 222, none, 0, none, 0, false},     // near the lower one
        {{100, 150, 102, 250}, 202, none, 0, none, 0, false},     // below the middle, no lines
        {{100, 150, 102, 250}, 182, none, 0, none, 0, true},      // above it
        {{100, 150, 102, 250}, 182, wide, 1, none, 0, false},     // only P has lines
        {{100, 150, 102, 250}, 182, {80, 170, 100, 200}, 1, {80, 175, 100, 210}, 1, true},  // lines high
        {{100, 150, 102, 250}, 182, {80, 178, 100, 250}, 1, wide, 1, false},
        {{100, 150, 102, 250}, 177, wide, 1, wide, 1, true},      // one line each: head nearer the upper stave
        {{100, 150, 102, 250}, 199, wide, 1, wide, 1, false},
        {{100, 150, 102, 250}, 199, wide, 1, wide, 2, true},      // P one line, Q more
        {{100, 150, 102, 250}, 182, wide, 2, wide, 2, true},      // equal line distances
        {{100, 150, 102, 250}, 182, wide, 3, wide, 2, false},
    };
    for (const Case& c : cases) {
        CLocStem p = SharedCopy(loc, c.stem, {HeadAt(c.headTop, 130)});
        CLocStem q = p;
        p.ledgerBox = c.pGroup, p.ledgerCount = c.pLines;
        q.ledgerBox = c.qGroup, q.ledgerCount = c.qLines;
        EXPECT_EQ(loc.UpperStaveKeepsStem(0, q, 1, p), c.upper) << c.stem.top << " " << c.headTop << " " << c.pLines;
    }
}

// A head in the gap, above the middle row 200, held by the ledger lines of
// one stave: the copy whose ledger lines run on into the other stave goes,
// wherever the head stands. Without ledger lines the middle row decides.
TEST(SharedStems, TheLedgerLinesUnderAHeadInTheGapNameItsStave) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    struct Case {
        int headTop;
        LTRBRect aLines;
        int aCount;
        LTRBRect bLines;
        int bCount;
        int drop;
    };
    const Case cases[] = {
        // On the fourth line above the lower stave: the upper copy counted those and the lower stave's lines.
        {170, {80, 180, 100, 301}, 6, {80, 180, 100, 241}, 4, 0},
        // On the fourth line below the upper stave: the mirror case.
        {212, {80, 160, 100, 221}, 4, {80, 100, 100, 221}, 6, 1},
        {170, {}, 0, {}, 0, 1},
        {212, {}, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        CLocStem a = SharedCopy(loc, {100, 120, 102, 300}, {HeadAt(c.headTop, 130)});
        CLocStem b = a;
        a.ledgerBox = c.aLines, a.ledgerCount = c.aCount;
        b.ledgerBox = c.bLines, b.ledgerCount = c.bCount;
        EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), c.drop) << c.headTop << " " << c.aCount;
    }
}

// A head under the upper stave and a beam's end read as a head below the
// middle row: one each side. The stave nearer the ledger lines keeps the
// stem; without them the lower one does.
TEST(SharedStems, OnATieOfHeadsTheStaveNearerTheLedgerLinesKeepsTheStem) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    struct Case {
        LTRBRect lines;
        int count;
        int drop;
    };
    const Case cases[] = {
        {{78, 150, 102, 151}, 1, 1},  // a ledger line under the upper stave
        {{78, 250, 102, 251}, 1, 0},  // one over the lower stave
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        CLocStem a = SharedCopy(loc, {100, 150, 102, 225}, {HeadAt(152, 126), HeadAt(212, 120)});
        CLocStem b = a;
        a.ledgerBox = b.ledgerBox = c.lines;
        a.ledgerCount = b.ledgerCount = c.count;
        EXPECT_EQ(loc.ChooseStaveForSharedStem(0, a, 1, b), c.drop) << c.lines.top;
    }
}

TEST(SharedStems, CrossStaveConflictsKeepOneCopyAndDropStemsMeetingTheStaveAbove) {
    Page page({60, 260});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    CStaveLocalizer& upper = *loc.GetOrCreateStave(0);
    CStaveLocalizer& lower = *loc.GetOrCreateStave(1);
    // A shared stem whose head sits just above the lower stave: the lower copy stays.
    const LTRBRect stem{500, 150, 502, 255};
    upper.InsertStem(0, SharedCopy(loc, stem, {HeadAt(240, 120)}));
    lower.InsertStem(0, SharedCopy(loc, stem, {HeadAt(240, 137)}));
    // Stems of their own stave each.
    CLocStem own = SharedCopy(loc, {700, 70, 702, 130}, {HeadAt(122, 129)});
    own.crossStave = 0;
    upper.InsertStem(0, own);
    own = SharedCopy(loc, {650, 270, 652, 330}, {HeadAt(322, 129)});
    own.crossStave = 0;
    lower.InsertStem(0, own);
    // A lower-stave stem whose heads reach into the upper stave's heads goes.
    own = SharedCopy(loc, {300, 60, 302, 130}, {HeadAt(118, 129)});
    own.heads[0].rect = {302, 118, 320, 134};
    own.UpdateHeadBoxes();
    own.crossStave = 0;
    upper.InsertStem(2, own);
    own.heads[0].rect = {302, 128, 320, 144};
    own.stemRect = {301, 136, 303, 300};
    own.UpdateHeadBoxes();
    lower.InsertStem(2, own);
    ASSERT_EQ(Lefts(lower), (std::vector<int>{650, 500, 301}));
    ASSERT_EQ(Lefts(upper), (std::vector<int>{700, 500, 300}));
    loc.ResolveCrossStaveConflicts();
    EXPECT_EQ(Lefts(upper), (std::vector<int>{700, 300}));
    EXPECT_EQ(Lefts(lower), (std::vector<int>{650, 500}));
    EXPECT_EQ(lower.GetStem(1).crossStave, 0);
    EXPECT_EQ(lower.GetStem(1).heads[0].step, 137);

    // One stave: nothing happens.
    Page single({60});
    CPageLocalizer one(nullptr, &single.table, &single.info);
    InitStaves(one, single);
    one.GetOrCreateStave(0)->InsertStem(0, SharedCopy(one, stem, {HeadAt(240, 120)}));
    one.ResolveCrossStaveConflicts();
    EXPECT_EQ(one.GetStaveAt(0)->StemCount(), 1);
    EXPECT_EQ(one.GetStaveAt(0)->GetStem(0).crossStave, 1);
}

TEST(StemTable, CopiedHeadOrderPointsIntoTheCopy) {
    CLocStem a;
    a.headCount = 3;
    a.headOrder[0] = &a.heads[2];
    a.headOrder[1] = &a.heads[0];
    a.headOrder[2] = &a.heads[1];
    a.headOrder[3] = &a.heads[3];  // beyond the count
    CLocStem b;
    b = a;
    EXPECT_EQ(b.headOrder[0], &b.heads[2]);
    EXPECT_EQ(b.headOrder[1], &b.heads[0]);
    EXPECT_EQ(b.headOrder[2], &b.heads[1]);
    EXPECT_EQ(b.headOrder[3], nullptr);
    EXPECT_THROW(b.GetNote(16), CLocExc_BadNumNote);
    EXPECT_THROW(b.GetRecognizedBeam(0), CLocExc_NotRecognizedBeam);
}

TEST(StaveParams, BuffersMeansAndCut) {
    Page page({60});
    CStaveParams p;
    p.Clear();
    EXPECT_THROW(p.GetTransferBuffer(0), CLocExc_BadStaveParamsTrBuf);
    CTransferBuffers buffers;
    p.Init(&page.table.records[0], &page.info, 20, 22, 7);
    p.transferBuffers = &buffers;
    for (int n : {11, -1}) {
        try {
            p.GetTransferBuffer(n);
            FAIL();
        } catch (const CLocExc_BadStaveParamsTrBufNum& e) {
            EXPECT_EQ(e.num, n);
        }
    }
    EXPECT_EQ(&p.GetTransferBuffer(10), &buffers.buffers[10]);
    EXPECT_EQ(p.AddFilledWidth(23), 22);
    const int beam = p.beamThickness;
    EXPECT_EQ(p.AddBeamThickness(100, 4), beam);
    EXPECT_EQ(p.staveHeight, 80);
    EXPECT_EQ(p.slope, 0.0);
    EXPECT_EQ(p.lineSample, 7);
    page.table.records[0].columnBackground = 15;
    EXPECT_EQ(p.LineThicknessPerMille(), 150);
    EXPECT_FALSE(p.HasThinLines());
    EXPECT_FALSE(p.HasThickLines());
    page.table.records[0].sampleCount = 1;
    CStaveParams q;
    EXPECT_THROW(q.Init(&page.table.records[0], &page.info, 20, 22, 7), CLocExc_BadStaveParamsCut);
    EXPECT_EQ(q.valid, 1);
    EXPECT_EQ(q.lineSample, 0);
}

// Records each emitted item with the stave under the cursor, then moves the
// cursor away, so that a missing seek shows.
class RecordingMgr : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    std::vector<std::tuple<int, int, int>> seen;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override {
        seen.emplace_back(GetItem(i).stave, GetItem(i).rect.left, builder.GetCursorStaveId(cursor));
        builder.ResetCursor(cursor);
    }
};

TEST(LocMgr, EmitsSortedWithOneSeekPerStave) {
    CPageScoreBuilder b;
    b.Items().resize(1);
    b.Items()[0].staves.resize(2);
    b.Items()[0].staves[0].staveId = 0;
    b.Items()[0].staves[1].staveId = 1;
    RecordingMgr m(nullptr);
    EXPECT_EQ(m.EmitAll(b, 0), 0);
    EXPECT_EQ(b.Cursors().outer[0], -1);
    m.AddItem(1, {50, 0, 60, 10}, 0);
    m.AddItem(0, {10, 0, 20, 10}, 0);
    m.AddItem(0, {90, 0, 95, 10}, 0);
    EXPECT_EQ(m.EmitAll(b, 0), 3);
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(m.seen, (std::vector<T>{T{0, 90, 0}, T{0, 10, -1}, T{1, 50, 1}}));
    m.RemoveItem(0);
    EXPECT_EQ(m.GetCount(), 2);
    EXPECT_THROW(m.RemoveItem(2), CLocExc_BadNum);
    EXPECT_THROW(m.GetItem(-1), CLocExc_BadNum);
}

TEST(LocMgr, ConflictTests) {
    Page page({60}, 20);
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    CLocMgrRest& rests = loc.rests;
    EXPECT_FALSE(rests.AddSymbol(0, {0, 0, 10, 10}, 1, 0));
    EXPECT_FALSE(rests.AddSymbol(0, {10, 0, 20, 10}, 1, 0));  // edge only
    EXPECT_TRUE(rests.AddSymbol(0, {9, 9, 20, 20}, 1, 0));    // one pixel shared
    EXPECT_EQ(rests.GetCount(), 2);

    CLocMgr m(&loc);
    const int gap = (20 + 1) / 2;
    EXPECT_FALSE(m.AddSymbol(0, {100, 100, 110, 120}, 50, 114));
    // Rows of the new one start gap rows below the held one's last row.
    EXPECT_TRUE(m.AddSymbol(0, {102, 119 + gap, 108, 140}, 51, 198));
    EXPECT_EQ(m.GetItem(0).rect, (LTRBRect{100, 100, 110, 140}));
    EXPECT_FALSE(m.AddSymbol(0, {102, 139 + gap + 1, 108, 170}, 52, 197));  // one row further
}

TEST(LocMgr, SmallManagersEmitThroughTheBuilder) {
    Page page({60});
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    CPageScoreBuilder b;
    b.CreatePart();
    CPageFormat format;
    format.SetSizeFromPixels(1000, 1200, 100);
    b.Start("page.tif", 0, format, 100, 1200);
    ASSERT_TRUE(b.TakeStaveTable(page.table));
    CSystem* system = b.GetPart()->GetSystemManager().GetSystem(0);
    ASSERT_NE(system, nullptr);

    loc.jumps.AddItem(0, {100, 20, 120, 40}, 'S');
    loc.jumps.AddItem(0, {800, 20, 820, 40}, 'X');  // neither segno nor coda
    loc.multiRests.AddItem(0, {400, 20, 440, 40}, 7);
    loc.measureRepeats.AddItem(0, {500, 60, 520, 140}, 0);
    loc.longPedals.AddPedal(0, {200, 200, 600, 220}, {400});
    EXPECT_TRUE(loc.HitsLongPedal({590, 210, 650, 215}));
    EXPECT_FALSE(loc.HitsLongPedal({601, 210, 650, 215}));
    EXPECT_EQ(loc.EmitAll(b, 0), 5);

    EXPECT_TRUE(system->GetStartBarline()->HasJump(6));
    EXPECT_EQ(system->GetEndBarline()->GetJumpCount(), 0);
    EXPECT_EQ(system->GetMultiRest(), 7);
    EXPECT_TRUE(system->GetMeasure(0)->IsRepeatLast());
    const auto& spans = system->GetMeasure(0)->GetStaff()->GetLongChunkData();
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_EQ(spans[0]->GetTag(), CLongPedalChunkData::kTag);
    EXPECT_EQ(static_cast<CLongPedalChunkData*>(spans[0].get())->GetSteps().size(), 3u);

    loc.ResetAll();
    for (const CLocMgr* m : std::initializer_list<const CLocMgr*>{&loc.jumps, &loc.multiRests, &loc.measureRepeats,
                                                                  &loc.longPedals, &loc.guitarChords})
        EXPECT_EQ(m->GetCount(), 0);
    EXPECT_FALSE(loc.HitsLongPedal({590, 210, 650, 215}));
}

TEST(LocMgr, FingeringsNeedThreeFrequentFingers) {
    CLocMgrFingering f(nullptr);
    for (int v : {1, 1, 1, 2, 2, 2, 3, 3}) f.AddItem(0, {0, 0, 5, 8}, v);
    f.Prepare();
    EXPECT_EQ(f.GetCount(), 0);
    for (int v : {1, 1, 1, 2, 2, 2, 3, 3, 3}) f.AddItem(0, {0, 0, 5, 8}, v);
    f.Prepare();
    EXPECT_EQ(f.GetCount(), 9);
    EXPECT_EQ(f.AverageHeight(0), 8);
    EXPECT_EQ(f.AverageHeight(1), 0);
}

}  // namespace

#include "recognition/signs/LineSearchArea.h"

namespace {

TEST(LineSearch, LinesAskedAndArea) {
    Page page({200}, 20);
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    InitStaves(loc, page);
    for (auto [code, lines] : {std::pair{132, 0}, std::pair{128, 0}, std::pair{136, 0}, std::pair{137, 2},
                               std::pair{127, 2}, std::pair{160, 14}, std::pair{100, 16}, std::pair{200, 20}})
        EXPECT_EQ(PrepareLineSearch(loc, code, {100, 100, 120, 110}, 0).maxLines, lines) << code;
    const LineSearchArea above = PrepareLineSearch(loc, 150, {100, 100, 120, 110}, 0);
    EXPECT_EQ(above.rect, (LTRBRect{98, 106, 122, 190}));
    const LineSearchArea below = PrepareLineSearch(loc, 110, {100, 300, 120, 320}, 0);
    EXPECT_EQ(below.rect, (LTRBRect{98, 290, 122, 314}));
}

}  // namespace
