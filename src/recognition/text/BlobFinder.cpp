/*
 * Turns a page bitmap into glyph records and then into text lines. Components are flood-filled out
 * of the image, which uses up its ink, so a second run needs a new image. The region step also
 * sorts the glyph list by top edge, and the joining of dots relies on that order to end its
 * searches early. Line cutting then moves glyphs out of the list, one line per call, until the
 * list is empty or no glyph qualifies; whatever stays in the list belongs to no line.
 */
#include "recognition/text/BlobFinder.h"

#include <algorithm>
#include <bit>

#include "recognition/engine/GlyphImage.h"

namespace {

constexpr int32_t kMinGlyphArea = 9;
constexpr int32_t kMaxJoinGap = 100;
// Glyphs whose top lies fewer than this many rows below the highest top still in the list are
// averaged to measure the next line.
constexpr int32_t kTopBandRows = 8;
constexpr size_t kMaxTopBand = 100;
// From this many glyphs on, the band's own mean height is used alone; with fewer, the page's
// typical height is mixed in.
constexpr int32_t kFullBand = 8;

} // namespace

CImage CBlob::InkImage() const
{
    // Every pixel starts set and those set in the stored image are then cleared, which leaves the
    // component. A glyph without an image comes out as a fully set block.
    CImage ink(width, height);
    ink.Fill(1);
    if (image)
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column)
                if (image->GetBit(column, row) != 0)
                    ink.SetBit(column, row, false);
    return ink;
}

// Constructor and destructor are defined here because the header only declares CImage, and
// destroying the unique_ptr member needs the complete type.
CBlobFinder::CBlobFinder() = default;
CBlobFinder::~CBlobFinder() = default;

void CBlobFinder::SetImage(std::unique_ptr<CImage> image)
{
    m_image = std::move(image);
}

// Specks go before the typical height is taken, as they would pull the mean down. The mean is
// taken after joining, so that a letter and its dot count as one glyph. Each line returned has
// taken at least one glyph from the list, so the loop ends.
void CBlobFinder::Segment()
{
    m_glyphs.clear();
    m_lines.clear();
    FindComponents();
    RemoveSpecks();
    KeepRegionGlyphs();
    JoinDotsAndAccents();
    const int32_t typicalHeight = TypicalHeight();
    while (auto line = CutLine(typicalHeight))
        m_lines.push_back(std::move(line));
}

// ---- Components -------------------------------------------------------------------

void CBlobFinder::FindComponents()
{
    if (!m_image || m_image->GetWidth() <= 0)
        return;
    const int32_t width = m_image->GetWidth();
    const int32_t byteCount = (width + 7) / 8;
    // Masks the padding bits after the last column, which could otherwise be taken for ink. The
    // leftmost pixel is the high bit: a width of 10 gives two bytes and a last mask of 0xC0, two
    // valid pixels.
    const auto lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    for (int32_t y = 0; y < m_image->GetHeight(); ++y) {
        const uint8_t* row = m_image->RowPointer(y);
        for (int32_t b = 0; b < byteCount; ++b) {
            const uint8_t mask = b == byteCount - 1 ? lastMask : uint8_t{0xFF};
            // The trace clears what it visits, so the byte is read again each time.
            for (uint8_t bits = row[b] & mask; bits != 0; bits = row[b] & mask)
                TraceComponent(b * 8 + std::countl_zero(bits), y);
        }
    }
}

// Breadth-first fill over the eight neighbours, starting from one ink pixel. m_points is both the
// queue and, at the end, the full pixel list from which the glyph image is drawn.
void CBlobFinder::TraceComponent(int32_t seedX, int32_t seedY)
{
    CImage& image = *m_image;
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    m_points.clear();
    image.SetBit(seedX, seedY, false);
    m_points.push_back({seedX, seedY});
    int32_t left = seedX, right = seedX, top = seedY, bottom = seedY;
    for (size_t head = 0; head < m_points.size(); ++head) {
        // A copy, not a reference: the push_back below may reallocate m_points.
        const PixelPoint p = m_points[head];
        const int32_t x0 = std::max(0, p.x - 1), x1 = std::min(width - 1, p.x + 1);
        const int32_t y0 = std::max(0, p.y - 1), y1 = std::min(height - 1, p.y + 1);
        for (int32_t y = y0; y <= y1; ++y) {
            const uint8_t* row = image.RowPointer(y);
            for (int32_t x = x0; x <= x1; ++x) {
                if ((row[x / 8] & (0x80 >> (x % 8))) == 0)
                    continue;
                // Cleared when queued rather than when expanded, so a pixel reached from several
                // neighbours enters the queue once.
                image.SetBit(x, y, false);
                m_points.push_back({x, y});
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int32_t glyphWidth = right - left + 1;
    const int32_t glyphHeight = bottom - top + 1;
    // An oversized component gives no glyph, but its ink is already cleared, so the scan does not
    // meet it again.
    if (glyphWidth > kMaxGlyphWidth || glyphHeight > kMaxGlyphHeight)
        return;
    CBlob glyph;
    glyph.x = left;
    glyph.y = top;
    glyph.width = glyphWidth;
    glyph.height = glyphHeight;
    glyph.image = std::make_shared<CImage>(glyphWidth, glyphHeight);
    glyph.image->Fill(1);
    for (const PixelPoint& p : m_points)
        glyph.image->SetBit(p.x - left, p.y - top, false);
    m_glyphs.push_back(std::move(glyph));
}

void CBlobFinder::RemoveSpecks()
{
    // The test is on the box, not the ink: 3 by 3 stays with area 9, 2 by 4 goes with area 8.
    std::erase_if(m_glyphs, [](const CBlob& g) { return int64_t{g.width} * g.height < kMinGlyphArea; });
}

void CBlobFinder::KeepRegionGlyphs()
{
    // The sort comes before the early return because JoinDotsAndAccents needs top order even when
    // no regions are set.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(), [](const CBlob& a, const CBlob& b) { return a.y < b.y; });
    if (m_regions.empty())
        return;
    size_t region = 0;
    std::vector<CBlob> kept;
    for (CBlob& glyph : m_glyphs) {
        // Every region that ends above the glyph is passed, not only the next one:
        // otherwise a glyph two regions down would be lost.
        while (region < m_regions.size() && m_regions[region].bottom < glyph.y)
            ++region;
        if (region == m_regions.size())
            break;
        // The glyph's rows must lie wholly inside the region. One that starts in the gap above it,
        // or runs past its bottom edge, is dropped.
        const LTRBRect& r = m_regions[region];
        if (r.top <= glyph.y && glyph.Bottom() <= r.bottom)
            kept.push_back(std::move(glyph));
    }
    m_glyphs = std::move(kept);
}

int32_t CBlobFinder::TypicalHeight() const
{
    if (m_glyphs.empty())
        return 0;
    int64_t sum = 0;
    for (const CBlob& g : m_glyphs)
        sum += g.height;
    return static_cast<int32_t>(sum / static_cast<int64_t>(m_glyphs.size()));
}

// ---- Dots and accents -------------------------------------------------------------

bool CBlobFinder::IsSolid(CBlob& glyph) const
{
    // The answer is cached in the glyph, because the pair loops ask about the same glyph many
    // times. Join resets it.
    if (glyph.solid != -1)
        return glyph.solid == 1;
    const int32_t w = glyph.width;
    const int32_t h = glyph.height;
    const double ratio = double(w) / double(h);
    // Small boxes get a wider tolerance, since one pixel changes their ratio more: 4 by 6 (0.67)
    // passes, while 10 by 15, with the same ratio, fails.
    const bool square = std::max(w, h) > 9 ? ratio >= 0.8 && ratio <= 1.2 : ratio >= 0.65 && ratio <= 1.4;
    const int32_t imageHeight = m_image ? m_image->GetHeight() : 0;
    // A glyph reaching into the last two rows of the image is never solid. Without an image the
    // height counts as 0, so none is.
    if (!square || int64_t{glyph.y} + h > int64_t{imageHeight} - 2) {
        glyph.solid = 0;
        return false;
    }
    // Leaves out a border of up to two pixels, so rounded or ragged edges do not count. An 8 by 8
    // dot is judged on its inner 4 by 4, where 15 of 16 pixels pass and 14 do not.
    const int32_t e = w > 4 && h > 4 ? 2 : (w > 2 && h > 2 ? 1 : 0);
    int64_t ink = 0;
    for (int32_t y = e; y < h - e; ++y)
        for (int32_t x = e; x < w - e; ++x)
            ink += glyph.image->GetBit(x, y) == 0 ? 1 : 0;
    const double area = double(h - 2 * e) * double(w - 2 * e);
    glyph.solid = area > 0 && ink / area >= 0.9 ? 1 : 0;
    return glyph.solid == 1;
}

// Two solid dots side by side: the tops differ by less than half the smaller height, and the gap
// is under twice that height. With heights 6 and 8, the tops may differ by at most 2 rows and the
// column distance must be below 12. Dots sharing a column fail both side tests.
bool CBlobFinder::AreUmlautDots(CBlob& q, CBlob& r) const
{
    if (!IsSolid(q) || !IsSolid(r))
        return false;
    const int32_t a = std::min(q.height, r.height);
    if (!(r.y - q.y < a * 0.5))
        return false;
    if (q.Right() < r.x)
        return r.x - q.Right() < 2 * a;
    return r.Right() < q.x && q.x - r.Right() < 2 * a;
}

void CBlobFinder::Join(CBlob& into, const CBlob& other)
{
    const int32_t left = std::min(into.x, other.x);
    const int32_t top = std::min(into.y, other.y);
    const int32_t right = std::max(into.Right(), other.Right());
    const int32_t bottom = std::max(into.Bottom(), other.Bottom());
    // Drawn into a new image because copies of the glyph share the old one. The box is updated
    // only after both pastes, whose offsets need the old position.
    auto image = std::make_shared<CImage>(right - left + 1, bottom - top + 1);
    image->Fill(1);
    image->Paste(into.x - left, into.y - top, *into.image);
    image->Paste(other.x - left, other.y - top, *other.image);
    into.x = left;
    into.y = top;
    into.width = right - left + 1;
    into.height = bottom - top + 1;
    into.image = std::move(image);
    into.solid = -1;
}

void CBlobFinder::JoinDotsAndAccents()
{
    std::vector<CBlob>& g = m_glyphs;
    const size_t count = g.size();
    for (size_t i = 0; i < count; ++i) {
        CBlob& p = g[i];
        for (size_t j = i + 1; j < count; ++j) {
            const CBlob& q = g[j];
            const int64_t gap = int64_t{q.y} - p.Bottom();
            if (gap > kMaxJoinGap)
                break; // top order: later glyphs lie lower still
            // Keeps the distance to the nearest later glyph whose columns cover p, with a few
            // pixels of slack on the right. The distance is a row difference, so 1 means touching
            // rows and a negative value means overlapping rows.
            if (p.x >= q.x && int64_t{p.Right()} <= int64_t{q.x} + q.width + 4)
                p.clearanceBelow = std::min<int64_t>(p.clearanceBelow, gap);
        }
    }

    // Joined glyphs are only marked here and dropped at the end, so that indices and the
    // references into g stay valid during the loops.
    std::vector<bool> removed(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (removed[i])
            continue;
        CBlob& q = g[i];
        for (size_t j = i + 1; j < count; ++j) {
            if (removed[j])
                continue;
            CBlob& r = g[j];
            const int64_t d = int64_t{r.y} - q.Bottom();
            if (d > kMaxJoinGap)
                break; // top order: every later glyph is farther still
            // Records how many columns separate r from a taller glyph on its left that starts well
            // above it and reaches down past its top. The value is ready when r later becomes q,
            // since the outer loop goes in top order.
            if (q.x < r.x && r.y < q.Bottom() && int64_t{q.y} < int64_t{r.y} - r.height)
                r.leftClearance = std::min<int64_t>(r.leftClearance, int64_t{r.x} + 1 - q.width - q.x);
            // Another glyph under q is nearer than r, so r is not its partner.
            if (q.clearanceBelow < d)
                continue;
            if (AreUmlautDots(q, r)) {
                Join(q, r);
                removed[j] = true;
                break;
            }
            CBlob* candidate = nullptr;
            // A dot 4 rows high at distance 5 over a letter 20 rows high passes: 5 is below 10 and
            // below 12, and 8 is below 20. The leftClearance test refuses a dot that is at least
            // as near to a tall stroke on its left as to the letter below.
            if (d >= 1 && q.x >= r.x && int64_t{r.x} + r.width + 4 >= q.Right() && d < r.height / 2
                && d < q.leftClearance && d < 3 * int64_t{q.height} && 2 * int64_t{q.height} < r.height) {
                candidate = &q; // a dot over a letter
            } else if (d >= 1 && r.x >= int64_t{q.x} - 5 && int64_t{q.x} + q.width + 4 >= r.Right() && d < q.height / 2
                       && d < r.clearanceBelow && d < 3 * int64_t{r.height} && 2 * int64_t{r.height} < q.height) {
                candidate = &r; // a dot under a stroke
            } else if (d < 0 && r.x >= q.x && r.Right() <= q.Right() && -d < q.height) {
                candidate = &r; // hanging inside the lower part
            } else if (d >= 1 && q.x >= int64_t{r.x} - 5 && int64_t{r.x} + r.width + 4 >= q.Right()
                       && d < 2 * int64_t{r.height} && IsSolid(r)) {
                candidate = &q; // two stacked dots
            }
            if (candidate != nullptr && IsSolid(*candidate)) {
                // Whichever of the two is the dot, the join goes into q. Its top is the higher
                // one, so the list stays in top order.
                Join(q, r);
                removed[j] = true;
                break;
            }
        }
    }
    std::vector<CBlob> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!removed[i])
            kept.push_back(std::move(g[i]));
    m_glyphs = std::move(kept);
}

// ---- Lines ------------------------------------------------------------------------

std::unique_ptr<CBlobLine> CBlobFinder::CutLine(int32_t typicalHeight)
{
    if (m_glyphs.empty())
        return nullptr;
    int32_t minY = m_glyphs.front().y;
    for (const CBlob& g : m_glyphs)
        minY = std::min(minY, g.y);
    double topSum = 0.0, bottomSum = 0.0;
    size_t band = 0;
    for (const CBlob& g : m_glyphs) {
        if (band == kMaxTopBand)
            break;
        // The highest glyph always meets this test, so band is at least 1 and the divisions below
        // are defined.
        if (int64_t{g.y} < int64_t{minY} + kTopBandRows) {
            topSum += g.y;
            bottomSum += g.Bottom();
            ++band;
        }
    }
    const double meanTop = topSum / double(band);
    const double meanBottom = bottomSum / double(band);
    const auto m = static_cast<int32_t>(meanBottom - meanTop + 0.5);
    int32_t lineHeight = 0;
    int64_t limit = 0;
    if (band >= kFullBand) {
        lineHeight = m;
        limit = static_cast<int64_t>(meanBottom + 0.5);
    } else {
        // Few glyphs may be unusual ones, so their mean is averaged with the typical height. With
        // mean top 100, mean bottom 130 and typical height 20, the line height is 25 and the limit
        // row 125.
        lineHeight = static_cast<int32_t>((int64_t{m} + typicalHeight) / 2);
        limit = static_cast<int64_t>(meanTop + lineHeight + 0.5);
    }

    size_t start = m_glyphs.size();
    for (size_t i = 0; i < m_glyphs.size(); ++i) {
        const CBlob& g = m_glyphs[i];
        // The line starts at the leftmost glyph whose centre is not below the limit row; on equal
        // x the earlier one in the list wins.
        if (g.Centre() <= limit && (start == m_glyphs.size() || g.x < m_glyphs[start].x))
            start = i;
    }
    if (start == m_glyphs.size())
        return nullptr;

    auto line = std::make_unique<CBlobLine>();
    line->finder = this;
    int32_t lastX = m_glyphs[start].x;
    line->glyphs.push_back(std::move(m_glyphs[start]));
    m_glyphs.erase(m_glyphs.begin() + static_cast<std::ptrdiff_t>(start));
    auto centreLine = static_cast<int64_t>((meanBottom + meanTop) * 0.5 + 0.5);
    const int64_t reach = 3 * int64_t{lineHeight} / 4;
    for (;;) {
        size_t next = m_glyphs.size();
        for (size_t i = 0; i < m_glyphs.size(); ++i) {
            const CBlob& g = m_glyphs[i];
            // Takes the nearest start at or right of the last one. Only glyphs too far below the
            // centre line are refused; one lying above it is taken at any distance.
            if (g.Centre() - centreLine < reach && g.x >= lastX && (next == m_glyphs.size() || g.x < m_glyphs[next].x))
                next = i;
        }
        if (next == m_glyphs.size())
            break;
        CBlob glyph = std::move(m_glyphs[next]);
        m_glyphs.erase(m_glyphs.begin() + static_cast<std::ptrdiff_t>(next));
        lastX = glyph.x;
        // Dots and commas join the line but do not move its centre. Other glyphs shift it by a
        // quarter of their offset, so it follows a sloping line: from 100, a glyph centred at 108
        // moves it to 102.
        const bool small = glyph.width <= 5 && glyph.height <= lineHeight / 2;
        if (!small)
            centreLine = (glyph.Centre() + 3 * centreLine) / 4;
        line->glyphs.push_back(std::move(glyph));
    }
    return line;
}
