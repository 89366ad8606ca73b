#pragma once
// "Select": marks the events of a MIDI document by tracks, by voices (or
// MIDI channels) and by a time range; on OK it replaces the document's
// event selection and updates the views.

#include <QDialog>

class CMidi;
class CColorListBox;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

class CMidiSelectionDialog : public QDialog {
public:
    CMidiSelectionDialog(CMidi* midi, QWidget* parent = nullptr);

    // ---- handlers (the controls call them; tests too)
    void OnFull();
    void OnAllTracks();
    void OnTracksChanged();
    void OnAllVoices();
    void OnVoicesChanged();
    // While typing in the from (or to) field; leaving it.
    void OnTimeEdited(bool from);
    void OnTimeLeft(bool from);
    // A scroll bar's step: +1 line up, -1 line down, 0 any other code.
    void OnTimeScroll(bool from, int direction);
    void OnAll();
    void accept() override;

    int GetFrom() const { return m_from; }
    int GetTo() const { return m_to; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }
    QCheckBox* FullBox() const { return m_full; }
    QCheckBox* AllTracksBox() const { return m_allTracks; }
    QCheckBox* AllVoicesBox() const { return m_allVoices; }
    QListWidget* TracksList() const { return m_tracks; }
    CColorListBox* VoicesList() const { return m_voices; }
    QLineEdit* FromEdit() const { return m_fromEdit; }
    QLineEdit* ToEdit() const { return m_toEdit; }
    QPushButton* AllButton() const { return m_allButton; }

private:
    void InitDialog();
    void UpdateState();
    void ShowTime(bool from);
    void SelectAllTracks(bool on);
    bool AnyTrackSelected() const;
    bool AllTracksSelected() const;
    int SnapStep() const;
    int Snap(int time, int alternative) const;
    int Clamp(int time) const;

    CMidi* m_midi;
    int m_from = -1;
    int m_to = -1;
    int m_minimum = -1;
    int m_maximum = -1;
    QCheckBox* m_allVoices = nullptr;
    CColorListBox* m_voices = nullptr;
    QScrollBar* m_fromBar = nullptr;
    QScrollBar* m_toBar = nullptr;
    QCheckBox* m_allTracks = nullptr;
    QCheckBox* m_full = nullptr;
    QLineEdit* m_fromEdit = nullptr;
    QLineEdit* m_toEdit = nullptr;
    QListWidget* m_tracks = nullptr;
    QPushButton* m_allButton = nullptr;
    QString m_fromText;
    QString m_toText;
};
