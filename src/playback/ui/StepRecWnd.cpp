/*
 * Paints a keypad picture, tracks which of its rectangles is pressed, hovered or latched, and
 * turns mouse clicks and keys into step-recording commands. One table feeds the picture, the hit
 * rectangles and the commands, so the three agree. A click goes from the strip through onCommand,
 * a key from StepRecPreTranslate or the window's own event handler through RouteEvent, and both
 * end in SendStepCommand. That checks anew, for each command, that the engine's current recorder
 * is the one this keypad was made for. Closing hides the window and takes the state of its check
 * box, which decides whether the keypad shows next time.
 */
#include "playback/ui/StepRecWnd.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "midi/PlaybackLink.h"
#include "platform/StringTable.h"
#include "platform/VirtualKeys.h"
#include "playback/PlaybackSequence.h"

namespace {

constexpr uint32_t kStringStepCaption = 146;
constexpr uint32_t kStringDoNotDisplay = 145;
// Last latching index, inclusive. It counts rows of kStepButtons: row 12 is command 316, and row
// 13 (DEL) is the first that does not latch.
constexpr int kLatchGroup = 12;

// Virtual keys of the keypad.
constexpr int kDivide = 0x6F, kMultiply = 0x6A, kSubtract = 0x6D, kAddKey = 0x6B, kDecimal = 0x6E, kNumPad0 = 0x60;
constexpr int kLeft = 0x25, kRight = 0x27, kReturn = 0x0D, kDelete = 0x2E, kNine = 0x39;

// The edges are inclusive, as QRect's two-point constructor takes them: 150 to 199 is 50 pixels
// wide.
struct StepButton {
    int left, top, right, bottom, command, key;
    bool ctrl;
    const char* label;
};

// The row order matters: a row's position becomes the button's index in the strip, on which the
// latch group and the initially latched button 10 (command 318) rely. A command may have two
// buttons (325 and 327 do), but each pair of key and ctrl occurs once.
constexpr StepButton kStepButtons[] = {
    {150, 14, 199, 49, 310, kDivide, false, "3\u2669"},
    {200, 14, 249, 49, 311, kMultiply, false, "3\u266A"},
    {250, 14, 298, 49, 312, kSubtract, false, "3\u266C"},
    {101, 50, 149, 99, 313, kNumPad0 + 7, false, "\U0001D15E."},
    {150, 50, 199, 99, 314, kNumPad0 + 8, false, "\u2669."},
    {200, 50, 249, 99, 315, kNumPad0 + 9, false, "\u266A."},
    {101, 101, 149, 149, 320, kNumPad0 + 4, false, "1/16"},
    {150, 101, 199, 149, 321, kNumPad0 + 5, false, "1/32"},
    {200, 101, 249, 149, 322, kNumPad0 + 6, false, "1/64"},
    {101, 150, 149, 199, 317, kNumPad0 + 1, false, "\U0001D15E"},
    {150, 150, 199, 199, 318, kNumPad0 + 2, false, "\u2669"},
    {200, 150, 249, 199, 319, kNumPad0 + 3, false, "\u266A"},
    {101, 200, 199, 234, 316, kNumPad0, false, "\U0001D15D"},
    {200, 200, 249, 234, 323, kDecimal, false, "DEL"},
    {8, 53, 37, 80, 324, kLeft, false, "\u25C0"},
    {58, 53, 87, 80, 325, kRight, false, "\u25B6"},
    {250, 126, 298, 234, 325, kReturn, false, "ENTER"},
    {8, 152, 37, 179, 326, kLeft, true, "\u25C0"},
    {58, 152, 87, 179, 327, kRight, true, "\u25B6"},
    {250, 50, 298, 124, 327, kAddKey, false, "+"},
};

// Frames a button raised (white top-left, grey bottom-right) or sunken.
void DrawFrame(QPainter& painter, const QRect& rect, bool sunken)
{
    const QColor light = sunken ? QColor(128, 128, 128) : Qt::white;
    const QColor dark = sunken ? Qt::white : QColor(128, 128, 128);
    // Two nested one-pixel frames. The second colour is drawn last and so takes the two corners it
    // shares with the first.
    for (int i = 0; i < 2; ++i) {
        const QRect r = rect.adjusted(i, i, -i, -i);
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
}

// The virtual key of a key event, the keypad's operators told apart.
int StepVirtualKey(const QKeyEvent* key)
{
    // The modifier tells the keypad's slash, minus and decimal key from those of the main
    // keyboard. The comma is there for layouts whose keypad decimal key types one.
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    if (keypad) {
        switch (key->key()) {
        case Qt::Key_Slash: return kDivide;
        case Qt::Key_Minus: return kSubtract;
        case Qt::Key_Period:
        case Qt::Key_Comma: return kDecimal;
        default: break;
        }
    }
    return VirtualKeyOfQtKey(key->key(), keypad);
}

// Looked up on each call, as the current sequence can change while a keypad exists. Null without
// an engine, for a sequence of another class, or when the sequence has no recorder.
CMidiRecorder* CurrentRecorder()
{
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    auto* sequence = engine ? dynamic_cast<CPlaybackSequence*>(engine->GetCurrentSequence()) : nullptr;
    return sequence ? sequence->GetRecorder() : nullptr;
}

} // namespace

// Ctrl changes the command of the two arrows and nothing else. Delete, the main 9 and Return
// double other keys' commands.
int MapStepKey(int virtualKey, bool ctrl)
{
    switch (virtualKey) {
    case kLeft: return ctrl ? 326 : 324;
    case kReturn: return 325;
    case kRight: return ctrl ? 327 : 325;
    case kAddKey: return 327;
    case kDelete:
    case kDecimal: return 323;
    case kDivide: return 310;
    case kMultiply: return 311;
    case kSubtract: return 312;
    case kNine: return 315;
    default: break;
    }
    // The commands of 0 to 6 and of 7 to 9 are two separate runs: keypad 5 gives 316 + 5 = 321,
    // keypad 8 gives 313 + 1 = 314.
    if (virtualKey >= kNumPad0 && virtualKey <= kNumPad0 + 6)
        return 316 + (virtualKey - kNumPad0);
    if (virtualKey >= kNumPad0 + 7 && virtualKey <= kNumPad0 + 9)
        return 313 + (virtualKey - kNumPad0 - 7);
    return 0;
}

// ======================================================================
// CBtnBmpStatic

CBtnBmpStatic::CBtnBmpStatic(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and the hover frame would
    // never appear.
    setMouseTracking(true);
}

void CBtnBmpStatic::SetBitmap(const QPixmap& bitmap)
{
    m_bitmap = bitmap;
    // One picture pixel stays one widget pixel, so mouse points compare with the button rectangles
    // unscaled.
    setFixedSize(bitmap.size());
    update();
}

void CBtnBmpStatic::AddButton(int left, int top, int right, int bottom, int command, int key, bool ctrl)
{
    m_buttons.push_back({QRect(QPoint(left, top), QPoint(right, bottom)), command, key, ctrl});
}

int CBtnBmpStatic::HitTest(const QPoint& point) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].rect.contains(point))
            return static_cast<int>(i);
    return -1;
}

// Ctrl must match exactly; that is what separates the two buttons of the Left key, index 14 (beat)
// and index 17 (measure).
int CBtnBmpStatic::FindButtonByKey(int key, bool ctrl) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].key == key && m_buttons[i].ctrl == ctrl)
            return static_cast<int>(i);
    return -1;
}

// Indices outside the group are ignored, so pressing DEL or an arrow leaves the chosen note value
// latched.
void CBtnBmpStatic::Latch(int index)
{
    if (index >= 0 && index <= kLatchGroup)
        m_latched = index;
}

void CBtnBmpStatic::PressKey(int key, bool ctrl, bool down)
{
    // The release of any step key clears the pressed look, whichever key went down last.
    if (!down) {
        m_keyPressed = -1;
        m_shownDown = false;
        update();
        return;
    }
    const int index = FindButtonByKey(key, ctrl);
    // Auto-repeat presses of a held key end here without a repaint.
    if (index < 0 || index == m_keyPressed)
        return;
    m_keyPressed = index;
    // Drops a mouse press in progress; its later release then finds no pressed button and sends no
    // command.
    m_mousePressed = -1;
    m_shownDown = true;
    Latch(index);
    update();
}

int CBtnBmpStatic::GetShownDown() const
{
    if (!m_shownDown)
        return -1;
    return m_keyPressed >= 0 ? m_keyPressed : m_mousePressed;
}

void CBtnBmpStatic::paintEvent(QPaintEvent*)
{
    // Painting detaches the copy from m_bitmap, which stays clean as the source of the shifted
    // button images.
    QPixmap buffer = m_bitmap;
    QPainter painter(&buffer);
    const auto sunken = [&](int index) {
        if (index < 0 || static_cast<size_t>(index) >= m_buttons.size())
            return;
        const QRect rect = m_buttons[static_cast<size_t>(index)].rect;
        // The image moves one pixel right and down.
        painter.drawPixmap(rect.translated(1, 1), m_bitmap, rect);
        DrawFrame(painter, rect, true);
    };
    const int down = GetShownDown();
    sunken(down);
    // The hover frame comes before the latched button, so a latched button under the mouse still
    // looks sunken.
    if (m_hovered >= 0 && m_hovered != down && static_cast<size_t>(m_hovered) < m_buttons.size())
        DrawFrame(painter, m_buttons[static_cast<size_t>(m_hovered)].rect, false);
    if (m_latched != down)
        sunken(m_latched);
    // The painter has to finish with the buffer before it is drawn onto the widget.
    painter.end();
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CBtnBmpStatic::mousePressEvent(QMouseEvent* event)
{
    const int index = HitTest(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0 || index == m_mousePressed)
        return;
    // The grab keeps moves and the release coming when the pointer leaves the strip;
    // mouseReleaseEvent gives it back.
    grabMouse();
    m_mousePressed = index;
    m_shownDown = true;
    Latch(index);
    update();
}

void CBtnBmpStatic::mouseMoveEvent(QMouseEvent* event)
{
    const int index = HitTest(event->position().toPoint());
    if (event->buttons() & Qt::LeftButton) {
        // Dragging off the pressed button raises it and dragging back sinks it again. Hover is not
        // followed meanwhile.
        const bool over = m_mousePressed >= 0 && index == m_mousePressed;
        if (over != m_shownDown) {
            m_shownDown = over;
            update();
        }
        return;
    }
    if (index != m_hovered) {
        m_hovered = index;
        update();
    }
}

void CBtnBmpStatic::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = HitTest(event->position().toPoint());
    // The index is kept in a local because the state is reset before the command runs. A release
    // away from the pressed button cancels the click.
    const int pressed = m_mousePressed;
    m_mousePressed = -1;
    m_shownDown = false;
    releaseMouse();
    update();
    if (pressed >= 0 && index == pressed && onCommand)
        onCommand(m_buttons[static_cast<size_t>(pressed)].command);
}

void CBtnBmpStatic::leaveEvent(QEvent*)
{
    if (m_hovered >= 0) {
        m_hovered = -1;
        update();
    }
}

// ======================================================================
// CCheckedWindow

CCheckedWindow::CCheckedWindow(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setModal(false);
    auto* layout = new QGridLayout(this);
    m_strip = new CBtnBmpStatic(this);
    m_checkBox = new QCheckBox(this);
    auto* close = new QPushButton("&Close", this);
    layout->addWidget(m_strip, 0, 0, 1, 2);
    layout->addWidget(m_checkBox, 1, 0);
    layout->addWidget(close, 1, 1);
    // The dialog keeps to its layout's size and so grows when the strip gets its picture later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

void CCheckedWindow::CreateWithBitmap(uint32_t captionId, uint32_t checkTextId, const QPixmap& bitmap, bool show)
{
    // All or nothing: with a text or the picture missing, the window keeps no title and no picture
    // and is not shown.
    if (!HasResString(captionId) || !HasResString(checkTextId) || bitmap.isNull())
        return;
    setWindowTitle(QString::fromStdString(LoadResString(captionId)));
    m_checkBox->setText(QString::fromStdString(LoadResString(checkTextId)));
    m_strip->SetBitmap(bitmap);
    if (show)
        this->show();
}

// Also reached by Escape, as QDialog calls it for that key. The tick takes effect here, not when
// the box is clicked.
void CCheckedWindow::reject()
{
    m_check = m_checkBox->isChecked();
    hide();
}

// ======================================================================
// CStepRecWnd

CStepRecWnd::CStepRecWnd(CMidiRecorder& recorder) : m_recorder(recorder)
{
    // Not shown yet: ShowKeypad decides that from the check state.
    CreateWithBitmap(kStringStepCaption, kStringDoNotDisplay, MakeBitmap(), false);
    for (const StepButton& button : kStepButtons)
        m_strip->AddButton(button.left, button.top, button.right, button.bottom, button.command, button.key,
                           button.ctrl);
    m_strip->onCommand = [this](int command) { SendStepCommand(command); };
}

QPixmap CStepRecWnd::MakeBitmap()
{
    // The largest edges are 298 and 234, so a button drawn one pixel right and down (299 and 235)
    // still fits.
    QPixmap bitmap(300, 236);
    bitmap.fill(QColor(212, 208, 200));
    QPainter painter(&bitmap);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    for (const StepButton& button : kStepButtons) {
        const QRect rect(QPoint(button.left, button.top), QPoint(button.right, button.bottom));
        painter.fillRect(rect.adjusted(1, 1, -1, -1), QColor(236, 233, 216));
        DrawFrame(painter, rect, false);
        painter.setPen(Qt::black);
        QString label = QString::fromUtf8(button.label);
        if (button.command == 325 && button.key == kReturn)
            label = "ENTER\n\u25B6";
        painter.drawText(rect, Qt::AlignCenter, label);
    }
    painter.setPen(Qt::black);
    font.setPixelSize(10);
    painter.setFont(font);
    painter.drawText(QRect(0, 82, 96, 28), Qt::AlignCenter, "Prev. / Next\nBeat");
    painter.drawText(QRect(0, 181, 96, 28), Qt::AlignCenter, "Prev. / Next\nMeasure");
    return bitmap;
}

void CStepRecWnd::ShowKeypad()
{
    if (!GetCheck())
        show();
}

void CStepRecWnd::CloseKeypad()
{
    m_check = m_checkBox->isChecked();
    hide();
}

void CStepRecWnd::SendStepCommand(int command)
{
    // The stored reference is only compared by address. When another sequence has become current,
    // the command is dropped.
    if (CMidiRecorder* recorder = CurrentRecorder(); recorder == &m_recorder && recorder->GetStepKeypad() == this)
        recorder->OnStepCommand(command);
}

bool CStepRecWnd::RouteEvent(QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const int virtualKey = StepVirtualKey(key);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const int command = MapStepKey(virtualKey, ctrl);
    if (command == 0)
        return false;
    const bool down = event->type() == QEvent::KeyPress;
    // A key without a button of its own, such as Delete, changes nothing in the picture but still
    // sends its command.
    m_strip->PressKey(virtualKey, ctrl, down);
    // Sent on the press, so a held key repeats its command. The release is taken as well and
    // reaches no other handler.
    if (down)
        SendStepCommand(command);
    return true;
}

// Serves the keypad when it has the focus itself. Taking Return here keeps QDialog from using it
// to click a default button.
bool CStepRecWnd::event(QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && RouteEvent(event))
        return true;
    return CCheckedWindow::event(event);
}

// Besides the keypad, the recorder must be running and of the step-time kind; otherwise the keys
// keep their usual meaning.
bool StepRecPreTranslate(QEvent* event)
{
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    CMidiRecorder* recorder = CurrentRecorder();
    auto* keypad = recorder ? dynamic_cast<CStepRecWnd*>(recorder->GetStepKeypad()) : nullptr;
    return keypad && recorder->IsRunning() && recorder->GetKind() == kRecordStepTime && keypad->RouteEvent(event);
}
