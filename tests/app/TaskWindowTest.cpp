// The task window at start-up, its closing by the first score view and by
// opening a document, and its tasks.

#include "app/AppFixture.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "support/ModalScript.h"

namespace {

TEST_F(AppTest, TaskWindowShowsAtStartUpAndCloseTaskDialogClosesIt)
{
    bool shown = false;
    WhenModalShows<CTaskDlg>([&](CTaskDlg&) {
        shown = true;
        CloseTaskDialog();
    });
    StartWithTaskWindow();
    ProcessEvents(50);
    EXPECT_TRUE(shown);
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AppTest, OpeningADocumentClosesTheTaskWindow)
{
    WhenModalShows<CTaskDlg>([&](CTaskDlg&) { apps.back()->OpenDocumentFile(score); });
    StartWithTaskWindow();
    ProcessEvents(50);
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
    EXPECT_NE(apps.back()->GetMainFrame()->ActiveDocument(), nullptr);
    CloseTaskDialog(); // none open: nothing happens
}

TEST_F(AppTest, QuietStartShowsNoTaskWindow)
{
    StartQuiet();
    EXPECT_FALSE(Posted(32899));
    EXPECT_EQ(CTaskDlg::Open(), nullptr);
}

} // namespace
