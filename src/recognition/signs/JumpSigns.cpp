// Jump signs (segno and coda) round the start of a measure: blocks of ink
// heavier than a line spacing per column, cut row-wise into candidates,
// grown to their clear border and read by the jump-sign model.

#include <algorithm>
#include <utility>
#include <vector>

#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/GraceNotes.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StemGeometry.h"

namespace {

int64_t JumpArea(const LTRBRect& r)
{
    return int64_t(r.right - r.left) * (r.bottom - r.top);
}

bool Meet(const LTRBRect& a, const LTRBRect& b)
{
    LTRBRect common;
    return IntersectRect(common, a, b);
}

JumpGlyphWatcher& JumpWatcher()
{
    static JumpGlyphWatcher watcher;
    return watcher;
}

} // namespace

void SetJumpGlyphWatcherForTools(JumpGlyphWatcher watcher)
{
    JumpWatcher() = std::move(watcher);
}

void CPageLocalizer::ScanMeasureProfiles(int staveIndex, const LTRBRect& box, int& rightEdge)
{
    if (!bitmap || !staveTable || staveIndex < 0 || staveIndex >= std::min(staveTable->count, kMaxStaves))
        return;
    const int sp = staveTable->records[size_t(staveIndex)].spacing;
    if (sp <= 0)
        return;
    const int from = std::max({box.left - 4 * sp, rightEdge + 1, 0});
    const int last = box.left + 4 * sp;
    rightEdge = last;
    const int to = std::min(last + 1, bitmap->Width());
    const int top = std::max(box.top, 0);
    const int bottom = std::min(std::max(box.bottom - sp / 2, 0), bitmap->Height());
    if (to <= from || bottom <= top)
        return;
    std::vector<int16_t> columns(size_t(to - from));
    int min = 0, max = 0, mean = 0;
    if (!bitmap->ColumnProfile(ShortRect{int16_t(from), int16_t(top), int16_t(to), int16_t(bottom)}, min, max, mean,
                               columns.data())
        || max <= sp)
        return;
    std::vector<int16_t> rows(size_t(bottom - top));
    int start = -1;
    for (int x = from; x < to; ++x) {
        const bool heavy = columns[size_t(x - from)] > sp;
        if (heavy && start < 0)
            start = x;
        if (heavy || start < 0)
            continue;
        // The block of columns start .. x - 1: every run of inked rows is a candidate.
        bitmap->RowProfile(ShortRect{int16_t(start), int16_t(top), int16_t(x), int16_t(bottom)}, min, max, mean,
                           rows.data());
        int first = -1;
        for (int y = top; y <= bottom; ++y) {
            const bool ink = y < bottom && rows[size_t(y - top)] > 0;
            if (ink && first < 0)
                first = y;
            if (!ink && first >= 0) {
                CheckJumpSign({start, first, x, y}, staveIndex, rightEdge);
                first = -1;
            }
        }
        start = -1;
    }
}

bool CPageLocalizer::CheckJumpSign(const LTRBRect& candidate, int staveIndex, int& rightEdge)
{
    if (!bitmap || !staveTable || staveIndex < 0 || staveIndex >= std::min(staveTable->count, kMaxStaves))
        return false;
    const int sp = staveTable->records[size_t(staveIndex)].spacing;
    if (2 * (candidate.bottom - candidate.top) < 3 * sp)
        return false;
    ShortRect grown{int16_t(candidate.left), int16_t(candidate.top), int16_t(candidate.right - 1),
                    int16_t(candidate.bottom - 1)};
    if (!bitmap->GrowToClearBorder(grown, 6 * sp))
        return false;
    const LTRBRect r{grown.left, grown.top, grown.right + 1, grown.bottom + 1};
    if (r.right - r.left < sp || r.bottom - r.top < sp)
        return false;
    // A jump sign stands over or under the stave, never on it: the clefs,
    // tablature letters and signs a worn page leaves clear of its broken
    // lines are no jump signs; nor is a located chord diagram.
    CStaveCut cut{};
    cut.x = (r.left + r.right) / 2;
    InterpolateStaveCut(cut, staveTable->records[size_t(staveIndex)]);
    const int lines = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
    if (r.bottom > cut.lineY[0] && r.top <= cut.lineY[lines - 1])
        return false;
    for (int i = 0; i < guitar.GetCount(); ++i)
        if (Meet(guitar.GetItem(i).rect, r))
            return false;
    for (int i = 0; i < jumps.GetCount(); ++i) {
        const LTRBRect& held = jumps.GetItem(i).rect;
        if (Meet(held, r) && JumpArea(held) > JumpArea(r))
            return false;
    }
    for (int i = 0; i < jumps.GetCount();) {
        if (Meet(jumps.GetItem(i).rect, r))
            jumps.RemoveItem(i);
        else
            ++i;
    }
    rightEdge = grown.right;
    CImage glyph(r.right - r.left, r.bottom - r.top);
    CutGlyph(*bitmap, r, glyph);
    if (const JumpGlyphWatcher& watcher = JumpWatcher())
        watcher(glyph, r);
    const char answer = jumpClassifier ? jumpClassifier(glyph) : ClassifySmallGlyph(glyph);
    if (answer == '0' || answer == ' ')
        return false;
    if (answer == 'C') {
        // A coda's upright bar crosses its middle row, longer than most of its width.
        const int centre = (r.left + r.right) / 2, middle = (r.top + r.bottom) / 2;
        bool bar = false;
        for (int x = centre - 3; x <= centre + 2 && !bar; ++x) {
            int start = middle, end = 0;
            bar = x >= 0 && bitmap->FindColumnRun(x, start, end) == 0 && 10 * (end - start) > 8 * (r.right - r.left);
        }
        if (!bar)
            return false;
    }
    jumps.AddItem(staveIndex, r, static_cast<unsigned char>(answer));
    return true;
}
