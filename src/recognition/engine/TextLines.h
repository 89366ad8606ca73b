#pragma once
// Running statistics of one recognised text line and the text lines of words that
// the OCR engine assembles from its page glyph list.

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/engine/GlyphTextItem.h"

// Two running means of one measure: the small cluster (letter gaps, x-heights) and
// the big one (word gaps, capital heights).
template <typename T>
struct CTwoClusters {
    T smallMean = 0;
    int32_t smallCount = 0;
    T bigMean = 0;
    int32_t bigCount = 0;

    // gaps: a value equal to the big mean never seeds the small cluster.
    void Add(T value, bool gaps);
};

struct CTextLineStats {
    int32_t id = 0;
    CTwoClusters<double> gaps;     // small: letter gaps, big: word gaps
    CTwoClusters<int32_t> heights; // small: x-height, big: capital height
    // Reference box: left of the first glyph, top and bottom of the last glyph
    // counted in the means, right end of the line so far.
    LTRBRect box;
    CTextItem lastGlyph;
    int32_t meanWidth = 0;
    int32_t meanHeight = 0;
    int32_t countedGlyphs = 0;
    int32_t capitalSum = 0;
    int32_t capitalCount = 0;
    int32_t xHeightSum = 0;
    int32_t xHeightCount = 0;
    int32_t firstStatus = -1;
    // Baseline points; xA (xB) 0 means no point.
    int32_t xA = 0;
    int32_t yA = 0;
    int32_t xB = 0;
    int32_t yB = 0;
    int32_t firstLeft = -1;
    int32_t firstTop = -1;
    // The tallest letter or digit above the baseline, descenders left out.
    int32_t tallest = 0;

    // The baseline's y at x: through both points when both are set, else yA.
    double BaselineAt(double x) const;
    bool HasTwoBaselinePoints() const { return xA != 0 && xB != 0 && xA != xB; }
    bool HasCapitalHeight(int32_t height) const;
    bool Descends(const CTextItem& glyph) const;
    int32_t GetHeightEstimate() const;
};

class CTextLine {
public:
    explicit CTextLine(const LTRBRect& firstWordRect) : m_rect(firstWordRect) {}

    void AddWord(const CTextItem& word) { m_words.push_back(word); }
    std::vector<CTextItem>& GetWords() { return m_words; }
    const std::vector<CTextItem>& GetWords() const { return m_words; }
    // The rectangle of the first word.
    const LTRBRect& GetFirstRect() const { return m_rect; }

    // The words' texts, each followed by one space.
    std::string GetLineText() const;
    // More than half of the words have a confidence above half their length.
    bool IsReliableLine() const;
    LTRBRect GetLineRect() const;

private:
    std::vector<CTextItem> m_words;
    LTRBRect m_rect;
};

// A copy of the item's text.
std::string GetItemText(const CTextItem& item);
