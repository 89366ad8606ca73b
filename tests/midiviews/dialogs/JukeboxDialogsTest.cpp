// The jukebox's windows: the play-list dialog's edits, pause and Play button,
// and the floating window's titles, Pause, space bar and Stop, with the
// jukebox playing through the engine on its manual clock.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>

#include "JukeboxDocs.h"
#include "midiviews/dialogs/JukeboxDialogs.h"

using namespace play_test;

namespace {

// Reads the jukebox's own list, not the rows a dialog displays, so tests can compare the two.
std::vector<std::string> List()
{
    return CJukebox::GetJukebox(true)->PlayList();
}

} // namespace

TEST(JukeboxDialog, PlayThisListFollowsTheStartAndStopOfPlayback)
{
    JukeboxFixture f({"a"}, 2);
    CPlayDoc doc(4);
    doc.Note(0, 120, 60);
    doc.GetMidi()->Play();
    // The dialog learns of playback through notifications, so each Play or Stop is followed by
    // Deliver before the button is checked.
    JukeboxFixture::Deliver();
    ASSERT_TRUE(f.engine.Playback().IsPlaying());
    // Opened while playback runs: enabled until the next notification.
    CJukeboxDialog dialog;
    EXPECT_TRUE(dialog.PlayButton()->isEnabled());
    // This stop leaves the button enabled. The next Play is the first start the open dialog hears,
    // and that one disables it.
    doc.GetMidi()->Stop();
    JukeboxFixture::Deliver();
    EXPECT_TRUE(dialog.PlayButton()->isEnabled());
    doc.GetMidi()->Play();
    JukeboxFixture::Deliver();
    EXPECT_FALSE(dialog.PlayButton()->isEnabled());
    doc.GetMidi()->Stop();
    JukeboxFixture::Deliver();
    EXPECT_TRUE(dialog.PlayButton()->isEnabled());
    // After the dialog ends it hears nothing more.
    dialog.reject();
    // A dialog still listening would disable the button here, as it did at the previous Play, so
    // an enabled button shows that it has let go.
    doc.GetMidi()->Play();
    JukeboxFixture::Deliver();
    EXPECT_TRUE(dialog.PlayButton()->isEnabled());
    doc.GetMidi()->Stop();
}

TEST(JukeboxDialog, MovesAndRemovalsAtTheEdgesOrWithoutASelectionChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> list;
        int row; // -1 none
        // A pointer to member, so one loop can run move up, move down and remove on a fresh
        // dialog.
        void (CJukeboxDialog::*action)();
        std::vector<std::string> wanted;
        // A move takes the selection along, for example row 1 moved up ends at row 0, while a
        // removal leaves no row selected.
        int selected;
    };
    // Equal names matter for removal: with A, B, A and row 2 selected, B, A remains, so the first
    // A is the one that goes.
    const Case cases[] = {
        {"first up", {"A", "B", "C"}, 0, &CJukeboxDialog::OnMoveUp, {"A", "B", "C"}, 0},
        {"last down", {"A", "B", "C"}, 2, &CJukeboxDialog::OnMoveDown, {"A", "B", "C"}, 2},
        {"up without selection", {"A", "B", "C"}, -1, &CJukeboxDialog::OnMoveUp, {"A", "B", "C"}, -1},
        {"down without selection", {"A", "B", "C"}, -1, &CJukeboxDialog::OnMoveDown, {"A", "B", "C"}, -1},
        {"remove without selection", {"A", "B", "C"}, -1, &CJukeboxDialog::OnRemove, {"A", "B", "C"}, -1},
        {"middle up", {"A", "B", "C"}, 1, &CJukeboxDialog::OnMoveUp, {"B", "A", "C"}, 0},
        {"middle down", {"A", "B", "C"}, 1, &CJukeboxDialog::OnMoveDown, {"A", "C", "B"}, 2},
        {"remove the second A", {"A", "B", "A"}, 2, &CJukeboxDialog::OnRemove, {"B", "A"}, -1},
        {"remove B", {"A", "B", "A"}, 1, &CJukeboxDialog::OnRemove, {"A", "A"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JukeboxFixture f(c.list, 2);
        CJukeboxDialog dialog;
        // Row -1 clears the current row, which gives the cases without a selection.
        dialog.List()->setCurrentRow(c.row);
        (dialog.*c.action)();
        // The jukebox's list and the dialog's rows are held to the same expected order, so an edit
        // that reached only one of them would fail.
        EXPECT_EQ(List(), c.wanted);
        EXPECT_EQ(dialog.List()->currentRow(), c.selected);
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // row.
        ASSERT_EQ(dialog.List()->count(), static_cast<int>(c.wanted.size()));
        for (int i = 0; i < dialog.List()->count(); ++i)
            EXPECT_EQ(dialog.List()->item(i)->text().toStdString(), c.wanted[static_cast<std::size_t>(i)]);
    }
}

TEST(JukeboxDialog, AddedFilesGoToTheEndAndRowsShowTheFileNames)
{
    JukeboxFixture f({"/music/one.enf"}, 2);
    // Replaces the file dialog with a fixed answer. The chooser is shared by all dialogs, so it is
    // reset at the end of the test.
    CJukeboxDialog::SetFileChooser([](QWidget*) {
        return std::vector<std::string>{"/music/two.mid", "/tunes/three.xml"};
    });
    CJukeboxDialog dialog;
    dialog.List()->setCurrentRow(0);
    dialog.OnAdd();
    EXPECT_EQ(List(), (std::vector<std::string>{"/music/one.enf", "/music/two.mid", "/tunes/three.xml"}));
    // Adding leaves the selection where it was instead of moving it to the new rows.
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    // The row shows only the last part of the path, while the jukebox keeps the full path.
    EXPECT_EQ(dialog.List()->item(2)->text(), "three.xml");
    // A cancelled file dialog adds nothing.
    CJukeboxDialog::SetFileChooser([](QWidget*) { return std::vector<std::string>{}; });
    dialog.OnAdd();
    EXPECT_EQ(List().size(), 3u);
    CJukeboxDialog::SetFileChooser({});
}

TEST(JukeboxDialog, CloseKeepsTheListEditsButNotAChangedPause)
{
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play);
        JukeboxFixture f({"A", "B"}, 2);
        CJukeboxDialog dialog;
        EXPECT_EQ(dialog.PauseSlider()->value(), 2);
        EXPECT_EQ(dialog.PauseSlider()->maximum(), 5);
        dialog.List()->setCurrentRow(1);
        dialog.OnMoveUp();
        dialog.PauseSlider()->setValue(4);
        if (play)
            dialog.accept();
        else
            dialog.reject();
        // List edits reach the jukebox as they are made, so both ways of closing leave B, A. The
        // pause is taken over only on accept: 4 after accept, still 2 after reject.
        EXPECT_EQ(List(), (std::vector<std::string>{"B", "A"}));
        EXPECT_EQ(f.jukebox->GetPause(), play ? 4 : 2);
    }
}

TEST(JukeboxFloating, TitlesFollowTheListAndShowDashesWhenThereIsNone)
{
    {
        // The inner scope ends this fixture before the next one sets up a different list.
        JukeboxFixture f({}, 0);
        CJukeboxFloating* window = CJukeboxFloating::GetFloatingJukebox(true, nullptr);
        ASSERT_NE(window, nullptr);
        // A second request returns the existing window, since there is one at a time.
        EXPECT_EQ(CJukeboxFloating::GetFloatingJukebox(true, nullptr), window);
        JukeboxFixture::Deliver();
        EXPECT_EQ(window->NowPlayingEdit()->text(), "----");
        EXPECT_EQ(window->NextUpEdit()->text(), "----");
        // Deleting the window also clears the shared instance, so the lookup below finds none and
        // the second half gets a new window.
        delete window;
        EXPECT_EQ(CJukeboxFloating::GetFloatingJukebox(false, nullptr), nullptr);
    }
    JukeboxFixture f({"a", "b"}, 0);
    CJukeboxFloating* window = CJukeboxFloating::GetFloatingJukebox(true, nullptr);
    JukeboxFixture::Deliver();
    ASSERT_TRUE(IsJukeboxPlaying());
    EXPECT_EQ(window->GetNowPlaying(), "a");
    EXPECT_EQ(window->GetNextUp(), "b");
    EXPECT_TRUE(window->LoadingText()->isHidden());
    // Long enough for "a" to end and "b" to take over; "b" is last, so nothing is next up.
    RunFor(f.engine, 700'000);
    EXPECT_EQ(window->NowPlayingEdit()->text(), "b");
    EXPECT_EQ(window->NextUpEdit()->text(), "----");
    // Runs past the end of "b". The list does not start over, and both titles fall back to dashes.
    RunFor(f.engine, 2000'000);
    EXPECT_FALSE(IsJukeboxPlaying());
    EXPECT_EQ(window->NowPlayingEdit()->text(), "----");
    EXPECT_EQ(window->NextUpEdit()->text(), "----");
    delete window;
}

TEST(JukeboxFloating, PauseTogglesItsTextAlsoFromTheSpaceBarAndStopBringsTheDialogBack)
{
    // The poster captures this vector by reference, so it is cleared before the test returns.
    std::vector<int> posted;
    SetJukeboxCommandPoster([&posted](int id) { posted.push_back(id); });
    JukeboxFixture f({"a", "b"}, 0);
    CJukeboxFloating* window = CJukeboxFloating::GetFloatingJukebox(true, nullptr);
    JukeboxFixture::Deliver();
    QTest::mouseClick(window->PauseButton(), Qt::LeftButton);
    JukeboxFixture::Deliver();
    EXPECT_EQ(window->PauseButton()->text(), "Resume");
    EXPECT_TRUE(f.jukebox->IsWaiting());
    // The space bar on a focused button pauses and resumes too, without clicking it.
    window->StopButton()->setFocus();
    QTest::keyClick(window->StopButton(), Qt::Key_Space);
    JukeboxFixture::Deliver();
    EXPECT_EQ(window->PauseButton()->text(), "Pause");
    EXPECT_FALSE(f.jukebox->IsWaiting());
    ASSERT_NE(f.jukebox->GetCurrentDocument(), nullptr);
    // A click on Stop would have posted a command, so an empty list shows that the key only
    // resumed playback.
    EXPECT_TRUE(posted.empty());

    // Stop posts the command for the dialog, gives up the floating window and drops the current
    // document.
    QTest::mouseClick(window->StopButton(), Qt::LeftButton);
    JukeboxFixture::Deliver();
    EXPECT_EQ(posted, (std::vector<int>{ID_JUKEBOX}));
    EXPECT_EQ(CJukeboxFloating::GetFloatingJukebox(false, nullptr), nullptr);
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    // The test enters no event loop, so deletions deferred to it are carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetJukeboxCommandPoster({});
}
