#pragma once
// The instrument presets hint: how to choose presets in the instrument
// plug-in's editor, with a check box not to show it again.

#include <QDialog>

class QCheckBox;

class CSelectPresetsDlg final : public QDialog {
public:
    explicit CSelectPresetsDlg(QWidget* parent = nullptr);
    // "Don't show this window again", kept as soon as it is clicked.
    bool DontShowAgain() const { return m_dontShow; }
    QCheckBox* DontShowBox() const { return m_check; }

private:
    bool m_dontShow = false;
    QCheckBox* m_check;
};
