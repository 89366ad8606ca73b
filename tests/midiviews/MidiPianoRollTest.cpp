// The piano roll: key rows, the keyboard lane, note and marker rectangles,
// the voice combo, track removal, program-change insertion, and the mouse:
// edge drags, moves, drawn notes, key audition and the rubber band.

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiInstrument.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiParamControls.h"
#include "midiviews/MidiPianoRoll.h"
#include "playback/MidiPortManager.h"
#include "playback/NoteAudition.h"
#include "score/symbols/Note.h"
#include "MidiViewTestSupport.h"

using namespace sync_test;

namespace {

// Calls the roll's mouse handlers directly with window points, for both buttons, so a drag can be
// played through step by step without Qt events.
class CRollProbe : public CMidiPianoRoll {
public:
    using CMidiPianoRoll::CMidiPianoRoll;
    Qt::CursorShape Hover(QPoint p) { return RollHover(p.x(), p.y()); }
    // The hover at the same point settles the item and the edge code under the pointer before the
    // press, as it would for a real mouse.
    void Down(QPoint p)
    {
        RollHover(p.x(), p.y());
        RollLeftDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { RollLeftUp(p); }
    void RightDown(QPoint p)
    {
        RollHover(p.x(), p.y());
        RollRightDown(p);
    }
    void RightUp(QPoint p) { RollRightUp(p); }
};

struct RollFixture {
    // With a score the document keeps track 0 apart: the roll shows track 1.
    explicit RollFixture(int tracks = 3, int bars = 6) : doc(bars, tracks, true)
    {
        view = std::make_unique<CRollProbe>(&doc, &doc);
        view->resize(900, 600);
        view->OnInitialUpdate();
    }
    // Notes are added to the document behind the view's back, so rectangles have to be rebuilt
    // before a test looks for them.
    void Refresh() { view->OnUpdate(nullptr, kMidiHintFull, nullptr); }
    CMidiTrack* Track(int index) { return doc.part->GetTrack(index); }
    // Gives the event's rectangle in window coordinates, or an empty one if the view has none for
    // it. It depends on the current scales and scroll position, so it is taken again after either
    // changes.
    QRect NoteRect(CMidiTrackEvent* note) const
    {
        CMidiRect* item = view->FindRect(note);
        return item ? view->DocToClientRect(item->GetDocRect()) : QRect();
    }
    // The window y of a key's row centre.
    int KeyY(int key) const { return view->TimeToClient(0, 32640 - 256 * key).y(); }
    // Returns the first row of the action list as the latest label, or an empty string when
    // nothing was recorded.
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }
    int Steps() { return doc.GetHistory().UndoCount(); }
    // Fixed scales: 0.25 pixels a tick, 0.1 a row unit, at the top left.
    void FixScales()
    {
        // Scales come first, because the scroll position is in pixels and means something else at
        // another scale. A key row is then 256 * 0.1 = 25.6 pixels high, and 480 ticks are 120
        // pixels wide.
        view->SetScales(0.25, 0.1);
        view->ScrollToPosition(QPoint(0, 0));
        Refresh();
    }

    CRecordingShell shell;
    CTestMidiDoc doc;
    // Declared last so that it goes first: as it is destroyed the view still reaches into the
    // document to give up its place as record target.
    std::unique_ptr<CRollProbe> view;
};

// Audition brings up the port manager, whose channel allocation would stay for later tests.
struct CAuditionScope {
    // Stops the sound before the manager that plays it is destroyed. A test declares this ahead of
    // its fixture, so the view is already gone by then.
    ~CAuditionScope()
    {
        StopNoteAudition();
        CMidiPortManager::Destroy();
    }
};

// Demands that every component is low, so that mid greys and strong colours do not count as black.
bool IsDark(const QColor& c)
{
    return c.red() < 64 && c.green() < 64 && c.blue() < 64;
}

} // namespace

// ---- layout

TEST(MidiPianoRoll, ATrackWithoutNotesFitsKeys48To72HalfARowBelowTheTop)
{
    RollFixture f;
    ASSERT_EQ(f.view->GetTrack(), f.Track(1)) << "track 0 stays apart in a score document";
    EXPECT_EQ(f.view->GetRowCount(), 128);
    // The ruler takes the top of the viewport; the key rows share what is left.
    const int data = f.view->viewport()->height() - f.view->GetRulerHeight();
    const double rowPixels = 256 * f.view->GetRowScale();
    // Keys 48 to 72 are 25 rows. Half a row of space above and below makes 26 rows for the full
    // height, which is also why key 72 starts half a row down.
    EXPECT_NEAR(26 * rowPixels, data, 1e-6);
    const int top72 = f.view->TimeToClient(0, (127 - 72) * 256).y() - f.view->GetRulerHeight();
    EXPECT_NEAR(top72, rowPixels / 2, 1.0);
    // KeyY gives the centre of a row and PitchAtY has to lead back from there to the same key.
    EXPECT_EQ(f.view->PitchAtY(f.KeyY(60)), 60);
    EXPECT_EQ(f.view->PitchAtY(f.KeyY(72)), 72);
}

TEST(MidiPianoRoll, KeyLaneDrawsWhiteAndBlackKeysAndNamesTheCs)
{
    RollFixture f;
    f.FixScales();
    // Scrolls 60 rows off the top, so the view begins at key 127 - 60 = 67 and the keys tested
    // here are on screen.
    f.view->ScrollVertical(static_cast<int>(60 * 256 * 0.1)); // keys around 60 in view
    const QImage image = f.view->Render();
    const int w = f.view->GetHeaderWidth();
    ASSERT_EQ(w, 100);
    // Rows run downwards from key 127, so the top of one key's row is also the bottom of the next
    // higher key's row.
    auto rowTop = [&](int key) { return f.view->TimeToClient(0, (127 - key) * 256).y(); };
    // Key 61: black over the left three quarters, white beside it.
    const int y61 = rowTop(61) + 5;
    // With a lane 100 pixels wide the black key ends at 75. The samples at 73 and 80 lie on either
    // side of that end.
    EXPECT_TRUE(IsDark(image.pixelColor(10, y61)));
    EXPECT_TRUE(IsDark(image.pixelColor(w * 3 / 4 - 2, y61)));
    EXPECT_EQ(image.pixelColor(w * 3 / 4 + 5, y61), QColor(Qt::white));
    // The boundary line of the white keys behind it shows only in the right quarter.
    const int middle61 = (rowTop(61) + rowTop(60)) / 2;
    EXPECT_TRUE(IsDark(image.pixelColor(w * 7 / 8, middle61)));
    // Key 60 is white with its name "C-5" at the right; key 62 has no name.
    const int y60 = rowTop(60) + 5;
    EXPECT_EQ(image.pixelColor(10, y60), QColor(Qt::white));
    // Counts dark pixels in the right half of a key. It keeps 4 pixels away from the row's edges
    // and 8 from the end of the lane, so border lines are not taken for text.
    auto darkIn = [&](int key) {
        int dark = 0;
        for (int y = rowTop(key) + 4; y < rowTop(key - 1) - 4; ++y)
            for (int x = w / 2; x < w - 8; ++x)
                dark += IsDark(image.pixelColor(x, y));
        return dark;
    };
    EXPECT_GT(darkIn(60), 5);
    EXPECT_EQ(darkIn(62), 0);
    EXPECT_EQ(MidiNoteName(60), "C-5");
}

TEST(MidiPianoRoll, NoteHeightGrowsWithVelocityAroundTheRowCentre)
{
    RollFixture f;
    CMidiNote* quiet = f.doc.AddNote(1, 0, 240, 60);
    CMidiNote* loud = f.doc.AddNote(1, 480, 240, 64);
    CMidiNote* mid = f.doc.AddNote(1, 960, 240, 67);
    quiet->SetVelocities(0, 0);
    loud->SetVelocities(127, 127);
    mid->SetVelocities(64, 64);
    f.Refresh();
    struct Case {
        CMidiNote* note;
        int half;
    } cases[] = {{quiet, 3}, {loud, 128}, {mid, 64}};
    // The half height follows the velocity: 64 gives 64 units and 127 fills the row with 128.
    // Velocity 0 still gets 3, so a silent note stays visible and can be grabbed.
    for (const Case& c : cases) {
        CMidiRect* item = f.view->FindRect(c.note);
        ASSERT_NE(item, nullptr);
        // Row 127 - key starts at that many times 256, and its centre is 128 further: 127 * 256 +
        // 128 = 32640. For key 64 this is 16256, so at full velocity the note runs from 16128 to
        // 16384, exactly its row.
        const int centre = 32640 - 256 * c.note->GetKey();
        EXPECT_EQ(item->top, centre - c.half) << c.note->GetKey();
        EXPECT_EQ(item->bottom, centre + c.half) << c.note->GetKey();
        EXPECT_EQ(item->left, c.note->GetTime());
        EXPECT_EQ(item->right - item->left, 240);
    }
    // Drawn at computed pixels in the data area.
    f.FixScales();
    f.view->ScrollVertical(static_cast<int>(60 * 256 * 0.1));
    const QImage image = f.view->Render();
    // Taken after scaling and scrolling, because both move the window rectangle. The sample 6
    // pixels past the right end shows that the drawing stops with the note.
    const QRect r = f.NoteRect(loud);
    EXPECT_TRUE(IsDark(image.pixelColor(r.center()))) << "instrument-less notes are black";
    EXPECT_FALSE(IsDark(image.pixelColor(r.right() + 6, r.center().y())));
}

TEST(MidiPianoRoll, ABarPlayedTwiceHasTwoColumnsTheSecondEmpty)
{
    RollFixture f(3, 3); // bars of 480 ticks
    CMidiNote* note = f.doc.AddNote(1, 480 + 120, 240, 60);
    CMidiMeasure* measure = note->GetMeasure();
    // The measure takes over the event and returns a pointer to its base type, hence the cast.
    auto* change = static_cast<CMidiProgramChange*>(
        measure->AddEvent(std::make_unique<CMidiProgramChange>(f.doc.NewObjectId())));
    change->SetTimeAndData(240, 240);
    // Two passes over the bar make a second column for the same measure: columns 0, 1, 1 again, 2.
    measure->GetSystem()->SetPasses(2);
    ASSERT_EQ(f.doc.part->GetSystem(1), measure->GetSystem());
    f.Refresh();
    const auto& rows = f.view->GetRowRects(0);
    ASSERT_EQ(rows.size(), 4u) << "three bars, the second twice";
    ASSERT_EQ(f.view->GetStripRects().size(), 4u);
    EXPECT_EQ(rows[1]->GetMeasure(), rows[2]->GetMeasure());
    // The events get their rectangles in the first pass alone. Otherwise one note would have two
    // rectangles and FindRect no single answer.
    EXPECT_EQ(rows[1]->GetItems().size(), 1u);
    EXPECT_TRUE(rows[2]->GetItems().empty());
    EXPECT_EQ(f.view->GetStripRects()[1]->GetItems().size(), 1u);
    EXPECT_TRUE(f.view->GetStripRects()[2]->GetItems().empty());
    // The columns join without a gap, so the bar after the repeat begins where the second pass
    // ends.
    EXPECT_EQ(rows[2]->left, rows[1]->right);
    EXPECT_EQ(rows[3]->left, rows[2]->right);
}

TEST(MidiPianoRoll, ANoteOfNoLengthIsSkippedAndTheRestOfTheBarShows)
{
    RollFixture f;
    CMidiNote* empty = f.doc.AddNote(1, 0, 240, 60);
    CMidiNote* later = f.doc.AddNote(1, 480, 240, 62);
    empty->SetDuration(0);
    // Both lengths are cleared, so neither the duration nor the entered one can give the note a
    // width.
    empty->SetEnteredDuration(0);
    f.Refresh();
    EXPECT_EQ(f.view->FindRect(empty), nullptr);
    EXPECT_NE(f.view->FindRect(later), nullptr);
}

TEST(MidiPianoRoll, ProgramChangeMarkersSitInTheRulersLowerHalf)
{
    RollFixture f;
    f.FixScales();
    CMidiMeasure* measure = f.Track(1)->GetMeasure(0);
    auto* change = static_cast<CMidiProgramChange*>(
        measure->AddEvent(std::make_unique<CMidiProgramChange>(f.doc.NewObjectId())));
    change->SetTimeAndData(240, 240);
    f.Refresh();
    CMidiRect* item = f.view->FindRect(change);
    ASSERT_NE(item, nullptr);
    const QRect marker = f.view->GetProgramChangeRect(item);
    const int ruler = f.view->GetRulerHeight();
    EXPECT_EQ(marker.top(), ruler / 2);
    // A time of 240 ticks at 0.25 is 60 pixels to the right of the lane. The 1 is added because
    // the right side of a QRect is its last pixel, one less than left plus width.
    EXPECT_EQ((marker.left() + marker.right() + 1) / 2, f.view->GetHeaderWidth() + 60);
    const QImage image = f.view->Render();
    EXPECT_TRUE(IsDark(image.pixelColor(f.view->GetHeaderWidth() + 60, ruler / 2 + 2)));
    // Hovering it in edit mode makes it the movable item.
    EXPECT_EQ(f.view->Hover(QPoint(f.view->GetHeaderWidth() + 60, ruler / 2 + 2)), Qt::SizeAllCursor);
    // The marker is found through the same hover path as a note, so the item under the pointer is
    // the rectangle that FindRect returned.
    EXPECT_EQ(f.view->GetHoveredItem(), item);
    EXPECT_EQ(f.view->GetEdgeCode(), 15);
}

// ---- the shown track

TEST(MidiPianoRoll, DeletingTheShownTrackShowsTheNextThenThePreviousThenCloses)
{
    RollFixture f(3);
    CEditTransaction* transaction = f.doc.GetEditTransaction();
    ASSERT_NE(transaction, nullptr);
    // Both pointers are fetched before anything is deleted, since a deletion shifts the indices of
    // the tracks behind it.
    CMidiTrack* second = f.Track(2);
    CMidiTrack* third = f.Track(3);
    f.view->SetTrack(second);
    transaction->Begin(0);
    second->DeleteTrackAsEdit(transaction);
    transaction->End();
    EXPECT_EQ(f.view->GetTrack(), third) << "the next track";
    CMidiTrack* first = f.Track(1);
    transaction->Begin(0);
    third->DeleteTrackAsEdit(transaction);
    transaction->End();
    EXPECT_EQ(f.view->GetTrack(), first) << "the previous one after the last";
    // A track was left to show after both deletions, so the frame stays open and just takes the
    // title of the new track.
    EXPECT_EQ(f.shell.closed, 0);
    EXPECT_EQ(f.shell.title, first->GetLabel(false));
}

TEST(MidiPianoRoll, RemovingTheOnlyTrackClosesTheFrame)
{
    CRecordingShell shell;
    CTestMidiDoc doc(2, 0, false); // the base track alone
    doc.OpenEditTransaction();
    CRollProbe view(&doc, &doc);
    view.resize(600, 400);
    view.OnInitialUpdate();
    ASSERT_EQ(doc.part->GetTrackCount(), 1);
    CMidiTrack* only = doc.part->GetTrack(0);
    view.SetTrack(only);
    ASSERT_EQ(view.GetTrack(), only);
    // Only the announcement is sent; the track itself stays in the document. The view has to leave
    // the announced track because of the hint, and with no other track to turn to it closes the
    // frame.
    CMidiTrackRemoveHint hint(kMidiHintTrackRemoving, only, only->GetId());
    view.OnUpdate(nullptr, kMidiHintTrackRemoving, &hint);
    EXPECT_EQ(view.GetTrack(), nullptr);
    EXPECT_EQ(shell.closed, 1);
}

TEST(MidiPianoRoll, TheComboOffersChannelsOrVoicesAndKeepsItsIndexModuloTheCount)
{
    CSyncedScore s(2, 2);
    CMidiPart* part = s.Midi().GetPart(0);
    CEditTransaction& direct = s.Direct();
    (void)direct;
    // Whether a track has a staff decides what the combo offers: 16 channels without one, 4 voices
    // with one.
    CMidiTrack* own = part->GetTrack(0); // the base track has no staff
    ASSERT_EQ(own->GetStaff(), nullptr);
    CRecordingShell shell;
    CRollProbe view(nullptr, &s.doc);
    view.resize(600, 400);
    view.OnInitialUpdate();
    view.SetTrack(own);
    CColorCombo* combo = view.GetVoiceCombo();
    ASSERT_EQ(combo->count(), 16);
    for (int channel : {0, 9, 15}) {
        EXPECT_EQ(combo->itemText(channel).toStdString(), std::to_string(channel + 1));
        EXPECT_EQ(combo->GetEntry(channel)->colour, GetMidiChannelColor(channel));
    }
    combo->setCurrentIndex(13);
    // Called directly in place of a user's choice, so that the roll takes over the index just set
    // in the combo.
    view.OnVoiceSelChange();
    EXPECT_EQ(view.GetTrackItem(), 13);
    CMidiTrack* linked = part->GetTrack(1);
    ASSERT_NE(linked->GetStaff(), nullptr);
    // The refilled combo has four entries, so the old index 13 cannot stay. 13 modulo 4 = 1 is
    // kept both as the track item and as the selected row.
    view.SetTrack(linked);
    ASSERT_EQ(combo->count(), 4);
    for (int voice = 0; voice < 4; ++voice)
        EXPECT_EQ(combo->GetEntry(voice)->colour, s.Midi().GetSettingDword(1554 + voice));
    EXPECT_EQ(view.GetTrackItem(), 1) << "13 modulo 4";
    EXPECT_EQ(combo->currentIndex(), 1);
}

// ---- program change insertion

TEST(MidiPianoRoll, InsertProgramChangeReusesOneAtTheTimeElseCopiesThePreviousOne)
{
    CAuditionScope noAllocation; // channels as asked
    // Removes a manager that an earlier test may have left; the scope above removes one that
    // appears during this test.
    CMidiPortManager::Destroy();
    RollFixture f;
    CMidiTrack* track = f.Track(1);
    bool opened = true;
    // Without an earlier one: program 0 on a new instrument of the chosen channel.
    CMidiProgramChange* first = InsertProgramChangeAtTime(&f.doc, track, 5, 480, opened);
    ASSERT_NE(first, nullptr);
    // True means that the call left a transaction open. The caller has to end it, which lets
    // further edits of the new event join the same step.
    EXPECT_TRUE(opened);
    f.doc.GetEditTransaction()->End();
    ASSERT_NE(first->GetInstrument(), nullptr);
    EXPECT_EQ(first->GetInstrument()->GetChannel(), 5);
    EXPECT_EQ(first->GetProgram(), 0);
    EXPECT_EQ(first->GetEnteredAbsoluteTime(), 480);
    EXPECT_EQ(f.LastLabel(), "Insert midi event");
    const int steps = f.Steps();

    // At the same time: the existing one, no transaction.
    CMidiProgramChange* again = InsertProgramChangeAtTime(&f.doc, track, 5, 480, opened);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(opened);
    // With an existing event nothing was begun, so there must be no End here either; the level is
    // already back at 0.
    EXPECT_EQ(f.doc.GetEditTransaction()->GetLevel(), 0);
    EXPECT_EQ(f.Steps(), steps);

    // Later (in a bar that must be appended): the previous one's instrument and program.
    CMidiProgramChange* later = InsertProgramChangeAtTime(&f.doc, track, 2, 480 * 4 * 8, opened);
    ASSERT_NE(later, nullptr);
    f.doc.GetEditTransaction()->End();
    // Channel 2 was asked for, but the earlier program change wins: its instrument on channel 5
    // and its program are taken over. The requested channel matters only when there is nothing to
    // copy.
    EXPECT_EQ(later->GetInstrument(), first->GetInstrument());
    EXPECT_EQ(later->GetProgram(), first->GetProgram());
    EXPECT_EQ(later->GetEnteredAbsoluteTime(), 480 * 4 * 8);
    EXPECT_GE(f.doc.part->GetSystemCount(), 9);
}

TEST(MidiPianoRoll, ProgramChangeCommandRunsTheEventDialogOnTheInsertedEvent)
{
    RollFixture f;
    f.doc.GetMidi()->SetPlayStartTime(960);
    // One answer for each call of the dialog, used up from the front: first cancel, then OK.
    std::vector<int> results = {kMidiEventEditCancel, kMidiEventEditOk};
    std::vector<CMidiTrackEvent*> seen;
    // The editor sees the event already in its track, with the transaction still open. Cancelling
    // therefore has to take the insertion back, and accepting has to close it as one step.
    SetMidiEventEditor([&](CMidiTrackEvent* event, QWidget*, CEditTransaction* transaction, int flags) {
        EXPECT_NE(transaction, nullptr);
        EXPECT_EQ(flags, 1);
        seen.push_back(event);
        const int result = results.front();
        results.erase(results.begin());
        return result;
    });
    f.view->OnCommand(ID_MIDI_PROGRAM_CHANGE);
    EXPECT_EQ(f.Steps(), 0) << "cancelled";
    EXPECT_EQ(f.Track(1)->GetMeasure(2)->GetEventCount(), 0) << "bars of 480 ticks: 960 is bar 3";
    f.view->OnCommand(ID_MIDI_PROGRAM_CHANGE);
    // Reset before the first ASSERT that could leave the test, because the lambda refers to locals
    // that end with it.
    SetMidiEventEditor(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(f.Steps(), 1);
    ASSERT_EQ(f.Track(1)->GetMeasure(2)->GetEventCount(), 1) << "at the play start";
    // The cancelled event is counted but not looked into, since it is no longer in the track. The
    // accepted one must be the very object the dialog was given.
    EXPECT_EQ(f.Track(1)->GetMeasure(2)->GetEvent(0), seen.back());
}

TEST(MidiPianoRoll, RecordCommandsStoreTheViewAsRecordTarget)
{
    RollFixture f;
    const CMidiPerTrackView* self = f.view.get();
    // The two commands share one target. Choosing the inactive mode switches to it and keeps the
    // view as target; choosing the active mode again clears the target.
    f.view->OnCommand(ID_MIDI_RECORD);
    EXPECT_EQ(f.doc.GetRecordTarget(0), self);
    EXPECT_EQ(f.doc.GetRecordMode(), 0);
    EXPECT_EQ(f.view->UpdateCommand(ID_MIDI_RECORD)->checked, 1);
    f.view->OnCommand(ID_MIDI_VIRTUAL_DRUM_KIT);
    EXPECT_EQ(f.doc.GetRecordMode(), 1);
    EXPECT_EQ(f.view->UpdateCommand(ID_MIDI_VIRTUAL_DRUM_KIT)->checked, 1);
    EXPECT_EQ(f.view->UpdateCommand(ID_MIDI_RECORD)->checked, 0);
    f.view->OnCommand(ID_MIDI_RECORD); // from drum-kit mode: the view becomes the normal target
    EXPECT_EQ(f.doc.GetRecordTarget(0), self);
    EXPECT_EQ(f.doc.GetRecordMode(), 0);
    f.view->OnCommand(ID_MIDI_RECORD);
    EXPECT_EQ(f.doc.GetRecordTarget(0), nullptr);
    f.view->OnCommand(ID_MIDI_VIRTUAL_DRUM_KIT);
    // Destroys the view while it is the record target. Without the clean-up the document would
    // keep a pointer to a dead view.
    f.view.reset();
    EXPECT_EQ(f.doc.GetRecordTarget(0), nullptr) << "the view takes itself off as it goes";
}

// ---- mouse

TEST(MidiPianoRollMouse, VelocityEdgesChangeLiveAndClampInOneStep)
{
    // One pixel is 10 units of height at this scale, and thus 10 steps of velocity. Pulling the
    // top down by 3 gives 80 - 30 = 50. Ten pixels outwards would give 180 and twenty inwards
    // -120, so those stop at 127 and 0.
    struct Case {
        bool top;
        int dy;
        int expected;
    } cases[] = {{true, -10, 127}, {true, 3, 50}, {false, 10, 127}, {false, -20, 0}};
    for (const Case& c : cases) {
        RollFixture f;
        f.FixScales();
        CMidiNote* note = f.doc.AddNote(1, 0, 480, 124 - 60); // near the top of the view
        note->SetVelocities(80, 80);
        f.Refresh();
        const QRect r = f.NoteRect(note);
        ASSERT_TRUE(r.isValid());
        // The lower edge is one past bottom(), since a QRect counts its last pixel as inside.
        const QPoint grab(r.center().x(), c.top ? r.top() : r.bottom() + 1);
        f.view->Down(grab);
        ASSERT_EQ(f.view->GetEditKind(), 44143) << c.top;
        // Goes pixel by pixel, so the velocity changes many times during the drag. The history
        // must still show a single step.
        for (int step = 1; step <= std::abs(c.dy); ++step)
            f.view->Move(grab + QPoint(0, c.dy > 0 ? step : -step));
        f.view->Up(grab + QPoint(0, c.dy));
        EXPECT_EQ(note->GetVelocity(), c.expected) << c.top << " " << c.dy;
        EXPECT_EQ(f.Steps(), 1);
        EXPECT_EQ(f.LastLabel(), "Change note velocity");
    }
}

TEST(MidiPianoRollMouse, StartEdgePastTheEndStopsBeforeItAndKeepsTheEnd)
{
    RollFixture f;
    f.FixScales();
    f.doc.GetMidi()->SetSnap(22406); // a sixteenth: 120 ticks
    CMidiNote* note = f.doc.AddNote(1, 480, 480, 100);
    f.Refresh();
    const QRect r = f.NoteRect(note);
    const QPoint grab(r.left(), r.center().y());
    f.view->Down(grab);
    ASSERT_EQ(f.view->GetEditKind(), 44152);
    // 20 pixels before the end are 80 ticks, so the snapped start is still in front of 960.
    f.view->Move(QPoint(r.right() - 20, grab.y()));
    const int last = f.view->GetCurrentDragTime();
    EXPECT_LT(last, 960);
    // Now 60 pixels, or 240 ticks, beyond the end. A start there would give a negative length, so
    // the last valid time is kept and the release uses it.
    f.view->Move(QPoint(r.right() + 60, grab.y()));
    EXPECT_EQ(f.view->GetCurrentDragTime(), last) << "past the end keeps the last valid time";
    f.view->Up(QPoint(r.right() + 60, grab.y()));
    EXPECT_EQ(note->GetAbsoluteTime(), last);
    // The start moves against a fixed end: whatever is cut from the front comes off the length.
    EXPECT_EQ(note->GetAbsoluteTime() + note->GetTiedDuration(0), 960);
    EXPECT_EQ(f.LastLabel(), "Change note start time");
}

TEST(MidiPianoRollMouse, AClickMarksTheNoteAndMovesThePlayStartWithoutAStep)
{
    RollFixture f;
    f.FixScales();
    CMidiNote* note = f.doc.AddNote(1, 500, 480, 100);
    f.Refresh();
    // The centre of the note lies near tick 740, yet the play start is expected from the note's
    // own start, 500, snapped to the grid. It does not follow the pointer.
    const QPoint inside = f.NoteRect(note).center();
    f.view->Down(inside);
    ASSERT_EQ(f.view->GetEditKind(), 44154);
    f.view->Up(inside);
    EXPECT_TRUE(note->IsMarked());
    EXPECT_EQ(f.doc.GetMidi()->GetPlayStartTime(), f.view->SnapTime(500, 0));
    // Marking and moving the play start are not edits, so a drag that never moved leaves no entry.
    EXPECT_EQ(f.Steps(), 0);
    EXPECT_EQ(f.view->GetEditKind(), 0);
}

TEST(MidiPianoRollMouse, ARightDragFromRightToLeftDrawsANoteInOneStep)
{
    RollFixture f;
    f.FixScales();
    f.doc.GetMidi()->SetSnap(22404); // an eighth: 240 ticks
    f.view->GetVoiceCombo()->setCurrentIndex(6);
    f.view->OnVoiceSelChange();
    const int y = f.KeyY(110);
    // Only the x of these points is used; the key comes from the row of 110. On the 240 grid 1450
    // becomes 1440 and 500 becomes 480, and since the drag runs backwards the release gives the
    // start.
    const QPoint press = f.view->TimeToClient(1450, 0);
    const QPoint release = f.view->TimeToClient(500, 0);
    f.view->RightDown(QPoint(press.x(), y));
    ASSERT_EQ(f.view->GetEditKind(), 44186);
    f.view->Move(QPoint(release.x(), y));
    f.view->RightUp(QPoint(release.x(), y));
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Add note in midi view");
    CMidiTrack* track = f.Track(1);
    CMidiNote* drawn = nullptr;
    // The drawn note spans two bars and may be stored as tied pieces. The search stops at the
    // first bar with a note and goes to the head of the tie, where start and full length can be
    // read.
    for (int m = 0; m < track->GetMeasureCount() && !drawn; ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
            if (auto* note = dynamic_cast<CMidiNote*>(track->GetMeasure(m)->GetEvent(e)))
                drawn = note->GetFirstTiedNote();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->GetAbsoluteTime(), 480);
    EXPECT_EQ(drawn->GetTiedDuration(0), 1440 - 480);
    EXPECT_EQ(drawn->GetKey(), 110);
    EXPECT_EQ(drawn->GetVelocity(), 85);
    // The combo index 6 is reduced to one of four voices: 6 modulo 4 = 2.
    EXPECT_EQ(drawn->GetVoice(), 6 % 4);
    EXPECT_TRUE(drawn->IsMarked());
    // The track had no instrument: a new one on channel 0 came in the same step.
    ASSERT_NE(drawn->GetInstrument(), nullptr);
    EXPECT_EQ(drawn->GetInstrument()->GetChannel(), 0);
    const int instruments = f.doc.GetMidi()->GetInstrumentList()->GetCount();
    // One undo must remove the instrument as well as all pieces of the note, as both came in with
    // the same step.
    f.view->OnCommand(ID_MIDI_UNDO);
    EXPECT_EQ(f.doc.GetMidi()->GetInstrumentList()->GetCount(), instruments - 1);
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
            EXPECT_EQ(dynamic_cast<CMidiNote*>(track->GetMeasure(m)->GetEvent(e)), nullptr);
}

TEST(MidiPianoRollMouse, ARightClickWithoutMovingDrawsNothing)
{
    RollFixture f;
    f.FixScales();
    const QPoint at = f.view->TimeToClient(480, 32640 - 256 * 110);
    f.view->RightDown(at);
    // Released where it was pressed, so the note would have no length. The drag has to end and
    // leave the history empty.
    f.view->RightUp(at);
    EXPECT_EQ(f.Steps(), 0);
    EXPECT_FALSE(f.view->IsDragging());
}

TEST(MidiPianoRollMouse, TheKeyboardLaneSoundsBlackKeysAndTheWhiteKeysBesideThem)
{
    // Declared before the fixture, so it cleans up after the view has gone.
    CAuditionScope audition;
    RollFixture f;
    f.FixScales();
    f.view->ScrollVertical(static_cast<int>(60 * 256 * 0.1));
    const int w = f.view->GetHeaderWidth();
    auto rowTop = [&](int key) { return f.view->TimeToClient(0, (127 - key) * 256).y(); };
    // The lower key lies further down, so its top minus that of the key above gives the row
    // height.
    const int rowHeight = rowTop(60) - rowTop(61);
    struct Case {
        int x, y, key;
    } cases[] = {
        {10, rowTop(61) + rowHeight / 2, 61},              // the black key
        {w * 3 / 4 + 5, rowTop(61) + 3, 62},               // beside it, upper half: D
        {w * 3 / 4 + 5, rowTop(61) + rowHeight - 3, 60},   // lower half: C
        {w - 10, rowTop(64) + rowHeight / 2, 64},          // a white key alone
    };
    for (const Case& c : cases) {
        f.view->Down(QPoint(c.x, c.y));
        // The view and the audition module each keep the sounding key, and the two must agree.
        // After the release the view reports -1 and nothing sounds, so the next case starts
        // silent.
        EXPECT_TRUE(f.view->IsAuditioning());
        EXPECT_EQ(f.view->GetAuditionedKey(), c.key) << c.x << "," << c.y;
        EXPECT_EQ(GetAuditionKey(), c.key);
        f.view->Up(QPoint(c.x, c.y));
        EXPECT_FALSE(IsNoteAuditionSounding());
        EXPECT_EQ(f.view->GetAuditionedKey(), -1);
    }
    // Moving with the button held sounds each new key once.
    f.view->Down(QPoint(10, rowTop(64) + 2));
    f.view->Move(QPoint(12, rowTop(64) + 4));
    EXPECT_EQ(GetAuditionKey(), 64);
    f.view->Move(QPoint(10, rowTop(65) + 2));
    EXPECT_EQ(GetAuditionKey(), 65);
    EXPECT_EQ(f.view->GetAuditionedKey(), 65);
    f.view->Up(QPoint(10, rowTop(65) + 2));
    EXPECT_FALSE(IsNoteAuditionSounding());
}

TEST(MidiPianoRollMouse, DraggingANoteUpRowByRowLeavesOneMoveStep)
{
    CAuditionScope audition;
    RollFixture f;
    f.FixScales();
    CMidiNote* note = f.doc.AddNote(1, 480, 480, 110);
    f.Refresh();
    const QPoint grab = f.NoteRect(note).center();
    f.view->Down(grab);
    ASSERT_EQ(f.view->GetEditKind(), 44154);
    // The changes are live: at each row the note already has its new key and has been sounded. Its
    // rectangle must exist as well, because the drag goes on with a layout rebuilt in between.
    for (int key = 111; key <= 113; ++key) {
        f.view->Move(QPoint(grab.x(), f.KeyY(key)));
        EXPECT_EQ(note->GetKey(), key);
        EXPECT_EQ(GetAuditionKey(), key) << "sounded at each key";
        EXPECT_NE(f.view->FindRect(note), nullptr);
    }
    f.view->Up(QPoint(grab.x(), f.KeyY(113)));
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Move note pitch/time");
    // Goes back to 110 and not to 112, which shows that the three key changes were recorded as
    // one.
    f.view->OnCommand(ID_MIDI_UNDO);
    EXPECT_EQ(note->GetKey(), 110);
}

TEST(MidiPianoRollMouse, InActualPlaybackNoEditStarts)
{
    RollFixture f;
    f.FixScales();
    CMidiNote* note = f.doc.AddNote(1, 480, 480, 110);
    // Mode 0 shows the actual playback and mode 1 the editable notes; the roll must refuse edits
    // in the former.
    f.view->SetEditMode(0);
    f.Refresh();
    const QPoint inside = f.NoteRect(note).center();
    f.view->Down(inside);
    EXPECT_EQ(f.view->GetEditKind(), 0);
    // 40 pixels are more than one row of 25.6, so the key would change if a move had begun.
    f.view->Move(inside + QPoint(0, -40));
    f.view->Up(inside + QPoint(0, -40));
    EXPECT_EQ(note->GetKey(), 110);
    EXPECT_EQ(f.Steps(), 0);
    // A right press beside the note would start drawing a new one in edit mode; here it must start
    // nothing.
    f.view->RightDown(QPoint(inside.x() + 300, inside.y()));
    EXPECT_FALSE(f.view->IsDragging());
}

TEST(MidiPianoRollMouse, ANarrowNotesCornerStartsAMoveThatItsReleaseEnds)
{
    RollFixture f;
    f.FixScales();
    CMidiNote* note = f.doc.AddNote(1, 480, 8, 110); // 2 pixels wide
    f.Refresh();
    const QRect r = f.NoteRect(note);
    const QPoint corner(r.left(), r.top());
    f.view->Hover(corner);
    // The hover still reports a corner, but a note this narrow is moved instead of resized. The
    // release without travel then has to close the drag completely.
    ASSERT_EQ(f.view->GetEdgeCode(), 5);
    f.view->Down(corner);
    EXPECT_EQ(f.view->GetEditKind(), 44154);
    f.view->Up(corner);
    EXPECT_FALSE(f.view->IsDragging());
    EXPECT_EQ(f.view->GetEditKind(), 0);
}

TEST(MidiPianoRollMouse, ARubberBandMeetingNoNoteMovesThePlayStartAndMarksNothing)
{
    RollFixture f;
    f.FixScales();
    CMidiNote* note = f.doc.AddNote(1, 0, 240, 110);
    // Marked beforehand, so the band has something to clear although it meets no note.
    note->Mark();
    f.Refresh();
    const QPoint a = f.view->TimeToClient(960, 32640 - 256 * 100);
    const QPoint b = f.view->TimeToClient(1500, 32640 - 256 * 95);
    // The band covers keys 95 to 100 from tick 960 on, clear of the note at key 110. Its left
    // side, snapped, becomes the new play start.
    f.view->MarkInRect(QRect(a, b).normalized());
    EXPECT_FALSE(note->IsMarked());
    EXPECT_EQ(f.doc.GetMidi()->GetPlayStartTime(), f.view->SnapTime(960, 0));
    // A band over the note marks it.
    f.view->MarkInRect(f.NoteRect(note).adjusted(-3, -3, 3, 3));
    EXPECT_TRUE(note->IsMarked());
}

// ---- the linked score

TEST(MidiPianoRollLinked, AVelocityDragChangesTheScoreNoteInTheSameStep)
{
    CSyncedScore s(1, 2);
    CNoteChunk* head = s.AddNote(&s.Direct(), 0, 0, 2000, kQuarter, 0);
    // The score note gets its MIDI note through queued regeneration. The queue is emptied here so
    // that GetMidiNote has one to return.
    s.Midi().FlushRegenerationQueues();
    CRecordingShell shell;
    CRollProbe view(nullptr, &s.doc);
    view.resize(900, 600);
    view.OnInitialUpdate();
    CMidiNote* note = head->GetMidiNote();
    ASSERT_NE(note, nullptr);
    view.SetTrack(note->GetTrack());
    view.SetScales(0.25, 0.1);
    view.OnUpdate(nullptr, kMidiHintFull, nullptr);
    // Brings the row three keys above the note to the top of the view. The lower limit of 0 covers
    // very high notes, where the result would be negative.
    view.ScrollVertical(std::max(0, static_cast<int>((127 - note->GetKey() - 3) * 256 * 0.1)));
    CMidiRect* item = view.FindRect(note);
    ASSERT_NE(item, nullptr);
    const QRect r = view.DocToClientRect(item->GetDocRect());
    const int before = head->GetVelocity();
    const QPoint grab(r.center().x(), r.top());
    view.Down(grab);
    ASSERT_EQ(view.GetEditKind(), 44143);
    view.Move(grab + QPoint(0, 1)); // one pixel down at the top edge: 10 steps lower
    view.Up(grab + QPoint(0, 1));
    // Asked for again from the score note, because the edit may have regenerated the MIDI note and
    // the earlier pointer may no longer be the current one.
    CMidiNote* now = head->GetMidiNote();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(head->GetVelocity(), before - 10);
    EXPECT_EQ(now->GetVelocity(), before - 10);
    // The score and its MIDI note changed in one step, so a single undo has to restore the
    // velocity of both.
    EXPECT_EQ(s.History().UndoCount(), 1);
    s.History().Undo();
    EXPECT_EQ(head->GetVelocity(), before);
    EXPECT_EQ(head->GetMidiNote()->GetVelocity(), before);
}


namespace {
// A note group that applies nothing: it only marks the notes it generated.
class CMarkingGroup final : public CMidiNoteGroup {
public:
    // The base class wants a kind and a count. They have no effect on the notes here, because
    // Apply is empty.
    CMarkingGroup() : CMidiNoteGroup(kTrill, 1) {}
    void Apply(CMidiMeasure*) override {}
};
} // namespace

TEST(MidiPianoRoll, NotesOnlyThePerformanceHasShowInPlaybackModeNotInEditMode)
{
    RollFixture f;
    CMarkingGroup group;
    CMidiNote* written = f.doc.AddNote(1, 0, 240, 60);
    CMidiNote* generated = f.doc.AddNote(1, 480, 240, 62);
    // The group pointer is what sets this note apart from the written one: it marks the note as
    // made by the performance.
    generated->SetGeneratingGroup(&group);
    // Edit mode first, then playback. The written note shows in both, the generated one in mode 0
    // alone.
    for (const int mode : {1, 0}) {
        f.view->SetEditMode(mode);
        f.Refresh();
        EXPECT_NE(f.view->FindRect(written), nullptr) << mode;
        EXPECT_EQ(f.view->FindRect(generated) != nullptr, mode == 0) << mode;
    }
    // The group was declared after the fixture and is destroyed before it, so the note must let go
    // of it here.
    generated->SetGeneratingGroup(nullptr);
}
