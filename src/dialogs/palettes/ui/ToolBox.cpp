#include "dialogs/palettes/ui/ToolBox.h"

#include <algorithm>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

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
    std::size_t index = 0;
    if (!isEnabled())
        index = 2;
    else if (m_checked || m_look == Pressed)
        index = 3;
    else if (m_look == Hover)
        index = 1;
    if (!m_bitmaps[index].isNull())
        painter.drawPixmap(rect(), m_bitmaps[index]);
}

void CMVToolBoxBtn::mousePressEvent(QMouseEvent* event)
{
    if (m_command == -1 || event->button() != Qt::LeftButton || !isEnabled())
        return;
    m_look = Pressed;
    m_down = true;
    update();
}

void CMVToolBoxBtn::mouseMoveEvent(QMouseEvent* event)
{
    const Look look = (event->buttons() & Qt::LeftButton) && m_down ? Pressed : Hover;
    if (look != m_look) {
        m_look = look;
        update();
    }
}

void CMVToolBoxBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_command == -1 || event->button() != Qt::LeftButton || !isEnabled())
        return;
    m_look = Normal;
    const bool wasDown = m_down;
    m_down = false;
    update();
    if (wasDown && rect().contains(event->position().toPoint()))
        m_box->SendCommand(m_command);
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
    const int small = std::min(m_width, m_height), large = std::max(m_width, m_height);
    m_width = small;
    m_height = large;
    resize(m_width, m_height);
}

void CMVToolBoxSeparator::OrientForFlow()
{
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
    if (m_control->isEnabled() == on)
        return;
    m_control->setEnabled(on);
    m_control->update();
}

void CMVToolCmdUI::SetCheck(int check)
{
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
    return Loader() ? Loader()(id) : QPixmap();
}

void CMVToolBox::SetCellSize(int width, int height)
{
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
    AddControl(button);
    return button;
}

void CMVToolBox::AddSeparator()
{
    AddControl(new CMVToolBoxSeparator(m_area, 10, m_cellHeight));
}

CMVToolBoxCtrl* CMVToolBox::FindButton(int command) const
{
    for (CMVToolBoxCtrl* control : m_controls)
        if (control->GetCmdId() == command)
            return control;
    return nullptr;
}

void CMVToolBox::PressCommand(int command)
{
    for (CMVToolBoxCtrl* control : m_controls)
        control->PressCommand(command);
}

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

// ---- the mini console

CMVMiniConsole::CMVMiniConsole(QWidget* frame, int id, const QString& title) : CMVToolBox(frame, id, title)
{
    AddButtonSized(QSize(31, 24), kRewind, 661, 663, 662, 660);
    AddButtonSized(QSize(29, 24), kStop, 665, 667, 666, 664);
    AddButtonSized(QSize(29, 24), kPlayPause, 653, 655, 654, 652);
    AddButtonSized(QSize(31, 24), kRecord, 657, 659, 658, 656);
}

QSize CMVMiniConsole::Layout()
{
    int x = 2;
    for (CMVToolBoxCtrl* control : Controls()) {
        control->move(x, 2);
        x += control->Width();
    }
    return QSize(124, 44);
}

void CMVMiniConsole::EnableConsole(bool on)
{
    m_enabled = on;
    for (CMVToolBoxCtrl* control : Controls())
        control->setEnabled(on);
    update();
}

CMVToolBox::CmdState CMVMiniConsole::UpdateButton(int command, bool scoreDocument, bool canRecord) const
{
    if (!scoreDocument)
        return {false, -1};
    if (command == kRecord)
        return {canRecord, -1};
    return {m_enabled, -1};
}
