/*
 * Exercises the timing of a measure on a small grid of staves and bars. Tests fill a measure with
 * columns of rests at rising x, let RecomputeDurations derive each column's start and the
 * measure's duration, and compare these with hand-worked ticks, where a quarter lasts 43008.
 * CheckDurations then judges the result against the bar. Other groups cover moving rests between
 * voices along a staff, walking the column list, and batches that put off the timing. Recomputing
 * comes after all columns are in, because the expected times depend on the neighbours.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "GridFixture.h"
#include "score/edit/MeasureOperations.h"
#include "score/MeasureTimingBatch.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// A column at x holding rests of the given codes in the given slots.
CVerticalEventChunk* AddColumn(CGridFixture& grid, CMeasure& measure, int32_t x,
                               std::initializer_list<std::pair<int, int>> slotsAndCodes)
{
    // The measure takes ownership at InsertChunk, so the local smart pointer is empty afterwards
    // and the returned pointer is the one to work with.
    auto column = std::make_unique<CVerticalEventChunk>(grid.doc.NewObjectId());
    column->SetXPosition(x);
    auto* inserted = static_cast<CVerticalEventChunk*>(measure.InsertChunk(std::move(column)));
    for (const auto& [slot, code] : slotsAndCodes) {
        // Declared with the base type because AddMember gets the smart pointer as an lvalue; a
        // unique_ptr to CRestChunk could not bind to a non-const reference to this type. The slot
        // is given twice, to the rest itself and to the column, and both must agree.
        std::unique_ptr<CDurationChunk> rest =
            std::make_unique<CRestChunk>(grid.doc.NewObjectId(), code, 0);
        rest->SetVoiceSlot(slot);
        inserted->AddMember(rest, slot);
    }
    return inserted;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, not the
// calling test.
void SetTime(CGridFixture& grid, int system, int numerator, int denominator)
{
    CTimeSignatureChunk* time = InsertTimeSignatureAtSystem(*grid.System(system), grid.doc.NewObjectId());
    ASSERT_NE(time, nullptr);
    time->SetTime(numerator, denominator, false);
}

} // namespace

class MeasureTiming : public ::testing::Test {
protected:
    // The grid must stay declared before the reference, which is bound to a measure inside it.
    // Each test gets a fresh fixture, so no columns carry over.
    CGridFixture grid{1, 1};
    CMeasure& measure = *grid.Measure(0, 0);
};

TEST_F(MeasureTiming, WholeRestAloneFillsAShorterBar)
{
    // A 3/4 bar is 3 * 43008 = 129024 ticks, which is 0x1F800. A whole note would last 4 * 43008 =
    // 172032, so the expected duration shows that the lone rest takes the bar's length instead of
    // its own.
    SetTime(grid, 0, 3, 4);
    ASSERT_EQ(measure.GetBarLength(), 0x1F800);
    CVerticalEventChunk* column = AddColumn(grid, measure, 16384, {{0, 2}});
    measure.RecomputeDurations(false);
    EXPECT_EQ(column->GetTime(), 0);
    EXPECT_EQ(measure.GetDuration(), 0x1F800);
    // Starts as true so that the check has to clear it; with false, a call that never wrote the
    // flag would pass too.
    bool notice = true;
    EXPECT_FALSE(measure.CheckDurations(notice));
    EXPECT_FALSE(notice);
    EXPECT_FALSE(measure.IsWrongDuration());
}

TEST_F(MeasureTiming, VoicesFollowEachOther)
{
    // Code 4 lasts 43008 ticks and code 5 half of that, 21504. The second column therefore starts
    // at 43008 and ends at 64512, where the third begins in slot 1, and the measure ends at 64512
    // + 43008 = 107520.
    CVerticalEventChunk* first = AddColumn(grid, measure, 1000, {{0, 4}});
    CVerticalEventChunk* second = AddColumn(grid, measure, 9000, {{0, 5}});
    // A voice not used before starts when the shortest voice of the column before ends.
    CVerticalEventChunk* third = AddColumn(grid, measure, 15000, {{1, 4}});
    measure.RecomputeDurations(false);
    EXPECT_EQ(first->GetTime(), 0);
    EXPECT_EQ(second->GetTime(), 43008);
    EXPECT_EQ(third->GetTime(), 43008 + 21504);
    EXPECT_EQ(measure.GetDuration(), 43008 + 21504 + 43008);
}

TEST_F(MeasureTiming, FourTicksShortIsNotWrongFiveIs)
{
    SetTime(grid, 0, 4, 4);
    ASSERT_TRUE(grid.System(0)->GetPlaybackSwitch());
    CVerticalEventChunk* last = nullptr;
    for (int beat = 0; beat < 4; ++beat)
        last = AddColumn(grid, measure, 1000 + 8000 * beat, {{0, 4}});
    measure.RecomputeDurations(false);
    EXPECT_FALSE(measure.IsWrongDuration());
    // The last quarter starts at 129024 and ends at 172032, exactly the 4/4 bar, so the shift set
    // below is the whole deviation.
    ASSERT_EQ(last->GetTime(), 3 * 43008);

    struct Case {
        int32_t shortBy;
        bool wrong;
    };
    // The two cases sit on either side of the tolerance: a deviation of 4 ticks still passes, 5 is
    // reported as wrong.
    for (const Case c : {Case{4, false}, Case{5, true}}) {
        SCOPED_TRACE(c.shortBy);
        last->SetGraceShift(c.shortBy);
        bool notice = false;
        EXPECT_EQ(measure.CheckDurations(notice), c.wrong);
    }
}

TEST_F(MeasureTiming, NoTimeSignatureOnlyRaisesTheNotice)
{
    AddColumn(grid, measure, 1000, {{0, 4}});
    CVerticalEventChunk* second = AddColumn(grid, measure, 9000, {{0, 4}});
    measure.RecomputeDurations(false);
    // A shift of 100 is far beyond the 4 ticks tolerated under a time signature, yet with none set
    // the return value stays false and only the flag reports it.
    second->SetGraceShift(100);
    bool notice = false;
    EXPECT_FALSE(measure.CheckDurations(notice));
    EXPECT_TRUE(notice);
}

TEST_F(MeasureTiming, TimeAndPositionInterpolateIn64Bits)
{
    // With no columns the whole bar is one span, 172032 ticks over 32768 units of x. 170000 *
    // 32768 / 172032 is 32380.95, cut to 32380. The product is about 5.57 thousand million, which
    // would overflow 32 bits.
    EXPECT_EQ(measure.TimeToPosition(170000), 32380);
    EXPECT_EQ(measure.PositionAtTime(86016), 16384);

    CVerticalEventChunk* column = AddColumn(grid, measure, 16384, {});
    // The time is set by hand, without recomputing, to make a fixed point in mid-bar: x 16384 at
    // 86016. Time 129024 is halfway from there to the bar's end, so x is 16384 + 8192 = 24576.
    column->SetTime(86016);
    // After the last column towards x 32768 at the bar length.
    EXPECT_EQ(measure.TimeToPosition(129024), 24576);
    EXPECT_EQ(measure.TimeToPosition(43008), 8192);
    EXPECT_EQ(measure.PositionAtTime(86016), 16384);
    EXPECT_EQ(measure.PositionAtTime(129024), 24576);
}

// Fixture of one long staff on which every bar holds a rest that sits in one slot but is pinned to
// another. Reassigning a bar moves its rest to slot 1, so whether a bar has voice 1 tells if the
// pass reached it.
class VoiceReassignment : public ::testing::Test {
protected:
    static constexpr int kBars = 400;
    CGridFixture grid{1, kBars};

    // Every bar gets a column whose rest in slot 0 is pinned to voice 2 (slot 1).
    void PinRests()
    {
        for (int bar = 0; bar < kBars; ++bar) {
            CVerticalEventChunk* column = AddColumn(grid, *grid.Measure(bar, 0), 100, {{0, 4}});
            // Voices count from zero here, so 1 names the second voice. Until a reassignment runs,
            // the rest stays in slot 0 and MovedIn answers false.
            column->GetVoiceChunk(0)->SetPermanentVoice(1);
        }
    }
    bool MovedIn(int bar) { return grid.Measure(bar, 0)->HasVoice(1); }
};

TEST_F(VoiceReassignment, TravelsToTheEndOfTheStaffWithoutRecursion)
{
    PinRests();
    // The pass begins in the measure it is called on and runs on to bar 399, so bar 99 just before
    // it must stay as it was. Bar 100 and the last bar mark the two ends of the stretch.
    grid.Measure(100, 0)->ReassignVoices(nullptr, false, false);
    EXPECT_FALSE(MovedIn(99));
    EXPECT_TRUE(MovedIn(100));
    EXPECT_TRUE(MovedIn(kBars - 1));
    EXPECT_TRUE(grid.GridHolds());
}

TEST_F(VoiceReassignment, HereStaysInTheMeasureAndTablatureIsLeftAlone)
{
    PinRests();
    // Bar 11 is pinned just like bar 10, so it would show a pass that went on to the following
    // measure.
    grid.Measure(10, 0)->ReassignVoicesHere(nullptr);
    EXPECT_TRUE(MovedIn(10));
    EXPECT_FALSE(MovedIn(11));

    auto clef = std::make_unique<CClefChunk>(grid.doc.NewObjectId());
    clef->SetKind(kClefTablature);
    CMeasure& first = *grid.Measure(0, 0);
    // The clef stands in bar 0 while the reassignment below starts in bar 20. Bar 20 is left alone
    // only if the tablature context has been carried along the staff to it.
    first.ApplyClefContext(static_cast<CClefChunk*>(first.InsertChunk(std::move(clef))));
    ASSERT_TRUE(first.IsTablature());
    grid.Measure(20, 0)->ReassignVoices(nullptr, false, false);
    EXPECT_FALSE(MovedIn(20));
}

// Walks from a column: columns sharing an x keep their list order, and a
// column whose x changed before the list was sorted again is still found.
TEST_F(MeasureTiming, ColumnWalksFollowTheListAtOneXAndOutOfOrder)
{
    CVerticalEventChunk* a = AddColumn(grid, measure, 1000, {{0, 4}});
    CVerticalEventChunk* b = AddColumn(grid, measure, 5000, {{1, 4}});
    CVerticalEventChunk* c = AddColumn(grid, measure, 5000, {{0, 4}, {1, 4}});
    CVerticalEventChunk* d = AddColumn(grid, measure, 9000, {{0, 4}});
    const std::vector<CVerticalEventChunk*> order{a, b, c, d};
    // Run twice, before and after a column's x is changed, and must give the same answers both
    // times. Every neighbour is checked in both directions, with null at the two ends.
    auto walk = [&] {
        for (std::size_t i = 0; i < order.size(); ++i) {
            CVerticalEventChunk* next = i + 1 < order.size() ? order[i + 1] : nullptr;
            CVerticalEventChunk* previous = i > 0 ? order[i - 1] : nullptr;
            EXPECT_TRUE(measure.ContainsChunk(order[i]));
            EXPECT_EQ(measure.FindNextChunk(order[i], CVerticalEventChunk::kTag), next);
            EXPECT_EQ(measure.FindPreviousChunk(order[i], CVerticalEventChunk::kTag), previous);
            EXPECT_EQ(measure.FindNextVerticalEvent(order[i]), next);
            EXPECT_EQ(measure.FindPreviousVerticalEvent(order[i]), previous);
        }
        // Voice 1 is in b and c only; the other members follow in slot order.
        EXPECT_EQ(measure.FindNextVoiceChunk(a->GetVoiceChunk(0), 1), b->GetVoiceChunk(1));
        EXPECT_EQ(measure.FindNextVoiceChunk(b->GetVoiceChunk(1), 1), c->GetVoiceChunk(1));
        EXPECT_EQ(measure.FindNextVoiceChunk(c->GetVoiceChunk(1), 1), nullptr);
        // The starting rest need not be in the voice searched for: d has nothing in slot 1, and
        // the walk still finds the member of c.
        EXPECT_EQ(measure.FindPreviousVoiceChunk(d->GetVoiceChunk(0), 1), c->GetVoiceChunk(1));
        // Skips b, which has no member in slot 0, and goes on to a.
        EXPECT_EQ(measure.FindPreviousVoiceChunk(c->GetVoiceChunk(0), 0), a->GetVoiceChunk(0));
        EXPECT_EQ(measure.FindNextDurationChunk(b->GetVoiceChunk(1)), c->GetVoiceChunk(0));
        EXPECT_EQ(measure.FindNextDurationChunk(c->GetVoiceChunk(0)), c->GetVoiceChunk(1));
        EXPECT_EQ(measure.FindNextDurationChunk(c->GetVoiceChunk(1)), d->GetVoiceChunk(0));
    };
    walk();
    // Columns b and c share x 5000; the last argument chooses between the first and the last of
    // them.
    EXPECT_EQ(measure.FindVerticalEventAtX(5000, false, false), b);
    EXPECT_EQ(measure.FindVerticalEventAtX(5000, false, true), c);

    // Moved without a sort: the list keeps its order until it is sorted again.
    b->SetXPosition(7000);
    // The list now runs 1000, 7000, 5000, 9000. A lookup that relied on ascending x could miss b
    // or stop too early.
    walk();
    // This column was never inserted but has the same x as c, so a match by position alone would
    // wrongly find it.
    CVerticalEventChunk stranger(grid.doc.NewObjectId());
    stranger.SetXPosition(5000);
    EXPECT_FALSE(measure.ContainsChunk(&stranger));
    EXPECT_EQ(measure.FindNextChunk(&stranger, 0), nullptr);
    EXPECT_EQ(measure.FindNextVerticalEvent(&stranger), nullptr);
    EXPECT_EQ(measure.FindPreviousVerticalEvent(&stranger), nullptr);
    // Must be null: a unique_ptr to this stack object would try to delete it.
    EXPECT_EQ(measure.TakeChunk(&stranger), nullptr);
    // Ownership passes to the local pointer, which keeps b alive for the comparisons that follow.
    std::unique_ptr<CMeasureChunk> taken = measure.TakeChunk(b);
    EXPECT_EQ(taken.get(), b);
    EXPECT_FALSE(measure.ContainsChunk(b));
    EXPECT_EQ(measure.FindNextVerticalEvent(a), c);
}

TEST_F(MeasureTiming, MeasureOfAStaffOutsideItsPartChecksOnlyTheBar)
{
    // A crafted file can give a measure a staff its part does not list; the
    // staff index then answers "none" and must not bound a walk.
    CStaff stranger(999, nullptr);
    CMeasure& measure = *grid.Measure(0, 0);
    CStaff* ownStaff = measure.GetStaff();
    measure.SetStaff(&stranger);
    bool notice = false;
    EXPECT_FALSE(measure.CheckDurations(notice));
    // The own staff is put back before the local one goes out of scope, so the measure is not left
    // pointing at a destroyed object when the fixture is torn down.
    measure.SetStaff(ownStaff);
}

TEST_F(MeasureTiming, ABatchTimesEachNotedMeasureOnceWhenItEnds)
{
    CVerticalEventChunk* first = AddColumn(grid, measure, 1000, {{0, 4}});
    measure.RecomputeDurations(false);
    ASSERT_EQ(measure.GetDuration(), 43008);
    CVerticalEventChunk* second = nullptr;
    {
        // While a batch is open, RecomputeDurations only notes the measure. Batches nest, and the
        // end of the inner one times nothing; that waits for the outermost end or an explicit
        // flush.
        CMeasureTimingBatch outer;
        {
            CMeasureTimingBatch inner;
            second = AddColumn(grid, measure, 9000, {{0, 5}});
            measure.RecomputeDurations(false);
        }
        // Inside the outer batch the times are still the old ones.
        EXPECT_EQ(measure.GetDuration(), 43008);
        // A measure noted and then destroyed is left out.
        auto loose = std::make_unique<CMeasure>(grid.doc.NewObjectId());
        loose->RecomputeDurations(false);
        loose.reset();
        // A flush carries out what has been noted so far but leaves the batch open, so the eighth
        // added next is again only noted and the duration stays at 64512.
        CMeasureTimingBatch::Flush();
        EXPECT_EQ(measure.GetDuration(), 43008 + 21504);
        AddColumn(grid, measure, 15000, {{0, 5}});
        measure.RecomputeDurations(false);
        EXPECT_EQ(measure.GetDuration(), 43008 + 21504);
    }
    // Closing the outer batch has timed the third column as well: 43008 + 21504 + 21504 = 86016.
    EXPECT_EQ(first->GetTime(), 0);
    EXPECT_EQ(second->GetTime(), 43008);
    EXPECT_EQ(measure.GetDuration(), 43008 + 2 * 21504);
}

TEST_F(MeasureTiming, AColumnMovedPastAnotherIsTimedInItsNewPlace)
{
    CVerticalEventChunk* quarter = AddColumn(grid, measure, 1000, {{0, 4}});
    CVerticalEventChunk* eighth = AddColumn(grid, measure, 9000, {{0, 5}});
    measure.RecomputeDurations(false);
    ASSERT_EQ(eighth->GetTime(), 43008);
    // Moves the quarter from x 1000 past the eighth at 9000. No recompute call follows, so the
    // move itself must reorder and time the measure: the eighth now starts at 0 and the quarter
    // after its 21504 ticks.
    MoveMeasureChunk(*quarter, 12000);
    EXPECT_EQ(eighth->GetTime(), 0);
    EXPECT_EQ(quarter->GetTime(), 21504);
}
