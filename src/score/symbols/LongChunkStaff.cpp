// The staff's list of spanning-symbol data objects: ownership, records,
// marks and rebuilding.

#include <algorithm>

#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"

namespace {

constexpr std::size_t kLongChunkDataList = 2;

} // namespace

namespace {

std::size_t SlotOf(int32_t id, std::size_t mask)
{
    // Fibonacci hashing: ids are handed out in runs, which this spreads.
    return static_cast<std::size_t>((static_cast<uint32_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

void CStaff::ValidateLongChunkIndex() const
{
    const uint64_t ids = CScoreObject::IdChangeCount();
    if (m_longChunkIndexValid && m_longChunkIndexIds == ids)
        return;
    std::size_t size = 16;
    while (size < 2 * m_longChunkData.size())
        size *= 2;
    m_longChunkIndex.assign(size, LongChunkSlot{});
    m_longChunkTags.resize(m_longChunkData.size());
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < m_longChunkData.size(); ++i) {
        CLongChunkData* data = m_longChunkData[i].get();
        m_longChunkTags[i] = data->GetTag();
        const int32_t dataId = data->GetId();
        std::size_t slot = SlotOf(dataId, mask);
        while (m_longChunkIndex[slot].data && m_longChunkIndex[slot].id != dataId)
            slot = (slot + 1) & mask;
        m_longChunkIndex[slot] = {dataId, static_cast<uint32_t>(i), data};
    }
    m_longChunkIndexValid = true;
    m_longChunkIndexIds = ids;
}

const CStaff::LongChunkSlot* CStaff::FindLongChunkSlot(int32_t id) const
{
    ValidateLongChunkIndex();
    const std::size_t mask = m_longChunkIndex.size() - 1;
    for (std::size_t slot = SlotOf(id, mask);; slot = (slot + 1) & mask) {
        const LongChunkSlot& entry = m_longChunkIndex[slot];
        if (!entry.data)
            return nullptr;
        if (entry.id == id)
            return &entry;
    }
}

bool CStaff::AddLongChunkData(CLongChunkData* data)
{
    if (!data)
        return false;
    if (data->GetStaff() != this) {
        // SetStaff calls back once the object names this staff.
        data->SetStaff(this);
        return true;
    }
    if (GetLongChunkDataIndex(data) < 0) {
        m_longChunkData.emplace_back(data);
        // A valid index with room takes the new last object in place: a
        // rebuild for every object added made a staff's spans quadratic.
        if (m_longChunkIndexValid && 2 * m_longChunkData.size() <= m_longChunkIndex.size()) {
            m_longChunkTags.push_back(data->GetTag());
            const std::size_t mask = m_longChunkIndex.size() - 1;
            const int32_t dataId = data->GetId();
            std::size_t slot = SlotOf(dataId, mask);
            while (m_longChunkIndex[slot].data && m_longChunkIndex[slot].id != dataId)
                slot = (slot + 1) & mask;
            m_longChunkIndex[slot] = {dataId, static_cast<uint32_t>(m_longChunkData.size() - 1), data};
        } else {
            m_longChunkIndexValid = false;
        }
    }
    return true;
}

CLongChunkData* CStaff::FindLongChunkData(int32_t id) const
{
    // The last listed object with the id.
    const LongChunkSlot* slot = FindLongChunkSlot(id);
    return slot ? slot->data : nullptr;
}

int CStaff::GetLongChunkDataIndex(const CLongChunkData* data) const
{
    if (!data)
        return -1;
    const LongChunkSlot* slot = FindLongChunkSlot(data->GetId());
    if (!slot)
        return -1;
    if (slot->data == data)
        return static_cast<int>(slot->index);
    // Another object listed later shares the id: look the pointer up.
    for (std::size_t i = 0; i < m_longChunkData.size(); ++i)
        if (m_longChunkData[i].get() == data)
            return static_cast<int>(i);
    return -1;
}

void CStaff::MoveLongChunkData(CLongChunkData* data, int index)
{
    const int from = GetLongChunkDataIndex(data);
    if (from < 0)
        return;
    std::unique_ptr<CLongChunkData> owned = std::move(m_longChunkData[static_cast<std::size_t>(from)]);
    m_longChunkData.erase(m_longChunkData.begin() + from);
    const auto to = index >= 0 && static_cast<std::size_t>(index) <= m_longChunkData.size()
                        ? m_longChunkData.begin() + index
                        : m_longChunkData.end();
    m_longChunkData.insert(to, std::move(owned));
    m_longChunkIndexValid = false;
}

std::unique_ptr<CLongChunkData> CStaff::RemoveLongChunkData(CLongChunkData* data)
{
    std::unique_ptr<CLongChunkData> taken;
    const int at = GetLongChunkDataIndex(data);
    if (at < 0)
        return taken;
    taken = std::move(m_longChunkData[static_cast<std::size_t>(at)]);
    m_longChunkData.erase(m_longChunkData.begin() + at);
    m_longChunkIndexValid = false;
    return taken;
}

void CStaff::UpdateLongChunkData()
{
    // By index: a rebuild may not add or remove objects, but must not crash if one does.
    for (std::size_t i = 0; i < m_longChunkData.size(); ++i)
        m_longChunkData[i]->RebuildMeasureChunks();
}

void CStaff::RefreshLongChunkData()
{
    for (std::size_t i = 0; i < m_longChunkData.size(); ++i)
        m_longChunkData[i]->LayoutMeasureChunks();
}

void CStaff::UnhighlightLongChunkData()
{
    for (const auto& data : m_longChunkData)
        data->Unhighlight();
}

void CStaff::DeleteLongChunkDataUndoable(CEditTransaction* transaction)
{
    // Deleting takes the object out of the list; last first keeps the walk simple.
    while (!m_longChunkData.empty()) {
        CLongChunkData* data = m_longChunkData.back().get();
        const std::size_t before = m_longChunkData.size();
        data->DeleteUndoable(transaction);
        if (m_longChunkData.size() == before && m_longChunkData.back().get() == data) {
            // Not deleted (no transaction to delete through): leave the rest as well.
            break;
        }
    }
}

void CStaff::NotifyLongChunkData(CEditTransaction* transaction)
{
    // On a snapshot: a moved or deleted object leaves the list.
    std::vector<CLongChunkData*> snapshot;
    snapshot.reserve(m_longChunkData.size());
    for (const auto& data : m_longChunkData)
        snapshot.push_back(data.get());
    for (CLongChunkData* data : snapshot)
        data->FixStaffUndoable(transaction);
}

void CStaff::LinkLongChunkData(CScoreObject* object)
{
    if (!object || !IsSpanningDataTag(object->GetTag()) || m_pendingIds.size() < 3)
        return;
    auto* data = dynamic_cast<CLongChunkData*>(object);
    if (!data)
        return;
    const auto& ids = m_pendingIds[kLongChunkDataList];
    // Only the staff that the record itself names adopts it: one owner per object.
    if (std::find(ids.begin(), ids.end(), data->GetId()) == ids.end()
        || data->GetPendingStaffId() != GetId())
        return;
    if (data->GetStaff() && data->GetStaff() != this)
        return;
    AddLongChunkData(data);
}

void CStaff::WriteLongChunkDataIds(CEnfWriteStream& stream, bool markedOnly) const
{
    std::vector<int32_t> ids;
    for (const auto& data : m_longChunkData)
        if (!markedOnly || data->IsMarked())
            ids.push_back(data->GetId());
    stream.WriteIdList(ids);
}

void CStaff::WriteLongChunkData(CEnfWriteStream& stream, bool markedOnly) const
{
    for (const auto& data : m_longChunkData)
        if (!markedOnly || data->IsMarked())
            data->WriteWithHeader(stream);
}

void CStaff::CollectLongChunkData(ScoreObjectList& list) const
{
    for (const auto& data : m_longChunkData)
        data->CollectObjects(list);
}

void CStaff::MarkLongChunkData(bool value)
{
    for (const auto& data : m_longChunkData)
        data->CScoreObject::SetMarked(value);
}

bool CStaff::UpdateLongChunkDataMarks()
{
    bool marked = false;
    for (const auto& data : m_longChunkData)
        if (data->UpdateMarked())
            marked = true;
    return marked;
}

void CStaff::DestroyLongChunkData()
{
    // Destructors that call back find the list empty.
    std::vector<std::unique_ptr<CLongChunkData>> doomed = std::move(m_longChunkData);
    m_longChunkData.clear();
    m_longChunkIndexValid = false;
    doomed.clear();
}

void CStaff::TakeLongChunkDataFrom(CStaff& other)
{
    if (&other == this)
        return;
    std::vector<std::unique_ptr<CLongChunkData>> moved = std::move(other.m_longChunkData);
    other.m_longChunkData.clear();
    other.m_longChunkIndexValid = false;
    for (auto& data : moved) {
        data->ForgetStaff();
        data.release()->SetStaff(this);
    }
}
