#pragma once
// Commands of the application that belong to no document: the MIDI views'
// time and velocity formats (settings 1282 and 1283), and the names of the
// printers for a printer list.

class IPropertiesOwner;
class QComboBox;

// Switches the format a command names; answers false for other commands and
// sets `changed` when the setting took a new value.
bool ApplyMidiDisplayCommand(IPropertiesOwner& settings, int id, bool& changed);
// The check mark of a format command; false for other commands.
bool MidiDisplayCommandChecked(const IPropertiesOwner& settings, int id, bool& checked);
// Adds the name of every local printer, in the system's order.
void FillPrinterList(QComboBox& list);
