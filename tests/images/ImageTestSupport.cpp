/*
 * Makes the records, TIFF files and BMP bytes that the image tests start from, and compares
 * records by their visible pixels. Patterns also run over the padding at the end of each row, so
 * comparisons have to leave it out. The writers take sample data exactly as the caller laid it out
 * and add only headers or tags around it.
 */
#include "ImageTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>

ImagePtr MakeImage(int kind, int width, int height)
{
    ImagePtr record(NewImage());
    // InitImage takes the height before the width, the reverse of this function's own order.
    EXPECT_EQ(InitImage(record.get(), height, width, kind), IMAGE_OK);
    return record;
}

void FillPattern(ImageRecord* record, unsigned seed)
{
    // The start depends on the seed alone, so a failing picture can be made again.
    unsigned state = seed * 2654435761u + 12345;
    // Widened before multiplying, so that a large page does not overflow an int.
    const int64_t bytes = int64_t(record->stride) * GetImageHeight(record);
    for (int64_t i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345;
        // The middle bits are taken because the low bits of such a generator repeat after short
        // periods.
        record->pixels[i] = uint8_t(state >> 16);
    }
}

bool PixelSet(const ImageRecord* record, int x, int y)
{
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
    return (GetImageRow(record, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

uint8_t GreyAt(const ImageRecord* record, int x, int y)
{
    return GetImageRow(record, y)[x];
}

bool SamePixels(const ImageRecord* a, const ImageRecord* b)
{
    if (GetImageKind(a) != GetImageKind(b) || GetImageWidth(a) != GetImageWidth(b) ||
        GetImageHeight(a) != GetImageHeight(b))
        return false;
    const int width = GetImageWidth(a);
    const int bitCount = GetImageBitCount(a);
    for (int y = 0; y < GetImageHeight(a); ++y) {
        // Bits are compared singly because the last byte of a row may hold padding that differs.
        // Other kinds compare whole bytes: 33 pixels of 24 bits are 99 bytes, and the rest of the
        // stride is ignored.
        if (bitCount == 1) {
            for (int x = 0; x < width; ++x) {
                if (PixelSet(a, x, y) != PixelSet(b, x, y))
                    return false;
            }
        } else if (std::memcmp(GetImageRow(a, y), GetImageRow(b, y), size_t(width) * bitCount / 8) != 0) {
            return false;
        }
    }
    return true;
}

// Returns void because the ASSERT macros need it; a failure ends the writing at that point.
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (const TiffPageSpec& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bitsPerSample));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.samplesPerPixel));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(page.photometric));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(page.planar));
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(page.orientation));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(page.compression));
        // Puts all rows of a plane into a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
        // A resolution tag is written only when the page gives one, so a fixture can also lack it.
        if (page.xResolution)
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, *page.xResolution);
        if (page.yResolution)
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, *page.yResolution);
        if (page.resolutionUnit)
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(*page.resolutionUnit));
        const bool separate = page.planar == PLANARCONFIG_SEPARATE;
        // Rounded up to whole bytes: 10 bilevel pixels take 2. With separate planes a scanline
        // holds one sample per pixel.
        const size_t rowBytes =
            (size_t(page.width) * page.bitsPerSample * (separate ? 1 : page.samplesPerPixel) + 7) / 8;
        const int planes = separate ? page.samplesPerPixel : 1;
        // Keeps the copy below within page.rows.
        ASSERT_EQ(page.rows.size(), rowBytes * page.height * planes);
        // TIFFWriteScanline takes a buffer it may change, so it gets a copy and the const fixture
        // stays as it is.
        std::vector<uint8_t> row(rowBytes);
        for (int s = 0; s < planes; ++s) {
            for (int y = 0; y < page.height; ++y) {
                // Planes follow each other: with height 8, row 2 of sample 1 is row 10 of the
                // data.
                std::memcpy(row.data(), page.rows.data() + (size_t(s) * page.height + y) * rowBytes, rowBytes);
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(s)), 0);
            }
        }
        // Closes this page's directory; the tags set on the next pass begin a new page.
        ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
}

std::vector<uint8_t> MakeBmp(int bitCount, int width, int height, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& bits, uint32_t compression)
{
    // The pixels start after both headers and the table: 62 for two palette entries.
    const uint32_t offBits = uint32_t(14 + 40 + 4 * palette.size());
    std::vector<uint8_t> file(offBits, 0);
    // BMP numbers are little-endian, so they are stored byte by byte whatever the host's order.
    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(offBits + bits.size()));
    put32(10, offBits);
    put32(14, 40);
    put32(18, uint32_t(width));
    // A positive height means the bottom row comes first in bits. A negative one keeps its two's
    // complement form and means top first.
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, uint32_t(bitCount));
    put32(30, compression);
    put32(34, uint32_t(bits.size()));
    put32(38, 7800);
    put32(42, 7800);
    put32(46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i)
        put32(54 + 4 * i, palette[i]);
    // Rows are not padded here; the caller supplies them already filled to multiples of four
    // bytes.
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

