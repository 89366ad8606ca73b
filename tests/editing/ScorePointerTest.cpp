// The editing controller's mouse: the hot item, the ghost note, the stem
// preview, zoom and band drags with auto-scroll, the button-up discipline,
// the graphs' tool state and the image point under the mouse.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "layout/LayoutScore.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/PageRect.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

using namespace edit_mode;

namespace {

// Takes the place of the window and only writes down what the controller asks for. Timers do not
// fire by themselves: a test calls OnTimer with the id.
class CFakeView final : public CScoreEditController::IPointerView {
public:
    DeviceRect ClientRect() const override { return client; }
    // The running array has eight entries, so timer ids must stay below 8. Starts are logged as
    // well, with their period, so a test can check both.
    void StartTimer(int id, int period) override { timers.push_back({id, period}); running[id] = true; }
    void StopTimer(int id) override { running[id] = false; }
    // Reports the full step as scrolled, like a view that never reaches its end. The first number
    // of an entry is 1 for vertical and 0 for horizontal.
    int ScrollBy(bool vertical, int step) override
    {
        scrolls.push_back({vertical ? 1 : 0, step});
        return step;
    }
    // Only the moving corner is kept, not the point where the band began.
    void ZoomToBand(const CSelectionRect& band) override { zoomBands.push_back(band.GetCurrent()); }
    void ZoomAround(int32_t x, int32_t y, double factor) override
    {
        zoomX = x;
        zoomY = y;
        zoomFactor = factor;
    }
    void UpdateAllViews() override { ++updates; }

    // 400 by 300 fixes the band limits in the tests: the corner may reach 398 and 298 at most.
    DeviceRect client{0, 0, 400, 300};
    std::vector<std::pair<int, int>> timers, scrolls;
    bool running[8] = {};
    std::vector<SelectionPoint> zoomBands;
    int32_t zoomX = 0, zoomY = 0;
    double zoomFactor = 0;
    int updates = 0;
};

// One staff with two bars and two notes in each, laid out and drawn once, with the fake view and a
// highlight recorder attached.
struct PointerFixture : ::testing::Test {
    PointerFixture() : s(1, 2, 5000)
    {
        // Fills the score through a transaction of its own and not through the document's, which
        // the controller is given below.
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        for (int bar = 0; bar < 2; ++bar)
            for (int32_t x : {4000, 20000}) {
                // The order is fixed by the results: the column is needed for the stem, and the
                // stem for the note.
                CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), x);
                InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), kOwnStaffCode | 0x8002);
            }
        s.SetPrintable(30000, 100000);
        // Runs after the notes are in, so that the row's rectangles include them.
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(),
                                                            s.doc.GetIdCounter());
        controller->SyncPosition();
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
        // Attached after the first drawing, so the list starts without anything from it. Each
        // entry is an item and whether it was drawn highlighted.
        controller->SetHighlightSink([this](CChunkRect* item, CMeasure*, bool on) { drawn.push_back({item, on}); });
        controller->SetPointerView(&view);
        CPaletteSet::Get().Reset();
    }
    // Puts the shared palettes back, since these tests change modes and tools.
    ~PointerFixture() override { CPaletteSet::Get().Reset(); }

    CLineStaff* Row() { return controller->GetCurrentStaffRow(); }
    std::vector<CChunkRect*> RowItems()
    {
        std::vector<CChunkRect*> items;
        CLineStaff* row = Row();
        // The row holds indices into a pool. The result points at the pool's own rectangles, so
        // they can be compared with GetHotItem by address.
        for (int32_t index : row->GetRectItems())
            items.push_back(&(*row->GetRectPool())[index]);
        return items;
    }
    // A page point over the item: its centre's x, the first y down the page that hits it.
    bool PointOver(CChunkRect* item, int& x, int& y)
    {
        // Item edges are relative to the row, hence the row start is added. Both x and y are
        // written even when the search fails.
        x = Row()->GetXStart() + (item->Left() + item->Right()) / 2;
        const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
        for (y = page.top; y < page.bottom; ++y) {
            // UpdateHotItem returns false for an item that is already hot, so each probe has to
            // start without one.
            controller->SetHotItem(nullptr);
            if (controller->UpdateHotItem(controller->MakePoint(x, y), false) && controller->GetHotItem() == item) {
                // The search highlights items itself. Clearing the hot item and then the log hides
                // that from the checks that follow.
                controller->SetHotItem(nullptr);
                drawn.clear();
                return true;
            }
        }
        drawn.clear();
        // Reached when no point on the centre line gives this item, for instance because another
        // item is hit first.
        return false;
    }

    CLayoutScore s;
    CFakeView view;
    std::unique_ptr<CScoreEditController> controller;
    std::vector<std::pair<CChunkRect*, bool>> drawn;
};

} // namespace

TEST_F(PointerFixture, TheHitItemBecomesTheHotItemAndTheOldOneIsDrawnNormal)
{
    CPaletteSet::Get().SetModeBits(kGroup, kSelect);
    std::vector<CChunkRect*> items = RowItems();
    ASSERT_GE(items.size(), 2u);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    CChunkRect* first = nullptr;
    CChunkRect* second = nullptr;
    for (CChunkRect* item : items) {
        int x = 0, y = 0;
        if (!PointOver(item, x, y))
            continue;
        // The second item must have another centre x than the first, so that the two test points
        // are really apart.
        if (!first) {
            first = item, x1 = x, y1 = y;
        } else if (x != x1) {
            second = item, x2 = x, y2 = y;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(controller->UpdateHotItem(controller->MakePoint(x1, y1), false));
    EXPECT_EQ(controller->GetHotItem(), first);
    EXPECT_EQ(drawn, (std::vector<std::pair<CChunkRect*, bool>>{{first, true}}));
    drawn.clear();
    EXPECT_TRUE(controller->UpdateHotItem(controller->MakePoint(x2, y2), false));
    // The order matters: the old item is drawn normal before the new one is highlighted.
    EXPECT_EQ(drawn, (std::vector<std::pair<CChunkRect*, bool>>{{first, false}, {second, true}}));
    EXPECT_FALSE(controller->UpdateHotItem(controller->MakePoint(x2, y2), false)) << "the same item";

    // A miss forgets it, except in insert mode with the cluster tool active.
    const SelectionPoint miss = controller->MakePoint(Row()->GetXStart() - 50, y2);
    // With tool 16409 active in insert mode, the same miss leaves the hot item as it is; in select
    // mode, below, it clears it.
    CPaletteSet::Get().SetModeBits(kGroup, kInsert);
    CPaletteSet::Get().SelectTool(16409);
    ASSERT_TRUE(CPaletteSet::Get().IsActive(16409));
    controller->UpdateHotItem(miss, false);
    EXPECT_EQ(controller->GetHotItem(), second);
    CPaletteSet::Get().Reset();
    CPaletteSet::Get().SetModeBits(kGroup, kSelect);
    controller->UpdateHotItem(miss, false);
    EXPECT_EQ(controller->GetHotItem(), nullptr);

    // Velocity or tempo editing blocks the hover.
    controller->SetEditingFlags(true, false);
    EXPECT_FALSE(controller->UpdateHotItem(controller->MakePoint(x1, y1), false));
    EXPECT_EQ(controller->GetHotItem(), nullptr);
    controller->SetEditingFlags(false, false);

    // Mouse leave draws the hot item normal and hides the ghost.
    controller->UpdateHotItem(controller->MakePoint(x1, y1), false);
    // Drops the entry of the hover just made, so that the one remaining entry comes from the mouse
    // leaving.
    drawn.clear();
    controller->OnMouseLeave();
    EXPECT_EQ(controller->GetHotItem(), nullptr);
    EXPECT_EQ(drawn, (std::vector<std::pair<CChunkRect*, bool>>{{first, false}}));
    EXPECT_FALSE(controller->GetGhostNote().visible);
}

TEST_F(PointerFixture, TheGhostNoteShowsOnlyForNoteToolsInInsertModeInsideTheRow)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    CLineStaff* row = Row();
    const int y = 100;
    const int inside = row->GetXStart() + 3000;
    // Insert mode, no note tool.
    palettes.SetModeBits(kGroup, kInsert);
    // Leaves no tool checked, so insert mode alone is not enough for a ghost.
    palettes.UncheckTools(true);
    controller->UpdateGhostNote(inside, y);
    EXPECT_FALSE(controller->GetGhostNote().visible);
    // A note tool.
    palettes.SelectTool(16403);
    controller->UpdateGhostNote(inside, y);
    EXPECT_TRUE(controller->GetGhostNote().visible);
    // Nothing is hot here, so the ghost stays at the x it was given; with a hot item it would
    // snap, as the next test shows.
    EXPECT_EQ(controller->GetGhostNote().scoreX, inside);
    // Outside the row, or a negative point.
    controller->UpdateGhostNote(row->GetXEnd() + 10, y);
    EXPECT_FALSE(controller->GetGhostNote().visible);
    controller->UpdateGhostNote(-1, -1);
    EXPECT_FALSE(controller->GetGhostNote().visible);
    // Busy with the graphs, or in select mode.
    controller->SetEditingFlags(false, true);
    controller->UpdateGhostNote(inside, y);
    EXPECT_FALSE(controller->GetGhostNote().visible);
    controller->SetEditingFlags(false, false);
    palettes.SetModeBits(kGroup, kSelect);
    controller->UpdateGhostNote(inside, y);
    EXPECT_FALSE(controller->GetGhostNote().visible);
}

TEST_F(PointerFixture, TheGhostNoteSnapsToTheHotItem)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    CChunkRect* target = nullptr;
    int x = 0, y = 0;
    palettes.SetModeBits(kGroup, kInsert);
    palettes.SelectTool(16403);
    // Takes the first item that can be reached with the mouse; which one it is makes no
    // difference.
    for (CChunkRect* item : RowItems())
        if (PointOver(item, x, y)) {
            target = item;
            break;
        }
    ASSERT_NE(target, nullptr);
    controller->UpdateHotItem(controller->MakePoint(x, y), false);
    ASSERT_EQ(controller->GetHotItem(), target);
    // The mouse is 7 beside the hover point, yet the ghost's x comes from the item's left edge
    // less 4, so it does not follow the mouse.
    controller->UpdateGhostNote(x + 7, y);
    ASSERT_TRUE(controller->GetGhostNote().visible);
    EXPECT_EQ(controller->GetGhostNote().scoreX, Row()->GetXStart() + target->Left() - 4);
}

TEST(ScorePointerStem, ThePreviewBitFollowsTheMiddleLine)
{
    // The down bit passed in must not matter: kStemDown at the middle line comes back cleared.
    // Without reversal only positions above 0x88004 turn the stem down. kStemReversed swaps that,
    // so 0x88004 gives down and 0x88010 gives up.
    struct Case {
        uint32_t mode;
        int32_t position;
        bool down;
    };
    // 0x88004 is the middle line; 0x88005 the first step above it.
    const Case cases[] = {
        {0, 0x88000, false},          {0, 0x88004, false},          {0, 0x88005, true},
        {kStemDown, 0x88004, false},  {kStemReversed, 0x88004, true}, {kStemReversed, 0x88005, false},
        {kStemReversed | kStemDown, 0x88010, false},
    };
    for (const Case& c : cases) {
        const uint32_t mode = CScoreEditController::StemPreviewMode(c.mode | kInsert, c.position);
        EXPECT_EQ((mode & kStemDown) != 0, c.down) << std::hex << c.mode << " at " << c.position;
        // Apart from the down bit, the mode comes back unchanged.
        EXPECT_EQ(mode & ~kStemDown, (c.mode | kInsert) & ~kStemDown);
    }
}

TEST_F(PointerFixture, NoStemPreviewInHandOrZoomMode)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    for (uint32_t mode : {kHand, kZoom}) {
        // The mask includes kStemDown, so the bit is set together with the mode and must still be
        // there after the refused preview.
        palettes.SetModeBits(kGroup | kStemDown, mode | kStemDown);
        EXPECT_FALSE(controller->StemPreview(0));
        EXPECT_NE(palettes.GetMode() & kStemDown, 0u);
    }
}

TEST_F(PointerFixture, ZoomBandAndZoomOutAtThePoint)
{
    // At 150 percent, window points are divided by 1.5: 120 becomes 80 and 90 becomes 60.
    controller->SetZoom(150);
    controller->SyncPosition();
    CPaletteSet::Get().SetModeBits(kGroup, kZoom);
    controller->OnRButtonDown(120, 90, 0);
    EXPECT_EQ(controller->GetDragState(), 7);
    controller->OnRButtonUp(120, 90);
    EXPECT_EQ(view.zoomX, 80);
    EXPECT_EQ(view.zoomY, 60);
    // One over the square root of two, so two such steps halve the zoom.
    EXPECT_DOUBLE_EQ(view.zoomFactor, 0.7071067811865475);

    controller->OnLButtonDown(30, 40, 0);
    EXPECT_EQ(controller->GetDragState(), 6);
    controller->OnMouseMove(200, 150, 0);
    // The band goes to the view only on button up, with its corner at the last mouse position. The
    // band is then dropped and the state returns to 0.
    controller->OnLButtonUp(200, 150);
    ASSERT_EQ(view.zoomBands.size(), 1u);
    EXPECT_EQ(view.zoomBands[0].pixelX, 200);
    EXPECT_EQ(view.zoomBands[0].pixelY, 150);
    EXPECT_EQ(controller->GetRubberBand(), nullptr);
    EXPECT_EQ(controller->GetDragState(), 0);
}

TEST_F(PointerFixture, ABandBelowTheWindowScrollsByHalfTheOvershootUntilTheMouseMoves)
{
    CPaletteSet::Get().SetModeBits(kGroup, kSelect);
    controller->OnLButtonDown(50, 50, 0);
    ASSERT_EQ(controller->GetDragState(), 2);
    // 340 lies 40 below the window's bottom at 300. Half of that, 20, is the scroll step expected
    // from each tick of timer 2.
    controller->OnMouseMove(100, 340, 0);
    ASSERT_FALSE(view.timers.empty());
    EXPECT_EQ(view.timers.back(), (std::pair<int, int>{2, 10}));
    EXPECT_TRUE(view.running[2]);
    // The corner stays inside left + 1 .. right - 2 and top + 1 .. bottom - 2.
    EXPECT_EQ(controller->GetRubberBand()->GetCurrent().pixelY, 298);
    controller->OnTimer(2);
    ASSERT_EQ(view.scrolls.size(), 1u);
    EXPECT_EQ(view.scrolls[0], (std::pair<int, int>{1, 20}));
    controller->OnTimer(2);
    EXPECT_EQ(view.scrolls.size(), 2u) << "keeps scrolling while the mouse rests";
    // Beyond the left edge the corner stays at 1. The next move, to 399 and 0, is pulled back to
    // 398 and 1.
    controller->OnMouseMove(-30, 100, 0);
    EXPECT_EQ(controller->GetRubberBand()->GetCurrent().pixelX, 1);
    controller->OnMouseMove(399, 0, 0);
    EXPECT_EQ(controller->GetRubberBand()->GetCurrent().pixelX, 398);
    EXPECT_EQ(controller->GetRubberBand()->GetCurrent().pixelY, 1);
    controller->OnMouseMove(100, 100, 0);
    EXPECT_FALSE(view.running[2]) << "a move inside stops the timer";
    controller->OnLButtonUp(100, 100);
    EXPECT_FALSE(view.running[2]);
}

TEST_F(PointerFixture, EveryButtonUpLeavesNoOpenStepAndStateZero)
{
    CEditTransaction* t = controller->GetTransaction();
    CPaletteSet::Get().SetModeBits(kGroup, kSelect);
    for (int button = 0; button < 2; ++button) {
        if (button == 0)
            controller->OnLButtonDown(50, 50, 0);
        else
            controller->OnRButtonDown(50, 50, 0);
        // Two open levels stand for steps a drag left unfinished. The button up has to close both
        // and not just the inner one.
        t->Begin(44090);
        t->Begin(44090);
        if (button == 0)
            controller->OnLButtonUp(60, 60);
        else
            controller->OnRButtonUp(60, 60);
        EXPECT_EQ(t->GetLevel(), 0);
        EXPECT_EQ(controller->GetDragState(), 0);
        EXPECT_EQ(controller->GetRubberBand(), nullptr);
        EXPECT_FALSE(controller->GetGhostNote().visible);
    }
}

TEST_F(PointerFixture, ARightBandUpdatesTheViewsAfterFiftyMilliseconds)
{
    CPaletteSet::Get().SetModeBits(kGroup, kSelect);
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
    controller->OnRButtonDown(page.left + 2, page.top + 2, 0);
    EXPECT_EQ(controller->GetDragState(), 3);
    // The band's effect on the views waits for timer 4. Its tick updates them once and stops the
    // timer, so it does not repeat.
    ASSERT_FALSE(view.timers.empty());
    EXPECT_EQ(view.timers.back(), (std::pair<int, int>{4, 50}));
    const int updates = view.updates;
    controller->OnTimer(4);
    EXPECT_EQ(view.updates, updates + 1);
    EXPECT_FALSE(view.running[4]);
    // The corner is kept inside the client area, so the window is made as large as the page to let
    // the band cover all of it.
    view.client = page;
    controller->OnMouseMove(page.right, page.bottom, 0);
    controller->OnRButtonUp(page.right, page.bottom);
    ASSERT_NE(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetSelection()->GetOrigin(), 2);
    // One staff with two bars gives two measures.
    EXPECT_EQ(controller->GetSelection()->Measures().size(), 2u);
}

TEST_F(PointerFixture, GraphModesTwoAndThreeRestTheToolsAndZeroAndOneRestoreThem)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(kGroup, kInsert);
    palettes.SelectTool(16403);
    const uint32_t group = palettes.GetMode() & kGroup;
    // Mode 2 clears the group bits and unchecks the tool. Going on to mode 3 must not save this
    // empty state over the first one, or mode 1 could not bring back the tool and the group.
    controller->SetGraphicalControllerMode(2);
    EXPECT_EQ(palettes.GetMode() & kGroup, 0u);
    EXPECT_FALSE(palettes.IsChecked(16403));
    controller->SetGraphicalControllerMode(3); // the tools stay saved
    controller->SetGraphicalControllerMode(1);
    EXPECT_EQ(palettes.GetMode() & kGroup, group);
    EXPECT_TRUE(palettes.IsChecked(16403));
    EXPECT_EQ(controller->GetGraphicalMode(), 1);
    controller->SetGraphicalControllerMode(0);
    EXPECT_TRUE(palettes.IsChecked(16403));
}

TEST_F(PointerFixture, ImagePointThroughTheMeasuresRecognitionRectangle)
{
    CMeasure* measure = s.Measure(0, 0);
    // The rectangle is the measure's place in the image, on page 2. The point is in the middle of
    // the measure both ways, so it must land in the rectangle's middle: (1000 + 3000) / 2 = 2000
    // and (500 + 900) / 2 = 700.
    CPageRect rect;
    rect.left = 1000;
    rect.right = 3000;
    rect.top = 500;
    rect.bottom = 900;
    rect.pageIndex = 2;
    measure->SetRecogRect(rect);
    CLineStaff* row = Row();
    const int32_t width = measure->GetScaledSystemWidth();
    ASSERT_GT(width, 0);
    CScorePainter& painter = controller->GetPainter();
    // Selects the row whose staff positions are asked for; YOfPosition takes no row itself.
    painter.SelectStaffGeometry(row);
    const int bottom = painter.YOfPosition(0x88000);
    const int top = painter.YOfPosition(0x88008);
    ASSERT_NE(bottom, top);
    int index = 0;
    const DevicePoint image = controller->MapToImagePoint(row->GetXStart() + width / 2, (bottom + top) / 2, index);
    EXPECT_EQ(index, 2);
    // A difference of 2 is allowed because the halves and the scaling are rounded to whole
    // numbers.
    EXPECT_NEAR(image.x, 2000, 2);
    EXPECT_NEAR(image.y, 700, 2);

}

TEST(ScorePointerImage, WithoutARecognitionRectangleOrRowThePagePointAndMinusOne)
{
    CLayoutScore s(1, 1, 5000);
    s.SetPrintable(30000, 100000);
    s.Layout();
    CScoreEditController controller(&s.Score(), s.doc.GetEditTransaction(), nullptr);
    ASSERT_TRUE(controller.SyncPosition());
    // Starts at a value that is neither a page nor -1, so the check shows that the call wrote it.
    int index = 5;
    EXPECT_EQ(controller.MapToImagePoint(40, 70, index), (DevicePoint{40, 70}));
    EXPECT_EQ(index, -1);
    // A controller without a score has no row at all and must still answer with the point it was
    // given.
    CScoreEditController empty(nullptr, nullptr, nullptr);
    index = 5;
    EXPECT_EQ(empty.MapToImagePoint(40, 70, index), (DevicePoint{40, 70}));
    EXPECT_EQ(index, -1);
}

TEST_F(PointerFixture, RowsAreActiveByTheirSixRules)
{
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    preferences.DefineBool(65, false, true);
    controller->SetPreferences(&preferences);
    // The fixture's score has a single staff, so the rule for the other row needs a score with
    // two.
    CLayoutScore two(2, 2, 5000);
    two.SetPrintable(30000, 100000);
    two.Layout();
    CScoreEditController c(&two.Score(), two.doc.GetEditTransaction(), nullptr);
    c.SetPreferences(&preferences);
    ASSERT_TRUE(c.SyncPosition());
    CLineStaff* current = c.GetCurrentStaffRow();
    CLineStaff* other = c.GetCurrentLine()->GetLineStaff(1);
    CPaletteSet::Get().SetModeBits(kGroup, kInsert);
    EXPECT_TRUE(c.IsStaffActive(*current));
    // With setting 65 on, only the current row is active in insert mode. The checks below change
    // one condition at a time.
    EXPECT_FALSE(c.IsStaffActive(*other));
    c.SetPlaybackRunning(true);
    EXPECT_TRUE(c.IsStaffActive(*other)) << "during playback";
    c.SetPlaybackRunning(false);
    c.SetEditingFlags(true, false);
    EXPECT_FALSE(c.IsStaffActive(*current)) << "graphs edited";
    // The editing flag is still set here, so an active row shows that print preview is decided
    // before it.
    c.SetPrintPreview(true);
    EXPECT_TRUE(c.IsStaffActive(*other)) << "print preview first";
    c.SetPrintPreview(false);
    c.SetEditingFlags(false, false);
    // With the setting off, the row that is not current is active as well.
    preferences.SetPrefBool(65, false);
    EXPECT_TRUE(c.IsStaffActive(*other));
}
