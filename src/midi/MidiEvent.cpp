#include "midi/MidiEvent.h"

#include <tuple>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"

int32_t CMidiTrackEvent::GetAbsoluteTime() const
{
    const CMidiSystem* bar = m_measure ? m_measure->GetSystem() : nullptr;
    return bar ? bar->GetStartTime() + m_time : m_time;
}

CMidiTrack* CMidiTrackEvent::GetTrack() const
{
    return m_measure ? m_measure->GetTrack() : nullptr;
}

CMidi* CMidiTrackEvent::GetMidi() const
{
    const CMidiTrack* track = GetTrack();
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetDocument() : nullptr;
}

// ------------------------------------------------------------ channel events

CMidiEvent::~CMidiEvent()
{
    SetInstrument(nullptr);
}

void CMidiEvent::SetInstrument(CMidiInstrument* instrument)
{
    if (instrument == m_instrument)
        return;
    CMidiTrack* track = GetTrack();
    const bool note = GetStatus() == kMidiNote;
    if (m_instrument) {
        m_instrument->ReleaseUse(note);
        if (track)
            track->UncountInstrument(m_instrument, note);
    }
    m_instrument = instrument;
    if (instrument) {
        instrument->AddUse(note);
        if (track)
            track->CountInstrument(instrument, note);
    }
    if (CMidi* midi = GetMidi())
        midi->RefreshChannelAllocation();
}

int CMidiEvent::GetChannel() const
{
    return m_instrument ? m_instrument->GetChannel() : -1;
}

CMidiMetaEOT::~CMidiMetaEOT()
{
    if (m_ownerTrack)
        m_ownerTrack->ReleaseEndOfTrack(this);
}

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

// ------------------------------------------------------------ order

namespace {

// Ranks within one time: note-off markers, program changes, sustain pedals
// (by value), everything else, the end of track.
enum Rank { kRankNoteOff, kRankProgram, kRankPedal, kRankOther, kRankEnd };

int RankOf(const CMidiTrackEvent& event, bool withPedal)
{
    const int status = event.GetStatus() & 0xF0;
    if (event.GetStatus() == kMidiMeta)
        return event.GetSubType() == kMetaEndOfTrack ? kRankEnd : kRankOther;
    if (status == kMidiNoteOff)
        return kRankNoteOff;
    if (status == kMidiProgramChange)
        return kRankProgram;
    if (withPedal && status == kMidiController && event.GetSubType() == kControllerSustain)
        return kRankPedal;
    return kRankOther;
}

auto OrderKey(const CMidiTrackEvent& event, bool entered)
{
    const int rank = RankOf(event, !entered);
    const int32_t value = rank == kRankPedal ? event.GetOrderValue() : 0;
    return std::make_tuple(entered ? event.GetEnteredTime() : event.GetTime(), rank, value,
                           event.GetOrderSequence());
}

} // namespace

bool MidiEventOrderLess(const CMidiTrackEvent* x, const CMidiTrackEvent* y)
{
    return OrderKey(*x, false) < OrderKey(*y, false);
}

bool MidiEventOrderByEnteredTime(const CMidiTrackEvent* x, const CMidiTrackEvent* y)
{
    return OrderKey(*x, true) < OrderKey(*y, true);
}
