/*
 * Judges a vertical line candidate by its column profile, the ink count of each column in a box,
 * and reads the line positions of a stave sample with clamped indices. The line check takes the
 * dark core nearest the box's middle, accepts it at once beside the stave's start or end, and
 * elsewhere weighs the strips on its two sides. What those leave open is settled by testing the
 * upper and the lower half separately.
 */
#include "recognition/page/BarlineTests.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

int CutLine(const CStaveCut& cut, int k)
{
    int n = std::clamp(cut.lineCount, 1, kMaxCutLines);
    return cut.lineY[std::clamp(k, 0, n - 1)];
}

int CutTop(const CStaveCut& cut)
{
    return cut.lineY[0];
}

int CutBottom(const CStaveCut& cut)
{
    return CutLine(cut, cut.lineCount - 1);
}

namespace {

int Lightest(const PageProfile& p)
{
    return p.valid ? p.min : 0;
}

} // namespace

int GetSystemLineCheck(const CPageRecognizer& page, const CStaveRecord& stave, const IntRect& box, int reference)
{
    const CPageBitmap& bitmap = page.bitmap;
    const int tu = page.thicknessUnit;
    const int sp = stave.spacing;
    const int bg = stave.columnBackground;
    PageProfile line;
    TakeColumnProfile(bitmap, box.left, box.top, box.right, box.bottom, line);
    if (!line.valid || line.max == 0)
        return 0;
    const int middle = line.Size() / 2;
    int darkest = -1;
    for (int i = 0; i < line.Size(); ++i)
        if (line.At(i) == line.max && (darkest < 0 || std::abs(i - middle) < std::abs(darkest - middle)))
            darkest = i;
    // The core is bounded halfway between the peak and the mean: a peak of 60 and a mean of 10
    // give a level of 35.
    const int level = (line.max + line.mean) / 2;
    int a = darkest, b = darkest + 1;
    while (a > 0 && line.At(a - 1) >= level)
        --a;
    while (b < line.Size() && line.At(b) >= level)
        ++b;
    const int left = line.rect.left + a, right = line.rect.left + b, centre = (left + right) / 2;
    auto nearEnd = [&](int x) { return std::abs(x - stave.endX) <= 2 * tu + tu / 2; };
    auto nearStart = [&](int x) { return std::abs(x - stave.startX) <= tu + tu / 2; };
    // With a thickness unit of 4, an edge or the centre within 10 columns of the end or 6 of the
    // start is enough.
    if (nearEnd(left) || nearEnd(right) || nearEnd(centre) || nearStart(left) || nearStart(right) || nearStart(centre))
        return 1;
    PageProfile stripL, stripR;
    TakeColumnProfile(bitmap, left - 2 * tu, line.rect.top - tu, left, line.rect.bottom + tu, stripL);
    TakeColumnProfile(bitmap, right, line.rect.top - tu, right + 2 * tu, line.rect.bottom + tu, stripR);
    const int lightL = Lightest(stripL), lightR = Lightest(stripR);
    const int difference = std::abs(lightL - lightR);
    const int dark = std::max(bg, sp) + tu;
    // Two dark strips that also differ mean ink beside the line; GapTest takes both negative
    // results as a refusal, like 0.
    if (lightL > dark && lightR > dark && difference > (tu + 1) / 2)
        return line.max < sp + sp / 4 ? -2 : -1;
    if (difference >= std::max(tu, std::min(lightL, lightR))) {
        if (std::abs(right - stave.endX) <= 2 * tu || std::abs(left - stave.endX) <= 2 * tu)
            return line.max > reference + sp + sp / 2 ? 1 : 0;
        const int darker = std::max(lightL, lightR);
        if (difference > tu + tu / 2 && std::abs(darker - sp) <= tu + difference / 4)
            return 0;
    }
    const int halfY = (line.rect.top + line.rect.bottom) / 2;
    // A half passes when its side strips are alike and the core stands out from both by more than
    // half a spacing. Requiring this of both halves refuses a stroke that fills just one.
    auto halfPasses = [&](int top, int bottom) {
        PageProfile l, r, core;
        TakeColumnProfile(bitmap, left - 4 * tu, top, left, bottom, l);
        TakeColumnProfile(bitmap, right, top, right + 4 * tu, bottom, r);
        TakeColumnProfile(bitmap, left, top, right, bottom, core);
        const int ll = Lightest(l), lr = Lightest(r);
        return std::abs(ll - lr) <= sp / 2 && core.max > ll + sp / 2 && core.max > lr + sp / 2;
    };
    return halfPasses(line.rect.top, halfY) && halfPasses(halfY, line.rect.bottom) ? 1 : 0;
}
