/*
 * Lets the user tick which rows of a staff list are linked, with the state held in a
 * relink::CRelinkEdit that the dialog shows and forwards clicks to. Load refills the list from the
 * model, and PositionChecks lays a fixed pool of check boxes beside the visible rows, so a box
 * belongs to a screen position and not to a staff. A click goes through OnCheck into the model and
 * marks the changes pending; Apply and OK then pass the chosen scope to the model. OnInitDialog
 * has to run first, since it creates the model the handlers need.
 */
#include "dialogs/layout/ui/RelinkDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/layout/PrevNextSteps.h"
#include "dialogs/layout/RelinkEdit.h"
#include "dialogs/layout/ScrollListRules.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "editing/ScoreEditController.h"

namespace {

const std::vector<int> kTabStops = {86, 140};
// Pixels from the list's right edge to the boxes. The constructor reserves this plus 40 beside the
// list, 64 in all, so the boxes have room there.
constexpr int kCheckColumn = 24;

} // namespace

CRelinkDlg::CRelinkDlg(QWidget* parent)
    : CEMFPrevNextDialog(kDialogId, parent),
      m_list(new CScrollListBox(this)),
      m_scope(new QComboBox(this)),
      m_merge(new QCheckBox(QStringLiteral("Merge with"), this)),
      m_apply(new QPushButton(QStringLiteral("App&ly"), this))
{
    setWindowTitle(QStringLiteral("Re-link parts"));
    for (int k = 0; k < kCheckCount; ++k) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::number(kFirstCheck + k));
        box->hide();
        // setChecked does not emit clicked, so PositionChecks can refresh a box without running
        // OnCheck.
        connect(box, &QCheckBox::clicked, this, [this, k](bool ticked) { OnCheck(k, ticked); });
        m_checks[static_cast<std::size_t>(k)] = box;
    }
    m_scope->setObjectName(QString::number(kScopeCombo));
    m_scope->addItem(QStringLiteral("System"), relink::kScopeSystem);
    m_scope->addItem(QStringLiteral("System +"), relink::kScopeFollowing);
    m_merge->setObjectName(QString::number(kMergeCheck));
    m_apply->setObjectName(QString::number(kApplyButton));
    m_apply->setAutoDefault(false);
    connect(m_apply, &QPushButton::clicked, this, [this] { ApplyChanges(); });
    m_list->SetScrollSink([this](int, int) { PositionChecks(); });
    m_list->setMinimumSize(300, 200);

    auto* column = new QVBoxLayout(this);
    auto* headings = new QHBoxLayout;
    headings->addWidget(new QLabel(QStringLiteral("Part Name & Abbr"), this), 1);
    headings->addWidget(new QLabel(QStringLiteral("Visibility"), this));
    column->addLayout(headings);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addSpacing(kCheckColumn + 40);
    column->addLayout(listRow, 1);
    auto* options = new QHBoxLayout;
    auto* scopeLabel = new QLabel(QStringLiteral("A&pply To"), this);
    scopeLabel->setBuddy(m_scope);
    options->addWidget(scopeLabel);
    options->addWidget(m_scope);
    options->addWidget(m_merge);
    options->addStretch(1);
    options->addWidget(m_apply);
    column->addLayout(options);
    column->addLayout(NavigationRow());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CRelinkDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CRelinkDlg::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

// Defined here because unique_ptr needs the complete CRelinkEdit type to delete it, and the header
// only declares that class.
CRelinkDlg::~CRelinkDlg() = default;

// The model takes m_controller, which must be set by the time the base call returns. Load comes
// last so that the rows are added to a list already configured.
void CRelinkDlg::OnInitDialog()
{
    CEMFPrevNextDialog::OnInitDialog();
    m_model = std::make_unique<relink::CRelinkEdit>(m_controller);
    m_list->SetTabStops(kTabStops);
    m_list->SetStyleFlags(scroll_list::kShortenTexts | scroll_list::kNoRepaint);
    m_list->SetBackgroundColorIndex(CScrollListBox::kButtonFaceColour);
    m_list->SetColumnGap(6);
    m_scope->setCurrentIndex(0);
    Load();
}

// Rereads the model, so ticks not yet applied are dropped and nothing is pending afterwards. Does
// nothing until OnInitDialog has made the model.
void CRelinkDlg::Load()
{
    if (!m_model)
        return;
    m_model->Load();
    m_pending = false;
    m_list->ResetContent();
    for (const std::string& text : m_model->RowTexts())
        m_list->AddString(text);
    PositionChecks();
}

int CRelinkDlg::Scope() const
{
    return m_scope->currentData().toInt();
}

// Box k shows row top + k: scrolled to row 3, box 2 shows row 5. Must run again whenever the list
// scrolls, resizes or is refilled.
void CRelinkDlg::PositionChecks()
{
    const int top = m_list->GetTopIndex();
    const int rows = m_model ? m_model->StaffCount() : 0;
    const int x = m_list->geometry().right() + kCheckColumn;
    for (int k = 0; k < kCheckCount; ++k) {
        QCheckBox* box = m_checks[static_cast<std::size_t>(k)];
        const int row = top + k;
        const QRect rect = m_list->RowRect(row);
        const bool inView = row < rows && rect.isValid() && rect.bottom() <= m_list->viewport()->height();
        // Before the dialog is visible the list has no final geometry, so the view test is ignored
        // then and showEvent places the boxes again.
        if (row >= rows || (!inView && isVisible())) {
            box->hide();
            continue;
        }
        box->setChecked(m_model->IsLinked(row));
        // The boxes are children of the dialog, not of the viewport, so the row's corner is
        // converted to dialog coordinates.
        const QPoint corner = m_list->viewport()->mapTo(this, rect.topLeft());
        box->adjustSize();
        box->move(x, corner.y() + (rect.height() - box->height()) / 2);
        box->show();
        box->raise();
    }
}

void CRelinkDlg::OnCheck(int k, bool ticked)
{
    if (!m_model)
        return;
    const int row = m_list->GetTopIndex() + k;
    if (row < 0 || row >= m_model->StaffCount())
        return;
    m_model->SetLinked(row, ticked);
    m_list->SetCurSel(row);
    m_pending = true;
}

// Pending is cleared by the tick count, not by the result of Apply, and the part is refreshed
// either way.
bool CRelinkDlg::ApplyAndRefresh()
{
    const bool applied = m_model && m_model->Apply(Scope());
    // A wrong number of ticks keeps the changes pending.
    if (m_model && m_model->TickedCount() == m_model->RequiredCount())
        m_pending = false;
    if (m_controller)
        m_controller->RefreshCurrentPart();
    return applied;
}

// Reloads only after a successful apply; otherwise the user's ticks stay for correction.
void CRelinkDlg::ApplyChanges()
{
    if (ApplyAndRefresh())
        Load();
    RedrawView();
    UpdateNavigationButtons(true);
}

void CRelinkDlg::accept()
{
    if (!m_model)
        return;
    const bool applied = m_model->Apply(Scope());
    // A wrong number of ticks keeps the dialog open; without a line there is nothing to apply.
    if (m_model->TickedCount() != m_model->RequiredCount())
        return;
    m_pending = false;
    if (applied && m_controller)
        m_controller->RefreshCurrentPart();
    CEMFPrevNextDialog::accept();
}

void CRelinkDlg::OnNavigated()
{
    Load();
}

// With the merge box ticked, the two system buttons merge instead of moving. This path bypasses
// the base handler, so it checks CanNavigate itself and then reloads the rows.
void CRelinkDlg::OnNavigate(int id)
{
    const bool mergeStep = (id == prev_next::kPreviousSystem || id == prev_next::kNextSystem) && m_merge->isChecked();
    if (!mergeStep) {
        CEMFPrevNextDialog::OnNavigate(id);
        return;
    }
    if (!CanNavigate() || !m_model)
        return;
    m_model->Merge(id == prev_next::kNextSystem);
    RedrawView();
    UpdateNavigationButtons(true);
    Load();
}

void CRelinkDlg::resizeEvent(QResizeEvent* event)
{
    CEMFPrevNextDialog::resizeEvent(event);
    PositionChecks();
}

void CRelinkDlg::showEvent(QShowEvent* event)
{
    CEMFPrevNextDialog::showEvent(event);
    PositionChecks();
}
