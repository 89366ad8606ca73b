// The analyser's page pass, its band scan, stroke examination, clean-ups and
// emission; the records' own operations.

#include "recognition/signs/StaveGapAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"

// The run is half-open, end being one past its last pixel. On background the call returns false
// but still leaves the background run in start and end, so callers must test the result before
// using them.
bool GapRowRun(const CPageBitmap& bitmap, int x, int y, int& start, int& end)
{
    start = end = x;
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    const bool ink = bitmap.FindRowRun(start, end, y) == 0;
    start = std::max(start, 0);
    end = std::min(end, bitmap.Width());
    return ink && end > start;
}

bool GapColumnRun(const CPageBitmap& bitmap, int x, int y, int& start, int& end)
{
    start = end = y;
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    // Colour 0 is ink here, as in the row version. The clamps below keep the run on the page, so
    // end - start can serve as a thickness.
    const bool ink = bitmap.FindColumnRun(x, start, end) == 0;
    start = std::max(start, 0);
    end = std::min(end, bitmap.Height());
    return ink && end > start;
}

// Columns outside x0..x1 are extrapolated. The cast truncates towards zero, so rising and falling
// lines round differently: from (0, 10) to (10, 15) column 5 gives 12, from (0, 10) to (10, 5) it
// gives 8.
int GapLine::YAt(int x) const
{
    if (x1 == x0)
        return y0;
    return y0 + int(double(y1 - y0) / double(x1 - x0) * double(x - x0));
}

// ---- Records.

bool CArcheInfo::UpdateSpan()
{
    // The sides come from the end points, not from the box, so the span can be narrower or wider
    // than the box. It must be recomputed whenever an end point or the box changes.
    span.left = left.x;
    span.right = right.x;
    // With the ends up, they form the upper edge and the box gives the belly's lowest row; with
    // the ends down it is the reverse.
    if (endsUp) {
        span.top = std::min(left.y, right.y);
        span.bottom = box.bottom;
    } else {
        span.top = box.top;
        span.bottom = std::max(left.y, right.y);
    }
    return true;
}

// The tests run from strongest to weakest evidence and the first that fits decides, so their order
// matters. A true result can leave e untouched, replaced by this arc, or lengthened.
bool CArcheInfo::AbsorbInto(CArcheInfo& e) const
{
    // Spans that merely touch still count as meeting, because only an inverted intersection is
    // rejected.
    const LTRBRect common = GapIntersection(span, e.span);
    if (common.left > common.right || common.top > common.bottom)
        return false;
    if (left == e.left || right == e.right)
        return true;
    if (std::abs(left.x - box.left) <= 1 || std::abs(right.x - box.right) <= 1)
        return true;
    // Reached only when neither end of the new arc lies at its own box's side, so here the new arc
    // replaces the existing one.
    if (std::abs(e.left.x - e.box.left) <= 1 || std::abs(e.right.x - e.box.right) <= 1) {
        e = *this;
        return true;
    }
    // Opposite curves over the same ink: the one with the smaller covered share, thus the larger
    // span, survives. With 60 common, 100 existing and 200 new, the shares are 0.6 and 0.3, so the
    // new arc takes over.
    if (endsUp != e.endsUp) {
        const double i = double(GapArea(common));
        const double fE = GapArea(e.span) > 0 ? i / double(GapArea(e.span)) : 0.0;
        const double fN = GapArea(span) > 0 ? i / double(GapArea(span)) : 0.0;
        if (std::max(fE, fN) > 0.5) {
            if (fE > fN)
                e = *this;
            return true;
        }
    }
    // Two pieces of one broken curve are joined when level and close. For an existing box 40 high,
    // the centres must be less than 8 rows apart and the gap between boxes 1 to 11 columns.
    const int cyE = (e.box.top + e.box.bottom) / 2, cyN = (box.top + box.bottom) / 2;
    const int h = e.box.bottom - e.box.top;
    if (std::abs(cyE - cyN) >= 0.2 * h)
        return false;
    // The boxes can be apart although the spans meet, since spans follow the end points. Only the
    // right side and right end move; the box keeps its rows.
    if (box.left - e.box.right > 0 && box.left - e.box.right < 0.3 * h) {
        e.box.right = box.right;
        e.right = right;
        e.UpdateSpan();
        return true;
    }
    if (e.box.left - box.right > 0 && e.box.left - box.right < 0.3 * h) {
        e.box.left = box.left;
        e.left = left;
        e.UpdateSpan();
        return true;
    }
    return false;
}

void CTuplet::GrowBracket(const LTRBRect& half, bool left)
{
    // The first half becomes the whole bracket, whichever side it is on. Later halves overwrite
    // their own side, so that side may also move inwards, while the rows only ever widen.
    if (GapEmpty(bracket)) {
        bracket = half;
        return;
    }
    (left ? bracket.left : bracket.right) = left ? half.left : half.right;
    bracket.top = std::min(bracket.top, half.top);
    bracket.bottom = std::max(bracket.bottom, half.bottom);
}

void CTuplet::SetLeftHalf(const LTRBRect& rect)
{
    leftHalf = rect;
    GrowBracket(rect, true);
}

void CTuplet::SetRightHalf(const LTRBRect& rect)
{
    rightHalf = rect;
    GrowBracket(rect, false);
}

bool CTuplet::HasBothHalves() const
{
    return !GapEmpty(leftHalf) && !GapEmpty(rightHalf);
}

// A lone half surrounds nothing, so strokes near an unfinished bracket stay open to other
// readings. The margin is ten pixels on each side.
bool CTuplet::Surrounds(int l, int t, int r, int b) const
{
    return HasBothHalves() && l >= bracket.left - 10 && r <= bracket.right + 10 && b <= bracket.bottom + 10
           && t >= bracket.top - 10;
}

bool CTuplet::NumberCovers(const LTRBRect& rect) const
{
    const int64_t a = GapArea(rect);
    if (a < 1 || GapArea(numberRect) < 1)
        return false;
    // The share is taken in thousandths of rect, not of the number: of an area of 100, 65 common
    // pixels give 650 and pass, 64 give 640 and fail.
    return GapArea(GapIntersection(numberRect, rect)) * 1000 / a > 649;
}

bool CTuplet::Intersects(const LTRBRect& r) const
{
    return !GapEmpty(bracket) && RectsTouch(bracket, r);
}

void CTuplet::SetStave(int n, int count)
{
    // The inner max keeps the clamp's bounds in order when count is 0; the stave is then 0.
    stave = std::clamp(n, 0, std::max(0, count - 1));
}

LTRBRect CTuplet::NumberRegion(int gap) const
{
    LTRBRect r;
    // The region is the bracket's rows plus as many again on the side direction points to. For
    // rows 100 to 120, direction 1 gives 100 to 140 and any other value 80 to 120.
    if (direction == 1) {
        r.top = bracket.top;
        r.bottom = 2 * bracket.bottom - bracket.top;
    } else {
        r.top = 2 * bracket.top - bracket.bottom;
        r.bottom = bracket.bottom;
    }
    // Between two halves the number must stand in the opening and gap is ignored. With one half,
    // gap is the width searched beyond its inner end, and without a positive gap the region is
    // empty.
    if (HasBothHalves()) {
        r.left = leftHalf.right + 1;
        r.right = rightHalf.left;
    } else if (gap > 0 && !GapEmpty(leftHalf)) {
        r.left = leftHalf.right + 1;
        r.right = leftHalf.right + 1 + gap;
    } else if (gap > 0 && !GapEmpty(rightHalf)) {
        r.left = rightHalf.left - gap;
        r.right = rightHalf.left;
    } else {
        return {};
    }
    return r;
}

// ---- The analyser.

CStaveGapAnalyzer::CStaveGapAnalyzer(const CPageBitmap* bitmap, ILocPage* owner) : bitmap(bitmap), owner(owner) {}

CStaveGapAnalyzer::~CStaveGapAnalyzer()
{
    Clear();
}

// Settings and staveCount survive this. AnalysePage does not empty the lists itself, so results
// are added to what is there unless this is called first.
void CStaveGapAnalyzer::Clear()
{
    arcs.clear();
    tuplets.clear();
    endings.clear();
    headTies.clear();
    geo = Geometry{};
}

int CStaveGapAnalyzer::PageWidth() const
{
    return bitmap ? bitmap->Width() : 0;
}
int CStaveGapAnalyzer::PageHeight() const
{
    return bitmap ? bitmap->Height() : 0;
}

// Nothing is written to g on failure. Although const, this can make the owner create the stave
// record. It depends on staveCount, which must be set before.
bool CStaveGapAnalyzer::GeometryOf(int n, Geometry& g) const
{
    if (!owner || n < 0 || n >= staveCount)
        return false;
    const CStaveLocalizer* st = owner->GetStaveAt(n);
    if (!st)
        st = owner->GetOrCreateStave(n);
    if (!st || !st->params.stave || st->params.stave->sampleCount < 1)
        return false;
    const CStaveParams& p = st->params;
    const CStaveRecord& r = *p.stave;
    g.index = n;
    g.x0 = r.startX;
    g.x1 = r.endX;
    // The first sample's top line at the stave's left end is the origin from which Top and Bottom
    // follow the slope.
    g.y0 = r.First().lineY[0];
    g.slope = p.slope;
    g.H = p.staveHeight;
    g.w = std::max(1, p.filledWidth);
    g.b = std::max(1, p.beamThickness);
    g.s = std::max(1, r.spacing);
    g.T = std::max(1, r.columnBackground);
    g.lines = std::clamp(int(r.First().lineCount), 1, kMaxCutLines);
    return true;
}

bool CStaveGapAnalyzer::SelectStave(int n)
{
    // Lets a single step be run without AnalysePage having set the count.
    if (owner && n >= staveCount)
        staveCount = std::min(owner->GetStaveCount(), kMaxLocStaves);
    // Filled apart from geo, so a failed selection leaves the previous stave current.
    Geometry g;
    if (!GeometryOf(n, g))
        return false;
    geo = g;
    minArcWidth = g.w / 2;
    return true;
}

// The band reaches halfway to a neighbour in the same system, otherwise two stave heights beyond
// the outer lines. With y0 200 and H 40 a lone stave gets 120 to 320; with the next stave's top at
// 300, the bottom becomes 270.
std::pair<int, int> CStaveGapAnalyzer::BandOf(int n) const
{
    Geometry g, other;
    if (!GeometryOf(n, g))
        return {0, 0};
    const CStaveTable* table = owner->StaveTableRef();
    // The link sits on the record before: stave i starts a system unless record i - 1 links to the
    // next. Without a table each stave stands alone.
    auto systemStart = [&](int i) {
        return i == 0 || !table || i >= table->count || !(table->records[size_t(i - 1)].systemLinks & LINK_NEXT);
    };
    int top = std::max(0, g.y0 - 2 * g.H);
    if (n > 0 && !systemStart(n) && GeometryOf(n - 1, other))
        top = (other.Bottom(g.x0) + g.Top(g.x0)) / 2;
    int bottom = std::min(PageHeight(), g.y0 + 3 * g.H);
    if (n + 1 < staveCount && !systemStart(n + 1) && GeometryOf(n + 1, other))
        bottom = (g.Bottom(g.x0) + other.Top(g.x0)) / 2;
    return {top, bottom};
}

void CStaveGapAnalyzer::AnalysePage(int count)
{
    if (!bitmap || !owner)
        return;
    staveCount = std::clamp(std::min(count, owner->GetStaveCount()), 0, kMaxLocStaves);
    // Beam tuplets come before the scan so that ExamineStroke already finds them in the list it
    // checks strokes against.
    if (settings.tuplets)
        TupletsFromBeams();
    for (int i = 0; i < staveCount; ++i) {
        if (!SelectStave(i))
            continue;
        const auto [top, bottom] = BandOf(i);
        ScanBand(geo.x0, top, geo.x1, bottom);
        // The pairs hold for one stave only; left over, they would be compared with the next
        // stave's heads.
        headTies.clear();
        TiesOfStave();
    }
    if (settings.tuplets)
        TupletsFromNumbers();
    CleanUpArcs();
    if (settings.tuplets) {
        CompleteBrackets();
        SettleBracketsBetweenStaves();
    }
    // Comes last because only brackets with both halves count there, and the steps before still
    // work on the brackets.
    DropArcsOnBrackets();
}

void CStaveGapAnalyzer::ScanBand(int x0, int top, int x1, int bottom)
{
    x0 = std::max(0, x0);
    x1 = std::min(PageWidth(), x1);
    top = std::max(0, top);
    bottom = std::min(PageHeight(), bottom);
    const int h = bottom - top;
    if (h <= 0 || x1 <= x0)
        return;
    // A row with no more than geo.w ink pixels cannot hold a stroke longer than geo.w, so the
    // count spares walking its runs. It is capped to fit 16 bits.
    profile.assign(size_t(h), 0);
    for (int r = 0; r < h; ++r)
        if (const uint16_t* rec = bitmap->RowRecord(top + r))
            profile[size_t(r)] = int16_t(std::min(CPageBitmap::CountInkInRecord(x0, x1, rec), 0x7FFF));
    auto walk = [&](int r, bool downward) {
        if (profile[size_t(r)] <= geo.w)
            return;
        const int y = top + r;
        for (int x = x0; x < x1;) {
            int start = x, end = x;
            // The run is widened to the left as well, so a stroke already under way at x0 is
            // passed on from its true start, and its end may lie beyond x1.
            const int colour = bitmap->FindRowRun(start, end, y);
            // Without progress the loop would never end.
            if (end <= x)
                break;
            start = std::max(start, 0);
            if (colour == 0 && end - start > geo.w) {
                minArcWidth = geo.w / 2;
                ExamineStroke(start, y, end, downward);
            }
            x = end;
        }
    };
    // Going down, the scan meets a cap's crest first; going up, a cup's lowest row. The direction
    // passed on therefore decides which of the two shapes is traced.
    for (int r = 0; r < h; ++r)
        walk(r, true);
    for (int r = h - 1; r >= 1; --r)
        walk(r, false);
}

// False means the stroke was dismissed as a stave line or part of a known arc. True means only
// that it was examined, not that a mark was found.
bool CStaveGapAnalyzer::ExamineStroke(int l, int y, int r, bool downward)
{
    const CStaveLocalizer* st = owner->GetStaveAt(geo.index);
    CStaveCut cut;
    if (st && st->CutAt((l + r) / 2, cut)) {
        // The tolerance grows with geo.T: 20 gives (4 + 2) / 2 = 3 rows either side of a line,
        // measured at the stroke's middle column.
        const int tol = (geo.T / 5 + 2) / 2;
        for (int k = 0; k < std::clamp(int(cut.lineCount), 0, kMaxCutLines); ++k)
            if (std::abs(cut.lineY[k] - y) <= tol)
                return false;
    }
    // A curve has several rows long enough to be strokes; this keeps the later ones from starting
    // the same arc again.
    for (const auto& a : arcs)
        if (a->box.top <= y && y <= a->box.bottom && l <= a->box.right && r >= a->box.left)
            return false;
    // Endings and brackets are tried in one direction only, so a line is not taken twice. Their
    // outcome does not end the examination.
    if (downward) {
        EndingFromStroke(l, y, r);
        if (settings.tuplets)
            BracketFromStroke(l, y, r);
    }
    if (CrescendoFromStroke(l, y, r) || DecrescendoFromStroke(l, y, r))
        return true;
    // The arc tracers.
    if (HitsTuplet({l, y, r, y}))
        return true;
    const int m = (l + r) / 2;
    // Within the stave a stroke may belong to a clef, which is ruled out first. Outside it,
    // thickness is the filter instead, which keeps beam-like strokes from the tracer.
    if (y >= geo.Top(m) && y <= geo.Top(m) + geo.H) {
        LTRBRect stroke{l, y, r, y};
        if (owner->MatchClef(stroke))
            return true;
        TraceArc(l, y, r, !downward, true);
    } else if (IsThinStroke(l, y, r)) {
        TraceArc(l, y, r, !downward, false);
    }
    return true;
}

bool CStaveGapAnalyzer::HitsTuplet(const LTRBRect& rect) const
{
    for (const auto& t : tuplets)
        if (t->Surrounds(rect.left, rect.top, rect.right, rect.bottom))
            return true;
    return false;
}

bool CStaveGapAnalyzer::CleanUpArcs()
{
    bool removed = false;
    Geometry g0;
    const bool haveFirst = GeometryOf(0, g0);
    for (size_t i = 0; i < arcs.size();) {
        CArcheInfo& a = *arcs[i];
        if (!a.IsArc()) {
            ++i;
            continue;
        }
        // A cup wholly above the first stave is taken as no real arc. It is removed below, after
        // the later caps lying between its ends and ending higher.
        const bool topMargin = haveFirst && a.stave == 0 && a.endsUp && a.box.bottom < g0.Top(a.box.left);
        bool pairGone = false;
        for (size_t j = i + 1; j < arcs.size();) {
            CArcheInfo& b = *arcs[j];
            if (!b.IsArc() || b.endsUp == a.endsUp) {
                ++j;
                continue;
            }
            if (topMargin) {
                if (b.box.bottom < a.box.bottom && b.box.left > a.left.x && b.box.right < a.right.x) {
                    arcs.erase(arcs.begin() + std::ptrdiff_t(j));
                    removed = true;
                    continue;
                }
                ++j;
                continue;
            }
            auto close = [](const GapPoint& p, const GapPoint& q) {
                const double dx = p.x - q.x, dy = p.y - q.y;
                return std::sqrt(dx * dx + dy * dy) < 10.0;
            };
            // One matching pair of ends is enough to drop both arcs. Ends at (100, 50) and (106,
            // 57) are about 9.2 apart and match; (106, 58) is exactly 10 and does not.
            if (close(a.left, b.left) || close(a.right, b.right)) {
                // The later index goes first, or erasing i would shift j.
                arcs.erase(arcs.begin() + std::ptrdiff_t(j));
                arcs.erase(arcs.begin() + std::ptrdiff_t(i));
                removed = pairGone = true;
                break;
            }
            ++j;
        }
        if (pairGone)
            continue; // the arc moved into place i is compared in this pass
        if (topMargin) {
            arcs.erase(arcs.begin() + std::ptrdiff_t(i));
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

void CStaveGapAnalyzer::DropArcsOnBrackets()
{
    auto clip = [&](LTRBRect r) {
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, PageWidth());
        r.bottom = std::min(r.bottom, PageHeight());
        return r;
    };
    for (const auto& t : tuplets) {
        if (!t->HasBothHalves() || t->source != CTuplet::kBracket)
            continue;
        // Clipping both sides to the page makes the share count visible area only.
        const LTRBRect halves[2] = {clip(t->leftHalf), clip(t->rightHalf)};
        for (size_t i = 0; i < arcs.size();) {
            const LTRBRect box = clip(arcs[i]->box);
            const int64_t area = GapArea(box);
            bool covered = false;
            if (area > 0)
                for (const LTRBRect& h : halves)
                    if (GapArea(GapIntersection(box, h)) * 1000 / area > 499)
                        covered = true;
            if (covered)
                arcs.erase(arcs.begin() + std::ptrdiff_t(i));
            else
                ++i;
        }
    }
}

bool CStaveGapAnalyzer::IsHairpinDuplicate(int i) const
{
    if (i < 0 || i >= int(arcs.size()))
        throw CLocExc_BadNum(i);
    const CArcheInfo& a = *arcs[size_t(i)];
    const int64_t areaA = GapArea(a.box);
    for (int j = 0; j < int(arcs.size()); ++j) {
        if (j == i)
            continue;
        const CArcheInfo& o = *arcs[size_t(j)];
        if (o.kind != a.kind)
            continue;
        const int64_t common = GapArea(GapIntersection(a.box, o.box));
        const int64_t areaO = GapArea(o.box);
        // The common part must be at least half of both boxes, and the other box no smaller. With
        // areas 100 and 160, 80 common pixels make the smaller a duplicate; 79 do not.
        if (common <= 0 || 2 * common < areaA || 2 * common < areaO || areaO < areaA)
            continue;
        // Of two equal ones the earlier stays.
        if (areaO == areaA && j > i)
            continue;
        return true;
    }
    return false;
}

std::vector<int> CStaveGapAnalyzer::CollectOverlappingArcs(int i) const
{
    if (i < 0 || i >= int(arcs.size()))
        throw CLocExc_BadNum(i);
    const CArcheInfo& a = *arcs[size_t(i)];
    std::vector<int> out;
    const int width = a.span.right - a.span.left;
    if (width <= 0)
        return out;
    for (int j = 0; j < int(arcs.size()); ++j) {
        const CArcheInfo& o = *arcs[size_t(j)];
        if (j == i || o.stave != a.stave)
            continue;
        const int overlap = std::min(a.span.right, o.span.right) - std::max(a.span.left, o.span.left);
        if (overlap > 0 && int64_t(overlap) * 1000 / width > 499)
            out.push_back(j);
    }
    return out;
}

namespace {

bool HitsStemOrRest(const ILocPage& loc, const LTRBRect& rect)
{
    for (int n = 0; n < loc.CreatedStaveCount(); ++n) {
        const CStaveLocalizer* st = loc.GetStaveAt(n);
        if (!st)
            continue;
        for (int m = 0; m < st->StemCount(); ++m) {
            const CLocStem& stem = const_cast<CStaveLocalizer*>(st)->GetStem(m);
            if (RectsTouch(stem.stemRect, rect))
                return true;
        }
    }
    for (int i = 0; i < loc.Rests().GetCount(); ++i) {
        const LTRBRect& r = loc.Rests().GetItem(i).rect;
        // The rest's box grows by half its size on each side, 20 by 30 becoming 40 by 60, and must
        // hold the whole rectangle. For a stem a mere touch is enough.
        const int hw = (r.right - r.left) / 2, hh = (r.bottom - r.top) / 2;
        const LTRBRect g{r.left - hw, r.top - hh, r.right + hw, r.bottom + hh};
        auto in = [&](int x, int y) { return x >= g.left && x <= g.right && y >= g.top && y <= g.bottom; };
        if (in(rect.left, rect.top) && in(rect.right, rect.bottom))
            return true;
    }
    return false;
}

} // namespace

int CStaveGapAnalyzer::Emit(CPageScoreBuilder& builder, int cursor)
{
    int placed = 0;
    auto emitArc = [&](int i, bool slurAllowed) {
        CArcheInfo& a = *arcs[size_t(i)];
        if (!builder.SeekCursor(cursor, a.stave))
            return;
        if (a.IsHairpin()) {
            builder.AddHairpin(cursor, a.box.left, a.box.top, a.box.right, a.box.bottom, a.kind == kArcCrescendo);
            a.placed = 1;
            ++placed;
            return;
        }
        // A copy goes to the builder and is written back only on success, so a refused arc keeps
        // its kind for the second round.
        int kind = a.kind;
        // An arc whose ends point up is a cup: its tie lies below the heads.
        a.placed =
            builder.AddTieOrSlur(cursor, a.left.x, a.left.y, a.right.x, a.right.y, slurAllowed, a.endsUp != 0, kind)
                ? 1
                : 0;
        if (a.placed) {
            a.kind = kind;
            ++placed;
        }
    };
    auto skipped = [&](int i) {
        const CArcheInfo& a = *arcs[size_t(i)];
        return HitsTuplet(a.span) || (a.IsArc() && HitsStemOrRest(*owner, a.box))
               || (a.IsHairpin() && IsHairpinDuplicate(i));
    };
    // Ties have first claim: this round allows no slurs, and what it leaves unplaced is offered
    // again below.
    for (int i = 0; i < int(arcs.size()); ++i)
        if (!skipped(i))
            emitArc(i, false);
    for (int i = 0; i < int(arcs.size()); ++i) {
        CArcheInfo& a = *arcs[size_t(i)];
        if (a.placed || owner->HitsLongPedal(a.span))
            continue;
        // An arc with ties both above and below it in the same columns sits inside a stack, as in
        // a tied chord, so it may not become a slur. Kinds settled in the first round count here.
        bool above = false, below = false;
        for (const auto& t : arcs) {
            if (t.get() == &a || t->kind != kArcTie || t->stave != a.stave)
                continue;
            if (std::min(t->span.right, a.span.right) < std::max(t->span.left, a.span.left))
                continue;
            if (t->box.top < a.box.top)
                above = true;
            if (t->box.bottom > a.box.bottom)
                below = true;
        }
        if (skipped(i))
            continue;
        emitArc(i, !(above && below));
    }
    if (settings.tuplets)
        for (int source : {int(CTuplet::kBracket), int(CTuplet::kBeam), int(CTuplet::kArc)})
            placed += EmitTuplets(builder, cursor, source);
    for (const auto& e : endings) {
        if (!builder.SeekCursor(cursor, e->stave))
            continue;
        // The chord match works on a copy; the builder gets the ending's own rectangle.
        LTRBRect r = e->rect;
        if (owner->GuitarChords().MatchRect(r))
            continue;
        if (builder.AddEnding(cursor, e->rect.left, e->rect.top, e->rect.right, e->rect.bottom, e->leftHook != 0,
                              e->rightHook != 0, e->numbers))
            ++placed;
    }
    return placed;
}

// ---- Arc record tests shared by the tracers.

bool CStaveGapAnalyzer::IsThinStroke(int x0, int y1, int x1) const
{
    if (x1 <= x0)
        return true;
    // A column is thick above 0.8 of the beam thickness, so from 9 pixels when geo.b is 10. The
    // stroke fails once over 40 percent are thick: of 10 columns, 3 pass and 5 fail.
    const int limit = int(0.8 * geo.b);
    double fraction = 0.0;
    for (int x = x0; x < x1; ++x) {
        int s, e;
        if (GapColumnRun(*bitmap, x, y1, s, e) && e - s > limit) {
            fraction += 1.0 / (x1 - x0);
            if (fraction > 0.4)
                return false;
        }
    }
    return true;
}

LTRBRect CStaveGapAnalyzer::FitStrokeBox(int l, int y, int r, bool) const
{
    // The stroke widened to the curve's thickness at its first and last thin
    // columns, on both sides of the stroke row, so that the curve's other
    // rows fall inside the box and are not traced again.
    LTRBRect box{l, y, r, y + 1};
    // Columns as thick as a beam, for instance where a stem crosses, are passed over, since they
    // would stretch the box far beyond the curve. If no column fits, the box stays one row high.
    auto fit = [&](int x) {
        int s, e;
        if (!GapColumnRun(*bitmap, x, y, s, e) || e - s >= geo.b)
            return false;
        box.top = std::min(box.top, s);
        box.bottom = std::max(box.bottom, e);
        return true;
    };
    for (int x = l; x < r; ++x)
        if (fit(x))
            break;
    for (int x = r - 1; x >= l; --x)
        if (fit(x))
            break;
    return box;
}
