// The image view's editing tools: the tracker, the floating selection, the
// line, brush, deskew and zoom tools, the clipboard commands and the width
// menu, driven by mouse and key events on an offscreen view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/ui/ImageView.h"
#include "images/ui/ToolTracker.h"

namespace image_tools_tests {

// The widget environment of this program is registered in ImageViewTests.cpp.

namespace {

// Offsets from kImageZoomFirstCommand and not percentages: 9 is 100 %, 7 is 33 %, and further down
// 10 is used for 200 % and 11 for 400 %.
constexpr int kZoom100 = 9;
constexpr int kZoom33 = 7;

class RecordingHost final : public IImageViewHost {
public:
    std::map<int, std::string> panes;
    // Keeps each call in order and not just the last state, so a test can see that the button went
    // down and then up again.
    std::vector<bool> buttonDown;
    QRect button;
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
    QRect LineWidthButtonRect() override { return button; }
    void SetLineWidthButtonDown(bool down) override { buttonDown.push_back(down); }
};

// Returns an unowned record that has to be passed on to a document, which takes it over.
ImageRecord* WhitePage(int kind, int width, int height)
{
    ImageRecord* record = NewImage();
    InitImage(record, height, width, kind);
    for (int y = 0; y < height; ++y)
        std::memset(GetImageRow(record, y), kind == IMAGE_BILEVEL ? 0 : 255, size_t(GetImageStride(record)));
    return record;
}

// A grey pixel counts as black below 128, so one check serves both kinds of page.
bool Black(const ImageRecord* page, int x, int y)
{
    if (GetImageKind(page) == IMAGE_BILEVEL)
        return GetImageRow(page, y)[x >> 3] & (0x80 >> (x & 7));
    return GetImageRow(page, y)[x] < 128;
}

// Draws straight into the record without telling the document. A test that looks at the screen
// afterwards may need UpdateAllViews first.
void Ink(ImageRecord* page, int x, int y, int w, int h)
{
    if (GetImageKind(page) == IMAGE_BILEVEL) {
        SetBilevelRect(page, x, y, w, h, 1);
        return;
    }
    for (int row = y; row < y + h; ++row)
        std::memset(GetImageRow(page, row) + x, 0, size_t(w));
}

// The right and bottom edges are exclusive, so (50, 50, 70, 70) covers 400 pixels. Nothing is
// clipped: the range must lie within the page.
int BlackIn(const ImageRecord* page, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += Black(page, x, y);
    return count;
}

// The view holds pointers to the document and the host. Declared last, it is destroyed first,
// while both still exist.
class ImageToolsTest : public ::testing::Test {
protected:
    RecordingHost host;
    CImageDoc doc;
    std::unique_ptr<CImageView> view;

    // The fixed size of the view and a zoom of 100 % make mouse positions equal page positions
    // until the view is scrolled. The first page stays the current one, however many are added.
    ImageRecord* Open(int width = 400, int height = 300, int kind = IMAGE_BILEVEL, int zoom = kZoom100, int pages = 1)
    {
        for (int i = 0; i < pages; ++i)
            doc.AddPage(WhitePage(kind, width, height));
        view = std::make_unique<CImageView>(&doc, &host);
        view->resize(500, 400);
        view->OnCommand(kImageZoomFirstCommand + zoom);
        doc.SetTool(CImageDoc::kToolSelection);
        return doc.GetCurrentPage();
    }
    // Asks the document each time, because an operation such as a crop may replace the record that
    // Open returned.
    ImageRecord* Page() const { return doc.GetCurrentPage(); }

    // The button that changed and the buttons held are separate: a move changes none but reports
    // what is held, and a release reports its button but holds none. Events go to the viewport,
    // which receives the mouse in a scroll area, and are handled before sendEvent returns.
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget* port = view->viewport();
        QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    }
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { Send(QEvent::MouseButtonPress, at, button, button); }
    void Move(QPoint at, Qt::MouseButtons held = Qt::LeftButton) { Send(QEvent::MouseMove, at, Qt::NoButton, held); }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        Send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // The stop halfway gives the tool more than one move, so a drag also tests that each step
    // replaces the feedback of the one before.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        Press(from, button);
        Move((from + to) / 2, button);
        Move(to, button);
        Release(to, button);
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        Press(at, button);
        Release(at, button);
    }
    bool Enabled(int id) const
    {
        bool enabled = false;
        // An id that UpdateCommand does not know is a failure of its own, not merely a disabled
        // command.
        EXPECT_TRUE(view->UpdateCommand(id, &enabled, nullptr)) << id;
        return enabled;
    }
    // RGB32 makes each pixel opaque, so it can be compared directly with a qRgb value.
    QImage Shot() const { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Left and top come before right and bottom here, whatever way the mouse went. Coordinates are
    // those of the page at the current zoom, counted from the page's corner and not from the
    // visible part.
    QRect Selection() const { return view->Tracker().Ordered(); }
};

// ---- the tracker

TEST(ToolTrackerTest, HitCodesAroundTheRectangle)
{
    ToolTracker tracker;
    tracker.left = 100, tracker.top = 100, tracker.right = 200, tracker.bottom = 160;
    // An edge can be caught 3 pixels to either side, as 103 inside and 163 outside show, but not
    // at 5, as 105 and 165 show. Near two edges the corner wins over both.
    const struct {
        int x, y, hit;
    } cases[] = {
        {103, 130, ToolTracker::kLeft},   {105, 130, ToolTracker::kInside}, {95, 130, ToolTracker::kNone},
        {197, 130, ToolTracker::kRight},  {150, 102, ToolTracker::kTop},    {150, 158, ToolTracker::kBottom},
        {101, 101, ToolTracker::kTopLeft}, {199, 159, ToolTracker::kBottomRight},
        {199, 101, ToolTracker::kTopRight}, {101, 159, ToolTracker::kBottomLeft},
        {150, 165, ToolTracker::kNone},   {150, 163, ToolTracker::kBottom}, {150, 130, ToolTracker::kInside},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracker.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    ToolTracker empty;
    EXPECT_EQ(empty.HitTest(0, 0), ToolTracker::kNone);
    // The point 0,0 is far outside, so the answer can come only from the drag in progress.
    tracker.BeginTrack(150, 130, ToolTracker::kInside);
    EXPECT_EQ(tracker.HitTest(0, 0), ToolTracker::kInside) << "a running drag answers its mode";
}

TEST(ToolTrackerTest, TrackToPerMode)
{
    // The pointer goes from 110,110 to 120,115. Moving the inside shifts all sides by the
    // difference of 10 and 5. A dragged edge instead jumps to the pointer itself: the right edge
    // goes from 200 to 120, not to 210.
    const struct {
        int mode, left, top, right, bottom;
    } cases[] = {
        {ToolTracker::kInside, 110, 105, 210, 165},  {ToolTracker::kLeft, 120, 100, 200, 160},
        {ToolTracker::kRight, 100, 100, 120, 160},   {ToolTracker::kTop, 100, 115, 200, 160},
        {ToolTracker::kBottom, 100, 100, 200, 115},  {ToolTracker::kTopLeft, 120, 115, 200, 160},
        {ToolTracker::kBottomRight, 100, 100, 120, 115}, {ToolTracker::kTopRight, 100, 115, 120, 160},
        {ToolTracker::kBottomLeft, 120, 100, 200, 115},
    };
    for (const auto& c : cases) {
        ToolTracker tracker;
        tracker.left = 100, tracker.top = 100, tracker.right = 200, tracker.bottom = 160;
        EXPECT_EQ(tracker.BeginTrack(110, 110, c.mode), c.mode);
        EXPECT_TRUE(tracker.captured);
        tracker.TrackTo(120, 115);
        EXPECT_EQ(tracker.left, c.left) << c.mode;
        EXPECT_EQ(tracker.top, c.top) << c.mode;
        EXPECT_EQ(tracker.right, c.right) << c.mode;
        EXPECT_EQ(tracker.bottom, c.bottom) << c.mode;
        EXPECT_EQ(tracker.lastX, 120);
    }
    ToolTracker idle;
    idle.TrackTo(50, 50);
    EXPECT_EQ(idle.right, 0) << "mode 0 changes nothing";
}

TEST(ToolTrackerTest, EndTrackPutsInOrderAndCollapsesEmpty)
{
    ToolTracker tracker;
    tracker.left = 100, tracker.top = 100, tracker.right = 200, tracker.bottom = 160;
    // Dragging the bottom right corner past the top left one leaves right 40 and bottom 30 beside
    // left and top 100. EndTrack(true) swaps them into 40,30 to 100,100, which is 60 x 70.
    tracker.BeginTrack(200, 160, ToolTracker::kBottomRight);
    tracker.TrackTo(40, 30);
    EXPECT_EQ(tracker.EndTrack(true), 1);
    EXPECT_EQ(QRect(tracker.left, tracker.top, tracker.right - tracker.left, tracker.bottom - tracker.top),
              QRect(40, 30, 60, 70));
    EXPECT_FALSE(tracker.captured);

    // Starting with no hit code begins a new rectangle at the pointer and pulls its bottom right
    // corner. The old rectangle does not matter any more.
    tracker.BeginTrack(70, 80, ToolTracker::kNone);
    EXPECT_EQ(tracker.mode, ToolTracker::kBottomRight);
    tracker.TrackTo(70, 20);
    // The pointer moved straight up, so the rectangle has height but no width. The answer is 0,
    // and the rectangle collapses at its ordered corner, 70,20.
    EXPECT_EQ(tracker.EndTrack(true), 0);
    EXPECT_EQ(tracker.left, 70);
    EXPECT_EQ(tracker.top, 20);
    EXPECT_TRUE(tracker.IsEmpty());

    tracker.BeginTrack(70, 80, ToolTracker::kNone);
    tracker.TrackTo(10, 20);
    // With false the end points are not swapped. The line and deskew tools need this, as they must
    // know where the drag began.
    EXPECT_EQ(tracker.EndTrack(false), 1);
    EXPECT_EQ(tracker.left, 70) << "a line keeps its direction";
    EXPECT_EQ(tracker.right, 10);
}

// ---- the selection

TEST_F(ImageToolsTest, ClickWithoutMovingLeavesNoSelection)
{
    Open();
    Click({50, 50});
    EXPECT_TRUE(Selection().isEmpty());
    // These commands need a rectangle to work on. Those in the next loop stay enabled without one.
    for (int id : {kImageCropCommand, kImageCopyCommand, kImageCutCommand})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {kImageDeleteCommand, kImageSelectAllCommand, kImageCancelCommand, kImageLineWidthCommand})
        EXPECT_TRUE(Enabled(id)) << id;

    Drag({40, 40}, {90, 80});
    EXPECT_EQ(Selection(), QRect(40, 40, 50, 40));
    for (int id : {kImageCropCommand, kImageCopyCommand, kImageCutCommand})
        EXPECT_TRUE(Enabled(id)) << id;
    // During a drag this pane holds the starting point. When no button is held it follows the
    // pointer, as the cursor test shows.
    EXPECT_EQ(host.panes[3], "40,40");
    doc.SetTool(CImageDoc::kToolLine);
    EXPECT_TRUE(Selection().isEmpty()) << "another tool empties the selection";
    EXPECT_FALSE(Enabled(kImageCopyCommand));
}

TEST_F(ImageToolsTest, FrameIsDrawnInvertedOverThePage)
{
    ImageRecord* page = Open();
    // A row of ink across the page gives the frame both white and black to cross.
    Ink(page, 0, 60, 400, 1);
    // The ink was drawn after the view had made its display image, so the view has to be told.
    doc.UpdateAllViews(nullptr);
    Drag({40, 40}, {90, 80});
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(40, 50), qRgb(0, 0, 0)) << "the frame over white";
    // The selection covers columns 40 to 89, so 89 carries the frame and 90 is already outside it.
    EXPECT_EQ(shot.pixel(89, 50), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(60, 79), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(40, 60), qRgb(255, 255, 255)) << "the frame over black";
    EXPECT_EQ(shot.pixel(60, 50), qRgb(255, 255, 255)) << "inside";
    EXPECT_EQ(shot.pixel(60, 60), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(90, 50), qRgb(255, 255, 255)) << "outside";
}

TEST_F(ImageToolsTest, DraggingAHandleResizesAndPastTheCornerPutsInOrder)
{
    Open();
    Drag({40, 40}, {90, 80});
    // 89,79 lies on the bottom right handle. Pulled to 20,10, past the fixed corner at 40,40, it
    // leaves a rectangle from 20,10 to 40,40.
    Drag({89, 79}, {20, 10});
    EXPECT_EQ(Selection(), QRect(20, 10, 20, 30));
    // One pixel off the left edge at 20 counts as that edge. It moves to 30 while the right side
    // stays at 40, so the width becomes 10.
    Drag({21, 25}, {30, 25});
    EXPECT_EQ(Selection(), QRect(30, 10, 10, 30)) << "the left edge";
}

TEST_F(ImageToolsTest, SelectionIsLimitedToTheImageAndCopiesFromItsEdge)
{
    Open(200, 150);
    // The limit is the page grown by one pixel on each side, -1 to 201 across and -1 to 151 down.
    // From 50,40 that leaves 151 x 111. The extra pixel lets the frame lie just outside the page.
    Drag({50, 40}, {300, 250});
    EXPECT_EQ(Selection(), QRect(50, 40, 151, 111)) << "limited to the image grown by 1";
    Drag({30, 30}, {-20, -20});
    EXPECT_EQ(Selection(), QRect(-1, -1, 31, 31));
    // Emptied first, so that the size checked below cannot come from an image another test left
    // behind.
    QGuiApplication::clipboard()->clear();
    view->OnCommand(kImageCopyCommand);
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(30, 30)) << "an edge past the image is the page's edge";
    Click({150, 100});
    Drag({-10, -10}, {-30, -30});
    EXPECT_TRUE(Selection().isEmpty()) << "wholly outside";
}

TEST_F(ImageToolsTest, LiftingWithTheLeftButtonWhitensTheOldPlace)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    // The press falls inside the selection, so the drag lifts its pixels off the page into a
    // floating image and moves that by 100, instead of starting a new selection.
    Drag({60, 60}, {160, 60});
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_EQ(BlackIn(Page(), 50, 50, 70, 70), 0) << "the old place is white";
    EXPECT_EQ(Selection(), QRect(140, 40, 50, 50));
    EXPECT_EQ(host.panes[4], "100x0") << "the distance moved";
    EXPECT_FALSE(view->FloatBitmap().isNull());
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(160, 60), qRgb(0, 0, 0)) << "the floating image is shown";
    EXPECT_EQ(shot.pixel(140, 60), qRgb(0, 0, 0)) << "its frame";
    EXPECT_EQ(shot.pixel(60, 60), qRgb(255, 255, 255));
    // A click outside the floating image puts it down. Only then do its pixels get into the page.
    Click({350, 250});
    EXPECT_EQ(doc.GetFloat(), nullptr);
    EXPECT_TRUE(view->FloatBitmap().isNull());
    EXPECT_EQ(BlackIn(Page(), 150, 50, 170, 70), 400) << "committed where it was put";
    // The same 400 pixels over the whole page show that nothing was lost or doubled by the move.
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 400);
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(ImageToolsTest, LiftingWithTheRightButtonMovesACopy)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    Press({30, 30}, Qt::RightButton);
    EXPECT_EQ(doc.GetFloat(), nullptr) << "a right press outside starts nothing";
    Release({30, 30}, Qt::RightButton);
    // The right button lifts a copy, so the original block is left alone and later counts beside
    // the moved one: 400 + 400 = 800.
    Drag({60, 60}, {60, 160}, Qt::RightButton);
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_EQ(BlackIn(Page(), 50, 50, 70, 70), 400) << "the old place stays";
    Drag({60, 160}, {160, 160}, Qt::RightButton);
    EXPECT_EQ(Selection(), QRect(140, 140, 50, 50)) << "the floating image is taken again";
    Click({350, 250});
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 800);
    EXPECT_EQ(BlackIn(Page(), 150, 150, 170, 170), 400);
}

TEST_F(ImageToolsTest, FloatingImageSurvivesNextPage)
{
    ImageRecord* first = Open(400, 300, IMAGE_BILEVEL, kZoom100, 2);
    Ink(first, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    Drag({60, 60}, {160, 60});
    // 32808 goes to the next page and 32807 back. The floating image belongs to the document and
    // not to a page, so it comes along.
    doc.OnCommand(32808);
    ASSERT_EQ(doc.GetCurrentIndex(), 1);
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_EQ(Selection(), QRect(140, 40, 50, 50));
    Click({350, 250});
    EXPECT_EQ(BlackIn(doc.GetPage(1), 150, 50, 170, 70), 400) << "dropped onto the new page";
    // The pixels were lifted from page 0 with the left button, so that page stays white when they
    // are dropped on the other.
    EXPECT_EQ(BlackIn(doc.GetPage(0), 0, 0, 400, 300), 0);

    Drag({40, 40}, {90, 90});
    doc.OnCommand(32807);
    EXPECT_TRUE(Selection().isEmpty()) << "a selection without a floating image stays on its page";
}

TEST_F(ImageToolsTest, EscDropsTheFloatingImageAndUndoBringsThePageBack)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    Drag({60, 60}, {160, 60});
    ASSERT_NE(doc.GetFloat(), nullptr);
    // Esc throws the lifted pixels away, and the page keeps the white hole. Undo can fill it
    // because the page was saved when the pixels were lifted.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(doc.GetFloat(), nullptr);
    EXPECT_TRUE(view->FloatBitmap().isNull());
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 0);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(BlackIn(Page(), 50, 50, 70, 70), 400);
}

// Esc over a plain selection leaves the page as it is shown: the display
// image is not made again.
TEST_F(ImageToolsTest, EscOverAPlainSelectionKeepsTheDisplayImage)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    ASSERT_FALSE(Selection().isEmpty());
    // The cache key of a QImage changes when its pixels are modified or the image is replaced. The
    // same key afterwards proves that the display image was not built again.
    const qint64 shown = view->DisplayImage().cacheKey();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_EQ(view->DisplayImage().cacheKey(), shown);
    EXPECT_EQ(BlackIn(Page(), 50, 50, 70, 70), 400);
}

TEST_F(ImageToolsTest, AnotherToolPlacesTheFloatingImage)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    Drag({60, 60}, {160, 60});
    // 372 selects the line tool. Leaving the selection tool must commit the floating image, since
    // no later click would put it down.
    doc.OnCommand(372);
    EXPECT_EQ(doc.GetFloat(), nullptr);
    EXPECT_TRUE(view->FloatBitmap().isNull());
    EXPECT_EQ(BlackIn(Page(), 150, 50, 170, 70), 400) << "placed where it was shown, not lost";
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 400);
}

TEST_F(ImageToolsTest, FloatingImageKeepsItsPlaceOverAZoomChange)
{
    ImageRecord* page = Open();
    Ink(page, 50, 50, 20, 20);
    Drag({40, 40}, {90, 90});
    Drag({60, 60}, {160, 60});
    view->OnCommand(kImageZoomFirstCommand + 10);
    // The selection is the floating image plus one pixel of frame on each side. The 48 x 48 image
    // at 141,41 becomes 96 x 96 at 282,82 when doubled, and the frame, still one pixel thick,
    // makes it 98 x 98 at 281,81. Doubling the selection itself would give 280 and 100.
    EXPECT_EQ(Selection(), QRect(281, 81, 98, 98));
    EXPECT_EQ(view->FloatBitmap().width(), 2 * 48);
    Click({700, 500});
    EXPECT_EQ(BlackIn(Page(), 150, 50, 170, 70), 400);
}

TEST_F(ImageToolsTest, DraggingNearTheEdgeScrolls)
{
    Open(2000, 2000);
    const int width = view->viewport()->width();
    Press({100, 100});
    // Each move within 5 pixels of the edge scrolls by 10, even when the pointer stays where it
    // is, so the second event of the same place brings 20.
    Move({width - 5, 150});
    EXPECT_EQ(view->ScrollPosition(), QPoint(10, 0));
    Move({width - 5, 150});
    EXPECT_EQ(view->ScrollPosition(), QPoint(20, 0));
    Release({width - 5, 150});
    // The end point is the pointer plus the 20 scrolled pixels, counted from the page's corner;
    // the start stays at 100.
    EXPECT_EQ(Selection(), QRect(100, 100, width - 5 + 20 - 100, 50)) << "the rectangle follows into the scrolled part";
    Move({5, 150}, Qt::NoButton);
    EXPECT_EQ(view->ScrollPosition(), QPoint(20, 0)) << "only while a button is held";
}

// ---- commit modes

class CommitModeTest : public ImageToolsTest {
protected:
    // A block at (20, 20) lifted in (10, 10)-(60, 60) and moved 80 to the
    // right over a page-high line at x = 100.
    void LiftOverLine(uint32_t modeCommand)
    {
        ImageRecord* page = Open();
        Ink(page, 20, 20, 10, 10);
        Ink(page, 100, 0, 1, 300);
        // 32801 is the opaque mode and 32797 the transparent one. The mode is set before the lift,
        // so it is in force when the click commits.
        doc.OnCommand(int(modeCommand));
        Drag({10, 10}, {60, 60});
        Drag({30, 30}, {110, 30});
        Click({350, 250});
    }
};

TEST_F(CommitModeTest, OpaqueCopiesTheFloatingPixels)
{
    LiftOverLine(32801);
    // The lifted part is the inside of the frame, rows 11 to 58. Rows 30 to 58 of the line lie
    // below the block, under white floating pixels.
    EXPECT_EQ(BlackIn(Page(), 100, 30, 101, 59), 0) << "the line is covered by white";
    // Row 59 belongs to the frame and not to the floating image, so the line is untouched from
    // there on: 300 - 59 = 241.
    EXPECT_EQ(BlackIn(Page(), 100, 59, 101, 300), 241);
    EXPECT_EQ(BlackIn(Page(), 100, 20, 110, 30), 100) << "the block";
}

TEST_F(CommitModeTest, TransparentKeepsThePagesBlack)
{
    LiftOverLine(32797);
    // White floating pixels leave the page alone in this mode, so all 300 rows of the line remain,
    // those under the block included.
    EXPECT_EQ(BlackIn(Page(), 100, 0, 101, 300), 300) << "the line shows through white";
    EXPECT_EQ(BlackIn(Page(), 100, 20, 110, 30), 100);
}

TEST_F(ImageToolsTest, TransparentDropOffTheTopLeftIsClipped)
{
    ImageRecord* page = Open();
    Ink(page, 40, 40, 2, 2);
    doc.OnCommand(32797);
    Drag({10, 10}, {70, 70});
    // Moved by 30 up and left, the image starts beyond the page's corner while its block lands on
    // 10,10. If the drop moved the image to 0,0 instead of clipping it, the block would end up
    // elsewhere.
    Drag({40, 40}, {10, 10});
    EXPECT_EQ(Selection(), QRect(-20, -20, 60, 60));
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 0, 0)) << "shown where it lies";
    Click({350, 250});
    EXPECT_TRUE(Black(Page(), 10, 10));
    EXPECT_TRUE(Black(Page(), 11, 11));
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 4) << "not shifted into the page";
}

TEST_F(ImageToolsTest, GreyFloatingImageShowsThresholdedOverABilevelPage)
{
    Open(200, 150, IMAGE_GREY, kZoom100, 1);
    doc.AddPage(WhitePage(IMAGE_BILEVEL, 200, 150));
    Ink(Page(), 30, 30, 10, 10);
    // A value between black and white, so the lifted image is more than a bilevel picture stored
    // as grey.
    for (int y = 20; y < 50; ++y)
        GetImageRow(Page(), y)[25] = 100; // a grey column
    Drag({10, 10}, {60, 60});
    Drag({30, 30}, {80, 30});
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_FALSE(view->IsFloatThresholded());
    // The second page is bilevel and cannot hold greys. The view shows a thresholded copy there,
    // but the floating image keeps its own pixels, so going back to the grey page brings the greys
    // back.
    doc.OnCommand(32808);
    EXPECT_TRUE(view->IsFloatThresholded()) << "shown through a bilevel copy";
    const QImage shown = view->FloatBitmap().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(20, 20), qRgb(0, 0, 0));
    doc.OnCommand(32807);
    EXPECT_FALSE(view->IsFloatThresholded()) << "again from itself on a grey page";
    doc.OnCommand(32808);
    Click({180, 140});
    EXPECT_EQ(BlackIn(Page(), 80, 30, 90, 40), 100) << "dropped as shown";
}

// ---- line, brush, deskew

TEST_F(ImageToolsTest, BrushIsDrawnAtTheZoomAndCommittedAtItsWidth)
{
    Open(600, 600, IMAGE_BILEVEL, kZoom33);
    doc.OnCommand(373);
    // Command 954 sets width 5. At 33 % that is 1.65, drawn as 2 pixels, while the page gets the
    // full 5.
    doc.OnCommand(954);
    ASSERT_EQ(doc.GetBrushWidth(), 5);
    Press({30, 100});
    Move({60, 100});
    Move({120, 100});
    const QImage shot = Shot();
    int drawn = 0;
    for (int y = 90; y < 110; ++y)
        drawn += qGray(shot.pixel(80, y)) < 128;
    EXPECT_EQ(drawn, 2) << "2 pixels wide at 33 %";
    Release({120, 100});
    // Converts the view column back to the page, 80 * 100 / 33 = 242. The stroke at view row 100
    // lies near page row 303, inside the rows counted here.
    const int x = 80 * 100 / 33;
    EXPECT_EQ(BlackIn(Page(), x, 280, x + 1, 330), 5);
    EXPECT_NE(doc.GetUndoImage(), nullptr);
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(BlackIn(Page(), 0, 0, 600, 600), 0);
}

TEST_F(ImageToolsTest, WhitePenPaintsWhite)
{
    ImageRecord* page = Open();
    Ink(page, 0, 0, 400, 300);
    doc.OnCommand(372);
    // 32802 picks the white pen and 952 width 3. The page is all black beforehand, so the stroke
    // shows as missing ink: 3 rows out of 20 across 160 columns.
    doc.OnCommand(32802);
    doc.OnCommand(952);
    Drag({20, 50}, {200, 50});
    EXPECT_EQ(BlackIn(Page(), 30, 40, 190, 60), 160 * 20 - 160 * 3) << "a white line 3 wide";
    doc.OnCommand(373);
    Drag({20, 150}, {200, 150});
    EXPECT_EQ(BlackIn(Page(), 30, 149, 190, 152), 0);
}

TEST_F(ImageToolsTest, ToolsPaintGreyPagesInPlace)
{
    ImageRecord* page = Open(300, 200, IMAGE_GREY);
    // One pixel of an odd grey, far from the stroke. Passing the page through black and white at
    // any point would change it.
    GetImageRow(page, 100)[150] = 77;
    doc.OnCommand(372);
    Drag({10, 20}, {200, 20});
    // The same pointer means the stroke was drawn into the existing record and no replacement was
    // made.
    EXPECT_EQ(Page(), page);
    EXPECT_EQ(GetImageKind(Page()), IMAGE_GREY);
    EXPECT_EQ(GetImageRow(Page(), 20)[100], 0);
    EXPECT_EQ(GetImageRow(Page(), 22)[100], 255);
    EXPECT_EQ(GetImageRow(Page(), 100)[150], 77) << "the rest of the page keeps its greys";
    doc.OnCommand(371);
    // The selection tool lifts a square round the grey pixel and moves it 100 to the left, from
    // column 150 to 50. The value must still be 77 after lifting and dropping.
    Drag({140, 90}, {160, 110});
    Drag({150, 100}, {50, 100});
    Click({280, 180});
    EXPECT_EQ(GetImageRow(Page(), 100)[50], 77) << "a grey floating image keeps its greys";
    EXPECT_EQ(GetImageRow(Page(), 100)[150], 255);
}

TEST_F(ImageToolsTest, LineLeavesOneUndoImage)
{
    Open();
    doc.OnCommand(372);
    Press({10, 10});
    Move({50, 30});
    EXPECT_EQ(host.panes[3], "10,10");
    EXPECT_EQ(host.panes[4], "50x30");
    // The line is pulled to a new end before the release, so the page must show just the last
    // position and no trace of 50,30.
    Move({100, 10});
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 0) << "nothing in the page while dragging";
    Release({100, 10});
    // Both end points are drawn: columns 10 to 100 make 91 pixels.
    EXPECT_EQ(BlackIn(Page(), 10, 10, 101, 11), 91);
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(BlackIn(Page(), 0, 0, 400, 300), 0);
    // The first Undo has used up the saved page, so one line costs one undo step and the moves in
    // between add none.
    EXPECT_FALSE(doc.Undo());
}

TEST_F(ImageToolsTest, LineAndDeskewFeedbackIsRemovedByDrawingAgain)
{
    ImageRecord* page = Open(1200, 900, IMAGE_BILEVEL, kZoom33);
    Ink(page, 0, 300, 1200, 3);
    doc.UpdateAllViews(nullptr);
    doc.OnCommand(372);
    doc.OnCommand(954);
    Press({20, 20});
    Move({20, 200});
    QImage shot = Shot();
    int drawn = 0;
    for (int x = 10; x < 30; ++x)
        drawn += qGray(shot.pixel(x, 50)) < 128;
    EXPECT_EQ(drawn, 2) << "the line at the zoom, 2 pixels wide";
    // The page's line at rows 300 to 302 lands near view row 99, but scaling may spread it.
    // Searching for its darkest row avoids depending on the rounding.
    int dark = 90;
    for (int y = 90; y < 110; ++y)
        if (qGray(view->DisplayImage().pixel(20, y)) < qGray(view->DisplayImage().pixel(20, dark)))
            dark = y;
    ASSERT_LT(qGray(view->DisplayImage().pixel(20, dark)), 128);
    // The feedback inverts what lies below it, so it turns light where it crosses ink. That also
    // keeps it visible on a black page.
    EXPECT_GT(qGray(shot.pixel(20, dark)), 128) << "inverted over the page's black";
    Move({150, 20});
    shot = Shot();
    EXPECT_GT(qGray(shot.pixel(20, 50)), 128) << "the old line is gone";
    Release({150, 20});

    doc.OnCommand(374);
    // The stroke just drawn has left an undo image. Remembering its pointer shows later whether
    // deskew saved another.
    const ImageRecord* undo = doc.GetUndoImage();
    Press({20, 150});
    // 160,155 is the middle of the line from 20,150 to 300,160, so it lies on the line whatever
    // the rounding at the ends.
    Move({300, 160});
    shot = Shot();
    EXPECT_EQ(shot.pixel(160, 155), qRgb(255, 0, 0)) << "the deskew line is red";
    // Back at the starting point the line has no length and therefore no angle to turn by.
    Move({20, 150});
    Release({20, 150});
    EXPECT_EQ(doc.GetUndoImage(), undo) << "released where it started: nothing turned";
}

TEST_F(ImageToolsTest, CropWithAFloatingImageMakesItThePage)
{
    ImageRecord* page = Open();
    Ink(page, 20, 20, 10, 10);
    Drag({10, 10}, {60, 40});
    Drag({30, 30}, {130, 30});
    view->OnCommand(kImageCropCommand);
    EXPECT_EQ(doc.GetFloat(), nullptr);
    EXPECT_TRUE(view->FloatBitmap().isNull());
    // The 50 x 30 selection includes the one pixel frame, so the floating image itself, and with
    // it the new page, is 48 x 28.
    EXPECT_EQ(GetImageWidth(Page()), 48);
    EXPECT_EQ(GetImageHeight(Page()), 28);
    EXPECT_EQ(BlackIn(Page(), 0, 0, 48, 28), 100);
}

// Takes the mean row of the black pixels in one column, so a line thickened or roughened by
// turning still gives one position. -1 means the column is white.
int LineRowAt(const ImageRecord* page, int x)
{
    int sum = 0, count = 0;
    for (int y = 0; y < GetImageHeight(page); ++y)
        if (Black(page, x, y))
            sum += y, ++count;
    return count ? sum / count : -1;
}

TEST_F(ImageToolsTest, DeskewToolLevelsAFallingStaffLine)
{
    ImageRecord* page = Open(800, 400);
    // The line falls by 30 rows over 600 columns, so it lies at row 205 in column 200 and at 225
    // in column 600. Those 20 rows of difference must shrink to 2 at most once the page has been
    // turned.
    for (int x = 100; x <= 700; ++x)
        Ink(page, x, 200 + (x - 100) * 30 / 600, 1, 2);
    doc.OnCommand(374);
    Drag({100, 201}, {700, 231});
    // Sampled 100 columns in from each end, so that a small shift from turning does not move the
    // samples off the line.
    const int left = LineRowAt(Page(), 200), right = LineRowAt(Page(), 600);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_LE(std::abs(left - right), 2) << left << " " << right;
    EXPECT_NE(doc.GetUndoImage(), nullptr);
}

TEST_F(ImageToolsTest, DeskewToolIgnoresLevelAndUprightLines)
{
    ImageRecord* page = Open(800, 400);
    Ink(page, 100, 200, 600, 1);
    doc.OnCommand(374);
    // The first drag follows the line and has no slope to correct; the second is upright and gives
    // no usable one. In both cases no undo image may appear, since the page has not changed.
    for (const auto& [from, to] : {std::pair{QPoint(100, 200), QPoint(700, 200)}, {QPoint(300, 50), QPoint(300, 350)}}) {
        Drag(from, to);
        EXPECT_EQ(BlackIn(Page(), 100, 200, 700, 201), 600);
        EXPECT_EQ(doc.GetUndoImage(), nullptr);
    }
}

// ---- zoom

TEST_F(ImageToolsTest, ZoomToolStepsAndCentres)
{
    Open(4000, 4000, IMAGE_BILEVEL, kZoom33);
    doc.OnCommand(375);
    Click({400, 300});
    EXPECT_EQ(view->ZoomPercent(), 50);
    // The clicked point in page pixels, 1212,909. At 50 % it lies at 606,454, and taking off half
    // the viewport puts it in the middle.
    const QPoint centre(400 * 100 / 33, 300 * 100 / 33);
    EXPECT_EQ(view->ScrollPosition().x(), centre.x() / 2 - view->viewport()->width() / 2);
    EXPECT_EQ(view->ScrollPosition().y(), centre.y() / 2 - view->viewport()->height() / 2);
    Click({10, 10}, Qt::RightButton);
    EXPECT_EQ(view->ZoomPercent(), 33);
    // Starts from the lowest zoom, where a further step down must change nothing; the same is then
    // done with a left click at the top, 400 %.
    view->OnCommand(kImageZoomFirstCommand + 1);
    Click({10, 10}, Qt::RightButton);
    EXPECT_EQ(view->ZoomPercent(), 10) << "the right click stops at 10 %";
    view->OnCommand(kImageZoomFirstCommand + 11);
    Click({10, 10});
    EXPECT_EQ(view->ZoomPercent(), 400);
}

// ---- commands

TEST_F(ImageToolsTest, SelectAllThenCopyTakesTheWholePageAtAnyZoom)
{
    Open(2480, 101, IMAGE_BILEVEL, kZoom33);
    // A single pixel in the last column and row is the first thing lost if the selection is scaled
    // back inexactly.
    Ink(Page(), 2479, 100, 1, 1);
    view->OnCommand(kImageSelectAllCommand);
    // 2480 * 33 / 100 is cut to 818. Turned back, 818 * 100 / 33 gives just 2478, so copying has
    // to take an edge at the end of the shown page as the page's own edge.
    EXPECT_EQ(Selection(), QRect(0, 0, 818, 33));
    QGuiApplication::clipboard()->clear();
    view->OnCommand(kImageCopyCommand);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(2480, 101));
    EXPECT_EQ(qGray(copied.pixel(2479, 100)), 0) << "the last column and row";
    EXPECT_TRUE(Enabled(kImagePasteCommand));

    view->OnCommand(kImageCutCommand);
    EXPECT_EQ(BlackIn(Page(), 0, 0, 2480, 101), 0) << "Select All then Cut whitens the whole page";
}

TEST_F(ImageToolsTest, SelectAllWhileAnotherToolIsActive)
{
    Open();
    doc.OnCommand(370);
    Drag({40, 40}, {90, 90});
    view->OnCommand(kImageSelectAllCommand);
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);
    EXPECT_EQ(Selection(), QRect(0, 0, 400, 300));
    Click({200, 200});
    // Leaves a selection that touches 0,0, where Select All begins. It has to be replaced and must
    // not be taken for something to resize or move.
    Drag({0, 0}, {50, 50});
    view->OnCommand(kImageSelectAllCommand);
    EXPECT_EQ(Selection(), QRect(0, 0, 400, 300)) << "a selection at the corner is no handle here";
}

TEST_F(ImageToolsTest, CutCopiesAndWhitensWithOneUndoImage)
{
    ImageRecord* page = Open();
    Ink(page, 10, 10, 60, 60);
    Drag({20, 20}, {60, 50});
    view->OnCommand(kImageCutCommand);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
    // The copy is the whole 40 x 30, but whitening leaves out the one pixel under the frame on
    // each side. That is 38 x 28 = 1064 fewer black pixels out of 3600.
    EXPECT_EQ(BlackIn(Page(), 21, 21, 59, 49), 0);
    EXPECT_EQ(BlackIn(Page(), 10, 10, 70, 70), 3600 - 38 * 28);
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_TRUE(doc.IsModified());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(BlackIn(Page(), 10, 10, 70, 70), 3600);
}

TEST_F(ImageToolsTest, DeleteWhitensWithoutTheClipboard)
{
    ImageRecord* page = Open();
    Ink(page, 10, 10, 60, 60);
    // Text serves two checks: it shows that Delete does not touch the clipboard, and since it is
    // no image, Paste must stay disabled.
    QGuiApplication::clipboard()->setText("kept");
    Drag({20, 20}, {60, 50});
    view->OnCommand(kImageDeleteCommand);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(BlackIn(Page(), 21, 21, 59, 49), 0);
    EXPECT_FALSE(Enabled(kImagePasteCommand));

    Drag({20, 20}, {60, 50});
    // The second drag lifts the selection, so this time Delete works on a floating image and has
    // to drop it without putting it down.
    Drag({30, 30}, {130, 30});
    ASSERT_NE(doc.GetFloat(), nullptr);
    view->OnCommand(kImageDeleteCommand);
    EXPECT_EQ(doc.GetFloat(), nullptr) << "a floating image is dropped";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(ImageToolsTest, PastePlacesAtTheTopLeftOfTheVisiblePart)
{
    Open(1000, 1000);
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QGuiApplication::clipboard()->setImage(picture);
    // Scrolled to 50,40, the view shows that page point at its corner, and the pasted image goes
    // there. The frame around it makes the selection start at 49,39 and measure 32 x 22.
    view->horizontalScrollBar()->setValue(50);
    view->verticalScrollBar()->setValue(40);
    view->OnCommand(kImagePasteCommand);
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_EQ(Selection(), QRect(49, 39, 32, 22));
    EXPECT_NE(doc.GetUndoImage(), nullptr);
    const QImage shot = Shot();
    // The image fills view columns 0 to 29 and rows 0 to 19. The frame follows at column 30 and
    // row 20, and the page begins again one pixel further; the left and top frame are scrolled out
    // of sight.
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(29, 19), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(30, 5), qRgb(0, 0, 0)) << "the frame";
    EXPECT_EQ(shot.pixel(5, 20), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(31, 5), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(5, 21), qRgb(255, 255, 255));
    Click({300, 300});
    EXPECT_EQ(BlackIn(Page(), 0, 0, 1000, 1000), 600);
    EXPECT_EQ(BlackIn(Page(), 50, 40, 80, 60), 600);
}

TEST_F(ImageToolsTest, PasteOverAFloatingImageDropsItFirst)
{
    ImageRecord* page = Open();
    Ink(page, 20, 20, 10, 10);
    QImage picture(5, 5, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QGuiApplication::clipboard()->setImage(picture);
    Drag({10, 10}, {60, 60});
    Drag({30, 30}, {130, 30});
    view->OnCommand(kImagePasteCommand);
    // The document has one floating image at a time. The old one is therefore committed where it
    // lies, with its block at 120,20, before the pasted one takes its place.
    EXPECT_EQ(BlackIn(Page(), 120, 20, 130, 30), 100) << "the lifted pixels are not lost";
    EXPECT_EQ(GetImageWidth(doc.GetFloat()), 5);
}

TEST_F(ImageToolsTest, CropLeavesExactlyTheSelection)
{
    ImageRecord* page = Open();
    // One pixel in each of two opposite corners of the selection. A crop that is off by one on any
    // side would lose one of them or move it away from the corner of the new page.
    Ink(page, 10, 10, 1, 1);
    Ink(page, 59, 39, 1, 1);
    Drag({10, 10}, {60, 40});
    EXPECT_TRUE(Enabled(kImageCropCommand));
    view->OnCommand(kImageCropCommand);
    EXPECT_EQ(GetImageWidth(Page()), 50);
    EXPECT_EQ(GetImageHeight(Page()), 30);
    EXPECT_TRUE(Black(Page(), 0, 0));
    EXPECT_TRUE(Black(Page(), 49, 29));
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(GetImageWidth(Page()), 400);
}

// ---- cursors

TEST_F(ImageToolsTest, CursorFollowsTheHitCodeAndTheTool)
{
    Open();
    Drag({40, 40}, {90, 90});
    const struct {
        QPoint at;
        // The selection runs from 40 to 90, so these points lie inside it, on a left and a bottom
        // edge, on two corners and well outside.
        Qt::CursorShape shape;
    } cases[] = {{{65, 65}, Qt::SizeAllCursor}, {{42, 65}, Qt::SizeHorCursor}, {{65, 88}, Qt::SizeVerCursor},
                 {{41, 41}, Qt::SizeFDiagCursor}, {{88, 41}, Qt::SizeBDiagCursor}, {{200, 200}, Qt::ArrowCursor}};
    for (const auto& c : cases) {
        // Sent without a button: this is hovering, which sets the cursor but must not begin a
        // drag.
        Move(c.at, Qt::NoButton);
        EXPECT_EQ(view->viewport()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    Drag({65, 65}, {75, 65});
    Move({42, 65}, Qt::NoButton);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor) << "no handles on a floating image";
    for (int tool : {372, 375}) {
        doc.OnCommand(tool);
        Move({200, 200}, Qt::NoButton);
        EXPECT_EQ(view->viewport()->cursor().shape(), Qt::BitmapCursor) << tool;
    }
    EXPECT_EQ(host.panes[3], "200,200");
}

// ---- the width menu

TEST_F(ImageToolsTest, WidthMenuHasElevenDrawnItems)
{
    Open();
    // The menu has no parent that would delete it, so the test owns it.
    std::unique_ptr<QMenu> menu(view->MakeWidthMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 11);
    // Lays the menu out without showing it, which the item geometry below depends on.
    menu->adjustSize();
    for (QAction* action : menu->actions())
        EXPECT_EQ(menu->actionGeometry(action).width(), 64);
    EXPECT_EQ(menu->actions().back()->text(), "50");
    EXPECT_EQ(menu->actions().back()->data().toInt(), 11);

    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    // Blue text separates the label from the black bar, so each can be counted by its colour.
    palette.setColor(QPalette::Text, Qt::blue);
    // The bar's height is not the width it stands for: item 11 is labelled 50, yet its bar has 10
    // rows, since the item is only 20 high.
    for (const auto& [item, height] : {std::pair{11, 10}, {1, 1}, {6, 7}}) {
        QImage drawn(64, 20, QImage::Format_RGB32);
        QPainter painter(&drawn);
        DrawWidthItem(painter, drawn.rect(), item, false, false, palette);
        // Painting has to end before the image's pixels are read.
        painter.end();
        int bar = 0;
        for (int y = 0; y < 20; ++y)
            bar += drawn.pixel(20, y) == qRgb(0, 0, 0);
        EXPECT_EQ(bar, height) << item;
        // The bar covers columns 7 to 42, so the pixels just beside it, 6 and 43, must still have
        // the background colour. The label is looked for from column 44 on.
        EXPECT_EQ(drawn.pixel(6, 10), qRgb(255, 255, 255));
        EXPECT_EQ(drawn.pixel(7, 10), qRgb(0, 0, 0));
        EXPECT_EQ(drawn.pixel(42, 10), qRgb(0, 0, 0));
        EXPECT_EQ(drawn.pixel(43, 10), qRgb(255, 255, 255));
        int label = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 44; x < 64; ++x)
                label += drawn.pixel(x, y) == qRgb(0, 0, 255);
        EXPECT_GT(label, 0) << "the width is written beside the bar";
    }
}

TEST_F(ImageToolsTest, ChoosingAWidthSetsItAndTheToolFallsBack)
{
    Open();
    host.button = QRect(100, 100, 40, 40);
    // Neither tool has a use for a width, so choosing one switches to another: deskew falls back
    // to the selection and zoom to the brush.
    for (const auto& [tool, after] : {std::pair{374, CImageDoc::kToolSelection}, {375, CImageDoc::kToolBrush}}) {
        doc.OnCommand(tool);
        host.buttonDown.clear();
        // The command does not return while its menu is open. The keys are therefore queued
        // beforehand and arrive in the menu's own loop, where three steps down reach the third
        // item, width 3, and Return closes the menu.
        QTimer::singleShot(0, [] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        view->OnCommand(kImageLineWidthCommand);
        EXPECT_EQ(doc.GetBrushWidth(), 3);
        EXPECT_EQ(doc.GetTool(), after);
        EXPECT_EQ(host.buttonDown, (std::vector<bool>{true, false})) << "pressed while open";
    }
    doc.OnCommand(374);
    // Closes the menu without a choice. The tool falls back all the same, and the width chosen
    // earlier must survive.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
    });
    view->OnCommand(kImageLineWidthCommand);
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection) << "closing without a choice falls back too";
    EXPECT_EQ(doc.GetBrushWidth(), 3);
}

} // namespace

}  // namespace image_tools_tests
