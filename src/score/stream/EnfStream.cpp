/*
 * Reads and writes score data as big-endian numbers, length-prefixed strings, blobs and id lists
 * held in a memory buffer. The reader fills its buffer from a file, given bytes or a write stream,
 * and checks the bytes left before it moves its position, so short data throws CCorruptFileError.
 * The writer appends to its buffer, throws CEnfWriteError when a 16-bit length would overflow, and
 * reaches the disk only in SaveToFile. After LoadFile, ReadFileHeader must run before any string
 * is read, because the version decides the layout of string records.
 */
#include "score/stream/EnfStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/ReplacementFile.h"

namespace {

// The largest value a 16-bit length or count field can hold.
constexpr std::size_t kMaxField = 0xFFFF;

// Different encodings convert by way of UTF-8; equal ones are copied byte for byte.
std::string ConvertText(std::string_view text, int storedEncoding, int wantedEncoding)
{
    if (storedEncoding == wantedEncoding)
        return std::string(text);
    const std::string utf8 = DecodeToUtf8(text, storedEncoding);
    return EncodeFromUtf8(utf8, wantedEncoding);
}

} // namespace

// ---------------------------------------------------------------- reading

CEnfReadStream::CEnfReadStream(std::string path, CScoreDocModel* owner)
    : m_path(std::move(path)), m_owner(owner)
{
}

// Magic and version are preset, so the copied bytes need not begin with a file header.
CEnfReadStream::CEnfReadStream(const CEnfWriteStream& written, CScoreDocModel* owner)
    : m_owner(owner), m_magic(kEnfMagic), m_version(kNewestEnfVersion)
{
    written.CopyTo(*this);
}

CEnfReadStream::CEnfReadStream(std::vector<uint8_t> bytes, uint16_t version, CScoreDocModel* owner)
    : m_buffer(std::move(bytes)), m_owner(owner), m_magic(kEnfMagic), m_version(version)
{
}

bool CEnfReadStream::LoadFile()
{
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Positions and lengths are int32_t, so the data must stay within INT32_MAX bytes.
        if (bytes.size() + got > static_cast<std::size_t>(INT32_MAX)) {
            std::fclose(file);
            throw CCorruptFileError("file too large");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread also returns 0 at a normal end of file, so only ferror tells a failed read apart. It
    // has to be asked before fclose ends the use of the handle.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    // The buffer is replaced only after a complete read; a failure leaves the old contents in
    // place.
    m_buffer = std::move(bytes);
    m_position = 0;
    return true;
}

void CEnfReadStream::ReadFileHeader()
{
    m_magic = ReadU32();
    m_version = ReadU16();
}

// The sum is formed in 64 bits, so a large n cannot wrap round and pass the check.
void CEnfReadStream::Require(int64_t n) const
{
    if (n < 0 || m_position + n > Length())
        throw CCorruptFileError("read past the end of the data");
}

uint32_t CEnfReadStream::ReadBigEndian(int n)
{
    Require(n);
    uint32_t value = 0;
    // Each step moves the value up one byte: 0x02 then 0x49 gives 2, then 0x249 = 585.
    for (int i = 0; i < n; ++i)
        value = (value << 8) | m_buffer[static_cast<std::size_t>(m_position++)];
    return value;
}

void CEnfReadStream::ReadBytes(void* destination, int n)
{
    Require(n);
    if (n > 0)
        std::memcpy(destination, m_buffer.data() + m_position, static_cast<std::size_t>(n));
    m_position += n;
}

// The view points into m_buffer and holds only while the buffer is unchanged. The position moves
// past the full stored length, even when the text ends earlier at a zero byte.
std::pair<int, std::string_view> CEnfReadStream::ReadStringRecord()
{
    // Records before version 583 have no encoding byte and start directly with the length.
    const int encoding = m_version < kFirstVersionWithStringEncoding ? int{kEncodingCp1252} : int{ReadU8()};
    const int length = ReadU16();
    Require(length);
    std::string_view text(reinterpret_cast<const char*>(m_buffer.data()) + m_position,
                          static_cast<std::size_t>(length));
    m_position += length;
    return {encoding, UpToNul(text)};
}

std::string CEnfReadStream::ReadString(int wantedEncoding)
{
    const auto [encoding, text] = ReadStringRecord();
    return ConvertText(text, encoding, wantedEncoding);
}

std::string CEnfReadStream::ReadStringToBuffer(std::size_t capacity)
{
    const auto [encoding, text] = ReadStringRecord();
    // Conversion comes before the cut because it can change the length: a one-byte accented letter
    // in CP1252 takes two bytes in UTF-8.
    return FitToCapacity(ConvertText(text, encoding, kEncodingUtf8), capacity);
}

std::vector<uint8_t> CEnfReadStream::ReadBlob(std::size_t capacity)
{
    const int length = ReadU16();
    Require(length);
    const auto begin = m_buffer.begin() + m_position;
    // With a stored length of 300 and a capacity of 256, 256 bytes are returned but the position
    // moves by 300, so the next field is read from the right place.
    std::vector<uint8_t> blob(begin, begin + std::min<int64_t>(length, static_cast<int64_t>(capacity)));
    m_position += length;
    return blob;
}

void CEnfReadStream::ReadIdList(std::vector<int32_t>& ids)
{
    const int count = ReadU16();
    // The whole list is checked before the resize, so a truncated one throws with ids untouched.
    Require(int64_t{count} * 4);
    ids.resize(static_cast<std::size_t>(count));
    for (auto& id : ids)
        id = ReadI32();
}

void CEnfReadStream::ReadByteVector(std::vector<uint8_t>& bytes)
{
    const int length = ReadU16();
    Require(length);
    bytes.assign(m_buffer.begin() + m_position, m_buffer.begin() + m_position + length);
    m_position += length;
}

void CEnfReadStream::Skip(int n)
{
    Require(n);
    m_position += n;
}

void CEnfReadStream::StepBack(int n)
{
    // A negative n counts as 0, so this never moves forward.
    m_position = std::max(0, m_position - std::max(0, n));
}

void CEnfReadStream::Seek(int32_t position)
{
    // The position just past the last byte is allowed; AtEnd is then true.
    if (position < 0 || position > Length())
        throw CCorruptFileError("position outside the data");
    m_position = position;
}

// ---------------------------------------------------------------- writing

CEnfWriteStream::CEnfWriteStream(std::string path) : m_path(std::move(path))
{
    m_buffer.reserve(kInitialCapacity);
}

// The source must not lie inside this stream's own buffer, as the insertion may move it.
void CEnfWriteStream::WriteBytes(const void* bytes, std::size_t length)
{
    const auto* begin = static_cast<const uint8_t*>(bytes);
    m_buffer.insert(m_buffer.end(), begin, begin + length);
}

void CEnfWriteStream::WriteString(std::string_view text, int encodingOfText)
{
    if (encodingOfText == kEncodingUtf8) {
        WriteEncodedBytes(text.data(), text.size(), kEncodingUtf8);
        return;
    }
    const std::string utf8 = DecodeToUtf8(text, encodingOfText);
    WriteEncodedBytes(utf8.data(), utf8.size(), kEncodingUtf8);
}

// The length is checked before anything is appended, so a refused text leaves no partial record.
// The field order matches what ReadStringRecord expects from version 583 on.
void CEnfWriteStream::WriteEncodedBytes(const void* bytes, std::size_t length, int encoding)
{
    if (length > kMaxField)
        throw CEnfWriteError("text longer than 65535 bytes");
    WriteU8(static_cast<uint32_t>(encoding));
    WriteU16(static_cast<uint32_t>(length));
    WriteBytes(bytes, length);
}

void CEnfWriteStream::WriteBlob(const void* bytes, std::size_t length)
{
    if (length > kMaxField)
        throw CEnfWriteError("data block longer than 65535 bytes");
    WriteU16(static_cast<uint32_t>(length));
    WriteBytes(bytes, length);
}

void CEnfWriteStream::WriteIdList(const std::vector<int32_t>& ids)
{
    if (ids.size() > kMaxField)
        throw CEnfWriteError("more than 65535 objects in one list");
    WriteU16(static_cast<uint32_t>(ids.size()));
    for (const int32_t id : ids)
        WriteI32(id);
}

// Remembers where the record starts and leaves its length as 0 for EndRecord. Only one record can
// be open, since a second call overwrites m_openRecord.
void CEnfWriteStream::BeginRecord(uint32_t tag, int32_t id)
{
    m_openRecord = Length();
    WriteU32(tag);
    WriteU16(0);
    WriteI32(id);
}

void CEnfWriteStream::EndRecord()
{
    if (m_openRecord < 0)
        return;
    const int64_t length = Length() - m_openRecord;
    if (length > static_cast<int64_t>(kMaxField))
        throw CEnfWriteError("record longer than 65535 bytes");
    // The length field follows the 4-byte tag. A 290-byte body makes a length of 300, stored as
    // 0x01 0x2C.
    const auto at = static_cast<std::size_t>(m_openRecord) + 4;
    m_buffer[at] = static_cast<uint8_t>(length >> 8);
    m_buffer[at + 1] = static_cast<uint8_t>(length);
    m_openRecord = -1;
}

bool CEnfWriteStream::SaveToFile()
{
    if (m_path.empty())
        return false;
    CReplacementFile file(m_path);
    // The steps run in order and stop at the first failure, so Commit is reached only after a
    // complete write.
    return file.Create() >= 0 && file.Write(m_buffer.data(), m_buffer.size()) && file.Commit();
}

// Only the bytes and the position are set; the reader's magic and version remain its own.
int32_t CEnfWriteStream::CopyTo(CEnfReadStream& reader) const
{
    reader.m_buffer = m_buffer;
    reader.m_position = 0;
    return Length();
}
