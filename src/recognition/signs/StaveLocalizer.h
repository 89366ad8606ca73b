#pragma once
// The localiser of one stave: its stem table (at most 256 stems, ordered by
// left edge from right to left), stem and note-head candidates, extra stems,
// the stem index and the stave parameters.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/StaveParams.h"

class ILocPage;
class CStrokeScanner;
struct CStaveCut;

inline constexpr int kMaxStems = 256;
inline constexpr int kMaxStemCandidates = 256;

class CStaveLocalizer {
public:
    CStaveLocalizer(ILocPage* owner, int staveIndex);
    ~CStaveLocalizer();
    CStaveLocalizer(const CStaveLocalizer&) = delete;
    CStaveLocalizer& operator=(const CStaveLocalizer&) = delete;

    // Only the records used since the last reset are initialised again.
    void Reset();
    // Reuse for another stave of a later page.
    void Rebind(int staveIndex);

    CLocStem& GetStem(int n);
    void RemoveStem(int n);
    // The beams follow every removal and insertion; splitOfPrevious: the
    // record is the lower part of stem n - 1, split in two.
    CLocStem& InsertStem(int n, const CLocStem& stem, bool splitOfPrevious = false);
    int AddStemSorted(const LTRBRect& rect);
    void AddCrossStaveStem(CLocStem& stem);
    bool AnyStemTouches(const PixelPoint& p1, const PixelPoint& p2) const;
    bool HasStemRunAt(int x, int y, int& end) const;
    bool IsInStaveBand(const LTRBRect& rect, int margin) const;
    // The head at the point's stave step that stands just right of x (a
    // mark's last column): its left edge within half a spacing left and two
    // spacings right of x, the nearest; null when none.
    CLocNoteHead* FindNoteNear(int x, int y);
    void GetStaveLinesAt(int x, int& top, int& bottom) const;
    bool OverlapsStaveArea(const XYWHRect& rect) const;
    int DistanceToStave(const XYWHRect& rect) const;
    int GetSystemIndex() const;
    void RebuildStemIndex();
    // Stem candidates from the stroke scan; false when the table is full.
    bool AddStemCandidate(const XYWHRect& rect);

    // ---- Stem passes.
    // Stems from the first stroke set, candidates from the second; throws
    // CLocExc_BadStaveParams without stave parameters and CLocExc_NoEmptyStem
    // past 255 stems (the candidates then stay unclassified).
    void LocateStems(CTransferBuffers* buffers, const CStrokeScanner& first, const CStrokeScanner& second);
    void ComputeMedianStemWidth();
    void ExamineStems(int pass);
    void RefineStems();
    // A stem whose heads found no dots, where another voice's head stands
    // against them on its right: the column's dots stand past that head.
    void FindDotsPastOtherVoiceHeads();
    bool IsHeadColumn(int x, int y) const;
    // The stave-wide scan for note heads: windows at every stave step from
    // four ledger positions above the stave to four below, wherever a head
    // column stands and the template test finds a head; groups of
    // overlapping windows give way to what probe stems find in them.
    void FindHeadCandidates();
    void GroupHeadCandidates();
    // Appends the heads that a 3-pixel probe stem along the region's left
    // edge finds, and for a region wider than 1.75 spacings one along its
    // right edge.
    void ProbeHeads(const XYWHRect& region, std::vector<XYWHRect>& out);
    // Candidates that a long recognised beam of a stem crosses or covers go.
    void DropHeadCandidatesOnBeams();
    // Stems ordered by left edge, right to left.
    void SortStems();
    // The flagged stems leave the table in one pass; returns how many.
    int RemoveStems(const std::vector<uint8_t>& drop);

    int StemCount() const { return stemCount; }
    int Index() const { return staveId; }
    ILocPage* Owner() const { return owner; }
    // The cut of the stave at x; false without a stave record.
    bool CutAt(int x, CStaveCut& cut) const;

    CStaveParams params;
    int32_t medianStemWidth = 0;
    std::vector<XYWHRect> noteHeadCandidates;
    std::vector<CLocStem> extraStems;
    std::vector<CLocStem*> stemIndex;
    std::array<XYWHRect, kMaxStemCandidates> candidates{};
    int32_t candidateCount = 0;

private:
    int SortedPosition(int left) const;
    // Records are made on first use; the room for all is reserved at once,
    // so a record never moves.
    void Touch(int n);

    std::vector<CLocStem> stems;
    int32_t stemCount = 0;
    int32_t used = 0; // records at or past this one hold their initial state
    ILocPage* owner = nullptr;
    int32_t staveId = 0;
};
