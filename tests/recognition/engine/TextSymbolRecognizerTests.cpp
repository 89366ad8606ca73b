/*
 * Checks how single glyphs become text symbols: joining broken pieces, grouping symbols into lines
 * and filtering the result. A scripted net stands in for the character classifier; it answers by
 * rectangle and records which rectangles it was asked about, so a test can tell a refused join
 * from one that was not tried. TextJoinTest feeds hand-made symbols straight into the join step,
 * while TextRecognizerTest draws ink, scans it for objects and runs the recogniser from end to
 * end. The TextLineTest cases use a line directly, without net or page.
 */
#include <gtest/gtest.h>

#include <CImg.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "NetTestSupport.h"
#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/TextSymbolRecognizer.h"

namespace {

using enginetest::ScriptedNet;
using tessel::ComplexSymbolPtr;
using tessel::SymbolList;

constexpr int32_t C(char c)
{
    return CharacterCode(c);
}

// Makes a symbol with room for four alternatives, of which only the first is filled in.
ComplexSymbolPtr Symbol(const XYWHRect& rect, int32_t classCode, float probability)
{
    ComplexSymbolPtr symbol(new tessel::ComplexSymbolData(rect, 4));
    symbol->SetAlternative(0, {classCode, probability, 0});
    return symbol;
}

// The part of a symbol that the tests compare. Probability is left out, so a test that cares about
// it has to check it separately.
struct Shown {
    XYWHRect rect;
    int32_t classCode;
};

std::vector<Shown> Describe(const SymbolList& symbols)
{
    std::vector<Shown> shown;
    for (const auto& s : symbols)
        shown.push_back({s->Rect(), s->ClassAt(0)});
    return shown;
}

// Needed by EXPECT_EQ on vectors of Shown, which compares them element by element.
bool operator==(const Shown& a, const Shown& b)
{
    return a.rect == b.rect && a.classCode == b.classCode;
}

// Lets a failed expectation print the rectangle and class instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "{" << s.rect.x << "," << s.rect.y << "," << s.rect.width << "," << s.rect.height << " class "
               << s.classCode << "}";
}

// Runs JoinAndRefine over hand-made symbols with a scripted character net.
class TextJoinTest : public ::testing::Test {
protected:
    // The list is taken by value and the recogniser edits that copy in place, so the caller's list
    // keeps its length. The symbols themselves are reached through pointers and are shared with
    // the caller.
    SymbolList Refine(SymbolList symbols)
    {
        // An empty object list: the outcome rests on the given symbols and the net's answers
        // alone.
        const VerObjectListHolder holder;
        tessel::TextSymbolRecognizer recognizer(enginetest::WhiteImage(100, 100), {0, 0, 100, 100}, net,
                                                holder.objects, symbols, 4, 0);
        recognizer.JoinAndRefine(0);
        return symbols;
    }

    struct VerObjectListHolder {
        tessel::VerObjectList objects;
    };

    // A member, so that a test can script answers before Refine and read the classified rectangles
    // after it.
    ScriptedNet net;
};

// Each join asks the union's probability to exceed a cut-off: probed at the
// float nearest to it and one float step either side. 0.21f lies just below
// 0.21, while 0.46f and 0.92f lie just above their cut-offs.
TEST_F(TextJoinTest, JoinCutOffs)
{
    struct Case {
        const char* name;
        // Functions rather than ready symbols, because copying a list copies only pointers; each
        // probe gets fresh symbols that an earlier run cannot have changed.
        ComplexSymbolPtr (*first)();
        ComplexSymbolPtr (*second)();
        // The smallest rectangle around both pieces, which must match exactly for the scripted
        // answer to apply. For the i, rows 10 to 12 and 14 to 25 give a top of 10 and a height of
        // 16.
        XYWHRect whole;
        char wholeClass;
        float cutOff;
        bool joinsAtCutOff;
    } cases[] = {
        {"a stem and its dot make an i", [] { return Symbol({10, 14, 3, 12}, C('l'), 0.9f); },
         [] { return Symbol({10, 10, 3, 3}, C('.'), 0.9f); }, {10, 10, 3, 16}, 'i', 0.21f, false},
        {"the parts of a g", [] { return Symbol({20, 10, 8, 8}, C('o'), 0.005f); },
         [] { return Symbol({20, 20, 8, 5}, C('~'), 0.6f); }, {20, 10, 8, 15}, 'g', 0.46f, true},
        {"an n and an l make an m", [] { return Symbol({10, 10, 8, 10}, C('n'), 0.9f); },
         [] { return Symbol({20, 5, 2, 15}, C('l'), 0.9f); }, {10, 5, 12, 15}, 'm', 0.92f, true},
    };
    for (const Case& c : cases) {
        const struct {
            float probability;
            bool joins;
        } probes[] = {{std::nextafter(c.cutOff, 0.0f), false},
                      {c.cutOff, c.joinsAtCutOff},
                      {std::nextafter(c.cutOff, 1.0f), true}};
        for (const auto& probe : probes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(probe.probability));
            // Scripts the same rectangle again for every probe, so the latest answer has to
            // replace the one before.
            net.Answer(c.whole, C(c.wholeClass), probe.probability);
            const SymbolList refined = Refine({c.first(), c.second()});
            if (probe.joins) {
                EXPECT_EQ(Describe(refined), (std::vector<Shown>{{c.whole, C(c.wholeClass)}}));
            }
            else
                EXPECT_EQ(refined.size(), 2u);
        }
    }
}

TEST_F(TextJoinTest, ThreePiecesCompete)
{
    struct Case {
        const char* name;
        int32_t wholeClass;
        float wholeProbability;
        float rightPairProbability;
        std::vector<Shown> expected;
    };
    // The pieces lie one column apart. Left and middle together span {10, 10, 7, 10}, middle and
    // right {14, 10, 7, 10}, and all three {10, 10, 11, 10}.
    const XYWHRect left{10, 10, 3, 10};
    const XYWHRect middle{14, 10, 3, 10};
    const XYWHRect right{18, 10, 3, 10};
    // The left pair is an n at 0.7 in every case. The right pair wins with 0.8, but at an equal
    // 0.7 the left pair is kept; the x at 0.5 keeps the union of all three from winning in those
    // two cases.
    const Case cases[] = {
        {"n and u make an m", C('m'), 0.97f, 0.7f, {{{10, 10, 11, 10}, C('m')}}},
        {"the right pair is surer", C('x'), 0.5f, 0.8f, {{left, C('l')}, {{14, 10, 7, 10}, C('u')}}},
        {"the left pair holds on a tie", C('x'), 0.5f, 0.7f, {{{10, 10, 7, 10}, C('n')}, {right, C('l')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.Answer({10, 10, 7, 10}, C('n'), 0.7f);
        net.Answer({14, 10, 7, 10}, C('u'), c.rightPairProbability);
        net.Answer({10, 10, 11, 10}, c.wholeClass, c.wholeProbability);
        EXPECT_EQ(Describe(Refine({Symbol(left, C('l'), 0.5f), Symbol(middle, C('l'), 0.5f),
                                   Symbol(right, C('l'), 0.5f)})),
                  c.expected);
    }
}

TEST_F(TextJoinTest, PieceFarToTheRightIsNeverTried)
{
    const XYWHRect n{10, 10, 8, 10};
    const XYWHRect far{24, 5, 2, 15}; // 6 columns right of the n's right edge
    // Any rectangle would be answered with a sure m, so only the distance can prevent the join. In
    // JoinCutOffs an l just 2 columns from the n does join.
    net.SetDefault(C('m'), 0.99f);
    const SymbolList refined = Refine({Symbol(n, C('n'), 0.9f), Symbol(far, C('l'), 0.9f)});
    EXPECT_EQ(refined.size(), 2u);
    // Two remaining symbols would also fit a union that was asked about and refused; this shows
    // that it was never put to the net. The union runs from column 10 to 26 and from row 5 to 20.
    EXPECT_TRUE(std::none_of(net.classified.begin(), net.classified.end(),
                             [](const XYWHRect& r) { return r == XYWHRect{10, 5, 16, 15}; }));
}

TEST_F(TextJoinTest, SmallPieceInsideASymbolIsAbsorbed)
{
    const XYWHRect letter{10, 10, 10, 12};
    // Lies wholly within the letter and is the surer of the two, 0.95 against 0.9, so it is
    // position and size that decide here, not probability.
    const XYWHRect speck{12, 12, 3, 3};
    EXPECT_EQ(Describe(Refine({Symbol(letter, C('B'), 0.9f), Symbol(speck, C('-'), 0.95f)})),
              (std::vector<Shown>{{letter, C('B')}}));
}

TEST_F(TextJoinTest, PunctuationFromItsParts)
{
    struct Case {
        const char* name;
        std::vector<std::pair<XYWHRect, int32_t>> pieces;
        float probability;
        std::vector<Shown> expected;
    };
    // The net has no answers scripted, so these joins follow from the pieces' classes, places and
    // probabilities. For the colon, the upper dot ends at row 13 and the lower starts at 18: a gap
    // of 5 rows joins, while a gap of 6, with the lower dot at 19, does not.
    const Case cases[] = {
        {"two dots make a colon", {{{20, 10, 3, 3}, C('.')}, {{20, 18, 3, 3}, C('.')}}, 0.95f,
         {{{20, 10, 3, 11}, C(':')}}},
        {"a dot over a comma makes a semicolon", {{{10, 10, 3, 3}, C('.')}, {{10, 15, 3, 4}, C(',')}}, 0.95f,
         {{{10, 10, 3, 9}, C(';')}}},
        {"two commas make a double quote", {{{10, 10, 2, 4}, C(',')}, {{13, 10, 2, 4}, C(',')}}, 0.95f,
         {{{10, 10, 5, 4}, C('"')}}},
        {"a stroke over a dot makes an exclamation mark", {{{10, 10, 2, 12}, C('l')}, {{10, 23, 2, 2}, C('.')}},
         0.95f, {{{10, 10, 2, 15}, C('!')}}},
        {"uncertain dots stay apart", {{{20, 10, 3, 3}, C('.')}, {{20, 18, 3, 3}, C('.')}}, 0.85f,
         {{{20, 10, 3, 3}, C('.')}, {{20, 18, 3, 3}, C('.')}}},
        {"dots too far apart stay apart", {{{20, 10, 3, 3}, C('.')}, {{20, 19, 3, 3}, C('.')}}, 0.95f,
         {{{20, 10, 3, 3}, C('.')}, {{20, 19, 3, 3}, C('.')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolList symbols;
        for (const auto& [rect, code] : c.pieces)
            symbols.push_back(Symbol(rect, code, c.probability));
        const SymbolList refined = Refine(symbols);
        EXPECT_EQ(Describe(refined), c.expected);
        // A joined mark carries its parts' probability on. Both parts share one value in each
        // case, so this does not show which part it comes from.
        for (const auto& s : refined)
            EXPECT_FLOAT_EQ(float(s->ProbabilityAt(0)), c.probability);
    }
}

TEST_F(TextJoinTest, DiaeresisTakesTheFirstTwoMarks)
{
    const XYWHRect vowel{10, 20, 8, 8};
    const SymbolList refined = Refine({Symbol(vowel, C('a'), 0.95f), Symbol({10, 16, 2, 2}, C('.'), 0.9f),
                                       Symbol({13, 15, 2, 2}, C('.'), 0.9f), Symbol({16, 16, 2, 2}, C('.'), 0.9f)});
    ASSERT_EQ(refined.size(), 2u);
    // The vowel grows to take in the first two marks: the top moves from 20 to 15 while the bottom
    // stays at 28, which gives a height of 13. The class remains a plain a, and the flag alone
    // records the diaeresis.
    EXPECT_EQ(refined[0]->Rect(), (XYWHRect{10, 15, 8, 13}));
    EXPECT_EQ(refined[0]->ClassAt(0), C('a'));
    EXPECT_EQ(refined[0]->Alternative(0).flags, tessel::kDiaeresisFlag);
    // The third mark survives as a symbol of its own, although it lies inside the grown rectangle.
    EXPECT_EQ(refined[1]->Rect(), (XYWHRect{16, 16, 2, 2}));
}

// Runs the whole recogniser on a drawn page.
class TextRecognizerTest : public ::testing::Test {
protected:
    // Scans the rectangle for ink objects and hands them to the recogniser, which adds what it
    // finds to results. Ink and net answers must be set up before the call.
    SymbolList Recognize(const XYWHRect& rect, SymbolList results = {})
    {
        tessel::VerScanner scanner(page, rect.x, rect.y, rect.width, rect.height);
        scanner.Run();
        const tessel::VerObjectList objects = scanner.TakeObjects();
        tessel::TextSymbolRecognizer recognizer(page, rect, net, objects, results, 4, 0);
        EXPECT_TRUE(recognizer.Run());
        return results;
    }

    tessel::ImagePtr page = enginetest::WhiteImage(80, 40);
    ScriptedNet net;
};

TEST_F(TextRecognizerTest, ObjectsTouchingTheBorderAreDropped)
{
    enginetest::Ink(*page, {0, 10, 6, 10});  // touches the left border
    enginetest::Ink(*page, {20, 10, 6, 10}); // inside
    // The net would call either object a sure x, so the missing one can only have been dropped for
    // touching the border.
    net.SetDefault(C('x'), 0.99f);
    EXPECT_EQ(Describe(Recognize({0, 0, 80, 40})), (std::vector<Shown>{{{20, 10, 6, 10}, C('x')}}));
    EXPECT_EQ(net.classified.front(), (XYWHRect{20, 10, 6, 10})); // the border object was never classified
}

TEST_F(TextRecognizerTest, PunctuationAloneOpensNoLine)
{
    enginetest::Ink(*page, {20, 10, 3, 3});
    enginetest::Ink(*page, {30, 10, 3, 3});
    // At 0.99 the dots are not dropped for being doubtful; what is lacking is a symbol that can
    // open a line.
    net.SetDefault(C('.'), 0.99f);
    EXPECT_TRUE(Recognize({0, 0, 80, 40}).empty());
}

TEST_F(TextRecognizerTest, SmallPiecesJoinTheLineAndOnlyPunctuationSurvivesTheFilter)
{
    // The small pieces cover rows 16 to 19 and so stand on the baseline of 20, within the x's
    // height.
    enginetest::Ink(*page, {15, 10, 10, 10}); // an x: mean line 10, baseline 20
    enginetest::Ink(*page, {28, 16, 4, 4});
    enginetest::Ink(*page, {34, 16, 4, 4});
    enginetest::Ink(*page, {60, 16, 4, 4}); // beyond the line's reach
    net.Answer({15, 10, 10, 10}, C('x'), 0.99f);
    // The 1 and the dot beside it have the same size and the same probability of 0.5, so only
    // their class explains why one is dropped and the other kept.
    net.Answer({28, 16, 4, 4}, C('1'), 0.5f);
    net.Answer({34, 16, 4, 4}, C('.'), 0.5f);
    net.Answer({60, 16, 4, 4}, C('.'), 0.5f);

    const ComplexSymbolPtr earlier = Symbol({1, 1, 1, 1}, C('q'), 0.7f);
    const SymbolList results = Recognize({0, 0, 80, 40}, {earlier});
    // Guards the begin() + 1 below, which needs at least one element.
    ASSERT_GE(results.size(), 1u);
    // Compares pointers: the symbol that was in the list beforehand stays first and is not
    // replaced by a copy.
    EXPECT_EQ(results[0], earlier);
    EXPECT_EQ(results[0]->Rect(), (XYWHRect{1, 1, 1, 1}));
    EXPECT_EQ(Describe(SymbolList(results.begin() + 1, results.end())),
              (std::vector<Shown>{{{15, 10, 10, 10}, C('x')}, {{34, 16, 4, 4}, C('.')}}));
}

TEST(TextLineTest, StartPlacesTheGuideLinesByTheFirstSymbol)
{
    struct Case {
        const char* name;
        char character;
        int ascender, mean, base, descender;
    };
    // The symbol spans rows 10 .. 39 (top 10, bottom 40, middle 25).
    const Case cases[] = {
        {"ascender and descender", 'j', 10, 20, 30, 40},
        {"ascender only", 'b', 10, 25, 40, 55},
        {"descender only", 'p', -5, 10, 25, 40},
        {"neither", 'x', -20, 10, 40, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessel::TextLine line;
        line.Start(Symbol({5, 10, 12, 30}, C(c.character), 0.99f));
        EXPECT_EQ(line.ascenderLine, c.ascender);
        EXPECT_EQ(line.meanLine, c.mean);
        EXPECT_EQ(line.baseline, c.base);
        EXPECT_EQ(line.descenderLine, c.descender);
        EXPECT_EQ(line.left, 5);
        EXPECT_EQ(line.right, 17);
        EXPECT_EQ(line.widest, 12);
    }
}

TEST(TextLineTest, TryAddChecksAndAdaptsTheGuideLines)
{
    tessel::TextLine line;
    line.Start(Symbol({10, 10, 8, 10}, C('x'), 0.99f)); // ascender 0, mean 10, base 20, descender 30
    EXPECT_FALSE(line.TryAdd(Symbol({20, 25, 8, 10}, C('x'), 0.99f))); // top below the baseline
    EXPECT_TRUE(line.TryAdd(Symbol({20, 12, 8, 10}, C('o'), 0.99f)));  // top 12, bottom 22
    // Each line moves to the average of its old place and the new symbol's edge: (10 + 12) / 2 =
    // 11 and (20 + 22) / 2 = 21. The refused symbol has left no trace in either.
    EXPECT_EQ(line.meanLine, 11);
    EXPECT_EQ(line.baseline, 21);
    EXPECT_TRUE(line.TryAdd(Symbol({2, 2, 6, 28}, C('j'), 0.99f))); // ascender and descender
    EXPECT_EQ(line.ascenderLine, 0);
    EXPECT_EQ(line.descenderLine, 30);
    EXPECT_EQ(line.left, 2);
    EXPECT_EQ(line.right, 28);
    // The first symbol and the two accepted ones; the refused one is not stored.
    ASSERT_EQ(line.symbols.size(), 3u);
    EXPECT_EQ(line.symbols[0]->x, 2); // kept in x order
}

TEST(TextLineTest, PurgeDropsPunctuationInsideANeighbour)
{
    tessel::TextLine line;
    // Fills the list directly, in x order and without Start, as only the symbols matter here. The
    // first dot and the small o both lie inside the big O with the same probability, so class
    // alone separates them.
    line.symbols = {Symbol({10, 10, 10, 10}, C('O'), 0.99f), Symbol({12, 12, 3, 3}, C('.'), 0.9f),
                    Symbol({14, 12, 3, 3}, C('o'), 0.9f), Symbol({30, 10, 3, 3}, C('.'), 0.9f)};
    line.Purge();
    ASSERT_EQ(line.symbols.size(), 3u);
    EXPECT_EQ(line.symbols[1]->ClassAt(0), C('o')); // letters stay even when inside
    EXPECT_EQ(line.symbols[2]->x, 30);
}

} // namespace
