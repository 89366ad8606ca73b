#pragma once
// A stem with everything attached to it: beam ends, head candidates, the
// sixteen note-head slots, dots, marks and flags.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

class ILocPage;
class CPageScoreBuilder;
class CStaveParams;
class CStemChunk;
class CLocMgrGraceNotes;
class CWorkImageMask;
class HeadWindowMemo;
struct CWorkImage;
struct CStemArticulations;

inline constexpr int kMaxHeads = 16;
inline constexpr int kMaxHeadCandidates = 56;
inline constexpr int kMaxMarks = 16;

// A beam line, of a stem end or of a page beam. Empty while valid is 0.
struct CStemBeamLine {
    int32_t valid = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t thickness = 0;
    int32_t lineCount = 0;
    double slope = 0.0;
    double second = 0.0;
    void* scoreBeam = nullptr; // the score beam made at emission; not owned
    ILocPage* owner = nullptr;

    void Clear();
    // Valid, one line, from the segment's ends, thickness and slope.
    void FromSegment(const CLineSegment& segment, ILocPage* owner);
    // y0 + (x - x0) x slope, rounded half up.
    int YAt(int x) const;
    // Both ends moved along the line to x = a and x = b.
    void SetXRange(int a, int b);
    int UpdateSlope();
    int Normalise();
    bool SimilarSlope(const CStemBeamLine& other) const;
    // The length-weighted mean of both slopes; returns the summed lengths.
    int BlendSlope(const CStemBeamLine& other);
    // 1 when the piece continues this line, which then covers both; else 0, unchanged.
    int TryMerge(const CStemBeamLine& piece, int tol, const CStaveParams& params);
    // Traces a beam edge from the start point towards the other point; 1 with the line found.
    int SearchFrom(int x, int y, int towardsX, int towardsY, CStaveParams& params);
    // The valid one of two traces from one stem, or both joined; returns valid.
    int Combine(const CStemBeamLine& left, const CStemBeamLine& right);
    void RecountLines(const CStaveParams& params);
    // The rectangle lies on a solid band reaching down or up from the line.
    bool CoversRect(const LTRBRect& rect, const CStaveParams& params) const;

private:
    // SearchFrom's trace; the beam thickness it taught params, if any, in learned*.
    int Trace(int x, int y, int dx, bool down, CStaveParams& params, int& learnedThickness, int& learnedLines);
};

// The edge traces made on a page, by everything a trace reads: the second
// examination of a stem traces the same edges again. The page localiser
// keeps one; it forgets its traces when the page's runs are built again.
class CBeamTraceMemo {
public:
    struct Key {
        int32_t x = 0, y = 0, dx = 0, down = 0;
        int32_t staveHeight = 0, spacing = 0, lines = 0, beamThickness = 0, background = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Trace {
        int32_t result = 0;
        CStemBeamLine line;                              // its owner left null
        int32_t learnedThickness = -1, learnedLines = 0; // the beam thickness learnt, -1 none
    };
    // Null when the trace was not made on this generation of the page's runs.
    const Trace* Find(const Key& key, uint64_t generation) const;
    void Add(const Key& key, uint64_t generation, const Trace& trace);
    void Clear();

private:
    // Open addressing over a power-of-two table at most half full; index
    // -1 an empty slot.
    struct Slot {
        Key key;
        int32_t index = -1;
    };
    static size_t Hash(const Key& k);
    // The slot holding the key, or the empty one where it would go.
    Slot& SlotOf(const Key& key);
    uint64_t generation = 0;
    std::vector<Slot> table;
    std::vector<Trace> traces; // in the order made
};

class CPageBitmap;
// Ink of the rectangle's pixels (right and bottom exclusive), clipped to the page.
int64_t InkInRect(const CPageBitmap& bitmap, LTRBRect rect);
// At least five eighths black; rectangles narrower or lower than 3 pixels pass.
bool IsInked(const CPageBitmap& bitmap, const LTRBRect& rect);

struct CLocBeamEnd {
    int32_t leftMet = 0;
    int32_t rightMet = 0;
    int32_t firstY = 0;
    int32_t leftPos = 0;
    int32_t rightPos = 0;
    int32_t thickness = 0;
    double slope = 0.0;
    // A beam meets this end on either side.
    bool Met() const { return leftMet >= 1 || rightMet >= 1; }
};

struct CLocHeadCandidate {
    LTRBRect rect;
    int32_t side = 0;
    int32_t step = 0;
};

struct CLocNoteHead {
    int32_t value0 = 0;
    int32_t value1 = 0;
    int32_t taken = 0;
    LTRBRect rect;
    int32_t side = 0;
    int32_t filled = 0;
    double score = 0.0;
    int32_t step = 0;
    LTRBRect accidentalRect;
    int32_t accidentalKind = -1;
    int32_t accidentalScore = 0;
    int32_t dots = 0;
    LTRBRect dotsRect;
    int32_t value13 = 0;
    uint8_t final0 = 0;
    uint8_t final1 = 0;
    int32_t value15 = 0;
    int32_t staveOffset = 0; // -1 or +1 on the neighbouring stave of a cross-stave stem
    ILocPage* owner = nullptr;

    int CentreY() const { return (rect.top + rect.bottom) / 2; }

    void Empty();
};

// The stem rectangle widened by its width (at least 2) each side and S/4 up and down.
LTRBRect StemMaskRect(const LTRBRect& stem, const CStaveParams& params);
// The head grown by a quarter of its height up and down, cut back to a stave line it nearly reaches.
LTRBRect HeadMaskRect(const LTRBRect& head, const CStaveParams& params);

// True when the mark, grown by half its width to each side and half its
// height up and down, holds both points.
bool GrownMarkHolds(const LTRBRect& mark, const PixelPoint& p1, const PixelPoint& p2);

// The articulation bytes and the fermata (-1 above, 1 below, 0 none) of a stem's mark mask.
void ArticulationsFromMarks(int32_t mask, CStemArticulations& out, int& fermata);

class CLocStem {
public:
    explicit CLocStem(ILocPage* owner = nullptr, bool initialise = true);
    CLocStem(const CLocStem& other);
    CLocStem& operator=(const CLocStem& other);

    void Init();
    void SetOwner(ILocPage* owner);
    // Slot n in 0..15; else CLocExc_BadNumNote(n).
    CLocNoteHead& GetNote(int n);
    CStemBeamLine& GetBeamEntry(int n) { return recognizedBeams[size_t(n & 1)]; }
    // Entry n when it holds a line; else CLocExc_NotRecognizedBeam.
    CStemBeamLine& GetRecognizedBeam(int n);
    // Both corners of the object inside mark rectangle 2 or 3 (held marks
    // only), each grown by half its width and height.
    bool FermataContains(const PixelPoint& p1, const PixelPoint& p2) const;

    // ---- Head slots (a reject result is 1 for reject, 0 for keep).
    // A head of a record built from heads alone; the caller keeps to 16.
    void AddNote(int step, const LTRBRect& rect);
    bool HasHeadAtStep(int step) const;
    void RemoveNote(int n, bool updateOrder);
    void RemoveHeadsOfKind(bool keepFilled);
    void SortHeads();
    // The heads' order, side tallies and boxes made again from the slots;
    // returns the number of heads.
    int RemeasureHeads();
    void UpdateHeadBoxes();
    void UpdateExtent(bool withHeadBoxes);
    void UpdateDirection();
    // keep: one value per slot, 0 keeps the slot; null for none.
    int CheckHeadSides(const int32_t* keep);
    int HasHeadsAtBothEnds(const CStaveParams& params) const;
    void TallyDots();
    bool TrimDotsByRect(const LTRBRect& rect);
    // Heads lying more than half inside the rectangle go; true when any did.
    bool TrimNotesByRect(const LTRBRect& rect);
    // Accidentals meeting a key signature's rectangle are the key's and are
    // cleared, unless one stands within a head's width of its head: then it
    // is the note's own and conflict becomes 1 (not for a recognised key of
    // three or more signs over a single head). True when anything was found.
    bool DropAccidentalsUnder(const LTRBRect& key, bool recognised, int signCount, int& conflict);
    int ValidateStem(const CStaveParams& params);
    // A head on or past the second ledger line's place with no ledger line's ink
    // between them (a letter of the words, a sign's blot).
    bool LacksLedgerLine(const CLocNoteHead& head, const CStaveParams& params) const;
    int FindGapAlongStem(int mode, int from, int to, int left, int right, int& first, int& last) const;
    // Both refuse (CLocExc_NoEmptyNote) before moving any head when the new
    // record cannot take every head that would move.
    void SplitAtGap(CLocStem& lower);
    void SplitByKind(CLocStem& lower);

    // ---- Conflicts with another stem; side: 1 drops this stem, 0 the other.
    int HeadsHitStem(CLocStem& other, int& side, const CStaveParams& params);
    int FlagHitsStem(CLocStem& other, int& side, const CStaveParams& params);
    // Ends after a round of repairs that changes nothing.
    int SharesHeadsWith(CLocStem& other, int& side, const CStaveParams& params);
    // A sign read for one head of a second across the two stems goes to the
    // head it stands at; then an accidental this stem shares with the other's goes.
    int ResolveSharedNotes(CLocStem& other, const CStaveParams& params);
    int ScoreHeadPlacement(const CStaveParams& params, const CLocStem& other) const;
    int MatchSharedHeads(CLocStem& other, const LTRBRect& region, int32_t* marksThis, int32_t* marksOther, int& shared,
                         int& overlap, int& smallest, int& largest);
    int CutStemTo(int top, int bottom);
    void DropSideHeads(int side);

    // ---- Refinement and head search.
    int Refine(const CStaveParams& params);
    int RefineTrial(const CStaveParams& params);
    int RunRefinement(const CStaveParams& params);
    int FindHeads(const CStaveParams& params);
    // Heads a spacing past a beamed stem's free end, its joint worn; the stem then ends there.
    bool FindHeadsPastWornJoint(const CStaveParams& params);
    int CollectHeadCandidates(const CStaveParams& params);
    // memo: the note-head test's answers shared with the later takes; null for none.
    void TakeHeadCandidates(const CStaveParams& params, HeadWindowMemo* memo = nullptr);
    // The head-column analyser over the candidates' positions: its heads
    // become the measured candidates (at most 56).
    void MeasureHeadColumns(const CStaveParams& params);
    // Measured candidates the solid-head net calls a head (169 hollow, 170 filled) are taken.
    void TakeMeasuredCandidates(const CStaveParams& params);
    // Hollow heads the stem-note nets confirm beside the stem (not in trial mode).
    void TakeHeadsBesideStem(const CStaveParams& params, HeadWindowMemo* memo = nullptr);
    void SelectHeads(const CStaveParams& params);
    // A filled head whose middle columns are inked over two or three heads'
    // height, centred on it, is a third or a triad blurred into one blob:
    // it becomes the heads a third apart that the blob holds.
    void SplitTallHeads(const CStaveParams& params);
    // The flag finder at the open end (down) of an unbeamed stem that may carry
    // flags; records that end in flagEnd.
    void SearchFlags(const CStaveParams& params);
    bool ShortOfHollowHeads(const CStaveParams& params) const;
    int FindAccidentals(const CStaveParams& params);
    void DropHeadsOnAccidentals();
    // A head whose ink is two dots side by side (dots set close beside the
    // stem, taken for a second head) leaves the stem, so that its dots are
    // sought beside the head they follow.
    void DropHeadsOfDots(const CStaveParams& params);
    // The dots beside the heads, sought from the heads' right edge or from
    // from where that lies further right.
    void FindHeadDots(const CStaveParams& params, int from = INT32_MIN);
    void FindHeadDotsNear(const CStaveParams& params);
    // Articulation, bowing and fermata marks round the heads (mordents come
    // with their tracer's pass); true when any was found.
    bool FindMarks(const CStaveParams& params);
    void SetMark(int k, const ShortRect& rect);
    bool DropTenutoOnLedger(const LTRBRect& box, const CStaveParams& params);

    // ---- A stem shared with the neighbouring stave.
    // With a tenuto mark: a tenuto lying on the other stem's ledger lines goes.
    bool TakeInHeadGroup(const CLocStem& other, const CStaveParams& params);
    // The heads of this copy that lie on the stave of params take their steps
    // from the other copy there, with stave offset -1 (order flag: the stave
    // above) or +1; the cross-stave mark is cleared.
    void RestepCrossStaveHeads(const CLocStem& other, const CStaveParams& params, bool orderFlag);
    // This copy keeps the stem and takes over the other copy's note
    // information; mode 0: the other copy lies on the stave below, 1: above.
    void MergeSharedCopy(const CStaveParams& own, const CLocStem& other, const CStaveParams& otherParams, int mode);

    // ---- Beam ends and emission.
    int AttachBeamLine(int y, int x0, int x1, int t, double slope, int end);
    void ClearBeamEnd(int end) { beamEnds[size_t(end & 1)].leftMet = beamEnds[size_t(end & 1)].rightMet = 0; }
    void BeamSpanAtEnd(int end, int sides, XYWHRect& out) const;
    // ---- Grace notes: a glyph left of the stem that the grace-note model
    // accepts is filed with the manager; 1 when one was. signsRight is the
    // right edge of the clef, key and time the stave starts with (-1: none);
    // index is this stem's in its stave's table, where a glyph the model
    // refuses is still filed on a small note's stem of the table (-1: none).
    // inGroup: the glyph is sought left of a grace note of a beamed group,
    // where a small head on a short stroke is one whatever the model answers.
    int FindGraceNote(CLocMgrGraceNotes& manager, int stave, const CStaveParams& params, int signsRight = -1,
                      int index = -1, bool inGroup = false);
    // CLocExc_NoEmptyNote once 15 heads are held.
    void AppendHeadRecord(const CLocNoteHead& head, bool updateBoxes);
    // ---- Masks: the stem, flag, heads and accidentals erased (heads only:
    // the scored accidentals); the parts above and below the stave restored.
    void MaskRects(CWorkImageMask& mask, bool headsOnly, const CStaveParams& params) const;
    int RestoreOutsideStave(CWorkImageMask& mask, const CWorkImage& saved, const CStaveParams& params) const;
    // The lines stacked at end e beside the stem, on each side that met one; returns the larger count.
    int CountStackedBeamLines(int end, const CStaveParams& params);
    void Examine(const CStaveParams& params, bool runSlopeSearch);
    // A white gap near the stem's top (rows first to last) that is the
    // stem's own on a stave whose dotted stems bridge gaps of bridged rows,
    // or on any stave under the lower half of its head.
    bool IsBridgedTopGap(int bridged, int first, int last, int spacing) const;
    // Of the traced line a and the slope search's b at an end, the one to keep.
    CStemBeamLine PreferBeamLine(const CStemBeamLine& a, const CStemBeamLine& b, int end,
                                 const CStaveParams& params) const;
    // Duration code of the emission: 2 built from heads, 3 hollow, 4 + beams or flags.
    int DurationCode(int end) const;
    CStemChunk* Emit(CPageScoreBuilder& builder, int cursor, const CStaveParams& params, int staveOffset, int beamIndex,
                     int end, void* beam);

    int32_t accepted = 0;
    int32_t crossStave = 0;
    LTRBRect stemRect;
    LTRBRect extent;
    int32_t down = 0;
    ILocPage* owner = nullptr;
    std::array<CLocBeamEnd, 2> beamEnds{};
    std::array<CStemBeamLine, 2> recognizedBeams{};
    std::array<CLocHeadCandidate, kMaxHeadCandidates> headCandidates{};
    int32_t headCandidateCount = 0;
    std::array<CLocHeadCandidate, kMaxHeadCandidates> measuredCandidates{};
    int32_t measuredCandidateCount = 0;
    std::array<CLocNoteHead, kMaxHeads> heads{};
    std::array<CLocNoteHead*, kMaxHeads> headOrder{};
    int32_t headCount = 0;
    int32_t headsFull = 0; // the head slots ran out while heads were taken
    LTRBRect headsBox;
    LTRBRect headsAndAccidentalsBox;
    int32_t mayCarryFlags = 1;
    int32_t builtFromHeads = 0;
    int32_t headsWithSide = 0;
    int32_t headsWithoutSide = 0;
    int32_t ledgerCount = 0;
    LTRBRect ledgerBox;
    int32_t dots = 0;
    int32_t dotsRight = 0;
    std::array<LTRBRect, kMaxMarks> marks{};
    int32_t markMask = 0;
    int32_t flagSearched = 1;
    int32_t flagCount = 0;
    int32_t flagEnd = -1; // the direction (down) the flags were looked for at; -1 not yet
    LTRBRect flagRect;
    int32_t emitted = 0;
    uint8_t trial = 0;

private:
    void CopyFrom(const CLocStem& other);
    void LowerSideCount(const CLocNoteHead& head);
    void RemoveSlot(int n);
    CLocNoteHead& TakeSlot();
    // The flagged slots move into the lower stem of a split, which then points down.
    void MoveHeadsTo(CLocStem& lower, const std::array<bool, kMaxHeads>& moving);
    void GiveSlotBack();
};
