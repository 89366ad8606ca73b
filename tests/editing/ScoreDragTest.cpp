// The editor's drags that edit: a shape handle moved in nudge mode, and
// drags on the velocity and tempo graphs of the current line. Each is one
// undo step; columns under the drawn line take its velocity, the tempo drag
// places hidden metronome marks and takes away the ones it passes.

#include <vector>

#include <gtest/gtest.h>

#include "ClickFixtures.h"

namespace {

// Presses, moves and releases the mouse on a laid-out score and checks what the drag leaves
// behind. The fixture adds columns to the first two bars; Show switches one graph on and lays out
// and draws again, so that page points computed afterwards match what is on the page. A test saves
// the score's bytes, runs the drag, watches the drag state change and return to 0, and then
// expects one undo to restore those bytes. The nudge test works on a handle that the drawing has
// placed in the row's item list.
constexpr int32_t kGraphBase = CLineStaff::kGraphBase;
// Height on the graph of one unit of velocity and one beat per minute. A velocity of 100 begins at
// 100 x 44 = 4400 above the base.
constexpr int32_t kVelocityStep = 44, kTempoStep = 33;

struct GraphDrag : ClickFixture {
    GraphDrag()
    {
        // Edits through a transaction without a history, so the notes are not counted as steps of
        // the drag.
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        for (int bar = 0; bar < 2; ++bar)
            for (int32_t x : {2000, 6000}) {
                CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), x);
                InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), kOwnStaffCode | 0x8002);
            }
        Relaid();
    }
    void Show(uint8_t graph)
    {
        controller->SetGraphicalKind(graph);
        controller->SetGraphicalControllerMode(3);
        controller->SetEditingFlags(graph == CScoreEditController::kVelocityShown,
                                    graph == CScoreEditController::kTempoShown);
        // The flags are set before the layout, and the position is synced after it, so the current
        // row and the drawing belong to the new layout.
        s.Layout();
        controller->SyncPosition();
        Draw();
    }
    // Page y of a graph height above the graph base.
    int YOfGraph(int32_t height)
    {
        CScorePainter& painter = controller->GetPainter();
        // The conversion takes no row of its own, so the row's geometry has to be selected in the
        // painter first.
        painter.SelectStaffGeometry(Row());
        return painter.YOfFinePosition(0x8000000 | (kGraphBase + height));
    }
    std::vector<CTempoMarkChunk*> TempoMarks()
    {
        // Looks at bars 0 and 1 of the first staff in order, so marks placed elsewhere go unseen.
        // A drag can remove marks, so fetch the list again after each move.
        std::vector<CTempoMarkChunk*> marks;
        for (int bar = 0; bar < 2; ++bar)
            for (CMeasureChunk* chunk = s.Measure(bar, 0)->FindFirstChunk(CTempoMarkChunk::kTag); chunk;
                 chunk = s.Measure(bar, 0)->FindNextChunk(chunk, CTempoMarkChunk::kTag))
                marks.push_back(static_cast<CTempoMarkChunk*>(chunk));
        return marks;
    }
};

} // namespace

TEST_F(GraphDrag, AVelocityLineSetsTheColumnsUnderItInOneStep)
{
    Show(CScoreEditController::kVelocityShown);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // Aims at the middle of the step: 100 x 44 + 22 = 4422, which leaves half a step on either
    // side before pixel rounding could give 99 or 101.
    const int y = YOfGraph(100 * kVelocityStep + kVelocityStep / 2);
    const int left = Row()->GetXStart() + 10;
    const int right = Row()->GetXEnd() - 10;
    ASSERT_TRUE(controller->OnLButtonDown(left, y, 0));
    EXPECT_EQ(controller->GetDragState(), 9);
    // The moves are 200 pixels apart, so columns between two pointer positions have to be covered
    // by the line joining them.
    for (int x = left; x <= right; x += 200)
        controller->OnMouseMove(x, y, 0);
    controller->OnLButtonUp(right, y);
    EXPECT_EQ(controller->GetDragState(), 0);
    for (int bar = 0; bar < 2; ++bar)
        for (CVerticalEventChunk* column : Columns(bar))
            EXPECT_NEAR(column->GetAverageVelocity(), 100, 1) << bar;
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(before, "Change velocity");
}

TEST_F(GraphDrag, TheTempoDragPlacesHiddenMarksAndRemovesThoseItPasses)
{
    Show(CScoreEditController::kTempoShown);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // 90 steps above the base: 120 beats per minute.
    const int y = YOfGraph(90 * kTempoStep);
    const int start = XAt(1, 4000);
    // The press alone already places a mark; no movement is needed.
    ASSERT_TRUE(controller->OnLButtonDown(start, y, 0));
    EXPECT_EQ(controller->GetDragState(), 10);
    std::vector<CTempoMarkChunk*> marks = TempoMarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->GetBeatsPerMinute(), 120);
    EXPECT_TRUE(marks[0]->IsHidden());

    // Leftwards a mark follows the pointer; the one passed over goes.
    controller->OnMouseMove(XAt(0, 4000), y, 0);
    marks = TempoMarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->GetMeasure(), s.Measure(0, 0));
    controller->OnLButtonUp(XAt(0, 4000), y);
    EXPECT_EQ(controller->GetDragState(), 0);
    // The mark placed by the press, its removal and the new mark all belong to one step, closed by
    // the release.
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(before, "Edit tempo");
}

TEST_F(GraphDrag, RightwardsTheTempoDragRemovesTheMarksItPasses)
{
    Show(CScoreEditController::kTempoShown);
    const int y = YOfGraph(30 * kTempoStep);
    controller->OnLButtonDown(XAt(1, 4000), y, 0);
    controller->OnLButtonUp(XAt(1, 4000), y);
    ASSERT_EQ(TempoMarks().size(), 1u);
    EXPECT_EQ(TempoMarks()[0]->GetBeatsPerMinute(), 60);

    // The second drag starts left of the mark from the first one and passes over it.
    controller->OnLButtonDown(XAt(0, 2000), y, 0);
    controller->OnMouseMove(XAt(1, 6000), y, 0);
    controller->OnLButtonUp(XAt(1, 6000), y);
    const std::vector<CTempoMarkChunk*> marks = TempoMarks();
    ASSERT_EQ(marks.size(), 1u);
    // Rightwards the mark placed by the press stays in bar 0 and the older one in bar 1 goes;
    // leftwards it is the mark under the pointer that stays.
    EXPECT_EQ(marks[0]->GetMeasure(), s.Measure(0, 0));
    EXPECT_EQ(Steps(), 2u);
}

TEST_F(GraphDrag, OutsideTheTempoGraphNothingIsPlaced)
{
    Show(CScoreEditController::kTempoShown);
    const int x = XAt(0, 4000);
    EXPECT_FALSE(controller->InsertTempoFromDrag(x, 0x8000000 | (kGraphBase - 256)));
    // One unit above the upper end of the graph at 5632, so the limit itself is tested.
    EXPECT_FALSE(controller->InsertTempoFromDrag(x, 0x8000000 | (kGraphBase + 5632 + 1)));
    EXPECT_TRUE(TempoMarks().empty());
    // Neither graph edited: a press in select mode starts a band, not a graph drag.
    controller->SetEditingFlags(false, false);
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kSelect);
    controller->OnLButtonDown(x, YOfGraph(0), 0);
    EXPECT_EQ(controller->GetDragState(), 2);
    controller->OnLButtonUp(x, YOfGraph(0));
}

TEST_F(GraphDrag, ANudgeDragMovesTheHandleInOneStep)
{
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kNudge);
    Draw();
    CBarlineChunk* between = s.System(1)->GetStartBarline();
    // The handle is found through the chunk it belongs to, the barline between bars 0 and 1. Its
    // coordinates are read out before the drag, which may rebuild the item pool.
    CChunkItem* handle = nullptr;
    for (const int32_t index : Row()->GetChunkItems())
        if ((*Row()->GetChunkItemPool())[index].GetChunk() == between)
            handle = &(*Row()->GetChunkItemPool())[index];
    ASSERT_NE(handle, nullptr);
    const int x = handle->ScreenX();
    const int y = handle->ScreenY();
    const int32_t width = s.System(0)->GetWidth();
    const std::vector<uint8_t> before = Bytes(s.Score());

    ASSERT_TRUE(controller->OnLButtonDown(x, y, 0));
    EXPECT_EQ(controller->GetDragState(), 8);
    for (int step = 1; step <= 5; ++step)
        EXPECT_TRUE(controller->OnMouseMove(x + 10 * step, y, 0)) << step;
    controller->OnLButtonUp(x + 50, y);
    EXPECT_EQ(controller->GetDragState(), 0);
    // Pulling the barline to the right widens the bar before it.
    EXPECT_GT(s.System(0)->GetWidth(), width);
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(before, "Edit object's shape and position");

    // Away from every handle a press starts nothing.
    controller->OnLButtonDown(x, y + 200, 0);
    EXPECT_EQ(controller->GetDragState(), 0);
    controller->OnLButtonUp(x, y + 200);
    // The count is 0 and not 1 because the check above has undone the nudge step.
    EXPECT_EQ(Steps(), 0u);
}
