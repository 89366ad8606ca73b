#include "recognition/driver/RecognitionJob.h"

#include <algorithm>
#include <cmath>

#include "score/edit/ScoreDocModel.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "score/Score.h"

namespace {

int DotsPerInch(int32_t pelsPerMeter) { return int(std::trunc(pelsPerMeter * 0.0254 + 0.5)); }

}  // namespace

void MeasureLargestPageSize(CRecogList& list) {
    for (size_t i = 0; i < list.Count(); ++i) {
        CRecogItem* item = list.At(i);
        // Loaded as the run takes them: the grey page inverted.
        if (!item || item->IsGroup() || !item->LoadImages(true, true)) continue;
        const BITMAPINFOHEADER* header = GetImageHeader(item->Bilevel());
        if (!header) continue;
        const int x = DotsPerInch(header->biXPelsPerMeter);
        const int y = DotsPerInch(header->biYPelsPerMeter);
        if (x < 200 || x > 1200 || y < 200 || y > 1200) continue;
        list.paperWidth = std::max(list.paperWidth, double(header->biWidth) / x);
        list.paperHeight = std::max(list.paperHeight, double(std::abs(header->biHeight)) / y);
    }
}

bool RecognizeIntoNewScore(IRecognitionProgress& job, CScoreDocModel& document, CRecogList* pages,
                           CWordDictionary* dictionary, const RecognitionOptions& options, RecogSummary* summary) {
    const int count = pages ? pages->PageCount() : 0;
    // The total is the page count: the job ends at 100 %.
    job.SetFinishedPages(0, std::max(1, count));
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), pages, dictionary, options);
    const bool result = run.RunRecognition(job);
    if (result && summary) run.GetSummary(*summary);
    return result;
}
