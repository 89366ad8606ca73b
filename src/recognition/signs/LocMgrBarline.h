#pragma once
// The barlines of a page: the areas the barline finder took, the barlines
// the system fitting decided, and groups of stem pieces that cross every
// stave of a system.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/signs/LocMgr.h"

struct CStaveParams;

inline constexpr int kMaxGroupPieces = 100;
inline constexpr int kMaxFreeStretches = 100;

class CLocMgrBarline : public CLocMgr {
public:
    struct BarlineData : TLocMgrData {
        int32_t type = 1;
        int32_t occupiedOnly = 0;
        // The x handed to the builder (relative to the stave item for fitted
        // barlines); rect always holds the page rectangle.
        int32_t builderX = 0;
    };
    struct TLineGroup {
        std::array<XYWHRect, kMaxGroupPieces> rects{};
        int32_t count = 0;
        int32_t type = 1;
        int32_t firstStave = 0;
        XYWHRect bounds;
        void Add(const XYWHRect& piece, int stave);
    };

    using CLocMgr::CLocMgr;

    // rect: page pixels; builderX: the x for the builder.
    BarlineData& AddBarline(int stave, const LTRBRect& rect, bool occupiedOnly, int type, int builderX);
    BarlineData& AddBarline(int stave, const LTRBRect& rect, bool occupiedOnly, int type)
    {
        return AddBarline(stave, rect, occupiedOnly, type, rect.left);
    }
    void AddStemLine(const XYWHRect& rect) { stemLines.push_back(rect); }

    // A fitted barline becomes the builder's barline of its type; occupied areas emit nothing.
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    // The records, then each line group at the first stave of its system. Returns 0.
    int EmitAll(CPageScoreBuilder& builder, int cursor) override;
    void Clear() override;
    void Prepare() override;
    void MarkInMask(CWorkImageMask& mask) const override;
    int MaxOverlap(const LTRBRect& rect) const override;

    // Whether a column within 3 pixels of x is more than 90 percent ink
    // along the single free stretch [from, to] of the span (top, bottom);
    // column, when given, gets the first such column.
    bool HasVerticalLineNear(int x, int from, int to, int top, int bottom, int kind, int* column = nullptr) const;
    // Some column of [left, right] is black over nine tenths of rows [top, bottom].
    bool HasFullLine(int left, int right, int top, int bottom) const;

    const std::vector<TLineGroup>& LineGroups() const { return lineGroups; }
    // For each line of the arpeggio line set, the first line group whose
    // bounds overlap it goes. Returns the groups removed.
    int RemoveOverlapping(const std::vector<ShortRect>& lines);

private:
    TLineGroup* FindGroup(const XYWHRect& rect);
    bool StavePasses(int stave, int c, const TLineGroup& group) const;
    // At least half the rows [from, to] hold ink through column that reaches
    // more than reach pixels past the line's columns on one side only.
    bool InkBesideOneSide(int column, int from, int to, const XYWHRect& line, int reach) const;

    std::vector<XYWHRect> stemLines;
    std::vector<TLineGroup> lineGroups;
};
