// Custom tablature: rows by string count, template names matched after the
// string timer, the count's range, and the user's template file.

#include <gtest/gtest.h>

#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "../UserDataFixture.h"
#include "dialogs/instruments/ui/CustTabDlg.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "Specimen.h"
#include "support/ModalScript.h"

namespace {

// Drives the custom tablature dialog by calling its handlers directly. Open fills m_tuning and
// then runs OnInitDialog, which builds the rows from it; the tests change a row or the spin, and
// accept writes the rows back to m_tuning. A changed row leaves the template name alone until
// OnTimer runs, so the tests fire the timer by hand. Saved templates go to a file in the user's
// folder.
class CustomTab : public UserDataTest {
protected:
    void Open(std::vector<int> keys)
    {
        dialog.m_tuning.count = static_cast<int>(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            dialog.m_tuning.key[i] = keys[i];
        dialog.OnInitDialog();
    }
    // Counts with isHidden, the row's own flag; isVisible would be false for a row as long as the
    // dialog itself is not on screen.
    int ShownRows()
    {
        int shown = 0;
        for (int s = 1; s <= 20; ++s)
            shown += !dialog.StringCombo(s)->isHidden();
        return shown;
    }
    void SaveAs(const QString& name)
    {
        // The handler has to be in place before OnSaveTemplate opens the modal dialog, because
        // that call does not return until the dialog closes.
        OnNextModal<CCustTabSaveTemplateDlg>([name](CCustTabSaveTemplateDlg& saver) {
            saver.Combo()->setEditText(name);
            saver.accept();
        });
        dialog.OnSaveTemplate();
    }

    CCustTabDlg dialog;
};

} // namespace

TEST_F(CustomTab, ShowsTheStringsInUseAndTheMatchingTemplate)
{
    Open({76, 71, 67, 62, 57, 52});
    EXPECT_EQ(ShownRows(), 6);
    EXPECT_FALSE(dialog.StringCombo(6)->isHidden());
    EXPECT_TRUE(dialog.StringCombo(7)->isHidden());
    EXPECT_TRUE(Child<QLabel>(dialog, 12207)->isHidden());
    // The list runs downwards from key 127, so key 76 stands at index 51.
    EXPECT_EQ(dialog.StringCombo(1)->currentIndex(), 127 - 76);
    EXPECT_EQ(dialog.TemplateName(), "Guitar Standard");
    Specimen(dialog, "custom-tablature.png");

    // One string lower: the name goes when the timer fires.
    dialog.StringCombo(6)->setCurrentIndex(127 - 50);
    EXPECT_TRUE(dialog.TimerPending());
    EXPECT_EQ(dialog.TemplateName(), "Guitar Standard");
    dialog.OnTimer();
    EXPECT_EQ(dialog.TemplateName(), "Guitar Drop D");
    dialog.StringCombo(6)->setCurrentIndex(127 - 49);
    dialog.OnTimer();
    // With 49 on the sixth string no template matches, and the name becomes empty instead of
    // keeping the last match.
    EXPECT_EQ(dialog.TemplateName(), "");
    dialog.accept();
    EXPECT_EQ(dialog.m_tuning.key[5], 49);
}

TEST_F(CustomTab, TheSpinStopsAtZeroAndTwenty)
{
    Open({69, 64});
    // Three steps down from two strings: 2, 1, 0, and the third has no effect.
    dialog.Spin()->Step(-1);
    dialog.Spin()->Step(-1);
    dialog.Spin()->Step(-1);
    EXPECT_EQ(Child<QLineEdit>(dialog, 2172)->text(), "0");
    EXPECT_EQ(ShownRows(), 0);
    for (int i = 0; i < 25; ++i)
        dialog.Spin()->Step(1);
    EXPECT_EQ(Child<QLineEdit>(dialog, 2172)->text(), "20");
    EXPECT_EQ(ShownRows(), 20);
    dialog.accept();
    EXPECT_EQ(dialog.m_tuning.count, 20);
}

TEST_F(CustomTab, AUserTemplateReplacesTheProgramOneAndTheFileHoldsOnlyTheUsers)
{
    Open({76, 71, 67, 62, 57, 40});
    SaveAs(QStringLiteral("Guitar Drop D"));
    SaveAs(QStringLiteral(" My Tuning "));
    std::ifstream file(UserFolder() / "tab_templates.dat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Blanks separate the fields of a line, so those inside a name are stored as underscores and
    // those around it are dropped.
    EXPECT_EQ(text, "Guitar_Drop_D 6 76 71 67 62 57 40\nMy_Tuning 6 76 71 67 62 57 40\n");

    // Loading lists the user's version once, and its tuning is the user's.
    dialog.m_tuning.count = 1;
    OnNextModal<CCustTabLoadTemplateDlg>([](CCustTabLoadTemplateDlg& loader) {
        int listed = 0;
        for (int i = 0; i < loader.Combo()->count(); ++i)
            listed += loader.Combo()->itemText(i) == QStringLiteral("Guitar Drop D");
        EXPECT_EQ(listed, 1);
        loader.Combo()->setCurrentText(QStringLiteral("Guitar Drop D"));
        loader.accept();
    });
    dialog.OnLoadTemplate();
    // The count was set to 1 before loading, so 6 can only come from the template.
    EXPECT_EQ(dialog.m_tuning.count, 6);
    EXPECT_EQ(dialog.m_tuning.key[5], 40);
    EXPECT_EQ(ShownRows(), 6);
    EXPECT_EQ(dialog.TemplateName(), "Guitar Drop D");
}
