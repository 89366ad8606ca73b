// The "remaining-symbols" step's last symbols: arpeggio pieces, trills and measure repeats in the
// symbol finder, the tablature fret numbers (option 531), and the page symbol
// set over whatever is still unexplained.

#include <algorithm>
#include <memory>

#include <CImg.h>

#include "recognition/driver/RecognitionRun.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/ChordDiagrams.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/MeasureRepeatTest.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/PageSymbolSet.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/StaveLineRuns.h"
#include "recognition/signs/TabulatureReader.h"
#include "recognition/signs/TrillChecker.h"
#include "recognition/text/TextRecognizer.h"

// The list is cleared before the text check, so a run without recognised text leaves it empty
// instead of holding the words of an earlier call.
void CollectWordBoxes(SignStageContext& context, std::vector<LTRBRect>& words)
{
    words.clear();
    if (!context.text)
        return;
    for (const CTextLine& line : context.text->GetTextBoxList())
        for (const CTextItem& word : line.GetWords())
            words.push_back(word.rect);
}

RemainingSymbolFinders::RemainingSymbolFinders(SignStageContext& context) : context(context)
{
    CollectWordBoxes(context, words);
    // The trill finder is given the address of the words member, so the vector is filled first and
    // has to stay in place while the finder lives. Null tells it that there was no text at all,
    // which an empty list would not.
    trills = std::make_unique<CTrillFinder>(context.localizer, context.engine, context.text ? &words : nullptr);
    repeats = std::make_unique<CMeasureRepeatFinder>(context.localizer, context.engine);
}

RemainingSymbolFinders::~RemainingSymbolFinders() = default;

// Lends raw pointers: the trill and measure repeat finders stay owned by this object and the
// arpeggio lines by the localizer, so both must outlive the finder's use of them.
void RemainingSymbolFinders::Attach(CMultiSymbolFinder& finder)
{
    finder.arpeggioLines = context.localizer.arpeggios.get();
    finder.trillFinder = trills.get();
    finder.repeatFinder = repeats.get();
}

void ReadTabulature(SignStageContext& context)
{
    CPageLocalizer& localizer = context.localizer;
    // The flag is copied from the option before the early return, so the localizer holds the
    // current choice even when nothing is read.
    localizer.readTabulature = context.page.options.layoutStaveFinder;
    if (!localizer.readTabulature || !localizer.tabulature)
        return;
    const std::unique_ptr<CRegionTextReader> reader = context.page.factories.MakeTextReader();
    localizer.tabulature->Run(context.page.BarlineTables().data(), reader.get(), context.row);
}

void PlaceRemainingSymbols(SignStageContext& context)
{
    CPageLocalizer& localizer = context.localizer;
    if (!localizer.Bitmap() || localizer.GetStaveCount() <= 0)
        return;
    // The line runs, the mask and the line boxes are locals lent to the set by address; declared
    // before it, they are destroyed after it.
    CStaveLineRuns lineRuns(&localizer);
    lineRuns.Build(*localizer.Bitmap());
    // The page as masked: the located symbols are gone from it.
    tessel::Image mask = TraceImageOf(*localizer.Bitmap());
    std::vector<LTRBRect> lines;
    if (context.text)
        for (const CTextLine& line : context.text->GetTextBoxList())
            lines.push_back(line.GetLineRect());
    CPageSymbolSet set(context.engine);
    set.localiser = &localizer;
    set.lineRuns = &lineRuns;
    set.mask = &mask;
    set.textBoxes = context.text ? &lines : nullptr;
    try {
        set.Collect(context.candidates);
        set.Dispatch();
    } catch (const CLocExc&) {
        // What was placed stays.
    }
}

void FindChordDiagramsAbove(SignStageContext& context, int k)
{
    CPageRecognizer& page = context.page;
    CPageLocalizer& localizer = context.localizer;
    if (!localizer.Bitmap() || page.options.suppressChordSymbols)
        return;
    const CStaveTable& table = page.Staves();
    if (k < 0 || k >= std::min<int>(table.count, kMaxStaves))
        return;
    const int u = std::max(1, page.resolution / 64);
    CChordDiagramSearch search(*localizer.Bitmap(), localizer, u, page.options.fretboardStrings, false);
    const CStaveRecord& st = table.records[size_t(k)];
    const int lines = std::clamp(int(st.First().lineCount), 1, kMaxCutLines);
    // The top line's row is the mean of its first and last cut, which allows for a sloping stave.
    // With that mean at 400, a stave height of 80 and u of 4, the search band runs from row 236 to
    // row 396.
    const int top = (st.First().lineY[0] + st.Last().lineY[0]) / 2;
    const int height = st.First().lineY[lines - 1] - st.First().lineY[0];
    LTRBRect area{st.startX, std::max(0, top - u - 2 * height),
                  std::min(st.endX + st.spacing, int(localizer.GetPageWidth())), top - u};
    if (k > 0) {
        const CStaveRecord& above = table.records[size_t(k - 1)];
        const int aboveLines = std::clamp(int(above.First().lineCount), 1, kMaxCutLines);
        // The band may not reach into the stave above, so its top is pushed below that stave's
        // bottom line, taken at the lower of its two ends. When the staves are so close that
        // nothing is left, the search is skipped.
        area.top =
            std::max(area.top, std::max(above.First().lineY[aboveLines - 1], above.Last().lineY[aboveLines - 1]) + 1);
    }
    if (area.bottom > area.top)
        search.FindChordDiagrams(k, area);
}
