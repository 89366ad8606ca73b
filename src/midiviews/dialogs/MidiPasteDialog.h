#pragma once
// "PASTE SPECIAL": how the MIDI clipboard is pasted: into a new track or into
// existing tracks (adding, replacing or making room), from a chosen track or
// all into one, how many times and from which time.

#include <functional>

#include <QDialog>

class CMidiPart;
class CMidiTrack;
class QButtonGroup;
class QLineEdit;
class QListWidget;
class QRadioButton;

// Runs a modal dialog: exec() unless tests put a runner of their own in its place.
using MidiDialogRunner = std::function<int(QDialog&)>;
void SetMidiDialogRunner(MidiDialogRunner runner);
int RunMidiDialog(QDialog& dialog);

class CMidiPasteDialog : public QDialog {
public:
    static constexpr unsigned kMaxRepetitionStep = 100;

    CMidiPasteDialog(CMidiPart* part, QWidget* parent = nullptr);

    // Set by the opener before the run.
    void SetDefaultTime(int time) { m_defaultTime = time; }
    void SetChosenTrack(CMidiTrack* track) { m_chosenTrack = track; }
    void SetTrackChoice(int choice) { m_trackChoice = choice; }
    void SetTrackChoiceEnabled(bool enabled) { m_trackChoiceEnabled = enabled; }
    // The parent MIDI view's snap (time, alternative) and grid step; without them the
    // time steps by a quarter note and is not snapped.
    void SetSnap(std::function<int(int, int)> snap, int step);

    // Fills the controls from the members, then runs the dialog.
    int Run();
    void InitDialog();

    int GetMode() const { return m_mode; }
    int GetTrackChoice() const { return m_trackChoice; }
    CMidiTrack* GetChosenTrack() const { return m_chosenTrack; }
    unsigned GetRepetitions() const { return m_repetitions; }
    int GetCurrentTime() const { return m_currentTime; }

    // The spin buttons of the repetitions and the time.
    void StepRepetitions(int delta);
    void StepTime(int delta);
    // The time field was left.
    void TimeFieldLeft();
    void accept() override;

    QLineEdit* TimeEdit() const { return m_timeEdit; }
    QLineEdit* RepetitionsEdit() const { return m_repetitionsEdit; }
    QListWidget* TrackList() const { return m_trackList; }
    QRadioButton* ModeButton(int mode) const;
    QRadioButton* TrackChoiceButton(int choice) const;

private:
    int Snapped(int time) const;
    void ShowTime();

    CMidiPart* m_part;
    unsigned m_repetitions = 1;
    int m_currentTime = 0;
    int m_defaultTime = 0;
    int m_mode = 1;
    int m_trackChoice = 0;
    bool m_trackChoiceEnabled = true;
    CMidiTrack* m_chosenTrack = nullptr;
    std::function<int(int, int)> m_snap;
    int m_step = 0;
    QLineEdit* m_timeEdit = nullptr;
    QLineEdit* m_repetitionsEdit = nullptr;
    QListWidget* m_trackList = nullptr;
    QButtonGroup* m_modes = nullptr;
    QButtonGroup* m_choices = nullptr;
};
