#pragma once
// In-memory score documents for the score-structure tests: parts of named
// staves (with ossia staves when asked), every used voice holding one note
// per bar at its own place and pitch.
//
//     CStructureDoc a;
//     a.AddPart("", {{"Flute", 0b0101}}, 20); // voices 1 and 3, 20 bars

#include <memory>
#include <string>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

struct CStructureStaff {
    std::string name;
    unsigned voices = 0b0001; // bit v: voice v holds notes
    int ossiaAbove = 0;
};

class CStructureDoc {
public:
    static constexpr int32_t kWidth = 10668;

    CStructureDoc() { doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc)); }

    CScore& Score() { return *doc.GetScore(); }

    // X position and line of the note of voice v.
    static int32_t VoiceX(int voice) { return 3000 + 7000 * voice; }
    static int VoiceStep(int voice) { return 2 * voice; }

    CPart* AddPart(const std::string& name, const std::vector<CStructureStaff>& staves, int bars)
    {
        auto made = std::make_unique<CPart>(doc.NewObjectId());
        made->CreateEmptySystemManager(&Score());
        CPart* part = Score().InsertPart(Score().GetPartCount(), std::move(made));
        part->SetName(name);
        CSystemManager& grid = part->GetSystemManager();
        for (const CStructureStaff& staff : staves) {
            for (int k = 0; k < staff.ossiaAbove; ++k)
                grid.InsertStaff(doc.NewObjectId(), CStaff::kOssiaAbove, grid.GetStaffCount());
            grid.InsertStaff(doc.NewObjectId(), CStaff::kNormalStaff, grid.GetStaffCount())->SetName(staff.name);
        }
        for (int k = 0; k < bars; ++k)
            grid.InsertSystemAt(k, kWidth);
        CEditTransaction direct(&doc, nullptr, doc.GetIdCounter());
        int index = 0;
        for (const CStructureStaff& staff : staves) {
            for (int k = 0; k < staff.ossiaAbove; ++k, ++index)
                for (int bar = 0; bar < bars; ++bar)
                    AddNote(&direct, grid.GetSystem(bar)->GetMeasure(index), 0);
            // A clef belongs to no voice.
            if (bars > 0)
                InsertClefUndoable(&direct, grid.GetSystem(0)->GetMeasure(index), 0, direct.NewObjectId());
            for (int bar = 0; bar < bars; ++bar)
                for (int v = 0; v < 4; ++v)
                    if (staff.voices & (1u << v))
                        AddNote(&direct, grid.GetSystem(bar)->GetMeasure(index), v);
            ++index;
        }
        return part;
    }

    static void AddNote(CEditTransaction* t, CMeasure* measure, int voice)
    {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, measure, VoiceX(voice));
        CStemChunk* stem = GetOrInsertVoiceStem(t, column, voice, 4);
        InsertNoteUndoable(t, stem, kOwnStaffCode | (0x8000 + VoiceStep(voice)));
    }

    CScoreDocModel doc;
};
