/*
 * Runs the main window: it builds the menus from the command table, holds the document windows in
 * an MDI area and keeps commands, buttons, panes and titles in step with the active one. A
 * document's first window is in m_frames and its further ones are in m_newViewFrames; finding the
 * active document, numbering titles and closing rely on both. Menu and pane clicks go to the
 * application, and UpdateCommands works out the states again afterwards. In the constructor the
 * menus come before the bars and palettes, and these before the activation handler that uses them.
 */
#include "app/MainFrame.h"
#include "app/AppIcons.h"
#include "dialogs/palettes/PaletteLayout.h"
#include "app/AppCommands.h"
#include "app/VstCommands.h"
#include "app/ZoomWnd.h"
#include "app/MidiWindows.h"
#include "app/UndoRedoList.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "app/ImageDocuments.h"
#include "app/PaletteCommands.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "app/ScrollZoom.h"
#include "app/WindowRect.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "midi/PerformanceStyles.h"
#include "midiviews/dialogs/MidiPlayRangeDialog.h"
#include "platform/StringTable.h"
#include "playback/DocumentTransport.h"
#include "playback/PlaybackEngine.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/MidiConsole.h"

namespace {

// The score template's resource id: its windows' picture.
constexpr int kScoreWindowIcon = 129;

// The constructor restores the window rectangle from this entry and closeEvent saves it there, so
// both have to use the same id.
constexpr uint32_t kWindowRectEntry = 63511;
constexpr int kGoToCommand = 32876;
constexpr int kPageSetupCommand = 32818, kImageInformationCommand = 32815;
constexpr int kTileWindowsCommand = 57651;
// The two arrow ids have no state of their own: the button handler in UpdateCommands turns them
// into the Undo and Redo commands.
constexpr int kUndoArrowCommand = 34110;
constexpr int kRedoArrowCommand = 34111;
constexpr int kImageNoTool = 370;
constexpr int kRecordCommand = 22442;
// Open File, Recognize and MIDI input: tool-bar buttons of the application.
constexpr int kButtonOnlyAppCommands[] = {32914, ID_RECOGNIZE, 32913};
constexpr uint32_t kFileMenuText = 91305;

QString Text(uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

} // namespace

// Builds a window title from the document's title, an optional ":n" and a suffix. A window number
// of 0 means that the document has one window and gets no number. The limit covers title and
// number; the suffix is added after it, whatever the length.
std::string ComposeFrameTitle(const std::string& title, int windowNumber, const std::string& suffix)
{
    constexpr std::size_t kTitleLimit = 515;
    std::string text = title.substr(0, kTitleLimit);
    if (windowNumber > 0) {
        const std::string number = ":" + std::to_string(windowNumber);
        // The number goes in whole or not at all: a title of 513 bytes takes ":2" and reaches 515,
        // one of 514 bytes stays without it.
        if (text.size() + number.size() < kTitleLimit + 1)
            text += number;
    }
    return text + suffix;
}

// Makes the labels and files them in m_panes under their pane number, which is how the other
// methods find them. The text panes are framed, the icon panes have a fixed size that matches
// IconPicture.
CMVStatusBar::CMVStatusBar(QWidget* parent) : QStatusBar(parent)
{
    const auto addPane = [this](int pane, int width, bool framed) {
        auto* label = new QLabel(this);
        label->setMinimumWidth(width);
        if (framed) {
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
        }
        addPermanentWidget(label);
        // A QLabel reports no clicks, so the bar watches its labels and eventFilter turns a press
        // into a call of the click handler.
        label->installEventFilter(this);
        // Panes start disabled and stay so until EnablePanes or EnablePanesForView says otherwise.
        label->setEnabled(false);
        m_panes[pane] = label;
        return label;
    };
    for (const auto& [pane, width] : std::initializer_list<std::pair<int, int>>{{1, 110}, {2, 110}, {3, 150}, {4, 180}})
        addPane(pane, width, true);
    // Tooltips: "Add New Page", "Horizontal Paging", "Vertical Paging", "Facing Pages", "Long View".
    static constexpr uint32_t kTips[kIconPaneCount] = {63519, 63521, 63522, 63520, 63523};
    for (int index = 0; index < kIconPaneCount; ++index) {
        QLabel* label = addPane(kFirstIconPane + index, 30, false);
        label->setFixedSize(30, 20);
        label->setToolTip(QString::fromStdString(LoadResString(kTips[index])));
    }
    addPane(10, 60, true);
    setMinimumHeight(22);
    // This comes after the icon labels have been made, because a pane without a label is passed
    // over.
    UpdateIcons();
}

// Gives 0 for a pane that is not an icon pane; OnPaneClick relies on that to go on to its next
// case. The table runs in the same order as the tool tips, so 906 belongs to "Add New Page".
int CMVStatusBar::IconCommand(int pane)
{
    static constexpr int kCommands[kIconPaneCount] = {906, 904, 905, 903, 902};
    const int index = pane - kFirstIconPane;
    return index >= 0 && index < kIconPaneCount ? kCommands[index] : 0;
}

// Keeps the inverse of the given flags for UpdateIcons, and sets the labels directly, since a
// disabled label also refuses clicks in eventFilter.
void CMVStatusBar::SetIconPanesAvailable(const std::array<bool, kIconPaneCount>& available)
{
    for (int index = 0; index < kIconPaneCount; ++index) {
        m_unavailable[static_cast<std::size_t>(index)] = !available[static_cast<std::size_t>(index)];
        if (QLabel* label = Pane(kFirstIconPane + index))
            label->setEnabled(available[static_cast<std::size_t>(index)]);
    }
    UpdateIcons();
}

// UpdateCommands runs often, so an unchanged layout is not worth drawing the pictures again.
void CMVStatusBar::SetPageLayout(int layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    UpdateIcons();
}

CMVStatusBar::IconState CMVStatusBar::GetIconState(int pane) const
{
    const int index = pane - kFirstIconPane;
    return index >= 0 && index < kIconPaneCount ? m_iconStates[static_cast<std::size_t>(index)] : kIconUnavailable;
}

// Brings the state of the icon panes up to date and redraws them. The order of the steps matters:
// a pane that has become available first returns to normal, then the layout may make it current,
// and unavailability comes last so that it wins over both.
void CMVStatusBar::UpdateIcons()
{
    for (int index = 0; index < kIconPaneCount; ++index) {
        IconState& state = m_iconStates[static_cast<std::size_t>(index)];
        const bool unavailable = m_unavailable[static_cast<std::size_t>(index)];
        if (!unavailable && state == kIconUnavailable)
            state = kIconNormal;
        // The layout panes: the one of the current layout shows it.
        if (index > 0) {
            // Index 0 is the add-page pane, which stands for no layout, so the layouts are shifted
            // by one: layout 2 marks index 3, "Facing Pages". A pane that was current before falls
            // back to normal.
            if (index - 1 == m_layout)
                state = kIconCurrent;
            else if (state == kIconCurrent)
                state = kIconNormal;
        }
        if (unavailable)
            state = kIconUnavailable;
        if (QLabel* label = Pane(kFirstIconPane + index))
            label->setPixmap(IconPicture(kFirstIconPane + index, state));
    }
}

// Draws the picture for one icon pane from its state: face and border tell hovered and current
// apart from the rest, grey ink shows an unavailable one. The size equals the fixed size of the
// labels.
QPixmap CMVStatusBar::IconPicture(int pane, IconState state)
{
    QPixmap picture(30, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QColor face = state == kIconHovered   ? QColor(222, 234, 250)
                        : state == kIconCurrent ? QColor(190, 205, 230)
                                                : QColor(236, 236, 236);
    const QColor ink = state == kIconUnavailable ? QColor(170, 170, 170) : QColor(30, 40, 70);
    painter.setPen(state == kIconHovered || state == kIconCurrent ? QColor(70, 120, 200) : QColor(160, 160, 160));
    painter.setBrush(face);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 29 by 19
    // fills the 30 by 20 picture to its edge.
    painter.drawRect(0, 0, 29, 19);
    painter.setPen(ink);
    painter.setBrush(Qt::white);
    // Little pages in the pane's arrangement.
    switch (pane - kFirstIconPane) {
    case 0: // a page and a plus
        painter.drawRect(6, 3, 10, 13);
        painter.drawLine(19, 9, 25, 9);
        painter.drawLine(22, 6, 22, 12);
        break;
    case 1: // side by side
        painter.drawRect(4, 4, 9, 12);
        painter.drawRect(16, 4, 9, 12);
        break;
    case 2: // one below the other
        painter.drawRect(10, 2, 9, 7);
        painter.drawRect(10, 11, 9, 7);
        break;
    case 3: // an open pair
        painter.drawRect(5, 4, 10, 12);
        painter.drawRect(15, 4, 10, 12);
        break;
    default: // one long strip
        painter.drawRect(3, 6, 23, 8);
        // The dividing lines fall at x 7, 12, 17 and 22, inside the strip that runs from 3 to 26.
        for (int x = 7; x < 26; x += 5)
            painter.drawLine(x, 8, x, 12);
        break;
    }
    return picture;
}

// Changes the labels alone; the icon pictures follow m_unavailable, which SetIconPanesAvailable
// sets.
void CMVStatusBar::EnablePanes(bool enabled)
{
    for (const auto& [pane, label] : m_panes)
        label->setEnabled(enabled);
}

// Enables the panes that mean something for the active kind of view, where 0 stands for no view.
// For an image, panes 2, 3, 4 and 10 are on while pane 1 and the icon panes are off.
void CMVStatusBar::EnablePanesForView(int kind)
{
    const bool any = kind != 0;
    const bool score = kind == view_kind::kScore;
    SetIconPanesAvailable({score, score, score, score, score});
    for (const auto& [pane, label] : m_panes) {
        // The icon panes were settled by SetIconPanesAvailable above; enabling them here would
        // part the label from its picture.
        if (pane >= kFirstIconPane && pane < kFirstIconPane + kIconPaneCount)
            continue;
        bool enabled = any;
        if (pane == 4)
            enabled = kind == view_kind::kScore || kind == view_kind::kImage;
        else if (pane == 5)
            enabled = kind == view_kind::kScore;
        else if (pane == 1)
            enabled = kind == view_kind::kScore || kind == view_kind::kMidi;
        label->setEnabled(enabled);
    }
}

// Handles hovering and clicks for the pane labels, whose events arrive here because the
// constructor installed this filter on them. Other events go on to the base class.
bool CMVStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        // The pointer over an icon pane hovers it; leaving clears the hover.
        for (int index = 0; index < kIconPaneCount; ++index) {
            IconState& state = m_iconStates[static_cast<std::size_t>(index)];
            // Current and unavailable panes keep their look under the pointer; otherwise leaving
            // would turn them into normal ones.
            if (Pane(kFirstIconPane + index) != watched || state == kIconCurrent || state == kIconUnavailable)
                continue;
            state = event->type() == QEvent::Enter ? kIconHovered : kIconNormal;
            UpdateIcons();
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (const auto& [pane, label] : m_panes) {
            if (label != watched || !label->isEnabled() || mouse->button() != Qt::LeftButton)
                continue;
            // The position is handed over in screen coordinates, because OnPaneClick opens the
            // zoom menu there.
            if (m_onClick)
                m_onClick(pane, label->mapToGlobal(mouse->position().toPoint()));
            // The press counts as handled even when no click handler has been set, and the walk
            // over the panes ends here.
            return true;
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

void CMVStatusBar::SetPaneText(int pane, const std::string& text)
{
    if (QLabel* label = Pane(pane))
        label->setText(QString::fromStdString(text));
}

// An unknown pane gives an empty text, the same as a pane that shows none.
std::string CMVStatusBar::PaneText(int pane) const
{
    const QLabel* label = Pane(pane);
    return label ? label->text().toStdString() : std::string();
}

// Gives null for a pane number that was not added, so callers test the result before they use it.
QLabel* CMVStatusBar::Pane(int pane) const
{
    const auto it = m_panes.find(pane);
    return it == m_panes.end() ? nullptr : it->second;
}

namespace {

// Edits that the views make from their own mouse and key handling do not pass
// through the command path: after a button or key is released anywhere, the
// commands and titles are brought up to date once the event loop is idle.
class CInputIdleUpdate final : public QObject {
public:
    // The frame is the parent and so deletes this object, and Qt drops the filter and a queued
    // update with it.
    explicit CInputIdleUpdate(CMainFrame* frame) : QObject(frame), m_frame(frame)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The flag gathers several releases into one update: letting go of Ctrl and S before the
        // event loop gets to the queued call runs UpdateCommands once. The call is queued because
        // the filter sees the release before the view has acted on it.
        if (!m_pending && (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease)) {
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the update, so that a release that arrives while it runs can
                    // queue another one.
                    m_pending = false;
                    m_frame->UpdateCommands();
                },
                Qt::QueuedConnection);
        }
        // The event is only observed here and still reaches its receiver.
        return false;
    }

private:
    CMainFrame* m_frame;
    bool m_pending = false;
};

} // namespace

CMainFrame::CMainFrame(CMelvora4App* app)
    : m_app(app), m_mdi(new QMdiArea(this)), m_statusBar(new CMVStatusBar(this))
{
    setWindowTitle(Text(91324));
    setWindowIcon(ProgramIcon());
    setCentralWidget(m_mdi);
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setTabsClosable(true);
    setStatusBar(m_statusBar);
    m_statusBar->SetClickHandler([this](int pane, QPoint at) { OnPaneClick(pane, at); });
    BuildMenus();
    // Owned by the frame through its parent, so no pointer to it is kept.
    new CInputIdleUpdate(this);
    m_bars = std::make_unique<CControlBars>(*this, [this](int id) { m_app->PostCommand(id); });
    m_bars->CreateControlBars();
    m_palettes = std::make_unique<CPaletteCommands>(*this, m_app, [this](int id) { m_app->PostCommand(id); });
    // BuildMenus has found m_palettesMenu by now, which is why the menus are built first.
    m_palettes->Create(m_palettesMenu);
    // Connected after the bars and palettes exist, because the handler uses both, directly or
    // through UpdateCommands.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // A tab always fills the area.
        if (sub && !ArrangesWindows() && !sub->isMaximized())
            sub->showMaximized();
        if (sub && ActiveView()) {
            CEMFFrame* frame = FrameOf(ActiveDocument());
            m_bars->OnViewKindActivated(view_kind::kScore, frame && frame->IsCommandChecked(ID_SPLIT_VERTICAL) &&
                                                               frame->GetSplitter().PaneCount() == 2);
        }
        // The console moves to the new document first, so that the check mark UpdateCommands sets
        // for the console command tells of the document now active.
        RetargetConsole(sub);
        UpdateCommands();
        if (CMelvora4View* view = ActiveView())
            view->OnUpdate(nullptr, 0, nullptr);
    });
    // Beside the left edge of the work area, to its right and bottom edges.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Leaves 54 pixels free on the left but keeps a width of at least 400: an area 1920 wide
        // gives 1866, one of 440 gives 400 and not 386.
        setGeometry(area.left() + 54, area.top(), std::max(400, area.width() - 54), area.height());
        RestoreWindowRect(kWindowRectEntry, *this, area);
        m_scanView = std::make_unique<CZoomWnd>(this);
        m_scanView->CreateScanViewWindow(area);
    }
    // The MDI area's windows are children of its viewport; eventFilter watches it to catch new
    // ones as they arrive.
    m_mdi->viewport()->installEventFilter(this);
    setAcceptDrops(true);
}

// Without the disconnection, the destroyed handlers set in OpenNewView would run while Qt deletes
// the child windows, and would reach into m_newViewFrames and UpdateTitles after the members are
// gone.
CMainFrame::~CMainFrame()
{
    // The further windows die with the work area, after this frame's members.
    for (const auto& [document, sub] : m_newViewFrames)
        QObject::disconnect(sub, nullptr, this, nullptr);
    // The playback console is a window of its own: it goes with the frame.
    delete CMidiConsole::GetOpen();
}

// Lets the open console and the play-range dialog follow the window that was activated. A null
// window counts as no document, and without MIDI neither of them changes.
void CMainFrame::RetargetConsole(QMdiSubWindow* sub)
{
    CMidiConsole* console = CMidiConsole::GetOpen();
    CMelvora4Doc* document = sub ? ActiveDocument() : nullptr;
    CMidi* midi = document ? document->GetMidi() : nullptr;
    // Read before it is overwritten, since the last step below has to know whether the document
    // changed. The new value is stored ahead of the early returns, so it is kept up to date even
    // when no console is open.
    const CMelvora4Doc* previous = m_lastActiveDocument;
    m_lastActiveDocument = document;
    const auto frame = m_frames.find(document);
    // True for a document's first window and for its further ones; a MIDI window is in neither
    // list.
    const bool scoreFrame = (frame != m_frames.end() && frame->second == sub) ||
                            std::any_of(m_newViewFrames.begin(), m_newViewFrames.end(),
                                        [sub](const auto& entry) { return entry.second == sub; });
    // A score frame of another document takes the play-range dialog with it.
    if (CMidiPlayRangeDialog* range = CMidiPlayRangeDialog::Get();
        range && midi && scoreFrame && range->GetMidi() != midi)
        range->SetMidi(midi);
    // Nothing to do when the console already shows this MIDI, for instance when changing between
    // two windows of one document.
    if (!console || !midi || console->GetShownMidi() == midi)
        return;
    if (scoreFrame) {
        // A score frame of another document.
        console->SetMidi(midi);
        return;
    }
    // A MIDI window on another score document: a new console follows it.
    if (document->GetScore() && document != previous && console->FollowsActiveFrame()) {
        // The old console is closed before a new one is asked for, as the request is made through
        // the console's own command for the new MIDI.
        console->CloseWithoutConversion();
        CMidiConsole::OnPlaybackConsole(midi);
    }
}

// Makes the menus in the order in which the command table first names them, and files each action
// in m_actions under its command id. UpdateCommands later goes through that map to set the states.
void CMainFrame::BuildMenus()
{
    std::map<uint32_t, QMenu*> menus;
    std::map<std::pair<uint32_t, uint32_t>, QMenu*> submenus;
    for (const CommandEntry& entry : CommandTable()) {
        // A reference into the map: making the menu fills the slot, so the next entry with the
        // same text id finds it.
        QMenu*& menu = menus[entry.menuTextId];
        if (!menu)
            menu = menuBar()->addMenu(Text(entry.menuTextId));
        QMenu* target = menu;
        if (entry.submenuTextId) {
            // The key holds the menu as well as the submenu, so the same submenu text under two
            // menus gives two submenus.
            QMenu*& sub = submenus[{entry.menuTextId, entry.submenuTextId}];
            if (!sub) {
                sub = menu->addMenu(Text(entry.submenuTextId));
                // Tested only while the submenu is being made, so this command has to be the first
                // entry of its submenu in the table; otherwise m_zoomMenu is not set here. The
                // same goes for 16384 and the palettes' submenu.
                if (entry.id == ID_ZOOM_FIRST)
                    m_zoomMenu = sub;
                if (entry.id == 16384)
                    m_palettesMenu = sub;
            }
            target = sub;
        }
        QAction* action = target->addAction(Text(entry.textId));
        QList<QKeySequence> keys;
        // One table entry can carry several keys, parted by a bar: "Ctrl+Z|Alt+Backspace" gives
        // two shortcuts.
        for (const QString& key : QString::fromLatin1(entry.shortcut).split('|', Qt::SkipEmptyParts))
            keys << QKeySequence(key);
        action->setShortcuts(keys);
        // A command's own text "prompt\ntool tip" gives the status-bar prompt and the tip.
        const std::string own = LoadResString(static_cast<uint32_t>(entry.id));
        // A text without a line break has no tool-tip part, and the action then keeps Qt's
        // defaults.
        if (own.find('\n') != std::string::npos) {
            const auto [prompt, tip] = palette_layout::PromptAndTip(own);
            action->setStatusTip(QString::fromStdString(prompt));
            action->setToolTip(QString::fromStdString(tip));
        }
        action->setCheckable(entry.checkable);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { m_app->OnCommand(id); });
        // If two entries share an id, the later action takes the place of the earlier one here,
        // and UpdateCommands sets the state of that one.
        m_actions[id] = action;
    }
    // Keys without a menu entry: Play-Pause's Space bar (a text being typed
    // keeps its spaces) and the image view's "no tool".
    for (const auto& [key, id] : {std::pair{QKeySequence(Qt::Key_Space), int{ID_PLAY_PAUSE_KEY}},
                                  std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5), kImageNoTool}}) {
        // These actions belong to the window but not to m_actions, so the loop in UpdateCommands
        // does not enable or disable them.
        auto* action = new QAction(this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, id] { m_app->OnCommand(id); });
        addAction(action);
    }
    for (const auto& [id, menu] : menus)
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
    // Indexing adds a null entry if the table had no such menu, hence the test below; the loop
    // above has already run and does not meet it.
    m_fileMenu = menus[kFileMenuText];
    if (m_fileMenu)
        connect(m_fileMenu, &QMenu::aboutToShow, this, [this] { RebuildRecentFiles(); });
    for (const auto& [ids, menu] : submenus)
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
}

// Makes the document's first window and returns its frame. The frame calls the given function when
// it needs a pane, so a split pane also gets a view of the same document.
CEMFFrame* CMainFrame::CreateFrame(CMelvora4Doc* document)
{
    auto* frame = new CEMFFrame([this, document]() -> IPaneView* { return new CMelvora4View(document, m_app); });
    QMdiSubWindow* sub = m_mdi->addSubWindow(frame);
    sub->setWindowIcon(DocumentIcon(kScoreWindowIcon));
    // Closing must not delete this window: eventFilter turns the close into a request to the
    // application, and CloseFrame deletes it in the end.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // Entered before the window is shown, because showing can activate it, and the activation
    // handler looks the document up in this map.
    m_frames[document] = sub;
    sub->installEventFilter(this);
    ShowSubWindow(sub);
    // A score view is active now: its layout and its palettes.
    m_bars->OnViewKindActivated(view_kind::kScore, false);
    UpdateTitles();
    return frame;
}

// Finds the document's first window only, and gives null when it has none. The cast holds because
// CreateFrame puts a CEMFFrame into the windows of this map.
CEMFFrame* CMainFrame::FrameOf(const CMelvora4Doc* document) const
{
    const auto it = m_frames.find(document);
    return it == m_frames.end() ? nullptr : static_cast<CEMFFrame*>(it->second->widget());
}

void CMainFrame::ActivateFrame(const CMelvora4Doc* document)
{
    const auto it = m_frames.find(document);
    if (it != m_frames.end())
        m_mdi->setActiveSubWindow(it->second);
}

// Opens a further window on a document that already has its first one, and gives null otherwise.
// The windows share the document but have views of their own.
CMelvora4View* CMainFrame::OpenNewView(CMelvora4Doc* document)
{
    if (!m_frames.count(document))
        return nullptr;
    auto* frame = new CEMFFrame([this, document]() -> IPaneView* { return new CMelvora4View(document, m_app); });
    QMdiSubWindow* sub = m_mdi->addSubWindow(frame);
    sub->setWindowIcon(DocumentIcon(kScoreWindowIcon));
    // Unlike the first window, this one deletes itself when closed; the document stays open in its
    // first window.
    sub->setAttribute(Qt::WA_DeleteOnClose, true);
    m_newViewFrames.emplace_back(document, sub);
    // Keeps the list free of dead windows when the user closes one, and numbers the rest again.
    // The window is half destroyed by then, so its pointer serves only for the comparison.
    connect(sub, &QObject::destroyed, this, [this, sub] {
        std::erase_if(m_newViewFrames, [sub](const auto& entry) { return entry.second == sub; });
        UpdateTitles();
    });
    ShowSubWindow(sub);
    m_mdi->setActiveSubWindow(sub);
    UpdateTitles();
    // The cast relies on the function given to the frame above, which makes CMelvora4View panes.
    auto* view = static_cast<CMelvora4View*>(frame->GetSplitter().ScorePane());
    view->OnUpdate(nullptr, 0, nullptr);
    return view;
}

// Removes and deletes all windows of the document. The document itself must still exist: deleting
// a further window updates the titles, which reads the title of documents still in m_frames.
void CMainFrame::CloseFrame(const CMelvora4Doc* document)
{
    // The document's further windows go first.
    std::vector<QMdiSubWindow*> more;
    for (const auto& [shown, sub] : m_newViewFrames)
        if (shown == document)
            more.push_back(sub);
    // The entries go before the windows are deleted, so the destroyed handlers find nothing left
    // to erase and UpdateTitles does not touch a deleted window.
    std::erase_if(m_newViewFrames, [document](const auto& entry) { return entry.first == document; });
    for (QMdiSubWindow* sub : more) {
        // Qt takes the window out of the area without deleting it and clears its parent, so the
        // delete that follows is ours to do.
        m_mdi->removeSubWindow(sub);
        delete sub;
    }
    const auto it = m_frames.find(document);
    if (it == m_frames.end())
        return;
    QMdiSubWindow* sub = it->second;
    // Otherwise a new document made at the same address would look like the one active before, and
    // RetargetConsole would see no change.
    if (m_lastActiveDocument == document)
        m_lastActiveDocument = nullptr;
    m_palettes->CloseDocument(const_cast<CMelvora4Doc*>(document));
    // Erased before the window is removed, because the removal can activate another window, whose
    // handler then no longer finds this document in the map.
    m_frames.erase(it);
    m_titleSuffixes.erase(document);
    sub->removeEventFilter(this);
    m_mdi->removeSubWindow(sub);
    delete sub;
    // The argument tells whether documents remain, so it is read after the erase above.
    m_bars->OnAllDocumentsClosed(!m_frames.empty());
    UpdateTitles();
    UpdateCommands();
}

// Finds the document of the active window: first windows, then further ones, then the MIDI
// windows. Null means that the window belongs to none of them.
CMelvora4Doc* CMainFrame::ActiveDocument() const
{
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    // Qt may report no active window although some are open; the last in the list then stands in
    // for it.
    if (!active && !m_mdi->subWindowList().isEmpty())
        active = m_mdi->subWindowList().back();
    for (const auto& [document, sub] : m_frames)
        if (sub == active)
            return const_cast<CMelvora4Doc*>(document);
    for (const auto& [document, sub] : m_newViewFrames)
        if (sub == active)
            return const_cast<CMelvora4Doc*>(document);
    return m_app->GetMidiWindows() ? m_app->GetMidiWindows()->DocumentOf(active) : nullptr;
}

// Gives the score view to act on. Further windows are looked at first, because FrameOf knows just
// the first window and would give the wrong view for them. For a MIDI window the result is the
// view in its document's first score window, or null if there is none.
CMelvora4View* CMainFrame::ActiveView() const
{
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    for (const auto& [document, sub] : m_newViewFrames)
        if (sub == active)
            return static_cast<CMelvora4View*>(static_cast<CEMFFrame*>(sub->widget())->GetSplitter().ScorePane());
    CMelvora4Doc* document = ActiveDocument();
    CEMFFrame* frame = document ? FrameOf(document) : nullptr;
    if (!frame)
        return nullptr;
    return static_cast<CMelvora4View*>(frame->GetSplitter().ScorePane());
}

// Replaces the recent-file entries each time the File menu opens. m_recentActions holds what the
// last run inserted, so exactly that is taken out again.
void CMainFrame::RebuildRecentFiles()
{
    for (QAction* action : m_recentActions) {
        m_fileMenu->removeAction(action);
        action->deleteLater();
    }
    m_recentActions.clear();
    // The entries are put before Exit; if that is null, Qt adds them at the end of the menu.
    QAction* exit = m_actions.count(ID_APP_EXIT) ? m_actions[ID_APP_EXIT] : nullptr;
    const auto& files = m_app->GetRecentFiles();
    for (std::size_t n = 0; n < files.size(); ++n) {
        // The number is filled in before the path, so a percent sign in a path is not taken for a
        // placeholder. The entries count from 1 while the index counts from 0: index 0 becomes
        // "&1".
        auto* action = new QAction(QString("&%1 %2").arg(n + 1).arg(QString::fromStdString(files[n])), m_fileMenu);
        // The handler keeps the index and not the path, which fits because the entries are made
        // anew from the list when the menu opens.
        connect(action, &QAction::triggered, this, [this, n] { m_app->OpenRecentFile(n); });
        m_fileMenu->insertAction(exit, action);
        m_recentActions.push_back(action);
    }
    if (!files.empty()) {
        QAction* separator = m_fileMenu->insertSeparator(exit);
        // The separator is remembered too, otherwise one more would stay behind at each opening.
        m_recentActions.push_back(separator);
    }
}

void CMainFrame::OnPaneClick(int pane, QPoint at)
{
    // Part, page and position panes open the Go To dialog at their field.
    static constexpr uint32_t kGoToField = 0x300;
    if (pane >= 1 && pane <= 3) {
        // The pane number goes into bits 8 and 9, the old value being cleared first: pane 1 gives
        // 0x100, pane 2 gives 0x200, pane 3 gives 0x300. The flags are set before the command that
        // needs them is posted.
        m_app->SetRequestFlags((m_app->GetRequestFlags() & ~kGoToField) | (static_cast<uint32_t>(pane) << 8));
        m_app->PostCommand(kGoToCommand);
    } else if (pane == 4) {
        // The page information: the page setup of a score, else the image information.
        CMelvora4Doc* document = ActiveDocument();
        m_app->PostCommand(document && document->GetScore() ? kPageSetupCommand : kImageInformationCommand);
    } else if (const int command = CMVStatusBar::IconCommand(pane)) {
        m_app->PostCommand(command);
    } else if (pane == 10 && m_zoomMenu) {
        UpdateCommands();
        m_zoomMenu->popup(at);
    }
}

// Sets the titles of the document windows and of the frame. A document with three windows called
// Song gives "Song:1", "Song:2" and "Song:3"; with one window it is plain "Song". An asterisk at
// the end marks unsaved changes.
void CMainFrame::UpdateTitles()
{
    // A document's windows are numbered from 1 when it has more than one.
    const auto titleOf = [this](const CMelvora4Doc* document, int number) {
        const auto suffix = m_titleSuffixes.find(document);
        QString title = QString::fromStdString(ComposeFrameTitle(
            document->GetTitle(), number, suffix == m_titleSuffixes.end() ? std::string() : suffix->second));
        return document->IsModified() ? title + "*" : title;
    };
    // Counts further windows per document. Their loop has to run first: they get 2, 3 and so on,
    // and the first window takes 1 only if its document turned up in the count.
    std::map<const CMelvora4Doc*, int> numbers;
    for (const auto& [document, sub] : m_newViewFrames)
        sub->setWindowTitle(titleOf(document, ++numbers[document] + 1));
    for (const auto& [document, sub] : m_frames)
        sub->setWindowTitle(titleOf(document, numbers.count(document) ? 1 : 0));
    CMelvora4Doc* active = ActiveDocument();
    QString title = Text(91324);
    // A document still being made (a recognition under way) has no name yet.
    if (active && !active->GetTitle().empty())
        title = QString::fromStdString(active->GetTitle()) + (active->IsModified() ? "*" : "") + " - " + title;
    setWindowTitle(title);
}

// A suffix is kept only for a document with a window, because CloseFrame is what removes it again.
void CMainFrame::SetTitleSuffix(const CMelvora4Doc* document, const std::string& suffix)
{
    if (m_frames.count(document))
        m_titleSuffixes[document] = suffix;
    UpdateTitles();
}

// Works out the state of the menu commands from the active document and view, then lets the tool
// bars and palettes ask for theirs. A command starts enabled and the blocks below may override it
// one after the other, so the order decides: the MIDI windows speak last.
void CMainFrame::UpdateCommands()
{
    CMelvora4Doc* document = ActiveDocument();
    CMelvora4View* view = ActiveView();
    CEMFFrame* frame = document ? FrameOf(document) : nullptr;
    const CImageDocuments* images = m_app->GetImageDocuments();
    const bool imageActive = images && images->ActiveView();
    m_statusBar->EnablePanesForView(view ? view_kind::kScore : imageActive ? view_kind::kImage : 0);
    // Print preview shows neither the part nor the view mode.
    if (view && view->IsPrintPreview())
        for (int pane : {1, 5})
            if (QLabel* label = m_statusBar->Pane(pane))
                label->setEnabled(false);
    // The palettes get a document only while a score view is there to act on.
    m_palettes->ActivateDocument(view ? document : nullptr);
    const double factor = GetZoomPercentFactor(m_app);
    // Rounds up, but takes off a tiny amount first, so that a result such as 100.0000000001 stays
    // 100 and does not become 101; 66.7 gives 67.
    const int percent = view ? static_cast<int>(std::ceil(view->GetZoomPercent() - 1e-9)) : 0;
    for (const auto& [id, action] : m_actions) {
        bool enabled = true;
        switch (id) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_FILE_CLOSE:
        case ID_GUITAR_CHORD_LIBRARY:
        case 32818:
        case 32889:
        case ID_INSTRUMENT_TEMPLATES:
        case ID_DOCUMENT_PREFERENCES: enabled = document != nullptr; break;
        case ID_EDIT_UNDO: enabled = document && document->GetHistory().CanUndo(); break;
        case ID_EDIT_REDO: enabled = document && document->GetHistory().CanRedo(); break;
        case ID_NEXT_PAGE:
        case ID_PREVIOUS_PAGE: enabled = view != nullptr; break;
        case ID_DELETE_PAGE: enabled = false; break; // image documents only
        case ID_CONVERT_MIDI_TO_ENF: enabled = CMelvora4App::HasConvertibleMidi(document); break;
        case ID_ENF_VIEW: enabled = document != nullptr; break;
        case ID_ACQUIRE:
        case 32868: enabled = (m_app->GetRequestFlags() & kScannerRequest) != 0; break;
        case 32949:
        case 32950:
            // The two commands form a pair over one bit of the setting: 32950 is checked when it
            // is set, 32949 when it is clear.
            action->setChecked(((m_app->GetSettingDword(208) & 0x8) != 0) == (id == 32950));
            break;
        case ID_MIDI_PANIC: enabled = IsPlaybackLibraryLoaded(); break;
        case ID_VST_EDITOR: {
            const VstEditorCommandState state = GetVstEditorCommandState();
            enabled = state.enabled;
            action->setChecked(state.checked);
            break;
        }
        case ID_SAVE_AS_WAVE: enabled = CMelvora4App::CanSaveAsWave(document); break;
        case ID_PLAY_PAUSE:
        case ID_PLAY_STOP:
        case ID_PLAY_REWIND:
        case ID_PLAY_RANGE: enabled = IsTransportCommandEnabled(document ? document->GetMidi() : nullptr); break;
        case ID_PLAYBACK_CONSOLE:
            enabled = IsTransportCommandEnabled(document ? document->GetMidi() : nullptr);
            action->setChecked(document && CMidiConsole::IsShowing(document->GetMidi()));
            break;
        default: break;
        }
        if (id >= 40270 && id <= 40285) {
            enabled = view && IsZoomCommandEnabled(id, factor);
            if (ZoomCommandPercent(id) && view) {
                // Marks only when the zoom is one of the listed percentages.
                bool listed = false;
                // The last two ids of the zoom range, 40284 and 40285, are left out of this
                // comparison.
                for (int n = 40270; n <= 40283; ++n)
                    listed |= ZoomCommandPercent(n) == percent;
                if (listed)
                    action->setChecked(ZoomCommandPercent(id) == percent);
            }
        }
        if (id == ID_MIDI_THRU)
            action->setChecked(IsThruChecked());
        if (bool checked = false; MidiDisplayCommandChecked(*m_app, id, checked))
            action->setChecked(checked);
        if (id == 22450 || id == 22451 || id == 22453)
            action->setChecked(PlaybackSettingBool(id == 22450   ? kSettingExternalTimer
                                                   : id == 22451 ? kSettingSynchroStart
                                                                 : kSettingMetronomeOn));
        // The call can also change enabled, which it takes by reference; the check mark is touched
        // only when it says that the id is its own.
        if (bool checked = false; RecordCommandState(document, id, enabled, checked))
            action->setChecked(checked);
        if (id == ID_SWING || id == ID_RANDOMIZER) {
            const uint32_t setting = id == ID_SWING ? kSwingSetting : kRandomizerSetting;
            enabled = document && document->GetScore() && document->GetMidi();
            action->setChecked(document && document->GetMidi() && document->GetPrefBool(setting));
        }
        if ((id >= 33218 && id <= 33220) || id == 852 || id == 853) {
            enabled = frame != nullptr;
            action->setChecked(frame && frame->IsCommandChecked(id));
        }
        // The palettes, the bars and the score view are asked in turn, and the first that knows
        // the command decides. A negative checked value means that there is no mark to set.
        if (const auto state = m_palettes->UpdateCommand(id)) {
            enabled = state->enabled;
            if (state->checked >= 0)
                action->setChecked(state->checked != 0);
        } else if (const auto state = m_bars->UpdateCommand(id)) {
            enabled = state->enabled;
            if (state->checked >= 0)
                action->setChecked(state->checked != 0);
        } else if (IsScoreViewCommand(id)) {
            // Without a view the result is empty, which leaves a score-view command disabled.
            const auto viewState = view ? view->UpdateCommand(id) : std::nullopt;
            enabled = viewState && viewState->enabled;
            if (viewState && viewState->checked >= 0)
                action->setChecked(viewState->checked != 0);
        }
        // The image documents are asked only while an image view is active, and then overrule what
        // was found so far.
        if (const auto state = imageActive ? images->UpdateCommand(id) : std::nullopt) {
            enabled = state->first;
            if (action->isCheckable())
                action->setChecked(state->second);
        }
        if (const auto state = m_app->GetMidiWindows() ? m_app->GetMidiWindows()->UpdateCommand(id, document)
                                                       : std::nullopt) {
            enabled = state->enabled;
            if (action->isCheckable() && state->checked >= 0)
                action->setChecked(state->checked != 0);
        }
        // Set once at the end, so the action does not switch back and forth while the blocks above
        // change their minds.
        action->setEnabled(enabled);
    }
    // The tool bars' buttons follow the menu commands and the bars' own.
    const CMVToolBox::UpdateHandler handler = [this, view, document, images,
                                               imageActive](int id) -> std::optional<CMVToolBox::CmdState> {
        // The mini console's transport acts on the active score view's document.
        if (id >= CMVMiniConsole::kRewind && id <= CMVMiniConsole::kRecord) {
            // Both stay false without a score view, so the record button is off in that case.
            bool canRecord = false, armed = false;
            if (view && document)
                RecordCommandState(document, kRecordCommand, canRecord, armed);
            return m_bars->Console()->UpdateButton(id, view && document, canRecord);
        }
        // The drop-down arrows follow Undo and Redo.
        if (id == kUndoArrowCommand || id == kRedoArrowCommand)
            id = id == kUndoArrowCommand ? ID_EDIT_UNDO : ID_EDIT_REDO;
        // The bars answer for their own commands before the menu actions are looked at.
        if (const auto state = m_bars->UpdateCommand(id))
            return CMVToolBox::CmdState{state->enabled, state->checked};
        // The image bar's own buttons (tools, crop, line width) follow the image view.
        if (const auto state = imageActive && !m_actions.count(id) ? images->UpdateCommand(id) : std::nullopt)
            return CMVToolBox::CmdState{state->first, state->second ? 1 : 0};
        // Uses the states the loop above has just set, so the handler may run only after it. The
        // value -1 stands for a button without a check mark.
        const auto it = m_actions.find(id);
        if (it != m_actions.end())
            return CMVToolBox::CmdState{it->second->isEnabled(),
                                        it->second->isCheckable() ? (it->second->isChecked() ? 1 : 0) : -1};
        // Reached by score commands that have buttons but no menu entry.
        if (view)
            if (const auto state = view->UpdateCommand(id))
                return CMVToolBox::CmdState{state->enabled, state->checked};
        // The application's own commands without a menu entry are always on.
        if (std::find(std::begin(kButtonOnlyAppCommands), std::end(kButtonOnlyAppCommands), id) !=
            std::end(kButtonOnlyAppCommands))
            return CMVToolBox::CmdState{true, -1};
        // An empty result tells the tool box that nobody here knows the command.
        return std::nullopt;
    };
    for (int bar : {bar_id::kMain, bar_id::kScore, bar_id::kMidi, bar_id::kImage, bar_id::kNavigator,
                    bar_id::kPrintPreview, bar_id::kConsole})
        if (CMVToolBox* box = m_bars->Bar(bar))
            box->UpdateCommands(handler);
    // The palettes' buttons use the same handler, so a command looks the same there as on the
    // bars.
    m_palettes->UpdateButtons(handler);
    UpdateTitles();
}

// Uses the given view's document, or the active one when there is no view. If the document is of
// another type the cast gives null, and the call below returns 0.
int CMainFrame::ShowUndoRedoList(int command, CMelvora4View* view)
{
    return ShowDocumentUndoRedoList(command, view ? dynamic_cast<CMelvora4Doc*>(view->GetDocument()) : ActiveDocument());
}

// Shows the list of steps that can be undone or redone under its tool-bar button. Returns 0
// without a dialog when there is no document, the command is another one or the history has no
// steps for it.
int CMainFrame::ShowDocumentUndoRedoList(int command, CMelvora4Doc* document)
{
    if (!document || (command != ID_EDIT_UNDO && command != ID_EDIT_REDO))
        return 0;
    std::vector<std::string> rows;
    document->GetHistory().FillActionList(rows, command);
    if (rows.empty())
        return 0;
    CDialogUndoRedo dialog(this, command);
    dialog.SetRows(rows);
    dialog.Place(m_bars->GetUndoButtonRect(command));
    // The dialog reports how many steps were chosen, and the document carries them out in one
    // call.
    dialog.onChoose = [document, command](int count) { document->UndoRedo(command, count); };
    const int result = dialog.exec();
    // Choosing steps changes the history, so the states are refreshed after the dialog has closed.
    UpdateCommands();
    return result;
}

// Shows a window maximized among tabs, or when it is alone in the area. The count includes the
// window itself, so it has to be added to the area before this call.
void CMainFrame::ShowSubWindow(QMdiSubWindow* sub)
{
    if (!ArrangesWindows() || m_mdi->subWindowList().size() == 1)
        sub->showMaximized();
    else
        sub->show();
}

bool CMainFrame::ArrangesWindows() const
{
    return m_mdi->viewMode() == QMdiArea::SubWindowView;
}

// Handles the commands that belong to the frame and tells whether one was taken. The palettes come
// first and the bars last; a command the bars do not know gives false.
bool CMainFrame::OnFrameCommand(int id)
{
    if (m_palettes->OnCommand(id))
        return true;
    if (id == kTileWindowsCommand) {
        // The user's choice: free windows side by side from now on.
        m_mdi->setViewMode(QMdiArea::SubWindowView);
        m_mdi->tileSubWindows();
        return true;
    }
    if (id == kScoreStructureCommand) {
        OnScoreStructure();
        return true;
    }
    const bool handled = m_bars->OnCommand(id);
    // These two commands reset the palettes along with the bars; the result still comes from the
    // bars.
    if (id == 32877 || id == 32928)
        m_palettes->ResetPlacement(!m_frames.empty());
    return handled;
}

// The rectangle is saved before the documents are asked to close, and so also when the closing is
// called off.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    SaveWindowRect(kWindowRectEntry, *this);
    // Comes before CloseAllDocuments, while m_frames still tells whether documents were open.
    m_palettes->OnFrameClosing(!m_frames.empty());
    if (m_app->CloseAllDocuments())
        event->accept();
    else
        event->ignore();
}

bool CMainFrame::event(QEvent* event)
{
    // The start rectangle is the frame's: a window manager's frame added
    // round it would reach past the work area, its caption off the screen.
    // The frame is known once the window is shown, at the latest when it is
    // first activated.
    const QEvent::Type type = event->type();
    // The flag makes this a single correction; later moves and sizes of the window are the user's.
    if (m_fitFrame && isVisible() && !isMaximized() && !isFullScreen() &&
        (type == QEvent::Paint || type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate)) {
        // The two rectangles differ once the frame has been added. At activation the waiting ends
        // even if they are still equal.
        if (frameGeometry() != geometry() || type == QEvent::WindowActivate)
            m_fitFrame = false;
        // The flag is already cleared here, so the move and resize events that setGeometry causes
        // do not come back into this block.
        if (const QScreen* shown = screen(); shown && !m_fitFrame)
            if (const auto fitted = ClientRectFittingFrame(frameGeometry(), geometry(), shown->availableGeometry()))
                setGeometry(*fitted);
    }
    return QMainWindow::event(event);
}

// Watches two kinds of object: the viewport, for new windows whose menus are adjusted, and the
// documents' first windows, whose closing is taken over.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A window's own menu keeps no key of the frame's commands (its Close
    // would take Ctrl+W from the task window).
    if (event->type() == QEvent::ChildPolished && watched == m_mdi->viewport())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()); sub && sub->systemMenu())
            for (QAction* own : sub->systemMenu()->actions()) {
                QList<QKeySequence> keys = own->shortcuts();
                // Only keys that a menu command also uses are dropped, as Qt treats a key held by
                // two actions as ambiguous; other keys of the window's menu stay.
                keys.removeIf([this](const QKeySequence& key) {
                    return std::any_of(m_actions.begin(), m_actions.end(),
                                       [&key](const auto& entry) { return entry.second->shortcuts().contains(key); });
                });
                own->setShortcuts(keys);
            }
    if (event->type() == QEvent::Close) {
        // Further windows are not in this map, so their close event passes through and they close
        // by themselves.
        for (const auto& [document, sub] : m_frames) {
            if (sub != watched)
                continue;
            // The application asks about changes and closes the frame itself.
            event->ignore();
            CMelvora4Doc* closing = const_cast<CMelvora4Doc*>(document);
            // Queued, because closing the document deletes this very window, which must not happen
            // while its close event is still being delivered.
            QMetaObject::invokeMethod(this, [this, closing] { m_app->CloseDocument(closing); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Accepts a drag with addresses of any kind; OpenDroppedFiles later sorts out those that are not
// local files.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    OpenDroppedFiles(*event->mimeData());
}

void CMainFrame::OpenDroppedFiles(const QMimeData& data)
{
    // The paths are copied out of the drop's data first, so that opening the documents no longer
    // depends on it. A web address is passed over.
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    for (const std::string& path : paths)
        m_app->OpenDocumentFile(path);
}
