#pragma once
// Whole notes the stem passes cannot see: the ledger lines of a stave in
// stacks, the sliding-window tests on one stave step, and the search over
// candidate areas and ledger-line positions whose hits the note localiser
// files as head-only records.

#include <cstdint>
#include <functional>
#include <vector>

#include "recognition/engine/Geometry.h"

class CNoteLocalizer;
struct CStemlessHeadGroup;
class CPageLocalizer;
class ILocPage;
class CStaveLocalizer;
class CStaveParams;

// Stacks of ledger lines above or below one stave, each a list of
// {x, line y, w, 1}, nearest to the stave first.
class CLedgerLineFinder {
public:
    explicit CLedgerLineFinder(ILocPage& page) : page(page) {}
    // Appends the stacks found from xFrom to xTo on one side of the stave.
    void FindLedgerLines(int xFrom, int xTo, bool above, const CStaveLocalizer& stave,
                         std::vector<std::vector<XYWHRect>>& groups) const;
    // The ink rows of a window: rows of two-row bands more than 70 % black;
    // the box is empty when none is.
    XYWHRect LineInWindow(const XYWHRect& window, const CStaveParams& params, int& lineY) const;

private:
    ILocPage& page;
};

struct WholeNoteHit {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t code = 0;  // 136 the top line, 128 the bottom line
    int32_t stave = 0; // the stave localiser's index
};

// The window one and a half spacings wide slid along one stave step.
class CWholeNoteProbe {
public:
    explicit CWholeNoteProbe(CPageLocalizer& page) : page(page) {}
    // Every step of the nearest stave whose line or space the rectangle covers.
    void SearchCluster(const XYWHRect& rect, std::vector<WholeNoteHit>& hits) const;
    // A band one spacing high around the rectangle's middle at step s.
    void SearchBand(const XYWHRect& rect, const CStaveLocalizer& stave, int step,
                    std::vector<WholeNoteHit>& hits) const;

    // The window tests; score: the mean share of the two rims, per mille.
    bool OnLineTest(const XYWHRect& window) const;
    bool InSpaceTest(const XYWHRect& window, int& score) const;

private:
    void SearchOnLine(const XYWHRect& band, const CStaveLocalizer& stave, int step,
                      std::vector<WholeNoteHit>& hits) const;
    void SearchInSpace(const XYWHRect& band, const CStaveLocalizer& stave, int step,
                       std::vector<WholeNoteHit>& hits) const;
    void Classify(const XYWHRect& window, const CStaveLocalizer& stave, int step, bool onLine,
                  std::vector<WholeNoteHit>& hits) const;
    void SearchStep(XYWHRect band, const CStaveLocalizer& stave, int step, std::vector<WholeNoteHit>& hits) const;

    CPageLocalizer& page;
};

class CWholeNoteSearch {
public:
    explicit CWholeNoteSearch(CPageLocalizer& page) : page(page), probe(page) {}
    // The candidate areas, then the ledger-line positions of every stave.
    void Run(std::vector<WholeNoteHit>& hits);
    void SearchCandidates(std::vector<WholeNoteHit>& hits);
    // The candidates not covered by rests, joined while closer than a
    // spacing with no barline between them.
    std::vector<XYWHRect> Clusters() const;
    void SearchLedgerLines(std::vector<WholeNoteHit>& hits);
    // The positions of one stack with their steps: each line, the middle to
    // the next, and one beyond the last.
    void LedgerPositions(const std::vector<XYWHRect>& group, const CStaveLocalizer& stave,
                         std::vector<std::pair<XYWHRect, int>>& out) const;
    // A position crossed by a located head is searched left and right of it.
    void SearchPosition(const XYWHRect& position, const CStaveLocalizer& stave, int step,
                        std::vector<WholeNoteHit>& hits) const;
    // A barline of the page stands between the two rectangles.
    bool BarlineBetween(const XYWHRect& a, const XYWHRect& b) const;

    // Filled by the symbol finder: x, y, w, h clipped to the page.
    std::vector<XYWHRect> candidates;

private:
    CPageLocalizer& page;
    CWholeNoteProbe probe;
};

// Hits at one x on one stave, at most ten with distinct codes, go to the
// note localiser as one group; returns the number of hits.
int HandOverWholeNotes(const std::vector<WholeNoteHit>& hits, CNoteLocalizer& notes);
int HandOverWholeNotes(const std::vector<WholeNoteHit>& hits,
                       const std::function<void(int stave, const CStemlessHeadGroup&)>& take);
