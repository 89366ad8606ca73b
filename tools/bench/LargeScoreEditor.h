#pragma once
// A large score laid out with an editing controller on it, for the editor benchmarks.

#include <memory>

#include "LargeScore.h"
#include "editing/ScoreEditController.h"

namespace large_score {

// The score's parts laid out and a controller synced on its first page.
inline std::unique_ptr<CScoreEditController> MakeController(CLargeScore& large)
{
    CScore& score = *large.doc.GetScore();
    score.RefreshParts(nullptr);
    auto controller =
        std::make_unique<CScoreEditController>(&score, &large.Transaction(), large.doc.GetIdCounter());
    controller->SyncPosition();
    return controller;
}

// Moves the controller `pages` pages on and syncs it there.
inline void TurnPages(CScoreEditController& controller, int pages)
{
    for (int page = 0; page < pages; ++page)
        controller.NextPage();
    controller.SyncPosition();
}

} // namespace large_score
