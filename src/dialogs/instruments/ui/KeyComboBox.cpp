/*
 * Fills a combo box with the MIDI keys in descending order, so that row r holds key 127 - r, for
 * example middle C, key 60, at row 67.
 */
#include "dialogs/instruments/ui/KeyComboBox.h"

#include <QComboBox>

#include "score/records/InstrumentNames.h"
#include "midi/MidiNote.h"

void FillKeyComboBox(QComboBox* combo, bool useDrumNames, int drumSet)
{
    if (!combo)
        return;
    combo->clear();
    for (int key = 127; key >= 0; --key) {
        const std::string text = useDrumNames ? GetDrumName(key, drumSet) : MidiNoteName(key);
        combo->addItem(QString::fromStdString(text), key);
    }
    combo->setCurrentIndex(0);
}
