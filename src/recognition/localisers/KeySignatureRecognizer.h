#pragma once
// The shared part of the key-signature recognisers: the candidate record,
// the profile rule lists, the step patterns of the clefs and the stroke and
// stem measurements on a stave.

#include <array>
#include <cstdint>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
struct CStaveRecord;

inline constexpr int kKeySigCandidates = 128;  // per recogniser group

struct KeySigCandidate {
    int32_t stave = 0;
    int32_t clef = 0;
    int32_t kind = 0;  // 0 sharp, 1 flat, 2 natural
    std::array<XYWHRect, 7> rects{};
    int32_t count = 0;
    int32_t reserved = 0;

    void Init(int stave, int clef, int kind, int reserved);
    void Clear();
    XYWHRect Bounds() const;
};

struct ProfileRule {
    int32_t step = 0;
    int32_t threshold = 0;  // per mille
    int32_t atLeast = 0;
};

struct ProfileRuleList {
    static constexpr int kMaxRules = 20;
    std::array<ProfileRule, kMaxRules> rules{};
    int32_t count = 0;
    int32_t step = 0;  // the list's centre step
    // A 21st rule is dropped (answer false).
    bool Add(int step, int threshold, bool atLeast);
    static bool Holds(const ProfileRule& rule, int density) {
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

// Measurements of one stave of the page.
struct KeyStaveView {
    const CPageBitmap* bitmap = nullptr;
    const CStaveRecord* stave = nullptr;
    int spacing = 0;

    int StepY(int x, int step) const;
    // Ink of the window [left, right) x [top, bottom); 0 unless wholly inside the page.
    int BlackCount(int left, int top, int right, int bottom) const;
    bool CoversStepBand(const XYWHRect& stroke, int step) const;
    bool CrossesStep(const XYWHRect& stroke, int step) const;
    // The first column of the range where every rule holds, plus the offset
    // (0 to 2) most rules chose; -1 when none.
    int FindProfileColumn(const XYWHRect& range, const ProfileRuleList& rules) const;
    // The middle of the densest two-column stretch near x.
    int RefineStemColumn(int x, int step) const;
    // The two stems of one sharp or natural; empty boxes for stems not found.
    void FindStemPair(const XYWHRect& range, const ProfileRuleList& a, const ProfileRuleList& b, XYWHRect& first,
                      XYWHRect& second) const;
    // The black counts of two stem boxes within 750 per mille of each other.
    bool StemsMatch(const XYWHRect& a, const XYWHRect& b) const;
};
