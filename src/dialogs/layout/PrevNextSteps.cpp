/*
 * Translates the six step buttons into controller queries and commands, and settles unsaved dialog
 * changes before a step. CanStep and Step share the same button mapping, so a new button needs a
 * case in both. Step does not ask CanStep or ConfirmPendingChanges itself; a caller that wants
 * those answers has to get them first. No state is held here: the pending flag belongs to the
 * caller and the remembered answer to the preferences.
 */
#include "dialogs/layout/PrevNextSteps.h"

#include "editing/ScoreEditController.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace prev_next {

namespace {

constexpr uint32_t kTitle = 57344, kPendingQuestion = 112, kDoNotShowAgain = 30;
constexpr uint32_t kApplyLabel = 24634, kDiscardLabel = 24650, kCancelLabel = 24603;
constexpr int kAsk = 0, kApply = 1, kDiscard = 2;

} // namespace

bool CanStep(CScoreEditController* controller, int button)
{
    if (!controller)
        return false;
    switch (button) {
    case kPreviousPart: return controller->CanGoToPreviousPart();
    case kPreviousPage: return controller->CanGoBack();
    case kPreviousSystem: return controller->CanGoToPreviousLine();
    case kNextSystem: return controller->CanGoToNextLine();
    case kNextPage: return controller->CanGoForward();
    case kNextPart: return controller->CanGoToNextPart();
    default: return false;
    }
}

void Step(CScoreEditController* controller, int button)
{
    if (!controller)
        return;
    switch (button) {
    case kPreviousPart: controller->PreviousPart(); break;
    case kPreviousPage: controller->PreviousPageAndScroll(); break;
    case kPreviousSystem: controller->PreviousLine(); break;
    case kNextSystem: controller->NextLine(); break;
    case kNextPage: controller->NextPageAndScroll(); break;
    case kNextPart: controller->NextPart(); break;
    default: break;
    }
}

bool ConfirmPendingChanges(bool& pending, IPropertiesOwner* preferences, const std::function<void()>& apply)
{
    if (!pending)
        return true;
    // Without preferences the user is asked each time, and a ticked box has nowhere to be kept.
    const int choice = preferences ? preferences->GetPrefInt(kPendingChoiceSetting) : kAsk;
    if (choice == kApply) {
        // Calling an empty std::function would throw, so a caller without an apply step is let
        // through.
        if (apply)
            apply();
        return true;
    }
    if (choice != kAsk)
        return true;
    CheckedMessage message;
    message.textId = kPendingQuestion;
    message.caption = LoadResString(kTitle);
    message.text = LoadResString(kPendingQuestion);
    message.checkText = LoadResString(kDoNotShowAgain);
    message.style = MB_YESNOCANCEL | MB_ICONQUESTION;
    message.customLabels = true;
    // The labels stand in the order Yes, No, Cancel, so "Apply" comes back as IDYES and "Discard"
    // as IDNO.
    message.labels = {LoadResString(kApplyLabel), LoadResString(kDiscardLabel), LoadResString(kCancelLabel)};
    int ticked = 0;
    const int answer = ShowCheckedMessage(message, ticked);
    if (answer == IDYES) {
        if (apply)
            apply();
        if (ticked && preferences)
            preferences->SetPrefInt(kPendingChoiceSetting, kApply);
        return true;
    }
    if (answer == IDNO) {
        pending = false;
        if (ticked && preferences)
            preferences->SetPrefInt(kPendingChoiceSetting, kDiscard);
        return true;
    }
    // Any other answer stops the step; pending stays set and a ticked box is not stored.
    return false;
}

} // namespace prev_next
