// Beam records, the beam manager's building steps and its bookkeeping of
// the stem tables, on a drawn page (spacing 20, stave lines 100 to 180,
// stave height H = 80) and on records filled directly.

#include <gtest/gtest.h>

#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/signs/LocBeam.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

struct BeamPage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    explicit BeamPage(int w = 800, int h = 1400) : DrawnPage(w, h, 100) {}
    CStaveLocalizer& Init() {
        EXPECT_TRUE(Load());
        CStaveLocalizer* s = loc.GetOrCreateStave(0);
        s->params.Init(&table.records[0], &info, 24, 24, 0);
        s->params.transferBuffers = &loc.transfer;
        return *s;
    }
    CStaveLocalizer& Stave() { return *loc.GetStaveAt(0); }
    int AddStem(const LTRBRect& r) { return Stave().AddStemSorted(r); }
};

CStemBeamLine Line(int x0, int y0, int x1, int y1, int t, CPageLocalizer* owner = nullptr) {
    CStemBeamLine l;
    l.owner = owner;
    l.valid = 1;
    l.lineCount = 1;
    l.x0 = x0;
    l.y0 = y0;
    l.x1 = x1;
    l.y1 = y1;
    l.thickness = t;
    l.UpdateSlope();
    return l;
}

CLocBeamPage Beam(std::initializer_list<CBeamStemEntry> entries, CPageLocalizer* owner = nullptr) {
    CLocBeamPage b(owner);
    for (const CBeamStemEntry& e : entries) EXPECT_GE(b.AddStem(e.stave, e.stem, e.end), 0);
    return b;
}

std::vector<CBeamStemEntry> Entries(const CLocBeamPage& b) {
    return {b.stems.begin(), b.stems.begin() + b.stemCount};
}

// ---- Records.

TEST(BeamRecords, TableLimitsVoteAndHomeStave) {
    CLocBeamPage b;
    for (int i = 0; i < kMaxBeamStems; ++i) EXPECT_EQ(b.AddStem(0, i, 0), i);
    EXPECT_EQ(b.AddStem(0, 32, 0), -1);
    EXPECT_EQ(b.stemCount, 32);
    EXPECT_THROW(b.GetStemInfo(32), CLocExc_BadNumStem);

    // The first stave to reach the highest count wins; ends 1, 0, 1, 0: half at the bottom gives 1.
    const CLocBeamPage vote = Beam({{2, 0, 1}, {3, 1, 0}, {3, 2, 1}, {2, 3, 0}});
    EXPECT_EQ(vote.MajorityStave(), std::make_pair(2, 1));
    EXPECT_EQ(Beam({{1, 0, 0}, {1, 1, 0}, {1, 2, 1}}).MajorityStave(), std::make_pair(1, 0));
    EXPECT_THROW(CLocBeamPage{}.MajorityStave(), CLocExc_NoStemsInBeam);

    // One stave: 0 without geometry (the stem entry names no stem); none: -1.
    BeamPage page;
    page.Init();
    CLocBeamPage owned(&page.loc);
    for (int i = 0; i <= kMaxBeamStems; ++i) owned.AddStem(0, i, 0);
    EXPECT_EQ(owned.stemCount, kMaxBeamStems);
    EXPECT_TRUE(page.loc.overflows & CPageLocalizer::kBeamStemsFull);
    CLocBeamPage one = Beam({{0, 7, 0}}, &page.loc);
    EXPECT_EQ(one.HomeStave(), 0);
    CPageLocalizer empty{&page.bitmap, &page.table, &page.info};
    EXPECT_EQ(CLocBeamPage(&empty).HomeStave(), -1);
}

TEST(BeamRecords, RemoveSortAndAddStemsOf) {
    CLocBeamPage b = Beam({{1, 2, 0}, {0, 4, 1}, {1, 5, 0}});
    b.SortStems();
    EXPECT_EQ(Entries(b), (std::vector<CBeamStemEntry>{{0, 4, 1}, {1, 5, 0}, {1, 2, 0}}));
    b.AddStemsOf(Beam({{1, 5, 1}, {2, 1, 0}}));
    EXPECT_EQ(b.stemCount, 4);  // (1, 5) is held already, whatever its end
    b.RemoveStem(0);
    EXPECT_EQ(b.stems[3], CBeamStemEntry{});
    EXPECT_THROW(b.RemoveStem(3), CLocExc_BadNumStem);
}

TEST(BeamLines, MergeNeedsSimilarSlopesAndContinuingPieces) {
    // Slopes 0.89 and 0.9 apart: only the first merges.
    for (const auto& [slope, merges] : std::vector<std::pair<double, int>>{{0.89, 1}, {0.9, 0}}) {
        CStemBeamLine a = Line(100, 100, 104, 100, 4);
        CStemBeamLine b = Line(101, 100, 103, 102, 4);
        b.slope = slope;
        EXPECT_EQ(a.TryMerge(b, 5, CStaveParams{}), merges) << slope;
    }
    // Pieces 10 apart with tolerance 9 stay apart; with 10 they join into one line over both.
    CStemBeamLine left = Line(100, 100, 200, 100, 8);
    EXPECT_EQ(left.TryMerge(Line(210, 100, 300, 100, 8), 9, CStaveParams{}), 0);
    EXPECT_EQ(left.TryMerge(Line(210, 100, 300, 100, 10), 10, CStaveParams{}), 1);
    EXPECT_EQ(left.x0, 100);
    EXPECT_EQ(left.x1, 300);
    EXPECT_EQ(left.thickness, 9);
    // A piece less than half as thick is another thing.
    EXPECT_EQ(Line(100, 100, 200, 100, 9).TryMerge(Line(150, 100, 250, 100, 4), 5, CStaveParams{}), 0);
}

TEST(BeamLines, GeometryHelpers) {
    CStemBeamLine l = Line(100, 50, 200, 100, -6);
    EXPECT_EQ(l.YAt(150), 75);
    l.SetXRange(120, 180);
    EXPECT_EQ(l.y0, 60);
    EXPECT_EQ(l.y1, 90);
    std::swap(l.x0, l.x1);
    std::swap(l.y0, l.y1);
    EXPECT_EQ(l.Normalise(), 6);
    EXPECT_EQ(l.x0, 120);
    EXPECT_EQ(l.y0, 54);
    // Three lines of 6 where the stave expects 9: the count drops to two of 9.
    CStemBeamLine stack = Line(0, 0, 100, 0, 6);
    stack.lineCount = 3;
    CStaveParams p;
    p.beamThickness = 9;
    stack.RecountLines(p);
    EXPECT_EQ(stack.lineCount, 2);
    EXPECT_EQ(stack.thickness, 9);
}

// ---- The manager's steps.

TEST(BeamManager, PiecesWithinASixthOfTheStaveHeightMakeOneBeam) {
    // H = 80: tolerance 13. Both pieces lie on one drawn beam.
    for (const auto& [gap, beams] : std::vector<std::pair<int, int>>{{13, 1}, {14, 2}}) {
        BeamPage page;
        page.Fill(100, 60, 420, 68);
        CStaveLocalizer& stave = page.Init();
        page.AddStem({100, 60, 103, 150});
        page.AddStem({400, 60, 403, 150});
        // Table order: right to left.
        stave.GetStem(1).recognizedBeams[0] = Line(100, 60, 200, 60, 8, &page.loc);
        stave.GetStem(0).recognizedBeams[0] = Line(200 + gap, 60, 403, 60, 8, &page.loc);
        CLocMgrBeam& mgr = page.loc.beams;
        mgr.CollectStemSegments(stave.GetStem(0), stave.params, 0, 0);
        mgr.CollectStemSegments(stave.GetStem(1), stave.params, 0, 1);
        ASSERT_EQ(mgr.GetBeamCount(), beams) << gap;
        if (beams == 1) {
            EXPECT_EQ(mgr.GetBeam(0).StemCount(), 2);
        }
        // Ordered by left end.
        for (int i = 1; i < mgr.GetBeamCount(); ++i) EXPECT_LE(mgr.GetBeam(i - 1).line.x0, mgr.GetBeam(i).line.x0);
    }
}

TEST(BeamManager, PruningByStemsSeedsAndLength) {
    // H = 80: one seed stem needs more than 40 columns, two need more than 27.
    struct Case {
        int stems, seeds, length;
        bool stays;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 300, false},
                                          {2, 1, 40, false},
                                          {2, 1, 41, true},
                                          {2, 2, 27, false},
                                          {2, 2, 28, true}}) {
        BeamPage page;
        page.Init();
        page.AddStem({100, 60, 103, 150});
        page.AddStem({200, 60, 203, 150});
        CLocBeamPage b(&page.loc);
        b.line = Line(100, 60, 100 + c.length, 60, 8, &page.loc);
        for (int k = 0; k < c.stems; ++k) b.AddStem(0, k, 0);
        b.seedCount = c.seeds;
        page.loc.beams.beams.push_back(b);
        page.loc.beams.PruneBeams();
        EXPECT_EQ(page.loc.beams.GetBeamCount(), c.stays ? 1 : 0) << c.stems << " " << c.seeds << " " << c.length;
    }
}

TEST(BeamManager, AShortBeamFoundFromOneStemStaysWhereItsInkJoinsBothStemsWhole) {
    // H = 80: a beam of one seed between 27 and 40 columns long goes, unless
    // it joins two stems a head (24) apart at one end with beam-thick ink in
    // every column between them (the close pair whose second stem's end the
    // steep beam passes beyond the search's reach).
    struct Case {
        const char* what;
        int rightStem, inkHeight, wornFrom, wornTo, secondEnd;
        bool stays;
    };
    for (const Case& c : std::vector<Case>{{"whole", 136, 8, 0, 0, 0, true},
                                          {"no ink", 136, 0, 0, 0, 0, false},
                                          {"worn through a third", 136, 8, 110, 121, 0, false},
                                          {"worn through two columns", 136, 8, 118, 120, 0, true},
                                          {"as tall as a head", 136, 20, 0, 0, 0, false},
                                          {"stems closer than a head", 124, 8, 0, 0, 0, false},
                                          {"met at unlike ends", 136, 8, 0, 0, 1, false}}) {
        BeamPage page;
        page.Fill(100, 60, 139, 60 + c.inkHeight);
        for (int x = c.wornFrom; x < c.wornTo; ++x)
            for (int y = 60; y < 60 + c.inkHeight; ++y) page.Clear(x, y);
        page.Init();
        page.AddStem({100, 60, 103, 150});
        page.AddStem({c.rightStem, 60, c.rightStem + 3, 150});
        CLocBeamPage b(&page.loc);
        b.line = Line(100, 60, 139, 60, 8, &page.loc);
        b.AddStem(0, 0, 0);
        b.AddStem(0, 1, c.secondEnd);
        b.seedCount = 1;
        page.loc.beams.beams.push_back(b);
        page.loc.beams.PruneBeams();
        EXPECT_EQ(page.loc.beams.GetBeamCount(), c.stays ? 1 : 0) << c.what;
    }
}

TEST(BeamManager, AbsorbingStemsOfTheColumn) {
    // Region 10 x 1000; the other stem 1 x 1000, the smaller: the overlap of its rows decides.
    for (const auto& [rows, absorbed] : std::vector<std::pair<int, bool>>{{400, true}, {399, false}}) {
        BeamPage page(800, 2200);
        page.Init();
        page.AddStem({100, 100, 110, 300});
        page.AddStem({105, 1100 - rows, 106, 2100 - rows});
        CStaveLocalizer& stave = page.Stave();
        const int m = stave.GetStem(0).stemRect.left == 100 ? 0 : 1;
        EXPECT_EQ(page.loc.beams.AbsorbStems(0, m, {100, 100, 10, 1000}, 0), absorbed) << rows;
        EXPECT_EQ(stave.StemCount(), absorbed ? 1 : 2);
    }
    // Two absorbed stems leave together; a beam's stems are renumbered past them.
    {
        BeamPage page(800, 2200);
        CStaveLocalizer& stave = page.Init();
        page.AddStem({100, 100, 110, 300});
        page.AddStem({105, 400, 106, 800});
        page.AddStem({105, 850, 106, 1050});
        page.AddStem({40, 100, 43, 300});
        int m = -1;
        for (int i = 0; i < stave.StemCount(); ++i)
            if (stave.GetStem(i).stemRect.left == 100) m = i;
        ASSERT_EQ(m, 2);
        page.loc.beams.beams.push_back(Beam({{0, 3, 0}, {0, 1, 0}}, &page.loc));
        EXPECT_TRUE(page.loc.beams.AbsorbStems(0, m, {100, 100, 10, 1000}, 0));
        ASSERT_EQ(stave.StemCount(), 2);
        EXPECT_EQ(stave.GetStem(0).stemRect.left, 100);
        EXPECT_EQ(stave.GetStem(1).stemRect.left, 40);
        ASSERT_EQ(page.loc.beams.GetBeamCount(), 1);
        const std::vector<CBeamStemEntry> left = Entries(page.loc.beams.beams[0]);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].stem, 1);
    }
    // Sixteen stems in one column: the first fifteen are listed.
    BeamPage page;
    page.Init();
    for (int i = 0; i < 16; ++i) page.AddStem({100 + i % 2, 100 + 60 * i, 103 + i % 2, 150 + 60 * i});
    EXPECT_EQ(page.loc.overflows, 0);
    EXPECT_EQ(page.loc.beams.CollectColumnStems({100, 0, 103, 10}, 0).size(), 15u);
    EXPECT_TRUE(page.loc.overflows & CPageLocalizer::kColumnStemsFull);  // for the page report
}

TEST(BeamManager, AnEndCarryingALineTakesNoSecondBeam) {
    BeamPage page;
    CStaveLocalizer& stave = page.Init();
    page.AddStem({100, 60, 103, 150});
    page.AddStem({200, 60, 203, 150});
    stave.GetStem(0).beamEnds[0].leftMet = 1;  // the right-hand stem (table order: right to left)
    CLocBeamPage b(&page.loc);
    b.line = Line(100, 60, 203, 60, 8, &page.loc);
    b.AddStem(0, 0, 0);
    b.AddStem(0, 1, 0);
    page.loc.beams.beams.push_back(b);
    page.loc.beams.AttachBeamsToStems();
    ASSERT_EQ(page.loc.beams.GetBeamCount(), 1);
    EXPECT_EQ(Entries(page.loc.beams.GetBeam(0)), (std::vector<CBeamStemEntry>{{0, 1, 0}}));
    EXPECT_EQ(stave.GetStem(1).beamEnds[0].rightMet, 1);
}

TEST(BeamManager, SharedBeamsAndPageThickness) {
    BeamPage page;
    page.Init();
    for (int i = 0; i < 4; ++i) page.AddStem({300 - 50 * i, 60, 303 - 50 * i, 150});
    CLocMgrBeam& mgr = page.loc.beams;
    CLocBeamPage a = Beam({{0, 1, 0}, {0, 2, 0}}, &page.loc);
    a.line = Line(150, 60, 253, 60, 8, &page.loc);
    CLocBeamPage b = Beam({{0, 3, 0}}, &page.loc);
    b.line = Line(100, 70, 203, 70, 8, &page.loc);
    bool dropFirst = false;
    EXPECT_EQ(mgr.ResolveOverlap(a, b, dropFirst), 0);
    EXPECT_EQ(a.stemCount, 2);
    // Sharing a stem at the top end: the line nearer the heads (lower) goes.
    b = Beam({{0, 2, 0}, {0, 3, 0}}, &page.loc);
    b.line = Line(100, 70, 203, 70, 8, &page.loc);
    EXPECT_EQ(mgr.ResolveOverlap(a, b, dropFirst), 1);
    EXPECT_FALSE(dropFirst);
    // A stays and takes B's other stem, reaching over it along its own line.
    EXPECT_EQ(a.stemCount, 3);
    EXPECT_EQ(a.line.x0, 150);
    EXPECT_EQ(a.line.x1, 253);
    EXPECT_EQ(a.line.y0, 60);

    // No stave measured a beam: the initial thickness stays.
    const int before = page.Stave().params.beamThickness;
    mgr.NormaliseBeamThickness();
    EXPECT_EQ(page.Stave().params.beamThickness, before);
    page.Stave().params.AddBeamThickness(before + 6, 1);
    ASSERT_GE(page.Stave().params.beamWeight, 2);
    const int measured = page.Stave().params.beamThickness;
    mgr.NormaliseBeamThickness();
    EXPECT_EQ(page.Stave().params.beamThickness, measured);
    EXPECT_EQ(page.Stave().params.beamWeight, 1);
}

// ---- Services.

TEST(BeamServices, RemovingAndShiftingStemIndices) {
    CLocMgrBeam mgr(nullptr);
    mgr.beams.push_back(Beam({{1, 2, 0}, {1, 3, 0}, {1, 5, 0}, {0, 4, 0}}));
    mgr.RemoveStemIndex(1, 3);
    EXPECT_EQ(Entries(mgr.beams[0]), (std::vector<CBeamStemEntry>{{1, 2, 0}, {1, 4, 0}, {0, 4, 0}}));

    // A beam losing its only stem goes; the next one, now at its index, is examined too.
    mgr.beams = {Beam({{1, 3, 0}}), Beam({{1, 3, 1}}), Beam({{1, 4, 0}})};
    mgr.RemoveStemIndex(1, 3);
    ASSERT_EQ(mgr.GetBeamCount(), 1);
    EXPECT_EQ(Entries(mgr.beams[0]), (std::vector<CBeamStemEntry>{{1, 3, 0}}));

    for (const auto& [split, want] : std::vector<std::pair<int, std::vector<CBeamStemEntry>>>{
             {1, {{1, 3, 0}, {1, 4, 1}, {1, 6, 0}, {1, 2, 1}, {0, 3, 0}}},
             {0, {{1, 4, 0}, {1, 4, 1}, {1, 6, 0}, {1, 2, 1}, {0, 3, 0}}}}) {
        mgr.beams = {Beam({{1, 3, 0}, {1, 3, 1}, {1, 5, 0}, {1, 2, 1}, {0, 3, 0}})};
        mgr.ShiftStemIndices(1, 3, split);
        EXPECT_EQ(Entries(mgr.beams[0]), want) << split;
    }

    // Many at once: stems 1 and 3 of stave 1 of six leave.
    mgr.beams = {Beam({{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 5, 0}, {1, 7, 0}, {0, 1, 0}})};
    mgr.RemoveStemIndices(1, {0, 1, 0, 1, 0, 0});
    EXPECT_EQ(Entries(mgr.beams[0]), (std::vector<CBeamStemEntry>{{1, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 5, 0}, {0, 1, 0}}));

    PixelPoint p{-5, -5};
    EXPECT_EQ(mgr.GetBeamStart(mgr.GetBeamCount(), p), -1);
    EXPECT_EQ(mgr.GetBeamEnd(-1, p), -1);
    EXPECT_EQ(p, (PixelPoint{-5, -5}));
    EXPECT_EQ(mgr.GetBeamStart(0, p), 0);
}

TEST(BeamServices, TheStemTablesTellTheBeams) {
    BeamPage page;
    CStaveLocalizer& stave = page.Init();
    for (int i = 0; i < 4; ++i) page.AddStem({100 + 100 * i, 60, 103 + 100 * i, 150});
    page.loc.beams.beams = {Beam({{0, 0, 0}, {0, 2, 0}, {0, 3, 0}}, &page.loc)};
    page.loc.RemoveStem(0, 1);
    EXPECT_EQ(Entries(page.loc.beams.beams[0]), (std::vector<CBeamStemEntry>{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}));
    stave.InsertStem(1, stave.GetStem(1));
    EXPECT_EQ(Entries(page.loc.beams.beams[0]), (std::vector<CBeamStemEntry>{{0, 0, 0}, {0, 2, 0}, {0, 3, 0}}));
    stave.RemoveStems({1, 0, 0, 0});
    EXPECT_EQ(Entries(page.loc.beams.beams[0]), (std::vector<CBeamStemEntry>{{0, 1, 0}, {0, 2, 0}}));
}

TEST(BeamServices, BandsBetweenNeighbouringStemsAreMarked) {
    BeamPage page;
    CStaveLocalizer& stave = page.Init();
    page.AddStem({100, 60, 103, 150});
    page.AddStem({200, 60, 203, 150});
    CLocStem& right = stave.GetStem(0);
    CLocStem& left = stave.GetStem(1);
    ASSERT_EQ(left.AttachBeamLine(60, 100, 203, 8, 0.0, 0), 1);
    ASSERT_EQ(right.AttachBeamLine(60, 100, 203, 8, 0.0, 0), 1);
    CWorkImage image(page.width, page.height);
    page.loc.mask.Attach(&image, CStaveTable{}, 0);
    page.loc.beams.beams = {Beam({{0, 0, 0}, {0, 1, 0}}, &page.loc)};
    EXPECT_EQ(page.loc.beams.MarkBeamsInMask(page.loc.mask), 1);
    // Ordered by left edge.
    EXPECT_EQ(page.loc.beams.beams[0].stems[0].stem, 1);
    page.loc.beams.beams = {Beam({{0, 0, 0}}, &page.loc)};
    EXPECT_EQ(page.loc.beams.MarkBeamsInMask(page.loc.mask), 0);
}

// Two stacked beam lines over three stems; the beam stands at the bottom end
// of two of them, so only the third, whose entry names its top end, has its
// lines counted again, there.
TEST(BeamServices, OnlyTheMinorityEndsAreCountedAgain) {
    BeamPage page;
    for (int y : {60, 74}) page.Fill(90, y, 320, y + 8);
    for (int x : {100, 200, 300}) page.Fill(x, 60, x + 3, 150);
    CStaveLocalizer& stave = page.Init();
    for (int x : {100, 200, 300}) page.AddStem({x, 60, x + 3, 150});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(stave.GetStem(i).AttachBeamLine(60, 90, 320, 8, 0.0, 0), 1);
    page.loc.beams.beams = {Beam({{0, 0, 1}, {0, 1, 1}, {0, 2, 0}}, &page.loc)};
    page.loc.beams.RecountMinorityEnds();
    // The leftmost stem: the lines leave it to the right only.
    const CLocBeamEnd& minority = stave.GetStem(2).beamEnds[0];
    EXPECT_EQ(std::make_pair(minority.leftMet, minority.rightMet), std::make_pair(0, 2));
    for (int i : {0, 1}) EXPECT_EQ(stave.GetStem(i).beamEnds[0].leftMet, 1) << i;
}

// Three stacked lines (8 rows, gaps of 4) leave a stem to the right. The
// line attached may be the innermost of the stack, or lie a few rows off
// its ink; the count still takes every line the stem carries. Lines above
// a stem that ends at the attached line are another stem's.
TEST(BeamServices, StackedLinesAroundTheAttachedOne) {
    struct Case {
        const char* what;
        int stemTop, attachY, lines;
    } cases[] = {
        {"attached at the outer line", 40, 40, 3},
        {"attached inside the stack, the stem carrying on", 40, 64, 3},
        {"attached three rows outside the outer line", 40, 33, 3},
        {"the stem ending at the attached line", 64, 64, 1},
    };
    for (const Case& c : cases) {
        BeamPage page;
        for (int y : {40, 52, 64}) page.Fill(100, y, 320, y + 8);
        page.Fill(100, c.stemTop, 103, 150);
        CStaveLocalizer& stave = page.Init();
        page.AddStem({100, c.stemTop, 103, 150});
        CLocStem& stem = stave.GetStem(0);
        ASSERT_EQ(stem.AttachBeamLine(c.attachY, 90, 320, 8, 0.0, 0), 1) << c.what;
        EXPECT_EQ(stem.CountStackedBeamLines(0, stave.params), c.lines) << c.what;
        EXPECT_EQ(stem.beamEnds[0].leftMet, 0) << c.what;
    }
}

// Stacked lines (8 rows, gap 4) leave a stem on both sides. Under the inner
// of two a head hangs beside the stem's end and a ledger line runs below it,
// each as thick as a line and as close as the stack's gap (a worn copy): no
// beam lines. A stroke that ends with the third line of its stack (a stem
// traced along the ends of hooks) still counts all three. Either end.
TEST(BeamServices, AHeadAndALedgerLineUnderTheStackAreNoLines) {
    struct Case {
        const char* what;
        int lines, stemBottom;
        bool head;
    } cases[] = {
        {"a head and a ledger line under the inner line", 2, 71, true},
        {"a stroke ending with the third line", 3, 72, false},
    };
    for (const Case& c : cases)
        for (const bool up : {true, false}) {
            // Rows top..bottom of the stem up; a stem down is the drawing upside down.
            const auto rows = [up](int top, int bottom) {
                return up ? std::pair(top, bottom) : std::pair(301 - bottom, 301 - top);
            };
            BeamPage page;
            const auto fill = [&](int l, int top, int r, int bottom) {
                const auto [t, b] = rows(top, bottom);
                page.Fill(l, t, r, b);
            };
            for (int k = 0; k < c.lines; ++k) fill(60, 40 + 12 * k, 320, 48 + 12 * k);
            fill(100, 40, 103, c.stemBottom);
            if (c.head) {
                const int headLeft = up ? 82 : 103, ledgerLeft = up ? 76 : 97;
                fill(headLeft, 64, headLeft + 18, 78);
                fill(ledgerLeft, 82, ledgerLeft + 30, 87);
            }
            CStaveLocalizer& stave = page.Init();
            const auto [stemTop, stemBottom] = rows(40, c.stemBottom);
            page.AddStem({100, stemTop, 103, stemBottom});
            CLocStem& stem = stave.GetStem(0);
            const int e = up ? 0 : 1;
            ASSERT_EQ(stem.AttachBeamLine(rows(40, 48).first, 60, 320, 8, 0.0, e), 1) << c.what << up;
            EXPECT_EQ(stem.CountStackedBeamLines(e, stave.params), c.lines) << c.what << up;
            const CLocBeamEnd& end = stem.beamEnds[size_t(e)];
            EXPECT_EQ(std::make_pair(end.leftMet, end.rightMet), std::make_pair(c.lines, c.lines)) << c.what << up;
        }
}

TEST(BeamWalker, OneStretchOverTheStemsOnItsSide) {
    BeamPage page;
    CStaveLocalizer& stave = page.Init();
    page.AddStem({100, 60, 103, 150});
    page.AddStem({200, 60, 203, 150});
    ASSERT_EQ(stave.GetStem(1).AttachBeamLine(60, 100, 203, 8, 0.0, 0), 1);
    ASSERT_EQ(stave.GetStem(0).AttachBeamLine(60, 100, 203, 8, 0.0, 0), 1);
    CLocBeamPage b = Beam({{0, 0, 0}, {0, 1, 0}}, &page.loc);
    b.line = Line(100, 60, 203, 60, 8, &page.loc);
    // The stems hang below the line: side 1 walks them, side -1 finds none.
    CBeamWalker below(b, 1);
    EXPECT_EQ(below.StemCount(), 2);
    const CStemBeamLine segment = below.NextSegment();
    ASSERT_EQ(segment.valid, 1);
    EXPECT_EQ(segment.x0, 100);
    EXPECT_EQ(segment.x1, 203);
    EXPECT_EQ(segment.y0, 60);
    EXPECT_EQ(below.NextSegment().valid, 0);
    CBeamWalker above(b, -1);
    EXPECT_EQ(above.StemCount(), 0);
    EXPECT_EQ(above.NextSegment().valid, 0);
    // A beam of one stem has nothing to walk.
    EXPECT_EQ(CBeamWalker(Beam({{0, 0, 0}}, &page.loc), 0).StemCount(), 0);
    // The page's beam-hit test reads the manager's beams: only those long enough count.
    page.loc.beams.beams = {b};
    EXPECT_TRUE(page.loc.HitsBeam({150, 55, 160, 65}, 0));
    EXPECT_FALSE(page.loc.HitsBeam({150, 55, 160, 65}, 104));
    EXPECT_FALSE(page.loc.HitsBeam({150, 70, 160, 80}, 0));
}

}  // namespace
