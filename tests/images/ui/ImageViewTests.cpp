/*
 * Drives a CImageView over a CImageDoc with key clicks, commands and document updates, then checks
 * zoom, scroll position, pane texts and drawn pixels. Pages go into the document first and the
 * view is built on top of it. Whatever the view asks of its surroundings lands in a recording host
 * that carries nothing out. Zoom levels are picked as the first zoom command plus a table index,
 * where index 9 is 100 %.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <map>

#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/ui/ImageView.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"

namespace image_view_tests {

// Registering during static initialisation puts the environment in place before the tests run;
// googletest then owns and deletes the object.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

class RecordingHost final : public IImageViewHost {
public:
    std::map<int, std::string> panes;
    std::vector<int> posted;
    int recognitions = 0;
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
    void PostCommand(int id) override { posted.push_back(id); }
    void RecognizeImageDocument(CImageDoc*) override { ++recognitions; }
};

ImageRecord* Blank(int kind, int width, int height)
{
    ImageRecord* record = NewImage();
    // InitImage takes the height before the width, the reverse of this helper's parameters.
    InitImage(record, height, width, kind);
    return record;
}

class ImageViewTest : public ::testing::Test {
protected:
    RecordingHost host;
    CImageDoc doc;

    void AddPages(int count, int kind = IMAGE_BILEVEL, int width = 2550, int height = 3300)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on with fewer pages.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(doc.AddPage(Blank(kind, width, height)), 1);
    }
};

TEST_F(ImageViewTest, ZoomStepsFromKeypad)
{
    AddPages(1);
    CImageView view(&doc, &host);
    view.resize(400, 300);
    doc.UpdateAllViews(nullptr);
    EXPECT_EQ(view.ZoomPercent(), 33);
    EXPECT_EQ(host.panes[10], "33%");
    // The repeated 400 is a press at the top of the table, which must change nothing.
    for (int expected : {50, 100, 200, 400, 400}) {
        QTest::keyClick(&view, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_EQ(view.ZoomPercent(), expected);
    }
    EXPECT_EQ(host.panes[10], "400%");
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_EQ(view.ZoomPercent(), 400) << "only the keypad's + zooms";
    // Eleven presses lead from 400 % down to 8 % through the twelve levels; the other three check
    // the lower stop.
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(&view, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(view.ZoomPercent(), 8);
}

TEST_F(ImageViewTest, ScrollSizeFollowsTheZoomTable)
{
    AddPages(1);
    CImageView view(&doc, &host);
    view.resize(100, 100);
    // Widths are 2550 times the percentage, cut to whole pixels: 33 % gives 841.5 and so 841.
    const int expected[] = {204, 255, 306, 357, 408, 510, 637, 841, 1275, 2550, 5100, 10200};
    for (int i = 0; i < kImageZoomSteps; ++i) {
        ASSERT_TRUE(view.OnCommand(kImageZoomFirstCommand + i));
        EXPECT_EQ(view.ScrollSize().width(), expected[i]) << kImageZoomTable[i];
        EXPECT_EQ(view.DisplayImage().width(), expected[i]);
        bool checked = false;
        view.UpdateCommand(kImageZoomFirstCommand + i, nullptr, &checked);
        EXPECT_TRUE(checked);
    }
    EXPECT_EQ(host.panes[4], "2550x3300");
}

TEST_F(ImageViewTest, PagePaneAndArrowKeys)
{
    AddPages(5, IMAGE_BILEVEL, 1000, 1000);
    doc.SetCurrentPage(1);
    CImageView view(&doc, &host);
    view.resize(200, 200);
    view.OnCommand(kImageZoomFirstCommand + 9);
    EXPECT_EQ(host.panes[2], " Page 2 / 5");
    const int line = view.horizontalScrollBar()->singleStep();
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.ScrollPosition().x(), line);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.ScrollPosition().y(), view.verticalScrollBar()->pageStep());
    view.CenterOn(500, 500);
    EXPECT_EQ(view.ScrollPosition().x(), 500 - view.viewport()->width() / 2);
}

TEST_F(ImageViewTest, GreyPageAsksForConversionOnce)
{
    AddPages(1, IMAGE_GREY, 100, 100);
    CImageView view(&doc, &host);
    // The host does not convert the page, so it is still grey at the second update, and the first
    // request has to be remembered to avoid a second one.
    doc.UpdateAllViews(nullptr);
    doc.UpdateAllViews(nullptr);
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], kConvertToBilevelCommand);
}

TEST_F(ImageViewTest, ShowsBlackInkOnWhite)
{
    ImageRecord* page = Blank(IMAGE_BILEVEL, 100, 100);
    SetBilevelRect(page, 0, 0, 100, 100, 0);
    SetBilevelRect(page, 0, 50, 100, 5, 1);
    doc.AddPage(page);
    CImageView view(&doc, &host);
    view.OnCommand(kImageZoomFirstCommand + 9);
    const QImage shown = view.DisplayImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(10, 51), qRgb(0, 0, 0));
    view.OnCommand(kImageZoomFirstCommand);
    const QImage small = view.DisplayImage().convertToFormat(QImage::Format_RGB32);
    // At 8 % the page shrinks to 8 pixels, so row 4 covers source rows 50 to 62, five of them ink.
    // A plain average would be about 153, under the limit of 200.
    EXPECT_LT(qGray(small.pixel(4, 4)), 200) << "a staff line stays visible at 8 %";

    view.OnCommand(kImageRecognizeCommand);
    EXPECT_EQ(host.recognitions, 1);
}

} // namespace

}  // namespace image_view_tests
