#pragma once
// Breaking a part's bars into page lines and the lines into pages.

#include <cstdint>

#include "score/ScorePageList.h"

class CPageTemplates;
class CSystem;
class CSystemManager;

// Builds the part's pages from scratch: bars into lines, lines onto pages.
void PaginateSystems(CSystemManager& manager, ScorePageList& pages, CPageTemplates& templates, bool oneLine);

// Whether a line whose indents and systems take `used` of the `available`
// width closes before the next system: that system (with the ones bound to
// it) does not fit, or it starts a new line (not in a one-line layout).
bool ClosesLineBefore(int64_t available, int64_t used, const CSystem& next, bool oneLine);
