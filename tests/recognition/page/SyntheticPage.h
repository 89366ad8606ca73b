#pragma once
// Small synthetic pages drawn by the tests: stave lines, barlines, slants.

#include <cstdint>
#include <vector>

#include "recognition/page/PageRecognizer.h"

struct StaveTruth {
    std::vector<int> lineY;  // at the stave's left end
    int left = 0;
    int right = 0;
    int spacing = 0;
    int drop = 0;  // fall over the stave's length
};

class SyntheticPage {
public:
    SyntheticPage(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<uint8_t>& Bits() const { return m_bits; }

    void Set(int x, int y, bool ink = true);
    bool Get(int x, int y) const;
    void Fill(int left, int top, int right, int bottom, bool ink = true);
    // A stave of lines (thickness rows each) from left to right, its top line
    // at top; drop moves the right end down (slanted lines).
    StaveTruth DrawStave(int left, int right, int top, int spacing, int thickness, int lines = 5, int drop = 0);
    void VerticalLine(int x, int top, int bottom, int width);
    // A brace from top to bottom whose ends lie at x = right and whose tip
    // points bow pixels further left; thickest halfway along each arm.
    void Brace(int right, int top, int bottom, int bow, int thickness);
    void Noise(uint32_t seed, int perMille);

    // Encodes the page into the recogniser at the given resolution.
    void Load(CPageRecognizer& page, int dpi) const;
    // Loads and runs the run-length stage with the chosen finder.
    int Analyse(CPageRecognizer& page, int dpi, bool layout) const;

private:
    int m_width;
    int m_height;
    int m_stride;
    std::vector<uint8_t> m_bits;  // bottom-up rows, set bit = ink
};

// A page of a staves count, 300 dpi, A4-like proportions scaled to the count.
struct RenderedPage {
    SyntheticPage page;
    std::vector<StaveTruth> staves;
};
RenderedPage RenderStavePage(int staves, int width = 2480, int height = 3508, int spacing = 20, int thickness = 3);
