/*
 * Edits staff and system spacings through a CSpacingEdit model, in five text fields with spin
 * arrows. The first three fields float over a cell of the pressed list row; the other two stay in
 * the layout. A typed text or a spin step ends in OnValueChanged, which reads the fields into the
 * model, previews it, redraws the view and realigns the spins. The model exists from OnInitDialog
 * on, and the methods that use it check for it first.
 */
#include "dialogs/layout/ui/SpacingDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/layout/StaffSpacingEdit.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr unsigned kUnitSetting = 48;
// Six stops make seven columns, counted from 0; columns 3 to 5 are edited in place. OnLeftPress
// hands these stops to PressListCell, so they must stay the ones given to the list.
const std::vector<int> kSpacingTabStops = {15, 66, 94, 143, 200, 255};
constexpr uint32_t kListStyle = 0x15;

// Spins 2061 to 2065: range, scale of the position, format of the text.
struct SpinRule {
    int id;
    int low;
    int high;
    double scale;
    const char* format;
};
// A position is the value times the scale, and the format shows as many decimals as the scale
// resolves: with scale 10, 12.5 is position 125, and one step up gives 126, shown as 12.6. The
// order matters, as an index here also picks the edit, the spin arrows and the entry in the values
// arrays.
constexpr SpinRule kSpins[] = {
    {2061, 1, 1000, 10, "%.1lf"}, {2062, 1, 1000, 10, "%.1lf"}, {2063, 1, 1000, 100, "%.02f"},
    {2064, 1, 100, 10, "%.1lf"},  {2065, -3200, 3200, 1, "%.0lf"},
};

QString Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

int Position(double value, double scale)
{
    // 0.57 * 100 comes out just below 57, and a plain cast would give 56. The clamp keeps the cast
    // within the range of int.
    const double scaled = std::round(value * scale);
    return static_cast<int>(std::clamp(scaled, -2.0e9, 2.0e9));
}

} // namespace

CENFSpacingDlg::CENFSpacingDlg(QWidget* parent)
    : CEMFPrevNextDialog(kDialogId, parent),
      m_list(new CScrollListBox(this)),
      m_copyChoice(new QComboBox(this)),
      m_copy(new QPushButton(QStringLiteral("Copy"), this))
{
    setWindowTitle(QStringLiteral("Spacing"));
    for (int i = 0; i < 5; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(kTopEdit + i));
        m_edits[static_cast<std::size_t>(i)] = edit;
        auto* spin = new CSpinArrows(kSpins[i].id, this);
        spin->SetRange(kSpins[i].low, kSpins[i].high);
        spin->SetBuddy(edit);
        spin->SetStepHandler([this, i](int step) { StepSpin(i, step); });
        m_spins[static_cast<std::size_t>(i)] = spin;
        connect(edit, &QLineEdit::textChanged, this, [this, i] { OnValueChanged(kTopEdit + i); });
        // The row fields are left out of the layout and stay hidden until OnLeftPress puts one
        // over a cell.
        if (i < 3) {
            edit->hide();
            spin->hide();
        }
    }
    m_copyChoice->setObjectName(QString::number(kCopyChoice));
    m_copyChoice->addItems({QStringLiteral("Next systems"), QStringLiteral("All systems")});
    // Starts on "All systems". OnCopy goes by the index, so the order of the two entries counts.
    m_copyChoice->setCurrentIndex(1);
    m_copy->setObjectName(QString::number(kCopyButton));
    // Without this, Enter could trigger Copy instead of OK.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, [this] { OnCopy(); });
    m_list->SetPressSink([this](QPoint point) { OnLeftPress(point); });
    m_list->setMinimumSize(520, 180);

    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Part Name    &    Abbr"), this));
    column->addWidget(m_list, 1);
    auto* values = new QGridLayout;
    const auto addValue = [&](int row, const QString& label, int index) {
        values->addWidget(new QLabel(label, this), row, 0);
        values->addWidget(m_edits[static_cast<std::size_t>(index)], row, 1);
        values->addWidget(m_spins[static_cast<std::size_t>(index)], row, 2);
    };
    addValue(0, QStringLiteral("System Spacing:"), 3);
    addValue(1, QStringLiteral("System Top offset:"), 4);
    auto* middle = new QHBoxLayout;
    middle->addLayout(values);
    auto* group = new QGroupBox(QStringLiteral("Copy settings to:"), this);
    auto* groupRow = new QHBoxLayout(group);
    groupRow->addWidget(m_copyChoice);
    groupRow->addWidget(m_copy);
    middle->addWidget(group);
    column->addLayout(middle);
    column->addLayout(NavigationRow());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CENFSpacingDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CENFSpacingDlg::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

CENFSpacingDlg::~CENFSpacingDlg() = default;

QLineEdit* CENFSpacingDlg::Edit(int id) const
{
    // The edits have consecutive ids from kTopEdit, in the order of kSpins.
    return id >= kTopEdit && id <= kOffsetEdit ? m_edits[static_cast<std::size_t>(id - kTopEdit)] : nullptr;
}

CSpinArrows* CENFSpacingDlg::Spin(int id) const
{
    for (int i = 0; i < 5; ++i)
        if (kSpins[i].id == id)
            return m_spins[static_cast<std::size_t>(i)];
    return nullptr;
}

void CENFSpacingDlg::OnInitDialog()
{
    CEMFPrevNextDialog::OnInitDialog();
    m_units = m_preferences ? m_preferences->GetPrefInt(kUnitSetting) : 0;
    m_list->ResetContent();
    m_list->SetTabStops(kSpacingTabStops);
    m_list->SetStyleFlags(kListStyle);
    m_list->SetBackgroundColorIndex(CScrollListBox::kButtonFaceColour);
    m_list->SetColumnGap(6);
    // Must come before OnNavigated, which does nothing without a model.
    m_model = std::make_unique<staff_spacing::CSpacingEdit>(m_controller, m_units);
    OnNavigated();
    m_initialised = true;
}

void CENFSpacingDlg::FillRows()
{
    m_list->ResetContent();
    if (!m_model)
        return;
    for (const std::string& text : m_model->RowTexts())
        m_list->AddString(text);
}

void CENFSpacingDlg::ShowValues()
{
    if (!m_model)
        return;
    const double values[] = {m_model->m_top, m_model->m_bottom, m_model->m_line, m_model->m_systemSpacing,
                             m_model->m_topOffset};
    for (int i = 0; i < 5; ++i) {
        // OnValueChanged reads all five fields, so without the blocker the first setText could
        // write texts not yet refreshed back into the model.
        const QSignalBlocker quiet(m_edits[static_cast<std::size_t>(i)]);
        m_edits[static_cast<std::size_t>(i)]->setText(Format(kSpins[i].format, values[i]));
    }
}

void CENFSpacingDlg::SetSpinPositions()
{
    if (!m_model)
        return;
    const double values[] = {m_model->m_top, m_model->m_bottom, m_model->m_line, m_model->m_systemSpacing,
                             m_model->m_topOffset};
    for (int i = 0; i < 5; ++i)
        m_spins[static_cast<std::size_t>(i)]->SetPos(Position(values[i], kSpins[i].scale));
}

// The model takes values as displayed: 7.26 is shown as 7.3 and read back as 7.3. The spin ranges
// are not applied to typed numbers.
void CENFSpacingDlg::ReadValues()
{
    if (!m_model)
        return;
    double* targets[] = {&m_model->m_top, &m_model->m_bottom, &m_model->m_line, &m_model->m_systemSpacing,
                         &m_model->m_topOffset};
    // A text that is no number keeps the value held for the field.
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        const double value = m_edits[static_cast<std::size_t>(i)]->text().trimmed().toDouble(&ok);
        if (ok && std::isfinite(value))
            *targets[i] = value;
    }
}

void CENFSpacingDlg::OnValueChanged(int id)
{
    if (!m_initialised || !m_model)
        return;
    // A row field counts while it is visible or is the open editor; a change to a hidden one is
    // ignored.
    if (id < kSpacingEdit && !Edit(id)->isVisible() && m_editor != id - kTopEdit)
        return;
    ReadValues();
    m_model->Preview();
    RedrawView();
    SetSpinPositions();
}

void CENFSpacingDlg::StepSpin(int index, int step)
{
    CSpinArrows* spin = m_spins[static_cast<std::size_t>(index)];
    const SpinRule& rule = kSpins[index];
    // At the end of the range the text can come out unchanged, and then no preview runs: System
    // Spacing stops at position 100, shown as 10.0.
    const int position = std::clamp(spin->Pos() + step, rule.low, rule.high);
    spin->SetPos(position);
    // The edit's change runs the preview.
    m_edits[static_cast<std::size_t>(index)]->setText(Format(rule.format, position / rule.scale));
}

bool CENFSpacingDlg::IsRowEditShown() const
{
    return m_editor >= 0;
}

int CENFSpacingDlg::EditedRow() const
{
    return m_model ? m_model->EditedRow() : -1;
}

void CENFSpacingDlg::EndRowEdit()
{
    for (int i = 0; i < 3; ++i) {
        m_edits[static_cast<std::size_t>(i)]->hide();
        m_spins[static_cast<std::size_t>(i)]->hide();
    }
    m_editor = -1;
    // Refilling drops the selection, so the edited row is selected again afterwards.
    FillRows();
    m_list->SetCurSel(EditedRow());
    m_list->setEnabled(true);
}

void CENFSpacingDlg::OnLeftPress(const QPoint& point)
{
    if (!m_model)
        return;
    // Closing the open edit refills the list, so it comes before the new cell and row are looked
    // up.
    if (IsRowEditShown())
        EndRowEdit();
    QRect rect;
    const int column = PressListCell(this, m_list, kSpacingTabStops, point, rect);
    const int selected = m_list->GetCurSel();
    if (selected < 0 || m_list->IsItemEnabled(selected) != 1 || column < 3 || column > 5)
        return;
    if (!m_model->BeginRowEdit(selected))
        return;
    // Columns 3, 4 and 5 become fields 0, 1 and 2: top, bottom and line.
    const int index = column - 3;
    m_list->viewport()->update();
    ShowValues();
    QLineEdit* editor = m_edits[static_cast<std::size_t>(index)];
    BeginItemEdit(m_list, editor, rect);
    m_editor = index;
    CSpinArrows* spin = m_spins[static_cast<std::size_t>(index)];
    spin->adjustSize();
    // QRect::right() is the cell's last pixel, so the arrows start just beside it.
    spin->move(rect.right() + 1, rect.top());
    spin->show();
    spin->raise();
    SetSpinPositions();
}

void CENFSpacingDlg::mousePressEvent(QMouseEvent* event)
{
    CEMFPrevNextDialog::mousePressEvent(event);
    // The list is a child of the dialog, so these points and the press sink's share the same
    // coordinates.
    if (event->button() == Qt::LeftButton)
        OnLeftPress(event->position().toPoint());
}

void CENFSpacingDlg::OnCopy()
{
    if (!m_model)
        return;
    // Typed values have to be in the model before the copy, which is made by the model.
    ReadValues();
    if (IsRowEditShown())
        EndRowEdit();
    m_model->Copy(m_copyChoice->currentIndex() == 0 ? staff_spacing::CopyScope::NextSystems
                                                    : staff_spacing::CopyScope::AllSystems);
    FillRows();
    ShowValues();
    SetSpinPositions();
    RedrawView();
    UpdateNavigationButtons(true);
}

// Commits without asking; the result is true in each case, so it holds nothing up.
bool CENFSpacingDlg::ConfirmPendingChanges()
{
    if (IsRowEditShown())
        EndRowEdit();
    if (m_model) {
        m_model->ForgetEditedRow();
        m_model->Commit();
    }
    return true;
}

// Also does the first fill, from OnInitDialog. Load comes first because rows, fields and spins are
// taken from the model.
void CENFSpacingDlg::OnNavigated()
{
    if (!m_model)
        return;
    m_model->Load();
    FillRows();
    ShowValues();
    SetSpinPositions();
}

void CENFSpacingDlg::accept()
{
    // While a cell is being edited, OK closes the edit and leaves the dialog open; the next OK
    // commits.
    if (IsRowEditShown()) {
        EndRowEdit();
        return;
    }
    if (m_model)
        m_model->Commit();
    CEMFPrevNextDialog::accept();
}

// Unlike accept, a single Cancel ends both the row edit and the dialog. The redraw follows the
// model's Cancel so that the view does not keep the state before it.
void CENFSpacingDlg::reject()
{
    if (IsRowEditShown())
        EndRowEdit();
    if (m_model)
        m_model->Cancel();
    RedrawView();
    CEMFPrevNextDialog::reject();
}
