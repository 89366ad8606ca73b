#pragma once
// The one way the model shows a message to the user: by string-table id.
// The program installs a service that shows message boxes; tests install a
// scripted answerer.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Buttons and icon of a message, OR-ed together.
enum MessageStyle : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// The button the user chose.
enum MessageAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// A hint with a check box the user may tick ("do not show again").
struct CheckedMessage {
    uint32_t textId = 0; // 0: a text without id
    std::string caption;
    std::string text;
    std::string checkText;
    uint32_t style = MB_OK;
    bool showCheck = true;
    bool customLabels = false;
    std::array<std::string, 3> labels; // buttons 1, 2 and 1024
    int defaultButton = -1;            // -1 the first; 2 button 2; 3 button 1024
};

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows text (already formatted from string `id`, 0 for a text without id)
    // and answers the chosen button.
    virtual int Show(uint32_t id, const std::string& text, uint32_t style) = 0;
    // The same under a caption of its own (empty: the program's caption).
    virtual int ShowCaptioned(uint32_t id, const std::string& text, const std::string& caption, uint32_t style)
    {
        return Show(id, text, style);
    }
    // Shows a hint with a check box; `checkState` goes in as the box's state
    // and comes back as the user left it. Without a box of its own a service
    // shows the plain message and leaves the state alone.
    virtual int ShowChecked(const CheckedMessage& message, int& checkState)
    {
        (void)checkState;
        return Show(message.textId, message.text, message.style);
    }
};

// Installs the service; null restores the silent default, which answers the
// first button of every message. Answers the service that was installed.
IMessageService* SetMessageService(IMessageService* service);

// Shows string `id` with its "%1"-style placeholders filled.
int ShowMessage(uint32_t id, uint32_t style = MB_OK | MB_ICONWARNING,
                std::initializer_list<std::string_view> args = {});

// Shows string `id`, filled as ShowMessage does, under the caption of string `captionId`.
int ShowMessageCaptioned(uint32_t id, uint32_t captionId, uint32_t style,
                         std::initializer_list<std::string_view> args = {});

// Shows a hint with a check box through the installed service.
int ShowCheckedMessage(const CheckedMessage& message, int& checkState);

// Shows a text that has no string-table id.
int ShowMessageText(const std::string& text, uint32_t style = MB_OK | MB_ICONWARNING);
// Shows a text under a caption.
int ShowMessageText(const std::string& text, uint32_t style, const std::string& caption);
