/*
 * Drives a blob finder over small synthetic pages and checks which glyphs and text lines come out.
 * Each test paints ink into an image, hands the image over to the finder and calls the stages
 * itself: component search, speck removal, region filter, dot joining, line cutting. Each stage
 * works on the glyph list the earlier ones left in the finder, so the order of the calls matters.
 * Results are mostly compared as plain boxes, in the finder's own order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/text/BlobFinder.h"

namespace {

struct Box {
    int32_t x, y, w, h;
};

// Boxes that overlap or touch, even at a corner, become one component, so a test that wants
// separate glyphs must leave white pixels between them. The boxes have to lie inside the page.
std::unique_ptr<CImage> Page(int32_t width, int32_t height, const std::vector<Box>& boxes)
{
    auto image = std::make_unique<CImage>(width, height);
    for (const Box& b : boxes)
        for (int32_t y = b.y; y < b.y + b.h; ++y)
            for (int32_t x = b.x; x < b.x + b.w; ++x)
                image->SetBit(x, y, true);
    return image;
}

// Keeps the finder's order, so a comparison with a list of boxes checks the sorting as well as the
// sizes.
std::vector<Box> Boxes(const std::vector<CBlob>& glyphs)
{
    std::vector<Box> boxes;
    for (const CBlob& g : glyphs)
        boxes.push_back({g.x, g.y, g.width, g.height});
    return boxes;
}

// Stands in the same namespace as Box so that the vector comparison inside EXPECT_EQ finds it by
// argument-dependent lookup; PrintTo is found by GoogleTest the same way.
bool operator==(const Box& a, const Box& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

void PrintTo(const Box& b, std::ostream* os) { *os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")"; }

}  // namespace

TEST(GlyphFinder, ComponentSizeLimits)
{
    struct Case {
        const char* name;
        Box box;
        bool kept;
    };
    // Each pair straddles one limit: 350 wide stays and 351 goes, 250 high stays and 251 goes,
    // area 9 stays and 8 goes. The boxes are solid, so these cases can't tell box area from ink
    // count.
    const Case cases[] = {
        {"350 x 250", {1, 1, 350, 250}, true},   {"351 x 10", {1, 1, 351, 10}, false},
        {"10 x 251", {1, 1, 10, 251}, false},    {"area 8 (2 x 4)", {1, 1, 2, 4}, false},
        {"area 9 (3 x 3)", {1, 1, 3, 3}, true},  {"area 10 (10 x 1)", {1, 1, 10, 1}, true},
        {"area 8 (8 x 1)", {1, 1, 8, 1}, false},
    };
    for (const Case& c : cases) {
        CBlobFinder finder;
        finder.SetImage(Page(360, 260, {c.box}));
        finder.FindComponents();
        finder.RemoveSpecks();
        EXPECT_EQ(finder.GetGlyphs().size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(GlyphFinder, ComponentsAreEightConnected)
{
    // A diagonal chain is one component; the glyph image holds its pixels clear.
    auto page = std::make_unique<CImage>(20, 20);
    for (int32_t i = 0; i < 5; ++i)
        page->SetBit(3 + i, 4 + i, true);
    page->SetBit(15, 15, true);
    page->SetBit(16, 15, true);
    // The finder takes ownership below, so this pointer is good only while the finder still holds
    // the image.
    CImage* image = page.get();
    CBlobFinder finder;
    finder.SetImage(std::move(page));
    finder.FindComponents();
    ASSERT_EQ(finder.GetGlyphs().size(), 2u);
    const CBlob& chain = finder.GetGlyphs()[0];
    EXPECT_EQ((Box{chain.x, chain.y, chain.width, chain.height}), (Box{3, 4, 5, 5}));
    // Glyph images are inverted, with ink 0 and background 1; InkImage turns that back, which is
    // why the same diagonal reads 1 further down.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(chain.image->GetBit(x, y), x == y ? 0 : 1) << x << " " << y;
    const CImage ink = chain.InkImage();
    EXPECT_EQ(ink.CountInk(0, 0, 5, 5), 5);
    EXPECT_EQ(ink.GetBit(2, 2), 1);
    EXPECT_EQ(image->CountInk(0, 0, 20, 20), 0) << "the search consumes the ink";
}

TEST(GlyphFinder, EdgesOfNarrowImages)
{
    // One full row at every width from 1 to 65 puts the right edge on both sides of each byte
    // boundary and of the 32 and 64 bit ones.
    for (int32_t width = 1; width <= 65; ++width) {
        CBlobFinder finder;
        auto page = std::make_unique<CImage>(width, 1);
        page->Fill(1);
        finder.SetImage(std::move(page));
        finder.FindComponents();
        ASSERT_EQ(finder.GetGlyphs().size(), 1u) << width;
        EXPECT_EQ(finder.GetGlyphs()[0].width, width);
        finder.Segment();  // consumed: nothing more
        EXPECT_TRUE(finder.GetLines().empty());
    }
    CBlobFinder empty;
    empty.Segment();
    EXPECT_TRUE(empty.GetLines().empty());
}

TEST(GlyphFinder, RegionFilterPassesEveryRegionAboveTheGlyph)
{
    CBlobFinder finder;
    finder.SetRegions({{0, 0, 100, 50}, {0, 100, 100, 150}, {0, 200, 100, 260}});
    finder.SetImage(Page(120, 300, {{10, 10, 4, 20}, {30, 210, 4, 20}, {50, 215, 4, 20}, {70, 40, 4, 20},
                                    {90, 120, 4, 20}, {5, 270, 4, 20}}));
    finder.FindComponents();
    finder.RemoveSpecks();
    finder.KeepRegionGlyphs();
    // The glyph at 210 lies two regions down from the one at 10 and is kept;
    // one reaching past its region (40 + 20) and one below every region are not.
    EXPECT_EQ(Boxes(finder.GetGlyphs()),
              (std::vector<Box>{{10, 10, 4, 20}, {90, 120, 4, 20}, {30, 210, 4, 20}, {50, 215, 4, 20}}));
}

TEST(GlyphFinder, DotOfAnIJoinsItsStem)
{
    // Stem 4 x 20 at (10, 20); dot 4 x 4 at (10, 13): gap D = 20 - 16 = 4.
    CBlobFinder finder;
    finder.SetImage(Page(60, 60, {{10, 20, 4, 20}, {10, 13, 4, 4}, {30, 20, 10, 20}}));
    finder.FindComponents();
    finder.RemoveSpecks();
    finder.KeepRegionGlyphs();
    finder.JoinDotsAndAccents();
    EXPECT_EQ(Boxes(finder.GetGlyphs()), (std::vector<Box>{{10, 13, 4, 27}, {30, 20, 10, 20}}));
    const CBlob& i = finder.GetGlyphs()[0];
    EXPECT_EQ(i.image->GetBit(1, 1), 0) << "dot pixels";
    EXPECT_EQ(i.image->GetBit(1, 5), 1) << "the gap stays white";
    EXPECT_EQ(i.image->GetBit(1, 10), 0) << "stem pixels";

    // A hollow dot is not solid and stays apart.
    CBlobFinder hollow;
    // The ring is a 4 x 4 square with a 2 x 2 hole. Its 12 ink pixels get it past the speck limit,
    // and its top at 13, above the stem's 20, makes it the first glyph.
    auto page = Page(60, 60, {{10, 20, 4, 20}});
    for (const auto& [x, y] : {std::pair{10, 13}, {11, 13}, {12, 13}, {13, 13}, {10, 16}, {11, 16}, {12, 16},
                               {13, 16}, {10, 14}, {10, 15}, {13, 14}, {13, 15}})
        page->SetBit(x, y, true);
    hollow.SetImage(std::move(page));
    hollow.FindComponents();
    hollow.RemoveSpecks();
    hollow.KeepRegionGlyphs();
    CBlob ring = hollow.GetGlyphs()[0];
    EXPECT_FALSE(hollow.IsSolid(ring));
    hollow.JoinDotsAndAccents();
    EXPECT_EQ(hollow.GetGlyphs().size(), 2u);
}

TEST(GlyphFinder, UmlautDotsJoinEachOther)
{
    CBlobFinder finder;
    finder.SetImage(Page(60, 60, {{10, 10, 4, 4}, {17, 10, 4, 4}, {8, 20, 15, 15}}));
    finder.FindComponents();
    finder.RemoveSpecks();
    finder.KeepRegionGlyphs();
    finder.JoinDotsAndAccents();
    const std::vector<Box> boxes = Boxes(finder.GetGlyphs());
    ASSERT_FALSE(boxes.empty());
    // The dots cover columns 10 to 13 and 17 to 20, so their union is 11 wide. The height of 4
    // shows that the body below, from row 20, was not drawn in.
    EXPECT_EQ(boxes[0], (Box{10, 10, 11, 4}));
}

TEST(GlyphFinder, LinesTakeHeightFromTheTypicalHeightWhenFew)
{
    // Two glyphs in the top band: H = (m + H0) / 2 = (18 + 30) / 2 lets a glyph whose
    // centre lies below the band's bottom start the line.
    CBlobFinder finder;
    finder.SetImage(Page(200, 200, {{10, 10, 8, 20}, {20, 12, 8, 18}, {0, 20, 6, 24}, {10, 100, 8, 60}}));
    finder.FindComponents();
    finder.RemoveSpecks();
    finder.KeepRegionGlyphs();
    // Taken once from all four glyphs, 122 / 4 = 30 in integers, and passed to each cut, so glyphs
    // leaving with a line can't shift it.
    const int32_t typical = finder.TypicalHeight();
    EXPECT_EQ(typical, (20 + 18 + 24 + 60) / 4);
    auto first = finder.CutLine(typical);
    ASSERT_NE(first, nullptr);
    // The third glyph's centre is at 20 + 12 = 32, below the other two's bottoms at 30. It still
    // comes first because a line is ordered by left edge.
    EXPECT_EQ(Boxes(first->glyphs), (std::vector<Box>{{0, 20, 6, 24}, {10, 10, 8, 20}, {20, 12, 8, 18}}));
    auto second = finder.CutLine(typical);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->glyphs.size(), 1u);
    EXPECT_EQ(finder.CutLine(typical), nullptr);
}

TEST(GlyphFinder, FullBandTakesItsOwnHeight)
{
    // Small glyphs 10 high and a tall one in the top band, and one far below that
    // raises the typical height: with eight in the band the limit is the band's
    // bottom and the tall glyph cannot start the line; with seven it can.
    const auto boxesWith = [](int32_t smallCount) {
        std::vector<Box> boxes;
        for (int32_t i = 0; i < smallCount; ++i)
            boxes.push_back({20 + 12 * i, 50, 8, 10});
        boxes.push_back({5, 50, 8, 40});
        boxes.push_back({150, 250, 8, 200});
        return boxes;
    };
    struct Case {
        int32_t smallCount;
        int32_t startX;
    };
    // The tall glyph counts towards the band: 7 small ones make eight, 6 make seven. Its centre at
    // 50 + 20 = 70 lies below the small glyphs' bottom at 60. When accepted, it is leftmost at x =
    // 5; otherwise the line starts with the first small glyph at 20.
    for (const Case c : {Case{7, 20}, Case{6, 5}}) {
        CBlobFinder finder;
        finder.SetImage(Page(200, 500, boxesWith(c.smallCount)));
        finder.FindComponents();
        finder.KeepRegionGlyphs();
        auto line = finder.CutLine(finder.TypicalHeight());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->glyphs.front().x, c.startX) << c.smallCount;
    }
}
