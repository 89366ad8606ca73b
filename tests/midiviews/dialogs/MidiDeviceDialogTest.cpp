/*
 * Opens the device dialog over a timer library filled with test ports and checks how list
 * selections become bit masks and saved names. Devices has to exist before the dialog, because it
 * installs the library and creates the port manager whose selection the dialog shows. Output row 0
 * is the mapper with device number -1, so device n sits in row n + 1 and mask bit n + 1. Inputs
 * have no mapper row, yet their bits are shifted by one as well.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>

#include "midiviews/dialogs/MidiDeviceDialog.h"
#include "platform/MidiCapturePort.h"
#include "platform/Profile.h"
#include "playback/MidiPortManager.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"

namespace {

// Registered during static initialisation, before the tests run. The test framework takes
// ownership, so nothing here deletes it.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

// A library listing outputs "Synth A", "Synth B" and inputs "In A", "In B".
struct Devices {
    Devices()
    {
        auto owned = std::make_unique<CManualTimerClock>();
        // Kept before ownership moves into the library, because the output ports and the tests
        // still need the clock.
        clock = owned.get();
        auto library = std::make_unique<CTimerLibrary>(std::move(owned), nullptr, false);
        for (const char* name : {"Synth A", "Synth B"})
            library->AddOutputPort(std::make_unique<CCaptureMidiOut>(name, *clock));
        for (const char* name : {"In A", "In B"})
            library->AddInputPort(std::make_unique<CScriptedMidiIn>(name));
        // Called once the ports are in place and before the library is installed for the manager
        // to use.
        library->InitializeDll(nullptr);
        lib = library.get();
        SetTimerLibrary(std::move(library));
        CMidiPortManager::Get();
    }
    ~Devices()
    {
        // The manager was created over the library, so it goes first.
        CMidiPortManager::Destroy();
        SetTimerLibrary(nullptr);
    }
    // A member, so it is in place before the constructor body creates the manager and remains
    // until the destructor body has destroyed it.
    CTempProfile profile;
    CManualTimerClock* clock = nullptr;
    CTimerLibrary* lib = nullptr;
};

std::vector<int> Selected(const QListWidget* list)
{
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

TEST(MidiDeviceDialog, ListsTheDevicesWithTheManagersSelection)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    ASSERT_EQ(dialog.GetOutputList()->count(), 3);
    EXPECT_EQ(dialog.GetOutputList()->item(0)->text(), "MIDI Mapper");
    EXPECT_EQ(dialog.GetOutputList()->item(0)->data(Qt::UserRole).toInt(), -1);
    EXPECT_EQ(dialog.GetOutputList()->item(2)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(Selected(dialog.GetOutputList()), std::vector<int>{0});
    EXPECT_EQ(Selected(dialog.GetInputList()), std::vector<int>{0});
}

TEST(MidiDeviceDialog, TheMapperIsExclusive)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    QListWidget* outputs = dialog.GetOutputList();
    outputs->item(1)->setSelected(true);
    EXPECT_EQ(Selected(outputs), std::vector<int>{0}) << "selecting another output with the Mapper keeps only the Mapper";
    // ClearAndSelect swaps the mapper for row 1 in one step; adding row 1 first would bring the
    // mapper rule into play again. Further outputs can then be added with Select.
    outputs->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    outputs->setCurrentRow(2, QItemSelectionModel::Select);
    EXPECT_EQ(Selected(outputs), (std::vector<int>{1, 2}));
    // This leaves row 2 selected; only the next call empties the list and brings the mapper back.
    outputs->setCurrentRow(1, QItemSelectionModel::Deselect);
    outputs->setCurrentRow(2, QItemSelectionModel::Deselect);
    EXPECT_EQ(Selected(outputs), std::vector<int>{0}) << "deselecting the last output selects the Mapper";
}

TEST(MidiDeviceDialog, OkWritesMasksAndNames)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    // Selected in the order 2, 1, yet the names are saved in row order.
    dialog.GetOutputList()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    dialog.GetOutputList()->setCurrentRow(1, QItemSelectionModel::Select);
    dialog.GetInputList()->clearSelection();
    dialog.GetInputList()->item(1)->setSelected(true);
    dialog.GetCheckBox()->setChecked(true);
    dialog.accept();
    const MidiDeviceChoice choice = dialog.GetChoice();
    // Output rows 1 and 2 set bits 1 and 2, which is 6. Input row 1 is device 1 and sets bit 2,
    // which is 4.
    EXPECT_EQ(choice.outputMask, 0b110u);
    EXPECT_EQ(choice.inputMask, 0b100u);
    EXPECT_TRUE(choice.modWheelVelocity);
    // The default "?" would come back if the entry had not been written.
    EXPECT_EQ(CProfile::App().GetProfileString("Midi Devs", "OutDevNames", "?"), "Synth A\nSynth B\n");
    EXPECT_EQ(CProfile::App().GetProfileString("Midi Devs", "InpDevNames", "?"), "In B\n");
}

TEST(MidiDeviceDialog, OkWithNothingSelectedSavesTheMapperAndNoInput)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    {
        // With the list's signals blocked, the dialog cannot reselect the mapper, so accept meets
        // a truly empty selection.
        const QSignalBlocker block(dialog.GetOutputList());
        dialog.GetOutputList()->clearSelection();
    }
    dialog.GetInputList()->clearSelection();
    dialog.accept();
    // On OK, an empty output selection becomes the mapper, bit 0. Inputs have no such fallback and
    // give mask 0 with an empty name list.
    EXPECT_EQ(dialog.GetChoice().outputMask, 1u);
    EXPECT_EQ(dialog.GetChoice().inputMask, 0u);
    EXPECT_EQ(CProfile::App().GetProfileString("Midi Devs", "OutDevNames", "?"), "MIDI Mapper\n");
    EXPECT_EQ(CProfile::App().GetProfileString("Midi Devs", "InpDevNames", "?"), "");
}

TEST(MidiDeviceDialog, RefreshListsNewDevicesAndDropsUnsavedChoices)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    dialog.GetOutputList()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(Selected(dialog.GetOutputList()), std::vector<int>{1});
    devices.lib->AddOutputPort(std::make_unique<CCaptureMidiOut>("Plugged in", *devices.clock));
    // The new port appears only on refresh, which also selects again from the manager, so the
    // unsaved choice of row 1 is lost.
    dialog.OnRefreshDevices();
    ASSERT_EQ(dialog.GetOutputList()->count(), 4);
    EXPECT_EQ(dialog.GetOutputList()->item(3)->text(), "Plugged in");
    EXPECT_EQ(Selected(dialog.GetOutputList()), std::vector<int>{0});
}

TEST(MidiDeviceDialog, CancelChangesNothing)
{
    Devices devices;
    CMidiDeviceDialog dialog;
    dialog.GetOutputList()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    dialog.reject();
    // Getting the default back shows that no names were written, and the manager still has only
    // the mapper's bit.
    EXPECT_EQ(CProfile::App().GetProfileString("Midi Devs", "OutDevNames", "none"), "none");
    EXPECT_EQ(CMidiPortManager::Get()->GetOutputMask(), 1u);
}

} // namespace
