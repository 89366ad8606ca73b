/*
 * Prints the pages of one part through a QPainter, either on a printer or into a PDF file. Both
 * routes make one score painter for the whole run, hand a callback to the platform's page loop and
 * end in the same page-drawing helper; they differ in how a page's size and resolution are found.
 * The style that steers colours and letters is derived separately from settings and reaches the
 * drawing inside the output description.
 */
#include "app/ScorePrinting.h"

#include <QPainter>
#include <QPrinter>

#include "score/edit/ScoreDocModel.h"
#include "layout/LayoutSettings.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/ui/PagePrinting.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kVoiceColouring = 160, kRehearsalStyle = 8224;

// A part without a score still gets a painter, with no text styles and no document model.
std::unique_ptr<CScorePainter> MakePainter(const CPart* part)
{
    const CScore* score = part ? part->GetScore() : nullptr;
    auto painter = std::make_unique<CScorePainter>(score ? &score->GetTextStyles() : nullptr);
    if (score)
        painter->SetDocumentModel(score->GetDocument());
    return painter;
}

// Draws page `index` of the part at `dpi` with its top left at the painter's origin.
bool DrawPartPage(QPainter& qpainter, const ScoreOutput& output, CScorePainter& painter, int index, double dpi)
{
    CScorePage* page = output.part->GetPage(index);
    if (!page || dpi <= 0)
        return false;
    CQtDeviceContext dc(qpainter, output.shapes);
    DrawPageForOutput(*page, dpi, dc, painter, output.style);
    return true;
}

} // namespace

PageOutputStyle ScoreOutputStyle(const CPart& part, const IPropertiesOwner* app, const IPropertiesOwner* document)
{
    const CScore* score = part.GetScore();
    PageOutputStyle style;
    // The staves read "Print colors" from the document model: the texts follow the same switch.
    style.monochrome =
        CScoreDocModel::ModelSettingOf(score ? score->GetDocument() : nullptr, layout_settings::kPrintColours) == 0;
    // The low two bits decide: 0 or 4 turns voice colours off, 1, 2, 3 or 5 turns them on. Without
    // an application they stay on.
    style.voiceColouring = !app || (app->GetSettingDword(kVoiceColouring) & 3) != 0;
    style.rehearsalLetters = document && document->GetPrefInt(kRehearsalStyle) == 1;
    return style;
}

bool PrintPartPages(QPrinter& printer, const ScoreOutput& output, int first, int last)
{
    // The callback below uses the part unchecked and relies on this test.
    if (!output.part || output.part->GetPageCount() < 1)
        return false;
    const std::unique_ptr<CScorePainter> painter = MakePainter(output.part);
    return PrintPageRange(printer, output.part->GetPageCount(), first, last,
                          [&](QPainter& qpainter, const QRect& drawRect, int index) {
                              const CScorePage* page = output.part->GetPage(index);
                              if (!page)
                                  return;
                              const int width = page->GetPaperWidth(), height = page->GetPaperHeight();
                              const QRect target = PrintedPageRect(width, height, drawRect);
                              if (target.isEmpty())
                                  return;
                              // The clip is set before the shift because it is given in unshifted
                              // coordinates. With a target at (100, 50), setting it afterwards
                              // would clip from (200, 100).
                              qpainter.setClipRect(target);
                              qpainter.translate(target.topLeft());
                              // The resolution at which the paper width fills the target: 8 inches
                              // of paper across 4800 device pixels gives 600.
                              DrawPartPage(qpainter, output, *painter, index,
                                           double(target.width()) * kPageUnitsPerInch / width);
                          });
}

bool SavePartAsPdf(const std::string& path, const ScoreOutput& output)
{
    CPart* part = output.part;
    const std::unique_ptr<CScorePainter> painter = MakePainter(part);
    PdfPages pages;
    // A null part counts zero pages, so the callbacks have no valid index at which to use it.
    pages.count = part ? part->GetPageCount() : 0;
    // Must stay equal to the resolution passed to the drawing below, or the music would not match
    // the page size.
    pages.resolution = kPdfDrawingDpi;
    pages.sizeInches = [part](int index) {
        const CScorePage* page = part->GetPage(index);
        return page ? QSizeF(double(page->GetPaperWidth()) / kPageUnitsPerInch,
                             double(page->GetPaperHeight()) / kPageUnitsPerInch)
                    : QSizeF();
    };
    pages.draw = [&](QPainter& qpainter, int index) {
        return DrawPartPage(qpainter, output, *painter, index, kPdfDrawingDpi);
    };
    return WritePdfPages(path, pages);
}
