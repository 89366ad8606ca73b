/*
 * Finds dashed octave lines in the strips above and below each stave and passes them to the score
 * builder. In each strip, small ink pieces become blobs, blobs alike in size and level become dash
 * groups, and a group is accepted once the text reader finds its mark at the left end. Blobs and
 * groups live for one strip, while accepted lines pile up over the whole run and are filtered at
 * its end. Run therefore comes before HitsZone and EmitItems, and Reset before a fresh run.
 */
#include "recognition/signs/ZoneScan.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"
#include "score/ProgressJob.h"

// Here 1 is ink and the low bit is the leftmost pixel, the reverse of CWorkImage, so the two bit
// arrays cannot be exchanged.
CInkMask::CInkMask(int w, int h) : width(std::max(w, 0)), height(std::max(h, 0)), stride((std::max(w, 0) + 7) / 8)
{
    bits.assign(size_t(stride) * size_t(height), 0);
}

void CInkMask::SetRun(int from, int to, int row)
{
    if (row < 0 || row >= height)
        return;
    for (int x = std::max(from, 0); x < std::min(to, width); ++x)
        bits[size_t(row) * size_t(stride) + size_t(x / 8)] |= uint8_t(1 << (x % 8));
}

void CInkMask::AddInk(const CPageBitmap& bitmap, const LTRBRect& zone)
{
    for (int y = zone.top; y < zone.bottom; ++y)
        for (int x = zone.left; x < zone.right;) {
            int start = x, end = x + 1;
            const int colour = bitmap.FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (colour == 0)
                SetRun(std::max(start, zone.left) - zone.left, std::min(end, zone.right) - zone.left, y - zone.top);
            x = end;
        }
}

const CStaveLocalizer* CZoneScan::Stave(int d) const
{
    const CStaveLocalizer* s = owner.GetStaveAt(d);
    return s && s->params.stave ? s : nullptr;
}

int CZoneScan::TopAt(int d, int x) const
{
    CStaveCut cut;
    const CStaveLocalizer* s = Stave(d);
    return s && s->CutAt(x, cut) ? cut.lineY[0] : 0;
}

int CZoneScan::BottomAt(int d, int x) const
{
    CStaveCut cut;
    const CStaveLocalizer* s = Stave(d);
    return s && s->CutAt(x, cut) ? cut.lineY[std::clamp(cut.lineCount, 1, kMaxCutLines) - 1] : 0;
}

namespace {
// An empty result is all zeros, so callers can test one pair of edges for emptiness.
LTRBRect Clipped(LTRBRect r, const CPageBitmap* bitmap)
{
    if (!bitmap)
        return {};
    r.left = std::clamp(r.left, 0, bitmap->Width());
    r.right = std::clamp(r.right, 0, bitmap->Width());
    r.top = std::clamp(r.top, 0, bitmap->Height());
    r.bottom = std::clamp(r.bottom, 0, bitmap->Height());
    return r.left < r.right && r.top < r.bottom ? r : LTRBRect{};
}
} // namespace

// Reaches up to the bottom line of the stave before, or two stave heights up when there is none or
// splitFlags is set: lines at 300 and 340 give a strip from 220 to 300. An unsplit gap between two
// staves is thus searched twice, once for either stave, and FilterItems settles the duplicates.
LTRBRect CZoneScan::ZoneAbove(int d) const
{
    const CStaveLocalizer* s = Stave(d);
    if (!s)
        return {};
    const CStaveRecord& st = *s->params.stave;
    const int x0 = st.startX, x1 = st.endX, xm = (x0 + x1) / 2;
    const int height = BottomAt(d, x0) - TopAt(d, x0);
    const int top =
        d == 0 || st.splitFlags || !Stave(d - 1) ? std::max(0, TopAt(d, x0) - 2 * height) : BottomAt(d - 1, x0);
    return Clipped({x0, top, x1, TopAt(d, xm)}, bitmap);
}

LTRBRect CZoneScan::ZoneBelow(int d) const
{
    const CStaveLocalizer* s = Stave(d);
    if (!s || !bitmap)
        return {};
    const CStaveRecord& st = *s->params.stave;
    const int x0 = st.startX, x1 = st.endX, xm = (x0 + x1) / 2;
    const int height = BottomAt(d, x0) - TopAt(d, x0);
    const int count = owner.GetStaveCount();
    const CStaveLocalizer* next = d + 1 < count ? Stave(d + 1) : nullptr;
    int bottom = std::min(bitmap->Height(), BottomAt(d, x0) + 2 * height);
    if (next && !next->params.stave->splitFlags)
        bottom = TopAt(d + 1, x0);
    return Clipped({x0, BottomAt(d, xm), x1, bottom}, bitmap);
}

// Cancelling stops the scan but still closes the progress range and filters what was found. The
// reader is held only during the call. The accepted lines are not cleared here, so a second run
// adds to the first unless Reset comes between.
void CZoneScan::Run(CRegionTextReader* textReader, IProgressJob* progress)
{
    reader = textReader;
    const int count = owner.GetStaveCount();
    if (progress)
        progress->BeginSubRange(std::max(count, 1));
    for (int d = 0; d < count; ++d) {
        for (const LTRBRect& zone : {ZoneAbove(d), ZoneBelow(d)})
            if (zone.bottom > zone.top)
                ScanZone(zone, d);
        if (progress) {
            progress->Step();
            if (progress->IsCancelled())
                break;
        }
    }
    if (progress)
        progress->EndSubRange();
    FilterItems();
    reader = nullptr;
}

void CZoneScan::ScanZone(const LTRBRect& zone, int d)
{
    const CStaveLocalizer* s = Stave(d);
    if (!s || !bitmap)
        return;
    const int spacing = s->params.stave->spacing;
    FindBlobs(zone, spacing);
    GroupDashes(spacing);
    ReadOctaveMarks(d);
    groups.clear();
    blobs.clear();
}

// Flood fill over eight neighbours, so strokes touching at a corner form one piece. Each pixel is
// cleared as it is queued, which keeps it from being queued twice. Boxes are in page coordinates
// with right and bottom exclusive.
std::vector<LTRBRect> InkPieces(const CPageBitmap& bitmap, const LTRBRect& zone)
{
    std::vector<LTRBRect> pieces;
    const LTRBRect z = Clipped(zone, &bitmap);
    if (z.right <= z.left || z.bottom <= z.top)
        return pieces;
    CInkMask mask(z.right - z.left, z.bottom - z.top);
    mask.AddInk(bitmap, z);
    std::vector<std::pair<int, int>> pending;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            if (!mask.At(x, y))
                continue;
            int left = x, right = x + 1, top = y, bottom = y + 1;
            pending.assign(1, {x, y});
            mask.Clear(x, y);
            while (!pending.empty()) {
                const auto [px, py] = pending.back();
                pending.pop_back();
                left = std::min(left, px), right = std::max(right, px + 1);
                top = std::min(top, py), bottom = std::max(bottom, py + 1);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= mask.width || ny >= mask.height || !mask.At(nx, ny))
                            continue;
                        mask.Clear(nx, ny);
                        pending.push_back({nx, ny});
                    }
            }
            pieces.push_back({z.left + left, z.top + top, z.left + right, z.top + bottom});
        }
    return pieces;
}

void CZoneScan::FindBlobs(const LTRBRect& zone, int spacing)
{
    if (!bitmap)
        return;
    // With a spacing of 20 a piece may be at most 10 rows high. One clear row is demanded at the
    // top of the strip, two at the bottom.
    const LTRBRect z = Clipped(zone, bitmap);
    // Small pieces, none touching the zone's top or bottom.
    for (const LTRBRect& b : InkPieces(*bitmap, z))
        if (b.bottom - b.top < spacing / 2 + 1 && b.top != z.top && b.bottom < z.bottom - 1)
            blobs.push_back(b);
    // GroupDashes compares a blob only with the last dash of a group, so blobs must come from left
    // to right.
    std::stable_sort(blobs.begin(), blobs.end(), [](const LTRBRect& a, const LTRBRect& b) { return a.left < b.left; });
}

// A blob joins the first group whose last dash is alike in size and level and near enough. With
// spacing 20 and dashes 12 wide, a gap of 30 passes (below 40 and 36), while 38 fails the second
// limit and opens a new group. A lone dash makes no line, so groups of one are dropped.
void CZoneScan::GroupDashes(int spacing)
{
    for (const LTRBRect& b : blobs) {
        const int w = b.right - b.left, h = b.bottom - b.top;
        if (w <= 1 || h <= 1 || w * h <= 4)
            continue;
        bool joined = false;
        for (auto& group : groups) {
            const LTRBRect& m = group.back();
            const int wm = m.right - m.left, hm = m.bottom - m.top, gap = b.left - m.right;
            if (h + 2 < 2 * hm + 4 && hm + 2 < 2 * h + 4 && w + 2 < 2 * wm + 4 && wm + 2 < 2 * w + 4
                && std::abs(m.top - b.top) < hm && gap > 0 && gap < 2 * spacing && gap < 3 * w) {
                group.push_back(b);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.push_back({b});
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() < 2; }),
                 groups.end());
}

void CZoneScan::ReadOctaveMarks(int d)
{
    const CStaveLocalizer* s = Stave(d);
    if (!s || !reader)
        return;
    const int C = s->params.stave->columnBackground, spacing = s->params.stave->spacing;
    for (const auto& group : groups) {
        if (IsLedgerRow(group, spacing))
            continue;
        const LTRBRect& u = group.front();
        // The search for the mark is placed by the first dash alone, which is why the groups must
        // be ordered from the left.
        const LTRBRect region = Clipped({u.left - 6 * C, u.top - 3 * C, u.left + 3 * C, u.bottom + 3 * C}, bitmap);
        if (region.right <= region.left)
            continue;
        const std::vector<CRegionTextItem> items = reader->ReadItems(LTRBToXYWH(region));
        const auto found = std::find_if(items.begin(), items.end(), [](const CRegionTextItem& item) {
            return !item.text.empty() && (item.text[0] == '8' || item.text[0] == 'g');
        });
        if (found == items.end())
            continue;
        LTRBRect mark = found->rect;
        if (mark.right <= mark.left || mark.bottom <= mark.top) {
            // A reader without positions: the ink of the region left of the first dash.
            mark = region;
            // The bounds start inverted, so left staying at region.right means no ink was found
            // and the whole region is kept.
            int left = region.right, top = region.bottom, bottom = region.top;
            for (int y = region.top; y < region.bottom; ++y)
                for (int x = region.left; x < std::min(region.right, u.left); ++x) {
                    int start = y, end = 0;
                    if (bitmap->FindColumnRun(x, start, end) != 0)
                        continue;
                    left = std::min(left, x), top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
            if (left < region.right)
                mark = {left, top, region.right, bottom};
        }
        CZoneItem item;
        item.dashes = group;
        // The right end is drawn in by one spacing from the end of the last dash, and the height
        // is the mark's, not the dashes'.
        item.rect = {mark.left, mark.top, group.back().right - spacing, mark.bottom};
        item.stave = d;
        DecideHookSide(item, spacing);
        lines.push_back(std::move(item));
    }
}

// Every dash must pass, so a single one standing clear keeps the group as a candidate. With
// spacing 20 and a dash top at 100, a white run starting at row 84 is a gap of 16 and passes.
// White that runs on to the page's edge has no ink beyond it and does not count.
bool CZoneScan::IsLedgerRow(const std::vector<LTRBRect>& dashes, int spacing) const
{
    if (!bitmap || dashes.empty())
        return false;
    // A ledger line has a head on its side, or the next ledger line, within a spacing straight
    // above or below its middle; the dashes of an octave line stand clear of the notes.
    auto ledger = [&](const LTRBRect& dash) {
        const int x = (dash.left + dash.right) / 2;
        int start = dash.top - 1, end = 0;
        if (start >= 0 && bitmap->FindColumnRun(x, start, end) == 1 && start > 0 && dash.top - start <= spacing)
            return true;
        start = dash.bottom;
        return start < bitmap->Height() && bitmap->FindColumnRun(x, start, end) == 1 && end < bitmap->Height()
               && end - dash.bottom <= spacing;
    };
    return std::all_of(dashes.begin(), dashes.end(), ledger);
}

// Compares two boxes, one spacing wide and two high, under and over the right end of the line. A
// side counts when its highest profile value exceeds a third of the box height: for a spacing of
// 20 that is 40 / 3 = 13, so 14 is needed. If both count the larger wins and a tie goes below; if
// neither does, the side is left as it was.
void CZoneScan::DecideHookSide(CZoneItem& item, int S) const
{
    if (item.dashes.empty() || !bitmap)
        return;
    const LTRBRect& last = item.dashes.back();
    // With three or more dashes the rows come from the one before the last, so a last dash made
    // taller by a joined hook does not shift the boxes.
    const LTRBRect& ref = item.dashes.size() >= 3 ? item.dashes[item.dashes.size() - 2] : last;
    const int r = last.right;
    const LTRBRect below = Clipped({r - S / 2, ref.bottom, r + S / 2, ref.bottom + 2 * S}, bitmap);
    const LTRBRect above = Clipped({r - S / 2, ref.top - 2 * S, r + S / 2, ref.top}, bitmap);
    auto highest = [&](const LTRBRect& box) {
        // An empty box yields 0 and has height 0, and 0 > 0 fails, so it cannot decide the side.
        if (box.right <= box.left)
            return 0;
        ShortRect sr;
        SetShortRect(sr, box.left, box.top, box.right, box.bottom);
        std::vector<int16_t> profile(size_t(box.right - box.left));
        int mn, mx, mean;
        bitmap->ColumnProfile(sr, mn, mx, mean, profile.data());
        return mx;
    };
    const int belowMax = highest(below), aboveMax = highest(above);
    const int hb = below.bottom - below.top, ha = above.bottom - above.top;
    if (aboveMax > ha / 3 && belowMax > hb / 3)
        item.side = belowMax < aboveMax ? -1 : 1;
    else if (belowMax > hb / 3)
        item.side = 1;
    else if (aboveMax > ha / 3)
        item.side = -1;
}

// The hook must point towards its stave: side -1 (ink above) needs the item at or below the bottom
// line, side 1 at or above the top line. Then, of two overlapping items on different staves, the
// one farther from its stave's middle goes, and on a tie the earlier one. Overlaps within one
// stave are kept.
void CZoneScan::FilterItems()
{
    for (CZoneItem& item : lines) {
        if (!Stave(item.stave))
            continue;
        if (item.side == -1 && item.rect.top < BottomAt(item.stave, item.rect.left))
            item.stave = -1;
        else if (item.side == 1 && item.rect.bottom > TopAt(item.stave, item.rect.left))
            item.stave = -1;
    }
    auto drop = [&] {
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const CZoneItem& i) { return i.stave < 0; }),
                    lines.end());
    };
    // Dropping before the pairs are compared means distance only meets items still tied to a
    // stave.
    drop();
    auto distance = [&](const CZoneItem& item) {
        const int middle = (TopAt(item.stave, item.rect.left) + BottomAt(item.stave, item.rect.left)) / 2;
        return std::abs((item.rect.top + item.rect.bottom) / 2 - middle);
    };
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j) {
            CZoneItem& a = lines[i];
            CZoneItem& b = lines[j];
            if (a.stave < 0 || b.stave < 0 || a.stave == b.stave)
                continue;
            if (!(a.rect.left < b.rect.right && b.rect.left < a.rect.right && a.rect.top < b.rect.bottom
                  && b.rect.top < a.rect.bottom))
                continue;
            if (distance(a) >= distance(b))
                a.stave = -1;
            else
                b.stave = -1;
        }
    drop();
}

bool CZoneScan::HitsZone(const LTRBRect& r) const
{
    for (const CZoneItem& item : lines)
        if (r.left < item.rect.right && item.rect.left < r.right && r.top < item.rect.bottom
            && item.rect.top < r.bottom)
            return true;
    return false;
}

// The cursor is moved to the item's stave before each line is added, and only lines the builder
// accepts are counted.
int CZoneScan::EmitItems(CPageScoreBuilder& builder, int cursor) const
{
    int count = 0;
    for (const CZoneItem& item : lines) {
        builder.SeekCursor(cursor, item.stave);
        if (builder.AddOctaveLine(cursor, item.rect.left, item.rect.top, item.rect.right, item.rect.bottom))
            ++count;
    }
    return count;
}

void CZoneScan::Reset()
{
    blobs.clear();
    groups.clear();
    lines.clear();
}
