/*
 * Keeps the stem table of one stave and answers geometric questions about the stave at a given
 * column. Stems fill the first stemCount records; an insertion or removal first tells the owner,
 * if there is one, so that its beam indices follow, then shifts the records and clears stemIndex,
 * whose pointers would otherwise name the wrong stems. Record storage is borrowed from a shared
 * pool and handed back on destruction. The geometric queries work from a cut interpolated from the
 * stave record in params, so that record has to be set before their answers mean anything.
 */
#include "recognition/signs/StaveLocalizer.h"

#include <algorithm>
#include <mutex>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StavePositions.h"

namespace {

// Emptied stem tables of localisers gone, kept for the next ones: a new
// table's records fault in fresh pages on first use, which on a page of a few
// hundred stems costs more than the stem passes over them. One page's worth
// is kept at most.
class StemTablePool {
public:
    static std::vector<CLocStem> Take()
    {
        {
            const std::lock_guard<std::mutex> lock(Mutex());
            auto& tables = Tables();
            if (!tables.empty()) {
                std::vector<CLocStem> table = std::move(tables.back());
                tables.pop_back();
                return table;
            }
        }
        // Reached with the lock already released, so a large allocation does not hold up other
        // threads. The full reserve is what lets Touch add records without moving the existing
        // ones.
        std::vector<CLocStem> table;
        table.reserve(kMaxStems);
        return table;
    }

    static void Give(std::vector<CLocStem>&& table)
    {
        // Clearing destroys the records but keeps the capacity, which is the part worth pooling.
        table.clear();
        // A table with less room could reallocate while growing under its next user, and
        // references to its stems would dangle.
        if (table.capacity() < size_t(kMaxStems))
            return;
        const std::lock_guard<std::mutex> lock(Mutex());
        auto& tables = Tables();
        if (tables.size() < size_t(kMaxStaves))
            tables.push_back(std::move(table));
    }

private:
    // Never destroyed: localisers may outlive the statics.
    static std::mutex& Mutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<std::vector<CLocStem>>& Tables()
    {
        static auto* tables = new std::vector<std::vector<CLocStem>>;
        return *tables;
    }
};

} // namespace

CStaveLocalizer::CStaveLocalizer(ILocPage* stemOwner, int staveIndex)
    : stems(StemTablePool::Take()), owner(stemOwner), staveId(staveIndex)
{
    params.Clear();
    used = 0;
    Reset();
}

CStaveLocalizer::~CStaveLocalizer()
{
    StemTablePool::Give(std::move(stems));
}

// Makes records up to and including n and raises the mark that tells Reset how far to clean.
// Callers keep n below kMaxStems, or the vector would outgrow its reserve and move.
void CStaveLocalizer::Touch(int n)
{
    while (int(stems.size()) <= n)
        stems.emplace_back(owner);
    if (n >= used)
        used = n + 1;
}

// Returns the localiser to its empty state but keeps the records allocated. The loop runs to used
// and not to stemCount, because GetStem can hand out records past the last stem.
void CStaveLocalizer::Reset()
{
    stemCount = 0;
    params.Clear();
    for (int i = 0; i < used; ++i) {
        stems[size_t(i)].Init();
        stems[size_t(i)].SetOwner(owner);
    }
    used = 0;
    candidateCount = 0;
    noteHeadCandidates.clear();
    extraStems.clear();
    stemIndex.clear();
}

void CStaveLocalizer::Rebind(int staveIndex)
{
    Reset();
    staveId = staveIndex;
}

// The limit is the table's capacity, not stemCount, so a caller can fill a record that is not yet
// counted. The reference keeps its address, but after an insertion or removal it may name a
// different stem.
CLocStem& CStaveLocalizer::GetStem(int n)
{
    if (n < 0 || n >= kMaxStems)
        throw CLocExc_BadNumStem(n);
    Touch(n);
    return stems[size_t(n)];
}

void CStaveLocalizer::RemoveStem(int n)
{
    if (n < 0 || n >= stemCount)
        throw CLocExc_BadNumStem(n);
    // The owner hears of the removal while n still names the stem that is leaving.
    if (owner)
        owner->RemoveBeamStemIndex(staveId, n);
    for (int i = n; i + 1 < stemCount; ++i)
        stems[size_t(i)] = stems[size_t(i + 1)];
    --stemCount;
    // After the shift the last record still holds a copy of its old stem; it is reset so that the
    // next user finds a blank one. Removing stem 1 of 4 moves 2 and 3 down and blanks record 3.
    stems[size_t(stemCount)].Init();
    stems[size_t(stemCount)].SetOwner(owner);
    stemIndex.clear();
}

// Inserts at n as given, where n == stemCount appends; keeping the right-to-left order is up to
// the caller. The checks come before the owner is told, so a refused insertion changes neither the
// beams nor the table.
CLocStem& CStaveLocalizer::InsertStem(int n, const CLocStem& stem, bool splitOfPrevious)
{
    if (n < 0 || n > stemCount || n >= kMaxStems || stemCount >= kMaxStems)
        throw CLocExc_BadNumStem(n);
    if (owner) {
        if (splitOfPrevious && n > 0)
            owner->ShiftBeamStemIndices(staveId, n - 1, 1);
        else
            owner->ShiftBeamStemIndices(staveId, n, 0);
    }
    const CLocStem copy = stem; // the source may live in this table
    Touch(stemCount);
    for (int i = stemCount; i > n; --i)
        stems[size_t(i)] = stems[size_t(i - 1)];
    stems[size_t(n)] = copy;
    ++stemCount;
    Touch(stemCount - 1);
    stemIndex.clear();
    return stems[size_t(n)];
}

// Scans the whole table and lets the last match win, so equal edges go after those already there:
// with left edges 90, 70, 70, 40 a new 70 gets position 3.
int CStaveLocalizer::SortedPosition(int left) const
{
    // After the last stem whose left edge is at least the new one's.
    int pos = 0;
    for (int i = 0; i < stemCount; ++i)
        if (stems[size_t(i)].stemRect.left >= left)
            pos = i + 1;
    return pos;
}

int CStaveLocalizer::AddStemSorted(const LTRBRect& rect)
{
    if (stemCount >= kMaxStems)
        throw CLocExc_BadNumStem(stemCount);
    // Made in place: no temporary record.
    const int pos = SortedPosition(rect.left);
    if (owner)
        owner->ShiftBeamStemIndices(staveId, pos, 0);
    Touch(stemCount);
    for (int i = stemCount; i > pos; --i)
        stems[size_t(i)] = stems[size_t(i - 1)];
    CLocStem& stem = stems[size_t(pos)];
    // The record at pos still holds the stem that was just shifted up, so it must be blanked
    // before the new rectangle goes in.
    stem.Init();
    stem.SetOwner(owner);
    stem.stemRect = rect;
    stem.extent = rect;
    ++stemCount;
    Touch(stemCount - 1);
    stemIndex.clear();
    return pos;
}

// Puts a copy into this stave's table and marks both records as crossing. With fewer than two free
// records it returns quietly and marks neither. Should stem live in this very table, the copy
// lands behind it, so the reference still names the right record when it is marked.
void CStaveLocalizer::AddCrossStaveStem(CLocStem& stem)
{
    if (stemCount < 0 || stemCount > kMaxStems - 2)
        return;
    CLocStem& copy = InsertStem(SortedPosition(stem.stemRect.left), stem);
    copy.crossStave = 1;
    stem.crossStave = 1;
}

bool CStaveLocalizer::AnyStemTouches(const PixelPoint& p1, const PixelPoint& p2) const
{
    for (int i = 0; i < stemCount; ++i)
        if (stems[size_t(i)].FermataContains(p1, p2))
            return true;
    return false;
}

// Succeeds whenever a record is set, even if the cut has no lines, unlike CStaveParams::CutAt.
// Without a record cut stays untouched.
bool CStaveLocalizer::CutAt(int x, CStaveCut& cut) const
{
    if (!params.stave)
        return false;
    cut = CStaveCut{};
    cut.x = x;
    InterpolateStaveCut(cut, *params.stave);
    return true;
}

CLocNoteHead* CStaveLocalizer::FindNoteNear(int x, int y)
{
    CStaveCut cut;
    if (!params.stave || !CutAt(x, cut))
        return nullptr;
    const int step = StepAtY(params, cut, y);
    const int s = std::max(1, int(params.stave->spacing));
    CLocNoteHead* best = nullptr;
    int bestDistance = 0;
    for (int i = 0; i < stemCount; ++i) {
        CLocStem& stem = stems[size_t(i)];
        for (int k = 0; k < std::min<int>(stem.headCount, kMaxHeads); ++k) {
            CLocNoteHead& head = stem.heads[size_t(k)];
            const int distance = head.rect.left - x;
            // Only heads on the same stave step compete. At spacing 20 the left edge may lie from
            // x - 10 to x + 40; at equal distance the head found first stays.
            if (head.step != step || distance < -s / 2 || distance > 2 * s)
                continue;
            if (!best || std::abs(distance) < bestDistance)
                best = &head, bestDistance = std::abs(distance);
        }
    }
    return best;
}

void CStaveLocalizer::GetStaveLinesAt(int x, int& top, int& bottom) const
{
    CStaveCut cut;
    if (!CutAt(x, cut)) {
        // Without a record both rows are 0, so the band and distance queries then measure against
        // row 0 instead of failing.
        top = bottom = 0;
        return;
    }
    const int lines = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
    top = cut.lineY[0];
    bottom = cut.lineY[lines - 1];
}

// The whole height of the rectangle must fit, measured at its middle column. With lines at 100 and
// 180 and a margin of 10, rows 92..188 pass and 92..191 do not.
bool CStaveLocalizer::IsInStaveBand(const LTRBRect& rect, int margin) const
{
    int top, bottom;
    GetStaveLinesAt((rect.left + rect.right) / 2, top, bottom);
    return !(rect.top < top - margin || rect.bottom > bottom + margin);
}

bool CStaveLocalizer::HasStemRunAt(int x, int y, int& end) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave)
        return false;
    int start = y;
    if (bitmap->FindColumnRun(x, start, end) != 0)
        return false;
    const int length = end - start + 1;
    const int sp = params.stave->spacing;
    // Accepts half a spacing to ten spacings, so 10 to 200 rows at spacing 20: shorter ink is too
    // small for a stem, longer ink too tall.
    return length >= sp / 2 && length <= 10 * sp;
}

bool CStaveLocalizer::OverlapsStaveArea(const XYWHRect& rect) const
{
    if (!params.stave)
        return false;
    int top, bottom;
    GetStaveLinesAt((2 * rect.x + rect.width - 1) / 2, top, bottom);
    XYWHRect area;
    area.x = std::max(rect.x, params.stave->startX);
    const int last = std::min(rect.x + rect.width - 1, params.stave->endX);
    area.width = last - area.x + 1;
    area.y = top;
    area.height = bottom - top + 1;
    // Not positive when the rectangle lies wholly beside the stave: with startX 100, a rectangle
    // at x = 60 of width 30 ends at 89 and gives -10.
    if (area.width <= 0)
        return false;
    return IntersectsXYWH(area, rect);
}

// Counts rows only and ignores whether the rectangle lies beyond the stave's ends. Touching rows
// give 1, as for a bottom row of 99 above a top line at 100; shared rows give 0.
int CStaveLocalizer::DistanceToStave(const XYWHRect& rect) const
{
    int top, bottom;
    GetStaveLinesAt(rect.x + rect.width / 2, top, bottom);
    if (rect.y + rect.height - 1 < top)
        return top - (rect.y + rect.height - 1);
    if (rect.y > bottom)
        return rect.y - bottom;
    return 0;
}

int CStaveLocalizer::GetSystemIndex() const
{
    return owner ? owner->SystemOfStave(staveId) : -1;
}

void CStaveLocalizer::RebuildStemIndex()
{
    const size_t want = size_t(stemCount) + extraStems.size();
    // The count alone decides whether the index is current. Code that changes a left edge, or
    // swaps stems without changing the total, must clear stemIndex first or the old order stays.
    if (stemIndex.size() == want)
        return;
    stemIndex.clear();
    stemIndex.reserve(want);
    for (int i = 0; i < stemCount; ++i)
        stemIndex.push_back(&stems[size_t(i)]);
    for (CLocStem& s : extraStems)
        stemIndex.push_back(&s);
    // Being stable, the sort keeps table stems ahead of extra stems with the same left edge.
    std::stable_sort(stemIndex.begin(), stemIndex.end(),
                     [](const CLocStem* a, const CLocStem* b) { return a->stemRect.left > b->stemRect.left; });
}

bool CStaveLocalizer::AddStemCandidate(const XYWHRect& rect)
{
    if (candidateCount >= kMaxStemCandidates)
        return false;
    candidates[size_t(candidateCount++)] = rect;
    return true;
}
