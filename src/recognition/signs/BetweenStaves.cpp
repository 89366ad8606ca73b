// The "between-staves" step's between-staves analysis with the run's engine, text reader,
// the page's read words and the tuplet option; the "remaining-symbols" step's digit candidates.

#include <algorithm>
#include <memory>
#include <vector>

#include "recognition/driver/RecognitionRun.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/text/TextRecognizer.h"

// Turns the words the text reader found from corner boxes into x, y, width and height, each with
// its text. Both functions below take their words from here. Without a text reader the list is
// empty and they go on without words.
std::vector<GapTextBox> PageTextBoxes(const SignStageContext& context)
{
    std::vector<GapTextBox> boxes;
    if (!context.text)
        return boxes;
    for (const CTextLine& line : context.text->GetTextBoxList())
        for (const CTextItem& word : line.GetWords())
            boxes.push_back({LTRBToXYWH(word.rect), word.text});
    return boxes;
}

// Boxes that the digit store accepts leave the context's candidate list; the others stay in their
// order. The predicate changes the store as it tests, which works because remove_if applies it
// exactly once to each box.
void OfferDigitCandidates(SignStageContext& context)
{
    CPageLocalizer& loc = context.localizer;
    if (!loc.digitCandidates || !context.engine)
        return;
    const std::vector<GapTextBox> boxes = PageTextBoxes(context);
    std::vector<XYWHRect>& candidates = context.candidates;
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const XYWHRect& r) {
                                        // Stays -1 when no stave is named for the box, which is
                                        // then not offered and remains a candidate.
                                        int n = -1;
                                        loc.NearestStave(XYWHToLTRB(r), &n);
                                        return n >= 0
                                               && loc.digitCandidates->AddDigitCandidate(r, n, context.engine, boxes);
                                    }),
                     candidates.end());
}

int AnalyseBetweenStaves(SignStageContext& context)
{
    CPageLocalizer& loc = context.localizer;
    // A group of stem pieces on an arpeggio line is no barline.
    if (loc.arpeggios && loc.arpeggios->Count() > 0) {
        std::vector<ShortRect> lines;
        for (int i = 0; i < loc.arpeggios->Count(); ++i) {
            const auto& l = loc.arpeggios->Line(i);
            lines.push_back({l[0], l[1], l[2], l[3]});
        }
        loc.barlines.RemoveOverlapping(lines);
    }
    if (!loc.gapAnalyzer)
        return 1;
    CStaveGapAnalyzer& gap = *loc.gapAnalyzer;
    // Owned by this call while the settings hold a plain pointer to it, so that pointer must be
    // cleared before the return destroys the reader.
    std::unique_ptr<CRegionTextReader> reader = context.page.factories.MakeTextReader();
    gap.settings.tuplets = context.info.tupletOption;
    gap.settings.engine = context.engine;
    gap.settings.reader = reader.get();
    gap.settings.textBoxes = PageTextBoxes(context);
    try {
        // Fingerings have to be collected before they can be told from tuplets. A CLocExc skips
        // the steps left, yet the settings are still reset below.
        loc.AnalyzeStaveGaps();
        loc.CollectFingerings();
        loc.SeparateFingeringsFromTuplets();
    } catch (const CLocExc&) {
        // A localiser failure ends the pass with what was found.
    }
    // Neither outlives the page.
    gap.settings.reader = nullptr;
    gap.settings.engine = nullptr;
    gap.settings.textBoxes.clear();
    return 1;
}
