#pragma once
// Pictures of the control bars' commands, drawn in a 24 x 24 box.

class QColor;
class QPainter;
class QRectF;

// Draws the command's picture into `box` in `ink`; false when the command
// has none (its button then shows its caption alone).
bool DrawBarPicture(QPainter& painter, int command, const QRectF& box, const QColor& ink);
