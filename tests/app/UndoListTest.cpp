// The drop-down lists of the Undo and Redo buttons.

#include <QMouseEvent>
#include <QTimer>

#include "app/AppFixture.h"
#include "app/ControlBars.h"
#include "app/MidiWindows.h"
#include "app/UndoRedoList.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiEventList.h"
#include "dialogs/palettes/ui/ToolBox.h"

namespace {

// Drives the drop-down with synthetic mouse events sent straight to the list's viewport, so no
// real pointer is involved. The app and the document come from the base fixture and exist once
// OpenScoreView has run.
class UndoListTest : public AppTest {
protected:
    // Each tempo change counts as one undoable action, and the tempo tells how many are in effect:
    // after n actions it is 59 + n, so Record(8) ends at 67.
    void Record(int actions)
    {
        for (int n = 0; n < actions; ++n)
            ChangeTempo(*document, 60 + n);
    }
    // Runs `act` on the drop-down once it shows, then opens it for `command`.
    int ShowList(int command, std::function<void(CDialogUndoRedo&)> act)
    {
        // The callback has to be queued first, because ShowUndoRedoList does not return until the
        // list has closed. It then runs from the event loop while the list is showing.
        QTimer::singleShot(0, [act] {
            // Qt tracks popups and modal dialogs separately, so the list is looked for as either
            // kind.
            QWidget* shown = QApplication::activePopupWidget();
            if (!shown)
                shown = QApplication::activeModalWidget();
            auto* dialog = dynamic_cast<CDialogUndoRedo*>(shown);
            // ASSERT_NE leaves only this callback, so `act` is never handed a null dialog.
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
        return app->GetMainFrame()->ShowUndoRedoList(command, app->GetMainFrame()->ActiveView());
    }
    static void Move(CMenuListBox& list, int row)
    {
        // Aims at the middle of the row, in viewport coordinates. With a row height of 20, row 4
        // gives y = 4 * 20 + 10 = 90. This holds only while the list is not scrolled.
        const QPointF at(10, row * list.RowHeight() + list.RowHeight() / 2);
        QMouseEvent move(QEvent::MouseMove, at, list.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    }
    static void Click(CMenuListBox& list, int row)
    {
        // The hover comes first because it is what selects the rows. The release then confirms
        // them, and no press is needed.
        Move(list, row);
        const QPointF at(10, row * list.RowHeight() + list.RowHeight() / 2);
        // A release names the left button as its cause but lists no button as still held.
        QMouseEvent up(QEvent::MouseButtonRelease, at, list.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &up);
    }
};

TEST_F(UndoListTest, FortyActionsShowFifteenRowsAndTheHoverCountsThem)
{
    OpenScoreView();
    Record(40);
    const int result = ShowList(57643, [](CDialogUndoRedo& dialog) {
        CMenuListBox& list = *dialog.List();
        EXPECT_EQ(list.count(), 40);
        const int rowHeight = list.RowHeight();
        // All 40 entries are in the list, but its height stops at 15 rows.
        EXPECT_EQ(list.height(), 15 * rowHeight);
        EXPECT_EQ(dialog.height(), rowHeight * 16 + 19);
        EXPECT_EQ(dialog.width(), 150);
        Move(list, 0);
        // Rows count from 0 and actions from 1, so row 0 means one action, with the singular
        // wording.
        EXPECT_EQ(dialog.StatusText(), QStringLiteral("Undo 1 action"));
        Move(list, 4);
        EXPECT_EQ(dialog.StatusText(), QStringLiteral("Undo 5 actions"));
        // The selection runs from the top down to the hovered row, because actions can only be
        // undone in sequence.
        EXPECT_EQ(list.selectedItems().size(), 5);
        EXPECT_TRUE(list.item(4)->isSelected());
        EXPECT_FALSE(list.item(5)->isSelected());
        // Above the list: nothing hovered, nothing selected.
        QMouseEvent above(QEvent::MouseMove, QPointF(10, -3), QPointF(10, -3), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &above);
        EXPECT_TRUE(dialog.StatusText().isEmpty());
        EXPECT_TRUE(list.selectedItems().isEmpty());
        dialog.reject();
    });
    // 2 is the result of a list closed without a choice, and the history keeps all its actions.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(document->GetHistory().UndoCount(), 40);
}

TEST_F(UndoListTest, ClickingTheFifthRowUndoesFiveAndTheRedoListTakesThemBack)
{
    OpenScoreView();
    Record(8);
    EXPECT_EQ(ShowList(57643, [](CDialogUndoRedo& dialog) { Click(*dialog.List(), 4); }), 1);
    EXPECT_EQ(document->GetHistory().UndoCount(), 3);
    // Row 4 undoes five of the eight actions. Tempos 60, 61 and 62 remain, so the last one is in
    // force.
    EXPECT_EQ(Tempo(*document), 62);

    EXPECT_EQ(ShowList(57644,
                       [](CDialogUndoRedo& dialog) {
                           EXPECT_EQ(dialog.List()->count(), 5);
                           Move(*dialog.List(), 1);
                           EXPECT_EQ(dialog.StatusText(), QStringLiteral("Redo 2 actions"));
                           Move(*dialog.List(), 0);
                           EXPECT_EQ(dialog.StatusText(), QStringLiteral("Redo 1 action"));
                           Click(*dialog.List(), 1);
                       }),
              1);
    EXPECT_EQ(document->GetHistory().UndoCount(), 5);
    // Row 1 redoes two of the five undone actions, tempos 63 and 64, which makes 3 + 2 = 5 on the
    // undo side.
    EXPECT_EQ(Tempo(*document), 64);
}

TEST_F(UndoListTest, LosingActivationClosesWithTwoAndUndoesNothing)
{
    OpenScoreView();
    Record(3);
    const int result = ShowList(57643, [](CDialogUndoRedo& dialog) {
        // Rows are selected first, so that the deactivation has a selection to drop.
        Move(*dialog.List(), 2);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&dialog, &deactivate);
        EXPECT_TRUE(dialog.List()->selectedItems().isEmpty());
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(document->GetHistory().UndoCount(), 3);
}

TEST_F(UndoListTest, ArrowsFollowUndoAndRedoAndAnEmptyHistoryShowsNothing)
{
    OpenScoreView();
    CMVToolBox* bar = app->GetMainFrame()->ControlBars().Bar(bar_id::kMain);
    ASSERT_NE(bar, nullptr);
    CMVToolBoxCtrl* undoArrow = bar->FindButton(34110);
    CMVToolBoxCtrl* redoArrow = bar->FindButton(34111);
    ASSERT_NE(undoArrow, nullptr);
    ASSERT_NE(redoArrow, nullptr);
    app->GetMainFrame()->UpdateCommands();
    EXPECT_FALSE(undoArrow->isEnabled());
    // With an empty history the call returns 0 at once, so no timer is needed to close a list.
    EXPECT_EQ(app->GetMainFrame()->ShowUndoRedoList(57643, nullptr), 0);
    Record(1);
    app->GetMainFrame()->UpdateCommands();
    EXPECT_TRUE(undoArrow->isEnabled());
    EXPECT_FALSE(redoArrow->isEnabled());
    // Other commands show nothing.
    EXPECT_EQ(app->GetMainFrame()->ShowUndoRedoList(57600, nullptr), 0);
}

// In an event list the history arrows are the main frame's drop-downs for its document.
TEST_F(UndoListTest, TheEventListsArrowsShowTheDocumentsHistory)
{
    OpenScoreView();
    Record(4);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    CMidiWindows* windows = app->GetMidiWindows();
    auto* list = dynamic_cast<CMidiEventList*>(
        windows->OpenMidiView(document, CMidiWindows::kEventList, part, part->GetTrack(1)));
    ASSERT_NE(list, nullptr);
    ProcessEvents();
    // The arrow command must reach the event list, so it has to be the active view before anything
    // is sent.
    ASSERT_EQ(windows->ActiveMidiView(), list);
    for (int arrow : {34110, 34111})
        EXPECT_TRUE(windows->UpdateCommand(arrow, document)->enabled) << arrow;
    // -1 cannot be a row count, so the check below also fails if the callback never got to the
    // list.
    int rows = -1;
    QTimer::singleShot(0, [&rows] {
        QWidget* shown = QApplication::activePopupWidget();
        auto* dialog = dynamic_cast<CDialogUndoRedo*>(shown ? shown : QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        rows = dialog->List()->count();
        Click(*dialog->List(), 1);
    });
    app->OnCommand(34110);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(document->GetHistory().UndoCount(), 2);
    // Row 1 undoes two of the four actions, which leaves tempos 60 and 61.
    EXPECT_EQ(Tempo(*document), 61);
}

} // namespace
