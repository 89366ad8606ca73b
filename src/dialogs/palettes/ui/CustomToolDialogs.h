#pragma once
// The small dialogs of the three custom palette tools: the multi-measure
// rest's length, the custom time signature and the custom rhythmic group.

#include <array>
#include <cstdint>

#include <QDialog>

class QLineEdit;

// An integer edit with its spin arrows.
class CPalIntegerEdit;

class CPalCustomDialog : public QDialog {
public:
    // Values in the edits' order; an edit holds any text until OK checks it.
    int Value(int index) const;
    void SetValue(int index, int value);
    QLineEdit* Edit(int index) const;
    void accept() override;

protected:
    CPalCustomDialog(QWidget* parent, int command, const QString& caption);
    void AddEdit(int labelId, int editId, int spinId, int spinMinimum, int spinMaximum);
    void Finish();

private:
    int m_command;
    std::array<CPalIntegerEdit*, 2> m_edits{};
    std::array<int, 2> m_values{};
    int m_count = 0;
};

class CPalCustomRestDlg final : public CPalCustomDialog {
public:
    explicit CPalCustomRestDlg(QWidget* parent = nullptr);
};

class CPalCustomTimeSignatureDlg final : public CPalCustomDialog {
public:
    explicit CPalCustomTimeSignatureDlg(QWidget* parent = nullptr);
};

class CPalCustomRhytmicGroupDlg final : public CPalCustomDialog {
public:
    explicit CPalCustomRhytmicGroupDlg(QWidget* parent = nullptr);
};

// The palette set's dialog for tools 16431, 16497 and 16503: the values in
// and, on OK, out; false on Cancel.
bool RunCustomToolDialog(QWidget* parent, int command, std::array<uint16_t, 5>& values);
