#pragma once
// One staff's row across the systems of a page line: its measures, spacing,
// step range, place on the page once drawn, group flags and the display
// items its chunks are drawn and hit-tested through.

#include <cstdint>
#include <vector>

#include "score/ChunkItems.h"
#include "score/ScoreObject.h"

class CChunk;
class CEditTransaction;
class CMeasure;
class CMeasureChunk;
class CPageLine;
class CVerticalEventChunk;
class CScorePainter;
class CStaff;
class ILayoutController;
class CSystem;
struct DeviceRect;
struct PlacementEntry;

// Group flags of a line staff: barline group, bracket and brace, each with
// member, start and end bits.
constexpr uint32_t kGroupBarline = 0x1, kGroupBarlineStart = 0x2, kGroupBarlineEnd = 0x4;
constexpr uint32_t kGroupBracket = 0x10, kGroupBracketStart = 0x20, kGroupBracketEnd = 0x40;
constexpr uint32_t kGroupBrace = 0x100, kGroupBraceStart = 0x200, kGroupBraceEnd = 0x400;

// Tag of an ossia span's chunks.
constexpr Tag kOssiaPieceTag = MakeTag("oss~");

// What a rubber-band selection gives the line staves and takes from them:
// its rectangle (x in page units, y in device pixels) and what lies in it.
class ILayoutSelection {
public:
    virtual void GetRect(int32_t& x1, int& y1, int32_t& x2, int& y2) const = 0;
    virtual void AddItem(CChunkRect& item) = 0;
    virtual void AddMeasure(CMeasure* measure) = 0;

protected:
    ~ILayoutSelection() = default;
};

class CLineStaff final : public IDisplayItemOwner {
public:
    static constexpr int32_t kInitialStep = 32772;
    static constexpr int32_t kFiveLineBottom = 0x8000;
    static constexpr int32_t kFiveLineTop = 0x8008;

    CLineStaff(CStaff* staff, CPageLine* line, CChunkRect::Pool* rects, CChunkItem::Pool* chunkItems,
               CChunkRect::Pool* velocity, CChunkRect::Pool* tempo);
    ~CLineStaff();
    CLineStaff(const CLineStaff&) = delete;
    CLineStaff& operator=(const CLineStaff&) = delete;

    // ---- shape
    void AddMeasure(CMeasure* measure);
    void NormaliseSteps();
    // Widens the spaces above and below where the notes reach further than
    // they allow; never narrows them.
    void FitSpacingToContents();
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    CMeasure* GetMeasure(int n) const;
    int IndexOfMeasure(const CMeasure* measure) const;
    CStaff* GetStaff() const { return m_staff; }
    CPageLine* GetLine() const { return m_line; }
    bool IsOssia() const;
    bool IsTablature() const;
    int GetStaffIndex() const;
    int GetIndexAmongNonOssia() const;
    int32_t GetSpaceAbove() const { return m_spaceAbove; }
    int32_t GetSpaceBelow() const { return m_spaceBelow; }
    int32_t GetStaffSpace() const { return m_staffSpace; }
    void SetSpaceAbove(int32_t value) { m_spaceAbove = value; }
    void SetSpaceBelow(int32_t value) { m_spaceBelow = value; }
    int32_t GetTopStep() const { return m_topStep; }
    int32_t GetBottomStep() const { return m_bottomStep; }
    int32_t GetHeight() const;
    uint32_t GetGroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    int32_t GetXStart() const { return m_xStart; }
    int32_t GetXEnd() const { return m_xEnd; }
    int32_t GetBottomY() const { return m_bottomY; }
    int32_t GetMiddleY() const { return m_middleY; }
    // Clef and key widths of measure n at this staff's space.
    int32_t ClefWidthAt(int n) const;
    int32_t KeyWidthAt(int n, bool always) const;
    // found, and x less x start and the widths of the measures before it.
    bool GetMeasureOffset(const CMeasure* measure, int32_t x, int32_t& offset) const;
    CMeasure* FindMeasureAt(int32_t x, bool clamp, int32_t& offset) const;

    // ---- contents
    // The next chunk with the tag (0: any) after `after` (null: from the
    // start), on into the row's later measures; null at the end.
    CMeasureChunk* NextChunk(const CMeasureChunk* after, uint32_t tag) const;
    CVerticalEventChunk* FirstVerticalEvent() const;
    bool UsesVoice(int voice) const;
    bool HasLyrics() const;
    int GetLyricVerseCount() const;
    int32_t GetLyricPosition() const;
    // Where the row's lyric lines are drawn, as fine positions on the own
    // staff (1/256 step, no staff code): the top of the first line, the
    // bottom of the last, and how far below the stored position they were
    // moved to pass under the notes. No verses: nothing drawn.
    struct LyricBand {
        int verses = 0;
        int32_t top = 0;
        int32_t bottom = 0;
        int32_t drop = 0;
    };
    LyricBand GetLyricBand() const;
    // The lyric position word the lines are drawn at.
    int32_t GetDrawnLyricPosition() const;
    bool EveryEventHasVerse(int verse) const;
    void RemoveVerseUndoable(CEditTransaction* transaction, int verse);
    void InsertVerseUndoable(CEditTransaction* transaction, int verse);
    // The shared data of the first ossia span holding x, or null.
    const void* HasOssiaSpanAt(int32_t x) const;

    // ---- edits, each through the transaction, for every measure of the row
    // The voice deleted in the row's measures, or from its first one to the
    // staff's last measure.
    void ApplyVoiceValue(CEditTransaction* transaction, int voice, bool toEnd);
    void SetSpaceAboveUndoable(CEditTransaction* transaction, int32_t value);
    void SetSpaceBelowUndoable(CEditTransaction* transaction, int32_t value);
    void SetStaffSpaceUndoable(CEditTransaction* transaction, int32_t value);
    // Every measure emptied and hidden.
    void ClearMeasuresUndoable(CEditTransaction* transaction);
    // "Delete staff": texts and tempo marks go to the neighbouring normal
    // staff of the line, attached ossia staves and the staff are emptied and
    // hidden, clefs and keys starting here carried to the next system.
    void DeleteUndoable(CEditTransaction* transaction);

    // ---- display items
    // Rect items are built with dynamics, hairpins and chord names moved
    // clear of the notes and marks under them (LineStaffMarks.cpp).
    void BuildItems(const std::vector<PlacementEntry>& entries, bool partial);
    // Widens the spaces above and below where the moved marks reach further
    // than they allow; never narrows them. Needs the rect items.
    void FitSpacingToMarks();
    void ReleaseRects(bool partial);
    void ReleaseChunkItems();
    void ReleaseVelocityItems();
    void ReleaseTempoItems();
    void BuildChunkItems();
    bool AreRectsBuilt() const { return m_rectsBuilt; }
    const std::vector<int32_t>& GetRectItems() const { return m_rectItems; }
    const std::vector<int32_t>& GetBarlineItems() const { return m_barlineItems; }
    const std::vector<int32_t>& GetLyricItems() const { return m_lyricItems; }
    const std::vector<int32_t>& GetChunkItems() const { return m_chunkItems; }
    CChunkRect::Pool* GetRectPool() const { return m_rects; }
    // Drops the index from the list its flags name (a chunk released it).
    void ForgetItem(int32_t index, uint32_t flags) override;
    void ForgetChunkItem(int32_t index) override { RemoveChunkItem(index); }
    bool IsLastRowOfLine() const override;
    const CSystem* FirstSystemOfLine() const override;
    const CSystem* LastSystemOfLine() const override;
    // x relative to x start, y a step code with the staff-step flag; the
    // smallest containing rect whose chunk takes the tool, barlines last.
    CChunkRect* FindRectAt(int32_t x, int32_t stepCode, uint32_t queryFlags, int32_t tool,
                           uint32_t options) const;

    // The selection's rectangle in row coordinates: every rect item whose
    // chunk takes the tool and which overlaps it goes into the selection.
    void SelectRectsIn(ILayoutSelection& selection, const CScorePainter& painter, uint32_t queryFlags,
                       int32_t tool, uint32_t options);
    // Measures whose five-line box overlaps the selection's rectangle.
    void CollectMeasuresInRect(ILayoutSelection& selection, const CScorePainter& painter);
    // Chunk items: the first drawn within 4 device units in x and y; the one
    // of the chunk with that id, kind and data; a column's rect index or -1.
    CChunkItem* FindChunkItemAt(int x, int y) const;
    CChunkItem* FindChunkItemLike(int32_t symbolId, int kind, const void* data) const;
    int32_t FindEventRectIndex(const CVerticalEventChunk* event) const;
    // Lists a chunk item as this row's; RemoveChunkItem drops it.
    void AddChunkItem(int32_t index);
    void RemoveChunkItem(int32_t index);
    CChunkItem::Pool* GetChunkItemPool() const { return m_chunkItemPool; }

    // ---- drawing
    void RegisterGeometry(CScorePainter& painter, int staffCount, bool first, bool last) const;
    void UpdatePosition(CScorePainter& painter);
    // Drawing flags: 8 active, 128 for print without print colours, 4096
    // and 8192 from the controller's editing state.
    uint32_t GetDrawFlags(ILayoutController* controller) const;
    // With a controller editing chunk items on this row, the anchor lines too.
    void Draw(CScorePainter& painter, ILayoutController* controller, const std::vector<PlacementEntry>& entries,
              const DeviceRect* clip);
    void DrawRects(CScorePainter& painter, ILayoutController* controller, const DeviceRect* clip);
    void DrawBarlines(CScorePainter& painter, const DeviceRect* clip);
    void DrawLyrics(CScorePainter& painter);
    // The editor's passes: every chunk item as a handle (keeping its screen
    // position), and the line from every item to its partner.
    void DrawChunkItems(CScorePainter& painter) { DrawChunkItemPass(painter, false); }
    void DrawAnchorLines(CScorePainter& painter) { DrawChunkItemPass(painter, true); }

    // ---- velocity and tempo graphs (LineStaffGraphs.cpp)
    // Position words without a staff reference: velocity v at 0x7FF900 + 44v,
    // tempo t at 0x7FF900 + 33(t - 30).
    static constexpr int32_t kGraphBase = 0x7FF900;
    static constexpr int32_t kVelocityTop = 0x800F00;
    void BuildVelocityItems();
    void BuildTempoItems();
    const std::vector<int32_t>& GetVelocityItems() const { return m_velocityItems; }
    const std::vector<int32_t>& GetTempoItems() const { return m_tempoItems; }
    CChunkRect::Pool* GetVelocityPool() const { return m_velocityPool; }
    CChunkRect::Pool* GetTempoPool() const { return m_tempoPool; }
    // The bar height of every column with heads, keyed by its rect index:
    // the own velocity, or under a crescendo or hairpin the interpolated one
    // while the column keeps the default.
    std::vector<std::pair<int32_t, int32_t>> ComputeVelocityPositions();
    void DrawVelocityGraph(CScorePainter& painter);
    void DrawTempoGraph(CScorePainter& painter, const std::vector<PlacementEntry>& entries, const CSystem* first);
    // The columns under a line drawn from (x1, y1) to (x2, y2), y as position
    // words, take the velocity of the line; true when any changed.
    bool DrawVelocityLineUndoable(CEditTransaction* transaction, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Metronome marks of the row after x1 up to x2 (either order) are deleted;
    // true when any was.
    bool DeleteTempoTextsUndoable(CEditTransaction* transaction, int32_t x1, int32_t x2);
    // A chunk's x in the row: its measure's x plus its drawing x; false when
    // its measure is not in the row.
    bool RowXOf(const CMeasureChunk& chunk, int32_t& x) const;
    // The measure's x in the row (-1 when it is not in the row).
    int64_t MeasureRowX(const CMeasure* measure) const;
    // RowXOf, or the row's start or end for a chunk of an earlier or later line.
    int32_t ClampedRowX(const CMeasureChunk& chunk) const;

private:
    // The highest and lowest fine positions the row's heads and stems reach
    // on the own staff, at least its top and bottom lines.
    void NoteReach(int64_t& highest, int64_t& lowest) const;
    void PlaceMarksClear();
    void DrawChunkItemPass(CScorePainter& painter, bool anchorLines);
    // The selection's corners as row x and position words.
    bool SelectionInRow(const ILayoutSelection& selection, const CScorePainter& painter, int32_t& left,
                        int32_t& top, int32_t& right, int32_t& bottom) const;
    void ReleaseIndexes(std::vector<int32_t>& list, CChunkRect::Pool* pool);
    void FilterOssiaItems();
    void ReleaseGraphItems(std::vector<int32_t>& list, CChunkRect::Pool* pool);

    std::vector<CMeasure*> m_measures;
    struct OssiaSpan {
        int32_t left = 0;
        int32_t right = 0;
        const void* data = nullptr;
    };
    std::vector<OssiaSpan> m_ossiaSpans;
    CChunkRect::Pool* m_rects = nullptr;
    CChunkItem::Pool* m_chunkItemPool = nullptr;
    CChunkRect::Pool* m_velocityPool = nullptr;
    CChunkRect::Pool* m_tempoPool = nullptr;
    CStaff* m_staff = nullptr;
    int32_t m_spaceAbove = 0;
    int32_t m_spaceBelow = 0;
    int32_t m_staffSpace = 1;
    int32_t m_topStep = kInitialStep;
    int32_t m_bottomStep = kInitialStep;
    int32_t m_xStart = 0;
    int32_t m_bottomY = 0;
    int32_t m_xEnd = 0;
    int32_t m_middleY = 0;
    CPageLine* m_line = nullptr;
    uint32_t m_groupFlags = 0;
    std::vector<int32_t> m_velocityItems;
    std::vector<int32_t> m_tempoItems;
    std::vector<int32_t> m_rectItems;
    std::vector<int32_t> m_barlineItems;
    std::vector<int32_t> m_lyricItems;
    bool m_rectsBuilt = false;
    bool m_tempoBuilt = false;
    bool m_velocityBuilt = false;
    bool m_chunkItemsBuilt = false;
    std::vector<int32_t> m_chunkItems;
};
