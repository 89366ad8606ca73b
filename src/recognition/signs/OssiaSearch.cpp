// A small five-line ossia stave inside a measure box.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"

// Looks for five evenly spaced rows of ink in the box and, when found, files them as a stave
// record. The right edge is written once the lines are accepted, so the caller may receive it even
// if the table then refuses the record.
bool CPageLocalizer::FindOssiaInMeasure(CPageRecognizer& page, int sp, const ShortRect& measureBox, int index,
                                        bool insert, int& rightEdge) const
{
    const CPageBitmap& bits = page.bitmap;
    ShortRect box = measureBox;
    box.bottom = int16_t(box.bottom - sp);
    const int w = box.right - box.left, h = box.bottom - box.top;
    // A row counts as a line when ink covers 0.7 of the box width. With a spacing of 10 the box
    // must be at least 72 wide, as 71 gives a need of 49.
    const int need = int(0.7 * w);
    if (sp <= 0 || w <= 0 || h <= 0 || need < 5 * sp || !bits.IsValidProfileRect(box))
        return false;
    std::vector<int16_t> profile(size_t(h) + 1, 0);
    int mn = 0, mx = 0, mean = 0;
    bits.RowProfile(box, mn, mx, mean, profile.data());
    std::vector<int> rows;
    for (int r = 0; r < h && rows.size() < 5; ++r) {
        if (profile[size_t(r)] < need)
            continue;
        // Rows within a quarter spacing of a line's first row belong to that line.
        if (rows.empty() || r - rows.back() > sp / 4)
            rows.push_back(r);
    }
    if (rows.size() < 5)
        return false;
    for (size_t k = 2; k < 5; ++k) {
        const int previous = rows[k - 1] - rows[k - 2], gap = rows[k] - rows[k - 1];
        // Each gap may differ from the one above by a fifth: after a gap of 10, 8 to 12 passes.
        if (std::abs(gap - previous) > 0.2 * previous)
            return false;
    }
    ShortRect found{box.left, int16_t(box.top + rows[0]), box.right, int16_t(box.top + rows[4])};
    bits.WidenToClearColumns(found);
    if (found.right - found.left < 5 * sp)
        return false;
    rightEdge = found.right;
    CStaveTable& table = page.Staves();
    // A full table takes no ossia.
    if (table.count >= kMaxStaves || index < 0 || index > table.count)
        return false;
    const int at = insert ? index : table.count;
    CStaveRecord record = table.records[size_t(at)];
    record.spacing = rows[4] - rows[3];
    record.startX = found.left;
    record.endX = found.right;
    record.sampleCount = 2;
    record.columnBackground = 2;
    record.skipMark = 1;
    // Both ends get the same line heights, so the stave is taken as level.
    for (int s = 0; s < 2; ++s) {
        CStaveCut& cut = record.samples[s];
        cut.x = s ? found.right : found.left;
        cut.lineCount = 5;
        for (int k = 0; k < 5; ++k)
            cut.lineY[k] = found.top + rows[size_t(k)] - rows[0];
    }
    if (!insert) {
        // An inserted stave either joins the system it lands inside, linked both ways, or becomes
        // the new head of the stave it pushes down, which then gains its link upward.
        record.systemLinks |= LINK_PREVIOUS;
    } else if (at < table.count && (table.records[size_t(at)].systemLinks & LINK_PREVIOUS)) {
        record.systemLinks |= LINK_NEXT | LINK_PREVIOUS;
    } else {
        record.systemLinks |= LINK_NEXT;
        if (at < table.count)
            table.records[size_t(at)].systemLinks |= LINK_PREVIOUS;
    }
    return page.InsertStaveRecord(at, record);
}
