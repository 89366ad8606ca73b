// The new-score dialog: system types, new-part mode, custom numbers, ranges,
// and its Page Setup and Tempo buttons.

#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "LayoutDialogFixture.h"
#include "dialogs/instruments/ui/TempoDlg.h"
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "score/NewScoreSettings.h"
#include "score/Score.h"
#include "support/TestPaths.h"

namespace {

// Drives the new-score dialog the way a user would, through child widgets looked up by numeric id,
// then compares what the widgets show with the dialog's data and the stored settings. Tests call
// OnInitDialog directly instead of running the dialog modally, so it must come before any widget
// is read. The fixture swaps in the test templates folder and puts the earlier one back
// afterwards. The settings object lives for a whole test, so a second dialog in the same test
// starts from what the first one stored.
class NewEmfDlgTest : public LayoutDialogTest {
protected:
    void SetUp() override
    {
        LayoutDialogTest::SetUp();
        // The call hands back the folder that was set before; it is kept because the setting
        // outlives this fixture.
        m_folder = SetNewScoreDataFolder(TestDataDir());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, before the base class restores the environment.
        SetNewScoreDataFolder(m_folder);
        LayoutDialogTest::TearDown();
    }
    static QLineEdit* Edit(CNewEmfDlg& dialog, int id) { return Child<QLineEdit>(dialog, id); }
    // click() runs the handler before it returns, so callers can check the result on the next
    // line.
    static void Ok(CNewEmfDlg& dialog) { Child<QPushButton>(dialog, 1)->click(); }

private:
    std::filesystem::path m_folder;
};

} // namespace

TEST_F(NewEmfDlgTest, OpensOnTheStoredTypeWithItsTemplate)
{
    // 25 lies past the list's 18 rows, so this also covers a stored value that is no row number:
    // the dialog still opens on Piano.
    settings.SetSettingInt(224, 25);
    CNewEmfDlg dialog(&settings);
    dialog.OnInitDialog(true);
    auto* types = Child<QListWidget>(dialog, 1136);
    ASSERT_EQ(types->count(), 18);
    EXPECT_EQ(types->item(0)->text(), "Solo / Part");
    EXPECT_EQ(types->item(16)->text(), "Drum");
    EXPECT_EQ(types->currentItem()->text(), "Piano");
    EXPECT_EQ(Edit(dialog, 1152)->text(), "2");
    // A fixed type shows its staff count but locks the field; the Custom type unlocks it.
    EXPECT_FALSE(Edit(dialog, 1152)->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(dialog, 1040)->isEnabled());
    EXPECT_EQ(Edit(dialog, 1162)->text(), "Untitled");
    EXPECT_EQ(dialog.windowTitle(), "New Melvora Document");
    // Letter width: 8.5 in at 9144 units per inch is 77724.
    EXPECT_EQ(dialog.Data().PageFormat().paperWidth, 77724);
    EXPECT_EQ(dialog.Data().PageFormat().orientation, kPortrait);
}

TEST_F(NewEmfDlgTest, NewPartModeOffersFiveTypes)
{
    CScore score;
    score.SetTitle("Sonata");
    score.SetComposer("Someone");
    CNewEmfDlg dialog(&settings);
    // Passing false with a score selects new-part mode: the title comes from the score and is
    // locked.
    dialog.OnInitDialog(false, &score);
    auto* types = Child<QListWidget>(dialog, 1136);
    QStringList names;
    for (int i = 0; i < types->count(); ++i)
        names << types->item(i)->text();
    EXPECT_EQ(names, QStringList({"Solo / Part", "Piano", "Duet", "Organ", "Drum"}));
    EXPECT_EQ(dialog.windowTitle(), "New Part Settings");
    EXPECT_EQ(Child<QLabel>(dialog, 1088)->text(), "System Type in Part");
    EXPECT_EQ(Edit(dialog, 1162)->text(), "Sonata");
    EXPECT_FALSE(Edit(dialog, 1162)->isEnabled());
    EXPECT_FALSE(Edit(dialog, 1163)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, 1025)->isEnabled());
    // Rows and types differ in this mode: row 2 is Duet, stored as type 10. The setting changes on
    // selection, before OK is clicked.
    types->setCurrentRow(2);
    EXPECT_EQ(settings.GetSettingInt(224), 10);
    Ok(dialog);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.Data().Fields().systemType, 10);
    EXPECT_EQ(dialog.Data().ToSettings().templateIndex, 10);
    // Row 4 is Drum here, which sits at index 16 in the full list of the first test.
    EXPECT_EQ(dialog.Data().TemplateIndexOf(4), 16);
    EXPECT_EQ(dialog.Data().TemplateIndexOf(7), 7); // past the marked types
}

TEST_F(NewEmfDlgTest, CustomNumbersSpacingsAndSettings)
{
    CNewEmfDlg dialog(&settings);
    dialog.OnInitDialog(true);
    auto* types = Child<QListWidget>(dialog, 1136);
    types->setCurrentRow(17);
    // Custom starts from settings 225 to 230.
    EXPECT_EQ(Edit(dialog, 1152)->text(), "2");
    EXPECT_EQ(Edit(dialog, 1153)->text(), "3");
    // The ids do not follow the settings' order: 1157 shows setting 230, while 1154 to 1156 show
    // 227 to 229.
    EXPECT_EQ(Edit(dialog, 1157)->text(), "4");
    EXPECT_EQ(Edit(dialog, 1154)->text(), "317");
    EXPECT_EQ(Edit(dialog, 1155)->text(), "400");
    EXPECT_EQ(Edit(dialog, 1156)->text(), "50");
    EXPECT_TRUE(Edit(dialog, 1152)->isEnabled());
    Edit(dialog, 1152)->setText("1");
    Edit(dialog, 1154)->setText("500");
    // With one staff this 300 does not survive. The 500 typed into 1154 becomes the system
    // spacing, and setting 228 stores 500 too.
    Edit(dialog, 1155)->setText("300");
    Ok(dialog);
    ASSERT_EQ(dialog.result(), 1);
    const SystemStaffTable& table = dialog.Data().StaffTable();
    EXPECT_EQ(table.staffCount, 1);
    EXPECT_EQ(table.systemCount, 3);
    EXPECT_EQ(dialog.Data().Fields().systemSpacing, 500);
    EXPECT_EQ(table.entries[0].spacingBelow, 500);
    EXPECT_EQ(settings.GetSettingInt(225), 1);
    EXPECT_EQ(settings.GetSettingInt(227), 500);
    EXPECT_EQ(settings.GetSettingInt(228), 500);
    const CNewScoreSettings built = dialog.Data().ToSettings();
    EXPECT_EQ(built.staves.size(), 1u);
    EXPECT_EQ(built.firstSpacing, 500);
    EXPECT_EQ(built.lineCount, 3);
    EXPECT_EQ(built.measuresPerLine, 4);

    CNewEmfDlg three(&settings);
    three.OnInitDialog(true);
    // The first dialog left type 17 in setting 224, so this one opens on Custom without a
    // selection.
    EXPECT_EQ(Child<QListWidget>(three, 1136)->currentRow(), 17);
    Edit(three, 1152)->setText("3");
    Edit(three, 1154)->setText("200");
    Edit(three, 1155)->setText("600");
    Ok(three);
    const SystemStaffTable& threeTable = three.Data().StaffTable();
    // With three staves 1154 applies between staves, giving 200 and 200, and 1155 below the last
    // one, giving 600.
    EXPECT_EQ(threeTable.entries[0].spacingBelow, 200);
    EXPECT_EQ(threeTable.entries[1].spacingBelow, 200);
    EXPECT_EQ(threeTable.entries[2].spacingBelow, 600);
    EXPECT_EQ(threeTable.entries[2].staffTemplate, 2);
}

TEST_F(NewEmfDlgTest, RangesKeepTheDialogOpen)
{
    struct Case {
        int edit;
        const char* text;
        bool accepted;
    };
    // Values on either side of the limits: 1152 takes 1 to 32, 1157 stops at 16, 1154 starts at 72
    // and 1156 stops at 180. Text that is no number is refused like a number out of range.
    const Case cases[] = {{1152, "0", false},   {1152, "1", true},     {1152, "32", true},  {1152, "33", false},
                          {1157, "16", true},   {1157, "17", false},   {1154, "71", false}, {1154, "72", true},
                          {1155, "1201", false}, {1156, "180", true},  {1156, "181", false}, {1156, "x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " " + c.text);
        // Type 17 makes the fields editable. Accepted numbers go back into the shared settings and
        // prefill the next dialog; they are in range, so the field edited in each case decides its
        // outcome.
        settings.SetSettingInt(224, 17);
        CNewEmfDlg dialog(&settings);
        dialog.OnInitDialog(true);
        // The message log spans the whole loop, so each case counts from where the previous one
        // ended.
        const std::size_t shown = messages.Messages().size();
        Edit(dialog, c.edit)->setText(c.text);
        Ok(dialog);
        // A refused OK leaves the result at 0, since the dialog has not been closed.
        EXPECT_EQ(dialog.result(), c.accepted ? 1 : 0);
        EXPECT_EQ(messages.Messages().size(), shown + (c.accepted ? 0 : 1));
    }
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().front().text, "Please enter an integer between 1 and 32.");
}

TEST_F(NewEmfDlgTest, CancelKeepsTheChangedTypeInTheSettings)
{
    CNewEmfDlg dialog(&settings);
    dialog.OnInitDialog(true);
    Child<QListWidget>(dialog, 1136)->setCurrentRow(12);
    EXPECT_EQ(Edit(dialog, 1152)->text(), "4");
    Child<QPushButton>(dialog, 2)->click();
    // Cancel ends with 2, not with Qt's usual rejected code of 0.
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(settings.GetSettingInt(224), 12);
}

TEST_F(NewEmfDlgTest, PageSetupTakenOnlyOnOkAndTempoFromItsDialog)
{
    CNewEmfDlg dialog(&settings);
    dialog.OnInitDialog(true);
    const CPageTemplates before = dialog.Data().PageSetup();
    // Apply (3), 2187 and Cancel (2) each close Page Setup after a change of kind, yet none of
    // them may alter the new score's setup.
    for (int button : {3, 2187, 2}) {
        // Must be armed before OnPageSetup, which does not return until the modal dialog closes.
        OnNextModal<CDialogDocumentPageSetup>([button](CDialogDocumentPageSetup& setup) {
            setup.findChild<QComboBox*>("2038")->setCurrentIndex(2);
            setup.findChild<QPushButton*>(QString::number(button))->click();
        });
        dialog.OnPageSetup();
        EXPECT_EQ(dialog.Data().PageSetup(), before) << button;
    }
    OnNextModal<CDialogDocumentPageSetup>([](CDialogDocumentPageSetup& setup) {
        EXPECT_TRUE(setup.findChild<QCheckBox*>("1158")->isHidden());
        setup.findChild<QComboBox*>("2038")->setCurrentIndex(2);
        setup.findChild<QPushButton*>("1")->click();
    });
    dialog.OnPageSetup();
    // List indexes count from 0 and modes from 1, so index 2 gives mode 3.
    EXPECT_EQ(dialog.Data().PageSetup().GetMode(), 3);
    EXPECT_EQ(dialog.Data().ToSettings().pageSetup.values[0], 3);

    // The runner copies the values in, and copies them back just when the dialog ends with 1. On
    // false the caller's values stay untouched.
    dialog.SetTempoRunner([](QWidget* parent, int& value, int& dots, int& tempo) {
        CTempoDlg tempoDialog(parent);
        tempoDialog.m_value = value;
        tempoDialog.m_dots = dots;
        tempoDialog.m_tempo = tempo;
        if (tempoDialog.DoModal() != 1)
            return false;
        value = tempoDialog.m_value;
        dots = tempoDialog.m_dots;
        tempo = tempoDialog.m_tempo;
        return true;
    });
    OnNextModal<CTempoDlg>([](CTempoDlg& tempo) {
        EXPECT_EQ(tempo.findChild<QLineEdit*>("1152")->text(), "120");
        tempo.findChild<QLineEdit*>("1152")->setText("96");
        tempo.findChild<QPushButton*>("1")->click();
    });
    dialog.OnTempo();
    EXPECT_EQ(dialog.Data().Fields().tempo, 96);
    EXPECT_EQ(dialog.Data().ToSettings().tempoBeats, 96);
    OnNextModal<CTempoDlg>([](CTempoDlg& tempo) { tempo.findChild<QPushButton*>("2")->click(); });
    dialog.OnTempo();
    EXPECT_EQ(dialog.Data().Fields().tempo, 96);
}

TEST_F(NewEmfDlgTest, TypesWithoutTemplatesAreNotOffered)
{
    CTempFolder folder;
    {
        // The inner scope closes both streams, so the new file is flushed before the dialog reads
        // it.
        std::ifstream full(TestDataDir() + "/SysTempl.dat");
        std::string text((std::istreambuf_iterator<char>(full)), std::istreambuf_iterator<char>());
        // Announce three templates only.
        const auto firstLineEnd = text.find('\n');
        std::ofstream out(folder.File("SysTempl.dat"));
        // The rest is taken from the newline on, so the count on the first line is replaced and
        // the template data stays as it was.
        out << "3" << text.substr(firstLineEnd);
    }
    SetNewScoreDataFolder(folder.Path());
    // Type 5 has no template among the three announced, so the selection falls back to row 0.
    settings.SetSettingInt(224, 5);
    CNewEmfDlg dialog(&settings);
    dialog.OnInitDialog(true);
    auto* types = Child<QListWidget>(dialog, 1136);
    ASSERT_EQ(types->count(), 4);
    EXPECT_EQ(types->item(3)->text(), "Custom");
    EXPECT_EQ(types->currentRow(), 0);
    types->setCurrentRow(3);
    // Custom is stored as 17 whatever its row, here 3.
    EXPECT_EQ(settings.GetSettingInt(224), 17);
    EXPECT_EQ(Edit(dialog, 1152)->text(), "2");

    // This folder does not exist: with no templates to read, Custom is the one type left.
    SetNewScoreDataFolder(folder.Path() / "none");
    CNewEmfDlg empty(&settings);
    empty.OnInitDialog(true);
    ASSERT_EQ(Child<QListWidget>(empty, 1136)->count(), 1);
    EXPECT_EQ(empty.Data().Fields().systemType, 17);
}
