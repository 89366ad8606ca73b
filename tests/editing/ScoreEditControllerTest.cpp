// The editing controller as the page drawing's controller: which rows draw
// active, and its page drawing going through the pages with itself.

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"
#include "layout/RecordingDeviceContext.h"
#include "settings/PropertiesOwner.h"

// Checks which staff rows the controller reports as active and what its page drawing adds for the
// current line. The score is laid out and the position synced first, since the current row exists
// only after that. The answer for a row depends on the preference, the shared palette mode, the
// graph editing flags and the render-as-print switch, so the tests change one of them at a time
// and ask again.
TEST(ScoreEditControllerDrawing, ActiveRowsFollowShowActiveStaff)
{
    CLayoutScore s(2, 2, 5000);
    s.SetPrintable(20000, 100000);
    s.Layout();
    CScoreEditController controller(&s.Score(), s.doc.GetEditTransaction(), nullptr);
    ASSERT_TRUE(controller.SyncPosition());
    CLineStaff* current = controller.GetCurrentStaffRow();
    ASSERT_NE(current, nullptr);
    CLineStaff* other = controller.GetCurrentLine()->GetLineStaff(1);
    ASSERT_NE(other, current);

    // Without preferences, and with "Show active staff" off, every row is active.
    EXPECT_TRUE(controller.IsStaffActive(*other));
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    // Defines the preference as off, so merely attaching preferences must not dim the other row
    // yet.
    preferences.DefineBool(65, false, false);
    controller.SetPreferences(&preferences);
    EXPECT_TRUE(controller.IsStaffActive(*other));
    preferences.SetPrefBool(65, true);
    EXPECT_TRUE(controller.IsStaffActive(*current));
    EXPECT_FALSE(controller.IsStaffActive(*other));
    controller.SetRenderAsPrint(true);
    EXPECT_TRUE(controller.IsStaffActive(*other)) << "drawn as for print";
    controller.SetRenderAsPrint(false);

    // The row's flags come from the controller it is drawn for.
    controller.SetEditingState(ILayoutController::kEditChunkItems);
    // The active row carries the bit 8 on top of the 4096 that both rows get, 4104 in total.
    EXPECT_EQ(current->GetDrawFlags(&controller), 8u | 4096u);
    EXPECT_EQ(other->GetDrawFlags(&controller), 4096u);
    // The controller holds a pointer to the preferences, which are destroyed before it because
    // they were declared later.
    controller.SetPreferences(nullptr);
}

TEST(ScoreEditControllerDrawing, PagesDrawTheirSheetAndTheCurrentLineMarks)
{
    CLayoutScore s(1, 2, 5000);
    s.SetPrintable(20000, 100000);
    s.Layout();
    CScoreEditController controller(&s.Score(), s.doc.GetEditTransaction(), nullptr);
    CRecordingDeviceContext plain;
    // The first drawing is the baseline against which the highlighted one is counted.
    controller.Draw(&plain, nullptr);
    ASSERT_FALSE(plain.Primitives().empty());
    const auto fills = [](const CRecordingDeviceContext& dc) {
        return dc.OfKind(RecordedPrimitive::FillRect).size();
    };
    controller.SetLineHighlight(true);
    CRecordingDeviceContext boxed;
    controller.Draw(&boxed, nullptr);
    // The highlight costs exactly one more filled rectangle; the rest of the page draws as before.
    EXPECT_EQ(fills(boxed), fills(plain) + 1);
}

TEST(ScoreEditControllerDrawing, ActiveRowsInHandAndZoomModeAndWhileGraphsAreEdited)
{
    CLayoutScore s(2, 2, 5000);
    s.SetPrintable(20000, 100000);
    s.Layout();
    CScoreEditController controller(&s.Score(), s.doc.GetEditTransaction(), nullptr);
    ASSERT_TRUE(controller.SyncPosition());
    CLineStaff* current = controller.GetCurrentStaffRow();
    CLineStaff* other = controller.GetCurrentLine()->GetLineStaff(1);
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    // Here the preference is on from the start, so the other row is inactive until a mode
    // overrides it.
    preferences.DefineBool(65, false, true);
    controller.SetPreferences(&preferences);
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.Reset();
    EXPECT_FALSE(controller.IsStaffActive(*other));
    for (uint32_t mode : {edit_mode::kHand, edit_mode::kZoom}) {
        // The hand and zoom modes make the other row active in spite of the preference.
        palettes.SetModeBits(edit_mode::kGroup, mode);
        EXPECT_TRUE(controller.IsStaffActive(*other)) << mode;
    }
    // The palettes are still in zoom mode from the loop, so this shows that graph editing
    // outweighs the mode, even for the current row.
    controller.SetEditingFlags(true, false);
    EXPECT_FALSE(controller.IsStaffActive(*current)) << "velocity editing";
    // Drawing as for print overrides the graph editing in turn.
    controller.SetRenderAsPrint(true);
    EXPECT_TRUE(controller.IsStaffActive(*current));
    // The palette mode is shared between tests and has to be put back.
    palettes.Reset();
    controller.SetPreferences(nullptr);
}
