#include "platform/MessageService.h"

#include "platform/StringTable.h"

namespace {

class CSilentMessages final : public IMessageService {
public:
    int Show(uint32_t, const std::string&, uint32_t style) override
    {
        // The low four bits hold the button set, the icon lies above them: MB_YESNO with
        // MB_ICONQUESTION is 0x24, which masks to 4 and answers IDYES.
        switch (style & 0xF) {
        case MB_YESNOCANCEL:
        case MB_YESNO:
            return IDYES;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
        }
    }
};

CSilentMessages g_silent;
IMessageService* g_service = &g_silent;

} // namespace

IMessageService* SetMessageService(IMessageService* service)
{
    // The silent default is reported as null, so a caller can pass the result back later to
    // restore the earlier state. The service isn't owned here and must outlive its installation.
    IMessageService* previous = g_service == &g_silent ? nullptr : g_service;
    g_service = service ? service : &g_silent;
    return previous;
}

int ShowMessage(uint32_t id, uint32_t style, std::initializer_list<std::string_view> args)
{
    return g_service->Show(id, FormatResString(id, args), style);
}

int ShowMessageCaptioned(uint32_t id, uint32_t captionId, uint32_t style, std::initializer_list<std::string_view> args)
{
    return g_service->ShowCaptioned(id, FormatResString(id, args), LoadResString(captionId), style);
}

int ShowMessageText(const std::string& text, uint32_t style)
{
    return g_service->Show(0, text, style);
}

int ShowMessageText(const std::string& text, uint32_t style, const std::string& caption)
{
    return g_service->ShowCaptioned(0, text, caption, style);
}

int ShowCheckedMessage(const CheckedMessage& message, int& checkState)
{
    return g_service->ShowChecked(message, checkState);
}
