#pragma once
// Chunk items and rect items on the line staff that built them: the owning
// row, and the moves of chunk items, which need the row's measures and x start.

#include <cstdint>

class CChunkItem;
class CChunkRect;
class CEditTransaction;
class CLineStaff;

// The line staff that built the item (null before one takes it).
CLineStaff* LineStaffOf(const CChunkItem& item);
CLineStaff* LineStaffOf(const CChunkRect& item);
// The owning line staff's staff space; 0 without one.
int32_t StaffSpaceOf(const CChunkRect& item);

// Hands the position to the chunk's drag (the handle code as drag kind), x
// made relative to what the chunk is placed in; nothing without a line staff
// or a measure under x.
void MoveChunkItem(CChunkItem& item, int32_t x, int32_t y, CEditTransaction* transaction);
void MoveChunkItemBy(CChunkItem& item, int32_t dx, int32_t dy, CEditTransaction* transaction);
// A movable item's group (the line staff's movable items with the same data)
// moves by the same delta; any other item moves alone.
void DragChunkItem(CChunkItem& item, int32_t x, int32_t y, CEditTransaction* transaction);
