#include "midi/MidiByteStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

CMidiByteStream::CMidiByteStream(int32_t count, const uint8_t* bytes)
{
    if (count > 0 && bytes)
        m_data.assign(bytes, bytes + count);
}

bool CMidiByteStream::Resize(int32_t n)
{
    if (n <= 0) {
        std::vector<uint8_t>().swap(m_data);
        m_offset = 0;
        return true;
    }
    try {
        const auto size = static_cast<std::size_t>(n);
        if (size > m_data.capacity())
            m_data.reserve(std::max(size, m_data.capacity() * 2));
        m_data.resize(size);
        if (size * 2 < m_data.capacity())
            m_data.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    m_offset = std::min(m_offset, n);
    return true;
}

bool CMidiByteStream::EnsureRoom(int32_t k)
{
    if (k < 0 || m_offset > std::numeric_limits<int32_t>::max() - k)
        return false;
    return m_offset + k <= GetSize() || Resize(m_offset + k);
}

bool CMidiByteStream::ReadBytes(int32_t k, uint8_t* destination)
{
    if (k < 0 || k > GetRemaining())
        return false;
    if (k > 0 && destination)
        std::memcpy(destination, m_data.data() + m_offset, static_cast<std::size_t>(k));
    m_offset += k;
    return true;
}

bool CMidiByteStream::WriteBytes(int32_t k, const uint8_t* source)
{
    if (!EnsureRoom(k))
        return false;
    if (k > 0)
        std::memcpy(m_data.data() + m_offset, source, static_cast<std::size_t>(k));
    m_offset += k;
    return true;
}

bool CMidiByteStream::WriteBE16(uint32_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteBytes(2, bytes);
}

bool CMidiByteStream::WriteBE32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteBytes(4, bytes);
}

bool CMidiByteStream::WriteVarLen(uint32_t value)
{
    uint8_t bytes[5];
    int count = 0;
    bytes[4] = static_cast<uint8_t>(value & 0x7F);
    count = 1;
    while ((value >>= 7) != 0 && count < 5) {
        bytes[4 - count] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        ++count;
    }
    return WriteBytes(count, bytes + (5 - count));
}

bool CMidiByteStream::ReadVarLen(uint32_t& value)
{
    uint32_t result = 0;
    for (int i = 0; i < 4 && m_offset + i < GetSize(); ++i) {
        const uint8_t byte = m_data[static_cast<std::size_t>(m_offset + i)];
        result = (result << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            m_offset += i + 1;
            value = result;
            return true;
        }
    }
    return false;
}
