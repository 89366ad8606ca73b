#include "images/pdf/PdfToTiff.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "platform/MessageService.h"

namespace {

constexpr uint32_t kConversionFailedId = 63044;
constexpr double kRenderDpi = 350;
// A page's pixels in one grey image stay within the image library's limits.
constexpr int kMaxPages = 1000;

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

ImageRecord* RenderPage(poppler::page& page, poppler::page_renderer& renderer) {
    const poppler::rectf box = page.page_rect();
    const double width = std::ceil(box.width() * kRenderDpi / 72.0);
    const double height = std::ceil(box.height() * kRenderDpi / 72.0);
    if (!(width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
          width * height <= double(kMaxImageBytes)))
        return nullptr;
    poppler::image image = renderer.render_page(&page, kRenderDpi, kRenderDpi);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8) return nullptr;
    ImagePtr record(NewImage());
    if (!record || InitImage(record.get(), image.height(), image.width(), IMAGE_GREY) != IMAGE_OK) return nullptr;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = GetImageRow(record.get(), y);
        if (!row) return nullptr;
        std::memcpy(row, image.const_data() + size_t(y) * size_t(image.bytes_per_row()), size_t(image.width()));
    }
    const int dpi = int(kRenderDpi);
    SetImageXDpi(record.get(), dpi);
    SetImageYDpi(record.get(), dpi);
    return record.release();
}

std::string Fail() {
    ShowMessage(kConversionFailedId, MB_OK | MB_ICONERROR);
    return {};
}

}  // namespace

std::string FreeTiffPathFor(const std::string& pdfPath) {
    std::filesystem::path base(pdfPath);
    base.replace_extension();
    std::string candidate = base.string() + ".tif";
    for (int n = 1; Exists(candidate) && n < 100000; ++n) candidate = base.string() + "-" + std::to_string(n) + ".tif";
    return candidate;
}

std::string ConvertPdfToTiff(const std::string& pdfPath) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    if (!document || document->is_locked()) return Fail();
    const int count = document->pages();
    if (count < 1 || count > kMaxPages) return Fail();
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    std::vector<ImagePtr> pages;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        ImageRecord* rendered = page ? RenderPage(*page, renderer) : nullptr;
        if (!rendered) return Fail();
        pages.emplace_back(rendered);
    }
    std::vector<const ImageRecord*> records;
    for (const ImagePtr& p : pages) records.push_back(p.get());
    const std::string tiff = FreeTiffPathFor(pdfPath);
    if (SaveImages(tiff.c_str(), records.data(), int(records.size()), FORMAT_TIFF_LZW) != 0) return Fail();
    return tiff;
}
