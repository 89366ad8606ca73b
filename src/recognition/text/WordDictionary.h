#pragma once
// The word list of one language: corrects recognised words (wildcard letters
// and typical letter confusions) and gives lyric words their syllable marks.
// Read once from a UTF-8 word-list file ("|" between syllables), held in code
// page 1252, and only read afterwards, so that workers share it without locks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/WordDictionary.h"

class IProgressJob;

class CWordListDictionary final : public CWordDictionary {
public:
    // Longest word kept from a word list, in letters; longer ones are left out.
    static constexpr size_t kMaxWordLetters = 64;

    // Adds every word of the file in file order; false (and the dictionary
    // unloaded) when the file cannot be read. Words that are not valid UTF-8,
    // that code page 1252 cannot hold, or that are too long are left out.
    bool Load(const std::string& path);
    // The same over the bytes of a word list.
    void LoadFromText(const std::string& utf8);
    // A code page 1252 word with its "|" marks.
    void AddWord(const std::string& word);
    bool IsLoaded() const { return m_loaded; }
    int WordCount() const { return int(m_plain.size()); }

    // An empty word for an id outside the list.
    std::string GetWord(int id, bool marked) const;
    // A word id; -1 none; -2 the text held wildcards and has candidates. The
    // empty text answers the word count.
    int Lookup(const std::string& text, int syllables, bool wildcards,
               std::vector<int32_t>* candidates = nullptr) const;
    // The wildcard at position (-1: the first) filled in; the text keeps the reading that matched.
    int ResolveWildcards(std::string& text, int position, int syllables, bool upper) const;
    // Wildcards deleted or filled in, letter confusions repaired.
    int FuzzyLookup(std::string& text, int syllables) const;
    void CorrectText(std::string& text) const override;
    // Corrects the words of a lyric line's text and gives them the list's
    // syllable marks; the progress (when given) runs over 1000 steps.
    void SyllablePass(std::string& text, IProgressJob* progress) const;
    // The same over a staff's lyric line, whose text is UTF-8; a text code
    // page 1252 cannot hold stays as it is.
    int SyllablePass(CLyricLine& line, IProgressJob* progress) override;
    std::string CleanWildcards(const std::string& text, bool blank) const override;

    // The boundaries 0, the position after every space or "|", the length.
    static std::vector<int> SyllableBoundaries(const std::string& text);
    // Wildcards turned into blanks (blank) or removed, in place.
    static void CleanWildcardsInPlace(std::string& text, bool blank);
    // The end of the word from position from: the first boundary, -1 when none.
    static int FindWordEnd(const std::string& text, int from);
    static int WildcardCount(const std::string& text);
    static bool HasWildcard(const std::string& text);
    static bool IsUpperWord(const std::string& text);
    static bool IsNumber(const std::string& text);

private:
    struct LengthEntry {
        // By lower-cased character, the ids of the words with it at each position.
        std::array<std::vector<std::vector<int32_t>>, 256> positions;
    };
    const std::vector<int32_t>* PositionList(size_t length, unsigned char c, size_t position) const;
    int ResolveAt(std::string& text, int position, int syllables, bool upper, int depth) const;

    std::vector<std::string> m_marked;
    std::vector<std::string> m_plain;
    std::vector<LengthEntry> m_lengths;
    std::vector<std::vector<int32_t>> m_syllables;
    size_t m_longest = 0;
    bool m_loaded = false;
};

// One entry of the letter-confusion table: a letter group the classifier reads
// and what the page may hold instead, in the order tried.
struct CLetterConfusion {
    const char* pattern;
    std::vector<const char*> replacements;
};
const std::vector<CLetterConfusion>& LetterConfusionTable();
