#pragma once
// The last chance for the page's unexplained candidates: each is traced in
// the masked page (stave lines taken out, then put back where the symbol
// crosses them), sorted out when it overlaps text or has an implausible
// size, classified by the musical-symbols net, and a confident result
// becomes a rest, a pedal mark or the accidental of a note head.
// Reads: the mask image, the stave-line runs, the staves, the text boxes.
// Emits: into the rest manager, the pedal marks and the note-head slots.

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"
#include "recognition/engine/SymbolData.h"

class CPageLocalizer;
class CStaveLineRuns;
namespace tessel {
class Tessel;
}

class CPageSymbolSet {
public:
    static constexpr float kConfident = 0.5f;

    explicit CPageSymbolSet(tessel::Tessel* engine) : engine(engine) {}

    // Set by the driver for the page; lineRuns null: candidates are not traced.
    CPageLocalizer* localiser = nullptr;
    const CStaveLineRuns* lineRuns = nullptr;
    // 0 ink, 255 paper; changed while the candidates are traced, then put back as it was.
    tessel::Image* mask = nullptr;
    const std::vector<LTRBRect>* textBoxes = nullptr; // the page's text lines; null: none

    void Collect(const std::vector<XYWHRect>& rects);
    void Dispatch();

    // Overlap of at least 40 % of either area with a text box, unless 60 % of its height lies in a stave's band.
    bool OverlapsTextBox(const XYWHRect& rect) const;
    bool IsImplausibleSize(const XYWHRect& rect) const;

    std::vector<XYWHRect> candidates;
    std::vector<const XYWHRect*> insidePage, plain, candidatesOverText;
    std::vector<XYWHRect> refined;
    std::vector<const XYWHRect*> overText, badSize, toClassify;
    std::vector<boost::shared_ptr<tessel::SymbolData>> lowScore, confident;
    std::vector<const tessel::SymbolData*> notTaken, taken;

private:
    void Clear();
    void RefineCandidates();
    XYWHRect TraceCandidate(const XYWHRect& rect, tessel::Image& work) const;
    bool RestoreLineRuns(const XYWHRect& traced, tessel::Image& work) const;
    bool TakeRest(const tessel::SymbolData& d);
    bool TakePedal(const tessel::SymbolData& d);
    bool TakeNoteMark(const tessel::SymbolData& d, int code, int anchorY);

    tessel::Tessel* engine;
};
