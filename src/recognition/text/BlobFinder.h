#pragma once
// The glyph finder: cuts a 1-bit image of page text (ink set) into connected
// components, keeps those inside the text regions, joins dots and accents to their
// letters and cuts the glyphs into left-to-right lines. Reads the image (and clears
// its ink); emits CBlobLine records of CBlob glyphs.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"

class CImage;
class CBlobFinder;

// Largest component kept as a glyph.
inline constexpr int32_t kMaxGlyphWidth = 350;
inline constexpr int32_t kMaxGlyphHeight = 250;

struct CBlob {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t leftClearance = std::numeric_limits<int32_t>::max();
    int32_t clearanceBelow = std::numeric_limits<int32_t>::max();
    int32_t solid = -1; // -1 not tested yet, 0 no, 1 yes
    // The component's pixels clear, every other pixel set; shared between copies.
    std::shared_ptr<CImage> image;

    int32_t Right() const { return x + width - 1; }   // last column
    int32_t Bottom() const { return y + height - 1; } // last row
    int32_t Centre() const { return y + height / 2; }
    // The glyph image inverted, as the reader takes it: the component's pixels set.
    CImage InkImage() const;
};

struct CBlobLine {
    std::vector<CBlob> glyphs; // left to right
    const CBlobFinder* finder = nullptr;
};

class CBlobFinder {
public:
    CBlobFinder();
    ~CBlobFinder();
    CBlobFinder(const CBlobFinder&) = delete;
    CBlobFinder& operator=(const CBlobFinder&) = delete;

    // Text regions, top to bottom; edges inclusive. Only their vertical extent counts.
    void SetRegions(const std::vector<LTRBRect>& regions) { m_regions = regions; }
    void SetImage(std::unique_ptr<CImage> image);
    // Finds the glyphs and cuts them into lines; clears every ink pixel of the image.
    void Segment();

    const std::vector<std::unique_ptr<CBlobLine>>& GetLines() const { return m_lines; }
    const std::vector<CBlob>& GetGlyphs() const { return m_glyphs; }

    // The steps of Segment, for tests.
    void FindComponents();
    void RemoveSpecks();
    void KeepRegionGlyphs();
    void JoinDotsAndAccents();
    int32_t TypicalHeight() const;
    std::unique_ptr<CBlobLine> CutLine(int32_t typicalHeight);
    bool IsSolid(CBlob& glyph) const;

private:
    void TraceComponent(int32_t seedX, int32_t seedY);
    bool AreUmlautDots(CBlob& upper, CBlob& lower) const;
    static void Join(CBlob& into, const CBlob& other);

    std::unique_ptr<CImage> m_image;
    std::vector<CBlob> m_glyphs;
    std::vector<std::unique_ptr<CBlobLine>> m_lines;
    std::vector<LTRBRect> m_regions;
    // Reused by every component: its pixels, also the breadth-first queue.
    std::vector<PixelPoint> m_points;
};
