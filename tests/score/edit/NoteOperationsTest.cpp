/*
 * Exercises the undoable edits of stems and note heads: height, articulations, note parameters,
 * and heads or stems inserted, deleted or moved. Most tests record operations in one action
 * through grid.Act, then step through the history and compare the measure's bytes or look objects
 * up again by id. Questions of merging and failure are put to single operations instead, which are
 * built, bound to grid.doc and executed by hand, outside the history. Building order matters
 * there, since an operation takes its old value from the object at construction.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "score/edit/NoteOperations.h"
#include "score/symbols/NoteStemFixture.h"

namespace {

// Both stems share one column: stem has two heads in voice slot 0, other has one head in slot 1.
// Tests use other as the unrelated stem or as the target of a move.
class NoteOperations : public ::testing::Test {
protected:
    NoteOperations()
    {
        measure = grid.Measure(0, 0);
        column = grid.AddColumn(measure, 1000);
        // The gap between the two pitch words leaves room for 0x8004, which the insertion test
        // expects to become the middle head.
        stem = grid.AddStem(column, 0, 4, {{Own(0x8002), 0}, {Own(0x8006), 128}});
        other = grid.AddStem(column, 1, 4, {{Own(0x7FFE), 0}});
    }

    // Runs the edit as one action, undoes it and checks the measure's records
    // came back byte for byte; then redoes it.
    void ExpectUndoRestores(const std::function<void(CEditTransaction*)>& edit)
    {
        const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
        grid.Act(edit);
        const std::vector<uint8_t> after = CSymbolFixture::Image(*measure);
        // Guards the undo check: an edit that changed nothing would also compare equal after Undo.
        EXPECT_NE(after, before);
        // One Undo has to take back the whole edit, however many operations it recorded. A failed
        // ASSERT leaves only this helper, so the calling test still runs on.
        ASSERT_EQ(grid.History().Undo(), 1);
        EXPECT_EQ(CSymbolFixture::Image(*measure), before);
        // Redo leaves the edit applied, so callers check the edited state afterwards and need one
        // more Undo to get back.
        ASSERT_EQ(grid.History().Redo(), 1);
        EXPECT_EQ(CSymbolFixture::Image(*measure), after);
    }

    CNoteStemFixture grid;
    CMeasure* measure = nullptr;
    CVerticalEventChunk* column = nullptr;
    CStemChunk* stem = nullptr;
    CStemChunk* other = nullptr;
};

TEST_F(NoteOperations, StemHeightRecordsUndoesAndMerges)
{
    ExpectUndoRestores([&](CEditTransaction* t) {
        EXPECT_TRUE(stem->ChangeHeightUndoable(t, 2048));
        EXPECT_TRUE(stem->ChangeHeightUndoable(t, -1024));
    });
    EXPECT_EQ(stem->GetHeight(), -1024);
    EXPECT_TRUE(stem->IsStemDown());

    // Two changes in one action, each from where the last ended, are one operation.
    COpStemHeight first(*stem, 100);
    // first has to run before later is built, so that later starts from height 100, where first
    // ended.
    first.Bind(&grid.doc);
    ASSERT_TRUE(first.Execute());
    COpStemHeight later(*stem, 200);
    EXPECT_EQ(later.GetMergeKind(), 4);
    EXPECT_TRUE(first.CanMerge(later));
    // Same new height as first but on another stem, so the target alone rules out the merge.
    COpStemHeight unrelated(*other, 100);
    EXPECT_FALSE(first.CanMerge(unrelated));

    // Without a recording transaction the height changes at once.
    stem->ChangeHeightUndoable(nullptr, 1792);
    EXPECT_EQ(stem->GetHeight(), 1792);
}

TEST_F(NoteOperations, ArticulationRecordChangeAndUndo)
{
    // This is a copy; the stem keeps its own articulations until the changed record is passed to
    // ChangeArticulationsUndoable.
    CStemArticulations record = stem->GetArticulations();
    record.SetSigned(CStemArticulations::kAccent, -1);
    record[CStemArticulations::kTenutoLength] = 0x80;
    ExpectUndoRestores([&](CEditTransaction* t) { EXPECT_TRUE(stem->ChangeArticulationsUndoable(t, record)); });
    EXPECT_EQ(stem->GetArticulations(), record);
    // Neither operation is executed, so both are built from a stem that still holds record.
    // Sharing a stem is not enough for articulation changes to merge.
    COpStemArticulationChg change(*stem, CStemArticulations());
    COpStemArticulationChg again(*stem, record);
    EXPECT_FALSE(change.CanMerge(again));
}

TEST_F(NoteOperations, NoteParametersMergePerNumber)
{
    CNoteChunk* head = stem->GetLastNote();
    ExpectUndoRestores([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, 90));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamAccidental, 32));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, 95));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, 100));
    });
    EXPECT_EQ(head->GetVelocity(), 100);
    EXPECT_EQ(head->GetAccidental(), 32);
    // Changes of one number merge across a change of another number in between.
    grid.Act([&](CEditTransaction* t) {
        // Velocity goes from 100 through 101 to 102. The merged change must keep 100 as its old
        // value, or the single Undo below would stop at 101.
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, 101));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamHeadKind, 2));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, 102));
    });
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(head->GetVelocity(), 100);
    EXPECT_EQ(head->GetHeadKind(), 0);

    EXPECT_EQ(COpNoteParam(*head, CNoteChunk::kParamVelocity, 50).GetMergeKind(), 8);
}

TEST_F(NoteOperations, ChangesOfTwoParametersWithMatchingValuesStaySeparate)
{
    // The head kind is set to the velocity's value, then the velocity changes:
    // the second change starts from the value the first one set, but of
    // another parameter, so both stay and undo restores both.
    CNoteChunk* head = stem->GetLastNote();
    const int32_t velocity = head->GetVelocity();
    const int32_t headKind = head->GetHeadKind();
    // With equal values, setting the head kind to the velocity would change nothing and the test
    // would prove nothing.
    ASSERT_NE(headKind, velocity);
    grid.Act([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamHeadKind, velocity));
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamVelocity, velocity + 7));
    });
    EXPECT_EQ(head->GetHeadKind(), velocity);
    EXPECT_EQ(head->GetVelocity(), velocity + 7);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(head->GetHeadKind(), headKind);
    EXPECT_EQ(head->GetVelocity(), velocity);

    COpNoteParam first(*head, CNoteChunk::kParamHeadKind, velocity);
    first.Bind(&grid.doc);
    ASSERT_TRUE(first.Execute());
    COpNoteParam later(*head, CNoteChunk::kParamVelocity, velocity + 7);
    // Confirms the premise: the values do chain from first to later, so only the parameter number
    // can make CanMerge refuse. A merge would lose one of the two old values.
    ASSERT_EQ(later.GetOldValue(), first.GetNewValue());
    EXPECT_FALSE(first.CanMerge(later));
}

TEST_F(NoteOperations, VelocitySetterRecordsOrSetsDirectly)
{
    CNoteChunk* head = stem->GetFirstNote();
    ExpectUndoRestores([&](CEditTransaction* t) { EXPECT_TRUE(head->SetVelocityUndoable(t, 64)); });
    EXPECT_EQ(head->GetVelocity(), 64);
    // With a null transaction the setter takes effect at once, without an action around it.
    head->SetVelocityUndoable(nullptr, 70);
    EXPECT_EQ(head->GetVelocity(), 70);
}

TEST_F(NoteOperations, InsertAndDeleteHeadsKeepTheirIds)
{
    CNoteChunk* inserted = nullptr;
    ExpectUndoRestores([&](CEditTransaction* t) {
        inserted = InsertNoteUndoable(t, stem, Own(0x8004));
        ASSERT_NE(inserted, nullptr);
    });
    // The new head is looked up by its place, second between 0x8002 and 0x8006, and not through
    // inserted, because undo and redo have removed and restored it since.
    const int32_t id = stem->GetNoteAfter(stem->GetFirstNote())->GetId();
    EXPECT_EQ(stem->GetHeadCount(), 3);
    EXPECT_EQ(stem->FindMemberById(id)->GetPitchWord(), Own(0x8004));

    // Deleting the head undoes to a head with the same id (values come back
    // through the operations recorded before the deletion).
    CNoteChunk* head = stem->FindMemberById(id);
    ExpectUndoRestores([&](CEditTransaction* t) {
        // Zeroing the pitch first means the deleted head carries pitch 0. Undo runs backwards: the
        // deletion brings back the id, then this change writes 0x8004 again.
        t->Record(std::make_unique<COpNoteParam>(*head, CNoteChunk::kParamPitch, 0));
        t->Record(std::make_unique<COpNoteDel>(*head));
    });
    EXPECT_EQ(stem->FindMemberById(id), nullptr);
    EXPECT_EQ(stem->GetHeadCount(), 2);
    ASSERT_EQ(grid.History().Undo(), 1);
    ASSERT_NE(stem->FindMemberById(id), nullptr);
    EXPECT_EQ(stem->FindMemberById(id)->GetPitchWord(), Own(0x8004));

    // A deletion whose head is gone fails and is not kept.
    COpNoteDel gone(*stem->FindMemberById(id));
    gone.Bind(&grid.doc);
    ASSERT_TRUE(gone.Execute());
    // Drops the head found by the first run, so the next Execute has to look the id up again and
    // finds nothing.
    gone.ResetResolved();
    EXPECT_FALSE(gone.Execute());

    // Inserting into a stem that is gone fails.
    COpNoteIns nowhere(*other, 4242);
    // Built and bound while the stem is still in its column, so the failure comes from the lookup
    // after the detach.
    nowhere.Bind(&grid.doc);
    ASSERT_NE(other->DetachFromVerticalEvent(), nullptr);
    nowhere.ResetResolved();
    EXPECT_FALSE(nowhere.Execute());
}

TEST_F(NoteOperations, HeadMovesToAnotherStemAndBack)
{
    CNoteChunk* head = stem->GetFirstNote();
    const int32_t id = head->GetId();
    ExpectUndoRestores([&](CEditTransaction* t) {
        EXPECT_TRUE(t->Record(std::make_unique<COpNoteHeadChgStem>(*head, *other)));
    });
    EXPECT_EQ(stem->GetHeadCount(), 1);
    EXPECT_EQ(other->GetHeadCount(), 2);
    // The head keeps its id across the move, and its link to the owning stem has to follow.
    EXPECT_EQ(other->FindMemberById(id)->GetStem(), other);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(stem->FindMemberById(id)->GetStem(), stem);
    EXPECT_EQ(other->GetHeadCount(), 1);
}

TEST_F(NoteOperations, StemDeletionUndoesToAnEmptyStemWithItsId)
{
    const int32_t id = stem->GetId();
    grid.Act([&](CEditTransaction* t) {
        // The loop ends only because Record executes each deletion at once, which makes the next
        // head the first one.
        while (CNoteChunk* head = stem->GetFirstNote())
            t->Record(std::make_unique<COpNoteDel>(*head));
        // The stem goes last, when it is empty. Undo therefore restores the stem first and then
        // puts the heads back into it.
        t->Record(std::make_unique<COpStemDel>(*stem));
    });
    EXPECT_EQ(column->FindMemberById(id), nullptr);
    ASSERT_EQ(grid.History().Undo(), 1);
    CDurationChunk* back = column->FindMemberById(id);
    ASSERT_NE(back, nullptr);
    // The tag has to be checked before the static_cast below, which checks nothing itself.
    ASSERT_EQ(back->GetTag(), CStemChunk::kTag);
    EXPECT_EQ(static_cast<CStemChunk*>(back)->GetHeadCount(), 2);
    EXPECT_EQ(back->GetVoiceSlot(), 0);
}

} // namespace
