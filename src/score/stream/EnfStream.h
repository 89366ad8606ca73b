#pragma once
// The two big-endian byte streams through which all score data moves: score
// files, in-memory copies and the small files that share their encoding.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "score/stream/DrumMaps.h"

class CScoreDocModel;
class CEnfWriteStream;

// A read past the data, or data that cannot be right; readers report it as
// "File corrupted".
class CCorruptFileError : public std::runtime_error {
public:
    explicit CCorruptFileError(const std::string& what) : std::runtime_error(what) {}
};

// Data that does not fit the format's fields (a record or text longer than
// its 16-bit length): the save fails instead of writing a damaged file.
class CEnfWriteError : public std::runtime_error {
public:
    explicit CEnfWriteError(const std::string& what) : std::runtime_error(what) {}
};

constexpr uint16_t kNewestEnfVersion = 585;
constexpr uint16_t kFirstVersionWithStringEncoding = 583;
constexpr uint32_t kEnfMagic = 0x454E4620;    // "ENF "
constexpr uint32_t kOldEnfMagic = 0x454D4E46; // "EMNF"
constexpr int kRecordHeaderSize = 10;

class CEnfReadStream {
public:
    CEnfReadStream(std::string path, CScoreDocModel* owner);
    // Reads back what a write stream holds, as a current-version file.
    CEnfReadStream(const CEnfWriteStream& written, CScoreDocModel* owner);
    // Reads the given bytes as a stream of the given version.
    CEnfReadStream(std::vector<uint8_t> bytes, uint16_t version, CScoreDocModel* owner = nullptr);

    CEnfReadStream(const CEnfReadStream&) = delete;
    CEnfReadStream& operator=(const CEnfReadStream&) = delete;

    // Reads the whole file into the buffer; false when it cannot be opened.
    bool LoadFile();
    // Reads the magic and the version.
    void ReadFileHeader();

    // An n-byte big-endian unsigned number (n is 1, 2 or 4).
    uint32_t ReadBigEndian(int n);
    uint8_t ReadU8() { return static_cast<uint8_t>(ReadBigEndian(1)); }
    int8_t ReadI8() { return static_cast<int8_t>(ReadBigEndian(1)); }
    uint16_t ReadU16() { return static_cast<uint16_t>(ReadBigEndian(2)); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadBigEndian(2)); }
    uint32_t ReadU32() { return ReadBigEndian(4); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadBigEndian(4)); }
    bool ReadFlag() { return ReadBigEndian(1) != 0; }

    // n bytes in stored order.
    void ReadBytes(void* destination, int n);
    void ReadRaw(void* destination, int n) { ReadBytes(destination, n); }

    // A string record, as UTF-8 (the text in memory), or converted to
    // `wantedEncoding` where a caller needs a code-page form. The text ends
    // at its first zero byte.
    std::string ReadString(int wantedEncoding = 3);
    std::string ReadStdString(int wantedEncoding = 3) { return ReadString(wantedEncoding); }
    // A string record for a fixed field of `capacity` bytes, terminator
    // included: the UTF-8 text cut to fit.
    std::string ReadStringToBuffer(std::size_t capacity);
    // A byte blob cut to `capacity` bytes; the position moves past all of it.
    std::vector<uint8_t> ReadBlob(std::size_t capacity);
    void ReadIdList(std::vector<int32_t>& ids);
    void ReadByteVector(std::vector<uint8_t>& bytes);

    // Moves past n bytes.
    void Skip(int n);
    // Steps back n bytes (at most to the start).
    void StepBack(int n);

    int32_t Position() const { return m_position; }
    int32_t Length() const { return static_cast<int32_t>(m_buffer.size()); }
    int32_t Remaining() const { return Length() - m_position; }
    bool AtEnd() const { return m_position >= Length(); }
    // Moves to an absolute position within the data.
    void Seek(int32_t position);

    const std::string& Path() const { return m_path; }
    CScoreDocModel* Owner() const { return m_owner; }
    uint32_t Magic() const { return m_magic; }
    uint16_t Version() const { return m_version; }
    void SetVersion(uint16_t version) { m_version = version; }
    CDrumMapSet& DrumMaps() { return m_drumMaps; }

private:
    // Fails unless n more bytes are there.
    void Require(int64_t n) const;
    // Reads a string record's encoding and bytes.
    std::pair<int, std::string_view> ReadStringRecord();

    std::vector<uint8_t> m_buffer;
    std::string m_path;
    int32_t m_position = 0;
    CScoreDocModel* m_owner = nullptr;
    uint32_t m_magic = 0;
    uint16_t m_version = 0;
    CDrumMapSet m_drumMaps;

    friend class CEnfWriteStream;
};

class CEnfWriteStream {
public:
    static constexpr int kInitialCapacity = 102400;

    explicit CEnfWriteStream(std::string path = {});

    CEnfWriteStream(const CEnfWriteStream&) = delete;
    CEnfWriteStream& operator=(const CEnfWriteStream&) = delete;

    // Appends the n lowest bytes of value, most significant first.
    void WriteBigEndian(uint32_t value, int n)
    {
        const std::size_t at = m_buffer.size();
        m_buffer.resize(at + static_cast<std::size_t>(n));
        uint8_t* out = m_buffer.data() + at;
        for (int i = n - 1; i >= 0; --i)
            *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
    void WriteU8(uint32_t value) { WriteBigEndian(value, 1); }
    void WriteU16(uint32_t value) { WriteBigEndian(value, 2); }
    void WriteU32(uint32_t value) { WriteBigEndian(value, 4); }
    void WriteI32(int32_t value) { WriteBigEndian(static_cast<uint32_t>(value), 4); }
    void WriteFlag(bool value) { WriteBigEndian(value ? 1 : 0, 1); }

    // A string record of a text in memory (UTF-8), stored with encoding 3.
    void WriteString(std::string_view text, int encodingOfText = 3);
    void WriteStdString(std::string_view text, int encodingOfText = 3)
    {
        WriteString(text, encodingOfText);
    }
    void WriteEncodedBytes(const void* bytes, std::size_t length, int encoding);
    void WriteBlob(const void* bytes, std::size_t length);
    void WriteIdList(const std::vector<int32_t>& ids);
    void WriteBytes(const void* bytes, std::size_t length);

    // Opens a record: tag, a length patched by EndRecord, the object id.
    void BeginRecord(uint32_t tag, int32_t id);
    // Closes the open record; its length counts the 10 header bytes.
    void EndRecord();

    // Writes the bytes to a temporary file beside the target and renames it
    // into place; the file that was there stays whole on failure.
    bool SaveToFile();
    // Gives the read stream its own copy of the bytes; answers their count.
    int32_t CopyTo(CEnfReadStream& reader) const;

    // Room for at least this many bytes in all, so that a large score is not
    // copied at every growth of the buffer.
    void Reserve(std::size_t bytes) { m_buffer.reserve(bytes); }

    const std::vector<uint8_t>& Bytes() const { return m_buffer; }
    int32_t Length() const { return static_cast<int32_t>(m_buffer.size()); }
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }

private:
    std::vector<uint8_t> m_buffer;
    int32_t m_openRecord = -1;
    std::string m_path;
};
