#pragma once
// Note audition: one note played for preview (a head that the user moves or
// clicks, a key of the piano roll). A new audition ends the previous one.
// The notes go out through the output that the playback engine installs;
// without one nothing sounds.

#include <cstdint>

class CMidiInstrument;

// What the audition needs of the playback engine: sending a note's words at
// once on an instrument's channel, and a timer that ends the audition.
class INoteAuditionOutput {
public:
    virtual ~INoteAuditionOutput() = default;
    // Status 0x90 with key and velocity, on the instrument's channel (or the preview channel).
    virtual void SendNoteOn(int key, int velocity, CMidiInstrument* instrument) = 0;
    virtual void SendNoteOff(int key, int velocity, CMidiInstrument* instrument) = 0;
    // Calls EndNoteAudition after the time, replacing a timer already running.
    virtual void StartEndTimer(int64_t milliseconds) = 0;
    virtual void StopEndTimer() = 0;
    // The current sequence's tempo in microseconds per quarter; 0 without one.
    virtual int32_t GetCurrentTempo() const = 0;
};

// The engine installs its output (null removes it; a sounding note is stopped first).
void SetNoteAuditionOutput(INoteAuditionOutput* output);

constexpr int kAuditionVelocity = 85;
// MIDI ticks per quarter note of the audition's durations.
constexpr int32_t kAuditionTicksPerQuarter = 120;
// 120 beats per minute.
constexpr int32_t kDefaultTempo = 500000;

// Milliseconds of a duration at a tempo (microseconds per quarter; 0 means 120 bpm).
int64_t AuditionMilliseconds(int32_t ticks, int32_t tempo);

// Stops the previous audition, then, unless the duration is 0 or less and
// the note is not held, sounds the key (kept to 0..127) with velocity 85 on
// the instrument (or the preview instrument for none). Unless held, the
// note ends after the duration. Answers 1 when a note was started, else the
// answer of the stop.
int AuditionNote(int key, int32_t durationTicks, CMidiInstrument* instrument, bool held);
// Sends the note-off of the sounding audition; 1 when a note sounded, else 0.
int StopNoteAudition();
// Stops the audition when it sounds this instrument (which is going away); 1 when it did.
int StopNoteAuditionFor(const CMidiInstrument* instrument);
// The end timer's call: the same as StopNoteAudition.
void EndNoteAudition();
// Whether an audition sounds, and its key (-1 for none).
bool IsNoteAuditionSounding();
int GetAuditionKey();
