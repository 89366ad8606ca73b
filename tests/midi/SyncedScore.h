/*
 * Builds a small score with a MIDI grid linked to it, and checks that the grid kept up through
 * edits equals one built afresh. A test constructs CSyncedScore, edits it through a transaction
 * with helpers such as AddNote, and then calls ExpectSameAsFresh, which compares two texts made by
 * Dump. Edits that need no transaction of their own share the one that Direct hands out.
 */
#pragma once
// A linked score for the synchronisation tests: a grid with a 4/4 time
// signature and treble clefs whose MIDI form is built from it, and a dump of
// the MIDI grid without event ids.

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "score/GridFixture.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace sync_test {

// Duration codes: each step up halves the value, from 2 for a whole note to 4 for a quarter.
constexpr int kQuarter = 4;
constexpr int kHalf = 3;
constexpr int kWhole = 2;
constexpr int32_t kPitchStep = 0x8002;

// Everything the twin must hold, without event ids. Events at one time that no
// rule of the in-bar order separates are listed in a fixed order of their own.
inline std::string Dump(CMidi& midi)
{
    std::ostringstream out;
    for (int p = 0; p < midi.GetPartCount(); ++p) {
        CMidiPart* part = midi.GetPart(p);
        out << "part " << part->GetId() << " tracks " << part->GetTrackCount() << "\n";
        for (int b = 0; b < part->GetSystemCount(); ++b) {
            CMidiSystem* bar = part->GetSystem(b);
            out << " bar " << bar->GetId() << " start " << bar->GetStartTime() << " len " << bar->GetLength() << " x"
                << bar->GetPasses() << " " << bar->GetNumerator() << "/" << bar->GetDenominator() << " "
                << bar->GetClocks() << " " << bar->GetThirtySeconds() << "\n";
        }
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            out << " track " << (track->GetStaff() ? track->GetId() : -1) << "\n";
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                CMidiMeasure* measure = track->GetMeasure(m);
                out << "  measure " << (measure->GetScoreMeasure() ? measure->GetId() : -1) << " bar "
                    << (measure->GetSystem() ? measure->GetSystem()->GetBarNumber() : -1) << "\n";
                std::vector<std::pair<int32_t, std::string>> lines;
                for (int e = 0; e < measure->GetEventCount(); ++e) {
                    CMidiTrackEvent* event = measure->GetEvent(e);
                    std::ostringstream line;
                    // std::dec has to come back right after the status, since std::hex stays in
                    // force on the stream and the times and keys would print in hexadecimal.
                    line << "   " << std::hex << event->GetStatus() << std::dec << "." << event->GetSubType() << " @"
                         << event->GetTime() << "/" << event->GetEnteredTime();
                    if (auto* note = dynamic_cast<CMidiNote*>(event))
                        line << " key " << note->GetKey() << " vel " << note->GetVelocity() << " len "
                             << note->GetDuration() << "/" << note->GetEnteredDuration() << " tie "
                             << (note->GetTiePrevious() ? "<" : "-") << (note->GetTieNext() ? ">" : "-");
                    if (auto* tempo = dynamic_cast<CMidiTempo*>(event))
                        line << " us " << tempo->GetMicrosecondsPerQuarter();
                    if (auto* key = dynamic_cast<CMidiMetaKeySignature*>(event))
                        line << " key " << key->GetKey() << (key->IsMinor() ? "m" : "M");
                    if (auto* text = dynamic_cast<CMidiMetaText*>(event))
                        line << " text '" << text->GetText() << "'";
                    if (auto* control = dynamic_cast<CMidiControlEvent*>(event))
                        line << " value " << control->GetValue();
                    line << (event->GetScorePartner() ? " linked" : "") << "\n";
                    lines.emplace_back(event->GetTime(), line.str());
                }
                // Pairs compare by time and then by text, so events at one time come out in text
                // order, whatever order the measure holds them in: a line with status 80 comes
                // before one with status 90.
                std::stable_sort(lines.begin(), lines.end());
                for (const auto& line : lines)
                    out << line.second;
            }
        }
    }
    return out.str();
}

class CSyncedScore : public CGridFixture {
public:
    CSyncedScore(int staves, int systems) : CGridFixture(staves, systems)
    {
        // The time signature and the clefs are in place before Link, so the first MIDI grid is
        // built from the complete starting score.
        System(0)->SetTimeSignatureUndoable(&Direct(), 4, 4);
        for (int s = 0; s < staves; ++s)
            InsertClefUndoable(&Direct(), Measure(0, s), 0, doc.NewObjectId())->ChangeKindUndoable(&Direct(), kClefTreble);
        Link();
    }
    CEditTransaction& Direct()
    {
        // Made on first use and kept, so later calls go on in the same transaction. The id counter
        // is taken from the document at that first call.
        if (!direct)
            direct = std::make_unique<CEditTransaction>(&doc, nullptr, doc.GetIdCounter());
        return *direct;
    }
    CMidi& Midi() { return *doc.GetMidi(); }
    void Link()
    {
        // Taking the score away first makes the second call link anew instead of meeting the score
        // it already has. Measures and notes taken from the old grid must be fetched again
        // afterwards.
        Midi().SetScore(nullptr);
        Midi().SetScore(doc.GetScore());
    }
    // The grid kept up so far, and the grid built afresh (which replaces it).
    void ExpectSameAsFresh(const char* what)
    {
        // Edits may only have queued their changes to the MIDI form, and without the flush the
        // kept dump could miss them. That dump also has to be taken before Link, which replaces
        // the grid.
        Midi().FlushRegenerationQueues();
        const std::string kept = Dump(Midi());
        Link();
        const std::string fresh = Dump(Midi());
        EXPECT_EQ(kept, fresh) << what;
    }
    // Works from the outside in: the column at x, the stem of voice 0 in it, then a head on that
    // stem. code is a duration code as above, and step is added to kPitchStep, so 2 gives 0x8004.
    CNoteChunk* AddNote(CEditTransaction* t, int system, int staff, int32_t x, int code, int step)
    {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, Measure(system, staff), x);
        return InsertNoteUndoable(t, GetOrInsertVoiceStem(t, column, 0, code), kOwnStaffCode | (kPitchStep + step));
    }
    CMidiMeasure* MidiMeasure(int system, int staff) { return Measure(system, staff)->GetMidiMeasure(); }
    std::vector<CMidiNote*> Notes(CMidiMeasure* measure)
    {
        std::vector<CMidiNote*> notes;
        for (int e = 0; e < measure->GetEventCount(); ++e)
            if (auto* note = dynamic_cast<CMidiNote*>(measure->GetEvent(e)))
                notes.push_back(note);
        return notes;
    }
    // Owned by the derived class, so it is destroyed before the fixture's document, to which it
    // was given a pointer.
    std::unique_ptr<CEditTransaction> direct;
};

} // namespace sync_test
