/*
 * Turns the transport commands into calls on a document's MIDI form, according to whether it is
 * recording, playing, paused or stopped. Recording is tested first in each command, because it has
 * to end through FinishDocumentRecording and not through a bare stop. The hooks are one set for
 * the whole program, kept without a lock; either may be empty.
 */
#include "playback/DocumentTransport.h"

#include <utility>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/PlaybackLink.h"

namespace {

DocumentRecordingHooks& Hooks()
{
    static DocumentRecordingHooks hooks;
    return hooks;
}

} // namespace

void SetDocumentRecordingHooks(DocumentRecordingHooks hooks)
{
    Hooks() = std::move(hooks);
}

void FinishDocumentRecording(CMidi* midi)
{
    if (!midi)
        return;
    // The hook replaces the stop, so it has to end the recording itself.
    if (Hooks().finish)
        Hooks().finish(midi);
    else
        midi->Stop();
}

bool IsTransportCommandEnabled(const CMidi* midi)
{
    return midi && !IsJukeboxPlaying();
}

void OnPlayPauseCommand(CMidi* midi, bool fromMidiView)
{
    if (!midi)
        return;
    if (midi->IsRecording()) {
        FinishDocumentRecording(midi);
        return;
    }
    if (midi->IsPlaying()) {
        midi->StopEngine();
        return;
    }
    // Asked before the jukebox is looked at; a true answer means that recording has begun and
    // playback must not.
    if (Hooks().start && Hooks().start(midi))
        return;
    // A paused document resumes where it stands, so only a stopped one is moved.
    if (fromMidiView && midi->GetPlayStartTime() > 0 && !midi->IsPaused())
        if (CMidiPlaybackSequence* sequence = midi->GetPlaybackSequence(true))
            sequence->SeekTo(midi->GetPlayStartTime());
    if (!IsJukeboxPlaying())
        midi->Play();
}

void OnPlayStopCommand(CMidi* midi)
{
    if (midi && midi->IsRecording())
        FinishDocumentRecording(midi);
    else if (midi)
        midi->Stop();
}

void OnPlayRewindCommand(CMidi* midi)
{
    if (!midi || IsJukeboxPlaying())
        return;
    if (midi->IsRecording())
        FinishDocumentRecording(midi);
    else
        midi->Stop();
    // Play/Pause seeks only to times above 0, so -1 turns that seek off.
    midi->SetPlayStartTime(-1);
    if (CScoreDocModel* document = midi->GetDocument())
        document->UpdateMidiViews(nullptr, kHintMidiRefresh, nullptr);
}
