#pragma once
// The barline finder of one page and its candidate tests.
// Reads: the stave table and the column table. Emits: the barline tables.

#include <vector>

#include "recognition/run/PageRecognizer.h"
#include "recognition/run/ProfileScratch.h"

inline constexpr int kMaxBarlineWindow = 2000;

struct ColumnRun {
    int start = 0;
    int end = 0;  // exclusive
    int Width() const { return end - start; }
};

class CBarlineFinder {
public:
    explicit CBarlineFinder(CPageRecognizer& page)
        : m_page(page), m_bm(page.bitmap), m_tu(page.thicknessUnit), m_low(page.resolution <= 192) {}

    void ColumnBackground(CStaveRecord& st);
    void SearchStave(int index);
    void Consolidate(int first, int last);
    void Compact(int index);
    void SpaceBarlines(int index);
    void MarginLinks();

    // Candidate tests.
    int InStave(int index, int run, int w, bool topSwitch, bool bottomSwitch, int previousEnd, BarlineEntry& entry);
    int ThicknessTest(const PageProfile& p, int threshold, int height, int& x, int& width) const;
    int EdgeTest(const PageProfile& p, int outer, int max, int& x, int& width) const;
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
    // Appends to a table, or reports it full (at most 149 entries).
    void Record(BarlineTable& table, const BarlineEntry& entry);
    CStaveCut CutAt(int index, int x) const;
    bool HasEmptyRow(int left, int top, int right, int bottom) const;
    int Lightest(int left, int top, int right, int bottom) const;
    int Darkest(int left, int top, int right, int bottom) const;

    CPageRecognizer& m_page;
    const CPageBitmap& m_bm;
    const int m_tu;
    const bool m_low;
    std::vector<ColumnRun> m_runs;
    int m_runsStave = -1;
};

