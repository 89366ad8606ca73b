#pragma once
// Laying out the page lines an edit made stale instead of the whole part: in
// place while the edit left the part's line breaks, the line's staves and its
// height as they were, else by letting the lines flow again from there.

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

// How RefreshStaleLines laid the lines out: not at all (the parts must be
// laid out), each line in place, or lines made again (the pages hold other
// lines now, so pointers to lines and their items go).
enum LinesRefreshed { kNotRefreshed = 0, kLinesInPlace, kLinesReflowed };

// The lines that hold the systems a mark names, in whichever parts, lay out
// again as above, each once. A line whose bars no longer fill it as laid out
// (wider or narrower bars, other staves) makes the part's lines flow again
// from the line before it until they fall into step with the old ones; when
// they never do (the pages of the part change) the part is paginated. Not
// refreshed, with nothing changed, when the mark is structural or empty, the
// score is laid out in one line or a system is not on a page.
LinesRefreshed RefreshStaleLines(CScore& score, const CStaleMark& mark);
