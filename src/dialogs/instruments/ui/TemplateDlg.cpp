/*
 * Two dialogs share one combo box of template names: one picks a name to load, the other takes a
 * name to save under. DoModal fills the list through the virtual TemplateNames, which a derived
 * class supplies, and then runs the dialog. OK copies the combo's text into m_name before the
 * dialog closes, so callers read m_name afterwards.
 */
#include "dialogs/instruments/ui/TemplateDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/layout/ui/DialogFields.h"

CTemplateNameDlg::CTemplateNameDlg(QWidget* parent, int comboId, bool editable)
    : QDialog(parent), m_combo(Named(new QComboBox(this), comboId))
{
    m_combo->setEditable(editable);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
}

// Runs from DoModal and not from the constructor, because a virtual call made while the base is
// being built would not reach the derived TemplateNames.
void CTemplateNameDlg::OnInitDialog()
{
    m_combo->clear();
    for (const std::string& name : TemplateNames())
        m_combo->addItem(QString::fromStdString(name));
    m_combo->model()->sort(0);
    const bool selectFirst = !m_combo->isEditable() && m_combo->count() > 0;
    // Index -1 means no selection, which is also the result for a loader with no names.
    m_combo->setCurrentIndex(selectFirst ? 0 : -1);
    if (m_combo->isEditable())
        m_combo->setEditText(QString());
}

int CTemplateNameDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

CLoadTemplateDlg::CLoadTemplateDlg(QWidget* parent) : CTemplateNameDlg(parent, 2177, false)
{
    setObjectName(QStringLiteral("368"));
    setWindowTitle(QStringLiteral("Select template to load"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_combo);
    layout->addWidget(OkCancel(this));
}

void CLoadTemplateDlg::accept()
{
    m_name = m_combo->currentText().toStdString();
    QDialog::accept();
}

CSaveTemplateDlg::CSaveTemplateDlg(QWidget* parent) : CTemplateNameDlg(parent, 2176, true)
{
    setObjectName(QStringLiteral("369"));
    setWindowTitle(QStringLiteral("Save as template"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("New template name:"), this));
    layout->addWidget(m_combo);
    auto* note =
        new QLabel(QStringLiteral("NOTE: Saving a template will overwrite any existing template with the same name."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(OkCancel(this));
}

void CSaveTemplateDlg::accept()
{
    // Trimming comes before the empty test, so a name of spaces alone counts as blank.
    m_name = m_combo->currentText().trimmed().toStdString();
    if (m_name.empty())
        return;
    QDialog::accept();
}
