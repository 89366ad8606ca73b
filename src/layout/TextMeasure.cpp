/*
 * Measures free texts and lyric syllables and stores the sizes in their chunks. The MeasureTexts
 * overloads walk down from score to part, system and measure, where a chunk's tag decides between
 * MeasureText and MeasureLyrics. Each measured text gets a short-lived CTextDataDrawer at the
 * fixed scale 100, so the painter's own scale does not enter the sizes. MeasureTextsWithFirstView
 * starts the same walk with a device borrowed from the document's first view.
 */
#include "layout/TextMeasure.h"

#include "layout/ScorePainter.h"
#include "layout/TextDataDrawer.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/ScoreDocModel.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TextLines.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kLyricStyle = 1;

} // namespace

void MeasureText(CTextChunk& text, const CScorePainter& painter)
{
    CTextDataDrawer drawer(painter.GetDC(), &text.GetContent(), painter.GetTextStyles(), 100.0, false);
    const int width = drawer.GetMaxLineWidth();
    text.SetMeasuredSize(width, drawer.GetTextHeight());
}

void MeasureLyrics(CVerticalEventChunk& column, const CScorePainter& painter)
{
    for (int line = 0; line < column.GetLyricCount(); ++line) {
        const CLyricRecord& record = column.GetLyrics()[static_cast<std::size_t>(line)];
        if (record.empty) {
            // Written even for an empty record, so that a width from an earlier pass does not
            // remain.
            column.SetLyricWidth(line, 0);
            continue;
        }
        const CTextLines lines({record.text}, kLyricStyle);
        CTextDataDrawer drawer(painter.GetDC(), &lines, painter.GetTextStyles(), 100.0, true);
        column.SetLyricWidth(line, drawer.GetLineWidth(0));
    }
}

void MeasureTexts(CMeasure& measure, const CScorePainter& painter)
{
    measure.UpdateLyricLineCount();
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        // The tag stands in for a type check: the static casts are valid only while a tag belongs
        // to one chunk class.
        if (chunk->GetTag() == CTextChunk::kTag)
            MeasureText(static_cast<CTextChunk&>(*chunk), painter);
        else if (chunk->GetTag() == CVerticalEventChunk::kTag)
            MeasureLyrics(static_cast<CVerticalEventChunk&>(*chunk), painter);
    }
}

void MeasureTexts(CSystem& system, const CScorePainter& painter)
{
    for (int n = 0; n < system.GetMeasureCount(); ++n)
        if (CMeasure* measure = system.GetMeasure(n))
            MeasureTexts(*measure, painter);
}

void MeasureTexts(CPart& part, const CScorePainter& painter)
{
    CSystemManager& grid = part.GetSystemManager();
    for (int n = 0; n < grid.GetSystemCount(); ++n)
        if (CSystem* system = grid.GetSystem(n))
            MeasureTexts(*system, painter);
}

void MeasureTexts(CScore& score, const CScorePainter& painter)
{
    for (int p = 0; p < score.GetPartCount(); ++p)
        if (CPart* part = score.GetPart(p))
            MeasureTexts(*part, painter);
}

bool MeasureTextsWithFirstView(CScore& score)
{
    CScoreDocModel* document = score.GetDocument();
    IFirstViewDevice* view = document ? document->GetFirstViewDevice() : nullptr;
    IDeviceContext* dc = view ? view->AcquireDeviceContext() : nullptr;
    if (!dc)
        return false;
    CScorePainter painter(&score.GetTextStyles());
    painter.SetDocumentModel(document);
    painter.BeginDrawing(dc, false, false);
    MeasureTexts(score, painter);
    // Drawing ends before the device goes back to the view, as the painter works on it until then.
    painter.EndDrawing();
    view->ReleaseDeviceContext(dc);
    return true;
}
