#pragma once
// "Go To ...": a part, page or measure number to go to, and "Unify Score":
// what to unify across the score.

#include <array>
#include <functional>

#include <QDialog>

class CSpinArrows;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CGotoDlg final : public QDialog {
public:
    void accept() override;
    enum Kind { kPart = 0, kPage = 1, kMeasure = 2 };

    explicit CGotoDlg(QWidget* parent = nullptr);

    // For each kind: lowest, highest and current value (all 1 at construction).
    std::array<int, 3> m_lowest{1, 1, 1};
    std::array<int, 3> m_highest{1, 1, 1};
    std::array<int, 3> m_value{1, 1, 1};
    bool m_newView = true;

    // The kind chosen, shared by every opening while the program runs.
    static int Kind();
    static void SetKind(int kind);

    void OnInitDialog();
    int DoModal();
    void ChooseKind(int kind);
    QString RangeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int EditValue(int kind) const;
    void ShowKind(int kind);

    std::array<QRadioButton*, 3> m_radios{};
    QLabel* m_range;
    QLabel* m_numberLabel;
    QLineEdit* m_edit;
    CSpinArrows* m_spin;
    QCheckBox* m_newViewCheck;
    int m_shown = 0;
};

class CUnifyScoreDlg final : public QDialog {
public:
    void accept() override;
    explicit CUnifyScoreDlg(QWidget* parent = nullptr);

    bool m_keys = true;
    int m_keyBasis = 1;
    bool m_times = false;
    bool m_clefs = false;
    bool m_parseChanges = false;
    bool m_spacing = false;
    int m_spacingBasis = 0;
    bool m_noLaunch = false;
    // Called when the do-not-launch box is clicked, with its state.
    std::function<void(bool)> onNoLaunch;

    void OnInitDialog();
    int DoModal();
    // Enables the radio groups after their check boxes.
    void UpdateEnabling();

private:
    void ReadControls();
    QCheckBox* m_keysCheck;
    std::array<QRadioButton*, 2> m_keyRadios{};
    QCheckBox* m_timesCheck;
    QCheckBox* m_clefsCheck;
    QCheckBox* m_parseCheck;
    QCheckBox* m_spacingCheck;
    std::array<QRadioButton*, 2> m_spacingRadios{};
    QCheckBox* m_noLaunchCheck;
};
