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
    // Any number of bytes; the value saturates at 0xFFFFFFFF. False and no move when
    // the quantity is cut off by the end of the data.
    bool ReadVarLen(uint32_t& value);

    // Reads the named file whole; false when it cannot be opened or read.
    bool LoadFile();
    // Moves the position to an offset within the data (clamped).
    void Seek(int32_t offset) { m_offset = offset < 0 ? 0 : (offset > GetSize() ? GetSize() : offset); }
    // k bytes as a string when k > 0 and they remain; else empty and no move.
    std::string ReadString(int32_t k);
    // False and no move when fewer bytes remain.
    bool ReadBE16(uint32_t& value);
    bool ReadBE32(uint32_t& value);
    // 0 and no move when fewer than 4 bytes remain.
    uint32_t ReadDwordLE();
    // False unless more than 7 bytes remain and the id matches (the position then
    // stays); else reads the big-endian length.
    bool ReadChunkHeader(const char id[4], uint32_t& length);

    const std::string& GetErrorText() const { return m_errorText; }
    void SetErrorText(std::string text) { m_errorText = std::move(text); }

private:
    std::vector<uint8_t> m_data;
    int32_t m_offset = 0;
    std::string m_fileName;
    std::string m_errorText;
};
