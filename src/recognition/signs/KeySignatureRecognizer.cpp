#include "recognition/signs/KeySignatureRecognizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/StrokeScanner.h"

namespace {

// The ink of column c over [y0, y1); -1 when the column or the rows leave the page.
int ColumnInk(const CPageBitmap* bitmap, int c, int y0, int y1)
{
    if (!bitmap || c < 0 || c >= bitmap->Width() || y0 < 0 || y1 > bitmap->Height())
        return -1;
    const uint16_t* record = bitmap->ColumnRecord(c);
    return record ? CPageBitmap::CountInkInRecord(y0, y1, record) : 0;
}

// The first offset o (0 to 2) where the ink of the two columns o and o + 1
// (pairs[o]) meets the rule's bound over a band area, -1 when none.
int RuleOffset(const ProfileRule& rule, int area, const int32_t* pairs)
{
    // The bound on ink * 1000 / area (rounded down), without dividing.
    const int64_t bound = int64_t(rule.atLeast ? rule.threshold : rule.threshold + 1) * area;
    for (int o = 0; o < 3; ++o) {
        const int64_t scaled = int64_t(pairs[o]) * 1000;
        if (rule.atLeast ? scaled >= bound : scaled < bound)
            return o;
    }
    return -1;
}

} // namespace

void KeySigCandidate::Init(int s, int c, int k, int r)
{
    stave = s, clef = c, kind = k, reserved = r;
    rects = {};
    count = 0;
}

void KeySigCandidate::Clear()
{
    rects = {};
    count = 0;
    reserved = 0;
}

XYWHRect KeySigCandidate::Bounds() const
{
    XYWHRect out{};
    for (int i = 0; i < std::clamp(count, 0, 7); ++i)
        out = IsEmptyXYWH(out) ? rects[size_t(i)] : UnionXYWH(out, rects[size_t(i)]);
    return out;
}

bool ProfileRuleList::Add(int s, int threshold, bool atLeast)
{
    if (count >= kMaxRules)
        return false;
    rules[size_t(count++)] = {s, threshold, atLeast ? 1 : 0};
    return true;
}

bool GetKeyStepPattern(int kind, int clef, std::array<int, 7>& steps)
{
    // Rows: treble, bass, tenor, alto, none, soprano. The bass flats' seventh,
    // F flat, sits under the stave on step 9.
    static constexpr int kFlats[6][7] = {{4, 1, 5, 2, 6, 3, 7}, {6, 3, 7, 4, 8, 5, 9},        {3, 0, 4, 1, 5, 2, 6},
                                         {5, 2, 6, 3, 7, 4, 8}, {-1, -1, -1, -1, -1, -1, -1}, {2, 6, 3, 7, 4, 8, 5}};
    // The bass sharps sit on the steps of F, C, G, D, A, E and B sharp.
    static constexpr int kSharps[6][7] = {{0, 3, -1, 2, 5, 1, 4},       {2, 5, 1, 4, 7, 3, 6},
                                          {6, 2, 5, 1, 4, 0, 3},        {1, 4, 0, 3, 6, 2, 5},
                                          {-1, -1, -1, -1, -1, -1, -1}, {5, 1, 4, 0, 3, -1, -1}};
    if (clef < 0 || clef > 5 || (kind != kKeySharp && kind != kKeyFlat))
        return false;
    const int* row = kind == kKeyFlat ? kFlats[clef] : kSharps[clef];
    std::copy(row, row + 7, steps.begin());
    return true;
}

void KeyStaveColumns::Reset(const CPageBitmap* page, const CStaveRecord& record, int left, int right)
{
    bitmap = page;
    stave = &record;
    x0 = left;
    rowsKept.fill(false);
    inkKept.fill(false);
    stemKept.fill(false);
    windowsKept.fill(false);
    refinedKept.fill(false);
    searchesUsed = 0;
    uprightsKept = false;
    cuts.resize(size_t(std::max(0, right - left)));
    for (int x = left; x < right; ++x) {
        CStaveCut& cut = cuts[size_t(x - left)];
        cut = {};
        cut.x = x;
        InterpolateStaveCut(cut, record);
        cut.lineCount = 5;
        cut.extra = 0;
    }
}

const int32_t* KeyStaveColumns::FillRows(int step) const
{
    if (step < kFirstStep || step > kLastStep || cuts.empty())
        return nullptr;
    const size_t k = size_t(step - kFirstStep);
    std::vector<int32_t>& row = rows[k];
    if (!rowsKept[k]) {
        row.resize(cuts.size());
        if (step % 2 != 0 && step > kFirstStep && step < kLastStep) {
            // A space lies midway between its lines (the cut's own rule).
            const int32_t *above = Rows(step - 1), *below = Rows(step + 1);
            for (size_t i = 0; i < cuts.size(); ++i)
                row[i] = (above[i] + below[i]) / 2;
        } else if (step >= 0 && step <= 8) {
            for (size_t i = 0; i < cuts.size(); ++i)
                row[i] = cuts[i].lineY[step / 2]; // lines of the 5-line cuts
        } else {
            // Beyond the stave its line pattern repeats, as the cut's LineY has
            // it: above, its spaces from the bottom line up; below, from the
            // top line down; whole stave heights further.
            const int k = step / 2;
            const int32_t *top = Rows(0), *bottom = Rows(8);
            if (k < 0) {
                const int32_t* from = Rows(2 * (4 - (-k) % 4));
                const int q = k / 4;
                for (size_t i = 0; i < cuts.size(); ++i)
                    row[i] = top[i] - (bottom[i] - from[i]) + q * (bottom[i] - top[i]);
            } else {
                const int32_t* from = Rows(2 * ((k - 4) % 4));
                const int q = (k - 4) / 4;
                for (size_t i = 0; i < cuts.size(); ++i)
                    row[i] = bottom[i] + (from[i] - top[i]) + q * (bottom[i] - top[i]);
            }
        }
        rowsKept[k] = true;
    }
    return row.data();
}

const int32_t* KeyStaveColumns::FillBandRow(int s) const
{
    const size_t k = size_t(s - kFirstStep);
    std::vector<int32_t>& ink = bandInk[k];
    if (!inkKept[k]) {
        ink.assign(cuts.size(), kUnknown);
        inkKept[k] = true;
    }
    return ink.data();
}

int KeyStaveColumns::BandInk(int s, int i) const
{
    int32_t& value = const_cast<int32_t*>(BandRow(s))[i];
    if (value == kUnknown) {
        if (s % 2 != 0 && s >= kFirstSpace && s <= kLastSpace)
            CountSpaceBands(i, i + 1);
        else
            value = ColumnInk(bitmap, x0 + i, Rows(s - 1)[i], Rows(s + 1)[i]);
    }
    return value;
}

void KeyStaveColumns::CountSpaceBands(int from, int to) const
{
    constexpr int kSpaces = (kLastSpace - kFirstSpace) / 2 + 1;
    // The rows bounding the spaces, top down, and the counts of each space.
    const int32_t* rowsOf[kSpaces + 1];
    int32_t* bands[kSpaces];
    for (int k = 0; k <= kSpaces; ++k)
        rowsOf[k] = Rows(kFirstSpace - 1 + 2 * k);
    for (int k = 0; k < kSpaces; ++k)
        bands[k] = const_cast<int32_t*>(BandRow(kFirstSpace + 2 * k));
    const int width = bitmap ? bitmap->Width() : 0, height = bitmap ? bitmap->Height() : 0;
    for (int i = from; i < to; ++i) {
        if (bands[0][i] != kUnknown)
            continue; // counted with the others
        // The ink above each row from the first, in one walk down the column.
        int rowY[kSpaces + 1];
        bool ordered = true;
        for (int k = 0; k <= kSpaces; ++k) {
            rowY[k] = rowsOf[k][i];
            if (k > 0 && rowY[k] < rowY[k - 1])
                ordered = false;
        }
        const int x = x0 + i;
        const uint16_t* record = x >= 0 && x < width ? bitmap->ColumnRecord(x) : nullptr;
        int above[kSpaces + 1] = {};
        if (record && ordered)
            CPageBitmap::InkAboveRows(record, rowY, kSpaces + 1, above);
        if (record && ordered && rowY[0] >= 0 && rowY[kSpaces] <= height) {
            // Every band inside the page: the walk answers them all.
            for (int k = 0; k < kSpaces; ++k)
                bands[k][i] = above[k + 1] - above[k];
            continue;
        }
        for (int k = 0; k < kSpaces; ++k) {
            const int y0 = rowY[k], y1 = rowY[k + 1];
            int32_t& value = bands[k][i];
            if (x < 0 || x >= width || y0 < 0 || y1 > height)
                value = -1;
            else if (!record)
                value = 0;
            else
                value = ordered ? above[k + 1] - above[k] : CPageBitmap::CountInkInRecord(y0, y1, record);
        }
    }
}

const int32_t* KeyStaveColumns::FillStemRow(int s) const
{
    const size_t k = size_t(s - kFirstStep);
    stemInk[k].assign(cuts.size(), kUnknown);
    stemKept[k] = true;
    return stemInk[k].data();
}

int KeyStaveColumns::CountStemInk(int s, int i) const
{
    const int x = x0 + i, y0 = Rows(s - 3)[i], y1 = Rows(s + 3)[i] + 1;
    const int width = bitmap ? bitmap->Width() : 0, height = bitmap ? bitmap->Height() : 0;
    const uint16_t* record =
        x >= 0 && x < width && y0 >= 0 && y1 <= height && y1 > y0 ? bitmap->ColumnRecord(x) : nullptr;
    const int value = record ? CPageBitmap::CountInkInRecord(y0, y1, record) : 0;
    const_cast<int32_t*>(StemRow(s))[i] = value;
    return value;
}

const KeyStaveColumns::Window* KeyStaveColumns::FillWindowRow(int s) const
{
    if (s - 1 < kFirstStep || s + 1 > kLastStep || cuts.empty())
        return nullptr;
    const size_t k = size_t(s - kFirstStep);
    std::vector<Window>& row = windows[k];
    if (windowsKept[k])
        return row.data();
    const int n = Count();
    row.resize(size_t(n));
    // Each column's own band counted once; the columns right of i counted
    // over the rows of i read it where their rows are the same.
    const int32_t *above = Rows(s - 1), *below = Rows(s + 1);
    const int32_t* own = BandRow(s);
    if (s % 2 != 0 && s >= kFirstSpace && s <= kLastSpace)
        CountSpaceBands(0, n);
    else
        for (int j = 0; j < n; ++j)
            if (own[j] == kUnknown)
                BandInk(s, j);
    // From the right: run counts the columns right of i with the rows of i.
    int run = 0;
    for (int i = n - 1; i >= 0; --i) {
        const int y0 = above[i], y1 = below[i];
        run = i + 1 < n && above[i + 1] == y0 && below[i + 1] == y1 ? run + 1 : 0;
        int ink[4];
        if (run >= 3) {
            ink[0] = own[i], ink[1] = own[i + 1], ink[2] = own[i + 2], ink[3] = own[i + 3];
        } else {
            for (int c = 0; c < 4; ++c) {
                const int j = i + c;
                ink[c] = j < n && above[j] == y0 && below[j] == y1 ? own[j] : ColumnInk(bitmap, x0 + j, y0, y1);
            }
        }
        Window& w = row[size_t(i)];
        for (int o = 0; o < 3; ++o)
            w.pairs[o] = ink[o] < 0 || ink[o + 1] < 0 ? 0 : ink[o] + ink[o + 1];
        w.least = std::min(w.pairs[0], std::min(w.pairs[1], w.pairs[2]));
        w.most = std::max(w.pairs[0], std::max(w.pairs[1], w.pairs[2]));
        w.area = 2 * (y1 - y0);
    }
    windowsKept[k] = true;
    return row.data();
}

int32_t* KeyStaveColumns::RefinedRow(int s) const
{
    if (s < kFirstStep || s > kLastStep || cuts.empty())
        return nullptr;
    const size_t k = size_t(s - kFirstStep);
    if (!refinedKept[k]) {
        refined[k].assign(cuts.size(), kUnknown);
        refinedKept[k] = true;
    }
    return refined[k].data();
}

const std::vector<XYWHRect>& KeyStaveColumns::StartUprights(const CStaveRecord* above, const CStaveRecord* below,
                                                            const CLocMgr* clefs) const
{
    if (uprightsKept)
        return uprights;
    uprightsKept = true;
    uprights.clear();
    if (!bitmap || !stave || cuts.empty() || stave->spacing <= 0 || stave->sampleCount < 1)
        return uprights;
    // The clef and a seven-accidental key stand within twenty spacings of the stave's start.
    const int spacing = stave->spacing;
    const int from = std::max(stave->First().x - x0, 0), to = std::min(from + 20 * spacing, Count());
    if (to - from < 2)
        return uprights;
    int top = INT_MAX, bottom = INT_MIN;
    for (const int i : {from, to - 1}) {
        top = std::min(top, Rows(0)[i]);
        bottom = std::max(bottom, Rows(8)[i]);
    }
    const auto s16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    // Over, on and under the stave, as the stem scan reads a measure: an
    // upright leaning on the last flat's bowl rises clear of it over the stave.
    const int16_t left = s16(x0 + from), right = s16(x0 + to);
    const ShortRect rects[3] = {{left, s16(top - 3 * spacing), right, s16(top)},
                                {left, s16(top), right, s16(bottom)},
                                {left, s16(bottom), right, s16(bottom + 3 * spacing)}};
    // The stem table takes strokes narrower than its bound only: the wider ones are added.
    const int bound = CStrokeScanner::DefaultMaxWidth(stave->columnBackground);
    const int width = std::max(bound, (spacing + 2) / 4);
    const int size = bitmap->Width() + 1;
    std::vector<int16_t> profile(static_cast<size_t>(size)), widths(static_cast<size_t>(size));
    CStrokeScanner scanner(bitmap);
    scanner.BeginStave(1);
    scanner.clefs = clefs;
    scanner.ScanMeasure(above, stave, below, profile.data(), widths.data(), size, rects, width);
    for (int i = 0; i < scanner.StrokeCount(); ++i) {
        const ShortRect& r = scanner.Stroke(i);
        if (r.right - r.left >= bound && r.bottom > r.top)
            uprights.push_back(LTRBToXYWH(LTRBRect{r.left, r.top, r.right, r.bottom}));
    }
    std::stable_sort(uprights.begin(), uprights.end(), [](const XYWHRect& a, const XYWHRect& b) { return a.x < b.x; });
    return uprights;
}

KeyStaveColumns::ProfileSearches& KeyStaveColumns::SearchesOf(const ProfileRuleList& list) const
{
    const auto same = [&](const ProfileRuleList& kept) {
        if (kept.count != list.count)
            return false;
        for (int k = 0; k < std::clamp(list.count, 0, ProfileRuleList::kMaxRules); ++k) {
            const ProfileRule &a = kept.rules[size_t(k)], &b = list.rules[size_t(k)];
            if (a.step != b.step || a.threshold != b.threshold || a.atLeast != b.atLeast)
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < searchesUsed; ++i)
        if (same(searches[i].list))
            return searches[i];
    if (searchesUsed == searches.size())
        searches.emplace_back();
    ProfileSearches& added = searches[searchesUsed++];
    added.list = list;
    added.spans.clear();
    return added;
}

void KeyStaveView::CacheCuts(int left, int right)
{
    if (!stave || right <= left) {
        columns.reset();
        return;
    }
    if (!columns)
        columns = std::make_shared<KeyStaveColumns>();
    columns->Reset(bitmap, *stave, left, right);
}

int KeyStaveView::CutStepY(int x, int step) const
{
    if (columns && x >= columns->x0 && x - columns->x0 < columns->Count())
        return columns->cuts[size_t(x - columns->x0)].StepY(step);
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, *stave);
    cut.lineCount = 5;
    cut.extra = 0;
    return cut.StepY(step);
}

int KeyStaveView::BlackCount(int left, int top, int right, int bottom) const
{
    if (!bitmap || left < 0 || top < 0 || right > bitmap->Width() || bottom > bitmap->Height() || right <= left
        || bottom <= top)
        return 0;
    int sum = 0;
    for (int x = left; x < right; ++x)
        if (const uint16_t* record = bitmap->ColumnRecord(x))
            sum += CPageBitmap::CountInkInRecord(top, bottom, record);
    return sum;
}

bool KeyStaveView::CoversStepBand(const XYWHRect& r, int step) const
{
    const int cx = r.x + (r.width - 1) / 2;
    const int y0 = StepY(cx, step - 1), y1 = StepY(cx, step + 1);
    const int h = y1 - y0 + 1;
    if (h <= 0)
        return false;
    const int overlap = std::min(r.y + r.height, y0 + h) - std::max(r.y, y0);
    return overlap > 0 && overlap * 1000 > 350 * h;
}

bool KeyStaveView::CrossesStep(const XYWHRect& r, int step) const
{
    const int cx = r.x + (r.width - 1) / 2;
    const int y = StepY(cx, step);
    return r.width > 0 && r.y <= y && y < r.y + r.height;
}

int KeyStaveView::FindProfileColumn(const XYWHRect& range, const ProfileRuleList& list, int* holding) const
{
    if (holding)
        *holding = -1;
    // A long search answers from an earlier one of the same rules that passed its start.
    KeyStaveColumns::ProfileSearches* searches =
        columns && range.width > 2 * spacing ? &columns->SearchesOf(list) : nullptr;
    auto at = searches ? std::upper_bound(searches->spans.begin(), searches->spans.end(), range.x,
                                          [](int x, const KeyStaveColumns::ProfileSpan& s) { return x < s.from; })
                       : std::vector<KeyStaveColumns::ProfileSpan>::iterator{};
    if (searches && at != searches->spans.begin() && range.x <= (at - 1)->holding) {
        const KeyStaveColumns::ProfileSpan& span = *(at - 1);
        if (span.holding >= range.x + range.width)
            return -1;
        if (holding)
            *holding = span.holding;
        return span.result;
    }
    const int n = std::clamp(list.count, 0, ProfileRuleList::kMaxRules);
    const KeyStaveColumns* kept = columns.get();
    const int x0 = kept ? kept->x0 : 0, count = kept ? kept->Count() : 0;
    // The kept windows of every rule's step, which answer the kept columns;
    // the columns off them are counted as below.
    std::array<const KeyStaveColumns::Window*, ProfileRuleList::kMaxRules> windows; // the first n in use
    // A rule holds at some offset when the most (at least) or the least (at
    // most) of its window's pairs meets the bound.
    std::array<int64_t, ProfileRuleList::kMaxRules> factors;
    bool windowed = kept != nullptr;
    for (int k = 0; k < n; ++k) {
        const ProfileRule& rule = list.rules[size_t(k)];
        factors[size_t(k)] = rule.atLeast ? rule.threshold : rule.threshold + 1;
        windows[size_t(k)] = windowed ? kept->WindowRow(rule.step) : nullptr;
        windowed = windowed && windows[size_t(k)];
    }
    const auto meets = [&](int k, const KeyStaveColumns::Window& w) {
        const int64_t bound = factors[size_t(k)] * w.area;
        return w.area > 0
               && (list.rules[size_t(k)].atLeast ? int64_t(w.most) * 1000 >= bound : int64_t(w.least) * 1000 < bound);
    };
    // Per rule, the ink of the four columns x to x + 3 over its band, kept
    // while x moves on and the band stays: -1 for a column off the page.
    // A column whose own band is the one at x reads the kept columns' count.
    struct Columns {
        int y0, y1, x;
        int ink[4];
        const int32_t *above, *below; // the kept rows of steps s - 1 and s + 1
        const int32_t* counts;        // and the kept counts of its band
    };
    std::array<Columns, ProfileRuleList::kMaxRules> memo; // the first n in use
    bool memoReady = false;
    const auto prepareMemo = [&] {
        for (int k = 0; k < n; ++k)
            memo[size_t(k)] = {0, -1, INT32_MIN, {}, nullptr, nullptr, nullptr};
        if (kept)
            for (int k = 0; k < n; ++k) {
                const int s = list.rules[size_t(k)].step;
                if (s - 1 < KeyStaveColumns::kFirstStep || s + 1 > KeyStaveColumns::kLastStep)
                    continue;
                memo[size_t(k)].above = kept->Rows(s - 1);
                memo[size_t(k)].below = kept->Rows(s + 1);
                memo[size_t(k)].counts = kept->BandRow(s);
            }
        memoReady = true;
    };
    const auto column = [&](const Columns& m, int s, int c, int y0, int y1) {
        const int i = c - x0;
        if (m.above && m.below && i >= 0 && i < count && m.above[i] == y0 && m.below[i] == y1)
            return m.counts[i] != KeyStaveColumns::kUnknown ? int(m.counts[i]) : kept->BandInk(s, i);
        return ColumnInk(bitmap, c, y0, y1);
    };
    // The column of x counted afresh: whether every rule holds, each adding
    // the offset it chose.
    const auto holdsAt = [&](int x, int* chosen) {
        if (!memoReady)
            prepareMemo();
        const int i = x - x0;
        const bool inside = i >= 0 && i < count;
        for (int k = 0; k < n; ++k) {
            const ProfileRule& rule = list.rules[size_t(k)];
            Columns& m = memo[size_t(k)];
            const bool rows = inside && m.above && m.below;
            const int y0 = rows ? m.above[i] : StepY(x, rule.step - 1);
            const int y1 = rows ? m.below[i] : StepY(x, rule.step + 1);
            const int area = 2 * (y1 - y0);
            if (area <= 0)
                return false;
            if (m.y0 == y0 && m.y1 == y1 && m.x == x - 1) {
                m.ink[0] = m.ink[1], m.ink[1] = m.ink[2], m.ink[2] = m.ink[3];
                m.ink[3] = column(m, rule.step, x + 3, y0, y1);
            } else if (!(m.y0 == y0 && m.y1 == y1 && m.x == x)) {
                for (int c = 0; c < 4; ++c)
                    m.ink[c] = column(m, rule.step, x + c, y0, y1);
            }
            m.y0 = y0, m.y1 = y1, m.x = x;
            // A window not wholly inside the page counts as empty.
            int32_t pairs[3];
            for (int o = 0; o < 3; ++o)
                pairs[o] = m.ink[o] < 0 || m.ink[o + 1] < 0 ? 0 : m.ink[o] + m.ink[o + 1];
            const int offset = RuleOffset(rule, area, pairs);
            if (offset < 0)
                return false;
            ++chosen[offset];
        }
        return true;
    };
    const auto answer = [&](int x, const int* chosen) {
        int best = 0;
        for (int o = 1; o < 3; ++o)
            if (chosen[o] > chosen[best])
                best = o;
        if (holding)
            *holding = x;
        if (searches)
            searches->spans.insert(at, {range.x, x, x + best});
        return x + best;
    };
    // The kept columns of the range, [insideFrom, insideTo), read the windows.
    const int end = range.x + range.width;
    const int insideFrom = windowed ? std::max(range.x, x0) : end;
    const int insideTo = windowed ? std::min(end, x0 + count) : end;
    int x = range.x;
    for (; x < end && x < insideFrom; ++x) {
        int chosen[3] = {0, 0, 0};
        if (holdsAt(x, chosen))
            return answer(x, chosen);
    }
    // Past the columns the first rule refuses, then the others.
    const KeyStaveColumns::Window* first = n > 0 ? windows[0] : nullptr;
    const int64_t factor = n > 0 ? factors[0] : 0;
    const bool atLeast = n > 0 && list.rules[0].atLeast;
    for (int i = insideFrom - x0; i < insideTo - x0; ++i) {
        if (first) {
            const KeyStaveColumns::Window& w = first[i];
            const int64_t bound = factor * w.area;
            if (w.area <= 0 || (atLeast ? int64_t(w.most) * 1000 < bound : int64_t(w.least) * 1000 >= bound))
                continue;
        }
        int k = 1;
        while (k < n && meets(k, windows[size_t(k)][i]))
            ++k;
        if (k < n)
            continue;
        int chosen[3] = {0, 0, 0};
        for (k = 0; k < n; ++k) {
            const KeyStaveColumns::Window& w = windows[size_t(k)][i];
            ++chosen[RuleOffset(list.rules[size_t(k)], w.area, w.pairs)];
        }
        return answer(x0 + i, chosen);
    }
    for (x = std::max(x, insideTo); x < end; ++x) {
        int chosen[3] = {0, 0, 0};
        if (holdsAt(x, chosen))
            return answer(x, chosen);
    }
    return -1;
}

int KeyStaveView::RefineStemColumn(int x, int step) const
{
    // Kept per kept column and step.
    const KeyStaveColumns* kept = columns.get();
    int32_t* refined = kept && x >= kept->x0 && x - kept->x0 < kept->Count() ? kept->RefinedRow(step) : nullptr;
    int32_t* answer = refined ? &refined[x - kept->x0] : nullptr;
    if (answer && *answer != KeyStaveColumns::kUnknown)
        return *answer;
    const int y0 = StepY(x, step - 3), y1 = StepY(x, step + 3);
    // The two-column windows from x - 7 on, each column counted once; a
    // window not wholly inside the page counts 0.
    // A column whose own rows are those at x reads the kept columns' count.
    const bool rows = kept && step - 3 >= KeyStaveColumns::kFirstStep && step + 3 <= KeyStaveColumns::kLastStep;
    const int32_t* above = rows ? kept->Rows(step - 3) : nullptr;
    const int32_t* below = rows ? kept->Rows(step + 3) : nullptr;
    // Both counted when the climb first reads them.
    int column[16], ink[15];
    std::fill(std::begin(column), std::end(column), INT_MIN);
    std::fill(std::begin(ink), std::end(ink), INT_MIN);
    const auto columnAt = [&](int k) {
        if (column[k] == INT_MIN) {
            const int c = x - 7 + k, i = kept ? c - kept->x0 : -1;
            column[k] = above && below && i >= 0 && i < kept->Count() && above[i] == y0 && below[i] == y1
                            ? kept->StemInk(step, i)
                            : BlackCount(c, y0, c + 1, y1 + 1);
        }
        return column[k];
    };
    const auto inkAt = [&](int k) {
        if (ink[k] == INT_MIN)
            ink[k] = x - 7 + k >= 0 && bitmap && x - 5 + k <= bitmap->Width() ? columnAt(k) + columnAt(k + 1) : 0;
        return ink[k];
    };
    int i = 7;
    for (int guard = 0; guard < 15; ++guard) {
        int best = std::max(0, i - 3);
        for (int j = best; j <= std::min(14, i + 3); ++j)
            if (inkAt(j) > inkAt(best))
                best = j;
        if (best == i)
            break;
        i = best;
    }
    int left = i, right = i;
    while (left > 0 && inkAt(left - 1) == inkAt(i))
        --left;
    while (right < 14 && inkAt(right + 1) == inkAt(i))
        ++right;
    const int found = x - 7 + (left + right + 1) / 2;
    if (answer)
        *answer = found;
    return found;
}

void KeyStaveView::FindStemPair(const XYWHRect& range, const ProfileRuleList& a, const ProfileRuleList& b,
                                XYWHRect& first, XYWHRect& second, int* holding) const
{
    first = second = {};
    const int m = (2 * spacing + 2) / 5;
    const int top = StepY(range.x, a.step - 3);
    const int h = StepY(range.x, a.step + 3) + 1 - top;
    const int c = FindProfileColumn(range, a, holding);
    if (c < 0)
        return;
    const int f = RefineStemColumn(c, a.step);
    first = {f, top, 2, h};
    const XYWHRect r2{f + m, range.y, spacing - m, range.height};
    const int c2 = FindProfileColumn(r2, b);
    if (c2 < 0)
        return;
    const int g = RefineStemColumn(c2, b.step);
    if (g < r2.x || g >= r2.x + r2.width)
        return;
    second = {g, top, 2, h};
}

bool KeyStaveView::StemsMatch(const XYWHRect& a, const XYWHRect& b) const
{
    const int ca = BlackCount(a.x, a.y, a.x + a.width, a.y + a.height);
    const int cb = BlackCount(b.x, b.y, b.x + b.width, b.y + b.height);
    const int hi = std::max(ca, cb);
    return hi > 0 && std::min(ca, cb) * 1000 / hi > 750;
}
