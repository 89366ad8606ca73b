/*
 * Draws a list whose rows split at tabs into columns, and tells its owner about scrolling and
 * presses. A row's colour and enabled word live in the item's data roles, a column's in m_columns,
 * and the delegate combines both with the style flags whenever it paints. Notifications are queued
 * calls, so the owner's handler runs after the list has finished with the event. Tab stops have to
 * be set before column colours or enabled states, since setting them rebuilds the column records.
 */
#include "dialogs/layout/ui/ScrollListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

using namespace scroll_list;

namespace {

// Item data roles of a row's record. HasRecord looks at kEnabledRole alone, so the two are written
// together in AttachRecord.
constexpr int kColourRole = Qt::UserRole + 1;
constexpr int kEnabledRole = Qt::UserRole + 2;

// Red sits in the low byte, then green, then blue: 0x0000FF is pure red and 0xFF0000 pure blue.
// ToColourRef packs the same way, so the two must change together.
QColor ToQColor(uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

uint32_t ToColourRef(const QColor& colour)
{
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
           (static_cast<uint32_t>(colour.blue()) << 16);
}

ListKey KeyOf(int key)
{
    switch (key) {
    case Qt::Key_PageUp: return ListKey::PageUp;
    case Qt::Key_PageDown: return ListKey::PageDown;
    case Qt::Key_End: return ListKey::End;
    case Qt::Key_Home: return ListKey::Home;
    case Qt::Key_Down: return ListKey::Down;
    default: return ListKey::Other;
    }
}

} // namespace

int DialogUnitsToPixels(const QWidget* window, int units)
{
    const QFontMetrics metrics(window ? window->font() : QFont());
    // The framework's average: the 52 letters' width, halved twice with rounding.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Integer division throughout: letters 364 pixels wide give 364 / 26 = 14, then (14 + 1) / 2 =
    // 7.
    const int average = (letters / 26 + 1) / 2;
    // Adding 2 before dividing by 4 rounds to the nearest pixel: 15 units at an average of 7 give
    // (105 + 2) / 4 = 26. The product is taken in 64 bits so that a large unit count does not
    // overflow.
    return static_cast<int>((static_cast<int64_t>(units) * average + 2) / 4);
}

class CScrollListBox::CDelegate final : public QStyledItemDelegate {
public:
    explicit CDelegate(CScrollListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The constructor turns on uniform item sizes, so a row cannot have a height of its own.
        return {option.rect.width(), QFontMetrics(m_list->font()).height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        if (!m_list->HasRecord(row))
            return;
        const uint32_t style = m_list->GetStyleFlags();
        const bool windowEnabled = m_list->isEnabled();
        const CellRecord record = m_list->RowRecord(row);
        const bool looks = RowLooksSelected(windowEnabled, (option.state & QStyle::State_Selected) != 0, style, record);
        // The Active group is named outright, so the highlight keeps its colour when the window is
        // inactive.
        const QColor background = looks ? m_list->palette().color(QPalette::Active, QPalette::Highlight)
                                        : m_list->Background();
        const SystemColours colours = m_list->Colours();
        const QRect r = option.rect;
        const QString text = QString::fromStdString(m_list->GetText(row));
        const QFontMetrics metrics(m_list->font());
        painter->save();
        painter->setFont(m_list->font());
        const auto& stops = m_list->TabStopPixels();
        if (stops.empty()) {
            painter->fillRect(r, background);
            const CellLook look = LookOfCell(style, record, m_list->ColumnRecord(0), looks, windowEnabled, colours);
            painter->setPen(ToQColor(look.colour));
            painter->drawText(r.left(), r.top() + metrics.ascent(), text);
        } else {
            const QStringList parts = text.split(QLatin1Char('\t'));
            // QRect::right() and bottom() name the last pixel inside, and the ends passed here lie
            // one past it: a row at left 0 and 300 wide has right() 299 and passes 300.
            const std::vector<PixelRect> cells =
                ColumnCells({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, stops);
            const int gap = m_list->GetColumnGap();
            for (std::size_t h = 0; h < cells.size(); ++h) {
                const PixelRect& cell = cells[h];
                const QRect cellRect(cell.left, cell.top, Width(cell), Height(cell));
                // Filling the cell also wipes what the previous column's text drew past its
                // boundary, so a cell must be painted after the one to its left.
                painter->fillRect(cellRect, background);
                const CellLook look = LookOfCell(style, record, m_list->ColumnRecord(static_cast<int>(h)), looks,
                                                 windowEnabled, colours);
                if (static_cast<int>(h) == m_list->GetMarkerColumn()) {
                    const PixelRect square = MarkerSquare(cell);
                    painter->setPen(Qt::black);
                    painter->setBrush(Qt::black);
                    painter->setRenderHint(QPainter::Antialiasing);
                    painter->drawEllipse(QRect(square.left, square.top, Width(square), Height(square)));
                    // Without this the focus rectangle below would be filled black over the row.
                    painter->setBrush(Qt::NoBrush);
                } else {
                    // A row may have fewer tab-separated parts than there are columns: with 7
                    // columns, a text with one tab fills two cells and leaves five blank.
                    std::string cellText = h < static_cast<std::size_t>(parts.size())
                                               ? parts[static_cast<qsizetype>(h)].toStdString()
                                               : std::string();
                    if (style & kShortenTexts)
                        cellText = ShortenToFit(cellText, cell, gap, [&metrics](const std::string& candidate) {
                            return metrics.horizontalAdvance(QString::fromStdString(candidate));
                        });
                    painter->setPen(ToQColor(look.colour));
                    painter->drawText(cell.left, cell.top + metrics.ascent(), QString::fromStdString(cellText));
                }
                // The strip left of the boundary clips the previous column's text.
                if (gap > 0 && h > 0) {
                    // A gap of 6 before a cell at 90 repaints pixels 84 to 89. This cell's own
                    // text starts at 90 and is not touched.
                    const int from = std::max(0, cell.left - gap);
                    painter->fillRect(QRect(from, cell.top, cell.left - from, Height(cell)), background);
                }
            }
        }
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(m_list->palette().color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(r.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    CScrollListBox* m_list;
};

CScrollListBox::CScrollListBox(QWidget* parent, int id) : QListWidget(parent)
{
    setObjectName(QString::number(id));
    setItemDelegate(new CDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setAutoFillBackground(true);
    // Code 5 carries the new scroll bar value; code 0 below reports a change of the current row
    // and has no position.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { PostScroll(5, value); });
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { PostScroll(0, 0); });
}

CScrollListBox::~CScrollListBox() = default;

void CScrollListBox::PostScroll(int code, int position)
{
    if (!m_scrollSink)
        return;
    // The call is tied to the list, so it is dropped if the list is destroyed first. The sink is
    // tested again on delivery because it may have been emptied in between.
    QMetaObject::invokeMethod(
        this, [this, code, position] { if (m_scrollSink) m_scrollSink(code, position); }, Qt::QueuedConnection);
}

// Gives a row the default record: the palette's text colour and enabled word 1. A record already
// present is overwritten.
void CScrollListBox::AttachRecord(int row)
{
    if (QListWidgetItem* row_item = item(row)) {
        row_item->setData(kColourRole, ToColourRef(palette().color(QPalette::Text)));
        row_item->setData(kEnabledRole, 1);
    }
}

int CScrollListBox::AddString(const std::string& text)
{
    addItem(QString::fromStdString(text));
    const int row = count() - 1;
    AttachRecord(row);
    return row;
}

int CScrollListBox::InsertString(int row, const std::string& text)
{
    // A row outside 0 to count() appends instead of failing; the result tells the caller which
    // place was used.
    if (row < 0 || row > count())
        row = count();
    insertItem(row, QString::fromStdString(text));
    AttachRecord(row);
    return row;
}

int CScrollListBox::DeleteString(int row)
{
    if (row < 0 || row >= count())
        return -1;
    // takeItem hands the item to the caller, so it has to be deleted here. The result is the
    // number of rows left.
    delete takeItem(row);
    return count();
}

void CScrollListBox::ResetContent()
{
    clear();
}

std::string CScrollListBox::GetText(int row) const
{
    const QListWidgetItem* row_item = item(row);
    return row_item ? row_item->text().toStdString() : std::string();
}

int CScrollListBox::GetCurSel() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    // Reads the selection and not the current row, because clearSelection in SetCurSel leaves the
    // current row where it was.
    return selected.isEmpty() ? -1 : row(selected.front());
}

void CScrollListBox::SetCurSel(int row)
{
    if (row < 0 || row >= count()) {
        clearSelection();
        return;
    }
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

int CScrollListBox::GetTopIndex() const
{
    // An empty list gives 0, the same as a list scrolled to the top.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

bool CScrollListBox::HasRecord(int row) const
{
    const QListWidgetItem* row_item = item(row);
    return row_item && row_item->data(kEnabledRole).isValid();
}

bool CScrollListBox::SetTabStops(const std::vector<int>& dialogUnits)
{
    m_stops.clear();
    // The units are measured with the font of the window holding the list, not the list's own. The
    // pixels are computed once, so a later font change needs another call.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : this;
    for (const int units : dialogUnits)
        m_stops.push_back(DialogUnitsToPixels(owner, units));
    // One record more than there are stops: 6 stops make 7 columns. Colours and enabled words set
    // earlier are lost here.
    m_columns.assign(m_stops.size() + 1, CellRecord{ToColourRef(palette().color(QPalette::Text)), 1});
    viewport()->update();
    return true;
}

void CScrollListBox::SetStyleFlags(uint32_t flags)
{
    m_style = flags & 0xFFFF;
    if (!(flags & kNoRepaint))
        viewport()->update();
}

void CScrollListBox::SetBackgroundColorIndex(int index)
{
    m_background = index;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Background());
    setPalette(colours);
    viewport()->update();
}

QColor CScrollListBox::Background() const
{
    return m_background == kButtonFaceColour ? palette().color(QPalette::Button)
                                             : palette().color(QPalette::Active, QPalette::Base);
}

SystemColours CScrollListBox::Colours() const
{
    SystemColours colours;
    colours.windowText = ToColourRef(palette().color(QPalette::Active, QPalette::Text));
    colours.highlightText = ToColourRef(palette().color(QPalette::Active, QPalette::HighlightedText));
    colours.greyText = ToColourRef(palette().color(QPalette::Disabled, QPalette::Text));
    return colours;
}

int CScrollListBox::SetColumnGap(int pixels)
{
    if (pixels < 0)
        return -1;
    const int old = m_gap;
    m_gap = pixels;
    viewport()->update();
    return old;
}

int CScrollListBox::SetColumnEnabled(int column, int enabled)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return -1;
    m_columns[static_cast<std::size_t>(column)].enabled = enabled;
    viewport()->update();
    return column;
}

int CScrollListBox::SetColumnColor(int column, uint32_t colour)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return -1;
    m_columns[static_cast<std::size_t>(column)].colour = colour;
    viewport()->update();
    return column;
}

int CScrollListBox::SetItemEnabled(int row, int enabled)
{
    if (!HasRecord(row))
        return -1;
    item(row)->setData(kEnabledRole, enabled);
    return row;
}

int CScrollListBox::SetItemColor(int row, uint32_t colour)
{
    if (!HasRecord(row))
        return -1;
    item(row)->setData(kColourRole, colour);
    return row;
}

// Compare the result with 1 instead of testing for non-zero, since -1 stands for a row without a
// record.
int CScrollListBox::IsItemEnabled(int row) const
{
    return HasRecord(row) ? item(row)->data(kEnabledRole).toInt() : -1;
}

CellRecord CScrollListBox::RowRecord(int row) const
{
    if (!HasRecord(row))
        return {};
    return {item(row)->data(kColourRole).toUInt(), item(row)->data(kEnabledRole).toInt()};
}

// A column out of range gets the default look, so the delegate can ask for a cell's record without
// checking first.
CellRecord CScrollListBox::ColumnRecord(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return {ToColourRef(palette().color(QPalette::Text)), 1};
    return m_columns[static_cast<std::size_t>(column)];
}

int CScrollListBox::ReplaceItemText(int row, const std::string& text)
{
    if (row < 0 || row >= count())
        return -1;
    // Both are read before the item goes, as deleting it discards its record and may move the
    // selection.
    const uint32_t colour = RowRecord(row).colour;
    const int selected = GetCurSel();
    setUpdatesEnabled(false);
    // Keeps currentRowChanged from posting a scroll code for a mere change of text.
    const QSignalBlocker quiet(this);
    delete takeItem(row);
    insertItem(row, QString::fromStdString(text));
    AttachRecord(row);
    item(row)->setData(kColourRole, colour);
    if (selected >= 0)
        SetCurSel(selected);
    setUpdatesEnabled(true);
    viewport()->update();
    return row;
}

QRect CScrollListBox::RowRect(int row) const
{
    const QListWidgetItem* row_item = item(row);
    return row_item ? visualItemRect(row_item) : QRect();
}

void CScrollListBox::keyPressEvent(QKeyEvent* event)
{
    // The base class moves the selection and scrolls first, so the posted code finds the list in
    // its new state.
    QListWidget::keyPressEvent(event);
    PostScroll(ScrollCodeForKey(KeyOf(event->key())), 0);
}

void CScrollListBox::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressSink)
        return;
    const QPoint point = parentWidget() ? viewport()->mapTo(parentWidget(), event->position().toPoint())
                                        : event->position().toPoint();
    // Queued because the sink may empty and refill the list, as the spacing dialog's does, which
    // must not happen while the press is still being handled. By then the base class has dealt
    // with the selection, so GetCurSel can be asked for the pressed row.
    QMetaObject::invokeMethod(
        this, [this, point] { if (m_pressSink) m_pressSink(point); }, Qt::QueuedConnection);
}
