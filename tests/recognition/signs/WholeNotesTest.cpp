// Whole notes without stems: ledger-line stacks, the sliding-window tests,
// the candidate clusters and the ledger positions, the hand-over in groups
// (stave lines at 100 to 180, spacing 20; a window is 30 wide).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/NoteLocalizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemlessHeads.h"
#include "recognition/signs/WholeNotes.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageRecognizer.h"

namespace {

// Answers 97 (a whole note) for squares centred within 8 pixels of a listed head.
class HeadEngine : public tessel::Tessel {
public:
    std::vector<std::pair<int, int>> centres;
    int asked = 0;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet&, const XYWHRect& rect) override {
        ++asked;
        tessel::SymbolData d;
        const int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
        for (const auto& [x, y] : centres)
            if (std::abs(cx - x) <= 8 && std::abs(cy - y) <= 8) d.classCode = 97;
        return d;
    }
};

// A hollow head 30 wide and 18 high centred at (x, y): rims 6 wide, 3 high.
void DrawHead(DrawnPage& d, int x, int y) {
    d.Fill(x - 15, y - 9, x + 15, y - 6);
    d.Fill(x - 15, y + 6, x + 15, y + 9);
    d.Fill(x - 15, y - 9, x - 9, y + 9);
    d.Fill(x + 9, y - 9, x + 15, y + 9);
}

struct WholePage {
    CPageRecognizer rec;
    HeadEngine engine;
    DrawnPage drawn;
    std::unique_ptr<CPageLocalizer> loc;
    WholePage(int width, const std::function<void(DrawnPage&)>& draw, bool buffers = true)
        : drawn(width, 400, 100) {
        drawn.DrawLines();
        draw(drawn);
        rec.imageInfo = drawn.info;
        rec.SetResolution(300);
        EXPECT_EQ(rec.bitmap.Encode(rec.imageInfo, drawn.bits.data()), 1);
        AppendStave(rec.Staves(), 100, 20, 0, width);
        rec.engine = &engine;
        loc = std::make_unique<CPageLocalizer>(rec);
        CStaveLocalizer* s = loc->GetOrCreateStave(0);
        s->params.Init(&rec.Staves().records[0], &rec.imageInfo, 24, 24, 0);
        if (buffers) s->params.transferBuffers = &loc->transfer;
        for (int b = 0; b < kTransferBufferCount - 1; ++b) loc->transfer.buffers[size_t(b)].assign(4096, 0);
    }
    const CStaveLocalizer& Stave() const { return *loc->GetStaveAt(0); }
};

TEST(LedgerLineFinder, AStackOfThreeLinesIsOneGroupNearestFirst) {
    WholePage page(600, [](DrawnPage& d) {
        for (int y : {80, 60, 40}) d.Fill(294, y - 1, 334, y + 2);
        // Below: one line of dashes, 60 % ink in every band.
        for (int x = 400; x < 440; x += 5) d.Fill(x, 199, x + 3, 202);
    });
    const CLedgerLineFinder finder(*page.loc);
    std::vector<std::vector<XYWHRect>> groups;
    finder.FindLedgerLines(0, 600, true, page.Stave(), groups);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 3u);
    EXPECT_NEAR(groups[0][0].y, 80, 1);
    EXPECT_NEAR(groups[0][1].y, 60, 1);
    EXPECT_NEAR(groups[0][2].y, 40, 1);
    EXPECT_EQ(groups[0][0].height, 1);
    finder.FindLedgerLines(0, 600, false, page.Stave(), groups);
    EXPECT_EQ(groups.size(), 1u);
    // A range narrower than the window finds nothing.
    std::vector<std::vector<XYWHRect>> none;
    finder.FindLedgerLines(294, 320, true, page.Stave(), none);
    EXPECT_TRUE(none.empty());
}

TEST(WholeNoteProbe, WindowTestsSeeTwoRimsAndALightMiddle) {
    WholePage page(600, [](DrawnPage& d) {
        DrawHead(d, 215, 130);
        d.Fill(300, 121, 330, 139);  // a solid block
    });
    const CWholeNoteProbe probe(*page.loc);
    int score = 0;
    EXPECT_TRUE(probe.InSpaceTest({200, 120, 30, 21}, score));
    EXPECT_GE(score, 700);
    EXPECT_TRUE(probe.OnLineTest({200, 120, 30, 21}));
    // A block's middle is as black as its sides; empty paper has no rims.
    EXPECT_FALSE(probe.InSpaceTest({300, 120, 30, 21}, score));
    EXPECT_FALSE(probe.OnLineTest({450, 120, 30, 21}));
    // Windows of at most three rows or one column fail.
    EXPECT_FALSE(probe.OnLineTest({200, 128, 30, 3}));
    EXPECT_FALSE(probe.InSpaceTest({200, 120, 1, 21}, score));
}

TEST(WholeNoteProbe, ClustersFindHeadsInSpacesAndOnLines) {
    WholePage page(600, [](DrawnPage& d) {
        DrawHead(d, 215, 130);  // second space from the top: code 133
        DrawHead(d, 415, 160);  // fourth line: code 130
        DrawHead(d, 582, 150);  // its classification square leaves the page
    });
    page.engine.centres = {{215, 130}, {415, 160}, {582, 150}};
    const CWholeNoteProbe probe(*page.loc);
    std::vector<WholeNoteHit> hits;
    probe.SearchCluster({200, 121, 30, 18}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].code, 133);
    EXPECT_NEAR(hits[0].x, 200, 4);
    EXPECT_EQ(hits[0].stave, 0);
    hits.clear();
    probe.SearchCluster({400, 151, 30, 18}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].code, 130);
    hits.clear();
    probe.SearchCluster({567, 141, 30, 18}, hits);
    probe.SearchCluster({200, 121, 14, 18}, hits);  // narrower than 3/4 of a spacing
    EXPECT_TRUE(hits.empty());
}

// An elliptic ring 30 wide and 19 high centred at (x, y), as a head is
// drawn: its outer columns are dark only about its middle.
void DrawRoundHead(DrawnPage& d, int x, int y) {
    for (int dy = -9; dy <= 9; ++dy)
        for (int dx = -15; dx <= 15; ++dx) {
            const double outer = dx * dx / 225.0 + dy * dy / 90.25, inner = dx * dx / 64.0 + dy * dy / 25.0;
            if (outer <= 1.0 && inner > 1.0) d.Set(x + dx, y + dy);
        }
}

TEST(WholeNoteProbe, ABracketAndItsBarlineAreNoHead) {
    // Per case what is drawn and the spaces whose middles the engine calls a
    // whole note; the cluster covers the stave from x 150 on.
    struct Case {
        const char* what;
        std::function<void(DrawnPage&)> draw;
        std::vector<int> heads;  // centre rows
        size_t found;
    };
    const std::vector<Case> cases = {
        {"a system's thick bracket and its barline 13 apart, the lines starting at the barline",
         [](DrawnPage& d) {
             for (int y = 98; y < 183; ++y)
                 for (int x = 0; x < 173; ++x) d.Clear(x, y);
             d.Fill(150, 60, 160, 220);
             d.Fill(173, 60, 176, 220);
         },
         {110, 130, 150, 170}, 0},
        {"a whole note against a barline",
         [](DrawnPage& d) {
             d.Fill(150, 60, 153, 220);
             DrawRoundHead(d, 165, 130);
         },
         {130}, 1},
        {"a chord of whole notes in three spaces running",
         [](DrawnPage& d) {
             for (int y : {110, 130, 150}) DrawRoundHead(d, 165, y);
         },
         {110, 130, 150}, 3},
    };
    for (const Case& c : cases) {
        WholePage page(600, c.draw);
        for (int y : c.heads) page.engine.centres.push_back({165, y});
        const CWholeNoteProbe probe(*page.loc);
        std::vector<WholeNoteHit> hits;
        probe.SearchCluster({150, 100, 30, 81}, hits);
        EXPECT_EQ(hits.size(), c.found) << c.what;
    }
}

TEST(WholeNoteProbe, ABandWiderThanTenThousandPositionsIsSearchedToItsEnd) {
    WholePage page(12000, [](DrawnPage& d) { DrawHead(d, 11500, 130); });
    page.engine.centres = {{11500, 130}};
    const CWholeNoteProbe probe(*page.loc);
    std::vector<WholeNoteHit> hits;
    probe.SearchBand({0, 120, 12000, 21}, page.Stave(), 3, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].x, 11485, 4);
}

TEST(WholeNoteSearch, LedgerPositionsAndTheirSteps) {
    WholePage page(600, [](DrawnPage&) {});
    const CWholeNoteSearch search(*page.loc);
    std::vector<std::pair<XYWHRect, int>> positions;
    search.LedgerPositions({{300, 80, 36, 1}, {300, 60, 36, 1}, {300, 40, 36, 1}}, page.Stave(), positions);
    const std::vector<std::pair<int, int>> expected = {{80, -2}, {70, -3}, {60, -4}, {50, -5}, {40, -6}, {30, -7}};
    ASSERT_EQ(positions.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(positions[k].first.y, expected[k].first) << k;
        EXPECT_EQ(positions[k].second, expected[k].second) << k;
    }
    positions.clear();
    search.LedgerPositions({{300, 200, 36, 1}}, page.Stave(), positions);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].second, 10);
    EXPECT_EQ(positions[1].first.y, 210);
    EXPECT_EQ(positions[1].second, 11);
}

TEST(WholeNoteSearch, RestsAndBarlinesShapeTheClusters) {
    WholePage page(600, [](DrawnPage&) {});
    CWholeNoteSearch search(*page.loc);
    // Two candidates 10 apart: one cluster; a barline between them keeps two.
    search.candidates = {{100, 120, 20, 20}, {130, 120, 20, 20}};
    EXPECT_EQ(search.Clusters().size(), 1u);
    page.loc->barlines.AddBarline(0, {123, 100, 126, 181}, false, 1);
    EXPECT_EQ(search.Clusters().size(), 2u);
    // A candidate a rest covers by 400 per mille is dropped, by 300 it stays.
    search.candidates = {{300, 120, 10, 10}, {400, 120, 10, 10}};
    page.loc->rests.AddItem(0, {300, 120, 304, 130}, 4);
    page.loc->rests.AddItem(0, {400, 120, 403, 130}, 4);
    const std::vector<XYWHRect> clusters = search.Clusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].x, 400);
}

TEST(WholeNoteSearch, WholeNotesOnLedgerLinesAndInCandidateAreas) {
    WholePage page(600, [](DrawnPage& d) {
        d.Fill(290, 199, 340, 202);  // a ledger line below the stave
        DrawHead(d, 315, 200);
        DrawHead(d, 115, 140);
    });
    page.engine.centres = {{315, 200}, {115, 140}};
    CWholeNoteSearch search(*page.loc);
    search.candidates = {{100, 131, 30, 18}};
    std::vector<WholeNoteHit> hits;
    search.Run(hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].code, 132);
    EXPECT_EQ(hits[1].code, 126);

    // Filed as head-only records through the note localiser.
    CNoteLocalizer notes(*page.loc);
    EXPECT_EQ(HandOverWholeNotes(hits, notes), 2);
    EXPECT_EQ(notes.RecordCount(0), 2);
}

TEST(WholeNoteSearch, TheWorkImageComesBackOnEveryWayOut) {
    // Without transfer buffers the ledger-line search throws.
    WholePage page(600, [](DrawnPage& d) { d.Fill(290, 199, 340, 202); }, false);
    CWorkImage image(600, 400);
    page.loc->MaskLocatedSymbols(image);
    image.SetInk(5, 5);
    CWholeNoteSearch search(*page.loc);
    std::vector<WholeNoteHit> hits;
    EXPECT_THROW(search.SearchLedgerLines(hits), CLocExc_BadStaveParamsTrBuf);
    page.loc->mask.EraseRect({0, 0, 10, 10});
    EXPECT_FALSE(image.IsInk(5, 5));
}

TEST(WholeNoteSearch, HitsAtOneXGoOverInGroupsOfTen) {
    std::vector<WholeNoteHit> hits;
    for (int k = 0; k < 11; ++k) hits.push_back({100 + k % 2, 50 + 10 * k, 30, 18, 120 + k, 0});
    hits.push_back({100, 50, 30, 18, 120, 1});   // another stave
    hits.push_back({140, 50, 30, 18, 125, 0});   // more than a width away
    std::vector<std::pair<int, int>> groups;     // (stave, heads)
    EXPECT_EQ(HandOverWholeNotes(hits, [&](int stave, const CStemlessHeadGroup& g) {
                  groups.push_back({stave, g.count});
              }),
              13);
    const std::vector<std::pair<int, int>> expected = {{0, 10}, {0, 1}, {1, 1}, {0, 1}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(HandOverWholeNotes({}, [&](int, const CStemlessHeadGroup&) { FAIL(); }), 0);
}

}  // namespace

namespace {

TEST(ShapeMoments, InvariantsOfBoxesAndShapes) {
    DrawnPage page(200, 100, 300);  // the stave lies off the page
    page.Fill(10, 10, 30, 30);      // a square
    page.Fill(50, 10, 90, 20);      // a bar four times as wide as high
    page.Fill(110, 10, 120, 40);
    page.Fill(110, 60, 130, 70);    // an L
    ASSERT_TRUE(page.Load());
    CShapeMoments m(page.bitmap);
    m.Compute(10, 10, 30, 30);
    EXPECT_EQ(m.count, 400);
    EXPECT_NEAR(m.Invariant2(), 0.0, 1e-9);
    EXPECT_NEAR(m.Invariant3(), 0.0, 1e-3);
    const double square = m.Invariant1();
    m.Compute(50, 10, 90, 20);
    EXPECT_GT(m.Invariant2(), 0.1);
    // Moved inside a larger box the invariants stay.
    m.Compute(100, 0, 140, 80);
    const double l1 = m.Invariant1(), l2 = m.Invariant2(), l3 = m.Invariant3();
    m.Compute(95, 5, 135, 85);
    EXPECT_NEAR(m.Invariant1(), l1, 1e-9);
    EXPECT_NEAR(m.Invariant2(), l2, 1e-9);
    EXPECT_NEAR(m.Invariant3(), l3, 1e-9);
    EXPECT_GT(square, 0.0);
    // No ink, or a box one pixel wide: every moment 0.
    m.Compute(150, 50, 190, 90);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.Invariant1(), 0.0);
    m.Compute(10, 10, 11, 30);
    EXPECT_EQ(m.count, 20);
    EXPECT_EQ(m.Moment(2, 0), 0.0);
    EXPECT_EQ(m.Invariant1(), 0.0);
}

}  // namespace

namespace {

TEST(StemlessHeadTest, AHeadWithInkInItsMiddleIsNoWholeNote) {
    WholePage page(600, [](DrawnPage& d) {
        // A ring 38 wide in the second space with a blob at its centre.
        d.Fill(300, 123, 338, 126);
        d.Fill(300, 134, 338, 137);
        d.Fill(300, 123, 308, 137);
        d.Fill(330, 123, 338, 137);
        d.Fill(316, 127, 322, 133);
    });
    page.engine.centres = {{319, 130}};
    CStemlessHeadTest test(*page.loc);
    EXPECT_FALSE(test.FindHeads({296, 121, 342, 140}, 0));
    EXPECT_EQ(test.strokeCount, 9);
    EXPECT_EQ(test.HeadCount(), 0);
    // A stave index past the page's staves finds nothing.
    EXPECT_FALSE(test.FindHeads({296, 121, 342, 140}, 1));
}

}  // namespace

namespace {

// A rendered whole-note head, 42 x 22, with the ledger line that crossed it
// taken out: '#' is ink.
const char* const kWholeHead[] = {
    "............###############...............",
    "........######################............",
    "......########.......############..........",
    "....#########..........############........",
    "...#########............############.......",
    "..#########..............############......",
    ".##########...............############.....",
    "###########................############....",
    "###########................############....",
    "###########................############....",
    "############...............############....",
    "############...............############....",
    "############...............############....",
    "############................###########....",
    ".############...............##########.....",
    "..############.............##########......",
    "...############............#########.......",
    "....############..........#########........",
    "......############.......########..........",
    "........######################............",
    "............###############...............",
};

// Draws the head with its middle row at y and its left edge at x.
void DrawWholeHead(DrawnPage& d, int x, int y) {
    const int rows = int(std::size(kWholeHead));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; kWholeHead[r][c]; ++c)
            if (kWholeHead[r][c] == '#') d.Set(x + c, y - rows / 2 + r);
}

// The heads of the group as (step, left) pairs.
std::vector<std::pair<int, int>> HeadsOf(const CStemlessHeadTest& test) {
    std::vector<std::pair<int, int>> heads;
    for (int k = 0; k < test.HeadCount(); ++k)
        heads.push_back({test.Group().steps[size_t(k)], test.Group().rects[size_t(k)].left});
    std::sort(heads.begin(), heads.end());
    return heads;
}

TEST(StemlessHeadTest, AHeadOnStepOneFortyNeedsExactlyTwoLedgerLines) {
    // Step 140 lies two spacings above the top line (y = 100): on y = 60.
    // Accepted with both lines, refused with only its own line.
    for (const std::vector<int>& ledgers : {std::vector<int>{80, 60}, {60}}) {
        WholePage page(600, [&](DrawnPage& d) {
            for (int y : ledgers) d.Fill(290, y - 1, 350, y + 2);
            DrawWholeHead(d, 300, 60);
        });
        page.engine.centres = {{320, 60}};
        CStemlessHeadTest test(*page.loc);
        const bool found = test.FindHeads({296, 48, 346, 72}, 0);
        EXPECT_EQ(test.currentStep, 140) << ledgers.size();
        EXPECT_EQ(found, ledgers.size() == 2) << ledgers.size();
        if (ledgers.size() == 2) {
            EXPECT_EQ(test.ledgerFound, 2);
            EXPECT_EQ(HeadsOf(test), (std::vector<std::pair<int, int>>{{140, 301}}));
        }
    }
}

TEST(StemlessHeadTest, TwoWholeNotesASecondApartAreFoundThroughTheNeighbours) {
    // A head in the third space (step 131) and one on the fourth line below
    // it (130), a head width to the right.
    WholePage page(600, [](DrawnPage& d) {
        DrawWholeHead(d, 300, 150);
        DrawWholeHead(d, 342, 160);
    });
    page.engine.centres = {{320, 150}, {362, 160}};
    CStemlessHeadTest test(*page.loc);
    ASSERT_TRUE(test.FindHeads({296, 138, 344, 162}, 0));  // the first head's box only
    EXPECT_EQ(HeadsOf(test), (std::vector<std::pair<int, int>>{{130, 343}, {131, 301}}));
}

}  // namespace
