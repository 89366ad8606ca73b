#pragma once
// Choosing a named template to load, or typing a name to save one under.
// The derived dialogs list the names of their own template file.

#include <string>
#include <vector>

#include <QDialog>

class QComboBox;

// A combo box of template names and the name chosen or typed.
class CTemplateNameDlg : public QDialog {
public:
    // Lists the names; the loader selects the first, the saver none.
    void OnInitDialog();
    int DoModal();
    QComboBox* Combo() const { return m_combo; }

    std::string m_name;

protected:
    CTemplateNameDlg(QWidget* parent, int comboId, bool editable);
    virtual std::vector<std::string> TemplateNames() = 0;

    QComboBox* m_combo;
};

class CLoadTemplateDlg : public CTemplateNameDlg {
public:
    explicit CLoadTemplateDlg(QWidget* parent = nullptr);
    // The chosen name; empty when the list was.
    void accept() override;
};

class CSaveTemplateDlg : public CTemplateNameDlg {
public:
    explicit CSaveTemplateDlg(QWidget* parent = nullptr);
    // Takes the typed name trimmed; a blank name keeps the dialog open.
    void accept() override;
};
