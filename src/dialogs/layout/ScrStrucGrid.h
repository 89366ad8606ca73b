#pragma once
// The score-structure grid: four columns of boxes (documents, score parts,
// parts, voices), each box hanging from one box of the column to its left,
// with the operations the structure dialog edits it by and the checks it
// must pass before new documents are built from it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One box of the grid.
struct CScrStrucItem {
    static constexpr uint32_t kSelected = 0x1, kMark = 0x2;
    static constexpr uint32_t kDefaultColour = 0x000000;

    int32_t id = -1;
    // Per source: the id of the base grid's item of the same column it comes from, -1 for none.
    std::vector<int16_t> sources;
    int32_t parent = -1;
    int32_t row = 0;
    uint32_t flags = 0;
    uint32_t colour = kDefaultColour; // COLORREF
    // One line per row of the layout; as many lines as sources.
    std::vector<std::string> lines;

    bool IsSelected() const { return (flags & kSelected) != 0; }
    void SetSelected(bool on) { flags = on ? (flags | kSelected) : (flags & ~kSelected); }
    int LineCount() const { return static_cast<int>(lines.size()); }
    int SourceCount() const { return static_cast<int>(sources.size()); }
    // The lines joined with " / ".
    std::string Name() const;
    // The first source that is not -1, or -1.
    int FirstSource() const;
};

// {column, index} or {column, row}; {-1, -1} for none.
struct CScrStrucPos {
    int column = -1;
    int index = -1;
    bool IsValid() const { return column >= 0 && index >= 0; }
    bool operator==(const CScrStrucPos&) const = default;
};

// The code of a failed check and the offending item ({-1, -1} when passed).
struct CScrStrucCheck {
    int code = 0;
    CScrStrucPos item;
};

class CScrStrucGrid {
public:
    static constexpr int kColumnCount = 4;
    static constexpr int kDocuments = 0, kScoreParts = 1, kParts = 2, kVoices = 3;
    static constexpr int kMaxRow = 16383;
    static constexpr int kMaxScoreParts = 32, kMaxParts = 100, kMaxVoices = 4;
    static constexpr const char* kFillerLine = "---";
    // Join modes.
    static constexpr int kByName = 0, kByColour = 1;

    CScrStrucGrid() = default;
    CScrStrucGrid(const CScrStrucGrid& other) { Assign(other); }
    CScrStrucGrid& operator=(const CScrStrucGrid& other)
    {
        Assign(other);
        return *this;
    }
    // Copies the columns and their id counters only.
    void Assign(const CScrStrucGrid& other);
    // Also the shown-column and row counts.
    void AssignAll(const CScrStrucGrid& other);

    std::vector<CScrStrucItem>& Column(int column) { return m_columns[column]; }
    const std::vector<CScrStrucItem>& Column(int column) const { return m_columns[column]; }
    int Count(int column) const { return IsColumn(column) ? static_cast<int>(m_columns[column].size()) : 0; }
    CScrStrucItem* Item(CScrStrucPos pos);
    const CScrStrucItem* Item(CScrStrucPos pos) const;
    int NextId(int column) const { return m_counters[column]; }
    // Appends an item taking the column's next id (the model's filling).
    int Append(int column, CScrStrucItem item);

    int GetShownColumns() const { return m_shownColumns; }
    void SetShownColumns(int count) { m_shownColumns = count == 3 ? 3 : 4; }
    bool IsShown(int column) const { return column >= 0 && column < m_shownColumns; }
    int GetRowCount() const { return m_rowCount; }
    void RecountRows();

    // ---- ordering and layout
    int SortColumnByRow(int column);
    int SortAllColumns();
    // Stacks the children of column c's items in column c + 1 (c below 3).
    void LayoutChildren(int column);
    void Arrange();

    // ---- look-ups
    // Index of the last item of the column with the id, or -1.
    int FindById(int column, int32_t id) const;
    // Index of the first item that starts at the row (or covers it with span).
    int ItemAtRow(int column, int row, bool span) const;
    CScrStrucPos RowOf(CScrStrucPos pos) const;
    // Index of the parent in the column to the left, or -1.
    int FindParent(CScrStrucPos pos) const;
    // Indexes of the items of column + 1 whose parent is the item.
    std::vector<int> ChildrenOf(CScrStrucPos pos) const;

    // ---- selection
    // Clears the selection of every column but `keep` (-1: all).
    void DeselectAll(int keep = -1);
    bool SelectRange(CScrStrucPos from, CScrStrucPos to);
    CScrStrucPos FirstSelected() const;
    CScrStrucPos NextSelected(CScrStrucPos from) const;
    int CountSelected() const;
    bool AnySelectedIn(int column) const;

    // ---- editing
    int InsertItem(int column, int row);
    int RemoveItem(CScrStrucPos pos);
    int DuplicateItem(CScrStrucPos source, int column, int row);
    int DuplicateWithFillers(CScrStrucPos source, int column, int row, int count);
    int AppendFillers(CScrStrucPos pos, int count);
    void FillChildren(CScrStrucPos pos, int count);
    int JoinItem(CScrStrucPos source, int column, int row, CScrStrucPos parent, int total, int mode);
    // The Merge and Join commands over the selection.
    void MergeSelected();
    void JoinSelected();
    bool MoveSelectedRows(int column, int offset);

    // ---- checks
    CScrStrucCheck CheckLinks();
    CScrStrucCheck CheckVoiceOrigins(const CScrStrucGrid& base);

private:
    static bool IsColumn(int column) { return column >= 0 && column < kColumnCount; }
    bool MakeRoom(int column, int row);
    int DuplicateRecursive(CScrStrucPos source, int column, int row);
    void MoveOne(int column, int row, int direction);
    int NameOccurrence(const std::string& name);
    int FindChildByName(const CScrStrucItem& parent, int column, const std::string& name, int occurrence) const;
    int FindChildByColour(const CScrStrucItem& parent, int column, uint32_t colour) const;

    std::vector<CScrStrucItem> m_columns[kColumnCount];
    int32_t m_counters[kColumnCount] = {0, 0, 0, 0};
    int m_shownColumns = 4;
    int m_rowCount = 0;
    std::vector<std::pair<std::string, int>> m_nameTable;
};
