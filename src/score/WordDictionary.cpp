// The syllable boundaries of a lyric line, which need no word list.

#include "score/WordDictionary.h"

#include "score/LyricLines.h"

void CWordDictionary::SplitLyricSyllables(CLyricLine& line)
{
    line.numbers.clear();
    line.numbers.push_back(0);
    const int length = static_cast<int>(line.text.size());
    for (int i = 0; i < length; ++i) {
        const char c = line.text[static_cast<std::size_t>(i)];
        if (c == ' ' || c == '|')
            line.numbers.push_back(i + 1);
    }
    line.numbers.push_back(length);
}
