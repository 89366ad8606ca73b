#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>

#include "editing/ui/DialogPaste.h"
#include "support/WidgetsEnvironment.h"

namespace {

[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

} // namespace

TEST(DialogPaste, OpensWithTheChoicesItIsGiven)
{
    struct Case {
        bool insert;
        bool replace;
        bool before;
        int mode;
        int side;
    };
    for (const Case& c : {Case{true, false, true, CDialogPaste::kInsertBars, CDialogPaste::kBeforeBarline},
                          Case{true, true, false, CDialogPaste::kInsertBars, CDialogPaste::kAfterBarline},
                          Case{false, true, true, CDialogPaste::kReplaceBars, CDialogPaste::kBeforeBarline},
                          Case{false, false, false, CDialogPaste::kMergeBars, CDialogPaste::kAfterBarline}}) {
        CPasteDialogValues values;
        values.insertNewBars = c.insert;
        values.replace = c.replace;
        values.beforeBarline = c.before;
        values.showDialog = false;
        CDialogPaste dialog(values);
        EXPECT_TRUE(dialog.Radio(c.mode)->isChecked()) << c.mode;
        EXPECT_TRUE(dialog.Radio(c.side)->isChecked()) << c.side;
        // The side only with insert; the check box always checked.
        EXPECT_EQ(dialog.Radio(CDialogPaste::kBeforeBarline)->isEnabled(), c.insert);
        EXPECT_EQ(dialog.Radio(CDialogPaste::kAfterBarline)->isEnabled(), c.insert);
        EXPECT_TRUE(dialog.ShowDialogBox()->isChecked());
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Paste options dialog");
    }
}

TEST(DialogPaste, EveryClickTakesEffectAtOnce)
{
    CPasteDialogValues values;
    CDialogPaste dialog(values);
    dialog.Radio(CDialogPaste::kInsertBars)->click();
    EXPECT_TRUE(values.insertNewBars);
    EXPECT_FALSE(values.replace);
    EXPECT_TRUE(dialog.Radio(CDialogPaste::kAfterBarline)->isEnabled());
    dialog.Radio(CDialogPaste::kAfterBarline)->click();
    EXPECT_FALSE(values.beforeBarline);
    dialog.Radio(CDialogPaste::kReplaceBars)->click();
    EXPECT_FALSE(values.insertNewBars);
    EXPECT_TRUE(values.replace);
    EXPECT_FALSE(dialog.Radio(CDialogPaste::kBeforeBarline)->isEnabled());
    dialog.Radio(CDialogPaste::kMergeBars)->click();
    EXPECT_FALSE(values.insertNewBars);
    EXPECT_FALSE(values.replace);
    dialog.ShowDialogBox()->click();
    EXPECT_FALSE(values.showDialog);
    dialog.reject();
    EXPECT_FALSE(values.showDialog) << "Cancel keeps the choices";
}

// With MELVORA_PASTE_SPECIMENS naming a folder, the dialog in its three modes is saved there.
TEST(DialogPaste, ShowsItsThreeModes)
{
    const QString folder = qEnvironmentVariable("MELVORA_PASTE_SPECIMENS");
    for (const int mode : {CDialogPaste::kInsertBars, CDialogPaste::kMergeBars, CDialogPaste::kReplaceBars}) {
        CPasteDialogValues values;
        values.insertNewBars = mode == CDialogPaste::kInsertBars;
        values.replace = mode == CDialogPaste::kReplaceBars;
        CDialogPaste dialog(values);
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.Radio(mode)->isChecked());
        if (!folder.isEmpty()) {
            EXPECT_TRUE(dialog.grab().save(folder + QString("/paste-dialog-%1.png").arg(mode)));
        }
    }
}
