/*
 * Gathers head groups stave by stave and turns them into stem records for the page's stave tables.
 * AddStemlessHeads merges a group into a record standing near the same x or starts a new one, and
 * keeps a multimap from extent centre to record index in step with the records. Run comes after
 * the groups are in: it works through the records with the alternate work image in place, files
 * those that pass, and then has the page settle conflicts between stems. Run does not empty the
 * lists, so the records can still be read afterwards.
 */
#include "recognition/signs/NoteLocalizer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LineSearchArea.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

int CentreX(const LTRBRect& r)
{
    return (r.left + r.right) / 2;
}

// The alternate work image in place for the pass, the current one back on every way out.
struct WorkImageSwap {
    ILocPage& page;
    // Stays false when the page had no image to swap in; the destructor then leaves both image and
    // runs alone.
    bool swapped = false;
    std::optional<CPageBitmap> runs; // the current image's, put back unchanged
    explicit WorkImageSwap(ILocPage& p) : page(p)
    {
        swapped = page.SwapWorkImage();
        if (!swapped)
            return;
        // The runs still describe the image just swapped out, so they are taken away before the
        // rebuild makes new ones for the alternate image.
        runs = page.Mask().TakeImageRuns();
        page.Mask().RebuildImageRuns();
    }
    ~WorkImageSwap()
    {
        if (!swapped)
            return;
        // The image goes back first, then its runs, so that the two describe the same pixels
        // again.
        page.SwapWorkImage();
        page.Mask().PutImageRunsBack(runs);
    }
};

} // namespace

void CStemlessHeadGroup::Add(const LTRBRect& rect, int step)
{
    if (count >= kMaxGroupHeads)
        return;
    rects[size_t(count)] = rect;
    steps[size_t(count)] = step;
    ++count;
}

// The stave count is read once, here. Without staves the lists stay empty, which is what
// AddStemlessHeads and Run test before doing anything.
CNoteLocalizer::CNoteLocalizer(ILocPage& p) : page(p), staveCount(p.GetStaveCount())
{
    if (staveCount > 0)
        lists.resize(size_t(staveCount));
}

// Defined here and not in the header, because the lists own CLocStem objects and deleting them
// needs the complete type.
CNoteLocalizer::~CNoteLocalizer() = default;

int CNoteLocalizer::RecordCount(int stave) const
{
    // A stave outside the lists answers 0, whereas Record throws std::out_of_range for a bad stave
    // or record number.
    return stave >= 0 && stave < int(lists.size()) ? int(lists[size_t(stave)].records.size()) : 0;
}

const CLocStem& CNoteLocalizer::Record(int stave, int k) const
{
    return *lists.at(size_t(stave)).records.at(size_t(k));
}

bool CNoteLocalizer::AddStemlessHeads(int stave, const CStemlessHeadGroup& group)
{
    const int n = std::min<int>(group.count, kMaxGroupHeads);
    if (n < 1 || lists.empty() || stave < 0 || stave >= staveCount)
        return false;
    StaveList& list = lists[size_t(stave)];
    const LTRBRect& first = group.rects[0];
    // The tolerance is twice the width of the group's first head. A first head from 100 to 120 has
    // centre 110 and tolerance 40, so records centred from 71 to 149 match.
    const int x0 = CentreX(first), tol = 2 * (first.right - first.left);
    // The first record in list order whose extent centre lies within tol.
    int found = -1;
    // The map is ordered by centre, not by record number, so the whole range is walked to find the
    // lowest number. A head without width matches no record and starts its own.
    if (tol > 0)
        for (auto it = list.byCentre.upper_bound(x0 - tol); it != list.byCentre.end() && it->first < x0 + tol; ++it)
            if (found < 0 || it->second < found)
                found = it->second;
    if (found >= 0) {
        CLocStem& r = *list.records[size_t(found)];
        // Adding heads can move the extent, and the old centre is the key needed to find this
        // record's entry in the map afterwards.
        const int before = CentreX(r.extent);
        for (int k = 0; k < n; ++k) {
            const int step = group.steps[size_t(k)];
            // The head already held at a step stays; the group's rectangle for that step is
            // dropped.
            if (r.HasHeadAtStep(step))
                continue;
            try {
                r.AddNote(step, group.rects[size_t(k)]);
            } catch (const CLocExc&) {
                continue; // a seventeenth step: the record keeps what it holds
            }
            // On a merge the ledger count can only grow, and the ledger box is filled just once,
            // from the first added head, if the record had none.
            r.ledgerCount = std::max(r.ledgerCount, CountLinesToStave(page, step, group.rects[size_t(k)], stave));
            if (IsEmptyRect(r.ledgerBox))
                r.ledgerBox = group.rects[size_t(k)];
        }
        // The map key must follow the extent, or later groups would search at the old place.
        // Several records may share a centre, so the entry is picked by record number as well; the
        // erase invalidates the iterator, hence the immediate break.
        if (CentreX(r.extent) != before) {
            for (auto it = list.byCentre.lower_bound(before); it != list.byCentre.end() && it->first == before; ++it)
                if (it->second == found) {
                    list.byCentre.erase(it);
                    break;
                }
            list.byCentre.emplace(CentreX(r.extent), found);
        }
        return true;
    }
    auto record = std::make_unique<CLocStem>(&page);
    int m = 0;
    for (int k = 0; k < n; ++k) {
        const int step = group.steps[size_t(k)];
        try {
            record->AddNote(step, group.rects[size_t(k)]);
        } catch (const CLocExc&) {
            // A refused head is left out, and the rest of the group is still tried.
            continue;
        }
        m = std::max(m, step);
        record->ledgerCount = CountLinesToStave(page, m, group.rects[size_t(k)], stave);
        record->ledgerBox = group.rects[size_t(k)];
    }
    // The list size is the new record's index only until the record is pushed, so the map entry
    // has to be made first.
    list.byCentre.emplace(CentreX(record->extent), int(list.records.size()));
    list.records.push_back(std::move(record));
    return true;
}

void CNoteLocalizer::RemoveDoubledHeads(CLocStem& r)
{
    const int n = r.headCount;
    r.SortHeads();
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j) {
            // Both heads are copied, so the comparison and the choice below do not depend on
            // references into the record that a removal could disturb.
            const CLocNoteHead a = r.GetNote(i);
            const CLocNoteHead b = r.GetNote(j);
            // The left edges must lie closer than a quarter of the first head's width: for a head
            // 20 wide, less than 5 apart.
            if (std::abs(a.step - b.step) != 1
                || std::abs(a.rect.left - b.rect.left) >= 0.25 * (a.rect.right - a.rect.left))
                continue;
            // Steps one apart differ in parity, so exactly one of the pair is even, and that one
            // is removed: the first if its step is even, otherwise the second.
            if (a.step % 2 == 0) {
                r.RemoveNote(i, true);
            } else {
                r.RemoveNote(j, true);
                ++i;
            }
        }
}

bool CNoteLocalizer::Run()
{
    if (lists.empty())
        return false;
    // Lives until Run returns, so the conflict removal at the end also sees the alternate image.
    WorkImageSwap swap(page);
    const CPageRecognizer* recognizer = page.Recognizer();
    for (int s = 0; s < staveCount; ++s) {
        CStaveLocalizer* stave = page.GetOrCreateStave(s);
        const CStaveParams& params = stave->params;
        // Without a stave record the spacing is 0, and the dot search below is skipped.
        const int S = params.stave ? params.stave->spacing : 0, H = params.staveHeight;
        for (const std::unique_ptr<CLocStem>& owned : lists[size_t(s)].records) {
            CLocStem& r = *owned;
            // A CLocExc costs only the record being worked on; the loop goes on with the next.
            try {
                RemoveDoubledHeads(r);
                // A copy is passed because MatchTimeSignature may overwrite its argument with the
                // matched rectangle. A record lying on a time signature is not filed.
                LTRBRect extent = r.extent;
                if (page.MatchTimeSignature(extent))
                    continue;
                r.SortHeads();
                r.FindAccidentals(params);
                r.FindMarks(params);
                if (recognizer && params.transferBuffers && S > 0) {
                    std::vector<int16_t>& b4 = params.GetTransferBuffer(4);
                    std::vector<int16_t>& b5 = params.GetTransferBuffer(5);
                    // Both buffers serve as scratch space for one call, so the smaller one sets
                    // the limit.
                    const int capacity = int(std::min(b4.size(), b5.size()));
                    // With a spacing of 20 the window runs from 6 to 24 right of the heads and
                    // starts 6 above them.
                    LTRBRect window{r.extent.right + int(0.3 * S), r.extent.top - int(0.3 * S),
                                    r.extent.right + int(1.2 * S), r.extent.bottom};
                    int count = 0;
                    ShortRect before{};
                    for (int k = 0; k < 3; ++k) {
                        ShortRect dot{};
                        const int x = recognizer->FindDot(ToShort(window), b5.data(), b4.data(), capacity, int(0.2 * S),
                                                          int(0.7 * S), 0, dot);
                        ShortRect second{};
                        // Two dots that touch are looked for only when the first search finds no
                        // single dot. They count as two, and the search then ends.
                        if (x == 0 && k == 0
                            && recognizer->FindJoinedDots(ToShort(window), int(0.2 * S), int(0.7 * S), dot, second))
                            count += 2;
                        if (x == 0)
                            break;
                        // From the second dot on, the one before is passed along for comparison; a
                        // candidate that fails ends the search and is not counted.
                        if (!recognizer->IsDotOrOfPair(dot, H, k > 0 ? &before : nullptr, b5.data(), b4.data(),
                                                       capacity, int(0.2 * S), int(0.7 * S)))
                            break;
                        before = dot;
                        ++count;
                        // The next search starts at the x the last one returned, with the window
                        // at 1.2 spacings wide.
                        window.left = x;
                        window.right = x + int(1.2 * S);
                    }
                    r.dots = count;
                }
                if (r.markMask & 0x300)
                    r.DropTenutoOnLedger(r.ledgerBox, params);
                r.UpdateExtent(true);
                InsertIntoStave(s, r);
            } catch (const CLocExc&) {}
        }
    }
    page.RemoveConflictingStems();
    return true;
}

void CNoteLocalizer::InsertIntoStave(int s, const CLocStem& record)
{
    try {
        CStaveLocalizer* stave = page.GetOrCreateStave(s);
        // Past the last stem whose left edge is at least the record's (the table runs right to left).
        int lo = 0, hi = stave->StemCount();
        // Needs left edges in falling order. With stems at 300, 200, 200 and 100, a record at 200
        // gets place 3, after its equals.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (stave->GetStem(mid).stemRect.left >= record.stemRect.left)
                lo = mid + 1;
            else
                hi = mid;
        }
        const int p = lo;
        // The table tells the beams of the insertion.
        stave->InsertStem(p, record);
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
        // A full table: the record is not filed.
    }
}
