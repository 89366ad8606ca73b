/*
 * Collects thin wavy vertical strokes and turns them into arpeggio signs. IsArpeggioPiece judges
 * one box of the bitmap by its proportions and contours and needs no set. CArpeggioLineSet takes
 * pieces through AddLine, which lengthens a stored line or opens a new one and then lets
 * UpdateStaveRange work out the staves it reaches. Emit comes last: it walks the builder's staves
 * in order, matches their chords to the stored lines and empties the set. The stave numbers given
 * to AddLine must count as Emit does, from zero straight through the systems.
 */
#include "recognition/signs/ArpeggioLines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "score/symbols/VerticalEvent.h"

void CArpeggioLineSet::Reset()
{
    count = 0;
    widthMean = 0;
    heightTolerance = 0;
}

// The range starts as the given stave alone and grows by at most one stave each way. It is worked
// out afresh on each call, so it must run again whenever a line's top or bottom moves.
void CArpeggioLineSet::UpdateStaveRange(int k, int stave)
{
    firstStave[size_t(k)] = lastStave[size_t(k)] = int16_t(stave);
    const CStaveTable* table = container ? container->StaveTableRef() : nullptr;
    if (!table)
        return;
    const int staves = std::clamp(int(table->count), 0, kMaxStaves);
    const std::array<int16_t, 4>& line = lines[size_t(k)];
    auto cutOf = [&](int s) {
        CStaveCut cut{};
        cut.x = line[0];
        InterpolateStaveCut(cut, table->records[size_t(s)]);
        cut.lineCount = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
        return cut;
    };
    if (stave > 0 && stave - 1 < staves) {
        const CStaveCut above = cutOf(stave - 1);
        if (line[1] < above.lineY[above.lineCount - 1])
            firstStave[size_t(k)] = int16_t(stave - 1);
    }
    if (stave >= 0 && stave + 1 < staves) {
        const CStaveCut below = cutOf(stave + 1);
        if (below.lineY[0] < line[3])
            lastStave[size_t(k)] = int16_t(stave + 1);
    }
}

int CArpeggioLineSet::AddLine(int a, int b, int c, int d, int stave)
{
    const int n = count;
    // A running mean of twice the width c - a, weighted by the lines stored so far: a first piece
    // 6 wide gives 12, a second 8 wide gives (16 + 12) / 2 = 14. With no line stored the old mean
    // drops out. Both tolerances below take this value, even if the piece is then refused.
    widthMean = (2.0 * (c - a) + n * widthMean) / (n + 1);
    heightTolerance = widthMean;
    for (int i = 0; i < n; ++i) {
        std::array<int16_t, 4>& line = lines[size_t(i)];
        // The piece ends near this line's top, so the line grows upwards; the next test is the
        // mirror case at its bottom. The left and right edges stay those of the line's first
        // piece.
        if (std::abs(line[1] - d) < heightTolerance && std::abs(line[0] - a) < widthMean) {
            line[1] = int16_t(b);
            UpdateStaveRange(i, stave);
            return 1;
        }
        if (std::abs(line[3] - b) < heightTolerance && std::abs(line[0] - a) < widthMean) {
            line[3] = int16_t(d);
            UpdateStaveRange(i, stave);
            return 1;
        }
    }
    if (n >= kMaxLines)
        return 0;
    lines[size_t(n)] = {int16_t(a), int16_t(b), int16_t(c), int16_t(d)};
    used[size_t(n)] = 0;
    // Cleared because the slot may still hold the chunk of an earlier line, to which Emit would
    // link the new arpeggio.
    chunks[size_t(n)] = nullptr;
    UpdateStaveRange(n, stave);
    ++count;
    return 1;
}

int CArpeggioLineSet::Emit(CPageScoreBuilder& builder, int cursor)
{
    const std::vector<BuilderSystemItem>& systems = builder.Items();
    if (systems.empty())
        return 0;
    for (const BuilderSystemItem& system : systems)
        if (system.staves.empty())
            return 0;
    std::vector<CVerticalEventChunk*> events;
    int r = 0;
    for (const BuilderSystemItem& system : systems) {
        for (size_t t = 0; t < system.staves.size(); ++t, ++r) {
            if (!builder.SeekCursor(cursor, r))
                return 0;
            builder.CollectMeasures(cursor, events);
            for (CVerticalEventChunk* event : events) {
                const int left = event->GetImageLeft(), top = event->GetImageTop();
                const int right = event->GetImageRight(), bottom = event->GetImageBottom();
                for (int i = 0; i < count; ++i) {
                    const std::array<int16_t, 4>& line = lines[size_t(i)];
                    if (used[size_t(i)] || (firstStave[size_t(i)] != r && lastStave[size_t(i)] != r))
                        continue;
                    // widthMean is twice a line's width, so the chord's left edge may lie nearly
                    // three mean widths from the line's right edge. The chord must also end right
                    // of that edge and share rows with the line.
                    if (!(std::abs(left - line[2]) < 1.5 * widthMean && right > line[2] && line[3] >= top
                          && bottom >= line[1]))
                        continue;
                    // The arpeggio stands on the chord's column, its ends clipped to the stave's reach.
                    if (CArpeggioChunk* made =
                            builder.AddArpeggio(cursor, left, line[1], line[3], 0, chunks[size_t(i)])) {
                        chunks[size_t(i)] = made;
                        // Taken for this stave, so a second chord on it cannot get the same line.
                        // The flags are cleared after each stave while chunks stays, which lets
                        // the next stave's arpeggio link to this one.
                        used[size_t(i)] = 1;
                    }
                    break;
                }
            }
            used.fill(0);
        }
    }
    count = 0;
    return 1;
}

namespace {

// First and last ink column of row y within [left, right]; false without ink.
bool RowInk(const CPageBitmap& bitmap, int y, int left, int right, int& first, int& last)
{
    first = -1;
    for (int x = left; x <= right;) {
        int start = x, end = 0;
        // The run holding x comes back with an exclusive end, so the scan hops from run to run; an
        // end that does not pass x stops it instead of looping forever.
        const int colour = bitmap.FindRowRun(start, end, y);
        if (end <= x)
            break;
        if (colour == 0) {
            if (first < 0)
                first = x;
            last = std::min(end - 1, right);
        }
        x = end;
    }
    return first >= 0;
}

// Sum of the steps of a contour and whether it turns (not monotonic).
void ContourBends(const std::vector<int>& values, int& total, bool& turns)
{
    total = 0;
    turns = false;
    int direction = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        const int step = values[i] - values[i - 1];
        total += std::abs(step);
        if (step == 0)
            continue;
        const int sign = step > 0 ? 1 : -1;
        // Level steps leave direction alone, so the columns 3, 4, 4, 3 give a total of 2 and count
        // as a turn.
        if (direction && sign != direction)
            turns = true;
        direction = sign;
    }
}

} // namespace

bool IsArpeggioPiece(const CPageBitmap& bitmap, const LTRBRect& rect, int capacity, int sizeLimit)
{
    const int w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
    if (w <= 0 || h <= 0 || h < 2 * w)
        return false;
    if (rect.left < 0 || rect.top < 0 || rect.right >= bitmap.Width() || rect.bottom >= bitmap.Height())
        return false;
    // Half a width is left off at both ends: a box 10 wide and 40 high keeps 30 rows.
    const int bandTop = rect.top + w / 2, bandBottom = rect.bottom - w / 2;
    const int rows = bandBottom - bandTop + 1;
    if (rows < 5 || (capacity > 0 && rows > capacity))
        return false;
    // The piece's ink stays near its box: a cut-off part of a larger shape
    // (the arcs of a whole-note chord) runs on far across a side.
    const int reach = std::max(2, w / 3);
    int crossing = 0;
    for (int y = rect.top; y <= rect.bottom; ++y) {
        int start = rect.left, end = 0;
        if (bitmap.FindRowRun(start, end, y) == 0 && start < rect.left - reach) {
            ++crossing;
            continue;
        }
        start = rect.right;
        if (bitmap.FindRowRun(start, end, y) == 0 && end - 1 > rect.right + reach)
            ++crossing;
    }
    if (crossing * 10 > h)
        return false;
    std::vector<int> lefts, rights;
    lefts.reserve(size_t(rows));
    rights.reserve(size_t(rows));
    for (int y = bandTop; y <= bandBottom; ++y) {
        int first = 0, last = 0;
        if (!RowInk(bitmap, y, rect.left, rect.right, first, last))
            return false;
        lefts.push_back(first);
        rights.push_back(last);
    }
    // The dark core: the mean width of the rows' ink.
    long sum = 0;
    for (size_t i = 0; i < lefts.size(); ++i)
        sum += rights[i] - lefts[i] + 1;
    const int core = int((sum + long(lefts.size()) / 2) / long(lefts.size()));
    if (h < 3 * core)
        return false;
    if (sizeLimit > 0 && core > sizeLimit)
        return false;
    // The contours over the middle four fifths.
    const size_t skip = lefts.size() / 10;
    const std::vector<int> l(lefts.begin() + long(skip), lefts.end() - long(skip));
    const std::vector<int> r(rights.begin() + long(skip), rights.end() - long(skip));
    int bendLeft = 0, bendRight = 0;
    bool turnsLeft = false, turnsRight = false;
    ContourBends(l, bendLeft, turnsLeft);
    ContourBends(r, bendRight, turnsRight);
    if (!turnsLeft || !turnsRight)
        return false;
    return bendLeft <= 2 * bendRight && bendRight <= 2 * bendLeft;
}
