// The event list: rows and their kinds, selection with note-off partners and
// tie chains, marks, in-place editing, new events, the commands of both
// modes, copying rows as text, track removal and synchronised scrolling.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "score/edit/EditTransaction.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiParam.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/MidiEventListBox.h"
#include "midiviews/MidiOverView.h"
#include "playback/PlayHints.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"
#include "MidiViewTestSupport.h"

namespace {

// The view holds pointers to the document, so it is declared last and destroyed first. The
// transaction is opened before the view exists, and OnInitialUpdate() runs before a test gives the
// view a track.
struct ListFixture {
    // Bars of 480 ticks; the part has a base track and the tracks asked for. With a score
    // (an empty one) the MIDI form is the score's; either way the document can edit.
    explicit ListFixture(int tracks = 3, bool withScore = false, int bars = 6) : doc(bars, tracks, withScore)
    {
        doc.OpenEditTransaction();
        view = std::make_unique<CMidiEventList>(&doc, &doc);
        view->resize(700, 500);
        view->OnInitialUpdate();
    }
    CMidiTrack* Track(int index) { return doc.part->GetTrack(index); }
    CMidiEventListBox& List() { return *view->GetList(); }
    // Takes a time counted from the start of the part, finds the bar that covers it and stores the
    // time relative to that bar: 500 becomes 20 in the second bar. The bar owns the event and the
    // result is borrowed. The view is not told, so call this before Show(), or call Refresh()
    // afterwards.
    CMidiControlEvent* AddControl(int trackIndex, int32_t time, int controller = 7, int value = 100)
    {
        CMidiMeasure* bar = Track(trackIndex)->GetMeasureAtTime(time, false);
        auto made = std::make_unique<CMidiControlEvent>(doc.NewObjectId(), controller, value);
        const int32_t at = time - bar->GetSystem()->GetStartTime();
        made->SetTimeAndData(at, at);
        auto* event = static_cast<CMidiControlEvent*>(bar->AddEvent(std::move(made)));
        bar->SortEvents();
        return event;
    }
    void Show(int trackIndex) { view->SetTrack(Track(trackIndex)); }
    // Sends the full-update hint straight to the view, for tests that change the model or the mode
    // without going through a command.
    void Refresh() { view->OnUpdate(nullptr, kMidiHintFull, nullptr); }
    int Steps() { return doc.GetHistory().UndoCount(); }
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }
    // Lists the status of each visible row from top to bottom. Only the low byte is kept, so the
    // values can be compared with plain MIDI status numbers such as 0x90.
    std::vector<int> RowStatuses()
    {
        std::vector<int> statuses;
        for (int row = 0; row < List().GetRowCount(); ++row)
            statuses.push_back(List().GetRowEvent(row)->GetStatus() & 0xFF);
        return statuses;
    }
    // Rows shift when the filter changes or events move, so the tests look a row up again by its
    // event and do not keep an index.
    int RowOf(const CMidiTrackEvent* event) { return List().FindRow(event); }

    CRecordingShell shell;
    CScriptedTextClipboard text;
    CTestMidiDoc doc;
    std::unique_ptr<CMidiEventList> view;
};

int Count(const std::vector<int>& statuses, int status)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

} // namespace

// ---- rows and kinds

TEST(MidiEventList, ANewViewShowsEveryKindButNoteOffsAndNotesOffAddsTheEndMarkers)
{
    ListFixture f;
    f.doc.AddNote(1, 0, 120);
    f.doc.AddNote(1, 240, 120);
    f.AddControl(1, 100);
    f.Show(1);
    // 0x7FFD is fifteen set bits with only 0x0002 cleared, and that one bit is the note-off kind.
    EXPECT_EQ(f.List().GetKindFilter(), 0x7FFD);
    EXPECT_TRUE(f.view->GetCheckBox(ID_EVENTLIST_NOTES_ON)->isChecked());
    EXPECT_FALSE(f.view->GetCheckBox(ID_EVENTLIST_NOTES_OFF)->isChecked());
    EXPECT_TRUE(f.view->GetCheckBox(ID_EVENTLIST_CONTROL)->isChecked());
    std::vector<int> statuses = f.RowStatuses();
    EXPECT_EQ(Count(statuses, 0x90), 2);
    EXPECT_EQ(Count(statuses, 0xB0), 1);
    EXPECT_EQ(Count(statuses, 0x80), 0);

    // click() both toggles the box and triggers its handler, so the list is refilled by the time
    // the rows are read again.
    f.view->GetCheckBox(ID_EVENTLIST_NOTES_OFF)->click();
    statuses = f.RowStatuses();
    EXPECT_EQ(Count(statuses, 0x80), 2) << "each note's end marker is a row of its own";
    EXPECT_EQ(Count(statuses, 0x90), 2);

    f.view->GetCheckBox(ID_EVENTLIST_CONTROL)->click();
    EXPECT_EQ(Count(f.RowStatuses(), 0xB0), 0);
    // 0x1E4 is 0x100 + 0x80 + 0x40 + 0x20 + 0x04, five separate bits which the single Control box
    // switches together.
    EXPECT_EQ(f.List().GetKindFilter() & 0x1E4, 0) << "Control clears all five control bits";
}

TEST(MidiEventList, TiedContinuationsHaveNoRowAndMarkingTheFirstNoteMarksTheChain)
{
    ListFixture f;
    // The note runs from 240 to 1200 and is cut at 480 and 960 into pieces of 240, 480 and 240
    // ticks.
    CMidiNote* first = f.doc.AddNote(1, 240, 960); // over three bars of 480
    ASSERT_NE(first->GetTieNext(), nullptr);
    f.Show(1);
    EXPECT_EQ(Count(f.RowStatuses(), 0x90), 1);
    f.List().ClickRow(f.RowOf(first));
    // Only the first piece has a row to click, so the marks on the later pieces can only have come
    // along the tie chain.
    for (CMidiNote* piece = first; piece; piece = piece->GetTieNext())
        EXPECT_TRUE(piece->IsMarked());
}

TEST(MidiEventList, WithNotesOffShownANoteAndItsNoteOffAreSelectedTogether)
{
    ListFixture f;
    // Runs from 240 to 840, across the bar line at 480, so it consists of two tied pieces. The
    // other note, from 1200 to 1320, stays inside one bar.
    CMidiNote* tied = f.doc.AddNote(1, 240, 600);
    CMidiNote* plain = f.doc.AddNote(1, 1200, 120);
    f.Show(1);
    // Without note-off rows only the note's own row.
    f.List().ClickRow(f.RowOf(plain));
    EXPECT_EQ(f.List().GetSelectedCount(), 1);

    f.view->GetCheckBox(ID_EVENTLIST_NOTES_OFF)->click();
    // The note-off rows have been inserted between the others, so the row is looked up again. The
    // same click now selects two rows where it selected one before.
    f.List().ClickRow(f.RowOf(plain));
    EXPECT_EQ(f.List().GetSelectedCount(), 2);
    EXPECT_TRUE(f.List().IsRowSelected(f.RowOf(plain->GetEndMarker())));
    // The reverse, from the end marker of a tie chain to its first note.
    CMidiDurationEndEvent* chainEnd = tied->GetChainEndMarker();
    ASSERT_NE(chainEnd, nullptr);
    // A click without a modifier replaces the selection, so the pair of the plain note is dropped
    // as the tied pair is taken. The marker ends the last piece, while the row it selects belongs
    // to the first.
    f.List().ClickRow(f.RowOf(chainEnd));
    EXPECT_EQ(f.List().GetSelectedCount(), 2);
    EXPECT_TRUE(f.List().IsRowSelected(f.RowOf(tied)));
    EXPECT_FALSE(f.List().IsRowSelected(f.RowOf(plain)));
}

TEST(MidiEventList, ScrollingToATimePastTheLastEventOrBelowMinusOneShowsTheLastRowAtTheTop)
{
    ListFixture f;
    // Notes start every 60 ticks from 0 to 2340, so 1200 matches a row exactly and 61 falls
    // between two rows.
    for (int i = 0; i < 40; ++i)
        f.doc.AddNote(1, i * 60, 30);
    f.Show(1);
    const int last = f.List().GetRowCount() - 1;
    f.List().ScrollToTime(1200);
    EXPECT_EQ(f.List().GetRowTime(f.List().GetTopIndex()), 1200);
    for (int32_t time : {100000, -2, -50}) {
        // Starts from the top again for each time. Otherwise the position left by the previous
        // pass would satisfy the check even if nothing scrolled.
        f.List().SetTopIndex(0);
        f.List().ScrollToTime(time);
        EXPECT_EQ(f.List().GetTopIndex(), last) << time;
    }
    // Minus one is the exception among the negative times: it goes back to the first row, while -2
    // and below go to the last.
    f.List().ScrollToTime(-1);
    EXPECT_EQ(f.List().GetTopIndex(), 0);
    f.List().ScrollToTime(61);
    EXPECT_EQ(f.List().GetRowTime(f.List().GetTopIndex()), 120) << "the first row at or after the time";
}

// ---- in-place editing

TEST(MidiEventList, ASingleSelectedRowGetsEditorsAndSelectingTwoRowsAppliesThem)
{
    ListFixture f;
    CMidiNote* first = f.doc.AddNote(1, 0, 120);
    f.doc.AddNote(1, 240, 120);
    f.Show(1);
    f.List().ClickRow(f.RowOf(first));
    // Editors exist only while exactly one row is selected, and GetEditedEvent() is null at all
    // other times.
    ASSERT_EQ(f.List().GetEditedEvent(), first);
    auto* velocity = dynamic_cast<QLineEdit*>(f.List().GetEditor(5));
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->objectName(), "20805");
    // Setting the text changes only the editor. The note keeps its velocity until the editors are
    // closed or Enter is pressed.
    velocity->setText("33");
    // Control adds the next row to the selection. With two rows selected the editors must go, and
    // their pending text is written to the note first, as one step.
    f.List().ClickRow(f.RowOf(first) + 1, Qt::ControlModifier);
    EXPECT_EQ(f.List().GetEditedEvent(), nullptr);
    EXPECT_EQ(f.List().GetEditor(5), nullptr);
    EXPECT_NE(first->GetEnteredVelocity(), 80) << "the typed velocity was applied";
    EXPECT_EQ(f.Steps(), 1);
}

TEST(MidiEventList, EnterInTheTimeAndDurationEditorsMovesTheRowAndReopensTheEditors)
{
    ListFixture f;
    CMidiNote* first = f.doc.AddNote(1, 0, 120);
    CMidiNote* second = f.doc.AddNote(1, 240, 120);
    f.Show(1);
    f.List().ClickRow(f.RowOf(first));
    auto* time = dynamic_cast<QLineEdit*>(f.List().GetEditor(2));
    ASSERT_NE(time, nullptr);
    // The text comes from the document's own formatter, so the test does not depend on how times
    // are written.
    time->setText(QString::fromStdString(f.doc.GetMidi()->FormatTime(360)));
    QTest::keyClick(time, Qt::Key_Return);
    // Delivers events that are still queued, so that work put off until after the key press is
    // finished before the checks. An editor can't simply be replaced while it is handling its own
    // key.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first->GetEnteredAbsoluteTime(), 360);
    // The first note now starts at 360 and the second still at 240, so their rows have changed
    // places.
    EXPECT_LT(f.RowOf(second), f.RowOf(first)) << "the row moved";
    EXPECT_EQ(f.List().GetEditedEvent(), f.List().GetRowEvent(f.List().GetCaretIndex()));
    ASSERT_NE(f.List().GetEditor(3), nullptr);

    // The duration of the edited note, with Enter.
    CMidiTrackEvent* edited = f.List().GetEditedEvent();
    // The editors were built anew after the move, so the duration editor is fetched from the list
    // here. Pointers from before the Enter key, such as the time editor, must not be used again.
    auto* duration = dynamic_cast<QLineEdit*>(f.List().GetEditor(3));
    ASSERT_NE(duration, nullptr);
    auto* note = dynamic_cast<CMidiNote*>(edited);
    ASSERT_NE(note, nullptr);
    const std::string longer = CMidiDurationParam::FormatLength(*note, 240);
    duration->setText(QString::fromStdString(longer));
    QTest::keyClick(duration, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    // From 360 a length of 240 reaches 600, so the note is split into 120 ticks before the bar
    // line and 120 after it. The tied duration adds the pieces up again.
    EXPECT_EQ(note->GetTiedDuration(1), 240) << "tied over the bar line at 480";
    EXPECT_NE(f.List().GetEditedEvent(), nullptr) << "the editors open again on the caret row";
    EXPECT_EQ(f.List().GetEditedEvent(), f.List().GetRowEvent(f.List().GetCaretIndex()));
}

TEST(MidiEventList, NoEditorsInActualPlaybackAndEditsEndWhenTheModeChanges)
{
    ListFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120);
    f.Show(1);
    f.List().ClickRow(f.RowOf(note));
    ASSERT_EQ(f.List().GetEditedEvent(), note);
    // The command switches the view to mode 0, actual playback. The open editors have to close at
    // once, and the click further down shows that selecting a row in this mode does not bring them
    // back.
    f.view->OnCommand(ID_MIDI_SHOW_ACTUAL_PLAYBACK);
    EXPECT_EQ(f.view->GetEditMode(), 0);
    EXPECT_EQ(f.List().GetEditedEvent(), nullptr);
    f.List().ClickRow(f.RowOf(note));
    EXPECT_EQ(f.List().GetEditedEvent(), nullptr);
}

// ---- commands and modes

TEST(MidiEventList, InActualPlaybackTheEditCommandsAreOffButDeleteAndTheTextCopyWork)
{
    ListFixture f;
    CMidiNote* a = f.doc.AddNote(1, 0, 120);
    CMidiNote* b = f.doc.AddNote(1, 240, 120);
    // The entered time becomes 60 while the note was added at 0, so the two times differ and the
    // copied text reveals which of them was used.
    a->SetEnteredTime(60); // written later than played
    f.Show(1);
    f.view->SetEditMode(0);
    f.Refresh();
    // A row is selected first, so the commands below are off because of the mode and not for want
    // of a selection.
    f.List().ClickRow(f.RowOf(a));
    for (int id : std::vector<int>{ID_MIDI_CUT, ID_MIDI_DELETE, ID_MIDI_PASTE, ID_MIDI_PASTE_SPECIAL,
                                   ID_MIDI_VELOCITY_DURATION, ID_MIDI_SNAP_FIRST + 3})
        EXPECT_FALSE(f.view->UpdateCommand(id)->enabled) << id;
    EXPECT_TRUE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled);
    // New does nothing: no dialog, no step.
    f.view->OnCommand(ID_EVENTLIST_NEW);
    EXPECT_EQ(f.Steps(), 0);

    f.view->OnCommand(ID_MIDI_COPY);
    // One caption line and one selected row make two lines. SkipEmptyParts drops the empty piece
    // after the final line break.
    const QStringList lines = QString::fromStdString(f.text.text).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Field 2, counted from 0, is the time, after type and voice. It holds the entered time even
    // though the list shows actual playback.
    EXPECT_EQ(lines[1].split('\t')[2].toStdString(), f.doc.GetMidi()->FormatTime(60)) << "the written time";

    // The Delete button deletes the marked event in either mode.
    f.view->GetButton(ID_EVENTLIST_DELETE_BUTTON)->click();
    EXPECT_EQ(f.Steps(), 1);
    // The second note moves up to the first row, which shows that the marked note was the one
    // deleted.
    EXPECT_EQ(f.RowOf(b), 0);
    EXPECT_EQ(Count(f.RowStatuses(), 0x90), 1);
}

TEST(MidiEventList, CopyPutsTheCaptionsAndTenTabSeparatedFieldsPerRowOnTheClipboard)
{
    ListFixture f;
    f.doc.AddNote(1, 0, 120);
    f.AddControl(1, 100);
    auto* bar = f.Track(1)->GetMeasure(0);
    auto tempo = std::make_unique<CMidiTempo>(f.doc.NewObjectId(), f.doc.GetMidi());
    bar->AddEvent(std::move(tempo));
    bar->SortEvents();
    f.Show(1);
    f.view->OnCommand(ID_MIDI_SELECT_ALL);
    const int rows = f.List().GetRowCount();
    // Note, controller and tempo give at least three rows. The exact number is left open and taken
    // from the list for the comparison below.
    ASSERT_GE(rows, 3);
    EXPECT_TRUE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled);
    f.view->OnCommand(ID_MIDI_COPY);
    const QString text = QString::fromStdString(f.text.text);
    EXPECT_TRUE(text.startsWith("Type\tVoice\tTime\tDuration\tPitch\tOther...\r\n"));
    EXPECT_TRUE(text.endsWith("\r\n"));
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), rows + 1);
    // Starts at 1 because the caption line has only six fields, with "Other..." standing for the
    // rest. Each event row has ten fields and therefore nine tabs.
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].count('\t'), 9) << lines[i].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(f.List().GetRowEvent(0)->GetParamText(0, 1))));
}

TEST(MidiEventList, CopyCutAndPasteGoToAFocusedInPlaceEditorAndLeaveTheEventsAlone)
{
    ListFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120);
    f.Show(1);
    f.view->show();
    // Qt gives keyboard focus only inside an active window, so the focus checks mean nothing until
    // the view is shown and active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    f.List().ClickRow(f.RowOf(note));
    auto* velocity = dynamic_cast<QLineEdit*>(f.List().GetEditor(5));
    ASSERT_NE(velocity, nullptr);
    velocity->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), velocity);
    velocity->setText("97");
    // Copy is enabled by a selection in the editor, so the text is selected as well as set.
    velocity->selectAll();
    const int rows = f.List().GetRowCount();

    EXPECT_TRUE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled);
    f.view->OnCommand(ID_MIDI_COPY);
    // This clipboard object receives the rows copied as text. The editor's own copy goes through
    // Qt's clipboard, so an empty text here means that the command went to the editor.
    EXPECT_TRUE(f.text.text.empty()) << "no rows were copied as text";
    f.view->OnCommand(ID_MIDI_CUT);
    EXPECT_EQ(velocity->text(), "");
    // Cutting left the editor empty, with nothing selected. The command follows the editor's state
    // here, although a row is still selected in the list.
    EXPECT_FALSE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled) << "nothing left to copy in the editor";
    f.view->OnCommand(ID_MIDI_PASTE);
    // The text cut a moment ago comes back, so cut and paste used the same clipboard. No step is
    // recorded, since the text has not been applied to the note.
    EXPECT_EQ(velocity->text(), "97");
    EXPECT_EQ(f.List().GetRowCount(), rows);
    EXPECT_EQ(f.Steps(), 0) << "the events were not cut or pasted";

    // Without the editor's focus the commands are the view's again.
    f.view->setFocus();
    f.view->OnCommand(ID_MIDI_COPY);
    EXPECT_FALSE(f.text.text.empty());
}

TEST(MidiEventList, ARemovedTrackGivesWayToTheNextElseThePreviousElseTheFrameCloses)
{
    ListFixture f(3);
    const int last = f.doc.part->GetTrackCount() - 1;
    f.Show(last - 1);
    // The hint is passed directly to the view and announces a removal that does not take place
    // here. The track is still in the part, so its neighbours can be found and the indices used
    // below stay valid.
    CMidiTrackRemoveHint first(kMidiHintTrackRemoving, f.Track(last - 1), f.Track(last - 1)->GetId());
    f.view->OnUpdate(nullptr, kMidiHintTrackRemoving, &first);
    EXPECT_EQ(f.view->GetTrack(), f.Track(last)) << "the next one";
    CMidiTrackRemoveHint lastGoes(kMidiHintTrackRemoving, f.Track(last), f.Track(last)->GetId());
    f.view->OnUpdate(nullptr, kMidiHintTrackRemoving, &lastGoes);
    // The previous track is the one announced first. It is still in the part, so it can be chosen
    // again.
    EXPECT_EQ(f.view->GetTrack(), f.Track(last - 1)) << "no next one: the previous";
    EXPECT_EQ(f.shell.closed, 0);

    // The only track of the document goes: the frame closes.
    ListFixture single(1);
    CMidiTrack* only = single.Track(single.doc.part->GetTrackCount() - 1);
    // Removes the other tracks one at a time. Track 0 goes first unless it is the one to keep, in
    // which case track 1 goes, so the loop ends with just that track.
    while (single.doc.part->GetTrackCount() > 1)
        single.doc.part->RemoveTrack(single.Track(0) == only ? single.Track(1) : single.Track(0), true);
    ASSERT_EQ(single.doc.part->GetTrackCount(), 1);
    single.view->SetTrack(only);
    CMidiTrackRemoveHint onlyGoes(kMidiHintTrackRemoving, only, only->GetId());
    single.view->OnUpdate(nullptr, kMidiHintTrackRemoving, &onlyGoes);
    EXPECT_EQ(single.view->GetTrack(), nullptr);
    // With no neighbour on either side the view lets go of its track and asks the shell to close
    // the frame, exactly once.
    EXPECT_EQ(single.shell.closed, 1);
}

TEST(MidiEventList, WithSynchronizeOnScrollingSendsTheTopRowsTimeToTheOtherViews)
{
    ListFixture f;
    for (int i = 0; i < 60; ++i)
        f.doc.AddNote(1, i * 40, 20);
    f.Show(1);
    // A second view on the same document, showing the same track, so equal top rows mean equal
    // times.
    CMidiEventList other(&f.doc, &f.doc);
    other.resize(700, 500);
    other.OnInitialUpdate();
    other.SetTrack(f.Track(1));
    QScrollBar* bar = f.view->GetList()->verticalScrollBar();
    // Acts on the scroll bar as a user would. Only this kind of scrolling is passed on to other
    // views, in contrast to ScrollToTime().
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(std::count(f.doc.midiCodes.begin(), f.doc.midiCodes.end(), 11), 0) << "setting off";

    f.shell.SetSettingBool(kSettingSynchronizeViews, true);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int top = f.List().GetTopIndex();
    ASSERT_GT(top, 0);
    // One code only, although the other list scrolled too: a view that scrolls because of the hint
    // does not send it on, or the two would keep answering each other.
    EXPECT_EQ(std::count(f.doc.midiCodes.begin(), f.doc.midiCodes.end(), 11), 1);
    EXPECT_EQ(other.GetList()->GetTopIndex(), top) << "the other list scrolled to the same time";
    // A scroll to a time (the hint, playback) sends nothing on.
    f.List().ScrollToTime(0);
    EXPECT_EQ(std::count(f.doc.midiCodes.begin(), f.doc.midiCodes.end(), 11), 1);
    f.shell.SetSettingBool(kSettingSynchronizeViews, false);
}

TEST(MidiEventList, FollowingPlaybackScrollsToThePartTime)
{
    ListFixture f;
    for (int i = 0; i < 60; ++i)
        f.doc.AddNote(1, i * 40, 20);
    f.Show(1);
    // The time 800 is the start of note 20, at 20 times 40 ticks, so the list can stop on it
    // exactly.
    CPlayTimeHint hint(f.doc.GetMidi(), {800}, 800, true, 0, true);
    f.view->OnUpdate(nullptr, kMidiHintPlayTime, &hint);
    EXPECT_EQ(f.List().GetTopIndex(), 0) << "Scroll when playing is off";
    // The same hint is sent before and after this click, so the box alone accounts for the
    // difference.
    f.view->GetCheckBox(ID_EVENTLIST_FOLLOW)->click();
    f.view->OnUpdate(nullptr, kMidiHintPlayTime, &hint);
    EXPECT_EQ(f.List().GetRowTime(f.List().GetTopIndex()), 800);
    // A time of -2 takes the route of the negative times below -1 and brings the last row to the
    // top.
    CPlayTimeHint ended(f.doc.GetMidi(), {-2}, 0, true, 0, true);
    f.view->OnUpdate(nullptr, kMidiHintPlayTime, &ended);
    EXPECT_EQ(f.List().GetTopIndex(), f.List().GetRowCount() - 1);
}

TEST(MidiEventList, PreviousAndNextStepThroughTheTracksAndTheTitleFollows)
{
    ListFixture f;
    const int last = f.doc.part->GetTrackCount() - 1;
    f.Show(last - 1);
    EXPECT_EQ(f.shell.title, f.Track(last - 1)->GetLabel(false));
    EXPECT_TRUE(f.view->UpdateCommand(ID_EVENTLIST_NEXT_TRACK)->enabled);
    f.view->GetButton(ID_EVENTLIST_NEXT_TRACK)->click();
    EXPECT_EQ(f.view->GetTrack(), f.Track(last));
    // On the last track there is nothing to step to, so the command is off and the view does not
    // wrap round to the first track.
    EXPECT_FALSE(f.view->UpdateCommand(ID_EVENTLIST_NEXT_TRACK)->enabled);
    EXPECT_EQ(f.shell.title, f.Track(last)->GetLabel(false));
    f.view->OnCommand(ID_EVENTLIST_PREVIOUS_TRACK);
    EXPECT_EQ(f.view->GetTrack(), f.Track(last - 1));
}

// ---- new events

TEST(MidiEventList, NewOffersNoNoteOffOrSysExWithAScoreAndMetaEventsOnlyOnTrackZero)
{
    ListFixture f(3, true);
    f.Show(1);
    std::vector<std::string> offered;
    WhenModalShows<CNewEventDialog>([&](CNewEventDialog& dialog) {
        // The entries are copied out while the dialog is open, because its lists are gone once the
        // command returns.
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            offered.push_back(dialog.GetTypeList()->item(i)->text().toStdString());
        dialog.reject();
    });
    f.view->OnCommand(ID_EVENTLIST_NEW);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "System Exclusive"), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Note On"), 1);
    EXPECT_EQ(f.Steps(), 0);

    f.Show(0);
    std::vector<std::string> meta;
    WhenModalShows<CNewEventDialog>([&](CNewEventDialog& dialog) {
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            offered.push_back(dialog.GetTypeList()->item(i)->text().toStdString());
        for (int i = 0; i < dialog.GetSubtypeList()->count(); ++i)
            meta.push_back(dialog.GetSubtypeList()->item(i)->text().toStdString());
        dialog.reject();
    });
    // Both scripts append to the same vector, so it is emptied before the second dialog opens. The
    // second script runs only inside the command below, which is why clearing it after registering
    // is early enough.
    offered.clear();
    f.view->OnCommand(ID_EVENTLIST_NEW);
    // Track 0 of a document with a score offers this type alone, and its subtypes shrink to the
    // two below.
    EXPECT_EQ(offered, std::vector<std::string>{"Meta Event"});
    EXPECT_EQ(meta, (std::vector<std::string>{"# Tempo", "# Time Signature"}));
}

TEST(MidiEventList, NewInsertsTheChosenKindAtTheCaretInOneStepAndEditsIt)
{
    ListFixture f;
    CMidiNote* note = f.doc.AddNote(1, 240, 120);
    f.Show(1);
    // Puts the caret on the note at 240. The new controller takes its time from that row, which is
    // checked below.
    f.List().ClickRow(f.RowOf(note));
    WhenModalShows<CNewEventDialog>([](CNewEventDialog& dialog) {
        // The type is chosen before the subtype, because selecting a type refills the subtype
        // list. Both are found by the number in the item data and not by their text.
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            if (dialog.GetTypeList()->item(i)->data(Qt::UserRole).toInt() == 0xB0)
                dialog.GetTypeList()->setCurrentRow(i);
        for (int i = 0; i < dialog.GetSubtypeList()->count(); ++i)
            if (dialog.GetSubtypeList()->item(i)->data(Qt::UserRole).toInt() == 7)
                dialog.GetSubtypeList()->setCurrentRow(i);
        dialog.accept();
    });
    f.view->OnCommand(ID_EVENTLIST_NEW);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Insert midi event");
    // A null result covers two failures: no row is being edited, or the edited event is of another
    // kind.
    auto* control = dynamic_cast<CMidiControlEvent*>(f.List().GetEditedEvent());
    ASSERT_NE(control, nullptr) << "the new event is edited in place";
    EXPECT_EQ(control->GetEnteredAbsoluteTime(), 240);
    EXPECT_EQ(control->GetController(), 7);
    EXPECT_NE(control->GetInstrument(), nullptr);

    // System exclusive: an event without data; 0xF7 inserts nothing.
    WhenModalShows<CNewEventDialog>([](CNewEventDialog& dialog) {
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            if (dialog.GetTypeList()->item(i)->data(Qt::UserRole).toInt() == 0xF0)
                dialog.GetTypeList()->setCurrentRow(i);
        dialog.accept();
    });
    f.view->OnCommand(ID_EVENTLIST_NEW);
    EXPECT_EQ(f.Steps(), 2);
    ASSERT_NE(f.List().GetEditedEvent(), nullptr);
    EXPECT_EQ(f.List().GetEditedEvent()->GetStatus(), 0xF0);
    WhenModalShows<CNewEventDialog>([](CNewEventDialog& dialog) {
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            if (dialog.GetTypeList()->item(i)->data(Qt::UserRole).toInt() == 0xF7)
                dialog.GetTypeList()->setCurrentRow(i);
        dialog.accept();
    });
    f.view->OnCommand(ID_EVENTLIST_NEW);
    // The count is still two, so accepting the dialog with 0xF7 leaves no empty step behind.
    EXPECT_EQ(f.Steps(), 2);
}

// On a track linked to a staff a new channel or meta event goes in with the bar written again
// from the score: undo takes it away and redo brings back what the step made, never a stray copy.
TEST(MidiEventList, NewEventsOnALinkedTrackAreUndoneAndRedoneOnce)
{
    // Kinds with their controller or meta type: pressures, a controller, pitch bend, a text,
    // a lyric (its bar holds no other channel event) and a key signature.
    const std::pair<int, int> kinds[] = {{0xA0, 0}, {0xB0, 7},  {0xD0, 0},   {0xE0, 0},
                                         {0xFF, 1}, {0xFF, 5}, {0xFF, 0x59}};
    // Every kind gets a new score, view and history, so the undo count starts at zero and one kind
    // can't disturb the next.
    for (const auto& [kind, subtype] : kinds) {
        // Packs both numbers into one for the failure message: controller 7 gives 176 * 1000 + 7 =
        // 176007.
        SCOPED_TRACE(kind * 1000 + subtype);
        CRecordingShell shell;
        sync_test::CSyncedScore s(1, 2);
        s.AddNote(&s.Direct(), 0, 0, 2000, sync_test::kHalf, 0);
        // The MIDI form must be up to date with the score before the first snapshot. Pending
        // regeneration would otherwise run later and look like a change made by the insertion.
        s.Midi().FlushRegenerationQueues();
        CMidiTrack* track = s.MidiMeasure(0, 0)->GetTrack();
        ASSERT_NE(track->GetStaff(), nullptr);
        CMidiEventList view(nullptr, &s.doc);
        view.resize(700, 500);
        view.OnInitialUpdate();
        view.SetTrack(track);
        // The state is recorded twice, as a readable dump of the MIDI form and as bytes, and undo
        // has to restore both.
        const std::string before = sync_test::Dump(s.Midi());
        const std::vector<uint8_t> beforeBytes = s.Bytes();
        // Compares only the high half of the status, so the channel does not matter: 0xB3 counts
        // as 0xB0. For the meta kinds 0xFF is reduced to 0xF0, which counts every event from 0xF0
        // up.
        const auto count = [track, kind] {
            int found = 0;
            for (int m = 0; m < track->GetMeasureCount(); ++m)
                for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
                    found += (track->GetMeasure(m)->GetEvent(e)->GetStatus() & 0xF0) == (kind & 0xF0);
            return found;
        };
        const int initial = count();
        bool offered = false;
        WhenModalShows<CNewEventDialog>([&, kind = kind, subtype = subtype](CNewEventDialog& dialog) {
            for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
                if (dialog.GetTypeList()->item(i)->data(Qt::UserRole).toInt() == kind) {
                    dialog.GetTypeList()->setCurrentRow(i);
                    offered = true;
                }
            for (int i = 0; i < dialog.GetSubtypeList()->count(); ++i)
                if (dialog.GetSubtypeList()->item(i)->data(Qt::UserRole).toInt() == subtype)
                    dialog.GetSubtypeList()->setCurrentRow(i);
            dialog.accept();
        });
        view.OnCommand(ID_EVENTLIST_NEW);
        // Without the wanted type in the list the script would accept whatever was current, and
        // the test would go on with the wrong kind.
        ASSERT_TRUE(offered);
        ASSERT_EQ(s.History().UndoCount(), 1);
        const int inserted = count();
        // Writing the bar again from the score must not leave a second copy beside the new event,
        // so the count may grow by one at most.
        EXPECT_LE(inserted, initial + 1) << sync_test::Dump(s.Midi());
        const std::string done = sync_test::Dump(s.Midi());
        const std::vector<uint8_t> doneBytes = s.Bytes();
        // The second round starts from a redone state and not from the original insertion, so it
        // catches a redo that looks right but can't be undone cleanly.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(s.History().Undo(), 1);
            EXPECT_EQ(count(), initial);
            EXPECT_EQ(sync_test::Dump(s.Midi()), before);
            EXPECT_EQ(s.Bytes(), beforeBytes);
            ASSERT_EQ(s.History().Redo(), 1);
            // Redo is compared with the state right after the insertion, in number, dump and
            // bytes, so an extra copy or a lost event would show.
            EXPECT_EQ(count(), inserted);
            EXPECT_EQ(sync_test::Dump(s.Midi()), done);
            EXPECT_EQ(s.Bytes(), doneBytes);
        }
    }
}
