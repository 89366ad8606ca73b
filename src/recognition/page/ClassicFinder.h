#pragma once
// The classic stave finder's work tables: long runs (horizontal line pieces
// across the middle of the page) and stave traces (candidates of equally
// spaced lines followed to the stave's ends).

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class CPageBitmap;
class CPageRecognizer;

struct CLongRun {
    int leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    int widestLeft = 0, widestRight = 0;
    int refY = 0;   // the widest row's y
    int firstY = 0; // the first row's y
    int slope = 0;  // dy x 1024 / dx
    int Length() const { return rightX - leftX; }
};

inline constexpr int kMaxLongRuns = 198;

// Entry 0 is the header: the long runs are runs[1] .. runs[count - 1].
struct CLongRunTable {
    int count = 0;
    int meanLength = 0;
    int countCopy = 0;
    int spacing = 0;        // header word 5
    int smallerSpacing = 0; // header word 8
    int mergeDistance = 0;  // header word 9
    std::array<CLongRun, kMaxLongRuns + 2> runs{};
    int Runs() const { return count > 0 ? count - 1 : 0; }
};

inline constexpr int kTraceLines = 14;
inline constexpr int kTracePoints = 11;

struct TracePoint {
    int x = 0;
    int y = 0;
};

struct TraceLine {
    std::vector<TracePoint> points; // increasing x, at most 11
    int longRun = 0;
    int slope = 0;
    bool carried = false; // a line worn away, carried beside its stave's
    bool Empty() const { return points.empty(); }
    int LeftX() const { return points.front().x; }
    int RightX() const { return points.back().x; }
    int YAt(int x) const;
    // y at x; further than near beyond this line's points it goes on from
    // its nearer end at the slant of guide's first to last point.
    int YAtAlong(const TraceLine& guide, int x, int near) const;
};

struct EndCluster {
    int x = 0;
    int count = 0;
    int line = 0;
};

// One stave candidate: lines in slots 1..14 (first .. end - 1).
struct CStaveTrace {
    int firstSlot = 0;
    int endSlot = 0;
    int spacing = 0;
    EndCluster outer[2]; // [side]: 0 left, 1 right
    EndCluster second[2];
    int offsetSum = 0; // row offset x 8 at which FollowTraceLine starts
    std::array<TraceLine, kTraceLines + 1> lines{};
    int LineCount() const { return endSlot - firstSlot; }
};

struct CStaveRecord;

// Dots of a line left in dots over the columns left..right at row y: the
// columns holding thin ink (a line's thickness at most) within a thickness
// of the row with the rows half a spacing above and below clear (text,
// heads and stems ink those too), the first and last of them, the columns
// of thin ink where those rows are not clear, and of those the columns
// whose band is clear (a stem in dots that crosses the line inks the band).
struct LineDots {
    int alone = 0;
    int first = 0, last = 0;
    int between = 0;
    int beside = 0;
};
LineDots DotsOnLine(const CPageBitmap& bm, int left, int right, int y, int spacing, int tu);

// A run of ink around a point with its limits.
struct RowRun {
    int length = 0;
    int start = 0;
    int end = 0;
};

// The classic finder of one page. Reads: the row table. Emits: the stave
// table's records (then the recogniser's systems and skew steps).
class CClassicStaveFinder {
public:
    explicit CClassicStaveFinder(CPageRecognizer& page);
    // A finder whose long runs cross the column probeX in place of the page's
    // middle, leaving out those whose row lies in one of the bands of rows
    // (first, last) taken by staves found already; it keeps staves down to
    // shortest long (a system of one bar) where the page's finder asks for
    // an eighth of the page's width; spacing is the usual spacing of the
    // staves found, for probes whose runs show none.
    CClassicStaveFinder(CPageRecognizer& page, int probeX, std::vector<std::pair<int, int>> bands, int shortest,
                        int spacing);

    int Run(); // FindStavesClassic: 1 on success, 0 without long runs

    // Long-run steps.
    bool FindLongRuns();
    int ScanLineRows(int y, int rows, CLongRunTable& table, bool probeOutside);
    void ExtendLongRuns(int flags);
    void ExtendLongRun(CLongRun& run, int side);
    void DropShortLongRuns(int minimum);
    int EstimateLineDistance();
    void MergeLongRuns();
    void EstimateSpacing();

    RowRun RowRunAt(const uint16_t* record, int x) const;
    RowRun BridgedRunAt(const uint16_t* record, int x) const;

    // Tracing steps.
    int TraceStaves();
    int BuildStaveCandidate(int index, CStaveTrace& trace);
    int FindLineRow(int y, int rows, CLongRun& found);
    void LineFromLongRun(TraceLine& line, const CLongRun& run, int index);
    void ClusterLineEnds(CStaveTrace& trace, int side);
    void BalanceLines(CStaveTrace& trace, bool add);
    // Five lines kept may stop a line short of the stave where a row of
    // ledger lines or a beam's stretch beside one outer line took a line's
    // place: the row a spacing beyond the far outer line takes the near
    // one's place where it outweighs it clearly.
    void SlideOntoLineBeyond(CStaveTrace& trace);
    // The lines a slide keeps (all but near) and the row beyond hold ink
    // along half the longest line at least, but for one worn line: the
    // stacked beams of a bar over one stave line do not.
    bool RunsAsStave(const CStaveTrace& trace, int near, int beyond, int longest) const;
    // The ink of lines a and b weighed as the balance weighs outer lines:
    // their lengths, or beside a line as long as a quarter of the page their
    // ink along the candidate (true then).
    bool WeighLines(const CStaveTrace& trace, int a, int b, int& wa, int& wb) const;
    // A copy of a line dy rows off, sampled around the probe column.
    TraceLine CopyLine(const TraceLine& from, int dy, int spacing) const;
    // Ink near line k of the candidate over the candidate's extent: the
    // columns holding it, and the cells two spacings wide where it stands
    // apart from ink in the middle of the spaces beside the line (-1 when
    // those spaces are inked along most of the extent).
    struct LineInk {
        int columns = 0;
        int bareCells = -1;
    };
    LineInk LineCover(const CStaveTrace& trace, int k) const;
    void ExtendTraceLines(CStaveTrace& trace, int mode, int side);
    bool FollowTraceLine(TraceLine& line, int side, int mode, int offset);
    int ReachStaveEnds(CStaveTrace& trace, bool improve, int side);
    bool AddStaveRecord(const CStaveTrace& trace);
    // Per mille of the columns along the record's lines that hold ink near them.
    int LineInkShare(const CStaveRecord& st) const;
    void RefineStaveEnds();
    // A small stave over part of the stave right under it is an ossia, no
    // stave of a system: it leaves the table to the ossia search.
    void DropOssiasOverStaves();
    void DropUnevenShortStaves();
    bool RefineStaveEnd(CStaveRecord& stave, int beyond);
    // A line standing apart before (after) the stave is no part of it: the
    // start (end) moves to the stave's own ink. True when it moved.
    bool RefineLeftEnd(CStaveRecord& stave);
    bool RefineRightEnd(CStaveRecord& stave);
    void CleanStaveSamples();
    void SplitStaveGroups();

    CLongRunTable& LongRuns() { return m_runs; }

private:
    const uint16_t* Row(int y) const;
    int Slope(int dx, int dy) const { return dx != 0 ? dy * 1024 / dx : 0; }

    CPageRecognizer& m_page;
    const CPageBitmap& m_bm;
    int m_res, m_tu, m_su, m_width, m_height;
    CLongRunTable m_runs;
    std::vector<CStaveTrace> m_traces;
    int m_probeX;
    std::vector<std::pair<int, int>> m_bands;
    int m_shortest;
    int m_foundSpacing = 0;
};
