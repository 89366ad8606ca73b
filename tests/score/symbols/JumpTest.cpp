// Jump marks: hit boxes by kind and line position, and their undoable edits.

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/GridFixture.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

TEST(Jump, HitBoxesDependOnKindAndLinePosition)
{
    // The two flags tell whether the mark stands at the start or the end of a line; left and right
    // matter only when a box is expected.
    struct Case {
        const char* name;
        int kind;
        bool lineStart;
        bool lineEnd;
        bool hasBox;
        int32_t left;
        int32_t right;
    };
    constexpr int32_t b = 100;
    // Fine has no box at a line start and segno none at a line end. The text marks reach further
    // to the left: with b = 100 around x = 1000, "to coda" spans 300 to 1300 and "da capo al fine"
    // 100 to 1100.
    const Case cases[] = {
        {"fine at a line end", CJumpChunk::kFine, false, true, true, 1000 - 2 * b, 1000 + 2 * b},
        {"fine at a line start", CJumpChunk::kFine, true, false, false, 0, 0},
        {"segno at a line start", CJumpChunk::kSegno, true, false, true, 1000 - b, 1000 + b},
        {"segno at a line end", CJumpChunk::kSegno, false, true, false, 0, 0},
        {"to coda", CJumpChunk::kToCoda, false, false, true, 1000 - 7 * b, 1000 + 3 * b},
        {"da capo al fine", CJumpChunk::kDaCapoAlFine, false, false, true, 1000 - 9 * b, 1000 + b},
        {"repeat last measure", CJumpChunk::kRepeatLastMeasure, true, false, true, 1000 - b, 1000 + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJumpChunk jump(1, c.kind);
        CJumpChunk::Box box{};
        ASSERT_EQ(jump.GetHitBox(1000, b, c.lineStart, c.lineEnd, box), c.hasBox);
        // Without a hit there is no box to compare, so the edges are not looked at.
        if (!c.hasBox)
            continue;
        EXPECT_EQ(box.left, c.left);
        EXPECT_EQ(box.right, c.right);
        // The vertical extent is the same for every kind here: 256 below the mark's position word
        // and 1024 above it.
        EXPECT_EQ(box.bottomWord, CJumpChunk::kDefaultPositionWord - 256);
        EXPECT_EQ(box.topWord, CJumpChunk::kDefaultPositionWord + 1024);
    }
}

TEST(Jump, ToolCommandsByKind)
{
    EXPECT_EQ(CJumpChunk(1, CJumpChunk::kToCoda).GetToolCommandId(), 16472);
    EXPECT_EQ(CJumpChunk(1, CJumpChunk::kDaCapo).GetToolCommandId(), 16559);
    // Kind 0 and the unknown kind 99 both give 16467, so an unexpected kind still yields a usable
    // command.
    EXPECT_EQ(CJumpChunk(1, 0).GetToolCommandId(), 16467);
    EXPECT_EQ(CJumpChunk(1, 99).GetToolCommandId(), 16467);
}

TEST(Jump, DeletingAHiddenJumpAndUndoingBringsItBackHiddenInPlace)
{
    CGridFixture grid(1, 2);
    CBarlineChunk* barline = grid.System(0)->GetEndBarline();
    const int32_t id = grid.doc.NewObjectId();
    CJumpChunk* jump = barline->AddJump(std::make_unique<CJumpChunk>(id, CJumpChunk::kCoda));
    jump->SetHidden(true);
    jump->SetPosition(0x8801200, -60);

    // Called without an explicit Begin and End, yet a single Undo reverses it.
    jump->DeleteUndoable(&grid.Transaction());
    EXPECT_EQ(barline->GetJumpCount(), 0);
    grid.History().Undo();
    // Fetched by id, since the pointer from before the deletion may no longer be valid. Hidden
    // state, position, offset and kind must all return, not just the mark itself.
    CJumpChunk* back = barline->FindJumpById(id);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsHidden());
    EXPECT_EQ(back->GetPositionWord(), 0x8801200);
    EXPECT_EQ(back->GetXOffset(), -60);
    EXPECT_EQ(back->GetKind(), CJumpChunk::kCoda);
}

TEST(Jump, ADragMergesIntoOneMove)
{
    CGridFixture grid(1, 2);
    CBarlineChunk* barline = grid.System(0)->GetEndBarline();
    CJumpChunk* jump = barline->AddJump(std::make_unique<CJumpChunk>(grid.doc.NewObjectId(), CJumpChunk::kFine));
    // Begin and End enclose all five steps, as one mouse drag would. The offset ends at 5 * 10 =
    // 50, and one Undo returns to the start, not to step 4.
    grid.Transaction().Begin(44116);
    for (int step = 1; step <= 5; ++step)
        jump->MoveJumpUndoable(&grid.Transaction(), CJumpChunk::kDefaultPositionWord + step * 256, step * 10);
    grid.Transaction().End();
    EXPECT_EQ(jump->GetXOffset(), 50);
    grid.History().Undo();
    EXPECT_EQ(jump->GetXOffset(), 0);
    EXPECT_EQ(jump->GetPositionWord(), CJumpChunk::kDefaultPositionWord);
}
