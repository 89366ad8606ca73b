#pragma once
// The 1-bit image that the glyph pictures read: rows stored bottom-up, each a
// multiple of 4 bytes, pixel x in bit 7 - (x mod 8) of byte x / 8; a set bit is ink.

#include <cstddef>
#include <cstdint>
#include <vector>

class CImage {
public:
    CImage() = default;
    // A white image; negative sizes give an empty one.
    CImage(int32_t width, int32_t height);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // 1 when pixel (x, y), y counted from the top, is ink; 0 for white and for
    // positions outside the image, so that a window reaching past the image
    // never reads past its rows.
    int GetBit(int32_t x, int32_t y) const;
    void SetBit(int32_t x, int32_t y, bool ink);

private:
    std::size_t ByteIndex(int32_t x, int32_t y) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    std::size_t m_stride = 0;
    std::vector<uint8_t> m_bits;
};
