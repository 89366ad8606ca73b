/*
 * Holds the barlines of a page from two sources: records inserted in order of stave and left edge,
 * and stem lines that are gathered into line groups. Stem lines have to be added before Prepare,
 * which joins them by column, tests the result against the staves of a system and leaves one group
 * for a system that is crossed completely. Masking, overlap tests and EmitAll then read those
 * groups beside the records. EmitAll also depends on the order by first stave in which Prepare
 * leaves them.
 */
#include "recognition/signs/LocMgrBarline.h"

#include <algorithm>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "score/symbols/Barline.h"

// A piece beyond the limit is dropped whole, so bounds and firstStave describe just the stored
// pieces. firstStave is kept as a minimum and starts at 0, so a new group needs its real stave set
// before the first call.
void CLocMgrBarline::TLineGroup::Add(const XYWHRect& piece, int stave)
{
    if (count >= kMaxGroupPieces)
        return;
    rects[size_t(count++)] = piece;
    firstStave = std::min(firstStave, stave);
    // Bounds without width or height count as no box yet: the piece replaces them, so their x and
    // y cannot stretch the union.
    bounds = (bounds.width == 0 || bounds.height == 0) ? piece : UnionXYWH(bounds, piece);
}

// The binary search needs the records sorted by stave and left edge already. The returned
// reference outlives later insertions, because the vector moves the pointers and not the records.
CLocMgrBarline::BarlineData& CLocMgrBarline::AddBarline(int stave, const LTRBRect& rect, bool occupiedOnly, int type,
                                                        int builderX)
{
    auto record = std::make_unique<BarlineData>();
    record->stave = stave;
    record->rect = rect;
    record->occupiedOnly = occupiedOnly ? 1 : 0;
    record->type = type;
    record->builderX = builderX;
    BarlineData& stored = *record;
    // Before the held records of the same stave with an equal or greater left edge.
    auto at = std::lower_bound(items.begin(), items.end(), std::make_pair(stave, rect.left),
                               [](const std::unique_ptr<TLocMgrData>& item, const std::pair<int, int>& key) {
                                   return item->stave < key.first
                                          || (item->stave == key.first && item->rect.left < key.second);
                               });
    items.insert(at, std::move(record));
    return stored;
}

// Stem lines and groups live outside the base class's records; left here, they would be grouped
// again by the next Prepare.
void CLocMgrBarline::Clear()
{
    CLocMgr::Clear();
    stemLines.clear();
    lineGroups.clear();
}

// Compares columns alone, so pieces far apart in height can share a group. The margin of 2 bridges
// one blank column: a group on columns 100 to 102 takes a piece starting at 104, but not one at
// 105. The pointer goes stale once lineGroups grows.
CLocMgrBarline::TLineGroup* CLocMgrBarline::FindGroup(const XYWHRect& rect)
{
    const int left = rect.x - 2, right = rect.x + rect.width + 2;
    for (TLineGroup& g : lineGroups)
        if (std::max(g.bounds.x, left) < std::min(g.bounds.x + g.bounds.width, right))
            return &g;
    return nullptr;
}

void CLocMgrBarline::Prepare()
{
    std::vector<XYWHRect> aside;
    std::vector<int> found;
    for (const XYWHRect& r : stemLines) {
        // A line that meets no stave has no found[0] to start a group with, so it waits until the
        // groups of the other lines stand.
        if (!owner || owner->FindStavesForRect(r, found) == 0) {
            aside.push_back(r);
            continue;
        }
        if (TLineGroup* g = FindGroup(r)) {
            g->Add(r, found[0]);
        } else {
            lineGroups.emplace_back();
            TLineGroup& fresh = lineGroups.back();
            // Set before Add, whose minimum would otherwise keep the default 0.
            fresh.firstStave = found[0];
            fresh.Add(r, found[0]);
        }
    }
    // Stray pieces may lengthen a group but not found one. The 9999 loses the minimum in Add, so
    // the group's first stave stays as it was.
    for (const XYWHRect& r : aside)
        if (TLineGroup* g = FindGroup(r))
            g->Add(r, 9999);

    std::vector<TLineGroup> checked;
    const CStaveTable* table = owner ? owner->StaveTableRef() : nullptr;
    for (const TLineGroup& g : lineGroups) {
        if (!table || owner->FindStavesForRect(g.bounds, found) == 0)
            continue;
        const int c = g.bounds.x + (g.bounds.width - 1) / 2;
        const int count = std::min(table->count, kMaxStaves);
        // A system is a run of staves joined by LINK_NEXT: with the link on staves 0 and 1 of
        // four, the runs are 0 to 2 and 3 alone. One tall group can yield a checked group for
        // several systems.
        for (int first = 0; first < count;) {
            int last = first;
            while (last + 1 < count && (table->records[size_t(last)].systemLinks & LINK_NEXT))
                ++last;
            bool all = true;
            for (int k = first; k <= last && all; ++k)
                all = std::find(found.begin(), found.end(), k) != found.end() && StavePasses(k, c, g);
            if (all) {
                CStaveCut top{}, bottom{};
                top.x = bottom.x = c;
                InterpolateStaveCut(top, table->records[size_t(first)]);
                InterpolateStaveCut(bottom, table->records[size_t(last)]);
                const int y0 = top.lineY[0];
                // The clamp keeps the index valid when the cut reports no lines or too many.
                const int y1 = bottom.lineY[std::clamp(int(bottom.lineCount), 1, kMaxCutLines) - 1];
                TLineGroup made;
                made.firstStave = first;
                // The checked group gets one piece, from the top line of the first stave to the
                // bottom line of the last; the heights of the stem pieces are given up.
                made.Add({g.bounds.x, y0, g.bounds.width, y1 - y0 + 1}, first);
                checked.push_back(made);
            }
            first = last + 1;
        }
    }
    // EmitAll goes through the groups with one forward index and would pass over a group that came
    // out of stave order.
    std::stable_sort(checked.begin(), checked.end(),
                     [](const TLineGroup& a, const TLineGroup& b) { return a.firstStave < b.firstStave; });
    lineGroups.swap(checked);
}

// The pieces must cover the stave at column c, apart from at most one free stretch at its ends
// that page ink has to bridge.
bool CLocMgrBarline::StavePasses(int stave, int c, const TLineGroup& g) const
{
    const CStaveRecord& st = owner->StaveTableRef()->records[size_t(stave)];
    CStaveCut cut{};
    cut.x = c;
    InterpolateStaveCut(cut, st);
    // The ends may fall short of the outer lines by a quarter spacing: spacing 20 gives 22 / 4 = 5
    // rows.
    const int q = (st.spacing + 2) / 4;
    const int top = cut.lineY[0] + q;
    const int bottom = cut.lineY[std::clamp(int(cut.lineCount), 1, kMaxCutLines) - 1] - q;
    // Pieces by y, merged where they overlap vertically.
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < g.count; ++i)
        rows.emplace_back(g.rects[size_t(i)].y, BottomEdge(g.rects[size_t(i)]));
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : rows) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    std::vector<std::pair<int, int>> free;
    auto add = [&](int from, int to) {
        from = std::max(from, top);
        to = std::min(to, bottom);
        if (from <= to && int(free.size()) < kMaxFreeStretches)
            free.emplace_back(from, to);
    };
    if (merged.empty()) {
        add(top, bottom);
    } else {
        add(top, merged.front().first - 1);
        for (size_t i = 0; i + 1 < merged.size(); ++i) {
            const int from = merged[i].second + 1, to = merged[i + 1].first - 1;
            // An inner gap counts if it holds the trimmed top or bottom row. For rows 105 to 175,
            // pieces 90 to 120 and 140 to 190 leave the gap 121 to 139, which holds neither, so
            // the stave passes without an ink test.
            if ((from <= top && top <= to) || (from <= bottom && bottom <= to))
                add(from, to);
        }
        add(merged.back().second + 1, bottom);
    }
    if (free.empty())
        return true;
    int column = 0;
    if (free.size() != 1 || !HasVerticalLineNear(c, free[0].first, free[0].second, top, bottom, 1, &column))
        return false;
    // A rest's stroke ends in its hook or flag, ink beside the stroke on one side.
    return !InkBesideOneSide(column, free[0].first, free[0].second, g.bounds, q);
}

bool CLocMgrBarline::InkBesideOneSide(int column, int from, int to, const XYWHRect& line, int reach) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || to < from)
        return false;
    int beside = 0;
    for (int y = from; y <= to; ++y) {
        int start = column, end = 0;
        if (bitmap->FindRowRun(start, end, y) != 0)
            continue;
        const bool left = line.x - start > reach, right = end - (line.x + line.width) > reach;
        // Ink reaching out on both sides, as a stave line does, is not counted; a hook on one side
        // is.
        beside += left != right ? 1 : 0;
    }
    return 2 * beside >= to - from + 1;
}

bool CLocMgrBarline::HasFullLine(int left, int right, int top, int bottom) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    const int h = bottom - top + 1;
    if (!bitmap || h <= 0)
        return false;
    for (int x = std::max(left, 0); x <= std::min(right, bitmap->Width() - 1); ++x) {
        // Multiplying both sides avoids rounding: 50 rows need at least 45 of ink.
        const uint16_t* record = bitmap->ColumnRecord(x);
        if (record && 10 * CPageBitmap::CountInkInRecord(top, bottom + 1, record) >= 9 * h)
            return true;
    }
    return false;
}

bool CLocMgrBarline::HasVerticalLineNear(int x, int from, int to, int top, int bottom, int kind, int* column) const
{
    const int h = to - from + 1;
    // The stretch may be at most half the span: of 71 rows, 35 pass and 36 do not.
    if (kind != 1 || 2 * h > bottom - top + 1 || h <= 0)
        return false;
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap)
        return false;
    for (int cx = x - 3; cx <= x + 3; ++cx) {
        if (cx < 0 || cx >= bitmap->Width())
            continue;
        const uint16_t* record = bitmap->ColumnRecord(cx);
        if (!record)
            continue;
        const int ink = CPageBitmap::CountInkInRecord(from, to + 1, record);
        // Exactly 90 percent is too little: of 20 rows, 18 give 900 and fail, 19 give 950 and
        // pass.
        if (ink * 1000 / h <= 900)
            continue;
        if (column)
            *column = cx;
        return true;
    }
    return false;
}

void CLocMgrBarline::MarkInMask(CWorkImageMask& mask) const
{
    CLocMgr::MarkInMask(mask);
    for (const TLineGroup& g : lineGroups)
        for (int i = 0; i < g.count; ++i)
            mask.EraseRect(XYWHToLTRB(g.rects[size_t(i)]));
}

int CLocMgrBarline::MaxOverlap(const LTRBRect& rect) const
{
    int best = CLocMgr::MaxOverlap(rect);
    const XYWHRect box = LTRBToXYWH(rect);
    for (const TLineGroup& g : lineGroups)
        for (int i = 0; i < g.count; ++i)
            best = std::max(best, RectOverlapArea(box, g.rects[size_t(i)]));
    return best;
}

void CLocMgrBarline::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto& record = Item<BarlineData>(i);
    if (record.occupiedOnly & 0xFF)
        return;
    int minWidth = -1;
    // Without a stave localiser the width stays -1, the value EmitAll also passes for line groups.
    if (owner)
        if (const CStaveLocalizer* stave = owner->GetOrCreateStave(record.stave))
            minWidth = stave->params.staveHeight;
    if (CBarlineChunk* barline = builder.AddBarline(cursor, record.builderX, minWidth))
        barline->SetParam(CBarlineChunk::kParamKind, record.type);
}

int CLocMgrBarline::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    CLocMgr::EmitAll(builder, cursor);
    builder.ResetCursor(cursor);
    size_t g = 0;
    int number = 0;
    while (builder.NextSystem(cursor, kNextItem)) {
        const int first = number;
        while (builder.NextStave(cursor, kNextItem)) {
            // number runs on across systems, to be compared with the page's stave indices. A group
            // whose stave does not open a system here is passed over.
            for (; g < lineGroups.size() && lineGroups[g].firstStave <= number; ++g) {
                if (lineGroups[g].firstStave != number || number != first)
                    continue;
                const XYWHRect& b = lineGroups[g].bounds;
                const BuilderStaveItem* item = builder.GetCursorItem(cursor);
                if (!item)
                    continue;
                // The builder's x is relative to the stave item: a group at 500, 3 wide, on an
                // item starting at 80 gives 500 + 1 - 80 = 421.
                if (CBarlineChunk* barline = builder.AddBarline(cursor, b.x + (b.width - 1) / 2 - item->left, -1))
                    barline->SetParam(CBarlineChunk::kParamKind, lineGroups[g].type);
            }
            ++number;
        }
    }
    return 0;
}

int CLocMgrBarline::RemoveOverlapping(const std::vector<ShortRect>& lines)
{
    int removed = 0;
    for (const ShortRect& line : lines) {
        auto hit = std::find_if(lineGroups.begin(), lineGroups.end(), [&](const TLineGroup& g) {
            const XYWHRect& b = g.bounds;
            // Edges are inclusive: a box at x 100, 3 wide, meets a line starting at 102 but not
            // one at 103.
            return b.x <= line.right && line.left <= b.x + b.width - 1 && b.y <= line.bottom
                   && line.top <= b.y + b.height - 1;
        });
        if (hit == lineGroups.end())
            continue;
        lineGroups.erase(hit);
        ++removed;
    }
    return removed;
}
