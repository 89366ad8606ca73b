// "Staff Spacing..." and "Part Linking..." from the score view of a score
// with three parts: the view marks its controller while they run, and the
// dialogs' pictures go to specimens/ for a look.

#include "AppFixture.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "dialogs/layout/ui/RelinkDlg.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "dialogs/layout/ui/SpacingDlg.h"
#include "editing/ScoreEditController.h"
#include "layout/ScorePage.h"

namespace {

// The two-page score three times over, one part each.
std::string ThreePartScore(const std::string& path)
{
    CScoreDocModel model;
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(TwoPageScore(), 0, &model);
    EXPECT_TRUE(model.GetScore()->LoadEnf(&model, stream));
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

TEST_F(AppTest, StaffSpacingAndPartLinkingRunOverTheCurrentLine)
{
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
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
    ASSERT_TRUE(view->UpdateCommand(35025)->enabled);
    ASSERT_TRUE(view->UpdateCommand(32939)->enabled);
    CScoreEditController* controller = view->GetController();

    bool spacingShown = false;
    QTimer::singleShot(300, [&] {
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
        dialog->OnLeftPress(list->viewport()->mapTo(dialog, QPoint(x, row.center().y())));
        EXPECT_TRUE(dialog->IsRowEditShown());
        ProcessEvents(200);
        SaveSpecimen(app.GetMainFrame(), dialog, QPoint(40, 80), specimens / "staff-spacing.png");
        dialog->reject();
    });
    view->OnCommand(35025);
    EXPECT_TRUE(spacingShown);
    EXPECT_FALSE(controller->HasLayoutDialogMark());
    EXPECT_FALSE(document->GetHistory().CanUndo());

    bool relinkShown = false;
    QTimer::singleShot(300, [&] {
        auto* dialog = dynamic_cast<CRelinkDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        relinkShown = true;
        EXPECT_TRUE(controller->HasLayoutDialogMark());
        EXPECT_FALSE(controller->HasSpacingDialogMark());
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
