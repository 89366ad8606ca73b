// The About box: Shift keeps it open, Shift+Ctrl double click shows the
// usage figures; its links; the endings dialog's mask.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include "dialogs/instruments/ui/AboutDlg.h"
#include "support/ModalScript.h"


namespace {

// Collects the addresses that links would open. The opener is shared by all links and holds a
// pointer to this object, so the destructor has to take it out again, or a later click would call
// into a dead object.
struct UrlCapture {
    std::vector<QString> opened;
    UrlCapture()
    {
        CLinkStatic::SetOpener([this](const QString& address) { opened.push_back(address); });
    }
    ~UrlCapture() { CLinkStatic::SetOpener({}); }
};

// Sends just the double click event with the exact modifiers. sendEvent returns after the widget
// has handled it, so the effect can be checked on the next line.
void DoubleClick(QWidget& widget, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&widget, &event);
}

TEST(AboutDlg, ShiftCtrlDoubleClickShowsTheFiguresAndHidesThemAgain)
{
    CAboutDlg dialog;
    // 3725 seconds are 3600 + 2 * 60 + 5, shown as 1:02:05.
    dialog.usage = [] { return CAboutDlg::Usage{12, 3725, 4, 5}; };
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.IsFullHeight());
    DoubleClick(dialog, Qt::ShiftModifier);
    EXPECT_FALSE(dialog.IsFullHeight());
    DoubleClick(dialog, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(dialog.IsFullHeight());
    const QString text = dialog.StatisticsText();
    EXPECT_TRUE(text.contains(QStringLiteral("Application version:\t") + CAboutDlg::VersionText())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Instance version:\t12"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Total running time:\t1:02:05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Recognitions cnt:\t4")));
    EXPECT_TRUE(text.contains(QStringLiteral("MIDI Convs cnt:\t5")));
    // A percent sign would mean that a placeholder in the text was left unfilled.
    EXPECT_FALSE(text.contains(QStringLiteral("%")));
    DoubleClick(dialog, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(dialog.IsFullHeight());
}

TEST(AboutDlg, OkWithShiftHeldKeepsTheBoxOpen)
{
    CAboutDlg dialog;
    // The first accept comes with Shift down and leaves the box open. The second, after the
    // release, closes it, and that is what lets DoModal return.
    OnNextModal<CAboutDlg>([](CAboutDlg& about) {
        QTest::keyPress(&about, Qt::Key_Shift, Qt::ShiftModifier);
        about.accept();
        EXPECT_TRUE(about.isVisible());
        QTest::keyRelease(&about, Qt::Key_Shift);
        about.accept();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
}

TEST(LinkStatic, OpensItsAddressOrItsOwnText)
{
    UrlCapture capture;
    QWidget parent;
    // A mail address without a scheme gets "mailto:" in front, while a text that already is a web
    // address stays as it is.
    CLinkStatic link(QStringLiteral("someone@example.org"), &parent);
    link.resize(200, 20);
    EXPECT_EQ(link.Target(), QStringLiteral("mailto:someone@example.org"));
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(capture.opened.size(), 1u);
    EXPECT_EQ(capture.opened[0], QStringLiteral("mailto:someone@example.org"));
    link.SetLink("file:///opt/melvora/README");
    // Pressed and released outside: nothing.
    QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(5, 5));
    // The link is 200 wide, so x = 500 is outside. A press inside is not enough; the release has
    // to be inside too.
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(capture.opened.size(), 1u);
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(capture.opened.size(), 2u);
    EXPECT_EQ(capture.opened[1], QStringLiteral("file:///opt/melvora/README"));
    CLinkStatic plain(QStringLiteral("https://example.org/"), &parent);
    EXPECT_EQ(plain.Target(), QStringLiteral("https://example.org/"));
}

TEST(AltEndRepDlg, EndingsOneAndThreeGiveFiveAndKeepTheOtherBits)
{
    CAltEndRepDlg dialog;
    // 0x2 is the bit of box 1041, and 0x100 belongs to none of the three boxes used here. Clearing
    // 1041 and ticking 1040 and 1042 gives 1 + 4 = 5, and 0x100 has to survive, so the result is
    // 0x105.
    dialog.m_mask = 0x100 | 0x2;
    dialog.OnInitDialog();
    EXPECT_TRUE(Child<QCheckBox>(dialog, 1041)->isChecked());
    Child<QCheckBox>(dialog, 1041)->setChecked(false);
    Child<QCheckBox>(dialog, 1040)->setChecked(true);
    Child<QCheckBox>(dialog, 1042)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.m_mask, 0x100u | 5u);
}

} // namespace
