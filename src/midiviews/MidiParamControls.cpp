/*
 * Runs the in-place editors of a MIDI event parameter and the colour and controller lists that
 * draw their own rows. An editor loads itself from its parameter when built; Return or a pick from
 * a list hands the value back through ReadEditor, and the news goes as a posted event to the
 * owner, or to the parent without one. Key presses and releases share one handler. The colour
 * lists keep their entries on the heap and store the addresses in the item data, so items must go
 * before entries. A delegate passes list rows to DrawItem, which paintEvent also calls for a
 * closed combo.
 */
#include "midiviews/MidiParamControls.h"

#include <algorithm>
#include <cstdio>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "midi/MidiParam.h"
#include "midiviews/MidiViewBase.h"
#include "platform/StringTable.h"
#include "playback/MidiPortManager.h"

namespace {

// An editor's object name is this base plus the parameter's number: number 3 gives "20803".
constexpr int kEditorIdBase = 20800;
constexpr uint32_t kVelocityLabel = 33128;
constexpr uint32_t kTempoLabel = 33129;
// The controller number is added to this base, so controller 127 takes 33127, the last id before
// kVelocityLabel.
constexpr uint32_t kControllerLabels = 33000;

// Red sits in the lowest byte, the reverse of QRgb: 0x0000FF is pure red and 0xFF0000 pure blue.
// The top byte is ignored.
QColor FromColorRef(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Draws the entries of an owner-drawn list through its owner's DrawItem.
template <typename Owner>
class CEntryDelegate : public QStyledItemDelegate {
public:
    CEntryDelegate(const Owner* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row with the keyboard focus is drawn like a selected one.
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        m_owner->DrawItem(*painter, option.rect, index.row(), selected);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // GetEntry may give null for a row; MeasureColorEntry then answers with the font's height
        // and no width.
        return MeasureColorEntry(option.font, m_owner->GetEntry(index.row()));
    }

private:
    // Not owned. Both lists pass themselves as owner and as QObject parent, so the delegate goes
    // when its list goes.
    const Owner* m_owner;
};

void PostApplied(QWidget* editor, QObject* owner, CMidiParam* param)
{
    // The event is queued, not sent, so the receiver runs after the editor's own handler has
    // returned. It carries the bare pointer, so the parameter must still exist at delivery.
    QObject* target = owner ? owner : editor->parent();
    if (target)
        QCoreApplication::postEvent(target, new CMidiParamAppliedEvent(param));
}

bool IsReturn(int key)
{
    // Qt gives the main key and the keypad key different codes.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The keys of the two parameter lists; true when taken.
bool HandleListKey(QComboBox* combo, CMidiParam* param, QObject* owner, QKeyEvent* event)
{
    // Without a parameter no key is taken and the combo behaves like a plain one.
    if (!param)
        return false;
    if (IsReturn(event->key())) {
        SMidiParamEditorResult result;
        result.kind = SMidiParamEditor::Kind::List;
        result.row = combo->currentIndex();
        // A refused value posts nothing, yet Return still counts as taken and does not reach the
        // combo.
        if (param->ReadEditor(result))
            PostApplied(combo, owner, param);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        param->Reload();
        return true;
    }
    return false;
}

// A list's choice goes into the parameter at once.
void ConnectSelection(QComboBox* combo, CMidiParam* param, QObject** owner)
{
    // The owner comes by address because SetOwner runs after the constructor that connects this; a
    // copy taken here would stay null. The signal follows a user's choice, not setCurrentIndex, so
    // filling a list does not write back to the parameter.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, param, owner](int row) {
        SMidiParamEditorResult result;
        result.kind = SMidiParamEditor::Kind::List;
        result.row = row;
        if (param && param->ReadEditor(result))
            PostApplied(combo, *owner, param);
    });
}

void TakeParentFont(QWidget* control, QWidget* parent)
{
    if (parent)
        control->setFont(parent->font());
}

} // namespace

bool AcceptsTypedCharacter(const CMidiParam* param, const QString& text)
{
    // Keys without a single printable character, such as Backspace, Delete or Ctrl+V, pass
    // unchecked. Pasted text is therefore not filtered here; a text field tests its whole content
    // in focusOutEvent.
    if (!param || text.size() != 1 || !text.at(0).isPrint())
        return true;
    const std::string chars = param->GetInputChars();
    // An empty set means no limit. With the set "0123456789", "7" passes while "a" beeps and is
    // dropped.
    if (chars.empty() || chars.find(text.toStdString()) != std::string::npos)
        return true;
    QApplication::beep();
    return false;
}

// ---- colour entries

void DrawColorEntry(QPainter& painter, const QRect& cell, const CColorEntry& entry, bool highlighted, bool ownFont)
{
    const QPalette palette = QApplication::palette();
    const QColor background = palette.color(highlighted ? QPalette::Highlight : QPalette::Base);
    const QColor text = palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
    painter.save();
    painter.fillRect(cell, background);
    // The swatch is a square inset by 2 pixels. In a cell 100 by 20 at the origin it is 16 by 16
    // and covers x 2 to 17, and the label starts at 19.
    QRect swatch = cell.adjusted(2, 2, -2, -2);
    swatch.setWidth(swatch.height());
    // The swatch outline uses the pen the caller left on the painter; the text colour is set only
    // after it.
    const QPen previous = painter.pen();
    painter.setPen(previous);
    painter.setBrush(FromColorRef(entry.colour));
    // drawRect with a one pixel pen covers one pixel more than the rectangle's size, hence the 1
    // taken off.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    const QRect label(QPoint(swatch.right() + 2, cell.top()), cell.bottomRight());
    if (ownFont) {
        QFont font("Arial");
        // A pixel size must be above zero, even for a cell without height.
        font.setPixelSize(std::max(1, label.height()));
        font.setWeight(QFont::Normal);
        painter.setFont(font);
    }
    painter.setPen(text);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(entry.label));
    painter.restore();
}

QSize MeasureColorEntry(const QFont& font, const CColorEntry* entry)
{
    const QFontMetrics metrics(font);
    const int height = std::abs(metrics.height());
    // A row without an entry keeps the normal height, so the list's row spacing stays even.
    if (!entry)
        return QSize(0, height);
    // The font height stands in for the swatch's width: a 40 pixel label in a 14 pixel font gives
    // 57 by 14.
    return QSize(metrics.horizontalAdvance(QString::fromStdString(entry->label)) + height + 3, height);
}

// ---- CColorCombo

CColorCombo::CColorCombo(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new CEntryDelegate<CColorCombo>(this, this));
}

CColorCombo::~CColorCombo() = default;

int CColorCombo::AddColor(uint32_t colour, const std::string& label)
{
    // Each entry has its own allocation, so the address stored in the item survives growth of the
    // vector.
    m_entries.push_back(std::make_unique<CColorEntry>(CColorEntry{colour, label}));
    addItem(QString::fromStdString(label), QVariant::fromValue(reinterpret_cast<quintptr>(m_entries.back().get())));
    return count() - 1;
}

void CColorCombo::Clear()
{
    // The items go first; otherwise they would hold addresses of freed entries while the list is
    // being emptied.
    clear();
    m_entries.clear();
}

const CColorEntry* CColorCombo::GetEntry(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    // An item added without an address reads as 0 and so comes back as null.
    return reinterpret_cast<const CColorEntry*>(itemData(index).value<quintptr>());
}

int CColorCombo::GetBorderHeight() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return height() - field.height();
}

void CColorCombo::DrawItem(QPainter& painter, const QRect& cell, int index, bool selected) const
{
    const CColorEntry* entry = GetEntry(index);
    if (!entry)
        return;
    // The highlight shows only in the open list; the closed field keeps the plain colours.
    const bool dropped = view() && view()->isVisible();
    DrawColorEntry(painter, cell, *entry, selected && dropped, m_ownFont);
}

void CColorCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws just the frame and arrow; DrawItem then paints the entry into the edit
    // field. With no current row the field stays bare.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawItem(painter, field, currentIndex(), false);
}

// ---- CColorListBox

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new CEntryDelegate<CColorListBox>(this, this));
}

CColorListBox::~CColorListBox()
{
    // The owner may be part destroyed already: no selection change reaches it.
    blockSignals(true);
    // Items are dropped before the entries they point to, as in CColorCombo::Clear.
    clear();
    m_entries.clear();
}

int CColorListBox::AddColor(uint32_t colour, const std::string& label)
{
    m_entries.push_back(std::make_unique<CColorEntry>(CColorEntry{colour, label}));
    // The list widget takes ownership of the item in addItem; the entry stays owned by m_entries.
    auto* item = new QListWidgetItem(QString::fromStdString(label));
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(m_entries.back().get())));
    addItem(item);
    return count() - 1;
}

const CColorEntry* CColorListBox::GetEntry(int index) const
{
    // item() gives null past the last row, which covers the upper bound.
    const QListWidgetItem* row = index >= 0 ? item(index) : nullptr;
    return row ? reinterpret_cast<const CColorEntry*>(row->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

void CColorListBox::DrawItem(QPainter& painter, const QRect& cell, int index, bool selected) const
{
    // Unlike the combo, this list has no closed state, so a selected row is highlighted at once.
    if (const CColorEntry* entry = GetEntry(index))
        DrawColorEntry(painter, cell, *entry, selected, m_ownFont);
}

// ---- CMidiParamEdit

CMidiParamEdit::CMidiParamEdit(CMidiParam* param, QWidget* parent) : QLineEdit(parent), m_param(param)
{
    TakeParentFont(this, parent);
    // Without a parameter the field stays empty and unnamed, and HandleKey takes nothing.
    if (param) {
        setObjectName(QString::number(kEditorIdBase + param->GetNumber()));
        setText(QString::fromStdString(param->GetText()));
    }
}

// This member hides the free function of the same name, so the call inside needs the leading scope
// operator; without it the method would look only at itself.
void CMidiParamEdit::PostApplied()
{
    ::PostApplied(this, m_owner, m_param);
}

bool CMidiParamEdit::HandleKey(QKeyEvent* event)
{
    if (!m_param)
        return false;
    const int key = event->key();
    if (IsReturn(key)) {
        // Each key message of a press posts; the receiver tolerates repeats.
        SMidiParamEditorResult result;
        result.kind = SMidiParamEditor::Kind::Text;
        result.text = text().toStdString();
        m_param->ReadEditor(result);
        PostApplied();
        return true;
    }
    // The parameter reloads first, because the text put back into the field is read from it.
    if (key == Qt::Key_Escape) {
        m_param->Reload();
        setText(QString::fromStdString(m_param->GetText()));
        return true;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
        // The parent gets a new event of the same type, so it sees both press and release. Qt's
        // queue owns the posted copy; the original ends here.
        if (QObject* target = parent())
            QCoreApplication::postEvent(target, new QKeyEvent(event->type(), key, event->modifiers()));
        return true;
    }
    return false;
}

void CMidiParamEdit::keyPressEvent(QKeyEvent* event)
{
    // Return, Escape and the arrow keys must be taken before the character filter and the line
    // edit see them.
    if (HandleKey(event))
        return;
    if (!AcceptsTypedCharacter(m_param, event->text()))
        return;
    QLineEdit::keyPressEvent(event);
}

void CMidiParamEdit::keyReleaseEvent(QKeyEvent* event)
{
    // Releases skip the character filter, so a refused character beeps once, on its press.
    if (HandleKey(event))
        return;
    QLineEdit::keyReleaseEvent(event);
}

void CMidiParamEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The base class finishes the focus change first; then invalid text beeps and pulls the focus
    // back into the field.
    if (m_param && !m_param->IsValidText(text().toStdString())) {
        QApplication::beep();
        setFocus();
    }
}

// ---- CMidiParamCombo

CMidiParamCombo::CMidiParamCombo(CMidiNumericBoundParam* param, QWidget* parent) : QComboBox(parent), m_param(param)
{
    TakeParentFont(this, parent);
    // Without a parameter the list stays empty and nothing is connected.
    if (!param)
        return;
    setObjectName(QString::number(kEditorIdBase + param->GetNumber()));
    const SMidiParamEditor editor = param->CreateEditor();
    for (const std::string& item : editor.items)
        addItem(QString::fromStdString(item));
    setMaxVisibleItems(SMidiParamEditor::kVisibleRows);
    setCurrentIndex(editor.selected);
    ConnectSelection(this, param, &m_owner);
}

void CMidiParamCombo::keyPressEvent(QKeyEvent* event)
{
    // The test order matters: a key taken by the list is not filtered. A refused character stops
    // here, before the combo's search by typing can change the row.
    if (HandleListKey(this, m_param, m_owner, event) || !AcceptsTypedCharacter(m_param, event->text()))
        return;
    QComboBox::keyPressEvent(event);
}

void CMidiParamCombo::keyReleaseEvent(QKeyEvent* event)
{
    if (HandleListKey(this, m_param, m_owner, event))
        return;
    QComboBox::keyReleaseEvent(event);
}

// ---- CMidiColorParamCombo

CMidiColorParamCombo::CMidiColorParamCombo(CMidiChannelParam* param, QWidget* parent)
    : CColorCombo(parent), m_param(param)
{
    TakeParentFont(this, parent);
    if (!param)
        return;
    setObjectName(QString::number(kEditorIdBase + param->GetNumber()));
    const SMidiParamEditor editor = param->CreateEditor();
    // Row and value differ by the minimum, and the label is the value plus one: with a range of 0
    // to 15, value 9 is in row 9 and reads 10.
    for (int value = param->GetMinimum(); value <= param->GetMaximum(); ++value) {
        const std::size_t row = static_cast<std::size_t>(value - param->GetMinimum());
        char label[16];
        std::snprintf(label, sizeof label, " %2u", static_cast<unsigned>(value + 1));
        // Voice colours are looked up by row, with black where the editor supplies none; channel
        // colours are looked up by value.
        const uint32_t colour = param->IsVoice() ? (row < editor.colours.size() ? editor.colours[row] : 0)
                                                 : GetMidiChannelColor(value);
        AddColor(colour, label);
    }
    setCurrentIndex(param->GetValue() - param->GetMinimum());
    ConnectSelection(this, param, &m_owner);
}

void CMidiColorParamCombo::keyPressEvent(QKeyEvent* event)
{
    if (HandleListKey(this, m_param, m_owner, event) || !AcceptsTypedCharacter(m_param, event->text()))
        return;
    CColorCombo::keyPressEvent(event);
}

void CMidiColorParamCombo::keyReleaseEvent(QKeyEvent* event)
{
    if (HandleListKey(this, m_param, m_owner, event))
        return;
    CColorCombo::keyReleaseEvent(event);
}

// ---- CGrCtControllerCmb

CGrCtControllerCmb::CGrCtControllerCmb(QWidget* parent) : QComboBox(parent)
{
    Fill();
}

void CGrCtControllerCmb::Fill()
{
    clear();
    char text[16];
    // The item data carries the number that DrawItem turns into a label; the text holds digits
    // only. Velocity (255) and tempo (254) lie above the controllers and cannot collide with them.
    // They fill rows 0 and 1, so controller 7 is in row 8.
    const auto add = [&](int data, const char* format) {
        std::snprintf(text, sizeof text, format, data);
        addItem(QString::fromLatin1(text), data);
    };
    add(kVelocity, "%4d");
    add(kTempo, "%4d");
    for (int controller = 1; controller <= 127; ++controller)
        add(controller, "%3d");
    // The entries draw themselves.
    class CDelegate : public QStyledItemDelegate {
    public:
        explicit CDelegate(CGrCtControllerCmb* owner) : QStyledItemDelegate(owner), m_owner(owner) {}
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
            // The item's data is passed, not its row, since the two differ.
            m_owner->DrawItem(*painter, option.rect, index.data(Qt::UserRole).toInt(), selected);
        }
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
        {
            return m_owner->MeasureItem();
        }

    private:
        CGrCtControllerCmb* m_owner;
    };
    setItemDelegate(new CDelegate(this));
}

bool CGrCtControllerCmb::Create(CMidiViewBase* owner, int width, int height)
{
    if (!owner)
        return false;
    m_owner = owner;
    // setParent hides a widget, so the show() at the end is needed.
    setParent(owner->viewport());
    setObjectName(QString::number(kControlId));
    setMaxVisibleItems(18);
    // Heights under 6 become 6: 20 stays 20, but 2 gives 6.
    setGeometry(0, 0, width, std::max(1, height - 5) + 5);
    show();
    return true;
}

void CGrCtControllerCmb::Resize(int width, int height)
{
    // Keeps the position; the lower limit here is 4.
    setGeometry(x(), y(), width, std::max(1, height - 3) + 3);
}

std::string CGrCtControllerCmb::GetItemLabel(int itemData)
{
    // Covers the 0 that currentData().toInt() gives when no row is current.
    if (itemData < 1)
        return {};
    if (itemData == kVelocity)
        return LoadResString(kVelocityLabel);
    if (itemData == kTempo)
        return LoadResString(kTempoLabel);
    // Velocity and tempo must be handled before this clamp, which would turn both into 127.
    // Controller 7 loads 33007.
    return LoadResString(kControllerLabels + static_cast<uint32_t>(std::clamp(itemData, 1, 127)));
}

void CGrCtControllerCmb::DrawItem(QPainter& painter, const QRect& cell, int itemData, bool selected) const
{
    const bool dropped = view() && view()->isVisible();
    const bool look = selected && dropped;
    painter.save();
    painter.fillRect(cell, look ? Qt::black : Qt::white);
    if (itemData >= 1) {
        QFont font("Arial");
        // The smaller side sets the font size, so a narrow cell shrinks the text too.
        font.setPixelSize(std::max(1, std::min(cell.height(), cell.width())));
        font.setWeight(QFont::Light);
        painter.setFont(font);
        painter.setPen(look ? Qt::white : Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(GetItemLabel(itemData)));
    }
    painter.restore();
}

QSize CGrCtControllerCmb::MeasureItem() const
{
    // Until Create has set the owner there is no view to measure by, so a fixed size serves. Later
    // a ruler 40 pixels high gives rows of 30.
    if (!m_owner)
        return QSize(64, 12);
    return QSize(m_owner->GetHeaderWidth(), m_owner->GetRulerHeight() * 3 / 4);
}

void CGrCtControllerCmb::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawItem(painter, field, currentData().toInt(), false);
}

bool CGrCtControllerCmb::event(QEvent* event)
{
    // A child without a cursor of its own shows its parent's, so the arrow is set here to replace
    // the view's cursor over the combo.
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverMove)
        setCursor(Qt::ArrowCursor);
    return QComboBox::event(event);
}
