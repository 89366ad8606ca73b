// Systems and skew of the stave table: which staves a line joins at the
// left, which are linked at the right, and how far the staves slant.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/BarlineTests.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

namespace {

// The start is held twice, in startX and in the first cut; both must move together, because later
// steps measure from either one.
void SetStart(CStaveRecord& stave, int x)
{
    stave.startX = x;
    stave.samples[0].x = x;
}

// The extent of a line around x on a gap profile: right while columns hold
// rightLevel, left while a column or its left neighbour holds leftLevel.
void LineExtent(const PageProfile& p, int x, int rightLevel, int leftLevel, bool orNeighbour, int& left, int& right)
{
    int i = x - p.rect.left;
    int r = i;
    while (r + 1 < p.Size() && p.At(r + 1) >= rightLevel)
        ++r;
    int l = i;
    // With orNeighbour set, the walk crosses a single weak column when the one beyond it is
    // strong; l > 1 keeps that look-ahead inside the profile.
    while (l > 0 && (p.At(l - 1) >= leftLevel || (orNeighbour && l > 1 && p.At(l - 2) >= leftLevel)))
        --l;
    left = p.rect.left + l;
    // The right edge is exclusive: a line filling columns 108 to 112 gives left 108 and right 113.
    right = p.rect.left + r + 1;
}

} // namespace

// Finds the start of stave k from a window around its upper part, then from one around its lower
// part. The neighbour links set here are provisional: GetSystems sets or clears them again for
// each adjacent pair.
void CPageRecognizer::MeasureLeftEnd(int k)
{
    CStaveTable& table = *m_staves;
    const CPageBitmap& bm = bitmap;
    const int tu = thicknessUnit;
    PageProfile p, q;
    table.SetCurrent(k);
    CStaveRecord& st = table.records[size_t(k)];
    const int sp = st.spacing;
    // A reference, so after SetStart the second window is taken from the moved cut, while x0 keeps
    // the old position.
    const CStaveCut& first = st.samples[0];
    const int x0 = first.x;
    st.systemLinks = st.endLinks = st.barlineLinks = 0;
    TakeColumnProfile(bm, x0 - sp, CutTop(first) - 2 * sp, x0 + sp, CutLine(first, 3), p);
    int start;
    // With a spacing of 20, a column maximum below 50 means no line, 50 to 80 a left line only,
    // and above 80 a line that also reaches towards the stave above.
    if (2 * p.max < 5 * sp) {
        // Without a line, the stave begins where the last nearly empty column ends.
        start = p.LastBelow(std::max(tu, 2));
    } else {
        st.systemLinks = p.max > 4 * sp ? (LINK_LEFT_LINE | LINK_PREVIOUS) : LINK_LEFT_LINE;
        // The maximum has already reached this level, so a column is sure to be found. Stepping
        // back one thickness goes from the right side of the line to about its left side.
        start = p.LastAtLeast(sp * 5 / 2) - tu;
    }
    SetStart(st, start);
    TakeColumnProfile(bm, start - sp, CutLine(first, 1), start + sp, CutBottom(first) + 2 * sp, q);
    if (q.max > 4 * sp) {
        st.systemLinks |= LINK_NEXT;
        // A start already fitted to a line in the upper window is kept; the lower window places it
        // only when the upper one found none.
        if (!(st.systemLinks & LINK_LEFT_LINE))
            SetStart(st, q.LastAtLeast(4 * sp) - tu);
    }
}

// Works in stages that build on each other: left ends, joins between neighbours, right ends,
// groups. The right-end and group stages read the LINK_NEXT bits settled by the joins. Returns 1
// at the end, also for an empty table, and 0 when a join window spans the page width, which leaves
// the later stages undone.
int CPageRecognizer::GetSystems()
{
    CStaveTable& table = *m_staves;
    const CPageBitmap& bm = bitmap;
    const int tu = thicknessUnit;
    const int width = imageInfo.width;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    PageProfile p, q;

    // Left ends.
    for (int k = 0; k < count; ++k)
        MeasureLeftEnd(k);
    if (count > 0) {
        // The outermost staves have no neighbour on that side, and the pair loop below never
        // visits these two bits.
        table.records[0].systemLinks &= ~LINK_PREVIOUS;
        table.records[size_t(count - 1)].systemLinks &= ~LINK_NEXT;
    }

    // Joining lines between neighbours.
    int systemCounter = 1;
    // lines[w] is the x of the line joining staves w - 1 and w, and stays 0 for an unjoined pair.
    // systemCounter tells how many entries back belong to the same system.
    std::vector<int> lines(size_t(count), 0);
    for (int w = 1; w < count; ++w) {
        CStaveRecord& up = table.records[size_t(w - 1)];
        CStaveRecord& lo = table.records[size_t(w)];
        table.SetCurrent(w);
        const int s = std::max(up.spacing, lo.spacing);
        const int upLast = CutBottom(up.samples[0]), loFirst = CutTop(lo.samples[0]);
        const int gap = loFirst - upLast;
        // Trims a quarter of the gap beyond two spacings from each end, to keep clear of marks
        // close to the staves. With spacing 20 and gap 120, m is 20 and 80 rows remain; a gap of
        // 40 or less is not trimmed.
        const int m = std::max(gap - 2 * s, 0) / 4;
        const int left = std::max(std::min(up.startX, lo.startX) - 2 * s, tu);
        const int right = std::min(std::max(up.startX, lo.startX) + 2 * s, width);
        TakeColumnProfile(bm, left, upLast + m, right, loFirst - m, p);
        const int g = p.rect.bottom - p.rect.top;
        if (p.rect.right - p.rect.left >= width) {
            report.Add("Get systems: Not enough memory.", "ERROR");
            return 0;
        }
        int xj = p.LastAtLeast(3 * g / 4) - tu;
        // For g = 80 the best column must exceed 50, and the line must lie clear of the window's
        // left edge but less than 320 from it. Staves with no gap between them give no join.
        const bool joined = g > 0 && p.max > g / 2 + g / 8 && xj > p.rect.left + tu && xj < p.rect.left + 4 * g;
        if (!joined) {
            up.systemLinks &= ~LINK_NEXT;
            lo.systemLinks &= ~LINK_PREVIOUS;
            systemCounter = 1;
            continue;
        }
        ++systemCounter;
        // The candidate lies well left of both starts. A lower level can only give the same column
        // or one further right, so it is tried for a line nearer the staves.
        if (xj < up.startX - 2 * tu && xj < lo.startX - 2 * tu) {
            int x = p.LastAtLeast(g / 2) - tu;
            if (x < p.rect.right - 2 * tu)
                xj = x;
        } else if (up.startX < xj - 2 * tu && lo.startX < xj - 2 * tu) {
            // The opposite case: a stricter level can only keep the column or move it left,
            // towards the starts.
            int x = p.LastAtLeast(g - g / 8) - tu;
            if (x > p.rect.left + 2 * tu)
                xj = x;
        }
        // Must come before SetStart, which overwrites the starts compared here. For g = 80 the
        // shift is marked when the line is more than 10 columns left of either start.
        if (xj < up.startX - (g + 4) / 8 || xj < lo.startX - (g + 4) / 8) {
            up.startShift |= 8;
            lo.startShift |= 4;
        }
        SetStart(up, xj);
        SetStart(lo, xj);
        lines[size_t(w)] = xj;
        const int near = std::max(2 * tu, 4);
        // Looks for a previous line that is out of step. With near = 6 and lines at 100, 130 and
        // 101, the 130 is outvoted and the stave above is moved to 101. A system of only three
        // staves has no earlier line to compare, so the newest one decides.
        if (systemCounter >= 3 && std::abs(xj - lines[size_t(w - 1)]) > near
            && (systemCounter < 4 || std::abs(xj - lines[size_t(w - 2)]) <= near)) {
            CStaveRecord& above = table.records[size_t(w - 2)];
            if (above.startX >= xj - 2 * tu) {
                SetStart(above, xj);
                above.startShift = 4;
            }
        }
        up.systemLinks |= LINK_NEXT;
        lo.systemLinks |= LINK_PREVIOUS;
        // Each start fitted once more to its own lines.
        TakeColumnProfile(bm, xj - up.spacing / 2, CutLine(up.samples[0], 2), xj - up.spacing / 2 + up.spacing,
                          CutBottom(up.samples[0]) + 2 * up.spacing, q);
        int x = q.LastAtLeast(3 * up.spacing) - tu;
        // The refit is only a small correction; a result more than two thicknesses away is dropped
        // and the joining line's x stays.
        if (std::abs(x - up.startX) <= 2 * tu)
            SetStart(up, x);
        // The lower stave's window is centred on the upper stave's fitted start, not on xj, so
        // that correction carries over.
        const int fitted = up.startX;
        TakeColumnProfile(bm, fitted - lo.spacing / 2, CutTop(lo.samples[0]) - 2 * lo.spacing,
                          fitted - lo.spacing / 2 + lo.spacing, CutLine(lo.samples[0], 2), q);
        x = q.LastAtLeast(3 * lo.spacing) - tu;
        if (std::abs(x - lo.startX) <= 2 * tu)
            SetStart(lo, x);
    }

    // Right ends.
    PageProfile below, above, gapProfile;
    for (int w = 1; w < count; ++w) {
        CStaveRecord& up = table.records[size_t(w - 1)];
        CStaveRecord& lo = table.records[size_t(w)];
        table.SetCurrent(w);
        const int s = std::max(up.spacing, lo.spacing);
        const int spL = lo.spacing;
        int left = std::min(up.endX, lo.endX) - 4 * s;
        int right = std::min(std::max(up.endX, lo.endX) + s / 2, width);
        if (up.endMarks[0] || lo.endMarks[0])
            right =
                std::min({right, (up.endMarks[0] + up.endMarks[1] + 1) / 2, (lo.endMarks[0] + lo.endMarks[1] + 1) / 2});
        const CStaveCut& ul = up.Last();
        const CStaveCut& ll = lo.Last();
        const int gapTop = CutBottom(ul), gapBottom = CutTop(ll);
        const int gapHeight = gapBottom - gapTop;
        const bool joinedLeft = (up.systemLinks & LINK_NEXT) != 0;
        // A line in the gap counts only if both staves show ink near it: some column must fill
        // more than half of a three-spacing window at the bottom of the upper stave, and likewise
        // at the top of the lower one.
        auto outerHalvesCount = [&](int l) {
            TakeColumnProfile(bm, l, CutLine(ul, 3), right, CutLine(ul, 3) + 3 * up.spacing, below);
            TakeColumnProfile(bm, l, CutLine(ll, 1) - 3 * spL, right, CutLine(ll, 1), above);
            auto counts = [](const PageProfile& pr) { return pr.valid && pr.max > (pr.rect.bottom - pr.rect.top) / 2; };
            return counts(below) && counts(above);
        };
        bool accepted = false;
        int lineX = 0, lineLeft = 0, lineRight = 0;
        if (outerHalvesCount(left)) {
            TakeColumnProfile(bm, left, gapTop, right, gapBottom, gapProfile);
            // For a gap of 160 the line must exceed 80 rows, or 90 above resolution 192. Its
            // position is then sought at three quarters of that.
            const int j = gapHeight / 2 + (resolution > 192 ? gapHeight / 16 : 0);
            if (gapProfile.valid && gapProfile.max > j) {
                lineX = gapProfile.LastAtLeast(j / 2 + j / 4);
                // The left side stops at a level a third of the way down from maximum to mean: 150
                // and 30 give 110, but never less than two spacings.
                const int leftLevel = std::max(gapProfile.max - (gapProfile.max - gapProfile.mean) / 3, 2 * spL);
                LineExtent(gapProfile, lineX, spL, leftLevel, true, lineLeft, lineRight);
                // Staves joined at the left need a narrow line, under 23 columns for spacing 20
                // and thickness 3; others accept any width.
                accepted = !joinedLeft || lineRight - lineLeft < spL + tu;
                if (accepted && joinedLeft && lo.endX > lineRight + tu
                    && lo.endX < lineRight + (lineRight - lineLeft)) {
                    lo.endX = lineRight;
                    lo.Last().x = lineRight;
                }
            }
        }
        // Second try, also reached when the first line was too wide: the window grows eight
        // spacings to the left, and above resolution 192 the line must fill over three quarters of
        // the gap.
        if (!accepted) {
            const int wider = left - 8 * s;
            if (outerHalvesCount(wider)) {
                TakeColumnProfile(bm, wider, gapTop, right, gapBottom, gapProfile);
                const int j = gapHeight - (resolution <= 192 ? gapHeight / 2 : gapHeight / 4);
                if (gapProfile.valid && gapProfile.max > j) {
                    lineX = gapProfile.LastAtLeast(3 * j / 4);
                    LineExtent(gapProfile, lineX, spL, 2 * spL, false, lineLeft, lineRight);
                    accepted = !joinedLeft || lineRight - lineLeft < spL + tu;
                }
            }
        }
        if (!accepted)
            continue;
        auto check = [&](int index) {
            CStaveRecord& st = table.records[size_t(index)];
            // GetStaveCutAtX is given only the cut, so the stave has to be made current first.
            table.SetCurrent(index);
            CStaveCut cut;
            cut.x = lineX;
            GetStaveCutAtX(cut);
            IntRect box{std::min(lineLeft - tu / 2, lineX - 2 * tu), CutTop(cut),
                        std::max(lineRight + tu / 2, lineX + 2 * tu), CutBottom(cut) + 1};
            bool ok = GetSystemLineCheck(*this, st, box, st.columnBackground / 8 + st.spacing) > 0;
            if (ok)
                st.endLinks |= LINK_LEFT_LINE;
            return ok;
        };
        // Both checks run before the results are combined, so one stave can record its own line
        // even when the other fails; the mutual links need both.
        bool upOk = check(w - 1);
        bool loOk = check(w);
        if (upOk && loOk) {
            up.endLinks |= LINK_NEXT;
            lo.endLinks |= LINK_PREVIOUS;
        }
        // Moves an end outwards only, to the last column filled over at least seven eighths of the
        // stave height, and only if the accepted line lies beyond it.
        auto growEnd = [&](CStaveRecord& st) {
            if (lineX <= st.endX)
                return;
            const CStaveCut& last = st.Last();
            const int height = CutBottom(last) - CutTop(last);
            TakeColumnProfile(bm, st.endX - tu, CutTop(last), st.endX + 2 * s, CutBottom(last) + 1, q);
            int x = q.LastAtLeast(height * 7 / 8);
            if (x > st.endX) {
                st.endX = x;
                st.Last().x = x;
            }
        };
        // Stave 0 is never the lower of a pair, so this is its one chance to grow; the others grow
        // as lower staves.
        if (w == 1)
            growEnd(up);
        growEnd(lo);
    }

    // Groups.
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        // The last stave of a group is not tested, as its link would lead outside. allLinked is
        // settled before the words are patched, so the patch cannot earn a group mark.
        bool lacks = false, allLinked = true;
        for (int k = first; k < last; ++k) {
            if (!(table.records[size_t(k)].endLinks & LINK_LEFT_LINE))
                lacks = true;
            if (!(table.records[size_t(k)].endLinks & LINK_NEXT))
                allLinked = false;
        }
        if (lacks)
            for (int k = first; k < last; ++k)
                if (!(table.records[size_t(k)].endLinks & LINK_LEFT_LINE)) {
                    table.records[size_t(k)].endLinks |= 0x14;
                    table.records[size_t(k + 1)].endLinks |= 0x18;
                }
        if (last - first + 1 > 2 && allLinked)
            for (int k = first; k <= last; ++k)
                table.records[size_t(k)].endLinks |= LINK_GROUP;
        first = last + 1;
    }
    if (count > 0 && count % 2 == 0)
        MarkStavePairs();
    return 1;
}

// Treats the page as two-stave systems and completes their right links when most are already
// there. The first pass only reads, so one pair with other left links leaves the table untouched.
void CPageRecognizer::MarkStavePairs()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    auto pattern = [](int32_t word, bool upper) {
        // The opposite link must be absent, which rules out systems of three or more staves.
        return upper ? (word & LINK_NEXT) && !(word & LINK_PREVIOUS) : (word & LINK_PREVIOUS) && !(word & LINK_NEXT);
    };
    int lacking = 0;
    for (int k = 0; k + 1 < count; k += 2) {
        const CStaveRecord& up = table.records[size_t(k)];
        const CStaveRecord& lo = table.records[size_t(k + 1)];
        if (!pattern(up.systemLinks, true) || !pattern(lo.systemLinks, false))
            return;
        lacking += !pattern(up.endLinks, true);
        lacking += !pattern(lo.endLinks, false);
    }
    // With 8 staves, up to 3 lacking ones are filled in; 4 are too many.
    if (lacking >= count / 2)
        return;
    for (int k = 0; k + 1 < count; k += 2) {
        table.records[size_t(k)].endLinks |= LINK_NEXT;
        table.records[size_t(k + 1)].endLinks |= LINK_PREVIOUS;
    }
}

// Lets the staves vote on a direction, then averages length per unit of drop over those slanting
// that way. A larger magnitude therefore means a flatter slant, and 0 means no common direction.
int CPageRecognizer::MeasureSkew()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    int level = 0, falling = 0, rising = 0;
    for (int k = 0; k < count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        // A shorter stave keeps the drop already in its record, and that value still votes.
        if (st.endX - st.startX > 16 * spacingUnit)
            st.drop = CutTop(st.Last()) - CutTop(st.First());
        const int d = st.drop;
        if (std::abs(d) <= kSkewLevel)
            ++level;
        else if (d > kSkewLevel)
            ++falling;
        else
            ++rising;
    }
    int direction = 0;
    // Unanimous staves decide at once. Otherwise one dissenter is allowed against at least 4, or
    // two against at least 7; level staves count as dissenters.
    if (level + falling == 0 && rising >= 1)
        direction = -1;
    else if (level + rising == 0 && falling >= 1)
        direction = 1;
    else if ((level + falling <= 1 && rising > 3) || (level + falling <= 2 && rising > 6))
        direction = -1;
    else if ((level + rising <= 1 && falling > 3) || (level + rising <= 2 && falling > 6))
        direction = 1;
    int64_t sum = 0;
    int n = 0;
    for (int k = 0; k < count && direction; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        const int d = st.drop, length = st.endX - st.startX;
        if (direction > 0 && d > kSkewLevel) {
            // Half the divisor is added to round to nearest: length 2000 gives 200 for drop 10 and
            // 250 for drop 8, averaging 225.
            sum += (length + d / 2) / d;
            ++n;
        } else if (direction < 0 && d < -kSkewLevel) {
            // Division truncates towards zero, so the half is added to the positive length before
            // dividing by the negative drop; the average below subtracts its half for the same
            // reason.
            sum += (length + (-d + 1) / 2) / d;
            ++n;
        }
    }
    int skew = 0;
    if (n > 0)
        skew = int(direction > 0 ? (sum + n / 2) / n : (sum - n / 2) / n);
    table.skew = skew;
    return skew;
}
