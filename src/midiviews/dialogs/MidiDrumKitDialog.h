#pragma once
// "Virtual Drum Kit Definition": which key of the computer keyboard (with
// Shift or Ctrl) plays which drum. The list follows the keyboard note map
// at every change, so the keys sound what the list shows; only OK saves.

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QListWidget>

class CKeyboardNoteMap;
class QLabel;
class QPushButton;

constexpr uint32_t kNoKeyCode = 0xFFFF;
constexpr int kKeepInstrument = 255;

// The key code of a virtual key with the modifiers held.
uint32_t MakeKeyCode(int virtualKey, bool shift, bool ctrl);
// The key's name with " + Shift" and " + Ctrl" as its bits say.
std::string DrumKitKeyName(uint32_t keyCode);

// Rows "drum name <tab> key", kept in descending order of the drum's key;
// item data: key code | instrument << 16.
class CVDKListBox : public QListWidget {
public:
    explicit CVDKListBox(QWidget* parent = nullptr);

    int AddItem(uint32_t keyCode, int instrument);
    // kNoKeyCode keeps the key, kKeepInstrument the instrument; the new row index, -1 for none.
    int SetItem(int row, uint32_t keyCode, int instrument);
    bool GetItem(int row, uint32_t& keyCode, int& instrument) const;
    std::vector<uint32_t> Items() const;
    // The map's entries as rows.
    void Fill(const CKeyboardNoteMap& map);
    // The x of the key column.
    int KeyColumn() const;

private:
    int OrderedIndex(int instrument) const;
};

class CMidiVDrumKitDialog : public QDialog {
public:
    explicit CMidiVDrumKitDialog(QWidget* parent = nullptr);
    ~CMidiVDrumKitDialog() override;

    void OnAdd();
    void OnDelete();
    void OnChangeInstrument();
    void OnChangeKey();
    void OnDefault();
    // The instrument list's pick (-1: none).
    void OnInstrumentPicked(int instrument);
    // A key press or release while the dialog is active; true when taken.
    bool OnKey(int virtualKey, bool shift, bool ctrl, bool down, bool repeat);
    // Checks for duplicates, saves the map and closes; a duplicate keeps the dialog open.
    void accept() override;
    void reject() override;

    bool IsAdding() const { return m_adding; }
    bool IsChoosingInstrument() const { return m_choosing; }
    bool IsWaitingForKey() const { return m_waiting; }
    CVDKListBox* List() const { return m_list; }
    QListWidget* InstrumentList() const { return m_instruments; }
    QLabel* Prompt() const { return m_prompt; }
    QPushButton* Button(int id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnableControls();
    void RebuildMap();
    void EndWait();
    // The selected row and the list in the dialog's coordinates; false without a selection.
    bool SelectedRow(QRect& row, QRect& list, int& instrument) const;

    CKeyboardNoteMap* m_map;
    bool m_adding = false;
    bool m_choosing = false;
    bool m_waiting = false;
    bool m_done = false;
    CVDKListBox* m_list = nullptr;
    QListWidget* m_instruments = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_heading = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_changeInstrument = nullptr;
    QPushButton* m_changeKey = nullptr;
    QPushButton* m_default = nullptr;
};
