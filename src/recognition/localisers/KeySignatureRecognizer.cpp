/*
 * Supplies the parts for finding key signatures: candidate boxes, the stave steps expected for
 * each clef, and ink measurements on a stave. Positions are given as steps, which StepY turns into
 * page rows at a given column, so the tests follow a sloping or curved stave. FindStemPair joins
 * the pieces: it looks for a column whose ink meets a rule list, centres it on the stroke, then
 * searches for a second stroke close to its right. CacheCuts may be called first to make repeated
 * StepY calls cheap.
 */
#include "recognition/localisers/KeySignatureRecognizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "recognition/run/PageBitmap.h"
#include "recognition/run/StaveTable.h"


void KeySigCandidate::Init(int s, int c, int k, int r) {
    stave = s, clef = c, kind = k, reserved = r;
    rects = {};
    count = 0;
}

// Empties the boxes but keeps stave, clef and kind, so the candidate can be filled again for the
// same place.
void KeySigCandidate::Clear() {
    rects = {};
    count = 0;
    reserved = 0;
}

// Union of the boxes in use, with the count held to the array's seven. An empty candidate gives an
// empty rectangle.
XYWHRect KeySigCandidate::Bounds() const {
    XYWHRect out{};
    for (int i = 0; i < std::clamp(count, 0, 7); ++i)
        out = IsEmptyXYWH(out) ? rects[size_t(i)] : UnionXYWH(out, rects[size_t(i)]);
    return out;
}

// A full list refuses the rule and stays unchanged.
bool ProfileRuleList::Add(int s, int threshold, bool atLeast) {
    if (count >= kMaxRules) return false;
    rules[size_t(count++)] = {s, threshold, atLeast ? 1 : 0};
    return true;
}

bool GetKeyStepPattern(int kind, int clef, std::array<int, 7>& steps) {
    // Rows: treble, bass, tenor, alto, none, soprano.
    static constexpr int kFlats[6][7] = {{4, 1, 5, 2, 6, 3, 7},        {6, 3, 7, 4, 8, 5, -1},
                                         {3, 0, 4, 1, 5, 2, 6},        {5, 2, 6, 3, 7, 4, 8},
                                         {-1, -1, -1, -1, -1, -1, -1}, {2, 6, 3, 7, 4, 8, 5}};
    // The bass sharps sit on the steps of F, C, G, D, A, E and B sharp.
    static constexpr int kSharps[6][7] = {{0, 3, -1, 2, 5, 1, 4},       {2, 5, 1, 4, 7, 3, 6},
                                          {6, 2, 5, 1, 4, 0, 3},        {1, 4, 0, 3, 6, 2, 5},
                                          {-1, -1, -1, -1, -1, -1, -1}, {5, 1, 4, 0, 3, -1, -1}};
    // On false the steps are left untouched. Clef 4 is accepted although its row is all -1, so a
    // true result does not mean that each entry is a usable step.
    if (clef < 0 || clef > 5 || (kind != kKeySharp && kind != kKeyFlat)) return false;
    const int* row = kind == kKeyFlat ? kFlats[clef] : kSharps[clef];
    std::copy(row, row + 7, steps.begin());
    return true;
}

// Prepares one interpolated cut per column from left up to, but not including, right. The old
// cache is dropped first, so a missing stave or empty range leaves none.
void KeyStaveView::CacheCuts(int left, int right) {
    cuts.clear();
    cutX0 = left;
    if (!stave || right <= left) return;
    cuts.resize(size_t(right - left));
    for (int x = left; x < right; ++x) {
        CStaveCut& cut = cuts[size_t(x - left)];
        cut.x = x;
        InterpolateStaveCut(cut, *stave);
        cut.lineCount = 5;
        cut.extra = 0;
    }
}

int KeyStaveView::StepY(int x, int step) const {
    // Columns outside the cache are interpolated on the spot with the same settings, giving the
    // same answer more slowly. That path reads the stave, so one must be set.
    if (x >= cutX0 && x - cutX0 < int(cuts.size())) return cuts[size_t(x - cutX0)].StepY(step);
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, *stave);
    cut.lineCount = 5;
    cut.extra = 0;
    return cut.StepY(step);
}

// A rectangle not wholly on the page counts as 0 rather than being clipped, so partial windows are
// not compared with full ones.
int KeyStaveView::BlackCount(int left, int top, int right, int bottom) const {
    if (!bitmap || left < 0 || top < 0 || right > bitmap->Width() || bottom > bitmap->Height() || right <= left ||
        bottom <= top)
        return 0;
    int sum = 0;
    for (int x = left; x < right; ++x)
        if (const uint16_t* record = bitmap->ColumnRecord(x)) sum += CPageBitmap::CountInkInRecord(top, bottom, record);
    return sum;
}

// The band reaches from one step above to one step below, and the box must cover more than 35 per
// cent of its height: of 21 rows, 8 are enough and 7 are not.
bool KeyStaveView::CoversStepBand(const XYWHRect& r, int step) const {
    const int cx = r.x + (r.width - 1) / 2;
    const int y0 = StepY(cx, step - 1), y1 = StepY(cx, step + 1);
    const int h = y1 - y0 + 1;
    if (h <= 0) return false;
    const int overlap = std::min(r.y + r.height, y0 + h) - std::max(r.y, y0);
    return overlap > 0 && overlap * 1000 > 350 * h;
}

bool KeyStaveView::CrossesStep(const XYWHRect& r, int step) const {
    const int cx = r.x + (r.width - 1) / 2;
    const int y = StepY(cx, step);
    return r.width > 0 && r.y <= y && y < r.y + r.height;
}

// Returns the first column, from the left, near which every rule holds, or -1. Each rule may hold
// at an offset of 0, 1 or 2 columns, so a slightly slanted stroke still passes. The result can
// thus lie up to two columns past the range, and an empty list matches its first column.
int KeyStaveView::FindProfileColumn(const XYWHRect& range, const ProfileRuleList& list) const {
    const int n = std::clamp(list.count, 0, ProfileRuleList::kMaxRules);
    // Per rule, the ink of the four columns x to x + 3 over its band, kept
    // while x moves on and the band stays: -1 for a column off the page.
    struct Columns {
        int y0 = 0, y1 = -1, x = INT32_MIN;
        int ink[4] = {};
    };
    std::array<Columns, ProfileRuleList::kMaxRules> memo;
    const int width = bitmap ? bitmap->Width() : 0, height = bitmap ? bitmap->Height() : 0;
    const auto column = [&](int c, int y0, int y1) {
        if (c < 0 || c >= width || y0 < 0 || y1 > height) return -1;
        const uint16_t* record = bitmap->ColumnRecord(c);
        return record ? CPageBitmap::CountInkInRecord(y0, y1, record) : 0;
    };
    for (int x = range.x; x < range.x + range.width; ++x) {
        int chosen[3] = {0, 0, 0};
        bool all = true;
        for (int k = 0; k < n && all; ++k) {
            const ProfileRule& rule = list.rules[size_t(k)];
            const int y0 = StepY(x, rule.step - 1), y1 = StepY(x, rule.step + 1);
            // Two columns times the band's height, the base for the per mille ink below.
            const int area = 2 * (y1 - y0);
            if (area <= 0) {
                all = false;
                break;
            }
            Columns& m = memo[size_t(k)];
            if (m.y0 == y0 && m.y1 == y1 && m.x == x - 1) {
                // Moving one column right needs only one new count: the other three shift down.
                std::copy(m.ink + 1, m.ink + 4, m.ink);
                m.ink[3] = column(x + 3, y0, y1);
            } else if (!(m.y0 == y0 && m.y1 == y1 && m.x == x)) {
                for (int c = 0; c < 4; ++c) m.ink[c] = column(x + c, y0, y1);
            }
            m.y0 = y0, m.y1 = y1, m.x = x;
            int offset = -1;
            for (int o = 0; o < 3 && offset < 0; ++o) {
                // A window not wholly inside the page counts as empty.
                const int ink = m.ink[o] < 0 || m.ink[o + 1] < 0 ? 0 : m.ink[o] + m.ink[o + 1];
                // 30 black pixels in an area of 40 give 750 per mille. The smallest offset that
                // satisfies the rule is taken.
                if (ProfileRuleList::Holds(rule, ink * 1000 / area)) offset = o;
            }
            if (offset < 0) all = false;
            else ++chosen[offset];
        }
        if (!all) continue;
        int best = 0;
        // The offset chosen by most rules wins; a tie goes to the smaller one.
        for (int o = 1; o < 3; ++o)
            if (chosen[o] > chosen[best]) best = o;
        return x + best;
    }
    return -1;
}

// Moves a rough column to the nearby peak of ink. It compares fifteen two-column windows, starting
// 7 left to 7 right of x, over a band of three steps either side.
int KeyStaveView::RefineStemColumn(int x, int step) const {
    const int y0 = StepY(x, step - 3), y1 = StepY(x, step + 3);
    int ink[15];
    for (int k = 0; k < 15; ++k) ink[k] = BlackCount(x - 7 + k, y0, x - 7 + k + 2, y1 + 1);
    int i = 7;
    // Climbs to the strongest window within three places until it stays put; the guard bounds the
    // number of moves.
    for (int guard = 0; guard < 15; ++guard) {
        int best = std::max(0, i - 3);
        for (int j = best; j <= std::min(14, i + 3); ++j)
            if (ink[j] > ink[best]) best = j;
        if (best == i) break;
        i = best;
    }
    // Equal neighbours form a plateau, and its middle is returned: places 6 to 9 give 8, which is
    // x + 1.
    int left = i, right = i;
    while (left > 0 && ink[left - 1] == ink[i]) --left;
    while (right < 14 && ink[right + 1] == ink[i]) ++right;
    return x - 7 + (left + right + 1) / 2;
}

void KeyStaveView::FindStemPair(const XYWHRect& range, const ProfileRuleList& a, const ProfileRuleList& b,
                                 XYWHRect& first, XYWHRect& second) const {
    first = second = {};
    // About two fifths of the spacing: for 20 this is 8, so the second search starts 8 columns
    // right of the first stroke and covers 12.
    const int m = (2 * spacing + 2) / 5;
    // Both strokes share the rows around the first rule's step, so their ink can be compared
    // directly.
    const int top = StepY(range.x, a.step - 3);
    const int h = StepY(range.x, a.step + 3) + 1 - top;
    const int c = FindProfileColumn(range, a);
    if (c < 0) return;
    const int f = RefineStemColumn(c, a.step);
    first = {f, top, 2, h};
    const XYWHRect r2{f + m, range.y, spacing - m, range.height};
    const int c2 = FindProfileColumn(r2, b);
    if (c2 < 0) return;
    const int g = RefineStemColumn(c2, b.step);
    // Refining can move the column by up to 7, even back onto the first stroke, so the range is
    // checked again. On failure first stays set and second empty.
    if (g < r2.x || g >= r2.x + r2.width) return;
    second = {g, top, 2, h};
}

// The weaker stroke needs more than three quarters of the stronger one's ink: 31 against 40
// passes, 30 does not. Two blank strokes do not match.
bool KeyStaveView::StemsMatch(const XYWHRect& a, const XYWHRect& b) const {
    const int ca = BlackCount(a.x, a.y, a.x + a.width, a.y + a.height);
    const int cb = BlackCount(b.x, b.y, b.x + b.width, b.y + b.height);
    const int hi = std::max(ca, cb);
    return hi > 0 && std::min(ca, cb) * 1000 / hi > 750;
}
