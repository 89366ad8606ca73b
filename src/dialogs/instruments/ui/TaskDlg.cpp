/*
 * Offers eight tasks as picture buttons with labels, and shows a description of the one under the
 * mouse. A button turns mouse events into hover and task calls, which are posted to the dialog
 * through zero timers. A chosen task is looked up in kTasks, its command is handed to postCommand
 * and the dialog closes. g_open points to the dialog from OnInitDialog until it closes, so that
 * other code can find it and close it.
 */
#include "dialogs/instruments/ui/TaskDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "layout/TransparentBitmap.h"
#include "platform/StringTable.h"

namespace {

constexpr int kSide = 60;
constexpr COLORREF kMagenta = 0x00FF00FF;

struct Task {
    int label;
    std::array<int, 3> bitmaps; // normal, pressed, hover
    uint32_t description;
    int command;
    const char* text;
};
// A task's place in this table is its identity: id kFirstTask + n means row n, and the buttons,
// labels, colours and marks use the same index. Reordering the rows means reordering those arrays
// too.
constexpr Task kTasks[CTaskDlg::kTaskCount] = {
    {2110, {41712, 41713, 41714}, 63534, 63529, "Recent score"},
    {2111, {41697, 41698, 41699}, 63535, 32914, "Browse for Files"},
    {2112, {41721, 41722, 41723}, 63531, 32867, "Scan Music"},
    {2113, {41718, 41719, 41720}, 63532, 32863, "Recognize Scans"},
    {2114, {41709, 41710, 41711}, 63536, 57600, "New ENF file"},
    {2115, {41706, 41707, 41708}, 63537, 63530, "MIDI to ENF"},
    {2116, {41703, 41704, 41705}, 63538, 32913, "MIDI Record"},
    {2117, {41700, 41701, 41702}, 63533, 63528, "Image Editor"},
};

CTaskDlg* g_open = nullptr;

} // namespace

// Draws the picture for a bitmap id by finding the id's row and column in kTasks. For 41698 that
// is row 1, column 1, so the second task pressed: a darker and slightly smaller disc. An id not in
// the table gives a plain magenta square.
QImage TaskBitmap(int id)
{
    int task = -1;
    int state = 0;
    for (int n = 0; n < CTaskDlg::kTaskCount; ++n)
        for (int s = 0; s < 3; ++s)
            if (kTasks[n].bitmaps[static_cast<std::size_t>(s)] == id) {
                task = n;
                state = s;
            }
    QImage image(kSide, kSide, QImage::Format_RGB32);
    // The same magenta is passed as the transparent colour when a button paints itself, so what
    // lies outside the disc takes the button's background.
    image.fill(QColor(255, 0, 255));
    if (task < 0)
        return image;
    static const QColor hues[CTaskDlg::kTaskCount] = {{60, 110, 190}, {70, 140, 90},  {150, 90, 40},
                                                      {120, 70, 160}, {40, 130, 150}, {170, 60, 90},
                                                      {190, 40, 40},  {90, 100, 110}};
    QPainter painter(&image);
    const QColor hue = hues[task];
    painter.setPen(QPen(hue.darker(150), 2));
    painter.setBrush(state == 0 ? hue : state == 1 ? hue.darker(130) : hue.lighter(130));
    const int inset = state == 1 ? 6 : 4;
    painter.drawEllipse(QRect(inset, inset, kSide - 2 * inset, kSide - 2 * inset));
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    static const char* marks[CTaskDlg::kTaskCount] = {"ENF", "...", "Scan", "OMR", "New", "MIDI", "Rec", "Img"};
    painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString::fromLatin1(marks[task]));
    return image;
}

// ------------------------------------------------------------ button

CTaskButton::CTaskButton(CTaskDlg* parent, int id, int x, int y, std::array<int, 3> bitmaps)
    : QWidget(parent), m_dialog(parent), m_id(id)
{
    setObjectName(QString::number(id));
    for (std::size_t n = 0; n < 3; ++n)
        m_bitmaps[n] = TaskBitmap(bitmaps[n]);
    setGeometry(x, y, kSide, kSide);
    // Without tracking, move events arrive only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    show();
}

// Composes the picture off screen and draws it in one step. m_state is the index into the bitmaps,
// so its values must keep the order normal, pressed, hover.
void CTaskButton::paintEvent(QPaintEvent*)
{
    QImage canvas(kSide, kSide, QImage::Format_RGB32);
    canvas.fill(palette().color(QPalette::Button));
    {
        QPainter painter(&canvas);
        DrawTransparentBitmap(painter, m_bitmaps[static_cast<std::size_t>(m_state)], 0, 0, kSide, kSide, kMagenta, 0,
                              0);
    }
    QPainter(this).drawImage(0, 0, canvas);
}

void CTaskButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_state = kPressed;
    update();
}

void CTaskButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Released after dragging off the button: no command.
    if (!rect().contains(event->position().toPoint())) {
        m_state = kNormal;
        update();
        return;
    }
    m_state = kHover;
    update();
    const int id = m_id;
    QPointer<CTaskDlg> dialog(m_dialog);
    // The task runs after this handler has returned, because it closes the dialog that owns this
    // button. The lambda holds a copy of the id and a guarded pointer, and does not touch the
    // button.
    QTimer::singleShot(0, m_dialog, [dialog, id] {
        if (dialog)
            dialog->OnTask(id);
    });
}

void CTaskButton::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (!inside) {
        // Dragged off while held: the hover ends as on leaving.
        leaveEvent(event);
        return;
    }
    // Only the first move after the normal state announces the hover, not each move that follows.
    if (m_state == kNormal)
        m_dialog->PostHover(0, m_id);
    m_state = (event->buttons() & Qt::LeftButton) ? kPressed : kHover;
    update();
}

void CTaskButton::leaveEvent(QEvent*)
{
    if (m_state == kHover)
        m_dialog->PostHover(1, m_id);
    m_state = kNormal;
    update();
}

// ------------------------------------------------------------ dialog

CTaskDlg::CTaskDlg(QWidget* parent) : QDialog(parent), m_description(new QLabel(this))
{
    setObjectName(QStringLiteral("348"));
    setWindowTitle(QStringLiteral("Melvora Task Window"));
    auto* title = new QLabel(QStringLiteral("Melvora Task Window"), this);
    title->setObjectName(QStringLiteral("2118"));
    title->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setItalic(true);
    title->setFont(font);
    auto* close = new QPushButton(QStringLiteral("X"), this);
    close->setObjectName(QStringLiteral("2"));
    close->setFlat(true);
    close->setFixedWidth(28);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_description->setObjectName(QStringLiteral("1191"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setMinimumHeight(2 * fontMetrics().height() + 4);

    auto* grid = new QGridLayout(this);
    grid->addWidget(title, 0, 0, 1, 4);
    grid->addWidget(close, 0, 3, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Choose an action"), this), 1, 0, 1, 4);
    for (int n = 0; n < kTaskCount; ++n) {
        m_labels[static_cast<std::size_t>(n)] = new QLabel(QString::fromLatin1(kTasks[n].text), this);
        QLabel* label = m_labels[static_cast<std::size_t>(n)];
        label->setObjectName(QString::number(kTasks[n].label));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setMinimumWidth(110);
        // Each line of four tasks takes two grid rows, an empty one for the buttons and one for
        // the labels. Task 5 has its label in row 5, column 1, with its button above in row 4.
        const int row = 2 + (n / 4) * 2;
        grid->setRowMinimumHeight(row, 70);
        grid->addWidget(label, row + 1, n % 4);
    }
    grid->addWidget(m_description, 6, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Open this window any time with \u201CCtrl + W\u201D"), this), 7, 0, 1,
                    4);
}

// Covers a dialog destroyed without being closed through done. The test leaves the pointer alone
// if it belongs to another dialog.
CTaskDlg::~CTaskDlg()
{
    if (g_open == this)
        g_open = nullptr;
}

CTaskDlg* CTaskDlg::Open()
{
    return g_open;
}

// Returns 0 for an id outside the table, which OnTask takes as nothing to do.
int CTaskDlg::TaskCommand(int id)
{
    return id >= kFirstTask && id < kFirstTask + kTaskCount ? kTasks[id - kFirstTask].command : 0;
}

CTaskButton* CTaskDlg::Button(int id) const
{
    return id >= kFirstTask && id < kFirstTask + kTaskCount ? m_buttons[static_cast<std::size_t>(id - kFirstTask)]
                                                            : nullptr;
}

void CTaskDlg::OnInitDialog()
{
    g_open = this;
    // The buttons are placed by the labels' geometry, which must be computed first.
    layout()->activate();
    for (int n = 0; n < kTaskCount; ++n) {
        auto*& button = m_buttons[static_cast<std::size_t>(n)];
        if (!button)
            button = new CTaskButton(this, kFirstTask + n, 0, 0, kTasks[n].bitmaps);
    }
    PlaceButtons();
    m_buttons[0]->setFocus();
    // Without a recent file the first task is hidden, and the focus goes to the second.
    const bool recent = !m_recentFile.empty();
    m_buttons[0]->setVisible(recent);
    m_labels[0]->setVisible(recent);
    if (!recent)
        m_buttons[1]->setFocus();
}

// The buttons are not in the layout but centred above their labels. For a label at x 10 and 110
// wide, x is 10 + (110 - 60) / 2 = 35. The top is 65 above the label, which leaves a gap of 5
// below the button. Resizing can happen before the buttons exist, so null entries are skipped.
void CTaskDlg::PlaceButtons()
{
    for (int n = 0; n < kTaskCount; ++n) {
        CTaskButton* button = m_buttons[static_cast<std::size_t>(n)];
        if (!button)
            continue;
        const QRect place = m_labels[static_cast<std::size_t>(n)]->geometry();
        button->move(place.left() + (place.width() - kSide) / 2, place.top() - 65);
    }
}

void CTaskDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layout()->activate();
    PlaceButtons();
}

int CTaskDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Does not check the id, so callers must pass one from the table. The first task adds the recent
// file on a second line.
QString CTaskDlg::TaskText(int id) const
{
    const Task& task = kTasks[id - kFirstTask];
    QString text = QString::fromStdString(LoadResString(task.description));
    if (id == kFirstTask)
        text += QLatin1Char('\n') + QString::fromStdString(m_recentFile);
    return text;
}

void CTaskDlg::PostHover(int what, int id)
{
    QPointer<CTaskDlg> self(this);
    QTimer::singleShot(0, this, [self, what, id] {
        if (self)
            self->OnHover(what, id);
    });
}

// What is 0 on entering a button and 1 on leaving it. A leave counts only for the button now
// described, so a late one from the previous button does not clear the new text.
void CTaskDlg::OnHover(int what, int id)
{
    if (what == 0 && id != m_current && Button(id)) {
        m_current = id;
        m_description->setText(TaskText(id));
    } else if (what == 1 && id == m_current) {
        m_current = 0;
        m_description->clear();
    }
}

QString CTaskDlg::Description() const
{
    return m_description->text();
}

// The result is 0, the same as for the X button, so the choice reaches the program only through
// postCommand.
void CTaskDlg::OnTask(int id)
{
    const int command = TaskCommand(id);
    if (!command)
        return;
    if (postCommand)
        postCommand(command);
    g_open = nullptr;
    done(0);
}

// Accept and reject also end here, so g_open is cleared however the dialog is closed.
void CTaskDlg::done(int result)
{
    if (g_open == this)
        g_open = nullptr;
    QDialog::done(result);
}

void CloseTaskDialog()
{
    if (CTaskDlg* dialog = CTaskDlg::Open())
        dialog->accept();
}
