/*
 * Runs the playback console window against small documents and an engine on a manual clock, then
 * reads the result from the controls, the document's MIDI data and the words sent to the outputs.
 * One console is open at a time and is reached through static calls, so a test opens it with the
 * playback command and fetches it with GetOpen. Scroll handlers are called directly with a code
 * and a position in place of mouse input. Calls to the host are recorded by the fixture. The
 * console joins the shown document as a view, so it has to be closed before that document is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ConsoleDoc.h"
#include "PlaybackFixture.h"
#include "midi/PlaybackLink.h"
#include "playback/DocumentTransport.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackSequence.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrackRows.h"
#include "settings/PropertySet.h"

namespace {

// An engine on a manual clock with two selected outputs and the console's settings.
struct ConsoleTest : ::testing::Test {
    // The settings have to be defined and made current before a console opens, because it takes
    // its place from them: 1280 holds x and 1281 holds y, both 100 here.
    ConsoleTest() : engine({"Capture A", "Capture B"}, {}, "Capture A\nCapture B\n")
    {
        DefinePlaybackSettingDefaults(engine.Settings());
        engine.Settings().DefineInt(1280, false, 100);
        engine.Settings().DefineInt(1281, false, 100);
        SetPlaybackSettings(&engine.Settings());
        // The host's callbacks capture this fixture, so they must not outlive it; the destructor
        // replaces them with an empty host.
        MidiConsoleHost host;
        host.midiToScore = [this](CMidi* midi) { conversions.push_back(midi); };
        host.playPause = [this](CMidi* midi) { played.push_back(midi); };
        SetMidiConsoleHost(host);
    }
    // Closes a console that a test left open, without recording a conversion, and then runs the
    // pending deletions. This happens in the destructor's body because the engine, a member, is
    // still alive there. The host goes last, so closing can still call it.
    ~ConsoleTest() override
    {
        if (CMidiConsole* console = CMidiConsole::GetOpen()) {
            console->SetCloseRunsConversion(false);
            console->OnCloseButton();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMidiConsoleHost({});
    }
    // Objects given to deleteLater wait for an event loop, and none runs here, so their deletion
    // has to be pushed through by hand.
    static void Flush() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    CPlaybackFixture engine;
    std::vector<CMidi*> conversions;
    std::vector<CMidi*> played;
};

// Closes the console before the documents declared ahead of it go.
struct CloseAtEnd {
    // Locals are destroyed in reverse order, so the closer has to be declared after the documents
    // to run before them. It also runs when an ASSERT leaves the test early.
    ~CloseAtEnd()
    {
        if (CMidiConsole* console = CMidiConsole::GetOpen()) {
            console->SetCloseRunsConversion(false);
            console->OnCloseButton();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Needs an open console; GetOpen returns null otherwise.
QString Text(int id)
{
    return CMidiConsole::GetOpen()->ControlText(id);
}

} // namespace

TEST_F(ConsoleTest, TheCommandOpensAtTheSavedPlaceClosesOnItsDocumentAndRetargetsOnAnother)
{
    // The second document has two parts with two note tracks each, but only two of the four tracks
    // get notes, and two rows are expected for it below.
    CConsoleDoc first, second(2, 2);
    CloseAtEnd closer;
    first.Note(0, 1, first.Instrument(1, 0), 0);
    second.Note(0, 1, second.Instrument(1, 0), 0);
    second.Note(1, 2, second.Instrument(1, 1), 0);
    ASSERT_EQ(CMidiConsole::GetOpen(), nullptr);
    CMidiConsole::OnPlaybackConsole(first.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->pos(), QPoint(100, 100));
    EXPECT_TRUE(CMidiConsole::IsShowing(first.GetMidi()));
    ASSERT_EQ(console->Pane()->GetRowCount(), 1);
    // Its view joined the document.
    EXPECT_EQ(first.GetViews().size(), 1u);

    CMidiConsole::OnPlaybackConsole(second.GetMidi());
    // The same pointer shows that the window was kept and only its document changed; the view
    // counts below show that it left the first document and joined the second.
    EXPECT_EQ(CMidiConsole::GetOpen(), console);
    EXPECT_TRUE(CMidiConsole::IsShowing(second.GetMidi()));
    EXPECT_EQ(console->Pane()->GetRowCount(), 2);
    EXPECT_EQ(first.GetViews().size(), 0u);
    EXPECT_EQ(second.GetViews().size(), 1u);

    console->move(150, 170);
    CMidiConsole::OnPlaybackConsole(second.GetMidi());
    // The console stops being the open one at once, before the pending deletion has run, so the
    // command can open a new one straight away.
    EXPECT_EQ(CMidiConsole::GetOpen(), nullptr);
    EXPECT_EQ(second.GetViews().size(), 0u);
    Flush();
    EXPECT_EQ(engine.Settings().GetSettingInt(1280), 150);
    EXPECT_EQ(engine.Settings().GetSettingInt(1281), 170);
    // A MIDI file's console offers the conversion as it closes.
    EXPECT_EQ(conversions, std::vector<CMidi*>{second.GetMidi()});
    CMidiConsole::OnPlaybackConsole(first.GetMidi());
    EXPECT_EQ(CMidiConsole::GetOpen()->pos(), QPoint(150, 170));
}

TEST_F(ConsoleTest, ClosingBecauseAnotherWindowBecameActiveOffersNoConversion)
{
    CConsoleDoc file, score(1, 1, true);
    CloseAtEnd closer;
    CMidiConsole::OnPlaybackConsole(file.GetMidi());
    // Conversion on closing is on by default, as the test above shows, so a close that should stay
    // silent has to switch it off beforehand.
    CMidiConsole::GetOpen()->SetCloseRunsConversion(false);
    CMidiConsole::GetOpen()->OnCloseButton();
    EXPECT_TRUE(conversions.empty());
    // A score document converts nothing either.
    CMidiConsole::OnPlaybackConsole(score.GetMidi());
    // This is a new console with the flag at its default, so the empty list is due to the score
    // and not to the earlier call.
    CMidiConsole::GetOpen()->OnCloseButton();
    EXPECT_TRUE(conversions.empty());
    Flush();
}

TEST_F(ConsoleTest, AScoreShowsDefaultTempoLockAndThePartNameButtonAMidiFileTheTempoBar)
{
    CConsoleDoc file, score(1, 1, true);
    CloseAtEnd closer;
    for (CConsoleDoc* doc : {&file, &score}) {
        // The second pass retargets the console that the first one opened, so the controls have to
        // be swapped on a change of document and not just when the window is built.
        CMidiConsole::OnPlaybackConsole(doc->GetMidi());
        CMidiConsole* console = CMidiConsole::GetOpen();
        const bool withScore = doc == &score;
        // isVisibleTo asks whether the control would show whenever the console does, so the result
        // does not depend on the window really being on screen.
        EXPECT_EQ(console->Bar(CMidiConsole::kTempoBar)->isVisibleTo(console), !withScore);
        EXPECT_EQ(console->Control(CMidiConsole::kDefaultTempo)->isVisibleTo(console), withScore);
        EXPECT_EQ(console->Control(CMidiConsole::kLock)->isVisibleTo(console), withScore);
        EXPECT_EQ(console->Control(CMidiConsole::kPartNameButton)->isVisibleTo(console), withScore);
        EXPECT_EQ(console->Control(CMidiConsole::kPartNameStatic)->isVisibleTo(console), !withScore);
        if (withScore) { // the display took the button's place
            EXPECT_LT(console->Control(CMidiConsole::kTempoText)->x(),
                      console->Control(CMidiConsole::kDefaultTempo)->x());
        }
    }
}

TEST_F(ConsoleTest, SetInstrumentRunsTheHostsInstrumentSettings)
{
    int runs = 0;
    // Setting a host replaces all its callbacks, so the test extends a copy of the current one to
    // keep the fixture's recorders.
    MidiConsoleHost host = GetMidiConsoleHost();
    host.instrumentSettings = [&runs] { ++runs; };
    SetMidiConsoleHost(host);
    CConsoleDoc file;
    CloseAtEnd closer;
    CMidiConsole::OnPlaybackConsole(file.GetMidi());
    auto* button = dynamic_cast<QPushButton*>(CMidiConsole::GetOpen()->Control(CMidiConsole::kSetInstrument));
    // Guards the call below: the cast gives null if the control is missing or is another kind of
    // widget.
    ASSERT_NE(button, nullptr);
    // click runs the connected handlers before it returns, so the count can be read at once.
    button->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(ConsoleTest, AllDevicesOnlyWithSeveralPortsShowingTheLargestVolume)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiPortManager& ports = engine.Ports();
    std::vector<int> selected;
    // The ports are taken from the device list and its mask and not assumed, because the volumes
    // below have to be set for the ports that the console will list.
    for (const CMidiOutDevice& device : ports.GetOutputs())
        if (device.IsSelected(ports.GetOutputMask()))
            selected.push_back(device.GetPort());
    ASSERT_GE(selected.size(), 2u);
    doc.GetMidi()->SetLeftPortVolume(selected[0], 0x4000);
    doc.GetMidi()->SetRightPortVolume(selected[0], 0x5000);
    doc.GetMidi()->SetLeftPortVolume(selected[1], 0xC000);
    doc.GetMidi()->SetRightPortVolume(selected[1], 0x2000);
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMCComboBox* combo = console->Combo(CMidiConsole::kPortCombo);
    // One entry for each selected port and one for all of them together.
    ASSERT_EQ(combo->GetCount(), static_cast<int>(selected.size()) + 1);
    EXPECT_EQ(combo->GetItemText(0), "All devices");
    // The data of -1 tells this entry from real ports; code that walks the list has to skip
    // negative values.
    EXPECT_EQ(combo->GetItemData(0), -1);
    // The largest of the four values counts, here the left side of the second port: 49152 of 65535
    // is 75 percent. An average of them would show much less.
    EXPECT_EQ(Text(CMidiConsole::kVolumeText), "75%"); // 0xC000 of 0xFFFF
    // One port: the larger of its sides.
    combo->SelectItem(1);
    console->OnPortChange();
    // The right side is the larger one: 0x5000 is 20480, and 20480 of 65535 is 31.25 percent,
    // shown as 31.
    EXPECT_EQ(Text(CMidiConsole::kVolumeText), "31%");

    // With one port selected there is no "All devices".
    ports.SetDevices(ports.GetOutputs(), MidiDeviceMaskBit(selected[0] - 1), {}, 0);
    // The list is filled again from the current selection, so a change of devices shows only after
    // a refresh.
    console->Refresh();
    EXPECT_EQ(combo->GetCount(), 1);
    EXPECT_EQ(combo->GetItemData(0), selected[0]);
}

TEST_F(ConsoleTest, VolumeFiftyStoresHalfScaleAndShowsFiftyPercent)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMCComboBox* combo = console->Combo(CMidiConsole::kPortCombo);
    ASSERT_GT(combo->GetCount(), 0);
    // Code 5 carries its position. Half of 65535 is 32767.5, cut to 0x7FFF, and with all devices
    // chosen the value goes to both sides of each listed port.
    console->OnVolumeScroll(5, 50);
    for (int i = 0; i < combo->GetCount(); ++i) {
        const int port = combo->GetItemData(i);
        if (port < 0)
            continue;
        EXPECT_EQ(doc.GetMidi()->GetLeftPortVolume(port), 0x7FFFu);
        EXPECT_EQ(doc.GetMidi()->GetRightPortVolume(port), 0x7FFFu);
    }
    // The stored value is slightly below one half, 49.999 percent, so the text has to be rounded;
    // cutting it off would show 49.
    EXPECT_EQ(Text(CMidiConsole::kVolumeText), "50%");
    EXPECT_EQ(console->Bar(CMidiConsole::kVolumeBar)->GetPos(), 50);
    // The position passed with codes 3 and 7 is not used: a page adds 10 to the current 50, and 7
    // goes to the end of the range.
    console->OnVolumeScroll(3, 0); // page right
    EXPECT_EQ(Text(CMidiConsole::kVolumeText), "60%");
    console->OnVolumeScroll(7, 0);
    EXPECT_EQ(Text(CMidiConsole::kVolumeText), "100%");
}

TEST_F(ConsoleTest, TranspositionListHolds49ItemsAndMinusThreeSendsOneWord)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMCComboBox* combo = console->Combo(CMidiConsole::kTranspositionCombo);
    // 24 down to -24 with 0 between them. The list runs downwards, so a value sits at index 24
    // minus itself: 0 at 24 and -3 at 27.
    ASSERT_EQ(combo->GetCount(), 49);
    EXPECT_EQ(combo->GetItemText(0), "24");
    EXPECT_EQ(combo->GetItemText(48), "-24");
    EXPECT_EQ(combo->GetCurSel(), 24);
    EXPECT_EQ(combo->GetText(), "0");
    // Drops what opening the console may have sent, so that the count below covers this change
    // alone.
    engine.ClearWords();
    combo->SelectItem(combo->FindStringExact(-1, "-3"));
    // Runs the path of a user's choice; the index passed is the one just selected.
    combo->NotifySelChange(combo->GetCurSel());
    EXPECT_EQ(doc.GetMidi()->GetTransposition(), -3);
    std::vector<uint32_t> words;
    // Keeps only words with 0x82 in the top byte, so other messages in the capture do not disturb
    // the count.
    for (uint32_t word : engine.Words())
        if ((word >> 24) == 0x82)
            words.push_back(word);
    ASSERT_EQ(words.size(), 1u);
    // The low twelve bits hold the value in two's complement: 4096 - 3 is 4093, or 0xFFD.
    EXPECT_EQ(words[0] & 0xFFF, 0xFFDu);
    EXPECT_EQ((words[0] >> 12) & 0xFFF, 0xFFFu);
    // Fills the controls from the document again, so the text still reads -3 only if the value was
    // stored there.
    console->Refresh();
    EXPECT_EQ(combo->GetText(), "-3");
}

TEST_F(ConsoleTest, PageLeftMovesEightQuartersAndStopsAtThePlayRange)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    doc.Note(0, 1, doc.Instrument(1, 0), 0);
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMCScrollBar* bar = console->Bar(CMidiConsole::kPositionBar);
    const int q = doc.GetMidi()->GetTicksPerQuarter();
    // The bar's range is the play range itself in ticks, so its positions can be used as times
    // without conversion.
    EXPECT_EQ(bar->GetMinimum(), doc.GetMidi()->GetPlayRangeStart());
    EXPECT_EQ(bar->GetMaximum(), doc.GetMidi()->GetPlayRangeEnd());
    // Twelve quarters are three full 4/4 bars, so the position is the first beat of bar 4.
    console->OnPositionScroll(4, 12 * q);
    EXPECT_EQ(bar->GetPos(), 12 * q);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "4:1");
    // While nothing plays, a final position moves the sequence at once.
    EXPECT_EQ(doc.GetMidi()->GetPlaybackSequence(false)->GetScoreTime(), 12 * q);
    // Eight quarters back from 12 leaves 4, the start of bar 2. The next page would reach -4 and
    // is held at the minimum.
    console->OnPositionScroll(2, 0);
    EXPECT_EQ(bar->GetPos(), 4 * q);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "2:1");
    console->OnPositionScroll(2, 0);
    EXPECT_EQ(bar->GetPos(), bar->GetMinimum());
    // Code 1 steps forward by one beat, from 1:1 to 1:2.
    console->OnPositionScroll(1, 0);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "1:2");
    console->OnPositionScroll(7, 0);
    EXPECT_EQ(bar->GetPos(), bar->GetMaximum());
    // Already at the end, so a further page to the right must not go past the maximum.
    console->OnPositionScroll(3, 0);
    EXPECT_EQ(bar->GetPos(), bar->GetMaximum());
}

TEST_F(ConsoleTest, APositionDragWhilePlayingShowsBarAndBeatAndSeeksOnceAtRelease)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiInstrument* piano = doc.Instrument(1, 0);
    // Sixteen quarters of 120 ticks fill the four bars, so both the drag target and the later
    // times lie inside the music.
    for (int i = 0; i < 16; ++i)
        doc.Note(0, 1, piano, i * 120);
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMCScrollBar* bar = console->Bar(CMidiConsole::kPositionBar);
    doc.GetMidi()->Play();
    ASSERT_TRUE(doc.GetMidi()->IsPlaying());
    CMidiPlaybackSequence* sequence = doc.GetMidi()->GetPlaybackSequence(false);
    // Read after Play and not assumed to be 0; the check during the drag compares against it.
    const int32_t before = sequence->GetScoreTime();

    // Ten quarters are two full bars and two beats, so the text shows bar 3, beat 3. Code 5 only
    // tracks the thumb: the text follows, but the sequence keeps its time until the drag ends.
    console->OnPositionScroll(5, 10 * 120);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "3:3");
    EXPECT_EQ(sequence->GetScoreTime(), before);
    // Time updates during the drag leave the bar alone.
    const int thumb = bar->GetPos();
    // The sequence is still at its old time, so following this update would pull the thumb away
    // from the cursor.
    NotifyMidiConsoleTime(doc.GetMidi());
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "3:3");
    EXPECT_EQ(bar->GetPos(), thumb);

    // Code 4 ends the drag, and only now is the sequence moved.
    console->OnPositionScroll(4, 10 * 120);
    EXPECT_EQ(sequence->GetScoreTime(), 10 * 120);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "3:3");
    // The first two time updates after the drag leave the bar, the third follows the sequence again.
    auto* playing = static_cast<CPlaybackSequence*>(sequence);
    playing->UpdateTime(2 * 120);
    playing->UpdateTime(2 * 120);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "3:3");
    EXPECT_EQ(bar->GetPos(), 10 * 120);
    // All three updates carry the same time, so it is their number that decides when the bar
    // follows again. 240 ticks are two beats, which gives 1:3.
    playing->UpdateTime(2 * 120);
    EXPECT_EQ(Text(CMidiConsole::kPositionText), "1:3");
    EXPECT_EQ(bar->GetPos(), 2 * 120);
    // Playback has to stop before the closer and the document go, since the sequence plays from
    // that document.
    doc.GetMidi()->StopEngine();
}

TEST_F(ConsoleTest, TransportFollowsThePlaybackStateAndTheWindowKeepsItsWidth)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiInstrument* piano = doc.Instrument(1, 0);
    for (int i = 0; i < 8; ++i)
        doc.Note(0, 1, piano, i * 120);
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    // The play button's mode shows the state: 0 stopped, 2 playing, 1 paused. The stop button is
    // in mode 1 while there is something to stop, which includes a pause.
    EXPECT_EQ(console->TransportButton(CMidiConsole::kPlay)->GetMode(), 0);
    doc.GetMidi()->Play();
    EXPECT_EQ(console->TransportButton(CMidiConsole::kPlay)->GetMode(), 2);
    EXPECT_EQ(console->TransportButton(CMidiConsole::kStop)->GetMode(), 1);
    OnPlayPauseCommand(doc.GetMidi());
    EXPECT_EQ(console->TransportButton(CMidiConsole::kPlay)->GetMode(), 1);
    EXPECT_EQ(console->TransportButton(CMidiConsole::kStop)->GetMode(), 1);
    OnPlayStopCommand(doc.GetMidi());
    EXPECT_EQ(console->TransportButton(CMidiConsole::kPlay)->GetMode(), 0);
    EXPECT_EQ(console->TransportButton(CMidiConsole::kStop)->GetMode(), 0);

    EXPECT_EQ(console->minimumWidth(), console->maximumWidth());
    // Asks for a size that breaks both limits. The width is fixed by equal minimum and maximum,
    // and a height of 10 is raised to the least height.
    console->resize(console->width() + 200, 10);
    EXPECT_EQ(console->width(), CMidiConsole::kClientWidth);
    EXPECT_EQ(console->height(), console->GetMinimumClientHeight());
    // Esc closes it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(console, &escape);
    EXPECT_EQ(CMidiConsole::GetOpen(), nullptr);
    Flush();
}

// The top and bottom edges size the console; the width never changes and a
// drag past the least height stops there with the other edge in place.
TEST_F(ConsoleTest, DraggingTheTopOrBottomEdgeSizesItAndTheBodyMovesIt)
{
    CConsoleDoc doc;
    CloseAtEnd closer;
    CMidiConsole::OnPlaybackConsole(doc.GetMidi());
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    // The least height depends on the console's contents, so it is asked for and not written as a
    // number. The last check passes OnSizing a height one below it: the top moves to -1 while the
    // bottom edge stays.
    const int least = console->GetMinimumClientHeight();
    // 100 pixels above the least height leave room to shrink, and starting at 300 leaves room to
    // grow upwards.
    console->setGeometry(QRect(300, 300, CMidiConsole::kClientWidth, least + 100));
    QApplication::processEvents();
    const auto drag = [console](QPoint from, int dy) {
        // Taken before the press. The console moves or changes size during the drag, so mapping
        // the point again later would count that change twice; the global position must shift by
        // exactly dy.
        const QPoint global = console->mapToGlobal(from);
        const QPoint to = from + QPoint(0, dy);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(console, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(global + QPoint(0, dy)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(console, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(global + QPoint(0, dy)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(console, &release);
        QApplication::processEvents();
    };
    const QRect start = console->geometry();
    // The top edge up by 40: taller, the bottom in place.
    drag(QPoint(20, 1), -40);
    // The top goes from 300 to 260 and the height grows by the same 40, so the bottom edge keeps
    // its place.
    EXPECT_EQ(console->geometry(), QRect(start.left(), start.top() - 40, start.width(), start.height() + 40));
    // The top edge far down: the least height, the bottom in place.
    drag(QPoint(20, 1), 1000);
    // QRect's bottom is the last row inside, so adding 1 gives the edge itself. With the bottom
    // edge at 400 + least, the top stops at 400 although the drag asked for much more.
    EXPECT_EQ(console->geometry(), QRect(start.left(), start.bottom() + 1 - least, start.width(), least));
    // The bottom edge down by 30, then far up.
    const QRect low = console->geometry();
    drag(QPoint(20, low.height() - 2), 30);
    // Dragging the bottom edge keeps the top left corner, so only the height changes.
    EXPECT_EQ(console->geometry(), QRect(low.topLeft(), QSize(low.width(), least + 30)));
    // Grabs two pixels above the new bottom edge, then goes far past the least height; the result
    // has to be the rectangle from before the last drag.
    drag(QPoint(20, least + 30 - 2), -1000);
    EXPECT_EQ(console->geometry(), low);
    // The body moves it.
    drag(QPoint(20, least / 2), 25);
    // Position only: a press away from the edges must leave the size alone.
    EXPECT_EQ(console->geometry(), low.translated(0, 25));
    // A left corner keeps the right edge when the width is put back.
    EXPECT_EQ(console->OnSizing(QRect(0, 0, 900, least - 1), kSizingTopLeft),
              QRect(900 - CMidiConsole::kClientWidth, -1, CMidiConsole::kClientWidth, least));
}
