/*
 * Turns bilevel and grey images into a new record, and straightens bitmap rows in place. Rotate
 * picks the method: exact index mapping for quarter and half turns, a plain copy for 0, and for
 * other angles either ink pushed forward from the source or target pixels sampled back from it.
 * The turns that write pixels share PrepareTurn, which must set the target up first, and end by
 * moving the placement. The deskew is separate: it shears rows, then columns, then rows again
 * within the same block.
 */
#include "images/ImageRotate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "images/ImageInternal.h"
#include "images/ImageRecord.h"

using namespace images_internal;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308238;
constexpr double kDeskewPi = 3.14159265359;

// Bit n of the index becomes bit 7 - n of the entry. For b = 6, bits 1 and 2 set 0x40 and 0x20, so
// the entry is 0x60.
constexpr std::array<uint8_t, 256> MakeBitReverseTable()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (b & (1 << bit))
                reversed |= 0x80 >> bit;
        }
        table[size_t(b)] = uint8_t(reversed);
    }
    return table;
}

// Quarter and half turns and the sampling turn handle bilevel and grey only.
bool TurnableKind(const ImageRecord* source)
{
    const int kind = GetImageKind(source);
    if (kind == IMAGE_BILEVEL || kind == IMAGE_GREY)
        return true;
    ReportMessage("Rotate", 1, "Image type not supported");
    return false;
}

// Sets target up as a turnable source's kind at the given size, with the
// source's resolution.
int PrepareTurn(ImageRecord* target, const ImageRecord* source, int height, int width)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    // The kind is checked before InitImage, so a refused source leaves the target as it was.
    if (!TurnableKind(source))
        return IMAGE_BAD_ARGUMENT;
    const int code = InitImage(target, height, width, GetImageKind(source));
    if (code == IMAGE_OK)
        CarryDpi(source, target);
    return code;
}

// Calls place(targetRow, targetColumn) for every pixel of a bilevel source
// that is set, skipping whole zero bytes; for grey, for every pixel, with
// the value.
template <typename Place>
void ForEachSourcePixel(const ImageRecord* source, Place place)
{
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const bool bilevel = GetImageKind(source) == IMAGE_BILEVEL;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(source, y);
        for (int x = 0; x < width; ++x) {
            // Unset bits of a bilevel source are never handed to place, so callers need a target
            // whose rows start out clear.
            if (!bilevel) {
                place(y, x, row[x]);
            } else if ((x & 7) == 0 && row[x >> 3] == 0) {
                // Seven here and one from the loop reach the next byte, as from x = 8 to x = 16.
                // Passing the width in the last byte just ends the row.
                x += 7;
            } else if (GetBit(row, x)) {
                place(y, x, 1);
            }
        }
    }
}

// Writes a pixel value into a bilevel (bit) or grey (byte) row.
inline void PutPixel(uint8_t* row, int x, bool bilevel, uint8_t value)
{
    if (bilevel)
        PutBit(row, x, value);
    else
        row[x] = value;
}

// A shear amount made safe to hold in an int: anything beyond the extent
// empties the row or column anyway.
int ClampShift(double shift, int extent)
{
    // A shift of one more than the extent still moves everything out. With extent 100, a shift of
    // 1e12 becomes 101 and -7.9 becomes -7. The clamp must come before the cast, which is
    // undefined for values an int cannot hold.
    const double limit = double(extent) + 1;
    return int(std::clamp(std::trunc(shift), -limit, limit));
}

// The byte of a bit array of `length` bytes, or the fill outside it.
inline uint8_t ByteOrFill(const uint8_t* bytes, int64_t index, int64_t length, uint8_t fill)
{
    return index < 0 || index >= length ? fill : bytes[index];
}

// Shifts a whole bit array by `shift` bits towards later bits, filling with `fill`.
void ShiftBits(uint8_t* bytes, int64_t length, int shift, uint8_t fill)
{
    if (shift == 0)
        return;
    if (std::abs(int64_t(shift)) >= length * 8) {
        std::memset(bytes, fill, size_t(length));
        return;
    }
    if (shift > 0) {
        // Each new byte is joined from earlier ones, so the walk starts at the end and reads bytes
        // not yet overwritten. For shift 10, q is 1 and r is 2: byte 5 becomes byte 4 >> 2 joined
        // with byte 3 << 6.
        const int64_t q = shift / 8;
        const int r = shift % 8;
        for (int64_t i = length - 1; i >= 0; --i) {
            const uint8_t hi = ByteOrFill(bytes, i - q, length, fill);
            const uint8_t lo = ByteOrFill(bytes, i - q - 1, length, fill);
            bytes[i] = r == 0 ? hi : uint8_t((hi >> r) | (lo << (8 - r)));
        }
    } else {
        // The mirror case reads later bytes and so walks from the start. For shift -10, byte 5
        // becomes byte 6 << 2 joined with byte 7 >> 6.
        const int64_t q = -int64_t(shift) / 8;
        const int r = -shift % 8;
        for (int64_t i = 0; i < length; ++i) {
            const uint8_t lo = ByteOrFill(bytes, i + q, length, fill);
            const uint8_t hi = ByteOrFill(bytes, i + q + 1, length, fill);
            bytes[i] = r == 0 ? lo : uint8_t((lo << r) | (hi >> (8 - r)));
        }
    }
}

// Sets the bits behind the last pixel of a bilevel row.
void SetPaddingBits(uint8_t* row, int width, int stride)
{
    // For width 10 and stride 4 this sets bits 10 to 31.
    for (int64_t x = width; x < int64_t(stride) * 8; ++x)
        PutBit(row, int(x), 1);
}

}  // namespace

// The extern declaration in the header gives this table external linkage; a constexpr object at
// namespace scope would otherwise be local to this file.
constexpr std::array<uint8_t, 256> BitReverseTable = MakeBitReverseTable();

int Rotate(ImageRecord* target, const ImageRecord* source, double angle, int white)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (!std::isfinite(angle))
        return IMAGE_BAD_ARGUMENT;
    ReportMessage("Rotate", 3, "Rotation d'image d'un angle = %f", angle);
    // One full turn is added or taken away, which brings angles above -540 and up to 540 into the
    // range above -180 and up to 180: 270 becomes -90.
    if (angle > 180)
        angle -= 360;
    else if (angle <= -180)
        angle += 360;
    if (angle == -90)
        return RotateQuarterRight(target, source);
    if (angle == 90)
        return RotateQuarterLeft(target, source);
    if (angle == 180)
        return RotateHalf(target, source);
    // A plain copy does not go through PrepareTurn, so its limit to bilevel and grey does not
    // apply here.
    if (angle == 0)
        return CopyImage(target, source);
    // RotateForward only sets ink on clear paper and cannot make black corners, so those need
    // RotateInverse.
    if (white && GetImageKind(source) == IMAGE_BILEVEL)
        return RotateForward(target, source, angle);
    return RotateInverse(target, source, angle, white);
}

// The turned image is built in a record of its own and replaces the old one only when complete, so
// a failed turn leaves the record's image alone. Any failure is answered with IMAGE_NO_MEMORY,
// whatever code Rotate gave.
int RotateImageInPlace(ImageRecord* record, double angle)
{
    ImageRecord* turned = NewImage();
    if (!turned || Rotate(turned, record, angle, 1) != IMAGE_OK) {
        DeleteImage(turned);
        return IMAGE_NO_MEMORY;
    }
    // Any quarter turn (also 270 or -270) exchanges the axes and so the
    // two resolutions.
    const double turn = std::fmod(std::fabs(angle), 360.0);
    if (turn == 90 || turn == 270)
        std::swap(turned->header->biXPelsPerMeter, turned->header->biYPelsPerMeter);
    ReplaceImage(record, turned);
    return IMAGE_OK;
}

namespace {

// A quarter or half turn: the target is targetHeight x targetWidth and
// source pixel (x, y) goes to the target position that `to` gives as
// {row, column}; the placement moves by (dx, dy) and angle.
template <typename To>
int TurnExactly(ImageRecord* target, const ImageRecord* source, int targetHeight, int targetWidth,
                To to, double dx, double dy, double angle)
{
    const int code = PrepareTurn(target, source, targetHeight, targetWidth);
    if (code != IMAGE_OK)
        return code;
    const bool bilevel = GetImageKind(source) == IMAGE_BILEVEL;
    ForEachSourcePixel(source, [&](int y, int x, uint8_t value) {
        // The target size must fit the mapping: GetImageRow answers null for a row outside the
        // target, and PutPixel checks nothing.
        const auto [row, column] = to(y, x);
        PutPixel(GetImageRow(target, row), column, bilevel, value);
    });
    MoveImagePlacement(source, target, dx, dy, angle);
    return IMAGE_OK;
}

// The half turn of a bilevel image of whole bytes, a byte at a time.
int TurnHalfByBytes(ImageRecord* target, const ImageRecord* source)
{
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const int code = PrepareTurn(target, source, height, width);
    if (code != IMAGE_OK)
        return code;
    // Reversing the bytes and the bits in each byte reverses the whole row, but only because the
    // pixels fill the last byte. With 16 pixels, target byte 0 is source byte 1 mirrored, so pixel
    // 15 becomes pixel 0.
    const int rowBytes = width / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = GetImageRow(source, y);
        uint8_t* to = GetImageRow(target, height - 1 - y);
        for (int b = 0; b < rowBytes; ++b)
            to[b] = BitReverseTable[size_t(from[rowBytes - 1 - b])];
    }
    MoveImagePlacement(source, target, width, height, std::numbers::pi);
    return IMAGE_OK;
}

}  // namespace

// Columns become rows, counted from the right edge. In a source 3 wide and 2 high, the top right
// pixel (x = 2, y = 0) goes to row 0, column 0. The source's top-left corner lands at the bottom
// left, hence the shift (0, width).
int RotateQuarterLeft(ImageRecord* target, const ImageRecord* source)
{
    const int width = GetImageWidth(source);
    return TurnExactly(target, source, width, GetImageHeight(source),
                       [width](int y, int x) { return std::pair{width - 1 - x, y}; }, 0, width,
                       std::numbers::pi / 2);
}

// Rows become columns, counted from the bottom. In a source 3 wide and 2 high, the top left pixel
// goes to row 0, column 1, so the corner lands at the top right, hence the shift (height, 0).
int RotateQuarterRight(ImageRecord* target, const ImageRecord* source)
{
    const int height = GetImageHeight(source);
    return TurnExactly(target, source, GetImageWidth(source), height,
                       [height](int y, int x) { return std::pair{x, height - 1 - y}; }, height, 0,
                       -std::numbers::pi / 2);
}

int RotateHalf(ImageRecord* target, const ImageRecord* source)
{
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    if (GetImageKind(source) == IMAGE_BILEVEL && width % 8 == 0)
        return TurnHalfByBytes(target, source);
    return TurnExactly(target, source, height, width,
                       [width, height](int y, int x) { return std::pair{height - 1 - y, width - 1 - x}; },
                       width, height, std::numbers::pi);
}

namespace {

struct TurnGeometry {
    double sine, cosine, theta;
    int width, height;  // of the turned image
};

// The size is that of the upright box around the turned source, rounded to whole pixels. For 100
// by 50 at 30 degrees, the width is 25 + 86.6 + 0.5, cut to 112, and the height is 50 + 43.3 +
// 0.5, cut to 93.
TurnGeometry GeometryOf(const ImageRecord* source, double angle)
{
    TurnGeometry g;
    g.theta = angle / kDegreesPerRadian;
    g.sine = std::sin(g.theta);
    g.cosine = std::cos(g.theta);
    const double w = GetImageWidth(source);
    const double h = GetImageHeight(source);
    // Bounded by the diagonal, so the sizes fit an int for any record.
    g.width = int(h * std::fabs(g.sine) + w * std::fabs(g.cosine) + 0.5);
    g.height = int(w * std::fabs(g.sine) + h * std::fabs(g.cosine) + 0.5);
    return g;
}

}  // namespace

// Sends each ink pixel of the source to its place in the target and sets a bit there. Paper is not
// visited, so the exposed corners stay clear. Several source pixels may meet on one target bit.
int RotateForward(ImageRecord* target, const ImageRecord* source, double angle)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (!std::isfinite(angle))
        return IMAGE_BAD_ARGUMENT;
    if (GetImageKind(source) != IMAGE_BILEVEL) {
        ReportMessage("Rotate", 1, "Image type not supported");
        return IMAGE_BAD_ARGUMENT;
    }
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const TurnGeometry g = GeometryOf(source, angle);
    if (g.width == width && g.height == height)
        return CopyImage(target, source);
    const int code = PrepareTurn(target, source, g.height, g.width);
    if (code != IMAGE_OK)
        return code;
    const double halfW = width / 2.0, halfH = height / 2.0;
    const double newHalfW = g.width / 2.0, newHalfH = g.height / 2.0;
    ForEachSourcePixel(source, [&](int y, int x, uint8_t) {
        // Offsets run from centre to centre, so the picture turns about its middle. For 100 by 50
        // at 30 degrees, pixel (0, 0) has dx = -50 and dy = -25 and lands at row 46.5 - 21.65 + 25
        // = 49.85, cut to 49, and column 0.2, cut to 0.
        const double dy = y - halfH, dx = x - halfW;
        const double row = std::trunc(newHalfH + g.cosine * dy - g.sine * dx);
        const double col = std::trunc(newHalfW + g.sine * dy + g.cosine * dx);
        if (row >= 0 && row < g.height && col >= 0 && col < g.width)
            PutBit(GetImageRow(target, int(row)), int(col), 1);
    });
    // The shift is where source point (0, 0) lands by the same formula, without the cut.
    MoveImagePlacement(source, target, newHalfW - halfW * g.cosine - halfH * g.sine,
                       newHalfH - halfH * g.cosine + halfW * g.sine, g.theta);
    return IMAGE_OK;
}

// Walks the target and looks up the source pixel each position comes from, so every target pixel
// is written once, with a source value or the fill. Values are copied without blending.
int RotateInverse(ImageRecord* target, const ImageRecord* source, double angle, int white)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (!std::isfinite(angle))
        return IMAGE_BAD_ARGUMENT;
    const TurnGeometry g = GeometryOf(source, angle);
    const int code = PrepareTurn(target, source, g.height, g.width);
    if (code != IMAGE_OK)
        return code;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const bool bilevel = GetImageKind(source) == IMAGE_BILEVEL;
    // A set bit is black while grey 0 is black, so white is 0 in a bilevel target and 255 in a
    // grey one.
    const uint8_t fill = bilevel ? (white ? 0 : 1) : (white ? 255 : 0);
    const int halfW = width / 2, halfH = height / 2;
    const int newHalfW = g.width / 2, newHalfH = g.height / 2;
    for (int i = 0; i < g.height; ++i) {
        uint8_t* to = GetImageRow(target, i);
        const int dy = i - newHalfH;
        for (int j = 0; j < g.width; ++j) {
            const int dx = j - newHalfW;
            // Inside the source, adding 0.5 before the cut picks the nearest pixel. The position
            // stays a double until the range test has passed.
            const double x = std::trunc(halfW + g.cosine * dx + g.sine * dy + 0.5);
            const double y = std::trunc(halfH - g.sine * dx + g.cosine * dy + 0.5);
            uint8_t value = fill;
            if (x >= 0 && x < width && y >= 0 && y < height) {
                const uint8_t* from = GetImageRow(source, int(y));
                value = bilevel ? uint8_t(GetBit(from, int(x))) : from[int(x)];
            }
            PutPixel(to, j, bilevel, value);
        }
    }
    MoveImagePlacement(source, target, newHalfW - halfW * g.cosine - halfH * g.sine,
                       newHalfH - halfH * g.cosine + halfW * g.sine, g.theta);
    return IMAGE_OK;
}

// Moves one row's pixels towards higher x for a positive shift; what passes the end is lost. The
// bilevel case shifts the whole stride as one string of bits, padding included.
void ShearRow(uint8_t* row, int width, int bitCount, int stride, int shift)
{
    if (bitCount == 1) {
        // Padding bits are paper before and after, so no ink enters from them.
        SetPaddingBits(row, width, stride);
        ShiftBits(row, stride, shift, 0xff);
        // After a shift to the right, pixels that left the picture lie in the padding; setting it
        // again removes them.
        SetPaddingBits(row, width, stride);
        return;
    }
    const int bytesPerPixel = bitCount / 8;
    const int64_t rowBytes = int64_t(width) * bytesPerPixel;
    std::memset(row + rowBytes, 0, size_t(stride - rowBytes));
    if (shift == 0)
        return;
    // Capped at the width, so a larger shift moves nothing and clears the row. At 8 bits, width
    // 100 and shift 3, 97 bytes move and the first 3 become zero.
    const int64_t moved = std::min<int64_t>(std::abs(int64_t(shift)), width) * bytesPerPixel;
    if (shift > 0) {
        std::memmove(row + moved, row, size_t(rowBytes - moved));
        std::memset(row, 0, size_t(moved));
    } else {
        std::memmove(row, row + moved, size_t(rowBytes - moved));
        std::memset(row + rowBytes - moved, 0, size_t(moved));
    }
}

// Moves column x by shift stored rows, towards higher row numbers when positive; with rows stored
// bottom-up, that is upwards in the picture.
void ShearColumn(uint8_t* bits, int x, int height, int bitCount, int stride, int shift)
{
    if (shift == 0)
        return;
    const int bytesPerPixel = bitCount / 8;
    auto copy = [&](int to, int from) {
        uint8_t* target = bits + int64_t(to) * stride;
        const uint8_t* source = bits + int64_t(from) * stride;
        if (bitCount == 1)
            PutBit(target, x, GetBit(source, x));
        else
            std::memcpy(target + int64_t(x) * bytesPerPixel, source + int64_t(x) * bytesPerPixel,
                        size_t(bytesPerPixel));
    };
    auto clear = [&](int to) {
        uint8_t* target = bits + int64_t(to) * stride;
        if (bitCount == 1)
            PutBit(target, x, 1);
        else
            std::memset(target + int64_t(x) * bytesPerPixel, 0, size_t(bytesPerPixel));
    };
    const int distance = std::min(std::abs(shift), height);
    if (shift > 0) {
        // Starts at the far end so that each pixel is read before it is overwritten. With height 5
        // and shift 2, rows 4, 3 and 2 take rows 2, 1 and 0, and rows 0 and 1 become paper.
        for (int r = height - 1; r >= distance; --r)
            copy(r, r - distance);
        for (int r = 0; r < distance; ++r)
            clear(r);
    } else {
        for (int r = 0; r + distance < height; ++r)
            copy(r, r + distance);
        for (int r = height - distance; r < height; ++r)
            clear(r);
    }
}

// Rotates by three shears: rows by -tan(theta / 2), columns by sin(theta), then rows again. Pixels
// are moved, not blended, and what one shear pushes over the edge is lost to the next.
int DeskewByShears(BITMAPINFOHEADER* header, double angle, int apply, uint8_t* bits)
{
    if (!apply)
        return 0;
    if (!header)
        return IMAGE_NO_MEMORY;
    const int bitCount = header->biBitCount;
    if ((bitCount != 1 && bitCount != 8 && bitCount != 16 && bitCount != 24) || !std::isfinite(angle) ||
        header->biWidth < 1 || header->biHeight < 1)
        return IMAGE_BAD_ARGUMENT;
    const int width = header->biWidth;
    const int height = header->biHeight;
    const int stride = int(StrideFor(width, bitCount));
    if (!bits)
        bits = reinterpret_cast<uint8_t*>(header) + header->biSize + 4 * PaletteEntryCount(header);
    const double theta = angle / 180 * kDeskewPi;
    const double a = -std::tan(theta / 2);
    const double b = std::sin(theta);
    // Shifts grow with the distance from the middle row. At 2 degrees and height 1000, row 0 gets
    // -8.73 + 0.5, cut to -8, and row 999 gets 8.71 + 0.5, cut to 9.
    auto rowPass = [&] {
        for (int r = 0; r < height; ++r)
            ShearRow(bits + int64_t(r) * stride, width, bitCount, stride,
                     ClampShift(a * (height / 2 - r) + 0.5, width));
    };
    rowPass();
    // This pass must lie between the two row passes. At 2 degrees and width 800, column 0 gets
    // 13.96 + 0.5, cut to 14 rows.
    for (int x = 0; x < width; ++x)
        ShearColumn(bits, x, height, bitCount, stride, ClampShift(b * (width / 2 - x) + 0.5, height));
    rowPass();
    return 1;
}

int DeskewImage(ImageRecord* record, double angle, int apply)
{
    // Tested first, so apply 0 answers 0 even without a record.
    if (!apply)
        return 0;
    if (!record || !record->header)
        return IMAGE_NO_MEMORY;
    return DeskewByShears(record->header, angle, apply, record->pixels);
}
