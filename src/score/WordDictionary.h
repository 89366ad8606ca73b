#pragma once
// The word dictionary as the score model and the page score builder use it:
// the lyric lines of a staff re-hyphenated, recognised texts corrected.
// Recognition's word lists implement it; the model only calls it, and runs
// without one.

#include <string>

class IProgressJob;
struct CLyricLine;

class CWordDictionary {
public:
    virtual ~CWordDictionary() = default;
    // Corrects the words of the line's text in place and gives them the
    // dictionary's syllable marks ("|" inside a word).
    virtual int SyllablePass(CLyricLine& line, IProgressJob* progress) = 0;
    // The line's syllable boundaries into its numbers.
    virtual void SplitSyllables(CLyricLine& line) const { SplitLyricSyllables(line); }
    // A syllable as it is stored: unresolved wildcards dropped (blank:
    // turned into spaces).
    virtual std::string CleanWildcards(const std::string& text, bool blank) const = 0;
    // Corrects the words of a recognised text in place; without a word list
    // the text stays as it is.
    virtual void CorrectText(std::string& text) const {}

    // The boundaries 0, the position after every space or "|" of the text,
    // then the text's length.
    static void SplitLyricSyllables(CLyricLine& line);
};
