/*
 * Keeps a pointer to the one installed console and forwards change codes and time updates to it.
 */
#include "playback/MidiConsoleLink.h"

namespace {
IMidiConsoleSink* g_console = nullptr;
} // namespace

void InstallMidiConsole(IMidiConsoleSink* console)
{
    g_console = console;
}

void RemoveMidiConsole(const IMidiConsoleSink* console)
{
    // A console that has been replaced in the meantime must not remove its successor.
    if (g_console == console)
        g_console = nullptr;
}

IMidiConsoleSink* GetOpenMidiConsole()
{
    return g_console;
}

void NotifyMidiConsole(const void*, int code, void*)
{
    if (g_console)
        g_console->OnMidiChange(code);
}

void NotifyMidiConsoleTime(const CMidi* midi)
{
    if (g_console && midi && g_console->GetShownMidi() == midi)
        g_console->UpdatePosition();
}
