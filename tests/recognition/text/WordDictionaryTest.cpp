// The word dictionary: look-ups by letter positions, wildcard resolution,
// confusion repairs, syllables and the word-list reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recognition/text/WordDictionary.h"

namespace {

// Ids follow list order: "lem|on" is 0, "song" 1 and "sing" 2, and the tests below compare against
// these numbers. The bar parts syllables, so "lemon" counts two and the others one each. Adding or
// reordering words here shifts the expected ids.
CWordListDictionary Small()
{
    CWordListDictionary d;
    d.LoadFromText("lem|on\nsong\nsing\n");
    return d;
}

}  // namespace

TEST(WordDictionary, LookupsIntersectTheLettersAtTheirPositions)
{
    const CWordListDictionary d = Small();
    std::vector<int32_t> candidates;
    // -2 means several words fit: "s", "n" and "g" at positions 0, 2 and 3 leave both "song" and
    // "sing", whose ids come back through the list.
    EXPECT_EQ(d.Lookup("s*ng", 0, true, &candidates), -2);
    EXPECT_EQ(candidates, (std::vector<int32_t>{1, 2}));
    struct Case {
        const char* text;
        int syllables;
        bool wildcards;
        int id;
    };
    // A syllable count of 0 accepts any word, another must match exactly, so "lemon" is found with
    // 2 but not with 1. Case is ignored, length is not. With wildcards off, "s*ng" finds nothing,
    // unlike the call above.
    const Case cases[] = {
        {"SONG", 0, false, 1},  {"song", 2, false, -1}, {"lemon", 2, false, 0}, {"lemon", 1, false, -1},
        {"s*ng", 0, false, -1}, {"so~g", 0, true, -1},  {"lemons", 0, false, -1}, {"sang", 0, false, -1},
        {"****", 0, true, -1},  {"sing", 1, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.Lookup(c.text, c.syllables, c.wildcards), c.id) << c.text << " " << c.syllables;
}

TEST(WordDictionary, TheEmptyTextAnswersTheWordCountAndGetWordNothingForIt)
{
    const CWordListDictionary d = Small();
    const int id = d.Lookup("", 0, false);
    // The word count is one past the last id, so a test for a negative result alone takes empty
    // text as found. GetWord has to accept that id as well as -1.
    EXPECT_EQ(id, 3);
    EXPECT_EQ(d.GetWord(id, true), "");
    EXPECT_EQ(d.GetWord(-1, false), "");
    EXPECT_EQ(d.GetWord(0, true), "lem|on");
    EXPECT_EQ(d.GetWord(0, false), "lemon");
}

TEST(WordDictionary, CorrectTextRepairsWildcardsAndConfusionsOnlyWhereTheListAllows)
{
    const CWordListDictionary d = Small();
    struct Case {
        const char* in;
        const char* out;
    };
    // Brackets around a repaired word stay in place, and two apostrophes become one double quote
    // although no listed word is involved.
    const Case cases[] = {
        {"leInon", "lemon"},          // "In" for "m"; the entries before it make no word
        {"le$on", "lemon"},           // one candidate fills the wildcard
        {"lernon", "lernon"},         // the table repairs "m" read for "rn", not the reverse
        {"*in", "*in"},               // three characters with a wildcard: never corrected
        {"leInon song", "lemon song"},
        {"(leInon)", "(lemon)"},
        {"12 s0ng", "12 s0ng"},
        {"it''s", "it\"s"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        d.CorrectText(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(WordDictionary, ResolvingTriesTheLettersOfTheWildcardsHeightClass)
{
    const CWordListDictionary d = Small();
    std::string text = "s@ng";  // two candidates: the x-height set tries "o" before "i"
    EXPECT_EQ(d.ResolveWildcards(text, -1, 0, false), 1);
    EXPECT_EQ(text, "song");
    // The letter filled in stays lower-case among the capitals, which keep their case, hence
    // "SiNG".
    std::string upper = "S*NG";  // "*" tries "i" before "o", lower-case letters first
    EXPECT_EQ(d.FuzzyLookup(upper, 0), 2);
    EXPECT_EQ(upper, "SiNG");
    std::string many = "~~~~~~~~";  // too many wildcards to try letter by letter
    EXPECT_EQ(d.ResolveWildcards(many, -1, 0, false), -1);
}

TEST(WordDictionary, CleanWildcardsBlanksOrDrops)
{
    struct Case {
        const char* in;
        bool blank;
        const char* out;
    };
    // A run collapses as a whole, even when it mixes different wildcards: three stars leave one
    // blank, not three.
    const Case cases[] = {
        {"a@@b", true, "a b"}, {"a@@b", false, "ab"}, {"a***b", true, "a b"}, {"x~^$*y", false, "xy"},
        {"plain", true, "plain"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        CWordListDictionary::CleanWildcardsInPlace(text, c.blank);
        EXPECT_EQ(text, c.out) << c.in << " " << c.blank;
    }
}

TEST(WordDictionary, SyllablesAndWordEnds)
{
    // Each entry is the index where a syllable starts, just after a bar or blank, and the last is
    // the text's length: "on" starts at 4, "is" at 7, and the text ends at 9. Empty text still
    // gives a start and an end.
    EXPECT_EQ(CWordListDictionary::SyllableBoundaries("lem|on is"), (std::vector<int>{0, 4, 7, 9}));
    EXPECT_EQ(CWordListDictionary::SyllableBoundaries(""), (std::vector<int>{0, 0}));
    struct Case {
        const char* text;
        int from;
        int end;
    };
    // The result is the index of the character that ends the word, 4 for the comma after "song". A
    // bracket with letters on both sides ends nothing, and a word running to the end of the text
    // gives -1, not its length.
    const Case cases[] = {{"song, sing", 0, 4}, {"a(b", 0, -1}, {"(ab", 0, 0}, {"x (ab", 2, 2},
                          {"ab) c", 0, 2},      {"a)b", 0, -1}, {"word", 0, -1}, {"a_b", 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CWordListDictionary::FindWordEnd(c.text, c.from), c.end) << c.text;
    EXPECT_TRUE(CWordListDictionary::IsUpperWord("SONG"));
    // Text without letters passes, as nothing in it is lower-case.
    EXPECT_TRUE(CWordListDictionary::IsUpperWord("12"));
    EXPECT_FALSE(CWordListDictionary::IsUpperWord("Song"));
    // Empty text counts as a number, so a caller that needs digits must check for emptiness
    // itself.
    EXPECT_TRUE(CWordListDictionary::IsNumber(""));
    EXPECT_FALSE(CWordListDictionary::IsNumber("1a"));
}

TEST(WordDictionary, TheSyllablePassGivesListedWordsTheirMarks)
{
    const CWordListDictionary d = Small();
    // The bar stands before the wildcard here but after the "m" in the result: the listed spelling
    // decides where it goes.
    std::string line = "le|$on song";
    d.SyllablePass(line, nullptr);
    EXPECT_EQ(line, "lem|on song");
}

TEST(WordDictionary, WordListsAreReadSafely)
{
    {
        CWordListDictionary d;
        d.LoadFromText("song\nsing\n\n\n");
        EXPECT_EQ(d.WordCount(), 2);  // the empty lines add no empty word
        EXPECT_TRUE(d.IsLoaded());
    }
    {
        // Invalid UTF-8, a character outside code page 1252, a bare mark and an
        // overlong token are left out; umlauts arrive in code page 1252.
        CWordListDictionary d;
        // Only the first and last tokens survive. Skipped tokens take no id, so "sing" is 1.
        d.LoadFromText("s\xC3\xBC\xC3\x9F \xFF\xFEword \xE4\xB8\xAD | " + std::string(100000, 'a') + " sing");
        EXPECT_EQ(d.WordCount(), 2);
        EXPECT_EQ(d.GetWord(0, false), "s\xFC\xDF");
        EXPECT_EQ(d.Lookup("sing", 0, false), 1);
        EXPECT_EQ(d.Lookup(std::string(100000, 'a'), 0, false), -1);
    }
    {
        CWordListDictionary d;
        // After a failed load the dictionary still answers: look-ups find nothing and CorrectText
        // leaves its text alone.
        EXPECT_FALSE(d.Load("/nonexistent/folder/en.dic"));
        EXPECT_FALSE(d.IsLoaded());
        EXPECT_EQ(d.Lookup("song", 0, false), -1);
        std::string text = "s*ng";
        d.CorrectText(text);
        EXPECT_EQ(text, "s*ng");
    }
    {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "melvora-words-test.dic";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load reads it.
        std::ofstream(path) << "lem|on\r\n\tsong  sing";
        CWordListDictionary d;
        // EXPECT rather than ASSERT lets the test run on after a failure, so the temporary file is
        // still removed.
        EXPECT_TRUE(d.Load(path.string()));
        EXPECT_EQ(d.WordCount(), 3);
        std::filesystem::remove(path);
    }
}
