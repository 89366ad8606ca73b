/*
 * Turns a note's position code and rectangle into a search strip between the note and its stave,
 * and counts the ledger lines in it. The stave is cut at the note's middle column, and that cut
 * bounds the strip on the stave's side, half a space clear of the outer line. A note on the stave,
 * or a page without a bitmap, gives 0.
 */
#include "recognition/signs/LineSearchArea.h"

#include <algorithm>
#include <array>

#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"

LineSearchArea PrepareLineSearch(ILocPage& owner, int c, const LTRBRect& rect, int s)
{
    LineSearchArea area;
    if (c >= 128 && c <= 136)
        return area;
    const bool above = c >= 137;
    const int d = above ? c - 136 : 128 - c;
    // Two codes make one space, so code 140 gives d 4 and room for 4 lines; 20 is the size of the
    // array in CountLinesToStave.
    area.maxLines = std::min(d / 2 + 2, 20);
    CStaveLocalizer* stave = owner.GetOrCreateStave(s);
    const int x = (rect.left + rect.right) / 2;
    stave->CutAt(x, area.cut);
    const int sp = stave->params.stave ? stave->params.stave->spacing : 0;
    const int lines = std::clamp(int(area.cut.lineCount), 1, kMaxCutLines);
    LTRBRect r = rect;
    r.left -= (r.right - r.left) / 10;
    r.right += (r.right - r.left) / 10;
    if (above) {
        r.bottom = area.cut.lineY[0] - sp / 2;
        r.top += sp * 3 / 10;
    } else {
        r.top = area.cut.lineY[lines - 1] + sp / 2;
        r.bottom -= sp * 3 / 10;
    }
    area.rect = r;
    return area;
}

int CountLinesToStave(ILocPage& owner, int c, const LTRBRect& rect, int s)
{
    const LineSearchArea area = PrepareLineSearch(owner, c, rect, s);
    if (area.maxLines == 0 || !owner.Bitmap())
        return 0;
    std::array<int32_t, 20> lines{};
    int listed = 0, topStep = 0;
    LTRBRect box;
    return CountLedgerLinesInWindow(area.rect, area.cut, lines.data(), listed, topStep, box,
                                    std::min<int>(area.maxLines, int(lines.size())), LTRBRect{},
                                    owner.GetOrCreateStave(s)->params, *owner.Bitmap());
}
