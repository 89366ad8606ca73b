/*
 * Holds what is known about one stave and refines it while the page is read. Init derives first
 * estimates of head widths and beam thickness from the stave record, and each estimate enters its
 * running mean as one measurement, so later Add calls pull it towards what is really found. Clear
 * drops the record, the image and the lent buffers, after which the queries fall back to defaults
 * or throw.
 */
#include "recognition/signs/StaveParams.h"

#include <algorithm>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"

void CStaveParams::Clear()
{
    valid = 0;
    stave = nullptr;
    image = nullptr;
    transferBuffers = nullptr;
    filledWidth = filledCount = filledSum = 0;
    hollowWidth = hollowCount = hollowSum = 0;
    beamThickness = beamWeight = beamWeightedSum = 0;
    dottedStemGap = 0;
}

// The record must not be null, as it is read at once. The transfer buffers are not set here and
// have to be lent separately.
void CStaveParams::Init(const CStaveRecord* staveRecord, const CPageImageInfo* imageInfo, int filled, int hollow,
                        int sample)
{
    stave = staveRecord;
    image = imageInfo;
    valid = 1;
    const CStaveRecord& s = *stave;
    if (s.sampleCount > 0) {
        const CStaveCut& mid = s.samples[std::min(s.sampleCount / 2, kMaxSamples - 1)];
        const int lines = std::clamp(int(mid.lineCount), 1, kMaxCutLines);
        const int first = mid.lineY[0];
        const int last = mid.lineY[lines - 1];
        // With three lines or fewer the span between outer lines says little, so the cut's extra
        // is added at both ends.
        staveHeight = lines <= 3 ? (last + mid.extra) - (first - mid.extra) : last - first;
    } else {
        staveHeight = 4 * filled;
    }
    const int lc = s.First().lineCount;
    const int S = s.spacing;
    const int T = s.columnBackground;
    const int d = lc > 2 ? std::max(T, (staveHeight + lc) / (2 * lc)) : std::max(T, 2 * S / 5);
    const int e = lc > 2 ? (staveHeight + lc - 1) / (2 * lc - 2) : (S + 1) / 2;
    // Averages half a line gap with about three fifths of d. Five lines, height 80 and T = 6 give
    // d = 8 and e = 10, so (10 + 5 + 2) / 2 = 8.
    beamThickness = beamWeightedSum = (e + (3 * d + 2) / 5 + 2) / 2;
    beamWeight = 1;
    filledWidth = filledSum = filled;
    filledCount = 1;
    hollowWidth = hollowSum = hollow;
    hollowCount = 1;
    slope = 0.0;
    if (s.sampleCount < 2)
        throw CLocExc_BadStaveParamsCut();
    if (s.startX < s.endX)
        slope = double(s.Last().lineY[0] - s.First().lineY[0]) / double(s.endX - s.startX);
    lineSample = sample;
    dottedStemGap = 0;
}

int CStaveParams::AddFilledWidth(int width)
{
    filledSum += width;
    filledCount += 1;
    // Adding half the count rounds the mean to nearest: an estimate of 20 followed by 23 gives (43
    // + 1) / 2 = 22.
    filledWidth = (filledSum + filledCount / 2) / filledCount;
    return filledWidth;
}

int CStaveParams::AddHollowWidth(int width)
{
    hollowSum += width;
    hollowCount += 1;
    hollowWidth = (hollowSum + hollowCount / 2) / hollowCount;
    return hollowWidth;
}

int CStaveParams::AddBeamThickness(int thickness, int lines)
{
    const int weight = 4 - lines;
    if (weight <= 0)
        return beamThickness;
    beamWeight += weight;
    beamWeightedSum += weight * thickness;
    beamThickness = (beamWeightedSum + beamWeight / 2) / beamWeight;
    return beamThickness;
}

void CStaveParams::SetBeamThickness(int thickness)
{
    // Discards all earlier measurements; the new value then weighs as little as an initial
    // estimate.
    beamWeight = 1;
    beamThickness = beamWeightedSum = thickness;
}

std::vector<int16_t>& CStaveParams::GetTransferBuffer(int n) const
{
    if (!transferBuffers)
        throw CLocExc_BadStaveParamsTrBuf();
    // The unsigned comparison also rejects negative numbers, which turn into very large ones.
    if (unsigned(n) >= unsigned(kTransferBufferCount))
        throw CLocExc_BadStaveParamsTrBufNum(n);
    return transferBuffers->buffers[size_t(n)];
}

// Edges are inclusive, so at width 100 a right edge of 120 becomes 99. A rectangle outside the
// image collapses onto its border, and without an image all edges become 0.
LTRBRect& CStaveParams::ClampRectToImage(LTRBRect& rect) const
{
    const int w = image ? image->width : 0;
    const int h = image ? image->height : 0;
    rect.left = std::clamp(rect.left, 0, std::max(w - 1, 0));
    rect.right = std::clamp(rect.right, 0, std::max(w - 1, 0));
    rect.top = std::clamp(rect.top, 0, std::max(h - 1, 0));
    rect.bottom = std::clamp(rect.bottom, 0, std::max(h - 1, 0));
    return rect;
}

int CStaveParams::MinBeamThickness() const
{
    if (!stave)
        return (beamThickness + 1) / 2;
    const int n = stave->First().lineCount;
    // A quarter of the line gap, rounded: height 80 with five lines gives 88 / 16 = 5.
    const int quarter = n >= 3 ? (staveHeight + 2 * (n - 1)) / (4 * (n - 1)) : (stave->spacing + 2) / 4;
    return std::max({quarter, (3 * stave->columnBackground + 5) / 10, (beamThickness + 1) / 2});
}

int CStaveParams::LineThicknessPerMille() const
{
    if (!stave)
        return 0;
    const int denom = stave->First().lineCount * stave->spacing;
    // Thickness 6 with five lines at spacing 20 gives 60. The fallback of 0 also makes
    // HasThinLines true.
    return denom > 0 ? stave->columnBackground * 1000 / denom : 0;
}

StavePoint CStaveParams::GetStaveStart() const
{
    if (!stave || stave->sampleCount < 2)
        throw CLocExc_BadStaveParamsCut();
    return {stave->startX, stave->First().lineY[0]};
}

bool CStaveParams::CutAt(int x, CStaveCut& cut) const
{
    if (!stave)
        return false;
    cut = CStaveCut{};
    cut.x = x;
    InterpolateStaveCut(cut, *stave);
    // The cut is already overwritten when this reports false for a stave without lines.
    return cut.lineCount > 0;
}
