#pragma once
// The analyser of the space around and between the staves of a page: slurs,
// ties, hairpins, tuplet marks and volta endings, found from the long
// horizontal strokes of every stave's band and from the located note heads,
// kept in three owned lists and handed to the page score builder.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/DigitCandidates.h"

class CLocBeamPage;
class CPageBitmap;
struct CStemBeamLine;
class ILocPage;
class CPageScoreBuilder;
class CRegionTextReader;
class CStaveLocalizer;
class CStaveParams;
namespace tessel {
class Tessel;
}

inline constexpr int kArcTie = 16414;
inline constexpr int kArcSlur = 16436;
inline constexpr int kArcCrescendo = 16504;
inline constexpr int kArcDecrescendo = 16505;

struct GapPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const GapPoint&, const GapPoint&) = default;
};

// The extent of a curve in one column; bottom < top marks a column jumped over.
struct GapColumn {
    int32_t top = 0, bottom = -1, x = 0;
    bool Empty() const { return bottom < top; }
};

// A traced curve from its left to its right column; empty when either is.
struct GapCurve {
    GapColumn start, end;
    bool Empty() const { return start.Empty() || end.Empty(); }
};

// A straight line through (x0, y0) and (x1, y1), with its length.
struct GapLine {
    int32_t x1 = 0, y1 = 0, x0 = 0, y0 = 0;
    double length = 0.0;
    int YAt(int x) const;
};

// A slur, tie or hairpin.
class CArcheInfo {
public:
    CArcheInfo(const CPageBitmap* bitmap, const ILocPage* owner) : bitmap(bitmap), owner(owner) {}
    virtual ~CArcheInfo() = default;
    CArcheInfo(const CArcheInfo&) = default;
    CArcheInfo& operator=(const CArcheInfo&) = default;

    int LineY1(int x) const { return line1.YAt(x); }
    int LineY2(int x) const { return line2.YAt(x); }
    bool UpdateSpan();
    bool IsSameAs(const CArcheInfo& other) const
    {
        return box == other.box && kind == other.kind && stave == other.stave;
    }
    bool IsHairpin() const { return kind == kArcCrescendo || kind == kArcDecrescendo; }
    bool IsArc() const { return kind == kArcTie || kind == kArcSlur; }
    // True when this new arc must not be added: the existing one covers it
    // (and may have been extended or replaced by a copy of this one).
    bool AbsorbInto(CArcheInfo& existing) const;

    const CPageBitmap* bitmap;
    const ILocPage* owner;
    LTRBRect box;
    int32_t stave = 0;
    int32_t kind = 0;
    GapLine line1, line2;
    int32_t placed = 0;
    GapPoint left, right;
    LTRBRect span;
    int32_t endsUp = 0;
};

// A tuplet mark: a bracket (two halves), a beam or an arc, with its number.
class CTuplet {
public:
    enum Source { kArc = 0, kBracket = 1, kBeam = 2, kPending = 3 };
    CTuplet(const CPageBitmap* bitmap, const ILocPage* owner) : bitmap(bitmap), owner(owner) {}
    virtual ~CTuplet() = default;
    CTuplet(const CTuplet&) = default;
    CTuplet& operator=(const CTuplet&) = default;

    void SetLeftHalf(const LTRBRect& rect);
    void SetRightHalf(const LTRBRect& rect);
    bool HasBothHalves() const;
    bool Surrounds(int l, int t, int r, int b) const;
    bool NumberCovers(const LTRBRect& rect) const;
    bool Intersects(const LTRBRect& rect) const;
    void SetStave(int n, int count);
    // Where the number is expected; empty when nowhere.
    LTRBRect NumberRegion(int gap) const;
    // The bracket rectangle takes in a new half on its side.
    void GrowBracket(const LTRBRect& half, bool left);

    const CPageBitmap* bitmap;
    const ILocPage* owner;
    int32_t direction = 0;
    int32_t stave = 0;
    LTRBRect bracket, leftHalf, rightHalf;
    class CStaveGapAnalyzer* analyser = nullptr;
    int32_t number = 3;
    LTRBRect numberRect;
    int32_t source = kPending;
    // Read past marks on the beam: the number may be another tuplet's.
    bool pushedOut = false;
    // From a beam: the rows between the number and the beam.
    int32_t beamGap = -1;
    // From a beam: its index in the page's beam table.
    int32_t beam = -1;
    // Half a bracket: the row where its line ends towards the number, which a
    // slanted bracket's other half continues; -1 when not known.
    int32_t innerRow = -1;
    // Half a bracket whose far end bends: its direction is seen there, where
    // a half without the bend only guesses it.
    bool hooked = true;
};

// A volta ending: its line with hooks, above the stave it belongs to.
class CEnding {
public:
    virtual ~CEnding() = default;
    int32_t stave = 0;
    LTRBRect rect;
    uint8_t numbers = 0; // bit n - 1 for ending n
    uint8_t leftHook = 0;
    uint8_t rightHook = 0;
};

class CStaveGapAnalyzer {
public:
    // What the analysis reads besides the page: option 517, the reader of
    // text regions (numbers) and the engine (the short-tie classifier).
    struct Settings {
        bool tuplets = true;
        CRegionTextReader* reader = nullptr;
        tessel::Tessel* engine = nullptr;
        // What the page already knows: its text boxes and digit candidates.
        std::vector<GapTextBox> textBoxes;
        const CDigitCandidates* digits = nullptr;
    };

    CStaveGapAnalyzer(const CPageBitmap* bitmap, ILocPage* owner);
    ~CStaveGapAnalyzer();
    CStaveGapAnalyzer(const CStaveGapAnalyzer&) = delete;
    CStaveGapAnalyzer& operator=(const CStaveGapAnalyzer&) = delete;

    void AnalysePage(int staveCount);
    // Returns the marks the builder took.
    int Emit(CPageScoreBuilder& builder, int cursor);
    void Clear();

    // The first valid tuplet whose number covers the rectangle; null when none.
    const CTuplet* FindTuplet(const LTRBRect& rect) const;
    // Drops the first valid tuplet at the rectangle when it comes from a beam.
    bool RemoveBeamTuplet(const LTRBRect& rect);

    Settings settings;

    // The lists, open to the page's other passes and the tests.
    std::vector<std::unique_ptr<CArcheInfo>> arcs;
    std::vector<std::unique_ptr<CTuplet>> tuplets;
    std::vector<std::unique_ptr<CEnding>> endings;

    // ---- Steps, open to the tests (the current stave is set by SelectStave).
    bool SelectStave(int n);
    void ScanBand(int x0, int top, int x1, int bottom);
    bool ExamineStroke(int l, int y, int r, bool downward);
    // The band of stave n: (top, bottom).
    std::pair<int, int> BandOf(int n) const;
    bool HitsTuplet(const LTRBRect& rect) const;
    bool CleanUpArcs();
    void DropArcsOnBrackets();
    bool IsHairpinDuplicate(int i) const;
    std::vector<int> CollectOverlappingArcs(int i) const;
    bool IsValidTuplet(int i) const;
    bool IsDuplicateTuplet(int i) const;
    // A whole bracket, not lying on a long pedal line: it may hide another tuplet.
    bool IsTupletCandidate(const CTuplet& t) const;
    // Whether rect meets a long pedal line that is not a whole bracket's own half.
    bool OnLongPedal(const LTRBRect& rect) const;

    // Arcs from strokes.
    bool TraceArc(int l, int y, int r, bool cup, bool inStave);
    bool TraceEnd(int x, int y, GapPoint& out, bool cup, bool leftEnd, bool inStave, bool seed, int depth);
    bool FollowEnd(int x, int y, GapPoint& out, int startX, int startY, bool cup, bool leftEnd, bool inStave, bool seed,
                   int depth);
    bool IsThinStroke(int x0, int y1, int x1) const;
    LTRBRect FitStrokeBox(int l, int y, int r, bool endsUp) const;
    bool IsThickArc(const CArcheInfo& arc) const;
    bool IsFalseArc(const CArcheInfo& arc) const;
    bool IsFalseInsideArc(const CArcheInfo& arc) const;
    bool JoinArc(const CArcheInfo& arc);
    bool AbsorbIntoFound(const CArcheInfo& arc);
    // Ties between the note heads of the current stave.
    void TiesOfStave();
    void TieBetweenHeads(const LTRBRect& a, const LTRBRect& b, int side);
    void TieFromSegment(const LTRBRect& a, const LTRBRect& b, int side, int x, int y, int width);
    bool LinksNoteHeads(const CArcheInfo& arc) const;
    // The two heads an arc over the segment (x, y, width) with ends L and R joins.
    bool FindJoinedHeads(int x, int y, int width, const GapPoint& L, const GapPoint& R, bool cap, LTRBRect& a,
                         LTRBRect& b) const;
    // Moves the ends onto the curves that leave the heads the arc joins.
    void RefineArcEnds(int x, int y, int width, GapPoint& L, GapPoint& R, bool cap);
    LTRBRect StemSideBox(const LTRBRect& head, int side, bool above) const;

    // The curve tracer: thin curves followed column by column.
    using RunList = std::vector<std::pair<int32_t, int32_t>>;
    // The y of the stave line the runs top..bottom of column x lie on; -1 when none.
    int TouchesStaveLine(int top, int bottom, int x) const;
    // The first column within reach where the curve is thin on a stave line (runs in/out); -1 when none.
    int FindThinColumn(RunList& runs, int x, int d) const;
    GapPoint TraceTieEnd(const GapColumn& start, int d, int side);
    enum CurveStatus { kCurveVanished = 0, kCurveOnLine = 2, kCurveThick = 3 };
    GapCurve TraceCurve(const GapColumn& start, int d, bool allowThick, int& status);
    void CurvesFromBox(const LTRBRect& box, int d, std::vector<GapCurve>& out);
    bool CurveReachesPoint(const GapCurve& curve, const GapPoint& p, int d, bool cap) const;

    // Hairpins.
    bool CrescendoFromStroke(int l, int y, int r);
    bool DecrescendoFromStroke(int l, int y, int r);
    bool HairpinFromStroke(int l, int y, int r, bool crescendo);
    bool TraceHairpinLineLeft(GapPoint& p, const GapPoint& q) const;
    bool TraceHairpinLineRight(const GapPoint& q, GapPoint& p) const;
    bool CheckCrescendoInterior(const CArcheInfo& arc) const;
    bool CheckDecrescendoInterior(const CArcheInfo& arc) const;
    bool TouchesStave(CArcheInfo& arc) const;

    // Pedal bracket lines.
    bool PedalLineFromBox(const LTRBRect& box, int stave);

    // Endings.
    bool EndingFromStroke(int l, int y, int r);
    bool IsInsideEnding(const LTRBRect& rect) const;
    // True when the box's middle lies where an ending's number stands.
    bool IsEndingNumber(const LTRBRect& rect) const;
    // The rectangle crosses the beams at an end of a stem with heads.
    bool CrossesStemEnd(const LTRBRect& rect) const;
    // A band of dense ink in the lower half of the rectangle that no stave holds.
    bool HasDenseBandOutsideStaves(const LTRBRect& rect) const;
    void ReadEndingNumbers(CEnding& ending);

    // Tuplets.
    void BracketFromStroke(int l, int y, int r);
    void SlantedHalfFromStroke(int l, int y, int r);
    // Whether stave n has a stem, head or rest centred within left..right that
    // reaches past the line downward (side > 0) or upward (side < 0).
    bool MembersBeyondLine(int n, int left, int right, int line, int side) const;
    void SettleBracketsBetweenStaves();
    void TupletsFromNumbers();
    void TupletsFromBeams();
    // A number by one stretch of a beam: true when found, the record then takes the mark.
    bool TupletFromBeamSegment(const CStemBeamLine& segment, CLocBeamPage& beam, CTuplet& tp);
    bool TupletFromArc(const CArcheInfo& arc);
    void CompleteBrackets();
    int EmitTuplets(CPageScoreBuilder& builder, int cursor, int source);
    // A number 2 to 10 in or near the rectangle, its place into numberRect; -1 when none.
    int ReadTupletNumber(const LTRBRect& search, LTRBRect& numberRect) const;
    // A number 0 to 99 (one digit when single); every cut-out box read once per search.
    int ReadNumber(const LTRBRect& search, LTRBRect& out, bool single, std::vector<LTRBRect>& tried, int depth) const;
    // The digit a text reader sees in a cut-out box, the box then the digit's
    // own rectangle when the reader gives one; -1 when none or the box is no digit's size.
    int ReadBox(LTRBRect& box) const;
    // The single-digit net's digit in a box of digit size; -1 when none.
    int ClassifyDigit(const LTRBRect& box) const;
    // The net's window round a box of digit size; false for another size or a window off the page.
    bool DigitWindow(const LTRBRect& box, XYWHRect& window) const;
    // The digit the net ranks next where it calls the box no digit, not far behind; -1 otherwise.
    int NextDigitAfterNone(const LTRBRect& box) const;
    // A number read there is part of something else: a note head, a page
    // word without a digit, or more than a digit's height.
    bool NumberIsOtherSymbol(const LTRBRect& number) const;
    // More than a speck of ink in the one-pixel ring round the box: no digit standing free.
    bool InkRunsPast(const LTRBRect& box) const;
    // Beside the number, the box holds a thin line at the number's height and
    // little else: a tuplet bracket a text reader took in with its number.
    bool BracketBesideNumber(const LTRBRect& box, const LTRBRect& number) const;
    // More than half the box lies on a rest the finder located.
    bool NumberOnRest(const LTRBRect& number) const;
    class NumberBoxes;
    struct Hook {
        int length = 0;
        bool downward = false;
    };
    Hook FindHook(int from, int to, int y) const;
    bool TryMerge(CTuplet& existing, const CTuplet& half) const;
    void AddOrMerge(const CTuplet& half);
    void BracketFromNumber(const LTRBRect& number, int value, int side);
    int AssignStave(int n, int direction, int x, int y) const;
    // The line through the stroke followed to both ends: the new left and
    // right x, and the rows of the two ends.
    struct LineEnds {
        int left, right, leftY, rightY;
    };
    LineEnds FollowLineEnds(int l, int y, int r, bool flexible) const;

    // Geometry of the current stave.
    struct Geometry {
        int index = -1;
        int x0 = 0, x1 = 0, y0 = 0;
        double slope = 0.0;
        int H = 0, w = 0, b = 0, s = 0, T = 0, lines = 5;
        int Top(int x) const { return int((x - x0) * slope) + y0; }
        int Bottom(int x) const { return Top(x) + H; }
    };
    const Geometry& Current() const { return geo; }
    bool GeometryOf(int n, Geometry& out) const;
    int StaveCount() const { return staveCount; }

private:
    int PageWidth() const;
    int PageHeight() const;

    const CPageBitmap* bitmap;
    ILocPage* owner;
    Geometry geo;
    int staveCount = 0;
    int minArcWidth = 0;
    std::vector<int16_t> profile;
    // The tracer's work arrays: traced columns of a tie end, tried columns of a box.
    std::vector<GapColumn> traced, tried;
    // Tie end pairs already made from heads on the current stave.
    std::vector<std::pair<GapPoint, GapPoint>> headTies;
};

// Rectangle helpers of the analyser (right and bottom exclusive).
inline int64_t GapArea(const LTRBRect& r)
{
    return r.right > r.left && r.bottom > r.top ? int64_t(r.right - r.left) * (r.bottom - r.top) : 0;
}
inline LTRBRect GapIntersection(const LTRBRect& a, const LTRBRect& b)
{
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
            a.bottom < b.bottom ? a.bottom : b.bottom};
}
inline bool GapEmpty(const LTRBRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The run helpers every part of the analyser uses: the ink run of a row or
// a column that holds a pixel; false for background and outside the page.
bool GapRowRun(const CPageBitmap& bitmap, int x, int y, int& start, int& end);
bool GapColumnRun(const CPageBitmap& bitmap, int x, int y, int& start, int& end);
