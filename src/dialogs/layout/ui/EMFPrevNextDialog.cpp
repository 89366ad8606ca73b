/*
 * Steps a score controller from six buttons and places an editor over a list cell. A click first
 * settles pending changes, then moves the controller, redraws the view, calls the derived dialog's
 * hook and refreshes the buttons. The free functions turn a mouse press into a selected row, a
 * column and a cell rectangle in dialog coordinates, which is the rectangle BeginListItemEdit
 * expects for an editor that is a child of that dialog.
 */
#include "dialogs/layout/ui/EMFPrevNextDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/layout/PrevNextSteps.h"
#include "dialogs/layout/ScrollListRules.h"
#include "dialogs/layout/ui/ScrollListBox.h"

namespace {

// The order follows the button ids from kFirstButton up, since the constructor pairs text and id
// by index.
constexpr const char* kButtonTexts[] = {"<< Prev Pa&rt",   "<< Prev Pag&e", "<< Prev S&ystem",
                                        "Next &System >>", "Next Pa&ge >>", "Next &Part >>"};

} // namespace

CEMFPrevNextDialog::CEMFPrevNextDialog(int dialogId, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(dialogId));
    for (int i = 0; i < 6; ++i) {
        const int id = prev_next::kFirstButton + i;
        auto* button = new QPushButton(QString::fromUtf8(kButtonTexts[i]), this);
        button->setObjectName(QString::number(id));
        // Otherwise Enter, pressed in a field of the dialog, could trigger a navigation button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id] { OnNavigate(id); });
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
}

CEMFPrevNextDialog::~CEMFPrevNextDialog() = default;

QHBoxLayout* CEMFPrevNextDialog::NavigationRow()
{
    auto* row = new QHBoxLayout;
    for (QPushButton* button : m_buttons)
        row->addWidget(button);
    return row;
}

QPushButton* CEMFPrevNextDialog::NavigationButton(int id) const
{
    if (id < prev_next::kFirstButton || id > prev_next::kLastButton)
        return nullptr;
    return m_buttons[static_cast<std::size_t>(id - prev_next::kFirstButton)];
}

void CEMFPrevNextDialog::OnInitDialog()
{
    UpdateNavigationButtons(true);
}

int CEMFPrevNextDialog::DoModal()
{
    // This is virtual and runs before the dialog shows, so a derived dialog can fill its controls
    // here.
    OnInitDialog();
    return exec();
}

void CEMFPrevNextDialog::UpdateNavigationButtons(bool enable)
{
    for (int id = prev_next::kFirstButton; id <= prev_next::kLastButton; ++id)
        NavigationButton(id)->setEnabled(enable && prev_next::CanStep(m_controller, id));
}

void CEMFPrevNextDialog::RedrawView()
{
    if (m_redraw)
        m_redraw();
}

void CEMFPrevNextDialog::OnNavigate(int id)
{
    // The question comes before the step, so that ApplyChanges still runs with the controller on
    // the system that was edited.
    if (!CanNavigate())
        return;
    if (m_controller) {
        prev_next::Step(m_controller, id);
        RedrawView();
        OnNavigated();
    }
    // CanStep depends on where the controller stands now, so the buttons are tested again after
    // the move.
    UpdateNavigationButtons(true);
}

void CEMFPrevNextDialog::BeginItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell)
{
    BeginListItemEdit(list, editor, cell);
}

void BeginListItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell)
{
    if (!list || !editor)
        return;
    editor->setGeometry(cell);
    editor->show();
    editor->raise();
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->selectAll();
        edit->end(true);
    }
    // The focus moves before the list is disabled; disabling a focused list would make Qt pass the
    // focus on by itself.
    editor->setFocus();
    editor->update();
    list->setEnabled(false);
    list->clearSelection();
}

bool CEMFPrevNextDialog::CanNavigate()
{
    return ConfirmPendingChanges();
}

bool CEMFPrevNextDialog::ConfirmPendingChanges()
{
    return prev_next::ConfirmPendingChanges(m_pending, m_preferences, [this] { ApplyChanges(); });
}

void CEMFPrevNextDialog::OnNavigated() {}

void CEMFPrevNextDialog::ApplyChanges() {}

int HitTestListColumn(QWidget* dialog, CScrollListBox* list, const std::vector<int>& stops, ListCell& cell,
                      QRect& rect, bool byCursor, int cursorX)
{
    if (!dialog || !list)
        return -1;
    const int selected = list->GetCurSel();
    const QRect row = list->RowRect(selected);
    std::vector<int> pixels;
    for (const int stop : stops) {
        // The 0 only ends the list and is not a column stop.
        if (stop == 0)
            break;
        pixels.push_back(DialogUnitsToPixels(dialog, stop));
    }
    const int column = byCursor ? scroll_list::ColumnAt(pixels, cursorX - row.left()) : cell.column;
    const QPoint corner = list->viewport()->mapTo(dialog, row.topLeft());
    // Right and bottom are exclusive here: x 20 and width 100 give 120, where QRect::right() would
    // say 119.
    const scroll_list::PixelRect inDialog{corner.x(), corner.y(), corner.x() + row.width(), corner.y() + row.height()};
    const scroll_list::PixelRect edit = scroll_list::EditCell(inDialog, pixels, column);
    rect = QRect(edit.left, edit.top, scroll_list::Width(edit), scroll_list::Height(edit));
    if (byCursor) {
        cell.column = column;
        cell.row = selected;
    }
    return column;
}

int PressListCell(QWidget* dialog, CScrollListBox* list, const std::vector<int>& stops, const QPoint& point,
                  QRect& rect)
{
    if (!dialog || !list)
        return -1;
    const QPoint inList = list->viewport()->mapFrom(dialog, point);
    const int row = list->indexAt(inList).row();
    // A press below the last row finds no row and keeps the selection, so the answer then
    // describes the row selected before.
    if (row >= 0) {
        list->setUpdatesEnabled(false);
        list->SetCurSel(row);
        list->setUpdatesEnabled(true);
    }
    ListCell cell;
    return HitTestListColumn(dialog, list, stops, cell, rect, true, inList.x());
}
