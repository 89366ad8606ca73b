/*
 * Asks for a single name: the caller sets the text before running the dialog and reads it back
 * after OK.
 */
#include "dialogs/instruments/ui/PartNameDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CPartNameDlg::CPartNameDlg(QWidget* parent) : QDialog(parent), m_name(new QLineEdit(this)) {
    setWindowTitle("Part Name");
    m_name->setMaxLength(kMaxName);
    auto* layout = new QFormLayout(this);
    layout->addRow("Part &Name", m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The limit counts UTF-16 units, so GetName can return more than 64 bytes when the name has
// non-ASCII characters.
void CPartNameDlg::SetName(const std::string& name) { m_name->setText(QString::fromStdString(name).left(kMaxName)); }

std::string CPartNameDlg::GetName() const { return m_name->text().toStdString(); }
