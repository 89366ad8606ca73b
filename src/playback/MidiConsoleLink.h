#pragma once
// The way from the playback engine, the sequence, the allocation and the
// documents to the playback console. The console (a user-interface library)
// installs itself here; without it every call does nothing.

class CMidi;

// Codes of the console of its own: the sequence sent a tempo (14).
constexpr int kConsoleTempoSent = 14;

class IMidiConsoleSink {
public:
    virtual ~IMidiConsoleSink() = default;
    // A change code (0, 5, 6, 8, 9, 13-19; others are ignored by the console).
    virtual void OnMidiChange(int code) = 0;
    // The MIDI document the console shows, or null.
    virtual CMidi* GetShownMidi() const = 0;
    // The playback time of the shown document moved.
    virtual void UpdatePosition() = 0;
};

// The open console, or null.
void InstallMidiConsole(IMidiConsoleSink* console);
void RemoveMidiConsole(const IMidiConsoleSink* console);
IMidiConsoleSink* GetOpenMidiConsole();

// The document and data do not select anything: an open console hears every code.
void NotifyMidiConsole(const void* document, int code, void* data);
// After a time change of a document's playback: the console follows when it shows that document.
void NotifyMidiConsoleTime(const CMidi* midi);
