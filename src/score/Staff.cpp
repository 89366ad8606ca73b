/*
 * Keeps one staff as a row of measure slots, one per system, with its names, template number,
 * voice instruments, drum maps and ossia role. The slots point at measures that the systems own,
 * while position, score and ids come from the manager. Loading runs in stages: Read stores raw ids
 * and empty slots, Link swaps ids for objects as they turn up, and FixUpAfterLoad fills gaps and
 * rebuilds clefs, keys, dynamics and pedals. Edits go through a recording transaction when there
 * is one and otherwise change the staff directly.
 */
#include "score/Staff.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/ScoreDocModel.h"
#include "score/records/InstrumentTable.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "platform/StringTable.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"

namespace {

// The stream versions from which Read expects each section. A section that an older stream lacks
// must not be read, or every later field would be taken from the wrong place.
constexpr uint16_t kFirstVersionWithVoiceRecords = 521;
constexpr uint16_t kFirstVersionWithVolumeAndPan = 527;
constexpr uint16_t kFirstVersionWithPresenceFlags = 530;
constexpr uint16_t kFirstVersionWithStaffDrumMaps = 576;

// Bits of the presence byte before a voice's optional volume and pan. WriteRecord sets them and
// Read tests them, so both must keep the same meaning and the same order of volume before pan.
constexpr uint8_t kVolumePresent = 0x01;
constexpr uint8_t kPanPresent = 0x02;

constexpr uint32_t kOssiaTopName = 63065;
constexpr uint32_t kOssiaBottomName = 63066;
constexpr int32_t kChangeDrumSetLabel = 44160;
constexpr int32_t kDeleteStaffLabel = 44004;

// Link tells the two kinds of object it handles itself apart by these tags, and the tag is what
// justifies its static_cast.
constexpr Tag kPartTag = MakeTag("part");
constexpr Tag kMeasureTag = MakeTag("meas");

// Guards each use of a voice number as an array index; valid numbers run from 0 to kVoiceCount -
// 1.
bool ValidVoice(int voice)
{
    return voice >= 0 && voice < CStaff::kVoiceCount;
}

} // namespace

CStaff::CStaff(int32_t id) : CScoreObject(kTag, id) {}

CStaff::CStaff(int32_t id, CSystemManager* manager) : CScoreObject(kTag, id), m_manager(manager) {}

CStaff::~CStaff()
{
    // Measures can outlive the staff because the systems hold them, so their back pointers are
    // cleared. One that has since been given to another staff keeps its link.
    for (CMeasure* measure : m_measures)
        if (measure && measure->GetStaff() == this)
            measure->SetStaff(nullptr);
    // The slot is emptied before the instrument is unlinked, so the staff no longer names an
    // instrument whose link is being cleared. An instrument that meanwhile serves another staff is
    // left alone.
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        CMidiInstrument* instrument = m_voices[static_cast<std::size_t>(voice)];
        m_voices[static_cast<std::size_t>(voice)] = nullptr;
        if (instrument && instrument->GetStaffLink() == this)
            instrument->ClearStaffLink();
    }
}

void CStaff::Attach(CSystemManager* manager, int index, int systemCount)
{
    // The manager has to be set before the voices are made: GetVoiceRecord finds the document's
    // instrument list through it and would otherwise create instruments owned by the staff.
    m_manager = manager;
    m_staffIndex = index;
    // Drops whatever the slots held and leaves one empty slot per system; a negative count gives
    // no slots.
    m_measures.assign(static_cast<std::size_t>(std::max(systemCount, 0)), nullptr);
    for (int voice = 0; voice < kVoiceCount; ++voice)
        GetVoiceRecord(voice);
}

// ------------------------------------------------------------ navigation

CPart* CStaff::GetPart() const
{
    return m_manager ? m_manager->GetPart() : nullptr;
}

CScore* CStaff::GetScore() const
{
    return m_manager ? m_manager->GetScore() : nullptr;
}

// The position is looked up in the manager on each call, so it stays right after staves are
// inserted or removed. The stored m_staffIndex is a separate value that goes into the record.
int32_t CStaff::GetIndex() const
{
    return m_manager ? m_manager->GetStaffIndex(this) : kNotListed;
}

// Gives -1 for an ossia, for a staff without a manager and for one the manager does not list, so
// callers need to test for a single value only.
int CStaff::GetIndexAmongNonOssia() const
{
    if (IsOssia() || !m_manager)
        return -1;
    const int32_t index = m_manager->GetNonOssiaStaffIndex(this);
    return index == kNotListed ? -1 : index;
}

CStaff* CStaff::GetNextStaff() const
{
    const int32_t index = GetIndex();
    // A listed index proves that m_manager is set, since GetIndex gives kNotListed without one;
    // that is why it is used here without a test.
    return index == kNotListed ? nullptr : m_manager->GetStaff(index + 1);
}

CStaff* CStaff::GetPreviousStaff() const
{
    const int32_t index = GetIndex();
    return index == kNotListed ? nullptr : m_manager->GetStaff(index - 1);
}

CMidiTrack* CStaff::GetMidiTrack() const
{
    return dynamic_cast<CMidiTrack*>(GetMidiPartner());
}

int32_t* CStaff::GetIdCounter() const
{
    return m_manager ? m_manager->GetIdCounter() : nullptr;
}

const CInstrumentTable* CStaff::GetInstrumentTable() const
{
    const CScore* score = GetScore();
    return score ? &score->GetInstrumentTable() : nullptr;
}

// The clef in force at the start of slot 0 decides for the whole staff, so a later clef change has
// no effect on the answer. An empty first slot or a missing start clef gives false.
bool CStaff::IsPercussionStaff() const
{
    const CMeasure* first = GetMeasure(0);
    return first && first->GetStartClef() && first->GetStartClef()->GetKind() == 10;
}

bool CStaff::IsTablatureStaff() const
{
    const CMeasure* first = GetMeasure(0);
    return first && first->GetStartClef() && first->GetStartClef()->GetKind() == 11;
}

// ------------------------------------------------------------ measure slots

CMeasure* CStaff::GetMeasure(int slot) const
{
    if (slot < 0 || slot >= GetMeasureCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(slot)];
}

// Changes an existing slot only and ignores a number out of range, unlike InsertMeasureSlot, which
// clamps it. The measure replaced keeps its staff pointer; the new one is pointed here.
void CStaff::SetMeasure(int slot, CMeasure* measure)
{
    if (slot < 0 || slot >= GetMeasureCount())
        return;
    m_measures[static_cast<std::size_t>(slot)] = measure;
    if (measure)
        measure->SetStaff(this);
}

void CStaff::InsertMeasureSlot(int slot, CMeasure* measure)
{
    slot = std::clamp(slot, 0, GetMeasureCount());
    m_measures.insert(m_measures.begin() + slot, measure);
    if (measure)
        measure->SetStaff(this);
}

// Hands back the measure without touching its staff pointer. With keepSlot false every empty slot
// goes, not just this one: removing slot 0 from A, empty, B leaves only B, now at slot 0. Slot
// numbers held by the caller may therefore be stale afterwards.
CMeasure* CStaff::RemoveMeasureSlot(int slot, bool keepSlot)
{
    CMeasure* measure = GetMeasure(slot);
    if (slot >= 0 && slot < GetMeasureCount())
        m_measures[static_cast<std::size_t>(slot)] = nullptr;
    if (!keepSlot)
        m_measures.erase(std::remove(m_measures.begin(), m_measures.end(), nullptr), m_measures.end());
    return measure;
}

int CStaff::FindMeasureIndex(const CMeasure* measure) const
{
    if (!measure)
        return -1;
    // The measure's system normally names the slot at once. The slot is checked against the
    // measure, and a mismatch falls back to a search through all slots.
    if (const CSystem* system = measure->GetSystem()) {
        const int slot = system->GetSystemIndex();
        if (GetMeasure(slot) == measure)
            return slot;
    }
    const auto it = std::find(m_measures.begin(), m_measures.end(), measure);
    return it == m_measures.end() ? -1 : static_cast<int>(it - m_measures.begin());
}

// Passing null gives the first slot, so a walk can start from nothing. The result is null at the
// end of the staff, for a measure not found here and also when the next slot is empty.
CMeasure* CStaff::GetNextMeasure(const CMeasure* measure) const
{
    if (!measure)
        return GetMeasure(0);
    const int slot = FindMeasureIndex(measure);
    return slot < 0 ? nullptr : GetMeasure(slot + 1);
}

CMeasure* CStaff::FindMeasureById(int32_t id) const
{
    // The table answers when the slot it names holds a measure of that id;
    // otherwise it is built again from the slots, which then answer alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto it = m_measureSlots.find(id);
        if (it != m_measureSlots.end() && it->second < GetMeasureCount())
            if (CMeasure* measure = m_measures[static_cast<std::size_t>(it->second)]; measure && measure->GetId() == id)
                return measure;
        if (attempt > 0)
            break;
        m_measureSlots.clear();
        m_measureSlots.reserve(m_measures.size());
        // Filled from the last slot to the first, so that if two measures share an id the lowest
        // slot is written last and wins.
        for (int slot = GetMeasureCount() - 1; slot >= 0; --slot)
            if (const CMeasure* measure = m_measures[static_cast<std::size_t>(slot)])
                m_measureSlots[measure->GetId()] = slot;
    }
    return nullptr;
}

// Gives the staff one slot per system and creates a measure where the system's place for this
// staff is empty. A place that already holds a measure is skipped and its slot stays empty here;
// FillMeasureSlots is the one that adopts such measures.
void CStaff::CreateMissingMeasureObjects()
{
    if (!m_manager)
        return;
    const int systems = m_manager->GetSystemCount();
    // Also cuts off slots beyond the last system.
    m_measures.resize(static_cast<std::size_t>(systems), nullptr);
    const int32_t staffIndex = GetIndex();
    for (int slot = 0; slot < systems; ++slot) {
        if (m_measures[static_cast<std::size_t>(slot)])
            continue;
        CSystem* system = m_manager->GetSystem(slot);
        if (!system || staffIndex == kNotListed || staffIndex >= system->GetMeasureCount()
            || system->GetMeasure(staffIndex))
            continue;
        auto measure = std::make_unique<CMeasure>(m_manager->NewId());
        // The plain pointer is taken before ownership moves to the system, because the unique_ptr
        // is empty after the move.
        CMeasure* raw = measure.get();
        system->PutMeasure(staffIndex, std::move(measure));
        SetMeasure(slot, raw);
    }
}

// ------------------------------------------------------------ names and template

void CStaff::SetInstrumentIndex(int32_t number)
{
    const CInstrumentTable* table = GetInstrumentTable();
    // A number outside the table is ignored and the old template stays: with 100 entries, 99 is
    // taken and 100 is not. Without a table any number from 0 up is accepted, as there is nothing
    // to check it against.
    if (number >= 0 && (!table || number < table->GetCount()))
        m_templateNumber = number;
}

// An ossia is named by its side whatever its stored name is. For other staves an empty name means
// the template's name, which is how the name follows a change of template.
std::string CStaff::GetName() const
{
    if (m_ossiaKind == kOssiaAbove)
        return LoadResString(kOssiaTopName);
    if (m_ossiaKind == kOssiaBelow)
        return LoadResString(kOssiaBottomName);
    return m_name.empty() ? GetTemplateName() : m_name;
}

std::string CStaff::GetAbbreviation() const
{
    if (IsOssia())
        return {};
    return m_abbreviation.empty() ? GetTemplateShortName() : m_abbreviation;
}

void CStaff::SetNameAndAbbreviationUndoable(CEditTransaction* transaction, const std::string& name,
                                            const std::string& abbreviation)
{
    // Texts that repeat the template's are not stored, so that they follow
    // a later change of the template.
    const std::string ownName = name == GetTemplateName() ? std::string() : name;
    const std::string ownAbbreviation = abbreviation == GetTemplateShortName() ? std::string() : abbreviation;
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpStaffNameAbbr>(*this, ownName, ownAbbreviation));
    else
        SetStaffNameAndAbbreviation(*this, ownName, ownAbbreviation);
    // Comes after the change, because SyncTrackName compares the event's text with what GetName
    // gives at that moment.
    SyncTrackName(transaction);
}

void CStaff::ApplyTemplateUndoable(CEditTransaction* transaction, int32_t number)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpStaffTemplate>(*this, number));
    else
        SetInstrumentIndex(number);
    SyncTrackName(transaction);
}

std::string CStaff::GetTemplateName() const
{
    const CInstrumentTable* table = GetInstrumentTable();
    return table ? table->GetInstrumentTableEntryName(m_templateNumber) : std::string();
}

std::string CStaff::GetTemplateShortName() const
{
    const CInstrumentTable* table = GetInstrumentTable();
    return table ? table->GetInstrumentShortName(m_templateNumber) : std::string();
}

const InstrumentTableEntry* CStaff::FindTemplateEntry() const
{
    // Template numbers come from files: one past the table names nothing.
    const CInstrumentTable* table = GetInstrumentTable();
    if (!table || m_templateNumber < 0 || m_templateNumber >= table->GetCount())
        return nullptr;
    return &table->Entry(m_templateNumber);
}

int CStaff::GetTemplateProgram() const
{
    const InstrumentTableEntry* entry = FindTemplateEntry();
    return entry ? entry->program : 0;
}

int32_t CStaff::GetTemplateTransposition() const
{
    const InstrumentTableEntry* entry = FindTemplateEntry();
    return entry ? entry->transposition : 0;
}

// Returns the first track name event in slot order; any later one is left unseen by SyncTrackName.
CMetaEvChunk* CStaff::FindTrackNameEvent() const
{
    for (const CMeasure* measure : m_measures) {
        CMidiChunk* event =
            measure ? measure->FindMidiChunk(CMetaEvChunk::kTag, CMetaEvChunk::kTrackNameType) : nullptr;
        if (event)
            return static_cast<CMetaEvChunk*>(event);
    }
    return nullptr;
}

// Brings the track name event into line with GetName: an ossia loses its event, an existing text
// is changed only when it differs, and a missing event is created at time 0 of the first measure.
// Comparing first keeps needless steps out of the undo record.
void CStaff::SyncTrackName(CEditTransaction* transaction)
{
    CMetaEvChunk* event = FindTrackNameEvent();
    if (IsOssia()) {
        if (event)
            event->DeleteUndoable(transaction, 0);
        return;
    }
    const std::string name = GetName();
    if (event) {
        if (event->GetText() != name)
            event->SetMetaTextUndoable(transaction, name);
        return;
    }
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    int32_t id = 0;
    // A recording transaction must hand out the new id; otherwise the counter is raised first and
    // its new value used. With neither source the event is not created, since it would have no id.
    if (CEditTransaction::Records(transaction)) {
        id = transaction->NewObjectId();
    } else if (int32_t* counter = GetIdCounter()) {
        id = ++*counter;
    } else {
        return;
    }
    InsertMetaTextUndoable(transaction, first, id, CMetaEvChunk::kTrackNameType, 0, name);
}

// ------------------------------------------------------------ bracketing and drum maps

void CStaff::SetBracketingUndoable(CEditTransaction* transaction, int32_t flags)
{
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpStaffBracketing>(*this, flags));
        return;
    }
    m_bracketing = flags;
}

// Sets the maps directly when nothing is recorded; otherwise the single operation gets its own
// labelled Begin and End, which nest when DeleteUndoable calls this inside its own pair.
void CStaff::ChangeDrumSetUndoable(CEditTransaction* transaction, const CDrumMapSet& maps)
{
    if (!CEditTransaction::Records(transaction)) {
        m_drumMaps = maps;
        return;
    }
    transaction->Begin(kChangeDrumSetLabel);
    transaction->Record(std::make_unique<COpStaffDrumSet>(*this, maps));
    transaction->End();
}

// ------------------------------------------------------------ voice instruments

CMidiInstrumentList* CStaff::FindInstrumentList(CScoreDocModel* document) const
{
    // A staff of no document gives its voices instruments of their own.
    if (!document) {
        const CScore* score = GetScore();
        document = score ? score->GetDocument() : nullptr;
    }
    return document ? &document->GetInstrumentList() : nullptr;
}

// Creates the voice's instrument on first use. With a document its instrument list makes and holds
// the instrument; without one m_ownVoices holds it. In both cases m_voices has only a plain
// pointer, and the link back names the staff and the voice. An invalid voice gives null.
CMidiInstrument* CStaff::GetVoiceRecord(int voice, CScoreDocModel* document)
{
    if (!ValidVoice(voice))
        return nullptr;
    const auto index = static_cast<std::size_t>(voice);
    if (!m_voices[index]) {
        CMidiInstrument* instrument = nullptr;
        if (CMidiInstrumentList* list = FindInstrumentList(document)) {
            instrument = list->CreateInstrument();
        } else {
            m_ownVoices[index] = std::make_unique<CMidiInstrument>();
            instrument = m_ownVoices[index].get();
        }
        m_voices[index] = instrument;
        instrument->SetStaffLink(this, voice);
    }
    return m_voices[index];
}

// Looks without creating, so it suits const queries; null means that the voice is invalid or has
// no instrument yet.
CMidiInstrument* CStaff::PeekVoiceRecord(int voice) const
{
    return ValidVoice(voice) ? m_voices[static_cast<std::size_t>(voice)] : nullptr;
}

void CStaff::SetVoiceRecord(CMidiInstrument* instrument, int voice)
{
    if (!ValidVoice(voice))
        return;
    const auto index = static_cast<std::size_t>(voice);
    if (m_voices[index] == instrument)
        return;
    // The record it replaces no longer speaks for this staff.
    CMidiInstrument* previous = m_voices[index];
    m_voices[index] = instrument;
    int previousVoice = -1;
    // The link is cleared only if it still names this staff and this voice. If an instrument was
    // first moved from voice 0 to voice 1, its link says 1, and replacing it at voice 0 must leave
    // that link intact.
    if (previous && previous->GetStaffLink(&previousVoice) == this && previousVoice == voice)
        previous->ClearStaffLink();
    if (instrument)
        instrument->SetStaffLink(this, voice);
    // An instrument of our own that no longer serves the voice goes.
    if (m_ownVoices[index] && m_ownVoices[index].get() != instrument) {
        m_ownVoices[index]->ClearStaffLink();
        m_ownVoices[index].reset();
    }
}

// Only empties the slot. It does not clear the instrument's link or destroy an instrument held in
// m_ownVoices.
void CStaff::ForgetVoiceRecord(int voice)
{
    if (ValidVoice(voice))
        m_voices[static_cast<std::size_t>(voice)] = nullptr;
}

int CStaff::GetVoiceInstrument(int voice) const
{
    const CMidiInstrument* instrument = PeekVoiceRecord(voice);
    return instrument ? instrument->GetProgram() : GetTemplateProgram();
}

// True when no program of its own is stored, either because there is no instrument or because it
// holds the follow mark. GetVoiceInstrument gives the program in effect and cannot show this
// difference.
bool CStaff::VoiceFollowsTemplate(int voice) const
{
    const CMidiInstrument* instrument = PeekVoiceRecord(voice);
    return !instrument || instrument->GetStoredProgram() == CMidiInstrument::kFollowProgram;
}

void CStaff::SetVoiceProgram(int voice, int program)
{
    if (CMidiInstrument* instrument = GetVoiceRecord(voice))
        instrument->SetProgram(static_cast<uint8_t>(program));
}

void CStaff::SetVoiceInstrumentUndoable(CEditTransaction* transaction, int voice, int program)
{
    if (!ValidVoice(voice))
        return;
    // Choosing the template's program stores the follow mark instead of the number. With a
    // template program of 40, setting 40 makes the voice follow, so a later template with 41 takes
    // the voice along; setting 12 pins it.
    if (program == GetTemplateProgram())
        program = CMidiInstrument::kFollowProgram;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpStaffVoiceInstr>(*this, voice, program));
        return;
    }
    SetVoiceProgram(voice, program);
}

void CStaff::SetVoiceTranspositionUndoable(CEditTransaction* transaction, int voice, int32_t transposition)
{
    // Does not create an instrument: a voice without one is left as it is. An unchanged value
    // returns early, so that no empty step is recorded.
    CMidiInstrument* instrument = ValidVoice(voice) ? PeekVoiceRecord(voice) : nullptr;
    if (!instrument || instrument->GetStoredTransposition() == transposition)
        return;
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpStaffVoiceTransposition>(*this, voice, transposition));
    else
        instrument->SetTransposition(transposition);
}

// Passes the instruments the staff has held itself, such as those made by Read, to the document's
// list. Only the owner changes: the objects stay at their addresses, so the pointers in m_voices
// remain usable.
void CStaff::RegisterVoiceInstruments(CMidiInstrumentList* list)
{
    if (!list)
        return;
    for (std::size_t voice = 0; voice < m_ownVoices.size(); ++voice)
        if (m_ownVoices[voice])
            list->AddInstrument(std::move(m_ownVoices[voice]));
}

// ------------------------------------------------------------ ossia staves

int CStaff::CountOssiaRun(bool above) const
{
    if (IsOssia())
        return -1;
    const int32_t kind = above ? kOssiaAbove : kOssiaBelow;
    int count = 0;
    for (CStaff* staff = above ? GetPreviousStaff() : GetNextStaff(); staff && staff->m_ossiaKind == kind;
         staff = above ? staff->GetPreviousStaff() : staff->GetNextStaff())
        ++count;
    return count;
}

// Number 0 is the topmost of the run. For a staff at index 5 with two ossias above, n = 0 gives
// index 3 and n = 1 gives index 4.
CStaff* CStaff::GetOssiaAbove(int n) const
{
    const int count = CountOssiaAbove();
    if (count < 0 || n < 0 || n >= count)
        return nullptr;
    return m_manager->GetStaff(GetIndex() - count + n);
}

// Here number 0 is the ossia nearest the staff, at the index right after it.
CStaff* CStaff::GetOssiaBelow(int n) const
{
    const int count = CountOssiaBelow();
    if (count < 0 || n < 0 || n >= count)
        return nullptr;
    return m_manager->GetStaff(GetIndex() + 1 + n);
}

// Returns ossia n, or inserts one when n is exactly the present count, so a run grows by one at a
// time and never with gaps. It gives null for an ossia, a number past the count, or when the
// manager cannot take another staff.
CStaff* CStaff::GetOrCreateOssia(CEditTransaction* transaction, int n, CStaff* model, bool above)
{
    const int count = CountOssiaRun(above);
    if (count < 0 || n < 0 || n > count || !m_manager)
        return nullptr;
    if (n < count)
        return above ? GetOssiaAbove(n) : GetOssiaBelow(n);
    if (!m_manager->CanAddStaff())
        return nullptr;
    const int32_t index = GetIndex();
    // The new staff takes number n in its run. Above: a staff at 4 with ossias at 2 and 3 passes
    // position 4, next to the staff and last in the run counted from the top. Below: a staff at 4
    // with one ossia passes 6, after the run.
    const int position = above ? index : index + 1 + count;
    CStaff* ossia = m_manager->InsertStaffUndoable(transaction, above ? kOssiaAbove : kOssiaBelow, position);
    const CMeasure* spacing = model ? model->GetMeasure(0) : nullptr;
    if (ossia && spacing)
        for (CMeasure* measure : ossia->m_measures)
            if (measure)
                for (int number = 0; number <= 2; ++number)
                    measure->SetParamUndoable(transaction, number, spacing->GetParam(number));
    return ossia;
}

CStaff* CStaff::GetOrCreateOssiaAbove(CEditTransaction* transaction, int n, CStaff* model)
{
    return GetOrCreateOssia(transaction, n, model, true);
}

CStaff* CStaff::GetOrCreateOssiaBelow(CEditTransaction* transaction, int n, CStaff* model)
{
    return GetOrCreateOssia(transaction, n, model, false);
}

CMeasure* CStaff::GetFirstVisibleMeasure() const
{
    for (CMeasure* measure : m_measures)
        if (measure && measure->IsShown())
            return measure;
    return nullptr;
}

void CStaff::CreateMissingMeasures(CEditTransaction* transaction)
{
    const int32_t index = GetIndex();
    if (m_manager && index != kNotListed)
        m_manager->CreateStaffMeasuresUndoable(index, transaction);
}

CMeasure* CStaff::CreateMeasureInSystem(int systemIndex, CEditTransaction* transaction)
{
    const int32_t index = GetIndex();
    if (!m_manager || index == kNotListed)
        return nullptr;
    return m_manager->CreateMeasureUndoable(systemIndex, index, transaction);
}

// Adds the other staff's slots after this one's, empty ones included, so their order and gaps
// survive: with 4 slots here, the other's slot 1 becomes slot 5. The other staff ends up with no
// slots and gives up its long chunks too.
void CStaff::AppendStaff(CStaff& other)
{
    if (&other == this)
        return;
    for (CMeasure* measure : other.m_measures) {
        m_measures.push_back(measure);
        if (measure)
            measure->SetStaff(this);
    }
    other.m_measures.clear();
    TakeLongChunkDataFrom(other);
}

void CStaff::DisposeContents(RemovalList* removed)
{
    // Detaching a measure empties its slot here; walk a copy.
    const std::vector<CMeasure*> measures = m_measures;
    for (CMeasure* measure : measures) {
        if (!measure)
            continue;
        measure->Clear(removed, false);
        measure->Detach(removed);
    }
    // The staff is listed before the manager drops it, and no member is read after RemoveStaff.
    if (removed)
        removed->push_back(this);
    if (m_manager)
        m_manager->RemoveStaff(this);
}

// Empty slots count as empty measures, so a staff without any slots is disposed as well. After a
// true result the manager no longer holds the staff.
bool CStaff::DisposeIfEmpty(RemovalList* removed)
{
    if (!std::all_of(m_measures.begin(), m_measures.end(),
                     [](const CMeasure* measure) { return !measure || measure->IsEmpty(); }))
        return false;
    DisposeContents(removed);
    return true;
}

// Deletes the staff with its ossias as one labelled step. Contents go first and the staff itself
// last, so that undo, which runs backwards, brings back the staff before anything that belongs on
// it.
void CStaff::DeleteUndoable(CEditTransaction* transaction)
{
    if (!transaction || !m_manager)
        return;
    transaction->Begin(kDeleteStaffLabel);
    if (!IsOssia()) {
        // The neighbour is asked for again each round, because deleting an ossia brings the next
        // one up against this staff. The loop ends at a staff of another kind or at the edge of
        // the list.
        while (CStaff* ossia = GetPreviousStaff()) {
            if (ossia->m_ossiaKind != kOssiaAbove)
                break;
            ossia->DeleteUndoable(transaction);
        }
        while (CStaff* ossia = GetNextStaff()) {
            if (ossia->m_ossiaKind != kOssiaBelow)
                break;
            ossia->DeleteUndoable(transaction);
        }
    }
    DeleteLongChunkDataUndoable(transaction);
    for (int slot = GetMeasureCount() - 1; slot >= 0; --slot)
        if (CMeasure* measure = GetMeasure(slot))
            measure->DeleteUndoable(transaction);
    // Recorded with the present values: the deletion changes neither, but undo then sets the
    // bracketing and drum maps again on the restored staff.
    SetBracketingUndoable(transaction, m_bracketing);
    ChangeDrumSetUndoable(transaction, m_drumMaps);
    if (CEditTransaction::Records(transaction)) {
        // The staff comes back empty; these give it its texts, voice
        // programs and template again (undone last recorded first).
        transaction->Record(std::make_unique<COpStaffNameAbbr>(*this, m_name, m_abbreviation));
        for (int voice = 0; voice < kVoiceCount; ++voice)
            transaction->Record(std::make_unique<COpStaffVoiceInstr>(
                *this, voice, VoiceFollowsTemplate(voice) ? CMidiInstrument::kFollowProgram : GetVoiceInstrument(voice)));
        transaction->Record(std::make_unique<COpStaffTemplate>(*this, m_templateNumber));
        transaction->Record(std::make_unique<COpStaffDel>(*this));
    }
    else
        DeleteStaffFromGrid(*this);
    transaction->End();
}

// ------------------------------------------------------------ marks and objects

void CStaff::SetMarked(bool value)
{
    CScoreObject::SetMarked(value);
    // The qualified call sets the measure's own flag and bypasses any override of SetMarked in
    // CMeasure.
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->CScoreObject::SetMarked(value);
    MarkLongChunkData(value);
}

// Works the staff's mark out from its parts: it is marked if any measure or long chunk is. The
// long chunk update is called even when a measure has already settled the answer, because it also
// refreshes their own marks.
bool CStaff::UpdateMarked()
{
    bool marked = false;
    for (CMeasure* measure : m_measures)
        if (measure && measure->IsMarked())
            marked = true;
    if (UpdateLongChunkDataMarks())
        marked = true;
    CScoreObject::SetMarked(marked);
    return marked;
}

void CStaff::CollectObjects(ScoreObjectList& list)
{
    CollectLongChunkData(list);
    CScoreObject::CollectObjects(list);
}

// ------------------------------------------------------------ records

void CStaff::Read(CEnfReadStream& stream)
{
    m_pendingIds.assign(3, {});
    m_pendingIds[0].assign(1, stream.ReadI32());
    m_staffIndex = stream.ReadI32();
    m_name = stream.ReadString();
    m_abbreviation = stream.ReadString();
    m_bracketing = stream.ReadI32();
    m_templateNumber = stream.ReadI32();
    m_ossiaKind = stream.ReadU8();

    const uint16_t version = stream.Version();
    if (version >= kFirstVersionWithVoiceRecords) {
        for (int voice = 0; voice < kVoiceCount; ++voice) {
            // Held by the staff until the load succeeds: a refused file adds
            // nothing to the document's instrument list.
            const auto index = static_cast<std::size_t>(voice);
            if (!m_voices[index]) {
                m_ownVoices[index] = std::make_unique<CMidiInstrument>();
                m_voices[index] = m_ownVoices[index].get();
                m_voices[index]->SetStaffLink(this, voice);
            }
            CMidiInstrument* instrument = m_voices[index];
            instrument->SetPort(stream.ReadI32());
            // A MIDI channel is four bits; the rest of the byte cannot be meant.
            instrument->SetChannel(stream.ReadU8() & 0x0F);
            instrument->SetUseNativeSounds(stream.ReadFlag());
            const int32_t transposition = stream.ReadI32();
            // The follow marks are not passed to the setters; a new instrument therefore keeps its
            // default, and one that existed before the read keeps what it had.
            if (transposition != CMidiInstrument::kFollowTransposition)
                instrument->SetTransposition(transposition);
            const uint8_t program = stream.ReadU8();
            if (program != CMidiInstrument::kFollowProgram)
                instrument->SetProgram(program);
            // Streams from 521 to 526 end a voice's record here, without volume, pan or the two
            // channel flags.
            if (version < kFirstVersionWithVolumeAndPan)
                continue;
            // From 527 to 529 both values are always there without a presence byte, so both bits
            // are assumed. From 530 the byte decides: 0x01 means that a volume follows and no pan.
            const uint8_t present =
                version >= kFirstVersionWithPresenceFlags ? stream.ReadU8() : kVolumePresent | kPanPresent;
            if (present & kVolumePresent)
                instrument->SetMainVolume(stream.ReadU8());
            if (present & kPanPresent)
                instrument->SetPan(stream.ReadU8());
            instrument->SetOwnChannelAssignment(stream.ReadFlag());
            instrument->SetAsListReference(stream.ReadFlag());
        }
    }

    if (version >= kFirstVersionWithStaffDrumMaps)
        m_drumMaps.Read(stream);
    else
        m_drumMaps = stream.DrumMaps();

    stream.ReadIdList(m_pendingIds[1]);
    // One empty slot per id, so that an id's place in list 1 is also its slot number; Link depends
    // on this.
    m_measures.assign(m_pendingIds[1].size(), nullptr);
    stream.ReadIdList(m_pendingIds[2]);
}

void CStaff::SetPendingPartId(int32_t id)
{
    if (m_pendingIds.size() < 3)
        m_pendingIds.resize(3);
    m_pendingIds[0].assign(1, id);
}

// Grows the id list and the slots together, so that place and slot number stay equal.
void CStaff::AppendPendingMeasureId(int32_t id)
{
    if (m_pendingIds.size() < 3)
        m_pendingIds.resize(3);
    m_pendingIds[1].push_back(id);
    m_measures.push_back(nullptr);
}

void CStaff::AddPendingLongChunkDataId(int32_t id)
{
    if (m_pendingIds.size() < 3)
        m_pendingIds.resize(3);
    m_pendingIds[2].push_back(id);
}

// Called with objects as they become available; does nothing until the three id lists exist. Each
// object is first offered to the long chunk data, then a part can become the owner through its
// manager and a measure goes into the slot given by its id's place.
void CStaff::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() < 3)
        return;
    LinkLongChunkData(object);
    const int32_t id = object->GetId();
    if (object->GetTag() == kPartTag) {
        // Only the manager that holds the staff may own it: a file that lists
        // the staff in another part too must not re-point it after the first
        // part took it (both would destroy it).
        CSystemManager& manager = static_cast<CPart*>(object)->GetSystemManager();
        if (!m_pendingIds[0].empty() && id == m_pendingIds[0][0]
            && manager.GetStaffIndex(this) != CSystemManager::kNotListed)
            m_manager = &manager;
    } else if (object->GetTag() == kMeasureTag) {
        const std::ptrdiff_t place = FirstPendingPlace(1, id);
        if (place >= 0)
            SetMeasure(static_cast<int>(place), static_cast<CMeasure*>(object));
    }
}

// Completes the slots that Link left empty by taking the system's measure at this staff's index,
// or creating one if the system has none. Slots whose system has no place for this staff stay
// empty.
void CStaff::FillMeasureSlots()
{
    if (!m_manager)
        return;
    const int32_t staffIndex = GetIndex();
    for (int slot = 0; slot < GetMeasureCount(); ++slot) {
        if (m_measures[static_cast<std::size_t>(slot)])
            continue;
        CSystem* system = m_manager->GetSystem(slot);
        if (!system) {
            // No such system: this and every other empty slot goes.
            RemoveMeasureSlot(slot, false);
            break;
        }
        if (staffIndex == kNotListed || staffIndex >= system->GetMeasureCount())
            continue;
        CMeasure* measure = system->GetMeasure(staffIndex);
        if (!measure) {
            auto created = std::make_unique<CMeasure>(m_manager->NewId());
            measure = created.get();
            system->PutMeasure(staffIndex, std::move(created));
        }
        SetMeasure(slot, measure);
    }
}

void CStaff::FixUpAfterLoad()
{
    // The slots come first because all the steps below walk the measures, and one added later
    // would have no clef, key or dynamics context.
    FillMeasureSlots();
    RelinkPedals();
    ChainKeySignatures();
    RecomputeClefs();
    RecomputeDynamics();
    // Without a transaction the name event is put right directly, so loading leaves nothing to
    // undo.
    SyncTrackName(nullptr);
    UpdateLongChunkData();
    // The size is asked for on each round, so the index stays in range if a fix-up changes the
    // list.
    for (std::size_t i = 0; i < m_longChunkData.size(); ++i)
        m_longChunkData[i]->FixUpAfterStaffLoad();
}

void CStaff::Write(CEnfWriteStream& stream, bool markedOnly)
{
    WriteRecord(stream, markedOnly, nullptr);
    WriteLongChunkData(stream, markedOnly);
}

// Writes a record that names only the listed bars, in the order given. Long chunks are limited to
// marked ones, so the marks must be set before the call.
void CStaff::WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars)
{
    WriteRecord(stream, true, &bars);
    WriteLongChunkData(stream, true);
}

void CStaff::WriteRecord(CEnfWriteStream& stream, bool markedOnly, const std::vector<int>* bars)
{
    stream.BeginRecord(kTag, GetId());
    CPart* part = GetPart();
    // An id of 0 stands for no part, as it does for an empty measure slot further down.
    stream.WriteI32(part ? part->GetId() : 0);
    stream.WriteI32(m_staffIndex);
    stream.WriteString(m_name);
    stream.WriteString(m_abbreviation);
    stream.WriteI32(m_bracketing);
    stream.WriteI32(m_templateNumber);
    stream.WriteU8(static_cast<uint32_t>(m_ossiaKind));
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        // Creates a missing instrument, because the record has a fixed number of voice entries and
        // each must be filled.
        const CMidiInstrument* instrument = GetVoiceRecord(voice);
        stream.WriteI32(instrument->GetPort());
        stream.WriteU8(instrument->GetChannel());
        stream.WriteFlag(instrument->UsesNativeSounds());
        // The stored values are written, not those in effect, so the follow marks survive a save
        // and a load.
        stream.WriteI32(instrument->GetStoredTransposition());
        stream.WriteU8(instrument->GetStoredProgram());
        const uint8_t present = (instrument->IsVolumeSet() ? kVolumePresent : 0)
                                | (instrument->IsPanSet() ? kPanPresent : 0);
        stream.WriteU8(present);
        if (present & kVolumePresent)
            stream.WriteU8(static_cast<uint32_t>(instrument->GetMainVolume()));
        if (present & kPanPresent)
            stream.WriteU8(static_cast<uint32_t>(instrument->GetPan()));
        stream.WriteFlag(instrument->HasOwnChannelAssignment());
        stream.WriteFlag(instrument->UsesListChannelAssignment());
    }
    m_drumMaps.Write(stream);
    std::vector<int32_t> ids;
    if (bars) {
        ids.reserve(bars->size());
        // Bars out of range are left out, while an empty slot in range still writes 0 so that the
        // places of the others are kept.
        for (int bar : *bars)
            if (bar >= 0 && bar < static_cast<int>(m_measures.size()))
                ids.push_back(m_measures[static_cast<std::size_t>(bar)] ? m_measures[static_cast<std::size_t>(bar)]->GetId() : 0);
    } else {
        ids.reserve(m_measures.size());
        for (const CMeasure* measure : m_measures)
            ids.push_back(measure ? measure->GetId() : 0);
    }
    stream.WriteIdList(ids);
    WriteLongChunkDataIds(stream, markedOnly);
    stream.EndRecord();
}

// ------------------------------------------------------------ clef chaining

void CStaff::ResumeClefChaining()
{
    m_clefChaining = true;
    RecomputeClefs();
}

// Clears all dynamics first, then walks forward once, each measure getting what the one before it
// left running. Clearing separately keeps a stale link from an earlier state out of the new chain.
void CStaff::RecomputeDynamics()
{
    for (CMeasure* measure : m_measures)
        if (measure) {
            measure->SetStartDynamics(nullptr);
            measure->SetEndDynamics(nullptr);
        }
    CDynaSymbolChunk* running = nullptr;
    for (CMeasure* measure : m_measures)
        if (measure)
            running = measure->ApplyDynamicsContext(running);
}

void CStaff::RelinkPedals()
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->RelinkPedals();
}

// Tells whether a bracket group spans both staves by walking from this staff towards the other.
// With staff 0 first, 1 in the middle and 2 last, all members, 0 reaches 2 through 1, and 2
// reaches 0 in the same way upwards.
bool CStaff::IsConnectedTo(const CStaff* other) const
{
    constexpr int32_t kMember = 0x100;
    constexpr int32_t kFirst = 0x200;
    constexpr int32_t kLast = 0x400;
    if ((m_bracketing & (kMember | kFirst | kLast)) == 0 || !other)
        return false;
    if (other == this)
        return (m_bracketing & kMember) != 0;
    const bool below = other->GetIndex() > GetIndex();
    // A staff that closes the group on the side of the other cannot reach it: the last one looks
    // no further down, the first one no further up.
    if ((m_bracketing & (below ? kLast : kFirst)) != 0)
        return false;
    // Every staff on the way must be a member that does not close the group
    // before the other is reached.
    for (const CStaff* staff = below ? GetNextStaff() : GetPreviousStaff(); staff;
         staff = below ? staff->GetNextStaff() : staff->GetPreviousStaff()) {
        if ((staff->m_bracketing & kMember) == 0)
            return false;
        if (staff == other)
            return true;
        if ((staff->m_bracketing & (below ? kLast : kFirst)) != 0)
            return false;
    }
    return true;
}

// Does nothing while chaining is off; ResumeClefChaining makes up for it with one full walk. The
// start and end clefs are cleared in all measures before any is set again.
void CStaff::RecomputeClefs()
{
    if (!m_clefChaining)
        return;
    // From the last measure: each leaves the end of its clef's sorted lists.
    for (auto it = m_measures.rbegin(); it != m_measures.rend(); ++it) {
        if (!*it)
            continue;
        (*it)->SetStartClef(nullptr);
        (*it)->SetEndClef(nullptr);
    }
    CClefChunk* running = nullptr;
    for (CMeasure* measure : m_measures)
        if (measure)
            running = measure->ApplyClefContext(running);
}

// Skips empty slots, so the context comes from the nearest earlier measure that exists. A slot
// past the end is treated as the end, and null means that nothing comes before.
const CMeasure* CStaff::PresentMeasureBefore(int slot) const
{
    for (int before = std::min(slot, GetMeasureCount()) - 1; before >= 0; --before)
        if (const CMeasure* measure = m_measures[static_cast<std::size_t>(before)])
            return measure;
    return nullptr;
}

// Does the work of RecomputeClefs only where the change reaches. Say slot 1 of five gets a new
// clef and slot 3 has its own: slots 1 and 2 now end differently, slot 3 ends as before, so 1 to 3
// are redone and 4 is untouched. A measure not in the staff causes the full walk.
void CStaff::RecomputeClefsFrom(const CMeasure* changed, const CClefChunk* changedClef)
{
    if (!m_clefChaining)
        return;
    const int from = FindMeasureIndex(changed);
    if (from < 0) {
        RecomputeClefs();
        return;
    }
    const CMeasure* previous = PresentMeasureBefore(from);
    CClefChunk* before = previous ? previous->GetEndClef() : nullptr;
    // The run the change reaches ends with the first measure whose ending
    // clef stays, unless that is the changed clef: those after it start as before.
    int last = from;
    CClefChunk* running = before;
    // This pass only reads. It foretells each measure's ending clef, its last own clef or else the
    // one carried in, and compares it with the one stored, which must therefore not be cleared
    // yet.
    for (int slot = from; slot < GetMeasureCount(); ++slot) {
        const CMeasure* measure = m_measures[static_cast<std::size_t>(slot)];
        if (!measure)
            continue;
        CClefChunk* own = measure->GetLastOwnClef();
        running = own ? own : running;
        last = slot;
        if (running == measure->GetEndClef() && running != changedClef)
            break;
    }
    // As in the whole walk: each measure leaves its clefs' lists from the last.
    for (int slot = last; slot >= from; --slot)
        if (CMeasure* measure = m_measures[static_cast<std::size_t>(slot)]) {
            measure->SetStartClef(nullptr);
            measure->SetEndClef(nullptr);
        }
    // The trial walk has moved the running clef on, so it starts again from the clef before the
    // change.
    running = before;
    for (int slot = from; slot <= last; ++slot)
        if (CMeasure* measure = m_measures[static_cast<std::size_t>(slot)])
            running = measure->ApplyClefContext(running);
}

// Links the keys in order and lets each cover the measures up to the next one owned. Measures
// before the first owned key are left as they are. The contexts are refreshed in a second pass,
// when every measure has its final key.
void CStaff::ChainKeySignatures()
{
    CKeySignatureChunk* running = nullptr;
    for (CMeasure* measure : m_measures) {
        if (!measure)
            continue;
        CKeySignatureChunk* own = measure->OwnsKeySignature() ? measure->GetKeySignature() : nullptr;
        // A measure that owns the running key starts no new link, so a key is never linked to
        // itself.
        if (own && own != running) {
            CKeySignatureChunk::Link(running, own);
            running = own;
        } else if (running && measure->GetKeySignature() != running) {
            running->AddMeasure(measure);
        }
    }
    // Ends the chain, so that the last key does not still point at a successor from before.
    CKeySignatureChunk::Link(running, nullptr);
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->UpdateClefAndKeyContext();
}

// Redoes one key's run. With keys at slots 0, 2 and 5 and a change at 2, key 0 is linked to key 2,
// slots 3 and 4 get key 2, and at slot 5 key 2 is linked to the key there and the walk stops. Only
// slots 2 to 4 are refreshed.
void CStaff::ChainKeySignaturesFrom(const CMeasure* changed)
{
    const int from = FindMeasureIndex(changed);
    if (from < 0) {
        ChainKeySignatures();
        return;
    }
    const CMeasure* previous = PresentMeasureBefore(from);
    CKeySignatureChunk* running = previous ? previous->GetKeySignature() : nullptr;
    // Up to the next measure owning a key: its run keeps its measures.
    int end = GetMeasureCount();
    for (int slot = from; slot < GetMeasureCount(); ++slot) {
        CMeasure* measure = m_measures[static_cast<std::size_t>(slot)];
        if (!measure)
            continue;
        CKeySignatureChunk* own = measure->OwnsKeySignature() ? measure->GetKeySignature() : nullptr;
        if (own && own != running) {
            CKeySignatureChunk::Link(running, own);
            // An owned key at the changed slot itself opens the run and must not end it; only one
            // further on does.
            if (slot > from) {
                end = slot;
                break;
            }
            running = own;
        } else if (running && measure->GetKeySignature() != running) {
            running->AddMeasure(measure);
        }
    }
    // No later owned key was met, so the running key is now the last and its forward link is
    // cleared.
    if (end == GetMeasureCount())
        CKeySignatureChunk::Link(running, nullptr);
    for (int slot = from; slot < end; ++slot)
        if (CMeasure* measure = m_measures[static_cast<std::size_t>(slot)])
            measure->UpdateClefAndKeyContext();
}
