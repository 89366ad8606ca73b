#pragma once
// The playing branches of a score document's transport commands: Play/Pause
// (32869, 32922), Stop (32870) and Rewind (32871), over its MIDI form.

#include <functional>

class CMidi;

constexpr int kHintMidiRefresh = 12;

// The recording side of a document, installed by the shell: `start` starts
// recording when the document is armed (true when it did), `finish` ends a
// recording with its quantisation. Without them a recording only stops.
struct DocumentRecordingHooks {
    std::function<bool(CMidi*)> start;
    std::function<void(CMidi*)> finish;
};
void SetDocumentRecordingHooks(DocumentRecordingHooks hooks);
// Ends the document's recording (the hook, else a stop).
void FinishDocumentRecording(CMidi* midi);

// Finishes a recording; pauses while playing; starts recording when armed,
// else playback (unless the jukebox plays). From a MIDI view, a stopped
// document first moves to its play start time.
void OnPlayPauseCommand(CMidi* midi, bool fromMidiView = false);
// Finishes a recording, else stops playback and goes back to the start of the range.
void OnPlayStopCommand(CMidi* midi);
// Unless the jukebox plays: finishes a recording or stops, moves to the start
// (no play start time) and tells the MIDI views (hint 12).
void OnPlayRewindCommand(CMidi* midi);
// The menu state of the four commands: a MIDI form and an idle jukebox.
bool IsTransportCommandEnabled(const CMidi* midi);
// True while the jukebox plays one of its documents (playback/Jukebox.h).
bool IsJukeboxPlaying();
