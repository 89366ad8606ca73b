// The playback console in the shell: command 32872 and its menu state, the
// console following the active window, and a look at it while a score plays.

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>

#include "AppFixture.h"
#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrackRows.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "midi/MidiGrid.h"
#include <QLineEdit>
#include <QTest>
#include "score/records/InstrumentTable.h"
#include "support/TestPaths.h"

namespace {

QAction* ConsoleAction(CMainFrame& frame)
{
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->text() == "Playback Console...")
            return action;
    return nullptr;
}

} // namespace

TEST_F(AppTest, PlaybackConsoleCommandOpensTicksClosesAndFollowsTheActiveScore)
{
    CMelvora4App& app = Start();
    CMainFrame& frame = *app.GetMainFrame();
    QAction* action = ConsoleAction(frame);
    ASSERT_NE(action, nullptr);
    frame.UpdateCommands();
    EXPECT_FALSE(action->isEnabled()) << "no document";

    const std::string second = folder.File("second.enf");
    WriteBytes(second, TwoPageScore());
    CMelvora4Doc* one = app.OpenDocumentFile(score);
    CMelvora4Doc* two = app.OpenDocumentFile(second);
    ASSERT_TRUE(one && two);
    ProcessEvents();
    ASSERT_EQ(frame.ActiveDocument(), two);
    frame.UpdateCommands();
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(action->isChecked());

    app.OnCommand(ID_PLAYBACK_CONSOLE);
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetShownMidi(), two->GetMidi());
    EXPECT_TRUE(action->isChecked());

    // Another score window becomes active: the same console shows its document.
    frame.ActivateFrame(one);
    ProcessEvents();
    EXPECT_EQ(CMidiConsole::GetOpen(), console);
    EXPECT_EQ(console->GetShownMidi(), one->GetMidi());
    frame.UpdateCommands();
    EXPECT_TRUE(action->isChecked());

    // On the shown document the command closes it, without a conversion for a score.
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    EXPECT_EQ(CMidiConsole::GetOpen(), nullptr);
    EXPECT_FALSE(action->isChecked());
    ProcessEvents();

    // Closing the shown document lets the console go.
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    ASSERT_NE(CMidiConsole::GetOpen(), nullptr);
    app.CloseDocument(one);
    ProcessEvents();
    EXPECT_EQ(CMidiConsole::GetOpen(), nullptr);
}

// Writes specimens/console-playing.png in the working folder for a look: the
// console over a score of three parts while it plays, the first row soloed.
TEST_F(AppTest, TheConsoleSpecimenShowsAPlayingScore)
{
    CMelvora4App& app = Start();
    const std::string suite = TestMusicXmlSuite();
    const std::string path = suite.empty() ? suite : suite + "/72a-TransposingInstruments.xml";
    if (path.empty())
        GTEST_SKIP() << "no shared fixtures";
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    ASSERT_GE(console->Pane()->GetRowCount(), 3);
    document->GetMidi()->Play();
    CTrPlRow* row = console->Pane()->GetRow(0);
    row->GetCheckBox(CTrPlRow::kSolo)->SetOn(true);
    row->OnControl(CTrPlRow::kSolo, 0, 0);
    ProcessEvents(200);
    EXPECT_EQ(console->TransportButton(CMidiConsole::kPlay)->GetMode(), 2);
    // The mini console heard the playback state too.
    CMVMiniConsole* mini = app.GetMainFrame()->ControlBars().Console();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->FindButton(CMVMiniConsole::kPlayPause)->GetCheck());
    int muted = 0;
    for (int r = 1; r < console->Pane()->GetRowCount(); ++r)
        muted += console->Pane()->GetRow(r)->GetCheckBox(CTrPlRow::kMute)->IsOn() ? 1 : 0;
    EXPECT_GT(muted, 0);

    QImage shot = app.GetMainFrame()->grab().toImage();
    QPainter painter(&shot);
    painter.drawPixmap(console->pos() - app.GetMainFrame()->pos(), console->grab());
    painter.end();
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    EXPECT_TRUE(shot.save(QString::fromStdString((specimens / "console-playing.png").string())));
    document->GetMidi()->StopEngine();
}

TEST_F(AppTest, KeepPlaybackConsoleOpenShowsTheConsoleOnEachOpenedScore)
{
    WriteProfileSetting(83, 1);
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(CMidiConsole::GetOpen(), nullptr);
    for (int n = 0; n < 30 && !CMidiConsole::GetOpen(); ++n)
        ProcessEvents(100); // the view's start timer ticks once a second
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetShownMidi(), document->GetMidi());
    EXPECT_TRUE(console->isVisible());
    // A window of the main window's own, which a window manager keeps above it.
    EXPECT_TRUE(console->isWindow());
    EXPECT_EQ(console->parentWidget(), app.GetMainFrame());
    const QRect work = app.GetMainFrame()->screen()->availableGeometry();
    EXPECT_EQ(console->frameGeometry().right(), work.right());
    console->OnCloseButton();
}

TEST_F(AppTest, ThePartNameComboSelectsByFirstLettersAndRenamesTheStaffInOneStep)
{
    CMelvora4App& app = StartQuiet();
    const std::string copy = folder.File("part-name.enf");
    std::filesystem::copy_file(TestSourceDir() + "/tests/fixtures/layout/sonatina.enf", copy);
    CMelvora4Doc* document = app.OpenDocumentFile(copy);
    ASSERT_NE(document, nullptr);
    app.OnCommand(ID_PLAYBACK_CONSOLE);
    CMidiConsole* console = CMidiConsole::GetOpen();
    ASSERT_NE(console, nullptr);
    ASSERT_GE(console->Pane()->GetRowCount(), 1);
    CTrPlRow* row = console->Pane()->GetRow(0);
    CMCComboBox* combo = row->GetCombo(CTrPlRow::kPartName);
    ASSERT_NE(combo, nullptr);
    CMidiTrack* track = row->GetTrack();
    CStaff* staff = track->GetStaff();
    ASSERT_NE(staff, nullptr);
    const std::string oldName = track->GetDisplayName();

    // A table entry of another name and program, found in the list by its first letters.
    const CInstrumentTable& table = document->GetScore()->GetInstrumentTable();
    int entry = -1;
    for (int n = 0; n < table.GetCount() && entry < 0; ++n)
        if (table.Entry(n).name.size() >= 3 && table.Entry(n).name != oldName &&
            table.Entry(n).program != staff->GetVoiceInstrument(0) && !table.Entry(n).percussion)
            entry = n;
    ASSERT_GE(entry, 0);
    const QString name = QString::fromStdString(table.Entry(entry).name);
    const QString typed = name.left(3).toLower();
    int expected = -1;
    for (int i = 0; i < combo->GetCount() && expected < 0; ++i)
        if (combo->GetItemText(i).startsWith(typed, Qt::CaseInsensitive))
            expected = i;
    combo->Edit()->setFocus();
    combo->Edit()->selectAll();
    QTest::keyClicks(combo->Edit(), typed);
    EXPECT_EQ(combo->GetCurSel(), expected);
    EXPECT_EQ(combo->GetText(), typed) << "the typed text stays";

    // Choosing the entry renames the staff and gives every voice the entry's program.
    const int steps = document->GetHistory().UndoCount();
    int item = -1;
    for (int i = combo->GetCount() - 1; i >= 0 && item < 0; --i)
        if (combo->GetItemText(i) == name)
            item = i;
    combo->NotifySelChange(item); // a click on the item in the drop-down list
    combo->EndSelection(item);
    EXPECT_EQ(track->GetDisplayName(), name.toStdString());
    EXPECT_EQ(staff->GetName(), name.toStdString());
    for (int voice = 0; voice < 4; ++voice)
        EXPECT_EQ(staff->GetVoiceInstrument(voice), table.Entry(entry).program) << voice;
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 1);
    std::vector<std::string> labels;
    document->GetHistory().FillActionList(labels, 57643);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Change staff name");
    document->GetHistory().Undo();
    EXPECT_EQ(track->GetDisplayName(), oldName);
    EXPECT_TRUE(app.CloseDocument(document));
}
