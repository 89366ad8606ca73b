#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"

namespace ocr_words_test {

namespace {

constexpr int32_t kWidth = 10;
constexpr int32_t kHeight = 20;

CTextItem Glyph(const std::string& text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                int32_t status = 1)
{
    CTextItem item;
    item.text = text;
    item.rect = {left, top, right, bottom};
    item.status = status;
    item.confidence = status > 0 ? 1 : 0;
    return item;
}

std::vector<std::string> WordTexts(const COcrEngine& engine)
{
    std::vector<std::string> texts;
    for (const CTextItem& word : engine.GetWords())
        texts.push_back(word.text);
    return texts;
}

// Lines of touching glyphs, one character each, 100 pixels apart, letters 20 high
// on one baseline, dashes at mid-height, periods on the baseline, apostrophes at
// the top; a space in a line's text is a gap of 30 pixels.
void AddLines(COcrEngine& engine, const std::vector<std::string>& lines)
{
    std::vector<CTextItem> glyphs;
    for (size_t row = 0; row < lines.size(); ++row) {
        int32_t x = 0;
        const int32_t top = 100 * static_cast<int32_t>(row) + 10;
        for (char c : lines[row]) {
            if (c == ' ') {
                x += 30;
                continue;
            }
            int32_t glyphTop = top;
            int32_t glyphBottom = top + kHeight;
            if (c == '-')
                glyphTop = (glyphBottom = top + 10) - 2;
            else if (c == '.' || c == ',')
                glyphTop = glyphBottom - 3;
            else if (c == '\'')
                glyphBottom = top + 6;
            glyphs.push_back(Glyph(std::string(1, c), x, glyphTop, x + kWidth, glyphBottom));
            x += kWidth;
        }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const CTextItem& a, const CTextItem& b) { return a.rect.left < b.rect.left; });
    for (const CTextItem& glyph : glyphs)
        engine.AppendTextItem(glyph);
}

class Words : public ::testing::Test {
protected:
    COcrModels models = SteeredOcrModels("a", false);
    COcrEngine engine{models};
};

}  // namespace

TEST_F(Words, DigitAndLetterRepairs)
{
    AddLines(engine, {"2O", "1O", "l2", "lI", "all", "l", "IO1"});
    engine.AssembleLines();
    EXPECT_EQ(WordTexts(engine), (std::vector<std::string>{"20", "1O", "12", "II", "all", "l", "IO1"}));
}

TEST_F(Words, WordsOfMarksOnly)
{
    AddLines(engine, {"ab - ., 'x"});
    engine.AssembleLines();
    EXPECT_EQ(WordTexts(engine), (std::vector<std::string>{"ab", "-", "'x"}));
    ASSERT_EQ(engine.GetTextLines().size(), 1u);
    EXPECT_EQ(engine.GetTextLines()[0].GetLineText(), "ab - 'x ");
}

TEST_F(Words, RejectedGlyphsBecomeWildcards)
{
    struct Case {
        int32_t width;
        int32_t top;
        int32_t bottom;
        const char* word;
    };
    // Mean width 10, x-height 20 on the baseline at 30, capitals 30 high.
    for (const Case c : {Case{5, 10, 30, "aHa~"}, Case{6, 10, 30, "aHa@"}, Case{5, 0, 30, "aHa~"},
                         Case{9, 0, 30, "aHa^"}, Case{9, 10, 40, "aHa$"}, Case{15, 10, 30, "aHa*"},
                         Case{14, 10, 30, "aHa@"}}) {
        COcrEngine words(models);
        words.AppendTextItem(Glyph("a", 0, 10, 10, 30));
        words.AppendTextItem(Glyph("H", 10, 0, 20, 30));
        words.AppendTextItem(Glyph("a", 20, 10, 30, 30));
        words.AppendTextItem(Glyph("*", 30, c.top, 30 + c.width, c.bottom, -1));
        words.AssembleLines();
        EXPECT_EQ(WordTexts(words), std::vector<std::string>{c.word}) << c.width << " " << c.top << " " << c.bottom;
    }
}

TEST_F(Words, SmallLettersOfCapitalHeight)
{
    engine.AppendTextItem(Glyph("a", 0, 10, 10, 30));
    engine.AppendTextItem(Glyph("H", 10, 0, 20, 30));
    engine.AppendTextItem(Glyph("o", 20, 0, 30, 30));
    engine.AppendTextItem(Glyph("o", 30, 10, 40, 30));
    engine.AppendTextItem(Glyph("s", 40, 1, 50, 30));
    engine.AssembleLines();
    EXPECT_EQ(WordTexts(engine), std::vector<std::string>{"aHOoS"});
}

TEST_F(Words, UnderscoreAndComma)
{
    engine.AppendTextItem(Glyph("a", 0, 10, 10, 30));
    engine.AppendTextItem(Glyph("b", 10, 10, 20, 30));
    engine.AppendTextItem(Glyph("-", 20, 18, 30, 20));  // mid-height: stays
    engine.AppendTextItem(Glyph("-", 30, 29, 40, 31));  // on the baseline: underscore
    engine.AppendTextItem(Glyph("9", 40, 24, 44, 36));  // short, below the baseline: comma
    engine.AssembleLines();
    EXPECT_EQ(WordTexts(engine), std::vector<std::string>{"ab-_,"});
}

TEST_F(Words, WordStatusConfidenceAndLines)
{
    AddLines(engine, {"ab cd", "ef"});
    engine.AssembleLines();
    const std::vector<CTextLine>& lines = engine.GetTextLines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].GetWords().size(), 2u);
    const CTextItem& first = lines[0].GetWords()[0];
    EXPECT_EQ(first.text, "ab");
    EXPECT_EQ(first.rect, (LTRBRect{0, 10, 20, 30}));
    EXPECT_EQ(first.confidence, 2);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(lines[0].GetLineRect(), (LTRBRect{0, 10, 70, 30}));
    EXPECT_EQ(lines[0].GetFirstRect(), first.rect);
    EXPECT_TRUE(lines[0].IsReliableLine());
    EXPECT_EQ(lines[1].GetLineText(), "ef ");
    EXPECT_EQ(GetItemText(first), "ab");
}

TEST(TextLineReliability, MoreThanHalfTheWords)
{
    const auto word = [](const char* text, int32_t confidence) {
        CTextItem item;
        item.text = text;
        item.confidence = confidence;
        return item;
    };
    struct Case {
        std::vector<CTextItem> words;
        bool reliable;
    };
    const Case cases[] = {
        {{word("abcd", 3), word("ab", 2)}, true},
        {{word("abcd", 2), word("ab", 2)}, false},  // 2 is not above 4 / 2: one of two
        {{word("abc", 2), word("ab", 2), word("a", 0)}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        CTextLine line(LTRBRect{});
        for (const CTextItem& w : c.words)
            line.AddWord(w);
        EXPECT_EQ(line.IsReliableLine(), c.reliable) << c.words.size();
    }
}

TEST_F(Words, OneBaselinePointGivesAFlatBaseline)
{
    // "a" sets the only baseline point (y 30); the short "y" hangs 8 below it. A
    // slope through the missing second point would put the baseline far lower.
    engine.AppendTextItem(Glyph("a", 0, 10, 10, 30));
    engine.AppendTextItem(Glyph("y", 10, 26, 20, 38));
    engine.AssembleLines();
    ASSERT_EQ(engine.GetLineStats().size(), 1u);
    EXPECT_FALSE(engine.GetLineStats()[0].HasTwoBaselinePoints());
    EXPECT_EQ(engine.GetLineStats()[0].BaselineAt(15), 30.0);
    EXPECT_EQ(WordTexts(engine), std::vector<std::string>{"a,"});
}

TEST_F(Words, PeriodWithOneBaselinePoint)
{
    struct Case {
        int32_t top;
        int32_t bottom;
        const char* text;
    };
    // The only point is the "a" at y 30; a period must reach below 30 - its height.
    for (const Case c : {Case{27, 30, "."}, Case{25, 28, "."}, Case{24, 27, "*"}, Case{10, 13, "*"}}) {
        COcrEngine words(models);
        words.AppendTextItem(Glyph("a", 0, 10, 10, 30));
        words.AppendTextItem(Glyph(".", 10, c.top, 13, c.bottom));
        words.AssembleLines();
        ASSERT_EQ(words.GetTextItems().size(), 2u);
        EXPECT_EQ(words.GetTextItems()[1].text, c.text) << c.top << " " << c.bottom;
    }
}

TEST_F(Words, CapitalWordsKeepNarrowGaps)
{
    // Letters 20 wide, 1 apart, then a gap before the last: narrower than a quarter
    // of its width, it stays inside a word of capitals only.
    struct Case {
        const char* letters;
        int32_t gap;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"HENR", 4, {"HENR"}},
        {"HENR", 5, {"HEN", "R"}},
        {"henr", 4, {"hen", "r"}},
    };
    for (const Case& c : cases) {
        COcrEngine words(models);
        int32_t x = 0;
        for (int32_t i = 0; i < 4; ++i) {
            words.AppendTextItem(Glyph(std::string(1, c.letters[i]), x, 0, x + 20, 30));
            x += 20 + (i == 2 ? c.gap : 1);
        }
        words.AssembleLines();
        EXPECT_EQ(WordTexts(words), c.words) << c.letters << " " << c.gap;
    }
}

// A chord name's suffix set raised and smaller right after the root (the seventh, the minor
// seventh's figure, the major seventh's open triangle) belongs to the root's word. Sizes of
// a 300-dpi page: capitals 40 high on the baseline y 52, the raised figure 27 high from y 0.
TEST_F(Words, RaisedSuffixesJoinTheirRoot)
{
    // The page image holds open triangles (apex up, 3-pixel strokes) where the cases draw them.
    CImage page(400, 60);
    const auto drawTriangle = [&](int32_t left, int32_t top, int32_t width, int32_t height, bool open) {
        for (int32_t y = 0; y < height; ++y) {
            const int32_t half = width * y / (2 * (height - 1));
            const int32_t from = left + width / 2 - half, to = left + width / 2 + half;
            for (int32_t x = from; x <= to; ++x)
                page.SetBit(x, top + y, !open || y >= height - 3 || x < from + 3 || x > to - 3);
        }
    };
    drawTriangle(42, 7, 26, 22, true);
    drawTriangle(142, 7, 26, 22, true);
    drawTriangle(242, 7, 26, 22, false);
    struct Case {
        std::vector<CTextItem> glyphs;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        // A figure after a capital and after a small letter.
        {{Glyph("G", 0, 12, 37, 53), Glyph("7", 42, 0, 60, 27)}, {"G7"}},
        {{Glyph("D", 0, 12, 31, 52), Glyph("m", 38, 23, 75, 52), Glyph("7", 82, 0, 100, 27)}, {"Dm7"}},
        // A stroke on the line after the suffix (a tenuto under it) is a word of its own.
        {{Glyph("G", 0, 12, 37, 53), Glyph("7", 42, 0, 60, 27), Glyph("_", 62, 50, 84, 54)}, {"G7", "_"}},
        // The triangle the glyph finder cut in two reads as the major seventh; before a figure as "maj".
        {{Glyph("C", 0, 12, 37, 53), Glyph("2", 42, 7, 60, 29), Glyph("*", 60, 16, 68, 29, -1)}, {"Cmaj7"}},
        {{Glyph("C", 100, 12, 137, 53), Glyph("2", 142, 7, 160, 29), Glyph("*", 160, 16, 168, 29, -1),
          Glyph("9", 172, 0, 190, 27)},
         {"Cmaj9"}},
        // A filled sign is no open triangle.
        {{Glyph("C", 200, 12, 237, 53), Glyph("2", 242, 7, 268, 29)}, {"C2"}},
    };
    for (const Case& c : cases) {
        COcrEngine words(models);
        words.SetPageImage(&page, 0, 0);
        for (const CTextItem& glyph : c.glyphs)
            words.AppendTextItem(glyph);
        words.AssembleLines();
        EXPECT_EQ(WordTexts(words), c.words) << c.glyphs.front().rect.left << " " << c.glyphs.size();
    }
}

}  // namespace ocr_words_test

namespace ocr_words_test {

// Every glyph read again reads "m"; the page holds 5-pixel stems where the cases draw them.
TEST(BrokenLetters, PiecesOfAWornLetterInTheXHeightBandReadAsOne)
{
    const COcrModels models = SteeredOcrModels("m", false);
    CImage page(1100, 80);
    const auto stem = [&](int32_t left, int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < left + 5; ++x)
                page.SetBit(x, y, 1);
    };
    // Capitals 45 high (10..55), the x-height band 23..55.
    struct Case {
        int32_t left;
        std::vector<CTextItem> pieces;  // after a capital "E" at left
        std::vector<std::string> words;
    };
    const auto capital = [](int32_t left) { return Glyph("E", left, 10, left + 30, 55); };
    const Case cases[] = {
        // The left two legs and the right leg of an "m", parted by its counter (7 pixels).
        {0, {Glyph("n", 36, 23, 56, 55), Glyph(")", 63, 23, 73, 55)}, {"Em"}},
        // Three legs, the middle one rejected.
        {100, {Glyph("l", 136, 23, 141, 55), Glyph("*", 148, 23, 153, 55, -1), Glyph(")", 160, 23, 165, 55)},
         {"Em"}},
        // A figure in the band beside a letter split off its component.
        {200, {Glyph("n", 236, 23, 256, 55), Glyph("1", 256, 23, 266, 55, 2)}, {"Em"}},
        // The first legs and a small piece of the arch read "n" first, then with the last leg "m".
        {700, {Glyph("l", 736, 23, 741, 55), Glyph("-", 741, 23, 748, 27), Glyph("l", 748, 23, 753, 55),
               Glyph(")", 760, 23, 770, 55)},
         {"Em"}},
        // A leg read as a stroke mark is a piece all the same; a small mark at the end is not.
        {800, {Glyph("n", 836, 23, 856, 55), Glyph("-", 863, 23, 868, 55, -1)}, {"Em"}},
        {900, {Glyph("n", 936, 23, 956, 55), Glyph(".", 958, 51, 962, 55)}, {"E", "n."}},
        // Letters that stand in the band alone are left as read ("rn" is no "m").
        {300, {Glyph("r", 336, 23, 346, 55), Glyph("n", 348, 23, 368, 55)}, {"E", "rn"}},
        // Pieces rising to the capitals' height are no x-height letter.
        {400, {Glyph("l", 436, 10, 441, 55), Glyph("1", 448, 10, 453, 55)}, {"EI1"}},
        // Parted by more than two strokes: two glyphs.
        {500, {Glyph("n", 536, 23, 556, 55), Glyph(")", 567, 23, 577, 55)}, {"En)"}},
        // Wider than one letter: the union is left unread.
        {600, {Glyph("n", 636, 23, 668, 55), Glyph(")", 675, 23, 690, 55)}, {"En)"}},
    };
    for (const Case& c : cases)
        for (const CTextItem& piece : c.pieces) {
            // Each piece's stems: its left and right five columns.
            stem(piece.rect.left, piece.rect.top, piece.rect.bottom);
            if (piece.Width() > 10)
                stem(piece.rect.right - 5, piece.rect.top, piece.rect.bottom);
        }
    for (const Case& c : cases) {
        COcrEngine words(models);
        words.SetPageImage(&page, 0, 0);
        words.AppendTextItem(capital(c.left));
        for (const CTextItem& piece : c.pieces)
            words.AppendTextItem(piece);
        words.AssembleLines();
        EXPECT_EQ(WordTexts(words), c.words) << c.left;
    }
}

}  // namespace ocr_words_test
