#pragma once
// Sharing the width of each page line out among the systems it should hold.

class CEditTransaction;
class CPart;

// From system first (at least 0) to last (at most the last), a page line at a
// time: its systems, per line of them at most, share its width.
void DivideSystemWidthsUndoable(CPart& part, CEditTransaction* transaction, int first, int last, int perLine);
