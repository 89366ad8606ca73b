#pragma once
// "Paste options dialog" (resource 308): where a paste at a barline puts the
// fragment's bars. Every click changes the values at once; Cancel keeps
// them and pastes nothing.

#include <QDialog>

#include "editing/EditorDialogs.h"

class QCheckBox;
class QRadioButton;

class CDialogPaste : public QDialog {
public:
    static constexpr int kResourceId = 308;
    enum Control {
        kShowDialog = 2041,
        kBeforeBarline = 2042,
        kAfterBarline = 2043,
        kInsertBars = 2044,
        kMergeBars = 2045,
        kReplaceBars = 2099,
    };

    explicit CDialogPaste(CPasteDialogValues& values, QWidget* parent = nullptr);

    QRadioButton* Radio(int control) const;
    QCheckBox* ShowDialogBox() const { return m_show; }

private:
    void UpdateBarlineChoice();

    CPasteDialogValues& m_values;
    QRadioButton* m_before = nullptr;
    QRadioButton* m_after = nullptr;
    QRadioButton* m_insert = nullptr;
    QRadioButton* m_merge = nullptr;
    QRadioButton* m_replace = nullptr;
    QCheckBox* m_show = nullptr;
};

// The program's editing dialogs on Qt.
class CQtEditorDialogs : public IEditorDialogs {
public:
    explicit CQtEditorDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    bool RunPasteDialog(CPasteDialogValues& values) override;

private:
    QWidget* m_parent;
};
