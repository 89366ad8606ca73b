#pragma once
// The layout at the end of a step of the MIDI side.

class CEditTransaction;
class CPart;
class CScore;

// After a step that the transaction's outermost End handed to the history:
// the score lays out the lines of what the step marked stale. When that will
// not do (no step, a structural mark, a line that must be paginated) `part`
// (every part when null) is laid out `passes` times, and the step's undo and
// redo lay out the parts as well.
void RefreshScoreAfterStep(CScore& score, CEditTransaction* transaction, CPart* part, int passes = 1);
