/*
 * Checks how COcrEngine reads single glyph images, as text through RecognizeGlyph and as digits
 * through RecognizeDigits. Each test draws a small image, prepares models whose answer is known in
 * advance and compares three results: the returned score, the caller's item and the engine's own
 * item list. These can differ, since a split component lists its pieces while the caller's item
 * covers the whole. Most tests go through ReadComponent, which sets the ink count and derives the
 * rectangle from the image size. Because the models are steered, the expected text follows from
 * the chosen leaf or threshold and not from the drawn shape.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/DigitClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTree.h"

namespace {

CImage Drawn(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& ink)
{
    CImage image(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (ink(x, y))
                image.SetBit(x, y, true);
    return image;
}

CImage Filled(int32_t width, int32_t height)
{
    return Drawn(width, height, [](int32_t, int32_t) { return true; });
}

// The remaining models keep their defaults, so accepting or rejecting is left to the given tree.
COcrModels ModelsWithTree(CSvmModelSet tree)
{
    COcrModels models;
    models.tree = std::move(tree);
    return models;
}

// Reads a whole component image placed at (left, top) with split reading on.
double ReadComponent(COcrEngine& engine, const CImage& component, CTextItem& item, int32_t left = 0,
                     int32_t top = 0, bool split = true)
{
    // The count goes into the item before the reading and overwrites what the caller had there; a
    // test that needs its own ink count has to call RecognizeGlyph directly.
    item.inkCount = component.CountInk(0, 0, component.GetWidth(), component.GetHeight());
    return engine.RecognizeGlyph(component, left, top, left + component.GetWidth(), top + component.GetHeight(),
                                 item, split);
}

// The feature as the engine computes it for the window at (x, y) of the image.
double FeatureOf(const CImage& image, const LTRBRect& rect, int32_t x, int32_t y, int32_t feature)
{
    // The extractor is built on the picture, so the glyph must be set before Prepare and Compute
    // run. The rect holds page coordinates while x and y locate the window inside the given image:
    // 0, 0 for a component by itself, 30, 10 for the same glyph on a page.
    CNormalizedPictureInterface picture;
    CGlyphFeatures extractor(picture);
    picture.SetGlyph(&image, rect, x, y);
    extractor.Prepare(0);
    CVector features(kGlyphFeatureCount);
    int32_t width = 0;
    int32_t height = 0;
    extractor.Compute(kGlyphFeatureCount, features, width, height);
    return features.GetAt(feature);
}

}  // namespace

namespace {

// The digit scorer and the character test without numbers (as before training):
// no digit scores, and the test's decision value is 0, which accepts.
const CDigitModel kNoDigitModel{};
const CLinearGlyphModel kNoCharacterTest{};

}  // namespace

TEST(TextReading, ShortcutsAndSizeLimits)
{
    // Every classified glyph comes out as "a", so any other text shows that a shortcut or a size
    // limit decided. The cases sit on both sides of each limit: 11 x 11 is still a dot and 12 x 12
    // is classified, 350 columns are read and 351 are not.
    const COcrModels models = SteeredOcrModels("a", false);
    struct Case {
        const char* name;
        CImage image;
        const char* text;
        double score;
    };
    Case cases[] = {
        {"filled 5 x 5 square", Filled(5, 5), ".", 0.25},
        {"filled 11 x 11 square", Filled(11, 11), ".", 0.25},
        {"filled 20 x 4 bar", Filled(20, 4), "-", 0.25},
        // Two thin diagonals: neither a dot nor a dash.
        {"9 x 6 speck", Drawn(9, 6, [](int32_t x, int32_t y) { return x == y || x == y + 3; }), "*", 0.0},
        {"one row high", Filled(20, 1), "*", 0.0},
        {"351 wide", Filled(351, 20), "*", 0.0},
        {"350 wide", Filled(350, 20), "a", 1.0},
        {"12 x 12 goes to the classifier", Filled(12, 12), "a", 1.0},
    };
    for (Case& c : cases) {
        COcrEngine engine(models);
        CTextItem item;
        EXPECT_EQ(ReadComponent(engine, c.image, item), c.score) << c.name;
        EXPECT_EQ(item.text, c.text) << c.name;
        ASSERT_EQ(engine.GetTextItems().size(), 1u) << c.name;
        const CTextItem& listed = engine.GetTextItems().front();
        EXPECT_EQ(listed.text, c.text) << c.name;
        EXPECT_EQ(listed.rect, (LTRBRect{0, 0, c.image.GetWidth(), c.image.GetHeight()})) << c.name;
        // Unreadable glyphs are listed as well, with status -1, so the list has one entry in each
        // case.
        EXPECT_EQ(listed.status, c.score > 0 ? 1 : -1) << c.name;
    }
    COcrEngine engine(models);
    CTextItem dot;
    ReadComponent(engine, Filled(5, 5), dot);
    // The caller's item and the listed one are not identical: only the listed dot names "." as its
    // alternative.
    EXPECT_EQ(dot.alternative, "");
    EXPECT_EQ(engine.GetTextItems().front().alternative, ".");
}

TEST(TextReading, ClassNamesMapToCharacters)
{
    struct Case {
        const char* leaf;
        const char* text;
    };
    // An underscore marks a capital, so "_Q" gives "Q", and the two-letter names stand for
    // punctuation, apart from "gs", the sharp s as the single byte 0xDF.
    std::vector<Case> cases = {{"gs", "\xDF"}, {"_Q", "Q"}, {"_A", "A"}, {"a", "a"}, {"7", "7"}, {"z", "z"},
                               {"sq", "?"},    {"sc", ","}, {"sa", "'"}, {"sm", "-"}, {"se", "!"}, {"sh", "#"},
                               {"sn", "&"},    {"sl", "("}, {"sr", ")"}, {"sd", "."}, {"sj", ";"}, {"st", "="},
                               {"sf", "%"},    {"si", ":"}, {"ss", "/"}};
    std::vector<std::string> leaves;
    for (const SvmNodeShape& node : SvmTreeShape())
        if (node.leaf)
            leaves.emplace_back(node.name);
    // At 14 x 30 the glyph is too big for the dot shortcut, so even the "." of leaf "sd" comes
    // from the tree.
    const CImage glyph = Filled(14, 30);
    for (const Case& c : cases) {
        if (std::find(leaves.begin(), leaves.end(), c.leaf) == leaves.end())
            continue;  // a punctuation class the tree does not have
        const COcrModels models = SteeredOcrModels(c.leaf, false);
        COcrEngine engine(models, kNoDigitModel, kNoCharacterTest);
        CTextItem item;
        const double score = ReadComponent(engine, glyph, item);
        EXPECT_EQ(item.text, c.text) << c.leaf;
        EXPECT_EQ(item.alternative, "") << c.leaf;
        EXPECT_EQ(item.status, 1) << c.leaf;
        EXPECT_EQ(item.confidence, 1) << c.leaf << ": the character test without numbers accepts";
        // Characters that are little more than a dot or stroke score 0.25 even when the tree
        // accepts them: "ss" gives "/" and 0.25, while "sl" gives "(" and 1.0.
        EXPECT_EQ(score, std::string(".-=_/").find(c.text) != std::string::npos ? 0.25 : 1.0) << c.leaf;
    }
}

TEST(TextReading, RejectedLeavesKeepTheirRawName)
{
    const CImage glyph = Filled(14, 30);
    for (const char* leaf : {"_A", "sd", "k"}) {
        // With true the tree still arrives at the leaf but rejects the glyph. The alternative then
        // holds the leaf name unmapped, "_A" and not "A", "sd" and not ".".
        const COcrModels models = SteeredOcrModels(leaf, true);
        COcrEngine engine(models);
        CTextItem item;
        EXPECT_EQ(ReadComponent(engine, glyph, item, 0, 0, false), 0.0) << leaf;
        EXPECT_EQ(item.text, "*") << leaf;
        EXPECT_EQ(item.alternative, leaf);
        EXPECT_EQ(item.status, -1) << leaf;
        EXPECT_EQ(item.confidence, 0) << leaf;
    }
    // Out of the class's ranges: status -2.
    COcrModels models = SteeredOcrModels("k", false);
    // Here the tree accepts and the ranges refuse: feature 117 of class k must lie in 2000 to
    // 2048, which the filled glyph misses. The status tells the two rejections apart, -1 for the
    // tree and -2 for the ranges.
    const int32_t classK = RangeClassOfCode('\0', 'k');
    ASSERT_TRUE(models.ranges.SetRange(classK, 117, 2000, 2048));
    COcrEngine engine(models);
    CTextItem item;
    ReadComponent(engine, glyph, item, 0, 0, false);
    EXPECT_EQ(item.text, "*");
    EXPECT_EQ(item.alternative, "k");
    EXPECT_EQ(item.status, -2);
}

TEST(TextReading, EveryGlyphGetsItsOwnConfidence)
{
    // Tall glyphs are "a", wide ones rejected.
    const COcrModels models = ModelsWithTree(LeafDecidingOn("a", 0, 10));
    // Both glyphs go through this one engine on purpose, since a confidence left over from the
    // first would show up in the second.
    COcrEngine engine(models, kNoDigitModel, kNoCharacterTest);
    CTextItem tall;
    ReadComponent(engine, Filled(14, 30), tall);
    EXPECT_EQ(tall.text, "a");
    EXPECT_EQ(tall.confidence, 1);
    CTextItem wide;
    // Split reading is off, so the wide glyph is judged as a whole and not by its pieces.
    ReadComponent(engine, Filled(30, 14), wide, 100, 0, false);
    EXPECT_EQ(wide.text, "*");
    EXPECT_EQ(wide.confidence, 0) << "not the previous glyph's";
    const COcrModels sharpS = SteeredOcrModels("gs", false);
    COcrEngine sharpEngine(sharpS, kNoDigitModel, kNoCharacterTest);
    CTextItem item;
    ReadComponent(sharpEngine, Filled(14, 30), item);
    EXPECT_EQ(item.confidence, 1) << "the character test runs for the sharp s too";
}

TEST(TextReading, WideComponentSplitsIntoThreeGlyphs)
{
    // Three blocks joined by their bottom row; pieces with aspect 10 or more read "a".
    const COcrModels models = ModelsWithTree(LeafDecidingOn("a", 0, 10));
    COcrEngine engine(models);
    // The blocks cover columns 0 to 12, 16 to 28 and 32 to 44. The full bottom row puts ink in
    // every column, so trimming cannot move the left edge of a piece.
    const CImage component = Drawn(45, 20, [](int32_t x, int32_t y) {
        return y == 19 || x <= 12 || (x >= 16 && x <= 28) || x >= 32;
    });
    CTextItem item;
    const double score = ReadComponent(engine, component, item, 10, 50);
    // Three accepted pieces still give 1.0: their scores are not added up.
    EXPECT_EQ(score, 1.0);
    EXPECT_EQ(item.text, "*") << "the caller's item stands for several glyphs";
    EXPECT_EQ(item.rect, (LTRBRect{10, 50, 55, 70}));
    const std::vector<CTextItem>& glyphs = engine.GetTextItems();
    ASSERT_EQ(glyphs.size(), 3u);
    // The first piece has status 1 and those split off after it have 2. The cuts fall in the gaps
    // at columns 14 and 29, which with the component's left edge of 10 gives 24 and 39.
    const int32_t statuses[] = {1, 2, 2};
    const int32_t lefts[] = {10, 24, 39};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(glyphs[i].text, "a") << i;
        EXPECT_EQ(glyphs[i].status, statuses[i]) << i;
        EXPECT_EQ(glyphs[i].rect.left, lefts[i]) << i;
    }
}

TEST(TextReading, SplitWhosePartsYieldNothingScoresZero)
{
    // Each half loses its empty rows to trimming and ends as a speck of six rows.
    const COcrModels models = SteeredOcrModels("a", true);
    COcrEngine engine(models);
    // Columns 0 to 14 have ink in rows 4 to 9 only, columns 15 to 29 in rows 0 to 5 only. Together
    // they fill all ten rows, so the component is large enough to be classified, rejected and then
    // split.
    const CImage component = Drawn(30, 10, [](int32_t x, int32_t y) {
        if (y <= 3)
            return x >= 15 && x % 2 == 1;
        if (y <= 5)
            return x == 0 || x == 2 || x == 27 || x == 29;
        return x <= 14 && x % 2 == 0;
    });
    CTextItem item;
    const double score = ReadComponent(engine, component, item);
    EXPECT_EQ(score, 0.0);
    // A mean over no readable pieces would be 0 / 0, which is NaN; the score has to be a plain 0.
    EXPECT_FALSE(std::isnan(score));
    EXPECT_EQ(item.text, "*");
    EXPECT_EQ(item.alternative, "a") << "the whole component's nearest class comes back";
    // The list gets the rejected component itself and none of its pieces.
    ASSERT_EQ(engine.GetTextItems().size(), 1u);
    EXPECT_EQ(engine.GetTextItems().front().status, -1);
}

TEST(TextReading, Umlauts)
{
    struct Case {
        const char* leaf;
        int32_t umlaut;
        const char* text;
    };
    // The umlaut value changes only letters that have such a form: "a" with 1 becomes 0xE4 and
    // "_A" with 2 becomes 0xC4, but "k" with 1 stays "k". With -1 the "a" stays plain.
    for (const Case c : {Case{"a", 1, "\xE4"}, Case{"_A", 2, "\xC4"}, Case{"u", 1, "\xFC"}, Case{"o", 1, "\xF6"},
                         Case{"k", 1, "k"}, Case{"a", -1, "a"}}) {
        const COcrModels models = SteeredOcrModels(c.leaf, false);
        COcrEngine engine(models);
        CTextItem item;
        item.umlaut = c.umlaut;
        ReadComponent(engine, Filled(14, 30), item);
        EXPECT_EQ(item.text, c.text) << c.leaf;
        ASSERT_EQ(engine.GetTextItems().size(), 1u);
        EXPECT_EQ(engine.GetTextItems().front().text, c.text) << c.leaf;
    }
    const COcrModels models = SteeredOcrModels("a", false);
    COcrEngine engine(models);
    CTextItem item;
    // Umlaut 0 refuses the reading: the score is -1.0, text and rect are reset and nothing is
    // listed, yet the ink count stays. The call bypasses ReadComponent, which would replace the 7.
    item.umlaut = 0;
    item.inkCount = 7;
    EXPECT_EQ(engine.RecognizeGlyph(Filled(14, 30), 0, 0, 14, 30, item, true), -1.0);
    EXPECT_EQ(item.text, "*");
    EXPECT_EQ(item.rect, LTRBRect{});
    EXPECT_EQ(item.inkCount, 7);
    EXPECT_TRUE(engine.GetTextItems().empty());
}

TEST(TextReading, RereadsWithNeighbouringInk)
{
    // An L whose corner holds a neighbour's block on the page.
    const CImage component = Drawn(20, 20, [](int32_t x, int32_t y) { return x < 4 || y >= 16; });
    // The component's corner lies at page (30, 10). Its L has 144 ink pixels and the block adds
    // 100 inside the same rectangle, so the page window counts 244.
    const CImage page = Drawn(60, 40, [](int32_t x, int32_t y) {
        const int32_t gx = x - 30;
        const int32_t gy = y - 10;
        const bool l = gx >= 0 && gx < 20 && gy >= 0 && gy < 20 && (gx < 4 || gy >= 16);
        const bool block = gx >= 8 && gx < 18 && gy >= 2 && gy < 12;
        return l || block;
    });
    const LTRBRect rect{30, 10, 50, 30};
    const double alone = FeatureOf(component, rect, 0, 0, 117);
    const double withNeighbour = FeatureOf(page, rect, 30, 10, 117);
    ASSERT_LT(alone, withNeighbour);
    // The threshold lies just above the middle of the two values, for example 15.5 for 10 and 20,
    // so the L alone is rejected and the window with the block is accepted.
    const COcrModels models = ModelsWithTree(LeafDecidingOn("a", 117, (alone + withNeighbour) / 2 + 0.5));
    COcrEngine engine(models);
    engine.SetPageImage(&page, 0, 0);
    CTextItem item;
    // With split reading off, only the second reading from the page can rescue the glyph. Status 3
    // marks that, and the item takes over the page's ink count.
    const double score = ReadComponent(engine, component, item, 30, 10, false);
    EXPECT_EQ(score, 1.0);
    EXPECT_EQ(item.text, "a");
    EXPECT_EQ(item.status, 3);
    EXPECT_EQ(item.inkCount, page.CountInk(30, 10, 50, 30));
    ASSERT_EQ(engine.GetTextItems().size(), 1u);
    EXPECT_EQ(engine.GetTextItems().front().status, 3);

    // Without extra ink on the page the glyph stays rejected.
    const CImage lonePage = Drawn(60, 40, [](int32_t x, int32_t y) {
        const int32_t gx = x - 30;
        const int32_t gy = y - 10;
        return gx >= 0 && gx < 20 && gy >= 0 && gy < 20 && (gx < 4 || gy >= 16);
    });
    COcrEngine loneEngine(models);
    loneEngine.SetPageImage(&lonePage, 0, 0);
    CTextItem lone;
    EXPECT_EQ(ReadComponent(loneEngine, component, lone, 30, 10, false), 0.0);
    EXPECT_EQ(lone.status, -1);
    EXPECT_EQ(lone.alternative, "a");
}

TEST(TextReading, PageListIsSortedByLeftEdgeInPageCoordinates)
{
    const COcrModels models = SteeredOcrModels("a", false);
    COcrEngine engine(models);
    // The origin is added to the listed rectangles even without a page image: left 10 becomes 110
    // and top 5 becomes 1005. The glyph pixels come from the component, so no page is needed here.
    engine.SetPageImage(nullptr, 100, 1000);
    const CImage glyph = Filled(14, 30);
    for (int32_t left : {50, 10, 50, 30}) {
        CTextItem item;
        item.used = static_cast<uint8_t>(left);  // marks the reading order
        ReadComponent(engine, glyph, item, left, 5);
    }
    const std::vector<CTextItem>& glyphs = engine.GetTextItems();
    ASSERT_EQ(glyphs.size(), 4u);
    // The two glyphs at 50 share a left edge and both stay, as separate entries at 150.
    const int32_t lefts[] = {110, 130, 150, 150};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(glyphs[i].rect.left, lefts[i]);
        EXPECT_EQ(glyphs[i].rect.top, 1005);
    }
    EXPECT_EQ(glyphs[2].used, 50);
    EXPECT_EQ(glyphs[3].used, 50);
    engine.ClearPage();
    EXPECT_TRUE(engine.GetTextItems().empty());
}

TEST(TextReading, DigitPath)
{
    const COcrModels models = SteeredOcrModels("a", false);
    CDigitModel digits;
    // A bias counts negatively and all weights are 0, so the scores do not depend on the image: 1
    // for digit 7 and 0.5 for digit 3.
    digits.bias[7] = -1.0;  // digit 7 always scores 1
    digits.bias[3] = -0.5;
    const CImage ring = Drawn(14, 20, [](int32_t x, int32_t y) { return x < 2 || x >= 12 || y < 2 || y >= 18; });
    struct Case {
        const char* name;
        int32_t aspectHighOf7;
        const char* text;
        const char* alternative;
        double score;
    };
    for (const Case c : {Case{"accepted", 99, "7", "", 1.0}, Case{"aspect out of range", 0, "_", "7", 0.25}}) {
        // Each digit has two rows of limits, low then high, so the high row of 7 is row 15. It is
        // set before the engine is built. With 99 the ring passes; with 0 its aspect is too large,
        // and the 7 moves to the alternative behind a "_".
        digits.aspect[static_cast<size_t>((7 * 2 + 1) * kGlyphFeatureCount)] = c.aspectHighOf7;
        COcrEngine engine(models, digits);
        CTextItem item;
        item.umlaut = 1;
        const double score = engine.RecognizeDigits(ring, 0, 0, 14, 20, item, true);
        EXPECT_EQ(score, c.score) << c.name;
        EXPECT_EQ(item.text, c.text) << c.name;
        EXPECT_EQ(item.alternative, c.alternative) << c.name;
        EXPECT_EQ(item.status, -1) << c.name << ": the digit path leaves the status";
        ASSERT_EQ(engine.GetTextItems().size(), 1u) << c.name << ": only the caller's item is listed";
    }
    COcrEngine engine(models, digits);
    CTextItem solid;
    // The digits still carry the aspect limit 0 of the last case. A scored 7 would therefore give
    // "_" and 0.25, so "*" with 0.0 shows that the solid block is turned away by other means,
    // while a 5 x 5 square still reads as a dot.
    EXPECT_EQ(engine.RecognizeDigits(Filled(12, 20), 0, 0, 12, 20, solid, false), 0.0);
    EXPECT_EQ(solid.text, "*");
    CTextItem dot;
    EXPECT_EQ(engine.RecognizeDigits(Filled(5, 5), 0, 0, 5, 5, dot, false), 0.25);
    EXPECT_EQ(dot.text, ".");
}
