#pragma once
// Drawing over a page for the page tools: the page in grey, the staves'
// line samples, system links, barlines and, given a localiser container,
// every manager's items.

#include <cstdint>
#include <vector>

class CPageLocalizer;
class CPageRecognizer;
class QImage;

// The page (bits: bottom-up rows, a set bit ink) with the staves and barlines drawn over it.
QImage DrawPageOverlay(const std::vector<uint8_t>& bits, CPageRecognizer& page);
// Every manager's items as outlined rectangles, one colour per manager.
void DrawLocatedItems(QImage& image, const CPageLocalizer& localizer);
// Saves as PNG; false when the file cannot be written.
bool SaveOverlay(const QImage& image, const char* path);
