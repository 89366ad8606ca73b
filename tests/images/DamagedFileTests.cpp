// Damaged and hostile files: every one is refused cleanly, nothing is read
// past a buffer and no size a file states is allocated on trust.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ImageTestSupport.h"
#include "images/BmpFile.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "support/TestSupport.h"

namespace {

// Overwrites four bytes in place, lowest first, whatever the byte order of the machine. The vector
// must already reach to at + 4.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// Loads through every file-level entry; all must refuse.
void ExpectRefused(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what)
{
    SCOPED_TRACE(what);
    WriteFileBytes(path, bytes);
    int code = 0;
    // The owning pointer frees the shell if a damaged file is loaded after all, so a failing case
    // does not leak.
    EXPECT_EQ(ShellPtr(LoadImageShell(path.c_str(), &code)), nullptr);
    EXPECT_EQ(ShellPtr(LoadImageShellBilevel(path.c_str(), 0, &code)), nullptr);
    int count = 0;
    // Failures come back as negative numbers in place of a result, so any of them will do here.
    EXPECT_LT(GetImageFilePageCount(path.c_str(), &count), 0);
}

// The sound file that the cases below damage. Its 37 pixels need 5 bytes, padded to 8 a row, which
// with 11 rows gives the 88 bytes of bits.
std::vector<uint8_t> ValidBilevelBmp()
{
    std::vector<uint8_t> bits(size_t(8 * 11), 0x5a);
    return MakeBmp(1, 37, 11, {0x000000, 0xffffff}, bits);
}

TEST(DamagedBmp, RefusedForEveryBadSize)
{
    CTempFolder folder;
    const std::string path = folder.File("bad.bmp");
    const std::vector<uint8_t> good = ValidBilevelBmp();
    WriteFileBytes(path, good);
    int code = 0;
    // The undamaged file has to load; otherwise the refusals below would prove nothing.
    ASSERT_NE(ShellPtr(LoadBmp(path.c_str(), &code)), nullptr);

    // Tries each length from the empty file to one byte short of the whole, so the cut falls once
    // at every place in the headers, the palette and the rows.
    for (size_t length = 0; length < good.size(); ++length)
        ExpectRefused(path, std::vector<uint8_t>(good.begin(), good.begin() + long(length)),
                      "cut at " + std::to_string(length));

    using Change = std::function<void(std::vector<uint8_t>&)>;
    // Each change overwrites one header field: 2 is the file size, 10 the offset of the bits, 14
    // the size of the info header, 18 the width, 22 the height and 28 the bits per pixel. A width
    // of 1000 needs 128 bytes a row, 1408 in all, where the file has 88. Offsets 54 and 58 leave
    // room for no colour or only one, where two are needed.
    const struct {
        const char* what;
        // Negative sizes are written as their unsigned bit pattern, which a reader of the signed
        // field sees as -37 or -11.
        Change change;
    } cases[] = {
        {"bfSize one past the file", [](auto& b) { Put32(b, 2, uint32_t(b.size() + 1)); }},
        {"bits offset at the end", [](auto& b) { Put32(b, 10, uint32_t(b.size())); }},
        {"bits offset inside the header", [](auto& b) { Put32(b, 10, 20); }},
        {"bits offset absurd", [](auto& b) { Put32(b, 10, 0xffffffffu); }},
        {"info header too small", [](auto& b) { Put32(b, 14, 12); }},
        {"info header absurd", [](auto& b) { Put32(b, 14, 0xfffffff0u); }},
        {"zero width", [](auto& b) { Put32(b, 18, 0); }},
        {"negative width", [](auto& b) { Put32(b, 18, uint32_t(-37)); }},
        {"top-down", [](auto& b) { Put32(b, 22, uint32_t(-11)); }},
        {"zero height", [](auto& b) { Put32(b, 22, 0); }},
        {"huge width", [](auto& b) { Put32(b, 18, 0x7fffffff); }},
        {"huge height", [](auto& b) { Put32(b, 22, 0x7fffffff); }},
        {"rows beyond the file", [](auto& b) { Put32(b, 18, 1000); }},
        {"two bits per pixel", [](auto& b) { Put16(b, 28, 2); }},
        {"no bit count", [](auto& b) { Put16(b, 28, 0); }},
        {"colour table missing", [](auto& b) { Put32(b, 10, 54); }},
        {"one colour entry", [](auto& b) { Put32(b, 10, 58); }},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so that exactly one field is wrong at a time.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        ExpectRefused(path, bytes, c.what);
    }

    // Huge but self-consistent sizes stop at the page limit before allocating.
    std::vector<uint8_t> wide = MakeBmp(24, kMaxImageSide + 1, 1, {}, std::vector<uint8_t>(16));
    ExpectRefused(path, wide, "wider than any page");
}

// A little-endian TIFF of one uncompressed strip, written byte by byte so
// that every field can lie.
struct RawTiff {
    // The defaults describe a readable picture: 8 pixels are one byte a row, and two rows match
    // the two bytes of data. A case changes a field without changing the data, which is how the
    // file comes to lie.
    uint32_t width = 8, height = 2, bitsPerSample = 1, samplesPerPixel = 1, compression = 1;
    uint32_t stripOffset = 0, stripBytes = 0;  // 0: the real ones
    uint32_t tileWidth = 0;                    // non-zero: a tiled file
    std::vector<uint8_t> data = std::vector<uint8_t>(2, 0xff);

    // Lays the file out as an 8-byte header, the pixel data and then the directory. The header's
    // offset to the directory is filled in last, when its place is known.
    std::vector<uint8_t> Bytes() const
    {
        struct Entry {
            uint16_t tag, type;
            uint32_t value;
        };
        const uint32_t dataOffset = 8;
        std::vector<Entry> entries = {
            {256, 4, width},
            {257, 4, height},
            {258, 3, bitsPerSample},
            {259, 3, compression},
            {262, 3, 0},
            {tileWidth ? uint16_t(322) : uint16_t(273), 4, stripOffset ? stripOffset : dataOffset},
            {277, 3, samplesPerPixel},
            {278, 4, height},
            {279, 4, stripBytes ? stripBytes : uint32_t(data.size())},
        };
        // The indexes refer to the list above: 5 is the strip offset, replaced by the tile width,
        // and 8 is the strip byte count. Adding or moving an entry there means changing them here.
        if (tileWidth) {
            entries[5] = {322, 4, tileWidth};
            entries.push_back({323, 4, tileWidth});
            entries.push_back({324, 4, dataOffset});
            entries.push_back({325, 4, uint32_t(data.size())});
            entries.erase(entries.begin() + 8);  // no strip byte counts
        }
        std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), data.begin(), data.end());
        // TIFF wants a directory to begin at an even offset, so odd data gets a filler byte.
        if (bytes.size() % 2)
            bytes.push_back(0);
        Put32(bytes, 4, uint32_t(bytes.size()));
        const size_t ifd = bytes.size();
        // Two bytes for the number of entries, 12 for each and 4 for the offset of the next
        // directory, which stays 0 as there is only one page. With nine entries that is 114 bytes.
        bytes.resize(ifd + 2 + 12 * entries.size() + 4, 0);
        Put16(bytes, ifd, uint16_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t at = ifd + 2 + 12 * i;
            Put16(bytes, at, entries[i].tag);
            Put16(bytes, at + 2, entries[i].type);
            // Each field holds a single value, which is small enough to stand in the entry itself
            // instead of behind an offset.
            Put32(bytes, at + 4, 1);
            // Type 3 is a 16-bit value, which takes the first two of the four value bytes; the
            // other two keep the zeros from the resize.
            if (entries[i].type == 3)
                Put16(bytes, at + 8, uint16_t(entries[i].value));
            else
                Put32(bytes, at + 8, entries[i].value);
        }
        return bytes;
    }
};

TEST(DamagedTiff, StatedSizesAndLayoutsAreChecked)
{
    CTempFolder folder;
    const std::string path = folder.File("raw.tif");
    WriteFileBytes(path, RawTiff{}.Bytes());
    int code = 0;
    ShellPtr good(LoadImageShell(path.c_str(), &code));
    ASSERT_NE(good, nullptr);  // the builder itself makes a readable file
    EXPECT_TRUE(PixelSet(GetShellImage(good.get(), 0), 0, 0));  // WhiteIsZero: 1 is ink

    // Each case starts from the readable defaults and changes only what its name says. A height of
    // 200 asks for 200 bytes from a strip of 2, and a grey page of 40000 by 40000 would take 1.6
    // billion bytes, though the file itself stays tiny.
    const struct {
        const char* what;
        RawTiff tiff;
    } cases[] = {
        {"zero width", [] { RawTiff t; t.width = 0; return t; }()},
        {"zero height", [] { RawTiff t; t.height = 0; return t; }()},
        {"width above the limit", [] { RawTiff t; t.width = uint32_t(kMaxImageSide) + 1; return t; }()},
        {"height 4 billion", [] { RawTiff t; t.height = 0xffffffffu; return t; }()},
        {"bilevel page over the byte limit", [] { RawTiff t; t.width = t.height = 60000; return t; }()},
        {"grey page over the byte limit", [] { RawTiff t; t.width = t.height = 40000; t.bitsPerSample = 8; return t; }()},
        {"16 bits per sample", [] { RawTiff t; t.bitsPerSample = 16; return t; }()},
        {"4 bits per sample", [] { RawTiff t; t.bitsPerSample = 4; return t; }()},
        {"five samples", [] { RawTiff t; t.bitsPerSample = 8; t.samplesPerPixel = 5; return t; }()},
        {"bilevel with two samples", [] { RawTiff t; t.samplesPerPixel = 2; return t; }()},
        {"strip beyond the file", [] { RawTiff t; t.stripOffset = 0x7ffffff0; return t; }()},
        {"strip shorter than its rows", [] { RawTiff t; t.height = 200; return t; }()},
        {"unknown compression", [] { RawTiff t; t.compression = 60000; return t; }()},
        {"tiled", [] { RawTiff t; t.tileWidth = 16; t.width = t.height = 16; return t; }()},
    };
    for (const auto& c : cases)
        ExpectRefused(path, c.tiff.Bytes(), c.what);
}

TEST(DamagedTiff, TruncatedAnywhereIsRefused)
{
    CTempFolder folder;
    const std::string source = folder.File("source.tif");
    // A bilevel and a grey page go into one file, so the cuts meet two kinds of picture and more
    // than one directory.
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, 64, 24);
    FillPattern(bilevel.get(), 2);
    ImagePtr grey = MakeImage(IMAGE_GREY, 9, 7);
    FillPattern(grey.get(), 3);
    // Each way of packing puts different bytes in the strips, so all the cuts are repeated for
    // each of the three.
    for (int code : {FORMAT_TIFF_NONE, FORMAT_TIFF_LZW, FORMAT_TIFF_PACKBITS}) {
        const ImageRecord* pages[] = {bilevel.get(), grey.get()};
        ASSERT_EQ(SaveImages(source.c_str(), pages, 2, code), IMAGE_OK);
        const std::vector<uint8_t> good = ReadFileBytes(source);
        const std::string path = folder.File("cut.tif");
        for (size_t length = 0; length < good.size(); ++length) {
            WriteFileBytes(path, std::vector<uint8_t>(good.begin(), good.begin() + long(length)));
            int loaded = 0;
            ShellPtr shell(LoadImageShell(path.c_str(), &loaded));
            // No cut may yield a shell with just the pages that are still whole. ASSERT ends the
            // test at the first failing length, which keeps one fault from filling the log with a
            // message for each cut.
            ASSERT_EQ(shell, nullptr) << "code " << code << " cut at " << length;
        }
    }
}

}  // namespace
