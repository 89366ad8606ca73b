#include "playback/DocumentTransport.h"

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"

bool IsTransportCommandEnabled(const CMidi* midi)
{
    return midi && !IsJukeboxPlaying();
}

void OnPlayPauseCommand(CMidi* midi)
{
    if (!midi)
        return;
    if (midi->IsPlaying()) {
        midi->StopEngine();
        return;
    }
    if (!IsJukeboxPlaying())
        midi->Play();
}

void OnPlayStopCommand(CMidi* midi)
{
    if (midi)
        midi->Stop();
}

void OnPlayRewindCommand(CMidi* midi)
{
    if (!midi || midi->IsRecording() || IsJukeboxPlaying())
        return;
    midi->Stop();
    if (CScoreDocModel* document = midi->GetDocument())
        document->UpdateMidiViews(nullptr, kHintMidiRefresh, nullptr);
}
