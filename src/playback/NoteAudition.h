#pragma once
// Note audition: one note played for preview (a head that the user moves or
// clicks, a key of the piano roll). A new audition ends the previous one.
// The note is a process-wide preview note that belongs to no measure; the
// playback window sends its words and ends it by its timer.

#include <cstdint>

class CMidi;
class CMidiInstrument;
class CMidiNote;
class CMidiTrackEvent;

constexpr int kAuditionVelocity = 85;

// Stops the previous audition, then, unless the duration is 0 or less and
// the note is not held, sounds the key (kept to 0..127) with velocity 85 on
// the instrument (allocating its document's instruments, or only it when it
// belongs to none). Unless held, the note ends after the duration. Answers
// the playback window's start, or the answer of the stop when nothing starts.
int AuditionNote(int key, int32_t durationTicks, CMidiInstrument* instrument, bool held);
// Ends the sounding audition; 1 when a note sounded, else 0.
int StopNoteAudition();
// The playback window's end of a note event: the preview note lets its
// instrument go, releasing only what the audition allocated itself.
void ReleaseAuditionInstrument(CMidiTrackEvent* event);
// Stops the audition when it sounds an instrument of the document.
void StopAuditionOfDocument(const CMidi* document);
// Stops the audition when it sounds this instrument (which is going away); 1 when it did.
// An instrument going away also leaves the audition's allocations.
int StopNoteAuditionFor(const CMidiInstrument* instrument);
bool IsNoteAuditionSounding();
// The auditioned key, -1 for none.
int GetAuditionKey();
// The preview note.
CMidiNote& GetPreviewNote();
