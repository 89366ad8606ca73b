#include "midi/PlaybackLink.h"

namespace {
IMidiPlaybackEngine* g_engine = nullptr;
}

IMidiPlaybackEngine* GetMidiPlaybackEngine()
{
    return g_engine;
}

void SetMidiPlaybackEngine(IMidiPlaybackEngine* engine)
{
    g_engine = engine;
}
