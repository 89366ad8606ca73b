#pragma once
// What drawing pages, lines and line staves asks of the score view's editing
// controller: its current page, line and staff row, the marks it shows and
// its editing state. The editing controller answers; tests script it.

#include <cstdint>

class CLineStaff;
class CPageLine;
class CScorePage;

class ILayoutController {
public:
    // Bits of the global editing state passed on to drawing.
    static constexpr uint32_t kEditChunkItems = 0x8000;
    static constexpr uint32_t kEditState16 = 0x10000;

    // Re-syncs the cached page, line and staff row when the score changed;
    // false without a page.
    virtual bool EnsureSynced() = 0;
    virtual CScorePage* GetCurrentPage() = 0;
    virtual CPageLine* GetCurrentLine() = 0;
    virtual CLineStaff* GetCurrentStaffRow() = 0;
    // A box round the current line; the bands of its staves; the staff markers.
    virtual bool HighlightsCurrentLine() const = 0;
    virtual bool ShowsStaffBands() const = 0;
    virtual bool ShowsStaffMarkers() const = 0;
    virtual bool RendersAsPrint() const = 0;
    virtual bool InPageLayoutMode() const = 0;
    virtual uint32_t GetEditingState() const = 0;
    // The graphs drawn over the staves: CPageLine::kVelocityGraph, kTempoGraph.
    virtual uint32_t GetShownGraphs() const { return 0; }
    // Whether the staff row draws as active (in its normal colours).
    virtual bool IsStaffActive(const CLineStaff& staff) = 0;

protected:
    ~ILayoutController() = default;
};
