// Reading of glyph components into text items: the dot and dash shortcuts, the
// classification with its range check, re-reading with neighbouring ink, splitting
// of wide components and the digit path.

#include <algorithm>
#include <cstring>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/OcrText.h"
#include "recognition/engine/SvmOcrEngine.h"

using ocr::HasAny;

namespace {

// The first width TakeWindow refuses: a glyph 350 pixels wide is still read, one of 351 becomes
// "*".
constexpr int32_t kMaxReadWidth = 351;
// Glyphs below this height are tried as a dot or dash before the classifier sees them; a dot must
// also be narrower than this.
constexpr int32_t kSmallGlyphRows = 12;
// At this height or less, a glyph that is neither dot nor dash becomes "*" without being
// classified.
constexpr int32_t kSpeckRows = 6;
constexpr int32_t kMinSplitWidth = 14;
constexpr int32_t kMinCutMargin = 3;
constexpr int32_t kMaxGoodCount = 6;
// Lies below the 0.5 that AddGlyphs asks for, so a mark with this score stands only as the single
// glyph of its component; two dashes from a split are dropped.
constexpr double kShortcutScore = 0.25;
constexpr const char* kLowScoreMarks = ".-=_/";

// Punctuation classes "s?" by their second character.
struct PunctuationClass {
    char second;
    char character;
};
constexpr PunctuationClass kPunctuation[] = {
    {'a', '\''}, {'m', '-'}, {'e', '!'}, {'h', '#'}, {'n', '&'}, {'l', '('}, {'r', ')'}, {'c', ','},
    {'d', '.'},  {'j', ';'}, {'t', '='}, {'q', '?'}, {'f', '%'}, {'i', ':'}, {'s', '/'},
};

// Turns a class name into its text: "_a" gives "a" and "sm" gives "-". A lone "s" or an "s" pair
// absent from the table comes back unchanged.
std::string ClassCharacter(const std::string& name)
{
    if (name.size() >= 2 && name[0] == '_')
        return name.substr(1);
    if (name.size() >= 2 && name[0] == 's') {
        for (const PunctuationClass& p : kPunctuation)
            if (p.second == name[1])
                return std::string(1, p.character);
    }
    return name;
}

double ReadingScore(const std::string& text)
{
    return HasAny(text, kLowScoreMarks) ? kShortcutScore : 1.0;
}

// cp1252 umlauts of a, A, u, U, o, O.
char WithUmlaut(char c)
{
    switch (c) {
    case 'a': return '\xE4';
    case 'A': return '\xC4';
    case 'u': return '\xFC';
    case 'U': return '\xDC';
    case 'o': return '\xF6';
    case 'O': return '\xD6';
    default: return c;
    }
}

} // namespace

// Keeps the pointer, not a copy, so the image must outlive the readings that follow. A null source
// turns off re-reading in ReadRectangle; AddGlyphs adds the origin to each stored rectangle.
void COcrEngine::SetPageImage(const CImage* source, int32_t originX, int32_t originY)
{
    m_source = source;
    m_originX = originX;
    m_originY = originY;
}

void COcrEngine::Keep(const CTextItem& item, bool keep)
{
    if (keep)
        m_componentItems.push_back(item);
}

// Leaves out the one-pixel border so that ragged edges don't count. A 10 by 10 box has 64 inner
// pixels and needs at least 52 of them inked. The size check also keeps the divisor above zero.
bool COcrEngine::IsDot(const CImage& image, const LTRBRect& rect, int32_t windowX, int32_t windowY) const
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width <= 2 || height < 3)
        return false;
    const double inner = double(width - 2) * double(height - 2);
    const int32_t ink = image.CountInk(windowX + 1, windowY + 1, windowX + width - 1, windowY + height - 1);
    const double ratio = double(width) / double(height);
    return ink / inner >= 0.8 && ratio >= 0.8 && ratio <= 1.2;
}

// Counts ink over the full box but divides by the area without its border, so the quotient can
// exceed 1: a solid 12 by 4 bar gives 48 / 20 = 2.4.
bool COcrEngine::IsDash(const CImage& image, const LTRBRect& rect, int32_t windowX, int32_t windowY) const
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width <= 2 || height <= 2 || double(width) / double(height) < 1.5)
        return false;
    const int32_t ink = image.CountInk(windowX, windowY, windowX + width, windowY + height);
    return ink / (double(width - 2) * double(height - 2)) > 0.8;
}

// Returns true when the glyph is settled here and false when the classifier must decide. A dot or
// dash is counted, and stored if keep is set; a speck is neither, so it has no weight in a split's
// average.
bool COcrEngine::ReadSmallGlyph(const CImage& image, const LTRBRect& rect, CTextItem& item, bool keep, int32_t& counter,
                                int32_t windowX, int32_t windowY, double& score)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (height >= kSmallGlyphRows)
        return false;
    const bool dot = width < kSmallGlyphRows && IsDot(image, rect, windowX, windowY);
    if (dot || IsDash(image, rect, windowX, windowY)) {
        CTextItem mark = item;
        mark.rect = rect;
        mark.text = dot ? "." : "-";
        mark.alternative = dot ? "." : "";
        mark.status = 1;
        Keep(mark, keep);
        item.text = mark.text;
        item.alternative.clear();
        ++counter;
        score = kShortcutScore;
        return true;
    }
    if (height <= kSpeckRows) {
        item.text = "*";
        item.alternative.clear();
        score = 0.0;
        return true;
    }
    return false;
}

// Needs features prepared for the current window. It leaves its answer in the shared m_result,
// which the next classification overwrites, so ReadRectangle copies it out before it reads
// anything else.
void COcrEngine::Classify(const LTRBRect& rect)
{
    int32_t rawWidth = 0;
    int32_t rawHeight = 0;
    m_glyphFeatures.Compute(kGlyphFeatureCount, m_features, rawWidth, rawHeight);
    std::string name = ClassifyGlyph(m_features);
    m_result.rect = rect;
    // This class is accepted ahead of the range check and skips the mapping in ClassCharacter.
    if (name == std::string(1, kSharpS)) {
        m_result.text = name;
        m_result.alternative.clear();
        m_result.status = 1;
        m_result.confidence = m_characterTest.Decide(m_features);
        return;
    }
    m_result.status = 1;
    if (!name.empty() && name[0] == '*') {
        m_result.status = -1;
    } else if (!name.empty()) {
        const bool outOfRange =
            name.size() >= 2 ? IsOutOfRange(m_features, name[0], name[1]) : IsOutOfRange(m_features, '\0', name[0]);
        if (outOfRange) {
            // The star sends the name into the rejection branch below, which keeps the rest as the
            // alternative: "sm" out of range yields text "*" and alternative "sm", with status -2.
            name.insert(name.begin(), '*');
            m_result.status = -2;
        }
    }
    if (name.empty() || name[0] == '*') {
        // Every rejected glyph gets its own confidence, never the previous glyph's.
        m_result.alternative = name.empty() ? std::string() : name.substr(1);
        m_result.text = "*";
        m_result.confidence = 0;
        if (m_result.status > 0)
            m_result.status = -1;
        return;
    }
    m_result.text = ClassCharacter(name);
    m_result.alternative.clear();
    m_result.confidence = m_characterTest.Decide(m_features);
}

// Fits the rectangle's rows to those the picture reports. The window may lie elsewhere than the
// rectangle, so only the shift is carried over: with windowY 10, rect.top 40 and picture rows 13
// to 30, the rectangle becomes 43 to 61 and windowY 13. The picture's bottom row is inclusive,
// hence the + 1.
bool COcrEngine::TakeWindow(const CImage& image, LTRBRect& rect, CTextItem& item, int32_t windowX, int32_t& windowY)
{
    if (rect.bottom - rect.top <= 1 || rect.right - rect.left >= kMaxReadWidth) {
        item.text = "*";
        item.alternative.clear();
        return false;
    }
    m_picture.SetGlyph(&image, rect, windowX, windowY);
    rect.top += m_picture.GetTop() - windowY;
    rect.bottom = rect.top + (m_picture.GetBottom() - m_picture.GetTop() + 1);
    windowY = m_picture.GetTop();
    return true;
}

// Tries the cheap shortcuts first, then the classifier, then a second look at the page, and last a
// split. The counter grows with each glyph found, rejected ones included, and the return value is
// a score from 0 to 1.
double COcrEngine::ReadRectangle(const CImage& image, LTRBRect rect, CTextItem& item, bool split, bool keep,
                                 int32_t& counter, int32_t windowX, int32_t windowY)
{
    if (!TakeWindow(image, rect, item, windowX, windowY))
        return 0.0;

    double score = 0.0;
    if (ReadSmallGlyph(image, rect, item, keep, counter, windowX, windowY, score))
        return score;

    m_glyphFeatures.Prepare(0);
    Classify(rect);
    const int32_t inkCount = item.inkCount;
    item.rect = m_result.rect;
    item.text = m_result.text;
    item.alternative = m_result.alternative;
    item.status = m_result.status;
    item.confidence = m_result.confidence;
    item.inkCount = inkCount;

    if (item.status >= 0) {
        ++counter;
        // Status 2 marks an accepted glyph that follows another in the same component.
        if (counter > 1)
            item.status = 2;
        Keep(item, keep);
        return ReadingScore(item.text);
    }

    if (keep && counter == 0 && m_source != nullptr) {
        const int32_t ink = m_source->CountInk(rect.left, rect.top, rect.right, rect.bottom);
        // With 100 ink pixels on the page, a component holding 90 is read again and one holding 96
        // is not.
        if (0.95 * ink > item.inkCount) {
            // The rectangle also holds a neighbour's ink: read it as it is on the page.
            const std::string alternative = item.alternative;
            int32_t reread = 0;
            // Here the rectangle is its own window, since the page image shares its coordinates.
            // With split and keep off, the inner call can neither re-read, split nor store, so the
            // recursion ends after one level.
            const double rereadScore = ReadRectangle(*m_source, rect, item, false, false, reread, rect.left, rect.top);
            if (rereadScore > 0.0)
                item.status = 3;
            else
                item.alternative = alternative;
            item.inkCount = ink;
            counter = 0;
            return rereadScore;
        }
    }
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    // A glyph 20 wide and 40 high just qualifies; at 41 high it is too slender.
    if (split && double(width) / double(height) >= 0.5 && width > kMinSplitWidth) {
        const std::string alternative = item.alternative;
        const int32_t before = counter;
        const double splitScore = SplitGlyph(image, rect, item, counter, windowX, windowY);
        // Reading the left part has overwritten the alternative, so the whole glyph's candidate is
        // put back, but only for the component's first glyph.
        if (before == 0 && !alternative.empty())
            item.alternative = alternative;
        return splitScore;
    }
    ++counter;
    Keep(item, keep);
    return 0.0;
}

// Cuts near the middle and reads both parts through ReadRectangle, which may split them again;
// each part is narrower than the whole, so this ends. The item returns with the left part's
// reading, while the right part's glyphs survive only in m_componentItems.
double COcrEngine::SplitGlyph(const CImage& image, const LTRBRect& rect, CTextItem& item, int32_t& counter,
                              int32_t windowX, int32_t windowY)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    // Column measure: the longer white run from the top or from the bottom.
    const auto measure = [&](int32_t x) {
        // In a column of 20 rows with ink in rows 5 to 7, the runs are 5 and 12, so it measures
        // 12. A blank column measures the full height and beats any inked one.
        int32_t fromTop = 0;
        while (fromTop < height && image.GetBit(windowX + x, windowY + fromTop) == 0)
            ++fromTop;
        int32_t fromBottom = 0;
        while (fromBottom < height && image.GetBit(windowX + x, windowY + height - 1 - fromBottom) == 0)
            ++fromBottom;
        return std::max(fromTop, fromBottom);
    };
    const int32_t middle = width / 2;
    int32_t cut = middle;
    int32_t best = measure(middle);
    // Searches outward from the middle, for width 40 from column 11 to 29. Strict comparisons
    // leave ties with the cut nearest the middle, and with the right side at equal distance.
    for (int32_t j = 0; j < width / 4; ++j) {
        const int32_t oldBest = best;
        const int32_t right = measure(middle + j);
        if (right > best) {
            best = right;
            cut = middle + j;
        }
        const int32_t left = measure(middle - j);
        if (left > oldBest && left > right) {
            best = left;
            cut = middle - j;
        }
    }
    if (cut < kMinCutMargin || width - cut < kMinCutMargin)
        cut = middle;

    // The right part counts on from the left part's glyphs, so that every glyph
    // after the component's first is marked as such.
    const LTRBRect leftRect{rect.left, rect.top, rect.left + cut, rect.bottom};
    const LTRBRect rightRect{rect.left + cut, rect.top, rect.right, rect.bottom};
    const int32_t start = counter;
    int32_t leftCounter = start;
    const double leftScore = ReadRectangle(image, leftRect, item, true, true, leftCounter, windowX, windowY);
    CTextItem rightItem = item;
    int32_t rightCounter = leftCounter;
    const double rightScore =
        ReadRectangle(image, rightRect, rightItem, true, true, rightCounter, windowX + cut, windowY);
    counter = rightCounter;

    // Weights each score by area and glyph count. With width 30, height 20 and cut 12, an accepted
    // left glyph and a rejected right one give 240 / (240 + 360) = 0.4, too low for AddGlyphs to
    // keep the split.
    const double leftWeight = double(cut) * height * (leftCounter - start);
    const double rightWeight = double(width - cut) * height * (rightCounter - leftCounter);
    const double weights = leftWeight + rightWeight;
    // Neither part yielded a glyph: nothing was read.
    return weights > 0.0 ? (leftScore * leftWeight + rightScore * rightWeight) / weights : 0.0;
}

// Unlike ReadRectangle, neither re-reads nor splits, and leaves the counter alone for a classified
// digit. Nothing is stored then, so AddGlyphs adds the item itself.
double COcrEngine::ReadDigitRectangle(const CImage& image, LTRBRect rect, CTextItem& item, int32_t& counter,
                                      int32_t windowX, int32_t windowY)
{
    if (!TakeWindow(image, rect, item, windowX, windowY))
        return 0.0;

    double score = 0.0;
    if (ReadSmallGlyph(image, rect, item, true, counter, windowX, windowY, score))
        return score;
    // Tested after the shortcuts, so that a solid dot or dash is still read while a larger solid
    // block is rejected.
    if (m_picture.GetInkDensity() == 1.0) {
        item.text = "*";
        item.alternative.clear();
        return 0.0;
    }
    m_glyphFeatures.Prepare(0);
    int32_t best = -1;
    const int32_t digit = m_digits.Recognize(m_glyphFeatures, rect, nullptr, &best);
    item.rect = rect;
    item.text = std::string(1, CDigitClassifier::DigitChar(digit));
    item.alternative = digit < 0 ? std::string(1, CDigitClassifier::DigitChar(best)) : std::string();
    return ReadingScore(item.text);
}

// Moves the component's glyphs to the page list, or a single item in their place when the reading
// is poor: more than six glyphs, or a score below 0.5 unless exactly one was counted.
void COcrEngine::AddGlyphs(CTextItem& item, int32_t counter, double score)
{
    const bool good = (counter <= kMaxGoodCount && score >= 0.5) || counter == 1;
    if (!good) {
        m_componentItems.clear();
        item.status = -1;
    }
    const size_t count = m_componentItems.size();
    if (count == 0) {
        m_componentItems.push_back(item);
        if (m_componentItems.back().text.empty())
            m_componentItems.back().text = "*";
    }
    for (CTextItem glyph : m_componentItems) {
        glyph.rect.left += m_originX;
        glyph.rect.right += m_originX;
        glyph.rect.top += m_originY;
        glyph.rect.bottom += m_originY;
        // Keeps the list ordered by left edge, which the binary search relies on; a glyph with an
        // equal edge goes after those already there.
        const auto at = std::upper_bound(m_textItems.begin(), m_textItems.end(), glyph.rect.left,
                                         [](int32_t left, const CTextItem& other) { return left < other.rect.left; });
        m_textItems.insert(at, glyph);
    }
    // One item can't stand for several glyphs, so the caller sees "*" while the list holds the
    // real readings.
    if (count > 1)
        item.text = "*";
}

double COcrEngine::RecognizeGlyph(const CImage& component, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  CTextItem& item, bool split)
{
    m_componentItems.clear();
    // Zero skips the component: nothing is added to the page list, and -1 sets this apart from a
    // failed reading's 0.
    if (item.umlaut == 0)
        return -1.0;
    const LTRBRect rect{left, top, right, bottom};
    int32_t counter = 0;
    const double score = ReadRectangle(component, rect, item, split, true, counter, 0, 0);
    item.rect = rect;
    if (item.umlaut > 0) {
        if (!item.text.empty())
            item.text[0] = WithUmlaut(item.text[0]);
        // With a positive umlaut value the component becomes one item with the full rectangle,
        // replacing any glyphs stored on the way.
        m_componentItems.assign(1, item);
    }
    AddGlyphs(item, counter, score);
    return score;
}

double COcrEngine::RecognizeDigits(const CImage& component, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   CTextItem& item, bool)
{
    m_componentItems.clear();
    const LTRBRect rect{left, top, right, bottom};
    int32_t counter = 0;
    const double score = ReadDigitRectangle(component, rect, item, counter, 0, 0);
    item.rect = rect;
    AddGlyphs(item, counter, score);
    return score;
}
