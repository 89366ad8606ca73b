#pragma once
// Small isolated digits near the staves (tuplet numbers, fingerings), kept
// per page by the page localiser: a candidate of digit size, under no
// clef, key or time signature and not inside recognised text, that the
// single-digit net names.

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/engine/Geometry.h"

class ILocPage;
namespace tessel {
class Tessel;
}

// A text box the page's text recogniser read.
struct GapTextBox {
    XYWHRect rect;
    std::string text;
};

class CDigitCandidates {
public:
    struct Entry {
        XYWHRect rect;
        int32_t digit = 0;
    };
    explicit CDigitCandidates(ILocPage* owner) : owner(owner) {}

    // True when the rectangle of stave n became a candidate.
    bool AddDigitCandidate(const XYWHRect& rect, int n, tessel::Tessel* engine,
                           const std::vector<GapTextBox>& textBoxes);
    void Clear() { items.clear(); }

    std::vector<Entry> items;

private:
    ILocPage* owner;
};
