// The page score builder's add operations: each places one located symbol
// as a chunk in the measure under the caller's cursor.

#include <algorithm>
#include <memory>

#include "editing/EditTransaction.h"
#include "recognition/run/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kMiddleStep = 32772;
// Lies above the 16 bits that hold the step, so both fit in one position word.
constexpr int32_t kOwnStaffBit = 0x80000;
constexpr int32_t kRestWindowBelow = -375;
constexpr int32_t kRestWindowAbove = 392;
constexpr int32_t kRestReach = 20;

}  // namespace

// Bit 0x80 of code asks for a clef inserted at its position inside the measure; without it the
// clef becomes the measure's start clef. A position past 0x4000 in an ossia measure is inserted
// too.
CClefChunk* CPageScoreBuilder::AddClef(int n, int left, int top, int right, int bottom, int code) {
    BuilderPlace place;
    if (!LocateMeasure(n, left, place)) return nullptr;
    const int kind = code & ~0x80;
    const int32_t position = std::max(0, PositionInMeasure(place));
    if ((code & 0x80) || (place.measure->IsOssia() && position > 0x4000)) {
        CClefChunk* clef = InsertClefUndoable(transaction.get(), place.measure, position, NewId());
        if (clef) clef->SetKind(kind);
        // Runs after SetKind, so the staff works with the final kind.
        if (clef && place.measure->GetStaff()) place.measure->GetStaff()->RecomputeClefs();
        return clef;
    }
    CClefChunk* clef = place.measure->SetStartClefKindUndoable(transaction.get(), kind);
    BuilderPlace end;
    // The right edge may fall in another measure, whose offset would mean nothing here.
    if (clef && LocateMeasure(n, right, end) && end.measure == place.measure) RaiseContentStart(place.measure, end.offset);
    return clef;
}

CKeySignatureChunk* CPageScoreBuilder::AddKeySignature(int n, int left, int top, int right, int bottom, int count,
                                                       int kind) {
    BuilderPlace place;
    // The middle column picks the measure, so a signature that overlaps a barline goes where its
    // centre lies: 100 to 140 looks up 120.
    if (!LocateMeasure(n, left + (right - left) / 2, place)) return nullptr;
    CKeySignatureChunk* key = place.measure->SetKeySignatureUndoable(transaction.get(), count, kind, false);
    BuilderPlace end;
    if (key && LocateMeasure(n, right, end) && end.measure == place.measure) RaiseContentStart(place.measure, end.offset);
    return key;
}

// Sets the signature on the whole system, then raises the content start of its measures to the
// symbol's right edge.
CTimeSignatureChunk* CPageScoreBuilder::AddTimeSignature(int n, int left, int top, int right, int bottom, int a,
                                                         int b) {
    const BuilderSystemItem* item = GetCursorSystem(n);
    if (!item || item->staves.empty()) return nullptr;
    const BuilderStaveItem& head = item->staves.front();
    // A signature at the very end of the system belongs to the next line.
    if (item->right - right < (head.bottom - head.top) / 4) return nullptr;
    BuilderPlace place;
    if (!LocateMeasure(n, right, place)) return nullptr;
    // A zero a means a single value: b becomes the numerator and the denominator is 0.
    const int numerator = a == 0 ? b : a;
    const int denominator = a == 0 ? 0 : b;
    CTimeSignatureChunk* time = place.system->SetTimeSignatureUndoable(transaction.get(), numerator, denominator);
    if (!time) return nullptr;
    for (int slot = 0; slot < place.system->GetMeasureCount(); ++slot)
        if (CMeasure* m = place.system->GetMeasure(slot)) RaiseContentStart(m, place.offset);
    return time;
}

// Checks stave, measure and row before it inserts anything. A new column then goes into the
// measure, and the rest goes into that column as a member.
CRestChunk* CPageScoreBuilder::AddRest(int n, int x, int type, int dots, int left, int top, int right, int bottom) {
    BuilderPlace place;
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!stave || !LocateMeasure(n, x, place)) return nullptr;
    int32_t code = 0;
    const int y = type < 4 ? bottom : top + (bottom - top) / 2;
    if (!VerticalCode(*stave, y, code)) return nullptr;
    // Rounds to steps of 256, going up from a remainder of 137. Codes near the middle then snap to
    // the middle step.
    int32_t step = (code + 119) / 256;
    if (code - kMiddleCode >= kRestWindowBelow && code - kMiddleCode <= kRestWindowAbove) step = kMiddleStep;
    const int32_t lines = std::max(1, place.measure->GetLineCount());
    // Five lines allow 4 + 20 steps either side of the middle, 32748 to 32796.
    if (step < kMiddleStep - (lines - 1) - kRestReach || step > kMiddleStep + (lines - 1) + kRestReach) return nullptr;
    // Types from 4 that stand more than two steps from the middle go one step further out: 32769
    // becomes 32768, 32775 becomes 32776.
    if (type >= 4) {
        if (step < 32770) --step;
        else if (step > 32774) ++step;
    }
    auto column = std::make_unique<CVerticalEventChunk>(NewId());
    column->SetXPosition(std::max(0, PositionInMeasure(place)));
    auto* event = static_cast<CVerticalEventChunk*>(place.measure->InsertChunk(std::move(column)));
    auto made = std::make_unique<CRestChunk>(NewId(), type, dots);
    // Taken before the move below empties made.
    CRestChunk* rest = made.get();
    rest->SetPositionWord(step | kOwnStaffBit);
    rest->SetPageRect(CPageRect().Set(pageNumber, {left, top, right, bottom}));
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, 0)) return nullptr;
    return rest;
}

bool CPageScoreBuilder::SetSystemValue(int n, int x, int32_t value) {
    BuilderPlace place;
    if (!LocateMeasure(n, x, place)) return false;
    // x merely finds the system; the value is set on the system as a whole.
    place.system->SetMultiRest(value);
    return true;
}

bool CPageScoreBuilder::AddMeasureRepeat(int n, int x, bool emptyOnly) {
    BuilderPlace place;
    if (!LocateMeasure(n, x, place)) return false;
    // With emptyOnly a measure that already holds a chunk is refused and stays unmarked.
    if (emptyOnly && place.measure->GetChunkCount() > 0) return false;
    place.measure->SetRepeatLast(true);
    return true;
}
