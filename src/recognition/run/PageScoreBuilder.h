#pragma once
// The page score builder: its table of system and stave items and the four
// cursors that walk it, with the cursor stack around text-placed marks.

#include <array>
#include <cstdint>
#include <vector>

struct BuilderStaveItem {
    int16_t top = 0;
    int16_t bottom = 0;
    int32_t staveId = 0;
    bool secondStave = false;
    int32_t lineCount = 5;
    int32_t spacing = 0;
};

struct BuilderSystemItem {
    int16_t left = 0;
    std::vector<BuilderStaveItem> staves;
};

inline constexpr int kBuilderCursors = 4;
inline constexpr int kNextItem = 0x7FFF;

class CPageScoreBuilder {
public:
    struct CursorBlock {
        std::array<int32_t, kBuilderCursors> outer{-1, -1, -1, -1};
        std::array<int32_t, kBuilderCursors> inner{-1, -1, -1, -1};
    };

    void ResetCursor(int n);
    void ResetCursorStave(int n);
    void CopyCursor(int from, int to);
    bool NextSystem(int n, int index);
    bool NextStave(int n, int index);
    const BuilderSystemItem* GetCursorSystem(int n) const;
    const BuilderStaveItem* GetCursorItem(int n) const;
    int GetCursorStaveId(int n) const;
    int GetSystemCount() const { return int(items.size()); }
    int GetStaveCount(int n) const;
    // The linear-th stave item of the whole table; false when none.
    bool SeekCursor(int n, int linear);
    bool SeekNearestStave(int n, int y);

    void SaveCursors();
    void RestoreCursors();

    const CursorBlock& Cursors() const { return cursors; }
    std::vector<BuilderSystemItem>& Items() { return items; }
    // Rebuilds the linear index after the item table changed.
    void IndexItems();

private:
    static bool Valid(int n) { return n >= 0 && n < kBuilderCursors; }

    std::vector<BuilderSystemItem> items;
    std::vector<int32_t> firstLinear;  // per system item, its first stave's linear index
    CursorBlock cursors;
    std::vector<CursorBlock> cursorStack;
};
