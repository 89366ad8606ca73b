#pragma once
// Laying out after an undo or redo: an action that its own page line laid
// out takes that line alone again.

class CMultiOperation;
class CScore;

// The line of an action that was laid out by one line lays out again, when
// every score operation of the action addresses a system of that line. False,
// with nothing changed, when the parts must be laid out again.
bool RefreshLineOfAction(CScore& score, const CMultiOperation& action);
