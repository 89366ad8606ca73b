/*
 * Keeps a page's time signatures, each entry holding its numbers, one bounding rectangle and
 * component rectangles for the staves it was read on. Entries come from AddComponent or from
 * LocateByNets, which walks the stave columns, picks candidates by the ink in the spaces and has
 * the engine classify them. Finds of all staves are gathered first, appended to the entries
 * already held, and MergeOverlapping then settles what covers the same place in a system. The
 * remaining methods use the result: they emit it, erase it from the work mask or remove stems
 * beneath it. Column ink counts are shared through spaceInk for the length of one net pass.
 */
#include "recognition/signs/LocMgrTimeSign.h"

#include <algorithm>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

// Classifier answers that SearchStave records as 0/4 and, for the next constant, 0/2: a numerator
// of 0 stands for a sign without digits.
constexpr int kCommonTimeClass = 125;
constexpr int kCutTimeClass = 126;

// Strict overlap of two ranges: each starts before the other ends.
bool CrossX(const XYWHRect& a, const XYWHRect& b)
{
    // A box at x 10 of width 5 ends before column 15, so a box starting at 15 does not cross it.
    return a.x < b.x + b.width && b.x < a.x + a.width;
}
bool OverlapXYWH(const XYWHRect& a, const XYWHRect& b)
{
    return CrossX(a, b) && a.y < b.y + b.height && b.y < a.y + a.height;
}
} // namespace

// Calls for one signature must follow each other, as only the last entry can take a further
// component. A component with other numbers than that entry is dropped without notice; with no
// entry yet, one is started even if first is false.
void CLocMgrTimeSign::AddComponent(bool first, int stave, const LTRBRect& rect, int numerator, int denominator)
{
    if (!first && !items.empty()) {
        auto& last = static_cast<TimeSignData&>(*items.back());
        if (last.numerator == numerator && last.denominator == denominator) {
            // The 0 marks a component that the nets did not read; AddFound stores 1.
            // MergeOverlapping weighs entries by this flag.
            last.components.push_back({rect, 0});
            last.rect = Union(last.rect, rect);
        }
        return;
    }
    auto entry = std::make_unique<TimeSignData>();
    entry->stave = stave;
    entry->rect = rect;
    entry->numerator = numerator;
    entry->denominator = denominator;
    entry->components.push_back({rect, 0});
    items.push_back(std::move(entry));
}

// A courtesy signature is the rightmost entry of its system and touches the square at the end of
// its stave. Both are needed: a change of time in the middle of the last bar printed so far may be
// rightmost too, but stands clear of the square.
bool CLocMgrTimeSign::IsCourtesy(int i) const
{
    const TimeSignData& entry = Entry(i);
    if (!owner)
        return false;
    const int system = owner->SystemOfStave(entry.stave);
    int last = -1;
    // On equal right edges the earlier entry is kept as the last one, because the comparison is
    // strict.
    for (int k = 0; k < GetCount(); ++k)
        if (owner->SystemOfStave(Entry(k).stave) == system
            && (last < 0 || Entry(k).rect.right > Entry(last).rect.right))
            last = k;
    if (last != i)
        return false;
    const CStaveLocalizer* stave = owner->GetStaveAt(entry.stave);
    if (!stave || !stave->params.stave)
        return false;
    const int endX = stave->params.stave->endX;
    CStaveCut cut;
    if (!stave->CutAt(endX - 10, cut))
        return false;
    int top = cut.lineY[0], bottom = cut.lineY[cut.LastLine()];
    // Staves of three lines or fewer give a very low band, so it is enlarged at both ends;
    // SquareOnStave does the same.
    if (cut.lineCount <= 3) {
        top -= cut.extra;
        bottom += cut.extra;
    }
    // The side equals the stave height: with lines from 100 to 140 and an end at 2000 the square
    // covers columns 1960 to 1999.
    const XYWHRect square{endX - (bottom - top), top, bottom - top, bottom - top};
    return OverlapXYWH(Box(entry.rect), square);
}

// Orders by stave, then by left edge. On one stave 0 only says that a is not further left than b,
// so it does not mean that the two are equal.
int CLocMgrTimeSign::Compare(int a, int b) const
{
    const TLocMgrData& x = GetItem(a);
    const TLocMgrData& y = GetItem(b);
    if (x.stave != y.stave)
        return x.stave < y.stave ? -1 : 1;
    return x.rect.left < y.rect.left ? -1 : 0;
}

void CLocMgrTimeSign::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    // A courtesy signature stays in the list, for the mask and for FindAt, but adds nothing to the
    // score here.
    if (IsCourtesy(i))
        return;
    const TimeSignData& entry = Entry(i);
    builder.AddTimeSignature(cursor, entry.rect.left, entry.rect.top, entry.rect.right, entry.rect.bottom,
                             entry.numerator, entry.denominator);
}

// Erases component by component, because the entry's own rectangle also spans the gaps between its
// staves, where other signs may stand.
void CLocMgrTimeSign::MarkInMask(CWorkImageMask& mask) const
{
    for (const auto& item : items)
        for (const Component& c : static_cast<const TimeSignData&>(*item).components)
            mask.EraseRect(c.rect);
}

// The argument is both question and answer: on a hit it is replaced by the first touching
// component's rectangle, on a miss it keeps its value.
bool CLocMgrTimeSign::FindAt(LTRBRect& rect) const
{
    for (const auto& item : items)
        for (const Component& c : static_cast<const TimeSignData&>(*item).components)
            if (RectsTouch(c.rect, rect)) {
                rect = c.rect;
                return true;
            }
    return false;
}

// Compares each pair of one system whose columns cross. Equal numbers are joined into the earlier
// entry; of unequal ones a single entry survives. Without an owner the systems are unknown and
// nothing is merged.
void CLocMgrTimeSign::MergeOverlapping()
{
    auto onlyNets = [](const TimeSignData& e) {
        return std::all_of(e.components.begin(), e.components.end(), [](const Component& c) { return c.byNets; });
    };
    auto readByNets = [](const TimeSignData& e) {
        return std::count_if(e.components.begin(), e.components.end(), [](const Component& c) { return c.byNets; });
    };
    for (int i = 0; i < GetCount(); ++i) {
        for (int j = i + 1; j < GetCount(); ++j) {
            auto& a = static_cast<TimeSignData&>(*items[size_t(i)]);
            auto& b = static_cast<TimeSignData&>(*items[size_t(j)]);
            if (!owner || owner->SystemOfStave(a.stave) != owner->SystemOfStave(b.stave))
                continue;
            if (!CrossX(Box(a.rect), Box(b.rect)))
                continue;
            if (a.numerator == b.numerator && a.denominator == b.denominator) {
                for (const Component& c : b.components) {
                    // A component the other entry holds already was read by both.
                    bool covered = false;
                    // The loop runs on after a hit, since one component may cover several held
                    // ones and each of them must take over the nets' flag.
                    for (Component& h : a.components)
                        if (OverlapXYWH(Box(h.rect), Box(c.rect))) {
                            covered = true;
                            h.byNets |= c.byNets;
                        }
                    if (covered)
                        continue;
                    a.components.push_back(c);
                    a.rect = Union(a.rect, c.rect);
                }
                // The entries are held by pointer, so erasing b leaves the reference to a valid,
                // while b must not be used again. Stepping j back makes the loop look at the entry
                // that moved into the gap.
                items.erase(items.begin() + j);
                --j;
                continue;
            }
            // The staves the nets read each entry on decide; then the nets' entry
            // wins over the structural one, then the one on more staves.
            const auto stavesA = readByNets(a), stavesB = readByNets(b);
            const bool netA = onlyNets(a), netB = onlyNets(b);
            bool dropA;
            if (stavesA != stavesB)
                dropA = stavesA < stavesB;
            else if (netA != netB)
                dropA = netB;
            else
                dropA = a.components.size() < b.components.size();
            // The reference a is dead after this erase, so the inner loop ends; with i stepped
            // back, the entry now in that place is compared afresh with those after it.
            if (dropA) {
                items.erase(items.begin() + i);
                --i;
                break;
            }
            items.erase(items.begin() + j);
            --j;
        }
    }
}

// Tests the stems of every stave against the components of all staves, so it should run once the
// entries are settled: a stem removed for an entry dropped later would not come back.
void CLocMgrTimeSign::RemoveStemsUnderTimeSignatures()
{
    if (!owner)
        return;
    for (int n = 0; n < owner->GetStaveCount(); ++n) {
        CStaveLocalizer* stave = owner->GetStaveAt(n);
        if (!stave)
            continue;
        for (const auto& item : items)
            for (const Component& c : static_cast<const TimeSignData&>(*item).components)
                for (int m = 0; m < stave->StemCount();) {
                    // The index stays put after a removal, as the next stem is expected to move
                    // into that place.
                    if (OverlapXYWH(Box(stave->GetStem(m).stemRect), Box(c.rect)))
                        owner->RemoveStem(n, m);
                    else
                        ++m;
                }
    }
}

// ---- Region tests.

XYWHRect CLocMgrTimeSign::SplitUpper(const XYWHRect& r, const CStaveCut& cut, int spacing)
{
    // Steps count half spaces from the top line, so step 4 is the third line. The quarter-space
    // margin lets both halves share the rows around it: with spacing 15, top 100 and step 4 at
    // 130, the upper box covers rows 96 to 134 and the lower one starts at 126.
    const int q = (spacing + 1) / 4, m = cut.StepY(4);
    return {r.x - q, r.y - q, r.width + 2 * q, m + 2 * q - r.y + 1};
}

XYWHRect CLocMgrTimeSign::SplitLower(const XYWHRect& r, const CStaveCut& cut, int spacing)
{
    const int q = (spacing + 1) / 4, m = cut.StepY(4);
    return {r.x - q, m - q, r.width + 2 * q, 2 * q + (r.y + r.height) - m};
}

// Gives the symbol classifier a square around the candidate, its rows taken from the stave and not
// from the candidate. The shorter side grows evenly about its centre: a band of 61 rows and a
// width of 20 add 41 columns, 20 of them on the left. Without a cut at the middle column the
// rectangle comes back unchanged.
XYWHRect CLocMgrTimeSign::SquareOnStave(const XYWHRect& rect, const CStaveLocalizer& stave) const
{
    CStaveCut cut;
    if (!stave.CutAt((2 * rect.x + rect.width - 1) / 2, cut))
        return rect;
    int top = cut.lineY[0], band = cut.lineY[cut.LastLine()] - top + 1;
    if (cut.lineCount <= 3) {
        top -= cut.extra;
        band += 2 * cut.extra;
    }
    XYWHRect out{rect.x, top, rect.width, band};
    if (band > rect.width) {
        const int d = band - rect.width;
        out.x -= d / 2;
        out.width += d;
    } else {
        const int d = rect.width - band;
        out.y -= d / 2;
        out.height += d;
    }
    return out;
}

// Smallest density, in ink per thousand pixels, that a space must exceed. The tested window
// includes the rows of both bounding lines, so thicker lines (t) ask for more: 109 gives 200, 139
// gives 250, 140 gives 350 and 230 gives 450. The wide window asks for 500 at any thickness.
int CLocMgrTimeSign::DensityLimit(int t, bool wide)
{
    if (wide)
        return 500;
    if (t < 110)
        return 200;
    if (t > 139)
        return t < 230 ? 350 : 450;
    return 250;
}

bool CLocMgrTimeSign::DensityFills(int density, int t, bool wide)
{
    return density > DensityLimit(t, wide);
}

void CColumnBandInk::Reset(const CPageBitmap* page)
{
    bitmap = page;
    // Swapping with an empty vector also frees the storage, which clearing would keep. Counts of
    // one bitmap must not be read for the next.
    for (std::vector<Entry>& columns : bandColumns)
        std::vector<Entry>().swap(columns);
}

void CColumnBandInk::Allocate(std::vector<Entry>& columns) const
{
    columns.assign(size_t(bitmap->Width()), Entry{});
}

void CColumnBandInk::Count(Entry& e, int x, int top, int bottom) const
{
    // The rows are kept with the count because the band of a step follows the cut, and
    // neighbouring cuts ask for the same column with bands that may differ.
    e.top = top;
    e.bottom = bottom;
    e.ink = CPageBitmap::CountInkInRecord(top, bottom, bitmap->ColumnRecord(x));
}

// An odd step names a space: step 3 runs from the second line to the third, both included. The
// window is two columns from x, or three when wide, and one that leaves the page counts as not
// filled. Two columns of 20 rows with 11 ink pixels give a density of 275, which passes a limit of
// 250; 10 pixels give exactly 250 and fail.
bool CLocMgrTimeSign::IsSpaceFilled(const CStaveLocalizer& stave, const CStaveCut& cut, int x, int step,
                                    bool wide) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap)
        return false;
    const int columns = wide ? 3 : 2;
    const int top = cut.StepY(step - 1), bottom = cut.StepY(step + 1) + 1;
    if (x < 0 || x + columns > bitmap->Width() || top < 0 || bottom > bitmap->Height() || bottom <= top)
        return false;
    int32_t sum = 0;
    // Kept counts serve only while a net pass has the store active and the step has a slot;
    // otherwise the window is summed from the bitmap, with the same limit applied.
    if (spaceInk.Active() && step >= 0 && step < CColumnBandInk::kSlots) {
        for (int c = x; c < x + columns; ++c)
            sum += spaceInk.Ink(step, c, top, bottom);
    } else {
        ShortRect r;
        SetShortRect(r, x, top, x + columns, bottom);
        int16_t counts[3] = {};
        int mn = 0, mx = 0, mean = 0;
        bitmap->ColumnProfile(r, mn, mx, mean, counts, &sum);
    }
    if (sum == 0)
        return false;
    const int density = int(int64_t(sum) * 1000 / (int64_t(columns) * (bottom - top)));
    return DensityFills(density, stave.params.LineThicknessPerMille(), wide);
}

// Asks whether a window starting at any of the columns x - 2 to x + 2 is filled. Must answer as
// IsSpaceFilled would for each, so a change to the window or the limit there has to be made here
// as well.
bool CLocMgrTimeSign::SpaceFilledNear(const CStaveLocalizer& stave, const CStaveCut& cut, int x, int step,
                                      bool wide) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !spaceInk.Active() || step < 0 || step >= CColumnBandInk::kSlots) {
        for (int c = x - 2; c <= x + 2; ++c)
            if (IsSpaceFilled(stave, cut, c, step, wide))
                return true;
        return false;
    }
    // IsSpaceFilled over the five windows, each column counted once and the
    // density compared without dividing: floor(a / b) > limit when a >= (limit + 1) b.
    const int columns = wide ? 3 : 2;
    const int top = cut.StepY(step - 1), bottom = cut.StepY(step + 1) + 1;
    if (top < 0 || bottom > bitmap->Height() || bottom <= top)
        return false;
    // Starts whose window would leave the page are left out, just as IsSpaceFilled refuses them;
    // the others still count.
    const int first = std::max(x - 2, 0), last = std::min(x + 2, bitmap->Width() - columns);
    if (first > last)
        return false;
    // Five starts and a window of at most three columns touch seven columns.
    int32_t inks[7];
    for (int c = first; c < last + columns; ++c)
        inks[c - first] = spaceInk.Ink(step, c, top, bottom);
    // With limit 500, three columns and 21 rows this is 501 * 63 = 31563: 32 ink pixels reach it
    // and 31 do not, matching the divided densities 507 and 492.
    const int64_t needed =
        int64_t(DensityLimit(stave.params.LineThicknessPerMille(), wide) + 1) * columns * (bottom - top);
    for (int c = first; c <= last; ++c) {
        int32_t sum = 0;
        for (int i = 0; i < columns; ++i)
            sum += inks[c - first + i];
        if (sum != 0 && int64_t(sum) * 1000 >= needed)
            return true;
    }
    return false;
}

bool CLocMgrTimeSign::AnySpaceFilledAt(const CStaveLocalizer& stave, int x) const
{
    CStaveCut cut;
    if (!stave.CutAt(x, cut))
        return false;
    // Spaces lie at the odd steps, one fewer than the lines, so a stave of a single line is never
    // filled.
    for (int i = 0; i + 1 < cut.lineCount; ++i)
        if (IsSpaceFilled(stave, cut, x, 2 * i + 1, false))
            return true;
    return false;
}

// Checks that no wide blank run crosses the candidate in the first four spaces. A run counts from
// four fifths of the spacing, 12 columns at spacing 15. In the upper two spaces such a run refuses
// the candidate anywhere, in the lower two only over the middle column.
bool CLocMgrTimeSign::SpacesFilledAcross(const CStaveLocalizer& stave, const XYWHRect& rect) const
{
    const int middle = (2 * rect.x + rect.width - 1) / 2;
    CStaveCut cut;
    if (!stave.CutAt(middle, cut) || !stave.params.stave)
        return false;
    const int g = (4 * stave.params.stave->spacing + 2) / 5;
    for (int step : {1, 3, 5, 7}) {
        int runStart = -1;
        // The last start is one column before the right edge, because each window is two columns
        // wide.
        for (int x = rect.x; x <= rect.x + rect.width - 2; ++x) {
            if (IsSpaceFilled(stave, cut, x, step, false)) {
                runStart = -1;
                continue;
            }
            if (runStart < 0)
                runStart = x;
            if (x - runStart + 1 < g)
                continue;
            if (step <= 3)
                return false;
            // A lower space may be empty beside the digit, not through its middle.
            int end = x;
            // The run is followed to its end before it is compared with the middle, as it may
            // reach the middle later on. With the middle at 119, a run from 102 to 114 passes and
            // one from 110 to 125 refuses.
            while (end + 1 <= rect.x + rect.width - 2 && !IsSpaceFilled(stave, cut, end + 1, step, false))
                ++end;
            if (runStart <= middle && middle <= end)
                return false;
            x = end;
            runStart = -1;
        }
    }
    return true;
}

// Digits may rise above or hang below the stave, so the shape found at each edge is traced and the
// rectangle grown to hold it. Only the height changes, and it only grows; columns stay as they
// were.
XYWHRect CLocMgrTimeSign::ExtendVertically(const XYWHRect& rect, const CStaveLocalizer& stave) const
{
    XYWHRect out = rect;
    if (!owner || !owner->RunTracer() || !owner->TraceImage() || !stave.params.stave)
        return out;
    CRunTracer& tracer = *owner->RunTracer();
    const int sp = stave.params.stave->spacing;
    // Shapes joined to the stave lines outgrow these limits and extend nothing.
    tracer.maxWidth = 3 * sp;
    tracer.maxHeight = 3 * sp;
    // The strip reaches one spacing above the candidate and three rows into it, so that a shape
    // crossing the edge is met; the lower strip likewise starts four rows inside.
    XYWHRect above{rect.x, rect.y - sp, rect.width, sp + 3};
    owner->ClipRectToPage(above);
    const PixelPoint a = FirstSeedBottomUp(*owner->TraceImage(), above);
    if (a.x >= 0) {
        const XYWHRect shape = tracer.Trace(a.x, a.y);
        if (shape.width > 0 && shape.y < out.y) {
            // The height takes up what the top gains, so the bottom edge stays: a top going from
            // 100 to 94 adds 6 rows.
            out.height += out.y - shape.y;
            out.y = shape.y;
        }
    }
    XYWHRect below{rect.x, rect.y + rect.height - 4, rect.width, sp + 3};
    owner->ClipRectToPage(below);
    const PixelPoint b = FirstSeedTopDown(*owner->TraceImage(), below);
    if (b.x >= 0) {
        const XYWHRect shape = tracer.Trace(b.x, b.y);
        if (shape.width > 0 && BottomEdge(shape) > BottomEdge(out))
            out.height = BottomEdge(shape) - out.y + 1;
    }
    // The tracer belongs to the owner and is shared, so the limits set above must not stay behind
    // for its next user.
    tracer.maxWidth = tracer.maxHeight = 0;
    return out;
}

// ---- The net pass.

bool CLocMgrTimeSign::StemReaches(const CStaveLocalizer& stave, const XYWHRect& rect, int widen, int reachAbove,
                                  int reachBelow) const
{
    const XYWHRect wide{rect.x - widen, rect.y, rect.width + 2 * widen, rect.height};
    for (int m = 0; m < stave.StemCount(); ++m) {
        const LTRBRect& s = const_cast<CStaveLocalizer&>(stave).GetStem(m).stemRect;
        // Only a stem crossing the candidate: a stem copied from the stave
        // above or below stands in the gap, clear of this stave's signs.
        if (!OverlapXYWH(Box(s), wide))
            continue;
        if (s.top < reachAbove || s.bottom > reachBelow)
            return true;
    }
    return false;
}

// Joins a find to one of the same system and numbers whose columns cross it, so one signature
// printed on several staves becomes one record with a component for each. The record keeps the
// stave of its first find. Other numbers at the same place get a record of their own, left for
// MergeOverlapping to decide.
void CLocMgrTimeSign::AddFound(std::vector<Found>& found, int stave, const XYWHRect& rect, int numerator,
                               int denominator) const
{
    const int system = owner ? owner->SystemOfStave(stave) : 0;
    const LTRBRect edges = Edges(rect);
    for (Found& f : found)
        if (f.system == system && f.numerator == numerator && f.denominator == denominator
            && CrossX(Box(f.rect), rect)) {
            f.rect = Union(f.rect, edges);
            // The same signature found again from a neighbouring column widens its component.
            for (Component& c : f.components)
                if (OverlapXYWH(Box(c.rect), rect)) {
                    c.rect = Union(c.rect, edges);
                    return;
                }
            f.components.push_back({edges, 1});
            return;
        }
    found.push_back({stave, system, edges, numerator, denominator, {{edges, 1}}});
}

// Looks at every third column for two kinds of candidate. Numerals fill all spaces and are
// classified at once, as an upper and a lower half; symbols fill just the middle spaces of a
// five-line stave and are collected, thinned out and classified after the walk. The owner must be
// set, which LocateByNets checks.
void CLocMgrTimeSign::SearchStave(int n, tessel::Tessel& engine, const BarlineSpans& barlines,
                                  std::vector<Found>& found)
{
    CStaveLocalizer* stave = owner->GetStaveAt(n);
    const CPageBitmap* bitmap = owner->Bitmap();
    if (!stave || !stave->params.stave || !bitmap)
        return;
    const CStaveRecord& record = *stave->params.stave;
    const int s = record.spacing;
    if (s <= 0)
        return;
    const int leftX = record.startX, rightX = std::min(record.endX, bitmap->Width() - 1);
    // Whether any space is filled at a column, asked of each column once.
    const int firstColumn = leftX + 10;
    // Here -1 means not asked yet, 0 blank and 1 filled.
    std::vector<int8_t> filledAt(size_t(std::max(0, rightX - firstColumn + 1)), -1);
    // A time signature stands between barlines, never on one: a barline's
    // columns bound a numerals candidate as blank ones do, and a symbol
    // candidate taking them in is none (a repeat's thick line, thin line and
    // dots run together by a scan would otherwise read as numerals or a C).
    std::vector<uint8_t> onBarline(filledAt.size(), 0);
    for (const auto& [x0, x1] : barlines)
        for (int c = std::max(x0, firstColumn); c <= std::min(x1, rightX); ++c)
            onBarline[size_t(c - firstColumn)] = 1;
    auto crossesBarline = [&](int from, int to) {
        for (int c = std::max(from, firstColumn); c <= std::min(to, rightX); ++c)
            if (onBarline[size_t(c - firstColumn)])
                return true;
        return false;
    };
    // The column must lie between firstColumn and rightX, since it indexes the tables unchecked;
    // the two walks below keep to that.
    auto anyFilledAt = [&](int c) {
        if (onBarline[size_t(c - firstColumn)])
            return false;
        int8_t& known = filledAt[size_t(c - firstColumn)];
        if (known < 0)
            known = AnySpaceFilledAt(*stave, c) ? 1 : 0;
        return known != 0;
    };
    // Neighbouring columns find the same candidate: the test across it and
    // its extension are kept for the next.
    XYWHRect lastFound{-1, -1, -1, -1}, lastExtended{};
    bool lastAcross = false, lastExtendedKnown = false;
    std::vector<XYWHRect> symbols;
    int previousEdge = -1;
    XYWHRect previousUpper{}, previousLower{};
    // A step of three leaves no gap, as SpaceFilledNear looks two columns to either side.
    for (int x = leftX + 10; x <= rightX; x += 3) {
        CStaveCut cut;
        if (!stave->CutAt(x, cut))
            continue;
        const int top = cut.lineY[0], bottom = cut.lineY[cut.LastLine()];
        auto spaceInked = [&](int step, bool wide) { return SpaceFilledNear(*stave, cut, x, step, wide); };
        if (cut.lineCount == 5) {
            // Ink in the two middle spaces only; the middle ones asked first, as they fail most.
            if (spaceInked(3, true) && spaceInked(5, true) && !spaceInked(1, true) && !spaceInked(7, true)) {
                // The ink of space 1 over column pairs, and where it drops most.
                std::vector<int> sums;
                const int last = std::min(x + 2 * s + 1, rightX - 3);
                // The search for the symbol's right edge runs from one to about two spacings right
                // of x. Only rows between the second and third lines are summed, so the lines
                // themselves do not blur the drop.
                for (int c = x + s; c + 1 <= last; c += 2) {
                    ShortRect r;
                    SetShortRect(r, c, cut.LineY(1) + 1, c + 2, cut.LineY(2));
                    int mn, mx, mean;
                    int16_t counts[2];
                    int32_t sum = 0;
                    if (r.bottom > r.top)
                        bitmap->ColumnProfile(r, mn, mx, mean, counts, &sum);
                    sums.push_back(sum);
                }
                // About a fifth of the spacing in each of the two columns: 6 pixels at spacing 15.
                const int need = 2 * ((2 * s + 5) / 10);
                int bestBeyond = -1, bestAll = -1;
                for (int j = 0; j + 1 < int(sums.size()); ++j) {
                    const int drop = sums[size_t(j)] - sums[size_t(j + 1)];
                    // A slanting or blurred edge may spread its drop over two pairs, so the fall
                    // from the pair before is accepted too; the first pair has none before it.
                    const int two = j > 0 ? sums[size_t(j - 1)] - sums[size_t(j + 1)] : drop;
                    if (drop < need && two < need)
                        continue;
                    if (bestAll < 0 || drop > sums[size_t(bestAll)] - sums[size_t(bestAll + 1)])
                        bestAll = j;
                    const int at = x + s + 2 * (j + 1);
                    // Edges more than about four thirds of a spacing from x are preferred, 20
                    // columns at spacing 15, and a nearer one serves only if there is none. Within
                    // each kind the steepest drop wins, the first on a tie.
                    if (at > x + (8 * s + 3) / 6
                        && (bestBeyond < 0 || drop > sums[size_t(bestBeyond)] - sums[size_t(bestBeyond + 1)]))
                        bestBeyond = j;
                }
                const int j = bestBeyond >= 0 ? bestBeyond : bestAll;
                if (j >= 0) {
                    const int edge = x + s + 2 * (j + 1);
                    const XYWHRect candidate{x, cut.LineY(1), edge - x, cut.LineY(3) - cut.LineY(1) + 1};
                    const int reach = (2 * s + 5) / 10;
                    if (edge != previousEdge && !crossesBarline(x, edge)
                        && !StemReaches(*stave, candidate, s / 2, top - reach, bottom + reach)) {
                        if (int(symbols.size()) < kMaxCandidates)
                            symbols.push_back(candidate);
                        else
                            candidatesFull = true;
                    }
                    // Remembered even when the candidate was refused, so that the next column
                    // finding the same edge does not test it again.
                    previousEdge = edge;
                }
            }
        }
        bool allSpaces = cut.lineCount >= 2;
        for (int i = 0; allSpaces && i + 1 < cut.lineCount; ++i)
            allSpaces = spaceInked(2 * i + 1, false);
        if (!allSpaces)
            continue;
        int left = x;
        while (left - 1 >= firstColumn && anyFilledAt(left - 1))
            --left;
        int right = -1;
        for (int c = x + 1; c <= rightX; ++c)
            if (!anyFilledAt(c)) {
                right = c;
                break;
            }
        // A run that reaches the stave's end without a blank column is closed ten columns before
        // it.
        if (right < 0)
            right = rightX - 10;
        const int d = right - left + 1;
        // Numerals are between one and three spacings wide: 15 to 45 columns at spacing 15.
        if (d < s || d > 3 * s)
            continue;
        XYWHRect candidate{left, top, d, bottom - top + 1};
        if (candidate != lastFound) {
            lastFound = candidate;
            // The test across reads only the candidate's columns, which the extension keeps.
            lastAcross = SpacesFilledAcross(*stave, candidate);
            lastExtendedKnown = false;
        }
        if (!lastAcross)
            continue;
        // The extension only grows the candidate: a stem refusing it refuses the extended one.
        const int reachAbove = cut.StepY(-2), reachBelow = cut.StepY(2 * cut.LastLine() + 2);
        if (StemReaches(*stave, candidate, 0, reachAbove, reachBelow))
            continue;
        if (!lastExtendedKnown) {
            lastExtended = ExtendVertically(candidate, *stave);
            lastExtendedKnown = true;
        }
        candidate = lastExtended;
        if (StemReaches(*stave, candidate, 0, reachAbove, reachBelow))
            continue;
        const XYWHRect upper = SplitUpper(candidate, cut, s), lower = SplitLower(candidate, cut, s);
        // Neighbouring columns lead to the same two boxes, and the nets need not be asked twice.
        if (upper == previousUpper && lower == previousLower)
            continue;
        previousUpper = upper;
        previousLower = lower;
        const int numerator = TimeSignDigitValue(engine.ClassifyTimeSignNumber(upper).classCode);
        // Without a number above, the one below decides nothing; the training
        // harvest still sees it.
        if (numerator <= 0 && !tessel::HasClassifyWatcherForTools())
            continue;
        const int denominator = TimeSignDigitValue(engine.ClassifyTimeSignNumber(lower).classCode);
        // Both halves must read as numbers, and the pair must have a signature code; other pairs
        // are dropped.
        if (numerator > 0 && denominator > 0 && TimeSignatureCode(numerator, denominator) != 0)
            AddFound(found, n, candidate, numerator, denominator);
    }
    // Symbol candidates in overlapping groups: the member whose right edge most later members share stays.
    std::vector<XYWHRect> kept;
    for (size_t i = 0; i < symbols.size();) {
        XYWHRect group = symbols[i];
        size_t end = i + 1;
        // The group box grows with each member, so the first and last need not overlap each other.
        // Only neighbours in the list are joined, which works because candidates were added from
        // left to right.
        while (end < symbols.size() && OverlapXYWH(group, symbols[end]))
            group = UnionXYWH(group, symbols[end++]);
        size_t best = i;
        int bestCount = -1;
        for (size_t a = i; a < end; ++a) {
            int count = 0;
            for (size_t b = a + 1; b < end; ++b)
                count += std::abs(RightEdge(symbols[a]) - RightEdge(symbols[b])) <= 2;
            // Right edges 130, 131, 130 and 140 score 2, 1, 0 and 0, so the first stays. Starting
            // from -1 lets a lone candidate win with a count of 0.
            if (count > bestCount) {
                bestCount = count;
                best = a;
            }
        }
        kept.push_back(symbols[best]);
        i = end;
    }
    for (const XYWHRect& candidate : kept) {
        const LTRBRect edges = Edges(candidate);
        // Clefs and keys have to be located before this pass, because they take precedence over a
        // symbol in the same place.
        if (owner->Clefs().MaxOverlap(edges) > 0 || owner->KeySigns().MaxOverlap(edges) > 0)
            continue;
        // The net sees the square, while the narrower candidate is what gets recorded.
        XYWHRect box = SquareOnStave(candidate, *stave);
        owner->ClipRectToPage(box);
        if (box.width <= 0 || box.height <= 0)
            continue;
        const int cls = engine.ClassifySemicircleTimeSign(box).classCode;
        if (cls == kCommonTimeClass)
            AddFound(found, n, candidate, 0, 4);
        if (cls == kCutTimeClass)
            AddFound(found, n, candidate, 0, 2);
    }
}

// Adds the nets' finds to the entries already held, so those found by other means should be in
// place first: the merge at the end weighs both against each other. Without an owner or engine
// only candidatesFull is reset.
void CLocMgrTimeSign::LocateByNets(tessel::Tessel* engine, const std::vector<BarlineSpans>& barlines)
{
    candidatesFull = false;
    if (!owner || !engine)
        return;
    std::vector<Found> found;
    // Column inks are kept while the pass runs: the page does not change under it.
    struct KeepInk {
        CColumnBandInk& ink;
        KeepInk(CColumnBandInk& i, const CPageBitmap* bitmap) : ink(i) { ink.Reset(bitmap); }
        // Runs at the end of the pass however it ends, so that kept counts do not outlive the
        // bitmap they were taken from.
        ~KeepInk() { ink.Reset(nullptr); }
    } keepInk(spaceInk, owner->Bitmap());
    const BarlineSpans none;
    // A stave beyond the end of the barline list is searched as one without barlines.
    for (int n = 0; n < owner->GetStaveCount(); ++n)
        SearchStave(n, *engine, size_t(n) < barlines.size() ? barlines[size_t(n)] : none, found);
    for (Found& f : found) {
        auto entry = std::make_unique<TimeSignData>();
        entry->stave = f.stave;
        entry->rect = f.rect;
        entry->numerator = f.numerator;
        entry->denominator = f.denominator;
        entry->components = std::move(f.components);
        items.push_back(std::move(entry));
    }
    MergeOverlapping();
}
