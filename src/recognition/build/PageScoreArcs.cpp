// Slurs, ties and volta endings from the page positions the between-staves
// analysis found.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"

namespace {

// How far a page point lies from a head with its stem: the squared distance
// to their joint rectangle first, to the head's centre on a tie.
std::pair<int64_t, int64_t> Distance(const CNoteChunk& note, const std::array<int32_t, 4>& r, int x, int y)
{
    int left = r[0], top = r[1], right = r[2], bottom = r[3];
    if (const CStemChunk* stem = note.GetStem()) {
        const CPageRect& s = stem->GetPageRect();
        if (s.HasPage() && s.right > s.left) {
            left = std::min(left, s.left);
            top = std::min(top, s.top);
            right = std::max(right, s.right);
            bottom = std::max(bottom, s.bottom);
        }
    }
    const int64_t dx = std::max({left - x, 0, x - right}), dy = std::max({top - y, 0, y - bottom});
    const int64_t cx = (r[0] + r[2]) / 2 - x, cy = (r[1] + r[3]) / 2 - y;
    return {dx * dx + dy * dy, cx * cx + cy * cy};
}

} // namespace

bool CPageScoreBuilder::AddTieOrSlur(int n, int leftX, int leftY, int rightX, int rightY, bool slurAllowed, bool below,
                                     int& kind)
{
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave || rightX <= leftX)
        return false;
    // The heads (with their stems) nearest each end, within three line
    // spacings, on the cursor's stave band.
    const int reach = std::max(8, 3 * stave->spacing);
    const int64_t limit = int64_t(reach) * reach;
    const int bandTop = stave->top - 4 * stave->spacing, bandBottom = stave->bottom + 4 * stave->spacing;
    CNoteChunk* from = nullptr;
    CNoteChunk* to = nullptr;
    std::pair<int64_t, int64_t> bestFrom{limit + 1, 0}, bestTo{limit + 1, 0};
    for (const auto& [note, r] : pageNotes) {
        const int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
        if (cy < bandTop || cy > bandBottom)
            continue;
        const auto a = Distance(*note, r, leftX, leftY), b = Distance(*note, r, rightX, rightY);
        if (a < bestFrom && cx < rightX) {
            bestFrom = a;
            from = note;
        }
        if (b < bestTo && cx > leftX) {
            bestTo = b;
            to = note;
        }
    }
    if (!from || !to || from == to)
        return false;
    const int made = AddSlurOrTie(n, from, to, leftY, rightY, slurAllowed, below);
    if (made == 0)
        return false;
    kind = made;
    return true;
}

bool CPageScoreBuilder::AddEnding(int n, int left, int, int right, int, bool leftHook, bool rightHook, int numbers)
{
    // The boundary of the bar nearer the x: its start barline or its end barline.
    auto boundary = [&](int x) -> CBarlineChunk* {
        BuilderPlace place;
        if (!LocateMeasure(n, x, place) || !place.system)
            return nullptr;
        const bool rightHalf = place.offset * 2 > place.system->GetWidth();
        return rightHalf ? place.system->GetEndBarline() : place.system->GetStartBarline();
    };
    bool marked = false;
    if (leftHook)
        if (CBarlineChunk* b = boundary(left)) {
            b->SetAltEndingStart((numbers & 0xFF) ? (numbers & 0xFF) : 255);
            marked = true;
        }
    if (rightHook)
        if (CBarlineChunk* b = boundary(right)) {
            b->SetAltEndingEnd(true);
            marked = true;
        }
    return marked;
}
