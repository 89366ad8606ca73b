/*
 * Loads an image file, copies one page out of it, reduces the copy to one bit per pixel and paints
 * it into a QImage. The copy keeps the conversion away from the loaded pages and lets them be
 * freed before the bitmap is built.
 */
#include "images/PageBitmap.h"

#include <cstring>
#include <utility>

#include <QImage>

#include "images/ImageConvert.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr int kBilevelThreshold = 128;

// Palette index of a 4- or 8-bit pixel.
int PixelIndex(const uint8_t* row, int x, int bitCount)
{
    // At 4 bits the even pixel is in the high half of the byte: for 0xA5, x = 0 gives 10 and x = 1
    // gives 5.
    return bitCount == 8 ? row[x] : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
}

bool MakeBitmap(const ImageRecord* image, QImage& out)
{
    const BITMAPINFOHEADER* header = GetImageHeader(image);
    if (!header)
        return false;
    int width = 0, height = 0;
    GetImageSize(image, &width, &height);
    QImage bitmap(width, height, QImage::Format_Mono);
    if (bitmap.isNull())
        return false;
    // Index 1 is black, as in the library's bilevel rows, so their bits can be copied unchanged.
    // The fill makes the page white, which the palette branch needs because it only sets ink bits.
    bitmap.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bitmap.fill(0);
    const int bitCount = GetImageBitCount(image);
    if (bitCount == 1) {
        const std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap.scanLine(y), GetImageRow(image, y), rowBytes);
    } else if (bitCount == 4 || bitCount == 8) {
        // Kinds the bilevel conversion refuses: dark palette entries are ink.
        const RGBQUAD* palette = GetImagePalette(image);
        const int entries = PaletteEntryCount(header);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = GetImageRow(image, y);
            uchar* line = bitmap.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int index = PixelIndex(row, x, bitCount);
                // An index beyond the palette has no colour to read and stays white.
                if (index < entries &&
                    qGray(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue) < kBilevelThreshold)
                    line[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
            }
        }
    } else {
        return false;
    }
    out = std::move(bitmap);
    return true;
}

} // namespace

bool ReadPageBitmap(const std::string& path, int32_t page, QImage& bitmap, int32_t& pageCount, double& resolution)
{
    int code = 0;
    ShellPtr pages(LoadImageShell(path.c_str(), &code));
    if (!pages)
        return false;
    // Set before the page number is checked, so the caller learns the count even when the page is
    // out of range.
    pageCount = pages->count;
    if (page < 0 || page >= pageCount)
        return false;
    const ImageRecord* record = GetShellImage(pages.get(), page);
    const BITMAPINFOHEADER* header = GetImageHeader(record);
    if (!header)
        return false;
    int width = 0, height = 0;
    GetImageSize(record, &width, &height);
    ImagePtr copy(CopySubImage(record, 0, 0, width, height));
    if (!copy)
        return false;
    // 11811 pels per metre gives about 300 dots per inch. This must be read before the pages are
    // freed, since the header belongs to them.
    resolution = header->biXPelsPerMeter * kMetresPerInch;
    // Grey and colour pages are shown bilevel; the library's bilevel pages
    // already have their ink in the set bits.
    if (GetImageBitCount(copy.get()) != 1)
        ImageToBilevel(copy.get(), kBilevelThreshold);
    // From here on record and header point to freed memory; only the copy may be used.
    pages.reset();
    return MakeBitmap(copy.get(), bitmap);
}
