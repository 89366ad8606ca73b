/*
 * Shows a CSystemEdit model as list rows with check boxes and in-place cell editors, and sends
 * clicks and edits back to that model. OnInitDialog creates the model, so until it has run the
 * handlers find none and return. Fill makes the rows anew; Rebuild rewrites those of the current
 * part and then refreshes columns, boxes and buttons. A non-null m_editor means a cell is being
 * edited, which CommitEditor stores and EndEdit(false) drops. RunApply is the common way into the
 * score for Apply, OK, insert and remove. m_filling silences the combo and selection handlers
 * while the code itself changes those widgets.
 */
#include "dialogs/layout/ui/SystemDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "score/records/InstrumentTable.h"
#include "dialogs/layout/ScrollListRules.h"
#include "dialogs/layout/SystemManagerEdit.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "editing/ScoreEditController.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "settings/PropertiesOwner.h"

using namespace system_manager;

namespace {

// Column starts in dialog units, shared by the list and by the hit tests that place the cell
// editors. The headings in the constructor repeat the same numbers as literals, so a changed stop
// has to be changed there too.
const std::vector<int> kSystemTabStops = {12, 66, 91, 149, 208, 266, 325};
constexpr int kNameStop = 66, kAbbreviationStop = 91;
constexpr int kCheckGap = 8;
constexpr int kNameLimit = 127, kAbbreviationLimit = 15;

// Carries the request from the opener to the next constructor call, so it must be set before the
// dialog object is made. It is shared by all instances.
bool g_insertRequest = false;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void CEMFSystemDlg::SetInsertRequest(bool insert)
{
    g_insertRequest = insert;
}

// Builds and wires the widgets without any score data. The numeric control ids become object
// names, which Button() later searches for. Handlers wired here can fire before OnInitDialog,
// hence their checks for a null model.
CEMFSystemDlg::CEMFSystemDlg(QWidget* parent)
    : CEMFPrevNextDialog(kDialogId, parent),
      m_list(new CScrollListBox(this)),
      m_visibility(new QCheckBox(QStringLiteral("Visibility"), this)),
      m_names(new QCheckBox(QStringLiteral("Part names"), this)),
      m_voices(new QCheckBox(QStringLiteral("Voices"), this)),
      m_mode(new QComboBox(this)),
      m_scope(new QComboBox(this)),
      m_nameEditor(new QComboBox(this)),
      m_abbreviationEditor(new QLineEdit(this)),
      m_voiceEditor(new QComboBox(this)),
      m_filler(new QLabel(this))
{
    // Taken over and cleared at once, so one request opens one dialog in Super mode and the next
    // one starts in Active mode again.
    m_superMode = g_insertRequest;
    g_insertRequest = false;
    setWindowTitle(QStringLiteral("System Manager"));
    for (int k = 0; k < kRowChecks; ++k) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::number(kFirstRowCheck + k));
        box->hide();
        // Wired to clicked rather than toggled: setChecked from the update methods does not emit
        // clicked, so refreshing a box never comes back here as a user change. The voice and
        // aspect boxes rely on the same thing.
        connect(box, &QCheckBox::clicked, this, [this, k](bool ticked) { OnRowCheck(k, ticked); });
        m_rowChecks[static_cast<std::size_t>(k)] = box;
    }
    for (int v = 0; v < 4; ++v) {
        auto* box = new QCheckBox(QStringLiteral("Voice %1").arg(v + 1), this);
        box->setObjectName(QString::number(kFirstVoiceCheck + v));
        connect(box, &QCheckBox::clicked, this, [this, v](bool ticked) { OnVoiceCheck(v, ticked); });
        m_voiceChecks[static_cast<std::size_t>(v)] = box;
    }
    const std::pair<QCheckBox*, int> aspects[] = {
        {m_visibility, kVisibilityCheck}, {m_names, kNamesCheck}, {m_voices, kVoicesCheck}};
    for (const auto& [box, id] : aspects) {
        box->setObjectName(QString::number(id));
        connect(box, &QCheckBox::clicked, this, [this, id = id](bool ticked) { OnAspectCheck(id, ticked); });
    }
    m_mode->setObjectName(QString::number(kModeCombo));
    m_mode->addItem(QStringLiteral("Active"), 128);
    m_mode->addItem(QStringLiteral("Super"), 8);
    m_scope->setObjectName(QString::number(kScopeCombo));
    // The item order must match the Scope enum, because the handler below casts the index straight
    // to Scope. The codes are stored as item data and are not read in that handler.
    for (const auto& [text, code] : {std::pair{"System", 128}, {"System +", 4}, {"Score \\ Part", 32},
                                     {"Super System", 8}, {"All", 16}})
        m_scope->addItem(QString::fromUtf8(text), code);
    // Adding the first item selects it by itself. Both combos go back to no selection before the
    // handlers are connected, and OnInitDialog makes the real choice under m_filling.
    m_mode->setCurrentIndex(-1);
    m_scope->setCurrentIndex(-1);
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !m_model || index < 0)
            return;
        m_model->SetMode(index == 1 ? kSuper : kActive);
        Rebuild();
    });
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !m_model || index < 0)
            return;
        m_model->SetScope(static_cast<Scope>(index));
        UpdateButtons();
        Rebuild();
    });
    // The filter sees the focus arrive in either combo, so that an open cell edit is stored before
    // the user can change mode or scope.
    m_mode->installEventFilter(this);
    m_scope->installEventFilter(this);

    m_nameEditor->setObjectName(QString::number(kNameEditor));
    m_nameEditor->setEditable(true);
    // Typed text stays out of the drop-down list; the name reaches the model through EndEdit, not
    // through the combo's items.
    m_nameEditor->setInsertPolicy(QComboBox::NoInsert);
    m_abbreviationEditor->setObjectName(QString::number(kAbbreviationEditor));
    m_voiceEditor->setObjectName(QString::number(kVoiceEditor));
    for (QWidget* editor : {static_cast<QWidget*>(m_nameEditor), static_cast<QWidget*>(m_abbreviationEditor),
                            static_cast<QWidget*>(m_voiceEditor)})
        editor->hide();
    m_filler->setObjectName(QString::number(kFiller));

    // The row boxes are children of the dialog, not of the list, so they do not scroll with the
    // rows and have to be placed again after each scroll.
    m_list->SetScrollSink([this](int, int) { PositionRowChecks(); });
    m_list->SetPressSink([this](QPoint point) { OnListPress(point); });
    m_list->setMinimumSize(560, 220);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] {
        if (!m_filling) {
            UpdateStaffButtons();
            UpdateVoiceChecks();
        }
    });

    auto* column = new QVBoxLayout(this);
    auto* headings = new QHBoxLayout;
    headings->addSpacing(DialogUnitsToPixels(this, 12));
    // Widths are the differences of the tab stops: the first heading spans name and abbreviation,
    // 91 - 12 = 79 units, and Voice 1 takes 149 - 91 = 58.
    const std::pair<const char*, int> titles[] = {{"Part Name    &    Abbr", 91 - 12}, {"Voice 1", 149 - 91},
                                                  {"Voice 2", 208 - 149},           {"Voice 3", 266 - 208},
                                                  {"Voice 4", 325 - 266}};
    for (const auto& [text, width] : titles) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setFixedWidth(DialogUnitsToPixels(this, width));
        headings->addWidget(label);
    }
    headings->addStretch(1);
    headings->addWidget(new QLabel(QStringLiteral("Visibility"), this));
    column->addLayout(headings);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    // Keeps 38 pixels free to the right of the list, the strip where PositionRowChecks puts the
    // row boxes, 8 pixels from the list's edge.
    listRow->addSpacing(kCheckGap + 30);
    column->addLayout(listRow, 1);

    auto* voiceRow = new QHBoxLayout;
    voiceRow->addWidget(new QLabel(QStringLiteral("Keep:"), this));
    for (QCheckBox* box : m_voiceChecks)
        voiceRow->addWidget(box);
    voiceRow->addStretch(1);
    column->addLayout(voiceRow);

    auto* middle = new QHBoxLayout;
    auto* group = new QGroupBox(QStringLiteral("Apply"), this);
    auto* groupRow = new QHBoxLayout(group);
    m_visibility->setParent(group);
    m_names->setParent(group);
    m_voices->setParent(group);
    groupRow->addWidget(m_visibility);
    groupRow->addWidget(m_names);
    groupRow->addWidget(m_voices);
    middle->addWidget(group);
    auto* choices = new QGridLayout;
    auto* modeLabel = new QLabel(QStringLiteral("Controlling &System"), this);
    modeLabel->setBuddy(m_mode);
    auto* scopeLabel = new QLabel(QStringLiteral("A&pply To"), this);
    scopeLabel->setBuddy(m_scope);
    choices->addWidget(modeLabel, 0, 0);
    choices->addWidget(m_mode, 0, 1);
    choices->addWidget(scopeLabel, 1, 0);
    choices->addWidget(m_scope, 1, 1);
    middle->addLayout(choices);
    middle->addStretch(1);
    column->addLayout(middle);

    const std::pair<int, const char*> staffButtons[] = {
        {kInsertAbove, "Insert &Above"}, {kInsertBelow, "Insert &Below"}, {kRemove, "&Remove"},
        {kAddPart, "Add Part"},          {kTemplates, "Open Instrument Templates"},
        {kFormatScore, "Format Score"}};
    auto* staffRow = new QHBoxLayout;
    for (const auto& [id, text] : staffButtons) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(id));
        // Without this a focused push button would become the default one in a QDialog and take
        // the Enter key; here Enter is meant for OK.
        button->setAutoDefault(false);
        staffRow->addWidget(button);
    }
    staffRow->addStretch(1);
    column->addLayout(staffRow);
    column->addLayout(NavigationRow());

    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> closing[] = {
        {kApplyToNew, "Apply to &New"}, {kApply, "App&ly"}, {1, "&OK"}, {2, "&Cancel"}};
    buttons->addStretch(1);
    for (const auto& [id, text] : closing) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(id));
        button->setAutoDefault(false);
        button->setDefault(id == 1);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(Button(kInsertAbove), &QPushButton::clicked, this, [this] { OnInsert(false); });
    connect(Button(kInsertBelow), &QPushButton::clicked, this, [this] { OnInsert(true); });
    connect(Button(kRemove), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(Button(kAddPart), &QPushButton::clicked, this, [this] { OnAddPart(); });
    connect(Button(kTemplates), &QPushButton::clicked, this, [this] { OnTemplates(); });
    connect(Button(kFormatScore), &QPushButton::clicked, this, [this] { OnFormatScore(); });
    connect(Button(kApplyToNew), &QPushButton::clicked, this, [this] { OnApplyToNew(); });
    connect(Button(kApply), &QPushButton::clicked, this, [this] { ApplyChanges(); });
    connect(Button(1), &QPushButton::clicked, this, [this] { accept(); });
    connect(Button(2), &QPushButton::clicked, this, [this] { reject(); });
}

CEMFSystemDlg::~CEMFSystemDlg() = default;

// Finds a button by its id, kept as object name. It looks at direct children only, so a button
// moved into a group box would no longer be found and callers, which do not test for null, would
// crash.
QPushButton* CEMFSystemDlg::Button(int id) const
{
    return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// ------------------------------------------------------------ loading

void CEMFSystemDlg::OnInitDialog()
{
    CEMFPrevNextDialog::OnInitDialog();
    m_model = std::make_unique<CSystemEdit>(m_controller);
    m_model->SetPreferences(m_preferences);
    m_voiceEditor->clear();
    m_list->ResetContent();
    m_list->SetTabStops(kSystemTabStops);
    m_list->SetStyleFlags(scroll_list::kRowColours | scroll_list::kDisabledNotSelected | scroll_list::kShortenTexts |
                          scroll_list::kNoRepaint);
    m_list->SetBackgroundColorIndex(CScrollListBox::kButtonFaceColour);
    m_list->SetColumnGap(6);
    // The mode is passed to the model here, since the combo is set below under m_filling and its
    // handler will not call SetMode.
    m_model->Open(m_superMode);
    // One item per program number, in order, so that the combo's index is the program:
    // StartCellEdit selects by it and EndEdit stores it.
    for (int n = 0; n < 128; ++n)
        m_voiceEditor->addItem(Q(m_model->InstrumentName(n)));
    m_filling = true;
    m_scope->setCurrentIndex(kAll);
    m_mode->setCurrentIndex(m_superMode ? 1 : 0);
    m_filling = false;
    m_nameEditor->lineEdit()->setMaxLength(kNameLimit);
    m_abbreviationEditor->setMaxLength(kAbbreviationLimit);
    Fill();
    Rebuild();
}

// Makes one row for each row of the model, whatever its part, but enables only those of the
// current part, then scrolls so that this part's first row is on top.
void CEMFSystemDlg::Fill()
{
    m_filling = true;
    m_list->ResetContent();
    for (int row = 0; row < m_model->RowCount(); ++row) {
        m_list->AddString(m_model->RowText(row));
        m_list->SetItemEnabled(row, m_model->InCurrentPart(row) ? 1 : 0);
    }
    m_filling = false;
    if (m_model->RowCount() > 0)
        m_list->scrollToItem(m_list->item(m_model->FirstRow()), QAbstractItemView::PositionAtTop);
}

// Recomputes the model and rewrites the current part's rows in place. The row count must already
// fit the model, so after staves are inserted or removed, or another part is loaded, Fill has to
// run first.
void CEMFSystemDlg::Rebuild()
{
    if (!m_model)
        return;
    m_model->Rebuild();
    // Scroll position and selection are noted before the rows are replaced and put back
    // afterwards, so a change of mode or scope does not make the list jump.
    const int top = m_list->GetTopIndex();
    const int selected = m_list->GetCurSel();
    m_filling = true;
    // With a first row of 5 and 3 staves this rewrites rows 5, 6 and 7; the rows of other parts
    // keep their text.
    for (int row = m_model->FirstRow(); row < m_model->FirstRow() + m_model->PartStaffCount(); ++row)
        ReplaceRow(row);
    m_filling = false;
    if (top >= 0 && top < m_list->GetCount())
        m_list->scrollToItem(m_list->item(top), QAbstractItemView::PositionAtTop);
    if (selected >= 0)
        m_list->SetCurSel(selected);
    UpdateColumns();
    SyncAspectChecks();
}

void CEMFSystemDlg::ReplaceRow(int row)
{
    if (row < 0 || row >= m_list->GetCount())
        return;
    m_list->ReplaceItemText(row, m_model->RowText(row));
    m_list->SetItemEnabled(row, m_model->InCurrentPart(row) ? 1 : 0);
}

void CEMFSystemDlg::UpdateColumns()
{
    PositionRowChecks();
    UpdateStaffButtons();
    for (int c = 0; c < kColumnCount; ++c) {
        // The name and abbreviation cells grey together.
        const int sw = c <= kAbbreviationColumn ? 2 : c < kVisibilityColumn ? 3 : 4;
        // Switch 2 governs name and abbreviation, 3 the voice columns, and 4 the visibility column
        // and whatever follows it.
        m_list->SetColumnEnabled(c, m_model->Switch(sw) ? 1 : 0);
    }
    // Has to come after PositionRowChecks, which ends in UpdateVoiceChecks and would otherwise set
    // the voice boxes again from the model.
    if (m_model->GetMode() == kSuper)
        for (QCheckBox* box : m_voiceChecks) {
            box->setChecked(false);
            box->setEnabled(false);
        }
    else
        UpdateVoiceChecks();
}

void CEMFSystemDlg::OnNavigated()
{
    if (!m_model)
        return;
    // The open edit is dropped while the model still holds the rows it belongs to. After Reload
    // its row number could mean a different staff.
    EndEdit(false);
    m_model->Reload();
    Fill();
    Rebuild();
    UpdateButtons();
}

bool CEMFSystemDlg::ConfirmPendingChanges()
{
    CommitEditor();
    // m_pending belongs to the base class, whose question works on it. It is loaded from the model
    // before the call and written back after it, so that both agree on whether changes are still
    // waiting. The editor is committed first so that its text counts as a change.
    m_pending = m_model && m_model->HasPendingChanges();
    const bool go = CEMFPrevNextDialog::ConfirmPendingChanges();
    if (m_model)
        m_model->SetPendingChanges(m_pending);
    return go;
}

// ------------------------------------------------------------ check boxes and buttons

void CEMFSystemDlg::PositionRowChecks()
{
    if (!m_model)
        return;
    // Box k stands for row top + k, not for a fixed staff: with row 5 on top, box 2 shows row 7.
    // OnRowCheck does the same sum in reverse, so both must use the current top row.
    const int top = m_list->GetTopIndex();
    const int x = m_list->geometry().right() + kCheckGap;
    int bottom = -1;
    for (int k = 0; k < kRowChecks; ++k) {
        QCheckBox* box = m_rowChecks[static_cast<std::size_t>(k)];
        const int row = top + k;
        const QRect rect = m_list->RowRect(row);
        // A box is hidden when its row is past the end, has no rectangle or reaches below the
        // viewport. The last test waits until the dialog is visible, because the layout has not
        // settled its sizes before that; showEvent runs this again.
        if (top < 0 || row >= m_model->RowCount() || !rect.isValid() ||
            (isVisible() && rect.bottom() > m_list->viewport()->height())) {
            box->hide();
            continue;
        }
        const StaffEntry* entry = m_model->Entry(row);
        box->setChecked(entry && m_model->IsShown(*entry));
        box->setEnabled(m_model->IsRowBoxEnabled(row));
        // The row rectangle is in viewport coordinates while the box is a child of the dialog,
        // hence the mapping. The box is centred on the row: a 14 pixel box in a 20 pixel row sits
        // 3 pixels below the row's top.
        const QPoint corner = m_list->viewport()->mapTo(this, rect.topLeft());
        box->adjustSize();
        box->move(x, corner.y() + (rect.height() - box->height()) / 2);
        box->show();
        box->raise();
        bottom = box->geometry().bottom();
    }
    const QRect filler = m_filler->geometry();
    // The filler starts 4 pixels under the last box shown, or at the list's top when there is
    // none, and is at least 1 pixel high. If the last box ends at 150 and the list at 300, it runs
    // from 154 for 146 pixels.
    const int fillerTop = bottom >= 0 ? bottom + 4 : m_list->geometry().top();
    m_filler->setGeometry(x, fillerTop, 1, std::max(1, m_list->geometry().bottom() - fillerTop));
    (void)filler;
    UpdateVoiceChecks();
}

void CEMFSystemDlg::UpdateVoiceChecks()
{
    if (!m_model)
        return;
    // During an edit the boxes follow the edited row; otherwise the selected one. With no
    // selection the row is negative and the model is asked about that.
    const int row = m_editor ? m_editRow : m_list->GetCurSel();
    for (int v = 0; v < 4; ++v) {
        QCheckBox* box = m_voiceChecks[static_cast<std::size_t>(v)];
        const bool enabled = m_model->IsVoiceBoxEnabled(row, v);
        box->setEnabled(enabled);
        box->setChecked(enabled && m_model->IsVoiceKept(row, v));
    }
}

void CEMFSystemDlg::SyncAspectChecks()
{
    // The model settles its aspects first; the boxes below then only mirror its answers.
    m_model->SyncAspects();
    m_voices->setEnabled(m_model->IsVoicesEnabled());
    m_names->setEnabled(m_model->IsNamesEnabled());
    m_visibility->setEnabled(m_model->IsVisibilityEnabled());
    m_visibility->setChecked(m_model->Visibility());
    m_names->setChecked(m_model->Names());
    m_voices->setChecked(m_model->Voices());
    UpdateButtons();
}

void CEMFSystemDlg::UpdateButtons()
{
    if (!m_model)
        return;
    // While a cell is edited OK stays available although Apply does not: pressing it stores the
    // edit and leaves the dialog open, see RunApply.
    if (m_editor) {
        Button(kApplyToNew)->setEnabled(false);
        Button(kApply)->setEnabled(false);
        Button(1)->setEnabled(true);
        return;
    }
    const bool any = m_model->CanApply();
    Button(kApply)->setEnabled(any);
    Button(1)->setEnabled(any);
    Button(kApplyToNew)->setEnabled(m_model->CanApplyToNew());
    Button(kTemplates)->setEnabled(static_cast<bool>(m_runTemplates));
    m_pending = m_model->HasPendingChanges();
}

void CEMFSystemDlg::UpdateStaffButtons()
{
    if (!m_model)
        return;
    const int row = m_list->GetCurSel();
    // Rows of other parts are disabled in the list, so they offer no insert or remove. Above and
    // below also have a model switch each, 5 and 6.
    const bool usable = !m_editor && row >= 0 && m_list->IsItemEnabled(row) == 1;
    Button(kInsertAbove)->setEnabled(usable && m_model->CanInsert(row) && m_model->Switch(5));
    Button(kInsertBelow)->setEnabled(usable && m_model->CanInsert(row) && m_model->Switch(6));
    Button(kRemove)->setEnabled(usable && m_model->CanRemove(row));
}

void CEMFSystemDlg::OnRowCheck(int box, bool ticked)
{
    if (!m_model)
        return;
    // Must precede the reading of the top row, since closing the editor selects the edited row
    // again and that may move the list.
    CommitEditor();
    const int top = m_list->GetTopIndex();
    if (top < 0)
        return;
    const int row = top + box;
    if (!m_model->IsRowBoxEnabled(row))
        return;
    m_model->SetRowShown(row, ticked);
    m_list->SetCurSel(row);
    ReplaceRow(row);
    m_list->SetCurSel(row);
    UpdateColumns();
    UpdateButtons();
}

void CEMFSystemDlg::OnVoiceCheck(int voice, bool ticked)
{
    if (!m_model)
        return;
    // Stored before the editor closes: CommitEditor refreshes the voice boxes from the model, and
    // in the other order the box would fall back to its old state after the click.
    m_model->SetVoiceKept(m_list->GetCurSel(), voice, ticked);
    CommitEditor();
    UpdateButtons();
}

void CEMFSystemDlg::OnAspectCheck(int id, bool ticked)
{
    if (!m_model)
        return;
    if (id == kVisibilityCheck)
        m_model->SetVisibility(ticked);
    else if (id == kNamesCheck)
        m_model->SetNames(ticked);
    else if (id == kVoicesCheck)
        m_model->SetVoicesAspect(ticked);
    // The Voices box is read back from the model, so it shows what the model has settled on and
    // not merely the click.
    m_voices->setChecked(m_model->Voices());
    UpdateButtons();
    CommitEditor();
}

void CEMFSystemDlg::OnAddPart()
{
    if (!m_model || m_model->GetMode() == kSuper)
        return;
    // Adds nothing itself. Selecting Super in the combo fires its handler, which switches the
    // model's mode and rebuilds the rows.
    m_mode->setCurrentIndex(1);
}

void CEMFSystemDlg::OnTemplates()
{
    CScore* score = m_model && m_model->Part() ? m_model->Part()->GetScore() : nullptr;
    if (!score || !m_runTemplates)
        return;
    // The runner edits this local table; the score receives it only when the runner answers true,
    // so cancelling leaves the score as it was.
    CInstrumentTable table = score->GetInstrumentTable();
    if (m_runTemplates(table))
        score->SetInstrumentTableUndoable(m_controller ? m_controller->GetTransaction() : nullptr, table);
}

void CEMFSystemDlg::OnFormatScore()
{
    if (m_commandSink)
        m_commandSink(kFormatScoreCommand);
    // Text in an open cell editor is discarded here, and the dialog closes as rejected without
    // applying what is pending.
    EndEdit(false);
    QDialog::reject();
}

// ------------------------------------------------------------ cell edits

bool CEMFSystemDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_mode || watched == m_scope) && event->type() == QEvent::FocusIn)
        CommitEditor();
    return CEMFPrevNextDialog::eventFilter(watched, event);
}

void CEMFSystemDlg::OnListPress(const QPoint& point)
{
    if (!m_model)
        return;
    // Stores the previous cell before the press is evaluated; the row to edit is then taken from
    // the list's selection.
    CommitEditor();
    QRect rect;
    const int column = PressListCell(this, m_list, kSystemTabStops, point, rect);
    StartCellEdit(m_list->GetCurSel(), column);
}

void CEMFSystemDlg::StartCellEdit(int row, int column)
{
    if (!m_model)
        return;
    if (m_editor)
        CommitEditor();
    if (row < 0 || row >= m_list->GetCount() || m_list->IsItemEnabled(row) != 1)
        return;
    // The row is selected before the cell is tested for editing, so a press on a cell that cannot
    // be edited still selects its staff and updates the insert and remove buttons.
    if (m_list->GetCurSel() != row)
        m_list->SetCurSel(row);
    UpdateStaffButtons();
    if (!m_model->CanEditCell(row, column))
        return;
    const StaffEntry* entry = m_model->Entry(row);
    ListCell cell;
    cell.column = column;
    QRect rect;
    HitTestListColumn(this, m_list, kSystemTabStops, cell, rect, false);
    QWidget* editor = nullptr;
    if (column == kNameColumn) {
        m_nameEditor->clear();
        for (const std::string& name : m_model->NameChoices())
            m_nameEditor->addItem(Q(name));
        // Clearing the index and then setting the text lets the editor show a name that is not
        // among the choices.
        m_nameEditor->setCurrentIndex(-1);
        m_nameEditor->setEditText(Q(entry->name));
        // The name editor is made 91 - 66 = 25 units wider so that it also covers the abbreviation
        // column.
        rect.setWidth(rect.width() + DialogUnitsToPixels(this, kAbbreviationStop - kNameStop));
        editor = m_nameEditor;
    } else if (column == kAbbreviationColumn) {
        m_abbreviationEditor->setText(Q(entry->abbreviation));
        editor = m_abbreviationEditor;
    } else {
        m_voiceEditor->setCurrentIndex(entry->programs[static_cast<std::size_t>(column - kFirstVoiceColumn)]);
        editor = m_voiceEditor;
    }
    // Row and column are set before the editor opens, because BeginItemEdit ends by refreshing the
    // voice boxes, which read m_editRow as soon as m_editor is set.
    m_editRow = row;
    m_editColumn = column;
    BeginItemEdit(m_list, editor, rect);
}

void CEMFSystemDlg::BeginItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell)
{
    // Set first, so that the refreshes below already see an open editor and turn off insert and
    // remove.
    m_editor = editor;
    CEMFPrevNextDialog::BeginItemEdit(list, editor, cell);
    if (editor == m_nameEditor)
        m_nameEditor->lineEdit()->selectAll();
    Button(kApply)->setEnabled(false);
    Button(kApplyToNew)->setEnabled(false);
    Button(1)->setEnabled(true);
    Button(2)->setEnabled(true);
    UpdateStaffButtons();
    PositionRowChecks();
}

// Stores and closes the open editor, then refreshes the aspects, which the new text may affect.
// The true result tells RunApply that this press has been used up by the edit.
bool CEMFSystemDlg::CommitEditor()
{
    if (!m_editor || !m_model)
        return false;
    EndEdit(true);
    SyncAspectChecks();
    UpdateStaffButtons();
    return true;
}

void CEMFSystemDlg::EndEdit(bool store)
{
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    const int row = m_editRow;
    // Cleared before anything else: hiding the editor can move the focus to a combo, whose filter
    // calls CommitEditor again, and that call must find nothing open. The button updates below
    // also take a set m_editor for a running edit.
    m_editor = nullptr;
    if (store) {
        if (editor == m_nameEditor)
            m_model->CommitName(row, m_nameEditor->currentText().toStdString());
        else if (editor == m_abbreviationEditor)
            m_model->CommitAbbreviation(row, m_abbreviationEditor->text().toStdString());
        else if (editor == m_voiceEditor)
            m_model->CommitVoice(row, m_editColumn - kFirstVoiceColumn, m_voiceEditor->currentIndex());
    }
    editor->hide();
    m_list->setEnabled(true);
    // The row is written again from the model, so it shows the stored value after a commit and the
    // old one after a cancel.
    ReplaceRow(row);
    m_list->SetCurSel(row);
    m_editRow = m_editColumn = -1;
    UpdateButtons();
    UpdateStaffButtons();
    PositionRowChecks();
}

// ------------------------------------------------------------ applying

int CEMFSystemDlg::RunApply(bool ok)
{
    if (!m_model)
        return -1;
    // If a cell was being edited, this press only stores it. The result -1 keeps the dialog open,
    // and a second press applies.
    if (CommitEditor())
        return -1;
    m_model->SetVisibility(m_visibility->isChecked());
    const CSystemEdit::Result result = m_model->Apply(ok);
    // The list is left alone in this case; accept passes the code on as the dialog's result.
    if (result == CSystemEdit::Result::kNewDocument)
        return kResultNewDocument;
    if (result == CSystemEdit::Result::kStayOpen) {
        UpdateButtons();
        return -1;
    }
    RedrawView();
    Fill();
    Rebuild();
    UpdateButtons();
    UpdateNavigationButtons(true);
    return 1;
}

void CEMFSystemDlg::ApplyChanges()
{
    RunApply(false);
}

// Closes only when RunApply answers 6 or 1. On -1, after a stored cell edit or when the model
// wants to stay open, nothing is closed.
void CEMFSystemDlg::accept()
{
    const int result = RunApply(true);
    if (result == kResultNewDocument)
        done(kResultNewDocument);
    else if (result == 1)
        done(QDialog::Accepted);
}

void CEMFSystemDlg::reject()
{
    // Cancel or Escape during a cell edit gives up that edit alone; the next one closes the
    // dialog.
    if (m_editor) {
        EndEdit(false);
        return;
    }
    QDialog::reject();
}

void CEMFSystemDlg::OnApplyToNew()
{
    if (!m_model)
        return;
    // Nothing is applied to the current score here. The prepared description lives in the model,
    // so the opener must keep this dialog object until it has called ApplyToNewDocument.
    m_model->PrepareApplyToNew();
    done(kResultNewDocument);
}

void CEMFSystemDlg::ApplyToNewDocument(CEditTransaction* transaction, CPart& part)
{
    if (m_model)
        m_model->ApplyToNewDocument(transaction, part);
}

void CEMFSystemDlg::OnInsert(bool below)
{
    int row = m_list->GetCurSel();
    if (!m_model || row < 0)
        return;
    // Waiting changes are applied before the staff is inserted. That refills the list, so the
    // selection is set again, and the row is tested afterwards because the apply may have changed
    // what is allowed.
    RunApply(false);
    m_list->SetCurSel(row);
    if (!m_model->InCurrentPart(row) || !m_model->CanInsert(row))
        return;
    const int inserted = m_model->Insert(row, below);
    if (inserted < 0)
        return;
    RedrawView();
    // The mode handler must stay silent here: it would rebuild the rows before Fill has given the
    // new staff its own row.
    m_filling = true;
    m_mode->setCurrentIndex(0);
    m_filling = false;
    Fill();
    // The new staff is marked as shown and the Visibility aspect is turned on before Rebuild, so
    // that its row and box come up with the new state.
    m_model->SetRowShown(inserted, true);
    m_model->SetVisibility(true);
    Rebuild();
    m_list->SetCurSel(inserted);
    row = inserted;
    m_visibility->setChecked(true);
    UpdateButtons();
    // OK is enabled whatever CanApply answered, so that the dialog can be confirmed after an
    // insertion with nothing else waiting.
    Button(1)->setEnabled(true);
    UpdateNavigationButtons(true);
}

void CEMFSystemDlg::OnRemove()
{
    const int row = m_list->GetCurSel();
    if (!m_model || row < 0)
        return;
    RunApply(false);
    m_list->SetCurSel(row);
    // CanRemove is asked after the apply, for the state that is really there now. If either call
    // refuses, the view and list stay as RunApply left them.
    if (!m_model->CanRemove(row) || !m_model->Remove(row))
        return;
    RedrawView();
    Fill();
    Rebuild();
    Button(1)->setEnabled(true);
    UpdateNavigationButtons(true);
}

// ------------------------------------------------------------ the hint

void CEMFSystemDlg::showEvent(QShowEvent* event)
{
    CEMFPrevNextDialog::showEvent(event);
    // The first placement may have used sizes from before the layout; now the geometry is valid
    // and rows below the viewport can be sorted out.
    PositionRowChecks();
    // Posted to the event loop so that the dialog can finish showing before the message opens.
    // Passing this as context drops the call if the dialog is destroyed first.
    if (m_preferences && m_preferences->GetPrefBool(kHintSetting))
        QTimer::singleShot(0, this, [this] { ShowHint(); });
}

void CEMFSystemDlg::ShowHint()
{
    // Tested again because the call arrives later, or directly, and the setting may have changed
    // since showEvent.
    if (!m_preferences || !m_preferences->GetPrefBool(kHintSetting))
        return;
    CheckedMessage message;
    message.textId = kHintText;
    message.caption = LoadResString(kHintCaption);
    message.text = LoadResString(kHintText);
    message.checkText = LoadResString(kHintCheck);
    message.style = MB_OK | MB_ICONINFORMATION;
    int check = 0;
    ShowCheckedMessage(message, check);
    // The setting means that the hint is wanted: an unticked box, 0, keeps it true, and a ticked
    // one stores false so that later openings skip the message.
    m_preferences->SetPrefBool(kHintSetting, check == 0);
}

void CEMFSystemDlg::resizeEvent(QResizeEvent* event)
{
    CEMFPrevNextDialog::resizeEvent(event);
    // The row boxes are in no layout, so a resize would leave them behind if they were not placed
    // by hand.
    PositionRowChecks();
}

void CEMFSystemDlg::wheelEvent(QWheelEvent* event)
{
    if (m_wheelSink)
        m_wheelSink(event);
    else
        CEMFPrevNextDialog::wheelEvent(event);
}
