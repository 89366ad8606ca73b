// Operations on spanning symbols: merging, creation and deletion with their
// inverses, member addresses and moves between staves.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "score/edit/SpanOperations.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanTestKind.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace {

constexpr Tag kData = CTestSpanKind::kDataTag;

// Spans run from measure 0 to measure 1, and the tests move them between staves 0 and 1.
class CSpanOperationsFixture : public CSymbolFixture {
public:
    CSpanOperationsFixture() : CSymbolFixture(2, 2) {}

    CTestSpanData* Span(Tag tag = kData, int staff = 0)
    {
        // The null transaction keeps the creation out of the history, so each Undo in the tests
        // meets only the edits the test made itself.
        CLongChunkData* data = CreateLongChunkUndoable(nullptr, *Staff(staff), tag, 0, *Measure(0, staff),
                                                       0x1000, *Measure(1, staff), 0x2000);
        Staff(staff)->UpdateLongChunkData();
        // The cast holds only for tags of the test kinds: kData, or one that the test covers with
        // a CTestSpanKindFor.
        return static_cast<CTestSpanData*>(data);
    }

    // A column with a stem of one head at x 0x4000 of the measure.
    CNoteChunk* Note(CMeasure* measure)
    {
        CVerticalEventChunk* column = AddColumn(measure, 0x4000);
        std::unique_ptr<CDurationChunk> stem = std::make_unique<CStemChunk>(doc.NewObjectId(), 4, 0);
        // Keeps the address, because AddMember is handed the unique_ptr itself and may empty it.
        CDurationChunk* rawStem = stem.get();
        // An EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(column->AddMember(stem, 0));
        auto* note = new CNoteChunk(doc.NewObjectId(), 0x8000);
        rawStem->AddNote(note);
        return note;
    }

    CTestSpanKind kind;
};

// Runs three chained changes of each sort through a CMultiOperation and counts what is left: one
// operation if they merge, three if not.
TEST(SpanOperations, OnlyTheMergingKindsMergeRepeatedChanges)
{
    CSpanOperationsFixture grid;
    CTestSpanData* span = grid.Span();
    CTestSpanData* other = grid.Span();
    // make builds the change for a step from the object's current state. "one property" changes
    // number 0 three times, while "two properties" uses the step as the number too, so it touches
    // 0, 1 and 2.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<COperation>(CTestSpanData&, int step)> make;
        bool merges;
    } cases[] = {
        {"position word", [](CTestSpanData& d, int step) {
             return std::make_unique<COpLongChunkBasePitchEx>(d, 0x08800C00 + step); }, true},
        {"one property", [](CTestSpanData& d, int step) {
             return std::make_unique<COpLongChunkProperty>(d, 0, step); }, true},
        {"two properties", [](CTestSpanData& d, int step) {
             return std::make_unique<COpLongChunkProperty>(d, step, step); }, false},
        {"name", [](CTestSpanData& d, int step) {
             return std::make_unique<COpLongChunkUncommonName>(d, std::to_string(step)); }, false},
        {"voice", [](CTestSpanData& d, int step) { return std::make_unique<COpLongChunkVoice>(d, step); }, false},
        {"hidden", [](CTestSpanData& d, int step) { return std::make_unique<COpHideLongChunk>(d, step == 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMultiOperation action;
        // Each change starts where the one before ended, as a drag records them.
        for (int step = 0; step < 3; ++step) {
            // Build, bind, execute, add: the next step's operation reads its old value from the
            // span, so this one must have run before the loop goes round.
            std::unique_ptr<COperation> operation = c.make(*span, step);
            auto& atom = static_cast<CAtomOperation&>(*operation);
            atom.Bind(&grid.doc);
            ASSERT_TRUE(atom.Execute());
            action.Add(std::move(operation));
        }
        EXPECT_EQ(action.GetCount(), c.merges ? 1u : 3u);
        // Never with another symbol's change.
        std::unique_ptr<COperation> foreign = c.make(*other, 3);
        // Bound but not executed; Add has to tell from the target alone that it belongs to another
        // symbol. That gives 1 + 1 = 2 or 3 + 1 = 4 operations.
        static_cast<CAtomOperation&>(*foreign).Bind(&grid.doc);
        action.Add(std::move(foreign));
        EXPECT_EQ(action.GetCount(), c.merges ? 2u : 4u);
    }
}

TEST(SpanOperations, CreateOnlyForSpanningDataTags)
{
    CSpanOperationsFixture grid;
    const int32_t id = grid.doc.NewObjectId();
    grid.Act([&](CEditTransaction* t) {
        // Record reports a failed execution by returning false and does not keep the operation.
        // With both refused the action is empty, so no undo step appears.
        EXPECT_FALSE(t->Record(std::make_unique<COpLongChunkCreate>(*grid.Staff(0), MakeTag("meas"), id, 0)));
        EXPECT_FALSE(t->Record(std::make_unique<COpLongChunkCreate>(*grid.Staff(0), MakeTag("xyz-"), id, 0)));
    });
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    EXPECT_EQ(grid.History().UndoCount(), 0);

    grid.Act([&](CEditTransaction* t) {
        // The id from the refused attempts can be used again, as they left no object behind.
        EXPECT_TRUE(t->Record(std::make_unique<COpLongChunkCreate>(*grid.Staff(0), kData, id, 4)));
    });
    CLongChunkData* created = grid.Staff(0)->FindLongChunkData(id);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetKind(), 4);
    EXPECT_EQ(created->GetStaff(), grid.Staff(0));
    grid.History().Undo();
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    grid.History().Redo();
    // Looked up by id again, because created may not outlive the undo. The kind 4 has to come from
    // the operation itself.
    ASSERT_NE(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id)->GetKind(), 4);
}

TEST(SpanOperations, DeletingAGoneObjectIsNoFailureButAGoneStaffIs)
{
    CSpanOperationsFixture grid;
    CTestSpanData* span = grid.Span();
    COpLongChunkDel deletion(*span);
    deletion.Bind(&grid.doc);
    // Takes the span off its staff behind the operation's back. With nothing left to delete, the
    // deletion counts as done.
    DetachLongChunkData(span);
    EXPECT_TRUE(deletion.Execute());

    CTestSpanData* second = grid.Span(kData, 1);
    COpLongChunkDel onStaff(*second);
    onStaff.Bind(&grid.doc);
    COpHideLongChunk hide(*second, true);
    hide.Bind(&grid.doc);
    // Removes the staff along with the span on it, after both operations were bound.
    grid.Act([&](CEditTransaction* t) { grid.Staff(1)->DeleteUndoable(t); });
    // As the undo history holds them: resolved afresh on every execution.
    onStaff.ResetResolved();
    hide.ResetResolved();
    // The deletion tolerates a missing object but not a missing staff; hiding needs the object and
    // fails as well.
    EXPECT_FALSE(onStaff.Execute());
    EXPECT_FALSE(hide.Execute());
}

TEST(SpanOperations, AMarkerIsCreatedWhenItsDataMovedToAnotherStaffOfThePart)
{
    CSpanOperationsFixture grid;
    CTestSpanData* span = grid.Span();
    const int32_t markerId = grid.doc.NewObjectId();
    CLongChunkEnd* old = span->GetEnd();
    // Clears the old end marker, so the one found after Execute can only be the new one.
    grid.Measure(1, 0)->RemoveChunk(old);
    // Built while the span is still on staff 0 and run after it has moved to staff 1, so the
    // operation has to find the span on a staff other than the one it started from.
    COpLongChunkEndCreate create(*span, *grid.Measure(1, 0), CTestSpanKind::kEndTag, markerId, 0x3000);
    create.Bind(&grid.doc);
    grid.Act([&](CEditTransaction* t) {
        EXPECT_TRUE(t->Record(std::make_unique<COpLongChunkChangeStaff>(*span, *grid.Staff(1))));
    });
    EXPECT_EQ(span->GetStaff(), grid.Staff(1));
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    ASSERT_TRUE(create.Execute());
    ASSERT_NE(span->GetEnd(), nullptr);
    EXPECT_EQ(span->GetEnd()->GetId(), markerId);
    EXPECT_EQ(span->GetEnd()->GetXPosition(), 0x3000);
    // The marker goes into the measure named at construction, on staff 0, although its data now
    // belongs to staff 1.
    EXPECT_EQ(span->GetEnd()->GetMeasure(), grid.Measure(1, 0));

    // The move's undo hands the object back.
    grid.History().Undo();
    EXPECT_EQ(span->GetStaff(), grid.Staff(0));
    EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
    EXPECT_EQ(grid.Staff(0)->GetLongChunkData().size(), 1u);

    // A marker of another family is not made.
    COpLongChunkEndCreate foreign(*span, *grid.Measure(1, 0), MakeTag("tup]"), markerId + 1, 0);
    foreign.Bind(&grid.doc);
    EXPECT_FALSE(foreign.Execute());
}

TEST(SpanOperations, MembersAreTakenAtTheLevelTheKindNames)
{
    // Declared before grid and so destroyed after it, which lets the kinds outlive the spans made
    // with their tags.
    CTestSpanKindFor<MakeTag("tre-")> stems;
    CTestSpanKindFor<MakeTag("tie-")> notes;
    CTestSpanKindFor<MakeTag("al8-")> none;
    CSpanOperationsFixture grid;
    CNoteChunk* note = grid.Note(grid.Measure(0, 0));
    CDurationChunk* stem = note->GetStem();
    // expected is the object the span should store, or null if the member is refused. A note given
    // to "tre-" is stored as its stem, but a stem given to "tie-" is not narrowed to its head,
    // even with just one.
    struct Case {
        Tag tag;
        CScoreObject* member;
        CScoreObject* expected;
    } cases[] = {
        {MakeTag("tre-"), note, stem},
        {MakeTag("tre-"), stem, stem},
        {MakeTag("tie-"), note, note},
        {MakeTag("tie-"), stem, nullptr},
        {MakeTag("al8-"), note, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.tag >> 24));
        CTestSpanData* span = grid.Span(c.tag);
        const bool accepted = c.expected != nullptr;
        grid.Act([&](CEditTransaction* t) { EXPECT_EQ(span->AssociateUndoable(t, c.member), accepted); });
        ASSERT_EQ(span->members.size(), accepted ? 1u : 0u);
        // A refused member leaves nothing to undo, so an Undo here would take back an earlier
        // case's action.
        if (!accepted)
            continue;
        EXPECT_EQ(span->members[0], c.expected);
        grid.History().Undo();
        EXPECT_TRUE(span->members.empty());
        grid.History().Redo();
        EXPECT_EQ(span->members.size(), 1u);
        // Removal is given the original member, not the stored one: for "tre-" the note must again
        // lead to its stem.
        grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(span->DeassociateUndoable(t, c.member)); });
        EXPECT_TRUE(span->members.empty());
    }
}

TEST(SpanOperations, MovingBetweenStavesKeepsOneOwnerAndUndoRestoresTheRecords)
{
    CSpanOperationsFixture grid;
    CTestSpanData* first = grid.Span();
    CTestSpanData* second = grid.Span();
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpLongChunkChangeStaff>(*first, *grid.Staff(1)));
    });
    EXPECT_EQ(grid.Staff(0)->GetLongChunkData().size(), 1u);
    // The same object changes owner; the move does not make a copy.
    EXPECT_EQ(grid.Staff(1)->FindLongChunkData(first->GetId()), first);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(second->GetId()), second);
    // Deleting the symbol through its new staff and undoing keeps the old order.
    grid.Act([&](CEditTransaction* t) { second->DeleteUndoable(t); });
    // The first Undo brings second back, the next returns first to staff 0. The bytes match only
    // if first also regains its old place beside second.
    grid.History().Undo();
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
}

} // namespace
