// The net check: the engine's text-symbol nets confirm, replace or reject the
// character reader's items, merge fragments and add confident symbols where no
// item lies; stray dots and commas over other items go.

#include <algorithm>
#include <array>

#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/text/TextRecognizer.h"

namespace {

// Codes run from 0 to 95 and index the threshold tables directly, so a code must pass ValidCode
// before it is used there.
constexpr int kCodes = 96;

bool IsLetterCode(int c)
{
    return (c >= 34 && c <= 59) || (c >= 66 && c <= 91);
}
bool IsDigitCode(int c)
{
    return c >= 17 && c <= 26;
}
bool IsLetterOrDigitCode(int c)
{
    return IsLetterCode(c) || IsDigitCode(c);
}
// Adding 31 gives the ASCII character: the accepted marks are ! " ( ) , - . : ; ? and the
// underscore.
bool IsPunctuationCode(int c)
{
    switch (c) {
    case 2:
    case 3:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
    case 27:
    case 28:
    case 32:
    case 64: return true;
    default: return false;
    }
}

// Goes through unsigned char so that bytes above 0x7F do not become negative. "A" is 65 and gives
// 34; "0" is 48 and gives 17.
int Code(char c)
{
    return static_cast<unsigned char>(c) - 31;
}

// The best reading must score above minimum and the runner-up below maximum, so a net that wavers
// between two symbols overrides nothing.
struct Pair {
    float minimum;
    float maximum;
};

// Limits for each symbol code. Below reject the net discredits an item, above accept a symbol
// without an item becomes one, and above agree it confirms a rejected item's alternative. The two
// override tables decide when the net replaces a reading. By default they ask far more against a
// classified item (0.9999) than against a rejected one (0.87).
struct Thresholds {
    std::array<float, kCodes> accept{};
    std::array<float, kCodes> reject{};
    std::array<float, kCodes> agree{};
    std::array<Pair, kCodes> overrideRejected{};
    std::array<Pair, kCodes> overrideClassified{};

    Thresholds()
    {
        accept.fill(0.44f);
        reject.fill(0.01f);
        reject[size_t(Code('e'))] = 0.03f;
        agree.fill(0.8f);
        for (auto [c, v] : {std::pair{'2', 0.38f},
                            {'8', 0.19f},
                            {'a', 0.31f},
                            {'c', 0.19f},
                            {'e', 0.12f},
                            {'n', 0.17f},
                            {'r', 0.1f},
                            {'s', 0.15f},
                            {'t', 0.21f},
                            {'w', 0.63f}})
            agree[size_t(Code(c))] = v;
        overrideRejected.fill({0.87f, 0.02f});
        for (auto [c, p] : {std::pair{',', Pair{0.87f, 0.18f}},
                            {'.', {0.87f, 0.07f}},
                            {'C', {0.57f, 0.02f}},
                            {'F', {0.5f, 0.02f}},
                            {'P', {0.64f, 0.02f}},
                            {'_', {0.76f, 0.3f}},
                            {'a', {0.14f, 0.1f}},
                            {'e', {0.82f, 0.02f}},
                            {'f', {0.25f, 0.07f}},
                            {'g', {0.87f, 0.24f}},
                            {'n', {0.14f, 0.06f}},
                            {'r', {0.4f, 0.19f}},
                            {'s', {0.79f, 0.1f}},
                            {'t', {0.25f, 0.13f}}})
            overrideRejected[size_t(Code(c))] = p;
        overrideClassified.fill({0.9999f, 0.0007f});
        for (auto [c, p] : {std::pair{'1', Pair{0.9975f, 0.0037f}},
                            {'8', {0.7051f, 0.0539f}},
                            {'B', {0.3845f, 0.066f}},
                            {'I', {0.9983f, 0.0019f}},
                            {'N', {0.5785f, 0.0302f}},
                            {'c', {0.7588f, 0.3105f}},
                            {'e', {0.752f, 0.0206f}},
                            {'f', {0.1259f, 0.0444f}},
                            {'h', {0.639f, 0.0209f}},
                            {'i', {0.2529f, 0.2792f}},
                            {'n', {0.6882f, 0.3657f}},
                            {'r', {0.8729f, 0.0063f}},
                            {'s', {0.3453f, 0.0279f}},
                            {'t', {0.1459f, 0.043f}}})
            overrideClassified[size_t(Code(c))] = p;
    }
};

// Built on the first call and shared afterwards.
const Thresholds& Tables()
{
    static const Thresholds tables;
    return tables;
}

bool ValidCode(int c)
{
    return c >= 0 && c < kCodes;
}

// A symbol without alternatives gives -1, which ValidCode and both class tests refuse.
int BestCode(const tessel::ComplexSymbolData& symbol)
{
    return symbol.AlternativeCount() > 0 ? symbol.ClassAt(0) : -1;
}
float Score(const tessel::ComplexSymbolData& symbol)
{
    return symbol.AlternativeCount() > 0 ? float(symbol.ProbabilityAt(0)) : 0.0f;
}
// A lone reading has a runner-up of 0, which is below every maximum in the tables.
float SecondScore(const tessel::ComplexSymbolData& symbol)
{
    return symbol.AlternativeCount() > 1 ? float(symbol.ProbabilityAt(1)) : 0.0f;
}

// The comparisons are strict, so boxes that only share an edge do not overlap.
bool Overlap(const LTRBRect& a, const LTRBRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Bytes outside A to Z pass unchanged, including the Latin-1 umlauts stored in item texts.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

// Codes 0 and 62 depart from the plus 31 rule, which would give 62 a closing square bracket. Codes
// outside the table give an empty string.
std::string TextSymbolCodeToString(int code)
{
    if (code == 0)
        return "X";
    if (code == 62)
        return "}";
    if (code < 1 || code >= kCodes)
        return {};
    return std::string(1, char(code + 31));
}

// Gives 0 for a name it does not know. Code 0 is neither a letter, a digit nor punctuation, so
// even a match on it leads to no reading in ApplyNetReading.
int TextSymbolCodeFromName(const std::string& name)
{
    if (name.size() == 1) {
        const char c = name[0];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return Code(c);
        switch (c) {
        case '"': return 3;
        case '*': return 11;
        case ',': return 13;
        case '-': return 14;
        case '.': return 15;
        case ':': return 27;
        case ';': return 28;
        case '?': return 32;
        case '_': return 64;
        default: return 0;
        }
    }
    // A leading underscore is dropped: "_a" reads as "a". The rest is a single character, so the
    // call goes one level deep.
    if (name.size() == 2 && name[0] == '_')
        return TextSymbolCodeFromName(name.substr(1));
    if (name.size() == 2 && name[0] == 's') {
        switch (name[1]) {
        case 'a': return 8;
        case 'c': return 13;
        case 'd': return 15;
        case 'e': return 2;
        case 'f': return 6;
        case 'h': return 120; // never a net code
        case 'i': return 27;
        case 'j': return 28;
        case 'l': return 9;
        case 'm': return 14;
        case 'n': return 7;
        case 'q': return 32;
        case 'r': return 10;
        case 's': return 16;
        case 't': return 30;
        default: return 0;
        }
    }
    return 0;
}

// Writes the symbol's best reading into the item and marks it classified (status 1). For any other
// kind of code it returns false and leaves the item as it was.
bool CTextRecognizer::ApplyNetReading(CTextItem& item, const tessel::ComplexSymbolData& symbol)
{
    const int c = BestCode(symbol);
    if (IsLetterOrDigitCode(c)) {
        const std::string t = TextSymbolCodeToString(c);
        // When the texts differ only in case, the item keeps its own: an item "S" stays "S" under
        // a net reading of "s".
        if (!(item.text.size() == t.size() && LowerAscii(item.text[0]) == LowerAscii(t[0])))
            item.text = t;
        item.alternative.clear();
        item.status = 1;
        // The codes are A, O, U, a, o and u, replaced by their single-byte Latin-1 umlauts. Here
        // the net's case wins, even where the item's case was kept above.
        if (symbol.Alternative(0).flags & tessel::kDiaeresisFlag) {
            switch (c) {
            case 34: item.text = "\xC4"; break;
            case 48: item.text = "\xD6"; break;
            case 54: item.text = "\xDC"; break;
            case 66: item.text = "\xE4"; break;
            case 80: item.text = "\xF6"; break;
            case 86: item.text = "\xFC"; break;
            default: break;
            }
            item.umlaut = 1;
        }
        return true;
    }
    if (IsPunctuationCode(c)) {
        // An underscore reading (64) is stored as a hyphen (14).
        item.text = TextSymbolCodeToString(c == 64 ? 14 : c);
        item.alternative.clear();
        item.status = 1;
        return true;
    }
    return false;
}

// Returns true only when the item has taken the net's reading; the caller then also takes over the
// symbol's box. On false the item may still have changed, since a very low score rejects it.
bool CTextRecognizer::DecideNetReading(CTextItem& item, const tessel::ComplexSymbolData& symbol)
{
    const int c = BestCode(symbol);
    if (!ValidCode(c))
        return false;
    const Thresholds& t = Tables();
    const float score = Score(symbol);
    if (score < t.reject[size_t(c)]) {
        // The old text moves to the alternative, so that a later symbol of the same code can still
        // confirm it. An item that was not classified keeps the alternative it had.
        if (item.status == 1) {
            item.alternative = item.text;
            item.text = "*";
        }
        item.status = -1;
        return false;
    }
    Pair pair{};
    switch (item.status) {
    // Status 4 marks an item that has absorbed other fragments under this symbol. Its old text
    // covers only a part, so the net's reading is taken without further thresholds.
    case 4: return ApplyNetReading(item, symbol);
    case -1:
    case -2:
        // When the net names the same symbol as the rejected reading, a lower score is enough for
        // many letters: an "e" needs more than 0.12 here, but more than 0.82 to replace a
        // different reading.
        if (TextSymbolCodeFromName(item.alternative) == c && score > t.agree[size_t(c)])
            return ApplyNetReading(item, symbol);
        pair = t.overrideRejected[size_t(c)];
        break;
    case 1: pair = t.overrideClassified[size_t(c)]; break;
    default: return false;
    }
    if (score > pair.minimum && SecondScore(symbol) < pair.maximum)
        return ApplyNetReading(item, symbol);
    return false;
}

// Returns the index of the first item that fits the symbol, or -1, and may erase further fragments
// behind it. The scan relies on the items being ordered by left edge. The cursor carries over from
// symbol to symbol, so each search starts near the last one.
int CTextRecognizer::FindItemsInSymbol(const tessel::ComplexSymbolData& symbol, size_t& cursor)
{
    std::vector<CTextItem>& items = m_ocr->TextItems();
    if (items.empty())
        return -1;
    const int32_t x = symbol.x, y = symbol.y, w = symbol.width, h = symbol.height;
    // Erasures may have left the cursor past the end. The empty list has already returned, so
    // size() - 1 cannot wrap.
    cursor = std::min(cursor, items.size() - 1);
    while (cursor > 0 && items[cursor].rect.left >= x - 1)
        --cursor;
    const float score = Score(symbol);
    const int c = BestCode(symbol);
    int found = -1;
    for (size_t i = cursor; i < items.size() && items[i].rect.left <= x + w + 1;) {
        const LTRBRect& r = items[i].rect;
        // The item may hold a dot or accent the net's symbol leaves out (an "i" or "j"): it stands
        // over the symbol's columns and covers its rows, the symbol at least half its height.
        const bool columns = r.left >= x - 1 && r.right <= x + w + 1;
        // For an "i" whose item spans rows 100 to 130 and whose symbol spans 112 to 130, the
        // second form holds: twice 18 is 36, at least 30.
        const bool rows =
            (r.top >= y - 1 && r.bottom <= y + h + 1) || (r.top <= y && r.bottom >= y + h && 2 * h >= r.bottom - r.top);
        const bool inside = columns && rows;
        if (!inside) {
            ++i;
            continue;
        }
        if (found < 0) {
            found = int(i);
            cursor = i;
            // A symbol this weak may still be compared with its first item, but it must not
            // swallow others.
            if (score < 0.18f)
                break;
            ++i;
            continue;
        }
        // A confident letter or digit absorbs every further item inside its box, and a colon
        // absorbs its second dot. The index i stays put, because the next item moves into the
        // erased place, and found stays valid because it is smaller than i.
        if ((score > 0.9f && IsLetterOrDigitCode(c)) || (c == 27 && items[i].text == ".")) {
            items.erase(items.begin() + std::ptrdiff_t(i));
            items[size_t(found)].status = 4;
            continue;
        }
        ++i;
    }
    return found;
}

// Each net symbol either judges the item under it or, where there is none, may become an item
// itself. Symbols with no letter, digit or punctuation among their alternatives are passed over.
void CTextRecognizer::MergeNetSymbols()
{
    std::vector<CTextItem>& items = m_ocr->TextItems();
    if (items.empty())
        return;
    size_t cursor = 0;
    // A copy, since inserting into items may move its elements. New items take from it the fields
    // that the net does not supply; it follows the last item matched.
    CTextItem pattern = items.front();
    for (const auto& held : m_netSymbols) {
        if (!held)
            continue;
        const tessel::ComplexSymbolData& symbol = *held;
        bool wanted = false;
        for (size_t k = 0; k < symbol.AlternativeCount() && !wanted; ++k) {
            const int code = symbol.ClassAt(k);
            wanted = IsLetterOrDigitCode(code) || IsPunctuationCode(code);
        }
        if (!wanted)
            continue;
        const int found = FindItemsInSymbol(symbol, cursor);
        const LTRBRect rect{symbol.x, symbol.y, symbol.x + symbol.width, symbol.y + symbol.height};
        if (found >= 0) {
            CTextItem& item = items[size_t(found)];
            // The item keeps its own box unless the net's reading was adopted.
            if (DecideNetReading(item, symbol))
                item.rect = rect;
            pattern = item;
            continue;
        }
        const int c = BestCode(symbol);
        // With no item to support it, the symbol must score above 0.44 to be added.
        if (!ValidCode(c) || Score(symbol) <= Tables().accept[size_t(c)])
            continue;
        CTextItem added = pattern;
        added.rect = rect;
        if (ApplyNetReading(added, symbol)) {
            cursor = std::min(cursor, items.size());
            items.insert(items.begin() + std::ptrdiff_t(cursor), added);
            ++cursor; // still on the item it was on
        }
    }
}

// Removes classified dots and commas whose box overlaps another item. Each is erased at once, so
// of two overlapping dots the first goes and the second stays, unless it meets something else.
void CTextRecognizer::RemoveOverlappingPunctuation()
{
    std::vector<CTextItem>& items = m_ocr->TextItems();
    for (size_t i = 0; i < items.size();) {
        const CTextItem& item = items[i];
        if (item.status != 1 || (item.text != "." && item.text != ",")) {
            ++i;
            continue;
        }
        bool removed = false;
        // Left order says nothing about right edges, so a narrow item may hide a wider one before
        // it. The search therefore goes on until an item ends more than 100 pixels to the left:
        // for a dot at 500, one ending at 420 is passed and one ending at 390 stops it.
        for (size_t j = i; j-- > 0 && items[j].rect.right + 100 >= item.rect.left;)
            if (Overlap(item.rect, items[j].rect)) {
                removed = true;
                break;
            }
        // To the right the order by left edge suffices: once an item starts beyond the dot's right
        // edge, no later one can overlap it.
        for (size_t j = i + 1; !removed && j < items.size() && item.rect.right >= items[j].rect.left; ++j)
            if (Overlap(item.rect, items[j].rect))
                removed = true;
        if (removed)
            items.erase(items.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}
