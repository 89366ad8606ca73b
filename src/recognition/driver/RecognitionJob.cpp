/*
 * Measures the paper size of a page list and runs recognition of that list into a fresh score of
 * the document. The measured size stays in the list, where the run reads it while preparing pages,
 * so measuring has to come before recognition. The summary is filled on success and left untouched
 * otherwise.
 */
#include "recognition/driver/RecognitionJob.h"

#include <algorithm>
#include <cmath>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "score/Score.h"
#include "score/edit/ScoreDocModel.h"

namespace {

// Rounds to the nearest whole number: 11811 pixels per metre give 299.9994, and adding 0.5 before
// truncating makes that 300.
int DotsPerInch(int32_t pelsPerMeter)
{
    return int(std::trunc(pelsPerMeter * 0.0254 + 0.5));
}

} // namespace

void MeasureLargestPageSize(CRecogList& list)
{
    for (size_t i = 0; i < list.Count(); ++i) {
        CRecogItem* item = list.At(i);
        // From the page's header: the pages are loaded as the run takes them.
        int width = 0, height = 0;
        int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
        if (!item || item->IsGroup() || item->PageNumber() < 1
            || GetImagePageSize(item->FileName().c_str(), item->PageNumber() - 1, &width, &height, &xPelsPerMeter,
                                &yPelsPerMeter)
                   != IMAGE_OK)
            continue;
        const int x = DotsPerInch(xPelsPerMeter);
        const int y = DotsPerInch(yPelsPerMeter);
        if (x < 200 || x > 1200 || y < 200 || y > 1200)
            continue;
        // Width and height are raised separately, so the two maxima may come from different pages.
        // 2550 by 3300 pixels at 300 dpi count as 8.5 by 11 inches.
        list.paperWidth = std::max(list.paperWidth, double(width) / x);
        list.paperHeight = std::max(list.paperHeight, double(height) / y);
    }
}

bool RecognizeIntoNewScore(IRecognitionProgress& job, CScoreDocModel& document, CRecogList* pages,
                           CWordDictionary* dictionary, const RecognitionOptions& options, RecogSummary* summary)
{
    const int count = pages ? pages->PageCount() : 0;
    // The total is the page count: the job ends at 100 %.
    job.SetFinishedPages(0, std::max(1, count));
    // The score is replaced before the run starts, so the document holds the new one even when the
    // run returns false.
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), pages, dictionary, options);
    const bool result = run.RunRecognition(job);
    if (result && summary)
        run.GetSummary(*summary);
    return result;
}
