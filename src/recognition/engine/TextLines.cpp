/*
 * Estimates letter heights and the baseline of a text line, judges glyphs as capital-high or
 * descending, and joins words into text and a rectangle. CTwoClusters sorts values as they arrive
 * into a larger and a smaller mean; the line statistics compare glyphs with these means and fall
 * back to coarser measures when data is thin.
 */
#include "recognition/engine/TextLines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/engine/Geometry.h"

namespace {

constexpr double kDescentPixels = 5.0;

// With an integer T each step truncates: a mean of 10 over 2 values plus 12 gives 32 / 3 = 10.
template <typename T>
void AddToMean(T& mean, int32_t& count, T value)
{
    mean = count == 0 ? value : static_cast<T>((value + mean * count) / (count + 1));
    ++count;
}

template <typename T>
T WeightedMean(T a, int32_t countA, T b, int32_t countB)
{
    const int32_t total = countA + countB;
    return total == 0 ? b : static_cast<T>((a * countA + b * countB) / total);
}

} // namespace

template <typename T>
void CTwoClusters<T>::Add(T value, bool gapValues)
{
    T& big = bigMean;
    T& small = smallMean;
    if (big == 0) {
        ++bigCount;
        big = value;
        return;
    }
    if (small == 0 && (!gapValues || value != big)) {
        if (value > big) {
            small = big;
            big = value;
        } else {
            small = value;
        }
        ++smallCount;
    }
    if (value > big) {
        // A value near big joins it; a distant one pushes big down into small and starts a new
        // big. With integer means 10 (3 values) and 20 (1 value), 25 joins big, while 40 makes
        // small 50 / 4 = 12 with 4 values and big 40 with 1.
        if (value - big < big - small) {
            AddToMean(big, bigCount, value);
        } else {
            small = smallCount == 0 ? big : WeightedMean(small, smallCount, big, bigCount);
            smallCount += bigCount;
            big = value;
            bigCount = 1;
        }
    } else if (value >= small) {
        if (big - value <= value - small)
            AddToMean(big, bigCount, value);
        else
            AddToMean(small, smallCount, value);
    } else {
        // The mirror case: a value far below merges small into big and becomes the new small.
        if (small - value < big - small) {
            AddToMean(small, smallCount, value);
        } else {
            big = WeightedMean(small, smallCount, big, bigCount);
            bigCount += smallCount;
            small = value;
            smallCount = 1;
        }
    }
}

// The template's body is in this file, so another value type needs its own line here to link.
template struct CTwoClusters<double>;
template struct CTwoClusters<int32_t>;

double CTextLineStats::BaselineAt(double x) const
{
    // With fewer than two points the line has no slope: its baseline is yA.
    if (!HasTwoBaselinePoints())
        return yA;
    return yA + double(yB - yA) * (x - xA) / double(xB - xA);
}

bool CTextLineStats::HasCapitalHeight(int32_t height) const
{
    // Five capitals summing to 200 average 40, so a height of 37 passes and 35 does not.
    if (capitalCount >= 5)
        return height >= 0.9 * double(capitalSum) / capitalCount;
    const double cap = heights.bigMean;
    const double x = heights.smallMean;
    // The clusters decide only when more than 20 percent apart: with 30 and 20, a height of 26
    // counts as capital and the tie at 25 does not.
    if (cap - x > 0.2 * x)
        return std::abs(height - cap) < std::abs(height - x);
    return capitalCount >= 1;
}

bool CTextLineStats::Descends(const CTextItem& glyph) const
{
    const int32_t bottom = glyph.rect.bottom;
    if (HasTwoBaselinePoints())
        return bottom >= BaselineAt((glyph.rect.left + glyph.rect.right) / 2.0) + kDescentPixels;
    if (xA != 0)
        return bottom >= yA + kDescentPixels;
    // Last resort without a baseline: a distance of a tenth of the glyph's height from the box
    // bottom, in either direction.
    return std::abs(bottom - box.bottom) >= 0.1 * glyph.Height();
}

int32_t CTextLineStats::GetHeightEstimate() const
{
    if (capitalCount > 0) {
        const int32_t capitalMean = capitalSum / capitalCount;
        // A capital mean of twice the larger cluster or more is passed over.
        if (2 * heights.bigMean > capitalMean)
            return capitalMean;
    }
    if (heights.bigCount > 0 && 1.2 * heights.smallMean < heights.bigMean)
        return heights.bigMean;
    return RoundFeatureValue(meanHeight * 1.029 + 0.2);
}

std::string CTextLine::GetLineText() const
{
    std::string text;
    for (const CTextItem& word : m_words) {
        text += word.text;
        text += ' ';
    }
    return text;
}

// Needs a strict majority, so 2 reliable words of 4 fail, as does an empty line. A word of 5 bytes
// needs a confidence above 2.5.
bool CTextLine::IsReliableLine() const
{
    size_t reliable = 0;
    for (const CTextItem& word : m_words)
        reliable += word.confidence > word.text.size() / 2.0 ? 1 : 0;
    return 2 * reliable > m_words.size();
}

LTRBRect CTextLine::GetLineRect() const
{
    if (m_words.empty())
        return m_rect;
    LTRBRect rect = m_words.front().rect;
    for (const CTextItem& word : m_words) {
        rect.left = std::min(rect.left, word.rect.left);
        rect.top = std::min(rect.top, word.rect.top);
        rect.right = std::max(rect.right, word.rect.right);
        rect.bottom = std::max(rect.bottom, word.rect.bottom);
    }
    return rect;
}

std::string GetItemText(const CTextItem& item)
{
    return item.text;
}
