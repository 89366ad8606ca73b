// Passes over the grid: empty measures and bars, selection and highlight
// walks, the signature repairs of the system manager, and the edits it makes
// across all staves. Every undoable edit restores the records byte for byte.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/TestChunk.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/UndoRoundTrip.h"

namespace {

// GoogleTest builds this object anew for each test, so a test may change its two staves and three
// systems freely. Tests that need another shape, or a new grid for each case, make a local
// CSymbolFixture.
class GridPasses : public ::testing::Test {
protected:
    CSymbolFixture grid{2, 3};

    // The measure takes ownership of the chunk; the returned pointer is for looking at it and is
    // good only while the chunk exists. The cast relies on InsertChunk handing back the object it
    // was given.
    CTestChunk* AddChunk(CMeasure* measure, Tag tag, int32_t x = 1000)
    {
        auto chunk = std::make_unique<CTestChunk>(grid.doc.NewObjectId(), tag);
        chunk->SetXPosition(x);
        return static_cast<CTestChunk*>(measure->InsertChunk(std::move(chunk)));
    }
    CTimeSignatureChunk* AddTime(int system, int32_t numerator, int32_t denominator)
    {
        CTimeSignatureChunk* time = InsertTimeSignatureAtSystem(*grid.System(system), grid.doc.NewObjectId());
        time->SetTime(numerator, denominator, true);
        return time;
    }

    // The callers look at the edited grid after this returns, so the round trip has to end with
    // the edit in force again, not undone.
    void ExpectUndoable(const std::function<void(CEditTransaction*)>& edit) { ExpectUndoRoundTrip(grid, edit); }

    // Reads the signature in force at the bar, which may be one shared from an earlier bar. A bar
    // without any gives -1/-1, so a missing signature fails a comparison instead of crashing the
    // test.
    std::pair<int32_t, int32_t> TimeOf(int system)
    {
        const CTimeSignatureChunk* time = grid.System(system)->GetTimeSignature();
        return time ? std::pair{time->GetNumerator(), time->GetDenominator()} : std::pair{-1, -1};
    }
};

} // namespace

// ------------------------------------------------------------ empty measures and bars

TEST_F(GridPasses, EmptyMeasureHoldsOnlyClefsMetaEventsAndSpanPieces)
{
    struct Case {
        const char* name;
        std::vector<Tag> tags;
        bool empty;
    };
    const Case cases[] = {
        {"nothing", {}, true},
        {"clef, slur piece, meta event", {MakeTag("clef"), MakeTag("slu~"), MakeTag("meta")}, true},
        {"begin and end markers", {MakeTag("tup["), MakeTag("tup]")}, true},
        {"a text", {MakeTag("clef"), MakeTag("text")}, false},
        {"a visiting column", {MakeTag("vis~")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new grid of one cell keeps the chunks of one case out of the next, and lets the bar's
        // answer equal that of its only measure.
        CSymbolFixture local(1, 1);
        CMeasure* measure = local.Measure(0, 0);
        for (const Tag tag : c.tags)
            measure->InsertChunk(std::make_unique<CTestChunk>(local.doc.NewObjectId(), tag));
        EXPECT_EQ(measure->IsEmpty(), c.empty);
        EXPECT_EQ(local.System(0)->IsEmpty(), c.empty);
    }
    CMeasure* measure = grid.Measure(0, 0);
    // The column has no members yet, and still its presence alone makes the measure count as not
    // empty.
    grid.AddColumn(measure, 100);
    EXPECT_FALSE(measure->IsEmpty());
}

TEST_F(GridPasses, BarWithAKeySignatureOnlyIsEmptyButOneOwningItsTimeIsNot)
{
    InsertKeySignatureAtMeasure(*grid.Measure(1, 0), grid.doc.NewObjectId());
    EXPECT_TRUE(grid.System(1)->IsEmpty());
    // The same bar now owns a time signature, and that alone turns the answer: bar 1 is no longer
    // empty although its measures did not change.
    AddTime(1, 3, 4);
    EXPECT_FALSE(grid.System(1)->IsEmpty());
    // The systems after it share the signature without owning it.
    EXPECT_TRUE(grid.System(2)->IsEmpty());
}

TEST_F(GridPasses, RemoveIfEmptyAtTheEdgesKeepsTheMiddle)
{
    // Bars 1 and 3 get a rest, which leaves bars 0, 2 and 4 empty. Bar 2 has neighbours on both
    // sides and must stay, while the two outer ones go: 5 - 2 = 3 bars.
    CSymbolFixture five(1, 5);
    for (const int system : {1, 3})
        five.AddRest(five.AddColumn(five.Measure(system, 0), 100), 0, 4);
    // The id is kept because the index does not last: once bar 0 is gone, the middle bar stands at
    // index 1.
    const int32_t middle = five.System(2)->GetId();
    EXPECT_FALSE(five.System(2)->RemoveIfEmpty(nullptr, true));
    // The last bar goes before the first. The other way round, the removal of bar 0 would shift
    // the rest down and index 4 would name no bar.
    EXPECT_TRUE(five.System(4)->RemoveIfEmpty(nullptr, true));
    EXPECT_TRUE(five.System(0)->RemoveIfEmpty(nullptr, true));
    EXPECT_EQ(five.Manager().GetSystemCount(), 3);
    EXPECT_NE(five.Manager().FindSystemById(middle), nullptr);
    EXPECT_TRUE(five.GridHolds());
}

// ------------------------------------------------------------ selection and highlight

TEST_F(GridPasses, SelectionWalksCountAndClear)
{
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 1), 2000);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    CVerticalEventChunk* other = grid.AddColumn(grid.Measure(2, 0), 2000);
    CRestChunk* second = grid.AddRest(other, 1, 4);
    CTestChunk* text = AddChunk(grid.Measure(1, 0), MakeTag("text"));
    CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*grid.Measure(0, 0), grid.doc.NewObjectId());
    CTimeSignatureChunk* time = AddTime(0, 3, 4);
    // Five kinds of object are marked, but only the two rests are events for the counts below.
    for (CScoreObject* object : std::initializer_list<CScoreObject*>{rest, second, text, key, time}) {
        object->Select();
        object->Highlight();
    }
    grid.Measure(1, 1)->SelectMeasure();
    grid.Measure(1, 1)->HighlightMeasure();
    grid.System(0)->GetStartBarline()->Highlight();
    grid.System(1)->GetEndBarline()->Highlight();

    // Bar 0 holds a selected rest, key signature and time signature and counts 1. Over the whole
    // part the second rest makes it 2; the text and the selected measure add nothing.
    EXPECT_EQ(grid.System(0)->CountSelectedEvents(), 1);
    EXPECT_EQ(grid.Manager().CountSelectedEvents(), 2);

    // Clearing one bar reaches its chunks, its measures and its end barline. The highlights of bar
    // 0 have to survive, since the next checks clear them separately.
    grid.System(1)->ClearHighlights();
    EXPECT_FALSE(text->IsHighlighted());
    EXPECT_FALSE(grid.Measure(1, 1)->IsMeasureHighlighted());
    EXPECT_FALSE(grid.System(1)->GetEndBarline()->IsHighlighted());
    // A later bar leaves the start barline to the bar before it.
    EXPECT_TRUE(grid.System(0)->GetStartBarline()->IsHighlighted());
    // The first bar has no bar before it, so it clears its own start barline, along with the
    // signatures it holds.
    grid.System(0)->ClearHighlights();
    EXPECT_FALSE(grid.System(0)->GetStartBarline()->IsHighlighted());
    EXPECT_FALSE(rest->IsHighlighted());
    EXPECT_FALSE(key->IsHighlighted());
    EXPECT_FALSE(time->IsHighlighted());

    grid.Manager().DeselectAll();
    EXPECT_EQ(grid.Manager().CountSelectedEvents(), 0);
    for (const CScoreObject* object : std::initializer_list<const CScoreObject*>{rest, second, text, key, time})
        EXPECT_FALSE(object->IsSelected());
    EXPECT_FALSE(grid.Measure(1, 1)->IsMeasureSelected());
}

TEST_F(GridPasses, DeleteSelectionTakesTheSelectedTimeSignatureAndMembers)
{
    AddTime(1, 3, 4);
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(1, 0), 2000);
    // Voice 0 is selected and voice 1 is not, so the column loses one member and must itself
    // remain for the other.
    grid.AddRest(column, 0, 4)->Select();
    grid.AddRest(column, 1, 5);
    InsertClefUndoable(nullptr, grid.Measure(1, 1), 5000, grid.doc.NewObjectId())->Select();
    grid.System(1)->GetTimeSignature()->Select();
    ExpectUndoable([&](CEditTransaction* t) { grid.System(1)->DeleteSelectionUndoable(t); });
    // No earlier bar has a time signature that this one could share, so the bar is left with none.
    EXPECT_EQ(grid.System(1)->GetTimeSignature(), nullptr);
    EXPECT_EQ(grid.Measure(1, 1)->GetChunkCount(), 0);
    ASSERT_EQ(grid.Measure(1, 0)->GetChunkCount(), 1);
    EXPECT_EQ(column->CountVoices(false), 1);
    EXPECT_NE(column->GetVoiceChunk(1), nullptr);
}

TEST_F(GridPasses, DeleteInvalidChunksDropsColumnsWithoutMembers)
{
    grid.AddColumn(grid.Measure(0, 0), 1000);
    // This column has a rest and is the one that stays. The columns at 1000 and 9000 have no
    // members; they lie in different bars and staves, so the pass has to walk the whole grid to
    // find both.
    grid.AddRest(grid.AddColumn(grid.Measure(0, 0), 5000), 0, 4);
    grid.AddColumn(grid.Measure(2, 1), 9000);
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().DeleteInvalidChunksUndoable(t); });
    EXPECT_EQ(grid.Measure(0, 0)->GetChunkCount(), 1);
    EXPECT_EQ(grid.Measure(2, 1)->GetChunkCount(), 0);
}

TEST_F(GridPasses, DeleteInvalidChunksDropsSpanningSymbolsThatSpanNothing)
{
    CMeasure& measure = *grid.Measure(0, 0);
    // A slur with both ends set, 1000 to 20000 in the same measure, is the one that must outlive
    // the pass.
    CSlurChunkData* kept = CSlurChunkData::CreateSlurUndoable(nullptr, measure, 1000, measure, 20000);
    ASSERT_NE(kept, nullptr);
    // A slur without markers and a beam without stems.
    (new CSlurChunkData(grid.doc.NewObjectId()))->SetStaff(grid.Staff(0));
    CreateBeamDataUndoable(nullptr, grid.Staff(1));
    // The lists hold smart pointers, so the staff owns the slur made with new above and nothing
    // here deletes it. Staff 0 now has the good slur and the bare one, staff 1 the bare beam.
    ASSERT_EQ(grid.Staff(0)->GetLongChunkData().size(), 2u);
    ASSERT_EQ(grid.Staff(1)->GetLongChunkData().size(), 1u);
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().DeleteInvalidChunksUndoable(t); });
    ASSERT_EQ(grid.Staff(0)->GetLongChunkData().size(), 1u);
    EXPECT_EQ(grid.Staff(0)->GetLongChunkData().front().get(), kept);
    EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
}

// ------------------------------------------------------------ queries over a bar

TEST_F(GridPasses, BarQueriesOverItsMeasures)
{
    CSystem* bar = grid.System(1);
    EXPECT_FALSE(bar->HasRepeatLastMeasure());
    bar->GetMeasure(1)->SetRepeatLast(true);
    EXPECT_TRUE(bar->HasRepeatLastMeasure());

    bar->GetMeasure(1)->SetWrongDuration(true);
    // The argument works as a number of staves counted from the top, not as an index. The flagged
    // measure is on staff 1, so 1 looks at staff 0 alone and misses it, 2 reaches it, 50 ends at
    // the staves there are, and -3 looks at none.
    EXPECT_FALSE(bar->HasFlaggedMeasure(1));
    EXPECT_TRUE(bar->HasFlaggedMeasure(2));
    EXPECT_TRUE(bar->HasFlaggedMeasure(50));
    EXPECT_FALSE(bar->HasFlaggedMeasure(-3));

    // Entry 0 starts as true although its measure is hidden, and stays true: the pass adds shown
    // staves to what earlier bars found and does not clear entries. Entry 2 has no staff and is
    // left alone.
    std::vector<bool> shown{true, false, false};
    bar->GetMeasure(0)->SetShown(false);
    bar->CollectShownStaves(shown);
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false}));

    AddChunk(bar->GetMeasure(0), MakeTag("text"));
    AddChunk(bar->GetMeasure(1), MakeTag("text"));
    AddChunk(bar->GetMeasure(1), MakeTag("clef"));
    // The time signature belongs to the bar and not to a measure, and is counted once under its
    // own tag.
    AddTime(1, 2, 4);
    std::map<Tag, int> counts;
    bar->CountChunkTags(counts);
    // The hidden measure's chunks are not counted.
    EXPECT_EQ(counts, (std::map<Tag, int>{{MakeTag("text"), 1}, {MakeTag("clef"), 1}, {MakeTag("tmsg"), 1}}));
}

TEST_F(GridPasses, PageImageShiftLeavesMeasuresWithoutAPage)
{
    CPageRect rect;
    rect.pageIndex = 2;
    grid.Measure(0, 0)->SetRecogRect(rect);
    grid.Manager().ShiftPageImageIndexes(3);
    // 2 + 3 = 5. The neighbouring measure was given no page, and the shift must not turn that into
    // a page number.
    EXPECT_EQ(grid.Measure(0, 0)->GetRecogRect().pageIndex, 5);
    EXPECT_FALSE(grid.Measure(0, 1)->GetRecogRect().HasPage());
}

TEST_F(GridPasses, CreateMissingMeasuresFillsTheEmptySlots)
{
    // The new staff stands at index 1 and has an empty slot in each of the three bars, which is
    // what makes the grid check fail until they are filled.
    CStaff* staff = grid.Manager().InsertStaff(0, CStaff::kNormalStaff, 1);
    EXPECT_FALSE(grid.GridHolds());
    for (int k = 0; k < 3; ++k)
        grid.System(k)->CreateMissingMeasures();
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.Measure(2, 1)->GetStaff(), staff);
}

// ------------------------------------------------------------ undoable edits of a bar

TEST_F(GridPasses, MeasureRestsAndReappliedKeySignatures)
{
    // The key signature is put on staff 1 and set up without a transaction, so that the bytes
    // compared later already contain it.
    CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*grid.Measure(1, 1), grid.doc.NewObjectId());
    key->ChangeUndoable(nullptr, 3, 1, true);
    // Both edits run in one transaction and must come back together. Putting the signatures on
    // again must leave the key as it was, with its count of 3.
    ExpectUndoable([&](CEditTransaction* t) {
        grid.System(1)->InsertMeasureRests(t);
        grid.System(1)->ReapplyKeySignaturesUndoable(t);
    });
    for (int slot = 0; slot < 2; ++slot) {
        CRestChunk* rest = grid.Measure(1, slot)->GetWholeMeasureRest();
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest->GetVerticalEvent()->GetXPosition(), 16384);
    }
    EXPECT_EQ(key->GetCount(), 3);
}

TEST_F(GridPasses, DeletingABarHandsItsTimeSignatureToTheNext)
{
    AddTime(0, 4, 4);
    AddTime(1, 3, 4);
    // After the deletion this bar moves from index 2 to index 1, so it is found again by id.
    const int32_t following = grid.System(2)->GetId();
    ExpectUndoable([&](CEditTransaction* t) { grid.System(1)->DeleteUndoable(t); });
    CSystem* next = grid.Manager().FindSystemById(following);
    ASSERT_NE(next, nullptr);
    // Owning matters here: without the handover the bar would share the 4/4 of bar 0, and the 3/4
    // would be lost with the deleted bar.
    EXPECT_TRUE(next->OwnsTimeSignature());
    EXPECT_EQ(TimeOf(next->GetIndex()), (std::pair<int32_t, int32_t>{3, 4}));
    EXPECT_EQ(TimeOf(0), (std::pair<int32_t, int32_t>{4, 4}));
}

TEST_F(GridPasses, TakeStavesFromStacksTheOtherBarHere)
{
    grid.Measure(1, 1)->SetShown(false);
    grid.Measure(2, 1)->SetShown(false);
    // Staff 1 is hidden in both bars, so the shown measure of bar 2 can take the hidden place in
    // bar 1. The pointer lets the test see that the measure itself moved and was not copied.
    CMeasure* moving = grid.Measure(2, 0);
    ExpectUndoable([&](CEditTransaction* t) { EXPECT_TRUE(grid.System(1)->TakeStavesFromUndoable(grid.System(2), t)); });
    EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_EQ(grid.Measure(1, 1), moving);
}

// ------------------------------------------------------------ the manager's repairs

TEST_F(GridPasses, ResetTimeSignaturesKeepsOnlyTheFirst)
{
    struct Case {
        const char* name;
        bool firstHasOne;
        std::pair<int32_t, int32_t> result;
    };
    // With 6/8 on bar 0 that signature wins. Without one, the 3/4 of bar 2 is not moved to the
    // front: bar 0 gets a new signature that reads 4 and 0.
    for (const Case& c : {Case{"first has 6/8", true, {6, 8}}, Case{"first has none", false, {4, 0}}}) {
        SCOPED_TRACE(c.name);
        CSymbolFixture local(1, 4);
        if (c.firstHasOne)
            InsertTimeSignatureAtSystem(*local.System(0), local.doc.NewObjectId())->SetTime(6, 8, true);
        InsertTimeSignatureAtSystem(*local.System(2), local.doc.NewObjectId())->SetTime(3, 4, true);
        const std::vector<uint8_t> before = local.Bytes();
        local.Act([&](CEditTransaction* t) { local.Manager().ResetTimeSignaturesUndoable(t); });
        EXPECT_TRUE(local.GridHolds());
        CTimeSignatureChunk* time = local.System(0)->GetTimeSignature();
        ASSERT_NE(time, nullptr);
        // The pointers are compared, not just the values: all four bars have to share the one
        // object.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(local.System(k)->GetTimeSignature(), time);
        EXPECT_EQ((std::pair{time->GetNumerator(), time->GetDenominator()}), c.result);
        // A single undo has to bring back the 3/4 on bar 2 and, in the second case, take away the
        // signature made for bar 0.
        ASSERT_EQ(local.History().Undo(), 1);
        EXPECT_EQ(local.Bytes(), before);
        EXPECT_TRUE(local.GridHolds());
    }
}

TEST_F(GridPasses, CopyLayoutTakesTheLaidOutMeasuresOfTheSource)
{
    CSystem* source = grid.System(1);
    source->SetParam(0, 77);
    source->GetMeasure(0)->SetParam(CMeasure::kSpaceAbove, 1111);
    source->GetMeasure(0)->SetParam(CMeasure::kPositionWord, 0x08800000);
    source->GetMeasure(1)->SetParam(CMeasure::kSpaceAbove, 2222);
    // This measure counts as not laid out, so its 2222 must not be copied; staff 1 of the other
    // bars keeps the default space.
    source->GetMeasure(1)->SetLaidOut(false);
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().CopyLayoutFromUndoable(t, source); });
    // Bars 0 and 2 lie before and after the source, so the copy has to run in both directions.
    for (const int k : {0, 2}) {
        EXPECT_EQ(grid.System(k)->GetParam(0), 77);
        EXPECT_EQ(grid.Measure(k, 0)->GetSpaceAbove(), 1111);
        EXPECT_EQ(grid.Measure(k, 0)->GetPositionWord(), 0x08800000);
        EXPECT_EQ(grid.Measure(k, 1)->GetSpaceAbove(), CMeasure::kDefaultSpace);
    }
}

TEST_F(GridPasses, GrandStaffBracketsKeepTheOtherBits)
{
    CStaff* ossia = grid.Manager().InsertStaff(0, CStaff::kOssiaBelow, 1);
    // InsertStaff leaves its slots empty, and the grid has to be whole before an edit is tested on
    // it.
    ossia->CreateMissingMeasureObjects();
    CStaff* topOssia = grid.Manager().InsertStaff(0, CStaff::kOssiaAbove, 0);
    topOssia->CreateMissingMeasureObjects();
    // With both ossias in place the normal staves are at 1 and 3, and the second ossia lies
    // between them at 2.
    grid.Staff(1)->SetBracketing(0x7);
    grid.Staff(3)->SetBracketing(0x77F);
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().SetGrandStaffBracketsUndoable(t); });
    EXPECT_EQ(grid.Staff(0)->GetBracketing(), 0x7);
    // The low four bits stay and the bits above them are set anew. The upper staff gets 0x7 |
    // 0x300 = 0x307. The lower one keeps 0xF of 0x77F and gets 0x500, which gives 0x50F. The ossia
    // between them gets 0x100, and the one above the pair is left out.
    EXPECT_EQ(grid.Staff(1)->GetBracketing(), 0x307);
    EXPECT_EQ(grid.Staff(2)->GetBracketing(), 0x107);
    EXPECT_EQ(grid.Staff(3)->GetBracketing(), 0x50F);

    // Three normal staves are not a pair, so nothing is bracketed.
    CSymbolFixture three(3, 1);
    three.Manager().SetGrandStaffBracketsUndoable(nullptr);
    EXPECT_EQ(three.Staff(0)->GetBracketing(), CStaff::kDefaultBracketing);
}

TEST_F(GridPasses, StaffMeasuresFromATemplateCopyFormatAndClef)
{
    // Each bar gets its own line spacing, 500, 501 and 502, so a format copied from the wrong bar
    // would show.
    CStaff* model = grid.Staff(1);
    for (int k = 0; k < 3; ++k)
        grid.Measure(k, 1)->SetParam(CMeasure::kLineSpacing, 500 + k);
    InsertClefUndoable(nullptr, grid.Measure(0, 1), 0, grid.doc.NewObjectId())->ChangeKindUndoable(nullptr, 2);
    model->RecomputeClefs();
    const std::vector<uint8_t> before = grid.Bytes();
    CStaff* staff = nullptr;
    grid.Act([&](CEditTransaction* t) {
        const int32_t id = t->NewObjectId();
        // The staff has to be in the part before its measures are made, because the next call is
        // given only its id. Recording the insertion in the same transaction lets one undo remove
        // staff and measures together.
        t->Record(std::make_unique<COpStaffIns>(*grid.part, 2, id, CStaff::kNormalStaff));
        staff = grid.Manager().CreateStaffMeasuresFromTemplateUndoable(t, id, model);
    });
    ASSERT_NE(staff, nullptr);
    EXPECT_TRUE(grid.GridHolds());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(grid.Measure(k, 2)->GetLineSpacing(), 500 + k);
    ASSERT_NE(grid.Measure(0, 2)->GetOwnStartClef(), nullptr);
    EXPECT_EQ(grid.Measure(0, 2)->GetOwnStartClef()->GetKind(), 2);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.Bytes(), before);
}

TEST_F(GridPasses, PanStaffPairPutsControllerEventsIntoTheFirstMeasures)
{
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().PanStaffPairUndoable(t, grid.Staff(0), grid.Staff(1)); });
    // Values are stored times 128: 114 becomes 14592 for the upper staff and 14 becomes 1792 for
    // the lower. Controller 10 is pan in MIDI.
    for (const auto& [staff, pan] : {std::pair{0, 114}, std::pair{1, 14}}) {
        const CMeasure* first = grid.Measure(0, staff);
        ASSERT_EQ(first->GetChunkCount(), 4);
        // Each of the four voices gets its own event, and they stand in voice order, so the
        // chunk's index is also its voice.
        for (int voice = 0; voice < 4; ++voice) {
            const auto* control = dynamic_cast<const CControlEvChunk*>(first->GetChunks()[static_cast<std::size_t>(voice)]);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->GetXPosition(), 0);
            EXPECT_EQ(control->GetControllerNumber(), 10);
            EXPECT_EQ(control->GetEventValue(0), pan * 128);
            EXPECT_EQ(control->GetEventVoice(0), voice);
        }
    }
}

TEST_F(GridPasses, VoiceTableReadsProgramsAndDeletesUncheckedVoices)
{
    grid.Staff(1)->SetVoiceProgram(2, 41);
    std::array<int32_t, CSystemManager::kVoiceTableSize> table{};
    // A value that no voice has shows which entries the call writes.
    table.fill(-7);
    grid.Manager().GetVoiceInstruments(table);
    // The index is staff * 4 + voice, so voice 2 of staff 1 is entry 6. Two staves fill entries 0
    // to 7; entry 8 is past them and is set to 0 instead of keeping its -7.
    EXPECT_EQ(table[4 + 2], 41);
    EXPECT_EQ(table[8], 0);

    for (int k = 0; k < 3; ++k) {
        CVerticalEventChunk* column = grid.AddColumn(grid.Measure(k, 1), 3000);
        grid.AddRest(column, 0, 4);
        grid.AddRest(column, 2, 4);
    }
    // 1 keeps a voice and 0 deletes it, so voice 2 of staff 1 is the only one to go. The columns
    // stay because voice 0 still has its rest.
    table.fill(1);
    table[4 + 2] = 0;
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().DeleteUncheckedVoicesUndoable(t, table); });
    for (int k = 0; k < 3; ++k) {
        const CVerticalEventChunk* column = grid.Measure(k, 1)->FindNextVerticalEvent(nullptr);
        ASSERT_NE(column, nullptr);
        EXPECT_NE(column->GetVoiceChunk(0), nullptr);
        EXPECT_EQ(column->GetVoiceChunk(2), nullptr);
    }
}

TEST_F(GridPasses, RemapStaffTemplatesSkipsUnmappedNumbers)
{
    grid.Staff(0)->SetInstrumentIndex(1);
    grid.Staff(1)->SetInstrumentIndex(9);
    // The list is indexed by the old number: 1 becomes 5. Number 9 lies past its three entries and
    // is kept.
    ExpectUndoable([&](CEditTransaction* t) { grid.Manager().RemapStaffTemplates(t, {0, 5, 2}); });
    EXPECT_EQ(grid.Staff(0)->GetTemplateNumber(), 5);
    EXPECT_EQ(grid.Staff(1)->GetTemplateNumber(), 9);
}

// ------------------------------------------------------------ staves

TEST_F(GridPasses, DisposeIfEmptyDropsOnlyAStaffWithoutContent)
{
    grid.AddRest(grid.AddColumn(grid.Measure(2, 0), 100), 0, 4);
    // A clef does not count as content, so staff 1 is still empty enough to go, while the rest
    // keeps staff 0.
    InsertClefUndoable(nullptr, grid.Measure(0, 1), 0, grid.doc.NewObjectId());
    EXPECT_FALSE(grid.Staff(0)->DisposeIfEmpty(nullptr));
    // The id is read first, since the staff is no longer in the grid after the next call.
    const int32_t gone = grid.Staff(1)->GetId();
    RemovalList removed;
    EXPECT_TRUE(grid.Staff(1)->DisposeIfEmpty(&removed));
    EXPECT_EQ(grid.Manager().GetStaffCount(), 1);
    EXPECT_EQ(grid.Manager().FindStaffById(gone), nullptr);
    // Three measures, the clef and the staff left the score.
    EXPECT_EQ(removed.size(), 5u);
    EXPECT_TRUE(grid.GridHolds());
}

TEST_F(GridPasses, StaffTakesOverTheSlotsOfAnother)
{
    CStaff* staff = grid.Staff(0);
    CStaff loose(grid.doc.NewObjectId());
    CMeasure extra(grid.doc.NewObjectId());
    // The other staff has one slot with a measure and one empty slot; both have to move, in this
    // order.
    loose.InsertMeasureSlot(0, &extra);
    loose.InsertMeasureSlot(1, nullptr);
    staff->AppendStaff(loose);
    // 3 + 2 = 5 slots, so the first one taken over is at index 3. Its measure now names the new
    // staff, and the old staff is left with no slots.
    EXPECT_EQ(staff->GetMeasureCount(), 5);
    EXPECT_EQ(staff->GetMeasure(3), &extra);
    EXPECT_EQ(extra.GetStaff(), staff);
    EXPECT_EQ(loose.GetMeasureCount(), 0);
    staff->RemoveMeasureSlot(3, false);
    EXPECT_TRUE(grid.GridHolds());
}

TEST_F(GridPasses, MeasureInSystemIsMadeThroughTheTransaction)
{
    CStaff* staff = grid.Manager().InsertStaff(0, CStaff::kNormalStaff, 2);
    // The bytes are taken with the staff in place and its three cells still empty, which is the
    // state the undo has to return to.
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NE(staff->CreateMeasureInSystem(k, t), nullptr);
    });
    EXPECT_TRUE(grid.GridHolds());
    // Only the bytes are compared after the undo. The grid check would fail here, because the
    // cells are empty again.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);
}
