// The six key-signature recognisers: sharps by the ink profiles of their
// two stems, flats through the stroke list, naturals by their stems.

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "recognition/engine/Tessel.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/KeySignatureRecognizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// The spans are half-open, so boxes that only touch do not overlap: rows 10 to 14 and a box
// starting at row 15 compare 15 < 15 and answer false.
bool RowsOverlap(const XYWHRect& a, const XYWHRect& b)
{
    return a.y < b.y + b.height && b.y < a.y + a.height;
}
bool ColumnsOverlap(const XYWHRect& a, const XYWHRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width;
}
bool InsideColumns(int x, const XYWHRect& r)
{
    return x >= r.x && x < r.x + r.width;
}

// Moves the range's start to x, keeping its end.
void MoveStart(XYWHRect& r, int x)
{
    // The old end has to be read before x changes. A start at or past the end leaves a width of
    // zero or less, which the flat searches take as the end of their loop.
    const int end = r.x + r.width;
    r.x = x;
    r.width = end - x;
}

// The first stems of pairs from x0 on, each handed with its second stem to
// tryPair, which answers the pair's end or -1 to go on one column after the
// first stem; -1 when no first stem is left.
int WalkStemPairs(const KeyStaveView& view, int x0, int rightX, const ProfileRuleList& a, const ProfileRuleList& b,
                  const std::function<int(const XYWHRect&, const XYWHRect&)>& tryPair)
{
    // prev is the start of the last round and x the start of the next one; together they keep the
    // walk moving to the right.
    int prev = -1, x = x0;
    // A search starting after the last one's start and not beyond the column
    // where its rules held finds the same stems (boxes of the same rows),
    // which tryPair refused.
    int lastStart = 0, lastHolding = -1;
    // The stems outlive a round on purpose: when the next search is skipped, p1 still holds the
    // stem that search would have found.
    XYWHRect p1, p2;
    for (;;) {
        // A found stem can lie at or left of the column its search started from, so p1.x + 1 may
        // not move the walk on. With prev 100 and p1.x 98, x would be 99 and becomes 102 instead.
        if (prev >= x)
            x = prev + 2;
        prev = x;
        const XYWHRect r{x, 0, rightX - x - 9, 0};
        if (r.width <= 0)
            return -1;
        // Example: a search from 100 holds at 104 and gives a stem at 103. The pair is refused and
        // x is 104, which is not beyond 104, so the search is skipped if the rows agree. x stays
        // 104, the check above makes it 106, and a new search runs. The rows are compared because
        // the step positions may differ from column to column.
        const bool again = x > lastStart && x <= lastHolding && view.StepY(x, a.step - 3) == p1.y
                           && view.StepY(x, a.step + 3) + 1 - p1.y == p1.height;
        if (!again) {
            view.FindStemPair(r, a, b, p1, p2, &lastHolding);
            lastStart = x;
        }
        if (IsEmptyXYWH(p1))
            return -1;
        x = p1.x + 1;
        // A first stem without a partner, or one whose pair was refused before, only moves the
        // start on; tryPair, which may call the engine, is not run again for it.
        if (IsEmptyXYWH(p2) || again)
            continue;
        const int end = tryPair(p1, p2);
        if (end != -1)
            return end;
    }
}

} // namespace

// An accidental's stem runs about three steps to either side of s, so the nearest bands must be
// dark and those beyond its ends light. The bands the stem only partly fills, three steps away for
// even s and two for odd s, get no rule. For s = 2, bands 1 and 3 need at least 600 and bands 7
// and 9 at most 350. For s = 3, band 3 needs at least 750, bands -1 and 7 at most 400 and band 9
// at most 350.
void BuildStepRules(int s, ProfileRuleList& list, int side)
{
    // Add appends, so a list that was used before has to be emptied first.
    list = {};
    list.step = s;
    if (s % 2 == 0) {
        list.Add(s - 1, 600, true);
        list.Add(s + 1, 600, true);
    } else {
        list.Add(s, 750, true);
    }
    for (int j = -1; j <= 9; j += 2) {
        // Dropping one side lets a stem pass when a neighbouring accidental puts ink above or
        // below it in the same columns. The near rules added above stay for every side.
        if ((side == 1 && j >= s) || (side == 2 && j <= s))
            continue;
        const int d = std::abs(j - s);
        if (s % 2 == 0) {
            if (d >= 5)
                list.Add(j, 350, false);
        } else if (d == 4) {
            list.Add(j, 400, false);
        } else if (d > 4) {
            list.Add(j, 350, false);
        }
    }
}

// ---- Base.

bool KeySignatureRecognizer::Bind(CStaveLocalizer& stave)
{
    // The localizer's own record comes first; the page's table serves only when there is none and
    // the index lies inside both the table's count and its capacity.
    const CStaveTable* table = page.StaveTableRef();
    const CStaveRecord* record = stave.params.stave;
    staveIndex = stave.Index();
    if (!record && table && staveIndex >= 0 && staveIndex < std::min<int>(table->count, kMaxStaves))
        record = &table->records[size_t(staveIndex)];
    // A false answer here leaves the view and the strokes of the stave bound before, so callers
    // must not scan after it.
    if (!record || record->sampleCount < 1 || !page.Bitmap())
        return false;
    sp = record->spacing;
    leftX = record->First().x;
    rightX = record->Last().x;
    view.bitmap = page.Bitmap();
    view.stave = record;
    view.spacing = sp;
    // Two spacings of margin on either side, cut to the page, let measurements slightly outside
    // the stave still use the kept columns.
    const int left = std::max(0, leftX - 2 * sp), right = std::min(page.GetPageWidth(), rightX + 2 * sp);
    // The shared table is reset only when it holds another stave or range. Recognisers bound to
    // the same stave in turn therefore reuse the rows and ink counts already made.
    if (shared) {
        if (!shared->Holds(view.bitmap, *record, left, right))
            shared->Reset(view.bitmap, *record, left, right);
        view.columns = shared;
    } else {
        if (view.columns.use_count() > 1)
            view.columns.reset(); // kept with others before
        view.CacheCuts(left, right);
    }
    // The stroke searches stop at the first stroke right of their range, so this list must run
    // left to right. The stem table is read from its last entry to its first for that.
    strokes.clear();
    for (int m = stave.StemCount() - 1; m >= 0; --m)
        strokes.push_back(LTRBToXYWH(stave.GetStem(m).stemRect));
    // Wider uprights at the stave's start join the strokes where no stroke
    // of the table lies over them.
    const int rows = table ? std::min<int>(table->count, kMaxStaves) : 0;
    // The neighbours are null at the first and last stave and whenever the page has no table,
    // because rows is then 0.
    const CStaveRecord* aboveRecord =
        staveIndex > 0 && staveIndex - 1 < rows ? &table->records[size_t(staveIndex - 1)] : nullptr;
    const CStaveRecord* belowRecord =
        staveIndex >= 0 && staveIndex + 1 < rows ? &table->records[size_t(staveIndex + 1)] : nullptr;
    // Only the strokes of the table count as cover. The uprights appended below lie past held, so
    // they are not compared with one another.
    const size_t held = strokes.size();
    for (const XYWHRect& u : view.columns->StartUprights(aboveRecord, belowRecord, &page.Clefs())) {
        bool covered = false;
        for (size_t k = 0; k < held && !covered; ++k)
            covered = RowsOverlap(strokes[k], u) && ColumnsOverlap(strokes[k], u);
        if (!covered)
            strokes.push_back(u);
    }
    // The appended uprights sit at the end and would break the left-to-right order. The sort is
    // stable, so at equal x a stroke of the table stays before an upright.
    if (strokes.size() > held)
        std::stable_sort(strokes.begin(), strokes.end(),
                         [](const XYWHRect& a, const XYWHRect& b) { return a.x < b.x; });
    // The spacing divides ranges and sizes in all the scans, so a stave without a positive one is
    // refused even though it is bound by now.
    return sp > 0;
}

int KeySignatureRecognizer::Run(KeySigCandidate* buffer)
{
    int count = 0;
    const int n = std::min(page.GetStaveCount(), kMaxLocStaves);
    for (int i = 0; i < n && count < kKeySigCandidates; ++i)
        count = RunStave(i, buffer, count);
    return std::min(count, kKeySigCandidates);
}

// A full buffer, a stave that cannot be had and a failed Bind all give the count back unchanged,
// so one bad stave does not stop the run.
int KeySignatureRecognizer::RunStave(int i, KeySigCandidate* buffer, int count)
{
    if (count >= kKeySigCandidates)
        return count;
    CStaveLocalizer* stave = page.GetOrCreateStave(i);
    return stave && Bind(*stave) ? ScanStave(*stave, buffer, count) : count;
}

// The scan of recognisers that only supply FindFirstPair and ExtendCandidate. buffer[count] is a
// working record: it counts only once count is raised, so the last, failed search leaves a
// half-filled record past the end that callers must ignore.
int KeySignatureRecognizer::ScanStave(CStaveLocalizer&, KeySigCandidate* buffer, int count)
{
    if (count >= kKeySigCandidates)
        return count;
    int x = leftX + 10;
    KeySigCandidate* rec = &buffer[count];
    rec->stave = staveIndex;
    ResetCandidate(*rec);
    if (FindFirstPair(x, *rec) == -1)
        return count;
    for (;;) {
        ExtendCandidate(*rec);
        const XYWHRect b = rec->rects[size_t(std::clamp(rec->count - 1, 0, 6))];
        // The count is tested before the next record is touched, since buffer[kKeySigCandidates]
        // lies outside the buffer.
        if (++count >= kKeySigCandidates)
            return count;
        rec = &buffer[count];
        rec->stave = staveIndex;
        ResetCandidate(*rec);
        // The next row starts four columns past the last box of this one. FindFirstPair's own
        // answer is used only to tell success from -1.
        x = b.x + b.width + 4;
        if (FindFirstPair(x, *rec) == -1)
            return count;
    }
}

bool KeySignatureRecognizer::Confirms(const XYWHRect& box, int code) const
{
    // Empty boxes and boxes that leave the page are turned away before the engine is asked.
    // Without an engine each box is refused, so no recogniser yields a candidate.
    if (!engine || box.width <= 0 || box.height <= 0 || !page.IsRectInPage(box))
        return false;
    const auto answer = engine->ClassifyMusicalSymbol(box);
    return answer && answer->classCode == code;
}

// ---- Sharps.

int SharpSignatureRecognizer::FindSecondStem(int x, int s) const
{
    // The second stem is sought from a third of a spacing to just under a whole spacing right of
    // x. With sp 12, d is x + 4 and n is 8, so columns x + 4 to x + 11 are tried.
    const int d = x + (sp + 1) / 3;
    const int n = x + sp - d;
    // -1 comes only from this range check, for instance when the spacing is zero.
    if (n > 300 || n <= 0)
        return -1;
    const int y0 = view.StepY(d, s - 3), y1 = view.StepY(d, s + 3);
    int best = -1, most = -1;
    for (int c = d; c < d + n; ++c) {
        const int ink = view.BlackCount(c, y0, c + 2, y1 + 1);
        // The strict comparison keeps the leftmost of equally dark columns. Because most starts at
        // -1, a blank range still answers d, so the ink has to be judged afterwards by StemsMatch
        // or the engine.
        if (ink > most)
            most = ink, best = c;
    }
    return best;
}

bool SharpSignatureRecognizer::BuildStemBoxes(int x, int s, XYWHRect& a, XYWHRect& b) const
{
    const int c = FindSecondStem(x, s);
    if (c < 0)
        return false;
    // Both boxes take their rows from the column midway between the stems, so they share top and
    // height even on a sloping stave and their ink can be compared directly.
    const int mid = (x + c) / 2;
    const int top = view.StepY(mid, s - 3);
    const int h = view.StepY(mid, s + 3) - top;
    a = {x, top, 2, h};
    b = {c, top, 2, h};
    return true;
}

XYWHRect SharpSignatureRecognizer::ClassifySharpAt(const XYWHRect& a, const XYWHRect& b, int s) const
{
    // The box is widened by a third of a spacing so that the sharp's bars, which stick out past
    // the stems, fall inside. With sp 12 and two-column stems at 100 and 108, left is 96 and the
    // width 109 - 100 + 8 = 17. An empty box means the engine did not see a sharp.
    const int m = (sp + 1) / 3;
    const int cx = (a.x + b.x + b.width - 1) / 2;
    const int left = std::min(a.x, b.x);
    const int top = view.StepY(cx, s - 3);
    const XYWHRect box{left - m, top, std::max(a.x + a.width - 1, b.x + b.width - 1) - left + 2 * m,
                       view.StepY(cx, s + 3) - top + 1};
    return Confirms(box, kSharpCode) ? box : XYWHRect{};
}

int SharpSignatureRecognizer::MeanAccidentalGap(const KeySigCandidate& c)
{
    // The mean distance between the left edges of neighbouring boxes, 0 while there is only one.
    // Boxes at 100, 112 and 126 give 26 / 2 = 13.
    const int n = std::clamp(c.count, 1, 7);
    return n < 2 ? 0 : (c.rects[size_t(n - 1)].x - c.rects[0].x) / (n - 1);
}

bool SharpSignatureRecognizer::IsBandClear(const XYWHRect& p0, const XYWHRect& p1, int s, int t, int o) const
{
    const int cx = (p0.x + p1.x + 1) / 2;
    const int y0 = view.StepY(cx, s - 1), y1 = view.StepY(cx, s + 1);
    // Two columns times the band's rows, both ends included. Over 13 rows the area is 26, so with
    // a limit of 600 a window with 15 black pixels passes at 576 and one with 16 fails at 615.
    const int area = 2 * (y1 + 1 - y0);
    if (area <= 0)
        return true;
    // One window over the limit is enough to fail the band. The inset o draws both ends of the
    // walk inwards, to leave out ink at the outer stems.
    for (int x = p0.x + o; x <= p1.x + p1.width - 1 - o; ++x)
        if (view.BlackCount(x, y0, x + 2, y1 + 1) * 1000 / area > t)
            return false;
    return true;
}

void SharpSignatureRecognizer::ExtendSharps(const XYWHRect& a1, const XYWHRect& b2, KeySigCandidate& c,
                                            const std::array<ProfileRuleList, 7>& lists,
                                            const std::array<int, 7>& pattern) const
{
    // The search for the next sharp is about as wide as the first two sharps together: a1 at 100
    // and b2 at 120, two columns wide, give a start of 124 and a width of 21. The width stays
    // fixed while the start moves on after each sharp.
    XYWHRect r{b2.x + b2.width + 2, 0, b2.x + b2.width - a1.x - 1, 0};
    // Sharps are added without gaps. The first position that fails ends the row, and c.count stays
    // at the number of boxes confirmed so far.
    for (int i = 2; i < 7 && c.count == i; ++i) {
        const int col = view.FindProfileColumn(r, lists[size_t(i)]);
        if (col < 0)
            return;
        const int f = view.RefineStemColumn(col, pattern[size_t(i)]);
        if (!InsideColumns(f, r))
            return;
        XYWHRect a, b;
        if (!BuildStemBoxes(f, pattern[size_t(i)], a, b))
            return;
        const XYWHRect box = ClassifySharpAt(a, b, pattern[size_t(i)]);
        // A sharp half as far again from the last one as the mean distance belongs to something
        // else. With a mean of 13 the limit is (39 + 1) / 2 = 20, so a box 20 or more columns
        // right of the last is refused.
        if (IsEmptyXYWH(box) || box.x - c.rects[size_t(i - 1)].x >= (3 * MeanAccidentalGap(c) + 1) / 2)
            return;
        c.rects[size_t(i)] = box;
        ++c.count;
        r.x = b.x + b.width + 2;
    }
}

int SharpSignatureRecognizer::ScanStave(CStaveLocalizer&, KeySigCandidate* buffer, int count)
{
    // The treble and bass scan: a column fitting the first sharp's rules and one fitting the
    // second's, a plausible distance apart, make a pair. Stem boxes and ink checks then sift it
    // before the engine is asked, and ExtendSharps adds the rest.
    std::array<ProfileRuleList, 7> lists{};
    std::array<int, 7> pattern{};
    BuildProfileRules(lists);
    GetStepPattern(pattern);
    // The bounds for the distance between the first stems of the two sharps. With sp 12 it must be
    // 9 to 18 columns.
    const int maxGap = (3 * sp + 1) / 2, minGap = (3 * sp + 2) / 4;
    const int end = rightX - 9; // ranges end here (exclusive)
    XYWHRect r{leftX + 10, 0, end - (leftX + 10), 0};
    int e = view.FindProfileColumn(r, lists[0]);
    while (e != -1) {
        const int f = view.RefineStemColumn(e, pattern[0]);
        // The default is to go on just after e. A pair that passes the distance test moves next
        // past the second stem, and a confirmed row past its last box.
        int next = e + 2, h = 0;
        bool pair = false;
        if (InsideColumns(f + 2, r)) {
            MoveStart(r, f + 2);
            // A second stem refined (at most 7 columns) beyond f + maxGap makes
            // no pair, so its search ends there.
            XYWHRect second = r;
            second.width = std::min(r.width, f + maxGap + 8 - r.x);
            const int g = view.FindProfileColumn(second, lists[1]);
            if (g != -1) {
                h = view.RefineStemColumn(g, pattern[1]);
                next = h + 2;
                pair = !(h > f + maxGap || h - f < minGap);
                // With the distance wrong, the second stem may itself belong to a first sharp, so
                // the scan goes back to just after e instead of skipping past h.
                if (!pair)
                    next = e + 2;
            }
        }
        if (pair) {
            if (count >= kKeySigCandidates)
                return kKeySigCandidates;
            KeySigCandidate& rec = buffer[count];
            rec.stave = staveIndex;
            ResetCandidate(rec);
            XYWHRect a1, a2, b1, b2;
            // The cheap ink tests stand before the engine calls, and the order matters: StemsMatch
            // and CheckPair need the boxes that BuildStemBoxes fills.
            if (BuildStemBoxes(f, pattern[0], a1, a2) && BuildStemBoxes(h, pattern[1], b1, b2)
                && view.StemsMatch(a1, a2) && view.StemsMatch(b1, b2) && CheckPair(a1, a2, b1, b2)) {
                rec.rects[0] = ClassifySharpAt(a1, a2, pattern[0]);
                rec.rects[1] = ClassifySharpAt(b1, b2, pattern[1]);
                // The record becomes a candidate only with both boxes confirmed. Otherwise count
                // stays and the next pair overwrites it.
                if (!IsEmptyXYWH(rec.rects[0]) && !IsEmptyXYWH(rec.rects[1])) {
                    ExtendSharps(a1, b2, rec, lists, pattern);
                    const XYWHRect& last = rec.rects[size_t(std::clamp(rec.count - 1, 0, 6))];
                    next = last.x + last.width + 4;
                    ++count;
                }
            }
        }
        // Refinement may move a stem to the left, so next could fall at or before e and the loop
        // would find the same column again.
        next = std::max(next, e + 1); // the scan always moves on
        r = {next, 0, end - next, 0};
        e = view.FindProfileColumn(r, lists[0]);
    }
    return count;
}

namespace {

struct RuleRow {
    int step, threshold;
    bool atLeast;
};

// Row i holds the rules of signature position i and takes its centre step from pattern[i]. There
// may be at most seven rows; with fewer, the remaining lists are left as they were, which the bass
// recogniser relies on to fill its last three itself.
void FillLists(std::array<ProfileRuleList, 7>& lists, const std::array<int, 7>& pattern,
               const std::initializer_list<std::initializer_list<RuleRow>>& rows)
{
    int i = 0;
    for (const auto& row : rows) {
        ProfileRuleList& list = lists[size_t(i)];
        list = {};
        list.step = pattern[size_t(i)];
        for (const RuleRow& rule : row)
            list.Add(rule.step, rule.threshold, rule.atLeast);
        ++i;
    }
}

constexpr bool GE = true, LE = false;
// Steps count downwards from 0 on the top line, even on lines and odd in spaces. The treble F
// sharp thus sits at 0, C sharp at 3 and G sharp at -1, just above the stave.
constexpr std::array<int, 7> kTrebleSharps{0, 3, -1, 2, 5, 1, 4};
constexpr std::array<int, 7> kBassSharps{2, 5, 1, 4, 7, 3, 6};

} // namespace

void TrebleSharpSignatureRecognizer::ResetCandidate(KeySigCandidate& c)
{
    // The stave set by the scan is handed back to Init so that it survives. count starts at 2
    // because the row is extended only after its first pair, and ExtendSharps runs only while
    // count equals its position.
    c.Init(c.stave, kPatternTreble, kKeySharp, 0), c.count = 2;
}

void TrebleSharpSignatureRecognizer::GetStepPattern(std::array<int, 7>& steps) const
{
    steps = kTrebleSharps;
}

void TrebleSharpSignatureRecognizer::BuildProfileRules(std::array<ProfileRuleList, 7>& lists) const
{
    // Each entry gives a band's step, its limit per mille and the direction. In the first row, for
    // the sharp on step 0, a column with densities 500, 800, 900, 600 and 100 in bands -3, -1, 1,
    // 3 and 5 holds; with 700 in band 1 it would fail.
    FillLists(lists, kTrebleSharps,
              {{{-3, 600, LE}, {-1, 750, GE}, {1, 750, GE}, {3, 900, LE}, {5, 300, LE}},
               {{-1, 400, LE}, {1, 400, GE}, {3, 700, GE}, {5, 400, GE}, {7, 400, LE}},
               {{-3, 300, GE}, {-1, 600, GE}, {1, 500, GE}, {3, 500, LE}, {5, 400, LE}, {7, 400, LE}},
               {{-1, 600, LE}, {1, 700, GE}, {3, 700, GE}, {5, 900, LE}, {7, 400, LE}},
               {{-1, 300, LE}, {1, 600, LE}, {3, 450, GE}, {5, 600, GE}, {7, 450, GE}, {9, 400, LE}},
               {{-1, 400, GE}, {1, 600, GE}, {3, 400, GE}, {5, 400, LE}, {7, 400, LE}},
               {{-1, 400, LE}, {1, 900, LE}, {3, 500, GE}, {5, 500, GE}, {7, 900, LE}}});
}

bool TrebleSharpSignatureRecognizer::CheckPair(const XYWHRect& a1, const XYWHRect&, const XYWHRect&,
                                               const XYWHRect& b2) const
{
    // The sharps on steps 0 and 3 reach down to about step 6, so the space of step 7 below them
    // must be free of tall ink across the whole pair.
    return IsBandClear(a1, b2, 7, 600, 0);
}

void BassSharpSignatureRecognizer::ResetCandidate(KeySigCandidate& c)
{
    c.Init(c.stave, kPatternBass, kKeySharp, 0), c.count = 2;
}

void BassSharpSignatureRecognizer::GetStepPattern(std::array<int, 7>& steps) const
{
    steps = kBassSharps;
}

void BassSharpSignatureRecognizer::BuildProfileRules(std::array<ProfileRuleList, 7>& lists) const
{
    FillLists(lists, kBassSharps,
              {{{-1, 400, LE}, {1, 750, GE}, {3, 750, GE}, {5, 900, LE}, {7, 400, LE}},
               {{-1, 300, LE}, {1, 400, LE}, {3, 500, GE}, {5, 750, GE}, {7, 500, GE}, {9, 300, LE}},
               {{-1, 300, GE}, {1, 700, GE}, {3, 400, GE}, {5, 400, LE}, {7, 350, LE}},
               {{-1, 400, LE}, {1, 900, LE}, {3, 700, GE}, {5, 700, GE}, {7, 900, LE}}});
    // The fifth to seventh sharps (A, E and B sharp) by the rules of their own steps.
    for (int i = 4; i < 7; ++i)
        BuildStepRules(kBassSharps[size_t(i)], lists[size_t(i)]);
}

bool BassSharpSignatureRecognizer::CheckPair(const XYWHRect& a1, const XYWHRect& a2, const XYWHRect& b1,
                                             const XYWHRect& b2) const
{
    // The first sharp, on step 2, ends near step 5, above the space of step 7. The second, on step
    // 5, begins near step 2, below the space of step 1. Each must leave that space mostly white,
    // or the ink is an upright of another kind.
    return IsBandClear(a1, a2, 7, 600, 0) && IsBandClear(b1, b2, 1, 500, 2);
}

// ---- C-clef sharps.

int CClefSharpSignatureRecognizer::ScanStave(CStaveLocalizer&, KeySigCandidate* buffer, int count)
{
    // The stave is scanned once for each pattern, so the candidates come in pattern order, not
    // left to right, and the same ink may be tried under several patterns.
    static constexpr int kKinds[] = {kPatternTenor, kPatternAlto, kPatternNone, kPatternSoprano};
    std::array<int, 7> steps{};
    for (int kind : kKinds) {
        GetKeyStepPattern(kKeySharp, kind, steps);
        pattern = &steps;
        int x = leftX + 10;
        while (count < kKeySigCandidates) {
            KeySigCandidate& rec = buffer[count];
            rec.Init(staveIndex, kPatternTenor, kKeySharp, 0);
            rec.count = 2;
            if (FindFirstPair(x, rec) == -1)
                break;
            ExtendCandidate(rec);
            const XYWHRect& last = rec.rects[size_t(std::clamp(rec.count - 1, 0, 6))];
            // At least one column of progress is kept. The next search may begin on the last
            // column of this row's last box.
            x = std::max(x + 1, last.x + last.width - 1);
            ++count;
        }
    }
    // pattern points at the local steps, which end with this call, so it must not be left set.
    pattern = nullptr;
    return count;
}

int CClefSharpSignatureRecognizer::FindFirstPair(int x0, KeySigCandidate& c)
{
    if (!pattern)
        return -1;
    const std::array<int, 7>& p = *pattern;
    ProfileRuleList l0, l1;
    BuildStepRules(p[0], l0);
    BuildStepRules(p[1], l1);
    // Both stems of a sharp are held to the same rules. In the callback -1 means that this pair is
    // refused and the walk goes on; c.rects may then hold leftovers, which count only when an end
    // is returned.
    return WalkStemPairs(view, x0, rightX, l0, l0, [&](const XYWHRect& p1, const XYWHRect& p2) {
        XYWHRect q1, q2;
        // The second sharp's stems must lie within one and a half spacings after the first sharp:
        // 18 columns with sp 12.
        view.FindStemPair({p2.x + p2.width, 0, (3 * sp + 1) / 2, 0}, l1, l1, q1, q2);
        if (IsEmptyXYWH(q1) || IsEmptyXYWH(q2))
            return -1;
        if (!IsCentredOnStep(p1, p2, q1, q2) || !view.StemsMatch(p1, p2) || !view.StemsMatch(q1, q2)
            || !CheckPair(p1, p2, q1, q2))
            return -1;
        c.rects[0] = ClassifySharpAt(p1, p2, p[0]);
        c.rects[1] = ClassifySharpAt(q1, q2, p[1]);
        if (IsEmptyXYWH(c.rects[0]) || IsEmptyXYWH(c.rects[1]))
            return -1;
        c.count = 2;
        return q2.x + q2.width;
    });
}

void CClefSharpSignatureRecognizer::ExtendCandidate(KeySigCandidate& c)
{
    if (!pattern)
        return;
    // The boxes are padded beyond their stems, so the next sharp may begin inside the last box.
    // With sp 12, m is 5 and the search starts five columns before that box's last column, one
    // spacing wide.
    const int m = (2 * sp + 2) / 5;
    XYWHRect prev = c.rects[1];
    for (int k = 2; k < 7; ++k) {
        const int s = (*pattern)[size_t(k)];
        ProfileRuleList list;
        BuildStepRules(s, list);
        XYWHRect s1, s2;
        view.FindStemPair({prev.x + prev.width - 1 - m, 0, sp, 0}, list, list, s1, s2);
        if (IsEmptyXYWH(s1) || IsEmptyXYWH(s2))
            return;
        const XYWHRect box = ClassifySharpAt(s1, s2, s);
        if (IsEmptyXYWH(box))
            return;
        if (c.count < 7)
            c.rects[size_t(c.count++)] = box;
        prev = box;
    }
}

bool CClefSharpSignatureRecognizer::IsCentredOnStep(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1,
                                                    const XYWHRect& q2) const
{
    if (!pattern)
        return false;
    // The rows of a sharp centred on its step, one step higher and one step lower, all six steps
    // tall. If the four stems hold more ink in a shifted position, the pair belongs to another
    // step; a tie passes.
    static constexpr int kBands[3][2] = {{-3, 3}, {-4, 2}, {-2, 4}};
    int sums[3] = {0, 0, 0};
    const XYWHRect* sharps[2][2] = {{&p1, &p2}, {&q1, &q2}};
    for (int k = 0; k < 2; ++k) {
        const int s = (*pattern)[size_t(k)];
        const int cx = (sharps[k][0]->x + sharps[k][1]->x) / 2;
        for (const XYWHRect* stem : sharps[k])
            for (int b = 0; b < 3; ++b)
                sums[b] += view.BlackCount(stem->x, view.StepY(cx, s + kBands[b][0]), stem->x + 2,
                                           view.StepY(cx, s + kBands[b][1]) + 1);
    }
    return sums[0] >= sums[1] && sums[0] >= sums[2];
}

bool CClefSharpSignatureRecognizer::CheckPair(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1,
                                              const XYWHRect& q2) const
{
    if (!pattern)
        return false;
    // Each sharp is checked against the space just beyond its own end. For steps 6 and 2, the
    // first begins near step 3, so space 1 above it must be clear, and the second ends near step
    // 5, so space 7 below it must be. Patterns with other leading steps are refused.
    const int a = (*pattern)[0], b = (*pattern)[1];
    if (a == 6 && b == 2)
        return IsBandClear(p1, p2, 1, 600, 2) && IsBandClear(q1, q2, 7, 600, 2);
    if (a == 1 && b == 4)
        return IsBandClear(p1, p2, 7, 600, 0) && IsBandClear(q1, q2, -1, 600, 0);
    if (a == 5 && b == 1)
        return IsBandClear(p1, p2, -1, 600, 0) && IsBandClear(q1, q2, 7, 600, 0);
    return false;
}

// ---- Flats.

bool StrokeRuleSet::AddAlways(const StrokeRule& r)
{
    if (alwaysCount >= int(always.size()))
        return false;
    always[size_t(alwaysCount++)] = r;
    return true;
}

bool StrokeRuleSet::AddSpacing(const StrokeRule& r)
{
    if (spacingCount >= int(spacing.size()))
        return false;
    spacing[size_t(spacingCount++)] = r;
    return true;
}

namespace {

// Rule shorthands: covers / no covers / crosses / no crosses.
constexpr StrokeRule C(int s)
{
    // The fields are the step, the test (1 for crossing, 0 for covering the band) and the wanted
    // answer.
    return {s, 0, 1};
}
constexpr StrokeRule NC(int s)
{
    return {s, 0, 0};
}
constexpr StrokeRule X(int s)
{
    return {s, 1, 1};
}
constexpr StrokeRule NX(int s)
{
    return {s, 1, 0};
}

struct PositionRules {
    std::initializer_list<StrokeRule> always;
    std::initializer_list<StrokeRule> spacing;
};

// Rows go by signature position, at most seven of them, and their rules are appended, so the sets
// have to be empty beforehand.
void Fill(std::array<StrokeRuleSet, 7>& sets, const std::initializer_list<PositionRules>& rows)
{
    int i = 0;
    for (const PositionRules& row : rows) {
        for (const StrokeRule& r : row.always)
            sets[size_t(i)].AddAlways(r);
        for (const StrokeRule& r : row.spacing)
            sets[size_t(i)].AddSpacing(r);
        ++i;
    }
}

// The treble tests of the fixed scan, in position order.
const std::array<StrokeRuleSet, 7>& TrebleRules()
{
    // Built once, at the first call, and shared by all recognisers. In the first row, for the flat
    // on step 4, the stroke must cover bands 1, 3 and 5 but neither -1 nor 7: an upright from
    // about the top line to a little below the middle one.
    static const std::array<StrokeRuleSet, 7> sets = [] {
        std::array<StrokeRuleSet, 7> s{};
        Fill(s, {{{NC(-1), C(1), C(3), C(5), NC(7)}, {}},
                 {{C(-1), C(1), NC(7)}, {NX(3), NC(5)}},
                 {{NX(-1), NX(7)}, {}},
                 {{C(-1), NC(7)}, {NC(5)}},
                 {{NX(-1), NX(9)}, {NC(1)}},
                 {{NX(9)}, {NX(5)}},
                 {{NC(1), NX(9)}, {}}});
        return s;
    }();
    return sets;
}

} // namespace

FlatSignatureRecognizer::FlatSignatureRecognizer(ILocPage& p, tessel::Tessel* e, int clefKind)
    : KeySignatureRecognizer(p, e), clef(clefKind)
{
    // GetKeyStepPattern leaves the steps alone for a clef kind it does not know, so they are set
    // to -1, no accidental, beforehand.
    pattern.fill(-1);
    GetKeyStepPattern(kKeyFlat, clef, pattern);
    switch (clef) {
    case kPatternBass:
        // Each row pairs the tests for any stroke with those added when the stroke stands clear of
        // the one before. The latter forbid ink that the previous flat could otherwise explain,
        // such as NC(7) for the second position.
        Fill(rules, {{{NC(-1), NX(1), C(3), C(5), C(7), NC(9)}, {}},
                     {{NX(-2), X(3)}, {NX(5), NC(7)}},
                     {{NX(1), NX(9)}, {}},
                     {{C(1), NC(9)}, {NC(7)}},
                     {{NX(1)}, {NC(3)}},
                     {{NX(-1)}, {NX(7)}},
                     {{NX(5), X(9)}, {}}});
        break;
    case kPatternTenor:
        Fill(rules, {{{NX(-2), C(1), C(3), NX(5)}, {}},
                     {{C(-1), C(1), NX(5)}, {NC(3)}},
                     {{C(1), C(3), C(5), NC(7)}, {NC(-1)}},
                     {{C(-1), C(1), NC(7)}, {NC(5)}},
                     {{C(3), C(5), NC(9)}, {NX(1)}},
                     {{C(1), C(3)}, {NC(5)}},
                     {{C(5), C(7), NC(9)}, {}}});
        break;
    case kPatternAlto:
        Fill(rules, {{{NC(-1), C(3), C(5), NX(7)}, {}},
                     {{C(-1), C(1), C(3), NC(7)}, {NC(5)}},
                     {{NC(-1), C(3), C(5), C(7), NC(9)}, {NC(1)}},
                     {{NC(-3), C(1), C(3), NC(7)}, {NX(5)}},
                     {{NX(1), C(5), C(7), NX(9)}, {NX(3)}},
                     {{C(1), C(3), C(5), NC(9)}, {NC(7)}},
                     {{C(7), C(9), NC(11)}, {}}});
        break;
    case kPatternSoprano:
        Fill(rules, {{{NX(-3), C(-1), C(1), C(3), NC(5)}, {}},
                     {{NC(-1), C(3), C(5), C(7), NC(9)}, {NX(1)}},
                     {{NX(-2), C(1), C(3), NX(8)}, {NX(6)}},
                     {{NX(1), C(5), C(7), NX(9)}, {}},
                     {{NX(-1), C(3), C(5)}, {}},
                     {{C(7), C(9)}, {}},
                     {{C(7), C(9)}, {}}});
        break;
    default: break; // treble (its own scan) and kind 4: no rules
    }
}

void FlatSignatureRecognizer::ResetCandidate(KeySigCandidate& c)
{
    // The stave was set by the scan and stays. The boxes are not cleared, so only the first count
    // of them may be read once a pair is found.
    c.clef = clef;
    c.kind = kKeyFlat;
    c.count = 2;
    c.reserved = 0;
}

bool FlatSignatureRecognizer::Holds(const StrokeRule& rule, const XYWHRect& stroke) const
{
    const bool answer = rule.crosses ? view.CrossesStep(stroke, rule.step) : view.CoversStepBand(stroke, rule.step);
    // Comparing with the expected answer lets one test serve both ways: a rule that forbids
    // covering holds exactly when CoversStepBand answers false.
    return answer == (rule.expected != 0);
}

bool FlatSignatureRecognizer::PassesAsDrawn(const StrokeRuleSet& set, const XYWHRect& stroke, bool spaced) const
{
    // The counts are held to the sizes of the two arrays. A set without rules passes any stroke.
    const int na = std::clamp(set.alwaysCount, 0, 10), ns = std::clamp(set.spacingCount, 0, 11);
    bool ok = true;
    for (int k = 0; spaced && k < ns && ok; ++k)
        ok = Holds(set.spacing[size_t(k)], stroke);
    for (int k = 0; k < na && ok; ++k)
        ok = Holds(set.always[size_t(k)], stroke);
    return ok;
}

bool FlatSignatureRecognizer::Passes(const StrokeRuleSet& set, const XYWHRect& stroke, bool spaced, bool runOn) const
{
    if (PassesAsDrawn(set, stroke, spaced))
        return true;
    // The usual upright reaches 1.8 spacings over its note and 0.8 under it; a
    // hand-drawn one 2.2 over and a spacing or more under, and its ends may
    // join the stave lines near them. A long upright is judged again at the
    // usual length from a top set 0.4 spacings lower; from the third flat on
    // (the first two have none before), one that may reach further at either
    // end, or run on into the bowl of the flat before it, also from a foot
    // set 0.2 spacings higher.
    if (10 * stroke.height <= 29 * sp || 10 * stroke.height > 46 * sp)
        return false;
    // With sp 10, strokes of 30 to 46 rows come here. One of 40 rows from row 100 is judged as 26
    // rows from row 104, that is 104 to 129.
    XYWHRect usual = stroke;
    usual.height = (13 * sp + 2) / 5;
    usual.y = stroke.y + (2 * sp + 2) / 5;
    if (!runOn)
        return PassesAsDrawn(set, usual, spaced);
    if (PassesAsDrawn(set, usual, spaced))
        return true;
    // The same stroke measured from its foot: 100 + 40 - 2 - 26 = 112, so rows 112 to 137 are
    // judged. This leaves out a top that runs into the bowl of the flat before.
    usual.y = stroke.y + stroke.height - (sp + 2) / 5 - usual.height;
    return PassesAsDrawn(set, usual, spaced);
}

XYWHRect FlatSignatureRecognizer::FindStroke(const XYWHRect& range, const StrokeRuleSet& set, const XYWHRect& previous,
                                             const XYWHRect& band) const
{
    for (const XYWHRect& s : strokes) {
        // The range is open at its left: a stroke exactly at range.x is passed over. Only the
        // range's columns are used, not its rows.
        if (s.x <= range.x)
            continue;
        if (s.x >= range.x + range.width)
            break;
        // The band keeps a flat near the height of the flat two places back, since the flats of a
        // signature alternate between a lower and an upper row.
        if (!IsEmptyXYWH(band) && !RowsOverlap(s, band))
            continue;
        // A band (the flat two back) is given from the third flat on.
        if (Passes(set, s, IsEmptyXYWH(previous) || previous.x + sp + 1 < s.x, !IsEmptyXYWH(band)))
            return s;
    }
    return {};
}

bool FlatSignatureRecognizer::HasBowlInk(int s, const XYWHRect& box, const XYWHRect& stroke) const
{
    // Only flats on a line are tested, where the stave line itself could pass for part of a bowl;
    // a flat in a space passes at once.
    if (s % 2 != 0)
        return true;
    const int cx = box.x + (box.width - 1) / 2;
    const int y1 = view.StepY(cx, s);
    // The window ends just above the line, so the line's own ink stays out where it starts at that
    // row. With sp 12 it is two columns by 8 rows, and 8 of its 16 pixels must be black.
    const int y0 = y1 - (2 * sp + 1) / 3;
    const int need = 2 * ((sp + 1) / 3);
    // The walk starts clear of the upright and at least a third into the box, so that only ink to
    // the right of the stem counts. It ends with the window on the box's last two columns.
    for (int x = std::max(stroke.x + stroke.width + 1, box.x + (box.width + 1) / 3); x <= box.x + box.width - 2; ++x)
        if (view.BlackCount(x, y0, x + 2, y1) >= need)
            return true;
    return false;
}

XYWHRect FlatSignatureRecognizer::ClassifyFlatAt(int s, const XYWHRect& stroke, bool check) const
{
    const int cx = stroke.x + (stroke.width - 1) / 2;
    const int top = view.StepY(cx, s - 4);
    const int w = sp + 1;
    const int h1 = view.StepY(cx, s + 2) - top - 4;
    const int h2 = view.StepY(cx, s + 1) + 1 - top;
    // Four guesses for one flat: starting at the stroke or three columns before it, with two
    // heights. With 6 rows to a step, h1 is 36 - 4 = 32 and h2 is 30 + 1 = 31. The second height
    // is tried only for flats in a space.
    XYWHRect boxes[4] = {
        {stroke.x, top, w, h1}, {stroke.x - 3, top, w, h1}, {stroke.x, top, w, h2}, {stroke.x - 3, top, w, h2}};
    const int tries = s % 2 != 0 ? 4 : 2;
    for (int b = 0; b < tries; ++b) {
        const XYWHRect& box = boxes[b];
        if (box.height <= 0 || !HasBowlInk(s, box, stroke) || !Confirms(box, kFlatCode))
            continue;
        if (!check)
            return box;
        // With check set, a further stroke that overlaps the box and reaches below its last row
        // refuses it, since the box then holds part of another sign. The walk ends at the first
        // stroke to the right that misses the box; a refusal moves on to the next guess.
        bool rejected = false;
        for (const XYWHRect& t : strokes) {
            if (t.x <= stroke.x)
                continue;
            if (!RowsOverlap(t, box) || !ColumnsOverlap(t, box))
                break;
            if (t.y + t.height - 1 > box.y + box.height - 1) {
                rejected = true;
                break;
            }
        }
        if (!rejected)
            return box;
    }
    return {};
}

int FlatSignatureRecognizer::FindFirstPair(int x0, KeySigCandidate& c)
{
    XYWHRect r1{x0, 0, rightX - x0 - 10, 0};
    while (r1.width > 0) {
        const XYWHRect s1 = FindStroke(r1, rules[0], {}, {});
        if (IsEmptyXYWH(s1))
            return -1;
        // The second stroke must start within two spacings after the first one. s1 is handed on so
        // that the spacing rules apply only when the strokes stand more than sp + 1 columns apart.
        const XYWHRect s2 = FindStroke({s1.x + s1.width + 1, 0, 2 * sp, 0}, rules[1], s1, {});
        if (!IsEmptyXYWH(s2)) {
            c.rects[0] = ClassifyFlatAt(pattern[0], s1, true);
            // The second flat is put to the engine only when the first is confirmed.
            c.rects[1] = IsEmptyXYWH(c.rects[0]) ? XYWHRect{} : ClassifyFlatAt(pattern[1], s2, false);
            if (!IsEmptyXYWH(c.rects[1])) {
                c.count = 2;
                return c.rects[1].x + c.rects[1].width + 4;
            }
        }
        if (s1.x + 1 > r1.x + r1.width - 1)
            return -1;
        // Whether no second stroke was found or the engine refused, the search goes on with the
        // next first stroke, until the range is used up.
        MoveStart(r1, s1.x + 1);
    }
    return -1;
}

bool FlatSignatureRecognizer::FindNextFlat(int i, KeySigCandidate& c) const
{
    // p bounds the search and decides on the spacing rules; y, the box two back, is the band of
    // rows the new stroke must meet.
    const XYWHRect p = c.rects[size_t(i - 1)], y = c.rects[size_t(i - 2)];
    XYWHRect r{p.x, 0, 2 * sp, 0};
    while (r.width > 0) {
        const XYWHRect s = FindStroke(r, rules[size_t(i)], p, y);
        if (IsEmptyXYWH(s))
            return false;
        // Every other flat, from the third on, gets the check against further strokes, as the
        // first one does and the second does not.
        const XYWHRect f = ClassifyFlatAt(pattern[size_t(i)], s, i % 2 == 0);
        if (!IsEmptyXYWH(f)) {
            c.rects[size_t(i)] = f;
            ++c.count;
            return true;
        }
        if (s.x + 1 > r.x + r.width - 1)
            return false;
        // A refused stroke does not end the row: later strokes within the same two spacings are
        // still tried.
        MoveStart(r, s.x + 1);
    }
    return false;
}

void FlatSignatureRecognizer::ExtendCandidate(KeySigCandidate& c)
{
    // FindNextFlat raises count itself. Comparing count with i keeps the boxes without gaps,
    // because a position is tried only when all before it are filled.
    for (int i = 2; i < 7 && c.count == i && FindNextFlat(i, c); ++i) {}
}

int TrebleFlatSignatureRecognizer::ScanStave(CStaveLocalizer&, KeySigCandidate* buffer, int count)
{
    return ScanStrokes(buffer, count);
}

int TrebleFlatSignatureRecognizer::ScanStrokes(KeySigCandidate* buffer, int count)
{
    static constexpr std::array<int, 7> kSteps{4, 1, 5, 2, 6, 3, 7};
    const std::array<StrokeRuleSet, 7>& tests = TrebleRules();
    const int n = int(strokes.size());
    // The stroke s passes the tests of position i after the stroke at prev (-1: none).
    const auto passes = [&](int i, const XYWHRect& s, const XYWHRect* prev) {
        // Without a stroke before, spaced is false here, while FindStroke takes it as true. The
        // first position has no spacing rules, so this makes no difference to it.
        return Passes(tests[size_t(i)], s, prev && prev->x + sp + 1 < s.x, i >= 2);
    };
    // The search after stroke prev ends at a stroke 2 sp or more right of it,
    // or at one lying wholly left of it.
    const auto ends = [&](const XYWHRect& t, const XYWHRect& prev) {
        return t.x >= prev.x + 2 * sp || (t.x <= prev.x && t.x + t.width - 1 <= prev.x);
    };
    // Every stroke is tried as a first flat, also those already used in an accepted row, so
    // overlapping candidates can come out of one stave.
    for (int a = 0; a < n && count < kKeySigCandidates; ++a) {
        const XYWHRect& s = strokes[size_t(a)];
        if (!passes(0, s, nullptr))
            continue;
        KeySigCandidate rec;
        rec.Init(staveIndex, kPatternTreble, kKeyFlat, 0);
        // The strokes chosen for each position, -1 while open. Distances and rows are measured
        // from these strokes, not from the boxes.
        int at[7] = {a, -1, -1, -1, -1, -1, -1};
        for (int b = a + 1; b < n; ++b) {
            const XYWHRect& t = strokes[size_t(b)];
            if (ends(t, s))
                break;
            if (passes(1, t, &s)) {
                rec.rects[0] = ClassifyFlatAt(kSteps[0], s, true);
                rec.rects[1] = IsEmptyXYWH(rec.rects[0]) ? XYWHRect{} : ClassifyFlatAt(kSteps[1], t, false);
                if (!IsEmptyXYWH(rec.rects[1])) {
                    at[1] = b;
                    break;
                }
            }
            // A stroke that was not taken as the second flat and stands beside the first, in the
            // same rows, ends the search for this first stroke. Strokes entirely above or below it
            // are passed over.
            if (RowsOverlap(t, s))
                break;
        }
        if (at[1] < 0)
            continue;
        rec.count = 2;
        for (int i = 2; i < 7; ++i) {
            const XYWHRect& prev = strokes[size_t(at[i - 1])];
            const XYWHRect& twoBack = strokes[size_t(at[i - 2])];
            // The loop ends as soon as a stroke is taken for position i. Strokes in other rows,
            // failing the tests or refused by the engine are skipped until one lies too far right.
            for (int c = at[i - 1] + 1; c < n && at[i] < 0; ++c) {
                const XYWHRect& u = strokes[size_t(c)];
                if (ends(u, prev))
                    break;
                if (!RowsOverlap(u, twoBack) || !passes(i, u, &prev))
                    continue;
                const XYWHRect box = ClassifyFlatAt(kSteps[size_t(i)], u, i % 2 == 0);
                if (IsEmptyXYWH(box))
                    continue;
                rec.rects[size_t(i)] = box;
                rec.count = i + 1;
                at[i] = c;
            }
            if (at[i] < 0)
                break;
        }
        // The row is built in a local record and copied only now, so a first stroke without a
        // partner leaves the buffer untouched.
        buffer[count++] = rec;
    }
    return count;
}

// ---- Naturals.

const std::array<std::array<int, 7>, 8>& NaturalSignatureRecognizer::GetCancellationPatterns()
{
    // The bass flats' seventh, F flat, sits on step 9.
    static constexpr std::array<std::array<int, 7>, 8> kPatterns{{{0, 3, -1, 2, 5, 1, 4},
                                                                  {4, 1, 5, 2, 6, 3, 7},
                                                                  {2, 5, 1, 4, 7, 3, 6},
                                                                  {6, 3, 7, 4, 8, 5, 9},
                                                                  {6, 2, 5, 1, 4, 0, 3},
                                                                  {3, 0, 4, 1, 5, 2, 6},
                                                                  {1, 4, 0, 3, 6, 2, 5},
                                                                  {5, 2, 6, 3, 7, 4, 8}}};
    // The rows go in pairs, sharps then flats, for the treble, bass, tenor and alto clefs. The
    // treble and bass sharps are the same steps as in kTrebleSharps and kBassSharps, so a change
    // to one belongs in the other.
    return kPatterns;
}

int NaturalSignatureRecognizer::ScanStave(CStaveLocalizer&, KeySigCandidate* buffer, int count)
{
    // Only records from here on belong to this stave, and only they are compared for overlaps at
    // the end.
    const int first = count;
    for (const std::array<int, 7>& pattern : GetCancellationPatterns()) {
        int x = leftX + 10;
        while (count < kKeySigCandidates) {
            KeySigCandidate& rec = buffer[count];
            rec.Init(staveIndex, kPatternTreble, 2, 0);
            rec.count = 2;
            const int r = FindFirstPair(x, rec, pattern);
            if (r == -1)
                break;
            ExtendNaturals(r, pattern, rec);
            const XYWHRect& last = rec.rects[size_t(std::clamp(rec.count - 1, 0, 6))];
            x = std::max(x + 1, last.x + last.width + 4);
            ++count;
        }
    }
    // The same naturals can satisfy several of the eight patterns, each of which scans the whole
    // stave. Only here is one reading kept for each place.
    return RemoveOverlappingNaturals(buffer, first, count);
}

int NaturalSignatureRecognizer::FindFirstPair(int x0, KeySigCandidate& c, const std::array<int, 7>& pattern) const
{
    const int s0 = pattern[0], s1 = pattern[1];
    ProfileRuleList l0, l1, l2, l3;
    // Neighbouring naturals may share columns. The first one's right stem is therefore judged only
    // by the bands below it, and the second one's left stem only by those above; the outer stems
    // get all rules.
    BuildStepRules(s0, l0, 0);
    BuildStepRules(s0, l1, 2);
    BuildStepRules(s1, l2, 1);
    BuildStepRules(s1, l3, 0);
    return WalkStemPairs(view, x0, rightX, l0, l1, [&](const XYWHRect& p1, const XYWHRect& p2) {
        // When the second natural sits lower, its search starts after the first one. When it sits
        // higher, it may begin between the first one's stems. With sp 12, that search runs from
        // p1.x + 2 up to p2.x + 8, exclusive.
        const int end = p2.x + (2 * sp + 1) / 3;
        const int start = s1 > s0 ? p2.x + p2.width : p1.x + (sp + 2) / 5;
        XYWHRect q1, q2;
        view.FindStemPair({start, 0, end - start, 0}, l2, l3, q1, q2);
        if (IsEmptyXYWH(q1) || IsEmptyXYWH(q2))
            return -1;
        if (s1 > s0 && IntersectsXYWH(p2, q1))
            return -1;
        if (!IsNaturalShape(p1, p2, q1, q2, s0, s1))
            return -1;
        c.rects[0] = ClassifyNaturalAt(p1, p2, s0);
        c.rects[1] = IsEmptyXYWH(c.rects[0]) ? XYWHRect{} : ClassifyNaturalAt(q1, q2, s1);
        if (IsEmptyXYWH(c.rects[1]))
            return -1;
        c.count = 2;
        // The end answered is the second natural's left stem, not its right one, because
        // ExtendNaturals measures the next natural from there.
        return q1.x + q1.width - 1;
    });
}

bool NaturalSignatureRecognizer::IsNaturalShape(const XYWHRect& p1, const XYWHRect& p2, const XYWHRect& q1,
                                                const XYWHRect& q2, int s0, int s1) const
{
    // A natural's left stem stands higher than its right one. Each of the four stems scores when
    // its expected rows hold at least as much ink as the same rows a step higher and a step lower.
    // Three of four suffice, so one broken stem is allowed.
    int scored = 0;
    const struct {
        const XYWHRect *left, *right;
        int s;
    } naturals[2] = {{&p1, &p2, s0}, {&q1, &q2, s1}};
    for (const auto& n : naturals) {
        const int cx = (n.left->x + n.right->x) / 2;
        const auto y = [&](int step) { return view.StepY(cx, n.s + step); };
        const auto ink = [&](int x, int top, int bottom) { return view.BlackCount(x, top, x + 3, bottom); };
        // The left stem reaches above the body (bands' bottoms inclusive).
        const int l0 = ink(n.left->x, (y(-4) + y(-3)) / 2, y(2) + 1);
        const int l1 = ink(n.left->x, (y(-5) + y(-4)) / 2, y(1) + 1);
        const int l2 = ink(n.left->x, (y(-3) + y(-2)) / 2, y(3) + 1);
        // The right stem below it (bottoms exclusive).
        const int r0 = ink(n.right->x, y(-2), (y(3) + y(4) + 1) / 2);
        const int r1 = ink(n.right->x, y(-3), (y(2) + y(3) + 1) / 2);
        const int r2 = ink(n.right->x, y(-1), (y(4) + y(5) + 1) / 2);
        scored += (l0 >= l1 && l0 >= l2) + (r0 >= r1 && r0 >= r2);
    }
    return scored >= 3;
}

XYWHRect NaturalSignatureRecognizer::ClassifyNaturalAt(const XYWHRect& a, const XYWHRect& b, int s) const
{
    const int m = (sp + 1) / 3;
    const int cx = (a.x + b.x + b.width - 1) / 2;
    // The box runs from half a step above s - 3 to half a step below s + 3, taller than a sharp's
    // because the two stems stick out at opposite ends.
    const int top = (view.StepY(cx, s - 4) + view.StepY(cx, s - 3)) / 2;
    const int bottom = (view.StepY(cx, s + 4) + view.StepY(cx, s + 3)) / 2;
    const int left = std::min(a.x, b.x);
    const XYWHRect box{left - m, top, std::max(a.x + a.width - 1, b.x + b.width - 1) - left + 2 * m, bottom - top + 1};
    return Confirms(box, kNaturalCode) ? box : XYWHRect{};
}

void NaturalSignatureRecognizer::ExtendNaturals(int x, const std::array<int, 7>& pattern, KeySigCandidate& c) const
{
    const int m = (2 * sp + 2) / 5;
    // x is the left stem of the last natural. The next one is sought from two fifths of a spacing
    // right of it, one spacing wide, so the search may begin before the last natural has ended.
    XYWHRect r{x + m, 0, sp, 0};
    for (int k = 2; k < 7; ++k) {
        const int s = pattern[size_t(k)];
        ProfileRuleList a, b;
        // After a lower neighbour only the bands above are read for the left stem, and before a
        // higher one only those below for the right stem. For steps 3, -1, 2 at k = 2, the left
        // stem of -1 gets side 1 and the right one side 0.
        BuildStepRules(s, a, pattern[size_t(k - 1)] > s ? 1 : 0);
        BuildStepRules(s, b, k < 6 && pattern[size_t(k + 1)] < s ? 2 : 0);
        XYWHRect s1, s2;
        view.FindStemPair(r, a, b, s1, s2);
        if (IsEmptyXYWH(s1) || IsEmptyXYWH(s2))
            return;
        const XYWHRect box = ClassifyNaturalAt(s1, s2, s);
        if (IsEmptyXYWH(box))
            return;
        // The next search is measured from the left stem again, not from the box, whose padding
        // would shift it.
        r = {s1.x + m, 0, sp, 0};
        if (c.count < 7)
            c.rects[size_t(c.count++)] = box;
    }
}

int NaturalSignatureRecognizer::WidthSpread(const KeySigCandidate& c)
{
    const int n = std::clamp(c.count, 0, 7);
    // Without boxes the mean would divide by zero.
    if (n == 0)
        return 0;
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += c.rects[size_t(i)].width;
    const int mean = sum / n;
    // The sum of distances from the whole-number mean, a measure of how uneven the boxes are.
    // Widths 16, 17 and 21 have the mean 18 and give 2 + 1 + 3 = 6.
    int spread = 0;
    for (int i = 0; i < n; ++i)
        spread += std::abs(c.rects[size_t(i)].width - mean);
    return spread;
}

int NaturalSignatureRecognizer::RemoveOverlappingNaturals(KeySigCandidate* buffer, int first, int count)
{
    const auto remove = [&](int k) {
        // The records after k close up over it in their old order, and count shrinks with them, so
        // both loops see the new end at once.
        std::move(buffer + k + 1, buffer + count, buffer + k);
        --count;
    };
    for (int i = first; i < count;) {
        bool removedI = false;
        for (int j = i + 1; j < count;) {
            const XYWHRect bi = buffer[i].Bounds(), bj = buffer[j].Bounds();
            const int narrower = std::min(bi.width, bj.width);
            // Two candidates compete when they share 15 per cent or more of the narrower one's
            // width. At a width of 40, an overlap of 6 columns gives 150 and competes, one of 5
            // gives 125 and does not. The test for a positive width guards the division.
            const bool compete = RowsOverlap(bi, bj) && ColumnsOverlap(bi, bj) && narrower > 0
                                 && RectOverlapWidth(bi, bj) * 1000 / narrower >= 150;
            if (!compete) {
                ++j;
                continue;
            }
            const int ci = buffer[i].count, cj = buffer[j].count;
            // The longer row wins. With equal counts the more even widths win, and a full tie
            // drops the later record.
            const bool dropI = ci != cj ? ci < cj : WidthSpread(buffer[i]) - WidthSpread(buffer[j]) > 0;
            if (dropI) {
                remove(i);
                removedI = true;
                // Another record now stands at i, so its comparisons start afresh and i is not
                // raised. After remove(j), j likewise already points at the next record.
                break;
            }
            remove(j);
        }
        if (!removedI)
            ++i;
    }
    return count;
}
