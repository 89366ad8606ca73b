#pragma once
// The score document: the model (score, MIDI form, history, settings) with
// its path, modified flag, views and recovery file.

#include <memory>
#include <string>

#include <QObject>

#include "editing/OffscreenViewDevice.h"
#include "score/edit/ScoreDocModel.h"
#include "platform/Document.h"

class CAutosaveFile;
class CDrumData;
class CMidiPerTrackView;
class CMidiTrack;
class CNewScoreData;
class CPart;
class CRecogList;
struct RecogSummary;

// The text after a path's last ".", lower-cased (the whole path without one).
std::string FileExtension(const std::string& path);
// Whether the path names a NIFF file (".nif").
bool IsNiffPath(const std::string& path);
class CMelvora4App;
class CMelvora4Doc;

// Whether the request bits ask the next new document for MIDI data without a score.
bool IsMidiDocumentRequest(uint32_t requestFlags);
// The menu state of the record commands (22442, 33176, 22459, 32883); false for other ids.
bool RecordCommandState(const CMelvora4Doc* document, int id, bool& enabled, bool& checked);

class CMelvora4Doc final : public CDocument, public CScoreDocModel {
public:
    explicit CMelvora4Doc(CMelvora4App* app);
    ~CMelvora4Doc() override;

    // The style of the automatic drum track: what the drum-track pattern
    // command is preset from and stores back.
    CDrumData& GetDrumStyle();

    // A new document: with request bit 0x2 its score is converted from the
    // pending MIDI form; 0x20000 a one-track MIDI document; 0x100000 a drum
    // score from the drum template, 0x200000 a drum MIDI document of the
    // application's pending drum style; otherwise the new-score dialog asks
    // for it. False when cancelled or not built.
    bool OnNewDocument() override;
    // The score of the dialog's choices, from its template.
    bool NewFromSettings(const CNewScoreData& data);
    // A copy of the source's score for one of its parts (null: every part)
    // with the source's document settings, untitled and unmodified.
    bool CloneFrom(const CMelvora4Doc& source, const CPart* part);
    // Reads the file by its extension ("enf"; others fail without a message).
    bool OnOpenDocument(const std::string& path) override;
    // Writes the score as ENF through a file beside the target; a failure is
    // reported and leaves the old file and the modified flag.
    bool OnSaveDocument(const std::string& path) override;
    void OnCloseDocument() override;
    // Marks the document modified and counts the action for autosave; the
    // save itself runs once the action is done, on the user-interface thread.
    void OnUndoHistoryAction() override;
    // A change the undo history does not hold (true) stays until the next
    // save; false (saved, loaded, new) marks the history's saved state.
    void SetModifiedFlag(bool modified = true) override;
    // Playback's hints (play highlight 1, play time 2, state 13) go to every view; the
    // state also to the main frame's mini console (Melvora4DocMidi.cpp).
    void UpdateViewsWithHint(int code, CHint* hint) override;
    // Every MIDI view of the document but the sender (Melvora4DocMidi.cpp).
    void UpdateMidiViews(void* sender, int code, CHint* hint) override;
    bool HasOwnScore() const { return GetScore() != nullptr; }
    bool HasOwnMidi() const { return GetMidi() != nullptr; }
    // ---- recording (Melvora4DocRecord.cpp)
    bool IsArmed() const { return GetRecordTarget(0) != nullptr; }
    // Record (22442): disarms, or arms piano rolls on the tracks the record dialog chooses.
    void OnRecord();
    // Record New Track (33176): a new track at the end of the first part becomes the target.
    void OnRecordNewTrack();
    // Step Time Record (22459): toggles the flag; turning it on runs Record.
    void OnStepTimeRecord();
    // Virtual Drum Kit (32883): toggles the drum kit when armed, else arms one track for it.
    void OnVirtualDrumKit();
    // Play-Pause on an armed document starts recording into its targets; false when not armed.
    bool StartArmedRecording();
    void StartRecordingIntoTrack(CMidiTrack* track, int channel);
    // Stops; the recorded tracks are quantised and, in a score, their staves written again,
    // as one undo step; the document is disarmed.
    void FinishRecording();
    // The consoles hear that the recording state changed (hint 13).
    void NotifyRecordState();
    // Recording is available and the engine neither plays nor records.
    bool IsRecordingAllowed() const;
    // A new MIDI document's track armed for recording (the task window's MIDI recording).
    bool ArmTrack(CMidiTrack* track);

    // Busy flag, or a score-structure change being applied anywhere.
    bool IsBusyDocument() const;
    bool IsReady() const { return m_ready; }
    bool IsRecovered() const { return m_recovered; }
    void SetRecovered(bool recovered) { m_recovered = recovered; }
    CAutosaveFile& GetAutosave() { return *m_autosave; }
    // ---- recognition (RecognitionEntry.cpp)
    // The page list dialog and the run into a new score; false when cancelled or failed.
    bool RecognizeIntoDocument();
    bool IsRecognized() const { return m_recognized; }
    bool IsPostRecognitionDone() const { return m_postRecognitionDone; }
    void SetPostRecognitionDone() { m_postRecognitionDone = true; }
    const RecogSummary& GetRecognitionSummary() const { return *m_summary; }
    // The path a recognised score proposes to its first Save (empty: none).
    const std::string& ProposedPath() const { return m_proposedPath; }
    // The output devices changed: the instruments get their channels again and
    // the MIDI form learns whether the software synthesiser plays.
    void RefreshPlaybackRouting();
    // Undo (57643) or redo (57644) one action, refresh the layout and the views.
    bool UndoRedo(int command, int count = 1);
    // Text typed into the score views' open editors becomes part of the score
    // (before saving, undoing and closing).
    void CommitTextEditors();
    // Turns a playback-style setting (swing or randomizer) on or off, restyles
    // the MIDI form and redraws every view.
    void TogglePlaybackStyle(uint32_t setting);

private:
    bool LoadEnfFile(const std::string& path);
    // The score converted from the application's pending MIDI form (MidiConversionCommands.cpp).
    bool NewFromMidiConversion();
    // Request bit 0x2000: a new score built by the registered score-structure builder.
    bool NewFromScoreStructure();
    // Request bit 0x1: recognition, then the palettes' automatic modes off.
    bool NewFromRecognition();
    // One part with one track after the base track; false when there was MIDI data already.
    bool NewMidiData();
    // The pending drum style's measures on one track, each in the style's metre.
    bool NewDrumMidi();
    // The score of the drum system template.
    bool NewDrumScore();
    // A new score's document settings, text styles and editing modes.
    void ResetForNewScore();
    // The MIDI file branch of opening (Melvora4DocMidi.cpp).
    bool OpenMidiDocument(const std::string& path, bool ready);
    // The "nif" branch of opening (Melvora4DocNiff.cpp).
    bool OpenNiffDocument(const std::string& path, bool ready);
    void RefreshLayout();
    CMidiPerTrackView* OpenRecordView(CMidiTrack* track);
    void Disarm();

    CMelvora4App* m_app;
    std::unique_ptr<CAutosaveFile> m_autosave;
    // Opening measures texts with it (the view paints on the UI thread only).
    COffscreenViewDevice m_firstView;
    // Context of the deferred autosave: it goes with the document.
    QObject m_deferred;
    bool m_autosavePending = false;
    bool m_ready = true;
    bool m_recovered = false;
    bool m_recognized = false;
    // Changed since the save by something the undo history does not hold.
    bool m_changedOutsideHistory = false;
    bool m_postRecognitionDone = false;
    std::unique_ptr<CRecogList> m_pages;     // while a recognition runs
    std::unique_ptr<RecogSummary> m_summary; // filled by the run
    std::unique_ptr<CDrumData> m_drumStyle;
    std::string m_proposedPath;
};
