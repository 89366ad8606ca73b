// The exclusive-or marks of the editor on an off-screen image, compared byte
// for byte: drawing a mark twice restores the image, and a moved drag frame
// repaints only the difference of its frames.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "score/records/TextStyles.h"
#include "layout/InsertionMarker.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePainter.h"
#include "layout/TextDataDrawer.h"
#include "score/symbols/TextLines.h"
#include "support/QtGuiEnvironment.h"

namespace {

// Registered while globals are initialised, so the Qt environment is known to googletest before it
// runs a test. Googletest takes ownership of the object and deletes it, so nothing here may delete
// it.
[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

// A pixel counts once, however many of its colour channels differ. The loops run over the size of
// a, so b must be at least as large.
int ChangedPixels(const QImage& a, const QImage& b)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++changed;
    return changed;
}

} // namespace

// Gives each test a white image with a five-line staff on it and a painter whose drawing is
// already open. The comparisons therefore cover marks over ink as well as over blank paper.
class EditingMarksTest : public ::testing::Test {
protected:
    // Staff space 20 pixels: the top line at y 100, the bottom line at 180.
    void SetUp() override
    {
        image.fill(Qt::white);
        qpainter = std::make_unique<QPainter>(&image);
        // Marks must come back exactly even where the view draws antialiased.
        qpainter->setRenderHint(QPainter::Antialiasing, true);
        dc = std::make_unique<CQtDeviceContext>(*qpainter, nullptr);
        // Ten score units make one pixel: the page of 4000 by 3000 units covers the 400 by 300
        // image, the 1000 units above the staff put its top line at y 100, and a space of 200
        // units becomes 20 pixels.
        painter.SetScale(10.0);
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 4000, 3000, 0, 0, 0, 0, 0, 0, false);
        StaffRegistration staff;
        staff.staffObject = &staffObject;
        staff.spaceAbove = 1000;
        staff.space = 200;
        staff.spaceBelow = 1000;
        painter.RegisterStaffGeometry(staff);
        painter.GetAverageStaffSpace();
        painter.BeginDrawing(dc.get(), false, false);
        painter.SelectStaffGeometry(&staffObject);
        painter.PushStateColour(kStateFullStrength, -1);
        painter.DrawStaffLines(5, kStepBottomLine | kPosOwnStaff, 0, 3000, false, false, false, false);
        painter.PopColour(1);
    }
    void TearDown() override
    {
        // Expects an open drawing, so a test that ends it for its own use has to begin it again
        // before returning. The QPainter must end while the image it paints on still exists.
        painter.EndDrawing();
        qpainter->end();
    }

    // Members are destroyed in reverse order, so the device context goes before the QPainter it
    // was built on, the QPainter before its image, and the score painter before the styles it
    // points to.
    QImage image{400, 300, QImage::Format_RGB32};
    std::unique_ptr<QPainter> qpainter;
    std::unique_ptr<CQtDeviceContext> dc;
    CETextStyleMgr styles;
    CScorePainter painter{&styles};
    // The addresses of these two ints, not their values, are the keys under which the page and the
    // staff are registered and selected.
    int page = 0;
    int staffObject = 0;
};

TEST_F(EditingMarksTest, DragFrameMovedByOneUnitRepaintsOnlyTheDifference)
{
    // copy() takes pixels of its own, so later painting into the image cannot reach the snapshot.
    const QImage blank = image.copy();
    const DeviceRect first{50, 40, 250, 200};
    const DeviceRect moved{51, 40, 251, 200};
    painter.DrawDragRect(first, 2, 2, nullptr, 0, 0, nullptr, nullptr);
    const QImage withFirst = image.copy();
    EXPECT_GT(ChangedPixels(blank, withFirst), 0);

    // The left bands cover columns 50 to 51 and 51 to 52, so the shared column 51 stays as it is
    // and only 50 and 52 change; the right side does the same with 248 and 250. The frame is 160
    // rows high, which leaves 156 between the two bands. Each band differs only at its ends,
    // columns 50 and 250, over its two rows.
    painter.DrawDragRect(moved, 2, 2, &first, 2, 2, nullptr, nullptr);
    const QImage withMoved = image.copy();
    // Columns 50, 52, 248 and 250 between the bands, and two columns of each band.
    EXPECT_EQ(ChangedPixels(withFirst, withMoved), 4 * 156 + 2 * 2 * 2);

    // The same as drawing the moved frame alone on the first image.
    painter.DrawDragRect(moved, 2, 2, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(image, blank);
}

TEST_F(EditingMarksTest, InsertionMarkerTwiceLeavesTheImageAsItWas)
{
    const QImage before = image.copy();
    // SetMark takes x in score units but y in pixels: 1500 is pixel column 150, while 220 is 40
    // pixels below the bottom line at 180.
    CInsertionMarker marker;
    marker.Init(&painter);
    marker.Enable(true);
    // Two spaces below the bottom line: a ledger line and the ghost head.
    marker.SetMark(0, 1500, 220);
    marker.SetSkip(0, 0);
    // The marker is handed the device context itself, so the fixture's open drawing is ended first
    // and begun again at the end of the test for TearDown.
    painter.EndDrawing();
    marker.DrawFirstOnly(dc.get(), 0, &staffObject, false);
    const QImage drawn = image.copy();
    EXPECT_GT(ChangedPixels(before, drawn), 50);
    marker.DrawFirstOnly(dc.get(), 0, &staffObject, false);
    EXPECT_EQ(image, before);

    // The skip count leaves out one drawing; far off the staff nothing is drawn.
    marker.SetSkip(0, 1);
    // This call uses up the count of one, which is why GetSkip answers 0 afterwards.
    marker.DrawFirstOnly(dc.get(), 0, &staffObject, false);
    EXPECT_EQ(image, before);
    EXPECT_EQ(marker.GetSkip(0), 0);
    // 290 is 110 pixels below the bottom line, or eleven steps of half a space.
    marker.SetMark(1, 1500, 290);
    marker.DrawSecondOnly(dc.get(), 0, &staffObject, true);
    EXPECT_EQ(image, before);
    marker.Enable(false);
    // 140 is the middle line, well within reach of a mark, so only the disabled state keeps the
    // image unchanged here.
    marker.SetMark(0, 1500, 140);
    marker.DrawBoth(dc.get(), 0, &staffObject, false);
    EXPECT_EQ(image, before);
    painter.BeginDrawing(dc.get(), false, false);
}

TEST_F(EditingMarksTest, SecondMarkRemembersItsPosition)
{
    CInsertionMarker marker;
    marker.Init(&painter);
    marker.Enable(true);
    marker.SetMark(1, 1500, 140); // the middle line
    // No device context is passed, so the fixture's drawing stays open here. 140 is 40 pixels, or
    // two spaces, below the top line, hence the middle line's step.
    marker.DrawSecond(0, &staffObject, true);
    EXPECT_EQ(marker.LastPosition(), kStepMiddleLine | kPosOwnStaff);
    marker.DrawSecond(0, &staffObject, true);
}

TEST_F(EditingMarksTest, CaretTwiceLeavesTheImageAsItWas)
{
    const CTextLines lines({"Allegro", "ma non troppo"}, 0);
    CTextDataDrawer drawer(dc.get(), &lines, &styles, 1.0, false);
    drawer.SetPainter(&painter);
    painter.PushTextColour(0);
    drawer.Draw(40, 200);
    painter.PopTextColours(1);
    // Taken after the text is drawn, so only the caret counts as a change, and its second drawing
    // has to bring back the image with the text on it.
    const QImage before = image.copy();
    drawer.DrawCaret(40, 200, 3, 1);
    EXPECT_GT(ChangedPixels(before, image), 10);
    drawer.DrawCaret(40, 200, 3, 1);
    EXPECT_EQ(image, before);
}

TEST_F(EditingMarksTest, MarksFollowTheStaffsOwnLinesAndSpareTablatureLedgers)
{
    // On a page of their own: a tablature staff of six lines, and a staff of nine lines.
    int secondPage = 0;
    int tablatureObject = 0;
    int tallObject = 0;
    painter.RegisterPageGeometry(&secondPage, 4000, 3000, 0, 0, 0, 0, 0, 0, false);
    for (int* object : {&tablatureObject, &tallObject}) {
        StaffRegistration staff;
        staff.staffObject = object;
        staff.spaceAbove = 100;
        staff.space = 100;
        staff.spaceBelow = 100;
        staff.tablature = object == &tablatureObject;
        // A step is half a space, so the top line of a staff of n lines is 2 * (n - 1) steps above
        // its bottom line: 10 for six lines, 16 for nine.
        staff.topStep = object == &tablatureObject ? kStepBottomLine + 10 : kStepBottomLine + 16;
        painter.RegisterStaffGeometry(staff);
    }
    // Also selects the staff, since the geometry is read from the current one. Steps count upwards
    // and y downwards: with a space of 10 pixels, one step above the top line gives -1 * 10 / 2,
    // so 5 pixels higher.
    const auto yOfStep = [&](const void* object, int step) {
        painter.SelectStaffGeometry(object);
        const StaffGeometry& staff = *painter.CurrentStaffGeometry();
        return staff.topLineY + (staff.topStep - step) * staff.space / 2;
    };
    CInsertionMarker marker;
    marker.Init(&painter);
    marker.Enable(true);
    marker.SetSkip(0, 0);
    painter.EndDrawing();
    const QImage before = image.copy();
    struct Case {
        const char* name;
        const int* object;
        int step;
        bool drawn;
    } cases[] = {
        {"tablature: its top line", &tablatureObject, kStepBottomLine + 10, true},
        {"tablature: one step above", &tablatureObject, kStepBottomLine + 11, false},
        {"tablature: one step below", &tablatureObject, kStepBottomLine - 1, false},
        {"nine lines: 11 steps above its top line", &tallObject, kStepBottomLine + 16 + 11, true},
        {"nine lines: 12 steps above", &tallObject, kStepBottomLine + 16 + 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marker.SetMark(0, 1500, yOfStep(c.object, c.step));
        marker.DrawFirstOnly(dc.get(), 0, c.object, false);
        EXPECT_EQ(image != before, c.drawn);
        // A drawn mark is erased by drawing it again, so each case starts from the same image.
        if (c.drawn)
            marker.DrawFirstOnly(dc.get(), 0, c.object, false);
        EXPECT_EQ(image, before);
    }
    painter.BeginDrawing(dc.get(), false, false);
}
