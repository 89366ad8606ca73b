// The tempo dialog's conversions, limits and slider, and its metronome mark.

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "dialogs/instruments/ui/TempoDlg.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "layout/MusicGlyphs.h"
#include "layout/RecordingDeviceContext.h"
#include "support/WidgetsEnvironment.h"

// The one QApplication of this test program, for every file in it.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

// The dialog is declared first because the other members search it for child controls by object
// name while they are being initialised. The dialog keeps ownership of those controls, so the
// pointers are good only as long as this object lives.
struct Tempo {
    CTempoDlg dialog;
    QLineEdit* edit = dialog.findChild<QLineEdit*>("1152");
    QSlider* slider = dialog.findChild<QSlider*>("1169");
    QComboBox* note = dialog.findChild<QComboBox*>("1136");

    // The values go in before OnInitDialog because the tests expect the controls to show them as
    // soon as it returns.
    Tempo(int value = 4, int dots = 0, int tempo = 120)
    {
        dialog.m_value = value;
        dialog.m_dots = dots;
        dialog.m_tempo = tempo;
        dialog.OnInitDialog();
    }
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand. An unknown text gives index -1 and clears the choice.
    void Choose(const char* text)
    {
        const int index = note->findText(text);
        note->setCurrentIndex(index);
        emit note->activated(index);
    }
    void Ok() { dialog.findChild<QPushButton*>("1")->click(); }
};

} // namespace

TEST(TempoDlgTest, BaseNoteChangesKeepTheSpeed)
{
    struct Case {
        const char* to;
        int tempo, value, dots;
    };
    // Each result keeps tempo times beat length constant. Quarter = 120 is 120 * 16384 units a
    // minute, which makes 60 halves of 32768 or 80 dotted quarters of 24576. Eighths would need
    // 240, so the upper limit of 200 applies there.
    const Case cases[] = {{"half", 60, 3, 0}, {"eighth", 200, 5, 0}, {"dotted quarter", 80, 4, 1}, {"quarter", 120, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // A fresh dialog for each case keeps the capped eighth from becoming the starting speed of
        // the next conversion.
        Tempo tempo;
        EXPECT_EQ(tempo.note->currentText(), "quarter");
        tempo.Choose(c.to);
        EXPECT_EQ(tempo.edit->text().toInt(), c.tempo);
        tempo.Ok();
        EXPECT_EQ(tempo.dialog.result(), 1);
        EXPECT_EQ(tempo.dialog.m_tempo, c.tempo);
        EXPECT_EQ(tempo.dialog.m_value, c.value);
        EXPECT_EQ(tempo.dialog.m_dots, c.dots);
    }
    // One step up in value halves the length, and one dot adds half: 16384 + 8192 = 24576.
    EXPECT_EQ(CTempoDlg::BeatLength(4, 1), 24576);
    EXPECT_EQ(CTempoDlg::BeatLength(3, 0), 32768);
    EXPECT_EQ(CTempoDlg::BeatLength(5, 0), 8192);
}

TEST(TempoDlgTest, TypedTempoIsLimitedAndMovesTheSlider)
{
    struct Case {
        const char* typed;
        int tempo, slider;
    };
    // The slider stands at a tenth of the limited tempo, in whole numbers: 250 is limited to 200
    // and gives 20, 84 gives 8.
    const Case cases[] = {{"250", 200, 20}, {"200", 200, 20}, {"201", 200, 20}, {"10", 30, 3},
                          {"29", 30, 3},    {"30", 30, 3},    {"31", 31, 3},    {"84", 84, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Tempo tempo;
        tempo.edit->clear();
        QTest::keyClicks(tempo.edit, c.typed);
        // The field keeps the raw text even when it is out of range. Typing 84 passes through 8,
        // and replacing that with 30 at once would spoil the next key.
        EXPECT_EQ(tempo.edit->text(), c.typed);
        EXPECT_EQ(tempo.slider->value(), c.slider);
        tempo.Ok();
        EXPECT_EQ(tempo.dialog.m_tempo, c.tempo);
    }
}

TEST(TempoDlgTest, SliderWritesTheTempoAndTheSpinKeepsItsRange)
{
    Tempo tempo;
    tempo.slider->setValue(7);
    EXPECT_EQ(tempo.edit->text(), "70");
    auto* spin = tempo.dialog.findChild<CSpinArrows*>("1168");
    // At the upper limit a step up changes nothing, while a step down gives 199 and reaches the
    // metronome mark as well.
    tempo.edit->setText("200");
    spin->Step(1);
    EXPECT_EQ(tempo.edit->text(), "200");
    spin->Step(-1);
    EXPECT_EQ(tempo.edit->text(), "199");
    EXPECT_EQ(tempo.dialog.Control()->Tempo(), 199);
}

TEST(TempoDlgTest, UnknownBaseNoteShowsQuarterAndCancelKeepsValues)
{
    // Value 2 has no entry in the list. The dialog falls back to the quarter but leaves 90
    // unconverted, and OK then stores value 4.
    Tempo whole(2, 0, 90);
    EXPECT_EQ(whole.note->currentText(), "quarter");
    EXPECT_EQ(whole.edit->text(), "90");
    whole.Ok();
    EXPECT_EQ(whole.dialog.m_value, 4);
    EXPECT_EQ(whole.dialog.m_tempo, 90);

    Tempo dotted(4, 1, 100);
    EXPECT_EQ(dotted.note->currentText(), "dotted quarter");
    dotted.edit->setText("150");
    dotted.dialog.findChild<QPushButton*>("2")->click();
    EXPECT_EQ(dotted.dialog.result(), QDialog::Rejected);
}

TEST(TempoDlgTest, ControlDrawsTheNoteWithItsDotsThenTheNumber)
{
    Tempo tempo(4, 1, 80);
    CRecordingDeviceContext dc;
    tempo.dialog.Control()->Draw(dc, 60);
    const std::vector<int> glyphs = dc.GlyphsDrawn();
    ASSERT_GE(glyphs.size(), 2u);
    EXPECT_NE(std::find(glyphs.begin(), glyphs.end(), kGlyphDot), glyphs.end());
    // The text is joined from the recorded pieces, so the check holds whether the number is drawn
    // whole or digit by digit.
    std::string text;
    for (const RecordedPrimitive& primitive : dc.Primitives())
        if (primitive.kind == RecordedPrimitive::Text)
            text += primitive.text;
    EXPECT_NE(text.find("80"), std::string::npos);
    // Grabbing the control also runs its real painting, which the recording context does not go
    // through.
    const QImage shown = tempo.dialog.Control()->grab().toImage();
    EXPECT_FALSE(shown.isNull());
}
