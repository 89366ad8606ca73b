#pragma once
// Every page of a score drawn on the recording device, written out as text,
// so that two layouts of one score can be compared as a whole.

#include <sstream>
#include <string>

#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/Score.h"

inline std::string PagesDrawn(CScore& score)
{
    CScorePainter painter(&score.GetTextStyles());
    painter.SetDocumentModel(score.GetDocument());
    painter.SetScale(100.0);
    painter.Reset(kArrangeOneAtATime);
    CRecordingDeviceContext dc;
    std::ostringstream out;
    for (CScorePage* page : score.GetAllPages()) {
        page->RegisterGeometry(painter);
        painter.BeginDrawing(&dc, false, true);
        page->Draw(painter, nullptr);
        painter.EndDrawing();
        out << "page " << page->GetPageNumberInScore() << " lines " << page->GetLineCount() << '\n';
        for (const RecordedPrimitive& drawn : dc.Primitives()) {
            out << drawn.kind << ' ' << drawn.rect.left << ',' << drawn.rect.top << ',' << drawn.rect.right << ','
                << drawn.rect.bottom << ' ' << drawn.text << ' ' << drawn.colour << ' ' << drawn.textColour << ':';
            for (const DevicePoint& point : drawn.points)
                out << ' ' << point.x << ',' << point.y;
            for (int glyph : drawn.glyphs)
                out << ' ' << glyph;
            out << '\n';
        }
        dc.Clear();
    }
    return out.str();
}
