// What a newcomer meets first: the modified mark of a recognised score and
// of undo back to the save, the keys of the key tables, the transport of a
// score, tool tips, the help files, the piano template, the folders the file
// dialogs start in, the window mode, and the console's tempo.

#include "AppFixture.h"

#include <QDialog>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ControlBars.h"
#include "app/ImageDocuments.h"
#include "images/ImageDoc.h"
#include "app/MidiWindows.h"
#include "app/ProgressJob.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "midi/Midi.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrackRows.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"

namespace {

constexpr uint32_t kSaveChanges = 91318;

QAction* ActionOf(CMainFrame& frame, int id)
{
    return FindMenuCommand(frame, id);
}

// Recognize run on the page of two staves of four bars: the new document.
CMelvora4Doc* RecogniseTheBarsPage(CMelvora4App& app)
{
    CProgressJob::SetSynchronous(true);
    OnNextModal<CRecognitionDlg>([](CRecognitionDlg& dialog) {
        ASSERT_EQ(dialog.AddFileToList(TestSourceDir() + "/tests/fixtures/pages/bars-2x4.tif"), 1);
        dialog.accept();
    });
    app.OnCommand(32863); // Recognize
    CProgressJob::SetSynchronous(false);
    return app.GetMainFrame()->ActiveDocument();
}

} // namespace

TEST_F(AppTest, ARecognisedScoreIsModifiedUntilSavedAndClosingAsks)
{
    CMelvora4App& app = Start();
    app.SetSettingString(266, folder.Path().string());
    CMelvora4Doc* document = RecogniseTheBarsPage(app);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->IsModified());
    app.GetMainFrame()->UpdateTitles();
    EXPECT_TRUE(app.GetMainFrame()->windowTitle().contains('*')) << app.GetMainFrame()->windowTitle().toStdString();

    // Close asks; Cancel keeps the score.
    messages.Answer(IDCANCEL);
    EXPECT_FALSE(app.CloseDocument(document));
    EXPECT_TRUE(messages.Shown(kSaveChanges));
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), document);

    // Undo cannot take the recognition back: still modified after an edit and its undo.
    ChangeTempo(*document, 90);
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_TRUE(document->IsModified());

    app.SetSaveDialog([&](const std::string&) { return folder.File("recognised.enf"); });
    ASSERT_TRUE(app.SaveDocument(document, false));
    EXPECT_FALSE(document->IsModified());
}

TEST_F(AppTest, TheModifiedMarkFollowsTheSavedStateThroughUndoAndRedo)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->IsModified());
    ChangeTempo(*document, 90);
    ChangeTempo(*document, 80);
    EXPECT_TRUE(document->IsModified());
    ASSERT_TRUE(document->UndoRedo(57643, 2));
    EXPECT_FALSE(document->IsModified()) << "every step undone: as loaded";
    app.GetMainFrame()->UpdateTitles();
    EXPECT_FALSE(app.GetMainFrame()->windowTitle().contains('*'));
    ASSERT_TRUE(document->UndoRedo(57644));
    EXPECT_TRUE(document->IsModified());

    // Saved after one step: undoing it is a change, redoing it is the saved state.
    ASSERT_TRUE(app.SaveDocument(document, false));
    EXPECT_FALSE(document->IsModified());
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_TRUE(document->IsModified());
    ASSERT_TRUE(document->UndoRedo(57644));
    EXPECT_FALSE(document->IsModified());

    // A new step after an undo drops the saved step: no way back to the saved state.
    ASSERT_TRUE(document->UndoRedo(57643));
    ChangeTempo(*document, 70);
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_TRUE(document->IsModified());

    // A change outside the history stays until the save.
    ASSERT_TRUE(app.SaveDocument(document, false));
    ChangeTempo(*document, 60);
    document->SetModifiedFlag(true);
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_TRUE(document->IsModified());
}

namespace {

struct BoundKey {
    QKeySequence key;
    int command;
};

// The key tables of the main frame and of the score view's transport.
const std::vector<BoundKey>& KeyTable()
{
    static const std::vector<BoundKey> table = {
        {QKeySequence(Qt::Key_Delete), 57632},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), 57635},
        {QKeySequence(Qt::CTRL | Qt::Key_X), 57635},
        {QKeySequence(Qt::CTRL | Qt::Key_C), 57634},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), 57634},
        {QKeySequence(Qt::CTRL | Qt::Key_V), 57637},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), 57637},
        {QKeySequence(Qt::CTRL | Qt::Key_A), 57642},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), 57643},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), 57643},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), 57644},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), 375},
        {QKeySequence(Qt::CTRL | Qt::Key_W), 32899},
        {QKeySequence(Qt::Key_Space), ID_PLAY_PAUSE_KEY}, // plays, then pauses
        {QKeySequence(Qt::Key_Space), ID_PLAY_PAUSE_KEY},
    };
    return table;
}

// Closes every modal window and popup that opens, so that a key whose
// command runs a dialog ends; what was closed is kept.
class CModalCloser {
public:
    CModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                closed.push_back(popup->metaObject()->className());
                popup->close();
            }
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                closed.push_back(modal->metaObject()->className());
                modal->reject();
            } else if (QWidget* other = QApplication::activeModalWidget()) {
                closed.push_back(other->metaObject()->className());
                other->close();
            }
        });
        m_timer.start(100);
    }
    std::vector<std::string> closed;

private:
    QTimer m_timer;
};

} // namespace

// Each key of the key tables is bound to its command's menu entry, and no
// key ends the program.
TEST_F(AppTest, EachKeyOfTheKeyTablesIsBoundToItsCommand)
{
    CMelvora4App& started = StartQuiet();
    CMainFrame& frame = *started.GetMainFrame();
    for (const auto& row : KeyTable()) {
        if (row.command == ID_PLAY_PAUSE_KEY)
            continue;
        SCOPED_TRACE(row.key.toString().toStdString());
        // The command's entry among the actions of its text (a submenu may share it).
        const QString text = QString::fromStdString(LoadResString(FindCommand(row.command)->textId));
        bool bound = false;
        for (QAction* action : frame.findChildren<QAction*>())
            bound |= action->text() == text && action->shortcuts().contains(row.key);
        EXPECT_TRUE(bound);
    }
    QAction* exit = ActionOf(frame, 57665);
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->shortcuts().isEmpty()) << "Ctrl+Q is the zoom tool's";
}

// The keys pressed on the score window reach their commands through the
// event loop, one after another as a user types them; a key that opens a
// dialog (Ctrl+W, the task window) returns once the dialog is closed.
TEST_F(AppTest, EachKeyOfTheKeyTablesReachesItsCommandThroughTheEventLoop)
{
    CMelvora4View& view = OpenScoreView();
    CMainFrame& frame = *app->GetMainFrame();
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    CModalCloser closer;
    for (const auto& row : KeyTable()) {
        SCOPED_TRACE(row.key.toString().toStdString());
        // What the command needs to be enabled: a selection, a copy, a step to undo or redo.
        if (row.command == 57632 || row.command == 57634 || row.command == 57635 || row.command == 57637)
            app->OnCommand(57642);
        if (row.command == 57637)
            app->OnCommand(57634);
        if (row.command == 57643 || row.command == 57644)
            ChangeTempo(*document, 90 + static_cast<int>(document->GetHistory().UndoCount()));
        if (row.command == 57644) {
            ASSERT_TRUE(document->UndoRedo(57643));
        }
        // A closed dialog gives the activation back.
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        view.setFocus();
        ProcessEvents(30);
        frame.UpdateCommands();
        if (QAction* action = FindCommand(row.command) ? FindMenuCommand(frame, row.command) : nullptr) {
            ASSERT_TRUE(action->isEnabled());
        }
        commands.clear();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
        const QKeyCombination combination = row.key[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        ProcessEvents(30);
        EXPECT_TRUE(Posted(row.command)) << "command " << row.command;
    }
    // At most the task window needed closing (an activated score may close it first).
    EXPECT_LE(closer.closed.size(), 1u) << testing::PrintToString(closer.closed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(frame.isVisible());
    app->OnCommand(ID_PLAY_STOP);
}

// The image view's keys: Ctrl+Q the zoom tool, Ctrl+Shift+F5 no tool.
TEST_F(AppTest, TheImageViewsToolKeysReachTheImageThroughTheEventLoop)
{
    CMelvora4App& started = StartQuiet();
    CMainFrame& frame = *started.GetMainFrame();
    const std::string page = folder.File("page.tif");
    std::filesystem::copy_file(TestSourceDir() + "/tests/fixtures/pages/bars-2x4.tif", page);
    started.OpenDocumentFile(page);
    CImageDocuments& images = *started.GetImageDocuments();
    ASSERT_NE(images.ActiveDocument(), nullptr);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const struct {
        QKeyCombination key;
        int tool;
    } keys[] = {{Qt::CTRL | Qt::Key_Q, 5}, {Qt::CTRL | Qt::SHIFT | Qt::Key_F5, 0}};
    for (const auto& row : keys) {
        images.ActiveView()->setFocus();
        ProcessEvents(30);
        frame.UpdateCommands();
        QTest::keyClick(QApplication::focusWidget(), row.key.key(), row.key.keyboardModifiers());
        ProcessEvents(30);
        EXPECT_EQ(images.ActiveDocument()->GetTool(), row.tool);
    }
}

// Without a document the buttons that start one are on in both tool bars:
// Open, Open File, New, Recognize and the navigator's MIDI input.
TEST_F(AppTest, TheButtonsThatStartADocumentAreOnWithoutOne)
{
    CMelvora4App& started = StartQuiet();
    CMainFrame& frame = *started.GetMainFrame();
    frame.UpdateCommands();
    const struct {
        int bar;
        int command;
    } buttons[] = {{bar_id::kMain, ID_FILE_OPEN},    {bar_id::kMain, ID_FILE_NEW},     {bar_id::kMain, ID_RECOGNIZE},
                   {bar_id::kNavigator, 32914},      {bar_id::kNavigator, ID_FILE_NEW}, {bar_id::kNavigator, ID_RECOGNIZE},
                   {bar_id::kNavigator, 32913}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.command);
        CMVToolBoxCtrl* button = frame.ControlBars().Bar(b.bar)->FindButton(b.command);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
    }
}

// At start-up the quick reference offer waits for the task window to close
// instead of opening over it.
TEST_F(AppTest, TheQuickReferenceOfferWaitsForTheTaskWindow)
{
    WriteProfileSetting(82, 1);
    messages.Answer(IDNO);
    bool offeredUnderTheTaskWindow = true;
    WhenModalShows<CTaskDlg>([&](CTaskDlg& dialog) {
        ProcessEvents(600);
        offeredUnderTheTaskWindow = messages.Shown(64218);
        dialog.reject();
    });
    StartWithTaskWindow();
    ProcessEvents(800);
    EXPECT_FALSE(offeredUnderTheTaskWindow);
    EXPECT_TRUE(messages.Shown(64218)) << "offered once the task window is closed";
}

// The print preview bar's pictures fill its low, wide cells instead of
// being squeezed from the square ones of the other bars.
TEST(PrintPreviewBar, ItsPicturesAreTheSizeOfItsCells)
{
    for (const int id : {822, 823, 826, 830, 834, 846}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadBarBitmap(id).size(), QSize(67, 21));
    }
    EXPECT_EQ(LoadBarBitmap(521).size(), QSize(40, 40)) << "the main bar's Open";
}

TEST_F(AppTest, TheMiniConsoleTransportServesEveryScoreWindow)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    CMVMiniConsole* console = frame.ControlBars().Console();
    ASSERT_NE(console, nullptr);
    // The second score view finds the layout saved: its transport is on as well.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CMelvora4Doc* document = app.OpenDocumentFile(score);
        ASSERT_NE(document, nullptr);
        ProcessEvents();
        EXPECT_TRUE(console->IsConsoleEnabled());
        ASSERT_TRUE(app.CloseDocument(document));
        ProcessEvents();
        EXPECT_FALSE(console->IsConsoleEnabled()) << "no score: no transport";
    }
}

// The mini console's buttons are on for a score view, also once the print
// preview has closed, and Play there plays the score.
TEST_F(AppTest, TheMiniConsoleButtonsAreOnForAScoreAndAfterPrintPreview)
{
    CMelvora4View& view = OpenScoreView();
    CMainFrame& frame = *app->GetMainFrame();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CMVMiniConsole* console = frame.ControlBars().Console();
    ASSERT_NE(console, nullptr);
    const auto enabled = [&](int id) {
        ProcessEvents(30);
        frame.UpdateCommands();
        return console->FindButton(id)->isEnabled();
    };
    for (const int id : {CMVMiniConsole::kRewind, CMVMiniConsole::kStop, CMVMiniConsole::kPlayPause})
        EXPECT_TRUE(enabled(id)) << id;
    view.OnCommand(34109); // Print Preview
    ASSERT_TRUE(view.IsPrintPreview());
    EXPECT_FALSE(enabled(CMVMiniConsole::kPlayPause)) << "the preview's own bars";
    view.OnCommand(33199); // back to the main view
    ASSERT_FALSE(view.IsPrintPreview());
    ASSERT_TRUE(enabled(CMVMiniConsole::kPlayPause));
    QTest::mouseClick(console->FindButton(CMVMiniConsole::kPlayPause), Qt::LeftButton);
    ProcessEvents(30);
    EXPECT_TRUE(document->GetMidi()->IsPlaying());
    app->OnCommand(ID_PLAY_STOP);
}

TEST_F(AppTest, ButtonsAndCommandsShowTheirToolTips)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    const struct {
        int bar;
        int command;
        const char* tip;
    } buttons[] = {
        {bar_id::kMain, 57600, "New ENF"},
        {bar_id::kMain, 57643, "Undo"},
        {bar_id::kConsole, 1173, "Play/Pause playing"},
        {bar_id::kConsole, 1171, "Jump to the beginning"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.command);
        CMVToolBox* bar = frame.ControlBars().Bar(b.bar);
        ASSERT_NE(bar, nullptr);
        CMVToolBoxCtrl* button = bar->FindButton(b.command);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), b.tip);
    }
    // A palette's button: the tip after the line feed of its text.
    CMVToolBox box(&frame, 9999, QStringLiteral("test"));
    EXPECT_EQ(box.AddButton(16401, 0, 0, 0, 0)->toolTip().toStdString(), "Note 1/1 (1)");
    // A menu command with its own "prompt\ntip" text.
    QAction* setup = ActionOf(frame, 22443);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->toolTip().toStdString(), "Plugins setup");
    EXPECT_EQ(setup->statusTip().toStdString(), "Choose plugins for playback");
}

// Every control of a bar and its fly-outs that sends a command, with its tip.
void CollectTips(const CMVToolBox& bar, std::vector<std::pair<int, std::string>>& tips)
{
    for (const CMVToolBoxCtrl* control : bar.Controls()) {
        if (const CMVToolBox* flyout = control->GetFlyout())
            CollectTips(*flyout, tips);
        if (control->GetCmdId() > 0)
            tips.emplace_back(control->GetCmdId(), control->toolTip().toStdString());
    }
}

TEST_F(AppTest, EveryButtonOfTheBarsAndEveryIconPaneHasATip)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    std::map<int, std::string> seen;
    for (int id : {bar_id::kMain, bar_id::kConsole, bar_id::kScore, bar_id::kMidi, bar_id::kImage, bar_id::kNavigator,
                   bar_id::kPrintPreview}) {
        CMVToolBox* bar = frame.ControlBars().Bar(id);
        ASSERT_NE(bar, nullptr) << id;
        std::vector<std::pair<int, std::string>> tips;
        CollectTips(*bar, tips);
        EXPECT_FALSE(tips.empty()) << id;
        for (const auto& [command, tip] : tips) {
            EXPECT_FALSE(tip.empty()) << "bar " << id << ", command " << command;
            seen[command] = tip;
        }
    }
    // The commands without a menu entry of their own.
    const std::pair<int, const char*> named[] = {
        {32863, "Recognition"}, {32914, "Open File"}, {374, "Deskew"}, {33194, "Line Width"}};
    for (const auto& [command, tip] : named)
        EXPECT_EQ(seen[command], tip) << command;
    auto* status = dynamic_cast<CMVStatusBar*>(frame.statusBar());
    ASSERT_NE(status, nullptr);
    const char* const paneTips[] = {"Add New Page", "Horizontal Paging", "Vertical Paging", "Facing Pages", "Long View"};
    for (int index = 0; index < CMVStatusBar::kIconPaneCount; ++index)
        EXPECT_EQ(status->Pane(CMVStatusBar::kFirstIconPane + index)->toolTip().toStdString(), paneTips[index]);
}

TEST(HelpFiles, TheQuickReferenceAndTheManualAreThereToOpen)
{
    for (const uint32_t name : {64215u, 1177u}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = CMelvora4App::ProgramFilePath(name);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.filename().string(), LoadResString(name));
        QFile pdf(QString::fromStdString(file.string()));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
        EXPECT_GT(pdf.size(), 2000);
    }
}

TEST_F(AppTest, NewPianoScoreIsATrebleAndABassStaffJoinedByABrace)
{
    CMelvora4App& app = Start();
    app.SetSettingInt(224, 1); // Piano
    OnNextModal<CNewEmfDlg>([](CNewEmfDlg& dialog) { Child<QPushButton>(dialog, 1)->click(); });
    CMelvora4Doc* document = app.OnFileNew();
    ASSERT_NE(document, nullptr);
    const CSystemManager& grid = document->GetScore()->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid.GetStaffCount(), 2);
    const int clefs[2] = {kClefTreble, kClefBass};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const CStaff* staff = grid.GetStaff(s);
        const CMeasure* first = staff->GetMeasure(0);
        ASSERT_TRUE(first && first->GetStartClef());
        EXPECT_EQ(first->GetStartClef()->GetKind(), clefs[s]);
        EXPECT_EQ(staff->GetBracketing() & 0x700, s == 0 ? 0x300 : 0x500) << "one brace over both";
    }
}

TEST(InstanceSocket, OnePerDisplayInTheSessionsRuntimeFolder)
{
    CTempFolder runtime;
    const std::string data = "/nonexistent/data";
    const std::string a = CMelvora4App::InstanceSocketFor(runtime.Path().string(), data, ":0");
    const std::string b = CMelvora4App::InstanceSocketFor(runtime.Path().string(), data, ":1");
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).parent_path(), runtime.Path());
    EXPECT_EQ(a, CMelvora4App::InstanceSocketFor(runtime.Path().string(), data, ":0"));
    // No runtime folder: the user data folder.
    EXPECT_EQ(std::filesystem::path(CMelvora4App::InstanceSocketFor("", data, ":0")).parent_path(), data);
    EXPECT_EQ(std::filesystem::path(CMelvora4App::InstanceSocketFor("/nonexistent/run", data, ":0")).parent_path(),
              data);
    // A display name cannot reach out of the folder.
    const std::filesystem::path odd = CMelvora4App::InstanceSocketFor(runtime.Path().string(), data, "../../x:0/y");
    EXPECT_EQ(odd.parent_path(), runtime.Path());
    EXPECT_EQ(odd.filename().string().find('/'), std::string::npos);
}

TEST_F(AppTest, FileDialogsStartInTheFolderUsedLast)
{
    CMelvora4App& app = Start();
    std::string openedIn;
    app.SetOpenDialog([&](const std::string& start) {
        openedIn = start;
        return std::vector<std::string>{};
    });
    std::string suggested;
    const std::filesystem::path scores = folder.Path() / "scores";
    std::filesystem::create_directories(scores);
    app.SetSaveDialog([&](const std::string& name) {
        suggested = name;
        return (scores / "saved.enf").string();
    });

    // An untitled score is saved: the dialog starts in the folder of the last open.
    CMelvora4Doc* opened = app.OpenDocumentFile(score);
    ASSERT_NE(opened, nullptr);
    OnNextModal<CNewEmfDlg>([](CNewEmfDlg& dialog) { Child<QPushButton>(dialog, 1)->click(); });
    CMelvora4Doc* fresh = app.OnFileNew();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(app.SaveDocument(fresh, false));
    EXPECT_EQ(std::filesystem::path(suggested).parent_path(), folder.Path());

    // Open starts where that save went.
    app.OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(std::filesystem::path(openedIn), scores / "");
}

TEST_F(AppTest, DocumentsStayTabsUntilTheUserTilesThem)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    frame.resize(1000, 800);
    frame.show();
    QMdiArea& area = frame.MdiArea();
    const std::string second = folder.File("second.enf");
    WriteBytes(second, TwoPageScore());
    CMelvora4Doc* one = app.OpenDocumentFile(score);
    CMelvora4Doc* two = app.OpenDocumentFile(second);
    ASSERT_TRUE(one && two);
    ProcessEvents();
    // The shown tab fills the area.
    const auto allFill = [&] { return area.activeSubWindow() && area.activeSubWindow()->isMaximized(); };
    EXPECT_EQ(area.viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(allFill());

    // A karaoke view is one more tab.
    app.OnCommand(33134);
    ProcessEvents();
    EXPECT_EQ(area.viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(allFill());

    // Closing a document leaves the others as they were.
    ASSERT_TRUE(app.CloseDocument(two));
    ProcessEvents();
    EXPECT_EQ(area.viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(allFill());
    frame.ActivateFrame(one);
    ProcessEvents();
    EXPECT_TRUE(area.activeSubWindow() && area.activeSubWindow()->isMaximized());

    // Tile Windows is the user's choice of free windows.
    app.OnCommand(57651);
    ProcessEvents();
    EXPECT_EQ(area.viewMode(), QMdiArea::SubWindowView);
    EXPECT_FALSE(allFill());
}

namespace {

// The console's tempo display.
std::string ConsoleTempo(CMidiConsole& console)
{
    auto* label = qobject_cast<QLabel*>(console.Control(CMidiConsole::kTempoText));
    return label ? label->text().trimmed().toStdString() : std::string();
}

} // namespace

// The tempo changed in the program, and a file saved with tempo 100 opened
// afresh: the console shows 100 either way.
TEST_F(AppTest, TheConsoleShowsTheScoresTempo)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ChangeTempo(*document, 100);
    ProcessEvents();
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    ProcessEvents();
    EXPECT_EQ(ConsoleTempo(*console), "100");
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    ProcessEvents();

    app.SetSaveDialog([&](const std::string&) { return folder.File("at100.enf"); });
    ASSERT_TRUE(app.SaveDocument(document, true));
    ASSERT_TRUE(app.CloseDocument(document));
    ProcessEvents();
    document = app.OpenDocumentFile(folder.File("at100.enf"));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Tempo(*document), 100);
    ProcessEvents();
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    ProcessEvents();
    EXPECT_EQ(ConsoleTempo(*console), "100");
    app.OnCommand(ID_PLAYBACK_CONSOLE);
}

// The playback console that opens by itself on a recognised score shows a
// row for each of its tracks.
TEST_F(AppTest, TheConsoleOnARecognisedScoreShowsItsTracks)
{
    WriteProfileSetting(83, 1);
    CMelvora4App& app = Start();
    CMelvora4Doc* document = RecogniseTheBarsPage(app);
    ASSERT_NE(document, nullptr);
    for (int n = 0; n < 30 && !CMidiConsole::GetOpen(); ++n)
        ProcessEvents(100); // the view's start timer ticks once a second
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetShownMidi(), document->GetMidi());
    ASSERT_NE(console->Pane(), nullptr);
    EXPECT_GE(console->Pane()->GetRowCount(), 1);
    console->OnCloseButton();
}

// While the recognition dialog is up the new document has no name: the
// main window's title is the program's alone.
TEST_F(AppTest, TheTitleDuringRecognitionIsTheProgramsAlone)
{
    CMelvora4App& app = Start();
    QString during;
    OnNextModal<CRecognitionDlg>([&](CRecognitionDlg& dialog) {
        app.GetMainFrame()->UpdateTitles();
        during = app.GetMainFrame()->windowTitle();
        dialog.reject();
    });
    app.OnCommand(32863); // Recognize
    EXPECT_EQ(during.toStdString(), LoadResString(91324));
}
