#pragma once
// The shared part of the key-signature recognisers: the candidate record,
// the profile rule lists, the step patterns of the clefs and the stroke and
// stem measurements on a stave.

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/page/StaveTable.h"

class CLocMgr;
class CPageBitmap;

inline constexpr int kKeySigCandidates = 128; // per recogniser group

struct KeySigCandidate {
    int32_t stave = 0;
    int32_t clef = 0;
    int32_t kind = 0; // 0 sharp, 1 flat, 2 natural
    std::array<XYWHRect, 7> rects{};
    int32_t count = 0;
    int32_t reserved = 0;

    void Init(int stave, int clef, int kind, int reserved);
    void Clear();
    XYWHRect Bounds() const;
};

struct ProfileRule {
    int32_t step = 0;
    int32_t threshold = 0; // per mille
    int32_t atLeast = 0;
};

struct ProfileRuleList {
    static constexpr int kMaxRules = 20;
    std::array<ProfileRule, kMaxRules> rules{};
    int32_t count = 0;
    int32_t step = 0; // the list's centre step
    // A 21st rule is dropped (answer false).
    bool Add(int step, int threshold, bool atLeast);
    static bool Holds(const ProfileRule& rule, int density)
    {
        return rule.atLeast ? density >= rule.threshold : density <= rule.threshold;
    }
};

// Accidental kinds and the clef kinds of the step patterns.
inline constexpr int kKeySharp = 0, kKeyFlat = 1;
enum KeyPatternClef { kPatternTreble = 0, kPatternBass, kPatternTenor, kPatternAlto, kPatternNone, kPatternSoprano };

// The seven stave steps of the accidentals of a clef kind in signature
// order (-1: no accidental there). Answers false, leaving steps as they
// were, for a clef kind outside 0 to 5.
bool GetKeyStepPattern(int kind, int clef, std::array<int, 7>& steps);

// The columns [x0, x0 + cuts.size()) of one stave, kept while the
// recognisers scan it: the stave cuts, each step's y and each column's ink
// over a step's band (StepY(s - 1) to StepY(s + 1) of that column), filled
// when first asked. Reset for another stave keeps the buffers.
struct KeyStaveColumns {
    static constexpr int kFirstStep = -12, kLastStep = 24;
    const CPageBitmap* bitmap = nullptr;
    const CStaveRecord* stave = nullptr;
    int x0 = 0;
    std::vector<CStaveCut> cuts;

    void Reset(const CPageBitmap* bitmap, const CStaveRecord& stave, int left, int right);
    bool Holds(const CPageBitmap* page, const CStaveRecord& record, int left, int right) const
    {
        return bitmap == page && stave == &record && x0 == left && Count() == std::max(0, right - left);
    }
    int Count() const { return int(cuts.size()); }
    // The step's y per column; nullptr for a step outside the kept ones.
    const int32_t* Rows(int step) const
    {
        const size_t k = size_t(step - kFirstStep);
        return step >= kFirstStep && step <= kLastStep && rowsKept[k] ? rows[k].data() : FillRows(step);
    }
    // The ink of column x0 + i over the band of step s (-1 when the column
    // or the band leaves the page); s - 1 and s + 1 must have rows.
    int BandInk(int s, int i) const;
    // The band counts of step s per column, kUnknown until BandInk counts them.
    static constexpr int32_t kUnknown = INT32_MIN;
    const int32_t* BandRow(int s) const
    {
        const size_t k = size_t(s - kFirstStep);
        return inkKept[k] ? bandInk[k].data() : FillBandRow(s);
    }
    // The ink of column x0 + i from StepY(s - 3) to StepY(s + 3) inclusive (0
    // when the column or the rows leave the page); s - 3 and s + 3 must have rows.
    int StemInk(int s, int i) const
    {
        const int32_t value = StemRow(s)[i];
        return value != kUnknown ? value : CountStemInk(s, i);
    }

    // A profile rule's window at column x0 + i over the band of step s (the
    // rows of that column): the ink of columns i and i + 1, i + 1 and i + 2,
    // i + 2 and i + 3 (0 when either leaves the page), the least and most of
    // them, and twice the band's height.
    struct Window {
        int32_t pairs[3];
        int32_t least, most;
        int32_t area;
    };
    // The windows of step s for every kept column; nullptr when s - 1 or
    // s + 1 has no rows.
    const Window* WindowRow(int s) const
    {
        const size_t k = size_t(s - kFirstStep);
        return s - 1 >= kFirstStep && s + 1 <= kLastStep && windowsKept[k] ? windows[k].data() : FillWindowRow(s);
    }
    // The refined stem column of column x0 + i at step s, kUnknown until
    // kept; nullptr for a step outside the kept ones.
    int32_t* RefinedRow(int s) const;

    // Long profile searches of one rule list: the first column from `from` on
    // where the rules hold is `holding`, answered as `result`; by from.
    struct ProfileSpan {
        int from, holding, result;
    };
    struct ProfileSearches {
        ProfileRuleList list;
        std::vector<ProfileSpan> spans;
    };
    // The searches of a list equal to this one (its rules), kept from now on.
    ProfileSearches& SearchesOf(const ProfileRuleList& list) const;

    // Uprights crossing the stave near its start, wider than the stem table's
    // bound from the line thickness and up to a quarter spacing wide, left to
    // right: a scanned or hand-drawn key's flats have them. Found when first asked.
    const std::vector<XYWHRect>& StartUprights(const CStaveRecord* above, const CStaveRecord* below,
                                               const CLocMgr* clefs) const;

private:
    // The bands of the spaces from step -3 to 9, which the profile rules
    // read, are counted together per column: here for the columns [from, to)
    // not counted yet.
    static constexpr int kFirstSpace = -3, kLastSpace = 9;
    void CountSpaceBands(int from, int to) const;
    int CountStemInk(int s, int i) const;
    const Window* FillWindowRow(int s) const;
    const int32_t* FillRows(int step) const;
    const int32_t* FillBandRow(int s) const;
    const int32_t* StemRow(int s) const
    {
        const size_t k = size_t(s - kFirstStep);
        return stemKept[k] ? stemInk[k].data() : FillStemRow(s);
    }
    const int32_t* FillStemRow(int s) const;
    static constexpr int kSteps = kLastStep - kFirstStep + 1;
    mutable std::array<std::vector<int32_t>, kSteps> rows;
    mutable std::array<std::vector<int32_t>, kSteps> bandInk;
    mutable std::array<std::vector<int32_t>, kSteps> stemInk;
    mutable std::array<std::vector<Window>, kSteps> windows;
    mutable std::array<std::vector<int32_t>, kSteps> refined;
    mutable std::array<bool, kSteps> rowsKept{}, inkKept{}, stemKept{}, windowsKept{}, refinedKept{};
    mutable std::vector<ProfileSearches> searches;
    mutable size_t searchesUsed = 0;
    mutable std::vector<XYWHRect> uprights;
    mutable bool uprightsKept = false;
};

// Measurements of one stave of the page.
struct KeyStaveView {
    const CPageBitmap* bitmap = nullptr;
    const CStaveRecord* stave = nullptr;
    int spacing = 0;
    // The kept columns of the stave (CacheCuts or a pass's shared table);
    // without them every measurement is made afresh.
    std::shared_ptr<KeyStaveColumns> columns;

    // Keeps the columns [left, right) for the measurements.
    void CacheCuts(int left, int right);
    int StepY(int x, int step) const
    {
        // The kept rows are the cuts' own steps.
        const int i = columns ? x - columns->x0 : -1;
        if (i >= 0 && i < columns->Count() && step >= KeyStaveColumns::kFirstStep && step <= KeyStaveColumns::kLastStep)
            return columns->Rows(step)[i];
        return CutStepY(x, step);
    }
    // The step's y from the cut at x (kept or made afresh).
    int CutStepY(int x, int step) const;
    // Ink of the window [left, right) x [top, bottom); 0 unless wholly inside the page.
    int BlackCount(int left, int top, int right, int bottom) const;
    bool CoversStepBand(const XYWHRect& stroke, int step) const;
    bool CrossesStep(const XYWHRect& stroke, int step) const;
    // The first column of the range where every rule holds, plus the offset
    // (0 to 2) most rules chose; -1 when none.
    // holding, when given, receives the column where the rules held (-1: none).
    int FindProfileColumn(const XYWHRect& range, const ProfileRuleList& rules, int* holding = nullptr) const;
    // The middle of the densest two-column stretch near x.
    int RefineStemColumn(int x, int step) const;
    // The two stems of one sharp or natural; empty boxes for stems not found.
    // holding: as FindProfileColumn's for the first stem.
    void FindStemPair(const XYWHRect& range, const ProfileRuleList& a, const ProfileRuleList& b, XYWHRect& first,
                      XYWHRect& second, int* holding = nullptr) const;
    // The black counts of two stem boxes within 750 per mille of each other.
    bool StemsMatch(const XYWHRect& a, const XYWHRect& b) const;
};

// ---- The recognisers. Each scans every stave of the page for rows of its
// accidentals at the steps of its clef and writes candidates into a buffer
// of kKeySigCandidates records; the engine confirms every box (120 sharp,
// 121 flat, 122 natural). Without an engine nothing is confirmed.

class ILocPage;
class CStaveLocalizer;
namespace tessel {
class Tessel;
}

inline constexpr int kSharpCode = 120, kFlatCode = 121, kNaturalCode = 122;

// The rules of a C-clef sharp or a natural centred on step s; side 0 all
// far rules, 1 only those above s, 2 only those below.
void BuildStepRules(int step, ProfileRuleList& list, int side = 0);

class KeySignatureRecognizer {
public:
    KeySignatureRecognizer(ILocPage& page, tessel::Tessel* engine) : page(page), engine(engine) {}
    virtual ~KeySignatureRecognizer() = default;
    KeySignatureRecognizer(const KeySignatureRecognizer&) = delete;
    KeySignatureRecognizer& operator=(const KeySignatureRecognizer&) = delete;

    // The candidates of every stave in use, from buffer[0] on; at most
    // kKeySigCandidates.
    int Run(KeySigCandidate* buffer);
    // The candidates of one stave from buffer[count] on; the new count.
    virtual int ScanStave(CStaveLocalizer& stave, KeySigCandidate* buffer, int count);
    virtual void ResetCandidate(KeySigCandidate&) {}
    virtual int FindFirstPair(int, KeySigCandidate&) { return -1; }
    virtual void ExtendCandidate(KeySigCandidate&) {}

    // Binds the measurements to a stave; false when it has no record.
    bool Bind(CStaveLocalizer& stave);
    // The candidates of stave i from buffer[count] on (at most
    // kKeySigCandidates); the new count.
    int RunStave(int i, KeySigCandidate* buffer, int count);
    // Stave columns kept with the other recognisers scanning the same stave.
    void ShareColumns(std::shared_ptr<KeyStaveColumns> columns) { shared = std::move(columns); }

protected:
    bool Confirms(const XYWHRect& box, int code) const;
    // The stave's strokes (its stem table), left to right.
    std::vector<XYWHRect> strokes;
    ILocPage& page;
    tessel::Tessel* engine;
    std::shared_ptr<KeyStaveColumns> shared;
    KeyStaveView view;
    int staveIndex = 0;
    int leftX = 0, rightX = 0, sp = 0;
};

class SharpSignatureRecognizer : public KeySignatureRecognizer {
public:
    using KeySignatureRecognizer::KeySignatureRecognizer;
    int ScanStave(CStaveLocalizer& stave, KeySigCandidate* buffer, int count) override;
    virtual void BuildProfileRules(std::array<ProfileRuleList, 7>&) const {}
    virtual void GetStepPattern(std::array<int, 7>&) const {}
    virtual bool CheckPair(const XYWHRect&, const XYWHRect&, const XYWHRect&, const XYWHRect&) const { return true; }

    // The column of a sharp's second stem right of x; -1 when none.
    int FindSecondStem(int x, int step) const;
    bool BuildStemBoxes(int x, int step, XYWHRect& a, XYWHRect& b) const;
    XYWHRect ClassifySharpAt(const XYWHRect& a, const XYWHRect& b, int step) const;
    static int MeanAccidentalGap(const KeySigCandidate& c);
    bool IsBandClear(const XYWHRect& p0, const XYWHRect& p1, int step, int threshold, int inset) const;
    void ExtendSharps(const XYWHRect& a1, const XYWHRect& b2, KeySigCandidate& c,
                      const std::array<ProfileRuleList, 7>& lists, const std::array<int, 7>& pattern) const;
};

class TrebleSharpSignatureRecognizer : public SharpSignatureRecognizer {
public:
    using SharpSignatureRecognizer::SharpSignatureRecognizer;
    void ResetCandidate(KeySigCandidate& c) override;
    void BuildProfileRules(std::array<ProfileRuleList, 7>& lists) const override;
    void GetStepPattern(std::array<int, 7>& steps) const override;
    bool CheckPair(const XYWHRect& a1, const XYWHRect& a2, const XYWHRect& b1, const XYWHRect& b2) const override;
};

class BassSharpSignatureRecognizer : public SharpSignatureRecognizer {
public:
    using SharpSignatureRecognizer::SharpSignatureRecognizer;
    void ResetCandidate(KeySigCandidate& c) override;
    void BuildProfileRules(std::array<ProfileRuleList, 7>& lists) const override;
    void GetStepPattern(std::array<int, 7>& steps) const override;
    bool CheckPair(const XYWHRect& a1, const XYWHRect& a2, const XYWHRect& b1, const XYWHRect& b2) const override;
};

class CClefSharpSignatureRecognizer : public SharpSignatureRecognizer {
public:
    using SharpSignatureRecognizer::SharpSignatureRecognizer;
    int ScanStave(CStaveLocalizer& stave, KeySigCandidate* buffer, int count) override;
    int FindFirstPair(int x, KeySigCandidate& c) override;
    void ExtendCandidate(KeySigCandidate& c) override;
    bool CheckPair(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1, const XYWHRect& q2) const override;
    bool IsCentredOnStep(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1, const XYWHRect& q2) const;
    // The pattern of the scan, for tests.
    void UsePattern(const std::array<int, 7>* steps) { pattern = steps; }

private:
    const std::array<int, 7>* pattern = nullptr;
};

// A stroke rule: the test (1 CrossesStep, 0 CoversStepBand) at a step gives the expected answer.
struct StrokeRule {
    int32_t step = 0;
    uint8_t crosses = 0;
    uint8_t expected = 0;
};

struct StrokeRuleSet {
    std::array<StrokeRule, 10> always{};
    int32_t alwaysCount = 0;
    std::array<StrokeRule, 11> spacing{};
    int32_t spacingCount = 0;
    // A rule past the list's end is dropped (answer false).
    bool AddAlways(const StrokeRule& r);
    bool AddSpacing(const StrokeRule& r);
};

class FlatSignatureRecognizer : public KeySignatureRecognizer {
public:
    FlatSignatureRecognizer(ILocPage& page, tessel::Tessel* engine, int clef);
    void ResetCandidate(KeySigCandidate& c) override;
    int FindFirstPair(int x, KeySigCandidate& c) override;
    void ExtendCandidate(KeySigCandidate& c) override;

    bool Holds(const StrokeRule& rule, const XYWHRect& stroke) const;
    // The set's rules hold for the stroke (the spacing rules only when spaced
    // from the stroke before), as drawn or, when long, at a flat's usual length.
    // runOn: two flats stand before it, so a longer upright may have run into the last one's bowl.
    bool Passes(const StrokeRuleSet& set, const XYWHRect& stroke, bool spaced, bool runOn) const;
    bool PassesAsDrawn(const StrokeRuleSet& set, const XYWHRect& stroke, bool spaced) const;
    XYWHRect FindStroke(const XYWHRect& range, const StrokeRuleSet& rules, const XYWHRect& previous,
                        const XYWHRect& band) const;
    XYWHRect ClassifyFlatAt(int step, const XYWHRect& stroke, bool check) const;
    bool HasBowlInk(int step, const XYWHRect& box, const XYWHRect& stroke) const;
    bool FindNextFlat(int i, KeySigCandidate& c) const;
    // For tests: the strokes of the bound stave.
    void SetStrokes(std::vector<XYWHRect> list) { strokes = std::move(list); }
    const StrokeRuleSet& Rules(int position) const { return rules[std::size_t(position)]; }

protected:
    int clef;
    std::array<StrokeRuleSet, 7> rules{};
    std::array<int, 7> pattern{};
};

class TrebleFlatSignatureRecognizer : public FlatSignatureRecognizer {
public:
    TrebleFlatSignatureRecognizer(ILocPage& page, tessel::Tessel* engine)
        : FlatSignatureRecognizer(page, engine, kPatternTreble)
    {}
    int ScanStave(CStaveLocalizer& stave, KeySigCandidate* buffer, int count) override;
    // The treble scan over the bound stave's strokes.
    int ScanStrokes(KeySigCandidate* buffer, int count);
};

class NaturalSignatureRecognizer : public KeySignatureRecognizer {
public:
    using KeySignatureRecognizer::KeySignatureRecognizer;
    int ScanStave(CStaveLocalizer& stave, KeySigCandidate* buffer, int count) override;
    static const std::array<std::array<int, 7>, 8>& GetCancellationPatterns();
    int FindFirstPair(int x, KeySigCandidate& c, const std::array<int, 7>& pattern) const;
    bool IsNaturalShape(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1, const XYWHRect& q2, int s0,
                        int s1) const;
    XYWHRect ClassifyNaturalAt(const XYWHRect& s1, const XYWHRect& s2, int step) const;
    void ExtendNaturals(int x, const std::array<int, 7>& pattern, KeySigCandidate& c) const;
    static int RemoveOverlappingNaturals(KeySigCandidate* buffer, int first, int count);
    static int WidthSpread(const KeySigCandidate& c);
};
