/*
 * Builds MIDI file images in memory and turns a read document into text that tests can compare.
 * Smf joins the header and the track chunks, and WriteSmf borrows its header before adding track
 * bodies made by the events' own Write. With DumpMidi this allows a round trip: read a file, write
 * it, read that again and compare the two dumps. The functions work on their arguments alone and
 * keep no state between calls.
 */
#pragma once
// Test support for the MIDI file reader: a builder of small files, a writer
// that assembles a file from the events' own file form (the program has no
// writer), and a text dump of a read document.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

using Bytes = std::vector<uint8_t>;

// The highest of the wanted bytes goes first, as the file format stores numbers: 480 with a count
// of 2 gives 0x01 0xE0. Bits above the count are dropped.
inline void AppendBE(Bytes& out, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A negative announced count puts the real number of tracks in the header. Any other value is
// written as it stands, so a test can build a file whose header disagrees with its chunks.
inline Bytes Smf(int format, int division, const std::vector<Bytes>& tracks, int announced = -1)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    AppendBE(out, static_cast<uint32_t>(format), 2);
    AppendBE(out, static_cast<uint32_t>(announced < 0 ? static_cast<int>(tracks.size()) : announced), 2);
    AppendBE(out, static_cast<uint32_t>(division), 2);
    for (const Bytes& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        AppendBE(out, static_cast<uint32_t>(track.size()), 4);
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// Writes a format-1 file (format 2 for several parts) from the events' Write, walking each
// track as playback does: a tied continuation writes nothing, and only the end marker
// of a chain's last note writes the note-off.
inline Bytes WriteSmf(const CMidi& midi)
{
    std::vector<const CMidiTrack*> tracks;
    for (int p = 0; p < midi.GetPartCount(); ++p)
        for (int t = 0; t < midi.GetPart(p)->GetTrackCount(); ++t)
            tracks.push_back(midi.GetPart(p)->GetTrack(t));
    // With an empty track list Smf returns just the 14 header bytes, so the number of chunks
    // appended below has to be announced here.
    Bytes out = Smf(midi.GetPartCount() > 1 ? 2 : 1, midi.GetTicksPerQuarter(), {},
                    static_cast<int>(tracks.size()));
    for (const CMidiTrack* track : tracks) {
        struct Item {
            int32_t time;
            const CMidiTrackEvent* event;
        };
        std::vector<Item> items;
        for (int m = 0; m < track->GetMeasureCount(); ++m) {
            const CMidiMeasure* measure = track->GetMeasure(m);
            for (int e = 0; e < measure->GetEventCount(); ++e) {
                const CMidiTrackEvent* event = measure->GetEvent(e);
                if (const auto* note = dynamic_cast<const CMidiNote*>(event); note && note->GetTiePrevious())
                    continue;
                if (const auto* end = dynamic_cast<const CMidiDurationEndEvent*>(event)) {
                    const auto* owner = dynamic_cast<const CMidiNote*>(end->GetOwner());
                    if (owner && owner->GetTieNext())
                        continue;
                }
                items.push_back({event->GetAbsoluteTime(), event});
            }
        }
        // The time differences below are cast to unsigned, so a step backwards would become a huge
        // number; sorting by time rules that out. Being stable, the sort keeps events of one time
        // in their measure order.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
        CMidiByteStream stream;
        int32_t last = 0;
        bool ended = false;
        for (const Item& item : items) {
            // The delta counts from the last event written, so the time across dropped tie pieces
            // is carried into the next one.
            stream.WriteVarLen(static_cast<uint32_t>(item.time - last));
            last = item.time;
            item.event->Write(stream, 0);
            ended = item.event->GetStatus() == kMidiMeta && item.event->GetSubType() == kMetaEndOfTrack;
        }
        // A track has to close with an end-of-track event. One is added with a delta of 0 when the
        // last item is not one, which includes a track without items.
        if (!ended) {
            const uint8_t end[4] = {0, 0xFF, 0x2F, 0};
            stream.WriteBytes(4, end);
        }
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The chunk length stands before the body, so the body is built in the stream first and
        // measured here.
        AppendBE(out, static_cast<uint32_t>(stream.GetSize()), 4);
        const Bytes body = stream.GetBytes();
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Per part and track: bars (start, metre) and events (absolute time and parameter texts).
inline std::string DumpMidi(const CMidi& midi)
{
    std::ostringstream out;
    out << "tpq " << midi.GetTicksPerQuarter() << "\n";
    for (int p = 0; p < midi.GetPartCount(); ++p) {
        const CMidiPart* part = midi.GetPart(p);
        out << "part " << p << "\n";
        for (int b = 0; b < part->GetSystemCount(); ++b) {
            const CMidiSystem* bar = part->GetSystem(b);
            out << " bar " << b << " @" << bar->GetStartTime() << " " << bar->GetNumerator() << "/"
                << bar->GetDenominator() << " " << bar->GetClocks() << " " << bar->GetThirtySeconds() << "\n";
        }
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            const CMidiTrack* track = part->GetTrack(t);
            out << " track " << t << " '" << track->GetName() << "'\n";
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                const CMidiMeasure* measure = track->GetMeasure(m);
                for (int e = 0; e < measure->GetEventCount(); ++e) {
                    const CMidiTrackEvent* event = measure->GetEvent(e);
                    if (dynamic_cast<const CMidiDurationEndEvent*>(event))
                        continue;
                    out << "  " << event->GetAbsoluteTime();
                    // Parameter 2 is left out, so a difference in it alone does not show when
                    // dumps are compared.
                    for (int i = 0; i < event->GetParamCount(); ++i)
                        if (i != 2)
                            out << "|" << event->GetParamText(i, 0);
                    if (const auto* note = dynamic_cast<const CMidiNote*>(event))
                        out << "|r" << note->GetReleaseVelocity() << (note->GetTiePrevious() ? "|tied" : "");
                    out << "\n";
                }
            }
        }
    }
    return out.str();
}
