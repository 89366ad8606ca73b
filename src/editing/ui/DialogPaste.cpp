/*
 * Builds the modal paste dialog on Qt widgets and runs it for the editor. The constructor lays out
 * the radios and the check box, takes their opening state from the caller's CPasteDialogValues,
 * and connects the signals last. The click handlers write straight into that caller's object
 * through the m_values reference, so accepting needs no copying step and the values must outlive
 * the dialog. What RunPasteDialog returns tells only whether the dialog was accepted.
 */
#include "editing/ui/DialogPaste.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDialogPaste::CDialogPaste(CPasteDialogValues& values, QWidget* parent) : QDialog(parent), m_values(values)
{
    setWindowTitle("Paste options dialog");
    auto* layout = new QVBoxLayout(this);

    auto* bars = new QGroupBox(this);
    auto* barsLayout = new QVBoxLayout(bars);
    m_insert = new QRadioButton("Insert new bars", bars);
    m_merge = new QRadioButton("Merge with existing bars", bars);
    m_replace = new QRadioButton("Replace existing bars", bars);
    // The group makes its radios exclusive and takes no part in the layout; the dialog is its
    // parent and deletes it.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* button : {m_insert, m_merge, m_replace}) {
        modes->addButton(button);
        barsLayout->addWidget(button);
    }
    layout->addWidget(bars);

    auto* side = new QGroupBox(this);
    auto* sideLayout = new QVBoxLayout(side);
    m_before = new QRadioButton("Paste before the barline", side);
    m_after = new QRadioButton("Paste after the barline", side);
    auto* sides = new QButtonGroup(this);
    for (QRadioButton* button : {m_before, m_after}) {
        sides->addButton(button);
        sideLayout->addWidget(button);
    }
    layout->addWidget(side);

    m_show = new QCheckBox("Show this dialog before each paste", this);
    layout->addWidget(m_show);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    layout->addWidget(buttons);

    // The opening state.
    if (m_values.insertNewBars)
        m_insert->setChecked(true);
    else if (m_values.replace)
        m_replace->setChecked(true);
    else
        m_merge->setChecked(true);
    (m_values.beforeBarline ? m_before : m_after)->setChecked(true);
    m_show->setChecked(true);
    // Needed here because setChecked does not emit clicked, so the enabled state would otherwise
    // stay unset until the first click.
    UpdateBarlineChoice();

    connect(m_before, &QRadioButton::clicked, this, [this] { m_values.beforeBarline = true; });
    connect(m_after, &QRadioButton::clicked, this, [this] { m_values.beforeBarline = false; });
    // Two flags carry three modes: insert is (true, false), merge (false, false), replace (false,
    // true) for insertNewBars and replace. Each handler sets both, so no flag is left over from
    // the previous choice.
    connect(m_insert, &QRadioButton::clicked, this, [this] {
        m_values.insertNewBars = true;
        m_values.replace = false;
        UpdateBarlineChoice();
    });
    connect(m_merge, &QRadioButton::clicked, this, [this] {
        m_values.insertNewBars = false;
        m_values.replace = false;
        UpdateBarlineChoice();
    });
    connect(m_replace, &QRadioButton::clicked, this, [this] {
        m_values.insertNewBars = false;
        m_values.replace = true;
        UpdateBarlineChoice();
    });
    connect(m_show, &QCheckBox::clicked, this, [this](bool checked) { m_values.showDialog = checked; });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Leaves the side radios' checked state and beforeBarline alone, so the earlier side is still
// there when insert is chosen again.
void CDialogPaste::UpdateBarlineChoice()
{
    const bool insert = m_insert->isChecked();
    m_before->setEnabled(insert);
    m_after->setEnabled(insert);
}

// Gives nullptr for kShowDialog too, since that control is a check box and is reached through
// ShowDialogBox().
QRadioButton* CDialogPaste::Radio(int control) const
{
    switch (control) {
    case kBeforeBarline: return m_before;
    case kAfterBarline: return m_after;
    case kInsertBars: return m_insert;
    case kMergeBars: return m_merge;
    case kReplaceBars: return m_replace;
    default: return nullptr;
    }
}

bool CQtEditorDialogs::RunPasteDialog(CPasteDialogValues& values)
{
    CDialogPaste dialog(values, m_parent);
    return dialog.exec() == QDialog::Accepted;
}
