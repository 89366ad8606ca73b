// A measure's display items on a page line and its staff lines.

#include <algorithm>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

// One step above the top line and one below the bottom line of a five-line staff.
constexpr int32_t kItemTop = 0x08800900;
// Every box set up directly in this file spans kItemTop to kItemBottom, so signatures, barlines
// and repeat dots share one height whatever their drawn shape.
constexpr int32_t kItemBottom = 0x087FFF00;
// Set on clef and key items made as leading symbols, which tells them apart from items of the same
// symbols made for a change inside the line.
constexpr uint32_t kSystemStartItem = 0x2;
constexpr uint32_t kItemsShowClefsSetting = 8254;
constexpr uint32_t kDurationWarningSetting = 8252;

// Hidden symbols get no items while the views do not show them.
constexpr bool kShowHiddenSymbols = false;

// Null counts as not shown, so callers can pass the result of a lookup without testing it first.
bool Shows(const CChunk* chunk)
{
    return chunk && (!chunk->IsHidden() || kShowHiddenSymbols);
}

// Registers the new pool index twice, with the chunk and in rects, so the item can be reached from
// either side. A width below 1 is raised to 1, which keeps the box from being empty or inverted.
void AddSignatureItem(CChunkRect::Pool& pool, CChunk& chunk, int32_t left, int32_t width, uint32_t flags,
                      std::vector<int32_t>& rects)
{
    const int32_t index = pool.Take();
    pool[index].Set(&chunk, left, kItemTop, left + std::max(width, 1), kItemBottom, left);
    pool[index].SetFlags(flags);
    chunk.AddDisplayItem(&pool, index);
    rects.push_back(index);
}

// True for the kinds that open a repeat, including those that combine it with another barline.
// CreateBarlineItem uses it to decide whether a second item for the dots is needed.
bool IsRepeatStart(int32_t kind)
{
    return kind == CBarlineChunk::kLeftRepeat || kind == CBarlineChunk::kDoubleRepeat
           || kind == CBarlineChunk::kDoubleThenLeftRepeat || kind == CBarlineChunk::kFinalThenLeftRepeat;
}

} // namespace

// Appends pool indices to rects and events and clears neither, so one pair of lists can collect
// several measures. The x offset and the voice layout come first because the items below are built
// from them. Leading symbols follow, then the measure's own chunks, the event markers and last the
// courtesy signatures at the right edge.
void CMeasure::CreateDisplayItems(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& rects,
                                  std::vector<int32_t>& events, bool withLeadingSymbols, bool withCourtesy,
                                  const MeasureItemOffsets& offsets)
{
    SetXOffset(x);
    // The voices' shifts and accidental places the items are made from.
    for (const auto& owned : m_chunks)
        if (owned->GetTag() == CVerticalEventChunk::kTag)
            static_cast<const CVerticalEventChunk&>(*owned).LayoutVoices();
    const IPropertiesOwner* properties = GetDocumentProperties();
    // With the setting at 0, or without properties, each leading clef is shown; otherwise only one
    // that this measure itself contains.
    const bool clefsEverywhere = !properties || properties->GetPrefInt(kItemsShowClefsSetting) == 0;

    CClefChunk* startClef = GetStartClef();
    // The start clef may be one that this measure does not hold among its chunks, so ownership is
    // tested separately from existence.
    const bool ownClef = startClef && ContainsChunk(startClef);
    // A clef at the start of a measure inside a line is a change: drawn small with the chunks.
    const bool leadingClef = startClef && withLeadingSymbols;
    if (leadingClef && (clefsEverywhere || ownClef) && Shows(startClef)) {
        // CreateRectItem may append any number of items, so the old size marks where the new ones
        // begin and only those get the flag.
        const std::size_t before = rects.size();
        startClef->CreateRectItem(pool, x + offsets.clef, unit, rects);
        for (std::size_t i = before; i < rects.size(); ++i)
            pool[rects[i]].SetFlags(pool[rects[i]].Flags() | kSystemStartItem);
    }

    // Inside a line a key signature appears only where the measure owns one; as a leading symbol
    // an inherited key is shown too.
    if (CKeySignatureChunk* key = GetKeySignature();
        key && (withLeadingSymbols || OwnsKeySignature()) && Shows(key)) {
        // A key repeating the one before it is not shown again.
        if (const int32_t width = key->ComputeWidth(unit, !withLeadingSymbols); width > 0)
            AddSignatureItem(pool, *key, x + offsets.key, width, withLeadingSymbols ? kSystemStartItem : 0, rects);
    }

    // An inherited time signature gets no item, since only the system that owns it passes this
    // test. The box is two units wide, 200 for a unit of 100.
    if (CTimeSignatureChunk* time = m_system ? m_system->GetTimeSignature() : nullptr;
        time && m_system->OwnsTimeSignature() && Shows(time))
        AddSignatureItem(pool, *time, x + offsets.time, 2 * unit, 0, rects);

    for (const auto& owned : m_chunks) {
        CMeasureChunk* chunk = owned.get();
        // A leading start clef at position 0 was dealt with above; without this test it would get
        // a second item.
        if (!Shows(chunk) || (leadingClef && chunk == startClef && chunk->GetXPosition() == 0))
            continue;
        // Columns and long chunks receive the measure's x and place themselves from it. Other
        // chunks receive an x already moved by their draw position within the content area. A
        // column gets its spacing item here and its marker item in CreateEventDisplayItems.
        if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk))
            column->CreateSpacingItem(pool, x, unit, rects, 0);
        else if (dynamic_cast<CLongChunk*>(chunk))
            chunk->CreateRectItem(pool, x, unit, rects);
        else
            chunk->CreateRectItem(pool, x + chunk->GetDrawX(GetContentLeft(), GetContentWidth()), unit, rects);
    }

    CreateEventDisplayItems(pool, x, unit, events);

    CSystem* next = withCourtesy && m_system ? m_system->GetNext() : nullptr;
    if (!next)
        return;
    // Courtesy signatures are measured back from the right edge: x 1000, width 5000 and an offset
    // of 300 put the item at 5700.
    const int32_t width = GetScaledSystemWidth();
    CTimeSignatureChunk* nextTime = next->GetTimeSignature();
    // Comparing pointers is enough to find a change: when both systems refer to the same signature
    // object, nothing new begins.
    if (nextTime && nextTime != m_system->GetTimeSignature() && nextTime->GetShowChange() && Shows(nextTime))
        AddSignatureItem(pool, *nextTime, x + width - offsets.courtesyTime, 2 * unit, 0, rects);
    // The index of this measure in its system picks the measure on the same staff in the next one;
    // the result may be null.
    const CMeasure* nextMeasure = next->GetMeasure(m_system->GetMeasureIndex(this));
    CKeySignatureChunk* nextKey = nextMeasure ? nextMeasure->GetKeySignature() : nullptr;
    if (nextKey && nextKey != GetKeySignature() && nextKey->GetShowChange() && Shows(nextKey))
        if (const int32_t keyWidth = nextKey->ComputeWidth(unit, true); keyWidth > 0)
            AddSignatureItem(pool, *nextKey, x + width - offsets.courtesyKey, keyWidth, 0, rects);
}

// The event flag is added to the flags CreateMarkerItem has set, not put in their place, and only
// on items appended by that column.
void CMeasure::CreateEventDisplayItems(CChunkRect::Pool& pool, int32_t x, int32_t unit,
                                       std::vector<int32_t>& events)
{
    for (const auto& owned : m_chunks)
        if (auto* column = dynamic_cast<CVerticalEventChunk*>(owned.get())) {
            const std::size_t before = events.size();
            column->CreateMarkerItem(pool, x, unit, events);
            for (std::size_t i = before; i < events.size(); ++i)
                pool[events[i]].SetFlags(pool[events[i]].Flags() | kItemEvent);
        }
}

void CMeasure::CreateBarlineItem(CChunkRect::Pool& pool, bool atStart, int32_t x, int32_t unit,
                                 std::vector<int32_t>& list, bool leading, bool lineEnd,
                                 const MeasureItemOffsets& offsets, std::vector<int32_t>* ownItems) const
{
    // A measure outside a system has no barline to draw, and Shows turns that null into an early
    // return.
    CBarlineChunk* barline = !m_system ? nullptr
                             : atStart ? m_system->GetStartBarline()
                                       : m_system->GetEndBarline();
    if (!Shows(barline))
        return;
    const int32_t index = pool.Take();
    // With x 1000 and unit 100 a leading barline covers 1000 to 1100 and others 900 to 1100; a
    // start barline reaches further right by its offset. The x passed last stays 1000 in both
    // cases.
    const int32_t right = atStart ? x + unit + offsets.startBarline : x + unit;
    pool[index].Set(barline, leading ? x : x - unit, kItemTop, right, kItemBottom, x);
    pool[index].SetFlags((leading ? kItemLeading : 0) | (lineEnd ? kItemLineEnd : 0) | kItemBarline);
    barline->AddDisplayItem(&pool, index);
    list.push_back(index);
    // Jump items go to a list of their own, and a caller that passes null gets none.
    if (ownItems)
        barline->CreateJumpItems(pool, x, unit, *ownItems, leading, lineEnd);
    // The dots are a second item of the same barline, centred on their own offset, and made only
    // when the barline leads.
    if (leading && IsRepeatStart(barline->GetKind())) {
        const int32_t dots = pool.Take();
        const int32_t at = x + offsets.repeatDots;
        pool[dots].Set(barline, at - unit, kItemTop, at + unit, kItemBottom, at);
        pool[dots].SetFlags(kItemRepeatDots | kItemBarline);
        barline->AddDisplayItem(&pool, dots);
        list.push_back(dots);
    }
}

bool CMeasure::ShowsDurationWarning() const
{
    // The flag comes from RecomputeDurations; the setting only decides whether it is displayed,
    // and missing properties count as yes.
    if (!m_wrongDuration)
        return false;
    const IPropertiesOwner* properties = GetDocumentProperties();
    // A yes/no setting: read as a number it answers -1 and would always warn.
    return !properties || properties->GetPrefBool(kDurationWarningSetting);
}
