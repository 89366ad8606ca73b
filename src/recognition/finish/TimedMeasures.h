#pragma once
// A walk over the measures of a part that stand under a time signature.

#include <algorithm>
#include <cstdint>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/VerticalEvent.h"

class CEditTransaction;

// Calls visit(measure, used) for each measure under a time signature, staff by
// staff; used flags the voice slots that hold chunks.
template <typename Visit>
void ForEachTimedMeasure(CSystemManager& manager, Visit visit)
{
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        CStaff* staff = manager.GetStaff(s);
        for (int m = 0; staff && m < staff->GetMeasureCount(); ++m) {
            CMeasure* measure = staff->GetMeasure(m);
            if (!measure || !measure->GetTimeSignature())
                continue;
            bool used[CVerticalEventChunk::kSlotCount] = {};
            measure->GetUsedVoices(used);
            visit(*measure, used);
        }
    }
}

// How far a voice's last chunk ends past the bar's length. A tuplet member's
// length is cut to whole ticks, so the end may fall short by up to a tick per
// member: times within `slack` ticks are the same time.
struct Overrun {
    int32_t by = 0;
    int32_t slack = 0;
    bool Is(int32_t time) const { return by >= time - slack && by <= time + slack; }
};

// Calls visit(member) for each chunk of voice slot (every voice where slot is
// negative), column by column.
template <typename Visit>
void ForEachMember(const CMeasure& measure, int slot, Visit visit)
{
    for (const CMeasureChunk* chunk : measure.GetChunks()) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!column)
            continue;
        for (int s = 0; s < CVerticalEventChunk::kSlotCount; ++s)
            if (slot < 0 || s == slot)
                if (CDurationChunk* member = column->GetVoiceChunk(s))
                    visit(*member);
    }
}

inline Overrun VoiceOverrun(const CMeasure& measure, int slot)
{
    int32_t end = 0, slack = 0;
    for (const CMeasureChunk* chunk : measure.GetChunks()) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
        const CDurationChunk* member = column ? column->GetVoiceChunk(slot) : nullptr;
        if (!member || member->IsGrace())
            continue;
        end = std::max(end, member->GetTime() + member->GetSoundingLength(true));
        if (!member->GetTuplets().empty())
            ++slack;
    }
    return {end - measure.GetBarLength(), slack};
}

// Whether every used voice ends at the bar's length.
inline bool FillsEveryVoice(const CMeasure& measure, const bool* used)
{
    for (int v = 0; v < CVerticalEventChunk::kSlotCount; ++v)
        if (used[v] && !VoiceOverrun(measure, v).Is(0))
            return false;
    return true;
}

// The used voices off the bar's time where all are off by the same time and
// the others fill it (a column they share carried late by one of them):
// flags them in off and answers how many; 0 when the times differ or every
// voice fills.
inline int VoicesOffAlike(const CMeasure& measure, const bool* used, Overrun& end, bool* off)
{
    int count = 0;
    for (int v = 0; v < CVerticalEventChunk::kSlotCount; ++v) {
        off[v] = false;
        if (!used[v])
            continue;
        const Overrun e = VoiceOverrun(measure, v);
        if (e.Is(0))
            continue;
        if (count > 0 && !Overrun{e.by, e.slack + end.slack}.Is(end.by))
            return 0;
        off[v] = true, end = e, ++count;
    }
    return count;
}

// Calls visit(measure, used, end, off, voices) for each measure under a time
// signature whose used voices miss its time alike (VoicesOffAlike).
template <typename Visit>
void ForEachMeasureOffItsTime(CSystemManager& manager, Visit visit)
{
    ForEachTimedMeasure(manager, [&](CMeasure& measure, const bool* used) {
        Overrun end;
        bool off[CVerticalEventChunk::kSlotCount] = {};
        const int voices = VoicesOffAlike(measure, used, end, off);
        if (voices > 0)
            visit(measure, used, end, off, voices);
    });
}

// Gives the chunk the dots and answers whether every used voice then fills the
// bar; as FillsWithValue, the old dots come back unless `keep` is set and it fills.
inline bool FillsWithDots(CMeasure& measure, const bool* used, CDurationChunk& chunk, int dots, bool keep,
                          CEditTransaction* transaction)
{
    const int was = chunk.GetDots();
    chunk.ChangeDotsUndoable(transaction, dots, false);
    measure.RecomputeDurations(false);
    const bool fills = FillsEveryVoice(measure, used);
    if (fills && keep)
        return true;
    chunk.ChangeDotsUndoable(transaction, was, false);
    measure.RecomputeDurations(false);
    return fills;
}

// Gives the chunk (and a second one, where given) the value and answers whether
// every used voice then fills the bar. The old values come back unless `keep`
// is set and the bar fills.
inline bool FillsWithValue(CMeasure& measure, const bool* used, CDurationChunk& chunk, CDurationChunk* second, int code,
                           bool keep, CEditTransaction* transaction)
{
    const int was = chunk.GetDurationCode(), secondWas = second ? second->GetDurationCode() : 0;
    chunk.ChangeDurationCodeUndoable(transaction, code);
    if (second)
        second->ChangeDurationCodeUndoable(transaction, code);
    measure.RecomputeDurations(false);
    const bool fills = FillsEveryVoice(measure, used);
    if (fills && keep)
        return true;
    chunk.ChangeDurationCodeUndoable(transaction, was);
    if (second)
        second->ChangeDurationCodeUndoable(transaction, secondWas);
    measure.RecomputeDurations(false);
    return fills;
}
