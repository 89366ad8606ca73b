/*
 * Keeps one play order per part, in a slot found by the part's index, and rebuilds it in Get when
 * the slot's stamps no longer match. Replaced orders move to a retired list, so pointers handed
 * out earlier stay valid until Collect.
 */
#include "playback/PlayOrderCache.h"

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayOrder.h"

CPlayOrderCache::CPlayOrderCache(CMidi* document) : m_document(document) {}

CPlayOrderCache::~CPlayOrderCache() = default;

CMidiPlayOrder* CPlayOrderCache::Get(const CMidiPart* part)
{
    if (!part || part->GetIndex() < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(part->GetIndex());
    if (m_slots.size() <= index)
        m_slots.resize(index + 1);
    Slot& slot = m_slots[index];
    const uint64_t edits = EditCount();
    if (slot.built && slot.part == part && slot.revision == part->GetTimesRevision() && slot.edits == edits)
        return slot.order.get();
    if (slot.order)
        m_retired.push_back(std::move(slot.order));
    slot.part = part;
    slot.revision = part->GetTimesRevision();
    slot.edits = edits;
    slot.built = true;
    slot.order = part->BuildPlayOrder();
    return slot.order.get();
}

void CPlayOrderCache::Forget()
{
    // The order itself stays in its slot, because an iterator may be walking it; the next Get
    // retires it before building another.
    for (Slot& slot : m_slots)
        slot.built = false;
}

void CPlayOrderCache::Collect()
{
    m_retired.clear();
}

uint64_t CPlayOrderCache::EditCount() const
{
    const CScoreDocModel* model = m_document ? m_document->GetDocument() : nullptr;
    return model ? model->GetEditCount() : 0;
}
