// Grace notes left of a stem on a drawn stave (lines 100 to 180, S = 20,
// hollow head width 24): the stroke search, the model's answer, the groups
// and the stave step of a y.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>


#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/signs/GraceNotes.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StavePositions.h"
#include "recognition/page/StaveTable.h"

namespace {

// A main stem at x 200 with a head; a grace stroke at x 178 ending at row
// 90 + length (drawn from row strokeTop), with a head below from x headLeft
// (small from 170), and a ledger line through the head's middle when asked.
struct GracePage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    CLocStem stem;
    explicit GracePage(int length, bool head = true, int strokeTop = 90, int headLeft = 170, bool ledger = false)
        : DrawnPage(400, 300, 100) {
        DrawLines();
        Fill(200, 60, 203, 170);
        Fill(178, strokeTop, 180, 90 + length);
        if (head) Fill(headLeft, 90 + length - 2, 180, 90 + length + 6);
        if (ledger) Fill(164, 90 + length + 1, 186, 90 + length + 4);
        EXPECT_TRUE(Load());
        CStaveLocalizer* s = loc.GetOrCreateStave(0);
        s->params.Init(&table.records[0], &info, 24, 24, 0);
        s->params.transferBuffers = &loc.transfer;
        stem.SetOwner(&loc);
        stem.stemRect = stem.extent = {200, 60, 203, 170};
    }
    CStaveParams& Params() { return loc.GetStaveAt(0)->params; }
    // The stave's table with the main stem and its head in it.
    CStaveLocalizer& TableWithMainStem() {
        CStaveLocalizer& s = *loc.GetStaveAt(0);
        CLocStem& main = s.GetStem(s.AddStemSorted({200, 60, 203, 170}));
        main.AddNote(130, {203, 152, 227, 168});
        main.stemRect = main.extent = {200, 60, 227, 170};
        return s;
    }
};

CGlyphModel AnswersOne() {
    CGlyphModel m;
    m.labels = {'0', '1', '2'};
    m.bias = {0.0, -1.0, 0.0};  // subtracted: class 1 scores 1
    return m;
}

TEST(GraceNotes, TheStrokeMustBeAGraceStemWithAHead) {
    // Two spacings with a small head: a candidate.
    GracePage two(40);
    LTRBRect window{164, 60, 195, 180};
    ASSERT_EQ(FindGraceGlyph(window, two.Params(), two.bitmap), 1);
    EXPECT_EQ(window.top, 90);
    EXPECT_GE(window.bottom, 136);
    // 1.4 spacings: refused.
    GracePage short_(28, false);
    LTRBRect w2{164, 60, 195, 180};
    EXPECT_EQ(FindGraceGlyph(w2, short_.Params(), short_.bitmap), 0);
}

TEST(GraceNotes, TheModelsAnswerFilesOrNot) {
    GracePage page(40, true, 90, 156);
    // A model that scores no class answers " ": over a full-sized head, no grace note.
    CGlyphModel none;
    none.labels = {'0', '1', '2'};
    page.loc.graceNotes.model = &none;
    EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 0);
    EXPECT_EQ(page.loc.graceNotes.GetCount(), 0);
    const CGlyphModel one = AnswersOne();
    page.loc.graceNotes.model = &one;
    ASSERT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 1);
    ASSERT_EQ(page.loc.graceNotes.GetCount(), 1);
    const CLocMgrGraceNotes::Group& g = page.loc.graceNotes.GetGroup(0);
    ASSERT_EQ(g.stems.size(), 1u);
    EXPECT_EQ(g.stems[0].headCount, 1);
    EXPECT_EQ(g.stems[0].heads[0].accidentalKind, 255);
    // The same glyph again overlaps its group: not filed twice.
    EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 0);
    EXPECT_EQ(page.loc.graceNotes.GetCount(), 1);
    // A stem starting at x 4 or less leaves no window.
    CLocStem left = page.stem;
    left.stemRect = left.extent = {4, 60, 7, 170};
    EXPECT_EQ(left.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 0);
}

// When the model scores no class (a worn slash or flag), the glyph's shape
// decides: a head markedly narrower than the stave's (24) on a stroke shorter
// than three spacings is a grace note; a full-sized head, a stroke with no
// head or a stem's length is not. A model answering "0" is not overruled by a
// small head.
TEST(GraceNotes, NoClassScoredLeavesItToTheHeadsSizeAndTheStrokesLength) {
    struct Case {
        int length, headLeft;
        bool answersZero, grace;
    };
    // headLeft 180: no head drawn, the stroke alone at the foot.
    for (const Case& c : {Case{40, 170, false, true}, Case{48, 168, false, true}, Case{40, 156, false, false},
                          Case{40, 158, false, false}, Case{56, 170, false, false}, Case{40, 170, true, false},
                          Case{40, 180, false, false}}) {
        GracePage page(c.length, c.headLeft < 180, 90, c.headLeft);
        CGlyphModel model;
        model.labels = {'0', '1', '2'};
        if (c.answersZero) model.bias = {-1.0, 0.0, 0.0};
        page.loc.graceNotes.model = &model;
        EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), c.grace ? 1 : 0)
            << c.length << " " << c.headLeft;
        ASSERT_EQ(page.loc.graceNotes.GetCount(), c.grace ? 1 : 0) << c.length << " " << c.headLeft;
        if (c.grace) {
            EXPECT_EQ(page.loc.graceNotes.GetGroup(0).stems[0].headCount, 1);
        }
    }
}

// The tools' watcher sees every glyph handed to the model, with the box the
// group gets, whatever the model answers; cleared, it sees nothing.
TEST(GraceNotes, TheToolsWatcherSeesTheGlyphTheModelJudges) {
    GracePage page(40, true, 90, 156);
    std::vector<LTRBRect> boxes;
    int inked = 0;
    SetGraceGlyphWatcherForTools([&](const CImage& glyph, const LTRBRect& box) {
        boxes.push_back(box);
        EXPECT_EQ(glyph.GetWidth(), box.right - box.left);
        EXPECT_EQ(glyph.GetHeight(), box.bottom - box.top);
        for (int y = 0; y < glyph.GetHeight(); ++y)
            for (int x = 0; x < glyph.GetWidth(); ++x) inked += glyph.GetBit(x, y) != 0;
    });
    CGlyphModel none;
    none.labels = {'0', '1', '2'};
    page.loc.graceNotes.model = &none;
    EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 0);
    const CGlyphModel one = AnswersOne();
    page.loc.graceNotes.model = &one;
    EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 1);
    SetGraceGlyphWatcherForTools({});
    EXPECT_EQ(page.stem.FindGraceNote(page.loc.graceNotes, 0, page.Params()), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_GT(inked, 0);
    const LTRBRect& filed = page.loc.graceNotes.GetGroup(0).rect;
    for (const LTRBRect& b : boxes)
        EXPECT_EQ(std::tie(b.left, b.top, b.right, b.bottom), std::tie(filed.left, filed.top, filed.right, filed.bottom));
}

// The small head under the glyph left of the main stem is the grace note's
// when its stem is the glyph's stroke, read as a stem of its own; when its
// stem runs outside the glyph (a chord's head with the flag below it, read
// as a grace note's stroke) the glyph is that note's, which keeps its head.
TEST(GraceNotes, ThePassTakesTheGraceHeadsFromTheStemsOfTheGlyph) {
    for (const LTRBRect stemOfHead : {LTRBRect{178, 90, 180, 130}, LTRBRect{160, 60, 163, 136}}) {
        const bool grace = stemOfHead.left == 178;
        GracePage page(40);
        const CGlyphModel one = AnswersOne();
        page.loc.graceNotes.model = &one;
        CStaveLocalizer& stave = *page.loc.GetStaveAt(0);
        CLocStem& main = stave.GetStem(stave.AddStemSorted({200, 60, 203, 170}));
        main.AddNote(130, {203, 152, 227, 168});
        main.stemRect = main.extent = {200, 60, 227, 170};
        CLocStem& other = stave.GetStem(stave.AddStemSorted(stemOfHead));
        other.AddNote(132, {170, 128, 180, 136});
        other.stemRect = stemOfHead;
        other.extent = {std::min(stemOfHead.left, 170), std::min(stemOfHead.top, 128), 180, 136};
        ASSERT_EQ(stave.StemCount(), 2);
        page.loc.FindGraceNotes();
        EXPECT_EQ(page.loc.graceNotes.GetCount(), grace ? 1 : 0) << grace;
        ASSERT_EQ(stave.StemCount(), grace ? 1 : 2) << grace;
        int mainStems = 0;
        for (int i = 0; i < stave.StemCount(); ++i) {
            mainStems += stave.GetStem(i).stemRect.left == 200 ? 1 : 0;
            EXPECT_EQ(stave.GetStem(i).headCount, 1) << grace << i;
        }
        EXPECT_EQ(mainStems, 1) << grace;
    }
}

TEST(GraceNotes, ThePassTakesTheGraceHeadsFromTheStems) {
    GracePage page(40);
    const CGlyphModel one = AnswersOne();
    page.loc.graceNotes.model = &one;
    CStaveLocalizer& stave = page.TableWithMainStem();
    // The grace stroke read as a stem of its own, its small head beside it.
    stave.GetStem(stave.AddStemSorted({178, 90, 180, 130})).AddNote(132, {170, 128, 180, 136});
    ASSERT_EQ(stave.StemCount(), 2);
    page.loc.FindGraceNotes();
    EXPECT_EQ(page.loc.graceNotes.GetCount(), 1);
    ASSERT_EQ(stave.StemCount(), 1);
    EXPECT_EQ(stave.GetStem(0).stemRect.left, 200);
}

TEST(GraceNotes, AGlyphCutFromANoteOfTheStavesSizeIsNoGraceNote) {
    // The glyph left of the main stem lies on a stem of the table: a grace
    // note when its head is small and the stem ends with the glyph; a note of
    // its own when the head is full-sized (the stave's mean head width 24) or
    // the stem runs on past the glyph. Over a small head only the stroke's ink
    // runs on: a stem read on up across white (to a slur or a beam) does not.
    // The head's size is its ink's, a ledger line through it left out, even
    // when the table's head box is full-sized.
    struct Case {
        int headLeft, stemTop, inkTop;
        bool ledger, grace;
    };
    for (const Case& c : {Case{170, 90, 90, false, true}, Case{156, 90, 90, false, false},
                          Case{170, 60, 60, false, false}, Case{156, 60, 90, false, false},
                          Case{170, 60, 90, false, true}, Case{170, 90, 90, true, true}}) {
        GracePage page(40, true, c.inkTop, c.headLeft, c.ledger);
        const CGlyphModel one = AnswersOne();
        page.loc.graceNotes.model = &one;
        CStaveLocalizer& stave = page.TableWithMainStem();
        CLocStem& stroke = stave.GetStem(stave.AddStemSorted({178, c.stemTop, 180, 130}));
        stroke.AddNote(132, {c.ledger ? 156 : c.headLeft, 122, 180, 136});
        stroke.stemRect = {178, c.stemTop, 180, 130};
        page.loc.FindGraceNotes();
        EXPECT_EQ(page.loc.graceNotes.GetCount(), c.grace ? 1 : 0) << c.headLeft << " " << c.stemTop;
        EXPECT_EQ(stave.StemCount(), c.grace ? 1 : 2) << c.headLeft << " " << c.stemTop;
    }
}

// A model that refuses the glyph (as it may a blurred or coarse one) still
// files it when the stroke is a stem of the table ending at the glyph's foot
// with a small filled head there left of it (17 pixels against the stave's
// 24): a note drawn small. A full-sized head is a note's, and so is a hollow
// one (its outline beside the stem is as narrow); a stroke with no head joined
// to it (a stem worn apart from its head, the table's head beside it) is not
// a grace note's; a stem running on down past the foot, or a table head right
// of the stroke, is a note's whose head is on top, worn small (its stem's ink
// gone below the head); no stem of the table on the stroke leaves the model's
// answer.
TEST(GraceNotes, ASmallNoteOnItsOwnStrokeIsAGraceNoteWhatTheModelSays) {
    struct Case {
        int headLeft, stemBottom, tableHeadLeft;
        bool inTable, filled, grace;
    };
    // headLeft 180: no head drawn left of the stroke.
    for (const Case& c : {Case{164, 130, 164, true, true, true}, Case{156, 130, 156, true, true, false},
                          Case{180, 130, 164, true, true, false}, Case{164, 130, 164, true, false, false},
                          Case{164, 170, 164, true, true, false}, Case{164, 130, 180, true, true, false},
                          Case{164, 130, 164, false, true, false}}) {
        GracePage page(40, c.headLeft < 180, 90, c.headLeft);
        CGlyphModel refuses;
        refuses.labels = {'0', '1', '2'};
        refuses.bias = {-1.0, 0.0, 0.0};
        page.loc.graceNotes.model = &refuses;
        CStaveLocalizer& stave = page.TableWithMainStem();
        if (c.inTable) {
            CLocStem& stroke = stave.GetStem(stave.AddStemSorted({178, 90, 180, c.stemBottom}));
            stroke.AddNote(132, {c.tableHeadLeft, 128, c.tableHeadLeft + 16, 136});
            stroke.heads[0].filled = c.filled ? 1 : 0;
            stroke.stemRect = {178, 90, 180, c.stemBottom};
        }
        page.loc.FindGraceNotes();
        EXPECT_EQ(page.loc.graceNotes.GetCount(), c.grace ? 1 : 0) << c.headLeft << " " << c.stemBottom << " " << c.tableHeadLeft << " " << c.filled;
        EXPECT_EQ(stave.StemCount(), c.grace || !c.inTable ? 1 : 2) << c.headLeft << " " << c.stemBottom << " " << c.tableHeadLeft << " " << c.filled;
    }
}

// A grace stroke at x 178 hanging from a beam band (rows 82 to 89) over it,
// read as a stem of the table that runs up into the beam, with its head box
// as wide as a hollow head reaching left of the glyph. The glyph starts under
// the beam; a small head drawn at its foot makes the stem the grace note's,
// which leaves the table for the group (and the mask); a full-sized head
// keeps the note and files no grace note.
TEST(GraceNotes, AStrokeHangingFromABeamIsGracedByTheSizeOfItsHead) {
    struct Case {
        int headLeft;
        bool grace;
    };
    for (const Case& c : {Case{170, true}, Case{154, false}}) {
        DrawnPage page(400, 300, 100);
        page.DrawLines();
        page.Fill(200, 60, 203, 170);
        page.Fill(150, 82, 215, 90);
        page.Fill(178, 90, 180, 130);
        page.Fill(c.headLeft, 128, 180, 136);
        ASSERT_TRUE(page.Load());
        CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
        CStaveLocalizer& stave = *loc.GetOrCreateStave(0);
        stave.params.Init(&page.table.records[0], &page.info, 24, 24, 0);
        stave.params.transferBuffers = &loc.transfer;
        const CGlyphModel one = AnswersOne();
        loc.graceNotes.model = &one;
        LTRBRect window{164, 60, 195, 180};
        ASSERT_EQ(FindGraceGlyph(window, stave.params, page.bitmap), 1) << c.headLeft;
        EXPECT_EQ(window.top, 90) << c.headLeft;
        CLocStem& main = stave.GetStem(stave.AddStemSorted({200, 60, 203, 170}));
        main.AddNote(130, {203, 152, 227, 168});
        main.stemRect = main.extent = {200, 60, 227, 170};
        CLocStem& own = stave.GetStem(stave.AddStemSorted({178, 60, 180, 130}));
        own.AddNote(132, {152, 122, 179, 138});
        own.stemRect = {178, 60, 180, 130};
        own.extent = {152, 60, 180, 138};
        loc.FindGraceNotes();
        ASSERT_EQ(loc.graceNotes.GetCount(), c.grace ? 1 : 0) << c.headLeft;
        ASSERT_EQ(stave.StemCount(), c.grace ? 1 : 2) << c.headLeft;
        int stroke = 0;
        for (int i = 0; i < stave.StemCount(); ++i) stroke += stave.GetStem(i).stemRect.left == 178 ? 1 : 0;
        EXPECT_EQ(stroke, c.grace ? 0 : 1) << c.headLeft;
        if (!c.grace) continue;
        const CLocMgrGraceNotes::Group& g = loc.graceNotes.GetGroup(0);
        ASSERT_EQ(g.covered.size(), 1u);
        EXPECT_EQ(g.covered[0].stemRect.left, 178);
        EXPECT_EQ(g.covered[0].headCount, 1);
        // The covered stem and its head are masked; the rest of the page is not.
        CWorkImage img(400, 300);
        for (auto& b : img.bits) b = 0;
        loc.mask.Attach(&img, CStaveTable{}, 0);
        loc.graceNotes.MarkInMask(loc.mask);
        EXPECT_FALSE(img.IsInk(179, 100));
        EXPECT_FALSE(img.IsInk(158, 130));
        EXPECT_TRUE(img.IsInk(300, 130));
        EXPECT_TRUE(img.IsInk(201, 100));
    }
}

TEST(GraceNotes, GroupsOverlappingHalfAreRefused) {
    CLocMgrGraceNotes m(nullptr);
    ASSERT_NE(m.AddGrace(0, {0, 0, 10, 10}), nullptr);
    EXPECT_EQ(m.AddGrace(0, {5, 0, 15, 10}), nullptr);  // half of the smaller: 500 per mille
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_NE(m.AddGrace(0, {6, 0, 16, 10}), nullptr);  // 400 per mille
}

TEST(GraceNotes, StepOfAY) {
    CStaveParams p;
    CStaveTable table;
    p.stave = &AppendStave(table, 100, 20, 0, 400);
    CStaveCut cut;
    cut.x = 100;
    InterpolateStaveCut(cut, *p.stave);
    struct Case {
        int y, step;
    };
    // Off the stave the nearest step, above as below: a head's middle a few
    // pixels off its ledger line is still on it.
    for (const Case& c : {Case{180, 128}, Case{170, 129}, Case{160, 130}, Case{100, 136}, Case{90, 137},
                          Case{80, 138}, Case{190, 127}, Case{200, 126}, Case{84, 138}, Case{76, 138},
                          Case{86, 137}, Case{66, 139}, Case{196, 126}, Case{204, 126}})
        EXPECT_EQ(StepAtY(p, cut, c.y), c.step) << c.y;
}

}  // namespace
