#include "playback/NoteAudition.h"

#include <algorithm>

namespace {

// The preview note: one for the process, overwritten by each audition.
struct PreviewNote {
    INoteAuditionOutput* output = nullptr;
    bool sounding = false;
    int key = -1;
    CMidiInstrument* instrument = nullptr;
};

PreviewNote& Preview()
{
    static PreviewNote preview;
    return preview;
}

} // namespace

void SetNoteAuditionOutput(INoteAuditionOutput* output)
{
    StopNoteAudition();
    Preview().output = output;
}

int64_t AuditionMilliseconds(int32_t ticks, int32_t tempo)
{
    const int64_t perQuarter = tempo > 0 ? tempo : kDefaultTempo;
    return int64_t{ticks} * perQuarter / kAuditionTicksPerQuarter / 1000;
}

int AuditionNote(int key, int32_t durationTicks, CMidiInstrument* instrument, bool held)
{
    const int stopped = StopNoteAudition();
    PreviewNote& preview = Preview();
    if ((durationTicks <= 0 && !held) || !preview.output)
        return stopped;
    preview.key = std::clamp(key, 0, 127);
    preview.instrument = instrument;
    preview.sounding = true;
    preview.output->SendNoteOn(preview.key, kAuditionVelocity, instrument);
    if (!held)
        preview.output->StartEndTimer(
            AuditionMilliseconds(durationTicks, preview.output->GetCurrentTempo()));
    return 1;
}

int StopNoteAudition()
{
    PreviewNote& preview = Preview();
    if (!preview.sounding)
        return 0;
    preview.sounding = false;
    if (preview.output) {
        preview.output->StopEndTimer();
        preview.output->SendNoteOff(preview.key, kAuditionVelocity, preview.instrument);
    }
    preview.key = -1;
    preview.instrument = nullptr;
    return 1;
}

int StopNoteAuditionFor(const CMidiInstrument* instrument)
{
    const PreviewNote& preview = Preview();
    if (!preview.sounding || !instrument || preview.instrument != instrument)
        return 0;
    return StopNoteAudition();
}

void EndNoteAudition()
{
    StopNoteAudition();
}

bool IsNoteAuditionSounding()
{
    return Preview().sounding;
}

int GetAuditionKey()
{
    return Preview().key;
}
