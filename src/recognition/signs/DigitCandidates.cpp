// Digit candidates: size, sign and text tests, then the single-digit net.

#include "recognition/signs/DigitCandidates.h"

#include <algorithm>

#include "recognition/engine/Tessel.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// Decides whether a rectangle beside a stave is a lone digit, and appends it with its value to the
// items list if so. Geometry and sign tests come first, then overlap with recognised text, so the
// net runs only on rectangles that pass them all. A rejected rectangle leaves the list unchanged.
bool SharesColumns(const LTRBRect& a, const XYWHRect& r)
{
    return a.left <= r.x + r.width - 1 && r.x <= a.right - 1;
}

int64_t OverlapArea(const XYWHRect& a, const XYWHRect& b)
{
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both extents must be positive: for boxes apart in both directions, two negatives would
    // multiply to a false area.
    return w > 0 && h > 0 ? int64_t(w) * h : 0;
}

// Short texts that never hide a digit: empty or one character, "*...", a short "~..." or a short text with a 3.
bool IgnoredText(const std::string& t)
{
    // The size test comes first, so t[0] below is never read from an empty text.
    if (t.size() <= 1 || t[0] == '*')
        return true;
    if (t[0] == '~' && t.size() <= 3)
        return true;
    return t.size() <= 3 && t.find('3') != std::string::npos;
}

} // namespace

bool CDigitCandidates::AddDigitCandidate(const XYWHRect& r, int n, tessel::Tessel* engine,
                                         const std::vector<GapTextBox>& textBoxes)
{
    if (!owner || !owner->IsRectInPage(r) || n < 0 || n >= owner->GetStaveCount())
        return false;
    const CStaveLocalizer* st = owner->GetStaveAt(n);
    if (!st || !st->params.stave)
        return false;
    for (const CLocMgr* mgr :
         {static_cast<const CLocMgr*>(&owner->Clefs()), static_cast<const CLocMgr*>(&owner->KeySigns())})
        for (int i = 0; i < mgr->GetCount(); ++i)
            if (mgr->GetItem(i).stave == n && SharesColumns(mgr->GetItem(i).rect, r))
                return false;
    // Time signatures are matched to the stave by nearness, not by a stored index as above.
    for (const LTRBRect& t : owner->TimeSignatures())
        if (SharesColumns(t, r) && owner->NearestStave(t) == st)
            return false;
    const int s = st->params.stave->spacing;
    // With s = 20 this admits widths 5 to 26 and heights 15 to 32, never wider than high.
    if (r.width < (s + 2) / 4 || r.width > (13 * s + 5) / 10 || r.height < (3 * s + 2) / 4
        || r.height > (16 * s + 1) / 10 || r.height < r.width)
        return false;
    const int64_t area = int64_t(r.width) * r.height;
    for (const GapTextBox& box : textBoxes) {
        if (IgnoredText(box.text))
            continue;
        // Text hides the digit once it covers 750 thousandths of the candidate's own area, however
        // large the text box is.
        if (area > 0 && OverlapArea(box.rect, r) * 1000 / area > 749)
            return false;
    }
    const int m = 3 * std::max(r.width, r.height);
    const int side = (2 * m + 2) / 4;
    const int cx = (2 * r.x + r.width - 1) / 2, cy = (2 * r.y + r.height - 1) / 2;
    // A centred square one and a half times the longer side: a 10 by 16 candidate gives m = 48 and
    // side 24, starting 12 before the centre.
    const XYWHRect window{cx - (2 * m + 2) / 8, cy - (2 * m + 2) / 8, side, side};
    if (!engine || !owner->IsRectInPage(window))
        return false;
    const tessel::SymbolData d = engine->ClassifySingleDigit(window);
    if (d.width <= 0 || d.height <= 0 || d.classCode == 0 || d.classCode == 171 || d.classCode < 17)
        return false;
    // Codes below 17 were refused above, so the digit is never negative; code 20 gives 3.
    items.push_back({r, d.classCode - 17});
    return true;
}
