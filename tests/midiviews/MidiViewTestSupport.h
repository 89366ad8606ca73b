/*
 * Constructing the document lays out the bars that tests fill through AddNote, and its
 * UpdateMidiViews both logs an update code and hands it to the attached MIDI views. The shell and
 * the engine register themselves globally when built and step down when destroyed. The engine
 * makes the sequences, and a sequence asks that engine whether it is the one playing, so the
 * engine must outlive them. Nothing advances time here: a sequence's position moves only through
 * SeekTo, ShuttleTo or a direct write by the test.
 */
#pragma once
// A score document model with views for the MIDI view tests: one part of
// three tracks (base track and two more) over six 4/4 bars, a shell that
// records what the views ask of it, and a playback engine whose sequence
// records seeks and shuttles.

#include <memory>
#include <string>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midiviews/MidiTrackRowsView.h"
#include "platform/Document.h"
#include "score/Score.h"

class CTestMidiDoc : public CDocument, public CScoreDocModel {
public:
    // With a score: an empty one (no staves), for the document's edit transaction.
    explicit CTestMidiDoc(int bars = 6, int tracks = 2, bool withScore = false)
    {
        if (withScore)
            SetScore(std::make_unique<CScore>(NewObjectId(), this));
        part = GetMidi()->AddPart(0);
        // The part comes with its base track, so the default of two adds up to three tracks.
        for (int t = 0; t < tracks; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
    }
    void UpdateMidiViews(void* sender, int code, CHint* hint) override
    {
        // Logged before any view runs, so codes stay in sending order even if a view answers with
        // another update.
        midiCodes.push_back(code);
        // The sender is compared as a CDocView*, so callers must pass exactly that pointer type
        // through the void*. A null sender reaches every MIDI view; views of other kinds are
        // skipped.
        for (CDocView* view : GetViews())
            if (view != static_cast<CDocView*>(sender))
                if (auto* midiView = dynamic_cast<CMidiView*>(view))
                    midiView->UpdateView(static_cast<CDocView*>(sender), code, hint);
    }
    // Returns the first piece of the note; tied pieces after it are reached through GetTieNext.
    // The time must fall in an existing bar, because the bar found is used without a check.
    CMidiNote* AddNote(int trackIndex, int32_t time, int32_t length, int key = 60)
    {
        CMidiTrack* track = part->GetTrack(trackIndex);
        CMidiMeasure* bar = track->GetMeasureAtTime(time, false);
        auto* note = static_cast<CMidiNote*>(bar->AddEvent(std::make_unique<CMidiNote>(NewObjectId(), key, 80, 0, 10)));
        track->PlaceNote(note, time, length);
        // Runs after PlaceNote, since only then do the pieces of the tie chain have their final
        // times.
        for (CMidiNote* piece = note; piece; piece = piece->GetTieNext())
            piece->SetEnteredTime(piece->GetTime()); // written as played
        return note;
    }

    CMidiPart* part;
    std::vector<int> midiCodes;
};

class CRecordingShell : public IMidiViewShell {
public:
    CRecordingShell() { SetMidiViewShell(this); }
    // Sets null rather than an earlier shell, so two of these must not overlap.
    ~CRecordingShell() override { SetMidiViewShell(nullptr); }
    void SetStatusPaneText(int pane, const std::string& text) override
    {
        // Texts for other panes are dropped; status keeps the last one for pane 3.
        if (pane == 3)
            status = text;
    }
    void SetViewTitleSuffix(QWidget*, const std::string& suffix) override { title = suffix; }
    void CloseViewFrame(QWidget*) override { ++closed; }
    bool IsJukeboxPlaying() const override { return jukebox; }
    std::string status;
    std::string title;
    int closed = 0;
    bool jukebox = false;
};

class CShuttleEngine;

class CShuttleSequence : public CMidiPlaybackSequence {
public:
    explicit CShuttleSequence(CShuttleEngine& engine) : m_engine(engine) {}
    bool IsPlaying() const override;
    bool GetRecordFlag() const override { return false; }
    void SetRecordFlag(bool) override {}
    int GetStartMode() const override { return startMode; }
    void SetStartMode(int mode) override { startMode = mode; }
    bool IsRewound() const override { return true; }
    void Reset() override {}
    void EnsureIterator() override {}
    void EnsureBuffers() override {}
    void SeekTo(int32_t time) override
    {
        // Both calls move position, but separate logs let a test tell a seek from a shuttle.
        seeks.push_back(time);
        position = time;
    }
    void ShuttleTo(int32_t time) override
    {
        shuttles.push_back(time);
        position = time;
    }
    int32_t GetPosition() const override { return position; }

    int startMode = 0;
    int32_t position = 0;
    std::vector<int32_t> seeks;
    std::vector<int32_t> shuttles;

private:
    CShuttleEngine& m_engine;
};

class CShuttleEngine : public IMidiPlaybackEngine {
public:
    // Stands in for the engine there is (the playback window) and gives it back after.
    CShuttleEngine() : m_previous(GetMidiPlaybackEngine()) { SetMidiPlaybackEngine(this); }
    // Restoring the previous engine lets these objects nest, provided they are destroyed in
    // reverse order.
    ~CShuttleEngine() override { SetMidiPlaybackEngine(m_previous); }
    std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi&) override
    {
        auto made = std::make_unique<CShuttleSequence>(*this);
        // The caller owns the sequence; this pointer shows the latest one made and is valid only
        // while its owner keeps it.
        sequence = made.get();
        return made;
    }
    CMidiPlaybackSequence* GetCurrentSequence() const override { return current; }
    void SetCurrentSequence(CMidiPlaybackSequence* s) override { current = s; }
    bool IsPlaying() const override { return playing; }
    bool IsRecording() const override { return false; }
    void StopPlaying() override
    {
        // The current sequence stays set, and the stop is counted even if nothing was playing.
        playing = false;
        ++stops;
    }
    void Start() override { playing = true; }
    void StartPreview(int) override {}
    void StopNoteAuditionFor(const CMidi&) override {}
    bool UsesSoftwareSynthesiser() const override { return false; }
    void StopNoteAuditionForInstrument(const CMidiInstrument&) override {}
    void SendShortMessage(uint32_t) override {}
    void AuditionNote(int, int32_t, CMidiInstrument*, bool) override {}

    CShuttleSequence* sequence = nullptr;
    CMidiPlaybackSequence* current = nullptr;
    bool playing = false;
    int stops = 0;

private:
    IMidiPlaybackEngine* m_previous;
};

// Defined down here because it needs the complete engine class. A sequence that is current while
// the engine is idle does not count as playing.
inline bool CShuttleSequence::IsPlaying() const
{
    return m_engine.playing && m_engine.current == this;
}
