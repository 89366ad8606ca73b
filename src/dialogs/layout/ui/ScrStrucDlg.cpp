/*
 * Lets the user rearrange a score's structure as up to four columns of linked boxes, drawn by one
 * widget and edited through a dialog. Edits go to m_working, a grid the widget reads directly, and
 * accept copies them into m_base once its checks pass. Mouse events travel from the widget through
 * onMouse to OnMouse, which turns them into selections, row moves and new parent links, while
 * buttons and menus meet in OnCommand. The scroll bar, picture and button states don't follow the
 * grid by themselves, so code that changes the grid has to refresh them afterwards.
 */
#include "dialogs/layout/ui/ScrStrucDlg.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

using G = CScrStrucGrid;
constexpr int kRow = CScrStrucCtrl::kRowHeight;

// First string of the check messages: code e shows 1151 + e.
constexpr uint32_t kCheckMessageBase = 1151;
constexpr uint32_t kMixedVoicesHint = 1164, kDoNotShowAgain = 124;
// A check code of 7 would give 1151 + 7 = 1158, the first id here, so check codes above 6 need
// other message ids.
constexpr uint32_t kDerivedFrom = 1158, kDerivedFromRemoved = 1159, kNewItem = 1160, kChildOf = 1161,
                   kNoParent = 1162, kOriginal = 1163;

// Red sits in the lowest byte, the reverse of Qt's own QRgb order. For example 0x00FF8000 gives
// red 0, green 128 and blue 255.
QColor FromColorRef(uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

const QColor kPaleGreen(240, 255, 240), kPaleBlue(240, 240, 255), kBlue(0, 0, 255);

} // namespace

// ------------------------------------------------------------ control

CScrStrucCtrl::CScrStrucCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(CScrStrucDlg::kControl));
    // The size is set in pixels, not points, because the row height it has to fit is a fixed
    // number of pixels too.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(QFont::Light);
    setFont(font);
    setMouseTracking(false);
    // Qt no longer clears the widget before painting, which avoids flicker but obliges paintEvent
    // to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Gives the box in widget coordinates, with the scroll offset already taken off. An item is as
// many rows high as it has sources, and at least one: row 2 with three sources covers rows 2 to 4.
// The strip of kLinkGap pixels at the right of the column stays free for the link lines.
QRect CScrStrucCtrl::ItemRect(int column, const CScrStrucItem& item) const
{
    const int left = column * m_columnWidth;
    const int right = left + m_columnWidth - kLinkGap;
    const int top = item.row * kRow;
    const int bottom = top + kRow * std::max(1, item.SourceCount());
    return QRect(QPoint(left + 1, top + 1 - m_viewTop), QPoint(right - 1, bottom - 1 - m_viewTop));
}

// Turns a widget point into a column and row. With columns 140 wide, x = 300 gives column 2.
// Points in the link gap or beyond the shown columns fail. The row has no upper limit here, so
// callers look up the item themselves, and column may be filled in even when the result is false.
bool CScrStrucCtrl::HitTest(QPoint point, int& column, int& row) const
{
    column = m_columnWidth > 0 ? point.x() / m_columnWidth : 0;
    row = -1;
    if (!m_grid || point.x() <= 0 || point.x() >= (column + 1) * m_columnWidth - kLinkGap
        || column >= m_grid->GetShownColumns())
        return false;
    // Integer division rounds toward zero, so without this test a point just above the first row
    // would count as row 0.
    if (point.y() + m_viewTop < 0)
        return false;
    row = (point.y() + m_viewTop) / kRow;
    return true;
}

void CScrStrucCtrl::DrawGrid(QPainter& painter) const
{
    painter.setFont(font());
    const QPen pen(Qt::black, 1);
    for (int c = 0; c < m_grid->GetShownColumns(); ++c) {
        for (int i = 0; i < m_grid->Count(c); ++i) {
            const CScrStrucItem& item = m_grid->Column(c)[static_cast<std::size_t>(i)];
            const QRect box = ItemRect(c, item);
            const bool selected = item.IsSelected();
            if (box.bottom() > 0 && box.top() < height()) {
                // The blue block has to go down before the box, which it would otherwise cover.
                if (selected)
                    painter.fillRect(box.adjusted(-1, -1, 1, 1), kBlue);
                painter.setPen(pen);
                painter.setBrush(selected ? kPaleBlue : kPaleGreen);
                painter.drawRect(box);
                painter.save();
                // The clip keeps long names inside the box; restore() lifts it again so that the
                // link line, which lies outside the box, can be drawn.
                painter.setClipRect(box.adjusted(0, 0, -2, 0));
                painter.setPen(FromColorRef(item.colour));
                for (int line = 0; line < item.LineCount(); ++line)
                    painter.drawText(QRect(box.left() + 2, box.top() + 1 + line * kRow, box.width() - 4, kRow),
                                     Qt::AlignLeft | Qt::AlignVCenter,
                                     QString::fromStdString(item.lines[static_cast<std::size_t>(line)]));
                painter.restore();
            }
            // This stands outside the visibility test because the link of an item scrolled out of
            // view may still cross the visible area.
            const int parent = m_grid->FindParent({c, i});
            if (parent < 0)
                continue;
            const QRect up = ItemRect(c - 1, m_grid->Column(c - 1)[static_cast<std::size_t>(parent)]);
            const QPoint from(box.left(), box.center().y());
            const QPoint to(up.right(), up.center().y());
            // The wide blue line comes first and the thin black one on top, so a selected link
            // shows as black with a blue edge.
            if (selected) {
                painter.setPen(QPen(kBlue, 2));
                painter.drawLine(from, to);
            }
            painter.setPen(pen);
            painter.drawLine(from, to + QPoint(1, 0));
        }
    }
}

void CScrStrucCtrl::paintEvent(QPaintEvent*)
{
    QPainter screen(this);
    if (!m_grid) {
        screen.fillRect(rect(), palette().window());
        return;
    }
    // The buffer is a pixel smaller than the widget each way, so the screen is filled separately
    // below. The minimum of 1 avoids a null pixmap, on which a painter cannot start.
    QPixmap buffer(std::max(1, width() - 1), std::max(1, height() - 1));
    buffer.fill(palette().base().color());
    {
        // The inner scope ends this painter before the pixmap is copied to the screen.
        QPainter painter(&buffer);
        DrawGrid(painter);
    }
    screen.fillRect(rect(), palette().base());
    screen.drawPixmap(0, 0, buffer);
}

void CScrStrucCtrl::mousePressEvent(QMouseEvent* event)
{
    if (onMouse)
        onMouse(event);
}

void CScrStrucCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (onMouse)
        onMouse(event);
}

// Qt keeps sending moves to the widget that took the press, even when the pointer has left it, so
// the points passed on can be negative or too large; HitTest sorts those out.
void CScrStrucCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouse)
        onMouse(event);
}

// Qt reports the second press of a quick pair as a double click instead of a press. OnMouse
// handles both alike, so no press is lost in fast clicking.
void CScrStrucCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (onMouse)
        onMouse(event);
}

// ------------------------------------------------------------ item properties

CScrStrucInfoDlg::CScrStrucInfoDlg(bool nameEnabled, const std::string& name, const std::string& origin,
                                   QWidget* parent)
    : QDialog(parent), m_name(new QLineEdit(QString::fromStdString(name), this)), m_origin(new QTextEdit(this))
{
    setObjectName(QStringLiteral("133"));
    setWindowTitle(QStringLiteral("Item Properties"));
    m_name->setObjectName(QString::number(kNameEdit));
    m_name->setEnabled(nameEnabled);
    m_origin->setObjectName(QString::number(kOriginEdit));
    m_origin->setReadOnly(true);
    m_origin->setPlainText(QString::fromStdString(origin));
    m_origin->setMinimumHeight(60);
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Name:"), this);
    label->setBuddy(m_name);
    column->addWidget(label);
    column->addWidget(m_name);
    column->addWidget(m_origin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(360, 180);
}

// Reads the field itself, so it still works after exec() returns, as long as the dialog object
// exists. With the field disabled it gives back the name passed in.
std::string CScrStrucInfoDlg::Name() const
{
    return m_name->text().toStdString();
}

// ------------------------------------------------------------ dialog

CScrStrucDlg::CScrStrucDlg(IPropertiesOwner* settings, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_control(new CScrStrucCtrl(this)),
      m_scroll(new QScrollBar(Qt::Vertical, this)),
      m_headerStrip(new QWidget(this)),
      m_showVoices(new QCheckBox(QStringLiteral("Show &Voices"), this)),
      m_itemMenu(new QMenu(QStringLiteral("Item"), this)),
      m_insertMenu(new QMenu(QStringLiteral("Insert"), this))
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Score Structure"));
    // The widget draws straight from m_working, so after a change to the grid a repaint is enough
    // and nothing has to be copied across.
    m_control->SetGrid(&m_working);
    m_control->onMouse = [this](QMouseEvent* event) { OnMouse(event); };
    m_scroll->setObjectName(QString::number(kScrollBar));
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int position) {
        // UpdateScrollBar sets the bar to the current view top, which comes back here as a signal;
        // stopping on an equal value saves a needless repaint.
        if (position == m_control->ViewTop())
            return;
        m_control->SetViewTop(position);
        m_control->update();
    });
    const char* headers[] = {"ENF Documents", "Score Parts", "Parts", "Voices"};
    for (int c = 0; c < 4; ++c) {
        auto* label = new QLabel(QString::fromLatin1(headers[c]), m_headerStrip);
        label->setObjectName(QString::number(1088 + c));
        m_headers[c] = label;
    }
    m_headerStrip->setFixedHeight(m_headers[0]->sizeHint().height() + 4);
    m_showVoices->setObjectName(QString::number(kShowVoices));
    // clicked fires for the user only, so the setChecked call in OnInitDialog does not run the
    // command.
    connect(m_showVoices, &QCheckBox::clicked, this, [this] { OnCommand(kShowVoices); });

    // The order matters: UpdateButtons lists its states in the same sequence, and OnCommand takes
    // m_buttons[0] to be the Add button.
    const std::pair<int, const char*> buttons[] = {{kAdd, "&Add"},         {kRemove, "Re&move"}, {kDuplicate, "&Duplicate"},
                                                   {kReset, "&Reset"},     {kArrange, "Arran&ge"}, {kMerge, "&Merge"},
                                                   {kJoin, "&Join"}};
    for (int b = 0; b < 7; ++b) {
        auto* button = new QPushButton(QString::fromLatin1(buttons[b].second), this);
        button->setObjectName(QString::number(buttons[b].first));
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter would press
        // whichever of them had the focus instead of the apply button.
        button->setAutoDefault(false);
        const int id = buttons[b].first;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[b] = button;
    }
    auto* apply = new QPushButton(QStringLiteral("Apply to &New"), this);
    apply->setObjectName(QStringLiteral("1"));
    apply->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    connect(apply, &QPushButton::clicked, this, &CScrStrucDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CScrStrucDlg::reject);

    const auto addAction = [this](QMenu* menu, const char* text, int id) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::number(id));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    addAction(m_itemMenu, "&Insert", kAdd);
    addAction(m_itemMenu, "&Remove", kRemove);
    addAction(m_itemMenu, "&Duplicate", kDuplicate);
    m_itemMenu->addSeparator();
    addAction(m_itemMenu, "&Properties", kProperties);
    addAction(m_insertMenu, "&Document", kInsertDocument);
    addAction(m_insertMenu, "&Score Part", kInsertScorePart);
    addAction(m_insertMenu, "&Part", kInsertPart);

    auto* grid = new QGridLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(m_headerStrip);
    auto* area = new QHBoxLayout;
    area->setSpacing(0);
    m_control->setMinimumSize(560, 380);
    area->addWidget(m_control, 1);
    area->addWidget(m_scroll);
    left->addLayout(area, 1);
    auto* hint = new QLabel(QStringLiteral("Drag & drop to reorder or reconnect. | Ctrl + Click or Shift + Click for "
                                           "multiselection. | Right click for other functions menu."),
                            this);
    hint->setObjectName(QStringLiteral("-1"));
    hint->setWordWrap(true);
    left->addWidget(hint);
    grid->addLayout(left, 0, 0);
    auto* right = new QVBoxLayout;
    right->addWidget(apply);
    right->addWidget(cancel);
    right->addSpacing(12);
    for (QPushButton* button : m_buttons)
        right->addWidget(button);
    right->addSpacing(12);
    right->addWidget(m_showVoices);
    right->addStretch(1);
    grid->addLayout(right, 0, 1);
    m_working.SetShownColumns(4);
}

CScrStrucDlg::~CScrStrucDlg() = default;

// Setup waits for the first show, when the layout has given the widget its real size. The flag
// keeps a later show from discarding the edits, and holds back resizeEvent until the grid is
// loaded.
void CScrStrucDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

void CScrStrucDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_initialised) {
        // The last column needs no gap after it, so one gap is added before dividing. If the gap
        // were 40, a width of 560 would give (560 + 40) / 4 = 150, and the last box would end at 4
        // * 150 - 40 = 560. The divisor stays 4 when voices are hidden.
        m_control->SetColumnWidth((m_control->width() + CScrStrucCtrl::kLinkGap) / 4);
        PlaceHeaders();
        UpdateScrollBar();
    }
}

// The grid is loaded first because the scroll bar and check box are set from it, and the column
// width comes before the headers that are placed by it. The closing Arrange command also refreshes
// the bar and the picture.
void CScrStrucDlg::OnInitDialog()
{
    ResetFromBase();
    m_control->SetColumnWidth((m_control->width() + CScrStrucCtrl::kLinkGap) / 4);
    PlaceHeaders();
    UpdateScrollBar();
    m_showVoices->setChecked(m_working.GetShownColumns() == 4);
    UpdateButtons();
    OnCommand(kArrange);
}

void CScrStrucDlg::PlaceHeaders()
{
    const int w = m_control->ColumnWidth();
    // The labels are children of the header strip, so the widget's position has to be converted to
    // the strip's coordinates before they line up with the columns.
    const int offset = m_control->x() - m_headerStrip->x();
    for (int c = 0; c < 4; ++c)
        m_headers[c]->setGeometry(offset + 1 + c * w, 0, std::max(1, w - 42), m_headerStrip->height());
}

void CScrStrucDlg::Redraw()
{
    m_control->update();
}

// Drops the edits by loading m_working from m_base again. It repaints nothing, so callers refresh
// the view themselves.
void CScrStrucDlg::ResetFromBase()
{
    m_working.Assign(m_base);
    m_working.RecountRows();
}

// Called by accept once both checks pass. From then on Reset returns to this state.
void CScrStrucDlg::CommitToBase()
{
    m_base.AssignAll(m_working);
}

// Derives the seven states from how many items are selected and in which column. With two items
// selected in column 1 and no voice, Remove, Reset, Arrange, Merge and Join are on, while Add and
// Duplicate are off. With nothing selected the value of f has no effect, since both tests that use
// it need two items.
void CScrStrucDlg::UpdateButtons()
{
    const int a = m_working.CountSelected();
    const bool v = m_working.AnySelectedIn(G::kVoices);
    const int f = m_working.FirstSelected().column;
    const bool states[7] = {a <= 1 && !v, a > 0, a == 1 && !v, true, true, a >= 2 && !v && (f == 0 || f == 1),
                            a >= 2 && !v && f == 1};
    for (int b = 0; b < 7; ++b)
        m_buttons[b]->setEnabled(states[b]);
}

void CScrStrucDlg::UpdateScrollBar()
{
    const int page = m_control->ViewHeight();
    const auto& voices = m_working.Column(G::kVoices);
    // The last voice may run over several lines, which are added to the row count: 10 rows and a
    // last voice of 3 lines make 12 rows of height.
    const int maximum = voices.empty() ? m_working.GetRowCount() * kRow
                                       : (m_working.GetRowCount() + voices.back().LineCount() - 1) * kRow;
    if (page < maximum) {
        // If the content has shrunk, setRange clamps the old value and the signal handler moves
        // the view along. With 600 pixels of content and a page of 400 the range is 0 to 201, so a
        // view at 300 drops to 201.
        m_scroll->setRange(0, maximum - page + 1);
        m_scroll->setPageStep(page);
        m_scroll->setSingleStep(kRow);
        m_scroll->setValue(m_control->ViewTop());
        m_scroll->setEnabled(true);
    } else {
        // The bar is about to be disabled, so a view left scrolled down would put the top rows out
        // of reach.
        if (m_control->ViewTop() != 0) {
            m_control->SetViewTop(0);
            Redraw();
        }
        m_scroll->setRange(0, 0);
        m_scroll->setEnabled(false);
    }
}

// Moves the view by the least amount that shows the row, and tells whether it moved. If rows were
// 16 high, row 7 would end at 128, so a view of 100 pixels at 0 would move to 28. The bar and the
// picture are left to the caller.
bool CScrStrucDlg::ScrollToRow(int row)
{
    const int top = row * kRow, bottom = top + kRow;
    int view = m_control->ViewTop();
    if (top < view)
        view = top;
    else if (bottom > view + m_control->ViewHeight())
        view = bottom - m_control->ViewHeight();
    if (view == m_control->ViewTop())
        return false;
    m_control->SetViewTop(view);
    return true;
}

// Inserts an item, links it and leaves it as the selected one. A negative index from InsertItem
// means nothing was added; the old selection is already gone by then.
void CScrStrucDlg::AddItemAt(int column, int row)
{
    m_working.DeselectAll();
    const int k = m_working.InsertItem(column, row);
    if (k < 0)
        return;
    std::vector<CScrStrucItem>& items = m_working.Column(column);
    if (column == G::kDocuments) {
        // A new document gets a score part of its own, tied to it by id, so that it does not start
        // without children.
        const int part = m_working.InsertItem(G::kScoreParts, row);
        if (part >= 0)
            m_working.Column(G::kScoreParts)[static_cast<std::size_t>(part)].parent = items[static_cast<std::size_t>(k)].id;
    } else {
        // The parent is borrowed from the nearest linked item above, then from the nearest below,
        // and failing both from the first item of the column to the left. If the items above have
        // parents 5 and -1, the search skips the -1 and takes 5. With that column empty the item
        // stays unlinked at -1.
        int32_t parent = -1;
        for (int i = k - 1; i >= 0 && parent == -1; --i)
            parent = items[static_cast<std::size_t>(i)].parent;
        for (int i = k + 1; i < static_cast<int>(items.size()) && parent == -1; ++i)
            parent = items[static_cast<std::size_t>(i)].parent;
        if (parent == -1 && m_working.Count(column - 1) > 0)
            parent = m_working.Column(column - 1).front().id;
        items[static_cast<std::size_t>(k)].parent = parent;
    }
    items[static_cast<std::size_t>(k)].SetSelected(true);
    m_working.RecountRows();
    if (column == G::kDocuments) {
        m_working.Arrange();
        m_working.RecountRows();
    }
    UpdateScrollBar();
    Redraw();
    UpdateButtons();
}

// Buttons, both menus and the check box all arrive here with their ids, so a rule placed in a case
// holds for every route to that command.
void CScrStrucDlg::OnCommand(int id)
{
    switch (id) {
    case kAdd: {
        const CScrStrucPos first = m_working.FirstSelected();
        if (first.IsValid()) {
            // A selected item decides both column and row, so the new one goes in at its row. With
            // no selection the column is unknown, and the user picks it from a menu.
            if (!(first.column == G::kParts && m_working.Count(G::kParts) >= G::kMaxParts))
                AddItemAt(first.column, m_working.Item(first)->row);
        } else {
            QPushButton* add = m_buttons[0];
            m_insertMenu->popup(add->mapToGlobal(add->rect().bottomLeft()));
        }
        break;
    }
    case kInsertDocument:
    case kInsertScorePart:
    case kInsertPart:
    case kInsertPart + 1:
        // The code relies on the insert ids being consecutive and in column order: subtracting
        // kInsertDocument gives 0 for a document and has to give 1 and 2 for the next two.
        if (id != kInsertPart || m_working.Count(G::kParts) < G::kMaxParts)
            AddItemAt(id - kInsertDocument, 0);
        break;
    case kRemove: {
        int removed = 0;
        for (CScrStrucPos at = m_working.FirstSelected(); at.IsValid(); at = m_working.NextSelected(at))
            removed += m_working.RemoveItem(at);
        if (removed > 0) {
            m_working.RecountRows();
            UpdateScrollBar();
            Redraw();
            UpdateButtons();
        }
        break;
    }
    case kDuplicate: {
        const CScrStrucPos first = m_working.FirstSelected();
        if (!first.IsValid())
            break;
        m_working.DeselectAll();
        // Parent and row are read before the new item goes in, because an insertion can shift
        // indexes and leave pointers into the column stale.
        const int32_t parent = m_working.Item(first)->parent;
        const int copy = m_working.DuplicateItem(first, first.column, m_working.Item(first)->row + 1);
        if (copy >= 0) {
            CScrStrucItem& made = m_working.Column(first.column)[static_cast<std::size_t>(copy)];
            // The copy hangs where its original does.
            made.parent = parent;
            made.SetSelected(true);
        }
        m_working.RecountRows();
        UpdateScrollBar();
        Redraw();
        UpdateButtons();
        break;
    }
    // Falls through to Arrange so that a reset ends in the same layout as opening the dialog,
    // which also loads and then arranges.
    case kReset:
        ResetFromBase();
        UpdateScrollBar();
        Redraw();
        UpdateButtons();
        [[fallthrough]];
    case kArrange:
        m_working.Arrange();
        m_working.RecountRows();
        UpdateScrollBar();
        Redraw();
        break;
    case kMerge:
        m_working.MergeSelected();
        UpdateScrollBar();
        Redraw();
        UpdateButtons();
        break;
    case kJoin:
        m_working.JoinSelected();
        UpdateScrollBar();
        Redraw();
        UpdateButtons();
        break;
    case kShowVoices:
        // The box has already changed state when clicked arrives, so it gives the new setting.
        // Drawing and hit testing both stop at the shown column count, so hidden voices can't be
        // clicked.
        m_working.SetShownColumns(m_showVoices->isChecked() ? 4 : 3);
        m_working.RecountRows();
        UpdateScrollBar();
        Redraw();
        UpdateButtons();
        break;
    case kProperties:
        OnProperties();
        break;
    default: break;
    }
}

// Describes where the first selected item comes from and lets its name be edited. Voices show
// their name in a disabled field.
void CScrStrucDlg::OnProperties()
{
    const CScrStrucPos first = m_working.FirstSelected();
    const CScrStrucItem* item = m_working.Item(first);
    if (!item)
        return;
    std::string origin;
    // The first source decides the text: none or -1 means a new item, the item's own id an
    // original, and another id a derived one. An item 7 with source 3 is reported as derived from
    // item 3 if that is still in the column, otherwise as derived from a removed item.
    const int source = item->sources.empty() ? -1 : item->sources.front();
    if (item->sources.empty() || source == -1) {
        origin = LoadResString(kNewItem);
    } else if (source == item->id) {
        origin = LoadResString(kOriginal);
    } else if (const int from = m_working.FindById(first.column, source); from >= 0) {
        origin = FormatResString(kDerivedFrom, {m_working.Column(first.column)[static_cast<std::size_t>(from)].Name()});
    } else {
        origin = LoadResString(kDerivedFromRemoved);
    }
    if (!item->sources.empty() && source != -1) {
        // The first column has nothing to its left, so it is kept away from the lookup, and a
        // document gets the text for no parent.
        const int parent = first.column > 0 && item->parent != -1 ? m_working.FindById(first.column - 1, item->parent)
                                                                    : -1;
        origin += parent >= 0 ? FormatResString(kChildOf, {m_working.Column(first.column - 1)[static_cast<std::size_t>(
                                                                    parent)].Name()})
                              : LoadResString(kNoParent);
    }
    CScrStrucInfoDlg info(first.column != G::kVoices, item->Name(), origin, this);
    if (info.exec() != QDialog::Accepted)
        return;
    // exec() runs its own event loop, so the item is looked up again instead of trusting the
    // pointer taken before it.
    CScrStrucItem* edited = m_working.Item(first);
    if (!edited)
        return;
    edited->lines = {info.Name()};
    Redraw();
}

// Voice origins are checked only when the links have passed, so the user gets one message at a
// time. On failure the dialog stays open with the edits in place, already sorted.
void CScrStrucDlg::accept()
{
    m_working.SortAllColumns();
    CScrStrucCheck check = m_working.CheckLinks();
    if (check.code == 0)
        check = m_working.CheckVoiceOrigins(m_base);
    if (check.code == 0) {
        // The commit comes before the base accept, so the caller finds the result in place when
        // exec() returns.
        CommitToBase();
        QDialog::accept();
        return;
    }
    // Indexed by check code; only codes 3 to 5 report a limit. Code 4 shows message 1151 + 4 =
    // 1155 with kMaxParts filled in.
    const int limits[] = {0, 0, 0, G::kMaxScoreParts, G::kMaxParts, G::kMaxVoices, 0};
    const uint32_t message = kCheckMessageBase + static_cast<uint32_t>(check.code);
    const std::string limit = std::to_string(limits[std::clamp(check.code, 0, 6)]);
    // Brings the item at fault into view. A failed check may name no item, in which case Item
    // gives null and the view stays put.
    if (const CScrStrucItem* item = m_working.Item(check.item); item && ScrollToRow(item->row))
        UpdateScrollBar();
    Redraw();
    UpdateButtons();
    if (check.code >= 3 && check.code <= 5)
        ShowMessage(message, MB_OK | MB_ICONWARNING, {limit});
    else
        ShowMessage(message, MB_OK | MB_ICONWARNING);
}

// ------------------------------------------------------------ mouse

void CScrStrucDlg::ClearDrag()
{
    m_drag = Drag();
}

// Double clicks count as presses, and moves matter only while the left button is down.
void CScrStrucDlg::OnMouse(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton)
            OnLButtonDown(point, event->modifiers());
        else if (event->button() == Qt::RightButton)
            OnRButtonDown(point);
        break;
    case QEvent::MouseMove:
        if (event->buttons() & Qt::LeftButton)
            OnMouseMove(point);
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton)
            OnLButtonUp(point, event->modifiers());
        break;
    default: break;
    }
}

// Starts a possible drag and selects at once if the item was not selected. An item already
// selected is left alone until the release, because deselecting the others here would make it
// impossible to drag several together.
void CScrStrucDlg::OnLButtonDown(QPoint point, Qt::KeyboardModifiers keys)
{
    ClearDrag();
    m_refusedMove = false;
    const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
    int column = -1, row = -1;
    const int index = m_control->HitTest(point, column, row) ? m_working.ItemAtRow(column, row, true) : -1;
    if (index >= 0) {
        CScrStrucItem& item = m_working.Column(column)[static_cast<std::size_t>(index)];
        m_drag.item = {column, index};
        m_drag.cell = {column, row};
        // Counted before the selection changes below; OnLButtonUp needs the number as it was at
        // the press.
        m_drag.selectedAtPress = m_working.CountSelected();
        // Bit 1 records that the item was selected at the press. OnMouseMove adds bit 2 once the
        // drag has changed something, and OnLButtonUp then no longer treats it as a click.
        m_drag.flags = item.IsSelected() ? 1u : 0u;
        if (!item.IsSelected()) {
            const CScrStrucPos first = m_working.FirstSelected();
            if (shift && !ctrl) {
                // A range needs its start in the same column; if the first selected item is
                // elsewhere, the selection stays as it was.
                if (first.IsValid() && first.column == column) {
                    m_working.DeselectAll();
                    m_working.SelectRange(first, {column, index});
                    m_control->setCursor(Qt::SizeAllCursor);
                    Redraw();
                    return;
                }
            } else if (ctrl && !shift) {
                m_working.DeselectAll(column);
                item.SetSelected(true);
            } else {
                m_working.DeselectAll();
                item.SetSelected(true);
            }
        }
        m_control->setCursor(Qt::SizeAllCursor);
    } else if (!ctrl) {
        m_working.DeselectAll();
    }
    Redraw();
}

// Applies the drag while it happens. Within the item's column the selected rows move; over the
// column to its left the selected items are linked to the item under the pointer. Over other
// columns the grid stays unchanged.
void CScrStrucDlg::OnMouseMove(QPoint point)
{
    int column = -1, row = -1;
    if (!m_drag.Active() || !m_control->HitTest(point, column, row))
        return;
    // Many moves arrive within one cell, so work is done only when the pointer enters another.
    if (CScrStrucPos{column, row} == m_drag.cell)
        return;
    bool changed = false;
    const CScrStrucItem* pressed = m_working.Item(m_drag.item);
    if (!pressed)
        return;
    if (column == m_drag.item.column) {
        // The distance is measured from the item's present row, not from the press: an item at row
        // 3 with the pointer on row 5 moves by 2, and the next move starts from where it then
        // stands.
        if (row != pressed->row && m_working.MoveSelectedRows(column, row - pressed->row)) {
            m_drag.flags |= 2u;
            changed = true;
            ScrollToRow(m_working.Item(m_drag.item)->row);
        }
    } else if (column == m_drag.item.column - 1) {
        const int target = m_working.ItemAtRow(column, row, true);
        if (target >= 0) {
            // The new links have to be in the grid before they can be checked, so a copy is kept
            // to undo them all together if the check fails.
            const CScrStrucGrid saved = m_working;
            const int32_t parent = m_working.Column(column)[static_cast<std::size_t>(target)].id;
            for (CScrStrucItem& item : m_working.Column(m_drag.item.column))
                if (item.IsSelected())
                    item.parent = parent;
            if (m_working.CheckVoiceOrigins(m_base).code == 0) {
                m_drag.flags |= 2u;
                changed = true;
            } else {
                QApplication::beep();
                m_working.Assign(saved);
                // Ending the drag makes further moves do nothing while the button is still down.
                // The flag set next brings up the explanation at the release.
                ClearDrag();
                m_refusedMove = true;
                Redraw();
                return;
            }
        }
    }
    m_drag.cell = {column, row};
    // Dragging over a partly hidden row scrolls it into view, which needs a redraw even when the
    // grid itself is unchanged.
    if (ScrollToRow(row))
        changed = true;
    if (changed) {
        m_working.RecountRows();
        UpdateScrollBar();
        Redraw();
    }
}

// Finishes a click that did not become a drag, then cleans up after either. A release outside the
// columns keeps the selection made at the press.
void CScrStrucDlg::OnLButtonUp(QPoint point, Qt::KeyboardModifiers keys)
{
    int column = -1, row = -1;
    if (m_drag.Active() && m_control->HitTest(point, column, row) && !(m_drag.flags & 2u)) {
        const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
        CScrStrucItem* item = m_working.Item(m_drag.item);
        const bool wasSelected = m_drag.flags & 1u;
        if (item && !(shift && !ctrl)) {
            if (ctrl && !shift) {
                // Toggles against the state at the press, because OnLButtonDown has already
                // selected an item that was not selected before.
                item->SetSelected(!wasSelected);
            } else {
                m_working.DeselectAll();
                // Clicking the only selected item clears it. With three selected, clicking one of
                // them keeps just that one.
                item->SetSelected(!(wasSelected && m_drag.selectedAtPress == 1));
            }
        }
        Redraw();
    }
    m_control->unsetCursor();
    // Without a settings object the hint appears after each refused move, since there is nowhere
    // to store the user's choice.
    if (m_refusedMove && (!m_settings || m_settings->GetPrefBool(kWarnVoiceMovePreference))) {
        CheckedMessage message;
        message.textId = kMixedVoicesHint;
        message.text = LoadResString(kMixedVoicesHint);
        message.checkText = LoadResString(kDoNotShowAgain);
        message.style = MB_OK | MB_ICONINFORMATION;
        int checked = 0;
        ShowCheckedMessage(message, checked);
        if (checked && m_settings)
            m_settings->SetPrefBool(kWarnVoiceMovePreference, false);
    }
    m_refusedMove = false;
    // Button states catch up here because the press and the moves only change the selection and
    // redraw.
    UpdateButtons();
    ClearDrag();
}

// Selects the item under the pointer alone before the menu opens, since the menu commands work on
// the selection. On an empty spot no menu opens and the selection stays.
void CScrStrucDlg::OnRButtonDown(QPoint point)
{
    int column = -1, row = -1;
    const int index = m_control->HitTest(point, column, row) ? m_working.ItemAtRow(column, row, true) : -1;
    if (index >= 0) {
        m_working.DeselectAll();
        m_working.Column(column)[static_cast<std::size_t>(index)].SetSelected(true);
        // Painted at once instead of queued, so the new selection is on screen before the menu
        // appears.
        m_control->repaint();
        UpdateButtons();
        m_itemMenu->popup(m_control->mapToGlobal(point));
        return;
    }
    Redraw();
    UpdateButtons();
}
