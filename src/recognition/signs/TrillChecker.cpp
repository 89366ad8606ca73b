/*
 * Decides whether a candidate box outside the staves is a trill sign and adds accepted signs to
 * the page's trill list. The candidate gives only a starting point: the box is regrown by tracing
 * ink, up to two pieces on its right are joined to it, and proportions and ink counts then weed
 * out wrong shapes. The net runs last, on what is left, and its class code settles the matter. The
 * box handed on is the traced one, not the candidate's.
 */
#include "recognition/signs/TrillChecker.h"

#include <algorithm>
#include <cstdint>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

constexpr int kTrillClass = 201;

XYWHRect BoxUnion(const XYWHRect& a, const XYWHRect& b)
{
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

bool Empty(const XYWHRect& r)
{
    return r.width <= 0 || r.height <= 0;
}

bool BoxInside(const XYWHRect& inner, const XYWHRect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
           && inner.y + inner.height <= outer.y + outer.height;
}

// For an even width this is the left of the two middle columns: x 10 and width 4 cover columns 10
// to 13 and give 11.
int MiddleX(const XYWHRect& r)
{
    return (2 * r.x + r.width - 1) / 2;
}

} // namespace

// Without words the letter-group test is skipped; without an engine no candidate can pass, since
// the net has the last word.
CTrillChecker::CTrillChecker(const CPageLocalizer& page, tessel::Tessel* engine, const std::vector<LTRBRect>* words)
    : page(page), engine(engine), words(words)
{}

XYWHRect CTrillChecker::TraceFrom(const XYWHRect& area, int limit) const
{
    CRunTracer* tracer = page.runTracer;
    if (!tracer || !page.traceImage || Empty(area))
        return {};
    const PixelPoint seed = SeedNearCentre(*page.traceImage, area);
    if (seed.x < 0)
        return {};
    // The tracer belongs to the page, so its own limits are put back after the trace; a return
    // added in between would leave this limit in force for its other users.
    const int32_t savedWidth = tracer->maxWidth, savedHeight = tracer->maxHeight;
    tracer->maxWidth = tracer->maxHeight = limit;
    const XYWHRect traced = tracer->Trace(seed.x, seed.y);
    tracer->maxWidth = savedWidth;
    tracer->maxHeight = savedHeight;
    return traced;
}

int CTrillChecker::Black(const XYWHRect& r) const
{
    const CPageBitmap* bitmap = page.Bitmap();
    // A box partly off the page counts as 0, the same as blank paper.
    if (!bitmap || Empty(r) || !page.IsRectInPage(r))
        return 0;
    return bitmap->CountBlack(SizeRect{r.x, r.y, r.width, r.height}, buffer);
}

tessel::SymbolData CTrillChecker::CheckTrill(const XYWHRect& rect)
{
    const tessel::SymbolData none{};
    // 1. Position: on the page, off every stave, not below the last one.
    if (Empty(rect) || !page.IsRectInPage(rect))
        return none;
    const int staves = page.GetStaveCount();
    if (staves <= 0)
        return none;
    const int cx = MiddleX(rect);
    for (int i = 0; i < staves; ++i)
        if (page.GetStaveAt(i)->OverlapsStaveArea(rect))
            return none;
    int top = 0, bottom = 0;
    page.GetStaveAt(staves - 1)->GetStaveLinesAt(cx, top, bottom);
    // Only the top edge counts, against the last stave's bottom line in the candidate's middle
    // column.
    if (rect.y > bottom)
        return none;
    // 2. The stave below the candidate, else the nearest.
    const CStaveLocalizer* stave = nullptr;
    for (int i = 0; i < staves && !stave; ++i) {
        page.GetStaveAt(i)->GetStaveLinesAt(cx, top, bottom);
        if (top > rect.y)
            stave = page.GetStaveAt(i);
    }
    if (!stave)
        stave = page.NearestStave(XYWHToLTRB(rect));
    if (!stave || !stave->params.stave)
        return none;
    // The floor of 1 keeps the trace limit and the size thresholds above zero.
    const int s = std::max(1, int(stave->params.stave->spacing));
    // 3. Grow from the left half.
    XYWHRect R = TraceFrom({rect.x, rect.y, rect.width / 2, rect.height}, (5 * s + 1) / 2);
    if (Empty(R) || R.height < s)
        return none;
    // 4. A companion letter to the right of a narrow piece.
    if (int64_t(R.width) * 1000 / R.height <= 750) {
        // With R 12 wide and 20 high the ratio is 600, so a 6 by 6 seed area starts at R's right
        // edge, 5 rows down. At a spacing of 10 the zone is then 19 wide and 24 high from R's
        // middle column, and a piece reaching outside it is not joined.
        const XYWHRect seedArea{R.x + R.width, R.y + R.height / 4, R.height / 3, R.height / 3};
        if (page.IsRectInPage(seedArea)) {
            const XYWHRect t = TraceFrom(seedArea, R.height);
            const XYWHRect zone{MiddleX(R), R.y, (5 * s + 1) / 2 - R.width / 2, 6 * R.height / 5};
            if (!Empty(t) && BoxInside(t, zone))
                R = BoxUnion(R, t);
        }
    }
    // 5. A second piece to the right.
    {
        // Measured from R as step 4 left it, so a joined companion moves this seed area to the
        // right.
        const XYWHRect seedArea{R.x + R.width, R.y + R.height / 4, R.height / 3, R.height / 3};
        if (page.IsRectInPage(seedArea)) {
            const XYWHRect t = TraceFrom(seedArea, R.height / 2);
            // Keeps specks out: a height of 20 gives 3, so the piece's box must cover at least 9
            // pixels, and never fewer than 4.
            const int e = std::max((R.height + 4) / 8, 2);
            if (!Empty(t) && int64_t(t.width) * t.height >= int64_t(e) * e
                && int64_t(t.width) * 1000 / t.height <= 1500)
                R = BoxUnion(R, t);
        }
    }
    // 6. Shape.
    const int x = R.x, y = R.y, w = R.width, h = R.height;
    if (w < (3 * s + 2) / 4)
        return none;
    const int64_t ratio = int64_t(w) * 1000 / h;
    if (ratio < 800 || ratio > 1500)
        return none;
    // The left half must hold at least as much ink as the right; with an odd width the middle
    // column belongs to neither.
    if (w >= 2 && Black({x, y, w / 2, h}) < Black({x + w - w / 2, y, w / 2, h}))
        return none;
    if (h > 2) {
        // A height of 20 gives bands of 6 rows starting at 0, 7 and 14. A tie with either other
        // band lets the sign through.
        const int e = h / 3;
        const int bottomBand = Black({x, y + h - e, w, e});
        if (bottomBand > Black({x, y, w, e}) && bottomBand > Black({x, y + (h - e) / 2, w, e}))
            return none;
    }
    if (w > 2) {
        const int e = w / 3;
        // Refused only when the right band outweighs both others, as the bottom band is: an engraved
        // "r" ends in a heavy drop, so its band outweighs the thin foot of the "t".
        const int right = Black({x + w - e, y, e, h});
        if (right > Black({x, y, e, h}) && right > Black({x + (w - e) / 2, y, e, h}))
            return none;
    }
    // The top left corner must be at least a tenth ink. The area is 0 when the height is under 4,
    // so it is tested before the division.
    const int64_t area = int64_t(w / 2) * (h / 4);
    if (area <= 0 || int64_t(Black({x, y, w / 2, h / 4})) * 1000 / area < 100)
        return none;
    // 7. Not a letter group inside a word.
    if (words) {
        const int64_t rArea = int64_t(w) * h;
        for (const LTRBRect& word : *words) {
            const XYWHRect box = LTRBToXYWH(word);
            // Only words covering at least 70 percent of the sign matter.
            if (int64_t(RectOverlapArea(box, R)) * 1000 / rArea <= 699)
                continue;
            const int m = Black(R);
            const XYWHRect left{x - w, y, w, h}, right{x + w, y, w, h};
            const int l = page.IsRectInPage(left) ? Black(left) : 0;
            const int r = page.IsRectInPage(right) ? Black(right) : 0;
            // Both neighbouring boxes of the sign's size need about three quarters of its ink, 75
            // for 100. A neighbour off the page counts as 0, so a sign at the page edge is not
            // refused here.
            if (l >= (3 * m + 2) / 4 && r >= (3 * m + 2) / 4)
                return none;
        }
    }
    // 8. The net on a square around the sign.
    const int side = std::max(w, h);
    // The window is twice the longer side, so a 20 by 16 sign gets 40 by 40; a sign too near the
    // page edge for it is refused.
    const XYWHRect window{MiddleX(R) - side, (2 * y + h - 1) / 2 - side, 2 * side, 2 * side};
    if (!page.IsRectInPage(window) || !engine)
        return none;
    ++netCalls;
    tessel::SymbolData result = engine->ClassifyTrill(window);
    result.x = R.x;
    result.y = R.y;
    result.width = R.width;
    result.height = R.height;
    return result;
}

bool CTrillFinder::Try(LTRBRect& rect, int stave)
{
    CTrillChecker checker(page, engine, words);
    // The finder's candidates have inclusive edges.
    const tessel::SymbolData result =
        checker.CheckTrill({rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1});
    if (result.classCode != kTrillClass)
        return false;
    // Right and bottom become exclusive here, unlike the candidate's.
    const LTRBRect sign{result.x, result.y, result.x + result.width, result.y + result.height};
    // Several candidates can grow into the same sign; the first is stored and later ones return
    // false.
    if (page.trills.Overlaps(sign))
        return false;
    page.trills.AddSymbol(stave, sign, kTrillClass, 0);
    return true;
}
