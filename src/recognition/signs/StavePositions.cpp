/*
 * Turns page rows into stave steps, one per line or space, and repairs cuts in which one line is
 * out of place. StepOfRect takes a cut from the stave parameters and hands it to StepAtY, which
 * extrapolates beyond the lines and searches among them. EvenOutStrayLine edits a cut in place, so
 * it has to run before that cut is measured.
 */
#include "recognition/signs/StavePositions.h"

#include <algorithm>
#include <cmath>

#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/StaveParams.h"

int StepAtY(const CStaveParams& params, const CStaveCut& cut, int y)
{
    // A count of zero still reads lineY[0].
    const int n = std::clamp<int>(cut.lineCount, 1, kMaxCutLines);
    const float d = float(Spacing(params)) / 2.0f;
    const float first = float(cut.lineY[0]), last = float(cut.lineY[n - 1]);
    if (d <= 0.0f)
        return 133 - n;
    if (float(y) < first - d)
        return n + 130 + int((first + 1.5f * d - float(y)) / d);
    if (float(y) > last + d)
        return (132 - n) - int((float(y) - last - d / 2.0f) / d);
    // The nearest line or space, from the bottom up; the higher wins a tie.
    int best = 133 - n - 1;
    float bestDistance = std::fabs(float(y) - (last + d));
    for (int k = n - 1; k >= 0; --k) {
        const int lineStep = (133 - n) + 2 * (n - 1 - k);
        const float ly = float(cut.lineY[k]);
        if (std::fabs(float(y) - ly) <= bestDistance) {
            bestDistance = std::fabs(float(y) - ly);
            best = lineStep;
        }
        // Spaces lie midway between the measured neighbours, so uneven lines still work.
        const float sy = k > 0 ? (ly + float(cut.lineY[k - 1])) / 2.0f : ly - d;
        if (std::fabs(float(y) - sy) <= bestDistance) {
            bestDistance = std::fabs(float(y) - sy);
            best = lineStep + 1;
        }
    }
    return best;
}

int StepOfRect(const CStaveParams& params, const LTRBRect& rect)
{
    CStaveCut cut;
    // 0 means there was no cut here.
    if (!params.CutAt((rect.left + rect.right) / 2, cut))
        return 0;
    // A sixth line would shift the bottom line's number from 128 to 127.
    cut.lineCount = std::min<int>(cut.lineCount, 5);
    return StepAtY(params, cut, (rect.top + rect.bottom) / 2);
}

bool EvenOutStrayLine(CStaveCut& cut)
{
    constexpr int n = 5;
    if (cut.lineCount != n)
        return false;
    // The least-squares line through the four lines other than `skip`, and the
    // largest distance of those four from it.
    struct Fit {
        double at0 = 0.0, slope = 0.0, worst = 0.0;
    };
    const auto fitWithout = [&](int skip) {
        double sk = 0.0, sy = 0.0, skk = 0.0, sky = 0.0;
        for (int k = 0; k < n; ++k) {
            if (k == skip)
                continue;
            const double y = cut.lineY[k];
            sk += k, sy += y, skk += double(k) * k, sky += k * y;
        }
        const double m = n - 1;
        Fit f;
        f.slope = (m * sky - sk * sy) / (m * skk - sk * sk);
        f.at0 = (sy - f.slope * sk) / m;
        for (int k = 0; k < n; ++k)
            if (k != skip)
                f.worst = std::max(f.worst, std::fabs(cut.lineY[k] - (f.at0 + f.slope * k)));
        return f;
    };
    int stray = -1;
    Fit best;
    // Each line is left out in turn; the tightest remaining fit names the stray.
    for (int k = 0; k < n; ++k) {
        const Fit f = fitWithout(k);
        if (stray < 0 || f.worst < best.worst)
            stray = k, best = f;
    }
    const double spacing = best.slope;
    const double expected = best.at0 + best.slope * stray;
    // For 100, 110, 120, 134, 140 the fit without the fourth is exact, and 134 lies 4 off 130,
    // over the limit of 2, so it moves.
    if (spacing < 4.0 || best.worst > 1.0 || std::fabs(cut.lineY[stray] - expected) < std::max(2.0, spacing / 6.0))
        return false;
    cut.lineY[stray] = int32_t(std::lround(expected));
    return true;
}
