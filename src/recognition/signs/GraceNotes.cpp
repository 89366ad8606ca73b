#include "recognition/signs/GraceNotes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StavePositions.h"

namespace {

int RowInkCount(const CPageBitmap& bitmap, int y, int left, int right)
{
    return int(InkInRect(bitmap, {left, y, right, y + 1}));
}

// Two thirds or more of the row's columns left to right inked: a beam's band.
bool BeamRow(const CPageBitmap& bitmap, int y, int left, int right)
{
    return 3 * RowInkCount(bitmap, y, left, right) >= 2 * (right - left);
}

// The rows at the glyph's top that a beam crosses, level or slanted: from the
// top, rows whose ink spans a third of the glyph's width or more, with gaps of
// the stroke alone under half a spacing between the beams of one stroke, in
// the top two spacings; 0 when the first row is the stroke alone.
int BeamRowsAtTop(const CPageBitmap& bitmap, const LTRBRect& R, int S)
{
    const int width = R.right - R.left;
    int rows = 0, gap = 0;
    for (int y = R.top; y < R.bottom && y - R.top < 2 * S; ++y) {
        if (3 * RowInkCount(bitmap, y, R.left, R.right) >= width) {
            rows = y + 1 - R.top;
            gap = 0;
        } else if (rows == 0 || 2 * ++gap >= S) {
            break;
        }
    }
    return rows;
}

GraceGlyphWatcher& Watcher()
{
    static GraceGlyphWatcher watcher;
    return watcher;
}

} // namespace

void SetGraceGlyphWatcherForTools(GraceGlyphWatcher watcher)
{
    Watcher() = std::move(watcher);
}

CLocMgrGraceNotes::Group* CLocMgrGraceNotes::AddGrace(int stave, const LTRBRect& box)
{
    const XYWHRect b = LTRBToXYWH(box);
    for (const auto& item : items) {
        const XYWHRect o = LTRBToXYWH(item->rect);
        const int64_t smaller = std::min(int64_t(b.width) * b.height, int64_t(o.width) * o.height);
        if (smaller != 0 && int64_t(RectOverlapArea(b, o)) * 1000 / smaller > 499)
            return nullptr;
    }
    auto group = std::make_unique<Group>();
    group->stave = stave;
    group->rect = box;
    Group* made = group.get();
    items.push_back(std::move(group));
    return made;
}

void CLocMgrGraceNotes::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const Group& g = GetGroup(i);
    if (g.main < 0 || g.main >= int(g.stems.size()) || g.stems[size_t(g.main)].headCount < 1)
        return;
    builder.AddGraceNote(cursor, g.rect.left, g.rect.top, g.rect.right, g.rect.bottom,
                         g.stems[size_t(g.main)].heads[0].step);
}

void CLocMgrGraceNotes::MarkInMask(CWorkImageMask& mask) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const Group& g = GetGroup(i);
        const CStaveLocalizer* stave = owner && !g.covered.empty() ? owner->GetStaveAt(g.stave) : nullptr;
        if (!stave)
            continue;
        for (const CLocStem& stem : g.covered)
            stem.MaskRects(mask, false, stave->params);
    }
}

int FindGraceGlyph(LTRBRect& R, const CStaveParams& params, const CPageBitmap& bitmap, bool underBeam)
{
    const int S = Spacing(params), W = params.hollowWidth;
    R.left = std::max(R.left, 0);
    R.right = std::min(R.right, bitmap.Width() - 1);
    R.top = std::max(R.top, 0);
    R.bottom = std::min(R.bottom, bitmap.Height() - 1);
    if (R.right < R.left || R.bottom <= R.top || S <= 0)
        return 0;
    // Ink of the window; a run reaching above it raises the top while the window is under 8S.
    int64_t ink = 0;
    for (int x = R.left; x <= R.right; ++x) {
        int start = R.top, end = 0;
        if (bitmap.FindColumnRun(x, start, end) == 0 && start < R.top && R.bottom - R.top < 8 * S)
            R.top = std::max(start, R.bottom - 8 * S);
        if (const uint16_t* record = bitmap.ColumnRecord(x))
            ink += CPageBitmap::CountInkInRecord(R.top, R.bottom + 1, record);
    }
    // A partner under a beam may be small and show only part of its ink.
    if (ink < (underBeam ? int64_t(W) * W / 2 : int64_t(W) * W))
        return 0;
    int best = -1, bestCount = -1;
    for (int x = R.left; x <= R.right; ++x) {
        const uint16_t* record = bitmap.ColumnRecord(x);
        const int count = record ? CPageBitmap::CountInkInRecord(R.top, R.bottom + 1, record) : 0;
        if (count > bestCount) {
            bestCount = count;
            best = x;
        }
    }
    if (best < 0 || bestCount < 1.6 * S)
        return 0;
    // The longest black run of that column inside the window.
    int runStart = 0, runLength = 0;
    for (int y = R.top; y <= R.bottom;) {
        int start = y, end = 0;
        const int colour = bitmap.FindColumnRun(best, start, end);
        if (end <= y)
            break;
        if (colour == 0) {
            const int a = std::max(start, R.top), b = std::min(end, R.bottom + 1);
            if (b - a > runLength) {
                runStart = a;
                runLength = b - a;
            }
        }
        y = end;
    }
    R = {best - W / 2, runStart, best + W / 2, runStart + runLength};
    // A beam band the stroke hangs from (filled rows across the window, thicker
    // than a stave line) is not the glyph's.
    int band = 0;
    while (R.top + band < R.bottom && BeamRow(bitmap, R.top + band, R.left, R.right))
        ++band;
    if (3 * band >= S && R.bottom - R.top - band > S)
        R.top += band;
    else if (underBeam)
        band = BeamRowsAtTop(bitmap, R, S);
    else // The last of a beamed group: its beam runs on left to its partners.
        band = BeamRowsAtTop(bitmap, {R.left, R.top, best, R.bottom}, S);
    const int h = R.bottom - R.top;
    // Taller than a grace note but for a beam on its left: a note's as well.
    const bool leftBeam = !underBeam && h > 3.1 * S;
    if (h - band > 3.1 * S || h < 1.5 * S)
        return 0;
    // The head below the stroke.
    const int need = std::max(int(0.2 * (R.right - R.left)), 1);
    while (R.bottom < bitmap.Height() && RowInkCount(bitmap, R.bottom, std::max(R.left, 0), R.right) >= need)
        ++R.bottom;
    if (R.bottom - R.top - band > 3.5 * S)
        return 0;
    return leftBeam ? 2 : 1;
}

namespace {

// The head lies at least half on the grace glyph (or the glyph on it).
bool HeadUnderGlyph(const XYWHRect& glyph, const LTRBRect& head)
{
    const XYWHRect h = LTRBToXYWH(head);
    const int64_t smaller = std::min(int64_t(glyph.width) * glyph.height, int64_t(h.width) * h.height);
    return smaller > 0 && int64_t(RectOverlapArea(glyph, h)) * 1000 / smaller > 499;
}

// Most of the glyph lies on a head of a stem that runs outside it: the
// glyph is that note's head with its flag, not a grace note.
bool CoversHeadOfAnotherStem(CStaveLocalizer& stave, const LTRBRect& box)
{
    const XYWHRect g = LTRBToXYWH(box);
    for (int i = 0; i < stave.StemCount(); ++i) {
        const CLocStem& stem = stave.GetStem(i);
        if (stem.stemRect.right > box.left && stem.stemRect.left < box.right)
            continue;
        for (int k = 0; k < stem.headCount; ++k)
            if (HeadUnderGlyph(g, stem.heads[size_t(k)].rect))
                return true;
    }
    return false;
}

// The stem drawn through the glyph's middle column: the grace note's own
// stroke, which the stem search may have run on into a beam above it.
bool IsOwnStem(const CLocStem& stem, const LTRBRect& glyph)
{
    const int column = (glyph.left + glyph.right) / 2;
    return stem.stemRect.left <= column + 1 && stem.stemRect.right >= column - 1;
}

// A head in the lowest spacing of the glyph.
bool HeadAtFoot(const LTRBRect& glyph, const LTRBRect& head, int S)
{
    return head.top < glyph.bottom && head.bottom > glyph.bottom - S && head.right > glyph.left
           && head.left < glyph.right;
}

// The ink run of row y through the column or a neighbour; false when none.
bool RunAtColumn(const CPageBitmap& bitmap, int column, int y, int& start, int& end)
{
    for (const int x : {column, column - 1, column + 1}) {
        start = x;
        if (bitmap.FindRowRun(start, end, y) == 0 && end > x)
            return true;
    }
    return false;
}

// The width of the ink run through the glyph's middle column in the head rows
// at its foot (the lowest spacing); 0 when no row holds ink there. Rows wider
// than two head widths (stave lines, beams) are left out, and so are rows
// reaching two pixels or more past the stroke on both sides: a ledger line
// through the head, as the head lies on one side of its stem. A width of a
// head of the stave's size is measured once more without the rows reaching
// that far on the right only: there the ink may be the head of a grace note
// set close on its right, as a grace note's head lies left of its stem.
// Rows gives the
// head's rows when asked: from the foot up, those inked on one side of the
// stroke only, until the stroke stands alone (a line across both sides is
// passed over), as the first of them and the row after the last, or empty.
int HeadWidthAtFoot(const CPageBitmap& bitmap, const LTRBRect& glyph, int S, int W, std::pair<int, int>* rows = nullptr)
{
    const int column = (glyph.left + glyph.right) / 2;
    // The stroke: the narrowest run through the column in the spacing above.
    int strokeStart = column, strokeEnd = column + 1, narrowest = 0;
    for (int y = std::max({glyph.bottom - 2 * S, glyph.top, 0}); y < glyph.bottom - S && y < bitmap.Height(); ++y) {
        int start = 0, end = 0;
        if (RunAtColumn(bitmap, column, y, start, end) && (narrowest == 0 || end - start < narrowest)) {
            narrowest = end - start;
            strokeStart = start;
            strokeEnd = end;
        }
    }
    const int lowest = std::max({glyph.bottom - S, glyph.top, 0});
    int widest = 0, leftOnly = 0;
    for (int y = lowest; y < glyph.bottom && y < bitmap.Height(); ++y) {
        int start = 0, end = 0;
        if (!RunAtColumn(bitmap, column, y, start, end) || end - start > 2 * W)
            continue;
        if (start < strokeStart - 1 && end > strokeEnd + 1)
            continue;
        widest = std::max(widest, end - start);
        if (end <= strokeEnd + 1)
            leftOnly = std::max(leftOnly, end - start);
    }
    if (20 * widest >= 17 * W && leftOnly > 0)
        widest = leftOnly;
    if (!rows)
        return widest;
    *rows = {0, 0};
    for (int y = std::min(glyph.bottom, bitmap.Height()) - 1; y >= lowest; --y) {
        const bool left = RowInkCount(bitmap, y, glyph.left, strokeStart - 1) >= 2;
        const bool right = RowInkCount(bitmap, y, strokeEnd + 1, glyph.right) >= 2;
        if (left != right) {
            if (rows->second <= rows->first)
                rows->second = y + 1;
            rows->first = y;
        } else if (!left && rows->second > rows->first) {
            break;
        }
    }
    return widest;
}

// The rows from y on in the step's direction where ink fills half of the
// stem's columns or more, at most limit.
int InkRunPastGlyph(const CPageBitmap& bitmap, const LTRBRect& stem, int y, int step, int limit)
{
    const int width = stem.right + 1 - stem.left;
    int rows = 0;
    for (; rows < limit && y >= 0 && y < bitmap.Height(); ++rows, y += step)
        if (2 * RowInkCount(bitmap, y, stem.left, stem.right + 1) < width)
            break;
    return rows;
}

// A head's ink markedly narrower than the stave's filled heads (under 0.85
// of them): a head drawn small.
bool NarrowerThanAHead(int foot, const CStaveParams& params)
{
    return 20 * foot < 17 * params.filledWidth;
}

// The glyph's stroke read as a stem of the stave (i the main stem's index,
// stems right to left) that ends at the glyph's foot with a filled head
// there left of it, as a grace note's stem stands up from its head, the
// foot's ink under 0.85 of the stave's filled head width (a hollow head's
// outline beside its stem is as narrow) and over half of it (a stroke whose
// head is not joined to it, a stem worn apart from its head, is narrower): a
// note drawn small, a grace note, whatever the glyph model answers on a
// blurred or coarse glyph. A stem running on down past the foot, or one left
// of its head, is a note's whose head is on top, worn small or its stem broken.
bool SmallNoteOnItsStroke(CStaveLocalizer& stave, int i, const LTRBRect& glyph, const CPageBitmap& bitmap)
{
    const CStaveParams& params = stave.params;
    const int S = Spacing(params), foot = HeadWidthAtFoot(bitmap, glyph, S, params.filledWidth);
    if (2 * foot <= params.filledWidth || !NarrowerThanAHead(foot, params))
        return false;
    const int reach = 2 * std::max(params.filledWidth, params.hollowWidth);
    for (int j = i + 1; j < stave.StemCount() && stave.GetStem(j).stemRect.left >= glyph.left - reach; ++j) {
        const CLocStem& o = stave.GetStem(j);
        if (!IsOwnStem(o, glyph) || 2 * (o.stemRect.bottom - glyph.bottom) > S)
            continue;
        for (int k = 0; k < o.headCount; ++k) {
            const CLocNoteHead& h = o.heads[size_t(k)];
            if (h.filled && h.rect.left + h.rect.right < glyph.left + glyph.right && HeadAtFoot(glyph, h.rect, S))
                return true;
        }
    }
    return false;
}

// The ink at the glyph's foot is a head markedly narrower than the stave's
// filled heads but more than a stroke (over a third of them), and the glyph,
// head and stroke, is shorter than a stem.
bool SmallHeadOnShortStroke(const CPageBitmap& bitmap, const LTRBRect& glyph, const CStaveParams& params,
                            bool underBeam = false)
{
    const int S = Spacing(params);
    const int foot = HeadWidthAtFoot(bitmap, glyph, S, params.filledWidth);
    const int beam = underBeam ? BeamRowsAtTop(bitmap, glyph, S) : 0;
    return 3 * foot > params.filledWidth && NarrowerThanAHead(foot, params)
           && 10 * (glyph.bottom - glyph.top - beam) <= 30 * S;
}

} // namespace

void CLocStem::AppendHeadRecord(const CLocNoteHead& head, bool updateBoxes)
{
    if (headCount >= kMaxHeads - 1)
        throw CLocExc_NoEmptyNote();
    heads[size_t(headCount)] = head;
    ++headCount;
    if (updateBoxes)
        UpdateHeadBoxes();
}

void CutGlyph(const CPageBitmap& bitmap, const LTRBRect& box, CImage& glyph)
{
    for (int y = std::max(box.top, 0); y < box.bottom && y < bitmap.Height(); ++y) {
        int x = std::max(box.left, 0);
        while (x < box.right && x < bitmap.Width()) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (colour == 0)
                for (int i = std::max(start, x); i < std::min(end, box.right); ++i)
                    glyph.SetBit(i - box.left, y - box.top, true);
            x = end;
        }
    }
}

int CLocStem::FindGraceNote(CLocMgrGraceNotes& manager, int stave, const CStaveParams& params, int signsRight,
                            int index, bool inGroup)
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap)
        return 0;
    const int W = params.hollowWidth;
    // A grace note close to its main note first; engravers also leave up to
    // about two head widths between them, looked at when nothing is close.
    // The first note after the clef, key and time may stand further off its
    // grace note: the room back to those signs is looked at last.
    const bool afterSigns = signsRight >= 0 && extent.left - signsRight <= 6 * W;
    // A glyph short enough only without the beam on its left is a grace note
    // only with a small head (a short note beamed to a longer one has a head
    // of the stave's size).
    const auto look = [&](LTRBRect& box, bool underBeam) {
        const int kind = FindGraceGlyph(box, params, *bitmap, underBeam);
        return kind == 1 || (kind == 2 && SmallHeadOnShortStroke(*bitmap, box, params, true));
    };
    LTRBRect window, searched;
    bool found = false;
    for (const double reach : {1.5, 2.5, 5.5}) {
        if (reach > 5.0 && !afterSigns)
            break;
        window = {std::max(extent.left - int(reach * W), 0), extent.top, extent.left - 5, extent.bottom};
        if (reach > 5.0)
            window.left = std::max(window.left, signsRight + 2);
        if (window.right <= window.left)
            return 0;
        CStaveCut cut;
        if (params.CutAt((window.left + window.right) / 2, cut)) {
            window.top = std::min(window.top, cut.lineY[0]);
            window.bottom = std::max(window.bottom, cut.lineY[std::min<int>(cut.lineCount, kMaxCutLines) - 1]);
        }
        searched = window;
        if ((found = look(window, inGroup)))
            break;
    }
    if (!found)
        return 0;
    CGlyphClassifier classifier(manager.model ? *manager.model : GraceNoteModel());
    const auto isGrace = [&](const LTRBRect& box) {
        if (CStaveLocalizer* own = owner->GetStaveAt(stave); own && CoversHeadOfAnotherStem(*own, box))
            return false;
        CImage glyph(box.right - box.left, box.bottom - box.top);
        CutGlyph(*bitmap, box, glyph);
        if (const GraceGlyphWatcher& watcher = Watcher())
            watcher(glyph, box);
        const char answer = classifier.Classify(glyph);
        // "0" is no grace note, and neither is the answer when no class scored,
        // unless the stroke is a small note's stem of the stave's table or, when
        // no class scored, the glyph's own shape says so: a head at its foot
        // markedly narrower than the stave's heads on a stroke shorter than a
        // stem (a worn slash or flag leaves the glyph unlike any the model knows).
        if (answer == '0' || answer == ' ') {
            const bool small = (answer == ' ' || inGroup) && SmallHeadOnShortStroke(*bitmap, box, params, inGroup);
            CStaveLocalizer* own = index >= 0 && !small ? owner->GetStaveAt(stave) : nullptr;
            if (!small && (!own || !SmallNoteOnItsStroke(*own, index, box, *bitmap)))
                return false;
        }
        return true;
    };
    LTRBRect box = window;
    if (!isGrace(box)) {
        // The last grace note of a beamed group may stand closer to its main
        // note than the stroke found, its partner's: once more right of it.
        if (inGroup)
            return 0;
        box = {(window.left + window.right) / 2 + 3, searched.top, searched.right, searched.bottom};
        if (box.right - box.left < W / 2 || !look(box, false) || !isGrace(box))
            return 0;
    }
    // The step of the head's middle, a line it rests on left out; without
    // such rows, of the glyph's foot.
    std::pair<int, int> headRows;
    HeadWidthAtFoot(*bitmap, box, Spacing(params), params.filledWidth, &headRows);
    const int step = headRows.second > headRows.first
                         ? StepOfRect(params, {box.left, headRows.first, box.right, headRows.second})
                         : StepOfRect(params, {box.left, box.bottom - W / 2, box.right, box.bottom});
    CLocMgrGraceNotes::Group* group = manager.AddGrace(stave, box);
    if (!group)
        return 0;
    CLocNoteHead head;
    head.owner = owner;
    head.taken = 1;
    head.rect = box;
    head.step = step;
    head.accidentalKind = 255;
    head.staveOffset = 0;
    CLocStem record(owner);
    record.stemRect = record.extent = box;
    record.AppendHeadRecord(head, true);
    group->stems.push_back(record);
    return 1;
}

void CPageLocalizer::RemoveNotesUnderGraceNote(const LTRBRect& rect, int n, int& current,
                                               std::vector<CLocStem>* covered)
{
    CStaveLocalizer* stave = GetStaveAt(n);
    if (!stave)
        return;
    const XYWHRect g = LTRBToXYWH(rect);
    for (int i = 0; i < stave->StemCount();) {
        CLocStem& stem = stave->GetStem(i);
        const int had = stem.headCount;
        const bool own = IsOwnStem(stem, rect);
        std::optional<CLocStem> before;
        if (own && covered)
            before.emplace(stem);
        for (int k = 0; k < stem.headCount;) {
            const LTRBRect& head = stem.heads[size_t(k)].rect;
            if (HeadUnderGlyph(g, head) || (own && HeadAtFoot(rect, head, Spacing(stave->params))))
                stem.RemoveNote(k, true);
            else
                ++k;
        }
        if (had > 0 && stem.headCount == 0) {
            if (before)
                covered->push_back(*before);
            RemoveStem(n, i);
            if (i <= current)
                --current;
        } else {
            ++i;
        }
    }
}

namespace {

bool IsCutFromANote(CStaveLocalizer& stave, int i, const LTRBRect& glyph)
{
    const CStaveParams& params = stave.params;
    const int S = Spacing(params), reach = 2 * std::max(params.filledWidth, params.hollowWidth);
    const XYWHRect g = LTRBToXYWH(glyph);
    // The ink of the head at the glyph's foot, narrower than the stave's own
    // heads: a grace note's. Its stroke read as a stem hanging from a beam
    // band over the glyph is the grace note's stem, however far it runs on up
    // into the beam; a head of that stem at the foot reaching out of the
    // glyph is judged by this ink, not by its box.
    const CPageBitmap* bitmap = stave.Owner() ? stave.Owner()->Bitmap() : nullptr;
    const int foot = bitmap ? HeadWidthAtFoot(*bitmap, glyph, S, params.filledWidth) : 0;
    const bool small = foot > 0 && NarrowerThanAHead(foot, params);
    // The first of a beamed group has its beam on the right of its stroke
    // only.
    const int column = (glyph.left + glyph.right) / 2;
    const auto beamRow = [&](int y) {
        return BeamRow(*bitmap, y, glyph.left, glyph.right) || BeamRow(*bitmap, y, column, glyph.right);
    };
    int band = 0;
    while (small && band < S && glyph.top > band && beamRow(glyph.top - 1 - band))
        ++band;
    const bool hangs = 3 * band >= S;
    const auto cut = [&](const CLocStem& o) {
        const bool own = IsOwnStem(o, glyph);
        if (hangs && own && 4 * (o.stemRect.bottom - glyph.bottom) <= S)
            return false;
        // Past a small head the glyph's own stroke runs on only as far as its
        // ink does: the stem search bridges a gap up to a slur or a beam.
        int above = glyph.top - o.stemRect.top, below = o.stemRect.bottom - glyph.bottom;
        if (own && small) {
            above = std::min(above, InkRunPastGlyph(*bitmap, o.stemRect, glyph.top - 1, -1, S));
            below = std::min(below, InkRunPastGlyph(*bitmap, o.stemRect, glyph.bottom, 1, S));
        }
        const int runsOn = std::max(above, below);
        for (int k = 0; k < o.headCount; ++k) {
            const CLocNoteHead& h = o.heads[size_t(k)];
            if (HeadUnderGlyph(g, h.rect)) {
                const int mean = h.filled ? params.filledWidth : params.hollowWidth;
                if (4 * runsOn > S || (!(own && small) && mean > 0 && 10 * (h.rect.right - h.rect.left) >= 9 * mean))
                    return true;
            } else if (own && HeadAtFoot(glyph, h.rect, S) && (4 * runsOn > S || !small)) {
                return true;
            }
        }
        return false;
    };
    // Stems run right to left: those that may hold a head under the glyph lie
    // within two head widths of it.
    for (int j = i; j >= 0 && stave.GetStem(j).stemRect.left <= glyph.right + reach; --j)
        if (cut(stave.GetStem(j)))
            return true;
    for (int j = i + 1; j < stave.StemCount() && stave.GetStem(j).stemRect.left >= glyph.left - reach; ++j)
        if (cut(stave.GetStem(j)))
            return true;
    return false;
}

// The longest ink run of the column in rows top to bottom (exclusive).
int LongestRunInColumn(const CPageBitmap& bitmap, int x, int top, int bottom)
{
    int longest = 0;
    for (int y = top; y < bottom;) {
        int start = y, end = 0;
        const int colour = bitmap.FindColumnRun(x, start, end);
        if (end <= y)
            break;
        if (colour == 0)
            longest = std::max(longest, std::min(end, bottom) - std::max(start, top));
        y = end;
    }
    return longest;
}

// The gap between two grace glyphs side by side bridged by a beam near
// their stems' tops: every column between them holds a run of ink thicker
// than a stave or ledger line (a quarter spacing or more) in the rows from a
// spacing over the higher top to a spacing under the lower one (a glyph's
// top is its beam's, or just under it).
bool BeamedSideBySide(const CPageBitmap& bitmap, const LTRBRect& left, const LTRBRect& right, int S)
{
    // Glyphs of grace notes set close overlap: their strokes stand apart.
    const int leftStroke = (left.left + left.right) / 2, rightStroke = (right.left + right.right) / 2;
    if (rightStroke - leftStroke < S || S <= 0)
        return false;
    // The left glyph's stroke ends in the beam: a row of its first few
    // leaves the stroke to the right over most of half the glyph's width (a
    // sign beside a head ends in a stroke alone).
    const int column = (left.left + left.right) / 2, reach = std::max((left.right - left.left) / 2, 2);
    bool leaves = false;
    // Its top may be a beam's under a gap of the stroke's upper beams.
    int beamTop = left.top;
    for (int y = left.top - 1, gap = 0; y >= 0 && left.top - y <= S && 3 * gap < S; --y) {
        if (RowInkCount(bitmap, y, column - 1, column + 2) > 0) {
            beamTop = y;
            gap = 0;
        } else {
            ++gap;
        }
    }
    for (int y = beamTop; y < left.top + 4 && !leaves; ++y)
        leaves = 3 * RowInkCount(bitmap, y, column, column + reach) >= 2 * reach;
    if (!leaves)
        return false;
    const int thick = (S + 3) / 4;
    const int top = std::max(std::min(left.top, right.top) - S, 0), bottom = std::max(left.top, right.top) + S;
    for (int x = std::min(left.right + 1, leftStroke + 2); x < std::max(right.left, rightStroke - 1); ++x)
        if (LongestRunInColumn(bitmap, x, top, std::min(bottom, bitmap.Height())) < thick)
            return false;
    return true;
}

} // namespace

void CPageLocalizer::FindGraceNotes()
{
    // Each stave's first stem, then the right edge of the clefs, keys and times left of it.
    const int staves = GetStaveCount();
    std::vector<int> firstStem(size_t(std::max(staves, 0)), -1), signsRight(firstStem.size(), -1);
    for (int n = 0; n < staves; ++n)
        if (CStaveLocalizer* stave = GetStaveAt(n))
            for (int i = 0; i < stave->StemCount(); ++i)
                if (firstStem[size_t(n)] < 0 || stave->GetStem(i).extent.left < firstStem[size_t(n)])
                    firstStem[size_t(n)] = stave->GetStem(i).extent.left;
    for (const CLocMgr* signs : {static_cast<const CLocMgr*>(&clefs), static_cast<const CLocMgr*>(&keySigns),
                                 static_cast<const CLocMgr*>(&timeSigns)})
        for (int k = 0; k < signs->GetCount(); ++k) {
            const CLocMgr::TLocMgrData& sign = signs->GetItem(k);
            if (sign.stave < 0 || sign.stave >= staves || sign.rect.right >= firstStem[size_t(sign.stave)])
                continue;
            signsRight[size_t(sign.stave)] = std::max(signsRight[size_t(sign.stave)], sign.rect.right);
        }
    try {
        for (int n = 0; n < staves; ++n) {
            CStaveLocalizer& stave = *GetStaveAt(n);
            for (int i = 0; i < stave.StemCount(); ++i) {
                CLocStem copy(stave.GetStem(i));
                if (copy.FindGraceNote(graceNotes, n, stave.params, signsRight[size_t(n)], i) != 1)
                    continue;
                const CLocMgr::TLocMgrData& made = graceNotes.GetItem(graceNotes.GetCount() - 1);
                // A glyph over a full-sized head, or over the part of a stem
                // that runs on past it, is a note of the stave's own size.
                if (IsCutFromANote(stave, i, made.rect)) {
                    graceNotes.RemoveItem(graceNotes.GetCount() - 1);
                    continue;
                }
                const LTRBRect first = made.rect;
                RemoveNotesUnderGraceNote(first, n, i, &graceNotes.GetGroup(graceNotes.GetCount() - 1).covered);
                // The stem it was found by may be a grace note's of the same
                // beamed group, and so the stems right of it: each is sought as
                // a grace glyph on its own stroke, beamed to the one left of it.
                const auto joinsOnRight = [&](int k, const LTRBRect& left) {
                    const CLocStem& own = stave.GetStem(k);
                    CLocStem probe(own);
                    probe.extent.left = own.stemRect.right + stave.params.hollowWidth / 2 + 5;
                    // Not as far as the stem on its right, which is not the glyph's.
                    if (k > 0)
                        probe.extent.left = std::min(probe.extent.left, stave.GetStem(k - 1).stemRect.left);
                    if (probe.FindGraceNote(graceNotes, n, stave.params, -1, k, true) != 1)
                        return false;
                    const LTRBRect right = graceNotes.GetItem(graceNotes.GetCount() - 1).rect;
                    if (!IsOwnStem(own, right) || !BeamedSideBySide(*Bitmap(), left, right, Spacing(stave.params))
                        || IsCutFromANote(stave, k, right)) {
                        graceNotes.RemoveItem(graceNotes.GetCount() - 1);
                        return false;
                    }
                    return true;
                };
                for (LTRBRect left = first; i >= 0 && i < stave.StemCount();) {
                    // A stem between the last glyph and this one beside the
                    // glyph's rows, the next stroke of the beam, is tried first.
                    int k = i;
                    for (int j = i + 1; j < stave.StemCount() && stave.GetStem(j).stemRect.left > left.right; ++j)
                        if (const LTRBRect& r = stave.GetStem(j).stemRect; r.top <= left.bottom && r.bottom >= left.top)
                            k = j;
                    if (!(k != i && joinsOnRight(k, left)) && !joinsOnRight(i, left))
                        break;
                    const LTRBRect right = graceNotes.GetItem(graceNotes.GetCount() - 1).rect;
                    RemoveNotesUnderGraceNote(right, n, i, &graceNotes.GetGroup(graceNotes.GetCount() - 1).covered);
                    left = right;
                }
                // Grace notes beamed in a group: each one's partner on its
                // left is sought as the first was, from its glyph, and once
                // more left of a sign between them (an accidental).
                for (LTRBRect last = first;;) {
                    copy.extent = last;
                    LTRBRect next;
                    bool joined = false;
                    for (int tries = 0; tries < 2 && !joined; ++tries) {
                        if (copy.FindGraceNote(graceNotes, n, stave.params, -1, i, true) != 1) {
                            copy.extent.left -= stave.params.hollowWidth;
                            continue;
                        }
                        next = graceNotes.GetItem(graceNotes.GetCount() - 1).rect;
                        joined = next.left > signsRight[size_t(n)]
                                 && BeamedSideBySide(*Bitmap(), next, last, Spacing(stave.params))
                                 && !IsCutFromANote(stave, i, next);
                        if (!joined) {
                            graceNotes.RemoveItem(graceNotes.GetCount() - 1);
                            copy.extent.left = next.left;
                        }
                    }
                    if (!joined)
                        break;
                    RemoveNotesUnderGraceNote(next, n, i, &graceNotes.GetGroup(graceNotes.GetCount() - 1).covered);
                    last = next;
                }
            }
        }
    } catch (const CLocExc&) {}
}
