// The page score builder's add operations: each places one located symbol
// as a chunk in the measure under the caller's cursor.

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/edit/EditTransaction.h"
#include "score/records/ChordLibrary.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The step given to a rest near the middle of the stave; AddRest measures its range check and its
// nudges from here.
constexpr int32_t kMiddleStep = 32772;
// The same bit that AddNote sets for side 0; here it marks the words of rests, grace notes and
// arpeggio ends.
constexpr int32_t kOwnStaffBit = 0x80000;
// Offsets from kMiddleCode in code units, 256 to a step: about one and a half steps either way
// count as the middle.
constexpr int32_t kRestWindowBelow = -375;
constexpr int32_t kRestWindowAbove = 392;
// How many steps beyond the outer lines a rest may still stand.
constexpr int32_t kRestReach = 20;
// "Can't load resource": the chord library is missing.
constexpr uint32_t kCantLoadResourceId = 160;

// Heads or a rest of the column stand within the page columns left..right.
bool HeadsUnder(const CVerticalEventChunk& column, int left, int right)
{
    const int32_t l = column.GetImageLeft(), r = column.GetImageRight();
    // Inverted image bounds never match; otherwise one shared page column is enough, so a head at
    // 10..20 is under a bracket that starts at 20.
    return l <= r && r >= left && l <= right;
}

} // namespace

// Bit 0x80 of the code asks for a clef change inside the line; without it the clef becomes the
// measure's start clef. A change close behind the start signs is turned into a start clef, so the
// start signs should be added first: they raise the content start this is measured from.
CClefChunk* CPageScoreBuilder::AddClef(int n, int left, int top, int right, int bottom, int code)
{
    BuilderPlace place;
    if (!LocateMeasure(n, left, place))
        return nullptr;
    const int kind = code & ~0x80;
    // A symbol left of the measure's zero position is placed at zero; the other add operations
    // clamp in the same way.
    const int32_t position = std::max(0, PositionInMeasure(place));
    // A change printed right after the start signs of a line (the key, the
    // time) opens the line: it is the line's clef.
    const BuilderStaveItem* stave = GetCursorItem(n);
    const size_t line = size_t(cursors.outer[size_t(n)]);
    // It must be a change, not in an ossia, in the first system of the cursor's line, and no more
    // than three line spacings past the content start. With a spacing of 10 the limit is
    // ToUnits(30).
    const bool opensLine = (code & 0x80) && stave && !place.measure->IsOssia() && line < items.size()
                           && place.system == items[line].first
                           && place.offset - ContentStart(place.measure) <= ToUnits(3 * stave->spacing);
    if (opensLine) {
        code &= ~0x80;
        // Remembered so that a plain start clef reported later for this measure does not overwrite
        // the one taken from the change.
        clefsAfterSigns.insert(place.measure);
    } else if (!(code & 0x80) && clefsAfterSigns.count(place.measure)) {
        return place.measure->GetStartClef();
    }
    // In an ossia, a clef past the middle of the bar (0x4000) is inserted as a change even without
    // bit 0x80.
    if ((code & 0x80) || (place.measure->IsOssia() && position > 0x4000)) {
        CClefChunk* clef = InsertClefUndoable(transaction.get(), place.measure, position, NewId());
        if (clef)
            clef->SetKind(kind);
        // The staff's clefs are recomputed only after the new clef has its kind, so that they
        // follow the final value.
        if (clef && place.measure->GetStaff())
            place.measure->GetStaff()->RecomputeClefs();
        return clef;
    }
    CClefChunk* clef = place.measure->SetStartClefKindUndoable(transaction.get(), kind);
    BuilderPlace end;
    // The content start moves past the clef's right edge only when that edge falls in the same
    // measure; an offset from another bar would mean nothing here.
    if (clef && LocateMeasure(n, right, end) && end.measure == place.measure)
        RaiseContentStart(place.measure, end.offset);
    return clef;
}

// The middle of the symbol picks the measure, so a key whose edge touches a barline still lands in
// the bar holding most of it.
CKeySignatureChunk* CPageScoreBuilder::AddKeySignature(int n, int left, int top, int right, int bottom, int count,
                                                       int kind)
{
    BuilderPlace place;
    if (!LocateMeasure(n, left + (right - left) / 2, place))
        return nullptr;
    CKeySignatureChunk* key = place.measure->SetKeySignatureUndoable(transaction.get(), count, kind, false);
    const size_t s = size_t(cursors.outer[size_t(n)]);
    // The key is also noted by measure: in lineKeys when the bar opens the cursor's line,
    // otherwise in barKeys. A second key for the same measure replaces the note, and a failed one
    // leaves none.
    if (key && place.system == items[s].first)
        lineKeys[place.measure] = {count, kind};
    else if (key)
        barKeys[place.measure] = {count, kind};
    BuilderPlace end;
    if (key && LocateMeasure(n, right, end) && end.measure == place.measure)
        RaiseContentStart(place.measure, end.offset);
    return key;
}

// Puts nothing on the page. It notes the key under the measure that opens the next line on the
// same stave, so that line's system must already be in items; otherwise the call does nothing.
void CPageScoreBuilder::AddCourtesyKey(int n, int count, int kind)
{
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!GetCursorSystem(n) || !stave || stave->staveId < 0)
        return;
    const size_t next = size_t(cursors.outer[size_t(n)]) + 1;
    if (next >= items.size() || !items[next].first)
        return;
    // A later courtesy key for the same measure replaces the earlier one.
    if (CMeasure* measure = items[next].first->GetMeasure(stave->staveId))
        courtesyKeys[measure] = {count, kind};
}

// The time is set on the whole system, not just on the cursor's stave. Null can also mean that the
// signature was left to the next line.
CTimeSignatureChunk* CPageScoreBuilder::AddTimeSignature(int n, int left, int top, int right, int bottom, int a, int b)
{
    const BuilderSystemItem* item = GetCursorSystem(n);
    if (!item || item->staves.empty())
        return nullptr;
    // The first stave's height serves as the scale for both closeness tests. At a height of 40, a
    // signature ending less than 10 from the system's right edge is skipped.
    const BuilderStaveItem& head = item->staves.front();
    // A signature at the very end of the system belongs to the next line.
    if (item->right - right < (head.bottom - head.top) / 4)
        return nullptr;
    BuilderPlace place;
    if (!LocateMeasure(n, right, place))
        return nullptr;
    // One against the closing barline of a bar (as set before a start-repeat
    // barline) changes the time from the next bar of the line on.
    const size_t line = size_t(cursors.outer[size_t(n)]);
    CSystem* next = place.system->GetNext();
    // The following bar is used only if it is on the same line, that is, not the first system of
    // the next item. The signature's right edge must also be within half a stave height of the
    // bar's end, 20 for a height of 40.
    const bool ahead = next && (line + 1 >= items.size() || next != items[line + 1].first)
                       && place.system->GetWidth() - place.offset < ToUnits((head.bottom - head.top) / 2);
    CSystem* bar = ahead ? next : place.system;
    // With a zero first number, the second becomes the numerator and the denominator is 0: 3 and 4
    // stay 3 and 4, but 0 and 2 become 2 and 0.
    const int numerator = a == 0 ? b : a;
    const int denominator = a == 0 ? 0 : b;
    CTimeSignatureChunk* time = bar->SetTimeSignatureUndoable(transaction.get(), numerator, denominator);
    // A signature meant for the next bar stands at the end of this one, so it must not push back
    // the content start here.
    if (!time || ahead)
        return time;
    // Every stave's measure in the bar makes room for the signature, since the time holds for all
    // of them; empty slots are skipped.
    for (int slot = 0; slot < place.system->GetMeasureCount(); ++slot)
        if (CMeasure* m = place.system->GetMeasure(slot))
            RaiseContentStart(m, place.offset);
    return time;
}

// Gives the rest a vertical event column of its own at x. Null comes back when the place cannot be
// found, when the rest is too far from the stave, or when the column refuses it.
CRestChunk* CPageScoreBuilder::AddRest(int n, int x, int type, int dots, int left, int top, int right, int bottom)
{
    BuilderPlace place;
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave || !LocateMeasure(n, x, place))
        return nullptr;
    int32_t code = 0;
    // Types below 4 are measured at their bottom edge, the others at their middle.
    const int y = type < 4 ? bottom : top + (bottom - top) / 2;
    if (!VerticalCode(*stave, y, code))
        return nullptr;
    // Turns the code into a step, 256 units each. Adding 119 rounds up from a remainder of 137:
    // 256k + 136 gives k, 256k + 137 gives k + 1.
    int32_t step = (code + 119) / 256;
    // A rest near the middle snaps to the exact middle step, which absorbs small errors in the
    // measured height.
    if (code - kMiddleCode >= kRestWindowBelow && code - kMiddleCode <= kRestWindowAbove)
        step = kMiddleStep;
    const int32_t lines = std::max(1, place.measure->GetLineCount());
    // With five lines the reach is 4 + 20, so steps 32748 to 32796 pass. A line count below one is
    // treated as one.
    if (step < kMiddleStep - (lines - 1) - kRestReach || step > kMiddleStep + (lines - 1) + kRestReach)
        return nullptr;
    // These types move one step further out once they are more than two steps from the middle:
    // 32769 becomes 32768 and 32775 becomes 32776, while 32770 to 32774 stay.
    if (type >= 4) {
        if (step < 32770)
            --step;
        else if (step > 32774)
            ++step;
    }
    auto column = std::make_unique<CVerticalEventChunk>(NewId());
    column->SetXPosition(std::max(0, PositionInMeasure(place)));
    // Inserting hands the column over to the measure, so the work goes on with the returned
    // pointer.
    auto* event = static_cast<CVerticalEventChunk*>(place.measure->InsertChunk(std::move(column)));
    auto made = std::make_unique<CRestChunk>(NewId(), type, dots);
    CRestChunk* rest = made.get();
    rest->SetPositionWord(step | kOwnStaffBit);
    rest->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    // AddMember takes the base type's pointer by reference, so ownership moves there first; the
    // raw pointer taken earlier still reaches the rest.
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, 0))
        return nullptr;
    return rest;
}

// One stave's place finds the bar, but the value goes to the system and so counts for all its
// staves.
bool CPageScoreBuilder::SetSystemValue(int n, int x, int32_t value)
{
    BuilderPlace place;
    if (!LocateMeasure(n, x, place))
        return false;
    place.system->SetMultiRest(value);
    return true;
}

bool CPageScoreBuilder::AddMeasureRepeat(int n, int x, bool emptyOnly)
{
    BuilderPlace place;
    if (!LocateMeasure(n, x, place))
        return false;
    // With emptyOnly, a single chunk in the measure is enough to refuse. The answer therefore
    // depends on which symbols were added before this call.
    if (emptyOnly && place.measure->GetChunkCount() > 0)
        return false;
    place.measure->SetRepeatLast(true);
    return true;
}

// The common path for dynamics, pedals, tempo marks, guitar chords and text. All the checks come
// before the insertion, so on failure the chunk is destroyed with the parameter and the measure is
// untouched.
CMeasureSimplePosChunk* CPageScoreBuilder::PlaceSimple(int n, int x, int y,
                                                       std::unique_ptr<CMeasureSimplePosChunk> chunk)
{
    BuilderPlace place;
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t code = 0;
    if (!stave || !LocateMeasure(n, x, place) || !VerticalCode(*stave, y, code))
        return nullptr;
    chunk->SetXPosition(std::max(0, PositionInMeasure(place)));
    chunk->SetPositionWord(code | kCodeFlag);
    return static_cast<CMeasureSimplePosChunk*>(place.measure->InsertChunk(std::move(chunk)));
}

// The left edge gives the horizontal place and the middle the height; the cast back is valid
// because PlaceSimple returns the kind of chunk it was given.
CDynaSymbolChunk* CPageScoreBuilder::AddDynamic(int n, int left, int top, int right, int bottom, int kind)
{
    return static_cast<CDynaSymbolChunk*>(
        PlaceSimple(n, left, (top + bottom) / 2, std::make_unique<CDynaSymbolChunk>(NewId(), kind)));
}

CPedalChunk* CPageScoreBuilder::AddPedal(int n, int left, int top, int right, int bottom, int kind)
{
    return static_cast<CPedalChunk*>(
        PlaceSimple(n, left, (top + bottom) / 2, std::make_unique<CPedalChunk>(NewId(), kind)));
}

CTempoSymbolChunk* CPageScoreBuilder::AddTempo(int n, int left, int top, int right, int bottom, int kind)
{
    return static_cast<CTempoSymbolChunk*>(
        PlaceSimple(n, left, (top + bottom) / 2, std::make_unique<CTempoSymbolChunk>(NewId(), kind)));
}

// Loads the chord library on the first call and keeps it. A failed load is not tried again, so
// each later call returns null too.
const CGuchLibrary* CPageScoreBuilder::ChordLibrary()
{
    if (!chordsTried) {
        chordsTried = true;
        auto library = std::make_unique<CGuchLibrary>();
        if (library->LoadDefault(CGuchLibrary::Messages::Quiet) >= 0)
            chords = std::move(library);
    }
    if (!chords) {
        // The flag may come from the options, in which case builders given the same flag share a
        // single report; otherwise this builder's own flag is used.
        std::atomic<bool>& reported = options.chordLibraryReported ? *options.chordLibraryReported : chordsReported;
        // The exchange reads and sets the flag in one step, so just one caller reports even when
        // several threads arrive together.
        if (!reported.exchange(true))
            Report(LoadResString(kCantLoadResourceId));
    }
    return chords.get();
}

// The chunk is placed first and filled afterwards, so a chord that has no place never causes the
// library to be loaded.
CGuitarChordChunk* CPageScoreBuilder::AddGuitarChord(int n, int left, int top, int right, int bottom,
                                                     const CGuitarChunkData& chord, int flags)
{
    auto made = std::make_unique<CGuitarChordChunk>(NewId());
    CGuitarChordChunk* placed = made.get();
    if (!PlaceSimple(n, left + (right - left) / 2, (top + bottom) / 2, std::move(made)))
        return nullptr;
    CGuitarChunkData data = chord;
    const CGuchLibrary* library = ChordLibrary();
    CGuitarChunkData entry;
    // The chord counts as known only if there is a library and the entry found by its label can be
    // read; a negative result means it cannot.
    const bool known = library && library->GetChordData(library->FindLabel(chord), entry) >= 0;
    if (known)
        CopyLibraryChord(data, entry);
    // Passing back the chunk's own display mode override leaves that setting as it was while the
    // data changes.
    placed->SetData(data, placed->GetDisplayModeOverride());
    // A chord without a library entry stays on the page but shows no diagram.
    if (!known)
        placed->ClearDiagram();
    return placed;
}

// Jumps hang on barlines, not in measures: a symbol in the left half of the bar goes to the start
// barline, any other to the end barline.
CJumpChunk* CPageScoreBuilder::AddJump(int n, int left, int top, int right, int bottom, int kind)
{
    BuilderPlace place;
    if (!LocateMeasure(n, left + (right - left) / 2, place))
        return nullptr;
    CBarlineChunk* barline =
        place.offset < place.system->GetWidth() / 2 ? place.system->GetStartBarline() : place.system->GetEndBarline();
    // A barline holds one jump of each kind, so a repeated detection returns null.
    if (!barline || barline->HasJump(kind))
        return nullptr;
    // Kind 9 takes the place of kind 8. An 8 is refused where a 9 stands, and a 9 removes an 8
    // already there, so the outcome is the same in either order.
    if (kind == 8 && barline->HasJump(9))
        return nullptr;
    if (kind == 9)
        if (CJumpChunk* eight = barline->FindJumpByKind(8))
            barline->RemoveJump(eight);
    return barline->AddJump(std::make_unique<CJumpChunk>(NewId(), kind));
}

// Makes a column for the stem and makes that stem the current one, to which AddNote adds its
// heads. On failure the previous stem stays current, so callers should check for null before
// adding heads.
CStemChunk* CPageScoreBuilder::PlaceStem(int n, int x, int side, std::unique_ptr<CStemChunk> made, int left, int top,
                                         int right, int bottom)
{
    BuilderPlace place;
    if (!LocateMeasure(n, x, place))
        return nullptr;
    // The stem is moved one unit by side, so stems at the same x but with different sides land two
    // units apart.
    place.offset += side == 0 ? 1 : -1;
    auto column = std::make_unique<CVerticalEventChunk>(NewId());
    column->SetXPosition(std::max(0, PositionInMeasure(place)));
    auto* event = static_cast<CVerticalEventChunk*>(place.measure->InsertChunk(std::move(column)));
    CStemChunk* stem = made.get();
    stem->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, -1))
        return nullptr;
    currentStem = stem;
    return stem;
}

CStemChunk* CPageScoreBuilder::AddStem(int n, int x, int side, int durationCode, int dots, int left, int top, int right,
                                       int bottom)
{
    return PlaceStem(n, x, side, std::make_unique<CStemChunk>(NewId(), durationCode, dots), left, top, right, bottom);
}

// The stem made here is a tablature stem, so the cast only restores the type that PlaceStem's
// signature hides.
CTabulatureStemChunk* CPageScoreBuilder::AddTabStem(int n, int x, int side, int durationCode, int dots, int left,
                                                    int top, int right, int bottom)
{
    return static_cast<CTabulatureStemChunk*>(PlaceStem(
        n, x, side, std::make_unique<CTabulatureStemChunk>(NewId(), durationCode, dots), left, top, right, bottom));
}

CTabulatureNoteChunk* CPageScoreBuilder::AddTabNote(CTabulatureStemChunk* stem, int fret, int string, int left, int top,
                                                    int right, int bottom)
{
    // A string carries one note per stem; a second one is refused and the first is kept.
    if (!stem || stem->HasNoteOnString(string))
        return nullptr;
    CTabulatureNoteChunk* note = stem->CreateNote(NewId());
    if (!note)
        return nullptr;
    note->SetParam(CTabulatureNoteChunk::kParamString, string);
    note->SetParam(CTabulatureNoteChunk::kParamFret, fret);
    note->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    return note;
}

// Adds a head to the stem last placed through PlaceStem, so the stem must come first; without one
// the result is null.
CNoteChunk* CPageScoreBuilder::AddNote(int head, int kind, int side, int left, int top, int right, int bottom)
{
    if (!currentStem)
        return nullptr;
    CNoteChunk* note = currentStem->CreateNote(NewId());
    if (!note)
        return nullptr;
    // The sign of side selects one of three staff bits: negative, zero or positive.
    const int32_t bit = side < 0 ? 0x200000 : side == 0 ? 0x80000 : 0x10000;
    // The bit lies above the step's 16 bits, so the two combine without overlap. Head 132 on side
    // 0 gives 32772 | 0x80000, or 0x88004, where 32772 is kMiddleStep.
    note->SetPitchWord((head + 32640) | bit, true);
    // Only the low byte is tested: kind 0x108 yields accidental 8, while kind 3 yields none.
    const int low = kind & 0xFF;
    // The kind is the head's accidental byte (head kinds are 0 to 5).
    note->SetAccidental(low == 8 || low == 32 || low == 48 || low == 128 || low == 192 ? low : 0);
    note->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    // The note and its rectangle are remembered for the page; grace notes are not entered here.
    pageNotes.push_back({note, {left, top, right, bottom}});
    return note;
}

// To be called once the stem has all its heads, since AddNote does not arrange them. A null stem
// is passed through as null.
CStemChunk* CPageScoreBuilder::FinishStem(int n, CStemChunk* stem, bool up, int, int top, int, int bottom)
{
    if (!stem)
        return nullptr;
    const BuilderStaveItem* item = GetCursorItem(n);
    const int spacing = item && item->spacing > 0 ? item->spacing : 0;
    // Without a known spacing or a positive extent the stem keeps the height it has. An extent of
    // 35 at a spacing of 10 gives 1792; the product is formed in 64 bits and capped at 0x7FFFFF.
    if (spacing > 0 && bottom > top) {
        // 512 units a line spacing.
        const int32_t length = int32_t(std::min<int64_t>(int64_t(bottom - top) * 512 / spacing, 0x7FFFFF));
        // The sign carries the direction: positive for a stem up, negative for a stem down.
        stem->SetHeight(up ? length : -length);
    }
    ArrangeNoteHeads(stem);
    return stem;
}

// Repeated detections of one tuplet return the same data: the ends are first snapped to the
// columns they cover, then looked up by measure, range and number.
CTupletChunkData* CPageScoreBuilder::AddTuplet(int n, int left, int top, int right, int bottom, int number)
{
    if (options.tripletsOnly && number != 3) {
        // Its group's bar runs over; the finishing passes must not make it up.
        if (const BuilderStaveItem* stave = GetCursorItem(n))
            refusedNumbers.push_back(
                {CPageRect().Set(pageNumber, {std::min(left, right), stave->top - stave->spacing,
                                              std::max(left, right), stave->bottom + stave->spacing}),
                 number});
        // The refused number was noted with an area reaching one line spacing above and below the
        // stave, and null tells the caller that no tuplet was made.
        return nullptr;
    }
    BuilderPlace from, to;
    if (!LocateMeasure(n, left, from) || !LocateMeasure(n, right, to))
        return nullptr;
    int32_t start = std::max(0, PositionInMeasure(from));
    int32_t end = std::max(0, PositionInMeasure(to));
    if (from.measure != to.measure) {
        // The measure holding the larger part takes the whole tuplet.
        if (from.system->GetWidth() - from.offset >= to.offset) {
            // In a bar 1000 wide, a bracket from 700 to 200 in the next bar has 300 here against
            // 200 there, so it stays in the first bar and runs to its end. Equal parts also go to
            // the first bar.
            to = from;
            end = 0x7FFF;
        } else {
            // Otherwise the tuplet begins just inside the bar where the bracket ends.
            from = to;
            start = 1;
        }
    }
    // The search for the first member goes forward from the start, and that for the last goes back
    // from the end.
    const CVerticalEventChunk* first = from.measure->FindNearestVerticalEvent(start, 1);
    const CVerticalEventChunk* last = to.measure->FindNearestVerticalEvent(end, -1);
    // A bracket's hook stands over its end member's heads, which reach past the
    // column's place, its stem: left of a stem up, right of a stem down.
    if (const CVerticalEventChunk* before = from.measure->FindNearestVerticalEvent(start, -1);
        before && before != first && HeadsUnder(*before, left, right))
        first = before;
    if (const CVerticalEventChunk* after = to.measure->FindNearestVerticalEvent(end, 1);
        after && after != last && HeadsUnder(*after, left, right))
        last = after;
    // The range reaches one unit past each end column so that both lie inside it: columns at 3000
    // and 9000 give 2999 to 9001.
    if (first)
        start = std::max(0, first->GetXPosition() - 1);
    if (last)
        end = last->GetXPosition() + 1;
    // The reference creates an empty entry when the key is new. If the tuplet cannot be made the
    // entry stays null, and a later call tries again.
    CTupletChunkData*& made = pageTuplets[{from.measure, start, end, number}];
    if (made)
        return made;
    CTupletChunkData* tuplet = CreateTupletUndoable(transaction.get(), from.measure, start, to.measure, end);
    if (!tuplet)
        return nullptr;
    made = tuplet;
    tuplet->SetRatioFromCount(number);
    // The callers' mark for a tuplet below the stave: bottom above top.
    if (bottom < top)
        for (int i = 0; i < 2; ++i)
            tuplet->SetBracketHeight(i, 0x800000 | kCodeFlag);
    return tuplet;
}

// An ending is marked on two barlines: the start of the bar holding the left edge and the end of
// the bar holding the right. A missing barline is skipped and the result is still true.
bool CPageScoreBuilder::MarkEnding(int n, int left, int right, int number)
{
    BuilderPlace from, to;
    if (!LocateMeasure(n, left, from) || !LocateMeasure(n, right, to))
        return false;
    // A number of zero or less is stored as 255.
    if (CBarlineChunk* start = from.system->GetStartBarline())
        start->SetAltEndingStart(number > 0 ? number : 255);
    if (CBarlineChunk* end = to.system->GetEndBarline())
        end->SetAltEndingEnd(true);
    return true;
}

// Unlike the other simple marks, text is placed by its top left corner.
CTextChunk* CPageScoreBuilder::AddText(int n, int left, int top, int right, int bottom, const std::string& text,
                                       int height, int kind)
{
    std::string corrected = text;
    // Each percent sign becomes the letter b, so "B%" reads "Bb".
    std::replace(corrected.begin(), corrected.end(), '%', 'b');
    std::vector<std::string> lines;
    // Splits at line breaks and keeps empty lines: "a\nb" gives two lines, "a\n" gives "a" and an
    // empty one, and empty text gives one empty line.
    for (size_t from = 0;;) {
        const size_t end = corrected.find('\n', from);
        lines.push_back(corrected.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    const int size = ToUnits(height) / 127;
    CETextStyleMgr& styles = pageScore->GetTextStyles();
    // Texts of the same size and kind share a style; a new one is added only when none is found.
    // Only whether kind is zero matters.
    int style = styles.FindRecognitionStyle(size, kind != 0);
    if (style < 0)
        style = styles.AddRecognitionStyle(size, kind != 0);
    auto made = std::make_unique<CTextChunk>(NewId());
    made->SetContent(CTextLines(std::move(lines), style));
    return static_cast<CTextChunk*>(PlaceSimple(n, left, top, std::move(made)));
}

CBeamChunkData* CPageScoreBuilder::AddBeam(int n, int y1, int y2, const std::vector<CStemChunk*>& stems)
{
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t start = 0, end = 0;
    // The first stem must already stand in a measure, because its staff will own the beam. Every
    // check comes before the beam is created, so a failure leaves nothing behind.
    if (!stave || stems.empty() || !stems.front()->GetMeasure() || !VerticalCode(*stave, y1, start)
        || !VerticalCode(*stave, y2, end))
        return nullptr;
    CBeamChunkData* beam = CreateBeamDataUndoable(transaction.get(), stems.front()->GetMeasure()->GetStaff());
    if (!beam)
        return nullptr;
    // The stems join in the caller's order, and none may be null in the first place, since it is
    // dereferenced above.
    for (CStemChunk* stem : stems)
        beam->AddStem(stem);
    beam->SetStartHeight(start | kCodeFlag);
    beam->SetEndHeight(end | kCodeFlag);
    return beam;
}

// The whole pitch words are compared, not just the steps. Null tells AddSlurOrTie to consider a
// slur instead.
CTieChunkData* CPageScoreBuilder::AddTie(CNoteChunk* from, CNoteChunk* to, bool below)
{
    // A tie joins heads of one pitch.
    if (!from || !to || from == to || from->GetPitchWord() != to->GetPitchWord())
        return nullptr;
    return from->CreateTieUndoable(transaction.get(), to, false, below);
}

// Each end takes its position from its own chunk and measure, so the slur may cross barlines; y1
// and y2 set only the heights.
CSlurChunkData* CPageScoreBuilder::AddSlur(int n, CMeasureChunk* from, CMeasureChunk* to, int y1, int y2)
{
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t start = 0, end = 0;
    if (!stave || !from || !to || !from->GetMeasure() || !to->GetMeasure() || !VerticalCode(*stave, y1, start)
        || !VerticalCode(*stave, y2, end))
        return nullptr;
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(
        transaction.get(), *from->GetMeasure(), from->GetXPosition(), *to->GetMeasure(), to->GetXPosition());
    if (slur) {
        // The flag selects the end: true for the start's height, false for the other.
        slur->SetEndHeightUndoable(transaction.get(), true, start | kCodeFlag);
        slur->SetEndHeightUndoable(transaction.get(), false, end | kCodeFlag);
    }
    return slur;
}

// Tries a tie first and a slur only if no tie was made, so two heads of one pitch become a tie
// even where slurs are allowed. The result is the code of the symbol made, or 0 for none.
int CPageScoreBuilder::AddSlurOrTie(int n, CNoteChunk* from, CNoteChunk* to, int y1, int y2, bool slurAllowed,
                                    bool below)
{
    constexpr int kTieSymbol = 16414, kSlurSymbol = 16436;
    if (AddTie(from, to, below))
        return kTieSymbol;
    if (!slurAllowed || !from || !to)
        return 0;
    // A slur joins the columns of the stems, not the heads. A note without a stem gives null,
    // which AddSlur turns down.
    CMeasureChunk* a = from->GetStem() ? from->GetStem()->GetVerticalEvent() : nullptr;
    CMeasureChunk* b = to->GetStem() ? to->GetStem()->GetVerticalEvent() : nullptr;
    return AddSlur(n, a, b, y1, y2) ? kSlurSymbol : 0;
}

// Builds a column, a stem and a single head in one call. The current stem is left alone, so a
// following AddNote still adds to the last ordinary stem.
CNoteChunk* CPageScoreBuilder::AddGraceNote(int n, int left, int top, int right, int bottom, int head)
{
    BuilderPlace place;
    if (!LocateMeasure(n, left, place))
        return nullptr;
    auto column = std::make_unique<CVerticalEventChunk>(NewId());
    column->SetXPosition(std::max(0, PositionInMeasure(place)));
    // The column is marked as grace before it is inserted, so the measure receives it as such.
    column->SetGrace(true);
    auto* event = static_cast<CVerticalEventChunk*>(place.measure->InsertChunk(std::move(column)));
    auto made = std::make_unique<CStemChunk>(NewId(), 5, 0);
    CStemChunk* stem = made.get();
    // A grace stem is half the default height.
    stem->SetHeight(CStemChunk::kDefaultHeight / 2);
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, -1))
        return nullptr;
    CNoteChunk* note = stem->CreateNote(NewId());
    if (!note)
        return nullptr;
    note->SetPitchWord((head + 32640) | kOwnStaffBit, true);
    note->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    return note;
}

void CPageScoreBuilder::ArrangeNoteHeads(CStemChunk* stem)
{
    if (stem)
        stem->RearrangeNoteHeads();
}

CArpeggioChunk* CPageScoreBuilder::AddArpeggio(int n, int x, int yTop, int yBottom, int kind, CArpeggioChunk* previous)
{
    BuilderPlace place;
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t top = 0, bottom = 0;
    if (!stave || !LocateMeasure(n, x, place) || !VerticalCode(*stave, yTop, top)
        || !VerticalCode(*stave, yBottom, bottom))
        return nullptr;
    const int32_t position = std::max(0, PositionInMeasure(place));
    // The chord's column: the nearest one within a note head's width.
    CVerticalEventChunk* column = place.measure->FindNearestVerticalEvent(position, 0);
    // The tolerance is at least one unit. With a symbol width of 400, a column 300 away is taken
    // and one 500 away is not.
    if (column && std::abs(column->GetXPosition() - position) > std::max(1, place.measure->GetSymbolWidthFraction()))
        column = nullptr;
    // A column holds one arpeggio, so a second sign at the same chord gets a new column at its own
    // position.
    if (!column || column->GetArpeggio()) {
        auto made = std::make_unique<CVerticalEventChunk>(NewId());
        made->SetXPosition(position);
        column = static_cast<CVerticalEventChunk*>(place.measure->InsertChunk(std::move(made)));
    }
    CArpeggioChunk* arpeggio = column->SetArpeggio(std::make_unique<CArpeggioChunk>(NewId(), kind));
    if (!arpeggio)
        return nullptr;
    // The extent is kept in whole steps; unlike in AddRest, the remainder is dropped rather than
    // rounded.
    arpeggio->SetExtent((top / 256) | kOwnStaffBit, (bottom / 256) | kOwnStaffBit);
    // Links the new sign to the one the caller passes; null leaves it on its own.
    if (previous)
        arpeggio->SetAbove(previous, true);
    return arpeggio;
}

// The common path for hairpins, crescendos, accelerandos, trills and octave lines; the tag selects
// the type of data and kind its variant. The tag must have a maker, which is checked before
// anything is created.
CLongChunkData* CPageScoreBuilder::AddMarkedSpan(int n, int left, int top, int right, int bottom, uint32_t dataTag,
                                                 int kind)
{
    BuilderPlace from, to;
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t code = 0;
    if (!stave || !LocateMeasure(n, left, from) || !LocateMeasure(n, right, to) || !from.measure->GetStaff()
        || !VerticalCode(*stave, top + (bottom - top) / 2, code) || !FindLongChunkDataMaker(dataTag))
        return nullptr;
    int32_t end = std::max(0, PositionInMeasure(to));
    // An accelerando ending at or before the middle of its own bar runs to the bar's end.
    if (dataTag == MakeTag("acc-") && to.measure == from.measure && end <= 0x4000)
        end = 0x7FFF;
    // Each end is given as a measure and a position within it, so the span may cross barlines; it
    // belongs to the staff of the first measure.
    CLongChunkData* data =
        CreateLongChunkUndoable(transaction.get(), *from.measure->GetStaff(), dataTag, kind, *from.measure,
                                std::max(0, PositionInMeasure(from)), *to.measure, end);
    if (data)
        data->SetPositionWord(code | kCodeFlag);
    return data;
}

CLongChunkData* CPageScoreBuilder::AddHairpin(int n, int left, int top, int right, int bottom, bool opening)
{
    // An opening hairpin is kind 1, a closing one kind 2.
    return AddMarkedSpan(n, left, top, right, bottom, MakeTag("dyn-"), opening ? 1 : 2);
}

CLongChunkData* CPageScoreBuilder::AddCrescendo(int n, int left, int top, int right, int bottom, int kind)
{
    return AddMarkedSpan(n, left, top, right, bottom, MakeTag("cre-"), kind);
}

CLongChunkData* CPageScoreBuilder::AddAccelerando(int n, int left, int top, int right, int bottom, int kind)
{
    return AddMarkedSpan(n, left, top, right, bottom, MakeTag("acc-"), kind);
}

CLongChunkData* CPageScoreBuilder::AddTrill(int n, int left, int top, int right, int bottom)
{
    return AddMarkedSpan(n, left, top, right, bottom, MakeTag("tri-"), 0);
}

CLongChunkData* CPageScoreBuilder::AddOctaveLine(int n, int left, int top, int right, int bottom)
{
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave)
        return nullptr;
    // The middle of the line is compared with that of the stave. For a stave from 100 to 140, a
    // line from 80 to 90 has its middle at 85, above 120, and gets kind 5; equal middles count as
    // below.
    const bool above = top + (bottom - top) / 2 < (stave->top + stave->bottom) / 2;
    return AddMarkedSpan(n, left, top, right, bottom, MakeTag("al8-"), above ? 5 : 6);
}

// Draws one notched pedal line from left to right, then adds the steps lying between its ends.
CLongPedalChunkData* CPageScoreBuilder::AddLongPedal(int n, int left, int top, int right, int bottom,
                                                     const std::vector<int32_t>& steps)
{
    BuilderPlace from, to;
    const BuilderStaveItem* stave = GetCursorItem(n);
    int32_t lower = 0, upper = 0;
    if (!stave || right <= left || !LocateMeasure(n, left, from) || !LocateMeasure(n, right, to)
        || !VerticalCode(*stave, bottom, lower) || !VerticalCode(*stave, top, upper))
        return nullptr;
    CLongPedalChunkData* pedal = CLongPedalChunkData::CreateLongPedalUndoable(
        transaction.get(), CLongPedalChunkData::kNotched, *from.measure, std::max(0, PositionInMeasure(from)),
        *to.measure, std::max(0, PositionInMeasure(to)));
    if (!pedal)
        return nullptr;
    pedal->SetPositionWord(lower | kCodeFlag);
    // The height is the distance between the two codes, but at least 256, one step as AddRest
    // counts them, so a flat or inverted box still gives a usable value.
    pedal->SetMainValue(std::max(upper - lower, 256));
    for (int32_t x : steps) {
        BuilderPlace at;
        // A step on or outside the ends, or one with no measure, is skipped without failing the
        // pedal.
        if (x <= left || x >= right || !LocateMeasure(n, x, at))
            continue;
        // Each step is located in its own measure, because a long pedal may run over several bars.
        CLongPedalChunkData::InsertStepUndoable(transaction.get(), *at.measure, std::max(0, PositionInMeasure(at)),
                                                *pedal);
    }
    return pedal;
}
