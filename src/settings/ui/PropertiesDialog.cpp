/*
 * Builds the Properties dialog from a property set and moves settings between its widgets and the
 * items. RunPrefDialog copies values into edit copies, Build creates the widgets, LoadControls
 * fills them from the edit copies, and SaveControls reads them back. Apply then turns edit copies
 * into values, saves them and calls the applied hook, so Cancel leaves the values as last applied.
 * m_windows ties widgets to numeric ids: a control whose id equals an item's id edits that item,
 * and the next id up belongs to its companion, such as a browse button or value label.
 */
#include "settings/ui/PropertiesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <cstdio>

#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"

namespace {

constexpr uint32_t kOk = 1, kCancel = 2, kApply = 3, kRestoreDefault = 4;
constexpr uint32_t kUnitsItem = 48, kCalibrationItem = 49;
constexpr uint32_t kAutosaveFirstRadio = 112, kAutosaveLastRadio = 115;
constexpr uint32_t kPdfDriverItem = 8336;
constexpr uint32_t kPdfPrinterItem = 8337;
constexpr uint32_t kPdfInstallFirst = 8339, kPdfInstallLast = 8341;
constexpr uint32_t kIntegerExpected = 93804, kNumberExpected = 93805;
constexpr double kCentimetresPerInch = 2.54;

constexpr int kListWidth = 150;
constexpr int kHeaderHeight = 30;
constexpr int kMargin = 8;
constexpr int kPageWidth = 510;
constexpr int kPageHeight = 440;
// Controls sit this far inside their group's frame.
constexpr int kFrameLeft = 9, kFrameTop = 20;

QString ToQt(const std::string& text)
{
    return QString::fromStdString(text);
}

// The red byte is lowest: 0x00804020 gives red 32, green 64 and blue 128.
QColor FromColorRef(uint32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t ToColorRef(const QColor& colour)
{
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
           (static_cast<uint32_t>(colour.blue()) << 16);
}

// The input's right and bottom edges lie just outside the rectangle, while a QRect built from two
// points includes both, hence the -1. With x = 0, left 10 and right 60 give columns 10 to 59, a
// width of 50.
QRect ToQRect(const CPropertyRect& rect, int x, int y)
{
    return QRect(QPoint(rect.left + x, rect.top + y), QPoint(rect.right + x - 1, rect.bottom + y - 1));
}

// The dark blue band above the page area with the page's title.
class CPropertiesHeader final : public QWidget {
public:
    using QWidget::QWidget;
    void SetTitle(const QString& title)
    {
        m_title = title;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.setBrush(QColor(0, 0, 128));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(Qt::white);
        painter.drawText(QPoint(9, 8 + painter.fontMetrics().ascent()), m_title);
    }

private:
    QString m_title;
};

// A checked downcast by type code: null for a null item or another kind. The match is exact, so
// asking for CPropertyItem_string turns away a file path item although its class derives from it;
// AsText takes both.
template <class Item>
Item* As(CPropertyItem* item)
{
    return item && item->GetTypeCode() == Item::kTypeCode ? static_cast<Item*>(item) : nullptr;
}

// The edit copy of a string or file path item.
CPropertyItem_string* AsText(CPropertyItem* item)
{
    return item && (item->GetTypeCode() == CPropertyItem_string::kTypeCode ||
                    item->GetTypeCode() == CPropertyItem_filepath::kTypeCode)
               ? static_cast<CPropertyItem_string*>(item)
               : nullptr;
}

} // namespace

CDialogPropertiesManager::CDialogPropertiesManager(CPropertySet& set, int option,
                                                   uint32_t openingPage,
                                                   CPropertiesDialogHooks hooks, QWidget* parent)
    : QDialog(parent), m_set(set), m_option(option), m_hooks(std::move(hooks))
{
    Build(openingPage);
}

CDialogPropertiesManager::~CDialogPropertiesManager() = default;

QWidget* CDialogPropertiesManager::Window(uint32_t id) const
{
    const auto found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second;
}

// emplace keeps the first window of an id, so a later control with the same id is shown but cannot
// be found by Window. The two label ids are left out, so labels that carry them cannot be looked
// up.
void CDialogPropertiesManager::Register(uint32_t id, QWidget* window, int pageIndex)
{
    (void)pageIndex;
    if (id != kLabelStaticId && id != kLabelControlId)
        m_windows.emplace(id, window);
}

// Lays out the dialog in fixed pixels: page list, header, one hidden area per page, then the four
// buttons. The widgets have Qt parents that delete them, so the pointers in m_windows and
// m_pageAreas own nothing.
void CDialogPropertiesManager::Build(uint32_t openingPage)
{
    setWindowTitle(ToQt(m_set.GetTitle()));
    QFont controlsFont(QStringLiteral("MS Sans Serif"));
    controlsFont.setPixelSize(12);
    setFont(controlsFont);

    m_pageList = new QListWidget(this);
    m_pageList->setGeometry(kMargin, kMargin, kListWidth, kHeaderHeight + 15 + kPageHeight);
    m_header = new CPropertiesHeader(this);
    const int originX = kMargin + kListWidth + 23 - kMargin;
    const int originY = kMargin + kHeaderHeight + 15;
    m_header->setGeometry(originX + kMargin, kMargin, kPageWidth, kHeaderHeight);

    for (const auto& [index, page] : m_set.Pages()) {
        auto* area = new QWidget(this);
        area->setGeometry(originX + kMargin, originY, kPageWidth, kPageHeight);
        area->hide();
        // Areas and list rows are added in the same order, so a row number is also an index into
        // m_pageAreas; the page's map key plays no part.
        m_pageAreas.push_back(area);
        m_pageList->addItem(ToQt(page->GetTitle()));
        for (const auto& [groupIndex, group] : page->Groups()) {
            const CPropertyItemGroup::Frame& frame = group->GetFrame();
            // The box is a sibling of the controls, not their parent, and is created first so that
            // they stack above it and receive the mouse.
            auto* box = new QGroupBox(ToQt(group->GetLabel()), area);
            box->setGeometry(QRect(QPoint(frame.left, frame.top),
                                   QPoint(frame.right - 1, frame.bottom - 1)));
            for (const auto& [id, item] : group->Items())
                for (const CPropertyControl& control : item->Controls())
                    CreateControl(*item, control, area, frame.left + kFrameLeft,
                                  frame.top + kFrameTop);
        }
    }

    const int buttonsY = originY + kPageHeight + 5;
    const std::pair<uint32_t, const char*> buttons[] = {
        {kOk, "OK"}, {kCancel, "Cancel"}, {kApply, "Apply"}, {kRestoreDefault, "Restore default"}};
    int buttonX = originX + kMargin + kPageWidth - 4 * 105;
    for (const auto& [id, caption] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setGeometry(buttonX, buttonsY, 100, 25);
        // A QDialog's push buttons are auto-default unless told otherwise, and a focused one would
        // then take Enter from OK.
        button->setAutoDefault(false);
        if (id == kOk)
            button->setDefault(true);
        buttonX += 105;
        connect(button, &QPushButton::clicked, this, [this, id = id] { OnClicked(id); });
        m_windows.emplace(id, button);
    }
    setFixedSize(originX + kMargin + kPageWidth + kMargin, buttonsY + 25 + kMargin);

    int selected = 0;
    // The opening page is found by its title text, so the string resource has to equal a page
    // title exactly; without a match the first page opens.
    if (openingPage > 0) {
        const auto matches =
            m_pageList->findItems(ToQt(LoadResString(openingPage)), Qt::MatchExactly);
        if (!matches.isEmpty())
            selected = m_pageList->row(matches.front());
    }
    // Connected before the row is set, so the first selection itself runs ShowPage and reveals one
    // of the hidden areas.
    connect(m_pageList, &QListWidget::currentRowChanged, this,
            [this](int row) { ShowPage(row); });
    if (m_pageList->count() > 0)
        m_pageList->setCurrentRow(selected);
    PaintDisplays();
    LoadControls();
}

// Creates the widget for one control, wires its signals and registers it by id. Companions are
// registered under id + 1, so that number must stay free of other controls. An unknown kind gives
// null and registers nothing.
QWidget* CDialogPropertiesManager::CreateControl(const CPropertyItem& item,
                                                 const CPropertyControl& control, QWidget* page,
                                                 int originX, int originY)
{
    const uint32_t id = control.controlId;
    const QString text = control.texts.empty() ? QString() : ToQt(control.texts.front());
    const QRect rect = ToQRect(control.rect, originX, originY);
    QWidget* window = nullptr;
    switch (control.kind) {
    case kControlStatic: {
        auto* label = new QLabel(text, page);
        label->setWordWrap(text.contains(QLatin1Char('\n')) || rect.height() > 30);
        window = label;
        break;
    }
    case kControlButton: {
        auto* button = new QPushButton(text, page);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id] { OnClicked(id); });
        window = button;
        break;
    }
    case kControlCheckBox: {
        auto* box = new QCheckBox(text, page);
        connect(box, &QCheckBox::clicked, this, [this, id] { OnClicked(id); });
        window = box;
        break;
    }
    case kControlRadio: {
        auto* radio = new QRadioButton(text, page);
        // The radio buttons of an item share a QButtonGroup whose button ids are the control
        // offsets, so the checked id is the item's number. Offset 0 starts a fresh group, which
        // replaces the item's earlier entry in the map.
        QButtonGroup*& group = m_radioGroups[item.GetId()];
        if (!group || control.offset == 0) {
            group = new QButtonGroup(this);
            group->setExclusive(true);
        }
        group->addButton(radio, control.offset);
        connect(radio, &QRadioButton::clicked, this, [this, id] {
            if (id >= kAutosaveFirstRadio && id <= kAutosaveLastRadio)
                OnAutosaveMode(static_cast<int>(id - kAutosaveFirstRadio));
            OnClicked(id);
        });
        window = radio;
        break;
    }
    case kControlEdit: {
        auto* edit = new QLineEdit(page);
        window = edit;
        if (control.companion == kCompanionBrowse) {
            auto* browse = new QPushButton(text, page);
            browse->setAutoDefault(false);
            browse->setGeometry(ToQRect(control.companionRect, originX, originY));
            connect(browse, &QPushButton::clicked, this, [this, id] { OnClicked(id + 1); });
            Register(id + 1, browse, control.pageIndex);
        } else if (control.companion == kCompanionUpDown) {
            auto* upDown = new QScrollBar(Qt::Vertical, page);
            upDown->setRange(control.low, control.high);
            upDown->setInvertedControls(true);
            upDown->setInvertedAppearance(true);
            upDown->setGeometry(rect.right() + 1, rect.top(), 16, rect.height());
            connect(upDown, &QScrollBar::valueChanged, this,
                    [this, id](int position) { OnUpDown(id, position); });
            Register(id + 1, upDown, control.pageIndex);
        }
        break;
    }
    case kControlList: {
        auto* list = new QComboBox(page);
        QStringList entries;
        if (control.listSource == PropertyListSource::FontFamilies)
            entries = QFontDatabase::families();
        else if (control.listSource == PropertyListSource::Instruments && m_hooks.instrumentNames)
            for (const std::string& name : m_hooks.instrumentNames())
                entries << ToQt(name);
        else
            for (const std::string& entry : control.texts)
                entries << ToQt(entry);
        if (control.sorted)
            entries.sort(Qt::CaseInsensitive);
        list->addItems(entries);
        list->setMaxVisibleItems(20);
        if (id == kUnitsItem)
            connect(list, &QComboBox::currentIndexChanged, this,
                    [this](int index) { OnUnitsChanged(index); });
        window = list;
        break;
    }
    case kControlSlider: {
        auto* slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(control.low, control.high);
        slider->setTickPosition(QSlider::NoTicks);
        // This points into the item's control vector, so no control may be added to the item while
        // the dialog lives: growth could move the elements.
        m_sliders[id] = &control;
        if (control.companion == kCompanionValueLabel) {
            auto* value = new QLabel(page);
            value->setGeometry(ToQRect(control.companionRect, originX, originY));
            Register(id + 1, value, control.pageIndex);
        }
        connect(slider, &QSlider::valueChanged, this,
                [this, id](int position) { OnSlider(id, position); });
        window = slider;
        break;
    }
    default: return nullptr;
    }
    window->setGeometry(rect);
    const bool startsNothing = id == kPdfPrinterItem || (id >= kPdfInstallFirst && id <= kPdfInstallLast);
    if (startsNothing && control.kind == kControlButton)
        window->setEnabled(false);
    Register(id, window, control.pageIndex);
    return window;
}

// When the list's row differs, setCurrentRow emits currentRowChanged, which calls this method
// again with the rows equal; the outer call then has nothing left to do. An index outside the
// pages is ignored.
void CDialogPropertiesManager::ShowPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pageAreas.size()))
        return;
    if (m_pageList->currentRow() != index) {
        m_pageList->setCurrentRow(index);
        return;
    }
    m_currentPage = index;
    for (int n = 0; n < static_cast<int>(m_pageAreas.size()); ++n)
        m_pageAreas[n]->setVisible(n == index);
    m_pageTitle = m_pageList->item(index)->text().toStdString();
    static_cast<CPropertiesHeader*>(m_header)->SetTitle(m_pageList->item(index)->text());
}

// Fills the widgets from the edit copies, not the values. Items without a registered window are
// skipped, and a widget stays as it is when the item's type does not suit its editor kind.
void CDialogPropertiesManager::LoadControls()
{
    for (const auto& [id, item] : m_set.Items()) {
        QWidget* window = Window(id);
        if (!window)
            continue;
        CPropertyItem* const raw = item.get();
        // Setting a widget must not look like a user's change: an unblocked units list would
        // convert the calibration length. Effects that are still wanted, the slider's label and
        // the autosave fields, are called by hand below.
        const QSignalBlocker blocker(window);
        switch (raw->GetEditorKind()) {
        case kControlCheckBox:
            if (auto* b = As<CPropertyItem_bool>(raw))
                static_cast<QCheckBox*>(window)->setChecked(b->GetEdit() != 0);
            else if (auto* i = As<CPropertyItem_int>(raw))
                static_cast<QCheckBox*>(window)->setChecked(i->GetEdit() != 0);
            break;
        case kControlRadio: {
            QButtonGroup* group = m_radioGroups.count(id) ? m_radioGroups.at(id) : nullptr;
            int value = -1;
            if (auto* b = As<CPropertyItem_bool>(raw))
                value = b->GetEdit();
            else if (auto* i = As<CPropertyItem_int>(raw))
                value = i->GetEdit();
            if (group) {
                QAbstractButton* button = group->button(value);
                if (button)
                    button->setChecked(true);
                else if (group->checkedButton()) {
                    // An exclusive group refuses to uncheck its checked button, so exclusivity is
                    // lifted briefly to show no choice when the value matches no button.
                    group->setExclusive(false);
                    group->checkedButton()->setChecked(false);
                    group->setExclusive(true);
                }
            }
            if (id == kAutosaveFirstRadio)
                OnAutosaveMode(value);
            break;
        }
        case kControlEdit: {
            auto* edit = static_cast<QLineEdit*>(window);
            if (auto* d = As<CPropertyItem_double>(raw))
                edit->setText(QString::number(d->GetEdit(), 'g', 15));
            else if (auto* i = As<CPropertyItem_int>(raw)) {
                edit->setText(QString::number(i->GetEdit()));
                if (auto* upDown = qobject_cast<QScrollBar*>(Window(id + 1))) {
                    // The bar needs its own blocker, as its valueChanged would call OnUpDown and
                    // replace the edit's text with a number clamped to the bar's range.
                    const QSignalBlocker upDownBlocker(upDown);
                    upDown->setValue(i->GetEdit());
                }
            } else if (auto* s = AsText(raw))
                edit->setText(ToQt(s->GetEdit()));
            break;
        }
        case kControlList: {
            auto* list = static_cast<QComboBox*>(window);
            if (auto* i = As<CPropertyItem_int>(raw))
                list->setCurrentIndex(i->GetEdit() >= 0 && i->GetEdit() < list->count() ? i->GetEdit() : -1);
            else if (auto* s = As<CPropertyItem_string>(raw))
                list->setCurrentIndex(list->findText(ToQt(s->GetEdit()), Qt::MatchExactly | Qt::MatchCaseSensitive));
            // Recorded by hand because the blocked signal does not reach OnUnitsChanged, which
            // needs to know the unit the length is now shown in.
            if (id == kUnitsItem)
                m_lastUnits = list->currentIndex();
            break;
        }
        case kControlSlider:
            if (auto* i = As<CPropertyItem_int>(raw)) {
                static_cast<QSlider*>(window)->setValue(i->GetEdit());
                OnSlider(id, static_cast<QSlider*>(window)->value());
            }
            break;
        default: break;
        }
    }
}

// Copies the widgets into the edit copies in id order and stops at the first number that does not
// parse. Items before it then already hold new edit copies, but the values stay untouched because
// Apply exchanges only after a true result.
bool CDialogPropertiesManager::SaveControls()
{
    for (const auto& [id, item] : m_set.Items()) {
        QWidget* window = Window(id);
        if (!window)
            continue;
        CPropertyItem* const raw = item.get();
        switch (raw->GetEditorKind()) {
        case kControlCheckBox: {
            const int checked = static_cast<QCheckBox*>(window)->isChecked() ? 1 : 0;
            if (auto* b = As<CPropertyItem_bool>(raw))
                b->SetEdit(checked);
            else if (auto* i = As<CPropertyItem_int>(raw))
                i->SetEdit(checked);
            break;
        }
        case kControlRadio: {
            QButtonGroup* group = m_radioGroups.count(id) ? m_radioGroups.at(id) : nullptr;
            const int value = group ? group->checkedId() : -1;
            if (auto* b = As<CPropertyItem_bool>(raw))
                b->SetEdit(value);
            else if (auto* i = As<CPropertyItem_int>(raw))
                i->SetEdit(value);
            break;
        }
        case kControlEdit: {
            auto* edit = static_cast<QLineEdit*>(window);
            // Spaces around a number are dropped, while a text item below takes the field
            // untrimmed. Empty input fails to parse, and so does 12.5 for an int.
            const QString text = edit->text().trimmed();
            bool parsed = true;
            uint32_t failure = 0;
            if (auto* d = As<CPropertyItem_double>(raw)) {
                const double value = text.toDouble(&parsed);
                if (parsed)
                    d->SetEdit(value);
                failure = kNumberExpected;
            } else if (auto* i = As<CPropertyItem_int>(raw)) {
                const int value = text.toInt(&parsed);
                if (parsed)
                    i->SetEdit(value);
                failure = kIntegerExpected;
            } else if (auto* s = AsText(raw))
                s->SetEdit(edit->text().toStdString());
            if (!parsed) {
                // The page holding the field is brought up first, so the user sees the field
                // behind the message and it can take the focus.
                for (int n = 0; n < static_cast<int>(m_pageAreas.size()); ++n)
                    if (m_pageAreas[n]->isAncestorOf(edit))
                        ShowPage(n);
                ShowMessage(failure, MB_OK | MB_ICONWARNING);
                edit->setFocus();
                edit->selectAll();
                return false;
            }
            break;
        }
        case kControlList: {
            auto* list = static_cast<QComboBox*>(window);
            // With no selection a string item keeps its edit copy, so a stored name that the list
            // does not offer, such as a font that is not installed, is not lost.
            if (auto* i = As<CPropertyItem_int>(raw))
                i->SetEdit(list->currentIndex());
            else if (auto* s = As<CPropertyItem_string>(raw); s && list->currentIndex() >= 0)
                s->SetEdit(list->currentText().toStdString());
            break;
        }
        case kControlSlider:
            if (auto* i = As<CPropertyItem_int>(raw))
                i->SetEdit(static_cast<QSlider*>(window)->value());
            break;
        default: break;
        }
    }
    return true;
}

// Refreshes the labels that show an item's current edit copy, found under the item's id plus
// kDisplayControlOffset. A control with a fixed fill takes precedence over the item's own colour
// or text.
void CDialogPropertiesManager::PaintDisplays()
{
    for (const auto& [id, item] : m_set.Items()) {
        auto* display = qobject_cast<QLabel*>(Window(id + kDisplayControlOffset));
        if (!display)
            continue;
        const auto filled = std::find_if(item->Controls().begin(), item->Controls().end(),
                                         [](const CPropertyControl& control) {
                                             return control.controlId >= kDisplayControlOffset &&
                                                    control.fill == 1;
                                         });
        if (filled != item->Controls().end()) {
            display->setAutoFillBackground(true);
            display->setStyleSheet(QStringLiteral("background-color: %1;")
                                       .arg(FromColorRef(filled->fillColour).name()));
        } else if (auto* colour = As<CPropertyItem_dword>(item.get())) {
            display->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;")
                                       .arg(FromColorRef(colour->GetEdit()).name()));
        } else if (auto* text = AsText(item.get())) {
            display->setText(ToQt(text->GetEdit()));
        }
    }
}

// Handles clicks by control id: the dialog's own buttons first, then button items, then browse
// buttons. The state of check boxes and radio buttons is read later, in SaveControls.
void CDialogPropertiesManager::OnClicked(uint32_t id)
{
    switch (id) {
    case kOk: accept(); return;
    case kCancel: reject(); return;
    case kApply: Apply(); return;
    case kRestoreDefault: RestoreDefault(); return;
    default: break;
    }
    CPropertyItem* item = m_set.Find(id);
    if (item && item->GetEditorKind() == kControlButton) {
        if (auto* colour = As<CPropertyItem_dword>(item)) {
            uint32_t chosen = colour->GetEdit();
            if (ChooseColour(chosen))
                colour->SetEdit(chosen);
        } else if (auto* command = As<CPropertyItem_command>(item)) {
            // The PDF printer chooser and driver installers are never started.
            const bool startsNothing = id >= kPdfInstallFirst && id <= kPdfInstallLast;
            // SaveControls runs first so that the edit copies are current when the command is
            // sent; a number that does not parse stops the command.
            if (!startsNothing && SaveControls() && m_hooks.sendCommand)
                m_hooks.sendCommand(command->GetCommandId());
        }
    } else if (!item) {
        // No item has this id, so it may be a browse button, registered as its edit's id + 1: a
        // click on 501 looks up item 500. The checks for a file path item with an edit turn away
        // other ids.
        CPropertyItem* owner = m_set.Find(id - 1);
        auto* path = As<CPropertyItem_filepath>(owner);
        if (path && owner->GetEditorKind() == kControlEdit) {
            std::string chosen = path->GetEdit();
            if (ChooseVstFile(chosen)) {
                path->SetEdit(chosen);
                LoadControls();
            }
        }
    }
    PaintDisplays();
}

void CDialogPropertiesManager::OnUpDown(uint32_t editId, int position)
{
    auto* edit = qobject_cast<QLineEdit*>(Window(editId));
    auto* upDown = qobject_cast<QScrollBar*>(Window(editId + 1));
    if (!edit || !upDown)
        return;
    const int value = std::clamp(position, upDown->minimum(), upDown->maximum());
    edit->setText(QString::number(value));
    OnClicked(editId);
}

// Formats the position into the label beside the slider, with the control's first text as the
// printf format. That text must take exactly one int: "%d %%" at 75 shows "75 %". Without a label
// or a format nothing changes.
void CDialogPropertiesManager::OnSlider(uint32_t id, int position)
{
    const auto found = m_sliders.find(id);
    auto* label = qobject_cast<QLabel*>(Window(id + 1));
    if (found == m_sliders.end() || !label || found->second->companion != kCompanionValueLabel ||
        found->second->texts.empty() || found->second->texts.front().empty())
        return;
    char text[64];
    std::snprintf(text, sizeof text, found->second->texts.front().c_str(), position);
    label->setText(QString::fromUtf8(text));
}

// Converts the calibration length when the unit changes: index 1 is centimetres, another index
// inches. A length of 10 becomes 25.40 on a change from 0 to 1, and 10.00 on the way back. The
// first choice after an empty selection, or a text that is no number, converts nothing, yet the
// new index is still remembered.
void CDialogPropertiesManager::OnUnitsChanged(int index)
{
    auto* edit = qobject_cast<QLineEdit*>(Window(kCalibrationItem));
    const int last = m_lastUnits;
    m_lastUnits = index;
    if (!edit || last == index || last < 0 || index < 0)
        return;
    bool parsed = false;
    const double length = edit->text().trimmed().toDouble(&parsed);
    if (!parsed)
        return;
    const double converted = index == 1 ? length * kCentimetresPerInch : length / kCentimetresPerInch;
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", converted);
    edit->setText(QString::fromLatin1(text));
}

// Mode 0 enables the fields 116 and 117, mode 1 the fields 118 and 119, mode 2 both pairs and mode
// 3 neither. Other numbers, such as the -1 LoadControls starts from, change nothing.
void CDialogPropertiesManager::OnAutosaveMode(int value)
{
    if (value < 0 || value > 3)
        return;
    m_lastAutosaveMode = value;
    const bool first = value == 0 || value == 2;
    const bool second = value == 1 || value == 2;
    for (const uint32_t id : {116u, 117u})
        if (QWidget* window = Window(id))
            window->setEnabled(first);
    for (const uint32_t id : {118u, 119u})
        if (QWidget* window = Window(id))
            window->setEnabled(second);
}

// Order matters: widgets into edit copies, edit copies into values, values into the profile, and
// the applied hook last so that it sees the new values. SaveAll does nothing for a set that does
// not persist.
bool CDialogPropertiesManager::Apply()
{
    PaintDisplays();
    if (!SaveControls())
        return false;
    m_set.ExchangeAll(true);
    m_set.SaveAll();
    if (m_hooks.applied)
        m_hooks.applied();
    return true;
}

// Changes the edit copies and widgets, while the values wait for Apply. With a non-zero option the
// profile's values then replace the defaults, which remain just for items the profile lacks.
void CDialogPropertiesManager::RestoreDefault()
{
    m_set.ResetAll();
    if (m_option)
        m_set.ReloadAll(true);
    LoadControls();
    PaintDisplays();
}

// OK closes the dialog only when Apply succeeds; a field that does not parse keeps it open.
void CDialogPropertiesManager::accept()
{
    if (Apply())
        QDialog::accept();
}

// Cancelling the picker yields an invalid QColor; colour is then left as it was, and ChooseVstFile
// treats its path the same way.
bool CDialogPropertiesManager::ChooseColour(uint32_t& colour)
{
    const QColor chosen = QColorDialog::getColor(FromColorRef(colour), this);
    if (!chosen.isValid())
        return false;
    colour = ToColorRef(chosen);
    return true;
}

bool CDialogPropertiesManager::ChooseVstFile(std::string& path)
{
    QFileDialog chooser(this, QString(), ToQt(path),
                        QStringLiteral("VST Plugins (*.so);;All Files (*)"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setDefaultSuffix(QStringLiteral("so"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return false;
    path = chooser.selectedFiles().front().toStdString();
    return true;
}

int RunPrefDialog(IPropertiesOwner& owner, CPropertiesDialogHooks hooks, int option,
                  uint32_t openingPage, QWidget* parent)
{
    CPropertySet* set = owner.GetPrefSet();
    if (!set)
        return QDialog::Rejected;
    // Overwrites edits left behind by an earlier run that was cancelled, since the edit copies
    // belong to the set and outlive the dialog.
    set->ExchangeAll(false);
    CDialogPropertiesManager dialog(*set, option, openingPage, std::move(hooks), parent);
    return dialog.exec();
}
