/*
 * Edits a table of instrument templates in a four-column list with a colour bar beside it. The
 * list items hold no text: the row delegate paints each row from m_table, while a row's colour
 * waits in its item data and reaches the table only in accept. Presses on the list, the bar and
 * the dialog meet in OnClick, which commits an open cell editor, selects a row and may open the
 * next editor. One cell is edited at a time, opened by BeginCellEdit, written by CommitEdit and
 * closed by EndEdit. OnInitDialog reads the table and the start options, so they must be set
 * before DoModal.
 */
#include "dialogs/instruments/ui/InstrumentTemplatesDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "score/records/InstrumentNames.h"
#include "dialogs/instruments/ui/ColorDialog.h"
#include "dialogs/layout/ui/EMFPrevNextDialog.h"
#include "dialogs/layout/ui/ScrollListBox.h"
#include "score/records/InstrumentTable.h"

namespace {

// Item data role of the colour shown for a row, which may differ from the table's colour until OK.
constexpr int kTemplateColorRole = Qt::UserRole + 8;
// Column splits in dialog units, ended by 0.
const std::vector<int> kColumnStops = {85, 125, 203, 0};
constexpr int kBarWidth = 22;

// Reads the bytes as UTF-8, matching the toStdString calls with which CommitEdit writes text back.
QString TemplateText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// ------------------------------------------------------------------ rows

class CInstrumentTemplatesDialog::CRowDelegate final : public QStyledItemDelegate {
public:
    // A view does not own its delegate, so the dialog is made the parent and deletes it.
    explicit CRowDelegate(CInstrumentTemplatesDialog* dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), QFontMetrics(m_dialog->font()).height() + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const CInstrumentTable& table = m_dialog->m_table;
        // A row with no table entry behind it is left unpainted, which keeps Entry within its
        // range.
        if (row < 0 || row >= table.GetCount())
            return;
        const InstrumentTableEntry& entry = table.Entry(row);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        const QColor ink = selected ? palette.color(QPalette::HighlightedText) : QColor(Qt::black);
        // The program field has two readings: a drum key when percussion is set, otherwise a
        // program number. Percussion rows show no transposition, and BeginCellEdit refuses to edit
        // that cell for them.
        const QString texts[4] = {
            TemplateText(entry.name),
            TemplateText(entry.abbreviation),
            TemplateText(entry.percussion ? GetDrumName(entry.program, table.GetDrumNameSet())
                                  : GetInstrumentName(entry.program, table.GetInstrumentNameSet())),
            entry.percussion ? QString() : QString::number(entry.transposition),
        };
        for (int column = 0; column < 4; ++column) {
            const int left = option.rect.left() + m_dialog->ColumnLeft(column) + 2;
            // A cell ends 2 pixels before the next column and the last one runs to the row's edge.
            // In a very narrow list right can fall below left, hence the floor of 0 for the width.
            const int right = column < 3 ? option.rect.left() + m_dialog->ColumnLeft(column + 1) - 2
                                         : option.rect.right();
            const QRect cell(left, option.rect.top() + 2, std::max(0, right - left), option.rect.height() - 2);
            painter->setPen(column == kInstrumentColumn && entry.percussion ? QColor(Qt::red) : ink);
            // Replaces the clip of the previous column, so each text is confined to its own cell.
            painter->setClipRect(cell);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop, texts[column]);
        }
        // Without this the focus frame would be cut down to the last column's cell.
        painter->setClipping(false);
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(ink, 1, Qt::DotLine));
            // A one-pixel outline covers one pixel more than the rectangle's size to the right and
            // below, so the frame is shrunk to stay inside the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    CInstrumentTemplatesDialog* m_dialog;
};

// ------------------------------------------------------------------ colour bar

CVoiceColorsStatic::CVoiceColorsStatic(CInstrumentTemplatesDialog* dialog, QWidget* parent)
    : QFrame(parent), m_dialog(dialog)
{
    setObjectName(QString::number(CInstrumentTemplatesDialog::kBar));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFixedWidth(kBarWidth);
}

// Draws one swatch beside each list row in view, taking the positions from the list so that the
// two stay aligned while it scrolls.
void CVoiceColorsStatic::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    CScrollListBox* list = m_dialog->List();
    if (!list)
        return;
    // Opened only after the base class has drawn the frame, since a widget can have just one
    // active painter.
    QPainter painter(this);
    // The list viewport's origin in the bar's coordinates. With the viewport at window y 60 and
    // the bar at 58 the offset is 2, and a row whose top is 20 gets a swatch starting at 20 + 2 +
    // 3 = 25.
    const int offset = list->viewport()->mapTo(window(), QPoint()).y() - mapTo(window(), QPoint()).y();
    for (int row = list->GetTopIndex(); row < list->GetCount(); ++row) {
        const QRect rect = list->RowRect(row);
        // Rows are in order, so the first one that passes the bar's lower edge ends the drawing; a
        // row only partly in view gets no swatch.
        if (rect.isNull() || rect.bottom() + offset > height())
            break;
        painter.fillRect(QRect(QPoint(4, rect.top() + offset + 3), QPoint(width() - 5, rect.bottom() + offset + 1)),
                         ColorRefToQColor(m_dialog->RowColor(row)));
    }
}

// OnClick expects dialog coordinates. The event is not passed on, so the dialog's own
// mousePressEvent does not handle the same press again.
void CVoiceColorsStatic::mousePressEvent(QMouseEvent* event)
{
    m_dialog->OnClick(mapTo(m_dialog, event->position().toPoint()));
}

// Qt delivers the first press of a double click beforehand, so OnClick has already committed an
// open edit and selected the row.
void CVoiceColorsStatic::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_dialog->OnBarDoubleClick(mapTo(m_dialog, event->position().toPoint()));
}

// ------------------------------------------------------------------ dialog

CInstrumentTemplatesDialog::CInstrumentTemplatesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("137"));
    setWindowTitle(QStringLiteral("Instrument Templates"));

    m_list = new CScrollListBox(this, kList);
    m_list->setItemDelegate(new CRowDelegate(this));
    // All rows share one height, which BarRowAt relies on when it divides by the height of the top
    // row.
    m_list->setUniformItemSizes(true);
    m_list->setMinimumSize(DialogUnitsToPixels(this, 260), 220);
    m_bar = new CVoiceColorsStatic(this, this);

    auto* header = new QWidget(this);
    header->setFixedHeight(QFontMetrics(font()).height() + 4);
    const int headingIds[4] = {1172, 2119, 2120, 2121};
    const char* headings[4] = {"Name", "Abbr", "Instrument", "Transpose"};
    for (int column = 0; column < 4; ++column) {
        m_headings[column] = new QLabel(QString::fromLatin1(headings[column]), header);
        m_headings[column]->setObjectName(QString::number(headingIds[column]));
        // The labels are placed by hand, not by a layout: the list's frame width is added so that
        // they start where the columns do inside the viewport.
        m_headings[column]->move(m_list->frameWidth() + ColumnLeft(column), 0);
    }

    m_nameSet = new QComboBox(this);
    m_nameSet->setObjectName(QString::number(kNameSet));
    // The position in this list is the name set number handed to SetNameSets, so the order must
    // not change.
    m_nameSet->addItems({"GM", "MT32", "RolandGS", "YamahaXG", "Numeric", "Custom"});
    auto* drumLabel = new QLabel(QStringLiteral("&Drum Set"), this);
    drumLabel->setObjectName(QString::number(kDrumSetLabel));
    drumLabel->setStyleSheet(QStringLiteral("color: red"));
    m_drumSet = new QComboBox(this);
    m_drumSet->setObjectName(QString::number(kDrumSet));
    // Drum sets are numbered from 6 on: the position plus 6 is the set, so "None" is 6 and
    // "Custom" is 11.
    m_drumSet->addItems({"None", "GM", "RolandGS", "YamahaXG", "Numeric", "Custom"});
    drumLabel->setBuddy(m_drumSet);
    drumLabel->hide();
    m_drumSet->hide();

    m_add = new QPushButton(QStringLiteral("&Add"), this);
    m_add->setObjectName(QString::number(kAdd));
    auto* defaults = new QPushButton(QStringLiteral("&Default"), this);
    defaults->setObjectName(QString::number(kDefault));
    auto* reset = new QPushButton(QStringLiteral("&Reset Default"), this);
    reset->setObjectName(QString::number(kResetDefault));
    m_settings = new QPushButton(QStringLiteral("&Instrument Settings"), this);
    m_settings->setObjectName(QString::number(kSettings));
    m_applyToFuture = new QCheckBox(QStringLiteral("Apply these settings in for all future files"), this);
    m_applyToFuture->setObjectName(QString::number(kApplyToFuture));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));

    // The in-place editors float over the list.
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(kEdit));
    m_programCombo = new QComboBox(this);
    m_programCombo->setObjectName(QString::number(kProgramCombo));
    m_keyCombo = new QComboBox(this);
    m_keyCombo->setObjectName(QString::number(kKeyCombo));
    m_transposeCombo = new QComboBox(this);
    m_transposeCombo->setObjectName(QString::number(kTransposeCombo));
    // Highest value first, so the index is 24 minus the transposition: +24 is at 0, 0 at 24 and
    // -24 at 48. BeginCellEdit and CommitEdit both depend on this order.
    for (int value = 24; value >= -24; --value)
        m_transposeCombo->addItem(QString::number(value));
    // The editors belong to no layout; unless hidden they would appear in the dialog's corner when
    // it opens.
    for (QWidget* editor : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_programCombo),
                            static_cast<QWidget*>(m_keyCombo), static_cast<QWidget*>(m_transposeCombo)})
        editor->hide();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->addWidget(header, 0, 1);
    // Bar and list share a grid row and so get the same height, with the header above the list
    // only.
    grid->addWidget(m_bar, 1, 0);
    grid->addWidget(m_list, 1, 1);
    auto* sets = new QHBoxLayout;
    sets->addWidget(m_nameSet);
    sets->addWidget(drumLabel);
    sets->addWidget(m_drumSet);
    sets->addStretch(1);
    auto* row = new QHBoxLayout;
    for (QPushButton* button : {m_add, defaults, reset, m_settings})
        row->addWidget(button);
    row->addStretch(1);
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(sets);
    layout->addWidget(m_applyToFuture);
    layout->addLayout(row);

    // The sink has to deliver dialog coordinates, because OnClick maps the point from the dialog
    // to the viewport.
    m_list->SetPressSink([this](QPoint point) { OnClick(point); });
    // The bar does not scroll by itself, so it is repainted whenever the list moves or its current
    // row changes. The empty qOverload selects the update() without arguments and drops the
    // signal's number.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, m_bar, qOverload<>(&QWidget::update));
    connect(m_list, &QListWidget::currentRowChanged, m_bar, qOverload<>(&QWidget::update));
    // Activated fires only on a user's choice, so the setCurrentIndex calls in OnInitDialog do not
    // run these handlers.
    connect(m_nameSet, &QComboBox::activated, this, [this] { OnNameSetChanged(); });
    connect(m_drumSet, &QComboBox::activated, this, [this] { OnDrumSetChanged(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(defaults, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetDefault(); });
    connect(m_settings, &QPushButton::clicked, this, [this] { OnInstrumentSettings(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CInstrumentTemplatesDialog::~CInstrumentTemplatesDialog() = default;

// Left edge of a column in pixels: column 0 starts at 0, columns 1 to 3 at 85, 125 and 203 dialog
// units. Larger numbers count as 3, which keeps the closing 0 of the stops from being used.
int CInstrumentTemplatesDialog::ColumnLeft(int column) const
{
    if (column <= 0)
        return 0;
    return DialogUnitsToPixels(this, kColumnStops[static_cast<std::size_t>(std::min(column, 3) - 1)]);
}

void CInstrumentTemplatesDialog::OnInitDialog()
{
    m_edit->setMaxLength(11);
    // A set number out of range only shows the nearest item; the table keeps its own number until
    // a set is chosen.
    m_nameSet->setCurrentIndex(std::clamp(m_table.GetInstrumentNameSet(), 0, 5));
    m_drumSet->setCurrentIndex(std::clamp(m_table.GetDrumNameSet() - 6, 0, 5));
    m_settings->setEnabled(static_cast<bool>(m_runSettings));
    UpdateAddButton();
    // The list is still empty here, so every row takes its colour from the table. It must be
    // filled before the initial row can be selected.
    FillList(false);
    FillProgramCombo();
    FillKeyCombo();
    if (m_initialRow >= 0 && m_initialRow < m_list->GetCount())
        m_list->SetCurSel(m_initialRow);
    // Queued so that it runs from the event loop of exec, when the dialog is shown and laid out
    // and the cell to edit has its real position.
    if (m_addAtStart)
        QMetaObject::invokeMethod(this, [this] { OnAdd(); }, Qt::QueuedConnection);
}

int CInstrumentTemplatesDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// The colour as currently shown, not the table's; 0 for a row that does not exist.
uint32_t CInstrumentTemplatesDialog::RowColor(int row) const
{
    const QListWidgetItem* item = m_list->item(row);
    return item ? item->data(kTemplateColorRole).toUInt() : 0U;
}

// Row at a height given in dialog coordinates, or -1 if there is none. With the viewport top at
// 40, rows 18 high and row 5 on top, y 80 gives 5 + 40 / 18 = 7.
int CInstrumentTemplatesDialog::BarRowAt(int y) const
{
    const int top = m_list->viewport()->mapTo(this, QPoint()).y();
    const int rowHeight = m_list->GetCount() > 0 ? m_list->RowRect(m_list->GetTopIndex()).height() : 0;
    // Points above the viewport need their own test: integer division rounds toward 0, so a few
    // pixels above would otherwise count as the top row.
    if (rowHeight <= 0 || y < top)
        return -1;
    const int row = m_list->GetTopIndex() + (y - top) / rowHeight;
    return row < m_list->GetCount() ? row : -1;
}

// Needs calling after a change in the entry count or at the end of an edit. OnAdd leaves it to the
// EndEdit that closes the edit it starts.
void CInstrumentTemplatesDialog::UpdateAddButton()
{
    m_add->setEnabled(m_table.GetCount() < CInstrumentTable::kMaxEntries && !IsEditing());
}

// Rebuilds the rows from the table. With afterDefault the colours come from the table too;
// otherwise colours chosen but not yet accepted survive the rebuild.
void CInstrumentTemplatesDialog::FillList(bool afterDefault)
{
    m_list->setUpdatesEnabled(false);
    int selected = m_list->GetCurSel();
    const int top = m_list->GetTopIndex();
    // The colours shown are the rows' until OK; entries beyond them take their own.
    std::vector<uint32_t> colours;
    // Collected before ResetContent, because the colours exist only in the items it removes.
    for (int row = 0; row < m_list->GetCount(); ++row)
        colours.push_back(RowColor(row));
    m_list->ResetContent();
    for (int n = 0; n < m_table.GetCount(); ++n) {
        const int row = m_list->AddString(std::string());
        // With three rows shown and five entries, rows 0 to 2 keep their shown colours and rows 3
        // and 4 take those of their entries.
        const uint32_t colour = !afterDefault && n < static_cast<int>(colours.size())
                                    ? colours[static_cast<std::size_t>(n)]
                                    : static_cast<uint32_t>(m_table.Entry(n).colour);
        m_list->item(row)->setData(kTemplateColorRole, colour);
    }
    // After loading defaults some row is to be selected, so a missing or outdated selection falls
    // back to the first. An ordinary rebuild leaves no selection as it is.
    if (afterDefault && (selected < 1 || selected >= m_table.GetCount()))
        selected = 0;
    if (QListWidgetItem* item = m_list->item(top))
        m_list->scrollToItem(item, QAbstractItemView::PositionAtTop);
    if (selected >= 0 && selected < m_list->GetCount())
        m_list->SetCurSel(selected);
    m_list->setUpdatesEnabled(true);
    m_bar->update();
}

// The position is the program number, so all 128 items are needed in order. Refilling loses the
// current choice, which BeginCellEdit sets anew for each edit.
void CInstrumentTemplatesDialog::FillProgramCombo()
{
    m_programCombo->clear();
    for (int n = 0; n < 128; ++n)
        m_programCombo->addItem(TemplateText(GetInstrumentName(n, m_table.GetInstrumentNameSet())));
}

void CInstrumentTemplatesDialog::FillKeyCombo()
{
    m_keyCombo->clear();
    for (int n = 0; n < 128; ++n)
        m_keyCombo->addItem(TemplateText(GetDrumName(n, m_table.GetDrumNameSet())));
}

void CInstrumentTemplatesDialog::OnNameSetChanged()
{
    // Committed first because refilling the combo below would lose the choice in an open editor.
    if (IsEditing())
        CommitEdit();
    // Both set numbers are passed together, so the drum set is handed back unchanged. Only the
    // displayed names change; the entries keep their program numbers.
    m_table.SetNameSets(m_nameSet->currentIndex(), m_table.GetDrumNameSet());
    FillList(false);
    FillProgramCombo();
}

void CInstrumentTemplatesDialog::OnDrumSetChanged()
{
    if (IsEditing())
        CommitEdit();
    m_table.SetNameSets(m_table.GetInstrumentNameSet(), m_drumSet->currentIndex() + 6);
    FillList(false);
    FillKeyCombo();
}

// Appends an entry to table and list alike, then opens its name for editing. Does nothing during
// an edit or when the table is full.
void CInstrumentTemplatesDialog::OnAdd()
{
    if (IsEditing() || m_table.GetCount() >= CInstrumentTable::kMaxEntries)
        return;
    const int n = m_table.AddDefaultEntry();
    if (n < 0)
        return;
    InstrumentTableEntry& entry = m_table.Entry(n);
    // The abbreviation starts as the first three characters of the default name, as "Flu" would
    // from "Flute".
    m_table.SetInstrumentShortName(n, entry.name.substr(0, 3));
    entry.percussion = 0;
    entry.colour = 0;
    const int row = m_list->AddString(std::string());
    m_list->item(row)->setData(kTemplateColorRole, 0U);
    m_list->SetCurSel(row);
    m_bar->update();
    BeginCellEdit(kNameColumn);
}

void CInstrumentTemplatesDialog::OnDefault()
{
    // The edit is dropped, not committed, since the table's entries are about to be replaced.
    if (IsEditing())
        EndEdit();
    // If no user templates can be loaded, the built-in ones are used and stored, ready for the
    // next load.
    if (!LoadUserInstrumentTemplates(m_table)) {
        m_table.LoadBuiltInDefaults();
        SaveUserInstrumentTemplates(m_table);
    }
    FillList(true);
    UpdateAddButton();
}

// Replaces the stored user templates at once, so a later Cancel does not bring them back.
void CInstrumentTemplatesDialog::OnResetDefault()
{
    if (IsEditing())
        EndEdit();
    m_table.LoadBuiltInDefaults();
    SaveUserInstrumentTemplates(m_table);
    FillList(true);
    UpdateAddButton();
}

void CInstrumentTemplatesDialog::OnInstrumentSettings()
{
    if (m_runSettings)
        m_runSettings();
    // The settings may have altered the names behind a set, so the rows and the program list are
    // built again even if the set number is the same.
    OnNameSetChanged();
}

// Opens the editor for a column of the selected row, so callers select the row first. Without a
// valid row, or with a column outside 0 to 3, nothing opens.
void CInstrumentTemplatesDialog::BeginCellEdit(int column)
{
    const int row = m_list->GetCurSel();
    if (row < 0 || row >= m_table.GetCount() || column < 0 || column > 3)
        return;
    const InstrumentTableEntry& entry = m_table.Entry(row);
    QWidget* editor = nullptr;
    switch (column) {
    case kNameColumn:
    case kAbbreviationColumn:
        // The limit is set before the text: QLineEdit cuts text to its current limit, and 11 left
        // over from an abbreviation would shorten a name.
        m_edit->setMaxLength(column == kNameColumn ? 25 : 11);
        m_edit->setText(TemplateText(column == kNameColumn ? entry.name : entry.abbreviation));
        editor = m_edit;
        break;
    case kInstrumentColumn: {
        QComboBox* combo = entry.percussion ? m_keyCombo : m_programCombo;
        combo->setCurrentIndex(std::clamp<int>(entry.program, 0, 127));
        editor = combo;
        break;
    }
    default:
        if (entry.percussion)
            return;
        // Inverse of the combo's order: a transposition of -12 selects index 36. Values beyond 24
        // either way show the nearest end.
        m_transposeCombo->setCurrentIndex(std::clamp(24 - entry.transposition, 0, 48));
        editor = m_transposeCombo;
        break;
    }
    ListCell cell{column, row};
    QRect rect;
    // With false the given cell determines rect; OnClick passes true to find the column from a
    // position instead.
    HitTestListColumn(this, m_list, kColumnStops, cell, rect, false);
    // The row is remembered so that CommitEdit writes to it regardless of the selection, and the
    // top row so that EndEdit can restore the scroll position.
    m_editColumn = column;
    m_editRow = row;
    m_editTop = m_list->GetTopIndex();
    m_add->setEnabled(false);
    BeginListItemEdit(m_list, editor, rect);
}

// Stores the open editor's value in the entry and closes the editor; does nothing if none is open.
// The value must be written before EndEdit, which resets the row and column used here.
void CInstrumentTemplatesDialog::CommitEdit()
{
    if (!IsEditing())
        return;
    InstrumentTableEntry& entry = m_table.Entry(m_editRow);
    switch (m_editColumn) {
    case kNameColumn: m_table.SetInstrumentTableEntryName(m_editRow, m_edit->text().toStdString()); break;
    case kAbbreviationColumn: m_table.SetInstrumentShortName(m_editRow, m_edit->text().toStdString()); break;
    case kInstrumentColumn:
        // A combo without a choice reports -1, which is stored as program 0.
        entry.program =
            static_cast<int16_t>(std::max(0, (entry.percussion ? m_keyCombo : m_programCombo)->currentIndex()));
        break;
    default: entry.transposition = static_cast<int16_t>(24 - std::max(0, m_transposeCombo->currentIndex())); break;
    }
    EndEdit();
}

// Closes the editor without storing anything; CommitEdit uses it as its last step.
void CInstrumentTemplatesDialog::EndEdit()
{
    if (!IsEditing())
        return;
    const int row = m_editRow;
    // Reset before UpdateAddButton runs, which would otherwise still see an edit and leave the
    // button disabled.
    m_editColumn = -1;
    m_editRow = -1;
    for (QWidget* editor : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_programCombo),
                            static_cast<QWidget*>(m_keyCombo), static_cast<QWidget*>(m_transposeCombo)})
        editor->hide();
    // Enabled before setFocus below, as a disabled widget cannot take the focus.
    m_list->setEnabled(true);
    if (QListWidgetItem* item = m_list->item(m_editTop))
        m_list->scrollToItem(item, QAbstractItemView::PositionAtTop);
    m_list->SetCurSel(row);
    m_list->viewport()->update();
    m_list->setFocus();
    UpdateAddButton();
    m_bar->update();
}

// Takes dialog coordinates. Any click first commits an open edit; one in the list then selects a
// row and edits the cell hit, one on the bar only selects, and one elsewhere does no more.
void CInstrumentTemplatesDialog::OnClick(QPoint point)
{
    if (IsEditing())
        CommitEdit();
    const QPoint inList = m_list->viewport()->mapFrom(this, point);
    if (m_list->viewport()->rect().contains(inList)) {
        const QModelIndex index = m_list->indexAt(inList);
        if (!index.isValid())
            return;
        // BeginCellEdit works on the current selection, so the row must be selected before it is
        // called.
        m_list->SetCurSel(index.row());
        ListCell cell;
        QRect rect;
        const int column = HitTestListColumn(this, m_list, kColumnStops, cell, rect, true, inList.x());
        BeginCellEdit(column);
        return;
    }
    if (m_bar->geometry().contains(point)) {
        const int row = BarRowAt(point.y());
        if (row >= 0) {
            m_list->setFocus();
            m_list->SetCurSel(row);
        }
    }
}

void CInstrumentTemplatesDialog::OnBarDoubleClick(QPoint point)
{
    if (!m_bar->geometry().contains(point))
        return;
    const int row = BarRowAt(point.y());
    if (row < 0)
        return;
    CMVColorDlg dialog(RowColor(row), 0, this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // Only the row's colour changes; the table receives it in accept, so Cancel discards it.
    m_list->item(row)->setData(kTemplateColorRole, dialog.GetColor());
    m_bar->update();
}

// Qt passes presses on a disabled child to its parent, so a click on the list while it is disabled
// for an edit still arrives here and commits it.
void CInstrumentTemplatesDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnClick(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CInstrumentTemplatesDialog::accept()
{
    // During an edit OK only commits the cell and the dialog stays open; it takes another OK to
    // close it.
    if (IsEditing()) {
        CommitEdit();
        return;
    }
    // Must precede the save below, so that the stored templates include the colours chosen here.
    for (int row = 0; row < m_list->GetCount() && row < m_table.GetCount(); ++row)
        m_table.Entry(row).colour = static_cast<int32_t>(RowColor(row));
    const int selected = m_list->GetCurSel();
    // The caller learns the selection by name; the flag tells an entry with an empty name from no
    // selection.
    m_hadSelection = selected >= 0 && selected < m_table.GetCount();
    m_selectedName = m_hadSelection ? m_table.Entry(selected).name : std::string();
    if (m_applyToFuture->isChecked())
        SaveUserInstrumentTemplates(m_table);
    QDialog::accept();
}

// During an edit this only abandons the cell and keeps the dialog open. Cells committed earlier
// are already in m_table and are not rolled back, so the dialog's result decides whether the table
// counts.
void CInstrumentTemplatesDialog::reject()
{
    if (IsEditing()) {
        EndEdit();
        return;
    }
    QDialog::reject();
}
