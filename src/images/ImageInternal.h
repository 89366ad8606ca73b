#pragma once
// Helpers shared by the image library's own files; not for other folders.

#include <cstdarg>
#include <cstdint>

#include "images/ImageRecord.h"

namespace images_internal {

inline int GetBit(const uint8_t* row, int x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void PutBit(uint8_t* row, int x, int value)
{
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    if (value)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= uint8_t(~mask);
}

// Bytes of a stored row for a width and bit count, in 64 bits so that no
// size a file claims can overflow.
inline int64_t StrideFor(int64_t width, int64_t bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

// The bit count of a kind, 0 for a refused kind.
int KindBitCount(int kind);

// The target takes the source's dots per inch (through the getter and
// setter, so the factor 39 holds).
void CarryDpi(const ImageRecord* source, ImageRecord* target);

// Gives the record the block and fields of temp, frees the record's old block
// and the temp record itself.
void ReplaceImage(ImageRecord* record, ImageRecord* temp);

// Sum of blue, green and red of a palette entry.
inline int Brightness(const RGBQUAD& entry)
{
    return entry.rgbBlue + entry.rgbGreen + entry.rgbRed;
}

// ReportMessage with its arguments already gathered; libtiff's handlers use it.
void ReportMessageV(const char* name, int level, const char* format, va_list args);

}  // namespace images_internal
