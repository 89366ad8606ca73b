/*
 * Turns uncompressed Windows bitmap files into one-page image shells and writes a shell's first
 * page back as such a file. A load reads the whole file into memory, checks its headers against
 * the real length, builds an image record from the checked parts, makes it bilevel if asked and
 * puts it in a new shell. A failing step ends the load with null, though the format code is still
 * handed out. A save derives the file header and a full-sized colour table from the record, and
 * commits the new file once the last write has succeeded.
 */
#include "images/BmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "images/ImageConvert.h"
#include "images/ImageFile.h"
#include "images/ImageInternal.h"
#include "images/ImageRecord.h"
#include "platform/ReplacementFile.h"

using namespace images_internal;

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint16_t kBmpMagic = 0x4d42;  // "BM"
// No acceptable page needs a larger file.
constexpr int64_t kMaxBmpFileSize = kMaxImageBytes + (int64_t(1) << 20);

uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p)
{
    // Each byte is widened before the shift, because a top byte of 0x80 or more moved up by 24
    // would not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// One BMP being read: the whole file and where its parts lie in it.
struct BmpFile {
    std::vector<uint8_t> buffer;
    BITMAPINFOHEADER info{};
    // The offsets count from the start of buffer and stay 0 until ParseBmp has passed its size
    // checks.
    size_t colourTableOffset = 0;
    size_t colourTableSize = 0;
    size_t bitsOffset = 0;
    int code = FORMAT_BMP;
};

// Refuses anything but a regular file within the size limit. An empty file reads successfully and
// is left for ParseBmp to reject.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBmpFileSize;
    if (ok) {
        buffer.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            // End of file before the size fstat gave counts as failure, so a file that shrinks
            // meanwhile is not taken half read.
            ok = got > 0;
            done += ok ? size_t(got) : 0;
        }
    }
    ::close(fd);
    return ok;
}

bool IsBmpBitCount(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// Checks every size the file states against the file itself before any of
// it is used; sets the code to 1025 for a compressed file.
bool ParseBmp(BmpFile& file)
{
    const uint8_t* data = file.buffer.data();
    const uint64_t size = file.buffer.size();
    // The stated file size may fall short of the real one, so trailing bytes are accepted, but it
    // may not exceed it.
    if (size < kFileHeaderSize + kInfoHeaderSize || Read16(data) != kBmpMagic || Read32(data + 2) > size)
        return false;
    // Held in 64 bits so that adding a large stated header size below cannot wrap round and pass
    // the check.
    const uint64_t bitsOffset = Read32(data + 10);
    const uint64_t infoSize = Read32(data + kFileHeaderSize);
    if (infoSize < kInfoHeaderSize || kFileHeaderSize + infoSize > bitsOffset || bitsOffset >= size)
        return false;
    // Copied out because the header starts at byte 14, which is not aligned for the structure's
    // 32-bit fields. A longer header is accepted, but its extra bytes are ignored.
    std::memcpy(&file.info, data + kFileHeaderSize, kInfoHeaderSize);
    const BITMAPINFOHEADER& info = file.info;
    if (info.biCompression != 0) {
        file.code = FORMAT_BMP_COMPRESSED;
        return false;
    }
    // Top-down files (negative height) are refused.
    if (!IsBmpBitCount(info.biBitCount) || info.biWidth < 1 || info.biHeight < 1 ||
        info.biWidth > kMaxImageSide || info.biHeight > kMaxImageSide)
        return false;
    const uint64_t bitsSize = uint64_t(StrideFor(info.biWidth, info.biBitCount)) * uint64_t(info.biHeight);
    // bitsOffset is known to be below size here, so the subtraction cannot wrap.
    if (bitsSize > size - bitsOffset)
        return false;
    file.colourTableOffset = size_t(kFileHeaderSize + infoSize);
    // The table is taken to be everything between header and pixels. With a 40-byte header and
    // pixels at 62 that is 62 - 54 = 8 bytes, just the two entries a bilevel page needs.
    file.colourTableSize = size_t(bitsOffset - file.colourTableOffset);
    file.bitsOffset = size_t(bitsOffset);
    // Depths with a palette need its first two entries to tell ink from paper.
    return info.biBitCount > 8 || file.colourTableSize >= 2 * sizeof(RGBQUAD);
}

ImageRecord* BmpToImage(const BmpFile& file)
{
    const uint8_t* data = file.buffer.data();
    const auto* palette = file.colourTableSize >= 2 * sizeof(RGBQUAD)
                              ? reinterpret_cast<const RGBQUAD*>(data + file.colourTableOffset)
                              : nullptr;
    return ImageFromDib(&file.info, palette, data + file.bitsOffset, file.buffer.size() - file.bitsOffset);
}

// Keeps a bilevel page, thresholds a grey one; false for other kinds.
bool BmpToBilevel(ImageRecord* record)
{
    const int kind = GetImageKind(record);
    if (kind == IMAGE_BILEVEL)
        return true;
    if (kind != IMAGE_GREY)
        return false;
    return ImageToBilevel(record, ComputeAutoThreshold(record)) == IMAGE_OK;
}

ImageShell* LoadBmpShell(const char* path, int* code, bool bilevel)
{
    BmpFile file;
    const bool parsed = path && ReadWholeFile(path, file.buffer) && ParseBmp(file);
    // Set before the failure return so that the caller can tell a compressed file from other
    // failures. An unreadable path also yields FORMAT_BMP, so success shows in the returned
    // pointer, not in the code.
    if (code)
        *code = file.code;
    if (!parsed)
        return nullptr;
    ImagePtr record(BmpToImage(file));
    if (!record || (bilevel && !BmpToBilevel(record.get())))
        return nullptr;
    ShellPtr shell(NewShell());
    // The record is passed without being released, so this function still frees it on return.
    if (!shell || PutInShell(shell.get(), record.get()) != IMAGE_OK)
        return nullptr;
    return shell.release();
}

// The 14-byte file header for a record's header.
void PrepareBmpHeader(const BITMAPINFOHEADER& info, uint8_t fileHeader[kFileHeaderSize],
                      uint32_t& colourTableBytes, uint64_t& bitsBytes)
{
    // The table has room for every index the depth allows: 8 bytes for 1 bit, 64 for 4 bits, 1024
    // for 8 bits.
    colourTableBytes = info.biBitCount <= 8 ? 4u << info.biBitCount : 0;
    bitsBytes = uint64_t(StrideFor(info.biWidth, info.biBitCount)) * uint64_t(info.biHeight);
    const uint32_t bitsOffset = uint32_t(kFileHeaderSize + info.biSize + colourTableBytes);
    std::memset(fileHeader, 0, kFileHeaderSize);
    Put16(fileHeader, kBmpMagic);
    Put32(fileHeader + 2, uint32_t(bitsOffset + bitsBytes));
    Put32(fileHeader + 10, bitsOffset);
}

bool WriteBmpData(CReplacementFile& out, const ImageRecord* record)
{
    const BITMAPINFOHEADER& info = *record->header;
    uint8_t fileHeader[kFileHeaderSize];
    uint32_t colourTableBytes = 0;
    uint64_t bitsBytes = 0;
    PrepareBmpHeader(info, fileHeader, colourTableBytes, bitsBytes);
    // The record's palette may hold fewer entries than the file's table.
    std::vector<uint8_t> colourTable(colourTableBytes, 0);
    // Missing entries stay zero, which is black: an 8-bit record with 16 entries fills 64 bytes
    // and leaves 960 zero. Surplus entries are cut off.
    const size_t paletteBytes = std::min<size_t>(colourTableBytes, 4 * size_t(PaletteEntryCount(&info)));
    if (paletteBytes > 0)
        std::memcpy(colourTable.data(), GetImagePalette(record), paletteBytes);
    // The order must match the offsets in the file header. The pixels go out as one block, so the
    // record's rows must be packed at the stride StrideFor gives.
    return out.Write(fileHeader, kFileHeaderSize) && out.Write(&info, info.biSize) &&
           (colourTable.empty() || out.Write(colourTable.data(), colourTable.size())) &&
           out.Write(record->pixels, size_t(bitsBytes));
}

}  // namespace

ImageShell* LoadBmp(const char* path, int* code)
{
    return LoadBmpShell(path, code, false);
}

ImageShell* LoadBmpBilevel(const char* path, int* code)
{
    return LoadBmpShell(path, code, true);
}

int SaveBmp(const char* path, const ImageShell* shell)
{
    const ImageRecord* record = GetShellImage(shell, 0);
    if (!path || !record || !record->header)
        return IMAGE_BAD_ARGUMENT;
    CReplacementFile out(path);
    // A failed Create or write returns before Commit is reached.
    if (out.Create() < 0 || !WriteBmpData(out, record) || !out.Commit())
        return IMAGE_BMP_WRITE;
    return IMAGE_OK;
}
