/*
 * Edits the grid of a part as undoable operations: staves, systems, measures swapped between
 * cells, barlines and jumps. An operation finds its target by ids, not by a kept pointer, since a
 * deleted object can come back as a new one under its old id; Execute looks the ids up each time
 * and answers false when that fails. Insertions and deletions create each other as inverses from
 * stored ids and positions. Value operations hand the present value to their base when
 * constructed, so they must be built before the change is made. Barline and jump operations
 * resolve through the shared helpers further down.
 */
#include "score/edit/GridOperations.h"

#include <algorithm>

#include "score/edit/MeasureOperations.h"
#include "midi/MidiInstrument.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

namespace {

// Either neighbouring system may be missing, so the previous one is asked first, then the next.
// The barline's own part is the fallback for one that touches no system.
CPart* PartOfBarline(const CBarlineChunk& barline)
{
    if (barline.GetPreviousSystem())
        return barline.GetPreviousSystem()->GetPart();
    if (barline.GetNextSystem())
        return barline.GetNextSystem()->GetPart();
    return barline.GetPart();
}

} // namespace

// ------------------------------------------------------------ free routines

bool DeleteStaffFromGrid(CStaff& staff)
{
    CSystemManager* manager = staff.GetSystemManager();
    // Only a staff its manager lists reaches RemoveStaff; for any other the grid stays as it is
    // and the answer is false.
    if (!manager || manager->GetStaffIndex(&staff) == CSystemManager::kNotListed)
        return false;
    manager->RemoveStaff(&staff);
    return true;
}

void SetStaffNameAndAbbreviation(CStaff& staff, const std::string& name, const std::string& abbreviation)
{
    staff.SetName(name);
    staff.SetAbbreviation(abbreviation);
}

// keepEndBarline decides which bounding barline outlives the system: true keeps the end one and
// gives up the start one, the same reading COpSystemDel uses when it records an id. The removal
// list is optional; COpSystemDel passes null.
bool DeleteSystemFromGrid(CSystem& system, bool keepEndBarline, RemovalList* removed)
{
    if (!system.GetSystemManager())
        return false;
    system.Remove(keepEndBarline, removed);
    return true;
}

// ------------------------------------------------------------ staves

COpStaffIns::COpStaffIns(CPart& part, int position, int32_t staffId, int32_t ossiaKind)
    : m_position(position), m_staffId(staffId), m_ossiaKind(ossiaKind)
{
    SetPathFromPart(&part);
}

COpStaffIns::COpStaffIns(const CScoreAtomOperation& path, int position, int32_t staffId, int32_t ossiaKind)
    : CScoreAtomOperation(path, true), m_position(position), m_staffId(staffId), m_ossiaKind(ossiaKind)
{
    // The path was copied from a deletion and still names the staff. The insertion resolves its
    // path while that staff does not exist, so the id is cleared there and kept in m_staffId
    // alone.
    SetPathId(kStaff, 0);
}

bool COpStaffIns::Execute()
{
    if (!Resolve())
        return false;
    auto* part = static_cast<CPart*>(PathObject(kPart));
    CSystemManager& manager = part->GetSystemManager();
    // Two staves with one id would make every later lookup by id ambiguous. Both checks come
    // before the insertion, so a refusal leaves the part unchanged.
    if (manager.FindStaffById(m_staffId) || !manager.CanAddStaff())
        return false;
    manager.InsertStaff(m_staffId, m_ossiaKind, m_position);
    return true;
}

std::unique_ptr<COperation> COpStaffIns::CreateInverse()
{
    // Passing the id on lets undo, redo and a second undo all speak of the same staff id, which
    // other steps in the history may refer to as well.
    return std::make_unique<COpStaffDel>(*this, m_staffId, m_position, m_ossiaKind);
}

// Position and ossia kind are read now, because the staff is gone by the time the inverse needs
// them.
COpStaffDel::COpStaffDel(CStaff& staff) : m_position(staff.GetIndex()), m_ossiaKind(staff.GetOssiaKind())
{
    SetPathFromStaff(&staff);
}

COpStaffDel::COpStaffDel(const CScoreAtomOperation& path, int32_t staffId, int position, int32_t ossiaKind)
    : CScoreAtomOperation(path, true), m_position(position), m_ossiaKind(ossiaKind)
{
    // The reverse of the insertion's step: the copied path has no staff id, and without one
    // Resolve could not lead Execute to the staff to delete.
    SetPathId(kStaff, staffId);
}

bool COpStaffDel::Execute()
{
    if (!Resolve())
        return false;
    return DeleteStaffFromGrid(*static_cast<CStaff*>(PathObject(kStaff)));
}

std::unique_ptr<COperation> COpStaffDel::CreateInverse()
{
    return std::make_unique<COpStaffIns>(*this, m_position, GetIds()[kStaff], m_ossiaKind);
}

COpStaffBracketing::COpStaffBracketing(CStaff& staff, int32_t flags)
    : CScoreValueOperation(staff.GetBracketing(), flags)
{
    SetPathFromStaff(&staff);
}

bool COpStaffBracketing::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CStaff*>(PathObject(kStaff))->SetBracketing(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStaffBracketing::CreateInverse()
{
    return std::make_unique<COpStaffBracketing>(*this, true);
}

// The complete set of maps is kept as old and as new value, so an undo restores the whole set even
// if a single map differed.
COpStaffDrumSet::COpStaffDrumSet(CStaff& staff, const CDrumMapSet& maps)
    : CScoreValueOperation(staff.GetDrumMaps(), maps)
{
    SetPathFromStaff(&staff);
}

bool COpStaffDrumSet::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CStaff*>(PathObject(kStaff))->SetDrumMaps(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStaffDrumSet::CreateInverse()
{
    return std::make_unique<COpStaffDrumSet>(*this, true);
}

// The old value is taken from GetName only when the staff has a name of its own; otherwise it is
// the empty string. An undo then brings back the state without an own name instead of turning
// whatever GetName answers into one. The abbreviation is treated separately in the same way, so
// one can be empty and the other not.
COpStaffNameAbbr::COpStaffNameAbbr(CStaff& staff, const std::string& name, const std::string& abbreviation)
    : CScoreValueOperation({staff.GetOwnName().empty() ? std::string() : staff.GetName(),
                            staff.GetOwnAbbreviation().empty() ? std::string() : staff.GetAbbreviation()},
                           {name, abbreviation})
{
    SetPathFromStaff(&staff);
}

bool COpStaffNameAbbr::Execute()
{
    if (!Resolve())
        return false;
    SetStaffNameAndAbbreviation(*static_cast<CStaff*>(PathObject(kStaff)), m_newValue.first, m_newValue.second);
    return true;
}

std::unique_ptr<COperation> COpStaffNameAbbr::CreateInverse()
{
    return std::make_unique<COpStaffNameAbbr>(*this, true);
}

COpStaffTemplate::COpStaffTemplate(CStaff& staff, int32_t number)
    : CScoreValueOperation(staff.GetTemplateNumber(), number)
{
    SetPathFromStaff(&staff);
}

bool COpStaffTemplate::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CStaff*>(PathObject(kStaff))->SetInstrumentIndex(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStaffTemplate::CreateInverse()
{
    return std::make_unique<COpStaffTemplate>(*this, true);
}

// A voice that follows the template records 255 as its old program, not the instrument it has at
// the moment. Storing that instrument would pin the voice to it after an undo.
COpStaffVoiceInstr::COpStaffVoiceInstr(CStaff& staff, int voice, int program)
    : CScoreValueOperation(staff.VoiceFollowsTemplate(voice) ? 255 : staff.GetVoiceInstrument(voice), program),
      m_voice(voice)
{
    SetPathFromStaff(&staff);
}

bool COpStaffVoiceInstr::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CStaff*>(PathObject(kStaff))->SetVoiceProgram(m_voice, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStaffVoiceInstr::CreateInverse()
{
    return std::make_unique<COpStaffVoiceInstr>(*this, true);
}

// A voice may have no record yet. Its old value is then kFollowTransposition, so the null pointer
// is not read and the inverse still has a defined value to set.
COpStaffVoiceTransposition::COpStaffVoiceTransposition(CStaff& staff, int voice, int32_t transposition)
    : CScoreValueOperation(staff.PeekVoiceRecord(voice) ? staff.PeekVoiceRecord(voice)->GetStoredTransposition()
                                                        : CMidiInstrument::kFollowTransposition,
                           transposition),
      m_voice(voice)
{
    SetPathFromStaff(&staff);
}

bool COpStaffVoiceTransposition::CanMerge(const COperation& later) const
{
    // The base check must come first, as the cast relies on it to have established that the later
    // operation is of this type. The voices must match too: the operation holds one voice index,
    // so a change to voice 0 cannot take in one to voice 1.
    return CScoreValueOperation::CanMerge(later) &&
           static_cast<const COpStaffVoiceTransposition&>(later).m_voice == m_voice;
}

bool COpStaffVoiceTransposition::Execute()
{
    if (!Resolve())
        return false;
    // Without a voice record there is nothing to set, yet the answer stays true; only a path that
    // does not resolve counts as failure, which would make Record drop the operation.
    if (CMidiInstrument* instrument = static_cast<CStaff*>(PathObject(kStaff))->PeekVoiceRecord(m_voice))
        instrument->SetTransposition(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStaffVoiceTransposition::CreateInverse()
{
    return std::make_unique<COpStaffVoiceTransposition>(*this, true);
}

// ------------------------------------------------------------ measures as grid cells

COpSwapMeasures::COpSwapMeasures(CStaff& staffA, CSystem& systemA, CStaff& staffB, CSystem& systemB)
{
    // The first cell, staff A in system A, goes into the operation's own path; the second is kept
    // as a separate set of ids. Its part id is copied from the first, so both cells must lie in
    // the same part.
    SetPathFromStaff(&staffA);
    SetPathFromSystem(&systemA, true);
    m_secondIds[kPart] = GetIds()[kPart];
    m_secondIds[kSystem] = systemB.GetId();
    m_secondIds[kStaff] = staffB.GetId();
}

// The unnamed bool only tells this constructor from the copy constructor. Nothing is exchanged,
// because swapping the same two cells once more restores them.
COpSwapMeasures::COpSwapMeasures(const COpSwapMeasures& other, bool)
    : CScoreAtomOperation(other, true), m_secondIds(other.m_secondIds)
{
}

bool COpSwapMeasures::Execute()
{
    if (!Resolve())
        return false;
    ObjectPath second{};
    // The second cell is resolved before anything is touched, so if it cannot be found the first
    // one keeps its measure.
    if (!ResolvePath(GetScore(), m_secondIds, second, 0))
        return false;
    auto* part = static_cast<CPart*>(PathObject(kPart));
    auto* systemA = static_cast<CSystem*>(PathObject(kSystem));
    auto* systemB = static_cast<CSystem*>(second[kSystem]);
    // The manager wants systems by index. The indices are read at this moment because inserting or
    // removing systems shifts them, while the stored ids stay the same.
    part->GetSystemManager().SwapMeasures(static_cast<CStaff*>(PathObject(kStaff)), systemA->GetIndex(),
                                          static_cast<CStaff*>(second[kStaff]), systemB->GetIndex());
    return true;
}

std::unique_ptr<COperation> COpSwapMeasures::CreateInverse()
{
    return std::make_unique<COpSwapMeasures>(*this, true);
}

// ------------------------------------------------------------ systems

COpSystemIns::COpSystemIns(CPart& part, int32_t systemId, int32_t barlineId, int position, bool takeEndSide)
    : m_systemId(systemId), m_barlineId(barlineId), m_position(position), m_takeEndSide(takeEndSide)
{
    SetPathFromPart(&part);
}

COpSystemIns::COpSystemIns(const CScoreAtomOperation& path, int32_t systemId, int32_t barlineId, int position,
                           bool takeEndSide)
    : CScoreAtomOperation(path, true), m_systemId(systemId), m_barlineId(barlineId), m_position(position),
      m_takeEndSide(takeEndSide)
{
    // The system does not exist while the insertion resolves its path, so its id is cleared there
    // and kept in m_systemId.
    SetPathId(kSystem, 0);
}

bool COpSystemIns::Execute()
{
    if (!Resolve())
        return false;
    CSystemManager& manager = static_cast<CPart*>(PathObject(kPart))->GetSystemManager();
    // An inserted system brings one barline with it, so both ids must be free; if either is taken,
    // neither object is created.
    if (manager.FindSystemById(m_systemId) || manager.FindBarlineById(m_barlineId))
        return false;
    manager.InsertSystem(m_systemId, m_barlineId, m_position, m_takeEndSide);
    return true;
}

std::unique_ptr<COperation> COpSystemIns::CreateInverse()
{
    // The side flag passes over unchanged and becomes the deletion's keepEndBarline, and
    // COpSystemDel hands it back the same way. Reversing it in one direction would make undo work
    // on the wrong one of the two barlines.
    return std::make_unique<COpSystemDel>(*this, m_systemId, m_barlineId, m_position, m_takeEndSide);
}

COpSystemDel::COpSystemDel(CSystem& system, bool keepEndBarline)
    : m_barlineId(0), m_position(system.GetIndex()), m_keepEndBarline(keepEndBarline)
{
    // One of the two bounding barlines goes with the system. With start barline 7 and end barline
    // 8, keepEndBarline true records 7 and false records 8. The id is read before the deletion so
    // that the inverse can create the barline under it again; 0 means there was none.
    const CBarlineChunk* removed = keepEndBarline ? system.GetStartBarline() : system.GetEndBarline();
    m_barlineId = removed ? removed->GetId() : 0;
    SetPathFromSystem(&system, true);
}

COpSystemDel::COpSystemDel(const CScoreAtomOperation& path, int32_t systemId, int32_t barlineId, int position,
                           bool keepEndBarline)
    : CScoreAtomOperation(path, true), m_barlineId(barlineId), m_position(position),
      m_keepEndBarline(keepEndBarline)
{
    SetPathId(kSystem, systemId);
}

bool COpSystemDel::Execute()
{
    if (!Resolve())
        return false;
    return DeleteSystemFromGrid(*static_cast<CSystem*>(PathObject(kSystem)), m_keepEndBarline, nullptr);
}

std::unique_ptr<COperation> COpSystemDel::CreateInverse()
{
    return std::make_unique<COpSystemIns>(*this, GetIds()[kSystem], m_barlineId, m_position, m_keepEndBarline);
}

// The parameter number is kept beside the values, since it says where to write and is the same for
// doing and undoing.
COpSystemFavSysParam::COpSystemFavSysParam(CSystem& system, int number, int32_t value)
    : CScoreValueOperation(system.GetParam(number), value), m_number(number)
{
    SetPathFromSystem(&system, true);
}

bool COpSystemFavSysParam::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CSystem*>(PathObject(kSystem))->SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpSystemFavSysParam::CreateInverse()
{
    return std::make_unique<COpSystemFavSysParam>(*this, true);
}

COpSystemResize::COpSystemResize(CSystem& system, int32_t width) : CScoreValueOperation(system.GetWidth(), width)
{
    m_mergeKind = kMergeKind;
    SetPathFromSystem(&system, true);
}

bool COpSystemResize::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CSystem*>(PathObject(kSystem))->SetWidth(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpSystemResize::CreateInverse()
{
    return std::make_unique<COpSystemResize>(*this, true);
}

COpSystemSetMultiRest::COpSystemSetMultiRest(CSystem& system, int32_t count)
    : CScoreValueOperation(system.GetMultiRest(), count)
{
    SetPathFromSystem(&system, true);
}

bool COpSystemSetMultiRest::Execute()
{
    if (!Resolve())
        return false;
    static_cast<CSystem*>(PathObject(kSystem))->SetMultiRest(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpSystemSetMultiRest::CreateInverse()
{
    return std::make_unique<COpSystemSetMultiRest>(*this, true);
}


// ------------------------------------------------------------ barlines and jumps

CPart* PartOfPath(CScoreObject* object)
{
    return static_cast<CPart*>(object);
}

// A barline is found by its id within the part, so the path needs neither system nor staff. The
// last id is the jump's, 0 here because no jump is meant.
void SetBarlinePath(CScoreAtomOperationAccess& operation, const CBarlineChunk& barline)
{
    operation.SetPartAndIds(PartOfBarline(barline), barline.GetId(), 0);
}

// A jump is reached through its barline, so both ids are stored. For a jump attached to no
// barline, null and 0 are passed on instead of reading through the null pointer.
void SetJumpPath(CScoreAtomOperationAccess& operation, const CJumpChunk& jump)
{
    const CBarlineChunk* barline = jump.GetBarline();
    operation.SetPartAndIds(barline ? PartOfBarline(*barline) : nullptr, barline ? barline->GetId() : 0,
                            jump.GetId());
}

// Gives null when the part no longer resolves or holds no barline with this id. The operations
// below turn that into a false answer before changing anything, so each must test the result.
CBarlineChunk* ResolveBarline(CScoreAtomOperationAccess& operation)
{
    CPart* part = operation.ResolvePart();
    return part ? part->GetSystemManager().FindBarlineById(operation.GetIds()[CScoreAtomOperation::kChunk])
                : nullptr;
}

// Searches only the barline named in the path, so a jump with the same id on another barline is
// not found.
CJumpChunk* ResolveJump(CScoreAtomOperationAccess& operation)
{
    CBarlineChunk* barline = ResolveBarline(operation);
    return barline ? barline->FindJumpById(operation.GetIds()[CScoreAtomOperation::kChild]) : nullptr;
}

COpBarlineParam::COpBarlineParam(CBarlineChunk& barline, int index, int32_t value)
    : CBarlineValueOperation<int32_t>(barline.GetParam(index), value), m_index(index)
{
    SetBarlinePath(*this, barline);
}

bool COpBarlineParam::Execute()
{
    CBarlineChunk* barline = ResolveBarline(*this);
    if (!barline)
        return false;
    barline->SetParam(m_index, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpBarlineParam::CreateInverse()
{
    return std::make_unique<COpBarlineParam>(*this, true);
}

COpBarlineAltRepeatNum::COpBarlineAltRepeatNum(CBarlineChunk& barline, int32_t number)
    : CBarlineValueOperation<int32_t>(barline.GetAltEndingStart(), number)
{
    SetBarlinePath(*this, barline);
}

bool COpBarlineAltRepeatNum::Execute()
{
    CBarlineChunk* barline = ResolveBarline(*this);
    if (!barline)
        return false;
    barline->SetAltEndingStart(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpBarlineAltRepeatNum::CreateInverse()
{
    return std::make_unique<COpBarlineAltRepeatNum>(*this, true);
}

COpBarlineAltRepeatEnd::COpBarlineAltRepeatEnd(CBarlineChunk& barline, bool value)
    : CBarlineValueOperation<bool>(barline.GetAltEndingEnd(), value)
{
    SetBarlinePath(*this, barline);
}

bool COpBarlineAltRepeatEnd::Execute()
{
    CBarlineChunk* barline = ResolveBarline(*this);
    if (!barline)
        return false;
    barline->SetAltEndingEnd(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpBarlineAltRepeatEnd::CreateInverse()
{
    return std::make_unique<COpBarlineAltRepeatEnd>(*this, true);
}

COpJumpSymbolIns::COpJumpSymbolIns(CBarlineChunk& barline, int32_t jumpId, int kind)
    : m_jumpId(jumpId), m_kind(kind)
{
    SetBarlinePath(*this, barline);
}

COpJumpSymbolIns::COpJumpSymbolIns(const CScoreAtomOperation& path, int32_t jumpId, int kind)
    : CBarlineAtomOperation(path), m_jumpId(jumpId), m_kind(kind)
{
    // The copied path carries the deleted jump's id. It is cleared because the jump does not exist
    // yet; ResolveBarline reads only the barline's entry, and the id to create is in m_jumpId.
    SetPathId(kChild, 0);
}

bool COpJumpSymbolIns::Execute()
{
    CBarlineChunk* barline = ResolveBarline(*this);
    // A second jump with this id on the barline would leave FindJumpById, and so every later jump
    // operation, without a unique target.
    if (!barline || barline->FindJumpById(m_jumpId))
        return false;
    // Each Execute creates a new jump under the same id. Pointers to an earlier object do not
    // survive undo and redo, but operations that hold the id find the new one.
    barline->AddJump(std::make_unique<CJumpChunk>(m_jumpId, m_kind));
    return true;
}

std::unique_ptr<COperation> COpJumpSymbolIns::CreateInverse()
{
    return std::make_unique<COpJumpSymbolDel>(*this, m_jumpId, m_kind);
}

// The kind is copied now because the inverse needs it to create the jump again after this object
// is gone.
COpJumpSymbolDel::COpJumpSymbolDel(CJumpChunk& jump) : m_kind(jump.GetKind())
{
    SetJumpPath(*this, jump);
}

COpJumpSymbolDel::COpJumpSymbolDel(const CScoreAtomOperation& path, int32_t jumpId, int kind)
    : CBarlineAtomOperation(path), m_kind(kind)
{
    SetPathId(kChild, jumpId);
}

bool COpJumpSymbolDel::Execute()
{
    CJumpChunk* jump = ResolveJump(*this);
    if (!jump)
        return false;
    // RemoveJump hands over ownership, so the jump is destroyed when this function returns and
    // must not be used afterwards.
    std::unique_ptr<CJumpChunk> removed = jump->GetBarline()->RemoveJump(jump);
    return removed != nullptr;
}

std::unique_ptr<COperation> COpJumpSymbolDel::CreateInverse()
{
    // The id is read from this operation's path and passed by value, so the new insertion can
    // clear the entry in its own copy of the path without losing it.
    return std::make_unique<COpJumpSymbolIns>(*this, GetIds()[kChild], m_kind);
}

// The position word and the offset form one value. Both are recorded and set together, so an undo
// restores the pair even when only one of them changed.
COpJumpSymbolPos::COpJumpSymbolPos(CJumpChunk& jump, int32_t positionWord, int32_t xOffset)
    : CBarlineValueOperation<std::pair<int32_t, int32_t>>({jump.GetPositionWord(), jump.GetXOffset()}, {positionWord, xOffset})
{
    m_mergeKind = kMergeKind;
    SetJumpPath(*this, jump);
}

bool COpJumpSymbolPos::Execute()
{
    CJumpChunk* jump = ResolveJump(*this);
    if (!jump)
        return false;
    jump->SetPosition(m_newValue.first, m_newValue.second);
    return true;
}

std::unique_ptr<COperation> COpJumpSymbolPos::CreateInverse()
{
    return std::make_unique<COpJumpSymbolPos>(*this, true);
}

COpHideJumpSymbol::COpHideJumpSymbol(CJumpChunk& jump, bool hidden)
    : CBarlineValueOperation<bool>(jump.IsHidden(), hidden)
{
    // The path names the jump as well as its barline, since a barline can carry several jumps and
    // only this one is to be hidden or shown.
    SetJumpPath(*this, jump);
}

bool COpHideJumpSymbol::Execute()
{
    CJumpChunk* jump = ResolveJump(*this);
    if (!jump)
        return false;
    jump->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideJumpSymbol::CreateInverse()
{
    return std::make_unique<COpHideJumpSymbol>(*this, true);
}
