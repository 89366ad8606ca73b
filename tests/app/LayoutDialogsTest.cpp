// "Staff Spacing...", "Part Linking..." and the System Manager from the score view of a score
// with three parts: the view marks its controller while they run, and the
// dialogs' pictures go to specimens/ for a look.

#include "AppFixture.h"

#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "dialogs/layout/ui/RelinkDlg.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "dialogs/layout/ui/SpacingDlg.h"
#include "dialogs/layout/ui/SystemDlg.h"
#include "dialogs/layout/SystemManagerEdit.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "editing/ScoreEditController.h"
#include "layout/ScorePage.h"
#include "support/ModalScript.h"

namespace {

// The two-page score three times over, one part each.
std::string ThreePartScore(const std::string& path)
{
    CScoreDocModel model;
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(TwoPageScore(), 0, &model);
    // ASSERT_ macros need a function that returns void, so this helper uses EXPECT_: a failed load
    // marks the test as failed, but the code carries on to the merge.
    EXPECT_TRUE(model.GetScore()->LoadEnf(&model, stream));
    // The score loaded above gives the first part. Each pass loads the same bytes into a model of
    // its own and merges them in, so 1 + 2 = 3, the part count the first test checks after opening
    // the file.
    for (int copy = 0; copy < 2; ++copy) {
        CScoreDocModel other;
        other.SetScore(std::make_unique<CScore>(0, &other));
        CEnfReadStream again(TwoPageScore(), 0, &other);
        EXPECT_TRUE(other.GetScore()->LoadEnf(&other, again));
        model.GetScore()->MergePageScore(*other.GetScore(), true, 0);
    }
    model.GetScore()->RefreshParts(nullptr);
    EXPECT_TRUE(SaveEnf(*model.GetScore(), path));
    return path;
}

} // namespace

// Each dialog runs modally inside OnCommand, so a single-shot timer is set beforehand to inspect
// and dismiss it from the dialog's own event loop. The controller's marks are read while the
// dialog is up and again once OnCommand has returned.
TEST_F(AppTest, StaffSpacingAndPartLinkingRunOverTheCurrentLine)
{
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    // An existing directory is no error here, so both tests can make the call in either order.
    std::filesystem::create_directories(specimens);
    const std::string file = ThreePartScore((specimens / "three-parts.enf").string());
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(file);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetScore()->GetPartCount(), 3);
    CMelvora4View* view = app.GetMainFrame()->ActiveView();
    ASSERT_NE(view, nullptr);
    app.GetMainFrame()->resize(1300, 850);
    ProcessEvents(200);
    // 35025 brings up the spacing dialog and 32939 the relinking one; both must be enabled before
    // they are sent.
    ASSERT_TRUE(view->UpdateCommand(35025)->enabled);
    ASSERT_TRUE(view->UpdateCommand(32939)->enabled);
    CScoreEditController* controller = view->GetController();

    bool spacingShown = false;
    QTimer::singleShot(300, [&] {
        // The cast gives null if no modal window is up or it is of another type. ASSERT_ then
        // leaves just this lambda, so spacingShown, set after it, tells the test body whether the
        // dialog was reached.
        auto* dialog = dynamic_cast<CENFSpacingDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        spacingShown = true;
        EXPECT_TRUE(controller->HasLayoutDialogMark());
        EXPECT_TRUE(controller->HasSpacingDialogMark());
        EXPECT_GT(dialog->List()->GetCount(), 0);
        // Row 0's line distance edited in place, as the user leaves it.
        CScrollListBox* list = dialog->List();
        const QRect row = list->RowRect(0);
        const int x = row.left() + DialogUnitsToPixels(dialog, 200) + 4;
        // RowRect is in the coordinates of the list's viewport while the press is handed to the
        // dialog, hence mapTo. The x offset is in dialog units, which are converted to pixels
        // before the extra 4 pixels are added.
        dialog->OnLeftPress(list->viewport()->mapTo(dialog, QPoint(x, row.center().y())));
        EXPECT_TRUE(dialog->IsRowEditShown());
        ProcessEvents(200);
        SaveSpecimen(app.GetMainFrame(), dialog, QPoint(40, 80), specimens / "staff-spacing.png");
        dialog->reject();
    });
    view->OnCommand(35025);
    EXPECT_TRUE(spacingShown);
    EXPECT_FALSE(controller->HasLayoutDialogMark());
    // The row edit was open when the dialog was rejected, and that must leave no undo step.
    EXPECT_FALSE(document->GetHistory().CanUndo());

    bool relinkShown = false;
    QTimer::singleShot(300, [&] {
        auto* dialog = dynamic_cast<CRelinkDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        relinkShown = true;
        EXPECT_TRUE(controller->HasLayoutDialogMark());
        // The layout mark is common to both dialogs; the spacing mark must be off for this one.
        EXPECT_FALSE(controller->HasSpacingDialogMark());
        // One row for each non-ossia staff of the current part, not of all three parts.
        EXPECT_EQ(dialog->List()->GetCount(),
                  controller->GetCurrentPart()->GetSystemManager().GetNonOssiaStaffCount());
        ProcessEvents(200);
        SaveSpecimen(app.GetMainFrame(), dialog, QPoint(40, 80), specimens / "part-linking.png");
        dialog->reject();
    });
    view->OnCommand(32939);
    EXPECT_TRUE(relinkShown);
    EXPECT_FALSE(controller->HasLayoutDialogMark());
}

TEST_F(AppTest, SystemManagerMakesANewDocumentAndLeavesTheScore)
{
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    // A file name of its own keeps this test from overwriting the score the other one saves.
    const std::string file = ThreePartScore((specimens / "three-parts-system.enf").string());
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(file);
    ASSERT_NE(document, nullptr);
    CMelvora4View* view = app.GetMainFrame()->ActiveView();
    ASSERT_NE(view, nullptr);
    app.GetMainFrame()->resize(1300, 850);
    ProcessEvents(200);
    ASSERT_TRUE(view->UpdateCommand(32819)->enabled);
    ASSERT_TRUE(IsMenuCommandEnabled(*app.GetMainFrame(), 32819));
    // Taken before the dialog runs, to prove afterwards that the open score is unchanged byte for
    // byte.
    const std::vector<uint8_t> before = ScoreBytes(*document->GetScore());
    const std::size_t documents = app.GetDocuments().size();
    CScoreEditController* controller = view->GetController();
    const int staves = controller->GetCurrentPart()->GetSystemManager().GetNonOssiaStaffCount();
    // One staff is unticked below, so two are needed for the new score to keep at least one.
    ASSERT_GE(staves, 2);
    // With this preference on, message 52050 is expected before the dialog; ticking its box must
    // turn the preference off.
    app.SetPrefBool(539, true);

    // The hint comes first; its box ticked, it does not come again.
    messages.AnswerCheck(1);
    bool shown = false;
    WhenModalShows<CEMFSystemDlg>([&](CEMFSystemDlg& dialog) {
        shown = true;
        EXPECT_TRUE(controller->HasLayoutDialogMark());
        EXPECT_EQ(dialog.ModeCombo()->currentText(), "Active");
        EXPECT_GE(dialog.List()->GetCount(), 3 * staves);
        ProcessEvents(200);
        SaveSpecimen(app.GetMainFrame(), &dialog, QPoint(40, 80), specimens / "system-manager.png");
        // The last staff unticked in the current system, applied to a new document.
        const int row = dialog.Model()->FirstRow() + staves - 1;
        dialog.List()->scrollToTop();
        // OnRowCheck is given a row counted from the top visible one, so the top index is taken
        // off. With 4 staves and a first row of 4, the last staff is row 4 + 4 - 1 = 7; a top
        // index of 0 passes 7, one of 2 would pass 5.
        dialog.OnRowCheck(row - dialog.List()->GetTopIndex(), false);
        Child<QCheckBox>(dialog, CEMFSystemDlg::kVisibilityCheck)->click();
        Child<QPushButton>(dialog, CEMFSystemDlg::kApplyToNew)->click();
    });
    view->OnCommand(32819);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.Shown(52050));
    EXPECT_FALSE(app.GetPrefBool(539));
    EXPECT_FALSE(controller->HasLayoutDialogMark());
    EXPECT_EQ(ScoreBytes(*document->GetScore()), before);
    EXPECT_FALSE(document->GetHistory().CanUndo());
    ASSERT_EQ(app.GetDocuments().size(), documents + 1);
    // The new document is expected at the end of the list, which keeps ownership; this is a plain
    // pointer into it.
    CMelvora4Doc* made = app.GetDocuments().back().get();
    ASSERT_NE(made->GetScore(), nullptr);
    // Of the three parts in the source score, one goes into the new document, without the unticked
    // staff.
    ASSERT_EQ(made->GetScore()->GetPartCount(), 1);
    const CSystemManager& copy = made->GetScore()->GetPart(0)->GetSystemManager();
    EXPECT_EQ(copy.GetNonOssiaStaffCount(), staves - 1);
    EXPECT_EQ(copy.GetSystem(0)->GetParam(0), 914);
    // The new document starts out unmodified and with nothing to undo, although it was made by an
    // edit in the dialog.
    EXPECT_FALSE(made->IsModified());
    EXPECT_FALSE(made->GetHistory().CanUndo());
}
