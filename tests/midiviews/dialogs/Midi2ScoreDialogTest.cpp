// The "MIDI To ENF" dialog: its opening state by file format, OK at once,
// None, the mode label and the two grid lists kept consistent.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "midi/Midi.h"
#include "midiviews/dialogs/Midi2ScoreDialog.h"

// The widget environment is registered once for this program, by the device dialog's tests.

TEST(Midi2ScoreDialogTest, ByChannelFollowsTheFormat)
{
    CMidi format0;
    // This setting alone makes the dialog offer the box, checked and enabled. A CMidi left at its
    // defaults gets it cleared and locked.
    format0.SetSplitByChannel(false);
    CMidi2ScoreDialog first(&format0);
    EXPECT_TRUE(first.GetByChannelBox()->isChecked());
    EXPECT_TRUE(first.GetByChannelBox()->isEnabled());
    CMidi format1;
    CMidi2ScoreDialog second(&format1);
    EXPECT_FALSE(second.GetByChannelBox()->isChecked());
    EXPECT_FALSE(second.GetByChannelBox()->isEnabled());
}

TEST(Midi2ScoreDialogTest, OkAtOnceGivesTheDefaults)
{
    CMidi midi; // 120 ticks a quarter
    CMidi2ScoreDialog dialog(&midi);
    // Optional: if the variable is set, its value is the path for a picture of the dialog. The
    // short wait lets the window paint before it is grabbed.
    if (const char* shot = std::getenv("MELVORA_DIALOG_SHOT")) {
        dialog.show();
        QTest::qWait(50);
        dialog.grab().save(shot);
    }
    dialog.accept();
    const CMidi2ScoreOptions& o = dialog.GetOptions();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A sixteenth is a quarter of 120 ticks, hence 30.
    EXPECT_EQ(dialog.GetNoteOnGrid(), 30);
    EXPECT_EQ(dialog.GetDurationGrid(), 30);
    EXPECT_EQ(dialog.GetNoteOnList()->currentText(), "1/16");
    EXPECT_EQ(o.quantizeMode, 0);
    EXPECT_EQ(o.rounding, 2);
    EXPECT_FALSE(o.interpretTuplets);
    EXPECT_EQ(o.maximumVoices, 0);
    EXPECT_EQ(o.measuresPerSystem, 3);
}

TEST(Midi2ScoreDialogTest, NoneModeAndGrids)
{
    CMidi midi;
    CMidi2ScoreDialog dialog(&midi);
    EXPECT_EQ(dialog.GetNoteEndLabel()->text(), "NoteOff");
    EXPECT_FALSE(dialog.GetRoundingRadio(0)->isEnabled());
    // Mode 1 measures durations instead of note ends, which renames the label and unlocks the
    // rounding choices.
    QTest::mouseClick(dialog.GetModeRadio(1), Qt::LeftButton);
    EXPECT_EQ(dialog.GetNoteEndLabel()->text(), "NoteDuration");
    EXPECT_TRUE(dialog.GetRoundingRadio(0)->isEnabled());
    QTest::mouseClick(dialog.GetRoundingRadio(0), Qt::LeftButton);
    EXPECT_EQ(dialog.GetOptions().rounding, 0);

    // Entry 0 stands for no grid, so choosing it checks None, locks the list and takes the other
    // list along.
    dialog.GetNoteOnList()->setCurrentIndex(0);
    EXPECT_TRUE(dialog.GetNoneBox()->isChecked());
    EXPECT_FALSE(dialog.GetNoteOnList()->isEnabled());
    EXPECT_EQ(dialog.GetNoteEndList()->currentIndex(), 0);
    // Clearing None puts both lists on entry 6, so neither stays without a grid.
    dialog.GetNoneBox()->setChecked(false);
    EXPECT_EQ(dialog.GetNoteOnList()->currentIndex(), 6);
    EXPECT_EQ(dialog.GetNoteEndList()->currentIndex(), 6);
    EXPECT_TRUE(dialog.GetNoteOnList()->isEnabled());

    // A triplet grid implies tuplets, so the box is checked and locked.
    dialog.GetNoteOnList()->setCurrentIndex(9);
    EXPECT_EQ(dialog.GetNoteEndList()->currentText(), "1/16 Triplet");
    EXPECT_TRUE(dialog.GetTupletsBox()->isChecked());
    EXPECT_FALSE(dialog.GetTupletsBox()->isEnabled());
    // A sixteenth triplet lasts 20 ticks and a plain sixteenth 30; a grid of 10 fits both.
    EXPECT_EQ(dialog.GetNoteOnGrid(), 10);
}
