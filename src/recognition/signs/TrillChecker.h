#pragma once
// The trill test of one candidate: the candidate grown to the whole sign
// (the t, then the r beside it) by tracing connected ink, a few shape tests,
// then the trill net on a square around it. The trill finder offers the
// symbol finder's left-over candidates to it and keeps the trills.
// Reads: the page bitmap, the run tracer, the staves, the page's text boxes.

#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/signs/MultiSymbolFinder.h"

class CPageLocalizer;
namespace tessel {
class Tessel;
}

class CTrillChecker {
public:
    // words: the boxes of the page's recognised words; null when the page has no text recogniser.
    CTrillChecker(const CPageLocalizer& page, tessel::Tessel* engine, const std::vector<LTRBRect>* words);

    // The grown rectangle, the trill net's class and score; all zero when a test fails.
    tessel::SymbolData CheckTrill(const XYWHRect& rect);
    // Calls of the trill net (for the tests).
    int netCalls = 0;

private:
    // Traces from the seed nearest the middle of the area with both limits
    // set to limit; they are restored afterwards. Empty without a seed.
    XYWHRect TraceFrom(const XYWHRect& area, int limit) const;
    int Black(const XYWHRect& rect) const;

    const CPageLocalizer& page;
    tessel::Tessel* engine;
    const std::vector<LTRBRect>* words;
    mutable std::vector<int16_t> buffer;
};

// The symbol finder's trill pass: a candidate the checker grows into a sign
// that the trill net calls 201 becomes a trill, unless one is held there.
class CTrillFinder : public CCandidateRecognizer {
public:
    CTrillFinder(CPageLocalizer& page, tessel::Tessel* engine, const std::vector<LTRBRect>* words)
        : page(page), engine(engine), words(words)
    {}
    bool Try(LTRBRect& rect, int stave) override;

private:
    CPageLocalizer& page;
    tessel::Tessel* engine;
    const std::vector<LTRBRect>* words;
};
