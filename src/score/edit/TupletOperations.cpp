/*
 * Performs and reverses edits to a tuplet's bracket heights and ratio. Each constructor pairs the
 * tuplet's present value with the new one; Execute later finds the tuplet again by its stored ids
 * and writes the new value, or returns false with nothing changed if it is gone. An inverse is
 * built from the operation itself, so it needs no live tuplet.
 */
#include "score/edit/TupletOperations.h"

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/Tuplet.h"

namespace {

CTupletChunkData* AsTuplet(CLongChunkData* data)
{
    return data && data->GetTag() == CTupletChunkData::kTag ? dynamic_cast<CTupletChunkData*>(data)
                                                            : nullptr;
}

int32_t SystemIdOf(const CLongChunkEnd* end)
{
    const CMeasure* measure = end ? end->GetMeasure() : nullptr;
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetId() : 0;
}

} // namespace

COpTupletParam::COpTupletParam(CTupletChunkData& tuplet, int index, int32_t height)
    : CLongChunkValueOperation(tuplet, tuplet.GetBracketHeight(index), height), m_index(index)
{
}

bool COpTupletParam::Execute()
{
    CTupletChunkData* tuplet = AsTuplet(ResolveData());
    if (!tuplet)
        return false;
    tuplet->SetBracketHeight(m_index, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpTupletParam::CreateInverse()
{
    return std::make_unique<COpTupletParam>(*this, true);
}

COpTupletSetData::COpTupletSetData(CTupletChunkData& tuplet, int actual, int normal,
                                   std::string label)
    : CScoreValueOperation(
          TupletRatio{tuplet.GetActualCount(), tuplet.GetNormalCount(), tuplet.GetLabel()},
          TupletRatio{actual, normal, std::move(label)})
{
    SetPathFromStaff(tuplet.GetStaff());
    SetPathId(kChunk, tuplet.GetId());
    // Taken while the tuplet is at hand, because MarkStale has only the stored ids to work with.
    // The inverse copies them and so marks the same two systems.
    m_endSystemIds = {SystemIdOf(tuplet.GetBegin()), SystemIdOf(tuplet.GetEnd())};
}

void COpTupletSetData::MarkStale(CStaleMark& mark) const
{
    for (const int32_t id : m_endSystemIds)
        mark.MarkSystem(id);
}

bool COpTupletSetData::Execute()
{
    if (!Resolve())
        return false;
    auto* staff = static_cast<CStaff*>(PathObject(kStaff));
    // The path is resolved down to the staff only; the tuplet is looked up there by its chunk id,
    // and another kind of object under that id counts as not found.
    CTupletChunkData* tuplet =
        staff ? AsTuplet(staff->FindLongChunkData(GetIds()[kChunk])) : nullptr;
    if (!tuplet)
        return false;
    tuplet->SetRatio(m_newValue.actual, m_newValue.normal, m_newValue.label);
    return true;
}

std::unique_ptr<COperation> COpTupletSetData::CreateInverse()
{
    return std::make_unique<COpTupletSetData>(*this, true);
}
