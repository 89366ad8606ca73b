// Head-only records of stemless heads: grouping by stave position, doubled
// heads, dots, and filing into the stem table (one stave, lines 100 to 180,
// spacing 20).

#include <gtest/gtest.h>

#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/NoteLocalizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageRecognizer.h"

namespace {

// Every window is a dot to this engine.
class DotEngine : public tessel::Tessel {
protected:
    tessel::SymbolData Classify(tessel::LearnedNet&, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x;
        d.y = rect.y;
        d.width = rect.width;
        d.height = rect.height;
        d.classCode = 15;
        d.score = 1.0f;
        return d;
    }
};

struct NotePage {
    CPageRecognizer rec;
    DotEngine engine;
    DrawnPage drawn{600, 400, 100};
    std::unique_ptr<CPageLocalizer> loc;
    explicit NotePage(int staves = 1, void (*draw)(DrawnPage&) = nullptr) {
        drawn.DrawLines();
        if (draw) draw(drawn);
        rec.imageInfo = drawn.info;
        rec.SetResolution(300);
        EXPECT_EQ(rec.bitmap.Encode(rec.imageInfo, drawn.bits.data()), 1);
        for (int k = 0; k < staves; ++k) AppendStave(rec.Staves(), 100, 20, 0, 600);
        rec.engine = &engine;
        loc = std::make_unique<CPageLocalizer>(rec);
        for (int k = 0; k < staves; ++k) {
            CStaveLocalizer* s = loc->GetOrCreateStave(k);
            s->params.Init(&rec.Staves().records[size_t(k)], &rec.imageInfo, 24, 24, 0);
            s->params.transferBuffers = &loc->transfer;
        }
        for (int b = 0; b < kTransferBufferCount - 1; ++b) loc->transfer.buffers[size_t(b)].assign(4096, 0);
    }
};

CStemlessHeadGroup Group(std::initializer_list<std::pair<LTRBRect, int>> heads) {
    CStemlessHeadGroup g;
    for (const auto& [r, step] : heads) g.Add(r, step);
    return g;
}

TEST(NoteLocalizer, GroupsJoinByPositionAndTheStaveIsChecked) {
    NotePage page;
    CNoteLocalizer notes(*page.loc);
    // Width 8: groups whose first heads lie less than 16 apart join.
    EXPECT_TRUE(notes.AddStemlessHeads(0, Group({{{100, 130, 108, 140}, 131}})));
    EXPECT_TRUE(notes.AddStemlessHeads(0, Group({{{110, 120, 118, 130}, 133}, {{110, 130, 118, 140}, 131}})));
    EXPECT_TRUE(notes.AddStemlessHeads(0, Group({{{130, 120, 138, 130}, 133}})));
    ASSERT_EQ(notes.RecordCount(0), 2);
    EXPECT_EQ(notes.Record(0, 0).headCount, 2);  // 131 once
    EXPECT_EQ(notes.Record(0, 0).builtFromHeads, 1);
    // An empty group and staves that are not on the page file nothing.
    EXPECT_FALSE(notes.AddStemlessHeads(0, CStemlessHeadGroup{}));
    EXPECT_FALSE(notes.AddStemlessHeads(1, Group({{{300, 130, 308, 140}, 131}})));
    EXPECT_FALSE(notes.AddStemlessHeads(-1, Group({{{300, 130, 308, 140}, 131}})));
    EXPECT_FALSE(notes.AddStemlessHeads(kMaxLocStaves, Group({{{300, 130, 308, 140}, 131}})));
    // A group holds ten heads.
    CStemlessHeadGroup full;
    for (int k = 0; k < 12; ++k) full.Add({0, k, 8, k + 1}, 120 + k);
    EXPECT_EQ(full.count, 10);
}

TEST(NoteLocalizer, OfTwoHeadsAStepApartTheOneInTheSpaceStays) {
    CLocStem r;
    r.AddNote(134, {101, 120, 109, 130});
    r.AddNote(133, {100, 125, 108, 135});
    r.AddNote(128, {100, 175, 108, 185});
    CNoteLocalizer::RemoveDoubledHeads(r);
    ASSERT_EQ(r.headCount, 2);
    EXPECT_FALSE(r.HasHeadAtStep(134));
    EXPECT_TRUE(r.HasHeadAtStep(133));
    // A quarter of the width apart (2 of 8) they are two heads.
    CLocStem apart;
    apart.AddNote(134, {102, 120, 110, 130});
    apart.AddNote(133, {100, 125, 108, 135});
    CNoteLocalizer::RemoveDoubledHeads(apart);
    EXPECT_EQ(apart.headCount, 2);
}

TEST(NoteLocalizer, FilingWithDotsTimeSignaturesAndAFullTable) {
    // A whole note in the second space from the top with two dots right of it.
    NotePage page(1, [](DrawnPage& d) {
        d.Fill(300, 122, 324, 138);
        d.Fill(332, 127, 338, 133);
        d.Fill(344, 127, 350, 133);
    });
    {
        CNoteLocalizer notes(*page.loc);
        notes.AddStemlessHeads(0, Group({{{300, 122, 324, 138}, 133}}));
        notes.AddStemlessHeads(0, Group({{{100, 131, 124, 149}, 131}}));
        page.loc->timeSignatures.push_back({90, 100, 130, 180});
        EXPECT_TRUE(notes.Run());
    }
    CStaveLocalizer& stave = *page.loc->GetStaveAt(0);
    ASSERT_EQ(stave.StemCount(), 1);  // the one over the time signature is not filed
    EXPECT_EQ(stave.GetStem(0).dots, 2);
    EXPECT_EQ(stave.GetStem(0).DurationCode(0), 2);

    // A full table files nothing, and nothing leaves the pass.
    NotePage full;
    CStaveLocalizer& table = *full.loc->GetStaveAt(0);
    for (int i = 0; i < kMaxStems; ++i) table.AddStemSorted({2 * i, 60, 2 * i + 1, 150});
    CNoteLocalizer notes(*full.loc);
    notes.AddStemlessHeads(0, Group({{{300, 131, 324, 149}, 131}}));
    EXPECT_NO_THROW(EXPECT_TRUE(notes.Run()));
    EXPECT_EQ(table.StemCount(), kMaxStems);
}

TEST(NoteLocalizer, APageWithoutStavesLeavesTheWorkImageAlone) {
    DrawnPage drawn(64, 64, 10);
    CStaveTable none;
    CPageLocalizer loc(&drawn.bitmap, &none, &drawn.info);
    CWorkImage image(64, 64);
    loc.MaskLocatedSymbols(image);
    image.SetInk(5, 5);
    CNoteLocalizer notes(loc);
    EXPECT_FALSE(notes.AddStemlessHeads(0, Group({{{10, 10, 18, 20}, 131}})));
    EXPECT_FALSE(notes.Run());
    // The mask still works on the page's image, not the copy.
    loc.mask.EraseRect({0, 0, 64, 64});
    EXPECT_FALSE(image.IsInk(5, 5));
}

TEST(NoteLocalizer, TheWorkImageComesBackAfterThePass) {
    NotePage page;
    CWorkImage image(600, 400);
    page.loc->MaskLocatedSymbols(image);
    image.SetInk(5, 5);  // the saved copy is blank there
    {
        CNoteLocalizer notes(*page.loc);
        notes.AddStemlessHeads(0, Group({{{300, 131, 324, 149}, 131}}));
        EXPECT_TRUE(notes.Run());
    }
    page.loc->mask.EraseRect({0, 0, 10, 10});
    EXPECT_FALSE(image.IsInk(5, 5));
}

}  // namespace

TEST(NoteLocalizer, AHeadsDotEndsAMarginShortOfTheWindowAndIsFoundBesideAStem) {
    // A filled head at x 100 to 124 in the space 120..140 (heads 24 wide: the
    // window runs from 128, the margin is 4); an 8-pixel dot at each left edge.
    struct Case {
        int left, dots;
    };
    // Usual distance; a blurred dot ending at 160, one margin short of the end;
    // beyond the window; high in the space with a 5-pixel stem in the window,
    // whose rows join the dot's into one band taller than a dot.
    for (const Case& c : {Case{140, 1}, Case{153, 1}, Case{166, 0}, Case{-140, 1}}) {
        NotePage page;
        page.drawn.Fill(100, 122, 124, 140);
        page.drawn.Fill(124, 60, 127, 140);
        if (c.left > 0) {
            page.drawn.Fill(c.left, 127, c.left + 8, 135);
        } else {
            page.drawn.Fill(-c.left, 123, 8 - c.left, 131);
            page.drawn.Fill(156, 110, 161, 200);
        }
        ASSERT_EQ(page.rec.bitmap.Encode(page.rec.imageInfo, page.drawn.bits.data()), 1);
        CLocStem stem(page.loc.get());
        stem.stemRect = stem.extent = {124, 60, 127, 140};
        CLocNoteHead h;
        h.taken = 1;
        h.step = 133;
        h.side = 1;
        h.filled = 1;
        h.rect = {100, 122, 124, 140};
        h.accidentalKind = -1;
        stem.heads[0] = h;
        stem.headCount = 1;
        stem.UpdateHeadBoxes();
        stem.FindHeadDots(page.loc->GetOrCreateStave(0)->params);
        EXPECT_EQ(stem.heads[0].dots, c.dots) << c.left;
    }
}
