/*
 * Checks the conversion of PDFs into TIFFs beside them, from the pixels produced to the files left
 * in the folder. WritePdf draws small PDFs, ConvertPdfToTiff converts them, and the fixture swaps
 * in a scripted user interface and message sink so that questions, progress and failures can be
 * read back. Much of the work concerns names: a TIFF made earlier from the same PDF may be reused
 * or replaced, while other files of that name must stay untouched and push the result to a free
 * name. ConvertingHost covers opening a PDF as a document.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/TiffFile.h"
#include "images/pdf/PdfToTiff.h"
#include "support/QtGuiEnvironment.h"
#include "support/TestSupport.h"

// The initializer runs before main, so the Qt environment is registered before the first test
// starts. GoogleTest takes ownership of it; the variable exists just to make the call happen.
[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

namespace {

// The id of the message a failed conversion must show.
constexpr uint32_t kConversionFailed = 63044;
constexpr int kTiffPackBits = 32773;

// Pages of drawn staves, w x h inches each.
void WritePdf(const std::string& path, int pages, QSizeF inches = {2, 1.5})
{
    QPdfWriter writer(QString::fromStdString(path));
    // ExactMatch keeps Qt from replacing the size with a nearby standard paper size, which would
    // change the pixel counts the tests expect.
    writer.setPageSize(QPageSize(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF());
    // At 72 dpi a drawing unit is 1/72 inch, so the default page is 144 x 108 units and the lines,
    // from x 10 to 130, fit inside it. Lines are 6 units apart, and each further page moves them
    // down by 10.
    writer.setResolution(72);
    // Declared after the writer, so it is destroyed first and ends the painting; the PDF is
    // complete when the function returns.
    QPainter painter(&writer);
    painter.setPen(QPen(Qt::black, 1));
    for (int page = 0; page < pages; ++page) {
        // The painter already starts on a first page, so a new one is needed just between pages.
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(10, 20 + 6 * line + page * 10), QPointF(130, 20 + 6 * line + page * 10));
    }
}

// Binary mode keeps the bytes exact for before-and-after comparisons. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to be compared with a fixed list,
    // which also reveals leftover temporary files.
    std::sort(names.begin(), names.end());
    return names;
}

// Stands in for the windows: it returns the preset choice, keeps the full path of each TIFF it was
// asked about, and logs progress with bare file names so that the log does not depend on the
// temporary folder.
class ScriptedConversionUi final : public IPdfConversionUi {
public:
    int choice = kConvertAgain;
    std::vector<std::string> asked;
    std::vector<std::string> log;
    int AskExistingTiff(const std::string& tiff) override
    {
        asked.push_back(tiff);
        return choice;
    }
    void ShowProgress(const std::string& pdf, const std::string& tiff) override
    {
        log.push_back("show " + std::filesystem::path(pdf).filename().string() + " " +
                      std::filesystem::path(tiff).filename().string());
    }
    void HideProgress() override { log.push_back("hide"); }
};

// Opens the PDF as the application does: converts beside it, opens the TIFF.
class ConvertingHost final : public IImageDocHost {
public:
    // Holds the document opened last, or null if it did not open, so a test can tell a failed
    // opening from a successful one.
    std::unique_ptr<CImageDoc> opened;
    bool ConvertPdf(const std::string& pdf, std::string& tiff) override { return ConvertPdfToTiff(pdf, tiff); }
    void OpenDocumentFile(const std::string& path) override
    {
        opened = std::make_unique<CImageDoc>(nullptr, this);
        if (!opened->OnOpenDocument(path))
            opened.reset();
    }
};

class PdfConversion : public ::testing::Test {
protected:
    CScriptedMessages messages;
    CTempFolder folder;
    ScriptedConversionUi ui;
    // Installs the scripted interface as the fixture is built. It must stay declared after ui,
    // whose address it passes on.
    IPdfConversionUi* previous = SetPdfConversionUi(&ui);
    // Puts the earlier interface back while ui still exists, so no pointer to a destroyed object
    // stays installed.
    ~PdfConversion() override { SetPdfConversionUi(previous); }
    // Exactly one message since `before`, and it is the conversion's failure.
    bool FailedOnce(size_t before) const
    {
        return messages.Messages().size() == before + 1 && messages.Messages().back().id == kConversionFailed;
    }
};

TEST_F(PdfConversion, TwoPagesBecomeATwoPageTiffAt350Dpi)
{
    const std::string pdf = folder.File("scan.PDF");
    WritePdf(pdf, 2);
    std::string tiff = folder.File("scan.tif");
    ASSERT_TRUE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(ui.log, (std::vector<std::string>{"show scan.PDF scan.tif", "hide"}));
    int code = 0;
    ShellPtr bilevel(LoadImageShellBilevel(tiff.c_str(), 0, &code));
    ASSERT_TRUE(bilevel);
    ASSERT_EQ(bilevel->count, 2);
    for (int i = 0; i < 2; ++i) {
        const ImageRecord* page = GetShellImage(bilevel.get(), i);
        EXPECT_EQ(GetImageBitCount(page), 1);
        // 2 inches at 350 dpi are 700 pixels, and 1.5 inches are 525.
        EXPECT_EQ(GetImageWidth(page), 700);
        EXPECT_EQ(GetImageHeight(page), 525);
        EXPECT_EQ(GetImageXDpi(page), 350);
        EXPECT_EQ(GetImageYDpi(page), 350);
        // Five lines of 120 x 1 units on 144 x 108 cover about 4 percent, well inside the two
        // bounds, which catch a blank page and a mostly black one.
        EXPECT_GT(InkFraction(page), 0.003) << "the staves are there";
        EXPECT_LT(InkFraction(page), 0.2);
    }
    // The file itself holds 8-bit pages; the single bit seen above comes from the bilevel load.
    ShellPtr stored(LoadImageShell(tiff.c_str(), &code));
    ASSERT_TRUE(stored);
    EXPECT_EQ(code, FORMAT_TIFF_PACKBITS);
    EXPECT_EQ(GetImageBitCount(GetShellImage(stored.get(), 0)), 8);
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"scan.PDF", "scan.tif"}));
}

TEST_F(PdfConversion, ItsOwnEarlierConversionIsKeptUsedOrReplacedWhole)
{
    const std::string pdf = folder.File("scan.pdf");
    std::string tiff = folder.File("scan.tif");
    WritePdf(pdf, 2);
    ASSERT_TRUE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(IsConversionOf(tiff, pdf));
    // A conversion belongs to one PDF: the same TIFF is not accepted for another name.
    EXPECT_FALSE(IsConversionOf(tiff, folder.File("other.pdf")));
    const std::string earlier = ReadAll(tiff);
    // Drops the entries of the first conversion, so an empty log below proves that no progress was
    // shown.
    ui.log.clear();
    // Use it: no conversion, no progress.
    ui.choice = IPdfConversionUi::kUseExisting;
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_EQ(ui.asked, std::vector<std::string>{folder.File("scan.tif")});
    EXPECT_EQ(tiff, folder.File("scan.tif"));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadAll(tiff), earlier);
    // Cancel: false, the file stays, nothing shown.
    ui.choice = IPdfConversionUi::kCancel;
    EXPECT_FALSE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_EQ(ReadAll(tiff), earlier);
    EXPECT_TRUE(messages.Messages().empty());
    // Convert again from the PDF, now damaged: the old file survives the failure.
    ui.choice = IPdfConversionUi::kConvertAgain;
    const std::string good = ReadAll(pdf);
    // Keeps the first third of the PDF. The temporary stream closes at the end of the statement,
    // so the cut file is on disk before the conversion reads it.
    std::ofstream(pdf, std::ios::binary) << good.substr(0, good.size() / 3);
    EXPECT_FALSE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_TRUE(messages.Shown(kConversionFailed));
    EXPECT_EQ(ReadAll(tiff), earlier);
    // Convert again from a good one-page PDF: replaced by a whole TIFF.
    WritePdf(pdf, 1);
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
    // The PDF has been rewritten since the first conversion, yet scan.tif still counts as its own,
    // so the name stays and no scan-1.tif appears.
    EXPECT_EQ(tiff, folder.File("scan.tif"));
    int count = 0;
    EXPECT_EQ(GetImageFilePageCount(tiff.c_str(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"scan.pdf", "scan.tif"}));
}

// A one-page TIFF as another program or an earlier save would leave it.
void WriteForeignTiff(const std::string& path)
{
    // An assertion that fails in here leaves just this helper; the calling test carries on.
    ImagePtr page(NewImage());
    ASSERT_TRUE(page && InitImage(page.get(), 8, 16, IMAGE_BILEVEL) == IMAGE_OK);
    TiffFile* file = OpenTiffWrite(path.c_str());
    ASSERT_TRUE(file);
    ASSERT_EQ(WriteTiffPage(file, page.get(), kTiffPackBits), IMAGE_OK);
    ASSERT_EQ(CloseTiff(file, true), IMAGE_OK);
}

TEST_F(PdfConversion, AnotherFileOfTheSameNameStaysAndTheConversionTakesAFreeName)
{
    const std::string pdf = folder.File("song.pdf");
    WritePdf(pdf, 1);
    WriteForeignTiff(folder.File("song.tif"));
    std::ofstream(folder.File("song-1.tif")) << "not even a TIFF";
    const std::string other = folder.File("other.pdf");
    WritePdf(other, 1);
    // The third taken name is a real conversion, but of other.pdf, so being a converted TIFF is
    // not enough to be reused or replaced.
    std::string otherTiff = folder.File("song-2.tif");
    ASSERT_TRUE(ConvertPdfToTiff(other, otherTiff));
    const std::string before[] = {ReadAll(folder.File("song.tif")), ReadAll(folder.File("song-1.tif")),
                                  ReadAll(otherTiff)};
    EXPECT_FALSE(IsConversionOf(folder.File("song.tif"), pdf));
    EXPECT_FALSE(IsConversionOf(folder.File("song-1.tif"), pdf));
    EXPECT_FALSE(IsConversionOf(otherTiff, pdf));
    // None of them is this PDF's: no question, nothing deleted, a free name.
    for (int choice : {IPdfConversionUi::kConvertAgain, IPdfConversionUi::kCancel}) {
        ui.choice = choice;
        // Set again in each round, because the call changes it to the name it settled on.
        std::string tiff = folder.File("song.tif");
        // The first round must succeed. The second is cancelled and may return false, but it still
        // has to report the name it found.
        ASSERT_TRUE(ConvertPdfToTiff(pdf, tiff) || choice == IPdfConversionUi::kCancel);
        EXPECT_EQ(tiff, folder.File("song-3.tif"));
    }
    // The first round converted without asking; the second found its own file and was cancelled.
    EXPECT_EQ(ui.asked, std::vector<std::string>{folder.File("song-3.tif")});
    EXPECT_TRUE(IsConversionOf(folder.File("song-3.tif"), pdf));
    EXPECT_EQ(ReadAll(folder.File("song.tif")), before[0]);
    EXPECT_EQ(ReadAll(folder.File("song-1.tif")), before[1]);
    EXPECT_EQ(ReadAll(folder.File("song-2.tif")), before[2]);
    // Opening the PDF as a document opens its own conversion.
    ui.choice = IPdfConversionUi::kUseExisting;
    // Declared before the document that keeps a pointer to it, so it outlives that document.
    ConvertingHost host;
    CImageDoc doc(nullptr, &host);
    // False is the expected result: the PDF never becomes a document itself, and the host opens
    // the TIFF in its place.
    EXPECT_FALSE(doc.OnOpenDocument(pdf));
    ASSERT_TRUE(host.opened);
    EXPECT_EQ(host.opened->GetPathName(), folder.File("song-3.tif"));
    EXPECT_EQ(FolderNames(folder.Path().string()),
              (std::vector<std::string>{"other.pdf", "song-1.tif", "song-2.tif", "song-3.tif", "song.pdf", "song.tif"}));
}

TEST_F(PdfConversion, WithoutWindowsItsOwnTiffIsConvertedAgain)
{
    // With no interface there is nobody to ask, and the conversion goes ahead as if told to
    // convert again.
    SetPdfConversionUi(nullptr);
    const std::string pdf = folder.File("scan.pdf");
    WritePdf(pdf, 2);
    std::string tiff = folder.File("scan.tif");
    ASSERT_TRUE(ConvertPdfToTiff(pdf, tiff));
    // Going from two pages to one shows which version of the PDF the TIFF was made from.
    WritePdf(pdf, 1);
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_EQ(tiff, folder.File("scan.tif"));
    int count = 0;
    EXPECT_EQ(GetImageFilePageCount(tiff.c_str(), &count), 0);
    EXPECT_EQ(count, 1);
    // The recognition dialog's free name never meets an existing file.
    EXPECT_EQ(ConvertPdfToTiff(pdf), folder.File("scan-1.tif"));
}

TEST_F(PdfConversion, BadInputShowsTheMessageAndWritesNothing)
{
    const std::string tiff = folder.File("out.tif");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Three ways to fail: no bytes at all, no PDF header, and a header whose catalog names no
    // pages.
    const Case cases[] = {
        {"empty.pdf", ""},
        {"text.pdf", "just some text, not a PDF at all"},
        {"header.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"},
    };
    for (const Case& c : cases) {
        // Messages pile up over the cases, so the count is taken anew to prove that each failure
        // adds exactly one.
        const size_t before = messages.Messages().size();
        std::ofstream(folder.File(c.name), std::ios::binary) << c.bytes;
        // The call may change the path it is given, so each case gets a fresh copy.
        std::string into = tiff;
        EXPECT_FALSE(ConvertPdfToTiff(folder.File(c.name), into)) << c.name;
        EXPECT_TRUE(FailedOnce(before)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(tiff)) << c.name;
    }
    const size_t before = messages.Messages().size();
    std::string into = tiff;
    EXPECT_FALSE(ConvertPdfToTiff(folder.File("missing.pdf"), into));
    EXPECT_TRUE(FailedOnce(before));
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"empty.pdf", "header.pdf", "text.pdf"}));
}

TEST_F(PdfConversion, PagesBeyondTheImageLimitsFailBeforeRendering)
{
    // 172 inches at 350 dpi is 60200 pixels, a side above 60000; 171 inches
    // (59850) by 15 inches (5250) stays within the sides but not the 256 MiB.
    for (QSizeF inches : {QSizeF(172, 1), QSizeF(1, 172), QSizeF(171, 15)}) {
        // For the last size, 59850 x 5250 pixels at one byte each come to about 300 MiB, so the
        // memory limit must refuse what the side limit lets through.
        const size_t before = messages.Messages().size();
        const std::string pdf = folder.File("large.pdf");
        WritePdf(pdf, 1, inches);
        std::string tiff = folder.File("large.tif");
        EXPECT_FALSE(ConvertPdfToTiff(pdf, tiff)) << inches.width();
        EXPECT_TRUE(FailedOnce(before));
        EXPECT_FALSE(std::filesystem::exists(folder.File("large.tif")));
    }
    // 171 x 1 inches fits: the side limit is not an off-by-one.
    const std::string pdf = folder.File("long.pdf");
    // At 0.2 inch high this is 70 rows of 59850 pixels, about 4 MiB, so neither limit applies.
    WritePdf(pdf, 1, QSizeF(171, 0.2));
    std::string tiff = folder.File("long.tif");
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
}

TEST_F(PdfConversion, FortyPagesConvertWholeAndOpenWithThirtyTwo)
{
    const std::string pdf = folder.File("long.pdf");
    // These pages are 36 units high, so from the third on the lines fall below the edge and the
    // pages are blank; the test is about their number.
    WritePdf(pdf, 40, QSizeF(0.5, 0.5));
    ConvertingHost host;
    CImageDoc first(nullptr, &host);
    EXPECT_FALSE(first.OnOpenDocument(pdf)) << "the PDF's own document never appears";
    int count = 0;
    ASSERT_EQ(GetImageFilePageCount(folder.File("long.tif").c_str(), &count), 0);
    EXPECT_EQ(count, 40);
    ASSERT_TRUE(host.opened);
    // The TIFF keeps its 40 pages; the limit of 32 applies when the document is opened.
    EXPECT_EQ(host.opened->GetPageCount(), 32);
    EXPECT_EQ(host.opened->GetPathName(), folder.File("long.tif"));
    EXPECT_TRUE(messages.Shown(93900));
}

} // namespace
