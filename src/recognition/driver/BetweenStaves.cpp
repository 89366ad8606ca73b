// Stage 18's between-staves analysis with the run's engine, text reader and
// tuplet option.

#include <memory>

#include "recognition/driver/RecognitionRun.h"
#include "recognition/driver/SignDriver.h"
#include "recognition/localisers/LocExceptions.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveGapAnalyzer.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/RecognitionFactories.h"

int AnalyseBetweenStaves(SignStageContext& context) {
    CPageLocalizer& loc = context.localizer;
    if (!loc.gapAnalyzer) return 1;
    CStaveGapAnalyzer& gap = *loc.gapAnalyzer;
    std::unique_ptr<CRegionTextReader> reader = context.page.factories.MakeTextReader();
    gap.settings.tuplets = context.info.tupletOption;
    gap.settings.engine = context.engine;
    gap.settings.reader = reader.get();
    try {
        loc.AnalyzeStaveGaps();
        loc.CollectFingerings();
        loc.SeparateFingeringsFromTuplets();
    } catch (const CLocExc&) {
        // A localiser failure ends the pass with what was found.
    }
    // Neither outlives the page.
    gap.settings.reader = nullptr;
    gap.settings.engine = nullptr;
    return 1;
}
