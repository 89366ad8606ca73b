// The message box with a check box: answers by style, Esc, labels, layout.

#include "AppFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/CheckedMessageBox.h"

namespace {

// Runs `box` and acts on it once it shows.
template <typename Act>
int RunWith(CCheckedMessageBox& box, const CheckedMessage& message, Act act)
{
    // The order matters: a box runs only after Prepare, and the zero timer must be set before
    // exec, which blocks. The timer fires once the event loop of exec is running. `act` has to end
    // the box, or exec does not return.
    box.Prepare(message);
    QTimer::singleShot(0, &box, [&box, act] { act(box); });
    return box.exec();
}

// The text carries a line feed so that a test can check that the label keeps it. Only the style
// differs between callers.
CheckedMessage Message(uint32_t style)
{
    CheckedMessage message;
    message.caption = "Melvora";
    message.text = "First line\nsecond line";
    message.checkText = "Do not ask again";
    message.style = style;
    return message;
}

} // namespace

TEST(CheckedMessageBox, AnswersOfEveryButtonAndOfEscByStyle)
{
    // b1 to b3 are the answers by button position, and 0 marks a button the style does not have.
    // An esc of 0 means that Esc is ignored, as in style 0 with its lone OK.
    struct Case {
        uint32_t style;
        int b1, b2, b3, esc;
    };
    // Esc answers Cancel whenever a Cancel button shows (style 3 too).
    const Case cases[] = {
        {0, IDOK, 0, 0, 0},           {1, IDOK, IDCANCEL, 0, IDCANCEL},     {2, IDABORT, IDRETRY, IDIGNORE, IDRETRY},
        {3, IDYES, IDNO, IDCANCEL, IDCANCEL}, {4, IDYES, IDNO, 0, IDNO}, {5, IDRETRY, IDCANCEL, 0, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(CCheckedMessageBox::ButtonResult(c.style, 0), c.b1);
        EXPECT_EQ(CCheckedMessageBox::ButtonResult(c.style, 1), c.b2);
        EXPECT_EQ(CCheckedMessageBox::ButtonResult(c.style, 2), c.b3);
        // The icon bits are added to show that Esc goes by the button bits alone: 4 | 0x20 must
        // still answer No, as plain 4 does.
        EXPECT_EQ(CCheckedMessageBox::EscapeResult(c.style | MB_ICONQUESTION), c.esc);
    }
}

TEST(CheckedMessageBox, QuestionBoxWithTheCheckTickedHandsTheStateBack)
{
    CCheckedMessageBox box;
    box.SetCheckState(0);
    // 0x24 is MB_YESNO | MB_ICONQUESTION, so the second button is No. The tick comes before the
    // click because the click ends the box.
    const int answer = RunWith(box, Message(0x24), [](CCheckedMessageBox& b) {
        QTest::mouseClick(b.CheckBox(), Qt::LeftButton);
        b.Button(2)->click();
    });
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(box.GetCheckState(), 1);
    // The box has closed by now, so isVisible would be false for every button. isVisibleTo asks
    // whether a button would show if the box did.
    EXPECT_TRUE(box.Button(1)->isVisibleTo(&box));
    EXPECT_TRUE(box.Button(2)->isVisibleTo(&box));
    EXPECT_FALSE(box.Button(1024)->isVisibleTo(&box));
    EXPECT_EQ(box.Button(1)->text(), "Yes");
    EXPECT_EQ(box.TextLabel()->text(), "First line\nsecond line");
    // One Prepare serves one run: a second exec without it answers -1 and does not show the old
    // message again.
    EXPECT_EQ(box.exec(), -1) << "run again unprepared";
}

TEST(CheckedMessageBox, EscIsIgnoredInAnOkBoxAndAnswersCancelInAYesNoCancelBox)
{
    CCheckedMessageBox box;
    const int yesNoCancel = RunWith(box, Message(MB_YESNOCANCEL), [](CCheckedMessageBox& b) {
        QTest::keyClick(&b, Qt::Key_Escape);
    });
    EXPECT_EQ(yesNoCancel, IDCANCEL);

    CCheckedMessageBox okBox;
    bool stillOpen = false;
    // The visibility is read between the key and the click. After the click the box is closed
    // either way, and an Esc that had closed it could not be told apart.
    const int ok = RunWith(okBox, Message(MB_OK), [&stillOpen](CCheckedMessageBox& b) {
        QTest::keyClick(&b, Qt::Key_Escape);
        stillOpen = b.isVisible();
        b.Button(1)->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ok, IDOK);
}

TEST(CheckedMessageBox, ALineFeedInALabelMakesEveryButtonTallerByThreeQuarters)
{
    CheckedMessage message = Message(MB_YESNO);
    // Only the first label has a line feed, yet both buttons must grow. No run is needed, as
    // Prepare alone lays the box out.
    message.customLabels = true;
    message.labels = {"Keep\nboth", "Drop", ""};
    CCheckedMessageBox box;
    box.Prepare(message);
    const int base = box.ButtonBaseHeight();
    // Adding 2 before dividing by 4 rounds three quarters to the nearest whole pixel. For a base
    // of 22 that is 68 / 4 = 17, so 39 in all; for 23 it is 71 / 4 = 17, so 40.
    const int taller = base + (base * 3 + 2) / 4;
    EXPECT_EQ(box.Button(1)->height(), taller);
    EXPECT_EQ(box.Button(2)->height(), taller);
    // The buttons' bottoms sit one text height above the bottom.
    EXPECT_EQ(box.Button(1)->geometry().bottom() + 1, box.height() - QFontMetrics(box.font()).height());
}

TEST(CheckedMessageBox, LabelsOneAndThreeWithoutLabelTwoShowOneButton)
{
    CCheckedMessageBox box;
    bool second = true, third = true;
    QString first;
    // ShowWithButtonTexts blocks until the box is answered, so the timer is set first. Texts and
    // visibility are copied out while the box is open, because isVisible is false for every button
    // once it has closed.
    QTimer::singleShot(0, &box, [&] {
        first = box.Button(1)->text();
        second = box.Button(2)->isVisible();
        third = box.Button(1024)->isVisible();
        QTest::keyClick(&box, Qt::Key_Escape); // style 0: ignored
        box.Button(1)->click();
    });
    EXPECT_EQ(box.ShowWithButtonTexts(57344, 132, 30, "Apply", "", "Later", 1), IDOK);
    EXPECT_EQ(first, "Apply");
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    // The last argument above was 1 and nobody touched the check box, so the same state comes
    // back.
    EXPECT_EQ(box.GetCheckState(), 1);
}

TEST(CheckedMessageBox, TheFreeFormGoesThroughTheMessageServiceAndWritesTheStateBack)
{
    CScriptedMessages messages;
    // Both answers must be queued before the call, since the scripted messages reply in place of a
    // box on screen.
    messages.Answer(IDOK);
    messages.AnswerCheck(0);
    int state = 1;
    EXPECT_EQ(ShowCheckedMessageBox(57344, 132, 30, MB_OK | MB_ICONINFORMATION, &state), IDOK);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 132u);
    // The record keeps the state the box was opened with, 1, while the scripted 0 went back into
    // `state`.
    EXPECT_EQ(messages.Messages()[0].checkState, 1);
    EXPECT_EQ(messages.Messages()[0].checkText, "Do not display this dialog box in the future");
}
