/*
 * Checks the single-note audition against an output that writes each call down as a line of text.
 * The tests compare whole logs, so they fix the order of note and timer calls as well as their
 * values. Which note sounds is state shared by the free audition functions, and the output is
 * registered globally for as long as the recorder lives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/MidiInstrument.h"
#include "playback/NoteAudition.h"

namespace {

// Records what the audition sends, as text.
class CRecordingOutput final : public INoteAuditionOutput {
public:
    // Registering in the constructor and clearing in the destructor keeps the global pointer from
    // outliving the object. Use one recorder at a time, as a second would take the first one's
    // place.
    CRecordingOutput() { SetNoteAuditionOutput(this); }
    ~CRecordingOutput() override { SetNoteAuditionOutput(nullptr); }

    void SendNoteOn(int key, int velocity, CMidiInstrument* instrument) override
    {
        log.push_back("on " + std::to_string(key) + " " + std::to_string(velocity) + (instrument ? " i" : ""));
    }
    void SendNoteOff(int key, int velocity, CMidiInstrument*) override
    {
        log.push_back("off " + std::to_string(key) + " " + std::to_string(velocity));
    }
    void StartEndTimer(int64_t milliseconds) override { log.push_back("timer " + std::to_string(milliseconds)); }
    void StopEndTimer() override { log.push_back("stop"); }
    int32_t GetCurrentTempo() const override { return tempo; }

    std::vector<std::string> log;
    // Zero stands for no current tempo, and the audition then reckons with 500000 microseconds a
    // quarter.
    int32_t tempo = 0;
};

using Log = std::vector<std::string>;

TEST(NoteAudition, PlaysWithVelocity85AndEndsAfterItsDuration)
{
    CRecordingOutput output;
    EXPECT_EQ(AuditionNote(60, 120, nullptr, false), 1);
    // 120 ticks are a quarter: 500 ms at 120 beats per minute.
    EXPECT_EQ(output.log, (Log{"on 60 85", "timer 500"}));
    EXPECT_TRUE(IsNoteAuditionSounding());

    output.log.clear();
    output.tempo = 1000000;
    EXPECT_EQ(AuditionNote(64, 60, nullptr, false), 1);
    // 60 ticks at 1000000 microseconds a quarter are 60 * 1000000 / 120 / 1000 = 500 ms. The old
    // note's timer and note-off come before the new note-on.
    EXPECT_EQ(output.log, (Log{"stop", "off 60 85", "on 64 85", "timer 500"}));

    output.log.clear();
    EndNoteAudition();
    EXPECT_EQ(output.log, (Log{"stop", "off 64 85"}));
    EXPECT_FALSE(IsNoteAuditionSounding());
    EXPECT_EQ(StopNoteAudition(), 0);
}

TEST(NoteAudition, HeldNotesSoundUntilStoppedAndZeroLengthOnlyStops)
{
    CRecordingOutput output;
    // Key 200 is limited to 127, and a held note starts no timer.
    EXPECT_EQ(AuditionNote(200, 0, nullptr, true), 1);
    EXPECT_EQ(output.log, (Log{"on 127 85"}));
    EXPECT_EQ(GetAuditionKey(), 127);

    output.log.clear();
    EXPECT_EQ(AuditionNote(50, 0, nullptr, false), 1) << "the answer of the stop";
    EXPECT_EQ(output.log, (Log{"stop", "off 127 85"}));
    EXPECT_EQ(AuditionNote(50, -5, nullptr, false), 0);
    EXPECT_FALSE(IsNoteAuditionSounding());
}

TEST(NoteAudition, AnInstrumentGoingAwayStopsOnlyItsOwnAudition)
{
    CRecordingOutput output;
    CMidiInstrument sounding(1);
    CMidiInstrument other(2);
    EXPECT_EQ(AuditionNote(60, 0, &sounding, true), 1);
    output.log.clear();
    EXPECT_EQ(StopNoteAuditionFor(&other), 0);
    // Null matches no audition, even while a note sounds.
    EXPECT_EQ(StopNoteAuditionFor(nullptr), 0);
    EXPECT_TRUE(IsNoteAuditionSounding());
    EXPECT_EQ(StopNoteAuditionFor(&sounding), 1);
    EXPECT_EQ(output.log, (Log{"stop", "off 60 85"}));
    EXPECT_EQ(StopNoteAuditionFor(&sounding), 0);
}

TEST(NoteAudition, WithoutAnOutputNothingSounds)
{
    EXPECT_EQ(AuditionNote(60, 120, nullptr, false), 0);
    EXPECT_FALSE(IsNoteAuditionSounding());
    EXPECT_EQ(AuditionMilliseconds(240, 0), 1000);
    // The product of the two largest 32-bit values still fits in 64 bits, so it must be formed
    // there before the divisions.
    EXPECT_EQ(AuditionMilliseconds(0x7FFFFFFF, 0x7FFFFFFF), int64_t{0x7FFFFFFF} * 0x7FFFFFFF / 120 / 1000);
}

} // namespace
