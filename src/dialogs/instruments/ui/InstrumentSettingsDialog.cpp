/*
 * Edits which name sets and drum channels the banks of MIDI outputs use, and the custom names
 * themselves. RunInstrumentSettingsDialog gives the settings dialog a copy of the devices and
 * takes it back only on OK. There m_device and m_bank say what is being edited, with -1 for all;
 * the handlers set them, then call ShowValues to load stored values and EnableControls to adapt
 * the fields. accept writes the controls back through ApplyToDevice. The names dialog likewise
 * edits a copy, m_names, while m_editing marks an open in-place edit that OK or Cancel ends first.
 */
#include "dialogs/instruments/ui/InstrumentSettingsDialog.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "score/records/InstrumentNames.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kCannotSave = 24720, kCannotLoad = 24721, kFilesFilter = 24724, kAllFilesFilter = 24725;
constexpr uint32_t kInstrumentsTab = 57359, kDrumsTab = 57375;
// Position of the custom set in both combo boxes. accept turns it into name set 5 for instruments
// and, with the offset of 6, into 11 for drums.
constexpr int kCustomItem = 5;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Returns an empty string when the user cancels, which OnSave and OnLoad take as a request to do
// nothing.
std::string SystemFileChooser(QWidget* parent, bool save, const std::string& initial)
{
    const QString filter = Text(LoadResString(kFilesFilter)) + QStringLiteral(";;") +
                           Text(LoadResString(kAllFilesFilter));
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving has to accept a name that does not exist yet, whereas loading needs a file that is
    // there.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QStringLiteral("CIF"));
    dialog.setDirectory(QCoreApplication::applicationDirPath());
    if (!initial.empty())
        dialog.selectFile(Text(initial));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return dialog.selectedFiles().front().toStdString();
}

// Returns a reference so that SetFileChooser can replace the stored function. Being a local
// static, it is set up on first use.
CInstrumentSettingsDialog::FileChooser& Chooser()
{
    static CInstrumentSettingsDialog::FileChooser chooser = &SystemFileChooser;
    return chooser;
}

} // namespace

// An empty function brings the system file dialog back, so the stored chooser can be called
// without a test.
void CInstrumentSettingsDialog::SetFileChooser(FileChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : FileChooser(&SystemFileChooser);
}

// ------------------------------------------------------------------ settings

CInstrumentSettingsDialog::CInstrumentSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("20614"));
    setWindowTitle(QStringLiteral("INSTRUMENT SETTINGS"));
    const auto named = [](QWidget* widget, int id) {
        widget->setObjectName(QString::number(id));
        return widget;
    };
    m_portCombo = new QComboBox(this);
    named(m_portCombo, kPortCombo);
    m_bankLabel = new QLabel(QStringLiteral("Bank:"), this);
    named(m_bankLabel, kBankLabel);
    m_all = new QCheckBox(QStringLiteral("All"), this);
    named(m_all, kAllBanks);
    m_bankEdit = new QLineEdit(this);
    named(m_bankEdit, kBankEdit);
    // Five characters keep the number well inside an int, so toInt cannot overflow; OnBankLeft
    // then limits it to kMaxBank.
    m_bankEdit->setMaxLength(5);
    m_bankEdit->installEventFilter(this);
    m_bankScroll = new QScrollBar(Qt::Vertical, this);
    named(m_bankScroll, kBankScroll);
    // The scroll bar serves as a pair of arrows. It rests at 1 in a range of 0 to 2, which leaves
    // room for one step either way.
    m_bankScroll->setRange(0, 2);
    m_bankScroll->setValue(1);
    m_bankScroll->setFixedHeight(m_bankEdit->sizeHint().height());
    m_nameSetCombo = new QComboBox(this);
    named(m_nameSetCombo, kNameSetCombo);
    m_drumKitCombo = new QComboBox(this);
    named(m_drumKitCombo, kDrumKitCombo);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("MIDI Port:"), this));
    top->addWidget(m_portCombo);
    top->addSpacing(12);
    top->addWidget(m_bankLabel);
    top->addWidget(m_all);
    top->addWidget(m_bankEdit);
    top->addWidget(m_bankScroll);
    top->addStretch(1);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 1, 0);
    grid->addWidget(m_nameSetCombo, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Drum Kit:"), this), 2, 0);
    grid->addWidget(m_drumKitCombo, 2, 1);
    for (int channel = 0; channel < 16; ++channel) {
        // All 32 radio buttons share one parent, so each channel needs its own group for its two
        // buttons to exclude only each other.
        auto* group = new QButtonGroup(this);
        grid->addWidget(new QLabel(QString::number(channel + 1), this), 0, channel + 2, Qt::AlignHCenter);
        for (int kind = 0; kind < 2; ++kind) {
            auto* radio = new QRadioButton(this);
            named(radio, kFirstRadio + 2 * channel + kind);
            group->addButton(radio);
            grid->addWidget(radio, kind + 1, channel + 2, Qt::AlignHCenter);
            // A channel's buttons are stored in pairs, instrument first and drum kit second. The
            // channel labelled 10 has index 9 and so uses entries 18 and 19.
            m_radios[static_cast<std::size_t>(2 * channel + kind)] = radio;
        }
    }

    auto* custom = new QGroupBox(QStringLiteral("Custom Instrument Names"), this);
    auto* customRow = new QHBoxLayout(custom);
    const std::pair<const char*, int> buttons[] = {{"&Save", kSave}, {"&Load", kLoad}, {"&Edit", kEditNames}};
    for (const auto& [label, id] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(label), custom);
        named(button, id);
        customRow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            if (id == kSave)
                OnSave();
            else if (id == kLoad)
                OnLoad();
            else
                OnEditNames();
        });
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(custom);
    bottom->addStretch(1);
    bottom->addWidget(box);
    layout->addLayout(bottom);

    // activated is emitted for a choice by the user, not for changes made in code, so filling the
    // list in OnInitDialog does not reset the bank.
    connect(m_portCombo, &QComboBox::activated, this, [this] { OnDeviceChanged(); });
    connect(m_all, &QCheckBox::clicked, this, [this] { OnAllClicked(); });
    connect(m_bankEdit, &QLineEdit::textEdited, this, [this] { OnBankEdited(); });
    connect(m_bankScroll, &QScrollBar::actionTriggered, this, [this](int action) {
        // On a vertical scroll bar the single step down in value is the upper arrow, so it raises
        // the bank number.
        if (action == QAbstractSlider::SliderSingleStepSub)
            OnBankStep(1);
        else if (action == QAbstractSlider::SliderSingleStepAdd)
            OnBankStep(-1);
        // actionTriggered arrives before the scroll bar takes its new value. Resetting it at once
        // would be overwritten, so the return to the middle is queued.
        QMetaObject::invokeMethod(this, [this] { m_bankScroll->setValue(1); }, Qt::QueuedConnection);
    });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CInstrumentSettingsDialog::~CInstrumentSettingsDialog() = default;

void CInstrumentSettingsDialog::OnInitDialog()
{
    m_portCombo->clear();
    for (const PortComboItem& item : m_portItems)
        m_portCombo->addItem(Text(item.label), item.data);
    // Finds the first listed port that refers to a real device. Its values stand for all devices
    // in ShowValues, and accept uses it for entries with negative data.
    m_firstDevice = -1;
    for (const PortComboItem& item : m_portItems)
        if (item.data >= 0 && item.data < static_cast<int>(m_devices.size())) {
            m_firstDevice = item.data;
            break;
        }
    if (m_device < 0) {
        m_portCombo->setCurrentIndex(0);
        const int data = m_portCombo->count() > 0 ? m_portCombo->itemData(0).toInt() : -1;
        // Item data outside 0 to 254 means all devices: 3 selects device 3, while -1 and 255 both
        // give -1.
        m_device = data < 0 || data > 254 ? -1 : data;
    } else {
        // findData returns -1 for a device that is not listed; the first row is then shown, but
        // m_device keeps its value.
        m_portCombo->setCurrentIndex(std::max(0, m_portCombo->findData(m_device)));
    }
    m_nameSetCombo->clear();
    m_drumKitCombo->clear();
    for (int set = 0; set < 6; ++set) {
        m_nameSetCombo->addItem(Text(GetNameSetTitle(set)));
        // Sets 0 to 5 name instruments and sets 6 to 11 name drums, so row 2 of the drum list is
        // set 8.
        m_drumKitCombo->addItem(Text(GetNameSetTitle(set + 6)));
    }
    // Unlike in the handlers, this comes first: it forces m_bank to -1 when no single device is
    // chosen, so that ShowValues does not look up a bank left in the member by the caller.
    EnableControls();
    ShowValues();
}

int CInstrumentSettingsDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// Loads the stored values of the selection into the controls. All devices are represented by the
// first one and all banks by bank 0. A bank without an entry changes none of the three members, so
// the values shown before remain: on a device with two entries, stepping from bank 1 to bank 2
// still shows those of bank 1.
void CInstrumentSettingsDialog::ShowValues()
{
    const int device = m_device < 0 ? m_firstDevice : m_device;
    if (device >= 0 && device < static_cast<int>(m_devices.size())) {
        const std::vector<CMidiBankMap>& maps = m_devices[static_cast<std::size_t>(device)].banks;
        if (m_bank < static_cast<int>(maps.size()) && !maps.empty()) {
            const CMidiBankMap& map = maps[static_cast<std::size_t>(std::max(m_bank, 0))];
            m_nameSet = map.nameSet;
            m_drumKit = map.drumKit;
            m_mask = map.drumMask;
        }
    }
    m_nameSetCombo->setCurrentIndex(std::clamp(m_nameSet, 0, 5));
    m_drumKitCombo->setCurrentIndex(std::clamp(m_drumKit - 6, 0, 5));
    // A set bit marks a drum channel and picks the second button of the pair. With mask 0x0200
    // only bit 9 is set, so entry 19 is checked for channel 10 and the even entry for the others.
    for (int channel = 0; channel < 16; ++channel)
        m_radios[static_cast<std::size_t>(2 * channel + ((m_mask >> channel) & 1U))]->setChecked(true);
}

// Brings the bank fields in line with m_device and m_bank. setChecked and setText emit neither
// clicked nor textEdited, so the handlers do not run again from here.
void CInstrumentSettingsDialog::EnableControls()
{
    const bool single = m_device >= 0;
    if (!single)
        m_bank = -1;
    m_all->setEnabled(single);
    m_bankLabel->setEnabled(single);
    const bool allBanks = m_bank < 0;
    m_all->setChecked(allBanks);
    m_bankEdit->setEnabled(!allBanks);
    m_bankScroll->setEnabled(!allBanks);
    m_bankEdit->setText(allBanks ? QString() : QString::number(m_bank));
}

void CInstrumentSettingsDialog::OnDeviceChanged()
{
    const int data = m_portCombo->currentData().toInt();
    m_device = data < 0 || data > 254 ? -1 : data;
    // A newly chosen port starts with all its banks selected, since the old bank number belonged
    // to another device.
    m_bank = -1;
    ShowValues();
    EnableControls();
}

void CInstrumentSettingsDialog::OnAllClicked()
{
    // Leaving the all-banks state starts at bank 0.
    m_bank = m_all->isChecked() ? -1 : 0;
    ShowValues();
    EnableControls();
}

void CInstrumentSettingsDialog::OnBankStep(int delta)
{
    if (m_bank < 0)
        return;
    m_bank = std::clamp(m_bank + delta, 0, kMaxBank);
    ShowValues();
    EnableControls();
}

// Accepts nothing but ASCII digits, so an empty field, a sign or a space is refused; the test
// below 128 is needed because isDigit also accepts digits of other scripts. Refused text is undone
// where possible. The result describes the text before the undo, so a caller that wants the number
// has to read the field again.
bool CInstrumentSettingsDialog::BankTextIsValid()
{
    const QString text = m_bankEdit->text();
    const bool valid = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    if (!valid) {
        if (m_bankEdit->isUndoAvailable())
            m_bankEdit->undo();
        QApplication::beep();
        m_bankEdit->selectAll();
    }
    return valid;
}

void CInstrumentSettingsDialog::OnBankEdited()
{
    BankTextIsValid();
}

void CInstrumentSettingsDialog::OnBankLeft()
{
    // Disabling the field while it has the focus also makes it lose the focus. The text then no
    // longer counts, because all banks are selected.
    if (!m_bankEdit->isEnabled())
        return;
    BankTextIsValid();
    bool ok = false;
    // Read after the check, which may have brought earlier text back. If that is no number either,
    // m_bank stays as it was.
    const int value = m_bankEdit->text().toInt(&ok);
    if (!ok)
        return;
    m_bank = std::clamp(value, 0, kMaxBank);
    ShowValues();
    EnableControls();
}

// Watches the focus of the bank field and passes the event on, so the field still handles it.
bool CInstrumentSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bankEdit) {
        // The mouse press that gives the focus also places the cursor and would drop the
        // selection, so selecting is queued until after it.
        if (event->type() == QEvent::FocusIn)
            QMetaObject::invokeMethod(m_bankEdit, &QLineEdit::selectAll, Qt::QueuedConnection);
        else if (event->type() == QEvent::FocusOut)
            OnBankLeft();
    }
    return QDialog::eventFilter(watched, event);
}

void CInstrumentSettingsDialog::ApplyToDevice(int device, int nameSet, int drumKit, uint16_t mask)
{
    // Port entries need not refer to a device in the list; such numbers are ignored here, so
    // accept can pass them on unchecked.
    if (device < 0 || device >= static_cast<int>(m_devices.size()))
        return;
    std::vector<CMidiBankMap>& maps = m_devices[static_cast<std::size_t>(device)].banks;
    const CMidiBankMap values{nameSet, drumKit, mask};
    // Without a bank number, just the existing entries are overwritten; a device with an empty
    // list stays empty.
    if (m_bank < 0) {
        std::fill(maps.begin(), maps.end(), values);
        return;
    }
    // The list grows up to the chosen bank, with default entries in the gap. With two entries and
    // bank 4 it becomes five long, entries 2 and 3 are defaults and entry 4 gets the values.
    if (static_cast<int>(maps.size()) < m_bank + 1)
        maps.resize(static_cast<std::size_t>(m_bank) + 1, CMidiBankMap{});
    maps[static_cast<std::size_t>(m_bank)] = values;
}

void CInstrumentSettingsDialog::accept()
{
    // Pressing Enter in the bank field leaves the focus there, so no FocusOut has taken over the
    // typed number yet.
    if (m_bankEdit->hasFocus())
        OnBankLeft();
    uint16_t mask = 0;
    for (int channel = 0; channel < 16; ++channel)
        if (!m_radios[static_cast<std::size_t>(2 * channel)]->isChecked())
            mask = static_cast<uint16_t>(mask | (1U << channel));
    const int nameSet = std::max(0, m_nameSetCombo->currentIndex());
    const int drumKit = std::max(0, m_drumKitCombo->currentIndex()) + 6;
    if (m_device >= 0) {
        ApplyToDevice(m_device, nameSet, drumKit, mask);
    } else {
        // EnableControls keeps m_bank at -1 in this state, so the entries of each listed device
        // are overwritten as a whole. A device reached twice, once as m_firstDevice, gets the same
        // values again.
        for (int item = 0; item < m_portCombo->count(); ++item) {
            const int data = m_portCombo->itemData(item).toInt();
            ApplyToDevice(data < 0 ? m_firstDevice : data, nameSet, drumKit, mask);
        }
    }
    QDialog::accept();
}

void CInstrumentSettingsDialog::OnSave()
{
    const std::string path = Chooser()(this, true, GetCustomNamesFilePath());
    if (path.empty())
        return;
    if (!WriteCustomNamesFile(kCustomInstrumentNameSet, kCustomDrumNameSet, path))
        ShowMessage(kCannotSave, MB_OK, {path});
}

void CInstrumentSettingsDialog::OnLoad()
{
    const std::string path = Chooser()(this, false, GetCustomNamesFilePath());
    if (path.empty())
        return;
    if (!ReadCustomNamesFile(path))
        ShowMessage(kCannotLoad, MB_OK, {path});
    // Selects the custom sets in both lists. The devices change only when accept reads the lists.
    m_nameSetCombo->setCurrentIndex(kCustomItem);
    m_drumKitCombo->setCurrentIndex(kCustomItem);
}

void CInstrumentSettingsDialog::OnEditNames()
{
    // The names dialog stores its result itself on OK, so nothing has to be handed back here.
    CInstrumentSettingsDialogCustom dialog(this);
    dialog.DoModal();
}

// Works on a copy of the outputs, which is why Cancel leaves the caller's list untouched. Starting
// with -1 makes OnInitDialog take the device from the first port entry.
bool RunInstrumentSettingsDialog(std::vector<CMidiOutDevice>& outputs, uint32_t outputMask, QWidget* parent)
{
    CInstrumentSettingsDialog dialog(parent);
    dialog.m_devices = outputs;
    dialog.m_portItems = ListPortComboItems(outputs, outputMask, 1, true);
    dialog.m_device = -1;
    dialog.m_bank = -1;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    outputs = dialog.m_devices;
    return true;
}

// ------------------------------------------------------------------ custom names

CInstrumentSettingsDialogCustom::CInstrumentSettingsDialogCustom(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("255"));
    setWindowTitle(QStringLiteral("Custom Instrument Names"));
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QString::number(kTabs));
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(kList));
    m_list->setMinimumSize(320, 280);
    m_list->installEventFilter(this);
    // As a child of the viewport, the field uses the same coordinates as visualItemRect, so
    // BeginEdit can place it over a row directly.
    m_edit = new QLineEdit(m_list->viewport());
    m_edit->setObjectName(QString::number(kEdit));
    m_edit->installEventFilter(this);
    m_edit->hide();
    m_takeFrom = new QComboBox(this);
    m_takeFrom->setObjectName(QString::number(kTakeFrom));
    const auto button = [this](const char* label, int id) {
        auto* b = new QPushButton(QString::fromLatin1(label), this);
        b->setObjectName(QString::number(id));
        // With autoDefault on, a focused button would take over Enter from the OK button.
        b->setAutoDefault(false);
        return b;
    };
    m_editButton = button("&Edit", kEditButton);
    m_clear = button("&Clear", kClear);
    m_clearAll = button("Clear &All", kClearAll);
    m_takeNames = button("&Take names from:", kTakeNames);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));

    auto* heading = new QLabel(QStringLiteral("No\tName"), this);
    auto* side = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(m_editButton), static_cast<QWidget*>(m_clear),
                       static_cast<QWidget*>(m_clearAll), static_cast<QWidget*>(m_takeNames),
                       static_cast<QWidget*>(m_takeFrom)})
        side->addWidget(w);
    side->addStretch(1);
    side->addWidget(box);
    auto* left = new QVBoxLayout;
    left->addWidget(m_tabs);
    left->addWidget(heading);
    left->addWidget(m_list);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(side);

    // Removing the last tab reports -1, which is skipped, as is the tab already shown; otherwise
    // the list would be filled for nothing.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0 && tab != m_tab)
            SetTab(tab);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { BeginEdit(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_editButton, &QPushButton::clicked, this, [this] { BeginEdit(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(m_clearAll, &QPushButton::clicked, this, [this] { OnClearAll(); });
    connect(m_takeNames, &QPushButton::clicked, this, [this] { OnTakeNames(); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CInstrumentSettingsDialogCustom::~CInstrumentSettingsDialogCustom() = default;

// Copies both sets of 128 names into m_names, instruments at 0 and drums at 1. The buttons change
// just this copy, so Cancel drops all of it.
void CInstrumentSettingsDialogCustom::OnInitDialog()
{
    for (int n = 0; n < 128; ++n) {
        m_names[0][static_cast<std::size_t>(n)] = GetInstrumentName(n, kCustomInstrumentNameSet);
        m_names[1][static_cast<std::size_t>(n)] = GetDrumName(n, kCustomDrumNameSet);
    }
    m_tab = 0;
    m_editing = false;
    // Rebuilding the tabs emits currentChanged; it is blocked because FillList is called once at
    // the end anyway.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_tabs->addTab(Text(LoadResString(kInstrumentsTab)));
    m_tabs->addTab(Text(LoadResString(kDrumsTab)));
    m_tabs->setCurrentIndex(0);
    FillList();
    UpdateButtons();
}

int CInstrumentSettingsDialogCustom::DoModal()
{
    OnInitDialog();
    return exec();
}

// Rebuilds the rows for the current tab but keeps the selected row, the scroll position and the
// position in the source list. Position 2 there means set 2 for instruments and set 8 for drums.
void CInstrumentSettingsDialogCustom::FillList()
{
    const int selected = m_list->currentRow();
    // The row at the top edge is noted before clearing; on an empty list this gives -1 and the
    // scrolling below is left out.
    const int top = m_list->indexAt(QPoint(1, 1)).row();
    m_list->clear();
    for (int n = 0; n < 128; ++n)
        m_list->addItem(QString::number(n + 1) + QLatin1Char('\t') +
                        Text(m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(n)]));
    if (top >= 0)
        m_list->scrollToItem(m_list->item(top), QAbstractItemView::PositionAtTop);
    if (selected >= 0)
        m_list->setCurrentRow(selected);
    const int chosen = m_takeFrom->currentIndex();
    m_takeFrom->clear();
    for (int set = 0; set < 6; ++set)
        m_takeFrom->addItem(Text(GetNameSetTitle(set + 6 * m_tab)));
    m_takeFrom->setCurrentIndex(chosen >= 0 ? chosen : 0);
}

// Replaces the text of one row, which avoids the full refill and its loss of selection. Rows are
// numbered from 1, so index 0 reads 1.
void CInstrumentSettingsDialogCustom::RedrawRow(int row)
{
    if (QListWidgetItem* item = m_list->item(row))
        item->setText(QString::number(row + 1) + QLatin1Char('\t') +
                      Text(m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(row)]));
}

void CInstrumentSettingsDialogCustom::SetTab(int tab)
{
    m_tab = std::clamp(tab, 0, 1);
    // After a click the tab bar is already on the new tab. The blocker matters for calls from
    // code, where the signal would come back here and fill the list twice.
    if (m_tabs->currentIndex() != m_tab) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_tab);
    }
    FillList();
}

// Depends on the current row and m_editing, so callers have to set m_editing before calling. Tabs
// and bulk actions are locked during an edit because they would change the names under it.
void CInstrumentSettingsDialogCustom::UpdateButtons()
{
    const bool selected = m_list->currentRow() >= 0;
    m_editButton->setEnabled(selected && !m_editing);
    m_clear->setEnabled(selected && !m_editing);
    for (QWidget* w : {static_cast<QWidget*>(m_clearAll), static_cast<QWidget*>(m_takeNames),
                       static_cast<QWidget*>(m_takeFrom), static_cast<QWidget*>(m_tabs)})
        w->setEnabled(!m_editing);
}

void CInstrumentSettingsDialogCustom::BeginEdit()
{
    const int row = m_list->currentRow();
    if (row < 0 || m_editing)
        return;
    const QRect rect = m_list->visualItemRect(m_list->item(row));
    const int height = m_edit->sizeHint().height();
    // The field starts 30 pixels in, which leaves the row number visible, and ends 2 pixels before
    // the right edge when the row starts at 0. A row centred at 50 and a height of 24 put its top
    // at 38.
    m_edit->setGeometry(rect.left() + 30, rect.center().y() - height / 2, m_list->viewport()->width() - 32, height);
    m_list->setEnabled(false);
    m_edit->setText(Text(m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(row)]));
    m_edit->selectAll();
    m_edit->setEnabled(true);
    m_edit->show();
    m_edit->setFocus();
    m_editing = true;
    UpdateButtons();
}

// Closes the in-place edit, storing its text when keep is true and dropping it otherwise. The text
// goes to the current row, so the row must not be changed before this call.
void CInstrumentSettingsDialogCustom::EndEdit(bool keep)
{
    if (!m_editing)
        return;
    m_editing = false;
    UpdateButtons();
    const int row = m_list->currentRow();
    if (keep && row >= 0) {
        m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(row)] = m_edit->text().toStdString();
        RedrawRow(row);
    }
    m_edit->hide();
    m_list->setEnabled(true);
    m_list->setFocus();
}

void CInstrumentSettingsDialogCustom::OnClear()
{
    const int row = m_list->currentRow();
    if (row < 0 || m_editing)
        return;
    m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(row)].clear();
    RedrawRow(row);
}

void CInstrumentSettingsDialogCustom::OnClearAll()
{
    if (m_editing)
        return;
    for (std::string& name : m_names[static_cast<std::size_t>(m_tab)])
        name.clear();
    FillList();
}

void CInstrumentSettingsDialogCustom::OnTakeNames()
{
    if (m_editing)
        return;
    // An empty selection counts as the first set. The row is used directly for instruments and
    // moved up by 6 for drums.
    const int k = std::max(0, m_takeFrom->currentIndex());
    for (int n = 0; n < 128; ++n)
        m_names[static_cast<std::size_t>(m_tab)][static_cast<std::size_t>(n)] =
            m_tab == 0 ? GetInstrumentName(n, k) : GetDrumName(n, k + 6);
    FillList();
}

bool CInstrumentSettingsDialogCustom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress && m_editing) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = m_list->currentRow();
        // Up and Down carry the edit to the neighbouring row. The order matters: EndEdit stores
        // the text in the old row before the selection moves. At the first or last row the key is
        // left to the normal handling.
        if ((key == Qt::Key_Up && row > 0) || (key == Qt::Key_Down && row < m_list->count() - 1)) {
            EndEdit(true);
            m_list->setCurrentRow(row + (key == Qt::Key_Up ? -1 : 1));
            BeginEdit();
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress && !m_editing) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Taken here so that Enter opens the selected row instead of reaching the dialog's default
        // button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BeginEdit();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The list is disabled during an edit, so clicks on it arrive at the dialog instead.
void CInstrumentSettingsDialogCustom::mousePressEvent(QMouseEvent* event)
{
    if (!m_editing || event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The edit in progress is kept; a click on a row moves the edit there.
    const QPoint at = m_list->viewport()->mapFrom(this, event->position().toPoint());
    // itemAt expects viewport coordinates, and a point below the last row gives no item and so -1;
    // the edit then ends without another one starting.
    const int row = m_list->viewport()->rect().contains(at) ? m_list->row(m_list->itemAt(at)) : -1;
    EndEdit(true);
    if (row >= 0) {
        m_list->setCurrentRow(row);
        BeginEdit();
    }
}

// During an edit, OK just keeps the text and leaves the dialog open; a second OK stores the names.
// Both tabs are written, whichever is shown.
void CInstrumentSettingsDialogCustom::accept()
{
    if (m_editing) {
        EndEdit(true);
        return;
    }
    for (int n = 0; n < 128; ++n) {
        SetCustomInstrumentName(n, m_names[0][static_cast<std::size_t>(n)]);
        SetCustomDrumName(n, m_names[1][static_cast<std::size_t>(n)]);
    }
    QDialog::accept();
}

// The first Cancel or Esc during an edit drops the typed text, and the next one closes the dialog.
void CInstrumentSettingsDialogCustom::reject()
{
    if (m_editing) {
        EndEdit(false);
        return;
    }
    QDialog::reject();
}
