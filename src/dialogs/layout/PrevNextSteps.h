#pragma once
// What the previous/next buttons of the layout dialogs do with the editing
// controller, and what happens to changes still pending before a step.

#include <functional>

class CScoreEditController;
class IPropertiesOwner;

namespace prev_next {

// Button ids of the dialogs' templates.
constexpr int kPreviousPart = 1029, kPreviousPage = 1030, kPreviousSystem = 1031, kNextSystem = 1032,
              kNextPage = 1033, kNextPart = 1034;
constexpr int kFirstButton = kPreviousPart, kLastButton = kNextPart;

// Whether the controller can take the button's step (false without one).
bool CanStep(CScoreEditController* controller, int button);
// The controller takes the button's step.
void Step(CScoreEditController* controller, int button);

// Setting 769: 0 ask, 1 apply, 2 (any other) discard.
constexpr unsigned kPendingChoiceSetting = 769;

// Decides what happens to pending changes before a step: true lets the step
// go on. At 0 the user is asked (string 112 with a check box; "Apply",
// "Discard", "Cancel"); a ticked box keeps the answer in the setting.
// `apply` runs the dialog's apply; `pending` is cleared by a discard.
bool ConfirmPendingChanges(bool& pending, IPropertiesOwner* preferences, const std::function<void()>& apply);

} // namespace prev_next
