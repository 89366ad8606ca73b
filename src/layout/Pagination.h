#pragma once
// Breaking a part's bars into page lines and the lines into pages.

#include <cstdint>
#include <functional>
#include <vector>

#include "score/ScorePageList.h"

class CPageLine;
class CPageTemplates;
class CPart;
class CSystem;
class CSystemManager;

// Builds the part's pages from scratch: bars into lines, lines onto pages.
void PaginateSystems(CSystemManager& manager, ScorePageList& pages, CPageTemplates& templates, bool oneLine);

// The part's lines from `from` on are made again as PaginateSystems makes
// them, on the pages they stood on, until a line would start where an old one
// started (at its system, page, place on the page and height on it) and that
// old line `stands` as laid out: from there on the old lines stay. The lines
// made are added to `made`, to be laid out with their spanning symbols. False
// when the lines run past the last page or end on an earlier one: the part
// must then be paginated.
bool ReflowLines(CPart& part, CPageLine& from, const std::function<bool(CPageLine&)>& stands,
                 std::vector<CPageLine*>& made);

// Whether a line whose indents and systems take `used` of the `available`
// width closes before the next system: that system (with the ones bound to
// it) does not fit, or it starts a new line (not in a one-line layout).
bool ClosesLineBefore(int64_t available, int64_t used, const CSystem& next, bool oneLine);
