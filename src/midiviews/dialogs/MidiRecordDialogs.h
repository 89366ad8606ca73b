#pragma once
// The dialogs that prepare a recording: "METRONOME SETTINGS" (the metronome,
// lead-in and synchronised start the recorder reads from the settings) and
// "Choose track to record" (one track, or a left-hand and a right-hand track
// split at a pitch, with a new track added on request).

#include <string>

#include <QDialog>

class CMidiTrack;
class CScoreDocModel;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

class CMidiMetronomeDialog : public QDialog {
public:
    explicit CMidiMetronomeDialog(QWidget* parent = nullptr);

    // Writes the settings in the order the recorder's readers expect, then closes.
    void accept() override;

    // The spin buttons: +1 or -1, kept in 0-127; a lead-in other than 0 clears "Synchro On".
    void SpinLeadIn(int delta);
    void SpinVolume(int which, int delta);
    // A field was left: its non-empty text becomes the value, clamped to 0-127.
    void FieldLeft(QLineEdit* edit);
    // The channel or port changed: both pitch lists are named anew and keep their pitches.
    void RefillPitchLists();

    int GetLeadIn() const { return m_leadIn; }
    bool GetSynchroStart() const { return m_synchro; }
    int GetPort() const { return m_port; }
    QCheckBox* MetronomeBox() const { return m_metronomeBox; }
    QCheckBox* StepBox() const { return m_stepBox; }
    QCheckBox* SynchroBox() const { return m_synchroBox; }
    QLineEdit* LeadInEdit() const { return m_leadInEdit; }
    QLineEdit* VolumeEdit(int which) const { return m_volumeEdit[which ? 1 : 0]; }
    QComboBox* PitchList(int which) const { return m_pitchList[which ? 1 : 0]; }
    QComboBox* ChannelList() const { return m_channelList; }
    QComboBox* PortList() const { return m_portList; }

private:
    bool m_metronome = true;
    bool m_primaryOn = true;
    bool m_secondaryOn = true;
    bool m_synchro = false;
    bool m_step = false;
    int m_leadIn = 2;
    int m_volume[2] = {120, 90};
    int m_pitch[2] = {42, 42};
    int m_channel = 9;
    int m_port = 0;

    QCheckBox* m_metronomeBox = nullptr;
    QCheckBox* m_stepBox = nullptr;
    QCheckBox* m_beatBox[2] = {nullptr, nullptr};
    QCheckBox* m_synchroBox = nullptr;
    QLineEdit* m_leadInEdit = nullptr;
    QLineEdit* m_volumeEdit[2] = {nullptr, nullptr};
    QComboBox* m_pitchList[2] = {nullptr, nullptr};
    QComboBox* m_channelList = nullptr;
    QComboBox* m_portList = nullptr;
};

class CMidiNewTrackDialog : public QDialog {
public:
    CMidiNewTrackDialog(CScoreDocModel* document, QWidget* parent = nullptr);

    // Set by the opener before the dialog opens.
    void SetTwoHandsCapable(bool capable) { m_twoHandsCapable = capable; }
    void SetTrack(CMidiTrack* track) { m_track = track; }

    // Lays the controls out for one or two tracks and fills the lists (exec does it once).
    void InitDialog();
    int exec() override;

    void OnTrackSelected(int row);
    void OnRightTrackSelected(int row);
    void OnSplitPitchSelected(int row);
    void OnTwoHands();
    // Inserts a track named by the new-track field after the chosen track.
    void OnAddTrack();

    bool GetTwoHands() const { return m_twoHands; }
    CMidiTrack* GetTrack() const { return m_track; }
    CMidiTrack* GetRightTrack() const { return m_rightTrack; }
    int GetSplitPitch() const { return m_splitPitch; }
    QListWidget* TrackList() const { return m_trackList; }
    QListWidget* RightTrackList() const { return m_rightList; }
    QComboBox* SplitPitchList() const { return m_splitList; }
    QCheckBox* TwoHandsBox() const { return m_twoHandsBox; }
    QLineEdit* NewTrackEdit() const { return m_nameEdit; }

private:
    void FillLists();
    void ApplyTwoHands();

    CScoreDocModel* m_document;
    bool m_twoHandsCapable = false;
    bool m_twoHands = false;
    bool m_initialised = false;
    CMidiTrack* m_track = nullptr;
    CMidiTrack* m_rightTrack = nullptr;
    int m_splitPitch = 60;

    QLabel* m_trackLabel = nullptr;
    QLabel* m_leftLabel = nullptr;
    QLabel* m_rightLabel = nullptr;
    QLabel* m_splitLabel = nullptr;
    QListWidget* m_trackList = nullptr;
    QListWidget* m_rightList = nullptr;
    QGridLayout* m_grid = nullptr;
    QComboBox* m_splitList = nullptr;
    QCheckBox* m_twoHandsBox = nullptr;
    QLineEdit* m_nameEdit = nullptr;
};
