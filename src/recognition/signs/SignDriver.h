#pragma once
// The sign driver's steps: one table, in the order a page runs them, each
// step a name, a line saying what it does and one function over the page's
// context. The driver walks the table. A run may replace steps by name
// (tests) and watch every step end (the overlay of tools/omr).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class CPageLocalizer;
class CPageRecognizer;
class CPageScoreBuilder;
class CTextRecognizer;
struct CWorkImage;
class IProgressJob;
class IRecognitionProgress;
struct BarlineTable;
struct CStaveRecord;
struct RecogPageInfo;
namespace tessel {
class Tessel;
}

inline constexpr int kTransferBuffers = 11; // 0 to 10; buffer 10 is never allocated

struct SignStageContext {
    CPageRecognizer& page;
    CPageLocalizer& localizer;
    CPageScoreBuilder& builder;
    RecogPageInfo& info;
    IProgressJob* row = nullptr;
    const IRecognitionProgress* job = nullptr;
    tessel::Tessel* engine = nullptr;
    CTextRecognizer* text = nullptr;
    // The signs work block: (m + 3) x 3900 values, m the largest barline count.
    std::vector<int16_t> signs{};
    int barlineColumns = 0;
    std::array<std::vector<uint8_t>, kTransferBuffers> buffers{};
    // Per stave: the two widths of the stave parameters and the first measure start.
    std::vector<std::array<uint8_t, 2>> staveWidths{};
    std::vector<int32_t> firstMeasureStart{};
    // Candidates left unexplained by the step "remaining-symbols" for the page symbol set.
    std::vector<XYWHRect> candidates{};
    // The page image of the step "mask-located", located symbols erased; the mask works on it until the clean-up.
    std::shared_ptr<CWorkImage> workImage{};
};

// A step answers 0 when the page fails there.
using SignStage = std::function<int(SignStageContext&)>;

struct SignStep {
    std::string_view name;
    std::string_view description;
    int (*run)(SignStageContext&);
    // Progress steps taken when the step has run.
    int progressSteps;
    // Cancellation checked before the step runs and after its progress steps.
    bool checkBefore;
    bool checkAfter;
};

// The sign steps in their order.
std::span<const SignStep> SignSteps();
// The step of that name; null when there is none.
const SignStep* FindSignStep(std::string_view name);

struct SignDriverHooks {
    // Steps replaced by name; a step not named here does its own work.
    // Replace throws std::invalid_argument for a name no step has.
    void Replace(std::string_view name, SignStage stage);
    const SignStage* Replacement(const SignStep& step) const;
    // Called after each step that ran; answering false ends the page's steps
    // there (the clean-up still runs, and the page counts as recognised).
    std::function<bool(const SignStep& step, SignStageContext&)> afterStep;
    // Called once page analysis is done on the page as it is finally read
    // (after any retry): the stave table, and the barlines when staves were
    // found. Answering false ends the page there (it counts as recognised
    // when it has staves). The page tools watch the run here.
    std::function<bool(CPageRecognizer&, RecogPageInfo&)> afterAnalysis;

private:
    std::vector<std::pair<const SignStep*, SignStage>> m_replaced;
};

// The two stave widths of the step "stave-measures": lines >= 3 from the height h between
// the first and last line, else from the line spacing s.
std::array<uint8_t, 2> StaveParamWidths(int lineCount, int height, int spacing);

// The "remaining-symbols" step's last symbols: the finder's arpeggio, trill and measure-repeat
// recognisers for the page (made with it, gone with it).
class CTrillFinder;
class CMeasureRepeatFinder;
class CMultiSymbolFinder;
struct RemainingSymbolFinders {
    explicit RemainingSymbolFinders(SignStageContext& context);
    ~RemainingSymbolFinders();
    void Attach(CMultiSymbolFinder& finder);
    SignStageContext& context;
    std::vector<LTRBRect> words;
    std::unique_ptr<CTrillFinder> trills;
    std::unique_ptr<CMeasureRepeatFinder> repeats;
};
// The page's recognised words (null without a text recogniser).
void CollectWordBoxes(SignStageContext& context, std::vector<LTRBRect>& words);
// Guitar chord diagrams above stave k (not with option 535), before its
// measures are scanned: the stroke scanner keeps out of their zones.
void FindChordDiagramsAbove(SignStageContext& context, int k);
// With option 531: the fret numbers of the tablature staves.
void ReadTabulature(SignStageContext& context);
// The page symbol set over the candidates the finder and the whole-note search left.
void PlaceRemainingSymbols(SignStageContext& context);

// The step "start-signs": clefs and key signatures at the stave starts.
int LocateStartSigns(SignStageContext& context);
// The step "measure-starts": per system, the first measure of every stave starts where the
// start signs of its widest stave end (x1 of barline slot 1, only raised);
// the fourth value of slot 0 takes the first entry's index + 1.
int AlignMeasureStarts(SignStageContext& context);
// The step "clef-changes", as far as clefs go: clef changes in the barline stretches of
// five-line staves, into the clef manager and the occupied rectangles.
int LocateClefChanges(SignStageContext& context);
// The step "between-staves", its between-staves part: slurs, ties, hairpins, tuplets and
// endings of the page, then the fingerings told from the tuplet numbers.
int AnalyseBetweenStaves(SignStageContext& context);
// The words the page's text recogniser read, line by line (none without one).
struct GapTextBox;
std::vector<GapTextBox> PageTextBoxes(const SignStageContext& context);
// The step "remaining-symbols": each candidate the finder left is offered to the page's digit
// candidates; those taken leave the list.
void OfferDigitCandidates(SignStageContext& context);

// The step "stave-measures" for stave k: its measures scanned for strokes, its parameters
// set and its stems located.
void ScanStaveMeasures(SignStageContext& context, int k);
// The step "stems-and-heads": the stems sorted, those before the first measure dropped,
// examined and measured.
int LocateStemsAndHeads(SignStageContext& context);
// The step "stem-refinement": the stems refined into stems with heads, conflicts resolved.
int RefineAndResolveStems(SignStageContext& context);
// The step "mask-located": the page's work image made from the bitmap, the located
// symbols masked in it and the bitmap re-encoded from it.
int MaskLocatedSymbols(SignStageContext& context);
// The step "remaining-symbols" for the notes: stemless heads found by the whole-note search in
// the stage's candidates and on the ledger lines, filed into the stem tables.
int FileStemlessNotes(SignStageContext& context);

// Time signatures of one barline column (0: the stave starts) from the
// column's section of the signs block, voted per system into the manager.
int LocateTimeSignatures(SignStageContext& context, int column);
// The step "time-changes": per barline column a key change after each stave's barline,
// then the time signatures of the column.
int LocateTimeSignatureChanges(SignStageContext& context);
// The key change after stave k's barline at barX (naturals cancelling the
// key in force, then a new key) into the column's section and the managers;
// inForce follows a change; clef is the clef in force there (-1: the
// stave's start clef). False without a change. One accidental of the kind
// in force, fewer than it holds, is a change only as agreedLone (the key
// every stave of the system shows there); refused, it is left in refusedLone.
bool LocateKeyChangeAfterBarline(SignStageContext& context, int k, int16_t* section, uint16_t& inForce, int barX,
                                 int stretchRight, int clef = -1, uint16_t agreedLone = 0,
                                 uint16_t* refusedLone = nullptr);
// The barline table slot of the line's opening (the stave start when no
// entry stands there): barline column c is the entry c slots after it.
int OpeningSlot(const BarlineTable& bars, const CStaveRecord& stave, int thickness);
// A key or cancellation ending within half a stave height of the stave's end.
bool StandsAtLineEnd(const CStaveRecord& stave, int right);
// Marks the keys found after a stave's last barline at its end, or followed
// there by a time signature: they announce the next line's key.
void MarkLineEndKeys(SignStageContext& context);
// The shapes of stave k's stretch left .. right (its measure column groups)
// as an occupied-rectangle list, for the cancelling naturals.
void CollectStretchShapes(const CPageRecognizer& page, int k, int left, int right, std::vector<int16_t>& shapes);
// The "stems-and-heads" step's time-signature passes: the nets, then the stems under the signatures.
int LocateTimeSignaturesByNets(SignStageContext& context);
// The step "remaining-symbols": the multi-symbol finder over every zone with the stemless
// note-head test, then the whole-note search over what it leaves.
int FindRemainingSymbols(SignStageContext& context);
// The step "symbol-search": the symbol finder over the zones outside the staves with the mark checker.
int SearchSymbols(SignStageContext& context);
// The step "stave-measures" for stave k: the multi-measure rests of its measure boxes.
void FindMultiRests(SignStageContext& context, int k, int firstMeasure);
// The step "stave-measures" for stave k: jump signs round the start of every measure.
void FindJumpSigns(SignStageContext& context, int k, int firstMeasure);
// The step "octave-zones": the octave lines of the zones above and below the staves.
int ScanZones(SignStageContext& context);
