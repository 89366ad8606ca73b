/*
 * Measures how far a bilevel page is tilted and how far apart its staff lines lie. A band of rows
 * is cut into narrow strips; each strip gives ink counts per row, thin dark runs in those counts
 * become line rows, and five evenly spaced lines become a staff. The band moves down until enough
 * strips hold a staff. The staff followed through the largest number of strips then supplies the
 * points of a least-squares line, whose slope is the skew, while the line gaps feed a histogram
 * for the spacing.
 */
#include "images/StaffSpacing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "images/ImageRecord.h"

namespace {

constexpr int kStripWidth = 16;
constexpr int kStripStep = 17;
constexpr int kDarkRow = 8;
constexpr int kMaxLines = 32;
constexpr int kMaxStaves = 20;
constexpr int kMaxStrips = 20;
constexpr int kMinStrips = 5;
constexpr int kGaps = 150;
constexpr int kFollowDistance = 16;
constexpr int kMinMatches = 5;
constexpr double kSlopeDegreesPerRadian = 57.29577950560105;

struct Strip {
    int left = 0;
    std::vector<StripStaff> staves;
};

// Follows a staff from the reference strip to the left and to the right;
// answers its points, the reference point first.
std::vector<StripStaff> FollowStaff(const std::vector<Strip>& strips, int reference, StripStaff start)
{
    std::vector<StripStaff> points{start};
    for (int direction : {-1, 1}) {
        StripStaff current = start;
        for (int s = reference + direction; s >= 0 && s < int(strips.size()); s += direction) {
            // NearestStaffInStrip overwrites its argument even when the staff is too far away, so
            // it works on a copy. A strip that is empty or 16 rows or more off is skipped, and the
            // search goes on from the last accepted row.
            StripStaff candidate = current;
            const int distance =
                NearestStaffInStrip(strips[s].staves.data(), int(strips[s].staves.size()), candidate);
            if (distance < kFollowDistance) {
                current = candidate;
                points.push_back(candidate);
            }
        }
    }
    return points;
}

} // namespace

std::vector<StripStaff> FindStripStaves(const std::vector<int>& lines, int left)
{
    std::vector<StripStaff> staves;
    for (size_t i = 4; i < lines.size() && int(staves.size()) < kMaxStaves; ++i) {
        const int last = lines[i] - lines[i - 1];
        bool staff = true;
        for (size_t k = i - 3; k < i; ++k)
            staff &= std::abs((lines[k] - lines[k - 1]) - last) <= 3;
        if (staff)
            staves.push_back({left, lines[i]});
    }
    return staves;
}

void CountStripInk(int left, int top, int rows, int* counts, const uint8_t* const* rowPointers)
{
    const int byte = left / 8;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = rowPointers[top + y];
        // Ink is clear, so the set bits are taken from 16. Whole bytes are counted: left = 17
        // covers columns 16 to 31.
        counts[y] = 16 - __builtin_popcount(row[byte]) - __builtin_popcount(row[byte + 1]);
    }
}

int NearestStaffInStrip(const StripStaff* entries, int count, StripStaff& point)
{
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const int distance = std::abs(entries[i].y - point.y);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return INT32_MAX;
    point = entries[best];
    return bestDistance;
}

double EstimateStaffSpacingAndSkew(PictureHandle handle, bool wantSpacing, int* spacing, int dpi)
{
    if (spacing)
        *spacing = 0;
    if (!PictureIsValid(handle) || GetImageKind(*handle) != IMAGE_BILEVEL)
        return 0;
    const ImageRecord* image = *handle;
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    std::vector<const uint8_t*> rows(size_t(std::max(H, 0)));
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = GetImageRow(image, y);
    // Rounded down to a byte border: W = 1000 gives 248, and the strips end before column 750.
    const int stripsStart = (W / 4) / 8 * 8;
    const int stripsEnd = W - W / 4;
    const int maxRun = dpi / 5 + 2;
    const int bandHeight = std::min(H / 2, 1024);
    int top = H / 8;
    std::array<int, kGaps> histogram{};
    std::vector<Strip> kept;
    std::vector<int> counts(size_t(bandHeight) + 1);
    // Two bytes per strip must lie inside the row.
    const int rowBytes = (W + 7) / 8;
    while (true) {
        const int bottom = top + bandHeight;
        if (bandHeight <= 0 || bottom > H)
            return 0;
        // Only the strips start afresh; the histogram keeps the gaps of bands already given up.
        kept.clear();
        for (int left = stripsStart; left + kStripWidth - 1 < stripsEnd && left / 8 + 1 < rowBytes;
             left += kStripStep) {
            CountStripInk(left, top, bandHeight, counts.data(), rows.data());
            std::vector<int> lines;
            int runStart = -1;
            for (int y = 0; y < bandHeight && int(lines.size()) < kMaxLines; ++y) {
                const bool dark = counts[size_t(y)] > kDarkRow;
                if (dark && runStart < 0)
                    runStart = y;
                // A run is closed by a light row, so one still dark at the band's foot is dropped.
                if (!dark && runStart >= 0) {
                    const int last = y - 1;
                    // Thicker runs are not lines: at 300 dpi the limit is 62 rows. With top = 100,
                    // a run from 20 to 22 is stored as page row 121.
                    if (last - runStart + 1 < maxRun)
                        lines.push_back(top + (runStart + last) / 2);
                    runStart = -1;
                }
            }
            for (size_t i = 1; i < lines.size(); ++i) {
                const int gap = lines[i] - lines[i - 1];
                if (gap >= 1 && gap < kGaps) {
                    ++histogram[size_t(gap)];
                    if (spacing)
                        *spacing = gap;
                }
            }
            Strip strip{left, FindStripStaves(lines, left)};
            if (!strip.staves.empty() && int(kept.size()) < kMaxStrips)
                kept.push_back(std::move(strip));
        }
        if (int(kept.size()) >= kMinStrips)
            break;
        // Moves down by half a band. With H = 4000 the bands start at 500, 1012, 1524 and 2036;
        // the next would reach into the last eighth.
        top = (top + bottom) / 2;
        if (top + bandHeight >= H - H / 8)
            return 0;
    }
    if (wantSpacing && spacing) {
        // Neighbours within 2 rows count too, and the gap itself twice: counts 3, 10, 4 at 19, 20,
        // 21 score 27 for 20. An empty histogram leaves 0.
        int bestGap = 0, bestScore = -1;
        for (int g = 0; g < kGaps; ++g) {
            int score = histogram[size_t(g)];
            for (int j = std::max(g - 2, 1); j <= std::min(g + 2, kGaps - 1); ++j)
                score += histogram[size_t(j)];
            if (score > bestScore) {
                bestScore = score;
                bestGap = g;
            }
        }
        *spacing = bestGap;
    }
    int reference = 0;
    for (int s = 1; s < int(kept.size()); ++s)
        if (kept[size_t(s)].staves.size() > kept[size_t(reference)].staves.size())
            reference = s;
    std::vector<StripStaff> best;
    for (const StripStaff& staff : kept[size_t(reference)].staves) {
        std::vector<StripStaff> points = FollowStaff(kept, reference, staff);
        if (points.size() > best.size())
            best = std::move(points);
    }
    if (int(best.size()) < kMinMatches)
        return 0;
    const double n = double(best.size());
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (const StripStaff& p : best) {
        sx += p.x;
        sy += p.y;
        sxy += double(p.x) * p.y;
        sxx += double(p.x) * p.x;
    }
    const double denominator = n * sxx - sx * sx;
    if (denominator == 0)
        return 0;
    const double slope = (n * sxy - sx * sy) / denominator;
    // Negated, so row numbers growing to the right give a negative angle: 10 rows over 1000
    // columns is about -0.57 degrees.
    return -std::atan(slope) * kSlopeDegreesPerRadian;
}
