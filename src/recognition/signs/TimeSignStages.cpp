// The time signatures of the sign driver: at the stave starts (end of
// "start-signs"), after barlines ("time-changes") and by the nets
// ("stems-and-heads"), voted per system and kept in the time-signature manager.

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <vector>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/SymbolRectList.h"
#include "recognition/signs/TimeSignatures.h"

namespace {

constexpr int kSectionValues = 3900;
constexpr int kStageCodesPerArray = 100;
constexpr int kKeyCodes = kStageCodesPerArray;
constexpr int kTimeCodes = 2 * kStageCodesPerArray;
constexpr int kStageRectTable = 3 * kStageCodesPerArray;
constexpr int kRectValues = 36;
constexpr uint32_t kTimeListFullId = 97550;

ShortRect RectAt(const int16_t* section, int stave, int entry)
{
    const int16_t* r = section + kStageRectTable + kRectValues * stave + 4 * entry;
    return ShortRect{r[0], r[1], r[2], r[3]};
}
void SetRectAt(int16_t* section, int stave, int entry, const ShortRect& rect)
{
    int16_t* r = section + kStageRectTable + kRectValues * stave + 4 * entry;
    r[0] = rect.left, r[1] = rect.top, r[2] = rect.right, r[3] = rect.bottom;
}
constexpr int kKeySharps = 0x100, kKeyFlats = 0x200;
int KeyKind(int key)
{
    return key & (kKeySharps | kKeyFlats);
}
int KeyCount(int key)
{
    return std::min(key & 0xFF, 7);
}

// Naturals standing closer to a note head or stem than an accidental's gap
// are the note's own: a long vertical ink run within the naturals' rows
// begins less than half a space right of them.
bool NoteFollowsNaturals(const CPageRecognizer& page, const ShortRect& naturals, int height)
{
    const int T = std::max<int>(1, page.thicknessUnit);
    const int longest = height / 6;
    int columns = 0;
    for (int x = naturals.right + 1; x <= naturals.right + height / 8 + T && x < page.bitmap.Width(); ++x) {
        int run = 0;
        CPageBitmap::ForEachInkRun(page.bitmap.ColumnRecord(x), naturals.top, naturals.bottom,
                                   [&](int a, int b) { run = std::max(run, b - a); });
        if (run >= longest && ++columns >= 2)
            return true;
    }
    return false;
}

} // namespace

int OpeningSlot(const BarlineTable& bars, const CStaveRecord& stave, int thickness)
{
    int f = std::clamp<int>(bars[0].x1, 1, std::max(1, bars.Count() - 1));
    // An opening entry inserted at the stave start stands just before the first entry.
    if (f > 1 && stave.startX - bars[f - 1].x1 <= 2 * thickness)
        --f;
    // Without an opening entry the stave start opens the line.
    return bars[f].x0 - stave.startX < 4 * thickness ? f : f - 1;
}

bool StandsAtLineEnd(const CStaveRecord& stave, int right)
{
    const CStaveCut& cut = stave.First();
    const int height = cut.lineY[cut.LastLine()] - cut.lineY[0];
    return stave.endX - right <= height / 2;
}

void MarkLineEndKeys(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int staves = std::clamp(int(table.count), 0, kMaxStaves);
    CLocMgrKeySign& keys = context.localizer.keySigns;
    const CLocMgrTimeSign& times = context.localizer.timeSigns;
    for (int i = 0; i < keys.GetCount(); ++i) {
        auto& key = static_cast<CLocMgrKeySign::TKeySignData&>(keys.GetItem(i));
        if (key.lineEnd || key.stave < 0 || key.stave >= staves)
            continue;
        const BarlineTable& bars = page.Barlines(key.stave);
        const int last = bars.Count() - 1;
        if (last < std::max<int>(bars[0].x1, 1))
            continue;
        const CStaveRecord& stave = table.records[size_t(key.stave)];
        // The barline's entry may reach over the signs after it.
        if (key.rect.left < bars[last].x0)
            continue;
        // A courtesy time signature may follow the key up to the stave's end.
        const CStaveCut& cut = stave.First();
        const int height = cut.lineY[cut.LastLine()] - cut.lineY[0];
        int right = key.rect.right;
        for (int t = 0; t < times.GetCount(); ++t)
            for (const CLocMgrTimeSign::Component& c : times.Entry(t).components)
                if (c.rect.bottom > cut.lineY[0] && c.rect.top <= cut.lineY[cut.LastLine()]
                    && c.rect.left >= key.rect.left && c.rect.left - key.rect.right <= height / 2)
                    right = std::max<int>(right, c.rect.right);
        key.lineEnd = StandsAtLineEnd(stave, right);
    }
}

void CollectStretchShapes(const CPageRecognizer& page, int k, int left, int right, std::vector<int16_t>& shapes)
{
    const int u = std::max(1, page.resolution / 64);
    CPageRecognizer::CMeasureBands bands;
    CPageRecognizer::CColumnGroupLists lists;
    if (page.ComputeStretchBands(k, left + u, right - u, bands) && page.FindMeasureColumnGroups(k, lists, bands)) {
        CPageRecognizer::ColumnGroupRects(lists.groups.data(), shapes);
        return;
    }
    shapes.assign(size_t(kSymbolRectListWords), 0);
    ClearSymbolRectList(shapes.data());
}

bool LocateKeyChangeAfterBarline(SignStageContext& context, int k, int16_t* section, uint16_t& inForce, int barX,
                                 int stretchRight, int clef, uint16_t agreedLone, uint16_t* refusedLone)
{
    if (refusedLone)
        *refusedLone = 0;
    CPageRecognizer& page = context.page;
    const CStaveRecord& stave = page.Staves().records[size_t(k)];
    const int T = std::max<int>(1, page.thicknessUnit);
    if (clef < 0)
        clef = context.signs.size() >= size_t(kSectionValues) ? context.signs[size_t(k)] : 0;
    CStaveCut cut;
    cut.x = barX;
    InterpolateStaveCut(cut, stave);
    const ShortRect at{int16_t(barX), int16_t(cut.lineY[0]), int16_t(barX), int16_t(cut.lineY[cut.LastLine()])};
    SetRectAt(section, k, 1, at);
    const int q = inForce;
    // Naturals cancelling the key in force, then a new key.
    std::vector<int16_t> shapes;
    if (q)
        CollectStretchShapes(page, k, barX, stretchRight, shapes);
    int cancelled = 0;
    ShortRect naturals = at;
    if (q)
        cancelled = page.FindCancellingNaturals(clef, uint16_t(q), naturals, stave, shapes.data(), int(shapes.size()));
    std::array<ShortRect, 8> rects{};
    rects[0] = at;
    if (cancelled > 0)
        rects[0].left = rects[0].right = int16_t(naturals.right + T);
    // The new key is sought right of the naturals, clear of their strokes' thin ends,
    // or right of the barline, which a flat's window would otherwise take for its end.
    const int found =
        page.LocateKeySignature(0, clef, rects.data(), stave, cancelled > 0 ? naturals.right + T / 2 : barX + 1);
    if (found && cancelled == 0 && KeyKind(found) == KeyKind(q) && KeyCount(found) < KeyCount(q)) {
        // Fewer accidentals of the same kind: the naturals may follow the new key.
        naturals = rects[size_t(KeyCount(found) - 1)];
        naturals.left = naturals.right;
        cancelled = page.FindCancellingNaturals(clef, uint16_t(q), naturals, stave, shapes.data(), int(shapes.size()));
    }
    if (cancelled > 0 && found == 0 && NoteFollowsNaturals(page, naturals, at.bottom - at.top))
        cancelled = 0;
    bool change = false;
    if (cancelled == 0) {
        // A lone accidental closely followed by a note is the note's own.
        const bool lone = KeyCount(found) == 1 && NoteFollowsNaturals(page, rects[0], at.bottom - at.top);
        const bool more = (KeyKind(found) == KeyKind(q) || KeyKind(q) == 0) && KeyCount(found) > KeyCount(q);
        // Fewer accidentals of the same kind with no naturals before them: a row of
        // two at least, as a lone one is as often a note's own.
        const bool fewer = KeyKind(found) == KeyKind(q) && KeyCount(found) < KeyCount(q)
                           && (KeyCount(found) >= 2 || (found == agreedLone && agreedLone != 0));
        change = found && !lone && (more || fewer);
        if (!change && found && !lone && refusedLone && KeyKind(found) == KeyKind(q) && KeyCount(found) == 1
            && KeyCount(q) > 1)
            *refusedLone = uint16_t(found);
    } else {
        change = KeyKind(found) != KeyKind(q) ? cancelled == KeyCount(q) : cancelled <= KeyCount(q);
    }
    if (!change) {
        section[kKeyCodes + k] = 0;
        return false;
    }
    const int n = found ? KeyCount(found) : 0;
    for (int i = 0; i < n; ++i)
        SetRectAt(section, k, i + 1, rects[size_t(i)]);
    section[kKeyCodes + k] = int16_t(found ? found : -cancelled);
    SetRectAt(section, k, 8, RectAt(section, k, n));
    CLocMgrKeySign::TKeySignData& key =
        context.localizer.keySigns.AddLocatedKey(k, (found & kKeyFlats) ? 1 : 0, n, &rects[0]);
    // Naturals alone place the cancellation by their own rectangle, after the barline.
    if (n == 0)
        key.AddNatural(LTRBRect{naturals.left, naturals.top, naturals.right, naturals.bottom});
    key.lineEnd =
        stretchRight >= stave.endX
        && StandsAtLineEnd(stave, naturals.right > at.right ? naturals.right : rects[size_t(std::max(n, 1) - 1)].right);
    if (cancelled > 0)
        context.localizer.trash.AddItem(k, LTRBRect{naturals.left, naturals.top, naturals.right, naturals.bottom}, 0);
    inForce = uint16_t(found);
    return true;
}

int LocateTimeSignatures(SignStageContext& context, int column)
{
    if (column < 0 || context.signs.size() < size_t(column + 1) * kSectionValues)
        return 1;
    int16_t* section = context.signs.data() + size_t(column) * kSectionValues;
    CPageRecognizer& page = context.page;
    CPageScoreBuilder& builder = context.builder;
    const CStaveTable& table = page.Staves();
    const int T = std::max<int>(1, page.thicknessUnit);
    CTimeSignatureReader reader(page);
    for (const auto& [first, count] : builder.SystemRuns()) {
        std::vector<int> staves, codes;
        // The builder's linear stave index is the stave table's.
        for (int k = first; k < first + count; ++k)
            if (k >= 0 && k < std::min<int>(table.count, kMaxStaves))
                staves.push_back(k);
        if (staves.empty())
            continue;
        // Each stave on its own, right of its key signature.
        for (int k : staves) {
            int n = uint16_t(section[kKeyCodes + k]) & 0xFF;
            if (n > 7)
                n = 0;
            ShortRect rect = RectAt(section, k, n);
            const int code = reader.FindTimeSignature(rect, table.records[size_t(k)]);
            section[kTimeCodes + k] = int16_t(code);
            SetRectAt(section, k, 8, code > 0 ? rect : RectAt(section, k, n));
            codes.push_back(code);
        }
        int result = VoteTimeSignature(codes);
        std::vector<bool> keeps(staves.size(), false);
        for (size_t i = 0; i < staves.size(); ++i)
            keeps[i] = result != 0 && codes[i] > 0;
        if (result == kCommonTimeCode || result == kCutTimeCode) {
            // Every stave must show the symbol across the columns where it was found.
            int left = 32767, right = -32768;
            for (size_t i = 0; i < staves.size(); ++i)
                if (codes[i] > 0) {
                    const ShortRect r = RectAt(section, staves[i], 8);
                    left = std::min<int>(left, r.left);
                    right = std::max<int>(right, r.right);
                }
            left -= 2 * T;
            right += 2 * T;
            for (size_t i = 0; i < staves.size(); ++i) {
                CStaveCut cut;
                cut.x = (left + right) / 2;
                InterpolateStaveCut(cut, table.records[size_t(staves[i])]);
                ShortRect box;
                SetShortRect(box, std::max(left, 0), cut.lineY[0] - 2 * T, right, cut.lineY[cut.LastLine()] + 2 * T + 1);
                keeps[i] = result == kCutTimeCode ? reader.IsCutTime(box, cut) : reader.IsCommonTime(box, cut);
                ShortRect bracketed = box;
                if (!keeps[i] && reader.BracketedTimeSymbol(box.left, box.right, cut, bracketed) == result) {
                    keeps[i] = true;
                    box = bracketed;
                }
                if (keeps[i] && codes[i] <= 0) {
                    codes[i] = result;
                    SetRectAt(section, staves[i], 8, box);
                }
            }
        }
        int kept = 0;
        for (bool k : keeps)
            kept += k;
        if (result == 0 || !EnoughStavesShowTime(kept, int(staves.size()), column > 0)) {
            for (int k : staves) {
                section[kTimeCodes + k] = 0;
                const int key = uint16_t(section[kKeyCodes + k]);
                int n = key & 0xFF;
                if (n > 7)
                    n = 0;
                const int16_t x = key ? RectAt(section, k, n).right : int16_t(-RectAt(section, k, 0).right);
                const ShortRect r = RectAt(section, k, n);
                SetRectAt(section, k, 8, ShortRect{x, r.top, x, r.bottom});
            }
            continue;
        }
        const int numerator = result > 255 ? result >> 8 : 0;
        const int denominator = result > 255 ? result & 0xFF : result;
        ShortRect firstFound{};
        for (size_t i = 0; i < staves.size(); ++i)
            if (keeps[i]) {
                firstFound = RectAt(section, staves[i], 8);
                break;
            }
        for (size_t i = 0; i < staves.size(); ++i) {
            const int k = staves[i];
            ShortRect r = RectAt(section, k, 8);
            if (!keeps[i]) {
                const CStaveCut& cut = table.records[size_t(k)].First();
                r = ShortRect{firstFound.left, int16_t(cut.lineY[0]), firstFound.right,
                              int16_t(cut.lineY[cut.LastLine()] + 1)};
                SetRectAt(section, k, 8, r);
            }
            section[kTimeCodes + k] = int16_t(result);
            context.localizer.timeSigns.AddComponent(i == 0, k, LTRBRect{r.left, r.top, r.right, r.bottom}, numerator,
                                                     denominator);
        }
    }
    return 1;
}

int LocateTimeSignatureChanges(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int staves = std::clamp(int(table.count), 0, kMaxStaves);
    const int T = std::max<int>(1, page.thicknessUnit);
    // The key in force per stave: the start's until a change.
    std::vector<uint16_t> keys(size_t(staves), 0);
    if (context.signs.size() >= size_t(kSectionValues))
        for (int k = 0; k < staves; ++k)
            keys[size_t(k)] = uint16_t(context.signs[size_t(kKeyCodes + k)]);
    // The clef in force per stave: the start's until a change left of the barline.
    std::vector<int> clefs(size_t(staves), 0);
    if (context.signs.size() >= size_t(kSectionValues))
        for (int k = 0; k < staves; ++k)
            clefs[size_t(k)] = context.signs[size_t(k)];
    std::vector<std::vector<std::pair<int, int>>> changes{size_t(staves)};
    const CLocMgrClef& located = context.localizer.clefs;
    for (int i = 0; i < located.GetCount(); ++i) {
        const auto& item = static_cast<const CLocMgr::ValueData&>(located.GetItem(i));
        if (item.stave >= 0 && item.stave < staves && (item.value & 0x80))
            changes[size_t(item.stave)].emplace_back(item.rect.right, item.value & ~0x80);
    }
    for (auto& list : changes)
        std::sort(list.begin(), list.end());
    std::vector<size_t> nextChange(size_t(staves), 0);
    for (int c = 1; c < context.barlineColumns; ++c) {
        if (context.signs.size() < size_t(c + 1) * kSectionValues)
            break;
        int16_t* section = context.signs.data() + size_t(c) * kSectionValues;
        // Each stave starts from its barline, right of a key change found there.
        bool any = false;
        // A lone accidental of the key in force, refused as a change to it, per stave.
        std::vector<uint16_t> refused(size_t(staves), 0);
        std::vector<std::array<int, 3>> sought(size_t(staves), std::array<int, 3>{-1, 0, 0});
        for (int k = 0; k < staves; ++k) {
            const BarlineTable& bars = page.Barlines(k);
            const int slot = OpeningSlot(bars, table.records[size_t(k)], T) + c;
            if (slot >= bars.Count())
                continue;
            ShortRect start = RectAt(section, k, 0);
            if (start.right == 0 && start.left == 0) {
                const CStaveCut& cut = table.records[size_t(k)].First();
                start =
                    ShortRect{bars[slot].x0, int16_t(cut.lineY[0]), bars[slot].x1, int16_t(cut.lineY[cut.LastLine()])};
                SetRectAt(section, k, 0, start);
            }
            const int stretchRight = slot + 1 < bars.Count() ? bars[slot + 1].x0 : table.records[size_t(k)].endX;
            const auto& list = changes[size_t(k)];
            size_t& next = nextChange[size_t(k)];
            for (; next < list.size() && list[next].first <= start.left; ++next)
                clefs[size_t(k)] = list[next].second;
            if (stretchRight > start.right) {
                LocateKeyChangeAfterBarline(context, k, section, keys[size_t(k)], start.right, stretchRight,
                                            clefs[size_t(k)], 0, &refused[size_t(k)]);
                sought[size_t(k)] = {start.right, stretchRight, clefs[size_t(k)]};
            } else {
                section[kKeyCodes + k] = 0;
            }
            any = true;
        }
        // Every stave of a system showing the same one sign after the barline is a
        // key of one sign: a note's own accidental stands in one stave.
        for (int first = 0; first < staves;) {
            int last = first;
            while (last + 1 < staves && (table.records[size_t(last)].systemLinks & LINK_NEXT))
                ++last;
            bool agreed = last > first;
            for (int k = first; k <= last && agreed; ++k)
                agreed = refused[size_t(k)] != 0 && refused[size_t(k)] == refused[size_t(first)];
            for (int k = first; k <= last && agreed; ++k) {
                const auto& [barX, stretchRight, clef] = sought[size_t(k)];
                LocateKeyChangeAfterBarline(context, k, section, keys[size_t(k)], barX, stretchRight, clef,
                                            refused[size_t(k)]);
            }
            first = last + 1;
        }
        if (!any)
            continue;
        LocateTimeSignatures(context, c);
        for (int k = 0; k < staves; ++k) {
            const ShortRect r = RectAt(section, k, 8);
            BarlineTable& bars = page.Barlines(k);
            const int slot = OpeningSlot(bars, table.records[size_t(k)], T) + c;
            if (section[kTimeCodes + k] > 0 && r.right > 0 && slot < bars.Count() && bars[slot].x1 < r.right)
                bars[slot].x1 = r.right;
        }
    }
    return 1;
}

int LocateTimeSignaturesByNets(SignStageContext& context)
{
    CPageLocalizer& localizer = context.localizer;
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int T = std::max<int>(1, page.thicknessUnit);
    // Each stave's barlines right of its opening entry (which spans the start signs).
    std::vector<CLocMgrTimeSign::BarlineSpans> barlines(size_t(std::clamp(int(table.count), 0, kMaxStaves)));
    for (size_t k = 0; k < barlines.size(); ++k) {
        const BarlineTable& bars = page.Barlines(int(k));
        const int opening = OpeningSlot(bars, table.records[k], T);
        for (int slot = std::max(opening + 1, 1); slot < bars.Count(); ++slot)
            if (bars[slot].x0 > bars[opening].x1)
                barlines[k].emplace_back(bars[slot].x0, bars[slot].x1);
    }
    // A barline entry reaches over the time signature located after it; its
    // own columns end before the signature, which the nets read again.
    CLocMgrTimeSign& times = localizer.timeSigns;
    for (int i = 0; i < times.GetCount(); ++i)
        for (const CLocMgrTimeSign::Component& c : times.Entry(i).components)
            for (size_t k = 0; k < barlines.size(); ++k) {
                const CStaveCut& cut = table.records[k].First();
                if (c.rect.bottom <= cut.lineY[0] || c.rect.top > cut.lineY[cut.LastLine()])
                    continue;
                auto& spans = barlines[k];
                auto at = std::upper_bound(spans.begin(), spans.end(), std::pair<int, int>{c.rect.left, INT_MAX});
                if (at != spans.begin() && (--at)->second >= c.rect.left)
                    at->second = std::max(at->first, c.rect.left - 1);
            }
    times.LocateByNets(context.engine, barlines);
    if (localizer.timeSigns.candidatesFull)
        context.page.report.Add(LoadResString(kTimeListFullId));
    localizer.timeSigns.RemoveStemsUnderTimeSignatures();
    return 1;
}
