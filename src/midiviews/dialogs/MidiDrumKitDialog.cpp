/*
 * Edits which computer key plays which drum, as a sorted list whose rows pack the key code into
 * the low 16 bits and the instrument above them. The dialog is either normal, waiting for a key
 * press or choosing an instrument from an overlay list; EnableControls brings the widgets in line
 * and has to follow each change of state. Key events for the dialog's widgets go through
 * eventFilter to OnKey, which assigns the key or hands it to the note map. Row edits are followed
 * by RebuildMap, so the map matches the list before it is saved; accept saves it and reject
 * reloads the saved one.
 */
#include "midiviews/dialogs/MidiDrumKitDialog.h"

#include <algorithm>
#include <set>
#include <string>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "score/records/InstrumentNames.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/VirtualKeys.h"
#include "playback/KeyboardNoteMap.h"

namespace {

constexpr uint32_t kStringShift = 298;
constexpr uint32_t kStringCtrl = 299;
constexpr uint32_t kStringDuplicateKeys = 300;
constexpr uint32_t kStringDuplicateInstruments = 301;
constexpr int kDrumNameSet = 7;
constexpr int kVirtualKeyShift = 0x10;
constexpr int kVirtualKeyControl = 0x11;
// The key a new row starts with in OnAdd, until the user presses another one.
constexpr int kVirtualKeyA = 0x41;
// The key column's x in pixels (the second tab stop).
constexpr int kKeyColumn = 200;

// Modifier names, loaded by the first CVDKListBox. DrumKitKeyName relies on them, so a list box
// has to exist before it is called for a key with modifiers.
std::string g_shift;
std::string g_ctrl;

// The tab is the column separator at which CTabbedDelegate splits the text again.
QString RowText(uint32_t keyCode, int instrument)
{
    return QString::fromStdString(GetDrumName(instrument, kDrumNameSet) + "\t" + DrumKitKeyName(keyCode));
}

// Draws a row's text at its tab stops.
class CTabbedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style first draws the item with its text removed, which gives the background and
    // selection. The columns are then drawn on top, the key column 200 pixels to the right of the
    // drum name.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QStringList columns = plain.text.split('\t');
        plain.text.clear();
        QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        const QRect rect = option.rect.adjusted(4, 0, -2, 0);
        for (int column = 0; column < columns.size() && column < 2; ++column)
            painter->drawText(rect.adjusted(column * kKeyColumn, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              columns[column]);
        painter->restore();
    }
};

} // namespace

// The low 14 bits hold the virtual key and the modifiers are added as flags; DrumKitKeyName
// separates them with the same mask.
uint32_t MakeKeyCode(int virtualKey, bool shift, bool ctrl)
{
    return (static_cast<uint32_t>(virtualKey) & 0x3FFF) | (shift ? kKeyCodeShift : 0) | (ctrl ? kKeyCodeCtrl : 0);
}

std::string DrumKitKeyName(uint32_t keyCode)
{
    const int qtKey = QtKeyOfVirtualKey(static_cast<int>(keyCode & 0x3FFF));
    // A virtual key without a Qt counterpart gives an empty name, to which the modifier texts are
    // still added.
    std::string name = qtKey ? QKeySequence(qtKey).toString(QKeySequence::NativeText).toStdString() : std::string();
    if (keyCode & kKeyCodeShift)
        name += " + " + g_shift;
    if (keyCode & kKeyCodeCtrl)
        name += " + " + g_ctrl;
    return name;
}

// ======================================================================
// CVDKListBox

CVDKListBox::CVDKListBox(QWidget* parent) : QListWidget(parent)
{
    if (g_shift.empty()) {
        g_shift = LoadResString(kStringShift);
        g_ctrl = LoadResString(kStringCtrl);
    }
    setItemDelegate(new CTabbedDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// The linear search keeps the rows in descending order. With instruments 40, 36, 36, 35, a new 36
// goes to row 3, before the 35; an instrument lower than or equal to the last one goes to the end.
int CVDKListBox::OrderedIndex(int instrument) const
{
    // Before the first row of a lower instrument, after those of an equal one.
    for (int row = 0; row < count(); ++row)
        if (static_cast<int>((item(row)->data(Qt::UserRole).toUInt() >> 16) & 0xFF) < instrument)
            return row;
    return count();
}

int CVDKListBox::AddItem(uint32_t keyCode, int instrument)
{
    // Clamping comes first, because both the sorted position and the packed value depend on it.
    instrument = std::clamp(instrument, 0, 127);
    const int row = OrderedIndex(instrument);
    auto* item = new QListWidgetItem(RowText(keyCode, instrument));
    // Key code 0x41 with instrument 36 is stored as 0x240041. The item was created without a
    // parent list so that insertItem can place it at the sorted row; the list then owns it.
    item->setData(Qt::UserRole, (keyCode & 0xFFFF) | static_cast<uint32_t>(instrument) << 16);
    insertItem(row, item);
    return row;
}

// Changes the key in place when the instrument stays the same. Another instrument means another
// sorted position, so the row is removed and added again; callers have to go on with the returned
// row, not the one they passed.
int CVDKListBox::SetItem(int row, uint32_t keyCode, int instrument)
{
    uint32_t oldKey = 0;
    int oldInstrument = 0;
    if (!GetItem(row, oldKey, oldInstrument))
        return -1;
    const uint32_t key = keyCode == kNoKeyCode ? oldKey : keyCode & 0xFFFF;
    const int note = instrument == kKeepInstrument ? oldInstrument : std::clamp(instrument, 0, 127);
    if (note == oldInstrument) {
        item(row)->setText(RowText(key, note));
        item(row)->setData(Qt::UserRole, key | static_cast<uint32_t>(note) << 16);
        return row;
    }
    // takeItem removes the item from the list and hands over its ownership, so it has to be
    // deleted here.
    delete takeItem(row);
    return AddItem(key, note);
}

// Accepts the -1 that currentRow returns without a current item. When it returns false, both
// outputs keep their old values.
bool CVDKListBox::GetItem(int row, uint32_t& keyCode, int& instrument) const
{
    if (row < 0 || row >= count())
        return false;
    const uint32_t data = item(row)->data(Qt::UserRole).toUInt();
    keyCode = data & 0xFFFF;
    instrument = static_cast<int>((data >> 16) & 0xFF);
    return true;
}

// The packed values in row order, the form that the map loads in RebuildMap and that accept
// searches for duplicates.
std::vector<uint32_t> CVDKListBox::Items() const
{
    std::vector<uint32_t> items;
    items.reserve(static_cast<size_t>(count()));
    for (int row = 0; row < count(); ++row)
        items.push_back(item(row)->data(Qt::UserRole).toUInt());
    return items;
}

void CVDKListBox::Fill(const CKeyboardNoteMap& map)
{
    clear();
    std::vector<uint32_t> items;
    map.FillListBox(items);
    // AddItem sorts each entry into place, so the order in which the map delivers them does not
    // matter except among equal instruments.
    for (const uint32_t data : items)
        AddItem(data & 0xFFFF, static_cast<int>((data >> 16) & 0xFF));
}

int CVDKListBox::KeyColumn() const
{
    return kKeyColumn;
}

// ======================================================================
// CMidiVDrumKitDialog

CMidiVDrumKitDialog::CMidiVDrumKitDialog(QWidget* parent) : QDialog(parent), m_map(GetNoteAuditionPlayer())
{
    setWindowTitle("Virtual Drum Kit Definition");
    auto* layout = new QGridLayout(this);
    auto* instrumentHeading = new QLabel("Instrument", this);
    m_heading = new QLabel("Key", this);
    m_list = new CVDKListBox(this);
    m_list->setMinimumSize(340, 260);
    m_ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    m_delete = new QPushButton("&Delete", this);
    m_add = new QPushButton("&Add", this);
    m_changeInstrument = new QPushButton("Change &Instrument", this);
    m_changeKey = new QPushButton("Change &Key", this);
    m_default = new QPushButton("De&fault", this);
    m_ok->setDefault(true);
    layout->addWidget(instrumentHeading, 0, 0);
    layout->addWidget(m_heading, 0, 1);
    layout->addWidget(m_list, 1, 0, 7, 2);
    int row = 1;
    for (QPushButton* button : {m_ok, cancel, m_add, m_delete, m_changeInstrument, m_changeKey, m_default})
        layout->addWidget(button, row++, 2);
    layout->setColumnMinimumWidth(0, 200);
    // Overlays placed over a row when needed.
    m_instruments = new QListWidget(this);
    m_instruments->hide();
    m_prompt = new QLabel(
        "Press the key which will assigned to the instrument. You can use SHIFT or CTRL as modifiers.", this);
    m_prompt->setWordWrap(true);
    m_prompt->setFrameShape(QFrame::Box);
    m_prompt->setAutoFillBackground(true);
    m_prompt->hide();

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_changeInstrument, &QPushButton::clicked, this, [this] { OnChangeInstrument(); });
    connect(m_changeKey, &QPushButton::clicked, this, [this] { OnChangeKey(); });
    connect(m_default, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { EnableControls(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QRect rect = m_list->visualItemRect(item);
        // visualItemRect uses viewport coordinates, so the cursor is mapped to them too. A double
        // click 200 pixels or more from the row's left edge changes the key, one further left the
        // instrument.
        const QPoint cursor = m_list->viewport()->mapFromGlobal(QCursor::pos());
        if (cursor.x() >= rect.left() + m_list->KeyColumn())
            OnChangeKey();
        else
            OnChangeInstrument();
    });
    connect(m_instruments, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnInstrumentPicked(m_instruments->row(item)); });
    // A click can raise both signals. The first one ends the choice, and OnInstrumentPicked
    // ignores the second because m_choosing is already false.
    connect(m_instruments, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { OnInstrumentPicked(m_instruments->row(item)); });

    // Opening: the list from the map, the audition on, the drum names of keys 0-127.
    if (m_map) {
        m_list->Fill(*m_map);
        m_map->Activate(0);
    }
    // Row number and instrument number are the same here; OnChangeInstrument and both pick
    // handlers rely on it.
    for (int key = 0; key < 128; ++key)
        m_instruments->addItem(QString::fromStdString(GetDrumName(key, kDrumNameSet)));
    EnableControls();
    // Key events go to whichever child has the focus, so the filter sits on the application
    // instead of on the dialog alone.
    qApp->installEventFilter(this);
}

CMidiVDrumKitDialog::~CMidiVDrumKitDialog()
{
    qApp->removeEventFilter(this);
    // Ends the activation made in the constructor, however the dialog was closed.
    if (m_map)
        m_map->Deactivate();
}

// Cancel has no number here; numbers not in the table give nullptr.
QPushButton* CMidiVDrumKitDialog::Button(int id) const
{
    switch (id) {
    case 1: return m_ok;
    case 1024: return m_default;
    case 1025: return m_changeKey;
    case 1026: return m_changeInstrument;
    case 1027: return m_add;
    case 1028: return m_delete;
    default: return nullptr;
    }
}

// Derives the state of the widgets from m_waiting and m_choosing alone, so it can be called again
// at no risk of drifting from them. Cancel is left enabled in all states, as it also ends a wait
// or a choice.
void CMidiVDrumKitDialog::EnableControls()
{
    const bool normal = !m_waiting && !m_choosing;
    // An item can be current without being selected, so both are checked before the row buttons
    // are enabled.
    const bool selected = m_list->currentRow() >= 0 && m_list->currentItem() && m_list->currentItem()->isSelected();
    m_prompt->setEnabled(m_waiting);
    m_prompt->setVisible(m_waiting);
    if (m_waiting)
        m_prompt->raise();
    m_instruments->setEnabled(m_choosing);
    m_instruments->setVisible(m_choosing);
    if (m_choosing)
        m_instruments->raise();
    for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_list),
                             static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_default)})
        control->setEnabled(normal);
    for (QPushButton* button : {m_delete, m_changeInstrument, m_changeKey})
        button->setEnabled(normal && selected);
    if (!m_choosing)
        setFocus();
}

// Passes the complete list to the map, not just the changed row. This does not save;
// SaveToSettings is called in accept.
void CMidiVDrumKitDialog::RebuildMap()
{
    if (m_map)
        m_map->LoadFromListBox(m_list->Items());
}

bool CMidiVDrumKitDialog::SelectedRow(QRect& row, QRect& list, int& instrument) const
{
    uint32_t key = 0;
    if (!m_list->GetItem(m_list->currentRow(), key, instrument))
        return false;
    // The overlays are children of the dialog, so the row, given in viewport coordinates, and the
    // list are both mapped to the dialog.
    const QRect rect = m_list->visualItemRect(m_list->currentItem());
    row = QRect(m_list->viewport()->mapTo(this, rect.topLeft()), rect.size());
    list = QRect(m_list->mapTo(this, QPoint(0, 0)), m_list->size());
    return true;
}

void CMidiVDrumKitDialog::OnChangeInstrument()
{
    QRect row;
    QRect list;
    int instrument = 0;
    if (!SelectedRow(row, list, instrument))
        return;
    // Preselects the row's present instrument, as row numbers in the overlay are instrument
    // numbers.
    m_instruments->setCurrentRow(instrument);
    m_instruments->setGeometry(list.left() + 2, row.top() - 2, std::max(m_list->width() - 4, 160),
                               std::min(m_list->height(), 200));
    m_choosing = true;
    EnableControls();
    // Has to follow EnableControls, since a disabled widget does not take the focus.
    m_instruments->setFocus();
    m_instruments->scrollToItem(m_instruments->currentItem());
}

// An instrument outside 0 to 127, such as -1, changes no row but still closes the overlay. Either
// way this also ends an add that was in progress.
void CMidiVDrumKitDialog::OnInstrumentPicked(int instrument)
{
    if (!m_choosing)
        return;
    if (instrument >= 0 && instrument < 128) {
        // The new instrument may move the row to another sorted position, so the returned row is
        // selected before the map is rebuilt.
        const int row = m_list->SetItem(m_list->currentRow(), kNoKeyCode, instrument);
        if (row >= 0)
            m_list->setCurrentRow(row);
        RebuildMap();
    }
    m_choosing = false;
    m_adding = false;
    EnableControls();
}

// Only starts the wait and returns; the key arrives later in OnKey, which assigns it and calls
// EndWait.
void CMidiVDrumKitDialog::OnChangeKey()
{
    QRect row;
    QRect list;
    int instrument = 0;
    if (!SelectedRow(row, list, instrument))
        return;
    const int width = std::max(list.width() - 4, 160);
    const int height = m_prompt->heightForWidth(width) > 0 ? m_prompt->heightForWidth(width) + 8 : 40;
    // Below the row when it fits, else above it.
    const int top = height < list.bottom() - row.bottom() ? row.bottom() + 1 : row.top() - height;
    // With a height of 50, a row ending at 100 in a list ending at 260 has 160 pixels below it, so
    // the prompt starts at 101. A row ending at 230 has only 30, so the prompt goes above it.
    m_prompt->setGeometry(list.left() + 2, top, width, height);
    m_waiting = true;
    EnableControls();
    activateWindow();
    setFocus();
}

// During an add, the wait leads straight on to choosing the instrument. This is also the case
// after Escape, where the new row keeps the key it was created with.
void CMidiVDrumKitDialog::EndWait()
{
    m_waiting = false;
    const int row = m_list->currentRow();
    m_list->setCurrentRow(row);
    if (m_adding)
        OnChangeInstrument();
    else
        EnableControls();
}

// Instrument 0 is the lowest, so the new row lands at the end of the list. OnChangeKey returns
// before a key is handled, so setting m_adding after it is early enough for EndWait to see it.
void CMidiVDrumKitDialog::OnAdd()
{
    const int row = m_list->AddItem(MakeKeyCode(kVirtualKeyA, false, false), 0);
    m_list->setCurrentRow(row);
    OnChangeKey();
    m_adding = true;
    RebuildMap();
}

void CMidiVDrumKitDialog::OnDelete()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_list->count())
        return;
    delete m_list->takeItem(row);
    // The row that moved up is selected, or the new last one: deleting row 4 of five leaves four,
    // and min(4, 3) selects row 3.
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    else
        m_list->setCurrentRow(-1);
    EnableControls();
    RebuildMap();
}

// Here the map is the source and the list follows it, so no RebuildMap is needed. The defaults are
// saved only with OK.
void CMidiVDrumKitDialog::OnDefault()
{
    if (!m_map)
        return;
    m_map->LoadDefaults();
    m_list->Fill(*m_map);
    EnableControls();
}

// Returns true on each path, so Qt does not process the key further; Enter, for example, goes to
// the map instead of pressing the default button.
bool CMidiVDrumKitDialog::OnKey(int virtualKey, bool shift, bool ctrl, bool down, bool repeat)
{
    if (!down) {
        // Releases go to the map so that it sees the end of a key press, except for Escape and
        // during a wait.
        if (!m_waiting && virtualKey != vkey::kEscape && m_map)
            m_map->OnKeyUp(virtualKey, shift, ctrl);
        return true;
    }
    if (m_waiting) {
        // Shift or Ctrl alone does not end the wait, since the user may be holding it for the key
        // that follows.
        if (virtualKey == kVirtualKeyShift || virtualKey == kVirtualKeyControl) {
            if (m_map)
                m_map->OnKeyDown(virtualKey, 1, repeat ? 0x4000u : 0u, shift, ctrl);
            return true;
        }
        // Space and keys without a virtual key code cannot be assigned; the wait goes on.
        if (virtualKey == vkey::kSpace || virtualKey == 0)
            return true;
        // Escape ends the wait with the old key kept.
        if (virtualKey != vkey::kEscape) {
            m_list->SetItem(m_list->currentRow(), MakeKeyCode(virtualKey, shift, ctrl), kKeepInstrument);
            RebuildMap();
        }
        EndWait();
        return true;
    }
    if (virtualKey == vkey::kEscape) {
        // While an instrument is being chosen, reject only closes the overlay and the dialog stays
        // open.
        reject();
        return true;
    }
    if (m_map)
        m_map->OnKeyDown(virtualKey, 1, repeat ? 0x4000u : 0u, shift, ctrl);
    return true;
}

bool CMidiVDrumKitDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_done || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application filter also sees events of non-widget objects and of other windows; both are
    // passed on, so a message box keeps its own keys.
    if (!widget || widget->window() != this || !isVisible())
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Qt gives number pad and main digits the same key value; the keypad modifier tells them
    // apart.
    const int virtualKey = VirtualKeyOfQtKey(key->key(), key->modifiers() & Qt::KeypadModifier);
    return OnKey(virtualKey, key->modifiers() & Qt::ShiftModifier, key->modifiers() & Qt::ControlModifier,
                 event->type() == QEvent::KeyPress, key->isAutoRepeat());
}

void CMidiVDrumKitDialog::accept()
{
    // Duplicated keys first, each named once; then instruments with more than one key.
    const std::vector<uint32_t> items = m_list->Items();
    std::string keys;
    std::set<uint32_t> named;
    // With the same key in three rows, the first pair names it and the set refuses it for the
    // other pairs. The set is touched only after a match, so unique keys do not enter it.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if ((items[j] & 0xFFFF) == (items[i] & 0xFFFF) && named.insert(items[i] & 0xFFFF).second)
                keys += "   " + DrumKitKeyName(items[i] & 0xFFFF);
    if (!keys.empty()) {
        ShowMessage(kStringDuplicateKeys, MB_OK | MB_ICONERROR, {keys});
        return;
    }
    std::string instruments;
    // The set is reused for instrument numbers. A key code left in it, such as 0x41, would hide a
    // duplicated instrument 65.
    named.clear();
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if ((items[j] >> 16) == (items[i] >> 16) && named.insert(items[i] >> 16).second)
                instruments += "\n   " + GetDrumName(static_cast<int>(items[i] >> 16), kDrumNameSet);
    if (!instruments.empty()) {
        ShowMessage(kStringDuplicateInstruments, MB_OK | MB_ICONERROR, {instruments});
        return;
    }
    RebuildMap();
    if (m_map)
        m_map->SaveToSettings();
    // From here on eventFilter leaves key events alone.
    m_done = true;
    QDialog::accept();
}

// Steps back one state at a time: a wait ends first, then a choice, and only in the normal state
// does the dialog close. A row added before the choice was cancelled stays in the list.
void CMidiVDrumKitDialog::reject()
{
    if (m_waiting) {
        EndWait();
        return;
    }
    if (m_choosing) {
        m_choosing = false;
        m_adding = false;
        EnableControls();
        return;
    }
    // The keyboard plays what is saved again.
    if (m_map)
        m_map->LoadFromSettings();
    m_done = true;
    QDialog::reject();
}
