#pragma once
// "Expression": the text of an expression mark, picked from the glossary of
// the chosen language or typed, with its definition.

#include <array>
#include <filesystem>
#include <string>

#include <QDialog>

#include "dialogs/instruments/ExpressionList.h"

class QComboBox;
class QLabel;
class QRadioButton;

class CExpressionDlg final : public QDialog {
public:
    void accept() override;
    explicit CExpressionDlg(QWidget* parent = nullptr);

    std::string m_text;
    // The glossary read on opening (the program's file unless set).
    std::filesystem::path m_file;

    // The language chosen, shared by every opening while the program runs.
    static int Language();
    static void SetLanguage(int language);

    void OnInitDialog();
    int DoModal();
    void ChooseLanguage(int language);
    QString Definition() const;
    QComboBox* Combo() const { return m_combo; }

private:
    void FillList();
    void ShowDefinition();

    CExpressionList m_list;
    QComboBox* m_combo;
    std::array<QRadioButton*, 4> m_radios{};
    QLabel* m_definition;
};
