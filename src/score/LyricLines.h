#pragma once
// One lyric line of a staff gathered for hyphenation: the columns that carry
// its syllables, the numbers the hyphenation fills in, and the text with a
// space after each word's last syllable and "|" between syllables.

#include <string>
#include <vector>

class CVerticalEventChunk;

struct CLyricLine {
    std::vector<CVerticalEventChunk*> events;
    std::vector<int> numbers;
    std::string text;
};
