// Format Score, Header and Add empty pages.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "LayoutDialogFixture.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/layout/ui/ScoreFormatDialogs.h"
#include "platform/ui/FontChoice.h"

namespace {

// Checks the score format, header and empty pages dialogs by working their controls, and the
// conversion between LOGFONT and QFont that the font choice rests on. Values take one path
// throughout: a test sets a dialog's public fields, OnInitDialog copies them into the controls,
// and the OK button, control 1, reads the controls back into the fields. Controls carry their
// numeric id as object name, which is how this helper finds them; it returns null if no child has
// both that name and the type asked for.
template <typename T>
T* Find(QWidget& dialog, int id)
{
    return dialog.findChild<T*>(QString::number(id));
}

} // namespace

using ScoreFormatDialogsTest = LayoutDialogTest;

TEST_F(ScoreFormatDialogsTest, FormatScoreEnablingFollowsTheChecks)
{
    CFormatScoreDlg dialog;
    dialog.m_unitName = "inches";
    dialog.OnInitDialog();
    EXPECT_EQ(Find<QLabel>(dialog, 2081)->text(), "inches");
    // Check box, then the controls that follow it.
    const std::pair<int, std::vector<int>> table[] = {
        {1158, {1185, 1168}},
        {2009, {1163, 1164, 1165, 2083, 2084, 2085, 2080, 2081, 2082}},
        {2008, {1162, 2078, 2079}},
        {2010, {1186, 2012, 2128, 1169}},
    };
    for (const auto& [check, controls] : table)
        for (int id : controls)
            EXPECT_FALSE(Find<QWidget>(dialog, id)->isEnabled()) << id;
    // One check box is ticked at a time and unticked again afterwards, so each pass shows that a
    // box enables its own controls and none of another group.
    for (const auto& [check, controls] : table) {
        Find<QCheckBox>(dialog, check)->click();
        for (const auto& [other, others] : table)
            for (int id : others)
                EXPECT_EQ(Find<QWidget>(dialog, id)->isEnabled(), other == check) << check << " " << id;
        Find<QCheckBox>(dialog, check)->click();
    }
    // This control belongs to no group and stays enabled with all four boxes off.
    EXPECT_TRUE(Find<QWidget>(dialog, 1182)->isEnabled());
}

TEST_F(ScoreFormatDialogsTest, FindOptimalOpenPageSetupAndOk)
{
    std::vector<int> posted;
    {
        CFormatScoreDlg dialog;
        dialog.m_optimalScale = 87;
        dialog.m_measuresPerSystem = 4;
        dialog.m_spaceOver = 0.125;
        dialog.SetCommandSink([&posted](int command) { posted.push_back(command); });
        dialog.OnInitDialog();
        // Must come first: the button 2012 is disabled until this box is ticked, and click() does
        // nothing on a disabled button.
        Find<QCheckBox>(dialog, 2010)->click();
        Find<QPushButton>(dialog, 2012)->click();
        EXPECT_EQ(Find<QLineEdit>(dialog, 1186)->text(), "87");
        EXPECT_EQ(Find<QLineEdit>(dialog, 1163)->text(), "0.125");
        // Closes the dialog with its own result, 2, and sends the command to the sink, so the
        // caller can tell it from OK (1) and from a dialog still open (0).
        Find<QPushButton>(dialog, 2191)->click();
        EXPECT_EQ(dialog.result(), 2);
        EXPECT_EQ(posted, std::vector<int>{32818});
    }
    CFormatScoreDlg dialog;
    dialog.OnInitDialog();
    Find<QCheckBox>(dialog, 1158)->click();
    Find<QLineEdit>(dialog, 1185)->setText("12"); // typed values are not limited
    // The box that enables this field, 2009, is not ticked, yet OK still refuses text that is not
    // a number. The dialog stays open until the field is valid.
    Find<QLineEdit>(dialog, 1164)->setText("x");
    Find<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(messages.Shown(93805));
    Find<QLineEdit>(dialog, 1164)->setText("0.5");
    Find<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.m_setMeasures, 1);
    EXPECT_EQ(dialog.m_measuresPerSystem, 12);
    EXPECT_DOUBLE_EQ(dialog.m_spaceBelow, 0.5);
}

TEST_F(ScoreFormatDialogsTest, HeaderTypingTicksAndFontsComeFromTheChooser)
{
    CFirstPageDlg dialog;
    // Text put in by the program must not tick the composer's box; only typing does. The typed "!"
    // lands after the existing text.
    dialog.m_composer = "Set by the program";
    dialog.m_titleColour = 0x0000FF;
    dialog.OnInitDialog();
    auto* composer = Find<QCheckBox>(dialog, 1041);
    EXPECT_FALSE(composer->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(dialog, 1042)->isHidden());
    QTest::keyClicks(Find<QLineEdit>(dialog, 1153), "!");
    EXPECT_TRUE(composer->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, 1040)->isChecked());

    uint32_t shownColour = 0;
    const FontChooser previous = SetFontChooser([&shownColour](QWidget*, LOGFONT& font, uint32_t& colour) {
        shownColour = colour;
        SetLogFontFaceName(font, "Arial");
        font.lfItalic = 1;
        colour = 0x00FF00;
        return true;
    });
    Find<QPushButton>(dialog, 2012)->click();
    EXPECT_EQ(shownColour, 0x0000FFu);
    EXPECT_EQ(dialog.m_titleFont.lfFaceName, "Arial");
    EXPECT_EQ(dialog.m_titleColour, 0x00FF00u);
    // The title's button must leave the composer's font as it was.
    EXPECT_EQ(dialog.m_composerFont.lfFaceName, DefaultLogFont().lfFaceName);
    // Returning false stands for a cancelled chooser, after which the colour is unchanged.
    SetFontChooser([](QWidget*, LOGFONT&, uint32_t&) { return false; });
    Find<QPushButton>(dialog, 2016)->click();
    EXPECT_EQ(dialog.m_composerColour, 0u);
    SetFontChooser(previous);
    Find<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.m_composer, "Set by the program!");
    EXPECT_EQ(dialog.m_composerShown, 1);
    EXPECT_EQ(dialog.m_partNameShown, 1);
}

TEST_F(ScoreFormatDialogsTest, AddEmptyPagesTakesTypedValuesAndTheSpinStops)
{
    CAddEmptyPagesDlg dialog;
    dialog.OnInitDialog();
    auto* systems = Find<QLineEdit>(dialog, 1185);
    EXPECT_EQ(systems->text(), "3");
    EXPECT_EQ(Find<QLineEdit>(dialog, 1162)->text(), "3");
    auto* spin = Find<CSpinArrows>(dialog, 1168);
    systems->setText("99");
    // The arrow goes from 99 to its upper stop of 100, and a second step stays there.
    spin->Step(1);
    EXPECT_EQ(systems->text(), "100");
    spin->Step(1);
    EXPECT_EQ(systems->text(), "100");
    // The stop binds only the arrows: a typed 150 passes OK and reaches m_systems.
    systems->setText("150");
    Find<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.m_systems, 150);
    auto* measures = Find<CSpinArrows>(dialog, 1170);
    Find<QLineEdit>(dialog, 1162)->setText("1");
    // The lower stop is 1, so stepping down from it changes nothing.
    measures->Step(-1);
    EXPECT_EQ(Find<QLineEdit>(dialog, 1162)->text(), "1");
}

TEST(FontChoiceTest, LogFontAndQFontConvertBothWays)
{
    LOGFONT font = DefaultLogFont();
    SetLogFontFaceName(font, "Liberation Serif");
    // A negative lfHeight gives the character height without internal leading, so -24 maps
    // straight to a pixel size of 24.
    font.lfHeight = -24;
    font.lfWeight = 700;
    font.lfUnderline = 1;
    const QFont qfont = LogFontToQFont(font);
    EXPECT_EQ(qfont.pixelSize(), 24);
    EXPECT_TRUE(qfont.bold());
    EXPECT_TRUE(qfont.underline());
    const LOGFONT back = QFontToLogFont(qfont, font);
    // Compares the whole structure, so the sign of the height has to survive the round trip too.
    EXPECT_EQ(back, font);
}

TEST(FontChoiceTest, APositiveHeightIsTheCellHeight)
{
    LOGFONT font = DefaultLogFont();
    SetLogFontFaceName(font, "Liberation Sans");
    for (int height : {12, 20, 40}) {
        font.lfHeight = height;
        const QFont qfont = LogFontToQFont(font);
        // A positive height covers ascent plus descent, so the font's pixel size has to come out
        // smaller than the number asked for. Whole-pixel sizes cannot hit each height exactly,
        // hence the tolerance of 1.
        EXPECT_NEAR(QFontMetrics(qfont).height(), height, 1) << height;
        EXPECT_LT(qfont.pixelSize(), height) << height;
    }
}
