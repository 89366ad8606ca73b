#pragma once
// The MIDI view interfaces: every window that shows a document's MIDI data
// (`CMidiView`), and the views of one part or one track; the shared
// commands of all MIDI views, the update codes they receive and the
// services of the program shell they use.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Document.h"
#include "platform/Hint.h"

class CMidiTrackEvent;

class QWidget;
class CEditTransaction;
class CMidi;
class CMidiMeasure;
class CMidiQuantizer;
class CMidiSystem;
class CMidiTrackEvent;
class CMidiPart;
class CMidiTrack;
class CScoreDocModel;
class CDocument;

// Update codes of the MIDI views.
enum MidiViewHint : int {
    kMidiHintFull = 0,
    kMidiHintPlayHighlight = 1,
    kMidiHintPlayTime = 2,
    kMidiHintTrackRemoving = 4,
    kMidiHintTrackRemoved = 5,
    kMidiHintTrackInserted = 6,
    kMidiHintPartRemoving = 7,
    kMidiHintPartRemoved = 8,
    kMidiHintPartInserted = 9,
    kMidiHintEvents = 10,
    kMidiHintSynchronize = 11,
    kMidiHintRefresh = 12,
    kMidiHintPlayState = 13,
    kMidiHintInstruments = 19,
};

// Commands shared by the MIDI views.
enum MidiViewCommand : int {
    ID_MIDI_SHOW_ACTUAL_PLAYBACK = 33216,
    ID_MIDI_SYNCHRONIZE = 22400,
    ID_MIDI_SNAP_FIRST = 22401,
    ID_MIDI_SNAP_LAST = 22410,
    ID_MIDI_SELECT = 22458,
    ID_MIDI_FILE_SETTINGS = 22418,
    ID_MIDI_ZOOM_TOOL = 375,
    ID_MIDI_SHUTTLE = 32924,
    ID_MIDI_UNDO = 57643,
    ID_MIDI_REDO = 57644,
};
// The application setting "Synchronize".
constexpr uint32_t kSettingSynchronizeViews = 1444;

// Show the time carried by the hint for the part index it carries (code 11).
class CSynchronizeHint : public CHint {
public:
    CSynchronizeHint(int part, int32_t at) : CHint(kMidiHintSynchronize), partIndex(part), time(at) {}
    int partIndex;
    int32_t time;
};

struct MidiCommandState {
    bool enabled = true;
    int checked = -1; // -1 no mark, 0 clear, 1 set
    bool radio = false;
};

// What the MIDI views ask of the program around them; the shell installs its
// own, tests a recording one. The default answers as a shell with no windows.
class IMidiViewShell {
public:
    virtual ~IMidiViewShell() = default;
    // Pane 3 of the main frame's status bar: the time under the pointer.
    virtual void SetStatusPaneText(int /*pane*/, const std::string& /*text*/) {}
    // The frame title's suffix (the shell puts " : " in front).
    virtual void SetViewTitleSuffix(QWidget* /*view*/, const std::string& /*suffix*/) {}
    virtual void ActivateViewToolbars(int /*kind*/) {}
    virtual bool IsJukeboxPlaying() const { return false; }
    virtual bool HasOwnScore(const CScoreDocModel* document) const;
    virtual bool HasOwnMidi(const CScoreDocModel* document) const;
    // Application bool settings (1444); the default keeps them in memory.
    virtual bool GetSettingBool(uint32_t id) const;
    virtual void SetSettingBool(uint32_t id, bool value);
    // Closes the MDI frame that holds the view.
    virtual void CloseViewFrame(QWidget* view);
    // The main frame's undo (57643) or redo (57644) history list for the
    // document; answers the list's result, 0 when none showed.
    virtual int ShowUndoRedoList(int /*command*/, CDocument* /*document*/) { return 0; }

private:
    bool m_synchronize = false;
};
IMidiViewShell& MidiViewShell();
// Null restores the default.
void SetMidiViewShell(IMidiViewShell* shell);

class CMidiView {
public:
    virtual ~CMidiView() = default;
    virtual CMidi* GetMidi() const = 0;
    virtual void UpdateView(CDocView* sender, int code, void* hint) = 0;
    virtual void SetEditMode(int flag) { m_editMode = flag; }
    int GetEditMode() const { return m_editMode; }
    bool IsEditMode() const { return m_editMode != 0; }
    // Whether the event shows in this view's time mode.
    bool IsEventShown(const CMidiTrackEvent& event) const;

    // The snap grid in ticks; 1 without MIDI data.
    int GetSnapTicks() const;
    // The nearest grid point (half a grid rounds down), or the alternative when strictly nearer.
    int SnapTime(int time, int alternative) const;

    // The snap commands' quantiser: lengthening, a third of the grid, the marked events only.
    void PrepareSnapQuantizer(CMidiQuantizer& quantizer, CEditTransaction* transaction) const;
    // "Snap notes": quantises the marked events of the track to the snap grid; the linked
    // staff is regenerated and what that made stale laid out at the step's end, else the
    // instruments are assigned again (of the whole part, or of the track alone).
    void SnapMarkedEvents(CMidiTrack* track, CEditTransaction* transaction, bool wholePart);
    // Undo (57643) or redo (57644) of the document's history; the score lays out what the step marked stale.
    void RunUndoRedo(int id, CDocument* document);
    // The event dialog on an event (see EditMidiEvent); the view's time mode goes with it.
    int EditEvent(CMidiTrackEvent* event, QWidget* parent, CEditTransaction* transaction, bool option);
    // "File Settings" for the part (its first bar, the key on the track's measure) and applies it.
    void ChangeFileSettings(CMidiPart* part, CMidiTrack* track);
    // "System Settings" on a bar and applies it; the key goes to the measure when given, else to the bar.
    void ChangeSystemSettings(CMidiSystem* system, CMidiMeasure* measure, CMidiPart* part, QWidget* parent);

    // The shared commands (33216, 22400, 22401-22410); true when handled.
    bool OnMidiViewCommand(int id);
    std::optional<MidiCommandState> UpdateMidiViewCommand(int id, bool scrollingView) const;

protected:
    // The document model of the view (null without one).
    virtual CScoreDocModel* GetDocModel() const = 0;

    int m_editMode = 1;
};

// The clipboard and scaling operations of both interfaces answer false when they
// find no part, track or document, or when the clipboard refuses.
class CMidiPerPartView {
public:
    virtual ~CMidiPerPartView() = default;
    virtual CMidiPart* GetPart() const = 0;
    virtual void SetPart(CMidiPart* part) = 0;

    bool CopyPart();
    bool PasteAt(int32_t time, int repetitions, int firstTrack, int kind, bool allToOne, bool newTrack);
    bool Paste(int32_t time);
    // Target row: the track preset in the dialog (clamped to the last track).
    bool PasteSpecial(int32_t time, int targetRow, QWidget* parent);
    bool Cut();
    bool Delete();
    bool ScaleVelocityDuration(double velocity, double duration);
    bool VelocityDuration(QWidget* parent);
};

class CMidiPerTrackView {
public:
    virtual ~CMidiPerTrackView() = default;
    virtual CMidiTrack* GetTrack() const = 0;
    virtual void SetTrack(CMidiTrack* track) = 0;
    virtual int GetTrackItem() const { return 0; }

    bool CopyTrack();
    bool PasteAt(int32_t time, int repetitions, int kind, bool newTrack);
    bool Paste(int32_t time);
    bool PasteSpecial(int32_t time, QWidget* parent);
    bool Cut();
    bool Delete();
    bool ScaleVelocityDuration(double velocity, double duration);
    bool VelocityDuration(QWidget* parent);
};

// Gives a newly opened view its part (the track's, else the first) and track.
void SetViewPartAndTrack(CMidiView* view, CMidiPart* part, CMidiTrack* track);

// Track 0 holds only the bar-wide events: always with a score; else when it has no notes
// (a file read as one track, or a part of a file of independent tracks, keeps them there).
bool KeepsSeparateTrack0(const CMidi* midi, const CMidiPart* part);
// The track a per-track view shows for a part: track 0, or track 1 when track 0 is kept apart.
CMidiTrack* GetDefaultViewTrack(const CMidi* midi, const CMidiPart* part);
// The track a per-track view shows when its track goes: the next one, else the previous one.
CMidiTrack* GetTrackAfterRemoval(const CMidi* midi, const CMidiTrack* track);
