// The main window: its stored rectangle, dropped files, command states.

#include "AppFixture.h"

#include "dialogs/instruments/ui/GotoDlg.h"
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMenuBar>
#include <QMenu>
#include <QMouseEvent>
#include <fstream>
#include <set>
#include <QUrl>

#include "app/CommandTable.h"
#include "app/DocTemplate.h"
#include "app/WindowRect.h"
#include "platform/StringTable.h"

// The four words are left, top, right and bottom, with right and bottom one past the last pixel,
// not QRect's own right() and bottom(). Here -5 + 300 = 295 is 0x0127, stored as 27 01, and 10 +
// 200 = 210 is D2 00. The negative left is kept in two's complement, FB FF.
TEST(WindowRect, StoredAsFourLittleEndianWords)
{
    const QRect rect(QPoint(-5, 10), QSize(300, 200));
    const std::vector<uint8_t> bytes = EncodeStoredRect(rect);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFB, 0xFF, 10, 0, 0x27, 0x01, 0xD2, 0}));
    EXPECT_EQ(DecodeStoredRect(bytes), rect);
    // Bytes too short to hold four words give an empty result, which a caller must test for before
    // using the rectangle.
    EXPECT_FALSE(DecodeStoredRect({1, 2, 3}));
}

// A window manager's frame (a 20-pixel caption, 1-pixel edges) round the
// start rectangle is brought inside the work area.
TEST(WindowRect, TheFrameIsFittedIntoTheWorkArea)
{
    const QRect area(0, 0, 1600, 1000);
    // QMargins takes left, top, right, bottom, so the caption is the 20. A frame is therefore 2
    // pixels wider and 21 higher than its client area.
    const QMargins edges(1, 20, 1, 1);
    const struct {
        const char* name;
        QRect client;
        // An empty value means that the window may stay where it is. In the first case the frame
        // is 1548 by 1021: the height is cut to 1000 - 21 = 979 and the client left moves from 54
        // to 53, because the frame's right edge would lie at 1601. In the last case the frame is
        // 802 wide, so it starts at 798 and its client at 799.
        std::optional<QRect> fitted;
    } cases[] = {
        {"the whole work area high: caption on the screen, as high as it fits", QRect(54, 0, 1546, 1000),
         QRect(53, 20, 1546, 979)},
        {"inside already", QRect(100, 100, 800, 600), std::nullopt},
        {"caption above the top", QRect(100, 5, 800, 600), QRect(100, 20, 800, 600)},
        {"past the right edge", QRect(1000, 100, 800, 600), QRect(799, 100, 800, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientRectFittingFrame(c.client.marginsAdded(edges), c.client, area), c.fitted);
    }
    // The frame equals the client rectangle here, and 54 + 1546 = 1600 just reaches the right
    // edge, so nothing has to move.
    EXPECT_EQ(ClientRectFittingFrame(QRect(54, 0, 1546, 1000), QRect(54, 0, 1546, 1000), area), std::nullopt)
        << "no window manager, no frame";
}

TEST_F(AppTest, TheWindowRectangleIsRestoredClippedAndOneOffTheWorkAreaIsIgnored)
{
    const QRect area(0, 0, 1000, 800);
    QWidget window;
    // A known start geometry lets the later checks tell a restored rectangle from an untouched
    // one.
    window.setGeometry(54, 0, 946, 800);
    EXPECT_FALSE(RestoreWindowRect(63511, window, area)) << "nothing stored";
    // The stored right edge is 900 + 400 = 1300. Clipping to the 1000 pixels of the work area
    // leaves a width of 100, while the height of 300 fits and stays.
    ASSERT_TRUE(WriteProfileRectById(63511, QRect(900, 100, 400, 300)));
    EXPECT_TRUE(RestoreWindowRect(63511, window, area));
    EXPECT_EQ(window.geometry(), QRect(900, 100, 100, 300));
    // This rectangle shares no pixel with the work area, so clipping it would leave an empty one.
    // The restore reports failure and leaves the window as it was.
    ASSERT_TRUE(WriteProfileRectById(63511, QRect(2000, 2000, 400, 300)));
    EXPECT_FALSE(RestoreWindowRect(63511, window, area));
    EXPECT_EQ(window.geometry(), QRect(900, 100, 100, 300)) << "kept, not shrunk to nothing";
}

TEST_F(AppTest, AMaximisedWindowSavesNoRectangle)
{
    QWidget window;
    window.setGeometry(10, 20, 300, 200);
    EXPECT_TRUE(SaveWindowRect(63511, window));
    // The state is set without showing the window. The second save must fail without touching the
    // profile, so the rectangle from the first save is still read back afterwards.
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(SaveWindowRect(63511, window));
    EXPECT_EQ(GetProfileRectById(63511), QRect(10, 20, 300, 200));
}

TEST_F(AppTest, DroppedFilesOpen)
{
    CMelvora4App& app = StartQuiet();
    QMimeData data;
    // The handler takes the mime data itself, so the test needs no drop event, just a list of file
    // URLs as a file manager would offer.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(score))});
    app.GetMainFrame()->OpenDroppedFiles(data);
    EXPECT_EQ(app.GetDocuments().size(), 1u);
}

TEST(CommandTable, EveryCommandHasATextAndAUniqueId)
{
    // insert() reports false in its second member when the id is already there, which is how a
    // duplicate in the table shows up.
    std::set<int> ids;
    for (const CommandEntry& entry : CommandTable()) {
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
        EXPECT_TRUE(HasResString(entry.textId)) << entry.id;
        EXPECT_TRUE(HasResString(entry.menuTextId)) << entry.id;
        // Addresses are compared, not contents: the lookup has to return the table's own entry, so
        // CommandTable() must hand out the same table on each call.
        EXPECT_EQ(FindCommand(entry.id), &entry);
    }
    EXPECT_EQ(FindCommand(1), nullptr);
}

TEST_F(AppTest, CommandStatesFollowTheActiveDocument)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    // The state is read through the menu, so these checks cover the path from the active document
    // to the menu item.
    const auto enabled = [&](int id) { return IsMenuCommandEnabled(frame, id); };
    EXPECT_FALSE(enabled(ID_FILE_SAVE));
    EXPECT_TRUE(enabled(ID_FILE_OPEN));
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(enabled(ID_FILE_SAVE));
    // Opening a score leaves nothing to undo, so Undo stays off although Save has just become
    // available.
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(enabled(40270)) << "8% is below the smallest zoom";
    EXPECT_TRUE(enabled(40275));
    EXPECT_TRUE(enabled(40281));
}

TEST_F(AppTest, TheZoomPaneAndTheZoomMenuOfferAllFourteenZoomsOfAScore)
{
    CMelvora4App& app = StartQuiet();
    ASSERT_NE(app.OpenDocumentFile(score), nullptr);
    ProcessEvents();
    CMVStatusBar& bar = app.GetMainFrame()->StatusBar();
    // The event carries the position twice, once in the pane's coordinates and once on the screen.
    // Both must name the same point, or a handler that places a popup by the global one would put
    // it elsewhere.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), bar.Pane(10)->mapToGlobal(QPointF(3, 3)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar.Pane(10), &press);
    ProcessEvents();
    // The menu is looked up as the active popup because the click gives no handle to it. The
    // ASSERT guards the uses of the pointer below.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> offered;
    // Mnemonic marks are removed from the action texts before they are compared with the resource
    // strings.
    for (const QAction* action : menu->actions())
        offered.push_back(action->text().remove('&').toStdString());
    // The popup is closed before the checks so that it doesn't stay open over the rest of the
    // test. The pointer is used again below, so the menu has to outlive its closing.
    menu->close();
    std::vector<std::string> expected;
    // The range holds 16 ids: the fourteen zooms, 40270 to 40283, and two more entries after them.
    // Index 12 is thus id 40282 and index 13 is 40283.
    for (uint32_t id = 40270; id <= 40285; ++id)
        expected.push_back(LoadResString(id));
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(offered[12], "800%");
    EXPECT_EQ(offered[13], "1600%");
    // The score view's menu is the same submenu.
    const QList<QAction*> menus = app.GetMainFrame()->menuBar()->actions();
    const bool inMenuBar = std::any_of(menus.begin(), menus.end(), [menu](QAction* top) {
        // menuAction() is the action that stands for a menu in its parent. Finding it under a
        // top-level menu proves that this is the same object and not a copy with equal texts.
        return top->menu() && top->menu()->actions().contains(menu->menuAction());
    });
    EXPECT_TRUE(inMenuBar);
}

TEST_F(AppTest, APartPageOrPositionPaneClickAsksForGoToAtItsFieldButNotWhenDisabled)
{
    CMelvora4App& app = StartQuiet();
    CMVStatusBar& bar = app.GetMainFrame()->StatusBar();
    const auto click = [&](int pane) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), bar.Pane(pane)->mapToGlobal(QPointF(3, 3)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar.Pane(pane), &press);
        ProcessEvents();
    };
    // Commands recorded during the start are dropped, so that Posted() below speaks of this click
    // alone.
    commands.clear();
    click(2);
    EXPECT_FALSE(Posted(32876)) << "no score view: the panes are disabled";
    ASSERT_NE(app.OpenDocumentFile(score), nullptr);
    // Each pane is paired with the request bits expected of it. The kind is the bits shifted down
    // by 8, less one: 0x200 gives 1, 0x100 gives 0 and 0x300 gives 2.
    for (const auto& [pane, bits] : {std::pair{2, 0x200u}, std::pair{1, 0x100u}, std::pair{3, 0x300u}}) {
        commands.clear();
        // The posted Go To opens at the pane's kind and takes the request.
        int kind = -1;
        // The handler has to be in place before the click, since the modal dialog holds the
        // control flow until it is closed. If no dialog appears, kind stays -1 and the check
        // fails.
        WhenModalShows<CGotoDlg>([&kind](CGotoDlg& dialog) {
            kind = CGotoDlg::Kind();
            dialog.reject();
        });
        click(pane);
        ProcessEvents(300);
        EXPECT_EQ(kind, static_cast<int>(bits >> 8) - 1) << pane;
        // Both request bits must be cleared once the dialog has taken them, or the next Go To
        // would open at a stale kind.
        EXPECT_EQ(app.GetRequestFlags() & 0x300u, 0u) << pane;
        EXPECT_TRUE(Posted(32876)) << pane;
    }
}

TEST_F(AppTest, TheFourNewestFilesAreRememberedAndAMissingOneLeavesTheList)
{
    CMelvora4App& app = StartQuiet();
    std::vector<std::string> paths;
    // Five files go into a list of four. It is ordered newest first, so paths[4] is at the front,
    // paths[1] at the end and paths[0] has dropped out.
    for (int n = 0; n < 5; ++n) {
        paths.push_back(folder.File("score" + std::to_string(n) + ".enf"));
        WriteBytes(paths.back(), TwoPageScore());
        ASSERT_NE(app.OpenDocumentFile(paths.back()), nullptr);
    }
    ASSERT_EQ(app.GetRecentFiles().size(), 4u);
    EXPECT_EQ(app.GetRecentFiles()[0], paths[4]);
    EXPECT_EQ(app.GetRecentFiles()[3], paths[1]);
    // Opening a remembered file again reorders the list to 2, 4, 3, 1 and keeps its length.
    ASSERT_NE(app.OpenDocumentFile(paths[2]), nullptr);
    EXPECT_EQ(app.GetRecentFiles()[0], paths[2]) << "moved to the front, not repeated";
    EXPECT_EQ(app.GetRecentFiles().size(), 4u);
    // The fixture's applications are dropped before a second one starts, so the list read below
    // comes from the profile. The reference app must not be used after this.
    apps.clear();

    std::filesystem::remove(paths[3]);
    CMelvora4App& again = StartQuiet();
    ASSERT_EQ(again.GetRecentFiles().size(), 4u) << "kept in the profile";
    const auto at = std::find(again.GetRecentFiles().begin(), again.GetRecentFiles().end(), paths[3]);
    ASSERT_NE(at, again.GetRecentFiles().end());
    // The entry is opened by its index, which is 2 here. Its file is gone, so the attempt shows a
    // message and takes the entry out.
    again.OpenRecentFile(static_cast<std::size_t>(at - again.GetRecentFiles().begin()));
    EXPECT_TRUE(messages.Shown(91316));
    EXPECT_EQ(again.GetRecentFiles().size(), 3u);
}

// The desktop's opener in PATH for its scope: notes each file and ends with `answer`.
class CFakeOpener {
public:
    // PATH is saved before it is changed. The new folder is put in front of the old value, so the
    // script is found before a real opener while the shell tools stay reachable.
    explicit CFakeOpener(int answer) : m_path(qgetenv("PATH"))
    {
        const std::string script = m_folder.File("xdg-open");
        // The stream is a temporary and closes at the end of the statement. The script must be
        // fully written and closed before it can be run.
        std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> \"" << m_folder.File("opened") << "\"\nexit "
                              << answer << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(m_folder.Path().string()) + ":" + m_path);
    }
    // The destructor's body runs before the members are destroyed, so PATH stops naming the
    // temporary folder before that folder goes.
    ~CFakeOpener() { qputenv("PATH", m_path); }
    CFakeOpener(const CFakeOpener&) = delete;
    CFakeOpener& operator=(const CFakeOpener&) = delete;
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        // If the opener was not called, the file doesn't exist, the stream fails to open and the
        // result is an empty list.
        std::ifstream in(m_folder.File("opened"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    CTempFolder m_folder;
    QByteArray m_path;
};

TEST_F(AppTest, TheHelpCommandsFindTheirFilesAndAMissingFileFailsQuietly)
{
    CMelvora4App& app = StartQuiet();
    CFakeOpener opener(0);
    EXPECT_FALSE(app.OpenProgramFile(91324)) << "no file of that name";
    EXPECT_TRUE(app.OpenProgramFile(64215));
    app.OnCommand(396);
    app.OnCommand(335);
    EXPECT_TRUE(messages.Messages().empty()) << "the manual is there and opened";
    // One call comes from OpenProgramFile and one from each of the two commands. The name without
    // a file must not reach the opener, or there would be four.
    ASSERT_EQ(opener.Opened().size(), 3u);
    EXPECT_EQ(std::filesystem::path(opener.Opened()[2]).filename(), LoadResString(1177));
}

TEST_F(AppTest, HelpSaysWhereTheFileIsWhenNoProgramOpensIt)
{
    CMelvora4App& app = StartQuiet();
    CFakeOpener opener(3);  // the opener's "no method available"
    // The path is taken from the application itself, so the message can be checked for the full
    // place of the file and not just its name.
    const std::string guide = app.ProgramFilePath(64215).string();
    ASSERT_FALSE(guide.empty());
    EXPECT_FALSE(app.OpenProgramFile(64215));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 98010u);
    EXPECT_NE(messages.Messages()[0].text.find(guide), std::string::npos) << messages.Messages()[0].text;
    // Each help command says so once; the manual is there, so not "not found".
    app.OnCommand(396);
    app.OnCommand(335);
    ASSERT_EQ(messages.Messages().size(), 3u);
    EXPECT_EQ(messages.Messages()[1].id, 98010u);
    EXPECT_EQ(messages.Messages()[2].id, 98010u);
    EXPECT_NE(messages.Messages()[2].text.find(LoadResString(1177)), std::string::npos);
    // The opener is tried anew for each request; an earlier failure doesn't make the application
    // skip it.
    EXPECT_EQ(opener.Opened().size(), 3u);
}

TEST(ApplicationSchemaServices, KeyCodesAndVelocities)
{
    CMelvora4App app;
    EXPECT_EQ(app.GetNoteKeyCode(35), 0x5Au);
    EXPECT_EQ(app.GetNoteKeyCode(46), 0xBCu);
    EXPECT_EQ(app.GetNoteKeyCode(81), static_cast<uint32_t>('K'));
    // A note without a key gives 0, so callers can take 0 as no key.
    EXPECT_EQ(app.GetNoteKeyCode(0), 0u);
    EXPECT_EQ(app.DefaultVelocityOfDynamic(256 + 5), 65);
    EXPECT_EQ(app.DefaultVelocityOfDynamic(7), 85);
    EXPECT_EQ(app.DefaultVelocityOfDynamic(20), 85);
    EXPECT_EQ(app.DefaultVelocityOfDynamic(13), 35);
    EXPECT_EQ(app.DefaultVelocityOfDynamic(0), 0);
    EXPECT_EQ(app.FindDefaultVstInstrument(), "");
}

TEST(DocTemplates, PathsMatchByExtensionListOrAsAlreadyOpen)
{
    std::vector<std::string> open{"/s/Open.enf"};
    CDocTemplateList list;
    EXPECT_EQ(list.GetDocTemplateForPath("/s/a.enf"), nullptr);
    // The list owns the templates, and the raw pointers taken below are valid as long as it lives.
    // The callback supplies the paths open at the moment of asking; the other two templates have
    // none.
    list.Set(CDocTemplateList::kScore, std::make_unique<CMultiExtDocTemplate>(LoadResString(129), [&] { return open; }));
    list.Set(CDocTemplateList::kPianoRoll, std::make_unique<CMultiExtDocTemplate>(LoadResString(20753), nullptr));
    list.Set(CDocTemplateList::kImage, std::make_unique<CMultiExtDocTemplate>(LoadResString(130), nullptr));
    CMultiExtDocTemplate* score = list.At(CDocTemplateList::kScore);
    CMultiExtDocTemplate* midi = list.At(CDocTemplateList::kPianoRoll);
    CMultiExtDocTemplate* image = list.At(CDocTemplateList::kImage);
    EXPECT_EQ(score->GetField(5), "enffile");
    struct Case {
        const char* path;
        CMultiExtDocTemplate* chosen;
    };
    // Extensions match in either case. A path that no list claims falls back to the score
    // template, as does /s.d/x, whose dot belongs to the folder and not to the file name.
    const Case cases[] = {
        {"/s/a.enf", score},   {"/s/A.ENF", score},      {"/s/b.MIDI", midi}, {"/s/b.rmi", midi},
        {"/s/c.TIFF", image},  {"/s/noextension", score}, {"/s.d/x", score},  {"/s/e.txt", score},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.GetDocTemplateForPath(c.path), c.chosen) << c.path;
    EXPECT_EQ(score->MatchDocType("/s/Open.enf"), DocTypeMatch::AlreadyOpen);
    EXPECT_EQ(score->MatchDocType("/s/open.enf"), DocTypeMatch::AttemptNative) << "Linux paths are case-sensitive";
    EXPECT_EQ(score->MatchDocType("/s/x"), DocTypeMatch::AttemptForeign);
    // Both bits name a filled position, since 0x20 alone gives the image template below. The lower
    // one, 0x4, wins.
    EXPECT_EQ(list.GetDocTemplateByMask(0x4 | 0x20), midi);
    EXPECT_EQ(list.GetDocTemplateByMask(0x2), nullptr) << "an empty position";
    EXPECT_EQ(list.GetDocTemplateByMask(0x20), image);
}

TEST(FrameTitle, NumberAndSuffixFollowTheTitleWithinItsLimit)
{
    EXPECT_EQ(ComposeFrameTitle("a.enf", 0, ""), "a.enf");
    EXPECT_EQ(ComposeFrameTitle("a.enf", 2, ""), "a.enf:2");
    EXPECT_EQ(ComposeFrameTitle("a.enf", 2, " - Piano Roll"), "a.enf:2 - Piano Roll");
    // The title keeps 515 characters; ":n" only while the text stays under 516.
    const std::string long513(513, 'x'), long514(514, 'x'), long600(600, 'x');
    EXPECT_EQ(ComposeFrameTitle(long513, 1, ""), long513 + ":1");
    EXPECT_EQ(ComposeFrameTitle(long514, 1, ""), long514);
    // The limit cuts the title and drops the number, but the suffix is still appended in full: 515
    // characters and one more make 516.
    EXPECT_EQ(ComposeFrameTitle(long600, 1, "!"), std::string(515, 'x') + "!");
}

TEST_F(AppTest, AFramesTitleSuffixFollowsItsDocumentsTitle)
{
    CMelvora4App& app = Start({QString::fromStdString(score)});
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    CMelvora4Doc* document = app.GetDocuments().front().get();
    // The suffix is set for a document, and the window showing it must pick it up without being
    // reopened.
    app.GetMainFrame()->SetTitleSuffix(document, " [MIDI]");
    const QMdiSubWindow* sub = app.GetMainFrame()->MdiArea().subWindowList().front();
    EXPECT_EQ(sub->windowTitle().toStdString(), document->GetTitle() + " [MIDI]");
}

// The five icon panes: unavailable without a score view; the current page
// layout marked; hovering lights a pane; a click sends its command.
TEST_F(AppTest, TheIconPanesShowTheLayoutAndSendTheirCommands)
{
    CMelvora4App& app = StartQuiet();
    CMVStatusBar& bar = app.GetMainFrame()->StatusBar();
    const auto send = [&](int pane, QEvent::Type type) {
        QLabel* label = bar.Pane(pane);
        if (type == QEvent::MouseButtonPress) {
            QMouseEvent press(type, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(label, &press);
        } else {
            QEvent event(type);
            QCoreApplication::sendEvent(label, &event);
        }
        ProcessEvents();
    };
    // The pane states are refreshed by hand here, so the check doesn't depend on an idle update
    // having run.
    app.GetMainFrame()->UpdateCommands();
    for (int pane = 5; pane <= 9; ++pane)
        EXPECT_EQ(bar.GetIconState(pane), CMVStatusBar::kIconUnavailable) << pane;
    commands.clear();
    send(7, QEvent::MouseButtonPress);
    EXPECT_FALSE(Posted(905)) << "an unavailable pane sends nothing";

    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    // The layout is bounded to 0 to 3 first, because pane 6 + layout is taken as the marked one.
    // Pane 5 lies below that range and so isn't marked for any layout.
    const int layout = document->GetScore()->GetViewMode();
    ASSERT_GE(layout, 0);
    ASSERT_LE(layout, 3);
    for (int pane = 5; pane <= 9; ++pane)
        EXPECT_EQ(bar.GetIconState(pane), pane == 6 + layout ? CMVStatusBar::kIconCurrent : CMVStatusBar::kIconNormal)
            << pane;
    // Hovering is tested on a pane that isn't the current one: with layout 3 pane 9 is current, so
    // 8 is used, otherwise 9.
    const int other = layout == 3 ? 8 : 9;
    send(other, QEvent::Enter);
    EXPECT_EQ(bar.GetIconState(other), CMVStatusBar::kIconHovered);
    EXPECT_EQ(bar.Pane(other)->pixmap().toImage(), CMVStatusBar::IconPicture(other, CMVStatusBar::kIconHovered).toImage());
    send(other, QEvent::Leave);
    EXPECT_EQ(bar.GetIconState(other), CMVStatusBar::kIconNormal);

    // Each layout pane switches the score's layout and becomes the current one.
    for (const auto& [pane, command] : {std::pair{7, 905}, std::pair{9, 902}, std::pair{8, 903}, std::pair{6, 904}}) {
        commands.clear();
        send(pane, QEvent::MouseButtonPress);
        EXPECT_TRUE(Posted(command)) << pane;
        EXPECT_EQ(document->GetScore()->GetViewMode(), pane - 6) << pane;
        EXPECT_EQ(bar.GetIconState(pane), CMVStatusBar::kIconCurrent) << pane;
    }
    // The page information pane of a score opens its page setup.
    commands.clear();
    bool shown = false;
    WhenModalShows<CDialogDocumentPageSetup>([&shown](CDialogDocumentPageSetup& dialog) {
        shown = true;
        // reject() is public in QDialog, so the cast allows the call whatever access the derived
        // class gives it. Being virtual, it still runs an override.
        static_cast<QDialog&>(dialog).reject();
    });
    send(4, QEvent::MouseButtonPress);
    ProcessEvents(300);
    EXPECT_TRUE(Posted(32818));
    EXPECT_TRUE(shown);

    // A picture of the bar for the eye.
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    // Pane 5 is hovered first, so the picture shows a lit icon beside the normal and the current
    // ones.
    send(5, QEvent::Enter);
    const std::string file = (specimens / "status-bar-icons.png").string();
    EXPECT_TRUE(bar.grab().save(QString::fromStdString(file)));
    std::cout << "specimen: " << file << "\n";
}
