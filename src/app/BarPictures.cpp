/*
 * Paints a small line drawing for a command number, using a handful of shape helpers and one large
 * switch. DrawBarPicture first maps a 24 x 24 grid onto the target box and sets pen and brush, so
 * the helpers and cases work in grid units and never see the real size. Shapes are outlines unless
 * a case sets a brush, and whatever changes the painter's state for one part restores it before
 * the next. The order of drawing matters where a filled shape covers an earlier one.
 */
#include "app/BarPictures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

namespace {

// The pictures draw on a 24 x 24 grid.
void Page(QPainter& p, qreal left = 5, qreal top = 2, qreal width = 14, qreal height = 20)
{
    const qreal fold = 5;
    QPolygonF outline;
    // The outline runs clockwise from the top left and cuts off the top right corner by the size
    // of the fold; the polyline below draws the turned-down flap.
    outline << QPointF(left, top) << QPointF(left + width - fold, top) << QPointF(left + width, top + fold)
            << QPointF(left + width, top + height) << QPointF(left, top + height);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygonF() << QPointF(left + width - fold, top) << QPointF(left + width - fold, top + fold)
                               << QPointF(left + width, top + fold));
}

void StaffLines(QPainter& p, qreal left, qreal right, qreal top, qreal gap, int count = 5)
{
    // Lines start at top and lie gap units apart: top 8 with gap 2.2 gives 8, 10.2, 12.4, 14.6 and
    // 16.8.
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(left, top + i * gap), QPointF(right, top + i * gap));
}

// A filled note head with its stem up.
void Note(QPainter& p, QPointF head, qreal stem = 10)
{
    p.save();
    p.setBrush(p.pen().color());
    // Moving the origin to the head before rotating tilts the ellipse about its own centre instead
    // of swinging it round the grid's corner.
    p.translate(head);
    p.rotate(-20);
    p.drawEllipse(QRectF(-2.6, -1.8, 5.2, 3.6));
    p.restore();
    // Drawn after the restore, so the stem stays upright. It starts just inside the head's right
    // edge (2.3 of 2.6), and its length is counted from the head's centre.
    p.drawLine(QPointF(head.x() + 2.3, head.y() - 0.8), QPointF(head.x() + 2.3, head.y() - stem));
}

void Arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // Runs from the tip back to the tail, so both wings start at the tip and open 35 degrees to
    // either side of the shaft. Their length is 4 however long the shaft is.
    const QLineF line(to, from);
    QLineF wing = line;
    wing.setLength(4);
    wing.setAngle(line.angle() + 35);
    p.drawLine(wing);
    wing.setAngle(line.angle() - 35);
    p.drawLine(wing);
}

// A curved arrow: leftwards for undo, rightwards for redo.
void TurnArrow(QPainter& p, bool right)
{
    p.save();
    if (right) {
        // Translating by 24 and then scaling by -1 maps x to 24 - x, so the arrow's end at 6 moves
        // to 18. In the other order the picture would leave the grid.
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(20, 18);
    path.cubicTo(20, 8, 12, 6, 6, 10);
    p.drawPath(path);
    p.drawPolyline(QPolygonF() << QPointF(5, 5) << QPointF(5.5, 10.5) << QPointF(11, 11));
    p.restore();
}

void Magnifier(QPainter& p, QPointF centre, qreal radius)
{
    p.drawEllipse(centre, radius, radius);
    p.save();
    QPen pen = p.pen();
    // Thickens the handle alone; with the usual 1.5 pen it becomes 2.7 wide.
    pen.setWidthF(pen.widthF() * 1.8);
    p.setPen(pen);
    // The handle leaves at 45 degrees. An offset of 0.72 radius in both directions is about 1.02
    // radius from the centre, so it begins at the rim and does not cross the lens.
    p.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), centre + QPointF(radius * 1.7, radius * 1.7));
    p.restore();
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c)
{
    p.save();
    // Fill and outline share the pen's colour, and the outline adds half the pen's width around
    // the given corners.
    p.setBrush(p.pen().color());
    p.drawPolygon(QPolygonF() << a << b << c);
    p.restore();
}

void Dot(QPainter& p, QPointF centre, qreal radius, const QColor& fill)
{
    p.save();
    // Without an outline the dot has exactly the given radius, whatever pen is in use.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

} // namespace

bool DrawBarPicture(QPainter& p, int command, const QRectF& box, const QColor& ink)
{
    // Paired with the restore at the end. A case must leave by break and not by return, or the
    // caller's painter would keep this transform and pen.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Width and height scale separately, so a box that is not square stretches the picture. The
    // pen scales too: in a 36 x 36 box the factor is 1.5 and a 1.5 line comes out 2.25 wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(ink, 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Lightness runs from 0 to 255. Light ink, above 120, is used for the record dots as well;
    // darker ink gets a real red.
    const QColor red = ink.lightness() > 120 ? ink : QColor(200, 40, 40);
    bool drawn = true;
    switch (command) {
    case 57600: // New
    case 32913: // New MIDI document from the navigator
        Page(p);
        // The two commands share the page, and the MIDI one adds a note to it.
        if (command == 32913)
            Note(p, QPointF(10, 17), 9);
        break;
    case 57601: // Open
    case 32914:
        p.drawPolygon(QPolygonF() << QPointF(2, 6) << QPointF(9, 6) << QPointF(11, 8) << QPointF(20, 8)
                                  << QPointF(20, 19) << QPointF(2, 19));
        // The front flap shares the folder's bottom edge at height 19 and leans to the right,
        // which makes the folder look open.
        p.drawPolyline(QPolygonF() << QPointF(2, 19) << QPointF(6, 11) << QPointF(23, 11) << QPointF(20, 19));
        break;
    case 57603: // Save
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
        p.drawRect(QRectF(7, 3, 10, 6));
        p.drawRect(QRectF(6, 13, 12, 8));
        break;
    case 57635: // Cut
        p.drawEllipse(QPointF(7, 18), 3, 3);
        p.drawEllipse(QPointF(17, 18), 3, 3);
        p.drawLine(QPointF(9, 16), QPointF(17, 3));
        p.drawLine(QPointF(15, 16), QPointF(7, 3));
        break;
    case 57634: // Copy
        p.drawRect(QRectF(3, 3, 11, 14));
        p.save();
        // The front sheet is filled white so that it hides the part of the back sheet it overlaps.
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(9, 7, 11, 14));
        p.restore();
        break;
    case 57637: // Paste
        p.drawRoundedRect(QRectF(4, 4, 16, 18), 1.5, 1.5);
        p.save();
        p.setBrush(ink);
        // The filled clip comes after the board, so it covers the middle of the board's top edge.
        p.drawRoundedRect(QRectF(8, 2, 8, 4), 1, 1);
        p.restore();
        for (qreal y : {11.0, 14.5, 18.0})
            p.drawLine(QPointF(8, y), QPointF(16, y));
        break;
    case 57643: // Undo
    case 57644: // Redo
        TurnArrow(p, command == 57644);
        break;
    case 32867: // Scan
        p.drawRoundedRect(QRectF(2, 11, 20, 8), 1.5, 1.5);
        p.drawLine(QPointF(4, 11), QPointF(8, 4));
        p.drawLine(QPointF(8, 4), QPointF(20, 4));
        p.drawLine(QPointF(5, 15), QPointF(19, 15));
        break;
    case 32863: // Recognise a page
        Page(p);
        StaffLines(p, 7, 17, 8, 2.2);
        Note(p, QPointF(11, 14.5), 7);
        break;
    case 375: // Zoom
    case 34109: // Print preview
        // Preview draws the page first and a smaller lens over it. The lens has no fill, so the
        // page's lines show through.
        if (command == 34109)
            Page(p, 3, 2, 13, 18);
        Magnifier(p, command == 34109 ? QPointF(14, 13) : QPointF(10, 10), command == 34109 ? 4.5 : 6);
        break;
    case 33207: // Hand
        p.drawRoundedRect(QRectF(6, 11, 12, 10), 3, 3);
        for (int f = 0; f < 4; ++f)
            p.drawRoundedRect(QRectF(6.2 + f * 3, f == 0 || f == 3 ? 6 : 4, 2.4, 8), 1.2, 1.2);
        p.drawLine(QPointF(6, 14), QPointF(3, 10));
        break;
    case 32928: { // Reset tools and palettes
        QPainterPath path;
        // Moves to the start of the arc first; otherwise arcTo would join it to the path's origin
        // with a straight line. The sweep of 300 degrees from 60 leaves a gap at the upper right,
        // where the arrowhead sits.
        path.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        path.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.drawPath(path);
        Triangle(p, QPointF(15, 2.5), QPointF(20.5, 6), QPointF(14.5, 9));
        break;
    }
    case 57651: // Tile
        // Boxes of 8 placed 9.5 apart start at 3 and 12.5, which leaves 1.5 between them.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                p.drawRect(QRectF(3 + column * 9.5, 3 + row * 9.5, 8, 8));
        break;
    case 32807: // Previous page
        Triangle(p, QPointF(18, 5), QPointF(18, 19), QPointF(8, 12));
        p.drawLine(QPointF(6, 5), QPointF(6, 19));
        break;
    case 32808: // Next page
        // The mirror image of the previous-page picture about x = 12, so a change to one needs the
        // same change in the other.
        Triangle(p, QPointF(6, 5), QPointF(6, 19), QPointF(16, 12));
        p.drawLine(QPointF(18, 5), QPointF(18, 19));
        break;
    case 32872: // Playback console
        for (int k = 0; k < 3; ++k) {
            const qreal x = 6 + k * 6;
            p.drawLine(QPointF(x, 3), QPointF(x, 21));
            p.save();
            p.setBrush(ink);
            // The knobs sit at heights 13, 6 and 10 from left to right, so the three sliders look
            // set differently.
            p.drawRect(QRectF(x - 2.5, k == 1 ? 6 : k == 0 ? 13 : 10, 5, 3));
            p.restore();
        }
        break;
    case 32925: // Save as MusicXML: a page with a note and an arrow out of it
        Page(p, 2, 2, 13, 18);
        Note(p, QPointF(7, 15), 8);
        p.drawLine(QPointF(14, 15), QPointF(22, 15));
        p.drawPolyline(QPolygonF() << QPointF(19, 12) << QPointF(22, 15) << QPointF(19, 18));
        break;
    case 32809: // Plug-ins
        p.drawRoundedRect(QRectF(5, 9, 14, 10), 2, 2);
        p.drawLine(QPointF(9, 9), QPointF(9, 3));
        p.drawLine(QPointF(15, 9), QPointF(15, 3));
        p.drawLine(QPointF(12, 19), QPointF(12, 23));
        break;
    case 32853: // Unify
        // Two pairs of lines, at 6 and 9 and at 15 and 18, with an arrow coming down to the upper
        // pair.
        StaffLines(p, 3, 21, 6, 3, 2);
        StaffLines(p, 3, 21, 15, 3, 2);
        Arrow(p, QPointF(12, 1), QPointF(12, 9));
        break;
    case 32819: // System manager: a system of two staves
        // Four lines per staff, at 4 to 10 and at 14 to 20. The upright line from 4 to 20 joins
        // the first to the last, so it has to move with them.
        StaffLines(p, 6, 21, 4, 2, 4);
        StaffLines(p, 6, 21, 14, 2, 4);
        p.drawLine(QPointF(6, 4), QPointF(6, 20));
        p.drawPolyline(QPolygonF() << QPointF(5, 3) << QPointF(3, 3) << QPointF(3, 21) << QPointF(5, 21));
        break;
    case 32820: // Score structure: a grid of parts and bars
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
        p.drawLine(QPointF(15, 4), QPointF(15, 20));
        p.drawLine(QPointF(3, 9.3), QPointF(21, 9.3));
        p.drawLine(QPointF(3, 14.6), QPointF(21, 14.6));
        break;
    case 32818: // Page setup
        Page(p, 4, 2, 16, 20);
        p.save();
        // A thinner dashed pen marks the margins inside the page; the restore brings the solid pen
        // back.
        p.setPen(QPen(ink, 0.8, Qt::DashLine));
        p.drawRect(QRectF(7, 6, 10, 13));
        p.restore();
        break;
    case 33134: // Karaoke: a microphone
        p.drawRoundedRect(QRectF(9, 2, 6, 11), 3, 3);
        // Angles for drawArc are in sixteenths of a degree and run anticlockwise. Half a turn from
        // 180 degrees passes through the bottom, at height 16, where the stand begins.
        p.drawArc(QRectF(6, 6, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 16), QPointF(12, 21));
        p.drawLine(QPointF(8, 21), QPointF(16, 21));
        break;
    case 22411: // New view
    case 33133: // Track overview
        p.drawRect(QRectF(2, 4, 20, 16));
        p.drawLine(QPointF(2, 8), QPointF(22, 8));
        // The window frame and title line are common to both commands. One adds a divider, the
        // other two filled bars at different heights.
        if (command == 22411) {
            p.drawLine(QPointF(10, 8), QPointF(10, 20));
        } else {
            p.save();
            p.setBrush(ink);
            p.drawRect(QRectF(4, 10, 7, 2.5));
            p.drawRect(QRectF(12, 14, 8, 2.5));
            p.restore();
        }
        break;
    case 33131: // Piano roll
        p.drawRect(QRectF(2, 3, 6, 18));
        for (qreal y : {7.0, 11.0, 15.0})
            p.drawLine(QPointF(2, y), QPointF(6, y));
        p.save();
        p.setBrush(ink);
        p.drawRect(QRectF(10, 5, 6, 2.5));
        p.drawRect(QRectF(13, 11, 8, 2.5));
        p.drawRect(QRectF(10, 16, 5, 2.5));
        p.restore();
        break;
    case 33132: // Event list
        for (int k = 0; k < 5; ++k) {
            p.drawLine(QPointF(3, 4 + k * 4), QPointF(6, 4 + k * 4));
            p.drawLine(QPointF(9, 4 + k * 4), QPointF(21, 4 + k * 4));
        }
        break;
    case 22442: // Record
    case 1174:
        Dot(p, QPointF(12, 12), 7, red);
        break;
    case 33176: // Record a new track
        // Smaller than the plain record dot and moved down and left, to make room for the plus
        // sign.
        Dot(p, QPointF(10, 13), 6.5, red);
        p.drawLine(QPointF(19, 2), QPointF(19, 10));
        p.drawLine(QPointF(15, 6), QPointF(23, 6));
        break;
    case 1171: // Rewind
        // The two triangles meet at x = 12: the tip of the right one touches the back of the left
        // one.
        Triangle(p, QPointF(12, 6), QPointF(12, 18), QPointF(4, 12));
        Triangle(p, QPointF(20, 6), QPointF(20, 18), QPointF(12, 12));
        break;
    case 1172: // Stop
        p.save();
        p.setBrush(ink);
        p.drawRect(QRectF(6, 6, 12, 12));
        p.restore();
        break;
    case 1173: // Play
        Triangle(p, QPointF(7, 4), QPointF(7, 20), QPointF(20, 12));
        break;
    case 33186: // Properties
        p.drawEllipse(QPointF(12, 12), 9, 9);
        Dot(p, QPointF(12, 7), 1.3, ink);
        p.drawLine(QPointF(12, 10.5), QPointF(12, 17.5));
        break;
    case 32855: // Select: the pointer
    case 371:
        p.save();
        p.setBrush(QColor(255, 255, 255));
        p.drawPolygon(QPolygonF() << QPointF(6, 2) << QPointF(6, 19) << QPointF(10, 15) << QPointF(13, 21)
                                  << QPointF(16, 20) << QPointF(13, 14) << QPointF(18, 14));
        p.restore();
        break;
    case 32834: // Insert: a pencil
        p.drawPolygon(QPolygonF() << QPointF(4, 20) << QPointF(5, 15) << QPointF(16, 4) << QPointF(20, 8)
                                  << QPointF(9, 19));
        p.drawLine(QPointF(14, 6), QPointF(18, 10));
        break;
    case 32836: // Delete: an eraser
    case 365:
    case 22460:
        p.save();
        p.translate(12, 12);
        // The eraser is laid out around the origin, so after the move to (12, 12) it turns about
        // the grid's centre; a negative angle turns it anticlockwise.
        p.rotate(-40);
        p.drawRect(QRectF(-9, -4.5, 18, 9));
        p.drawLine(QPointF(-2, -4.5), QPointF(-2, 4.5));
        p.restore();
        break;
    case 32851: // Transpose
        Note(p, QPointF(8, 16), 10);
        // The arrows start at 11 and 13 and point away from each other, leaving a small gap
        // between their tails.
        Arrow(p, QPointF(18, 11), QPointF(18, 2));
        Arrow(p, QPointF(18, 13), QPointF(18, 22));
        break;
    case 63505: // Spacing
        p.drawLine(QPointF(3, 4), QPointF(3, 20));
        p.drawLine(QPointF(21, 4), QPointF(21, 20));
        Arrow(p, QPointF(12, 12), QPointF(5, 12));
        Arrow(p, QPointF(12, 12), QPointF(19, 12));
        break;
    case 63506: { // Beam
        Note(p, QPointF(6, 19), 14);
        Note(p, QPointF(16, 17), 13);
        p.save();
        p.setBrush(ink);
        // The upper corners are the stem ends from the two notes: 6 + 2.3 = 8.3 at 19 - 14 = 5,
        // and 16 + 2.3 = 18.3 at 17 - 13 = 4. Moving a note or changing its stem means moving the
        // beam as well.
        p.drawPolygon(QPolygonF() << QPointF(8.3, 5) << QPointF(18.3, 4) << QPointF(18.3, 6.8) << QPointF(8.3, 7.8));
        p.restore();
        break;
    }
    case 33159: // Hide: a struck-out eye
        p.drawEllipse(QRectF(3, 8, 18, 8));
        Dot(p, QPointF(12, 12), 2.5, ink);
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    case 33174: // Drum track
    case 32883:
        p.drawEllipse(QRectF(4, 8, 16, 5));
        p.drawLine(QPointF(4, 10.5), QPointF(4, 18));
        p.drawLine(QPointF(20, 10.5), QPointF(20, 18));
        // Draws just the lower half of the bottom rim. The sides above start at 10.5, the middle
        // height of the top ellipse, where it is widest.
        p.drawArc(QRectF(4, 15, 16, 5), 180 * 16, 180 * 16);
        p.drawLine(QPointF(8, 2), QPointF(12, 9));
        p.drawLine(QPointF(17, 2), QPointF(14, 9));
        break;
    case 32988: // Velocity curve: a crescendo wedge
        p.drawLine(QPointF(3, 12), QPointF(21, 5));
        p.drawLine(QPointF(3, 12), QPointF(21, 19));
        break;
    case 32989: // Tempo: a metronome
        p.drawPolygon(QPolygonF() << QPointF(8, 3) << QPointF(16, 3) << QPointF(20, 21) << QPointF(4, 21));
        p.drawLine(QPointF(12, 17), QPointF(17, 6));
        p.drawLine(QPointF(6, 17), QPointF(18, 17));
        break;
    case 142: // Rotate left
    case 143: // Rotate right
    {
        p.save();
        // Rotate right is the same drawing mirrored, with x becoming 24 - x.
        if (command == 143) {
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        QPainterPath path;
        path.arcMoveTo(QRectF(5, 5, 14, 14), 90);
        // A negative sweep runs clockwise: from the top through right and bottom to the left side,
        // leaving the upper left open. The arrowhead sits at the arc's start and points left, into
        // that gap.
        path.arcTo(QRectF(5, 5, 14, 14), 90, -270);
        p.drawPath(path);
        Triangle(p, QPointF(12, 2), QPointF(12, 8), QPointF(7, 5));
        p.restore();
        break;
    }
    case 32805: // Crop
        // The two corner pieces cross at (6, 6) and (18, 18), which frames the cropped area.
        p.drawPolyline(QPolygonF() << QPointF(6, 2) << QPointF(6, 18) << QPointF(22, 18));
        p.drawPolyline(QPolygonF() << QPointF(2, 6) << QPointF(18, 6) << QPointF(18, 22));
        break;
    case 373: // Brush
        p.drawLine(QPointF(20, 3), QPointF(11, 12));
        p.save();
        p.setBrush(ink);
        p.drawEllipse(QRectF(4, 12, 8, 8));
        p.restore();
        break;
    case 372: // Line
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        Dot(p, QPointF(4, 20), 1.8, ink);
        Dot(p, QPointF(20, 4), 1.8, ink);
        break;
    case 32771: // Invert
        p.drawRect(QRectF(3, 3, 18, 18));
        p.save();
        p.setBrush(ink);
        // Fills the half above the diagonal, so that the square shows both tones.
        p.drawPolygon(QPolygonF() << QPointF(3, 3) << QPointF(21, 3) << QPointF(3, 21));
        p.restore();
        break;
    default:
        // Nothing has been painted at this point, and control still passes through the restore
        // below.
        drawn = false;
        break;
    }
    p.restore();
    return drawn;
}
