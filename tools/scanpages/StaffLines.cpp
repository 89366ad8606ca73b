/*
 * Redraws the lines of each stave at a new thickness, column by column, and keeps the page's truth
 * and damage in step with it. InkColumn measures the run of ink at a line's row; RedrawStaffLines
 * first samples such runs to learn the line's own thickness, then repaints the columns that hold
 * no more than that. ScaleTruth and SpareThinLines share no state with it and only adjust the
 * structures handed to them.
 */
#include "StaffLines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The lowest threshold that keeps a one-pixel line turned across two rows.
constexpr int kThinLineThreshold = 150;

// The rows of ink through (x, y) in one column: [top, bottom]; false without ink near y.
bool InkColumn(const QImage& grey, int x, int y, int& top, int& bottom)
{
    auto ink = [&](int yy) { return yy >= 0 && yy < grey.height() && grey.constScanLine(yy)[x] < 128; };
    int at = -1;
    // The nearest row wins, so a line lying up to two rows off its recorded place is still found.
    for (int d : {0, -1, 1, -2, 2})
        if (ink(y + d)) {
            at = y + d;
            break;
        }
    if (at < 0)
        return false;
    top = bottom = at;
    while (ink(top - 1))
        --top;
    while (ink(bottom + 1))
        ++bottom;
    return true;
}

} // namespace

void RedrawStaffLines(QImage& grey, const pagetruth::TruthPage& truth, double thickness)
{
    for (const pagetruth::TruthStave& st : truth.staves) {
        for (int y : st.lineY) {
            std::vector<int> lengths;
            for (int x = std::max(0, st.left); x < std::min(grey.width(), st.right); x += 7) {
                int top = 0, bottom = 0;
                if (InkColumn(grey, x, y, top, bottom))
                    lengths.push_back(bottom - top + 1);
            }
            if (lengths.empty())
                continue;
            // The median of the samples, one column in seven, is the line's own thickness: heads
            // and stems cover too few columns to shift it.
            std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
            const int usual = lengths[lengths.size() / 2];
            for (int x = std::max(0, st.left); x < std::min(grey.width(), st.right); ++x) {
                int top = 0, bottom = 0;
                // One pixel of unevenness is allowed; a longer run has something crossing the line
                // and stays untouched.
                if (!InkColumn(grey, x, y, top, bottom) || bottom - top + 1 > usual + 1)
                    continue;
                // bottom is inclusive, so the added one gives the middle between edges: rows 10 to
                // 12 give 11.5.
                const double middle = (top + bottom + 1) / 2.0;
                // A line under two pixels starts on a whole row: centred on a
                // row edge it would be two half-grey rows that no threshold keeps.
                const double from = thickness < 2 ? std::round(middle - thickness / 2) : middle - thickness / 2;
                const double to = from + thickness;
                for (int yy = int(std::floor(from)) - 1; yy <= int(std::ceil(to)) + 1; ++yy) {
                    if (yy < 0 || yy >= grey.height())
                        continue;
                    // The share of row yy that the line covers becomes its darkness. Thickness 1.6
                    // about 11.5 runs from 11 to 12.6: row 11 is black, row 12 gets 102, and the
                    // rows beyond turn white.
                    const double cover = std::clamp(std::min(to, yy + 1.0) - std::max(from, double(yy)), 0.0, 1.0);
                    grey.scanLine(yy)[x] = uchar(std::lround(255 * (1 - cover)));
                }
            }
        }
    }
}

void ScaleTruth(pagetruth::TruthPage& truth, double f)
{
    // With f = 3, row 10 becomes rows 30 to 32, and the result is their centre, 31.
    auto s = [f](int v) { return int(std::lround((v + 0.5) * f - 0.5)); };
    for (pagetruth::TruthStave& st : truth.staves) {
        st.left = s(st.left);
        st.right = s(st.right);
        for (int& y : st.lineY)
            y = s(y);
        for (auto& [a, b] : st.bars)
            a = s(a), b = s(b);
    }
}

void SpareThinLines(PageDamage& damage, double thickness)
{
    if (thickness <= 0 || thickness >= 2)
        return;
    damage.blur = false;
    // The threshold is only ever raised, so a damage that already thresholds darker keeps its own
    // value.
    damage.threshold = std::max(damage.threshold, kThinLineThreshold);
}
