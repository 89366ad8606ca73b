#pragma once
// Score-to-MIDI synchronisation: the entry points through which the score
// keeps its MIDI form in step. Each is called for score objects without a
// MIDI twin yet and does nothing while the MIDI side it needs is missing.

#include <cstdint>

class CChunk;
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
