#pragma once
// Documents to play through the engine of CPlaybackFixture: a MIDI document
// of one part (a base track and one note track), the hints its views were
// sent, and a driver that runs the manual clock and delivers the library's
// messages as the user-interface thread would.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PlaybackFixture.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "playback/MidiPlayback.h"
#include "playback/PlayHints.h"
#include "playback/PlaybackFeeder.h"
#include "playback/PlaybackSequence.h"

namespace play_test {

struct SeenHint {
    int code = 0;
    bool midiViews = false;
    // Highlight: the event and whether it sounds; time hint: time and running.
    const CMidiTrackEvent* event = nullptr;
    bool on = false;
    int32_t time = 0;
    std::vector<int32_t> partTimes;
};

class CHintRecorder {
public:
    void Record(int code, CHint* hint, bool midiViews)
    {
        SeenHint seen;
        seen.code = code;
        seen.midiViews = midiViews;
        if (const auto* highlight = dynamic_cast<const CPlayHighlight*>(hint)) {
            seen.event = highlight->event;
            seen.on = highlight->sounding;
        }
        if (const auto* time = dynamic_cast<const CPlayTimeHint*>(hint)) {
            seen.time = time->time;
            seen.on = time->running;
            seen.partTimes = time->partTimes;
        }
        hints.push_back(seen);
    }
    std::vector<SeenHint> Of(int code) const
    {
        std::vector<SeenHint> result;
        std::copy_if(hints.begin(), hints.end(), std::back_inserter(result),
                     [code](const SeenHint& h) { return h.code == code; });
        return result;
    }
    std::vector<SeenHint> hints;
};

// A document model whose views are the recorder.
class CRecordingDoc : public CScoreDocModel {
public:
    void UpdateMidiViews(void*, int code, CHint* hint) override { recorder.Record(code, hint, true); }
    void UpdateViewsWithHint(int code, CHint* hint) override { recorder.Record(code, hint, false); }
    CHintRecorder recorder;
};

// One part with `bars` bars of 4/4 at 120 ticks a quarter, one note track and one instrument.
class CPlayDoc : public CRecordingDoc {
public:
    explicit CPlayDoc(int bars) : transaction(this, nullptr, GetIdCounter())
    {
        track = CreateMidiDocument();
        part = GetMidi()->GetPart(0);
        while (part->GetSystemCount() < bars)
            part->AppendSystem(true);
        GetMidi()->UpdateInitialTempo();
        if (CMidiTempo* tempo = GetMidi()->GetInitialTempo())
            tempo->SetMicrosecondsPerQuarter(500000);
        instrument = GetMidi()->NewInstrument();
        instrument->SetPort(1);
        instrument->SetChannel(0);
    }
    CMidiMeasure* Bar(int index) { return part->GetSystem(index)->GetMeasureOfTrack(track); }
    CMidiNote* Note(int32_t absoluteTime, int32_t duration, int key, CMidiInstrument* on = nullptr)
    {
        CMidiSystem* bar = part->FindSystemAtTime(absoluteTime, false);
        return InsertMidiNoteEdit(&transaction, bar->GetMeasureOfTrack(track), on ? on : instrument,
                                  absoluteTime - bar->GetStartTime(), duration, key, 100);
    }
    CPlaybackSequence& Sequence() { return *static_cast<CPlaybackSequence*>(GetMidi()->GetPlaybackSequence(true)); }

    CEditTransaction transaction;
    CMidiTrack* track = nullptr;
    CMidiPart* part = nullptr;
    CMidiInstrument* instrument = nullptr;
};

// Runs the manual clock in steps of `stepMicros` up to `micros`, delivering the posted messages after each step.
inline void RunFor(CPlaybackFixture& engine, int64_t micros, int64_t stepMicros = 1000)
{
    const int64_t end = engine.Clock().NowMicros() + micros;
    while (engine.Clock().NowMicros() < end) {
        engine.Library().RunUntil(std::min(end, engine.Clock().NowMicros() + stepMicros));
        CPlaybackFixture::Deliver();
    }
}

// Runs until playback stopped (at most `limitMicros`).
inline void RunToStop(CPlaybackFixture& engine, int64_t limitMicros, int64_t stepMicros = 1000)
{
    const int64_t end = engine.Clock().NowMicros() + limitMicros;
    while (engine.Playback().IsPlaying() && engine.Clock().NowMicros() < end) {
        engine.Library().RunUntil(engine.Clock().NowMicros() + stepMicros);
        CPlaybackFixture::Deliver();
    }
}

// The note-ons (velocity above 0) captured on an output: milliseconds and key.
inline std::vector<std::pair<int64_t, int>> NoteOns(CPlaybackFixture& engine, size_t output = 0)
{
    std::vector<std::pair<int64_t, int>> result;
    for (const auto& entry : engine.Output(output).Entries())
        if ((entry.message & 0xF0) == 0x90 && ((entry.message >> 16) & 0x7F) > 0)
            result.emplace_back(entry.micros / 1000, static_cast<int>((entry.message >> 8) & 0x7F));
    return result;
}

inline std::vector<std::pair<int64_t, int>> NoteOffs(CPlaybackFixture& engine, size_t output = 0)
{
    std::vector<std::pair<int64_t, int>> result;
    for (const auto& entry : engine.Output(output).Entries())
        if ((entry.message & 0xF0) == 0x80 || ((entry.message & 0xF0) == 0x90 && ((entry.message >> 16) & 0x7F) == 0))
            result.emplace_back(entry.micros / 1000, static_cast<int>((entry.message >> 8) & 0x7F));
    return result;
}

} // namespace play_test
