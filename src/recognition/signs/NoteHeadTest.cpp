#include "recognition/signs/NoteHeadTest.h"

#include <algorithm>
#include <array>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/NoteHeadMatch.h"
#include "recognition/signs/StaveParams.h"

namespace {

constexpr int kMaxSide = 160;

using SlotChange = HeadWindowMemo::Change;

int BuiltInHeadTest(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                    const CStaveParams& params, SlotChange& change)
{
    change = SlotChange::None;
    const CPageBitmap* bitmap = localizer.Bitmap();
    if (!bitmap)
        return 0;
    const CStaveRecord* stave = params.stave;
    NoteHeadStave measures{params.filledWidth, params.hollowWidth, params.staveHeight, stave ? stave->spacing : 0,
                           stave ? stave->columnBackground : 0};
    // Hollow heads are confirmed by the note-head net where the page has an engine.
    const CPageRecognizer* recognizer = localizer.Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    NoteHeadNet net;
    if (engine)
        net = [engine](const XYWHRect& square) { return int(engine->ClassifyNotehead(square).classCode); };
    // The ink measures pick the windows that hold a head; the note-head test
    // then measures the head (its box, kind and score) and the net may still
    // refuse a hollow one. Where the test's rules refuse a head the ink
    // measures took, the ink measures stand.
    CLocNoteHead ink = slot;
    if (!InkHeadTest(*bitmap, ink, query))
        return 0;
    const bool leftward = query.sideMark != 0;
    change = SlotChange::HeadTest;
    if (MatchNoteHead(slot, *bitmap, leftward, query.step, query.window, measures)) {
        if (!slot.filled && net
            && !MatchNoteHead(slot, *bitmap, leftward, query.step, query.window, measures, true, net))
            return 0;
        slot.taken = 0; // the slot's marks are the caller's to set
        return 1;
    }
    change = SlotChange::InkMeasures;
    slot = ink;
    return 1;
}

bool SameQuery(const HeadWindowQuery& a, const HeadWindowQuery& b)
{
    return a.sideMark == b.sideMark && a.step == b.step && a.window == b.window && a.stem == b.stem
           && a.typical == b.typical;
}

} // namespace

int TestHeadWindow(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                   const CStaveParams& params)
{
    if (localizer.HeadTest())
        return localizer.HeadTest()(slot, query, params);
    SlotChange change;
    return BuiltInHeadTest(localizer, slot, query, params, change);
}

int TestHeadWindowByTemplate(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                             const CStaveParams& params)
{
    if (localizer.HeadTest())
        return localizer.HeadTest()(slot, query, params);
    SlotChange change;
    return BuiltInHeadTest(localizer, slot, query, params, change) == 1 && change == SlotChange::HeadTest ? 1 : 0;
}

int HeadWindowMemo::Find(const HeadWindowQuery& query) const
{
    const LTRBRect& w = query.window;
    uint32_t h = uint32_t(w.left) * 73856093u ^ uint32_t(w.top) * 19349663u ^ uint32_t(w.right) * 83492791u
                 ^ uint32_t(w.bottom) * 2654435761u ^ uint32_t(query.step) * 40503u ^ uint32_t(query.sideMark);
    h ^= h >> 15;
    for (int probe = 0; probe < kSlots; ++probe) {
        const int at = int((h + uint32_t(probe)) % kSlots);
        const int entry = index[size_t(at)] - 1;
        if (entry < 0 || SameQuery(entries[size_t(entry)].query, query))
            return at;
    }
    return -1;
}

int HeadWindowMemo::Test(const ILocPage& page, CLocNoteHead& slot, const HeadWindowQuery& query,
                         const CStaveParams& stave)
{
    if (page.HeadTest())
        return page.HeadTest()(slot, query, stave);
    if (!localizer)
        localizer = &page, params = &stave;
    Change change = Change::None;
    if (localizer != &page || params != &stave)
        return BuiltInHeadTest(page, slot, query, stave, change);
    const int at = Find(query);
    if (at >= 0 && index[size_t(at)] > 0) {
        const Entry& e = entries[size_t(index[size_t(at)] - 1)];
        if (e.change != Change::None)
            slot.rect = e.rect, slot.filled = e.filled, slot.score = e.score;
        if (e.change == Change::HeadTest)
            slot.step = e.step, slot.side = e.side, slot.taken = e.taken;
        return e.result;
    }
    const int result = BuiltInHeadTest(page, slot, query, stave, change);
    if (at >= 0 && 2 * entries.size() < size_t(kSlots)) {
        if (entries.empty())
            entries.reserve(kSlots / 4);
        entries.push_back(
            {query, result, change, slot.rect, slot.filled, slot.step, slot.side, slot.taken, slot.score});
        index[size_t(at)] = int16_t(entries.size());
    }
    return result;
}

int InkHeadTest(const CPageBitmap& bitmap, CLocNoteHead& slot, const HeadWindowQuery& query)
{
    const LTRBRect& w = query.window;
    const int left = std::max(w.left, 0), right = std::min(w.right, bitmap.Width());
    const int top = std::max(w.top, 0), bottom = std::min(w.bottom, bitmap.Height());
    const int W = right - left, H = bottom - top;
    // A window cut by the page edge classifies nothing.
    if (W < 4 || H < 4 || W > kMaxSide || H > kMaxSide || right - left != w.right - w.left
        || bottom - top != w.bottom - w.top)
        return 0;
    // Every measure below from the rows' ink runs, one pass a row: the ink
    // count, first and last ink column, ink in the middle columns, ink in
    // the left and right thirds, and whether the row is a line row (its ink
    // runs on past the far side of the window).
    const int farX = query.sideMark ? left - 3 : right + 2;
    const bool farInPage = farX >= 0 && farX < bitmap.Width();
    const int spanFrom = farInPage ? std::min(left, farX) : left,
              spanTo = farInPage ? std::max(right, farX + 1) : right;
    const int midFrom = W / 4, midTo = W - W / 4, thirdTo = W / 3, thirdFrom = W - W / 3;
    struct Row {
        int count, first, last, middle;
        bool left, right, line;
    };
    std::array<Row, kMaxSide> rowsOf; // rows 0 .. H - 1 set by measure
    const auto measure = [&](int y) {
        Row& row = rowsOf[size_t(y)];
        row = Row{0, -1, -1, 0, false, false, false};
        CPageBitmap::ForEachInkRun(bitmap.RowRecord(top + y), spanFrom, spanTo, [&](int start, int end) {
            if (farInPage && start <= farX && farX < end)
                row.line = true;
            const int a = std::max(start, left) - left, b = std::min(end, right) - left;
            if (a >= b)
                return;
            row.count += b - a;
            if (row.first < 0)
                row.first = a;
            row.last = b - 1;
            row.middle += std::max(0, std::min(b, midTo) - std::max(a, midFrom));
            row.left |= a < thirdTo;
            row.right |= b > thirdFrom;
        });
    };
    // The middle rows first, as most windows fail there. The middle: half
    // the width, half the height, line rows left out. The ink must reach
    // both sides of the window's middle rows.
    const int midTop = H / 4, midBottom = H - H / 4;
    int hole = 0, middle = 0, sides = 0, rows = 0;
    for (int y = midTop; y < midBottom; ++y) {
        // A row raises 2 * sides - rows by one at most: stop once the rows
        // left cannot bring it back to 0.
        if (2 * sides - rows + (midBottom - y) < 0)
            return 0;
        measure(y);
        const Row& row = rowsOf[size_t(y)];
        if (row.line)
            continue;
        middle += midTo - midFrom;
        hole += midTo - midFrom - row.middle;
        ++rows;
        sides += (row.left && row.right) ? 1 : 0;
    }
    if (rows == 0 || 2 * sides < rows)
        return 0;
    const double white = middle ? double(hole) / middle : 1.0;
    if (white >= 0.2 && white < 0.35)
        return 0; // neither filled nor hollow
    for (int y = 0; y < H; ++y)
        if (y < midTop || y >= midBottom)
            measure(y);
    int lineRows = 0;
    for (int y = 0; y < H; ++y)
        lineRows += rowsOf[size_t(y)].line ? 1 : 0;
    if (H - lineRows < 3)
        return 0;
    int total = 0, count = 0;
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; ++y) {
        const Row& row = rowsOf[size_t(y)];
        if (row.line)
            continue;
        total += W;
        if (row.count == 0)
            continue;
        count += row.count;
        x0 = std::min(x0, row.first), x1 = std::max(x1, row.last), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (total == 0 || count == 0)
        return 0;
    const double fill = double(count) / total;
    int filled = -1;
    if (fill >= 0.55 && white < 0.2)
        filled = 1;
    else if (fill >= 0.25 && fill < 0.75 && white >= 0.35)
        filled = 0;
    if (filled < 0)
        return 0;
    // The head's rows run on through line rows next to its ink.
    while (y0 > 0 && rowsOf[size_t(y0 - 1)].line)
        --y0;
    while (y1 + 1 < H && rowsOf[size_t(y1 + 1)].line)
        ++y1;
    slot.filled = filled;
    slot.score = filled ? fill : 0.5 + white / 2;
    slot.rect = {left + x0, top + y0, left + x1 + 1, top + y1 + 1};
    return 1;
}
