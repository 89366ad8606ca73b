// The System Manager dialog over a laid-out two-part score, offscreen: its
// boxes and buttons by mode and scope, in-place name editing, the
// data-loss question, staff insertion, the hint and the side buttons.

#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include "LayoutDialogFixture.h"
#include "dialogs/layout/SystemManagerSupport.h"
#include "score/records/InstrumentTable.h"
#include "dialogs/layout/SystemManagerEdit.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "dialogs/layout/ui/SystemDlg.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"

using namespace system_manager;

namespace {

// Joins a laid-out score, a controller and a preference store, the three things the dialog works
// on. The tests act on the widgets and then look at the dialog's model for pending changes, and at
// the score and its undo history for applied ones.
class SystemDlgTest : public LayoutDialogTest {
protected:
    SystemDlgTest() : s(3, 4, 5000)
    {
        // The palette set is one object shared by the whole process, so tools left selected by an
        // earlier test would otherwise still be there.
        CPaletteSet::Get().Reset();
        // The first part has three staves and this one adds two, which gives the list five rows: 0
        // to 2 for the current part, 3 and 4 for the other.
        s.AddPart(2, 2, 5000);
        s.SetPrintable(6000, 100000);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(), nullptr);
        controller->SyncPosition();
    }

    void Open(CEMFSystemDlg& dialog)
    {
        dialog.SetController(controller.get());
        dialog.SetPreferences(&prefs);
        // The controller and the preferences must be set before this call, which fills the dialog
        // from them. Sinks, runners and the insert request are set by the tests even before
        // Open().
        dialog.OnInitDialog();
        dialog.resize(900, 500);
        // Qt calls a child widget visible only when its window is shown, so the visibility checks
        // need the dialog on screen, if only offscreen.
        dialog.show();
        QApplication::processEvents();
    }
    QPushButton* Button(CEMFSystemDlg& dialog, int id) { return Child<QPushButton>(dialog, id); }
    QCheckBox* Box(CEMFSystemDlg& dialog, int id) { return Child<QCheckBox>(dialog, id); }
    std::string LastUndoLabel()
    {
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        // The first row is taken as the latest step. An empty history gives an empty label instead
        // of reading a missing row.
        return rows.empty() ? std::string() : rows.front();
    }

    CLayoutScore s;
    CSystemManagerSettings prefs{false};
    // Points into the score and its document, so it is declared after them and destroyed before
    // them.
    std::unique_ptr<CScoreEditController> controller;
};

} // namespace

TEST_F(SystemDlgTest, ActiveModeListsEveryPartAndEditsTheCurrentOne)
{
    CEMFSystemDlg dialog;
    Open(dialog);
    CSystemEdit& model = *dialog.Model();
    ASSERT_EQ(dialog.List()->GetCount(), 5);
    EXPECT_EQ(dialog.ModeCombo()->currentText(), "Active");
    EXPECT_EQ(dialog.ScopeCombo()->currentText(), "All");
    EXPECT_EQ(dialog.List()->IsItemEnabled(0), 1);
    EXPECT_EQ(dialog.List()->IsItemEnabled(3), 0);
    // Row boxes: the current part's enabled and ticked; the other part's rows
    // count as ticked but their boxes are blank and fixed.
    EXPECT_TRUE(dialog.RowCheck(0)->isVisible());
    EXPECT_TRUE(dialog.RowCheck(0)->isEnabled());
    EXPECT_TRUE(dialog.RowCheck(0)->isChecked());
    EXPECT_TRUE(model.IsRowTicked(3));
    EXPECT_FALSE(dialog.RowCheck(3)->isChecked());
    EXPECT_FALSE(dialog.RowCheck(3)->isEnabled());
    // The list has rows 0 to 4, so the box at index 5 exists but has no row to stand beside and
    // stays hidden.
    EXPECT_FALSE(dialog.RowCheck(5)->isVisible());
    // Nothing to apply yet.
    EXPECT_FALSE(Button(dialog, CEMFSystemDlg::kApply)->isEnabled());
    EXPECT_FALSE(Button(dialog, 1)->isEnabled());
    EXPECT_FALSE(Button(dialog, CEMFSystemDlg::kInsertAbove)->isEnabled());
    // "System": names fixed, voices editable when used; "Score \ Part" opens the names.
    dialog.ScopeCombo()->setCurrentIndex(kSystem);
    EXPECT_FALSE(Box(dialog, CEMFSystemDlg::kNamesCheck)->isEnabled());
    // The call itself is refused in this scope: no editor opens, even when asked for directly and
    // not by mouse.
    dialog.StartCellEdit(1, kNameColumn);
    EXPECT_FALSE(dialog.IsEditorShown());
    dialog.ScopeCombo()->setCurrentIndex(kScorePart);
    EXPECT_TRUE(Box(dialog, CEMFSystemDlg::kNamesCheck)->isEnabled());
    // The voice boxes show the selected row, so a row has to be chosen before they can be checked.
    dialog.List()->SetCurSel(1);
    EXPECT_TRUE(dialog.VoiceCheck(0)->isEnabled());
    EXPECT_TRUE(dialog.VoiceCheck(0)->isChecked());
    // Ticking "Part names" ticks "Voices"; Apply and OK follow.
    QTest::mouseClick(Box(dialog, CEMFSystemDlg::kNamesCheck), Qt::LeftButton);
    EXPECT_TRUE(Box(dialog, CEMFSystemDlg::kVoicesCheck)->isChecked());
    EXPECT_TRUE(Button(dialog, CEMFSystemDlg::kApply)->isEnabled());
    EXPECT_TRUE(Button(dialog, CEMFSystemDlg::kApplyToNew)->isEnabled());
    // Unticking the names takes the voices tick with it, and the model must agree with the boxes.
    QTest::mouseClick(Box(dialog, CEMFSystemDlg::kNamesCheck), Qt::LeftButton);
    EXPECT_FALSE(Box(dialog, CEMFSystemDlg::kVoicesCheck)->isChecked());
    EXPECT_FALSE(model.Names());
}

TEST_F(SystemDlgTest, InsertModeStartsInSuperWithTheStaffButtons)
{
    // The request is static, so it is set before the dialog is made. The first dialog uses it up;
    // if it stayed set, the second one below would start in "Super" too.
    CEMFSystemDlg::SetInsertRequest(true);
    CEMFSystemDlg dialog;
    Open(dialog);
    EXPECT_EQ(dialog.ModeCombo()->currentText(), "Super");
    // The request is read once.
    CEMFSystemDlg second;
    // Only the starting mode of this dialog matters, so it gets no preferences and is never shown.
    second.SetController(controller.get());
    second.OnInitDialog();
    EXPECT_EQ(second.ModeCombo()->currentText(), "Active");

    EXPECT_FALSE(dialog.RowCheck(0)->isEnabled());
    EXPECT_FALSE(Box(dialog, CEMFSystemDlg::kVisibilityCheck)->isEnabled());
    dialog.List()->SetCurSel(1);
    for (int v = 0; v < 4; ++v)
        EXPECT_FALSE(dialog.VoiceCheck(v)->isEnabled());
    EXPECT_TRUE(Button(dialog, CEMFSystemDlg::kInsertAbove)->isEnabled());
    EXPECT_TRUE(Button(dialog, CEMFSystemDlg::kInsertBelow)->isEnabled());
    EXPECT_TRUE(Button(dialog, CEMFSystemDlg::kRemove)->isEnabled());
    // Row 3 belongs to the other part, where a staff cannot be inserted below.
    dialog.List()->SetCurSel(3);
    EXPECT_FALSE(Button(dialog, CEMFSystemDlg::kInsertBelow)->isEnabled());

    // Insert Below: a fourth staff, ticked in the active system, and OK to apply it.
    dialog.List()->SetCurSel(1);
    // The staff goes in below row 1 and so becomes row 2. The part grows from 3 to 4 staves and
    // the list from 5 to 6 rows.
    QTest::mouseClick(Button(dialog, CEMFSystemDlg::kInsertBelow), Qt::LeftButton);
    EXPECT_EQ(s.Grid().GetStaffCount(), 4);
    // The insertion reaches the score at once as its own undo step, before OK is pressed.
    EXPECT_EQ(LastUndoLabel(), "Create staff");
    EXPECT_EQ(dialog.List()->GetCount(), 6);
    EXPECT_EQ(dialog.ModeCombo()->currentText(), "Active");
    EXPECT_TRUE(dialog.Model()->IsRowTicked(2));
    EXPECT_TRUE(dialog.RowCheck(2)->isChecked());
    EXPECT_TRUE(Box(dialog, CEMFSystemDlg::kVisibilityCheck)->isChecked());
    // The staff exists already, but its tick in the active system is still pending; that is what
    // OK has left to apply.
    EXPECT_TRUE(Button(dialog, 1)->isEnabled());
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(s.Measure(3, 2)->IsShown());
}

TEST_F(SystemDlgTest, ANameIsEditedInPlaceAndAppliedAsOneStep)
{
    // The score's bytes before any change. They are compared again after one Undo, which proves
    // that all the changes made one step and that nothing else was touched.
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    CEMFSystemDlg dialog;
    Open(dialog);
    dialog.StartCellEdit(0, kNameColumn);
    ASSERT_TRUE(dialog.IsEditorShown());
    EXPECT_EQ(dialog.Editor(), dialog.NameEditor());
    EXPECT_TRUE(dialog.NameEditor()->isVisible());
    // With an editor open there is no finished change to apply, yet OK stays on because its first
    // click only ends the edit.
    EXPECT_FALSE(Button(dialog, CEMFSystemDlg::kApply)->isEnabled());
    EXPECT_TRUE(Button(dialog, 1)->isEnabled());
    // Sets the text of the combo box as if typed, so the name need not be one of those in its
    // list.
    dialog.NameEditor()->setEditText(QStringLiteral("Alto Saxophone Solo"));
    // OK first ends the edit and stays open.
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    EXPECT_FALSE(dialog.IsEditorShown());
    EXPECT_TRUE(dialog.isVisible());
    // The row's text has its columns split by tabs. The full name is the new one while the
    // abbreviation after the tab is still the old one, and keeping the name ticks both boxes.
    EXPECT_NE(dialog.List()->GetText(0).find("Alto Saxophone Solo\tAlto Saxophone."), std::string::npos);
    EXPECT_TRUE(Box(dialog, CEMFSystemDlg::kNamesCheck)->isChecked());
    EXPECT_TRUE(Box(dialog, CEMFSystemDlg::kVoicesCheck)->isChecked());
    // The abbreviation: Cancel ends the edit without keeping it.
    dialog.StartCellEdit(0, kAbbreviationColumn);
    ASSERT_EQ(dialog.Editor(), dialog.AbbreviationEditor());
    // "Alto Saxophone." has exactly 15 characters: 4, a space, 9 and the full stop. The existing
    // abbreviation just fits the limit.
    EXPECT_EQ(dialog.AbbreviationEditor()->maxLength(), 15);
    dialog.AbbreviationEditor()->setText(QStringLiteral("Nope"));
    // With an editor open, reject() ends only the edit; the dialog needs another call to close.
    dialog.reject();
    EXPECT_FALSE(dialog.IsEditorShown());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Model()->Entry(0)->abbreviation, "Alto Saxophone.");

    // No editor is open now, so this click applies the changes and closes the dialog.
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(s.Grid().GetStaff(0)->GetName(), "Alto Saxophone Solo");
    EXPECT_EQ(LastUndoLabel(), "System manager changes");
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

TEST_F(SystemDlgTest, UntickingAStaffAsksBeforeDataCanBeLost)
{
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    CEMFSystemDlg dialog;
    Open(dialog);
    QTest::mouseClick(dialog.RowCheck(2), Qt::LeftButton);
    EXPECT_FALSE(dialog.Model()->IsRowTicked(2));
    QTest::mouseClick(Box(dialog, CEMFSystemDlg::kVisibilityCheck), Qt::LeftButton);
    // Cancel stays open with nothing applied; OK-New ends with 6.
    messages.Answer(IDCANCEL);
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    EXPECT_TRUE(messages.Shown(47));
    EXPECT_TRUE(dialog.isVisible());
    messages.Answer(IDYES);
    messages.AnswerCheck(1);
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    // The dialog ends with a result of its own instead of Accepted, so its caller can tell this
    // choice from a plain OK.
    EXPECT_EQ(dialog.result(), CEMFSystemDlg::kResultNewDocument);
    // The check box answered together with the question turns the preference off.
    EXPECT_FALSE(prefs.GetPrefBool(770));
    // Even this way out leaves the score unchanged: neither the untick nor the choice of a new
    // document writes to it here.
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

TEST_F(SystemDlgTest, HintFormatScoreAndTemplates)
{
    // Turned on before opening, since the hint depends on it; the queued check box answer then
    // turns it off again.
    prefs.SetPrefBool(539, true);
    messages.AnswerCheck(1);
    CEMFSystemDlg dialog;
    std::vector<int> posted;
    dialog.SetCommandSink([&posted](int command) { posted.push_back(command); });
    // Takes the place of the templates dialog: it renames the first entry and returns true, as if
    // the user had accepted.
    dialog.SetTemplatesRunner([](CInstrumentTable& table) {
        table.SetInstrumentTableEntryName(0, "Renamed");
        return true;
    });
    Open(dialog);
    // Runs the event loop for 20 ms, so a hint that comes after the dialog is shown has appeared
    // and been answered before the check.
    QTest::qWait(20);
    EXPECT_TRUE(messages.Shown(52050));
    EXPECT_FALSE(prefs.GetPrefBool(539));

    QTest::mouseClick(Button(dialog, CEMFSystemDlg::kTemplates), Qt::LeftButton);
    // The changed table goes into the score at once and can be undone by itself, without OK in
    // this dialog.
    EXPECT_EQ(LastUndoLabel(), "Change score voices");
    EXPECT_EQ(s.Score().GetInstrumentTable().GetInstrumentTableEntryName(0), "Renamed");

    QTest::mouseClick(Button(dialog, CEMFSystemDlg::kFormatScore), Qt::LeftButton);
    // Exactly one command is posted, and the dialog closes without being accepted.
    EXPECT_EQ(posted, std::vector<int>{CEMFSystemDlg::kFormatScoreCommand});
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SystemDlgTest, TheWheelTurnsGoToTheScoreView)
{
    CEMFSystemDlg dialog;
    std::vector<int> deltas;
    dialog.SetWheelSink([&deltas](QWheelEvent* event) { deltas.push_back(event->angleDelta().y()); });
    Open(dialog);
    // An angle of -120 is one notch of a usual wheel, turned towards the user. The event goes to
    // the dialog, and the sink must get it once with the angle unchanged.
    QWheelEvent turn(QPointF(5, 5), dialog.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&dialog, &turn);
    EXPECT_EQ(deltas, std::vector<int>{-120});
}

// Writes pictures of the dialog for a person to look at when asked.
TEST_F(SystemDlgTest, Screenshots)
{
    // Skipped unless the variable names a folder. That folder must exist already, because saving a
    // picture does not create one.
    const char* folder = std::getenv("MELVORA_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "MELVORA_SCREENSHOTS not set";
    CEMFSystemDlg dialog;
    Open(dialog);
    dialog.StartCellEdit(1, kNameColumn);
    dialog.NameEditor()->showPopup();
    QApplication::processEvents();
    dialog.grab().save(QString::fromUtf8(folder) + "/system-manager-name.png");
    dialog.NameEditor()->hidePopup();
    // Ends the name edit only, so the same dialog can be used for the second picture.
    dialog.reject();
    dialog.ModeCombo()->setCurrentIndex(1);
    dialog.List()->SetCurSel(1);
    dialog.OnInsert(true);
    QApplication::processEvents();
    dialog.grab().save(QString::fromUtf8(folder) + "/system-manager-inserted.png");
}
