/*
 * Owns a bilevel record and offers pixel, rectangle and cursor access to it with y counted from
 * the top. RowPointer turns that y into an address in the bottom-up storage, and the pixel methods
 * go through it. TakeSize caches the record's size whenever one is taken over, and the other
 * methods clip against those cached numbers. The iterator keeps raw pointers into the same rows,
 * so it is valid just while the image holds the same record.
 */
#include "recognition/engine/GlyphImage.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace {

bool IsBilevel(const ImageRecord* record)
{
    return record != nullptr && record->header != nullptr && GetImageKind(record) == IMAGE_BILEVEL;
}

// Bits of the last byte of a row that belong to the image.
uint8_t LastByteMask(int32_t width)
{
    // Width 13 uses 5 bits of its second byte, giving 0xF8; width 16 fills its last byte, giving
    // 0xFF.
    const int32_t used = width % 8;
    return used == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - used));
}

} // namespace

CImage::CImage(const ImageRecord* record)
{
    if (!IsBilevel(record))
        return;
    m_record.reset(CopySubImage(record, 0, 0, GetImageWidth(record), GetImageHeight(record)));
    TakeSize();
}

CImage::CImage(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    // The library call takes the height first, unlike this constructor.
    m_record.reset(NewBilevelImage(height, width));
    TakeSize();
}

CImage::~CImage() = default;

CImage::CImage(CImage&& other) noexcept
{
    *this = std::move(other);
}

CImage& CImage::operator=(CImage&& other) noexcept
{
    m_record = std::move(other.m_record);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    return *this;
}

void CImage::Attach(ImageRecord* record)
{
    // Ownership is taken before the kind is checked, so that a rejected record is deleted by the
    // reset below instead of leaking.
    m_record.reset(record);
    if (!IsBilevel(record))
        m_record.reset();
    TakeSize();
}

void CImage::TakeSize()
{
    m_width = m_record ? GetImageWidth(m_record.get()) : 0;
    m_height = m_record ? GetImageHeight(m_record.get()) : 0;
    // Keeps the invariant that a record is held exactly when both sizes are positive; callers can
    // therefore test either one.
    if (m_width <= 0 || m_height <= 0) {
        m_record.reset();
        m_width = m_height = 0;
    }
}

uint8_t* CImage::RowPointer(int32_t y) const
{
    assert(y >= 0 && y < m_height);
    // With height 10, row 0 lies 9 strides into the pixels and row 9 lies at their start.
    return m_record->pixels + static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_record->stride);
}

int32_t CImage::RowStep() const
{
    return m_record ? -m_record->stride : 0;
}

int32_t CImage::RowBytes() const
{
    return m_record ? m_record->stride : 0;
}

int CImage::GetBit(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // For x = 10 this takes byte 1 and shifts by 5, because the leftmost pixel of a byte is its
    // highest bit.
    return (RowPointer(y)[x / 8] >> (7 - x % 8)) & 1;
}

void CImage::SetBit(int32_t x, int32_t y, bool ink)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t& byte = RowPointer(y)[x / 8];
    byte = ink ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

void CImage::Fill(int value)
{
    if (!m_record)
        return;
    const size_t stride = static_cast<size_t>(m_record->stride);
    const size_t usedBytes = static_cast<size_t>(m_width + 7) / 8;
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = RowPointer(y);
        // The whole stride is cleared first, so the alignment bytes after the used ones are 0 for
        // either value.
        std::memset(row, 0, stride);
        if (value != 0) {
            // Padding bits stay clear, so that byte scans see no ink past the width.
            std::memset(row, 0xFF, usedBytes);
            row[usedBytes - 1] = LastByteMask(m_width);
        }
    }
}

void CImage::Paste(int32_t x0, int32_t y0, const CImage& source)
{
    // The ranges are in source coordinates: x0 = -3 starts at source column 3, and a target 20
    // wide then ends at source column 23 at the latest. The 64-bit arithmetic keeps extreme
    // offsets from overflowing.
    const int64_t firstColumn = std::max<int64_t>(0, -int64_t{x0});
    const int64_t firstRow = std::max<int64_t>(0, -int64_t{y0});
    const int64_t columnEnd = std::min<int64_t>(source.m_width, int64_t{m_width} - x0);
    const int64_t rowEnd = std::min<int64_t>(source.m_height, int64_t{m_height} - y0);
    // An empty row range needs no such test, as the loop below then does not run.
    if (columnEnd <= firstColumn)
        return;
    const int64_t sourceBytes = (int64_t{source.m_width} + 7) / 8;
    for (int64_t k = firstRow; k < rowEnd; ++k)
        CopyBilevelBits(source.RowPointer(static_cast<int32_t>(k)), sourceBytes, firstColumn,
                        RowPointer(static_cast<int32_t>(y0 + k)), x0 + firstColumn, columnEnd - firstColumn);
}

int32_t CImage::CountInk(int32_t left, int32_t top, int32_t right, int32_t bottom) const
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width);
    bottom = std::min(bottom, m_height);
    if (left >= right || top >= bottom)
        return 0;
    int32_t count = 0;
    const int32_t firstByte = left / 8;
    const int32_t lastByte = (right - 1) / 8;
    // Both masks apply when the range lies within one byte: left 10 and right 13 give 0x3F and
    // 0xF8, together 0x38, which leaves the three pixels 10 to 12.
    const auto leftMask = static_cast<uint8_t>(0xFF >> (left % 8));
    const auto rightMask = LastByteMask(right);
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* row = RowPointer(y);
        for (int32_t b = firstByte; b <= lastByte; ++b) {
            uint8_t byte = row[b];
            if (b == firstByte)
                byte &= leftMask;
            if (b == lastByte)
                byte &= rightMask;
            count += std::popcount(byte);
        }
    }
    return count;
}

// ---- CBilevelImageIterator ----------------------------------------------------------

CBilevelImageIterator::CBilevelImageIterator(CImage& image) : m_image(&image), m_rowStep(image.RowStep())
{
    // On an empty image the pointers stay null, since there is no row 0 to point at.
    if (image.GetHeight() > 0) {
        m_row = image.RowPointer(0);
        m_byte = m_row;
    }
}

void CBilevelImageIterator::CheckInside() const
{
    assert(m_byte != nullptr && m_x >= 0 && m_x < m_image->GetWidth() && m_y >= 0 && m_y < m_image->GetHeight());
}

void CBilevelImageIterator::SetX(int32_t x)
{
    m_x = x;
    // Computed from the row start and not from the current byte, so m_row must already belong to
    // the current row.
    m_byte = m_row + x / 8;
    m_mask = static_cast<uint8_t>(0x80 >> (x % 8));
}

void CBilevelImageIterator::SetY(int32_t y)
{
    m_y = y;
    m_row = m_image->RowPointer(y);
    // The mask stays as it is, because the bit position depends on the column alone.
    m_byte = m_row + m_x / 8;
}

void CBilevelImageIterator::SetXY(int32_t x, int32_t y)
{
    SetY(y);
    SetX(x);
}

void CBilevelImageIterator::NextX()
{
    ++m_x;
    // Mask 1 is the last pixel of a byte, as at x = 7, so the step to x = 8 moves to the top bit
    // of the next byte. Stepping past the edge is not checked here, only when a pixel is read or
    // written.
    if (m_mask == 1) {
        m_mask = 0x80;
        ++m_byte;
    } else {
        m_mask = static_cast<uint8_t>(m_mask >> 1);
    }
}

void CBilevelImageIterator::PrevX()
{
    --m_x;
    if (m_mask == 0x80) {
        m_mask = 1;
        --m_byte;
    } else {
        m_mask = static_cast<uint8_t>(m_mask << 1);
    }
}

void CBilevelImageIterator::NextY()
{
    ++m_y;
    // The step is negative because rows are stored bottom-up. Both pointers move together, so that
    // a later SetX starts from the new row.
    m_byte += m_rowStep;
    m_row += m_rowStep;
}

void CBilevelImageIterator::PrevY()
{
    --m_y;
    m_byte -= m_rowStep;
    m_row -= m_rowStep;
}

uint8_t CBilevelImageIterator::Get() const
{
    CheckInside();
    return (*m_byte & m_mask) != 0 ? 0 : 255;
}

void CBilevelImageIterator::Set(uint8_t value)
{
    CheckInside();
    if (value < 127)
        *m_byte = static_cast<uint8_t>(*m_byte | m_mask);
    else
        *m_byte = static_cast<uint8_t>(*m_byte & ~m_mask);
}

float CBilevelImageIterator::GetGrey() const
{
    return static_cast<float>(Get());
}

void CBilevelImageIterator::GetRGB(float& red, float& green, float& blue) const
{
    red = green = blue = GetGrey();
}
