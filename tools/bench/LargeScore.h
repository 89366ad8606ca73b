#pragma once
// The large-score generator the benchmarks share: one part, two staves
// (treble with four quarter notes a bar, bass with two halves), a key, a
// time signature and a clef at the start of each staff, made through the
// model's own creation paths, with the saved file's bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace large_score {

// About a quarter of a letter page's line: four bars fill a line.
constexpr int32_t kBarWidth = 17000;
constexpr int kHalfCode = 3;
constexpr int kQuarterCode = 4;
constexpr int32_t kPitchStep = 0x8002;
constexpr int32_t kEditLabel = 44164;

struct CLargeScore {
    CScoreDocModel doc;
    std::vector<uint8_t> bytes;

    CSystemManager& Grid() { return doc.GetScore()->GetPart(0)->GetSystemManager(); }
    CEditTransaction& Transaction() { return *doc.GetEditTransaction(); }
};

inline void AddNotes(CEditTransaction* direct, CMeasure* measure, int count, int code)
{
    for (int i = 0; i < count; ++i) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(direct, measure, 2000 + i * (30000 / count));
        InsertNoteUndoable(direct, GetOrInsertVoiceStem(direct, column, 0, code), kOwnStaffCode | kPitchStep);
    }
}

// trebleNotes notes of trebleCode a bar on the upper staff (four quarters by default).
inline std::unique_ptr<CLargeScore> Generate(int bars, int trebleNotes = 4, int trebleCode = kQuarterCode)
{
    auto large = std::make_unique<CLargeScore>();
    CScoreDocModel& doc = large->doc;
    doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
    CPart* part = doc.GetScore()->InsertPart(0, std::make_unique<CPart>(doc.NewObjectId()));
    CSystemManager& grid = part->GetSystemManager();
    grid.InsertStaff(0, CStaff::kNormalStaff, 0);
    grid.InsertStaff(0, CStaff::kNormalStaff, 1);
    grid.InsertSystemAt(0, kBarWidth);

    // Changes made at once, without undo records.
    CEditTransaction direct(&doc, nullptr, doc.GetIdCounter());
    grid.GetSystem(0)->SetTimeSignatureUndoable(&direct, 4, 4);
    for (int staff = 0; staff < 2; ++staff) {
        CMeasure* first = grid.GetSystem(0)->GetMeasure(staff);
        InsertClefUndoable(&direct, first, 0, direct.NewObjectId())
            ->ChangeKindUndoable(&direct, staff == 0 ? kClefTreble : kClefBass);
        InsertKeySignatureUndoable(&direct, direct.NewObjectId(), first)->ChangeUndoable(&direct, 2, kSharpKind, true);
    }
    for (int bar = 1; bar < bars; ++bar)
        grid.InsertSystemAt(bar, kBarWidth);
    for (int bar = 0; bar < bars; ++bar) {
        AddNotes(&direct, grid.GetSystem(bar)->GetMeasure(0), trebleNotes, trebleCode);
        AddNotes(&direct, grid.GetSystem(bar)->GetMeasure(1), 2, kHalfCode);
    }
    CEnfWriteStream stream;
    WriteEnf(*doc.GetScore(), stream);
    large->bytes = stream.Bytes();
    return large;
}

// The score read back from its bytes into a new document.
inline std::unique_ptr<CScoreDocModel> Load(const std::vector<uint8_t>& bytes, bool& loaded)
{
    auto doc = std::make_unique<CScoreDocModel>();
    doc->SetScore(std::make_unique<CScore>(0, doc.get()));
    CEnfReadStream stream(bytes, 0, doc.get());
    loaded = doc->GetScore()->LoadEnf(doc.get(), stream);
    return doc;
}

} // namespace large_score
