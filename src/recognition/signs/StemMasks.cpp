// The rectangles that erase a located stem and its heads from the work
// image, and the restoring of their parts outside the stave.

#include <algorithm>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/WorkImageMask.h"

// Works out the rectangles that wipe stems, heads, flags and accidentals from the work image, and
// puts back ink of the lines and heads that lies off the stave. Erasing and restoring use the same
// two widened rectangles, so a restored part matches what was erased. Restoring copies from a
// saved image, which must hold the ink as it was before the erasing. Flag and accidental
// rectangles are not restored.
LTRBRect StemMaskRect(const LTRBRect& stem, const CStaveParams& params)
{
    const int grow = std::max(stem.right - stem.left, 2), q = Spacing(params) / 4;
    return {stem.left - grow, stem.top - q, stem.right + grow, stem.bottom + q};
}

// Grows the head by a quarter of its height above and below, then draws an edge that passes a
// stave line by less than a quarter spacing back to it. Without a cut at this column the grown
// rectangle is used as it is.
LTRBRect HeadMaskRect(const LTRBRect& head, const CStaveParams& params)
{
    const int g = (head.bottom - head.top) / 4;
    LTRBRect r{head.left, head.top - g, head.right, head.bottom + g};
    CStaveCut cut;
    if (!params.CutAt((r.left + r.right) / 2, cut))
        return r;
    const int b = Spacing(params) / 4;
    const int lines = std::min<int>(cut.lineCount, kMaxCutLines);
    for (int k = 0; k < lines; ++k) {
        const int y = cut.lineY[k];
        // Bottom is exclusive, so the line's own row is spared. A bottom at 65 with a line at 62
        // and a spacing of 20 is 3 past, under 5, and becomes 62.
        if (r.bottom - y > 0 && r.bottom - y < b) {
            r.bottom = y;
            break;
        }
    }
    for (int k = 0; k < lines; ++k) {
        const int y = cut.lineY[k];
        if (y - r.top >= 1 && y - r.top < b) {
            r.top = y;
            break;
        }
    }
    return r;
}

void CLocStem::MaskRects(CWorkImageMask& mask, bool headsOnly, const CStaveParams& params) const
{
    if (!headsOnly) {
        mask.EraseRect(StemMaskRect(stemRect, params));
        if (flagCount > 0)
            mask.EraseRect(flagRect);
    }
    for (int i = 0; i < headCount; ++i) {
        const CLocNoteHead& h = heads[size_t(i)];
        if (!headsOnly)
            mask.EraseRect(HeadMaskRect(h.rect, params));
        // With headsOnly set, nothing but accidentals with a nonzero score is erased: the line,
        // flags and heads stay.
        if (h.accidentalKind != -1 && (!headsOnly || h.accidentalScore != 0))
            mask.EraseRect(h.accidentalRect);
    }
}

// Answers the number of parts restored, not of stems or heads; one rectangle can give two.
int CLocStem::RestoreOutsideStave(CWorkImageMask& mask, const CWorkImage& saved, const CStaveParams& params) const
{
    int restored = 0;
    const auto restore = [&](const LTRBRect& r) {
        CStaveCut cut;
        if (!params.CutAt((r.left + r.right) / 2, cut))
            return;
        const int top = cut.lineY[0], bottom = cut.lineY[std::min<int>(cut.lineCount, kMaxCutLines) - 1];
        // Splits off what lies above the top line and below the bottom one. For lines at 100 and
        // 180, rows 90 to 200 give 90 to 100 and 181 to 200. A rectangle inside the stave gives
        // two empty parts, which are skipped.
        for (LTRBRect part : {LTRBRect{r.left, r.top, r.right, std::min(r.bottom, top)},
                              LTRBRect{r.left, std::max(r.top, bottom + 1), r.right, r.bottom}}) {
            if (owner)
                owner->ClipRECTToPage(part);
            part.left = std::max(part.left, 0);
            part.top = std::max(part.top, 0);
            part.right = std::min(part.right, saved.width);
            part.bottom = std::min(part.bottom, saved.height);
            if (part.right <= part.left || part.bottom <= part.top)
                continue;
            mask.RestoreRect(part, saved);
            ++restored;
        }
    };
    restore(StemMaskRect(stemRect, params));
    for (int i = 0; i < headCount; ++i)
        restore(HeadMaskRect(heads[size_t(i)].rect, params));
    return restored;
}

// Stops at the first stave that is missing, so staves must fill the table without gaps.
void CPageLocalizer::MaskStems(int headsOnly)
{
    for (int n = 0; n < kMaxLocStaves && GetStaveAt(n); ++n) {
        CStaveLocalizer& stave = *GetStaveAt(n);
        for (int i = 0; i < stave.StemCount(); ++i) {
            try {
                stave.GetStem(i).MaskRects(mask, headsOnly != 0, stave.params);
            } catch (const CLocExc&) {
                // A stem that cannot be read is passed over.
            }
        }
    }
}
