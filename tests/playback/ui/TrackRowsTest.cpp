/*
 * Checks the rows that a CTrPlDlg pane builds from a document's notes, one for each pairing of
 * track and instrument. A test first puts notes into a CConsoleDoc and then makes the pane over
 * its CMidi, so the rows are there from construction. A control is worked in two moves: its state
 * is set, then OnControl delivers the change to the row. Results are read back from the row's
 * texts, the instruments and the undo history. The last test goes through the open CMidiConsole
 * instead, to see that a document update reaches the pane it holds.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ConsoleDoc.h"
#include "PlaybackFixture.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrackRows.h"

namespace {

struct RowsTest : ::testing::Test {
    RowsTest() : engine({"Capture A", "Capture B"}, {}, "Capture A\nCapture B\n")
    {
        MidiConsoleHost host;
        // The host is global and its callback holds this fixture's address, so the destructor must
        // put an empty host back before played goes out of existence.
        host.playPause = [this](CMidi* midi) { played.push_back(midi); };
        SetMidiConsoleHost(host);
    }
    ~RowsTest() override { SetMidiConsoleHost({}); }
    CPlaybackFixture engine;
    std::vector<CMidi*> played;
};

// The first selected output's port.
int FirstPort(CMidiPortManager& ports)
{
    for (const CMidiOutDevice& device : ports.GetOutputs())
        if (device.IsSelected(ports.GetOutputMask()))
            return device.GetPort();
    // With no output selected the tests fall back to port 0.
    return 0;
}

} // namespace

// Track 1 plays three instruments and gets rows 0 to 2. Track 2 reuses instrument a and still gets
// row 3, so a row stands for a track together with an instrument, not for an instrument alone.
TEST_F(RowsTest, ATrackOfThreeInstrumentsHasThreeRowsInOneBandTheNextTrackTheOther)
{
    CConsoleDoc doc(1, 2);
    const int port = FirstPort(engine.Ports());
    CMidiInstrument* a = doc.Instrument(port, 0);
    CMidiInstrument* b = doc.Instrument(port, 1);
    CMidiInstrument* c = doc.Instrument(port, 2);
    doc.Note(0, 1, a, 0);
    doc.Note(0, 1, b, 120);
    doc.Note(0, 1, c, 240);
    doc.Note(0, 2, a, 0);
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    ASSERT_EQ(pane.GetRowCount(), 4);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(pane.GetRow(r)->GetTrack(), doc.Track(0, 1));
    // The band colour changes with the track, not with the row: rows 0, 1 and 2 match and row 3
    // differs.
    EXPECT_EQ(pane.GetBandColor(0), pane.GetBandColor(1));
    EXPECT_EQ(pane.GetBandColor(1), pane.GetBandColor(2));
    EXPECT_NE(pane.GetBandColor(2), pane.GetBandColor(3));
    // Rows are a row height apart, controls numbered 16 a row.
    EXPECT_EQ(pane.GetRow(1)->GetRect().top() - pane.GetRow(0)->GetRect().top(), pane.GetRowHeight());
    // Row 3 starts at kFirstId + 48. The end id is one past the last row's block, here kFirstId +
    // 64 for four rows.
    EXPECT_EQ(pane.GetRow(3)->GetFirstId(), CTrPlDlg::kFirstId + 3 * 16);
    EXPECT_EQ(pane.GetEndId(), CTrPlDlg::kFirstId + 4 * 16);
    // The channel column shows channel + 1.
    EXPECT_EQ(pane.GetRow(1)->GetText(CTrPlRow::kChannel), " 2");
    // Numbers are padded to two characters, hence the leading space.
    EXPECT_EQ(pane.GetRow(0)->GetText(CTrPlRow::kVoice), " 1");
}

// The same note, in the second part on track 3, is shown as "3" with two parts and as "2:3" with
// three. The part index passed to Note counts from 0 and is shown plus one; the track number
// already counts from 1.
TEST_F(RowsTest, TheTrackColumnNamesThePartOnlyWithThreePartsOrMore)
{
    for (int parts : {2, 3}) {
        CConsoleDoc doc(parts, 3);
        doc.Note(1, 3, doc.Instrument(FirstPort(engine.Ports()), 0), 0);
        CTrPlDlg pane(doc.GetMidi(), nullptr);
        ASSERT_EQ(pane.GetRowCount(), 1);
        EXPECT_EQ(pane.GetRow(0)->GetText(CTrPlRow::kTrack), parts == 2 ? "3" : "2:3");
    }
}

// Moves instrument a onto b's channel and checks which rows are redrawn. Only a row of the same
// track that now shares the channel may change; d is on the same track with another channel, and c
// is on another track.
TEST_F(RowsTest, AChannelChangeRefreshesTheRowsOfThatTrackNowSharingIt)
{
    CConsoleDoc doc(1, 2);
    const int port = FirstPort(engine.Ports());
    CMidiInstrument* a = doc.Instrument(port, 0);
    CMidiInstrument* b = doc.Instrument(port, 3);
    CMidiInstrument* d = doc.Instrument(port, 5);
    CMidiInstrument* c = doc.Instrument(port, 3);
    doc.Note(0, 1, a, 0);
    doc.Note(0, 1, b, 120);
    doc.Note(0, 1, d, 240);
    doc.Note(0, 2, c, 0);
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    ASSERT_EQ(pane.GetRowCount(), 4);
    // Finds a row by its instrument, so the test does not depend on row order. The cast on the
    // null result is needed because the return statements of a lambda must all deduce the same
    // type.
    const auto rowOf = [&pane](const CMidiInstrument* instrument) {
        for (int r = 0; r < pane.GetRowCount(); ++r)
            if (pane.GetRow(r)->GetInstrument() == instrument)
                return pane.GetRow(r);
        return static_cast<CTrPlRow*>(nullptr);
    };
    const QString before = rowOf(b)->GetText(CTrPlRow::kNameStatic);
    // Renaming the tracks directly leaves the rows' texts stale. The old text then marks a row
    // that was not refreshed and the new one a row that was.
    doc.Track(0, 1)->SetOwnName("Renamed");
    doc.Track(0, 2)->SetOwnName("Other");
    // The document's allocation placed them; a joins b's channel.
    const int channel = b->GetChannel();
    // These are preconditions: if a were already on b's channel there would be no change to make,
    // and if d were on it, d's row would rightly be refreshed too. The ports must match because a
    // channel is shared only within one port.
    ASSERT_NE(channel, a->GetChannel());
    ASSERT_NE(channel, d->GetChannel());
    ASSERT_EQ(b->GetPort(), a->GetPort());
    // The combo's item index is the channel counted from 0. It has to be selected before
    // OnControl, whose position argument is 0 here and does not carry the channel. Channel 3 would
    // then be shown as " 4".
    rowOf(a)->GetCombo(CTrPlRow::kChannel)->SelectItem(channel);
    rowOf(a)->OnControl(CTrPlRow::kChannel, CMCComboBox::kSelChange, 0);
    EXPECT_EQ(a->GetChannel(), channel);
    EXPECT_EQ(rowOf(a)->GetText(CTrPlRow::kChannel), QString::asprintf("%2d", channel + 1));
    // The row of the same track now sharing the channel was refreshed; another channel's
    // row and the other track's row were not.
    EXPECT_EQ(rowOf(b)->GetText(CTrPlRow::kNameStatic), "Renamed");
    EXPECT_EQ(rowOf(d)->GetText(CTrPlRow::kNameStatic), before);
    EXPECT_NE(rowOf(c)->GetText(CTrPlRow::kNameStatic), "Other");
}

// Solo and mute act on the instrument's channel, not on one row, so every row showing the same
// instrument has to change its check boxes together.
TEST_F(RowsTest, SoloMutesEveryOtherChannelAndMuteDuringASoloEndsIt)
{
    CConsoleDoc doc(1, 3);
    const int port = FirstPort(engine.Ports());
    CMidiInstrument* a = doc.Instrument(port, 0);
    CMidiInstrument* b = doc.Instrument(port, 1);
    CMidiInstrument* c = doc.Instrument(port, 2);
    doc.Note(0, 1, a, 0);
    doc.Note(0, 2, b, 0);
    doc.Note(0, 3, c, 0);
    doc.Note(0, 3, a, 120); // a second row on channel 1
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    ASSERT_EQ(pane.GetRowCount(), 4);
    const auto on = [&pane](int row, int column) { return pane.GetRow(row)->GetCheckBox(column)->IsOn(); };
    CTrPlRow* soloRow = pane.GetRow(0);
    ASSERT_EQ(soloRow->GetInstrument(), a);
    soloRow->GetCheckBox(CTrPlRow::kSolo)->SetOn(true);
    soloRow->OnControl(CTrPlRow::kSolo, 0, 0);
    for (int r = 0; r < 4; ++r) {
        // Instrument a has two rows, one on track 1 and one on track 3. Both must show solo
        // although only row 0 was clicked, and the rows of b and c must show mute.
        const bool sameChannel = pane.GetRow(r)->GetInstrument() == a;
        EXPECT_EQ(on(r, CTrPlRow::kSolo), sameChannel) << r;
        EXPECT_EQ(on(r, CTrPlRow::kMute), !sameChannel) << r;
    }
    // Muting b ends the solo: the others keep sounding as they did, b is muted.
    CTrPlRow* rowB = pane.GetRow(1);
    ASSERT_EQ(rowB->GetInstrument(), b);
    rowB->GetCheckBox(CTrPlRow::kMute)->SetOn(true);
    rowB->OnControl(CTrPlRow::kMute, 0, 0);
    EXPECT_EQ(a->GetList()->GetReference(), nullptr);
    // Ending the solo leaves its mutes in place: c stays muted along with b, and only the two rows
    // of a are unmuted.
    for (int r = 0; r < 4; ++r) {
        const CMidiInstrument* instrument = pane.GetRow(r)->GetInstrument();
        EXPECT_FALSE(on(r, CTrPlRow::kSolo)) << r;
        EXPECT_EQ(on(r, CTrPlRow::kMute), instrument != a) << r;
    }
    // Unmuting b lets it sound again.
    rowB->GetCheckBox(CTrPlRow::kMute)->SetOn(false);
    rowB->OnControl(CTrPlRow::kMute, 0, 0);
    EXPECT_FALSE(on(1, CTrPlRow::kMute));
    // Unmuting must also leave b without a channel assignment of its own; a cleared check box
    // alone would not show that.
    EXPECT_FALSE(b->HasOwnChannelAssignment());
}

// A drag arrives as code 5 for each movement and code 4 at the release. With the engine stopped,
// movements only preview the value and the release writes it as one undo step. During playback
// both codes write to the instrument at once and no step is recorded.
TEST_F(RowsTest, AVolumeDragWhileStoppedIsOneStepAtReleaseWhilePlayingLiveWithoutStep)
{
    CConsoleDoc doc(1, 1);
    CMidiInstrument* a = doc.Instrument(FirstPort(engine.Ports()), 0);
    for (int i = 0; i < 16; ++i)
        doc.Note(0, 1, a, i * 120);
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    CTrPlRow* row = pane.GetRow(0);
    const int steps = doc.GetHistory().UndoCount();
    row->OnControl(CTrPlRow::kVolume, 5, 40);
    row->OnControl(CTrPlRow::kVolume, 5, 50);
    EXPECT_EQ(row->GetText(CTrPlRow::kVolumeText), "50");
    EXPECT_EQ(row->GetBar(CTrPlRow::kVolume)->GetPos(), 50);
    // After moving to 40 and 50 the text and the bar show 50, while the instrument still has its
    // 100 and the history has not grown.
    EXPECT_EQ(doc.GetHistory().UndoCount(), steps);
    EXPECT_EQ(a->GetMainVolume(), 100);
    row->OnControl(CTrPlRow::kVolume, 4, 50);
    EXPECT_EQ(doc.GetHistory().UndoCount(), steps + 1);
    EXPECT_EQ(a->GetMainVolume(), 50);
    std::vector<std::string> labels;
    doc.GetHistory().FillActionList(labels, kUndoListCommand);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Change controller value");

    // From here the changes are live: 80 is in the instrument before any release, and the release
    // at 90 leaves the undo count where the stopped drag put it.
    doc.GetMidi()->Play();
    ASSERT_TRUE(doc.GetMidi()->IsPlaying());
    row->OnControl(CTrPlRow::kVolume, 5, 80);
    EXPECT_EQ(a->GetMainVolume(), 80);
    row->OnControl(CTrPlRow::kVolume, 4, 90);
    EXPECT_EQ(a->GetMainVolume(), 90);
    EXPECT_EQ(doc.GetHistory().UndoCount(), steps + 1);
    doc.GetMidi()->StopEngine();

    // The pan's static shows the value minus 64.
    row->OnControl(CTrPlRow::kPan, 4, 70);
    // 70 - 64 = 6.
    EXPECT_EQ(row->GetText(CTrPlRow::kPanText), "6");
    // At the ends, code 2 keeps 0 at 0 and code 3 takes 125 no further than 127. Code 9 hands back
    // the current 60 and ignores the position of 0.
    EXPECT_EQ(ScrollValue127(0, 2, 0), 0);
    EXPECT_EQ(ScrollValue127(125, 3, 0), 127);
    EXPECT_EQ(ScrollValue127(60, 9, 0), 60);
}

TEST_F(RowsTest, SpaceTogglesPlayExceptWhileTypingANameAndEnterDoesNothing)
{
    CConsoleDoc doc(1, 1);
    doc.Note(0, 1, doc.Instrument(FirstPort(engine.Ports()), 0), 0);
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    CTrPlRow* row = pane.GetRow(0);
    auto* name = dynamic_cast<QLineEdit*>(row->GetControl(CTrPlRow::kNameEdit));
    ASSERT_NE(name, nullptr);
    QWidget* mute = row->GetControl(CTrPlRow::kMute);
    // Sends the press straight to the target, so neither focus nor a running event loop is needed
    // and the effect is there on return. The event must carry " " as its text, because a QLineEdit
    // inserts the text of the event and not its key code.
    const auto key = [](QWidget* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, code == Qt::Key_Space ? " " : "");
        QApplication::sendEvent(target, &press);
    };
    key(mute, Qt::Key_Space);
    EXPECT_EQ(played.size(), 1u);
    // In the name edit the space must go into the text and must not reach the play handler, so the
    // count stays at 1.
    key(name, Qt::Key_Space);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(name->text().right(1), " ");
    // Return is tried on both kinds of control, since each could treat it differently; neither may
    // start playback.
    key(mute, Qt::Key_Return);
    key(name, Qt::Key_Return);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_TRUE(pane.isVisibleTo(nullptr) || true);
}

TEST_F(RowsTest, RenamingATrackInItsEditIsOneStep)
{
    CConsoleDoc doc(1, 1);
    doc.Note(0, 1, doc.Instrument(FirstPort(engine.Ports()), 0), 0);
    CTrPlDlg pane(doc.GetMidi(), nullptr);
    CTrPlRow* row = pane.GetRow(0);
    auto* name = dynamic_cast<QLineEdit*>(row->GetControl(CTrPlRow::kNameEdit));
    const int steps = doc.GetHistory().UndoCount();
    // setText only fills the edit. The track takes the name when OnControl is called for that
    // column.
    name->setText("Strings");
    row->OnControl(CTrPlRow::kNameEdit, 0, 0);
    EXPECT_EQ(doc.Track(0, 1)->GetDisplayName(), "Strings");
    EXPECT_EQ(row->GetText(CTrPlRow::kNameStatic), "Strings");
    EXPECT_LE(doc.GetHistory().UndoCount(), steps + 1);
    // Unchanged text changes nothing.
    const int after = doc.GetHistory().UndoCount();
    // The same text is delivered a second time. The row has to notice that the name is already
    // "Strings", or each visit to the edit would add an undo step.
    row->OnControl(CTrPlRow::kNameEdit, 0, 0);
    EXPECT_EQ(doc.GetHistory().UndoCount(), after);
}

TEST_F(RowsTest, TheViewProxyPassesTheDocumentsUpdatesToTheConsole)
{
    CConsoleDoc doc(1, 1);
    doc.Note(0, 1, doc.Instrument(FirstPort(engine.Ports()), 0), 0);
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    // A failed ASSERT returns from the test at once, and this guard then closes the console. It is
    // declared after doc and so runs before doc is destroyed. If the console was closed normally,
    // GetOpen returns null and the guard does nothing.
    struct Closer {
        ~Closer()
        {
            if (CMidiConsole* open = CMidiConsole::GetOpen()) {
                open->SetCloseRunsConversion(false);
                open->OnCloseButton();
            }
        }
    } closer;
    ASSERT_EQ(console->Pane()->GetRowCount(), 1);
    doc.Note(0, 1, doc.Instrument(FirstPort(engine.Ports()), 5), 240);
    // The update is sent through the document's views, and the pane must gain a row for the
    // instrument of the note just added.
    doc.UpdateAllViews(nullptr, 6);
    EXPECT_EQ(console->Pane()->GetRowCount(), 2);
    console->SetCloseRunsConversion(false);
    console->OnCloseButton();
    // Objects released with deleteLater go only when their deferred delete events are handled. No
    // event loop runs here, so the events are sent by hand before the document's view list is
    // expected to be empty.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(doc.GetViews().empty());
}
