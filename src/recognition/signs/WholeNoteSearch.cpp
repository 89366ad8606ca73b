// The whole-note search: candidate areas clustered per stave and searched
// at every step they cover, then the positions on and between the ledger
// lines of every stave; the hits go to the note localiser in groups.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/NoteLocalizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WholeNotes.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

// 0 without a stave, which makes the widening in Clusters and the smallest width in SearchPosition
// 0 as well.
int SearchSpacing(const CStaveLocalizer& stave)
{
    return stave.params.stave ? stave.params.stave->spacing : 0;
}

// A copy of the work image installed for the ledger-line search, the
// previous one back (and the runs rebuilt) on every way out.
struct InstalledCopy {
    CWorkImageMask& mask;
    // Owns the copy while the mask works on a plain pointer to it. The destructor body runs before
    // members are destroyed, so the old image is back before the copy is freed.
    std::unique_ptr<CWorkImage> copy;
    // Null means that nothing was installed, and the destructor then leaves the mask alone.
    CWorkImage* previous = nullptr;
    std::optional<CPageBitmap> runs; // the previous image's, put back unchanged
    explicit InstalledCopy(CWorkImageMask& m) : mask(m)
    {
        if (!mask.Attached())
            return;
        copy = mask.CopyWorkImage();
        if (!copy)
            return;
        previous = mask.ReplaceWorkImage(copy.get());
        // The runs must be taken before anyone rebuilds them for the copy, since they describe the
        // previous image.
        runs = mask.TakeImageRuns();
    }
    bool Installed() const { return previous != nullptr; }
    ~InstalledCopy()
    {
        if (!previous)
            return;
        mask.ReplaceWorkImage(previous);
        mask.PutImageRunsBack(runs);
    }
};

} // namespace

// Looks in the box around both rectangles. A barline counts when it lies wholly inside it from
// left to right but only has to touch its rows, since barlines are usually taller than the
// candidates.
bool CWholeNoteSearch::BarlineBetween(const XYWHRect& a, const XYWHRect& b) const
{
    const int left = std::min(a.x, b.x), right = std::max(a.x + a.width, b.x + b.width) - 1;
    const int top = std::min(a.y, b.y), bottom = std::max(a.y + a.height, b.y + b.height) - 1;
    const auto between = [&](int l, int t, int r, int bo) { // inclusive edges
        return l >= left && r <= right && t <= bottom && bo >= top;
    };
    for (int i = 0; i < page.barlines.GetCount(); ++i) {
        const LTRBRect& r = page.barlines.GetItem(i).rect;
        if (between(r.left, r.top, r.right - 1, r.bottom - 1))
            return true;
    }
    // Pieces still held in line groups separate candidates just as the listed barlines do.
    for (const CLocMgrBarline::TLineGroup& g : page.barlines.LineGroups())
        for (int k = 0; k < std::min<int>(g.count, kMaxGroupPieces); ++k) {
            const XYWHRect& r = g.rects[size_t(k)];
            if (between(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1))
                return true;
        }
    return false;
}

std::vector<XYWHRect> CWholeNoteSearch::Clusters() const
{
    std::vector<XYWHRect> work;
    work.reserve(candidates.size());
    for (const XYWHRect& c : candidates) {
        const int64_t area = int64_t(c.width) * c.height;
        // Drops a candidate that a rest covers by 40 percent or more: of an area of 200, an
        // overlap of 80 gives 400 and goes, 79 gives 395 and stays.
        if (area > 0 && int64_t(page.rests.MaxOverlap({c.x, c.y, c.x + c.width, c.y + c.height})) * 1000 / area > 399)
            continue;
        work.push_back(c);
    }
    std::vector<XYWHRect> clusters;
    for (const XYWHRect& c : work) {
        // Without a stave the clustering ends.
        const CStaveLocalizer* stave = page.NearestExistingStave(XYWHToLTRB(c));
        if (!stave)
            break;
        const int d = SearchSpacing(*stave);
        // Widened by a spacing on both sides, so pieces of one head split by a gap still meet; the
        // rows are not widened.
        const XYWHRect probeRect{c.x - d, c.y, c.width + 2 * d, c.height};
        // Index of the first cluster that c joined. Any later one that c also touches is merged
        // into it, so c can bridge two clusters.
        int first = -1;
        for (size_t k = 0; k < clusters.size();) {
            if (!IntersectsXYWH(clusters[k], probeRect) || BarlineBetween(clusters[k], c)) {
                ++k;
                continue;
            }
            if (first < 0) {
                first = int(k);
                clusters[k] = UnionXYWH(clusters[k], c);
                ++k;
            } else {
                clusters[size_t(first)] = UnionXYWH(UnionXYWH(clusters[size_t(first)], clusters[k]), c);
                // k stays as it is, because the erase moves the next cluster into its place.
                clusters.erase(clusters.begin() + std::ptrdiff_t(k));
            }
        }
        if (first < 0)
            clusters.push_back(c);
    }
    return clusters;
}

void CWholeNoteSearch::SearchCandidates(std::vector<WholeNoteHit>& hits)
{
    const int staveCount = page.GetStaveCount();
    for (const XYWHRect& cluster : Clusters())
        for (int n = 0; n < staveCount; ++n) {
            const CStaveLocalizer* stave = page.GetStaveAt(n);
            CStaveCut cut;
            if (!stave || !stave->CutAt((2 * cluster.x + cluster.width - 1) / 2, cut) || cut.lineCount < 1)
                continue;
            const int lines = std::min<int>(cut.lineCount, kMaxCutLines);
            // A cluster may span several staves, so each stave gets only the part from its first
            // ledger line above to its first below.
            const int above = cut.StepY(-2), below = cut.StepY(2 * lines);
            const int last = cluster.y + cluster.height - 1;
            if (above >= last || below <= cluster.y)
                continue;
            // Both ends are inclusive rows, hence the + 1 in the height. SearchCluster looks up
            // its stave again from this clipped rectangle.
            const int top = std::max(cluster.y, above), bottom = std::min(last, below);
            probe.SearchCluster({cluster.x, top, cluster.width, bottom - top + 1}, hits);
        }
}

// Turns a group of ledger lines into positions with their steps: each line, the middle between
// neighbours, and one space beyond the last. The group must run outwards from the stave, because
// the step only moves away from it.
void CWholeNoteSearch::LedgerPositions(const std::vector<XYWHRect>& group, const CStaveLocalizer& stave,
                                       std::vector<std::pair<XYWHRect, int>>& out) const
{
    if (group.empty())
        return;
    CStaveCut cut;
    const XYWHRect& first = group.front();
    if (!stave.CutAt((2 * first.x + first.width - 1) / 2, cut) || cut.lineCount < 1)
        return;
    const int lines = std::min<int>(cut.lineCount, kMaxCutLines);
    const int top = cut.lineY[0], bottom = cut.lineY[lines - 1];
    const bool above = first.y < top;
    // The first ledger line is two steps from the outer stave line: -2 above, 10 below a stave of
    // five lines.
    int step = above ? -2 : 2 * lines;
    const int next = above ? -1 : 1;
    for (size_t i = 0; i + 1 < group.size(); ++i) {
        const XYWHRect& line = group[i];
        out.push_back({line, step});
        step += next;
        out.push_back({{line.x, (line.y + group[i + 1].y) / 2, line.width, 1}, step});
        step += next;
    }
    const XYWHRect& last = group.back();
    // Half the distance from the stave to the first ledger line stands in for the missing next
    // line. With the top line at 100 and ledger lines at 90 and 80, the positions are 90, 85, 80
    // and 75 at steps -2 to -5.
    const int c = above ? -(top - first.y + 1) / 2 : (first.y - bottom + 1) / 2;
    out.push_back({last, step});
    out.push_back({{last.x, last.y + c, last.width, 1}, step + next});
}

void CWholeNoteSearch::SearchPosition(const XYWHRect& q, const CStaveLocalizer& stave, int step,
                                      std::vector<WholeNoteHit>& hits) const
{
    // Three quarters of a spacing, rounded, the same least width that SearchBand accepts; narrower
    // remains are not worth queueing.
    const int r = (3 * SearchSpacing(stave) + 2) / 4;
    std::vector<XYWHRect> work{q};
    CStaveLocalizer& table = const_cast<CStaveLocalizer&>(stave);
    for (size_t i = 0; i < work.size(); ++i) {
        // A copy, not a reference, since push_back may move the list's storage.
        const XYWHRect rect = work[i];
        bool crossed = false;
        for (int m = 0; m < table.StemCount() && !crossed; ++m) {
            CLocStem& stem = table.GetStem(m);
            for (int k = 0; k < stem.headCount && !crossed; ++k) {
                const LTRBRect& h = stem.GetNote(k).rect;
                const XYWHRect head{h.left, h.top, h.right - h.left, h.bottom - h.top};
                if (!IntersectsXYWH(head, rect))
                    continue;
                // A known head splits the position into what is left and right of it, and both
                // parts are queued and tested against every head again. With r = 8, a position
                // from 100 to 160 and a head from 120 to 132 leave 100 to 120 and 132 to 160.
                crossed = true;
                if (head.x - rect.x >= r)
                    work.push_back({rect.x, rect.y, head.x - rect.x, rect.height});
                const int right = head.x + head.width, end = rect.x + rect.width;
                if (end - right >= r)
                    work.push_back({right, rect.y, end - right, rect.height});
            }
        }
        if (!crossed)
            probe.SearchBand(rect, stave, step, hits);
    }
}

void CWholeNoteSearch::SearchLedgerLines(std::vector<WholeNoteHit>& hits)
{
    const int staveCount = page.GetStaveCount();
    std::vector<std::vector<std::vector<XYWHRect>>> groups(size_t(std::max(staveCount, 0)));
    {
        // The copy lives only in this block, so stems are masked for the ledger-line finder alone
        // and the probing below sees the page's own image again.
        InstalledCopy copy(page.mask);
        if (copy.Installed()) {
            page.MaskStems(0);
            // The runs must be rebuilt after the masking, or they would still show the stems.
            page.mask.RebuildImageRuns();
        }
        const CLedgerLineFinder finder(page);
        for (int n = 0; n < staveCount; ++n) {
            // Creates the localiser where there is none yet; the loop after this block
            // dereferences GetStaveAt without a test and relies on it.
            const CStaveLocalizer* stave = page.GetOrCreateStave(n);
            if (!stave->params.stave)
                continue;
            const int from = stave->params.stave->startX, to = stave->params.stave->endX;
            finder.FindLedgerLines(from, to, true, *stave, groups[size_t(n)]);
            finder.FindLedgerLines(from, to, false, *stave, groups[size_t(n)]);
        }
    }
    std::vector<std::pair<XYWHRect, int>> positions;
    for (int n = 0; n < staveCount; ++n) {
        const CStaveLocalizer& stave = *page.GetStaveAt(n);
        for (const std::vector<XYWHRect>& group : groups[size_t(n)]) {
            positions.clear();
            LedgerPositions(group, stave, positions);
            for (const auto& [rect, step] : positions)
                SearchPosition(rect, stave, step, hits);
        }
    }
}

void CWholeNoteSearch::Run(std::vector<WholeNoteHit>& hits)
{
    // Candidate hits come first in the list, and HandOverWholeNotes starts its groups from the
    // front.
    SearchCandidates(hits);
    SearchLedgerLines(hits);
}

int HandOverWholeNotes(const std::vector<WholeNoteHit>& hits, CNoteLocalizer& notes)
{
    return HandOverWholeNotes(
        hits, [&](int stave, const CStemlessHeadGroup& group) { notes.AddStemlessHeads(stave, group); });
}

// Each round takes the first remaining hit and gathers those on its stave at nearly the same x
// into one group, so stacked heads are handed over together.
int HandOverWholeNotes(const std::vector<WholeNoteHit>& hits,
                       const std::function<void(int stave, const CStemlessHeadGroup&)>& take)
{
    if (hits.empty())
        return 0;
    std::vector<WholeNoteHit> left(hits);
    std::vector<uint8_t> taken;
    while (!left.empty()) {
        // Copied, because the compaction below overwrites the front.
        const WholeNoteHit f = left.front();
        taken.assign(left.size(), 0);
        taken[0] = 1;
        CStemlessHeadGroup group;
        group.Add({f.x, f.y, f.x + f.w, f.y + f.h}, f.code);
        for (size_t k = 1; k < left.size() && group.count < kMaxGroupHeads; ++k) {
            const WholeNoteHit& h = left[k];
            // Compared with the first hit, not the last one added, so a group cannot drift
            // sideways: x = 100 and width 15 admit 85 to 115. A hit with the first one's code
            // waits for a later group.
            if (std::abs(h.x - f.x) > f.w || h.stave != f.stave || h.code == f.code)
                continue;
            group.Add({h.x, h.y, h.x + h.w, h.y + h.h}, h.code);
            taken[k] = 1;
        }
        take(f.stave, group);
        // The rest closes up in its old order. The first hit is always marked taken, so the list
        // shrinks every round and the loop ends.
        size_t out = 0;
        for (size_t k = 0; k < left.size(); ++k)
            if (!taken[k])
                left[out++] = left[k];
        left.resize(out);
    }
    // Counts the hits, not the groups made from them.
    return int(hits.size());
}
