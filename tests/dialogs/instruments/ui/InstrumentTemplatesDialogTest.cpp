// The instrument templates dialog, its colour bar and the custom colour table.

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../UserDataFixture.h"
#include "dialogs/instruments/ui/ColorDialog.h"
#include "dialogs/instruments/ui/InstrumentTemplatesDialog.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "score/records/InstrumentTable.h"
#include "support/ModalScript.h"
#include "support/WidgetsEnvironment.h"


namespace {

// Drives the instrument templates dialog with the built-in table or a small one of two rows, and
// checks the global custom colours that its colour picker adds to. Open copies a table into the
// dialog, fills the controls and shows it. Values typed or chosen in a cell reach m_table when the
// editor is committed, while a picked row colour stays in the dialog until OK. The first accept or
// reject with an editor open only closes that editor. The custom colour tests reset the shared
// table at both ends.
class TemplatesDialog : public UserDataTest {
protected:
    void Open(const CInstrumentTable& table)
    {
        dialog.m_table = table;
        dialog.OnInitDialog();
        dialog.show();
        // Lets the layout settle, since the tests ask for row rectangles and click positions.
        QApplication::processEvents();
    }
    template <typename T>
    T* Control(int id)
    {
        return Child<T>(dialog, id);
    }
    static CInstrumentTable BuiltIn()
    {
        CInstrumentTable table;
        // A new table may already hold the user's own templates, so it is emptied before the
        // built-in ones are loaded.
        table.SetCount(0);
        EXPECT_TRUE(table.LoadBuiltInDefaults());
        return table;
    }
    // A table of one melodic and one percussion template.
    static CInstrumentTable Small()
    {
        CInstrumentTable table = BuiltIn();
        table.SetCount(2);
        // Colours hold red in the lowest byte: 0x0000FF is red and the 0x00FF00 of the next row is
        // green. The number after the abbreviation is a program here, but a drum key in the
        // percussion row.
        table.Entry(0) = {0, "Flute", "Fl", 73, 0, 0x0000FF, 0};
        table.Entry(1) = {1, "Snare", "SD", 38, 0, 0x00FF00, 1};
        table.SetNameSets(0, 7);
        return table;
    }
    QPoint BarPointOfRow(int row)
    {
        // The colour bar lies beside the list, so x comes from the bar and y from the row. The
        // row's centre is in viewport coordinates and has to be mapped to the dialog first.
        const QRect rect = dialog.List()->RowRect(row);
        const QPoint inDialog = dialog.List()->viewport()->mapTo(&dialog, rect.center());
        return {dialog.Bar()->geometry().center().x(), inDialog.y()};
    }

    CInstrumentTemplatesDialog dialog;
};

} // namespace

TEST_F(TemplatesDialog, AddAppendsAPianoAndEditsItsName)
{
    Open(BuiltIn());
    // The last built-in template has index 68, so the added one is row 69.
    ASSERT_EQ(dialog.m_table.GetCount(), 69);
    auto* add = Control<QPushButton>(CInstrumentTemplatesDialog::kAdd);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(dialog.m_table.GetCount(), 70);
    const InstrumentTableEntry& entry = dialog.m_table.Entry(69);
    EXPECT_EQ(entry.name, "Piano");
    EXPECT_EQ(entry.abbreviation, "Pia");
    EXPECT_EQ(entry.percussion, 0);
    EXPECT_EQ(dialog.RowColor(69), 0U);
    EXPECT_EQ(dialog.List()->GetCount(), 70);
    EXPECT_TRUE(dialog.IsEditing());
    EXPECT_EQ(dialog.EditColumn(), CInstrumentTemplatesDialog::kNameColumn);
    EXPECT_EQ(dialog.EditRow(), 69);
    // While a cell is being edited, neither a new row nor another selection is possible.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(dialog.List()->isEnabled());

    auto* edit = Control<QLineEdit>(CInstrumentTemplatesDialog::kEdit);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "Piano");
    edit->clear();
    // Typing goes through the length limit of the edit: of 30 letters, 25 remain.
    QTest::keyClicks(edit, QString(30, 'n'));
    EXPECT_EQ(edit->text().size(), 25);
    // OK commits the open edit and keeps the dialog open.
    Control<QPushButton>(1)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsEditing());
    EXPECT_EQ(dialog.m_table.Entry(69).name, std::string(25, 'n'));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(dialog.List()->isEnabled());
    EXPECT_EQ(dialog.List()->GetCurSel(), 69);
}

TEST_F(TemplatesDialog, CellsEditTheirFieldsAndPercussionHasNoTransposition)
{
    Open(Small());
    auto* transpose = Control<QComboBox>(CInstrumentTemplatesDialog::kTransposeCombo);
    struct Case {
        int item;
        int stored;
    };
    // The combo runs from 24 down to -24, so the stored value is 24 minus the index: item 31 gives
    // -7.
    for (const Case& c : {Case{0, 24}, Case{48, -24}, Case{24, 0}, Case{31, -7}}) {
        // BeginCellEdit works on the selected row, so the row is selected first.
        dialog.List()->SetCurSel(0);
        dialog.BeginCellEdit(CInstrumentTemplatesDialog::kTransposeColumn);
        ASSERT_TRUE(dialog.IsEditing());
        ASSERT_TRUE(transpose->isVisible());
        transpose->setCurrentIndex(c.item);
        // With the editor open, accept only commits the cell, which is why the same dialog can
        // serve the whole loop.
        dialog.accept();
        EXPECT_EQ(dialog.m_table.Entry(0).transposition, c.stored) << c.item;
    }
    dialog.List()->SetCurSel(1);
    dialog.BeginCellEdit(CInstrumentTemplatesDialog::kTransposeColumn);
    EXPECT_FALSE(dialog.IsEditing());

    // The instrument cell of a percussion template lists drum keys.
    dialog.BeginCellEdit(CInstrumentTemplatesDialog::kInstrumentColumn);
    auto* keys = Control<QComboBox>(CInstrumentTemplatesDialog::kKeyCombo);
    ASSERT_TRUE(keys->isVisible());
    // This list runs upwards, so the index is the key itself, 38 for the snare.
    EXPECT_EQ(keys->currentIndex(), 38);
    EXPECT_EQ(keys->itemText(35), "Acou Bass Drum");
    keys->setCurrentIndex(42);
    dialog.accept();
    EXPECT_EQ(dialog.m_table.Entry(1).program, 42);

    // Cancel with an editor open drops its value and keeps the dialog.
    dialog.List()->SetCurSel(0);
    dialog.BeginCellEdit(CInstrumentTemplatesDialog::kAbbreviationColumn);
    auto* edit = Control<QLineEdit>(CInstrumentTemplatesDialog::kEdit);
    EXPECT_EQ(edit->maxLength(), 11);
    edit->setText("Changed");
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.m_table.Entry(0).abbreviation, "Fl");
}

TEST_F(TemplatesDialog, AClickOnACellEditsIt)
{
    Open(Small());
    const QRect row = dialog.List()->RowRect(0);
    // A point 5 pixels into the row falls in the name column. It is mapped from the viewport
    // because OnClick takes dialog coordinates.
    const QPoint name = dialog.List()->viewport()->mapTo(&dialog, row.topLeft() + QPoint(5, row.height() / 2));
    dialog.OnClick(name);
    EXPECT_EQ(dialog.EditColumn(), CInstrumentTemplatesDialog::kNameColumn);
    EXPECT_EQ(dialog.EditRow(), 0);
    // The name point is already 5 pixels into the row, so this one lands 9 pixels into column 2.
    const QPoint instrument(name.x() + dialog.ColumnLeft(2) + 4, name.y());
    // The name editor is still open here; the click moves the edit on to the instrument cell.
    dialog.OnClick(instrument);
    EXPECT_EQ(dialog.EditColumn(), CInstrumentTemplatesDialog::kInstrumentColumn);
}

TEST_F(TemplatesDialog, NameSetChangesRenameMelodicInstrumentsOnly)
{
    Open(Small());
    auto* sets = Control<QComboBox>(CInstrumentTemplatesDialog::kNameSet);
    auto* programs = Control<QComboBox>(CInstrumentTemplatesDialog::kProgramCombo);
    EXPECT_EQ(programs->itemText(73), "Flute");
    sets->setCurrentIndex(1);
    dialog.OnNameSetChanged();
    EXPECT_EQ(dialog.m_table.GetInstrumentNameSet(), 1);
    // Program 73 is the same, but the other set has a different name for it. The drum keys keep
    // their names.
    EXPECT_EQ(programs->itemText(73), "Flute 2");
    EXPECT_EQ(Control<QComboBox>(CInstrumentTemplatesDialog::kKeyCombo)->itemText(38), "Acou Snare");
    // The colours shown survive the refill.
    EXPECT_EQ(dialog.RowColor(0), 0x0000FFU);
    EXPECT_EQ(dialog.RowColor(1), 0x00FF00U);
    // The percussion template's drum name is drawn in red, a melodic instrument is not.
    dialog.List()->clearSelection();
    // The picture is taken of the viewport, so RowRect coordinates can be used as pixel positions.
    const QImage shot = dialog.List()->viewport()->grab().toImage();
    const auto redInInstrumentColumn = [&](int row) {
        const QRect rect = dialog.List()->RowRect(row);
        const int left = rect.left() + dialog.ColumnLeft(CInstrumentTemplatesDialog::kInstrumentColumn);
        const int right = rect.left() + dialog.ColumnLeft(CInstrumentTemplatesDialog::kTransposeColumn);
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = left; x < right; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The bounds are loose because smoothed text has few pixels of pure red. One match
                // is enough.
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(redInInstrumentColumn(0));
    EXPECT_TRUE(redInInstrumentColumn(1));
}

TEST_F(TemplatesDialog, AColourPickedThenCancelledLeavesTheTable)
{
    Open(Small());
    // The picker runs modally inside the double click, so its script has to be in place
    // beforehand.
    OnNextModal<CMVColorDlg>([](CMVColorDlg& picker) {
        picker.setCurrentColor(QColor(10, 20, 30));
        picker.accept();
    });
    dialog.OnBarDoubleClick(BarPointOfRow(1));
    // 10, 20, 30 are 0x0A, 0x14, 0x1E in hexadecimal. With red in the lowest byte they read
    // 0x1E140A.
    EXPECT_EQ(dialog.RowColor(1), 0x1E140AU);
    // The bar already shows the new colour, but the table keeps the old one until OK.
    EXPECT_EQ(dialog.m_table.Entry(1).colour, 0x00FF00);
    dialog.reject();
    EXPECT_EQ(dialog.m_table.Entry(1).colour, 0x00FF00);
}

TEST_F(TemplatesDialog, OkTakesTheColoursAndCanWriteTheDefaults)
{
    const auto file = UserFolder() / "instemp.def";
    Open(Small());
    OnNextModal<CMVColorDlg>([](CMVColorDlg& picker) {
        picker.setCurrentColor(QColor(1, 2, 3));
        picker.accept();
    });
    dialog.OnBarDoubleClick(BarPointOfRow(0));
    // A single click on the bar selects the row beside it, and that row is the one reported after
    // OK.
    dialog.OnClick(BarPointOfRow(1));
    EXPECT_EQ(dialog.List()->GetCurSel(), 1);
    // With this box checked, OK also writes the table to the user's file.
    Control<QCheckBox>(CInstrumentTemplatesDialog::kApplyToFuture)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_table.Entry(0).colour, 0x030201);
    EXPECT_TRUE(dialog.m_hadSelection);
    EXPECT_EQ(dialog.m_selectedName, "Snare");
    ASSERT_TRUE(std::filesystem::exists(file));
    // A new score's table starts from the user's file.
    const CInstrumentTable fresh;
    // Two templates and not 69 show that the constructor read the user's file.
    ASSERT_EQ(fresh.GetCount(), 2);
    EXPECT_EQ(fresh.Entry(0).colour, 0x030201);
    EXPECT_EQ(fresh.Entry(1).name, "Snare");
}

TEST_F(TemplatesDialog, DefaultAndResetDefault)
{
    const auto file = UserFolder() / "instemp.def";
    // Without a user file "&Default" takes the built-in table and writes it.
    Open(Small());
    Control<QPushButton>(CInstrumentTemplatesDialog::kDefault)->click();
    EXPECT_EQ(dialog.m_table.GetCount(), 69);
    EXPECT_EQ(dialog.List()->GetCount(), 69);
    EXPECT_EQ(dialog.List()->GetCurSel(), 0);
    ASSERT_TRUE(std::filesystem::exists(file));

    // With one, "&Default" loads it and "&Reset Default" overwrites it.
    ASSERT_TRUE(Small().WriteTemplateFile(file.string()));
    Control<QPushButton>(CInstrumentTemplatesDialog::kDefault)->click();
    EXPECT_EQ(dialog.m_table.GetCount(), 2);
    Control<QPushButton>(CInstrumentTemplatesDialog::kResetDefault)->click();
    EXPECT_EQ(dialog.m_table.GetCount(), 69);
    CInstrumentTable reread;
    ASSERT_TRUE(reread.LoadTemplateFile(file.string()));
    EXPECT_EQ(reread.GetCount(), 69);
}

TEST(CustomColors, AddCustomColorFillsFreeEntriesThenEntryZero)
{
    ResetCustomColors();
    // A copy, so that it can be compared with the table after later additions.
    const CustomColorTable start = CustomColors();
    EXPECT_EQ(start[0], 0xF0FFFFU);
    EXPECT_EQ(start[6], 0xF0F0F0U);
    for (std::size_t i = 7; i < 16; ++i)
        EXPECT_EQ(start[i], kFreeCustomColor);

    // This colour is already in entry 6, so nothing is added.
    AddCustomColor(0xF0F0F0U);
    EXPECT_EQ(CustomColors(), start);
    AddCustomColor(0x123456U);
    EXPECT_EQ(CustomColors()[7], 0x123456U);
    AddCustomColor(0x123456U);
    EXPECT_EQ(CustomColors()[8], kFreeCustomColor);
    // Entry 7 is taken by now, so these eight colours fill entries 8 to 15 and leave none free.
    for (uint32_t c = 1; c <= 8; ++c)
        AddCustomColor(c);
    EXPECT_EQ(CustomColors()[15], 8U);
    // With the table full, the new colour replaces entry 0 and the others stay.
    AddCustomColor(0xABCDEFU);
    EXPECT_EQ(CustomColors()[0], 0xABCDEFU);
    EXPECT_EQ(CustomColors()[1], 0xFFF0F0U);
    ResetCustomColors();
}

TEST(CustomColors, TheColourDialogAddsItsInitialAndItsChosenColour)
{
    ResetCustomColors();
    {
        // The top byte is dropped, leaving 0x00AA55, which is red 0x55, green 0xAA and blue 0. The
        // constructor adds it to the first free entry and to Qt's own custom colours.
        CMVColorDlg picker(0xFF00AA55U);
        EXPECT_EQ(CustomColors()[7], 0x00AA55U);
        EXPECT_EQ(QColorDialog::customColor(7), QColor(0x55, 0xAA, 0x00));
        OnNextModal<CMVColorDlg>([](CMVColorDlg& shown) {
            shown.setCurrentColor(QColor(9, 8, 7));
            shown.accept();
        });
        ASSERT_EQ(picker.DoModal(), QDialog::Accepted);
        EXPECT_EQ(picker.GetColor(), 0x070809U);
    }
    EXPECT_EQ(CustomColors()[8], 0x070809U);
    {
        // The initial colour is added on construction, so it stays even though the dialog is
        // cancelled. The rejected 200, 0, 0 is not added, and entry 10 stays free.
        CMVColorDlg picker(0x000001U);
        OnNextModal<CMVColorDlg>([](CMVColorDlg& shown) {
            shown.setCurrentColor(QColor(200, 0, 0));
            shown.reject();
        });
        EXPECT_EQ(picker.DoModal(), QDialog::Rejected);
    }
    EXPECT_EQ(CustomColors()[9], 0x000001U);
    EXPECT_EQ(CustomColors()[10], kFreeCustomColor);
    ResetCustomColors();
}
