#pragma once
// The grid invariants of a part's staves and systems. The file reader calls
// CheckGridInvariants after its repairs and refuses a part that fails as
// "File corrupted"; tests call it after every grid edit and its undo.

#include <string>

class CSystemManager;

// True when the grid holds: every system has one measure per staff and
// every staff one slot per system, both naming the same measure, with no
// empty slot; indexes match positions; every measure points back to its
// system and staff; every system has its barlines, shared with its
// neighbours as the bar order says. `problem`, when given, says what failed.
bool CheckGridInvariants(const CSystemManager& manager, std::string* problem = nullptr);
