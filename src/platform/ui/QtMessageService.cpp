/*
 * Shows messages described by Windows-style flags as Qt message boxes and answers with the
 * matching Windows-style button ids. Show adds the program's caption and passes on to
 * ShowCaptioned, which has ShowBox build and run the box. Qt widgets belong to the application's
 * thread, so a call from there runs the box directly, and one from another thread goes through
 * ui_requests and blocks until the answer is there. ShowChecked takes the same two ways with the
 * installed runner.
 */
#include "platform/ui/QtMessageService.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/ui/UiRequests.h"

namespace {

int ShowBox(QWidget* parent, const std::string& caption, const std::string& text, uint32_t style)
{
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    // The style packs two choices: this hex digit picks the icon and the lowest one the buttons. A
    // style of 0x34 gives 0x30 here and 4 below.
    switch (style & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    // The order matters: the first entry becomes the default button, and the last one is looked at
    // for the fallback answer.
    std::vector<Button> buttons;
    switch (style & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    box.setDefaultButton(buttons.front().button);
    const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Button& b : buttons)
        if (b.button == chosen)
            return b.answer;
    // Reached when the result is none of the buttons offered: a set ending in Cancel answers
    // IDCANCEL, a lone OK answers IDOK.
    return buttons.back().answer == IDCANCEL ? IDCANCEL : buttons.front().answer;
}

} // namespace

int CQtMessageService::Show(uint32_t id, const std::string& text, uint32_t style)
{
    return ShowCaptioned(id, text, m_caption, style);
}

int CQtMessageService::ShowCaptioned(uint32_t, const std::string& text, const std::string& caption, uint32_t style)
{
    const std::string& shown = caption.empty() ? m_caption : caption;
    QCoreApplication* app = QCoreApplication::instance();
    // This way needs no main window; the box then simply has no owner. The other way answers 0
    // without one.
    if (app && QThread::currentThread() == app->thread())
        return ShowBox(ui_requests::BoxOwner(), shown, text, style);
    // Capturing by reference is sound because the call returns only after the box has closed.
    return ui_requests::RunModalOnUiThread(
        [&] { return ShowBox(ui_requests::BoxOwner(), shown, text, style); });
}

int CQtMessageService::ShowChecked(const CheckedMessage& message, int& checkState)
{
    // Without a runner the plain box is shown and checkState keeps its value.
    if (!m_checked)
        return Show(message.textId, message.text, message.style);
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return m_checked(message, checkState);
    return ui_requests::RunModalOnUiThread([&] { return m_checked(message, checkState); });
}
