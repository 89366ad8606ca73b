/*
 * Asks for the one or two whole numbers that a custom palette tool needs. RunCustomToolDialog
 * picks the dialog for the command, puts the caller's numbers in with SetValue, runs it and copies
 * the numbers back on OK. Each dialog's constructor builds its rows with AddEdit and then closes
 * the layout with Finish. What the user types or steps stays as text in the edit until accept has
 * checked it, and only then reaches m_values, which Value reads.
 */
#include "dialogs/palettes/ui/CustomToolDialogs.h"

#include <algorithm>
#include <memory>
#include <string>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogs/palettes/PaletteSet.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kEnterInteger = 94520, kEnterIntegerBetween = 94521;

QString Text(uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

} // namespace

// The edit and two arrows that step its number within the spin range.
class CPalIntegerEdit final : public QWidget {
public:
    CPalIntegerEdit(QWidget* parent, int editId, int spinId, int minimum, int maximum)
        : QWidget(parent), m_edit(new QLineEdit(this)), m_minimum(minimum), m_maximum(maximum)
    {
        m_edit->setObjectName(QString::number(editId));
        m_edit->setMaximumWidth(60);
        auto* arrows = new QWidget(this);
        arrows->setObjectName(QString::number(spinId));
        auto* column = new QVBoxLayout(arrows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int step : {1, -1}) {
            auto* arrow = new QToolButton(arrows);
            arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            arrow->setFixedSize(16, 11);
            // Without this, a click on an arrow could take the keyboard focus away from the edit.
            arrow->setFocusPolicy(Qt::NoFocus);
            QObject::connect(arrow, &QToolButton::clicked, this, [this, step] { Step(step); });
            column->addWidget(arrow);
        }
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        row->addWidget(m_edit);
        row->addWidget(arrows);
    }
    QLineEdit* Edit() const { return m_edit; }
    // Steps from whatever the edit holds now and limits the result to the spin range: with 1 to
    // 127, stepping up from 127 stays at 127, and stepping down from 500 gives 127. Text that is
    // not a number becomes the minimum.
    void Step(int step)
    {
        bool ok = false;
        const int value = m_edit->text().trimmed().toInt(&ok);
        const int next = ok ? std::clamp(value + step, m_minimum, m_maximum) : m_minimum;
        m_edit->setText(QString::number(next));
    }

private:
    QLineEdit* m_edit;
    int m_minimum, m_maximum;
};

CPalCustomDialog::CPalCustomDialog(QWidget* parent, int command, const QString& caption)
    : QDialog(parent), m_command(command)
{
    setWindowTitle(caption);
    // AddEdit and Finish cast layout() to QGridLayout without a check, so the layout has to be a
    // grid and be set here.
    setLayout(new QGridLayout);
}

// m_count is both the grid row and the slot in m_edits, and it grows by one with each call. The
// array has two slots, so a dialog can call this at most twice. The spin limits bind only the
// arrows; accept takes its range from CPaletteSet, so changing one leaves the other as it was.
void CPalCustomDialog::AddEdit(int labelId, int editId, int spinId, int spinMinimum, int spinMaximum)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* edit = new CPalIntegerEdit(this, editId, spinId, spinMinimum, spinMaximum);
    auto* label = new QLabel(Text(static_cast<uint32_t>(labelId)), this);
    label->setBuddy(edit->Edit());
    grid->addWidget(label, m_count, 0);
    grid->addWidget(edit, m_count, 1);
    m_edits[static_cast<std::size_t>(m_count)] = edit;
    ++m_count;
}

// Call it once, after the last AddEdit: the buttons go into row m_count, just below the edits, and
// the size is fixed from the rows present at that moment.
void CPalCustomDialog::Finish()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Text(94538), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(Text(94539), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, m_count, 0, 1, 2);
    setFixedSize(sizeHint());
}

QLineEdit* CPalCustomDialog::Edit(int index) const
{
    return index >= 0 && index < m_count ? m_edits[static_cast<std::size_t>(index)]->Edit() : nullptr;
}

// Gives the number last stored by SetValue or by a successful accept, not the text now in the
// edit. The index is not checked and must be 0 or 1.
int CPalCustomDialog::Value(int index) const
{
    return m_values[static_cast<std::size_t>(index)];
}

void CPalCustomDialog::SetValue(int index, int value)
{
    m_values[static_cast<std::size_t>(index)] = value;
    // Edit answers null for an index without a row, so the number is then stored but shown
    // nowhere.
    if (QLineEdit* edit = Edit(index))
        edit->setText(QString::number(value));
}

void CPalCustomDialog::accept()
{
    // Every value must be a whole number in the tool's range; the dialog stays open otherwise.
    const CPaletteSet::CustomRange range = CPaletteSet::GetCustomRange(m_command);
    // The numbers are gathered in a copy, so a bad second edit does not leave the first one's new
    // number in m_values.
    std::array<int, 2> values = m_values;
    for (int n = 0; n < m_count; ++n) {
        QLineEdit* edit = Edit(n);
        bool ok = false;
        // Parsing as 64 bits lets a number too big for int reach the range check, and the
        // narrowing to int comes only after that check.
        const qlonglong value = edit->text().trimmed().toLongLong(&ok);
        if (!ok) {
            ShowMessage(kEnterInteger, MB_OK | MB_ICONWARNING);
        } else if (value < range.minimum || value > range.maximum) {
            ShowMessage(kEnterIntegerBetween, MB_OK | MB_ICONWARNING,
                        {std::to_string(range.minimum), std::to_string(range.maximum)});
            ok = false;
        }
        if (!ok) {
            // The first edit that fails ends the check, with its text selected so that typing
            // replaces it.
            edit->setFocus();
            edit->selectAll();
            return;
        }
        values[static_cast<std::size_t>(n)] = static_cast<int>(value);
    }
    m_values = values;
    QDialog::accept();
}

CPalCustomRestDlg::CPalCustomRestDlg(QWidget* parent)
    : CPalCustomDialog(parent, palette_cmd::kMultiRest, Text(94530))
{
    setObjectName(QStringLiteral("146"));
    AddEdit(94531, 1152, 1168, 1, 127);
    Finish();
}

CPalCustomTimeSignatureDlg::CPalCustomTimeSignatureDlg(QWidget* parent)
    : CPalCustomDialog(parent, palette_cmd::kCustomTime, Text(94532))
{
    setObjectName(QStringLiteral("147"));
    AddEdit(94533, 1152, 1168, 1, 64);
    AddEdit(94534, 1153, 1169, 1, 64);
    Finish();
}

CPalCustomRhytmicGroupDlg::CPalCustomRhytmicGroupDlg(QWidget* parent)
    : CPalCustomDialog(parent, palette_cmd::kCustomGroup, Text(94535))
{
    setObjectName(QStringLiteral("148"));
    AddEdit(94536, 1152, 1168, 1, 64);
    AddEdit(94537, 1153, 1169, 1, 64);
    Finish();
}

bool RunCustomToolDialog(QWidget* parent, int command, std::array<uint16_t, 5>& values)
{
    // Index of the tool's first number in the shared array: the rest length is in slot 0, the time
    // signature in 1 and 2, the rhythmic group in 3 and 4.
    int first = 0;
    std::unique_ptr<CPalCustomDialog> dialog;
    switch (command) {
    case palette_cmd::kMultiRest: dialog = std::make_unique<CPalCustomRestDlg>(parent); first = 0; break;
    case palette_cmd::kCustomTime: dialog = std::make_unique<CPalCustomTimeSignatureDlg>(parent); first = 1; break;
    case palette_cmd::kCustomGroup: dialog = std::make_unique<CPalCustomRhytmicGroupDlg>(parent); first = 3; break;
    // Any other command shows no dialog and gives the same answer as Cancel.
    default: return false;
    }
    const int count = command == palette_cmd::kMultiRest ? 1 : 2;
    for (int n = 0; n < count; ++n)
        dialog->SetValue(n, values[static_cast<std::size_t>(first + n)]);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // Only the tool's own slots are written, and only after OK; on Cancel the array stays as it
    // came in.
    for (int n = 0; n < count; ++n)
        values[static_cast<std::size_t>(first + n)] = static_cast<uint16_t>(dialog->Value(n));
    return true;
}
