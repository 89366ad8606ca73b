/*
 * Cuts the page into small ink boxes and offers them to rest, note head, arpeggio, mark, repeat
 * and trill tests. Ink profiles of the staves and the gaps between them are cut by columns, rows,
 * columns and rows again, and boxes that touch are united through a grid index. The passes share
 * one candidate list: single boxes, pairs, postponed arpeggio pieces, boxes under found heads,
 * then rests and trills on the unmasked page and rests cut by a head. Taken boxes are marked used
 * and dropped between passes, so indices hold within one pass, and the list must be compacted
 * before it is walked.
 */
#include "recognition/signs/MultiSymbolFinder.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <tuple>

#include <CImg.h>

#include "recognition/engine/SymbolData.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/NoteLocalizer.h"
#include "recognition/signs/RestShapeRecognizer.h"
#include "recognition/signs/StemlessHeads.h"
#include "recognition/signs/WorkImageMask.h"
#include "score/ProgressJob.h"

// Finds the next run of high values from start on. A run must begin above level but goes on while
// values are at least level: with level 1 and bridge 0, the values 0, 1, 3, 1, 0 give start 2 and
// end 4, the end being one past the run. A found run takes in at least one value, so next moves
// forward and a caller's loop ends.
bool NextSegment(const int16_t* values, int start, int count, int bridge, int level, int& segmentStart, int& segmentEnd,
                 int& next)
{
    int i = std::max(start, 0);
    while (i < count && values[i] <= level)
        ++i;
    if (i >= count) {
        // Without a run the segment's ends are left as they were, so a caller may read them only
        // after a true result.
        next = count;
        return false;
    }
    segmentStart = i;
    while (i < count) {
        if (values[i] >= level) {
            ++i;
            continue;
        }
        // Just a run no longer than the bridge may cross a dip; a longer one ends at its first low
        // value, and so does any run when the bridge is 0.
        if (i - segmentStart > bridge || bridge <= 0)
            break;
        bool goesOn = false;
        for (int j = i; j < std::min(count, i + bridge); ++j)
            if (values[j] > level)
                goesOn = true;
        if (!goesOn) {
            // Nothing rises above level within the bridge, so the run closes and the low values
            // looked at are counted into it, up to count.
            i = std::min(count, i + bridge);
            break;
        }
        ++i;
    }
    segmentEnd = i;
    next = i;
    return true;
}

// The bitmap, the stave table and the container are held by reference and must outlive the finder.
// A failed allocation leaves as CLocLostLocalizerAllocateError, the form the other buffers here
// use too.
CMultiSymbolFinder::CMultiSymbolFinder(const CPageBitmap& bitmap, const CStaveTable& staves,
                                       const ILocPage& container)
    : bitmap(bitmap), staves(staves), container(container)
{
    try {
        columnWork.assign(size_t(std::max(bitmap.Width(), 1)), 0);
        candidates.reserve(kStartCapacity);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
}

// Gives a buffer of at least size values, with whatever the last use left in it; the caller fills
// it. The pointer holds until the same buffer grows again.
int16_t* CMultiSymbolFinder::Work(std::vector<int16_t>& buffer, int size)
{
    // Grown on demand, never shrunk; a failed growth keeps the old buffer.
    if (int(buffer.size()) < size) {
        try {
            buffer.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            throw CLocLostLocalizerAllocateError();
        }
    }
    return buffer.data();
}

namespace {

// The clamp keeps loops over the records within kMaxStaves, whatever count the table carries.
int SymbolStaveCount(const CStaveTable& staves)
{
    return std::clamp(int(staves.count), 0, kMaxStaves);
}
int TopLine(const CStaveCut& c)
{
    return c.lineY[0];
}
int BottomLine(const CStaveCut& c)
{
    // A cut with no lines is treated as one line, so its bottom is its top line and its height 0.
    return c.lineY[std::clamp(c.lineCount, 1, kMaxCutLines) - 1];
}
int StaveHeight(const CStaveRecord& s)
{
    return BottomLine(s.First()) - TopLine(s.First());
}

ShortRect Short(int left, int top, int right, int bottom)
{
    ShortRect r;
    SetShortRect(r, left, top, right, bottom);
    return r;
}

} // namespace

// Zones are numbered from the top of the page: an odd k is stave (k - 1) / 2, an even k the gap
// above stave k / 2. Two staves give k from 0 to 4: the top margin, stave 0, the gap, stave 1, the
// bottom margin. Right and bottom edges are one past the zone. The result is false for a page
// without staves and for a zone left empty; g is half the stave height.
bool CMultiSymbolFinder::ZoneOf(int k, Zone& zone, int& g) const
{
    const int n = SymbolStaveCount(staves);
    const int width = bitmap.Width(), height = bitmap.Height();
    int c = 0;
    if (k % 2 == 1) {
        const CStaveRecord& s = staves.records[size_t((k - 1) / 2)];
        const int h = StaveHeight(s);
        // A stave zone takes half its height more on both sides, for signs that stick out. Level
        // lines from row 100 to 180 give h = 80, rows 60 up to 221 (exclusive) and g = 40. It
        // overlaps the gap zones next to it; AddCandidate unites what is found twice.
        zone = {s.startX, std::min(TopLine(s.First()), TopLine(s.Last())) - h / 2, s.endX + 1,
                std::max(BottomLine(s.First()), BottomLine(s.Last())) + h / 2 + 1};
        c = h;
    } else {
        const CStaveRecord* above = k > 0 ? &staves.records[size_t(k / 2 - 1)] : nullptr;
        const CStaveRecord* below = k / 2 < n ? &staves.records[size_t(k / 2)] : nullptr;
        if (!above && !below)
            return false;
        zone.left = std::min(above ? above->startX : INT32_MAX, below ? below->startX : INT32_MAX);
        zone.right = std::max(above ? above->endX : INT32_MIN, below ? below->endX : INT32_MIN) + 1;
        // The lower end of the stave above and the higher end of the stave below bound the gap, so
        // that a slanting stave does not run through it. Staves that share rows leave an empty
        // gap, which ends in false.
        zone.top = above ? std::max(BottomLine(above->First()), BottomLine(above->Last())) : 0;
        zone.bottom = below ? std::min(TopLine(below->First()), TopLine(below->Last())) : height;
        c = above && below ? (StaveHeight(*above) + StaveHeight(*below)) / 2 : StaveHeight(above ? *above : *below);
    }
    // Every edge is clipped: a zone reaching past the page still profiles its part on it.
    zone.left = std::clamp(zone.left, 0, width);
    zone.right = std::clamp(zone.right, 0, width);
    zone.top = std::clamp(zone.top, 0, height);
    zone.bottom = std::clamp(zone.bottom, 0, height);
    g = c / 2;
    return zone.left < zone.right && zone.top < zone.bottom;
}

// Walks the zones that mode asks for and cuts each into candidates. The last step closes the
// index, since the passes walk the list without looking at dead marks.
void CMultiSymbolFinder::Segment()
{
    const int n = SymbolStaveCount(staves);
    for (int k = 0; k <= 2 * n; ++k) {
        if (k % 2 == 1 && !(mode & kStaveZones))
            continue;
        if (k % 2 == 0 && !(mode & kGapZones))
            continue;
        Zone zone;
        int g = 0;
        // A stave with a height below 2 gives g = 0; at least 1 keeps the block search in
        // CutColumns from having a negative width.
        if (ZoneOf(k, zone, g))
            CutColumns(zone, std::max(g, 1));
    }
    Compact();
}

// Splits a zone into blocks at most g columns wide, each from a rise of the ink count to the fall
// that best undoes it. The counts 0, 0, 5, 9, 9, 4, 0, 0 have the differences 0, 5, 4, 0, -5, -4,
// 0, 0; joined, the rise is 9 at column 1 and the fall -9 at column 4, so columns 1 to 4 are cut
// when g is at least 4. The rest of the falling side, column 5, stays outside; WithFallingFlank
// fetches it where it matters.
void CMultiSymbolFinder::CutColumns(const Zone& zone, int g)
{
    const int w = zone.right - zone.left;
    int16_t* d = Work(columnWork, w);
    int mn, mx, mean;
    bitmap.ColumnProfile(Short(zone.left, zone.top, zone.right, zone.bottom), mn, mx, mean, d);
    // Differences between neighbouring columns, each run of rises (falls) summed into its first column.
    for (int i = 0; i + 1 < w; ++i)
        d[i] = int16_t(d[i + 1] - d[i]);
    // The last column has no right neighbour to differ from.
    d[w - 1] = 0;
    for (int i = 0; i < w;) {
        if (d[i] == 0) {
            ++i;
            continue;
        }
        const bool rise = d[i] > 0;
        int j = i + 1;
        int sum = d[i];
        while (j < w && d[j] != 0 && (d[j] > 0) == rise) {
            sum += d[j];
            d[j] = 0;
            ++j;
        }
        // The sum of a long run can pass the range of the 16-bit buffer, so it is held at its
        // ends.
        d[i] = int16_t(std::clamp(sum, -32768, 32767));
        i = j;
    }
    for (int b = 0; b < w;) {
        // Rises of up to 3 pixels, such as a rough line edge, open no block.
        if (d[b] <= 3) {
            ++b;
            continue;
        }
        int sum = d[b], end = b, best = INT32_MAX;
        for (int c = b + 1; c <= std::min(b + g - 1, w - 1); ++c) {
            sum += d[c];
            // The running sum is how far the count stands from where it was before the rise; the
            // fall that brings it nearest 0 closes the block. Of equal falls the first wins.
            if (d[c] < 0 && std::abs(sum) < best) {
                best = std::abs(sum);
                end = c;
            }
        }
        // Without a fall, end is still b and nothing is cut.
        if (end - b > 1)
            CutRows({zone.left + b, zone.top, zone.left + end + 1, zone.bottom});
        // The search goes on just past the block's middle, not its end, so a second sign rising
        // inside the block is found too: b = 10 and end = 30 go on at 22. Blocks may overlap for
        // this reason.
        b = std::max((b + end) / 2 + 2, b + 1);
    }
}

// The shared step of the three finer cuts: profiles the band by rows or columns and hands each run
// to take as offsets from the band's edge, the end exclusive. take runs while this profile is
// still being read and cuts further itself, so each depth of cutting needs a work buffer of its
// own.
void CMultiSymbolFinder::CutBand(const Zone& band, bool rows, std::vector<int16_t>& work, int levelAboveMin,
                                 const std::function<void(int, int)>& take)
{
    const int n = rows ? band.bottom - band.top : band.right - band.left;
    int16_t* p = Work(work, n);
    int mn, mx, mean;
    const ShortRect r = Short(band.left, band.top, band.right, band.bottom);
    if (rows)
        bitmap.RowProfile(r, mn, mx, mean, p);
    else
        bitmap.ColumnProfile(r, mn, mx, mean, p);
    // A negative levelAboveMin means a fixed level of 1: a run starts at two pixels and lasts
    // while there is one. Otherwise the level stands above the band's thinnest line: with a
    // minimum of 2 and levelAboveMin 2 the level is 4, so a run starts at 5 and lasts down to 4.
    // Ink that crosses the whole band, like a stave line, then does not hold two signs together.
    const int level = levelAboveMin < 0 ? 1 : mn + levelAboveMin;
    int start, end, next = 0;
    while (NextSegment(p, next, n, 0, level, start, end, next))
        take(start, end);
}

// Second cut: the block's rows of ink, each strip going on to CutColumns2.
void CMultiSymbolFinder::CutRows(const Zone& band)
{
    CutBand(band, true, rowWork, -1, [&](int a, int b) {
        CutColumns2({band.left, band.top + a, band.right, band.top + b});
    });
}

// Third cut: columns standing out over the strip's thinnest one, which parts neighbours that the
// first cut left in one block.
void CMultiSymbolFinder::CutColumns2(const Zone& band)
{
    CutBand(band, false, columnWork2, 2, [&](int a, int b) {
        CutRows2({band.left + a, band.top, band.left + b, band.bottom});
    });
}

// Last cut: the rows once more, as a narrower band may show white rows that a neighbour's ink had
// filled. A candidate's edges are inclusive while the band's are not: offsets 3 to 8 in a band at
// row 100 become rows 103 to 107.
void CMultiSymbolFinder::CutRows2(const Zone& band)
{
    CutBand(band, true, rowWork2, -1, [&](int a, int b) {
        Candidate c;
        c.left = int16_t(band.left);
        c.right = int16_t(band.right - 1);
        c.top = int16_t(band.top + a);
        c.bottom = int16_t(band.top + b - 1);
        AddCandidate(c);
    });
}

// Builds the grid over the page, its size rounded up so that a partial cell at the edge counts,
// and enters the candidates already held. The dead marks run parallel to the candidates, one for
// each, and must grow with them.
void CMultiSymbolFinder::StartIndex()
{
    index.columns = std::max(1, (bitmap.Width() + kCell - 1) / kCell);
    index.rows = std::max(1, (bitmap.Height() + kCell - 1) / kCell);
    try {
        index.cells.assign(size_t(index.columns) * size_t(index.rows), {});
        index.dead.assign(candidates.size(), 0);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
    index.active = true;
    for (size_t i = 0; i < candidates.size(); ++i)
        IndexCandidate(int(i));
}

// Needs a started index. The clamp also puts a rectangle that lies off the page into the border
// cells. Visit sees a candidate once for each cell it shares with the rectangle, so it must bear
// repeats.
template <typename Visit>
void CMultiSymbolFinder::VisitCells(const Candidate& c, Visit visit)
{
    // Cells of the rectangle, clamped to the grid: overlapping rectangles share one.
    const int x0 = std::clamp(c.left / kCell, 0, index.columns - 1),
              x1 = std::clamp(c.right / kCell, 0, index.columns - 1);
    const int y0 = std::clamp(c.top / kCell, 0, index.rows - 1), y1 = std::clamp(c.bottom / kCell, 0, index.rows - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            visit(index.cells[size_t(y) * size_t(index.columns) + size_t(x)]);
}

void CMultiSymbolFinder::IndexCandidate(int i)
{
    try {
        VisitCells(candidates[size_t(i)], [i](std::vector<int>& cell) { cell.push_back(i); });
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
}

// Removes the dead candidates, keeping the order of the others, and closes the index. The indices
// held in the cells no longer fit after the move, so the grid is thrown away; the next
// AddCandidate builds a new one.
void CMultiSymbolFinder::Compact()
{
    if (!index.active)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!index.dead[i])
            candidates[kept++] = candidates[i];
    candidates.resize(kept);
    index.active = false;
    index.cells.clear();
    index.dead.clear();
}

// Adds a candidate after uniting it with the live ones it touches, so that it touches none when it
// is stored. Edges are inclusive: a shared row and column is a touch, lying side by side is not.
// With 0 to 5 and 8 to 12 held in the same rows, a new 5 to 8 first takes the second and becomes 5
// to 12, then the first, and is stored as 0 to 12.
void CMultiSymbolFinder::AddCandidate(Candidate c)
{
    // Held candidates that are united away stay in place, marked dead, until
    // the list is compacted; the index finds the ones the new one touches.
    if (!index.active)
        StartIndex();
    // The grown box may reach candidates that the smaller one missed, so the search starts over
    // after each union. A round marks one candidate dead, which ends the loop.
    for (;;) {
        int last = -1;
        VisitCells(c, [&](const std::vector<int>& cell) {
            for (int i : cell) {
                // The highest index among those touched wins, which makes the order of unions
                // independent of the order of the cells and skips repeats of a candidate.
                if (i <= last || index.dead[size_t(i)])
                    continue;
                const Candidate& h = candidates[size_t(i)];
                if (h.left <= c.right && c.left <= h.right && h.top <= c.bottom && c.top <= h.bottom)
                    last = i;
            }
        });
        if (last < 0)
            break;
        const Candidate& h = candidates[size_t(last)];
        index.dead[size_t(last)] = 1;
        c.left = std::min(c.left, h.left);
        c.top = std::min(c.top, h.top);
        c.right = std::max(c.right, h.right);
        c.bottom = std::max(c.bottom, h.bottom);
        // A union with a box already taken counts as taken as a whole.
        c.used = c.used || h.used;
    }
    try {
        if (candidates.size() == candidates.capacity())
            candidates.reserve(candidates.size() + kGrowth);
        candidates.push_back(c);
        index.dead.push_back(0);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
    IndexCandidate(int(candidates.size()) - 1);
}

// The mean is cut to a whole number; a page without staves gives 0.
int CMultiSymbolFinder::MeanSpacing() const
{
    const int n = SymbolStaveCount(staves);
    if (n == 0)
        return 0;
    int sum = 0;
    for (int k = 0; k < n; ++k)
        sum += staves.records[size_t(k)].spacing;
    return sum / n;
}

// The stave whose middle line is nearest to the box's centre, or -1 without staves. Within the
// stave's columns the distance is vertical, to the middle line interpolated between the two end
// cuts: 100 on the left and 120 on the right give 110 halfway. Beyond an end it is measured to
// that end's middle point. On a tie the upper entry of the table stays, and 64 bits hold the
// squares.
int CMultiSymbolFinder::NearestStave(const LTRBRect& rect) const
{
    const int64_t cx = (int64_t(rect.left) + rect.right) / 2, cy = (int64_t(rect.top) + rect.bottom) / 2;
    int best = -1;
    int64_t bestDistance = INT64_MAX;
    for (int k = 0; k < SymbolStaveCount(staves); ++k) {
        const CStaveRecord& s = staves.records[size_t(k)];
        const int64_t yl = (TopLine(s.First()) + BottomLine(s.First())) / 2;
        const int64_t yr = (TopLine(s.Last()) + BottomLine(s.Last())) / 2;
        int64_t dx = 0, dy;
        if (cx < s.startX) {
            dx = s.startX - cx;
            dy = cy - yl;
        } else if (cx > s.endX) {
            dx = cx - s.endX;
            dy = cy - yr;
        } else {
            const int64_t span = std::max<int64_t>(1, int64_t(s.endX) - s.startX);
            dy = cy - (yl + (yr - yl) * (cx - s.startX) / span);
        }
        const int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

LTRBRect CMultiSymbolFinder::WithFallingFlank(const LTRBRect& rect) const
{
    // The column cuts end a block where its profile starts to fall: a zig-zag
    // leaning right keeps the rest of its ink beyond the candidate. The box
    // takes in the columns whose counts go on falling, at most its width again.
    auto count = [&](int x) {
        // Columns off the page count as empty, so the box stops growing at the page's edge.
        if (x < 0 || x >= bitmap.Width())
            return 0;
        int16_t n = 0;
        int lo, hi, mean;
        bitmap.ColumnProfile(Short(x, rect.top, x + 1, rect.bottom + 1), lo, hi, mean, &n);
        return int(n);
    };
    LTRBRect grown = rect;
    int last = count(grown.right);
    for (int k = 0; k <= rect.right - rect.left; ++k) {
        const int next = count(grown.right + 1);
        // The counts must fall strictly and stay above 0: from 9 at the box's edge, the next
        // columns 6, 2, 2 add two columns. A new rise or a level stretch belongs to another sign.
        if (next <= 0 || next >= last)
            break;
        ++grown.right;
        last = next;
    }
    return grown;
}

// Offers one box to the tests in a fixed order and stops at the first that takes it; true means
// the caller must mark the box used. The order matters, as a box taken by an earlier test is not
// seen by a later one. A rest found may move rect to its own extent, which PairPass uses to clear
// the candidates beneath it.
bool CMultiSymbolFinder::TryCandidate(LTRBRect& rect)
{
    const int stave = NearestStave(rect);
    if (stave < 0)
        return false;
    ++offers;
    // Comes first because a plain rest or head test that succeeds takes the whole box, and the
    // other of the two signs would be lost.
    if (TryRestOnHeads(rect, stave))
        return true;
    if (TryRest(rect, stave))
        return true;
    if ((mode & kOverlap) && overlapFinder) {
        try {
            if (overlapFinder->Try(rect, stave))
                return true;
        } catch (const CLocExc&) {
            // An error in the finder counts as taken, as in TryRest, so the box goes to no other
            // test.
            return true;
        }
    }
    if ((mode & kArpeggioPieces) && arpeggioLines && stave < staves.count) {
        const CStaveCut& cut = staves.records[size_t(stave)].First();
        const int lines = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
        const int height = cut.lineY[lines - 1] - cut.lineY[0];
        const LTRBRect piece = WithFallingFlank(rect);
        if (IsArpeggioPiece(bitmap, piece, bitmap.Width(), height / 4)) {
            // In the single pass a piece is only noted and the box stays free, as it may be half
            // of a sign that PairPass puts together. What is left goes to the arpeggio lines in
            // AddPendingPieces. The key is the box as offered, the line gets the widened piece.
            if (singlePass) {
                pendingPieces.push_back({rect, piece, stave});
                return false;
            }
            arpeggioLines->AddLine(piece.left, piece.top, piece.right, piece.bottom, stave);
            return true;
        }
    }
    if ((mode & kMarks) && markChecker && markChecker->Try(rect, stave))
        return true;
    if ((mode & kRepeats) && repeatFinder && repeatFinder->Try(rect, stave))
        return true;
    return false;
}

// Fills each gap with the last candidate, so the order changes and indices or pointers into the
// list are void afterwards. The index must be closed, as its dead marks do not move along.
void CMultiSymbolFinder::DropUsed()
{
    for (size_t i = 0; i < candidates.size();) {
        if (candidates[i].used) {
            // The candidate moved in has not been looked at yet, so i stays where it is.
            candidates[i] = candidates.back();
            candidates.pop_back();
        } else {
            ++i;
        }
    }
}

namespace {

// Edges are inclusive, and a box equal to the rectangle lies inside it.
bool CandidateInside(const CMultiSymbolFinder::Candidate& c, const LTRBRect& r)
{
    return c.left >= r.left && c.right <= r.right && c.top >= r.top && c.bottom <= r.bottom;
}
LTRBRect CandidateEdges(const CMultiSymbolFinder::Candidate& c)
{
    return {c.left, c.top, c.right, c.bottom};
}

} // namespace

// Tests the box as a rest and, once found, lets JoinCutFlags extend it before it is recorded. The
// test works on a copy, so rect is unchanged after a false result and holds the rest's extent
// after a plain success.
bool CMultiSymbolFinder::TryRest(LTRBRect& rect, int stave)
{
    if (!(mode & kRests) || !restFinder)
        return false;
    try {
        LTRBRect found = rect;
        int kind = 0, value = 0;
        if (!restFinder->Test(found, stave, kind, value))
            return false;
        JoinCutFlags(found, stave, kind, value, false);
        rect = found;
        if (rests)
            rests->AddSymbol(stave, found, kind, value);
    } catch (const CLocExc&) {
        // Counts as taken.
    }
    return true;
}

// A rest of kind 5 to 7 may have had its upper part cut off as a candidate of its own. The nearest
// fit above is joined and the whole tested again, with the same test that found the rest; if that
// fails, the earlier result stands. A successful join uses up one candidate, so the loop ends.
void CMultiSymbolFinder::JoinCutFlags(LTRBRect& found, int stave, int& kind, int& value, bool second)
{
    while (kind >= 5 && kind <= 7) {
        const int w = found.right - found.left + 1, h = found.bottom - found.top + 1;
        Candidate* above = nullptr;
        for (Candidate& c : candidates)
            if (!c.used && c.bottom <= found.top && 2 * (found.top - c.bottom) < h && 2 * (found.left - c.left) <= w
                && 2 * (c.right - found.right) <= w) {
                above = &c;
                break;
            }
        if (!above)
            break;
        LTRBRect joined{std::min<int>(found.left, above->left), above->top, std::max<int>(found.right, above->right),
                        found.bottom};
        int joinedKind = 0, joinedValue = 0;
        if (!(second ? restFinder->SecondTest(joined, stave, joinedKind, joinedValue)
                     : restFinder->Test(joined, stave, joinedKind, joinedValue)))
            break;
        above->used = true;
        found = joined;
        kind = joinedKind;
        value = joinedValue;
    }
    JoinStemBelowLine(found, stave, kind, value, second);
}

// Looks for the end of a stem that a stave line cut from the rest and tests the longer box. The
// new box replaces the old one only when the test then gives a higher kind, up to 7; on every
// other way out found, kind and value stay as they were.
void CMultiSymbolFinder::JoinStemBelowLine(LTRBRect& found, int stave, int& kind, int& value, bool second)
{
    if (kind < 5 || kind > 6 || stave < 0 || stave >= staves.count)
        return;
    const CStaveRecord& record = staves.records[size_t(stave)];
    const int s = record.spacing;
    if (s <= 0 || found.right < found.left || found.bottom < found.top)
        return;
    // The lines' rows at the box's middle column, between the stave's first
    // and last cuts.
    const CStaveCut &first = record.First(), &last = record.Last();
    const int64_t cx = (int64_t(found.left) + found.right) / 2;
    const int64_t span = std::max<int64_t>(1, int64_t(record.endX) - record.startX);
    // A box beyond the stave's ends takes the line rows of the nearer end.
    const int64_t along = std::clamp<int64_t>(cx - record.startX, 0, span);
    const int lines = std::clamp(int(std::min(first.lineCount, last.lineCount)), 0, kMaxCutLines);
    const int near = std::max(2, s / 5);
    int lineY[kMaxCutLines] = {};
    int cutAt = -1;
    for (int j = 0; j < lines; ++j) {
        lineY[j] = int(first.lineY[j] + (int64_t(last.lineY[j]) - first.lineY[j]) * along / span);
        // Only a box that ends at a stave line can have been cut by it. With a spacing of 20 the
        // bottom must lie within 4 rows of the line.
        if (cutAt < 0 && std::abs(found.bottom - lineY[j]) <= near)
            cutAt = j;
    }
    if (cutAt < 0)
        return;
    const auto onLine = [&](int y) {
        for (int j = 0; j < lines; ++j)
            if (std::abs(y - lineY[j]) <= near)
                return true;
        return false;
    };
    // Follow the stroke down past the line: in every row one thin run that
    // touches the row above's (a stave line crossed or met), under the box's
    // columns or left of them (the stem leans left going down). Anything
    // wider off the lines is another symbol, and a stroke still going a
    // spacing below the line (a slur crossing there) no stem of the rest's.
    const int left = std::max(0, found.left - s / 2), right = std::min(bitmap.Width() - 1, int(found.right));
    int from = left, to = right, bottom = -1;
    bool ended = false;
    // The window starts just above the line and ends a spacing and twice the tolerance below it:
    // for a spacing of 20, from 4 rows above to 28 below.
    for (int y = std::max(0, lineY[cutAt] - near); y < bitmap.Height() && y <= lineY[cutAt] + s + 2 * near; ++y) {
        int runs = 0, runStart = 0, runEnd = 0;
        bool wide = false;
        for (int x = left; x <= right;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            // A run that does not move past x would keep the loop on the same column.
            if (end <= x)
                break;
            x = end;
            // Runs that touch the last stroke row, corners included, are counted. After columns 50
            // to 52, a run whose last column is 49 still belongs, one that ends at 48 does not.
            if (colour != 0 || end <= from - 1 || start > to + 1)
                continue;
            ++runs;
            runStart = start;
            runEnd = end;
            wide = wide || end - start >= s / 2;
        }
        // On a line's rows the line's own ink hides the stroke, so they neither end nor spoil it,
        // and the columns followed stay those of the last row off a line.
        if (onLine(y)) {
            if (runs > 0 && y > lineY[cutAt] + near)
                bottom = y;
            continue;
        }
        if (runs == 0) {
            ended = true;
            break;
        }
        if (runs > 1 || wide)
            return;
        from = runStart;
        to = runEnd - 1;
        bottom = y;
    }
    // The stroke must have ended in a white row inside the window and must reach below the line's
    // blur, otherwise there is nothing to add.
    if (!ended || bottom <= lineY[cutAt] + near)
        return;
    LTRBRect grown{found.left, found.top, found.right, bottom};
    int grownKind = 0, grownValue = 0;
    if (!(second ? restFinder->SecondTest(grown, stave, grownKind, grownValue)
                 : restFinder->Test(grown, stave, grownKind, grownValue)))
        return;
    if (grownKind <= kind || grownKind > 7)
        return;
    found = grown;
    kind = grownKind;
    value = grownValue;
}

// Parts a candidate that holds a rest together with a note head of another voice, trying the rest
// above the head first, then below. Both signs must be confirmed before either is recorded. With a
// spacing of 20 the candidate must be at least 40 rows high, the head is sought in 30 rows at one
// end, and the rest needs 30 rows of its own.
bool CMultiSymbolFinder::TryRestOnHeads(const LTRBRect& rect, int stave)
{
    if (!(mode & kRests) || !(mode & kOverlap) || !restFinder || !overlapFinder || stave >= staves.count)
        return false;
    const int spacing = staves.records[size_t(stave)].spacing;
    // A head and a rest beside it are two spacings high at least; the head
    // is looked for in the candidate's lowest (then highest) rows, the rest
    // in the rows beyond it.
    const int rest = spacing + spacing / 2;
    if (spacing <= 0 || rect.bottom - rect.top + 1 < 2 * spacing)
        return false;
    try {
        for (const bool restAbove : {true, false}) {
            // The head may reach past the candidate, cut from it by a column
            // the rest leaves thin.
            LTRBRect band{std::max(0, rect.left - spacing / 2), rect.top,
                          std::min(bitmap.Width() - 1, rect.right + spacing / 2), rect.bottom};
            if (restAbove)
                band.top = rect.bottom - rest + 1;
            else
                band.bottom = rect.top + rest - 1;
            LTRBRect heads;
            // HeadsIn only looks; nothing is recorded until the rest beside the heads is confirmed
            // too.
            if (!overlapFinder->HeadsIn(band, stave, heads))
                continue;
            LTRBRect part = rect;
            if (restAbove)
                part.bottom = heads.top - 1;
            else
                part.top = heads.bottom + 1;
            if (part.bottom - part.top + 1 < rest)
                continue;
            int kind = 0, value = 0;
            // The short rests of kind 4 to 7 alone are accepted here.
            if (!restFinder->Test(part, stave, kind, value) || kind < 4 || kind > 7)
                continue;
            // Try records the heads. It comes before the rest is added, so that a refusal leaves
            // no half of the pair behind.
            if (!overlapFinder->Try(band, stave))
                return false;
            if (rests)
                rests->AddSymbol(stave, part, kind, value);
            return true;
        }
    } catch (const CLocExc&) {
        // The candidate goes on to the other tests.
    }
    return false;
}

// Gives the remaining candidates the second rest test and after it the trill test, both on the
// page with the masked ink back in place.
void CMultiSymbolFinder::UnmaskedPasses()
{
    if (!restFinder && !trillFinder)
        return;
    // The second test looks at the page as it was before masking; the masked
    // image comes back on every way out.
    struct Unmasked {
        ILocPage* owner;
        bool swapped;
        std::optional<CPageBitmap> runs; // the masked image's, put back unchanged
        explicit Unmasked(ILocPage* o) : owner(o), swapped(o && o->SwapWorkImage())
        {
            if (!swapped)
                return;
            // The masked image's runs are moved out first, since the rebuild makes new ones from
            // the image just swapped in.
            runs = owner->Mask().TakeImageRuns();
            owner->Mask().RebuildImageRuns();
        }
        ~Unmasked()
        {
            if (!swapped)
                return;
            // The image goes back before its runs, so that both describe the same page again when
            // the function is left.
            owner->SwapWorkImage();
            owner->Mask().PutImageRunsBack(runs);
        }
        Unmasked(const Unmasked&) = delete;
        Unmasked& operator=(const Unmasked&) = delete;
    } unmasked(imageOwner);
    for (Candidate& c : candidates) {
        if (!restFinder || c.used)
            continue;
        LTRBRect rect = CandidateEdges(c);
        const int stave = NearestStave(rect);
        if (stave < 0)
            continue;
        int kind = 0, value = 0;
        try {
            if (!restFinder->SecondTest(rect, stave, kind, value))
                continue;
            JoinCutFlags(rect, stave, kind, value, true);
            if (rests)
                rests->AddSymbol(stave, rect, kind, value);
        } catch (const CLocExc&) {}
        // Reached after a find and after an error alike; a candidate the test refuses has left the
        // round above and stays for the trill test.
        c.used = true;
        if (Cancelled())
            break;
    }
    DropUsed();
    // Then the trill test on what is left, on the same unmasked page.
    for (Candidate& c : candidates) {
        if (!trillFinder || Cancelled())
            break;
        if (c.used || c.right < c.left || c.bottom < c.top)
            continue;
        LTRBRect rect{c.left, c.top, c.right, c.bottom};
        const int stave = NearestStave(rect);
        if (stave >= 0 && trillFinder->Try(rect, stave))
            c.used = true;
    }
    DropUsed();
}

namespace {

// Whether some ink of saved within rect (edges included) is erased in now.
bool ErasedInkIn(const LTRBRect& rect, const CWorkImage& saved, const CWorkImage& now)
{
    for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x)
            if (saved.IsInk(x, y) && !now.IsInk(x, y))
                return true;
    return false;
}

// The ink of row y of image within [left, right]: its first and last column,
// false when there is none.
bool InkSpan(const CWorkImage& image, int y, int left, int right, int& first, int& last)
{
    // The start values cross over, so a row without ink ends with last below first, which the
    // result tells.
    first = right + 1;
    last = left - 1;
    for (int x = left; x <= right; ++x)
        if (image.IsInk(x, y)) {
            first = std::min(first, x);
            last = x;
        }
    return last >= first;
}

} // namespace

// Handles a rest whose lower end was erased along with a note head. The erased ink below the
// candidate is put back for one test and taken out again. The candidate's size picks the case:
// with a spacing of 20, a height from 30 on is tried as a quarter rest, a height of 15 to 29 with
// a width up to 25 as an eighth, and others are refused.
bool CMultiSymbolFinder::RestCutByHead(const LTRBRect& r, int stave, const CWorkImage& whole, const CWorkImage& masked,
                                       std::optional<CPageBitmap>& runs, bool& changed)
{
    const int spacing = staves.records[size_t(stave)].spacing;
    const int height = r.bottom - r.top + 1, width = r.right - r.left + 1;
    if (spacing <= 0 || 2 * width < spacing)
        return false;
    if (r.left < 0 || r.top < 0 || r.right >= whole.width || r.bottom + 1 >= whole.height)
        return false;
    const LTRBRect foot{r.left, r.bottom + 1, r.right, std::min(whole.height - 1, r.bottom + spacing)};
    // Ink must have been erased directly under the candidate, or nothing was cut off there.
    if (!ErasedInkIn({foot.left, foot.top, foot.right, foot.top}, whole, masked))
        return false;
    CWorkImageMask& mask = imageOwner->Mask();
    const auto test = [&](const std::vector<LTRBRect>& spans, int want, LTRBRect& rect, int& kind, int& value) {
        // The runs are taken once, before the first change, and kept over all candidates; taking
        // them again would save runs rebuilt for a test.
        if (!changed)
            runs = mask.TakeImageRuns();
        changed = true;
        for (const LTRBRect& span : spans)
            mask.RestoreRect(span, whole);
        mask.RebuildImageRuns();
        bool found = false;
        try {
            found = restFinder->SecondTest(rect, stave, kind, value) && kind == want;
        } catch (const CLocExc&) {}
        // The image is back as it was after each test, but the runs still show the spans. The next
        // test rebuilds them, and RestsCutByHeads puts the first ones back at the end.
        for (const LTRBRect& span : spans)
            mask.RestoreRect(span, masked);
        return found;
    };
    LTRBRect rect{r.left, r.top, r.right, foot.bottom};
    std::vector<LTRBRect> spans;
    int want = 0;
    if (height >= spacing + spacing / 2) {
        // What is left of a quarter rest over a head: the erased rows below
        // come back in its columns (RestoreRect leaves out the last row).
        spans.push_back({foot.left, foot.top, foot.right, foot.bottom + 1});
        want = 4;
    } else if (4 * height >= 3 * spacing && width <= spacing + spacing / 4) {
        // The hook of an eighth rest whose stroke ends in a filled head: the
        // stroke, the narrow rows at the bottom (a stave line across it aside),
        // is carried on through the erased rows along its own slope.
        const auto narrow = [&](int y, int& first, int& last) {
            // A row is narrow up to a third of a spacing: 6 columns for a spacing of 20.
            return InkSpan(masked, y, r.left, r.right, first, last) && 3 * (last - first + 1) <= spacing;
        };
        // The lowest run of narrow rows at least three rows high, within half a spacing.
        int low = r.bottom, lowFirst = 0, lowLast = 0, high = low, highFirst = 0, highLast = 0;
        // A run that is too short sends the search on to the row above it. If none is long enough,
        // low ends up one row above high, run becomes -1 and the check below refuses the
        // candidate.
        for (; low > r.bottom - spacing / 2; low = high - 1) {
            high = low;
            if (!narrow(low, lowFirst, lowLast))
                continue;
            highFirst = lowFirst;
            highLast = lowLast;
            for (int first = 0, last = 0; high > low - spacing / 4 && narrow(high - 1, first, last); --high) {
                highFirst = first;
                highLast = last;
            }
            if (low - high >= 2)
                break;
        }
        // The sums of first and last column are twice the centres, which keeps half columns
        // without fractions. So shift is twice the sideways way over run rows, and the limit of 4
        // * run means at most two columns a row.
        const int run = low - high, shift = (lowFirst + lowLast) - (highFirst + highLast);
        // The stroke falls to the left.
        if (run < 2 || shift > 0 || -shift > 4 * run)
            return false;
        const int stroke = lowLast - lowFirst + 1;
        for (int y = low + 1; y <= foot.bottom; ++y) {
            // Carries the centre on along the slope. Columns 30 to 33 at the top of the run and 26
            // to 29 four rows lower give run 4 and shift -8; four rows below the run the centre is
            // (55 - 8) / 2 = 23, and with a stroke of 4 columns 21 to 25 come back.
            const int centre = (lowFirst + lowLast + shift * (y - low) / run) / 2;
            const int left = std::max(0, centre - stroke / 2), right = std::min(whole.width - 1, centre + stroke / 2);
            if (left <= right)
                spans.push_back({left, y, right + 1, y + 1});
        }
        // The stroke does not lean right, so the last span reaches furthest left; the box must
        // take it in for the test to see it.
        if (!spans.empty())
            rect.left = std::min(rect.left, spans.back().left);
        want = 5;
    }
    if (spans.empty())
        return false;
    // The test may change the rectangle, so the second question starts from a copy.
    const LTRBRect asked = rect;
    int kind = 0, value = 0;
    bool found = test(spans, want, rect, kind, value);
    if (!found) {
        // The net looks at the page as printed, where the other voice's head
        // stands in the rest's square: it is asked again without the masked heads.
        rect = asked;
        found = NetWithoutHeads(spans, stave, whole, masked, rect, kind, value) && kind == want;
    }
    if (!found)
        return false;
    // The rest ends where the head begins: a dot beside the head stays the head's.
    rect.bottom = std::min(rect.bottom, r.bottom);
    try {
        if (rests)
            rests->AddSymbol(stave, rect, kind, value);
    } catch (const CLocExc&) {}
    return true;
}

// Asks the net about a picture built for this one question: white, with the masked page's ink and,
// within the spans, the ink as it was before masking. The work image is not touched. x0 and y0
// tell where the picture lies on the page; an error counts as no rest.
bool CMultiSymbolFinder::NetWithoutHeads(const std::vector<LTRBRect>& spans, int stave, const CWorkImage& whole,
                                         const CWorkImage& masked, LTRBRect& rect, int& kind, int& value)
{
    // The net's square is the stave's height around the rectangle.
    const int reach = 5 * staves.records[size_t(stave)].spacing;
    const int x0 = std::max(0, rect.left - reach), y0 = std::max(0, rect.top - reach);
    const int x1 = std::min(masked.width - 1, rect.right + reach),
              y1 = std::min(masked.height - 1, rect.bottom + reach);
    if (x1 < x0 || y1 < y0)
        return false;
    const int w = x1 - x0 + 1;
    tessel::Image image(w, y1 - y0 + 1, 1, 1, 255);
    unsigned char* p = image.data();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (masked.IsInk(x, y))
                p[size_t(y - y0) * size_t(w) + size_t(x - x0)] = 0;
    // A span's right and bottom edges are exclusive, those of the picture's area inclusive, hence
    // the + 1.
    for (const LTRBRect& span : spans)
        for (int y = std::max(span.top, y0); y < std::min(span.bottom, y1 + 1); ++y)
            for (int x = std::max(span.left, x0); x < std::min(span.right, x1 + 1); ++x)
                if (whole.IsInk(x, y))
                    p[size_t(y - y0) * size_t(w) + size_t(x - x0)] = 0;
    try {
        return restFinder->SecondTestOn(image, x0, y0, rect, stave, kind, value);
    } catch (const CLocExc&) {}
    return false;
}

// Runs after UnmaskedPasses, when the masked image is in place again: it compares that image with
// the one saved before masking and offers the remaining candidates to RestCutByHead. Without a
// saved image of the same size there is nothing to compare.
void CMultiSymbolFinder::RestsCutByHeads()
{
    const CWorkImage* whole = imageOwner ? imageOwner->SavedMask() : nullptr;
    if (!whole || !restFinder || candidates.empty() || Cancelled())
        return;
    CWorkImageMask& mask = imageOwner->Mask();
    std::unique_ptr<CWorkImage> masked = mask.CopyWorkImage();
    if (!masked || masked->width != whole->width || masked->height != whole->height)
        return;
    // The page's runs as the other passes saw them, put back unchanged.
    std::optional<CPageBitmap> runs;
    bool changed = false;
    for (Candidate& c : candidates) {
        if (c.used)
            continue;
        const LTRBRect r = CandidateEdges(c);
        const int stave = NearestStave(r);
        if (stave < 0 || stave >= staves.count)
            continue;
        if (RestCutByHead(r, stave, *whole, *masked, runs, changed))
            c.used = true;
        if (Cancelled())
            break;
    }
    // Once for all candidates, and only if a test has taken the runs out.
    if (changed)
        mask.PutImageRunsBack(runs);
    DropUsed();
}

// Tries two candidates together as one sign, for signs that the cuts broke apart. Both together
// may span at most four mean spacings in width and height. Candidates are only marked used here,
// not moved, so the orders by index stay valid until the caller drops them.
void CMultiSymbolFinder::PairPass()
{
    Compact();
    const int reach = 4 * MeanSpacing();
    const int n = int(candidates.size());
    // The partners of i lie within reach of it horizontally: found through
    // the candidates ordered by left edge, then taken in list order.
    std::vector<int> byLeft(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        byLeft[size_t(i)] = i;
    std::sort(byLeft.begin(), byLeft.end(), [&](int a, int b) {
        // Equal left edges fall back on the index, which makes the order definite.
        return std::tie(candidates[size_t(a)].left, a) < std::tie(candidates[size_t(b)].left, b);
    });
    std::vector<int> near;
    for (int i = 0; i < n; ++i) {
        if (candidates[size_t(i)].used)
            continue;
        {
            const Candidate& a = candidates[size_t(i)];
            // A partner beyond these limits would make the pair too wide, so none is lost. With a
            // reach of 80, a candidate at columns 100 to 130 looks at left edges from 50 to 180;
            // the full size is checked below.
            const int from = a.right - reach, to = a.left + reach;
            auto at = std::lower_bound(byLeft.begin(), byLeft.end(), from,
                                       [&](int k, int x) { return candidates[size_t(k)].left < x; });
            near.clear();
            for (; at != byLeft.end() && candidates[size_t(*at)].left <= to; ++at)
                if (*at > i)
                    near.push_back(*at);
            std::sort(near.begin(), near.end());
        }
        for (int j : near) {
            Candidate& a = candidates[size_t(i)];
            Candidate& b = candidates[size_t(j)];
            if (b.used)
                continue;
            // The union would be the larger of the two again, which the single pass has already
            // offered.
            if (CandidateInside(a, CandidateEdges(b)) || CandidateInside(b, CandidateEdges(a)))
                continue;
            const LTRBRect both{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                                std::max(a.bottom, b.bottom)};
            if (both.right - both.left > reach || both.bottom - both.top > reach)
                continue;
            LTRBRect rect = both;
            if (!TryCandidate(rect))
                continue;
            // The pair is taken, and with it whatever lies inside the found sign or the pair's
            // box, so that its fragments are not offered again. Such a candidate starts at from or
            // right of it, which lets the search begin there.
            a.used = b.used = true;
            const int from = std::min(rect.left, both.left), to = std::max(rect.right, both.right);
            for (auto at = std::lower_bound(byLeft.begin(), byLeft.end(), from,
                                            [&](int k, int x) { return candidates[size_t(k)].left < x; });
                 at != byLeft.end() && candidates[size_t(*at)].left <= to; ++at) {
                Candidate& c = candidates[size_t(*at)];
                if (!c.used && (CandidateInside(c, rect) || CandidateInside(c, both)))
                    c.used = true;
            }
            break;
        }
        if (Cancelled())
            return;
    }
}

// Hands over the arpeggio pieces noted in the single pass whose candidates are still free after
// the pairs. DropUsed has changed the indices by now, so a piece finds its candidate by its
// rectangle; one whose candidate a pair took is left out.
void CMultiSymbolFinder::AddPendingPieces()
{
    if (pendingPieces.empty())
        return;
    std::sort(pendingPieces.begin(), pendingPieces.end(), [](const PendingPiece& a, const PendingPiece& b) {
        return std::tie(a.rect.left, a.rect.top, a.rect.right, a.rect.bottom)
               < std::tie(b.rect.left, b.rect.top, b.rect.right, b.rect.bottom);
    });
    for (Candidate& c : candidates) {
        if (c.used)
            continue;
        const LTRBRect key{c.left, c.top, c.right, c.bottom};
        auto at = std::lower_bound(pendingPieces.begin(), pendingPieces.end(), key,
                                   [](const PendingPiece& p, const LTRBRect& r) {
                                       return std::tie(p.rect.left, p.rect.top, p.rect.right, p.rect.bottom)
                                              < std::tie(r.left, r.top, r.right, r.bottom);
                                   });
        if (at == pendingPieces.end() || !(at->rect == key))
            continue;
        arpeggioLines->AddLine(at->piece.left, at->piece.top, at->piece.right, at->piece.bottom, at->stave);
        c.used = true;
    }
    pendingPieces.clear();
}

// Runs the tests from the surest unit to the more special ones: single boxes, pairs, postponed
// pieces, boxes under found heads, and last the rests that need the unmasked ink. Each step sees
// what the earlier ones left. Compact comes first because the passes below do not look at dead
// marks.
void CMultiSymbolFinder::RunPasses(IProgressJob*)
{
    Compact();
    pendingPieces.clear();
    singlePass = true;
    for (Candidate& c : candidates) {
        if (c.used || c.right < c.left || c.bottom < c.top)
            continue;
        XYWHRect box{c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1};
        container.ClipRectToPage(box);
        if (box.width <= 0 || box.height <= 0)
            continue;
        LTRBRect rect{box.x, box.y, box.x + box.width - 1, box.y + box.height - 1};
        if (TryCandidate(rect))
            c.used = true;
    }
    // From here on an arpeggio piece is added at once, as a pair will not be joined to anything
    // further.
    singlePass = false;
    if ((mode & kPairs) && !Cancelled()) {
        DropUsed();
        PairPass();
        DropUsed();
    }
    AddPendingPieces();
    DropUsed();
    if ((mode & kOverlap) && overlapFinder) {
        std::vector<XYWHRect> covered;
        overlapFinder->Covered(covered);
        for (const XYWHRect& r : covered)
            for (Candidate& c : candidates) {
                const XYWHRect box{c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1};
                const int64_t smaller = std::min(int64_t(box.width) * box.height, int64_t(r.width) * r.height);
                // A candidate goes when it shares more than 39.9 percent of the smaller box's area
                // with a found head. If the smaller box has 100 pixels, 40 shared ones are enough
                // and 39 are not.
                if (smaller > 0 && int64_t(RectOverlapArea(box, r)) * 1000 > 399 * smaller)
                    c.used = true;
            }
        DropUsed();
    }
    if ((mode & kRests) && !Cancelled()) {
        UnmaskedPasses();
        RestsCutByHeads();
    }
}

// Cuts the page, then tests the pieces, as two progress steps. A cancel after the cutting skips
// the tests; the untested candidates stay and CollectRemaining still lists them. The result is 0
// in either case.
int CMultiSymbolFinder::Run(IProgressJob* progress)
{
    if (progress)
        progress->BeginSubRange(2);
    Segment();
    if (progress)
        progress->Step();
    if (!Cancelled()) {
        RunPasses(progress);
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
    return 0;
}

// Appends the candidates nobody took, with inclusive edges turned into sizes. It also works while
// the index is open, when united candidates are still in the list and must be left out.
void CMultiSymbolFinder::CollectRemaining(std::vector<XYWHRect>& list) const
{
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (!c.used && !(index.active && index.dead[i]))
            list.push_back({c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1});
    }
}

// The localizer is kept by reference and must outlive the finder.
CStemlessHeadFinder::CStemlessHeadFinder(ILocPage& page, CNoteLocalizer& notes)
    : test(std::make_unique<CStemlessHeadTest>(page)), notes(notes)
{}

CStemlessHeadFinder::~CStemlessHeadFinder() = default;

// Looks for stemless heads in the box and records them in two places: with the notes, and in
// heads, which Covered returns so that candidates over them can be dropped. rect itself is not
// changed.
bool CStemlessHeadFinder::Try(LTRBRect& rect, int stave)
{
    // The candidates' edges are inclusive, the test's box is not.
    const LTRBRect box{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    if (!test->FindHeads(box, stave))
        return false;
    const CStemlessHeadGroup& group = test->Group();
    for (int k = 0; k < std::min<int>(group.count, kMaxGroupHeads); ++k)
        heads.push_back(LTRBToXYWH(group.rects[size_t(k)]));
    notes.AddStemlessHeads(stave, group);
    return true;
}

// The same search as Try without recording anything. heads becomes the box around all heads of the
// group, with inclusive edges, and is not written when none is found.
bool CStemlessHeadFinder::HeadsIn(const LTRBRect& rect, int stave, LTRBRect& heads)
{
    const LTRBRect box{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    if (!test->FindHeads(box, stave))
        return false;
    const CStemlessHeadGroup& group = test->Group();
    const int count = std::min<int>(group.count, kMaxGroupHeads);
    if (count <= 0)
        return false;
    heads = group.rects[0];
    for (int k = 1; k < count; ++k) {
        const LTRBRect& r = group.rects[size_t(k)];
        heads = {std::min(heads.left, r.left), std::min(heads.top, r.top), std::max(heads.right, r.right),
                 std::max(heads.bottom, r.bottom)};
    }
    // The group's boxes end one past their last column and row.
    heads.right -= 1;
    heads.bottom -= 1;
    return true;
}

// Appends to the list; it holds the heads of all successful Try calls so far.
void CStemlessHeadFinder::Covered(std::vector<XYWHRect>& out) const
{
    out.insert(out.end(), heads.begin(), heads.end());
}

CShapeRestFinder::CShapeRestFinder(ILocPage& page, tessel::Tessel* engine)
    : shapes(std::make_unique<CRestShapeRecognizer>(&page, page.Bitmap(), page.StaveTableRef(), engine))
{}

CShapeRestFinder::~CShapeRestFinder() = default;

// The edges are widened by one for the recogniser and brought back after it: columns 10 to 19 go
// in as 10 to 20. rect, kind and value are written only when a rest is found.
bool CShapeRestFinder::Test(LTRBRect& rect, int stave, int& kind, int& value)
{
    // The recogniser's boxes end one past their last column and row.
    LTRBRect box{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    int code = 0, confidence = 0;
    if (!shapes->RecognizeRest(box, stave, code, confidence))
        return false;
    rect = {box.left, box.top, box.right - 1, box.bottom - 1};
    kind = code;
    value = confidence;
    return true;
}

bool CShapeRestFinder::SecondTest(LTRBRect& rect, int stave, int& kind, int& value)
{
    // No picture of its own: the net then looks at the page's image, which is why UnmaskedPasses
    // swaps that image first.
    return SecondTestOn(nullptr, 0, 0, rect, stave, kind, value);
}

bool CShapeRestFinder::SecondTestOn(const tessel::Image& image, int x0, int y0, LTRBRect& rect, int stave, int& kind,
                                    int& value)
{
    return SecondTestOn(&image, x0, y0, rect, stave, kind, value);
}

// Both forms of the second test end here. A result counts when the net gives a box with an area
// and a code from 2 to 7; rect then becomes the net's box, with inclusive edges. value holds the
// net's class code, where Test gives a confidence.
bool CShapeRestFinder::SecondTestOn(const tessel::Image* image, int x0, int y0, LTRBRect& rect, int stave, int& kind,
                                    int& value)
{
    tessel::SymbolData result;
    int code = kNoRest;
    shapes->ClassifyRestByNet(result, {rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1},
                              stave, code, image, x0, y0);
    if (result.width <= 0 || result.height <= 0 || code < 2 || code > 7)
        return false;
    rect = {result.x, result.y, result.x + result.width - 1, result.y + result.height - 1};
    kind = code;
    value = result.classCode;
    return true;
}
