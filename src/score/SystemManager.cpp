/*
 * Holds a part's music as a grid of staves and systems: two owning lists, with the measures owned
 * by the systems and pointed to by slots in the staves. Inserting or removing a row or column
 * therefore has to update both sides, the stored indices, the barlines that neighbouring systems
 * share, the bar numbers and the MIDI twin. The undoable methods draw ids first, then either
 * record an operation in the transaction or call the plain method directly, and find the new
 * object again by its id. Lookups of systems and barlines by id go through maps that are built on
 * demand and dropped or patched when the list changes. The rest walks the grid to number bars,
 * carry signatures and tempo along, and write the records to a stream.
 */
#include "score/SystemManager.h"

#include <algorithm>
#include <unordered_set>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/MidiPart.h"
#include "midi/ScoreSync.h"
#include "score/GridSeams.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"

namespace {

// Gives null for a missing part, a part without a partner and a partner that is not a CMidiPart;
// callers take null as nothing to synchronise.
CMidiPart* MidiTwinOf(CPart* part)
{
    return part ? dynamic_cast<CMidiPart*>(part->GetMidiPartner()) : nullptr;
}

// The stored index answers when the slot it names holds the object. Only a
// manager sets itself on what it places, so an object naming another manager
// (or none) is not listed; one naming it with a stale index is looked for.
template <class T>
int32_t ListedIndexIn(const std::vector<std::unique_ptr<T>>& list, const T* object, int stored,
                      bool namesManager)
{
    if (!object)
        return CSystemManager::kNotListed;
    if (stored >= 0 && static_cast<std::size_t>(stored) < list.size()
        && list[static_cast<std::size_t>(stored)].get() == object)
        return stored;
    if (!namesManager)
        return CSystemManager::kNotListed;
    for (std::size_t index = 0; index < list.size(); ++index)
        if (list[index].get() == object)
            return static_cast<int32_t>(index);
    return CSystemManager::kNotListed;
}

// Document setting "Starting number" of the bar numbers.
constexpr uint32_t kStartingNumberSetting = 8242;
// Width InitDefault gives its one system; AppendSingleStaffSystem uses CSystem::kDefaultWidth
// instead.
constexpr int32_t kNewSystemWidth = 100;
} // namespace

CSystemManager::CSystemManager(int32_t* idCounter) : m_idCounter(idCounter) {}

// Tears down in a fixed order: the staves' long chunk data while all staves still exist, then the
// staves, then the systems one by one from the end.
CSystemManager::~CSystemManager()
{
    // Every measure goes too: none times its columns again on the way.
    CMeasureTimingBatch timing;
    for (const auto& staff : m_staves)
        if (staff)
            staff->DestroyLongChunkData();
    m_staves.clear();
    // Systems go from the last: every measure and system then leaves the end
    // of the sorted lists of its signatures and clefs. The slot keeps naming
    // the system while it goes, so its index still answers.
    m_systemSlotsFresh = false;
    while (!m_systems.empty()) {
        // Deletes through the raw pointer while the slot still holds it. The release that follows
        // empties the slot without deleting, so pop_back does not destroy the system a second
        // time.
        delete m_systems.back().get();
        (void)m_systems.back().release();
        m_systems.pop_back();
    }
}

CScore* CSystemManager::GetScore() const
{
    return m_part ? m_part->GetScore() : nullptr;
}

// The counter handed to the constructor wins, then the document's, and only a manager with neither
// counts on its own. Ids from the own counter are unique within this manager only.
int32_t* CSystemManager::GetIdCounter()
{
    if (m_idCounter)
        return m_idCounter;
    CScore* score = GetScore();
    CScoreDocModel* document = score ? score->GetDocument() : nullptr;
    return document ? document->GetIdCounter() : &m_ownCounter;
}

// ------------------------------------------------------------ access

int CSystemManager::GetNonOssiaStaffCount() const
{
    return static_cast<int>(std::count_if(m_staves.begin(), m_staves.end(),
                                          [](const auto& staff) { return staff && !staff->IsOssia(); }));
}

CStaff* CSystemManager::GetStaff(int index) const
{
    if (index < 0 || index >= GetStaffCount())
        return nullptr;
    return m_staves[static_cast<std::size_t>(index)].get();
}

CSystem* CSystemManager::GetSystem(int index) const
{
    if (index < 0 || index >= GetSystemCount())
        return nullptr;
    return m_systems[static_cast<std::size_t>(index)].get();
}

// The order of the tests matters: n is counted down only at non-ossia staves. With normal, ossia,
// normal and n = 1, the first staff lowers n to 0, the ossia is skipped and the third staff
// matches. A negative n never reaches 0 and gives null.
CStaff* CSystemManager::GetNonOssiaStaff(int n) const
{
    for (const auto& staff : m_staves)
        if (staff && !staff->IsOssia() && n-- == 0)
            return staff.get();
    return nullptr;
}

int32_t CSystemManager::GetSystemIndex(const CSystem* system) const
{
    return ListedIndexIn(m_systems, system, system ? system->GetSystemIndex() : -1,
                         system && system->GetSystemManager() == this);
}

int32_t CSystemManager::GetStaffIndex(const CStaff* staff) const
{
    return ListedIndexIn(m_staves, staff, staff ? staff->GetStaffIndex() : -1,
                         staff && staff->GetSystemManager() == this);
}

// Inverse of GetNonOssiaStaff: ossias are not counted, so a staff's result can be lower than its
// GetStaffIndex. An ossia staff, a null one or one from elsewhere gives kNotListed.
int32_t CSystemManager::GetNonOssiaStaffIndex(const CStaff* staff) const
{
    int32_t index = 0;
    for (const auto& candidate : m_staves) {
        if (!candidate || candidate->IsOssia())
            continue;
        if (staff && candidate.get() == staff)
            return index;
        ++index;
    }
    return kNotListed;
}

CStaff* CSystemManager::FindStaffById(int32_t id) const
{
    for (const auto& staff : m_staves)
        if (staff && staff->GetId() == id)
            return staff.get();
    return nullptr;
}

// Two conditions, because the maps are keyed by id: the flag covers changes to this manager's
// list, and the counter shared by all score objects covers an id that changed without the manager
// being told.
bool CSystemManager::SystemSlotsFresh() const
{
    return m_systemSlotsFresh && m_systemSlotsIdChanges == CScoreObject::IdChangeCount();
}

// Fills both maps anew. A barline between two systems ends up under the one it ends: for systems A
// and B sharing barline 7, B's start first stores 7 under B, then A's end overwrites it with A.
void CSystemManager::RebuildSystemSlots() const
{
    m_systemSlots.clear();
    m_barlineSlots.clear();
    m_systemSlots.reserve(m_systems.size());
    // One end barline for each system, plus the start barline of the first.
    m_barlineSlots.reserve(m_systems.size() + 1);
    m_systemSlotsIdChanges = CScoreObject::IdChangeCount();
    // From the last, so that the first of equal ids answers.
    for (auto it = m_systems.rbegin(); it != m_systems.rend(); ++it)
        if (CSystem* system = it->get()) {
            m_systemSlots[system->GetId()] = system;
            if (const CBarlineChunk* end = system->GetEndBarline())
                m_barlineSlots[end->GetId()] = system->GetId();
            if (const CBarlineChunk* start = system->GetStartBarline())
                m_barlineSlots[start->GetId()] = system->GetId();
        }
    m_systemSlotsFresh = true;
}

// Keeps the barline map current without a rebuild. While the flag is down nothing is stored, since
// the next lookup rebuilds the map from the systems anyway.
void CSystemManager::NoteBarlineAttached(const CSystem& system, const CBarlineChunk& barline)
{
    if (m_systemSlotsFresh)
        m_barlineSlots[barline.GetId()] = system.GetId();
}

// Although const, this may rebuild the maps first. Among systems with equal ids the first in the
// list is returned.
CSystem* CSystemManager::FindSystemById(int32_t id) const
{
    if (!SystemSlotsFresh())
        RebuildSystemSlots();
    const auto it = m_systemSlots.find(id);
    return it != m_systemSlots.end() ? it->second : nullptr;
}

CMeasure* CSystemManager::FindMeasureById(int32_t id) const
{
    for (const auto& system : m_systems)
        if (system)
            if (CMeasure* measure = system->FindMeasureById(id))
                return measure;
    return nullptr;
}

CBarlineChunk* CSystemManager::FindBarlineById(int32_t id) const
{
    const auto barlineOf = [id](const CSystem* system) -> CBarlineChunk* {
        if (!system)
            return nullptr;
        if (system->GetStartBarline() && system->GetStartBarline()->GetId() == id)
            return system->GetStartBarline();
        if (system->GetEndBarline() && system->GetEndBarline()->GetId() == id)
            return system->GetEndBarline();
        return nullptr;
    };
    if (!SystemSlotsFresh())
        RebuildSystemSlots();
    // The map entry is only a hint, as removing a system or detaching a barline leaves old entries
    // behind. The system it names is therefore checked for really carrying the barline, and the
    // scan below answers when it does not.
    if (const auto it = m_barlineSlots.find(id); it != m_barlineSlots.end())
        if (CBarlineChunk* barline = barlineOf(FindSystemById(it->second)))
            return barline;
    for (const auto& system : m_systems)
        if (CBarlineChunk* barline = barlineOf(system.get()))
            return barline;
    return nullptr;
}

int32_t CSystemManager::GetFirstBarNumber() const
{
    const CSystem* first = GetFirstSystem();
    return first ? first->GetBarNumber() : 0;
}

int32_t CSystemManager::GetLastBarNumber() const
{
    const CSystem* last = GetLastSystem();
    return last ? last->GetBarNumber() : 0;
}

// Relies on bar numbers rising along the list. A number falling inside a multi-bar rest gives the
// system that holds the rest: with systems numbered 1, 2 and 6, asking for 4 stops at 6 and
// returns the one numbered 2. A number below the first system's gives null.
CSystem* CSystemManager::FindSystemByBarNumber(int32_t number) const
{
    CSystem* previous = nullptr;
    for (const auto& system : m_systems) {
        const int32_t bar = system->GetBarNumber();
        if (bar == number)
            return system.get();
        if (bar > number)
            return previous;
        previous = system.get();
    }
    CSystem* last = GetLastSystem();
    if (!last || last->GetMultiRest() == 0)
        return nullptr;
    // Past the last system only its own multi-bar rest can still cover the number. A last bar 6
    // with a rest of 3 answers for 6 to 8, while 9 is not below 6 + 3 and gives null. The sum is
    // 64-bit so it cannot overflow.
    return int64_t{number} < int64_t{last->GetBarNumber()} + last->GetMultiRest() ? last : nullptr;
}

// Adds the first system's parameters 1 and 2 once, then the width of each system. The sum runs in
// 64 bits and is clamped, so a huge total sticks at the 32-bit limit instead of wrapping.
int32_t CSystemManager::GetTotalWidth() const
{
    const CSystem* first = GetFirstSystem();
    if (!first)
        return 0;
    int64_t total = int64_t{first->GetParam(1)} + first->GetParam(2);
    for (const auto& system : m_systems)
        total += system->GetWidth();
    return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

// With visibleOnly, a staff counts as soon as one of its measures in any system is laid out; null
// is returned if no staff has one.
CStaff* CSystemManager::GetFirstStaff(bool visibleOnly) const
{
    for (const auto& staff : m_staves) {
        if (!staff)
            continue;
        if (!visibleOnly)
            return staff.get();
        for (CMeasure* measure : staff->Measures())
            if (measure && measure->IsLaidOut())
                return staff.get();
    }
    return nullptr;
}

// Looks only in the first system. With visibleOnly, a top measure that is not laid out passes the
// search on to the measures below it.
CMeasure* CSystemManager::GetFirstMeasure(bool visibleOnly) const
{
    const CSystem* first = GetFirstSystem();
    CMeasure* measure = first ? first->GetMeasure(0) : nullptr;
    if (!visibleOnly || !measure || measure->IsLaidOut())
        return measure;
    return measure->GetMeasureBelow(true);
}

bool CSystemManager::HasPercussionStaff() const
{
    return std::any_of(m_staves.begin(), m_staves.end(),
                       [](const auto& staff) { return staff && staff->IsPercussionStaff(); });
}

// Empty slots stay in the list as null, so positions match the staff indices. The result is a
// snapshot of non-owning pointers: it can be walked while staves are deleted, but a pointer in it
// does not outlive its staff.
const std::vector<CStaff*> CSystemManager::StaffList() const
{
    std::vector<CStaff*> staves;
    staves.reserve(m_staves.size());
    for (const auto& staff : m_staves)
        staves.push_back(staff.get());
    return staves;
}

// ------------------------------------------------------------ initialisation

void CSystemManager::Init(CPart* part, int staffCount, int systemCount)
{
    m_part = part;
    m_staves.clear();
    m_systems.clear();
    // All slots start out null and are filled later by SetStaffAt and SetSystemAt, so a loop that
    // may run in between has to test each slot. Negative counts are taken as 0.
    m_staves.resize(static_cast<std::size_t>(std::max(staffCount, 0)));
    m_systems.resize(static_cast<std::size_t>(std::max(systemCount, 0)));
    m_systemSlotsFresh = false;
}

// The staff has to come first, because InsertSystemAt makes the system's measures from the staves
// that exist at that moment.
void CSystemManager::InitDefault(CPart* part)
{
    m_part = part;
    InsertStaff(NewId(), CStaff::kNormalStaff, 0);
    InsertSystemAt(0, kNewSystemWidth);
    RenumberBars();
    RecomputeClefs();
}

void CSystemManager::InitWithIds(CPart* part, int32_t staffId, int32_t systemId, int32_t measureId,
                                 int32_t startBarlineId, int32_t endBarlineId)
{
    m_part = part;
    InsertStaff(staffId, CStaff::kNormalStaff, 0);
    AppendSingleStaffSystem(systemId, measureId, startBarlineId, endBarlineId);
    RenumberBars();
    RecomputeClefs();
}

// Places a staff at an exact index, growing the list with empty slots if needed. Indices outside 0
// to kMaxStaves - 1 are ignored, which also destroys the staff passed in. A staff already in the
// slot is destroyed by the assignment, and a null staff empties it.
void CSystemManager::SetStaffAt(int index, std::unique_ptr<CStaff> staff)
{
    if (index < 0 || index >= kMaxStaves)
        return;
    if (index >= GetStaffCount())
        m_staves.resize(static_cast<std::size_t>(index) + 1);
    if (staff) {
        staff->SetSystemManager(this);
        staff->SetStaffIndex(index);
    }
    m_staves[static_cast<std::size_t>(index)] = std::move(staff);
}

void CSystemManager::SetSystemAt(int index, std::unique_ptr<CSystem> system)
{
    if (index < 0)
        return;
    if (index >= GetSystemCount())
        m_systems.resize(static_cast<std::size_t>(index) + 1);
    // The id map holds plain pointers, one of which may be to the system replaced below.
    m_systemSlotsFresh = false;
    if (system) {
        system->SetSystemManager(this);
        system->SetSystemIndex(index);
    }
    m_systems[static_cast<std::size_t>(index)] = std::move(system);
}

// ------------------------------------------------------------ staves

CStaff* CSystemManager::InsertStaff(int32_t id, int32_t ossiaKind, int position)
{
    if (id == 0)
        id = NewId();
    position = std::clamp(position, 0, GetStaffCount());
    auto owned = std::make_unique<CStaff>(id);
    CStaff* staff = owned.get();
    m_staves.insert(m_staves.begin() + position, std::move(owned));
    staff->Attach(this, position, GetSystemCount());
    staff->SetOssiaKind(ossiaKind);
    RenumberStaves();
    // Systems keep their measures in staff order, so each is arranged again after the list has
    // changed. The new staff has no measures yet; CreateStaffMeasuresUndoable adds them when the
    // insertion comes through InsertStaffUndoable.
    const std::vector<CStaff*> staves = StaffList();
    for (const auto& system : m_systems)
        if (system)
            system->ReorderMeasures(staves);
    // Ossia staves get no counterpart in the MIDI part.
    if (CMidiPart* twin = MidiTwinOf(m_part); twin && !staff->IsOssia())
        SyncNewStaff(staff, twin);
    return staff;
}

void CSystemManager::RemoveStaff(CStaff* staff)
{
    const int32_t index = GetStaffIndex(staff);
    if (index == kNotListed)
        return;
    // Runs while the staff is still in the list and has its index; both are gone a few lines
    // further down.
    SyncRemovedStaff(staff);
    // Keeps the staff alive until the systems have been rearranged without it; erasing the slot
    // directly would destroy it before that.
    std::unique_ptr<CStaff> removed = std::move(m_staves[static_cast<std::size_t>(index)]);
    m_staves.erase(m_staves.begin() + index);
    RenumberStaves();
    // The staff's measures must already be out of the systems; any that are
    // not go with the staff rather than stay behind without one.
    const std::vector<CStaff*> staves = StaffList();
    for (const auto& system : m_systems)
        if (system)
            system->ReorderMeasures(staves);
    removed.reset();
}

void CSystemManager::RenumberStaves()
{
    for (int index = 0; index < GetStaffCount(); ++index)
        if (CStaff* staff = GetStaff(index))
            staff->SetStaffIndex(index);
}

// The id is drawn up front so that both branches create the staff under the same one and it can be
// looked up at the end. Recording has to carry out the insertion at once, since the measures are
// created right after it.
CStaff* CSystemManager::InsertStaffUndoable(CEditTransaction* transaction, int32_t ossiaKind, int position)
{
    // The position is used again below as the staff's index, so it must name the place the staff
    // really gets: with 3 staves, a position of 9 becomes 3.
    position = std::min(position, GetStaffCount());
    const int32_t id = NewId();
    if (CEditTransaction::Records(transaction) && m_part)
        transaction->Record(std::make_unique<COpStaffIns>(*m_part, position, id, ossiaKind));
    else
        InsertStaff(id, ossiaKind, position);
    CreateStaffMeasuresUndoable(position, transaction);
    return FindStaffById(id);
}

// Fills only the cells of the staff that are still empty, so systems that already have a measure
// there are left as they are.
void CSystemManager::CreateStaffMeasuresUndoable(int staffIndex, CEditTransaction* transaction)
{
    CStaff* staff = GetStaff(staffIndex);
    if (!staff)
        return;
    for (int index = 0; index < GetSystemCount(); ++index) {
        CSystem* system = GetSystem(index);
        if (!system || system->GetMeasure(staffIndex))
            continue;
        CreateMeasureWithId(transaction, *system, *staff, NewId());
    }
}

void CSystemManager::CreateMeasureWithId(CEditTransaction* transaction, CSystem& system, CStaff& staff,
                                         int32_t id)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpMeasureCreate>(system, staff, id));
    else
        CreateMeasure(system, staff, id);
}

// ------------------------------------------------------------ systems

CSystem* CSystemManager::PlaceSystem(int position, std::unique_ptr<CSystem> system)
{
    position = std::clamp(position, 0, GetSystemCount());
    system->SetSystemManager(this);
    CSystem* placed = m_systems.insert(m_systems.begin() + position, std::move(system))->get();
    // Adds the new system to a valid map rather than throwing the map away. If its id is already
    // present, the first of the two in the list should answer, which this insertion cannot decide,
    // so the map is marked for rebuilding.
    if (m_systemSlotsFresh && !m_systemSlots.try_emplace(placed->GetId(), placed).second)
        m_systemSlotsFresh = false;
    RenumberSystemsFrom(position);
    return placed;
}

void CSystemManager::RenumberSystemsFrom(int position)
{
    for (int index = std::max(position, 0); index < GetSystemCount(); ++index)
        if (CSystem* system = GetSystem(index))
            system->SetSystemIndex(index);
}

// Between A and B sharing barline x, takeEndSide false gives A, x, new system, new barline, B;
// true gives A, new barline, new system, x, B. At position 0 before other systems the second form
// is used either way, as there is no previous barline to start from. The system's measures are
// left for the caller to create.
CSystem* CSystemManager::InsertSystem(int32_t systemId, int32_t barlineId, int position, bool takeEndSide)
{
    position = std::clamp(position, 0, GetSystemCount());
    CSystem* system = PlaceSystem(position, std::make_unique<CSystem>(systemId, GetStaffCount(), this, -1));
    // Keeps the staves' slots in step with the system list; without the empty slot, later measures
    // of each staff would sit one system off.
    for (const auto& staff : m_staves)
        staff->InsertMeasureSlot(position, nullptr);

    CSystem* previous = GetSystem(position - 1);
    CSystem* next = GetSystem(position + 1);
    if (barlineId == 0)
        barlineId = NewId();
    CBarlineChunk* barline = CBarlineChunk::Create(barlineId, m_part, CBarlineChunk::kSingle);
    if (!previous && !next) {
        // The first system of a manager: both barlines are new.
        barline->AttachSystem(system, true);
        CBarlineChunk::Create(NewId(), m_part, CBarlineChunk::kSingle)->AttachSystem(system, false);
    } else if (!takeEndSide && previous) {
        previous->GetEndBarline() ? previous->GetEndBarline()->AttachSystem(system, true)
                                  : CBarlineChunk::Create(NewId(), m_part, 1)->AttachSystem(system, true);
        barline->AttachSystem(system, false);
        if (next)
            barline->AttachSystem(next, true);
    } else {
        // One of the two neighbours exists here, since the case with neither was handled first, so
        // previous is not null when next is.
        CBarlineChunk* end = next ? next->GetStartBarline() : previous->GetEndBarline();
        if (end)
            end->AttachSystem(system, false);
        barline->AttachSystem(system, true);
        // Replaces the previous system's old end barline, which by now ends the new system.
        if (previous)
            barline->AttachSystem(previous, false);
        if (!end)
            CBarlineChunk::Create(NewId(), m_part, 1)->AttachSystem(system, false);
    }
    // The previous system may have taken a new end barline.
    RenumberBars(position - 1);
    // The new system joins the signature of the one before it. At position 0 there is none to take
    // over.
    if (previous && previous->GetTimeSignature())
        TimeSignatureAddSystem(previous->GetTimeSignature(), system, true);
    if (CMidiPart* twin = MidiTwinOf(m_part))
        SyncNewScoreSystem(system, twin);
    return system;
}

// Unlike InsertSystem, this creates the measures for all current staves itself, with ids drawn
// from the shared counter. The system starts at the previous one's end barline and gets a new end
// barline, which also becomes the start of the next.
CSystem* CSystemManager::InsertSystemAt(int position, int32_t width)
{
    position = std::clamp(position, 0, GetSystemCount());
    CSystem* system = PlaceSystem(position, std::make_unique<CSystem>(NewId(), 0, this, -1));
    system->InitMeasures(this, StaffList(), position, width, GetIdCounter());

    CSystem* previous = GetSystem(position - 1);
    CSystem* next = GetSystem(position + 1);
    if (!previous || !previous->GetEndBarline())
        CBarlineChunk::Create(NewId(), m_part, CBarlineChunk::kSingle)->AttachSystem(system, true);
    else
        previous->GetEndBarline()->AttachSystem(system, true);
    CBarlineChunk* end = CBarlineChunk::Create(NewId(), m_part, CBarlineChunk::kSingle);
    end->AttachSystem(system, false);
    if (next)
        end->AttachSystem(next, true);
    if (previous && previous->GetTimeSignature())
        TimeSignatureAddSystem(previous->GetTimeSignature(), system, true);
    if (CMidiPart* twin = MidiTwinOf(m_part))
        SyncNewScoreSystem(system, twin);
    // The previous system's end barline was kept, so counting can go on from its number;
    // InsertSystem has to start one system earlier because that barline may be new.
    RenumberBars(position);
    return system;
}

// Makes a system with a single measure under ids given by the caller. Both barlines are new, so it
// shares none with a system before it.
CSystem* CSystemManager::AppendSingleStaffSystem(int32_t systemId, int32_t measureId,
                                                 int32_t startBarlineId, int32_t endBarlineId)
{
    CSystem* system = PlaceSystem(GetSystemCount(), std::make_unique<CSystem>(systemId, 0, nullptr, -1));
    system->InitSingleMeasure(this, StaffList(), measureId, CSystem::kDefaultWidth);
    CBarlineChunk::Create(startBarlineId, m_part, CBarlineChunk::kSingle)->AttachSystem(system, true);
    CBarlineChunk::Create(endBarlineId, m_part, CBarlineChunk::kSingle)->AttachSystem(system, false);
    // Starts at 1 because the first staff receives the real measure; the other staves get an empty
    // slot so that their lengths stay equal to the number of systems.
    for (std::size_t i = 1; i < m_staves.size(); ++i)
        m_staves[i]->InsertMeasureSlot(m_staves[i]->GetMeasureCount(), nullptr);
    if (CMidiPart* twin = MidiTwinOf(m_part))
        SyncNewScoreSystem(system, twin);
    RenumberBars(GetSystemCount() - 1);
    return system;
}

// Takes the system out of the grid and hands its ownership to the caller. For A, s, X, e, B,
// removing X with keepEndBarline leaves A, e, B, and without it A, s, B. A system not listed here
// changes nothing and gives null.
std::unique_ptr<CSystem> CSystemManager::RemoveSystem(CSystem* system, bool keepEndBarline,
                                                      RemovalList* removed)
{
    const int32_t index = GetSystemIndex(system);
    if (index == kNotListed)
        return nullptr;
    // Neighbours and barlines are fetched while the system still has its place in the list, as the
    // relinking below needs them all.
    CSystem* previous = system->GetPrevious();
    CSystem* next = system->GetNext();
    CBarlineChunk* start = system->GetStartBarline();
    CBarlineChunk* end = system->GetEndBarline();
    if (keepEndBarline) {
        if (start) {
            if (previous)
                start->DetachSystem(previous, removed);
            start->DetachSystem(system, removed);
        }
        // The kept barline becomes the end of the previous system before the leaving one lets go
        // of it, so it is never without a system in between.
        if (previous && end)
            end->AttachSystem(previous, false);
        system->SetBarline(false, nullptr, removed);
    } else {
        if (end) {
            if (next)
                end->DetachSystem(next, removed);
            end->DetachSystem(system, removed);
        }
        if (next && start)
            start->AttachSystem(next, true);
        system->SetBarline(true, nullptr, removed);
    }

    std::unique_ptr<CSystem> owned = std::move(m_systems[static_cast<std::size_t>(index)]);
    m_systems.erase(m_systems.begin() + index);
    if (m_systemSlotsFresh) {
        // The entry is erased only if it names this very system. If another one with the same id
        // answers, or the entry is missing, the map is rebuilt on the next lookup.
        const auto slot = m_systemSlots.find(owned->GetId());
        if (slot != m_systemSlots.end() && slot->second == owned.get())
            m_systemSlots.erase(slot);
        else
            m_systemSlotsFresh = false;
    }
    RenumberSystemsFrom(index);
    for (const auto& staff : m_staves)
        if (staff)
            staff->RemoveMeasureSlot(index, false);
    // The previous system may have taken the removed one's end barline.
    RenumberBars(index - 1);
    SyncRemovedScoreSystem(owned.get());
    owned->SetMidiPartner(nullptr);
    // Out of the grid the system has no index to be found by in its signature's list.
    TimeSignatureReleaseLeavingSystem(owned->GetTimeSignature(), owned.get(), index);
    return owned;
}

// Both ids are drawn first so that the recorded and the direct insertion give the same system,
// found again by its id. InsertSystem leaves the column empty, so a measure is then created for
// each staff, through the same transaction.
CSystem* CSystemManager::InsertSystemUndoable(CEditTransaction* transaction, int position, bool takeEndSide)
{
    const int32_t systemId = NewId();
    const int32_t barlineId = NewId();
    if (CEditTransaction::Records(transaction) && m_part)
        transaction->Record(std::make_unique<COpSystemIns>(*m_part, systemId, barlineId, position, takeEndSide));
    else
        InsertSystem(systemId, barlineId, position, takeEndSide);
    CSystem* system = FindSystemById(systemId);
    if (!system)
        return nullptr;
    for (const auto& staff : m_staves)
        CreateMeasureWithId(transaction, *system, *staff, NewId());
    return system;
}

CMeasure* CSystemManager::CreateMeasureUndoable(int systemIndex, int staffIndex, CEditTransaction* transaction)
{
    CSystem* system = GetSystem(systemIndex);
    CStaff* staff = GetStaff(staffIndex);
    if (!system || !staff)
        return nullptr;
    const int32_t id = NewId();
    CreateMeasureWithId(transaction, *system, *staff, id);
    return FindMeasureById(id);
}

void CSystemManager::SwapMeasures(CStaff* staffA, int systemIndexA, CStaff* staffB, int systemIndexB)
{
    CSystem* systemA = GetSystem(systemIndexA);
    CSystem* systemB = GetSystem(systemIndexB);
    const int32_t slotA = GetStaffIndex(staffA);
    const int32_t slotB = GetStaffIndex(staffB);
    if (!systemA || !systemB || slotA == kNotListed || slotB == kNotListed
        || (systemA == systemB && slotA == slotB))
        return;
    // Both measures are taken out before either is put back, so neither overwrites the other.
    // Either may be null, in which case the swap simply moves an empty cell.
    std::unique_ptr<CMeasure> measureA = systemA->TakeMeasure(slotA);
    std::unique_ptr<CMeasure> measureB = systemB->TakeMeasure(slotB);
    staffA->SetMeasure(systemIndexA, measureB.get());
    staffB->SetMeasure(systemIndexB, measureA.get());
    // The plain pointers are noted now because moving the owners into their new slots leaves
    // measureA and measureB null.
    CMeasure* movedA = measureA.get();
    CMeasure* movedB = measureB.get();
    systemA->PutMeasure(slotA, std::move(measureB));
    systemB->PutMeasure(slotB, std::move(measureA));
    // Measures that changed systems take their places in the sorted lists again.
    if (systemA == systemB)
        return;
    // Pairs each moved measure with the index of the system it came from, which the signature and
    // clef lists need to find its old place.
    std::vector<std::pair<CMeasure*, int>> moved;
    if (movedA)
        moved.emplace_back(movedA, systemIndexA);
    if (movedB)
        moved.emplace_back(movedB, systemIndexB);
    // Collected without duplicates, since the two measures may share a key signature or clef and
    // its list is to be reordered once with both moves known.
    std::vector<CKeySignatureChunk*> keys;
    std::vector<CClefChunk*> clefs;
    for (const auto& entry : moved) {
        if (CKeySignatureChunk* key = entry.first->GetKeySignature();
            key && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
        for (CClefChunk* clef : {entry.first->GetStartClef(), entry.first->GetEndClef()})
            if (clef && std::find(clefs.begin(), clefs.end(), clef) == clefs.end())
                clefs.push_back(clef);
    }
    for (CKeySignatureChunk* key : keys)
        key->RestoreMeasureOrder(moved);
    for (CClefChunk* clef : clefs)
        clef->RestoreMeasureOrder(moved);
}

// Reduces the part to at most one staff and one system. Both loops delete from the end and finish
// only because each DeleteUndoable shortens the list, so it has to take effect at once even when
// recorded.
void CSystemManager::ClearUndoable(CEditTransaction* transaction)
{
    for (const auto& system : m_systems)
        if (system)
            system->PrepareDeleteUndoable(transaction);
    while (GetStaffCount() >= 2)
        GetStaff(GetStaffCount() - 1)->DeleteUndoable(transaction);
    while (GetSystemCount() >= 2)
        GetLastSystem()->DeleteUndoable(transaction);
    if (CSystem* remaining = GetFirstSystem())
        remaining->ClearMeasureSelection();
}

void CSystemManager::RemoveEmptySystemsUndoable(CEditTransaction* transaction)
{
    // Ids are collected instead of pointers because the loop deletes systems; an id that no longer
    // finds one is skipped.
    std::vector<int32_t> ids;
    for (const auto& system : m_systems)
        ids.push_back(system->GetId());
    for (const int32_t id : ids) {
        CSystem* system = FindSystemById(id);
        if (!system)
            continue;
        system->DeleteSelectionUndoable(transaction);
        if (!system->HasNoShownMeasure())
            continue;
        // The last remaining system is not deleted but cleared, which keeps the part from ending
        // up without any. Voices are not reassigned in that case.
        if (GetSystemCount() < 2) {
            ClearUndoable(transaction);
            return;
        }
        system->DeleteUndoable(transaction);
    }
    if (CSystem* first = GetFirstSystem())
        first->ReassignVoices(transaction, false);
}

void CSystemManager::ReassignVoicesFromTop(CEditTransaction* transaction)
{
    // Bounds the walk in case the chain of measures below does not end: with 3 staves, steps runs
    // from 0 to 3, so at most 4 measures are handled.
    const int guard = GetStaffCount();
    int steps = 0;
    for (CMeasure* measure = GetFirstMeasure(true); measure && steps <= guard;
         measure = measure->GetMeasureBelow(true), ++steps)
        measure->ReassignVoices(transaction, false, false);
}

void CSystemManager::SetSystemSpacingUndoable(CEditTransaction* transaction, int32_t value)
{
    for (const auto& system : m_systems)
        system->SetParamUndoable(transaction, 0, value);
}

void CSystemManager::NotifyLongChunkData(CEditTransaction* transaction)
{
    for (CStaff* staff : StaffList())
        staff->NotifyLongChunkData(transaction);
}

void CSystemManager::RemoveUnusedOssiaStavesUndoable(CEditTransaction* transaction)
{
    // On a copy: deleting a staff changes the list.
    for (CStaff* staff : StaffList())
        if (staff->IsOssia() && !staff->UpdateOssiaVisibilityUndoable(transaction))
            staff->DeleteUndoable(transaction);
}

// ------------------------------------------------------------ bars

void CSystemManager::RenumberBars(int from)
{
    if (m_systems.empty())
        return;
    // Counting resumes from the end barline of the system before from. If from is 0 or less, or
    // that barline is missing, everything is numbered from the beginning.
    const CSystem* before = from > 0 ? GetSystem(std::min(from, GetSystemCount()) - 1) : nullptr;
    const CBarlineChunk* known = before ? before->GetEndBarline() : nullptr;
    int64_t number = 0;
    if (known) {
        from = std::min(from, GetSystemCount());
        number = known->GetBarNumber();
    } else {
        from = 0;
        CScore* score = GetScore();
        CScoreDocModel* document = score ? score->GetDocument() : nullptr;
        // The starting number goes on the very first barline, so each system's end barline carries
        // the number at which the next one begins. Without a document it is 0.
        number = document ? document->GetPrefInt(kStartingNumberSetting) : 0;
        CSystem* first = GetFirstSystem();
        if (first && first->GetStartBarline())
            first->GetStartBarline()->SetBarNumber(static_cast<int32_t>(number));
    }
    for (int index = from; index < GetSystemCount(); ++index) {
        CSystem* system = GetSystem(index);
        if (!system)
            continue;
        const int32_t rest = system->GetMultiRest();
        // A multi-bar rest advances by its length, any other system by 1: after barline 5, a rest
        // of 4 ends at 9 and the plain system after it at 10. The number stops at the 32-bit
        // maximum instead of overflowing.
        number = std::min<int64_t>(number + (rest > 1 ? rest : 1), INT32_MAX);
        if (system->GetEndBarline()) {
            system->GetEndBarline()->SetBarNumber(static_cast<int32_t>(number));
            system->SetSystemIndex(index);
        }
    }
}

// Gives systems without a time signature the one in force before them. Systems ahead of the first
// signature stay without, and a system with its own switches the running one.
void CSystemManager::ChainTimeSignatures()
{
    CTimeSignatureChunk* running = nullptr;
    for (const auto& system : m_systems) {
        if (!system)
            continue;
        if (!system->GetTimeSignature() && running)
            TimeSignatureAddSystem(running, system.get(), true);
        running = system->GetTimeSignature();
    }
}

// Going from left to right carries the first system's tempo through to the last, because each
// system has received its value before it passes it on.
void CSystemManager::PropagateTempo()
{
    // Tempo marks and words arrive with their own issue; the tempo runs on unchanged.
    for (int index = 0; index + 1 < GetSystemCount(); ++index) {
        CSystem* system = GetSystem(index);
        CSystem* next = system ? system->GetNext() : nullptr;
        if (next)
            next->SetTempo(system->GetTempo());
    }
}

void CSystemManager::ScaleWidthsBy(int percent)
{
    // The null transaction means the resize is not recorded. The product is 64-bit, and the
    // division drops the fraction: a width of 155 at 50 percent becomes 77.
    for (const auto& system : m_systems)
        if (system)
            system->ResizeUndoable(nullptr, static_cast<int32_t>(int64_t{percent} * system->GetWidth() / 100));
}

void CSystemManager::SetParam0OfAllUndoable(CEditTransaction* transaction, int32_t value)
{
    for (const auto& system : m_systems)
        if (system)
            system->SetParamUndoable(transaction, 0, value);
}

// ------------------------------------------------------------ marks, objects, records

void CSystemManager::SetMarked(bool value)
{
    for (const auto& system : m_systems)
        if (system)
            system->SetMarked(value);
    for (const auto& staff : m_staves)
        if (staff)
            staff->SetMarked(value);
}

// Does not stop at the first hit, since each system and staff has to refresh its own mark.
bool CSystemManager::UpdateMarked()
{
    bool marked = false;
    for (const auto& system : m_systems)
        if (system && system->UpdateMarked())
            marked = true;
    for (const auto& staff : m_staves)
        if (staff && staff->UpdateMarked())
            marked = true;
    return marked;
}

// Collects each system's end barline and, at the close, the start barline of the first. Taking the
// start barlines too would list the shared ones twice.
void CSystemManager::CollectObjects(ScoreObjectList& list)
{
    for (const auto& system : m_systems) {
        if (!system)
            continue;
        system->CollectObjects(list);
        if (system->GetEndBarline())
            system->GetEndBarline()->CollectObjects(list);
    }
    for (const auto& staff : m_staves)
        if (staff)
            staff->CollectObjects(list);
    if (CSystem* first = GetFirstSystem(); first && first->GetStartBarline())
        first->GetStartBarline()->CollectObjects(list);
}

// An empty slot is written as 0, so that positions in the id list match the staff indices.
void CSystemManager::WriteStaffIds(CEnfWriteStream& stream) const
{
    std::vector<int32_t> ids;
    for (const auto& staff : m_staves)
        ids.push_back(staff ? staff->GetId() : 0);
    stream.WriteIdList(ids);
}

// With bars given, only those systems are written, in the order of bars, and indices without a
// system are dropped. Without it the whole list goes out, with 0 for an empty slot.
void CSystemManager::WriteSystemIds(CEnfWriteStream& stream, const std::vector<int>* bars) const
{
    std::vector<int32_t> ids;
    if (bars) {
        for (int bar : *bars)
            if (const CSystem* system = GetSystem(bar))
                ids.push_back(system->GetId());
    } else {
        for (const auto& system : m_systems)
            ids.push_back(system ? system->GetId() : 0);
    }
    stream.WriteIdList(ids);
}

void CSystemManager::WriteStaves(CEnfWriteStream& stream, bool markedOnly)
{
    for (const auto& staff : m_staves)
        if (staff)
            staff->Write(stream, markedOnly);
}

// Writes the opening barline, then each system followed by its end barline, so a barline shared by
// two systems appears once.
void CSystemManager::WriteSystems(CEnfWriteStream& stream, bool markedOnly)
{
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    if (first->GetStartBarline())
        first->GetStartBarline()->WriteWithHeader(stream, markedOnly ? 1 : 0);
    for (const auto& system : m_systems) {
        system->Write(stream, markedOnly);
        if (system->GetEndBarline())
            system->GetEndBarline()->WriteWithHeader(stream, markedOnly ? 1 : 0);
    }
}

// Writes all staves but only the systems named in bars. For bars 0, 1 and 4, the record of system
// 4 is given the end barline of system 1 as its start, since the barline between 3 and 4 is not
// written.
void CSystemManager::WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars)
{
    for (const auto& staff : m_staves)
        if (staff)
            staff->WriteWindow(stream, bars);
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    // As RemoveSystems leaves them: a bar after removed ones starts at the
    // barline that started the first of them.
    CBarlineChunk* start = first->GetStartBarline();
    if (start)
        start->WriteWithHeader(stream, 0);
    // A signature whose first bar is left out goes to the first bar written that has it.
    std::unordered_set<const CTimeSignatureChunk*> signatures;
    for (int bar : bars) {
        const CSystem* system = GetSystem(bar);
        if (!system)
            continue;
        system->WriteRecord(stream, start);
        system->WriteContents(stream, false, true);
        CTimeSignatureChunk* signature = system->GetTimeSignature();
        // The insert comes before the ownership test on purpose: a signature met first on its
        // owner is noted too, so later bars that share it do not write it again. Only one whose
        // owner did not come first is written here.
        if (signature && signatures.insert(signature).second && !system->OwnsTimeSignature())
            TimeSignatureWrite(signature, stream, false);
        start = system->GetEndBarline();
        if (start)
            start->WriteWithHeader(stream, 0);
    }
}

void CSystemManager::RecomputeClefs()
{
    for (const auto& staff : m_staves)
        if (staff)
            staff->RecomputeClefs();
}
