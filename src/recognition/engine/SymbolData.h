#pragma once
// Results of the nets: a best class with its score, or ranked alternatives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

namespace tessel {

// Best class of a rectangle; all zero for a glyph that was not classified.
struct SymbolData {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t classCode = 0;
    float score = 0.0f;

    XYWHRect Rect() const { return {x, y, width, height}; }
};

inline constexpr uint32_t kDiaeresisFlag = 0x1;

struct SymbolAlternative {
    int32_t classCode = 0;
    float probability = 0.0f;
    uint32_t flags = 0;
};

// A rectangle with a fixed number of ranked alternatives, best first.
class ComplexSymbolData {
public:
    ComplexSymbolData() = default;
    ComplexSymbolData(const XYWHRect& rect, int alternatives);

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    XYWHRect Rect() const { return {x, y, width, height}; }
    void SetRect(const XYWHRect& rect);

    std::size_t AlternativeCount() const { return m_alternatives.size(); }
    const SymbolAlternative& Alternative(std::size_t i) const { return m_alternatives.at(i); }
    SymbolAlternative& Alternative(std::size_t i) { return m_alternatives.at(i); }
    void SetAlternative(std::size_t i, const SymbolAlternative& alternative) { m_alternatives.at(i) = alternative; }
    // Class code and probability of alternative i (std::out_of_range beyond the count).
    int32_t ClassAt(std::size_t i) const { return m_alternatives.at(i).classCode; }
    double ProbabilityAt(std::size_t i) const { return m_alternatives.at(i).probability; }

private:
    std::vector<SymbolAlternative> m_alternatives;
};

} // namespace tessel
