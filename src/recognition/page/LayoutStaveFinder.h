#pragma once
// The layout-analysis stave finder: strips -> short ink segments -> chained
// lines -> groups of lines -> blocks in reading order -> stave table.
// Reads: the page's run tables. Emits: the stave table's records.

#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/page/PageBitmap.h"

class CPageBitmap;
struct CStaveTable;

class CLayoutStaveFinder {
public:
    struct TGroup;
    struct TLine {
        std::vector<IntRect> segments;
        IntRect bounds{}; // empty: not computed
        int32_t centreY = 0;
        TGroup* group = nullptr;
        bool joined = false; // joined from stretches of a broken line

        const IntRect& Bounds();
        void ComputeCentre();
        int Width() { return Bounds().right - Bounds().left; }
    };
    struct TGroup {
        IntRect rect{};
        std::vector<TLine*> lines;
        int32_t rowsAbove = 0;
        int32_t block = 0;
        uint32_t splitFlags = 0;

        void AddLine(TLine* line);
        void SortLines();
        void ClipTo(const IntRect& to);
    };

    CLayoutStaveFinder(const CPageBitmap* bitmap, const uint16_t pageSize[2]);
    ~CLayoutStaveFinder();
    CLayoutStaveFinder(const CLayoutStaveFinder&) = delete;
    CLayoutStaveFinder& operator=(const CLayoutStaveFinder&) = delete;

    bool Run();
    // Writes at most 36 staves; answers the number of groups left out, and
    // in linesCut the number of groups cut to 12 lines.
    int WriteStaveTable(CStaveTable& table, int* linesCut = nullptr) const;

    const IntRect& Content() const { return m_content; }
    int PageSpacing() const { return m_pageSpacing; }
    int GroupCount() const;

private:
    bool FindContentRect();
    void FindSegments();
    void ExtractSegments(const IntRect& piece);
    void BuildLines();
    void ChainSegments();
    // Parts a line the chaining ran along two lines of a stave through
    // signs and specks between them.
    void SplitLinesOfTwoRows();
    // Joins the pieces of lines broken into stretches, end to end at one height.
    void JoinBrokenLines();
    void RegulariseLine(TLine& line);
    void GroupLines();
    // The group whose last line lies lowest: lines are grouped top down.
    TGroup* GroupOfLineAbove() const;
    // Both lines traced whole (the ends of stretches joined say little),
    // both ends within a tenth of the shorter one's width (the least a line
    // is kept for), and a twentieth of it apart at most: a stave is many
    // times longer than its spacing.
    static bool EndsMeet(TLine& line, TLine& above);
    void SplitGroups();
    bool FilterGroups();
    void CompleteGroups();
    bool FillLargestGap(TGroup& group);
    bool ExtendGroup(TGroup& group);
    TLine* FindLineFor(int left, int right, int y, int tolerance, int maxDistance, int lo, int hi);
    void MergeGroups();
    // Short lines at the top or bottom of a group of more than five lines
    // are ledger lines, words or signs, no lines of the stave.
    void DropShortOuterLines();
    // A group of four lines evenly spaced but for one double gap, or evenly
    // spaced, is a stave one of whose lines a light scan left in pieces too
    // short to chain: the line is drawn where the stave's spacing puts it,
    // if more ink lies along that row than in the spaces beside it.
    void AddLostLines();
    // The line between lines near and far of the group, or beyond near
    // (outer), as thick as the page's lines; false where no ink shows it.
    bool AddLostLine(TGroup& group, int near, int far, bool outer);
    void CountRowsAbove();
    void AssignBlocks();
    void ComputePageSpacing();
    void DropSingleLineGroups();
    void MarkBlockEnds();
    void TrimGroups();

    TGroup* NewGroup();
    void DestroyGroup(TGroup* group);
    void DestroyLine(TLine* line);
    void JoinLines(TLine& into, TLine& from);
    bool HasInkAbove(const IntRect& segment, int spacing);
    void Compact();
    int16_t* Buffer(int purpose, int size);

    const CPageBitmap* m_bitmap;
    const uint16_t* m_pageSize;
    std::vector<int16_t> m_buffers[10];
    IntRect m_content{};
    int32_t m_stripCount = 16;
    std::vector<IntRect> m_segments;
    std::vector<std::unique_ptr<TLine>> m_lines;
    std::vector<std::unique_ptr<TGroup>> m_groups;
    double m_thickness = -1.0;
    int32_t m_pageSpacing = -1;
};
