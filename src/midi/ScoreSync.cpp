#include "midi/ScoreSync.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "score/Score.h"

// The MIDI grid below the document root (bars, tracks, measures, events)
// is built here as the MIDI model grows; until then every entry point finds
// no MIDI side and leaves the score's MIDI form as it is.

namespace {
bool g_scoreSyncEnabled = false;
}

void EnableScoreSync(bool enabled)
{
    g_scoreSyncEnabled = enabled;
}

bool IsScoreSyncEnabled()
{
    return g_scoreSyncEnabled;
}

bool SyncScoreToMidi(CScore* score, CMidi* midi)
{
    if (!score || !midi)
        return false;
    midi->Clear();
    if (CMidiTempo* tempo = midi->GetInitialTempo())
        tempo->SetQuarterTempo(score->GetQuarterTempo());
    if (score->GetPartCount() == 0) {
        midi->Clear();
        return false;
    }
    return true;
}

void SyncNewScorePart(CPart*, CMidi*) {}

void SyncNewStaff(CStaff*, CMidiPart*) {}

void SyncNewScoreSystem(CSystem*, CMidiPart*) {}

CMidiMeasure* SyncNewScoreMeasure(CMeasure*, CMidiSystem*)
{
    return nullptr;
}

void SyncChunkToMidi(CChunk*, CMidiMeasure*, CMidiTrackEvent*) {}

void RemoveChunkMidiEvents(CChunk*, bool) {}

void SyncSystemMetre(CSystem*, CMidiSystem*) {}

void SyncKeySignature(CMeasure*, CMidiMeasure*) {}

void TieNotes(CNoteChunk*, CNoteChunk*) {}

void UntieNote(CNoteChunk*) {}

CMidiNote* SyncNoteChunk(CNoteChunk*, CMidiMeasure*, CMidiNote* existing)
{
    return existing;
}

void SyncMidiChunkToEvent(CMidiTrackEvent*) {}

CMidiTrackEvent* SyncTempoChunk(CChunk*, CMidiMeasure*, CMidiTrackEvent* existing)
{
    return existing;
}

void SyncControlChangeChunk(CChunk*, CMidiMeasure*, CMidiTrackEvent*) {}

CMidiTrackEvent* SyncLyricChunk(CVerticalEventChunk*, int, CMidiMeasure*, CMidiTrackEvent* existing)
{
    return existing;
}
