/*
 * Runs the popup under the Undo and Redo buttons. Mouse movement over the list selects the rows
 * from the first to the one under the pointer and reports that row to the dialog, which turns it
 * into a status text. A left release hands the number of selected rows to onChoose and closes the
 * dialog with 1; losing activation or being rejected closes it with 2. SetRows has to come before
 * Place, which sizes the window from the rows present.
 */
#include "app/UndoRedoList.h"

#include <algorithm>

#include <QLabel>
#include <QMouseEvent>

#include "score/edit/EditTransaction.h"
#include "platform/StringTable.h"

namespace {

constexpr int kListId = 35018;
constexpr int kStatusId = 35019;
constexpr int kResultClosed = 2;

} // namespace

CMenuListBox::CMenuListBox(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QString::number(kListId));
    setSelectionMode(QAbstractItemView::MultiSelection);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int CMenuListBox::RowHeight() const
{
    // An empty list has no row to measure, so the font height stands in. The result also divides
    // in SelectTo and must stay above zero.
    const int hint = count() ? sizeHintForRow(0) : -1;
    return hint > 0 ? hint : fontMetrics().height() + 2;
}

void CMenuListBox::ResetHover()
{
    m_hovered = -1;
    clearSelection();
}

void CMenuListBox::SelectTo(int y)
{
    if (y < 0 || count() == 0) {
        m_hovered = -1;
        clearSelection();
        return;
    }
    // The list can be scrolled, so the row at the top of the viewport is the base. With row 3 on
    // top, 16-pixel rows and y 40, the hovered row is 3 + 2 = 5, and rows 0 to 5 are selected. A y
    // below the last row counts as the last row.
    const QModelIndex topIndex = indexAt(QPoint(1, 1));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    m_hovered = std::min(top + y / RowHeight(), count() - 1);
    for (int row = 0; row < count(); ++row)
        item(row)->setSelected(row <= m_hovered);
}

void CMenuListBox::mouseMoveEvent(QMouseEvent* event)
{
    SelectTo(static_cast<int>(event->position().y()));
    if (onHover)
        onHover(m_hovered);
}

void CMenuListBox::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the selection follows the hover, not the press
}

void CMenuListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Selects again at the release point, so that onClick reads a row matching the pointer even if
    // no move came first.
    SelectTo(static_cast<int>(event->position().y()));
    if (onClick)
        onClick();
}

// ------------------------------------------------------------ drop-down

CDialogUndoRedo::CDialogUndoRedo(QWidget* parent, int command)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), m_command(command), m_list(new CMenuListBox(this)),
      m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("25003"));
    m_status->setObjectName(QString::number(kStatusId));
    m_status->setAlignment(Qt::AlignCenter);
    m_list->onHover = [this](int hovered) { OnHover(hovered); };
    m_list->onClick = [this] { OnClick(); };
}

void CDialogUndoRedo::SetRows(const std::vector<std::string>& rows)
{
    m_list->clear();
    for (const std::string& row : rows)
        m_list->addItem(QString::fromStdString(row));
}

void CDialogUndoRedo::Place(const QRect& button)
{
    // Twenty rows of 16 pixels show 15: the list is 240 high, the status line starts at 248 and
    // the window is 16 * 16 + 19 = 275 high.
    const int shown = std::min(m_list->count(), kMaxRows);
    const int rowHeight = m_list->RowHeight();
    m_list->setGeometry(0, 0, kWidth, shown * rowHeight);
    m_status->setGeometry(0, shown * rowHeight + 8, kWidth, 14);
    setFixedSize(kWidth, rowHeight * (shown + 1) + 19);
    // QRect's bottom is its last pixel row, so one more pixel puts the popup just below the
    // button.
    move(button.bottomLeft() + QPoint(0, 1));
}

QString CDialogUndoRedo::StatusText() const
{
    return m_status->text();
}

void CDialogUndoRedo::OnHover(int hovered)
{
    if (hovered < 0) {
        m_status->clear();
        return;
    }
    const bool undo = m_command == kUndoListCommand;
    // A single action has its own string without a number. Rows count from 0, so row 4 reads as 5
    // actions.
    if (hovered == 0) {
        m_status->setText(QString::fromStdString(LoadResString(undo ? 61602 : 61603)));
        return;
    }
    QString text = QString::fromStdString(LoadResString(undo ? 61600 : 61601));
    m_status->setText(text.replace(QStringLiteral("%i"), QString::number(hovered + 1)));
}

void CDialogUndoRedo::OnClick()
{
    const int hovered = m_list->GetHovered();
    if (hovered < 0)
        return;
    if (onChoose)
        onChoose(hovered + 1);
    done(1);
}

bool CDialogUndoRedo::event(QEvent* event)
{
    // The visibility test keeps a deactivation that arrives after hiding from ending the dialog
    // twice.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        m_list->ResetHover();
        done(kResultClosed);
        return true;
    }
    return QDialog::event(event);
}

// Escape arrives here too; the base version would close with 0.
void CDialogUndoRedo::reject()
{
    m_list->ResetHover();
    done(kResultClosed);
}
