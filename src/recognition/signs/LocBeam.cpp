// Beam records, the walker over their stretches and the beam manager's
// building pass.

#include "recognition/signs/LocBeam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/WorkImageMask.h"

// ---- Beam records.

CLocBeamPage::CLocBeamPage(ILocPage* owner)
{
    // Stems and staves are reached only through this pointer: without it GetStemEntry throws and
    // HomeStave returns -1.
    line.owner = owner;
}

// Returns the new entry's index, or -1 when the beam is full or its staves may not be joined.
// Duplicates are not looked for here, so callers ask HasStem first where they matter.
int CLocBeamPage::AddStem(int s, int m, int e)
{
    if (stemCount >= kMaxBeamStems) {
        // The beam keeps what it holds; the page report says so.
        if (line.owner)
            line.owner->Overflows() |= ILocPage::kBeamStemsFull;
        return -1;
    }
    // The first stem is taken from whatever stave it is on. After that, unless both join flags are
    // set, the new stave is compared with the lowest, highest and in-between staves held. With all
    // stems on stave 2 and joinAbove zero, only stave 2 passes.
    if (stemCount > 0 && !(joinAbove && joinBelow)) {
        int lo = stems[0].stave, hi = lo, mid = lo;
        for (int k = 1; k < stemCount; ++k) {
            const int v = stems[size_t(k)].stave;
            if (v < lo) {
                lo = v;
            } else if (v > hi) {
                mid = hi;
                hi = v;
            } else if (v > lo && v < hi) {
                mid = v;
            }
        }
        // Stems already spread over three staves admit no stave outside that span.
        if ((s < lo || s > hi) && lo < mid && mid < hi)
            return -1;
        if (s < mid && mid < hi && !joinAbove)
            return -1;
        if (s != mid && !joinAbove)
            return -1;
    }
    stems[size_t(stemCount)] = {s, m, e};
    return stemCount++;
}

// Later entries move down one place and keep their order, so a loop that removes entry k must look
// at k again instead of advancing.
void CLocBeamPage::RemoveStem(int k)
{
    if (k < 0 || k >= stemCount)
        throw CLocExc_BadNumStem(k);
    for (int i = k; i + 1 < stemCount; ++i)
        stems[size_t(i)] = stems[size_t(i + 1)];
    --stemCount;
    stems[size_t(stemCount)] = {};
}

// Ignores the end, unlike FindStem, which matches stave, stem and end together. A stem held by its
// top is therefore found here but not by a FindStem for its bottom.
bool CLocBeamPage::HasStem(int s, int m) const
{
    for (int k = 0; k < stemCount; ++k)
        if (stems[size_t(k)].stave == s && stems[size_t(k)].stem == m)
            return true;
    return false;
}

int CLocBeamPage::FindStem(int s, int m, int e) const
{
    for (int k = 0; k < stemCount; ++k)
        if (stems[size_t(k)] == CBeamStemEntry{s, m, e})
            return k;
    return -1;
}

const CBeamStemEntry& CLocBeamPage::GetStemInfo(int k) const
{
    if (k < 0 || k >= stemCount)
        throw CLocExc_BadNumStem(k);
    return stems[size_t(k)];
}

void CLocBeamPage::SetStemInfo(int k, int s, int m, int e)
{
    if (k < 0 || k >= stemCount)
        throw CLocExc_BadNumStem(k);
    stems[size_t(k)] = {s, m, e};
}

// Looks the stem up by its stored stave and index on each call, so the entries must be renumbered
// whenever a stave's stem list changes. RemoveStemIndex, RemoveStemIndices and ShiftStemIndices do
// that.
CLocStem& CLocBeamPage::GetStemEntry(int k) const
{
    const CBeamStemEntry& entry = GetStemInfo(k);
    if (!line.owner)
        throw CLocExc_BadNumStave(entry.stave);
    return line.owner->GetStem(entry.stave, entry.stem);
}

// A stem already present keeps its own end, and one that AddStem refuses is passed over without
// notice to the caller.
void CLocBeamPage::AddStemsOf(const CLocBeamPage& other)
{
    for (int k = 0; k < other.stemCount; ++k) {
        const CBeamStemEntry& e = other.stems[size_t(k)];
        if (!HasStem(e.stave, e.stem))
            AddStem(e.stave, e.stem, e.end);
    }
}

// Staves ascend while stem indices descend within a stave: (0,3), (1,2), (0,5) becomes (0,5),
// (0,3), (1,2).
void CLocBeamPage::SortStems()
{
    std::stable_sort(stems.begin(), stems.begin() + stemCount, [](const CBeamStemEntry& a, const CBeamStemEntry& b) {
        return a.stave != b.stave ? a.stave < b.stave : a.stem > b.stem;
    });
}

// Gives the stave holding the most stems and the end, 0 top or 1 bottom, by which most stems meet
// the beam. A tie between staves goes to the one listed first; a tie between ends goes to the
// bottom, so ends 0, 0, 1, 1 give 1.
std::pair<int, int> CLocBeamPage::MajorityStave() const
{
    if (stemCount < 1)
        throw CLocExc_NoStemsInBeam();
    int best = stems[0].stave, bestCount = 0, bottom = 0;
    for (int k = 0; k < stemCount; ++k) {
        const int v = stems[size_t(k)].stave;
        bool seen = false;
        for (int i = 0; i < k && !seen; ++i)
            seen = stems[size_t(i)].stave == v;
        // Counted before the skip below, because every stem has a say in the end even when its
        // stave has been tallied already.
        if (stems[size_t(k)].end)
            ++bottom;
        if (seen)
            continue;
        int n = 0;
        for (int i = k; i < stemCount; ++i)
            n += stems[size_t(i)].stave == v;
        if (n > bestCount) {
            best = v;
            bestCount = n;
        }
    }
    return {best, bottom >= stemCount - bottom ? 1 : 0};
}

// The result is half open, right and bottom lying one past the last pixel, hence the added 1 on
// the beam's inclusive ends. Thickness may be negative, so its size is used.
LTRBRect CLocBeamPage::GroupBox() const
{
    LTRBRect box{std::min(line.x0, line.x1), std::min(line.y0, line.y1), std::max(line.x0, line.x1) + 1,
                 std::max(line.y0, line.y1) + std::abs(line.thickness) + 1};
    for (int k = 0; k < stemCount; ++k) {
        const LTRBRect& r = GetStemEntry(k).stemRect;
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

// Finds the stave that holds most of the group's height, going down the boundaries between staves
// at the group's middle column. Returns -1 when no stave clearly holds it.
int CLocBeamPage::HomeStave() const
{
    const int count = line.owner ? line.owner->GetStaveCount() : 0;
    if (count == 0)
        return -1;
    if (count == 1)
        return 0;
    const LTRBRect box = GroupBox();
    const int c = (box.left + box.right) / 2, bottom = box.bottom - 1;
    for (int j = 0; j < count && j + 1 < kMaxLocStaves; ++j) {
        const int b = line.owner->StaveBoundaryY(j, c);
        if (b >= bottom)
            return j;
        if (b > box.top) {
            // Share of the box above the boundary, in thousandths. For a box from 100 to 200, a
            // boundary at 180 gives 790 and stave j, one at 150 gives 490 and no stave, and one at
            // 120 gives 190 and stave j + 1.
            const int f = (b - box.top - 1) * 1000 / std::max(bottom - box.top, 1);
            if (f > 649)
                return j;
            if (f > 350)
                return -1;
            return j + 1;
        }
    }
    return -1;
}

// Decides whether a stem rectangle meets this beam, and by which end: side 0 is the stem's top, 1
// its bottom. The side may be written even when the answer is false, so read it only after true.
bool CLocBeamPage::StemTouches(const LTRBRect& r, int tol, int& side, const CStaveParams& params) const
{
    const int H = params.staveHeight, t = std::abs(line.thickness), u = (t + 1) / 2;
    const int x0 = std::min(line.x0, line.x1), x1 = std::max(line.x0, line.x1);
    if (r.left > x1 + tol || r.right - 1 < x0 - tol)
        return false;
    // Upper edge of the beam at the stem's middle column; the band runs from e to e + t.
    const int e = line.YAt((r.left + r.right) / 2);
    const CPageBitmap* bitmap = line.owner ? line.owner->Bitmap() : nullptr;
    const int f = std::max((H + 10) / 20, 4);
    // Beyond a small gap, a twentieth of the stave height but at least 4 pixels, nearness is not
    // enough: the strip between the beam's end and the stem must hold ink. A stave height of 120
    // allows 6 pixels without that test.
    if (bitmap && (r.left > x1 + f || r.right - 1 < x0 - f)) {
        const bool right = r.left > x1;
        const int endY = right ? line.YAt(x1) : line.YAt(x0);
        LTRBRect strip{right ? x1 + 1 : r.right, std::min(endY, e), right ? r.left : x0, std::max(endY, e) + t};
        if (strip.right > strip.left && !IsInked(*bitmap, params.ClampRectToImage(strip)))
            return false;
    }
    // Slack on the side where the stem runs into the beam or stops just short of it; a stem
    // shorter than the stave gets twice as much.
    int D = u;
    if (r.bottom - r.top < H)
        D *= 2;
    if (r.top >= e - u && r.top <= e + t + D) {
        side = 0;
    } else if (r.bottom - 1 >= e - D && r.bottom - 1 <= e + t + u) {
        side = 1;
    } else if (r.top < e && e + t < r.bottom - 1) {
        // The stem crosses the band, so the longer part decides. With e 100, t 10 and a stem from
        // 40 to 120, 65 rows lie above the beam's middle and 15 below, so the stem meets it by its
        // bottom.
        side = (t / 2 + e - r.top >= r.bottom - 1 - t / 2 - e) ? 1 : 0;
    } else {
        // The stem stops short of the band. It still counts when the gap is at most a stave height
        // and enough of its rows hold ink: a gap of 30 rows may have 10 blank ones, or D if that
        // is more.
        const bool below = r.top > e;
        const int distance = below ? r.top - e : e - (r.bottom - 1);
        if (distance > H || !bitmap)
            return false;
        side = below ? 0 : 1;
        const LTRBRect strip = below ? LTRBRect{r.left, e, r.right, r.top} : LTRBRect{r.left, r.bottom, r.right, e};
        D = std::max(D, (strip.bottom - strip.top + 2) / 3);
        int blank = 0;
        for (int y = strip.top; y < strip.bottom; ++y)
            if (InkInRect(*bitmap, {strip.left, y, strip.right, y + 1}) == 0)
                ++blank;
        if (blank > D)
            return false;
    }
    // A stem that does not touch the band itself must agree with the stems already held when these
    // all meet the beam by the same end. A beam with mixed ends accepts either.
    const bool touchesBand = r.top <= e + t && r.bottom - 1 >= e && r.left <= x1 && r.right - 1 >= x0;
    if (!touchesBand && stemCount > 0) {
        int ones = 0;
        for (int k = 0; k < stemCount; ++k)
            ones += stems[size_t(k)].end != 0;
        if (ones == 0 && side != 0)
            return false;
        if (ones == stemCount && side != 1)
            return false;
    }
    return true;
}

// ---- The walker.

CBeamWalker::CBeamWalker(const CLocBeamPage& b, int s)
    : beam(&b), side(s), stems(std::make_shared<std::vector<CLocStem*>>())
{
    // A beam with fewer than two stems leaves the list empty, and the walk ends at once. The sign
    // of side picks the stems: positive for those whose middle is at or below the beam, negative
    // for those above, zero for all.
    if (b.stemCount >= 2) {
        for (int k = 0; k < b.stemCount; ++k) {
            CLocStem& stem = b.GetStemEntry(k);
            const int c = b.line.YAt((stem.stemRect.left + stem.stemRect.right) / 2);
            const int mid = (stem.stemRect.top + stem.stemRect.bottom) / 2;
            if (side == 0 || (side > 0 && mid >= c) || (side < 0 && mid < c))
                stems->push_back(&stem);
        }
        std::sort(stems->begin(), stems->end(),
                  [](const CLocStem* a, const CLocStem* b) { return a->stemRect.left < b->stemRect.left; });
    }
    FindSegment(0);
}

// The size of side is the number of beam lines asked for. Side -2 thus looks at the bottom end of
// stems above the beam and wants at least 2 lines there; side 0 asks for 1.
bool CBeamWalker::Carries(const CLocStem& stem, int leftOrRight) const
{
    const CLocBeamEnd& end = stem.beamEnds[side < 0 ? 1 : 0];
    const int need = std::max(std::abs(side), 1);
    return (leftOrRight == 0 ? end.leftMet : end.rightMet) >= need;
}

// Sets the half-open range first to last to the next run of stems joined at the wanted line count.
// With left and right counts 0/2, 2/0, 0/2 and side 2, the runs are 0 to 2 and then 2 to 3, the
// second being a single stem with a stub.
void CBeamWalker::FindSegment(int from)
{
    const int n = int(stems->size());
    if (side == 0) {
        // Side 0 has one stretch, the whole beam, so any later start means the walk is over.
        first = from == 0 ? 0 : n;
        last = n;
        return;
    }
    first = last = n;
    for (int i = from; i < n; ++i)
        if (Carries(*(*stems)[size_t(i)], 1) || Carries(*(*stems)[size_t(i)], 0)) {
            first = i;
            break;
        }
    last = std::min(first + 1, n);
    while (last < n && Carries(*(*stems)[size_t(last)], 0))
        ++last;
}

// Returns the current stretch as a line and moves on to the next. Its ends follow the beam's
// slope, and its thickness is the mean of the heights found at the two end stems.
CStemBeamLine CBeamWalker::NextSegment()
{
    CStemBeamLine out;
    out.owner = beam->line.owner;
    const int n = int(stems->size());
    if (first >= n || last <= first)
        return out;
    const CLocStem& a = *(*stems)[size_t(first)];
    const CLocStem& b = *(*stems)[size_t(last - 1)];
    const CStaveParams& P = beam->line.owner->GetStaveAt(beam->GetStemInfo(beam->stemCount / 2).stave)->params;
    const int S = P.stave ? P.stave->spacing : 0;
    // The walk advances before the checks below, so a stretch they turn down is not offered again.
    // Both end stems are picked first because this call overwrites first and last.
    FindSegment(last);
    const auto endOf = [&](const CLocStem& stem, bool leftEnd, int& x, int& y, int& height) {
        const int ei = (stem.stemRect.top + stem.stemRect.bottom) / 2 < beam->line.YAt(stem.stemRect.left) ? 1 : 0;
        const CLocBeamEnd& end = stem.beamEnds[size_t(ei)];
        // Outer means the beam goes on past the stem, away from the stretch; it then ends one
        // stave space beyond the stem. A left stem at 200 with spacing 20 and leftMet 1 starts the
        // line at 180.
        const bool outer = leftEnd ? end.leftMet >= 1 : end.rightMet >= 1;
        const bool inner = leftEnd ? end.rightMet >= 1 : end.leftMet >= 1;
        if (!outer && !inner)
            return false;
        x = leftEnd ? stem.stemRect.left : stem.stemRect.right;
        if (outer)
            x += leftEnd ? -S : S;
        y = beam->line.YAt(x);
        // Height of the whole stack at this stem: the thickness of one line times the lines met on
        // the side chosen above.
        height = std::abs(end.thickness)
                 * std::max(outer ? (leftEnd ? end.leftMet : end.rightMet) : (leftEnd ? end.rightMet : end.leftMet), 1);
        return true;
    };
    int xa = 0, ya = 0, ha = 0, xb = 0, yb = 0, hb = 0;
    if (!endOf(a, true, xa, ya, ha) || !endOf(b, false, xb, yb, hb))
        return out;
    if (xb < xa)
        return out;
    out.valid = 1;
    out.x0 = xa;
    out.y0 = ya;
    out.x1 = xb;
    out.y1 = yb;
    out.thickness = (ha + hb) / 2;
    out.lineCount = 1;
    out.UpdateSlope();
    // A stretch reaching off the page, as an added stub can make it, is returned with its geometry
    // filled in but not valid.
    if (!beam->line.owner->IsRectInPage({xa, std::min(ya, yb), xb - xa + 1, std::abs(yb - ya) + out.thickness + 1}))
        out.valid = 0;
    return out;
}

// ---- The manager.

CLocBeamPage& CLocMgrBeam::GetBeam(int n)
{
    if (n < 0 || n >= GetBeamCount())
        throw CLocExc_BadNum(n);
    return beams[size_t(n)];
}

// A beam has no parameters of its own and borrows those of its first stem's stave, so the answer
// can change when the stems are sorted. An empty beam, or a stave that is not there, falls back to
// stave 0.
const CStaveParams& CLocMgrBeam::GetBeamStaveParams(int n)
{
    const CLocBeamPage& b = GetBeam(n);
    int s = 0;
    if (b.stemCount > 0)
        s = b.stems[0].stave;
    CStaveLocalizer* stave = owner->GetStaveAt(s);
    if (!stave)
        stave = owner->GetOrCreateStave(0);
    return stave->params;
}

// Returns 0 on success; a bad number gives -1 and leaves out untouched, where GetBeam would throw.
int CLocMgrBeam::GetBeamStart(int n, PixelPoint& out) const
{
    if (n < 0 || n >= GetBeamCount())
        return -1;
    out = {beams[size_t(n)].line.x0, beams[size_t(n)].line.y0};
    return 0;
}

int CLocMgrBeam::GetBeamEnd(int n, PixelPoint& out) const
{
    if (n < 0 || n >= GetBeamCount())
        return -1;
    out = {beams[size_t(n)].line.x1, beams[size_t(n)].line.y1};
    return 0;
}

namespace {

// The first beam that can reach column x: beams are ordered by x0 and none is longer than longest.
size_t FirstReaching(const std::vector<CLocBeamPage>& beams, int x, int longest)
{
    // For x 500 and longest 120, beams starting before 380 are skipped, since they end before 500.
    // A longest that is too small would hide beams that do reach x.
    const int from = x - longest;
    return size_t(
        std::partition_point(beams.begin(), beams.end(), [&](const CLocBeamPage& b) { return b.line.x0 < from; })
        - beams.begin());
}

int LongestBeam(const std::vector<CLocBeamPage>& beams)
{
    int longest = 0;
    for (const CLocBeamPage& b : beams)
        longest = std::max(longest, b.line.x1 - b.line.x0);
    return longest;
}

} // namespace

// Rebuilds the list from the stems' recognized segments. The order matters: AttachStems notes the
// seed counts that PruneBeams uses, trimming settles the lengths pruning judges, and the common
// thickness must be set before AttachBeamsToStems works from it. The passes from AttachStems on
// need at least one beam.
void CLocMgrBeam::BuildBeams()
{
    beams.clear();
    longestBeam = 0;
    const int count = owner->GetStaveCount();
    for (int s = 0; s < count; ++s) {
        CStaveLocalizer& stave = *owner->GetStaveAt(s);
        for (int m = 0; m < stave.StemCount(); ++m) {
            CLocStem& stem = stave.GetStem(m);
            if (stem.recognizedBeams[0].valid || stem.recognizedBeams[1].valid)
                CollectStemSegments(stem, stave.params, s, m);
        }
    }
    if (beams.empty())
        return;
    AttachStems();
    ExtendToDistantHeads();
    MergeBeams();
    TrimBeamsToStems();
    PruneBeams();
    NormaliseBeamThickness();
    RecountSegmentLines();
    AttachBeamsToStems();
}

// Offers each recognized end of a stem to the beams within reach and starts a new beam when none
// takes it. An exception gives up on the rest of this stem only.
void CLocMgrBeam::CollectStemSegments(CLocStem& stem, CStaveParams& P, int s, int m)
{
    try {
        for (int e = 0; e < 2; ++e) {
            if (!stem.recognizedBeams[size_t(e)].valid)
                continue;
            CStemBeamLine seg = stem.GetRecognizedBeam(e);
            seg.owner = owner;
            const int tol = P.staveHeight / 6;
            const int limit = std::min(std::max(seg.x1, stem.stemRect.right) + tol, owner->GetPageWidth() - 1);
            bool taken = false;
            for (size_t j = FirstReaching(beams, std::min(seg.x0, stem.stemRect.left) - tol, longestBeam);
                 j < beams.size(); ++j) {
                CLocBeamPage& b = beams[j];
                // Beams are ordered by x0, so those after this one start too far right as well.
                // Meeting a beam that already holds this stem also ends the search, and the
                // segment then starts a beam of its own.
                if (b.line.x0 > limit || b.HasStem(s, m))
                    break;
                const bool merged = b.line.TryMerge(seg, tol, P);
                // Updated at once, even if AddStem then refuses, because FirstReaching relies on
                // this bound in the next search.
                longestBeam = std::max(longestBeam, b.line.x1 - b.line.x0);
                if (merged && b.AddStem(s, m, e) >= 0) {
                    // A merge can move x0 and so break the order. After the move b and j may
                    // denote another beam, so the loop must be left.
                    Reposition(int(j));
                    taken = true;
                    break;
                }
            }
            if (!taken)
                NewBeam(seg, s, m, e);
        }
    } catch (const CLocExc&) {}
}

// The join flags come from the stave of the first stem and govern which staves AddStem lets in
// later. Appending may move the list in memory, so references to beams held by a caller do not
// survive this call.
void CLocMgrBeam::NewBeam(const CStemBeamLine& seg, int s, int m, int e)
{
    CLocBeamPage b(owner);
    b.line = seg;
    b.line.owner = owner;
    const std::pair<int32_t, int32_t>& join = owner->GetStavePair(s);
    b.joinAbove = join.first;
    b.joinBelow = join.second;
    b.AddStem(s, m, e);
    longestBeam = std::max(longestBeam, b.line.x1 - b.line.x0);
    beams.push_back(b);
    Reposition(int(beams.size()) - 1);
}

// Restores the order by x0 after one beam has changed, moving it left or right past its
// neighbours. With starts 10, 40 and 25, the last beam moves to the middle; equal starts are not
// passed.
void CLocMgrBeam::Reposition(int n)
{
    if (n < 0 || n >= GetBeamCount())
        return;
    CLocBeamPage lifted = beams[size_t(n)];
    const int x = lifted.line.x0;
    int i = n;
    while (i > 0 && beams[size_t(i - 1)].line.x0 > x) {
        beams[size_t(i)] = beams[size_t(i - 1)];
        --i;
    }
    if (i == n)
        while (i + 1 < GetBeamCount() && beams[size_t(i + 1)].line.x0 < x) {
            beams[size_t(i)] = beams[size_t(i + 1)];
            ++i;
        }
    beams[size_t(i)] = lifted;
}

// Adds stems that touch a beam without having found it by their own segment. No beams are created
// or moved here, so the order and the longest length hold for the whole pass.
void CLocMgrBeam::AttachStems()
{
    // Taken before any touching stem is added, so it counts only the stems whose own segments
    // built the beam. PruneBeams allows a shorter beam when there are two or more.
    for (CLocBeamPage& b : beams)
        b.seedCount = b.stemCount;
    const int present = GetBeamCount();
    const int longest = LongestBeam(beams);
    const int count = owner->GetStaveCount();
    for (int s = 0; s < count; ++s) {
        CStaveLocalizer& stave = *owner->GetStaveAt(s);
        const int tol = stave.params.staveHeight / 4;
        for (int m = 0; m < stave.StemCount(); ++m) {
            const LTRBRect r = stave.GetStem(m).stemRect;
            for (size_t j = FirstReaching(beams, r.left - tol, longest); j < size_t(present); ++j) {
                CLocBeamPage& b = beams[j];
                if (r.right < b.line.x0 - tol)
                    break;
                int side = 0;
                if (!b.HasStem(s, m) && b.StemTouches(r, tol, side, stave.params))
                    b.AddStem(s, m, side);
            }
        }
    }
}

// Looks for stems cut short of their note head. A stem with no filled head at its far end is
// stretched to the nearest one in its stave's area, swallowing the pieces of stem in between.
void CLocMgrBeam::ExtendToDistantHeads()
{
    for (size_t bi = 0; bi < beams.size(); ++bi) {
        for (int k = 0; k < beams[bi].stemCount; ++k) {
            try {
                CLocBeamPage& b = beams[bi];
                const CBeamStemEntry entry = b.GetStemInfo(k);
                CStaveLocalizer* stave = owner->GetOrCreateStave(entry.stave);
                CLocStem& stem = owner->GetStem(entry.stave, entry.stem);
                const CStaveParams& P = stave->params;
                const int S = P.stave ? P.stave->spacing : 0;
                // Only stems with a segment of their own, on the beam's home stave, under a beam
                // of at least two and a half spaces are stretched. With spacing 20 that is 50
                // pixels.
                if (!(stem.recognizedBeams[0].valid || stem.recognizedBeams[1].valid) || b.HomeStave() != entry.stave
                    || b.line.x1 - b.line.x0 + 1 < (5 * S + 1) / 2)
                    continue;
                // The beam is attached and the heads are sought on a copy, so a stem that needs no
                // stretching stays as it was.
                CLocStem trial(stem);
                // The stave's thickness weighs twice the beam's own: 12 for the beam and 9 for the
                // stave give 10.
                const int t = (std::abs(b.line.thickness) + 2 * P.beamThickness + 1) / 3;
                const int y = b.line.YAt((trial.stemRect.left + trial.stemRect.right) / 2);
                if (!trial.AttachBeamLine(y, b.line.x0, b.line.x1, t, b.line.slope, entry.end)
                    || IsEmptyRect(trial.stemRect))
                    continue;
                trial.RefineTrial(P);
                if (HasHeadAtFarEnd(entry.end, trial, entry.stave))
                    continue;
                const XYWHRect r = FarHeadRegion(entry.stave, entry.stem, entry.end == 0 ? 1 : 0);
                if (r.width == 0 || r.height == 0)
                    continue;
                // True means stems were removed and indices shifted, so the beam's stems are gone
                // through again from the start; the loop's increment turns -1 into 0.
                if (AbsorbStems(entry.stave, entry.stem, r, entry.end))
                    k = -1;
            } catch (const CLocExc&) {}
        }
    }
}

// The far end is the one opposite e. Filled heads lying on a beam are not counted, since solid
// beam ink can pass for a head.
bool CLocMgrBeam::HasHeadAtFarEnd(int e, const CLocStem& stem, int s) const
{
    if (e != 0 && e != 1)
        return false;
    const CStaveLocalizer* stave = owner->GetStaveAt(s);
    const int S = stave && stave->params.stave ? stave->params.stave->spacing : 0;
    const int L = (5 * S + 1) / 2;
    for (int i = 0; i < stem.headCount; ++i) {
        const CLocNoteHead& h = stem.heads[size_t(i)];
        if (!h.filled || h.side != (e == 0 ? 1 : 0))
            continue;
        if (!owner->HitsBeam(h.rect, L) && !owner->OnBeamBand(h.rect, L))
            return true;
    }
    return false;
}

// Returns the stem's rectangle stretched to the nearest free filled head, downwards for direction
// 1 and upwards for 0, or an empty one when there is none. The stem itself is not changed.
XYWHRect CLocMgrBeam::FarHeadRegion(int s, int m, int direction)
{
    const CLocStem& stem = owner->GetStem(s, m);
    const CStaveLocalizer& stave = *owner->GetStaveAt(s);
    const LTRBRect R = stem.stemRect;
    int top = 0, bottom = 0;
    if (direction == 1) {
        top = R.top;
        bottom = owner->StaveBoundaryY(s, R.left);
    } else {
        if (s > 0) {
            top = owner->StaveBoundaryY(s - 1, R.left);
        } else {
            int yt = 0, yb = 0;
            stave.GetStaveLinesAt(R.left, yt, yb);
            // The first stave has no boundary above it, so the search goes one stave height above
            // its top line: lines at 200 and 280 give 120, and never less than 0.
            top = std::max(0, 2 * yt - yb);
        }
        bottom = R.bottom - 1;
    }
    if (top >= bottom)
        return {};
    CLocStem probe(stem);
    // The copy spans the whole way to the limit, so refining it lists the heads along that column.
    probe.stemRect = probe.extent = {R.left, top, R.right, bottom};
    probe.RefineTrial(stave.params);
    int l = -1, h = -1;
    for (int i = 0; i < probe.headCount; ++i) {
        const CLocNoteHead& q = probe.heads[size_t(i)];
        if (!q.filled || owner->HitsBeam(q.rect, 0) || owner->OnBeamBand(q.rect, 0))
            continue;
        // Of several heads the nearest wins: the smallest bottom when going down, the largest top
        // when going up.
        if (direction == 1 && q.side == 1)
            l = l < 0 ? q.rect.bottom - 1 : std::min(l, q.rect.bottom - 1);
        if (direction == 0 && q.side == 0)
            h = std::max(h, q.rect.top);
    }
    const XYWHRect x = LTRBToXYWH(R);
    if (direction == 1 && l >= 0)
        return {x.x, x.y, x.width, l - x.y + 1};
    if (direction == 0 && h >= 0)
        return {x.x, h, x.width, x.y + x.height - h};
    return {};
}

// Gives stem m the rectangle r, grown over the stems it swallows, and removes those from the
// stave. False says only that no stem was removed; the rectangle of m has been set all the same.
bool CLocMgrBeam::AbsorbStems(int s, int m, XYWHRect r, int e)
{
    const std::vector<int> list = CollectColumnStems(XYWHToLTRB(r), s);
    std::vector<int> recorded;
    for (int c : list) {
        if (c == m)
            continue;
        const XYWHRect Q = LTRBToXYWH(owner->GetStem(s, c).stemRect);
        const int64_t a = RectOverlapArea(Q, r);
        const int64_t smaller = std::min(int64_t(r.width) * r.height, int64_t(Q.width) * Q.height);
        // A stem is swallowed when at least 40 percent of the smaller rectangle is covered: an
        // overlap of 90 out of 200 gives 450 and passes, 70 gives 350 and does not. The products
        // are 64 bits wide to avoid overflow.
        if (a <= 0 || smaller <= 0 || a * 1000 / smaller < 400)
            continue;
        recorded.push_back(c);
        // Only the end away from the beam may grow, so the end that meets the beam stays put.
        if (e == 0) {
            const int bottom = std::max(r.y + r.height - 1, Q.y + Q.height - 1);
            r.height = bottom - r.y + 1;
        } else {
            const int bottom = r.y + r.height - 1;
            r.y = std::min(r.y, Q.y);
            r.height = bottom - r.y + 1;
        }
    }
    CLocStem& stem = owner->GetStem(s, m);
    // Written before RemoveStems, after which index m and this reference may no longer denote the
    // same stem.
    stem.stemRect = stem.extent = XYWHToLTRB(r);
    if (recorded.empty())
        return false;
    CStaveLocalizer* stave = owner->GetStaveAt(s);
    if (!stave)
        throw CLocExc_BadNumStave(s);
    std::vector<uint8_t> drop(size_t(stave->StemCount()), 0);
    for (int c : recorded) {
        if (c < 0 || c >= stave->StemCount())
            throw CLocExc_BadNumStem(c);
        drop[size_t(c)] = 1;
    }
    stave->RemoveStems(drop);
    return true;
}

// Lists the stems sharing a column with rect, whatever their height. The column widens with each
// hit, so stems can be chained in: from 100 to 104, a stem at 105 to 108 joins and widens it to
// 110, which then admits one starting at 111.
std::vector<int> CLocMgrBeam::CollectColumnStems(const LTRBRect& rect, int s)
{
    std::vector<int> out;
    XYWHRect A = LTRBToXYWH(rect);
    CStaveLocalizer* stave = owner->GetStaveAt(s);
    if (!stave)
        throw CLocExc_BadNumStave(s);
    for (int j = 0; j < stave->StemCount(); ++j) {
        XYWHRect Q = LTRBToXYWH(stave->GetStem(j).stemRect);
        Q.x -= 2;
        Q.width += 4;
        const bool overlap = Q.x > A.x ? Q.x < A.x + A.width : A.x < Q.x + Q.width;
        if (!overlap)
            continue;
        A = UnionXYWH(A, Q);
        if (int(out.size()) < kMaxColumnStems)
            out.push_back(j);
        else
            owner->Overflows() |= ILocPage::kColumnStemsFull;
    }
    return out;
}

// Joins beams that continue one another or lie stacked in the same group, keeping the earlier one
// and handing it the other's stems.
void CLocMgrBeam::MergeBeams()
{
    int n = GetBeamCount();
    for (int i = 0; i < n - 1; ++i) {
        const CStaveParams& P = GetBeamStaveParams(i);
        for (int j = i + 1; j < n;) {
            // One and a half thicknesses, so 10 gives 15. It is worked out anew for each pair
            // because a merge may have changed the first line.
            const int tol = (3 * std::abs(beams[size_t(i)].line.thickness) + 1) / 2;
            if (beams[size_t(i)].line.x1 + tol <= beams[size_t(j)].line.x0)
                break;
            bool merged = false;
            try {
                if (beams[size_t(i)].line.TryMerge(beams[size_t(j)].line, tol, P)
                    || IsInnerBeamLine(beams[size_t(i)], beams[size_t(j)])) {
                    beams[size_t(i)].AddStemsOf(beams[size_t(j)]);
                    beams.erase(beams.begin() + j);
                    --n;
                    merged = true;
                }
            } catch (const CLocExc&) {}
            // The first beam has just changed and may now reach beams it failed to join before, so
            // its partners are tried again from the start.
            j = merged ? i + 1 : j + 1;
        }
    }
}

// True when B runs inside A's width, close along A's slope, and at least one stem of A stands near
// it. The test is one-sided: A must be the wider beam, which suits MergeBeams, where A starts no
// later than B.
bool CLocMgrBeam::IsInnerBeamLine(const CLocBeamPage& A, const CLocBeamPage& B)
{
    // Lines stacked in one group lie within the sum of their thicknesses; two of 10 may be 20
    // apart.
    const int T = std::abs(A.line.thickness) + std::abs(B.line.thickness);
    if (!(A.line.x0 <= B.line.x0 && B.line.x1 <= A.line.x1))
        return false;
    if (!(std::min(A.line.y0, A.line.y1) <= std::max(B.line.y0, B.line.y1) + T
          && std::min(B.line.y0, B.line.y1) <= std::max(A.line.y0, A.line.y1) + T))
        return false;
    const auto near = [&](int x, int y) {
        return std::abs(int((x - A.line.x0) * A.line.slope + 0.5) - y + A.line.y0) <= T;
    };
    if (!near(B.line.x0, B.line.y0) || !near(B.line.x1, B.line.y1))
        return false;
    if (B.stemCount < 1)
        return false;
    const CStaveLocalizer* s0 = owner->GetStaveAt(B.stems[0].stave);
    const int q = ((s0 ? s0->params.staveHeight : 0) + 2) / 4;
    for (int k = 0; k < A.stemCount; ++k) {
        const LTRBRect& r = A.GetStemEntry(k).stemRect;
        if (r.left < B.line.x1 + q && r.right > B.line.x0 - q)
            return true;
    }
    return false;
}

// Cuts off beam ink that runs past the outermost stems. The clamp to the old ends means a beam is
// shortened here, not stretched: 100 to 300 with stems at 120 to 124 and 280 to 284 becomes 120 to
// 284.
void CLocMgrBeam::TrimBeamsToStems()
{
    for (CLocBeamPage& b : beams) {
        try {
            if (b.stemCount < 1)
                continue;
            // Started at the opposite ends so that the first stem sets both.
            int lo = b.line.x1, hi = b.line.x0;
            for (int k = 0; k < b.stemCount; ++k) {
                const LTRBRect& r = b.GetStemEntry(k).stemRect;
                lo = std::min(lo, r.left);
                hi = std::max(hi, r.right);
            }
            lo = std::max(lo, b.line.x0);
            hi = std::min(hi, b.line.x1);
            if (lo != b.line.x0 || hi != b.line.x1)
                b.line.SetXRange(lo, hi);
        } catch (const CLocExc&) {}
    }
}

bool CLocMgrBeam::IsWholeShortPair(const CLocBeamPage& b) const
{
    // A short beam between two close stems, found from one of them only (the
    // other's end lies on the beam's slope past the search's reach): two stems
    // a head apart, meeting it at the same end, and beam-thick ink down every
    // column between them.
    const CPageBitmap* bitmap = owner->Bitmap();
    if (b.stemCount != 2 || b.stems[0].end != b.stems[1].end || b.stems[0].stave != b.stems[1].stave || !bitmap)
        return false;
    const CLocStem& p = b.GetStemEntry(0);
    const CLocStem& q = b.GetStemEntry(1);
    const CLocStem& left = p.stemRect.left <= q.stemRect.left ? p : q;
    const CLocStem& right = &left == &p ? q : p;
    const CStaveParams& P = owner->GetStaveAt(b.stems[0].stave)->params;
    const int S = P.stave ? P.stave->spacing : 0;
    const int t = std::abs(b.line.thickness), lo = P.MinBeamThickness();
    if (S <= 0 || t < lo || right.stemRect.left - left.stemRect.right < P.filledWidth)
        return false;
    CColumnRunCursor cursor(*bitmap);
    int columns = 0, whole = 0;
    for (int x = std::max(left.stemRect.right + 1, 0); x < std::min(right.stemRect.left, bitmap->Width()); ++x) {
        ++columns;
        // Each column is probed at the beam's middle row, so the run found there is the beam's own
        // ink.
        const int y = b.line.YAt(x) + t / 2;
        int a = 0, e = 0;
        if (y < 0 || y >= bitmap->Height() || cursor.Find(x, y, a, e) != 0)
            continue;
        // Thicker than a stave line, thinner than a head.
        if (e - a >= lo && e - a < t + S / 2)
            ++whole;
    }
    // At least seven eighths of the columns must hold beam-thick ink: 14 of 16 pass, 13 do not.
    // With no column between the stems there is nothing to judge, and the answer is false.
    return columns > 0 && 8 * whole >= 7 * columns;
}

// Drops beams that are too short or hold fewer than two stems, then settles pairs that claim the
// same stem end. A beam whose check throws is kept.
void CLocMgrBeam::PruneBeams()
{
    for (int i = 0; i < GetBeamCount();) {
        bool keep = true;
        try {
            const int H = GetBeamStaveParams(i).staveHeight;
            const CLocBeamPage& b = beams[size_t(i)];
            // With stave height 80 a beam seeded by two stems must be longer than 27, one seeded
            // by a single stem longer than 40. Between those lengths the single-seeded beam stays
            // only if IsWholeShortPair confirms it.
            const int length = b.line.x1 - b.line.x0, limit = b.seedCount > 1 ? (H + 2) / 3 : (H + 1) / 2;
            keep = b.stemCount > 1 && (length > limit || (length > (H + 2) / 3 && IsWholeShortPair(b)));
        } catch (const CLocExc&) {}
        if (keep)
            ++i;
        else
            beams.erase(beams.begin() + i);
    }
    int n = GetBeamCount();
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n;) {
            if (beams[size_t(i)].line.x1 <= beams[size_t(j)].line.x0 - 2 * std::abs(beams[size_t(j)].line.thickness))
                break;
            int decided = 0;
            bool dropFirst = false;
            try {
                decided = ResolveOverlap(beams[size_t(i)], beams[size_t(j)], dropFirst);
            } catch (const CLocExc&) {
                decided = 0;
            }
            if (!decided) {
                ++j;
                continue;
            }
            --n;
            if (dropFirst) {
                beams.erase(beams.begin() + i);
                // Another beam has moved into place i, so it must be compared with all that follow
                // it.
                j = i + 1;
            } else {
                beams.erase(beams.begin() + j);
            }
        }
    }
}

// Returns 1 when the beams share a stem at the same end, and dropFirst then tells which one goes.
// The one that stays takes over the other's stems. On 0 both stay and dropFirst means nothing.
int CLocMgrBeam::ResolveOverlap(CLocBeamPage& A, CLocBeamPage& B, bool& dropFirst)
{
    int shared = 0;
    bool bottom = false;
    for (int k = 0; k < A.stemCount; ++k) {
        const CBeamStemEntry& e = A.stems[size_t(k)];
        if (B.FindStem(e.stave, e.stem, e.end) >= 0)
            ++shared;
        bottom = bottom || e.end != 0;
    }
    for (int k = 0; k < B.stemCount; ++k)
        bottom = bottom || B.stems[size_t(k)].end != 0;
    if (shared == 0)
        return 0;
    // B's line carried to A's left end, so that the two heights are compared in one column.
    const int y = int((A.line.x0 - B.line.x0) * B.line.slope + 0.5) + B.line.y0;
    // The outer line stays: the lower one if any stem meets by its bottom, otherwise the upper
    // one. With top ends only, A at 100 and B at 112, A stays.
    dropFirst = bottom ? A.line.y0 < y : y < A.line.y0;
    CLocBeamPage& staying = dropFirst ? B : A;
    const CLocBeamPage& going = dropFirst ? A : B;
    if (shared == going.stemCount)
        return 1;
    staying.line.BlendSlope(going.line);
    staying.AddStemsOf(going);
    ExtendToStems(staying);
    return 1;
}

// Lengthens the line to cover its stems and does not shorten it, the counterpart of
// TrimBeamsToStems. Each y is taken from the line before the matching x moves.
void CLocMgrBeam::ExtendToStems(CLocBeamPage& b)
{
    if (b.stemCount < 2)
        return;
    int L = b.GetStemEntry(0).stemRect.left, R = b.GetStemEntry(0).stemRect.right;
    for (int k = 1; k < b.stemCount; ++k) {
        const LTRBRect& r = b.GetStemEntry(k).stemRect;
        L = std::min(L, r.left);
        R = std::max(R, r.right);
    }
    if (L < b.line.x0) {
        b.line.y0 = b.line.YAt(L);
        b.line.x0 = L;
    }
    if (b.line.x1 < R) {
        b.line.y1 = b.line.YAt(R);
        b.line.x1 = R;
    }
}

// Gives all staves one beam thickness when their heights are alike; a single stave that differs
// too much from the first leaves every value as it was.
void CLocMgrBeam::NormaliseBeamThickness()
{
    const int count = owner->GetStaveCount();
    if (count == 0)
        return;
    const int a = owner->GetStaveAt(0)->params.staveHeight;
    for (int s = 1; s < count; ++s) {
        const int b = owner->GetStaveAt(s)->params.staveHeight;
        // Each height must lie within about a sixth of the other, tested both ways. For a first
        // stave of 60, b must be over 50 and under 70 before the reverse test narrows it.
        if (!((5 * a + 3) / 6 < b && b < (7 * a + 3) / 6 && (5 * b + 3) / 6 < a && a < (7 * b + 3) / 6))
            return;
    }
    int sum = 0, counted = 0;
    for (int s = 0; s < count; ++s) {
        const CStaveParams& P = owner->GetStaveAt(s)->params;
        // Staves with less weight do not enter the mean but still receive it. The mean is rounded,
        // so 9 and 10 give 10.
        if (P.beamWeight >= 2) {
            sum += P.beamThickness;
            ++counted;
        }
    }
    if (!counted)
        return;
    const int t = (sum + counted / 2) / counted;
    for (int s = 0; s < count; ++s)
        owner->GetStaveAt(s)->params.SetBeamThickness(t);
}

void CLocMgrBeam::RecountSegmentLines()
{
    for (CLocBeamPage& b : beams)
        for (int k = 0; k < b.stemCount; ++k) {
            // Caught stem by stem, so one bad entry does not keep the others from being recounted.
            try {
                const CBeamStemEntry& e = b.GetStemInfo(k);
                owner->GetStem(e.stave, e.stem)
                    .recognizedBeams[size_t(e.end & 1)]
                    .RecountLines(owner->GetStaveAt(e.stave)->params);
            } catch (const CLocExc&) {}
        }
}

// Writes the finished beams back into their stems and drops the stems that do not accept them,
// then any beam left without stems. The slope is refreshed first because the earlier passes have
// moved the lines' ends.
void CLocMgrBeam::AttachBeamsToStems()
{
    for (int i = 0; i < GetBeamCount();) {
        CLocBeamPage& b = beams[size_t(i)];
        b.SortStems();
        b.line.UpdateSlope();
        for (int k = 0; k < b.stemCount;) {
            bool ok = false;
            try {
                const CBeamStemEntry e = b.GetStemInfo(k);
                CLocStem& stem = owner->GetStem(e.stave, e.stem);
                const CStaveParams& P = owner->GetStaveAt(e.stave)->params;
                const int t = (std::abs(b.line.thickness) + 2 * P.beamThickness + 1) / 3;
                const int y = b.line.YAt((stem.stemRect.left + stem.stemRect.right) / 2);
                ok = stem.AttachBeamLine(y, b.line.x0, b.line.x1, t, b.line.slope, e.end) == 1;
                if (ok)
                    stem.CountStackedBeamLines(e.end, P);
            } catch (const CLocExc&) {
                // An exception keeps the entry; only a plain refusal by AttachBeamLine removes the
                // stem.
                ok = true;
            }
            if (ok)
                ++k;
            else
                b.RemoveStem(k);
        }
        if (b.stemCount == 0)
            beams.erase(beams.begin() + i);
        else
            ++i;
    }
}

// ---- Services.

void CLocMgrBeam::RemoveStemIndex(int s, int p)
{
    for (size_t i = 0; i < beams.size();) {
        CLocBeamPage& b = beams[i];
        for (int k = 0; k < b.stemCount;) {
            CBeamStemEntry& e = b.stems[size_t(k)];
            if (e.stave == s && e.stem == p) {
                b.RemoveStem(k);
                continue;
            }
            if (e.stave == s && e.stem > p)
                --e.stem;
            ++k;
        }
        if (b.stemCount == 0)
            beams.erase(beams.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Follows a stem list that has grown by one at p. With split zero, entries from p on move up.
// Otherwise stem p was cut in two: with p 4, an entry meeting by the top stays 4, one meeting by
// the bottom becomes 5, and stem 6 becomes 7.
void CLocMgrBeam::ShiftStemIndices(int s, int p, int split)
{
    for (CLocBeamPage& b : beams)
        for (int k = 0; k < b.stemCount; ++k) {
            CBeamStemEntry& e = b.stems[size_t(k)];
            if (e.stave != s || e.stem < p)
                continue;
            if (e.stem > p || split == 0)
                ++e.stem;
            else if (e.end == 1)
                e.stem = p + 1;
        }
}

// Does the work of RemoveStemIndex for many stems in one pass. Flags are indexed by the old stem
// numbers, nonzero for a dropped stem.
void CLocMgrBeam::RemoveStemIndices(int s, const std::vector<uint8_t>& drop)
{
    if (beams.empty())
        return;
    // New index of each kept stem: its index less the dropped ones before it.
    std::vector<int> renumber(drop.size(), -1);
    int kept = 0;
    for (size_t i = 0; i < drop.size(); ++i)
        if (!drop[i])
            renumber[i] = kept++;
    for (size_t i = 0; i < beams.size();) {
        CLocBeamPage& b = beams[i];
        for (int k = 0; k < b.stemCount;) {
            CBeamStemEntry& e = b.stems[size_t(k)];
            if (e.stave == s && e.stem >= 0 && size_t(e.stem) < drop.size()) {
                if (renumber[size_t(e.stem)] < 0) {
                    b.RemoveStem(k);
                    continue;
                }
                // With flags 0, 1, 0, 1 the kept stems 0 and 2 become 0 and 1.
                e.stem = renumber[size_t(e.stem)];
            } else if (e.stave == s && size_t(e.stem) >= drop.size()) {
                // Indices past the flags move down by the number dropped: in the same example stem
                // 5 becomes 3.
                e.stem -= int(drop.size()) - kept;
            }
            ++k;
        }
        if (b.stemCount == 0)
            beams.erase(beams.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Stems meeting the beam by the less common end have their stacked lines counted again; the others
// keep their counts.
void CLocMgrBeam::RecountMinorityEnds()
{
    for (CLocBeamPage& b : beams) {
        try {
            const int E = b.MajorityStave().second;
            for (int k = 0; k < b.stemCount; ++k) {
                const CBeamStemEntry& e = b.GetStemInfo(k);
                if (e.end == E)
                    continue;
                owner->GetStem(e.stave, e.stem).CountStackedBeamLines(e.end, owner->GetStaveAt(e.stave)->params);
            }
        } catch (const CLocExc&) {
        } catch (const CLocExc_BadNum&) {}
    }
}

// Returns the number of beams passed to the score. A cursor that cannot be placed ends the run
// early; a beam that throws stays in the list uncounted.
int CLocMgrBeam::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    int emitted = 0;
    for (size_t i = 0; i < beams.size();) {
        CLocBeamPage& b = beams[i];
        bool drop = false;
        try {
            const int S = b.MajorityStave().first;
            if (!EmitBeam(builder, cursor, b, int(i), S, drop))
                return emitted;
            if (!drop)
                ++emitted;
        } catch (const CLocExc&) {
        } catch (const CLocExc_BadNum&) {}
        // Erased before the next beam is taken up, so the index handed to EmitBeam is that beam's
        // place in the list.
        if (drop)
            beams.erase(beams.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    return emitted;
}

// False means only that the cursor could not be placed. A beam left with fewer than two stems
// returns true with drop set, and the caller erases it.
bool CLocMgrBeam::EmitBeam(CPageScoreBuilder& builder, int cursor, CLocBeamPage& b, int index, int S, bool& drop)
{
    if (!builder.SeekCursor(cursor, S))
        return false;
    for (int k = 0; k < b.stemCount;) {
        const CLocStem& stem = b.GetStemEntry(k);
        bool met = false;
        for (const CLocBeamEnd& end : stem.beamEnds)
            met = met || end.Met();
        if (met)
            ++k;
        else
            b.RemoveStem(k);
    }
    if (b.stemCount < 2) {
        // A remaining lone stem must not go on pointing to a beam that is about to vanish.
        for (int k = 0; k < b.stemCount; ++k)
            b.GetStemEntry(k).ClearBeamEnd(b.stems[size_t(k)].end);
        drop = true;
        return true;
    }
    const CStaveParams& P = owner->GetStaveAt(S)->params;
    // Left to right: the builder's columns follow the page.
    std::vector<int> order(size_t(b.stemCount));
    // Positions are sorted instead of the entries, so the beam's own stem order is left alone.
    for (int k = 0; k < b.stemCount; ++k)
        order[size_t(k)] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return b.GetStemEntry(x).stemRect.left < b.GetStemEntry(y).stemRect.left; });
    std::vector<CStemChunk*> chunks;
    for (int k : order) {
        const CBeamStemEntry e = b.stems[size_t(k)];
        CLocStem& stem = b.GetStemEntry(k);
        // A stem can belong to two beams, one at each end, and must enter the score once.
        if (stem.emitted || stem.headCount == 0)
            continue;
        // The stave is passed relative to the beam's main stave: a stem on stave 2 of a beam based
        // on stave 1 gets 1.
        if (CStemChunk* chunk = stem.Emit(builder, cursor, P, e.stave - S, index, e.end, &b))
            chunks.push_back(chunk);
    }
    // Fewer than two chunks cannot carry a beam, so the stems stand alone and scoreBeam is not
    // set.
    if (chunks.size() >= 2)
        b.line.scoreBeam = builder.AddBeam(cursor, b.line.y0, b.line.y1, chunks);
    return true;
}

// Erases the beam ink between neighbouring stems from the mask and returns the number of bands
// erased, at most 3 for four stems. The beams' stem lists are left sorted from left to right.
int CLocMgrBeam::MarkBeamsInMask(CWorkImageMask& mask)
{
    int marked = 0;
    for (CLocBeamPage& b : beams) {
        if (b.stemCount < 1)
            continue;
        try {
            const int n = b.stemCount;
            int t3 = 0;
            for (int i = 0; i + 1 < n; ++i) {
                int best = i;
                for (int j = i + 1; j < n; ++j)
                    if (b.GetStemEntry(j).stemRect.left < b.GetStemEntry(best).stemRect.left)
                        best = j;
                std::swap(b.stems[size_t(i)], b.stems[size_t(best)]);
                // A third of the beam thickness serves as margin above and below the band, so a
                // thickness of 10 adds 3 rows on each side.
                if (i == n - 2)
                    t3 = owner->GetStaveAt(b.stems[size_t(i)].stave)->params.beamThickness / 3;
            }
            if (n == 1)
                t3 = owner->GetStaveAt(b.stems[0].stave)->params.beamThickness / 3;
            for (int k = 0; k + 1 < n; ++k) {
                const CLocStem& a = b.GetStemEntry(k);
                const CLocStem& c = b.GetStemEntry(k + 1);
                XYWHRect ra, rc;
                // The band runs from what the left stem carries on its right to what the right
                // stem carries on its left. If either span is empty, nothing joins the pair and it
                // is skipped.
                a.BeamSpanAtEnd(b.stems[size_t(k)].end, 1, ra);
                c.BeamSpanAtEnd(b.stems[size_t(k + 1)].end, 0, rc);
                if (ra.height <= 0 || rc.height <= 0)
                    continue;
                mask.EraseBand(a.stemRect.right, ra.y - t3, ra.y + ra.height + t3, c.stemRect.left, rc.y - t3,
                               rc.y + rc.height + t3);
                ++marked;
            }
        } catch (const CLocExc&) {
        } catch (const CLocExc_BadNum&) {}
    }
    return marked;
}
