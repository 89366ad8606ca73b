/*
 * Presents a window on an image as pixels, either raw or resampled to a square grid, and measures
 * runs and moments on it. SetGlyph sets the window, trims it and fills the grid around the ink's
 * centroid, whereas SetGlyphPlain and SetImage scale the window straight onto the grid. Run
 * walkers and moments read through the virtual GetPixel, so they follow whichever reading the
 * m_normalized switch selects. The image is held by plain pointer and must outlive raw reads and
 * renormalising; grid reads use the stored cells.
 */
#include "recognition/engine/GlyphPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Saturate.h"
#include "recognition/engine/GlyphImage.h"

namespace {

constexpr int32_t kGridCentre = kGlyphGridSize / 2;

// Normalised reading: the grid's own size.
int32_t GridSpanOr(bool normalized, int32_t rawSpan)
{
    return normalized ? kGlyphGridSize : rawSpan;
}

} // namespace

// ---- GlyphWindow --------------------------------------------------------------------

int GlyphWindow::Pixel(int32_t x, int32_t y) const
{
    if (image == nullptr || x < 0 || y < 0)
        return -1;
    // 64-bit sums: a far-off window must not wrap around into range.
    const int64_t column = int64_t{left} + x;
    const int64_t row = int64_t{top} + y;
    // The edges are inclusive, so right and bottom themselves are still readable. A window
    // position beyond the image itself passes this test and reads as white from GetBit.
    if (column > right || row > bottom)
        return -1;
    return image->GetBit(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

int32_t GlyphWindow::WidthSpan() const
{
    // The distance between the edges: a window from 0 to 9 gives 9, and a window of a single
    // column gives 1 instead of 0.
    return ClampToInt32(std::max<int64_t>(1, int64_t{right} - left));
}

int32_t GlyphWindow::HeightSpan() const
{
    return ClampToInt32(std::max<int64_t>(1, int64_t{bottom} - top));
}

// ---- CGlyphGrid ---------------------------------------------------------------------

void CGlyphGrid::ResamplePlain(const GlyphWindow& window)
{
    // A window from 0 to 128 gives scale 2, so the cells sample columns 0, 2, 4 and so on up to
    // 126. The minimum of 1 keeps the scale positive for a window without extent.
    const double scaleX = std::max(1, window.right - window.left) / double(kGlyphGridSize);
    const double scaleY = std::max(1, window.bottom - window.top) / double(kGlyphGridSize);
    // The row offsets are the same for every column, so they are computed once.
    std::array<int32_t, kGlyphGridSize> offsetY{};
    for (int32_t y = 0; y < kGlyphGridSize; ++y)
        offsetY[y] = RoundFeatureValue(y * scaleY);
    for (int32_t x = 0; x < kGlyphGridSize; ++x) {
        const int32_t column = window.left + RoundFeatureValue(x * scaleX);
        for (int32_t y = 0; y < kGlyphGridSize; ++y) {
            const int32_t row = window.top + offsetY[y];
            const bool outside =
                column < window.left || column > window.right || row < window.top || row > window.bottom;
            // A missing image, or an empty one whose right edge is -1, therefore gives a grid full
            // of ink.
            const bool ink = window.image == nullptr || outside || window.image->GetBit(column, row) != 0;
            Set(x, y, ink ? 1 : 0);
        }
    }
}

// ---- CPictureInterface --------------------------------------------------------------

int CPictureInterface::WalkRun(PixelPoint p, int32_t dx, int32_t dy, PixelPoint& first, PixelPoint& end,
                               int32_t& length) const
{
    const int colour = GetPixel(p.x, p.y);
    if (colour == -1) {
        first = end = p;
        length = 0;
        return -1;
    }
    end = p;
    // The walk ends at the edge at the latest, because positions outside read -1 and colour is 0
    // or 1 here. In a row 0 1 1 1 0 entered at x = 2, end stops at 4.
    while (GetPixel(end.x, end.y) == colour) {
        end.x += dx;
        end.y += dy;
    }
    first = p;
    while (GetPixel(first.x, first.y) == colour) {
        first.x -= dx;
        first.y -= dy;
    }
    // The backward loop stops one step before the run, so first moves forward again: in the same
    // row from 0 to 1, which makes the length 4 - 1 = 3.
    first.x += dx;
    first.y += dy;
    // Diagonal runs are counted in columns, which equals their number of pixels; only a vertical
    // run has to use y.
    length = dx != 0 ? end.x - first.x : end.y - first.y;
    return colour;
}

int CPictureInterface::GetHorizontalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const
{
    return WalkRun(p, 1, 0, first, end, length);
}

int CPictureInterface::GetVerticalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const
{
    return WalkRun(p, 0, 1, first, end, length);
}

int CPictureInterface::GetDiagonalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const
{
    return WalkRun(p, 1, 1, first, end, length);
}

int CPictureInterface::GetAntiDiagonalRun(PixelPoint p, PixelPoint& first, PixelPoint& end, int32_t& length) const
{
    return WalkRun(p, 1, -1, first, end, length);
}

// ---- CNormalizedPictureInterface ----------------------------------------------------

int CNormalizedPictureInterface::GetPixel(int32_t x, int32_t y) const
{
    return m_normalized ? m_grid.Cell(x, y) : m_window.Pixel(x, y);
}

int32_t CNormalizedPictureInterface::GetWidth() const
{
    return GridSpanOr(m_normalized, m_window.WidthSpan());
}

int32_t CNormalizedPictureInterface::GetHeight() const
{
    return GridSpanOr(m_normalized, m_window.HeightSpan());
}

void CNormalizedPictureInterface::SetWindow(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y)
{
    m_window.image = image;
    // The rectangle supplies just the size, and x and y the position. Its right and bottom are
    // exclusive while the window's are inclusive: a rectangle from 10 to 30 placed at x = 5 gives
    // the window columns 5 to 24.
    m_rectWidth = ClampToInt32(int64_t{rectangle.right} - rectangle.left);
    m_rectHeight = ClampToInt32(int64_t{rectangle.bottom} - rectangle.top);
    m_window.left = x;
    m_window.right = ClampToInt32(int64_t{x} + m_rectWidth - 1);
    m_window.top = y;
    m_window.bottom = ClampToInt32(int64_t{y} + m_rectHeight - 1);
}

void CNormalizedPictureInterface::SetGlyph(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y)
{
    SetWindow(image, rectangle, x, y);
    // Trimming changes the window that the centroid, radius and samples are taken from, so it has
    // to come before normalising.
    TrimLightRows();
    NormalizeAroundCentroid();
}

void CNormalizedPictureInterface::SetGlyphPlain(const CImage* image, const LTRBRect& rectangle, int32_t x, int32_t y)
{
    SetWindow(image, rectangle, x, y);
    m_grid.ResamplePlain(m_window);
}

bool CNormalizedPictureInterface::Renormalize(int32_t)
{
    NormalizeAroundCentroid();
    return true;
}

// Ink of one window row; samples outside the window or without an image count as ink.
int32_t CNormalizedPictureInterface::CountRowInk(int32_t row) const
{
    int32_t ink = 0;
    for (int32_t column = 0; column <= m_window.right - m_window.left; ++column)
        ink += m_window.Pixel(column, row) != 0 ? 1 : 0;
    return ink;
}

// Drops top and bottom rows with no more ink than a tenth of the width (at most 3):
// stray specks above and below a character would otherwise shift its centroid.
void CNormalizedPictureInterface::TrimLightRows()
{
    // A span of 20 gives threshold 2, so rows with up to 2 ink pixels are dropped and a row with 3
    // stops the trimming. A span of 50 would give 5 and is capped at 3.
    const int32_t threshold = std::min(3, RoundFeatureValue(0.1 * (m_window.right - m_window.left)));
    int32_t skipped = 0;
    for (int32_t r = 0; r < m_window.bottom - m_window.top; ++r) {
        if (CountRowInk(r) > threshold)
            break;
        ++skipped;
    }
    // Here n stays the window's last row, as it and the bottom edge go down together. If every row
    // is light, bottom ends above top, each sample falls outside and the grid becomes blank.
    for (int32_t n = m_window.bottom - m_window.top; n >= 0; --n) {
        if (CountRowInk(n) > threshold)
            break;
        --m_window.bottom;
    }
    // The top moves last because the row numbers in both loops are relative to it; moving it
    // earlier would make the bottom loop count the wrong rows.
    m_window.top += skipped;
}

void CNormalizedPictureInterface::NormalizeAroundCentroid()
{
    const bool wasNormalized = m_normalized;
    // Moments and the ink scan below must see the window's own pixels, not the grid left by an
    // earlier glyph, so the raw reading is forced until the grid is filled.
    m_normalized = false;

    CGlyphMoments moments;
    moments.Measure(*this);
    m_inkDensity = moments.GetDensity();
    const PixelPoint centre = moments.GetRoundedCentroid();

    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // Squared distances are compared in 64 bits, and the root is taken once at the end.
    int64_t farthest = 0;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            if (GetPixel(x, y) != 1)
                continue;
            const int64_t dx = x - centre.x;
            const int64_t dy = y - centre.y;
            farthest = std::max(farthest, dx * dx + dy * dy);
        }
    }
    const double radius = std::sqrt(static_cast<double>(farthest));
    // The grid spans a square of side 2 (radius + 1) around the centroid. Radius 31 gives scale 1
    // and offsets -32 to 31, so the farthest ink still lands on the grid; without ink the radius
    // is 0 and the scale 2 / 64.
    const double scale = (2.0 * std::trunc(radius) + 2.0) / kGlyphGridSize;

    std::array<int32_t, kGlyphGridSize> offset{};
    for (int32_t i = 0; i < kGlyphGridSize; ++i)
        offset[i] = RoundFeatureValue((i - kGridCentre) * scale);
    for (int32_t x = 0; x < kGlyphGridSize; ++x) {
        const int64_t column = int64_t{m_window.left} + centre.x + offset[x];
        for (int32_t y = 0; y < kGlyphGridSize; ++y) {
            const int64_t row = int64_t{m_window.top} + centre.y + offset[y];
            // The square often reaches past the window, and such samples become white here,
            // whereas ResamplePlain turns them into ink.
            const bool inside = m_window.image != nullptr && column >= m_window.left && column <= m_window.right
                                && row >= m_window.top && row <= m_window.bottom;
            const bool ink =
                inside && m_window.image->GetBit(static_cast<int32_t>(column), static_cast<int32_t>(row)) != 0;
            m_grid.Set(x, y, ink ? 1 : 0);
        }
    }
    // Restores the caller's choice of reading, which also decides how the new grid is seen.
    m_normalized = wasNormalized;
}

// ---- CNormalizedPictureInterfaceOld -------------------------------------------------

int CNormalizedPictureInterfaceOld::GetPixel(int32_t x, int32_t y) const
{
    return m_normalized ? m_grid.Cell(x, y) : m_whole.Pixel(x, y);
}

int32_t CNormalizedPictureInterfaceOld::GetWidth() const
{
    return GridSpanOr(m_normalized, m_whole.WidthSpan());
}

int32_t CNormalizedPictureInterfaceOld::GetHeight() const
{
    return GridSpanOr(m_normalized, m_whole.HeightSpan());
}

bool CNormalizedPictureInterfaceOld::Renormalize(int32_t)
{
    Resample();
    return true;
}

void CNormalizedPictureInterfaceOld::SetImage(const CImage* image, int32_t)
{
    m_imageWidth = image != nullptr ? image->GetWidth() : 0;
    m_imageHeight = image != nullptr ? image->GetHeight() : 0;
    m_whole.image = image;
    m_whole.left = 0;
    m_whole.top = 0;
    // The edges are inclusive, so a null or empty image gets right and bottom -1.
    m_whole.right = m_imageWidth - 1;
    m_whole.bottom = m_imageHeight - 1;
    Resample();
}

// ---- CGlyphMoments ------------------------------------------------------------------

void CGlyphMoments::Measure(const CPictureInterface& picture)
{
    Clear();
    m_width = picture.GetWidth();
    m_height = picture.GetHeight();
    double sumX = 0.0;
    double sumY = 0.0;
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) {
            const int pixel = picture.GetPixel(x, y);
            m_mass += std::max(0, pixel);
            sumX += double(x) * pixel;
            sumY += double(y) * pixel;
        }
    }
    const double area = double(m_width) * m_height;
    if (area == 0.0)
        return;
    // Dividing by the area makes the moments relative to the picture's size, and the area cancels
    // out again in the centroid. Ink at x = 2 and x = 4 in a 10 by 1 picture gives density 0.2, x
    // moment 0.6 and centroid x 3.
    m_density = m_mass / area;
    m_momentX = sumX / area;
    m_momentY = sumY / area;
    // Without ink the centroid keeps the (0, 0) set by Clear, which avoids a division by zero.
    if (m_density != 0.0) {
        m_centroidX = m_momentX / m_density;
        m_centroidY = m_momentY / m_density;
    }
}

double CGlyphMoments::GetMoment(int p, int q) const
{
    if (p == 0 && q == 0)
        return m_density;
    if (p == 1 && q == 0)
        return m_momentX;
    if (p == 0 && q == 1)
        return m_momentY;
    return 0.0;
}

PixelPoint CGlyphMoments::GetRoundedCentroid() const
{
    // Whole pixels, because NormalizeAroundCentroid adds the result to integer window coordinates.
    return {RoundFeatureValue(m_centroidX), RoundFeatureValue(m_centroidY)};
}
