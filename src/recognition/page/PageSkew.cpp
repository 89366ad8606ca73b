// Skew of a page's staff lines from row profiles taken along slanted lines.

#include "recognition/page/PageSkew.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kBlockBytes = 4; // columns of 32 pixels share one shift
constexpr double kRadians = 3.14159265358979323846 / 180;

struct BlockInk {
    int rows = 0, blocks = 0;
    std::vector<uint16_t> counts; // a block's rows together, top row first
};

BlockInk CountBlockInk(const std::vector<uint8_t>& bits, const CPageImageInfo& info)
{
    BlockInk ink;
    const size_t stride = info.stride;
    const int width = std::min<int>(info.width, int(stride * 8));
    ink.rows = info.height;
    ink.blocks = (width + 8 * kBlockBytes - 1) / (8 * kBlockBytes);
    ink.counts.assign(size_t(ink.rows) * size_t(ink.blocks), 0);
    const size_t usedBytes = size_t(width + 7) / 8;
    for (int y = 0; y < ink.rows; ++y) {
        const uint8_t* row = bits.data() + size_t(info.height - 1 - y) * stride;
        for (size_t i = 0; i < usedBytes; ++i)
            if (row[i]) {
                uint16_t& count = ink.counts[(i / kBlockBytes) * size_t(ink.rows) + size_t(y)];
                count = uint16_t(count + std::popcount(row[i]));
            }
    }
    return ink;
}

// Sharpness of the profile along lines of the slope: long lines along it
// pile their ink into few rows.
double ProfileSharpness(const BlockInk& ink, double slope, std::vector<int>& profile)
{
    const int margin = int(std::ceil(std::fabs(slope) * ink.blocks * 8 * kBlockBytes)) + 1;
    profile.assign(size_t(ink.rows + 2 * margin), 0);
    const double middle = ink.blocks / 2.0;
    for (int b = 0; b < ink.blocks; ++b) {
        const int shift = margin - int(std::lround(slope * (b + 0.5 - middle) * 8 * kBlockBytes));
        const uint16_t* column = ink.counts.data() + size_t(b) * size_t(ink.rows);
        int* into = profile.data() + shift;
        for (int y = 0; y < ink.rows; ++y)
            into[y] += column[y];
    }
    // Steps between neighbouring rows: even noise over the page adds little.
    double sum = 0;
    for (size_t y = 1; y < profile.size(); ++y) {
        const double step = profile[y] - profile[y - 1];
        sum += step * step;
    }
    return sum;
}

} // namespace

double SharpestProfileSlope(const std::vector<uint8_t>& bits, const CPageImageInfo& info, double maxDegrees)
{
    if (info.width < 64 || info.height < 64 || info.zeroIsInk || info.stride == 0
        || bits.size() < size_t(info.stride) * info.height)
        return 0;
    const BlockInk ink = CountBlockInk(bits, info);
    std::vector<int> profile;
    const double level = ProfileSharpness(ink, 0, profile);
    if (level <= 0)
        return 0;
    // Coarse steps of a quarter degree, then tenths of that around the best.
    double best = level, bestDegrees = 0;
    for (double d = -maxDegrees; d <= maxDegrees + 1e-9; d += 0.25) {
        const double s = ProfileSharpness(ink, std::tan(d * kRadians), profile);
        if (s > best)
            best = s, bestDegrees = d;
    }
    const double coarse = bestDegrees;
    for (double d = coarse - 0.225; d <= coarse + 0.225 + 1e-9; d += 0.025) {
        const double s = ProfileSharpness(ink, std::tan(d * kRadians), profile);
        if (s > best)
            best = s, bestDegrees = d;
    }
    // Slanted lines must stand out clearly from the level profile.
    if (best < level * 1.05)
        return 0;
    return std::tan(bestDegrees * kRadians);
}
