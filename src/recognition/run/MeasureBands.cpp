// The three sign bands (above, on and below the stave) of a whole stave or
// of one measure, and the page's sorted list of located sign rectangles.

#include <algorithm>

#include "recognition/run/PageRecognizer.h"

namespace {

// Capacity in values, the four header values included: room for 749 rectangles.
constexpr int kSignListValues = 3000;

struct BandCuts {
    CStaveCut left, right;
};

int Top(const CStaveCut& c) { return c.lineY[0]; }
int Bottom(const CStaveCut& c) { return c.lineY[std::clamp(int(c.lineCount), 1, kMaxCutLines) - 1]; }

CStaveCut CutOf(const CStaveRecord& stave, int x) {
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, stave);
    return cut;
}

// The neighbour above (-1) or below (+1) that the neighbour searches do not skip.
const CStaveRecord* Neighbour(const CStaveTable& table, int index, int dir) {
    // The walk is bounded by count and by kMaxStaves, and yields null past the first or last
    // stave.
    for (int k = index + dir; k >= 0 && k < std::min<int>(table.count, kMaxStaves); k += dir)
        if (!table.records[size_t(k)].skipMark) return &table.records[size_t(k)];
    return nullptr;
}

}  // namespace

namespace {

// Derives the bands from centre row c and height h, sampling the neighbours at the same columns x0
// and x1. With c = 500 and h = 40 the bands above and below start out as rows 400 to 480 and 520
// to 600.
void FillBands(const CStaveTable& table, int index, int x0, int x1, int pageHeight, int c, int h, int staveTop,
               int staveBottom, CPageRecognizer::CMeasureBands& bands) {
    const int half = h / 2;
    const CStaveRecord* up = Neighbour(table, index, -1);
    const CStaveRecord* down = Neighbour(table, index, +1);
    const auto meanBottom = [&](const CStaveRecord& s) { return (Bottom(CutOf(s, x0)) + Bottom(CutOf(s, x1))) / 2; };
    const auto meanTop = [&](const CStaveRecord& s) { return (Top(CutOf(s, x0)) + Top(CutOf(s, x1))) / 2; };
    int aboveBottom = c - half, aboveTop = aboveBottom - 2 * h;
    aboveTop = std::max(aboveTop, up ? meanBottom(*up) + h / 4 : 0);
    int belowTop = c + half, belowBottom = belowTop + 2 * h;
    belowBottom = std::min(belowBottom, down ? meanTop(*down) - h / 4 : pageHeight);
    // A near neighbour can push belowBottom above belowTop; this leaves an empty band instead of
    // an inverted one.
    belowTop = std::min(belowTop, belowBottom);
    int top = staveTop, bottom = staveBottom;
    if (up) {
        // A is the gap between the top line and the stave above, and the limit keeps a quarter of
        // it free. With staveTop 460, half 20 and a neighbour ending at 470, A is 10 and top moves
        // to 472.
        const int A = (top + half) - meanBottom(*up);
        top = std::max(top, top + half + A / 4 - A);
    } else {
        top = std::max(top, 0);
    }
    if (down) {
        // Mirrors the limit by the stave above; never into the stave below.
        const int next = meanTop(*down);
        const int B = next - (bottom - half);
        bottom = std::min({bottom, bottom - half - B / 4 + B, next});
    } else {
        bottom = std::min(bottom, pageHeight);
    }
    const auto s16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    bands.above = {s16(x0), s16(aboveTop), s16(x1), s16(aboveBottom)};
    bands.stave = {s16(x0), s16(top), s16(x1), s16(bottom)};
    bands.below = {s16(x0), s16(belowTop), s16(x1), s16(belowBottom)};
}

}  // namespace

// Takes the highest top and lowest bottom of the two ends, so a sloping stave stays inside: tops
// 100 and 104 with bottoms 140 and 144 give rows 80 to 164 before the neighbours limit them. A bad
// index leaves bands unchanged.
void CPageRecognizer::ComputeStaveBands(int index, CMeasureBands& bands) const {
    const CStaveTable& table = Staves();
    if (index < 0 || index >= std::min<int>(table.count, kMaxStaves)) return;
    const CStaveRecord& stave = table.records[size_t(index)];
    const CStaveCut l = CutOf(stave, stave.startX), r = CutOf(stave, stave.endX);
    const int c = (Top(l) + Top(r) + Bottom(l) + Bottom(r)) / 4;
    const int h = ((Bottom(l) - Top(l)) + (Bottom(r) - Top(r))) / 2;
    FillBands(table, index, stave.startX, stave.endX, bitmap.Height(), c, h,
              std::min(Top(l), Top(r)) - h / 2, std::max(Bottom(l), Bottom(r)) + h / 2, bands);
}

// b counts from 1: barlines[b - 1] opens measure b and barlines[b] closes it, with the stave ends
// standing in for the first and last. For b above 1 the incoming bands.values[2] also limits the
// left edge, so bands is input as well as output.
bool CPageRecognizer::ComputeMeasureBands(int b, int index, const BarlineTable& barlines, CMeasureBands& bands) const {
    const CStaveTable& table = Staves();
    if (index < 0 || index >= std::min<int>(table.count, kMaxStaves)) return false;
    const CStaveRecord& stave = table.records[size_t(index)];
    const int u = std::max(1, resolution / 64);
    const int count = barlines.Count();
    if (b < 1 || b > count) return false;
    int left = 0;
    if (b == 1) {
        left = stave.startX + u;
    } else {
        const int x1 = barlines[b - 1].x1;
        if (x1 >= stave.endX - stave.spacing) return false;
        left = std::max(x1 + u, bands.values[2] + u);
    }
    const int right = b == count ? stave.endX - u : barlines[b].x0 - u;
    if (right <= left) return false;
    CStaveCut l = CutOf(stave, left), r = CutOf(stave, right);
    const int c = (Top(l) + Top(r) + Bottom(l) + Bottom(r)) / 4;
    const auto height = [](const CStaveCut& k) {
        // Staves of up to three lines are widened by extra on both sides; a single line would
        // otherwise have height 0.
        const int t = k.lineCount <= 3 ? k.extra : 0;
        return (Bottom(k) + t) - (Top(k) - t);
    };
    const int h = (height(l) + height(r)) / 2;
    FillBands(table, index, left, right, bitmap.Height(), c, h, c - h, c + h, bands);
    return true;
}

// list[0] is the end of the used values and list[1] is where the latest rectangle went. Entries
// start at 4, sorted by left, then top; an equal one goes in front. A full list is left unchanged.
bool CPageRecognizer::InsertSignRect(const ShortRect& rect, int16_t* list) {
    int end = std::max<int>(list[0], 4);
    if (end > kSignListValues - 1 || end + 4 > kSignListValues) return false;
    int at = end;
    while (at > 4) {
        const int16_t* p = list + at - 4;
        if (p[0] > rect.left || (p[0] == rect.left && p[1] >= rect.top))
            at -= 4;
        else
            break;
    }
    std::copy_backward(list + at, list + end, list + end + 4);
    list[at] = rect.left, list[at + 1] = rect.top, list[at + 2] = rect.right, list[at + 3] = rect.bottom;
    list[0] = int16_t(end + 4);
    list[1] = int16_t(at);
    return true;
}
