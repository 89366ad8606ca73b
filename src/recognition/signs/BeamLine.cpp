// Beam-line geometry: the trace of a beam edge from a stem end, the joining
// of pieces, the re-count of stacked lines and the ink tests along a line.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/BeamSlopeSearch.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StrokeScanner.h"

namespace {

struct CursorRun {
    int colour = 1; // 0 ink, 1 background
    int start = 0, end = 0;
};

CursorRun RunAt(CColumnRunCursor& cursor, int x, int y)
{
    CursorRun r;
    r.colour = cursor.Find(x, y, r.start, r.end);
    return r;
}

int LineCountOf(const CStaveParams& params)
{
    return params.stave ? std::max<int>(params.stave->First().lineCount, 1) : 5;
}

} // namespace

// The rectangle is half-open and is cut to the page first, so a box that sticks out counts for the
// part inside.
int64_t InkInRect(const CPageBitmap& bitmap, LTRBRect r)
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, bitmap.Width());
    r.bottom = std::min(r.bottom, bitmap.Height());
    int64_t sum = 0;
    for (int x = r.left; x < r.right; ++x)
        if (const uint16_t* record = bitmap.ColumnRecord(x))
            sum += CPageBitmap::CountInkInRecord(r.top, r.bottom, record);
    return sum;
}

// Boxes under 3 pixels either way pass unmeasured, so a caller that cares about the ink must widen
// them first. Otherwise about five eighths must be ink: a 4 by 5 box needs (100 + 4) / 8 = 13 of
// its 20 pixels.
bool IsInked(const CPageBitmap& bitmap, const LTRBRect& r)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 3 || h < 3)
        return true;
    return InkInRect(bitmap, r) >= (int64_t(w) * h * 5 + 4) / 8;
}

int CStemBeamLine::YAt(int x) const
{
    return y0 + int((x - x0) * slope + 0.5);
}

// Moves the ends along the line and keeps the slope. Both new rows are taken from the old start,
// so the rounding of one does not carry into the other.
void CStemBeamLine::SetXRange(int a, int b)
{
    const int oldX0 = x0, oldY0 = y0;
    y0 = oldY0 + int((a - oldX0) * slope + 0.5);
    y1 = oldY0 + int((b - oldX0) * slope + 0.5);
    x0 = a;
    x1 = b;
}

// Returns the signed width. With both ends in one column the old slope stays, which avoids a
// division by zero.
int CStemBeamLine::UpdateSlope()
{
    if (x1 != x0)
        slope = double(y1 - y0) / double(x1 - x0);
    return x1 - x0;
}

// Brings a raw trace into the form with x0 on the left and a positive thickness. A negative
// thickness means the rows follow the lower edge, so they move up by it: row 30 with thickness -5
// becomes row 25 with 5, stopping at row 0. The slope needs no change, as both ends swap together.
int CStemBeamLine::Normalise()
{
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (thickness < 0) {
        y0 = std::max(y0 + thickness, 0);
        y1 = std::max(y1 + thickness, 0);
        thickness = -thickness;
    }
    return thickness;
}

bool CStemBeamLine::SimilarSlope(const CStemBeamLine& other) const
{
    return std::fabs(slope - other.slope) < 0.9;
}

// Weights the slopes by length: 30 columns at 0.2 and 10 at 0.4 give 0.75 * 0.2 + 0.25 * 0.4 =
// 0.25. A line of no length takes the other's slope whole. Callers must blend before they
// overwrite x0 and x1, since the weight is read from them.
int CStemBeamLine::BlendSlope(const CStemBeamLine& other)
{
    const int a = std::abs(x1 - x0), b = std::abs(other.x1 - other.x0);
    double w = 0.0;
    if (a <= 0)
        w = 0.0;
    else if (b <= 0)
        w = 1.0;
    else
        w = double(a) / double(a + b);
    slope = (1.0 - w) * other.slope + w * slope;
    second = (1.0 - w) * other.second + w * second;
    return a + b;
}

// Joins piece into this line if the two can be one beam; otherwise returns 0 with nothing changed.
// The cheap tests on position, thickness and slope come first, and the bitmap is read last, when a
// gap of columns separates the two.
int CStemBeamLine::TryMerge(const CStemBeamLine& piece, int tol, const CStaveParams&)
{
    if (!valid || !piece.valid)
        return 0;
    const int l0 = std::min(x0, x1), r0 = std::max(x0, x1);
    const int l1 = std::min(piece.x0, piece.x1), r1 = std::max(piece.x0, piece.x1);
    if (l1 > r0 + tol || l0 > r1 + tol)
        return 0;
    const int ta = std::abs(thickness), tb = std::abs(piece.thickness);
    const int topA = std::min(y0, y1), botA = std::max(y0, y1) + ta;
    const int topB = std::min(piece.y0, piece.y1), botB = std::max(piece.y0, piece.y1) + tb;
    if (topB > botA || topA > botB)
        return 0;
    if (2 * ta < tb || 2 * tb < ta)
        return 0;
    if (!SimilarSlope(piece))
        return 0;
    // Each line, extended, must hit the other's ends. The allowed error grows with the thickness:
    // 4 rows allow int(3 + 1.5) = 4.
    const int dA = int(0.75 * ta + 1.5), dB = int(0.75 * tb + 1.5);
    if (std::abs(YAt(piece.x0) - piece.y0) > dA || std::abs(YAt(piece.x1) - piece.y1) > dA)
        return 0;
    if (std::abs(piece.YAt(x0) - y0) > dB || std::abs(piece.YAt(x1) - y1) > dB)
        return 0;
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (bitmap && (l1 > r0 || l0 > r1)) {
        // The strips at both facing ends, united, must be inked.
        const bool pieceRight = l1 > r0;
        const int gx0 = pieceRight ? r0 : r1, gx1 = pieceRight ? l1 : l0;
        const int ya = pieceRight ? YAt(r0) : piece.YAt(r1), yb = pieceRight ? piece.YAt(l1) : YAt(l0);
        LTRBRect strip{gx0, std::min(ya, yb), gx1 + 1, std::max(ya, yb) + std::max(ta, tb)};
        // IsInked passes anything narrower than 3 columns, so a narrow strip is widened to 4
        // around its middle to be measured at all.
        if (strip.right - strip.left < 4) {
            const int c = (strip.left + strip.right) / 2;
            strip.left = c - 2;
            strip.right = c + 2;
        }
        if (!IsInked(*bitmap, strip))
            return 0;
    }
    BlendSlope(piece);
    const int nl = std::min(l0, l1), nr = std::max(r0, r1);
    // Either line may run right to left, so the row of an outer end is picked by the order of that
    // line's own ends.
    const int yl = nl == l0 ? (x0 <= x1 ? y0 : y1) : (piece.x0 <= piece.x1 ? piece.y0 : piece.y1);
    const int yr = nr == r0 ? (x0 <= x1 ? y1 : y0) : (piece.x0 <= piece.x1 ? piece.y1 : piece.y0);
    x0 = nl;
    y0 = yl;
    x1 = nr;
    y1 = yr;
    thickness = (thickness + piece.thickness + 1) / 2;
    lineCount = std::max(lineCount, piece.lineCount);
    return 1;
}

// Probes slot by slot until the key or an empty slot turns up; Add keeps at least half the slots
// free, so the loop ends. The check for no traces also covers a table without slots, whose size()
// - 1 would wrap. The pointer leads into a vector and must not be kept across an Add or Clear.
const CBeamTraceMemo::Trace* CBeamTraceMemo::Find(const Key& key, uint64_t at) const
{
    if (at != generation || traces.empty())
        return nullptr;
    const size_t mask = table.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        const Slot& slot = table[i];
        if (slot.index < 0)
            return nullptr;
        if (slot.key == key)
            return &traces[size_t(slot.index)];
    }
}

CBeamTraceMemo::Slot& CBeamTraceMemo::SlotOf(const Key& key)
{
    const size_t mask = table.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask)
        if (table[i].index < 0 || table[i].key == key)
            return table[i];
}

// A trace is valid for one bitmap generation, so the first Add with another one empties the memo.
// Adding a known key replaces its trace.
void CBeamTraceMemo::Add(const Key& key, uint64_t at, const Trace& trace)
{
    if (at != generation) {
        Clear();
        generation = at;
    }
    // Sizes start at 64 and double, so size() - 1 works as a bit mask. The 33rd trace, with 66 >
    // 64, brings 128 slots. Slots hold indexes, so the traces keep their places.
    if (2 * (traces.size() + 1) > table.size()) {
        // Twice the slots, the traces placed again.
        std::vector<Slot> old(std::max<size_t>(64, 2 * table.size()));
        old.swap(table);
        for (const Slot& o : old)
            if (o.index >= 0)
                SlotOf(o.key) = o;
    }
    Slot& slot = SlotOf(key);
    if (slot.index >= 0) {
        traces[size_t(slot.index)] = trace;
        return;
    }
    slot.key = key;
    slot.index = int32_t(traces.size());
    traces.push_back(trace);
}

void CBeamTraceMemo::Clear()
{
    if (traces.empty())
        return;
    traces.clear();
    for (Slot& slot : table)
        slot.index = -1;
}

size_t CBeamTraceMemo::Hash(const Key& k)
{
    uint64_t h = 0;
    for (const int32_t v : {k.x, k.y, k.dx, k.down, k.staveHeight, k.spacing, k.lines, k.beamThickness, k.background})
        h = (h ^ uint32_t(v)) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return size_t(h ^ (h >> 33));
}

// Checks the start pixel, reduces the targets to directions and answers from the memo when it can.
// It matters on which side towardsX and towardsY lie, not how far off. Failed traces are
// remembered too. The key is built before Trace runs, because Trace can teach params a new
// thickness.
int CStemBeamLine::SearchFrom(int x, int y, int towardsX, int towardsY, CStaveParams& params)
{
    Clear();
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave)
        return 0;
    const int W = bitmap->Width(), Hp = bitmap->Height();
    if (x < 0 || x >= W || y < 0 || y >= Hp)
        return 0;
    const int dx = x < towardsX ? 1 : -1;
    const bool down = y < towardsY;
    const int H = params.staveHeight, S = params.stave->spacing, lc = LineCountOf(params);
    // A trace made before from the same start with the same measures.
    const CBeamTraceMemo::Key key{x, y, dx, down, H, S, lc, params.beamThickness, params.stave->columnBackground};
    const uint64_t generation = bitmap->Generation();
    if (const CBeamTraceMemo::Trace* known = owner->BeamTraces().Find(key, generation)) {
        ILocPage* keep = owner;
        *this = known->line;
        // The stored line has no owner, so this line's own is put back. The thickness learned then
        // is reported again, so that params learns from a remembered trace as from a fresh one.
        owner = keep;
        if (known->learnedThickness >= 0)
            params.AddBeamThickness(known->learnedThickness, known->learnedLines);
        return known->result;
    }
    CBeamTraceMemo::Trace made;
    const int result = Trace(x, y, dx, down, params, made.learnedThickness, made.learnedLines);
    made.result = result;
    made.line = *this;
    made.line.owner = nullptr;
    owner->BeamTraces().Add(key, generation, made);
    return result;
}

// Follows one edge of a beam column by column away from the stem, measures how many lines of what
// thickness lie behind it, then fits a slope. Searching down it follows the upper edge, searching
// up the lower one. SearchFrom must have checked the owner, the stave and the start pixel.
int CStemBeamLine::Trace(int x, int y, int dx, bool down, CStaveParams& params, int& learnedThickness,
                         int& learnedLines)
{
    const CPageBitmap* bitmap = owner->Bitmap();
    const int W = bitmap->Width(), Hp = bitmap->Height();
    const int H = params.staveHeight, S = params.stave->spacing, lc = LineCountOf(params);
    CColumnRunCursor cursor(*bitmap);
    // With four lines or more, h is about half a stave space and q a quarter: H = 40 and lc = 5
    // give 44 / 8 = 5 and 48 / 16 = 3. h limits how far the edge may jump, and m is the least run
    // height that counts as beam.
    const int h = lc >= 4 ? (H + lc - 1) / (2 * lc - 2) : (S + 1) / 2;
    const int q = lc >= 4 ? (H + 2 * lc - 2) / (4 * lc - 4) : (S + 2) / 4;
    const int B = params.beamThickness;
    const int m = std::max({q, (3 * params.stave->columnBackground + 5) / 10, (B + 1) / 2, 1});

    // The edge walk: one row per column.
    std::vector<int> rows;
    // From background this steps to the next ink in the search direction and fails at the page
    // border; from ink it takes the run it stands in. out is the side facing the search: the run's
    // top going down, its last row going up.
    const auto edgeRow = [&](int col, int prev, int& out) {
        CursorRun r = RunAt(cursor, col, prev);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (r.colour != 0) {
                if (down) {
                    if (r.end >= Hp)
                        return false;
                    r = RunAt(cursor, col, r.end);
                } else {
                    if (r.start <= 0)
                        return false;
                    r = RunAt(cursor, col, r.start - 1);
                }
                if (r.colour != 0)
                    return false;
            }
            out = down ? r.start : r.end - 1;
            if (r.end - r.start >= m || attempt == 1)
                return true;
            // A thin run (a stave line): the next ink beyond it.
            if (down) {
                if (r.end >= Hp)
                    return true;
                r = RunAt(cursor, col, r.end);
            } else {
                if (r.start <= 0)
                    return true;
                r = RunAt(cursor, col, r.start - 1);
            }
            if (r.colour == 0) {
                out = down ? r.start : r.end - 1;
                return true;
            }
            r = RunAt(cursor, col, out);
            return true;
        }
        return true;
    };
    int first = y;
    {
        const CursorRun r = RunAt(cursor, x, y);
        // A start on background may move to the nearest ink above or below, the upper one on a
        // tie, but no further than h rows.
        if (r.colour != 0) {
            const int above = r.start - 1, below = r.end;
            const bool haveAbove = above >= 0, haveBelow = below < Hp;
            if (!haveAbove && !haveBelow)
                return 0;
            first = (!haveBelow || (haveAbove && y - above <= below - y)) ? above : below;
            if (std::abs(first - y) > h)
                return 0;
        }
        int edge = first;
        if (!edgeRow(x, first, edge) || std::abs(edge - y) > h)
            edge = first;
        rows.push_back(edge);
    }
    // The walk goes on only as far as the count below reads it (it may
    // follow a stave line across the page).
    bool walking = true;
    // Adds one column. The new row may lie at most h from the last row and from where the last two
    // rows point, so a jump or sharp bend ends the walk, and once ended it stays so.
    const auto walk = [&] {
        const int col = x + int(rows.size()) * dx;
        if (!walking || col < 0 || col >= W)
            return walking = false;
        const int prev = rows.back();
        int next = prev;
        if (!edgeRow(col, prev, next) || next < 0 || next >= Hp || std::abs(next - prev) > h
            || (rows.size() >= 2 && std::abs(next - (prev + (prev - rows[rows.size() - 2]))) > h))
            return walking = false;
        rows.push_back(next);
        return true;
    };
    while (int(rows.size()) < std::max(H / 3, 2) && walk()) {}
    if (int(rows.size()) < std::max(H / 3, 2))
        return 0;

    // Count and thickness of the lines through the traced rows.
    const int tt = std::min((params.stave->columnBackground + 3) / 5, 4);
    std::array<int, 5> count{}, sum{};
    int misses = 0, run = 0;
    int n = 0;
    for (int i = 1;; ++i) {
        if (i >= int(rows.size()) && !walk()) {
            n = int(rows.size());
            break;
        }
        const int col = x + i * dx;
        const CursorRun r = RunAt(cursor, col, rows[size_t(i)]);
        if (r.colour != 0)
            return 0;
        int d = r.end - r.start;
        // A thin run followed by a white gap of at most 2 rows is measured together with the run
        // below it, gap included, so a small break does not count as a miss.
        if (d < (3 * tt + 1) / 2 && r.end < Hp) {
            const CursorRun gap = RunAt(cursor, col, r.end);
            if (gap.colour != 0 && gap.end - gap.start <= 2 && gap.end < Hp) {
                const CursorRun more = RunAt(cursor, col, gap.end);
                d = more.end - r.start;
            }
        }
        int k = 0;
        if (d >= m) {
            // Lines in this column, judged by the mean thickness B. With B = 6 a run of 13 rows
            // gives (13 + 3) / 6 = 2. Above two lines a coarser division decides: 24 rows give 4
            // at first, then (18 + 96) / 30 = 3.
            k = B > 0 ? (d + (d < B ? B / 3 + 1 : B / 2)) / B : 1;
            if (k > 2 && B > 0)
                k = (3 * B + 4 * d) / (5 * B);
        }
        if (k >= 1 && k <= 4) {
            ++count[size_t(k)];
            sum[size_t(k)] += d;
            run = 0;
        } else if (k == 0) {
            ++misses;
            // Three misses in a row end the beam before the first of them: misses at 20, 21 and 22
            // leave n = 20, rows 0 to 19. They are taken off again, so the limit below counts the
            // misses inside the beam.
            if (++run == 3) {
                n = i - 2;
                misses -= 3;
                break;
            }
        } else {
            run = 0;
        }
    }
    if (n < 2 || misses > n / 16)
        return 0;
    int lines = 0;
    // The smallest line count seen in more than 4 columns wins, so thicker columns, where other
    // ink touches the beam, do not raise it.
    for (int k = 1; k <= 4 && !lines; ++k)
        if (count[size_t(k)] > 4)
            lines = k;
    if (!lines)
        return 0;
    int t = (sum[size_t(lines)] + count[size_t(lines)] / 2) / count[size_t(lines)];
    if (lines > 1)
        t /= lines;
    // A stack no higher than a quarter of the stave is one thick line: with H = 40, two lines of 5
    // make 10 <= 10 and become one of 10.
    if (lines > 1 && lines * t <= (H + 2) / 4) {
        t *= lines;
        lines = 1;
    }
    if (n < H / 3)
        return 0;

    // Fit: least squares over the rows from the third on; deviating tail rows cut.
    double sl = 0.0;
    // The two rows nearest the stem stay out of the fit, and a trace of six rows or fewer keeps
    // slope 0.
    if (n > 6) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const int c = n - 2;
        for (int i = 2; i < n; ++i) {
            const double px = i * dx, py = rows[size_t(i)];
            sx += px;
            sy += py;
            sxx += px * px;
            sxy += px * py;
        }
        const double det = c * sxx - sx * sx;
        if (std::fabs(det) >= 0.000001)
            sl = (c * sxy - sx * sy) / det;
        // Drops up to five end rows while the last lies more than half a beam off the line drawn
        // from rows[2]. The slope is not fitted again, but n may shrink, hence the second length
        // test below.
        for (int cut = 0; cut < 5 && n > 7; ++cut) {
            const int k = n - 1;
            const int expect = rows[2] + int((k - 2) * dx * sl + 0.5);
            if (std::abs(expect - rows[size_t(k)]) <= (B + 1) / 2)
                break;
            --n;
        }
    }
    if (n < H / 3)
        return 0;
    x0 = x;
    y0 = rows[0];
    x1 = x + (n - 1) * dx;
    // The mean of the fitted and the traced end row: with dx = 1, rows[0] = 100, slope 0.1 and n =
    // 41 the fit gives 104, and a traced 106 makes (4 + 106 + 100 + 1) / 2 = 105.
    y1 = (int(dx * sl * (n - 1) + 0.5) + rows[size_t(n - 1)] + rows[0] + 1) / 2;
    slope = sl;
    // The sign records which edge was followed, until Normalise removes it.
    thickness = down ? t : -t;
    lineCount = lines;
    valid = 1;
    // A trace must be longer than this to teach the mean thickness: 20 columns for H = 40 and five
    // lines.
    const int g = lc < 3 ? 2 * S : H / std::max((lc - 1) / 2, 1);
    if (n > g) {
        params.AddBeamThickness(t, lines);
        learnedThickness = t;
        learnedLines = lines;
    }
    return 1;
}

// Unites the traces left and right of one stem end. A single valid trace is copied as it is. Two
// must run away from the stem, follow the same edge and have similar slopes, or the result is
// cleared; the joined line then spans from the left trace's far end to the right one's. The owner
// is kept throughout, since the copies would overwrite it.
int CStemBeamLine::Combine(const CStemBeamLine& left, const CStemBeamLine& right)
{
    ILocPage* keep = owner;
    if (left.valid && !right.valid) {
        *this = left;
    } else if (!left.valid && right.valid) {
        *this = right;
    } else if (left.valid && right.valid) {
        Clear();
        if (left.SimilarSlope(right) && left.x1 < left.x0 && right.x1 > right.x0
            && (left.thickness < 0) == (right.thickness < 0)) {
            *this = left;
            BlendSlope(right);
            x0 = left.x1;
            y0 = left.y1;
            x1 = right.x1;
            y1 = right.y1;
            thickness = (left.thickness + right.thickness + 1) / 2;
            lineCount = std::max(left.lineCount, right.lineCount);
            valid = 1;
        }
    } else {
        Clear();
    }
    owner = keep;
    return valid;
}

// Corrects the line count by at most one when the total height fits the mean thickness badly, and
// keeps that total. Three lines of 4 with B = 6 have 12 rows where 18 are expected, so they become
// two of (12 + 1) / 2 = 6.
void CStemBeamLine::RecountLines(const CStaveParams& params)
{
    if (!valid || lineCount <= 1 || thickness == 0)
        return;
    const int total = std::abs(thickness) * lineCount, B = params.beamThickness;
    const int expected = lineCount * B, half = B / 2;
    int n = lineCount;
    if (expected > total + half)
        --n;
    else if (expected < total - half)
        ++n;
    if (n != lineCount && n > 0) {
        lineCount = n;
        thickness = (total + n / 2) / n;
    }
}

// Tests for solid ink between the line and a rectangle at most two spacings above or below it. The
// line's row is taken at the rectangle's left edge.
bool CStemBeamLine::CoversRect(const LTRBRect& rect, const CStaveParams& params) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    const int S = params.stave ? params.stave->spacing : 0;
    if (!valid || !bitmap || S <= 0)
        return false;
    if (rect.right <= std::min(x0, x1) || rect.left > std::max(x0, x1))
        return false;
    const int g = YAt(rect.left);
    int from = 0, to = 0;
    if (rect.top < g) {
        from = rect.bottom;
        to = g;
        if (g - rect.bottom > 2 * S)
            return false;
    } else {
        from = g;
        to = std::min(rect.bottom, bitmap->Height());
        if (rect.top - g > 2 * S)
            return false;
    }
    // Square windows of one spacing overlap by half, and each needs 65 percent ink, 65 of 100
    // pixels for S = 10. A span shorter than one spacing holds no window and passes.
    for (int top = std::min(from, to); top + S <= std::max(from, to); top += std::max(S / 2, 1)) {
        const LTRBRect window{rect.left, top, rect.left + S, top + S};
        if (InkInRect(*bitmap, window) * 1000 / (int64_t(S) * S) < 650)
            return false;
    }
    return true;
}

// ---- The ends of a stem.

namespace {

// Rows of [top, bottom) by the ink beside the columns [left, right), a
// column clear of them (a dotted stem wanders a column off).
struct RowsBeside {
    int oneSide = 0;   // on one side only: another sign's edge
    int stemAlone = 0; // on neither, with ink in the columns (a line crossing inks both sides)
    int rightOnly = 0; // on the right only: a head a stem down starts from
};

RowsBeside CountRowsBeside(const CPageBitmap& bitmap, int left, int right, int top, int bottom)
{
    const auto ink = [&](int x, int y) {
        int start = x, end = 0;
        return x >= 0 && x < bitmap.Width() && bitmap.FindRowRun(start, end, y) == 0;
    };
    RowsBeside rows;
    for (int y = std::max(top, 0); y < std::min(bottom, bitmap.Height()); ++y) {
        const bool l = ink(left - 2, y), r = ink(right + 1, y);
        int start = left, end = 0;
        // The stem has ink in this row if its left column is inked or the white run there ends
        // before right, which is exclusive.
        const bool own = left >= 0 && left < bitmap.Width() && (bitmap.FindRowRun(start, end, y) == 0 || end < right);
        rows.oneSide += l != r ? 1 : 0;
        rows.rightOnly += r && !l ? 1 : 0;
        rows.stemAlone += !l && !r && own ? 1 : 0;
    }
    return rows;
}

} // namespace

// Tells whether a white gap near the stem's top belongs to the stem, in which case Examine leaves
// the top where it is. Stems wider than two columns never qualify.
bool CLocStem::IsBridgedTopGap(int bridged, int first, int last, int spacing) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    // A one-pixel stem left in dots keeps to two columns.
    const int gap = last - first + 1, tolerance = CStrokeScanner::GapTolerance(spacing);
    if (gap > std::max(bridged, tolerance) || stemRect.right - stemRect.left > 2 || !bitmap)
        return false;
    const int upper = std::min(first, last);
    const RowsBeside rows = CountRowsBeside(*bitmap, stemRect.left, stemRect.right, stemRect.top, upper);
    const int above = upper - stemRect.top;
    // On any stave a gap the stroke scan follows over, under a quarter
    // spacing to a spacing of rows with ink on the right only in all but one
    // (a line crossing): the lower half of the head a stem down starts from.
    if (gap <= tolerance && 4 * above >= spacing && above >= 2 && above < spacing && rows.rightOnly + 1 >= above)
        return true;
    // The stem's ink goes on above the gap and little of another sign
    // reaches beside it there.
    return gap <= bridged && rows.stemAlone >= 2 && 4 * rows.oneSide <= above;
}

// Looks for a beam at both ends of the stem and stores the top one in recognizedBeams[0], the
// bottom one in [1]. It may also move stemRect.top down past a gap, and the slope search runs
// after that so that it sees the corrected stem.
void CLocStem::Examine(const CStaveParams& constParams, bool runSlopeSearch)
{
    const int height = stemRect.bottom - stemRect.top;
    if (height <= 0)
        return;
    CStaveParams& params = const_cast<CStaveParams&>(constParams); // the beam-thickness mean learns from every trace
    const int pageW = owner ? owner->GetPageWidth() : 0, pageH = owner ? owner->GetPageHeight() : 0;
    const int w = std::max(params.filledWidth, 1);
    const int xr = std::min(stemRect.right + w, pageW), xl = std::max(stemRect.left - w, 0);
    const int yTop = std::max(stemRect.top, 0), yBottom = std::min(stemRect.bottom, pageH) - 1;
    const int q = 3 * height / 4;
    const auto search = [&](int y, int towardsY, CStemBeamLine& out) {
        CStemBeamLine right, left;
        right.owner = left.owner = owner;
        // Both traces start in the first column outside the stem, which itself would read as a
        // thick run.
        right.SearchFrom(stemRect.right, y, xr, towardsY, params);
        left.SearchFrom(stemRect.left - 1, y, xl, towardsY, params);
        out.owner = owner;
        return out.Combine(left, right) == 1;
    };
    bool found = false;
    if (owner) {
        if (search(yTop, yTop + q, recognizedBeams[0])) {
            found = true;
        } else {
            // The top moves to the end of the first white gap in the top
            // third, unless a dotted stem bridges it and no beam starts below.
            int first = 0, last = 0;
            if (FindGapAlongStem(1, stemRect.top, stemRect.bottom, stemRect.left, stemRect.right, first, last) == 1) {
                const int o = std::max(first, last);
                if (o - stemRect.top > 3 && o - stemRect.top < height / 3) {
                    const bool beam = search(o, o + q, recognizedBeams[0]);
                    if (beam)
                        found = true;
                    const int spacing = params.stave ? params.stave->spacing : 0;
                    // A beam found below the gap proves that the stem starts there, so the top
                    // moves even over a gap that could be bridged.
                    if (beam || !IsBridgedTopGap(params.dottedStemGap, first, last, spacing))
                        stemRect.top = o;
                }
            }
        }
        if (search(yBottom, yBottom - q, recognizedBeams[1]))
            found = true;
    }
    // Must come before the slope search's candidates are compared, because PreferBeamLine expects
    // x0 on the left and measures its band from the upper edge.
    if (found)
        for (CStemBeamLine& b : recognizedBeams)
            if (b.valid)
                b.Normalise();
    if (!runSlopeSearch || !owner)
        return;
    std::array<CStemBeamLine, 2> candidates;
    for (CStemBeamLine& c : candidates)
        c.owner = owner;
    CBeamSlopeSearch(*this, *owner, params).Run(candidates[0], candidates[1]);
    // Once either end has a traced beam, a candidate can replace a traced line but not fill the
    // empty end. With neither traced, both candidates are taken as they are.
    if (recognizedBeams[0].valid || recognizedBeams[1].valid) {
        for (int e = 0; e < 2; ++e)
            if (recognizedBeams[size_t(e)].valid)
                recognizedBeams[size_t(e)] =
                    PreferBeamLine(recognizedBeams[size_t(e)], candidates[size_t(e)], e, params);
    } else {
        recognizedBeams = candidates;
    }
}

// Chooses between the traced line a and the candidate b. a stays when both ends agree within the
// stem's width; b wins when it is longer by a spacing or more, or when the ink next to a shows a
// thicker beam.
CStemBeamLine CLocStem::PreferBeamLine(const CStemBeamLine& a, const CStemBeamLine& b, int end,
                                       const CStaveParams& params) const
{
    if (!a.valid)
        return b.valid ? b : a;
    if (!b.valid)
        return a;
    const int width = stemRect.right - stemRect.left;
    if (std::abs(a.x0 - b.x0) <= width && std::abs(a.x1 - b.x1) <= width)
        return a;
    const int S = params.stave ? params.stave->spacing : 0;
    if ((b.x1 - b.x0) - (a.x1 - a.x0) >= S)
        return b;
    // A band outside a that is dark: a is the inner line of a thicker beam.
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    const int t = std::abs(a.thickness);
    if (!bitmap || t <= 0 || a.x1 < a.x0)
        return a;
    // The band lies one thickness outwards: above the line at the top end, below it at the bottom
    // end.
    const int shift = end == 0 ? -t : t;
    const int32_t band[5] = {a.x0, a.y0 + shift, a.x1, a.y1 + shift, t};
    const int top = std::min(band[1], band[3]), bottom = std::max(band[1], band[3]) + t;
    if (a.x0 < 0 || a.x1 >= bitmap->Width() || top < 0 || bottom > bitmap->Height())
        return a;
    const int black = bitmap->CountInkAlongLine(band, params.GetTransferBuffer(4));
    const int64_t area = int64_t(t) * (a.x1 - a.x0 + 1);
    // More than 40 percent ink speaks for b: a band 5 rows thick and 30 columns long has 150
    // pixels and needs over 60.
    return int64_t(black) * 10 > area * 4 ? b : a;
}
