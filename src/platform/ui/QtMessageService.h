#pragma once
// The program's message service: Qt message boxes over the main window,
// from any thread (workers go through the user-interface thread's request slot).

#include "platform/MessageService.h"

class CQtMessageService final : public IMessageService {
public:
    explicit CQtMessageService(std::string caption) : m_caption(std::move(caption)) {}
    int Show(uint32_t id, const std::string& text, uint32_t style) override;
    int ShowCaptioned(uint32_t id, const std::string& text, const std::string& caption, uint32_t style) override;

private:
    std::string m_caption;
};
