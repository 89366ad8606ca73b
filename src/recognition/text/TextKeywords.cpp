/*
 * Matches a recognised text against a fixed table of musical words, and judges whether an
 * unmatched text looks like a misread mark. LookUpTextKeyword works on a cleaned copy and searches
 * the table twice, first with punctuation kept and then with it dropped, so that punctuated keys
 * and loosely read words are both found. IsGarbledMarkText relies on the same look-up to let real
 * keywords through. Nothing is kept between calls.
 */
#include "recognition/text/TextKeywords.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "score/ScoreObject.h"

namespace {

constexpr uint32_t kDyns = MakeTag("dyns");
constexpr uint32_t kCre = MakeTag("cre-");
constexpr uint32_t kAcc = MakeTag("acc-");
constexpr uint32_t kTemp = MakeTag("temp");
constexpr uint32_t kRepe = MakeTag("repe");
constexpr uint32_t kTri = MakeTag("tri-");
constexpr uint32_t kAl8 = MakeTag("al8-");

// Compare takes the first entry that matches, so a new key must not be shadowed by an earlier one.
// Keys with a full stop, comma, hyphen or underscore can match in the first search only. "rit"
// catches "rit.-" in the second, but "D. C." has to be listed as written because it would shrink
// to "D C", which is no key.
constexpr CTextKeyword kKeywords[] = {
    {"p", kDyns, 5, false, ""},
    {"(p)", kDyns, 5, false, ""},
    {"pp", kDyns, 4, false, ""},
    {"ppp", kDyns, 3, false, ""},
    {"pppp", kDyns, 13, false, ""},
    {"f", kDyns, 8, true, ""},
    {"(f)", kDyns, 8, true, ""},
    {"ff", kDyns, 9, true, ""},
    {"fff", kDyns, 10, true, ""},
    {"ffff", kDyns, 14, true, ""},
    {"fp", kDyns, 15, true, ""},
    {"mf", kDyns, 7, true, ""},
    {"mp", kDyns, 6, true, ""},
    {"cresc", kCre, 1, true, "cresc."},
    {"cresc.", kCre, 1, true, "cresc."},
    {"cresc,", kCre, 1, true, "cresc."},
    {"crescendo", kCre, 1, true, ""},
    {"decrescendo", kCre, 2, true, ""},
    {"decr", kCre, 2, true, ""},
    {"decr.", kCre, 2, true, ""},
    {"dim.", kCre, 2, true, "dim."},
    {"dim", kCre, 2, true, "dim."},
    {"decresc.", kCre, 2, true, ""},
    {"decresc", kCre, 2, true, ""},
    {"accel", kAcc, 3, false, ""},
    {"accel.", kAcc, 3, false, ""},
    {"accelerando", kAcc, 3, false, ""},
    {"descel", kAcc, 4, false, ""},
    {"descel.", kAcc, 4, false, ""},
    {"descelerando", kAcc, 4, false, ""},
    {"poco ritard", kAcc, 9, false, "poco ritard."},
    {"poco rit", kAcc, 9, false, "poco rit."},
    {"poco rit.", kAcc, 9, false, "poco rit."},
    {"rit", kAcc, 9, false, ""},
    {"rit.", kAcc, 9, false, ""},
    {"rit,", kAcc, 9, false, ""},
    {"rit_", kAcc, 9, false, ""},
    {"ritard.", kAcc, 9, false, "ritard."},
    {"ritard", kAcc, 9, false, "ritard."},
    {"Lento", kTemp, 1, false, ""},
    {"Largo", kTemp, 2, false, ""},
    {"Adagio", kTemp, 3, false, ""},
    {"Andante", kTemp, 4, false, ""},
    {"Allegro", kTemp, 5, false, ""},
    {"Allegretto", kTemp, 6, false, ""},
    {"Presto", kTemp, 7, false, ""},
    {"Prestissimo", kTemp, 8, false, ""},
    {"atempo", kTemp, 9, false, ""},
    {"a tempo", kTemp, 9, false, ""},
    {"fine", kRepe, 5, false, ""},
    {"DC", kRepe, 11, false, ""},
    {"D.C.", kRepe, 11, false, ""},
    {"D. C.", kRepe, 11, false, ""},
    {"DS", kRepe, 12, false, ""},
    {"D.S.", kRepe, 12, false, ""},
    {"D. S.", kRepe, 12, false, ""},
    {"To Coda", kRepe, 9, false, ""},
    {"To Coda -", kRepe, 9, false, ""},
    {"ToCoda", kRepe, 9, false, ""},
    {"(l)- Coda", kRepe, 8, false, ""},
    {"(1)- Coda", kRepe, 8, false, ""},
    {"(I)- Coda", kRepe, 8, false, ""},
    {"Coda", kRepe, 8, false, ""},
    {"D.S. Al Coda", kRepe, 2, false, ""},
    {"D.X. Al Coda", kRepe, 2, false, ""},
    {"D.X Al Coda", kRepe, 2, false, ""},
    {"D S Al Coda", kRepe, 2, false, ""},
    {"S al Coda", kRepe, 2, false, ""},
    {"D S. Al C da", kRepe, 2, false, ""},
    {"D. C. Al Coda", kRepe, 1, false, ""},
    {"tr", kTri, 0, true, ""},
    {"Tr", kTri, 0, true, ""},
    {"8va", kAl8, 5, true, ""},
    {"8 a", kAl8, 5, true, ""},
    {"8a", kAl8, 5, true, ""},
    {"8vb", kAl8, 6, true, ""},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kKeywords) == 76);

void SingleBlanks(std::string& text)
{
    // The search resumes at the same index after an erase, so longer runs shrink to one blank too:
    // "a   b" loses a blank at 1, is found again at 1 and ends as "a b".
    for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at))
        text.erase(at, 1);
}

// Folds the 26 ASCII letters only; accented bytes must be equal as they are. The length test keeps
// a[i] in range and rules out prefixes.
bool EqualNoCase(const std::string& a, const char* b)
{
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<CTextKeyword> Compare(const std::string& text)
{
    // Case counts per entry: "P" finds the p entry, while "F" finds nothing because f is case
    // sensitive.
    for (const CTextKeyword& k : kKeywords)
        if (k.caseSensitive ? text == k.key : EqualNoCase(text, k.key))
            return k;
    return std::nullopt;
}

} // namespace

void TrimBlanks(std::string& text)
{
    // Only the blank character counts, so tabs stay. An all-blank text ends empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
}

std::optional<CTextKeyword> LookUpTextKeyword(const std::string& source)
{
    std::string text = source;
    TrimBlanks(text);
    // The wildcards go after the trim, so "~ rit" now starts with a blank and misses in the first
    // search; the second search trims again and finds it.
    std::erase_if(text, [](char c) { return c == '~' || c == '*' || c == '@' || c == '^' || c == '$'; });
    SingleBlanks(text);
    if (auto found = Compare(text))
        return found;
    std::erase_if(text, [](char c) { return c == '.' || c == '-' || c == ',' || c == '_'; });
    SingleBlanks(text);
    // Dropping punctuation can leave a blank at either end: "- rit." becomes " rit" and needs this
    // trim to match.
    TrimBlanks(text);
    return Compare(text);
}

bool IsGarbledMarkText(const std::string& text)
{
    const auto prose = [](char c) {
        // char may be signed, so the byte is made unsigned before the tests on accented letters.
        // 0xD7 and 0xF7 are the multiplication and division signs within the letter range. c must
        // not be 0 below because strchr also finds the terminating zero.
        const auto u = static_cast<unsigned char>(c);
        // Code page 1252 letters, the reader's wildcard letter, the blank and the punctuation of words.
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u != 0xD7 && u != 0xF7)
               || (c != 0 && std::strchr(" ~.,;:!?'\"-", c));
    };
    // A number (a bar's, a rest's count, a tuplet's) is what it reads.
    const size_t figures =
        size_t(std::find_if_not(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) - text.begin());
    // "12" and "12." both count as numbers; "12a" goes on to the test below.
    if (figures > 0 && (figures == text.size() || (figures + 1 == text.size() && text.back() == '.')))
        return false;
    // "8va" holds a figure but is a keyword, so it is not garbled. An empty text has no odd sign
    // and answers false.
    return !std::all_of(text.begin(), text.end(), prose) && !LookUpTextKeyword(text);
}
