// The Quick Reference Guide offer (32885), posted at start-up.

#include "app/Melvora4App.h"

#include <filesystem>

#include "platform/DataFolders.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kOfferSetting = 82;
constexpr uint32_t kGuideFile = 64215;
constexpr uint32_t kOfferCaption = 64217;
constexpr uint32_t kOfferText = 64218;
constexpr uint32_t kDontShowAgain = 63051;

} // namespace

void CMelvora4App::OnQuickReferenceOffer()
{
    if (!GetSettingBool(kOfferSetting))
        return;
    // Offered only when the guide is there to open.
    std::error_code error;
    if (!std::filesystem::is_regular_file(GetProgramFolderPath() / LoadResString(kGuideFile), error))
        return;
    CheckedMessage offer;
    offer.textId = kOfferText;
    offer.caption = LoadResString(kOfferCaption);
    offer.text = LoadResString(kOfferText);
    offer.checkText = LoadResString(kDontShowAgain);
    offer.style = MB_YESNO | MB_ICONQUESTION;
    int ticked = 0;
    const int answer = ShowCheckedMessage(offer, ticked);
    if (ticked)
        SetSettingBool(kOfferSetting, false);
    if (answer == IDYES)
        OpenProgramFile(kGuideFile);
}
