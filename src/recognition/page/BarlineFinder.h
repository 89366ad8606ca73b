#pragma once
// The barline finder of one page and its candidate tests.
// Reads: the stave table and the column table. Emits: the barline tables.

#include <vector>

#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

inline constexpr int kMaxBarlineWindow = 2000;

struct ColumnRun {
    int start = 0;
    int end = 0; // exclusive
    int Width() const { return end - start; }
};

class CBarlineFinder {
public:
    explicit CBarlineFinder(CPageRecognizer& page)
        : m_page(page), m_bm(page.bitmap), m_tu(page.thicknessUnit), m_low(page.resolution <= 192)
    {}

    void ColumnBackground(CStaveRecord& st);
    void SearchStave(int index);
    // The closing line at the end of a stave of a followed system, drawn
    // stave by stave: the system pass follows only lines through the gaps.
    void SearchStaveEnd(int index);
    int RunCount() const { return int(m_runs.size()); }
    void Consolidate(int first, int last);
    void Compact(int index);
    void SpaceBarlines(int index);
    // The space barlines of a system's further staves, mapped onto its
    // first stave and merged there in x order.
    void MergeSpaceBarlines(int first, int last);
    // Follows the merged space barlines through the system's staves;
    // last stave of the page: whether the group reaches it.
    void SystemPass(int first, int last, bool lastOfPage);
    // The system pass's lines of a stave stand without its own search: three
    // at least, two of them past the start; with `pairOnce`, lines within a
    // spacing of each other (a closing pair, a double bar) count once.
    static bool SystemLinesStand(const BarlineTable& bars, const CStaveRecord& st, bool pairOnce);
    void MarginLinks();

    // Candidate tests.
    int InStave(int index, int run, int w, bool topSwitch, bool bottomSwitch, int previousEnd, BarlineEntry& entry);
    // InStave for a run past the stave's start: the stave's right-end links switch the last run's end checks.
    int InStavePastStart(int index, int run, int w, int previousEnd, BarlineEntry& entry);
    int ThicknessTest(const PageProfile& p, int threshold, int height, int& x, int& width) const;
    int EdgeTest(const PageProfile& p, int outer, int max, int& x, int& width) const;
    int GapLineWidthTest(const PageProfile& p, int outer, int max, int& x, int& width) const;
    int WidthTest(const PageProfile& p, int threshold, int& x, int& width) const;
    // -1 or 0 refuse the thick line, 1 and -2 keep it.
    int ThickLineTest(int index, const BarlineEntry& line);
    void DotsTest(int index, BarlineEntry& entry, int side, int mode);
    int GapTest(int index, int run, int spacing, BarlineEntry& entry);
    // Dark stretches of a strip profile at a level, from startX leftwards
    // (at most four), returned left to right.
    std::vector<ColumnRun> SegmentList(const PageProfile& p, int level, int startX) const;
    // Whether the height counts of columns [left, right) of a strip profile
    // fall as a curved shape's do; gap: the gap variant's bounds.
    bool CurveTest(const PageProfile& p, int left, int right, bool gap) const;

private:
    struct Box {
        int left, top, right, bottom;
    };
    Box StaveBox(const CStaveRecord& st) const;
    // A further candidate run, or the overflow reported (at most 99).
    bool AddRun(const ColumnRun& run);
    // The runs of columns at or above the threshold (at least 1).
    void CollectRuns(const PageProfile& p, int threshold);
    // Up to 192 dpi blur joins a closing thin-thick pair into one run: the
    // last run, too wide for one line and ending at the stave's end, is
    // split at its lightest column when that is under half its darkest.
    void SplitClosingPair(const PageProfile& p, const CStaveRecord& st);
    // The runs of dark columns across the stave, as the per-stave search takes them.
    bool StaveRuns(int index);
    // Runs this wide or wider are no line; blur widens a thick line by a
    // thickness unit up to 192 dpi.
    int WidestLine() const { return (m_low ? 5 : 4) * m_tu; }
    // Appends to a table, or reports it full (at most 149 entries).
    void Record(BarlineTable& table, const BarlineEntry& entry);
    CStaveCut CutAt(int index, int x) const;
    // The column at or above level nearest the profile's middle, at index
    // from or later; -1 without one.
    int NearestToMiddle(const PageProfile& p, int level, int from) const;
    // The run at or above level nearest the profile's middle, from its first
    // quarter outwards: [a, b) in profile indices; false without one.
    bool CoreRun(const PageProfile& p, int level, int& a, int& b) const;
    // The highest and lowest quarters of a stave beside a line show its
    // lines (the darkest and lightest columns differ).
    bool QuartersPass(int x, int x1, int top, int bottom) const;
    // The line in columns [left, right) goes on cleanly over the rows given.
    bool RunsOnCleanly(int left, int right, int top, int bottom, int bg) const;
    // The line in columns [left, right) runs on into the gap beyond row y
    // (up: above it, down: below it).
    bool RunsIntoGap(int left, int right, int y, bool up, int sp) const;
    // Maps x of stave k onto the system's first stave: the x correction.
    int MapShift(int first, int k, int x, int y) const;
    // A note head joins the line [x, x1) as a stem at the stave line y: on
    // its right at the top line (atTop), on its left at the bottom line.
    bool HeadAtEnd(int x, int x1, int y, bool atTop, int sp, int line) const;
    bool HasEmptyRow(int left, int top, int right, int bottom) const;
    // Rows of [top, bottom) without black in columns [left, right).
    int EmptyRows(int left, int top, int right, int bottom) const;
    // The rows from the first to the last holding ink in columns [left,
    // right) of [top, bottom); 0 where `gap` or more rows between lack it.
    int InkThrough(int left, int top, int right, int bottom, int gap) const;
    int Lightest(int left, int top, int right, int bottom) const;
    // The fewest strokes a column of [left, right) crosses in [top, bottom)
    // among the columns whose strokes are none thicker than a thickness
    // unit; -1 where every column crosses a thicker one.
    int ThinStrokes(int left, int top, int right, int bottom) const;
    int Darkest(int left, int top, int right, int bottom) const;

    CPageRecognizer& m_page;
    const CPageBitmap& m_bm;
    const int m_tu;
    const bool m_low;
    std::vector<ColumnRun> m_runs;
    int m_runsStave = -1;
};
