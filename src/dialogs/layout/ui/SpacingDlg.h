#pragma once
// "Spacing" (dialog 312): the top, bottom and line distances of each staff
// of the current line, edited in place in the list, and the line's system
// spacing and top offset; every change shows in the score at once.

#include <array>
#include <memory>

#include "dialogs/layout/ui/EMFPrevNextDialog.h"

class CSpinArrows;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace staff_spacing {
class CSpacingEdit;
}

class CENFSpacingDlg final : public CEMFPrevNextDialog {
public:
    static constexpr int kDialogId = 312;
    static constexpr int kTopEdit = 1152, kBottomEdit = 1153, kLineEdit = 1154, kSpacingEdit = 1155,
                         kOffsetEdit = 1156;
    static constexpr int kCopyChoice = 1138, kCopyButton = 1028;

    explicit CENFSpacingDlg(QWidget* parent = nullptr);
    ~CENFSpacingDlg() override;

    void OnInitDialog() override;
    bool ConfirmPendingChanges() override;
    void OnNavigated() override;

    // A left press at a point of the dialog (forwarded by the list too).
    void OnLeftPress(const QPoint& point);
    void OnCopy();
    bool IsRowEditShown() const;
    int EditedRow() const;
    bool IsInitialised() const { return m_initialised; }
    CScrollListBox* List() const { return m_list; }
    QLineEdit* Edit(int id) const;
    CSpinArrows* Spin(int id) const;
    staff_spacing::CSpacingEdit* Model() const { return m_model.get(); }

    void accept() override;
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FillRows();
    void ShowValues();
    void SetSpinPositions();
    void ReadValues();
    void OnValueChanged(int id);
    void EndRowEdit();
    void StepSpin(int index, int step);

    std::unique_ptr<staff_spacing::CSpacingEdit> m_model;
    CScrollListBox* m_list;
    std::array<QLineEdit*, 5> m_edits{};
    std::array<CSpinArrows*, 5> m_spins{};
    QComboBox* m_copyChoice;
    QPushButton* m_copy;
    int m_units = 0;
    int m_editor = -1; // index 0-2 of the row editor shown
    bool m_initialised = false;
};
