#pragma once
// Combo boxes of MIDI keys, named by a drum name set or as notes.

class QComboBox;

// Keys 127 down to 0, each with its key as item data; key 127 selected.
void FillKeyComboBox(QComboBox* combo, bool useDrumNames, int drumSet);
