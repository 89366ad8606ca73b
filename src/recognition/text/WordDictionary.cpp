/*
 * Keeps a word list in memory and uses it to correct recognised text that may hold wildcard
 * letters and typical misreadings. Words are stored twice, with and without their "|" syllable
 * marks, and indexed by length, letter and position, so Lookup can intersect lists of word ids
 * instead of comparing strings. FuzzyLookup builds on it by dropping wildcards, swapping
 * confusable letters and handing what is still open to ResolveWildcards. CorrectText and
 * SyllablePass walk a text word by word and replace what FuzzyLookup can repair. Words must be
 * loaded before any of this finds a match.
 */
#include "recognition/text/WordDictionary.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/CodePage.h"
#include "score/LyricLines.h"
#include "score/ProgressJob.h"

namespace {

// "~" is missing here on purpose of the look-ups: Lookup treats it as an ordinary letter even when
// wildcards are allowed, and only the resolving and cleaning steps handle it as open.
constexpr const char* kLookupWildcards = "*@^$";
constexpr const char* kAllWildcards = "*@^$~";
// A text with more wildcard letters than this is not resolved letter by letter.
constexpr int kMaxResolvedWildcards = 3;

bool IsLookupWildcard(char c)
{
    return c == '*' || c == '@' || c == '^' || c == '$';
}
bool IsAnyWildcard(char c)
{
    return IsLookupWildcard(c) || c == '~';
}

// The result indexes the position lists, so it must be unsigned. Only ASCII letters fold; an
// accented capital and its small letter stay different.
unsigned char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Both lists must be in rising order for set_intersection. AddWord ensures that by appending ever
// larger ids.
void Intersect(std::vector<int32_t>& into, const std::vector<int32_t>& other)
{
    std::vector<int32_t> kept;
    std::set_intersection(into.begin(), into.end(), other.begin(), other.end(), std::back_inserter(kept));
    into.swap(kept);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement is not itself replaced. from
    // must not be empty, as an empty pattern is found everywhere.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

size_t FirstWildcard(const std::string& text, size_t from, const char* set)
{
    return text.find_first_of(set, from);
}

const char* LetterSet(char wildcard, bool upper)
{
    // Each set holds the whole alphabet, so the wildcard decides the order of the tries and not
    // which letters are possible. The first letter that makes a word wins: "@" begins with low
    // letters, "$" with ones that descend, and "^" with tall ones or, for an upper-case word, with
    // capitals.
    switch (wildcard) {
    case '*': return upper ? "'abcdefghijklmnopqrtsuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" : "'abcdefghijklmnopqrtsuvwxyz";
    case '@': return upper ? "'acemnosuvwxrzibdfghjklpqtyABCDEFGHIJKLMNOPQRSTUVWXYZ" : "'acemnosuvwxrzibdfghjklpqty";
    case '^': return upper ? "ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhkltij'acegmnopqrsuvwxyz" : "bdfhkltij'acegmnopqrsuvwxyz";
    case '$': return upper ? "gpqjyf'abcdehiklmnortsuvwxzABCDEFGHIJKLMNOPQRSTUVWXYZ" : "gpqjyf'abcdehiklmnortsuvwxz";
    default: return "'abcdefghijklmnopqrtsuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    }
}

// The texts left by deleting any selection of the wildcards from position from on.
void BuildVariants(const std::string& text, size_t from, std::vector<std::string>& out)
{
    const size_t at = FirstWildcard(text, from, kLookupWildcards);
    if (at == std::string::npos)
        return;
    // Variants that keep this wildcard come first, then the one without it, then those that drop
    // later ones too. "a*b@" yields "a*b", "ab@" and "ab", so the text with the most deletions
    // stands last.
    BuildVariants(text, at + 1, out);
    std::string shorter = text;
    shorter.erase(at, 1);
    out.push_back(shorter);
    BuildVariants(shorter, at, out);
}

} // namespace

const std::vector<CLetterConfusion>& LetterConfusionTable()
{
    // The pattern is what was read and the replacements are what may have been printed. Patterns
    // are case sensitive and are tried in this order, and the first repair that gives a word ends
    // the search, so moving a row can change results. A replacement may alter the word's length,
    // as "m" to "rn" does.
    static const std::vector<CLetterConfusion> table = {
        {"l", {"u", "i", "I", "T"}},
        {"c", {"e"}},
        {"e", {"c"}},
        {"m", {"rn"}},
        {"t", {"l"}},
        {"T", {"r"}},
        {"n", {"h", "ri"}},
        {"I", {"l", "L"}},
        {"Nl", {"M"}},
        {"ll", {"n"}},
        {"u", {"a"}},
        {"i", {"r", "f"}},
        {"In", {"m"}},
        {"ln", {"m"}},
        {"nl", {"m", "in"}},
        {"nI", {"m"}},
        {"U", {"Li"}},
        {"1", {"l", "I"}},
        {"f", {"r"}},
        {"l)", {"D"}},
        {"I)", {"D"}},
        {"(l", {"d"}},
        {"li", {"h"}},
        {"r", {"T"}},
        {"(", {"o"}},
    };
    return table;
}

// ---------------------------------------------------------------- loading

bool CWordListDictionary::Load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        return false;
    // Words are added to those already held, so a second load extends the dictionary. A file that
    // can't be opened or read leaves it as it was, and an empty file still counts as loaded.
    LoadFromText(bytes.str());
    return true;
}

void CWordListDictionary::LoadFromText(const std::string& utf8)
{
    size_t at = 0;
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (at < utf8.size()) {
        while (at < utf8.size() && isSpace(utf8[at]))
            ++at;
        const size_t start = at;
        while (at < utf8.size() && !isSpace(utf8[at]))
            ++at;
        if (at == start)
            break;
        // A token far longer than any kept word is not even converted.
        if (at - start > 4 * kMaxWordLetters)
            continue;
        const std::string_view token = std::string_view(utf8).substr(start, at - start);
        // ASCII bytes are the same in code page 1252 and need no conversion. A token that has no
        // form in that code page is left out.
        if (std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            AddWord(std::string(token));
        else if (std::optional<std::string> word = ToCp1252(token))
            AddWord(*word);
    }
    m_loaded = true;
}

void CWordListDictionary::AddWord(const std::string& word)
{
    std::string plain;
    plain.reserve(word.size());
    for (char c : word)
        if (c != '|')
            plain.push_back(c);
    if (plain.empty() || plain.size() > kMaxWordLetters || word.size() > 2 * kMaxWordLetters)
        return;
    // The id is the word's index in both m_plain and m_marked, so the two must grow together.
    // "ho|ly" gets the plain form "holy", length 4 and 2 syllables, and its id is listed under h
    // at 0, o at 1, l at 2 and y at 3. A repeated word simply gets another id.
    const int32_t id = int32_t(m_plain.size());
    const size_t length = plain.size();
    const size_t syllables = size_t(std::count(word.begin(), word.end(), '|')) + 1;
    if (m_lengths.size() < length + 1)
        m_lengths.resize(length + 1);
    if (m_syllables.size() < syllables + 1)
        m_syllables.resize(syllables + 1);
    m_syllables[syllables].push_back(id);
    // Taken after the resize above, which could otherwise leave the reference dangling.
    LengthEntry& entry = m_lengths[length];
    for (size_t p = 0; p < length; ++p) {
        std::vector<std::vector<int32_t>>& lists = entry.positions[Lower(plain[p])];
        if (lists.size() < p + 1)
            lists.resize(p + 1);
        lists[p].push_back(id);
    }
    m_longest = std::max(m_longest, length);
    m_marked.push_back(word);
    m_plain.push_back(std::move(plain));
}

std::string CWordListDictionary::GetWord(int id, bool marked) const
{
    if (id < 0 || id >= WordCount())
        return {};
    return marked ? m_marked[size_t(id)] : m_plain[size_t(id)];
}

// ---------------------------------------------------------------- look-ups

const std::vector<int32_t>* CWordListDictionary::PositionList(size_t length, unsigned char c, size_t position) const
{
    // Null stands for no word of this length with this letter here, so callers can give up at once
    // and need not handle an empty list.
    if (length >= m_lengths.size())
        return nullptr;
    const std::vector<std::vector<int32_t>>& lists = m_lengths[length].positions[Lower(char(c))];
    if (position >= lists.size() || lists[position].empty())
        return nullptr;
    return &lists[position];
}

// Answers the lowest matching id for a text without wildcards, -2 if wildcards are open and at
// least one word fits, and -1 for no match. candidates is filled only on a match. Letters are
// compared without ASCII case, and a syllables value below 1 accepts any number of syllables.
int CWordListDictionary::Lookup(const std::string& text, int syllables, bool wildcards,
                                std::vector<int32_t>* candidates) const
{
    // This value passes a test for >= 0 but is one past the last id, so GetWord answers an empty
    // string for it.
    if (text.empty())
        return WordCount();
    if (!wildcards && FirstWildcard(text, 0, kAllWildcards) != std::string::npos)
        return -1;
    if (text.size() > m_longest)
        return -1;
    const size_t length = text.size();
    std::vector<int32_t> found;
    size_t next = 0;
    bool wildcardSeen = false;
    // A syllable count gives the starting list, and the loop below then checks the letters from
    // position 0. Without one, the list of the first real letter is the start, which already
    // implies the length.
    if (syllables >= 1) {
        if (size_t(syllables) >= m_syllables.size() || m_syllables[size_t(syllables)].empty())
            return -1;
        found = m_syllables[size_t(syllables)];
        // Only words of the text's length can match.
        std::erase_if(found, [&](int32_t id) { return m_plain[size_t(id)].size() != length; });
        if (found.empty())
            return -1;
    } else {
        while (next < length && IsLookupWildcard(text[next])) {
            wildcardSeen = true;
            ++next;
        }
        // Nothing but wildcards gives no letter to start from, so it counts as no match here; with
        // a syllable count the same text can answer -2.
        if (next == length)
            return -1;
        const std::vector<int32_t>* list = PositionList(length, static_cast<unsigned char>(text[next]), next);
        if (!list)
            return -1;
        found = *list;
        ++next;
    }
    for (size_t p = next; p < length; ++p) {
        if (IsLookupWildcard(text[p])) {
            wildcardSeen = true;
            continue;
        }
        const std::vector<int32_t>* list = PositionList(length, static_cast<unsigned char>(text[p]), p);
        if (!list)
            return -1;
        // The list shrinks with each letter: for "ho*y" it holds words with h at 0, then those
        // with o at 1 too, then those with y at 3, while position 2 stays open.
        Intersect(found, *list);
        if (found.empty())
            return -1;
    }
    if (candidates)
        *candidates = found;
    return wildcardSeen ? -2 : found.front();
}

int CWordListDictionary::ResolveWildcards(std::string& text, int position, int syllables, bool upper) const
{
    int count = 0;
    for (char c : text)
        count += IsAnyWildcard(c) ? 1 : 0;
    // Each open wildcard can multiply the tries by up to 53 letters, so longer gaps are given up
    // at once. "~" counts here too.
    if (count > kMaxResolvedWildcards)
        return -1;
    return ResolveAt(text, position, syllables, upper, 0);
}

int CWordListDictionary::ResolveAt(std::string& text, int position, int syllables, bool upper, int depth) const
{
    // A negative position means the first wildcard. If there is none at the place named, a plain
    // look-up decides. text changes only when a word is found, so a failed try leaves the caller's
    // text intact.
    size_t at = position < 0 ? FirstWildcard(text, 0, kAllWildcards) : size_t(position);
    if (at == std::string::npos || at >= text.size() || !IsAnyWildcard(text[at]) || depth > kMaxResolvedWildcards)
        return Lookup(text, syllables, false);
    const auto hasOther = [&](const std::string& t, size_t skip) {
        for (size_t i = 0; i < t.size(); ++i)
            if (i != skip && IsAnyWildcard(t[i]))
                return true;
        return false;
    };
    // 1. Without the wildcard.
    std::string shorter = text;
    shorter.erase(at, 1);
    // Deleting comes first because a wildcard may be a speck and no letter. If others remain, the
    // recursion settles them, with one fewer at each depth.
    const int removed = hasOther(shorter, std::string::npos) ? ResolveAt(shorter, -1, syllables, upper, depth + 1)
                                                             : Lookup(shorter, syllables, false);
    if (removed >= 0) {
        text = shorter;
        return removed;
    }
    // 2. A single candidate fills every wildcard.
    if (!hasOther(text, at)) {
        // This look-up leaves the last wildcard open and collects each word that fits.
        std::vector<int32_t> candidates;
        const int found = Lookup(text, syllables, true, &candidates);
        if (found == -1)
            return -1;
        if (found >= 0)
            return found;
        if (candidates.size() == 1) {
            const std::string& word = m_plain[size_t(candidates.front())];
            for (size_t i = 0; i < text.size() && i < word.size(); ++i) {
                const char c = text[i];
                if (!IsLookupWildcard(c))
                    continue;
                // Letters that were read keep their case, and only the gap is filled. With "holy"
                // as the sole candidate, "HO^Y" becomes "HOLY" if upper is set; for "@" and "$"
                // the dictionary's letter is taken as it is.
                text[i] = (upper && (c == '*' || c == '^')) ? Upper(word[i]) : word[i];
            }
            return candidates.front();
        }
    }
    // 3. Letter by letter.
    const char wildcard = text[at];
    // With several candidates the order of the letter set decides: if "hat" and "hot" both fit
    // "h@t", a is tried before o and "hat" is taken.
    for (const char* letter = LetterSet(wildcard, upper); *letter; ++letter) {
        std::string tried = text;
        tried[at] = *letter;
        const int found = hasOther(tried, std::string::npos) ? ResolveAt(tried, -1, syllables, upper, depth + 1)
                                                             : Lookup(tried, syllables, false);
        if (found >= 0) {
            text = tried;
            return found;
        }
    }
    return -1;
}

int CWordListDictionary::FuzzyLookup(std::string& text, int syllables) const
{
    // The shorter the word, the fewer wildcards it may have: none up to 3 letters, one for 4 or 5,
    // two from 6 on. Texts of 0 or 1 letters have a limit of 0 and are refused even without
    // wildcards.
    const int limit = std::min(3, int(text.size()) / 2);
    if (WildcardCount(text) >= limit)
        return -1;
    std::vector<std::string> variants{text};
    BuildVariants(text, 0, variants);
    int result = -1;
    std::string match;
    // Read backwards, so the variant without any wildcard is tried first and the text as given
    // last. Each variant also goes through the confusion table before the next one gets its turn.
    for (auto v = variants.rbegin(); v != variants.rend() && result == -1; ++v) {
        result = Lookup(*v, syllables, true);
        if (result != -1) {
            match = *v;
            break;
        }
        for (const CLetterConfusion& entry : LetterConfusionTable()) {
            const std::string pattern = entry.pattern;
            // One place is repaired at a time and never two together: "hoty" becomes "holy"
            // through t to l. Moving on by 1 also catches overlapping places.
            for (size_t at = v->find(pattern); at != std::string::npos && result == -1; at = v->find(pattern, at + 1)) {
                for (const char* replacement : entry.replacements) {
                    std::string repaired = *v;
                    repaired.replace(at, pattern.size(), replacement);
                    result = Lookup(repaired, syllables, true);
                    if (result != -1) {
                        match = repaired;
                        break;
                    }
                }
            }
            // Leaves the table at the first hit, so that match and result stay a pair.
            if (result != -1)
                break;
        }
    }
    if (result >= 0) {
        text = match;
        return result;
    }
    // The match still has open wildcards. They are resolved in match, and text is replaced only if
    // that succeeds.
    if (result == -2) {
        const size_t at = FirstWildcard(match, 0, kAllWildcards);
        const int resolved =
            ResolveWildcards(match, at == std::string::npos ? -1 : int(at), syllables, IsUpperWord(match));
        if (resolved >= 0) {
            text = match;
            return resolved;
        }
    }
    return -1;
}

void CWordListDictionary::CorrectText(std::string& text) const
{
    // Done first, since the double quote separates words and two apostrophes do not.
    ReplaceAll(text, "''", "\"");
    size_t at = 0;
    while (at < text.size()) {
        int end = FindWordEnd(text, int(at));
        if (end < 0)
            end = int(text.size());
        std::string word = text.substr(at, size_t(end) - at);
        // An empty piece between two separators counts as a number and is skipped, as are real
        // numbers. A word found as it stands is left alone, so only unknown or incomplete words
        // reach the fuzzy search.
        if (!IsNumber(word) && !(!HasWildcard(word) && Lookup(word, 0, false) >= 0)) {
            std::string corrected = word;
            if (FuzzyLookup(corrected, 0) >= 0) {
                text.replace(at, word.size(), corrected);
                // The repaired word may differ in length, so its end is worked out anew before
                // stepping over the separator.
                end = int(at + corrected.size());
            }
        }
        at = size_t(end) + 1;
    }
}

void CWordListDictionary::SyllablePass(std::string& text, IProgressJob* progress) const
{
    if (progress)
        progress->BeginSubRange(1000);
    int done = 0;
    size_t at = 0;
    while (at < text.size()) {
        int end = FindWordEnd(text, int(at));
        if (end < 0)
            end = int(text.size());
        const std::string word = text.substr(at, size_t(end) - at);
        std::string plain;
        for (char c : word)
            if (c != '|')
                plain.push_back(c);
        // Each "|" adds a syllable, so "ho|ty" is looked up as "hoty" with 2 syllables. A repair
        // must have the same number of syllables.
        const int syllables = int(word.size() - plain.size()) + 1;
        if (!plain.empty() && !(!HasWildcard(plain) && Lookup(plain, syllables, false) >= 0)) {
            std::string corrected = plain;
            const int id = FuzzyLookup(corrected, syllables);
            if (id >= 0) {
                // Unlike CorrectText, this takes the dictionary's own spelling, with its case and
                // syllable marks: "ho|ty" becomes "ho|ly" if that is the stored form.
                const std::string marked = GetWord(id, true);
                text.replace(at, word.size(), marked);
                end = int(at + marked.size());
            }
        }
        at = size_t(end) + 1;
        if (progress && !text.empty()) {
            // at may have stepped past the end, hence the inner min. Position 30 in a text of 120
            // gives 250 of 1000, and only the difference from the last report is stepped.
            const int position = int(std::min<size_t>(1000, 1000 * std::min(at, text.size()) / text.size()));
            progress->Step(position - done);
            done = position;
        }
    }
    if (progress)
        progress->EndSubRange();
}

int CWordListDictionary::SyllablePass(CLyricLine& line, IProgressJob* progress)
{
    // A line that code page 1252 can't hold stays unchanged, because the word list and the
    // byte-wise helpers work in that code page. The answer is 0 in either case.
    std::optional<std::string> text = ToCp1252(line.text);
    if (!text)
        return 0;
    SyllablePass(*text, progress);
    line.text = DecodeToUtf8(*text, kEncodingCp1252);
    return 0;
}

std::string CWordListDictionary::CleanWildcards(const std::string& text, bool blank) const
{
    std::string cleaned = text;
    CleanWildcardsInPlace(cleaned, blank);
    return cleaned;
}

// ---------------------------------------------------------------- text helpers

std::vector<int> CWordListDictionary::SyllableBoundaries(const std::string& text)
{
    std::vector<int> boundaries;
    boundaries.reserve(size_t(std::count_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '|'; }))
                       + 2);
    // Each entry is where a piece starts, and the last is the text's length: "ho|ly day" gives 0,
    // 3, 6 and 9. An empty text gives 0 and 0.
    boundaries.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ' || text[i] == '|')
            boundaries.push_back(int(i + 1));
    boundaries.push_back(int(text.size()));
    return boundaries;
}

void CWordListDictionary::CleanWildcardsInPlace(std::string& text, bool blank)
{
    if (blank) {
        // All kinds become "*" first, so that a mixed run shrinks like a uniform one: "a*@b" turns
        // into "a**b", then "a*b", then "a b". Triples go before pairs, as pairs alone would leave
        // two blanks for "***".
        for (char& c : text)
            if (c == '~' || c == '@' || c == '^' || c == '$')
                c = '*';
        ReplaceAll(text, "***", "*");
        ReplaceAll(text, "**", "*");
        std::replace(text.begin(), text.end(), '*', ' ');
    } else {
        std::erase_if(text, [](char c) { return IsAnyWildcard(c); });
    }
}

int CWordListDictionary::FindWordEnd(const std::string& text, int from)
{
    // Answers the index of the separator itself, or -1 if the word runs to the end. An apostrophe
    // does not separate, so "don't" stays whole.
    for (size_t i = size_t(std::max(0, from)); i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case ' ':
        case ',':
        case '.':
        case '-':
        case '?':
        case '!':
        case ':':
        case '"':
        case '_': return int(i);
        case '(':
            // Brackets separate only at a word's edge. Inside a word they may be misread letters:
            // "h(ly" stays in one piece, so the confusion table can turn "(" into "o".
            if (i == 0 || text[i - 1] == ' ')
                return int(i);
            break;
        case ')':
            if (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '.' || text[i + 1] == ',')
                return int(i);
            break;
        default: break;
        }
    }
    return -1;
}

int CWordListDictionary::WildcardCount(const std::string& text)
{
    // "~" is not counted, so a text whose only open letter is "~" has no wildcard for HasWildcard
    // either.
    return int(std::count_if(text.begin(), text.end(), IsLookupWildcard));
}

bool CWordListDictionary::HasWildcard(const std::string& text)
{
    return WildcardCount(text) > 0;
}

bool CWordListDictionary::IsUpperWord(const std::string& text)
{
    int lower = 0, upper = 0;
    for (char c : text) {
        lower += (c >= 'a' && c <= 'z') ? 1 : 0;
        upper += (c >= 'A' && c <= 'Z') ? 1 : 0;
    }
    // A text without small letters is upper, even if it has no letters at all. Otherwise capitals
    // must outnumber small letters: "HOLy" is upper, while "Ho" with one of each is not.
    return lower == 0 || lower < upper;
}

bool CWordListDictionary::IsNumber(const std::string& text)
{
    // True for an empty text as well, which CorrectText uses to pass over empty pieces.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
