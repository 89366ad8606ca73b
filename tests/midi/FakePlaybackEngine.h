/*
 * Serves as the MIDI playback engine for the length of a test. Construction installs the object
 * through SetMidiPlaybackEngine and destruction sets the engine to null. The overrides that matter
 * to tests append to public vectors in call order, which a test reads directly afterwards; the
 * others do nothing and report an idle engine without a sequence.
 */
#pragma once
// A playback engine that installs itself for its lifetime and records what the
// MIDI model asks of it: stopped auditions, short messages and auditioned notes.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/MidiInstrument.h"
#include "midi/PlaybackLink.h"

class CFakePlaybackEngine : public IMidiPlaybackEngine {
public:
    struct Heard {
        int key;
        int32_t ticks;
        // The pointer as passed, not owned: compare it only while the instrument list still holds
        // the instrument.
        CMidiInstrument* instrument;
        bool held;
    };

    CFakePlaybackEngine() { SetMidiPlaybackEngine(this); }
    // Leaves no engine installed, whatever was set before, so the lifetimes of two fakes must not
    // overlap.
    ~CFakePlaybackEngine() override { SetMidiPlaybackEngine(nullptr); }
    std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi&) override { return nullptr; }
    CMidiPlaybackSequence* GetCurrentSequence() const override { return nullptr; }
    void SetCurrentSequence(CMidiPlaybackSequence*) override {}
    bool IsPlaying() const override { return false; }
    bool IsRecording() const override { return false; }
    void StopPlaying() override {}
    void Start() override {}
    void StartPreview(int) override {}
    void StopNoteAuditionFor(const CMidi&) override {}
    bool UsesSoftwareSynthesiser() const override { return false; }
    void StopNoteAuditionForInstrument(const CMidiInstrument& instrument) override
    {
        stoppedFor.push_back(instrument.GetId());
    }
    void SendShortMessage(uint32_t message) override { messages.push_back(message); }
    void AuditionNote(int key, int32_t ticks, CMidiInstrument* instrument, bool held) override
    {
        heard.push_back({key, ticks, instrument, held});
    }

    std::vector<int32_t> stoppedFor;
    std::vector<uint32_t> messages;
    std::vector<Heard> heard;
};
