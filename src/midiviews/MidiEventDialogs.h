#pragma once
// The dialogs of single MIDI events: "Event" shows the editable parameters of
// one event in the editors its parameters ask for and applies them in one
// undo step; "Create New Event" chooses the kind (and subtype) of a new event.

#include <memory>
#include <vector>

#include <QDialog>

class CEditTransaction;
class CMidi;
class CMidiParam;
class CMidiTrackEvent;
class QLabel;
class QListWidget;
class QPushButton;

// Dialog units of the templates in pixels of the application's font (a quarter of its
// average character width across, an eighth of its height down).
int DialogUnitsX(int units);
int DialogUnitsY(int units);

class CMidiEventDialog : public QDialog {
public:
    static constexpr int kTemplateId = 20600;
    static constexpr int kDeleteResult = 2016;
    static constexpr int kCancelResult = 2;

    CMidiEventDialog(CMidiTrackEvent* event, QWidget* parent, bool showDelete);
    ~CMidiEventDialog() override;

    // 1 times as written (the default), 0 actual playback times.
    void SetTimeMode(int mode) { m_timeMode = mode; }
    // Runs the dialog: 1 OK, 2 Cancel, 2016 Delete.
    int Run();
    void InitDialog();
    void accept() override;
    void reject() override;
    void Delete();

    QWidget* GetEditor(int index) const;
    QLabel* GetLabel(int index) const;
    QPushButton* GetDeleteButton() const { return m_deleteButton; }
    // The client height the parameters asked for.
    int GetClientHeight() const { return m_clientHeight; }

private:
    void DestroyEditors();

    CMidiTrackEvent* m_event;
    int m_timeMode = 1;
    bool m_showDelete;
    bool m_initialised = false;
    int m_clientHeight = 0;
    std::vector<QWidget*> m_editors;
    std::vector<std::unique_ptr<CMidiParam>> m_params;
    std::vector<QLabel*> m_labels;
    std::vector<QWidget*> m_frames;
    QPushButton* m_deleteButton = nullptr;
};

class CNewEventDialog : public QDialog {
public:
    static constexpr int kTemplateId = 20591;

    explicit CNewEventDialog(QWidget* parent = nullptr);

    void SetTypeFilter(uint16_t filter) { m_filter = filter; }
    uint16_t GetTypeFilter() const { return m_filter; }
    void SetType(int type) { m_type = type; }
    int GetType() const { return m_type; }
    int GetSubtype() const { return m_subtype; }
    void SetScoreLinked(bool linked) { m_scoreLinked = linked; }
    void SetMetaTrack(bool meta) { m_metaTrack = meta; }

    void InitDialog();
    void OnTypeChanged();
    void accept() override;
    int exec() override;

    QListWidget* GetTypeList() const { return m_types; }
    QListWidget* GetSubtypeList() const { return m_subtypes; }
    QLabel* GetSubtypeLabel() const { return m_subtypeLabel; }

private:
    QLabel* m_subtypeLabel;
    QListWidget* m_types;
    QListWidget* m_subtypes;
    uint16_t m_filter = 0x7FFF;
    int m_type = 0;
    int m_subtype = 0;
    bool m_scoreLinked = false;
    bool m_metaTrack = false;
    bool m_initialised = false;
};

// Runs the event dialog on an event and applies its answer: OK ends the given
// transaction, Cancel cancels it, Delete removes the event as one step
// ("Delete midi event"). The option offers Delete for a program change that
// does not follow its instrument. Answers the dialog's result (1, 2 or 2016).
int EditMidiEvent(CMidi* midi, CMidiTrackEvent* event, QWidget* parent, CEditTransaction* transaction, bool option,
                  int timeMode = 1);
