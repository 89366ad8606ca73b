// Stage 10 of the sign driver: the page-wide symbol search outside the
// staves, whose candidates the mark checker rates as dynamics and pedal marks.

#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/SignDriver.h"
#include "recognition/localisers/MarkChecker.h"
#include "recognition/localisers/MultiSymbolFinder.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageRecognizer.h"

int SearchSymbols(SignStageContext& context) {
    CPageLocalizer& localizer = context.localizer;
    if (!localizer.Bitmap() || !localizer.StaveTableRef()) return 1;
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
