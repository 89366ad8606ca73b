// A file holding every placed mark, text, chord, arpeggio chain, pedal mark
// and lyric at once: each reads back linked, and the file saves as it was read.

#include <gtest/gtest.h>

#include "score/edit/PlacedOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"

namespace {

// The cast relies on T::kTag being the tag of T alone. A measure without such a chunk gives null,
// so callers that can't rule this out check before using the result.
template <class T>
T* First(CMeasure* measure)
{
    return static_cast<T*>(measure->FindFirstChunk(T::kTag));
}

} // namespace

TEST(PlacedFile, EveryClassSavesReadsAndSavesIdentically)
{
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(1)->GetSystemManager();
    grid.GetStaff(0)->SetBracketing(7 | 0x300);
    grid.GetStaff(1)->SetBracketing(7 | 0x500);
    CMeasure* upper = grid.GetSystem(0)->GetMeasure(0);
    CMeasure* lower = grid.GetSystem(0)->GetMeasure(1);
    CEditTransaction& transaction = *source.doc.GetEditTransaction();
    CEditTransaction* t = &transaction;
    // All edits up to End form a single transaction, and the document is saved once it is closed.
    transaction.Begin(44164);
    // Both columns stand at x 12000 in the same system, one in each measure, so that the arpeggios
    // below can be joined across the two. The same x serves to find the upper column again after
    // reading.
    CVerticalEventChunk* top = InsertVerticalEventUndoable(t, upper, 12000);
    InsertNoteUndoable(t, GetOrInsertVoiceStem(t, top, 0, 4), kOwnStaffCode | 0x8004);
    CVerticalEventChunk* bottom = InsertVerticalEventUndoable(t, lower, 12000);
    InsertNoteUndoable(t, GetOrInsertVoiceStem(t, bottom, 0, 4), kOwnStaffCode | 0x8002);
    CArpeggioChunk* a = InsertArpeggioUndoable(t, top, 1);
    CArpeggioChunk* b = InsertArpeggioUndoable(t, bottom, 1);
    // Makes b the next link below a. After reading, this is checked by going from the upper
    // arpeggio to the one below and on to that one's measure.
    a->ConnectUndoable(t, b);
    a->ChangeExtentUndoable(t, 0x8009, 0x8001);
    top->SetLyricTextUndoable(t, 0, "Ky", '-');
    top->SetLyricTextUndoable(t, 2, "e", '_');

    // Placed at x 3000, ahead of the column at 12000, so that this mark is the one the column
    // finds as its dynamics after reading.
    CDynaSymbolChunk* dynamics = InsertDynamicsUndoable(t, upper, 6, 3000);
    dynamics->SetUncommonNameUndoable(t, "mp dolce");
    InsertExpressionUndoable(t, upper, 4000)->SetUncommonNameUndoable(t, "legato");
    InsertSimpleChunkUndoable(t, upper, CBreathChunk::kTag, 1, 5000);
    InsertSimpleChunkUndoable(t, upper, CRehearsalChunk::kTag, 4, 100)->SetHiddenUndoable(t, true);
    static_cast<CTempoSymbolChunk*>(InsertSimpleChunkUndoable(t, upper, CTempoSymbolChunk::kTag, 6, 200))
        ->ChangeTempoUndoable(t, 176);
    // A dotted quarter at 80 beats equals 80 x 1.5 = 120 quarters a minute, the figure expected
    // from GetTempo after reading.
    InsertTempoMarkUndoable(t, upper, 300, transaction.NewObjectId())->ChangeTempoUndoable(t, 4, 1, 80);
    InsertPedalUndoable(t, upper, 1, 6000);
    InsertPedalUndoable(t, lower, 0, 20000);
    InsertTextUndoable(t, lower, 700)->ChangeTextUndoable(t, CTextLines({"Andante", "cantabile"}, 1));
    CGuitarChordChunk* chord = nullptr;
    {
        // The id is taken first because Record receives the operation itself and hands back no
        // chunk here. The chord can be looked up by that id straight away, as recording also
        // carries the insert out.
        const int32_t id = transaction.NewObjectId();
        transaction.Record(std::make_unique<COpGuitarChordChunkIns>(*upper, id, 800));
        chord = static_cast<CGuitarChordChunk*>(upper->FindChunkById(id));
        // Starts from cleared data so that the fields not set here have defined values too, since
        // the whole structure is compared at the end.
        CGuitarChunkData data = ClearedChordData();
        data.root = 0x45;
        data.stringsAndFrets = 0x45;
        data.strings = {3, 2, 0x81, 0x3000};
        chord->ChangeDataUndoable(t, data, 2);
    }
    transaction.End();

    CLoadedDocument first(SaveToBytes(source.Score()));
    ASSERT_TRUE(first.loaded);
    // The comparison starts with the save of a loaded score, not with that of the score built
    // above. Anything that reading puts into a settled form is thus already in place, and a
    // further read and save must give the same bytes.
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument second(once);
    ASSERT_TRUE(second.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(second.Score()), once));

    // The checks use the second document, so each value has been through the file twice.
    CSystemManager& loaded = second.Score().GetPart(1)->GetSystemManager();
    CMeasure* readUpper = loaded.GetSystem(0)->GetMeasure(0);
    CMeasure* readLower = loaded.GetSystem(0)->GetMeasure(1);
    auto* column = readUpper->FindVerticalEventAtX(12000, false, false);
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->GetArpeggio(), nullptr);
    EXPECT_EQ(column->GetArpeggio()->GetTop(), 0x8009);
    ASSERT_NE(column->GetArpeggio()->GetBelow(), nullptr);
    EXPECT_EQ(column->GetArpeggio()->GetBelow()->GetVerticalEvent()->GetMeasure(), readLower);
    EXPECT_EQ(column->GetLyric(2).text, "e");
    EXPECT_EQ(readUpper->GetLyricLineCount(), 3);
    // The dynamics chain and the pedal visitors are back after reading.
    ASSERT_NE(First<CDynaSymbolChunk>(readUpper), nullptr);
    // Compares pointers: the column must refer to the very chunk in the measure, not to one with
    // equal contents.
    EXPECT_EQ(column->GetDynamicsMark(), First<CDynaSymbolChunk>(readUpper));
    EXPECT_EQ(First<CDynaSymbolChunk>(readUpper)->GetText(), "mp dolce");
    EXPECT_EQ(First<CPedalChunk>(readUpper)->GetVisitors().size(), 1u);
    EXPECT_EQ(First<CPedalChunk>(readLower)->GetVisitors().size(), 1u);
    EXPECT_EQ(First<CTempoMarkChunk>(readUpper)->GetTempo(), 120);
    EXPECT_EQ(First<CTempoSymbolChunk>(readUpper)->GetTempo(), 176);
    EXPECT_TRUE(First<CRehearsalChunk>(readUpper)->IsHidden());
    EXPECT_EQ(First<CTextChunk>(readLower)->GetContent().GetLines()[1], "cantabile");
    // The chord still belongs to the source document, which lives to the end of the test, so its
    // data can serve as the expected value.
    EXPECT_EQ(First<CGuitarChordChunk>(readUpper)->GetData(), chord->GetData());
    EXPECT_EQ(First<CGuitarChordChunk>(readUpper)->GetDisplayModeOverride(), 2);
}
