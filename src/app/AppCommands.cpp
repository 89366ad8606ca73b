/*
 * Ties four MIDI display commands to a setting and the value each one stands for, and lists
 * printer names in a combo box. Applying a command and asking for its check mark both search the
 * same table, so a new format needs one new row there.
 */
#include "app/AppCommands.h"

#include <QComboBox>
#include <QPrinterInfo>

#include "app/CommandTable.h"
#include "settings/PropertiesOwner.h"

namespace {

// 1282: 0 measure, beat and tick, 1 ticks. 1283: 1 numbers 0-127, 0 percent.
constexpr uint32_t kTimeFormatSetting = 1282, kVelocityFormatSetting = 1283;

struct DisplayCommand {
    int id;
    uint32_t setting;
    int32_t value;
};

constexpr DisplayCommand kDisplayCommands[] = {
    {ID_MIDI_TIME_BAR_BEAT_TICK, kTimeFormatSetting, 0},
    {ID_MIDI_TIME_TICKS, kTimeFormatSetting, 1},
    {ID_MIDI_VELOCITY_NUMBERS, kVelocityFormatSetting, 1},
    {ID_MIDI_VELOCITY_PERCENT, kVelocityFormatSetting, 0},
};

const DisplayCommand* FindDisplayCommand(int id)
{
    for (const DisplayCommand& command : kDisplayCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

} // namespace

bool ApplyMidiDisplayCommand(IPropertiesOwner& settings, int id, bool& changed)
{
    changed = false;
    const DisplayCommand* command = FindDisplayCommand(id);
    if (!command)
        return false;
    // Choosing the format already in force writes nothing and leaves changed false.
    if (settings.GetSettingInt(command->setting) != command->value) {
        settings.SetSettingInt(command->setting, command->value);
        changed = true;
    }
    return true;
}

bool MidiDisplayCommandChecked(const IPropertiesOwner& settings, int id, bool& checked)
{
    const DisplayCommand* command = FindDisplayCommand(id);
    // For an unknown command checked keeps the value the caller gave it.
    if (!command)
        return false;
    checked = settings.GetSettingInt(command->setting) == command->value;
    return true;
}

void FillPrinterList(QComboBox& list)
{
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        list.addItem(name);
}
