// The expression dialog: lists by language, definitions in any language,
// the language of an existing text, kept between openings.

#include <gtest/gtest.h>

#include <fstream>

#include <QComboBox>
#include <QRadioButton>
#include <QTest>

#include "dialogs/instruments/ui/ExpressionDlg.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"


namespace {

// Checks that the expression dialog lists one language at a time but finds definitions in all of
// them, and that the language taken by OK carries over to the next opening. Glossary writes a
// small expression file into a temporary folder, and a dialog gets its path through m_file before
// OnInitDialog fills the list. The language is static state shared by the dialogs, so the first
// test sets it before opening one.
struct Glossary {
    CTempFolder folder;
    std::filesystem::path file = folder.Path() / "expressions.dat";
    Glossary()
    {
        // Lines before the first @ line count as Italian, which gives the two entries listed
        // first. The stream is a temporary, so the file is closed and complete when this statement
        // ends.
        std::ofstream(file) << "presto|very fast\nlento|slow\n@german\nLangsam|slowly\n@english\nGently|softly\n";
    }
};

TEST(ExpressionDlg, ListsTheLanguageAndFindsDefinitionsInAnyLanguage)
{
    Glossary glossary;
    CExpressionDlg::SetLanguage(CExpressionEntry::kItalian);
    CExpressionDlg dialog;
    dialog.m_file = glossary.file;
    dialog.OnInitDialog();
    QComboBox* combo = dialog.Combo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("lento"));
    // Langsam is a German entry: the lookup goes beyond the listed language and ignores case.
    combo->setEditText(QStringLiteral("langsam"));
    EXPECT_EQ(dialog.Definition(), QStringLiteral("slowly"));
    QTest::mouseClick(Child<QRadioButton>(dialog, 1180), Qt::LeftButton);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("langsam")); // the typed text stays
    combo->setEditText(QStringLiteral("nothing"));
    EXPECT_TRUE(dialog.Definition().isEmpty());
    dialog.accept();
    EXPECT_EQ(dialog.m_text, "nothing");
    EXPECT_EQ(CExpressionDlg::Language(), CExpressionEntry::kGerman);

    // The next opening keeps German; an English text selects English.
    CExpressionDlg again;
    again.m_file = glossary.file;
    again.OnInitDialog();
    EXPECT_TRUE(Child<QRadioButton>(again, 1180)->isChecked());
    CExpressionDlg english;
    english.m_file = glossary.file;
    // Matches the English entry Gently despite the small g, and the combo keeps this spelling.
    english.m_text = "gently";
    english.OnInitDialog();
    EXPECT_TRUE(Child<QRadioButton>(english, 1182)->isChecked());
    EXPECT_EQ(english.Definition(), QStringLiteral("softly"));
    EXPECT_EQ(english.Combo()->currentText(), QStringLiteral("gently"));
}

TEST(ExpressionDlg, AMissingFileStillTakesTypedText)
{
    CExpressionDlg dialog;
    dialog.m_file = "/nonexistent/expressions.dat";
    dialog.m_text = "con fuoco";
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Combo()->count(), 0);
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1179)->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.m_text, "con fuoco");
}

} // namespace
