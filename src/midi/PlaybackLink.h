#pragma once
// What the MIDI document asks of the playback engine. The playback engine
// installs itself here; without it nothing plays and nothing needs stopping.

#include <memory>

class CMidi;

// The playback state of one document.
class CMidiPlaybackSequence {
public:
    virtual ~CMidiPlaybackSequence() = default;
    virtual bool IsPlaying() const = 0;
    virtual bool GetRecordFlag() const = 0;
    virtual void SetRecordFlag(bool record) = 0;
    // 1 when the sequence plays in timer-data mode.
    virtual int GetStartMode() const = 0;
    // False after the sequence played until it is reset.
    virtual bool IsRewound() const = 0;
    virtual void Reset() = 0;
    virtual void EnsureIterator() = 0;
    virtual void EnsureBuffers() = 0;
};

class IMidiPlaybackEngine {
public:
    virtual ~IMidiPlaybackEngine() = default;
    virtual std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi& document) = 0;
    virtual CMidiPlaybackSequence* GetCurrentSequence() const = 0;
    virtual void SetCurrentSequence(CMidiPlaybackSequence* sequence) = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsRecording() const = 0;
    // Stops playback and recording: timer stopped, all notes off.
    virtual void StopPlaying() = 0;
    virtual void Start() = 0;
    virtual void StartPreview(int mode) = 0;
    // Stops the note audition when it sounds an instrument of the document.
    virtual void StopNoteAuditionFor(const CMidi& document) = 0;
    // True when playback goes through the software synthesiser.
    virtual bool UsesSoftwareSynthesiser() const = 0;
};

// The installed engine, or null.
IMidiPlaybackEngine* GetMidiPlaybackEngine();
void SetMidiPlaybackEngine(IMidiPlaybackEngine* engine);
