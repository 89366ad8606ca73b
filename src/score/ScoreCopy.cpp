/*
 * Copies score state between scores and answers questions about the instrument table. A clone is
 * built part by part in a new score and then given text styles, instruments, drum data, tempo,
 * titles and layout, whereas the smaller copies change an existing score in place. Tables held by
 * pointer are assigned by content, so each score keeps its own objects. The name getters and the
 * page table only read.
 */
#include <algorithm>

#include "score/records/InstrumentNames.h"
#include "midi/Midi.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"

// A null part clones every part; otherwise just the matching one comes along, while the score-wide
// settings are copied either way.
std::unique_ptr<CScore> CScore::CloneForDocument(CScoreDocModel* target, const CPart* part) const
{
    auto copy = std::make_unique<CScore>(0, target);
    for (const auto& source : m_parts) {
        if (part && source.get() != part)
            continue;
        std::unique_ptr<CPart> partCopy = source->Clone(copy.get());
        if (!partCopy)
            continue;
        CPart* added = copy->AddPart(std::move(partCopy));
        // The drum track pointer has to name the clone's own part, not the source's; if that part
        // was filtered out, it stays as the constructor set it.
        if (source.get() == m_drumTrackPart)
            copy->m_drumTrackPart = added;
    }

    copy->m_textStyles->SetSize(0);
    copy->m_textStyles->SetSize(m_textStyles->GetSize());
    for (int index = 0; index < m_textStyles->GetSize(); ++index)
        copy->m_textStyles->SetStyle(index, m_textStyles->GetAt(index));
    *copy->m_instruments = *m_instruments;
    *copy->m_drumData = *m_drumData;
    copy->m_tempoUnit = m_tempoUnit;
    copy->m_tempoDots = m_tempoDots;
    copy->m_tempo = m_tempo;
    copy->m_title = m_title;
    copy->m_composer = m_composer;
    copy->m_recognisedLayout = m_recognisedLayout;
    copy->RefreshParts(nullptr);
    return copy;
}

void CScore::CopyPlainSettings(const CScore& source)
{
    if (&source == this)
        return;
    *m_instruments = *source.m_instruments;
    m_midiTables = source.m_midiTables;
    m_viewMode = source.m_viewMode;
    m_tempoUnit = source.m_tempoUnit;
    m_tempoDots = source.m_tempoDots;
    m_tempo = source.m_tempo;
    m_percussionPan = source.m_percussionPan;
    m_percussionVolume = source.m_percussionVolume;
}

void CScore::CopyInstrumentsAndTextStylesFrom(const CScore& other)
{
    *m_instruments = *other.m_instruments;
    *m_textStyles = *other.m_textStyles;
}

void CScore::SetDrumTrack(const CDrumDataList* settings, CPart* part)
{
    if (settings)
        *m_drumData = *settings;
    else
        m_drumData->Clear();
    m_drumTrackPart = part;
    // The part is remembered even while the drum data is inactive, but MIDI gets it only when
    // there is a part and the data is active; otherwise MIDI is given null.
    if (CMidi* midi = GetMidi())
        midi->SetDrumTrackPart(part && m_drumData->IsActive() ? part->GetMidiPart() : nullptr);
}

std::string CScore::GetInstrumentShortName(int n) const
{
    return m_instruments->GetInstrumentShortName(n);
}

std::string CScore::GetInstrumentProgramName(int n) const
{
    if (n < 0 || n >= m_instruments->GetCount())
        return std::string();
    return GetInstrumentName(m_instruments->Entry(n).program, m_instruments->GetInstrumentNameSet());
}

std::string CScore::GetInstrumentDrumKeyName(int n) const
{
    if (n < 0 || n >= m_instruments->GetCount())
        return std::string();
    return GetDrumName(m_instruments->Entry(n).program, m_instruments->GetDrumNameSet());
}

void CScore::MakePageTable(std::vector<std::vector<uint32_t>>& table) const
{
    table.assign(m_parts.size(), {});
    // One row per part, with one zero per page image.
    for (std::size_t index = 0; index < m_parts.size(); ++index)
        table[index].assign(static_cast<std::size_t>(m_parts[index]->GetPageImages().Count()), 0);
}
