#pragma once
// The frame shown in place of a page image that is not loaded.

class CPageImage;
class CScorePainter;
class QImage;

// The frame of the given device size, outlined black on white, with the
// "Image not found." text naming the file and page, on the painter's device.
void PaintMissingPageImage(CScorePainter& painter, const CPageImage& image, int width, int height);
// The same on a canvas of the display size, through a painter of its own.
void DrawMissingPageImage(QImage& canvas, const CPageImage& image);
