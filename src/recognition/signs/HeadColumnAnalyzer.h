#pragma once
// The head-column analyser of a stem: at each probe (stave step, y) a solid
// head touching the stem within one line spacing, then of the candidates
// that overlap the set that does not and looks best.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocStem.h"

class ILocPage;
class CStaveParams;

class CHeadColumnAnalyzer {
public:
    static constexpr int kMaxProbes = 100;
    struct Probe {
        int32_t step = 0;
        int32_t y = 0;
    };

    void Init(const XYWHRect& stemRect, ILocPage* page, const CStaveParams* params, int spacing);
    // A 101st probe is dropped (answer false).
    bool AddProbe(int step, int y);
    void Run();

    int CandidateCount() const { return candidateCount; }
    // value0: the density in per mille; side 1 when its centre is at or left of the stem's.
    const CLocNoteHead& Candidate(int i) const { return candidates[size_t(i)]; }

    // The steps of Run, public for tests.
    void DropDuplicateProbes();
    void FindHeads();
    void SelectHeads();
    // The candidate for one probe; false when there is none.
    bool FindHeadForProbe(const Probe& probe, CLocNoteHead& out) const;
    // Whether two candidate sets compare as the Part's better-set rule says.
    static bool IsBetterSet(const std::vector<int>& densitiesA, const std::vector<int>& densitiesB);
    bool AppendCandidate(const LTRBRect& rect, int density, int step);

private:
    // The ink of column x over rows [top, bottom); 0 off the page.
    int ColumnInk(int x, int top, int bottom) const;
    // The column ink of a probe's window, each column counted on first use.
    struct WindowInk {
        const CHeadColumnAnalyzer& owner;
        int x0, top, bottom;
        std::vector<int>& counts; // -1: not counted yet
        int At(int x)
        {
            int& c = counts[size_t(x - x0)];
            if (c < 0)
                c = owner.ColumnInk(x, top, bottom);
            return c;
        }
    };
    static bool SideHasInk(int left, int right, WindowInk& ink);
    // The leftmost run of w columns with the largest sum in [from, to) of the profile (index 0 = column x0).
    static int BestRun(const std::vector<int>& profile, int from, int to, int w, int& sum);
    bool IsSolid(const XYWHRect& r) const;

    std::array<Probe, kMaxProbes> probes{};
    int32_t probeCount = 0;
    XYWHRect stem{};
    const CStaveParams* params = nullptr;
    ILocPage* page = nullptr;
    int32_t sp = 0;
    // The slot after the candidates held, made on first use; kMaxProbes at most.
    CLocNoteHead& NextCandidate();

    // Scratch of FindHeadForProbe, kept from probe to probe.
    mutable std::vector<int> windowInk, profileScratch;

    std::vector<CLocNoteHead> candidates; // the first candidateCount are the candidates
    int32_t candidateCount = 0;
};
