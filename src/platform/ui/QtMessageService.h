#pragma once
// The program's message service: Qt message boxes over the main window,
// from any thread (workers go through the user-interface thread's request slot).

#include <functional>

#include "platform/MessageService.h"

class CQtMessageService final : public IMessageService {
public:
    explicit CQtMessageService(std::string caption) : m_caption(std::move(caption)) {}
    int Show(uint32_t id, const std::string& text, uint32_t style) override;
    int ShowCaptioned(uint32_t id, const std::string& text, const std::string& caption, uint32_t style) override;
    int ShowChecked(const CheckedMessage& message, int& checkState) override;
    // The program's box with a check box (the application's own dialog).
    using CheckedRunner = std::function<int(const CheckedMessage&, int&)>;
    void SetCheckedRunner(CheckedRunner runner) { m_checked = std::move(runner); }

private:
    CheckedRunner m_checked;
    std::string m_caption;
};
