// Slurs, ties and volta endings from the page positions the between-staves
// analysis found.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "recognition/run/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/System.h"
#include "score/symbols/Barline.h"

namespace {

// Squared distance from the rectangle's centre, multiplied in 64 bits to avoid overflow; comparing
// squares needs no root.
int64_t Distance2(const std::array<int32_t, 4>& r, int x, int y) {
    const int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    return int64_t(cx - x) * (cx - x) + int64_t(cy - y) * (cy - y);
}

}  // namespace

// Picks a note for each end and hands the pair to AddSlurOrTie. kind is written just on success,
// with that call's nonzero result.
bool CPageScoreBuilder::AddTieOrSlur(int n, int leftX, int leftY, int rightX, int rightY, bool slurAllowed,
                                     int& kind) {
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave || rightX <= leftX) return false;
    // The heads nearest each end, within two line spacings and on the cursor's stave band.
    const int reach = std::max(8, 2 * stave->spacing);
    // Spacing 10 gives a reach of 20 and a squared limit of 400.
    const int64_t limit = int64_t(reach) * reach;
    const int bandTop = stave->top - 4 * stave->spacing, bandBottom = stave->bottom + 4 * stave->spacing;
    CNoteChunk* from = nullptr;
    CNoteChunk* to = nullptr;
    int64_t bestFrom = std::numeric_limits<int64_t>::max(), bestTo = bestFrom;
    for (const auto& [note, r] : pageNotes) {
        const int cy = (r[1] + r[3]) / 2;
        if (cy < bandTop || cy > bandBottom) continue;
        const int64_t a = Distance2(r, leftX, leftY), b = Distance2(r, rightX, rightY);
        // Being nearest is not enough: the left head must lie left of rightX, and the right head
        // right of leftX, or a short arc could take heads beyond its own ends. Equal distances
        // keep the note met first.
        if (a <= limit && a < bestFrom && (r[0] + r[2]) / 2 < rightX) {
            bestFrom = a;
            from = note;
        }
        if (b <= limit && b < bestTo && (r[0] + r[2]) / 2 > leftX) {
            bestTo = b;
            to = note;
        }
    }
    // One head that is nearest to both ends makes no arc.
    if (!from || !to || from == to) return false;
    const int made = AddSlurOrTie(n, from, to, leftY, rightY, slurAllowed);
    if (made == 0) return false;
    kind = made;
    return true;
}

bool CPageScoreBuilder::AddEnding(int n, int left, int, int right, int, bool leftHook, bool rightHook,
                                  int numbers) {
    // The boundary of the bar nearer the x: its start barline or its end barline.
    auto boundary = [&](int x) -> CBarlineChunk* {
        BuilderPlace place;
        if (!LocateMeasure(n, x, place) || !place.system) return nullptr;
        // In a system 1000 wide, offset 600 picks the end barline; exactly 500 still picks the
        // start one.
        const bool rightHalf = place.offset * 2 > place.system->GetWidth();
        return rightHalf ? place.system->GetEndBarline() : place.system->GetStartBarline();
    };
    bool marked = false;
    if (leftHook)
        if (CBarlineChunk* b = boundary(left)) {
            // The low eight bits hold the numbers; when none is set, 255 sets them all.
            b->SetAltEndingStart((numbers & 0xFF) ? (numbers & 0xFF) : 255);
            marked = true;
        }
    if (rightHook)
        if (CBarlineChunk* b = boundary(right)) {
            b->SetAltEndingEnd(true);
            marked = true;
        }
    // One marked hook is enough for success.
    return marked;
}
