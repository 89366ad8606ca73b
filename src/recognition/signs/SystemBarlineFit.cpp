/*
 * Turns the barlines read on each stave into one fitted set per system. After the staves' lines
 * are aligned, a system gets a missed closing line, skips entries left of its staves, settles its
 * opening group and merges close lines into single barlines. The merge works in place: slot i is
 * written while p reads ahead in the same tables, and one slot index is taken as the same barline
 * on all staves of the system. Slot 0 carries the index of the first entry, which the repair of
 * the system starts reads afterwards.
 */
#include "recognition/signs/SystemBarlineFit.h"

#include <algorithm>
#include <cstdlib>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/page/BarlineTests.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocMgrBarline.h"
#include "score/LegacyEnfReader.h"

namespace {

// Our own text: an opening barline a full table cannot take.
constexpr uint32_t kOpeningSkippedId = 91401;

bool IsThick(int kind)
{
    return kind & BL_THICK;
}
bool IsThin(int kind)
{
    // Thick wins when both bits are set, so a kind is never thin and thick at once.
    return !IsThick(kind) && (kind & BL_THIN);
}
bool HasDots(int kind)
{
    return kind & BL_REPEAT_DOTS;
}

// Slot 0's third value: the first barline entry that is not left of the stave.
int FirstEntry(const BarlineTable& t)
{
    // The result equals Count() when no entry is left, so callers must test it before indexing.
    return std::clamp<int>(t[0].x1, 1, std::max(1, t.Count()));
}

} // namespace

int BarlineCodeForSingle(int kind)
{
    return (IsThin(kind) || IsThick(kind)) ? 129 : 128;
}

// Dots count only on the side a case tests: thick then thin looks at the right line, thin then
// thick at the left. closeThinPair matters for two thin lines alone; a thin pair too far apart, or
// a kind with neither bit, falls through to 129.
int BarlineCodeForPair(int left, int right, bool closeThinPair)
{
    if (IsThick(left) && IsThin(right))
        return HasDots(right) ? 136 : 131;
    if (IsThin(left) && IsThick(right))
        return HasDots(left) ? 137 : 132;
    if (IsThick(left) && IsThick(right)) {
        if (HasDots(left) && HasDots(right))
            return 145;
        if (HasDots(right))
            return 143;
        if (HasDots(left))
            return 144;
        return 131;
    }
    if (IsThin(left) && IsThin(right) && closeThinPair)
        return HasDots(left) && HasDots(right) ? 139 : 131;
    return 129;
}

// Dots play no part here; any order but thin, thick, thin gives 129.
int BarlineCodeForTriple(int a, int b, int c)
{
    return IsThin(a) && IsThick(b) && IsThin(c) ? 140 : 129;
}

// One table with the reader of older score files.
int BarlineTypeFromCode(int code)
{
    return OldBarlineKind(code);
}

int FitSystemBarlines(CStaveTable& staves, BarlineTable* tables, CPageScoreBuilder& builder, CLocMgrBarline& barlines,
                      BarlineFitUnits units, PageReport* report)
{
    // At least 1, since the tolerances below are multiples of it and would shrink to nothing at 0.
    const int tu = std::max(1, units.thickness);
    const std::vector<std::pair<int, int>> runs = builder.SystemRuns();
    // Without system items the systems are the stave table's linked runs.
    if (runs.empty())
        AlignSystemBarlines(staves, tables, tu);
    else
        AlignSystemBarlines(staves, tables, tu, runs);
    const auto& items = builder.Items();
    const int staveCount = std::clamp(staves.count, 0, kMaxStaves);
    for (size_t s = 0; s < items.size() && s < runs.size(); ++s) {
        const BuilderSystemItem& system = items[s];
        const int t = runs[s].first, n = runs[s].second;
        if (n <= 0 || t + n > staveCount)
            continue;
        builder.NextSystem(0, int(s));
        builder.CopyCursor(0, 3);
        auto table = [&](int k) -> BarlineTable& { return tables[t + k]; };
        auto startX = [&](int k) { return int(staves.records[size_t(t + k)].startX); };
        // Slot 0 is no barline, and a stave may hold fewer entries than the first one, so each
        // access by slot is tested with this.
        auto has = [&](int k, int j) { return j >= 1 && j < table(k).Count(); };
        // A last barline well before the staves' right end, where every
        // stave shows a line (a closing line drawn stave by stave, not through
        // the gaps that the finder followed, was missed): that line closes the
        // last bar. Courtesy signs after the last barline end in no line.
        // The line runs between the stave's outer lines where it stands: on a
        // turned page the stave's box reaches rows it never crosses.
        bool open = true;
        // One stave that fails settles it for the system. The count limits ensure a last barline
        // to measure from and a free slot for the insert below. With a spacing of 20 and a right
        // end at 1000, a last barline ending at 920 still passes and one at 921 does not.
        for (int k = 0; k < n && open; ++k) {
            const BarlineTable& tb = table(k);
            const BuilderStaveItem& st = system.staves[size_t(k)];
            const CStaveRecord& record = staves.records[size_t(t + k)];
            CStaveCut cut{};
            cut.x = st.right;
            InterpolateStaveCut(cut, record);
            const bool lines = cut.lineCount >= 2;
            const int top = lines ? CutTop(cut) : st.top, bottom = lines ? CutBottom(cut) : st.bottom;
            open = tb.Count() >= 2 && tb.Count() < kBarlineSlots
                   && st.right - tb[tb.Count() - 1].x1 >= 4 * record.spacing
                   && barlines.HasFullLine(st.right - 2 * tu, st.right + tu, top, bottom);
        }
        for (int k = 0; k < n && open; ++k) {
            const int R = system.staves[size_t(k)].right;
            // Copied from the last barline for its rows; only the columns and the kind are
            // replaced.
            BarlineEntry closing = table(k)[table(k).Count() - 1];
            closing.x0 = int16_t(R - tu);
            closing.x1 = int16_t(R);
            closing.kind = BL_THIN;
            table(k).Insert(table(k).Count(), closing);
        }
        // Read after the closing line went in, so that the line is counted. The first stave's
        // count bounds the whole system.
        const int v = table(0).Count();
        int i = 1;
        // Leading entries ending well left of the staves.
        auto leftOfStave = [&](int j) {
            for (int k = 0; k < n; ++k)
                if (has(k, j) && startX(k) - table(k)[j].x1 > 2 * tu)
                    return true;
            return false;
        };
        // One stave is enough to call an entry too far left. The skipped entries keep their slots;
        // slot 0 just points past them.
        while (i < v && leftOfStave(i))
            ++i;
        for (int k = 0; k < n; ++k)
            table(k)[0].x1 = int16_t(i);

        // The opening line on the stave items' left edge.
        if (has(0, i) && table(0)[i].x0 - startX(0) < 4 * tu) {
            for (int k = 0; k < n; ++k) {
                if (!has(k, i))
                    continue;
                BarlineEntry& e = table(k)[i];
                const int L = system.staves[size_t(k)].left;
                const int w = e.x1 - e.x0 + 1;
                if (w >= 2 * tu) {
                    e.x0 = int16_t(L);
                    e.x1 = int16_t(L + w);
                } else {
                    const int grow = (2 * tu - w + 1) / 2;
                    e.x0 = int16_t(L - tu - grow);
                    e.x1 = int16_t(L + w + grow);
                }
            }
            ++i;
        }
        // Lines of the opening group close behind it.
        while (i < v && i > 1) {
            // A gap of 5 tu on any stave ends the group; one of 3 tu does so only when enough
            // staves show it. For four staves (4 + 2) / 4 is 1, so two must agree; for a single
            // stave it is 0 and that stave decides.
            int largest = 0, wide = 0;
            for (int k = 0; k < n; ++k) {
                if (!has(k, i))
                    continue;
                const int gap = std::abs(table(k)[i].x0 - table(k)[i - 1].x1);
                largest = std::max(largest, gap);
                if (gap >= 3 * tu)
                    ++wide;
            }
            if (largest >= 5 * tu || (largest >= 3 * tu && wide > (n + 2) / 4))
                break;
            ++i;
        }
        // Merging close lines into one barline each.
        int p = i + 1;
        // Entry p - 1 is the barline still to be written and p the one after it. i stays below p
        // throughout, so a write to slot i never reaches entry p before it is read.
        while (p < v) {
            int advance = 1;
            bool leading = true;
            for (int k = 0; k < n; ++k) {
                if (!has(k, p))
                    continue;
                BarlineTable& tb = table(k);
                auto x0 = [&](int j) { return int(tb[j].x0); };
                // With four lines in a row each under 8 tu apart, p moves on one so that the last
                // three are read as a triple. p is shared, so the staves that follow use the moved
                // value too.
                if (leading && p > 2 && has(k, p + 1) && x0(p - 1) - x0(p - 2) < 8 * tu && x0(p) - x0(p - 1) < 8 * tu
                    && x0(p + 1) - x0(p) < 8 * tu)
                    ++p;
                if (!has(k, p))
                    continue;
                int left, right, code, size;
                // Distances are between left edges. With tu 4 the limit is 32: lines starting at
                // 100 and 120 become one barline, while 100 and 140 leave the first single and the
                // second waiting for the next round.
                if (p > 2 && x0(p - 1) - x0(p - 2) < 8 * tu && x0(p) - x0(p - 1) < 8 * tu) {
                    left = tb[p - 2].x0;
                    right = tb[p].x1;
                    code = BarlineCodeForTriple(tb[p - 2].kind, tb[p - 1].kind, tb[p].kind);
                    size = 2;
                } else if (x0(p) - x0(p - 1) < 8 * tu) {
                    left = tb[p - 1].x0;
                    right = tb[p].x1;
                    // Measured from the right edge of one line to the left edge of the next: with
                    // tu 4 the limit is 2 + 16 = 18, so a line ending at 104 and one starting at
                    // 120 are close.
                    const bool close = tb[p].x0 - tb[p - 1].x1 < tu / 2 + 4 * tu;
                    code = BarlineCodeForPair(tb[p - 1].kind, tb[p].kind, close);
                    size = 2;
                } else {
                    left = tb[p - 1].x0;
                    right = tb[p - 1].x1;
                    code = BarlineCodeForSingle(tb[p - 1].kind);
                    size = 1;
                }
                const int L = system.staves[size_t(k)].left;
                // The first stave holding the entry speaks for the system: it makes the only
                // AddBarline call for this barline and sets how far p advances. The other staves
                // just fit their own slot.
                if (leading) {
                    // The page rectangle for the mask and overlap tests; the builder's x is relative to L.
                    barlines.AddBarline(t, {left, system.top, right, system.bottom}, false, BarlineTypeFromCode(code),
                                        left - L);
                    advance = size;
                    leading = false;
                }
                // Comes after AddBarline, which therefore got the unwidened edges. With tu 4, a
                // line from 100 to 103 has grow 3 and is stored as 93 to 106.
                if (right - left < 2 * tu) {
                    const int grow = (left + 2 * tu - right + 1) / 2;
                    right += grow;
                    left -= tu + grow;
                }
                const int16_t y0 = tb[p - 1].y0, y1 = tb[p - 1].y1;
                BarlineEntry& out = tb[i];
                out.x0 = int16_t(left);
                out.x1 = int16_t(right);
                out.y0 = y0;
                out.y1 = y1;
            }
            if (leading) {
                ++p;
                continue;
            }
            // Two steps pass over a merged group, so its last line is not taken as the start of
            // another; one step leaves entry p as the next to write.
            p += advance;
            ++i;
        }
        // The closing line, centred on the stave's right end when close to it.
        if (p == v && v > 1) {
            for (int k = 0; k < n; ++k) {
                if (!has(k, v - 1))
                    continue;
                BarlineEntry e = table(k)[v - 1];
                const BuilderStaveItem& st = system.staves[size_t(k)];
                const int R = st.right;
                // Close means within an eighth of the stave's height: at a height of 80 and R
                // 1000, a line from 990 to 996 is 4 away and becomes 997 to 1003.
                if (std::abs(R - e.x1) <= (st.bottom - st.top) / 8) {
                    const int half = (e.x1 - e.x0) / 2;
                    e.x0 = int16_t(R - half);
                    e.x1 = int16_t(R + half);
                }
                table(k)[i] = e;
            }
            ++i;
        }
        // Slots from i on hold leftovers of the merge and are cut off.
        for (int k = 0; k < n; ++k)
            table(k).SetCount(i);
    }
    // Needs the finished tables of all systems, with the first entry's index in slot 0.
    FixSystemStarts(staves, tables, builder, units, report);
    return 1;
}

// The first pass gives a stave an opening line where its first entry starts more than one spacing
// right of the left edge. The second, run once all systems have had the first, drops a first entry
// whose successor also starts within 4 tu of that edge.
void FixSystemStarts(CStaveTable& staves, BarlineTable* tables, CPageScoreBuilder& builder, BarlineFitUnits units,
                     PageReport* report)
{
    const int tu = std::max(1, units.thickness);
    const int su = std::max(1, units.spacing);
    const auto& items = builder.Items();
    const std::vector<std::pair<int, int>> runs = builder.SystemRuns();
    const int staveCount = std::clamp(staves.count, 0, kMaxStaves);
    bool skipped = false;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t s = 0; s < items.size() && s < runs.size(); ++s) {
            builder.NextSystem(0, int(s));
            for (int k = 0; k < runs[s].second; ++k) {
                const int stave = runs[s].first + k;
                if (stave >= staveCount || size_t(k) >= items[s].staves.size())
                    break;
                staves.SetCurrent(stave);
                BarlineTable& tb = tables[stave];
                const int L = items[s].staves[size_t(k)].left;
                const int f = FirstEntry(tb);
                if (pass == 0) {
                    // Without any entry there is nothing to copy an opening line from. At su 20
                    // and L 100, a first entry at 120 counts as the opening and one at 121 does
                    // not.
                    if (f >= tb.Count() || tb[f].x0 - L <= su)
                        continue;
                    // The copy lends its kind and rows; its columns come from the stave's start.
                    BarlineEntry opening = tb[f];
                    const int x = staves.records[size_t(stave)].startX;
                    opening.x0 = int16_t(x);
                    opening.x1 = int16_t(x + tu);
                    if (!tb.Insert(f, opening)) {
                        skipped = true;
                        continue;
                    }
                    // The insert pushed the old first entry up one slot, and the index follows it.
                    tb[0].x1 = int16_t(tb[0].x1 + 1);
                } else if (f + 1 < tb.Count() && tb[f + 1].x0 - L < 4 * tu) {
                    // The index stays as it is, since the next entry drops into the freed slot.
                    tb.Remove(f);
                }
            }
        }
    // One message however many staves were refused, and none without a report.
    if (skipped && report)
        report->Add(LoadResString(kOpeningSkippedId));
}
