/*
 * Declares a dialog that edits a TabTuning through one combo box and one label for each possible
 * string, up to TabTuning::kMaxStrings, with an edit field and arrows for the count. The load and
 * save template dialogs each override TemplateNames to supply their list of names. The tuning is a
 * public member, so the code that opens the dialog can reach it directly.
 */
#pragma once
// "Custom tabulature": the number of strings of a tablature staff and the
// pitch of each, with named templates of tunings.

#include <array>
#include <string>
#include <vector>

#include <QDialog>

#include "dialogs/instruments/TemplateFiles.h"
#include "dialogs/instruments/ui/TemplateDlg.h"

class CSpinArrows;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

class CCustTabLoadTemplateDlg final : public CLoadTemplateDlg {
public:
    using CLoadTemplateDlg::CLoadTemplateDlg;
    TabTemplates m_templates;

protected:
    std::vector<std::string> TemplateNames() override;
};

class CCustTabSaveTemplateDlg final : public CSaveTemplateDlg {
public:
    using CSaveTemplateDlg::CSaveTemplateDlg;

protected:
    std::vector<std::string> TemplateNames() override;
};

class CCustTabDlg final : public QDialog {
public:
    explicit CCustTabDlg(QWidget* parent = nullptr);
    void accept() override;
    void reject() override;

    TabTuning m_tuning;

    void OnInitDialog();
    int DoModal();
    void OnLoadTemplate();
    void OnSaveTemplate();
    // The string timer: pending after a pitch change, and its firing.
    bool TimerPending() const;
    void OnTimer();

    QString TemplateName() const;
    // Strings are numbered from 1, so string 1 is m_strings[0]. A number below 1 or above
    // TabTuning::kMaxStrings would index outside the array.
    QComboBox* StringCombo(int string) const { return m_strings[static_cast<std::size_t>(string - 1)]; }
    CSpinArrows* Spin() const { return m_spin; }

private:
    void ReadControls();
    void SetControls();
    void ShowRows();
    void MatchName();

    std::array<QComboBox*, TabTuning::kMaxStrings> m_strings{};
    std::array<QLabel*, TabTuning::kMaxStrings> m_labels{};
    QLineEdit* m_count;
    CSpinArrows* m_spin;
    QLabel* m_templateName;
    QTimer* m_timer;
    TabTemplates m_templates;
    bool m_initialised = false;
};
