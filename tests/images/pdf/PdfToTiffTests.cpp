#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/pdf/PdfToTiff.h"
#include "support/QtGuiEnvironment.h"
#include "support/TestSupport.h"

[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

namespace {

constexpr uint32_t kConversionFailed = 63044;

// Pages of drawn staves, w x h inches each.
void WritePdf(const std::string& path, int pages, QSizeF inches = {2, 1.5})
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF());
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setPen(QPen(Qt::black, 1));
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(10, 20 + 6 * line + page * 10), QPointF(130, 20 + 6 * line + page * 10));
    }
}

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
    std::sort(names.begin(), names.end());
    return names;
}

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

class PdfConversion : public ::testing::Test {
protected:
    CScriptedMessages messages;
    CTempFolder folder;
    ScriptedConversionUi ui;
    IPdfConversionUi* previous = SetPdfConversionUi(&ui);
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
    const std::string tiff = folder.File("scan.tif");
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
        EXPECT_EQ(GetImageWidth(page), 700);
        EXPECT_EQ(GetImageHeight(page), 525);
        EXPECT_EQ(GetImageXDpi(page), 350);
        EXPECT_EQ(GetImageYDpi(page), 350);
        EXPECT_GT(InkFraction(page), 0.003) << "the staves are there";
        EXPECT_LT(InkFraction(page), 0.2);
    }
    ShellPtr stored(LoadImageShell(tiff.c_str(), &code));
    ASSERT_TRUE(stored);
    EXPECT_EQ(code, FORMAT_TIFF_PACKBITS);
    EXPECT_EQ(GetImageBitCount(GetShellImage(stored.get(), 0)), 8);
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"scan.PDF", "scan.tif"}));
}

TEST_F(PdfConversion, AnExistingTiffIsKeptUsedOrReplacedWhole)
{
    const std::string pdf = folder.File("scan.pdf");
    const std::string tiff = folder.File("scan.tif");
    WritePdf(pdf, 1);
    std::ofstream(tiff) << "earlier";
    // Use it: no conversion, no progress.
    ui.choice = IPdfConversionUi::kUseExisting;
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_EQ(ui.asked, std::vector<std::string>{tiff});
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadAll(tiff), "earlier");
    // Cancel: false, the file stays, nothing shown.
    ui.choice = IPdfConversionUi::kCancel;
    EXPECT_FALSE(ConvertPdfToTiff(pdf, tiff));
    EXPECT_EQ(ReadAll(tiff), "earlier");
    EXPECT_TRUE(messages.Messages().empty());
    // Convert again from a damaged PDF: the old file survives the failure.
    ui.choice = IPdfConversionUi::kConvertAgain;
    const std::string damaged = folder.File("damaged.pdf");
    std::string bytes = ReadAll(pdf);
    bytes.resize(bytes.size() / 3);
    std::ofstream(damaged, std::ios::binary) << bytes;
    EXPECT_FALSE(ConvertPdfToTiff(damaged, tiff));
    EXPECT_TRUE(messages.Shown(kConversionFailed));
    EXPECT_EQ(ReadAll(tiff), "earlier");
    // Convert again from the good PDF: replaced by a whole TIFF.
    EXPECT_TRUE(ConvertPdfToTiff(pdf, tiff));
    int count = 0;
    EXPECT_EQ(GetImageFilePageCount(tiff.c_str(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"damaged.pdf", "scan.pdf", "scan.tif"}));
}

TEST_F(PdfConversion, WithoutWindowsAnExistingTiffIsConvertedAgain)
{
    SetPdfConversionUi(nullptr);
    const std::string pdf = folder.File("scan.pdf");
    WritePdf(pdf, 1);
    std::ofstream(folder.File("scan.tif")) << "earlier";
    EXPECT_TRUE(ConvertPdfToTiff(pdf, folder.File("scan.tif")));
    EXPECT_NE(ReadAll(folder.File("scan.tif")), "earlier");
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
    const Case cases[] = {
        {"empty.pdf", ""},
        {"text.pdf", "just some text, not a PDF at all"},
        {"header.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"},
    };
    for (const Case& c : cases) {
        const size_t before = messages.Messages().size();
        std::ofstream(folder.File(c.name), std::ios::binary) << c.bytes;
        EXPECT_FALSE(ConvertPdfToTiff(folder.File(c.name), tiff)) << c.name;
        EXPECT_TRUE(FailedOnce(before)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(tiff)) << c.name;
    }
    const size_t before = messages.Messages().size();
    EXPECT_FALSE(ConvertPdfToTiff(folder.File("missing.pdf"), tiff));
    EXPECT_TRUE(FailedOnce(before));
    EXPECT_EQ(FolderNames(folder.Path().string()), (std::vector<std::string>{"empty.pdf", "header.pdf", "text.pdf"}));
}

TEST_F(PdfConversion, PagesBeyondTheImageLimitsFailBeforeRendering)
{
    // 172 inches at 350 dpi is 60200 pixels, a side above 60000; 171 inches
    // (59850) by 15 inches (5250) stays within the sides but not the 256 MiB.
    for (QSizeF inches : {QSizeF(172, 1), QSizeF(1, 172), QSizeF(171, 15)}) {
        const size_t before = messages.Messages().size();
        const std::string pdf = folder.File("large.pdf");
        WritePdf(pdf, 1, inches);
        EXPECT_FALSE(ConvertPdfToTiff(pdf, folder.File("large.tif"))) << inches.width();
        EXPECT_TRUE(FailedOnce(before));
        EXPECT_FALSE(std::filesystem::exists(folder.File("large.tif")));
    }
    // 171 x 1 inches fits: the side limit is not an off-by-one.
    const std::string pdf = folder.File("long.pdf");
    WritePdf(pdf, 1, QSizeF(171, 0.2));
    EXPECT_TRUE(ConvertPdfToTiff(pdf, folder.File("long.tif")));
}

// Opens the PDF as the application does: converts beside it, opens the TIFF.
class ConvertingHost final : public IImageDocHost {
public:
    std::unique_ptr<CImageDoc> opened;
    bool ConvertPdf(const std::string& pdf, const std::string& tiff) override { return ConvertPdfToTiff(pdf, tiff); }
    void OpenDocumentFile(const std::string& path) override
    {
        opened = std::make_unique<CImageDoc>(nullptr, this);
        if (!opened->OnOpenDocument(path))
            opened.reset();
    }
};

TEST_F(PdfConversion, FortyPagesConvertWholeAndOpenWithThirtyTwo)
{
    const std::string pdf = folder.File("long.pdf");
    WritePdf(pdf, 40, QSizeF(0.5, 0.5));
    ConvertingHost host;
    CImageDoc first(nullptr, &host);
    EXPECT_FALSE(first.OnOpenDocument(pdf)) << "the PDF's own document never appears";
    int count = 0;
    ASSERT_EQ(GetImageFilePageCount(folder.File("long.tif").c_str(), &count), 0);
    EXPECT_EQ(count, 40);
    ASSERT_TRUE(host.opened);
    EXPECT_EQ(host.opened->GetPageCount(), 32);
    EXPECT_EQ(host.opened->GetPathName(), folder.File("long.tif"));
    EXPECT_TRUE(messages.Shown(93900));
}

} // namespace
