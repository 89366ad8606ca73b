// "Score Structure..." (32820) on two open scores: the dialog joins their
// score parts into one new document, Cancel builds nothing; pictures of the
// dialog and of the document it built go to specimens/.

#include "AppFixture.h"

#include <QPushButton>
#include <QTest>

#include "app/ScoreStructure.h"
#include "dialogs/layout/StructureScores.h"
#include "dialogs/layout/ui/ScrStrucDlg.h"
#include "support/ModalScript.h"

namespace {

// Writes a small score to disk and returns its path, so that a call can stand directly inside
// OpenDocumentFile. A failed save is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::string StructureScore(const std::string& path, const std::string& name,
                           const std::vector<CStructureStaff>& staves, int bars)
{
    CStructureDoc document;
    document.AddPart(name, staves, bars);
    document.Score().RefreshParts(nullptr);
    EXPECT_TRUE(SaveEnf(document.Score(), path));
    return path;
}

} // namespace

// Opens two scores and runs the dialog twice, first rejected and then applied. The number of open
// documents tells whether anything was built, and both sources must stay unmodified.
TEST_F(AppTest, ScoreStructureJoinsTwoScoresIntoANewDocumentAndCancelBuildsNothing)
{
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    CMelvora4App& app = StartQuiet();
    app.GetMainFrame()->resize(1300, 850);
    // The last value of a staff is a mask of voices, 0b0001 being the first voice alone. Oboe is
    // in both files on purpose, so that the join has a staff to match.
    CMelvora4Doc* first = app.OpenDocumentFile(
        StructureScore(folder.File("first.enf"), "Wind", {{"Flute", 0b0001}, {"Oboe", 0b0001}}, 4));
    CMelvora4Doc* second = app.OpenDocumentFile(
        StructureScore(folder.File("second.enf"), "Brass", {{"Oboe", 0b0001}, {"Horn", 0b0001}}, 3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(app.GetDocuments().size(), 2u);
    EXPECT_TRUE(IsMenuCommandEnabled(*app.GetMainFrame(), CMainFrame::kScoreStructureCommand));

    // Cancel: nothing is built.
    bool shown = false;
    WhenModalShows<CScrStrucDlg>([&](CScrStrucDlg& dialog) {
        shown = true;
        EXPECT_EQ(dialog.WorkingGrid().Count(CScrStrucGrid::kDocuments), 2);
        dialog.reject();
    });
    app.OnCommand(CMainFrame::kScoreStructureCommand);
    EXPECT_TRUE(shown);
    EXPECT_EQ(app.GetDocuments().size(), 2u);

    // Join the two score parts, drop the emptied document, apply.
    WhenModalShows<CScrStrucDlg>([&](CScrStrucDlg& dialog) {
        CScrStrucGrid& grid = dialog.WorkingGrid();
        grid.Column(CScrStrucGrid::kScoreParts)[0].SetSelected(true);
        grid.Column(CScrStrucGrid::kScoreParts)[1].SetSelected(true);
        dialog.OnCommand(CScrStrucDlg::kJoin);
        // Lets the dialog repaint after the join, so that the picture shows the joined grid.
        ProcessEvents(50);
        SaveSpecimen(app.GetMainFrame(), &dialog, QPoint(60, 40), specimens / "score-structure-dialog.png");
        // Clears the selection first, so that Remove takes just the second document, which the
        // join left without score parts.
        grid.DeselectAll();
        grid.Column(CScrStrucGrid::kDocuments)[1].SetSelected(true);
        dialog.OnCommand(CScrStrucDlg::kRemove);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    app.OnCommand(CMainFrame::kScoreStructureCommand);
    ASSERT_EQ(app.GetDocuments().size(), 3u);
    EXPECT_FALSE(app.IsApplyingScoreStructure());
    EXPECT_EQ(app.GetRequestFlags() & kScoreStructureRequest, 0u);
    // A new document is appended to the list, so the built one is the last.
    CMelvora4Doc* built = app.GetDocuments().back().get();
    ASSERT_NE(built->GetScore(), nullptr);
    ASSERT_EQ(built->GetScore()->GetPartCount(), 1);
    CPart* part = built->GetScore()->GetPart(0);
    EXPECT_EQ(part->GetName(), "Wind / Brass");
    // Flute, Oboe and Horn: the two Oboe staves became one, so four source staves give three.
    EXPECT_EQ(part->GetSystemManager().GetNonOssiaStaffCount(), 3);
    // The parts follow each other in time, so the bars add up: 4 + 3 = 7.
    EXPECT_EQ(part->GetSystemManager().GetSystemCount(), 7);
    EXPECT_FALSE(built->IsModified());
    EXPECT_FALSE(first->IsModified());
    EXPECT_FALSE(second->IsModified());
    ProcessEvents(300);
    SaveSpecimen(app.GetMainFrame(), nullptr, QPoint(), specimens / "score-structure-built.png");
}
