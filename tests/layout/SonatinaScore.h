#pragma once
// A score made through the model and saved as ENF bytes, for tests that
// render or open a real score.

#include <cstdint>
#include <vector>

#include "score/records/TextStyles.h"
#include "layout/LineStaff.h"
#include "score/EnfWriter.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"
#include "score/stream/EnfStream.h"

// A braced two-staff part: title, clefs, a key and a time change, chords
// with accidentals, rests, a beamed pair and a tie over a barline, in
// bars wide enough for two on a line (six bars: three lines; sixteen: two pages).
// With syllables (one a bar), each is sung under the bar's first chord.
inline std::vector<uint8_t> MakeSonatinaFile(int bars, const char* const* syllables = nullptr)
{
    CNoteStemFixture f(2, bars);
    CScore& score = *f.doc.GetScore();
    score.SetTitle("Sonatina");
    f.part->SetParam(0, 1);
    f.Staff(0)->SetBracketing(kGroupBarline | kGroupBarlineStart | kGroupBrace | kGroupBraceStart);
    f.Staff(1)->SetBracketing(kGroupBarline | kGroupBarlineEnd | kGroupBrace | kGroupBraceEnd);
    CPageTemplates& templates = f.part->GetPageTemplates();
    CPageFormat format;
    templates.SetFormat(0, format);
    templates.SetMode(1);
    for (int bar = 0; bar < bars; ++bar) {
        f.System(bar)->SetWidth(30000);
        f.System(bar)->SetParam(0, 1200);
        f.System(bar)->SetParam(3, 0);
    }
    f.Act([&](CEditTransaction* t) {
        for (int staff = 0; staff < 2; ++staff) {
            InsertClefUndoable(t, f.Measure(0, staff), 0, t->NewObjectId())
                ->ChangeKindUndoable(t, staff == 0 ? kClefTreble : kClefBass);
            InsertKeySignatureUndoable(t, t->NewObjectId(), f.Measure(0, staff))->ChangeUndoable(t, 2, kSharpKind, true);
            InsertKeySignatureUndoable(t, t->NewObjectId(), f.Measure(3, staff))->ChangeUndoable(t, 1, kFlatKind, true);
        }
        f.System(0)->SetTimeSignatureUndoable(t, 4, 4);
        f.System(3)->SetTimeSignatureUndoable(t, 3, 4);
    });
    CNoteChunk* tieFrom = nullptr;
    for (int bar = 0; bar < bars; ++bar) {
        CMeasure* upper = f.Measure(bar, 0);
        CVerticalEventChunk* first = f.AddColumn(upper, 2000);
        f.AddStem(first, 0, 4, {{Own(0x8002), 0}, {Own(0x8004), 1}, {Own(0x8006), 0}});
        if (syllables)
            first->SetLyricTextUndoable(nullptr, 0, syllables[bar], ' ');
        f.AddRest(f.AddColumn(upper, 9000), 0, 4);
        CStemChunk* a = f.AddStem(f.AddColumn(upper, 16000), 0, 5, {{Own(0x8005), 0}});
        CStemChunk* b = f.AddStem(f.AddColumn(upper, 20000), 0, 5, {{Own(0x8003), 2}});
        CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, f.Staff(0));
        beam->AddStem(a);
        beam->AddStem(b);
        beam->FitToStems(nullptr);
        CStemChunk* last = f.AddStem(f.AddColumn(upper, 26000), 0, 4, {{Own(0x8004), 0}});
        if (tieFrom)
            tieFrom->CreateTieUndoable(nullptr, f.AddStem(f.AddColumn(upper, 1000), 0, 4, {{Own(0x8004), 0}})
                                                    ->GetFirstNote(), false, false);
        tieFrom = bar == 0 ? last->GetFirstNote() : nullptr;
        CMeasure* lower = f.Measure(bar, 1);
        f.AddStem(f.AddColumn(lower, 4000), 0, 3, {{Own(0x8000), 0}, {Own(0x8004), 0}});
        f.AddRest(f.AddColumn(lower, 20000), 0, 3);
    }
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

