#pragma once
// "INSTRUMENT SETTINGS": per MIDI output and bank, the name sets of its
// programs and keys and its drum channels; the custom-names files; and
// "Custom Instrument Names", the editor of the two custom name lists.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "playback/MidiPortManager.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabBar;

class CInstrumentSettingsDialog final : public QDialog {
public:
    static constexpr int kPortCombo = 21026, kBankLabel = 21030, kAllBanks = 21029, kBankEdit = 21027,
                         kBankScroll = 21028, kNameSetCombo = 21022, kDrumKitCombo = 21023, kFirstRadio = 21058,
                         kSave = 1024, kLoad = 1025, kEditNames = 1026;
    static constexpr int kMaxBank = 16383;

    // The file dialog: save or open, the initial path; the chosen path or "".
    using FileChooser = std::function<std::string(QWidget* parent, bool save, const std::string& initial)>;
    static void SetFileChooser(FileChooser chooser);

    explicit CInstrumentSettingsDialog(QWidget* parent = nullptr);
    ~CInstrumentSettingsDialog() override;

    // The caller's copy of the outputs, handed back after OK.
    std::vector<CMidiOutDevice> m_devices;
    // The items of the port combo (ListPortComboItems in its letter form).
    std::vector<PortComboItem> m_portItems;
    // -1: all devices; all banks.
    int m_device = -1;
    int m_bank = -1;

    void OnInitDialog();
    int DoModal();

    void OnDeviceChanged();
    void OnAllClicked();
    void OnBankStep(int delta);
    void OnBankEdited();
    void OnBankLeft();
    void OnSave();
    void OnLoad();
    void OnEditNames();

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowValues();
    void EnableControls();
    bool BankTextIsValid();
    void ApplyToDevice(int device, int nameSet, int drumKit, uint16_t mask);

    QComboBox* m_portCombo = nullptr;
    QLabel* m_bankLabel = nullptr;
    QCheckBox* m_all = nullptr;
    QLineEdit* m_bankEdit = nullptr;
    QScrollBar* m_bankScroll = nullptr;
    QComboBox* m_nameSetCombo = nullptr;
    QComboBox* m_drumKitCombo = nullptr;
    std::array<QRadioButton*, 32> m_radios{};
    int m_firstDevice = -1;
    int m_nameSet = 0;
    int m_drumKit = 6;
    uint16_t m_mask = 0x0200;
};

class CInstrumentSettingsDialogCustom final : public QDialog {
public:
    static constexpr int kList = 1120, kTabs = 1148, kEdit = 1152, kEditButton = 1024, kClear = 1025,
                         kClearAll = 1026, kTakeNames = 1027, kTakeFrom = 1136;

    explicit CInstrumentSettingsDialogCustom(QWidget* parent = nullptr);
    ~CInstrumentSettingsDialogCustom() override;

    void OnInitDialog();
    int DoModal();

    void SetTab(int tab);
    int Tab() const { return m_tab; }
    void BeginEdit();
    void EndEdit(bool keep);
    bool IsEditing() const { return m_editing; }
    void OnClear();
    void OnClearAll();
    void OnTakeNames();
    const std::string& WorkingName(int tab, int n) const { return m_names[static_cast<std::size_t>(tab)][static_cast<std::size_t>(n)]; }

    QListWidget* List() const { return m_list; }
    QLineEdit* Edit() const { return m_edit; }
    QComboBox* TakeFrom() const { return m_takeFrom; }

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // While a row is edited the list is disabled: its clicks reach the dialog.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FillList();
    void UpdateButtons();
    void RedrawRow(int row);

    std::array<std::array<std::string, 128>, 2> m_names;
    int m_tab = 0;
    bool m_editing = false;
    QListWidget* m_list = nullptr;
    QTabBar* m_tabs = nullptr;
    QLineEdit* m_edit = nullptr;
    QComboBox* m_takeFrom = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_takeNames = nullptr;
};

// Runs the settings dialog on the outputs with all devices and banks; true on OK.
bool RunInstrumentSettingsDialog(std::vector<CMidiOutDevice>& outputs, uint32_t outputMask, QWidget* parent);
