#pragma once
// Pictures through which the glyph classifiers read a glyph: a window on a 1-bit
// CImage, read raw or as a 64 x 64 normalised grid. Pixels read 1 for ink, 0 for
// white and -1 outside the window or without an image.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recognition/engine/Geometry.h"

class CImage;

inline constexpr int32_t kGlyphGridSize = 64;

// A window on an image, all four edges inclusive.
struct GlyphWindow {
    const CImage* image = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int Pixel(int32_t x, int32_t y) const; // window-relative, raw
    int32_t WidthSpan() const;             // right - left, at least 1
    int32_t HeightSpan() const;            // bottom - top, at least 1
};

// The 64 x 64 normalised cells, cell (x, y) stored at 64 x + y.
class CGlyphGrid {
public:
    int Cell(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= kGlyphGridSize || y >= kGlyphGridSize)
            return -1;
        return m_cells[static_cast<std::size_t>(x * kGlyphGridSize + y)];
    }
    void Set(int32_t x, int32_t y, int value) { m_cells[static_cast<std::size_t>(x * kGlyphGridSize + y)] = value; }
    // Fills the grid by plain scaling of the window; samples outside it read as ink.
    void ResamplePlain(const GlyphWindow& window);

private:
    std::array<int32_t, kGlyphGridSize * kGlyphGridSize> m_cells{};
};

class CPictureInterface {
public:
    CPictureInterface() = default;
    virtual ~CPictureInterface() = default;

    virtual bool Initialize(int32_t, int32_t) { return true; }
    virtual int GetPixel(int32_t x, int32_t y) const { return m_window.Pixel(x, y); }
    virtual int32_t GetWidth() const { return m_window.WidthSpan(); }
    virtual int32_t GetHeight() const { return m_window.HeightSpan(); }

    // Each walker answers the colour at p (or -1 with an empty run when p is
    // outside), the run's first pixel, the point one past its last pixel and its length.
    int GetHorizontalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const;
    int GetVerticalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const;
    // Down-right: first is the top-left pixel of the run.
    int GetDiagonalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const;
    // Up-right: first is the bottom-left pixel, end one past the top-right one.
    int GetAntiDiagonalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const;

    int32_t GetLeft() const { return m_window.left; }
    int32_t GetTop() const { return m_window.top; }
    int32_t GetBottom() const { return m_window.bottom; }

protected:
    int WalkRun(PixelPoint p, int32_t dx, int32_t dy, PixelPoint& first, PixelPoint& end, int32_t& length) const;

    int32_t m_rectWidth = 0;
    int32_t m_rectHeight = 0;
    GlyphWindow m_window;
};

// The picture text recognition uses for every character glyph.
class CNormalizedPictureInterface : public CPictureInterface {
public:
    int GetPixel(int32_t x, int32_t y) const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;

    // The glyph of rectangle's size at (x, y) in the image: light rows trimmed,
    // then normalised around its centroid.
    virtual void SetGlyph(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y);
    virtual bool Renormalize(int32_t unused);
    // The same window without trimming, scaled plainly.
    virtual void SetGlyphPlain(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y);

    void SetNormalized(bool on) { m_normalized = on; }
    bool IsNormalized() const { return m_normalized; }
    double GetInkDensity() const { return m_inkDensity; }

private:
    void SetWindow(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y);
    int32_t CountRowInk(int32_t row) const;
    void TrimLightRows();
    void NormalizeAroundCentroid();

    CGlyphGrid m_grid;
    bool m_normalized = true;
    double m_inkDensity = 0.0;
};

class CPictureInterfaceOld : public CPictureInterface {};

// The localisers' picture: always a whole image, scaled plainly.
class CNormalizedPictureInterfaceOld : public CPictureInterfaceOld {
public:
    int GetPixel(int32_t x, int32_t y) const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;

    virtual bool Renormalize(int32_t unused);
    virtual void SetImage(const CImage* image, int32_t unused);

    void SetNormalized(bool on) { m_normalized = on; }
    bool IsNormalized() const { return m_normalized; }

private:
    void Resample() { m_grid.ResamplePlain(m_whole); }

    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    GlyphWindow m_whole;
    CGlyphGrid m_grid;
    bool m_normalized = true;
};

// Ink mass, density, first moments and centroid of a picture in its current reading.
class CGlyphMoments {
public:
    void Clear() { *this = CGlyphMoments(); }
    void Measure(const CPictureInterface& picture);

    // (0, 0) the density, (1, 0) and (0, 1) the first moments, 0 above order 1.
    double GetMoment(int p, int q) const;
    double GetMass() const { return m_mass; }
    double GetDensity() const { return m_density; }
    double GetCentroidX() const { return m_centroidX; }
    double GetCentroidY() const { return m_centroidY; }
    PixelPoint GetRoundedCentroid() const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_mass = 0.0;
    double m_density = 0.0;
    double m_momentX = 0.0;
    double m_momentY = 0.0;
    double m_centroidX = 0.0;
    double m_centroidY = 0.0;
};
