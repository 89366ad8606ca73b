/*
 * Brings dialogs and message boxes from any thread to the user-interface thread and carries the
 * answer back. The public calls wrap their work in a function and give it to Request, which runs
 * it at once or sends it to the main window's thread and waits. The main window must therefore be
 * set first, and its thread must be running its event loop. The box function and the window
 * pointer have no lock, so set them before workers start.
 */
#include "platform/ui/UiRequests.h"

#include <mutex>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ui_requests {
namespace {

// Becomes null by itself when the window is destroyed, so later requests answer 0 instead of using
// a dead window.
QPointer<QWidget> g_mainWindow;
std::mutex g_requestLock;
// The texts of the last request by ids; an id of 0 keeps them.
std::string g_requestText;
// Both texts are touched only inside a request, on the user-interface thread, and so need no lock.
std::string g_requestCaption;

int DefaultBox(const std::string& text, const std::string& caption)
{
    const auto answer = QMessageBox::question(BoxOwner(), QString::fromStdString(caption),
                                              QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel,
                                              QMessageBox::Ok);
    // Closing the box without a choice counts as Cancel.
    return answer == QMessageBox::Ok ? IDOK : IDCANCEL;
}

MessageBoxFunction g_box = DefaultBox;

// Qt hands a blocking call over and back through its own semaphore, which the
// thread sanitizer cannot see; tell it that the handover orders the memory.
void HandOver([[maybe_unused]] void* token, [[maybe_unused]] bool receive)
{
#if defined(__SANITIZE_THREAD__)
    if (receive)
        __tsan_acquire(token);
    else
        __tsan_release(token);
#endif
}

bool OnUiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `call` on the user-interface thread and waits for its answer.
int Request(const std::function<int()>& call)
{
    QWidget* window = g_mainWindow;
    if (!window)
        return 0;
    // A blocking call queued to one's own thread would never return. The lock is skipped too: a
    // worker may hold it while its dialog runs here, and that dialog may make requests of its own.
    if (OnUiThread())
        return call();
    // Held until the answer is back, so other workers queue up here.
    std::lock_guard lock(g_requestLock);
    int result = 0;
    HandOver(&result, false);
    // The references to `call` and `result` stay valid because this thread is blocked until the
    // function has run.
    QMetaObject::invokeMethod(
        window,
        [&] {
            HandOver(&result, true);
            result = call();
            HandOver(&result, false);
        },
        Qt::BlockingQueuedConnection);
    HandOver(&result, true);
    return result;
}

} // namespace

void SetMainWindow(QWidget* window)
{
    g_mainWindow = window;
}

QWidget* GetMainWindow()
{
    return g_mainWindow;
}

QWidget* BoxOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return g_mainWindow;
}

void SetMessageBoxFunction(MessageBoxFunction function)
{
    // An empty function brings the default back, so g_box can be called without a test.
    g_box = function ? std::move(function) : MessageBoxFunction(DefaultBox);
}

int RunModalOnUiThread(const std::function<int()>& dialog)
{
    return Request(dialog);
}

int MessageBoxOnUiThread(const std::string& text, const std::string& caption)
{
    return Request([&] { return g_box(text, caption); });
}

int MessageBoxByIdOnUiThread(uint32_t textId, uint32_t captionId)
{
    // Ids (5, 6) followed by (7, 0) show text 7 under caption 6. The strings are loaded inside the
    // request so that another worker's request cannot change them before the box shows.
    return Request([&] {
        if (textId != 0)
            g_requestText = LoadResString(textId);
        if (captionId != 0)
            g_requestCaption = LoadResString(captionId);
        return g_box(g_requestText, g_requestCaption);
    });
}

} // namespace ui_requests
