// What the velocity and tempo graphs read of the spanning lines: begin and
// end values and the covered columns.

#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

bool CTempoChunkData::GetSpanValues(int32_t& begin, int32_t& end) const
{
    begin = m_beginValue;
    end = m_endValue;
    return true;
}

void CTempoChunkData::CollectMemberEvents(std::vector<CVerticalEventChunk*>& events) const
{
    events.insert(events.end(), m_covered.begin(), m_covered.end());
}

void CStemSpanData::CollectMemberEvents(std::vector<CVerticalEventChunk*>& events) const
{
    for (const CStemChunk* stem : m_covered) {
        CVerticalEventChunk* column = stem->GetVerticalEvent();
        if (column && (events.empty() || events.back() != column))
            events.push_back(column);
    }
}

bool CDynamicsChunkData::GetSpanValues(int32_t& begin, int32_t& end) const
{
    begin = m_beginVelocity;
    end = m_endVelocity;
    return true;
}
