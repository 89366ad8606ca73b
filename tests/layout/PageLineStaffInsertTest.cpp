// Inserting a staff from a page line: a hidden staff of the kind is shown
// again instead of adding one, new normal and ossia staves take their
// places next to the reference, and the edit is undone as one step.

#include <gtest/gtest.h>

#include "LayoutScore.h"
#include "score/EnfWriter.h"
#include "score/GridCheck.h"
#include "score/stream/EnfStream.h"

namespace page_line_staff_insert_test {

namespace {

// Writes the whole score through WriteEnf into memory, so two states can be compared byte for
// byte. The tests take it before an edit and again after Undo, which also catches changes in data
// they don't look at one by one.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

struct LineCase {
    CLayoutScore score{3, 2};

    LineCase() { score.SetPrintable(60000, 80000); }
    // Clears the shown flag of the staff in both bars, straight on the measures and not through
    // Act. The page line follows at the next layout, which Line() runs.
    void Hide(int staff)
    {
        for (int bar = 0; bar < 2; ++bar)
            score.Measure(bar, staff)->SetShown(false);
    }
    // Lays the score out again on each call, so the line reflects what was hidden before it. Fetch
    // the line anew after a change instead of keeping an older pointer.
    CPageLine* Line()
    {
        score.Layout();
        return score.part->GetPages().front()->GetLine(0);
    }
    // Inserts next to the line staff of the part's staff `reference` as one action.
    CStaff* Insert(int reference, bool below, int kind)
    {
        // The layout has to come first: the line staff is looked up in the line it yields.
        CPageLine* line = Line();
        const CLineStaff* lineStaff = line->FindLineStaff(score.Grid().GetStaff(reference));
        CStaff* staff = nullptr;
        // The lambda runs inside Act and hands its result out through the captured `staff`.
        score.Act([&](CEditTransaction* t) { staff = line->InsertStaffUndoable(t, lineStaff, below, kind, 100); });
        return staff;
    }
};

} // namespace

TEST(PageLineStaffInsert, AHiddenNormalStaffAboveIsShownInsteadOfAdded)
{
    LineCase c;
    c.Hide(0);
    CStaff* hidden = c.score.Grid().GetStaff(0);
    // Taken after Hide, so the undo has to bring back the hidden state, not the fully visible
    // score the case began with.
    const std::vector<uint8_t> before = Bytes(c.score.Score());
    // Getting the same pointer back proves reuse; the unchanged count of 3 below confirms that no
    // staff was added.
    EXPECT_EQ(c.Insert(1, false, CStaff::kNormalStaff), hidden);
    EXPECT_EQ(c.score.Grid().GetStaffCount(), 3);
    EXPECT_TRUE(c.score.Measure(0, 0)->IsShown());
    EXPECT_TRUE(c.score.Measure(1, 0)->IsShown());
    ASSERT_EQ(c.score.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(c.score.Score()), before);
}

TEST(PageLineStaffInsert, NewStavesTakeTheirPlacesNextToTheReference)
{
    struct Case {
        const char* name;
        int reference;
        bool below;
        int kind;
        int index;
    };
    // Each index is counted in the grid after the insertion. Below reference 1 gives index 2,
    // which pushes the old staff 2 to 3; below reference 2, the last of three, gives 3.
    const Case cases[] = {
        {"normal above a visible staff goes just below it", 1, false, CStaff::kNormalStaff, 1},
        {"normal above the first staff goes first", 0, false, CStaff::kNormalStaff, 0},
        {"normal below a visible staff takes its place", 1, true, CStaff::kNormalStaff, 2},
        {"normal below the last staff goes last", 2, true, CStaff::kNormalStaff, 3},
        {"ossia above goes at the reference", 1, false, CStaff::kOssiaAbove, 1},
        {"ossia above the first staff goes first", 0, false, CStaff::kOssiaAbove, 0},
        {"ossia below the last staff goes last", 2, true, CStaff::kOssiaBelow, 3},
        {"ossia below with the flag clear goes at the reference", 1, false, CStaff::kOssiaBelow, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh score for each case, so neither staves nor history carry over from the one
        // before.
        LineCase c;
        const std::vector<uint8_t> before = Bytes(c.score.Score());
        const int steps = c.score.doc.GetHistory().UndoCount();
        CStaff* staff = c.Insert(k.reference, k.below, k.kind);
        ASSERT_NE(staff, nullptr);
        ASSERT_EQ(c.score.Grid().GetStaffCount(), 4);
        EXPECT_EQ(c.score.Grid().GetStaffIndex(staff), k.index);
        EXPECT_EQ(staff->GetOssiaKind(), k.kind);
        // A new normal staff is visible at once, while a new ossia staff starts hidden in the
        // first bar.
        EXPECT_EQ(c.score.Measure(0, k.index)->IsShown(), k.kind == CStaff::kNormalStaff);
        EXPECT_TRUE(CheckGridInvariants(c.score.Grid(), nullptr));
        EXPECT_EQ(c.score.doc.GetHistory().UndoCount(), steps + 1);
        ASSERT_EQ(c.score.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(c.score.Score()), before);
        EXPECT_TRUE(CheckGridInvariants(c.score.Grid(), nullptr));
    }
}

TEST(PageLineStaffInsert, AnOssiaStaffAboveWithoutASpanHereIsReused)
{
    LineCase c;
    // Staff 0 becomes an ossia staff that is hidden in both bars. A request for the same kind
    // above staff 1 then has to return it and leave the count at 3.
    c.score.Grid().GetStaff(0)->SetOssiaKind(CStaff::kOssiaAbove);
    c.Hide(0);
    CStaff* ossia = c.score.Grid().GetStaff(0);
    EXPECT_EQ(c.Insert(1, false, CStaff::kOssiaAbove), ossia);
    EXPECT_EQ(c.score.Grid().GetStaffCount(), 3);
}

TEST(PageLineStaffInsert, AReferenceOutsideTheLineGivesNothing)
{
    LineCase c;
    CPageLine* line = c.Line();
    // Without a reference the result is null. The transaction is null as well, so the refusal has
    // to come without an edit being recorded.
    EXPECT_EQ(line->InsertStaffUndoable(nullptr, nullptr, false, CStaff::kNormalStaff, 0), nullptr);
    c.Hide(2);
    line = c.Line();
    // Now the reference is one of the line's own staves, so a missing reference can't explain the
    // null result; the kind passed is 7.
    const CLineStaff* other = line->GetLineStaff(0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(line->InsertStaffUndoable(nullptr, other, false, 7, 0), nullptr);
    EXPECT_EQ(c.score.Grid().GetStaffCount(), 3);
}

}  // namespace page_line_staff_insert_test
