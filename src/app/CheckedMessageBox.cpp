/*
 * Shows a modal message box with an icon, a text, an optional check box and one to three buttons,
 * laid out by hand from the font's metrics. The Show methods fill a message, set the check state
 * and call ShowMessage, which runs Prepare and then exec. Prepare stores the message and does the
 * layout, and one Prepare serves one exec. Button clicks and Esc end in Finish, which records the
 * check mark before closing. The free functions carry the check state in and out for callers that
 * hold no box.
 */
#include "app/CheckedMessageBox.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/StringTable.h"
#include "platform/ui/UiRequests.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kCheckMark = 13;
constexpr int kEdge = 2;
constexpr uint32_t kLabelAbort = 24598, kLabelRetry = 24599, kLabelIgnore = 24600, kLabelYes = 24601,
                   kLabelNo = 24602, kLabelCancel = 24603, kLabelOk = 24604;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Lines split at every line feed and every carriage return.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (QChar c : text) {
        if (c == '\n' || c == '\r') {
            lines << line;
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line is added even when empty, so the list has at least one entry and an empty text
    // still takes one line's height.
    lines << line;
    return lines;
}

int ButtonCount(uint32_t style)
{
    // The low four bits of the style hold the button kind; a kind not listed here gets a single
    // button.
    switch (style & 0xF) {
    case MB_ABORTRETRYIGNORE:
    case MB_YESNOCANCEL: return 3;
    case MB_OKCANCEL:
    case MB_YESNO:
    case MB_RETRYCANCEL: return 2;
    default: return 1;
    }
}

std::array<uint32_t, 3> DefaultLabels(uint32_t style)
{
    // Labels stand in the same order as the answers in ButtonResult, and 0 marks a button that the
    // style does not have.
    switch (style & 0xF) {
    case MB_OKCANCEL: return {kLabelOk, kLabelCancel, 0};
    case MB_ABORTRETRYIGNORE: return {kLabelAbort, kLabelRetry, kLabelIgnore};
    case MB_YESNOCANCEL: return {kLabelYes, kLabelNo, kLabelCancel};
    case MB_YESNO: return {kLabelYes, kLabelNo, 0};
    case MB_RETRYCANCEL: return {kLabelRetry, kLabelCancel, 0};
    default: return {kLabelOk, 0, 0};
    }
}

QStyle::StandardPixmap IconOf(uint32_t style)
{
    // These four bits hold the icon; a style without one gets the warning picture.
    switch (style & 0xF0) {
    case MB_ICONERROR: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONINFORMATION: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxWarning;
    }
}

// The button style ShowWithButtonTexts picks from the labels given.
uint32_t StyleForLabels(const std::string& label2, const std::string& label3)
{
    // An empty second label settles it: the box has one button, even if a third label was given.
    if (label2.empty())
        return MB_OK;
    return label3.empty() ? MB_YESNO : MB_YESNOCANCEL;
}

} // namespace

CCheckedMessageBox::CCheckedMessageBox(QWidget* parent)
    : QDialog(parent), m_icon(new QLabel(this)), m_text(new QLabel(this)), m_check(new QCheckBox(this))
{
    m_icon->setObjectName("1088");
    m_text->setObjectName("1089");
    m_check->setObjectName("1040");
    // Keeps message text that looks like markup from being rendered as rich text.
    m_text->setTextFormat(Qt::PlainText);
    const int ids[3] = {kButton1, kButton2, kButton3};
    for (int n = 0; n < 3; ++n) {
        m_buttons[n] = new QPushButton(this);
        m_buttons[n]->setObjectName(QString::number(ids[n]));
        // Push buttons in a dialog are auto-default otherwise, and the default mark would follow
        // the focus.
        m_buttons[n]->setAutoDefault(false);
        // The style is read when the click happens, so the same three buttons serve each message
        // shown later.
        connect(m_buttons[n], &QPushButton::clicked, this, [this, n] { Finish(ButtonResult(m_message.style, n)); });
    }
    m_buttons[0]->setDefault(true);
}

CCheckedMessageBox::~CCheckedMessageBox() = default;

int CCheckedMessageBox::ButtonResult(uint32_t style, int button)
{
    static constexpr int kResults[6][3] = {
        {IDOK, 0, 0}, {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
    };
    const uint32_t kind = style & 0xF;
    // The row is the button kind and the column the button's position: kind 4 (Yes and No) with
    // button 1 gives IDNO. Values outside the table answer IDOK.
    return kind < 6 && button >= 0 && button < 3 ? kResults[kind][button] : IDOK;
}

int CCheckedMessageBox::EscapeResult(uint32_t style)
{
    // Whenever a Cancel button shows, Esc answers Cancel.
    switch (style & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDRETRY;
    case MB_YESNO: return IDNO;
    // Zero tells reject to leave the box open, so a box with just OK has to be answered with its
    // button.
    default: return 0;
    }
}

QPushButton* CCheckedMessageBox::Button(int id) const
{
    switch (id) {
    case kButton1: return m_buttons[0];
    case kButton2: return m_buttons[1];
    case kButton3: return m_buttons[2];
    default: return nullptr;
    }
}

void CCheckedMessageBox::Prepare(const CheckedMessage& message)
{
    // A copy is kept because the handlers, showEvent and exec read the message after this call has
    // returned.
    m_message = message;
    m_prepared = true;
    Layout();
}

void CCheckedMessageBox::Layout()
{
    const uint32_t style = m_message.style;
    const int count = ButtonCount(style);
    setWindowTitle(Q(m_message.caption));
    m_icon->setPixmap(QApplication::style()->standardIcon(IconOf(style)).pixmap(kIconSize, kIconSize));

    const QFontMetrics metrics(font());
    const int h = metrics.height();
    const QStringList lines = SplitLines(Q(m_message.text));
    int textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int textHeight = h * static_cast<int>(lines.size());

    const bool showCheck = m_message.showCheck;
    // Room for the mark is allowed on both sides of the text: 2 * (13 + 2) + 2 = 32 on top of the
    // text's width. The same 32 is the row's least height.
    const int checkWidth = metrics.horizontalAdvance(Q(m_message.checkText)) + 2 * (kCheckMark + kEdge) + 2;
    const int checkHeight = showCheck ? std::max(h, 2 * (kCheckMark + kEdge) + 2) : 0;

    // Labels: custom ones for the buttons the style uses, else the string table's.
    std::array<QString, 3> labels;
    const auto ids = DefaultLabels(style);
    for (int n = 0; n < 3; ++n) {
        if (m_message.customLabels)
            labels[n] = n < count ? Q(m_message.labels[n]) : QString();
        else
            labels[n] = ids[n] ? Q(LoadResString(ids[n])) : QString();
    }
    int feeds = 0;
    for (const QString& label : labels)
        feeds = std::max(feeds, static_cast<int>(label.count('\n')));
    int buttonHeight = kButtonHeight;
    if (feeds > 0)
        buttonHeight += (kButtonHeight * feeds * 3 + 2) / 4;
    m_baseButtonHeight = kButtonHeight;
    const int rowWidth = count == 3 ? 3 * kButtonWidth + 2 * h : count == 2 ? 2 * kButtonWidth + h : kButtonWidth;

    const int content = std::max({rowWidth, showCheck ? checkWidth : 0, textWidth + 2 * h + kIconSize});
    const int width = content + 2 * h;
    const int body = std::max(kIconSize, textHeight);
    // The four line heights are one above the body, two below it and one under the buttons. With a
    // line height of 16, one line of text and no check box this gives 32 + 64 + 23 = 119.
    const int height = body + 4 * h + buttonHeight + checkHeight;
    setFixedSize(width, height);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        // The box is centred on the whole primary screen, not on its parent.
        const QRect desk = screen->geometry();
        move(desk.left() + (desk.width() - width) / 2, desk.top() + (desk.height() - height) / 2);
    }

    const int x0 = (width - 2 * h - kIconSize - textWidth) / 2;
    // Whichever of icon and text is shorter is centred vertically against the other.
    m_icon->setGeometry(x0, h + (body - kIconSize) / 2, kIconSize, kIconSize);
    m_text->setGeometry(x0 + kIconSize + h, h + (body - textHeight) / 2, textWidth + 1, textHeight);
    m_text->setText(lines.join('\n'));
    m_check->setVisible(showCheck);
    m_check->setText(Q(m_message.checkText));
    // The state is read during layout, so callers have to set it before Prepare.
    m_check->setChecked(m_checkState != 0);
    m_check->setGeometry((width - checkWidth) / 2 - 2, h + body + 2 * h, checkWidth + 4, checkHeight);

    const int top = height - h - buttonHeight;
    std::array<int, 3> widths{kButtonWidth, kButtonWidth, kButtonWidth};
    bool widened = false;
    for (int n = 0; n < 3; ++n) {
        m_buttons[n]->setText(labels[n]);
        m_buttons[n]->setVisible(n < count);
        if ((style & 0xF) != MB_OK && n < count) {
            int labelWidth = 0;
            for (const QString& line : SplitLines(labels[n]))
                labelWidth = std::max(labelWidth, metrics.horizontalAdvance(line));
            // The button's height serves as padding for its label. At height 23 a label wider than
            // 52 widens the button, so a 60-pixel label gives 83.
            if (labelWidth > kButtonWidth - buttonHeight) {
                widths[n] = buttonHeight + labelWidth;
                widened = true;
            }
        }
    }
    const int b0 = (width - rowWidth) / 2;
    int x = b0;
    int gap = h;
    if (widened) {
        int shown = 0;
        for (int n = 0; n < count; ++n)
            shown += widths[n];
        // Splits the free width into six parts: two before the first button and one between
        // neighbours, which leaves two after the third. With 300 wide and three buttons totalling
        // 240, the gap is 10 and the row starts at 20.
        gap = (width - shown) / 6;
        x = 2 * gap;
    }
    for (int n = 0; n < 3; ++n) {
        m_buttons[n]->setGeometry(x, top, widths[n], buttonHeight);
        x += widths[n] + gap;
    }
    // The mask runs from high bit to low: 4 is the first button, 2 the second and 1 the third.
    m_buttons[0]->setEnabled(m_enableMask & 4);
    m_buttons[1]->setEnabled(m_enableMask & 2);
    m_buttons[2]->setEnabled(m_enableMask & 1);
}

void CCheckedMessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const int chosen = m_message.defaultButton;
    QPushButton* target = chosen == 2 ? m_buttons[1] : chosen == 3 ? m_buttons[2] : nullptr;
    // A disabled or hidden button is passed over and the default stays where it was.
    if (target && target->isEnabled() && target->isVisible()) {
        m_buttons[0]->setDefault(false);
        target->setDefault(true);
        target->setFocus();
    }
}

int CCheckedMessageBox::exec()
{
    // Without a fresh Prepare the box is not shown and the answer is -1.
    if (!m_prepared)
        return -1;
    const int result = QDialog::exec();
    // Clears what belonged to this message, so the next exec needs its own Prepare and custom
    // labels do not carry over.
    m_prepared = false;
    m_message.customLabels = false;
    m_message.labels = {};
    return result;
}

void CCheckedMessageBox::Finish(int result)
{
    // Runs for each answer, Cancel and Esc included, so the mark is kept even when the message was
    // declined.
    m_checkState = m_check->isChecked() ? 1 : 0;
    done(result);
}

void CCheckedMessageBox::reject()
{
    // Qt calls this for Esc and for the window's close button. The base class is not called, so
    // with a result of 0 the box simply stays open.
    const int result = EscapeResult(m_message.style);
    if (result)
        Finish(result);
}

int CCheckedMessageBox::ShowMessage(const CheckedMessage& message)
{
    Prepare(message);
    return exec();
}

int CCheckedMessageBox::ShowFromStrings(const std::string& caption, const std::string& text,
                                        const std::string& checkText, uint32_t style, int checkState)
{
    CheckedMessage message;
    message.caption = caption;
    message.text = text;
    message.checkText = checkText;
    message.style = style;
    m_checkState = checkState;
    return ShowMessage(message);
}

int CCheckedMessageBox::ShowFromIds(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t style,
                                    int checkState)
{
    return ShowFromStrings(LoadResString(captionId), LoadResString(textId), LoadResString(checkTextId), style,
                           checkState);
}

int CCheckedMessageBox::ShowWithButtonTexts(uint32_t captionId, uint32_t textId, uint32_t checkTextId,
                                            const std::string& label1, const std::string& label2,
                                            const std::string& label3, int checkState)
{
    CheckedMessage message;
    message.caption = LoadResString(captionId);
    message.text = LoadResString(textId);
    message.checkText = LoadResString(checkTextId);
    // The answers follow from the number of labels: IDOK for one, IDYES and IDNO for two, and
    // IDCANCEL as well for three.
    message.style = StyleForLabels(label2, label3);
    message.customLabels = true;
    message.labels = {label1, label2, label3};
    m_checkState = checkState;
    return ShowMessage(message);
}

int CCheckedMessageBox::ShowWithButtonIds(uint32_t captionId, uint32_t textId, uint32_t checkTextId,
                                          uint32_t label1Id, uint32_t label2Id, uint32_t label3Id,
                                          uint32_t extraStyle, int checkState, int defaultButton)
{
    CheckedMessage message;
    message.caption = LoadResString(captionId);
    message.text = LoadResString(textId);
    message.checkText = LoadResString(checkTextId);
    // An id of 0 means that there is no such button.
    const std::string label2 = label2Id ? LoadResString(label2Id) : std::string();
    const std::string label3 = label3Id ? LoadResString(label3Id) : std::string();
    // extraStyle should carry icon bits and leave the low four alone: a 1 added to the Yes and No
    // kind, 4, would make it 5, Retry and Cancel.
    message.style = StyleForLabels(label2, label3) | extraStyle;
    message.customLabels = true;
    message.labels = {LoadResString(label1Id), label2, label3};
    message.defaultButton = defaultButton;
    m_checkState = checkState;
    return ShowMessage(message);
}

int CCheckedMessageBox::ShowTwoButtons(uint32_t captionId, const std::string& text, uint32_t label1Id,
                                       uint32_t label2Id)
{
    CheckedMessage message;
    message.caption = LoadResString(captionId);
    message.text = text;
    // The first button answers IDYES and the second IDNO, whatever their labels say, and Esc
    // counts as the second.
    message.style = MB_YESNO;
    message.showCheck = false;
    message.customLabels = true;
    message.labels = {LoadResString(label1Id), LoadResString(label2Id), {}};
    m_checkState = 0;
    return ShowMessage(message);
}

int RunCheckedMessageBox(const CheckedMessage& message, int& checkState)
{
    CCheckedMessageBox box(ui_requests::GetMainWindow());
    // The state has to be in place before Prepare, whose layout ticks the check box from it.
    box.SetCheckState(checkState);
    box.Prepare(message);
    const int result = box.exec();
    checkState = box.GetCheckState();
    return result;
}

int ShowCheckedMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t style,
                          int* checkState)
{
    CheckedMessage message;
    message.textId = textId;
    message.caption = LoadResString(captionId);
    message.text = LoadResString(textId);
    message.checkText = LoadResString(checkTextId);
    message.style = style;
    // A caller that passes null gets a box that starts ticked, and the final state is dropped.
    int state = checkState ? *checkState : 1;
    const int result = ShowCheckedMessage(message, state);
    if (checkState)
        *checkState = state;
    return result;
}

int ShowCheckedMessageBoxEx(uint32_t captionId, uint32_t textId, uint32_t checkTextId, const std::string& label1,
                            const std::string& label2, const std::string& label3, int* checkState)
{
    CheckedMessage message;
    message.textId = textId;
    message.caption = LoadResString(captionId);
    message.text = LoadResString(textId);
    message.checkText = LoadResString(checkTextId);
    // As in ShowWithButtonTexts, the labels decide how many buttons there are. They set no icon
    // bits, so the warning picture is the one that fits this style.
    message.style = StyleForLabels(label2, label3);
    message.customLabels = true;
    message.labels = {label1, label2, label3};
    int state = checkState ? *checkState : 1;
    const int result = ShowCheckedMessage(message, state);
    if (checkState)
        *checkState = state;
    return result;
}
