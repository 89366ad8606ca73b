// Volta endings and tuplet marks: lines with hooks above or below the
// staves, beams and arcs with a number next to them, and the number reader.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <CImg.h>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LocBeam.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/ZoneScan.h"

namespace {

LTRBRect ToLTRB(const XYWHRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
XYWHRect ToXYWH(const LTRBRect& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The digit a text begins with; -1 for none.
int LeadingDigit(const std::string& text)
{
    if (text.empty())
        return -1;
    const char c = text[0];
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == 'O' || c == 'o')
        return 0;
    return -1;
}

// Rows between a beam's number and the beam at the number's middle; -1 for
// no beam line.
int NumberGapToBeam(const CStemBeamLine& line, const LTRBRect& number, bool below)
{
    if (!line.valid)
        return -1;
    const int cx = (number.left + number.right) / 2;
    const int y =
        line.x1 == line.x0 ? line.y0 : line.y0 + int(int64_t(line.y1 - line.y0) * (cx - line.x0) / (line.x1 - line.x0));
    const int v = std::max(0, int(line.thickness)) * std::max(1, int(line.lineCount));
    return std::max(0, below ? number.top - (y + v) : y - number.bottom);
}

// The first digit candidate covering more than 59.9 % of the smaller of it
// and the rectangle, which becomes the candidate's; -1 when none.
int DigitCandidateAt(const CDigitCandidates* digits, LTRBRect& rect)
{
    if (!digits)
        return -1;
    for (const CDigitCandidates::Entry& c : digits->items) {
        const LTRBRect r = ToLTRB(c.rect);
        const int64_t smaller = std::min(GapArea(r), GapArea(rect));
        if (smaller > 0 && GapArea(GapIntersection(r, rect)) * 1000 / smaller > 599) {
            rect = r;
            return c.digit;
        }
    }
    return -1;
}

// The black pixels of r, none where it lies off the page.
int InkOnPage(const CPageBitmap& bm, LTRBRect r, std::vector<int16_t>& buffer)
{
    r = GapIntersection(r, {0, 0, bm.Width(), bm.Height()});
    return GapEmpty(r) ? 0 : bm.CountBlack({r.left, r.top, r.right - r.left, r.bottom - r.top}, buffer);
}

// The box of the ink within r; turned inside out (empty) where r holds none.
LTRBRect InkBoxWithin(const CPageBitmap& bm, const LTRBRect& r, std::vector<int16_t>& buffer)
{
    LTRBRect t{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y)
        if (InkOnPage(bm, {r.left, y, r.right, y + 1}, buffer) > 0) {
            t.top = std::min(t.top, y);
            t.bottom = y + 1;
        }
    for (int x = r.left; x < r.right; ++x)
        if (InkOnPage(bm, {x, r.top, x + 1, r.bottom}, buffer) > 0) {
            t.left = std::min(t.left, x);
            t.right = x + 1;
        }
    return t;
}

// The window's ink with the stave lines through the box taken out. A row is a
// line's where ink runs across most of the window's columns beside the box; in
// each column a run of ink that stays within such rows is a piece of line, one
// that reaches past them a stroke of the digit.
tessel::Image WindowWithoutLines(const CPageBitmap& bm, const XYWHRect& window, const LTRBRect& box, bool& anyLine)
{
    tessel::Image image = InkImageOf(bm, window);
    std::vector<char> lineRow(size_t(window.height), 0);
    anyLine = false;
    for (int y = 0; y < window.height; ++y) {
        int beside = 0, inked = 0;
        for (int x = 0; x < window.width; ++x) {
            const int px = window.x + x;
            if (px >= box.left && px < box.right)
                continue;
            ++beside;
            inked += image(x, y) == 0 ? 1 : 0;
        }
        const int py = window.y + y;
        lineRow[size_t(y)] = beside > 0 && 3 * inked >= 2 * beside && py > box.top && py < box.bottom - 1;
        anyLine = anyLine || lineRow[size_t(y)];
    }
    if (!anyLine)
        return image;
    for (int x = 0; x < window.width; ++x)
        for (int y = 0; y < window.height;) {
            if (image(x, y) != 0) {
                ++y;
                continue;
            }
            int end = y;
            bool onLine = true;
            while (end < window.height && image(x, end) == 0) {
                onLine = onLine && lineRow[size_t(end)];
                ++end;
            }
            if (onLine)
                for (int i = y; i < end; ++i)
                    image(x, i) = 255;
            y = end;
        }
    return image;
}

// A 5 or a 6 is open on its right under its top, where a 3's upper bowl
// closes: fewer than half the rows from a fifth to two fifths down the ink
// hold ink in its right two fifths. A 6's bowl then closes on its left, where
// a 5's opens: at least half the rows from a half to 68 % down hold ink
// in its left third. A 5's bar worn loose from its bowl stands apart over the
// box, within its columns, and is taken in first. 5 or 6; 0 for neither, or
// a box too small to show the gaps.
int FiveOrSixOpenUnderTop(const CPageBitmap& bm, const LTRBRect& box)
{
    const LTRBRect page{0, 0, bm.Width(), bm.Height()};
    std::vector<int16_t> buffer;
    const auto ink = [&](const LTRBRect& e) { return InkOnPage(bm, e, buffer); };
    const auto tighten = [&](const LTRBRect& r) { return InkBoxWithin(bm, r, buffer); };
    LTRBRect tight = tighten(GapIntersection(box, page));
    int w = tight.right - tight.left, h = tight.bottom - tight.top;
    if (w < 5 || h < 8)
        return 0;
    // The loose bar: ink over the box, a blank row below it, none beside it or
    // at the top of the search.
    const LTRBRect above{tight.left, tight.top - (3 * h) / 4, tight.right + w / 4, tight.top};
    const LTRBRect bar = ink(above) > 0 ? tighten(above) : LTRBRect{};
    if (!GapEmpty(bar) && bar.bottom < tight.top && bar.top > above.top && bar.bottom - bar.top <= h / 3
        && ink({above.left - 2, above.top, above.left, above.bottom}) == 0
        && ink({above.right, above.top, above.right + 2, above.bottom}) == 0) {
        tight.top = bar.top;
        tight.right = std::max(tight.right, bar.right);
        w = tight.right - tight.left;
        h = tight.bottom - tight.top;
    }
    if (h < 10)
        return 0;
    const auto rowsWithInk = [&](int from, int to, int l, int r) {
        int rows = 0;
        for (int y = from; y < to; ++y)
            if (ink({l, y, r, y + 1}) > 0)
                ++rows;
        return 2 * rows >= to - from;
    };
    const int from = tight.top + (h + 2) / 5, to = std::max(from + 1, tight.top + (2 * h + 2) / 5);
    if (rowsWithInk(from, to, tight.left + (3 * w) / 5, tight.right))
        return 0;
    const int low = tight.top + (h + 1) / 2, lowEnd = std::max(low + 1, tight.top + (17 * h + 12) / 25);
    return rowsWithInk(low, lowEnd, tight.left, tight.left + (w + 2) / 3) ? 6 : 5;
}

} // namespace

// ---- Shared line geometry.

CStaveGapAnalyzer::LineEnds CStaveGapAnalyzer::FollowLineEnds(int l, int y, int r, bool flexible) const
{
    const int tall = (2 * geo.T) / 5 + 2;
    LineEnds out{l, r, y, y};
    auto follow = [&](int& x, int& row, int dir) {
        for (int guard = 0; guard < PageWidth(); ++guard) {
            int cs, ce;
            if (!GapColumnRun(*bitmap, x, row, cs, ce) || ce - cs >= tall)
                return;
            int bestX = x, bestRow = row;
            for (int yy = cs; yy < ce; ++yy) {
                int s, e;
                if (!GapRowRun(*bitmap, x, yy, s, e))
                    continue;
                const int far = dir < 0 ? s : e - 1;
                if (dir < 0 ? far < bestX : far > bestX) {
                    bestX = far;
                    bestRow = yy;
                }
                if (flexible) {
                    int gs = dir < 0 ? s - 1 : e, ge = gs;
                    if (gs >= 0 && gs < PageWidth() && bitmap->FindRowRun(gs, ge, yy) != 0
                        && ge - gs < (dir < 0 ? 3 : 5)) {
                        int s2, e2;
                        const int beyond = dir < 0 ? gs - 1 : ge;
                        if (GapRowRun(*bitmap, beyond, yy, s2, e2)) {
                            const int far2 = dir < 0 ? s2 : e2 - 1;
                            if (dir < 0 ? far2 < bestX : far2 > bestX) {
                                bestX = far2;
                                bestRow = yy;
                            }
                        }
                    }
                }
            }
            if (bestX == x)
                return;
            x = bestX;
            row = bestRow;
        }
    };
    int lx = l, ly = y, rx = r - 1, ry = y;
    follow(lx, ly, -1);
    follow(rx, ry, +1);
    out.left = lx;
    out.leftY = ly;
    out.right = rx + 1;
    out.rightY = ry + 1;
    return out;
}

int CStaveGapAnalyzer::AssignStave(int n, int d, int x, int y) const
{
    Geometry g, o;
    if (GeometryOf(n, g)) {
        if (n > 0 && d > 0 && y < g.Top(x) && GeometryOf(n - 1, o)) {
            if ((y - o.Bottom(x)) / 4 < g.Top(x) - y)
                n = n - 1;
        } else if (n < staveCount - 1 && d < 0 && y > g.Bottom(x) && GeometryOf(n + 1, o)) {
            if ((o.Top(x) - y) / 4 < y - g.Bottom(x))
                n = n + 1;
        }
    }
    return std::clamp(n, 0, std::max(0, staveCount - 1));
}

// ---- Volta endings.

bool CStaveGapAnalyzer::IsInsideEnding(const LTRBRect& r) const
{
    for (const auto& e : endings)
        if (e->rect.left <= r.left && e->rect.right >= r.right && e->rect.bottom >= r.bottom && e->rect.top <= r.top)
            return true;
    return false;
}

bool CStaveGapAnalyzer::IsEndingNumber(const LTRBRect& r) const
{
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The number hangs from the line beside the left hook, at most half the hook's length below it.
    for (const auto& e : endings)
        if (cx >= e->rect.left && cx < e->rect.right && cy >= e->rect.top
            && cy < e->rect.bottom + (e->rect.bottom - e->rect.top) / 2)
            return true;
    return false;
}

bool CStaveGapAnalyzer::EndingFromStroke(int l, int y, int r)
{
    int mid = (l + r) / 2;
    if (!(y < geo.Top(mid) - geo.s || y > geo.Bottom(mid) + geo.s))
        return false;
    // A further row of a line already taken: each ending is traced once.
    for (const auto& e : endings)
        if (y >= e->rect.top && y <= e->rect.top + geo.b && l < e->rect.right && r > e->rect.left)
            return false;
    int n = geo.index;
    Geometry g = geo;
    if (geo.Bottom(l) < y) {
        if (n + 1 >= staveCount || !GeometryOf(n + 1, g))
            return false;
        ++n;
    }
    if (!(y < g.Top(mid) - g.s || y > g.Bottom(mid) + g.s))
        return false;
    // The line's thickness: a beam is no ending line.
    int count = 0, sum = 0;
    for (int x = l; x < r; ++x) {
        int s, e;
        if (GapColumnRun(*bitmap, x, y, s, e)) {
            ++count;
            sum += std::min(e - s, geo.b);
        }
    }
    if (count > 0 && double(sum) / count >= 0.9 * geo.b)
        return false;
    const LineEnds ends = FollowLineEnds(l, y, r, true);
    l = ends.left;
    r = ends.right;
    if (y - std::min({ends.leftY, y, ends.rightY}) > geo.b)
        return false;
    Geometry prev;
    if (n > 0 && GeometryOf(n - 1, prev) && y < prev.Bottom(l))
        return false;
    if (r - l < 5 * geo.w || IsInsideEnding({l, y, r, y}) || CrossesStemEnd({l, y, r, y + 1}))
        return false;
    // Hook lengths below the line; false when a column shows the line ends in air.
    auto hook = [&](int from, int to, int step, int& length) {
        length = 0;
        for (int x = from; step > 0 ? x < to : x > to; x += step) {
            int s, e;
            if (!GapColumnRun(*bitmap, x, y + 1, s, e)) {
                int gs = y + 1, ge = y + 1;
                if (x < 0 || x >= PageWidth() || y + 1 >= PageHeight())
                    return false;
                bitmap->FindColumnRun(x, gs, ge);
                if (ge - y >= geo.b || !GapColumnRun(*bitmap, x, ge, s, e))
                    return false;
            }
            length = std::max(length, (e - 1) - std::max(s, y));
        }
        return true;
    };
    int leftLength = 0, rightLength = 0;
    if (!hook(l, l + geo.w / 2, 1, leftLength))
        return false;
    if (g.Top(l) < y + leftLength)
        return false;
    if (!hook(r - 1, r - 1 - geo.w / 2, -1, rightLength))
        return false;
    CEnding ending;
    ending.stave = n;
    ending.leftHook = leftLength >= 1.5 * geo.s;
    ending.rightHook = rightLength >= 1.5 * geo.s;
    ending.rect = {l, y, r, y + std::max(leftLength, rightLength)};
    if (!ending.leftHook && !ending.rightHook)
        return false;
    for (int i = 0; i < owner->GuitarChords().GetCount(); ++i) {
        const LTRBRect& d = owner->GuitarChords().GetItem(i).rect;
        if (d.left <= ending.rect.left && d.top <= ending.rect.top && d.right >= ending.rect.right
            && d.bottom >= ending.rect.bottom)
            return false;
    }
    if (ending.rect.bottom > g.Top(l) || HasDenseBandOutsideStaves(ending.rect))
        return false;
    auto made = std::make_unique<CEnding>(ending);
    if (made->leftHook)
        ReadEndingNumbers(*made);
    endings.push_back(std::move(made));
    return true;
}

bool CStaveGapAnalyzer::CrossesStemEnd(const LTRBRect& rect) const
{
    int nearest = -1;
    owner->NearestStave(rect, &nearest);
    if (nearest < 0)
        return false;
    const auto overlaps = [](const LTRBRect& a, const XYWHRect& b) {
        return b.width > 0 && b.height > 0 && a.left < b.x + b.width && b.x < a.right && a.top < b.y + b.height
               && b.y < a.bottom;
    };
    const auto touches = [](const LTRBRect& a, const XYWHRect& b) {
        return b.width > 0 && b.height > 0 && a.left <= b.x + b.width && b.x <= a.right && a.top <= b.y + b.height
               && b.y <= a.bottom;
    };
    for (int n = std::max(0, nearest - 1); n <= std::min(owner->CreatedStaveCount() - 1, nearest + 1); ++n) {
        CStaveLocalizer* st = owner->GetStaveAt(n);
        if (!st)
            continue;
        for (int i = 0; i < st->StemCount(); ++i) {
            const CLocStem& stem = st->GetStem(i);
            if (stem.headCount < 1 || !RectsTouch(stem.stemRect, rect))
                continue;
            XYWHRect top, bottom;
            stem.BeamSpanAtEnd(0, 2, top);
            stem.BeamSpanAtEnd(1, 2, bottom);
            if (overlaps(rect, top) || touches(rect, bottom))
                return true;
        }
    }
    return false;
}

bool CStaveGapAnalyzer::HasDenseBandOutsideStaves(const LTRBRect& rect) const
{
    const int a = (3 * geo.s + 1) / 2;
    if (a <= 0 || rect.right - rect.left < a)
        return false;
    std::vector<int> staves;
    for (int d = std::min(rect.bottom, PageHeight() - 1) - 1; d >= (rect.top + rect.bottom) / 2 && d >= 0; --d) {
        int covered = 0;
        for (int x = std::max(0, rect.left); x + a <= std::min(rect.right, PageWidth()); x += (a + 1) / 2) {
            if (InkInRect(*bitmap, {x, d, x + a, d + 2}) * 1000 / (2 * a) < 450)
                break;
            covered = x + a - rect.left;
        }
        if (covered < std::max(1, (rect.right - rect.left) / 3))
            continue;
        if (owner->FindStavesForRect({rect.left, d, covered, 2}, staves) == 0)
            return true;
    }
    return false;
}

void CStaveGapAnalyzer::ReadEndingNumbers(CEnding& e)
{
    if (!settings.reader)
        return;
    Geometry g;
    if (!GeometryOf(e.stave, g))
        return;
    LTRBRect area{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom + (e.rect.bottom - e.rect.top) / 2};
    area.bottom = std::min(area.bottom, g.Top((area.left + area.right) / 2) - 1);
    if (GapEmpty(area))
        return;
    // The underside of the line, then the end of the left hook.
    const int width = area.right - area.left;
    int lo = 0x7FFF, hi = 0;
    std::vector<int> rows(size_t(area.bottom - area.top));
    for (int y = area.top; y < area.bottom; ++y) {
        const uint16_t* rec = bitmap->RowRecord(y);
        rows[size_t(y - area.top)] = rec ? CPageBitmap::CountInkInRecord(area.left, area.right, rec) : 0;
        lo = std::min(lo, rows[size_t(y - area.top)]);
        hi = std::max(hi, rows[size_t(y - area.top)]);
    }
    const int rowLimit = std::min(width / 2, (lo + hi) / 2);
    for (int y = (area.top + area.bottom) / 2; y >= area.top; --y)
        if (rows[size_t(y - area.top)] > rowLimit) {
            area.top = y;
            break;
        }
    const int height = area.bottom - area.top;
    std::vector<int> cols(static_cast<size_t>(width));
    lo = 0x7FFF;
    hi = 0;
    for (int x = area.left; x < area.right; ++x) {
        const uint16_t* rec = bitmap->ColumnRecord(x);
        cols[size_t(x - area.left)] = rec ? CPageBitmap::CountInkInRecord(area.top, area.bottom, rec) : 0;
        lo = std::min(lo, cols[size_t(x - area.left)]);
        hi = std::max(hi, cols[size_t(x - area.left)]);
    }
    const int colLimit = std::min(height / 2, (lo + hi) / 2);
    for (int x = area.left; x < area.right; ++x)
        if (cols[size_t(x - area.left)] < colLimit) {
            area.left = x;
            break;
        }
    area.top += 1;
    const LTRBRect region{area.left + 1, area.top, area.right - 1, area.bottom - 1};
    if (GapEmpty(region))
        return;
    // The numbers in reading order, each within 2s right of the last one and
    // 2s below the area's top; other characters are passed over. Items
    // without a position (a reader that gives none) always count.
    int cursor = region.left;
    for (const CRegionTextItem& item : settings.reader->ReadItems(ToXYWH(region))) {
        if (item.text.empty())
            continue;
        const bool placed = !GapEmpty(item.rect);
        if (placed && (item.rect.left - cursor >= 2 * g.s || item.rect.top - area.top >= 2 * g.s))
            continue;
        const char c = item.text[0];
        int v = 0;
        if (c == '1' || c == 'I' || c == 'l')
            v = 1;
        else if (c >= '2' && c <= '8')
            v = c - '0';
        if (v == 0)
            continue;
        e.numbers = uint8_t(e.numbers | (1u << (v - 1)));
        if (placed)
            cursor = item.rect.right;
    }
}

// ---- The number reader.

// The steps that cut candidate boxes for a number out of the bitmap: runs
// near the window's middle column, row by row, stave lines passed over.
class CStaveGapAnalyzer::NumberBoxes {
public:
    NumberBoxes(const CPageBitmap& bm, const CStaveGapAnalyzer& gap, const LTRBRect& search) : bm(bm)
    {
        const Geometry& g = gap.Current();
        s = g.s;
        t = std::max(1, g.T / std::max(1, g.lines));
        m = int(1.7 * g.s);
        const CStaveLocalizer* st = gap.owner ? gap.owner->GetStaveAt(g.index) : nullptr;
        haveCut = st && st->CutAt((search.left + search.right) / 2, cut);
    }

    // A black run of row y at column c, or the nearer one beside it; false when none.
    bool RunNear(int c, int y, int& a, int& b) const
    {
        if (GapRowRun(bm, c, y, a, b))
            return true;
        int ws = c, we = c;
        if (c < 0 || c >= bm.Width() || y < 0 || y >= bm.Height())
            return false;
        bm.FindRowRun(ws, we, y);
        if (c - ws < we - c && ws > 0 && GapRowRun(bm, ws - 1, y, a, b))
            return true;
        return we < bm.Width() && GapRowRun(bm, we, y, a, b);
    }

    // Row y with the run a..b: true when accepted (a stave line is passed over); the box may widen.
    bool AcceptRow(LTRBRect& box, int a, int b, int y, int l, int r) const
    {
        if (b - a > m && OnStaveLine(y))
            return true;
        const auto inside = [&](int x) { return x >= l && x < r; };
        if (b - a > m || (!inside(a) && !inside(b - 1)))
            return false;
        if (box.right <= box.left) {
            box.left = a;
            box.right = b;
        } else {
            if (a < box.left && box.right - a <= m)
                box.left = a;
            if (b > box.right && b - box.left <= m)
                box.right = b;
        }
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y + 1);
        return true;
    }

    LTRBRect TightenAroundMiddle(const LTRBRect& w) const
    {
        const int c = (w.left + w.right) / 2, mid = (w.top + w.bottom) / 2;
        const auto part = [&](int from, int to, int step) {
            LTRBRect box{0, 0x7FFFFFFF, 0, -1};
            bool any = false;
            for (int y = from; step > 0 ? y < to : y >= to; y += step) {
                int a, b;
                const bool ok = RunNear(c, y, a, b) && AcceptRow(box, a, b, y, w.left, w.right);
                if (ok) {
                    any = true;
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y + 1);
                } else if (any) {
                    break;
                }
            }
            return any ? box : LTRBRect{};
        };
        const LTRBRect lower = part(mid, w.bottom, +1), upper = part(mid, w.top, -1);
        LTRBRect box;
        if (!GapEmpty(lower) && !GapEmpty(upper) && upper.bottom >= lower.top) {
            box = {std::min(lower.left, upper.left), upper.top, std::max(lower.right, upper.right), lower.bottom};
        } else {
            box = lower.bottom - lower.top >= upper.bottom - upper.top ? lower : upper;
        }
        return box.right > box.left ? box : LTRBRect{};
    }

    LTRBRect GrowVertically(const LTRBRect& w, LTRBRect box) const
    {
        if (GapEmpty(box))
            return {};
        const int c = (box.left + box.right) / 2;
        int a, b;
        if (box.top == w.top)
            for (int y = box.top - 1; y >= 0 && box.bottom - y <= 3 * s; --y) {
                if (!RunNear(c, y, a, b) || !AcceptRow(box, a, b, y, box.left, box.right))
                    break;
                box.top = y;
            }
        if (box.bottom == w.bottom)
            for (int y = box.bottom; y < bm.Height() && y + 1 - box.top <= 3 * s; ++y) {
                if (!RunNear(c, y, a, b) || !AcceptRow(box, a, b, y, box.left, box.right))
                    break;
                box.bottom = y + 1;
            }
        return box;
    }

    LTRBRect WidenAtEdges(LTRBRect box) const
    {
        if (GapEmpty(box))
            return {};
        for (int y = box.top; y < box.bottom; ++y) {
            int a, b;
            if ((GapRowRun(bm, box.left, y, a, b) || GapRowRun(bm, box.left - 1, y, a, b)) && a < box.left
                && box.right - a <= m)
                box.left = a;
            if ((GapRowRun(bm, box.right - 1, y, a, b) || GapRowRun(bm, box.right, y, a, b)) && b > box.right
                && b - box.left <= m)
                box.right = b;
        }
        return box;
    }

    // True when a stave line runs through the box, clear of its top and bottom rows.
    bool CrossesStaveLine(const LTRBRect& box) const
    {
        if (!haveCut)
            return false;
        for (int k = 0; k < std::clamp(int(cut.lineCount), 0, kMaxCutLines); ++k)
            if (cut.lineY[k] > box.top + t && cut.lineY[k] < box.bottom - 1 - t)
                return true;
        return false;
    }

    // The box less its end columns whose only ink is a stave line it crosses, no thicker
    // than the line just beyond the box: a ragged edge of the line taken in beside a digit.
    // Empty when nothing is cut off.
    LTRBRect TrimLinePieces(const LTRBRect& box) const
    {
        if (GapEmpty(box) || !CrossesStaveLine(box))
            return {};
        const int lines = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
        std::vector<int16_t> buffer;
        const auto black = [&](int x, int from, int to) {
            from = std::max({from, box.top, 0});
            to = std::min({to, box.bottom, bm.Height()});
            if (x < 0 || x >= bm.Width() || to <= from)
                return 0;
            return bm.CountBlack({x, from, 1, to - from}, buffer);
        };
        const auto band = [&](int k) { return std::pair{cut.lineY[k] - t - 1, cut.lineY[k] + t + 2}; };
        // Per line, the median ink of the seven columns beyond the box on one side.
        const auto beyond = [&](int from) {
            std::array<int, kMaxCutLines> thick{};
            for (int k = 0; k < lines; ++k) {
                std::array<int, 7> ink{};
                for (int i = 0; i < 7; ++i)
                    ink[size_t(i)] = black(from + i, band(k).first, band(k).second);
                std::nth_element(ink.begin(), ink.begin() + 3, ink.end());
                thick[size_t(k)] = ink[3];
            }
            return thick;
        };
        // Column x holds ink clear of the lines (a speck is noise) or thicker than a line.
        const auto keep = [&](int x, const std::array<int, kMaxCutLines>& thick) {
            int clear = 0, y = box.top;
            for (int k = 0; k < lines; ++k) {
                const auto [from, to] = band(k);
                if (to <= y)
                    continue;
                clear += black(x, y, from);
                if (black(x, std::max(y, from), to) > thick[size_t(k)])
                    return true;
                y = to;
            }
            return clear + black(x, y, box.bottom) > 1;
        };
        const auto left = beyond(box.left - 7), right = beyond(box.right);
        LTRBRect r = box;
        while (r.right > r.left && !keep(r.left, left))
            ++r.left;
        while (r.right > r.left && !keep(r.right - 1, right))
            --r.right;
        return r.right > r.left && r != box ? r : LTRBRect{};
    }

    // The ink of the window, grown while its ring holds ink, where it lies in two pieces or
    // more and is of a digit's size clear of the stave lines: a number whose thin strokes
    // wore away between its thick ones. Empty otherwise.
    LTRBRect PiecesOfWornDigit(const LTRBRect& w) const
    {
        const LTRBRect page{0, 0, bm.Width(), bm.Height()};
        // From the ink of the window's middle half, specks towards its sides left out.
        const int quarter = (w.right - w.left) / 4;
        const LTRBRect clip = GapIntersection({w.left + quarter, w.top, w.right - quarter, w.bottom}, page);
        if (GapEmpty(clip))
            return {};
        std::vector<int16_t> buffer;
        const auto ink = [&](const LTRBRect& r) { return InkOnPage(bm, r, buffer); };
        LTRBRect box = InkBoxWithin(bm, clip, buffer);
        if (GapEmpty(box))
            return {};
        const int widest = (13 * s + 5) / 10, tallest = (16 * s + 1) / 10;
        for (bool grew = true; grew;) {
            grew = false;
            if (ink({box.left - 1, box.top, box.left, box.bottom}) > 0)
                --box.left, grew = true;
            if (ink({box.right, box.top, box.right + 1, box.bottom}) > 0)
                ++box.right, grew = true;
            if (ink({box.left, box.top - 1, box.right, box.top}) > 0)
                --box.top, grew = true;
            if (ink({box.left, box.bottom, box.right, box.bottom + 1}) > 0)
                ++box.bottom, grew = true;
            if (box.right - box.left > widest || box.bottom - box.top > tallest)
                return {};
        }
        if (box.bottom - box.top < (3 * s + 2) / 4 || box.left < 0 || box.top < 0 || box.right > bm.Width()
            || box.bottom > bm.Height())
            return {};
        if (haveCut)
            for (int k = 0; k < std::clamp(int(cut.lineCount), 0, kMaxCutLines); ++k)
                if (cut.lineY[k] + t >= box.top && cut.lineY[k] - t < box.bottom)
                    return {};
        // Pieces touching by edge or corner are one. A digit keeps a stroke of half its
        // height at least (a 3's or 5's thick back); dots stacked (a staccato under a
        // fermata's) do not.
        const int bh = box.bottom - box.top;
        const std::vector<LTRBRect> found = InkPieces(bm, box);
        const size_t pieces = found.size();
        int tallestPiece = 0;
        for (const LTRBRect& piece : found)
            tallestPiece = std::max(tallestPiece, int(piece.bottom - piece.top));
        // The window's own number: its middle inside the window.
        const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        const bool own = cx >= w.left && cx < w.right && cy >= w.top && cy < w.bottom;
        return pieces >= 2 && 2 * tallestPiece >= bh && own ? box : LTRBRect{};
    }

    // The window moved off the top or the fifth stave line it straddles; false when it straddles neither.
    bool ShiftOffStaveLine(const LTRBRect& w, LTRBRect& out) const
    {
        if (!haveCut || cut.lineCount < 1)
            return false;
        const int h = w.bottom - w.top, c = (w.left + w.right) / 2;
        const auto runWithin = [&](int y) {
            int a, b;
            return RunNear(c, y, a, b) && a >= w.left && b <= w.right;
        };
        const int top = cut.lineY[0];
        if (top > w.top && top < w.bottom) {
            out = {w.left, top - h, w.right, top};
            for (int k = 0; k < h && out.top > 0 && runWithin(out.bottom - 1); ++k) {
                --out.top;
                --out.bottom;
            }
            out.top = std::max(0, out.top);
            return true;
        }
        if (cut.lineCount >= 5 && cut.lineY[4] > w.top && cut.lineY[4] < w.bottom) {
            out = {w.left, cut.lineY[4], w.right, cut.lineY[4] + h};
            for (int k = 0; k < h && out.bottom < bm.Height() && runWithin(out.top); ++k) {
                ++out.top;
                ++out.bottom;
            }
            out.bottom = std::min(bm.Height(), out.bottom);
            return true;
        }
        return false;
    }

private:
    bool OnStaveLine(int y) const
    {
        if (!haveCut)
            return false;
        for (int k = 0; k < std::clamp(int(cut.lineCount), 0, kMaxCutLines); ++k)
            if (std::abs(cut.lineY[k] - y) <= t)
                return true;
        return false;
    }

    const CPageBitmap& bm;
    CStaveCut cut;
    bool haveCut = false;
    int s = 1, t = 1, m = 1;
};

int CStaveGapAnalyzer::ReadBox(LTRBRect& box) const
{
    const int h = box.bottom - box.top;
    if (GapEmpty(box) || h > 3 * geo.s || h < geo.s || !settings.reader)
        return -1;
    for (const CRegionTextItem& item : settings.reader->ReadItems(ToXYWH(box))) {
        const int digit = LeadingDigit(item.text);
        if (digit < 0)
            continue;
        // A reader without positions leaves the box as it was.
        if (GapEmpty(item.rect))
            return digit;
        if (item.rect.left < 0 || item.rect.top < 0 || item.rect.right > PageWidth() || item.rect.bottom > PageHeight())
            continue;
        box = item.rect;
        return digit;
    }
    return -1;
}

bool CStaveGapAnalyzer::DigitWindow(const LTRBRect& box, XYWHRect& window) const
{
    const int w = box.right - box.left, h = box.bottom - box.top, s = geo.s;
    // Of a digit's size, as the page's digit candidates are.
    if (!settings.engine || w < (s + 2) / 4 || w > (13 * s + 5) / 10 || h < (3 * s + 2) / 4 || h > (16 * s + 1) / 10
        || h < w)
        return false;
    const int side = (6 * std::max(w, h) + 2) / 4;
    const int cx = (box.left + box.right - 1) / 2, cy = (box.top + box.bottom - 1) / 2;
    window = {cx - side / 2, cy - side / 2, side, side};
    return window.x >= 0 && window.y >= 0 && window.x + side <= PageWidth() && window.y + side <= PageHeight();
}

int CStaveGapAnalyzer::ClassifyDigit(const LTRBRect& box) const
{
    XYWHRect window;
    if (!DigitWindow(box, window))
        return -1;
    tessel::SymbolData d = settings.engine->ClassifySingleDigit(window);
    // A stave line through a digit can hide it from the net: read it again without the lines.
    if (d.classCode == 171) {
        bool anyLine = false;
        const tessel::Image clear = WindowWithoutLines(*bitmap, window, box, anyLine);
        if (anyLine)
            d = settings.engine->ClassifySingleDigitOn(clear, {0, 0, window.width, window.height});
    }
    if (d.width <= 0 || d.height <= 0 || d.classCode < 17 || d.classCode == 171)
        return -1;
    return d.classCode - 17;
}

int CStaveGapAnalyzer::NextDigitAfterNone(const LTRBRect& box) const
{
    XYWHRect window;
    if (!DigitWindow(box, window))
        return -1;
    const tessel::ComplexSymbolData ranked = settings.engine->RankSingleDigit(window, 2);
    if (ranked.AlternativeCount() < 2 || ranked.ClassAt(0) != 171 || ranked.ProbabilityAt(1) < 0.1)
        return -1;
    const int code = ranked.ClassAt(1);
    return code > 17 && code != 171 ? code - 17 : -1;
}

bool CStaveGapAnalyzer::InkRunsPast(const LTRBRect& r) const
{
    std::vector<int16_t> buffer;
    const auto ink = [&](LTRBRect e) {
        e = GapIntersection(e, {0, 0, PageWidth(), PageHeight()});
        return GapEmpty(e) ? 0 : bitmap->CountBlack({e.left, e.top, e.right - e.left, e.bottom - e.top}, buffer);
    };
    // The one-pixel ring round the box; a speck or two is noise.
    const int ring = ink({r.left - 1, r.top - 1, r.right + 1, r.top})
                     + ink({r.left - 1, r.bottom, r.right + 1, r.bottom + 1})
                     + ink({r.left - 1, r.top, r.left, r.bottom}) + ink({r.right, r.top, r.right + 1, r.bottom});
    return ring > 2;
}

bool CStaveGapAnalyzer::BracketBesideNumber(const LTRBRect& box, const LTRBRect& number) const
{
    const LTRBRect r = GapIntersection(box, {0, 0, PageWidth(), PageHeight()});
    const int top = std::max(r.top, number.top), bottom = std::min(r.bottom, number.bottom);
    if (GapEmpty(r) || bottom <= top)
        return false;
    // A line crosses a column in about a stave line's thickness, a row more where it slants.
    const int thin = std::max(3, geo.T / std::max(1, geo.lines) + 2);
    std::vector<int16_t> buffer;
    int thinColumns = 0, otherColumns = 0;
    for (int x = r.left; x < r.right; ++x) {
        if (x >= number.left - 1 && x <= number.right)
            continue;
        const int all = bitmap->CountBlack({x, r.top, 1, r.bottom - r.top}, buffer);
        if (all == 0)
            continue;
        if (all <= thin && bitmap->CountBlack({x, top, 1, bottom - top}, buffer) == all)
            ++thinColumns;
        else
            ++otherColumns;
    }
    // The hooks and a speck or two aside, all of it; at least as long as the number is wide.
    return thinColumns >= number.right - number.left && otherColumns * 5 <= thinColumns + otherColumns;
}

int CStaveGapAnalyzer::ReadTupletNumber(const LTRBRect& search, LTRBRect& numberRect) const
{
    std::vector<LTRBRect> tried;
    const int n = ReadNumber(search, numberRect, false, tried, 0);
    return n >= 2 && n <= 10 && !NumberIsOtherSymbol(numberRect) ? n : -1;
}

bool CStaveGapAnalyzer::NumberIsOtherSymbol(const LTRBRect& number) const
{
    const int64_t area = GapArea(number);
    if (area <= 0)
        return false;
    if (geo.s > 0 && number.bottom - number.top > 2 * geo.s)
        return true;
    const auto hasDigit = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The reader's box may cut a pixel or two off the glyph's curves: a free
    // number has no ink in a ring two pixels out.
    const bool standsFree = !InkRunsPast({number.left - 2, number.top - 2, number.right + 2, number.bottom + 2});
    for (const GapTextBox& box : settings.textBoxes) {
        const LTRBRect r = ToLTRB(box.rect);
        const int64_t shared = GapArea(GapIntersection(number, r));
        // One letter read on the number's own glyph (a worn 5 as "S", a 3 as "J"; with a
        // bracket's dash, "_@") is the text reader's guess at a lone digit, which the digit
        // net reads better.
        const auto dashes =
            std::count_if(box.text.begin(), box.text.end(), [](char c) { return c == '-' || c == '_' || c == '~'; });
        if (box.text.size() == size_t(dashes) + 1 && shared * 2 >= GapArea(r))
            continue;
        // A box more than three times the number's height holds no line of letters the
        // number could be one of (an "s" beside a tall "f" is): the reader took in the beams
        // and stems under a free number ("mee", "----e").
        if (shared * 2 > area && r.bottom - r.top > 3 * (number.bottom - number.top) && standsFree)
            continue;
        // A digit at the end of a word whose letters lead up to it is that word's (a chord
        // name's "7" in "Dm7", a triangle read as "2" after "E"); a bracket read with its
        // number ("-5-J", "r--5") has strokes before the digit.
        const int width = number.right - number.left;
        const size_t firstDigit = box.text.find_first_of("0123456789");
        const bool lettersFirst =
            firstDigit != std::string::npos && firstDigit > 0
            && std::all_of(box.text.begin(), box.text.begin() + std::ptrdiff_t(firstDigit),
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
        const bool endsWord = lettersFirst && number.left - r.left >= width && r.right - number.right <= width;
        // Two or more dashes, underscores or tildes and no digit over a number standing
        // free: a dotted bracket read as text together with its worn number (",___-$~$").
        if (dashes >= 2 && !hasDigit(box.text) && standsFree)
            continue;
        // Two digits or more in a row read over the box the number spans (a tempo's
        // "96"): a longer number, of which the digit is one.
        const bool digitRun = std::adjacent_find(box.text.begin(), box.text.end(), [](char a, char b) {
                                  return std::isdigit(static_cast<unsigned char>(a))
                                         && std::isdigit(static_cast<unsigned char>(b));
                              }) != box.text.end();
        if (digitRun && box.text != "10" && shared * 2 > area && shared * 2 >= GapArea(r))
            return true;
        if (!box.text.empty() && (!hasDigit(box.text) || endsWord) && shared * 2 > area) {
            // No digit, and beside the number only a thin line at its height: a bracket
            // read as text together with its worn number ("-@*", "$,_").
            if (!hasDigit(box.text) && BracketBesideNumber(r, number))
                continue;
            return true;
        }
    }
    int nearest = -1;
    owner->NearestStave(number, &nearest);
    if (nearest < 0)
        return false;
    for (int n = std::max(0, nearest - 1); n <= std::min(owner->CreatedStaveCount() - 1, nearest + 1); ++n) {
        CStaveLocalizer* st = owner->GetStaveAt(n);
        if (!st)
            continue;
        for (int i = 0; i < st->StemCount(); ++i) {
            const CLocStem& stem = st->GetStem(i);
            for (int h = 0; h < std::min(int(stem.headCount), kMaxHeads); ++h)
                if (GapArea(GapIntersection(number, stem.heads[size_t(h)].rect)) * 3 > area)
                    return true;
        }
    }
    return false;
}

int CStaveGapAnalyzer::ReadNumber(const LTRBRect& search, LTRBRect& out, bool single, std::vector<LTRBRect>& tried,
                                  int depth) const
{
    const int64_t area = GapArea(search);
    if (area <= 0 || depth > 4)
        return -1;
    for (const LTRBRect& t : owner->TimeSignatures())
        if (GapArea(GapIntersection(search, t)) * 1000 / area > 499)
            return -1;
    out = search;
    int digit = -1;
    for (const GapTextBox& box : settings.textBoxes) {
        const int d = LeadingDigit(box.text);
        // A text only grazing the window (a metronome figure above a bracket) gives no
        // number, nor does a line of text far wider than two digits (numbers read as one word).
        // A number opening with 0 is no count: an "O" there is a worn digit, read further below.
        const LTRBRect r = ToLTRB(box.rect);
        const int64_t smaller = std::min(GapArea(r), area);
        if (d >= 0 && (d > 0 || single) && RectsTouch(r, out) && smaller > 0
            && GapArea(GapIntersection(r, out)) * 2 > smaller && r.right - r.left <= 2 * (r.bottom - r.top)) {
            digit = d;
            out = ToLTRB(box.rect);
            break;
        }
    }
    // The digit net takes a serif 5 for a 3, and an italic 6 for a 5. Clear of
    // the stave lines, which the text reader mistakes for strokes, the reader
    // tells them apart.
    const auto netDigit = [&](int net, const LTRBRect& box) {
        const int mid = (box.left + box.right) / 2, t = std::max(1, geo.T / std::max(1, geo.lines));
        if ((net == 3 || net == 5) && (box.bottom + t <= geo.Top(mid) || box.top >= geo.Bottom(mid) + t)) {
            const int pad = std::max(1, (geo.s + 4) / 7);
            LTRBRect padded{box.left - pad, box.top - pad, box.right + pad, box.bottom + pad};
            const int read = ReadBox(padded);
            if ((net == 3 && read == 5) || (net == 5 && read == 6))
                return read;
            // The net takes a 5 or a 6 whose thin strokes wore away for a 3.
            if (const int open = net == 3 && read != 3 ? FiveOrSixOpenUnderTop(*bitmap, box) : 0)
                return open;
        }
        return net;
    };
    if (digit < 0)
        digit = netDigit(DigitCandidateAt(settings.digits, out), out);
    if (digit < 0) {
        // Boxes cut out of the bitmap around the middle of the window, each read once.
        const NumberBoxes boxes(*bitmap, *this, search);
        const LTRBRect tight = boxes.TightenAroundMiddle(search);
        const LTRBRect grown = boxes.GrowVertically(search, tight);
        const LTRBRect wide = boxes.WidenAtEdges(tight);
        LTRBRect both = wide;
        if (GapEmpty(both)) {
            both = grown;
        } else if (!GapEmpty(grown)) {
            both = {std::min(wide.left, grown.left), std::min(wide.top, grown.top), std::max(wide.right, grown.right),
                    std::max(wide.bottom, grown.bottom)};
        }
        // A box the window's edge cuts through is no whole digit (a 5 short of its
        // foot reads as a 7): the glyph grown past the edge is read first.
        const bool cut = !GapEmpty(grown) && grown != tight;
        for (const LTRBRect& box : {cut ? grown : tight, cut ? tight : grown, wide, both}) {
            if (GapEmpty(box) || std::find(tried.begin(), tried.end(), box) != tried.end())
                continue;
            tried.push_back(box);
            LTRBRect read = box;
            digit = ReadBox(read);
            // The text reader takes a stave line through a digit for a stroke; the digit net does not.
            if (digit < 0 && boxes.CrossesStaveLine(box))
                digit = ClassifyDigit(box);
            // Again without the ragged edge of a line it took in beside the digit.
            const LTRBRect trimmed = digit < 0 ? boxes.TrimLinePieces(box) : LTRBRect{};
            if (!GapEmpty(trimmed) && std::find(tried.begin(), tried.end(), trimmed) == tried.end()) {
                tried.push_back(trimmed);
                read = trimmed;
                digit = ReadBox(read);
                if (digit < 0)
                    digit = ClassifyDigit(trimmed);
            }
            if (digit >= 0) {
                out = read;
                break;
            }
        }
        if (digit < 0) {
            const LTRBRect pieces = boxes.PiecesOfWornDigit(search);
            if (!GapEmpty(pieces)) {
                // The text reader may have read the same box above; the digit net reads it whole.
                LTRBRect read = pieces;
                if (std::find(tried.begin(), tried.end(), pieces) == tried.end()) {
                    tried.push_back(pieces);
                    digit = ReadBox(read);
                }
                if (digit < 0) {
                    read = pieces;
                    digit = netDigit(ClassifyDigit(pieces), pieces);
                    // Worn past what the net calls a digit, though a 5 or a 6 its next answer:
                    // the shape tells which.
                    if (const int next = digit < 0 ? NextDigitAfterNone(pieces) : -1; next == 5 || next == 6)
                        if (const int open = FiveOrSixOpenUnderTop(*bitmap, pieces))
                            digit = open;
                }
                if (digit >= 0)
                    out = read;
            }
        }
        if (digit < 0) {
            if (single)
                return -1;
            LTRBRect window;
            if (!boxes.ShiftOffStaveLine(search, window) || window == search
                || std::find(tried.begin(), tried.end(), window) != tried.end())
                return -1;
            tried.push_back(window);
            return ReadNumber(window, out, false, tried, depth + 1);
        }
    }
    if (digit < 0 || single)
        return digit;
    // A neighbouring digit makes a two-digit number.
    const int d = out.right - out.left, g = d / 4;
    const LTRBRect leftWindow{out.left - g - d, out.top, out.left - g, out.bottom};
    LTRBRect found;
    if (leftWindow.left >= 0) {
        const int other = ReadNumber(leftWindow, found, true, tried, depth + 1);
        if (other > 0) {
            out = {found.left, std::min(out.top, found.top), out.right, std::max(out.bottom, found.bottom)};
            return digit + 10 * other;
        }
    }
    const LTRBRect rightWindow{out.right + g, out.top, out.right + g + d, out.bottom};
    if (rightWindow.right <= PageWidth()) {
        const int other = ReadNumber(rightWindow, found, true, tried, depth + 1);
        if (other > 0) {
            out = {out.left, std::min(out.top, found.top), found.right, std::max(out.bottom, found.bottom)};
            return other + 10 * digit;
        }
    }
    return digit;
}

// ---- Tuplets.

CStaveGapAnalyzer::Hook CStaveGapAnalyzer::FindHook(int from, int to, int y) const
{
    Hook best;
    for (int x = std::max(0, from); x < std::min(to, PageWidth()); ++x) {
        int top, end;
        if (!GapColumnRun(*bitmap, x, y, top, end))
            continue;
        for (int nx : {x - 1, x + 1}) {
            if (nx < from || nx >= to)
                continue;
            int s, e;
            if (GapColumnRun(*bitmap, nx, top, s, e))
                top = std::min(top, s);
            if (GapColumnRun(*bitmap, nx, end - 1, s, e))
                end = std::max(end, e);
        }
        const int up = y - top, down = (end - 1) - y;
        const int length = down < up ? up : down;
        if (length > best.length) {
            best.length = length;
            best.downward = down >= up;
        }
    }
    return best;
}

void CStaveGapAnalyzer::BracketFromStroke(int l, int y, int r)
{
    const int mid = (l + r) / 2;
    if (!(y < geo.Top(mid) || y > geo.Bottom(mid)))
        return;
    if (r - l < 1.5 * geo.w) {
        SlantedHalfFromStroke(l, y, r);
        return;
    }
    const LineEnds ends = FollowLineEnds(l, y, r, false);
    l = ends.left;
    r = ends.right;
    const int reach = int(0.3 * geo.w);
    const Hook left = FindHook(l, l + reach, y);
    for (int x = int(l + 0.3 * geo.w); x < r - 0.3 * geo.w; ++x) {
        int s, e;
        if (GapColumnRun(*bitmap, x, y, s, e) && e - s > 0.6 * geo.s)
            return;
    }
    const Hook right = FindHook(int(r - 0.3 * geo.w), r, y);
    const int L = left.length, R = right.length;
    if (std::max(L, R) > 1.5 * geo.s || std::max(L, R) < 9)
        return;
    CTuplet t(bitmap, owner);
    t.analyser = this;
    if (L > 2 * R || R > 2 * L) {
        const Hook& h = L > 2 * R ? left : right;
        t.direction = h.downward ? -1 : 1;
        const LTRBRect half = h.downward ? LTRBRect{l, y, r, y + h.length} : LTRBRect{l, y - h.length, r, y};
        if (L > 2 * R)
            t.SetLeftHalf(half);
        else
            t.SetRightHalf(half);
        t.innerRow = y;
        t.SetStave(AssignStave(geo.index, t.direction, l, y), staveCount);
        AddOrMerge(t);
        return;
    }
    if (left.downward != right.downward)
        return;
    const int M = std::max(L, R);
    t.direction = left.downward ? -1 : 1;
    LTRBRect line{l, y, r, y + 1};
    const int c = (l + r) / 2;
    LTRBRect search{c - geo.w / 2, 0, c + geo.w / 2, 0};
    if (t.direction < 0) {
        line.bottom = y + M;
        search.top = y + geo.T / 5 + 2;
        search.bottom = y + 2 * M;
    } else {
        line.top = y - M;
        search.top = y - 2 * M;
        search.bottom = y - geo.T / 5 + 2;
    }
    LTRBRect numberRect;
    const int number = ReadTupletNumber(search, numberRect);
    if (number < 0)
        return;
    t.SetLeftHalf({l, line.top, c - geo.w / 2, line.bottom});
    t.SetRightHalf({c + geo.w / 2, line.top, r, line.bottom});
    int n = geo.index;
    if (t.direction > 0 && y < geo.Top(l))
        --n;
    if (t.direction < 0 && y > geo.Bottom(l))
        ++n;
    t.SetStave(n, staveCount);
    t.number = number;
    t.numberRect = numberRect;
    t.source = CTuplet::kBracket;
    tuplets.push_back(std::make_unique<CTuplet>(t));
}

void CStaveGapAnalyzer::SlantedHalfFromStroke(int l, int y, int r)
{
    // A slanted line leaves a row after a few pixels: followed from row to row,
    // it is half a bracket when it runs long enough, one end bends over, and no
    // stem or other stroke crosses it.
    const LineEnds ends = FollowLineEnds(l, y, r, false);
    const int rise = (ends.rightY - 1) - ends.leftY;
    if (ends.right - ends.left < 1.5 * geo.w || rise == 0 || std::abs(rise) * 3 > ends.right - ends.left)
        return;
    l = ends.left;
    r = ends.right;
    const auto rowAt = [&](int x) { return ends.leftY + int(int64_t{x - l} * rise / std::max(1, r - 1 - l)); };
    if (!(rowAt(l) < geo.Top(l) || rowAt(l) > geo.Bottom(l))
        || !(rowAt(r - 1) < geo.Top(r - 1) || rowAt(r - 1) > geo.Bottom(r - 1)))
        return;
    const int reach = int(0.3 * geo.w);
    for (int x = l + reach; x < r - reach; ++x) {
        int s, e;
        if (GapColumnRun(*bitmap, x, rowAt(x), s, e) && e - s > 0.6 * geo.s)
            return;
    }
    const Hook left = FindHook(l, l + reach, ends.leftY);
    const Hook right = FindHook(r - reach, r, ends.rightY - 1);
    const int L = left.length, R = right.length;
    if (std::max(L, R) > 1.5 * geo.s || std::max(L, R) < 9 || !(L > 2 * R || R > 2 * L))
        return;
    const bool leftHook = L > 2 * R;
    const Hook& h = leftHook ? left : right;
    CTuplet t(bitmap, owner);
    t.analyser = this;
    t.direction = h.downward ? -1 : 1;
    const int top = std::min(ends.leftY, ends.rightY - 1), bottom = std::max(ends.leftY, ends.rightY - 1) + 1;
    const LTRBRect half = h.downward ? LTRBRect{l, top, r, bottom + h.length} : LTRBRect{l, top - h.length, r, bottom};
    if (leftHook)
        t.SetLeftHalf(half);
    else
        t.SetRightHalf(half);
    // The row where the line ends towards the number.
    t.innerRow = leftHook ? ends.rightY - 1 : ends.leftY;
    t.SetStave(AssignStave(geo.index, t.direction, l, rowAt((l + r) / 2)), staveCount);
    AddOrMerge(t);
}

bool CStaveGapAnalyzer::TryMerge(CTuplet& t, const CTuplet& n) const
{
    // A half whose hook wore away takes the direction its other half shows.
    if (t.direction != n.direction && t.hooked == n.hooked)
        return false;
    // The halves of a slanted bracket stand at different heights; their lines
    // meet across the number.
    const int cyT = (t.bracket.top + t.bracket.bottom) / 2, cyN = (n.bracket.top + n.bracket.bottom) / 2;
    const bool level = std::abs(cyT - cyN) < 2 * geo.b;
    const bool meet = t.innerRow >= 0 && n.innerRow >= 0 && std::abs(t.innerRow - n.innerRow) < 2 * geo.b;
    if (!level && !meet)
        return false;
    if (std::max(t.bracket.left, n.bracket.left) - std::min(t.bracket.right, n.bracket.right) >= 3 * geo.w)
        return false;
    const int cxT = (t.bracket.left + t.bracket.right) / 2, cxN = (n.bracket.left + n.bracket.right) / 2;
    const bool toLeft = GapEmpty(t.leftHalf) && GapEmpty(n.rightHalf) && cxN < cxT;
    const bool toRight = GapEmpty(t.rightHalf) && GapEmpty(n.leftHalf) && cxN > cxT;
    if (!toLeft && !toRight)
        return false;
    const CTuplet saved = t;
    if (toLeft)
        t.SetLeftHalf(n.leftHalf);
    else
        t.SetRightHalf(n.rightHalf);
    LTRBRect numberRect;
    const int number = ReadTupletNumber(t.NumberRegion(0), numberRect);
    if (number < 0) {
        t = saved;
        return false;
    }
    t.number = number < 2 ? 3 : number;
    t.numberRect = numberRect;
    if (!t.hooked && n.hooked) {
        t.direction = n.direction;
        t.SetStave(n.stave, staveCount);
        t.hooked = true;
    }
    return true;
}

void CStaveGapAnalyzer::AddOrMerge(const CTuplet& n)
{
    for (auto& t : tuplets) {
        // A bracket's line beside the number a beam read, reaching as far as
        // the beam's notes on its side, is that number's bracket; the beam's
        // record yields to it when both are whole.
        const bool reaches = GapEmpty(n.rightHalf) ? n.bracket.left <= t->bracket.left + geo.w
                                                   : n.bracket.right >= t->bracket.right - geo.w;
        const bool besideBeamNumber = t->source == CTuplet::kBeam && !GapEmpty(n.numberRect)
                                      && !GapEmpty(t->numberRect) && RectsTouch(n.numberRect, t->numberRect)
                                      && reaches;
        if (t->Intersects(n.bracket) && !besideBeamNumber)
            return;
        if (TryMerge(*t, n)) {
            t->source = CTuplet::kBracket;
            return;
        }
    }
    tuplets.push_back(std::make_unique<CTuplet>(n));
}

void CStaveGapAnalyzer::BracketFromNumber(const LTRBRect& number, int value, int side)
{
    if (value != 3 && value != 5 && value != 6)
        return;
    const int w0 = number.right - number.left, h0 = number.bottom - number.top;
    if (w0 <= 0 || h0 <= 0)
        return;
    int nearest = 0;
    owner->NearestStave(number, &nearest);
    if (!SelectStave(nearest))
        return;
    const Geometry g = geo;
    // A narrow digit (a handwritten font's, or one worn thin) leaves a wider
    // gap to its bracket than its own width: the steps are half its height.
    const int step = std::max(w0, h0 / 2);
    // A line without a bend at its far end is taken only where no row shows
    // one with it: on a worn copy the row the search meets first may hold a
    // stretch the specks cut short.
    std::optional<CTuplet> unhooked;
    for (int k = 1; k <= 2; ++k) {
        const LTRBRect search{number.left + k * step * side, number.top, number.right + k * step * side,
                              number.bottom};
        if (search.left < 0 || search.right > PageWidth())
            break;
        const int middle = (search.top + search.bottom) / 2;
        for (int i = 0; i < h0; ++i) {
            const int row = middle + ((i & 1) ? (i + 1) / 2 : -(i / 2));
            const int edge = side < 0 ? search.left : search.right - 1;
            int s, e;
            if (!GapRowRun(*bitmap, edge, row, s, e))
                continue;
            const int reach = std::max(1, int(0.3 * g.w));
            // At the far end's own row: a slanted line leaves the number's.
            const auto farHook = [&](const LineEnds& at) {
                return side < 0 ? FindHook(at.left, at.left + reach - 1, at.leftY)
                                : FindHook(at.right - reach + 1, at.right, at.rightY - 1);
            };
            // Followed across a worn line's breaks; where that carries it past
            // its hook onto specks, the end reached without crossing one holds.
            LineEnds ends = FollowLineEnds(s, row, e, true);
            Hook hook = farHook(ends);
            if (3 * hook.length < g.s) {
                const LineEnds solid = FollowLineEnds(s, row, e, false);
                if (const Hook h = farHook(solid); 3 * h.length >= g.s) {
                    ends = solid;
                    hook = h;
                }
            }
            if (ends.right - ends.left < g.s)
                continue;
            const int top = std::min(ends.leftY, ends.rightY - 1);
            const int bottom = std::max(ends.leftY + 1, ends.rightY);
            CTuplet t(bitmap, owner);
            t.analyser = this;
            t.direction = hook.length > 0 && !hook.downward ? 1 : -1;
            t.hooked = 3 * hook.length >= g.s;
            t.numberRect = number;
            t.number = value;
            t.source = CTuplet::kBracket;
            const LTRBRect half{ends.left, top, ends.right, bottom};
            if (side < 0)
                t.SetLeftHalf(half);
            else
                t.SetRightHalf(half);
            t.innerRow = side < 0 ? ends.rightY - 1 : ends.leftY;
            t.SetStave(AssignStave(nearest, t.direction, number.left, (number.top + number.bottom) / 2), staveCount);
            if (!t.hooked) {
                if (!unhooked)
                    unhooked = t;
                continue;
            }
            AddOrMerge(t);
            return;
        }
    }
    if (unhooked)
        AddOrMerge(*unhooked);
}

void CStaveGapAnalyzer::TupletsFromNumbers()
{
    if (settings.digits)
        for (const CDigitCandidates::Entry& c : settings.digits->items) {
            BracketFromNumber(ToLTRB(c.rect), c.digit, -1);
            BracketFromNumber(ToLTRB(c.rect), c.digit, +1);
        }
    for (const GapTextBox& box : settings.textBoxes) {
        const LTRBRect r = ToLTRB(box.rect);
        if (box.text.empty() || GapEmpty(r) || r.left < 0 || r.top < 0 || r.right > PageWidth()
            || r.bottom > PageHeight())
            continue;
        BracketFromNumber(r, box.text[0] - '0', -1);
        BracketFromNumber(r, box.text[0] - '0', +1);
    }
}

void CStaveGapAnalyzer::TupletsFromBeams()
{
    for (int i = 0; i < owner->Beams().GetBeamCount(); ++i) {
        CLocBeamPage& beam = owner->Beams().GetBeam(i);
        if (beam.StemCount() < 2 || !beam.line.valid)
            continue;
        CTuplet tp(bitmap, owner);
        // The stretches of the beam at each line offset, first those above, then below it.
        auto walk = [&](int offset, bool untilFound) {
            bool found = false;
            CBeamWalker walker(beam, offset);
            for (int k = 0; k <= kMaxBeamStems; ++k) {
                const CStemBeamLine segment = walker.NextSegment();
                if (!segment.valid)
                    break;
                found = TupletFromBeamSegment(segment, beam, tp);
                if (found && untilFound)
                    break;
            }
            return found;
        };
        bool found = false;
        for (int offset = 5; offset >= 1 && !found; --offset)
            found = walk(offset, true);
        for (int offset = -5; offset <= -1 && !found; ++offset)
            found = walk(offset, false);
        if (!found)
            TupletFromBeamSegment(beam.line, beam, tp);
        tp.beam = i;
        if (tp.HasBothHalves())
            tuplets.push_back(std::make_unique<CTuplet>(tp));
    }
}

bool CStaveGapAnalyzer::TupletFromBeamSegment(const CStemBeamLine& segment, CLocBeamPage& beam, CTuplet& tp)
{
    std::pair<int, int> majority;
    try {
        majority = beam.MajorityStave();
    } catch (const CLocExc&) {
        return false;
    }
    if (!SelectStave(majority.first))
        return false;
    const Geometry g = geo;
    const CStaveLocalizer* st = owner->GetStaveAt(majority.first);
    const int w2 = st ? std::max(1, int(st->params.hollowWidth)) : g.w;
    const int stemWidth = st ? std::max(1, int(st->medianStemWidth)) : 1;
    const int x0 = std::min(segment.x0, segment.x1), x1 = std::max(segment.x0, segment.x1);
    const int m = (segment.y0 + segment.y1) / 2;
    const int v = std::max(0, segment.thickness) * std::max(1, int(segment.lineCount));
    const int segTop = std::min(segment.y0, segment.y1), segBottom = std::max(segment.y0, segment.y1) + v;
    const bool below = majority.second == 1;
    const int t = g.T / std::max(1, g.lines);
    // At least two stems under the segment.
    int under = 0;
    for (int k = 0; k < beam.StemCount(); ++k) {
        const LTRBRect& r = beam.GetStemEntry(k).stemRect;
        if (r.top <= segBottom && r.bottom >= segTop && r.left - stemWidth <= x1 && r.right + stemWidth >= x0)
            ++under;
    }
    if (under < 2)
        return false;
    const auto inPage = [&](const LTRBRect& r) {
        return r.left >= 0 && r.top >= 0 && r.right <= PageWidth() && r.bottom <= PageHeight() && !GapEmpty(r);
    };
    const int quarter = (x1 - x0) / 4;
    const LTRBRect first{x0 + quarter, below ? m + v + t : m - t - 2 * g.s, x1 - quarter,
                         below ? m + v + t + 2 * g.s : m - t};
    if (!inPage(first))
        return false;
    LTRBRect search = first, numberRect;
    int number = ReadTupletNumber(search, numberRect);
    if (number < 0) {
        // Off the stave.
        const int cx = (search.left + search.right) / 2;
        if (below && search.top < g.Bottom(cx)) {
            search.top = g.Bottom(cx) + g.s / 2;
            search.bottom = search.top + 2 * g.s;
        } else if (!below && search.bottom > g.Top(cx)) {
            search.bottom = g.Top(cx) - g.s / 2;
            search.top = search.bottom - 2 * g.s;
        }
        if (search != first && inPage(search))
            number = ReadTupletNumber(search, numberRect);
    }
    bool pushedOut = false;
    if (number < 0 && segment.x1 != segment.x0) {
        // Accents and tenuti on the beam push the number a spacing further out:
        // ink in the spacing beside the beam's middle half, clear of the beam
        // where it slants.
        const auto beamY = [&](int x) {
            return segment.y0 + int(int64_t(segment.y1 - segment.y0) * (x - segment.x0) / (segment.x1 - segment.x0));
        };
        const int nearA = beamY(first.left), nearB = beamY(first.right);
        const int edge = below ? std::max(nearA, nearB) + v + t : std::min(nearA, nearB) - t;
        const LTRBRect marks{first.left, below ? edge : edge - g.s, first.right, below ? edge + g.s : edge};
        const int shift = below ? g.s : -g.s;
        const LTRBRect further{first.left, first.top + shift, first.right, first.bottom + shift};
        std::vector<int16_t> buffer;
        if (inPage(marks) && inPage(further)
            && bitmap->CountBlack({marks.left, marks.top, marks.right - marks.left, marks.bottom - marks.top}, buffer)
                   > 0) {
            number = ReadTupletNumber(further, numberRect);
            if (number != 3 && number != 5 && number != 6)
                number = -1;
            pushedOut = number > 0;
        }
    }
    // The stem ends: of the stems over the box, or of all.
    int highest = 0x7FFFFFFF, lowest = -1, highestAll = 0x7FFFFFFF, lowestAll = -1;
    for (int k = 0; k < beam.StemCount(); ++k) {
        const LTRBRect& r = beam.GetStemEntry(k).stemRect;
        highestAll = std::min(highestAll, r.top);
        lowestAll = std::max(lowestAll, r.bottom);
        if (r.right >= search.left && r.left < search.right) {
            highest = std::min(highest, r.top);
            lowest = std::max(lowest, r.bottom);
        }
    }
    if (lowest < 0) {
        highest = highestAll;
        lowest = lowestAll;
    }
    // Among the heads a slur's end, or a head with its stem, may read as a digit;
    // a digit stands free, its ink not running on past its box.
    if (number < 0) {
        // Narrowed by the other head kind's width, kept at least one and a half spacings wide.
        LTRBRect box{search.left + int(1.25 * w2), 0, search.right - int(1.25 * w2), 0};
        const int least = int(1.5 * g.s);
        if (box.right - box.left < least) {
            const int c = (search.left + search.right) / 2;
            box.left = c - least / 2;
            box.right = box.left + least;
        }
        box.top = below ? highest - 2 * g.s : lowest;
        box.bottom = box.top + 2 * g.s;
        if (inPage(box))
            number = ReadTupletNumber(box, numberRect);
        if (number >= 0 && InkRunsPast(numberRect))
            number = -1;
    }
    if (number < 0) {
        // A digit candidate between the stem ends and the beam.
        const int third = g.s / 3;
        const LTRBRect area = below ? LTRBRect{first.left, highest - 2 * g.s, first.right + third, m}
                                    : LTRBRect{first.left - third, m, first.right, lowest + 2 * g.s};
        if (inPage(area)) {
            numberRect = area;
            number = DigitCandidateAt(settings.digits, numberRect);
            if (number >= 0 && InkRunsPast(numberRect))
                number = -1;
        }
    }
    // Stems up stand right of their heads: the first head's left edge, where
    // a column shared with a stem down of the other voice stands, is a head's
    // width before the first stem.
    int left = x0 - (below ? 0 : g.w), right = x1 + (below ? g.w / 2 : 0);
    if (number < 0) {
        // A group that starts (or ends) with a rest beside the beam has its
        // number centred over the whole group: nearer the beam's first (or
        // last) stem than its middle, by half the stems' spacing; on closely
        // spaced groups, over the heads instead: half a head right of stems
        // down, left of stems up.
        const int length = x1 - x0, offset = (length - length / std::max(1, under - 1)) / 2;
        const int headSide = below ? g.w / 2 : -g.w / 2;
        const std::pair<int, int> tries[] = {{-1, 0}, {-1, headSide}, {1, 0}, {1, headSide}};
        for (const auto& [side, shift] : tries) {
            const int cx = (side < 0 ? x0 + offset : x1 - offset) + shift;
            LTRBRect end{cx - quarter, first.top, cx + quarter, first.bottom};
            if (!inPage(end))
                continue;
            number = ReadTupletNumber(end, numberRect);
            if (number < 0 && ((below && end.top < g.Bottom(cx)) || (!below && end.bottom > g.Top(cx)))) {
                end.top = below ? g.Bottom(cx) + g.s / 2 : g.Top(cx) - g.s / 2 - 2 * g.s;
                end.bottom = end.top + 2 * g.s;
                if (inPage(end))
                    number = ReadTupletNumber(end, numberRect);
            }
            const int ncx = (numberRect.left + numberRect.right) / 2;
            if ((number != 3 && number != 5 && number != 6) || ncx < end.left || ncx >= end.right) {
                number = -1;
                continue;
            }
            // The bracket reaches as far beyond the number as the beam does on
            // its other side, over a rest of the stave reaching in there from
            // beyond the beam's end; the rest's box may stand out a little.
            const int from = side < 0 ? 2 * ncx - x1 - g.w / 2 : x1, to = side < 0 ? x0 : 2 * ncx - x0 + g.w / 2;
            const CLocMgr::TLocMgrData* rest = nullptr;
            for (int i = 0; i < owner->Rests().GetCount() && !rest; ++i) {
                const CLocMgr::TLocMgrData& r = owner->Rests().GetItem(i);
                const int rx = (r.rect.left + r.rect.right) / 2;
                const bool beyond = side < 0 ? rx < to : rx >= from;
                if (r.stave == majority.first && r.rect.right > from && r.rect.left < to && beyond)
                    rest = &r;
            }
            if (!rest) {
                number = -1;
                continue;
            }
            if (side < 0)
                left = std::min({left, from, int(rest->rect.left)});
            else
                right = std::max({right, to, int(rest->rect.right)});
            break;
        }
        if (number < 0)
            return false;
    }
    tp.SetLeftHalf({left, numberRect.top, std::max(numberRect.left, left + 1), numberRect.bottom});
    tp.SetRightHalf({numberRect.right, numberRect.top, std::max(right, numberRect.right + 1), numberRect.bottom});
    tp.direction = m < (numberRect.top + numberRect.bottom) / 2 ? 1 : -1;
    tp.SetStave(majority.first, staveCount);
    tp.number = number < 2 ? 3 : number;
    tp.numberRect = numberRect;
    tp.pushedOut = pushedOut;
    tp.beamGap = NumberGapToBeam(beam.line, numberRect, tp.direction > 0);
    tp.source = CTuplet::kBeam;
    return true;
}

bool CStaveGapAnalyzer::NumberOnRest(const LTRBRect& number) const
{
    const int64_t area = GapArea(number);
    if (area <= 0)
        return false;
    for (int i = 0; i < owner->Rests().GetCount(); ++i)
        if (GapArea(GapIntersection(number, owner->Rests().GetItem(i).rect)) * 2 > area)
            return true;
    return false;
}

bool CStaveGapAnalyzer::TupletFromArc(const CArcheInfo& arc)
{
    Geometry g;
    if (!GeometryOf(arc.stave, g))
        return false;
    CTuplet t(bitmap, owner);
    t.SetLeftHalf({arc.span.left - g.w, arc.span.top, arc.box.left, arc.span.bottom});
    t.SetRightHalf({arc.box.right, arc.span.top, arc.span.right + g.w, arc.span.bottom});
    for (const auto& e : tuplets)
        if (e->HasBothHalves() && e->Intersects(t.bracket))
            return e->bracket.left <= arc.span.left && e->bracket.right >= arc.span.right;
    t.direction = arc.endsUp ? 1 : -1;
    LTRBRect search = arc.endsUp ? LTRBRect{arc.box.left, arc.box.top - 2 * g.s, arc.box.right, arc.box.top}
                                 : LTRBRect{arc.box.left, arc.box.bottom, arc.box.right, arc.box.bottom + 2 * g.s};
    // The number stands free of the arc, in its gap or beyond it; a tie
    // crossed by a barline, or a grace note's slash over a slur, does not.
    LTRBRect numberRect;
    // Under a slur a rest, or a head with its stem or ledger line, reads as a digit.
    const auto read = [&](const LTRBRect& r) {
        const int n = ReadTupletNumber(r, numberRect);
        return n >= 0 && (NumberOnRest(numberRect) || InkRunsPast(numberRect)) ? -1 : n;
    };
    int number = read(search);
    if (number < 0) {
        const int W = arc.span.right - arc.span.left, H = arc.span.bottom - arc.span.top;
        const int cx = (arc.span.left + arc.span.right) / 2;
        search = {cx - W / 8, arc.span.top + H / 4, cx + W / 8, arc.span.bottom - H / 4};
        number = read(search);
    }
    if (number < 0)
        return false;
    t.SetStave(AssignStave(arc.stave, t.direction, search.left, (search.top + search.bottom) / 2), staveCount);
    t.number = number < 2 ? 3 : number;
    t.numberRect = numberRect;
    t.source = CTuplet::kArc;
    tuplets.push_back(std::make_unique<CTuplet>(t));
    return true;
}

void CStaveGapAnalyzer::CompleteBrackets()
{
    for (auto& tp : tuplets) {
        CTuplet& t = *tp;
        if (t.HasBothHalves() || (GapEmpty(t.leftHalf) && GapEmpty(t.rightHalf)))
            continue;
        Geometry g;
        if (!GeometryOf(t.stave, g))
            continue;
        const bool findRight = GapEmpty(t.rightHalf);
        const LTRBRect known = findRight ? t.leftHalf : t.rightHalf;
        for (int y = known.top; y < known.bottom; ++y) {
            int x = findRight ? known.right + 1 : known.left - 1;
            bool found = false;
            int s = 0, e = 0;
            while (x >= 0 && x < PageWidth()) {
                if (findRight ? x - known.right > 10 * g.w : known.left - x > 10 * g.w)
                    break;
                const bool black = GapRowRun(*bitmap, x, y, s, e);
                if (!black && e <= s) {
                    s = e = x;
                    bitmap->FindRowRun(s, e, y);
                }
                if (black && e - s > g.w) {
                    found = true;
                    break;
                }
                if (e <= s)
                    break;
                x = findRight ? e : s - 1;
            }
            if (!found)
                continue;
            const LineEnds ends = FollowLineEnds(s, y, e, true);
            const int gap = findRight ? ends.left - known.right : known.left - ends.right;
            LTRBRect numberRect;
            const int number = ReadTupletNumber(t.NumberRegion(gap), numberRect);
            if (number < 0)
                continue;
            const int g1 = findRight ? numberRect.left - known.right : known.left - numberRect.right;
            const int g2 = findRight ? ends.left - numberRect.right : numberRect.left - ends.right;
            const int lo = std::min(g1, g2), hi = std::max(g1, g2);
            if (lo < 0 || !((lo > 0 && hi - lo <= 5 * lo) || (lo == 0 && hi <= 2 * g.w)))
                continue;
            LTRBRect half{ends.left, known.top, ends.right, known.bottom};
            const bool alone = t.source == CTuplet::kPending;
            if (alone) {
                // A half found alone becomes a whole bracket only where the line
                // beyond the number, followed across small breaks, ends in a hook
                // bent the same way.
                const LineEnds across = FollowLineEnds(s, y, e, true);
                const int reach = std::max(1, int(0.3 * g.w));
                const Hook hook = findRight ? FindHook(across.right - reach, across.right, across.rightY - 1)
                                            : FindHook(across.left, across.left + reach, across.leftY);
                if (2 * hook.length < known.bottom - known.top || hook.downward != (t.direction < 0))
                    continue;
                (findRight ? half.right : half.left) = findRight ? across.right : across.left;
            }
            if (findRight)
                t.SetRightHalf(half);
            else
                t.SetLeftHalf(half);
            t.number = number;
            t.numberRect = numberRect;
            if (alone)
                t.source = CTuplet::kBracket;
            break;
        }
    }
}

bool CStaveGapAnalyzer::MembersBeyondLine(int n, int left, int right, int line, int side) const
{
    CStaveLocalizer* st = owner->GetStaveAt(n);
    if (!st)
        return false;
    const auto beyond = [&](const LTRBRect& r) {
        const int cx = (r.left + r.right) / 2;
        return cx >= left && cx <= right && (side > 0 ? r.bottom > line : r.top < line);
    };
    for (int i = 0; i < st->StemCount(); ++i) {
        const CLocStem& stem = st->GetStem(i);
        if (stem.headCount >= 1 && (beyond(stem.stemRect) || beyond(stem.headsBox)))
            return true;
    }
    for (int i = 0; i < owner->Rests().GetCount(); ++i) {
        const CLocMgr::TLocMgrData& r = owner->Rests().GetItem(i);
        if (r.stave == n && beyond(r.rect))
            return true;
    }
    return false;
}

void CStaveGapAnalyzer::SettleBracketsBetweenStaves()
{
    for (auto& tp : tuplets) {
        CTuplet& t = *tp;
        if (!t.HasBothHalves() || t.source != CTuplet::kBracket || t.direction == 0)
            continue;
        // The hooks point at the notes: down to the stave below, up to the one above.
        const int other = t.stave - t.direction;
        Geometry g, o;
        if (other < 0 || other >= staveCount || !GeometryOf(t.stave, g) || !GeometryOf(other, o))
            continue;
        // Only hooks seen at both ends tell the side of the notes.
        const auto hooked = [&](const LTRBRect& half) { return 3 * (half.bottom - half.top) >= g.s; };
        if (!hooked(t.leftHalf) || !hooked(t.rightHalf))
            continue;
        const int x = (t.bracket.left + t.bracket.right) / 2;
        const int line = t.direction < 0 ? t.bracket.top : t.bracket.bottom;
        const bool between =
            t.direction < 0 ? line > g.Bottom(x) && line < o.Top(x) : line < g.Top(x) && line > o.Bottom(x);
        // A bracket between two staves whose own stave holds nothing on its
        // hooks' side belongs to the stave whose notes stand there.
        if (between && !MembersBeyondLine(t.stave, t.bracket.left, t.bracket.right, line, -t.direction)
            && MembersBeyondLine(other, t.bracket.left, t.bracket.right, line, -t.direction))
            t.SetStave(other, staveCount);
    }
}

bool CStaveGapAnalyzer::IsDuplicateTuplet(int i) const
{
    if (i < 0 || i >= int(tuplets.size()))
        throw CLocExc_BadNum(i);
    const CTuplet& a = *tuplets[size_t(i)];
    for (int j = 0; j < int(tuplets.size()); ++j) {
        if (j == i)
            continue;
        const CTuplet& o = *tuplets[size_t(j)];
        // Half a bracket, or one lying on a long pedal line, is no tuplet and hides none.
        if (!IsTupletCandidate(o))
            continue;
        // A number read past marks on a beam yields to a tuplet of any stave that has it.
        if (a.pushedOut && !o.pushedOut && !GapEmpty(a.numberRect) && !GapEmpty(o.numberRect)
            && RectsTouch(a.numberRect, o.numberRect))
            return true;
        // A number between two staves read by a beam of each belongs to the nearer beam.
        if (a.source == CTuplet::kBeam && o.source == CTuplet::kBeam && o.stave != a.stave && a.beamGap >= 0
            && o.beamGap >= 0 && (a.beamGap > o.beamGap || (a.beamGap == o.beamGap && j < i)) && !GapEmpty(a.numberRect)
            && !GapEmpty(o.numberRect) && RectsTouch(a.numberRect, o.numberRect))
            return true;
        if (o.stave != a.stave || o.direction != a.direction)
            continue;
        bool counts = false;
        if (a.source == CTuplet::kBeam)
            counts = o.source != CTuplet::kArc && (o.source != CTuplet::kBeam || j < i);
        else if (a.source == CTuplet::kBracket)
            counts = o.source == CTuplet::kBracket && j < i;
        else if (a.source == CTuplet::kArc)
            counts = o.source != CTuplet::kArc || j < i;
        if (!counts)
            continue;
        if (!GapEmpty(a.numberRect) && !GapEmpty(o.numberRect)) {
            if (RectsTouch(a.numberRect, o.numberRect))
                return true;
        } else if (!GapEmpty(a.bracket) && !GapEmpty(o.bracket) && RectsTouch(a.bracket, o.bracket)) {
            return true;
        }
    }
    return false;
}

bool CStaveGapAnalyzer::IsValidTuplet(int i) const
{
    if (i < 0 || i >= int(tuplets.size()))
        return false;
    return IsTupletCandidate(*tuplets[size_t(i)]) && !IsDuplicateTuplet(i);
}

bool CStaveGapAnalyzer::IsTupletCandidate(const CTuplet& t) const
{
    return t.HasBothHalves() && t.source != CTuplet::kPending && !OnLongPedal(t.bracket);
}

bool CStaveGapAnalyzer::OnLongPedal(const LTRBRect& rect) const
{
    if (!owner->HitsLongPedal(rect))
        return false;
    const CLocMgrLongPedal& pedals = owner->LongPedals();
    for (int k = 0; k < pedals.GetCount(); ++k) {
        const LTRBRect& line = pedals.GetItem(k).rect;
        if (!RectsTouch(line, rect))
            continue;
        // A line inside a whole bracket is that bracket's half, traced before
        // its other half was found; it is no pedal line.
        const auto ownHalf = [&](const std::unique_ptr<CTuplet>& b) {
            return b->source == CTuplet::kBracket && b->Surrounds(line.left, line.top, line.right, line.bottom);
        };
        if (std::none_of(tuplets.begin(), tuplets.end(), ownHalf))
            return true;
    }
    return false;
}

int CStaveGapAnalyzer::EmitTuplets(CPageScoreBuilder& builder, int cursor, int source)
{
    int placed = 0;
    for (int i = 0; i < int(tuplets.size()); ++i) {
        const CTuplet& t = *tuplets[size_t(i)];
        if (t.source != source || !IsValidTuplet(i) || !builder.SeekCursor(cursor, t.stave))
            continue;
        Geometry g;
        const int half = GeometryOf(t.stave, g) ? g.H / 2 : 0;
        LTRBRect r = t.bracket;
        if (t.direction <= 0) {
            r.bottom += half;
        } else {
            if (r.top > r.bottom)
                std::swap(r.top, r.bottom);
            // Bottom above top marks the bracket below its notes, however far
            // a slanted bracket's rows reach.
            r.bottom = std::min(r.bottom - half, r.top - 1);
        }
        if (builder.AddTuplet(cursor, r.left, r.top, r.right, r.bottom, t.number))
            ++placed;
    }
    return placed;
}

const CTuplet* CStaveGapAnalyzer::FindTuplet(const LTRBRect& rect) const
{
    if (!settings.tuplets)
        return nullptr;
    for (int i = 0; i < int(tuplets.size()); ++i)
        if (IsValidTuplet(i) && tuplets[size_t(i)]->NumberCovers(rect))
            return tuplets[size_t(i)].get();
    return nullptr;
}

bool CStaveGapAnalyzer::RemoveBeamTuplet(const LTRBRect& rect)
{
    for (int i = 0; i < int(tuplets.size()); ++i) {
        if (!IsValidTuplet(i) || !tuplets[size_t(i)]->NumberCovers(rect))
            continue;
        if (tuplets[size_t(i)]->source != CTuplet::kBeam)
            return false;
        tuplets.erase(tuplets.begin() + i);
        return true;
    }
    return false;
}
