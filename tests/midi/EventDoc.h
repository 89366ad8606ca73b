#pragma once
// A MIDI document of one part with six bars, an open edit transaction and a
// dump of its first track, for the event and parameter tests.

#include <sstream>
#include <string>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

class CEventDoc : public CScoreDocModel {
public:
    CEventDoc() : transaction(this, &GetHistory(), GetIdCounter())
    {
        part = GetMidi()->AddPart(0);
        for (int i = 0; i < 6; ++i)
            part->AppendSystem(true);
        track = part->GetTrack(0);
    }
    CMidiMeasure* Bar(int index) { return part->GetSystem(index)->GetMeasureOfTrack(track); }
    int32_t BarStart(int index) { return part->GetSystem(index)->GetStartTime(); }
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }
    CEditTransaction transaction;
    CMidiPart* part;
    CMidiTrack* track;
};

// The grid of a track: per bar, each event as status@time (notes with key and duration).
inline std::string Dump(CEventDoc& doc)
{
    std::ostringstream out;
    for (int m = 0; m < doc.track->GetMeasureCount(); ++m) {
        const CMidiMeasure* measure = doc.track->GetMeasure(m);
        out << "[";
        for (int e = 0; e < measure->GetEventCount(); ++e) {
            const CMidiTrackEvent* event = measure->GetEvent(e);
            if (event == doc.track->GetEndOfTrack())
                continue; // kept last by the track
            out << " " << std::hex << event->GetStatus() << std::dec << "@" << event->GetTime();
            if (const auto* note = dynamic_cast<const CMidiNote*>(event))
                out << " k" << note->GetKey() << " v" << note->GetVelocity() << " d" << note->GetDuration();
            if (const auto* channel = dynamic_cast<const CMidiEvent*>(event))
                out << " ch" << channel->GetChannel();
        }
        out << "]";
    }
    return out.str();
}
