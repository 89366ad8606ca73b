#pragma once
// One row of a page: systems side by side, scaled to the line's width, and a
// line staff for every staff visible in at least one of them. The line lays
// out the head of each system (clef, key and time areas) and the room kept
// at its end for announced signature changes.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/ChunkItems.h"

class CLineStaff;
class CScorePage;
class CScorePainter;
class CStaff;
class CSystem;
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

    // ---- staff markers
    void BuildStaffMarkers();
    void ReleaseStaffMarkers();
    const std::vector<int32_t>& GetStaffMarkers() const { return m_markers; }

    // ---- drawing
    void RegisterGeometry(CScorePainter& painter);
    void Draw(CScorePainter& painter, const DeviceRect* clip);

private:
    void ComputeGroupFlags();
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
