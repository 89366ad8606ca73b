/*
 * Builds a MIDI document from a score and keeps it in step when the score is edited. A full build
 * goes from parts to bars, tracks and measures, and then hands each measure's chunks to
 * SyncChunkToMidi, which picks the note, controller, tempo, lyric or raw event path. Edits enter
 * through narrower functions but end in the same helpers, which update the event already linked to
 * a chunk or make one. Changed measures are queued for regeneration and the queue is flushed at
 * the end of an edit, or once by the outermost build. Bars and their metre must exist before
 * notes, because played lengths are clipped to the bar.
 */
#include "midi/ScoreSync.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "midi/MarkingSync.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Starts off and gates notes and ties, not structure: a build made while it is off still creates
// bars, controllers, tempos and lyrics, but SyncNoteBase makes no notes.
bool g_scoreSyncEnabled = false;
// While a whole score is built the parts flush their queues once at the end.
bool g_building = false;

constexpr Tag kVertTag = MakeTag("vert");
constexpr int kMaxMultiRestBars = 0x7FFF;

// Null as soon as one link from measure to document is missing, so a detached measure is accepted.
CMidi* MidiOf(const CMidiMeasure* measure)
{
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetDocument() : nullptr;
}

// Gives 0 when the measure does not lead to a document.
int32_t NewId(const CMidiMeasure* measure)
{
    CMidi* midi = MidiOf(measure);
    return midi ? midi->NewObjectId() : 0;
}

// Negative score times count as 0. The measure must not be null.
int32_t ToTicks(const CMidiMeasure* measure, int32_t scoreTicks)
{
    return measure->ScoreDurationToTicks(std::max(scoreTicks, 0));
}

// The staff's voice record for a voice 0 to 3 of the measure's track; null otherwise.
CMidiInstrument* VoiceInstrument(const CMidiMeasure* measure, int voice)
{
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    CStaff* staff = track ? track->GetStaff() : nullptr;
    if (!staff || voice < 0 || voice > 3)
        return nullptr;
    CMidi* midi = MidiOf(measure);
    return staff->GetVoiceRecord(voice, midi ? midi->GetDocument() : nullptr);
}

// Clips a start and a length to the bar's played length.
void ClipToBar(const CMidiMeasure* measure, int32_t& start, int32_t& length)
{
    const int64_t bar = measure->GetBarLength();
    // In a bar of 1920 a note at 1800 with length 300 is cut to 120. The sum is taken in 64 bits
    // so that it cannot overflow.
    if (int64_t{start} + length > bar)
        length = static_cast<int32_t>(bar - start);
    // Nothing left to sound: start 2000 in a bar of 1920 gives a remainder of -80, so the length
    // becomes 0 and the start 1920. A length that was already zero or less also ends up at the
    // bar's end.
    if (length <= 0) {
        length = 0;
        start = static_cast<int32_t>(bar);
    }
}

// Adds a new event or re-sorts an updated one, and links it to the chunk.
void PlaceTwin(CMidiMeasure* measure, CMidiTrackEvent* event, std::unique_ptr<CMidiTrackEvent> made,
               CScoreSyncObject* chunk)
{
    // Ownership has three cases. A new event is handed over through made, an attached one stays
    // with its measure and is only re-sorted, and one that stands in no measure is taken over by
    // this one. The raw pointer stays usable because the object itself does not move.
    if (made)
        measure->AddEvent(std::move(made));
    else if (CMidiMeasure* own = event->GetMeasure())
        own->ResortEvent(event);
    else
        measure->AddEvent(std::unique_ptr<CMidiTrackEvent>(event));
    if (chunk && event->GetScorePartner() != chunk)
        event->SetScorePartner(chunk);
}

// A bar shows a time-signature event when it is the first or its metre changes.
void NormaliseTimeSignatureEvent(CMidiSystem* bar)
{
    if (!bar)
        return;
    CMidiTimeSignature* event = bar->GetTimeSignatureEvent();
    const CMidiSystem* previous = bar->GetPrevious();
    // A metre equal to the previous bar's makes the event redundant. The first bar has no previous
    // one, so its event stays.
    if (event && previous && previous->HasSameMetre(*bar))
        bar->GetBaseMeasure()->RemoveEvent(event, true);
    else if (!event)
        bar->EnsureTimeSignatureEvent();
}

// Only queues; the regeneration waits for a flush. Null is accepted, so callers can pass the
// result of a lookup directly.
void QueueMeasure(CMidiMeasure* measure)
{
    if (measure)
        measure->UpdateNoteGroups(true);
}

// During a build the flush is left to the outermost caller, otherwise the part would be
// regenerated again for each measure added.
void FlushUnlessBuilding(CMidiMeasure* measure)
{
    if (!g_building && measure)
        measure->FlushPartRegenerationQueue(true);
}

// Refreshes the event of a raw MIDI chunk, or replaces it when its type no longer fits the chunk's
// tag. Null means the tag is not handled here or no fitting event could be made; the measure is
// then unchanged.
CMidiTrackEvent* SyncRawMidiChunk(CMidiChunk* chunk, CMidiMeasure* measure, CMidiTrackEvent* existing)
{
    const CMidiChunkRecord& record = chunk->GetRecord();
    const Tag tag = chunk->GetTag();
    std::unique_ptr<CMidiTrackEvent> made;
    // An event named by the caller takes precedence over the one linked to the chunk.
    CMidiTrackEvent* event = existing ? existing : dynamic_cast<CMidiTrackEvent*>(chunk->GetMidiPartner());
    // Sets owner and working pointer together; made stays null as long as an old event is reused,
    // and the code below relies on that.
    const auto make = [&](std::unique_ptr<CMidiTrackEvent> fresh) {
        made = std::move(fresh);
        event = made.get();
    };
    if (tag == CPitchBendChunk::kTag) {
        if (!dynamic_cast<CMidiPitchBend*>(event))
            make(std::make_unique<CMidiPitchBend>(NewId(measure)));
        // The cast needs no check: the lines above have just replaced an event of another type.
        // The branches below follow the same pattern.
        static_cast<CMidiPitchBend*>(event)->SetValue(record.valueB);
    } else if (tag == CKeyPressureChunk::kTag) {
        if (!dynamic_cast<CMidiKeyPressure*>(event))
            make(std::make_unique<CMidiKeyPressure>(NewId(measure)));
        auto* pressure = static_cast<CMidiKeyPressure*>(event);
        pressure->SetKey(record.valueB);
        pressure->SetValue(ClampMidiDataByte(record.valueC));
    } else if (tag == CChanPressureChunk::kTag) {
        // The cast alone does not decide here; an event that reports another status is replaced as
        // well.
        if (!dynamic_cast<CMidiChannelPressure*>(event) || event->GetStatus() != kMidiChannelPressure)
            make(std::make_unique<CMidiChannelPressure>(NewId(measure)));
        static_cast<CMidiChannelPressure*>(event)->SetValue(record.valueC);
    } else if (tag == CProgramChangeChunk::kTag) {
        if (!dynamic_cast<CMidiProgramChange*>(event))
            make(std::make_unique<CMidiProgramChange>(NewId(measure)));
        static_cast<CMidiProgramChange*>(event)->SetProgram(record.valueB);
    } else if (tag == CMetaEvChunk::kTag) {
        auto* meta = dynamic_cast<CMidiMetaEvent*>(event);
        // The kind is the low byte of valueA. An event of another kind is replaced rather than
        // converted.
        if (!meta || meta->GetKind() != (record.valueA & 0xFF)) {
            make(CreateMidiEvent(NewId(measure), kMidiMeta, record.valueA & 0xFF, MidiOf(measure)));
            meta = dynamic_cast<CMidiMetaEvent*>(event);
        }
        if (!meta)
            return nullptr;
        meta->SetDataBytes(record.data);
    } else if (tag == CSysExEvChunk::kTag) {
        // Values other than the system-exclusive status are treated as system common, and the
        // comparison below replaces an event of the other sort.
        const int status = (record.valueA & 0xFF) == kMidiSysEx ? kMidiSysEx : kMidiSysCommon;
        auto* sysex = dynamic_cast<CMidiSysExEvent*>(event);
        if (!sysex || event->GetStatus() != status) {
            make(CreateMidiEvent(NewId(measure), status, record.valueA & 0xFF, MidiOf(measure)));
            sysex = dynamic_cast<CMidiSysExEvent*>(event);
        }
        if (!sysex)
            return nullptr;
        sysex->SetDataBytes(record.data);
    } else {
        return nullptr;
    }
    // The old event leaves only after its replacement exists, so the early returns above leave it
    // in place.
    if (made && existing && existing->GetMeasure())
        existing->GetMeasure()->RemoveEvent(existing, true);
    const int32_t time = ToTicks(measure, record.time);
    // Played and written time are the same for these events; only notes keep them apart. The time
    // is set before placing, since placing sorts.
    event->SetTimeAndData(time, time);
    // Meta and system-exclusive events belong to no voice. For the others a channel outside 0 to 3
    // finds no voice record, and the event keeps its instrument.
    if (tag != CMetaEvChunk::kTag && tag != CSysExEvChunk::kTag)
        if (auto* channelEvent = dynamic_cast<CMidiEvent*>(event))
            if (CMidiInstrument* instrument = VoiceInstrument(measure, record.channel))
                channelEvent->SetInstrument(instrument);
    PlaceTwin(measure, event, std::move(made), chunk);
    return event;
}

// The controller number is shared by the whole source, while voice and value are looked up by
// index. The caller has to place or re-sort the event afterwards, because its time may have
// changed.
void SetControllerValues(CMidiControlEvent* event, IControlChange* source, int index, CMidiMeasure* measure)
{
    const int32_t time = ToTicks(measure, source->GetEventTime());
    event->SetTimeAndData(time, time);
    event->SetControlSource(source, index);
    if (CMidiInstrument* instrument = VoiceInstrument(measure, source->GetEventVoice(index)))
        event->SetInstrument(instrument);
    event->SetController(source->GetControllerNumber());
    event->SetValue(source->GetEventValue(index));
}

// This list separates the controller path from the raw path: SyncChunkToMidi and
// RemoveChunkMidiEvents both rely on it, so a new controller chunk must be added here.
bool IsControlTag(Tag tag)
{
    for (const char* name : {"ctrl", "pedl", "pdv~", "ped^", "lpv~"})
        if (tag == MakeTag(name))
            return true;
    return false;
}

// The heads of a stem or tablature stem, in the chunk's note order.
std::vector<CNoteBaseChunk*> NotesOf(CDurationChunk* chunk)
{
    std::vector<CNoteBaseChunk*> notes;
    // Other duration chunks, and null, give an empty list, so callers can loop over a rest without
    // testing for it.
    if (auto* tab = dynamic_cast<CTabulatureStemChunk*>(chunk)) {
        for (const auto& note : tab->GetNotes())
            notes.push_back(note.get());
    } else if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
        for (CNoteChunk* note = stem->GetFirstNote(); note; note = stem->GetNoteAfter(note))
            notes.push_back(note);
    }
    return notes;
}

CNoteBaseChunk* TieNeighbour(const CNoteBaseChunk* chunk, bool next)
{
    return next ? chunk->GetTiedToNote() : chunk->GetTiedFromNote();
}

// Deletes the group-made notes that continue the note's tie chain.
void DeleteGeneratedContinuations(CMidiNote* note)
{
    // The chain is read completely before anything is removed, because the links sit in the notes
    // being deleted. It ends at the first note without a generating group, so written notes
    // survive.
    std::vector<CMidiNote*> doomed;
    for (CMidiNote* next = note->GetTieNext(); next && next->GetGeneratingGroup(); next = next->GetTieNext())
        doomed.push_back(next);
    // Working from the far end means no removed note still has a doomed successor.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        if (CMidiMeasure* measure = (*it)->GetMeasure())
            measure->RemoveEvent(*it, true);
}

// Creates or updates the MIDI twin of one note head and renews its ties. With no twin passed in,
// the chunk's own is used, so repeated calls update one note instead of adding more. While syncing
// is off it returns what it was given.
CMidiNote* SyncNoteBase(CNoteBaseChunk* chunk, CMidiMeasure* measure, CMidiNote* existing)
{
    if (!g_scoreSyncEnabled)
        return existing;
    if (!chunk || !measure)
        return nullptr;
    CDurationChunk* stem = chunk->GetStem();
    CVerticalEventChunk* column = stem ? stem->GetVerticalEvent() : nullptr;
    // A head without a column has no time yet, so nothing can be placed.
    if (!column)
        return existing;
    const int key = ClampMidiDataByte(chunk->GetMidiPitch(true));
    const int velocity = ClampMidiDataByte(chunk->GetVelocity());
    int32_t start = ToTicks(measure, column->GetTime());
    int32_t length = ToTicks(measure, stem->GetSoundingLength(false));
    const int32_t graceOffset = ToTicks(measure, column->GetGraceShift());
    const int32_t reduction = ToTicks(measure, stem->GetTimeAdjustment());
    // Two timings are kept. With start 960, length 480, grace shift 60 and adjustment 30, the note
    // plays at 960 for 480 but is written at 900 for 570, which gives back what grace notes and
    // the adjustment took.
    int32_t writtenStart = std::max(start - graceOffset, 0);
    int32_t writtenLength = length + graceOffset + reduction;
    // Each pair is clipped by itself: in a bar of 1920, a played 1800 for 240 becomes 120 long,
    // and a written 1740 for 300 becomes 180.
    ClipToBar(measure, start, length);
    ClipToBar(measure, writtenStart, writtenLength);

    CMidiNote* note = existing ? existing : chunk->GetMidiNote();
    std::unique_ptr<CMidiTrackEvent> made;
    // Updating in place keeps the object, so pointers held by ties, groups and the score stay
    // valid.
    if (note) {
        note->SetKey(key);
        note->SetVelocities(velocity, velocity);
        note->SetReleaseVelocities(velocity, velocity);
        note->SetTimeAndData(start, writtenStart);
        note->SetDurations(length, writtenLength);
    } else {
        auto fresh = std::make_unique<CMidiNote>(NewId(measure), key, velocity, start, length);
        fresh->SetTimeAndData(start, writtenStart);
        fresh->SetDurations(length, writtenLength);
        note = fresh.get();
        made = std::move(fresh);
    }
    // Must be read here, since made is null once its content has been moved into the measure.
    const bool created = made != nullptr;
    if (made) {
        // Four cases: a new note is added, one standing in another measure changes over with its
        // ownership, one already here is re-sorted for its new time, and one without a measure is
        // taken over.
        measure->AddEvent(std::move(made));
    } else if (CMidiMeasure* own = note->GetMeasure(); own && own != measure) {
        if (auto held = own->DetachEvent(note))
            measure->AddEvent(std::move(held));
    } else if (own) {
        own->ResortEvent(note);
    } else {
        measure->AddEvent(std::unique_ptr<CMidiTrackEvent>(note));
    }
    // The voice decides the instrument; a voice outside 0 to 3 leaves the present one in place.
    if (CMeasure* scoreMeasure = column->GetMeasure(); scoreMeasure && scoreMeasure->GetStaff())
        if (CMidiInstrument* instrument = VoiceInstrument(measure, chunk->GetVoice()))
            note->SetInstrument(instrument);
    if (note->GetScorePartner() != chunk)
        note->SetScorePartner(chunk);
    note->SetVoice(chunk->GetVoice());

    // Ties: a neighbour of the same key that follows on without a gap.
    const int32_t end = note->GetTime() + note->GetDuration();
    // A neighbour that has not been synced yet has no twin and is passed over. Its own sync later
    // finds this note as its predecessor, so the order of syncing does not matter.
    CMidiNote* successor = nullptr;
    if (CNoteBaseChunk* next = TieNeighbour(chunk, true))
        if (CMidiNote* twin = next->GetMidiNote(); twin && twin->GetKey() == key && twin->GetMeasure()
                                                   && NotesAreAdjacent(end, measure, twin->GetTime(), twin->GetMeasure()))
            successor = twin;
    CMidiNote* predecessor = nullptr;
    if (CNoteBaseChunk* previous = TieNeighbour(chunk, false))
        if (CMidiNote* twin = previous->GetMidiNote(); twin && twin->GetKey() == key && twin->GetMeasure()
                                                       && NotesAreAdjacent(twin->GetTime() + twin->GetDuration(),
                                                                           twin->GetMeasure(), note->GetTime(), measure))
            predecessor = twin;
    // Has to run before the links are replaced: it follows the old chain, which could no longer be
    // reached afterwards.
    DeleteGeneratedContinuations(note);
    note->SetTieNext(successor);
    note->SetTiePrevious(predecessor);
    QueueMeasure(measure);
    // Marking groups are renewed for a new note only; an updated twin keeps the ones it has.
    if (created)
        SyncChunkMarkingGroups(stem);
    return note;
}

} // namespace

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function from the one defined below.
bool SyncMeasureChunks(CMeasure* scoreMeasure, CMidiMeasure* midiMeasure);

namespace {

// Works in two passes. The first gives the track a measure for every bar, the second fills them,
// so a note tied over a bar line finds the next measure already in the chain.
bool SyncStaffToTrack(CStaff* staff, CMidiTrack* track)
{
    track->SetScorePartner(staff);
    CMidiPart* part = track->GetPart();
    if (!part)
        return false;
    for (int i = 0; i < part->GetSystemCount(); ++i) {
        CMidiSystem* bar = part->GetSystem(i);
        CMeasure* measure = staff->GetMeasure(i);
        // A score measure counts only if it belongs to the same system as the bar. Otherwise the
        // bar gets an empty measure with a fresh id, which keeps tracks and bars aligned.
        if (measure && measure->GetSystem() != bar->GetScoreSystem())
            measure = nullptr;
        auto made = std::make_unique<CMidiMeasure>(measure ? measure->GetId() : NewId(bar->GetMeasure(0)));
        CMidiMeasure* midiMeasure = track->AppendMeasure(std::move(made), bar);
        // A failure here travels up through the part to SyncScoreToMidi, which then clears the
        // document.
        if (!midiMeasure)
            return false;
        if (measure)
            midiMeasure->SetScorePartner(measure);
    }
    for (int i = 0; i < track->GetMeasureCount(); ++i) {
        CMidiMeasure* midiMeasure = track->GetMeasure(i);
        if (CMeasure* measure = midiMeasure->GetScoreMeasure())
            if (!SyncMeasureChunks(measure, midiMeasure))
                return false;
    }
    track->PlaceEndOfTrackAtEnd();
    return true;
}

// Bars come before tracks, because SyncStaffToTrack makes one measure per bar and needs the bar's
// length to clip notes.
bool SyncScorePartToMidiPart(CPart* scorePart, CMidiPart* midiPart)
{
    midiPart->ResetTracks();
    midiPart->SetScorePartner(scorePart);
    CSystemManager& manager = scorePart->GetSystemManager();
    for (int i = 0; i < manager.GetSystemCount(); ++i) {
        CSystem* system = manager.GetSystem(i);
        if (!system)
            continue;
        CMidiSystem* bar = midiPart->InsertSystem(system->GetId(), midiPart->GetSystemCount(), false);
        bar->SetScorePartner(system);
        // Gives the bar its length before the first note is converted.
        SyncSystemMetre(system, bar);
    }
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        CStaff* staff = manager.GetStaff(s);
        // Ossia staves get no track, so track numbers and staff numbers can differ.
        if (!staff || staff->IsOssia())
            continue;
        CMidiTrack* track = midiPart->AppendTrack(std::make_unique<CMidiTrack>(staff->GetId(), midiPart));
        if (!track || !SyncStaffToTrack(staff, track))
            return false;
    }
    for (int t = 0; t < midiPart->GetTrackCount(); ++t)
        midiPart->GetTrack(t)->PlaceEndOfTrackAtEnd();
    return true;
}

} // namespace

bool SyncMeasureChunks(CMeasure* scoreMeasure, CMidiMeasure* midiMeasure)
{
    // The metre comes first since it sets the length that the notes are clipped to.
    CSystem* system = scoreMeasure->GetSystem();
    CMidiSystem* bar = midiMeasure->GetSystem();
    if (system && bar)
        SyncSystemMetre(system, bar);
    // A measure without a signature is passed over here; removing an old one takes a direct call
    // of SyncKeySignature.
    if (scoreMeasure->GetKeySignature())
        SyncKeySignature(scoreMeasure, midiMeasure);
    midiMeasure->SetRepeatPreviousBar(scoreMeasure->IsRepeatLast());
    for (CMeasureChunk* chunk = scoreMeasure->FindFirstChunk(0); chunk; chunk = scoreMeasure->FindNextChunk(chunk, 0)) {
        // A column brings its members' notes and its lyric.
        SyncChunkToMidi(chunk, midiMeasure, nullptr);
    }
    QueueMeasure(midiMeasure);
    FlushUnlessBuilding(midiMeasure);
    return true;
}

namespace {

bool SyncScorePartsToMidi(CScore* score, CMidi* midi)
{
    midi->Clear();
    // Set before the parts are built and brought up to date once more after the last one.
    if (CMidiTempo* tempo = midi->GetInitialTempo())
        tempo->SetQuarterTempo(score->GetQuarterTempo());
    // A score without parts counts as a failed build, and the caller is left with an empty
    // document.
    if (score->GetPartCount() == 0)
        return false;
    for (int p = 0; p < score->GetPartCount(); ++p) {
        CPart* scorePart = score->GetPart(p);
        if (!scorePart)
            return false;
        auto made = std::make_unique<CMidiPart>(scorePart->GetId(), midi);
        CMidiPart* midiPart = made.get();
        // The document's styles reach the part and, through it, its tracks.
        midiPart->GetStyles().CopyFrom(midi->GetStyles());
        // The order of the two tests matters: when the insertion fails, the part may no longer
        // exist and midiPart must not be used.
        if (!midi->InsertPart(p, std::move(made)) || !SyncScorePartToMidiPart(scorePart, midiPart))
            return false;
        if (score->GetDrumTrackPart() == scorePart)
            midi->SetDrumTrackPart(midiPart);
    }
    midi->UpdateInitialTempo();
    return true;
}

// Removes the note's MIDI twin (with its generated continuations).
void RemoveNoteTwin(CNoteBaseChunk* note)
{
    CMidiNote* twin = note ? note->GetMidiNote() : nullptr;
    if (!twin)
        return;
    // Continuations go first, while the twin's tie links still lead to them.
    DeleteGeneratedContinuations(twin);
    CMidiMeasure* measure = twin->GetMeasure();
    twin->SetTieNext(nullptr);
    twin->SetTiePrevious(nullptr);
    if (measure) {
        // Queued before the removal, as the twin and its link to the measure are gone afterwards.
        QueueMeasure(measure);
        measure->RemoveEvent(twin, true);
    } else {
        twin->Unlink();
    }
}

} // namespace

void EnableScoreSync(bool enabled)
{
    g_scoreSyncEnabled = enabled;
}

bool IsScoreSyncEnabled()
{
    return g_scoreSyncEnabled;
}

// Replaces the whole content of the MIDI document. False means that nothing is left in it: a build
// that fails halfway is cleared rather than kept in part.
bool SyncScoreToMidi(CScore* score, CMidi* midi)
{
    if (!score || !midi)
        return false;
    // The previous value is saved instead of assuming false, so a build started inside another
    // neither flushes nor ends the outer one.
    const bool wasBuilding = g_building;
    g_building = true;
    const bool built = SyncScorePartsToMidi(score, midi);
    g_building = wasBuilding;
    if (!built) {
        midi->Clear();
        return false;
    }
    if (!wasBuilding)
        midi->FlushRegenerationQueues();
    return true;
}

// Does nothing for a part that already has a MIDI part, so a repeated call adds no second one.
void SyncNewScorePart(CPart* scorePart, CMidi* midi)
{
    if (!scorePart || !midi || scorePart->GetMidiPart())
        return;
    const CScore* score = midi->GetScore();
    const int index = score ? score->GetPartIndex(scorePart) : midi->GetPartCount();
    // A part the score does not list has index -1 and is appended at the end.
    CMidiPart* midiPart = midi->AddPart(index < 0 ? midi->GetPartCount() : index);
    if (!midiPart)
        return;
    const bool wasBuilding = g_building;
    g_building = true;
    SyncScorePartToMidiPart(scorePart, midiPart);
    g_building = wasBuilding;
    if (!wasBuilding)
        midiPart->FlushRegenerationQueue(true);
    midi->UpdateInitialTempo();
}

void SyncNewStaff(CStaff* staff, CMidiPart* midiPart)
{
    if (!staff || !midiPart || staff->IsOssia() || staff->GetMidiTrack())
        return;
    const CSystemManager* manager = staff->GetSystemManager();
    int index = 0;
    // Counts the non-ossia staves in front of this one, since only those have tracks.
    if (manager)
        for (int s = 0; s < manager->GetStaffCount() && manager->GetStaff(s) != staff; ++s)
            if (manager->GetStaff(s) && !manager->GetStaff(s)->IsOssia())
                ++index;
    auto made = std::make_unique<CMidiTrack>(staff->GetId(), midiPart);
    CMidiTrack* track = made.get();
    // Staff tracks start at 1, behind track 0. For staves A, ossia, B the index of B is 1 and its
    // track number 2.
    if (!midiPart->InsertTrack(index + 1, std::move(made)))
        return;
    const bool wasBuilding = g_building;
    g_building = true;
    SyncStaffToTrack(staff, track);
    g_building = wasBuilding;
    if (!wasBuilding)
        midiPart->FlushRegenerationQueue(true);
}

// Order matters: the bar gets its metre first, then the measures the system holds, then
// placeholders for the remaining tracks, and finally the start times are recomputed.
void SyncNewScoreSystem(CSystem* system, CMidiPart* midiPart)
{
    if (!system || !midiPart || system->GetMidiSystem())
        return;
    CMidiSystem* bar = midiPart->InsertSystem(system->GetId(), system->GetIndex(), false);
    if (!bar)
        return;
    bar->SetScorePartner(system);
    SyncSystemMetre(system, bar);
    // Measures the system already holds join their tracks now.
    for (int slot = 0; slot < system->GetMeasureCount(); ++slot) {
        CMeasure* measure = system->GetMeasure(slot);
        CStaff* staff = measure ? measure->GetStaff() : nullptr;
        // Skips measures that are linked already and staves without a track, so those are not
        // added twice or left hanging.
        if (staff && !staff->IsOssia() && staff->GetMidiTrack() && !measure->GetMidiMeasure())
            SyncNewScoreMeasure(measure, bar);
    }
    // Tracks without a score measure here (a staff with fewer measures) get an empty one.
    for (int t = 1; t < midiPart->GetTrackCount(); ++t) {
        CMidiTrack* track = midiPart->GetTrack(t);
        // Track 0 has no staff and is not visited. For the others this keeps one measure per bar.
        if (track->GetStaff() && !bar->GetMeasureOfTrack(track))
            track->InsertMeasureAt(track->GetChainIndexForBar(bar),
                                   std::make_unique<CMidiMeasure>(NewId(bar->GetMeasure(0))), bar);
    }
    // Comes last, because the new bar moves those behind it by its length.
    midiPart->RecomputeStartTimes(bar->GetBarNumber());
}

// Returns the linked measure when there is one already, so a second call is harmless. Null means
// that the staff has no track in this bar's part or that the insertion failed.
CMidiMeasure* SyncNewScoreMeasure(CMeasure* measure, CMidiSystem* bar)
{
    if (!measure || !bar)
        return nullptr;
    CStaff* staff = measure->GetStaff();
    CMidiTrack* track = staff ? staff->GetMidiTrack() : nullptr;
    CMidiPart* part = bar->GetPart();
    if (!track || !part || track->GetPart() != part)
        return nullptr;
    const int number = part->GetBarNumberOf(bar);
    if (number < 0)
        return nullptr;
    // A placeholder measure of the bar gives way to the score's.
    if (CMidiMeasure* old = bar->GetMeasureOfTrack(track)) {
        if (old->GetScoreMeasure() == measure)
            return old;
        track->RemoveMeasure(old, false, true);
    }
    // The index is asked for after the placeholder has gone, because its removal shortens the
    // chain.
    CMidiMeasure* midiMeasure = track->InsertMeasureAt(track->GetChainIndexForBar(bar),
                                                       std::make_unique<CMidiMeasure>(measure->GetId()), bar);
    if (!midiMeasure)
        return nullptr;
    midiMeasure->SetScorePartner(measure);
    SyncMeasureChunks(measure, midiMeasure);
    return midiMeasure;
}

// Chooses the path for one chunk. Controller tags are kept out of the raw branch even when the
// chunk is a CMidiChunk, because one controller chunk can stand for several events.
void SyncChunkToMidi(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing)
{
    if (!chunk || !midiMeasure)
        return;
    const Tag tag = chunk->GetTag();
    if (auto* raw = dynamic_cast<CMidiChunk*>(chunk); raw && !IsControlTag(tag)) {
        SyncRawMidiChunk(raw, midiMeasure, existing);
    } else if (IsControlTag(tag)) {
        SyncControlChangeChunk(chunk, midiMeasure, existing);
    } else if (tag == CTempoSymbolChunk::kTag || tag == CTempoMarkChunk::kTag) {
        SyncTempoChunk(chunk, midiMeasure, existing);
    } else if (auto* note = dynamic_cast<CNoteBaseChunk*>(chunk)) {
        SyncNoteBase(note, midiMeasure, dynamic_cast<CMidiNote*>(existing));
    } else if (tag == kVertTag) {
        auto* column = static_cast<CVerticalEventChunk*>(chunk);
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* member = column->GetVoiceChunk(slot)) {
                // The notes are passed without a twin, so each head finds its own; the event given
                // by the caller belongs to no particular head and is not used for a column.
                for (CNoteBaseChunk* note : NotesOf(member))
                    SyncNoteBase(note, midiMeasure, nullptr);
                SyncChunkMarkingGroups(member);
            }
        // The column's own partner is its lyric event, while note twins hang on the heads.
        SyncLyricChunk(column, 0, midiMeasure, dynamic_cast<CMidiTrackEvent*>(chunk->GetMidiPartner()));
    } else {
        // Chunks without a MIDI counterpart leave before the queue, so they cause no regeneration.
        return;
    }
    QueueMeasure(midiMeasure);
}

// Note twins of a column are removed whatever deleteEvents says; the flag decides only about
// controller events. Other chunks are left alone.
void RemoveChunkMidiEvents(CChunk* chunk, bool deleteEvents)
{
    if (!chunk)
        return;
    if (chunk->GetTag() == kVertTag) {
        // The notes of a column that leaves its measure leave the MIDI measure with it.
        auto* column = static_cast<CVerticalEventChunk*>(chunk);
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* member = column->GetVoiceChunk(slot))
                for (CNoteBaseChunk* note : NotesOf(member))
                    RemoveNoteTwin(note);
        return;
    }
    if (!IsControlTag(chunk->GetTag()))
        return;
    auto* source = dynamic_cast<IControlChange*>(chunk);
    if (!source)
        return;
    // Loops over a copy, because removing an event can change the list the source keeps.
    for (CMidiControlEvent* event : std::vector<CMidiControlEvent*>(source->GetControllerEvents())) {
        CMidiMeasure* measure = event->GetMeasure();
        if (!measure)
            continue;
        QueueMeasure(measure);
        if (deleteEvents) {
            measure->RemoveEvent(event, true);
        } else {
            // Kept for the chunk's next measure; the chunk's list still holds it.
            (void)measure->DetachEvent(event).release();
        }
    }
}

void RemoveNoteMidiTwin(CNoteBaseChunk* note)
{
    // Looked up before the removal, since the twin cannot be asked for its measure afterwards.
    CMidiMeasure* measure = note && note->GetMidiNote() ? note->GetMidiNote()->GetMeasure() : nullptr;
    RemoveNoteTwin(note);
    FlushUnlessBuilding(measure);
}

// Adds or updates the twins of a chunk's heads, or removes them, with a single flush at the end
// for a whole chord.
void SyncDurationChunkNotes(CDurationChunk* chunk, bool remove)
{
    if (!chunk)
        return;
    CMeasure* measure = chunk->GetMeasure();
    CMidiMeasure* midiMeasure = measure ? measure->GetMidiMeasure() : nullptr;
    for (CNoteBaseChunk* note : NotesOf(chunk)) {
        if (remove) {
            CMidiMeasure* own = note->GetMidiNote() ? note->GetMidiNote()->GetMeasure() : nullptr;
            RemoveNoteTwin(note);
            // A chunk that has already left its measure no longer leads to a MIDI measure, so the
            // first one found through a twin serves for the flush.
            if (!midiMeasure)
                midiMeasure = own;
        } else if (midiMeasure) {
            SyncNoteBase(note, midiMeasure, nullptr);
        }
    }
    FlushUnlessBuilding(midiMeasure);
}

void SyncAddedNote(CNoteBaseChunk* note)
{
    if (!g_scoreSyncEnabled)
        return;
    CDurationChunk* stem = note ? note->GetStem() : nullptr;
    CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    if (CMidiMeasure* midiMeasure = measure ? measure->GetMidiMeasure() : nullptr) {
        SyncNoteBase(note, midiMeasure, nullptr);
        FlushUnlessBuilding(midiMeasure);
    }
}

// Changes no event itself; it only has the measure's groups generated again.
void RefreshMeasureMidi(CMeasure* measure)
{
    if (CMidiMeasure* midiMeasure = measure ? measure->GetMidiMeasure() : nullptr) {
        QueueMeasure(midiMeasure);
        FlushUnlessBuilding(midiMeasure);
    }
}

void RefreshNoteMidi(CNoteBaseChunk* note)
{
    // Off, nothing follows: the measure's queue would otherwise reset it and its tied neighbours.
    if (!g_scoreSyncEnabled)
        return;
    CDurationChunk* stem = note ? note->GetStem() : nullptr;
    CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    CMidiMeasure* midiMeasure = measure ? measure->GetMidiMeasure() : nullptr;
    if (!midiMeasure)
        return;
    // With no twin yet, null is passed and SyncNoteBase creates one.
    SyncNoteBase(note, midiMeasure, note->GetMidiNote());
    // Keys of later heads follow the accidentals of this one.
    QueueMeasure(midiMeasure);
    FlushUnlessBuilding(midiMeasure);
}

void SyncRemovedScoreSystem(CSystem* system)
{
    CMidiSystem* bar = system ? system->GetMidiSystem() : nullptr;
    CMidiPart* part = bar ? bar->GetPart() : nullptr;
    if (!part)
        return;
    // The score lets go of the bar first, so it holds no pointer to it once the bar is deleted.
    system->SetMidiPartner(nullptr);
    std::unique_ptr<CMidiSystem> removed = part->RemoveSystem(bar, true);
    // Destroyed before the tempo is updated, so the deleted bar and its events no longer exist at
    // that point.
    removed.reset();
    if (CMidi* midi = part->GetDocument())
        midi->UpdateInitialTempo();
}

void SyncRemovedStaff(CStaff* staff)
{
    CMidiTrack* track = staff ? staff->GetMidiTrack() : nullptr;
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (!part)
        return;
    // Cleared before the track is removed, so the staff does not point to a deleted track.
    staff->SetMidiPartner(nullptr);
    part->RemoveTrack(track, true);
}

// Copies metre, repeat passes and length flag from a system to its bar. Calling it again with
// nothing changed leaves the metre and passes alone.
void SyncSystemMetre(CSystem* system, CMidiSystem* bar)
{
    if (!system || !bar)
        return;
    int numerator = 4;
    int denominator = 4;
    if (const CTimeSignatureChunk* signature = system->GetTimeSignature()) {
        // A denominator below 1 takes the numerator's value: 4 over 0 reads as 4/4. A fraction of
        // 0 over 0 ends as 1/1 after the limits below.
        const auto [n, d] = signature->GetTimeSignatureFraction();
        numerator = n;
        denominator = d < 1 ? n : d;
    }
    // Kept playable: a damaged fraction still gives a bar of some length.
    numerator = std::clamp(numerator, 1, 255);
    denominator = std::clamp(denominator, 1, 255);
    // The metre is set only when a value differs, or when the bar needs a time-signature event and
    // has none: it is the first bar, or its metre is not that of the bar before.
    if (bar->GetNumerator() != numerator || bar->GetDenominator() != denominator
        || bar->GetClocks() != CMidiSystem::kDefaultClocks || bar->GetThirtySeconds() != CMidiSystem::kDefaultThirtySeconds
        || (!bar->GetTimeSignatureEvent() && (!bar->GetPrevious() || !bar->GetPrevious()->HasSameMetre(*bar))))
        bar->SetMetre(numerator, denominator, CMidiSystem::kDefaultClocks, CMidiSystem::kDefaultThirtySeconds);
    // A multi-bar rest is one bar played several times. Values below 1 give one pass.
    const int passes = std::clamp<int32_t>(system->GetMultiRest(), 1, kMaxMultiRestBars);
    if (bar->GetPasses() != passes)
        bar->SetPasses(passes);
    bar->SetMetreLengthFlag(system->GetPlaybackSwitch());
    // The following bar is checked too, since its event depends on this metre: when 4/4 before a
    // 3/4 bar becomes 3/4, the second bar's event is no longer needed.
    NormaliseTimeSignatureEvent(bar);
    NormaliseTimeSignatureEvent(bar->GetNext());
    // The tracks end with the last bar (a build places them once at the end).
    if (CMidiPart* part = bar->GetPart(); part && !g_building)
        for (int t = 0; t < part->GetTrackCount(); ++t)
            part->GetTrack(t)->PlaceEndOfTrackAtEnd();
    FlushUnlessBuilding(bar->GetBaseMeasure());
}

void SyncKeySignature(CMeasure* measure, CMidiMeasure* midiMeasure)
{
    if (!measure || !midiMeasure)
        return;
    // The keys of the measure's notes follow its signature.
    QueueMeasure(midiMeasure);
    const CKeySignatureChunk* signature = measure->GetKeySignature();
    if (!signature) {
        // No signature in the score means none in the MIDI measure, which makes this the way to
        // take one away.
        midiMeasure->RemoveBarKeySignature();
        return;
    }
    int key = 0;
    {
        // Sharps count up and flats down: three flats give -3. A signature of another kind stays
        // at 0.
        const int count = signature->GetClampedCount();
        if (signature->GetKind() == kSharpKind)
            key = count;
        else if (signature->GetKind() == kFlatKind)
            key = -count;
    }
    midiMeasure->SetBarKeySignature(key, false);
}

// Ties the twins of two heads if they have the same key and touch; otherwise nothing is linked.
void TieNotes(CNoteChunk* first, CNoteChunk* second)
{
    if (!g_scoreSyncEnabled || !first || !second)
        return;
    // Makes a missing twin on the spot, so a tie can be set before its notes have been synced.
    // Null when the head is in no measure with a MIDI partner.
    const auto twinOf = [](CNoteChunk* chunk) -> CMidiNote* {
        if (CMidiNote* note = chunk->GetMidiNote())
            return note;
        CMeasure* measure = chunk->GetStem() ? chunk->GetStem()->GetMeasure() : nullptr;
        CMidiMeasure* midiMeasure = measure ? measure->GetMidiMeasure() : nullptr;
        return midiMeasure ? SyncNoteChunk(chunk, midiMeasure, nullptr) : nullptr;
    };
    CMidiNote* a = twinOf(first);
    CMidiNote* b = twinOf(second);
    if (!a || !b || a->GetKey() != b->GetKey() || !a->GetMeasure() || !b->GetMeasure())
        return;
    if (NotesAreAdjacent(a->GetTime() + a->GetDuration(), a->GetMeasure(), b->GetTime(), b->GetMeasure())) {
        a->SetTieNext(b);
        QueueMeasure(a->GetMeasure());
        QueueMeasure(b->GetMeasure());
        // One flush is enough, because adjacent notes stand in the same or in neighbouring
        // measures of one track and therefore in one part.
        FlushUnlessBuilding(a->GetMeasure());
    }
}

void UntieNote(CNoteChunk* note)
{
    if (!g_scoreSyncEnabled || !note)
        return;
    if (CMidiNote* twin = note->GetMidiNote()) {
        // The earlier note's measure is queued while the link still leads to it, as both ends of
        // the tie change.
        if (CMidiNote* previous = twin->GetTiePrevious())
            QueueMeasure(previous->GetMeasure());
        twin->SetTiePrevious(nullptr);
        QueueMeasure(twin->GetMeasure());
        FlushUnlessBuilding(twin->GetMeasure());
    }
}

CMidiNote* SyncNoteChunk(CNoteChunk* note, CMidiMeasure* midiMeasure, CMidiNote* existing)
{
    return SyncNoteBase(note, midiMeasure, existing);
}

// Tells whether a note ending at the first time runs straight into one starting at the second.
// Times count from their own bars: in a bar of 1920, an end at 1920 meets 0 in the next measure. A
// one-tick gap, or a bar in between, gives false.
bool NotesAreAdjacent(int32_t time, const CMidiMeasure* measure, int32_t time2, const CMidiMeasure* measure2)
{
    if (!measure || !measure2)
        return false;
    if (measure == measure2)
        return time == time2;
    return measure2 == measure->GetNextMeasure() && time >= measure->GetBarLength() && time2 == 0;
}

// Follows the sync switch. RestoreEventFromScore also works while it is off, except for notes,
// which SyncNoteBase then leaves alone.
void SyncMidiChunkToEvent(CMidiTrackEvent* event)
{
    if (!g_scoreSyncEnabled)
        return;
    RestoreEventFromScore(event);
}

// Sets an event back to what its score partner says. The event may be removed or replaced on the
// way, for example when a lyric is now empty or a meta kind has changed, so the pointer must not
// be used afterwards.
void RestoreEventFromScore(CMidiTrackEvent* event)
{
    CMidiMeasure* measure = event ? event->GetMeasure() : nullptr;
    auto* chunk = event ? dynamic_cast<CChunk*>(event->GetScorePartner()) : nullptr;
    if (!measure || !chunk)
        return;
    switch (event->GetStatus()) {
    case kMidiNote:
        if (auto* note = dynamic_cast<CNoteBaseChunk*>(chunk))
            SyncNoteBase(note, measure, dynamic_cast<CMidiNote*>(event));
        break;
    case kMidiController:
        SyncControlChangeChunk(chunk, measure, event);
        break;
    case kMidiProgramChange:
        // A program change that follows its instrument takes its value from there, so the chunk
        // must not overwrite it.
        if (auto* program = dynamic_cast<CMidiProgramChange*>(event); program && program->FollowsInstrument())
            break;
        [[fallthrough]];
    case kMidiKeyPressure:
    case kMidiChannelPressure:
    case kMidiPitchBend:
    case kMidiSysEx:
    case kMidiSysCommon:
        if (auto* raw = dynamic_cast<CMidiChunk*>(chunk))
            SyncRawMidiChunk(raw, measure, event);
        break;
    case kMidiMeta:
        // Lyrics and tempos are linked to a column or a tempo source instead of a raw chunk and
        // need their own paths.
        if (event->GetSubType() == kMetaLyric) {
            if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk))
                SyncLyricChunk(column, 0, measure, event);
        } else if (event->GetSubType() == kMetaTempo) {
            SyncTempoChunk(chunk, measure, event);
        } else if (auto* raw = dynamic_cast<CMidiChunk*>(chunk)) {
            SyncRawMidiChunk(raw, measure, event);
        }
        break;
    default:
        break;
    }
}

CMidiTrackEvent* SyncTempoChunk(CChunk* tempoChunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing)
{
    auto* source = dynamic_cast<ITempoChange*>(tempoChunk);
    if (!source || !midiMeasure)
        return existing;
    const int32_t time = ToTicks(midiMeasure, source->GetTempoTime());
    CMidiTrackEvent* event = existing ? existing : dynamic_cast<CMidiTrackEvent*>(tempoChunk->GetMidiPartner());
    auto* tempo = dynamic_cast<CMidiTempo*>(event);
    std::unique_ptr<CMidiTrackEvent> made;
    // An event of another type is not converted; a new tempo is made in its place.
    if (!tempo) {
        auto fresh = std::make_unique<CMidiTempo>(NewId(midiMeasure), MidiOf(midiMeasure));
        tempo = fresh.get();
        made = std::move(fresh);
    }
    tempo->SetTimeAndData(time, time);
    // A tempo whose time changed is re-sorted like every other event; it stands in the
    // base track's measure of the bar.
    CMidiMeasure* target = midiMeasure->GetSystem() && midiMeasure->GetSystem()->GetMeasure(0)
                               ? midiMeasure->GetSystem()->GetMeasure(0)
                               : midiMeasure;
    // A tempo standing in another measure is detached and treated like a new one, so PlaceTwin
    // adds it to the target instead of re-sorting it where it was.
    if (!made && tempo->GetMeasure() && tempo->GetMeasure() != target)
        if (auto held = tempo->GetMeasure()->DetachEvent(tempo))
            made = std::move(held);
    PlaceTwin(target, tempo, std::move(made), tempoChunk);
    tempo->SetQuarterTempo(source->GetTempo());
    QueueMeasure(target);
    return tempo;
}

// Works in two ways: with an event given, that one alone is refreshed; without one, the chunk's
// whole list is matched to its event count by index.
void SyncControlChangeChunk(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing)
{
    auto* source = dynamic_cast<IControlChange*>(chunk);
    if (!source || !midiMeasure)
        return;
    if (auto* event = dynamic_cast<CMidiControlEvent*>(existing)) {
        // A negative index, meaning no source position, reads the first event of the source.
        const int index = std::max(event->GetSourceIndex(), 0);
        SetControllerValues(event, source, index, midiMeasure);
        if (CMidiMeasure* own = event->GetMeasure())
            own->ResortEvent(event);
        QueueMeasure(event->GetMeasure());
        return;
    }
    const int count = std::max(source->GetEventCount(), 0);
    // A copy, so the indices stay valid while SetControlSource and the removals below may change
    // the source's own list.
    std::vector<CMidiControlEvent*> events = source->GetControllerEvents();
    for (int i = 0; i < count; ++i) {
        CMidiControlEvent* event = i < static_cast<int>(events.size()) ? events[static_cast<std::size_t>(i)] : nullptr;
        std::unique_ptr<CMidiTrackEvent> made;
        if (!event) {
            auto fresh = std::make_unique<CMidiControlEvent>(NewId(midiMeasure));
            event = fresh.get();
            made = std::move(fresh);
        }
        // The values come first because the time must be right before the event is sorted in.
        SetControllerValues(event, source, i, midiMeasure);
        // No chunk is passed: a controller event is tied to its source by SetControlSource and an
        // index.
        PlaceTwin(midiMeasure, event, std::move(made), nullptr);
    }
    // Removes what the chunk no longer needs: with a count of 2 and three events, the one at index
    // 2 goes. An event in no measure has no owner there and is deleted directly.
    for (std::size_t i = static_cast<std::size_t>(count); i < events.size(); ++i) {
        if (CMidiMeasure* own = events[i]->GetMeasure())
            own->RemoveEvent(events[i], true);
        else
            delete events[i];
    }
    QueueMeasure(midiMeasure);
}

// Keeps one lyric event in step with a column. The result is null when the lyric is empty, and an
// event passed in has then been deleted.
CMidiTrackEvent* SyncLyricChunk(CVerticalEventChunk* verticalEvent, int index, CMidiMeasure* midiMeasure,
                                CMidiTrackEvent* existing)
{
    if (!verticalEvent || !midiMeasure)
        return existing;
    CMidiTrackEvent* event = existing ? existing : dynamic_cast<CMidiTrackEvent*>(verticalEvent->GetMidiPartner());
    const CLyricRecord record = verticalEvent->GetLyric(index);
    if (record.empty) {
        if (event) {
            if (CMidiMeasure* own = event->GetMeasure())
                own->RemoveEvent(event, true);
            else
                delete event;
        }
        return nullptr;
    }
    std::string text = record.text;
    // A lone underscore becomes an empty text. Hyphen and underscore separators are dropped, while
    // others are appended: "love" with a space is sent as "love ".
    if (text == "_")
        text.clear();
    else if (record.separator != '-' && record.separator != '_')
        text.push_back(static_cast<char>(record.separator));
    auto* lyric = dynamic_cast<CMidiLyricText*>(event);
    std::unique_ptr<CMidiTrackEvent> made;
    if (!lyric) {
        auto fresh = std::make_unique<CMidiLyricText>(NewId(midiMeasure));
        lyric = fresh.get();
        made = std::move(fresh);
    }
    const int32_t time = ToTicks(midiMeasure, verticalEvent->GetTime());
    lyric->SetTimeAndData(time, time);
    lyric->SetText(text);
    PlaceTwin(midiMeasure, lyric, std::move(made), verticalEvent);
    return lyric;
}

int32_t MidiTicksToScoreTicks(const CMidiMeasure* measure, int32_t ticks)
{
    const CMidi* midi = MidiOf(measure);
    const int64_t tpq = midi ? midi->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter;
    // Times at or before the bar start, and a time base that cannot be divided by, give 0.
    if (tpq <= 0 || ticks <= 0)
        return 0;
    // Rounded up, so that converting back gives the same tick.
    const int64_t score = (int64_t{ticks} * 344064 + tpq * 8 - 1) / (tpq * 8);
    // Capped, since the 64-bit result can exceed what the return type holds.
    return static_cast<int32_t>(std::min<int64_t>(score, INT32_MAX));
}

// Gives the same played start and length that SyncNoteBase computes for the chunk's heads, clipped
// to the bar but without creating notes. Start and length are both 0 when there is no column or
// measure.
int32_t GetChunkTiming(CDurationChunk* chunk, CMidiMeasure* midiMeasure, int32_t& start)
{
    start = 0;
    CVerticalEventChunk* column = chunk ? chunk->GetVerticalEvent() : nullptr;
    if (!column || !midiMeasure)
        return 0;
    start = ToTicks(midiMeasure, column->GetTime());
    int32_t length = ToTicks(midiMeasure, chunk->GetSoundingLength(false));
    ClipToBar(midiMeasure, start, length);
    return length;
}
