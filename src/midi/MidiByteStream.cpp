/*
 * Keeps the bytes in one vector with a single position that reading and writing share, so a stream
 * that was just written must be rewound or sought before it is read back. The multi-byte writers
 * build their bytes in a local array and hand them to WriteBytes, which gets its space from
 * EnsureRoom and Resize; the fixed-width readers go through ReadBytes. A read or write that fails
 * leaves the position where it was.
 */
#include "midi/MidiByteStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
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
        // Growing at least doubles the capacity, so a run of small writes does not reallocate each
        // time. With capacity 100 and n 101, 200 bytes are reserved, and the shrink test below
        // (202 < 200) does not undo it.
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
    // Subtracting k from the maximum keeps the test itself from overflowing, as m_offset + k
    // could.
    if (k < 0 || m_offset > std::numeric_limits<int32_t>::max() - k)
        return false;
    return m_offset + k <= GetSize() || Resize(m_offset + k);
}

bool CMidiByteStream::ReadBytes(int32_t k, uint8_t* destination)
{
    if (k < 0 || k > GetRemaining())
        return false;
    // A null destination skips k bytes.
    if (k > 0 && destination)
        std::memcpy(destination, m_data.data() + m_offset, static_cast<std::size_t>(k));
    m_offset += k;
    return true;
}

bool CMidiByteStream::WriteBytes(int32_t k, const uint8_t* source)
{
    if (!EnsureRoom(k))
        return false;
    // Bytes after the position are overwritten in place, and data beyond the written range stays.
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
    // Fills the array from its end, seven bits a byte, with bit 7 marking that more follow. 200
    // gives 0x48, then 0x81 before it, so 81 48 is written. Five groups hold 35 bits, enough for
    // any 32-bit value.
    while ((value >>= 7) != 0 && count < 5) {
        bytes[4 - count] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        ++count;
    }
    return WriteBytes(count, bytes + (5 - count));
}

bool CMidiByteStream::ReadVarLen(uint32_t& value)
{
    uint64_t result = 0;
    for (int32_t at = m_offset; at < GetSize(); ++at) {
        const uint8_t byte = m_data[static_cast<std::size_t>(at)];
        // Capping at every step keeps the 64-bit shift from overflowing, however long the quantity
        // is.
        result = std::min<uint64_t>((result << 7) | (byte & 0x7F), 0xFFFFFFFFu);
        if ((byte & 0x80) == 0) {
            m_offset = at + 1;
            value = static_cast<uint32_t>(result);
            return true;
        }
    }
    return false;
}

bool CMidiByteStream::LoadFile()
{
    std::ifstream file(m_fileName, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0 || length > std::numeric_limits<int32_t>::max())
        return false;
    file.seekg(0, std::ios::beg);
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (length > 0 && !file.read(reinterpret_cast<char*>(data.data()), length))
        return false;
    // The buffer is replaced only after a complete read, so a failure keeps the old data and
    // position.
    m_data = std::move(data);
    m_offset = 0;
    return true;
}

std::string CMidiByteStream::ReadString(int32_t k)
{
    if (k <= 0 || k > GetRemaining())
        return {};
    std::string text(reinterpret_cast<const char*>(m_data.data() + m_offset), static_cast<std::size_t>(k));
    m_offset += k;
    return text;
}

bool CMidiByteStream::ReadBE16(uint32_t& value)
{
    uint8_t bytes[2];
    if (!ReadBytes(2, bytes))
        return false;
    value = (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
    return true;
}

bool CMidiByteStream::ReadBE32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadBytes(4, bytes))
        return false;
    value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16)
            | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    return true;
}

uint32_t CMidiByteStream::ReadDwordLE()
{
    uint8_t bytes[4];
    if (!ReadBytes(4, bytes))
        return 0;
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
           | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool CMidiByteStream::ReadChunkHeader(const char id[4], uint32_t& length)
{
    // Eight bytes cover the id and the length, so ReadBE32 cannot fail once the id has been
    // passed.
    if (GetRemaining() <= 7)
        return false;
    if (std::memcmp(m_data.data() + m_offset, id, 4) != 0)
        return false;
    m_offset += 4;
    return ReadBE32(length);
}
