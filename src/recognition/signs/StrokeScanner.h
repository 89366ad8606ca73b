#pragma once
// The stroke scanner: thin vertical strokes (stem candidates) of a stave,
// found measure by measure in three scan rectangles (above, on and below the
// stave) and kept over the measures of one stave, ordered by left edge
// descending, then top descending.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/page/PageBitmap.h"

class CLocMgr;
class CPageBitmap;
struct CStaveRecord;

inline constexpr int kMaxStrokes = 1000;

class CStrokeScanner {
public:
    explicit CStrokeScanner(const CPageBitmap* bitmap);

    void Reset();
    // A new stave key empties the list; the same key keeps it.
    void BeginStave(int key);
    // Scans the three rectangles of one measure; maxWidth -1 takes the
    // stave's own from its line thickness. The buffers hold bufferSize
    // values each (at least the page width). Returns 1.
    int ScanMeasure(const CStaveRecord* above, const CStaveRecord* stave, const CStaveRecord* below,
                    int16_t* profileBuffer, int16_t* widthBuffer, int bufferSize, const ShortRect* rects, int maxWidth);
    // Of two neighbours in the list, one lying inside the other goes.
    void RemoveContainedStrokes();

    // The default maximum width of a stave whose lines' thickness total is t.
    static int DefaultMaxWidth(int t);
    // The white rows a stroke is followed over at the stave spacing.
    static int GapTolerance(int spacing);

    int ScanRect(const ShortRect& rect);
    // 1 with the long white gap's limits; 0 with the stroke's rows.
    int FindStrokeRun(int x, int& start, int& end) const;
    bool MeasureLength(ShortRect& s) const;
    bool MeasureWidth(ShortRect& s) const;
    bool BelongsToStave(const ShortRect& s) const;
    bool ClipByManager(const CLocMgr* manager, ShortRect& s) const;
    bool AddStroke(const ShortRect& n);
    bool MergeStroke(int i, const ShortRect& n);
    // Each stroke of more that reaches over more rows than the gap tolerance
    // beyond those the listed strokes touching or overlapping it hold takes
    // them in and joins the list in their place; the others are left out.
    void TakeInStrokes(std::vector<ShortRect> more);
    // Scans another image of the same page (the joined columns).
    void SetBitmap(const CPageBitmap* bitmap) { m_bitmap = bitmap; }

    int StrokeCount() const { return strokeCount; }
    const ShortRect& Stroke(int i) const { return strokes[size_t(i)]; }

    const CLocMgr* guitarSymbols = nullptr;
    const CLocMgr* clefs = nullptr;
    int16_t staveKey = 0;
    int16_t riseThreshold = 0;
    int16_t gapTolerance = 0;
    // Columns right of a stroke's own that its length takes in.
    static constexpr int kExtraColumns = 4;
    int16_t maxWidth = 0;

private:
    bool ColumnRise(int k, int count) const;
    int Spacing() const;

    const CPageBitmap* m_bitmap;
    int16_t* m_profile = nullptr;
    int16_t* m_widths = nullptr;
    int m_bufferSize = 0;
    const CStaveRecord* m_above = nullptr;
    const CStaveRecord* m_stave = nullptr;
    const CStaveRecord* m_below = nullptr;
    const ShortRect* m_rects = nullptr;
    int strokeCount = 0;
    std::array<ShortRect, kMaxStrokes> strokes{};
};

// The page with each pixel's right neighbour or-ed in: a one-pixel stem whose
// ink a light threshold left in dots wandering between two columns reads
// there as one column with short gaps only.
class CJoinedColumnsPage {
public:
    CJoinedColumnsPage() = default;
    CJoinedColumnsPage(const CJoinedColumnsPage&) = delete;
    CJoinedColumnsPage& operator=(const CJoinedColumnsPage&) = delete;
    // False when the page cannot be encoded.
    bool Build(const CPageBitmap& page);
    // True when built from the page's present tables.
    bool IsOf(const CPageBitmap& page) const { return m_source == &page && m_generation == page.Generation(); }
    const CPageBitmap& Bitmap() const { return m_bitmap; }
    // A stroke found there as the page's columns: a column wider on the
    // right, then edge columns left out that are inked along under a quarter
    // of its rows or whose neighbour is inked along nine tenths (one column
    // always stays).
    static ShortRect PageColumns(const CPageBitmap& page, const ShortRect& joined);

private:
    CPageImageInfo m_info;
    int16_t m_spacingUnit = 0;
    int16_t m_thicknessUnit = 0;
    CPageBitmap m_bitmap{&m_info, &m_spacingUnit, &m_thicknessUnit};
    const CPageBitmap* m_source = nullptr;
    uint64_t m_generation = 0;
};
