// The task window's buttons, hover descriptions and tasks.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "dialogs/instruments/ui/TaskDlg.h"
#include "support/ModalScript.h"


namespace {

// Tests the task window: which buttons it shows, the description under the mouse, and the command
// a click posts. Hover and click messages may arrive through the event queue, so the mouse tests
// call Settle, which runs the queue several times because handling one event can post another.
// Tests that call OnHover directly need no such wait. CTaskDlg::Open gives the open window and
// must be null again once it has closed.
void Settle()
{
    for (int n = 0; n < 5; ++n)
        QCoreApplication::processEvents();
}

TEST(TaskDlg, WithoutARecentFileTheFirstButtonAndLabelAreHidden)
{
    CTaskDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_FALSE(dialog.Button(100)->isVisible());
    EXPECT_FALSE(Child<QLabel>(dialog, 2110)->isVisible());
    EXPECT_TRUE(dialog.Button(101)->isVisible());
    // Buttons sit centred 65 pixels above their labels.
    const QRect label = Child<QLabel>(dialog, 2114)->geometry();
    // Button 104 belongs to label 2114: the two numberings run in step.
    EXPECT_EQ(dialog.Button(104)->geometry().top(), label.top() - 65);
    // 60 is the button's width, so half of what remains of the label's width lies on each side.
    EXPECT_EQ(dialog.Button(104)->geometry().left(), label.left() + (label.width() - 60) / 2);
    EXPECT_EQ(CTaskDlg::Open(), &dialog);
    dialog.reject();
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
}

TEST(TaskDlg, HoverDescriptionsWhicheverMessageComesFirst)
{
    CTaskDlg dialog;
    dialog.m_recentFile = "/home/u/last.enf";
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.Button(100)->isVisibleTo(&dialog));
    // The first argument is 0 for entering a button and 1 for leaving it.
    dialog.OnHover(0, 100);
    EXPECT_EQ(dialog.Description(), QStringLiteral("Open Recent Score\n/home/u/last.enf"));
    // Enter of the next before the leave of the last.
    dialog.OnHover(0, 104);
    // The late leave of 100 must not clear the text, because 104 is the current button by then.
    dialog.OnHover(1, 100);
    EXPECT_EQ(dialog.Description(), QStringLiteral("New Score"));
    // Leave first, then enter.
    dialog.OnHover(1, 104);
    EXPECT_TRUE(dialog.Description().isEmpty());
    dialog.OnHover(0, 105);
    EXPECT_EQ(dialog.Description(), QStringLiteral("MIDI to Score"));
    EXPECT_EQ(dialog.CurrentTask(), 105);
}

TEST(TaskDlg, MouseOverButtonsPostsHoversAndAClickItsCommand)
{
    CTaskDlg dialog;
    std::vector<int> posted;
    // Stands in for the receiver of the commands, so the test can see what was posted.
    dialog.postCommand = [&posted](int command) { posted.push_back(command); };
    dialog.OnInitDialog();
    dialog.show();
    CTaskButton* scan = dialog.Button(102);
    QTest::mouseMove(scan, QPoint(30, 30));
    Settle();
    EXPECT_EQ(dialog.Description(), QStringLiteral("Scan Score"));
    // Pressed, dragged off and released elsewhere: nothing.
    QTest::mousePress(scan, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(scan->GetState(), CTaskButton::kPressed);
    // x = 90 lies outside the button, which is 60 pixels wide, so the release does not count as a
    // click.
    QTest::mouseRelease(scan, Qt::LeftButton, {}, QPoint(90, 30));
    Settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(dialog.isVisible());
    // A click on "New ENF file".
    QTest::mouseClick(dialog.Button(104), Qt::LeftButton, {}, QPoint(30, 30));
    Settle();
    // Only the completed click has posted, and it closes the window with result 0 rather than as
    // an OK.
    EXPECT_EQ(posted, std::vector<int>{57600});
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
}

TEST(TaskDlg, CloseTaskDialogClosesTheOpenOneWithOk)
{
    CloseTaskDialog(); // none open
    CTaskDlg dialog;
    // DoModal blocks, so the call that closes the window has to be scripted before it.
    OnNextModal<CTaskDlg>([](CTaskDlg&) { CloseTaskDialog(); });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
}

TEST(TaskDlg, BitmapsAreSixtySquareWithMagentaCorners)
{
    for (int id : {41697, 41712, 41723}) {
        const QImage image = TaskBitmap(id);
        EXPECT_EQ(image.size(), QSize(60, 60));
        // The corner has the magenta background and the centre does not, so the picture was really
        // drawn.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 255));
        EXPECT_NE(image.pixelColor(30, 30), QColor(255, 0, 255));
    }
    // Compares one pixel of two bitmaps, to show that different ids give different pictures.
    EXPECT_NE(TaskBitmap(41697).pixelColor(30, 10), TaskBitmap(41699).pixelColor(30, 10));
}

} // namespace
