#pragma once
// What the MIDI conversion command hands to the new score document it asks
// for: the prepared MIDI form and the dialog's choices.

#include "midi/convert/Midi2ScoreOptions.h"

class CMidi;

// Request bit of the application: the next new document converts the pending MIDI form.
constexpr uint32_t kFromMidiConversionRequest = 0x2;

struct CPendingMidiConversion {
    CMidi* midi = nullptr;
    CMidi2ScoreOptions options;
};
