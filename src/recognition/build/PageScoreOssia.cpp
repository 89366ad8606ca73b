// Ossia staves found on a page: an ossia staff above the staff they belong
// to, ossia chunks over their columns and the item table following the
// stave table.

#include <algorithm>
#include <unordered_map>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/SpanLines.h"

namespace {

bool IsOssiaRecord(const CStaveRecord& r)
{
    return r.skipMark != 0;
}

} // namespace

int CPageScoreBuilder::AddOssias(const CStaveTable& table)
{
    if (!part || state < kStavesTaken)
        return 0;
    CSystemManager& manager = part->GetSystemManager();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    struct Group {
        int first, last;
    };
    std::vector<Group> groups;
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        groups.push_back({first, last});
        first = last + 1;
    }
    // The item table must be the one this table's groups made.
    if (groups.size() != items.size())
        return 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        size_t normal = 0;
        for (int k = groups[g].first; k <= groups[g].last; ++k)
            normal += !IsOssiaRecord(table.records[size_t(k)]);
        if (normal != items[g].staves.size())
            return 0;
    }

    // Per record its staff: the staves of the old items, then for each ossia
    // the ossia staff above the staff of the stave below it.
    std::vector<CStaff*> staffOf(size_t(count), nullptr);
    std::unordered_map<CStaff*, CStaff*> ossiaOf;
    for (size_t g = 0; g < groups.size(); ++g) {
        size_t next = 0;
        for (int k = groups[g].first; k <= groups[g].last; ++k)
            if (!IsOssiaRecord(table.records[size_t(k)]))
                staffOf[size_t(k)] = manager.GetStaff(items[g].staves[next++].staveId);
    }
    std::vector<int> ossias;
    for (const Group& group : groups)
        for (int k = group.first; k <= group.last; ++k) {
            if (!IsOssiaRecord(table.records[size_t(k)]))
                continue;
            ossias.push_back(k);
            int below = k + 1;
            while (below <= group.last && IsOssiaRecord(table.records[size_t(below)]))
                ++below;
            CStaff* owner = below <= group.last ? staffOf[size_t(below)] : nullptr;
            if (!owner || owner->IsOssia())
                continue;
            CStaff*& ossia = ossiaOf[owner];
            if (!ossia)
                ossia = owner->GetOssiaAbove(owner->CountOssiaAbove() - 1);
            if (!ossia && manager.CanAddStaff()) {
                const int position = owner->GetIndex();
                ossia = manager.InsertStaff(NewId(), CStaff::kOssiaAbove, position);
                manager.CreateStaffMeasuresUndoable(position, transaction.get());
                for (int s = 0; s < manager.GetSystemCount(); ++s)
                    if (CMeasure* m = manager.GetSystem(s)->GetMeasure(position))
                        m->SetShown(false);
            }
            staffOf[size_t(k)] = ossia;
        }
    if (ossias.empty())
        return 0;

    // The item table again, one stave item per record.
    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<BuilderStaveItem> staves;
        size_t next = 0;
        for (int k = groups[g].first; k <= groups[g].last; ++k) {
            const CStaveRecord& r = table.records[size_t(k)];
            BuilderStaveItem st = IsOssiaRecord(r) ? MakeStaveItem(r, k > groups[g].first) : items[g].staves[next++];
            st.secondStave = IsPairSecond(table, groups[g].first, groups[g].last, k);
            CStaff* staff = staffOf[size_t(k)];
            st.staveId = staff ? staff->GetIndex() : -1;
            items[g].top = std::min(items[g].top, st.top);
            items[g].bottom = std::max(items[g].bottom, st.bottom);
            staves.push_back(st);
        }
        items[g].staves = std::move(staves);
    }
    IndexItems();

    // The chunks wait until the barlines have split the systems into bars.
    for (int k : ossias)
        pendingOssias.push_back({k, table.records[size_t(k)].startX, table.records[size_t(k)].endX});
    return int(ossias.size());
}

int CPageScoreBuilder::PlaceOssias()
{
    int made = 0;
    SaveCursors();
    for (const PendingOssia& o : pendingOssias)
        if (SeekCursor(kBuilderCursors - 1, o.linear) && AddOssia(kBuilderCursors - 1, o.left, o.right))
            ++made;
    RestoreCursors();
    pendingOssias.clear();
    return made;
}

COssiaChunkData* CPageScoreBuilder::AddOssia(int n, int left, int right)
{
    BuilderPlace from, to;
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave || right <= left || !LocateMeasure(n, left, from) || !LocateMeasure(n, right, to)
        || !from.measure->IsOssia())
        return nullptr;
    int32_t begin = std::max(0, PositionInMeasure(from));
    int32_t end = std::clamp(PositionInMeasure(to), 0, COssiaChunkData::kRightEdge);
    // An end just past a barline (the ossia's own closing line) belongs to
    // the bar before it, a begin just before one to the bar after it.
    if (to.system != from.system && end < COssiaChunkData::kSnapLow) {
        CSystem* before = from.system;
        while (before->GetNext() && before->GetNext() != to.system)
            before = before->GetNext();
        if (before->GetNext() == to.system && before->GetMeasure(stave->staveId)) {
            to.system = before;
            to.measure = before->GetMeasure(stave->staveId);
            end = COssiaChunkData::kRightEdge;
        }
    }
    if (to.system != from.system && begin > COssiaChunkData::kSnapHigh && from.system->GetNext()
        && from.system->GetNext()->GetMeasure(stave->staveId)) {
        from.system = from.system->GetNext();
        from.measure = from.system->GetMeasure(stave->staveId);
        begin = 0;
    }
    COssiaChunkData* ossia =
        COssiaChunkData::CreateOssiaUndoable(transaction.get(), *from.measure, begin, *to.measure, end);
    if (!ossia)
        return nullptr;
    ossia->SnapEnds(transaction.get());
    // The measures it spans show, with the ossia stave's lines.
    const int lines = stave->lineCount > 1 ? stave->lineCount : CMeasure::kDefaultLineCount;
    const int32_t spacing = std::max<int32_t>(1, ToUnits(stave->bottom - stave->top) / std::max(1, lines - 1));
    for (CSystem* system = from.system; system; system = system->GetNext()) {
        if (CMeasure* m = system->GetMeasure(stave->staveId)) {
            m->SetShown(true);
            m->SetLineCount(lines);
            m->SetParam(CMeasure::kLineSpacing, spacing);
        }
        if (system == to.system)
            break;
    }
    return ossia;
}
