// The "expressions.dat" reader: languages, skipped lines, long lines.

#include <gtest/gtest.h>

#include "dialogs/instruments/ExpressionList.h"

namespace {

TEST(ExpressionList, HeadersLanguagesAndSkippedLines)
{
    CExpressionList list;
    // Ten lines give five entries. Three are headers, and "abc" and "x|y" are skipped, both being
    // three characters long once trimmed. Lines before the first header count as Italian.
    list.Parse("adagio|slow\n"
               "  @Spanish  \n"
               "lento|slow too\n"
               "@GERMAN\r\n"
               "abc\n"
               "  x|y \n"
               "Langsam|slowly\n"
               "a line without a bar\n"
               "@english\n"
               "Gently|softly|tenderly");
    const auto& e = list.Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].language, CExpressionEntry::kItalian);
    EXPECT_EQ(e[0].expression, "adagio");
    EXPECT_EQ(e[0].definition, "slow");
    EXPECT_EQ(e[1].language, CExpressionEntry::kItalian); // unknown header keeps it
    EXPECT_EQ(e[2].language, CExpressionEntry::kGerman);
    EXPECT_EQ(e[2].expression, "Langsam");
    // Without a bar the whole line becomes the definition.
    EXPECT_EQ(e[3].expression, "");
    EXPECT_EQ(e[3].definition, "a line without a bar");
    EXPECT_EQ(e[3].language, CExpressionEntry::kGerman);
    EXPECT_EQ(e[4].language, CExpressionEntry::kEnglish);
    // The first bar alone splits the line; later ones belong to the definition.
    EXPECT_EQ(e[4].definition, "softly|tenderly");
    ASSERT_NE(list.Find("LANGSAM"), nullptr);
    EXPECT_EQ(list.Find("LANGSAM")->definition, "slowly");
    EXPECT_EQ(list.Find("presto"), nullptr);
}

TEST(ExpressionList, ALongLineKeepsItsFirst1023CharactersAndSkipsTheRest)
{
    // "lungo|" takes 6 of the 1023 characters, which leaves 1017 for the definition. The "@german"
    // at the end lies in the skipped part and must not be read as a header, so "breve" is still
    // Italian.
    std::string longLine = "lungo|" + std::string(2000, 'a') + "@german";
    CExpressionList list;
    list.Parse(longLine + "\nbreve|short\n");
    ASSERT_EQ(list.Entries().size(), 2u);
    EXPECT_EQ(list.Entries()[0].definition.size(), 1023u - 6u);
    EXPECT_EQ(list.Entries()[1].language, CExpressionEntry::kItalian);
    EXPECT_EQ(list.Entries()[1].expression, "breve");
}

TEST(ExpressionList, TheShippedGlossaryHasAllFourLanguagesAndAMissingFileNone)
{
    CExpressionList list;
    ASSERT_TRUE(list.Load(CExpressionList::ProgramFile()));
    int counts[4] = {};
    for (const CExpressionEntry& entry : list.Entries()) {
        // The language serves as the index, so its values have to lie between 0 and 3.
        ++counts[entry.language];
        EXPECT_FALSE(entry.expression.empty());
        EXPECT_FALSE(entry.definition.empty());
    }
    for (int count : counts)
        EXPECT_GE(count, 5);
    // A failed load also empties the list filled by the load before it.
    EXPECT_FALSE(list.Load("/nonexistent/expressions.dat"));
    EXPECT_TRUE(list.Entries().empty());
}

} // namespace
