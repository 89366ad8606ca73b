// The system record, its parameters, width and the setters that record operations.

#include <functional>

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/GridFixture.h"
#include "score/TestChunk.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/TimeSignature.h"

namespace system_test {

namespace {

// Appends most significant byte first, the order the reader expects: 5000 = 0x1388 becomes 00 00
// 13 88.
void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void Put16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// A system body with two measure ids, parameter 0 and the lock byte given.
std::vector<uint8_t> SystemBody(uint16_t param0, uint8_t lock)
{
    // The body is 53 bytes long: five words (0 to 19), the count (20), two measure ids (22 to 29),
    // the width (30), parameter 0 in two bytes (34), parameters 1 to 4 in four bytes each (36) and
    // the lock byte (52). Other tests cut or blank it at these offsets, so a changed field moves
    // them all.
    std::vector<uint8_t> body;
    Put32(body, 1);    // part
    Put32(body, 2);    // start barline
    Put32(body, 3);    // end barline
    Put32(body, 0);    // time signature
    Put32(body, 0);    // multi-rest
    Put16(body, 2);    // measure count
    Put32(body, 10);
    Put32(body, 11);
    Put32(body, 5000); // width
    Put16(body, param0);
    Put32(body, 1);
    Put32(body, 2);
    Put32(body, 3);
    Put32(body, 4);
    body.push_back(lock);
    return body;
}

// The body of the first record a write stream holds.
std::vector<uint8_t> FirstBody(const CEnfWriteStream& stream)
{
    const auto& bytes = stream.Bytes();
    // Bytes 4 and 5 hold the record's length, high byte first. The length includes the header,
    // which is why it is counted from the start of the stream and not from the start of the body.
    const uint32_t length = (uint32_t{bytes[4]} << 8) | bytes[5];
    return {bytes.begin() + kRecordHeaderSize, bytes.begin() + length};
}

} // namespace

TEST(SystemRecord, ReadsSignExtendedParameterAndAnyLockByte)
{
    CEnfReadStream stream(SystemBody(0xFFFF, 7), kNewestEnfVersion);
    CSystem system(5, 0, nullptr, -1);
    system.Read(stream);
    EXPECT_TRUE(stream.AtEnd());
    // Parameter 0 has only 16 bits in the file. 0xFFFF must be widened with its sign to -1, not to
    // 65535.
    EXPECT_EQ(system.GetParam(0), -1);
    // The lock byte is parameter 5. Any nonzero value, here 7, is reduced to 1 on reading.
    EXPECT_EQ(system.GetParam(5), 1);
    EXPECT_TRUE(system.GetLockToTimeSignature());
    EXPECT_EQ(system.GetWidth(), 5000);
    EXPECT_EQ(system.GetMeasureCount(), 2);
    // Before linking, the system has only the ids of its measures and barlines and keeps them as
    // pending.
    EXPECT_TRUE(system.IsPendingId(0, 11));
    EXPECT_TRUE(system.IsPendingId(2, 3));

    CEnfWriteStream written;
    system.WriteRecord(written);
    const std::vector<uint8_t> body = FirstBody(written);
    EXPECT_EQ(body.back(), 1); // the lock byte is written as 1
    // Parameter 0 goes back as its low 16 bits.
    std::vector<uint8_t> expected = SystemBody(0xFFFF, 1);
    // Unresolved ids are written as 0.
    std::fill(expected.begin(), expected.begin() + 12, 0);
    // Bytes 22 to 29 are the two measure ids. The range cleared above covers the part and both
    // barlines; the time signature and multi-rest words after it are 0 already.
    std::fill(expected.begin() + 22, expected.begin() + 30, 0);
    EXPECT_EQ(body, expected);
}

TEST(SystemRecord, ATruncatedRecordIsReportedNotOverread)
{
    std::vector<uint8_t> body = SystemBody(0, 1);
    // Thirty bytes end exactly behind the second measure id, so the first field that is missing is
    // the width.
    body.resize(30);
    CEnfReadStream stream(body, kNewestEnfVersion);
    CSystem system(5, 0, nullptr, -1);
    EXPECT_THROW(system.Read(stream), CCorruptFileError);
}

TEST(SystemRecord, AHugeMeasureCountIsNotTakenOnTrust)
{
    std::vector<uint8_t> body;
    Put32(body, 1);
    Put32(body, 2);
    Put32(body, 3);
    Put32(body, 0);
    Put32(body, 0);
    // 65535 ids would need 262140 bytes, and none follow. The count alone must not decide how much
    // is read.
    Put16(body, 0xFFFF); // far more ids than the record holds
    CEnfReadStream stream(body, kNewestEnfVersion);
    CSystem system(5, 0, nullptr, -1);
    EXPECT_THROW(system.Read(stream), CCorruptFileError);
}

TEST(SystemParams, WidthIsAtLeastOne)
{
    CSystem system(1, 0, nullptr, -1);
    for (const int32_t width : {0, -5}) {
        // Zero and negative widths are raised to 1, and the effective width follows.
        system.SetWidth(width);
        EXPECT_EQ(system.GetWidth(), 1);
        EXPECT_EQ(system.GetEffectiveWidth(), 1);
    }
    system.SetWidth(1000);
    // Scaling changes the effective width only: 1000 * 1.5 = 1500, while the stored width remains
    // 1000.
    system.ScaleWidth(1.5);
    EXPECT_EQ(system.GetEffectiveWidth(), 1500);
    EXPECT_EQ(system.GetWidth(), 1000);
}

TEST(SystemParams, NumbersOutsideTheListReadZero)
{
    CSystem system(1, 0, nullptr, -1);
    // Valid numbers run from 0 to 5. Setting 6 or -1 is ignored without an error, and reading them
    // gives 0.
    system.SetParam(6, 9);
    system.SetParam(-1, 9);
    EXPECT_EQ(system.GetParam(6), 0);
    EXPECT_EQ(system.GetParam(-1), 0);
    system.SetParam(5, 0);
    EXPECT_FALSE(system.GetLockToTimeSignature());
}

TEST(SystemParams, PlaybackSwitchFollowsTheDocumentSetting)
{
    CGridFixture grid(1, 1);
    CSystem* system = grid.System(0);
    EXPECT_TRUE(system->GetPlaybackSwitch());
    grid.doc.SetPrefInt(8321, 1);
    EXPECT_FALSE(system->GetPlaybackSwitch());
    // The setting goes back to 0 first, so that the second false can only come from parameter 5.
    // The switch is on only when the setting is 0 and the parameter is not.
    grid.doc.SetPrefInt(8321, 0);
    system->SetParam(5, 0);
    EXPECT_FALSE(system->GetPlaybackSwitch());
}

TEST(SystemParams, ChainedWidthFollowsBoundBarlines)
{
    CGridFixture grid(1, 3);
    for (int k = 0; k < 3; ++k)
        grid.System(k)->SetWidth(5000);
    EXPECT_EQ(grid.System(1)->GetChainedWidth(), 5000);
    // The value 2 on the end barline ties bar 1 to bar 2, so the chained width becomes 5000 +
    // 5000. Bar 2 sees the same tie from its side.
    grid.System(1)->GetEndBarline()->SetParam(CBarlineChunk::kParamLineBreak, 2);
    EXPECT_EQ(grid.System(1)->GetChainedWidth(), 10000);
    EXPECT_TRUE(grid.System(2)->IsJoinedToPrevious());
    grid.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 1);
    EXPECT_TRUE(grid.System(1)->StartsNewLine());
}

// ------------------------------------------------------------ undoable setters

class SystemSetters : public ::testing::Test {
protected:
    // One part of the score with a single staff and two bars. The framework builds a fresh fixture
    // for each TEST_F, so tests do not see each other's history.
    CGridFixture grid{1, 2};

    std::vector<uint8_t> Record(CSystem& system)
    {
        CEnfWriteStream stream;
        system.WriteRecord(stream);
        return stream.Bytes();
    }
};

TEST_F(SystemSetters, EachRecordsAndUndoRestoresTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(CSystem&, CEditTransaction&)> edit;
    };
    const Case cases[] = {
        {"parameter 3", [](CSystem& s, CEditTransaction& t) { s.SetParamUndoable(&t, 3, -4572); }},
        {"lock flag", [](CSystem& s, CEditTransaction& t) { s.SetParamUndoable(&t, 5, 0); }},
        {"width", [](CSystem& s, CEditTransaction& t) { s.ResizeUndoable(&t, 777); }},
        {"scale", [](CSystem& s, CEditTransaction& t) { s.ScaleUndoable(&t, 50); }},
        {"multi-rest", [](CSystem& s, CEditTransaction& t) { s.SetMultiRestUndoable(&t, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSystem& system = *grid.System(0);
        // Set directly and before the snapshot, so the record holds a nonzero parameter that none
        // of the edits addresses by number.
        system.SetParam(1, 300);
        const std::vector<uint8_t> before = Record(system);
        // All cases share one grid, so the number of steps is measured against the state before
        // the edit and not against a fixed 1.
        const int undoCount = grid.History().UndoCount();
        grid.Transaction().Begin(44113);
        c.edit(system, grid.Transaction());
        grid.Transaction().End();
        ASSERT_EQ(grid.History().UndoCount(), undoCount + 1);
        const std::vector<uint8_t> after = Record(system);
        EXPECT_NE(after, before);
        grid.History().Undo();
        EXPECT_EQ(Record(system), before);
        grid.History().Redo();
        EXPECT_EQ(Record(system), after);
        // Takes the redone edit back once more, so the next case starts from the same system.
        grid.History().Undo();
    }
}

TEST_F(SystemSetters, ScaleByHalfRecordsTheTruncatedWidth)
{
    CSystem& system = *grid.System(0);
    system.SetWidth(10669);
    grid.Transaction().Begin(44114);
    system.ScaleUndoable(&grid.Transaction(), 50);
    grid.Transaction().End();
    // Half of 10669 is 5334.5; the fraction is dropped and not rounded up.
    EXPECT_EQ(system.GetWidth(), 5334);
}

TEST_F(SystemSetters, ConsecutiveResizesMergeIntoOne)
{
    CSystem& system = *grid.System(0);
    system.SetWidth(1000);
    grid.Transaction().Begin(44114);
    system.ResizeUndoable(&grid.Transaction(), 1100);
    system.ResizeUndoable(&grid.Transaction(), 1200);
    grid.Transaction().End();
    // A single Undo takes back both resizes and returns to 1000, not to the 1100 in between.
    grid.History().Undo();
    EXPECT_EQ(system.GetWidth(), 1000);
}

TEST_F(SystemSetters, WithoutARecordingTransactionTheChangeIsMadeAtOnce)
{
    CSystem& system = *grid.System(0);
    // This transaction is never begun, and the two calls below pass none at all. In both
    // situations the setters act at once and the history stays empty.
    CEditTransaction direct(&grid.doc, nullptr, nullptr);
    system.ResizeUndoable(&direct, 4000);
    system.SetParamUndoable(nullptr, 2, 12);
    system.SetMultiRestUndoable(nullptr, 3);
    EXPECT_EQ(system.GetWidth(), 4000);
    EXPECT_EQ(system.GetParam(2), 12);
    EXPECT_EQ(system.GetMultiRest(), 3);
    EXPECT_EQ(grid.History().UndoCount(), 0);
}

// ------------------------------------------------------------ bar editing

namespace {

void Hide(CMeasure* measure)
{
    // Passes the measure's own system again, so only the shown flag changes; the measure keeps its
    // place in the grid.
    measure->SetSystem(measure->GetSystem(), false);
}

} // namespace

TEST(SystemEditing, ReorderingMovesShownMeasuresAndKeepsTheirOrder)
{
    CGridFixture grid(3, 1);
    CMeasure* first = grid.Measure(0, 0);
    CMeasure* second = grid.Measure(0, 1);
    CMeasure* hidden = grid.Measure(0, 2);
    Hide(hidden);
    grid.Transaction().Begin(44113);
    // The targets name a staff for each shown measure from top to bottom: the first goes to staff
    // 1, the second to staff 2, and the hidden one ends up on the free staff 0. The 2 is the
    // number of shown measures the caller expects.
    grid.System(0)->ReorderStavesUndoable({1, 2}, 2, &grid.Transaction(), 0);
    grid.Transaction().End();
    EXPECT_EQ(grid.Measure(0, 0), hidden);
    EXPECT_EQ(grid.Measure(0, 1), first);
    EXPECT_EQ(grid.Measure(0, 2), second);
    EXPECT_TRUE(grid.GridHolds());
    grid.History().Undo();
    EXPECT_EQ(grid.Measure(0, 0), first);
    EXPECT_EQ(grid.Measure(0, 2), hidden);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(SystemEditing, ReorderingRefusesTargetsThatCouldCycle)
{
    struct Case {
        const char* name;
        std::vector<int> targets;
        int expected;
    };
    // The list must rise strictly, stay within staves 0 to 2 and match the expected count. {1, 2}
    // with 2 is the accepted call of the test above; here the same targets are refused because 3
    // shown measures are expected and there are 2.
    for (const Case& c : {Case{"decreasing", {1, 0}, 2}, Case{"repeated", {1, 1}, 2},
                          Case{"beyond the staves", {1, 3}, 2}, Case{"count differs", {1, 2}, 3}}) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(3, 1);
        Hide(grid.Measure(0, 2));
        CMeasure* first = grid.Measure(0, 0);
        grid.System(0)->ReorderStavesUndoable(c.targets, c.expected, nullptr, 0);
        EXPECT_EQ(grid.Measure(0, 0), first);
        EXPECT_TRUE(grid.GridHolds());
    }
}

TEST(SystemEditing, ReorderingRunsOnWhileTheFollowingBarsFit)
{
    // Bars 0, 1 and 3 show staff 0 alone; bar 2 shows both staves: the run
    // from bar 0 stops at bar 2 and leaves bar 3 alone.
    CGridFixture grid(2, 4);
    for (int bar : {0, 1, 3})
        Hide(grid.Measure(bar, 1));
    // The measures are remembered by bar before the edit, so the checks follow the objects
    // themselves and not merely the shown flags.
    std::vector<CMeasure*> shown;
    for (int bar = 0; bar < 4; ++bar)
        shown.push_back(grid.Measure(bar, 0));
    grid.Transaction().Begin(44102);
    grid.System(0)->ReorderStavesUndoable({1}, 1, &grid.Transaction(), 8);
    grid.Transaction().End();
    EXPECT_EQ(grid.Measure(0, 1), shown[0]);
    EXPECT_EQ(grid.Measure(1, 1), shown[1]);
    EXPECT_EQ(grid.Measure(2, 0), shown[2]);
    EXPECT_EQ(grid.Measure(3, 0), shown[3]);
    EXPECT_TRUE(grid.GridHolds());
    // The whole run is one step, so a single Undo puts every bar back.
    grid.History().Undo();
    for (int bar = 0; bar < 4; ++bar)
        EXPECT_EQ(grid.Measure(bar, 0), shown[static_cast<std::size_t>(bar)]);
}

TEST(SystemEditing, ReorderingRunsOverTwelveThousandBarsWithoutDeepCalls)
{
    // The run is a loop: a call per bar would exhaust the stack here under ASan.
    constexpr int kBars = 12000;
    CGridFixture grid(2, kBars);
    for (int bar = 0; bar < kBars; ++bar)
        Hide(grid.Measure(bar, 1));
    // The last bar is watched because it is reached only if the run passes through all the others.
    CMeasure* last = grid.Measure(kBars - 1, 0);
    grid.System(0)->ReorderStavesUndoable({1}, 1, nullptr, 8);
    EXPECT_EQ(grid.Measure(kBars - 1, 1), last);
    EXPECT_FALSE(grid.Measure(kBars - 1, 0)->IsShown());
}

TEST(SystemEditing, StackingPutsTheShownStavesUnderTheOtherBar)
{
    CGridFixture grid(2, 2);
    // Bar 0 shows staff 0 only; bar 1 shows staff 0 only: stacking bar 1 into bar 0
    // puts its measure on staff 1 of bar 0.
    Hide(grid.Measure(0, 1));
    Hide(grid.Measure(1, 1));
    CMeasure* moving = grid.Measure(1, 0);
    grid.Transaction().Begin(44113);
    EXPECT_TRUE(grid.System(1)->StackIntoUndoable(grid.System(0), &grid.Transaction()));
    grid.Transaction().End();
    ASSERT_EQ(grid.Manager().GetSystemCount(), 1);
    // The comparison uses the id and does not demand the same object. It reads the moved measure
    // after its bar has gone, so that measure must still be alive at this point.
    EXPECT_EQ(grid.Measure(0, 1)->GetId(), moving->GetId());
    EXPECT_TRUE(grid.GridHolds());
    grid.History().Undo();
    EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(SystemEditing, AFreeStaffIsAddedWhenTheLastIsShown)
{
    CGridFixture grid(1, 2);
    CStaff* free = nullptr;
    grid.Transaction().Begin(44005);
    // The only staff shows its measure in bar 0, so none is free. A new staff is appended, its
    // index 1 is returned and the pointer comes back through the last argument.
    EXPECT_EQ(grid.System(0)->FindOrAddFreeStaff(&grid.Transaction(), free), 1);
    grid.Transaction().End();
    EXPECT_EQ(free, grid.Staff(1));
    EXPECT_TRUE(grid.GridHolds());
}

TEST(SystemEditing, TimeSignatureOfItsOwnAndUndo)
{
    CGridFixture grid(1, 3);
    grid.Transaction().Begin(44113);
    CTimeSignatureChunk* metre = grid.System(1)->SetTimeSignatureUndoable(&grid.Transaction(), 3, 4);
    grid.Transaction().End();
    ASSERT_NE(metre, nullptr);
    EXPECT_TRUE(grid.System(1)->OwnsTimeSignature());
    // Bar 2 has no metre of its own and refers to the chunk of bar 1.
    EXPECT_EQ(grid.System(2)->GetTimeSignature(), metre);
    EXPECT_EQ(metre->GetNumerator(), 3);
    // The same values again change nothing.
    EXPECT_EQ(grid.System(1)->SetTimeSignatureUndoable(nullptr, 3, 4), metre);
    grid.History().Undo();
    // The fixture starts without a time signature, so null is the old state. The chunk must not be
    // used through the earlier pointer after this undo.
    EXPECT_EQ(grid.System(1)->GetTimeSignature(), nullptr);
}

TEST(SystemEditing, EmptyBarsAreTrimmedOnlyAtTheEdges)
{
    CGridFixture grid(1, 4);
    // A clef alone leaves a measure empty; a text does not.
    for (const int system : {1, 3}) {
        InsertClefInMeasure(*grid.Measure(system, 0), 0, grid.doc.NewObjectId());
        grid.Measure(system, 0)->InsertChunk(std::make_unique<CTestChunk>(grid.doc.NewObjectId()));
    }
    // The empty bar between two bars with content stays.
    EXPECT_FALSE(grid.System(2)->RemoveIfEmpty(nullptr, true));
    EXPECT_FALSE(grid.System(1)->RemoveIfEmpty(nullptr, true));
    EXPECT_TRUE(grid.System(0)->RemoveIfEmpty(nullptr, true));
    EXPECT_EQ(grid.Manager().GetSystemCount(), 3);
    EXPECT_TRUE(grid.GridHolds());
    // Bar 0 is gone, so index 1 now names the former bar 2. With false the restriction to the
    // edges is lifted and the empty bar in the middle goes too.
    EXPECT_TRUE(grid.System(1)->RemoveIfEmpty(nullptr, false));
    EXPECT_TRUE(grid.GridHolds());
}

TEST(SystemEditing, JoiningEmptyBarsKeepsTheLargerRest)
{
    CGridFixture grid(1, 2);
    // Set without a transaction as a starting state. Only the first bar gets a rest, so the joined
    // bar has to take over the 3 and not the value of the bar that disappears.
    grid.System(0)->SetMultiRest(3);
    grid.Transaction().Begin(44117);
    grid.System(0)->GetEndBarline()->RemoveJoiningSystemsUndoable(&grid.Transaction(), false);
    grid.Transaction().End();
    ASSERT_EQ(grid.Manager().GetSystemCount(), 1);
    EXPECT_EQ(grid.System(0)->GetMultiRest(), 3);
}

TEST(SystemEditing, OssiaStavesAreMadeOnlyAtTheEndOfTheRun)
{
    CGridFixture grid(1, 2);
    CStaff* normal = grid.Staff(0);
    grid.Transaction().Begin(44112);
    // The run is still empty, so only index 0 can be created; index 1 would leave a gap and gives
    // null.
    EXPECT_EQ(normal->GetOrCreateOssiaAbove(&grid.Transaction(), 1, nullptr), nullptr);
    CStaff* ossia = normal->GetOrCreateOssiaAbove(&grid.Transaction(), 0, normal);
    grid.Transaction().End();
    ASSERT_NE(ossia, nullptr);
    // The new staff takes index 0 and pushes the normal one down to 1, which is why the pointer to
    // the normal staff is used from here on.
    EXPECT_EQ(grid.Staff(0), ossia);
    EXPECT_EQ(ossia->GetOssiaKind(), CStaff::kOssiaAbove);
    EXPECT_EQ(normal->CountOssiaAbove(), 1);
    // Index 0 exists by now, so the call only looks it up and needs neither a transaction nor a
    // third argument.
    EXPECT_EQ(normal->GetOrCreateOssiaAbove(nullptr, 0, nullptr), ossia);
    EXPECT_TRUE(grid.GridHolds());
    grid.History().Undo();
    EXPECT_EQ(grid.Manager().GetStaffCount(), 1);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(SystemLink, APartThatDoesNotHoldTheSystemCannotTakeIt)
{
    // A crafted file lists the system in part 2 while its record names part 1.
    CPart named(1);
    CPart holder(2);
    auto created = std::make_unique<CSystem>(5, 0, nullptr, -1);
    CSystem* system = created.get();
    // The body names part 1 in its first word, which matches the part called named and not the one
    // that will hold the system.
    CEnfReadStream stream(SystemBody(0, 1), kNewestEnfVersion);
    system->Read(stream);
    system->Link(&named);
    // The matching number is not enough: a part that does not list the system cannot become its
    // owner.
    EXPECT_EQ(system->GetSystemManager(), nullptr);
    // Ownership moves to the holder here, and the raw pointer taken earlier remains the way to
    // reach the system.
    holder.GetSystemManager().SetSystemAt(0, std::move(created));
    system->Link(&named);
    EXPECT_EQ(system->GetSystemManager(), &holder.GetSystemManager());
    EXPECT_EQ(named.GetSystemManager().GetSystemIndex(system), CSystemManager::kNotListed);
}

}  // namespace system_test
