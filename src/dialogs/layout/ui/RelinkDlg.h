#pragma once
// "Re-link parts" (dialog 183): which staves of the part the current
// system's staves stand for, ticked beside the rows of the part's staves;
// the previous/next system buttons can merge the line with its neighbour.

#include <array>
#include <memory>

#include "dialogs/layout/ui/EMFPrevNextDialog.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace relink {
class CRelinkEdit;
}

class CRelinkDlg final : public CEMFPrevNextDialog {
public:
    static constexpr int kDialogId = 183;
    static constexpr int kFirstCheck = 1040, kCheckCount = 10;
    static constexpr int kScopeCombo = 1136, kMergeCheck = 1165, kApplyButton = 1028;

    explicit CRelinkDlg(QWidget* parent = nullptr);
    ~CRelinkDlg() override;

    void OnInitDialog() override;
    void OnNavigated() override;
    void ApplyChanges() override;
    void OnNavigate(int id) override;

    // Box k beside the visible rows was clicked.
    void OnCheck(int k, bool ticked);
    // Places the boxes beside the visible rows.
    void PositionChecks();
    CScrollListBox* List() const { return m_list; }
    QCheckBox* Check(int k) const { return m_checks[static_cast<std::size_t>(k)]; }
    QCheckBox* MergeCheck() const { return m_merge; }
    QComboBox* ScopeCombo() const { return m_scope; }
    relink::CRelinkEdit* Model() const { return m_model.get(); }

    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    int Scope() const;
    // Applies and lays the part out again; true when applied.
    bool ApplyAndRefresh();

    std::unique_ptr<relink::CRelinkEdit> m_model;
    CScrollListBox* m_list;
    std::array<QCheckBox*, kCheckCount> m_checks{};
    QComboBox* m_scope;
    QCheckBox* m_merge;
    QPushButton* m_apply;
};
