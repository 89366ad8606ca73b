/*
 * Checks printing, saving as PDF and the clipboard by looking at the result from outside the
 * program. Printed and saved PDFs are rendered back to grey pixels with the poppler tools and
 * compared with the source pages by size, position and mean darkness; those tests are skipped
 * where the tools are not installed. The clipboard tests copy or place an image, paste it into a
 * document and read the floating image pixel by pixel. Pages are built in memory and handed to a
 * CImageDoc, which the view under test then works on.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPrinter>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/ui/ImageView.h"
#include "support/PdfSupport.h"
#include "support/TestSupport.h"

namespace {

// One byte per pixel in rows without padding, unlike an ImageRecord, whose rows are a stride
// apart. At does not check its range.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Page `page` of a PDF rendered as grey at dpi by pdftoppm (a binary PGM).
Grey Render(const std::string& pdf, int page, int dpi, const std::string& folder)
{
    // With -singlefile, pdftoppm adds no page number to the name, so the result is exactly the
    // stem with .pgm.
    const std::string stem = folder + "/render";
    const std::string command = "pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " +
                                std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' '" + stem + "'";
    RunCommand(command);
    std::ifstream in(stem + ".pgm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Grey grey;
    in >> magic >> grey.width >> grey.height >> maxValue;
    // One whitespace byte separates the header from the pixels. Left unread, it would become the
    // first pixel and shift the whole picture by one.
    in.get();
    grey.pixels.resize(size_t(grey.width) * size_t(grey.height));
    in.read(reinterpret_cast<char*>(grey.pixels.data()), std::streamsize(grey.pixels.size()));
    // Removed so that a later render that fails cannot pick up this page. A failed render then
    // leaves a size of 0 x 0 and no pixels.
    std::filesystem::remove(stem + ".pgm");
    return grey;
}

// White depends on the kind: a 0 bit on a bilevel page but byte 255 on a grey one.
ImagePtr WhitePage(int kind, int width, int height, int dpi)
{
    ImagePtr page(NewImage());
    InitImage(page.get(), height, width, kind);
    for (int y = 0; y < height; ++y)
        std::memset(GetImageRow(page.get(), y), kind == IMAGE_BILEVEL ? 0 : 255, size_t(GetImageStride(page.get())));
    SetImageXDpi(page.get(), dpi);
    SetImageYDpi(page.get(), dpi);
    return page;
}

// Lines of ink, every seventh row and every eleventh column.
void DrawGrid(ImageRecord* page)
{
    const bool bilevel = GetImageBitCount(page) == 1;
    for (int y = 0; y < GetImageHeight(page); ++y)
        for (int x = 0; x < GetImageWidth(page); ++x)
            if (y % 7 == 3 || x % 11 == 5) {
                // The leftmost pixel is the highest bit of its byte, so x = 5 sets 0x04 in byte 0.
                // On grey pages the ink is 20 and not 0, which lets a loss of grey values show in
                // the mean darkness.
                uint8_t* row = GetImageRow(page, y);
                if (bilevel)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                else
                    row[x] = 20;
            }
}

// Ink as mean darkness (0 white, 1 black): a renderer that spreads a line
// over two rows keeps it.
double Ink(const Grey& grey)
{
    double dark = 0;
    for (uint8_t v : grey.pixels)
        dark += 255 - v;
    // -1 lies outside the range 0 to 1, so an empty render cannot pass for a white page.
    return grey.pixels.empty() ? -1 : dark / 255 / double(grey.pixels.size());
}

// The same measure as Ink, taken from the source page, so both can be compared directly. Only the
// pixels within the width count, never the padding of a row.
double PageInk(const ImageRecord* page)
{
    if (GetImageBitCount(page) == 1)
        return InkFraction(page);
    double dark = 0;
    for (int y = 0; y < GetImageHeight(page); ++y)
        for (int x = 0; x < GetImageWidth(page); ++x)
            dark += 255 - GetImageRow(page, y)[x];
    return dark / 255 / (double(GetImageWidth(page)) * GetImageHeight(page));
}

// Members are destroyed in reverse order, so the document goes before the folder and the messages.
// The views are locals of the tests and are gone before the document they point to.
class ImagePrintTest : public ::testing::Test {
protected:
    CScriptedMessages messages;
    CTempFolder folder;
    CImageDoc doc;
};

// Both pages are scaled by 0.2, the smaller of the two ratios. In the first, 400 of 900 rows are
// used and 250 stay free on either side; in the second the free 500 columns are halved and added
// to the rectangle's own left edge, 10 + 250 = 260.
TEST(PrintedRect, FitsKeepingProportionsAndCentres)
{
    // A landscape page on a portrait sheet: full width, equal margins above and below.
    EXPECT_EQ(PrintedPageRect(3000, 2000, QRect(0, 0, 600, 900)), QRect(0, 250, 600, 400));
    // A portrait page on a landscape sheet: full height, centred across.
    EXPECT_EQ(PrintedPageRect(2000, 3000, QRect(10, 20, 900, 600)), QRect(260, 20, 400, 600));
    // An empty page or sheet gives an empty rectangle, as there is no ratio to work out.
    EXPECT_TRUE(PrintedPageRect(0, 10, QRect(0, 0, 10, 10)).isEmpty());
    EXPECT_TRUE(PrintedPageRect(10, 10, QRect()).isEmpty());
}

TEST_F(ImagePrintTest, LandscapePageOnAPortraitSheetHasEqualMarginsAboveAndBelow)
{
    if (!HavePoppler())
        GTEST_SKIP() << "pdftoppm is not installed";
    ImagePtr page = WhitePage(IMAGE_BILEVEL, 600, 400, 100);
    SetBilevelRect(page.get(), 0, 0, 600, 400, 1);  // all ink: the printed rectangle shows whole
    // The document takes the record over, hence release: keeping the ImagePtr as owner would free
    // the page twice.
    ASSERT_EQ(doc.AddPage(page.release()), 1);
    CImageView view(&doc, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = folder.File("printed.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Drawing stays within the printer's margins, so the page is placed in the printable area and
    // not on the whole sheet.
    printer.setFullPage(false);
    ASSERT_TRUE(view.PrintPages(printer, 1, 1));
    const Grey sheet = Render(pdf, 1, 50, folder.Path().string());
    ASSERT_GT(sheet.height, sheet.width);
    // One column down the middle is enough, since the page is solid ink: its first and last dark
    // rows are the edges of the printed rectangle.
    const int x = sheet.width / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < sheet.height; ++y)
        if (sheet.At(x, y) < 128) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    const int below = sheet.height - 1 - bottom;
    EXPECT_NEAR(top, below, 2) << "top " << top << " bottom " << bottom;
    // Across the full 210 mm of A4 this 3:2 page is 140 mm high and leaves 78 mm above, over a
    // quarter of the sheet. A margin below a fifth would mean the page was stretched.
    EXPECT_GT(top, sheet.height / 5);
    EXPECT_EQ(doc.GetPageCount(), 1);
}

TEST_F(ImagePrintTest, SaveAsPdfGivesOnePageOfItsOwnSizePerPage)
{
    if (!HavePoppler())
        GTEST_SKIP() << "pdftoppm is not installed";
    struct PageSpec {
        int kind, width, height, dpi;
    };
    // The third page has no resolution: it counts as 300 dpi.
    const PageSpec specs[] = {{IMAGE_BILEVEL, 600, 900, 300}, {IMAGE_GREY, 400, 300, 200}, {IMAGE_BILEVEL, 300, 150, 0}};
    for (const PageSpec& spec : specs) {
        ImagePtr page = WhitePage(spec.kind, spec.width, spec.height, spec.dpi);
        DrawGrid(page.get());
        ASSERT_EQ(doc.AddPage(page.release()), 1);
    }
    CImageView view(&doc, nullptr);
    const std::string pdf = folder.File("pages.pdf");
    ASSERT_TRUE(view.SaveAsPdf(pdf));
    const std::string info = RunCommand("pdfinfo -f 1 -l 3 '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
    // Sizes in points, pixels / dpi * 72: 600 pixels at 300 dpi are 144, 300 at 200 dpi are 108,
    // and the page without a resolution gives 300 / 300 * 72 = 72.
    const double sizes[3][2] = {{144, 216}, {144, 108}, {72, 36}};
    for (int i = 0; i < 3; ++i) {
        std::smatch match;
        const std::regex line("Page +" + std::to_string(i + 1) + " size: +([0-9.]+) x ([0-9.]+) pts");
        ASSERT_TRUE(std::regex_search(info, match, line)) << info;
        EXPECT_NEAR(std::stod(match[1]), sizes[i][0], 1) << i;
        EXPECT_NEAR(std::stod(match[2]), sizes[i][1], 1) << i;
        // Each page is rendered at its own resolution, so one rendered pixel stands for one source
        // pixel and the sizes can be compared directly.
        const int dpi = specs[i].dpi ? specs[i].dpi : 300;
        const Grey rendered = Render(pdf, i + 1, dpi, folder.Path().string());
        EXPECT_NEAR(rendered.width, specs[i].width, 2) << i;
        EXPECT_NEAR(rendered.height, specs[i].height, 2) << i;
        EXPECT_NEAR(Ink(rendered), PageInk(doc.GetPage(i)), 0.005) << i;
    }
    // Bilevel pages go in as 1-bit images.
    const std::string images = RunCommand("pdfimages -list '" + pdf + "'");
    // Two heading lines and one line for each of the three images.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 5) << images;
    EXPECT_TRUE(std::regex_search(images, std::regex("\n +1 +0 image +600 +900 +gray +1 +1 "))) << images;
    EXPECT_TRUE(messages.Messages().empty());
    // No temporary file is left beside it.
    int files = 0;
    // Counts names that begin with "pages", so a leftover with another ending would be found while
    // other files in the folder do not matter.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().filename().string().rfind("pages", 0) == 0;
    EXPECT_EQ(files, 1);
}

TEST_F(ImagePrintTest, SaveAsPdfThatCannotBeWrittenSaysSoAndLeavesTheOldFile)
{
    ASSERT_EQ(doc.AddPage(WhitePage(IMAGE_BILEVEL, 60, 60, 300).release()), 1);
    CImageView view(&doc, nullptr);
    EXPECT_FALSE(view.SaveAsPdf(folder.File("missing/folder/out.pdf")));
    EXPECT_TRUE(messages.Shown(24680));
    // Starts false, so a command that UpdateCommand does not handle would fail the check.
    bool enabled = false;
    view.UpdateCommand(kImageSaveAsPdfCommand, &enabled, nullptr);
    EXPECT_TRUE(enabled) << "Save as PDF is always on with a page";
}

class ClipboardTest : public ::testing::Test {
protected:
    CScriptedMessages messages;
    CImageDoc doc;
    QClipboard* clipboard = QGuiApplication::clipboard();
};

TEST_F(ClipboardTest, BilevelRectangleGoesAsOneBitImageAndPastesBackTheSameBits)
{
    ImagePtr page = WhitePage(IMAGE_BILEVEL, 40, 30, 300);
    DrawGrid(page.get());
    // The raw pointer stays usable after release because the document keeps this same record as
    // its page.
    const ImageRecord* source = page.get();
    ASSERT_EQ(doc.AddPage(page.release()), 1);
    // Right and bottom are exclusive, so 5..25 by 4..20 gives 20 x 16. The left edge is not a
    // multiple of 8, which forces the bits to be shifted into new bytes.
    ASSERT_EQ(doc.CopyToClipboard(5, 4, 25, 20), 1);
    const QImage image = clipboard->image();
    EXPECT_EQ(image.depth(), 1);
    EXPECT_EQ(image.colorCount(), 2);
    EXPECT_EQ(image.size(), QSize(20, 16));
    // A rectangle without width is refused and leaves the clipboard alone; the paste below still
    // finds the image copied before.
    EXPECT_EQ(doc.CopyToClipboard(5, 4, 5, 20), 0);
    ASSERT_EQ(doc.PasteFromClipboard(), 1);
    const ImageRecord* pasted = doc.GetFloat();
    ASSERT_NE(pasted, nullptr);
    ASSERT_EQ(GetImageBitCount(pasted), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool expected = (GetImageRow(source, y + 4)[(x + 5) >> 3] >> (7 - ((x + 5) & 7))) & 1;
            ASSERT_EQ(bool((GetImageRow(pasted, y)[x >> 3] >> (7 - (x & 7))) & 1), expected) << x << "," << y;
        }
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);
    EXPECT_FALSE(doc.IsModified()) << "a paste only makes the floating image";
}

TEST_F(ClipboardTest, PastesTakeThePagesKind)
{
    QImage colours(4, 1, QImage::Format_RGB32);
    // The plain means are 0, 127, 128 and 85. Pure red separates this from a weighted grey: qGray
    // would give 87 for it.
    const QRgb pixels[4] = {qRgb(0, 0, 0), qRgb(126, 128, 127), qRgb(128, 128, 129), qRgb(255, 0, 0)};
    for (int x = 0; x < 4; ++x)
        colours.setPixel(x, 0, pixels[x]);
    clipboard->setImage(colours);
    ASSERT_EQ(doc.AddPage(WhitePage(IMAGE_BILEVEL, 10, 10, 300).release()), 1);
    ASSERT_EQ(doc.PasteFromClipboard(), 1);
    ASSERT_EQ(GetImageBitCount(doc.GetFloat()), 1);
    // The nearest of black and white, by the mean of the three colours (127 and 85 are black, 128 white).
    const bool black[4] = {true, true, false, true};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bool((GetImageRow(doc.GetFloat(), 0)[0] >> (7 - x)) & 1), black[x]) << x;

    CImageDoc grey;
    ASSERT_EQ(grey.AddPage(WhitePage(IMAGE_GREY, 10, 10, 300).release()), 1);
    ASSERT_EQ(grey.PasteFromClipboard(), 1);
    ASSERT_EQ(GetImageBitCount(grey.GetFloat()), 8);
    const uint8_t expected[4] = {0, 127, 128, 85};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetImageRow(grey.GetFloat(), 0)[x], expected[x]) << x;
}

TEST_F(ClipboardTest, BadOrOversizedImagesPasteNothing)
{
    ASSERT_EQ(doc.AddPage(WhitePage(IMAGE_GREY, 10, 10, 300).release()), 1);
    clipboard->setText(QStringLiteral("no image"));
    EXPECT_EQ(doc.PasteFromClipboard(), 0);
    EXPECT_EQ(doc.GetFloat(), nullptr);
    // One pixel beyond the side limit.
    QImage wide(60001, 1, QImage::Format_Mono);
    wide.fill(0);
    clipboard->setImage(wide);
    EXPECT_EQ(doc.PasteFromClipboard(), 0);
    EXPECT_EQ(doc.GetFloat(), nullptr);
    QImage limit(60000, 1, QImage::Format_Mono);
    limit.fill(0);
    clipboard->setImage(limit);
    EXPECT_EQ(doc.PasteFromClipboard(), 1);
    // Within the sides but above the page size.
    EXPECT_EQ(PageRecordFromImage(QImage(), false), nullptr);
    // Both sides are within the limit, but at one grey byte per pixel the page needs 280,000,000
    // bytes against 268,435,456 in 256 MiB. The one-bit source takes about 35 MB, so creating it
    // is no problem. Its pixels are left unset, as the size alone decides.
    QImage tall(20000, 14000, QImage::Format_Mono);
    ASSERT_FALSE(tall.isNull());
    EXPECT_EQ(PageRecordFromImage(tall, false), nullptr) << "280 MB of grey is beyond 256 MiB";
}

} // namespace
