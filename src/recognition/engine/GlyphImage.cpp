#include "recognition/engine/GlyphImage.h"

CImage::CImage(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    m_stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    m_bits.assign(m_stride * static_cast<size_t>(height), 0);
}

size_t CImage::ByteIndex(int32_t x, int32_t y) const
{
    const size_t row = static_cast<size_t>(m_height - 1 - y);
    return row * m_stride + static_cast<size_t>(x) / 8;
}

int CImage::GetBit(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return (m_bits[ByteIndex(x, y)] >> (7 - x % 8)) & 1;
}

void CImage::SetBit(int32_t x, int32_t y, bool ink)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t& byte = m_bits[ByteIndex(x, y)];
    byte = ink ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}
