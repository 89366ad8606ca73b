#pragma once
// The event list view: the MIDI events of one track as a table (the rows are
// `CMidiEventListBox`), with buttons for the tracks, new and deleted events,
// check boxes that filter the rows by kind, the clipboard and scaling
// commands of a per-track view, copying rows as text and following playback.

#include <array>
#include <optional>
#include <string>

#include <QWidget>

#include "midiviews/MidiView.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class CMidiEventListBox;
class CMidiTrackEvent;

enum MidiEventListCommand : int {
    ID_EVENTLIST_PREVIOUS_TRACK = 32807,
    ID_EVENTLIST_NEXT_TRACK = 32808,
    ID_EVENTLIST_NEW = 20901,
    ID_EVENTLIST_DELETE_BUTTON = 20905,
    ID_EVENTLIST_APPLY = 20900,
    ID_EVENTLIST_CANCEL = 20904,
    ID_EVENTLIST_NOTES_ON = 20920,
    ID_EVENTLIST_NOTES_OFF = 20921,
    ID_EVENTLIST_CONTROL = 20922,
    ID_EVENTLIST_META = 20923,
    ID_EVENTLIST_SYSEX = 20924,
    ID_EVENTLIST_FOLLOW = 1109,
    ID_EVENTLIST_UNDO_LIST = 34110,
    ID_EVENTLIST_REDO_LIST = 34111,
};

class CMidiEventList : public QWidget, public CDocView, public CMidiView, public CMidiPerTrackView {
public:
    static constexpr int kTemplateId = 20779;
    static constexpr int kViewKind = 30;

    CMidiEventList(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiEventList() override;

    // CDocView / CMidiView
    CDocument* GetDocument() const override { return m_document; }
    CMidi* GetMidi() const override;
    void UpdateView(CDocView* sender, int code, void* hint) override { OnUpdate(sender, code, hint); }
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    void OnInitialUpdate();
    void DetachDocument();
    void OnDocumentGone() override { DetachDocument(); }

    // CMidiPerTrackView
    CMidiTrack* GetTrack() const override { return m_track; }
    void SetTrack(CMidiTrack* track) override;
    // The marked events into the MIDI clipboard, then the selected rows as text.
    bool CopyAsText();
    // The clipboard text of the selected rows (header line first); empty without rows.
    std::string GetRowsText() const;

    bool OnCommand(int id);
    std::optional<MidiCommandState> UpdateCommand(int id) const;

    CMidiEventListBox* GetList() const { return m_list; }
    QPushButton* GetButton(int id) const;
    QCheckBox* GetCheckBox(int id) const;
    bool IsFollowingPlayback() const { return m_follow; }

    // From the list: the selection changed (hint 10 to the other views); it scrolled to a time.
    void OnListSelectionChanged();
    void OnListScrolled(int32_t time);

protected:
    CScoreDocModel* GetDocModel() const override { return m_model; }
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();
    void TakeColumnRects();
    void SyncCheckBoxes();
    void OnKindToggled(int id, bool checked);
    void UpdateTitle();
    void DeleteMarked();
    void Snap(int id);
    void UpdateAllViews(int hint);
    bool HasSelection() const;
    bool CanEditTrack() const;
    // The in-place editor with the focus, which takes the clipboard commands.
    QLineEdit* FocusedEditor() const;

    CDocument* m_document;
    CScoreDocModel* m_model;
    CMidiTrack* m_track = nullptr;
    CMidiEventListBox* m_list = nullptr;
    std::array<QFrame*, 10> m_markers{};
    std::array<QLabel*, 6> m_captions{};
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    std::array<QCheckBox*, 5> m_kinds{};
    QCheckBox* m_followBox = nullptr;
    bool m_initialised = false;
    bool m_follow = false;
};
