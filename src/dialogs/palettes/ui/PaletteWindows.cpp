/*
 * Builds the floating palettes and their fly-outs from the layout table and carries out what the
 * palette set asks of them. CreatePalettes runs Build for the window ids without a live bar, and
 * Build fills arrays of guarded pointers. The other methods find their window there by zero-based
 * index, so a call for one that is absent does nothing or returns an empty result. Commands leave
 * through the sink given to each bar; check and enable states come back through ShowButtonState
 * and UpdateCommands. The menu source and the menu depth are shared by all bars.
 */
#include "dialogs/palettes/ui/PaletteWindows.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "dialogs/palettes/PaletteLayout.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

using namespace palette_layout;

namespace {

// The source is made on the first call, so it exists however early SetMenuSource runs. The
// returned reference is what lets SetMenuSource replace it for all bars at once.
CPaletteBar::MenuSource& MenuSource()
{
    static CPaletteBar::MenuSource source;
    return source;
}

// Above zero from just before the menu source is called until exec or the warning message has
// returned.
int g_menuDepth = 0;

QString PaletteText(int id)
{
    return QString::fromStdString(LoadResString(static_cast<uint32_t>(id)));
}

PaletteRect ToRect(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The command doubles as the string id of the prompt and tip, so a button with a zero or negative
// command gets neither.
CMVToolBoxBtn* AddTool(CMVToolBox& box, const Button& button)
{
    const std::array<int, 4> bitmaps = ButtonBitmaps(button.command, button.base);
    CMVToolBoxBtn* added = box.AddButton(button.command, bitmaps[0], bitmaps[1], bitmaps[2], bitmaps[3]);
    if (button.command > 0) {
        const auto [prompt, tip] = PromptAndTip(LoadResString(static_cast<uint32_t>(button.command)));
        added->setToolTip(QString::fromStdString(tip));
        added->setStatusTip(QString::fromStdString(prompt));
    }
    return added;
}

// Gives the keyboard focus back to the window that had it before the click.
void ReturnFocus()
{
    if (QWidget* active = QApplication::activeWindow())
        if (QWidget* focus = active->focusWidget())
            focus->setFocus(Qt::OtherFocusReason);
}

} // namespace

// ---- palette bars

CPaletteBar::CPaletteBar(QWidget* frame, int id, const QString& title) : CMVToolBox(frame, id, title) {}

void CPaletteBar::SetMenuSource(MenuSource source)
{
    ::MenuSource() = std::move(source);
}

bool CPaletteBar::IsMenuOpen()
{
    return g_menuDepth > 0;
}

// QMenu::exec runs its own event loop, so a second right click can arrive before this call has
// finished; the depth test turns it away. A missing source and a source that returns null both end
// in the warning message.
void CPaletteBar::OpenContextMenu(QPoint global)
{
    if (g_menuDepth > 0)
        return;
    ++g_menuDepth;
    QMenu* menu = ::MenuSource() ? ::MenuSource()() : nullptr;
    if (!menu) {
        ShowMessage(114, MB_OK | MB_ICONWARNING);
    } else {
        CPaletteSet& set = CPaletteSet::Get();
        // The set must know which bar was clicked before exec starts, because the chosen action is
        // triggered while exec is still running.
        if (set.GetRecycle())
            set.SetReplaceTarget(GetId());
        emit menu->aboutToShow();
        menu->exec(global);
    }
    // Lowered before the focus moves, so code that reacts to the focus change already sees
    // IsMenuOpen as false.
    --g_menuDepth;
    ReturnFocus();
}

void CPaletteBar::contextMenuEvent(QContextMenuEvent* event)
{
    OpenContextMenu(event->globalPos());
}

void CPaletteBar::mousePressEvent(QMouseEvent* event)
{
    if (QWidget* frame = FloatFrame())
        frame->raise();
    CMVToolBox::mousePressEvent(event);
}

// ---- the windows

CPaletteWindows::CPaletteWindows(QWidget* mainFrame, CommandSink sink) : m_mainFrame(mainFrame), m_sink(std::move(sink))
{
}

// A bar that is already destroyed reads as null through its QPointer and is skipped. For the
// others it is the frame that is deleted, not the bar directly.
CPaletteWindows::~CPaletteWindows()
{
    for (auto& palette : m_palettes)
        if (palette)
            delete palette->FloatFrame();
}

// Makes one bar with its buttons and the fly-outs those buttons own, then records them in the
// arrays and lists the other methods use. The window id less kFirstWindowId gives both the layout
// entry and the slot in m_palettes.
CMVToolBox* CPaletteWindows::Build(int windowId)
{
    const int index = windowId - kFirstWindowId;
    const palette_layout::Palette& layout = GetPalette(index);
    auto* bar = new CPaletteBar(m_mainFrame, windowId, PaletteText(windowId));
    bar->SetCellSize(layout.cellWidth, layout.cellHeight);
    bar->SetColumnCount(layout.columns);
    bar->SetCommandSink(m_sink);
    bar->MakeFloating(m_mainFrame);
    // Buttons send their command and give the focus back to the view.
    for (const Button& button : layout.buttons) {
        CMVToolBoxBtn* added = AddTool(*bar, button);
        // These buttons change pictures between letters and numbers, so they are remembered for
        // UpdateRehearsalMarkButtons. The same range is tested for fly-out buttons below and again
        // when the pictures are set.
        if (button.command >= 16536 && button.command <= 16545)
            m_rehearsalButtons.emplace_back(added);
        if (!button.flyout)
            continue;
        const palette_layout::Flyout* flyout = GetFlyout(button.flyout);
        CMVToolBox* box = added->CreateFlyout(m_mainFrame, button.flyout, PaletteText(button.flyout));
        // A column count of zero in the table leaves the box with the count it was created with.
        if (flyout->columns)
            box->SetColumnCount(flyout->columns);
        for (const Button& inner : flyout->buttons) {
            CMVToolBoxBtn* innerButton = AddTool(*box, inner);
            if (inner.command >= 16536 && inner.command <= 16545)
                m_rehearsalButtons.emplace_back(innerButton);
        }
        // The frame is fitted once the last button is in, since its size follows from the box's
        // contents.
        box->FloatFrame()->FitToBox();
        m_flyouts[static_cast<std::size_t>(button.flyout - kFirstFlyoutId)] = box;
        // The owner can later show another command, so its command and base from the table are
        // kept for ResetControls.
        m_owners.push_back({added, button.command, button.base});
    }
    bar->FloatFrame()->FitToBox();
    m_palettes[static_cast<std::size_t>(index)] = bar;
    return bar;
}

// May be called again: slots with a live bar are skipped, so only missing or destroyed palettes
// are built. The order comes from CreationOrder, not from the slot numbers.
bool CPaletteWindows::CreatePalettes()
{
    if (!m_mainFrame)
        return false;
    for (int id : CreationOrder())
        if (!m_palettes[static_cast<std::size_t>(id - kFirstWindowId)] && !Build(id))
            return false;
    return true;
}

// Gives null both for an index out of range and for a bar that has not been built or is gone, so
// callers need just one test.
CPaletteBar* CPaletteWindows::Palette(int palette) const
{
    return palette >= 0 && palette < kPaletteCount ? m_palettes[static_cast<std::size_t>(palette)].data() : nullptr;
}

CMVToolBox* CPaletteWindows::Flyout(int flyout) const
{
    return flyout >= 0 && flyout < kFlyoutCount ? m_flyouts[static_cast<std::size_t>(flyout)].data() : nullptr;
}

bool CPaletteWindows::HasPalette(int palette) const
{
    return Palette(palette) != nullptr;
}

bool CPaletteWindows::IsPaletteShown(int palette) const
{
    const CPaletteBar* bar = Palette(palette);
    return bar && bar->IsBarShown();
}

void CPaletteWindows::ShowPalette(int palette, bool show)
{
    CPaletteBar* bar = Palette(palette);
    if (!bar)
        return;
    bar->FloatFrame()->ShowDelayed(show);
    // A window manager gives the shown window its frame a moment later.
    if (show && m_shown && m_mainFrame)
        QTimer::singleShot(kFrameSettleMs, m_mainFrame, [this] {
            if (m_shown)
                m_shown();
        });
}

PaletteRect CPaletteWindows::FrameRect(int palette) const
{
    const CPaletteBar* bar = Palette(palette);
    // The window with its frame: positions are the frame's, as move() takes them.
    return bar ? ToRect(bar->FloatFrame()->frameGeometry()) : PaletteRect{};
}

// Fitting comes before the move, so the frame has its final size when it is placed. This does not
// show the palette.
void CPaletteWindows::FloatPalette(int palette, int x, int y)
{
    if (CPaletteBar* bar = Palette(palette)) {
        bar->FloatFrame()->FitToBox();
        bar->FloatFrame()->move(x, y);
    }
}

void CPaletteWindows::PressCommand(int palette, int command)
{
    if (CPaletteBar* bar = Palette(palette))
        bar->PressCommand(command);
}

// The search goes on after a match, because the same command may sit on more than one button.
void CPaletteWindows::ShowButtonState(int command, bool checked, bool enabled)
{
    for (const auto& bar : m_palettes)
        if (bar)
            bar->ForEachButton([command, checked, enabled](CMVToolBoxBtn& button) {
                if (button.GetCmdId() != command)
                    return;
                button.SetCheck(checked);
                button.setEnabled(enabled);
                button.update();
            });
}

bool CPaletteWindows::HasFlyout(int flyout) const
{
    return Flyout(flyout) != nullptr;
}

bool CPaletteWindows::IsFlyoutShown(int flyout) const
{
    const CMVToolBox* box = Flyout(flyout);
    return box && box->IsBarShown();
}

// geometry() leaves out the window manager's frame, unlike the frameGeometry() used in FrameRect.
PaletteRect CPaletteWindows::FlyoutRect(int flyout) const
{
    const CMVToolBox* box = Flyout(flyout);
    return box ? ToRect(box->FloatFrame()->geometry()) : PaletteRect{};
}

void CPaletteWindows::ShowFlyoutAt(int flyout, int x, int y)
{
    if (CMVToolBox* box = Flyout(flyout))
        box->FloatAt(QPoint(x, y));
}

void CPaletteWindows::HideFlyout(int flyout)
{
    if (CMVToolBox* box = Flyout(flyout))
        box->HideBar();
}

void CPaletteWindows::CloseFlyouts()
{
    for (const auto& bar : m_palettes)
        if (bar)
            bar->CloseFlyouts();
}

// Fly-outs are closed first, then each surviving owner gets back the command and pictures the
// table gave it.
void CPaletteWindows::ResetControls()
{
    CloseFlyouts();
    for (const Owner& owner : m_owners)
        if (owner.button)
            owner.button->SetButton(owner.command, ButtonBitmaps(owner.command, owner.base));
}

void CPaletteWindows::UpdateRehearsalMarkButtons(bool letters)
{
    std::vector<CMVToolBoxBtn*> buttons;
    for (const auto& button : m_rehearsalButtons)
        if (button)
            buttons.push_back(button);
    // The owner of the rehearsal-mark fly-out shows one of them too.
    if (CMVToolBox* flyout = Flyout(kRehearsalFlyout - kFirstFlyoutId))
        if (CMVToolBoxBtn* owner = flyout->GetOwner())
            if (std::find(buttons.begin(), buttons.end(), owner) == buttons.end())
                buttons.push_back(owner);
    for (CMVToolBoxBtn* button : buttons) {
        const int command = button->GetCmdId();
        // The command a button has now decides, not the one it was built with; an owner currently
        // showing something else keeps its pictures.
        if (command < 16536 || command > 16545)
            continue;
        const int base = RehearsalBase(command, letters);
        // Four bitmaps in a row belong to a mark, and the last three are passed in reverse: a base
        // of 200 gives 200, 203, 202, 201.
        button->SetBitmaps(base, base + 3, base + 2, base + 1);
    }
}

// Uses the screen the main window is on, or the primary one without a main window. The available
// geometry leaves out areas such as task bars.
PaletteRect CPaletteWindows::WorkArea() const
{
    const QScreen* screen = m_mainFrame ? m_mainFrame->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->availableGeometry()) : PaletteRect{};
}

bool CPaletteWindows::IsMainMinimised() const
{
    return m_mainFrame && m_mainFrame->isMinimized();
}

// A source set by SetModifierSource replaces the keyboard entirely. Otherwise the current key
// state is queried, and both keys must be down.
bool CPaletteWindows::ShiftAndCtrlHeld() const
{
    if (m_modifiers)
        return m_modifiers();
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return (held & Qt::ShiftModifier) && (held & Qt::ControlModifier);
}

void CPaletteWindows::Beep()
{
    ++m_beeps;
    QApplication::beep();
}

// Hidden bars are skipped together with their fly-outs, and a shown bar passes the handler on just
// to fly-outs that are open.
void CPaletteWindows::UpdateCommands(const CMVToolBox::UpdateHandler& handler)
{
    for (const auto& bar : m_palettes) {
        if (!bar || !bar->IsBarShown())
            continue;
        bar->UpdateCommands(handler);
        for (CMVToolBoxCtrl* control : bar->Controls())
            if (CMVToolBox* flyout = control->GetFlyout(); flyout && flyout->IsBarShown())
                flyout->UpdateCommands(handler);
    }
}

bool CPaletteWindows::IsPaletteWindow(const QWidget* window)
{
    const auto isPalette = [](const QObject* object) {
        const auto* box = dynamic_cast<const CMVToolBox*>(object);
        return box && CPaletteSet::IsPaletteWindowId(box->GetId());
    };
    if (!window)
        return false;
    if (isPalette(window))
        return true;
    // For a float frame the answer of its box is final; its children are not searched.
    if (const auto* frame = dynamic_cast<const CMVFloatFrame*>(window))
        return isPalette(frame->Box());
    // Children that are not widgets, such as layouts, are passed over, and the first widget child
    // settles the answer.
    for (const QObject* child : window->children())
        if (child->isWidgetType())
            return isPalette(child);
    return false;
}
