/*
 * Checks rests both standing alone and placed in columns of a small grid. The geometry tests
 * derive top, bottom and hit box from the position word and the other rests in the column, and the
 * tool tests ask which commands a rest accepts in its current state. The edit tests run deletes
 * and pastes through the grid's transactions, taking an image of the measure first where undo has
 * to restore it exactly.
 */
#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/symbols/Rest.h"

namespace {

TEST(RestGeometry, QuarterRestOnTheMiddleLine)
{
    CRestChunk rest(1, 4, 0);
    EXPECT_EQ(rest.GetPositionWord(), 0x88004);
    // A quarter rest reaches three steps above its position word and two below, with 256 units to
    // a step.
    EXPECT_EQ(rest.GetTop(), 0x88007 * 256);
    EXPECT_EQ(rest.GetBottom(), 0x88002 * 256);
    EXPECT_EQ(rest.GetWidth(), 4);
    EXPECT_TRUE(rest.IsOnOwnStaff());
    EXPECT_FALSE(rest.HasNoteHeads());
    EXPECT_FALSE(rest.AddNote(nullptr));

    rest.SetPositionWord(0x208003);
    EXPECT_TRUE(rest.IsOnStaffAbove());
    EXPECT_FALSE(rest.IsOnOwnStaff());
    // The copy starts at the default word 0x88004, so the value found afterwards can only have
    // come from the body.
    CRestChunk copy(2, 4, 0);
    ReadBody(copy, BodyOf(rest));
    EXPECT_EQ(copy.GetPositionWord(), 0x208003);

    // A word from a damaged file: the extent wraps instead of overflowing
    // (the sanitizer build checks the arithmetic).
    rest.SetPositionWord(0x7FFFFFFE);
    // The top is (0x7FFFFFFE + 3) x 256, of which the low 32 bits are 0x100. The bottom,
    // (0x7FFFFFFE - 2) x 256, leaves 0xFFFFFC00, which is -0x400 as a signed number.
    EXPECT_EQ(rest.GetTop(), 0x100);
    EXPECT_EQ(rest.GetBottom(), -0x400);
}

TEST(RestGeometry, HitBoxOfAWholeRestAloneMovesLeft)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    CRestChunk* whole = grid.AddRest(column, 0, 2);
    // Head width 9 x 160 / 8 = 180; a whole rest is 8 quarter head widths wide.
    const CRestChunk::HitBox alone = whole->ComputeHitBox(1000, 160);
    // Alone in its column, the whole rest moves left by one head width, 180, and keeps its full
    // width of 360.
    EXPECT_EQ(alone.left, 1000 - 180);
    EXPECT_EQ(alone.right, 1000 + 360 - 180);
    EXPECT_EQ(alone.top, whole->GetTop());
    EXPECT_EQ(alone.bottom, whole->GetBottom());
    // A rest in another voice slot of the same column is enough to cancel the shift.
    grid.AddRest(column, 1, 4);
    EXPECT_EQ(whole->ComputeHitBox(1000, 160).left, 1000);
}

TEST(RestTools, OwnValueRefusedOthersAccepted)
{
    CRestChunk rest(1, 4, 0);
    // 16425 is the command of the rest's present duration, so applying it would change nothing.
    // The neighbouring value 16424 is accepted.
    EXPECT_FALSE(rest.AcceptsTool(nullptr, 0x10, 16425, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x10, 16424, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x10, 16432, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x10, 16561, 0));
    EXPECT_FALSE(rest.AcceptsTool(nullptr, 0x40, 16432, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x40, 0, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x400, 9, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0, 9, 1));
    EXPECT_FALSE(rest.AcceptsTool(nullptr, 0x10, 9, 0));
    rest.SetDots(6);
    // With six dots already set, the dot command 16433 is refused under 0x10, yet under 0x40 the
    // same command is accepted.
    EXPECT_FALSE(rest.AcceptsTool(nullptr, 0x10, 16433, 0));
    EXPECT_TRUE(rest.AcceptsTool(nullptr, 0x40, 16433, 0));

    EXPECT_EQ(rest.GetToolCommandId(), 16425);
    // The answer for palette 2 depends on the dots: six give 16432, two give 16433.
    EXPECT_EQ(rest.GetPaletteToolCommand(2), 16432);
    rest.SetDots(2);
    EXPECT_EQ(rest.GetPaletteToolCommand(2), 16433);
    rest.SetFermata(-1);
    EXPECT_EQ(rest.GetPaletteToolCommand(0), 16439);
    EXPECT_EQ(rest.GetPaletteToolCommand(1), 0);
}

TEST(RestEdits, ArticulationLayerDeletesOnlyTheFermata)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 0);
    CRestChunk* rest = grid.AddRest(column, 0, 4, 1);
    rest->SetFermata(1);
    // With 0x400 the call reports success for removing the fermata alone. The same rest stays in
    // its slot with its dot, whereas 0, as in the next test, deletes the rest itself.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(rest->DeleteUndoable(t, 0x400)); });
    EXPECT_EQ(column->GetVoiceChunk(0), rest);
    EXPECT_EQ(rest->GetFermata(), 0);
    EXPECT_EQ(rest->GetDots(), 1);
}

TEST(RestEdits, DeleteAndUndoBringBackEveryValue)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 0);
    CRestChunk* rest = grid.AddRest(column, 2, 5, 2);
    // Sets each value away from what AddRest gave it, so that a field left out of the undo record
    // would show up in the image.
    rest->SetParam(CDurationChunk::kParamVoiceCode, 11);
    rest->SetFermata(-1);
    rest->SetFermataPercent(70);
    rest->SetHidden(true);
    rest->SetPositionWord(0x88001);
    const int32_t id = rest->GetId();
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(rest->DeleteUndoable(t, 0)); });
    // Searched by id, not by slot, since the restored rest must have the id it had before.
    EXPECT_EQ(column->FindMemberById(id), nullptr);
    grid.History().Undo();
    auto* back = static_cast<CRestChunk*>(column->FindMemberById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVoiceSlot(), 2);
    EXPECT_EQ(back->GetPositionWord(), 0x88001);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(RestEdits, PasteCopiesTheValues)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CRestChunk* rest = grid.AddRest(grid.AddColumn(measure, 0), 0, 6, 1);
    // Differs from the default word 0x88004, so the check on the copy shows that the position was
    // carried over and not set anew.
    rest->SetPositionWord(0x88006);
    CVerticalEventChunk* target = grid.AddColumn(measure, 8000);
    CDurationChunk* copy = nullptr;
    grid.Act([&](CEditTransaction* t) { copy = rest->PasteInto(target, 1, t); }, 44093);
    ASSERT_NE(copy, nullptr);
    // The slot comes from the paste call, not from the source, which sits in slot 0.
    EXPECT_EQ(copy->GetVoiceSlot(), 1);
    EXPECT_EQ(copy->GetDurationCode(), 6);
    EXPECT_EQ(copy->GetDots(), 1);
    EXPECT_EQ(static_cast<CRestChunk*>(copy)->GetPositionWord(), 0x88006);
}

} // namespace
