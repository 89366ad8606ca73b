/*
 * Draws test pages into a one-bit, bottom-up bitmap and hands them to the recognizer. Drawing ends
 * in Set, which clips to the page and flips the row, so callers work in top-down coordinates and
 * may run past the edges. DrawStave returns the truth that tests compare results with. Analyse
 * calls Load first, because the image header has to describe the bits that BuildPageRuns then
 * reads.
 */
#include "recognition/page/SyntheticPage.h"

#include <algorithm>
#include <cmath>
#include <random>

// m_bits is sized from m_stride, so the stride has to stay declared before the bits in the class.
SyntheticPage::SyntheticPage(int width, int height)
    : m_width(width), m_height(height), m_stride(PageStride(width)), m_bits(size_t(m_stride) * height, 0) {}

void SyntheticPage::Set(int x, int y, bool ink) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    // Rows count from the bottom and pixels from the high bit: on a page 100 high, (10, 0) lies in
    // row 99, byte 1, under mask 0x80 >> 2 = 0x20.
    uint8_t& byte = m_bits[size_t(m_height - 1 - y) * m_stride + x / 8];
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    byte = ink ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

bool SyntheticPage::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return (m_bits[size_t(m_height - 1 - y) * m_stride + x / 8] >> (7 - x % 8)) & 1;
}

void SyntheticPage::Fill(int left, int top, int right, int bottom, bool ink) {
    for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, m_width); ++x) Set(x, y, ink);
}

StaveTruth SyntheticPage::DrawStave(int left, int right, int top, int spacing, int thickness, int lines, int drop) {
    StaveTruth truth;
    truth.left = left;
    truth.right = right;
    truth.spacing = spacing;
    truth.drop = drop;
    for (int k = 0; k < lines; ++k) {
        int y0 = top + k * spacing;
        // The truth is the middle row of the line: 3 rows starting at 200 give 201.
        truth.lineY.push_back(y0 + thickness / 2);
        for (int x = left; x < right; ++x) {
            // The fall grows linearly and is cut to whole pixels. As right is exclusive, a drop of
            // 30 over 1500 columns reaches 29 in the last one.
            int dy = right > left ? int(int64_t(drop) * (x - left) / (right - left)) : 0;
            for (int t = 0; t < thickness; ++t) Set(x, y0 + dy + t);
        }
    }
    return truth;
}

void SyntheticPage::VerticalLine(int x, int top, int bottom, int width) { Fill(x, top, x + width, bottom); }

void SyntheticPage::Noise(uint32_t seed, int perMille) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(0, 999);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (d(random) < perMille) Set(x, y, !Get(x, y));
}

void SyntheticPage::Load(CPageRecognizer& page, int dpi) const {
    page.SetResolution(dpi);
    page.imageInfo.width = uint16_t(m_width);
    page.imageInfo.height = uint16_t(m_height);
    page.imageInfo.stride = uint16_t(m_stride);
    page.imageInfo.size = m_stride * m_height;
    page.imageInfo.zeroIsInk = 0;
}

int SyntheticPage::Analyse(CPageRecognizer& page, int dpi, bool layout) const {
    Load(page, dpi);
    page.options.layoutStaveFinder = layout;
    // Cleared so that messages counted afterwards come from this run alone.
    page.report.Clear();
    return page.BuildPageRuns(m_bits.data(), m_bits.size());
}

RenderedPage RenderStavePage(int staves, int width, int height, int spacing, int thickness) {
    RenderedPage r{SyntheticPage(width, height), {}};
    const int margin = width / 12;
    const int staveHeight = 4 * spacing;
    const int usable = height - 2 * margin;
    const int pitch = usable / staves;
    for (int k = 0; k < staves; ++k) {
        // Centres each stave in its share of the height. With the default size and 6 staves the
        // margin is 206 and the pitch 3096 / 6 = 516, so the first top is 206 + (516 - 80) / 2 =
        // 424.
        int top = margin + k * pitch + (pitch - staveHeight) / 2;
        r.staves.push_back(r.page.DrawStave(margin, width - margin, top, spacing, thickness));
    }
    return r;
}

void SyntheticPage::Brace(int right, int top, int bottom, int bow, int thickness) {
    const int middle = (top + bottom) / 2;
    for (int y = top; y <= bottom; ++y) {
        // u runs from 0 at either end to 1 at the tip.
        const double u = y < middle ? double(y - top) / (middle - top) : double(bottom - y) / (bottom - middle);
        // The sine bends each arm up to 4 pixels further left halfway along and fades out at the
        // ends and the tip, which leaves the tip bow pixels left of right.
        const double centre = right - bow * u - 4 * std::sin(M_PI * u);
        const double width = 1 + thickness * std::sin(M_PI * u);
        for (int x = int(centre - width / 2); x <= int(centre + width / 2); ++x) Set(x, y);
    }
}
