/*
 * Links each time signature to the run of systems it governs and keeps durations and the MIDI
 * metre in step with it. The link has two sides, the system's pointer and the signature's list
 * m_systems, and the routines here change both. Inserting or deleting a signature collects a run
 * of systems first and then moves it with TakeOverRun or ReleaseRun. A signature whose list runs
 * empty there deletes itself, so callers must not touch it afterwards. Edits go through a
 * recording transaction as operations, or are carried out directly.
 */
#include "score/symbols/TimeSignature.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "platform/Saturate.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "midi/ScoreSync.h"
#include "score/GridSeams.h"
#include "score/Measure.h"
#include "score/OrderedLinks.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Ticks.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/SymbolTools.h"

namespace {

// The sort key of m_systems. The ordered searches rely on the list being ascending by this index.
int32_t IndexOf(const CSystem* system)
{
    return system->GetIndex();
}

constexpr int32_t kChangeTimeLabel = 44068;
constexpr int32_t kOtherTimeTool = 16497;
constexpr int32_t kFirstTimeTool = 16474;
constexpr int32_t kLastTimeTool = 16481;

struct TimeTool {
    int32_t numerator;
    int32_t denominator;
    int32_t tool;
};

// The pairs are distinct, so a lookup has one answer: {4, 0} is the symbol with tool 16474, while
// {4, 4} is written out and has 16479.
constexpr TimeTool kTimeTools[] = {
    {4, 0, 16474}, {2, 0, 16475}, {2, 2, 16476}, {2, 4, 16477},
    {3, 4, 16478}, {4, 4, 16479}, {3, 8, 16480}, {6, 8, 16481},
};


void SyncMetre(CSystem* system)
{
    // Without a system, or before it has a MIDI system, there is nothing to bring up to date.
    if (CMidiSystem* midiSystem = system ? system->GetMidiSystem() : nullptr)
        SyncSystemMetre(system, midiSystem);
}

} // namespace

CTimeSignatureChunk::CTimeSignatureChunk(int32_t id) : CChunk(kTag, id) {}

CTimeSignatureChunk::~CTimeSignatureChunk()
{
    // The list is emptied before the systems are touched, so the member no longer names them while
    // they let go.
    auto systems = std::move(m_systems);
    m_systems.clear();
    for (CSystem* system : systems) {
        // A system may already point to another signature, and that link must survive.
        if (system->GetTimeSignature() == this)
            system->ForgetTimeSignature();
        SyncMetre(system);
    }
}

void CTimeSignatureChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    // A bar of numerator x 0x2A000 ticks must fit 32 bits; a metre has at least one beat.
    m_numerator = std::clamp(stream.ReadI32(), int32_t{1}, kMaxNumerator);
    m_denominator = stream.ReadI32();
    m_showChange = stream.ReadFlag();
    SetHidden(stream.ReadFlag());
}

void CTimeSignatureChunk::WriteBody(CEnfWriteStream& stream, uint32_t)
{
    // The order of these four values must match Read.
    stream.WriteI32(m_numerator);
    stream.WriteI32(m_denominator);
    stream.WriteFlag(m_showChange);
    stream.WriteFlag(IsHidden());
}

int32_t CTimeSignatureChunk::GetTimeSignatureLength() const
{
    // Symbols last a whole note whatever their numerator, so 4 and 2 both give 172032 ticks.
    if (m_denominator == 0)
        return kWholeNoteTicks;
    // For 6/8 this is 6 * 172032 / 8 = 129024 ticks. SetTime takes the numerator as given, without
    // the clamp in Read, so the product is formed in 64 bits.
    return ClampToInt32(static_cast<int64_t>(m_numerator) * kWholeNoteTicks / m_denominator);
}

int32_t CTimeSignatureChunk::GetBeatLength() const
{
    // In 6/8 a beat is 172032 / 8 = 21504 ticks; the symbol with numerator 2 falls through to
    // 172032 / 2 = 86016.
    if (m_denominator != 0)
        return kWholeNoteTicks / m_denominator;
    // A symbol with no beats has nothing to divide by.
    return m_numerator != 0 ? kWholeNoteTicks / m_numerator : kWholeNoteTicks;
}

std::pair<int32_t, int32_t> CTimeSignatureChunk::GetTimeSignatureFraction() const
{
    return {m_numerator, m_denominator == 0 ? m_numerator : m_denominator};
}

void CTimeSignatureChunk::SetTime(int32_t numerator, int32_t denominator, bool showChange)
{
    m_numerator = numerator;
    m_denominator = denominator;
    m_showChange = showChange;
    // The refresh reads the new values through the systems, so it must follow all three
    // assignments.
    RefreshSystems();
}

void CTimeSignatureChunk::RefreshSystems() const
{
    for (CSystem* system : m_systems) {
        SyncMetre(system);
        for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
            if (CMeasure* measure = system->GetMeasure(slot))
                measure->RecomputeDurations(false);
    }
}

bool CTimeSignatureChunk::ChangeUndoable(CEditTransaction* transaction, int32_t numerator,
                                         int32_t denominator, bool showChange)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpTimeSignatureChg>(
            *this, TimeSignatureValues{numerator, denominator, showChange}));
    SetTime(numerator, denominator, showChange);
    return true;
}

bool CTimeSignatureChunk::SetHiddenUndoable(CEditTransaction* transaction, bool hidden)
{
    if (!CEditTransaction::Records(transaction)) {
        // Visibility does not enter the bar length, so no system is refreshed.
        SetHidden(hidden);
        return true;
    }
    return RecordVisibilityChange(transaction, std::make_unique<COpHideTimeSignature>(*this, hidden));
}

void CTimeSignatureChunk::AddSystem(CSystem* system, bool sort)
{
    if (!system)
        return;
    // Pointer and list are checked separately, so a repeated call adds no second entry and a
    // missing half is completed.
    if (system->GetTimeSignature() != this)
        system->SetTimeSignature(this);
    // The unsorted way searches the whole list and appends; SortSystems must run before the
    // ordered searches can be relied on again.
    if (!sort) {
        if (std::find(m_systems.begin(), m_systems.end(), system) == m_systems.end())
            m_systems.push_back(system);
    } else if (FindAtKey(m_systems, system, IndexOf) == m_systems.end()) {
        InsertInKeyOrder(m_systems, system, IndexOf);
    }
    SyncMetre(system);
}

// No metre is synchronised here, and the list stays in loading order until FixUpAfterLoad sorts
// it.
void CTimeSignatureChunk::AdoptSystem(CSystem* system)
{
    if (!system)
        return;
    // A system links to its signature once while loading, so it is not looked for.
    if (system->GetTimeSignature() != this) {
        m_systems.push_back(system);
        system->SetTimeSignature(this);
    }
}

void CTimeSignatureChunk::RemoveSystem(CSystem* system, bool drop)
{
    // The search goes by the system's current index, so the system must still have its place in
    // the grid; RemoveLeavingSystem serves one that has left.
    RemoveListed(FindInKeyOrder(m_systems, system, IndexOf), system, drop);
}

void CTimeSignatureChunk::RemoveLeavingSystem(CSystem* system, int32_t formerIndex)
{
    // Those after it moved back one place: it still sorts among them by the index it had.
    const auto keyOf = [&](const CSystem* listed) { return listed == system ? formerIndex : IndexOf(listed); };
    // If the system at index 4 leaves a list of 3, 4, 5, the keys now read 3, 4, 4: still
    // ascending, so the ordered search works.
    RemoveListed(FindInKeyOrder(m_systems, system, keyOf), system, true);
}

void CTimeSignatureChunk::RemoveListed(std::vector<CSystem*>::iterator it, CSystem* system, bool drop)
{
    // A system that is not listed changes nothing, but with drop an already empty list still ends
    // the signature.
    if (it != m_systems.end()) {
        m_systems.erase(it);
        if (system->GetTimeSignature() == this)
            system->ForgetTimeSignature();
        SyncMetre(system);
    }
    // This must stay the last step, as no member may be used after the deletion.
    if (drop && m_systems.empty())
        delete this;
}

void CTimeSignatureChunk::TakeOverRun(const std::vector<CSystem*>& run)
{
    std::vector<CTimeSignatureChunk*> losers;
    std::unordered_set<const CSystem*> leaving;
    for (CSystem* system : run) {
        if (!system)
            continue;
        // The old signature has to be read before AddSystem overwrites the system's pointer.
        CTimeSignatureChunk* old = system->GetTimeSignature();
        if (old && old != this) {
            // What RemoveSystem does for the system, but its list entry waits.
            if (std::find(losers.begin(), losers.end(), old) == losers.end())
                losers.push_back(old);
            leaving.insert(system);
            system->ForgetTimeSignature();
            SyncMetre(system);
        }
        AddSystem(system, true);
    }
    // Each old list is filtered once, after the whole run has moved, instead of being searched for
    // every system. An old signature left without systems is deleted here.
    for (CTimeSignatureChunk* old : losers)
        old->DropListed(leaving);
}

void CTimeSignatureChunk::ReleaseRun(const std::vector<CSystem*>& run)
{
    std::unordered_set<const CSystem*> leaving;
    for (CSystem* system : run) {
        // Systems that follow another signature are left as they are.
        if (!system || system->GetTimeSignature() != this)
            continue;
        leaving.insert(system);
        system->ForgetTimeSignature();
        SyncMetre(system);
    }
    // Comes last because it may delete this signature.
    DropListed(leaving);
}

void CTimeSignatureChunk::DropListed(const std::unordered_set<const CSystem*>& leaving)
{
    // The remaining systems keep their relative order, so a sorted list stays sorted.
    m_systems.erase(std::remove_if(m_systems.begin(), m_systems.end(),
                                   [&](const CSystem* system) { return leaving.count(system) > 0; }),
                    m_systems.end());
    if (m_systems.empty())
        delete this;
}

// Restores the order that FindInKeyOrder and FindAtKey need after systems were appended unsorted.
void CTimeSignatureChunk::SortSystems()
{
    // Each system's index once, then a stable sort on it.
    std::vector<std::pair<int32_t, CSystem*>> keyed;
    keyed.reserve(m_systems.size());
    for (CSystem* system : m_systems)
        keyed.emplace_back(IndexOf(system), system);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        m_systems[i] = keyed[i].second;
}

bool CTimeSignatureChunk::IsFirstListedObject(const CSystem* system) const
{
    // Front means the earliest system only while the list is sorted.
    return !m_systems.empty() && m_systems.front() == system;
}

bool CTimeSignatureChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (!CEditTransaction::Records(transaction)) {
        // This call can destroy the signature, so only a constant is returned afterwards. A
        // signature without systems is left alone.
        if (CSystem* first = GetFirstSystem())
            DeleteTimeSignatureAtSystem(*first);
        return true;
    }
    transaction->Begin(kChangeTimeLabel);
    ChangeUndoable(transaction, m_numerator, m_denominator, m_showChange);
    SetHiddenUndoable(transaction, false);
    // The deletion is recorded last, since the two changes before it need a signature that is
    // still in place.
    transaction->Record(std::make_unique<COpTimeSignatureDel>(*this));
    transaction->End();
    return true;
}

bool CTimeSignatureChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                                      uint32_t options)
{
    // The range covers the tools in kTimeTools; the extra one stands for metres the table lacks.
    const bool timeTool = (tool >= kFirstTimeTool && tool <= kLastTimeTool) || tool == kOtherTimeTool;
    return AcceptsSignTool(queryFlags, tool, options, timeTool, true);
}

int32_t CTimeSignatureChunk::GetToolCommandId() const
{
    for (const TimeTool& entry : kTimeTools)
        if (entry.numerator == m_numerator && entry.denominator == m_denominator)
            return entry.tool;
    // A metre such as 5/4 has no entry and answers 16497.
    return kOtherTimeTool;
}

// ---------------------------------------------------------------- free routines

CTimeSignatureChunk* InsertTimeSignatureAtSystem(CSystem& system, int32_t id)
{
    // The signature lives as long as it has systems.
    auto* signature = new CTimeSignatureChunk(id);
    // This may be null; the run then consists of the following systems that have no signature
    // either.
    CTimeSignatureChunk* old = system.GetTimeSignature();
    std::vector<CSystem*> run;
    // If systems 0 to 9 share a signature and the new one goes in at 4, the run is 4 to 9 and 0 to
    // 3 keep the old one. The run is complete before the takeover, which changes the pointers
    // compared here.
    for (CSystem* current = &system; current && current->GetTimeSignature() == old;
         current = current->GetNext())
        run.push_back(current);
    signature->TakeOverRun(run);
    return signature;
}

void DeleteTimeSignatureAtSystem(CSystem& system)
{
    CTimeSignatureChunk* signature = system.GetTimeSignature();
    if (!signature)
        return;
    CSystem* before = system.GetPrevious();
    CTimeSignatureChunk* previous = before ? before->GetTimeSignature() : nullptr;
    // Handing the run back to the signature being deleted would leave it in force, so it counts as
    // no predecessor.
    if (previous == signature)
        previous = nullptr;
    // The signature goes with its last system: walk a copy of the run.
    std::vector<CSystem*> run;
    for (CSystem* current = signature->GetFirstSystem(); current && current->GetTimeSignature() == signature;
         current = current->GetNext())
        run.push_back(current);
    // Both ways end in DropListed for the old signature, which deletes it once its list is empty;
    // it must not be used after this.
    if (previous)
        previous->TakeOverRun(run);
    else
        signature->ReleaseRun(run);
}

CTimeSignatureChunk* InsertTimeSignatureUndoable(CEditTransaction* transaction, CSystem* system,
                                                 int32_t id)
{
    if (!system)
        return nullptr;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpTimeSignatureIns>(*system, id));
        // The new signature is read from the system, where the operation puts it.
        return system->GetTimeSignature();
    }
    return InsertTimeSignatureAtSystem(*system, id);
}

// ---------------------------------------------------------------- the grid's seams

CScoreObject* TimeSignatureObject(CTimeSignatureChunk* timeSignature)
{
    // The conversion to the base class needs the full class definition, which callers with only a
    // forward declaration lack.
    return timeSignature;
}

void TimeSignatureReleaseSystem(CTimeSignatureChunk* timeSignature, CSystem* system)
{
    if (timeSignature)
        timeSignature->RemoveSystem(system, true);
}

void TimeSignatureReleaseLeavingSystem(CTimeSignatureChunk* timeSignature, CSystem* system, int32_t formerIndex)
{
    if (timeSignature)
        timeSignature->RemoveLeavingSystem(system, formerIndex);
}

bool TimeSignatureIsFirstSystem(CTimeSignatureChunk* timeSignature, const CSystem* system)
{
    return timeSignature && timeSignature->IsFirstListedObject(system);
}

void TimeSignatureAdoptSystem(CScoreObject* timeSignature, CSystem* system)
{
    // The tag check makes the cast valid; null or an object of another kind is ignored.
    if (timeSignature && timeSignature->GetTag() == CTimeSignatureChunk::kTag)
        static_cast<CTimeSignatureChunk*>(timeSignature)->AdoptSystem(system);
}

void TimeSignatureAddSystem(CTimeSignatureChunk* timeSignature, CSystem* system, bool resort)
{
    if (timeSignature)
        timeSignature->AddSystem(system, resort);
}

void TimeSignatureWrite(CTimeSignatureChunk* timeSignature, CEnfWriteStream& stream, bool markedOnly)
{
    if (timeSignature)
        timeSignature->WriteWithHeader(stream, markedOnly ? 1 : 0);
}

void TimeSignatureDeleteUndoable(CTimeSignatureChunk* timeSignature, CEditTransaction* transaction)
{
    // Without a recording transaction the signature may be deleted by this call, so the caller's
    // pointer must not be used again.
    if (timeSignature)
        timeSignature->DeleteUndoable(transaction, 0);
}
