#pragma once
// "Advanced Library Management": export, import, reset to the program's copy,
// clear. The dialog ends with the code of its action: 1 export, 2 import,
// 3 reset, 4 clear, 0 none.

#include <functional>

#include <QDialog>
#include <QString>

class CGuchLibrary;
class QPushButton;

class CGuchAdvancedDlg final : public QDialog {
public:
    // The file dialogs of export (save) and import: a path, empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent, bool save)>;
    // Tests script the choice; null restores the system's file dialogs. Answers the one before.
    static FileChooser SetFileChooser(FileChooser chooser);

    CGuchAdvancedDlg(CGuchLibrary* library, QWidget* parent = nullptr);

    void OnExport();
    void OnImport();
    void OnReset();
    void OnClear();
    int LastAction() const { return m_lastAction; }

    QPushButton* exportButton = nullptr; // 1024
    QPushButton* importButton = nullptr; // 1025
    QPushButton* resetButton = nullptr;  // 1026
    QPushButton* clearButton = nullptr;  // 1027

    // Close and Cancel end with the code of the last action.
    void reject() override { done(m_lastAction); }

private:
    void End(int action);

    CGuchLibrary* m_library;
    int m_lastAction = 0;
};
