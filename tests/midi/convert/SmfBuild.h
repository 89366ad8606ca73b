/*
 * Builds a complete MIDI file in memory from the inside out. Helpers such as On, Tempo and Note
 * yield events that carry their absolute tick; Track sorts them, turns the ticks into deltas and
 * closes the body; File puts the chunk headers round finished bodies, and Read hands the bytes to
 * CMidiFileReader. The calls share no state, and numbers are cut to bytes without a range check.
 */
#pragma once
// Small Standard MIDI files for the conversion tests: events at absolute
// ticks, written with running deltas and an end of track.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiFileReader.h"

namespace smfbuild {

using Bytes = std::vector<uint8_t>;

struct Ev {
    int32_t time;
    Bytes data;
};

// Collects 7-bit groups from the low end and emits them in reverse, so that the high group comes
// first and only the last byte lacks the 0x80 bit: 480 becomes 0x83 0x60. Five bytes hold any
// 32-bit value, and 0 still gives one byte.
inline void VarLen(Bytes& out, uint32_t value)
{
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = value & 0x7F;
    while (value >>= 7)
        buffer[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    while (n)
        out.push_back(buffer[--n]);
}

// The channel counts from 0 and must stay below 16, or its bits run into the status nibble.
inline Ev On(int32_t t, int channel, int key, int velocity = 80)
{
    return {t, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}
inline Ev Off(int32_t t, int channel, int key)
{
    return {t, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}};
}
inline Ev Meta(int32_t t, int type, const Bytes& data)
{
    Ev ev{t, {0xFF, static_cast<uint8_t>(type)}};
    VarLen(ev.data, static_cast<uint32_t>(data.size()));
    ev.data.insert(ev.data.end(), data.begin(), data.end());
    return ev;
}
inline Ev Text(int32_t t, int type, const std::string& text)
{
    return Meta(t, type, Bytes(text.begin(), text.end()));
}
inline Ev Tempo(int32_t t, uint32_t microseconds)
{
    return Meta(t, 0x51, {static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
                          static_cast<uint8_t>(microseconds)});
}
// The denominator is given as a power of two: 6/8 is (6, 3).
inline Ev Metre(int32_t t, int numerator, int denominatorPower)
{
    return Meta(t, 0x58, {static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominatorPower), 24, 8});
}
// Flats are negative and stored in two's complement: -3 becomes 0xFD.
inline Ev Key(int32_t t, int sharpsOrFlats, bool minor = false)
{
    return Meta(t, 0x59, {static_cast<uint8_t>(static_cast<int8_t>(sharpsOrFlats)), static_cast<uint8_t>(minor)});
}
inline Ev Program(int32_t t, int channel, int program)
{
    return {t, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)}};
}

// A note as its on and off events.
inline void Note(std::vector<Ev>& track, int32_t start, int32_t length, int key, int channel = 0)
{
    track.push_back(On(start, channel, key));
    track.push_back(Off(start + length, channel, key));
}

inline Bytes Track(std::vector<Ev> events)
{
    // Offs before ons at one time, so that repeated notes stay apart.
    std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
        if (a.time != b.time)
            return a.time < b.time;
        const bool aOff = (a.data[0] & 0xF0) == 0x80, bOff = (b.data[0] & 0xF0) == 0x80;
        return aOff && !bOff;
    });
    Bytes body;
    int32_t last = 0;
    for (const Ev& ev : events) {
        // After the sort a difference can only be negative for a first event before tick 0, which
        // would turn into a huge unsigned delta.
        VarLen(body, static_cast<uint32_t>(ev.time - last));
        last = ev.time;
        body.insert(body.end(), ev.data.begin(), ev.data.end());
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    return body;
}

inline Bytes File(int format, int division, const std::vector<Bytes>& tracks)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format)};
    out.push_back(static_cast<uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<uint8_t>(tracks.size()));
    out.push_back(static_cast<uint8_t>(division >> 8));
    out.push_back(static_cast<uint8_t>(division));
    for (const Bytes& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(track.size() >> (8 * i)));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

inline bool Read(CMidi& midi, const Bytes& bytes)
{
    CMidiFileReader reader(static_cast<int32_t>(bytes.size()), bytes.data());
    return reader.Read(midi);
}

} // namespace smfbuild
