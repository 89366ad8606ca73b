// The step "symbol-search" of the sign driver: the page-wide symbol search outside the
// staves, whose candidates the mark checker rates as dynamics and pedal marks.

#include <algorithm>
#include <memory>

#include "recognition/driver/RecognitionProgress.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/MultiRestFinder.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/ZoneScan.h"

int SearchSymbols(SignStageContext& context)
{
    CPageLocalizer& localizer = context.localizer;
    if (!localizer.Bitmap() || !localizer.StaveTableRef())
        return 1;
    CMultiSymbolFinder finder(*localizer.Bitmap(), *localizer.StaveTableRef(), localizer);
    finder.mode = CMultiSymbolFinder::kDriverMode;
    // Option 522 comes from the run's snapshot of the options.
    CMarkChecker checker(localizer, *localizer.StaveTableRef(), context.page.options.pedals, context.engine);
    finder.markChecker = &checker;
    const IRecognitionProgress* job = context.job;
    finder.cancelled = [job] { return job && job->IsCancelled(); };
    finder.Run(context.row);
    return 1;
}

void FindMultiRests(SignStageContext& context, int k, int firstMeasure)
{
    CPageRecognizer& page = context.page;
    const CStaveRecord& stave = page.Staves().records[size_t(k)];
    if (stave.First().lineCount != 5)
        return;
    const BarlineTable& barlines = page.Barlines(k);
    const std::unique_ptr<CRegionTextReader> reader = page.factories.MakeTextReader();
    CMultiRestFinder finder(page.bitmap, stave, reader.get());
    CPageRecognizer::CMeasureBands bands;
    for (int b = firstMeasure; b <= barlines.Count(); ++b) {
        if (!page.ComputeMeasureBands(b, k, barlines, bands))
            continue;
        // The box reaches up over the band above the stave, where the number stands.
        ShortRect box = bands.stave;
        box.top = std::min(bands.above.top, bands.stave.top);
        if (!finder.Test(box))
            continue;
        const LTRBRect rest{finder.left, finder.cut.lineY[1], finder.column, finder.cut.lineY[3] + 1};
        context.localizer.multiRests.AddItem(k, rest, finder.count);
    }
}

void FindJumpSigns(SignStageContext& context, int k, int firstMeasure)
{
    CPageRecognizer& page = context.page;
    const BarlineTable& barlines = page.Barlines(k);
    CPageRecognizer::CMeasureBands bands;
    int rightEdge = 0;
    for (int b = firstMeasure; b <= barlines.Count(); ++b) {
        if (!page.ComputeMeasureBands(b, k, barlines, bands))
            continue;
        bands.values[2] = bands.stave.right;
        // The signs stand over the stave: the box reaches up over the band above it.
        const LTRBRect box{bands.stave.left, std::min(bands.above.top, bands.stave.top), bands.stave.right,
                           bands.stave.bottom};
        context.localizer.ScanMeasureProfiles(k, box, rightEdge);
    }
}

int ScanZones(SignStageContext& context)
{
    const std::unique_ptr<CRegionTextReader> reader = context.page.factories.MakeTextReader();
    context.localizer.zoneScan->Run(reader.get(), context.row);
    return 1;
}
