// The score clipboard's reader: arbitrary bytes are read as a fragment's
// part records the way a copy reads them back. A fragment that reads is
// pasted into a small score at a barline in each mode, at a position in a
// measure and into a staff; every paste is undone and redone.
// Seeds: fragments the clipboard tests copy, written by
//   MELVORA_CLIPBOARD_SEEDS=<folder> melvora_editing_paste_tests

#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "editing/paste/ScorePaster.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Two staves of three bars, a note in each measure.
std::unique_ptr<CScoreDocModel> MakeTarget()
{
    auto doc = std::make_unique<CScoreDocModel>();
    doc->SetScore(std::make_unique<CScore>(doc->NewObjectId(), doc.get()));
    CPart* part = doc->GetScore()->InsertPart(0, std::make_unique<CPart>(doc->NewObjectId()));
    CSystemManager& grid = part->GetSystemManager();
    grid.InsertStaff(0, CStaff::kNormalStaff, 0);
    grid.InsertStaff(0, CStaff::kNormalStaff, 1);
    for (int bar = 0; bar < 3; ++bar)
        grid.InsertSystemAt(bar, 10668);
    CEditTransaction direct(doc.get(), nullptr, doc->GetIdCounter());
    for (int bar = 0; bar < 3; ++bar)
        for (int staff = 0; staff < 2; ++staff) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, grid.GetSystem(bar)->GetMeasure(staff), 9000);
            InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), kOwnStaffCode | 0x8002);
        }
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CScorePaster paster;
    paster.SetShowDialog(false);
    ScoreObjectList objects;
    if (!paster.BuildFragmentFromRecords(std::vector<uint8_t>(data, data + size), nullptr, objects))
        return 0;
    std::unique_ptr<CScoreDocModel> doc = MakeTarget();
    CSystemManager& grid = doc->GetScore()->GetPart(0)->GetSystemManager();
    CEditTransaction& t = *doc->GetEditTransaction();
    const auto undoRedo = [&doc] {
        doc->GetHistory().Undo();
        doc->GetHistory().Redo();
    };
    struct Mode {
        bool insert;
        bool replace;
    };
    for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}}) {
        paster.GetContext().insertNewBars = mode.insert;
        paster.GetContext().replace = mode.replace;
        paster.PasteAtBarline(grid, 1, &t, false);
        undoRedo();
    }
    for (const bool replace : {false, true}) {
        t.Begin(kPasteLabel);
        paster.PasteAtVerticalEvent(grid.GetSystem(1)->GetMeasure(0), 12000, &t, replace);
        t.End();
        undoRedo();
    }
    t.Begin(kPasteLabel);
    CPasteContext context;
    context.ResetInstrumentMap();
    paster.PasteStaff(grid.GetStaff(1), &t, context, 1);
    t.End();
    undoRedo();
    while (doc->GetHistory().CanUndo())
        doc->GetHistory().Undo();
    return 0;
}
