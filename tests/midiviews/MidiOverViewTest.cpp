// The track overview: key ranges, note rectangles, note drags, row headers,
// part commands, and the per-part and per-track clipboard and scaling operations.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>

#include "score/edit/EditTransaction.h"
#include "midi/MidiClipboard.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/dialogs/MidiPasteDialog.h"
#include "midiviews/dialogs/MidiVelocityDurationDialog.h"
#include "MidiViewTestSupport.h"


namespace {

// Calls the overview's mouse handlers directly with window points, so a test needs no synthesised
// Qt events and sees the result of each handler as soon as it returns.
class COverProbe : public CMidiOverView {
public:
    using CMidiOverView::CMidiOverView;
    Qt::CursorShape Hover(QPoint p) { return OverviewHover(p.x(), p.y()); }
    // Hovers at the press point before pressing, the order a real pointer would produce. Tests can
    // therefore press anywhere without first moving there.
    void Down(QPoint p)
    {
        OverviewHover(p.x(), p.y());
        OverviewButtonDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { OverviewButtonUp(p); }
    void DoubleClick(QPoint p) { OverviewDoubleClick(p); }
    void RightUp(QPoint p) { OverviewRightButtonUp(p); }
};

// Stands in for the windows that the overview would open. It keeps the track of each request in
// call order, so a test can check both the target and that a gesture fired once. The pointers are
// not owned.
class CRecordingActions : public IMidiOverViewActions {
public:
    void OpenPianoRoll(CMidiPart*, CMidiTrack* track) override { opened.push_back(track); }
    void EditTrackProperties(CMidiTrack* track, QWidget*) override { properties.push_back(track); }
    std::vector<CMidiTrack*> opened, properties;
};

// Builds a document with a score and an overview that has already had its initial update. The
// arguments are given as tracks, bars but passed on as bars, tracks: the defaults make a document
// of 6 bars and 3 tracks, with track 0 kept apart from them.
struct OverFixture {
    explicit OverFixture(int tracks = 3, int bars = 6) : doc(bars, tracks, true)
    {
        view = std::make_unique<COverProbe>(&doc, &doc);
        view->resize(900, 600);
        // The actions object is handed over as a bare pointer, so it has to live as long as the
        // view does.
        view->SetActions(&actions);
        view->OnInitialUpdate();
    }
    // Tests add notes straight to the document after the view was laid out. Without this full
    // hint, FindRect and GetKeyRange would still answer for the earlier contents.
    void Refresh() { view->OnUpdate(nullptr, kMidiHintFull, nullptr); }
    // Gives the note's rectangle in window coordinates for aiming the mouse, or an empty one when
    // the view made no rectangle for it. Callers take it after Refresh.
    QRect NoteRect(CMidiNote* note) const
    {
        CMidiRect* item = view->FindRect(note);
        return item ? view->DocToClientRect(item->GetDocRect()) : QRect();
    }
    // Takes the first row of the action list as the label of the latest step. An empty history
    // gives an empty string, which the refused drags use as their expected label.
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }
    // Counts the steps that can be undone. Zero shows that an operation left nothing in the
    // history, even if it reported success.
    int Steps() { return doc.GetHistory().UndoCount(); }

    CRecordingShell shell;
    CTestMidiDoc doc;
    CRecordingActions actions;
    // Declared last so that it is destroyed first: the view holds pointers to the document and to
    // the actions above it.
    std::unique_ptr<COverProbe> view;
};

// Replaces the modal run of the MIDI dialogs for one test.
class CDialogRunner {
public:
    explicit CDialogRunner(std::function<int(QDialog&)> run) { SetMidiDialogRunner(std::move(run)); }
    // Clears the runner even when an assertion leaves the test early. The installed lambda may
    // capture that test's locals by reference, so it must not outlive them.
    ~CDialogRunner() { SetMidiDialogRunner(nullptr); }
};

// The smallest per-track view: it only stores a track. With it the paste code of the base class
// can be run for a chosen track without building a window.
class CTrackProbe : public CMidiPerTrackView {
public:
    explicit CTrackProbe(CMidiTrack* track) : m_track(track) {}
    CMidiTrack* GetTrack() const override { return m_track; }
    void SetTrack(CMidiTrack* track) override { m_track = track; }

private:
    CMidiTrack* m_track;
};

// Removes existing marks before setting the new ones, so marks left by an earlier step of a test
// cannot join the next command.
void MarkNotes(CTestMidiDoc& doc, std::initializer_list<CMidiNote*> notes)
{
    doc.GetMidi()->UnmarkAll(true);
    for (CMidiNote* note : notes)
        note->Mark();
}

} // namespace

// ---- rows, keys and note rectangles

TEST(MidiOverView, KeyRangesFitTheTracksNotes)
{
    OverFixture f;
    f.doc.AddNote(1, 0, 120, 60);
    CMidiNote* single = f.doc.AddNote(1, 240, 120, 64);
    f.doc.AddNote(3, 0, 120, 0);
    CMidiNote* wide = f.doc.AddNote(3, 240, 120, 127);
    // Key ranges and rectangles are worked out by the update, so the pointers below are fetched
    // after it.
    f.Refresh();
    const auto* one = f.view->GetKeyRange(1);
    const auto* empty = f.view->GetKeyRange(2);
    const auto* all = f.view->GetKeyRange(3);
    ASSERT_TRUE(one && empty && all);
    // The range starts two keys under the lowest note, 60 - 2 = 58, and is 16 keys wide here, 58 +
    // 16 = 74. Both notes, 60 and 64, lie well inside it.
    EXPECT_EQ(one->lowest, 58);
    EXPECT_EQ(one->highest, 74);
    // A row is 256 units high, so 16 keys leave 256 / 16 = 16 units for a key.
    EXPECT_DOUBLE_EQ(one->scale, 16.0);
    // A track without notes still gets a range of 16 keys, so its scale stays finite. The lower
    // end may lie below key 0, which is why positions are measured from lowest and not from zero.
    EXPECT_EQ(empty->lowest, -2);
    EXPECT_EQ(empty->highest, 14);
    EXPECT_EQ(all->highest - all->lowest, 136);

    CMidiRect* item = f.view->FindRect(single);
    ASSERT_NE(item, nullptr);
    // A note reaches one key to either side of its line: 2 * 16 = 32 units.
    EXPECT_EQ(item->bottom - item->top, 32);
    // Over all keys a note is 3 or 4 units tall, widened by 3 on each side.
    CMidiRect* thin = f.view->FindRect(wide);
    ASSERT_NE(thin, nullptr);
    // Keys are counted from the lower end of the range. With 256 units over 136 keys the scale is
    // about 1.88, and two keys come to about 3.76 units. Each end is truncated separately, so the
    // difference is 3 or 4 depending on where the note falls.
    const int g = 127 - all->lowest;
    const int raw = static_cast<int>((g + 1) * all->scale) - static_cast<int>((g - 1) * all->scale);
    EXPECT_TRUE(raw == 3 || raw == 4) << raw;
    EXPECT_EQ(thin->bottom - thin->top, raw + 6);
}

TEST(MidiOverView, ANoteOfNoLengthHidesNothingAfterIt)
{
    OverFixture f;
    CMidiNote* zero = f.doc.AddNote(1, 0, 120, 60);
    CMidiNote* later = f.doc.AddNote(1, 240, 120, 62);
    // Done after AddNote, so that the note already has its place in the bar. The second note
    // follows in the same bar of 480 ticks, which shows that the layout goes on past an event it
    // cannot draw.
    zero->SetDurations(0, 0);
    f.Refresh();
    EXPECT_EQ(f.view->FindRect(zero), nullptr);
    EXPECT_NE(f.view->FindRect(later), nullptr);
}

// ---- note drags

TEST(MidiOverView, TopAndBottomEdgesMoveOnlySidesResize)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 240, 480, 62);
    f.Refresh();
    const QRect r = f.NoteRect(note);
    ASSERT_FALSE(r.isEmpty());
    const int midX = r.center().x();
    struct Case {
        QPoint at;
        int kind;
    } cases[] = {
        {{midX, r.top()}, 44154},
        {{midX, r.bottom()}, 44154},
        {{midX, r.center().y()}, 44154},
        {{r.left(), r.center().y()}, 44152},
        {{r.right(), r.center().y()}, 44153},
    };
    // The press alone decides the kind of edit from the spot it hits. The release at the same
    // point has to end the drag without moving the note, so the rectangle taken before the loop
    // stays usable for the next case.
    for (const Case& c : cases) {
        f.view->Down(c.at);
        EXPECT_EQ(f.view->GetEditKind(), c.kind) << c.at.x() << "," << c.at.y();
        f.view->Up(c.at);
        EXPECT_FALSE(f.view->IsDragging());
        f.Refresh();
    }
}

TEST(MidiOverView, ANarrowNoteMovesAndTheReleaseEndsTheDrag)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 240, 8, 62); // two pixels wide
    f.Refresh();
    const QRect r = f.NoteRect(note);
    // One pixel in from the left and the top. On a note this narrow any point is next to a side,
    // so resize zones would leave no place to move it by.
    const QPoint p(r.left() + 1, r.top() + 1);
    f.view->Hover(p);
    f.view->Down(p);
    EXPECT_EQ(f.view->GetEditKind(), 44154);
    EXPECT_TRUE(f.view->IsDragging());
    f.view->Up(p);
    EXPECT_FALSE(f.view->IsDragging());
}

TEST(MidiOverView, TheKeyChangesOnlyNearestItsLine)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 480, 240, 60);
    f.Refresh();
    const QRect r = f.NoteRect(note);
    // Grabs the note exactly on its key line, so the pointer carries no vertical offset into the
    // moves that follow.
    const QPoint grab(r.center().x(), f.view->KeyToY(60, 1));
    f.view->Down(grab);
    ASSERT_EQ(f.view->GetEditKind(), 44154);
    // Key lines are four pixels apart; just below the line of 64 the pointer is nearer to it
    // than to 63's, on whose step it lies.
    const int y64 = f.view->KeyToY(64, 1);
    ASSERT_EQ(f.view->KeyToY(63, 1) - y64, 4);
    // One pixel below the line the step gives 63 while the nearest line is 64's, so the two
    // disagree and the note stays at 60. On the line itself both say 64 and the key changes.
    f.view->Move(QPoint(grab.x(), y64 + 1));
    EXPECT_EQ(note->GetKey(), 60);
    f.view->Move(QPoint(grab.x(), y64));
    EXPECT_EQ(note->GetKey(), 64);
    f.view->Up(QPoint(grab.x(), y64));
    EXPECT_EQ(f.LastLabel(), "Move note pitch/time");
    // Both moves belong to one drag, so the release leaves a single step.
    EXPECT_EQ(f.Steps(), 1);
}

TEST(MidiOverView, AMoveDragPlacesTheNoteOnTheGrid)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 240, 120, 62);
    f.Refresh();
    const QRect r = f.NoteRect(note);
    f.view->Down(r.center());
    // The cast drops the fraction of a pixel, so the pointer may travel slightly less than 480
    // ticks. Snapping to the grid takes that up and the note lands on exactly 240 + 480 = 720.
    const int step = static_cast<int>(480 * f.view->GetTimeScale());
    f.view->Move(r.center() + QPoint(step, 0));
    f.view->Up(r.center() + QPoint(step, 0));
    EXPECT_EQ(note->GetAbsoluteTime(), 720);
    EXPECT_EQ(f.LastLabel(), "Move note pitch/time");
}

TEST(MidiOverView, SideDragsChangeTheStartOrTheEnd)
{
    // The note runs from 240 to 720. Moving the start by 120 gives 360 and leaves 720 - 360 = 360
    // ticks. Moving the end by 240 gives 960, a length of 720. A start at 840 or an end at 120
    // would turn the note inside out, so both are refused.
    struct Case {
        bool leftEdge;
        int ticks;
        int start, length;
        const char* label;
    } cases[] = {
        {true, 120, 360, 360, "Change note start time"},
        {true, 600, 240, 480, ""}, // past the end: refused, nothing changes
        {false, 240, 240, 720, "Change note duration"},
        {false, -600, 240, 480, ""}, // before the start: refused
    };
    for (const Case& c : cases) {
        // A fresh document for each case keeps the note and the history of one drag out of the
        // next.
        OverFixture f;
        CMidiNote* note = f.doc.AddNote(1, 240, 480, 62);
        f.Refresh();
        const QRect r = f.NoteRect(note);
        const QPoint at(c.leftEdge ? r.left() : r.right(), r.center().y());
        f.view->Down(at);
        const QPoint to = at + QPoint(static_cast<int>(c.ticks * f.view->GetTimeScale()), 0);
        f.view->Move(to);
        f.view->Up(to);
        // The note crosses a bar line and is held as tied pieces, which a resize may split
        // differently. Start and length are therefore read through the first piece, with the
        // length summed over the tie.
        EXPECT_EQ(note->GetFirstTiedNote()->GetAbsoluteTime(), c.start) << c.ticks;
        EXPECT_EQ(note->GetFirstTiedNote()->GetTiedDuration(0), c.length) << c.ticks;
        EXPECT_EQ(f.LastLabel(), c.label) << c.ticks;
        EXPECT_FALSE(f.view->IsDragging());
    }
}

// ---- row headers and part commands

TEST(MidiOverView, RowHeadersMarkOpenAndEditTheirTrack)
{
    OverFixture f;
    f.doc.AddNote(1, 0, 120, 60);
    f.doc.AddNote(2, 0, 120, 60);
    f.Refresh();
    EXPECT_EQ(f.view->GetFirstRow(), 1);
    // Track 1 fills units 0 to 255 because track 0 is hidden, so track 2 begins at 256 and its
    // middle is at 384.
    const int rowY = f.view->TimeToClient(0, 256 + 128).y(); // the middle of track 2's row
    ASSERT_EQ(f.view->GetRowAt(rowY), 2);
    // Marked beforehand, so the click has to clear this track as well as mark the other one.
    f.doc.part->GetTrack(1)->MarkAll(true);
    // A release without a press is enough here: the header acts when the button comes up.
    f.view->Up(QPoint(10, rowY));
    EXPECT_TRUE(f.doc.part->GetTrack(2)->IsMarked());
    EXPECT_FALSE(f.doc.part->GetTrack(1)->IsMarked());
    EXPECT_EQ(f.view->GetSingleMarkedTrack(), f.doc.part->GetTrack(2));
    // The double click asks for the piano roll and the right release for the properties. The
    // separate lists show that neither gesture triggers the other request.
    f.view->DoubleClick(QPoint(10, rowY));
    ASSERT_EQ(f.actions.opened.size(), 1U);
    EXPECT_EQ(f.actions.opened[0], f.doc.part->GetTrack(2));
    f.view->RightUp(QPoint(10, rowY));
    ASSERT_EQ(f.actions.properties.size(), 1U);
    EXPECT_EQ(f.actions.properties[0], f.doc.part->GetTrack(2));
}

TEST(MidiOverView, ShowTrack0AndItsDocumentsWithoutASeparateOne)
{
    OverFixture f;
    ASSERT_TRUE(f.view->UpdateCommand(ID_MIDI_SHOW_TRACK0)->enabled);
    EXPECT_EQ(f.view->UpdateCommand(ID_MIDI_SHOW_TRACK0)->checked, 0);
    // The command is a toggle: the first call brings in row 0, the second takes it away again.
    f.view->OnCommand(ID_MIDI_SHOW_TRACK0);
    EXPECT_EQ(f.view->GetFirstRow(), 0);
    f.view->OnCommand(ID_MIDI_SHOW_TRACK0);
    EXPECT_EQ(f.view->GetFirstRow(), 1);

    CRecordingShell shell;
    // Without a score, notes on track 0 make it one of the tracks.
    CTestMidiDoc single(4, 1, false);
    single.AddNote(0, 0, 120, 60);
    // Built by hand, because the fixture makes its document with a score. Here the command is
    // disabled and row 0 is shown from the start, since hiding it would hide the notes.
    COverProbe view(&single, &single);
    view.OnInitialUpdate();
    EXPECT_FALSE(view.UpdateCommand(ID_MIDI_SHOW_TRACK0)->enabled);
    EXPECT_EQ(view.GetFirstRow(), 0);
}

TEST(MidiOverView, PagesStepThroughTheParts)
{
    OverFixture f;
    // A page is a part. With two of them, next is available on the first and previous on the
    // second, and the commands stop at the ends instead of wrapping round.
    CMidiPart* second = f.doc.GetMidi()->AddPart(1);
    second->AppendTrack(std::make_unique<CMidiTrack>(f.doc.NewObjectId(), second));
    second->AppendSystem(true);
    EXPECT_FALSE(f.view->UpdateCommand(ID_MIDI_PREVIOUS_PAGE)->enabled);
    ASSERT_TRUE(f.view->UpdateCommand(ID_MIDI_NEXT_PAGE)->enabled);
    f.view->OnCommand(ID_MIDI_NEXT_PAGE);
    EXPECT_EQ(f.view->GetPart(), second);
    EXPECT_FALSE(f.view->UpdateCommand(ID_MIDI_NEXT_PAGE)->enabled);
    f.view->OnCommand(ID_MIDI_PREVIOUS_PAGE);
    EXPECT_EQ(f.view->GetPart(), f.doc.part);
}

TEST(MidiOverView, DeleteCopyAndPasteThroughTheCommands)
{
    OverFixture f;
    CMidiNote* a = f.doc.AddNote(1, 0, 120, 60);
    CMidiNote* b = f.doc.AddNote(1, 120, 120, 62);
    f.Refresh();
    EXPECT_FALSE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled);
    // Copy follows the marks: it was disabled a moment ago and becomes available with the first
    // marked note.
    MarkNotes(f.doc, {a});
    ASSERT_TRUE(f.view->UpdateCommand(ID_MIDI_COPY)->enabled);
    f.view->OnCommand(ID_MIDI_COPY);
    // The clipboard takes the length of the copied note, 120 ticks. Copying changes nothing in the
    // document, so no step is recorded.
    EXPECT_EQ(MidiClipboard().GetLength(), 120);
    EXPECT_EQ(f.Steps(), 0);
    // The play start is the paste position: 960 / 480 = 2, so the copy is expected in the third
    // bar. A system holds one bar, and its measures are indexed by track.
    f.doc.GetMidi()->SetPlayStartTime(960);
    ASSERT_TRUE(f.view->UpdateCommand(ID_MIDI_PASTE)->enabled);
    f.view->OnCommand(ID_MIDI_PASTE);
    EXPECT_EQ(f.LastLabel(), "Paste");
    CMidiMeasure* bar = f.doc.part->GetSystem(2)->GetMeasure(1);
    ASSERT_EQ(bar->GetEventCount() > 0, true);

    MarkNotes(f.doc, {b});
    f.view->OnCommand(ID_MIDI_DELETE);
    EXPECT_EQ(f.LastLabel(), "Cut");
    EXPECT_EQ(MidiClipboard().GetLength(), 120); // delete copies nothing
    // Undo of the delete brings the note back.
    ASSERT_EQ(f.doc.GetHistory().Undo(), 1);
    EXPECT_NE(f.doc.part->GetSystem(0)->GetMeasure(1)->GetEventCount(), 0);
}

TEST(MidiOverView, SnapQuantisesTheMarkedNotesInOneStep)
{
    OverFixture f;
    CMidiNote* off = f.doc.AddNote(1, 70, 100, 60);
    // The same off-grid note on another track, left unmarked. It must stay at 70 while its twin
    // moves.
    CMidiNote* other = f.doc.AddNote(2, 70, 100, 60);
    f.Refresh();
    MarkNotes(f.doc, {off});
    f.view->OnCommand(kSnapEighth);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Snap notes");
    EXPECT_EQ(off->GetAbsoluteTime() % 60, 0);
    EXPECT_EQ(other->GetAbsoluteTime(), 70);
    // Without marked notes only the grid changes.
    f.doc.GetMidi()->UnmarkAll(true);
    f.view->OnCommand(ID_MIDI_SNAP_FIRST);
    // The count stays at the one step of the earlier snap, so choosing a grid with nothing marked
    // leaves no empty entry in the history.
    EXPECT_EQ(f.Steps(), 1);
}

// ---- paste special

TEST(MidiOverView, PasteSpecialIntoATrackOffersOnlyAllToTrack)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120, 60);
    MarkNotes(f.doc, {note});
    CTrackProbe track(f.doc.part->GetTrack(2));
    ASSERT_TRUE(f.view->CopyPart());
    bool seen = false;
    // Runs inside PasteSpecial in place of the modal loop. The flag proves that it ran, since
    // otherwise its expectations would be skipped without any failure.
    CDialogRunner runner([&](QDialog& dialog) {
        auto& paste = static_cast<CMidiPasteDialog&>(dialog);
        seen = true;
        EXPECT_TRUE(paste.TrackChoiceButton(1)->isChecked());
        EXPECT_FALSE(paste.TrackChoiceButton(0)->isEnabled());
        EXPECT_FALSE(paste.TrackList()->isEnabled());
        EXPECT_EQ(paste.TrackList()->currentRow(), 2);
        // One tick off the grid on purpose: the pasted note must come out at 480.
        paste.TimeEdit()->setText("481");
        // Called by hand because no loop is running in which a button could do it. The typed
        // fields are set before it.
        paste.accept();
        return QDialog::Accepted;
    });
    ASSERT_TRUE(track.PasteSpecial(480, f.view.get()));
    EXPECT_TRUE(seen);
    EXPECT_EQ(f.LastLabel(), "Paste");
    // Mode 1 (add) into track 2 at the time snapped to the view's grid.
    CMidiMeasure* bar = f.doc.part->GetSystem(1)->GetMeasure(2);
    ASSERT_GT(bar->GetEventCount(), 0);
    EXPECT_EQ(bar->GetEvent(0)->GetAbsoluteTime(), 480);
}

TEST(MidiOverView, PasteSpecialWithoutATargetTrackPastesNothing)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120, 60);
    MarkNotes(f.doc, {note});
    ASSERT_TRUE(f.view->CopyPart());
    CDialogRunner runner([](QDialog& dialog) {
        auto& paste = static_cast<CMidiPasteDialog&>(dialog);
        paste.TrackList()->setCurrentRow(-1);
        paste.accept();
        return QDialog::Accepted;
    });
    // The second argument is the track row that the dialog preselects. With the selection removed
    // the call still returns true, but no step may appear.
    EXPECT_TRUE(f.view->PasteSpecial(480, 1, f.view.get()));
    EXPECT_EQ(f.Steps(), 0);
}

TEST(MidiOverView, PasteSpecialIntoNewTracksOfThePart)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120, 60);
    MarkNotes(f.doc, {note});
    ASSERT_TRUE(f.view->CopyPart());
    const int tracks = f.doc.part->GetTrackCount();
    CDialogRunner runner([](QDialog& dialog) {
        auto& paste = static_cast<CMidiPasteDialog&>(dialog);
        EXPECT_TRUE(paste.TrackChoiceButton(0)->isChecked());
        EXPECT_EQ(paste.TrackList()->currentRow(), 1);
        paste.ModeButton(0)->setChecked(true);
        // Two repetitions of 120 ticks fit into the first bar, so both copies can be counted in
        // measure 0 of the new track.
        paste.RepetitionsEdit()->setText("2");
        paste.accept();
        return QDialog::Accepted;
    });
    ASSERT_TRUE(f.view->PasteSpecial(0, 1, f.view.get()));
    ASSERT_EQ(f.doc.part->GetTrackCount(), tracks + 1);
    // The new track is appended, so its index equals the old track count. Undo must remove it
    // together with its notes, in one step.
    CMidiTrack* made = f.doc.part->GetTrack(tracks);
    EXPECT_EQ(made->GetMeasure(0)->GetEventCount() >= 2, true);
    ASSERT_EQ(f.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(f.doc.part->GetTrackCount(), tracks);
}

// ---- velocities and durations

TEST(MidiScaling, VelocitiesAndDurationsOfTheMarkedNotes)
{
    OverFixture f;
    CMidiNote* loud = f.doc.AddNote(1, 0, 120, 60);
    loud->SetVelocities(100, 100);
    CMidiNote* soft = f.doc.AddNote(1, 120, 1, 62);
    soft->SetVelocities(10, 10);
    CMidiNote* tied = f.doc.AddNote(1, 240, 480, 64); // 240 + 240 over the bar line
    CMidiNote* untouched = f.doc.AddNote(2, 0, 120, 60);
    ASSERT_NE(tied->GetTieNext(), nullptr);
    // Marks the second piece of the tied note, not its head. The scaling still has to treat the
    // whole tie once: 480 * 0.5 = 240.
    MarkNotes(f.doc, {loud, soft, tied->GetTieNext()});

    // Factors of one succeed without opening a step, so an unchanged dialog leaves the history
    // alone.
    EXPECT_TRUE(f.view->ScaleVelocityDuration(1.0, 1.0));
    EXPECT_EQ(f.Steps(), 0);
    ASSERT_TRUE(f.view->ScaleVelocityDuration(1.5, 0.5));
    EXPECT_EQ(f.LastLabel(), "Change velocities/durations");
    // 100 * 1.5 = 150 is clamped to 127, while 10 * 1.5 = 15 passes. The one-tick note would
    // shrink to half a tick and is held at 1, so scaling never makes it vanish.
    EXPECT_EQ(loud->GetVelocity(), 127);
    EXPECT_EQ(soft->GetVelocity(), 15);
    EXPECT_EQ(soft->GetTiedDuration(0), 1);
    EXPECT_EQ(tied->GetTiedDuration(0), 240);
    EXPECT_EQ(untouched->GetVelocity(), 80);
    EXPECT_EQ(untouched->GetTiedDuration(0), 120);
}

TEST(MidiScaling, TheDialogAtOneHundredRecordsNothing)
{
    OverFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120, 60);
    MarkNotes(f.doc, {note});
    // Accepts the dialog as it opens. The untouched percentages amount to factors of one, so this
    // takes the same path as the call with 1.0 and 1.0 above.
    CDialogRunner runner([](QDialog& dialog) {
        static_cast<CMidiVelocityDurationDialog&>(dialog).accept();
        return QDialog::Accepted;
    });
    EXPECT_TRUE(f.view->VelocityDuration(f.view.get()));
    EXPECT_EQ(f.Steps(), 0);
}

TEST(MidiDialogs, PercentageFieldsAndRepetitionSpins)
{
    CMidiVelocityDurationDialog dialog;
    dialog.InitDialog();
    QLineEdit* velocity = dialog.Edit(0);
    int position = 0;
    // Named strings are needed because validate takes the text and the position by reference and
    // may change them.
    QString zero("0");
    EXPECT_EQ(velocity->validator()->validate(zero, position), QValidator::Invalid);
    QString letters("5a");
    EXPECT_EQ(velocity->validator()->validate(letters, position), QValidator::Invalid);
    dialog.SetVelocityPercent(1);
    // Run again to bring the value just set into the controls. Stepping down from 1 then stays at
    // 1, and ten up gives 11.
    dialog.InitDialog();
    dialog.Step(0, -1);
    EXPECT_EQ(dialog.GetVelocityPercent(), 1U);
    dialog.Step(0, 10);
    EXPECT_EQ(dialog.GetVelocityPercent(), 11U);
    velocity->setText("250");
    // Text set in the field counts once the field is left. The bar then spans 0 to 250, enough to
    // hold the entered value.
    EXPECT_TRUE(dialog.FieldLeft(0));
    EXPECT_EQ(dialog.Bar(0)->minimum(), 0);
    EXPECT_EQ(dialog.Bar(0)->maximum(), 250);
    EXPECT_EQ(dialog.GetVelocityPercent(), 250U);

    CTestMidiDoc doc(2, 1, true);
    CMidiPasteDialog paste(doc.part);
    paste.InitDialog();
    paste.StepRepetitions(-1);
    EXPECT_EQ(paste.RepetitionsEdit()->text(), "1");
    // More steps than the range has room for, so the counter must stop at 100 just as it stopped
    // at 1 before.
    for (int i = 0; i < 120; ++i)
        paste.StepRepetitions(1);
    EXPECT_EQ(paste.RepetitionsEdit()->text(), "100");
    QString none;
    EXPECT_EQ(paste.RepetitionsEdit()->validator()->validate(none, position), QValidator::Invalid);
}
