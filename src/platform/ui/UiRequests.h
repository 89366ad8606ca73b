#pragma once
// Requests of worker threads to the user-interface thread: run a dialog,
// show a message box. One request is in flight at a time; the worker waits
// for its answer. Without a main window a request answers 0 at once.

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace ui_requests {

// The window that owns the message boxes; null: requests answer 0.
void SetMainWindow(QWidget* window);
QWidget* GetMainWindow();
// The owner of a message box: the topmost modal window (a progress box), so
// that the box stays above it, else the main window.
QWidget* BoxOwner();

// Runs `dialog` (which builds and runs a dialog) on the user-interface thread
// and answers its result.
int RunModalOnUiThread(const std::function<int()>& dialog);
// A message box with OK and Cancel; IDOK or IDCANCEL.
int MessageBoxOnUiThread(const std::string& text, const std::string& caption);
// The same with string-table ids; an id of 0 keeps the previous text.
int MessageBoxByIdOnUiThread(uint32_t textId, uint32_t captionId);

// The box the requests show; tests replace it. Answers IDOK or IDCANCEL.
using MessageBoxFunction = std::function<int(const std::string& text, const std::string& caption)>;
void SetMessageBoxFunction(MessageBoxFunction function);

} // namespace ui_requests
