#include "recognition/localisers/NoteHeadTest.h"

#include <algorithm>
#include <vector>

#include "recognition/engine/Tessel.h"
#include "recognition/localisers/LocStem.h"
#include "recognition/localisers/NoteHeadMatch.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageBitmap.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/StaveTable.h"

namespace {

constexpr int kMaxSide = 160;

}  // namespace

int TestHeadWindow(const CPageLocalizer& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                   const CStaveParams& params) {
    if (localizer.headTest) return localizer.headTest(slot, query, params);
    const CPageBitmap* bitmap = localizer.Bitmap();
    if (!bitmap) return 0;
    const CStaveRecord* stave = params.stave;
    NoteHeadStave measures{params.filledWidth, params.hollowWidth, params.staveHeight, stave ? stave->spacing : 0,
                           stave ? stave->columnBackground : 0};
    // Hollow heads are confirmed by the note-head net where the page has an engine.
    const CPageRecognizer* recognizer = localizer.Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    NoteHeadNet net;
    if (engine) net = [engine](const XYWHRect& square) { return int(engine->ClassifyNotehead(square).classCode); };
    // The ink measures pick the windows that hold a head; the note-head test
    // then measures the head (its box, kind and score) and the net may still
    // refuse a hollow one. Where the test's rules refuse a head the ink
    // measures took, the ink measures stand.
    CLocNoteHead ink = slot;
    if (!InkHeadTest(*bitmap, ink, query)) return 0;
    const bool leftward = query.sideMark != 0;
    if (MatchNoteHead(slot, *bitmap, leftward, query.step, query.window, measures)) {
        if (!slot.filled && net && !MatchNoteHead(slot, *bitmap, leftward, query.step, query.window, measures, true, net))
            return 0;
        slot.taken = 0;  // the slot's marks are the caller's to set
        return 1;
    }
    slot = ink;
    return 1;
}

int InkHeadTest(const CPageBitmap& bitmap, CLocNoteHead& slot, const HeadWindowQuery& query) {
    const LTRBRect& w = query.window;
    const int left = std::max(w.left, 0), right = std::min(w.right, bitmap.Width());
    const int top = std::max(w.top, 0), bottom = std::min(w.bottom, bitmap.Height());
    const int W = right - left, H = bottom - top;
    // A window cut by the page edge classifies nothing.
    if (W < 4 || H < 4 || W > kMaxSide || H > kMaxSide || right - left != w.right - w.left ||
        bottom - top != w.bottom - w.top)
        return 0;
    std::vector<uint8_t> ink(size_t(W * H), 0);
    for (int y = 0; y < H; ++y)
        CPageBitmap::ForEachInkRun(bitmap.RowRecord(top + y), left, right, [&](int start, int end) {
            std::fill(ink.begin() + (y * W + start - left), ink.begin() + (y * W + end - left), uint8_t(1));
        });
    const auto at = [&](int x, int y) { return ink[size_t(y * W + x)] != 0; };
    // Line rows: the ink runs on past the far side of the window.
    const int farX = query.sideMark ? left - 3 : right + 2;
    std::vector<uint8_t> line(size_t(H), 0);
    int lineRows = 0;
    for (int y = 0; y < H; ++y) {
        if (farX < 0 || farX >= bitmap.Width()) continue;
        int start = farX, end = 0;
        if (bitmap.FindRowRun(start, end, top + y) == 0) line[size_t(y)] = 1, ++lineRows;
    }
    if (H - lineRows < 3) return 0;
    int total = 0, count = 0;
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; ++y) {
        if (line[size_t(y)]) continue;
        for (int x = 0; x < W; ++x) {
            ++total;
            if (!at(x, y)) continue;
            ++count;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (total == 0 || count == 0) return 0;
    const double fill = double(count) / total;
    // The middle: half the width, half the height, line rows left out.
    int hole = 0, middle = 0;
    for (int y = H / 4; y < H - H / 4; ++y) {
        if (line[size_t(y)]) continue;
        for (int x = W / 4; x < W - W / 4; ++x) {
            ++middle;
            hole += at(x, y) ? 0 : 1;
        }
    }
    const double white = middle ? double(hole) / middle : 1.0;
    // The ink must reach both sides of the window's middle rows.
    int sides = 0, rows = 0;
    for (int y = H / 4; y < H - H / 4; ++y) {
        if (line[size_t(y)]) continue;
        ++rows;
        bool l = false, r = false;
        for (int x = 0; x < W / 3; ++x) l |= at(x, y);
        for (int x = W - W / 3; x < W; ++x) r |= at(x, y);
        sides += (l && r) ? 1 : 0;
    }
    if (rows == 0 || 2 * sides < rows) return 0;
    int filled = -1;
    if (fill >= 0.55 && white < 0.2)
        filled = 1;
    else if (fill >= 0.25 && fill < 0.75 && white >= 0.35)
        filled = 0;
    if (filled < 0) return 0;
    // The head's rows run on through line rows next to its ink.
    while (y0 > 0 && line[size_t(y0 - 1)]) --y0;
    while (y1 + 1 < H && line[size_t(y1 + 1)]) ++y1;
    slot.filled = filled;
    slot.score = filled ? fill : 0.5 + white / 2;
    slot.rect = {left + x0, top + y0, left + x1 + 1, top + y1 + 1};
    return 1;
}
