// Writes a word list for the text recogniser: every word of a system word list,
// one per line in UTF-8, with "|" between its syllables. Hyphenation patterns
// stand in for syllables here: the marks are the hyphenation points the
// patterns allow with one letter at least on either side, which for most words
// are the syllable boundaries.
//
// wordlists WORDS PATTERNS OUTPUT

#include <hyphen.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The Latin-1 form of a UTF-8 word; none for a character Latin-1 cannot hold.
std::optional<std::string> Latin1(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const unsigned char d = static_cast<unsigned char>(utf8[++i]);
            if ((d & 0xC0) != 0x80)
                return std::nullopt;
            out.push_back(char(((c & 0x03) << 6) | (d & 0x3F)));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string Utf8(const std::string& latin1)
{
    std::string out;
    for (char ch : latin1) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Lower case for the patterns: ASCII, and Latin-1 capitals (one byte each there).
std::string Lower(const std::string& word, bool latin1)
{
    std::string out = word;
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            ch = char(c + 32);
        else if (latin1 && c >= 0xC0 && c <= 0xDE && c != 0xD7)
            ch = char(c + 32);
    }
    return out;
}

// Marks after the bytes the patterns allow, never inside a UTF-8 character.
std::string Marked(HyphenDict* dict, const std::string& word, bool latin1)
{
    const std::string lower = Lower(word, latin1);
    std::vector<char> hyphens(lower.size() + 5, 0);
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    const int failed = hnj_hyphen_hyphenate3(dict, lower.c_str(), int(lower.size()), hyphens.data(), nullptr, &rep,
                                             &pos, &cut, 1, 1, 1, 1);
    if (rep) {
        for (size_t i = 0; i < lower.size(); ++i)
            std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        out.push_back(word[i]);
        const bool continuation = i + 1 < word.size() && (static_cast<unsigned char>(word[i + 1]) & 0xC0) == 0x80;
        if (!failed && i + 1 < word.size() && (hyphens[i] & 1) && word[i] != '\'' && word[i + 1] != '\'' &&
            (latin1 || !continuation))
            out.push_back('|');
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: wordlists WORDS PATTERNS OUTPUT\n";
        return 2;
    }
    std::ifstream words(argv[1]);
    std::ifstream patterns(argv[2]);
    std::string encoding;
    std::getline(patterns, encoding);
    const bool latin1 = encoding.rfind("UTF-8", 0) != 0;
    HyphenDict* dict = hnj_hyphen_load(argv[2]);
    if (!words || !dict) {
        std::cerr << "wordlists: cannot read " << (words ? argv[2] : argv[1]) << "\n";
        return 1;
    }
    // The shortest syllables the patterns allow: the patterns' own minimums (set for
    // printed hyphenation) give way to one letter on either side.
    dict->lhmin = dict->rhmin = dict->clhmin = dict->crhmin = 1;
    for (HyphenDict* next = dict->nextlevel; next; next = next->nextlevel)
        next->lhmin = next->rhmin = next->clhmin = next->crhmin = 1;
    std::ofstream out(std::string(argv[3]) + ".part", std::ios::binary);
    std::string word;
    size_t written = 0;
    while (std::getline(words, word)) {
        if (!word.empty() && word.back() == '\r')
            word.pop_back();
        if (word.empty() || word.find_first_of(" \t|") != std::string::npos)
            continue;
        if (latin1) {
            const std::optional<std::string> narrow = Latin1(word);
            if (!narrow)
                continue;
            out << Utf8(Marked(dict, *narrow, true)) << '\n';
        } else {
            out << Marked(dict, word, false) << '\n';
        }
        ++written;
    }
    hnj_hyphen_free(dict);
    out.close();
    if (!out || std::rename((std::string(argv[3]) + ".part").c_str(), argv[3]) != 0) {
        std::cerr << "wordlists: cannot write " << argv[3] << "\n";
        return 1;
    }
    std::cout << argv[3] << ": " << written << " words\n";
    return 0;
}
