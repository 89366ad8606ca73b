/*
 * Turns a 64 x 64 glyph picture into a row of numbers that are told apart by position alone.
 * Prepare does the measuring: it copies the ink into a map, from which strokes, margins and zone
 * densities are taken, and lets the profiles and run counts read the picture itself. Compute then
 * lays the kept results out by position and goes back to the picture only for its raw size.
 * Prepare therefore has to run before Compute for each glyph, or the former glyph's measurements
 * are written out again.
 */
#include "recognition/engine/FeatureVector.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "recognition/engine/GlyphPicture.h"

namespace {

// Feature positions.
constexpr int32_t kAspect = 0;
constexpr int32_t kLongestRuns = 1;
// Each block starts where the one before it ends: 4 directions in 4 x 4 zones take 64 places, so
// the next block starts at 5 + 64 = 69. Changing a block's length shifts all later positions.
constexpr int32_t kZoneRuns = 5;
constexpr int32_t kRowBandShares = 69;
constexpr int32_t kColumnBandShares = 85;
constexpr int32_t kZoneDensities = 101;
constexpr int32_t kRowRunTotal = 117;
constexpr int32_t kColumnRunTotal = 118;
constexpr int32_t kTopMargins = 119;
constexpr int32_t kBottomMargins = 127;
constexpr int32_t kLeftMargins = 135;
constexpr int32_t kRightMargins = 143;
constexpr int32_t kColumnProfile = 151;
constexpr int32_t kRowProfile = 167;

// The aspect is ten times height over width, so glyphs 9.9 or more times as tall as wide all read
// 99.
constexpr int32_t kMaxAspect = 99;
constexpr int32_t kZoneSide = 16;
constexpr int32_t kZonesPerSide = 4;
constexpr double kZoneArea = kZoneSide * kZoneSide;
constexpr int32_t kProfileGroups = 16;

// Step of each direction, in the order V, H, D, A.
constexpr int32_t kStepX[] = {0, 1, 1, 1};
// Rows count downwards, so D runs down to the right and A up to the right.
constexpr int32_t kStepY[] = {1, 0, 1, -1};

} // namespace

// ---- CVector ------------------------------------------------------------------------

void CVector::Init(int32_t count, const double* source)
{
    // A negative count gives an empty vector. The old elements are replaced, so source must not
    // point into this vector's own data.
    const size_t size = static_cast<size_t>(std::max(0, count));
    if (source != nullptr)
        m_elements.assign(source, source + size);
    else
        m_elements.assign(size, 0.0);
}

double CVector::GetAt(int32_t index) const
{
    // Keeping the index in range is the caller's duty; the assert checks it only in builds without
    // NDEBUG.
    assert(index >= 0 && index < GetSize());
    return m_elements[static_cast<size_t>(index)];
}

void CVector::SetAt(int32_t index, double value)
{
    assert(index >= 0 && index < GetSize());
    m_elements[static_cast<size_t>(index)] = value;
}

CVector& CVector::Assign(const CVector& other)
{
    if (this != &other)
        m_elements = other.m_elements;
    return *this;
}

// ---- CInkProfile --------------------------------------------------------------------

void CInkProfile::Clear()
{
    m_values.clear();
    m_width = m_height = m_groupCount = m_groupSize = 0;
}

// Sets up the groups: 64 lines in groups of 4 give 16. With picture size and group size unchanged
// it returns early and the old values stay in place, which is why Compute resets each group
// itself. A group size of zero or less gives no groups, so Compute's loop never reaches its
// divisions.
void CInkProfile::Fit(const CPictureInterface& picture, int32_t groupSize, int32_t lineCount)
{
    const int32_t width = picture.GetWidth();
    const int32_t height = picture.GetHeight();
    if (groupSize == m_groupSize && width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_groupSize = groupSize;
    m_groupCount = groupSize > 0 ? lineCount / groupSize : 0;
    m_values.assign(static_cast<size_t>(m_groupCount), 0);
}

template <bool Rows>
void CInkProfile::Compute(const CPictureInterface& picture, int32_t groupSize)
{
    const int32_t lines = Rows ? picture.GetHeight() : picture.GetWidth();
    const int32_t length = Rows ? picture.GetWidth() : picture.GetHeight();
    Fit(picture, groupSize, lines);
    // Lines past the last whole group belong to none.
    const int32_t counted = m_groupCount * std::max(groupSize, 0);
    for (int32_t line = 0; line < counted; ++line) {
        int32_t& value = m_values[static_cast<size_t>(line / groupSize)];
        if (line % groupSize == 0)
            value = 0;
        for (int32_t i = 0; i < length; ++i)
            value += Rows ? picture.GetPixel(i, line) : picture.GetPixel(line, i);
        // On the group's last line the sum becomes a mean with the remainder dropped: pixel sums
        // of 10, 11, 12 and 12 make 45, and 45 / 4 gives 11.
        if (line % groupSize == groupSize - 1)
            value /= groupSize;
    }
}

void CInkProfile::ComputeRows(const CPictureInterface& picture, int32_t groupSize)
{
    Compute<true>(picture, groupSize);
}

void CInkProfile::ComputeColumns(const CPictureInterface& picture, int32_t groupSize)
{
    Compute<false>(picture, groupSize);
}

// ---- CRunCounts ---------------------------------------------------------------------

void CRunCounts::Clear()
{
    *this = CRunCounts();
}

void CRunCounts::Fit(const CPictureInterface& picture, int32_t lineCount)
{
    const int32_t width = picture.GetWidth();
    const int32_t height = picture.GetHeight();
    if (width != m_width || height != m_height || lineCount != m_lineCount) {
        m_width = width;
        m_height = height;
        m_lineCount = std::max(0, lineCount);
    }
    // Zeroed on each call, even for an unchanged size, because CountRuns only adds to the counts.
    m_counts.assign(static_cast<size_t>(m_lineCount), 0);
}

// Steps along each line from run to run: the end of one run is the start of the next, until the
// picture answers -1. Only runs of colour 1 count, so a line of ink, white, ink, white, ink adds
// 3. Only the total of the chosen direction is rewritten.
void CRunCounts::CountRuns(const CPictureInterface& picture, bool rows)
{
    Fit(picture, rows ? picture.GetHeight() : picture.GetWidth());
    int32_t& total = rows ? m_rowTotal : m_columnTotal;
    total = 0;
    for (int32_t line = 0; line < m_lineCount; ++line) {
        PixelPoint at = rows ? PixelPoint{0, line} : PixelPoint{line, 0};
        PixelPoint first;
        PixelPoint end;
        int32_t length = 0;
        int colour;
        while ((colour = rows ? picture.GetHorizontalRun(at, first, end, length)
                              : picture.GetVerticalRun(at, first, end, length))
               != -1) {
            if (colour == 1) {
                ++m_counts[static_cast<size_t>(line)];
                ++total;
            }
            at = end;
        }
    }
}

void CRunCounts::CountRowRuns(const CPictureInterface& picture)
{
    CountRuns(picture, true);
}

void CRunCounts::CountColumnRuns(const CPictureInterface& picture)
{
    CountRuns(picture, false);
}

// ---- CGlyphFeatures -----------------------------------------------------------------

CGlyphFeatures::CGlyphFeatures(CNormalizedPictureInterface& picture) : m_picture(&picture), m_textPicture(&picture) {}

// The picture is kept twice: as the common interface for reading pixels, and as its own type for
// SetReading, with the other typed pointer left null. Only pointers are held, so the picture must
// outlive this object.
CGlyphFeatures::CGlyphFeatures(CNormalizedPictureInterfaceOld& picture)
    : m_picture(&picture), m_localiserPicture(&picture)
{}

void CGlyphFeatures::SetReading(bool normalized)
{
    if (m_textPicture != nullptr)
        m_textPicture->SetNormalized(normalized);
    if (m_localiserPicture != nullptr)
        m_localiserPicture->SetNormalized(normalized);
}

// Reads pixels 0 to 63 both ways in whatever reading the picture is set to and does not switch it;
// Compute leaves the normalised reading on. The ink map is filled first because MeasureMargins,
// MeasureStrokes and the zone loop all read it.
void CGlyphFeatures::Prepare(int32_t)
{
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            m_ink[static_cast<size_t>(y * kSide + x)] = m_picture->GetPixel(x, y) == 1 ? 1 : 0;

    m_columnProfile.ComputeColumns(*m_picture, m_groupSize);
    m_rowProfile.ComputeRows(*m_picture, m_groupSize);
    MeasureMargins();
    MeasureStrokes();
    m_rowRuns.CountRowRuns(*m_picture);
    m_columnRuns.CountColumnRuns(*m_picture);

    // Zones are numbered row by row: zone 6 has left 2 * 16 = 32 and top 1 * 16 = 16. The zone
    // runs in Compute go column by column instead, so the two blocks cannot share an index.
    for (int32_t zone = 0; zone < kZonesPerSide * kZonesPerSide; ++zone) {
        const int32_t left = (zone % kZonesPerSide) * kZoneSide;
        const int32_t top = (zone / kZonesPerSide) * kZoneSide;
        int32_t ink = 0;
        for (int32_t y = top; y < top + kZoneSide; ++y)
            for (int32_t x = left; x < left + kZoneSide; ++x)
                ink += Ink(x, y) ? 1 : 0;
        m_zoneDensity[static_cast<size_t>(zone)] = ink / kZoneArea;
    }
}

// Records the length of every ink run along one line in each of its pixels.
void CGlyphFeatures::WalkLine(int32_t x, int32_t y, Direction direction)
{
    const int32_t dx = kStepX[direction];
    const int32_t dy = kStepY[direction];
    auto inside = [](int32_t px, int32_t py) { return px >= 0 && py >= 0 && px < kSide && py < kSide; };
    // White pixels are stepped over. At an ink pixel the run is first followed to its end, since
    // its length must be known before it can be written into the run's pixels; the walk then goes
    // on from that end. A run has at most 64 pixels, which fits the 8-bit map.
    while (inside(x, y)) {
        if (!Ink(x, y)) {
            x += dx;
            y += dy;
            continue;
        }
        int32_t endX = x;
        int32_t endY = y;
        int32_t length = 0;
        while (inside(endX, endY) && Ink(endX, endY)) {
            endX += dx;
            endY += dy;
            ++length;
        }
        m_longestRun[direction] = std::max(m_longestRun[direction], length);
        for (; x != endX || y != endY; x += dx, y += dy)
            m_runLength[static_cast<size_t>(y * kSide + x)][direction] = static_cast<uint8_t>(length);
    }
}

void CGlyphFeatures::MeasureStrokes()
{
    // Cleared because WalkLine writes only ink pixels and only raises the longest run, so the
    // former glyph's values would otherwise remain.
    m_runLength = {};
    m_longestRun = {};
    // Takes each pixel once per direction: 64 columns, 64 rows and 127 lines for either diagonal.
    // D lines start on the top and left edges, A lines on the left and bottom edges; the tests for
    // i > 0 keep the shared corner from being walked twice.
    for (int32_t i = 0; i < kSide; ++i) {
        WalkLine(i, 0, kVertical);
        WalkLine(0, i, kHorizontal);
        WalkLine(i, 0, kDiagonal);
        if (i > 0)
            WalkLine(0, i, kDiagonal);
        WalkLine(0, i, kAntiDiagonal);
        if (i > 0)
            WalkLine(i, kSide - 1, kAntiDiagonal);
    }
    for (size_t pixel = 0; pixel < m_dominant.size(); ++pixel) {
        if (m_ink[pixel] == 0) {
            // White pixels are marked -1 so that the band shares in Compute leave them out of both
            // counts and ink totals.
            m_dominant[pixel] = -1;
            continue;
        }
        // Strictly longer replaces, so ties go to V, then H, then D.
        int32_t best = kVertical;
        for (int32_t k = kHorizontal; k < kDirectionCount; ++k)
            if (m_runLength[pixel][static_cast<size_t>(k)] > m_runLength[pixel][static_cast<size_t>(best)])
                best = k;
        m_dominant[pixel] = static_cast<int8_t>(best);
    }
}

void CGlyphFeatures::MeasureMargins()
{
    // White distance from an edge along one line: 0 when the edge pixel is ink,
    // 64 when the line holds no ink.
    auto distance = [this](int32_t x, int32_t y, int32_t dx, int32_t dy) {
        // The bound is tested before the ink, so the map is never read outside its 64 x 64 pixels.
        int32_t d = 0;
        while (d < kSide && !Ink(x + d * dx, y + d * dy))
            ++d;
        return d;
    };
    // Each group covers 64 / 8 = 8 lines and keeps the smallest distance among them. If the first
    // ink in columns 8 to 15 lies at row 12 in one column and lower in the others, top margin 1 is
    // 12; a group without ink stays at 64.
    const int32_t lines = kSide / kMarginGroups;
    for (int32_t group = 0; group < kMarginGroups; ++group) {
        int32_t top = kSide;
        int32_t bottom = kSide;
        int32_t left = kSide;
        int32_t right = kSide;
        for (int32_t i = group * lines; i < (group + 1) * lines; ++i) {
            top = std::min(top, distance(i, 0, 0, 1));
            bottom = std::min(bottom, distance(i, kSide - 1, 0, -1));
            left = std::min(left, distance(0, i, 1, 0));
            right = std::min(right, distance(kSide - 1, i, -1, 0));
        }
        m_topMargins[static_cast<size_t>(group)] = top;
        m_bottomMargins[static_cast<size_t>(group)] = bottom;
        m_leftMargins[static_cast<size_t>(group)] = left;
        m_rightMargins[static_cast<size_t>(group)] = right;
    }
}

void CGlyphFeatures::Compute(int32_t count, CVector& target, int32_t& rawWidth, int32_t& rawHeight)
{
    std::array<double, kGlyphFeatureCount> features{};

    // The size comes from the raw reading, and the normalised one is switched back on at once,
    // ready for the next Prepare.
    SetReading(false);
    rawWidth = m_picture->GetWidth();
    rawHeight = m_picture->GetHeight();
    SetReading(true);
    // A raw glyph 30 wide and 45 high gives 450 / 30 = 15. The width is raised to at least 1
    // against division by zero, and the product is 64-bit so that a large height cannot overflow
    // it.
    features[kAspect] = std::min<int64_t>(kMaxAspect, int64_t{10} * rawHeight / std::max(1, rawWidth));

    for (int32_t k = 0; k < kDirectionCount; ++k)
        features[static_cast<size_t>(kLongestRuns + k)] = m_longestRun[static_cast<size_t>(k)];

    // Averages run lengths over all 256 pixels of a zone, with white ones counting 0. A vertical
    // bar 2 pixels wide and 64 high fills 32 pixels of a zone, so its V value is 32 * 64 / 256 =
    // 8. For column 2 and row 1 it goes to position 5 + 32 + 4 = 41.
    for (int32_t column = 0; column < kZonesPerSide; ++column) {
        for (int32_t row = 0; row < kZonesPerSide; ++row) {
            std::array<int32_t, kDirectionCount> sums{};
            for (int32_t y = row * kZoneSide; y < (row + 1) * kZoneSide; ++y)
                for (int32_t x = column * kZoneSide; x < (column + 1) * kZoneSide; ++x)
                    for (size_t k = 0; k < sums.size(); ++k)
                        sums[k] += m_runLength[static_cast<size_t>(y * kSide + x)][k];
            for (int32_t k = 0; k < kDirectionCount; ++k)
                features[static_cast<size_t>(kZoneRuns + 16 * column + 4 * row + k)] =
                    RoundFeatureValue(sums[static_cast<size_t>(k)] / kZoneArea);
        }
    }

    // Shares of the dominant directions among a band's ink pixels.
    for (int32_t band = 0; band < kZonesPerSide; ++band) {
        std::array<int32_t, kDirectionCount> rowBand{};
        std::array<int32_t, kDirectionCount> columnBand{};
        int32_t rowInk = 0;
        int32_t columnInk = 0;
        // One pass serves both bands: a is the row for the row band and the column for the column
        // band, with b running across the full side.
        for (int32_t a = band * kZoneSide; a < (band + 1) * kZoneSide; ++a) {
            for (int32_t b = 0; b < kSide; ++b) {
                const int8_t inRow = m_dominant[static_cast<size_t>(a * kSide + b)];
                const int8_t inColumn = m_dominant[static_cast<size_t>(b * kSide + a)];
                if (inRow >= 0) {
                    ++rowBand[static_cast<size_t>(inRow)];
                    ++rowInk;
                }
                if (inColumn >= 0) {
                    ++columnBand[static_cast<size_t>(inColumn)];
                    ++columnInk;
                }
            }
        }
        for (int32_t k = 0; k < kDirectionCount; ++k) {
            const auto share = [k](const std::array<int32_t, kDirectionCount>& counts, int32_t ink) {
                // A band without ink gives four zeros instead of 0 / 0. Shares are rounded one by
                // one and need not add up to 100: three equal thirds give 33 each.
                return ink == 0 ? 0 : RoundFeatureValue(100.0 * counts[static_cast<size_t>(k)] / ink);
            };
            features[static_cast<size_t>(kRowBandShares + 4 * band + k)] = share(rowBand, rowInk);
            features[static_cast<size_t>(kColumnBandShares + 4 * band + k)] = share(columnBand, columnInk);
        }
    }

    for (size_t zone = 0; zone < m_zoneDensity.size(); ++zone)
        features[kZoneDensities + zone] = RoundFeatureValue(100.0 * m_zoneDensity[zone]);

    features[kRowRunTotal] = m_rowRuns.GetRowTotal();
    features[kColumnRunTotal] = m_columnRuns.GetColumnTotal();

    for (size_t group = 0; group < kMarginGroups; ++group) {
        features[kTopMargins + group] = m_topMargins[group];
        features[kBottomMargins + group] = m_bottomMargins[group];
        features[kLeftMargins + group] = m_leftMargins[group];
        features[kRightMargins + group] = m_rightMargins[group];
    }

    // GetValue does not check its index, so the group count is tested first; positions without a
    // group keep the 0 they were initialised with.
    for (int32_t group = 0; group < kProfileGroups; ++group) {
        if (group < m_columnProfile.GetGroupCount())
            features[static_cast<size_t>(kColumnProfile + group)] = m_columnProfile.GetValue(group);
        if (group < m_rowProfile.GetGroupCount())
            features[static_cast<size_t>(kRowProfile + group)] = m_rowProfile.GetValue(group);
    }

    // The target is never resized. A count of 100 with a target of 183 writes positions 0 to 99
    // and leaves the rest as they were.
    const int32_t written = std::min({std::max(0, count), m_featureCount, target.GetSize()});
    for (int32_t i = 0; i < written; ++i)
        target.SetAt(i, features[static_cast<size_t>(i)]);
}
