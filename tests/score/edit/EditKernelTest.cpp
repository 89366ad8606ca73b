/*
 * Exercises recording, merging, undo and redo of score edits on a document whose score has three
 * parts. An edit runs through Begin, Record and End: Record executes the operation at once, and
 * the outermost End hands the finished action to the history, whose Undo and Redo then move the
 * values back and forth. The merge tests that build a CMultiOperation directly set the part's
 * value by hand before each new operation, because an operation takes its old value from the part.
 * The remaining tests cover lookup by ID path, the marks that say which systems an action made
 * stale, and the action labels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/Operation.h"
#include "score/edit/ScoreDocModel.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

// Changes parameter 2 of a part, with a merge kind of its choosing.
class COpTestPartValue : public CScoreValueOperation<int> {
public:
    // The old value is read from the part at construction, so a follow-up operation must be built
    // after the earlier change has reached the part. With parameter 2 at 10 and a new value of 12,
    // the operation stands for 10 to 12.
    COpTestPartValue(CPart& part, int newValue, int mergeKind = 4)
        : CScoreValueOperation<int>(part.GetParam(2), newValue)
    {
        // With the default of 4, successive changes of one part can merge; tests that need
        // separate children pass 0.
        m_mergeKind = mergeKind;
        SetPathFromPart(&part);
    }
    // The bool only sets this constructor apart from the copy constructor; the base derives the
    // reversed change from the other operation.
    COpTestPartValue(const COpTestPartValue& inverseOf, bool)
        : CScoreValueOperation<int>(inverseOf, true)
    {
    }
    bool Execute() override
    {
        ++executions;
        if (!Resolve())
            return false;
        // The part comes from the resolved ID path, not from a pointer kept by this class. That
        // lets one operation reach a copy of the part in another score, or fail when the part is
        // gone.
        static_cast<CPart*>(PathObject(kPart))->SetParam(2, m_newValue);
        return true;
    }
    std::unique_ptr<COperation> CreateInverse() override
    {
        return std::make_unique<COpTestPartValue>(*this, true);
    }
    static inline int executions = 0;
};

// Another class of the same merge kind.
class COpOtherPartValue : public COpTestPartValue {
public:
    using COpTestPartValue::COpTestPartValue;
};

// Resolves a path of a chosen depth and remembers the deepest object found.
class COpProbe : public CScoreAtomOperation {
public:
    COpProbe(CMeasure& measure, int32_t chunkId, int depth)
    {
        SetPathFromMeasure(&measure);
        m_chunkId = chunkId;
        // Set after the path, so the depth the test chose is the one that stands.
        SetDepth(depth);
    }
    bool Probe(CScore* score)
    {
        IdPath ids = GetIds();
        // Goes into a local copy of the IDs, so the operation's own path stays as it was built.
        ids[kChunk] = m_chunkId;
        // Starts out all null, so levels that the lookup does not reach are skipped by the loop
        // below.
        ObjectPath objects{};
        const bool found = ResolvePath(score, ids, objects, GetDepth());
        deepest = nullptr;
        // Later entries lie deeper in the path, so the last one that is not null wins. This runs
        // after a failed lookup too.
        for (CScoreObject* object : objects)
            if (object)
                deepest = object;
        return found;
    }
    bool Execute() override { return true; }
    std::unique_ptr<COperation> CreateInverse() override { return nullptr; }
    CScoreObject* deepest = nullptr;

private:
    int32_t m_chunkId = 0;
};

// Each test gets a fresh document with three parts, whose parameter 2 starts at 0. Many
// expectations rely on that 0 as the value to which undo returns.
class EditKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
        for (int i = 0; i < 3; ++i)
            score().InsertPart(i, std::make_unique<CPart>(doc.NewObjectId()));
    }
    CScore& score() { return *doc.GetScore(); }
    CPart& part(int i) { return *score().GetPart(i); }
    CEditTransaction& transaction() { return *doc.GetEditTransaction(); }
    CUndoHistory& history() { return doc.GetHistory(); }
    // A staff of one bar in the first part.
    CMeasure* OneBar()
    {
        CSystemManager& manager = part(0).GetSystemManager();
        CStaff* staff = manager.AppendStaff(doc.NewObjectId());
        CSystem* system = manager.AppendSystem(doc.NewObjectId());
        auto owned = std::make_unique<CMeasure>(doc.NewObjectId());
        // Taken before the move below: the system becomes the owner, while the staff and the
        // caller hold plain pointers that last only as long as the system keeps the bar.
        CMeasure* measure = owned.get();
        measure->SetStaff(staff);
        system->SetMeasure(0, std::move(owned));
        staff->Measures().push_back(measure);
        return measure;
    }
    // Runs one complete action with a single change, so a call adds one step to the history and
    // drops any steps waiting for redo.
    void Change(CPart& target, int value)
    {
        transaction().Begin(44130);
        transaction().Record(std::make_unique<COpTestPartValue>(target, value));
        transaction().End();
    }

    // An operation bound to the document, as recording does.
    std::unique_ptr<COpTestPartValue> Bound(CPart& target, int value)
    {
        // Merge kind 0 keeps every such operation a child of its own, even when two of them change
        // the same part.
        auto op = std::make_unique<COpTestPartValue>(target, value, 0);
        op->Bind(&doc);
        return op;
    }

    CScoreDocModel doc;
};

} // namespace

TEST_F(EditKernel, NestedActionsLeaveOneEntryUnderTheOuterLabel)
{
    transaction().Begin(44092);
    transaction().Begin(44100);
    EXPECT_TRUE(transaction().Record(std::make_unique<COpTestPartValue>(part(0), 1, 0)));
    EXPECT_TRUE(transaction().Record(std::make_unique<COpTestPartValue>(part(1), 2, 0)));
    transaction().End();
    // The inner End only lowers the nesting level; nothing reaches the history until the outer
    // action closes.
    EXPECT_EQ(history().Size(), 0u);
    transaction().End();
    ASSERT_EQ(history().Size(), 1u);
    std::vector<std::string> rows;
    history().FillActionList(rows, kUndoListCommand);
    EXPECT_EQ(rows, std::vector<std::string>{"Flip selected stems"});
}

TEST_F(EditKernel, ConsecutiveChangesOfOneValueMerge)
{
    part(0).SetParam(2, 10);
    transaction().Begin(44090);
    // For part 0 the changes 10 to 12, 12 to 15 and 15 to 17 collapse into one from 10 to 17. That
    // is why a single Undo lands on 10 and a Redo on 17.
    transaction().Record(std::make_unique<COpTestPartValue>(part(0), 12));
    transaction().Record(std::make_unique<COpTestPartValue>(part(0), 15));
    // Another target in between does not stop the merge.
    transaction().Record(std::make_unique<COpTestPartValue>(part(1), 3));
    transaction().Record(std::make_unique<COpTestPartValue>(part(0), 17));
    transaction().End();
    EXPECT_EQ(history().UndoCount(), 1);
    history().Undo();
    EXPECT_EQ(part(0).GetParam(2), 10);
    EXPECT_EQ(part(1).GetParam(2), 0);
    history().Redo();
    EXPECT_EQ(part(0).GetParam(2), 17);
}

TEST_F(EditKernel, ChangesMergeOnlyFromTheLastNewValueAndWithinOneClass)
{
    struct Case {
        const char* name;
        bool otherClass;
        int secondOld;
        std::size_t operations;
    };
    const Case cases[] = {
        {"12 then 11 to 15 stay apart", false, 11, 2},
        {"same kind, other class", true, 12, 2},
        {"same class, 12 then 12 to 15", false, 12, 1},
    };
    for (const auto& c : cases) {
        CMultiOperation action(44090);
        part(0).SetParam(2, 10);
        action.Add(std::make_unique<COpTestPartValue>(part(0), 12));
        // This becomes the old value of the second operation. It has to equal the first one's new
        // value, 12, for a merge: 10 to 12 and 12 to 15 become 10 to 15, but 11 to 15 would leave
        // a gap and stays a child of its own.
        part(0).SetParam(2, c.secondOld);
        if (c.otherClass)
            action.Add(std::make_unique<COpOtherPartValue>(part(0), 15));
        else
            action.Add(std::make_unique<COpTestPartValue>(part(0), 15));
        EXPECT_EQ(action.GetCount(), c.operations) << c.name;
    }
    // A kind of 0 never merges.
    CMultiOperation action(44090);
    action.Add(std::make_unique<COpTestPartValue>(part(0), 1, 0));
    action.Add(std::make_unique<COpTestPartValue>(part(0), 2, 0));
    EXPECT_EQ(action.GetCount(), 2u);
}

TEST_F(EditKernel, EachChangeMergesIntoTheLatestChildOfItsKeyThatTakesIt)
{
    // Every merge kind is a key of its own: enough of them to grow the index several times.
    constexpr int kKinds = 300;
    CMultiOperation action(44090);
    // Setting the parameter first fixes the old value that the new operation will read, so each
    // call describes a change from oldValue to newValue.
    auto add = [&](int kind, int oldValue, int newValue) {
        part(0).SetParam(2, oldValue);
        action.Add(std::make_unique<COpTestPartValue>(part(0), newValue, kind));
    };
    // Creates one child per kind in order, so kind k sits at index k - 1.
    for (int kind = 1; kind <= kKinds; ++kind)
        add(kind, 0, kind);
    // Each change starts where the child of its kind ended, so all 300 merge and the count does
    // not grow. Kind 7, for example, goes from 0 to 7 and then on to 1007.
    for (int kind = 1; kind <= kKinds; ++kind)
        add(kind, kind, kind + 1000);
    ASSERT_EQ(action.GetCount(), static_cast<std::size_t>(kKinds));
    for (int kind = 1; kind <= kKinds; ++kind) {
        const auto* child = static_cast<const COpTestPartValue*>(action.GetChild(static_cast<std::size_t>(kind - 1)));
        EXPECT_EQ(child->GetNewValue(), kind + 1000) << kind;
    }
    // Kind 7 gets a second child that the next change cannot follow: the first one takes it.
    add(7, 5, 6);
    ASSERT_EQ(action.GetCount(), static_cast<std::size_t>(kKinds + 1));
    // The newer child of kind 7, at index 300, ends at 6 and cannot take a change that starts at
    // 1007. The search goes on to the older child at index 6, which ends at 1007 and now ends at
    // 2007.
    add(7, 1007, 2007);
    EXPECT_EQ(action.GetCount(), static_cast<std::size_t>(kKinds + 1));
    EXPECT_EQ(static_cast<const COpTestPartValue*>(action.GetChild(6))->GetNewValue(), 2007);
    // This one starts at 6, so the newer child at index 300 takes it and ends at 9.
    add(7, 6, 9);
    EXPECT_EQ(static_cast<const COpTestPartValue*>(action.GetChild(kKinds))->GetNewValue(), 9);

    // Once merging is closed, a change that would have merged stays apart.
    action.CloseMerging();
    // The child of kind 3 ends at 1003 and would have taken this change, but closing has shut the
    // existing children off, so the count rises to 302.
    add(3, 1003, 4);
    EXPECT_EQ(action.GetCount(), static_cast<std::size_t>(kKinds + 2));
    // Closing does not stop merging for good: the child added just above ends at 4 and takes this
    // change, so the count stays at 302.
    add(3, 4, 5);
    EXPECT_EQ(action.GetCount(), static_cast<std::size_t>(kKinds + 2));
}

TEST_F(EditKernel, HistoryCursorAndRedoTail)
{
    Change(part(0), 1); // A
    Change(part(1), 2); // B
    Change(part(2), 3); // C
    // Two steps back leave only A done, with B and C waiting for redo.
    history().Undo();
    history().Undo();
    EXPECT_EQ(part(1).GetParam(2), 0);
    EXPECT_EQ(history().UndoCount(), 1);
    EXPECT_EQ(history().RedoCount(), 2);
    Change(part(2), 9); // D drops B and C
    EXPECT_EQ(history().Size(), 2u);
    EXPECT_EQ(history().UndoCount(), 2);
    EXPECT_FALSE(history().CanRedo());

    // Undo returns zero once nothing is left to take back, which ends the loop.
    while (history().Undo()) {
    }
    EXPECT_FALSE(history().CanUndo());
    EXPECT_TRUE(history().CanRedo());
    EXPECT_EQ(history().UndoCount(), 0);
    EXPECT_EQ(history().RedoCount(), 2);
    EXPECT_EQ(part(0).GetParam(2), 0);
    history().Redo();
    EXPECT_EQ(part(0).GetParam(2), 1);
    // Redo ran only A, the step nearest the cursor; D still waits, so its part keeps the old
    // value.
    EXPECT_EQ(part(2).GetParam(2), 0);
    EXPECT_EQ(history().UndoCount(), 1);
    EXPECT_EQ(history().RedoCount(), 1);

    history().Undo();
    // The cursor stands at the very start, so the whole list is redo tail and E becomes the only
    // step.
    Change(part(1), 5); // E, with nothing done, drops A and D
    EXPECT_EQ(history().Size(), 1u);
    EXPECT_EQ(history().UndoCount(), 1);
    EXPECT_EQ(history().RedoCount(), 0);
}

TEST_F(EditKernel, DropDownListsHoldAtMostAThousandRowsNearestFirst)
{
    for (int i = 0; i < 1500; ++i) {
        // Odd i gives 44092 and even i 44093. The last action, i = 1499, is therefore a 44092 and
        // the first, i = 0, a 44093, which tells the two ends of the list apart.
        transaction().Begin(i % 2 ? 44092 : 44093);
        transaction().Record(std::make_unique<COpTestPartValue>(part(0), i + 1, 0));
        transaction().End();
    }
    std::vector<std::string> rows;
    history().FillActionList(rows, kUndoListCommand);
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front(), "Flip selected stems"); // the 1500th action, 44092
    EXPECT_EQ(rows[1], "Paste");
    // The 1000 rows of the previous call are still in the vector; filling replaces them, so with
    // nothing to redo it ends up empty.
    history().FillActionList(rows, kRedoListCommand);
    EXPECT_TRUE(rows.empty());

    while (history().Undo()) {
    }
    history().FillActionList(rows, kRedoListCommand);
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front(), "Paste"); // the first action, 44093
    history().FillActionList(rows, kUndoListCommand);
    EXPECT_TRUE(rows.empty());
    // An ID that is neither list command yields no rows, even though 1500 steps are waiting for
    // redo.
    history().FillActionList(rows, 12345);
    EXPECT_TRUE(rows.empty());
}

TEST_F(EditKernel, ChildWhosePartWentFailsWhileItsSiblingsRun)
{
    CMultiOperation action(44093);
    action.Add(Bound(part(0), 5));
    action.Add(Bound(part(1), 6));
    action.Add(Bound(part(2), 7));
    // Removing the middle part moves the third one down to index 1, so the 7 expected there below
    // is the third child's value. Execute reports the failed second child but still runs the one
    // after it.
    score().DeletePart(1);
    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(score().GetPart(0)->GetParam(2), 5);
    EXPECT_EQ(score().GetPart(1)->GetParam(2), 7);
}

TEST_F(EditKernel, RecordingNeedsAnOpenActionAndAWorkingOperation)
{
    // With no action open, Record refuses the operation without running it, so the part keeps its
    // 0.
    EXPECT_FALSE(transaction().Record(std::make_unique<COpTestPartValue>(part(0), 1)));
    EXPECT_EQ(part(0).GetParam(2), 0);

    transaction().Begin(44000);
    // An action that recorded nothing leaves no step in the history.
    transaction().End();
    EXPECT_FALSE(history().CanUndo());

    // A stray End changes nothing: the next action records and lands in the history.
    transaction().End();
    // The level stops at 0 instead of going negative; otherwise the next Begin would not open an
    // outermost action.
    EXPECT_EQ(transaction().GetLevel(), 0);
    Change(part(0), 4);
    EXPECT_EQ(part(0).GetParam(2), 4);
    EXPECT_EQ(history().Size(), 1u);

    // An operation whose target is gone is not kept.
    auto gone = std::make_unique<COpTestPartValue>(part(2), 8);
    score().DeletePart(2);
    // Makes the operation look its part up by ID again, so that Record finds it missing rather
    // than relying on a lookup made before the deletion.
    gone->ResetResolved();
    transaction().Begin(44000);
    EXPECT_FALSE(transaction().Record(std::move(gone)));
    transaction().End();
    EXPECT_EQ(history().Size(), 1u);
}

TEST_F(EditKernel, CancelTakesTheOpenActionBack)
{
    transaction().Begin(44090);
    transaction().Begin(44090);
    transaction().Record(std::make_unique<COpTestPartValue>(part(0), 3, 0));
    transaction().Record(std::make_unique<COpTestPartValue>(part(0), 9, 0));
    // One Cancel closes both nesting levels and takes back 3 to 9 and then 0 to 3, so the part is
    // at 0 again and nothing enters the history.
    transaction().Cancel();
    EXPECT_EQ(part(0).GetParam(2), 0);
    EXPECT_EQ(transaction().GetLevel(), 0);
    EXPECT_FALSE(transaction().IsOpen());
    EXPECT_EQ(history().Size(), 0u);
}

TEST_F(EditKernel, TransactionWithoutHistoryExecutesAndKeepsNothing)
{
    int32_t counter = 100;
    // Without a history the operations still run, but no step is kept. New IDs come from the
    // counter passed in, which is raised first and then returned, so 100 yields 101 and the
    // caller's variable follows.
    CEditTransaction preview(&doc, nullptr, &counter);
    EXPECT_FALSE(preview.IsRecording());
    preview.Begin(0);
    EXPECT_TRUE(preview.Record(std::make_unique<COpTestPartValue>(part(0), 5)));
    preview.End();
    EXPECT_EQ(part(0).GetParam(2), 5);
    EXPECT_EQ(history().Size(), 0u);
    EXPECT_EQ(preview.NewObjectId(), 101);
    EXPECT_EQ(counter, 101);

    // With no counter given, the transaction counts by itself from 1.
    CEditTransaction own(nullptr, nullptr, nullptr);
    EXPECT_EQ(own.NewObjectId(), 1);
    EXPECT_EQ(own.NewObjectId(), 2);
}

TEST_F(EditKernel, ScoreOverrideRedirectsScoreOperations)
{
    CScore other(1, nullptr);
    // The copy carries the same ID as the document's first part, so an ID path built from that
    // part also finds the copy in the other score.
    CPart* copy = other.InsertPart(0, std::make_unique<CPart>(part(0).GetId()));
    CEditTransaction building(&doc, nullptr, nullptr);
    building.SetScoreOverride(&other);
    building.Begin(0);
    auto op = std::make_unique<COpTestPartValue>(part(0), 42, 0);
    // The operation was built from the document's part; resetting makes it resolve afresh, this
    // time in the override score. The 42 then lands in the copy, and the original stays at 0.
    op->ResetResolved();
    building.Record(std::move(op));
    building.End();
    EXPECT_EQ(copy->GetParam(2), 42);
    EXPECT_EQ(part(0).GetParam(2), 0);
}

TEST_F(EditKernel, InverseOfACompoundRunsItsChildrenBackwards)
{
    CMultiOperation action(std::string("move"));
    part(0).SetParam(2, 1);
    action.Add(Bound(part(0), 2));
    part(0).SetParam(2, 2);
    action.Add(Bound(part(0), 3));
    // Puts the part in the state it has once both children are done, which is where the inverse
    // must start.
    part(0).SetParam(2, 3);
    auto inverse = action.CreateInverse();
    EXPECT_EQ(inverse->GetLabelText(), "move - inverted");
    // Backwards means 3 to 2 and then 2 to 1, which ends at 1. In forward order the last write
    // would leave 2.
    EXPECT_TRUE(inverse->Execute());
    EXPECT_EQ(part(0).GetParam(2), 1);
}

TEST_F(EditKernel, ChunkLevelsBelowTheDepthAreIgnored)
{
    CMeasure* measure = OneBar();

    // Depth 0 ends the path at the measure, so the chunk ID 999 is never looked up and the probe
    // succeeds.
    COpProbe depthZero(*measure, 999, 0);
    EXPECT_TRUE(depthZero.Probe(&score()));
    EXPECT_EQ(depthZero.deepest, measure);

    COpProbe depthOne(*measure, 999, 1);
    EXPECT_FALSE(depthOne.Probe(&score())); // no chunk 999 in the measure
    EXPECT_FALSE(depthOne.Probe(nullptr));
}

// What an action's operations mark stale: the system of a bar's own change,
// the structure for a part-wide one or one that reaches past its bar; the
// inverse that undo runs carries the same mark.
TEST_F(EditKernel, AnActionMarksTheSystemsItsOperationsChangeOrTheStructure)
{
    CSystemManager& manager = part(0).GetSystemManager();
    CStaff* staff = manager.AppendStaff(doc.NewObjectId());
    std::vector<CMeasure*> bars;
    // Builds three systems of one bar each on a single staff, so bar n lies in system n and a
    // marked system tells which bar was changed.
    for (int n = 0; n < 3; ++n) {
        CSystem* system = manager.AppendSystem(doc.NewObjectId());
        auto owned = std::make_unique<CMeasure>(doc.NewObjectId());
        bars.push_back(owned.get());
        owned->SetStaff(staff);
        system->SetMeasure(0, std::move(owned));
        staff->Measures().push_back(bars.back());
    }
    const int32_t first = manager.GetSystem(0)->GetId(), last = manager.GetSystem(2)->GetId();
    struct Row {
        const char* name;
        std::function<void(CEditTransaction&)> record;
        bool structural;
        std::vector<int32_t> systems;
    };
    const Row rows[] = {
        {"a bar's setting",
         [&](CEditTransaction& t) { t.Record(std::make_unique<COpMeasureParam>(*bars[2], 1, 7)); },
         false,
         {last}},
        {"a bar's width and a setting of the same bar",
         [&](CEditTransaction& t) {
             // The resize and the setting of bar 0 touch the same system, so its ID appears once;
             // bar 2 then adds the last system, giving the IDs in the order they were first
             // marked.
             t.Record(std::make_unique<COpSystemResize>(*manager.GetSystem(0), 9000));
             t.Record(std::make_unique<COpMeasureParam>(*bars[0], 1, 7));
             t.Record(std::make_unique<COpMeasureParam>(*bars[2], 1, 7));
         },
         false,
         {first, last}},
        {"a part's value",
         [&](CEditTransaction& t) { t.Record(std::make_unique<COpTestPartValue>(part(0), 5, 0)); },
         true,
         {}},
        {"a bar hidden",
         [&](CEditTransaction& t) { t.Record(std::make_unique<COpHideMeasure>(*bars[1], true)); },
         true,
         {}},
    };
    for (const Row& row : rows) {
        transaction().Begin(44130);
        row.record(transaction());
        transaction().End();
        // The history keeps ownership. The pointer stays usable after the Undo below because the
        // undone step is held for redo until the next row's action replaces it.
        const CMultiOperation* action = transaction().TakeLastPushed();
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->GetStaleMark().IsStructural(), row.structural) << row.name;
        if (!row.structural) {
            EXPECT_EQ(action->GetStaleMark().GetSystemIds(), row.systems) << row.name;
        }
        ASSERT_EQ(history().Undo(), 1) << row.name;
        ASSERT_EQ(history().GetLastStep(), action) << row.name;
        // CreateInverse is not const, hence the cast. The inverse is built here only to read its
        // mark and is not executed.
        const std::unique_ptr<COperation> inverse = const_cast<CMultiOperation*>(action)->CreateInverse();
        CStaleMark undone;
        inverse->MarkStale(undone);
        EXPECT_EQ(undone.IsStructural(), row.structural) << row.name;
        EXPECT_EQ(undone.GetSystemIds(), action->GetStaleMark().GetSystemIds()) << row.name;
    }
}

// The action pushed last is handed out only while the history still holds it.
TEST_F(EditKernel, TheLastPushedActionIsNotHandedOutOnceTheHistoryDropsIt)
{
    CMeasure* bar = OneBar();
    const auto edit = [&] {
        transaction().Begin(44130);
        transaction().Record(std::make_unique<COpMeasureParam>(*bar, 1, 7));
        transaction().End();
    };
    edit();
    ASSERT_EQ(history().Undo(), 1);
    EXPECT_NE(transaction().TakeLastPushed(), nullptr) << "undone, the step is still held for its redo";
    // Recording again drops the undone first step and pushes a new one, which is the one the
    // truncation below removes.
    edit();
    ASSERT_EQ(history().Undo(), 1);
    // Discards the undone step, so the transaction must answer with null instead of a pointer to
    // an action that no longer exists.
    history().TruncateRedo();
    EXPECT_EQ(transaction().TakeLastPushed(), nullptr);
}

TEST(StaleMark, KeepsDistinctSystemsUpToItsLimitThenTurnsStructural)
{
    CStaleMark mark;
    EXPECT_TRUE(mark.IsEmpty());
    // Repeated IDs are kept once, in the order of their first appearance: 7, 7, 3, 7 leaves 7 and
    // 3.
    for (const int32_t id : {7, 7, 3, 7})
        mark.MarkSystem(id);
    EXPECT_EQ(mark.GetSystemIds(), (std::vector<int32_t>{7, 3}));
    EXPECT_FALSE(mark.IsStructural());
    // No system (an id below 1) is the structure.
    CStaleMark none;
    none.MarkSystem(0);
    EXPECT_TRUE(none.IsStructural());
    CStaleMark merged;
    merged.Merge(mark);
    EXPECT_EQ(merged.GetSystemIds(), mark.GetSystemIds());
    // Being structural wins a merge: the result is structural even though it already named systems
    // 7 and 3.
    merged.Merge(none);
    EXPECT_TRUE(merged.IsStructural());
    // At the limit the mark still names systems; one more and it is structural.
    CStaleMark many;
    for (int32_t id = 1; id <= static_cast<int32_t>(CStaleMark::kMaxSystems); ++id)
        many.MarkSystem(id);
    EXPECT_FALSE(many.IsStructural());
    // System 1 is already held, so marking it again at the limit takes no new place.
    many.MarkSystem(1);
    EXPECT_FALSE(many.IsStructural());
    // The first new ID past the limit no longer fits, and the mark falls back to the whole
    // structure.
    many.MarkSystem(static_cast<int32_t>(CStaleMark::kMaxSystems) + 1);
    EXPECT_TRUE(many.IsStructural());
}

TEST(UndoLabels, AreInTheStringTable)
{
    // Pairs an ID with the exact text expected for it, so a label changed in the string table has
    // to be changed here as well. The text of 44092 is also expected by the action list tests
    // above.
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {{137, "Edit note's MIDI pitch"}, {41745, "Align symbols"},
                          {44000, "Show / hide measure"},  {44092, "Flip selected stems"},
                          {44140, "Change midi channel"},  {44143, "Change note velocity"},
                          {44201, "Chagne file settings"}, {63503, "Edit tempo"}};
    for (const auto& c : cases)
        EXPECT_EQ(LoadResString(c.id), c.text) << c.id;
}
