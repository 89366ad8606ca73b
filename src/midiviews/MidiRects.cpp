/*
 * Works out where the rectangles of the MIDI views lie in pixels, draws them and tells which one,
 * or which edge of one, a point hits. A measure rectangle owns its items and holds document
 * coordinates, while the items store sides relative to it, so painting translates the painter once
 * and hit tests subtract the owner's scaled origin instead. Items report themselves to the view
 * when added and are withdrawn before they are destroyed. The pieces of one event are linked both
 * ways, and highlighting, the document rectangle and the edge codes take those links into account.
 */
#include "midiviews/MidiRects.h"

#include <algorithm>
#include <cstdlib>

#include <QPainter>
#include <QPainterPath>

#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midiviews/MidiViewBase.h"

// The sides themselves still count as hits, and a point beyond them gives 0. Each side has a band
// of tolerance pixels, and two neighbouring bands add up to a corner, such as 3 for left and top.
int RectEdgeCode(const QRect& rect, int x, int y, int tolerance)
{
    // QRect's right and bottom are inclusive pixels; the views' rectangles end one further.
    const int left = rect.left(), top = rect.top(), right = rect.right() + 1, bottom = rect.bottom() + 1;
    if (x < left || x > right || y < top || y > bottom)
        return 0;
    int code = 0;
    if (x <= left + tolerance)
        code |= 1;
    if (x >= right - tolerance)
        code |= 4;
    if (y <= top + tolerance)
        code |= 2;
    if (y >= bottom - tolerance)
        code |= 8;
    // No band hit, or two opposite bands at once, means inside. With left 0, right 4 and tolerance
    // 3, x = 2 sets both 1 and 4, and that 5 becomes 15, so a narrow item can still be moved.
    if (code == 0 || code == 5 || code == 10)
        code = 15;
    return code;
}

static int EdgeCodeOfBox(const CMidiBox& box, int x, int y, int tolerance)
{
    // One is taken off right and bottom because RectEdgeCode adds it back to QRect's inclusive
    // sides.
    return RectEdgeCode(QRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1)), x, y, tolerance);
}

int HitTestScaled(const QRect& rect, int x, int y, int tolerance, double timeScale, double rowScale)
{
    CMidiBox box{ScaledPixel(rect.left() * timeScale), ScaledPixel(rect.top() * rowScale),
                 static_cast<int>((rect.right() + 1) * timeScale), static_cast<int>((rect.bottom() + 1) * rowScale)};
    return EdgeCodeOfBox(box, x, y, tolerance);
}

Qt::CursorShape CursorForEdgeCode(int code)
{
    // Opposite corners share a diagonal: 3 (left, top) and 12 (right, bottom) lean one way, 6 and
    // 9 the other. A miss, code 0, falls to the arrow.
    switch (code) {
    case 1:
    case 4:
        return Qt::SizeHorCursor;
    case 2:
    case 8:
        return Qt::SizeVerCursor;
    case 3:
    case 12:
        return Qt::SizeFDiagCursor;
    case 6:
    case 9:
        return Qt::SizeBDiagCursor;
    case 15:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// ---- CMidiRect

CMidiRect::CMidiRect(CMidiTrackEvent* event, int l, int t, int r, int b)
    : left(l), top(t), right(r), bottom(b), m_event(event)
{
}

// Unlinks both neighbours so that neither keeps a pointer to a destroyed piece. They are not
// joined to each other, so removing a middle piece leaves two separate chains.
CMidiRect::~CMidiRect()
{
    if (m_previous)
        m_previous->m_next = nullptr;
    if (m_next)
        m_next->m_previous = nullptr;
}

// Keeps links mutual: if a->m_next is b, then b->m_previous is a. Both the old neighbour here and
// the old follower of the new piece are released first. With A-B linked, C.SetPrevious(A) leaves B
// without a previous piece and gives A-C. Null only detaches.
void CMidiRect::SetPrevious(CMidiRect* piece)
{
    if (m_previous)
        m_previous->m_next = nullptr;
    m_previous = piece;
    if (piece) {
        if (piece->m_next && piece->m_next != this)
            piece->m_next->m_previous = nullptr;
        piece->m_next = this;
    }
}

void CMidiRect::SetNext(CMidiRect* piece)
{
    if (m_next)
        m_next->m_previous = nullptr;
    m_next = piece;
    if (piece) {
        if (piece->m_previous && piece->m_previous != this)
            piece->m_previous->m_next = nullptr;
        piece->m_previous = this;
    }
}

void CMidiRect::SetHighlight(bool on)
{
    const int step = on ? 1 : -1;
    // A count rather than a flag, so two callers may highlight the same chain and the colour stays
    // until both have switched it off.
    auto apply = [step](CMidiRect* piece) { piece->m_highlight = std::max(0, piece->m_highlight + step); };
    apply(this);
    // The test against this ends the walk if the links lead back to the start.
    for (CMidiRect* p = m_previous; p && p != this; p = p->m_previous)
        apply(p);
    for (CMidiRect* n = m_next; n && n != this; n = n->m_next)
        apply(n);
}

CMidiBox CMidiRect::ScaleRect(double timeScale, double rowScale) const
{
    return {ScaledPixel(left * timeScale), ScaledPixel(top * rowScale), ScaledPixel(right * timeScale),
            ScaledPixel(bottom * rowScale)};
}

CMidiBox CMidiRect::GetDocRect() const
{
    // Each piece is relative to its own measure rectangle, so its sides need that owner's origin
    // before they can be compared. Ticks 1440 to 1920 in a bar at 0 and 0 to 480 in a bar at 1920
    // unite to 1440 to 2400.
    auto absolute = [](const CMidiRect* piece) {
        const int dx = piece->m_owner ? piece->m_owner->left : 0;
        const int dy = piece->m_owner ? piece->m_owner->top : 0;
        return CMidiBox{piece->left + dx, piece->top + dy, piece->right + dx, piece->bottom + dy};
    };
    CMidiBox box = absolute(this);
    auto unite = [&box, &absolute](const CMidiRect* piece) {
        const CMidiBox b = absolute(piece);
        box.left = std::min(box.left, b.left);
        box.top = std::min(box.top, b.top);
        box.right = std::max(box.right, b.right);
        box.bottom = std::max(box.bottom, b.bottom);
    };
    for (const CMidiRect* p = m_previous; p && p != this; p = p->m_previous)
        unite(p);
    for (const CMidiRect* n = m_next; n && n != this; n = n->m_next)
        unite(n);
    return box;
}

QPoint CMidiRect::OwnerOrigin(double timeScale, double rowScale) const
{
    if (!m_owner)
        return {};
    // Scaled and truncated separately from the item's sides, just as CMidiMeasureRect::Draw does
    // for its translation, so that hits agree with the painted pixels.
    return {ScaledPixel(m_owner->left * timeScale), ScaledPixel(m_owner->top * rowScale)};
}

int CMidiRect::HitTestEdges(int x, int y, int tolerance, double timeScale, double rowScale) const
{
    const QPoint origin = OwnerOrigin(timeScale, rowScale);
    int code = HitTestScaled(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), x - origin.x(),
                             y - origin.y(), tolerance, timeScale, rowScale);
    // A side where the event goes on in another piece is no real end of it, so the left or right
    // band there, corners included, counts as inside and offers no resizing.
    if (m_previous && (code & 1))
        code = 15;
    if (m_next && (code & 4))
        code = 15;
    return code;
}

bool CMidiRect::HitTest(int x, int y, double timeScale, double rowScale) const
{
    const QPoint origin = OwnerOrigin(timeScale, rowScale);
    const CMidiBox r = ScaleRect(timeScale, rowScale);
    x -= origin.x();
    y -= origin.y();
    // All four sides are inclusive, so two touching items both claim their shared pixel column.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

QColor CMidiRect::CurrentColour() const
{
    return m_highlight > 0 || (m_event && m_event->IsSelected()) ? highlightColour : fillColour;
}

void CMidiRect::Draw(QPainter& painter, double timeScale, double rowScale, int frameFlag) const
{
    CMidiBox r = ScaleRect(timeScale, rowScale);
    // The last piece ends one pixel early, which leaves a gap before an item that follows
    // directly. A continued piece runs to its full width so that the chain looks unbroken across
    // the bar line.
    if (!m_next)
        r.right -= 1;
    if (r.right > r.left && r.bottom > r.top)
        painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), CurrentColour());
    const bool marked = m_event && m_event->IsMarked();
    if (!frameFlag && !marked)
        return;
    painter.save();
    // An unmarked item is framed with the pen the caller has set, and a marked one is framed even
    // when frameFlag is 0.
    if (marked)
        painter.setPen(QPen(frameColour, 2));
    painter.drawLine(r.left, r.top, r.right, r.top);
    // The vertical lines are left out where a neighbouring piece continues, so the frame encloses
    // the whole chain.
    if (!m_next)
        painter.drawLine(r.right, r.top, r.right, r.bottom);
    painter.drawLine(r.left, r.bottom, r.right, r.bottom);
    if (!m_previous)
        painter.drawLine(r.left, r.top, r.left, r.bottom);
    painter.restore();
}

// ---- CMidiPChRect

bool CMidiPChRect::HitTest(int x, int y, double timeScale, double rowScale) const
{
    const QPoint origin = OwnerOrigin(timeScale, rowScale);
    x -= origin.x();
    y -= origin.y();
    const int x0 = ScaledPixel(left * timeScale);
    const int y0 = ScaledPixel(top * rowScale);
    const int y1 = ScaledPixel(bottom * rowScale);
    const int h = (y1 - y0) / 2;
    // The triangle's half width is half its height, so the lower limit rises two pixels for each
    // pixel away from the centre. With y0 = 0 and y1 = 16, h is 8: at 4 pixels aside the hit ends
    // at y = 8, at 8 pixels only y = 0 is left.
    return x0 - h <= x && x <= x0 + h && y >= y0 && y <= y1 - 2 * std::abs(x0 - x);
}

QRect CMidiPChRect::GetBounds(double timeScale, double rowScale) const
{
    const QPoint origin = OwnerOrigin(timeScale, rowScale);
    const int x0 = ScaledPixel(left * timeScale);
    const int y0 = ScaledPixel(top * rowScale);
    const int y1 = ScaledPixel(bottom * rowScale);
    const int h = (y1 - y0) / 2;
    // The corner points are inclusive in QRect, hence the -1 on the right and bottom.
    return QRect(QPoint(x0 - h, y0), QPoint(x0 + h - 1, y1 - 1)).translated(origin);
}

void CMidiPChRect::Draw(QPainter& painter, double timeScale, double rowScale, int) const
{
    const int x = ScaledPixel(left * timeScale);
    const int y0 = ScaledPixel(top * rowScale);
    const int y1 = ScaledPixel(bottom * rowScale);
    const int h = (y1 - y0) / 2;
    painter.save();
    painter.setBrush(CurrentColour());
    if (GetEvent() && GetEvent()->IsMarked())
        painter.setPen(QPen(frameColour, 2));
    // The tip at the bottom marks the time, and the flat side reaches h pixels to each side of it,
    // so part of the shape lies before the item's left.
    const QPoint triangle[3] = {QPoint(x - h, y0), QPoint(x, y1), QPoint(x + h, y0)};
    painter.drawPolygon(triangle, 3);
    painter.restore();
}

// ---- CMidiMeasureRect

CMidiMeasureRect::CMidiMeasureRect(CMidiMeasure* measure, CMidiViewBase* view, int l, int t, int r, int b)
    : left(l), top(t), right(r), bottom(b), m_measure(measure), m_view(view)
{
}

CMidiMeasureRect::~CMidiMeasureRect()
{
    // Withdraws the items from the view, which therefore has to outlive this rectangle.
    Clear();
}

CMidiRect* CMidiMeasureRect::AddItem(std::unique_ptr<CMidiRect> item)
{
    // The item must not be null. Its owner is set before the view hears of it, and registration
    // uses the raw pointer while item still holds it, before the move. The returned pointer stays
    // valid until Clear.
    item->SetMeasureRect(this);
    if (item->GetEvent() && m_view)
        m_view->AddRect(item->GetEvent(), item.get());
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void CMidiMeasureRect::Clear()
{
    // The view is told while the items still exist; destroying them first would leave it with
    // dangling pointers.
    for (auto& item : m_items)
        if (item->GetEvent() && m_view)
            m_view->RemoveRect(item->GetEvent(), item.get());
    m_items.clear();
}

bool CMidiMeasureRect::Contains(int x, int y, double timeScale, double rowScale) const
{
    const int l = ScaledPixel(left * timeScale), r = ScaledPixel(right * timeScale);
    const int t = ScaledPixel(top * rowScale), b = ScaledPixel(bottom * rowScale);
    // Right and bottom are exclusive here, unlike in the items' HitTest, so a point on the line
    // between two adjoining bars belongs to just one of them.
    return x >= l && x < r && y >= t && y < b;
}

CMidiRect* CMidiMeasureRect::FindItemAt(int x, int y, double timeScale, double rowScale) const
{
    // The first hit in the order of adding wins where items overlap or touch.
    for (const auto& item : m_items)
        if (item->HitTest(x, y, timeScale, rowScale))
            return item.get();
    return nullptr;
}

void CMidiMeasureRect::Draw(QPainter& painter, double timeScale, double rowScale) const
{
    painter.save();
    // Width 0 is a cosmetic pen, one pixel wide at any painter transformation. Unmarked items use
    // it for their frames.
    painter.setPen(QPen(Qt::white, 0));
    if (m_measure && m_measure->RepeatsPreviousBar()) {
        // The sign is placed in document pixels, so it is drawn without the translation that the
        // items need.
        DrawEmptySign(painter, timeScale, rowScale);
    } else {
        painter.translate(ScaledPixel(left * timeScale), ScaledPixel(top * rowScale));
        for (const auto& item : m_items)
            item->Draw(painter, timeScale, rowScale, frameFlag);
    }
    painter.restore();
}

void CMidiMeasureRect::DrawEmptySign(QPainter& painter, double timeScale, double rowScale) const
{
    const int l = ScaledPixel(left * timeScale), r = ScaledPixel(right * timeScale);
    const int t = ScaledPixel(top * rowScale), b = ScaledPixel(bottom * rowScale);
    // Centred in the bar, with a size of a sixteenth of its height: a row 64 pixels high passes 4.
    if (m_view)
        m_view->DrawRepeatSign(painter, (l + r) / 2, (t + b) / 2, (b - t) / 16);
}
