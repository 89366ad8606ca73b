// Passes over all chunks of a measure: emptiness, selection and highlight,
// and the removal of chunks that lost their content.

#include <algorithm>

#include "score/Measure.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/VerticalEvent.h"

namespace {

CVerticalEventChunk* AsColumn(CMeasureChunk* chunk)
{
    return chunk && chunk->GetTag() == CVerticalEventChunk::kTag
               ? static_cast<CVerticalEventChunk*>(chunk)
               : nullptr;
}

} // namespace

bool CMeasure::IsEmpty() const
{
    return std::all_of(m_chunks.begin(), m_chunks.end(), [](const auto& chunk) {
        const Tag tag = chunk->GetTag();
        return tag == CClefChunk::kTag || tag == CMetaEvChunk::kTag || chunk->IsSpanningMarker()
               || chunk->IsSpanningPiece();
    });
}

void CMeasure::DeselectAll()
{
    for (const auto& chunk : m_chunks)
        chunk->Deselect();
    if (m_keySignature)
        m_keySignature->Deselect();
    DeselectMeasure();
}

void CMeasure::ClearHighlights()
{
    for (const auto& chunk : m_chunks) {
        if (CVerticalEventChunk* column = AsColumn(chunk.get()))
            column->ClearHighlight();
        else
            chunk->Unhighlight();
    }
    if (m_keySignature)
        m_keySignature->Unhighlight();
    UnhighlightMeasure();
}

int CMeasure::CountSelectedEvents() const
{
    return static_cast<int>(std::count_if(m_chunks.begin(), m_chunks.end(), [](const auto& chunk) {
        const CVerticalEventChunk* column = AsColumn(chunk.get());
        return column && column->HasSelectedMember(0);
    }));
}

void CMeasure::DeleteInvalidChunksUndoable(CEditTransaction* transaction)
{
    // Walks a copy: deleting a chunk may take others with it.
    for (CMeasureChunk* chunk : GetChunks()) {
        if (!ContainsChunk(chunk))
            continue;
        if (CVerticalEventChunk* column = AsColumn(chunk))
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* member = column->GetVoiceChunk(slot); member && !member->HasContent())
                    member->DeleteUndoable(transaction, 0);
        if (ContainsChunk(chunk) && !chunk->HasContent())
            chunk->DeleteUndoable(transaction, 0);
    }
}
