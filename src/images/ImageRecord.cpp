/*
 * Keeps each image as one heap block holding a DIB header, its palette and its pixel rows, bottom
 * row first, and provides the calls that create, copy, cut, measure and import such blocks.
 * NewImage gives an empty record and InitImage gives it a block; the copying, cutting and
 * importing calls go through InitImage and then fill in pixels, resolution and placement. A record
 * owns its block through the header pointer, while pixels and topRow point into the same block.
 * Shells gather records in a growing array and take over their blocks. Failures come back as codes
 * or null.
 */
#include "images/ImageRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "images/ImageConvert.h"
#include "images/ImageInternal.h"

using namespace images_internal;

namespace {

constexpr int kDpiFactor = 39;  // pels-per-metre fields hold dpi x 39
// 7800, the value a new image holds until a caller sets its resolution.
constexpr int kDefaultPelsPerMeter = 200 * kDpiFactor;
constexpr int kMessageLevel = 1;
// The true factor, for DIBs from elsewhere; the library's own fields use the 39 above.
constexpr double kInchesPerMetre = 39.37007874015748;

// The number of palette entries also fixes where the pixels begin, since InitImage puts them
// straight after the palette.
struct KindLayout {
    int bitCount;
    int paletteEntries;
};

// Layout of a kind; bitCount 0 for a refused kind.
KindLayout LayoutOf(int kind)
{
    switch (kind) {
    case IMAGE_BILEVEL: return {1, 2};
    case IMAGE_GREY: return {8, 256};
    case IMAGE_RGB24: return {24, 0};
    case IMAGE_PALETTE8: return {8, 256};
    case IMAGE_GREY4: return {4, 16};
    case IMAGE_RGB32: return {32, 0};
    // Sixteen-bit images carry a palette as well, so their pixels start 40 + 4 * 256 = 1064 bytes
    // into the block.
    case IMAGE_TWO_BYTE: return {16, 256};
    default: return {0, 0};
    }
}

// Bilevel gets white for 0 and black for 1, so a set bit is ink. Four-bit levels are spread by 17,
// taking 15 to 255. The others get a plain ramp, so a new IMAGE_PALETTE8 image reads back as
// IMAGE_GREY until its palette is changed.
void FillPalette(RGBQUAD* palette, int kind, int entries)
{
    for (int i = 0; i < entries; ++i) {
        uint8_t level = uint8_t(i);
        if (kind == IMAGE_BILEVEL)
            level = i == 0 ? 255 : 0;
        else if (kind == IMAGE_GREY4)
            level = uint8_t(17 * i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
}

// The lower the level, the more stars. The full stop and line end are added here, so formats
// should leave them out.
void PrintMessage(const char* name, int level, const char* format, va_list args)
{
    const char* mark = level == 1 ? "**** " : level == 2 ? " *** " : level == 3 ? "  ** " : "   * ";
    std::fputs(mark, stderr);
    if (name && *name)
        std::fprintf(stderr, "%s: ", name);
    std::vfprintf(stderr, format, args);
    std::fputs(".\n", stderr);
}

// The kind a DIB of a bit count becomes (8 bits with its own palette), or -1.
int KindOfDibBitCount(int bitCount)
{
    switch (bitCount) {
    case 1: return IMAGE_BILEVEL;
    case 4: return IMAGE_GREY4;
    case 8: return IMAGE_PALETTE8;
    case 16: return IMAGE_TWO_BYTE;
    case 24: return IMAGE_RGB24;
    case 32: return IMAGE_RGB32;
    default: return -1;
    }
}

// The bytes of one pixel (or its bits below 8 bits) equal those at column 0.
bool SameAsFirstPixel(const uint8_t* row, const uint8_t* first, int x, int bitCount)
{
    if (bitCount == 1)
        return GetBit(row, x) == GetBit(first, 0);
    if (bitCount == 4) {
        // The even column is in the high half of its byte: x = 5 reads the low half of byte 2.
        const int shift = (x & 1) ? 0 : 4;
        return ((row[x >> 1] >> shift) & 15) == (first[0] >> 4);
    }
    const int bytes = bitCount / 8;
    return std::memcmp(row + int64_t(x) * bytes, first, size_t(bytes)) == 0;
}

}  // namespace

namespace images_internal {

int KindBitCount(int kind)
{
    return LayoutOf(kind).bitCount;
}

void CarryDpi(const ImageRecord* source, ImageRecord* target)
{
    // Going through whole dpi rounds the field down to a multiple of 39: 11811 reads as 302 dpi
    // and is stored as 11778.
    SetImageXDpi(target, GetImageXDpi(source));
    SetImageYDpi(target, GetImageYDpi(source));
}

void ReplaceImage(ImageRecord* record, ImageRecord* temp)
{
    // The old block has to go before the fields are overwritten, as they hold the only pointer to
    // it here. The two records must be different ones.
    FreeImagePixels(record);
    *record = *temp;
    // The block now belongs to record; with the pointer cleared, DeleteImage frees only the temp
    // record.
    temp->header = nullptr;
    DeleteImage(temp);
}

}  // namespace images_internal

// The new record has a null header, which the getters report as size 0. It is null itself when
// memory runs out.
ImageRecord* NewImage()
{
    return new (std::nothrow) ImageRecord{};
}

// Gives the record a cleared block of the asked size and kind. All checks and the allocation come
// before the old block is freed, so on failure the record keeps its former image. Height comes
// before width in the arguments.
int InitImage(ImageRecord* record, int height, int width, int kind)
{
    if (!record)
        return IMAGE_NO_MEMORY;
    const KindLayout layout = LayoutOf(kind);
    if (layout.bitCount == 0)
        return IMAGE_BAD_ARGUMENT;
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return IMAGE_BAD_ARGUMENT;
    // For example, a bilevel image 100 wide and 50 high has rows of 16 bytes and 800 bytes of
    // pixels; with a header of 40 bytes and two palette entries these start at byte 48.
    const int64_t stride = StrideFor(width, layout.bitCount);
    const int64_t pixelBytes = stride * height;
    if (pixelBytes > kMaxImageBytes)
        return IMAGE_BAD_ARGUMENT;
    const int64_t headBytes = int64_t(sizeof(BITMAPINFOHEADER)) + 4 * layout.paletteEntries;
    // Cleared as a whole: a fresh page is white in the library convention.
    auto* block = static_cast<uint8_t*>(std::calloc(size_t(headBytes + pixelBytes), 1));
    if (!block)
        return IMAGE_NO_MEMORY;

    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    // A positive height marks the rows as stored from the bottom up.
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = uint16_t(layout.bitCount);
    header->biCompression = 0;
    header->biSizeImage = uint32_t(pixelBytes);
    header->biXPelsPerMeter = kDefaultPelsPerMeter;
    header->biYPelsPerMeter = kDefaultPelsPerMeter;
    header->biClrUsed = uint32_t(layout.paletteEntries);
    header->biClrImportant = uint32_t(layout.paletteEntries);
    FillPalette(reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER)), kind,
                layout.paletteEntries);

    FreeImagePixels(record);
    record->header = header;
    record->pixels = block + headBytes;
    record->stride = int32_t(stride);
    // The top row is the last in memory: 50 rows of 16 bytes put it at pixels + 784.
    record->topRow = record->pixels + (height - 1) * stride;
    // Tag and placement are reset too, so a caller that wants to keep them must set them after
    // this call.
    record->tag = 0;
    record->originX = record->originY = record->angle = 0;
    return IMAGE_OK;
}

// Returns null if the size is refused or memory runs out; the caller owns the result.
ImageRecord* NewBilevelImage(int height, int width)
{
    ImageRecord* record = NewImage();
    if (record && InitImage(record, height, width, IMAGE_BILEVEL) != IMAGE_OK) {
        DeleteImage(record);
        return nullptr;
    }
    return record;
}

void FreeImagePixels(ImageRecord* record)
{
    if (!record)
        return;
    // The header is the start of the block, so this one call releases palette and pixels too.
    // Clearing the pointers makes a second call harmless; tag and placement stay.
    std::free(record->header);
    record->header = nullptr;
    record->pixels = nullptr;
    record->topRow = nullptr;
    record->stride = 0;
}

// Accepts null, which lets callers pass on a failed NewImage without a test.
void DeleteImage(ImageRecord* record)
{
    FreeImagePixels(record);
    delete record;
}

int CopyImage(ImageRecord* target, const ImageRecord* source)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    // Without this, InitImage would free the source's block before the pixels are copied.
    if (target == source)
        return IMAGE_OK;
    const int kind = GetImageKind(source);
    const int code = InitImage(target, GetImageHeight(source), GetImageWidth(source), kind);
    if (code != IMAGE_OK)
        return code;
    // One copy for all rows works because both images have the same width and bit count, and so
    // the same stride.
    std::memcpy(target->pixels, source->pixels, size_t(int64_t(source->stride) * GetImageHeight(source)));
    // Rounds down to a whole dpi x 39, as a trip through the getter and setter would.
    target->header->biXPelsPerMeter = source->header->biXPelsPerMeter / kDpiFactor * kDpiFactor;
    target->header->biYPelsPerMeter = source->header->biYPelsPerMeter / kDpiFactor * kDpiFactor;
    const int bitCount = GetImageBitCount(source);
    if (bitCount <= 8) {
        int entries = source->header->biClrUsed ? int(std::min<uint32_t>(source->header->biClrUsed, 256))
                                                : 1 << bitCount;
        // Never writes past the target's palette. If the source uses only 16 of 256 entries, the
        // rest keep what FillPalette gave them. Sixteen-bit images skip this block and keep the
        // filled-in palette.
        entries = std::min(entries, PaletteEntryCount(target->header));
        std::memcpy(GetImagePalette(target), GetImagePalette(source), size_t(entries) * 4);
    }
    target->originX = source->originX;
    target->originY = source->originY;
    target->angle = source->angle;
    target->tag = source->tag;
    return IMAGE_OK;
}

// Turns the source's origin about (0,0) by an angle in radians, then shifts it. An origin of
// (10,0) turned by a quarter goes to (0,-10) before dx and dy are added. The origin is read into
// locals first, so source and target may be the same record.
void MoveImagePlacement(const ImageRecord* source, ImageRecord* target, double dx, double dy,
                        double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = source->originX;
    const double y = source->originY;
    target->angle = source->angle + angle;
    target->originX = c * x + s * y + dx;
    target->originY = c * y - s * x + dy;
    target->tag = source->tag;
}

namespace {

// Eight bits of a row from bit position bit on, zeros past the row's bytes.
uint8_t BitsAt(const uint8_t* row, int64_t bytes, int64_t bit)
{
    // Bit 10 gives index 1 and shift 2: six bits from byte 1 and the top two from byte 2. The cast
    // drops what is shifted out above bit 7.
    const int64_t index = bit >> 3;
    const int shift = int(bit & 7);
    const unsigned high = index < bytes ? row[index] : 0u;
    if (shift == 0)
        return static_cast<uint8_t>(high);
    const unsigned low = index + 1 < bytes ? row[index + 1] : 0u;
    return static_cast<uint8_t>((high << shift) | (low >> (8 - shift)));
}

}  // namespace

// Copies a run of bits between any two bit positions, one target byte at a time. The target's
// length isn't passed, so the caller must provide room for at + count bits.
void CopyBilevelBits(const uint8_t* from, int64_t fromBytes, int64_t fromBit, uint8_t* to, int64_t at, int64_t count)
{
    while (count > 0) {
        const int64_t index = at >> 3;
        const int offset = int(at & 7);
        const int take = int(std::min<int64_t>(8 - offset, count));
        // Covers just the bits written in this byte, so the neighbours keep their values. With at
        // = 3 and count = 10 the first pass takes 5 bits under 0x1F and the second 5 under 0xF8.
        const auto mask = static_cast<uint8_t>((0xFF >> offset) & (0xFF << (8 - offset - take)));
        // BitsAt returns the wanted bits at the top of the byte; the shift lines them up with the
        // target's offset.
        const auto bits = static_cast<uint8_t>(BitsAt(from, fromBytes, fromBit) >> offset);
        to[index] = static_cast<uint8_t>((to[index] & ~mask) | (bits & mask));
        at += take;
        fromBit += take;
        count -= take;
    }
}

// Cuts a rectangle into target, which must not be the source itself, since InitImage frees the
// target's block before the rows are read.
int ExtractRect(ImageRecord* target, const ImageRecord* source, int x, int y, int w, int h)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    // A rectangle that leaves the image is refused, not clipped; callers clip beforehand. The sums
    // are in 64 bits so that a large x plus w can't wrap round and pass.
    if (x < 0 || w < 1 || int64_t(x) + w > width || y < 0 || h < 1 || int64_t(y) + h > height)
        return IMAGE_BAD_ARGUMENT;
    const int kind = GetImageKind(source);
    int bytesPerPixel = 0;
    switch (kind) {
    case IMAGE_BILEVEL: break;
    case IMAGE_GREY: bytesPerPixel = 1; break;
    case IMAGE_RGB24: bytesPerPixel = 3; break;
    case IMAGE_RGB32: bytesPerPixel = 4; break;
    case IMAGE_TWO_BYTE: bytesPerPixel = 2; break;
    // IMAGE_GREY4 and IMAGE_PALETTE8 are refused here.
    default: return IMAGE_BAD_ARGUMENT;
    }
    const int code = InitImage(target, h, w, kind);
    if (code != IMAGE_OK)
        return code;
    for (int row = 0; row < h; ++row) {
        const uint8_t* from = GetImageRow(source, y + row);
        uint8_t* to = GetImageRow(target, row);
        if (kind == IMAGE_BILEVEL) {
            std::memset(to, 0, size_t(target->stride));
            // The length passed is that of the bytes holding pixels, without the padding, so bits
            // past it read as zero.
            CopyBilevelBits(from, (int64_t(width) + 7) / 8, x, to, 0, w);
        } else {
            std::memcpy(to, from + int64_t(x) * bytesPerPixel, size_t(int64_t(w) * bytesPerPixel));
        }
    }
    CarryDpi(source, target);
    // The origin is counted from the cut's own corner: a cut at (30,20) moves an origin of (0,0)
    // to (-30,-20).
    MoveImagePlacement(source, target, -x, -y, 0);
    return IMAGE_OK;
}

// Clips at the right and bottom only: x = 80 and w = 50 on a width of 100 gives 20 columns. A
// negative start, or one at or past the far edge, is refused by ExtractRect and gives null.
ImageRecord* CopySubImage(const ImageRecord* source, int x, int y, int w, int h)
{
    if (!source || !source->header)
        return nullptr;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    if (int64_t(x) + w >= width)
        w = width - x;
    if (int64_t(y) + h >= height)
        h = height - y;
    ImageRecord* record = NewImage();
    if (record && ExtractRect(record, source, x, y, w, h) != IMAGE_OK) {
        DeleteImage(record);
        return nullptr;
    }
    return record;
}

int GetImageKind(const ImageRecord* record)
{
    if (!record || !record->header)
        return IMAGE_BAD_ARGUMENT;
    switch (record->header->biBitCount) {
    case 1: return IMAGE_BILEVEL;
    case 4: return IMAGE_GREY4;
    // The two 8-bit kinds aren't stored apart; the palette decides at each call, so editing it can
    // change the kind.
    case 8: return IsGreyRamp(record) ? IMAGE_GREY : IMAGE_PALETTE8;
    case 16: return IMAGE_TWO_BYTE;
    case 24: return IMAGE_RGB24;
    case 32: return IMAGE_RGB32;
    default: return IMAGE_BAD_ARGUMENT;
    }
}

bool IsGreyRamp(const ImageRecord* record)
{
    // An 8-bit image that declares fewer than 256 colours is never taken as grey, even if those it
    // has form a ramp.
    if (!record || !record->header || PaletteEntryCount(record->header) < 256)
        return false;
    const RGBQUAD* palette = GetImagePalette(record);
    for (int i = 0; i < 256; ++i) {
        if (palette[i].rgbBlue != i || palette[i].rgbGreen != i || palette[i].rgbRed != i)
            return false;
    }
    return true;
}

RGBQUAD* GetImagePalette(const ImageRecord* record)
{
    if (!record || !record->header)
        return nullptr;
    // Skips biSize bytes, not the size of the struct, so longer headers work. In a block InitImage
    // made without a palette this is the address of the first pixel bytes, so check
    // PaletteEntryCount before use.
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(record->header) + record->header->biSize);
}

int PaletteEntryCount(const BITMAPINFOHEADER* header)
{
    if (!header)
        return 0;
    // A count of zero in the header means the full palette for the bit count; the cap of 256 holds
    // back a header that claims more.
    if (header->biClrUsed)
        return int(std::min<uint32_t>(header->biClrUsed, 256));
    switch (header->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

BITMAPINFOHEADER* GetImageHeader(const ImageRecord* record)
{
    return record ? record->header : nullptr;
}

uint8_t* GetImageBits(const ImageRecord* record)
{
    return record ? record->pixels : nullptr;
}

// Either pointer may be null. The height is also the return value, and an empty record gives 0 for
// both.
int GetImageSize(const ImageRecord* record, int* width, int* height)
{
    const int w = GetImageWidth(record);
    const int h = GetImageHeight(record);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return h;
}

int GetImageWidth(const ImageRecord* record)
{
    return record && record->header ? record->header->biWidth : 0;
}

int GetImageHeight(const ImageRecord* record)
{
    return record && record->header ? record->header->biHeight : 0;
}

int GetImageStride(const ImageRecord* record)
{
    return record ? record->stride : 0;
}

int GetImageBitCount(const ImageRecord* record)
{
    return record && record->header ? record->header->biBitCount : 0;
}

int GetImageBitCountWord(const ImageRecord* record)
{
    return GetImageBitCount(record);
}

uint8_t* GetImageTopRow(const ImageRecord* record)
{
    return record ? record->topRow : nullptr;
}

int GetImageRowStep(const ImageRecord* record)
{
    // Negative because rows are stored from the bottom up: adding it to the top row's address
    // leads to the next row down.
    return record ? -record->stride : 0;
}

uint8_t* GetImageRow(const ImageRecord* record, int y)
{
    if (!record || !record->header || y < 0 || y >= record->header->biHeight)
        return nullptr;
    // Row 0 is the top of the picture and the last row in memory, so y counts backwards through
    // the block. The product is taken in 64 bits.
    return record->topRow - int64_t(y) * record->stride;
}

int GetImageXDpi(const ImageRecord* record)
{
    return record && record->header ? record->header->biXPelsPerMeter / kDpiFactor : 0;
}

int GetImageYDpi(const ImageRecord* record)
{
    return record && record->header ? record->header->biYPelsPerMeter / kDpiFactor : 0;
}

int32_t PelsPerMeterOfDpi(int dpi) { return int32_t(int64_t(dpi) * kDpiFactor); }

void SetImageXDpi(ImageRecord* record, int dpi)
{
    if (record && record->header)
        record->header->biXPelsPerMeter = PelsPerMeterOfDpi(dpi);
}

void SetImageYDpi(ImageRecord* record, int dpi)
{
    if (record && record->header)
        record->header->biYPelsPerMeter = PelsPerMeterOfDpi(dpi);
}

// Writes the field as given, without the dpi factor, for callers that want to keep a value
// exactly.
void SetImageXPelsPerMeter(ImageRecord* record, int32_t value)
{
    if (record && record->header)
        record->header->biXPelsPerMeter = value;
}

void SetImageYPelsPerMeter(ImageRecord* record, int32_t value)
{
    if (record && record->header)
        record->header->biYPelsPerMeter = value;
}

// Compares every pixel with the top left one and stops at the first difference. Palette images are
// compared by index, so two entries of the same colour count as different. Padding after the width
// is not looked at.
int IsUniformImage(const ImageRecord* record)
{
    if (!record || !record->header)
        return 0;
    const int bitCount = GetImageBitCount(record);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return 0;
    const int width = GetImageWidth(record);
    const int height = GetImageHeight(record);
    const uint8_t* first = GetImageRow(record, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(record, y);
        for (int x = 0; x < width; ++x) {
            if (!SameAsFirstPixel(row, first, x, bitCount))
                return 0;
        }
    }
    return 1;
}

int SetBilevelRect(ImageRecord* record, int x, int y, int w, int h, int set)
{
    // A null or empty record ends here too, as GetImageKind gives no valid kind for it.
    if (GetImageKind(record) != IMAGE_BILEVEL)
        return IMAGE_NO_MEMORY;
    // Clipped to the image, so that a careless rectangle writes nothing outside.
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    // A negative width or height puts the end before the start, so the loops don't run.
    const int x1 = int(std::min<int64_t>(int64_t(x) + w, GetImageWidth(record)));
    const int y1 = int(std::min<int64_t>(int64_t(y) + h, GetImageHeight(record)));
    for (int row = y0; row < y1; ++row) {
        uint8_t* bits = GetImageRow(record, row);
        for (int col = x0; col < x1; ++col)
            PutBit(bits, col, set != 0);
    }
    return IMAGE_OK;
}

double InkFraction(const ImageRecord* record)
{
    if (GetImageKind(record) != IMAGE_BILEVEL)
        return 0;
    // Only whole bytes are counted: at a width of 20 the first 16 columns count and the last 4 are
    // left out. Below 8 columns the single byte is taken in full, its unused bits included.
    const int rowBytes = std::max(GetImageWidth(record) / 8, 1);
    const int height = GetImageHeight(record);
    int64_t set = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(record, y);
        for (int i = 0; i < rowBytes; ++i)
            set += __builtin_popcount(row[i]);
    }
    return double(set) / (double(rowBytes) * 8.0 * height);
}

// Copies loose DIB parts into a new record, or returns null. A palette, when given, must hold at
// least two entries; only those two are read, and its colours are not kept.
ImageRecord* ImageFromDib(const BITMAPINFOHEADER* header, const RGBQUAD* palette,
                          const uint8_t* bits, size_t bitsSize)
{
    if (!header || !bits)
        return nullptr;
    const int kind = KindOfDibBitCount(header->biBitCount);
    if (kind < 0)
        return nullptr;
    // A height below 1 is refused, so only bottom-up DIBs get through. The size test makes sure
    // the copy below stays within the caller's buffer.
    if (header->biWidth < 1 || header->biHeight < 1 ||
        uint64_t(StrideFor(header->biWidth, header->biBitCount)) * uint64_t(header->biHeight) > bitsSize)
        return nullptr;
    ImageRecord* record = NewImage();
    if (!record || InitImage(record, header->biHeight, header->biWidth, kind) != IMAGE_OK) {
        DeleteImage(record);
        return nullptr;
    }
    // The resolution is taken as it stands, while ImageFromHDib turns it into whole dpi first.
    record->header->biXPelsPerMeter = header->biXPelsPerMeter;
    record->header->biYPelsPerMeter = header->biYPelsPerMeter;
    std::memcpy(record->pixels, bits, size_t(int64_t(record->stride) * header->biHeight));
    // A set bilevel bit is always the darker colour; an 8-bit file reads as
    // grey with 0 black, so a palette that runs from light to dark is undone.
    if (palette) {
        // For a bilevel palette of black then white this is 0 < 765, so the bits are inverted and
        // the set ones become the dark ones.
        const bool firstDarker = Brightness(palette[0]) < Brightness(palette[1]);
        if ((kind == IMAGE_BILEVEL && firstDarker) || (kind == IMAGE_PALETTE8 && !firstDarker))
            Invert(record);
    }
    return record;
}

// Reads header, palette and bits lying one after the other in a buffer. The record is touched only
// once InitImage succeeds, so on failure it keeps its former image.
int ImageFromHDib(ImageRecord* record, const uint8_t* packedDib, size_t size)
{
    if (!record || !packedDib || size < sizeof(BITMAPINFOHEADER))
        return IMAGE_NO_MEMORY;
    BITMAPINFOHEADER header;
    // Copied out because the buffer may not be aligned for the struct.
    std::memcpy(&header, packedDib, sizeof header);
    // Packed DIBs from scans and the clipboard have no 16-bit form here.
    const int kind = KindOfDibBitCount(header.biBitCount);
    if (kind < 0 || kind == IMAGE_TWO_BYTE)
        return IMAGE_NO_MEMORY;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth < 1 || header.biHeight < 1)
        return IMAGE_NO_MEMORY;
    // The count isn't capped here, as it fixes where the bits start. In 64 bits even a huge
    // claimed count can't wrap the offset; it just fails the size test below.
    const uint64_t entries = header.biClrUsed ? header.biClrUsed
                             : header.biBitCount <= 8 ? (1u << header.biBitCount) : 0;
    const uint64_t bitsOffset = uint64_t(header.biSize) + 4 * entries;
    const uint64_t bitsBytes = uint64_t(StrideFor(header.biWidth, header.biBitCount)) * uint64_t(header.biHeight);
    // The first test makes the subtraction in the second one valid, as an unsigned difference
    // would otherwise wrap to a huge number.
    if (bitsOffset > size || bitsBytes > size - bitsOffset)
        return IMAGE_NO_MEMORY;
    if (InitImage(record, header.biHeight, header.biWidth, kind) != IMAGE_OK)
        return IMAGE_NO_MEMORY;
    // Divides by the true factor and rounds: 11811 gives 300 dpi, which the setter stores as
    // 11700. Dividing by 39 would give 302.
    SetImageXDpi(record, int(header.biXPelsPerMeter / kInchesPerMetre + 0.5));
    SetImageYDpi(record, int(header.biYPelsPerMeter / kInchesPerMetre + 0.5));
    std::memcpy(record->pixels, packedDib + bitsOffset, size_t(bitsBytes));
    // Needs two entries to compare. Only bilevel images are turned round here; 8-bit values stay
    // as they are.
    if (kind == IMAGE_BILEVEL && entries >= 2) {
        const auto* palette = reinterpret_cast<const RGBQUAD*>(packedDib + header.biSize);
        if (Brightness(palette[0]) < Brightness(palette[1]))
            Invert(record);
    }
    return IMAGE_OK;
}

ImageRecord* NewImageFromHDib(const uint8_t* packedDib, size_t size)
{
    ImageRecord* record = NewImage();
    if (record && ImageFromHDib(record, packedDib, size) != IMAGE_OK) {
        DeleteImage(record);
        return nullptr;
    }
    return record;
}

ImageShell* NewShell()
{
    return new (std::nothrow) ImageShell{};
}

// Only makes room: it grows the pointer array to the capacity and adds no image. The new slots are
// not cleared, so slots from count upwards must not be read.
int AddImage(ImageShell* shell, int capacity)
{
    if (!shell)
        return IMAGE_NO_MEMORY;
    if (capacity <= shell->capacity)
        return IMAGE_OK;
    // A failed realloc leaves the old array valid, and the shell still points to it because the
    // result is held apart until it is tested.
    void* grown = std::realloc(shell->images, size_t(capacity) * sizeof(ImageRecord*));
    if (!grown) {
        ReportError("AddImage", "Out of memory");
        return IMAGE_NO_MEMORY;
    }
    shell->images = static_cast<ImageRecord**>(grown);
    shell->capacity = capacity;
    return IMAGE_OK;
}

int PutInShell(ImageShell* shell, ImageRecord* record)
{
    if (!shell || !record)
        return IMAGE_NO_MEMORY;
    // Growing by 128 slots at a time spares a realloc for each page.
    if (shell->count == shell->capacity && AddImage(shell, shell->capacity + 128) != IMAGE_OK)
        return IMAGE_NO_MEMORY;
    // Made before anything moves, so if memory runs out the caller's record still has its block.
    ImageRecord* page = NewImage();
    if (!page) {
        ReportError("PutInShell", "Out of memory");
        return IMAGE_NO_MEMORY;
    }
    *page = *record;
    // The shell owns the block now; the caller's record keeps no pointer to it.
    record->header = nullptr;
    // The caller still owns the emptied record itself and has to delete it.
    record->pixels = nullptr;
    record->topRow = nullptr;
    record->stride = 0;
    shell->images[shell->count++] = page;
    return IMAGE_OK;
}

ImageRecord* GetShellImage(const ImageShell* shell, int index)
{
    if (!shell || index < 0 || index >= shell->count)
        return nullptr;
    // The page stays the shell's: the caller must not delete it or use it after FreeShell.
    return shell->images[index];
}

void FreeShell(ImageShell* shell)
{
    if (!shell)
        return;
    for (int i = 0; i < shell->count; ++i)
        DeleteImage(shell->images[i]);
    // The array came from realloc and the shell from new, so each is released by its own
    // counterpart.
    std::free(shell->images);
    delete shell;
}

void ReportError(const char* name, const char* format, ...)
{
    // Errors print like level-1 messages and leave the decision to the caller.
    va_list args;
    // Calls PrintMessage directly, so errors print whatever kMessageLevel is.
    va_start(args, format);
    PrintMessage(name, 1, format, args);
    va_end(args);
}

void ReportMessage(const char* name, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportMessageV(name, level, format, args);
    va_end(args);
}

void images_internal::ReportMessageV(const char* name, int level, const char* format, va_list args)
{
    // Lower numbers are more serious; with the limit at 1, levels 2 and up are dropped.
    if (level <= kMessageLevel)
        PrintMessage(name, level, format, args);
}
