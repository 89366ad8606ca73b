#pragma once
// A score page drawn for output (paper, PDF, an image file): one page at a
// time with its top left at the device origin, without the sheet, the
// margin frame or any editing mark.

class CScorePage;
class CScorePainter;
class IDeviceContext;

// Device units per 100 page units at a resolution (9144 page units an inch).
double ScaleForDpi(double dpi);

struct PageOutputStyle {
    // Texts black (printing without "Print colors").
    bool monochrome = false;
    bool voiceColouring = true;
    bool rehearsalLetters = false;
};

// The painter is reset to this page alone; it keeps the page's registered
// geometry afterwards for the caller to inspect.
void DrawPageForOutput(CScorePage& page, double dpi, IDeviceContext& dc, CScorePainter& painter,
                       const PageOutputStyle& style = {});
