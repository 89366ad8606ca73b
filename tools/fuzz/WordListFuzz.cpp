// The word-list reader on arbitrary bytes, then look-ups, corrections and the
// syllable pass over words cut from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recognition/text/WordDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CWordListDictionary words;
    words.LoadFromText(bytes);
    for (int id = -1; id <= words.WordCount(); ++id)
        words.GetWord(id, (id & 1) != 0);
    // Queries: the bytes cut at each newline, with wildcard letters in the mix.
    size_t from = 0;
    for (int n = 0; n < 64 && from < bytes.size(); ++n) {
        size_t end = bytes.find('\n', from);
        if (end == std::string::npos)
            end = bytes.size();
        std::string text = bytes.substr(from, std::min<size_t>(end - from, 80));
        from = end + 1;
        std::vector<int32_t> candidates;
        words.Lookup(text, n % 4, (n & 1) != 0, &candidates);
        std::string resolved = text;
        words.ResolveWildcards(resolved, -1, n % 3, (n & 2) != 0);
        std::string fuzzy = text;
        words.FuzzyLookup(fuzzy, n % 3);
        std::string corrected = text;
        words.CorrectText(corrected);
        std::string line = text;
        words.SyllablePass(line, nullptr);
        CWordListDictionary::SyllableBoundaries(line);
        CWordListDictionary::CleanWildcardsInPlace(corrected, (n & 1) != 0);
    }
    return 0;
}
