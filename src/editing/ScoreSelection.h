#pragma once
// The editing controller's selection: the display items a rubber band
// caught, the chunks chosen among them for the current tool, and the
// measures involved. The items, chunks and measures belong to the score.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "layout/LineStaff.h"

class CChunk;
class CChunkRect;
class CMeasure;
class CSelectionRect;
class CSystemManager;

class CScoreSelection final : public ILayoutSelection {
public:
    CScoreSelection() = default;

    // ---- filled by the page lines and the symbols
    void SetRect(const CSelectionRect* rect);
    const CSelectionRect* GetRect() const { return m_rect; }
    void GetRect(int32_t& x1, int& y1, int32_t& x2, int& y2) const override;
    void AddItem(CChunkRect& item) override;
    void AddMeasure(CMeasure* measure) override { m_measures.push_back(measure); }
    void AddChunk(CChunk* chunk) { m_chunks.push_back(chunk); }

    // The items where their pools hold them now (a pool that grew moved them).
    std::vector<CChunkRect*> Items() const;
    const std::vector<CChunk*>& Chunks() const { return m_chunks; }
    const std::vector<CMeasure*>& Measures() const { return m_measures; }
    bool IsEmpty() const { return m_items.empty() && m_chunks.empty() && m_measures.empty(); }
    void ClearChunks() { m_chunks.clear(); }
    // The display items are gone (a new layout); chunks and measures stay.
    void ClearItems() { m_items.clear(); }
    bool ContainsItem(const CChunkRect* item) const;
    bool ContainsMeasure(const CMeasure* measure) const;

    // Rebuilds the chunks from the items for the tool active in the palettes
    // (the edit-mode word is masked with the exclusive group).
    void FilterByTool(uint32_t modeWord, int32_t tool);
    // Rebuilds the measures from the chunks; keeps the old ones when none is found.
    void CollectMeasures();
    // Widens the measures to every staff and system between the outer ones.
    void SelectMeasureBlock(const CSystemManager& manager);
    void MarkSelected() const;
    // Calls `draw` for every item and every measure (on: highlighted).
    void DrawHighlight(const std::function<void(CChunkRect*, CMeasure*, bool)>& draw, bool on) const;
    // -2 without chunks; the voice all chunks share; -1 when two differ.
    int GetCommonVoice() const;
    CMeasure* GetFirstMeasure(int staffIndex) const;
    int32_t GetFirstBarNumber() const;
    int32_t GetLastBarNumber() const;
    // The items and measures of this set that `other` lacks; no chunks.
    std::unique_ptr<CScoreSelection> Subtract(const CScoreSelection& other) const;

    // 0 new, 1 a left band, 2 a right band.
    int GetOrigin() const { return m_origin; }
    void SetOrigin(int origin) { m_origin = origin; }
    // A plain copy of the lists and corners (the band is not kept).
    std::unique_ptr<CScoreSelection> Clone() const;

    int32_t AnchorX() const { return m_anchorX; }
    int32_t AnchorY() const { return m_anchorY; }
    int32_t CurrentX() const { return m_currentX; }
    int32_t CurrentY() const { return m_currentY; }
    // The corners in device pixels (Select All sets the page's rectangle).
    void SetCorners(int32_t anchorX, int32_t anchorY, int32_t currentX, int32_t currentY);

private:
    // An item by its pool and index, which survive the pool's growth; an item
    // of no pool by its address.
    struct ItemRef {
        ItemPool<CChunkRect>* pool = nullptr;
        int32_t index = -1;
        CChunkRect* loose = nullptr;
        CChunkRect* Get() const { return pool ? &(*pool)[index] : loose; }
        bool operator==(const ItemRef& other) const
        {
            return pool == other.pool && index == other.index && loose == other.loose;
        }
    };
    static ItemRef RefOf(CChunkRect& item);

    std::vector<ItemRef> m_items;
    std::vector<CChunk*> m_chunks;
    std::vector<CMeasure*> m_measures;
    const CSelectionRect* m_rect = nullptr;
    int m_origin = 0;
    int32_t m_anchorX = 0, m_anchorY = 0, m_currentX = 0, m_currentY = 0;
};
