/*
 * Finds long, thin vertical strokes in a page bitmap and keeps them in one list, sorted by left
 * edge from right to left. ScanMeasure walks three rectangles; in each, a jump in the column
 * profile proposes a left edge, then length, width, nearest stave and overlap with already located
 * items decide, and AddStroke merges or inserts. Strokes stay from one call to the next until
 * BeginStave meets another key. TakeInStrokes relies on the list's order and on the current gap
 * tolerance. The last part repaints a page into a newly encoded bitmap and maps rectangles back to
 * page columns.
 */
#include "recognition/signs/StrokeScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "recognition/page/BarlineTests.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/ProfileScratch.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

// The list's order: left edge descending, then top descending.
bool Before(const ShortRect& a, const ShortRect& b)
{
    return a.left > b.left || (a.left == b.left && a.top > b.top);
}

LTRBRect Wide(const ShortRect& r)
{
    LTRBRect out;
    ShortRectToRECT(out, r);
    return out;
}

} // namespace

CStrokeScanner::CStrokeScanner(const CPageBitmap* bitmap) : m_bitmap(bitmap) {}

void CStrokeScanner::Reset()
{
    strokeCount = 0;
    m_profile = m_widths = nullptr;
    m_bufferSize = 0;
    m_above = m_stave = m_below = nullptr;
    m_rects = nullptr;
}

void CStrokeScanner::BeginStave(int key)
{
    // The same key keeps the list, so the strokes of a stave's measures add up; another key drops
    // them together with the buffer pointers.
    if (key == staveKey)
        return;
    Reset();
    staveKey = int16_t(key);
}

int CStrokeScanner::DefaultMaxWidth(int t)
{
    // For t = 30 this is int(8 * 1.3) = 10; for t = 10 it would be 5, so the floor of 6 applies.
    return std::max(6, int((t / 5 + 2) * 1.3));
}

int CStrokeScanner::GapTolerance(int spacing)
{
    return int(spacing * 0.3);
}

int CStrokeScanner::Spacing() const
{
    return m_stave ? m_stave->spacing : 0;
}

int CStrokeScanner::ScanMeasure(const CStaveRecord* above, const CStaveRecord* stave, const CStaveRecord* below,
                                int16_t* profileBuffer, int16_t* widthBuffer, int bufferSize, const ShortRect* rects,
                                int width)
{
    m_above = above;
    m_stave = stave;
    m_below = below;
    m_profile = profileBuffer;
    m_widths = widthBuffer;
    m_bufferSize = bufferSize;
    m_rects = rects;
    const int s = Spacing();
    riseThreshold = int16_t(s * 0.4);
    gapTolerance = int16_t(GapTolerance(s));
    maxWidth = int16_t(width >= 0 ? width : DefaultMaxWidth(stave ? stave->columnBackground : 0));
    // The thresholds above are set even when the scan cannot run, and the result is 1 either way,
    // so it tells nothing about strokes found. rects must hold three entries; MeasureWidth reads
    // the middle one.
    if (!m_bitmap || !stave || !rects || !profileBuffer || !widthBuffer || bufferSize <= 0)
        return 1;
    for (int r = 0; r < 3; ++r)
        ScanRect(rects[r]);
    return 1;
}

bool CStrokeScanner::ColumnRise(int k, int count) const
{
    if (k + 1 >= count)
        return false;
    // A stroke at the rectangle's left edge has its jump outside, so the first two columns also
    // count when they are already high.
    if (k <= 1 && m_profile[k] > riseThreshold)
        return true;
    return m_profile[k + 1] - m_profile[k] > riseThreshold;
}

int CStrokeScanner::ScanRect(const ShortRect& in)
{
    // The width is cut to the buffer's size, because ColumnProfile writes one value per column
    // into m_profile.
    const ShortRect r = ClippedShortRect(*m_bitmap, in.left, in.top,
                                         std::min<int>(in.right, std::max<int>(in.left, 0) + m_bufferSize), in.bottom);
    if (!m_bitmap->IsValidProfileRect(r))
        return 0;
    int lo = 0, hi = 0, mean = 0;
    m_bitmap->ColumnProfile(r, lo, hi, mean, m_profile);
    if (hi < riseThreshold)
        return 0;
    const int count = r.right - r.left;
    for (int k = count - 2; k >= 0; --k) {
        if (!ColumnRise(k, count))
            continue;
        const int x = r.left + k + 1;
        int y = r.top;
        while (y < r.bottom) {
            int start = y, end = y;
            if (FindStrokeRun(x, start, end) == 1) {
                // Each branch moves y on by at least one row, so an empty run cannot stall the
                // loop.
                y = end > y ? end : (start == end ? end + 1 : y + 1);
                continue;
            }
            ShortRect stroke{int16_t(x), int16_t(start), int16_t(x + 1), int16_t(end)};
            const ShortRect copy = stroke;
            if (!MeasureLength(stroke)) {
                y = std::max(stroke.bottom + 2, y + 1);
                continue;
            }
            if (MeasureWidth(stroke)) {
                // ClipByManager may shorten the stroke. The unclipped extent is put back
                // afterwards, so the scan resumes below the whole stroke and not inside it.
                const ShortRect measured = stroke;
                if (BelongsToStave(stroke) && ClipByManager(guitarSymbols, stroke) && ClipByManager(clefs, stroke))
                    AddStroke(stroke);
                stroke = measured;
            } else {
                // Too wide with bridged gaps: once more without bridging.
                const int16_t tolerance = gapTolerance;
                // FindStrokeRun reads this member, so setting it to 0 turns off bridging for the
                // calls below; it has to be restored for the next stroke.
                gapTolerance = 0;
                ShortRect c = copy;
                if (MeasureLength(c) && MeasureWidth(c) && BelongsToStave(c) && ClipByManager(guitarSymbols, c)
                    && ClipByManager(clefs, c))
                    AddStroke(c);
                gapTolerance = tolerance;
            }
            y = std::max(stroke.bottom + 2, y + 1);
        }
    }
    return 1;
}

int CStrokeScanner::FindStrokeRun(int x, int& start, int& end) const
{
    const int height = m_bitmap->Height();
    int a = start, b = 0;
    int status = m_bitmap->FindColumnRun(x, a, b);
    // Only white longer than the tolerance is a gap; shorter white belongs to the stroke. With a
    // tolerance of 6 and ink in rows 10 .. 39 and 44 .. 79 between long white runs, starting at 20
    // returns 10 and 80; with a tolerance of 0 it returns 10 and 40.
    if (status == 1 && b - a > gapTolerance) {
        start = a;
        end = b;
        return 1;
    }
    // Up over black runs and short gaps.
    int top = a;
    for (int guard = 0; guard <= height; ++guard) {
        int s = top - 1, e = 0;
        const int st = m_bitmap->FindColumnRun(x, s, e);
        if (s == e) {
            top = s + 2;
            break;
        }
        if (st == 1 && e - s > gapTolerance) {
            top = e;
            break;
        }
        top = s;
    }
    // Down from there.
    int bottom = top;
    for (int guard = 0; guard <= height; ++guard) {
        int s = bottom, e = 0;
        const int st = m_bitmap->FindColumnRun(x, s, e);
        if (s == e) {
            bottom = s - 2;
            break;
        }
        if (st == 1 && e - s > gapTolerance) {
            bottom = s;
            break;
        }
        bottom = e;
    }
    start = top;
    end = std::max(bottom, top);
    return 0;
}

bool CStrokeScanner::MeasureLength(ShortRect& s) const
{
    int c = s.top, b = 0;
    if (FindStrokeRun(s.left, c, b) == 1)
        return false;
    // The columns to the right are probed at the middle of the extent found so far, and their runs
    // are joined to it, so a slightly leaning or ragged stroke gets its full length.
    for (int i = 0; i <= kExtraColumns; ++i) {
        int start = (c + b) / 2, end = 0;
        if (FindStrokeRun(s.left + i, start, end) == 0) {
            c = std::min(c, start);
            b = std::max(b, end);
        }
    }
    s.top = int16_t(c);
    s.bottom = int16_t(b);
    return b - c > Spacing();
}

bool CStrokeScanner::MeasureWidth(ShortRect& s) const
{
    if (!m_rects || !m_widths)
        return false;
    s.right = m_rects[1].right;
    // Columns past the maximum width cannot make a stroke narrow enough.
    const ShortRect profile = ClippedShortRect(
        *m_bitmap, s.left, s.top, std::min<int>({s.right, s.left + maxWidth + 1, s.left + m_bufferSize}), s.bottom);
    if (!m_bitmap->IsValidProfileRect(profile))
        return false;
    int lo = 0, hi = 0, mean = 0;
    m_bitmap->ColumnProfile(profile, lo, hi, mean, m_widths);
    // The first steep drop marks the right edge: values 60, 62, 58, 5 with a threshold of 8 drop
    // at k = 2, which gives a width of 3. Without a drop the right edge stays that of the middle
    // rectangle.
    for (int k = 0; k < profile.right - profile.left - 1; ++k)
        if (m_widths[k] - m_widths[k + 1] >= riseThreshold) {
            s.right = int16_t(s.left + k + 1);
            break;
        }
    // The loop can stop at exactly maxWidth, which the final test then refuses as too wide.
    while (s.left > 0 && s.right - s.left < maxWidth) {
        int a = s.top, b = 0;
        // Only a column inked over the stroke's whole length widens it.
        if (m_bitmap->FindColumnRun(s.left - 1, a, b) != 0 || a == b || a > s.top || b < s.bottom)
            break;
        --s.left;
    }
    return s.right > s.left && s.right - s.left < maxWidth;
}

bool CStrokeScanner::BelongsToStave(const ShortRect& s) const
{
    if (!m_stave || m_stave->sampleCount < 1)
        return false;
    const int x = (s.left + s.right) / 2;
    auto lines = [x](const CStaveRecord& r, int& top, int& bottom) {
        CStaveCut cut;
        cut.x = x;
        InterpolateStaveCut(cut, r);
        if (cut.lineCount < 1)
            return false;
        top = CutTop(cut);
        bottom = CutBottom(cut);
        return true;
    };
    int top = 0, bottom = 0;
    if (!lines(*m_stave, top, bottom))
        return false;
    // f is the distance to this stave, negative where the stroke overlaps it from outside. With
    // the stave at 200 .. 280 and the next at 340 .. 420, a stroke 300 .. 360 has f = 20 but c =
    // -20, so it belongs to the next one.
    int f = 0;
    if (s.bottom < top) {
        f = top - s.bottom;
    } else if (s.bottom > bottom) {
        f = s.top >= top ? s.top - bottom : std::min(top - s.top, s.bottom - bottom);
    } else {
        if (s.top >= top)
            return true;
        f = top - s.bottom;
    }
    // A missing neighbour keeps 1000, so it only wins over a stroke still farther from this stave.
    int e = 1000, c = 1000, t = 0, b = 0;
    if (m_above && lines(*m_above, t, b))
        e = s.top > t ? s.top - b : t - s.top;
    if (m_below && lines(*m_below, t, b))
        c = s.bottom < b ? t - s.bottom : s.bottom - b;
    return f <= std::min(e, c);
}

bool CStrokeScanner::ClipByManager(const CLocMgr* manager, ShortRect& s) const
{
    const int count = manager ? manager->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const LTRBRect& r = manager->GetItem(i).rect;
        if (s.bottom <= r.bottom && s.top >= r.top && s.left >= r.left && s.right <= r.right)
            return false;
        const bool x0In = r.left <= s.left && s.left <= r.right, x1In = r.left <= s.right && s.right <= r.right;
        if (!x0In && !x1In)
            continue;
        if (r.top <= s.bottom && s.bottom <= r.bottom) {
            s.bottom = int16_t(r.top);
            break;
        }
        if (r.top <= s.top && s.top <= r.bottom) {
            s.top = int16_t(r.bottom);
            break;
        }
        if (s.top > r.bottom)
            continue;
        // The item splits the stroke and the longer part stays: a stroke 100 .. 200 with an item
        // at 150 .. 170 has 50 rows above and 30 below, so it ends at 150.
        if (s.top < r.top && r.bottom < s.bottom) {
            if (r.top - s.top <= s.bottom - r.bottom)
                s.top = int16_t(r.bottom);
            else
                s.bottom = int16_t(r.top);
            break;
        }
    }
    return s.bottom - s.top > Spacing();
}

bool CStrokeScanner::AddStroke(const ShortRect& n)
{
    if (strokeCount >= kMaxStrokes)
        return false;
    int at = 0;
    // Searched from the end, because the scan runs right to left and new strokes mostly belong
    // there. Merging is tried with each stroke passed, up to the first that sorts before n.
    for (int i = strokeCount - 1; i >= 0; --i) {
        if (MergeStroke(i, n))
            return true;
        if (Before(strokes[size_t(i)], n)) {
            at = i + 1;
            break;
        }
    }
    std::copy_backward(strokes.begin() + at, strokes.begin() + strokeCount, strokes.begin() + strokeCount + 1);
    strokes[size_t(at)] = n;
    ++strokeCount;
    return true;
}

bool CStrokeScanner::MergeStroke(int i, const ShortRect& n)
{
    ShortRect& e = strokes[size_t(i)];
    if (!RectsTouch(Wide(e), Wide(n)))
        return false;
    const double l = std::max(e.bottom - e.top, n.bottom - n.top);
    // Both ends may differ by less than a fifth of the longer stroke: 100 .. 200 and 110 .. 205
    // differ by 10 and 5 of 100 rows and become 100 .. 205.
    if (l > 0 && std::abs(e.bottom - n.bottom) / l < 0.2 && std::abs(e.top - n.top) / l < 0.2) {
        const int16_t left = e.left;
        e.left = std::min(e.left, n.left);
        e.top = std::min(e.top, n.top);
        e.right = std::max(e.right, n.right);
        e.bottom = std::max(e.bottom, n.bottom);
        if (e.left < left) {
            // Later in the descending order: move it past the strokes now before it.
            int j = i;
            while (j + 1 < strokeCount && Before(strokes[size_t(j + 1)], strokes[size_t(j)])) {
                std::swap(strokes[size_t(j)], strokes[size_t(j + 1)]);
                ++j;
            }
        }
        return true;
    }
    if (std::abs(e.left - n.left) <= 1 && std::abs(e.right - n.right) <= 1) {
        e.top = std::min(e.top, n.top);
        e.bottom = std::max(e.bottom, n.bottom);
        return true;
    }
    return false;
}

void CStrokeScanner::TakeInStrokes(std::vector<ShortRect> more)
{
    // Bounds the walk below: a stroke whose left edge plus widest is short of n.left cannot reach
    // n.
    int widest = 0;
    for (int i = 0; i < strokeCount; ++i)
        widest = std::max(widest, strokes[size_t(i)].right - strokes[size_t(i)].left);
    std::vector<uint8_t> taken(size_t(strokeCount), 0);
    std::vector<ShortRect> kept;
    std::vector<std::pair<int, int>> rows;
    const auto end = strokes.begin() + strokeCount;
    for (ShortRect n : more) {
        // By left edge descending: the first stroke that starts at or left of n's right edge.
        const auto from =
            std::partition_point(strokes.begin(), end, [&n](const ShortRect& e) { return e.left > n.right; });
        std::vector<size_t> parts;
        rows.clear();
        int left = n.right, right = n.left;
        for (auto it = from; it != end && it->left + widest >= n.left; ++it) {
            if (it->right < n.left || it->bottom <= n.top || it->top >= n.bottom)
                continue;
            parts.push_back(size_t(it - strokes.begin()));
            rows.emplace_back(std::max(it->top, n.top), std::min(it->bottom, n.bottom));
            left = std::min<int>(left, it->left);
            right = std::max<int>(right, it->right);
        }
        // Rows of n the strokes already hold.
        std::sort(rows.begin(), rows.end());
        // Sorted rows let reach count overlaps once. For n in rows 100 .. 200 and strokes at 100
        // .. 140 and 130 .. 190, held is 40 + 50 = 90, leaving 10 rows that gapTolerance may
        // forgive.
        int held = 0, reach = n.top;
        for (const auto& [top, bottom] : rows) {
            held += std::max(0, bottom - std::max(top, reach));
            reach = std::max(reach, bottom);
        }
        if (n.bottom - n.top - held <= gapTolerance && left <= n.left && n.right <= right)
            continue;
        // n absorbs the strokes it overlaps, but the list is changed only after the loop, so that
        // the indexes and end stay valid meanwhile.
        for (const size_t i : parts) {
            const ShortRect& e = strokes[i];
            n.left = std::min(n.left, e.left);
            n.top = std::min(n.top, e.top);
            n.right = std::max(n.right, e.right);
            n.bottom = std::max(n.bottom, e.bottom);
            taken[i] = 1;
        }
        kept.push_back(n);
    }
    int count = 0;
    for (int i = 0; i < strokeCount; ++i)
        if (!taken[size_t(i)])
            strokes[size_t(count++)] = strokes[size_t(i)];
    strokeCount = count;
    for (const ShortRect& n : kept)
        AddStroke(n);
}

void CStrokeScanner::RemoveContainedStrokes()
{
    auto inside = [](const ShortRect& a, const ShortRect& b) {
        return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
    };
    // Only neighbours in the list are compared, in one pass; of two equal strokes the earlier
    // goes.
    for (int i = 0; i + 1 < strokeCount; ++i) {
        int gone = -1;
        if (inside(strokes[size_t(i)], strokes[size_t(i + 1)]))
            gone = i;
        else if (inside(strokes[size_t(i + 1)], strokes[size_t(i)]))
            gone = i + 1;
        if (gone < 0)
            continue;
        std::copy(strokes.begin() + gone + 1, strokes.begin() + strokeCount, strokes.begin() + gone);
        --strokeCount;
    }
}

bool CJoinedColumnsPage::Build(const CPageBitmap& page)
{
    // Only a pointer to the page is kept, next to the generation it had when the copy was made.
    m_source = &page;
    m_generation = page.Generation();
    m_spacingUnit = int16_t(page.SpacingUnit());
    m_thicknessUnit = int16_t(page.ThicknessUnit());
    const int width = page.Width(), height = page.Height();
    if (width <= 0 || height <= 0)
        return false;
    CWorkImage image(width, height);
    PaintPageInk(page, image, 1);
    m_info.width = uint16_t(width);
    m_info.height = uint16_t(height);
    m_info.stride = uint16_t(image.stride);
    m_info.size = image.stride * height;
    m_info.zeroIsInk = 1;
    return m_bitmap.Encode(m_info, image.bits.data()) == 1;
}

ShortRect CJoinedColumnsPage::PageColumns(const CPageBitmap& page, const ShortRect& joined)
{
    ShortRect r = joined;
    r.right = int16_t(std::min<int>(joined.right + 1, page.Width()));
    const int rows = joined.bottom - joined.top;
    const auto ink = [&](int x) {
        const uint16_t* record = x >= 0 ? page.ColumnRecord(x) : nullptr;
        return record ? CPageBitmap::CountInkInRecord(joined.top, joined.bottom, record) : 0;
    };
    // An edge column goes when sparse, or when its neighbour alone is inked
    // along nine tenths of the rows (a solid stem with a ragged edge).
    const auto spare = [&](int edge, int neighbour) { return 4 * ink(edge) < rows || 10 * ink(neighbour) >= 9 * rows; };
    // With 40 rows an edge column goes when it has under 10 inked rows or its neighbour at least
    // 36. A solid stem three columns wide thus shrinks to one, and the width test keeps that last
    // column.
    while (r.right - r.left > 1 && spare(r.left, r.left + 1))
        ++r.left;
    while (r.right - r.left > 1 && spare(r.right - 1, r.right - 2))
        --r.right;
    return r;
}
