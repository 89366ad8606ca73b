// The head slots of a stem: taking, ordering and removing heads, the
// direction, the side check, dots, validation and the splits of a stem
// line that two voices share.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/ProfileScratch.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StemGeometry.h"

// Keeps the heads of a stem packed in slots 0 to headCount - 1, with headOrder pointing into those
// slots from the top head to the bottom one. Adding or removing heads changes the slots; SortHeads
// then recounts the sides and rebuilds the order, and UpdateHeadBoxes and UpdateExtent rebuild the
// rectangles from the heads that are left. UpdateDirection reads the beams, sides and boxes, and
// the side check reads the direction it sets, so ValidateStem runs them in that order before its
// length tests. The split methods deal one stem's slots out to an upper and a lower stem, and both
// are then measured and sorted again.
bool IsEmptyRect(const LTRBRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// An empty rectangle adds nothing, so a box can be built up from {} without its zeros pulling the
// left and top edges to the page's corner.
LTRBRect UnionRect(const LTRBRect& a, const LTRBRect& b)
{
    if (IsEmptyRect(a))
        return b;
    if (IsEmptyRect(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Right and bottom are exclusive: columns 0 to 10 and 10 to 20 give left 10 and right 10, which is
// empty. On false, out is all zeros rather than a turned-over rectangle.
bool IntersectRect(LTRBRect& out, const LTRBRect& a, const LTRBRect& b)
{
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (IsEmptyRect(out)) {
        out = {};
        return false;
    }
    return true;
}

// Appends a head and makes the stem's own line the union of its heads. The throw comes before any
// change, so a full stem stays as it was. Neither headOrder nor the side counts are touched;
// SortHeads brings them up to date.
void CLocStem::AddNote(int step, const LTRBRect& rect)
{
    if (headCount >= kMaxHeads)
        throw CLocExc_NoEmptyNote();
    CLocNoteHead& h = heads[size_t(headCount)];
    h.Empty();
    h.owner = owner;
    h.step = step;
    h.rect = rect;
    h.taken = 1;
    h.accidentalKind = -1;
    ++headCount;
    builtFromHeads = 1;
    // The first head replaces the extent instead of joining it, so a rectangle held from before
    // does not count.
    extent = headCount == 1 ? rect : UnionRect(extent, rect);
    headsBox = stemRect = extent;
    accepted = 1;
}

bool CLocStem::HasHeadAtStep(int step) const
{
    for (int i = 0; i < headCount; ++i)
        if (heads[size_t(i)].step == step)
            return true;
    return false;
}

// The counts are taken afresh only in SortHeads, so a head may be removed before it was counted;
// the floor at zero keeps them from going negative then.
void CLocStem::LowerSideCount(const CLocNoteHead& head)
{
    if (head.side)
        headsWithSide = std::max(0, headsWithSide - 1);
    else
        headsWithoutSide = std::max(0, headsWithoutSide - 1);
}

// Closes the gap by moving the later heads down one slot, which keeps their relative order as
// SortHeads needs it. The freed last slot is emptied but keeps its owner. The side counts are the
// caller's to lower, before the call, while slot n still holds the head.
void CLocStem::RemoveSlot(int n)
{
    for (int i = n; i + 1 < headCount; ++i)
        heads[size_t(i)] = heads[size_t(i + 1)];
    --headCount;
    heads[size_t(headCount)].Empty();
    heads[size_t(headCount)].owner = owner;
}

void CLocStem::RemoveNote(int n, bool updateOrder)
{
    if (n < 0 || n >= headCount)
        throw CLocExc_BadNumNote(n);
    if (updateOrder) {
        // headOrder holds slot addresses, not heads, and RemoveSlot moves the later heads to other
        // slots. SortHeads rebuilds the order from the slots.
        const CLocNoteHead* slot = &heads[size_t(n)];
        for (int i = 0; i < kMaxHeads; ++i) {
            if (headOrder[size_t(i)] != slot)
                continue;
            for (int j = i; j + 1 < kMaxHeads; ++j)
                headOrder[size_t(j)] = headOrder[size_t(j + 1)];
            headOrder[size_t(kMaxHeads - 1)] = nullptr;
            if (headCount - 1 >= 0)
                headOrder[size_t(headCount - 1)] = nullptr;
            break;
        }
    }
    LowerSideCount(heads[size_t(n)]);
    RemoveSlot(n);
}

// Keeps the heads whose filled state equals keepFilled. The index stands still after a removal
// because the next head has moved into slot i. headOrder is not updated, so ValidateStem sorts
// right after the call.
void CLocStem::RemoveHeadsOfKind(bool keepFilled)
{
    bool removed = false;
    for (int i = 0; i < headCount;) {
        if ((heads[size_t(i)].filled != 0) != keepFilled) {
            LowerSideCount(heads[size_t(i)]);
            RemoveSlot(i);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed)
        UpdateExtent(true);
}

// Merges two runs into one order of falling steps. The slots must already hold the heads with side
// set first, then the others, each run by falling step; nothing here checks that. Steps 7, 3 with
// side and 5, 3 without come out as 7, 5, 3, 3, the 3 without side first, since a tie goes to the
// second run.
void CLocStem::SortHeads()
{
    headsWithSide = headsWithoutSide = 0;
    for (int i = 0; i < headCount; ++i)
        (heads[size_t(i)].side ? headsWithSide : headsWithoutSide) += 1;
    const int nLeft = headsWithSide;
    int a = 0, b = nLeft, k = 0;
    while (k < headCount) {
        const bool firstLeft = a < nLeft;
        const bool secondLeft = b < headCount;
        if (firstLeft && (!secondLeft || heads[size_t(a)].step > heads[size_t(b)].step))
            headOrder[size_t(k++)] = &heads[size_t(a++)];
        else if (secondLeft)
            headOrder[size_t(k++)] = &heads[size_t(b++)];
        else
            break;
    }
    // Clears the entries past the last head so that no pointer to an emptied slot is left behind.
    for (int i = k; i < kMaxHeads; ++i)
        headOrder[size_t(i)] = nullptr;
}

int CLocStem::RemeasureHeads()
{
    SortHeads();
    UpdateHeadBoxes();
    return headCount;
}

// Rebuilds both boxes from nothing, so they can shrink, but only ever widens the extent. Shrinking
// the extent takes UpdateExtent, which starts again from the stem line.
void CLocStem::UpdateHeadBoxes()
{
    headsBox = {};
    for (int i = 0; i < headCount; ++i)
        headsBox = UnionRect(headsBox, heads[size_t(i)].rect);
    headsAndAccidentalsBox = headsBox;
    for (int i = 0; i < headCount; ++i)
        if (heads[size_t(i)].accidentalKind != -1)
            headsAndAccidentalsBox = UnionRect(headsAndAccidentalsBox, heads[size_t(i)].accidentalRect);
    // Without this test, the zeros of an empty box would stretch the extent to the page's top left
    // corner.
    if (!IsEmptyRect(headsAndAccidentalsBox)) {
        extent.left = std::min(extent.left, headsAndAccidentalsBox.left);
        extent.top = std::min(extent.top, headsAndAccidentalsBox.top);
        extent.right = std::max(extent.right, headsAndAccidentalsBox.right);
        extent.bottom = std::max(extent.bottom, headsAndAccidentalsBox.bottom);
    }
}

// Builds the extent anew from the line outwards, so the room of heads, dots or flags that are gone
// is given back.
void CLocStem::UpdateExtent(bool withHeadBoxes)
{
    // With no heads the boxes are not refreshed and keep their last values; TrimNotesByRect clears
    // them itself for that reason.
    if (withHeadBoxes && headCount > 0)
        UpdateHeadBoxes();
    extent = UnionRect(stemRect, headsAndAccidentalsBox);
    if (dots > 0)
        extent.right = std::max(extent.right, dotsRight);
    // An empty mark rectangle leaves the extent as it is.
    if (markMask != -1)
        extent = UnionRect(extent, marks[0]);
    if (flagCount > 0)
        extent = UnionRect(extent, flagRect);
}

// Sets down to 0 for a stem running up from its heads and to 1 for one running down. A beam met at
// the top end decides first, even when the bottom end has met one too.
void CLocStem::UpdateDirection()
{
    const CLocBeamEnd& top = beamEnds[0];
    const CLocBeamEnd& bottom = beamEnds[1];
    if (top.leftMet >= 1 || top.rightMet >= 1) {
        down = 0;
        return;
    }
    bool anySide = false, anyWithout = false;
    for (int i = 0; i < headCount; ++i)
        (heads[size_t(i)].side ? anySide : anyWithout) = true;
    // Heads only without side mean down, heads only with side mean up. With both kinds, the stem
    // points to where more of the line is free: a line over rows 30 to 100 with heads over 40 to
    // 60 has 10 rows above and 40 below, so it is down. Equal room also gives down, and so does a
    // stem without heads or beams.
    if (bottom.leftMet >= 1 || bottom.rightMet >= 1 || !anySide)
        down = 1;
    else if (anyWithout)
        down = (headsBox.top - stemRect.top) <= (stemRect.bottom - headsBox.bottom) ? 1 : 0;
    else
        down = 0;
}

// Removes the heads that cannot stand where they are on a stem of this direction and answers 1
// when one went. Needs down to be set beforehand. An up stem expects its heads at side 1, a down
// stem at side 0.
int CLocStem::CheckHeadSides(const int32_t* keep)
{
    if (headCount == 0)
        return 0;
    // A lone head has no neighbour that could push it across the line, so it must be on the
    // expected side. Removing it leaves the stem empty, with its boxes not refreshed, and keep is
    // not consulted.
    if (headCount == 1) {
        SortHeads();
        if ((down == 0 ? headsWithSide : headsWithoutSide) == 1)
            return 0;
        RemoveNote(0, true);
        return 1;
    }
    SortHeads();
    const int expected = down == 0 ? 1 : 0;
    bool marked = false, started = false;
    int p = 0, m = 0;
    for (int k = 0; k < headCount; ++k) {
        // The walk starts at the head farthest from the stem's free end: the lowest for an up
        // stem, the highest for a down stem. Heads there are marked until one is on the expected
        // side, and the rest are judged from it.
        CLocNoteHead* h = headOrder[size_t(down == 0 ? headCount - 1 - k : k)];
        if (!h)
            continue;
        h->taken = 1;
        if (!started) {
            if (h->side != expected) {
                h->taken = 0;
                marked = true;
                continue;
            }
            started = true;
            p = h->step, m = h->side;
            continue;
        }
        // Each head is compared with the last one kept. The same step is a duplicate, a
        // neighbouring step must change sides, and a wider interval must be on the expected side.
        // On an up stem after step 3 at side 1, step 4 at side 1 is marked, but step 4 at side 0
        // stays, and then step 5 must be back at side 1.
        const int d = std::abs(h->step - p);
        if (d == 0 || (d == 1 && h->side == m) || (d > 1 && h->side != expected)) {
            h->taken = 0;
            marked = true;
        } else {
            p = h->step, m = h->side;
        }
    }
    if (!marked)
        return 0;
    // keep is indexed by slot and needs headCount entries; a zero spares the head in that slot. It
    // is applied before the removals, which shift the slots.
    if (keep)
        for (int i = 0; i < headCount; ++i)
            if (keep[i] == 0)
                heads[size_t(i)].taken = 1;
    bool removed = false;
    // Removal waits for a pass of its own, because the walk above reads headOrder and each removal
    // moves heads between slots.
    for (int i = 0; i < headCount;) {
        if (heads[size_t(i)].taken == 0) {
            RemoveNote(i, true);
            removed = true;
        } else {
            ++i;
        }
    }
    if (!removed)
        return 0;
    // The boxes come first: UpdateDirection measures the free ends from headsBox.
    UpdateExtent(true);
    UpdateDirection();
    return 1;
}

// Tells whether one line serves two voices, which is when ResolveStemConflicts splits it. Beams
// met at both ends settle it; otherwise heads must lie on both sides with three eighths of the
// stave height free above and below them, which is 30 rows for a stave of 80.
int CLocStem::HasHeadsAtBothEnds(const CStaveParams& params) const
{
    if (headCount <= 1)
        return 0;
    if (beamEnds[0].Met() && beamEnds[1].Met())
        return 1;
    bool anySide = false, anyWithout = false;
    for (int i = 0; i < headCount; ++i)
        (heads[size_t(i)].side ? anySide : anyWithout) = true;
    const int q = 3 * params.staveHeight / 8;
    return anySide && anyWithout && headsBox.top - stemRect.top >= q && stemRect.bottom - headsBox.bottom >= q;
}

// Lets the heads vote on the stem's number of dots. Two heads without dots and two with one give
// 1, while two without and one with give 0. A head whose count is outside 0 to 3 has no vote.
void CLocStem::TallyDots()
{
    std::array<int, 4> histogram{};
    for (int i = 0; i < headCount; ++i) {
        const int d = heads[size_t(i)].dots;
        if (d >= 0 && d <= 3)
            ++histogram[size_t(d)];
    }
    // The smaller count wins a tie, but any count wins one against none: a
    // chord's dots are often set beside other heads than their own.
    dots = 0;
    for (int v = 1; v <= 3; ++v) {
        const int n = histogram[size_t(v)];
        if (n > histogram[size_t(dots)] || (dots == 0 && n > 0 && n == histogram[0]))
            dots = v;
    }
    if (dots > 0) {
        // Only heads with the winning count push the right edge out. It starts from headsBox, so
        // the head boxes must be up to date.
        dotsRight = headsBox.right;
        for (int i = 0; i < headCount; ++i)
            if (heads[size_t(i)].dots == dots)
                dotsRight = std::max(dotsRight, heads[size_t(i)].dotsRect.right);
        extent.right = std::max(extent.right, dotsRight);
    }
}

// Takes away the dots that lie in a rectangle belonging to something else, head by head, and lets
// the heads vote again if any changed. Answers whether any did.
bool CLocStem::TrimDotsByRect(const LTRBRect& r)
{
    if (dots == 0 || headCount == 0)
        return false;
    bool changed = false;
    for (int i = 0; i < headCount; ++i) {
        CLocNoteHead& h = heads[size_t(i)];
        LTRBRect in;
        if (h.dots <= 0 || !IntersectRect(in, h.dotsRect, r))
            continue;
        const LTRBRect& d = h.dotsRect;
        const int dw = d.right - d.left;
        // A single dot goes at any overlap. Several go together when more than three quarters of
        // their width is covered: for a width of 20 the limit is 15, so an overlap of 16 clears
        // them.
        if (h.dots == 1 || in.right - in.left > (3 * dw + 2) / 4) {
            h.dots = 0;
            h.dotsRect = {};
            changed = true;
            continue;
        }
        LTRBRect rest = d;
        // An overlap over the full height cuts a strip off the left or right end. One in the
        // middle leaves the rectangle whole, and so the count as well.
        if (in.top <= d.top && in.bottom >= d.bottom) {
            if (in.left <= d.left)
                rest.left = in.right;
            else if (in.right >= d.right)
                rest.right = in.left;
        } else if (in.left <= d.left && in.right >= d.right) {
            if (in.top <= d.top)
                rest.top = in.bottom;
            else if (in.bottom >= d.bottom)
                rest.bottom = in.top;
        }
        const int w = rest.right - rest.left, hh = rest.bottom - rest.top;
        const int half = (hh + 1) / 2;
        // Estimates the dots left from the width, allowing one and a half heights from dot to dot.
        // For a height of 8, widths of 8, 20 and 32 give 1, 2 and 3. A height of zero gives 0
        // instead of a division by zero.
        const int c = half > 0 ? ((w + hh / 4) / half + 2) / 3 : 0;
        // The count can only fall here, and the rectangle is cut down only together with it.
        if (c < h.dots) {
            h.dots = c;
            h.dotsRect = rest;
            changed = true;
        }
    }
    if (changed)
        TallyDots();
    return changed;
}

// Removes the heads that have more than half their area under r; exactly half stays, so 40 of 80
// pixels is not enough. The areas are taken in 64 bits so that the products cannot overflow.
bool CLocStem::TrimNotesByRect(const LTRBRect& r)
{
    bool removed = false;
    for (int i = 0; i < headCount;) {
        const LTRBRect& head = heads[size_t(i)].rect;
        LTRBRect in;
        const int64_t area = int64_t(head.right - head.left) * (head.bottom - head.top);
        if (IntersectRect(in, head, r) && 2 * int64_t(in.right - in.left) * (in.bottom - in.top) > area) {
            RemoveNote(i, true);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed) {
        UpdateExtent(true);
        // UpdateExtent leaves the boxes alone when there are no heads, so the last heads' boxes
        // are cleared here.
        if (headCount == 0)
            headsBox = headsAndAccidentalsBox = {};
    }
    return removed;
}

// Clears the accidentals that meet a key's rectangle. True means either that some were cleared or
// that one conflicts with the key; only conflict, which is set but never reset here, tells these
// apart. The boxes and extent still include cleared accidentals until UpdateExtent(true) runs.
bool CLocStem::DropAccidentalsUnder(const LTRBRect& key, bool recognised, int signCount, int& conflict)
{
    bool cleared = false;
    for (int i = 0; i < headCount; ++i) {
        CLocNoteHead& h = heads[size_t(i)];
        LTRBRect in;
        if (h.accidentalKind == -1 || !IntersectRect(in, h.accidentalRect, key))
            continue;
        // An accidental nearer its head than the head's width is taken to be the head's own. With
        // a head over columns 40 to 52, one ending at 34 leaves a gap of 6, under 12, and
        // conflicts; one ending at 20 is cleared. A recognised key of more than two signs wins
        // even at close range over a stem with a single head. Accidentals cleared before the
        // conflict stay cleared.
        const int gap = h.rect.left - h.accidentalRect.right;
        if (gap < h.rect.right - h.rect.left && !(recognised && signCount > 2 && headCount < 2)) {
            conflict = 1;
            return true;
        }
        h.accidentalRect = {};
        h.accidentalKind = -1;
        h.accidentalScore = 0;
        cleared = true;
    }
    return cleared;
}

// A head more than a space and three quarters past the stave sits on or past
// its second ledger line, and the first crosses the head's columns between
// it and the stave (broken on a worn copy, a little off its place where the
// stave was traced off, never gone from all its columns). A blob out there
// with no line across its columns on the way to the stave, beside a stroke,
// is a letter of the words under or over the stave (its bowl filled by the
// scan) or a sign's blot. Heads within two spaces of another stave are left
// to that stave.
bool CLocStem::LacksLedgerLine(const CLocNoteHead& head, const CStaveParams& params) const
{
    // False keeps the head, so whatever prevents the test (no bitmap, no stave, no cut, too few
    // lines) answers false.
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave || head.staveOffset != 0)
        return false;
    CStaveCut cut;
    if (!params.CutAt((head.rect.left + head.rect.right) / 2, cut))
        return false;
    const int lines = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
    if (lines < 3)
        return false;
    const int sp = (cut.lineY[lines - 1] - cut.lineY[0] + (lines - 1) / 2) / (lines - 1);
    if (sp < 4)
        return false;
    const int centre = head.CentreY();
    // With a space of 20 the centre must be more than 35 rows past the outer line; a second ledger
    // line would be at 40.
    const bool below = centre > cut.lineY[lines - 1] + sp + 3 * sp / 4;
    if (!below && centre >= cut.lineY[0] - sp - 3 * sp / 4)
        return false;
    // Another stave's lines come within reach rows of the head's centre.
    const auto anotherStaveWithin = [&](int reach) {
        for (int n = 0; n < owner->GetStaveCount(); ++n) {
            const CStaveLocalizer* other = owner->GetStaveAt(n);
            CStaveCut near;
            if (!other || other->params.stave == params.stave || !other->params.CutAt(head.rect.left, near))
                continue;
            const int m = std::clamp(int(near.lineCount), 0, kMaxCutLines);
            if (m > 0 && near.lineY[0] - reach <= centre && centre <= near.lineY[m - 1] + reach)
                return true;
        }
        return false;
    };
    // The lone head closing a beamed stem at its far end is a note: a worn
    // copy may lose the thin ledger lines whole while the head, stem and beam
    // stand. A second head there is still asked for its line, and so is a
    // head nearer another stave, whose ledger lines it may stand on.
    const int own = below ? centre - cut.lineY[lines - 1] : cut.lineY[0] - centre;
    // The reach is one row short of the head's distance to its own stave, so only a stave strictly
    // nearer counts. The head must also come within half a space of the stem's end away from the
    // beam.
    if (headCount == 1
        && (below ? beamEnds[0].Met() && head.rect.bottom + sp / 2 >= stemRect.bottom
                  : beamEnds[1].Met() && head.rect.top - sp / 2 <= stemRect.top)
        && !anotherStaveWithin(own - 1))
        return false;
    // The head's columns beside the stem inked over rows y..y + rows - 1, and
    // how many there are.
    PageProfile profile;
    int columns = 0;
    // Sets columns as well as giving its answer, so columns must be read after the call. The
    // stem's own columns, with one more to the left, are skipped, since the stem's ink would pass
    // for a line crossing every row.
    const auto inked = [&](int y, int rows) {
        TakeColumnProfile(*bitmap, head.rect.left, y, head.rect.right, y + rows, profile);
        int n = 0;
        columns = 0;
        for (int c = 0; c < profile.Size(); ++c) {
            const int x = profile.rect.left + c;
            if (x >= stemRect.left - 1 && x <= stemRect.right)
                continue;
            ++columns;
            n += profile.At(c) > 0;
        }
        return n;
    };
    // The rows from half a space past the outer line to the blob's own ink
    // (the head's box may hold only part of it); a row inked on past the
    // head's far side from the stem is a line running along its edge.
    const bool stemRight = stemRect.left >= (head.rect.left + head.rect.right) / 2;
    const int besideLeft = stemRight ? head.rect.left - 3 : head.rect.right, besideRight = besideLeft + 3;
    const auto lineBeside = [&](int y) {
        TakeColumnProfile(*bitmap, besideLeft, y, besideRight, y + 1, profile);
        return profile.sum >= 2;
    };
    int edge = below ? head.rect.top - 1 : head.rect.bottom;
    // Steps from the head's box towards the stave, for one space at most, while at least a quarter
    // of the columns are inked. Those rows are the blob's own ink and must not be taken for its
    // ledger line.
    for (int k = 0; k < sp; ++k, edge += below ? -1 : 1) {
        const int n = inked(edge, 1);
        if (columns == 0 || 4 * n < columns || lineBeside(edge))
            break;
    }
    const int from = below ? cut.lineY[lines - 1] + sp / 2 : edge + 1;
    const int to = below ? edge - 1 : cut.lineY[0] - sp / 2;
    const int band = std::max(1, params.stave->columnBackground / lines) + 2;
    // Too few rows remain to hold even one band, so nothing can be told and the head is kept.
    if (from + band > to + 1)
        return false;
    // Slides the band over every row in between. A column counts if it has ink anywhere in the
    // band, so a slanting or broken line still adds up; a third of the columns, 4 of 12, makes it
    // a line.
    for (int y = from; y + band <= to + 1; ++y) {
        const int n = inked(y, band);
        if (columns == 0 || 3 * n >= columns)
            return false;
    }
    return !anotherStaveWithin(2 * sp);
}

// A stem of hollow heads carries no beam or flag and runs at least two and a
// half spacings past them; one reaching a spacing and a half or less is a
// rest's stroke read under a rest's worn curl.
bool CLocStem::ShortOfHollowHeads(const CStaveParams& params) const
{
    const int S = params.stave ? params.stave->spacing : 0;
    if (S <= 0 || headCount == 0 || flagCount > 0)
        return false;
    if (beamEnds[0].Met() || beamEnds[1].Met())
        return false;
    for (int i = 0; i < headCount; ++i)
        if (heads[size_t(i)].filled)
            return false;
    // The free length past the heads at the end the stem points to. With a spacing of 20, a reach
    // of 30 or less is short.
    const int reach = down == 1 ? stemRect.bottom - headsBox.bottom : headsBox.top - stemRect.top;
    return 2 * reach <= 3 * S;
}

// Nonzero means the stem is to be dropped, and ResolveStemConflicts does so. Even a stem that
// passes may come out changed: heads can be removed, flags searched again, dots counted, and the
// line cut.
int CLocStem::ValidateStem(const CStaveParams& params)
{
    const int H = params.staveHeight;
    UpdateDirection();
    CheckHeadSides(nullptr);
    if (headCount == 0)
        return 1;
    int n = 0;
    for (int i = 0; i < headCount; ++i)
        n += heads[size_t(i)].filled ? 1 : 0;
    // A chord on one stem has heads of one kind, so the hollow ones go from a mixed stem. From
    // here on n is either 0 or headCount.
    if (n > 0 && n < headCount)
        RemoveHeadsOfKind(true);
    SortHeads();
    const CLocNoteHead* first = headOrder[0];
    const CLocNoteHead* last = headOrder[size_t(std::max(0, headCount - 1))];
    if (first && last) {
        // A line under three quarters of the stave height, 60 rows for 80, must have its longer
        // free part at the end it points to. A stem up with 5 rows above its heads and 20 below is
        // dropped.
        if (stemRect.bottom - stemRect.top < (3 * H + 2) / 4) {
            const int topGap = first->rect.top - stemRect.top;
            const int bottomGap = stemRect.bottom - last->rect.bottom;
            if ((topGap < bottomGap && down == 0) || (bottomGap < topGap && down == 1))
                return 1;
        }
        // A lone head must leave a quarter of the stave height, 20 rows for 80, between itself and
        // the free end.
        if (headCount == 1) {
            const int q = (H + 2) / 4;
            if (down == 0 && first->rect.top < stemRect.top + q)
                return 1;
            if (down == 1 && stemRect.bottom - q < first->rect.bottom)
                return 1;
        }
    }
    mayCarryFlags = n > 0 ? 1 : 0;
    if (stemRect.bottom - stemRect.top <= (3 * H + 4) / 8)
        return 1;
    // A stem runs on past its outer head by well over a space. Hollow heads
    // over the whole of a short line are the ink of another sign (repeat dots
    // beside a barline, a flag, a bracket) read as a chord.
    if (n == 0 && headCount > 1) {
        int top = heads[0].rect.top, bottom = heads[0].rect.bottom;
        for (int i = 1; i < headCount; ++i)
            top = std::min(top, heads[size_t(i)].rect.top), bottom = std::max(bottom, heads[size_t(i)].rect.bottom);
        const int run = down == 0 ? top - stemRect.top : stemRect.bottom - bottom;
        if (run < (H + 2) / 4)
            return 1;
    }
    const int before = headCount;
    // headOrder is left alone during these removals because SortHeads rebuilds it below. n is
    // lowered along with them, as the flag test further on still needs the number of filled heads.
    for (int i = 0; i < headCount;) {
        if (LacksLedgerLine(heads[size_t(i)], params)) {
            n -= heads[size_t(i)].filled ? 1 : 0;
            RemoveNote(i, false);
        } else {
            ++i;
        }
    }
    if (headCount == 0)
        return 1;
    if (headCount < before) {
        UpdateHeadBoxes();
        SortHeads();
    }
    // Heads dropped since the refinement may have turned the stem: its flags
    // were then looked for at the end that now holds the heads.
    if (flagEnd >= 0 && flagEnd != down)
        SearchFlags(params);
    if (ShortOfHollowHeads(params))
        return 1;
    // Counted only now, so that heads dropped above have no vote.
    TallyDots();
    if (n > 1 && flagCount > 0) {
        int remaining = headCount;
        for (int i = 0; i < headCount && remaining > 1;) {
            const CLocNoteHead& h = heads[size_t(i)];
            LTRBRect in;
            const int hh = h.rect.bottom - h.rect.top;
            // A filled head with more than half its height in the flag's rectangle, and within one
            // and a half head heights of the free end, is the flag's ink read as a head. For a
            // head 12 high that distance is 18 rows. One head is always left.
            if (h.filled && IntersectRect(in, h.rect, flagRect) && in.bottom - in.top > hh / 2) {
                const int l = hh * 3 / 2;
                if ((down != 0 || h.rect.top <= stemRect.top + l)
                    && (down != 1 || stemRect.bottom - l <= h.rect.bottom)) {
                    RemoveNote(i, true);
                    --remaining;
                    continue;
                }
            }
            ++i;
        }
    }
    bool cut = false;
    // Cuts off the part of the line that runs on past the heads away from the free end: below them
    // on a stem up, above them on a stem down. The line is only ever shortened here.
    if (down == 0 && headsBox.bottom < stemRect.bottom) {
        stemRect.bottom = headsBox.bottom;
        cut = true;
    } else if (down == 1 && headsBox.top > stemRect.top) {
        stemRect.top = headsBox.top;
        cut = true;
    }
    if (cut)
        UpdateExtent(false);
    FindMarks(params);
    if ((markMask & 0x300) && ledgerCount > 0)
        DropTenutoOnLedger(ledgerBox, params);
    return 0;
}

// Looks for a gap of at least two rows strictly between from and to, in either direction. On
// success first is the gap's row nearer from and last the one nearer to; when none is found both
// are -1. Ends less than two rows apart return at once and leave both as they were.
int CLocStem::FindGapAlongStem(int mode, int from, int to, int left, int right, int& first, int& last) const
{
    if (std::abs(from - to) < 2)
        return 0;
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    const int step = from < to ? 1 : -1;
    const int mid = (left + right + 1) / 2;
    for (int pass = 0; pass < 2 && bitmap; ++pass) {
        if (pass == 1 && mode != 0)
            break;
        int k = 0, j = 0;
        for (int y = from + step; y != to; y += step) {
            if (y < 0 || y >= bitmap->Height())
                break;
            int start = left, end = 0;
            const int colour = bitmap->FindRowRun(start, end, y);
            bool counted = false;
            // A row counts in the first pass when one white run covers the whole width of the
            // line. The second pass, run for mode 0 alone, judges by where the first run ends
            // relative to the middle.
            if (pass == 0)
                counted = colour == 1 && start <= left && end >= right;
            else
                counted = (colour == 0 && end > mid) || (colour == 1 && end < mid);
            if (counted) {
                ++k;
                continue;
            }
            // A gap is reported at the first row after it, and only if an uncounted row came
            // before it, so white touching from or to is no gap. With ink in rows 11 to 13, white
            // in 14 to 16 and ink in 17, k is 3 and the gap is 14 to 16.
            if (j > 0 && k > 1) {
                last = y - step;
                first = last - (k - 1) * step;
                return 1;
            }
            ++j;
            k = 0;
        }
    }
    first = last = -1;
    return 0;
}

namespace {

// Gives the lower stem a copy of the line and hands it the bottom beam, while the upper stem keeps
// the top one. This already changes the upper stem, so callers make their checks first.
void StartLower(CLocStem& self, CLocStem& lower)
{
    ILocPage* owner = self.owner;
    lower.SetOwner(owner);
    lower.Init();
    lower.accepted = 1;
    lower.crossStave = self.crossStave;
    lower.extent = lower.stemRect = self.stemRect;
    lower.beamEnds[1] = self.beamEnds[1];
    lower.recognizedBeams[1] = self.recognizedBeams[1];
    self.beamEnds[1].leftMet = self.beamEnds[1].rightMet = 0;
    self.recognizedBeams[1].Clear();
}

} // namespace

// Chooses a row to cut the line at, and moves the heads below it to lower. Filled and hollow heads
// together are split by kind; otherwise two heads on one step come first, then a white gap in the
// line, then the heads' spacing.
void CLocStem::SplitAtGap(CLocStem& lower)
{
    int filled = 0;
    for (int i = 0; i < headCount; ++i)
        filled += heads[size_t(i)].filled ? 1 : 0;
    if (filled > 0 && filled < headCount) {
        SplitByKind(lower);
        return;
    }
    int splitY = 0, unison = 0;
    bool haveUnison = false;
    for (int j = 1; j < headCount && !haveUnison; ++j)
        for (int i = 0; i < j; ++i)
            if (heads[size_t(i)].step == heads[size_t(j)].step) {
                splitY = (heads[size_t(i)].CentreY() + heads[size_t(j)].CentreY() + 1) / 2;
                unison = heads[size_t(i)].step;
                haveUnison = true;
                break;
            }
    if (!haveUnison) {
        int first = 0, last = 0;
        if (FindGapAlongStem(1, headsBox.top, headsBox.bottom, stemRect.left, stemRect.right, first, last)) {
            splitY = (first + last) / 2;
            int above = 0, lo = 1 << 30, hi = -(1 << 30);
            for (int i = 0; i < headCount; ++i) {
                const int c = heads[size_t(i)].CentreY();
                above += c <= splitY ? 1 : 0;
                lo = std::min(lo, c), hi = std::max(hi, c);
            }
            // The gap may leave all heads on one side of it, and both stems need one. With centres
            // 40 and 60 and a gap at 70, the row becomes 59 and the head at 60 moves.
            if (above == 0)
                splitY = lo + 1;
            else if (above == headCount)
                splitY = hi - 1;
        } else if (headCount == 2) {
            splitY = (heads[0].CentreY() + heads[1].CentreY() + 1) / 2;
        } else {
            std::array<int, kMaxHeads> c{};
            for (int i = 0; i < headCount; ++i)
                c[size_t(i)] = heads[size_t(i)].CentreY();
            std::sort(c.begin(), c.begin() + headCount);
            int best = 1;
            for (int i = 2; i < headCount; ++i)
                if (c[size_t(i)] - c[size_t(i - 1)] < c[size_t(best)] - c[size_t(best - 1)])
                    best = i;
            splitY = headCount > 1 ? (c[size_t(best - 1)] + c[size_t(best)]) / 2 : 0;
        }
    }
    // Two heads on one step may have the same centre, and then the row cannot part them. Side
    // decides: the one at side 0, where a down stem has its heads, goes to the lower stem.
    const auto moves = [&](const CLocNoteHead& h) {
        return h.CentreY() > splitY || (haveUnison && h.step == unison && h.side == 0);
    };
    int count = 0;
    for (int i = 0; i < headCount; ++i)
        count += moves(heads[size_t(i)]) ? 1 : 0;
    // Room first: a split that cannot finish does not start.
    if (count > kMaxHeads)
        throw CLocExc_NoEmptyNote();
    StartLower(*this, lower);
    lower.stemRect.top = lower.extent.top = splitY + 1;
    stemRect.bottom = splitY;
    // All heads are judged before the first one moves, since moving shifts the slots.
    std::array<bool, kMaxHeads> moving{};
    for (int i = 0; i < headCount; ++i)
        moving[size_t(i)] = moves(heads[size_t(i)]);
    MoveHeadsTo(lower, moving);
}

// Gives the filled heads to one stem and the hollow ones to the other. If either kind is missing
// it returns with both stems untouched.
void CLocStem::SplitByKind(CLocStem& lower)
{
    int sum = 0, fl = 0, fr = 0, filledCount = 0;
    LTRBRect filledBox{}, hollowBox{};
    for (int i = 0; i < headCount; ++i) {
        const CLocNoteHead& h = heads[size_t(i)];
        sum += h.rect.bottom - h.rect.top;
        if (h.filled) {
            filledBox = UnionRect(filledBox, h.rect);
            (h.side ? fl : fr) += 1;
            ++filledCount;
        } else {
            hollowBox = UnionRect(hollowBox, h.rect);
        }
    }
    if (sum < 1 || IsEmptyRect(filledBox) || IsEmptyRect(hollowBox) || headCount == 0)
        return;
    const int d = (sum + headCount / 2) / headCount;
    // The filled heads go to the lower stem when some are at side 0, not all heads at side 1 are
    // filled, and one more sign agrees. It reads the side counts, so they must be up to date. One
    // filled head at side 0 and one hollow at side 1 pass; in other cases the hollow heads move.
    const bool filledMove =
        fr > 0 && fl != headsWithSide && (fl == 0 || fr == headsWithoutSide || filledBox.bottom >= hollowBox.bottom);
    const int count = filledMove ? filledCount : headCount - filledCount;
    if (count > kMaxHeads)
        throw CLocExc_NoEmptyNote();
    StartLower(*this, lower);
    if (filledMove) {
        // Each line ends about the middle of its stem's innermost head. With a mean head height of
        // 10, hollow heads down to row 60 end the upper line at 55, and filled heads from row 50
        // start the lower one at 55.
        stemRect.bottom = hollowBox.bottom - d / 2;
        lower.stemRect.top = filledBox.top + d / 2;
    } else {
        stemRect.bottom = filledBox.bottom - d / 2;
        lower.stemRect.top = hollowBox.top + d / 2;
    }
    std::array<bool, kMaxHeads> moved{};
    for (int i = 0; i < headCount; ++i)
        moved[size_t(i)] = (heads[size_t(i)].filled != 0) == filledMove;
    MoveHeadsTo(lower, moved);
}

void CLocStem::MoveHeadsTo(CLocStem& lower, const std::array<bool, kMaxHeads>& moving)
{
    // The flags follow the slots as they close up.
    std::array<bool, kMaxHeads> left = moving;
    for (int i = 0; i < headCount;) {
        if (!left[size_t(i)]) {
            ++i;
            continue;
        }
        // Heads are appended in slot order, so both stems keep the two runs of falling steps that
        // SortHeads merges.
        lower.heads[size_t(lower.headCount++)] = heads[size_t(i)];
        LowerSideCount(heads[size_t(i)]);
        RemoveSlot(i);
        for (int k = i; k + 1 < kMaxHeads; ++k)
            left[size_t(k)] = left[size_t(k + 1)];
        left[size_t(kMaxHeads - 1)] = false;
    }
    UpdateHeadBoxes();
    lower.UpdateHeadBoxes();
    // The directions follow from the split itself and are not worked out again from beams and
    // sides.
    down = 0;
    lower.down = 1;
    // The sort also counts the sides, which for the lower stem have not been counted since the
    // heads were copied in.
    SortHeads();
    lower.SortHeads();
}
