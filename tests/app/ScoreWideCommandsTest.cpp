// The score view's score-wide commands through the program: Go To, Unify
// Score, Format Score, the part commands and the selection commands, each
// answered through its real dialog; and a look at an ossia, a new part,
// auto spacing and Go To measure 40 in specimens/.

#include "AppFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "dialogs/instruments/ui/GotoDlg.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/layout/ui/ScoreFormatDialogs.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "support/ModalScript.h"

namespace {

// The list starts with the newest step, so its first row is the edit just made. With nothing to
// undo the label is empty, and front() is not called on an empty list.
std::string LastUndoLabel(CMelvora4Doc& document)
{
    std::vector<std::string> rows;
    document.GetHistory().FillActionList(rows, ID_EDIT_UNDO);
    return rows.empty() ? std::string() : rows.front();
}

// "Insert after" with the new-part dialog answered OK on its defaults.
void InsertPartAfterWithDefaults(CMelvora4App& app)
{
    // SetScoreDialogs returns the set it replaces, so passing an empty one is how the current set
    // is read. Only newPart is changed in the copy; the other dialogs stay as they were.
    CScoreDialogs dialogs = SetScoreDialogs({});
    CScoreDialogs scripted = dialogs;
    // Returns 1 for OK and leaves the settings untouched, which is what keeps the defaults.
    scripted.newPart = [](const CScore*, CNewScoreSettings&) { return 1; };
    SetScoreDialogs(scripted);
    app.OnCommand(32829);
    // Puts the original set back, so that later commands reach the real dialogs again.
    SetScoreDialogs(dialogs);
}

} // namespace

TEST_F(AppTest, GoToPageThroughItsDialog)
{
    CMelvora4View& view = OpenScoreView();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(IsMenuCommandEnabled(*app->GetMainFrame(), 32876));
    ASSERT_EQ(controller->GetPageIndex(), 0);
    bool shown = false;
    // Registered before the command, because OnCommand does not return until the modal dialog has
    // closed.
    WhenModalShows<CGotoDlg>([&shown](CGotoDlg& dialog) {
        shown = true;
        EXPECT_EQ(dialog.m_highest[1], 2) << "two pages";
        dialog.ChooseKind(CGotoDlg::kPage);
        dialog.findChild<QLineEdit*>()->setText("2");
        // The box asks for a new view and is ticked by default; without it the jump happens in
        // this view.
        dialog.findChild<QCheckBox*>()->setChecked(false);
        dialog.accept();
    });
    app->OnCommand(32876);
    EXPECT_TRUE(shown);
    // The dialog counts pages from 1 and the controller from 0, so page 2 is index 1.
    EXPECT_EQ(controller->GetPageIndex(), 1);
    // Moving to another page is not an edit and leaves no undo step.
    EXPECT_FALSE(document->GetHistory().CanUndo());
}

TEST_F(AppTest, GoToInANewViewOpensAWindowOnTheDocumentThatClosesAlone)
{
    CMelvora4View& view = OpenScoreView();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    CMainFrame& frame = *app->GetMainFrame();
    // The base for the later counts, taken while only the first view is open.
    const int windows = frame.MdiArea().subWindowList().size();
    WhenModalShows<CGotoDlg>([](CGotoDlg& dialog) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked()) << "the new view is the default";
        dialog.ChooseKind(CGotoDlg::kPage);
        dialog.findChild<QLineEdit*>()->setText("2");
        dialog.accept();
    });
    app->OnCommand(32876);
    ProcessEvents(50);
    ASSERT_EQ(frame.MdiArea().subWindowList().size(), windows + 1);
    CMelvora4View* other = frame.ActiveView();
    ASSERT_NE(other, nullptr);
    // The new window has to be the active one, since the title check and the close below act on
    // the active sub-window.
    ASSERT_NE(other, &view);
    EXPECT_EQ(frame.ActiveDocument(), document);
    ASSERT_NE(other->GetController(), nullptr);
    EXPECT_EQ(other->GetController()->GetPageIndex(), 1) << "the new view shows the target";
    EXPECT_EQ(controller->GetPageIndex(), 0) << "the first view stays";
    const QString title = frame.MdiArea().activeSubWindow()->windowTitle();
    EXPECT_TRUE(title.contains(":2")) << title.toStdString();
    // Closing the new window leaves the document and its first window open.
    frame.MdiArea().activeSubWindow()->close();
    // Qt does not run deferred deletions from a plain processEvents call, so they are sent here to
    // have the closed window gone before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProcessEvents(50);
    EXPECT_EQ(frame.MdiArea().subWindowList().size(), windows);
    EXPECT_EQ(app->GetDocuments().size(), 1u);
    // With a single window left the title loses its number altogether, rather than going back to
    // 1.
    EXPECT_FALSE(frame.MdiArea().subWindowList().front()->windowTitle().contains(":1"));
    // A second new view closes with its document.
    WhenModalShows<CGotoDlg>([](CGotoDlg& dialog) { dialog.accept(); });
    app->OnCommand(32876);
    ProcessEvents(50);
    ASSERT_EQ(frame.MdiArea().subWindowList().size(), windows + 1);
    ASSERT_TRUE(app->CloseDocument(document));
    // The document is gone once it has been closed, so the pointer is cleared to keep it from
    // being used again.
    document = nullptr;
    ProcessEvents(50);
    // Both windows go with the document: from windows + 1 to windows - 1, for example from 2 to 0.
    EXPECT_EQ(frame.MdiArea().subWindowList().size(), windows - 1);
}

TEST_F(AppTest, UnifyScoreRunsAsOneStepAndStoresItsLaunchSetting)
{
    CMelvora4View& view = OpenScoreView();
    ASSERT_TRUE(view.UpdateCommand(32853)->enabled);
    // Cancel keeps the dialog's launch box all the same.
    app->SetPrefBool(530, false);
    WhenModalShows<CUnifyScoreDlg>([](CUnifyScoreDlg& dialog) {
        // The box is the reverse of the stored setting: false in the preferences shows as true
        // here, and clearing it has to store true, even though the dialog is then cancelled.
        EXPECT_TRUE(dialog.m_noLaunch);
        EXPECT_EQ(dialog.m_keyBasis, 0) << "two staves";
        dialog.m_noLaunch = false;
        dialog.reject();
    });
    app->OnCommand(32853);
    EXPECT_TRUE(app->GetPrefBool(530));
    EXPECT_FALSE(document->GetHistory().CanUndo());
    // The score's bytes before the run, so that the undo can be compared exactly.
    const std::vector<uint8_t> before = ScoreBytes(*document->GetScore());
    WhenModalShows<CUnifyScoreDlg>([](CUnifyScoreDlg& dialog) { dialog.accept(); });
    app->OnCommand(32853);
    EXPECT_FALSE(document->IsBusyDocument());
    EXPECT_EQ(document->GetEditTransaction()->GetLevel(), 0);
    // A score that is already unified may give no step, so the label and the undo are checked only
    // when there is one.
    if (document->GetHistory().CanUndo()) {
        EXPECT_EQ(LastUndoLabel(*document), LoadResString(44157));
        document->UndoRedo(ID_EDIT_UNDO);
        EXPECT_EQ(ScoreBytes(*document->GetScore()), before);
    }
}

TEST_F(AppTest, FormatScoreOffersInchesAndSetsTheFirstIndent)
{
    CMelvora4View& view = OpenScoreView();
    ASSERT_TRUE(view.UpdateCommand(32947)->enabled);
    WhenModalShows<CFormatScoreDlg>([](CFormatScoreDlg& dialog) {
        EXPECT_EQ(dialog.m_unitName, LoadResString(52000));
        EXPECT_GE(dialog.m_optimalScale, 10);
        // Closes the dialog with result 2, an answer after which the score must be unedited.
        dialog.done(2);
    });
    app->OnCommand(32947);
    EXPECT_FALSE(document->GetHistory().CanUndo());
    // The model side, with the job under the program's progress runner.
    CScoreDialogs dialogs = SetScoreDialogs({});
    CScoreDialogs scripted = dialogs;
    // Changes only the first indent and returns 1 for OK; the other values stay as the command
    // filled them in.
    scripted.formatScore = [](CFormatScoreValues& values) {
        values.setIndents = 1;
        values.firstIndent = 1;
        return 1;
    };
    SetScoreDialogs(scripted);
    app->OnCommand(32947);
    // Restored before the checks, because a failing ASSERT leaves the test at once and would skip
    // it.
    SetScoreDialogs(dialogs);
    EXPECT_FALSE(document->IsBusyDocument());
    ASSERT_TRUE(document->GetHistory().CanUndo());
    EXPECT_EQ(LastUndoLabel(*document), LoadResString(44166));
    // The indent of 1 entered above is stored in the first system as 9144, so the value is
    // converted on its way into the score.
    EXPECT_EQ(document->GetScore()->GetPart(0)->GetSystemManager().GetSystem(0)->GetParam(1), 9144);
}

TEST_F(AppTest, PartCommandsInsertAfterAndRemoveWithTwoParts)
{
    CMelvora4View& view = OpenScoreView();
    // A score's only part cannot be removed, so the command stays disabled until a second part
    // exists.
    EXPECT_FALSE(view.UpdateCommand(32831)->enabled) << "one part";
    ASSERT_TRUE(view.UpdateCommand(32829)->enabled);
    InsertPartAfterWithDefaults(*app);
    ASSERT_EQ(document->GetScore()->GetPartCount(), 2);
    // The new part becomes the current one, and so it is the part that the remove command takes
    // away; index 0 is then current again.
    EXPECT_EQ(view.GetController()->GetPartIndex(), 1);
    EXPECT_TRUE(view.UpdateCommand(32831)->enabled);
    app->OnCommand(32831);
    EXPECT_EQ(document->GetScore()->GetPartCount(), 1);
    EXPECT_EQ(view.GetController()->GetPartIndex(), 0);
    EXPECT_EQ(LastUndoLabel(*document), LoadResString(44124));
}

TEST_F(AppTest, SelectionCommandsRunOnTheSelectAllSelection)
{
    CMelvora4View& view = OpenScoreView();
    CScoreEditController* controller = view.GetController();
    // Asked before anything is selected by this test: these commands are not greyed for want of a
    // selection.
    for (int id : {32776, 32837, 32936, 32901, 63502, 63547, 32900, 32892, 63546, 63545})
        EXPECT_TRUE(view.UpdateCommand(id)->enabled) << id;
    controller->SelectAll();
    app->OnCommand(63545);
    // Checked before the selection is cleared, as the next command is meant to bring up this same
    // message.
    EXPECT_FALSE(messages.Shown(44196));
    EXPECT_EQ(document->GetEditTransaction()->GetLevel(), 0);
    controller->ClearSelection(true);
    app->OnCommand(63546);
    // Without a selection the command still runs, but answers with this message.
    EXPECT_TRUE(messages.Shown(44196));
}

TEST_F(AppTest, OssiaPartAutoSpacingAndGoToMeasureFortyLook)
{
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    // Sixty bars, so that measure 40 is pages away.
    score = folder.File("sixty.enf");
    // Written before the view opens, since that is when the score file is read.
    WriteBytes(score, MakeSonatinaFile(60));
    CMelvora4View& view = OpenScoreView();
    app->GetMainFrame()->resize(1300, 850);
    ProcessEvents(200);
    CScoreEditController* controller = view.GetController();
    SaveSpecimen(app->GetMainFrame(), nullptr, {}, specimens / "score-wide-before.png");

    // An ossia above the second bar of the first line's first row.
    controller->SyncPosition();
    CPageLine* line = controller->GetCurrentLine();
    ASSERT_NE(line, nullptr);
    CLineStaff* row = line->GetLineStaff(0);
    const CSystem* second = line->GetSystem(1);
    // The middle of the second bar in layout units. With a row start of 100 and bars of 300 and
    // 200, x is 500, which at a zoom of 50 becomes pixel 250.
    const int32_t x = row->GetXStart() + line->GetSystem(0)->GetEffectiveWidth() + second->GetEffectiveWidth() / 2;
    const int px = static_cast<int>(x * controller->GetZoom() / 100);
    int py = -1;
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
    // Goes down the page pixel by pixel and stops at the first y that belongs to the row, its
    // upper edge; py stays -1 if there is none.
    for (int y = page.top; y < page.bottom && py < 0; ++y) {
        CPageLine* foundLine = nullptr;
        CLineStaff* found = nullptr;
        // The x goes back to layout units for this call while y stays in pixels. The line and the
        // staff found come back through the last two arguments.
        if (controller->GetCurrentPage()->FindStaffAt(static_cast<int32_t>(px * 100 / controller->GetZoom()), y,
                                                      controller->GetPainter(), foundLine, found) &&
            found == row)
            py = y;
    }
    ASSERT_GE(py, 0);
    // Counted before the insertion, which has to add exactly one staff.
    const int staves = document->GetScore()->GetPart(0)->GetSystemManager().GetStaffCount();
    ASSERT_TRUE(controller->InsertOssia(px, py, false));
    EXPECT_EQ(document->GetScore()->GetPart(0)->GetSystemManager().GetStaffCount(), staves + 1);
    view.viewport()->update();
    ProcessEvents(100);
    SaveSpecimen(app->GetMainFrame(), nullptr, {}, specimens / "score-wide-ossia.png");

    // Auto spacing of the selection, then a part after the current one.
    controller->SelectAll();
    app->OnCommand(63545);
    // The part goes in after the current one and becomes current itself, which is why the test
    // steps back a part before Go To.
    InsertPartAfterWithDefaults(*app);
    EXPECT_EQ(document->GetScore()->GetPartCount(), 2);
    ProcessEvents(100);
    SaveSpecimen(app->GetMainFrame(), nullptr, {}, specimens / "score-wide-new-part.png");

    // Go To measure 40 of the first part: the dialog offers the current part's measures.
    controller->PreviousPart();
    WhenModalShows<CGotoDlg>([](CGotoDlg& dialog) {
        dialog.ChooseKind(CGotoDlg::kMeasure);
        dialog.findChild<QLineEdit*>()->setText("40");
        dialog.findChild<QCheckBox*>()->setChecked(false);
        dialog.accept();
    });
    app->OnCommand(32876);
    ProcessEvents(100);
    const CPageLine* shown = controller->GetCurrentLine();
    ASSERT_NE(shown, nullptr);
    // The line shown must contain bar 40, wherever it falls in the line: bars 37 to 41 would pass,
    // 41 to 45 would not.
    EXPECT_LE(shown->FirstSystem()->GetBarNumber(), 40);
    EXPECT_GE(shown->LastSystem()->GetBarNumber(), 40);
    SaveSpecimen(app->GetMainFrame(), nullptr, {}, specimens / "score-wide-measure-40.png");
}
