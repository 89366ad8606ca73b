/*
 * Keeps the symbols found on a page in per-kind lists and later writes them into the page score.
 * The add methods append heap-allocated records, and for keyed symbols merge pieces or drop
 * duplicates first. Emission sorts the list by stave, places the builder's cursor once for each
 * stave and hands every item to the kind's own EmitItem. Rests are examined again at that point
 * for dots and a fermata. Sorting and removal change indices, so an index must not be kept across
 * them.
 */
#include "recognition/signs/LocMgr.h"

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/ClefSearch.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "score/records/GuitarChunkData.h"
#include "score/symbols/Rest.h"

namespace {

// Strict comparison: spans that merely share an edge, such as 0 to 10 and 10 to 20, do not
// overlap.
bool OverlapX(const XYWHRect& a, const XYWHRect& b)
{
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width);
}
bool OverlapY(const XYWHRect& a, const XYWHRect& b)
{
    return std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}
// Zero for overlapping spans, otherwise the distance between the facing edges, whichever rectangle
// comes first.
int GapX(const XYWHRect& a, const XYWHRect& b)
{
    if (OverlapX(a, b))
        return 0;
    return a.x < b.x ? b.x - RightEdge(a) : a.x - RightEdge(b);
}
int GapY(const XYWHRect& a, const XYWHRect& b)
{
    if (OverlapY(a, b))
        return 0;
    return a.y < b.y ? b.y - BottomEdge(a) : a.y - BottomEdge(b);
}
bool In(int v, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

} // namespace

// Counts shared edges and corners as contact, unlike the strict overlap tests above.
bool RectsTouch(const LTRBRect& a, const LTRBRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Orders by stave ascending, then by left edge descending, so of two items at 50 and 200 on one
// stave the one at 200 comes first. Only a negative result carries meaning: 0 is also returned
// when a lies further left than b on the same stave, so it does not signal equality.
int CLocMgr::Compare(int a, int b) const
{
    const TLocMgrData& x = GetItem(a);
    const TLocMgrData& y = GetItem(b);
    if (x.stave < y.stave)
        return -1;
    if (x.stave == y.stave)
        return x.rect.left > y.rect.left ? -1 : 0;
    return x.rect.left == y.rect.left ? 0 : 1;
}

void CLocMgr::Swap(int a, int b)
{
    std::swap(items[size_t(a)], items[size_t(b)]);
}

// Selection sort that swaps the owning pointers, not the records: references to items stay valid
// while their indices change. Items that compare alike may change their relative order.
void CLocMgr::Sort()
{
    const int count = GetCount();
    for (int i = 0; i + 1 < count; ++i) {
        int m = i;
        for (int j = i + 1; j < count; ++j)
            if (Compare(j, m) < 0)
                m = j;
        if (m != i)
            Swap(m, i);
    }
}

// Sorting first brings the items of one stave together, which is why one cursor seek at each
// change of stave is enough. The result counts the held items, including those an EmitItem chose
// to skip.
int CLocMgr::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    Sort();
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (i == 0 || GetItem(i).stave != GetItem(i - 1).stave)
            builder.SeekCursor(cursor, GetItem(i).stave);
        EmitItem(i, builder, cursor);
    }
    return count;
}

void CLocMgr::MarkInMask(CWorkImageMask& mask) const
{
    for (const auto& item : items)
        mask.EraseRect(item->rect);
}

// The largest area shared with any single item, not the sum over items; 0 for an empty list.
int CLocMgr::MaxOverlap(const LTRBRect& rect) const
{
    int best = 0;
    for (const auto& item : items)
        best = std::max(best, RectOverlapArea(Box(rect), Box(item->rect)));
    return best;
}

// Hands out a mutable record even from a const manager. A bad index throws CLocExc_BadNum, which
// handlers for CLocExc do not catch.
CLocMgr::TLocMgrData& CLocMgr::GetItem(int i) const
{
    if (i < 0 || i >= int(items.size()))
        throw CLocExc_BadNum(i);
    return *items[size_t(i)];
}

void CLocMgr::RemoveItem(int i)
{
    if (i < 0 || i >= int(items.size()))
        throw CLocExc_BadNum(i);
    items.erase(items.begin() + i);
}

// Returns true when a held record already accounts for the symbol and false when a new record was
// stored, so false is not a failure. Held records are tried in list order and the first match ends
// the search.
bool CLocMgr::AddSymbol(int stave, const LTRBRect& rect, int key, int value)
{
    // Without an owner or stave the spacing stays 0, and the gap tolerances below shrink to 0 with
    // it.
    int sp = 0;
    if (owner) {
        const CStaveLocalizer* s = owner->GetOrCreateStave(stave);
        if (s && s->params.stave)
            sp = s->params.stave->spacing;
    }
    const XYWHRect nb = Box(rect);
    for (int i = 0; i < int(items.size()); ++i) {
        auto* held = dynamic_cast<KeyedData*>(items[size_t(i)].get());
        if (!held)
            continue;
        const XYWHRect hb = Box(held->rect);
        // The new symbol is taken as part of a held one beside it, at most one spacing away. Only
        // a narrow held box grows: with spacing 15 the limit is (15 + 1) / 2 = 8 pixels of width.
        // A wider one stays as it is and the new symbol is dropped.
        if ((value == 112 || value == 113) && (held->key == 2 || held->key == 3) && OverlapY(hb, nb)
            && GapX(hb, nb) <= sp) {
            if (hb.width <= (sp + 1) / 2)
                held->rect = Union(held->rect, rect);
            return true;
        }
        // Pieces of one group stacked over each other become one record when their vertical gap is
        // at most half a spacing, rounded up. Only the rectangle grows; the key and value of the
        // piece stored first remain.
        if (In(held->value, {114, 197, 198}) && In(value, {114, 197, 198}) && OverlapX(hb, nb)
            && GapY(hb, nb) <= (sp + 1) / 2) {
            held->rect = Union(held->rect, rect);
            return true;
        }
        if (In(held->value, {115, 199, 200}) && In(value, {115, 199, 200}) && OverlapX(hb, nb)
            && GapY(hb, nb) <= (sp + 1) / 2) {
            held->rect = Union(held->rect, rect);
            return true;
        }
        // A second find of the same key on the same spot is dropped without enlarging the held
        // rectangle. This test comes last so that the merges above get their chance first.
        if (held->key == key && IntersectsXYWH(hb, nb))
            return true;
    }
    auto record = std::make_unique<KeyedData>();
    record->stave = stave;
    record->rect = rect;
    record->key = key;
    record->value = value;
    items.push_back(std::move(record));
    return false;
}

// On success the caller's rectangle is replaced by that of the first touching item in list order,
// not the best fitting one; otherwise it is left unchanged.
bool CLocMgr::MatchRect(LTRBRect& rect) const
{
    for (const auto& item : items)
        if (RectsTouch(rect, item->rect)) {
            rect = item->rect;
            return true;
        }
    return false;
}

CLocMgr::ValueData& CLocMgr::AddItem(int stave, const LTRBRect& rect, int value)
{
    auto record = std::make_unique<ValueData>();
    record->stave = stave;
    record->rect = rect;
    record->value = value;
    // Taken before the move. The reference outlives growth of the list, because only the pointer
    // moves and the record stays in place until it is removed.
    ValueData& stored = *record;
    items.push_back(std::move(record));
    return stored;
}

bool CLocMgrRest::InFermata(const PixelPoint& p1, const PixelPoint& p2) const
{
    for (const auto& item : items) {
        const auto* rest = dynamic_cast<const KeyedData*>(item.get());
        if (!rest)
            continue;
        const LTRBRect& m = rest->mark;
        // AnalyseRest writes the mark only when it finds a fermata, so rests with an empty one are
        // passed over.
        if (m.right <= m.left || m.bottom <= m.top)
            continue;
        if (GrownMarkHolds(m, p1, p2))
            return true;
    }
    return false;
}

bool CLocMgrTrill::Overlaps(const LTRBRect& rect) const
{
    for (const auto& item : items)
        if (IntersectsXYWH(Box(rect), Box(item->rect)))
            return true;
    return false;
}

// Keeps the digits only if at least three different ones from 1 to 5 occur three times or more;
// otherwise the whole list is emptied as chance finds. Counts of 4, 3 and 2 for the digits 1, 2
// and 3 give only two frequent ones, so everything goes.
void CLocMgrFingering::Prepare()
{
    std::array<int, 10> counts{};
    for (const auto& item : items) {
        const auto* f = dynamic_cast<const ValueData*>(item.get());
        if (f && f->value >= 0 && f->value <= 9)
            ++counts[size_t(f->value)];
    }
    int frequent = 0;
    for (int finger = 1; finger <= 5; ++finger)
        if (counts[size_t(finger)] >= 3)
            ++frequent;
    if (frequent < 3)
        Clear();
}

// The share is measured against the item's own area, not the given rectangle's, and needs at least
// 600 thousandths. For an item of 200 pixels, an overlap of 120 gives 600 and passes, while 119
// gives 595 and fails. The 64-bit product keeps the scaling from overflowing.
bool CLocMgrFingering::CoversRect(const LTRBRect& rect) const
{
    for (const auto& item : items) {
        const XYWHRect own = Box(item->rect);
        const int64_t area = int64_t(own.width) * own.height;
        if (area > 0 && int64_t(RectOverlapArea(Box(rect), own)) * 1000 / area > 599)
            return true;
    }
    return false;
}

int CLocMgrFingering::AverageHeight(int stave) const
{
    int sum = 0, count = 0;
    for (const auto& item : items)
        if (item->stave == stave) {
            sum += item->rect.bottom - item->rect.top;
            ++count;
        }
    return count ? sum / count : 0;
}

// A fermata over or under the rest (-1 above, 1 below, 0 none) and its
// augmentation dots, from the page around the rest.
void CLocMgrRest::AnalyseRest(const CPageRecognizer& page, const CStaveRecord& stave, KeyedData& item, int& dots,
                              int& fermata)
{
    const LTRBRect& r = item.rect;
    const int sp = stave.spacing;
    CStaveCut cut;
    // The staff lines are taken at the rest's centre column, so a sloping stave is measured where
    // the rest stands.
    cut.x = (r.left + r.right) / 2;
    InterpolateStaveCut(cut, stave);
    if (cut.lineCount < 1 || cut.lineCount > kMaxCutLines || sp <= 0)
        return;
    const int topLine = cut.lineY[0], bottomLine = cut.lineY[cut.lineCount - 1];
    std::vector<int16_t> a(1024), b(1024);
    const CPageRecognizer::MarkBuffers buffers{a.data(), b.data(), int(a.size())};
    ShortRect rect;
    RECTToShortRect(rect, r);
    const CPageRecognizer::MarkArea area{rect, sp, r.right - r.left, topLine, bottomLine};
    ShortRect above{}, below{};
    const int mask = page.FindFermataMarks(area, buffers, above, below);
    // Only a result of exactly 4 or 8 counts. Anything else, 12 included, leaves both the fermata
    // and the stored mark untouched.
    if (mask == 4 || mask == 8) {
        fermata = mask == 4 ? -1 : 1;
        ShortRectToRECT(item.mark, mask == 4 ? above : below);
    }
    // Up to three dots, one after the other, in windows reaching 0.3
    // spacings above and below the rest.
    const int lo = int(0.2 * sp), hi = int(0.7 * sp), margin = int(0.3 * sp);
    // With a spacing of 10 the first window runs from 3 to 12 pixels right of the rest, the gap
    // keeping the rest's own edge out of the search.
    int left = r.right + margin, right = r.right + int(1.2 * sp);
    ShortRect before{};
    for (int k = 0; k < 3; ++k) {
        ShortRect window, dot{};
        SetShortRect(window, left, r.top - margin, right, r.bottom + margin);
        const int x = page.FindDot(window, a.data(), b.data(), int(a.size()), lo, hi, 0, dot);
        ShortRect second{};
        // Two dots run together can fail the single-dot search, so the first window is tried for a
        // joined pair. That adds both at once, and the zero x then ends the loop at the test
        // below.
        if (x == 0 && k == 0 && page.FindJoinedDots(window, lo, hi, dot, second))
            dots += 2;
        // After a good dot, a damaged neighbour may still count as its twin; nothing further is
        // looked for behind it.
        if (x == 0 && k > 0 && page.FindWornTwin(before, hi, dot)) {
            ++dots;
            break;
        }
        if (x == 0
            || !page.IsDotOrOfPair(dot, bottomLine - topLine, k > 0 ? &before : nullptr, a.data(), b.data(),
                                   int(a.size()), lo, hi))
            break;
        // The accepted dot becomes the reference for judging the next, and x, the search's result,
        // becomes the next window's left edge.
        before = dot;
        ++dots;
        left = x;
        right = x + int(1.2 * sp);
    }
    if (dots == 0) {
        // As high as the rest and 0.3 spacings more each way: a block rest's
        // dot sits in the middle of its space, past the block's edge.
        XYWHRect near{}, areaRight{r.right, r.top - margin, int(1.5 * sp), r.bottom - r.top + 2 * margin};
        const CPageRecognizer::DotStave dotStave{cut.lineCount, stave.columnBackground, sp, bottomLine - topLine};
        page.FindDotNear(near, areaRight, nullptr, 0, dotStave);
        // An empty rectangle means nothing was found; this fallback adds one dot at most.
        if (near.width > 0 && near.height > 0)
            dots = 1;
    }
}

// The item is taken by mutable reference because the analysis stores the fermata's box in it.
// Without a recogniser or a valid stave index the rest is still emitted, just without dots or
// fermata.
void CLocMgrRest::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    auto& item = Item<KeyedData>(i);
    const LTRBRect& r = item.rect;
    int dots = 0, fermata = 0;
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    if (page && item.stave >= 0 && item.stave < page->Staves().count) {
        try {
            AnalyseRest(*page, page->Staves().records[size_t(item.stave)], item, dots, fermata);
        } catch (const CLocExc&) {
            // A failed analysis must not cost the rest itself: a partial dot count is discarded
            // and emission goes on.
            dots = 0;
        }
    }
    CRestChunk* rest = builder.AddRest(cursor, r.left, item.key, dots, r.left, r.top, r.right, r.bottom);
    if (rest && fermata != 0)
        rest->SetFermata(fermata);
}

void CLocMgrClef::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto& item = Item<ValueData>(i);
    const LTRBRect& r = item.rect;
    builder.AddClef(cursor, r.left, r.top, r.right, r.bottom, item.value);
}

void CLocMgrClef::MarkInMask(CWorkImageMask& mask) const
{
    for (const auto& held : items) {
        const auto& item = static_cast<const ValueData&>(*held);
        LTRBRect r = item.rect;
        // The low byte is read as signed, so codes from 0x80 up turn negative and skip the
        // enlargement; the low four bits select the clef kind.
        const int code = int(int8_t(uint8_t(item.value)));
        if (code >= 0 && PlainClefKind(code & 0x0F) == kFoundClefTreble) {
            // A treble clef's erased area grows by a sixth of its height at each end: 10 rows
            // above and below for a height of 60. Only the local copy changes, not the stored
            // rectangle.
            const int grow = (r.bottom - r.top) / 6;
            r.top -= grow;
            r.bottom += grow;
        }
        mask.EraseRect(r);
    }
}

void CLocMgrFingering::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto& item = Item<ValueData>(i);
    const LTRBRect& r = item.rect;
    // The size comes from the average height over the whole stave, so its digits get one common
    // size whatever their own boxes measure.
    builder.AddText(0, r.left, r.top, r.right, r.bottom, std::to_string(item.value), 2 * AverageHeight(item.stave), 0);
}

void CLocMgrTrill::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const LTRBRect& r = GetItem(i).rect;
    builder.AddTrill(cursor, r.left, r.top, r.right, r.bottom);
}

void CLocMgrGuitarChord::AddChord(int stave, const LTRBRect& rect, const CGuitarChunkData& data)
{
    auto item = std::make_unique<ChordData>();
    item->stave = stave;
    item->rect = rect;
    // The chord data is copied into a shared constant object, so the caller's original need not
    // outlive this call.
    item->chord = std::make_shared<const CGuitarChunkData>(data);
    items.push_back(std::move(item));
}

void CLocMgrGuitarChord::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto* item = dynamic_cast<const ChordData*>(&GetItem(i));
    if (!item || !item->chord)
        return;
    const LTRBRect& r = item->rect;
    builder.AddGuitarChord(cursor, r.left, r.top, r.right, r.bottom, *item->chord, 0);
}

void CLocMgrJumps::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto* item = dynamic_cast<const ValueData*>(&GetItem(i));
    if (!item)
        return;
    // Only the low byte selects the sign; a letter other than S or C emits nothing.
    const int letter = item->value & 0xFF;
    const int kind = letter == 'S' ? 6 : letter == 'C' ? 8 : 0;
    if (kind)
        builder.AddJump(cursor, item->rect.left, item->rect.top, item->rect.right, item->rect.bottom, kind);
}

void CLocMgrMultiMeasureRests::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto* item = dynamic_cast<const ValueData*>(&GetItem(i));
    if (item)
        builder.SetSystemValue(cursor, item->rect.left + (item->rect.right - item->rect.left) / 2, item->value);
}

void CLocMgrMeasureRepeat::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto* item = dynamic_cast<const ValueData*>(&GetItem(i));
    // The repeat is placed by its horizontal centre, and its value is reduced to zero or non-zero.
    if (item)
        builder.AddMeasureRepeat(cursor, item->rect.left + (item->rect.right - item->rect.left) / 2, item->value != 0);
}

void CLocMgrLongPedal::AddPedal(int stave, const LTRBRect& rect, const std::vector<int32_t>& steps)
{
    auto item = std::make_unique<PedalData>();
    item->stave = stave;
    item->rect = rect;
    item->steps = steps;
    items.push_back(std::move(item));
}

const std::vector<int32_t>& CLocMgrLongPedal::GetSteps(int i) const
{
    // A static empty list gives the returned reference something lasting to refer to when the item
    // is no pedal; a bad index still throws.
    static const std::vector<int32_t> none;
    const auto* item = dynamic_cast<const PedalData*>(&GetItem(i));
    return item ? item->steps : none;
}

bool CLocMgrLongPedal::Hits(const LTRBRect& rect) const
{
    for (const auto& item : items)
        if (item && IntersectsXYWH(Box(rect), Box(item->rect)))
            return true;
    return false;
}

void CLocMgrLongPedal::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const auto* item = dynamic_cast<const PedalData*>(&GetItem(i));
    if (!item)
        return; // an empty slot
    const LTRBRect& r = item->rect;
    builder.AddLongPedal(cursor, r.left, r.top, r.right, r.bottom, item->steps);
}
