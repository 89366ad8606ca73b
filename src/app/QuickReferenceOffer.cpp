// The Quick Reference Guide offer (32885), posted at start-up.

#include "app/Melvora4App.h"

#include <QApplication>
#include <QTimer>

#include "app/MainFrame.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kOfferSetting = 82;
constexpr uint32_t kGuideFile = 64215;
constexpr uint32_t kOfferCaption = 64217;
constexpr uint32_t kOfferText = 64218;
constexpr uint32_t kOfferDontShowAgain = 63051;
constexpr int kOfferRetryMs = 250;

} // namespace

void CMelvora4App::OnQuickReferenceOffer()
{
    if (!GetSettingBool(kOfferSetting))
        return;
    // Offered only when the guide is there to open.
    if (ProgramFilePath(kGuideFile).empty())
        return;
    // Posted at start-up after the task window: it waits until that window,
    // or any other modal one, is closed, rather than open over it.
    if (QApplication::activeModalWidget() && m_mainFrame) {
        QTimer::singleShot(kOfferRetryMs, m_mainFrame.get(), [this] { OnQuickReferenceOffer(); });
        return;
    }
    CheckedMessage offer;
    offer.textId = kOfferText;
    offer.caption = LoadResString(kOfferCaption);
    offer.text = LoadResString(kOfferText);
    offer.checkText = LoadResString(kOfferDontShowAgain);
    offer.style = MB_YESNO | MB_ICONQUESTION;
    int ticked = 0;
    const int answer = ShowCheckedMessage(offer, ticked);
    if (ticked)
        SetSettingBool(kOfferSetting, false);
    if (answer == IDYES)
        OpenProgramFile(kGuideFile);
}
