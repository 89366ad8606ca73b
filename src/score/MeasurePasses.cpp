// Passes over all chunks of a measure: emptiness, selection and highlight,
// and the removal of chunks that lost their content.

#include <algorithm>

#include "score/Measure.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Walks the measure's chunk list, picks chunks by their tag and applies one query or change to
// each match. Passes that only read or update state iterate m_chunks directly, while those that
// edit through a transaction iterate the list from GetChunks, so the edits do not disturb the
// walk. The key signature is held outside the chunk list and has to be handled separately where it
// matters. The dynamics passes depend on chunk order, because a running mark is carried from one
// chunk to the next.
CVerticalEventChunk* AsColumn(CMeasureChunk* chunk)
{
    return chunk && chunk->GetTag() == CVerticalEventChunk::kTag
               ? static_cast<CVerticalEventChunk*>(chunk)
               : nullptr;
}

} // namespace

bool CMeasure::IsEmpty() const
{
    // A measure without chunks is empty, as all_of is true for an empty range. Clefs, meta events,
    // spanning parts and visitors do not count as content, so a measure holding just a clef is
    // still empty; one chunk of another sort ends that.
    return std::all_of(m_chunks.begin(), m_chunks.end(), [](const auto& chunk) {
        const Tag tag = chunk->GetTag();
        return tag == CClefChunk::kTag || tag == CMetaEvChunk::kTag || chunk->IsSpanningMarker()
               || chunk->IsSpanningPiece() || chunk->IsVisitor();
    });
}

void CMeasure::DeselectAll()
{
    for (const auto& chunk : m_chunks)
        chunk->Deselect();
    // The key signature is not in m_chunks, so the loop above misses it.
    if (m_keySignature)
        m_keySignature->Deselect();
    DeselectMeasure();
}

void CMeasure::ClearHighlights()
{
    for (const auto& chunk : m_chunks) {
        // Columns have a clearing call of their own, so they must be told apart from the chunks
        // that take the plain Unhighlight.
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
    // Counts columns, not notes: three selected members in one column add 1.
    return static_cast<int>(std::count_if(m_chunks.begin(), m_chunks.end(), [](const auto& chunk) {
        const CVerticalEventChunk* column = AsColumn(chunk.get());
        return column && column->HasSelectedMember(0);
    }));
}

void CMeasure::DeleteInvalidChunksUndoable(CEditTransaction* transaction)
{
    // Walks a copy: deleting a chunk may take others with it.
    for (CMeasureChunk* chunk : GetChunks()) {
        // The pointer is only compared here, before it is used, because an earlier deletion may
        // have removed this chunk.
        if (!ContainsChunk(chunk))
            continue;
        // Members without content go first, since a column can lose its own content through that.
        if (CVerticalEventChunk* column = AsColumn(chunk))
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* member = column->GetVoiceChunk(slot); member && !member->HasContent())
                    member->DeleteUndoable(transaction, 0);
        // Membership is tested again because deleting the last member may already have taken the
        // column out of the measure.
        if (ContainsChunk(chunk) && !chunk->HasContent())
            chunk->DeleteUndoable(transaction, 0);
    }
}

// ------------------------------------------------------------ dynamics, pedals, lyrics

CDynaSymbolChunk* CMeasure::ApplyDynamicsContext(CDynaSymbolChunk* startMark)
{
    // The start mark must be set before UpdateDynamicsContext, which begins from it. The mark
    // returned is the last one in the measure, or the start mark if there is none, ready to be
    // handed on as the start of what follows.
    SetStartDynamics(startMark);
    CDynaSymbolChunk* running = startMark;
    for (const auto& chunk : m_chunks)
        if (chunk->GetTag() == CDynaSymbolChunk::kTag)
            running = static_cast<CDynaSymbolChunk*>(chunk.get());
    SetEndDynamics(running);
    UpdateDynamicsContext();
    return m_endDynamics;
}

void CMeasure::UpdateDynamicsContext()
{
    // Each column gets the nearest mark before it in chunk order. With mark A at the start and the
    // order column, mark B, column, the first column gets A and the second gets B.
    CDynaSymbolChunk* running = m_startDynamics;
    for (const auto& chunk : m_chunks) {
        if (chunk->GetTag() == CDynaSymbolChunk::kTag)
            running = static_cast<CDynaSymbolChunk*>(chunk.get());
        else if (chunk->GetTag() == CVerticalEventChunk::kTag)
            static_cast<CVerticalEventChunk*>(chunk.get())->SetDynamics(running);
    }
}

void CMeasure::RelinkPedals()
{
    // Both pedal chunk types refresh their visitors through calls of their own, and the walk uses
    // the GetChunks list because the visitors may be chunks of the measure too.
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CPedalChunk::kTag)
            static_cast<CPedalChunk*>(chunk)->UpdateVisitors();
        else if (chunk->GetTag() == CLongPedalStepChunk::kTag)
            static_cast<CLongPedalStepChunk*>(chunk)->UpdateVisitors();
}

void CMeasure::UpdateLyricLineCount()
{
    // The largest count wins, not the sum: columns with 1, 3 and 2 lyrics give 3, and a measure
    // without columns gives 0.
    int32_t count = 0;
    for (const auto& chunk : m_chunks)
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            count = std::max(count, static_cast<CVerticalEventChunk*>(chunk.get())->GetLyricCount());
    m_lyricLineCount = count;
}

// ------------------------------------------------------------ passes over placed marks

void CMeasure::SetDynamicsVolumeUndoable(CEditTransaction* transaction, int volume, int kind)
{
    // Marks of another kind keep their volume, so one dynamic level can be changed without
    // touching the rest.
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CDynaSymbolChunk::kTag)
            if (auto* mark = static_cast<CDynaSymbolChunk*>(chunk); mark->GetKind() == kind)
                mark->ChangeVolumeUndoable(transaction, volume);
}

void CMeasure::SetTempoUndoable(CEditTransaction* transaction, int32_t tempo, int kind)
{
    // As with volumes, the kind acts as a filter and other tempo words stay unchanged.
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CTempoSymbolChunk::kTag)
            if (auto* word = static_cast<CTempoSymbolChunk*>(chunk); word->GetKind() == kind)
                word->ChangeTempoUndoable(transaction, tempo);
}

void CMeasure::SetArpeggioPropertyUndoable(CEditTransaction* transaction, int spread)
{
    // An arpeggio is reached through its column, and a column without one is skipped.
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            if (CArpeggioChunk* arpeggio = static_cast<CVerticalEventChunk*>(chunk)->GetArpeggio())
                arpeggio->ChangePropertyUndoable(transaction, spread);
}

void CMeasure::SetTextStyleUndoable(CEditTransaction* transaction, int style)
{
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CTextChunk::kTag)
            static_cast<CTextChunk*>(chunk)->SetStyleUndoable(transaction, style);
}

void CMeasure::SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style)
{
    // Works like SetTextStyleUndoable but leaves unselected texts alone.
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CTextChunk::kTag && chunk->IsSelected())
            static_cast<CTextChunk*>(chunk)->SetStyleUndoable(transaction, style);
}

void CMeasure::RemapTextStyles(CEditTransaction* transaction, const std::map<int, int>& styleMap)
{
    for (CMeasureChunk* chunk : GetChunks()) {
        if (chunk->GetTag() != CTextChunk::kTag)
            continue;
        auto* text = static_cast<CTextChunk*>(chunk);
        // Each text is looked up once, by the style it has now, so mappings do not chain: with 1
        // to 2 and 2 to 3, a text in style 1 ends in style 2. Styles missing from the map stay as
        // they are.
        const auto it = styleMap.find(text->GetContent().GetStyle());
        if (it == styleMap.end())
            continue;
        // The style is changed in a copy, so the text still holds its old content when
        // ChangeTextUndoable is called with the new one.
        CTextLines content = text->GetContent();
        content.SetStyle(it->second);
        text->ChangeTextUndoable(transaction, content);
    }
}
