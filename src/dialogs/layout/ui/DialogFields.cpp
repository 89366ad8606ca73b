/*
 * Small helpers for dialogs: resource text as a QString, a pair of step arrows, checked reading of
 * typed numbers and a row with OK and Cancel. The readers warn, put the focus back on the field
 * and return false on bad input, and write the caller's value only on success. A caller should
 * therefore stay open when one returns false.
 */
#include "dialogs/layout/ui/DialogFields.h"

#include <algorithm>
#include <string>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

// Shared with the other dialogs that check typed numbers.
constexpr uint32_t kEnterInteger = 94520, kEnterIntegerBetween = 94521, kEnterNumber = 93805;

// Selecting the text lets the next keystroke replace the rejected entry.
void Refuse(QLineEdit* edit)
{
    edit->setFocus();
    edit->selectAll();
}

} // namespace

QString ResText(unsigned id)
{
    return QString::fromStdString(LoadResString(id));
}

CSpinArrows::CSpinArrows(int id, QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int step : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(16, 11);
        // Holding an arrow down repeats the clicked signal, and so the step.
        arrow->setAutoRepeat(true);
        connect(arrow, &QToolButton::clicked, this, [this, step] { Step(step); });
        column->addWidget(arrow);
    }
}

// low must not exceed high, as std::clamp requires. The position is not adjusted here but at the
// next step.
void CSpinArrows::SetRange(int low, int high)
{
    m_low = low;
    m_high = high;
}

void CSpinArrows::Step(int step)
{
    if (!isEnabled())
        return;
    // A handler replaces the built-in stepping entirely; position, range and buddy are then
    // ignored.
    if (m_handler) {
        m_handler(step);
        return;
    }
    // The buddy's number is the position; a step keeps within the range.
    if (m_buddy) {
        bool ok = false;
        const int typed = m_buddy->text().trimmed().toInt(&ok);
        if (ok)
            m_position = typed;
    }
    // With a range of 0 to 10 and 50 typed, a step down gives 49 and is clamped to 10. Text that
    // is no integer leaves the last position as the base.
    const int next = std::clamp(m_position + step, m_low, m_high);
    if (next == m_position)
        return;
    m_position = next;
    if (m_buddy)
        m_buddy->setText(QString::number(next));
}

bool ReadIntegerField(QLineEdit* edit, int& value)
{
    bool ok = false;
    const int read = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage(kEnterInteger, MB_OK | MB_ICONWARNING);
        Refuse(edit);
        return false;
    }
    value = read;
    return true;
}

// Both limits are allowed values. Reading into a local keeps the caller's value intact when the
// range check fails.
bool ReadIntegerField(QLineEdit* edit, int low, int high, int& value)
{
    int read = 0;
    if (!ReadIntegerField(edit, read))
        return false;
    if (read < low || read > high) {
        ShowMessage(kEnterIntegerBetween, MB_OK | MB_ICONWARNING, {std::to_string(low), std::to_string(high)});
        Refuse(edit);
        return false;
    }
    value = read;
    return true;
}

bool ReadNumberField(QLineEdit* edit, double& value)
{
    bool ok = false;
    const double read = edit->text().trimmed().toDouble(&ok);
    if (!ok) {
        ShowMessage(kEnterNumber, MB_OK | MB_ICONWARNING);
        Refuse(edit);
        return false;
    }
    value = read;
    return true;
}

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
