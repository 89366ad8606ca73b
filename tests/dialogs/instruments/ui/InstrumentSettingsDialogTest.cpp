// The instrument settings dialog over the output records, and the custom
// instrument names dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "score/records/InstrumentNames.h"
#include "dialogs/instruments/ui/InstrumentSettingsDialog.h"
#include "dialogs/instruments/ui/KeyComboBox.h"
#include "midi/MidiNote.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"


namespace {

// Outputs on ports 0 to 2 (the mapper and devices 0 and 1), one map each.
std::vector<CMidiOutDevice> Outputs()
{
    // The index is the port and the id is one less: index 0 has id -1, index 2 has id 1. Only
    // index 1 gets values of its own, name set 1, drum kit 7 and a mask with channel 1 as drums,
    // so that a test can tell its map from a default one.
    std::vector<CMidiOutDevice> outputs(3);
    for (int port = 0; port < 3; ++port)
        outputs[static_cast<std::size_t>(port)].id = port - 1;
    outputs[1].banks = {CMidiBankMap{1, 7, 0x0001}};
    return outputs;
}

struct Settings {
    CInstrumentSettingsDialog dialog;

    // Bit n of mask makes port n active. The device is an index into m_devices, -1 for all
    // devices, and a bank of -1 means all banks. The members must be filled before OnInitDialog,
    // which sets the controls from them. Since outputs is moved from, the port items are built
    // from m_devices.
    Settings(uint32_t mask, int device, int bank, std::vector<CMidiOutDevice> outputs = Outputs())
    {
        dialog.m_devices = std::move(outputs);
        dialog.m_portItems = ListPortComboItems(dialog.m_devices, mask, 1, true);
        dialog.m_device = device;
        dialog.m_bank = bank;
        dialog.OnInitDialog();
    }
    template <typename T>
    T* Control(int id)
    {
        return Child<T>(dialog, id);
    }
    QRadioButton* Radio(int channel, bool drum)
    {
        // Each channel has two neighbouring buttons, melodic first and drum second. The drum
        // button of channel 10 is kFirstRadio + 2 * 9 + 1, that is kFirstRadio + 19.
        return Control<QRadioButton>(CInstrumentSettingsDialog::kFirstRadio + 2 * (channel - 1) + (drum ? 1 : 0));
    }
    void DrumChannelsOnly(std::initializer_list<int> channels)
    {
        // Every channel is made melodic first, because the map on show may have drum channels of
        // its own. The two buttons of a channel exclude each other, so checking one clears the
        // other.
        for (int c = 1; c <= 16; ++c)
            Radio(c, false)->setChecked(true);
        for (int c : channels)
            Radio(c, true)->setChecked(true);
    }
};

QStringList Items(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

TEST(InstrumentSettings, ThePortComboListsActiveOutputsByLetter)
{
    // The mask activates ports 0 and 1, so the third record gets no letter. With more than one
    // active port, an entry for all devices comes first and carries -1 as its data.
    Settings two(0b011, -1, -1);
    auto* ports = two.Control<QComboBox>(CInstrumentSettingsDialog::kPortCombo);
    EXPECT_EQ(Items(ports), QStringList({"All devices", "A", "B"}));
    EXPECT_EQ(ports->itemData(0).toInt(), -1);
    EXPECT_EQ(ports->currentIndex(), 0);
    EXPECT_FALSE(two.Control<QCheckBox>(CInstrumentSettingsDialog::kAllBanks)->isEnabled());

    Settings one(0b001, -1, -1);
    EXPECT_EQ(Items(one.Control<QComboBox>(CInstrumentSettingsDialog::kPortCombo)), QStringList({"A"}));
    // The only device stands for all: its bank controls work.
    EXPECT_TRUE(one.Control<QCheckBox>(CInstrumentSettingsDialog::kAllBanks)->isEnabled());
    EXPECT_EQ(Items(one.Control<QComboBox>(CInstrumentSettingsDialog::kDrumKitCombo)).front(), "No Drums");
}

TEST(InstrumentSettings, OkWritesTheMapsOfTheChosenDeviceAndBank)
{
    // Device 1 has a single map, so bank 3 lies beyond its list. The bank still appears in the
    // edit, and OK lengthens the list to four maps.
    Settings bank3(0b111, 1, 3);
    EXPECT_FALSE(bank3.Control<QCheckBox>(CInstrumentSettingsDialog::kAllBanks)->isChecked());
    EXPECT_EQ(bank3.Control<QLineEdit>(CInstrumentSettingsDialog::kBankEdit)->text(), "3");
    bank3.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->setCurrentIndex(2);
    bank3.Control<QComboBox>(CInstrumentSettingsDialog::kDrumKitCombo)->setCurrentIndex(3);
    bank3.DrumChannelsOnly({10});
    bank3.dialog.accept();
    const std::vector<CMidiBankMap>& maps = bank3.dialog.m_devices[1].banks;
    ASSERT_EQ(maps.size(), 4U);
    // Bank 0 was not the chosen bank and keeps its name set.
    EXPECT_EQ(maps[0].nameSet, 1);
    // Banks 1 and 2 only fill the gap up to bank 3. They get default values, not the ones chosen
    // in the dialog.
    for (std::size_t b : {1U, 2U}) {
        EXPECT_EQ(maps[b].nameSet, 0);
        EXPECT_EQ(maps[b].drumKit, 6);
        // Channel c is bit c - 1 of the mask, so channel 10 alone is 1 << 9, or 512.
        EXPECT_EQ(maps[b].drumMask, 512);
    }
    EXPECT_EQ(maps[3].nameSet, 2);
    // The kit combo's index is stored with 6 added: index 3 becomes kit 9.
    EXPECT_EQ(maps[3].drumKit, 9);
    EXPECT_EQ(maps[3].drumMask, 512);

    std::vector<CMidiOutDevice> outputs = Outputs();
    // Three maps show that a bank of -1 writes to each existing map and adds none.
    outputs[2].banks.assign(3, CMidiBankMap{});
    Settings all(0b111, 2, -1, outputs);
    all.DrumChannelsOnly({1, 16});
    all.dialog.accept();
    ASSERT_EQ(all.dialog.m_devices[2].banks.size(), 3U);
    for (const CMidiBankMap& map : all.dialog.m_devices[2].banks)
        EXPECT_EQ(map.drumMask, 0x8001);
    // Device 1 was not chosen and keeps its mask for channel 1.
    EXPECT_EQ(all.dialog.m_devices[1].banks[0].drumMask, 1);
}

TEST(InstrumentSettings, AllDevicesWritesEveryListedDevice)
{
    std::vector<CMidiOutDevice> outputs = Outputs();
    // Device 0 is active but has no maps. It must come out of OK still empty, because writing to
    // all banks changes existing maps only.
    outputs[0].banks.clear();
    Settings all(0b011, -1, -1, outputs);
    // The first device's map is shown.
    EXPECT_EQ(all.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->currentIndex(), 0);
    all.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->setCurrentIndex(4);
    all.dialog.accept();
    EXPECT_TRUE(all.dialog.m_devices[0].banks.empty());
    EXPECT_EQ(all.dialog.m_devices[1].banks[0].nameSet, 4);
    EXPECT_EQ(all.dialog.m_devices[2].banks[0].nameSet, 0); // not active
}

TEST(InstrumentSettings, TheBankFollowsTheArrowsAndRejectsLetters)
{
    // Opens on all banks, so the bank edit starts disabled. The first click on the box below turns
    // to a single bank, beginning with 0.
    Settings s(0b011, 1, -1);
    auto* all = s.Control<QCheckBox>(CInstrumentSettingsDialog::kAllBanks);
    auto* edit = s.Control<QLineEdit>(CInstrumentSettingsDialog::kBankEdit);
    EXPECT_FALSE(edit->isEnabled());
    all->click();
    EXPECT_EQ(edit->text(), "0");
    // Bank 0 is the lowest, so a step down from it stays there.
    s.dialog.OnBankStep(-1);
    EXPECT_EQ(edit->text(), "0");
    s.dialog.OnBankStep(1);
    EXPECT_EQ(edit->text(), "1");
    // Bank 1 of a device with one map keeps the values shown.
    EXPECT_EQ(s.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->currentIndex(), 1);
    // Puts the cursor behind the digit without selecting it. Typing over a selection would replace
    // the 1 and spoil the check that the letter is refused.
    edit->end(false);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), "1");
    // Setting the text from code moves no focus, so OnBankLeft is called by hand before the step
    // from 12 to 13.
    edit->setText("12");
    s.dialog.OnBankLeft();
    s.dialog.OnBankStep(1);
    EXPECT_EQ(edit->text(), "13");
    all->click();
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST(InstrumentSettings, LoadShowsCustomSetsAlsoWhenItFails)
{
    CTempFolder folder;
    CScriptedMessages messages;
    const std::string good = folder.File("good.CIF");
    // The custom names are global, so they are reset both before and after the test.
    ResetCustomNames();
    SetCustomDrumName(40, "Rim");
    ASSERT_TRUE(WriteCustomNamesFile(kCustomInstrumentNameSet, kCustomDrumNameSet, good));
    // Clears the name in memory once it is in the file. Finding Rim again further down then proves
    // that it was loaded.
    SetCustomDrumName(40, "");
    // The good file comes first. The failed load after it must still switch both combos to the
    // custom sets at index 5, and must not lose the name just loaded.
    for (const std::string& path : {good, folder.File("missing.CIF")}) {
        Settings s(0b011, -1, -1);
        CInstrumentSettingsDialog::SetFileChooser([path](QWidget*, bool save, const std::string&) {
            EXPECT_FALSE(save);
            return path;
        });
        s.Control<QPushButton>(CInstrumentSettingsDialog::kLoad)->click();
        EXPECT_EQ(s.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->currentIndex(), 5);
        EXPECT_EQ(s.Control<QComboBox>(CInstrumentSettingsDialog::kDrumKitCombo)->currentIndex(), 5);
    }
    EXPECT_EQ(GetDrumName(40, kCustomDrumNameSet), "Rim");
    // Two loads but one message: only the missing file reports an error.
    ASSERT_EQ(messages.Messages().size(), 1U);
    EXPECT_EQ(messages.Messages()[0].id, 24721U);
    EXPECT_EQ(messages.Messages()[0].text, "Cannot load instrument names from file:\n" + folder.File("missing.CIF"));

    // A cancelled file dialog changes nothing; a failed save says so.
    Settings s(0b011, -1, -1);
    // An empty path is what the chooser returns for a cancelled dialog.
    CInstrumentSettingsDialog::SetFileChooser([](QWidget*, bool, const std::string&) { return std::string(); });
    s.Control<QPushButton>(CInstrumentSettingsDialog::kLoad)->click();
    EXPECT_EQ(s.Control<QComboBox>(CInstrumentSettingsDialog::kNameSetCombo)->currentIndex(), 0);
    // The path runs through folders that were not created, so the file cannot be opened for
    // writing.
    CInstrumentSettingsDialog::SetFileChooser(
        [&folder](QWidget*, bool, const std::string&) { return folder.File("no/such/dir.CIF"); });
    s.Control<QPushButton>(CInstrumentSettingsDialog::kSave)->click();
    ASSERT_EQ(messages.Messages().size(), 2U);
    EXPECT_EQ(messages.Messages()[1].id, 24720U);
    // The chooser is static and its last function refers to folder by reference, so it must be
    // removed before folder goes out of scope.
    CInstrumentSettingsDialog::SetFileChooser(nullptr);
    ResetCustomNames();
}

TEST(CustomNamesDialog, TakeNamesFromASet)
{
    CInstrumentSettingsDialogCustom dialog;
    dialog.OnInitDialog();
    // Tab 1 holds the drum names and tab 0 the instrument names. The first argument of WorkingName
    // is the same number.
    dialog.SetTab(1);
    EXPECT_EQ(dialog.TakeFrom()->itemText(1), "General Midi Drums");
    dialog.TakeFrom()->setCurrentIndex(1);
    dialog.OnTakeNames();
    EXPECT_EQ(dialog.WorkingName(1, 35), "Acou Bass Drum");
    EXPECT_EQ(dialog.WorkingName(1, 81), "Open Triangle");
    // Keys count from 0 but are shown from 1. Key 34 has no name in this set, so it gets a
    // placeholder with the number 35.
    EXPECT_EQ(dialog.WorkingName(1, 34), " - 35 - ");
    EXPECT_EQ(dialog.List()->item(35)->text(), "36\tAcou Bass Drum");
    // The first entry supplies no names, so taking it turns all 128 keys back into placeholders.
    dialog.TakeFrom()->setCurrentIndex(0);
    dialog.OnTakeNames();
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(dialog.WorkingName(1, n), " - " + std::to_string(n + 1) + " - ");
    dialog.SetTab(0);
    EXPECT_EQ(dialog.TakeFrom()->itemText(1), "MT32");
}

TEST(CustomNamesDialog, ArrowsMoveTheEditAndOkOrCancelDecide)
{
    ResetCustomNames();
    // Cancel runs first. It must leave the global names alone, so the OK pass starts from the same
    // names.
    for (const bool ok : {false, true}) {
        CInstrumentSettingsDialogCustom dialog;
        dialog.OnInitDialog();
        dialog.show();
        dialog.List()->setCurrentRow(0);
        dialog.BeginEdit();
        ASSERT_TRUE(dialog.IsEditing());
        dialog.Edit()->setText("Upright");
        // Down stores the text of row 0 and reopens the edit on row 1.
        QTest::keyClick(dialog.Edit(), Qt::Key_Down);
        EXPECT_EQ(dialog.WorkingName(0, 0), "Upright");
        EXPECT_TRUE(dialog.IsEditing());
        EXPECT_EQ(dialog.List()->currentRow(), 1);
        EXPECT_EQ(dialog.Edit()->text(), "Bright Piano");
        // Escape ends the edit only. The dialog must not take the key as its own Cancel.
        QTest::keyClick(dialog.Edit(), Qt::Key_Escape);
        EXPECT_FALSE(dialog.IsEditing());
        EXPECT_TRUE(dialog.isVisible());

        // Row 127 is the last one, so Down has nowhere to go and the edit stays open on it.
        dialog.List()->setCurrentRow(127);
        dialog.BeginEdit();
        QTest::keyClick(dialog.Edit(), Qt::Key_Down);
        EXPECT_EQ(dialog.List()->currentRow(), 127);
        EXPECT_TRUE(dialog.IsEditing());
        dialog.EndEdit(false);

        dialog.SetTab(1);
        dialog.List()->setCurrentRow(36);
        dialog.OnClear();
        ok ? dialog.accept() : dialog.reject();
        // The edits so far went to the dialog's working names. Only accept copies them to the
        // global sets, so after reject both names are the ones from the reset.
        EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentNameSet), ok ? "Upright" : "Grand Piano");
        EXPECT_EQ(GetDrumName(36, kCustomDrumNameSet), ok ? "" : "Bass Drum 1");
    }
    ResetCustomNames();
}

TEST(CustomNamesDialog, AClickOnAnotherRowKeepsTheEditAndEditsThatRow)
{
    ResetCustomNames();
    CInstrumentSettingsDialogCustom dialog;
    dialog.OnInitDialog();
    dialog.show();
    dialog.List()->setCurrentRow(1);
    dialog.BeginEdit();
    dialog.Edit()->setText("Bright");
    // Row index 3 is the fourth row. visualItemRect gives viewport coordinates, which is why the
    // click goes to the viewport and not to the list.
    const QRect third = dialog.List()->visualItemRect(dialog.List()->item(3));
    QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(dialog.WorkingName(0, 1), "Bright");
    EXPECT_TRUE(dialog.IsEditing());
    EXPECT_EQ(dialog.List()->currentRow(), 3);
    EXPECT_EQ(dialog.Edit()->text(), QString::fromStdString(dialog.WorkingName(0, 3)));
    // A click elsewhere keeps the edit and ends it.
    dialog.Edit()->setText("Honky");
    // A point in the corner of the dialog, outside the list and the edit.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(dialog.IsEditing());
    EXPECT_EQ(dialog.WorkingName(0, 3), "Honky");
    dialog.reject();
    ResetCustomNames();
}

TEST(KeyComboBox, ListsKeysDownwardsWithTheirKeyAsData)
{
    QComboBox combo;
    // True lists the drum names, here those of set 7. Row 0 is key 127, so a key stands at row 127
    // - key: key 35 is at row 92.
    FillKeyComboBox(&combo, true, 7);
    ASSERT_EQ(combo.count(), 128);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.itemData(0).toInt(), 127);
    EXPECT_EQ(combo.itemData(127).toInt(), 0);
    EXPECT_EQ(combo.itemText(127 - 35), "Acou Bass Drum");
    // The second fill replaces the drum names with note names, in the same downward order.
    FillKeyComboBox(&combo, false, 7);
    EXPECT_EQ(combo.itemText(127 - 60), QString::fromStdString(MidiNoteName(60)));
}
