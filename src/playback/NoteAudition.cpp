/*
 * Plays one preview note at a time through the playback window. A static note and a static list of
 * allocated instruments are shared by the functions here. Starting an audition first ends the
 * current one, then rewrites the note, lists what had to be allocated for it and hands the note to
 * the window. Releasing works from that list and afterwards clears the note's instrument, so a
 * second release finds nothing to do.
 */
#include "playback/NoteAudition.h"

#include <algorithm>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"

namespace {

// What the running audition allocated or acquired itself: only that is released at its end.
std::vector<CMidiInstrument*>& AuditionAllocations()
{
    static std::vector<CMidiInstrument*> allocated;
    return allocated;
}

} // namespace

CMidiNote& GetPreviewNote()
{
    static CMidiNote preview(-1, 0, kAuditionVelocity, 0, 0);
    return preview;
}

int AuditionNote(int key, int32_t durationTicks, CMidiInstrument* instrument, bool held)
{
    // The old audition has to end before the shared note is rewritten, since ending it still needs
    // the old key and instrument.
    const int stopped = StopNoteAudition();
    if (durationTicks <= 0 && !held)
        return stopped;
    CMidiNote& preview = GetPreviewNote();
    preview.SetInstrument(nullptr);
    // A key of 130 sounds as 127, and -3 as 0.
    preview.SetKey(std::clamp(key, 0, 127));
    preview.SetVelocity(kAuditionVelocity);
    preview.SetReleaseVelocity(kAuditionVelocity);
    preview.SetTime(0);
    preview.SetDuration(std::max(durationTicks, 0));
    if (instrument) {
        preview.SetInstrument(instrument);
        CMidiPortManager* ports = CMidiPortManager::Get();
        std::vector<CMidiInstrument*>& allocated = AuditionAllocations();
        allocated.clear();
        if (CMidi* document = instrument->GetMidi()) {
            ports->AllocateDocument(*document, &allocated);
        } else if (ports->AcquireInstrument(instrument)) {
            allocated.push_back(instrument);
        }
    }
    return CMidiPlayback::GetMidiPlayback(true)->StartAudition(&preview, held);
}

int StopNoteAudition()
{
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(true);
    CMidiTrackEvent* event = playback->GetAuditionedEvent();
    if (!event)
        return 0;
    const int result = playback->EndAudition(event);
    playback->ForgetAuditionedEvent();
    return result;
}

void ReleaseAuditionInstrument(CMidiTrackEvent* event)
{
    CMidiNote& preview = GetPreviewNote();
    if (event != &preview || !preview.GetInstrument())
        return;
    std::vector<CMidiInstrument*> allocated;
    // The swap empties the shared list before anything is released, so a nested call cannot
    // release the same instruments twice.
    allocated.swap(AuditionAllocations());
    if (CMidiPortManager* ports = CMidiPortManager::Peek())
        for (CMidiInstrument* instrument : allocated)
            ports->ReleaseInstrument(instrument);
    preview.SetInstrument(nullptr);
}

void StopAuditionOfDocument(const CMidi* document)
{
    const CMidiInstrument* instrument = GetPreviewNote().GetInstrument();
    // A null document matches nothing, so an instrument without a document is not stopped by it.
    if (document && instrument && instrument->GetMidi() == document)
        StopNoteAudition();
}

int StopNoteAuditionFor(const CMidiInstrument* instrument)
{
    std::vector<CMidiInstrument*>& allocated = AuditionAllocations();
    if (!instrument)
        return 0;
    int stopped = 0;
    if (GetPreviewNote().GetInstrument() == instrument && IsNoteAuditionSounding())
        stopped = StopNoteAudition();
    // The stop above is skipped when nothing sounds, yet the note may still point to the
    // instrument, and that pointer must not outlive it.
    if (GetPreviewNote().GetInstrument() == instrument)
        GetPreviewNote().SetInstrument(nullptr);
    // The instrument is dropped from the list without a release, so a later release does not reach
    // it.
    allocated.erase(std::remove(allocated.begin(), allocated.end(), instrument), allocated.end());
    return stopped;
}

bool IsNoteAuditionSounding()
{
    const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
    return playback && playback->GetAuditionedEvent() == &GetPreviewNote();
}

int GetAuditionKey()
{
    return IsNoteAuditionSounding() ? GetPreviewNote().GetKey() : -1;
}
