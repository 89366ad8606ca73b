/*
 * Holds the installed playback engine and port allocator as borrowed pointers: nothing here
 * deletes them, and both are null until set.
 */
#include "midi/PlaybackLink.h"

namespace {
IMidiPlaybackEngine* g_engine = nullptr;
IMidiPortAllocator* g_allocator = nullptr;
}

IMidiPlaybackEngine* GetMidiPlaybackEngine()
{
    return g_engine;
}

void SetMidiPlaybackEngine(IMidiPlaybackEngine* engine)
{
    g_engine = engine;
}

IMidiPortAllocator* GetMidiPortAllocator()
{
    return g_allocator;
}

void SetMidiPortAllocator(IMidiPortAllocator* allocator)
{
    g_allocator = allocator;
}
