// Multi-measure rests: the bar tests and the count read from the number above.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/MultiRestFinder.h"
#include "recognition/page/RecognitionFactories.h"

namespace {

struct FixedReader : CRegionTextReader {
    std::string text;
    std::vector<CRegionTextItem> items;  // when set, read in place of text
    int calls = 0;
    XYWHRect last;
    std::string ReadRegion(const XYWHRect& region) override {
        ++calls;
        last = region;
        return text;
    }
    std::vector<CRegionTextItem> ReadItems(const XYWHRect& region) override {
        if (items.empty()) return CRegionTextReader::ReadItems(region);
        last = region;
        return items;
    }
};

// The stave's lines at 100 .. 180 (spacing 20, three rows thick); a rest from
// x 200 to 300 when asked.
struct RestPage {
    DrawnPage page{600, 260, 100};
    explicit RestPage(bool rest = true, int barTop = 133, int barBottom = 149) {
        page.DrawLines();
        if (!rest) return;
        page.Fill(200, 119, 204, 162);
        page.Fill(204, barTop, 296, barBottom);
        page.Fill(296, 119, 300, 162);
    }
};

// The drawn rest read or not; when read, from x 200 to 300.
void ExpectRestRead(RestPage& r, bool read) {
    ASSERT_TRUE(r.page.Load());
    CMultiRestFinder finder(r.page.bitmap, r.page.table.records[0], nullptr);
    EXPECT_EQ(finder.Test(ShortRect{150, 40, 350, 181}), read);
    if (!read) return;
    EXPECT_EQ(finder.left, 200);
    EXPECT_EQ(finder.column, 300);
}

TEST(MultiRests, ARestAndItsCount) {
    RestPage r;
    ASSERT_TRUE(r.page.Load());
    FixedReader reader;
    reader.text = "1 2";
    CMultiRestFinder finder(r.page.bitmap, r.page.table.records[0], &reader);
    ASSERT_TRUE(finder.Test(ShortRect{150, 40, 350, 181}));
    EXPECT_EQ(finder.left, 200);
    EXPECT_EQ(finder.column, 300);
    EXPECT_EQ(finder.count, 12);
    // The number's region: the middle half of the rest, above the top line.
    EXPECT_EQ(reader.last.x, 225);
    EXPECT_EQ(reader.last.width, 50);
    EXPECT_LT(reader.last.y + reader.last.height, 100);
    // Each box counts from 0.
    reader.text = "";
    ASSERT_TRUE(finder.Test(ShortRect{150, 40, 350, 181}));
    EXPECT_EQ(finder.count, 2);
    // Without a reader the count is 2.
    CMultiRestFinder blind(r.page.bitmap, r.page.table.records[0], nullptr);
    ASSERT_TRUE(blind.Test(ShortRect{150, 40, 350, 181}));
    EXPECT_EQ(blind.count, 2);
    // An empty measure holds none.
    RestPage empty(false);
    ASSERT_TRUE(empty.page.Load());
    CMultiRestFinder none(empty.page.bitmap, empty.page.table.records[0], &reader);
    EXPECT_FALSE(none.Test(ShortRect{150, 40, 350, 181}));
}

TEST(MultiRests, TheCountIsTheInkNearestTheStave) {
    // The number (rows 70 .. 91) under a text whose last row leaves `white`
    // clear rows above the number; a quarter spacing (5 rows) of white parts them.
    struct Case {
        int white;
        int top;  // the region's first row
    };
    for (const Case& c : {Case{4, 35}, Case{5, 65}, Case{6, 65}, Case{0, 35}, Case{-5, 65}}) {
        RestPage r;
        r.page.Fill(240, 70, 260, 92);
        // -5: as 5, with a piece of a slanted line (3 rows) under the number.
        if (c.white < 0) r.page.Fill(225, 95, 250, 98);
        r.page.Fill(205, 40, 295, 70 - std::abs(c.white));
        ASSERT_TRUE(r.page.Load());
        FixedReader reader;
        reader.text = "12";
        CMultiRestFinder finder(r.page.bitmap, r.page.table.records[0], &reader);
        ASSERT_TRUE(finder.Test(ShortRect{150, 40, 350, 181})) << c.white;
        EXPECT_EQ(reader.last.y, c.top) << c.white;
        EXPECT_LT(reader.last.y + reader.last.height, 100) << c.white;
    }
}

TEST(MultiRests, CountsReadFromTextItems) {
    struct Case {
        const char* text;
        int count;
    };
    for (const Case& c : {Case{"12", 12}, Case{"1O", 10}, Case{"l2", 12}, Case{"", 2}, Case{"x", 2}, Case{"B", 9},
                          Case{"g", 3}, Case{"t7", 17}, Case{"1 2 3 4", 123}, Case{"00", 2}})
        EXPECT_EQ(CMultiRestFinder::CountOf(c.text), c.count) << c.text;
    // Items read: each its first character's digit, else its other reading's.
    const std::vector<CRegionTextItem> items = {{"1", "", {}}, {"*", "2", {}}, {"a", "b", {}}, {"O", "", {}}};
    EXPECT_EQ(CMultiRestFinder::CountOf(items), 120);
    EXPECT_EQ(CMultiRestFinder::CountOf(std::vector<CRegionTextItem>{}), 2);
    EXPECT_EQ(CMultiRestFinder::DigitOf('I'), 1);
    EXPECT_EQ(CMultiRestFinder::DigitOf('o'), -1);
}

TEST(MultiRests, ABarOneLineThickHasNoPurity) {
    // The bar is the middle line itself: three rows.
    RestPage r(true, 139, 142);
    ASSERT_TRUE(r.page.Load());
    CMultiRestFinder finder(r.page.bitmap, r.page.table.records[0], nullptr);
    EXPECT_FALSE(finder.Test(ShortRect{150, 40, 350, 181}));
    finder.box = ShortRect{150, 40, 350, 181};
    finder.left = 150;
    EXPECT_GT(finder.FindStartStroke(), 0.33);
    EXPECT_EQ(finder.BarPurity(), 0.0);
}

TEST(MultiRests, TheClosingStrokesFootMayBlurAsFarAsTheOpeningOnes) {
    // The strokes from the second line (120) down to the fourth (160) or past
    // it: a foot down to row 165 (a line's thickness and two rows below the
    // line) counts for either stroke; one row more leaves the closing stroke
    // only its top.
    struct Case {
        int openEnd, closeEnd;  // past each stroke's last row
        double end;
    };
    for (const Case c : {Case{162, 162, 1.0}, Case{164, 166, 1.0}, Case{166, 166, 1.0}, Case{162, 167, 0.5}}) {
        SCOPED_TRACE(c.closeEnd);
        DrawnPage page{600, 260, 100};
        page.DrawLines();
        page.Fill(200, 119, 204, c.openEnd);
        page.Fill(204, 133, 296, 149);
        page.Fill(296, 119, 300, c.closeEnd);
        ASSERT_TRUE(page.Load());
        CMultiRestFinder finder(page.bitmap, page.table.records[0], nullptr);
        EXPECT_TRUE(finder.Test(ShortRect{150, 40, 350, 181}));
        finder.box = ShortRect{150, 40, 350, 181};
        finder.left = 150;
        EXPECT_EQ(finder.FindStartStroke(), 1.0);
        EXPECT_EQ(finder.left, 200);
        EXPECT_EQ(finder.BarPurity(), 1.0);
        EXPECT_EQ(finder.column, 296);
        EXPECT_EQ(finder.EndStrokeScore(), c.end);
        EXPECT_EQ(finder.column, 300);
    }
}

TEST(MultiRests, AStrokesEndsMayReachPastItsLinesByAnEighthOfASpacing) {
    // Lines measured one row thick (t 1), spacing 20: the strokes of a blurred
    // rest start above the second line (120) and end below the fourth (160)
    // by as much as two rows, an eighth of a spacing; three rows is no stroke.
    struct Case {
        int past;  // rows each stroke reaches past its lines
        bool read;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.past);
        DrawnPage page{600, 260, 100};
        page.table.records[0].columnBackground = 5;
        page.DrawLines();
        page.Fill(200, 120 - c.past, 204, 161 + c.past);
        page.Fill(204, 133, 296, 149);
        page.Fill(296, 120 - c.past, 300, 161 + c.past);
        ASSERT_TRUE(page.Load());
        CMultiRestFinder finder(page.bitmap, page.table.records[0], nullptr);
        EXPECT_EQ(finder.Test(ShortRect{150, 40, 350, 181}), c.read);
        if (!c.read) continue;
        EXPECT_EQ(finder.left, 200);
        EXPECT_EQ(finder.column, 300);
    }
}

TEST(MultiRests, TheMiddleLineBlurredBeforeTheOpeningStrokeIsNoInkOfTheRest) {
    // Ink left of the opening stroke (x 200) joined to it on the middle line
    // (rows 139 .. 141): the line blurred a row up and down (five rows, as
    // thick as a run may be and be the line alone) leaves the rest as it is;
    // a note head against the stroke is ink of another sign.
    struct Case {
        int left, top, bottom;
        bool read;
    };
    for (const Case c : {Case{150, 138, 143, true}, Case{150, 137, 143, false}, Case{188, 133, 148, false}}) {
        SCOPED_TRACE(c.left * 1000 + c.top);
        RestPage r;
        r.page.Fill(c.left, c.top, 200, c.bottom);
        ExpectRestRead(r, c.read);
    }
}

TEST(MultiRests, AWhiteSpeckOnTheMiddleLineIsBridged) {
    // A pixel of background on the middle row (140) in the opening stroke,
    // the bar or the closing stroke; a column cleared through the bar
    // (rows 133 .. 148) breaks it.
    struct Case {
        int x, top, bottom;
        bool read;
    };
    for (const Case c : {Case{201, 140, 141, true}, Case{250, 140, 141, true}, Case{296, 140, 141, true},
                         Case{250, 133, 149, false}}) {
        SCOPED_TRACE(c.x * 1000 + c.top);
        RestPage r;
        for (int y = c.top; y < c.bottom; ++y) r.page.Clear(c.x, y);
        ExpectRestRead(r, c.read);
    }
}

TEST(MultiRests, ChurchRestsMovedForAVoiceAreRead) {
    // A breve rest (two bars) at its place and, for one of two voices, two
    // spaces higher (from the top line up to the first ledger line) or lower
    // (from the fourth line down to the bottom line).
    for (const int top : {120, 80, 160}) {
        DrawnPage page{600, 260, 100};
        page.DrawLines();
        page.Fill(240, top, 250, top + 21);
        ASSERT_TRUE(page.Load());
        FixedReader reader;
        reader.text = "2";
        CMultiRestFinder finder(page.bitmap, page.table.records[0], &reader);
        ASSERT_TRUE(finder.Test(ShortRect{150, 20, 350, 181})) << top;
        EXPECT_TRUE(finder.church);
        EXPECT_EQ(finder.count, 2);
        EXPECT_EQ(finder.left, 240);
        // The number is read above the block, not from it.
        EXPECT_LE(reader.last.y + reader.last.height, std::min(top, 100)) << top;
        // A count that does not match the blocks is no rest.
        reader.text = "3";
        EXPECT_FALSE(finder.Test(ShortRect{150, 20, 350, 181})) << top;
    }
}

// The rests drawn on the stave at 100 .. 180, read in the box from x 150
// to 350 with the count text given.
struct ChurchRead {
    bool read = false, church = false;
    int count = 0, left = 0, column = 0;
};

ChurchRead ReadChurchRests(DrawnPage& page, const char* count) {
    ChurchRead r;
    EXPECT_TRUE(page.Load());
    FixedReader reader;
    reader.text = count;
    CMultiRestFinder finder(page.bitmap, page.table.records[0], &reader);
    r.read = finder.Test(ShortRect{150, 20, 350, 181});
    r.church = finder.church;
    r.count = finder.count;
    r.left = finder.left;
    r.column = finder.column;
    return r;
}

TEST(MultiRests, AChurchRestsRaggedEdgeStaysWithinItsRows) {
    // A breve rest from the second line to the middle one (x 240 .. 250),
    // with ink beside it: a worn edge a column or two wide within the
    // block's rows is part of it; ink reaching past them, or tapering over
    // more columns, is a note head's or another sign's.
    struct Case {
        int left, right, top, bottom;
        bool read;
    };
    for (const Case c : {Case{250, 251, 124, 137, true}, Case{238, 240, 125, 136, true},
                         Case{250, 251, 124, 151, false}, Case{236, 240, 110, 136, false},
                         Case{250, 253, 124, 137, false}}) {
        SCOPED_TRACE(c.left);
        DrawnPage page{600, 260, 100};
        page.DrawLines();
        page.Fill(240, 120, 250, 141);
        page.Fill(c.left, c.top, c.right, c.bottom);
        const ChurchRead r = ReadChurchRests(page, "2");
        EXPECT_EQ(r.read, c.read);
        if (!c.read) continue;
        EXPECT_EQ(r.count, 2);
        EXPECT_EQ(r.left, 240);
    }
}

TEST(MultiRests, AChurchRestsWornColumnsStayWithItsBlock) {
    // A longa rest from the second line to the fourth (x 240 .. 250): a white
    // speck of one row in a column, its first column worn short to the
    // middle line, or a nick of five rows under the second line in a column
    // inside it, leaves one block of four bars; a white column through it
    // leaves two slivers, and a breve drawn against it is another shape:
    // neither is a rest.
    struct Case {
        int clearX, clearTop, clearBottom;  // rows cleared in one column
        bool breveBeside;
        bool read;
    };
    for (const Case c : {Case{243, 130, 131, false, true}, Case{240, 142, 161, false, true},
                         Case{244, 119, 124, false, true}, Case{244, 119, 162, false, false},
                         Case{0, 0, 0, true, false}}) {
        SCOPED_TRACE(c.clearX * 1000 + c.clearTop);
        DrawnPage page{600, 260, 100};
        page.DrawLines();
        page.Fill(240, 120, 250, 161);
        if (c.breveBeside) page.Fill(250, 120, 260, 141);
        for (int y = c.clearTop; y < c.clearBottom; ++y) page.Clear(c.clearX, y);
        const ChurchRead r = ReadChurchRests(page, "4");
        EXPECT_EQ(r.read, c.read);
        if (!c.read) continue;
        EXPECT_TRUE(r.church);
        EXPECT_EQ(r.count, 4);
        EXPECT_EQ(r.left, 240);
        EXPECT_EQ(r.column, 250);
    }
}

TEST(MultiRests, ACountInBrokenPiecesGivesWayToTheBlocks) {
    // A longa rest (four bars; spacing 20) under a count read as items: a "4"
    // whose thin diagonal is lost comes as its tall part and a short piece,
    // read as other digits; the blocks are trusted. A count read whole that
    // disagrees, a speck beside it, or pieces all short are no rest.
    struct Item {
        const char* text;
        int top, bottom;
    };
    struct Case {
        std::vector<Item> items;
        bool read;
    };
    const std::vector<Case> cases = {
        {{{"2", 70, 84}, {"3", 56, 96}}, true},
        {{{"*", 72, 78}, {"~", 60, 74}, {"g", 56, 96}}, true},
        {{{"4", 56, 96}}, true},
        {{{"3", 56, 96}}, false},
        {{{"3", 56, 96}, {"3", 58, 96}}, false},
        {{{".", 92, 95}, {"3", 56, 96}}, false},
        {{{"2", 80, 92}, {"3", 82, 88}}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        DrawnPage page{600, 260, 100};
        page.DrawLines();
        page.Fill(240, 120, 250, 161);
        ASSERT_TRUE(page.Load());
        FixedReader reader;
        int x = 230;
        for (const Item& item : cases[i].items) {
            reader.items.push_back(CRegionTextItem{item.text, "", LTRBRect{x, item.top, x + 10, item.bottom}});
            x += 10;
        }
        CMultiRestFinder finder(page.bitmap, page.table.records[0], &reader);
        EXPECT_EQ(finder.Test(ShortRect{150, 20, 350, 181}), cases[i].read);
        if (!cases[i].read) continue;
        EXPECT_TRUE(finder.church);
        EXPECT_EQ(finder.count, 4);
        EXPECT_EQ(finder.left, 240);
    }
}

TEST(MultiRests, ChurchRestsOnATurnedPageAreRead) {
    // The stave at 100 .. 180 and its rests turned about (500, 140) on a page
    // 1000 wide; the record's lines follow the turn. Rests far from the box's
    // middle stand many rows off the lines' rows there (2.5 degrees move them
    // about 12 rows at x 780).
    struct Block {
        int left, right, bottom;  // from the second line (120) down to bottom
    };
    struct Case {
        double degrees;
        std::vector<Block> blocks;
        const char* count;
        int left, column;
    };
    const std::vector<Case> cases = {
        {0, {{700, 710, 141}, {760, 780, 131}}, "3", 700, 780},
        {2.5, {{700, 710, 141}, {760, 780, 131}}, "3", 700, 780},
        {-2.5, {{700, 710, 141}, {760, 780, 131}}, "3", 700, 780},
        {2.5, {{220, 230, 161}}, "4", 220, 230},
        {-2.5, {{220, 230, 161}, {270, 280, 141}}, "6", 220, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees * 10 + c.left);
        DrawnPage page{1000, 260, 100};
        const double a = c.degrees * 3.14159265358979 / 180, cosA = std::cos(a), sinA = std::sin(a);
        CStaveRecord& record = page.table.records[0];
        for (int k = 0; k < record.sampleCount; ++k)
            for (int l = 0; l < 5; ++l)
                record.samples[k].lineY[l] = int(std::lround(140 + (100 + 20 * l - 140) / cosA +
                                                             (record.samples[k].x - 500) * sinA / cosA));
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                // The level point this pixel's centre came from.
                const double dx = x + 0.5 - 500, dy = y + 0.5 - 140;
                const double u = 500 + dx * cosA + dy * sinA, v = 140 - dx * sinA + dy * cosA;
                bool ink = false;
                for (int l = 0; l < 5; ++l) ink |= v >= 99 + 20 * l && v < 102 + 20 * l;
                for (const Block& b : c.blocks) ink |= u >= b.left && u < b.right && v >= 120 && v < b.bottom;
                if (ink) page.Set(x, y);
            }
        ASSERT_TRUE(page.Load());
        FixedReader reader;
        reader.text = c.count;
        CMultiRestFinder finder(page.bitmap, record, &reader);
        ASSERT_TRUE(finder.Test(ShortRect{150, 20, 850, 181}));
        EXPECT_TRUE(finder.church);
        EXPECT_EQ(finder.count, std::atoi(c.count));
        EXPECT_NEAR(finder.left, c.left, 1);
        EXPECT_NEAR(finder.column, c.column, 1);
        // The number is read above the top line over the blocks (a row of rounding).
        const int x = (c.left + c.column) / 2;
        EXPECT_LE(reader.last.y + reader.last.height, 101 + (x - 500) * sinA / cosA);
    }
}

TEST(MultiRests, ThresholdsAreInclusive) {
    EXPECT_TRUE(CMultiRestFinder::Accepts(1.0, 0.4, 1.0));
    EXPECT_FALSE(CMultiRestFinder::Accepts(1.0, 0.39, 1.0));
    EXPECT_TRUE(CMultiRestFinder::Accepts(0.33, 1.0, 0.5));
    EXPECT_FALSE(CMultiRestFinder::Accepts(0.32, 1.0, 1.0));
    EXPECT_FALSE(CMultiRestFinder::Accepts(1.0, 1.0, 0.49));
    // 0.4 x 0.5 + 0.3 x 0.4 + 0.3 x 0.5 = 0.47 exactly passes; a hair less does not.
    EXPECT_TRUE(CMultiRestFinder::Accepts(0.4, 0.5, 0.5));
    EXPECT_FALSE(CMultiRestFinder::Accepts(0.4, 0.4999, 0.5));
}

}  // namespace
