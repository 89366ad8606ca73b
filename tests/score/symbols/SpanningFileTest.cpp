// A file holding every spanning kind at once, across barlines: each reads
// back linked to what it spans, and the file saves as it was read.

#include <gtest/gtest.h>

#include <vector>

#include "score/EnfTestScore.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"

namespace spanning_file_test {

namespace {

// Builds one score inside a single transaction, puts it through two rounds of saving and loading,
// and inspects what the second load holds. The notes with their beam, tie and slur go on staff 0
// and the tuplet on staff 1, so each staff's long chunks are searched by tag on their own. The two
// saves are compared as bytes first; the links are then checked as pointers within the last loaded
// document.
constexpr int kQuarter = 4;
constexpr int kEighth = 5;

// Picks the staff's long chunks whose tag is that of Data; the tag match is what makes the
// static_cast valid. The pointers are borrowed from the staff's list, so the document must outlive
// the result.
template <class Data>
std::vector<Data*> DataOf(CStaff& staff)
{
    std::vector<Data*> found;
    for (const auto& data : staff.GetLongChunkData())
        if (data->GetTag() == Data::kTag)
            found.push_back(static_cast<Data*>(data.get()));
    return found;
}

} // namespace

TEST(SpanningFile, TiesSlursBeamsAndTupletsTogetherSaveReadAndSaveIdentically)
{
    // Part 0: two staves, three bars; every measure holds a quarter rest at x 2000.
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CEditTransaction& transaction = *source.doc.GetEditTransaction();
    CEditTransaction* t = &transaction;
    transaction.Begin(44164);
    const auto note = [&](int system, int32_t x, int code, int32_t step) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, grid.GetSystem(system)->GetMeasure(0), x);
        return InsertNoteUndoable(t, GetOrInsertVoiceStem(t, column, 0, code), kOwnStaffCode | step);
    };
    // The first two heads stand late in bar 0 and the third early in bar 1, so their beam has to
    // cross a barline.
    CNoteChunk* a = note(0, 20000, kEighth, 0x8002);
    CNoteChunk* b = note(0, 26000, kEighth, 0x8003);
    CNoteChunk* c = note(1, 6000, kEighth, 0x8004);
    CNoteChunk* tiedFrom = note(1, 20000, kQuarter, 0x8003);
    CNoteChunk* tiedTo = note(2, 6000, kQuarter, 0x8003);

    CBeamChunkData* beam = CreateBeamDataUndoable(t, grid.GetStaff(0));
    for (CNoteChunk* head : {a, b, c})
        beam->AssociateUndoable(t, head->GetStem());
    beam->FitToStems(t);
    ASSERT_NE(tiedFrom->CreateTieUndoable(t, tiedTo, false, false), nullptr);
    // From x 19000 in bar 0 to x 7000 in bar 2 the slur takes in all five notes, the first at
    // 20000 and the last at 6000.
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(t, *grid.GetSystem(0)->GetMeasure(0), 19000,
                                                              *grid.GetSystem(2)->GetMeasure(0), 7000);
    ASSERT_NE(slur, nullptr);
    // The range from 1999 to 2001 closes tightly around the rests at 2000, one in each of the
    // three bars.
    CTupletChunkData* tuplet = CreateTupletUndoable(t, grid.GetSystem(0)->GetMeasure(1), 1999,
                                                    grid.GetSystem(2)->GetMeasure(1), 2001);
    ASSERT_NE(tuplet, nullptr);
    // Five differs from the three members, so the count read back cannot be a mere count of
    // members.
    tuplet->SetRatioUndoable(t, 5, 4, "5");
    transaction.End();
    for (int staff = 0; staff < 2; ++staff)
        grid.GetStaff(staff)->UpdateLongChunkData();
    ASSERT_EQ(beam->GetPieceCount(), 2);

    // Ids are renumbered on reading, so the first reading's save is the reference.
    CLoadedDocument first(SaveToBytes(source.Score()));
    ASSERT_TRUE(first.loaded);
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument second(once);
    ASSERT_TRUE(second.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(second.Score()), once));

    CSystemManager& loaded = second.Score().GetPart(0)->GetSystemManager();
    const std::vector<CBeamChunkData*> beams = DataOf<CBeamChunkData>(*loaded.GetStaff(0));
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0]->GetStemCount(), 3);
    EXPECT_EQ(beams[0]->GetPieceCount(), 2);
    const std::vector<CTieChunkData*> ties = DataOf<CTieChunkData>(*loaded.GetStaff(0));
    ASSERT_EQ(ties.size(), 1u);
    ASSERT_NE(ties[0]->GetSecondNote(), nullptr);
    // Pointer equality within one loaded document: the tie has to end on a head in bar 2 of staff
    // 0.
    EXPECT_EQ(ties[0]->GetSecondNote()->GetStem()->GetMeasure(), loaded.GetSystem(2)->GetMeasure(0));
    EXPECT_EQ(DataOf<CSlurChunkData>(*loaded.GetStaff(0)).size(), 1u);
    const std::vector<CTupletChunkData*> tuplets = DataOf<CTupletChunkData>(*loaded.GetStaff(1));
    ASSERT_EQ(tuplets.size(), 1u);
    EXPECT_EQ(tuplets[0]->GetActualCount(), 5);
    EXPECT_EQ(tuplets[0]->GetMembers().size(), 3u);
}

}  // namespace spanning_file_test
