// The choice of stave finder and the layout-analysis path.

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "images/ImageRecord.h"
#include "images/StaffSpacing.h"
#include "platform/StringTable.h"

#include "recognition/page/ClassicFinder.h"
#include "recognition/page/ClefRuns.h"
#include "recognition/page/LayoutStaveFinder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/PageSkew.h"
#include "recognition/page/ProfileScratch.h"
#include "recognition/page/StaveFinder.h"

namespace {
constexpr uint32_t kLinesCutId = 90301;
// Half a degree: over a page's width more than a line's thickness.
constexpr double kFoundStavesTurn = 0.0087;
// Pages on a scanner's glass lie turned by a few degrees at most.
constexpr double kLargestTurn = 3.5;
// Where the search left of the middle probes, in half spacing units right of
// the staves' left ends: past the clef first, then nearer and further.
constexpr int kLeftProbeSteps[] = {6, 4, 8, 10};
} // namespace

void ReportTooManyStaves(PageReport& report)
{
    char text[96];
    std::snprintf(text, sizeof text, kTooManyStavesText, kMaxStaves);
    if (!report.Contains(text))
        report.Add(text, "WARNING");
}

void ReportLinesCut(PageReport& report)
{
    const std::string text = LoadResString(kLinesCutId);
    if (!report.Contains(text))
        report.Add(text, "WARNING");
}

namespace {

// An ossia over a bar or two, under three quarters of the usual size, is left
// to the ossia search: no stave of the page's systems.
void DropOssiaStaves(CStaveTable& table)
{
    const int count = std::clamp(table.count, 0, kMaxStaves);
    if (count < 2)
        return;
    std::vector<int> spacings;
    int widest = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        spacings.push_back(st.spacing);
        widest = std::max(widest, st.endX - st.startX);
    }
    std::nth_element(spacings.begin(), spacings.begin() + count / 2, spacings.end());
    const int usual = spacings[size_t(count / 2)];
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (4 * st.spacing < 3 * usual && 2 * (st.endX - st.startX) < widest)
            continue;
        if (kept != k)
            table.records[size_t(kept)] = st;
        ++kept;
    }
    for (int k = kept; k < count; ++k)
        table.records[size_t(k)] = CStaveRecord{};
    table.count = kept;
    table.SetCurrent(0);
}

} // namespace

int CPageRecognizer::RunLayoutStaveFinder()
{
    const uint16_t pageSize[2] = {imageInfo.width, imageInfo.height};
    CLayoutStaveFinder finder(&bitmap, pageSize);
    if (!finder.Run())
        return 0;
    int linesCut = 0;
    if (finder.WriteStaveTable(*m_staves, &linesCut) > 0)
        ReportTooManyStaves(report);
    if (linesCut > 0)
        ReportLinesCut(report);
    DropOssiaStaves(*m_staves);
    MeasureSkew();
    GetSystems();
    return 1;
}

int CPageRecognizer::FindStavesClassic()
{
    CClassicStaveFinder finder(*this);
    const int result = finder.Run();
    return AddStavesLeftOfMiddle() > 0 ? 1 : result;
}

std::pair<int, int> StaveBand(const CStaveRecord& st)
{
    int top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < std::clamp(st.sampleCount, 1, kMaxSamples); ++i) {
        const CStaveCut& cut = st.samples[i];
        if (cut.lineCount <= 0)
            continue;
        top = std::min(top, cut.lineY[0]);
        bottom = std::max(bottom, cut.lineY[std::min(cut.lineCount, kMaxCutLines) - 1]);
    }
    if (top > bottom)
        return {0, -1};
    return {top - st.spacing, bottom + st.spacing};
}

LineDots DotsOnLine(const CPageBitmap& bm, int left, int right, int y, int spacing, int tu)
{
    const int r = std::max(1, tu), thin = std::max(2, tu + 1), s = spacing;
    PageProfile band, above, below;
    TakeColumnProfile(bm, left, y - r, right, y + r + 1, band);
    TakeColumnProfile(bm, left, y - s / 2 - 1, right, y - s / 2 + 2, above);
    TakeColumnProfile(bm, left, y + s / 2 - 1, right, y + s / 2 + 2, below);
    LineDots dots;
    for (int c = 0; c < band.Size(); ++c) {
        if (band.At(c) > thin)
            continue;
        const bool clear = above.At(c) == 0 && below.At(c) == 0;
        dots.between += !clear;
        dots.beside += !clear && band.At(c) == 0;
        if (band.At(c) == 0 || !clear)
            continue;
        const int column = band.rect.left + c;
        if (dots.alone++ == 0)
            dots.first = column;
        dots.last = column;
    }
    return dots;
}

namespace {

// Every sample's lines a spacing apart, within a quarter of it: a stave
// traced on rows joined across noise strays off its lines here and there.
bool EvenlySpaced(const CStaveRecord& st)
{
    for (int i = 0; i < std::clamp(st.sampleCount, 1, kMaxSamples); ++i)
        if (!EvenlySpacedCut(st.samples[i], st.spacing))
            return false;
    return true;
}

// The stave's end cut at a side (0 left, 1 right) carried to x at the
// middle drop of its lines from its first to its last cut.
CStaveCut CarriedCut(const CStaveRecord& st, int side, int x)
{
    const CStaveCut& first = st.First();
    const CStaveCut& last = st.Last();
    CStaveCut cut = side == 0 ? first : last;
    const int lines = std::clamp(cut.lineCount, 0, kMaxCutLines);
    if (lines == 0 || last.x <= first.x)
        return cut;
    std::vector<int> drops;
    for (int j = 0; j < lines; ++j)
        drops.push_back(last.lineY[j] - first.lineY[j]);
    std::nth_element(drops.begin(), drops.begin() + lines / 2, drops.end());
    const int64_t drop = drops[size_t(lines / 2)];
    for (int j = 0; j < lines; ++j)
        cut.lineY[j] += int32_t(drop * (x - cut.x) / (last.x - first.x));
    cut.x = x;
    return cut;
}

// Lines a light scan left in single dots, a spacing or more apart: between
// columns `left` and `right` (two to four spacings) right of a stave's end,
// three of its lines, and half of them, each hold two dots or more on their
// row (a speck on three rows is speckle) with under a quarter as much ink a
// row on the rows half a spacing off, in the columns where the line's rows
// are clear (speckle, text and heads ink those rows; stems, in dots too,
// cross the line); so do all its lines together. Answers the last dot's
// column plus one, or -1.
int SingleDotsRunOn(const CPageBitmap& bm, const CStaveRecord& st, int left, int right, int tu)
{
    const int s = st.spacing, lines = std::min(st.Last().lineCount, kMaxCutLines);
    const int r = std::max(1, tu), least = std::max(3, (lines + 1) / 2);
    if (right - left < 2 * s)
        return -1;
    const CStaveCut at = CarriedCut(st, 1, (left + right) / 2);
    int dotted = 0, furthest = -1, alone = 0, beside = 0;
    for (int j = 0; j < lines; ++j) {
        const LineDots d = DotsOnLine(bm, left, right, at.lineY[j], s, tu);
        alone += d.alone;
        beside += d.beside;
        if (d.alone < 2 || 4 * d.beside * (2 * r + 1) >= 6 * d.alone)
            continue;
        ++dotted;
        furthest = std::max(furthest, d.last + 1);
    }
    return dotted >= least && 4 * beside * (2 * r + 1) < 6 * alone ? furthest : -1;
}

// How far, from stave st's end at side, its lines run on in dots: the new
// end, or the old one. A line left in dots runs on where the tracer lost it:
// its row keeps thin ink along a third of it, in step with the stave's other
// lines, while the rows half a spacing above and below those dots stay clear
// (text, heads and stems ink them too). Spacing-wide steps out at the
// stave's slant, up to limit; three lines in dots, and half the stave's,
// pass a step; so do every line's dots, sparser (a fifth of the lines'
// columns together), where the rows half a spacing off hold under a
// quarter as much ink a row (speckle inks every row alike). Lines a light
// scan left in single dots a spacing or more apart hold too few in a step:
// at the right end a failed step passes over four spacings
// (SingleDotsRunOn), no further than `margin` (systems end at one right
// margin, past which speckle and a turned page's edge dot the rows alike;
// their left ends differ, the first system indented for names). One failed
// step is bridged.
int RunOnInDots(const CPageBitmap& bm, const CStaveRecord& st, int side, int limit, int margin, int tu)
{
    const int s = st.spacing;
    const int lines = std::min(st.Last().lineCount, kMaxCutLines);
    const int from = side == 0 ? st.startX : st.endX;
    if (s < 6 || lines < 3 || st.First().lineCount != st.Last().lineCount || st.sampleCount < 2)
        return from;
    const int r = std::max(1, tu), need = (s + 2) / 3;
    const int least = std::max(3, (lines + 1) / 2);
    int reached = from, misses = 0;
    for (int x = from; side == 0 ? x - s >= limit : x + s <= limit; x += side == 0 ? -s : s) {
        const int left = side == 0 ? x - s : x;
        int inStep = 0, dotted = 0, dots = 0, between = 0, furthest = reached;
        const CStaveCut at = CarriedCut(st, side, left + s / 2);
        for (int j = 0; j < lines; ++j) {
            const LineDots d = DotsOnLine(bm, left, left + s, at.lineY[j], s, tu);
            between += d.between;
            if (d.alone > 0)
                furthest = side == 0 ? std::min(furthest, d.first) : std::max(furthest, d.last + 1);
            inStep += d.alone >= need;
            dotted += d.alone > 0;
            dots += d.alone;
        }
        // Ink a row: the line's band of 2r + 1 rows against the six rows beside.
        const bool sparse = dotted == lines && 5 * dots >= lines * s && 4 * between * (2 * r + 1) < 6 * dots;
        if (inStep < least && !sparse) {
            const int single = side == 1 ? SingleDotsRunOn(bm, st, x, std::min({x + 4 * s, limit, margin}), tu) : -1;
            if (single >= 0) {
                misses = 0;
                reached = std::max(reached, single);
                x += 3 * s;
                continue;
            }
            if (++misses > 1)
                break;
            continue;
        }
        misses = 0;
        reached = furthest;
    }
    if (std::abs(reached - from) <= s)
        return from;
    return reached;
}

} // namespace

void CPageRecognizer::RunStavesOnInDots()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    bool changed = false;
    // The right margin the other staves reach as found: the two furthest ends.
    std::array<int, 2> reach = {INT32_MIN, INT32_MIN};
    for (int k = 0; k < count; ++k) {
        const int end = table.records[size_t(k)].endX;
        if (end > reach[0])
            reach = {end, reach[0]};
        else
            reach[1] = std::max(reach[1], end);
    }
    for (int k = 0; k < count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        if (st.sampleCount < 2 || st.sampleCount > kMaxSamples)
            continue;
        // The furthest end of another stave (none beside a stave alone).
        const int margin =
            count < 2 ? st.endX : std::clamp(st.endX == reach[0] ? reach[1] : reach[0], 0, int(imageInfo.width));
        // Up to a stave beside it, on the rows it takes.
        const auto band = StaveBand(st);
        int limits[2] = {0, int(imageInfo.width)};
        for (int o = 0; o < count; ++o) {
            const CStaveRecord& other = table.records[size_t(o)];
            const auto b = StaveBand(other);
            if (o == k || b.first > band.second || band.first > b.second)
                continue;
            if (other.endX <= st.startX)
                limits[0] = std::max(limits[0], other.endX + st.spacing);
            if (other.startX >= st.endX)
                limits[1] = std::min(limits[1], other.startX - st.spacing);
        }
        for (int side = 0; side < 2; ++side) {
            // A thick line found at the end is the stave's end.
            if (side == 1 && st.endMarks[0])
                continue;
            const int from = side == 0 ? st.startX : st.endX;
            const int x = RunOnInDots(bitmap, st, side, limits[side], margin, thicknessUnit);
            if (x == from)
                continue;
            const CStaveCut cut = CarriedCut(st, side, x);
            // A new sample at the end, or the end's own when the record is full.
            if (side == 0) {
                if (st.sampleCount < kMaxSamples) {
                    std::copy_backward(st.samples, st.samples + st.sampleCount, st.samples + st.sampleCount + 1);
                    ++st.sampleCount;
                }
                st.samples[0] = cut;
                st.startX = x;
            } else {
                if (st.sampleCount < kMaxSamples)
                    ++st.sampleCount;
                st.Last() = cut;
                st.endX = x;
            }
            changed = true;
        }
    }
    if (!changed)
        return;
    // The systems measured again over the longer staves, the skew kept.
    const int skew = table.skew;
    GetSystems();
    MeasureSkew();
    table.skew = skew;
    table.SetCurrent(0);
}

int CPageRecognizer::AddStavesLeftOfMiddle()
{
    CStaveTable& table = *m_staves;
    const int found = std::clamp(table.count, 0, kMaxStaves);
    if (found >= kMaxStaves || imageInfo.width < 8 * spacingUnit)
        return 0;
    std::vector<std::pair<int, int>> bands;
    for (int k = 0; k < found; ++k)
        bands.push_back(StaveBand(table.records[size_t(k)]));
    // The probes lie just inside the staves' left ends (past the clef), a
    // fifth of the way across on a page without staves. A clef, a note or a
    // noisy stretch at one probe can hide a line there; the probes further
    // right look again past it.
    int left = imageInfo.width;
    for (int k = 0; k < found; ++k)
        left = std::min(left, table.records[size_t(k)].startX);
    const auto kept = std::make_unique<CStaveTable>(table);
    // Beside staves found already, only staves of their size (a quarter
    // either way, as a smaller solo stave) that start where they do, or left
    // of them below the first found where the found lines are inked along
    // nine tenths (a later system where the first is indented for names; not
    // a piece of a broken line, nor a title): an ossia, two thirds the size,
    // is no system of its own.
    std::vector<int> spacings;
    for (int k = 0; k < found; ++k)
        spacings.push_back(kept->records[size_t(k)].spacing);
    std::nth_element(spacings.begin(), spacings.begin() + found / 2, spacings.end());
    const int usual = found > 0 ? spacings[size_t(found / 2)] : 0;
    const bool wholeLines = found > 0 && StaveLineCover() >= 900;
    int firstTop = INT32_MAX;
    for (int k = 0; k < found; ++k)
        firstTop = std::min(firstTop, StaveBand(kept->records[size_t(k)]).first);
    // Beside staves found, a system of one bar may be shorter than the
    // eighth of the width a stave needs alone.
    const int shortest = found > 0 ? std::min(imageInfo.width / 8, 4 * spacingUnit) : imageInfo.width / 8;
    std::vector<CStaveRecord> added;
    for (const int step : kLeftProbeSteps) {
        if (found == 0 && step != kLeftProbeSteps[0])
            break;
        const int probe = found > 0 ? left + step * spacingUnit / 2 : imageInfo.width / 5;
        table = *kept;
        {
            CClassicStaveFinder finder(*this, probe, bands, shortest, usual);
            finder.Run();
        }
        for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
            const CStaveRecord& st = table.records[size_t(k)];
            const auto band = StaveBand(st);
            // Three spacings at least from the staves found: nearer, lines
            // over a stave are a chord's fret grid or an ossia, no stave.
            const bool apart = std::none_of(bands.begin(), bands.end(), [&](const auto& b) {
                return band.first - st.spacing <= b.second && b.first <= band.second + st.spacing;
            });
            const bool sized = found == 0
                               || (std::abs(st.spacing - usual) <= usual / 4 && st.startX - left <= 2 * usual
                                   && (left - st.startX <= 2 * usual || (wholeLines && band.first > firstTop)));
            if (!apart || !sized || band.first > band.second)
                continue;
            added.push_back(st);
            bands.push_back(band);
        }
    }
    *m_staves = *kept;
    m_staves->SetCurrent(0);
    if (added.empty())
        return 0;
    InsertStaves(added);
    return int(added.size());
}

void CPageRecognizer::InsertStaves(const std::vector<CStaveRecord>& added)
{
    CStaveTable& table = *m_staves;
    const int found = std::clamp(table.count, 0, kMaxStaves);
    const int skew = table.skew;
    // Into page order; the systems and the skew are measured again over all.
    std::vector<CStaveRecord> all(table.records.begin(), table.records.begin() + found);
    for (const CStaveRecord& st : added)
        if (int(all.size()) < kMaxStaves)
            all.push_back(st);
    std::stable_sort(all.begin(), all.end(), [](const CStaveRecord& a, const CStaveRecord& b) {
        return StaveBand(a).first < StaveBand(b).first;
    });
    std::copy(all.begin(), all.end(), table.records.begin());
    table.count = int(all.size());
    GetSystems();
    MeasureSkew();
    // A stave added counts as level: the skew stays the one of the staves
    // found first; without them the strips measure it.
    table.skew = skew;
    table.SetCurrent(0);
}

bool CPageRecognizer::HasMeasurableStave() const
{
    const CStaveTable& table = *m_staves;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (st.endX - st.startX > 16 * spacingUnit)
            return true;
    }
    return false;
}

namespace {

// Gaps of at most `gap` pixels between the ink of row `from` close in `to`
// (which may be the same row), those between ink at `left` and `right` where
// closes(left, right) holds.
template <class Closes>
void CloseRowGaps(const uint8_t* from, uint8_t* to, int width, int gap, Closes closes)
{
    int last = -1;
    for (int x = 0; x < width; ++x) {
        if ((x & 7) == 0 && from[x >> 3] == 0) {
            x += 7;
            continue;
        }
        if (!(from[x >> 3] & (0x80 >> (x & 7))))
            continue;
        if (last >= 0 && x - last > 1 && x - last - 1 <= gap && closes(last, x))
            for (int g = last + 1; g < x; ++g)
                to[g >> 3] |= uint8_t(0x80 >> (g & 7));
        last = x;
    }
}

void CloseRowGaps(const uint8_t* from, uint8_t* to, int width, int gap)
{
    CloseRowGaps(from, to, width, gap, [](int, int) { return true; });
}

} // namespace

std::vector<uint8_t> ThickenedRows(const std::vector<uint8_t>& bits, const CPageImageInfo& info, int gap)
{
    std::vector<uint8_t> thick(bits);
    const size_t stride = size_t(info.stride);
    const int height = info.height;
    if (stride == 0 || bits.size() < stride * size_t(std::max(height, 0)))
        return thick;
    const int width = std::min<int>(info.width, int(stride * 8));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = thick.data() + size_t(y) * stride;
        for (int d : {-1, 1}) {
            if (y + d < 0 || y + d >= height)
                continue;
            const uint8_t* other = bits.data() + size_t(y + d) * stride;
            for (size_t i = 0; i < stride; ++i)
                row[i] |= other[i];
        }
        CloseRowGaps(row, row, width, gap);
    }
    return thick;
}

std::vector<uint8_t> ClosedGaps(const std::vector<uint8_t>& bits, const CPageImageInfo& info, int across, int down)
{
    const size_t stride = size_t(info.stride);
    const int height = info.height;
    if (stride == 0 || bits.size() < stride * size_t(std::max(height, 0)))
        return bits;
    std::vector<uint8_t> closed(bits);
    // A pixel between ink a rows above and b rows below, a + b - 1 <= down.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = closed.data() + size_t(y) * stride;
        for (int a = 1; a <= down && y - a >= 0; ++a) {
            const uint8_t* above = bits.data() + size_t(y - a) * stride;
            for (int b = 1; a + b - 1 <= down && y + b < height; ++b) {
                const uint8_t* below = bits.data() + size_t(y + b) * stride;
                for (size_t i = 0; i < stride; ++i)
                    row[i] |= above[i] & below[i];
            }
        }
    }
    const int width = std::min<int>(info.width, int(stride * 8));
    for (int y = 0; across > 0 && y < height; ++y)
        CloseRowGaps(bits.data() + size_t(y) * stride, closed.data() + size_t(y) * stride, width, across);
    return closed;
}

std::vector<uint8_t> LineRowsJoined(const std::vector<uint8_t>& bits, const CPageImageInfo& info,
                                    const LineRowJoin& join)
{
    const size_t stride = size_t(info.stride);
    const int height = info.height;
    if (stride == 0 || bits.size() < stride * size_t(std::max(height, 0)) || join.window < 1 || join.gap < 1
        || join.apart < 1)
        return bits;
    const int width = std::min<int>(info.width, int(stride * 8));
    // Each row's ink before each of its bytes.
    const size_t bytes = size_t(width + 7) / 8;
    std::vector<uint16_t> before(size_t(height) * (bytes + 1), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits.data() + size_t(y) * stride;
        uint16_t* count = before.data() + size_t(y) * (bytes + 1);
        for (size_t i = 0; i < bytes; ++i)
            count[i + 1] = uint16_t(count[i] + std::popcount(unsigned(row[i])));
    }
    // Ink of row y's pixels left of x, 0 <= x <= width.
    const auto inkBefore = [&](int y, int x) {
        const uint8_t* row = bits.data() + size_t(y) * stride;
        const int part = x & 7;
        const int whole = before[size_t(y) * (bytes + 1) + size_t(x >> 3)];
        return part ? whole + std::popcount(unsigned(row[x >> 3] & uint8_t(0xFF00 >> part))) : whole;
    };
    // Ink within `window` of x, in the three rows around row y (a slanted
    // line steps a row now and then).
    const auto inkAround = [&](int y, int x) {
        const int from = std::max(0, x - join.window), to = std::min(width, x + join.window + 1);
        int ink = 0;
        for (int r = std::max(0, y - 1); r <= std::min(height - 1, y + 1); ++r)
            ink += inkBefore(r, to) - inkBefore(r, from);
        return ink;
    };
    std::vector<uint8_t> joined(bits);
    for (int y = 0; y < height; ++y) {
        // A line's row holds more ink around a gap than the rows a line's
        // width above and below it: the middle of a space.
        CloseRowGaps(bits.data() + size_t(y) * stride, joined.data() + size_t(y) * stride, width, join.gap,
                     [&](int left, int right) {
                         const int middle = (left + right) / 2;
                         const int here = inkAround(y, middle);
                         const int beside =
                             std::max(inkAround(y - join.apart, middle), inkAround(y + join.apart, middle));
                         return here >= join.least && here >= join.ratio * beside;
                     });
    }
    return joined;
}

bool OverlapsEveryBand(const CStaveTable& table, const std::vector<std::pair<int, int>>& bands)
{
    const int count = std::clamp(table.count, 0, kMaxStaves);
    std::vector<std::pair<int, int>> own;
    for (int k = 0; k < count; ++k)
        own.push_back(StaveBand(table.records[size_t(k)]));
    return std::all_of(bands.begin(), bands.end(), [&](const std::pair<int, int>& b) {
        return std::any_of(own.begin(), own.end(), [&](const std::pair<int, int>& band) {
            return band.first <= band.second && band.first <= b.second && b.first <= band.second;
        });
    });
}

int CPageRecognizer::StaveLineCover() const
{
    const CStaveTable& table = *m_staves;
    int64_t columns = 0, inked = 0;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        CColumnRunCursor cursor(bitmap);
        for (int x = std::max(0, st.startX); x < std::min<int>(st.endX, imageInfo.width); ++x) {
            CStaveCut cut;
            cut.x = x;
            InterpolateStaveCut(cut, st);
            for (int line = 0; line < std::clamp(cut.lineCount, 0, kMaxCutLines); ++line) {
                const int y = cut.lineY[line];
                if (y < 1 || y + 1 >= imageInfo.height)
                    continue;
                int start = 0, end = 0;
                const bool ink = cursor.Find(x, y - 1, start, end) == 0 || end <= y + 1;
                ++columns;
                inked += ink;
            }
        }
    }
    return columns ? int(inked * 1000 / columns) : 1000;
}

namespace {

constexpr int kStaveLines = 5;

// The staves of a table with five lines where they start.
CStaveTable FiveLineStaves(const CStaveTable& table)
{
    CStaveTable five;
    five.Clear();
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k)
        if (table.records[size_t(k)].First().lineCount == kStaveLines)
            five.records[size_t(five.count++)] = table.records[size_t(k)];
    return five;
}

// The summed length of the staves of a table.
int64_t StaveLength(const CStaveTable& table)
{
    int64_t length = 0;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k)
        length += table.records[size_t(k)].endX - table.records[size_t(k)].startX;
    return length;
}

} // namespace

int UsualSpacing(const CStaveTable& table)
{
    const int count = std::clamp(table.count, 0, kMaxStaves);
    if (count == 0)
        return 0;
    std::vector<int> spacings;
    for (int k = 0; k < count; ++k)
        spacings.push_back(table.records[size_t(k)].spacing);
    std::nth_element(spacings.begin(), spacings.begin() + count / 2, spacings.end());
    return spacings[size_t(count / 2)];
}

bool OfUsualSpacing(const CStaveRecord& st, int usual)
{
    return 4 * std::abs(st.spacing - usual) <= usual;
}

bool EvenlySpacedCut(const CStaveCut& cut, int spacing)
{
    for (int line = 1; line < std::clamp(cut.lineCount, 0, kMaxCutLines); ++line)
        if (4 * std::abs(cut.lineY[line] - cut.lineY[line - 1] - spacing) > spacing)
            return false;
    return true;
}

namespace {

// The staves of a table within a quarter of the usual spacing (its median
// unless given), the right half of a stave split side by side left out:
// lines that noise or beams join into a stave seldom space as the page's
// staves do.
int StaveRows(const CStaveTable& table, int usual)
{
    const int count = std::clamp(table.count, 0, kMaxStaves);
    int rows = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        rows += !(st.splitFlags & SPLIT_RIGHT) && OfUsualSpacing(st, usual);
    }
    return rows;
}

int StaveRows(const CStaveTable& table)
{
    return StaveRows(table, UsualSpacing(table));
}

} // namespace

bool CPageRecognizer::MendBrokenLines(std::vector<uint8_t>& bits, int& built, bool turned)
{
    m_stavesBeforeWideGaps.reset();
    if (imageInfo.zeroIsInk || bitmap.RowRuns().lines == 0)
        return false;
    const bool found = built && HasMeasurableStave();
    // Well-inked staves may still stand beside lost ones whose thin lines a
    // light scan broke: the mended page is kept only for more staves of the
    // usual spacing there.
    const bool inked = found && StaveLineCover() >= kBrokenLineCover;
    // Gaps of a pixel close: wider ones would join signs that stand apart.
    const int count = found ? m_staves->count : 0;
    const int rows = found ? StaveRows(*m_staves) : 0;
    const auto plain = std::make_unique<CStaveTable>(*m_staves);
    std::vector<uint8_t> mended = ClosedGaps(bits, imageInfo, 1, 1);
    const int mendedBuilt = FindStavesOnThickenedLines(mended, BuildPageRuns(mended.data(), mended.size()), turned);
    const bool more = inked ? StaveRows(*m_staves) > rows : m_staves->count >= count;
    if (mendedBuilt && HasMeasurableStave() && more) {
        if (found)
            KeepLongerStaves(*plain);
        bits.swap(mended);
        built = FindStavesAcrossWideGaps(bits, mendedBuilt);
        return true;
    }
    built = FindStavesOnThickenedLines(bits, BuildPageRuns(bits.data(), bits.size()), turned);
    if (built && HasMeasurableStave())
        return (built = FindStavesAcrossWideGaps(bits, built)), false;
    if (built)
        FindStavesOnClosedPage(bits, built, turned);
    return false;
}

bool CPageRecognizer::FindStavesOnClosedPage(const std::vector<uint8_t>& bits, int& built, bool turned)
{
    // The narrower closing first, the wider one where it finds nothing.
    std::unique_ptr<CStaveTable> kept, keptBefore;
    for (const int gap : {std::max(2, spacingUnit / 4), std::max(3, spacingUnit / 2)}) {
        const std::vector<uint8_t> closed = ClosedGaps(bits, imageInfo, gap, 1);
        m_stavesBeforeWideGaps.reset();
        int closedBuilt = FindStavesOnThickenedLines(closed, BuildPageRuns(closed.data(), closed.size()), turned);
        if (!closedBuilt || !HasMeasurableStave())
            continue;
        closedBuilt = FindStavesAcrossWideGaps(closed, closedBuilt);
        if (!closedBuilt)
            continue;
        kept = std::make_unique<CStaveTable>(*m_staves);
        keptBefore = std::move(m_stavesBeforeWideGaps);
        break;
    }
    m_stavesBeforeWideGaps = std::move(keptBefore);
    if (!kept) {
        built = BuildPageRuns(bits.data(), bits.size());
        return false;
    }
    *m_staves = *kept;
    m_staves->SetCurrent(m_staves->current);
    // Every later stage reads the page as it is.
    bitmap.Release();
    built = bitmap.Encode(imageInfo, bits.data()) ? 1 : 0;
    return built != 0;
}

void CPageRecognizer::KeepLongerStaves(const CStaveTable& plain)
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int usual = UsualSpacing(table);
    std::vector<bool> dropped(size_t(count), false);
    std::vector<CStaveRecord> kept;
    for (int j = 0; j < std::clamp(plain.count, 0, kMaxStaves); ++j) {
        const CStaveRecord& st = plain.records[size_t(j)];
        const int length = st.endX - st.startX;
        if (!OfUsualSpacing(st, usual) || length <= 16 * spacingUnit || !EvenlySpaced(st))
            continue;
        const auto own = StaveBand(st);
        std::vector<int> over;
        int covered = 0;
        for (int k = 0; k < count; ++k) {
            const CStaveRecord& other = table.records[size_t(k)];
            const auto band = StaveBand(other);
            if (band.first > own.second || own.first > band.second)
                continue;
            over.push_back(k);
            covered += other.endX - other.startX;
        }
        // One stave within a spacing of its lines, running less than half as
        // far on lines half a spacing off or more: beams or ledger rows the
        // mending joined with what was left of worn lines.
        if (over.size() != 1 || 2 * covered >= length || dropped[size_t(over[0])])
            continue;
        // On lines of its own: a stave merely shorter keeps its place.
        const CStaveRecord& other = table.records[size_t(over[0])];
        const CStaveCut cut = clefruns::CutAt(st, (other.startX + other.endX) / 2);
        const CStaveCut shorter = clefruns::CutAt(other, (other.startX + other.endX) / 2);
        if (cut.lineCount < 1 || shorter.lineCount < 1 || 2 * std::abs(cut.lineY[0] - shorter.lineY[0]) < st.spacing)
            continue;
        dropped[size_t(over[0])] = true;
        kept.push_back(st);
    }
    if (kept.empty())
        return;
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (!dropped[size_t(k)])
            table.records[size_t(n++)] = table.records[size_t(k)];
    table.count = n;
    InsertStaves(kept);
}

int CPageRecognizer::FindStavesOnThickenedLines(const std::vector<uint8_t>& bits, int built, bool turned)
{
    // A page that could not be encoded is not tried again.
    if (imageInfo.zeroIsInk || bitmap.RowRuns().lines == 0)
        return built;
    const bool measurable = HasMeasurableStave();
    if (measurable && !turned)
        return built;
    const auto plain = std::make_unique<CStaveTable>(*m_staves);
    // Over measurable staves of the page's own, the narrowest closing only,
    // its staves kept when no fewer and a tenth longer in all (two halves of
    // one stave, side by side, are one); for the layout finder, which on a
    // straightened page groups the pieces of broken lines into staves of odd
    // spacings, also when more of them are of the spacing it found first.
    // Otherwise every width is tried, narrowest first: lines a light scan
    // left in dots close over wider gaps, and on a turned page a narrow
    // closing leaves lines in pieces. A wider closing replaces a narrower
    // one's staves only where more of them are of the usual spacing, or as
    // many in fewer pieces: its lines sit less exactly.
    std::unique_ptr<CStaveTable> kept;
    for (const int gap : {std::max(1, thicknessUnit / 2), std::max(2, spacingUnit / 4), std::max(3, spacingUnit / 2)}) {
        const std::vector<uint8_t> thick = ThickenedRows(bits, imageInfo, gap);
        const int thickBuilt = BuildPageRuns(thick.data(), thick.size());
        const CStaveTable& previous = kept ? *kept : *plain;
        // The layout finder writes groups of any number of lines: only its
        // staves of five count, pieces of lines gain a table nothing.
        const auto counted = [&](const CStaveTable& table) {
            return std::make_unique<CStaveTable>(StaveFinder().WritesLineGroups() ? FiveLineStaves(table) : table);
        };
        const auto fives = counted(previous), thickFives = counted(*m_staves);
        const CStaveTable &before = *fives, &now = *thickFives;
        const int rows = StaveRows(now), beforeRows = StaveRows(before);
        const int64_t beforeLength = StaveLength(before), thickLength = StaveLength(now);
        bool better = thickBuilt && HasMeasurableStave();
        if (better && kept)
            better = rows > beforeRows || (rows == beforeRows && m_staves->count < previous.count);
        else if (better && measurable)
            better = (StaveFinder().WritesLineGroups() && StaveRows(now, UsualSpacing(before)) > beforeRows)
                     || (rows >= beforeRows && thickLength > beforeLength + beforeLength / 10);
        if (better)
            kept = std::make_unique<CStaveTable>(*m_staves);
        // The layout finder bridges gaps in a line itself: a wider closing
        // only joins noise for it.
        if (measurable || (kept && StaveFinder().WritesLineGroups()))
            break;
    }
    if (!kept && !measurable) {
        // Lines left in dots further apart than the widest closing: joined
        // along the rows where they stand alone.
        const std::vector<uint8_t> thick = JoinedDotRows(bits);
        if (BuildPageRuns(thick.data(), thick.size()) && HasMeasurableStave())
            kept = std::make_unique<CStaveTable>(*m_staves);
    }
    if (kept || measurable) {
        *m_staves = kept ? *kept : *plain;
        m_staves->SetCurrent(m_staves->current);
        // Every later stage reads the page as it is.
        bitmap.Release();
        return bitmap.Encode(imageInfo, bits.data()) ? 1 : 0;
    }
    return BuildPageRuns(bits.data(), bits.size());
}

LineRowJoin CPageRecognizer::DottedLineJoin() const
{
    return {spacingUnit, 3 * spacingUnit, 2 * thicknessUnit, 3, 2};
}

std::vector<uint8_t> CPageRecognizer::JoinedDotRows(const std::vector<uint8_t>& bits) const
{
    return ThickenedRows(LineRowsJoined(bits, imageInfo, DottedLineJoin()), imageInfo, std::max(1, thicknessUnit / 2));
}

bool CPageRecognizer::FindStavesOnJoinedDots(const std::vector<uint8_t>& bits)
{
    const auto before = std::make_unique<CStaveTable>(*m_staves);
    const std::vector<uint8_t> joined = JoinedDotRows(bits);
    const bool kept = BuildPageRuns(joined.data(), joined.size()) && HasMeasurableStave();
    if (!kept)
        *m_staves = *before;
    m_staves->SetCurrent(m_staves->current);
    // Every later stage reads the page as it is.
    bitmap.Release();
    if (!bitmap.Encode(imageInfo, bits.data()))
        return false;
    // The search cleared the barlines of the table put back.
    if (!kept)
        GetBarlines();
    return kept;
}

std::vector<CStaveRecord> CPageRecognizer::StavesApart(const CStaveTable& from, std::vector<std::pair<int, int>>& bands,
                                                       int usual, bool even) const
{
    std::vector<CStaveRecord> apart;
    for (int k = 0; k < std::clamp(from.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = from.records[size_t(k)];
        const auto band = StaveBand(st);
        const bool clear = std::none_of(bands.begin(), bands.end(), [&](const auto& b) {
            return band.first - st.spacing <= b.second && b.first <= band.second + st.spacing;
        });
        if (!clear || band.first > band.second || !OfUsualSpacing(st, usual) || st.endX - st.startX <= 16 * spacingUnit
            || (even && !EvenlySpaced(st)))
            continue;
        apart.push_back(st);
        bands.push_back(band);
    }
    return apart;
}

namespace {

// Five lines a step apart but for one gap of two steps: a line lost inside
// and a row outside taken for an outer line (ledger lines under a run of high
// notes). Its inner lines are not off their places; the outer one is.
bool LineLostBetween(const CStaveCut& cut)
{
    int step = INT32_MAX;
    for (int j = 0; j < 4; ++j)
        step = std::min(step, cut.lineY[j + 1] - cut.lineY[j]);
    if (step <= 0)
        return false;
    int doubled = 0;
    for (int j = 0; j < 4; ++j) {
        const int gap = cut.lineY[j + 1] - cut.lineY[j];
        if (4 * std::abs(gap - 2 * step) <= step)
            ++doubled;
        else if (4 * std::abs(gap - step) > step)
            return false;
    }
    return doubled == 1;
}

} // namespace

void CPageRecognizer::KeepInnerLinesEven()
{
    CStaveTable& table = *m_staves;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        for (int i = 0; i < std::clamp(st.sampleCount, 0, kMaxSamples); ++i) {
            CStaveCut& cut = st.samples[i];
            if (cut.lineCount != 5 || st.spacing <= 0)
                continue;
            const int height = cut.lineY[4] - cut.lineY[0];
            if (std::abs(height - 4 * st.spacing) > st.spacing || LineLostBetween(cut))
                continue;
            for (int j = 1; j < 4; ++j) {
                const int even = cut.lineY[0] + (2 * height * j + 4) / 8;
                if (16 * std::abs(cut.lineY[j] - even) > height)
                    cut.lineY[j] = even;
            }
        }
    }
}

namespace {

// The ink of a line's band (y within a third of a spacing, dropping `drop`
// rows in `run` columns from x) row by row, in the columns left..right whose
// rows half a spacing off the line are clear and whose band holds no more
// than a line's thickness (heads, stems, clefs and text ink the spaces).
// Answers the columns counted.
int LineBandRows(const CPageBitmap& bm, int left, int right, int x, int y, int drop, int run, int s, int tu,
                 std::vector<int>& rows)
{
    const int r = s / 3, thick = 2 * std::max(1, tu) + 1;
    rows.assign(size_t(2 * r + 1), 0);
    int columns = 0;
    for (int c = std::max(0, left); c < std::min(right, bm.Width()); ++c) {
        const uint16_t* record = bm.ColumnRecord(c);
        if (!record)
            continue;
        const int yc = y + (run > 0 ? int(int64_t(drop) * (c - x) / run) : 0);
        const int band = CPageBitmap::CountInkInRecord(yc - r, yc + r + 1, record);
        if (band == 0 || band > thick || CPageBitmap::CountInkInRecord(yc - s / 2 - 1, yc - s / 2 + 2, record)
            || CPageBitmap::CountInkInRecord(yc + s / 2 - 1, yc + s / 2 + 2, record))
            continue;
        ++columns;
        CPageBitmap::ForEachInkRun(record, yc - r, yc + r + 1, [&](int from, int to) {
            for (int y = from; y < to; ++y)
                ++rows[size_t(y - yc + r)];
        });
    }
    return columns;
}

// The offset from a band's middle row of the middle of its line's rows: those
// holding half the peak row's ink or more, which must hold over half the
// band's. 0 where the middle row is one of them; halves go towards it.
int OffsetOntoLineRows(const std::vector<int>& rows)
{
    const int r = int(rows.size()) / 2;
    if (rows.empty())
        return 0;
    const int peak = *std::max_element(rows.begin(), rows.end());
    int lo = 2 * r, hi = 0, total = 0, inside = 0;
    for (int d = 0; d <= 2 * r; ++d) {
        total += rows[size_t(d)];
        if (2 * rows[size_t(d)] >= peak)
            lo = std::min(lo, d), hi = std::max(hi, d);
    }
    for (int d = lo; d <= hi; ++d)
        inside += rows[size_t(d)];
    lo -= r, hi -= r;
    if (peak == 0 || 2 * inside <= total || (lo <= 0 && hi >= 0))
        return 0;
    return (lo + hi) / 2;
}

} // namespace

void CPageRecognizer::PlaceCutsOnLineInk()
{
    CStaveTable& table = *m_staves;
    std::vector<int> rows, pooled;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        const int s = st.spacing, count = std::clamp(st.sampleCount, 0, kMaxSamples);
        if (s < 8 || count < 2 || st.First().lineCount != kStaveLines || st.Last().lineCount != kStaveLines)
            continue;
        // The stave's slant: the middle drop of its lines from end to end.
        std::vector<int> drops;
        for (int j = 0; j < kStaveLines; ++j)
            drops.push_back(st.Last().lineY[j] - st.First().lineY[j]);
        std::nth_element(drops.begin(), drops.begin() + kStaveLines / 2, drops.end());
        const int drop = drops[kStaveLines / 2], run = st.Last().x - st.First().x;
        const int width = std::min(8 * s, st.endX - st.startX), least = std::max(4, s / 2);
        for (int i = 0; i < count; ++i) {
            CStaveCut& cut = st.samples[i];
            if (cut.lineCount != kStaveLines)
                continue;
            const int left = std::clamp(cut.x - width / 2, int(st.startX), std::max(int(st.startX), st.endX - width));
            const auto bandRows = [&](int y, std::vector<int>& out) {
                return LineBandRows(bitmap, left, left + width, cut.x, y, drop, run, s, thicknessUnit, out);
            };
            // The five rows of ink together first (a stave traced off as a
            // whole, some of its lines too sparse to place alone), then each.
            int columns = 0;
            pooled.assign(size_t(2 * (s / 3) + 1), 0);
            for (int j = 0; j < kStaveLines; ++j) {
                columns += bandRows(cut.lineY[j], rows);
                for (size_t d = 0; d < rows.size(); ++d)
                    pooled[d] += rows[d];
            }
            const int shift = 2 * columns >= kStaveLines * least ? OffsetOntoLineRows(pooled) : 0;
            CStaveCut placed = cut;
            for (int j = 0; j < kStaveLines; ++j) {
                placed.lineY[j] += shift;
                if (bandRows(placed.lineY[j], rows) >= least)
                    placed.lineY[j] += OffsetOntoLineRows(rows);
            }
            if (EvenlySpacedCut(placed, s) || !EvenlySpacedCut(cut, s))
                cut = placed;
        }
    }
}

namespace {

// Where a stave of a wider closing's table is the same stave as one of the
// table found first and runs further right, its cut there goes into `ends`
// at that stave's place (the furthest of the closings kept): the first
// search lost the lines where they wore to dots and the closing joined them.
// Only for a stave alone on its rows in both tables and in no system (a
// system's staves end where its closing barline fits them), without a thick
// line at its end, of the usual spacing, evenly spaced, its lines within a
// third of a spacing of the first one's, and four spacings further at least;
// and no further than a stave of the first table runs (systems end at one
// margin; past it a closing joins a thick barline or noise to the lines).
void KeepFurtherEnds(const CStaveTable& first, const CStaveTable& wide, int usual,
                     std::vector<std::optional<CStaveCut>>& ends)
{
    const int count = std::clamp(first.count, 0, kMaxStaves), wideCount = std::clamp(wide.count, 0, kMaxStaves);
    const auto overlaps = [](std::pair<int, int> a, std::pair<int, int> b) {
        return a.first <= b.second && b.first <= a.second;
    };
    const auto alone = [&](const CStaveTable& table, int n, int k) {
        const auto band = StaveBand(table.records[size_t(k)]);
        for (int o = 0; o < n; ++o)
            if (o != k && overlaps(band, StaveBand(table.records[size_t(o)])))
                return false;
        return true;
    };
    int margin = 0;
    for (int k = 0; k < count; ++k)
        margin = std::max(margin, int(first.records[size_t(k)].endX));
    for (int w = 0; w < wideCount; ++w) {
        const CStaveRecord& ws = wide.records[size_t(w)];
        const auto band = StaveBand(ws);
        if (band.first > band.second || !OfUsualSpacing(ws, usual) || !EvenlySpaced(ws) || !alone(wide, wideCount, w))
            continue;
        int match = -1, matches = 0;
        for (int k = 0; k < count; ++k)
            if (overlaps(band, StaveBand(first.records[size_t(k)])))
                match = k, ++matches;
        if (matches != 1 || !alone(first, count, match))
            continue;
        const CStaveRecord& st = first.records[size_t(match)];
        const int s = std::max(1, int(st.spacing)), end = std::min(int(ws.endX), margin);
        if (st.splitFlags || ws.splitFlags || (st.systemLinks & (LINK_NEXT | LINK_PREVIOUS)) || st.endMarks[0]
            || ws.startX > st.startX + s || end - (ends[size_t(match)] ? ends[size_t(match)]->x : st.endX) < 4 * s)
            continue;
        const int middle = (st.startX + st.endX) / 2;
        const CStaveCut a = clefruns::CutAt(st, middle), b = clefruns::CutAt(ws, middle);
        if (a.lineCount != kStaveLines || b.lineCount != kStaveLines)
            continue;
        bool same = true;
        for (int j = 0; j < kStaveLines; ++j)
            same &= 3 * std::abs(a.lineY[j] - b.lineY[j]) <= s;
        if (same)
            ends[size_t(match)] = clefruns::CutAt(ws, end);
    }
}

} // namespace

int CPageRecognizer::FindStavesAcrossWideGaps(const std::vector<uint8_t>& bits, int built)
{
    const int found = std::clamp(m_staves->count, 0, kMaxStaves);
    if (found == 0)
        return built;
    // Beside well-inked staves, evenly spaced staves found apart from them
    // only join.
    const bool inked = StaveLineCover() >= kBrokenLineCover;
    const auto plain = std::make_unique<CStaveTable>(*m_staves);
    std::vector<std::pair<int, int>> bands;
    for (int k = 0; k < found; ++k)
        bands.push_back(StaveBand(plain->records[size_t(k)]));
    const int usual = UsualSpacing(*plain);
    const int64_t plainLength = StaveLength(*plain);
    // More staves on the thickened rows, and longer in all, replace the
    // table; else those a spacing clear of every stave kept, of the usual
    // size and long enough to measure, join it.
    std::vector<CStaveRecord> added;
    std::vector<std::optional<CStaveCut>> ends(static_cast<size_t>(found));
    for (const int gap : {std::max(2, spacingUnit / 4), std::max(3, spacingUnit / 2), 0}) {
        // Last, the dots of lines joined along their rows (LineRowsJoined).
        const std::vector<uint8_t> thick = gap > 0 ? ThickenedRows(bits, imageInfo, gap) : JoinedDotRows(bits);
        if (!BuildPageRuns(thick.data(), thick.size()))
            continue;
        // The joined rows' table stands in only where it keeps every stave
        // found so far: their dots may join into fewer staves elsewhere.
        // Nor does it bring more staves off the usual spacing: noise and
        // beams joined into lines seldom space as the page's staves do.
        const int odd = m_staves->count - StaveRows(*m_staves, usual), plainOdd = found - StaveRows(*plain, usual);
        // The layout finder writes groups of three and four lines as staves:
        // as many staves, more of them of five lines, at every stave's place,
        // count as more.
        const bool moreFives = StaveFinder().WritesLineGroups() && m_staves->count >= found
                               && FiveLineStaves(*m_staves).count > FiveLineStaves(*plain).count
                               && OverlapsEveryBand(*m_staves, bands);
        if (!inked && HasMeasurableStave() && (m_staves->count > found || moreFives) && odd <= plainOdd
            && StaveLength(*m_staves) > plainLength && (gap > 0 || OverlapsEveryBand(*m_staves, bands))) {
            m_stavesBeforeWideGaps = std::make_unique<CStaveTable>(*plain);
            // A stave found before that the wider closing lost (its dots
            // joined into the noise beside it) stays, apart from the new ones.
            std::vector<std::pair<int, int>> own;
            for (int k = 0; k < std::clamp(m_staves->count, 0, kMaxStaves); ++k)
                own.push_back(StaveBand(m_staves->records[size_t(k)]));
            const std::vector<CStaveRecord> lost = StavesApart(*plain, own, usual, false);
            if (!lost.empty())
                InsertStaves(lost);
            bitmap.Release();
            return bitmap.Encode(imageInfo, bits.data()) ? 1 : 0;
        }
        if (HasMeasurableStave())
            KeepFurtherEnds(*plain, *m_staves, usual, ends);
        const std::vector<CStaveRecord> apart = StavesApart(*m_staves, bands, usual, inked);
        added.insert(added.end(), apart.begin(), apart.end());
    }
    *m_staves = *plain;
    m_staves->SetCurrent(0);
    // The stave's own cuts stay (they sit more exactly); the further end adds
    // one, or takes the last one's place in a full record. The systems stand
    // as found: RunStavesOnInDots measures them again.
    bool lengthened = false;
    for (int k = 0; k < found; ++k) {
        CStaveRecord& st = m_staves->records[size_t(k)];
        if (!ends[size_t(k)] || st.sampleCount < 1 || st.sampleCount > kMaxSamples)
            continue;
        if (st.sampleCount < kMaxSamples)
            ++st.sampleCount;
        st.Last() = *ends[size_t(k)];
        st.endX = st.Last().x;
        lengthened = true;
    }
    if (lengthened || !added.empty())
        m_stavesBeforeWideGaps = std::make_unique<CStaveTable>(*plain);
    if (!added.empty())
        InsertStaves(added);
    // Every later stage reads the page as it is.
    bitmap.Release();
    return bitmap.Encode(imageInfo, bits.data()) ? 1 : 0;
}

namespace {

// The ink of rows y-half..y+half of a column's record.
int RowInk(const uint16_t* record, int y, int half)
{
    return CPageBitmap::CountInkInRecord(y - half, y + half + 1, record);
}

// A stave's lines hold under one and a half times as much ink a row as the
// rows halfway between them: the rows of a line of text (its letters' tops
// and feet), where a stave's lines, however worn, hold more.
bool LinedLikeText(const CPageBitmap& bm, const CStaveRecord& st, int tu)
{
    if (st.spacing <= 0 || st.endX <= st.startX)
        return false;
    const int half = std::max(0, tu / 2);
    int64_t onLines = 0, between = 0;
    CStaveCut cut;
    for (int x = st.startX; x < std::min<int>(st.endX, bm.Width()); ++x) {
        const uint16_t* record = bm.ColumnRecord(x);
        if (!record)
            continue;
        cut.x = x;
        if (!InterpolateStaveCut(cut, st) || cut.lineCount != kStaveLines)
            continue;
        for (int j = 0; j < kStaveLines; ++j) {
            onLines += RowInk(record, cut.lineY[j], half);
            if (j + 1 < kStaveLines)
                between += RowInk(record, (cut.lineY[j] + cut.lineY[j + 1]) / 2, half);
        }
    }
    // Five lines against the four rows between them.
    return onLines > 0 && 8 * onLines < 15 * between;
}

} // namespace

int CPageRecognizer::DropStavesLinedLikeText()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    int longest = 0;
    bool barred = false;
    for (int k = 0; k < count; ++k) {
        longest = std::max(longest, table.records[size_t(k)].endX - table.records[size_t(k)].startX);
        barred |= Barlines(k).Count() > 1;
    }
    if (!barred)
        return 0;
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        const bool alone = !(st.systemLinks & (LINK_NEXT | LINK_PREVIOUS));
        if (alone && Barlines(k).Count() <= 1 && 4 * (st.endX - st.startX) < longest
            && LinedLikeText(bitmap, st, thicknessUnit))
            continue;
        if (kept != k)
            table.records[size_t(kept)] = st;
        ++kept;
    }
    const int dropped = count - kept;
    for (int k = kept; k < count; ++k)
        table.records[size_t(k)] = CStaveRecord{};
    table.count = kept;
    table.SetCurrent(0);
    return dropped;
}

bool CPageRecognizer::DropStavesAcrossWideGaps()
{
    if (!m_stavesBeforeWideGaps)
        return false;
    *m_staves = *m_stavesBeforeWideGaps;
    m_staves->SetCurrent(0);
    m_stavesBeforeWideGaps.reset();
    for (auto& table : m_barlines)
        table = BarlineTable{};
    for (auto& table : m_spaceBarlines)
        table = BarlineTable{};
    return true;
}

namespace {

// Lines a stave traced off its own may be moved.
constexpr int kLargestMove = 2;

bool FiveLinesThroughout(const CStaveRecord& st)
{
    const int samples = std::clamp(st.sampleCount, 1, kMaxSamples);
    for (int i = 0; i < samples; ++i)
        if (st.samples[i].lineCount != kStaveLines)
            return false;
    return true;
}

// The stave's lines moved `shift` lines down (up when negative): the lines
// kept move, the new ones beyond them follow at the kept lines' mean gap.
// False for a stave not of five lines at every sample.
bool MoveStaveByLines(CStaveRecord& st, int shift)
{
    // Not std::abs: GCC 12 at -O2 with the thread sanitizer turns it into a
    // plain negation here, and a shift down then writes past the record.
    const int lines = shift < 0 ? -shift : shift;
    if (lines == 0 || lines > kLargestMove || !FiveLinesThroughout(st))
        return false;
    const int samples = std::clamp(st.sampleCount, 1, kMaxSamples);
    const int kept = kStaveLines - lines;
    for (int i = 0; i < samples; ++i) {
        int32_t* y = st.samples[i].lineY;
        if (shift > 0) {
            const int64_t span = int64_t(y[kStaveLines - 1]) - y[shift];
            std::copy(y + shift, y + kStaveLines, y);
            for (int j = kept; j < kStaveLines; ++j)
                y[j] = int32_t(y[kept - 1] + span * (j - kept + 1) / (kept - 1));
        } else {
            const int64_t span = int64_t(y[kept - 1]) - y[0];
            std::copy_backward(y, y + kept, y + kStaveLines);
            for (int j = 0; j < -shift; ++j)
                y[j] = int32_t(y[-shift] - span * (-shift - j) / (kept - 1));
        }
    }
    return true;
}

// The rows from `from` to `to` (either way) inked in columns x0..x1, and
// the rows taken.
std::pair<int, int> InkedRows(const CPageBitmap& bitmap, int x0, int x1, int from, int to)
{
    PageProfile p;
    TakeRowProfile(bitmap, x0, std::min(from, to), x1 + 1, std::max(from, to) + 1, p);
    if (!p.valid)
        return {0, 0};
    int inked = 0;
    for (int i = 0; i < p.Size(); ++i)
        inked += p.At(i) > 0;
    return {inked, p.Size()};
}

} // namespace

int CPageRecognizer::BarlinesRunOn(int k) const
{
    const CStaveRecord& st = m_staves->records[size_t(k)];
    const BarlineTable& bars = m_barlines[size_t(k)];
    const int n = bars.Count() - 1, sp = st.spacing, tu = std::max(1, int(thicknessUnit));
    if (n < 2 || sp < 4 || !FiveLinesThroughout(st))
        return 0;
    // The spacings a barline runs on past the line: inked over three quarters
    // of the rows from the line's edge to three quarters of a spacing short
    // of the last, then clear within the next three quarters. 0 for none.
    const auto runsOn = [&](const BarlineEntry& e, int line, int way) {
        for (int lines = 1; lines <= kLargestMove; ++lines) {
            const int to = line + way * ((4 * lines - 1) * sp / 4);
            const auto [ink, rows] = InkedRows(bitmap, e.x0, e.x1, line + way * tu, to);
            if (rows == 0 || 4 * ink < 3 * rows)
                return 0;
            const auto [on, next] = InkedRows(bitmap, e.x0, e.x1, to, to + way * (3 * sp / 4));
            if (on < next || next == 0)
                return lines;
        }
        return 0;
    };
    // Barlines that run on one line [0] and two [1], each way.
    std::array<int, kLargestMove> down{}, up{};
    for (int i = 1; i <= n; ++i) {
        const BarlineEntry& e = bars[i];
        const CStaveCut cut = clefruns::CutAt(st, (e.x0 + e.x1) / 2);
        if (cut.lineCount != kStaveLines)
            continue;
        if (!(st.barlineLinks & LINK_NEXT))
            if (const int lines = runsOn(e, cut.lineY[kStaveLines - 1], 1))
                ++down[size_t(lines - 1)];
        if (!(st.barlineLinks & LINK_PREVIOUS))
            if (const int lines = runsOn(e, cut.lineY[0], -1))
                ++up[size_t(lines - 1)];
    }
    if (down[0] >= 2 && 2 * down[0] > n && up[0] == 0)
        return 1;
    if (up[0] >= 2 && 2 * up[0] > n && down[0] == 0)
        return -1;
    // Two lines where most run on two and none runs on the other way: a
    // stave traced on two ledger rows, its far lines worn away.
    if (down[1] >= 2 && 2 * down[1] > n && up[0] + up[1] == 0)
        return 2;
    if (up[1] >= 2 && 2 * up[1] > n && down[0] + down[1] == 0)
        return -2;
    return 0;
}

int CPageRecognizer::BarlinesFallShort(int k, bool orPokeOut) const
{
    const CStaveRecord& st = m_staves->records[size_t(k)];
    const BarlineTable& bars = m_barlines[size_t(k)];
    const int n = bars.Count() - 1, sp = st.spacing, tu = std::max(1, int(thicknessUnit));
    if (n < 2 || sp < 4 || !FiveLinesThroughout(st))
        return 0;
    // Clear from the line's edge to half a spacing in, inked over three
    // quarters of the rows from a spacing and a quarter to two spacings in.
    const auto fallsShort = [&](const BarlineEntry& e, int line, int way) {
        const auto [ink, rows] = InkedRows(bitmap, e.x0, e.x1, line - way * tu, line + way * (sp / 2));
        if (rows == 0 || 4 * ink > rows)
            return false;
        const auto [on, next] = InkedRows(bitmap, e.x0, e.x1, line + way * (sp + sp / 4), line + way * 2 * sp);
        return next > 0 && 4 * on >= 3 * next;
    };
    // Inked over half the rows from past the line's edge to half a spacing out.
    const auto pokesOut = [&](const BarlineEntry& e, int line, int way) {
        const auto [ink, rows] = InkedRows(bitmap, e.x0, e.x1, line + way * (tu + 1), line + way * (sp / 2));
        return rows > 0 && 2 * ink >= rows;
    };
    int weighed = 0, down = 0, up = 0, outUp = 0, outDown = 0;
    for (int i = 1; i <= n; ++i) {
        const BarlineEntry& e = bars[i];
        // The line at a system's start joins all its staves, linked or not.
        if (e.x0 - st.startX < sp)
            continue;
        const CStaveCut cut = clefruns::CutAt(st, (e.x0 + e.x1) / 2);
        if (cut.lineCount != kStaveLines)
            continue;
        ++weighed;
        const int top = cut.lineY[0], bottom = cut.lineY[kStaveLines - 1];
        if (!(st.barlineLinks & LINK_NEXT)) {
            up += fallsShort(e, bottom, -1);
            outDown += pokesOut(e, bottom, 1);
        }
        if (!(st.barlineLinks & LINK_PREVIOUS)) {
            down += fallsShort(e, top, 1);
            outUp += pokesOut(e, top, -1);
        }
    }
    if (down >= 2 && 2 * down > weighed && up == 0 && outUp == 0)
        return 1;
    if (up >= 2 && 2 * up > weighed && down == 0 && outDown == 0)
        return -1;
    if (!orPokeOut || outUp == outDown)
        return 0;
    return outUp > outDown ? -1 : 1;
}

namespace {

// Ledger rows and beams lie a stave's own spacing apart: a stave traced a line
// off on them keeps the spacing of the staves its system joins it to.
bool SpacedAsItsSystem(const CStaveTable& table, int k)
{
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const CStaveRecord& st = table.records[size_t(k)];
    for (const int j : {k - 1, k + 1}) {
        if (j < 0 || j >= count || !(st.systemLinks & (j < k ? LINK_PREVIOUS : LINK_NEXT)))
            continue;
        const int off = std::abs(st.spacing - table.records[size_t(j)].spacing);
        if (off >= 2 && 12 * off > st.spacing)
            return false;
    }
    return true;
}

} // namespace

int CPageRecognizer::KeptOwnBarlines(int k)
{
    return std::min(OwnBarlines(k), Barlines(k).Count() - 1);
}

bool CPageRecognizer::MoveStavesOntoBarlines(const CStaveTable& unsearched)
{
    if (!MoveStavesOntoBarlinesOnce(unsearched))
        return false;
    const auto moved = std::make_unique<CStaveTable>(*m_staves);
    GetBarlines();
    if (!MoveStavesOntoBarlinesOnce(*moved))
        *m_staves = *moved;
    return true;
}

bool CPageRecognizer::MoveStavesOntoBarlinesOnce(const CStaveTable& unsearched)
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    if (std::clamp(unsearched.count, 0, kMaxStaves) != count)
        return false;
    // Own barlines each suspect's table keeps at every placement, -2 to 2
    // lines down (index shift + 2); -1 where not tried.
    // runOn: the way a stave holding barlines has them run on, or when none
    // does, fall short (fallsShort; 0 for a bare stave); stillRuns: whether
    // they still do so at the placement that way.
    struct Suspect {
        int stave;
        std::array<int, 2 * kLargestMove + 1> own;
        int runOn = 0;
        bool fallsShort = false;
        bool stillRuns = true;
    };
    std::vector<Suspect> suspects;
    for (int k = 0; k < count; ++k) {
        if (!FiveLinesThroughout(unsearched.records[size_t(k)]))
            continue;
        int runOn = OwnBarlines(k) <= 1 ? 0 : BarlinesRunOn(k);
        const bool falls = OwnBarlines(k) > 1 && runOn == 0 && SpacedAsItsSystem(unsearched, k)
                           && (runOn = BarlinesFallShort(k, false)) != 0;
        // A stave alone in its system whose own barlines its table dropped
        // again, none running on or falling short, is as bare as one where
        // none were found (in a system, its neighbours' barlines decide).
        const bool alone = !(unsearched.records[size_t(k)].systemLinks & (LINK_PREVIOUS | LINK_NEXT));
        if (OwnBarlines(k) > 1 && runOn == 0 && (!alone || KeptOwnBarlines(k) > 1))
            continue;
        Suspect s{k, {}, runOn, falls};
        s.own.fill(-1);
        s.own[kLargestMove] = KeptOwnBarlines(k);
        suspects.push_back(s);
    }
    if (suspects.empty())
        return false;
    const auto searched = std::make_unique<CStaveTable>(table);
    const auto barlines = std::make_unique<std::array<BarlineTable, kMaxStaves>>(m_barlines);
    const auto spaceBarlines = std::make_unique<std::array<BarlineTable, kMaxStaves>>(m_spaceBarlines);
    const std::array<int, kMaxStaves> own = m_ownBarlines;
    // One search a placement, every suspect it applies to moved there.
    const auto trial = [&](int shift, auto applies) {
        table = unsearched;
        table.SetCurrent(0);
        bool tried = false;
        for (const Suspect& s : suspects)
            if (applies(s))
                tried |= MoveStaveByLines(table.records[size_t(s.stave)], shift);
        if (!tried)
            return;
        GetBarlines();
        for (Suspect& s : suspects) {
            if (!applies(s))
                continue;
            s.own[size_t(shift + kLargestMove)] = KeptOwnBarlines(s.stave);
            if (s.runOn != 0)
                s.stillRuns = (s.fallsShort ? BarlinesFallShort(s.stave, true) : BarlinesRunOn(s.stave)) != 0;
        }
    };
    const auto bare = [](const Suspect& s) { return s.runOn == 0; };
    for (const int shift : {-1, 1})
        trial(shift, bare);
    // Two lines only where neither one line way holds two barlines.
    const auto farther = [](const Suspect& s) {
        return s.runOn == 0 && s.own[kLargestMove - 1] < 2 && s.own[kLargestMove + 1] < 2;
    };
    for (const int shift : {-2, 2})
        trial(shift, farther);
    for (const int shift : {-2, -1, 1, 2})
        trial(shift, [shift](const Suspect& s) { return s.runOn == shift; });
    table = unsearched;
    bool any = false;
    for (const Suspect& s : suspects) {
        int shift = 0;
        if (s.runOn == 0) {
            const auto best = std::max_element(s.own.begin(), s.own.end());
            const bool alone = std::count(s.own.begin(), s.own.end(), *best) == 1;
            if (*best >= 2 && alone)
                shift = int(best - s.own.begin()) - kLargestMove;
        } else if (!s.stillRuns && s.own[size_t(s.runOn + kLargestMove)] >= s.own[kLargestMove]) {
            shift = s.runOn;
        }
        CStaveRecord& st = table.records[size_t(s.stave)];
        if (!MoveStaveByLines(st, shift))
            continue;
        any = true;
        // A stave alone in its system: its left end measured again on its own
        // lines, its links kept.
        if (st.systemLinks & (LINK_PREVIOUS | LINK_NEXT))
            continue;
        const auto links = std::tuple{st.systemLinks, st.endLinks, st.barlineLinks};
        MeasureLeftEnd(s.stave);
        std::tie(st.systemLinks, st.endLinks, st.barlineLinks) = links;
    }
    if (!any) {
        // Nothing moved: the table and its barlines as the search left them.
        table = *searched;
        m_barlines = *barlines;
        m_spaceBarlines = *spaceBarlines;
        m_ownBarlines = own;
    }
    table.SetCurrent(any ? 0 : searched->current);
    return any;
}

int CPageRecognizer::SkewFromStrips(const std::vector<uint8_t>& bits)
{
    CStaveTable& table = *m_staves;
    if (bitmap.RowRuns().lines == 0)
        return table.skew;
    const bool whole = bits.size() >= size_t(imageInfo.stride) * size_t(imageInfo.height);
    if (table.skew != 0) {
        // Staves traced in part on a turned page drop less than the page
        // turns: the profile, where it turns the same way, sets the angle.
        const double profiled = whole ? SharpestProfileSlope(bits, imageInfo, kLargestTurn) : 0;
        if (profiled != 0 && (profiled > 0) == (table.skew > 0))
            table.skew = int(std::lround(1 / profiled));
        return table.skew;
    }
    // Staves found level on the whole (some lost, or too short to show a drop)
    // still fall or rise together on a turned page.
    const bool measurable = HasMeasurableStave();
    int64_t drops = 0;
    for (int k = 0; measurable && k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (st.endX - st.startX > 16 * spacingUnit)
            drops += st.drop;
    }
    if (measurable && drops == 0)
        return 0;
    const int width = imageInfo.width, height = imageInfo.height;
    if (!whole)
        return 0;
    // The profile along the lines' slope reads a page of few staves or broken
    // lines; the strips are asked when it finds the page level.
    const double profiled = SharpestProfileSlope(bits, imageInfo, kLargestTurn);
    // Staves that drop by less than a level stave may together are no
    // measure of the way the page turns: the profile holds alone.
    const bool followed = measurable && std::abs(drops) > kSkewLevel;
    if (std::fabs(profiled) * width > kSkewLevel)
        return table.skew = SkewOfSlope(profiled, followed, drops);
    // A clear slope too slight to turn for: the page is level. The strips
    // of its broken lines may read a turn several times larger.
    if (profiled != 0)
        return 0;
    const std::vector<uint8_t> thick = ThickenedRows(bits, imageInfo, std::max(1, thicknessUnit / 2));
    // The strips read clear bits as ink, rows from the top.
    ImagePtr measured(NewBilevelImage(height, width));
    if (!measured)
        return 0;
    const size_t bytes =
        std::min<size_t>(size_t(imageInfo.stride), size_t(std::max(0, GetImageStride(measured.get()))));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = GetImageRow(measured.get(), y);
        const uint8_t* from = thick.data() + size_t(height - 1 - y) * size_t(imageInfo.stride);
        for (size_t i = 0; i < bytes; ++i)
            row[i] = uint8_t(~from[i]);
    }
    ImageRecord* handle = measured.get();
    const double degrees = EstimateStaffSpacingAndSkew(&handle, false, nullptr, resolution);
    // The drop over the page's width must be one a stave would show.
    const double slope = -std::tan(degrees / 57.29577950560105);
    if (!std::isfinite(slope) || std::fabs(slope) * width <= kSkewLevel)
        return 0;
    return table.skew = SkewOfSlope(slope, measurable, drops);
}

int CPageRecognizer::SkewOfSlope(double slope, bool measurable, int64_t drops) const
{
    // Beside staves found, a turn the stave-line test cannot follow for
    // long, the way those staves go.
    if (measurable && (std::fabs(slope) < kFoundStavesTurn || (slope > 0) != (drops > 0)))
        return 0;
    return int(std::lround(1 / slope));
}
