#include "score/Score.h"

#include <algorithm>

#include "score/Part.h"
#include "score/Ticks.h"

CScore::CScore(int32_t id, CScoreDocModel* document) : CScoreObject(kTag, id), m_document(document) {}

CScore::~CScore() = default;

CPart* CScore::GetPart(int index) const
{
    if (index < 0 || index >= GetPartCount())
        return nullptr;
    return m_parts[static_cast<std::size_t>(index)].get();
}

CPart* CScore::FindPart(int32_t id) const
{
    for (const auto& part : m_parts)
        if (part->GetId() == id)
            return part.get();
    return nullptr;
}

CPart* CScore::InsertPart(int index, std::unique_ptr<CPart> part)
{
    index = std::clamp(index, 0, GetPartCount());
    part->SetScore(this);
    return m_parts.insert(m_parts.begin() + index, std::move(part))->get();
}

void CScore::DeletePart(int index)
{
    if (index < 0 || index >= GetPartCount())
        return;
    m_parts.erase(m_parts.begin() + index);
}

void CScore::GetDefaultTempo(int& unit, int& dots, int& tempo) const
{
    unit = m_tempoUnit;
    dots = m_tempoDots;
    tempo = m_tempo;
}

void CScore::SetTempo(int unit, int dots, int tempo)
{
    m_tempoUnit = unit;
    m_tempoDots = dots;
    m_tempo = tempo;
}

int CScore::GetQuarterTempo() const
{
    return static_cast<int>(static_cast<int64_t>(m_tempo) * NoteValueDuration(m_tempoUnit, m_tempoDots)
                            / kQuarterNoteTicks);
}
