// The MIDI file reader on bytes in memory, into a document with its instrument list.
// Built with MELVORA_FUZZ_CONVERT, a file the reader accepts is also quantised with
// the "MIDI To ENF" dialog's defaults and converted into a score.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "score/edit/ScoreDocModel.h"
#include "midi/MidiFileReader.h"
#ifdef MELVORA_FUZZ_CONVERT
#include "midi/Midi.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "score/Score.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CScoreDocModel document;
    CMidiFileReader reader(static_cast<int32_t>(size), data);
    const bool read = reader.Read(*document.GetMidi());
#ifdef MELVORA_FUZZ_CONVERT
    if (read) {
        CScoreDocModel target;
        target.SetScore(std::make_unique<CScore>(0, &target));
        const CMidi2ScoreDialogModel dialog(document.GetMidi()->IsSplitByChannel());
        ConvertMidiDocument(*document.GetMidi(), dialog.GetOptions(), target);
    }
#else
    (void)read;
#endif
    return 0;
}
