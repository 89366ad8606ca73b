// The system pass of the barline finder: the space barlines of a system's
// staves merged onto its first stave and followed down through every stave,
// each line accepted only when the staves agree on it.
// Reads: the stave table, the space-barline tables and the column table.
// Emits: the barline tables, their end counters and the staves' link bits.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/page/BarlineFinder.h"

#include "recognition/page/BarlineTests.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

namespace {

// Slot 0 of a barline table during the system pass: the counts of accepted
// lines ending at the stave's top and bottom, and the pending two answers.
int16_t& TopEnds(BarlineTable& t)
{
    // Entries proper start at slot 1, which is why the loops over a table begin there. That leaves
    // the fields of slot 0 free as counters, reached through these four functions only.
    return t[0].y0;
}
int16_t& BottomEnds(BarlineTable& t)
{
    return t[0].x1;
}
int16_t& PendingTop(BarlineTable& t)
{
    return t[0].y1;
}
int16_t& PendingBottom(BarlineTable& t)
{
    // The field that holds an entry's kind elsewhere is a plain 0 or 1 here, so slot 0 must not be
    // read as a line.
    return t[0].kind;
}

// The two masks go with two different words: kLinkBits is cleared from endLinks, kFollowBits from
// barlineLinks. They share the previous and next bits and differ in the third.
constexpr int kLinkBits = LINK_GROUP | LINK_PREVIOUS | LINK_NEXT;
constexpr int kFollowBits = LINK_LEFT_LINE | LINK_PREVIOUS | LINK_NEXT;

int RoundedDivide(int a, int b)
{
    // Halves round away from zero, so 7 / 2 gives 4 and -7 / 2 gives -4. A zero divisor gives 0,
    // which callers take as no shift.
    return b ? int(std::lround(double(a) / b)) : 0;
}

} // namespace

// Gives the shift to add to a position on stave k to bring it onto the first stave. SystemPass
// subtracts it to go the other way. With shiftMode 1 the result depends on y alone, otherwise on x
// alone.
int CBarlineFinder::MapShift(int first, int k, int x, int y) const
{
    const CStaveTable& table = m_page.Staves();
    const CStaveRecord& lead = table.records[size_t(first)];
    const CStaveRecord& st = table.records[size_t(k)];
    if (k == first)
        return 0;
    // Here drop is the number of rows per column of shift. With the first stave's top at 200, a
    // unit of 4, y at 600 and a drop of 100, (600 - 196) / 100 rounds to 4.
    if (lead.shiftMode == 1) {
        const int ratio = st.drop;
        // Zero and INT16_MAX both stand for a stave without slant; zero must also be kept from the
        // division.
        if (ratio == 0 || ratio == INT16_MAX)
            return 0;
        return RoundedDivide(y - (CutTop(lead.First()) - m_tu), ratio);
    }
    const int length = st.endX - st.startX;
    if (length <= 0)
        return 0;
    // The shifts at the stave's two ends are blended by distance. For a stave from 100 to 1100
    // with shifts 10 and 20, x = 600 gives (10 * 500 + 20 * 500) / 1000 = 15, returned as -15. The
    // products are taken in 64 bits. Beyond an end the far shift's weight stays at 0 instead of
    // turning negative.
    const int64_t shift =
        int64_t(st.leftShift) * std::max(0, st.endX - x) + int64_t(st.rightShift) * std::max(0, x - st.startX);
    return -int(shift / length);
}

// Collects the space barlines of the staves below the first, maps them to the first stave's
// columns, sorts them and drops duplicates. The result replaces the first stave's own table, whose
// earlier entries are not among the candidates. A system of one stave returns early and keeps its
// table.
void CBarlineFinder::MergeSpaceBarlines(int first, int last)
{
    if (last <= first)
        return;
    CStaveTable& table = m_page.Staves();
    const CStaveRecord& lead = table.records[size_t(first)];
    struct Candidate {
        int stave, slot, mapped, shift;
    };
    std::vector<Candidate> candidates;
    for (int k = first + 1; k <= last; ++k) {
        const BarlineTable& spaces = m_page.SpaceBarlines(k);
        for (int j = 1; j < spaces.Count(); ++j) {
            const int shift = MapShift(first, k, spaces[j].x0, spaces[j].y0);
            candidates.push_back({k, j, spaces[j].x0 + shift, shift});
        }
    }
    // The stable sort leaves equal positions in stave order, so the entry of the upper stave is
    // the one kept.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.mapped < b.mapped; });
    // Three or more staves get a wider tolerance: with a unit of 4 it is 6 columns, against 4 for
    // a pair.
    const int tolerance = last - first + 1 >= 3 ? m_tu + m_tu / 2 : m_tu;
    const int top = CutTop(lead.First()) - m_tu;
    std::vector<BarlineEntry> merged;
    int lastMapped = 0;
    for (const Candidate& c : candidates) {
        const BarlineEntry& e = m_page.SpaceBarlines(c.stave)[c.slot];
        // Skips entries whose kind is 0 and those lying wholly left of their own stave's start.
        if (!e.kind || e.x1 < table.records[size_t(c.stave)].startX)
            continue;
        // The distance is taken from the last line kept, not the last one seen, so near duplicates
        // cannot chain. With a tolerance of 6, positions 100, 105 and 110 keep 100 and 110.
        if (!merged.empty() && c.mapped - lastMapped <= tolerance)
            continue;
        // Widening by the shift on both sides makes the box cover the line's own columns as well
        // as its mapped place. A line at 300 to 306 with shift -5 becomes 295 to 311.
        const int widen = std::abs(c.shift);
        // The height is kept while the top moves to the first stave's. The kind becomes BL_THICK
        // whatever the source entry held.
        BarlineEntry out{int16_t(e.x0 - widen), int16_t(top), int16_t(e.x1 + widen), int16_t(e.y1 + top - e.y0),
                         BL_THICK};
        // Lines starting less than eight units apart are spread by one unit. A negative shift
        // moves the earlier line left, otherwise the new one moves right: with a unit of 4, starts
        // 100 and 120 become 100 and 124.
        if (!merged.empty() && out.x0 - merged.back().x0 < 8 * m_tu) {
            BarlineEntry& previous = merged.back();
            if (c.shift < 0) {
                previous.x0 = int16_t(previous.x0 - m_tu);
                previous.x1 = int16_t(previous.x1 - m_tu);
            } else {
                out.x0 = int16_t(out.x0 + m_tu);
                out.x1 = int16_t(out.x1 + m_tu);
            }
        }
        merged.push_back(out);
        // The mapped position is remembered, not the box, so widening and spreading do not affect
        // the duplicate test.
        lastMapped = c.mapped;
    }
    BarlineTable& target = m_page.SpaceBarlines(first);
    target.Reset();
    for (const BarlineEntry& e : merged)
        Record(target, e);
}

// True when a line crosses the given rows nearly unbroken and also passes the gap width test.
bool CBarlineFinder::RunsOnCleanly(int left, int right, int top, int bottom, int bg) const
{
    PageProfile p;
    TakeColumnProfile(m_bm, left, top, right, bottom, p);
    // The darkest column may miss at most one and a half units of the height: with 20 rows and a
    // unit of 4 it needs 14.
    if (!p.valid || 2 * p.max < 2 * (p.rect.bottom - p.rect.top) - 3 * m_tu)
        return false;
    int x = 0, width = 0;
    return GapLineWidthTest(p, bg + bg / 4, p.max, x, width) != 0;
}

// Tells whether ink goes on from row y into the gap, upwards or downwards. SystemPass counts a
// true answer against the line where no link crosses that gap.
bool CBarlineFinder::RunsIntoGap(int left, int right, int y, bool up, int sp) const
{
    auto stretch = [&](int length, int& top, int& bottom) {
        top = up ? y - length : y + 1;
        bottom = up ? y : y + 1 + length;
    };
    int top, bottom;
    // At low resolution only the first two units must be free of empty rows. Over two spacings a
    // darkest column of a quarter of the height is enough: 5 of 20 rows.
    if (m_low) {
        stretch(2 * m_tu, top, bottom);
        if (HasEmptyRow(left, top, right, bottom))
            return false;
        stretch(2 * sp, top, bottom);
        return 4 * Darkest(left, top, right, bottom) >= bottom - top;
    }
    // All three stretches start at the same row, so a break close to the stave answers before the
    // longest one is looked at.
    for (int length : {sp, 2 * sp, 4 * sp}) {
        stretch(length, top, bottom);
        if (HasEmptyRow(left, top, right, bottom))
            return false;
    }
    return true;
}

// Returns 1 or -2 for a line that stands, 0 or -1 for one to be dropped. SystemPass merges the
// first two into the entry's kind and clears the kind for the others, so a new answer value needs
// a matching case there.
int CBarlineFinder::ThickLineTest(int index, const BarlineEntry& line)
{
    const CStaveRecord& st = m_page.Staves().records[size_t(index)];
    const int tu = m_tu, sp = st.spacing, bg = st.columnBackground;
    const int x = line.x0, x1 = line.x1, top = line.y0, bottom = line.y1;
    // 1. The line ends above and below.
    const int colLeft = x - tu, colRight = x1 + std::max(2, tu / 2);
    // Each end needs an empty row between eight units outside and one unit inside. With a unit of
    // 4 and the top at 200, that is looked for from row 168 to 204.
    if (!HasEmptyRow(colLeft, top - 8 * tu, colRight, top + tu)
        || !HasEmptyRow(colLeft, bottom - tu, colRight, bottom + 8 * tu))
        return -1;
    // At low resolution the end test alone decides; the finer comparisons below are skipped.
    if (m_low)
        return 1;
    // 3. Free above and below over its own columns.
    auto freeRows = [&](int from, int to) {
        PageProfile rows;
        TakeRowProfile(m_bm, x, from, x1, to, rows);
        // Free rows are counted wherever they lie and need not be adjacent.
        int free = 0;
        for (int i = 0; i < rows.Size(); ++i)
            free += rows.At(i) == 0;
        return free;
    };
    // With a spacing of 20 and a unit of 4, at least 5 of the 24 rows on each side must be free.
    if (freeRows(top - sp - tu, top) <= tu || freeRows(bottom, bottom + sp + tu) <= tu)
        return 0;
    // 4. The strips beside the line.
    const int lightL = Lightest(x - 2 * tu, top + tu, x, bottom - tu);
    const int lightR = Lightest(x1, top + tu, x1 + 2 * tu, bottom - tu);
    const int darker = std::max(lightL, lightR), difference = std::abs(lightL - lightR);
    const int middle = (top + bottom) / 2;
    int answer = 1;
    // A side slightly above the background, 13 to 17 for a background of 12, gives -2 and skips
    // the comparisons by halves. Steps 5 and 6 can still refuse the line.
    if (darker > bg && darker < bg + (bg + 1) / 2) {
        answer = -2;
    } else {
        if (darker > bg && difference < tu)
            return 0;
        const int lighter = std::min(lightL, lightR);
        if (lighter > bg + tu && difference > (tu + 1) / 2)
            return 0;
        // Refuses a line with ordinary background on one side and far less on the other. With
        // background 12 and unit 4, sides of 12 and 2 differ by 10 and are refused.
        if (difference >= std::max(tu, lighter) && 2 * difference > 3 * tu
            && std::abs(darker - bg) <= tu + difference / 4)
            return 0;
        // The halves are judged apart, so a good upper half cannot make up for a bad lower one.
        // Here the limits come from the thickness unit, in the lower half from the background.
        const int upL = Lightest(x - tu, top, x, middle), upR = Lightest(x1, top, x1 + tu, middle);
        if (std::abs(upL - upR) > 3 * tu || Darkest(x, top, x1, middle) < std::max(upL, upR) + 2 * tu)
            return 0;
        const int loL = Lightest(x - tu, middle, x, bottom), loR = Lightest(x1, middle, x1 + tu, bottom);
        if (2 * std::abs(loL - loR) > bg || 2 * (Darkest(x, middle, x1, bottom) - std::max(loL, loR)) <= bg)
            return 0;
    }
    // 5. A side darker than the other: the line stops at the stave.
    const int upDifference = std::abs(Lightest(x - tu, top, x, middle) - Lightest(x1, top, x1 + tu, middle));
    const int loDifference = std::abs(Lightest(x - tu, middle, x, bottom) - Lightest(x1, middle, x1 + tu, bottom));
    // Uneven sides alone do not refuse the line; there must also be no empty row within half a
    // spacing beyond the stave.
    if (upDifference > bg + bg / 2 && !HasEmptyRow(x - tu, top - sp / 2, x1 + tu, top))
        return 0;
    if (loDifference > tu && !HasEmptyRow(x - tu, bottom, x1 + tu, bottom + sp / 2))
        return 0;
    // 6. The quarters.
    if (!QuartersPass(x, x1, top, bottom - 1))
        return 0;
    return answer;
}

// Follows each space barline of the first stave down through the system, writes a provisional
// entry per stave, and keeps them all or none. The ends counted on the way then confirm or cut the
// links between staves. The first stave's space table must be ready, which for several staves
// means after MergeSpaceBarlines.
void CBarlineFinder::SystemPass(int first, int last, bool lastOfPage)
{
    CStaveTable& table = m_page.Staves();
    const int tu = m_tu, staves = last - first + 1;
    // The tables are emptied before the early return below, so a system that is not followed ends
    // with no lines.
    for (int k = first; k <= last; ++k)
        m_page.Barlines(k).Reset();
    bool followed = false;
    // One stave linked to its previous one is enough for the whole system to be followed.
    for (int k = first; k <= last; ++k)
        followed |= (table.records[size_t(k)].barlineLinks & LINK_PREVIOUS) != 0;
    if (followed) {
        for (int k = first; k <= last; ++k)
            table.records[size_t(k)].barlineLinks |= LINK_LEFT_LINE;
    } else {
        // Without such a link the link bits are cleared everywhere, and only the last system of
        // the page goes on.
        for (int k = first; k <= last; ++k) {
            table.records[size_t(k)].endLinks &= ~kLinkBits;
            table.records[size_t(k)].barlineLinks &= ~kFollowBits;
        }
        if (!lastOfPage)
            return;
    }
    CStaveRecord& lead = table.records[size_t(first)];
    const BarlineTable& merged = m_page.SpaceBarlines(first);
    struct Visit {
        int expected = 0, found = 0, deviation = 0, max = 0, kind = 0;
        int left = 0, right = 0, top = 0, bottom = 0;
        bool recorded = false;
    };
    std::vector<Visit> visits(static_cast<size_t>(staves));
    for (int j = 1; j < merged.Count(); ++j) {
        const BarlineEntry& space = merged[j];
        const int x0 = space.x0, x1 = space.x1;
        const int yRef = CutTop(CutAt(first, x0));
        // The extreme values stand for no neighbour, so the first and last lines pass the distance
        // tests on their open side.
        const int leftNeighbour = j > 1 ? merged[j - 1].x1 : INT16_MIN;
        const int rightNeighbour = j + 1 < merged.Count() ? merged[j + 1].x0 : INT16_MAX;
        // Carries the deviation found on one stave to the next, so the search follows a line that
        // drifts. A stave where no line is found sets it back to 0.
        int carried = 0;
        for (int k = first; k <= last; ++k) {
            CStaveRecord& st = table.records[size_t(k)];
            BarlineTable& bars = m_page.Barlines(k);
            Visit& v = visits[size_t(k - first)];
            v = {};
            const int sp = st.spacing;
            // 1. Where the line should cross this stave.
            if (x0 < st.startX + sp) {
                v.expected = st.startX;
            } else if (lead.shiftMode == 1) {
                const int ratio = st.drop;
                v.expected = x0 - (ratio && ratio != INT16_MAX ? RoundedDivide(CutTop(CutAt(k, x0)) - yRef, ratio) : 0);
            } else {
                // The inverse of the mapping in MergeSpaceBarlines, with the shift taken at the
                // first stave's column.
                v.expected = x0 - MapShift(first, k, x0, 0);
            }
            // 2. Its box, kept off the neighbouring space barlines.
            const int e = v.expected + carried;
            // With x0 = 500, x1 = 506, e = 497 and a spacing of 20, the box runs from 487 to 513.
            int left = std::min(x0, e - sp / 2), right = x1 + std::max(0, e + sp / 2 - x0);
            // A box reaching past a neighbour is drawn back halfway: 487 against a neighbour
            // ending at 493 becomes 490.
            if (left < leftNeighbour)
                left = (left + leftNeighbour + 1) / 2;
            if (right > rightNeighbour)
                right = (right + rightNeighbour) / 2;
            const CStaveCut cut = CutAt(k, e);
            int top = CutTop(cut) - tu, bottom = CutBottom(cut) + tu + 1;
            // A cut with fewer than four lines may not show the stave's full height, so the box
            // grows by a spacing each way.
            if (cut.lineCount < 4) {
                top -= sp;
                bottom += sp;
            }
            v.left = left;
            v.right = right;
            v.top = top;
            v.bottom = bottom;
            v.found = v.expected;
            v.deviation = 0;
            // 3-4. The line's width class.
            PageProfile p;
            TakeColumnProfile(m_bm, left, top, right, bottom, p);
            if (p.valid) {
                v.max = p.max;
                const int strong = m_low ? 2 * sp - sp / 2 : 2 * sp + sp / 2;
                // A strong column sets its own threshold: with a maximum of 84 and a unit of 4 it
                // is 84 - 5 - 4 = 75. A weaker one falls back to one and a half spacings.
                const int threshold = p.max > strong ? p.max - p.max / 16 - tu : sp + sp / 2;
                int x = 0, width = 0;
                int kind = WidthTest(p, threshold, x, width);
                // A thick line must reach three and a half spacings in its darkest column, 70 rows
                // for a spacing of 20.
                if (kind == BL_THICK && p.max < 4 * sp - sp / 2)
                    kind = 0;
                const int previousEnd = bars.Count() > 1 ? bars[bars.Count() - 1].x1 : INT16_MIN;
                // The line must start at least half a unit after the last accepted one on this
                // stave, so one stroke is not entered twice.
                if (kind && 2 * (x - previousEnd) >= tu) {
                    // A line found left of the stave is put on its start as a thin line of at
                    // least 3 columns.
                    if (x < st.startX - tu) {
                        x = st.startX;
                        width = std::max(tu, 3);
                        kind = BL_THIN;
                    }
                    v.found = x;
                    v.deviation = x - v.expected;
                    // 5. The entry, written over until the line is accepted.
                    BarlineEntry entry{int16_t(x), int16_t(p.rect.top), int16_t(x + width), int16_t(p.rect.bottom),
                                       int16_t(kind)};
                    const bool inside = x >= st.startX + sp && x + width <= st.endX - sp;
                    const bool clear = x - leftNeighbour >= 2 * tu && rightNeighbour - (x + width) >= 2 * tu;
                    // Only a thick line away from the stave's ends and its neighbours, on a stave
                    // without previous or next bits in endLinks, is tested further. Other thick
                    // lines keep their kind.
                    if (kind == BL_THICK && inside && clear && !(st.endLinks & (LINK_NEXT | LINK_PREVIOUS))) {
                        const int answer = ThickLineTest(k, entry);
                        entry.kind = answer > 0 || answer == -2 ? int16_t(uint16_t(entry.kind) | uint16_t(answer)) : 0;
                    }
                    // This replaces the kind, including anything ThickLineTest added.
                    if (entry.kind && x < st.startX + 2 * tu)
                        entry.kind = BL_STAVE_START;
                    // With a full table the visit stays unrecorded, which refuses the line on
                    // every stave.
                    if (entry.kind && bars.Count() >= kBarlineSlots) {
                        Record(bars, entry); // reports the full table
                    } else if (entry.kind) {
                        // The entry lies one past the counted ones. The count rises only on
                        // acceptance, so a refused line is overwritten by the next.
                        bars[bars.Count()] = entry;
                        v.recorded = true;
                        v.kind = entry.kind;
                    }
                }
            }
            carried = v.deviation;
        }
        // Acceptance: the staves agree on the line's place.
        bool refused = false;
        int failures = 0, weak = 0, mean = 0, open = 0;
        for (const Visit& v : visits) {
            // One stave without an entry refuses the line for the system.
            refused |= !v.recorded;
            mean += v.deviation;
        }
        mean = RoundedDivide(mean, staves);
        const int firstDeviation = visits[0].deviation - mean;
        for (int k = first; k <= last && !refused; ++k) {
            const Visit& v = visits[size_t(k - first)];
            const int sp = table.records[size_t(k)].spacing;
            // The mean cancels out here, so each deviation is held against the first stave's. With
            // a spacing of 20, a difference of 15 refuses the line.
            if (4 * std::abs(v.deviation - mean - firstDeviation) >= 3 * sp)
                refused = true;
        }
        const bool groupMark = (lead.endLinks & LINK_GROUP) != 0;
        for (int k = first; k <= last && !refused; ++k) {
            CStaveRecord& st = table.records[size_t(k)];
            BarlineTable& bars = m_page.Barlines(k);
            const Visit& v = visits[size_t(k - first)];
            const int sp = st.spacing, bg = st.columnBackground;
            // Cleared first because lines near the stave's start leave the loop early and must
            // count as not ending.
            PendingTop(bars) = PendingBottom(bars) = 0;
            const BarlineEntry& e = bars[bars.Count()];
            const int lines = std::max(1, CutAt(k, e.x0).lineCount);
            // With 5 lines, background 12 and spacing 20, a maximum of 52 or less is weak.
            if (!m_low && 5 * v.max <= lines * (bg + 2 * sp))
                ++weak;
            if (v.found - st.startX <= 2 * sp)
                continue;
            // A barline runs through the stave from its top line to its bottom
            // line; stems standing one above another in the staves leave part
            // of most staves open (wear may open a barline in a few). Its own
            // columns are asked: speckle beside a stem's end closes the rows.
            open += 2 * EmptyRows(e.x0, v.top + tu, e.x1, v.bottom - tu) > sp;
            const int slot = bars.Count();
            const bool laterEntry = j + 1 < merged.Count() || 4 * sp <= st.endX - e.x0;
            const bool apart = slot <= 2 || e.x0 > bars[slot - 1].x1 + tu;
            // Pending answers: does the line end at the stave's top, at its bottom?
            auto ends = [&](int rowTop, int rowBottom) {
                // No nearly full column means the line ends here, and a passed gap test means it
                // goes on. In between, it counts as ending only if it is apart from the line
                // before and is not the last one close to the stave's end.
                PageProfile column;
                TakeColumnProfile(m_bm, v.left, rowTop, v.right, rowBottom, column);
                const int height = column.rect.bottom - column.rect.top;
                if (!column.valid || 2 * column.max < 2 * height - 3 * tu)
                    return true;
                int lx = 0, lw = 0;
                if (GapLineWidthTest(column, bg + bg / 4, column.max, lx, lw))
                    return false;
                return laterEntry && apart;
            };
            PendingTop(bars) = int16_t(ends(v.top - sp, v.top));
            PendingBottom(bars) = int16_t(ends(v.bottom, v.bottom + sp));
            // End checks: the line does not run on into a gap no link crosses.
            bool passes = true;
            const bool linkedBoth = (st.barlineLinks & LINK_NEXT) && (st.barlineLinks & LINK_PREVIOUS);
            if (!(linkedBoth && RunsOnCleanly(e.x0, e.x1, v.top - sp, v.top, bg)
                  && RunsOnCleanly(e.x0, e.x1, v.bottom, v.bottom + sp, bg))) {
                // A side is tested only where its link is missing. A stave adds at most one
                // failure, even if both sides fail.
                if (!(st.barlineLinks & LINK_PREVIOUS) && RunsIntoGap(e.x0 - tu, e.x1 + tu, v.top - 1, true, sp))
                    passes = false;
                if (!(st.barlineLinks & LINK_NEXT) && RunsIntoGap(e.x0 - tu, e.x1 + tu, v.bottom, false, sp))
                    passes = false;
            }
            failures += !passes;
        }
        // Integer division makes small systems strict: three staves allow no failure, four allow
        // one. With the group mark they allow two and three.
        const int allowed = groupMark ? 3 * staves / 4 : staves / 4;
        if (failures > allowed || 4 * weak > staves || 2 * open > staves)
            refused = true;
        if (refused)
            continue;
        // All staves advance together, so their tables hold the same number of lines at this
        // point.
        for (int k = first; k <= last; ++k) {
            BarlineTable& bars = m_page.Barlines(k);
            TopEnds(bars) = int16_t(TopEnds(bars) + PendingTop(bars));
            BottomEnds(bars) = int16_t(BottomEnds(bars) + PendingBottom(bars));
            bars.SetCount(bars.Count() + 1);
        }
    }
    // Confirmation of the links from the lines' ends.
    if (lead.endLinks & LINK_GROUP) {
        for (int k = first; k <= last; ++k) {
            CStaveRecord& st = table.records[size_t(k)];
            BarlineTable& bars = m_page.Barlines(k);
            // Count() includes slot 0, so n starts one above the number of lines; each nonzero
            // link word then takes one off.
            int n = bars.Count();
            for (int32_t* word : {&st.systemLinks, &st.endLinks})
                if (*word) {
                    --n;
                    *word |= LINK_LEFT_LINE;
                }
            if (n < 1) {
                // One stave left without lines clears the links of the whole system and ends the
                // confirmation.
                for (int s = first; s <= last; ++s) {
                    table.records[size_t(s)].endLinks &= ~kLinkBits;
                    table.records[size_t(s)].barlineLinks &= ~kFollowBits;
                }
                break;
            }
            // A link is cut when more than half of n end at the gap: 3 of 5 cut it, 2 do not. Both
            // staves record the link, each in two words, so all four bits are cleared together.
            if (k > first && 2 * TopEnds(bars) > n) {
                st.barlineLinks &= ~LINK_PREVIOUS;
                st.endLinks &= ~LINK_PREVIOUS;
                table.records[size_t(k - 1)].barlineLinks &= ~LINK_NEXT;
                table.records[size_t(k - 1)].endLinks &= ~LINK_NEXT;
            }
            if (k < last && 2 * BottomEnds(bars) > n) {
                st.barlineLinks &= ~LINK_NEXT;
                st.endLinks &= ~LINK_NEXT;
                table.records[size_t(k + 1)].barlineLinks &= ~LINK_PREVIOUS;
                table.records[size_t(k + 1)].endLinks &= ~LINK_PREVIOUS;
            }
        }
    }
    // Runs after the confirmation, since that can still set or clear the bit tested here.
    for (int k = first; k <= last; ++k)
        if (table.records[size_t(k)].barlineLinks & LINK_LEFT_LINE)
            SearchStaveEnd(k);
    Consolidate(first, last);
    // Three lines at least, two of them past the start: lines within two
    // spacings of a stave's start pass unchecked (the start line, a clef's
    // spine beside it), and with those and an end alone the gaps carried no
    // barline of the system. A closing pair is one bar's end. Its staves are
    // then searched each.
    for (int k = first; k <= last; ++k)
        if (!SystemLinesStand(m_page.Barlines(k), table.records[size_t(k)], true))
            table.records[size_t(k)].barlineLinks &= ~LINK_LEFT_LINE;
}

// Wants three lines, two of them more than two spacings past the start. With pairOnce, a line
// within a spacing of the one before adds nothing: for a start at 100 and a spacing of 20, lines
// at 102, 300 to 304 and 312 to 318 give only one past the start and fail.
bool CBarlineFinder::SystemLinesStand(const BarlineTable& bars, const CStaveRecord& st, bool pairOnce)
{
    int past = 0;
    for (int j = 1; j < bars.Count(); ++j)
        past += bars[j].x0 - st.startX > 2 * st.spacing
                && (!pairOnce || j == 1 || bars[j].x0 - bars[j - 1].x1 > st.spacing);
    return bars.Count() - 1 >= 3 && past >= 2;
}
