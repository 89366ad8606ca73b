#pragma once
// Hollow note heads along one stem: at every stave step it passes and on
// and between the ledger lines near it, a head-sized box each side of the
// stem line is tried with the note-head test and confirmed by the
// stem-note nets (class 169).

#include <array>
#include <cstdint>

#include "recognition/engine/Geometry.h"

class CLocStem;
class CStaveParams;
class HeadWindowMemo;
struct CLocHeadCandidate;

struct StemHeadList {
    static constexpr int kMaxEntries = 16;
    struct Entry {
        LTRBRect rect;
        int32_t rightSide = 0; // the head's centre at or right of the stem's left edge
        int32_t code = 0;      // 128 the bottom line, 136 the top line
        int32_t filled = 0;    // as the head window's ink showed it
    };
    std::array<Entry, kMaxEntries> entries{};
    int32_t count = 0;
    // A 17th entry is dropped (answer false).
    bool Add(const Entry& e);
};

class CStemHeadSearch {
public:
    // memo: the note-head test's answers for the stem's windows; null for none.
    CStemHeadSearch(CLocStem& stem, const CLocHeadCandidate* first, const CLocHeadCandidate* end,
                    const CStaveParams& params, HeadWindowMemo* memo = nullptr);
    void Run(StemHeadList& list);

    // One box tried with its side (0 left) and code; false when not handled.
    bool Try(const LTRBRect& box, int side, int code, StemHeadList& list);
    void SearchRow(int step, int y, StemHeadList& list);
    bool RowAllowed(int y) const;

private:
    void SearchArea();
    void SearchInStave(StemHeadList& list);
    void SearchLedgerLines(StemHeadList& list);

    CLocStem& stem;
    const CStaveParams& params;
    const CLocHeadCandidate* first;
    const CLocHeadCandidate* end;
    HeadWindowMemo* memo;
    int32_t headWidth = 0, headHeight = 0;
    std::array<XYWHRect, 2> beamZones{};
    XYWHRect area{};
    int32_t d = 0;
};
