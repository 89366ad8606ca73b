// The column list box, the previous/next dialog base and the staff spacing
// and re-link dialogs over a laid-out score, offscreen.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "LayoutDialogFixture.h"
#include "dialogs/layout/PrevNextSteps.h"
#include "dialogs/layout/RelinkEdit.h"
#include "dialogs/layout/StaffSpacingEdit.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/layout/ui/EMFPrevNextDialog.h"
#include "dialogs/layout/ui/RelinkDlg.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "dialogs/layout/ui/SpacingDlg.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"

namespace {


// Drives the column list box, the previous/next dialog base and the spacing and re-link dialogs by
// calling their handlers and widgets directly, then reads the outcome back from the widgets, the
// score and the undo history. Each fixture builds on the one before: a laid-out score with a
// controller on its current line comes first, then a score shape that suits one dialog. A dialog
// is given its controller and settings before OnInitDialog, and edits reach the score through the
// document's one edit transaction, so tests watch its level as well as the undo count. This helper
// serialises the whole score, which lets a test prove that nothing in it changed, or that undo
// restored it exactly.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// ------------------------------------------------------------ list box

TEST(ScrollListBoxTest, RowRecordsAndTheirSetters)
{
    QWidget owner;
    // The list is a stack object with a parent, so it must be declared after its owner: it is then
    // destroyed first and detaches itself. In the other order the owner would delete it.
    CScrollListBox list(&owner);
    EXPECT_EQ(list.objectName(), "1120");
    for (const char* text : {"a\tb", "c\td", "e\tf"})
        list.AddString(text);
    EXPECT_EQ(list.IsItemEnabled(1), 1);
    EXPECT_EQ(list.SetItemColor(1, 0x0000FF), 1);
    EXPECT_EQ(list.SetItemEnabled(1, 0), 1);
    // With three rows the valid indexes are 0 to 2. Anything outside gives -1, which for
    // IsItemEnabled stays distinct from the 0 of a disabled row.
    EXPECT_EQ(list.SetItemEnabled(7, 0), -1);
    EXPECT_EQ(list.SetItemColor(-1, 0), -1);
    EXPECT_EQ(list.IsItemEnabled(3), -1);
    list.SetCurSel(2);
    // Replacing keeps the colour and the selection; the row is enabled again.
    EXPECT_EQ(list.ReplaceItemText(1, "x\ty"), 1);
    EXPECT_EQ(list.GetText(1), "x\ty");
    EXPECT_EQ(list.RowRecord(1).colour, 0x0000FFu);
    EXPECT_EQ(list.IsItemEnabled(1), 1);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.ReplaceItemText(3, "z"), -1);
    EXPECT_EQ(list.GetCount(), 3);
    // Columns: n stops make n + 1 records; a column beyond them is refused.
    list.SetTabStops({20, 40});
    EXPECT_EQ(list.TabStopPixels().size(), 2u);
    // Stops are passed in dialog units and kept in pixels, converted with the owner's metrics.
    EXPECT_EQ(list.TabStopPixels()[0], DialogUnitsToPixels(&owner, 20));
    // Two stops make columns 0, 1 and 2, so 2 is the last index accepted and is returned as it was
    // given.
    EXPECT_EQ(list.SetColumnEnabled(2, 0), 2);
    EXPECT_EQ(list.SetColumnEnabled(3, 0), -1);
    // A negative gap is refused and leaves the old one in place: the next call returns the
    // previous gap, still 0, and the one after it returns 6.
    EXPECT_EQ(list.SetColumnGap(-1), -1);
    EXPECT_EQ(list.SetColumnGap(6), 0);
    EXPECT_EQ(list.SetColumnGap(4), 6);
    // The return value is the number of rows left, not the index of the deleted row.
    EXPECT_EQ(list.DeleteString(0), 2);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ScrollListBoxTest, KeysPostScrollCodesToTheParent)
{
    QWidget owner;
    auto* list = new CScrollListBox(&owner);
    for (int row = 0; row < 40; ++row)
        list->AddString("row " + std::to_string(row));
    // Starting at row 5 of 40 leaves room to move both up and down.
    list->SetCurSel(5);
    std::vector<int> codes;
    list->SetScrollSink([&codes](int code, int) { codes.push_back(code); });
    owner.resize(200, 120);
    owner.show();
    // A letter key gives code 0, the same as Up. The codes are cleared before each key and must
    // not be empty afterwards, so a 0 here was really sent and is not left over from Up.
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_PageUp, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_End, 7},
                                            {Qt::Key_Home, 6},   {Qt::Key_Down, 1},     {Qt::Key_Up, 0},
                                            {Qt::Key_A, 0}};
    for (const auto& [key, code] : keys) {
        SCOPED_TRACE(code);
        codes.clear();
        QTest::keyClick(list, key);
        // Runs whatever the key press left in the event queue before the codes are read.
        QCoreApplication::processEvents();
        // The key's code comes last, after any selection or scroll notices.
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), code);
    }
}

TEST(ScrollListBoxTest, DrawsColumnsAndTheMarkerCircle)
{
    QWidget owner;
    owner.resize(300, 100);
    auto* list = new CScrollListBox(&owner);
    list->setGeometry(0, 0, 300, 100);
    list->SetTabStops({30, 60});
    list->SetMarkerColumn(1);
    list->SetStyleFlags(scroll_list::kShortenTexts);
    list->SetColumnGap(6);
    list->AddString("1.\tunused\ta very long text that will not fit in any cell of this small list box");
    owner.show();
    QCoreApplication::processEvents();
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->RowRect(0);
    const int left = DialogUnitsToPixels(&owner, 30);
    const int right = DialogUnitsToPixels(&owner, 60);
    // The circle's square is worked out from the cell of column 1, which runs from the first stop
    // to the second. QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added
    // to get an exclusive edge.
    const scroll_list::PixelRect square =
        scroll_list::MarkerSquare({row.left() + left, row.top(), row.left() + right, row.bottom() + 1});
    const QColor centre = image.pixelColor((square.left + square.right) / 2, (square.top + square.bottom) / 2);
    // Lightness runs from 0 to 255, so a value below 60 means that the centre of the circle is
    // filled with a dark colour.
    EXPECT_LT(centre.lightness(), 60);
}

// ------------------------------------------------------------ dialog base

class CTestPrevNext final : public CEMFPrevNextDialog {
public:
    CTestPrevNext() : CEMFPrevNextDialog(141, nullptr) {}
    // Only counts the call. It leaves the score and the pending flag alone, so a test sees just
    // what the base class does around it.
    void ApplyChanges() override { ++applied; }
    void OnNavigated() override { ++navigated; }
    int applied = 0;
    int navigated = 0;
};

// Holds a laid-out score and an edit controller placed on it. The constructor order matters: sizes
// and spacing are set before Layout(), and the controller looks up its position only once there
// are lines to find.
class ScoreDialogTest : public LayoutDialogTest {
protected:
    // The default height of 7000 splits the score so that a next page exists at the start, which
    // the navigation test expects. The derived fixtures pass 100000 instead.
    explicit ScoreDialogTest(int staves = 2, int bars = 12, int32_t height = 7000) : s(staves, bars, 5000)
    {
        // The palette set is shared by the whole process, so it is reset to keep one test's state
        // out of the next.
        CPaletteSet::Get().Reset();
        s.SetPrintable(16000, height);
        for (int staff = 0; staff < staves; ++staff)
            s.SetSpacing(staff, 600, 400, 200);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(), nullptr);
        controller->SyncPosition();
    }
    // Follows the controller, so the result changes with each step. It is null on a page without
    // lines.
    CPageLine* Line() { return controller->GetCurrentLine(); }
    int UndoCount() { return s.doc.GetHistory().UndoCount(); }

    CLayoutScore s;
    // Declared after the score so that it is destroyed first; it holds a pointer into the score
    // and the document's transaction.
    std::unique_ptr<CScoreEditController> controller;
};

TEST_F(ScoreDialogTest, PendingChangesDecideWhetherTheDialogSteps)
{
    CTestPrevNext dialog;
    dialog.SetController(controller.get());
    dialog.SetPreferences(&settings);
    int redraws = 0;
    dialog.SetViewRedraw([&redraws] { ++redraws; });
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.NavigationButton(prev_next::kPreviousSystem)->isEnabled());
    EXPECT_FALSE(dialog.NavigationButton(prev_next::kPreviousPart)->isEnabled());
    EXPECT_TRUE(dialog.NavigationButton(prev_next::kNextSystem)->isEnabled());
    EXPECT_TRUE(dialog.NavigationButton(prev_next::kNextPage)->isEnabled());
    const CPageLine* first = Line();

    // Setting 2: the step happens at once and nothing is applied.
    settings.SetPrefInt(prev_next::kPendingChoiceSetting, 2);
    // Raised once for the whole test. The step under setting 2 does not clear it, which is why the
    // next step still meets pending changes and asks.
    dialog.SetPendingChanges(true);
    dialog.OnNavigate(prev_next::kNextSystem);
    EXPECT_NE(Line(), first);
    EXPECT_EQ(dialog.applied, 0);
    EXPECT_EQ(dialog.navigated, 1);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(dialog.NavigationButton(prev_next::kPreviousSystem)->isEnabled());

    // Asked, Cancel: the dialog stays on the system with the changes pending.
    settings.SetPrefInt(prev_next::kPendingChoiceSetting, 0);
    const CPageLine* second = Line();
    // The answer has to be queued before OnNavigate, because the question is asked and answered
    // inside that call.
    messages.Answer(IDCANCEL);
    dialog.OnNavigate(prev_next::kNextSystem);
    EXPECT_EQ(Line(), second);
    EXPECT_TRUE(dialog.HasPendingChanges());
    EXPECT_EQ(dialog.navigated, 1);

    // Setting 1: applied, then the step.
    settings.SetPrefInt(prev_next::kPendingChoiceSetting, 1);
    dialog.OnNavigate(prev_next::kPreviousSystem);
    EXPECT_EQ(Line(), first);
    EXPECT_EQ(dialog.applied, 1);
}

TEST_F(ScoreDialogTest, WithoutAControllerNothingMovesAndTheButtonsStillUpdate)
{
    CTestPrevNext dialog;
    dialog.OnInitDialog();
    for (int id = prev_next::kFirstButton; id <= prev_next::kLastButton; ++id)
        EXPECT_FALSE(dialog.NavigationButton(id)->isEnabled());
    // Enabled by hand so that a refresh can be seen: OnNavigate has no controller to move and
    // skips OnNavigated, yet it still updates the buttons and switches this one off again.
    dialog.NavigationButton(prev_next::kNextPart)->setEnabled(true);
    dialog.OnNavigate(prev_next::kNextPart);
    EXPECT_EQ(dialog.navigated, 0);
    EXPECT_FALSE(dialog.NavigationButton(prev_next::kNextPart)->isEnabled());
}

TEST_F(ScoreDialogTest, HitTestGivesTheGrownCellOfTheSelectedRow)
{
    CTestPrevNext dialog;
    auto* list = new CScrollListBox(&dialog);
    list->setGeometry(10, 20, 400, 150);
    for (const char* text : {"a\tb\tc", "d\te\tf"})
        list->AddString(text);
    dialog.resize(450, 200);
    dialog.show();
    list->SetCurSel(1);
    const std::vector<int> stops = {20, 50, 0};
    // Column 1 with no row given. Without the pointer, the row is taken from the list's selection.
    ListCell cell{1, -1};
    QRect rect;
    EXPECT_EQ(HitTestListColumn(&dialog, list, stops, cell, rect, false), 1);
    const QRect row = list->RowRect(1);
    // Row rectangles are in viewport coordinates, while the hit test answers in those of the
    // dialog, where an editor would be placed.
    const QPoint corner = list->viewport()->mapTo(&dialog, row.topLeft());
    const int left = DialogUnitsToPixels(&dialog, 20);
    const int right = DialogUnitsToPixels(&dialog, 50);
    // The cell grows by 2 pixels to the left, top and bottom, but its right edge ends 3 pixels
    // before the next column. With stops at pixels 40 and 100, the left is 38 and the width 59, so
    // the exclusive right edge is 97.
    EXPECT_EQ(rect.left(), corner.x() + left - 2);
    EXPECT_EQ(rect.top(), corner.y() - 2);
    EXPECT_EQ(rect.height(), row.height() + 4);
    EXPECT_EQ(rect.width(), right - left - 1);
    // By the pointer: column 2 lies past the last stop, to the row's end.
    EXPECT_EQ(HitTestListColumn(&dialog, list, stops, cell, rect, true, row.left() + right + 5), 2);
    EXPECT_EQ(cell.column, 2);
    EXPECT_EQ(cell.row, 1);
    // The last column has a stop of 0 and so takes the row's end as its right limit, with the same
    // 3 pixels held back.
    EXPECT_EQ(rect.right() + 1, corner.x() + row.width() - 3);
}

// ------------------------------------------------------------ staff spacing dialog

class SpacingDialogTest : public ScoreDialogTest {
protected:
    SpacingDialogTest() : ScoreDialogTest(2, 9, 100000) {}
    void Open(CENFSpacingDlg& dialog)
    {
        dialog.SetController(controller.get());
        dialog.SetPreferences(&settings);
        dialog.OnInitDialog();
    }
};

// Setting the text fires the edit's change handler even though OnInitDialog has not run. The
// handler must then neither write to the score nor open a transaction level.
TEST_F(SpacingDialogTest, TypingBeforeInitialisingPreviewsNothing)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    CENFSpacingDlg dialog;
    dialog.SetController(controller.get());
    dialog.Edit(CENFSpacingDlg::kSpacingEdit)->setText("12.5");
    EXPECT_EQ(Bytes(s.Score()), before);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(SpacingDialogTest, TypedValuesPreviewAtOnceAndOkKeepsOneStep)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    CENFSpacingDlg dialog;
    Open(dialog);
    EXPECT_TRUE(dialog.IsInitialised());
    EXPECT_EQ(dialog.List()->GetCount(), 2);
    EXPECT_EQ(dialog.List()->GetStyleFlags(), 0x15u);
    dialog.Edit(CENFSpacingDlg::kSpacingEdit)->setText("5");
    // 5 becomes 4572, which is 914.4 score units for each unit typed.
    EXPECT_EQ(Line()->FirstSystem()->GetParam(0), 4572);
    // A spin arrow writes its next position; the edit's change previews.
    dialog.Spin(2064)->Step(1);
    EXPECT_EQ(dialog.Edit(CENFSpacingDlg::kSpacingEdit)->text(), "5.1");
    EXPECT_EQ(Line()->FirstSystem()->GetParam(0), staff_spacing::ToScore(5.1, 0));
    // Both previews have changed the score by now, but they sit in the open transaction. OK turns
    // them into a single undo entry, and undoing that one restores every byte.
    EXPECT_EQ(UndoCount(), undo);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(UndoCount(), undo + 1);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(SpacingDialogTest, ARowIsEditedInPlaceAndOkFirstEndsTheEdit)
{
    CENFSpacingDlg dialog;
    Open(dialog);
    dialog.resize(700, 400);
    dialog.show();
    // Lets the shown dialog settle at its new size before row positions are measured.
    QCoreApplication::processEvents();
    CScrollListBox* list = dialog.List();
    const QRect row = list->RowRect(0);
    // Column 4 (bottom distance) of row 0.
    const int x = row.left() + DialogUnitsToPixels(&dialog, 143) + 3;
    dialog.OnLeftPress(list->viewport()->mapTo(&dialog, QPoint(x, row.center().y())));
    ASSERT_TRUE(dialog.IsRowEditShown());
    EXPECT_EQ(dialog.EditedRow(), 0);
    QLineEdit* editor = dialog.Edit(CENFSpacingDlg::kBottomEdit);
    EXPECT_TRUE(editor->isVisible());
    // The list is disabled while the row editor is open, so the selection cannot move away from
    // the row being edited.
    EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(dialog.Spin(2062)->isVisible());
    editor->setText("2.0");
    // At 914.4 per unit, 2.0 gives 1828.8, and the fraction is dropped.
    EXPECT_EQ(Line()->FirstSystem()->GetMeasure(0)->GetParam(CMeasure::kSpaceBelow), 1828);
    // The first OK only closes the row editor: the dialog stays open, the list is enabled again
    // and the row shows the new text.
    dialog.accept();
    EXPECT_FALSE(dialog.IsRowEditShown());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_NE(list->GetText(0).find("\t2.0\t"), std::string::npos);
    dialog.reject();
    // Ending the row edit did not commit it. Cancel still goes back to the 400 that the fixture
    // set.
    EXPECT_EQ(Line()->FirstSystem()->GetMeasure(0)->GetParam(CMeasure::kSpaceBelow), 400);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(SpacingDialogTest, EachStepKeepsWhatWasPreviewed)
{
    const int undo = UndoCount();
    CENFSpacingDlg dialog;
    Open(dialog);
    dialog.Edit(CENFSpacingDlg::kOffsetEdit)->setText("3");
    dialog.OnNavigate(prev_next::kNextSystem);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The step commits the finished level and opens a new one for the system it arrives at, so
    // later previews have something to go into.
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 1);
    // A step without a change leaves no entry.
    dialog.OnNavigate(prev_next::kPreviousSystem);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(dialog.Edit(CENFSpacingDlg::kOffsetEdit)->text(), "3");
    dialog.reject();
}

// ------------------------------------------------------------ re-link dialog

class RelinkDialogTest : public ScoreDialogTest {
protected:
    // Hides staves 3 and 4 in each bar, so that a line shows three of the five staves. The base
    // class has already laid the score out with all of them, so the layout and the controller's
    // position must be renewed.
    RelinkDialogTest() : ScoreDialogTest(5, 9, 100000)
    {
        for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar)
            for (int staff : {3, 4})
                s.Measure(bar, staff)->SetShown(false);
        s.Layout();
        controller->SyncPosition();
    }
    void Open(CRelinkDlg& dialog)
    {
        dialog.SetController(controller.get());
        dialog.SetPreferences(&settings);
        dialog.OnInitDialog();
    }
};

TEST_F(RelinkDialogTest, BoxesShowTheLinksAndAWrongCountKeepsTheDialogOpen)
{
    CRelinkDlg dialog;
    Open(dialog);
    EXPECT_EQ(dialog.List()->GetCount(), 5);
    EXPECT_EQ(dialog.ScopeCombo()->currentData().toInt(), relink::kScopeSystem);
    for (int k = 0; k < CRelinkDlg::kCheckCount; ++k) {
        SCOPED_TRACE(k);
        // The dialog is never shown, so isVisible() would be false for each box. isVisibleTo()
        // asks whether the box would appear if the dialog did.
        EXPECT_EQ(dialog.Check(k)->isVisibleTo(&dialog), k < 5);
        if (k < 5) {
            EXPECT_EQ(dialog.Check(k)->isChecked(), k < 3);
        }
    }
    const std::vector<uint8_t> before = Bytes(s.Score());
    // Makes four ticks where the line has three staves. The click also selects the matching row.
    dialog.Check(3)->click();
    EXPECT_TRUE(dialog.HasPendingChanges());
    EXPECT_EQ(dialog.List()->GetCurSel(), 3);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 79u);
    EXPECT_TRUE(dialog.HasPendingChanges());
    EXPECT_EQ(Bytes(s.Score()), before);
    // "App&ly" with the wrong count shows it again.
    dialog.ApplyChanges();
    EXPECT_EQ(messages.Messages().size(), 2u);
    // Fixed: OK relinks and closes.
    dialog.Check(0)->click();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_NE(Bytes(s.Score()), before);
    // The line's first staff must no longer be linked to the score's first staff.
    EXPECT_FALSE(Line()->GetNonOssiaStaff(0)->GetIndexAmongNonOssia() == 0);
}

TEST_F(RelinkDialogTest, OkClosesOnAPageWithoutLines)
{
    auto empty = std::make_unique<CPart>(s.doc.NewObjectId());
    empty->CreateEmptySystemManager(&s.Score());
    // The score takes ownership of the part, so the local pointer is empty from here on.
    s.Score().InsertPart(1, std::move(empty));
    s.SetPrintable(16000, 100000);
    s.Layout();
    controller->SyncPosition();
    controller->NextPart();
    ASSERT_EQ(controller->GetPartIndex(), 1);
    // A part without measures has no line to show. The dialog must cope with null here: OK has no
    // count to check, so it closes without a message and writes nothing.
    ASSERT_EQ(Line(), nullptr);
    const std::vector<uint8_t> before = Bytes(s.Score());
    CRelinkDlg dialog;
    Open(dialog);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_FALSE(dialog.HasPendingChanges());
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(RelinkDialogTest, MergeWithTurnsTheSystemStepIntoAMerge)
{
    // With 3 and 4 already hidden, only staff 0 is left, so each line has one staff.
    for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar)
        for (int staff : {1, 2})
            s.Measure(bar, staff)->SetShown(false);
    s.Layout();
    controller->SyncPosition();
    const int undo = UndoCount();
    CRelinkDlg dialog;
    Open(dialog);
    dialog.MergeCheck()->setChecked(true);
    dialog.OnNavigate(prev_next::kNextSystem);
    EXPECT_EQ(UndoCount(), undo + 1);
    // One staff from this line and one from the next make two. The dialog has reloaded its model
    // as well, so it now asks for two ticks.
    EXPECT_EQ(Line()->CountNonOssiaStaves(), 2);
    EXPECT_EQ(dialog.Model()->RequiredCount(), 2);
}

} // namespace
