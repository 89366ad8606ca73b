/*
 * Edits a list of drum sections, each a style name over a range of measures, beside a table of the
 * styles found on disk. The caller fills m_list, m_partNames and m_partIndex, then calls DoModal,
 * which fills the widgets before running the dialog. The edit handlers change m_list first and
 * then call ShowSections, which rebuilds the rows and makes the list's current section match the
 * selected row. m_initialised is false while code fills widgets, so their change signals are not
 * taken for user input. Measures are stored from 0 and shown from 1.
 */
#include "dialogs/instruments/ui/SelectAutoDrumPtrn.h"

#include <algorithm>
#include <system_error>

#include <QDialogButtonBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "dialogs/layout/ui/DialogFields.h"
#include "score/records/DrumData.h"

namespace {

constexpr int kMaxMeasure = 999;
constexpr uint32_t kColumnTitles[4] = {61498, 61497, 61496, 61495};
constexpr int kColumnWidths[4] = {130, 100, 50, 58};

bool LessNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The iterator gets an error code instead of throwing, so a folder that does not exist just yields
// no names. Directory order is unspecified, so the names are sorted to give the same result on
// each run.
std::vector<std::string> StyleFileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() == ".mvd" && it->is_regular_file(error))
            names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

QPushButton* Button(QWidget* parent, int id, const char* text)
{
    return Named(new QPushButton(QString::fromUtf8(text), parent), id);
}

} // namespace

CSelectAutoDrumPtrn::CSelectAutoDrumPtrn(QWidget* parent)
    : QDialog(parent), m_styleList(Named(new QTreeWidget(this), 1173)), m_insertEdit(Named(new QLineEdit(this), 2022)),
      m_insertSpin(new CSpinArrows(2026, this)), m_sections(Named(new QListWidget(this), 2019)),
      m_beginEdit(Named(new QLineEdit(this), 2027)), m_beginSpin(new CSpinArrows(2029, this)),
      m_endEdit(Named(new QLineEdit(this), 2028)), m_endSpin(new CSpinArrows(2030, this)),
      m_swapPrevious(Button(this, 2016, "Swap with prev.")), m_swapNext(Button(this, 2017, "Swap with next")),
      m_partLabel(Named(new QLabel(QStringLiteral("Add automatic drum track to part"), this), 2077)),
      m_parts(Named(new QComboBox(this), 2076))
{
    setObjectName(QStringLiteral("275"));
    setWindowTitle(QStringLiteral("Automatic Drum Track"));
    m_styleList->setRootIsDecorated(false);
    m_styleList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_styleList->setColumnCount(4);
    QStringList titles;
    for (int column = 0; column < 4; ++column)
        titles << ResText(kColumnTitles[column]);
    m_styleList->setHeaderLabels(titles);
    int width = 0;
    for (int column = 0; column < 4; ++column) {
        m_styleList->setColumnWidth(column, kColumnWidths[column]);
        width += kColumnWidths[column];
    }
    m_styleList->setMinimumWidth(width + 24);
    // The header emits sectionClicked only for clickable sections, and sorting by column depends
    // on that signal.
    m_styleList->header()->setSectionsClickable(true);
    m_insertSpin->SetBuddy(m_insertEdit);
    m_beginSpin->SetBuddy(m_beginEdit);
    m_endSpin->SetBuddy(m_endEdit);
    m_sections->setFont(QFont(QStringLiteral("Monospace")));

    auto* insert = Button(this, 2012, "Insert");
    auto* silents = Button(this, 2015, "Insert Silents");
    auto* remove = Button(this, 3, "X");
    auto* removeAll = Button(this, 1306, "Delete all");
    auto* modify = Button(this, 2125, "Modify");
    auto* newPattern = Button(this, 2126, "New Pattern");

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_styleList, 0, 0, 6, 2);
    grid->addWidget(modify, 6, 0);
    grid->addWidget(newPattern, 6, 1);
    auto* from = new QHBoxLayout;
    from->addWidget(new QLabel(QStringLiteral("from measure no."), this));
    from->addWidget(m_insertEdit);
    from->addWidget(m_insertSpin);
    grid->addLayout(from, 0, 2, 1, 3);
    grid->addWidget(insert, 1, 2);
    grid->addWidget(silents, 1, 3);
    grid->addWidget(m_sections, 2, 2, 3, 2);
    grid->addWidget(remove, 2, 4);
    grid->addWidget(removeAll, 3, 4);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("Begin:"), this));
    range->addWidget(m_beginEdit);
    range->addWidget(m_beginSpin);
    range->addWidget(new QLabel(QStringLiteral("End:"), this));
    range->addWidget(m_endEdit);
    range->addWidget(m_endSpin);
    grid->addLayout(range, 5, 2, 1, 3);
    grid->addWidget(m_swapPrevious, 6, 2);
    grid->addWidget(m_swapNext, 6, 3);
    grid->addWidget(m_partLabel, 7, 0, 1, 2);
    grid->addWidget(m_parts, 7, 2, 1, 2);
    grid->addWidget(OkCancel(this), 8, 0, 1, 5);

    connect(m_styleList->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
    connect(insert, &QPushButton::clicked, this, [this] { OnInsert(); });
    connect(silents, &QPushButton::clicked, this, [this] { OnInsertSilents(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(removeAll, &QPushButton::clicked, this, [this] { OnDeleteAll(); });
    connect(m_swapPrevious, &QPushButton::clicked, this, [this] { OnSwap(false); });
    connect(m_swapNext, &QPushButton::clicked, this, [this] { OnSwap(true); });
    connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
    // The dialog closes with kNewPattern as its result, so the caller can tell this from OK and
    // Cancel.
    connect(newPattern, &QPushButton::clicked, this, [this] { done(kNewPattern); });
    // The signal also fires when code rebuilds the rows, and acting on it then would change the
    // current section in mid-update.
    connect(m_sections, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_initialised)
            SelectSection(row);
    });
    // Each keystroke that leaves a whole number is applied at once. Text that does not parse, such
    // as an emptied field, leaves the section as it was.
    connect(m_beginEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (m_initialised && ok)
            SetBegin(value);
    });
    connect(m_endEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (m_initialised && ok)
            SetEnd(value);
    });
    // Index -1, a combo box with no choice, is stored as part 0.
    connect(m_parts, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_initialised)
            m_partIndex = std::max(index, 0);
    });
}

// Reads only the style headers and reduces them to one record per name. The user's folder is read
// first and the sort is stable, so when both folders have a style with the same name and beats,
// the user's copy comes first and is the one kept. With different beats the copy with more beats
// is kept, whichever folder it came from.
std::vector<CSelectAutoDrumPtrn::StyleRecord> CSelectAutoDrumPtrn::GatherStyles()
{
    std::vector<StyleRecord> records;
    CDrumData data; // a header that cannot be read keeps the one read before
    const std::filesystem::path folders[2] = {GetUserStyleFolder(), GetProgramStyleFolder()};
    for (const auto& folder : folders)
        for (const std::string& file : StyleFileNames(folder)) {
            data.SetNameFromFileName(file);
            data.Load(false);
            records.push_back({data.GetName(), data.GetBeats(), data.GetMeasures(), data.GetCategory()});
        }
    std::stable_sort(records.begin(), records.end(), [](const StyleRecord& a, const StyleRecord& b) {
        if (a.beats != b.beats)
            return a.beats > b.beats;
        return a.name > b.name;
    });
    // The first record of a name wins, and names differing only in case count as the same. Each
    // record is compared with all those already listed, so the cost grows with the square of the
    // number of styles.
    std::vector<StyleRecord> listed;
    for (StyleRecord& record : records)
        if (std::none_of(listed.begin(), listed.end(),
                         [&](const StyleRecord& other) { return SameNoCase(other.name, record.name); }))
            listed.push_back(std::move(record));
    return listed;
}

void CSelectAutoDrumPtrn::FillStyles()
{
    m_styleList->clear();
    for (const StyleRecord& style : m_styles) {
        auto* row = new QTreeWidgetItem(m_styleList);
        row->setText(0, QString::fromStdString(style.name));
        row->setText(1, QString::fromUtf8(DrumCategoryName(style.category)));
        row->setText(2, QString::number(style.beats));
        row->setText(3, QString::number(style.measures));
    }
}

// Sorts m_styles itself and not just the widget, so that row numbers keep matching Styles(). The
// sort is stable, so an earlier order survives among equals: a click on the name column and then
// on beats gives names in order within each beat count. Refilling the rows drops the style
// selection.
void CSelectAutoDrumPtrn::SortByColumn(int column)
{
    std::stable_sort(m_styles.begin(), m_styles.end(), [column](const StyleRecord& a, const StyleRecord& b) {
        switch (column) {
        case 0: return LessNoCase(a.name, b.name);
        case 1: return LessNoCase(DrumCategoryName(a.category), DrumCategoryName(b.category));
        case 2: return a.beats < b.beats;
        default: return a.measures < b.measures;
        }
    });
    FillStyles();
}

// Needs the caller's list, part names and part index to be set already. The styles are read from
// disk again on each call.
void CSelectAutoDrumPtrn::OnInitDialog()
{
    m_initialised = false;
    m_styles = GatherStyles();
    FillStyles();
    m_insertSpin->SetRange(1, kMaxMeasure);
    SetInsertMeasure(1);
    m_list.Normalize(true);
    ShowSections();
    // Clearing the combo box and adding its first item both change its index. With m_initialised
    // true, those signals would overwrite m_partIndex before it is used below.
    m_parts->clear();
    for (std::size_t i = 0; i < m_partNames.size(); ++i) {
        const QString number = QString::number(i + 1);
        // Parts are numbered from 1: a first part called Piano shows as "1: Piano", and a second
        // without a name as "2".
        m_parts->addItem(m_partNames[i].empty() ? number
                                                : number + QStringLiteral(": ") + QString::fromStdString(m_partNames[i]));
    }
    // An index out of range is pulled to the nearest part, so 7 with three parts becomes 2.
    m_partIndex = m_partNames.empty() ? 0 : std::clamp(m_partIndex, 0, static_cast<int>(m_partNames.size()) - 1);
    m_parts->setCurrentIndex(m_partNames.empty() ? -1 : m_partIndex);
    // With fewer than two parts there is nothing to choose, so the combo box and its label are
    // hidden.
    const bool choosing = m_parts->count() >= 2;
    m_parts->setVisible(choosing);
    m_partLabel->setVisible(choosing);
    m_initialised = true;
}

// Besides the usual accept and reject codes, the result can be kModify or kNewPattern.
int CSelectAutoDrumPtrn::DoModal()
{
    OnInitDialog();
    return exec();
}

void CSelectAutoDrumPtrn::SelectStyle(int row)
{
    m_styleList->setCurrentItem(m_styleList->topLevelItem(row));
}

void CSelectAutoDrumPtrn::SetInsertMeasure(int measure)
{
    m_insertEdit->setText(QString::number(measure));
    m_insertSpin->SetPos(measure);
}

// Returns a measure counted from 1, so callers subtract one before storing it. Text that is not a
// number gives 1, and numbers are limited to the range: 0 becomes 1 and 1200 becomes 999.
int CSelectAutoDrumPtrn::InsertMeasure() const
{
    bool ok = false;
    const int measure = m_insertEdit->text().trimmed().toInt(&ok);
    return ok ? std::clamp(measure, 1, kMaxMeasure) : 1;
}

// Rebuilds the rows from m_list and restores the selection by row number, moved by step. With
// three rows and the last one deleted, previous is 2 and two rows remain, so row 1 is selected.
// After a swap, step 1 or -1 keeps the selection on the section that moved. If no row was selected
// before, none is afterwards.
void CSelectAutoDrumPtrn::ShowSections(int step)
{
    // The old value is restored rather than set to true, because OnInitDialog calls this while the
    // flag must stay false.
    const bool initialised = m_initialised;
    m_initialised = false;
    const int previous = m_sections->currentRow();
    m_sections->clear();
    for (const CDrumData& section : m_list.Sections())
        m_sections->addItem(QString::fromStdString(section.FormatSectionLine()));
    int row = previous < 0 ? -1 : std::min(previous + step, m_sections->count() - 1);
    row = std::max(row, previous < 0 ? -1 : 0);
    m_sections->setCurrentRow(row);
    // The widget's row decides: whatever section m_list had as current during the edit is replaced
    // here.
    m_list.SetCurrent(row);
    m_initialised = initialised;
    ShowSectionFields();
}

// Shows the range of the current section. Sections with an empty name, as OnInsertSilents adds
// them, have no editable range, and one running to the open end has no End field.
void CSelectAutoDrumPtrn::ShowSectionFields()
{
    const bool initialised = m_initialised;
    // The setText calls below emit textChanged, which would otherwise call SetBegin and SetEnd and
    // come back here.
    m_initialised = false;
    const CDrumData* current = m_list.GetCurrent();
    const bool named = current && !current->GetName().empty();
    m_beginSpin->setEnabled(named);
    m_beginEdit->setVisible(named);
    const bool toEnd = named && current->GetLastMeasure() == kOpenEndMeasure;
    m_endSpin->setEnabled(named && !toEnd);
    m_endEdit->setVisible(named && !toEnd);
    if (named) {
        // Begin may reach back into the previous named section but must leave it its first
        // measure. If that section starts at stored measure 4, shown as 5, the lowest Begin is 4 +
        // 2 = 6.
        int low = 1;
        for (const CDrumData& section : m_list.Sections()) {
            if (&section == current)
                break;
            if (!section.GetName().empty())
                low = section.GetFirstMeasure() + 2;
        }
        // Begin cannot pass the section's own last measure. The max keeps the range from turning
        // upside down when low is already beyond it.
        const int high = toEnd ? kMaxMeasure : std::max(low, current->GetLastMeasure() + 1);
        m_beginSpin->SetRange(low, high);
        m_beginSpin->SetPos(current->GetFirstMeasure() + 1);
        m_beginEdit->setText(QString::number(current->GetFirstMeasure() + 1));
        if (!toEnd) {
            m_endSpin->SetRange(current->GetFirstMeasure() + 1, kMaxMeasure);
            m_endSpin->SetPos(current->GetLastMeasure() + 1);
            m_endEdit->setText(QString::number(current->GetLastMeasure() + 1));
        }
    }
    m_swapPrevious->setEnabled(current && !m_list.IsFirst());
    m_swapNext->setEnabled(current && !m_list.IsLast());
    m_initialised = initialised;
}

// Serves both the row-changed signal, when the row is already current, and calls from code, when
// the widget has to be moved first. That move is guarded so that it does not call this method
// again.
void CSelectAutoDrumPtrn::SelectSection(int row)
{
    if (m_sections->currentRow() != row) {
        const bool initialised = m_initialised;
        m_initialised = false;
        m_sections->setCurrentRow(row);
        m_initialised = initialised;
    }
    m_list.SetCurrent(row);
    ShowSectionFields();
}

// Finds a section again after sorting or normalizing, when its old index may no longer hold. Takes
// the first one starting at or after the given measure, which relies on the sections being in
// order of start: with starts 0, 4 and 8, asking for 4 gives row 1 and asking for 5 gives row 2.
// Past the last start it settles on the last row.
void CSelectAutoDrumPtrn::SelectSectionStarting(int32_t first)
{
    int row = 0;
    for (const CDrumData& section : m_list.Sections()) {
        if (section.GetFirstMeasure() >= first)
            break;
        ++row;
    }
    const bool initialised = m_initialised;
    m_initialised = false;
    m_sections->setCurrentRow(std::min(row, m_sections->count() - 1));
    m_initialised = initialised;
    SelectSection(m_sections->currentRow());
}

// Does nothing until a style is selected. The name is read from the row itself, so it is right in
// whatever order the table is sorted.
void CSelectAutoDrumPtrn::OnInsert()
{
    const QTreeWidgetItem* item = m_styleList->currentItem();
    if (!item)
        return;
    m_list.AppendSection(item->text(0).toStdString(), InsertMeasure() - 1);
    ShowSections();
}

void CSelectAutoDrumPtrn::OnInsertSilents()
{
    // An empty name marks a section without a style.
    m_list.AppendSection(std::string(), InsertMeasure() - 1);
    ShowSections();
}

void CSelectAutoDrumPtrn::OnDelete()
{
    if (!m_list.GetCurrent())
        return;
    m_list.DeleteCurrent();
    ShowSections();
}

void CSelectAutoDrumPtrn::OnDeleteAll()
{
    m_list.Clear();
    ShowSections();
}

// The rows are rebuilt only when the swap took place.
void CSelectAutoDrumPtrn::OnSwap(bool withNext)
{
    if (withNext ? m_list.SwapWithNext() : m_list.SwapWithPrevious())
        ShowSections(withNext ? 1 : -1);
}

// Takes a measure counted from 1. For a section stored as 2 to 3, a Begin of 6 gives first = 5,
// and the last measure is raised to 5 too, leaving a section of one measure.
void CSelectAutoDrumPtrn::SetBegin(int begin)
{
    CDrumData* current = m_list.GetCurrent();
    if (!current || current->GetName().empty())
        return;
    const int index = m_list.GetCurrentIndex();
    const int32_t first = std::max(begin, 1) - 1;
    current->SetFirstMeasure(first);
    if (current->GetLastMeasure() < first)
        current->SetLastMeasure(first);
    if (index + 1 < m_list.GetCount()) {
        // The next section is reached by making it current. This does not last, since the
        // selection is set again at the end.
        m_list.SetCurrent(index + 1);
        CDrumData* next = m_list.GetCurrent();
        // Two sections must not share a start, so a follower at the same measure moves one on.
        if (next->GetFirstMeasure() == first)
            next->SetFirstMeasure(first + 1);
    }
    // The new start may have passed other sections, so the order is restored before normalizing,
    // and the section is then found again by its start and not by its index.
    m_list.SortByFirstMeasure();
    m_list.Normalize(true);
    ShowSections();
    SelectSectionStarting(first);
}

// Takes the last measure counted from 1. An End before the section's start is raised to the start:
// with first = 4, an End of 3 gives max(2, 4) = 4, one measure.
void CSelectAutoDrumPtrn::SetEnd(int end)
{
    CDrumData* current = m_list.GetCurrent();
    if (!current || current->GetName().empty() || current->GetLastMeasure() == kOpenEndMeasure)
        return;
    const int index = m_list.GetCurrentIndex();
    const int32_t first = current->GetFirstMeasure();
    const int32_t last = std::max(end - 1, first);
    const bool grew = last > current->GetLastMeasure();
    current->SetLastMeasure(last);
    // A section that grows takes measures from the next one, whose start moves to just behind the
    // new end. When it shrinks, the next start is not touched here.
    if (grew && index + 1 < m_list.GetCount()) {
        m_list.SetCurrent(index + 1);
        CDrumData* next = m_list.GetCurrent();
        next->SetFirstMeasure(last + 1);
    }
    m_list.Normalize(true);
    ShowSections();
    SelectSectionStarting(first);
}

void CSelectAutoDrumPtrn::OnModify()
{
    const QTreeWidgetItem* item = m_styleList->currentItem();
    if (!item)
        return;
    // Starts from an empty record so that nothing of a style chosen earlier stays in it. The
    // caller reads m_modify when the result is kModify.
    m_modify = CDrumData();
    m_modify.SetName(item->text(0).toStdString());
    m_modify.Load(true);
    done(kModify);
}
