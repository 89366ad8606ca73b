// The MIDI file reader on bytes in memory, into a document with its instrument list.
#include <cstddef>
#include <cstdint>

#include "editing/ScoreDocModel.h"
#include "midi/MidiFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CScoreDocModel document;
    CMidiFileReader reader(static_cast<int32_t>(size), data);
    reader.Read(*document.GetMidi());
    return 0;
}
