/*
 * Draws one page to a device context by scaling and resetting the painter, registering the page's
 * geometry, and only then updating line positions and drawing between BeginDrawing and EndDrawing.
 */
#include "layout/PageOutput.h"

#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/PageFormat.h"

double ScaleForDpi(double dpi)
{
    // At 9144 units an inch, 914.4 dpi gives a scale of 10.
    return dpi * 100.0 / kPageUnitsPerInch;
}

void DrawPageForOutput(CScorePage& page, double dpi, IDeviceContext& dc, CScorePainter& painter,
                       const PageOutputStyle& style)
{
    painter.SetScale(ScaleForDpi(dpi));
    painter.Reset(kArrangeOneAtATime);
    page.RegisterGeometry(painter);
    painter.GetAverageStaffSpace();
    painter.BeginDrawing(&dc, style.monochrome, true);
    painter.SetRehearsalLetters(style.rehearsalLetters);
    painter.SetVoiceColouring(style.voiceColouring);
    page.UpdateLinePositions(painter);
    // No controller: the staves draw as for print (flags 8 or 128 by "Print colors").
    page.Draw(painter, nullptr);
    painter.EndDrawing();
}
