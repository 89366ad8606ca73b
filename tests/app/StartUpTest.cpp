// Start-up: arguments, posted commands, the start count, a file that cannot
// be opened, and the one running copy.

#include "AppFixture.h"

#include "app/InstanceChannel.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "images/ui/ScanDialogs.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "support/ModalScript.h"
#include "support/SaneDevices.h"

namespace {

// The page list that -r opens, closed by the user.
void CancelPageList()
{
    // Rejecting the dialog ends its modal loop. The handler has to be in place before the -r
    // command runs, so tests call this ahead of the start that posts it.
    WhenModalShows<CRecognitionDlg>([](CRecognitionDlg& dialog) { dialog.reject(); });
}

} // namespace

TEST(StartArguments, OnlyAWholeListOfDashROrDashSIsASwitch)
{
    struct Case {
        QStringList arguments;
        bool recognize, acquire;
        std::string file;
    };
    // A switch counts only when it is the sole argument and in lower case. In the other rows the
    // first argument without a dash becomes the file: "-r x.enf" gives x.enf with recognize false,
    // and "-x a.enf b.enf" gives a.enf.
    const Case cases[] = {
        {{"-r"}, true, false, ""},
        {{"-s"}, false, true, ""},
        {{"-R"}, false, false, ""},
        {{"-S"}, false, false, ""},
        {{"-r", "x.enf"}, false, false, "x.enf"},
        {{"-x", "a.enf", "b.enf"}, false, false, "a.enf"},
        {{"a b.enf"}, false, false, "a b.enf"},
        {{}, false, false, ""},
    };
    for (const Case& c : cases) {
        const StartArguments parsed = ParseStartArguments(c.arguments);
        EXPECT_EQ(parsed.recognize, c.recognize) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.acquire, c.acquire) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.file, c.file) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(AppTest, SwitchesPostTheirCommandOnceTheWindowShowsAndNoOffers)
{
    for (const auto& [argument, command] : {std::pair{"-r", 32863}, std::pair{"-s", 32867}}) {
        // The fixture keeps collecting commands from one round to the next, so the count of
        // exactly one below needs an empty list.
        commands.clear();
        if (command == 32863)
            CancelPageList();
        // Acquire finds no scanner and its dialog is closed at once.
        std::unique_ptr<CSaneDevices> none;
        // The empty device list is held by a pointer declared outside this block because it must
        // still exist when the posted command runs in ProcessEvents.
        if (command == 32867) {
            none = std::make_unique<CSaneDevices>(std::vector<std::string>{}, false);
            WriteProfileSetting(215, 0);
            WhenModalShows<CScanDlg>([](CScanDlg& dialog) { dialog.reject(); });
        }
        CMelvora4App& app = MakeApp();
        ASSERT_TRUE(app.InitInstance({argument}));
        // InitInstance only queues the command. It runs in ProcessEvents, and by then the main
        // window is there to own the dialog.
        EXPECT_TRUE(commands.empty()) << "posted, not run during start-up";
        ProcessEvents();
        EXPECT_TRUE(app.GetMainFrame()->isVisible());
        EXPECT_EQ(std::count(commands.begin(), commands.end(), command), 1);
        // A switch holds back the offers that a plain start makes, 32899 and 32885. Recovery,
        // 0x805, stays away because no leftover file exists here.
        EXPECT_FALSE(Posted(32899));
        EXPECT_FALSE(Posted(32885));
        EXPECT_FALSE(Posted(0x805));
        apps.clear();
    }
}

TEST_F(AppTest, WithoutSwitchTheTaskWindowAndGuideOffersArePosted)
{
    bool shown = false;
    // The handler writes to shown by reference and runs inside ProcessEvents below, while the
    // variable is still in scope.
    WhenModalShows<CTaskDlg>([&shown](CTaskDlg& dialog) {
        shown = true;
        dialog.reject();
    });
    StartWithTaskWindow({});
    ProcessEvents(50);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Posted(32899));
    EXPECT_TRUE(Posted(32885));
    EXPECT_FALSE(Posted(0x805));
}

TEST_F(AppTest, LeftoverRecoveryFilesPostRecoveryEvenWithASwitch)
{
    // The leftover file must exist before start-up looks for it, and the No is queued beforehand
    // because the question comes up during the start.
    WriteBytes((AutosaveFolder() / "recover0007.enf").string(), TwoPageScore());
    messages.Answer(IDNO);
    CancelPageList();
    Start({"-r"});
    EXPECT_TRUE(Posted(0x805));
    EXPECT_TRUE(Posted(32863));
    EXPECT_FALSE(Posted(32899));
}

TEST_F(AppTest, DashRWithAFileOpensTheFile)
{
    // With two arguments the list is no longer a lone switch, so the score opens and the
    // recognition command is not posted.
    CMelvora4App& app = Start({"-r", QString::fromStdString(score)});
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_FALSE(Posted(32863));
}

TEST_F(AppTest, TheThousandthStartCongratulates)
{
    // The stored number is the count before this start. 999 becomes 1000 and congratulates; 998
    // becomes 999 and 1000 becomes 1001, both silently.
    for (const auto& [before, shown] : {std::pair{998, false}, std::pair{999, true}, std::pair{1000, false}}) {
        WriteProfileSetting(146, before);
        // Messages pile up over the rounds. Without this earlier size, the box from the 999 round
        // would still be the last one in the 1000 round and would pass for a new one.
        const std::size_t count = messages.Messages().size();
        CMelvora4App& app = StartQuiet();
        EXPECT_EQ(app.GetSettingInt(146), before + 1);
        const bool congratulated = messages.Messages().size() > count && messages.Messages().back().id == 57349;
        EXPECT_EQ(congratulated, shown) << before;
        if (congratulated) {
            EXPECT_EQ(messages.Messages().back().text, "1000!\nCongratulations!");
        }
        apps.clear();
    }
}

TEST_F(AppTest, ACommandLineFileThatCannotBeOpenedLeavesTheProgramRunning)
{
    const std::string missing = folder.File("no such.enf");
    CMelvora4App& app = MakeApp();
    // A file that fails to open does not fail the start: InitInstance still returns true, and the
    // message names the file.
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(missing)}));
    EXPECT_TRUE(messages.Shown(91316));
    EXPECT_NE(messages.Messages().front().text.find("no such.enf"), std::string::npos);
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
}

TEST_F(AppTest, AnExceptionEscapingACommandIsReportedAndTheProgramRunsOn)
{
    CMelvora4App& app = StartQuiet();
    // The observer throws from inside OnCommand, which has to catch it and show message 1176. Once
    // the observer is removed, the same command opens a score, so the failure left nothing
    // blocked.
    app.SetCommandObserver([](int id) {
        if (id == 57601)
            throw std::runtime_error("broken");
    });
    app.OnCommand(57601);
    EXPECT_TRUE(messages.Shown(1176));
    app.SetCommandObserver({});
    app.SetOpenDialog([&](const std::string&) { return std::vector<std::string>{score}; });
    app.OnCommand(57601);
    EXPECT_EQ(app.GetDocuments().size(), 1u);
}

TEST(InstanceChannel, FramesCarryTheArgumentsAndRefuseDamagedOnes)
{
    // A blank inside a path and an empty last argument must both survive the round trip.
    const QStringList arguments{"-r", "/tmp/a b.enf", ""};
    QStringList decoded;
    const QByteArray frame = CInstanceChannel::Encode(arguments);
    ASSERT_TRUE(CInstanceChannel::Decode(frame, decoded));
    EXPECT_EQ(decoded, arguments);
    EXPECT_FALSE(CInstanceChannel::Decode(frame.left(frame.size() - 1), decoded));
    EXPECT_FALSE(CInstanceChannel::Decode(QByteArray::fromHex("00010001") + QByteArray(4, 'x'), decoded));
    // The last byte goes and byte 3 is changed as well, so this is not the plain cut tested above.
    // Decode must still refuse it.
    QByteArray unterminated = CInstanceChannel::Encode({"x"});
    unterminated.chop(1);
    unterminated[3] = 1;
    EXPECT_FALSE(CInstanceChannel::Decode(unterminated, decoded));
    // No arguments at all is a valid frame, and it decodes to an empty list even though the same
    // variable received three arguments earlier.
    ASSERT_TRUE(CInstanceChannel::Decode(CInstanceChannel::Encode({}), decoded));
    EXPECT_TRUE(decoded.isEmpty());
}

TEST_F(AppTest, ASecondStartHandsItsArgumentsToTheRunningCopyAndMakesNoWindow)
{
    const std::string socket = folder.File("instance.socket");
    CMelvora4App& running = MakeApp(socket);
    ASSERT_TRUE(running.InitInstance({}));
    ProcessEvents();
    // Both copies live in this one process and share the socket path. The second gives up in
    // InitInstance, and the events processed afterwards let the running copy receive the
    // arguments.
    const auto second = [&](const QStringList& arguments) {
        CMelvora4App& app = MakeApp(socket);
        EXPECT_FALSE(app.InitInstance(arguments));
        EXPECT_EQ(app.GetMainFrame(), nullptr);
        ProcessEvents(300);
    };
    commands.clear();
    second({});
    EXPECT_TRUE(running.GetDocuments().empty());
    EXPECT_TRUE(commands.empty());

    CancelPageList();
    second({"-r"});
    EXPECT_TRUE(Posted(32863));

    // The same kind of missing file shows message 91316 when it is on a copy's own command line.
    // Handed over by a second start, it opens nothing and shows nothing.
    second({QString::fromStdString(folder.File("missing.enf"))});
    EXPECT_TRUE(running.GetDocuments().empty());
    EXPECT_FALSE(messages.Shown(91316)) << "dropped quietly";

    second({QString::fromStdString(score)});
    ASSERT_EQ(running.GetDocuments().size(), 1u);
    EXPECT_EQ(running.GetDocuments().front()->GetTitle(), "sonatina.enf");
}

TEST_F(AppTest, AStaleSocketIsReplaced)
{
    const std::string socket = folder.File("instance.socket");
    // Three plain bytes occupy the socket path with nobody listening. That the first copy took the
    // path over shows in the second start, which finds it and returns false.
    WriteBytes(socket, {1, 2, 3});
    CMelvora4App& app = MakeApp(socket);
    ASSERT_TRUE(app.InitInstance({}));
    CMelvora4App& second = MakeApp(socket);
    EXPECT_FALSE(second.InitInstance({}));
}
