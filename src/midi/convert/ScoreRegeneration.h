#pragma once
// Score measures written again from their edited MIDI measures: after notes
// were edited, recorded or snapped in a MIDI view of a score document, the
// linked score measures show the MIDI notes again, keeping the look of the
// notes they had (stems, heads, articulations, beams, spacing, lyrics).
//
// Every entry point works inside the caller's transaction, so one undo step
// takes back the MIDI edit and its regeneration together. Measures without
// a linked score measure are skipped; nothing is reported.

#include <vector>

class CEditTransaction;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;

// Sorts the list into regeneration order (bar, then document-wide track index
// descending) and inserts, each at its sorted place and once, the measures of
// every note tied or expanded with `note`, backwards and forwards.
void QueueTieChainMeasures(CMidiNote* note, std::vector<CMidiMeasure*>& list);

// Rewrites the linked score measures of the listed MIDI measures from their
// events, staff by staff, and then rebuilds the listed MIDI measures from the
// rewritten score. The list may hold measures of several staves, in any order.
void RegenerateMeasures(const std::vector<CMidiMeasure*>& list, CEditTransaction* transaction);

// Every measure of a track linked to a staff.
void RegenerateStaffFromTrack(CMidiTrack* track, CEditTransaction* transaction);

// Every track of a part linked to a score part, in track order.
void RegeneratePartFromMidi(CMidiPart* part, CEditTransaction* transaction);
