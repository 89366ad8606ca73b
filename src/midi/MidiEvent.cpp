#include "midi/MidiEvent.h"

#include "midi/Midi.h"

CMidiTempo::~CMidiTempo()
{
    if (m_document)
        m_document->ForgetInitialTempo(this);
}

void CMidiTempo::SetQuarterTempo(int quarterNotesPerMinute)
{
    m_microsecondsPerQuarter =
        quarterNotesPerMinute > 0 ? 60000000u / static_cast<uint32_t>(quarterNotesPerMinute) : 0;
}
