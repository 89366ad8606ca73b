/*
 * Draws and runs the palette tool boxes: toolbars whose bitmap buttons, separators and sliders are
 * placed by hand in one inner widget, and which can float in a small captioned frame. A click ends
 * in the button's OnLeftButtonUp, which in a fly-out first copies the choice onto the owning
 * button and then sends the command through the box's sink. State flows the other way through
 * UpdateCommands, which asks a handler for each command's enabled and checked state. Floating
 * boxes show and hide through the event loop, so their code works with the intended state, not the
 * visible one. A fly-out takes its parent box's sink when it is created, so that sink has to be
 * set first.
 */
#include "dialogs/palettes/ui/ToolBox.h"
#include "dialogs/palettes/PaletteLayout.h"

#include <algorithm>

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/palettes/ui/PaletteBitmaps.h"
#include "dialogs/palettes/ui/ToolBoxSlider.h"
#include "platform/StringTable.h"

namespace {

// A function-local static is built on first use, so a loader can be set even while other statics
// are still being initialised. Until then the loader is empty.
CMVToolBox::BitmapLoader& Loader()
{
    static CMVToolBox::BitmapLoader loader;
    return loader;
}

// Draws a bitmap with magenta as the transparent colour.
QPixmap WithoutMagenta(const QPixmap& bitmap)
{
    if (bitmap.isNull())
        return bitmap;
    QPixmap result = bitmap;
    // MaskInColor makes exact matches of the colour transparent; a pixel of nearly the same
    // magenta stays visible.
    result.setMask(bitmap.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return result;
}

} // namespace

CMVToolBoxCtrl::CMVToolBoxCtrl(QWidget* parent, int width, int height)
    : QWidget(parent), m_width(width), m_height(height)
{
    resize(width, height);
}

// ---- buttons

CMVToolBoxBtn::CMVToolBoxBtn(CMVToolBox* box, QWidget* parent, QSize size, int command, int normal, int hover,
                             int disabled, int pressed)
    : CMVToolBoxCtrl(parent, size.width(), size.height()), m_box(box), m_command(command),
      m_bitmapIds{normal, hover, disabled, pressed}
{
    setObjectName(QString::number(command));
    setMouseTracking(true);
    LoadBitmaps();
}

CMVToolBoxBtn::~CMVToolBoxBtn()
{
    // The fly-out floats in a frame of its own: it goes with its button.
    if (m_flyout) {
        // The frame is the Qt parent of the box, so deleting the frame takes the box with it.
        // Deleting the box alone would leave an empty frame behind.
        QWidget* frame = m_flyout->FloatFrame();
        delete (frame ? frame : static_cast<QWidget*>(m_flyout));
    }
}

CMVToolBox* CMVToolBoxBtn::CreateFlyout(QWidget* frame, int id, const QString& title)
{
    // A second call returns the existing fly-out and ignores its arguments.
    if (m_flyout)
        return m_flyout;
    m_flyout = new CMVToolBox(frame, id, title);
    m_flyout->SetCellSize(m_width, m_height);
    m_flyout->SetOwner(this);
    m_flyout->SetCommandSink(m_box->GetCommandSink());
    m_flyout->MakeFloating(frame);
    m_marker = WithoutMagenta(CMVToolBox::LoadBitmap(334));
    // The timer is made together with the fly-out, which is why the mouse handlers may use m_timer
    // after testing m_flyout.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { ShowFlyout(); });
    update();
    return m_flyout;
}

CMVToolBox* CMVToolBoxBtn::GetFlyout() const
{
    return m_flyout.data();
}

bool CMVToolBoxBtn::IsTimerRunning() const
{
    return m_timer && m_timer->isActive();
}

void CMVToolBoxBtn::ShowFlyout()
{
    if (!m_flyout)
        return;
    // Read before OnLeftButtonUp, which clears m_down. That call also stops the timer and sends
    // this button's command, so popping up the fly-out selects the tool shown. After a middle
    // click nothing is held, and the next release is not routed to the fly-out.
    const bool held = m_down;
    OnLeftButtonUp();
    m_popped = held;
    // The frame starts at the button's right edge and is raised by its caption, so that the box
    // below the caption lines up with the button's top.
    const QPoint corner = mapToGlobal(QPoint(width(), 0)) - QPoint(0, CMVFloatFrame::kCaptionHeight);
    m_flyout->FloatAt(corner);
    if (CMVFloatFrame* frame = m_flyout->FloatFrame())
        m_flyout->SetPopupRect(QRect(corner, frame->size()));
}

void CMVToolBoxBtn::CloseFlyout()
{
    if (m_flyout)
        m_flyout->CloseFlyouts();
}

// Selects a command without sending it and without closing fly-outs. The fly-out goes first: a
// match inside it changes this button's m_command through CopyFrom, and the test that follows then
// carries the choice one level further up if this box is itself a fly-out.
void CMVToolBoxBtn::PressCommand(int command)
{
    if (m_flyout)
        m_flyout->PressCommand(command);
    if (command == m_command && m_box->GetOwner())
        m_box->AdoptFlyoutChoice(this, false);
}

// Takes over the other button's command, pictures, check and tips, but keeps its own size, box,
// fly-out and enabled state.
void CMVToolBoxBtn::CopyFrom(const CMVToolBoxBtn& other)
{
    m_bitmapIds = other.m_bitmapIds;
    m_command = other.m_command;
    m_checked = other.m_checked;
    setObjectName(QString::number(m_command));
    setToolTip(other.toolTip());
    setStatusTip(other.statusTip());
    LoadBitmaps();
    update();
}

void CMVToolBoxBtn::SetButton(int command, const std::array<int, 4>& bitmaps)
{
    m_command = command;
    m_bitmapIds = bitmaps;
    m_checked = false;
    setObjectName(QString::number(m_command));
    LoadBitmaps();
    update();
}

void CMVToolBoxBtn::OnLeftButtonUp()
{
    if (m_command == -1 || !isEnabled())
        return;
    m_look = Normal;
    if (m_box->GetOwner())
        m_box->AdoptFlyoutChoice(this, true);
    // A click released before the delay runs out must not open the fly-out afterwards.
    if (m_timer)
        m_timer->stop();
    m_down = false;
    update();
    // Sent last, so a sink that opens a dialog or repaints finds the button already at rest.
    m_box->SendCommand(m_command);
}

void CMVToolBoxBtn::LoadBitmaps()
{
    for (std::size_t n = 0; n < 4; ++n)
        m_bitmaps[n] = WithoutMagenta(CMVToolBox::LoadBitmap(m_bitmapIds[n]));
}

void CMVToolBoxBtn::SetBitmaps(int normal, int hover, int disabled, int pressed)
{
    m_bitmapIds = {normal, hover, disabled, pressed};
    LoadBitmaps();
    update();
}

void CMVToolBoxBtn::SetCheck(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

// Disabled wins over checked, and checked wins over the mouse look. The console's rewind button
// has pictures 661, 663, 662 and 660: disabled it gives 662 even when checked, and checked it
// gives 660 even under the mouse.
int CMVToolBoxBtn::ShownBitmap() const
{
    if (!isEnabled())
        return m_bitmapIds[2];
    if (m_checked)
        return m_bitmapIds[3];
    switch (m_look) {
    case Hover: return m_bitmapIds[1];
    case Pressed: return m_bitmapIds[3];
    default: return m_bitmapIds[0];
    }
}

void CMVToolBoxBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // Same precedence as ShownBitmap, as an index in the order normal, hover, disabled, pressed;
    // the two have to change together.
    std::size_t index = 0;
    if (!isEnabled())
        index = 2;
    else if (m_checked || m_look == Pressed)
        index = 3;
    else if (m_look == Hover)
        index = 1;
    if (!m_bitmaps[index].isNull())
        painter.drawPixmap(rect(), m_bitmaps[index]);
    if (m_flyout && !m_marker.isNull())
        painter.drawPixmap(QRect(width() - 10, height() - 10, 10, 10), m_marker);
}

void CMVToolBoxBtn::mousePressEvent(QMouseEvent* event)
{
    if (m_command == -1 || !isEnabled())
        return;
    // A middle click opens the fly-out without setting m_down, so it never counts as a held press.
    if (event->button() == Qt::MiddleButton) {
        update();
        if (m_flyout)
            m_timer->start(0);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Ignoring the event lets Qt pass it on to the parent widget.
        event->ignore();
        return;
    }
    m_look = Pressed;
    m_down = true;
    m_popped = false;
    // Holding Ctrl opens the fly-out at once instead of after kFlyoutDelay.
    if (m_flyout)
        m_timer->start((event->modifiers() & Qt::ControlModifier) ? 0 : kFlyoutDelay);
    update();
}

void CMVToolBoxBtn::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking also delivers moves with no button down, and those give the hover look.
    // During a press Qt keeps sending moves here even outside the button, which is how leaving it
    // is noticed.
    const bool held = (event->buttons() & Qt::LeftButton) && m_down;
    // Leaving a held button with a fly-out pops the fly-out up.
    if (held && m_flyout && !m_popped && !rect().contains(event->position().toPoint())) {
        ShowFlyout();
        return;
    }
    const Look look = held ? Pressed : Hover;
    if (look != m_look) {
        m_look = look;
        update();
    }
}

void CMVToolBoxBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_command == -1 || event->button() != Qt::LeftButton)
        return;
    // Qt sends the release to the button that took the press, so the widget under the cursor has
    // to be looked up. A release back over this button does nothing more, since ShowFlyout has
    // already sent its command; a release elsewhere leaves the fly-out open.
    if (m_popped) {
        // Released over the popped-up fly-out: its button takes the click.
        m_popped = false;
        m_down = false;
        const QPoint global = event->globalPosition().toPoint();
        if (QWidget* target = QApplication::widgetAt(global))
            if (auto* button = dynamic_cast<CMVToolBoxBtn*>(target); button && button->GetBox() == m_flyout)
                button->OnLeftButtonUp();
        return;
    }
    if (!isEnabled())
        return;
    const bool wasDown = m_down;
    if (m_timer)
        m_timer->stop();
    // Releasing outside the button cancels the click: no command is sent and the look returns to
    // normal.
    if (wasDown && rect().contains(event->position().toPoint())) {
        OnLeftButtonUp();
        return;
    }
    m_look = Normal;
    m_down = false;
    update();
}

void CMVToolBoxBtn::enterEvent(QEnterEvent*)
{
    setCursor(Qt::ArrowCursor);
    m_look = Hover;
    update();
}

void CMVToolBoxBtn::leaveEvent(QEvent*)
{
    m_look = Normal;
    update();
}

void CMVToolBoxBtn::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

// ---- separators

void CMVToolBoxSeparator::OrientForGrid()
{
    // Stands the separator upright between the buttons of a row. With a cell height of 24 it
    // becomes 10 by 24. Taking the smaller and larger side makes repeated calls harmless,
    // whichever way it was turned before.
    const int small = std::min(m_width, m_height), large = std::max(m_width, m_height);
    m_width = small;
    m_height = large;
    resize(m_width, m_height);
}

void CMVToolBoxSeparator::OrientForFlow()
{
    // Lays the separator flat between rows: 24 by 10 for a cell height of 24.
    const int small = std::min(m_width, m_height), large = std::max(m_width, m_height);
    m_width = large;
    m_height = small;
    resize(m_width, m_height);
}

void CMVToolBoxSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

// ---- command update

void CMVToolCmdUI::Enable(bool on)
{
    // Command updates come repeatedly, so an unchanged state returns early and causes no repaint.
    if (m_control->isEnabled() == on)
        return;
    m_control->setEnabled(on);
    m_control->update();
}

void CMVToolCmdUI::SetCheck(int check)
{
    // Any non-zero value counts as checked; there is no third look for a mixed state.
    if (m_control->GetCheck() == (check != 0))
        return;
    m_control->SetCheck(check != 0);
    m_control->update();
}

// ---- the tool box

CMVToolBox::CMVToolBox(QWidget* frame, int id, const QString& title)
    : QToolBar(title, frame), m_id(id), m_area(new QWidget(this))
{
    setObjectName(QStringLiteral("bar%1").arg(id));
    setMovable(true);
    setFloatable(true);
    // The toolbar sees one item, the area, so its own layout does not move the controls inside it.
    addWidget(m_area);
    connect(this, &QToolBar::orientationChanged, this, [this] { Relayout(); });
}

CMVToolBox::~CMVToolBox() = default;

void CMVToolBox::SetBitmapLoader(BitmapLoader loader)
{
    Loader() = std::move(loader);
}

QPixmap CMVToolBox::LoadBitmap(int id)
{
    // Palette, console and slider pictures are the tool box's own.
    if (IsPaletteBitmap(id))
        return LoadPaletteBitmap(id);
    // With no loader set the result is a null pixmap, and a button then paints just its
    // background.
    return Loader() ? Loader()(id) : QPixmap();
}

void CMVToolBox::SetCellSize(int width, int height)
{
    // Buttons and separators take their size from the cell when they are added, so set it before
    // adding them. Controls already in the box keep theirs.
    m_cellWidth = width;
    m_cellHeight = height;
}

void CMVToolBox::AddControl(CMVToolBoxCtrl* control)
{
    m_controls.push_back(control);
    Relayout();
}

CMVToolBoxBtn* CMVToolBox::AddButton(int command, int normal, int hover, int disabled, int pressed)
{
    return AddButtonSized(QSize(m_cellWidth, m_cellHeight), command, normal, hover, disabled, pressed);
}

CMVToolBoxBtn* CMVToolBox::AddButtonSized(QSize size, int command, int normal, int hover, int disabled, int pressed)
{
    auto* button = new CMVToolBoxBtn(this, m_area, size, command, normal, hover, disabled, pressed);
    // A command's text is "prompt\ntool tip".
    const std::string text = command > 0 ? LoadResString(static_cast<uint32_t>(command)) : std::string();
    if (text.find('\n') != std::string::npos)
        if (const auto [prompt, tip] = palette_layout::PromptAndTip(text); !tip.empty())
            button->setToolTip(QString::fromStdString(tip));
    AddControl(button);
    return button;
}

void CMVToolBox::AddSeparator()
{
    AddControl(new CMVToolBoxSeparator(m_area, 10, m_cellHeight));
}

// Looks inside a fly-out before testing the button that owns it. For a command the owner has
// adopted, the result is therefore the fly-out's own button, not the copy on the owner.
CMVToolBoxCtrl* CMVToolBox::FindButton(int command) const
{
    for (CMVToolBoxCtrl* control : m_controls) {
        if (CMVToolBox* flyout = control->GetFlyout())
            if (CMVToolBoxCtrl* found = flyout->FindButton(command))
                return found;
        if (control->GetCmdId() == command)
            return control;
    }
    return nullptr;
}

// A choice adopted from a fly-out is visited twice: on the owning button and again inside the
// fly-out.
void CMVToolBox::ForEachButton(const std::function<void(CMVToolBoxBtn&)>& visit) const
{
    for (CMVToolBoxCtrl* control : m_controls) {
        if (auto* button = dynamic_cast<CMVToolBoxBtn*>(control))
            visit(*button);
        if (CMVToolBox* flyout = control->GetFlyout())
            flyout->ForEachButton(visit);
    }
}

void CMVToolBox::MakeFloating(QWidget* frame)
{
    if (m_float)
        return;
    // The float frame does its own dragging, so the toolbar's docking and moving are turned off.
    setMovable(false);
    setFloatable(false);
    m_float = new CMVFloatFrame(frame, this);
}

void CMVToolBox::FloatAt(QPoint corner)
{
    if (!m_float) {
        show();
        return;
    }
    // Sized and moved right away although showing is delayed, because ShowFlyout reads the frame's
    // size straight after this call.
    m_float->FitToBox();
    m_float->move(corner);
    m_float->ShowDelayed(true);
}

void CMVToolBox::HideBar()
{
    if (m_float)
        m_float->ShowDelayed(false);
    else
        QTimer::singleShot(0, this, [this] { hide(); });
}

bool CMVToolBox::IsBarShown() const
{
    // A frame's visibility lags behind by a turn of the event loop, so the intended state is the
    // answer; right after FloatAt this is already true.
    return m_float ? m_float->Intended() : isVisible();
}

void CMVToolBox::CloseFlyouts()
{
    for (CMVToolBoxCtrl* control : m_controls)
        control->CloseFlyout();
    // Nested fly-outs are closed first. A box without an owner is not a fly-out and stays shown.
    if (m_owner && IsBarShown())
        HideBar();
}

// Does nothing in a box that has no owner. The frame has no window decoration, so its geometry
// equals the corner and size ShowFlyout recorded until the user drags it.
void CMVToolBox::AdoptFlyoutChoice(CMVToolBoxBtn* chosen, bool close)
{
    if (!m_owner || !chosen)
        return;
    m_owner->CopyFrom(*chosen);
    // A fly-out the user dragged away stays open.
    if (close && m_float && m_float->geometry() == m_popupRect)
        HideBar();
}

void CMVToolBox::PressCommand(int command)
{
    for (CMVToolBoxCtrl* control : m_controls)
        control->PressCommand(command);
}

// Fills rows of m_columns controls, centring each in the cell height. Three 24 by 24 buttons in
// two columns with a cell height of 24 land at (2,2), (26,2) and (2,26); right and bottom reach
// 50, and the margin makes the size 52 by 52.
QSize CMVToolBox::LayoutGrid()
{
    int x = 2, y = 2, column = 0, right = 0, bottom = 0;
    for (CMVToolBoxCtrl* control : m_controls) {
        control->OrientForGrid();
        const int top = y + (m_cellHeight - control->Height()) / 2;
        control->move(x, top);
        right = std::max(right, x + control->Width());
        bottom = std::max(bottom, top + control->Height());
        if (++column < m_columns) {
            x += control->Width();
        } else {
            x = 2;
            column = 0;
            // The next row starts below by the height of the control that ended this one.
            y += control->Height();
        }
    }
    m_size = QSize(right + 2, bottom + 2);
    return m_size;
}

QSize CMVToolBox::LayoutFlow()
{
    int x = 2, y = 2, right = 0, bottom = 0;
    for (CMVToolBoxCtrl* control : m_controls) {
        control->OrientForFlow();
        control->move(x, y);
        right = std::max(right, x + control->Width());
        bottom = std::max(bottom, y + control->Height());
        x += control->Width();
        // A row ends once x reaches the cell width, whatever m_columns says. With a cell width of
        // 24, a 24-wide button moves x from 2 to 26 and wraps, giving one button per row.
        if (x >= m_cellWidth) {
            x = 2;
            y += control->Height();
        }
    }
    m_size = QSize(right + 2, bottom + 2);
    return m_size;
}

void CMVToolBox::Relayout()
{
    const QSize size = orientation() == Qt::Horizontal ? LayoutGrid() : LayoutFlow();
    m_area->setFixedSize(size);
}

void CMVToolBox::UpdateCommands(const UpdateHandler& handler)
{
    for (CMVToolBoxCtrl* control : m_controls) {
        const int command = control->GetCmdId();
        // Controls with command 0 or -1 keep the state they have. The loop covers this box's own
        // controls and does not descend into fly-outs.
        if (command == 0 || command == -1)
            continue;
        CMVToolCmdUI ui(control);
        const std::optional<CmdState> state = handler ? handler(command) : std::nullopt;
        // A command without a handler is disabled.
        ui.Enable(state && state->enabled);
        if (state && state->checked >= 0)
            ui.SetCheck(state->checked);
    }
}

void CMVToolBox::SendCommand(int command) const
{
    if (m_sink)
        m_sink(command);
}

void CMVToolBox::SendCommandNow(int command) const
{
    if (m_immediateSink)
        m_immediateSink(command);
    else
        SendCommand(command);
}

// ---- the floating frame

CMVFloatFrame::CMVFloatFrame(QWidget* owner, CMVToolBox* box)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_box(box)
{
    // Together with WindowDoesNotAcceptFocus this keeps the keyboard focus where it was when a
    // palette appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("frame%1").arg(box->GetId()));
    setWindowTitle(box->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, kCaptionHeight, 1, 1);
    layout->setSpacing(0);
    box->setParent(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    layout->addWidget(box);
    // Qt hides a widget when its parent changes, so the box is shown again inside the frame, which
    // itself stays hidden until asked for.
    box->show();
    hide();
}

void CMVFloatFrame::FitToBox()
{
    m_box->Relayout();
    const QSize area = m_box->GetSize();
    // Adds the layout's margins: 1 left and right, the caption above and 1 below. An area 52 wide
    // gives a frame 54 wide; one 20 wide gives the minimum of 40, which leaves room for the
    // caption.
    setFixedSize(std::max(area.width() + 2, 40), area.height() + kCaptionHeight + 1);
}

void CMVFloatFrame::ShowDelayed(bool show)
{
    m_intended = show;
    // The callback reads m_intended when it runs, not when it was queued. Showing and then hiding
    // in the same turn queues two callbacks that both hide. With the frame as context, a deleted
    // frame gets no callback.
    QTimer::singleShot(0, this, [this] {
        if (m_intended && !isVisible())
            FitToBox();
        setVisible(m_intended);
    });
}

QRect CMVFloatFrame::CloseBox() const
{
    return QRect(width() - kCaptionHeight, 1, kCaptionHeight - 2, kCaptionHeight - 2);
}

void CMVFloatFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QRect caption(0, 0, width(), kCaptionHeight - 1);
    painter.fillRect(caption, palette().color(QPalette::Highlight).darker(110));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(caption.adjusted(3, 0, -kCaptionHeight, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, caption.width() - kCaptionHeight - 3));
    const QRect box = CloseBox().adjusted(2, 2, -2, -2);
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1.2));
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
}

void CMVFloatFrame::mousePressEvent(QMouseEvent* event)
{
    raise();
    if (event->button() != Qt::LeftButton || event->position().y() >= kCaptionHeight)
        return;
    // A press on the close box starts no drag; the release there does the closing.
    if (CloseBox().contains(event->position().toPoint()))
        return;
    m_dragging = true;
    // The offset from the frame's corner to the cursor. With the frame at (100,50) and a press at
    // (130,55) it is (30,5), so moving the cursor to (230,95) puts the frame at (200,90).
    m_grab = event->globalPosition().toPoint() - pos();
}

void CMVFloatFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_grab);
}

void CMVFloatFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // A drag that happens to end over the close box does not close the bar.
    if (!m_dragging && event->button() == Qt::LeftButton && CloseBox().contains(event->position().toPoint()))
        m_box->HideBar();
    m_dragging = false;
}

// ---- the mini console

CMVMiniConsole::CMVMiniConsole(QWidget* frame, int id, const QString& title) : CMVToolBox(frame, id, title)
{
    // The button widths 31, 29, 29 and 31 add up to 120, the width of the slider; with a margin of
    // 2 on each side that gives the 124 Layout returns.
    AddButtonSized(QSize(31, 24), kRewind, 661, 663, 662, 660);
    AddButtonSized(QSize(29, 24), kStop, 665, 667, 666, 664);
    AddButtonSized(QSize(29, 24), kPlayPause, 653, 655, 654, 652);
    AddButtonSized(QSize(31, 24), kRecord, 657, 659, 658, 656);
    m_slider = new CMVTempoToolBoxSlider(this, Area(), kTempo, 120, CMVToolBoxSlider::kThumbHeight);
    AddControl(m_slider);
}

QSize CMVMiniConsole::Layout()
{
    // The four buttons in a row, the slider under them.
    int x = 2;
    for (CMVToolBoxCtrl* control : Controls()) {
        if (control == m_slider) {
            // Placed from the bottom up: the slider ends at 42 whatever its height, leaving 2 of
            // the 44.
            control->move(2, 42 - control->Height());
            continue;
        }
        control->move(x, 2);
        x += control->Width();
    }
    return QSize(124, 44);
}

void CMVMiniConsole::EnableConsole(bool on)
{
    // Kept so that UpdateButton gives the same answer at the next command update; otherwise that
    // update could undo the change.
    m_enabled = on;
    for (CMVToolBoxCtrl* control : Controls())
        control->setEnabled(on);
    update();
}

// A check of -1 leaves the check marks alone, since UpdatePlayState sets them. Recording depends
// on canRecord and not on m_enabled.
CMVToolBox::CmdState CMVMiniConsole::UpdateButton(int command, bool scoreDocument, bool canRecord) const
{
    if (!scoreDocument)
        return {false, -1};
    if (command == kRecord)
        return {canRecord, -1};
    return {m_enabled, -1};
}

// Paused playback shows the play button unchecked, so picture 653 instead of 652. The record
// button already shows checked while armed, before recording starts.
void CMVMiniConsole::UpdatePlayState(const PlayState& state)
{
    if (CMVToolBoxCtrl* play = FindButton(kPlayPause))
        play->SetCheck(state.playing && !state.paused);
    if (CMVToolBoxCtrl* record = FindButton(kRecord))
        record->SetCheck(state.recording || state.armed);
}

void CMVMiniConsole::OnDocumentHint(int hint, const std::optional<PlayState>& twin)
{
    // Another hint, or one without a state, leaves the buttons as they are.
    if (hint == kPlayStateHint && twin)
        UpdatePlayState(*twin);
}
