// The step "start-signs" of the sign driver: the clef and the key signature at the start
// of every stave, kept in the managers and in section 0 of the signs block.

#include <algorithm>
#include <array>
#include <vector>

#include "platform/StringTable.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/ClefSearch.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/SymbolRectList.h"

namespace {

constexpr int kCodesPerArray = 100;
// Section 0 holds three arrays of 100 codes (clefs from 0, keys from 100, time signatures from
// 200), then 36 values for each stave: nine rectangles of left, top, right, bottom. Rectangle 0 is
// the clef or start rectangle, and the key's accidentals follow from rectangle 1.
constexpr int kRectTable = 3 * kCodesPerArray; // rectangles of stave k from kRectTable + 36 k
constexpr uint32_t kOccupiedListFullId = 96500;

} // namespace

// Works in three passes: find every stave's clef, file the clefs, then look for keys. The clefs
// are filed only after ShareOctaveClefs has had the kinds of the whole page, and the key search
// takes its clef from that same list.
int LocateStartSigns(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    // With too small a block the pointer stays null: signs still reach the managers, but nothing
    // is written to the section.
    int16_t* section = context.signs.size() >= size_t(kRectTable + 36 * kMaxStaves) ? context.signs.data() : nullptr;
    std::array<ShortRect, kMaxStaves> starts{};
    std::vector<int> clefs(size_t(count), 0);
    std::vector<int> systemSizes;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& stave = table.records[size_t(k)];
        ShortRect rect{};
        const int kind = page.LocateStartClef(stave, k, rect);
        if (!kind) {
            const CStaveCut& cut = stave.First();
            const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
            const int x = std::clamp(stave.startX, 0, 32767);
            // Without a clef, a rectangle of zero width at the stave's start, from first to last
            // line, gives the key search and the later alignment a position.
            rect = ShortRect{int16_t(x), int16_t(cut.lineY[0]), int16_t(x), int16_t(cut.lineY[lines - 1])};
        }
        starts[size_t(k)] = rect;
        clefs[size_t(k)] = kind;
        // A stave opens a new system unless the one before links to it. Three staves with a link
        // only on the first give sizes 2 and 1. The test for k == 0 ensures that back() has an
        // element.
        if (k == 0 || !(table.records[size_t(k - 1)].systemLinks & LINK_NEXT))
            systemSizes.push_back(0);
        ++systemSizes.back();
    }
    ShareOctaveClefs(clefs, systemSizes);
    for (int k = 0; k < count; ++k) {
        const ShortRect& rect = starts[size_t(k)];
        if (const int kind = clefs[size_t(k)])
            context.localizer.clefs.AddItem(k, LTRBRect{rect.left, rect.top, rect.right, rect.bottom}, kind);
        if (section)
            section[k] = int16_t(clefs[size_t(k)]);
    }
    for (int k = 0; k < count; ++k) {
        std::array<ShortRect, 8> rects{};
        rects[0] = starts[size_t(k)];
        const uint16_t key = page.LocateKeySignature(1, clefs[size_t(k)], rects.data(), table.records[size_t(k)]);
        int16_t* entry = section ? section + kRectTable + 36 * k : nullptr;
        // Written before the test for a missing key, because AlignMeasureStarts falls back on
        // rectangle 0 for staves without one.
        if (entry) {
            const ShortRect& s = starts[size_t(k)];
            entry[0] = s.left, entry[1] = s.top, entry[2] = s.right, entry[3] = s.bottom;
        }
        if (!key)
            continue;
        // The low byte is the number of accidentals and bit 0x200 selects the kind passed on:
        // 0x203 gives n = 3 and kind 1.
        const int n = key & 0xFF;
        context.localizer.keySigns.AddLocatedKey(k, (key & 0x200) ? 1 : 0, n, rects.data());
        if (section)
            section[kCodesPerArray + k] = int16_t(key);
        // Accidental i goes to rectangle i + 1, so rectangle n is the last one of the key. The
        // limit of 8 keeps within both rects and the stave's 36 values.
        for (int i = 0; entry && i < std::min(n, 8); ++i) {
            int16_t* r = entry + 4 * (i + 1);
            r[0] = rects[size_t(i)].left, r[1] = rects[size_t(i)].top;
            r[2] = rects[size_t(i)].right, r[3] = rects[size_t(i)].bottom;
        }
    }
    // Its result becomes the step's result, and a 0 ends the driver's walk.
    return LocateTimeSignatures(context, 0);
}

// Gives the staves of a system a common earliest start for their first measure, using the
// rectangles left in section 0 by the start-sign search. Without a full-sized section it changes
// nothing and still reports success.
int AlignMeasureStarts(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    if (context.signs.size() < size_t(kRectTable + 36 * kMaxStaves))
        return 1;
    const int16_t* section = context.signs.data();
    // Where the start signs of stave k end: its time signature, else the last
    // accidental of its key, else its clef or start rectangle.
    const auto signsEnd = [&](int k) {
        const int16_t* entry = section + kRectTable + 36 * k;
        int r = 0;
        if (section[2 * kCodesPerArray + k] > 0)
            r = 8;
        else if (const int n = uint16_t(section[kCodesPerArray + k]) & 0xFF; n > 0 && n <= 8)
            r = n;
        // Offset 2 is the right edge: a key of two accidentals reads entry[10]. A key count above
        // 8 leaves r at 0, the start rectangle.
        return int(entry[4 * r + 2]);
    };
    for (int first = 0; first < count;) {
        int last = first;
        // The bound on last + 1 ends the system at the last stave even if that stave carries a
        // link.
        while (last + 1 < count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        int end = 0;
        for (int k = first; k <= last; ++k)
            end = std::max(end, signsEnd(k));
        // The first measure starts after the signs of every stave; a start
        // line reaching further keeps its own edge.
        for (int k = first; k <= last; ++k) {
            BarlineTable& bars = page.Barlines(k);
            // The edge only ever moves right. If the signs of two staves end at 120 and 150, an x1
            // of 140 becomes 150 and one of 160 stays.
            if (bars.Count() > 1 && bars[1].x1 < end)
                bars[1].x1 = int16_t(std::min(end, 32767));
        }
        first = last + 1;
    }
    for (int k = 0; k < count; ++k) {
        BarlineTable& bars = page.Barlines(k);
        // In slot 0, y1 takes a horizontal position, one past x1. This runs for every stave, after
        // the alignment.
        bars[0].y1 = int16_t(bars[0].x1 + 1);
    }
    return 1;
}

// Searches each stretch between neighbouring barlines on five-line staves, and the one after the
// last barline. Each clef found goes both to the clef manager and to the list of occupied
// rectangles.
int LocateClefChanges(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    std::vector<int16_t>& occupied = context.localizer.symbolRects;
    // The list is set up only when it is too small, so entries already in it survive this step.
    if (occupied.size() < size_t(kSymbolRectListWords)) {
        occupied.assign(size_t(kSymbolRectListWords), 0);
        ClearSymbolRectList(occupied.data());
    }
    bool full = false;
    std::vector<CPageRecognizer::ClefFound> found;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& stave = table.records[size_t(k)];
        const CStaveCut& cut = stave.First();
        if (cut.lineCount != 5)
            continue;
        const int h = cut.lineY[4] - cut.lineY[0];
        // The start signs of the step "start-signs" are no clef change: stretches begin after them.
        int startEnd = 0;
        if (context.signs.size() >= size_t(kRectTable + 36 * kMaxStaves)) {
            const int16_t* entry = context.signs.data() + kRectTable + 36 * k;
            // The furthest right edge of all nine rectangles counts. Unused ones hold the zeros
            // the block was filled with and cannot raise it.
            for (int r = 0; r < 9; ++r)
                startEnd = std::max<int>(startEnd, entry[4 * r + 2]);
        }
        const BarlineTable& bars = page.Barlines(k);
        const int slots = bars.Count();
        for (int i = 1; i < slots; ++i) {
            const int xl = std::max<int>(bars[i].x1, startEnd);
            int xr = 0;
            if (i + 1 < slots) {
                xr = bars[i + 1].x0;
            } else {
                // After the last barline the stave's end closes the stretch. A barline standing at
                // or near that end leaves nothing to search.
                if (stave.endX < xl + h / 4)
                    continue;
                xr = stave.endX;
            }
            // A stretch must be wider than about three quarters of the stave height: for h = 40,
            // more than 10 + 20 = 30. This also drops negative widths, which arise when the start
            // signs reach past the next barline.
            if (xr - xl <= h / 4 + h / 2)
                continue;
            found.clear();
            page.LocateClefChangesAfterBarline(xl, xr, stave, found);
            for (const auto& clef : found) {
                const ShortRect& r = clef.rect;
                // A failed insert only sets the flag. The clef is still filed below, and the
                // report gets one message after all staves instead of one per clef.
                if (!InsertSymbolRect(r.left, r.top, r.right, r.bottom, occupied.data()))
                    full = true;
                context.localizer.clefs.AddItem(k, LTRBRect{r.left, r.top, r.right, r.bottom}, clef.value);
            }
        }
    }
    if (full)
        page.report.Add(LoadResString(kOccupiedListFullId));
    return 1;
}
