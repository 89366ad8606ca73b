/*
 * Reads voice use from the staves into bit masks and selects symbols by voice. Both functions work
 * on what the staff already holds: the masks come from asking it about each voice slot, the
 * selection from walking its measures and then its spanning symbols. Nothing is deselected here,
 * so a caller wanting only the listed voices has to clear the selection first.
 */
#include "score/StaffVoices.h"

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/VerticalEvent.h"

void GetVoiceMasks(const CPart& part, std::vector<uint16_t>& masks)
{
    const CSystemManager& manager = part.GetSystemManager();
    masks.assign(static_cast<std::size_t>(manager.GetNonOssiaStaffCount()), 0);
    // A staff using voices 0 and 2 gets 1 | 4 = 5; a missing staff keeps 0.
    for (std::size_t n = 0; n < masks.size(); ++n)
        if (const CStaff* staff = manager.GetNonOssiaStaff(static_cast<int>(n)))
            for (int voice = 0; voice < CVerticalEventChunk::kSlotCount; ++voice)
                if (staff->HasVoice(voice))
                    masks[n] |= static_cast<uint16_t>(1u << voice);
}

void SelectVoices(CStaff& staff, const int* voices, int count)
{
    const auto listed = [voices, count](int voice) {
        for (int i = 0; i < count; ++i)
            if (voices[i] == voice)
                return true;
        return false;
    };
    for (CMeasure* measure : staff.Measures()) {
        if (!measure)
            continue;
        for (CMeasureChunk* chunk : measure->GetChunks()) {
            auto* column = dynamic_cast<CVerticalEventChunk*>(chunk);
            if (!column) {
                if (chunk->GetVoice() < 0 || listed(chunk->GetVoice()))
                    chunk->Select();
                continue;
            }
            // A column is shared by the voices, so its arpeggio goes along only when at least one
            // listed voice has a chunk there.
            bool any = false;
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* member = column->GetVoiceChunk(slot); member && listed(slot)) {
                    member->Select();
                    any = true;
                }
            if (any && column->GetArpeggio())
                column->GetArpeggio()->Select();
        }
        if (measure->OwnsKeySignature())
            measure->GetKeySignature()->Select();
    }
    for (const auto& data : staff.GetLongChunkData())
        if (data->GetVoice() < 0 || listed(data->GetVoice()))
            data->Select();
}
