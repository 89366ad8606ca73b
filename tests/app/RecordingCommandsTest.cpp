// Recording in the shell: the record commands arm piano rolls through the
// record-track dialog, Play-Pause records from the input port, and the end of
// a recording quantises it and writes it into the staves as one undo step.

#include "AppFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>

#include "app/MidiWindows.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "score/edit/EditTransaction.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiView.h"
#include "midiviews/dialogs/MidiDrumKitDialog.h"
#include "midiviews/dialogs/MidiRecordDialogs.h"
#include "playback/DocumentTransport.h"
#include "playback/KeyboardNoteMap.h"
#include "platform/StringTable.h"
#include "playback/PlaybackEngine.h"
#include "playback/PlaybackSettings.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"
#include "support/ModalScript.h"

namespace {

struct Heard {
    int32_t start;
    int32_t duration;
};

// The notes of a key in a track, by absolute start.
std::vector<Heard> NotesOfKey(const CMidiTrack* track, int key)
{
    std::vector<Heard> notes;
    for (int m = 0; m < track->GetMeasureCount(); ++m) {
        const CMidiMeasure* measure = track->GetMeasure(m);
        for (int e = 0; e < measure->GetEventCount(); ++e)
            if (const auto* note = dynamic_cast<const CMidiNote*>(measure->GetEvent(e)); note && note->GetKey() == key)
                notes.push_back({measure->GetSystem()->GetStartTime() + note->GetTime(), note->GetDuration()});
    }
    return notes;
}

// The heads of a pitch on a staff.
int HeadsOfPitch(const CStaff* staff, int pitch)
{
    int heads = 0;
    for (int m = 0; m < staff->GetMeasureCount(); ++m)
        if (const CMeasure* measure = staff->GetMeasure(m))
            for (const CVerticalEventChunk* column : measure->GetVerticalEvents())
                for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                    if (const auto* stem = dynamic_cast<const CStemChunk*>(column->GetVoiceChunk(slot)))
                        for (const auto& head : stem->GetHeads())
                            heads += head->GetMidiPitch(false) == pitch ? 1 : 0;
    return heads;
}

class RecordingTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The input "Keys" is selected.
        CProfile::App().WriteProfileString("Midi Devs", "InpDevNames", "Keys\n");
    }
    // Runs the manual clock by `ms`, delivering what it posts.
    void Run(int64_t ms)
    {
        for (const int64_t end = now + ms * 1000; now < end;) {
            now += 2000;
            GetTimerLibrary()->RunUntil(now);
            ProcessEvents();
        }
    }
    // Arms the document through the record dialog, answered by `choose`.
    void Arm(CMelvora4App& app, std::function<void(CMidiNewTrackDialog&)> choose)
    {
        WhenModalShows<CMidiNewTrackDialog>([choose](CMidiNewTrackDialog& dialog) {
            choose(dialog);
            dialog.accept();
        });
        app.OnCommand(22442);
        ProcessEvents();
    }
    // The menu item of a record command, by its text.
    QAction* Action(CMelvora4App& app, int id)
    {
        const uint32_t text = id == 22442 ? 96251 : id == 32883 ? 96252 : static_cast<uint32_t>(id);
        for (QAction* action : app.GetMainFrame()->findChildren<QAction*>())
            if (action->text().toStdString() == LoadResString(text))
                return action;
        ADD_FAILURE() << "no action " << id;
        return nullptr;
    }
    int64_t now = 0;
};

} // namespace

TEST_F(RecordingTest, PlayPauseRecordsThenFinishesIntoTheStaffAsOneStepThenPlays)
{
    CMelvora4App& app = Start();
    ASSERT_TRUE(IsRecordingAvailable());
    GetPlaybackSettings()->SetSettingInt(kSettingLeadIn, 0);
    GetPlaybackSettings()->SetSettingBool(kSettingMetronomeOn, false);
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    CMidi* midi = document->GetMidi();
    CMidiTrack* track = nullptr;
    for (CMidiTrack* each = midi->GetFirstTrack(); each && !track; each = midi->GetNextTrack(each))
        if (each->GetStaff())
            track = each;
    ASSERT_NE(track, nullptr);

    Arm(app, [track](CMidiNewTrackDialog& dialog) {
        EXPECT_FALSE(dialog.TwoHandsBox()->isHidden()) << "Record offers two hands";
        for (int row = 0; row < dialog.TrackList()->count(); ++row)
            if (dialog.TrackList()->item(row)->data(Qt::UserRole).value<void*>() == track)
                dialog.TrackList()->setCurrentRow(row);
    });
    ASSERT_TRUE(document->IsArmed());
    EXPECT_EQ(document->GetRecordTarget(0)->GetTrack(), track);
    app.GetMainFrame()->UpdateCommands();
    ASSERT_NE(Action(app, 22442), nullptr);
    EXPECT_TRUE(Action(app, 22442)->isChecked());

    const size_t stepsBefore = document->GetHistory().UndoCount();
    const std::vector<uint8_t> bytesBefore = ScoreBytes(*document->GetScore());
    app.OnCommand(ID_PLAY_PAUSE);
    ASSERT_TRUE(midi->IsRecording());
    Run(20);
    ASSERT_TRUE(input->Feed({0x90, 97, 100}));
    Run(330);
    ASSERT_TRUE(input->Feed({0x80, 97, 0}));
    Run(30);
    ASSERT_EQ(NotesOfKey(track, 97).size(), 1u);
    EXPECT_EQ(HeadsOfPitch(track->GetStaff(), 97), 0) << "the staff is written when the recording ends";

    // The second Play-Pause finishes: the phrase is on the grid, in the staff.
    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_FALSE(midi->IsRecording());
    EXPECT_FALSE(document->IsArmed());
    const int32_t grid = midi->GetSnapGrid() > 1 ? midi->GetSnapGrid() : midi->GetTicksPerQuarter();
    const std::vector<Heard> merged = NotesOfKey(track, 97);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].start % grid, 0);
    EXPECT_EQ(merged[0].duration % grid, 0);
    EXPECT_GT(merged[0].duration, 0);
    EXPECT_EQ(HeadsOfPitch(track->GetStaff(), 97), 1);
    EXPECT_EQ(document->GetHistory().UndoCount(), stepsBefore + 1)
        << "the recording, its quantising and the staff written again";

    // One undo takes the phrase out of the track and the staff, and gives
    // back the score as it was, byte for byte.
    document->UndoRedo(ID_EDIT_UNDO);
    EXPECT_TRUE(NotesOfKey(track, 97).empty());
    EXPECT_EQ(HeadsOfPitch(track->GetStaff(), 97), 0);
    const std::vector<uint8_t> bytesAfter = ScoreBytes(*document->GetScore());
    ASSERT_EQ(bytesAfter.size(), bytesBefore.size());
    for (std::size_t i = 0; i < bytesAfter.size(); ++i)
        ASSERT_EQ(bytesAfter[i], bytesBefore[i]) << "byte " << i;

    // The third Play-Pause plays.
    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_TRUE(midi->IsPlaying());
    EXPECT_FALSE(midi->IsRecording());
    app.OnCommand(ID_PLAY_STOP);
}

TEST_F(RecordingTest, RecordCommandsArmAndDisarmWithTheirMenuStates)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ProcessEvents();

    // A score document: no drum kit; Record, New Track and Step Time are available.
    app.GetMainFrame()->UpdateCommands();
    EXPECT_FALSE(Action(app, 32883)->isEnabled());
    for (int id : {22442, 22459})
        EXPECT_TRUE(Action(app, id)->isEnabled()) << id;

    // Step Time on a disarmed document opens the record dialog; cancelled, it leaves it disarmed.
    WhenModalShows<CMidiNewTrackDialog>([](CMidiNewTrackDialog& dialog) { dialog.reject(); });
    app.OnCommand(22459);
    ProcessEvents();
    EXPECT_FALSE(document->IsArmed());
    EXPECT_TRUE(document->GetStepTimeFlag());
    app.OnCommand(22459);
    EXPECT_FALSE(document->GetStepTimeFlag()) << "pressed again it only clears the flag";

    // Record New Track arms a new last track of the first part; Record disarms.
    CMidiPart* part = document->GetMidi()->GetPart(0);
    const int tracks = part->GetTrackCount();
    app.OnCommand(33176);
    ProcessEvents();
    ASSERT_EQ(part->GetTrackCount(), tracks + 1);
    ASSERT_TRUE(document->IsArmed());
    EXPECT_EQ(document->GetRecordTarget(0)->GetTrack(), part->GetTrack(tracks));
    // A score's track is named by its staff.
    ASSERT_NE(part->GetTrack(tracks)->GetStaff(), nullptr);
    EXPECT_EQ(part->GetTrack(tracks)->GetStaff()->GetName(), "new track");
    EXPECT_EQ(part->GetTrack(tracks)->GetDisplayName(), "new track");
    EXPECT_TRUE(document->GetNewTrackFlag());
    // From the score's window (a piano roll's own Record toggles its view).
    app.GetMainFrame()->ActivateFrame(document);
    ProcessEvents();
    app.OnCommand(22442);
    EXPECT_FALSE(document->IsArmed());
    EXPECT_FALSE(document->GetNewTrackFlag());

    // Two hands: two piano rolls, the second track's over the first's.
    CMidiTrack* left = part->GetTrack(tracks);
    CMidiTrack* right = part->GetTrack(tracks - 1);
    Arm(app, [left, right](CMidiNewTrackDialog& dialog) {
        dialog.TwoHandsBox()->click();
        for (int row = 0; row < dialog.TrackList()->count(); ++row) {
            void* shown = dialog.TrackList()->item(row)->data(Qt::UserRole).value<void*>();
            if (shown == left)
                dialog.TrackList()->setCurrentRow(row);
            if (shown == right)
                dialog.RightTrackList()->setCurrentRow(row);
        }
    });
    ASSERT_NE(document->GetRecordTarget(1), nullptr);
    EXPECT_EQ(document->GetRecordTarget(0)->GetTrack(), left);
    EXPECT_EQ(document->GetRecordTarget(1)->GetTrack(), right);
    auto* bottom = dynamic_cast<QWidget*>(document->GetRecordTarget(0));
    auto* top = dynamic_cast<QWidget*>(document->GetRecordTarget(1));
    EXPECT_LT(top->mapToGlobal(QPoint(0, 0)).y(), bottom->mapToGlobal(QPoint(0, 0)).y());
    app.GetMainFrame()->ActivateFrame(document);
    ProcessEvents();
    app.OnCommand(22442);
    EXPECT_FALSE(document->IsArmed());
}

TEST_F(RecordingTest, TheMetronomeAndDrumKitDialogsRunFromTheirCommands)
{
    CMelvora4App& app = Start();
    GetPlaybackSettings()->SetSettingInt(kSettingLeadIn, 1);
    WhenModalShows<CMidiMetronomeDialog>([](CMidiMetronomeDialog& dialog) {
        dialog.SpinLeadIn(1);
        dialog.accept();
    });
    app.OnCommand(22474);
    EXPECT_EQ(GetPlaybackSettings()->GetSettingInt(kSettingLeadIn), 2);

    WhenModalShows<CMidiVDrumKitDialog>([](CMidiVDrumKitDialog& dialog) {
        EXPECT_TRUE(GetNoteAuditionPlayer()->IsActive());
        dialog.OnDefault();
        dialog.accept();
    });
    app.OnCommand(22475);
    EXPECT_FALSE(GetNoteAuditionPlayer()->IsActive());
}

TEST_F(RecordingTest, TheTaskWindowsMidiRecordingArmsANewMidiDocumentThatRecords)
{
    // The seventh task, "MIDI Record".
    WhenModalShows<CTaskDlg>([](CTaskDlg& dialog) { dialog.OnTask(CTaskDlg::kFirstTask + 6); });
    CMelvora4App& app = StartWithTaskWindow();
    ProcessEvents(50);
    GetPlaybackSettings()->SetSettingInt(kSettingLeadIn, 0);
    GetPlaybackSettings()->SetSettingBool(kSettingMetronomeOn, false);
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
    EXPECT_TRUE(Posted(32913));
    CMelvora4Doc* document = app.GetMainFrame()->ActiveDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetScore(), nullptr);
    ASSERT_TRUE(document->IsArmed());
    EXPECT_EQ(app.GetRequestFlags() & (kNewMidiRequest | kNewMidiArmedRequest), 0u);
    CMidi* midi = document->GetMidi();
    CMidiTrack* track = document->GetRecordTarget(0)->GetTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track, midi->GetPart(0)->GetTrack(1));
    // A MIDI document offers the drum kit.
    app.GetMainFrame()->UpdateCommands();
    EXPECT_TRUE(Action(app, 32883)->isEnabled());

    // Play-Pause records into the new track; the second finishes with the notes lengthened onto the grid.
    app.OnCommand(ID_PLAY_PAUSE);
    ASSERT_TRUE(midi->IsRecording());
    Run(20);
    ASSERT_TRUE(input->Feed({0x90, 60, 90}));
    Run(200);
    ASSERT_TRUE(input->Feed({0x80, 60, 0}));
    Run(30);
    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_FALSE(midi->IsRecording());
    EXPECT_FALSE(document->IsArmed());
    const std::vector<Heard> notes = NotesOfKey(track, 60);
    ASSERT_EQ(notes.size(), 1u);
    const int32_t grid = midi->GetSnapGrid() > 1 ? midi->GetSnapGrid() : midi->GetTicksPerQuarter();
    EXPECT_EQ(notes[0].start % grid, 0);
    EXPECT_EQ(notes[0].duration % grid, 0);
    EXPECT_GT(notes[0].duration, 0);

    // Record New Track: a MIDI document's track carries the name itself.
    CMidiPart* part = midi->GetPart(0);
    const int tracks = part->GetTrackCount();
    app.GetMainFrame()->ActivateFrame(document);
    app.OnCommand(33176);
    ProcessEvents();
    ASSERT_EQ(part->GetTrackCount(), tracks + 1);
    EXPECT_EQ(part->GetTrack(tracks)->GetName(), "new track");
    EXPECT_EQ(part->GetTrack(tracks)->GetDisplayName(), "new track");
    ASSERT_TRUE(document->IsArmed());
    EXPECT_EQ(document->GetRecordTarget(0)->GetTrack(), part->GetTrack(tracks));
}
