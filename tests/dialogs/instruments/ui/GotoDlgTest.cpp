// Go To: ranges, kinds kept between openings, limits; Unify Score: enabling.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "dialogs/instruments/ui/GotoDlg.h"
#include "support/ModalScript.h"


namespace {

// Drives the Go To dialog through its number field and kind buttons, and the Unify Score dialog
// through its check boxes. Goto gives each kind its own lowest, highest and current number, with
// the kind as index, before a test calls OnInitDialog. The chosen kind is static and changes on OK
// only, so a test that relies on a starting kind sets it first.
struct Goto {
    CGotoDlg dialog;
    // Must stay declared after dialog, because its initializer searches that dialog for the field.
    QLineEdit* edit = Child<QLineEdit>(dialog, 1152);

    Goto()
    {
        dialog.m_lowest = {1, 1, 5};
        dialog.m_highest = {3, 12, 80};
        dialog.m_value = {2, 4, 9};
    }
    // The radio buttons are numbered in the order of the kinds: kPage is 1 and gives 1057,
    // kMeasure is 2 and gives 1058.
    void Choose(int kind) { QTest::mouseClick(Child<QRadioButton>(dialog, 1056 + kind), Qt::LeftButton); }
};

TEST(GotoDlg, OpensOnTheSharedKindWithItsRangeAndValue)
{
    CGotoDlg::SetKind(CGotoDlg::kPage);
    Goto go;
    go.dialog.OnInitDialog();
    EXPECT_TRUE(Child<QRadioButton>(go.dialog, 1057)->isChecked());
    EXPECT_EQ(go.dialog.RangeText(), QStringLiteral("1 ... 12"));
    EXPECT_EQ(go.edit->text(), QStringLiteral("4"));
    EXPECT_TRUE(Child<QCheckBox>(go.dialog, 1040)->isEnabled());
}

TEST(GotoDlg, ANumberBeyondTheRangeGoesToTheLastWithoutAMessage)
{
    CGotoDlg::SetKind(CGotoDlg::kPage);
    Goto go;
    go.dialog.OnInitDialog();
    // 99 lies above the page range of 1 to 12, so OK stores 12 and still closes the dialog.
    go.edit->setText(QStringLiteral("99"));
    go.dialog.accept();
    EXPECT_EQ(go.dialog.result(), 1);
    EXPECT_EQ(go.dialog.m_value[CGotoDlg::kPage], 12);
    EXPECT_EQ(CGotoDlg::Kind(), CGotoDlg::kPage);
}

TEST(GotoDlg, SwitchingKindsKeepsTheTypedNumberAndTheKindIsKept)
{
    CGotoDlg::SetKind(CGotoDlg::kPage);
    Goto go;
    go.dialog.OnInitDialog();
    go.edit->setText(QStringLiteral("7"));
    // The switch puts 7 aside for the page kind and shows the measure kind's own number, 9 from
    // m_value.
    go.Choose(CGotoDlg::kMeasure);
    EXPECT_EQ(go.dialog.RangeText(), QStringLiteral("5 ... 80"));
    EXPECT_EQ(go.edit->text(), QStringLiteral("9"));
    go.edit->setText(QStringLiteral("2")); // below the range: the lowest
    go.Choose(CGotoDlg::kPage);
    EXPECT_EQ(go.edit->text(), QStringLiteral("7"));
    go.Choose(CGotoDlg::kMeasure);
    // The 2 typed for measures was raised to 5, the lowest measure, when the page kind was chosen.
    EXPECT_EQ(go.edit->text(), QStringLiteral("5"));
    go.dialog.accept();
    EXPECT_EQ(CGotoDlg::Kind(), CGotoDlg::kMeasure);

    Goto again;
    again.dialog.OnInitDialog();
    EXPECT_TRUE(Child<QRadioButton>(again.dialog, 1058)->isChecked());
    // Cancel keeps the kind of the last OK.
    again.Choose(CGotoDlg::kPart);
    again.dialog.reject();
    EXPECT_EQ(CGotoDlg::Kind(), CGotoDlg::kMeasure);
}

TEST(GotoDlg, NoNewViewDisablesItsCheckBox)
{
    Goto go;
    go.dialog.m_newView = false;
    go.dialog.OnInitDialog();
    EXPECT_FALSE(Child<QCheckBox>(go.dialog, 1040)->isEnabled());
    go.dialog.accept();
    EXPECT_FALSE(go.dialog.m_newView);
}

TEST(UnifyScoreDlg, RadioGroupsFollowTheirCheckBoxes)
{
    CUnifyScoreDlg dialog;
    dialog.OnInitDialog();
    auto* keys = Child<QCheckBox>(dialog, 1040);
    auto* clefs = Child<QCheckBox>(dialog, 1042);
    auto* spacing = Child<QCheckBox>(dialog, 1043);
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1057)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1056)->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(dialog, 1158)->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(dialog, 1058)->isEnabled());
    // Each click toggles a box. Keys starts checked, clefs and spacing start unchecked, so these
    // three clicks disable 1056 and 1057 and enable 1158, 1058 and 1059.
    QTest::mouseClick(keys, Qt::LeftButton);
    QTest::mouseClick(clefs, Qt::LeftButton);
    QTest::mouseClick(spacing, Qt::LeftButton);
    EXPECT_FALSE(Child<QRadioButton>(dialog, 1056)->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(dialog, 1057)->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(dialog, 1158)->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1058)->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1059)->isEnabled());
    // Time signatures enable nothing.
    QTest::mouseClick(Child<QCheckBox>(dialog, 1041), Qt::LeftButton);
    EXPECT_FALSE(Child<QRadioButton>(dialog, 1056)->isEnabled());

    bool stored = false;
    // The callback runs on the click itself: stored is checked before accept is called.
    dialog.onNoLaunch = [&stored](bool on) { stored = on; };
    QTest::mouseClick(Child<QCheckBox>(dialog, 1182), Qt::LeftButton);
    EXPECT_TRUE(stored);
    dialog.accept();
    EXPECT_FALSE(dialog.m_keys);
    // Time signatures started unchecked, and the single click above turned them on.
    EXPECT_TRUE(dialog.m_times);
    EXPECT_TRUE(dialog.m_clefs);
    EXPECT_TRUE(dialog.m_spacing);
    EXPECT_TRUE(dialog.m_noLaunch);
}

} // namespace
