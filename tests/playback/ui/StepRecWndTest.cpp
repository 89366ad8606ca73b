// The step keypad: shown by a step recording, its keys and buttons move the
// step position of the recorder through the engine's current sequence.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QTest>

#include "PlayDocument.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/StepRecWnd.h"

using namespace play_test;

namespace {

// A step recording of a four-bar document with the keypad factory installed.
struct StepRecording {
    StepRecording() : engine({"Synth"}, {"Keys"}, "Synth\n", "Keys\n"), doc(4)
    {
        SetStepKeypadFactory([](CMidiRecorder& recorder) { return std::make_unique<CStepRecWnd>(recorder); });
        engine.Settings().SetSettingInt(kSettingLeadIn, 0);
        recorder = doc.Sequence().EnsureRecorder();
        recorder->SetSingleTarget(doc.track);
        doc.GetMidi()->Record(kRecordStepTime);
        RunFor(engine, 20000);
        keypad = dynamic_cast<CStepRecWnd*>(recorder->GetStepKeypad());
    }
    ~StepRecording()
    {
        engine.Playback().StopPlaying();
        SetStepKeypadFactory(nullptr);
    }
    // A key event through the application's filter; true when taken.
    bool Key(int qtKey, Qt::KeyboardModifiers modifiers, bool down = true)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers);
        return StepRecPreTranslate(&event);
    }

    CPlaybackFixture engine;
    CPlayDoc doc;
    CMidiRecorder* recorder = nullptr;
    CStepRecWnd* keypad = nullptr;
};

} // namespace

TEST(StepKeypad, KeyMapping)
{
    struct Case {
        int key;
        bool ctrl;
        int command;
    };
    const Case cases[] = {{0x25, false, 324}, {0x25, true, 326}, {0x27, false, 325}, {0x27, true, 327},
                          {0x0D, false, 325}, {0x6B, false, 327}, {0x2E, false, 323}, {0x6E, false, 323},
                          {0x60, false, 316}, {0x66, false, 322}, {0x67, false, 313}, {0x69, false, 315},
                          {0x39, false, 315}, {0x6F, false, 310}, {0x6A, false, 311}, {0x6D, false, 312},
                          {'A', false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MapStepKey(c.key, c.ctrl), c.command) << c.key << (c.ctrl ? " with Ctrl" : "");
}

TEST(StepKeypad, AStepRecordingShowsItAndItsKeysMoveTheStep)
{
    StepRecording rec;
    ASSERT_NE(rec.keypad, nullptr);
    EXPECT_TRUE(rec.keypad->isVisible());
    EXPECT_EQ(rec.keypad->Strip()->size(), QSize(300, 236));
    CPlaybackSequence& sequence = rec.doc.Sequence();

    // Ctrl + Right: next bar, button 18 drawn pressed; Right alone: next beat, button 15.
    EXPECT_TRUE(rec.Key(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(rec.keypad->Strip()->GetShownDown(), 18);
    EXPECT_EQ(sequence.GetScoreTime(), 480);
    EXPECT_TRUE(rec.Key(Qt::Key_Right, Qt::ControlModifier, false));
    EXPECT_EQ(rec.keypad->Strip()->GetShownDown(), -1);
    EXPECT_TRUE(rec.Key(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(rec.keypad->Strip()->GetShownDown(), 15);
    EXPECT_EQ(sequence.GetScoreTime(), 600);
    rec.Key(Qt::Key_Right, Qt::NoModifier, false);

    // Keypad 3 chooses the eighth: a note then lasts an eighth.
    EXPECT_TRUE(rec.Key(Qt::Key_3, Qt::KeypadModifier));
    EXPECT_EQ(rec.keypad->Strip()->GetLatched(), 11);
    EXPECT_EQ(rec.recorder->GetStepLength(), 60);
    // Other keys are left to the program.
    EXPECT_FALSE(rec.Key(Qt::Key_Q, Qt::NoModifier));

    // Finishing hides the keypad and its keys are no longer taken.
    rec.engine.Playback().StopPlaying();
    EXPECT_FALSE(rec.keypad->isVisible());
    EXPECT_FALSE(rec.Key(Qt::Key_Right, Qt::NoModifier));
}

TEST(StepKeypad, AClickedNoteValueStaysLatchedAndDeleteDoesNotChangeIt)
{
    StepRecording rec;
    ASSERT_NE(rec.keypad, nullptr);
    CBtnBmpStatic* strip = rec.keypad->Strip();
    const auto click = [strip](int index) {
        const QPoint centre = strip->Buttons().at(static_cast<size_t>(index)).rect.center();
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, centre);
    };
    EXPECT_EQ(strip->GetLatched(), 10) << "the quarter at first";
    click(4);
    EXPECT_EQ(strip->GetLatched(), 4);
    EXPECT_EQ(strip->GetShownDown(), -1);
    EXPECT_EQ(rec.recorder->GetStepLength(), 180) << "a dotted quarter";
    click(13);
    EXPECT_EQ(strip->GetLatched(), 4);

    // "Do not display" keeps the keypad hidden on the next step recording.
    rec.keypad->CheckBox()->setChecked(true);
    rec.engine.Playback().StopPlaying();
    rec.doc.GetMidi()->Record(kRecordStepTime);
    EXPECT_FALSE(rec.keypad->isVisible());
}
