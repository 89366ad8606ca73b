// Edits of a whole staff: forwarding to measures, conversions between
// notation kinds, clef and key rewrites, ossia visibility and the repair of
// spanning markers at the ends of a staff. Each undoable edit restores the
// records byte for byte and keeps the grid whole.

#include <functional>

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "UndoRoundTrip.h"
#include "score/TestChunk.h"
#include "score/symbols/ArcShape.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"

namespace {

// Googletest builds a fresh fixture object for each test, so no grid is shared between tests.
// AddClef, AddKey and SetLines lay down the starting state without a transaction. The edit under
// test then runs through ExpectUndoable or ExpectNoChange, which supply one.
class StaffEdits : public ::testing::Test {
protected:
    // Sizes are given as staves, then measures, whereas grid.Measure takes the measure slot first
    // and the staff second. Measure(2, 0) is thus the last measure of the first staff.
    CNoteStemFixture grid{2, 3};

    CStaff* Staff(int index = 0) { return grid.Staff(index); }

    // Not undoable: the clef is part of the starting state, so undoing the edit under test leaves
    // it in place. The staff is recomputed last because the clef in force for its measures depends
    // on the kind set just before.
    CClefChunk* AddClef(CMeasure* measure, int kind, int32_t x = 0)
    {
        CClefChunk* clef = InsertClefInMeasure(*measure, x, grid.doc.NewObjectId());
        SetClefKind(*clef, kind);
        measure->GetStaff()->RecomputeClefs();
        return clef;
    }
    // Chaining comes after the values are set. It lets a later measure without a key of its own
    // answer GetKeySignature with this one, which is why the tests tell OwnsKeySignature apart
    // from GetKeySignature.
    CKeySignatureChunk* AddKey(CMeasure* measure, int count, int kind)
    {
        CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*measure, grid.doc.NewObjectId());
        SetKeySignatureValues(*key, count, kind, false);
        measure->GetStaff()->ChainKeySignatures();
        return key;
    }
    // Every measure of the staff gets the line count (a tablature staff's look).
    void SetLines(CStaff* staff, int32_t lines)
    {
        for (CMeasure* measure : staff->Measures())
            measure->SetParam(CMeasure::kLineCount, lines);
    }

    // On return the edit is in force with its step still on the undo stack. Callers therefore
    // check the result straight away and call Undo themselves when they need the starting state
    // back.
    void ExpectUndoable(const std::function<void(CEditTransaction*)>& edit) { ExpectUndoRoundTrip(grid, edit); }
    void ExpectNoChange(const std::function<void(CEditTransaction*)>& edit) { ExpectNoRecordChange(grid, edit); }
};

} // namespace

// ------------------------------------------------------------ forwarding

TEST_F(StaffEdits, FindMeasureByIdAnswersOnlyItsOwnStaffsMeasures)
{
    // Both measures stand in slot 1 but on different staves, so the second lookup must answer null
    // rather than the neighbour in the same slot.
    const int32_t own = grid.Measure(1, 0)->GetId();
    const int32_t other = grid.Measure(1, 1)->GetId();
    EXPECT_EQ(Staff(0)->FindMeasureById(own), grid.Measure(1, 0));
    EXPECT_EQ(Staff(0)->FindMeasureById(other), nullptr);
}

TEST_F(StaffEdits, SetParam2UndoableTakesTheSlotsWithTheLastClamped)
{
    struct Case {
        const char* name;
        int first, last;
        std::vector<bool> changed;
    };
    // Slots run from 0 to 2. A last slot of 99 ends at 2, and the range from -5 to 0 reaches just
    // slot 0.
    const Case cases[] = {
        {"last beyond the staff", 1, 99, {false, true, true}},
        {"last the last slot", 1, 2, {false, true, true}},
        {"one slot", 1, 1, {false, true, false}},
        {"first below 0", -5, 0, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value 700 serves as a marker: a slot counts as changed when its spacing equals 700,
        // so the number has to differ from the default spacing.
        ExpectUndoable([&](CEditTransaction* t) { Staff()->SetParam2Undoable(t, 700, c.first, c.last); });
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(grid.Measure(slot, 0)->GetLineSpacing() == 700, c.changed[static_cast<std::size_t>(slot)])
                << slot;
        EXPECT_EQ(grid.Measure(1, 1)->GetLineSpacing(), CMeasure::kDefaultLineSpacing);
        // Without this undo slots 1 and 2 would still hold 700 from the first case, and the later
        // cases that expect them untouched would fail.
        grid.History().Undo();
    }
}

TEST_F(StaffEdits, ShowMeasuresShowsTheHiddenOnesOfTheRangeWithARest)
{
    for (CMeasure* measure : Staff()->Measures())
        measure->SetShown(false);
    // The range begins after slot 0 and ends past the last slot, 2. Slot 0 has to stay hidden,
    // while 1 and 2 appear, each with a whole-measure rest.
    ExpectUndoable([&](CEditTransaction* t) { Staff()->ShowMeasuresUndoable(t, 1, 5, true); });
    EXPECT_FALSE(grid.Measure(0, 0)->IsShown());
    for (int slot : {1, 2}) {
        EXPECT_TRUE(grid.Measure(slot, 0)->IsShown());
        EXPECT_NE(grid.Measure(slot, 0)->GetWholeMeasureRest(), nullptr);
    }
    EXPECT_TRUE(Staff()->HasVisibleMeasure());
}

TEST_F(StaffEdits, SmoothingPullsEachMeasureTowardItsOwnMiddleAndEdgeFactorsChangeNothing)
{
    const auto note = [&](int system, int32_t x, int velocity) {
        grid.AddSingleNote(grid.Measure(system, 0), x, Own(0x8004))->SetVelocity(velocity);
    };
    note(0, 1000, 40);
    note(0, 9000, 80);
    note(1, 1000, 100);
    note(1, 9000, 120);
    // A factor of 0 asks for no movement. A factor of 1 is refused as well instead of flattening
    // the measure. The flag starts as true so that the false can come only from the call.
    for (double factor : {0.0, 1.0}) {
        SCOPED_TRACE(factor);
        bool changed = true;
        ExpectNoChange([&](CEditTransaction* t) { changed = Staff()->SmoothVelocitiesUndoable(t, factor); });
        EXPECT_FALSE(changed);
    }
    bool changed = false;
    ExpectUndoable([&](CEditTransaction* t) { changed = Staff()->SmoothVelocitiesUndoable(t, 0.5); });
    EXPECT_TRUE(changed);
    std::vector<CVerticalEventChunk*> first;
    std::vector<CVerticalEventChunk*> second;
    grid.Measure(0, 0)->CollectVerticalEvents(first);
    grid.Measure(1, 0)->CollectVerticalEvents(second);
    // Middles 60 and 110, not the staff's 80; a step rounds a half up and
    // then truncates toward zero.
    EXPECT_EQ(first[0]->GetAverageVelocity(), 50);
    // The step for 80 is (60 - 80) * 0.5 = -10. Adding a half gives -9.5, which truncates to -9,
    // so the result is 71 and not 70. Likewise 120 moves by -4 to 116, while upward steps come out
    // exact: 40 gains 10 and 100 gains 5.
    EXPECT_EQ(first[1]->GetAverageVelocity(), 71);
    EXPECT_EQ(second[0]->GetAverageVelocity(), 105);
    EXPECT_EQ(second[1]->GetAverageVelocity(), 116);
}

TEST_F(StaffEdits, TempoMarksWithoutABoxAreDeletedAndSmoothedPerMeasure)
{
    // Passing a null transaction inserts the marks without recording them, so they belong to the
    // starting state that the undo below returns to.
    CTempoMarkChunk* boxed = InsertTempoMarkUndoable(nullptr, grid.Measure(0, 0), 1000, grid.doc.NewObjectId());
    CTempoMarkChunk* plain = InsertTempoMarkUndoable(nullptr, grid.Measure(1, 0), 1000, grid.doc.NewObjectId());
    boxed->SetTempo(4, 0, 60, true);
    plain->SetTempo(4, 0, 100, false);
    CTempoMarkChunk* other = InsertTempoMarkUndoable(nullptr, grid.Measure(0, 0), 9000, grid.doc.NewObjectId());
    other->SetTempo(4, 0, 140, true);
    bool changed = false;
    ExpectUndoable([&](CEditTransaction* t) { changed = Staff()->SmoothTempoMarksUndoable(t, 0.5); });
    EXPECT_TRUE(changed);
    // The first measure holds 60 and 140 with the middle at 100. At factor 0.5 the mark at 60
    // gains 20. The one at 140 moves by -20 + 0.5, truncated to -19, and ends at 121. The lone
    // mark of the second measure is its own middle and stays at 100.
    EXPECT_EQ(boxed->GetBeatsPerMinute(), 80);
    EXPECT_EQ(other->GetBeatsPerMinute(), 121);
    EXPECT_EQ(plain->GetBeatsPerMinute(), 100);
    // Takes back the smoothing, so that the deletion starts from the tempi set above.
    grid.History().Undo();

    bool deleted = false;
    ExpectUndoable([&](CEditTransaction* t) { deleted = Staff()->DeleteTempoMarksUndoable(t); });
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(grid.Measure(1, 0)->HasChunkWithTag(CTempoMarkChunk::kTag));
    EXPECT_TRUE(grid.Measure(0, 0)->HasChunkWithTag(CTempoMarkChunk::kTag));
    // The two marks left were both set with the box flag, so a second run finds nothing to delete
    // and answers false.
    grid.Act([&](CEditTransaction* t) { deleted = Staff()->DeleteTempoMarksUndoable(t); });
    EXPECT_FALSE(deleted);
}

TEST_F(StaffEdits, HairpinKindsOtherThanOneAndTwoChangeNothing)
{
    CHairpinChunkData* wedge =
        CHairpinChunkData::CreateHairpinUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(0, 0), 20000, 1);
    ASSERT_NE(wedge, nullptr);
    // Kind 2 is listed although the test's name counts it as a working kind: the staff's one
    // hairpin was created as kind 1, so there is nothing for 2 to match. Kinds 0 and 3 match no
    // hairpin at all.
    for (int kind : {0, 2, 3}) {
        SCOPED_TRACE(kind);
        ExpectNoChange([&](CEditTransaction* t) { Staff()->ChangeHairpinVelocityUndoable(t, 11, 99, kind); });
    }
    ExpectUndoable([&](CEditTransaction* t) { Staff()->ChangeHairpinVelocityUndoable(t, 11, 99, 1); });
    EXPECT_EQ(wedge->GetBeginValue(), 11);
    EXPECT_EQ(wedge->GetEndValue(), 99);
}

TEST_F(StaffEdits, PanInsertsAControllerForEveryVoiceAtTheStart)
{
    // The argument is 242, more than a seven-bit MIDI value can hold. The expected event value 114
    // * 128 shows that the excess 128 is dropped before scaling. Controller 10 is pan in the MIDI
    // standard.
    ExpectUndoable([&](CEditTransaction* t) { Staff()->SetPanUndoable(t, 114 + 128); });
    std::vector<int> voices;
    for (CMeasureChunk* chunk : grid.Measure(0, 0)->GetChunks()) {
        auto* controller = dynamic_cast<CControlEvChunk*>(chunk);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetControllerNumber(), 10);
        EXPECT_EQ(controller->GetEventValue(0), 114 * 128);
        voices.push_back(controller->GetEventVoice(0));
    }
    // Comparing the whole list checks three things at once: one controller per voice, no voice
    // twice, and voices in ascending order. The measure started empty, so the loop can demand that
    // every chunk is a controller.
    EXPECT_EQ(voices, (std::vector<int>{0, 1, 2, 3}));
}

// ------------------------------------------------------------ clefs and keys

TEST_F(StaffEdits, ResetKeySignatureWithoutKeysInsertsAnEmptySharpKey)
{
    ExpectUndoable([&](CEditTransaction* t) { Staff()->ResetKeySignatureUndoable(t); });
    const CKeySignatureChunk* key = grid.Measure(0, 0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 0);
    EXPECT_EQ(key->GetKind(), kSharpKind);
    // Compares pointers, not values: the last measure must inherit the very key inserted in the
    // first one, not hold an equal copy.
    EXPECT_EQ(grid.Measure(2, 0)->GetKeySignature(), key);
}

// With the first measure hidden, the three flats of measure 1 are the key the staff visibly opens
// with. They end up in measure 0 and hold for the whole staff, so the later change to one sharp is
// removed.
TEST_F(StaffEdits, ResetKeySignatureTakesTheFirstVisibleMeasuresKey)
{
    grid.Measure(0, 0)->SetShown(false);
    AddKey(grid.Measure(1, 0), 3, kFlatKind);
    AddKey(grid.Measure(2, 0), 1, kSharpKind);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->ResetKeySignatureUndoable(t); });
    const CKeySignatureChunk* key = grid.Measure(0, 0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 3);
    EXPECT_EQ(key->GetKind(), kFlatKind);
    EXPECT_FALSE(grid.Measure(2, 0)->OwnsKeySignature());
}

// A key goes when both count and kind equal those of the key already in force. Measure 1 repeats
// two sharps and loses its key, then inherits the one from measure 0. Measure 2 also counts two,
// but flats, and keeps its own.
TEST_F(StaffEdits, DuplicateKeySignaturesGo)
{
    AddKey(grid.Measure(0, 0), 2, kSharpKind);
    AddKey(grid.Measure(1, 0), 2, kSharpKind);
    AddKey(grid.Measure(2, 0), 2, kFlatKind);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->RemoveDuplicateKeySignaturesUndoable(t); });
    EXPECT_FALSE(grid.Measure(1, 0)->OwnsKeySignature());
    EXPECT_EQ(grid.Measure(1, 0)->GetKeySignature(), grid.Measure(0, 0)->GetKeySignature());
    EXPECT_TRUE(grid.Measure(2, 0)->OwnsKeySignature());
}

// Measures 0 and 1 are hidden and the opening signatures sit in the second of them. They must move
// rather than be copied: measure 1 ends without a clef, and measure 2 inherits the key from
// measure 0.
TEST_F(StaffEdits, HoistMovesTheOpeningClefAndKeyIntoTheHiddenFirstMeasure)
{
    grid.Measure(0, 0)->SetShown(false);
    grid.Measure(1, 0)->SetShown(false);
    AddClef(grid.Measure(1, 0), kClefBass);
    AddKey(grid.Measure(1, 0), 3, kSharpKind);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->HoistStartSignaturesUndoable(t); });
    CMeasure* first = grid.Measure(0, 0);
    ASSERT_NE(first->GetOwnStartClef(), nullptr);
    EXPECT_EQ(first->GetOwnStartClef()->GetKind(), kClefBass);
    EXPECT_FALSE(grid.Measure(1, 0)->HasChunkWithTag(CClefChunk::kTag));
    ASSERT_TRUE(first->OwnsKeySignature());
    EXPECT_EQ(first->GetKeySignature()->GetCount(), 3);
    EXPECT_EQ(grid.Measure(2, 0)->GetKeySignature(), first->GetKeySignature());
}

TEST_F(StaffEdits, HoistDoesNothingForAShownFirstMeasureOrAClefAwayFromTheStart)
{
    grid.Measure(1, 0)->SetShown(false);
    AddClef(grid.Measure(1, 0), kClefBass);
    ExpectNoChange([&](CEditTransaction* t) { Staff()->HoistStartSignaturesUndoable(t); });
    // An edit with nothing to do must not leave an empty step in the history either.
    EXPECT_EQ(grid.History().UndoCount(), 0);

    grid.Measure(0, 0)->SetShown(false);
    grid.Measure(1, 1)->SetShown(false);
    grid.Measure(0, 1)->SetShown(false);
    // Both hidden measures match the case that hoists, so the clef's x of 5000 is what holds it
    // back: a clef in mid-measure is a change of clef, not the opening one.
    AddClef(grid.Measure(1, 1), kClefBass, 5000);
    ExpectNoChange([&](CEditTransaction* t) { Staff(1)->HoistStartSignaturesUndoable(t); });
}

// ------------------------------------------------------------ conversions

TEST_F(StaffEdits, TablatureToNormalGivesBassForFewerThanSixStrings)
{
    struct Case {
        int strings;
        int clef;
    };
    for (const Case c : {Case{6, kClefTreble}, Case{5, kClefBass}, Case{4, kClefBass}}) {
        SCOPED_TRACE(c.strings);
        // Each case gets its own grid, so line counts and clefs cannot carry over from one string
        // count to the next.
        CSymbolFixture fresh(1, 2);
        CStaff* staff = fresh.Staff(0);
        for (CMeasure* measure : staff->Measures())
            measure->SetParam(CMeasure::kLineCount, c.strings);
        SetClefKind(*InsertClefInMeasure(*fresh.Measure(0, 0), 0, fresh.doc.NewObjectId()), kClefTablature);
        staff->RecomputeClefs();
        // Guards the setup: the staff counts as tablature through its clef once the clefs are
        // recomputed, and the conversion is meant to start from that state.
        ASSERT_TRUE(staff->IsTablatureStaff());
        const std::vector<uint8_t> before = fresh.Bytes();
        fresh.Act([&](CEditTransaction* t) { staff->ConvertToNormalUndoable(t, nullptr); });
        EXPECT_TRUE(fresh.GridHolds());
        EXPECT_EQ(fresh.Measure(0, 0)->GetStartClef()->GetKind(), c.clef);
        // Five lines replace the strings while the staff keeps its height. Six lines at spacing s
        // span 5s, so five lines need 5s / 4; four lines span 3s and give 3s / 4.
        EXPECT_EQ(fresh.Measure(1, 0)->GetLineCount(), 5);
        EXPECT_EQ(fresh.Measure(1, 0)->GetLineBase(), 0x8000);
        // Line distance scaled by (lines - 1) / 4.
        EXPECT_EQ(fresh.Measure(1, 0)->GetLineSpacing(), CMeasure::kDefaultLineSpacing * (c.strings - 1) / 4);
        // The clef, line count, base and spacing changes all belong to one step, so a single Undo
        // has to bring back every byte.
        ASSERT_EQ(fresh.History().Undo(), 1);
        EXPECT_EQ(fresh.Bytes(), before);
    }
}

TEST_F(StaffEdits, ConvertingToTablatureSetsLinesBaseTemplateAndTuning)
{
    struct Case {
        int strings;
        int32_t base;
        int32_t templ;
    };
    const int tunings[] = {40, 45, 50, 55, 59, 64};
    // Undo brings the key back for the next case.
    AddKey(grid.Measure(0, 0), 2, kSharpKind);
    // The base is 32768 + 5 - strings: 32769 for four, 32767 for six and 32771 for two. Six
    // strings take template 9, the two smaller counts 13.
    for (const Case c : {Case{4, 32769, 13}, Case{6, 32767, 9}, Case{2, 32771, 13}}) {
        SCOPED_TRACE(c.strings);
        // Set directly, before the recorded edit, to give the conversion a name to clear; the own
        // name must come out empty below.
        Staff()->SetName("Guitar");
        bool done = false;
        ExpectUndoable([&](CEditTransaction* t) {
            done = Staff()->ConvertToTablatureUndoable(t, c.strings, tunings, false, nullptr);
        });
        EXPECT_TRUE(done);
        for (CMeasure* measure : Staff()->Measures()) {
            EXPECT_EQ(measure->GetLineCount(), c.strings);
            EXPECT_EQ(measure->GetLineBase(), c.base);
            // The inverse of the rule for normal notation, again keeping the height: six strings
            // get 4/5 of the default spacing, and two strings lie four times as far apart.
            EXPECT_EQ(measure->GetLineSpacing(), CMeasure::kDefaultLineSpacing * 4 / (c.strings - 1));
            EXPECT_EQ(measure->GetKeySignature(), nullptr);
        }
        EXPECT_TRUE(Staff()->IsTablatureStaff());
        EXPECT_EQ(Staff()->GetTemplateNumber(), c.templ);
        EXPECT_EQ(Staff()->GetOwnName(), "");
        const CClefChunk* clef = grid.Measure(0, 0)->GetStartClef();
        // The tuning list is read from its front, one entry per string. For four strings the last
        // two entries go unused.
        for (int string = 0; string < c.strings; ++string)
            EXPECT_EQ(clef->GetStringTuning(string), tunings[string]) << string;
        grid.History().Undo();
        // Drops the undone conversion before the name is changed outside the history, because a
        // redo would then start from a state it was not recorded on.
        grid.History().TruncateRedo();
        Staff()->SetName("");
    }
}

// The spacing rule divides by strings - 1, which is zero for a single string. The refusal has to
// come before anything is written, and the null tuning list is never needed.
TEST_F(StaffEdits, TablatureOfFewerThanTwoStringsIsRefused)
{
    for (int strings : {1, 0, -3}) {
        SCOPED_TRACE(strings);
        bool done = true;
        ExpectNoChange([&](CEditTransaction* t) {
            done = Staff()->ConvertToTablatureUndoable(t, strings, nullptr, false, nullptr);
        });
        EXPECT_FALSE(done);
    }
}

TEST_F(StaffEdits, PercussionDropsClefsAndKeysAndATablatureStaffTurnsNormalFirst)
{
    AddClef(grid.Measure(0, 0), kClefTablature);
    SetLines(Staff(), 4);
    AddKey(grid.Measure(1, 0), 2, kSharpKind);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->ConvertToPercussionUndoable(t, nullptr); });
    EXPECT_TRUE(Staff()->IsPercussionStaff());
    // The staff went in with four lines, so a count of five shows that it passed through normal
    // notation on its way to percussion.
    EXPECT_EQ(grid.Measure(1, 0)->GetLineCount(), 5);
    EXPECT_EQ(grid.Measure(1, 0)->GetKeySignature(), nullptr);
    // A staff that is already percussion is left alone, so the conversion can be repeated without
    // effect.
    ExpectNoChange([&](CEditTransaction* t) { Staff()->ConvertToPercussionUndoable(t, nullptr); });
}

// ------------------------------------------------------------ ossia and markers

TEST_F(StaffEdits, OssiaVisibilityFollowsTheOssiaPieces)
{
    CStaff* ossia = Staff(1);
    ossia->SetOssiaKind(CStaff::kOssiaBelow);
    // Bar 0 hidden with a piece, bar 1 shown without one, bar 2 shown with one.
    grid.Measure(0, 1)->SetShown(false);
    for (int system : {0, 2}) {
        // A plain test chunk with this tag is enough to count as an ossia piece. Its position is
        // set before the insertion, because std::move hands the chunk to the measure and leaves
        // the local pointer empty.
        auto piece = std::make_unique<CTestChunk>(grid.doc.NewObjectId(), MakeTag("oss~"));
        piece->SetXPosition(1000);
        grid.Measure(system, 1)->InsertChunk(std::move(piece));
    }
    grid.AddRest(grid.AddColumn(grid.Measure(1, 1), 4000), 0, 4);
    AddClef(grid.Measure(1, 1), kClefBass);
    bool answer = false;
    ExpectUndoable([&](CEditTransaction* t) { answer = ossia->UpdateOssiaVisibilityUndoable(t); });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(grid.Measure(0, 1)->IsShown());
    EXPECT_FALSE(grid.Measure(1, 1)->IsShown());
    // Hiding the bar also empties it, except for the clef: the column with the rest is gone and
    // one chunk remains.
    EXPECT_EQ(grid.Measure(1, 1)->GetChunkCount(), 1);
    EXPECT_TRUE(grid.Measure(1, 1)->HasChunkWithTag(CClefChunk::kTag));
    EXPECT_TRUE(grid.Measure(2, 1)->IsShown());
    // A staff that is no ossia answers true, and a null transaction is accepted for it.
    EXPECT_TRUE(Staff(0)->UpdateOssiaVisibilityUndoable(nullptr));
}

TEST_F(StaffEdits, ClearingAStaffClearsItsOssiaStavesToo)
{
    Staff(1)->SetOssiaKind(CStaff::kOssiaBelow);
    for (int staff : {0, 1})
        grid.AddRest(grid.AddColumn(grid.Measure(1, staff), 4000), 0, 4);
    // The span crosses a barline and has two parts to remove: its data in the staff's own list and
    // its end markers in the measures. Emptying the measures alone would leave the data behind.
    CHairpinChunkData::CreateHairpinUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 2000, 1);
    ExpectUndoable([&](CEditTransaction* t) { Staff(0)->ClearWithOssiaUndoable(t); });
    EXPECT_TRUE(Staff(0)->GetLongChunkData().empty());
    for (int system = 0; system < 3; ++system)
        for (int staff : {0, 1}) {
            EXPECT_FALSE(grid.Measure(system, staff)->IsShown());
            EXPECT_EQ(grid.Measure(system, staff)->GetChunkCount(), 0);
        }
}

// The sole column stands at 5000 in measure 1, so both markers settle one unit from it, at 4999
// and 5001. The opening marker has to change measure to get there.
TEST_F(StaffEdits, OuterMarkersMoveNextToTheFirstAndLastColumns)
{
    grid.AddRest(grid.AddColumn(grid.Measure(1, 0), 5000), 0, 4);
    CLongChunkData* wedge =
        CHairpinChunkData::CreateHairpinUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 20000, 1);
    ASSERT_NE(wedge, nullptr);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->FixOuterMarkersUndoable(t); });
    EXPECT_EQ(wedge->GetBegin()->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(wedge->GetBegin()->GetXPosition(), 4999);
    EXPECT_EQ(wedge->GetEnd()->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(wedge->GetEnd()->GetXPosition(), 5001);
}

// The staff has no column for the markers to stand next to. Both the span's data and its opening
// marker in the measure must go, or half a hairpin would remain.
TEST_F(StaffEdits, OuterMarkersOfASpanWithoutRoomDeleteIt)
{
    CHairpinChunkData::CreateHairpinUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(0, 0), 2000, 1);
    ASSERT_EQ(Staff()->GetLongChunkData().size(), 1u);
    ExpectUndoable([&](CEditTransaction* t) { Staff()->FixOuterMarkersUndoable(t); });
    EXPECT_TRUE(Staff()->GetLongChunkData().empty());
    EXPECT_FALSE(grid.Measure(0, 0)->HasChunkWithTag(MakeTag("dyn[")));
}

// ------------------------------------------------------------ arcs of older files

TEST(ArcShape, ControlPointsOfTiesAndSlurs)
{
    struct Case {
        const char* name;
        ArcPoint a, b;
        bool side, tie;
        ArcPoint first, second;
    };
    // The numbers fit a peak halfway along the chord and 0.4 of its length away. For the slur that
    // is (500, -400), and 0.13 of the way there from the first end gives (65, -52). For the tie it
    // is (50, -40), and 0.6 gives (30, -24). Swapping the ends swaps the two points but not the
    // side of the bend.
    const Case cases[] = {
        {"slur 1000 long", {0, 0}, {1000, 0}, false, false, {65, -52}, {935, -52}},
        {"tie 100 long", {0, 0}, {100, 0}, false, true, {30, -24}, {70, -24}},
        {"slur ends in the other order", {1000, 0}, {0, 0}, false, false, {935, -52}, {65, -52}},
        {"tie ends in the other order", {100, 0}, {0, 0}, false, true, {70, -24}, {30, -24}},
        {"side flag bends the other way", {0, 0}, {1000, 0}, true, false, {65, 52}, {935, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to values that no case expects, so a call that fails to write its results cannot
        // pass.
        ArcPoint first{-1, -1};
        ArcPoint second{-1, -1};
        EXPECT_TRUE(ComputeArcControlPoints(c.a, c.b, c.side, c.tie, first, second));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

// Ends that coincide give a chord without length or direction, so the call answers false and the
// caller's points keep their old values.
TEST(ArcShape, EqualEndsLeaveTheControlPoints)
{
    ArcPoint first{7, 8};
    ArcPoint second{9, 10};
    EXPECT_FALSE(ComputeArcControlPoints({50, 60}, {50, 60}, false, true, first, second));
    EXPECT_EQ(first, (ArcPoint{7, 8}));
    EXPECT_EQ(second, (ArcPoint{9, 10}));
}

TEST(ArcShape, TieFactorIsEasedBetweenATenthAndOne)
{
    // Chord 200: r = 0.7 eased to 0.1 + 0.6 * 0.4 / 0.9 = 0.3667; C = (100, -80).
    ArcPoint p1;
    ArcPoint p2;
    ASSERT_TRUE(ComputeArcBulge({0, 0}, {200, 0}, true, p1, p2));
    // The first point is 0.3667 * (100, -80) = (36.67, -29.33), and the second x is 200 - 36.67 =
    // 163.33. Fractions are cut off, not rounded, hence 36 and not 37.
    EXPECT_EQ(p1, (ArcPoint{36, -29}));
    EXPECT_EQ(p2, (ArcPoint{163, -29}));
}
