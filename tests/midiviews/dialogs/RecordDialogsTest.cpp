// The metronome, record-track and drum kit dialogs over the engine's settings and ports.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "PlayDocument.h"
#include "score/records/InstrumentNames.h"
#include "midi/MidiNote.h"
#include "midiviews/dialogs/MidiDrumKitDialog.h"
#include "midiviews/dialogs/MidiRecordDialogs.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/PlaybackSettings.h"
#include "support/TestSupport.h"

using namespace play_test;

namespace {

// Two outputs: channel 10 of the first is a drum channel, of the second not.
struct Engine {
    // The local vector is a copy, so the new drum masks take effect only when SetDevices gets it
    // back; the port masks and inputs are handed back as they were read. The two captures sit at
    // indexes 1 and 2, the same numbers the port setting uses, and at() throws if the fixture
    // yields fewer devices.
    Engine()
    {
        CMidiPortManager& ports = fixture.Ports();
        std::vector<CMidiOutDevice> outputs = ports.GetOutputs();
        // Mask bits count channels from 0, so bit 9 is channel 10, which is row 9 of the channel
        // list.
        outputs.at(1).banks.at(0).drumMask = 1u << 9;
        outputs.at(2).banks.at(0).drumMask = 0;
        ports.SetDevices(outputs, ports.GetOutputMask(), ports.GetInputs(), ports.GetInputMask());
    }
    IPropertiesOwner& Settings() { return fixture.Settings(); }
    CPlaybackFixture fixture{{"Capture A", "Capture B"}, {}, "Capture A\nCapture B\n"};
};

// Types the text into a field and leaves it.
void Type(CMidiMetronomeDialog& dialog, QLineEdit* edit, const QString& text)
{
    // setText emits no editingFinished signal, so the helper calls FieldLeft itself to run the
    // checks made when the user leaves a field.
    edit->setText(text);
    dialog.FieldLeft(edit);
}

} // namespace

// The dialog takes no arguments and reads the engine's settings when it is constructed, so a
// setting must be stored before that line. Edits stay in the widgets until accept() writes them
// back.
TEST(MetronomeDialog, OkStoresEveryValueAndTypedValuesStayInDataRange)
{
    Engine engine;
    IPropertiesOwner& settings = engine.Settings();
    settings.SetSettingInt(kSettingMetronomePort, 2);
    CMidiMetronomeDialog dialog;
    // Ports show as letters counted from A for port 0, so port 2 is "C". The list itself begins at
    // port 1: row 0, chosen below, is stored as port 1.
    EXPECT_EQ(dialog.PortList()->currentText(), "C");
    dialog.MetronomeBox()->setChecked(true);
    dialog.SynchroBox()->setChecked(false);
    // 300 here and 200 in the first volume field are both above the MIDI data limit and come back
    // as 127.
    Type(dialog, dialog.LeadInEdit(), "300");
    Type(dialog, dialog.VolumeEdit(0), "200");
    Type(dialog, dialog.VolumeEdit(1), "");
    dialog.SpinVolume(1, 1);
    dialog.ChannelList()->setCurrentIndex(3);
    dialog.PortList()->setCurrentIndex(0);
    // The pitch lists run from high to low, so the row is 127 minus the pitch: row 67 is pitch 60
    // and row 66 is pitch 61.
    dialog.PitchList(0)->setCurrentIndex(127 - 60);
    dialog.PitchList(1)->setCurrentIndex(127 - 61);
    dialog.accept();

    EXPECT_TRUE(settings.GetSettingBool(kSettingMetronomeOn));
    EXPECT_FALSE(settings.GetSettingBool(kSettingSynchroStart));
    EXPECT_EQ(settings.GetSettingInt(kSettingLeadIn), 127);
    EXPECT_EQ(settings.GetSettingInt(kSettingPrimaryVolume), 127);
    // An empty field keeps its value (the default 90), spun up once.
    EXPECT_EQ(settings.GetSettingInt(kSettingSecondaryVolume), 91);
    EXPECT_EQ(settings.GetSettingInt(kSettingMetronomeChannel), 3);
    EXPECT_EQ(settings.GetSettingInt(kSettingPrimaryPitch), 60);
    EXPECT_EQ(settings.GetSettingInt(kSettingSecondaryPitch), 61);
    EXPECT_EQ(settings.GetSettingInt(kSettingMetronomePort), 1);
}

// Synchro start and a lead-in exclude each other. With both stored, synchro wins: the saved 3
// shows as 0, and accept() writes that 0 back. The second dialog therefore starts from synchro on
// and lead-in 0.
TEST(MetronomeDialog, SynchroStartShowsNoLeadInAndALeadInClearsIt)
{
    Engine engine;
    engine.Settings().SetSettingBool(kSettingSynchroStart, true);
    engine.Settings().SetSettingInt(kSettingLeadIn, 3);
    {
        CMidiMetronomeDialog dialog;
        EXPECT_EQ(dialog.LeadInEdit()->text(), "0");
        dialog.accept();
        EXPECT_EQ(engine.Settings().GetSettingInt(kSettingLeadIn), 0);
        EXPECT_TRUE(engine.Settings().GetSettingBool(kSettingSynchroStart));
    }
    CMidiMetronomeDialog dialog;
    // Spinning down at 0 stays at 0 and leaves synchro on; it takes a lead-in above 0 to clear the
    // box.
    dialog.SpinLeadIn(-1);
    EXPECT_EQ(dialog.LeadInEdit()->text(), "0");
    EXPECT_TRUE(dialog.SynchroBox()->isChecked());
    dialog.SpinLeadIn(1);
    EXPECT_EQ(dialog.LeadInEdit()->text(), "1");
    EXPECT_FALSE(dialog.SynchroBox()->isChecked());
    // Synchro on again sets the lead-in back to 0; Step On and Metronome On exclude each other.
    dialog.SynchroBox()->setChecked(true);
    EXPECT_EQ(dialog.LeadInEdit()->text(), "0");
    // Metronome On is checked first so that checking Step On has something to clear.
    dialog.MetronomeBox()->setChecked(true);
    dialog.StepBox()->setChecked(true);
    EXPECT_FALSE(dialog.MetronomeBox()->isChecked());
}

// A pitch is kept as a number, and its text depends on whether the chosen port and channel form a
// drum channel. Changing either one must rename the rows without moving the choice, so 42 goes
// from note name to drum name and back.
TEST(MetronomeDialog, PitchListsNameDrumsOnADrumChannelAndKeepThePitches)
{
    Engine engine;
    engine.Settings().SetSettingInt(kSettingMetronomePort, 1);
    engine.Settings().SetSettingInt(kSettingMetronomeChannel, 0);
    engine.Settings().SetSettingInt(kSettingPrimaryPitch, 42);
    engine.Settings().SetSettingInt(kSettingSecondaryPitch, 37);
    CMidiMetronomeDialog dialog;
    EXPECT_EQ(dialog.PitchList(0)->currentText().toStdString(), MidiNoteName(42));
    // Row 9 is channel 10, the one set in the drum mask of port 1.
    dialog.ChannelList()->setCurrentIndex(9);
    EXPECT_EQ(dialog.PitchList(0)->currentText().toStdString(), GetDrumName(42, 7));
    EXPECT_EQ(dialog.PitchList(1)->currentText().toStdString(), GetDrumName(37, 7));
    // The pitch travels in the item's data, so it can be read whatever the text says.
    EXPECT_EQ(dialog.PitchList(1)->currentData().toInt(), 37);
    // The second port has no drum channel: note names again.
    dialog.PortList()->setCurrentIndex(1);
    EXPECT_EQ(dialog.PitchList(0)->currentText().toStdString(), MidiNoteName(42));
}

// SetTwoHandsCapable is not called here, so InitDialog sets the dialog up for a single track.
TEST(NewTrackDialog, OneTrackHidesTheHandsAndWidensTheList)
{
    CPlayDoc doc(2);
    CMidiNewTrackDialog dialog(&doc);
    dialog.InitDialog();
    // The dialog is never shown, so isVisible() would be false for all its widgets; isHidden()
    // tells which ones were hidden explicitly. The casts give the initializer list one common
    // pointer type.
    for (QWidget* hidden : {static_cast<QWidget*>(dialog.RightTrackList()), static_cast<QWidget*>(dialog.TwoHandsBox()),
                            static_cast<QWidget*>(dialog.SplitPitchList())})
        EXPECT_TRUE(hidden->isHidden());
    auto* grid = static_cast<QGridLayout*>(dialog.layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    // getItemPosition also reports the spans; a column span of 2 means the track list has taken
    // over the room of the right-hand list.
    grid->getItemPosition(grid->indexOf(dialog.TrackList()), &row, &column, &rows, &columns);
    EXPECT_EQ(columns, 2);
    // The base track of the part is a track too; the document's note track is listed.
    ASSERT_GE(dialog.TrackList()->count(), 1);
    EXPECT_NE(dialog.GetTrack(), nullptr);
}

// The steps build on each other: the added track becomes the second choice that tells the two
// hands apart, and the final undo must take that same track away again.
TEST(NewTrackDialog, TheRightHandFollowsUntilTwoHandsAndAddTrackInsertsAfterTheChoice)
{
    CPlayDoc doc(2);
    // The dialog inserts its track into the document's edit transaction, so one is opened unless
    // the document already has it.
    if (!doc.GetEditTransaction())
        doc.OpenEditTransaction();
    CMidiNewTrackDialog dialog(&doc);
    // Both setters come before InitDialog, which fills and enables the controls from what they
    // set.
    dialog.SetTwoHandsCapable(true);
    dialog.SetTrack(doc.track);
    dialog.InitDialog();
    EXPECT_FALSE(dialog.RightTrackList()->isEnabled());
    EXPECT_EQ(dialog.SplitPitchList()->currentData().toInt(), 60);

    // Taken before the insertion, to compare with the count after the undo.
    const int tracks = doc.part->GetTrackCount();
    dialog.NewTrackEdit()->setText("new track");
    dialog.OnAddTrack();
    CMidiTrack* added = dialog.GetTrack();
    ASSERT_NE(added, doc.track);
    EXPECT_EQ(added->GetName(), "new track");
    EXPECT_EQ(doc.part->GetTrackIndex(added), doc.part->GetTrackIndex(doc.track) + 1);
    EXPECT_EQ(dialog.GetRightTrack(), added);
    EXPECT_EQ(dialog.TrackList()->currentItem()->text().toStdString(), added->GetLabel(false));

    // Two hands off: choosing a track chooses it for the right hand too.
    const int first = dialog.TrackList()->row(dialog.TrackList()->findItems(
        QString::fromStdString(doc.track->GetLabel(false)), Qt::MatchExactly).value(0));
    dialog.TrackList()->setCurrentRow(first);
    EXPECT_EQ(dialog.GetTrack(), doc.track);
    EXPECT_EQ(dialog.GetRightTrack(), doc.track);
    EXPECT_EQ(dialog.RightTrackList()->currentRow(), first);

    // click() emits clicked as a user's click would; setChecked() would emit only toggled.
    dialog.TwoHandsBox()->click();
    EXPECT_TRUE(dialog.GetTwoHands());
    EXPECT_TRUE(dialog.RightTrackList()->isEnabled());
    // With two hands on, the right hand gets a track of its own, and setting the left list must no
    // longer pull it along.
    dialog.RightTrackList()->setCurrentRow(dialog.TrackList()->row(
        dialog.TrackList()->findItems(QString::fromStdString(added->GetLabel(false)), Qt::MatchExactly).value(0)));
    dialog.TrackList()->setCurrentRow(first);
    EXPECT_EQ(dialog.GetRightTrack(), added);
    // Row 127 - 55 = 72 is pitch 55. Qt emits activated only for a user's choice, so the test
    // calls the selection handler itself.
    dialog.SplitPitchList()->setCurrentIndex(127 - 55);
    dialog.OnSplitPitchSelected(127 - 55);
    EXPECT_EQ(dialog.GetSplitPitch(), 55);

    // The insertion is one undo step.
    doc.GetHistory().Undo();
    // A wrong count ends the test here, before the loop could index a track that does not exist.
    ASSERT_EQ(doc.part->GetTrackCount(), tracks);
    for (int i = 0; i < tracks; ++i)
        EXPECT_NE(doc.part->GetTrack(i)->GetName(), "new track");
}

namespace {

// The drum kit over a map of two assignments: Z plays 36, X plays 38.
struct Kit {
    // Each note has one setting that holds its key code, with 0 for no key. All 128 are cleared
    // first so that no default assignment gets into the expected rows, and the player loads last
    // because it takes its map from these settings.
    Kit()
    {
        for (uint32_t note = 0; note < 128; ++note)
            engine.Settings().SetSettingDword(kSettingNoteKey + note, 0);
        engine.Settings().SetSettingDword(kSettingNoteKey + 36, 'Z');
        engine.Settings().SetSettingDword(kSettingNoteKey + 38, 'X');
        GetNoteAuditionPlayer()->LoadFromSettings();
    }
    // This body runs before the members are destroyed, so the player goes while the engine and its
    // settings still exist.
    ~Kit() { DestroyNoteAuditionPlayer(); }
    CPlaybackFixture engine;
    CScriptedMessages messages;
};

std::vector<std::string> Rows(const CVDKListBox& list)
{
    std::vector<std::string> rows;
    for (int row = 0; row < list.count(); ++row)
        rows.push_back(list.item(row)->text().toStdString());
    return rows;
}

// Builds the text a list row should have: the drum name, a tab and the key name.
std::string Row(int instrument, const std::string& key)
{
    return GetDrumName(instrument, 7) + "\t" + key;
}

} // namespace

// Rows are ordered by instrument from high to low, which is why 38 comes before 36. Adding goes in
// two steps, first the key and then the instrument, and the new row holds instrument 0 in between,
// so it stands last.
TEST(DrumKitDialog, AddTakesTheKeyThenTheInstrumentAndKeepsTheOrder)
{
    Kit kit;
    CMidiVDrumKitDialog dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(GetNoteAuditionPlayer()->IsActive());
    EXPECT_EQ(Rows(*dialog.List()), (std::vector<std::string>{Row(38, "X"), Row(36, "Z")}));

    dialog.OnAdd();
    EXPECT_TRUE(dialog.IsWaitingForKey());
    // The button with id 1 stays disabled while the dialog waits for a key.
    EXPECT_FALSE(dialog.Button(1)->isEnabled());
    // Shift alone does not end the wait; Shift+Q does.
    QTest::keyPress(&dialog, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(dialog.IsWaitingForKey());
    QTest::keyClick(&dialog, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_FALSE(dialog.IsWaitingForKey());
    EXPECT_TRUE(dialog.IsChoosingInstrument());
    EXPECT_EQ(Rows(*dialog.List()).back(), Row(0, "Q + Shift"));
    // The map already plays the new row.
    EXPECT_EQ(GetNoteAuditionPlayer()->NoteOfKey('Q' | kKeyCodeShift), 0);

    // Picking 37 replaces the provisional 0, so the row moves up between 38 and 36, and the
    // selection goes with it to row 1.
    dialog.OnInstrumentPicked(37);
    EXPECT_FALSE(dialog.IsChoosingInstrument());
    EXPECT_FALSE(dialog.IsAdding());
    EXPECT_EQ(Rows(*dialog.List()), (std::vector<std::string>{Row(38, "X"), Row(37, "Q + Shift"), Row(36, "Z")}));
    EXPECT_EQ(dialog.List()->currentRow(), 1);
    EXPECT_EQ(GetNoteAuditionPlayer()->NoteOfKey('Q' | kKeyCodeShift), 37);

    // Add then Escape: "A" stays and the instrument is still asked; a second Escape leaves instrument 0.
    dialog.OnAdd();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.IsChoosingInstrument());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.IsChoosingInstrument());
    // QDialog closes on Escape by default; here the key must be used up by the add steps and leave
    // the dialog open.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Rows(*dialog.List()).back(), Row(0, "A"));
}

// The kit starts as 38 on X and 36 on Z. The two added rows put Z on three instruments, and the
// ordered list becomes 41 Z, 40 Z, 38 X, 36 Z.
TEST(DrumKitDialog, DuplicatesKeepTheDialogOpenWithTheirMessage)
{
    Kit kit;
    CMidiVDrumKitDialog dialog;
    CVDKListBox& list = *dialog.List();
    list.AddItem('Z', 40);
    list.AddItem('Z', 41);
    dialog.accept();
    ASSERT_EQ(kit.messages.Messages().size(), 1u);
    EXPECT_EQ(kit.messages.Messages()[0].id, 300u);
    EXPECT_NE(kit.messages.Messages()[0].text.find("\n   Z\n"), std::string::npos);
    // Three rows share the key, yet the message names it once.
    EXPECT_EQ(kit.messages.Messages()[0].text.find("Z   Z"), std::string::npos);
    // The result is still 0, so accept() has not finished the dialog.
    EXPECT_EQ(dialog.result(), 0);

    // One instrument on two keys once no key is duplicated.
    list.SetItem(0, 'Y', kKeepInstrument);
    list.SetItem(1, 'W', 36);
    dialog.accept();
    ASSERT_EQ(kit.messages.Messages().size(), 2u);
    EXPECT_EQ(kit.messages.Messages()[1].id, 301u);
    EXPECT_NE(kit.messages.Messages()[1].text.find("\n   " + GetDrumName(36, 7)), std::string::npos);
    // Note 41 still has no key in the settings: a refused accept() saves nothing of the list.
    EXPECT_EQ(kit.engine.Settings().GetSettingDword(kSettingNoteKey + 41), 0u);
}

TEST(DrumKitDialog, DeletingSelectsTheNextRowOrNone)
{
    Kit kit;
    CMidiVDrumKitDialog dialog;
    CVDKListBox& list = *dialog.List();
    // Row 1 is the last one, 36 on Z, so no row follows it and the selection falls back to row 0.
    list.setCurrentRow(1);
    dialog.OnDelete();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_TRUE(dialog.Button(1028)->isEnabled());
    dialog.OnDelete();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentRow(), -1);
    for (int id : {1028, 1026, 1025})
        EXPECT_FALSE(dialog.Button(id)->isEnabled()) << id;
    // The player drops the key as soon as its row is deleted, without waiting for accept(); -1
    // means the key plays no note.
    EXPECT_EQ(GetNoteAuditionPlayer()->NoteOfKey('Z'), -1);
}

// Edits reach the player at once but the settings only on accept(). Cancel therefore has to give
// the player its saved map back, while the settings were never changed.
TEST(DrumKitDialog, OkSavesTheListAndCancelKeepsTheSavedKit)
{
    Kit kit;
    IPropertiesOwner& settings = kit.engine.Settings();
    {
        CMidiVDrumKitDialog dialog;
        dialog.List()->setCurrentRow(0);
        dialog.OnDelete();
        dialog.reject();
        EXPECT_EQ(settings.GetSettingDword(kSettingNoteKey + 38), static_cast<uint32_t>('X'));
        EXPECT_EQ(GetNoteAuditionPlayer()->NoteOfKey('X'), 38);
    }
    EXPECT_FALSE(GetNoteAuditionPlayer()->IsActive());
    CMidiVDrumKitDialog dialog;
    // kKeepInstrument changes the key alone, so row 0 stays instrument 38 and its key goes from X
    // to C with Ctrl. The modifiers are bits added to the character's code.
    dialog.List()->SetItem(0, 'C' | kKeyCodeCtrl, kKeepInstrument);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.GetSettingDword(kSettingNoteKey + 38), 'C' | kKeyCodeCtrl);
    EXPECT_EQ(settings.GetSettingDword(kSettingNoteKey + 36), static_cast<uint32_t>('Z'));
    EXPECT_EQ(DrumKitKeyName('C' | kKeyCodeCtrl | kKeyCodeShift), "C + Shift + Ctrl");
}
