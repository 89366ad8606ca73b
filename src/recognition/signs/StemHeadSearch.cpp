/*
 * Looks for note heads beside one stem and appends each confirmed one to the caller's list. The
 * sizes, beam zones and row range are worked out first, since the row search depends on them. The
 * stave pass then tries the ready candidates and the steps beyond them, and the ledger pass
 * numbers its rows outward from the stave. Both passes end in one box test, where the note-head
 * test must accept the box and a net must then confirm it.
 */
#include "recognition/signs/StemHeadSearch.h"

#include <algorithm>
#include <vector>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/NoteHeadTest.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WholeNotes.h"

bool StemHeadList::Add(const Entry& e)
{
    if (count >= kMaxEntries)
        return false;
    entries[size_t(count++)] = e;
    return true;
}

// The stem, the parameters and the candidate range are held by reference or pointer, so they must
// outlive the search. Without a stave d is 0 and both passes return at once.
CStemHeadSearch::CStemHeadSearch(CLocStem& s, const CLocHeadCandidate* f, const CLocHeadCandidate* e,
                                 const CStaveParams& p, HeadWindowMemo* m)
    : stem(s), params(p), first(f), end(e), memo(m), d(p.stave ? p.stave->spacing : 0)
{}

void CStemHeadSearch::SearchArea()
{
    const int n = first && end > first ? int(std::min<std::ptrdiff_t>(end - first, kMaxHeadCandidates)) : 0;
    std::vector<int> widths, heights;
    for (int i = 0; i < n; ++i) {
        widths.push_back(first[i].rect.right - first[i].rect.left);
        heights.push_back(first[i].rect.bottom - first[i].rect.top);
    }
    headWidth = headHeight = 0;
    if (n > 0) {
        // The middle value keeps one odd candidate from setting the box size; for widths 10, 12,
        // 14 and 20 index 2 gives 14. Width and height are picked separately and may come from
        // different candidates.
        std::nth_element(widths.begin(), widths.begin() + n / 2, widths.end());
        std::nth_element(heights.begin(), heights.begin() + n / 2, heights.end());
        headWidth = widths[size_t(n / 2)];
        headHeight = heights[size_t(n / 2)];
    }
    // Half a spacing, rounded up (17 gives 9), widens both the barred beam zones and the allowed
    // range, so a head centred just past the stem's tip is still tried.
    const int grow = (d + 1) / 2;
    for (int e = 0; e < 2; ++e) {
        XYWHRect zone;
        stem.BeamSpanAtEnd(e, 2, zone);
        if (!IsEmptyXYWH(zone))
            zone.y -= grow, zone.height += 2 * grow;
        beamZones[size_t(e)] = zone;
    }
    const XYWHRect s = LTRBToXYWH(stem.stemRect);
    area = {s.x, s.y - grow, s.width, s.height + 2 * grow};
}

bool CStemHeadSearch::RowAllowed(int y) const
{
    for (const XYWHRect& z : beamZones)
        if (!IsEmptyXYWH(z) && y >= z.y && y < z.y + z.height)
            return false;
    return y >= area.y && y < area.y + area.height;
}

bool CStemHeadSearch::Try(const LTRBRect& box, int side, int code, StemHeadList& list)
{
    ILocPage* page = stem.owner;
    if (!page || !page->IsRectInPage(LTRBToXYWH(box)) || stem.HasHeadAtStep(code))
        return false;
    const auto area = [](const LTRBRect& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); };
    for (int h = 0; h < stem.headCount; ++h) {
        const LTRBRect& head = stem.heads[size_t(h)].rect;
        const int64_t smaller = std::min(area(box), area(head));
        // Overlap is measured in thousandths of the smaller box: with 320 pixels, 64 shared give
        // 200 and refuse the box, 63 give 196 and pass.
        if (smaller > 0 && int64_t(RectOverlapArea(LTRBToXYWH(box), LTRBToXYWH(head))) * 1000 / smaller > 199)
            return false;
    }
    CLocNoteHead head;
    head.owner = page;
    HeadWindowQuery q{side == 0 ? 1 : 0, code, box, LTRBToXYWH(stem.stemRect), {}};
    if ((memo ? memo->Test(*page, head, q, params) : TestHeadWindow(*page, head, q, params)) != 1)
        return false;
    // A box one spacing wide on the head's stem side.
    const XYWHRect found = LTRBToXYWH(head.rect);
    const XYWHRect s = LTRBToXYWH(stem.stemRect);
    // The side is judged afresh from the centres of the accepted rectangle and the stem, not taken
    // from the side argument.
    const bool leftOfStem = (2 * found.x + found.width - 1) / 2 < (2 * s.x + s.width - 1) / 2;
    const XYWHRect headBox{leftOfStem ? found.x + found.width - d : found.x, found.y, d, found.height};
    const int side2 = 2 * (3 * d / 2);
    const XYWHRect square{(2 * headBox.x + headBox.width - 1) / 2 - side2 / 2,
                          (2 * headBox.y + headBox.height - 1) / 2 - side2 / 2, side2, side2};
    // From here the note-head test has accepted the box, so every exit answers true, even when
    // nothing is listed; this keeps SearchRow from trying the shifted box.
    if (!page->IsRectInPage(square))
        return true;
    const CPageRecognizer* recognizer = page->Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    if (!engine)
        return true;
    // Even codes are lines and odd ones spaces, as 136 is the top line and 128 the bottom; each
    // kind has its own net.
    const int cls = code % 2 == 0 ? int(engine->ClassifyStemNoteOnLine(square).classCode)
                                  : int(engine->ClassifyStemNoteInSpace(square).classCode);
    if (cls != 169)
        return true;
    list.Add({XYWHToLTRB(headBox), (2 * headBox.x + headBox.width - 1) / 2 >= s.x ? 1 : 0, code, head.filled ? 1 : 0});
    return true;
}

void CStemHeadSearch::SearchRow(int step, int y, StemHeadList& list)
{
    if (!RowAllowed(y))
        return;
    const int w = headWidth, h = headHeight;
    const LTRBRect& s = stem.stemRect;
    const int sw = s.right - s.left;
    const int top = y - h / 2;
    const LTRBRect left{s.left - w, top, s.left, top + h}, right{s.right, top, s.right + w, top + h};
    // The box first touches the stem, then moves over it by the stem's width if not handled: for a
    // stem at 100 to 104 and width 20, 80 to 100, then 84 to 104.
    if (!Try(left, 0, 136 - step, list))
        Try({left.left + sw, top, left.right + sw, top + h}, 0, 136 - step, list);
    if (!Try(right, 1, 136 - step, list))
        Try({right.left - sw, top, right.right - sw, top + h}, 1, 136 - step, list);
}

void CStemHeadSearch::SearchInStave(StemHeadList& list)
{
    if (!first || end <= first || !params.stave)
        return;
    CStaveCut cut;
    cut.x = (stem.stemRect.left + stem.stemRect.right) / 2;
    InterpolateStaveCut(cut, *params.stave);
    if (cut.lineCount != 5)
        return;
    int a = 10, b = -1;
    for (const CLocHeadCandidate* c = first; c < end && c < first + kMaxHeadCandidates; ++c) {
        if (c->step < 127 || c->step > 137)
            continue;
        // Candidates keep their own rectangle and skip the RowAllowed check that SearchRow makes.
        Try(c->rect, c->side, c->step, list);
        const int s = 136 - c->step;
        a = std::min(a, s);
        b = std::max(b, s + 1);
    }
    const int top = cut.NearestStep(area.y), bottom = cut.NearestStep(area.y + area.height - 1);
    const int from = std::max(top, -1), to = std::min(bottom + 1, 10);
    // These start values mean no candidate fell in range; the two loops below would then visit the
    // steps twice. Otherwise codes 134 and 130 give a = 2 and b = 7, and only steps outside 2 to 6
    // are searched.
    if (a == 10 && b == -1) {
        for (int s = from; s < to; ++s)
            SearchRow(s, cut.StepY(s), list);
        return;
    }
    for (int s = from; s < a; ++s)
        SearchRow(s, cut.StepY(s), list);
    for (int s = b; s < to; ++s)
        SearchRow(s, cut.StepY(s), list);
}

void CStemHeadSearch::SearchLedgerLines(StemHeadList& list)
{
    ILocPage* page = stem.owner;
    if (!page || !params.stave || d <= 0)
        return;
    const int half = (3 * d + 1) / 2;
    const int c = (stem.stemRect.left + stem.stemRect.right) / 2;
    if (c < half || c + half + 1 > page->GetPageWidth())
        return;
    const CStaveLocalizer* stave = page->FindStaveByGeometry(&params);
    if (!stave)
        return;
    CStaveCut cut;
    cut.x = c;
    InterpolateStaveCut(cut, *params.stave);
    const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
    const int topLine = cut.lineY[0], bottomLine = cut.lineY[lines - 1];
    CLedgerLineFinder finder(*page);
    for (const bool above : {true, false}) {
        if (above ? topLine < stem.stemRect.top : bottomLine > stem.stemRect.bottom - 1)
            continue;
        std::vector<std::vector<XYWHRect>> groups;
        finder.FindLedgerLines(c - half, c + half + 1, above, *stave, groups);
        for (const auto& group : groups) {
            if (group.empty())
                continue;
            const auto centre = [](const XYWHRect& r) { return r.y + r.height / 2; };
            const bool below = centre(group[0]) > topLine;
            const int dir = below ? 1 : -1;
            // With five lines the first ledger line below is step 10 (code 126), the first above
            // step -2 (code 138). The count holds only if a group runs outward from the stave.
            int step = below ? 2 * lines : -2;
            const int b = below ? (centre(group[0]) - bottomLine + 1) / 2 : (topLine - centre(group[0]) + 1) / 2;
            for (size_t i = 0; i < group.size(); ++i) {
                const int y = centre(group[i]);
                SearchRow(step, y, list);
                step += dir;
                // The space beyond a ledger line lies halfway to the next one; past the last, half
                // the first line's distance from the stave is used, so a gap of 16 gives 8.
                const int next = i + 1 < group.size() ? y + (centre(group[i + 1]) - y) / 2 : y + dir * b;
                SearchRow(step, next, list);
                step += dir;
            }
        }
    }
}

void CStemHeadSearch::Run(StemHeadList& list)
{
    SearchArea();
    SearchInStave(list);
    SearchLedgerLines(list);
}
