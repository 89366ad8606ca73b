/*
 * Drives the image information, rotation, threshold and PDF question dialogs, and the preview
 * window, and compares what they show and return. Most dialogs are never run modally: a test sets
 * public fields, calls OnInitDialog to carry them into the controls, then calls accept, reject or
 * OnPreview and reads the fields or the settings back. Where the tested function runs a modal
 * dialog itself, a zero-delay timer queued beforehand works that dialog from inside its event loop
 * and closes it. The preview tests build small pages with known ink and check sizes, grey values
 * and rectangles worked out by hand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "images/Gear.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ThresholdQuestion.h"
#include "images/ui/ImageDialogs.h"
#include "images/ui/PreviewWnd.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

namespace {

// InitImage takes the height before the width, the reverse of this helper's order, so swapping
// them here would turn the page on its side. The pixels stay as InitImage leaves them, and tests
// that depend on pixel values fill the rows themselves.
ImagePtr Blank(int kind, int width, int height, int dpi)
{
    ImagePtr record(NewImage());
    InitImage(record.get(), height, width, kind);
    SetImageXDpi(record.get(), dpi);
    SetImageYDpi(record.get(), dpi);
    return record;
}

TEST(ImageInfoDialog, SplitsThePathIntoTitleTypeAndFolder)
{
    struct Case {
        const char* path;
        ImageFileInfo expected;
    };
    // The type is what follows the last dot, in capitals, so archive.tar.Gz gives GZ. A dot that
    // begins the name starts no type: .tif is all title. A slash at the very start of the path is
    // not taken as a folder separator either, which is why /page.bmp keeps it in the title and has
    // an empty folder.
    const Case cases[] = {
        {"/scans/page1.tif", {"page1", "TIF", "/scans"}},
        {"page1.tif", {"page1", "TIF", ""}},
        {".tif", {".tif", "", ""}},
        {"/scans/.tif", {".tif", "", "/scans"}},
        {"/page.bmp", {"/page", "BMP", ""}},
        {"/a/b/archive.tar.Gz", {"archive.tar", "GZ", "/a/b"}},
        {"/scans/noextension", {"noextension", "", "/scans"}},
    };
    for (const Case& c : cases) {
        const ImageFileInfo info = SplitImageFilePath(c.path);
        EXPECT_EQ(info.title, c.expected.title) << c.path;
        EXPECT_EQ(info.type, c.expected.type) << c.path;
        EXPECT_EQ(info.folder, c.expected.folder) << c.path;
    }
}

TEST(ImageInfoDialog, ValuesInEachUnitFromTheLibrarysDotsPerInch)
{
    struct Case {
        int dpi, unit;
        ImageInfoValues expected;
    };
    // At 300 dpi, 2480 pixels are 8.27 inches, shown as 8.3, and 209.97 mm, shown as 210. The
    // resolution follows the unit too: 300 / 25.4 is 11.8, shown as 12 dots per mm.
    const Case cases[] = {
        {300, 0, {"2480", "3508", "300", "300", "pixels", "dpi"}},
        {300, 1, {"8.3", "11.7", "300", "300", "inches", "dpi"}},
        {300, 2, {"210", "297", "12", "12", "mm", "dpmm"}},
        // A BMP may store no resolution: 0 wherever it would divide.
        {0, 0, {"2480", "3508", "0", "0", "pixels", "dpi"}},
        {0, 1, {"0", "0", "0", "0", "inches", "dpi"}},
        {0, 2, {"0", "0", "0", "0", "mm", "dpmm"}},
    };
    for (const Case& c : cases) {
        const ImageInfoValues values = ComputeImageInfoValues(2480, 3508, c.dpi, c.dpi, c.unit);
        // Put into vectors, the six strings are compared in one step and a failure prints them all
        // together.
        const std::vector<std::string> got{values.width, values.height, values.xResolution,
                                           values.yResolution, values.sizeUnit, values.resolutionUnit};
        const std::vector<std::string> expected{c.expected.width, c.expected.height, c.expected.xResolution,
                                                c.expected.yResolution, c.expected.sizeUnit,
                                                c.expected.resolutionUnit};
        EXPECT_EQ(got, expected) << c.dpi << " dpi, unit " << c.unit;
    }
    // The dots per millimetre round half up: 12.7 dpi is 0.5 dpmm.
    EXPECT_EQ(ComputeImageInfoValues(100, 100, 13, 12, 2).xResolution, "1");
    // 13 dpi is 0.512 dots per mm and becomes 1, while 12 dpi is 0.472 and becomes 0. The two axes
    // get different resolutions, so exchanging them would show up here as well.
    EXPECT_EQ(ComputeImageInfoValues(100, 100, 13, 12, 2).yResolution, "0");
}

TEST(ImageInfoDialog, ShowsTheGivenBitsAndKeepsTheUnitChosenWithOk)
{
    CTempProfile profile;
    IPropertiesOwner settings;
    settings.BeginSettingSet(false);
    // Setting 193 holds the unit between dialogs. It starts at 0, so the first dialog must open on
    // pixels.
    settings.DefineInt(193, false, 0);
    const ImagePtr page = Blank(IMAGE_BILEVEL, 2480, 3508, 300);
    {
        CImageInfoDlg dialog(&settings);
        // The page itself is bilevel, so the 8 checked below can come only from this field. The
        // second dialog leaves the field alone and shows the page's own depth, 1.
        dialog.bitCount = 8;
        dialog.SetImage(page.get());
        // The number is shown as given, so it counts from 1, unlike the page index of
        // ShowImageInfoForFile, where 0 is shown as page 1.
        dialog.SetFileInfo("/scans/page1.tif", 2);
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Text(1093), "8") << "a grey page's own depth, though its preview is bilevel";
        EXPECT_EQ(dialog.Text(1088), "page1");
        EXPECT_EQ(dialog.Text(1089), "2");
        EXPECT_EQ(dialog.Text(1090), "TIF");
        EXPECT_EQ(dialog.Text(1091), "/scans");
        EXPECT_EQ(dialog.Unit(), 0);
        EXPECT_EQ(dialog.Text(1094), "2480");
        dialog.SetUnit(2);
        // Changing the unit must recompute the texts at once, with no second OnInitDialog: 2480
        // pixels at 300 dpi turn into 210 mm.
        EXPECT_EQ(dialog.Text(1094), "210");
        EXPECT_EQ(dialog.Text(1097), "mm");
        EXPECT_EQ(dialog.Text(1101), "dpmm");
        dialog.accept();
    }
    EXPECT_EQ(settings.GetSettingInt(193), 2);
    {
        CImageInfoDlg dialog(&settings);
        dialog.SetImage(page.get());
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Unit(), 2) << "the unit chosen with OK comes back";
        EXPECT_EQ(dialog.Text(1093), "1");
        // The unit is changed before reject on purpose: without a change, the last check could not
        // tell a cancelled dialog from one that stores its unit.
        dialog.SetUnit(1);
        EXPECT_EQ(dialog.Text(1096), "11.7");
        dialog.reject();
    }
    EXPECT_EQ(settings.GetSettingInt(193), 2) << "Cancel keeps the old unit";
}

TEST(ImageInfoDialog, FileEntryShowsAGreyPageAsEightBits)
{
    CTempFolder folder;
    const std::string path = folder.File("page.tif");
    const ImagePtr grey = Blank(IMAGE_GREY, 40, 30, 300);
    ASSERT_EQ(SaveImage(path.c_str(), grey.get(), FORMAT_TIFF_PACKBITS), IMAGE_OK);
    QString bits, page, title;
    int previews = 0;
    // ShowImageInfoForFile does not return while its dialog is open, so the timer has to be queued
    // first and fires inside the dialog's event loop. The texts are copied out there, because the
    // dialog is finished when the call comes back, and reject is what lets it come back.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CImageInfoDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        bits = dialog->Text(1093);
        page = dialog->Text(1089);
        title = dialog->Text(1088);
        previews = dialog->Preview()->Preview().isNull() ? 0 : 1;
        dialog->reject();
    });
    ShowImageInfoForFile(nullptr, path, 0);
    EXPECT_EQ(bits, "8");
    EXPECT_EQ(page, "1");
    EXPECT_EQ(title, "page");
    EXPECT_EQ(previews, 1);
    // Nothing for an empty path, a missing file or a page beyond the file.
    for (const auto& [file, index] : {std::pair{std::string(), 0}, std::pair{folder.File("missing.tif"), 0},
                                      std::pair{path, 1}}) {
        // No timer is queued for these calls, so a dialog opened by mistake would hold the test
        // here. Index 1 asks for the second page of a file that has one.
        ShowImageInfoForFile(nullptr, file, index);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(RotateDialog, OpensOnFortyFiveExpandedAndRefusesTextThatIsNoNumber)
{
    CScriptedMessages messages;
    CRotateDlg dialog;
    EXPECT_EQ(dialog.AngleEdit()->text(), "45");
    EXPECT_TRUE(dialog.ModeButton(1)->isChecked());
    // The dialog must be on screen, since still being visible after accept is the sign that the
    // text was refused.
    dialog.show();
    // Empty text is refused like letters are. Many number parsers accept nan and inf, so parsing
    // without an error is not enough: the angle has to be finite as well.
    for (const char* bad : {"abc", "", "1,5,", "nan", "inf"}) {
        dialog.AngleEdit()->setText(QString::fromLatin1(bad));
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << bad;
        EXPECT_EQ(dialog.result(), 0) << bad;
    }
    // One message for each of the five refused texts.
    EXPECT_EQ(messages.Messages().size(), 5u);
    EXPECT_TRUE(messages.Shown(93805));
    dialog.AngleEdit()->setText(QStringLiteral("-30.5"));
    // The angle and mode fields are checked after accept, which has to carry over both the typed
    // text and the chosen button.
    dialog.ModeButton(0)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dialog.angle, -30.5);
    EXPECT_EQ(dialog.mode, 0);
}

TEST(ThresholdDialog, PercentTextPreviewAndTheQuestionOnLoad)
{
    // The percentage is level * 100 / 255 with the fraction cut off: 127 gives 49.8 and shows 49%,
    // and 254 gives 99.6 and shows 99%, so 100% is kept for the full level 255.
    for (const auto& [level, text] : {std::pair{0, "0%"}, std::pair{127, "49%"}, std::pair{128, "50%"},
                                      std::pair{254, "99%"}, std::pair{255, "100%"}})
        EXPECT_EQ(ThresholdPercentText(level), QString::fromLatin1(text)) << level;
    CThresholdDlg dialog;
    // Level and explanation flag must be set before OnInitDialog, which moves them into the
    // controls: 200 of 255 is 78.4, shown as 78%.
    dialog.level = 200;
    dialog.showExplanation = false;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.PercentText(), "78%");
    EXPECT_FALSE(dialog.ExplanationShown());
    EXPECT_TRUE(dialog.ApplyAllBox()->isChecked());
    dialog.Slider()->setValue(128);
    EXPECT_EQ(dialog.PercentText(), "50%");
    dialog.ApplyAllBox()->setChecked(false);
    // Preview closes the dialog with a result of its own but still hands over slider and box like
    // OK, so the caller can apply the level and ask again.
    dialog.OnPreview();
    EXPECT_EQ(dialog.result(), CThresholdDlg::kPreview);
    EXPECT_EQ(dialog.level, 128);
    EXPECT_FALSE(dialog.applyAll);

    // The threshold-on-load asks through the dialog once it is installed.
    InstallImageDialogs(nullptr);
    // Both flags start at the opposite of what is expected, so the checks fail if the timer never
    // reaches the dialog.
    bool boxShown = true, explanationShown = false;
    QTimer::singleShot(0, [&] {
        auto* asked = dynamic_cast<CThresholdDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(asked, nullptr);
        boxShown = asked->ApplyAllBox()->isVisible();
        explanationShown = asked->ExplanationShown();
        EXPECT_EQ(asked->Slider()->value(), 90);
        asked->Slider()->setValue(77);
        asked->accept();
    });
    EXPECT_EQ(AskThreshold(90), 77);
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(explanationShown);
    QTimer::singleShot(0, [] {
        auto* asked = dynamic_cast<CThresholdDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(asked, nullptr);
        // The slider is moved before the reject to show that its 10 is dropped and the given 90
        // comes back.
        asked->Slider()->setValue(10);
        asked->reject();
    });
    EXPECT_EQ(AskThreshold(90), 90) << "any end but OK answers the given level";
    RemoveImageDialogs();
    // With the dialogs removed there is nothing to ask through, and no timer is waiting to close
    // one, so the call has to answer its own argument at once.
    EXPECT_EQ(AskThreshold(90), 90);
}

TEST(PdfConversionDialogs, ExistingFileDefaultsToConvertingAgain)
{
    CPdfToTiffFileExistDlg dialog("/scans/scan.tif");
    EXPECT_EQ(dialog.Choice(), 0);
    dialog.SetChoice(1);
    EXPECT_EQ(dialog.Choice(), 1);
}

// Rows of a bilevel record; ink set.
ImagePtr InkBlocks(int width, int height)
{
    // Each row is cleared over its whole stride, and a 0 bit is paper in these records, so the
    // page starts out white; ink is added afterwards with SetBilevelRect.
    ImagePtr page = Blank(IMAGE_BILEVEL, width, height, 300);
    for (int y = 0; y < height; ++y)
        std::memset(GetImageRow(page.get(), y), 0, size_t(GetImageStride(page.get())));
    return page;
}

TEST(PreviewWindow, FitsAndReducesThroughGrey)
{
    // The reduction is the larger of both ratios, rounded up so that the page fits: 2480 / 200 is
    // 12.4 and 3508 / 280 is 12.5, which gives 13. The preview is then 2480 / 13 = 190 by 3508 /
    // 13 = 269, and half of the remaining space, 5 and 5, is its origin.
    EXPECT_EQ(PreviewReduction(2480, 3508, 200, 280), 13);
    CPreviewWnd window;
    window.resize(200, 280);
    const ImagePtr page = InkBlocks(2480, 3508);
    ASSERT_EQ(window.SetRecord(page.get()), 1);
    EXPECT_EQ(window.Preview().size(), QSize(190, 269));
    EXPECT_EQ(window.PreviewOrigin(), QPoint(5, 5));
    EXPECT_EQ(qGray(window.Preview().pixel(10, 10)), 255) << "a blank page is white";

    // A full block sets m = 255; a block crossed by one line (13 of 169) is grey 219.
    ImagePtr blocks = InkBlocks(26, 13);
    SetBilevelRect(blocks.get(), 0, 0, 13, 13, 1);
    SetBilevelRect(blocks.get(), 13, 6, 13, 1, 1);
    const QImage preview = BuildBilevelPreview(GetImageBits(blocks.get()), GetImageStride(blocks.get()), 26, 13, 13);
    ASSERT_EQ(preview.size(), QSize(2, 1));
    EXPECT_EQ(qGray(preview.pixel(0, 0)), 0);
    // A plain average of 13 black pixels in 169 would give grey 235. The expected 219 is darker,
    // so thin lines such as staves stay visible when reduced.
    EXPECT_EQ(qGray(preview.pixel(1, 0)), 219);

    // An empty client area shows nothing.
    CPreviewWnd empty;
    // Qt does not resize a widget below its minimum size, so the minimum has to go before the
    // client area can be empty.
    empty.setMinimumSize(0, 0);
    empty.resize(0, 0);
    EXPECT_EQ(empty.SetRecord(page.get()), 0);
    EXPECT_TRUE(empty.Preview().isNull());
}

TEST(PreviewWindow, MusicRectangleLeavesTheBorderOutThenAddsTheMargin)
{
    CPreviewWnd window;
    window.resize(320, 320);
    CGear picture;
    ImageRecord* blank = Blank(IMAGE_BILEVEL, 320, 320, 300).release();
    // In a CGear picture a set bit is paper, the reverse of the records given to SetRecord: rows
    // of 0xFF come out white in the preview.
    for (int y = 0; y < 320; ++y)
        std::memset(GetImageRow(blank, y), 0xFF, size_t(GetImageStride(blank)));
    picture.TakeImage(blank);
    ASSERT_EQ(window.SetGear(&picture, true), 1);
    EXPECT_EQ(qGray(window.Preview().pixel(100, 100)), 255);
    QRect music;
    EXPECT_EQ(window.FindContentRect(&music), 1);
    EXPECT_EQ(music, QRect(QPoint(0, 0), QPoint(319, 319))) << "blank paper: the whole page";

    // A 16-pixel black border and striped music in 64..255 x 96..223.
    CGear bordered;
    ImageRecord* page = Blank(IMAGE_BILEVEL, 320, 320, 300).release();
    for (int y = 0; y < 320; ++y)
        std::memset(GetImageRow(page, y), 0, size_t(GetImageStride(page)));
    // With set bits as paper, this clears a white field of 288 x 288 and leaves 16 black pixels on
    // each side. The stripes below write 0 and are therefore ink.
    SetBilevelRect(page, 16, 16, 288, 288, 1);
    for (int x = 64; x < 256; x += 4)
        SetBilevelRect(page, x, 96, 1, 128, 0);
    bordered.TakeImage(page);
    ASSERT_EQ(window.SetGear(&bordered, true), 1);
    EXPECT_EQ(window.FindContentRect(&music), 1);
    // Narrowed to bands 64..248 and the seventh rows 102 and 217, then 10 pixels of margin.
    EXPECT_EQ(music, QRect(QPoint(54, 92), QPoint(258, 227)));
    // In a window half the size every side is halved.
    window.resize(160, 160);
    ASSERT_EQ(window.SetGear(&bordered, true), 1);
    EXPECT_EQ(window.Reduction(), 2);
    window.FindContentRect(&music);
    // The rectangle is in preview pixels: at reduction 2 the earlier 54, 92, 258 and 227 become
    // 27, 46, 129 and 113, fractions cut off.
    EXPECT_EQ(music, QRect(QPoint(27, 46), QPoint(129, 113)));
    // Without a copy of its own the window has no picture to search.
    ASSERT_EQ(window.SetGear(&bordered, false), 1);
    EXPECT_EQ(window.FindContentRect(&music), 1) << "the copy of the previous call stays";
    // A new window has had no call with true, so no earlier copy can answer for it.
    CPreviewWnd fresh;
    fresh.resize(160, 160);
    fresh.SetGear(&bordered, false);
    EXPECT_EQ(fresh.FindContentRect(&music), 0);
}

TEST(PreviewWindow, ScanFrameDrawnTwiceLeavesNoTrace)
{
    CPreviewWnd window;
    window.setMinimumSize(0, 0);
    window.resize(100, 100);
    const ImagePtr page = Blank(IMAGE_BILEVEL, 100, 100, 300);
    ASSERT_EQ(window.SetRecord(page.get()), 1);
    // Page and window have the same size, so the preview starts at 0,0 and frame coordinates are
    // canvas coordinates in the checks below.
    ASSERT_EQ(window.PreviewOrigin(), QPoint(0, 0));
    int zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(IsRectZero(zero), 1);
    // Left 30 lies right of right 5. Drawn in order, the frame has its left edge at x = 5 from y =
    // 10 to 60, which is why the pixel at 5,30 must change.
    window.scanFrame[0] = 30, window.scanFrame[1] = 10, window.scanFrame[2] = 5, window.scanFrame[3] = 60;
    EXPECT_EQ(IsRectZero(window.scanFrame), 0);
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(QColor(200, 120, 40));
    const QImage before = canvas;
    {
        // The inner block ends the painter before the canvas is compared; an image should not be
        // read while a painter is still active on it.
        QPainter painter(&canvas);
        window.DrawScanFrame(painter);
    }
    EXPECT_NE(canvas, before);
    EXPECT_NE(canvas.pixel(5, 30), before.pixel(5, 30)) << "the frame is put in order";
    {
        QPainter painter(&canvas);
        window.DrawScanFrame(painter);
    }
    EXPECT_EQ(canvas, before);
}

} // namespace
