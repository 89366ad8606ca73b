#pragma once
// What the signs and rests share: the query flags through which the editing
// controller asks whether a tool may act on a symbol, the common answer of
// the signs, and the visibility change recorded in a labelled step.

#include <cstdint>
#include <memory>

class CAtomOperation;
class CEditTransaction;

// Query flags of AcceptsTool.
constexpr uint32_t kToolQueryPlace = 0x10;
constexpr uint32_t kToolQueryCurrent = 0x40;
constexpr uint32_t kToolQueryLayerAbove = 0x100;
constexpr uint32_t kToolQueryLayerBelow = 0x400;
constexpr uint32_t kToolQueryErase = 0x10000;
constexpr uint32_t kToolQueryAny = 0x100000;
// Options bit 0 accepts every tool.
constexpr uint32_t kToolOptionAll = 1;

// The signs' rule: any tool with option bit 0; their own tools when placing;
// their own tools or none as the current tool; the layer above (and with
// `anyQuery` the 0x100000 query); placing with erase for no tool.
bool AcceptsSignTool(uint32_t queryFlags, int32_t tool, uint32_t options, bool ownTool,
                     bool anyQuery);

// Records the operation inside a step labelled "Change chunk visibility".
bool RecordVisibilityChange(CEditTransaction* transaction, std::unique_ptr<CAtomOperation> operation);
