#pragma once
// A growable in-memory byte buffer with one read/write position: MIDI data
// is read from it and events write their file form into it.

#include <cstdint>
#include <string>
#include <vector>

class CMidiByteStream {
public:
    CMidiByteStream() = default;
    explicit CMidiByteStream(std::string fileName) : m_fileName(std::move(fileName)) {}
    CMidiByteStream(int32_t count, const uint8_t* bytes);

    int32_t GetSize() const { return static_cast<int32_t>(m_data.size()); }
    int32_t GetOffset() const { return m_offset; }
    int32_t GetRemaining() const { return GetSize() - m_offset; }
    const uint8_t* GetData() const { return m_data.data(); }
    std::vector<uint8_t> GetBytes() const { return m_data; }
    void Rewind() { m_offset = 0; }
    const std::string& GetFileName() const { return m_fileName; }

    // n <= 0 frees the buffer; the position keeps its offset, clamped to n.
    bool Resize(int32_t n);
    // Makes room for k bytes at the position.
    bool EnsureRoom(int32_t k);
    // False and no move when fewer than k bytes remain.
    bool ReadBytes(int32_t k, uint8_t* destination);
    bool ReadByte(uint8_t& value) { return ReadBytes(1, &value); }
    bool WriteBytes(int32_t k, const uint8_t* source);
    bool WriteByte(int value)
    {
        const auto byte = static_cast<uint8_t>(value);
        return WriteBytes(1, &byte);
    }
    bool WriteBE16(uint32_t value);
    bool WriteBE32(uint32_t value);
    bool WriteVarLen(uint32_t value);
    // At most four bytes; false and no move when the quantity is cut off.
    bool ReadVarLen(uint32_t& value);

private:
    std::vector<uint8_t> m_data;
    int32_t m_offset = 0;
    std::string m_fileName;
};
