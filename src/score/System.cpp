/*
 * Implements one bar across the staves of a part: it owns a list of measure slots, which may be
 * empty, and points to its barlines, time signature and manager. Barlines lead to the neighbouring
 * bars, with the manager's list as the fallback. A time signature can be shared by several bars,
 * so passes that must visit it once test OwnsTimeSignature. Undoable setters for parameters, width
 * and multi-rest record an operation when the transaction records and otherwise call the plain
 * setter. When loading, the pending ids must be stored before Link, which matches objects against
 * them.
 */
#include "score/System.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/MidiGrid.h"
#include "midi/ScoreSync.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/GridSeams.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/TimeSignature.h"

namespace {
// Document setting "Lock to Time Signature:"; 1 plays every bar as written.
constexpr int kLockToTimeSignatureSetting = 8321;
}

CSystem::CSystem(int32_t id, int slotCount, CSystemManager* manager, int systemIndex)
    : CScoreObject(kTag, id), m_systemIndex(systemIndex), m_manager(manager),
      m_measures(static_cast<std::size_t>(std::max(slotCount, 0)))
{
}

CSystem::~CSystem()
{
    // Signature and barlines are let go while the measures still exist, so code reached through
    // these calls can still look at this bar's measures.
    if (m_timeSignature)
        TimeSignatureReleaseSystem(m_timeSignature, this);
    m_timeSignature = nullptr;
    ClearBarline(true, nullptr);
    ClearBarline(false, nullptr);
    m_measures.clear();
}

void CSystem::InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int systemIndex,
                           int32_t width, int32_t* idCounter)
{
    m_manager = manager;
    m_systemIndex = systemIndex;
    SetWidth(width);
    m_measures.clear();
    for (CStaff* staff : staves) {
        // The counter holds the last id given out: starting from 10, the first measure gets 11,
        // and the caller finds the last used id in it afterwards.
        auto measure = std::make_unique<CMeasure>(++*idCounter);
        measure->SetStaff(staff);
        CMeasure* raw = measure.get();
        // PutMeasure refuses a slot that does not exist yet, so an empty one is added first. The
        // raw pointer is kept because the move empties the unique_ptr.
        m_measures.push_back(nullptr);
        PutMeasure(GetMeasureCount() - 1, std::move(measure));
        raw->SetSystem(this, true);
        staff->InsertMeasureSlot(systemIndex, raw);
    }
}

void CSystem::InitSingleMeasure(CSystemManager* manager, const std::vector<CStaff*>& staves,
                                int32_t measureId, int32_t width)
{
    m_manager = manager;
    m_systemIndex = 0;
    SetWidth(width);
    m_measures.clear();
    // There is a slot for each staff, but only the first is filled; the rest stay null, so loops
    // over the slots have to test for that.
    m_measures.resize(staves.size());
    if (staves.empty())
        return;
    auto measure = std::make_unique<CMeasure>(measureId);
    measure->SetStaff(staves.front());
    CMeasure* raw = measure.get();
    PutMeasure(0, std::move(measure));
    staves.front()->InsertMeasureSlot(staves.front()->GetMeasureCount(), raw);
}

// ------------------------------------------------------------ navigation

int32_t CSystem::GetIndex() const
{
    return m_manager ? m_manager->GetSystemIndex(this) : kNotListed;
}

// A held end barline has the final say, even when it answers null; the manager's list is consulted
// only without one. GetPrevious mirrors this with the start barline.
CSystem* CSystem::GetNext() const
{
    if (m_endBarline)
        return m_endBarline->GetNextSystem();
    if (!m_manager)
        return nullptr;
    const int32_t index = GetIndex();
    return index == kNotListed ? nullptr : m_manager->GetSystem(index + 1);
}

CSystem* CSystem::GetPrevious() const
{
    if (m_startBarline)
        return m_startBarline->GetPreviousSystem();
    if (!m_manager)
        return nullptr;
    const int32_t index = GetIndex();
    return index == kNotListed ? nullptr : m_manager->GetSystem(index - 1);
}

bool CSystem::IsFirstSystem() const
{
    return m_manager && m_manager->GetFirstSystem() == this;
}

CPart* CSystem::GetPart() const
{
    return m_manager ? m_manager->GetPart() : nullptr;
}

CScore* CSystem::GetScore() const
{
    CPart* part = GetPart();
    return part ? part->GetScore() : nullptr;
}

CMidiSystem* CSystem::GetMidiSystem() const
{
    return dynamic_cast<CMidiSystem*>(GetMidiPartner());
}

int32_t CSystem::GetBarNumber() const
{
    return m_startBarline ? m_startBarline->GetBarNumber() : 0;
}

// ------------------------------------------------------------ measure slots

CMeasure* CSystem::GetMeasure(int slot) const
{
    if (slot < 0 || slot >= GetMeasureCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(slot)].get();
}

int CSystem::GetMeasureIndex(const CMeasure* measure) const
{
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (measure && GetMeasure(slot) == measure)
            return slot;
    return -1;
}

CMeasure* CSystem::FindMeasureById(int32_t id) const
{
    for (const auto& measure : m_measures)
        if (measure && measure->GetId() == id)
            return measure.get();
    return nullptr;
}

CStaff* CSystem::GetMeasureStaff(int slot) const
{
    CMeasure* measure = GetMeasure(slot);
    return measure ? measure->GetStaff() : nullptr;
}

// The measure is passed by value, so one offered to a slot out of range is destroyed on return, as
// is a measure the slot held before. Null empties the slot.
void CSystem::PutMeasure(int slot, std::unique_ptr<CMeasure> measure)
{
    if (slot < 0 || slot >= GetMeasureCount())
        return;
    if (measure)
        measure->SetSystem(this);
    m_measures[static_cast<std::size_t>(slot)] = std::move(measure);
}

void CSystem::SetMeasure(int slot, std::unique_ptr<CMeasure> measure)
{
    PutMeasure(slot, std::move(measure));
}

// Ownership goes to the caller and the slot stays, now null, so the other measures keep their
// indices. The measure's own pointer to this system is not changed here.
std::unique_ptr<CMeasure> CSystem::TakeMeasure(int slot)
{
    if (slot < 0 || slot >= GetMeasureCount())
        return nullptr;
    return std::move(m_measures[static_cast<std::size_t>(slot)]);
}

// Slots are rebuilt in the order of the given staves. With staves A, B and measures of B, A, A, C,
// the slots become A, B; the second measure of A and the one of C are returned, and are destroyed
// unless the caller keeps them.
std::vector<std::unique_ptr<CMeasure>> CSystem::ReorderMeasures(const std::vector<CStaff*>& staves)
{
    std::vector<std::unique_ptr<CMeasure>> old = std::move(m_measures);
    std::vector<std::unique_ptr<CMeasure>> orphans;
    m_measures.clear();
    m_measures.resize(staves.size());
    for (auto& measure : old) {
        if (!measure)
            continue;
        const CStaff* staff = measure->GetStaff();
        // Matched by object rather than by id: two staves of a damaged file may share one.
        const auto it = std::find(staves.begin(), staves.end(), staff);
        const auto slot = static_cast<std::size_t>(it - staves.begin());
        if (it == staves.end() || m_measures[slot])
            orphans.push_back(std::move(measure));
        else
            m_measures[slot] = std::move(measure);
    }
    return orphans;
}

// Empty slots and ossias do not use up a number. With slots ossia, null, X, Y, asking for 1 passes
// X as 0 and returns Y.
CMeasure* CSystem::GetNonOssiaMeasure(int n) const
{
    for (const auto& measure : m_measures) {
        if (!measure || (measure->GetStaff() && measure->GetStaff()->IsOssia()))
            continue;
        if (n-- == 0)
            return measure.get();
    }
    return nullptr;
}

bool CSystem::HasShownMeasureFrom(int slot) const
{
    for (int i = std::max(slot, 0); i < GetMeasureCount(); ++i)
        if (GetMeasure(i) && GetMeasure(i)->IsShown())
            return true;
    return false;
}

int CSystem::CountShownMeasures() const
{
    return static_cast<int>(std::count_if(m_measures.begin(), m_measures.end(), [](const auto& measure) {
        return measure && measure->IsShown() && !(measure->GetStaff() && measure->GetStaff()->IsOssia());
    }));
}

CMeasure* CSystem::GetFirstShownMeasure() const
{
    for (const auto& measure : m_measures)
        if (measure && measure->IsShown())
            return measure.get();
    return nullptr;
}

CMeasure* CSystem::GetLastShownMeasure() const
{
    for (auto it = m_measures.rbegin(); it != m_measures.rend(); ++it)
        if (*it && (*it)->IsShown())
            return it->get();
    return nullptr;
}

bool CSystem::HasSelectedMeasure() const
{
    return std::any_of(m_measures.begin(), m_measures.end(),
                       [](const auto& measure) { return measure && measure->IsMeasureSelected(); });
}

void CSystem::ShowAllMeasuresUndoable(CEditTransaction* transaction)
{
    for (const auto& measure : m_measures)
        if (measure && !measure->IsShown() && !(measure->GetStaff() && measure->GetStaff()->IsOssia()))
            measure->SetVisibleUndoable(transaction, true);
}

void CSystem::ReassignVoices(CEditTransaction* transaction, bool graceOnly)
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->ReassignVoices(transaction, graceOnly, false);
}

CMeasure* CSystem::GetMeasureAbove(const CMeasure* measure) const
{
    const int slot = GetMeasureIndex(measure);
    return slot > 0 ? GetMeasure(slot - 1) : nullptr;
}

CMeasure* CSystem::GetMeasureBelow(const CMeasure* measure) const
{
    const int slot = GetMeasureIndex(measure);
    // An unknown measure gives -1, and -1 + 1 would name the top slot, hence the test. Below the
    // last slot GetMeasure answers null.
    return slot >= 0 ? GetMeasure(slot + 1) : nullptr;
}

void CSystem::CollectMeasures(std::vector<CMeasure*>& measures) const
{
    for (const auto& measure : m_measures)
        if (measure)
            measures.push_back(measure.get());
}

// ------------------------------------------------------------ barlines

void CSystem::SetBarline(bool atStart, CBarlineChunk* barline, RemovalList* removed)
{
    CBarlineChunk*& field = atStart ? m_startBarline : m_endBarline;
    CBarlineChunk* old = field;
    if (old == barline)
        return;
    // The side is emptied before the old barline is told, so calls coming back from DetachSystem
    // find it free. The early return above keeps a barline that is set again from being detached.
    field = nullptr;
    if (old)
        old->DetachSystem(this, removed);
    field = barline;
    if (barline && m_manager)
        m_manager->NoteBarlineAttached(*this, *barline);
}

void CSystem::ClearBarline(bool atStart, RemovalList* removed)
{
    CBarlineChunk*& field = atStart ? m_startBarline : m_endBarline;
    CBarlineChunk* old = field;
    field = nullptr;
    if (old)
        old->DetachSystem(this, removed);
}

// Line break 2 on the start barline binds the bar to the one before it, 1 starts a line; without a
// start barline both tests are false.
bool CSystem::IsJoinedToPrevious() const
{
    return m_startBarline && m_startBarline->GetLineBreak() == 2;
}

bool CSystem::StartsNewLine() const
{
    return m_startBarline && m_startBarline->GetLineBreak() == 1;
}

// Adds widths along the end barlines for as long as these carry line break 2. Widths 300, 200, 250
// with a 2 after the first bar only give 500.
int32_t CSystem::GetChainedWidth() const
{
    // A loop instead of the recursion: a bound group may run over many bars.
    int64_t width = 0;
    const CSystem* system = this;
    for (int guard = 0; system && guard <= (m_manager ? m_manager->GetSystemCount() : 1); ++guard) {
        width += system->m_width;
        const CBarlineChunk* end = system->m_endBarline;
        if (!end || end->GetLineBreak() != 2)
            break;
        system = end->GetNextSystem();
    }
    return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

// ------------------------------------------------------------ time signature

void CSystem::SetTimeSignature(CTimeSignatureChunk* timeSignature)
{
    // A different signature is stored only after this bar is released from the old one, with the
    // field cleared first so that the release does not find the old pointer here. Null just clears
    // the field without a release call.
    if (m_timeSignature && timeSignature && m_timeSignature != timeSignature) {
        CTimeSignatureChunk* old = m_timeSignature;
        m_timeSignature = nullptr;
        TimeSignatureReleaseSystem(old, this);
    }
    m_timeSignature = timeSignature;
    bool notice = false;
    for (const auto& measure : m_measures) {
        if (!measure)
            continue;
        // The result of CheckDurations concerns its own measure, raised the whole bar: one raised
        // notice flags all measures, even those whose own check passed.
        bool raised = false;
        if (measure->CheckDurations(raised))
            measure->SetWrongDuration(true);
        notice = notice || raised;
    }
    if (notice)
        FlagAllMeasures();
}

CTimeSignatureChunk* CSystem::SetTimeSignatureUndoable(CEditTransaction* transaction, int32_t numerator,
                                                      int32_t denominator)
{
    if (m_timeSignature && m_timeSignature->GetNumerator() == numerator
        && m_timeSignature->GetDenominator() == denominator)
        return m_timeSignature;
    // A bar without a signature of its own gets one first, so the change need not touch the one
    // shared with earlier bars. The field is read again afterwards because the insertion may have
    // set it.
    if (!OwnsTimeSignature() && m_manager)
        InsertTimeSignatureUndoable(transaction, this, m_manager->NewId());
    if (m_timeSignature)
        m_timeSignature->ChangeUndoable(transaction, numerator, denominator, true);
    return m_timeSignature;
}

void CSystem::ReapplyTimeSignatureUndoable(CEditTransaction* transaction)
{
    if (OwnsTimeSignature())
        m_timeSignature->ChangeUndoable(transaction, m_timeSignature->GetNumerator(),
                                        m_timeSignature->GetDenominator(), true);
}

// Several bars can point to the same signature; the first of them counts as its owner. Marking,
// collecting and writing rely on this to handle it once.
bool CSystem::OwnsTimeSignature() const
{
    return m_timeSignature && TimeSignatureIsFirstSystem(m_timeSignature, this);
}

// ------------------------------------------------------------ parameters and width

int32_t CSystem::GetParam(int number) const
{
    switch (number) {
    case 0: return m_param0;
    case 1: return m_param1;
    case 2: return m_param2;
    case 3: return m_param3;
    case 4: return m_param4;
    case kLockParam: return m_lockToTimeSignature ? 1 : 0;
    default: return 0;
    }
}

void CSystem::SetParam(int number, int32_t value)
{
    switch (number) {
    case 0: m_param0 = value; break;
    case 1: m_param1 = value; break;
    case 2: m_param2 = value; break;
    case 3: m_param3 = value; break;
    case 4: m_param4 = value; break;
    case kLockParam:
        m_lockToTimeSignature = value != 0;
        SyncPlaybackSwitch();
        break;
    default: break;
    }
}

void CSystem::SetParamUndoable(CEditTransaction* transaction, int number, int32_t value)
{
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpSystemFavSysParam>(*this, number, value));
        return;
    }
    SetParam(number, value);
}

bool CSystem::GetPlaybackSwitch() const
{
    CScore* score = GetScore();
    CScoreDocModel* document = score ? score->GetDocument() : nullptr;
    // The document setting wins over the bar's own switch: at 1 the answer is false even when the
    // bar is locked. Without a document the bar's switch decides alone.
    if (document && document->GetPrefInt(kLockToTimeSignatureSetting) == 1)
        return false;
    return m_lockToTimeSignature;
}

void CSystem::SyncPlaybackSwitch()
{
    if (CMidiSystem* bar = GetMidiSystem())
        bar->SetMetreLengthFlag(GetPlaybackSwitch());
}

// A new base width drops an earlier scaling, and widths below 1 become 1.
void CSystem::SetWidth(int32_t width)
{
    m_width = std::max(width, 1);
    m_effectiveWidth = m_width;
}

// Scaling starts from the base width, so calls do not add up: 300 by 1.5 gives 450 each time. The
// range is tested before the cast, since converting a double out of range is undefined; NaN fails
// both tests and gives 1.
void CSystem::ScaleWidth(double factor)
{
    // A factor from a damaged file may be anything: the width stays in range.
    const double scaled = static_cast<double>(m_width) * factor;
    m_effectiveWidth = scaled >= 1.0 && scaled < 2147483647.0 ? static_cast<int32_t>(scaled)
                       : scaled >= 2147483647.0              ? 2147483647
                                                               : 1;
}

void CSystem::ResizeUndoable(CEditTransaction* transaction, int32_t width)
{
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpSystemResize>(*this, width));
        return;
    }
    SetWidth(width);
}

void CSystem::ScaleUndoable(CEditTransaction* transaction, int percent)
{
    // The lock switch is not scaled. Products are formed in 64 bits and the division truncates, so
    // scaling back is not exact: a width of 333 at 75 percent is 249, and that at 133 percent is
    // 331.
    for (int number = 0; number <= 4; ++number)
        SetParamUndoable(transaction, number,
                         static_cast<int32_t>(int64_t{percent} * GetParam(number) / 100));
    ResizeUndoable(transaction, static_cast<int32_t>(int64_t{percent} * m_width / 100));
    for (const auto& measure : m_measures)
        if (measure)
            measure->ScaleSpacingUndoable(transaction, percent);
}

// ------------------------------------------------------------ multi-rest

void CSystem::SetMultiRest(int32_t count)
{
    m_multiRest = count;
    if (m_manager)
        m_manager->RenumberBars();
    // The MIDI bar plays the rest's bars as passes.
    if (CMidiSystem* bar = GetMidiSystem())
        SyncSystemMetre(this, bar);
}

void CSystem::SetMultiRestUndoable(CEditTransaction* transaction, int32_t count)
{
    constexpr int32_t kInsertMultiRestLabel = 44088;
    if (!CEditTransaction::Records(transaction)) {
        SetMultiRest(count);
        return;
    }
    transaction->Begin(kInsertMultiRestLabel);
    // A non-zero count empties the measures first, since the rest takes the place of their events;
    // a count of 0 brings no events back and only resets the number. All of it sits in one Begin
    // and End pair to form a single edit.
    if (count != 0)
        for (const auto& measure : m_measures)
            if (measure)
                measure->DeleteVerticalEventsUndoable(transaction);
    transaction->Record(std::make_unique<COpSystemSetMultiRest>(*this, count));
    transaction->End();
}

// ------------------------------------------------------------ marks and objects

void CSystem::SetMarked(bool value)
{
    CScoreObject::SetMarked(value);
    for (const auto& measure : m_measures)
        if (measure)
            measure->SetMarked(value);
    // A signature running on from an earlier bar is that bar's.
    if (OwnsTimeSignature())
        TimeSignatureObject(m_timeSignature)->SetMarked(value);
}

bool CSystem::UpdateMarked()
{
    bool marked = false;
    // Every measure is asked even after one has answered true, since the call also updates that
    // measure's own mark; stopping early would leave stale ones.
    for (const auto& measure : m_measures)
        if (measure && measure->UpdateMarked())
            marked = true;
    if (OwnsTimeSignature() && TimeSignatureObject(m_timeSignature)->UpdateMarked())
        marked = true;
    CScoreObject::SetMarked(marked);
    return IsMarked();
}

void CSystem::CollectObjects(ScoreObjectList& list)
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->CollectObjects(list);
    if (OwnsTimeSignature())
        TimeSignatureObject(m_timeSignature)->CollectObjects(list);
    CScoreObject::CollectObjects(list);
}

bool CSystem::IsEmpty() const
{
    if (OwnsTimeSignature())
        return false;
    // Null slots count as empty, and so does a bar without slots; a signature of the bar's own
    // makes it count as used.
    return std::all_of(m_measures.begin(), m_measures.end(),
                       [](const auto& measure) { return !measure || measure->IsEmpty(); });
}

namespace {

// Whether every system from `system` on, following `step`, is empty; bounded
// by the system count so that a damaged chain cannot loop.
bool EmptyAlong(const CSystem* system, CSystem* (CSystem::*step)() const, int bound)
{
    for (int steps = 0; system && steps <= bound; system = (system->*step)(), ++steps)
        if (!system->IsEmpty())
            return false;
    return true;
}

} // namespace

bool CSystem::IsEmptyToEnd() const
{
    return EmptyAlong(this, &CSystem::GetNext, m_manager ? m_manager->GetSystemCount() : 1);
}

bool CSystem::IsEmptyToStart() const
{
    return EmptyAlong(this, &CSystem::GetPrevious, m_manager ? m_manager->GetSystemCount() : 1);
}

// ------------------------------------------------------------ records

std::vector<int32_t>& CSystem::PendingList(std::size_t list)
{
    if (m_pendingIds.size() < 4)
        PreparePendingLists();
    return m_pendingIds[list];
}

void CSystem::PreparePendingLists()
{
    // List 0 holds the measure ids in slot order, list 1 the part, list 2 the start and end
    // barlines, list 3 the time signature. The fixed sizes make the direct indexing in the setters
    // and Link valid; id 0 stands for none.
    m_pendingIds.assign(4, {});
    m_pendingIds[1].assign(1, 0);
    m_pendingIds[2].assign(2, 0);
    m_pendingIds[3].assign(1, 0);
}

void CSystem::SetPendingPartId(int32_t id) { PendingList(1)[0] = id; }
void CSystem::SetPendingStartBarlineId(int32_t id) { PendingList(2)[0] = id; }
void CSystem::SetPendingEndBarlineId(int32_t id) { PendingList(2)[1] = id; }
void CSystem::SetPendingTimeSignatureId(int32_t id) { PendingList(3)[0] = id; }

void CSystem::AppendPendingMeasureId(int32_t id)
{
    PendingList(0).push_back(id);
    // One empty slot goes with each id, because Link uses the id's place in the list as the slot
    // number.
    m_measures.push_back(nullptr);
}

bool CSystem::HasPendingTimeSignature() const
{
    return m_pendingIds.size() == 4 && !m_pendingIds[3].empty() && m_pendingIds[3][0] != 0;
}

void CSystem::Read(CEnfReadStream& stream)
{
    // Fields come in the order WriteRecord puts them out, so a change here needs the same change
    // there. Only ids are known at this point; the slots are made empty and Link fills them.
    PreparePendingLists();
    m_pendingIds[1][0] = stream.ReadI32();
    m_pendingIds[2][0] = stream.ReadI32();
    m_pendingIds[2][1] = stream.ReadI32();
    m_pendingIds[3][0] = stream.ReadI32();
    m_multiRest = stream.ReadI32();
    stream.ReadIdList(m_pendingIds[0]);
    m_measures.clear();
    m_measures.resize(m_pendingIds[0].size());
    m_width = stream.ReadI32();
    m_effectiveWidth = m_width;
    m_param0 = stream.ReadI16();
    m_param1 = stream.ReadI32();
    m_param2 = stream.ReadI32();
    m_param3 = stream.ReadI32();
    m_param4 = stream.ReadI32();
    m_lockToTimeSignature = stream.ReadFlag();
}

void CSystem::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() < 4)
        return;
    const int32_t id = object->GetId();
    switch (object->GetTag()) {
    case MakeTag("brln"): {
        // Only free sides are bound: a damaged file never makes a barline let
        // go of a system (and destroy itself) while the reader still lists it.
        auto* barline = static_cast<CBarlineChunk*>(object);
        if (id == m_pendingIds[2][0] && !m_startBarline && !barline->GetNextSystem())
            barline->AttachSystem(this, true);
        if (id == m_pendingIds[2][1] && !m_endBarline && !barline->GetPreviousSystem())
            barline->AttachSystem(this, false);
        break;
    }
    case MakeTag("meas"): {
        const std::ptrdiff_t place = FirstPendingPlace(0, id);
        auto* measure = static_cast<CMeasure*>(object);
        // A measure another system (or this one) already holds is not taken twice.
        if (place < 0 || measure->GetSystem())
            break;
        const auto slot = static_cast<int>(place);
        // From here the unique_ptr in the slot owns the object. PutMeasure also sets the measure's
        // system, which makes the test above turn it down if it is offered again.
        if (slot < GetMeasureCount() && !GetMeasure(slot))
            PutMeasure(slot, std::unique_ptr<CMeasure>(measure));
        break;
    }
    case MakeTag("part"): {
        // As for staves: only the manager that holds the system may own it.
        CSystemManager& manager = static_cast<CPart*>(object)->GetSystemManager();
        if (id == m_pendingIds[1][0] && manager.GetSystemIndex(this) != CSystemManager::kNotListed)
            m_manager = &manager;
        break;
    }
    case MakeTag("tmsg"):
        if (id == m_pendingIds[3][0])
            TimeSignatureAdoptSystem(object, this);
        break;
    default:
        break;
    }
}

void CSystem::WriteRecord(CEnfWriteStream& stream) const
{
    WriteRecord(stream, m_startBarline);
}

// The start barline is a parameter so that a caller can record a different one from the one held;
// the measures' own data is not part of this record.
void CSystem::WriteRecord(CEnfWriteStream& stream, const CBarlineChunk* startBarline) const
{
    stream.BeginRecord(kTag, GetId());
    CPart* part = GetPart();
    stream.WriteI32(part ? part->GetId() : 0);
    stream.WriteI32(startBarline ? startBarline->GetId() : 0);
    stream.WriteI32(m_endBarline ? m_endBarline->GetId() : 0);
    stream.WriteI32(m_timeSignature ? TimeSignatureObject(m_timeSignature)->GetId() : 0);
    stream.WriteI32(m_multiRest);
    std::vector<int32_t> ids;
    // An empty slot is written as 0 to keep the later ones in place: measures 12, none, 15 give
    // 12, 0, 15.
    for (const auto& measure : m_measures)
        ids.push_back(measure ? measure->GetId() : 0);
    stream.WriteIdList(ids);
    stream.WriteI32(m_width);
    // Only the low 16 bits are kept: -5 goes out as 65531 and comes back as -5 through ReadI16,
    // while values outside -32768 to 32767 do not survive.
    stream.WriteU16(static_cast<uint32_t>(m_param0) & 0xFFFF);
    stream.WriteI32(m_param1);
    stream.WriteI32(m_param2);
    stream.WriteI32(m_param3);
    stream.WriteI32(m_param4);
    stream.WriteFlag(m_lockToTimeSignature);
    stream.EndRecord();
}

void CSystem::Write(CEnfWriteStream& stream, bool markedOnly) const
{
    WriteRecord(stream);
    WriteContents(stream, markedOnly, false);
}

void CSystem::WriteContents(CEnfWriteStream& stream, bool markedOnly, bool markedSpansOnly) const
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->Write(stream, markedOnly, markedSpansOnly);
    // The signature is written by its first bar only, or it would appear once for each bar it
    // covers. With markedOnly it must be marked itself, whatever the measures are.
    if (OwnsTimeSignature() && (!markedOnly || TimeSignatureObject(m_timeSignature)->IsMarked()))
        TimeSignatureWrite(m_timeSignature, stream, markedOnly);
}

// ------------------------------------------------------------ per-measure passes

void CSystem::RecomputeMeasures()
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->RecomputeDurations(false);
}

// Null slots are skipped and a bar without measures gets 0. The value is stored, so it has to be
// computed again after durations change, for example after RecomputeMeasures.
void CSystem::UpdateLongestMeasure()
{
    int32_t longest = 0;
    for (const auto& measure : m_measures)
        if (measure)
            longest = std::max(longest, measure->GetDuration());
    m_longestMeasure = longest;
}

void CSystem::FlagAllMeasures()
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->SetWrongDuration(true);
}

int CSystem::CountVerticalEvents() const
{
    int count = 0;
    for (const auto& measure : m_measures)
        if (measure)
            count += measure->CountVerticalEvents();
    return count;
}
