#pragma once
// "MIDI Views": the kind of a new MIDI window (0 piano roll, 1 event list,
// 2 overview, 3 karaoke view) and the track or part it shows.

#include <QDialog>

class QComboBox;
class QListWidget;
class CMidi;

class CMidiNewView : public QDialog {
public:
    CMidiNewView(CMidi* midi, QWidget* parent = nullptr);
    void SetKind(int kind);
    int GetKind() const { return m_kind; }
    // The track (kinds 0, 1, 3) or part (kind 2) chosen, or null.
    void* GetChosen() const { return m_chosen; }
    QComboBox& TypeCombo() { return *m_combo; }
    QListWidget& List() { return *m_list; }
    void FillList();
    void accept() override;

private:
    void FillTrackList();
    void FillPartList();
    void FinishList();
    void ReadSelection();

    CMidi* m_midi;
    QComboBox* m_combo;
    QListWidget* m_list;
    int m_kind = 0;
    void* m_chosen = nullptr;
    int m_selection = -1;
};
