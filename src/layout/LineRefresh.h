#pragma once
// Laying out one page line again after an edit inside it, instead of the
// whole part: only while the edit left the part's line breaks, the line's
// staves and its height as they were.

class CPageLine;
class CPart;
class CScore;
class CStaleMark;

// The line of the part lays out again in place: its systems keep their
// places and its staves their records, so the page geometry stands. The
// spanning symbols with a piece or a marker in the line are rebuilt, and the
// other lines they reach build their items again. The score's change counter
// moves. False, with nothing changed, when the part must be paginated.
bool RefreshPageLine(CPart& part, CPageLine& line);

// The lines that hold the systems a mark names, in whichever parts, lay out
// again as above, each once. False, with nothing changed, when the mark is
// structural or empty, a system is not on a page, or a line must be paginated.
bool RefreshStaleLines(CScore& score, const CStaleMark& mark);
