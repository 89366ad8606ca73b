#pragma once
// Score-to-MIDI synchronisation: the entry points through which the score
// keeps its MIDI form in step. Each is called for score objects without a
// MIDI twin yet and does nothing while the MIDI side it needs is missing.

#include <cstdint>

class CChunk;
class CDurationChunk;
class CNoteBaseChunk;
class CMidiTrackEvent;
class CMeasure;
class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiSystem;
class CMidiTrackEvent;
class CNoteChunk;
class CPart;
class CScore;
class CStaff;
class CSystem;
class CVerticalEventChunk;

// The process-wide switch; while it is off the note and tie entry points do nothing.
void EnableScoreSync(bool enabled);
bool IsScoreSyncEnabled();

// Builds the whole MIDI form of a score; clears the MIDI document on failure.
bool SyncScoreToMidi(CScore* score, CMidi* midi);

// The score measure's chunks made into events of its MIDI twin (existing twins are refreshed).
bool SyncMeasureChunks(CMeasure* scoreMeasure, CMidiMeasure* midiMeasure);
void SyncNewScorePart(CPart* scorePart, CMidi* midi);
void SyncNewStaff(CStaff* staff, CMidiPart* midiPart);
void SyncNewScoreSystem(CSystem* system, CMidiPart* midiPart);
CMidiMeasure* SyncNewScoreMeasure(CMeasure* measure, CMidiSystem* bar);
void SyncChunkToMidi(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing);
void RemoveChunkMidiEvents(CChunk* chunk, bool deleteEvents);
void SyncSystemMetre(CSystem* system, CMidiSystem* bar);
void SyncKeySignature(CMeasure* measure, CMidiMeasure* midiMeasure);
void TieNotes(CNoteChunk* first, CNoteChunk* second);
void UntieNote(CNoteChunk* note);
CMidiNote* SyncNoteChunk(CNoteChunk* note, CMidiMeasure* midiMeasure, CMidiNote* existing);
void SyncMidiChunkToEvent(CMidiTrackEvent* event);
CMidiTrackEvent* SyncTempoChunk(CChunk* tempoChunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing);
void SyncControlChangeChunk(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* existing);
CMidiTrackEvent* SyncLyricChunk(CVerticalEventChunk* verticalEvent, int index, CMidiMeasure* midiMeasure,
                                CMidiTrackEvent* existing);

// A time in the MIDI bar as score ticks (the inverse of the score-to-MIDI conversion).
int32_t MidiTicksToScoreTicks(const CMidiMeasure* measure, int32_t ticks);
// Re-derives a twinned event from its score chunk (the measure's reset before its groups apply).
void RestoreEventFromScore(CMidiTrackEvent* event);
// Same measure and time, or the second at time 0 of the next measure with the first ending at the bar end.
bool NotesAreAdjacent(int32_t time, const CMidiMeasure* measure, int32_t time2, const CMidiMeasure* measure2);
// A rest's or stem's start and sounding length in ticks, clipped to the bar.
int32_t GetChunkTiming(CDurationChunk* chunk, CMidiMeasure* midiMeasure, int32_t& start);
// The score lost a head, a system or a staff: its MIDI twin goes.
void RemoveNoteMidiTwin(CNoteBaseChunk* note);
// The notes of a rest or stem joined (or, with remove, left) a linked measure.
void SyncDurationChunkNotes(CDurationChunk* chunk, bool remove);
// A head joined a stem.
void SyncAddedNote(CNoteBaseChunk* note);
// A head's pitch, accidental, velocity or ties changed: its twin and the measure follow.
void RefreshNoteMidi(CNoteBaseChunk* note);
// The measure's timing changed: it is regenerated from the score.
void RefreshMeasureMidi(CMeasure* measure);
void SyncRemovedScoreSystem(CSystem* system);
void SyncRemovedStaff(CStaff* staff);
