// Arpeggio chains and pedal marks with their visitors across a staff group.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "score/EnfTestScore.h"
#include "score/StaffGroups.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace {

// Grand-staff bits of a staff's bracketing: 0x100 makes it a member, 0x200 the top and 0x400 the
// bottom of the group. The low bits 1, 2 and 4 do the same for the barline group, and 0x10, 0x20
// and 0x40 for the bracket group. A value of 7 is therefore a barline group of a single staff.
constexpr int32_t kGrandStaffTop = 0x100 | 0x200;
constexpr int32_t kGrandStaffBottom = 0x100 | 0x400;

// A column at x with a quarter chord of the given steps (0 = bottom line).
CVerticalEventChunk* Chord(CSymbolFixture& grid, CMeasure* measure, int32_t x, std::vector<int> steps)
{
    CVerticalEventChunk* column = nullptr;
    grid.Act([&](CEditTransaction* t) {
        column = InsertVerticalEventUndoable(t, measure, x);
        CStemChunk* stem = GetOrInsertVoiceStem(t, column, 0, 4);
        // Steps are stored with 0x8000 added, so that those below the bottom line stay positive:
        // -2 becomes 0x7FFE.
        for (const int step : steps)
            InsertNoteUndoable(t, stem, kOwnStaffCode | (0x8000 + step));
    });
    return column;
}

// Takes the 0x8000 offset off again and sorts, so a test can compare plain step numbers whatever
// order the notes were collected in.
std::vector<int> StepsOf(const std::vector<CNoteChunk*>& notes)
{
    std::vector<int> steps;
    for (const CNoteChunk* note : notes)
        steps.push_back(note->GetStep() - 0x8000);
    std::sort(steps.begin(), steps.end());
    return steps;
}

// Three staves with the same chord at x 8000 in the first system, each with an arpeggio, linked
// from staff 0 down to staff 2. The lists hold plain pointers into the grid, so after a deletion a
// test has to fetch the arpeggios from their columns again.
class Arpeggios : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int staff = 0; staff < 3; ++staff)
            columns.push_back(Chord(grid, grid.Measure(0, staff), 8000, {0, 4, 7}));
        grid.Act([&](CEditTransaction* t) {
            for (CVerticalEventChunk* column : columns)
                arpeggios.push_back(InsertArpeggioUndoable(t, column, 0));
            arpeggios[0]->ConnectUndoable(t, arpeggios[1]);
            arpeggios[1]->ConnectUndoable(t, arpeggios[2]);
        });
    }

    CSymbolFixture grid{3, 2};
    std::vector<CVerticalEventChunk*> columns;
    std::vector<CArpeggioChunk*> arpeggios;
};

} // namespace

TEST_F(Arpeggios, AChainLinksTopToBottom)
{
    for (CArpeggioChunk* arpeggio : arpeggios)
        ASSERT_NE(arpeggio, nullptr);
    EXPECT_EQ(arpeggios[1]->GetAbove(), arpeggios[0]);
    EXPECT_EQ(arpeggios[1]->GetBelow(), arpeggios[2]);
    // GetChain lists from the top, even when asked of the bottom member.
    EXPECT_EQ(arpeggios[2]->GetChain(), arpeggios);
    EXPECT_EQ(arpeggios[0]->GetSpread(), 32);
    EXPECT_EQ(arpeggios[0]->GetVerticalEvent(), columns[0]);
    EXPECT_EQ(columns[0]->GetArpeggio(), arpeggios[0]);
    EXPECT_EQ(InsertArpeggioUndoable(&grid.Transaction(), columns[0], 0), nullptr);
    // The spread goes along the whole chain.
    grid.Act([&](CEditTransaction* t) { arpeggios[1]->ChangePropertyUndoable(t, 64); });
    for (CArpeggioChunk* arpeggio : arpeggios)
        EXPECT_EQ(arpeggio->GetSpread(), 64);
}

TEST_F(Arpeggios, DeletingTheLowerMemberDeletesTheChainAndUndoRestoresIt)
{
    std::vector<std::vector<uint8_t>> before;
    for (int staff = 0; staff < 3; ++staff)
        before.push_back(CSymbolFixture::Image(*grid.Measure(0, staff)));
    // Set without a transaction and after the images were taken. The undo of the deletion must
    // bring this extent back, so it is reset further down before the images can match.
    arpeggios[0]->SetExtent(12, 5);
    grid.Act([&](CEditTransaction* t) { arpeggios[2]->DeleteUndoable(t, 0); });
    for (CVerticalEventChunk* column : columns)
        EXPECT_EQ(column->GetArpeggio(), nullptr);
    grid.History().Undo();
    std::vector<CArpeggioChunk*> back;
    for (CVerticalEventChunk* column : columns)
        back.push_back(column->GetArpeggio());
    ASSERT_NE(back[0], nullptr);
    EXPECT_EQ(back[0]->GetBelow(), back[1]);
    EXPECT_EQ(back[1]->GetBelow(), back[2]);
    EXPECT_EQ(back[2]->GetAbove(), back[1]);
    EXPECT_EQ(back[0]->GetTop(), 12);
    EXPECT_EQ(back[0]->GetBottom(), 5);
    back[0]->SetExtent(CArpeggioChunk::kNoTop, 0);
    for (int staff = 0; staff < 3; ++staff)
        EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*grid.Measure(0, staff)), before[static_cast<std::size_t>(staff)]));
}

TEST_F(Arpeggios, DeletingAColumnTakesItsChainAndUndoBringsBoth)
{
    const std::vector<uint8_t> before = CSymbolFixture::Image(*grid.Measure(0, 1));
    grid.Act([&](CEditTransaction* t) { columns[1]->DeleteUndoable(t, 0); });
    EXPECT_EQ(columns[0]->GetArpeggio(), nullptr);
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*grid.Measure(0, 1)), before));
}

TEST_F(Arpeggios, DraggingTheBottomHandleAboveTheTopMovesTheTop)
{
    CArpeggioChunk* arpeggio = arpeggios[2];
    arpeggio->SetExtent(0x8008, 0x8002);
    CChunkDrag drag;
    drag.handle = 1;
    // The middle 16 bits of the position word hold the step: 0x08800A00 gives 0x800A. This is
    // above the top at 0x8008, so the top is pushed along and both ends meet.
    grid.Act([&](CEditTransaction* t) { arpeggio->ChangeBasePitch(drag, 0, 0x08800A00, t); });
    EXPECT_EQ(arpeggio->GetTop(), 0x800A);
    EXPECT_EQ(arpeggio->GetBottom(), 0x800A);
    drag.handle = 0;
    // The mirror case: the top goes to 0x8001, below the bottom at 0x800A, and pushes it down.
    grid.Act([&](CEditTransaction* t) { arpeggio->ChangeBasePitch(drag, 0, 0x08800100, t); });
    EXPECT_EQ(arpeggio->GetTop(), 0x8001);
    EXPECT_EQ(arpeggio->GetBottom(), 0x8001);
    grid.History().Undo();
    grid.History().Undo();
    EXPECT_EQ(arpeggio->GetTop(), 0x8008);
}

TEST(ArpeggioTwins, EachMemberHandsItsTwinTheHeadsInItsRange)
{
    CSymbolFixture grid(2, 1);
    CVerticalEventChunk* upper = Chord(grid, grid.Measure(0, 0), 5000, {2, 5, 9, 12, 14});
    CVerticalEventChunk* lower = Chord(grid, grid.Measure(0, 1), 5000, {-2, 0, 3, 6, 8});
    CArpeggioChunk* top = nullptr;
    CArpeggioChunk* bottom = nullptr;
    grid.Act([&](CEditTransaction* t) {
        top = InsertArpeggioUndoable(t, upper, 1);
        bottom = InsertArpeggioUndoable(t, lower, 1);
    });
    // The upper range is steps 5 to 12, the lower 0 to 6. Each chord has heads outside its range
    // at both ends, such as 2 and 14 in the upper one, so the checks show which limit is dropped.
    top->SetExtent(0x8000 + 12, 0x8000 + 5);
    bottom->SetExtent(0x8000 + 6, 0x8000);
    // Alone, each keeps its own range.
    EXPECT_EQ(StepsOf(top->CollectTwinNotes()), (std::vector<int>{5, 9, 12}));
    EXPECT_EQ(StepsOf(bottom->CollectTwinNotes()), (std::vector<int>{0, 3, 6}));
    grid.Act([&](CEditTransaction* t) { top->ConnectUndoable(t, bottom); });
    // Chained: the upper ignores its bottom, the lower its top; only the top plays.
    EXPECT_EQ(StepsOf(top->CollectTwinNotes()), (std::vector<int>{2, 5, 9, 12}));
    // The limits on the outside of the chain still hold: 14 stays out above 12, and -2 below 0.
    EXPECT_EQ(StepsOf(bottom->CollectTwinNotes()), (std::vector<int>{0, 3, 6, 8}));
    EXPECT_TRUE(bottom->CollectPlayedNotes().empty());
    // The top member plays the four heads of each staff, 4 + 4 = 8; if the lower one returned its
    // own too, they would be played twice.
    EXPECT_EQ(top->CollectPlayedNotes().size(), 8u);
}

TEST_F(Arpeggios, AColumnMovesWithItsChainInOneStep)
{
    // Only the middle column is told to move; the other two follow through the arpeggio links, and
    // a single undo takes all three back.
    grid.Act([&](CEditTransaction* t) { columns[1]->MoveUndoable(t, 12000); });
    for (CVerticalEventChunk* column : columns)
        EXPECT_EQ(column->GetXPosition(), 12000);
    grid.History().Undo();
    for (CVerticalEventChunk* column : columns)
        EXPECT_EQ(column->GetXPosition(), 8000);
    // A neighbour of one member limits the whole chain.
    Chord(grid, grid.Measure(0, 2), 12000, {1});
    int32_t use = 0;
    // The new chord stands on staff 2 only, yet the move of the staff 0 column to its x is
    // refused. The allowed position comes back in use, here the 8000 where the column already is.
    EXPECT_FALSE(columns[0]->ClampMove(12000, &use));
    EXPECT_EQ(use, 8000);
}

TEST_F(Arpeggios, ConnectingAcrossSystemsFails)
{
    CVerticalEventChunk* other = Chord(grid, grid.Measure(1, 0), 8000, {3});
    CArpeggioChunk* single = nullptr;
    grid.Act([&](CEditTransaction* t) { single = InsertArpeggioUndoable(t, other, 0); });
    grid.Act([&](CEditTransaction* t) { arpeggios[2]->ConnectUndoable(t, single); });
    EXPECT_EQ(arpeggios[2]->GetBelow(), nullptr);
    EXPECT_EQ(single->GetAbove(), nullptr);
}

TEST(ArpeggioLinks, OnlyPairsNamingEachOtherLink)
{
    // Three arpeggios whose stored links form a cycle and a one-sided claim.
    CArpeggioChunk a(1, 0), b(2, 0), c(3, 0);
    // Builds the stored record by hand, in the order in which Read takes it, so that links can be
    // given which ConnectUndoable was not asked to make. above and below are ids, with 0 for no
    // neighbour.
    const auto load = [](CArpeggioChunk& arpeggio, int32_t above, int32_t below) {
        CEnfWriteStream stream;
        stream.WriteI32(0);
        stream.WriteI32(above);
        stream.WriteI32(below);
        stream.WriteU8(0);
        stream.WriteI32(CArpeggioChunk::kNoTop);
        stream.WriteI32(0);
        stream.WriteU8(32);
        CEnfReadStream read(stream.Bytes(), 586);
        arpeggio.Read(read);
    };
    load(a, 3, 2); // a says: above c, below b
    load(b, 1, 3); // b: above a, below c
    load(c, 2, 1); // c: above b, below a
    // All nine ordered pairs are offered, each member with itself included. Read only brings in
    // the ids; the pointers come from these calls.
    for (CArpeggioChunk* x : {&a, &b, &c})
        for (CArpeggioChunk* y : {&a, &b, &c})
            x->Link(y);
    // Whatever links, every walk ends and lists each member once.
    for (CArpeggioChunk* x : {&a, &b, &c}) {
        const std::vector<CArpeggioChunk*> chain = x->GetChain();
        // The ids close a ring from a to b to c and back to a, so a walk without a stop would not
        // end. The bounds leave open which of the links were made.
        EXPECT_LE(chain.size(), 3u);
        EXPECT_EQ(std::count(chain.begin(), chain.end(), x), 1);
        x->SetLinkedProperty(40);
        EXPECT_GE(x->GetChainAccidentalWidth(true, true), 2);
    }
    CArpeggioChunk self(4, 0);
    load(self, 4, 4);
    self.Link(&self);
    EXPECT_EQ(self.GetAbove(), nullptr);
    EXPECT_EQ(self.GetBelow(), nullptr);
    CArpeggioChunk lonely(5, 0);
    load(lonely, 0, 1); // a does not name it
    lonely.Link(&a);
    EXPECT_EQ(lonely.GetBelow(), nullptr);
}

// ---------------------------------------------------------------- pedals

namespace {

// Staves 0 and 1 form a grand staff, staff 2 stands apart. A pedal mark on one staff of the group
// gets a visitor on the other, a chunk in that staff's measure that carries the same kind, x and
// controller events.
class Pedals : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.Staff(0)->SetBracketing(7 | kGrandStaffTop);
        grid.Staff(1)->SetBracketing(7 | kGrandStaffBottom);
    }

    CSymbolFixture grid{3, 2};
};

} // namespace

TEST_F(Pedals, APressOnTheUpperStaffVisitsTheLowerOne)
{
    CPedalChunk* pedal = InsertPedalUndoable(nullptr, grid.Measure(0, 0), 1, 5000);
    ASSERT_NE(pedal, nullptr);
    ASSERT_EQ(pedal->GetVisitors().size(), 1u);
    CVisitingPedalChunk* visitor = pedal->GetVisitors()[0];
    EXPECT_EQ(visitor->GetMeasure(), grid.Measure(0, 1));
    EXPECT_EQ(visitor->GetKind(), 1);
    EXPECT_EQ(visitor->GetXPosition(), 5000);
    // The step in this word is 0x7FF9, seven below the bottom line.
    EXPECT_EQ(pedal->GetPositionWord(), 0x087FF900);
    // Mark and visitor send the same events through the shared interface. A press gives each of
    // the four voices a 0 and then a 127, so event 5 is voice 2 with value 127. Controller 64 is
    // the MIDI sustain pedal.
    for (const IControlChange* events : {static_cast<IControlChange*>(pedal), static_cast<IControlChange*>(visitor)}) {
        ASSERT_EQ(events->GetEventCount(), 8);
        EXPECT_EQ(events->GetControllerNumber(), 64);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(events->GetEventVoice(i), i / 2);
            EXPECT_EQ(events->GetEventValue(i), i % 2 == 1 ? 127 : 0);
        }
    }
    CPedalChunk release(99, 0);
    EXPECT_EQ(release.GetEventCount(), 4);
    EXPECT_EQ(release.GetEventVoice(3), 3);
    EXPECT_EQ(release.GetEventValue(1), 0);
    EXPECT_EQ(release.GetWidth(), 2);
    // The third staff is in no group: no visitor there.
    EXPECT_EQ(pedal->FindVisitor(grid.Staff(2)), nullptr);
    // Visitors are never stored.
    const std::vector<uint8_t> image = CSymbolFixture::Image(*grid.Measure(0, 1));
    EXPECT_EQ(std::search(image.begin(), image.end(), std::begin("pdv~"), std::begin("pdv~") + 4), image.end());
}

TEST_F(Pedals, VisitorsFollowMovesAndLeaveWithTheirStaff)
{
    CPedalChunk* pedal = InsertPedalUndoable(nullptr, grid.Measure(0, 1), 0, 5000);
    ASSERT_EQ(pedal->GetVisitors().size(), 1u);
    // The mark is on the lower staff this time, so the visitor goes up.
    EXPECT_EQ(pedal->GetVisitors()[0]->GetMeasure(), grid.Measure(0, 0));
    grid.Act([&](CEditTransaction* t) { pedal->MoveUndoable(t, 9000); });
    EXPECT_EQ(pedal->GetVisitors()[0]->GetXPosition(), 9000);
    grid.History().Undo();
    EXPECT_EQ(pedal->GetVisitors()[0]->GetXPosition(), 5000);

    // Staff 0 leaves the grand staff. RelinkPedals is then called on the measure that holds the
    // mark, not on the one with the visitor.
    grid.Staff(0)->SetBracketing(7);
    grid.Measure(0, 1)->RelinkPedals();
    EXPECT_TRUE(pedal->GetVisitors().empty());
    EXPECT_EQ(grid.Measure(0, 0)->GetChunkCount(), 0);

    grid.Staff(0)->SetBracketing(7 | kGrandStaffTop);
    grid.Measure(0, 1)->RelinkPedals();
    ASSERT_EQ(pedal->GetVisitors().size(), 1u);
    // Deleting the mark takes its visitor; undo brings both.
    grid.Act([&](CEditTransaction* t) { pedal->DeleteUndoable(t, 0); });
    EXPECT_EQ(grid.Measure(0, 0)->GetChunkCount(), 0);
    grid.History().Undo();
    // The mark is looked up by its tag again instead of through pedal, which dates from before the
    // deletion.
    auto* back = static_cast<CPedalChunk*>(grid.Measure(0, 1)->FindFirstChunk(CPedalChunk::kTag));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVisitors().size(), 1u);
}

TEST_F(Pedals, AMarkWithoutAGroupHasNoVisitors)
{
    CPedalChunk* pedal = InsertPedalUndoable(nullptr, grid.Measure(1, 2), 1, 100);
    EXPECT_TRUE(pedal->GetVisitors().empty());
    EXPECT_EQ(grid.Measure(1, 1)->GetChunkCount(), 0);
}

// ---------------------------------------------------------------- staff groups

TEST(StaffGroups, ConnectionNeedsEveryStaffBetweenToBeAMember)
{
    CSymbolFixture grid(3, 1);
    grid.Staff(0)->SetBracketing(7 | kGrandStaffTop);
    // The middle staff lacks 0x100, so the run of members from top to bottom is broken and the
    // connection fails in both directions.
    grid.Staff(1)->SetBracketing(7);
    grid.Staff(2)->SetBracketing(7 | kGrandStaffBottom);
    EXPECT_FALSE(grid.Staff(0)->IsConnectedTo(grid.Staff(2)));
    EXPECT_FALSE(grid.Staff(2)->IsConnectedTo(grid.Staff(0)));
    grid.Staff(1)->SetBracketing(7 | 0x100);
    EXPECT_TRUE(grid.Staff(0)->IsConnectedTo(grid.Staff(2)));
    EXPECT_TRUE(grid.Staff(2)->IsConnectedTo(grid.Staff(0)));
    EXPECT_TRUE(grid.Staff(1)->IsConnectedTo(grid.Staff(1)));
    // The top does not reach up, the bottom not down.
    EXPECT_FALSE(grid.Staff(0)->IsConnectedTo(nullptr));
    grid.Staff(0)->SetBracketing(7);
    EXPECT_FALSE(grid.Staff(0)->IsConnectedTo(grid.Staff(1)));
    EXPECT_FALSE(grid.Staff(0)->IsConnectedTo(grid.Staff(0)));
}

TEST(StaffGroups, AStaffBelowTheSecondTakesTheLastBit)
{
    CSymbolFixture grid(2, 1);
    // The model is built with two entries, before the new staff exists, and learns of it through
    // InsertStaff, which gets the index, the staff and a neighbour.
    CStaffGroupModel model(*grid.part);
    ASSERT_EQ(model.GetEntryCount(), 2);
    CStaff* added = grid.Manager().InsertStaffUndoable(nullptr, CStaff::kNormalStaff, 2);
    ASSERT_NE(added, nullptr);
    model.InsertStaff(2, added, grid.Staff(1));
    EXPECT_EQ(model.GetFlags(0), 0x7);
    // Staff 1 was a group by itself with 7; it hands its end bit 0x4 to the new staff and keeps
    // 0x1 and 0x2, so the two now form one group.
    EXPECT_EQ(model.GetFlags(1), 0x1 | 0x2);
    EXPECT_EQ(model.GetFlags(2), 0x1 | 0x4);
    // Normalising well-formed flags changes nothing.
    CStaffGroupModel copy = model;
    copy.NormaliseAll();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(copy.GetFlags(i), model.GetFlags(i));
    // Applying changes the staves in one labelled step that undo takes back.
    model.Apply(&grid.Transaction());
    EXPECT_EQ(grid.Staff(1)->GetBracketing(), 0x3);
    EXPECT_EQ(added->GetBracketing(), 0x5);
    grid.History().Undo();
    EXPECT_EQ(grid.Staff(1)->GetBracketing(), 7);
    // The staff itself stays, since it was inserted without a transaction; only its flags go back
    // to 7.
    EXPECT_EQ(added->GetBracketing(), 7);
}

TEST(StaffGroups, AnOssiaAboveABracketGroupFormsABarlineGroupOfItsOwn)
{
    for (const int kind : {CStaff::kOssiaAbove, CStaff::kNormalStaff}) {
        CSymbolFixture grid(2, 1);
        grid.Staff(0)->SetBracketing(0x1 | 0x2 | 0x10 | 0x20);
        grid.Staff(1)->SetBracketing(0x1 | 0x4 | 0x10 | 0x40);
        // Taken before the insert at index 0, after which the index of this staff changes.
        CStaff* first = grid.Staff(0);
        CStaffGroupModel model(*grid.part);
        CStaff* added = grid.Manager().InsertStaffUndoable(nullptr, kind, 0);
        ASSERT_NE(added, nullptr);
        model.InsertStaff(0, added, first);
        if (kind == CStaff::kOssiaAbove) {
            EXPECT_EQ(model.GetFlags(0), 0x7);
            EXPECT_EQ(model.GetFlags(1), 0x1 | 0x2 | 0x10 | 0x20);
        } else {
            // A normal staff joins both groups at their top.
            EXPECT_EQ(model.GetFlags(0), 0x1 | 0x2 | 0x10 | 0x20);
            EXPECT_EQ(model.GetFlags(1), 0x1 | 0x10);
        }
    }
}

TEST(StaffGroups, NormalisingAddsMissingEnds)
{
    CSymbolFixture grid(3, 1);
    grid.Staff(0)->SetBracketing(0x100);
    grid.Staff(1)->SetBracketing(0x100);
    grid.Staff(2)->SetBracketing(0x100 | 0x200);
    CStaffGroupModel model(*grid.part);
    model.Normalise(kGrandStaffGroup);
    EXPECT_EQ(model.GetFlags(0), 0x100 | 0x200);
    // Staff 2 carries a top bit, so a new group starts there. Staff 1 must then close the first
    // group and gets 0x400, while staff 2, alone in its group, gets a bottom bit of its own.
    EXPECT_EQ(model.GetFlags(1), 0x100 | 0x400);
    EXPECT_EQ(model.GetFlags(2), 0x100 | 0x200 | 0x400);
    // An unchanged model records nothing but still opens and ends its step.
    CStaffGroupModel same(*grid.part);
    const bool couldUndo = grid.History().CanUndo();
    // This model was read from the staves, which the first one left unchanged because it was not
    // applied.
    same.Apply(&grid.Transaction());
    EXPECT_EQ(grid.History().CanUndo(), couldUndo);
}
