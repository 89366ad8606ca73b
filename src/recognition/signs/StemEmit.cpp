// Beam ends of a stem and the emission of a finished stem with its heads
// into the page score.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StemGeometry.h"
#include "score/symbols/Stem.h"

int TipInkSides(const CPageBitmap& bitmap, const LTRBRect& stem, bool down, int reach, int thickness, int minRun)
{
    if (reach < 2 || thickness < 2 || minRun < 1)
        return 0;
    // Rows a beam at the tip may cover: from half its thickness past the tip
    // to two thicknesses back along the stem.
    const int from = down ? stem.bottom - 2 * thickness : stem.top - thickness / 2;
    const int to = down ? stem.bottom + thickness / 2 : stem.top + 2 * thickness;
    const int longest = (3 * thickness + 1) / 2;
    const auto inked = [&](int x) {
        if (x < 0 || x >= bitmap.Width())
            return false;
        bool found = false;
        CPageBitmap::ForEachInkRun(bitmap.ColumnRecord(x), std::max(from, 0), std::min(to, bitmap.Height()),
                                   [&](int a, int b) { found = found || (b - a >= minRun && b - a <= longest); });
        return found;
    };
    int sides = 0;
    for (int side = 0; side < 2; ++side) {
        int count = 0;
        for (int k = 1; k <= reach; ++k)
            count += inked(side == 0 ? stem.left - k : stem.right - 1 + k) ? 1 : 0;
        if (4 * count >= 3 * reach)
            sides |= side == 0 ? 1 : 2;
    }
    return sides;
}

int CLocStem::AttachBeamLine(int y, int x0, int x1, int t, double slope, int e)
{
    e &= 1;
    CLocBeamEnd& end = beamEnds[size_t(e)];
    if (end.leftMet >= 1 || end.rightMet >= 1)
        return 0;
    const int g = (3 * t + 1) / 2;
    const int left = x0 <= stemRect.left - g ? 1 : 0;
    const int right = x1 >= stemRect.right + g ? 1 : 0;
    if (!left && !right)
        return 0;
    int first = e == 0 ? y : y + t;
    const int stemEnd = e == 0 ? stemRect.top : stemRect.bottom;
    if (std::abs(first - stemEnd) <= (2 * t + 2) / 3)
        first = (first + stemEnd) / 2;
    end.firstY = first;
    end.thickness = e == 0 ? t : -t;
    end.leftPos = end.rightPos = first + end.thickness;
    end.slope = slope;
    end.leftMet = left;
    end.rightMet = right;
    const int pageHeight = owner ? owner->GetPageHeight() : y + t;
    if (e == 1)
        stemRect.bottom = std::min(pageHeight, y + t);
    else
        stemRect.top = std::max(y, 0);
    return 1;
}

void CLocStem::BeamSpanAtEnd(int e, int sides, XYWHRect& out) const
{
    out = {};
    const CLocBeamEnd& end = beamEnds[size_t(e & 1)];
    const bool left = end.leftMet >= 1 && sides != 1;
    const bool right = end.rightMet >= 1 && sides != 0;
    if (!left && !right)
        return;
    int a = end.firstY, b = end.firstY;
    if (left)
        a = std::min(a, end.leftPos), b = std::max(b, end.leftPos);
    if (right)
        a = std::min(a, end.rightPos), b = std::max(b, end.rightPos);
    a = std::max(a, stemRect.top);
    b = std::min(b, stemRect.bottom);
    if (b <= a)
        return;
    out = {stemRect.left, a, stemRect.right - stemRect.left, b - a};
}

int CLocStem::CountStackedBeamLines(int e, const CStaveParams& params)
{
    CLocBeamEnd& end = beamEnds[size_t(e & 1)];
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    const int t = std::abs(end.thickness);
    if (!bitmap || t <= 0 || (end.leftMet < 1 && end.rightMet < 1))
        return 0;
    const int dir = end.thickness > 0 ? 1 : -1;
    const int S = params.stave ? params.stave->spacing : 0;
    const int reach = (std::min((params.staveHeight + 5) / 6, std::max(S, 1)) + 2) / 2;
    const int centre = (stemRect.left + stemRect.right) / 2;
    const int H = bitmap->Height();
    const int farEnd = dir > 0 ? stemRect.bottom : stemRect.top;
    // Where the stem's ink carries on beyond the attached line (a line taken
    // from inside a stack), the last row of that ink; else the line's edge.
    int stemEnd = end.firstY;
    if (int a = end.firstY - dir, b = 0; a >= 0 && a < H && bitmap->FindColumnRun(centre, a, b) == 0)
        stemEnd = dir > 0 ? a : b - 1;
    const auto lineHeight = [&](int h) { return 2 * h >= t && h <= 2 * t; };
    // The lines counted widen the end's span: the side's position follows
    // the innermost, the first y the outermost, so that what reads the span
    // back (masking, clipping) covers the whole stack.
    const auto widen = [&](int side, int y) {
        int32_t& pos = side == 0 ? end.leftPos : end.rightPos;
        pos = dir > 0 ? std::max(pos, y) : std::min(pos, y);
    };
    int outermost = end.firstY;
    int best = 0;
    for (int side = 0; side < 2; ++side) {
        int32_t& met = side == 0 ? end.leftMet : end.rightMet;
        if (met < 1)
            continue;
        const int x = side == 0 ? stemRect.left - reach : stemRect.right - 1 + reach;
        if (x < 0 || x >= bitmap->Width())
            continue;
        const int shift = int((x - centre) * end.slope + (x >= centre ? 0.5 : -0.5));
        int y = end.firstY + dir * (t / 2) + shift;
        // A line placed a little off its ink: the ink up to half a thickness further in.
        if (int a = y, b = 0; y >= 0 && y < H && bitmap->FindColumnRun(x, a, b) == 1) {
            const int in = dir > 0 ? b : a - 1;
            if (std::abs(in - y) <= t / 2)
                y = in;
        }
        int count = 0, outerEdge = end.firstY + shift - dir;
        while (count < 4 && y >= 0 && y < H) {
            int a = y, b = 0;
            if (bitmap->FindColumnRun(x, a, b) != 0)
                break;
            const int h = b - a;
            if (count > 0 && !lineHeight(h))
                break;
            // A beam line meets the stem within its length: ink running on
            // past the stem's far end is the head hung there or a ledger line.
            if (count > 0 && ((dir > 0 ? b : a) - shift - farEnd) * dir > 1)
                break;
            if (count == 0)
                outerEdge = dir > 0 ? a - 1 : b;
            ++count;
            widen(side, dir > 0 ? b - shift : a - shift);
            // The gap beyond this line, then the next line's middle.
            int g0 = dir > 0 ? b : a - 1, g1 = 0;
            if (g0 < 0 || g0 >= H)
                break;
            if (bitmap->FindColumnRun(x, g0, g1) != 1)
                break;
            const int gap = g1 - g0;
            if (gap > t + 2)
                break;
            y = dir > 0 ? g1 + t / 2 : g0 - 1 - t / 2;
        }
        // Lines outside the attached one, within the stem's ink, gaps as between the others.
        for (int g = outerEdge; count < 4 && g >= 0 && g < H && (g - stemEnd - shift) * dir > 0;) {
            int g0 = g, g1 = 0;
            if (bitmap->FindColumnRun(x, g0, g1) != 1 || (dir > 0 ? g - g0 + 1 : g1 - g) > t + 2)
                break;
            int a = dir > 0 ? g0 - 1 : g1, b = 0;
            if (a < 0 || a >= H || bitmap->FindColumnRun(x, a, b) != 0 || !lineHeight(b - a))
                break;
            if ((dir > 0 ? a : b - 1) * dir < (stemEnd + shift) * dir - 1)
                break;
            ++count;
            outermost = dir > 0 ? std::min(outermost, a - shift) : std::max(outermost, b - shift);
            g = dir > 0 ? a - 1 : b;
        }
        if (count > met)
            met = count;
        best = std::max(best, int(met));
    }
    end.firstY = outermost;
    return best;
}

void ArticulationsFromMarks(int32_t mask, CStemArticulations& out, int& fermata)
{
    // 255: above the notes, 1: below; the later bit of a pair wins.
    const auto pair = [&](int bit, int byte) {
        if (mask & bit)
            out[byte] = 255;
        if (mask & (bit << 1))
            out[byte] = 1;
    };
    if (mask & 0x1)
        out[CStemArticulations::kBowing] = 254;
    if (mask & 0x2)
        out[CStemArticulations::kBowing] = 255;
    pair(0x10, CStemArticulations::kAccent);
    pair(0x40, CStemArticulations::kSoftAccent);
    pair(0x100, CStemArticulations::kTenuto);
    pair(0x400, CStemArticulations::kStaccato);
    pair(0x1000, CStemArticulations::kMordent);
    pair(0x4000, CStemArticulations::kInvertedMordent);
    fermata = 0;
    if (mask & 0x4)
        fermata = -1;
    if (mask & 0x8)
        fermata = 1;
}

int CLocStem::DurationCode(int e) const
{
    if (builtFromHeads)
        return 2;
    const CLocBeamEnd& end = beamEnds[size_t(e & 1)];
    const int beams = std::max(end.leftMet, end.rightMet);
    // A beam meeting the stem gives its value over hollow heads too: the
    // head of the other voice's half note shared at a unison.
    if (!mayCarryFlags)
        return beams > 0 ? 4 + beams : 3;
    return 4 + (beams > 0 ? beams : flagCount);
}

CStemChunk* CLocStem::Emit(CPageScoreBuilder& builder, int cursor, const CStaveParams& params, int v, int, int e,
                           void* beam)
{
    (void)beam;
    const int code = DurationCode(e);
    SortHeads();
    int x = stemRect.left - 1;
    for (int i = 0; i < headCount; ++i)
        x = std::min(x, heads[size_t(i)].rect.left);
    const int up = down == 0 ? 1 : 0;
    CStemChunk* stem =
        builder.AddStem(cursor, x, up, code, dots, stemRect.left, stemRect.top, stemRect.right, stemRect.bottom);
    if (!stem)
        return nullptr;
    const CLocBeamEnd& end = beamEnds[size_t(e & 1)];
    if (end.rightMet < end.leftMet)
        stem->SetParam(CDurationChunk::kParamPartialBeamSide, 0);
    if (end.rightMet > end.leftMet)
        stem->SetParam(CDurationChunk::kParamPartialBeamSide, 1);
    CStemArticulations marksRecord;
    int fermata = 0;
    ArticulationsFromMarks(markMask, marksRecord, fermata);
    stem->SetArticulations(marksRecord);
    if (fermata)
        stem->SetFermata(fermata);
    LTRBRect line = stemRect;
    for (int i = 0; i < headCount; ++i) {
        const CLocNoteHead* h = headOrder[size_t(i)];
        if (!h)
            continue;
        const int left = std::min(h->rect.left, stemRect.left), right = std::max(h->rect.right, stemRect.right);
        builder.AddNote(h->step, h->accidentalKind < 0 ? 0 : h->accidentalKind, v != 0 ? v : h->staveOffset, left,
                        h->rect.top, right, h->rect.bottom);
        const int c = h->CentreY();
        if (down)
            line.top = std::max(line.top, c);
        else
            line.bottom = std::min(line.bottom, c);
    }
    builder.FinishStem(cursor, stem, up != 0, line.left, line.top, line.right, line.bottom);
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (code == 4 && mayCarryFlags && bitmap) {
        const int t = params.beamThickness > 0 ? params.beamThickness : params.staveHeight / 8;
        stem->SetTipInk(
            TipInkSides(*bitmap, stemRect, down != 0, (2 * params.filledWidth + 2) / 3, t, params.MinBeamThickness()));
    }
    emitted = 1;
    return stem;
}
