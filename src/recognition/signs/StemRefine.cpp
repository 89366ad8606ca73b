// Refinement of a stem: head-candidate windows at every line and space
// along it, the note-head test of each, the choice of the heads, then
// accidentals, dots, the direction and the flags.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/HeadColumnAnalyzer.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/MarkTraces.h"
#include "recognition/signs/NoteHeadMatch.h"
#include "recognition/signs/NoteHeadTest.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StavePositions.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/StemHeadSearch.h"

namespace {

constexpr int kMaxLedgerList = 32;

CStaveCut ParamsCutAt(const CStaveParams& params, int x)
{
    CStaveCut cut;
    cut.x = x;
    if (params.stave)
        InterpolateStaveCut(cut, *params.stave);
    return cut;
}

int PageWidth(const CStaveParams& p)
{
    return p.image ? p.image->width : 0;
}
int PageHeight(const CStaveParams& p)
{
    return p.image ? p.image->height : 0;
}

// Line spacing at a cut.
int CutSpacing(const CStaveCut& cut)
{
    const int n = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
    return n >= 2 ? (cut.lineY[n - 1] - cut.lineY[0] + 2) / (n - 1) : cut.extra;
}

LTRBRect FromShort(const ShortRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// The rows between the beam lines met at the stem's ends: below those at the
// top end, above those at the bottom end, as far as the line reaches toward the
// stem over reach columns on the side it leaves (a steep beam passes over a
// head's place beside the stem).
void ClipToBeams(const std::array<CLocBeamEnd, 2>& ends, int& top, int& bottom, int reach)
{
    const auto toward = [reach](const CLocBeamEnd& end, int sign) {
        // The most the line moves toward the stem's far end (sign -1 up, +1 down) over reach columns.
        double most = 0.0;
        if (end.rightMet >= 1)
            most = std::max(most, sign * end.slope * reach);
        if (end.leftMet >= 1)
            most = std::max(most, -sign * end.slope * reach);
        return int(most);
    };
    const CLocBeamEnd& te = ends[0];
    if (te.leftMet >= 1 || te.rightMet >= 1)
        top = std::max(top, std::max(te.leftPos, te.rightPos) + std::abs(te.thickness) / 2 + toward(te, 1));
    const CLocBeamEnd& bt = ends[1];
    if (bt.leftMet >= 1 || bt.rightMet >= 1)
        bottom = std::min(bottom, std::min(bt.leftPos, bt.rightPos) - std::abs(bt.thickness) / 2 - toward(bt, -1));
}

} // namespace

void HeadSizeAtCut(const CStaveParams& params, const CStaveCut& cut, int& width, int& height)
{
    width = params.filledWidth * 9 / 8;
    const int n = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
    height = n >= 2 ? (cut.lineY[n - 1] - cut.lineY[0] + 2) / (n - 1) - 2 : cut.extra - 2;
}

int CLocStem::Refine(const CStaveParams& params)
{
    trial = 0;
    return RunRefinement(params);
}

int CLocStem::RefineTrial(const CStaveParams& params)
{
    trial = 1;
    return RunRefinement(params);
}

int CLocStem::RunRefinement(const CStaveParams& params)
{
    if (IsEmptyRect(stemRect))
        throw CLocExc_BadRect(stemRect.left, stemRect.top, stemRect.right, stemRect.bottom);
    accepted = 0;
    if (FindHeads(params) == 0 && !FindHeadsPastWornJoint(params))
        return 0;
    FindAccidentals(params);
    if (!trial) {
        DropHeadsOfDots(params);
        FindHeadDots(params);
        FindHeadDotsNear(params);
    }
    if (headCount == 0)
        return 0;
    UpdateDirection();
    const int topGap = headsBox.top - stemRect.top, bottomGap = stemRect.bottom - headsBox.bottom;
    if ((down == 0 && topGap < 1 && bottomGap > 0) || (down == 1 && topGap >= 1 && bottomGap <= 0)) {
        headCount = 0;
        return 0;
    }
    SearchFlags(params);
    UpdateExtent(true);
    accepted = 1;
    return 1;
}

// A stem beamed at one end whose ink stops short of its head, the joint worn
// away: the head is looked for again with the stem's free end a spacing (a
// head's height) further on, and the stem keeps that end where a head is found.
bool CLocStem::FindHeadsPastWornJoint(const CStaveParams& params)
{
    const bool top = beamEnds[0].Met(), bottom = beamEnds[1].Met();
    const int S = params.stave ? params.stave->spacing : 0;
    if (top == bottom || S <= 0 || PageHeight(params) <= 0)
        return false;
    const LTRBRect before = stemRect;
    if (top)
        stemRect.bottom = std::min(stemRect.bottom + S, PageHeight(params));
    else
        stemRect.top = std::max(stemRect.top - S, 0);
    headCandidateCount = 0;
    // A head is a spacing tall: a box under half of it is a ledger line's piece.
    bool found = FindHeads(params) > 0;
    for (int i = 0; i < headCount && found; ++i) {
        const LTRBRect& r = heads[size_t(i)].rect;
        found = 2 * (r.bottom - r.top) >= S;
    }
    if (found)
        return true;
    headCount = headsWithSide = headsWithoutSide = 0;
    stemRect = before;
    headCandidateCount = 0;
    return false;
}

void CLocStem::SearchFlags(const CStaveParams& params)
{
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (mayCarryFlags != 1 || beamEnds[0].Met() || beamEnds[1].Met() || !page)
        return;
    flagRect = {};
    flagCount = 0;
    flagEnd = down;
    ShortRect flag{};
    const bool atTop = down == 0;
    CPageRecognizer::FlagStave fs;
    if (params.stave) {
        fs.spacing = params.stave->spacing;
        fs.lineCount = params.stave->First().lineCount;
        fs.thickness = params.stave->columnBackground;
    }
    fs.extent = params.staveHeight;
    fs.headWidth = params.filledWidth;
    if (params.transferBuffers) {
        auto& b4 = params.transferBuffers->buffers[4];
        auto& b5 = params.transferBuffers->buffers[5];
        fs.buffer4 = b4.data(), fs.buffer5 = b5.data();
        fs.capacity = int(std::min(b4.size(), b5.size()));
    }
    const int count = page->options.hymnalFonts ? page->FindStemFlagsByBands(ToShort(stemRect), atTop, flag, fs)
                                                : page->FindStemFlags(ToShort(stemRect), atTop, flag, fs);
    flagCount = std::max(count, 0);
    if (flagCount > 0) {
        flagSearched = 1;
        flagRect = FromShort(flag);
        if (down == 1)
            flagRect.bottom = stemRect.bottom;
        else
            flagRect.top = stemRect.top;
    }
}

int CLocStem::FindHeads(const CStaveParams& params)
{
    headCount = headsFull = 0;
    headsWithSide = headsWithoutSide = 0;
    if (CollectHeadCandidates(params) == 0)
        return 0;
    try {
        // The search beside the stem tries the candidates' windows again.
        HeadWindowMemo memo;
        try {
            TakeHeadCandidates(params, &memo);
            TakeMeasuredCandidates(params);
            TakeHeadsBesideStem(params, &memo);
        } catch (const CLocExc_NoEmptyNote&) {
            // Full slots: the candidates not yet tried are left out, and the
            // heads taken are chosen from as usual.
            headsFull = 1;
        }
        if (headCount > 0) {
            SelectHeads(params);
            UpdateHeadBoxes();
        }
    } catch (const CLocExc&) {}
    SortHeads();
    const int H = params.staveHeight;
    if (!trial && stemRect.bottom - stemRect.top >= (3 * H + 2) / 4) {
        CStaveParams& own = const_cast<CStaveParams&>(params);
        for (int i = 0; i < headCount; ++i) {
            const CLocNoteHead& h = heads[size_t(i)];
            if (h.filled)
                own.AddFilledWidth(h.rect.right - h.rect.left);
            else
                own.AddHollowWidth(h.rect.right - h.rect.left);
        }
    }
    return headCount;
}

int CLocStem::CollectHeadCandidates(const CStaveParams& params)
{
    if (headCandidateCount > 0)
        return headCandidateCount;
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave)
        return 0;
    const int H = params.staveHeight;
    const int c = (stemRect.left + stemRect.right + 1) / 2;
    CStaveCut cut = ParamsCutAt(params, c);
    // The rows a head's step is read from follow the lines as printed.
    EvenOutStrayLine(cut);
    int w = 0, O = 0;
    HeadSizeAtCut(params, cut, w, O);
    const int top = std::max(0, stemRect.top - (H + 4) / 8);
    const int bottom = std::min(PageHeight(params) - 1, stemRect.bottom + (H + 4) / 8);

    // The beam box: the stem line over the beam lines its ends met.
    LTRBRect beamBox{};
    for (int e = 0; e < 2; ++e) {
        const CLocBeamEnd& be = beamEnds[size_t(e)];
        if (be.leftMet < 1 && be.rightMet < 1)
            continue;
        const int a = be.firstY, b = std::max(be.leftPos, be.rightPos);
        beamBox = UnionRect(beamBox, {stemRect.left, std::min(a, b), stemRect.right, std::max(a, b) + 1});
    }
    const auto clipX = [&](int x) { return std::clamp(x, 0, PageWidth(params)); };
    const LTRBRect leftWindow{clipX(c - (5 * w + 2) / 4 + 1), top, clipX(c + (w + 2) / 4 - 2), bottom};
    const LTRBRect rightWindow{clipX(c - (w + 2) / 4), top, clipX(c + (5 * w + 2) / 4), bottom};
    std::array<int32_t, kMaxLedgerList> leftLines{}, rightLines{};
    int leftListed = 0, rightListed = 0, leftTop = -1, rightTop = -1;
    LTRBRect leftBox{}, rightBox{};
    const int leftCount = CountLedgerLinesInWindow(leftWindow, cut, leftLines.data(), leftListed, leftTop, leftBox,
                                                   kMaxLedgerList, beamBox, params, *bitmap);
    const int rightCount = CountLedgerLinesInWindow(rightWindow, cut, rightLines.data(), rightListed, rightTop,
                                                    rightBox, kMaxLedgerList, beamBox, params, *bitmap);
    // More lines win; on a tie the left window, unless the right one listed more positions.
    const bool left = leftCount > rightCount || (leftCount == rightCount && leftListed >= rightListed);
    const int32_t* lines = left ? leftLines.data() : rightLines.data();
    const int listed = left ? leftListed : rightListed;
    const int firstStep = left ? leftTop : rightTop;
    ledgerCount = left ? leftCount : rightCount;
    ledgerBox = left ? leftBox : rightBox;
    if (listed == 0)
        return 0;

    int topLimit = top, bottomLimit = bottom;
    ClipToBeams(beamEnds, topLimit, bottomLimit, (params.filledWidth + 1) / 2);

    // The rows, top down: on a line (even step) or in the space below it (odd).
    struct Row {
        int centre, height, step;
    };
    std::vector<Row> rows;
    const int N = CutSpacing(cut);
    int k = 0, step = firstStep;
    while (k < listed && lines[k] < topLimit)
        ++k, step -= 2;
    if (k < listed) {
        int y = lines[k];
        if (topLimit < y - 3 * N / 4) {
            const int n2 = k > 0 ? y - lines[k - 1] : N;
            const int o2 = k > 0 ? n2 - 2 : O;
            rows.push_back({y - n2 / 2, o2, step + 1});
        }
        bool onLine = topLimit < y - N / 4;
        int gap = k + 1 < listed ? lines[k + 1] - y : N;
        int o = k + 1 < listed ? (7 * gap + 4) / 8 : O;
        int centre = onLine ? y : y + gap / 2;
        if (!onLine)
            step -= 1;
        const int pageBottom = PageHeight(params);
        while (centre < bottomLimit - o / 4 && centre - o / 2 + o <= pageBottom) {
            rows.push_back({centre, onLine ? O : o, step});
            --step;
            if (onLine) {
                gap = k + 1 < listed ? lines[k + 1] - lines[k] : N;
                centre = lines[k] + gap / 2;
                onLine = false;
            } else {
                if (++k >= listed)
                    break;
                gap = k + 1 < listed ? lines[k + 1] - lines[k] : N;
                o = (7 * gap + 4) / 8;
                centre = lines[k];
                onLine = true;
            }
        }
    }
    // A line through two staves (a barline, stems in line) has more rows than
    // both sides' windows fit: each side keeps the rows nearest this stave's
    // middle line; those farther out lie on the other stave, whose copy of
    // the line looks there.
    constexpr int kRowsPerSide = kMaxHeadCandidates / 2;
    constexpr int kMiddleLineStep = 132;
    int from = 0, count = int(rows.size());
    if (count > kRowsPerSide) {
        int nearest = 0;
        for (int i = 1; i < count; ++i)
            if (std::abs(rows[size_t(i)].step - kMiddleLineStep)
                < std::abs(rows[size_t(nearest)].step - kMiddleLineStep))
                nearest = i;
        from = std::clamp(nearest - kRowsPerSide / 2, 0, count - kRowsPerSide);
        count = kRowsPerSide;
    }
    for (int side = 0; side < 2; ++side) {
        const int x0 = side == 0 ? std::max(0, stemRect.left - w) : stemRect.right;
        const int x1 = side == 0 ? stemRect.left : std::min(PageWidth(params), stemRect.right + w);
        for (int i = from; i < from + count; ++i) {
            const Row& row = rows[size_t(i)];
            CLocHeadCandidate& cand = headCandidates[size_t(headCandidateCount++)];
            const int t = row.centre - row.height / 2;
            cand.rect = {x0, t, x1, t + row.height};
            cand.side = side;
            cand.step = row.step;
        }
    }
    return headCandidateCount;
}

void CLocStem::MeasureHeadColumns(const CStaveParams& params)
{
    measuredCandidateCount = 0;
    if (!owner || !params.stave || headCandidateCount <= 0)
        return;
    CHeadColumnAnalyzer analyser;
    analyser.Init(LTRBToXYWH(stemRect), owner, &params, params.stave->spacing);
    // Each step once, at its candidate's centre.
    std::array<bool, 512> listed{};
    for (int i = 0; i < std::min(headCandidateCount, kMaxHeadCandidates); ++i) {
        const CLocHeadCandidate& c = headCandidates[size_t(i)];
        const int key = c.step & 511;
        if (listed[size_t(key)])
            continue;
        listed[size_t(key)] = true;
        if (!analyser.AddProbe(c.step, (c.rect.top + c.rect.bottom) / 2))
            break;
    }
    analyser.Run();
    for (int i = 0; i < analyser.CandidateCount() && measuredCandidateCount < kMaxHeadCandidates; ++i) {
        const CLocNoteHead& h = analyser.Candidate(i);
        measuredCandidates[size_t(measuredCandidateCount++)] = {h.rect, h.side ? 0 : 1, h.step};
    }
}

void CLocStem::TakeMeasuredCandidates(const CStaveParams& params)
{
    if (measuredCandidateCount <= 0 || !owner || !params.stave)
        return;
    const auto area = [](const LTRBRect& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); };
    // Those mostly on a head already taken go.
    int kept = 0;
    for (int i = 0; i < measuredCandidateCount; ++i) {
        const LTRBRect& r = measuredCandidates[size_t(i)].rect;
        bool covered = false;
        for (int h = 0; h < headCount && !covered; ++h) {
            const int64_t smaller = std::min(area(r), area(heads[size_t(h)].rect));
            covered =
                smaller > 0
                && int64_t(RectOverlapArea(LTRBToXYWH(r), LTRBToXYWH(heads[size_t(h)].rect))) * 1000 / smaller > 599;
        }
        if (!covered)
            measuredCandidates[size_t(kept++)] = measuredCandidates[size_t(i)];
    }
    measuredCandidateCount = kept;
    // They were measured before the beams were known: one centred on a beam
    // line beyond the limits is the beam's own ink.
    int topLimit = -(1 << 30), bottomLimit = 1 << 30;
    ClipToBeams(beamEnds, topLimit, bottomLimit, (params.filledWidth + 1) / 2);
    const CPageRecognizer* recognizer = owner->Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    const int S = params.stave->spacing, side = 3 * S + 1;
    for (int i = 0; i < measuredCandidateCount; ++i) {
        const CLocHeadCandidate& c = measuredCandidates[size_t(i)];
        const int centre = (c.rect.top + c.rect.bottom) / 2;
        if (centre <= topLimit || centre >= bottomLimit)
            continue;
        CLocNoteHead& slot = TakeSlot();
        const XYWHRect square{(c.rect.left + c.rect.right) / 2 - side / 2, (c.rect.top + c.rect.bottom) / 2 - side / 2,
                              side, side};
        const int cls =
            engine && owner->IsRectInPage(square) ? int(engine->ClassifySolidNotehead(square).classCode) : 0;
        if (cls != 169 && cls != 170) {
            GiveSlotBack();
            continue;
        }
        slot.taken = 1;
        slot.rect = c.rect;
        slot.step = c.step;
        slot.side = c.side == 0 ? 1 : 0;
        slot.filled = cls == 170 ? 1 : 0;
        (slot.side ? headsWithSide : headsWithoutSide) += 1;
    }
}

void CLocStem::TakeHeadsBesideStem(const CStaveParams& params, HeadWindowMemo* memo)
{
    if (trial || !owner)
        return;
    StemHeadList found;
    CStemHeadSearch search(*this, headCandidates.data(),
                           headCandidates.data() + std::clamp(headCandidateCount, 0, kMaxHeadCandidates), params, memo);
    search.Run(found);
    for (int i = 0; i < found.count; ++i) {
        const StemHeadList::Entry& e = found.entries[size_t(i)];
        CLocNoteHead& slot = TakeSlot();
        slot.taken = 1;
        slot.rect = e.rect;
        slot.side = e.rightSide ? 0 : 1;
        slot.filled = e.filled;
        slot.step = e.code;
        (slot.side ? headsWithSide : headsWithoutSide) += 1;
    }
}

CLocNoteHead& CLocStem::TakeSlot()
{
    if (headCount >= kMaxHeads)
        throw CLocExc_NoEmptyNote();
    CLocNoteHead& h = heads[size_t(headCount++)];
    h.Empty();
    h.owner = owner;
    h.accidentalKind = -1;
    h.final0 = h.final1 = uint8_t(!trial);
    return h;
}

void CLocStem::GiveSlotBack()
{
    if (headCount <= 0)
        throw CLocExc_NoTakenNote();
    --headCount;
    heads[size_t(headCount)].Empty();
    heads[size_t(headCount)].owner = owner;
}

void CLocStem::TakeHeadCandidates(const CStaveParams& params, HeadWindowMemo* memo)
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap)
        return;
    const XYWHRect stem = LTRBToXYWH(stemRect);
    // The windows stop short of the beams; a head the test centres on a beam
    // line beyond them is the beam's own ink.
    int topLimit = -(1 << 30), bottomLimit = 1 << 30;
    ClipToBeams(beamEnds, topLimit, bottomLimit, (params.filledWidth + 1) / 2);
    for (int i = 0; i < headCandidateCount; ++i) {
        const CLocHeadCandidate& cand = headCandidates[size_t(i)];
        CLocNoteHead& slot = TakeSlot();
        HeadWindowQuery q{cand.side == 0 ? 1 : 0, cand.step, cand.rect, stem, {}};
        const auto test = [&] {
            return (memo ? memo->Test(*owner, slot, q, params) : TestHeadWindow(*owner, slot, q, params)) == 1;
        };
        bool found = test();
        if (!found && owner->ThinStems()) {
            const int dx = cand.side == 0 ? -3 : 3;
            q.window.left += dx, q.window.right += dx;
            slot.final1 = 0;
            found = test();
        }
        found = found && slot.CentreY() > topLimit && slot.CentreY() < bottomLimit;
        found = found
                && (slot.filled || !params.stave
                    || !RingSideIsALine(*bitmap, slot.rect, q.sideMark == 1, params.stave->spacing));
        if (found) {
            slot.taken = 1;
            slot.side = q.sideMark;
            slot.step = cand.step;
            (slot.side ? headsWithSide : headsWithoutSide) += 1;
        } else {
            GiveSlotBack();
        }
    }
}

namespace {

// A hollow head read on a line whose ring lies wholly on one side of it: a
// ring in the space beside the line that blur joins to it. +1 where the ring
// is above the line, -1 below, 0 where it is no such ring. Read in the
// head's middle third, clear of its stem.
int RingBesideLine(const CPageBitmap& bitmap, const LTRBRect& head, int spacing)
{
    const int d = spacing;
    const int W = head.right - head.left, y = (head.top + head.bottom) / 2;
    if (d < 6 || W < 6 || y - 2 * d < 0 || y + 2 * d >= bitmap.Height())
        return 0;
    int up = 0, down = 0, columns = 0;
    for (int x = head.left + W / 3; x < head.right - W / 3; ++x) {
        const uint16_t* column = bitmap.ColumnRecord(x);
        if (!column)
            return 0;
        ++columns;
        int s = y, e = y + 1;
        if (bitmap.FindColumnRun(x, s, e) != 0)
            s = y, e = y + 1;
        if (e - s > d / 2)
            continue; // no line alone: a filled blob
        // The ring's far arc beyond its hole of paper, no longer than the
        // head is wide (a line runs on).
        const auto arc = [&](int row) {
            int a = x, b = x + 1;
            return bitmap.FindRowRun(a, b, row) == 0 && 4 * (b - a) <= 5 * W;
        };
        int hs = s - 1, he = s;
        const bool inkAbove = s > 0 && bitmap.FindColumnRun(x, hs, he) == 1 && he - hs >= 2 && hs > y - (5 * d + 2) / 4
                              && hs <= y - d / 2 && arc(hs - 1);
        hs = e, he = e + 1;
        const bool inkBelow = bitmap.FindColumnRun(x, hs, he) == 1 && he - hs >= 2 && he >= y + d / 2
                              && he < y + (5 * d + 2) / 4 && arc(he);
        const bool clearAbove = CPageBitmap::CountInkInRecord(y - (3 * d + 2) / 4, s, column) == 0;
        const bool clearBelow = CPageBitmap::CountInkInRecord(e, y + (3 * d + 2) / 4 + 1, column) == 0;
        up += inkAbove && clearBelow;
        down += inkBelow && clearAbove;
    }
    if (columns == 0)
        return 0;
    if (5 * up >= 4 * columns && down == 0)
        return 1;
    if (5 * down >= 4 * columns && up == 0)
        return -1;
    return 0;
}

} // namespace

void CLocStem::SelectHeads(const CStaveParams& params)
{
    const int H = params.staveHeight;
    UpdateDirection();
    for (int i = 0; i < headCount; ++i)
        heads[size_t(i)].taken = 0;
    // A hollow reading that overlaps a filled head a step off on its own side
    // is that head half seen: on blurred print the window half on it and half
    // on a stave line passes as hollow.
    const auto halfSeen = [&](int k) {
        const CLocNoteHead& h = heads[size_t(k)];
        if (h.filled)
            return false;
        for (int m = 0; m < headCount; ++m) {
            const CLocNoteHead& o = heads[size_t(m)];
            if (m != k && o.filled && o.side == h.side && std::abs(o.step - h.step) == 1 && o.rect.top < h.rect.bottom
                && h.rect.top < o.rect.bottom)
                return true;
        }
        return false;
    };
    // Pairs at one step. In a second the filled head across the line from a
    // half-seen reading stays, whichever end of the stem it sits at.
    for (int i = 0; i < headCount; ++i)
        for (int j = i + 1; j < headCount; ++j) {
            CLocNoteHead& a = heads[size_t(i)];
            const CLocNoteHead& b = heads[size_t(j)];
            if (a.step != b.step || (a.filled == b.filled && headCount != 2))
                continue;
            const int height = a.rect.bottom - a.rect.top;
            int gone = -1;
            if (a.filled != b.filled && halfSeen(a.filled ? j : i))
                gone = a.filled ? j : i;
            else if (a.CentreY() < stemRect.top + height)
                gone = a.side ? i : j;
            else if (a.CentreY() > stemRect.bottom - height)
                gone = a.side ? j : i;
            if (gone < 0)
                continue;
            LowerSideCount(heads[size_t(gone)]);
            RemoveSlot(gone);
            j = i; // start the inner walk again
            if (gone == i) {
                --i;
                break;
            }
        }
    int filled = 0;
    for (int i = 0; i < headCount; ++i)
        filled += heads[size_t(i)].filled ? 1 : 0;
    if (2 * filled <= headCount && headCount > 2) {
        for (int k = 2; k < headCount; ++k) {
            const CLocNoteHead& a = heads[size_t(k - 2)];
            const CLocNoteHead& b = heads[size_t(k - 1)];
            const CLocNoteHead& c = heads[size_t(k)];
            if (!a.filled && b.filled && !c.filled && a.side == b.side && b.side == c.side
                && std::abs(a.step - b.step) == 1 && std::abs(b.step - c.step) == 1) {
                // On thin or blurred print the windows half on a filled head and
                // half on a stave line pass as hollow heads at the steps beside
                // it: a filled head that outscores both is no hollow one misread.
                if (b.score >= std::max(a.score, c.score) + 0.001)
                    continue;
                RemoveHeadsOfKind(false);
                break;
            }
        }
    }
    filled = 0;
    for (int i = 0; i < headCount; ++i)
        filled += heads[size_t(i)].filled ? 1 : 0;
    const bool filledMajority = 2 * filled >= headCount;
    std::array<bool, kMaxHeads> chosen{};
    const int rounds = headCount;
    for (int round = 0; round < rounds; ++round) {
        int best = -1;
        for (int i = 0; i < headCount; ++i) {
            if (chosen[size_t(i)])
                continue;
            if (best < 0) {
                best = i;
                continue;
            }
            const CLocNoteHead& a = heads[size_t(i)];
            const CLocNoteHead& b = heads[size_t(best)];
            if (std::fabs(a.score - b.score) >= 0.001) {
                if (a.score > b.score)
                    best = i;
            } else if (a.filled == b.filled) {
                if (a.filled && ((down == 0 && a.step > b.step) || (down == 1 && a.step < b.step)))
                    best = i;
            } else if ((a.filled != 0) == filledMajority) {
                best = i;
            }
        }
        if (best < 0)
            break;
        chosen[size_t(best)] = true;
        CLocNoteHead& pick = heads[size_t(best)];
        bool ok = true;
        for (int i = 0; i < headCount && ok; ++i) {
            const CLocNoteHead& other = heads[size_t(i)];
            if (i == best || !other.taken)
                continue;
            if (other.side == pick.side && std::abs(other.step - pick.step) < 2)
                ok = false;
            if (other.side != pick.side && other.step == pick.step && stemRect.bottom - stemRect.top < (7 * H + 2) / 4)
                ok = false;
        }
        if (ok)
            pick.taken = 1;
    }
    for (int i = 0; i < headCount;) {
        if (!heads[size_t(i)].taken) {
            LowerSideCount(heads[size_t(i)]);
            RemoveSlot(i);
        } else {
            ++i;
        }
    }
    // A lone hollow head on a line with its ring on one side of it sits in
    // the space there.
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (headCount == 1 && bitmap && params.stave && !heads[0].filled && heads[0].step % 2 == 0) {
        CLocNoteHead& h = heads[0];
        const int d = params.stave->spacing;
        if (const int move = RingBesideLine(*bitmap, h.rect, d)) {
            h.step += move;
            const int dy = move > 0 ? -(d / 2) : d / 2;
            h.rect.top += dy, h.rect.bottom += dy;
        }
    }
    SplitTallHeads(params);
    filled = 0;
    for (int i = 0; i < headCount; ++i)
        filled += heads[size_t(i)].filled ? 1 : 0;
    mayCarryFlags = filled > 0 ? 1 : 0;
    if (headCount > 1 && filled > 0 && filled < headCount) {
        int hi = 0, lo = 0;
        for (int i = 1; i < headCount; ++i) {
            if (heads[size_t(i)].step > heads[size_t(hi)].step)
                hi = i;
            if (heads[size_t(i)].step < heads[size_t(lo)].step)
                lo = i;
        }
        const CLocNoteHead& h = heads[size_t(hi)];
        const CLocNoteHead& l = heads[size_t(lo)];
        if (h.filled && !l.filled && h.side == 0 && l.side == 0) {
            const int limit = std::min((stemRect.bottom - stemRect.top) / 2, 2 * (l.rect.bottom - l.rect.top));
            if (stemRect.bottom - l.rect.bottom < limit) {
                LowerSideCount(l);
                RemoveSlot(lo);
            }
        }
    }
}

namespace {

// The ink run of column x through row y, white gaps of up to `bridge` rows
// crossed, stopping `reach` rows out; false where row y is white.
bool InkSpanThrough(const CPageBitmap& bitmap, int x, int y, int bridge, int reach, int& top, int& bottom)
{
    int start = y, end = 0;
    if (bitmap.FindColumnRun(x, start, end) != 0)
        return false;
    top = start, bottom = end;
    while (bottom < y + reach) {
        int s = bottom, e = 0;
        if (bitmap.FindColumnRun(x, s, e) == 0 || e - s > bridge || e >= bitmap.Height())
            break;
        int s2 = e, e2 = 0;
        if (bitmap.FindColumnRun(x, s2, e2) != 0)
            break;
        bottom = e2;
    }
    while (top > y - reach && top > 0) {
        int s = top - 1, e = 0;
        if (bitmap.FindColumnRun(x, s, e) == 0 || e - s > bridge || s <= 0)
            break;
        int s2 = s - 1, e2 = 0;
        if (bitmap.FindColumnRun(x, s2, e2) != 0)
            break;
        top = s2;
    }
    top = std::max(top, y - reach), bottom = std::min(bottom, y + reach);
    return true;
}

} // namespace

void CLocStem::SplitTallHeads(const CStaveParams& params)
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave || headCount <= 0)
        return;
    const int S = params.stave->spacing;
    if (S < 6)
        return;
    const int reach = 2 * S; // past a triad's half height
    const int bridge = std::max(1, S / 10);
    const int count = headCount;
    for (int i = 0; i < count; ++i) {
        const CLocNoteHead h = heads[size_t(i)];
        if (!h.filled)
            continue;
        // The middle third of the head's columns, clear of the stem.
        const int w = h.rect.right - h.rect.left;
        const int x0 = h.rect.left + w / 3, x1 = h.rect.right - w / 3;
        if (x1 <= x0)
            continue;
        const int y = h.CentreY();
        int top = -(1 << 30), bottom = 1 << 30;
        bool inked = true;
        for (int x = x0; x < x1 && inked; ++x) {
            int t = 0, b = 0;
            inked = InkSpanThrough(*bitmap, x, y, bridge, reach, t, b);
            top = std::max(top, t), bottom = std::min(bottom, b);
        }
        if (!inked)
            continue;
        // A head is about a spacing tall; each more head a third off adds one.
        const int height = bottom - top;
        if (height >= reach + reach - S / 4)
            continue; // runs on: another sign
        int heads3 = 0;
        if (4 * height >= 7 * S && 4 * height < 10 * S)
            heads3 = 2;
        else if (4 * height >= 11 * S)
            heads3 = 3;
        if (heads3 == 0)
            continue;
        // The stem ends in the outer head of a chord: heads of two voices
        // touching in one column leave it short of the far one, and a stem
        // running on past the blob is not the blob's.
        const int end = down == 1 ? stemRect.top - top : bottom - stemRect.bottom;
        if (2 * end > S || 2 * end < -S)
            continue;
        // The steps of the blob's heads, each two from the next. A head read
        // on the blob's middle stands for them all (a dot or a mark beside
        // the head lies to one side of it); one read a step inside the head
        // at the stem's end stands for the heads from there on.
        std::array<int, 3> steps{};
        const int half = S / 2;
        const bool centred = std::abs((top + bottom) / 2 - y) <= S / 4;
        if (centred) {
            for (int n = 0; n < heads3; ++n)
                steps[size_t(n)] = h.step + 2 * n - (heads3 - 1);
        } else {
            // Steps rise upwards, half a spacing each.
            const int outer = down == 1 ? top + half : bottom - half;
            const int off = y - outer;
            const int anchor = h.step + (off >= 0 ? (2 * off + half) / S : -((-2 * off + half) / S));
            if (std::abs(anchor - h.step) != 1)
                continue;
            const int dir = down == 1 ? -1 : 1;
            for (int n = 0; n < heads3; ++n)
                steps[size_t(n)] = anchor + 2 * dir * n;
        }
        // None of them a step from another head on this side; beyond the
        // head at the stem's end one at a step already read stays as it is.
        std::array<bool, 3> held{};
        bool clear = headCount + heads3 - 1 <= kMaxHeads;
        for (int k = 0; k < headCount && clear; ++k) {
            const CLocNoteHead& o = heads[size_t(k)];
            if (k == i || o.side != h.side)
                continue;
            for (int n = 0; n < heads3 && clear; ++n) {
                if (!centred && o.step == steps[size_t(n)])
                    held[size_t(n)] = true;
                else
                    clear = std::abs(o.step - steps[size_t(n)]) > 1;
            }
        }
        if (!clear)
            continue;
        bool first = true;
        for (int n = 0; n < heads3; ++n) {
            if (held[size_t(n)])
                continue;
            CLocNoteHead& slot = first ? heads[size_t(i)] : heads[size_t(headCount++)];
            slot = h;
            slot.step = steps[size_t(n)];
            const int dy = (h.step - slot.step) * S / 2;
            slot.rect.top = h.rect.top + dy, slot.rect.bottom = h.rect.bottom + dy;
            if (!first)
                (slot.side ? headsWithSide : headsWithoutSide) += 1;
            first = false;
        }
    }
}

int CLocStem::FindAccidentals(const CStaveParams& params)
{
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (!page || headCount == 0 || !params.transferBuffers)
        return 0;
    SortHeads();
    std::array<ShortRect, kMaxHeads> rects{};
    std::array<int32_t, kMaxHeads> values{};
    std::array<CLocNoteHead*, kMaxHeads> which{};
    int n = 0;
    for (int i = 0; i < headCount; ++i) {
        CLocNoteHead* h = headOrder[size_t(i)];
        if (!h)
            continue;
        LTRBRect r = h->rect;
        if (!h->side)
            r.left = stemRect.left;
        rects[size_t(n)] = ToShort(r);
        values[size_t(n)] = h->step;
        which[size_t(n++)] = h;
    }
    std::vector<int16_t>& buffer = params.GetTransferBuffer(5);
    const CStaveCut cut = ParamsCutAt(params, (stemRect.left + stemRect.right) / 2);
    if (!page->FindHeadAccidentals(rects.data(), values.data(), n, buffer.data(), int(buffer.size()), cut))
        return 0;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        if (values[size_t(i)] == 0)
            continue;
        CLocNoteHead& h = *which[size_t(i)];
        h.accidentalKind = values[size_t(i)];
        h.accidentalRect = FromShort(rects[size_t(i)]);
        h.accidentalScore = 0;
        extent.left = std::min(extent.left, h.accidentalRect.left);
        extent.top = std::min(extent.top, h.accidentalRect.top);
        extent.bottom = std::max(extent.bottom, h.accidentalRect.bottom);
        ++found;
    }
    if (found > 0)
        DropHeadsOnAccidentals();
    return found;
}

void CLocStem::DropHeadsOnAccidentals()
{
    // A hollow head lying mostly over another head's accidental is the
    // sign's ink (a bowl inside parentheses), not a note of the chord.
    bool dropped = false;
    for (int i = 0; i < headCount;) {
        const CLocNoteHead& h = heads[size_t(i)];
        bool sign = false;
        for (int k = 0; k < headCount && !sign && !h.filled; ++k) {
            const CLocNoteHead& o = heads[size_t(k)];
            LTRBRect in;
            if (k == i || o.accidentalKind <= 0 || !IntersectRect(in, h.rect, o.accidentalRect))
                continue;
            sign = 2 * (in.right - in.left) >= h.rect.right - h.rect.left
                   && 2 * (in.bottom - in.top) >= h.rect.bottom - h.rect.top;
        }
        if (sign) {
            RemoveNote(i, false);
            dropped = true;
        } else {
            ++i;
        }
    }
    if (dropped)
        SortHeads();
}

void CLocStem::DropHeadsOfDots(const CStaveParams& params)
{
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (!page || headCount < 2 || !params.transferBuffers)
        return;
    const int w = mayCarryFlags ? params.filledWidth : params.hollowWidth;
    if (w <= 0)
        return;
    std::vector<int16_t>& b4 = params.GetTransferBuffer(4);
    std::vector<int16_t>& b5 = params.GetTransferBuffer(5);
    const int capacity = int(std::min(b4.size(), b5.size()));
    const int lo = w / 5, hi = 3 * w / 5 + 1;
    bool dropped = false;
    for (int i = 0; i < headCount && headCount > 1;) {
        const LTRBRect& r = heads[size_t(i)].rect;
        const int hh = r.bottom - r.top;
        ShortRect dot{};
        const ShortRect window = ToShort({r.left - lo, r.top - hh / 2, r.right + lo, r.bottom + hh / 2});
        if (page->FindDot(window, b4.data(), b5.data(), capacity, lo, hi, 0, dot) != 0 && dot.left <= r.left + lo
            && page->IsDotOfPair(dot, nullptr, b4.data(), b5.data(), capacity, lo, hi)) {
            RemoveNote(i, false);
            dropped = true;
        } else {
            ++i;
        }
    }
    if (dropped) {
        SortHeads();
        UpdateHeadBoxes();
    }
}

void CLocStem::FindHeadDots(const CStaveParams& params, int from)
{
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (!page || headCount == 0 || !params.transferBuffers)
        return;
    try {
        const int w = mayCarryFlags ? params.filledWidth : params.hollowWidth;
        if (w <= 0)
            return;
        const int S = params.stave ? params.stave->spacing : 0;
        std::vector<int16_t>& b4 = params.GetTransferBuffer(4);
        std::vector<int16_t>& b5 = params.GetTransferBuffer(5);
        const int capacity = int(std::min(b4.size(), b5.size()));
        SortHeads();
        int topLimit = headsBox.top - S;
        for (int i = 0; i < headCount; ++i) {
            CLocNoteHead* h = headOrder[size_t(i)];
            if (!h)
                continue;
            const int t = h->rect.top, b = h->rect.bottom, c = (t + b) / 2, hh = b - t;
            int wt = 0, wb = 0;
            if ((h->step & 1) == 0) {
                wt = std::max(t - (b - c), topLimit);
                wb = std::max(b + (c - t), topLimit);
            } else {
                wt = t + (h->step > 134 ? -hh / 2 : 0);
                wb = b + (h->step < 128 ? hh / 2 : 0);
            }
            // The window reaches one margin further right than the dot may
            // end, as on blurred print a dot grows by a pixel or two and one
            // at its usual distance would otherwise touch the margin.
            const int right = std::max(headsBox.right, from);
            ShortRect window = ToShort({right + w / 5, wt, right + 2 * (w / 5) + 3 * w / 2, wb});
            LTRBRect dotsRect{};
            int count = 0;
            ShortRect before{};
            for (int k = 0; k < 3; ++k) {
                ShortRect dot{};
                // Tall bands too: on blurred print a stem in the window
                // grows to a dot's width and its rows join the dot's.
                const int x =
                    page->FindDot(window, b4.data(), b5.data(), capacity, w / 5, 3 * w / 5 + 1, w / 5, dot, true);
                ShortRect second{};
                if (x == 0 && k == 0 && page->FindJoinedDots(window, w / 5, 3 * w / 5 + 1, dot, second)) {
                    dotsRect = UnionRect(UnionRect(dotsRect, FromShort(dot)), FromShort(second));
                    count += 2;
                }
                if (x == 0 && k > 0 && page->FindWornTwin(before, 3 * w / 5 + 1, dot)) {
                    dotsRect = UnionRect(dotsRect, FromShort(dot));
                    ++count;
                    break;
                }
                if (x == 0)
                    break;
                if (!page->IsDotOrOfPair(dot, params.staveHeight, k > 0 ? &before : nullptr, b4.data(), b5.data(),
                                         capacity, w / 5, 3 * w / 5 + 1))
                    break;
                before = dot;
                dotsRect = UnionRect(dotsRect, FromShort(dot));
                ++count;
                const int width = window.right - window.left;
                window.left = int16_t(x + 1);
                window.right = int16_t(x + 1 + width);
            }
            if (count > 0) {
                h->dots = count;
                h->dotsRect = dotsRect;
                topLimit = dotsRect.bottom;
            }
        }
    } catch (const CLocExc&) {}
}

bool BlobJoinsAStroke(const CPageBitmap& bitmap, const XYWHRect& blob)
{
    for (const int y : {blob.y - 1, blob.y + blob.height}) {
        if (y < 0 || y >= bitmap.Height())
            continue;
        // The corner columns too: a petal of a pedal star meets its ring there.
        for (int x = std::max(0, blob.x - 1); x <= blob.x + blob.width;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (colour == 0 && end - start <= 2 * blob.width)
                return true;
            x = end;
        }
    }
    return false;
}

void CLocStem::FindHeadDotsNear(const CStaveParams& params)
{
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (!page || headCount == 0)
        return;
    const int w = mayCarryFlags ? params.filledWidth : params.hollowWidth;
    const int b = w / 10;
    CPageRecognizer::DotStave stave;
    if (params.stave) {
        stave.lineCount = params.stave->First().lineCount;
        stave.thickness = params.stave->columnBackground;
        stave.spacing = params.stave->spacing;
    }
    stave.height = params.staveHeight;
    SortHeads();
    for (int i = 0; i < headCount; ++i) {
        const CLocNoteHead* h = headOrder[size_t(i)];
        if (!h)
            continue;
        const int hh = h->rect.bottom - h->rect.top;
        XYWHRect window{h->rect.right + b - 1, h->rect.top, (7 * w + 2) / 4, hh};
        if ((h->step & 1) == 0) {
            window.y = h->CentreY() - hh;
            window.height = 2 * hh + 1;
        } else {
            if (h->step > 134)
                window.y -= hh / 2, window.height += hh / 2;
            if (h->step < 128)
                window.height += hh / 2;
        }
        XYWHRect dot{};
        page->FindDotNear(dot, window, nullptr, 0, stave);
        if (dot.width == 0 || dot.height == 0 || BlobJoinsAStroke(page->bitmap, dot))
            page->FindDotOnStroke(dot, window, stave, w);
        if (dot.width == 0 || dot.height == 0)
            continue;
        const LTRBRect d = XYWHToLTRB(dot);
        bool taken = false;
        int best = -1;
        int64_t bestDistance = 0;
        for (int k = 0; k < headCount; ++k) {
            const CLocNoteHead& o = heads[size_t(k)];
            LTRBRect in;
            if (o.dots > 0 && (IntersectRect(in, o.rect, d) || IntersectRect(in, o.dotsRect, d)))
                taken = true;
            // A dot stands right of its head: one over a head's columns (two
            // voices a second apart, the upper head's dot over the lower head
            // set right of it) is another head's.
            if (o.dots > 0 || (d.left + d.right) / 2 <= o.rect.right)
                continue;
            const int64_t dx = (o.rect.left + o.rect.right) / 2 - (d.left + d.right) / 2;
            const int64_t dy = o.CentreY() - (d.top + d.bottom) / 2;
            if (best < 0 || dx * dx + dy * dy < bestDistance)
                best = k, bestDistance = dx * dx + dy * dy;
        }
        if (taken || best < 0)
            continue;
        heads[size_t(best)].dots = 1;
        heads[size_t(best)].dotsRect = d;
    }
}

void CLocStem::SetMark(int k, const ShortRect& r)
{
    marks[size_t(k & 15)] = FromShort(r);
    markMask |= 1 << (k & 15);
}

bool CLocStem::FindMarks(const CStaveParams& params)
{
    markMask = 0;
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (!page || !params.stave || !params.transferBuffers)
        return false;
    const LTRBRect g = UnionRect(headsBox, stemRect);
    CPageRecognizer::MarkArea area;
    area.group = ToShort(g);
    area.u = params.stave->columnBackground;
    area.w = params.filledWidth;
    const StavePoint start{params.stave->startX, params.stave->First().lineY[0]};
    area.topLineY = start.y + int((((g.left + g.right) / 2) - start.x) * params.slope);
    area.bottomLineY = area.topLineY + params.staveHeight;
    auto& b4 = params.transferBuffers->buffers[4];
    auto& b5 = params.transferBuffers->buffers[5];
    CPageRecognizer::MarkTraces traces;
    const CPageRecognizer::MarkBuffers buffers{b4.data(), b5.data(), int(std::min(b4.size(), b5.size()) / 2), &traces};
    ShortRect a{}, b{};
    const auto store = [&](int bits, int kA, int kB) {
        if (bits & (1 << kA))
            SetMark(kA, a);
        if (bits & (1 << kB))
            SetMark(kB, b);
    };
    store(page->FindFermataMarks(area, buffers, a, b), 2, 3);
    if (page->options.bowings) {
        const int bits = page->FindBowingMarks(area, buffers, a, b);
        if (bits & 0x2)
            SetMark(1, a);
        if (bits & 0x1)
            SetMark(0, b);
    }
    store(page->FindAccentMarks(area, buffers, a, b), 4, 5);
    store(page->FindSoftAccentMarks(area, buffers, a, b), 6, 7);
    store(page->FindTenutoMarks(area, buffers, a, b), 8, 9);
    if (!(markMask & 0xC))
        store(page->FindStaccatoMarks(area, buffers, a, b), 10, 11);
    return markMask != 0;
}

bool CLocStem::DropTenutoOnLedger(const LTRBRect& box, const CStaveParams& params)
{
    if (!(markMask & 0x300))
        return false;
    const int grow = (params.staveHeight + 5) / 10;
    const LTRBRect b{box.left, box.top - grow, box.right, box.bottom + grow};
    LTRBRect in;
    bool dropped = false;
    if ((markMask & 0x200) && IntersectRect(in, marks[9], b))
        markMask &= ~0x200, dropped = true;
    if ((markMask & 0x100) && IntersectRect(in, marks[8], b)) {
        markMask &= ~0x100;
        return true;
    }
    return dropped;
}
