/*
 * Keeps the MIDI note groups in step with the markings on score chunks. A chunk's own markings
 * live as groups in its MidiGroups() list, while spans and arpeggios each reach one group through
 * their MIDI partner link. The Sync and Update functions create groups, bring their notes in line
 * with the score and mark measures dirty. The two Refresh functions also flush the regeneration
 * queue of the MIDI measure, so after the others the caller still has to flush. Functions that
 * drop a group or its notes queue the measures first, while the group can still name them.
 */
#include "midi/MarkingSync.h"

#include <algorithm>
#include <unordered_set>

#include "midi/ExpressionGroups.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/OrnamentGroups.h"
#include "midi/ScoreSync.h"
#include "score/Measure.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Only compared with zero, in WantedKinds and in UpdateChunkVelocityTwin; both have to read the
// same setting to agree on whether the group is wanted.
constexpr uint32_t kVelocityAsModulationSetting = 1825;

// Appends without clearing, so one list can gather several chunks. The static casts rely on the
// tag naming the chunk's type; a chunk with another tag adds nothing.
void NotesOfChunk(CDurationChunk* chunk, std::vector<CNoteBaseChunk*>& notes)
{
    // By tag: each covered stem of a spanning symbol asks, and most ask for a plain stem.
    const Tag tag = chunk ? chunk->GetTag() : 0;
    if (tag == CTabulatureStemChunk::kTag) {
        for (const auto& note : static_cast<CTabulatureStemChunk*>(chunk)->GetNotes())
            notes.push_back(note.get());
    } else if (tag == CStemChunk::kTag) {
        auto* stem = static_cast<CStemChunk*>(chunk);
        for (CNoteChunk* note = stem->GetFirstNote(); note; note = stem->GetNoteAfter(note))
            notes.push_back(note);
    }
}

// The kinds the chunk's own record and flags ask for, in kind order.
std::vector<int> WantedKinds(CDurationChunk* chunk)
{
    std::vector<int> kinds;
    CMeasure* measure = chunk->GetMeasure();
    // The setting is read through the measure, so a chunk that is not in one never asks for this
    // kind.
    if (chunk->HasNoteHeads() && measure && measure->GetModelSetting(kVelocityAsModulationSetting) != 0)
        kinds.push_back(CMidiNoteGroup::kVelocityAsMod);
    if (chunk->GetFermata())
        kinds.push_back(CMidiNoteGroup::kFermata);
    // The velocity and fermata kinds above are open to other chunks too; the articulation record
    // exists only on a CStemChunk.
    if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
        const CStemArticulations& r = stem->GetArticulations();
        // The signed value picks at most one of two kinds: 1 gives kAccentFirst, 2 or more gives
        // the next kind, and 0 or a negative value gives neither.
        if (r.Signed(CStemArticulations::kSforzato) == 1)
            kinds.push_back(CMidiNoteGroup::kAccentFirst);
        if (r.Signed(CStemArticulations::kSforzato) > 1)
            kinds.push_back(CMidiNoteGroup::kAccentFirst + 1);
        if (r[CStemArticulations::kSoftAccent])
            kinds.push_back(CMidiNoteGroup::kAccentFirst + 2);
        if (r[CStemArticulations::kAccent])
            kinds.push_back(CMidiNoteGroup::kAccentLast);
        if (r[CStemArticulations::kStaccato])
            kinds.push_back(CMidiNoteGroup::kStaccato);
        if (r[CStemArticulations::kTenuto])
            kinds.push_back(CMidiNoteGroup::kTenuto);
        if (r[CStemArticulations::kMordent])
            kinds.push_back(CMidiNoteGroup::kMordentFirst);
        if (r[CStemArticulations::kInvertedMordent])
            kinds.push_back(CMidiNoteGroup::kMordentLast);
        if (r[CStemArticulations::kTremolo])
            kinds.push_back(CMidiNoteGroup::kTremolo);
        if (r[CStemArticulations::kTurn])
            kinds.push_back(CMidiNoteGroup::kTurn);
    }
    return kinds;
}

// Returns a new group that the caller must store and later delete. A kind added to WantedKinds
// needs its own case here, because whatever is not listed becomes an accent.
CMidiArticulationGroup* MakeChunkGroup(int kind)
{
    switch (kind) {
    case CMidiNoteGroup::kVelocityAsMod: return new CMidiVelocityAsMod(-1);
    case CMidiNoteGroup::kFermata: return new CMidiFermata(-1);
    case CMidiNoteGroup::kStaccato: return new CMidiStaccatoTenuto(-1, true);
    case CMidiNoteGroup::kTenuto: return new CMidiStaccatoTenuto(-1, false);
    case CMidiNoteGroup::kMordentFirst: return new CMidiMordent(-1, false);
    case CMidiNoteGroup::kMordentLast: return new CMidiMordent(-1, true);
    case CMidiNoteGroup::kTremolo: return new CMidiTremolo(-1);
    case CMidiNoteGroup::kTurn: return new CMidiTurn(-1);
    default: return new CMidiAccent(-1, kind);
    }
}

// Picks the group by the span's dynamic type, first match wins. A span type without a MIDI group
// yields null, which SpanGroupOf hands on, so its callers test the result.
CMidiNoteGroup* MakeSpanGroup(CLongChunkData* span)
{
    if (dynamic_cast<CTrillChunkData*>(span))
        return new CMidiTrill(-1);
    if (dynamic_cast<CDynamicsChunkData*>(span))
        return new CMidiCrescendo(-1);
    if (dynamic_cast<CTempoChunkData*>(span))
        return new CMidiAccelerando(-1);
    if (dynamic_cast<CSlurChunkData*>(span))
        return new CMidiSlur(-1);
    if (dynamic_cast<CGlissChunkData*>(span))
        return new CMidiGlissando(-1);
    if (dynamic_cast<CLongTremoloChunkData*>(span))
        return new CMidiAltTremolo(-1);
    return nullptr;
}

// Queues the measures the group lies in; asks nothing of its score partner,
// which may be going away.
void QueueRegisteredMeasures(const CMidiNoteGroup* group)
{
    // Walks a copy, so the loop stays valid even if queueing alters the group's own list of
    // measures.
    for (CMidiMeasure* measure : std::vector<CMidiMeasure*>(group->GetMeasures()))
        measure->UpdateNoteGroups(false);
}

// Finds the span's group, or makes it when create is set. Null comes back for a null span, for a
// missing group when create is false, and for a span type that has no group.
CMidiNoteGroup* SpanGroupOf(CLongChunkData* span, bool create)
{
    if (!span)
        return nullptr;
    if (auto* group = dynamic_cast<CMidiNoteGroup*>(span->GetMidiPartner()))
        return group;
    if (!create)
        return nullptr;
    CMidiNoteGroup* group = MakeSpanGroup(span);
    // Ties the new group to its span, so that the next lookup finds it instead of making a second
    // one.
    if (group)
        group->SetScorePartner(span);
    return group;
}

// Only adds: notes that no longer belong stay in the group. Twins outside a measure and twins
// already in the group are skipped, so repeated calls for one chunk do no harm.
void AddChunkTwins(CMidiNoteGroup* group, CDurationChunk* chunk)
{
    std::vector<CMidiNote*> twins;
    CollectChunkNoteTwins(chunk, twins);
    for (CMidiNote* note : twins)
        if (note->GetMeasure() && !note->HasGroup(group))
            group->AddNote(note);
}

// Gathers the notes a span should hold, which depends on its type: whole stems for stem spans and
// slurs, single notes for glissandos and tremolos, and all voices of the covered columns for tempo
// spans.
void CollectSpanTwins(CLongChunkData* span, std::vector<CMidiNote*>& twins)
{
    if (auto* stems = dynamic_cast<CStemSpanData*>(span)) {
        for (CStemChunk* stem : stems->GetCoveredStems())
            CollectChunkNoteTwins(stem, twins);
    } else if (auto* slur = dynamic_cast<CSlurChunkData*>(span)) {
        for (CStemChunk* stem : slur->GetCoveredStems())
            CollectChunkNoteTwins(stem, twins);
    } else if (auto* glissando = dynamic_cast<CGlissChunkData*>(span)) {
        for (CNoteChunk* note : {glissando->GetStartNote(), glissando->GetEndNote()})
            if (CMidiNote* twin = note ? note->GetMidiNote() : nullptr)
                twins.push_back(twin);
    } else if (auto* tremolo = dynamic_cast<CLongTremoloChunkData*>(span)) {
        // Only the last note of each stem stands for it, so two stems of three notes each give two
        // twins, not six.
        for (CStemChunk* stem : {tremolo->GetFirstStem(), tremolo->GetSecondStem()})
            if (CMidiNote* twin = stem && stem->GetLastNote() ? stem->GetLastNote()->GetMidiNote() : nullptr)
                twins.push_back(twin);
    } else if (auto* tempo = dynamic_cast<CTempoChunkData*>(span)) {
        for (CVerticalEventChunk* column : tempo->GetCoveredEvents())
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                CollectChunkNoteTwins(column->GetVoiceChunk(slot), twins);
    }
}

} // namespace

// Appends the twins of the chunk's notes and skips notes that have none yet. A null chunk is
// allowed, which lets callers pass empty voice slots straight in.
void CollectChunkNoteTwins(CDurationChunk* chunk, std::vector<CMidiNote*>& twins)
{
    if (!chunk)
        return;
    std::vector<CNoteBaseChunk*> notes;
    NotesOfChunk(chunk, notes);
    for (CNoteBaseChunk* note : notes)
        if (CMidiNote* twin = note->GetMidiNote())
            twins.push_back(twin);
}

// Start is the time of the first covered column; end is the latest end among the chunks of the
// last one. On false the outputs are not to be used: start may already be written when the last
// column fails.
bool GetTempoSpanTimes(const CTempoChunkData* span, int32_t& start, int32_t& end)
{
    if (!span || span->GetCoveredEvents().empty())
        return false;
    const auto timeOf = [](CVerticalEventChunk* column, int32_t& at, int32_t& until) {
        CMeasure* measure = column ? column->GetMeasure() : nullptr;
        CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
        if (!midi || !midi->GetSystem())
            return false;
        at = midi->GetSystem()->GetStartTime() + midi->ScoreDurationToTicks(column->GetTime());
        // A column without chunks ends where it starts.
        until = at;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* chunk = column->GetVoiceChunk(slot)) {
                int32_t offset = 0;
                const int32_t length = GetChunkTiming(chunk, midi, offset);
                // The offset counts from the start of the system, not from the column. With a
                // system at 3840, a chunk at offset 960 and length 480 ends at 5280; a negative
                // length counts as 0.
                until = std::max(until, midi->GetSystem()->GetStartTime() + offset + std::max(length, 0));
            }
        return true;
    };
    // The first column's end and the last column's start are computed along the way but not
    // needed.
    int32_t unused = 0;
    int32_t lastStart = 0;
    return timeOf(span->GetCoveredEvents().front(), start, unused)
           && timeOf(span->GetCoveredEvents().back(), lastStart, end);
}

// Brings all groups touching the chunk up to date: first those of spans and arpeggios it takes
// part in, then its own list. It queues measures but does not flush them.
void SyncChunkMarkingGroups(CDurationChunk* chunk)
{
    if (!chunk)
        return;
    // Spanning symbols first: an ornament added with them plays before the stem's own.
    if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
        for (CLongChunkData* trill : stem->GetTrills())
            if (CMidiNoteGroup* group = SpanGroupOf(trill, true))
                AddChunkTwins(group, chunk);
        for (CLongChunkData* hairpin : stem->GetHairpins())
            if (CMidiNoteGroup* group = SpanGroupOf(hairpin, true))
                AddChunkTwins(group, chunk);
        for (CSlurChunkData* slur : stem->GetSlurs())
            if (CMidiNoteGroup* group = SpanGroupOf(slur, true))
                AddChunkTwins(group, chunk);
        // Glissandos and tremolos hold chosen notes only, so they go through the full span update;
        // AddChunkTwins would put the whole chord in.
        for (CNoteChunk* head = stem->GetFirstNote(); head; head = stem->GetNoteAfter(head))
            for (CLongChunkData* glissando : {head->GetGlissandoOut(), head->GetGlissandoIn()})
                if (glissando)
                    UpdateSpanMidiTwin(glissando);
        if (stem->GetTremolo())
            UpdateSpanMidiTwin(stem->GetTremolo());
        if (CVerticalEventChunk* column = stem->GetVerticalEvent(); column && column->GetArpeggio())
            UpdateArpeggioMidiTwin(column->GetArpeggio());
    }
    // Outside the stem branch, because rests can lie under a tempo span too. A rest adds no notes,
    // but the span still gets its group.
    if (CVerticalEventChunk* column = chunk->GetVerticalEvent())
        for (CTempoChunkData* span : column->GetTempoSpans())
            if (CMidiNoteGroup* group = SpanGroupOf(span, true))
                AddChunkTwins(group, chunk);

    // A reference to the chunk's own list, so the edits below change the chunk. If it holds
    // staccato and tenuto while fermata and staccato are wanted, tenuto is deleted, staccato is
    // reused and fermata is appended.
    std::vector<CMidiNoteGroup*>& groups = chunk->MidiGroups();
    const std::vector<int> wanted = WantedKinds(chunk);
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(groups))
        if (std::find(wanted.begin(), wanted.end(), group->GetKind()) == wanted.end()) {
            // Has to come before the delete, since the group itself knows which measures must be
            // played again without it.
            group->MarkAllDirty();
            groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
            delete group;
        }
    for (int kind : wanted) {
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [kind](const CMidiNoteGroup* g) { return g->GetKind() == kind; });
        CMidiArticulationGroup* group = nullptr;
        if (it == groups.end()) {
            group = MakeChunkGroup(kind);
            groups.push_back(group);
        } else {
            // The cast relies on the list holding nothing but CMidiArticulationGroup objects, the
            // type MakeChunkGroup returns.
            group = static_cast<CMidiArticulationGroup*>(*it);
        }
        // Set before marking dirty, so that a new group already has its chunk by then.
        group->SetChunk(chunk);
        group->MarkAllDirty();
    }
    if (CMeasure* measure = chunk->GetMeasure())
        if (CMidiMeasure* midi = measure->GetMidiMeasure())
            midi->UpdateNoteGroups(true);
}

// Syncs the chunk and regenerates at once. Without a MIDI measure nothing happens at all, not even
// the sync.
void RefreshChunkMarkingGroups(CDurationChunk* chunk)
{
    CMeasure* measure = chunk ? chunk->GetMeasure() : nullptr;
    CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
    if (!midi)
        return;
    SyncChunkMarkingGroups(chunk);
    midi->FlushPartRegenerationQueue(true);
}

void UpdateChunkVelocityTwin(CDurationChunk* chunk)
{
    CMeasure* measure = chunk ? chunk->GetMeasure() : nullptr;
    if (!measure || !measure->GetMidiMeasure())
        return;
    // Must stay the same test as in WantedKinds; if they differ, the sync below would run on each
    // call and never settle the mismatch.
    const bool wanted = chunk->HasNoteHeads() && measure->GetModelSetting(kVelocityAsModulationSetting) != 0;
    const auto& groups = chunk->MidiGroups();
    const bool present = std::any_of(groups.begin(), groups.end(), [](const CMidiNoteGroup* group) {
        return group->GetKind() == CMidiNoteGroup::kVelocityAsMod;
    });
    if (wanted != present)
        SyncChunkMarkingGroups(chunk);
}

void DeleteChunkMidiGroups(CDurationChunk* chunk)
{
    if (!chunk)
        return;
    std::vector<CMidiNoteGroup*> groups;
    // Empties the chunk's list before the first delete, so the chunk never points to a deleted
    // group.
    groups.swap(chunk->MidiGroups());
    for (CMidiNoteGroup* group : groups) {
        QueueRegisteredMeasures(group);
        delete group;
    }
}

// Replaces the group's notes by difference: with A and B in the group and B and C wanted, A is
// removed, B stays untouched and C is added.
void UpdateSpanMidiTwin(CLongChunkData* span)
{
    CMidiNoteGroup* group = SpanGroupOf(span, true);
    if (!group)
        return;
    // Marked here for the measures the group lay in so far, and again at the end for those it lies
    // in after the change.
    group->MarkAllDirty();
    std::vector<CMidiNote*> twins;
    CollectSpanTwins(span, twins);
    const std::unordered_set<CMidiNote*> wanted(twins.begin(), twins.end());
    // Iterates over a copy because RemoveNote changes the group's list.
    for (CMidiNote* note : std::vector<CMidiNote*>(group->GetNotes()))
        if (!wanted.count(note))
            group->RemoveNote(note);
    for (CMidiNote* note : twins)
        if (note->GetMeasure() && !note->HasGroup(group))
            group->AddNote(note);
    group->Rebuild();
    group->MarkAllDirty();
}

void UpdateArpeggioMidiTwin(CArpeggioChunk* arpeggio)
{
    if (!arpeggio)
        return;
    auto* group = dynamic_cast<CMidiArpeggio*>(arpeggio->GetMidiPartner());
    if (!group) {
        group = new CMidiArpeggio(-1);
        group->SetScorePartner(arpeggio);
    }
    group->MarkAllDirty();
    std::vector<CMidiNote*> twins;
    // Twins without a measure are dropped here already, so one that is still in the group gets
    // removed below. UpdateSpanMidiTwin differs: it keeps such a note if the group has it.
    for (CNoteChunk* head : arpeggio->CollectTwinNotes())
        if (CMidiNote* twin = head ? head->GetMidiNote() : nullptr; twin && twin->GetMeasure())
            twins.push_back(twin);
    for (CMidiNote* note : std::vector<CMidiNote*>(group->GetNotes()))
        if (std::find(twins.begin(), twins.end(), note) == twins.end())
            group->RemoveNote(note);
    for (CMidiNote* note : twins)
        if (!note->HasGroup(group))
            group->AddNote(note);
    group->Rebuild();
    group->MarkAllDirty();
    // The top member plays the chain: its measures follow the lower members' notes.
    if (CArpeggioChunk* above = arpeggio->GetAbove())
        if (auto* top = dynamic_cast<CMidiArpeggio*>(above->GetChain().front()->GetMidiPartner())) {
            // Rebuilt after this member's notes are in place, since the top gathers its measures
            // from the whole chain. If the top has no group yet, there is nothing to do.
            top->Rebuild();
            top->MarkAllDirty();
        }
}

void RefreshArpeggioMidi(CArpeggioChunk* arpeggio)
{
    CVerticalEventChunk* column = arpeggio ? arpeggio->GetVerticalEvent() : nullptr;
    CMeasure* measure = column ? column->GetMeasure() : nullptr;
    CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
    if (!midi)
        return;
    // Each lower member rebuilds the top again, so the top has seen the notes of the entire chain
    // before the single flush.
    for (CArpeggioChunk* member : arpeggio->GetChain())
        UpdateArpeggioMidiTwin(member);
    midi->FlushPartRegenerationQueue(true);
}

void AddStemToSpanTwin(CLongChunkData* span, CDurationChunk* chunk)
{
    if (CMidiNoteGroup* group = SpanGroupOf(span, true)) {
        AddChunkTwins(group, chunk);
        // Comes after the notes are added, so that their measures are marked as well.
        group->MarkAllDirty();
    }
}

// Never creates a group just to take notes out of it. Marking comes first, while the notes leaving
// still count towards the group's measures.
void RemoveStemFromSpanTwin(CLongChunkData* span, CDurationChunk* chunk)
{
    CMidiNoteGroup* group = SpanGroupOf(span, false);
    if (!group)
        return;
    group->MarkAllDirty();
    std::vector<CMidiNote*> twins;
    CollectChunkNoteTwins(chunk, twins);
    for (CMidiNote* note : twins)
        group->RemoveNote(note);
}

void MarkSpanTwinDirty(CLongChunkData* span)
{
    if (CMidiNoteGroup* group = SpanGroupOf(span, false))
        group->MarkAllDirty();
}

// A partner that is not a note group is left alone. The measures are queued from the group's own
// list, then the owner's link is cleared before the delete so that it never dangles.
void DeleteMidiTwinGroup(CScoreSyncObject* owner)
{
    auto* group = owner ? dynamic_cast<CMidiNoteGroup*>(owner->GetMidiPartner()) : nullptr;
    if (!group)
        return;
    QueueRegisteredMeasures(group);
    owner->SetMidiPartner(nullptr);
    delete group;
}
