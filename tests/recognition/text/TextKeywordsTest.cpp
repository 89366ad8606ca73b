// The table of expression words and its two comparisons.

#include <gtest/gtest.h>

#include "recognition/text/TextKeywords.h"

TEST(TextKeywords, WordsMatchAsWrittenOrWithoutPunctuation)
{
    struct Case {
        const char* text;
        const char* kind;  // empty: no keyword
        int subtype;
        const char* display;
    };
    const Case cases[] = {
        {"MF", "", 0, ""},                  // "mf" is compared case-sensitively
        {"PP", "dyns", 4, ""},              // "pp" is not
        {"mf.", "dyns", 7, ""},             // second comparison
        {"cresc.", "cre-", 1, "cresc."},    // first comparison
        {"dim", "cre-", 2, "dim."},
        {" a  tempo ", "temp", 9, ""},
        {"D.S. Al Coda", "repe", 2, ""},
        {"d.c.", "repe", 11, ""},
        {"Allegro", "temp", 5, ""},
        {"8va", "al8-", 5, ""},
        {"8VA", "", 0, ""},
        {"tr", "tri-", 0, ""},
        {"r*it.", "acc-", 9, ""},           // wildcards dropped
        {"poco rit.", "acc-", 9, "poco rit."},
        {"rit_", "acc-", 9, ""},
        {"hello", "", 0, ""},
        {"", "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto found = LookUpTextKeyword(c.text);
        if (*c.kind == 0) {
            EXPECT_FALSE(found) << c.text;
            continue;
        }
        ASSERT_TRUE(found) << c.text;
        const uint32_t k = found->kind;
        const char kind[5] = {char(k >> 24), char(k >> 16), char(k >> 8), char(k), 0};
        EXPECT_STREQ(kind, c.kind) << c.text;
        EXPECT_EQ(found->subtype, c.subtype) << c.text;
        EXPECT_STREQ(found->display, c.display) << c.text;
    }
}

// Marks of the dynamics font read as letters hold figures or signs that words do not; words,
// keywords and numbers are what they read.
TEST(TextKeywords, MarksReadAsLettersAreToldFromWordsAndNumbers)
{
    const std::pair<const char*, bool> cases[] = {
        {"J6)'", true},   {"-g^19", true},  {"J6r", true},    {"1@)", true},   {"m*", true},
        {"ff", false},    {"(p)", false},   {"mf.", false},   {"cresc.", false}, {"dolce,", false},
        {"don't", false}, {"sing-ing", false}, {"Pno.", false}, {"12", false},  {"3.", false},
        {"a~e", false},   {"Fa\xE7", false},
    };
    for (const auto& [text, garbled] : cases)
        EXPECT_EQ(IsGarbledMarkText(text), garbled) << text;
}
