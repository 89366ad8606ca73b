#pragma once
// The playing branches of a score document's transport commands: Play/Pause
// (32869, 32922), Stop (32870) and Rewind (32871), over its MIDI form.

class CMidi;

constexpr int kHintMidiRefresh = 12;

// Pauses while playing, else starts playback (unless the jukebox plays).
// From a MIDI view, a stopped document first moves to its play start time.
void OnPlayPauseCommand(CMidi* midi, bool fromMidiView = false);
// Stops playback and goes back to the start of the range.
void OnPlayStopCommand(CMidi* midi);
// Unless recording: stops, moves to the start (no play start time) and tells the MIDI views (hint 12).
void OnPlayRewindCommand(CMidi* midi);
// The menu state of the four commands: a MIDI form and an idle jukebox.
bool IsTransportCommandEnabled(const CMidi* midi);
// True while the jukebox plays one of its documents (playback/Jukebox.h).
bool IsJukeboxPlaying();
