/*
 * Turns a PDF into a TIFF of grey pages by letting Poppler draw each page and passing the raster
 * to the TIFF writer. ConvertPdfToTiff first settles the target name, asks the installed user
 * interface when an earlier conversion is there, and then runs Convert under a progress display.
 * Each page carries a description naming the PDF, and that mark is what later tells a conversion
 * from an unrelated TIFF.
 */
#include "images/pdf/PdfToTiff.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/TiffFile.h"
#include "platform/MessageService.h"

namespace {

constexpr uint32_t kConversionFailedId = 63044;
constexpr double kRenderDpi = 350;
constexpr int kTiffPackBits = 32773;
constexpr int kMaxPages = 1000;

// Held without ownership: whoever installs it must keep it alive while a conversion may use it.
std::atomic<IPdfConversionUi*> g_ui{nullptr};

bool Exists(const std::string& path)
{
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent.
    return std::filesystem::exists(path, error);
}

// Poppler's own diagnostics about damaged files stay quiet; the user sees 63044.
void QuietPoppler(const std::string&, void*) {}

// The raster of a page at the render resolution fits the image library's limits.
bool PageFits(const poppler::page& page)
{
    // Page sizes are in points, 72 to the inch: 595 points give 2893 pixels and a stride of 2896.
    // Computing in doubles keeps huge boxes from overflowing before they are compared.
    const poppler::rectf box = page.page_rect();
    const double width = std::ceil(box.width() * kRenderDpi / 72.0);
    const double height = std::ceil(box.height() * kRenderDpi / 72.0);
    const double stride = std::ceil(width / 4) * 4;
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           stride * height <= double(kMaxImageBytes);
}

ImagePtr RenderPage(poppler::page& page, poppler::page_renderer& renderer)
{
    if (!PageFits(page))
        return nullptr;
    const poppler::image image = renderer.render_page(&page, kRenderDpi, kRenderDpi);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() < 1 ||
        image.height() < 1 || image.width() > kMaxImageSide || image.height() > kMaxImageSide)
        return nullptr;
    ImagePtr record(NewImage());
    if (!record || InitImage(record.get(), image.height(), image.width(), IMAGE_GREY) != IMAGE_OK)
        return nullptr;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = GetImageRow(record.get(), y);
        if (!row)
            return nullptr;
        // Copies only the pixels of a row, as Poppler's rows may be padded to a different length
        // than the record's.
        std::memcpy(row, image.const_data() + size_t(y) * size_t(image.bytes_per_row()), size_t(image.width()));
    }
    SetImageXDpi(record.get(), int(kRenderDpi));
    SetImageYDpi(record.get(), int(kRenderDpi));
    return record;
}

bool Fail()
{
    ShowMessage(kConversionFailedId, MB_OK | MB_ICONERROR);
    return false;
}

// The first of `first`, "first-1.tif", "first-2.tif", ... that is free or
// that `takes` accepts.
template <class Takes>
std::string FirstTiffPath(const std::string& first, Takes takes)
{
    std::filesystem::path base(first);
    base.replace_extension();
    std::string candidate = first;
    // If "a.tif" exists and is not accepted, "a-1.tif" is tried next, then "a-2.tif".
    for (int n = 1; Exists(candidate) && !takes(candidate) && n < 100000; ++n)
        candidate = base.string() + "-" + std::to_string(n) + ".tif";
    return candidate;
}

// Every page into the TIFF, one at a time; the file replaces the target only when whole.
bool Convert(const std::string& pdfPath, const std::string& tiffPath)
{
    poppler::set_debug_error_function(QuietPoppler, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    if (!document || document->is_locked())
        return false;
    const int count = document->pages();
    if (count < 1 || count > kMaxPages)
        return false;
    // All pages are checked before the output is created, so one oversized page ends the job
    // before any rendering.
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page || !PageFits(*page))
            return false;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    TiffFile* tiff = OpenTiffWrite(tiffPath.c_str());
    if (!tiff)
        return false;
    // Must come before the first page is written, because ReadTiffDescription looks at that page.
    SetTiffDescription(tiff, PdfConversionMark(pdfPath));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const ImagePtr rendered = page ? RenderPage(*page, renderer) : nullptr;
        if (!rendered || WriteTiffPage(tiff, rendered.get(), kTiffPackBits) != IMAGE_OK) {
            // Drops the temporary; a file already at the target path stays as it was.
            CloseTiff(tiff, false);
            return false;
        }
    }
    return CloseTiff(tiff, true) == IMAGE_OK;
}

// Hides the progress display however the scope is left, exceptions included. Copying is barred
// because each copy would hide it again.
class ProgressScope {
public:
    ProgressScope(IPdfConversionUi* ui, const std::string& pdf, const std::string& tiff) : m_ui(ui)
    {
        if (m_ui)
            m_ui->ShowProgress(pdf, tiff);
    }
    ~ProgressScope()
    {
        if (m_ui)
            m_ui->HideProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    IPdfConversionUi* m_ui;
};

} // namespace

IPdfConversionUi* SetPdfConversionUi(IPdfConversionUi* ui)
{
    return g_ui.exchange(ui);
}

bool IsPdfPath(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".pdf";
}

std::string FreeTiffPathFor(const std::string& pdfPath)
{
    std::filesystem::path tiff(pdfPath);
    tiff.replace_extension(".tif");
    return FirstTiffPath(tiff.string(), [](const std::string&) { return false; });
}

// Uses the file name without its folder, so a PDF still matches after a move, and so does another
// PDF of the same name.
std::string PdfConversionMark(const std::string& pdfPath)
{
    return "Converted from PDF: " + std::filesystem::path(pdfPath).filename().string();
}

bool IsConversionOf(const std::string& tiffPath, const std::string& pdfPath)
{
    // A TIFF without a description gives an empty text, which cannot equal the mark because of its
    // fixed prefix.
    return ReadTiffDescription(tiffPath.c_str()) == PdfConversionMark(pdfPath);
}

bool ConvertPdfToTiff(const std::string& pdfPath, std::string& tiffPath)
{
    IPdfConversionUi* ui = g_ui.load();
    // Any other file of that name stays: the pages go to a free name beside it.
    tiffPath = FirstTiffPath(tiffPath, [&](const std::string& candidate) { return IsConversionOf(candidate, pdfPath); });
    // Without a user interface an earlier conversion is replaced unasked.
    if (Exists(tiffPath) && ui) {
        const int choice = ui->AskExistingTiff(tiffPath);
        if (choice == IPdfConversionUi::kUseExisting)
            return true;
        // Any other answer cancels quietly; the error message is kept for conversions that failed.
        if (choice != IPdfConversionUi::kConvertAgain)
            return false;
    }
    // The older file stays until the new one is whole.
    bool converted = false;
    {
        // The inner block ends before Fail runs, so the progress display is gone when the message
        // appears.
        ProgressScope progress(ui, pdfPath, tiffPath);
        converted = Convert(pdfPath, tiffPath);
    }
    return converted || Fail();
}

std::string ConvertPdfToTiff(const std::string& pdfPath)
{
    // Starts from a free name, so an earlier conversion is kept and a new file made beside it.
    std::string tiff = FreeTiffPathFor(pdfPath);
    return ConvertPdfToTiff(pdfPath, tiff) ? tiff : std::string();
}
