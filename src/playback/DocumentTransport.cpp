#include "playback/DocumentTransport.h"

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/PlaybackLink.h"

bool IsTransportCommandEnabled(const CMidi* midi)
{
    return midi && !IsJukeboxPlaying();
}

void OnPlayPauseCommand(CMidi* midi, bool fromMidiView)
{
    if (!midi)
        return;
    if (midi->IsPlaying()) {
        midi->StopEngine();
        return;
    }
    if (fromMidiView && midi->GetPlayStartTime() > 0 && !midi->IsPaused())
        if (CMidiPlaybackSequence* sequence = midi->GetPlaybackSequence(true))
            sequence->SeekTo(midi->GetPlayStartTime());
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
    midi->SetPlayStartTime(-1);
    if (CScoreDocModel* document = midi->GetDocument())
        document->UpdateMidiViews(nullptr, kHintMidiRefresh, nullptr);
}
