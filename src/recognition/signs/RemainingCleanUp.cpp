// The clean-up after the remaining symbols are found: note heads that are
// parts of rests, key signatures that are a note's accidental, stem marks
// that belong to other symbols or are held twice, and dynamics marks that
// are letters of a word.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LineSearchArea.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"

namespace {

// The rest kind (the low four bits of its key); -1 for a record without one.
int RestKind(const CLocMgr::TLocMgrData& item)
{
    const auto* rest = dynamic_cast<const CLocMgr::KeyedData*>(&item);
    return rest ? rest->key & 0xF : -1;
}

bool TouchesAny(const CLocMgr& manager, LTRBRect rect)
{
    return manager.MatchRect(rect);
}

bool TouchesRestOfKind5(const CLocMgr& rests, const LTRBRect& rect)
{
    for (int i = 0; i < rests.GetCount(); ++i)
        if (RestKind(rests.GetItem(i)) == 5 && RectsTouch(rests.GetItem(i).rect, rect))
            return true;
    return false;
}

void ReleaseMark(CLocStem& stem, int flag, int slot)
{
    stem.markMask &= ~flag;
    stem.marks[size_t(slot)] = {};
}

int CleanUpCentreX(const LTRBRect& r)
{
    return (r.left + r.right) / 2;
}
int CentreY(const LTRBRect& r)
{
    return (r.top + r.bottom) / 2;
}

// Characters of a UTF-8 text.
int Letters(const std::string& text)
{
    int n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

void CPageLocalizer::CleanUpRemainingSymbols()
{
    rests.Prepare();
    keySigns.Prepare();
    clefs.Prepare();
    DropBlockRestsThatAreDots();
    TrimNotesUnderRests();
    ReleaseAccidentalsOnRests();
    ReleaseLineHeadDotsOfSpaceHeads();
    ResolveMarksAgainstNotes();
    keySigns.MarkAccidentals();
    DropKeySignaturesOverNotes();
    DropHollowHeadsInKeySigns();
    ReleaseMarksOnSymbols();
    ResolveMarksAcrossStaves();
}

void CPageLocalizer::DropBlockRestsThatAreDots()
{
    if (!recognizer)
        return;
    // Rests run right to left per stave: the signs left of a rest follow it.
    for (int i = rests.GetCount() - 1; i >= 0; --i) {
        const CLocMgr::TLocMgrData& block = rests.GetItem(i);
        const int kind = RestKind(block);
        if ((kind != 2 && kind != 3) || block.stave < 0 || block.stave >= kMaxLocStaves)
            continue;
        CStaveLocalizer* stave = GetStaveAt(block.stave);
        if (!stave)
            continue;
        const int S = stave->params.staveHeight / 4;
        if (S <= 0)
            continue;
        const LTRBRect& r = block.rect;
        const int middle = CentreY(r);
        // A rest's dots start within 1.2 spacings of its right edge, level
        // with its body.
        bool beside = false;
        for (int j = i + 1; j < rests.GetCount() && !beside; ++j) {
            const CLocMgr::TLocMgrData& rest = rests.GetItem(j);
            if (rest.stave != block.stave || r.left - rest.rect.left > 4 * S)
                break;
            const int gap = r.left - rest.rect.right;
            beside = RestKind(rest) >= 4 && RestKind(rest) <= 7 && gap > 0 && 5 * gap <= 6 * S && rest.rect.top <= middle
                     && middle <= rest.rect.bottom;
        }
        // A head whose dots the page took there.
        for (int m = FirstStemAtOrLeftOf(*stave, r.right); m < stave->StemCount() && !beside; ++m) {
            const CLocStem& stem = stave->GetStem(m);
            if (r.left - stem.stemRect.right > 4 * S)
                break;
            for (int k = 0; k < std::min(stem.headCount, kMaxHeads) && !beside; ++k) {
                const CLocNoteHead& head = stem.heads[size_t(k)];
                LTRBRect in;
                beside = head.dots > 0 && head.rect.right < r.left && IntersectRect(in, head.dotsRect, r);
            }
        }
        if (!beside)
            continue;
        // The bar reads as two dots joined, waisted or notched between them.
        ShortRect window{}, first{}, second{};
        SetShortRect(window, r.left - 1, r.top - 1, r.right + 2, r.bottom + 2);
        if (!recognizer->FindJoinedDots(window, int(0.2 * S), int(0.7 * S), first, second))
            continue;
        if (4 * (first.left - r.left) > S || 4 * (r.right - second.right) > S)
            continue;
        rests.RemoveItem(i);
    }
}

void CPageLocalizer::TrimNotesUnderRests()
{
    try {
        // Per stave, the stem where the previous rest's walk ended (both run right to left).
        std::array<int, kMaxLocStaves> from{};
        for (int i = 0; i < rests.GetCount(); ++i) {
            const CLocMgr::TLocMgrData& rest = rests.GetItem(i);
            const int kind = RestKind(rest);
            if ((kind != 5 && kind != 6) || rest.stave < 0 || rest.stave >= kMaxLocStaves)
                continue;
            CStaveLocalizer* stave = GetStaveAt(rest.stave);
            if (!stave)
                continue;
            const int reach = stave->params.staveHeight / 2;
            int m = from[size_t(rest.stave)];
            for (; m < stave->StemCount(); ++m) {
                CLocStem& stem = stave->GetStem(m);
                const int x = stem.stemRect.left;
                if (x >= rest.rect.left)
                    continue;
                if (rest.rect.left - x > reach)
                    break;
                stem.TrimNotesByRect(rest.rect);
            }
            from[size_t(rest.stave)] = m;
        }
    } catch (const CLocExc&) {
        // The heads trimmed so far stay trimmed.
    }
}

void CPageLocalizer::ReleaseAccidentalsOnRests()
{
    for (int i = 0; i < rests.GetCount(); ++i) {
        const CLocMgr::TLocMgrData& rest = rests.GetItem(i);
        CStaveLocalizer* stave = rest.stave >= 0 && rest.stave < kMaxLocStaves ? GetStaveAt(rest.stave) : nullptr;
        if (!stave)
            continue;
        // An accidental stands at most three quarters of the stave's height
        // left of its head; chords stack their signs further out.
        const int H = stave->params.staveHeight, S = H / 4;
        for (int m = FirstStemAtOrLeftOf(*stave, rest.rect.right + H + H / 2); m < stave->StemCount(); ++m) {
            CLocStem& stem = stave->GetStem(m);
            if (stem.stemRect.left < rest.rect.left)
                break;
            for (int k = 0; k < std::min(stem.headCount, kMaxHeads); ++k) {
                CLocNoteHead& h = stem.heads[size_t(k)];
                LTRBRect in;
                if (h.accidentalKind <= 0 || !IntersectRect(in, h.accidentalRect, rest.rect))
                    continue;
                if (2 * (h.rect.left - h.accidentalRect.right) < S)
                    continue;
                h.accidentalRect = {};
                h.accidentalKind = -1;
                h.accidentalScore = 0;
            }
        }
    }
}

namespace {

int64_t CentreDistance2(const LTRBRect& a, const LTRBRect& b)
{
    const int64_t dx = CleanUpCentreX(a) - CleanUpCentreX(b), dy = CentreY(a) - CentreY(b);
    return dx * dx + dy * dy;
}

// How far the dots of a stave's heads lie from their stems' left edges:
// the least left and the greatest right offset; none when lo > hi.
struct DotsReach {
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
};

DotsReach ReachOfDots(CStaveLocalizer& stave)
{
    DotsReach reach;
    for (int m = 0; m < stave.StemCount(); ++m) {
        const CLocStem& stem = stave.GetStem(m);
        for (int k = 0; k < std::min(stem.headCount, kMaxHeads); ++k) {
            const CLocNoteHead& head = stem.heads[size_t(k)];
            if (head.dots <= 0)
                continue;
            reach.lo = std::min(reach.lo, head.dotsRect.left - stem.stemRect.left);
            reach.hi = std::max(reach.hi, head.dotsRect.right - stem.stemRect.left);
        }
    }
    return reach;
}

} // namespace

namespace {

// A head in a space holding the dot's middle row; a line head's dot stands in
// a space beside the head.
bool InOwnSpace(const CLocNoteHead& head, const LTRBRect& dot)
{
    const int y = CentreY(dot);
    return (head.step & 1) == 1 && head.rect.top <= y && y <= head.rect.bottom;
}

// Heads at the stem's lower end: an upper voice's stem.
bool StemUp(const CLocStem& stem)
{
    return stem.headsBox.top + stem.headsBox.bottom > stem.stemRect.top + stem.stemRect.bottom;
}

// One dot read beside two voices' heads in a column, the one in its own
// space and one on the line beside it. Where two voices share a stave, a line
// head's dot stands in the space above it on an up-stem and below it on a
// down-stem: a line head whose dot would lie on the other side leaves the dot
// to the space head. True when the line head's dot went.
bool ReleaseLineHeadDot(CLocNoteHead& line, bool lineUp, const CLocNoteHead& space)
{
    LTRBRect in;
    if (line.dots <= 0 || space.dots <= 0 || (line.step & 1) != 0 || line.staveOffset != 0 || space.staveOffset != 0
        || !IntersectRect(in, line.dotsRect, space.dotsRect) || !InOwnSpace(space, space.dotsRect))
        return false;
    // The space on the line head's own side of it holds its dot.
    if (space.step != (lineUp ? line.step - 1 : line.step + 1))
        return false;
    line.dots = 0;
    line.dotsRect = {};
    return true;
}

} // namespace

// A line head that left a dot to the other voice takes the dot in the space
// on its own side, in the same column, where there is one.
void CPageLocalizer::FindOwnSideDot(CStaveLocalizer& stave, CLocNoteHead& line, bool up, const LTRBRect& shared) const
{
    if (!recognizer || !stave.params.stave)
        return;
    CPageRecognizer::DotStave dots;
    dots.lineCount = stave.params.stave->First().lineCount;
    dots.thickness = stave.params.stave->columnBackground;
    dots.spacing = stave.params.stave->spacing;
    dots.height = stave.params.staveHeight;
    const int S = dots.spacing, width = shared.right - shared.left;
    if (S <= 0 || width <= 0)
        return;
    const int y = up ? line.CentreY() - S : line.CentreY();
    const XYWHRect window{shared.left - width / 2, y, 2 * width, S};
    const XYWHRect avoid = LTRBToXYWH(shared);
    XYWHRect dot{};
    recognizer->FindDotNear(dot, window, &avoid, 1, dots);
    if (dot.width == 0 || dot.height == 0)
        return;
    line.dots = 1;
    line.dotsRect = XYWHToLTRB(dot);
}

void CPageLocalizer::ReleaseLineHeadDotsOfSpaceHeads()
{
    for (int s = 0; s < GetStaveCount(); ++s) {
        CStaveLocalizer& stave = *GetStaveAt(s);
        // Two voices' stems in one column stand within a stave height of each other.
        const int reach = stave.params.staveHeight;
        for (int n = 0; n < stave.StemCount(); ++n) {
            CLocStem& a = stave.GetStem(n);
            if (a.dots == 0)
                continue;
            // Stems run right to left.
            for (int m = n + 1; m < stave.StemCount(); ++m) {
                CLocStem& b = stave.GetStem(m);
                if (a.stemRect.left - b.stemRect.left > reach)
                    break;
                if (b.dots == 0)
                    continue;
                bool aChanged = false, bChanged = false;
                const bool aUp = StemUp(a), bUp = StemUp(b);
                for (int i = 0; i < std::min(a.headCount, kMaxHeads); ++i)
                    for (int j = 0; j < std::min(b.headCount, kMaxHeads); ++j) {
                        CLocNoteHead& ha = a.heads[size_t(i)];
                        CLocNoteHead& hb = b.heads[size_t(j)];
                        if (ReleaseLineHeadDot(ha, aUp, hb)) {
                            aChanged = true;
                            FindOwnSideDot(stave, ha, aUp, hb.dotsRect);
                        }
                        if (ReleaseLineHeadDot(hb, bUp, ha)) {
                            bChanged = true;
                            FindOwnSideDot(stave, hb, bUp, ha.dotsRect);
                        }
                    }
                if (aChanged)
                    a.TallyDots();
                if (bChanged)
                    b.TallyDots();
            }
        }
    }
}

void CPageLocalizer::ResolveMarksAgainstNotes()
{
    const int count = GetStaveCount();
    std::vector<DotsReach> reach(size_t(std::max(count, 0)));
    for (int s = 0; s < count; ++s)
        reach[size_t(s)] = ReachOfDots(*GetStaveAt(s));
    for (int s = 0; s < count; ++s) {
        CStaveLocalizer& stave = *GetStaveAt(s);
        for (int n = 0; n < stave.StemCount(); ++n) {
            CLocStem& stem = stave.GetStem(n);
            const int slot = (stem.markMask & 0x400) ? 10 : (stem.markMask & 0x800) ? 11 : -1;
            if (slot < 0)
                continue;
            const LTRBRect tested = stem.marks[size_t(slot)];
            int64_t own = std::numeric_limits<int64_t>::max();
            for (int k = 0; k < std::min(stem.headCount, kMaxHeads); ++k)
                own = std::min(own, CentreDistance2(stem.heads[size_t(k)].rect, tested));
            // A dot nearer the head it was given to than this stem's heads
            // are to the staccato is that head's; else it is the staccato,
            // and a head read inside it goes.
            bool lost = false;
            for (int t = std::max(0, s - 1); t <= std::min(count - 1, s + 1) && !lost; ++t) {
                CStaveLocalizer& other = *GetStaveAt(t);
                const DotsReach& r = reach[size_t(t)];
                if (r.lo > r.hi)
                    continue;
                const int first = FirstStemAtOrLeftOf(other, tested.right - 1 - r.lo);
                for (int m = first; m < other.StemCount() && !lost; ++m) {
                    CLocStem& near = other.GetStem(m);
                    if (near.stemRect.left + r.hi <= tested.left)
                        break;
                    for (int k = 0; k < std::min(near.headCount, kMaxHeads); ++k) {
                        const CLocNoteHead& head = near.heads[size_t(k)];
                        LTRBRect in;
                        if (head.dots <= 0 || !IntersectRect(in, head.dotsRect, tested))
                            continue;
                        if (CentreDistance2(head.rect, head.dotsRect) < own) {
                            stem.markMask &= ~0xC00;
                            lost = true;
                            break;
                        }
                        near.TrimNotesByRect(tested);
                    }
                }
            }
        }
    }
}

namespace {

// A head's flat inside a key signature whose bowl (the lowest half-space of
// its box) stands a step off the head is the key's sign, not the head's.
void ReleaseKeyFlatsOffStep(CLocStem& stem, const LTRBRect& key)
{
    for (int i = 0; i < std::min(stem.headCount, kMaxHeads); ++i) {
        CLocNoteHead& h = stem.heads[size_t(i)];
        LTRBRect in;
        if ((h.accidentalKind != 32 && h.accidentalKind != 48) || !IntersectRect(in, h.accidentalRect, key))
            continue;
        const int space = h.rect.bottom - h.rect.top;
        const int bowlY = h.accidentalRect.bottom - space / 2;
        if (space <= 0 || 8 * std::abs(bowlY - h.CentreY()) < 3 * space)
            continue;
        h.accidentalRect = {};
        h.accidentalKind = -1;
        h.accidentalScore = 0;
    }
}

// The middle of a head inside one of a key's signs.
bool InKeySign(const CLocMgrKeySign::TKeySignData& key, const LTRBRect& head)
{
    const int x = CleanUpCentreX(head), y = CentreY(head);
    const auto inside = [&](const LTRBRect& r) { return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom; };
    for (int k = 0; k < std::min<int>(key.count, int(key.accidentals.size())); ++k)
        if (inside(key.accidentals[size_t(k)]))
            return true;
    for (int k = 0; k < std::min<int>(key.naturalCount, int(key.naturals.size())); ++k)
        if (inside(key.naturals[size_t(k)]))
            return true;
    return false;
}

} // namespace

void CPageLocalizer::DropKeySignaturesOverNotes()
{
    try {
        std::array<int, kMaxLocStaves> from{};
        for (int i = 0; i < keySigns.GetCount();) {
            const CLocMgrKeySign::TKeySignData& key = keySigns.GetKey(i);
            CStaveLocalizer* stave = key.stave >= 0 && key.stave < kMaxLocStaves ? GetStaveAt(key.stave) : nullptr;
            if (!stave) {
                ++i;
                continue;
            }
            bool dropped = false;
            int m = from[size_t(key.stave)];
            for (; m < stave->StemCount(); ++m) {
                CLocStem& stem = stave->GetStem(m);
                if (stem.extent.left >= key.rect.right)
                    continue;
                if (stem.extent.right < key.rect.right)
                    break;
                int conflict = 0;
                ReleaseKeyFlatsOffStep(stem, key.rect);
                stem.DropAccidentalsUnder(key.rect, key.recognised != 0, key.count + key.naturalCount, conflict);
                if (conflict == 1) {
                    dropped = true;
                    break;
                }
            }
            from[size_t(key.stave)] = m;
            // The next key of the stave starts from the same stem.
            if (dropped)
                keySigns.RemoveItem(i);
            else
                ++i;
        }
    } catch (const CLocExc&) {
        // The keys dropped so far stay dropped.
    }
}

void CPageLocalizer::DropHollowHeadsInKeySigns()
{
    try {
        for (int i = 0; i < keySigns.GetCount(); ++i) {
            const CLocMgrKeySign::TKeySignData& key = keySigns.GetKey(i);
            CStaveLocalizer* stave = key.stave >= 0 && key.stave < kMaxLocStaves ? GetStaveAt(key.stave) : nullptr;
            if (!stave)
                continue;
            const int reach = std::max<int>(stave->params.hollowWidth, stave->params.staveHeight / 4);
            // Stems run right to left; a head lies within a head's width of its stem.
            for (int m = FirstStemAtOrLeftOf(*stave, key.rect.right + reach); m < stave->StemCount(); ++m) {
                CLocStem& stem = stave->GetStem(m);
                if (stem.stemRect.left < key.rect.left - reach)
                    break;
                // Each trim removes a head, so the walk starts over at most headCount times.
                for (int h = 0; h < stem.headCount;) {
                    const CLocNoteHead& head = stem.heads[size_t(h)];
                    if (!head.filled && InKeySign(key, head.rect) && stem.TrimNotesByRect(LTRBRect(head.rect)))
                        h = 0;
                    else
                        ++h;
                }
            }
        }
    } catch (const CLocExc&) {
        // The heads dropped so far stay dropped.
    }
}

namespace {

// Column x is ink through the head's middle row from its top to its bottom
// (a quarter of its height spared) and on half a space past one of them.
// With `lines` (the stave's outer lines) given, the stroke must be a sign's,
// no longer than three spaces, or a barline, from the top line to the
// bottom one; a stroke running on otherwise (another voice's stem reaching
// for its head) is none.
bool StrokeThrough(const CPageBitmap& bitmap, int x, const LTRBRect& head, int space,
                   const std::pair<int, int>* lines = nullptr)
{
    const int slack = (head.bottom - head.top) / 4, past = space / 2;
    int start = CentreY(head), end = 0;
    if (x < 0 || x >= bitmap.Width() || bitmap.FindColumnRun(x, start, end) != 0)
        return false;
    if (start > head.top + slack || end < head.bottom - slack)
        return false;
    if (lines && end - start > 3 * space + space / 4) {
        const int edge = std::max(1, space / 4);
        const bool barline = std::abs(start - lines->first) <= edge && std::abs(end - lines->second) <= edge;
        if (!barline)
            return false;
    }
    return start <= head.top - past || end >= head.bottom + past;
}

// A located stem other than `own` stands in column x across the head's
// rows, and a beam or flag meets its far end: another voice's note on the
// head, however short its stem (a sign's stroke ends free at both ends).
bool BeamedStemAt(CStaveLocalizer& stave, const CLocStem& own, int x, const LTRBRect& head, int space)
{
    for (int m = FirstStemAtOrLeftOf(stave, x + 1); m < stave.StemCount(); ++m) {
        const CLocStem& other = stave.GetStem(m);
        if (other.stemRect.left < x - space)
            break;
        if (&other == &own || other.stemRect.right < x - 1 || other.stemRect.top > head.bottom
            || other.stemRect.bottom < head.top)
            continue;
        if (other.beamEnds[0].Met() || other.beamEnds[1].Met() || other.flagCount > 0)
            return true;
    }
    return false;
}

// A head's outline is curved: no straight stroke crosses it. A natural's
// strokes stand closer than a head is wide; walking from the stem over the
// head's width (not into its outer eighth, where a touching accidental may
// stand), past the stem's own columns, a short stroke is the sign's next
// one (or its bracket's); a located stem with a beam or flag is another
// voice's, not the sign's.
bool CrossedByStroke(CStaveLocalizer& stave, const CPageBitmap& bitmap, const LTRBRect& head, const CLocStem& own,
                     int space, const std::pair<int, int>& lines)
{
    const LTRBRect& stem = own.stemRect;
    const int width = head.right - head.left;
    const int inset = std::max(1, width / 8), reach = width;
    const bool right = CleanUpCentreX(head) > CleanUpCentreX(stem);
    const int step = right ? 1 : -1;
    const int from = right ? std::max(stem.right + 1, head.left + inset) : std::min(stem.left - 1, head.right - inset);
    const int to =
        right ? std::min(head.right - inset, stem.right + reach) : std::max(head.left + inset, stem.left - reach);
    bool offStem = false;
    for (int x = from; right ? x <= to : x >= to; x += step) {
        if (offStem && StrokeThrough(bitmap, x, head, space, &lines) && !BeamedStemAt(stave, own, x, head, space))
            return true;
        offStem = offStem || !StrokeThrough(bitmap, x, head, space);
    }
    return false;
}

// The stave's outer lines at the head; none (both far off) where it has no cut.
std::pair<int, int> OuterLines(const CStaveLocalizer& stave, const LTRBRect& head)
{
    CStaveCut cut;
    if (!stave.CutAt(CleanUpCentreX(head), cut) || cut.lineCount < 2 || cut.lineCount > kMaxCutLines)
        return {std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2};
    return {cut.lineY[0], cut.lineY[cut.lineCount - 1]};
}

} // namespace

void CPageLocalizer::DropHollowHeadsCrossedByStrokes()
{
    if (!bitmap)
        return;
    try {
        for (int s = 0; s < GetStaveCount(); ++s) {
            CStaveLocalizer& stave = *GetStaveAt(s);
            const int space = stave.params.staveHeight / 4;
            if (space <= 0)
                continue;
            for (int m = 0; m < stave.StemCount();) {
                CLocStem& stem = stave.GetStem(m);
                const int had = stem.headCount;
                // Each trim removes a head, so the walk starts over at most headCount times.
                for (int h = 0; h < std::min(stem.headCount, kMaxHeads);) {
                    const CLocNoteHead& head = stem.heads[size_t(h)];
                    if (!head.filled && head.staveOffset == 0
                        && CrossedByStroke(stave, *bitmap, head.rect, stem, space, OuterLines(stave, head.rect))
                        && stem.TrimNotesByRect(LTRBRect(head.rect)))
                        h = 0;
                    else
                        ++h;
                }
                // The sign's stroke read as a stem goes with its counters.
                if (had > 0 && stem.headCount == 0)
                    stave.RemoveStem(m);
                else
                    ++m;
            }
        }
    } catch (const CLocExc&) {
        // The heads dropped so far stay dropped.
    }
}

void CPageLocalizer::ReleaseMarksOnSymbols()
{
    static constexpr std::array<std::pair<int, int>, 12> kMarks{{{16, 4},
                                                                 {32, 5},
                                                                 {1, 0},
                                                                 {2, 1},
                                                                 {4, 2},
                                                                 {8, 3},
                                                                 {64, 6},
                                                                 {128, 7},
                                                                 {256, 8},
                                                                 {512, 9},
                                                                 {1024, 10},
                                                                 {2048, 11}}};
    for (int s = 0; s < GetStaveCount(); ++s) {
        CStaveLocalizer& stave = *GetStaveAt(s);
        for (int n = 0; n < stave.StemCount(); ++n) {
            CLocStem& stem = stave.GetStem(n);
            if ((stem.markMask & 2) && (TouchesAny(guitar, stem.marks[1]) || HitsBeam(stem.marks[1], 0)))
                ReleaseMark(stem, 2, 1);
            if ((stem.markMask & 4) && TouchesAny(guitar, stem.marks[2]))
                ReleaseMark(stem, 4, 2);
            if ((stem.markMask & 1) && TouchesRestOfKind5(rests, stem.marks[0]))
                ReleaseMark(stem, 1, 0);
            LTRBRect soft = stem.marks[7];
            if ((stem.markMask & 0x80) && (TouchesRestOfKind5(rests, soft) || HitsPedalOrDynamic(soft)))
                ReleaseMark(stem, 0x80, 7);
        }
        for (int n = 0; n < stave.StemCount(); ++n)
            for (const auto& [flag, slot] : kMarks)
                DropDuplicateStemMark(stave, n, flag, slot);
    }
}

void CPageLocalizer::DropDuplicateStemMark(CStaveLocalizer& stave, int n, int flag, int slot)
{
    CLocStem& stem = stave.GetStem(n);
    // Marks of the even slots and slots 0 and 1 stand over the stem's top,
    // the others under its bottom.
    const bool top = slot < 2 || slot % 2 == 0;
    const auto distance = [&](const CLocStem& s) {
        const LTRBRect& mark = s.marks[size_t(slot)];
        return top ? std::abs(mark.top - s.stemRect.top) : std::abs(s.stemRect.bottom - mark.bottom);
    };
    for (int m = n + 1; m < stave.StemCount() && (stem.markMask & flag); ++m) {
        CLocStem& next = stave.GetStem(m);
        if (next.extent.right <= stem.extent.left || stem.extent.right <= next.extent.left)
            break;
        LTRBRect in;
        if (!(next.markMask & flag) || !IntersectRect(in, next.marks[size_t(slot)], stem.marks[size_t(slot)]))
            continue;
        if (distance(stem) > distance(next))
            ReleaseMark(stem, flag, slot);
        else
            ReleaseMark(next, flag, slot);
    }
}

void CPageLocalizer::ResolveMarksAcrossStaves()
{
    // The mark under a stem of the upper stave, and the flag and slot of the
    // same sign over a stem of the stave below.
    struct Pair {
        int flag, slot, belowFlag, belowSlot;
    };
    static constexpr std::array<Pair, 4> kPairs{
        {{0x20, 5, 0x10, 4}, {0x80, 7, 0x1, 0}, {0x2000, 13, 0x1000, 12}, {0x8000, 15, 0x4000, 14}}};
    for (int s = 0; s + 1 < GetStaveCount(); ++s) {
        CStaveLocalizer& stave = *GetStaveAt(s);
        CStaveLocalizer& next = *GetStaveAt(s + 1);
        for (int n = 0; n < stave.StemCount(); ++n) {
            CLocStem& stem = stave.GetStem(n);
            for (const Pair& p : kPairs)
                if ((stem.markMask & p.flag)
                    && MarkBelongsBelow(stem.marks[size_t(p.slot)], p.belowFlag, p.belowSlot, next, stem))
                    ReleaseMark(stem, p.flag, p.slot);
        }
    }
}

bool CPageLocalizer::MarkBelongsBelow(const LTRBRect& rect, int flag, int slot, CStaveLocalizer& next,
                                      const CLocStem& upper)
{
    const int W = next.params.hollowWidth;
    const int cx = CleanUpCentreX(rect), cy = CentreY(rect);
    // Stems further right than W past the mark's centre are skipped anyway.
    for (int m = FirstStemAtOrLeftOf(next, cx + W); m < next.StemCount(); ++m) {
        CLocStem& stem = next.GetStem(m);
        if (!(stem.markMask & flag))
            continue;
        const LTRBRect& own = stem.marks[size_t(slot)];
        if (CleanUpCentreX(own) < cx - 2 * W)
            return false;
        if (std::abs(CleanUpCentreX(stem.stemRect) - cx) >= W)
            continue;
        if (!RectsTouch(rect, own))
            continue;
        if (std::abs(CentreY(upper.stemRect) - cy) >= std::abs(CentreY(stem.stemRect) - CentreY(own)))
            return true;
        ReleaseMark(stem, flag, slot);
    }
    return false;
}

namespace {

// The steps of stave n's outer lines where the stem stands; false where the
// stave has no cut there.
bool OuterLineSteps(CPageLocalizer& page, int n, const CLocStem& stem, int& top, int& bottom)
{
    CStaveLocalizer* stave = page.GetStaveAt(n);
    CStaveCut cut;
    if (!stave || !stave->CutAt(CleanUpCentreX(stem.stemRect), cut))
        return false;
    const int lines = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
    top = lines + 131;
    bottom = 133 - lines;
    return true;
}

// A stem of stave n lying in a word with its heads beyond the first ledger
// line, short of the ledger lines that would reach them (one past the first
// ledger line without that line).
bool IsNoteInText(CPageLocalizer& page, int n, const CLocStem& stem, const std::vector<GapTextBox>& words)
{
    int top = 0, bottom = 0;
    if (stem.crossStave || stem.headCount < 1 || !OuterLineSteps(page, n, stem, top, bottom))
        return false;
    // Steps beyond the stave's outer line, per head.
    std::array<int, kMaxHeads> off{};
    XYWHRect box = LTRBToXYWH(stem.stemRect);
    for (int h = 0; h < stem.headCount; ++h) {
        const CLocNoteHead& head = stem.heads[size_t(h)];
        off[size_t(h)] = std::max(head.step - top, bottom - head.step);
        // A head on the first ledger line or nearer is the stave's; one in the
        // space past it (a metronome mark set low over a high note) may be text.
        if (head.staveOffset != 0 || off[size_t(h)] < 3)
            return false;
        UnionXYWHInPlace(box, LTRBToXYWH(head.rect));
    }
    const bool inWord =
        std::any_of(words.begin(), words.end(), [&](const GapTextBox& word) { return MostlyOverlaps(box, word.rect); });
    if (!inWord)
        return false;
    // A note that far off the stave is drawn on ledger lines.
    for (int h = 0; h < stem.headCount; ++h) {
        const CLocNoteHead& head = stem.heads[size_t(h)];
        // More than half the ledger lines it needs: a note of the stave.
        if (CountLinesToStave(page, head.step, head.rect, n) > off[size_t(h)] / 4)
            return false;
    }
    return true;
}

// Whether a head of the stem lies on a ledger line or further out: the ink
// of a note whose heads all touch the stave joins its lines, no glyph.
bool HasLedgerHead(CPageLocalizer& page, int n, const CLocStem& stem)
{
    int top = 0, bottom = 0;
    if (!OuterLineSteps(page, n, stem, top, bottom))
        return false;
    for (int h = 0; h < std::min(stem.headCount, kMaxHeads); ++h) {
        const CLocNoteHead& head = stem.heads[size_t(h)];
        if (head.staveOffset == 0 && std::max(head.step - top, bottom - head.step) >= 2)
            return true;
    }
    return false;
}

} // namespace

void CPageLocalizer::RemoveStemsInText(const std::vector<GapTextBox>& words)
{
    if (words.empty())
        return;
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer* stave = GetStaveAt(n);
        if (!stave)
            continue;
        for (int m = 0; m < stave->StemCount();) {
            if (IsNoteInText(*this, n, stave->GetStem(m), words))
                RemoveStem(n, m);
            else
                ++m;
        }
    }
}

bool CPageLocalizer::IsWordOnNotes(const LTRBRect& word)
{
    const int width = word.right - word.left, height = word.bottom - word.top;
    if (width <= 0 || height <= 0)
        return false;
    // The word's pixels that some note's box or beam group's box covers.
    std::vector<uint8_t> covered(size_t(width) * size_t(height), 0);
    auto cover = [&](const LTRBRect& box) {
        const int left = std::max(box.left, word.left), right = std::min(box.right, word.right);
        const int top = std::max(box.top, word.top), bottom = std::min(box.bottom, word.bottom);
        if (left >= right)
            return;
        for (int y = top; y < bottom; ++y)
            std::fill_n(covered.begin() + std::ptrdiff_t(y - word.top) * width + (left - word.left), right - left, 1);
    };
    auto grow = [](LTRBRect& box, const LTRBRect& other) {
        if (other.right <= other.left || other.bottom <= other.top)
            return;
        box = {std::min(box.left, other.left), std::min(box.top, other.top), std::max(box.right, other.right),
               std::max(box.bottom, other.bottom)};
    };
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer* stave = GetStaveAt(n);
        if (!stave)
            continue;
        for (int m = 0; m < stave->StemCount(); ++m) {
            const CLocStem& stem = stave->GetStem(m);
            if (stem.headCount < 1 || stem.stemRect.bottom < word.top || stem.stemRect.top > word.bottom
                || !HasLedgerHead(*this, n, stem))
                continue;
            // The stem with its heads and the ledger lines they sit on.
            LTRBRect note = stem.stemRect;
            for (int h = 0; h < std::min(stem.headCount, kMaxHeads); ++h)
                grow(note, stem.heads[size_t(h)].rect);
            grow(note, stem.headsBox);
            if (stem.ledgerCount > 0)
                grow(note, stem.ledgerBox);
            cover(note);
        }
    }
    // Between a beam's stems lies the beam.
    for (int b = 0; b < beams.GetBeamCount(); ++b) {
        const CLocBeamPage& beam = beams.GetBeam(b);
        if (beam.StemCount() < 2)
            continue;
        try {
            bool ledger = false;
            for (int k = 0; k < beam.StemCount() && !ledger; ++k)
                ledger = HasLedgerHead(*this, beam.GetStemInfo(k).stave, beam.GetStemEntry(k));
            if (ledger)
                cover(beam.GroupBox());
        } catch (const CLocExc_BadNum&) {
            // A beam whose stems went has no box.
        }
    }
    return 2 * std::count(covered.begin(), covered.end(), uint8_t{1}) >= int64_t(covered.size());
}

void CPageLocalizer::RemoveSymbolsInText(const std::vector<GapTextBox>& words)
{
    // The dynamics (by their index among the mark managers) with fewer
    // letters than a word of more than the count: pppp, ffff; ppp, fff, sfz;
    // pp, ff, mf, mp, sf; p, f.
    static constexpr std::array<std::pair<int, int>, 12> kShorter{
        {{0, 4}, {10, 4}, {1, 3}, {9, 3}, {12, 3}, {2, 2}, {8, 2}, {6, 2}, {4, 2}, {11, 2}, {3, 1}, {7, 1}}};
    if (!marks)
        return;
    for (const GapTextBox& word : words) {
        const int n = Letters(word.text);
        LTRBRect rect = XYWHToLTRB(word.rect);
        for (const auto& [index, letters] : kShorter) {
            if (n <= letters)
                continue;
            CSymbol& dynamics = (*marks)[index];
            const int hit = dynamics.FindOverlapping(rect);
            if (hit >= 0)
                dynamics.RemoveItem(hit);
        }
    }
}
