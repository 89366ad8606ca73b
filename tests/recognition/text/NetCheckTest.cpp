// The net check of the page pre-pass: net symbols confirm, reject, merge and
// add items of the page glyph list; stray punctuation goes.

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/text/TextRecognizer.h"

namespace net_check_test {

namespace {

// One reading the net offers for a symbol. The tests list the highest score first.
struct Candidate {
    int code;
    float score;
    uint32_t flags = 0;
};

// Takes a position and a size, while Item takes four edges: Symbol(10, 10, 10, 10) covers the same
// ground as Item(10, 10, 20, 20).
boost::shared_ptr<tessel::ComplexSymbolData> Symbol(int x, int y, int w, int h, std::vector<Candidate> candidates)
{
    boost::shared_ptr<tessel::ComplexSymbolData> s(new tessel::ComplexSymbolData({x, y, w, h}, int(candidates.size())));
    for (size_t i = 0; i < candidates.size(); ++i)
        s->SetAlternative(i, {candidates[i].code, candidates[i].score, candidates[i].flags});
    return s;
}

// Status 1 stands for an accepted item and -1 for a rejected one. The fixed line id 7 lets a test
// see that an item added by the merge took its neighbour's line.
CTextItem Item(int left, int top, int right, int bottom, const char* text, int status = 1)
{
    CTextItem item;
    item.rect = {left, top, right, bottom};
    item.text = text;
    item.status = status;
    item.lineId = 7;
    return item;
}

int CodeOf(char c) { return TextSymbolCodeFromName(std::string(1, c)); }

// Items() refers to the recognizer's own list, so what it shows after a merge is the merged state.
// Items are appended in the order given, and the tests add them from left to right.
struct Page {
    CTextRecognizer text{nullptr, nullptr};
    std::vector<CTextItem>& Items() { return text.Ocr().TextItems(); }
    void Add(const CTextItem& item) { text.Ocr().AppendTextItem(item); }
};

}  // namespace

// Code 0 has the name "X" and is also the answer for an unknown name, so 0 from the lookup means
// "not found". Codes outside the table, such as 96 and -3, give an empty string.
TEST(NetCheck, CodesAndNames)
{
    EXPECT_EQ(TextSymbolCodeToString(0), "X");
    EXPECT_EQ(TextSymbolCodeToString(62), "}");
    EXPECT_EQ(TextSymbolCodeToString(17), "0");
    EXPECT_EQ(TextSymbolCodeToString(34), "A");
    EXPECT_EQ(TextSymbolCodeToString(96), "");
    EXPECT_EQ(TextSymbolCodeToString(-3), "");
    struct Case {
        const char* name;
        int code;
    };
    // Digits and capitals run on from their first code: "7" is 17 + 7 = 24 and "Z" is 34 + 25 =
    // 59. "_B" gives 35, the code right after that of "A". "sh" has a code of its own, 120, beyond
    // 96, which already has no string.
    const Case cases[] = {{"a", 66}, {"Z", 59}, {"7", 24}, {"\"", 3}, {"*", 11}, {"_", 64}, {"_B", 35},
                          {"sa", 8}, {"sh", 120}, {"sz", 0}, {"#", 0}, {"abc", 0}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TextSymbolCodeFromName(c.name), c.code) << c.name;
}

TEST(NetCheck, TheNetConfirmsReplacesOrRejectsAnItem)
{
    struct Case {
        const char* name;
        CTextItem item;
        std::vector<Candidate> net;
        const char* text;
        const char* alternative;
        int status;
        uint8_t umlaut;
    };
    // A rejected item shows "*" and keeps its former reading in the alternative. The net needs
    // more to overturn an accepted item than to confirm a rejected one: "e" at 0.6 against "c" at
    // 0.3 leaves the "c", 0.8 against 0.01 replaces it, while 0.5 is enough where the item's
    // alternative already says "e".
    const Case cases[] = {
        {"same letter, other case", Item(10, 10, 20, 20, "o"), {{CodeOf('O'), 1.0f}, {CodeOf('o'), 0.0f}}, "o", "", 1, 0},
        {"rejected by a low score", Item(10, 10, 20, 20, "o"), {{CodeOf('o'), 0.005f}}, "*", "o", -1, 0},
        {"umlaut mark", Item(10, 10, 20, 20, "a"), {{CodeOf('a'), 1.0f, tessel::kDiaeresisFlag}}, "\xE4", "", 1, 1},
        {"a rejected item the net agrees with", Item(10, 10, 20, 20, "*", -1), {{CodeOf('e'), 0.5f}, {CodeOf('c'), 0.4f}},
         "e", "", 1, 0},
        {"a classified item the net is not sure of", Item(10, 10, 20, 20, "c"), {{CodeOf('e'), 0.6f}, {CodeOf('c'), 0.3f}},
         "c", "", 1, 0},
        {"a classified item the net overrides", Item(10, 10, 20, 20, "c"), {{CodeOf('e'), 0.8f}, {CodeOf('c'), 0.01f}},
         "e", "", 1, 0},
        {"sh never indexes the tables", Item(10, 10, 20, 20, "*", -1), {{120, 0.99f}}, "*", "sh", -1, 0},
    };
    // Each case is copied, because the item is changed below before it goes on the page.
    for (Case c : cases) {
        // Item() cannot set the alternative, and this case depends on it: it is the reading the
        // net's "e" agrees with.
        if (std::string(c.name) == "a rejected item the net agrees with")
            c.item.alternative = "e";
        // Here the alternative matches the net's name at a score of 0.99, and still the item must
        // stay rejected, since code 120 has no letter to put in its place.
        if (std::string(c.name) == "sh never indexes the tables")
            c.item.alternative = "sh";
        Page page;
        page.Add(c.item);
        page.text.NetSymbols().push_back(Symbol(10, 10, 10, 10, c.net));
        page.text.MergeNetSymbols();
        ASSERT_EQ(page.Items().size(), 1u) << c.name;
        const CTextItem& item = page.Items()[0];
        EXPECT_EQ(item.text, c.text) << c.name;
        EXPECT_EQ(item.alternative, c.alternative) << c.name;
        EXPECT_EQ(item.status, c.status) << c.name;
        // The mark is compared only where a case expects one; the other rows make no statement
        // about it.
        if (c.umlaut) {
            EXPECT_EQ(item.umlaut, 1) << c.name;
        }
    }
}

TEST(NetCheck, FragmentsInsideAConfidentLetterBecomeOneItem)
{
    Page page;
    page.Add(Item(10, 12, 14, 20, "r"));
    page.Add(Item(14, 12, 18, 20, "r"));
    page.Add(Item(18, 12, 21, 20, "i"));
    page.Add(Item(40, 12, 45, 20, "s"));
    // The symbol spans 10 to 21 across and 11 to 21 down, so it holds the first three items. The
    // "s" at 40 lies outside and must survive.
    const auto m = Symbol(10, 11, 11, 10, {{CodeOf('m'), 0.95f}, {CodeOf('n'), 0.01f}});
    // The cursor starts on the "s", past the fragments, so the search has to step back to find
    // them. It ends at 0, where the merged item stands.
    size_t cursor = 3;
    EXPECT_EQ(page.text.FindItemsInSymbol(*m, cursor), 0);
    EXPECT_EQ(cursor, 0u);
    // Three of the four items become one, which leaves two. Status 4 marks the merged item, whose
    // letter this call alone is not asked for.
    ASSERT_EQ(page.Items().size(), 2u);
    EXPECT_EQ(page.Items()[0].status, 4);

    // The whole merge then reads the merged item as the net's letter over its rectangle.
    Page merged;
    for (const CTextItem& item : {Item(10, 12, 14, 20, "r"), Item(14, 12, 18, 20, "r"), Item(18, 12, 21, 20, "i")})
        merged.Add(item);
    merged.text.NetSymbols().push_back(m);
    merged.text.MergeNetSymbols();
    ASSERT_EQ(merged.Items().size(), 1u);
    EXPECT_EQ(merged.Items()[0].text, "m");
    // The rectangle is the symbol's, 10 + 11 = 21 and 11 + 10 = 21, not the union of the
    // fragments, which would run only from 12 to 20 down.
    EXPECT_EQ(merged.Items()[0].rect, (LTRBRect{10, 11, 21, 21}));

    // A doubtful net symbol keeps the fragments.
    Page doubtful;
    doubtful.Add(Item(10, 12, 14, 20, "r"));
    doubtful.Add(Item(14, 12, 18, 20, "r"));
    // The same place and letter as above, with 0.5 instead of 0.95: only the score decides that
    // the two items stay.
    doubtful.text.NetSymbols().push_back(Symbol(10, 11, 11, 10, {{CodeOf('m'), 0.5f}}));
    doubtful.text.MergeNetSymbols();
    EXPECT_EQ(doubtful.Items().size(), 2u);
}

TEST(NetCheck, AConfidentSymbolWhereNoItemLiesAddsOne)
{
    struct Case {
        int code;
        float score;
        size_t items;
        const char* text;
    };
    // The limit for code 64 lies between 0.44 and 0.5, and the item made from it reads "-". Code
    // 95 adds nothing even at 0.99.
    const Case cases[] = {{64, 0.5f, 2, "-"}, {64, 0.44f, 1, ""}, {CodeOf('k'), 0.9f, 2, "k"}, {95, 0.99f, 1, ""}};
    for (const Case& c : cases) {
        Page page;
        page.Add(Item(100, 10, 110, 20, "x"));
        page.text.NetSymbols().push_back(Symbol(40, 14, 8, 2, {{c.code, c.score}}));
        page.text.MergeNetSymbols();
        ASSERT_EQ(page.Items().size(), c.items) << c.code;
        // The new item goes before the "x", as it stands further left, and takes that item's line
        // id.
        if (c.items == 2) {
            EXPECT_EQ(page.Items()[0].text, c.text);
            EXPECT_EQ(page.Items()[0].rect, (LTRBRect{40, 14, 48, 16}));
            EXPECT_EQ(page.Items()[0].lineId, 7);
            EXPECT_EQ(page.Items()[1].text, "x");
        }
    }
    // With no item on the page there is no line to join, so even a dash at 0.9 adds nothing.
    Page empty;
    empty.text.NetSymbols().push_back(Symbol(40, 14, 8, 2, {{64, 0.9f}}));
    empty.text.MergeNetSymbols();
    EXPECT_TRUE(empty.Items().empty());
}

// The glyph finder joins a "j"'s dot to it; the net's symbol may leave the dot out. The item is
// that symbol, not a place where no item lies; a small symbol within a tall item is not.
TEST(NetCheck, AnItemHoldingTheDotTheSymbolLeavesOutIsThatSymbol)
{
    struct Case {
        const char* name;
        boost::shared_ptr<tessel::ComplexSymbolData> symbol;
        std::vector<std::string> texts;
    };
    // The item spans 100 to 108 across and 0 to 30 down. The first symbol has the same sides and
    // foot and lacks only the top 8 rows, so it is the item. The period matches at the left and
    // foot but is just 4 wide and high, and the "l" is only half as wide; both become items of
    // their own.
    const Case cases[] = {
        {"the j without its dot", Symbol(100, 8, 8, 22, {{CodeOf('j'), 0.9f}}), {"j"}},
        {"a period at the foot of the item", Symbol(100, 26, 4, 4, {{CodeOf('.'), 0.99f}}), {".", "j"}},
        {"a symbol narrower than the item", Symbol(102, 8, 4, 22, {{CodeOf('l'), 0.9f}}), {"l", "j"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.Add(Item(100, 0, 108, 30, "j"));
        page.text.NetSymbols().push_back(c.symbol);
        page.text.MergeNetSymbols();
        std::vector<std::string> texts;
        for (const CTextItem& item : page.Items())
            texts.push_back(item.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

TEST(NetCheck, PunctuationOverlappingAnotherItemGoes)
{
    Page page;
    page.Add(Item(10, 10, 20, 30, "b"));
    page.Add(Item(18, 26, 22, 30, "."));   // overlaps the "b"
    page.Add(Item(60, 26, 64, 30, "."));   // alone
    page.Add(Item(80, 10, 90, 30, "d"));
    page.Add(Item(88, 26, 92, 30, ",", -1));  // not accepted: kept
    // Called directly, without net symbols, so that only the overlap rule acts on the list.
    page.text.RemoveOverlappingPunctuation();
    std::vector<std::string> texts;
    for (const CTextItem& item : page.Items())
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"b", ".", "d", ","}));
    // The texts cannot tell one period from the other; the left edge shows that the one standing
    // alone was kept.
    EXPECT_EQ(page.Items()[1].rect.left, 60);
}

}  // namespace net_check_test
