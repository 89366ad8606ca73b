/*
 * Finds fretted-chord grids in an area above a stave and turns them into chord records on the
 * page. FindChordDiagrams gathers tall vertical lines, GroupDiagramLines joins evenly spaced
 * neighbours into a candidate box, and RecognizeChordDiagram measures fret and string lines in
 * that box, repairs their spacing and reads dots, rings and a barre bracket. Accepted boxes go to
 * the found list, the page's chord store and its guitar zones. Distances are scaled by u, the
 * stave spacing or the measured line pitch, so few limits are plain pixel counts. Lines are
 * half-open ranges: start is inside, end is one past.
 */
#include "recognition/localisers/ChordDiagrams.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveLocalizer.h"
#include "recognition/run/PageBitmap.h"
#include "recognition/run/StaveTable.h"

namespace {

// Runs of values at or above the level, at most limit of them; false when more would follow.
std::vector<CChordDiagramSearch::Line> RunsAtLeast(const std::vector<int>& values, int level, int offset) {
    // Indices become page coordinates by adding offset: values 1, 5, 6, 2 with level 5 and offset
    // 100 give the single run 101 to 103. The number of runs is not capped here, so a caller with
    // a fixed limit must cut the list itself.
    std::vector<CChordDiagramSearch::Line> runs;
    for (int i = 0; i < int(values.size());) {
        if (values[size_t(i)] < level) {
            ++i;
            continue;
        }
        int j = i;
        while (j < int(values.size()) && values[size_t(j)] >= level) ++j;
        runs.push_back({offset + i, offset + j});
        i = j;
    }
    return runs;
}

using Line = CChordDiagramSearch::Line;
constexpr int kMaxLines = CChordDiagramSearch::kMaxLines;

// Rounds up: 10 to 13 gives 12, and 10 to 12 gives 11. Pitches are differences of these centres,
// so lines of unequal thickness can still be compared.
int Centre(const Line& l) { return (l.start + l.end + 1) / 2; }

// Adds the line when the list has room; a line that does not fit is not added.
bool Append(std::vector<Line>& lines, const Line& line) {
    if (int(lines.size()) >= kMaxLines) return false;
    lines.push_back(line);
    return true;
}

}  // namespace

// Walks down the row counts once, alternating between a line and the weaker rows before the next.
// R is the ink a row needs to belong to a line, Q a quarter of the system height. Positions stay
// relative to rows until a line is stored, when offset is added.
std::vector<CChordDiagramSearch::Line> CChordDiagramSearch::FretLines(const std::vector<int>& rows, int offset, int R,
                                                                      int Q) const {
    std::vector<Line> lines;
    const int n = int(rows.size());
    // Three quarters of R: with R at 40, rows of 30 and up count as holding much ink for the lead
    // and the tail.
    const int low = R - R / 4;
    int y = 0;
    while (y < n && rows[size_t(y)] < R) ++y;
    int lead = 0;
    while (y < n && int(lines.size()) < kMaxLines) {
        // The line's rows; the nut also takes every row up to 2u below its first.
        const int first = y;
        // While no line has been stored, weak rows directly below the start are absorbed as well,
        // so a nut printed with ragged or broken edges stays one line.
        int end = y + 1;
        while (end < n && (rows[size_t(end)] >= R || (lines.empty() && end <= first + 2 * u))) ++end;
        Line line{first, end};
        // The limit is the larger of the two, so a small Q cannot make lines of up to 2u count as
        // too thick.
        if (line.end - line.start > std::max(Q / 2, 2 * u)) {
            // Too thick: narrowed to the rows around its largest count.
            int peak = first;
            // The strict comparison keeps the topmost of several equal peaks; the narrowed line
            // starts there and grows only downwards.
            for (int k = first; k < end; ++k)
                if (rows[size_t(k)] > rows[size_t(peak)]) peak = k;
            // Keeps rows within about an eighth of the peak: a largest count of 40 gives near 35,
            // so the line runs on while rows hold 36 or more.
            const int largest = rows[size_t(peak)], near = largest - (largest + 4) / 8;
            int stop = peak + 1;
            while (stop < end && rows[size_t(stop)] > near) ++stop;
            line = {peak, stop};
        }
        // Even after narrowing, a thick band is dropped: with Q at 20 and u at 5 the limit is the
        // smaller of 12 and 15, so 11 rows pass and 12 do not.
        const bool counted = line.end - line.start < std::min(Q / 2 + Q / 8, 3 * u);
        if (counted) lines.push_back({offset + line.start, offset + line.end});
        // The tail: rows just under the line that fall steeply but still hold much ink.
        int tail = 0;
        // Each tail row must hold more than Q less ink than the row two above it. The test on k
        // keeps that index from going below zero.
        for (int k = end; k < n && k >= 2; ++k, ++tail) {
            const int c = rows[size_t(k)];
            if (c < low || c > R || c >= rows[size_t(k - 2)] - Q) break;
        }
        // A line with a long lead and tail is the sloping edge of a larger shape.
        if (counted && lead > u / 2 && tail > u / 2 && lead + tail - (line.end - line.start) >= u) lines.pop_back();
        // The next line starts at the first row above R; the rows before it
        // holding much ink, the tail included, are its lead.
        lead = 0;
        // Scanning resumes at the end of the full band, not of the narrowed line, so the rest of a
        // thick band is not read as another line.
        y = end;
        // A row exactly at R can open the first band but not a later one, since this loop skips it
        // while the loop before the first band stops on it.
        while (y < n && rows[size_t(y)] <= R) {
            if (rows[size_t(y)] >= low) ++lead;
            ++y;
        }
    }
    return lines;
}

// Evens out a list of lines in place: it finds the dominant pitch, then removes surplus lines,
// then fills double gaps. Removal comes first so that a false line does not hide a gap that needs
// filling. Used for frets and strings alike, with hint as the rough pitch expected.
void CChordDiagramSearch::RegulariseLines(std::vector<Line>& lines, int hint) const {
    const int n = int(lines.size());
    // Two lines give only one gap, which cannot show which pitch is the usual one.
    if (n < 3) return;
    // The most frequent pitch between line centres; gaps over one line are
    // taken too when below 1.5 hints.
    std::vector<std::pair<int, int>> clusters;  // mean, count
    // Puts a distance into the first cluster whose mean lies within u of it, or opens a new
    // cluster.
    auto cluster = [&](int d) {
        auto it = std::find_if(clusters.begin(), clusters.end(),
                               [&](const auto& c) { return std::abs(c.first - d) <= u; });
        if (it == clusters.end()) {
            clusters.push_back({d, 1});
        } else {
            // Rounded running mean: a mean of 20 from two gaps, joined by a gap of 22, becomes (40
            // + 22 + 1) / 3 = 21.
            it->first = (it->first * it->second + d + (it->second + 1) / 2) / (it->second + 1);
            ++it->second;
        }
    };
    for (int i = 0; i + 1 < n; ++i) {
        cluster(Centre(lines[size_t(i + 1)]) - Centre(lines[size_t(i)]));
        if (i + 2 < n) {
            // Where a false line splits a pitch, the true pitch shows only across two gaps. With a
            // hint of 20, such distances count when below 30; longer ones are more likely two real
            // pitches.
            const int d = Centre(lines[size_t(i + 2)]) - Centre(lines[size_t(i)]);
            if (2 * d < 3 * hint) cluster(d);
        }
    }
    std::pair<int, int> best{0, 0};
    // On equal counts the larger pitch wins, which favours the whole pitch over the pieces of a
    // split one.
    for (const auto& c : clusters)
        if (c.second > best.second || (c.second == best.second && c.first > best.first)) best = c;
    const int p = best.first;
    if (p <= 0) return;
    // Reads the current list on each call, so the gaps are right again straight after an erase or
    // insert.
    auto gap = [&](size_t i) { return Centre(lines[i + 1]) - Centre(lines[i]); };
    // A crowded start: the first line goes.
    if (lines.size() >= 4 && 2 * gap(0) < p && 4 * gap(1) < 3 * p) lines.erase(lines.begin());
    // A line splitting one pitch into two short gaps goes.
    for (size_t i = 1; i + 1 < lines.size();) {
        // With p at 20 and u at 2, gaps of 9 and 11 add up to 20 and both lie below 18, so the
        // line between them goes. The index then stays put, and the merged gap is tested with its
        // next neighbour.
        const int a = gap(i - 1), b = gap(i), sum = a + b, off = std::abs(sum - p);
        if ((a < p - u && b < p - u && off <= u) || (a < p && b < p && p - a >= off && p - b >= off))
            lines.erase(lines.begin() + long(i));
        else
            ++i;
    }
    // A gap of two pitches gets the missing line in its middle.
    for (size_t i = 0; i + 1 < lines.size() && int(lines.size()) < kMaxLines; ++i) {
        // With p at 20 and u at 2 the tolerance is 4, so gaps from 36 to 44 are filled.
        if (std::abs(gap(i) - 2 * p) > std::min(p / 2, 2 * u)) continue;
        const int middle = (Centre(lines[i]) + Centre(lines[i + 1])) / 2;
        // The new line takes the thickness of the one before it: centres 10 and 50 with thickness
        // 4 give a line from 28 to 32.
        const int half = (lines[i].end - lines[i].start) / 2;
        lines.insert(lines.begin() + long(i + 1), Line{middle - half, middle - half + (lines[i].end - lines[i].start)});
        // Together with the loop's own step this passes over both halves of the filled gap.
        ++i;
    }
}

// Height from the top line of the first stave to the bottom line of the last stave in the linked
// system holding this one. A stave outside the table gives 0, which the recogniser replaces by
// four stave spacings.
int CChordDiagramSearch::SystemHeight(int stave) const {
    const CStaveTable* table = page.StaveTableRef();
    // The stored count is limited to the table's capacity, since it bounds the record indices
    // below.
    const int count = table ? std::clamp(int(table->count), 0, kMaxStaves) : 0;
    if (stave < 0 || stave >= count) return 0;
    // A record's link flag ties it to the stave after it, so the upward walk tests the record
    // before first and the downward walk tests last itself.
    int first = stave, last = stave;
    while (first > 0 && (table->records[size_t(first - 1)].systemLinks & LINK_NEXT)) --first;
    while (last + 1 < count && (table->records[size_t(last)].systemLinks & LINK_NEXT)) ++last;
    const CStaveCut& top = table->records[size_t(first)].First();
    const CStaveCut& bottom = table->records[size_t(last)].First();
    // Clamping the line count to at least 1 keeps the index valid for a cut without lines.
    return bottom.lineY[std::clamp(int(bottom.lineCount), 1, kMaxCutLines) - 1] - top.lineY[0];
}

// Returns 0 when there is no table or the stave lies past its end; FindChordDiagrams takes that as
// nothing to search.
int CChordDiagramSearch::Spacing(int stave) const {
    const CStaveTable* table = page.StaveTableRef();
    if (!table || stave < 0 || stave >= std::min<int>(table->count, kMaxStaves)) return 0;
    return table->records[size_t(stave)].spacing;
}

// Ink in one column between two rows, with the rows clipped to the page. A column off the page or
// an empty range gives 0, so callers may pass windows that overhang the edge.
int CChordDiagramSearch::ColumnCount(int x, int top, int bottom) const {
    if (x < 0 || x >= bitmap.Width()) return 0;
    top = std::max(top, 0), bottom = std::min(bottom, bitmap.Height());
    if (bottom <= top) return 0;
    int16_t count = 0;
    int lo, hi, mean;
    ShortRect r;
    SetShortRect(r, x, top, x + 1, bottom);
    bitmap.ColumnProfile(r, lo, hi, mean, &count);
    return count;
}

// The row counterpart of ColumnCount, clipped left and right in the same way.
int CChordDiagramSearch::RowCount(int y, int left, int right) const {
    if (y < 0 || y >= bitmap.Height()) return 0;
    left = std::max(left, 0), right = std::min(right, bitmap.Width());
    if (right <= left) return 0;
    int16_t count = 0;
    int lo, hi, mean;
    ShortRect r;
    SetShortRect(r, left, y, right, y + 1);
    bitmap.RowProfile(r, lo, hi, mean, &count);
    return count;
}

// Longest black run, colour 0, in any column of the window; an empty line when there is none. On
// equal lengths the leftmost, then topmost, run is kept.
CChordDiagramSearch::Line CChordDiagramSearch::LongestColumnRun(int left, int right, int top, int bottom) const {
    Line best;
    top = std::max(top, 0), bottom = std::min(bottom, bitmap.Height());
    for (int x = std::max(left, 0); x < std::min(right, bitmap.Width()); ++x)
        for (int y = top; y < bottom;) {
            int start = y, end = 0;
            const int colour = bitmap.FindColumnRun(x, start, end);
            // A run that does not move past y would repeat the same step for ever.
            if (end <= y) break;
            if (colour == 0) {
                // Only the part inside the window counts, so a long stroke crossing it cannot
                // exceed the window's height.
                const Line run{std::max(start, top), std::min(end, bottom)};
                if (run.end - run.start > best.end - best.start) best = run;
            }
            y = end;
        }
    return best;
}

// Unlike the column version, the run found is not clipped to left and right: it may reach outside
// the window, cut only at the page's right edge. The dot test relies on this, searching just the
// string's width but measuring the whole blob. The row is written only when a run is found, so a
// caller presets it.
CChordDiagramSearch::Line CChordDiagramSearch::LongestRowRun(int left, int right, int top, int bottom,
                                                             int* row) const {
    Line best;
    top = std::max(top, 0), bottom = std::min(bottom, bitmap.Height());
    for (int y = top; y < bottom; ++y)
        for (int x = std::max(left, 0); x < std::min(right, bitmap.Width());) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            end = std::min(end, bitmap.Width());
            if (end <= x) break;
            if (colour == 0 && end - start > best.end - best.start) {
                best = {start, end};
                if (row) *row = y;
            }
            x = end;
        }
    return best;
}

// Skips a box whose four sides all lie within 5 pixels of a zone already held, whatever stave that
// zone was added for, so a repeated search does not pile up copies.
void CChordDiagramSearch::AddZone(int stave, const LTRBRect& box) {
    for (int i = 0; i < page.guitar.GetCount(); ++i) {
        const LTRBRect& r = page.guitar.GetItem(i).rect;
        if (std::abs(r.left - box.left) <= 5 && std::abs(r.top - box.top) <= 5 && std::abs(r.right - box.right) <= 5 &&
            std::abs(r.bottom - box.bottom) <= 5)
            return;
    }
    page.guitar.AddItem(stave, box, -1);
}

void CChordDiagramSearch::FindChordDiagrams(int stave, const LTRBRect& areaIn) {
    // Cleared before the early returns, so results of an earlier call never remain.
    found.clear();
    const int sp = Spacing(stave);
    if (suppressed || sp <= 0) return;
    LTRBRect area = areaIn;
    area.left = std::max(area.left, 0), area.top = std::max(area.top, 0);
    area.right = std::min(area.right, bitmap.Width()), area.bottom = std::min(area.bottom, bitmap.Height());
    if (area.right <= area.left || area.bottom <= area.top) return;
    // The vertical lines: columns holding enough ink, each narrowed to its core.
    std::vector<int> counts(static_cast<size_t>(area.right - area.left));
    for (int x = area.left; x < area.right; ++x) counts[size_t(x - area.left)] = ColumnCount(x, area.top, area.bottom);
    std::vector<Entry> entries;
    // With a spacing of 20 a column needs 45 black pixels, a little over two spaces, to count as
    // part of a vertical line.
    for (const Line& run : RunsAtLeast(counts, 2 * sp + sp / 4, area.left)) {
        int peak = run.start;
        for (int x = run.start; x < run.end; ++x)
            if (counts[size_t(x - area.left)] > counts[size_t(peak - area.left)]) peak = x;
        // The core keeps neighbours within an eighth of the peak: for a largest count of 80,
        // columns down to 70 stay and weaker edges are cut away.
        const int largest = counts[size_t(peak - area.left)], near = (largest + 4) / 8;
        int a = peak, b = peak + 1;
        while (a > run.start && largest - counts[size_t(a - 1 - area.left)] <= near) --a;
        while (b < run.end && largest - counts[size_t(b - area.left)] <= near) ++b;
        // The column count may add up separate pieces, so the line's vertical extent comes from
        // its longest unbroken run.
        const Line rows = LongestColumnRun(a, b, area.top, area.bottom);
        if (rows.end <= rows.start) continue;
        entries.push_back({a, b - a, rows.start, rows.end - rows.start});
    }
    GroupDiagramLines(stave, entries, sp);
}

// Expects entries ordered from left to right, as the column scan leaves them. From each start it
// estimates the pitch, extends the group while gaps fit, and hands a large enough group to the
// recogniser.
void CChordDiagramSearch::GroupDiagramLines(int stave, std::vector<Entry>& entries, int sp) {
    const int n = int(entries.size());
    auto centre = [&](int i) { return entries[size_t(i)].x + (entries[size_t(i)].width + 1) / 2; };
    for (int i = 0; i + 1 < n;) {
        // The most frequent distance between neighbours from i on.
        std::vector<std::pair<int, int>> clusters;  // mean, count
        // Looks at no more than 20 gaps and stops at one wider than two spaces, so a diagram
        // further right does not affect this pitch.
        for (int k = i; k + 1 < n && k < i + 20; ++k) {
            const int d = centre(k + 1) - centre(k);
            if (d > 2 * sp) break;
            auto it = std::find_if(clusters.begin(), clusters.end(),
                                   [&](const auto& c) { return std::abs(c.first - d) <= (u + 1) / 2; });
            if (it == clusters.end()) {
                clusters.push_back({d, 1});
            } else {
                it->first = (it->first * it->second + d + (it->second + 1) / 2) / (it->second + 1);
                ++it->second;
            }
        }
        int t = sp;
        std::pair<int, int> best{0, 0};
        for (const auto& c : clusters)
            if (c.second > best.second || (c.second == best.second && c.first > best.first)) best = c;
        // A pitch needs two agreeing gaps and a plausible size, otherwise the stave spacing stands
        // in. With a spacing of 20 the upper bound is 35.
        if (best.second >= 2 && best.first >= 2 * u && best.first < sp + sp / 4 + sp / 2) t = best.first;
        int j = i;
        // For a pitch of 20 and u at 2 the tolerance is 5, so neighbours 15 to 25 apart belong
        // together.
        while (j + 1 < n && std::abs(centre(j + 1) - centre(j) - t) <= std::max(u, t / 4)) {
            const Entry& a = entries[size_t(j)];
            const Entry& b = entries[size_t(j + 1)];
            // Lines whose vertical extents do not meet belong to different shapes, even when their
            // spacing fits.
            if (b.top > a.top + a.height || a.top > b.top + b.height) break;
            ++j;
        }
        const int size = j - i + 1;
        // A positive wanted asks for exactly that many lines; otherwise four are enough. On
        // failure only one line is skipped, so a stray line at the left does not spoil the group
        // behind it.
        if (wanted > 0 ? size != wanted : size < 4) {
            ++i;
            continue;
        }
        LTRBRect box{entries[size_t(i)].x, entries[size_t(i)].top, entries[size_t(j)].x + entries[size_t(j)].width,
                     entries[size_t(i)].top + entries[size_t(i)].height};
        for (int k = i; k <= j; ++k) {
            box.top = std::min(box.top, entries[size_t(k)].top);
            box.bottom = std::max(box.bottom, entries[size_t(k)].top + entries[size_t(k)].height);
        }
        if (const CStaveLocalizer* s = stave < page.GetStaveCount() ? page.GetStaveAt(stave) : nullptr) {
            int top = 0, bottom = 0;
            s->GetStaveLinesAt(box.left, top, bottom);
            // Keeps the box one and a half u clear of the stave's top line, whose long row of ink
            // could pass for a fret.
            if (top > 0) box.bottom = std::min(box.bottom, top - u - u / 2);
        }
        CGuitarChunkData chord;
        // The recogniser shrinks box to the grid on success, so what is stored below is the
        // refined box, not the candidate.
        if (box.bottom > box.top && RecognizeChordDiagram(stave, box, t, chord)) {
            found.push_back(box);
            page.guitarChords.AddChord(stave, box, chord);
            AddZone(stave, box);
        }
        // The group's lines are used up even when recognition fails.
        i = j + 1;
    }
}

// Tests the lowest connected block of inked rows in the window. At least one row strictly between
// its top and bottom must show two or more runs, and the shape must overlap the string's columns.
bool CChordDiagramSearch::IsRing(const LTRBRect& window, int g, const Line& string) const {
    // The rows holding ink, from the lowest up; a ring has one run, two runs
    // around its hole, then one run again, and stays within 1.5 string pitches.
    int bottom = -1;
    for (int y = window.bottom - 1; y >= window.top && bottom < 0; --y)
        if (RowCount(y, window.left, window.right) > 0) bottom = y;
    if (bottom < 0) return false;
    int top = bottom;
    while (top - 1 >= window.top && RowCount(top - 1, window.left, window.right) > 0) --top;
    if (bottom - top + 1 >= g + g / 2) return false;
    // Starts inverted, so the first run sets both sides.
    int left = window.right, right = window.left, twoRuns = 0;
    for (int y = top; y <= bottom; ++y) {
        int runs = 0;
        for (int x = window.left; x < window.right;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            end = std::min(end, window.right);
            if (end <= x) break;
            if (colour == 0) {
                ++runs;
                left = std::min(left, std::max(start, window.left));
                right = std::max(right, end);
            }
            x = end;
        }
        if (runs >= 2 && y != top && y != bottom) ++twoRuns;
    }
    return twoRuns > 0 && right - left < g + g / 2 && left < string.end && right > string.start;
}

// Looks for a horizontal bar with a short stroke hanging from each end. The bracket is written
// only on success; its bottom is the end of the left hook.
bool CChordDiagramSearch::FindBarreBracket(const LTRBRect& window, int g, LTRBRect& bracket) const {
    int row = -1;
    const Line line = LongestRowRun(window.left, window.right, window.top, window.bottom, &row);
    // The bar must span most of a string pitch: with g at 24, at least 21 pixels.
    if (row < 0 || line.end - line.start < g - g / 8) return false;
    // Thickness is measured in the middle column, away from the hooks. The search goes 2u below
    // the window so that a bar near its lower edge is seen in full.
    const Line thick = LongestColumnRun((line.start + line.end) / 2, (line.start + line.end) / 2 + 1, window.top,
                                        window.bottom + 2 * u);
    if (thick.end - thick.start > 2 * u - 1) return false;
    const int below = thick.end;
    // Gives the hook's end, or -1. The run has to begin on the row just below the bar; ink further
    // down, separated by a gap, is no hook.
    auto hook = [&](int x) {
        const Line run = LongestColumnRun(x, x + 1, below, below + g);
        return run.start == below && run.end - run.start >= (u + 1) / 2 ? run.end : -1;
    };
    const int leftEnd = hook(line.start), rightEnd = hook(line.end - 1);
    if (leftEnd < 0 || rightEnd < 0) return false;
    bracket = {line.start, thick.start, line.end, leftEnd};
    return true;
}

// Reads the grid in box with g as the string pitch. Box is changed only on success, and chord is
// reset only after the line checks have passed. The order matters: a missing last fret is added
// before the spacing is evened out, and marks are read from the final lines.
bool CChordDiagramSearch::RecognizeChordDiagram(int stave, LTRBRect& box, int g, CGuitarChunkData& chord) {
    const int W = box.right - box.left, H = box.bottom - box.top;
    if (W <= 0 || H <= 0) return false;
    const int sp = Spacing(stave);
    int system = SystemHeight(stave);
    if (system <= 0) system = 4 * std::max(sp, 1);
    const int Q = (system + 2) / 4;
    // Fret lines: rows holding most of the box's width.
    std::vector<int> rows(static_cast<size_t>(H));
    int64_t sum = 0;
    int M = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        rows[size_t(y - box.top)] = RowCount(y, box.left, box.right);
        sum += rows[size_t(y - box.top)];
        M = std::max(M, rows[size_t(y - box.top)]);
    }
    const int m = int(sum / H);
    // The level is the larger of about five eighths of the width and a value a quarter of the way
    // from mean to maximum. For a width of 80, mean 30 and maximum 78 these are 50 and 42, so a
    // fret row needs 50.
    std::vector<Line> frets = FretLines(rows, box.top, std::max(W - W / 8 - W / 4, m + (M - m) / 4), Q);
    // String lines: columns holding most of the box's height.
    std::vector<int> columns(static_cast<size_t>(W));
    for (int x = box.left; x < box.right; ++x) columns[size_t(x - box.left)] = ColumnCount(x, box.top, box.bottom);
    // For a height of 80, a string column needs 51 black pixels.
    std::vector<Line> strings = RunsAtLeast(columns, H - H / 8 - H / 4 + 1, box.left);
    if (int(strings.size()) > kMaxLines) strings.resize(kMaxLines);
    if (frets.size() < 4 || strings.size() < 4) return false;
    // The grid stands above its stave and below the stave above.
    if (const CStaveLocalizer* s = stave < page.GetStaveCount() ? page.GetStaveAt(stave) : nullptr) {
        int top = 0, bottom = 0;
        s->GetStaveLinesAt(box.left, top, bottom);
        if (frets.back().end > top) return false;
        if (stave > 0 && page.GetStaveAt(stave - 1)) {
            page.GetStaveAt(stave - 1)->GetStaveLinesAt(box.left, top, bottom);
            if (frets.front().start < bottom) return false;
        }
    }
    if (strings.size() >= 7 && strings.back().end - strings.front().start >= 2 * system) return false;
    // With just four strings, a middle gap wider than the first by half a pitch suggests two
    // separate pairs of lines.
    if (strings.size() == 4 && (strings[2].start - strings[1].end) - (strings[1].start - strings[0].end) >= g / 2)
        return false;
    {
        // A missing bottom fret line: most strings run on for half a pitch or more below the last.
        const int F = int(frets.size()), S = int(strings.size());
        const int c = Centre(frets.back());
        // Half the mean fret pitch: five frets spanning 80 rows give (80 + 2) / 4 = 20, halved to
        // 10. F is at least 4 here, so the divisor cannot be zero.
        const int h2 = ((frets.back().end - frets.front().end + F / 2) / (F - 1)) / 2;
        int k = 0, overshoot = 0;
        for (const Line& string : strings) {
            const Line run = LongestColumnRun(string.start, string.end, box.top, box.bottom);
            if (run.end - c >= h2 && h2 > 0) ++k, overshoot += run.end - c;
        }
        // Needs about three quarters of the strings or more: 4 of 4, or 5 of 6.
        if (k > 0 && k >= (S + 1) - (S + 2) / 4) {
            const int shift = (overshoot + (k + 1) / 2) / k;
            // The added line copies the last one, moved down by the mean overshoot; with the list
            // already full it is left out.
            Append(frets, {frets.back().start + shift, frets.back().end + shift});
        }
    }
    RegulariseLines(frets, Q);
    RegulariseLines(strings, Q);
    // Counted afresh, because evening out may have added or removed lines.
    const int F = int(frets.size()), S = int(strings.size());
    // The record holds 4-bit counts and 16 string entries.
    if (F < 4 || S < 4 || F > kMaxRecordLines || S > kMaxRecordLines) return false;
    int widths = 0;
    for (const Line& s : strings) widths += s.end - s.start;
    const int w = (widths + (S + 2) / 2) / S;
    const int ps = (strings.back().end - strings.front().start + (S + 2) / 2) / (S - 1);
    chord = CGuitarChunkData{};
    // Strings go in the high four bits and frets in the low four: 6 strings and 5 fret lines give
    // 0x65.
    chord.stringsAndFrets = uint8_t((S << 4) | (F & 0x0F));
    // Finger dots: the longest horizontal run through a string in a fret space.
    for (int s = 0; s < S; ++s) {
        int bestLength = 0;
        for (int f = 1; f < F; ++f) {
            int top = frets[size_t(f - 1)].end, bottom = frets[size_t(f)].start;
            if (bottom - top > 2 * u) {
                // Keeps clear of ink along the fret lines: with u at 2, a space of 20 rows loses 5
                // at each side and the middle 10 are searched.
                const int shrink = std::max((u + 1) / 2, (bottom - top + 2) / 4);
                top += shrink, bottom -= shrink;
            }
            if (bottom <= top) continue;
            const Line run = LongestRowRun(strings[size_t(s)].start, strings[size_t(s)].end, top, bottom);
            const int length = run.end - run.start;
            // For strings 3 wide and 20 apart, a dot must be longer than 6 and reach less than 15
            // beyond the string on either side, which rules out strokes running on to the next
            // string. Only a longer run replaces an earlier one, so each string keeps one dot.
            if (length > w + (w + 1) / 2 + 1 && strings[size_t(s)].start - run.start < 3 * ps / 4 &&
                run.end - strings[size_t(s)].end < 3 * ps / 4 && length > bestLength) {
                bestLength = length;
                // The low bits hold the fret space, counted from 1 below the nut: 0x13 is a dot in
                // the third space.
                chord.strings[size_t(s)] = uint16_t(0x10 | f);
            }
        }
    }
    // Marks above the nut.
    const Line nut = frets[0];
    int gridTop = nut.start;
    for (int s = 0; s < S; ++s) {
        // A string with a dot is already settled, so marks above it are not read.
        if (chord.strings[size_t(s)]) continue;
        const Line& string = strings[size_t(s)];
        int inkAbove = 0;
        // Counts inked rows rising without a break from the nut, near this string only.
        for (int y = nut.start - 1; y >= std::max(0, nut.start - u - g); --y) {
            if (RowCount(y, string.start - u, string.end + u) == 0) break;
            ++inkAbove;
        }
        if (inkAbove > u) {
            chord.strings[size_t(s)] = 0x10;
            continue;
        }
        // The window ends above any ink touching the nut, so that ink is not taken as the ring's
        // lowest row.
        const LTRBRect window{std::max(0, string.start - g / 2), std::max(0, nut.start - u - g),
                              std::min(bitmap.Width(), string.end + g / 2), nut.start - inkAbove};
        if (window.bottom > window.top && IsRing(window, g, string)) {
            chord.strings[size_t(s)] = 0x10;
            // Raises the grid's top to the whole search window, not just to the ring's own rows.
            gridTop = std::min(gridTop, window.top);
        }
    }
    // A barre bracket above the nut.
    const int bracketBottom = nut.start > u ? nut.start - u : 0;
    // One and a half pitches high, ending u above the nut and reaching a quarter pitch beyond the
    // outer strings.
    const LTRBRect window{strings.front().start - g / 4, std::max(0, bracketBottom - g / 2 - g),
                          strings.back().end + g / 4, bracketBottom};
    LTRBRect bracket;
    if (window.bottom > window.top && FindBarreBracket(window, g, bracket)) {
        // The barre is tied to the strings nearest the bracket's two ends; on a tie the string
        // further left is kept.
        int first = 0, last = 0;
        for (int s = 0; s < S; ++s) {
            if (std::abs(strings[size_t(s)].end - bracket.left) < std::abs(strings[size_t(first)].end - bracket.left))
                first = s;
            if (std::abs(strings[size_t(s)].start - bracket.right) <
                std::abs(strings[size_t(last)].start - bracket.right))
                last = s;
        }
        // Or-ed in, so a dot or open mark already stored for the first string survives beside the
        // barre flag and the last string's index.
        chord.strings[size_t(first)] |= uint16_t(CGuitarChunkData::kBarreStart | (last << CGuitarChunkData::kBarreLastShift));
    }
    // The box now follows the outer lines, plus the windows of any rings; a barre bracket does not
    // enlarge it.
    box = {strings.front().start, gridTop, strings.back().end, frets.back().end};
    return true;
}
