#pragma once
// Laying out one page line again after an edit inside it, instead of the
// whole part: only while the edit left the part's line breaks, the line's
// staves and its height as they were.

#include <cstdint>
#include <vector>

class CPageLine;
class CPart;
class CScore;

// The line of the part lays out again in place: its systems keep their
// places and its staves their records, so the page geometry stands. The
// spanning symbols with a piece or a marker in the line are rebuilt, and the
// other lines they reach build their items again. The score's change counter
// moves. False, with nothing changed, when the part must be paginated.
bool RefreshPageLine(CPart& part, CPageLine& line);

// After an undo or redo of an action that was laid out by one line: the line
// that holds every system of the ids, all in one part, lays out again as
// above. False, with nothing changed, when they are not all in one line or
// the part must be paginated.
bool RefreshLineOfSystems(CScore& score, const std::vector<int32_t>& systemIds);
