#pragma once
// Documents for the console tests: MIDI data of a few parts and tracks with
// notes on chosen instruments, an edit transaction over the document's
// history, optionally a score; a document object so that views can join.

#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/Document.h"
#include "score/Score.h"

class CConsoleDoc : public CDocument, public CScoreDocModel {
public:
    // `tracks` note tracks in each of `parts` parts, four 4/4 bars each.
    explicit CConsoleDoc(int parts = 1, int tracks = 1, bool withScore = false)
    {
        if (withScore)
            SetScore(std::make_unique<CScore>(NewObjectId(), this));
        else
            OpenEditTransaction();
        for (int p = 0; p < parts; ++p) {
            CMidiPart* part = GetMidi()->AddPart(GetMidi()->GetPartCount());
            for (int t = 0; t < tracks; ++t)
                part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
            for (int b = 0; b < 4; ++b)
                part->AppendSystem(true);
        }
        GetMidi()->UpdateInitialTempo();
        if (CMidiTempo* tempo = GetMidi()->GetInitialTempo())
            tempo->SetMicrosecondsPerQuarter(500000);
    }
    CMidiInstrument* Instrument(int port, int channel)
    {
        CMidiInstrument* instrument = GetMidi()->NewInstrument();
        instrument->SetPort(port);
        instrument->SetChannel(static_cast<uint8_t>(channel));
        return instrument;
    }
    CMidiTrack* Track(int part, int index) { return GetMidi()->GetPart(part)->GetTrack(index); }
    // A quarter note at a time of a track (index 1 is the first note track).
    CMidiNote* Note(int part, int track, CMidiInstrument* instrument, int32_t time, int key = 60)
    {
        CMidiTrack* target = Track(part, track);
        CMidiSystem* bar = target->GetPart()->FindSystemAtTime(time, false);
        return InsertMidiNoteEdit(GetEditTransaction(), bar->GetMeasureOfTrack(target), instrument,
                                  time - bar->GetStartTime(), 120, key, 100);
    }
    void UpdateMidiViews(void* sender, int code, CHint* hint) override
    {
        for (CDocView* view : GetViews())
            if (view != static_cast<CDocView*>(sender))
                view->OnUpdate(static_cast<CDocView*>(sender), code, hint);
    }
    void UpdateViewsWithHint(int code, CHint* hint) override { UpdateAllViews(nullptr, code, hint); }
};
