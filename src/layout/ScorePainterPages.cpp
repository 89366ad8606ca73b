// The paper and the editor's marks: page sheets with their shadow, margins,
// page numbers and scanned images, highlighted systems and staff bands, the
// drag frame of a selection, guides and the system marker.

#include <algorithm>
#include <set>

#include "layout/ScorePainter.h"

#include "platform/Saturate.h"
#include "score/ChunkItems.h"

namespace {

constexpr COLORREF kShadowColour = 0x888888;
constexpr COLORREF kInvertColour = 0x808080;
constexpr COLORREF kInsertionLineColour = 0x00AA00;
constexpr COLORREF kGuideColour = 0x0080FF;
constexpr COLORREF kTransparentWhite = 0xFFFFFF;
// Pen width of the insertion line as well as the guides. It is not scaled, so it does not change
// with the zoom.
constexpr int kGuideWidth = 3;
// Shared by the system highlight, the staff bands and GetStaffBandOrigin, which must agree on the
// left edge. It is added after scaling, in device units.
constexpr int kBandInset = 10;
// A fine position, like the line's start, so YOfFinePosition converts both ends.
constexpr int32_t kInsertionLineBottom = 0x7FF900;

// Inverted rectangles count as empty too, which is the form Intersect gives for rectangles that do
// not meet.
bool IsEmpty(const DeviceRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The result is not checked: spans 0 to 10 and 20 to 30 give left 20 and right 10. Callers must
// test it with IsEmpty.
DeviceRect Intersect(const DeviceRect& a, const DeviceRect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The frame of a rectangle: the rectangle less its inside, cx and cy thick.
std::vector<DeviceRect> Frame(const DeviceRect& r, int cx, int cy, const DeviceRect* clip)
{
    // Intersecting with r keeps the inside within the rectangle even if cx or cy is negative.
    const DeviceRect inner = Intersect({r.left + cx, r.top + cy, r.right - cx, r.bottom - cy}, r);
    std::vector<DeviceRect> parts;
    // When the borders meet there is no inside left, and the whole rectangle is the frame: a width
    // of 8 with cx 4 leaves nothing between.
    if (IsEmpty(inner)) {
        parts.push_back(r);
    } else {
        // The top and bottom strips take the full width and the sides only the height between
        // them, so the four parts do not overlap.
        parts.push_back({r.left, r.top, r.right, inner.top});
        parts.push_back({r.left, inner.bottom, r.right, r.bottom});
        parts.push_back({r.left, inner.top, inner.left, inner.bottom});
        parts.push_back({inner.right, inner.top, r.right, inner.bottom});
    }
    std::vector<DeviceRect> clipped;
    // Clipping comes after the cutting. A rectangle clipped first would get a border along the
    // clip's edge, where the real frame has none.
    for (const DeviceRect& part : parts) {
        const DeviceRect c = clip ? Intersect(part, *clip) : part;
        if (!IsEmpty(c))
            clipped.push_back(c);
    }
    return clipped;
}

// Right and bottom edges are excluded, so a point on the border of two touching rectangles belongs
// to just one of them.
bool Covers(const std::vector<DeviceRect>& region, int x, int y)
{
    for (const DeviceRect& r : region)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// The exclusive-or of two regions as disjoint rectangles: the cells of the
// grid of every edge that lie in exactly one region, joined along rows.
std::vector<DeviceRect> ExclusiveOr(const std::vector<DeviceRect>& a, const std::vector<DeviceRect>& b)
{
    // The sets sort the edges and drop duplicates, so every grid cell has a positive width and
    // height.
    std::set<int> xs, ys;
    for (const auto* region : {&a, &b})
        for (const DeviceRect& r : *region) {
            xs.insert({r.left, r.right});
            ys.insert({r.top, r.bottom});
        }
    const std::vector<int> gx(xs.begin(), xs.end());
    const std::vector<int> gy(ys.begin(), ys.end());
    std::vector<DeviceRect> result;
    // Written as j + 1 < size because size() - 1 would wrap around for empty regions, which give
    // an empty result.
    for (size_t j = 0; j + 1 < gy.size(); ++j) {
        for (size_t i = 0; i + 1 < gx.size(); ++i) {
            // No edge runs through a cell, so testing its top left corner decides for the whole
            // cell.
            if (Covers(a, gx[i], gy[j]) == Covers(b, gx[i], gy[j]))
                continue;
            const DeviceRect cell{gx[i], gy[j], gx[i + 1], gy[j + 1]};
            // Cells 0 to 3 and 3 to 7 of one row become a single rectangle 0 to 7. Rows are not
            // merged with each other.
            if (!result.empty() && result.back().top == cell.top && result.back().right == cell.left)
                result.back().right = cell.right;
            else
                result.push_back(cell);
        }
    }
    return result;
}

int PageBottomLineY(const StaffGeometry& staff)
{
    return ClampToInt32(staff.topLineY + int64_t{staff.topStep - staff.bottomStep} * staff.space / 2);
}

// The sheet of a page on the device: its corner scaled, and its width and height scaled apart.
DeviceRect SheetRect(const CScorePainter& painter, const PageGeometry& page)
{
    // Scaling the size apart from the corner keeps pages of equal size equal on the device,
    // whatever their corners round to. The 64-bit sums are clamped for extreme page coordinates.
    const int left = painter.DeviceLength(page.left);
    const int top = painter.DeviceLength(page.top);
    return {left, top,
            ClampToInt32(int64_t{left} + painter.DeviceLength(ClampToInt32(int64_t{page.right} - page.left))),
            ClampToInt32(int64_t{top} + painter.DeviceLength(ClampToInt32(int64_t{page.bottom} - page.top)))};
}

} // namespace

// Fills and outlines the sheet, then lays the shadow outside its right and bottom edges. An object
// that belongs to no page draws nothing.
void CScorePainter::DrawPageSheet(const void* pageObject, bool imagePage)
{
    const int index = PageOfObject(pageObject);
    if (!m_deviceContext || index < 0)
        return;
    const auto [left, top, right, bottom] = SheetRect(*this, m_pages[index]);
    PushPen(0, 1, PenStyle::Solid);
    PushBrush(imagePage ? m_colours[kColourImageBackground] : GetStateColour(-1, kStatePageBackground));
    m_deviceContext->Polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
    PopBrushes(1);
    PopPens(1);
    // The added 1 leaves a visible shadow even when the scaled part shrinks to 0.
    const int w = 1 + ScaledWidth(457, 0);
    PushBrush(kShadowColour);
    // The shadow is an L of two strips, shifted by w from the left and top corners. Both cover the
    // bottom right corner square, which does no harm with one solid colour.
    FillDeviceRect(left + w, bottom, right + w, bottom + w);
    FillDeviceRect(right, top + w, right + w, bottom + w);
    PopBrushes(1);
}

// The four margins are distances inward from their own page edges, added in page units before the
// scaling.
void CScorePainter::DrawPageMargins(const void* pageObject, int top, int bottom, int left, int right)
{
    const int index = PageOfObject(pageObject);
    if (!m_deviceContext || index < 0)
        return;
    const PageGeometry& page = m_pages[index];
    const int x0 = DeviceLength(ClampToInt32(int64_t{page.left} + left));
    const int y0 = DeviceLength(ClampToInt32(int64_t{page.top} + top));
    const int x1 = DeviceLength(ClampToInt32(int64_t{page.right} - right));
    const int y1 = DeviceLength(ClampToInt32(int64_t{page.bottom} - bottom));
    PushPen(m_colours[kColourMargins], 1, PenStyle::Solid);
    // The fifth point repeats the first, because a polyline does not close itself.
    m_deviceContext->Polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    PopPens(1);
}

// The offset counts inward from the chosen edge, so the same value serves numbers at the top and
// at the bottom.
void CScorePainter::DrawPageNumber(const void* pageObject, bool atTop, int offset, int leftMargin,
                                   int rightMargin, int alignment, int number)
{
    const int index = PageOfObject(pageObject);
    if (!m_deviceContext || index < 0)
        return;
    const PageGeometry& page = m_pages[index];
    // A page number belongs to no staff, so its font size comes from a fixed number of units and
    // not from a staff's space.
    const int space = ScaledWidth(1000, 0);
    SetFontContext(m_deviceContext, space, space, m_scale100);
    const int y = atTop ? DeviceLength(ClampToInt32(int64_t{page.top} + offset))
                        : DeviceLength(ClampToInt32(int64_t{page.bottom} - offset));
    const int left = DeviceLength(ClampToInt32(int64_t{page.left} + leftMargin));
    const int right = DeviceLength(ClampToInt32(int64_t{page.right} - rightMargin));
    const std::string text = std::to_string(number);
    PushTextColour(m_colours[kColourDefault]);
    // The sign of the alignment chooses: negative for left, positive for right, zero for centred.
    // Centring is between the two margins, not the page edges, so unequal margins shift the
    // number.
    if (alignment < 0)
        DrawTextLeft(left, y, kFontPageNumber, text);
    else if (alignment > 0)
        DrawTextRight(right, y, kFontPageNumber, text);
    else
        DrawTextCentre(static_cast<int>((int64_t{left} + right) / 2), y, kFontPageNumber, text);
    PopTextColours(1);
}

// Draws only the part of the sheet that lies in `visible`, and returns early if they do not meet.
void CScorePainter::DrawPageImage(const void* pageObject, const QImage& bitmap, const DeviceRect& visible)
{
    const int index = PageOfObject(pageObject);
    if (!m_deviceContext || index < 0)
        return;
    const DeviceRect sheet = SheetRect(*this, m_pages[index]);
    const DeviceRect shown = Intersect(sheet, visible);
    if (IsEmpty(shown))
        return;
    // The source point is how far the shown part lies inside the sheet: a sheet at 100 shown from
    // 150 starts at column 50 of the bitmap. White is passed as the see-through colour.
    m_deviceContext->DrawTransparentImage(shown, bitmap, {shown.left - sheet.left, shown.top - sheet.top},
                                          kTransparentWhite);
}

// One rectangle from the room above the first staff to the room below the last. Its left edge
// comes from the first staff's page and its right edge from the last staff's page.
void CScorePainter::DrawSystemHighlight(const void* firstStaffObject, const void* lastStaffObject)
{
    int firstPage = -1, lastPage = -1;
    const StaffGeometry* first = StaffOfObject(firstStaffObject, &firstPage);
    const StaffGeometry* last = StaffOfObject(lastStaffObject, &lastPage);
    // The page indices are used below without a check of their own, so this return for unknown
    // staves must come first.
    if (!m_deviceContext || !first || !last)
        return;
    PushBrush(GetFaintDefaultColour());
    FillDeviceRect(DeviceLength(m_pages[firstPage].left) + kBandInset, first->topLineY - first->spaceAbove,
                   DeviceLength(m_pages[lastPage].right) - kBandInset, PageBottomLineY(*last) + last->spaceBelow);
    PopBrushes(1);
}

void CScorePainter::DrawStaffBands(const void* firstStaffObject, const void* lastStaffObject)
{
    // The lookup goes to the map directly because the loop needs page and staff indices, not just
    // the geometry.
    auto first = m_staffObjects.find(firstStaffObject);
    auto last = m_staffObjects.find(lastStaffObject);
    if (!m_deviceContext || first == m_staffObjects.end() || last == m_staffObjects.end())
        return;
    const PageGeometry& page = m_pages[first->second.first];
    const int left = DeviceLength(page.left) + kBandInset;
    const int right = DeviceLength(page.right) - kBandInset;
    // Keeps the loop inside the staff list of the first staff's page. A last index below the first
    // draws nothing.
    const int to = std::min(last->second.second, static_cast<int>(page.staves.size()) - 1);
    PushBrush(GetStateColour(-1, kStateHighlighted));
    for (int index = first->second.second; index <= to; ++index) {
        const StaffGeometry& staff = page.staves[index];
        const int top = staff.topLineY - staff.spaceAbove;
        const int bottom = PageBottomLineY(staff) + staff.spaceBelow;
        // Each staff gets two thin strips of a fixed 2 units, at the top and bottom of its room,
        // and the area between them stays untouched.
        FillDeviceRect(left, top, right, top + 2);
        FillDeviceRect(left, bottom, right, bottom + 2);
    }
    PopBrushes(1);
}

// Gives the same corner where DrawStaffBands starts a staff's upper strip, so a change to one must
// be made in the other. An unknown staff gives the default point.
DevicePoint CScorePainter::GetStaffBandOrigin(const void* staffObject)
{
    int page = -1;
    const StaffGeometry* staff = StaffOfObject(staffObject, &page);
    if (!staff)
        return {};
    return {DeviceLength(m_pages[page].left) + kBandInset, staff->topLineY - staff->spaceAbove};
}

// The steps are halved first, so the height is a whole number of spaces: eight steps with a space
// of 10 give 40. An unknown staff gives 0.
int CScorePainter::GetStaffHeight(const void* staffObject)
{
    const StaffGeometry* staff = StaffOfObject(staffObject);
    if (!staff)
        return 0;
    return ClampToInt32(int64_t{staff->topStep - staff->bottomStep} / 2 * staff->space);
}

// Inverting the same area twice restores it, so the frame is moved by inverting and the score need
// not be redrawn. The caller must pass the old rectangle, thickness and clip exactly as they were
// last drawn, or traces remain.
void CScorePainter::DrawDragRect(const DeviceRect& rect, int cx, int cy, const DeviceRect* oldRect, int oldCx,
                                 int oldCy, const DeviceRect* clip, const DeviceRect* oldClip)
{
    if (!m_deviceContext)
        return;
    const std::vector<DeviceRect> frame = Frame(rect, cx, cy, clip);
    std::vector<DeviceRect> region = frame;
    // Only what differs between the old and new frames is inverted. Where they overlap the marks
    // are already right, and a second inversion would erase them.
    if (oldRect)
        region = ExclusiveOr(frame, Frame(*oldRect, oldCx, oldCy, oldClip));
    // A frame that has not moved gives an empty region, and nothing is touched.
    if (!region.empty())
        m_deviceContext->InvertRegion(region, kInvertColour);
}

// Does not check the device context, so callers must do that first, as the insertion line and the
// guides do.
void CScorePainter::DrawPenLine(COLORREF colour, int width, DevicePoint from, DevicePoint to)
{
    PushPen(colour, width, PenStyle::Solid);
    m_deviceContext->Polyline({from, to});
    PopPens(1);
}

void CScorePainter::DrawInsertionLine(int x, int32_t position)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int X = DeviceX(x);
    DrawPenLine(kInsertionLineColour, kGuideWidth, {X, YOfFinePosition(position)},
                {X, YOfFinePosition(kInsertionLineBottom)});
}

void CScorePainter::DrawHorizontalGuide(int x, int endX, int32_t position)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int y = YOfFinePosition(position);
    DrawPenLine(kGuideColour, kGuideWidth, {DeviceX(x), y}, {DeviceX(endX), y});
}

void CScorePainter::DrawVerticalGuide(int x, int32_t position, int32_t endPosition)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int X = DeviceX(x);
    DrawPenLine(kGuideColour, kGuideWidth, {X, YOfFinePosition(position)}, {X, YOfFinePosition(endPosition)});
}

// Here x is already a device coordinate, while dy is still scaled. The return value is the box
// around the marker, or a default one when nothing is drawn.
DeviceRect CScorePainter::DrawSystemMarker(int x, int dy)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return {};
    const int y = ClampToInt32(int64_t{YOfPosition(staff->topStep | kPosOwnStaff)} + DeviceLength(dy));
    PushBrush(GetStateColour(-1, kStateHighlighted));
    PushPen(GetStateColour(-1, kStateFullStrength), 0, PenStyle::Solid);
    // A triangle of fixed size pointing right: for x 100 and y 50 its tip is at (97, 50) and its
    // base runs from 43 to 57 at 90.
    m_deviceContext->Polygon({{x - 10, y - 7}, {x - 3, y}, {x - 10, y + 7}});
    PopPens(1);
    PopBrushes(1);
    return {x - 10, y - 7, x - 3, y + 7};
}

void CScorePainter::DrawHandle(CChunkItem& item)
{
    constexpr COLORREF kHandlePen = 0x555555;
    const int x = DeviceX(item.X());
    const int y = YOfFinePosition(item.PositionWord());
    // Stored before the device check, so the item learns its screen position even when nothing can
    // be drawn.
    item.SetScreenPosition(x, y);
    if (!m_deviceContext)
        return;
    PushPen(kHandlePen, 0, PenStyle::Solid);
    PushBrush(GetStateColour(-1, kStateHighlighted));
    // A square 5 units wide at any zoom, from 2 before the point to 3 past it.
    m_deviceContext->Polygon({{x - 2, y - 2}, {x + 3, y - 2}, {x + 3, y + 3}, {x - 2, y + 3}});
    PopBrushes(1);
    PopPens(1);
}

// Draws nothing for an item without a link. Both ends go through the current staff's conversion,
// so that staff must be set first.
void CScorePainter::DrawAnchorLine(const CChunkItem& item)
{
    const CChunkItem* anchor = item.GetLinked();
    if (!anchor || !m_deviceContext)
        return;
    PushPen(GetStateColour(-1, kStateHighlighted), 0, PenStyle::Dot);
    m_deviceContext->Polyline({{DeviceX(item.X()), YOfFinePosition(item.PositionWord())},
                               {DeviceX(anchor->X()), YOfFinePosition(anchor->PositionWord())}});
    PopPens(1);
}

// Replaces the ranges the staff had before; it does not add to them. IsStaffHiddenAt reads them,
// and only for a staff marked hidden. An unknown staff is ignored.
void CScorePainter::SetStaffVisibleRanges(const void* staffObject, const std::vector<StaffXRange>& ranges)
{
    const auto [page, staff] = FindStaffRecord(staffObject);
    if (page >= 0 && staff >= 0)
        m_pages[static_cast<std::size_t>(page)].staves[static_cast<std::size_t>(staff)].visibleRanges = ranges;
}
