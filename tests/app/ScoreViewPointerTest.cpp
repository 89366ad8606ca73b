// The score view as an editor under the mouse: a band selects, Copy fills
// the application's score clipboard, Paste arms it and a click on a barline
// pastes there through the paste dialog, Undo takes it back; Ctrl+Up and a
// Shift drag move notes. With
// MELVORA_SHOTS set, the view is saved there after each step.

#include "AppFixture.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midiviews/MidiEventDialogs.h"
#include "support/ModalScript.h"

#include <QMouseEvent>
#include <QTest>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "editing/paste/ScorePaster.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Answers the paste dialog without a window: each run is counted and confirmed with insertNewBars
// set, and the bar count checked after the paste relies on that choice.
class CCountingDialogs final : public IEditorDialogs {
public:
    bool RunPasteDialog(CPasteDialogValues& values) override
    {
        ++shown;
        values.insertNewBars = true;
        return true;
    }
    int shown = 0;
};

// Delivered straight to the widget by sendEvent, so the handler has finished when this returns and
// the controller's state can be checked on the next line. button is the one that changed, buttons
// are those held down: a drag's move passes NoButton and LeftButton. The modifiers are fixed to
// none, so a held Shift does not show in these events.
void Send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Does nothing unless MELVORA_SHOTS names a folder, so a normal run writes no pictures. The name
// becomes a PNG file in that folder.
void Shot(CMelvora4View& view, const char* name)
{
    const QByteArray folder = qgetenv("MELVORA_SHOTS");
    if (!folder.isEmpty())
        view.RenderVisible().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

class ScoreViewPointerTest : public AppTest {
protected:
    // Gives the frame a fixed size before the document opens, since the tests turn layout
    // positions into pixels, and paints once before handing out the view.
    CMelvora4View& Open()
    {
        app = &StartQuiet();
        app->GetMainFrame()->resize(1000, 800);
        document = app->OpenDocumentFile(score);
        // EXPECT and not ASSERT: a fatal gtest check returns without a value, which a function
        // that returns a reference cannot do.
        EXPECT_NE(document, nullptr);
        ProcessEvents();
        CMelvora4View* view = app->GetMainFrame()->ActiveView();
        EXPECT_NE(view, nullptr);
        view->repaint();
        ProcessEvents();
        return *view;
    }
    // The same in the shown, active main window, whose keys go through the event loop.
    CMelvora4View& OpenShown()
    {
        // Open comes first because it sets app, which gives the frame used here.
        CMelvora4View& view = Open();
        CMainFrame& frame = *app->GetMainFrame();
        frame.show();
        frame.activateWindow();
        // Waits until the window is really active; without an active window
        // QApplication::focusWidget() may be null, and the key tests type into the widget it
        // returns.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
        return view;
    }
    // Page pixels to the viewport's.
    QPoint Client(CMelvora4View& view, int x, int y) { return QPoint(x - view.Scroll().X(), y - view.Scroll().Y()); }

    // Both are null until Open has run, so a test calls Open or OpenShown before it touches them.
    CMelvora4App* app = nullptr;
    CMelvora4Doc* document = nullptr;
};

} // namespace

TEST_F(ScoreViewPointerTest, BandCopyPasteAtABarlineAndUndo)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    CCountingDialogs dialogs;
    // With SetShowDialog on, the paster asks this object instead of opening a window, and its
    // counter shows how often it was asked.
    app->GetScorePaster().SetDialogs(&dialogs);
    app->GetScorePaster().SetShowDialog(true);
    QWidget* port = view.viewport();
    CPaletteSet& palettes = CPaletteSet::Get();

    // Hover: a note under the pointer becomes the hot item.
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kSelect);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(controller->GetPageIndex());
    std::vector<std::pair<int, const CChunkRect*>> notes;
    // Each item's horizontal centre becomes a page pixel. With a row start of 100, an item from 40
    // to 60 and a zoom of 150, x is (100 + 50) * 150 / 100 = 225. The item's address is kept
    // beside it to be compared with the hot item.
    for (int32_t index : row->GetRectItems()) {
        const CChunkRect& item = (*row->GetRectPool())[index];
        notes.push_back({static_cast<int>((row->GetXStart() + (item.Left() + item.Right()) / 2) * view.GetZoom() / 100),
                         &item});
    }
    bool hovered = false;
    for (const auto& [x, item] : notes) {
        // The x is known but not the height, so the pointer goes down the page's top third two
        // pixels at a time until this very item turns hot.
        for (int y = page.top; y < page.top + (page.bottom - page.top) / 3 && !hovered; y += 2) {
            Send(port, QEvent::MouseMove, Client(view, x, y), Qt::NoButton, Qt::NoButton);
            // Compared by address: another item at the same x does not count.
            hovered = controller->GetHotItem() == item;
        }
        if (hovered)
            break;
    }
    EXPECT_TRUE(hovered);
    view.repaint();
    Shot(view, "1-hot-item");

    // A band over the first line's first two bars.
    CPageLine* line = controller->GetCurrentLine();
    ASSERT_NE(line, nullptr);
    const double zoom = view.GetZoom() / 100;
    // The width is in layout units and still has to be multiplied by the zoom.
    const int32_t twoBars = row->GetMeasure(0)->GetScaledSystemWidth() + row->GetMeasure(1)->GetScaledSystemWidth();
    // The band starts 2 pixels inside the row and ends 4 pixels short of the second bar's end, so
    // that it does not reach into the third bar. With a row start of 100, bars of 300 and 250 and
    // a zoom factor of 0.5, left is 52 and right is 325 - 4 = 321.
    const int left = static_cast<int>(row->GetXStart() * zoom) + 2;
    const int right = static_cast<int>((row->GetXStart() + twoBars) * zoom) - 4;
    const int top = page.top + 4;
    const int bottom = page.top + (page.bottom - page.top) / 5;
    Send(port, QEvent::MouseButtonPress, Client(view, left, top), Qt::LeftButton, Qt::LeftButton);
    Send(port, QEvent::MouseMove, Client(view, right, bottom), Qt::NoButton, Qt::LeftButton);
    // Read between the move and the release, the only time the band is being drawn; the release
    // has to bring the state back to 0.
    EXPECT_EQ(controller->GetDragState(), 2);
    view.repaint();
    Shot(view, "2-band");
    Send(port, QEvent::MouseButtonRelease, Client(view, right, bottom), Qt::LeftButton, Qt::NoButton);
    ASSERT_NE(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetSelection()->GetOrigin(), 1);
    EXPECT_EQ(controller->GetDragState(), 0);
    // Selecting must not leave an edit transaction open, or later edits would nest inside it.
    EXPECT_EQ(document->GetEditTransaction()->GetLevel(), 0);
    view.repaint();
    Shot(view, "3-band-selection");

    // Copy, then Paste at the barline after the first bar.
    app->OnCommand(57634);
    ASSERT_TRUE(app->GetScorePaster().HasFragment());
    // Copy fills the clipboard and also drops the selection, so the click that follows meets no
    // selected notes.
    EXPECT_EQ(controller->GetSelection(), nullptr);
    CSystemManager& grid = controller->GetCurrentPart()->GetSystemManager();
    // Counted before the paste, as the base for both the insertion and the undo check.
    const int bars = grid.GetSystemCount();
    app->OnCommand(57637);
    // The command only switches the mode; nothing is inserted until the click on the barline.
    EXPECT_NE(palettes.GetMode() & edit_mode::kPaste, 0u);
    // Systems count from 0, so the start barline of system 1 stands between the first and the
    // second bar.
    CBarlineChunk* barline = grid.GetSystem(1)->GetStartBarline();
    ASSERT_NE(barline, nullptr);
    // The commands may have laid the part out again.
    row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    // The barline's item on the row, found under the pointer.
    // Item records may move while the view works: the x is taken first.
    std::vector<int> xs;
    // More than one item on the row may belong to this barline, so the x of each is collected and
    // tried in turn.
    for (int32_t index : row->GetBarlineItems()) {
        const CChunkRect& item = (*row->GetRectPool())[index];
        if (item.GetChunk() == barline)
            xs.push_back(static_cast<int>((row->GetXStart() + (item.Left() + item.Right()) / 2) * zoom));
    }
    bool pasted = false;
    for (const int x : xs) {
        for (int y = page.top; y < bottom && !pasted; y += 2) {
            Send(port, QEvent::MouseMove, Client(view, x, y), Qt::NoButton, Qt::NoButton);
            // Fetched afresh after each move. The click is sent only where the barline itself is
            // hot, as another item under the pointer would take it elsewhere.
            const CChunkRect* hot = controller->GetHotItem();
            if (!hot || hot->GetChunk() != barline)
                continue;
            Send(port, QEvent::MouseButtonPress, Client(view, x, y), Qt::LeftButton, Qt::LeftButton);
            Send(port, QEvent::MouseButtonRelease, Client(view, x, y), Qt::LeftButton, Qt::NoButton);
            // Ends the scan for this x and keeps the loop from starting for the next ones, so
            // there is a single click and the dialog count can be exactly 1.
            pasted = true;
        }
    }
    ASSERT_TRUE(pasted);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(grid.GetSystemCount(), bars + 2) << "the two copied bars inserted before bar 2";
    view.repaint();
    Shot(view, "4-pasted");
    // One undo has to take out both inserted bars together. With 10 bars at first, the count goes
    // to 12 and back to 10.
    document->UndoRedo(57643);
    EXPECT_EQ(controller->GetCurrentPart()->GetSystemManager().GetSystemCount(), bars);
    view.repaint();
    Shot(view, "5-undone");
    // The palettes are reached through the shared Get(), so the mode set here is put back for
    // whoever uses them next.
    palettes.Reset();
}

TEST_F(ScoreViewPointerTest, SelectAllSelectsTheScoreAndCopyTakesIt)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    // Nothing is selected after opening, so the selection found below can only come from the
    // command.
    EXPECT_EQ(controller->GetSelection(), nullptr);
    app->OnCommand(57642);
    ASSERT_NE(controller->GetSelection(), nullptr);
    app->OnCommand(57634);
    EXPECT_TRUE(app->GetScorePaster().HasFragment());
    EXPECT_EQ(controller->GetSelection(), nullptr);
}

TEST_F(ScoreViewPointerTest, AClickInProgramChangeModeOpensTheEventDialogOnAProgramChangeAtThatTick)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    QWidget* port = view.viewport();
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(controller->GetPageIndex());
    // The middle of the first line's second bar, on the first staff.
    const double zoom = view.GetZoom() / 100;
    const CMeasure* second = row->GetMeasure(1);
    ASSERT_NE(second, nullptr);
    CMidiMeasure* midi = second->GetMidiMeasure();
    ASSERT_NE(midi, nullptr);
    // Half the second bar's width is added to reach its middle, away from both barlines. With a
    // row start of 100, bars of 300 and 200 and a zoom factor of 0.5, x is (100 + 300 + 100) * 0.5
    // = 250.
    const int x = static_cast<int>((row->GetXStart() + row->GetMeasure(0)->GetScaledSystemWidth() +
                                    second->GetScaledSystemWidth() / 2) * zoom);
    int y = page.top;
    for (; y < page.top + (page.bottom - page.top) / 3 && controller->GetCurrentStaffRow() != row; y += 2)
        Send(port, QEvent::MouseMove, Client(view, x, y), Qt::NoButton, Qt::NoButton);
    for (; y < page.top + (page.bottom - page.top) / 3 && controller->GetCurrentStaffRow() == row; y += 2)
        ; // the row's first y
    Send(port, QEvent::MouseMove, Client(view, x, y - 2), Qt::NoButton, Qt::NoButton);
    // The row must still be the one measured above: midi belongs to its second bar, and the search
    // after the click looks in midi alone.
    ASSERT_EQ(controller->GetCurrentStaffRow(), row);

    // Walks the bar's events anew on each call, so the same search serves before and after the
    // click.
    const auto programChanges = [&] {
        std::vector<CMidiProgramChange*> found;
        for (int i = 0; i < midi->GetEventCount(); ++i)
            if (auto* change = dynamic_cast<CMidiProgramChange*>(midi->GetEvent(i)))
                found.push_back(change);
        return found;
    };
    // The bar has to start without a program change, or the one found later could not be put down
    // to the click.
    ASSERT_TRUE(programChanges().empty());
    view.OnCommand(22464);
    // Counted after the mode command, so that the difference checked below is what the click alone
    // adds.
    const int steps = document->GetHistory().UndoCount();
    bool shown = false;
    // The answer is set up before the click, because a modal dialog holds up the sender of the
    // event until it is closed.
    WhenModalShows<CMidiEventDialog>([&](CMidiEventDialog& dialog) {
        shown = true;
        dialog.accept();
    });
    Send(port, QEvent::MouseButtonPress, Client(view, x, y - 2), Qt::LeftButton, Qt::LeftButton);
    Send(port, QEvent::MouseButtonRelease, Client(view, x, y - 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(shown);
    const auto found = programChanges();
    ASSERT_EQ(found.size(), 1u);
    // The click was in the middle of the bar, so the time must lie strictly between the bar's
    // start and its length. A change at 0 would mean that the pointer's x had been ignored.
    EXPECT_GT(found[0]->GetTime(), 0);
    EXPECT_LT(found[0]->GetTime(), midi->GetSystem()->GetLength());
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 1);
    EXPECT_EQ(document->GetEditTransaction()->GetLevel(), 0);
}

// The ghost note of a note tool is the insertion marker: a head under the
// pointer, with ledger lines beyond the staff, drawn once on every paint.
TEST_F(ScoreViewPointerTest, TheGhostNoteIsAHeadWithLedgerLinesBeyondTheStaff)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    QWidget* port = view.viewport();
    CPaletteSet& palettes = CPaletteSet::Get();
    // The ghost note needs both insert mode and a note tool, so they are set before the pointer
    // enters the view.
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    palettes.SelectTool(16403);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    CScorePainter& painter = controller->GetPainter();
    // The painter answers CurrentStaffGeometry for the row selected last, so this row is selected
    // first.
    painter.SelectStaffGeometry(row);
    const StaffGeometry* staff = painter.CurrentStaffGeometry();
    ASSERT_NE(staff, nullptr);
    const int space = staff->space;
    // Neighbouring steps are half a space apart. With the top line at 100, a space of 8 and 8
    // steps between the outer lines, the bottom line is at 100 + 8 * 8 / 2 = 132.
    const int bottomLineY = staff->topLineY + (staff->topStep - staff->bottomStep) * space / 2;
    // Taken before any pointer move, so that each pixel that differs later belongs to the ghost
    // note.
    const QImage plain = view.RenderVisible();
    // The changed pixels' bounding box, in the picture.
    const auto marked = [&](int y) {
        const int x = static_cast<int>((row->GetXStart() + row->GetXEnd()) / 2 * view.GetZoom() / 100);
        Send(port, QEvent::MouseMove, Client(view, x, y), Qt::NoButton, Qt::NoButton);
        EXPECT_TRUE(controller->GetGhostNote().visible);
        const QImage shown = view.RenderVisible();
        // A marker that toggled its pixels, or piled up on itself, would make the second picture
        // differ from the first.
        EXPECT_EQ(view.RenderVisible(), shown) << "a second paint draws the same";
        // A null rectangle united with another gives the other, so the box starts at the first
        // changed pixel. Changed pixels at (10, 20) and (14, 26) give a box 5 wide and 7 high; no
        // change at all leaves it empty, which the callers check.
        QRect box;
        for (int py = 0; py < shown.height(); ++py)
            for (int px = 0; px < shown.width(); ++px)
                if (shown.pixel(px, py) != plain.pixel(px, py))
                    box = box.united(QRect(px, py, 1, 1));
        return box;
    };
    // In the staff: a head alone, about a space high.
    const QRect inStaff = marked(bottomLineY - 2 * space);
    ASSERT_FALSE(inStaff.isEmpty());
    EXPECT_LE(inStaff.height(), 2 * space);
    EXPECT_LE(inStaff.width(), 2 * space);
    // Three spaces below the bottom line: ledger lines reach out beside the head.
    const QRect below = marked(bottomLineY + 3 * space);
    ASSERT_FALSE(below.isEmpty());
    EXPECT_GT(below.width(), inStaff.width());
    // The pointer went down five spaces, from two above the bottom line to three below it. Asking
    // for more than two leaves room for the shape of the mark: with a space of 8 it moved 40
    // pixels and the box must drop by more than 16.
    EXPECT_GT(below.bottom(), inStaff.bottom() + 2 * space);
    view.repaint();
    Shot(view, "ghost-note");
    // Leaving the view takes it away.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(port, &leave);
    ProcessEvents();
    // The whole picture must match, so no pixel of the head or its ledger lines may stay behind.
    EXPECT_EQ(view.RenderVisible(), plain);
}

namespace {

// The selected heads of a row's first two bars with their pitch words.
std::vector<std::pair<CNoteChunk*, int32_t>> SelectedHeads(CLineStaff& row)
{
    // Goes from bar to event to voice slot. Slots that hold no stem fail the cast and are skipped;
    // a selected stem gives all of its heads, each with the pitch it has now. The row must have at
    // least two bars.
    std::vector<std::pair<CNoteChunk*, int32_t>> heads;
    for (int bar = 0; bar < 2; ++bar)
        for (CVerticalEventChunk* event : row.GetMeasure(bar)->GetVerticalEvents())
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)); stem && stem->IsSelected())
                    for (CNoteChunk* head = stem->GetFirstNote(); head; head = stem->GetNoteAfter(head))
                        heads.push_back({head, head->GetPitchWord()});
    return heads;
}

} // namespace

// Ctrl+Up and Ctrl+Down typed on the shown main window move the notes of a
// band selection a step up and down, one undo step each.
TEST_F(ScoreViewPointerTest, CtrlUpAndDownMoveTheSelectedNotesAStepThroughTheEventLoop)
{
    CMelvora4View& view = OpenShown();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    QWidget* port = view.viewport();
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kSelect);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(controller->GetPageIndex());
    const double zoom = view.GetZoom() / 100;
    const int32_t twoBars = row->GetMeasure(0)->GetScaledSystemWidth() + row->GetMeasure(1)->GetScaledSystemWidth();
    const QPoint from = Client(view, static_cast<int>(row->GetXStart() * zoom) + 2, page.top + 4);
    const QPoint to = Client(view, static_cast<int>((row->GetXStart() + twoBars) * zoom) - 4,
                             page.top + (page.bottom - page.top) / 5);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_NE(controller->GetSelection(), nullptr);
    // Read before the first key, so both passes compare with the original pitches.
    const auto selected = SelectedHeads(*row);
    ASSERT_FALSE(selected.empty());

    // step is the offset from the original pitch and not from the last key: a pitch word of 35 has
    // to read 36 after Up and 35 again after Down.
    const struct {
        Qt::Key key;
        int step;
    } keys[] = {{Qt::Key_Up, 1}, {Qt::Key_Down, 0}};
    for (const auto& press : keys) {
        SCOPED_TRACE(press.step);
        // Taken anew for each key. Down is a further edit and not an undo of Up, so the history
        // grows from n to n + 1 and then to n + 2.
        const std::size_t steps = document->GetHistory().Size();
        view.setFocus();
        ProcessEvents(30);
        // The key goes to whichever widget has the focus, which is why the view is given it, and
        // events are run, just before.
        QTest::keyClick(QApplication::focusWidget(), press.key, Qt::ControlModifier);
        ProcessEvents(30);
        EXPECT_EQ(document->GetHistory().Size(), steps + 1);
        // The same head pointers are read after each key, so the move has to change the notes in
        // place.
        for (const auto& [head, pitch] : selected)
            EXPECT_EQ(head->GetPitchWord(), pitch + press.step);
    }
    CPaletteSet::Get().Reset();
}

// Shift held shows the shape handles; a note's handle dragged up with the
// mouse raises the note in one undo step, and letting Shift go gives the
// tool back.
TEST_F(ScoreViewPointerTest, ShiftDragOfANotesHandleMovesItThroughTheEventLoop)
{
    CMelvora4View& view = OpenShown();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kSelect);
    view.setFocus();
    ProcessEvents(30);
    // Pressed without a release, so Shift stays down through the whole drag below.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Shift, Qt::ShiftModifier);
    ProcessEvents(30);
    ASSERT_NE(palettes.GetMode() & edit_mode::kNudge, 0u);
    // Paints in the nudge mode before the handles' positions are read from the row.
    view.repaint();
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    CNoteChunk* note = nullptr;
    QPoint handle;
    for (const int32_t index : row->GetChunkItems()) {
        const CChunkItem& item = (*row->GetChunkItemPool())[index];
        // Takes the first head with a vertical handle that is tied on neither side, so the drag
        // concerns one note without a tie partner.
        if (auto* head = dynamic_cast<CNoteChunk*>(item.GetChunk());
            head && item.HandleCode() == CChunkDrag::kVertical && !head->GetTiedToNote() && !head->GetTiedFromNote()) {
            note = head;
            // The item's screen position is already in page pixels, so only the scroll is taken
            // off and no zoom is applied.
            handle = Client(view, item.ScreenX(), item.ScreenY());
            break;
        }
    }
    ASSERT_NE(note, nullptr);
    const int32_t pitch = note->GetPitchWord();
    const std::size_t steps = document->GetHistory().Size();
    QWidget* port = view.viewport();
    QTest::mouseMove(port, handle);
    QTest::mousePress(port, Qt::LeftButton, Qt::ShiftModifier, handle);
    EXPECT_EQ(controller->GetDragState(), 8);
    // Four moves, to 3, 6, 9 and 12 pixels above the handle; y grows downwards, so the offset is
    // subtracted. They belong to one drag and together may add only one undo step.
    for (int dy = 3; dy <= 12; dy += 3)
        Send(port, QEvent::MouseMove, handle - QPoint(0, dy), Qt::NoButton, Qt::LeftButton);
    // The button goes up while Shift is still held, so the drag is finished before the mode
    // changes back.
    QTest::mouseRelease(port, Qt::LeftButton, Qt::ShiftModifier, handle - QPoint(0, 12));
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Shift);
    ProcessEvents(30);
    // How many steps 12 pixels make depends on the size of the staff, so the test asks only for a
    // higher step.
    EXPECT_GT(note->GetStep(), StepOf(pitch));
    EXPECT_EQ(document->GetHistory().Size(), steps + 1);
    EXPECT_EQ(document->GetEditTransaction()->GetLevel(), 0);
    // Both bits are masked and only select may remain, which shows at once that nudge is off and
    // the earlier tool is back.
    EXPECT_EQ(palettes.GetMode() & (edit_mode::kNudge | edit_mode::kSelect), edit_mode::kSelect);
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_EQ(note->GetPitchWord(), pitch);
    palettes.Reset();
}
