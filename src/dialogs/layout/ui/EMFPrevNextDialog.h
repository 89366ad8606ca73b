#pragma once
// The base of the dialogs that work on the score view's current system
// while they stay open: six buttons step through parts, pages and systems
// (asking first what happens to pending changes), and list cells are edited
// in place by an editor moved over them.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

class CScoreEditController;
class CScrollListBox;
class IPropertiesOwner;
class QHBoxLayout;
class QPushButton;

class CEMFPrevNextDialog : public QDialog {
public:
    CEMFPrevNextDialog(int dialogId, QWidget* parent);
    ~CEMFPrevNextDialog() override;

    // Set by the opener before the dialog runs; may be null.
    void SetController(CScoreEditController* controller) { m_controller = controller; }
    CScoreEditController* GetController() const { return m_controller; }
    // The application's settings (setting 769); may be null.
    void SetPreferences(IPropertiesOwner* preferences) { m_preferences = preferences; }
    // Redraws the score view after a step or an edit.
    void SetViewRedraw(std::function<void()> redraw) { m_redraw = std::move(redraw); }

    bool HasPendingChanges() const { return m_pending; }
    void SetPendingChanges(bool pending) { m_pending = pending; }

    virtual void OnInitDialog();
    int DoModal();
    // Disables all six with false; else each by the controller's tests.
    void UpdateNavigationButtons(bool enable);
    QPushButton* NavigationButton(int id) const;
    // A button's step: nothing when CanNavigate says no; otherwise the
    // controller moves (when there is one), the view redraws and
    // OnNavigated runs; the buttons are updated in both cases.
    virtual void OnNavigate(int id);

    virtual void BeginItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell);
    // Whether a step may go on: the answer about pending changes.
    bool CanNavigate();
    // True lets a step go on; setting 769 chooses: 0 ask, 1 apply, else discard.
    virtual bool ConfirmPendingChanges();
    virtual void OnNavigated();
    virtual void ApplyChanges();

protected:
    // The six buttons in a row, for the derived dialog's layout.
    QHBoxLayout* NavigationRow();
    void RedrawView();

    CScoreEditController* m_controller = nullptr;
    IPropertiesOwner* m_preferences = nullptr;
    bool m_pending = false;

private:
    std::array<QPushButton*, 6> m_buttons{};
    std::function<void()> m_redraw;
};

// The cell of the list's selected row in the dialog's coordinates, grown for
// an editor (see scroll_list::EditCell). `stops` are dialog units ended by 0.
// With `byCursor` the column under the pointer (x in the list's viewport) is
// taken and stored with the selected row in `cell`; else the column held there.
struct ListCell {
    int column = 0;
    int row = -1;
};
int HitTestListColumn(QWidget* dialog, CScrollListBox* list, const std::vector<int>& stops, ListCell& cell,
                      QRect& rect, bool byCursor, int cursorX = 0);
// A left press at a point of the dialog: the row under it becomes the
// selection (drawn once) and the column under it is answered, with the
// selected row's cell in `rect`.
int PressListCell(QWidget* dialog, CScrollListBox* list, const std::vector<int>& stops, const QPoint& point,
                  QRect& rect);
// Moves the editor onto the cell, shows it with all its text selected and
// focused; the list is disabled and its selection cleared.
void BeginListItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell);
