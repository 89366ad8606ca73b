#pragma once
// The score side's way to its markings' MIDI twin groups: the groups of a rest
// or stem (articulations, fermata, velocity as modulation) and of spanning
// symbols (trills, hairpins, tempo lines). The score symbol owns its groups.

#include <cstdint>
#include <vector>

class CArpeggioChunk;
class CDurationChunk;
class CLongChunkData;
class CMidiNote;
class CNoteBaseChunk;
class CScoreSyncObject;
class CTempoChunkData;

// The MIDI twins of the chunk's notes, in the chunk's note order.
void CollectChunkNoteTwins(CDurationChunk* chunk, std::vector<CMidiNote*>& twins);
// The absolute MIDI times a tempo line spans: its first covered column's start
// and the end of its last covered column's longest chunk.
bool GetTempoSpanTimes(const CTempoChunkData* span, int32_t& start, int32_t& end);
// The chunk's own groups follow its articulation record, its fermata and the
// velocity-as-modulation setting; the spanning symbols through it get their
// groups and take its notes. Queues what changed.
void SyncChunkMarkingGroups(CDurationChunk* chunk);
// The same, then the chunk's part regenerates (an edit of the chunk).
void RefreshChunkMarkingGroups(CDurationChunk* chunk);
// Only the velocity-as-modulation group, when setting 1825 no longer matches it.
void UpdateChunkVelocityTwin(CDurationChunk* chunk);
// The chunk goes: its groups go with it.
void DeleteChunkMidiGroups(CDurationChunk* chunk);
// A spanning symbol's group: made when missing, its notes those the symbol covers.
void UpdateSpanMidiTwin(CLongChunkData* span);
// An arpeggio's group: made when missing, its notes the heads it covers.
void UpdateArpeggioMidiTwin(CArpeggioChunk* arpeggio);
// The same for every member of the arpeggio's chain, then the part regenerates.
void RefreshArpeggioMidi(CArpeggioChunk* arpeggio);
// A stem joins or leaves a spanning symbol: its notes join or leave the group.
void AddStemToSpanTwin(CLongChunkData* span, CDurationChunk* chunk);
void RemoveStemFromSpanTwin(CLongChunkData* span, CDurationChunk* chunk);
// A value of the symbol changed: the measures of its group regenerate.
void MarkSpanTwinDirty(CLongChunkData* span);
// The owner goes: the group it owns goes with it.
void DeleteMidiTwinGroup(CScoreSyncObject* owner);
