// The score view: scrolling, zoom, rulers, painting, pages, panes.

#include "AppFixture.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "app/CommandTable.h"
#include "app/ScrollZoom.h"
#include "app/ViewRuler.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "editing/ScoreEditController.h"
#include "editing/SelectionRect.h"
#include "layout/ScorePage.h"

TEST(ScrollState, LargeCanvasesScrollThroughScaledBarUnits)
{
    CScrollState state;
    // The arguments are the view size, the canvas size and the line steps, each as a horizontal
    // and a vertical value.
    state.SetScrollSizes(1000, 800, 100000, 500, 10, 10);
    const ScrollAxis& x = state.Horizontal();
    EXPECT_EQ(x.range, 99000);
    // The range is 100000 - 1000 = 99000, more than the 32760 a bar may hold. 99000 / 32760 is
    // just over 3, so the unit is rounded up to 4 and the bar ends at 99000 / 4 = 24750.
    EXPECT_EQ(x.unit, 4);
    EXPECT_EQ(x.maximum, 24750);
    EXPECT_EQ(x.page, 1000);
    // The smaller canvas leaves its axis still.
    EXPECT_EQ(state.Vertical().maximum, 0);
    // The low byte of the code moves the horizontal axis and the high byte the vertical one, with
    // 0xFF meaning no movement. The vertical axis has no range, so nothing moves and the result is
    // false.
    EXPECT_FALSE(state.OnScroll(0xFF | (kLineDown << 8), 0));
    EXPECT_EQ(state.Y(), 0);

    struct Case {
        int code;
        int32_t position;
        int32_t x;
    };
    // The cases run in order on one state, each starting where the last one ended. A line is 10 *
    // 4 = 40 and a page 1000 * 4 = 4000, hence 40 to 4040. Thumb positions are in bar units, so
    // 100 becomes 400. Moves past either end are clamped, and kThumbPosition leaves the position
    // alone.
    const Case cases[] = {
        {kLineDown, 0, 40},      {kLineDown, 0, 80},     {kLineUp, 0, 40},   {kPageDown, 0, 4040},
        {kPageUp, 0, 40},        {kThumbTrack, 100, 400}, {kBottom, 0, 99000}, {kLineDown, 0, 99000},
        {kTop, 0, 0},            {kLineUp, 0, 0},         {kThumbPosition, 7, 0}, {kThumbTrack, 99999, 99000},
    };
    for (const Case& c : cases) {
        state.OnScroll(c.code | (0xFF << 8), c.position);
        EXPECT_EQ(state.X(), c.x) << c.code << " " << c.position;
    }
    // A bar limit of 32760 is the edge where units start.
    CScrollState edge;
    edge.SetScrollSizes(100, 100, 32860, 100, 1, 1);
    // 32860 - 100 is exactly 32760 and still fits with unit 1. One pixel more needs unit 2.
    EXPECT_EQ(edge.Horizontal().unit, 1);
    edge.SetScrollSizes(100, 100, 32861, 100, 1, 1);
    EXPECT_EQ(edge.Horizontal().unit, 2);
}

TEST(ScrollState, BandsAreKeptOutAndTheCanvasPositionSurvivesALayout)
{
    CScrollState state;
    state.SetBands(20, 20);
    // The 20-pixel bands are taken off the view first: 520 - 20 = 500 wide and 420 - 20 = 400
    // high, so the vertical range is 2000 - 400 = 1600.
    state.SetScrollSizes(520, 420, 2000, 2000, 5, 5);
    EXPECT_EQ(state.Horizontal().page, 500);
    EXPECT_EQ(state.Vertical().range, 1600);
    state.ScrollToPosition(700, 900);
    state.SetScrollSizes(520, 420, 100000, 2000, 5, 5);
    // The wider canvas changes the bar's unit from 1 to 4, but the position is kept in canvas
    // pixels and so does not jump.
    EXPECT_EQ(state.X(), 700);
    EXPECT_EQ(state.Y(), 900);
    state.SetScrollSizes(520, 420, 600, 600, 5, 5);
    // The canvas has shrunk, so the old position is cut to the new limits: 600 - 500 = 100 and 600
    // - 400 = 200.
    EXPECT_EQ(state.X(), 100);
    EXPECT_EQ(state.Y(), 200);
}

TEST(Zoom, ClampsCalibrationAndEnabledCommands)
{
    EXPECT_EQ(ClampZoom(20), kMaxZoom);
    EXPECT_EQ(ClampZoom(0.1), kMinZoom);
    EXPECT_EQ(ClampZoom(kMaxZoom), kMaxZoom);
    EXPECT_EQ(ClampZoom(kMinZoom), kMinZoom);
    // Every ordered comparison with NaN is false, so range tests alone could let it through. It
    // has to end up at a usable zoom.
    EXPECT_EQ(ClampZoom(std::nan("")), kMinZoom);
    const double factor = GetZoomPercentFactor(nullptr);
    EXPECT_NEAR(factor, 90.0936, 1e-4);
    const std::map<int, bool> enabled = {{40270, false}, {40274, false}, {40275, true}, {40279, true},
                                         {40282, true},  {40283, false}, {40284, true}, {40285, true}};
    // Whether a command is enabled depends on the factor as well as on the id, so this table holds
    // only for the factor checked above.
    for (const auto& [id, on] : enabled)
        EXPECT_EQ(IsZoomCommandEnabled(id, factor), on) << id;
    EXPECT_EQ(ZoomCommandPercent(40277), 33);
    // 40284 fits the page to the window's width, so it has no fixed percentage and gives 0.
    EXPECT_EQ(ZoomCommandPercent(40284), 0);
}

TEST(Ruler, LabelsEveryUnitFromThirtyPixelsAndTicksOnlyThen)
{
    const RulerScale twenty = ComputeRulerScale(20, 0, 0, 200);
    // At 20 pixels a unit the labels would be too close, so only every second unit gets one, 2 *
    // 20 = 40 pixels apart, and ticks are left out. At 40 pixels every unit has its label.
    EXPECT_EQ(twenty.labelStep, 40);
    EXPECT_FALSE(twenty.ticks);
    ASSERT_GE(twenty.values.size(), 3u);
    EXPECT_EQ(twenty.values[0], 0);
    EXPECT_EQ(twenty.values[1], 2);
    const RulerScale forty = ComputeRulerScale(40, 0, 0, 200);
    EXPECT_EQ(forty.labelStep, 40);
    EXPECT_TRUE(forty.ticks);
    EXPECT_EQ(forty.values[1], 1);
    // Whole units counted from the page origin, scrolled.
    const RulerScale scrolled = ComputeRulerScale(40, 100, 60, 300);
    EXPECT_DOUBLE_EQ(scrolled.labels[0], -80);
    // The values count away from the page origin on both sides and carry no sign, so they read 1,
    // 0, 1. The origin shows at 100 - 60 = 40.
    EXPECT_EQ(scrolled.values[0], 1);
    EXPECT_EQ(scrolled.values[1], 0) << "the page origin, 40 pixels into the band";
    EXPECT_EQ(scrolled.values[2], 1);
    CViewRuler ruler(false);
    ruler.AddDefaultMarker(-30, 7, true, false);
    ASSERT_EQ(ruler.Markers().size(), 1u);
    // A marker cannot lie before the start of the ruler, so -30 is stored as 0.
    EXPECT_EQ(ruler.Markers()[0].position, 0);
    EXPECT_EQ(ruler.Markers()[0].fill, 0x00C400u);
}

TEST(SelectionRect, SizeTestAndDragFrames)
{
    CSelectionRect rect;
    rect.Init({100, 100, 0, 0});
    // Each update is measured from the Init point, not from the one before. More than 40 pixels on
    // either axis, in either direction, makes the rectangle large, so 40 by 40 is still small.
    for (const auto& [dx, dy, large] : {std::tuple{40, 40, false}, std::tuple{41, 0, true}, std::tuple{0, -41, true},
                                        std::tuple{-40, 0, false}}) {
        rect.Update({100 + dx, 100 + dy, 0, 0});
        EXPECT_EQ(rect.IsLarge(), large) << dx << " " << dy;
    }
    rect.UpdateDirection();
    // The last update left the height at 0, and no vertical movement does not count as upward.
    EXPECT_FALSE(rect.IsUpward());
    // Starts as true so that the check below proves the call has cleared it.
    bool hasPrevious = true;
    DeviceRect previous, current;
    const DeviceRect moved = rect.GetDragRects(hasPrevious, previous, current, {0, 0, 10, 10}, 5, 5);
    EXPECT_FALSE(hasPrevious) << "the first frame has no predecessor";
    // The offset of 5 is taken off both corners: 0 - 5 = -5 and 10 - 5 = 5.
    EXPECT_EQ(moved, (DeviceRect{-5, -5, 5, 5}));
    rect.GetDragRects(hasPrevious, previous, current, {0, 0, 10, 10}, 5, 5);
    EXPECT_TRUE(hasPrevious);
}

TEST(ScoreEditController, WithoutAScoreItIsNeutral)
{
    CScoreEditController controller(nullptr, nullptr, nullptr);
    EXPECT_FALSE(controller.SyncPosition());
    EXPECT_EQ(controller.GetPageName(), "?");
    EXPECT_EQ(controller.GetPartCount(), 0);
    EXPECT_EQ(controller.GetPageCountOfPart(), 0);
    // The outputs start at 1, so the zeros checked below must have been written by the calls.
    int32_t w = 1, h = 1;
    controller.GetPageSizeScore(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    int ew = 1, eh = 1;
    controller.GetExtent(ew, eh);
    EXPECT_EQ(ew, 0);
}

class ViewTest : public AppTest {
protected:
    CMelvora4View& Open() { return OpenScoreView(); }
};

TEST_F(ViewTest, TheStatusBarShowsPartPageFormatAndZoom)
{
    CMelvora4View& view = Open();
    CMVStatusBar& bar = app->GetMainFrame()->StatusBar();
    EXPECT_EQ(bar.PaneText(1), " Part 1 / 1");
    EXPECT_EQ(bar.PaneText(2), " Page 1 / 2");
    EXPECT_EQ(bar.PaneText(10), "100%");
    EXPECT_NE(bar.PaneText(4), " ?");
    view.NextPage();
    EXPECT_EQ(bar.PaneText(2), " Page 2 / 2");
    view.NextPage(); // the last page stays
    EXPECT_EQ(bar.PaneText(2), " Page 2 / 2");
    EXPECT_GT(view.Scroll().Y(), 0);
    // The first call goes back to page 1, and the second must stay there.
    view.PreviousPage();
    view.PreviousPage();
    EXPECT_EQ(bar.PaneText(2), " Page 1 / 2");
    // The page's top is where the view wants to scroll, but it can go no further than the scroll
    // limit, so the smaller of the two is expected.
    EXPECT_EQ(view.Scroll().Y(), std::min(view.GetPageOrigin().y, view.Scroll().LimitY()));
}

TEST_F(ViewTest, PositionTextFollowsTheUnitsSetting)
{
    CMelvora4View& view = Open();
    const DevicePoint origin = view.GetController()->GetPageOriginScore();
    // Score positions use 9144 units to the inch, so 9144 reads as 1.00 and 4572 as 0.50. A
    // centimetre is 9144 / 2.54 = 3600 units.
    EXPECT_EQ(view.PositionText(origin.x + 9144, origin.y + 4572), " 1.00,0.50 inches");
    app->SetPrefInt(48, 1);
    EXPECT_EQ(view.PositionText(origin.x + 3600, origin.y), " 1.0,0.0 cm");
    app->SetPrefInt(48, 2);
    // With setting 2 there is no unit to show: the text is empty and the ruler unit falls back to
    // 1.
    EXPECT_EQ(view.PositionText(origin.x + 3600, origin.y), "");
    EXPECT_EQ(view.GetRulerUnit(), 1);
}

TEST_F(ViewTest, RulerUnitsAtTwentyAndFortyPixelsPerInch)
{
    CMelvora4View& view = Open();
    // A zoom of 100 draws one score unit as one pixel. To make 9144 units take up 20 pixels, the
    // zoom has to be 20 * 100 / 9144, about 0.219.
    view.SetZoom(20.0 * 100 / 9144);
    EXPECT_NEAR(view.GetRulerUnit(), 20, 1e-9);
    view.SetZoom(40.0 * 100 / 9144);
    EXPECT_NEAR(view.GetRulerUnit(), 40, 1e-9);
    app->SetPrefInt(48, 1);
    // The zoom stays as it is and only the unit changes. A centimetre is 3600 of the 9144 units in
    // an inch, so 40 pixels become about 15.75.
    EXPECT_NEAR(view.GetRulerUnit(), 40.0 * 3600 / 9144, 1e-9);
}

TEST_F(ViewTest, WheelScrollsOneLineAndControlWheelZoomsOneStep)
{
    CMelvora4View& view = Open();
    const double zoom = view.GetZoom();
    const QPointF at(50, 50);
    // -480 is four notches of a common wheel, at 120 each, and must still scroll a single line.
    QWheelEvent down(at, view.mapToGlobal(at), {}, QPoint(0, -480), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &down);
    EXPECT_EQ(view.Scroll().Y(), static_cast<int>(zoom * 36)) << "one line whatever the delta";
    QWheelEvent zoomIn(at, view.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                       Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &zoomIn);
    // The factor is the fourth root of two, so four steps double the zoom.
    EXPECT_NEAR(view.GetZoom(), zoom * 1.189207115002721, 1e-12);
    // The controller holds a zoom of its own, which has to follow the view's or the two would
    // place the page differently.
    EXPECT_NEAR(view.GetController()->GetZoom(), view.GetZoom(), 1e-12);
}

TEST_F(ViewTest, ZoomCommandsAndFits)
{
    CMelvora4View& view = Open();
    app->OnCommand(40280);
    EXPECT_NEAR(view.GetZoomPercent(), 200, 1e-9);
    EXPECT_EQ(app->GetMainFrame()->StatusBar().PaneText(10), "200%");
    app->OnCommand(40284);
    int32_t width = 0, height = 0;
    view.GetPageSize(width, height);
    // Scroll and page sizes are whole pixels while the zoom is not, hence the tolerance of one
    // pixel.
    EXPECT_NEAR(width * view.GetZoom() / 100, view.viewport()->width(), 1.0);
    app->OnCommand(40285);
    // The page fit has to satisfy both directions, so neither side may stick out of the viewport.
    EXPECT_LE(height * view.GetZoom() / 100, view.viewport()->height() + 1.0);
    EXPECT_LE(width * view.GetZoom() / 100, view.viewport()->width() + 1.0);
}

TEST_F(ViewTest, ARubberBandFitsItsRectangleButAClickZoomsInByTheRootOfTwo)
{
    CMelvora4View& view = Open();
    app->OnCommand(40279);
    const double zoom = view.GetZoom();
    // Builds a point whose pixel and score coordinates agree at the starting zoom: a score
    // position times zoom / 100 gives the pixel.
    const auto at = [&](int32_t x, int32_t y) {
        return SelectionPoint{static_cast<int32_t>(x * zoom / 100), static_cast<int32_t>(y * zoom / 100), x, y};
    };
    // 40 pixels each way is still a click; 41 is a drag.
    const int32_t step40 = static_cast<int32_t>(40 * 100 / zoom);
    CSelectionRect click;
    click.Init(at(3000, 3000));
    click.Update(SelectionPoint{at(3000, 3000).pixelX + 40, at(3000, 3000).pixelY + 40, 3000 + step40, 3000 + step40});
    // The pixel distance alone decides between click and drag. The score coordinates are used
    // later, for the rectangle to fit.
    ASSERT_FALSE(click.IsLarge());
    view.ZoomToRect(click, 0);
    // The square root of two is two steps of the Control wheel.
    EXPECT_NEAR(view.GetZoom(), zoom * 1.4142135623730951, 1e-9);

    // The click has changed the zoom, so it is set back before the drag, whose points are computed
    // from the old value.
    app->OnCommand(40279);
    CSelectionRect drag;
    drag.Init(at(2000, 4000));
    // Pixels and score units deliberately disagree here: 41 pixels make it a drag, while the area
    // to fit is 20000 by 5000 units.
    drag.Update(SelectionPoint{at(2000, 4000).pixelX + 41, at(2000, 4000).pixelY, 2000 + 20000, 4000 + 5000});
    ASSERT_TRUE(drag.IsLarge());
    view.ZoomToRect(drag, 0);
    // The smaller ratio wins, so that the whole rectangle is visible. A viewport of 800 by 600
    // would give 100 * min(0.04, 0.12) = 4.
    const double expected = 100 * std::min(view.viewport()->width() / 20000.0, view.viewport()->height() / 5000.0);
    EXPECT_NEAR(view.GetZoom(), ClampZoom(expected), 1e-9);
}

TEST_F(ViewTest, FitPageWidthPutsTheCurrentPagesTopAtTheTop)
{
    CMelvora4View& view = Open();
    // The page is changed before the fit, because the fit must keep the current page and not
    // return to the first.
    app->OnCommand(ID_NEXT_PAGE);
    app->OnCommand(ID_ZOOM_FIT_WIDTH);
    // The origin is read after the fit, as it is in pixels and moves with the zoom.
    const DevicePoint origin = view.GetPageOrigin();
    EXPECT_NEAR(origin.y - view.Scroll().Y(), 0, 1) << "second page's top edge at the window's top";
}

TEST_F(ViewTest, APaintShowsThePageOnGreyAndAScrolledPaintTheSameContentShifted)
{
    CMelvora4View& view = Open();
    app->OnCommand(40279);
    view.ScrollToPoint(0, 0, 2);
    QImage before = view.viewport()->grab().toImage();
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.pixelColor(2, 2), QColor(0xCC, 0xCC, 0xCC)) << "grey around the page";
    const DevicePoint origin = view.GetPageOrigin();
    EXPECT_EQ(before.pixelColor(origin.x + 40, origin.y + 40), QColor(Qt::white)) << "the paper";
    view.ScrollToPoint(30, 50, 2);
    const QImage after = view.viewport()->grab().toImage();
    int differences = 0;
    // What was at (x + 30, y + 50) before the scroll must now be at (x, y). The bounds keep both
    // samples inside the image, and every third pixel up to 300 is compared.
    for (int y = 0; y + 50 < before.height() && y < 300; y += 3)
        for (int x = 0; x + 30 < before.width() && x < 300; x += 3)
            differences += before.pixel(x + 30, y + 50) != after.pixel(x, y);
    // Not one sample may differ, so text and lines must be drawn alike whatever the scroll offset
    // is.
    EXPECT_EQ(differences, 0);
    int dark = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            dark += qGray(after.pixel(x, y)) < 100;
    EXPECT_GT(dark, 500) << "staff lines, notes and text";
}

TEST_F(ViewTest, ABusyDocumentPaintsPleaseWaitInBothPanesAndRepaintsWhenDone)
{
    CMelvora4View& view = Open();
    CEMFFrame* frame = app->GetMainFrame()->FrameOf(document);
    ASSERT_NE(frame, nullptr);
    app->OnCommand(33218);
    ASSERT_EQ(frame->GetSplitter().PaneCount(), 2);
    // Counts pure white on every second pixel of every second row. Only the paper is white, so 0
    // means that no page was drawn.
    const auto white = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                count += image.pixelColor(x, y) == QColor(Qt::white);
        return count;
    };
    document->SetBusy(true);
    for (int pane = 0; pane < 2; ++pane) {
        auto* paneView = static_cast<CMelvora4View*>(frame->GetSplitter().Pane(pane));
        // Each pane is updated directly, so that the grab below shows the busy state.
        paneView->OnUpdate(nullptr, 0, nullptr);
        const QImage image = paneView->viewport()->grab().toImage();
        EXPECT_EQ(white(image), 0) << "no page while busy, pane " << pane;
    }
    document->SetBusy(false);
    // OnUpdate is not called here: the view has to repaint by itself once the document is no
    // longer busy.
    ProcessEvents(700);
    EXPECT_GT(white(view.viewport()->grab().toImage()), 0);
}

TEST_F(ViewTest, TheFrameStartsWithOnePaneAndItsCommandsSplitAndJoin)
{
    Open();
    CEMFFrame* frame = app->GetMainFrame()->FrameOf(document);
    ASSERT_NE(frame, nullptr);
    CEMFSplitter& splitter = frame->GetSplitter();
    EXPECT_EQ(splitter.PaneCount(), 1);
    // 33219 is the single-pane state and 852 the arrangement in rows, which is kept even while
    // there is nothing to arrange.
    EXPECT_TRUE(frame->IsCommandChecked(33219));
    EXPECT_TRUE(frame->IsCommandChecked(852));
    auto* score = static_cast<CMelvora4View*>(splitter.ScorePane());
    EXPECT_EQ(score->PaneCount(), 1);
    EXPECT_EQ(score->PaneIndex(), 0);

    app->OnCommand(33218);
    ASSERT_EQ(splitter.PaneCount(), 2);
    auto* image = static_cast<CMelvora4View*>(splitter.ImagePane());
    EXPECT_TRUE(image->IsImagePane());
    // The image pane goes in front of the score, which moves the score from index 0 to 1.
    EXPECT_EQ(score->PaneIndex(), 1);
    EXPECT_EQ(splitter.widget(0), image) << "rows: the image on top";
    EXPECT_TRUE(frame->IsCommandChecked(33218));

    app->OnCommand(853);
    EXPECT_EQ(splitter.PaneCount(), 2) << "both views kept";
    EXPECT_EQ(splitter.widget(1), image) << "columns: the image on the right";
    EXPECT_TRUE(frame->IsCommandChecked(853));

    app->OnCommand(33219);
    EXPECT_EQ(splitter.PaneCount(), 1);
    // The same pointer shows that the score view survives the join and is not created anew.
    EXPECT_EQ(splitter.ScorePane(), score) << "the image pane is the one removed";
    EXPECT_EQ(score->PaneCount(), 1);
}

TEST_F(ViewTest, AClickSelectsThePageUnderIt)
{
    CMelvora4View& view = Open();
    app->OnCommand(40276); // 25 %: both pages in sight
    view.ScrollToPoint(0, 0, 2);
    CScoreEditController& controller = *view.GetController();
    ASSERT_EQ(controller.GetPageIndex(), 0);
    // GetPageOrigin answers for the current page, so the controller steps to page 2 to read its
    // origin and then back, which leaves page 1 current for the click.
    controller.NextPage();
    const DevicePoint second = controller.GetPageOrigin();
    controller.PreviousPage();
    ASSERT_EQ(controller.GetPageInPart(), 0);
    // Page origins are canvas positions. Taking off the scroll position turns them into viewport
    // coordinates, and the extra 10 pixels put the click inside the page.
    const QPointF at(second.x + 10 - view.Scroll().X(), second.y + 10 - view.Scroll().Y());
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(controller.GetPageIndex(), 1);
    EXPECT_EQ(app->GetMainFrame()->StatusBar().PaneText(2), " Page 2 / 2");
}

TEST(Ruler, DragsPickTheLastMarkerOfThePressedHalfWithinFivePixels)
{
    CViewRuler ruler(false);
    // The last value is the zoom, where 100 means one pixel per score unit.
    const CViewRuler::Placement at{0, 0, 100}; // one score unit a pixel
    ruler.AddDefaultMarker(100, 1, true, false);  // outer half
    ruler.AddDefaultMarker(100, 2, false, false); // inner half, same place
    ruler.AddDefaultMarker(102, 3, false, false); // inner, later in the list
    // The band starts after the 20-pixel corner: x 124 is position 104.
    EXPECT_TRUE(ruler.BeginDrag(124, 15, at));
    // Position 104 is 4 away from marker 2 and 2 away from marker 3. Both are in reach and the
    // later one is taken.
    EXPECT_EQ(ruler.DraggedId(), 3) << "the inner half, the last in reach";
    // Position 105 is exactly 5 away from marker 2, so the reach must be less than 5. Marker 3 at
    // 102 may still be picked up.
    EXPECT_FALSE(ruler.BeginDrag(125, 15, at) && ruler.DraggedId() == 2) << "5 pixels is out of reach for 100";
    EXPECT_TRUE(ruler.BeginDrag(124, 3, at));
    // At 3 pixels across the ruler the press lies in the outer half, so only marker 1 can be taken
    // although the others are as near.
    EXPECT_EQ(ruler.DraggedId(), 1);
    ruler.Drag(20 + 50, at);
    ruler.Drag(20 - 30, at); // never below 0
    int id = 0, position = -1;
    ASSERT_TRUE(ruler.EndDrag(id, position));
    EXPECT_EQ(id, 1);
    // The second drag asks for 20 - 30 - 20 = -30, which is held at 0.
    EXPECT_EQ(position, 0);
    // Ending a drag uses it up, so a second call has nothing to report.
    EXPECT_FALSE(ruler.EndDrag(id, position)) << "the drag ended";
    EXPECT_FALSE(ruler.BeginDrag(400, 3, at));

    CViewRuler vertical(true);
    vertical.AddDefaultMarker(40, 7, true, true);
    // On the left ruler the position runs along y, and x picks the half. Marker 40 lies at 20 + 40
    // * 2 = 100 with the corner included.
    EXPECT_TRUE(vertical.BeginDrag(3, 20 + 40 * 2, {0, 0, 200})) << "zoom 200: two pixels a unit";
    EXPECT_FALSE(vertical.BeginDrag(15, 20 + 40 * 2, {0, 0, 200})) << "the inner half of the left ruler";
}

TEST_F(ViewTest, TheImagePaneShowsThePagesScannedImage)
{
    // An all-ink page (a colour file the loader makes bilevel), 8.5 x 11 in. at 50 dots per inch.
    QImage scan(425, 550, QImage::Format_RGB888);
    scan.fill(Qt::black);
    // 1969 dots per metre are 50 dots per inch, so 425 by 550 pixels come out as 8.5 by 11 inches.
    scan.setDotsPerMeterX(1969);
    scan.setDotsPerMeterY(1969);
    const std::string image = folder.File("page1.bmp");
    ASSERT_TRUE(scan.save(QString::fromStdString(image), "BMP"));
    // Opens the score in a freshly started app and returns the number of dark samples in its image
    // pane, or 0 if there is no such pane.
    const auto darkInImagePane = [&](const std::string& path) {
        CMelvora4App& started = StartQuiet();
        started.GetMainFrame()->resize(900, 700);
        CMelvora4Doc* opened = started.OpenDocumentFile(path);
        EXPECT_NE(opened, nullptr);
        ProcessEvents();
        CEMFFrame* frame = opened ? started.GetMainFrame()->FrameOf(opened) : nullptr;
        CMelvora4View* pane = frame ? static_cast<CMelvora4View*>(frame->GetSplitter().ImagePane()) : nullptr;
        EXPECT_NE(pane, nullptr);
        // ASSERT cannot be used in a lambda that returns a value, so the null case is recorded by
        // EXPECT_NE and left by hand.
        if (!pane)
            return 0;
        pane->OnUpdate(nullptr, 0, nullptr);
        const QImage shown = pane->viewport()->grab().toImage();
        int dark = 0;
        // Only every fourth pixel is sampled, so a count of 5000 stands for about 20000 dark
        // pixels.
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                dark += qGray(shown.pixel(x, y)) < 60;
        // The app is dropped after each run, so that the second count starts without anything left
        // from the first.
        apps.clear();
        return dark;
    };
    // gone.bmp is never written, so this score refers to an image that cannot be found.
    const std::string missing = ScoreWithPageImage(folder.File("gone.bmp"), folder.File("missing.enf"));
    const std::string present = ScoreWithPageImage(image, folder.File("present.enf"));
    const int withoutImage = darkInImagePane(missing);
    const int withImage = darkInImagePane(present);
    EXPECT_GT(withImage, 5000) << "the page's ink fills the sheet";
    // The lower bound of 1 keeps the comparison meaningful when the pane without an image has no
    // dark samples at all: the limit is then 10 and not 0.
    EXPECT_GT(withImage, 10 * std::max(withoutImage, 1)) << "only the not-found frame without the file";
}
