#pragma once
// The Standard MIDI File reader: a file of format 0, 1 or 2, bare or in a
// RIFF "RMID" wrapper, read whole into memory and into a MIDI document.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "midi/MidiByteStream.h"

class CMidi;
class CMidiControlEvent;
class CMidiInstrument;
class CMidiNote;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;

class CMidiFileReader {
public:
    // A part may hold at most this many bars, and bars x tracks at most this many
    // measures; an event beyond drops its track (message 316).
    static constexpr int kMaxBarsPerPart = 100000;
    static constexpr int64_t kMaxMeasuresPerPart = 2000000;
    // Events a file may make, tied continuations of long notes included; a note or event
    // beyond drops its track (316).
    static constexpr int64_t kMaxEvents = 2000000;

    explicit CMidiFileReader(std::string path);
    // Reads from a copy of the bytes instead of a file.
    CMidiFileReader(int32_t count, const uint8_t* bytes);
    ~CMidiFileReader();
    CMidiFileReader(const CMidiFileReader&) = delete;
    CMidiFileReader& operator=(const CMidiFileReader&) = delete;

    // True when the file was read; on false the document is cleared (untouched when
    // the RIFF wrapper was refused) and the error text and offset tell why and where.
    bool Read(CMidi& midi);
    const std::string& GetErrorText() const { return m_stream.GetErrorText(); }
    int32_t GetErrorOffset() const { return m_stream.GetOffset(); }
    // Message 316 when a track was dropped; the read itself succeeded.
    const std::string& GetWarningText() const { return m_warning; }

private:
    struct Channel {
        CMidiInstrument* instrument = nullptr;
        std::array<std::vector<CMidiNote*>, 128> open;
        std::array<CMidiControlEvent*, 32> pending{};
    };
    struct Cursor {
        CMidiTrack* track = nullptr;
        CMidiSystem* bar = nullptr;
        int running = 0;
        int channel = 255;
        int32_t position = 0;
        int32_t end = 0;
        bool ended = false;
        bool dropped = false;
        // Absolute time of the next event; negative once it passed 2^31 - 1.
        int64_t time = 0;
        int64_t lastTime = 0;
    };
    enum class Step { kRead, kFailed, kDropped };

    bool ReadHeader();
    bool CreateTracks(int format, int count);
    bool ReadTrackHeaders();
    bool ReadTracks();
    Step ReadEvent(Cursor& cursor);
    Step ReadChannelEvent(Cursor& cursor, int status, int32_t time);
    Step ReadSysExEvent(Cursor& cursor, int status, int32_t time);
    Step ReadMetaEvent(Cursor& cursor, int type, int32_t time);
    // Places the event in its track's measure of the bar (tempo and time signature in the
    // base track's); false (the event destroyed) when the bar cannot be made.
    bool PlaceEvent(Cursor& cursor, std::unique_ptr<CMidiTrackEvent> event, int32_t time, CMidiTrackEvent*& placed);
    // The bar holding the time for the cursor, bars appended as needed; null past the caps.
    CMidiSystem* GetBarAt(Cursor& cursor, int32_t time);
    CMidiInstrument* GetChannelInstrument(int channel);
    // Closes a note at a time through its own track.
    bool CloseNote(CMidiNote* note, int32_t time, int releaseVelocity);
    void CloseRemainingNotes();
    bool Fail(uint32_t message);

    CMidiByteStream m_stream;
    bool m_inMemory = false;
    CMidi* m_midi = nullptr;
    std::array<Channel, 16> m_channels;
    std::vector<Cursor> m_cursors;
    std::unordered_map<const CMidiTrack*, std::size_t> m_cursorOfTrack;
    // The time signatures read from the file (the grid makes others for new bars).
    std::unordered_set<const CMidiTrackEvent*> m_readMetres;
    std::string m_warning;
    int64_t m_eventCount = 0;
};

// The user's message for a refused file: the reader's error text, or "Error while
// opening MIDI file" when it has none, then " at position %X" with the offset.
std::string FormatMidiFileError(const std::string& errorText, int32_t offset);
// The caption of that message box ("MIDI file").
std::string GetMidiFileErrorCaption();
