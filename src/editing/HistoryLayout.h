#pragma once
// Laying out after an undo or redo: what the action marked stale, alone.

class CMultiOperation;
class CScore;

// After an undo or redo of one action (step): the measures of the systems it
// marked are recomputed and their page lines laid out again, the lines after
// them as far as their breaks moved (see RefreshStaleLines). False when that
// will not do (no single step, a structural mark, a spanning symbol made or
// deleted, a system not on a page): every measure is then recomputed and the
// parts must be laid out.
bool RefreshAfterHistoryStep(CScore& score, const CMultiOperation* step);
