#pragma once
// One row of a page: systems side by side, scaled to the line's width, and a
// line staff for every staff visible in at least one of them. The line lays
// out the head of each system (clef, key and time areas) and the room kept
// at its end for announced signature changes.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/ChunkItems.h"

class CBarlineChunk;
class CEditTransaction;
class CLineStaff;
class CScorePage;
class CScorePainter;
class CStaff;
class CSystem;
class ILayoutController;
struct DeviceRect;

// Where the layout placed a system's leading symbols (offsets from the
// system's left edge) and the room kept at the line's end.
struct PlacementEntry {
    CSystem* system = nullptr;
    int32_t headGap = 0;
    int32_t clefEnd = 0;
    int32_t keyEnd = 0;
    int32_t timeEnd = 0;
    int32_t musicStart = 0;
    int32_t courtesyTime = 0;
    int32_t courtesyKeyEnd = 0;
    int32_t endArea = 0;
    int32_t endWidth = 0;
};

class CPageLine {
public:
    explicit CPageLine(CStaffMarker::Pool* markerPool);
    ~CPageLine();
    CPageLine(const CPageLine&) = delete;
    CPageLine& operator=(const CPageLine&) = delete;

    // ---- construction and layout, in the order the paginator uses them
    void AddSystem(CSystem* system);
    void SetWidth(int32_t width);
    void BuildStaves(CChunkRect::Pool* rects, CChunkItem::Pool* chunkItems,
                     CChunkRect::Pool* velocity, CChunkRect::Pool* tempo);
    int32_t GetHeight();
    void Squeeze(int32_t excess);
    void LayoutHeads();
    void LayoutEnds();
    void Relayout();
    void RelayoutAndClearItems();
    void RebuildItems(bool partial);

    // ---- queries
    int GetSystemCount() const { return static_cast<int>(m_entries.size()); }
    CSystem* FirstSystem() const;
    CSystem* LastSystem() const;
    CSystem* GetSystem(int n) const;
    const std::vector<PlacementEntry>& GetEntries() const { return m_entries; }
    int GetLineStaffCount() const { return static_cast<int>(m_staves.size()); }
    CLineStaff* GetLineStaff(int n) const;
    CLineStaff* FirstLineStaff() const;
    CLineStaff* LastLineStaff() const;
    int IndexOfLineStaff(const CLineStaff* staff) const;
    CLineStaff* FindLineStaff(const CStaff* staff) const;
    int CountNonOssiaStaves() const;
    CLineStaff* GetNonOssiaStaff(int n) const;
    CLineStaff* FirstNonOssiaStaff() const { return GetNonOssiaStaff(0); }
    // The first line staff whose x range holds x and whose five-line range
    // holds the point's y (device units).
    CLineStaff* FindStaffAt(int32_t x, int y, const CScorePainter& painter) const;

    CScorePage* GetPage() const { return m_page; }
    void SetPage(CScorePage* page) { m_page = page; }
    bool IsFirstOnPage() const;
    bool IsLastOnPage() const;
    bool IsFirstLineOfPart() const;
    int32_t GetTop() const;
    int32_t GetContentTop() const { return GetTop() + m_topExtra; }
    int32_t GetStaffTop(const CLineStaff* staff) const;

    int32_t GetNaturalWidthSum() const { return m_naturalWidthSum; }
    int32_t GetAvailableWidth() const { return m_availableWidth; }
    int32_t GetLeftIndent() const { return m_leftIndent; }
    int32_t GetRightIndent() const { return m_rightIndent; }
    int32_t GetNameOffset() const { return m_nameOffset; }
    int32_t GetVerticalMargin() const { return m_verticalMargin; }
    int32_t GetTopExtra() const { return m_topExtra; }
    bool IsStaffVisible(int index) const;

    // The staff nearest the point (x in score units, y in device pixels): the
    // squared distance outside its x range and its five-line range (pixels
    // scaled to units by the zoom), truncated; 0x7FFFFFFF without staves.
    int32_t FindNearestStaff(int32_t x, int y, const CScorePainter& painter, CLineStaff*& nearest) const;

    // Entry 4 x staff index + v is 1 when the line staff of a staff below
    // 100 holds voice v; every other entry 0.
    static constexpr std::size_t kVoiceTableSize = 400;
    void GetVoiceTable(std::array<int32_t, kVoiceTableSize>& table) const;

    // ---- edits, each through the transaction
    // Each voice of a shown staff whose entry is 0 is deleted in the line's
    // measures of its staff, or from there to the staff's end.
    void ApplyVoiceTable(CEditTransaction* transaction, const std::array<int32_t, kVoiceTableSize>& table,
                         bool toEnd);
    void SetStaffVisibleUndoable(CEditTransaction* transaction, int staffIndex, bool follow);
    void ClearStaffGroupUndoable(CEditTransaction* transaction, int staffIndex, bool follow);
    void SetStaffSpacingUndoable(CEditTransaction* transaction, int lineStaffIndex, int32_t above, int32_t below,
                                 int32_t staffSpace, bool follow);
    void SetVerticalMarginUndoable(CEditTransaction* transaction, int32_t value, bool follow);
    void SetTopExtraUndoable(CEditTransaction* transaction, int32_t value);
    void SetTopExtraAllUndoable(CEditTransaction* transaction, int32_t value);
    void SetNameOffsetUndoable(CEditTransaction* transaction, int32_t value);
    void SetLeftIndentUndoable(CEditTransaction* transaction, int32_t value);
    void SetRightIndentUndoable(CEditTransaction* transaction, int32_t value);
    // The source's parameters 0 to 4 and measure settings go to every system
    // of the line but the first.
    void CopyParamsToSystems(CEditTransaction* transaction, CSystem* source);
    // The same from the system after the line, or from its first system.
    void CopyParamsToNextSystems(CEditTransaction* transaction);
    // Natural widths become the scaled ones.
    void FixSystemWidthsUndoable(CEditTransaction* transaction);
    // Natural widths scaled by (available + delta) / available; nothing
    // without an available width.
    void StretchSystemsUndoable(CEditTransaction* transaction, int32_t delta);
    // The neighbouring line (across pages) places as many systems; otherwise
    // message 61471 and false.
    bool CanMergeWithNext() const;
    bool CanMergeWithPrevious() const;
    // The lower line's n-th system stacks its staves into the upper line's
    // n-th; false at the first pair that fails.
    bool MergeWithPreviousUndoable(CEditTransaction* transaction);
    bool MergeWithNextUndoable(CEditTransaction* transaction);
    // Every system of the line reorders its shown staves by the targets; a
    // run to the part's end is left to the last system.
    void ApplyStaffOrder(const std::vector<int>& targets, int expectedCount, CEditTransaction* transaction,
                         int mode);
    // Breaks the line visually at the barline: the system after it starts a
    // line of its own drawn on this line's row, shifted by `shift`.
    void SplitAtBarlineUndoable(CEditTransaction* transaction, const CBarlineChunk* barline, int32_t shift);

    // A normal or ossia staff (kind 0, 1 above, 2 below) next to the
    // reference: a hidden staff of the right kind is reused, else one is
    // inserted; a normal staff is shown in the line's systems. Null when the
    // reference is not a staff of this line.
    CStaff* InsertStaffUndoable(CEditTransaction* transaction, const CLineStaff* reference, bool below, int kind,
                                int32_t x);

    // ---- staff markers
    void BuildStaffMarkers();
    void ReleaseStaffMarkers();
    const std::vector<int32_t>& GetStaffMarkers() const { return m_markers; }
    // Draws every marker left of the line (on the first line staff's
    // geometry) and keeps the rectangle each was drawn in.
    void PlaceStaffMarkers(CScorePainter& painter);
    // The first marker whose rectangle holds the device point; the marker of a staff.
    CStaffMarker* FindStaffMarkerAt(int x, int y) const;
    CStaffMarker* FindStaffMarker(const CStaff* staff) const;

    // ---- drawing
    void RegisterGeometry(CScorePainter& painter);
    // Graphs a controller shows over the staves (ILayoutController::GetShownGraphs).
    static constexpr uint32_t kVelocityGraph = 0x1;
    static constexpr uint32_t kTempoGraph = 0x2;
    void Draw(CScorePainter& painter, const DeviceRect* clip, ILayoutController* controller = nullptr);
    // The painter's box round the line's staves, and the bands of every staff.
    void MarkCurrentLine(CScorePainter& painter) const;
    void MarkCurrentStaves(CScorePainter& painter) const;

private:
    void ComputeGroupFlags();
    // The line's systems, or its first and every later system of the part.
    std::vector<CSystem*> SystemsToEdit(bool follow) const;
    CPageLine* Neighbour(bool next) const;
    bool CanMergeWith(bool next) const;
    bool MergeWithUndoable(CEditTransaction* transaction, bool next);
    // The largest staff space, tablature staves with a third of theirs.
    int32_t LargestSpace(bool tablatureThird) const;
    void DrawBracketsAndBraces(CScorePainter& painter) const;
    void DrawStaffNames(CScorePainter& painter) const;

    std::vector<std::unique_ptr<CLineStaff>> m_staves;
    std::vector<PlacementEntry> m_entries;
    CScorePage* m_page = nullptr;
    CStaffMarker::Pool* m_markerPool = nullptr;
    std::vector<int32_t> m_markers;
    int32_t m_height = 0;
    int32_t m_naturalWidthSum = 0;
    int32_t m_availableWidth = 0;
    int32_t m_leftIndent = 0;
    int32_t m_rightIndent = 0;
    int32_t m_nameOffset = -100;
    int32_t m_verticalMargin = 0;
    int32_t m_topExtra = 0;
    std::vector<bool> m_visibleStaves;
};
