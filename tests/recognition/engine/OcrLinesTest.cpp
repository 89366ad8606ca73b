/*
 * Checks how COcrEngine groups glyphs into text lines. The tests append ready-made items instead
 * of recognising them, call BuildLines or AssembleLines and read back the items, line statistics
 * and line measures. The fixture's models steer every reading to "a", which matters only where
 * MergeNeighbours reads glyphs again from the page image. Items pile up in an engine, so a test
 * that compares several inputs builds a fresh engine for each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"

namespace ocr_lines_test {

namespace {

// Right and bottom are exclusive: a bar with ink in columns 65 to 67 is given as 65 to 68. A
// negative status stands for a rejected glyph.
CTextItem Glyph(const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t status = 1)
{
    CTextItem item;
    item.text = text;
    item.rect = {left, top, right, bottom};
    item.status = status;
    return item;
}

std::vector<std::string> Texts(const std::vector<CTextItem>& items)
{
    std::vector<std::string> texts;
    for (const CTextItem& item : items)
        texts.push_back(item.text);
    return texts;
}

class TextLines : public ::testing::Test {
protected:
    void Add(const CTextItem& item) { engine.AppendTextItem(item); }

    COcrModels models = SteeredOcrModels("a", false);
    COcrEngine engine{models};
};

}  // namespace

TEST_F(TextLines, RejectedGlyphsAloneMakeNoLines)
{
    Add(Glyph("*", 0, 0, 10, 20, -1));
    Add(Glyph("*", 15, 0, 25, 20, -2));
    engine.AssembleLines();
    EXPECT_TRUE(engine.GetLineStats().empty());
    EXPECT_TRUE(engine.GetTextItems().empty());
    EXPECT_TRUE(engine.GetTextLines().empty());
}

TEST_F(TextLines, LinesWithoutLettersAreRejected)
{
    // A line of letters above a last line of marks only.
    Add(Glyph("a", 0, 10, 10, 30));
    // The marks go in before "b" to show that the result is ordered by line, not by arrival. The
    // "*" has status 1 here, so it takes part in the lower line; rejecting that line sets its
    // glyphs to -1 but keeps them listed.
    Add(Glyph(".", 0, 100, 4, 104));
    Add(Glyph("-", 10, 95, 20, 97));
    Add(Glyph("b", 12, 10, 22, 30));
    Add(Glyph("*", 25, 90, 35, 104));
    engine.BuildLines();
    engine.RejectSymbolLines();
    const std::vector<CTextItem>& glyphs = engine.GetTextItems();
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(Texts(glyphs), (std::vector<std::string>{"a", "b", ".", "-", "*"}));
    for (size_t i = 0; i < glyphs.size(); ++i)
        EXPECT_EQ(glyphs[i].status, i < 2 ? 1 : -1) << i;
    EXPECT_EQ(glyphs[0].lineOrder, 101);
    EXPECT_EQ(glyphs[2].lineOrder, 102);
}

TEST_F(TextLines, LinesAreOrderedTopToBottom)
{
    Add(Glyph("x", 0, 100, 10, 120));
    Add(Glyph("a", 5, 10, 15, 30));
    Add(Glyph("y", 12, 100, 22, 125));
    Add(Glyph("b", 17, 10, 27, 30));
    Add(Glyph("*", 400, 500, 410, 520, -1));  // fits no line: dropped
    engine.BuildLines();
    EXPECT_EQ(Texts(engine.GetTextItems()), (std::vector<std::string>{"a", "b", "x", "y"}));
    ASSERT_EQ(engine.GetLineStats().size(), 2u);
    EXPECT_EQ(engine.GetLineStats()[0].id, 2) << "ids stay in creation order";
    EXPECT_EQ(engine.GetTextItems()[0].lineId, 2);
    EXPECT_EQ(engine.GetTextItems()[3].lineOrder, 102);
    EXPECT_EQ(engine.GetLineY(2), 10);
    EXPECT_EQ(engine.GetLineY(1), 100);
    EXPECT_EQ(engine.GetLineY(3), -1);
    EXPECT_EQ(engine.GetLineHeight(3), 0);
}

TEST_F(TextLines, GapsAreCappedAt20)
{
    struct Case {
        int32_t gap;
        double counted;
    };
    for (const Case c : {Case{35, 20}, Case{21, 20}, Case{20, 20}, Case{19, 19}}) {
        COcrEngine lines(models);
        lines.AppendTextItem(Glyph("a", 0, 0, 10, 20));
        // With a gap of 35 the second glyph starts at 45, the first ending at 10. It is the line's
        // only gap, so bigMean is that gap as counted: 20.
        lines.AppendTextItem(Glyph("a", 10 + c.gap, 0, 20 + c.gap, 20));
        lines.BuildLines();
        ASSERT_EQ(lines.GetLineStats().size(), 1u);
        EXPECT_EQ(lines.GetLineStats()[0].gaps.bigMean, c.counted) << c.gap;
    }
}

TEST_F(TextLines, HeightsBelow8NeverEnterTheClusters)
{
    for (const auto& [height, counted] : {std::pair{7, 0}, std::pair{8, 8}, std::pair{9, 9}}) {
        COcrEngine lines(models);
        lines.AppendTextItem(Glyph("a", 0, 20 - height, 10, 20));
        lines.AppendTextItem(Glyph("a", 12, 20 - height, 22, 20));
        lines.BuildLines();
        // Glyphs 7 high still form a line; they are only left out of its height statistics, whose
        // mean then stays 0.
        ASSERT_EQ(lines.GetLineStats().size(), 1u);
        EXPECT_EQ(lines.GetLineStats()[0].heights.bigMean, counted) << height;
    }
}

TEST_F(TextLines, HeightEstimate)
{
    // No counted glyph and no capitals: R(0 x 1.029 + 0.2) = 0.
    Add(Glyph(".", 0, 16, 4, 20));
    engine.BuildLines();
    EXPECT_EQ(engine.GetLineHeight(1), 0);

    COcrEngine capitals(models);
    // Heights 30 and 28 give 58 / 2 = 29.
    capitals.AppendTextItem(Glyph("H", 0, 0, 10, 30));
    capitals.AppendTextItem(Glyph("E", 12, 2, 22, 30));
    capitals.BuildLines();
    EXPECT_EQ(capitals.GetLineHeight(1), 29) << "capital sum / count";

    COcrEngine small(models);
    small.AppendTextItem(Glyph("x", 0, 0, 10, 20));
    small.BuildLines();
    EXPECT_EQ(small.GetLineHeight(1), 21) << "R(20 x 1.029 + 0.2)";
}

TEST_F(TextLines, ApostropheByPlace)
{
    Add(Glyph("a", 0, 10, 10, 30));
    Add(Glyph("b", 12, 10, 22, 30));
    Add(Glyph("*", 24, 8, 27, 14, -1));  // high, narrow, short
    // Rejected glyphs on their own are dropped, but this one has a line to belong to: it starts 2
    // rows above the letters and ends at row 14, and BuildLines alone turns it into an accepted
    // apostrophe.
    engine.BuildLines();
    ASSERT_EQ(engine.GetTextItems().size(), 3u);
    EXPECT_EQ(engine.GetTextItems()[2].text, "'");
    EXPECT_EQ(engine.GetTextItems()[2].status, 1);
}

TEST_F(TextLines, NeighbouringBarsAreReadAgainAsOneGlyph)
{
    // "a H a l l": the bars are 3 wide, 2 apart and of x-height.
    CImage page(100, 40);
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x : {65, 66, 67, 70, 71, 72})
            page.SetBit(x, y, true);
    engine.SetPageImage(&page, 0, 0);
    Add(Glyph("a", 0, 10, 15, 30));
    Add(Glyph("H", 20, 0, 40, 30));
    Add(Glyph("a", 45, 10, 60, 30));
    Add(Glyph("l", 65, 10, 68, 30));
    Add(Glyph("l", 70, 10, 73, 30));
    engine.BuildLines();
    // Precondition of the merge: beside an H of 30 rows, the bars' 20 rows must not pass for
    // capital height.
    ASSERT_FALSE(engine.GetLineStats()[0].HasCapitalHeight(20));
    engine.MergeNeighbours();
    const std::vector<CTextItem>& glyphs = engine.GetTextItems();
    // The last "a" is the steered answer for the joined bars, and its box spans both of them.
    EXPECT_EQ(Texts(glyphs), (std::vector<std::string>{"a", "H", "a", "a"}));
    EXPECT_EQ(glyphs.back().rect, (LTRBRect{65, 10, 73, 30}));
    EXPECT_EQ(glyphs.back().status, 1);

    // Without a source image the reading fails and both bars stay.
    COcrEngine noSource(models);
    for (const CTextItem& item :
         {Glyph("a", 0, 10, 15, 30), Glyph("H", 20, 0, 40, 30), Glyph("a", 45, 10, 60, 30),
          Glyph("l", 65, 10, 68, 30), Glyph("l", 70, 10, 73, 30)})
        noSource.AppendTextItem(item);
    noSource.BuildLines();
    noSource.MergeNeighbours();
    EXPECT_EQ(noSource.GetTextItems().size(), 5u);
}

}  // namespace ocr_lines_test
