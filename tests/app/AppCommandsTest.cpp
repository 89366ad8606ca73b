// Commands of the application itself: the MIDI time and velocity formats with
// their menu checks, New MIDI, and the printer list.

#include "AppFixture.h"

#include <QComboBox>
#include <QPrinterInfo>

#include "app/AppCommands.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"

// Runs the commands on one open document and checks the setting, the menu marks and the time text
// after them, so a format change has to reach a part that already exists.
TEST_F(AppTest, TheMidiDisplayFormatsSwitchTheirSettingsChecksAndTexts)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    // The schema's defaults: measure, beat and tick; velocities as numbers.
    EXPECT_EQ(app.GetSettingInt(1282), 0);
    EXPECT_EQ(app.GetSettingInt(1283), 1);
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    const int32_t quarter = document->GetMidi()->GetTicksPerQuarter();
    const std::string barBeatTick = part->FormatTime(quarter);
    // One quarter from the start is measure 1, beat 2, tick 0: measures and beats count from 1,
    // ticks from 0.
    EXPECT_EQ(barBeatTick, "1:2:0000");
    const auto checked = [&](int id) {
        // The marks are brought up to date before they are read; otherwise the action could still
        // show the state before the command.
        frame.UpdateCommands();
        QAction* action = FindMenuCommand(frame, id);
        // A fatal ASSERT cannot be used in a lambda that returns a value, so the return below
        // tests for null again.
        EXPECT_NE(action, nullptr) << id;
        return action && action->isEnabled() && action->isChecked();
    };
    struct Case {
        int command;
        uint32_t setting;
        int32_t value;
    };
    // The order makes every command change its setting: 1282 goes from 0 to 1 and back, 1283 from
    // 1 to 0 and back. The run therefore ends on the defaults.
    const Case cases[] = {{ID_MIDI_TIME_TICKS, 1282, 1},
                          {ID_MIDI_VELOCITY_PERCENT, 1283, 0},
                          {ID_MIDI_TIME_BAR_BEAT_TICK, 1282, 0},
                          {ID_MIDI_VELOCITY_NUMBERS, 1283, 1}};
    for (const Case& c : cases) {
        app.OnCommand(c.command);
        EXPECT_EQ(app.GetSettingInt(c.setting), c.value) << c.command;
        EXPECT_TRUE(checked(c.command)) << c.command;
        // Its partner loses the mark.
        const int partner = c.command == ID_MIDI_TIME_TICKS          ? ID_MIDI_TIME_BAR_BEAT_TICK
                            : c.command == ID_MIDI_TIME_BAR_BEAT_TICK ? ID_MIDI_TIME_TICKS
                            : c.command == ID_MIDI_VELOCITY_PERCENT   ? ID_MIDI_VELOCITY_NUMBERS
                                                                      : ID_MIDI_VELOCITY_PERCENT;
        EXPECT_FALSE(checked(partner)) << c.command;
        if (c.command == ID_MIDI_TIME_TICKS) {
            EXPECT_EQ(part->FormatTime(quarter), std::to_string(quarter));
        }
    }
    EXPECT_EQ(part->FormatTime(quarter), barBeatTick);
}

TEST_F(AppTest, NewMidiOpensAnEmptyMidiDocumentInItsOverview)
{
    CMelvora4App& app = StartQuiet();
    QAction* action = FindMenuCommand(*app.GetMainFrame(), ID_FILE_NEW_MIDI);
    ASSERT_NE(action, nullptr);
    action->trigger();
    // Triggering the action posts the command, so the events have to be processed before the
    // document can be expected.
    ProcessEvents();
    EXPECT_TRUE(Posted(ID_FILE_NEW_MIDI));
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    CMelvora4Doc* document = app.GetDocuments().front().get();
    EXPECT_EQ(document->GetScore(), nullptr);
    // An empty MIDI document still has a MIDI object with one part; only the score is absent.
    ASSERT_NE(document->GetMidi(), nullptr);
    EXPECT_EQ(document->GetMidi()->GetPartCount(), 1);
    ASSERT_NE(app.GetMidiWindows(), nullptr);
    EXPECT_EQ(app.GetMidiWindows()->CountFrames(document), 1);
    EXPECT_EQ(app.GetRequestFlags() & 0x20000u, 0u) << "the request is taken";
}

TEST(PrinterList, ListsEveryLocalPrinterInTheSystemsOrder)
{
    QComboBox list;
    // An entry made beforehand shows that filling appends instead of clearing, so printer i stands
    // at index i + 1. Without printers the count is 1 and the loop checks nothing.
    list.addItem("kept");
    FillPrinterList(list);
    const QStringList names = QPrinterInfo::availablePrinterNames();
    ASSERT_EQ(list.count(), names.size() + 1);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(list.itemText(i + 1), names[i]);
}
