// The playback engine in the shell: start-up and exit, the failure to bring
// the library up, the message filter, Thru and Midi Devices.

#include "AppFixture.h"

#include <QAction>
#include <QMenuBar>
#include <QTest>

#include "app/CommandTable.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiStyles.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackEngine.h"
#include "playback/PlaybackSettings.h"

namespace {

// The text must match in full, mnemonic ampersand included, as in "T&hru". `textId` serves the
// failure message alone. A miss is recorded without ending the test, so a caller must check for
// null before it uses the action.
QAction* FindAction(CMainFrame& frame, int textId, const char* text)
{
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->text() == QString::fromUtf8(text))
            return action;
    ADD_FAILURE() << "no action " << textId;
    return nullptr;
}

bool HasWord(const std::vector<uint32_t>& words, uint32_t word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

TEST_F(AppTest, StartUpBringsThePlaybackEngineUpAndExitTakesItDownInOrder)
{
    CMelvora4App& app = Start();
    // This is the message the next test expects when the library fails, so its absence means a
    // clean start.
    EXPECT_FALSE(messages.Shown(44178));
    EXPECT_TRUE(app.IsPlaybackStarted());
    EXPECT_TRUE(IsTimerLibraryLoaded());
    EXPECT_EQ(GetPlaybackSettings(), &app);
    ASSERT_NE(CMidiPlayback::GetMidiPlayback(false), nullptr);
    ASSERT_NE(CMidiPortManager::Peek(), nullptr);
    EXPECT_EQ(outputs.size(), 2u) << "the test's library, not the machine's ports";

    // The playback window goes first, while the port manager still exists.
    bool managerAtWindowEnd = false;
    // The lambda writes to a local by reference, which is sound because ExitInstance destroys the
    // window before this test returns. The flag starts false, so it also stays false if the window
    // is never destroyed.
    QObject::connect(CMidiPlayback::GetMidiPlayback(false), &QObject::destroyed,
                     [&] { managerAtWindowEnd = CMidiPortManager::Peek() != nullptr; });
    app.ExitInstance();
    EXPECT_TRUE(managerAtWindowEnd);
    EXPECT_EQ(CMidiPlayback::GetMidiPlayback(false), nullptr);
    EXPECT_EQ(CMidiPortManager::Peek(), nullptr);
    EXPECT_FALSE(IsTimerLibraryLoaded());
    EXPECT_EQ(GetPlaybackSettings(), nullptr) << "nothing keeps the application's settings";
    // A second exit (the destructor's) finds nothing to do.
    apps.clear();
    EXPECT_EQ(CMidiPlayback::GetMidiPlayback(false), nullptr);
}

TEST_F(AppTest, ALibraryThatCannotComeUpIsReportedAndTheProgramRunsOnWithoutSound)
{
    // The factory must be replaced before Start, which is where the library is brought up. An
    // empty pointer stands for a library that could not be made.
    SetTimerLibraryFactory([] { return std::unique_ptr<CTimerLibrary>(); });
    CMelvora4App& app = Start({QString::fromStdString(score)});
    ASSERT_TRUE(messages.Shown(44178));
    for (const auto& message : messages.Messages()) {
        if (message.id == 44178) {
            EXPECT_NE(message.text.find("timer thread"), std::string::npos) << "the reason stands for the file name";
        }
    }
    EXPECT_FALSE(app.IsPlaybackStarted());
    EXPECT_FALSE(IsTimerLibraryLoaded());
    // The failure must not end start-up: the main window is shown and the score named on the
    // command line is loaded.
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_EQ(app.GetDocuments().size(), 1u) << "the command-line file still opens";

    // The device commands do nothing harmful without the library.
    SetMidiDeviceDialogRunner([](MidiDeviceChoice&) { return true; });
    app.OnCommand(ID_MIDI_THRU);
    app.OnCommand(ID_MIDI_DEVICES);
    EXPECT_FALSE(messages.Shown(1176));

    app.ExitInstance();
    EXPECT_EQ(CMidiPlayback::GetMidiPlayback(false), nullptr);
    EXPECT_EQ(CMidiPortManager::Peek(), nullptr);
}

TEST_F(AppTest, TheMessageFilterHandsKeysToTheKeyboardNotesFirstUntilExit)
{
    CMelvora4App& app = Start();
    auto words = std::make_shared<std::vector<uint32_t>>();
    // The observer holds its own share of the vector, so the words stay valid for as long as the
    // library keeps the observer, whatever becomes of the local pointer.
    GetTimerLibrary()->SetMessageObserver([words](uint32_t word, int32_t) { words->push_back(word); });
    CKeyboardNoteMap* keys = GetNoteAuditionPlayer();
    keys->LoadDefaults();
    keys->Activate(1);

    QTest::keyClick(app.GetMainFrame(), Qt::Key_X);
    // Record mode: note 36 ("x") as 0x9E words with status 0x99, then 0x89.
    EXPECT_TRUE(HasWord(*words, 0x9E552499u)) << "key down reached the note map";
    EXPECT_TRUE(HasWord(*words, 0x9E552489u)) << "key up reached the note map";

    app.ExitInstance();
    words->clear();
    // The filter is gone with the engine: a key is an ordinary key again.
    QTest::keyClick(app.GetMainFrame(), Qt::Key_X);
    EXPECT_FALSE(IsTimerLibraryLoaded());
}

TEST_F(AppTest, ThruSwitchesSetting1429ItsCheckMarkAndTheEcho)
{
    // The device names have to be in the profile before Start, which is when they are picked up.
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A");
    CProfile::App().WriteProfileString("Midi Devs", "InpDevNames", "Keys");
    CMelvora4App& app = Start();
    ASSERT_TRUE(app.GetSettingBool(1429)) << "on by default";
    ASSERT_EQ(outputs.size(), 2u);
    CCaptureMidiOut& synth = *outputs[0];
    QAction* thru = FindAction(*app.GetMainFrame(), 22452, "T&hru");
    ASSERT_NE(thru, nullptr);
    // The check mark is brought up to date by hand for this first look. After the commands below
    // it is read without such a call, so the command itself has to refresh it.
    app.GetMainFrame()->UpdateCommands();
    EXPECT_TRUE(thru->isChecked());

    // Echo runs from the start: a key pressed on the input sounds at once.
    ASSERT_TRUE(input->Feed({0x90, 60, 100}));
    EXPECT_EQ(synth.Count(), 1u);

    app.OnCommand(ID_MIDI_THRU);
    EXPECT_FALSE(app.GetSettingBool(1429));
    EXPECT_FALSE(thru->isChecked());
    input->Feed({0x90, 62, 100});
    EXPECT_EQ(synth.Count(), 1u) << "no echo once Thru is off";

    app.OnCommand(ID_MIDI_THRU);
    EXPECT_TRUE(app.GetSettingBool(1429));
    EXPECT_TRUE(thru->isChecked());
    ASSERT_TRUE(input->Feed({0x90, 64, 100}));
    EXPECT_EQ(synth.Count(), 2u);
}

TEST_F(AppTest, MidiDevicesReallocatesTheOpenScoresOnlyWhenTheChoiceIsApplied)
{
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A");
    CMelvora4App& app = Start({QString::fromStdString(score)});
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    CMelvora4Doc& document = *app.GetDocuments().front();
    ASSERT_TRUE(app.GetMainFrame()->menuBar()->actions().size() > 0);
    EXPECT_NE(FindAction(*app.GetMainFrame(), 22433, "Midi &Devices..."), nullptr);

    // The port of the output a choice keeps selected.
    const auto portOf = [](const std::string& name) {
        // A port is the position in the manager's output list, or -1 for an unknown name.
        // `selectOnly` uses the result as an index, so it must be given a name that is in the
        // list.
        const auto& devices = CMidiPortManager::Get()->GetOutputs();
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].GetName() == name)
                return static_cast<int32_t>(i);
        return -1;
    };
    const auto selectOnly = [&](const std::string& name, bool answer) {
        // The name and the answer are copied because the runner is called after `selectOnly` has
        // returned. The mask is set to a single output even when the answer is false, so the
        // cancelled case shows that a filled-in choice is ignored.
        SetMidiDeviceDialogRunner([&, name, answer](MidiDeviceChoice& choice) {
            choice.outputMask = MidiDeviceMaskBit(choice.outputs[static_cast<size_t>(portOf(name))].id);
            return answer;
        });
    };
    const auto ports = [&] {
        // Instruments without event uses are left out, since the test compares the ports of those
        // that play.
        std::vector<int32_t> used;
        const CMidiInstrumentList& list = document.GetInstrumentList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetAt(i)->GetEventUseCount() > 0)
                used.push_back(list.GetAt(i)->GetPort());
        return used;
    };
    // The score's instruments as playback uses them.
    ASSERT_GT(document.GetInstrumentList().GetCount(), 0);
    // Without a use the instruments would be skipped by `ports` and the loops over its result
    // would check nothing. The uses come before the refresh so that routing sees them.
    for (int i = 0; i < document.GetInstrumentList().GetCount(); ++i)
        document.GetInstrumentList().GetAt(i)->AddUse(true);
    document.RefreshPlaybackRouting();
    const std::vector<int32_t> before = ports();
    ASSERT_FALSE(before.empty()) << "the score's instruments play";
    // "Synth A" is the one output named in the profile, so the instruments in use start there.
    for (const int32_t port : before)
        EXPECT_EQ(port, portOf("Synth A"));

    selectOnly("Synth B", false);
    app.OnCommand(ID_MIDI_DEVICES);
    EXPECT_EQ(ports(), before) << "a cancelled dialog changes nothing";

    selectOnly("Synth B", true);
    app.OnCommand(ID_MIDI_DEVICES);
    for (const int32_t port : ports())
        EXPECT_EQ(port, portOf("Synth B"));
    EXPECT_FALSE(messages.Shown(1176));
}

TEST_F(AppTest, ThePlaybackEngineAnswersTheDefaultNoteKeys)
{
    CMelvora4App& app = Start();
    EXPECT_EQ(app.GetSettingDword(1337), static_cast<uint32_t>('X'));
    EXPECT_EQ(app.GetSettingDword(1338), 0u);
    // Besides some notes in the middle, the two ends of the MIDI range, 0 and 127, are asked for.
    for (const int note : {35, 36, 46, 81, 0, 127})
        EXPECT_EQ(app.GetNoteKeyCode(note), DefaultKeyForNote(note)) << note;
}

TEST_F(AppTest, SwingAndRandomizerToggleTheDocumentsSettingAndItsMidiStyles)
{
    CMelvora4App& app = Start({QString::fromStdString(score)});
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    CMelvora4Doc* document = app.GetDocuments().front().get();
    ASSERT_NE(document->GetMidi(), nullptr);
    struct Case {
        int command;
        const char* text;
        uint32_t setting;
        int kind;
    };
    // The two commands follow one pattern, so a row holds what differs: the command, its menu
    // text, the document setting and the style kind that must appear and vanish with it.
    const Case cases[] = {{ID_SWING, "S&wing", 8322, CMidiStyle::kKindSwing},
                          {ID_RANDOMIZER, "Ra&ndomizer", 8323, CMidiStyle::kKindRandomizer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* action = FindAction(*app.GetMainFrame(), c.command, c.text);
        ASSERT_NE(action, nullptr);
        // The flag is cleared first, so a modified document below can only come from the command.
        document->SetModifiedFlag(false);
        app.OnCommand(c.command);
        EXPECT_TRUE(document->GetPrefBool(c.setting));
        EXPECT_NE(document->GetMidi()->GetStyles().FindStyle(c.kind), nullptr);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isChecked());
        EXPECT_TRUE(document->IsModified()) << "the setting is saved with the score";
        // The same command again must undo both halves: the setting goes off and the style is
        // removed, not just switched off.
        app.OnCommand(c.command);
        EXPECT_FALSE(document->GetPrefBool(c.setting));
        EXPECT_EQ(document->GetMidi()->GetStyles().FindStyle(c.kind), nullptr);
        EXPECT_FALSE(action->isChecked());
    }
    // Swing needs an open score. With the last document closed the action must be greyed once the
    // commands are updated.
    app.OnCommand(ID_FILE_CLOSE);
    app.GetMainFrame()->UpdateCommands();
    EXPECT_FALSE(FindAction(*app.GetMainFrame(), ID_SWING, "S&wing")->isEnabled());
}
