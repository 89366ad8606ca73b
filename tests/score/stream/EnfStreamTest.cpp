/*
 * Exercises the byte layout that CEnfWriteStream produces and CEnfReadStream takes back, along
 * with saving and loading on disk. Numbers are big-endian; a string is an encoding byte, a 16-bit
 * length and the text; a record opens with a 4-byte tag, a 16-bit length and a 4-byte id. The
 * reader is given a version that selects the layout, and text comes out as UTF-8 unless another
 * code page is asked for. A read beyond the data throws CCorruptFileError, and a field too long
 * for its 16-bit length throws CEnfWriteError.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "score/stream/EnfStream.h"
#include "support/TestSupport.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

} // namespace

TEST(EnfWriteStream, StringRecordIsUtf8WithEncodingByte)
{
    CEnfWriteStream out;
    out.WriteString("abc");
    EXPECT_EQ(out.Bytes(), Bytes({0x03, 0x00, 0x03, 'a', 'b', 'c'}));

    // A code-page-1252 text is stored as UTF-8 too.
    CEnfWriteStream fromCodePage;
    // The second argument names the encoding of the input: 1 is code page 1252, where the single
    // byte E9 becomes C3 A9 in UTF-8.
    fromCodePage.WriteString("\xE9", 1);
    EXPECT_EQ(fromCodePage.Bytes(), Bytes({0x03, 0x00, 0x02, 0xC3, 0xA9}));
}

TEST(EnfWriteStream, RecordLengthCountsItsHeader)
{
    CEnfWriteStream out;
    std::vector<uint8_t> filler(100, 0);
    out.WriteBytes(filler.data(), filler.size());
    out.BeginRecord(0x6D656173, 7);
    std::vector<uint8_t> body(20, 0xAA);
    out.WriteBytes(body.data(), body.size());
    out.EndRecord();
    ASSERT_EQ(out.Length(), 130);
    const auto& bytes = out.Bytes();
    EXPECT_EQ(bytes[100], 'm');
    EXPECT_EQ(bytes[104], 0x00);
    // The length is 10 header bytes plus 20 body bytes, stored at offsets 104 and 105; the 100
    // filler bytes before the record are not counted.
    EXPECT_EQ(bytes[105], 30);
    EXPECT_EQ(bytes[109], 7);
}

TEST(EnfWriteStream, OversizedFieldsFailInsteadOfWrapping)
{
    CEnfWriteStream out;
    out.BeginRecord(0x73797374, 1);
    std::vector<uint8_t> body(65526, 0);
    out.WriteBytes(body.data(), body.size()); // 65536 bytes with the header
    EXPECT_THROW(out.EndRecord(), CEnfWriteError);

    CEnfWriteStream texts;
    EXPECT_THROW(texts.WriteString(std::string(65536, 'x')), CEnfWriteError);
    texts.WriteString(std::string(65535, 'x'));
    // 65535 is the largest length that fits. The total is that text plus 3 header bytes, which
    // also shows that the rejected string left nothing behind.
    EXPECT_EQ(texts.Length(), 65538);
    EXPECT_THROW(texts.WriteIdList(std::vector<int32_t>(65536, 1)), CEnfWriteError);
}

TEST(EnfReadStream, StringRecordsByVersion)
{
    struct Case {
        const char* name;
        uint16_t version;
        std::vector<uint8_t> bytes;
        std::string text;
        int32_t endPosition;
    };
    const Case cases[] = {
        {"582 has no encoding byte", 582, Bytes({0x00, 0x02, 'h', 'i'}), "hi", 4},
        {"583 has one", 583, Bytes({0x03, 0x00, 0x02, 'h', 'i'}), "hi", 5},
        {"code page 1252 becomes UTF-8", 583, Bytes({0x01, 0x00, 0x01, 0xE9}), "\xC3\xA9", 4},
        {"code page 932 is kept as UTF-8", 584, Bytes({0x02, 0x00, 0x02, 0x82, 0xA0}),
         "\xE3\x81\x82", 5},
        {"text ends at a zero byte", 585, Bytes({0x03, 0x00, 0x04, 'a', 0, 'b', 'c'}), "a", 7},
        {"unknown encoding converts to nothing", 585, Bytes({0x09, 0x00, 0x01, 'a'}), "", 4},
    };
    for (const auto& c : cases) {
        CEnfReadStream in(c.bytes, c.version);
        EXPECT_EQ(in.ReadString(), c.text) << c.name;
        // The whole stored text is consumed even where the result is shorter: the zero-byte case
        // ends at 3 + 4 = 7.
        EXPECT_EQ(in.Position(), c.endPosition) << c.name;
    }
}

TEST(EnfReadStream, Cp932TextReadForCodePage1252GetsTheDefaultCharacter)
{
    CEnfReadStream in(Bytes({0x02, 0x00, 0x03, 'a', 0x82, 0xA0}), 585);
    // The bytes 82 A0 are one character in code page 932; code page 1252 has no match for it, so a
    // single question mark comes out.
    EXPECT_EQ(in.ReadString(1), "a?");
}

TEST(EnfReadStream, FixedBufferTakesTheCapacityButSkipsTheWholeText)
{
    std::vector<uint8_t> bytes = Bytes({0x03, 0x00, 20});
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<uint8_t>('a' + i));
    bytes.push_back(0x42);
    CEnfReadStream in(bytes, 585);
    EXPECT_EQ(in.ReadStringToBuffer(12), "abcdefghijk"); // 11 characters and the terminator
    // 3 header bytes plus all 20 text bytes, so the next field is read from its proper place.
    EXPECT_EQ(in.Position(), 23);
    EXPECT_EQ(in.ReadU8(), 0x42);

    CEnfReadStream blob(Bytes({0x00, 0x04, 1, 2, 3, 4, 9}), 585);
    // A blob has a 16-bit length and no encoding byte; the two bytes beyond the limit of 2 are
    // skipped.
    EXPECT_EQ(blob.ReadBlob(2), Bytes({1, 2}));
    EXPECT_EQ(blob.ReadU8(), 9);
}

TEST(EnfReadStream, EveryReadPastTheDataIsACorruptFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        void (*read)(CEnfReadStream&);
    };
    // Each entry stops short at a different point. The blob claims 65535 bytes and has one, and
    // asking for only 10 does not excuse it; the id list claims two 4-byte ids and has one.
    const Case cases[] = {
        {"number", Bytes({0x01, 0x02, 0x03}), [](CEnfReadStream& s) { s.ReadU32(); }},
        {"string length", Bytes({0x03, 0x00}), [](CEnfReadStream& s) { s.ReadString(); }},
        {"string text", Bytes({0x03, 0x00, 0x05, 'a'}), [](CEnfReadStream& s) { s.ReadString(); }},
        {"blob", Bytes({0xFF, 0xFF, 0x00}), [](CEnfReadStream& s) { s.ReadBlob(10); }},
        {"id list", Bytes({0x00, 0x02, 0, 0, 0, 1}),
         [](CEnfReadStream& s) {
             std::vector<int32_t> ids;
             s.ReadIdList(ids);
         }},
        {"byte vector", Bytes({0x00, 0x09}),
         [](CEnfReadStream& s) {
             std::vector<uint8_t> v;
             s.ReadByteVector(v);
         }},
        {"skip", Bytes({0x00}), [](CEnfReadStream& s) { s.Skip(2); }},
        {"raw bytes", Bytes({0x00}),
         [](CEnfReadStream& s) {
             uint8_t raw[4];
             s.ReadBytes(raw, 4);
         }},
    };
    for (const auto& c : cases) {
        CEnfReadStream in(c.bytes, 585);
        EXPECT_THROW(c.read(in), CCorruptFileError) << c.name;
    }
}

TEST(EnfStream, InMemoryCopyReadsAsCurrentVersion)
{
    CEnfWriteStream out;
    out.BeginRecord(0x73636F72, 42);
    out.WriteString("caf\xC3\xA9");
    out.WriteIdList({5, -1});
    out.EndRecord();
    CEnfReadStream in(out, nullptr);
    EXPECT_EQ(in.Version(), kNewestEnfVersion);
    EXPECT_EQ(in.Magic(), kEnfMagic);
    EXPECT_TRUE(in.Path().empty());
    EXPECT_EQ(in.ReadU32(), 0x73636F72u);
    // The record starts at offset 0 here, so its length equals that of the stream.
    EXPECT_EQ(in.ReadU16(), out.Length());
    EXPECT_EQ(in.ReadI32(), 42);
    EXPECT_EQ(in.ReadString(), "caf\xC3\xA9");
    std::vector<int32_t> ids;
    in.ReadIdList(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, -1}));
    EXPECT_TRUE(in.AtEnd());
}

TEST(EnfStream, SaveReplacesTheFileWholeAndLoadReadsIt)
{
    CTempFolder folder;
    const std::string path = folder.File("score.enf");
    // The old content is longer than the 6 new bytes, so a save that only wrote over its start
    // would leave a tail.
    WriteFileBytes(path, Bytes({9, 9, 9, 9, 9, 9, 9, 9}));

    CEnfWriteStream out(path);
    out.WriteU32(kEnfMagic);
    out.WriteU16(585);
    ASSERT_TRUE(out.SaveToFile());
    EXPECT_EQ(ReadFileBytes(path), out.Bytes());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    CEnfReadStream in(path, nullptr);
    ASSERT_TRUE(in.LoadFile());
    in.ReadFileHeader();
    EXPECT_EQ(in.Magic(), kEnfMagic);
    EXPECT_EQ(in.Version(), 585);

    CEnfReadStream missing(folder.File("none.enf"), nullptr);
    EXPECT_FALSE(missing.LoadFile());
    EXPECT_EQ(missing.Length(), 0);
}

TEST(EnfStream, FailedSaveLeavesTheOldFile)
{
    CTempFolder folder;
    const std::string path = folder.File("score.enf");
    const auto old = Bytes({1, 2, 3});
    WriteFileBytes(path, old);

    // A file size limit makes the write of the new content fail half-way.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    // Going over the limit raises SIGXFSZ, whose default action ends the process; when it is
    // ignored, the write returns an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CEnfWriteStream out(path);
    std::vector<uint8_t> body(4096, 0x55);
    out.WriteBytes(body.data(), body.size());
    const bool ok = out.SaveToFile();
    // The limit holds for the whole process, so it is lifted before the checks and before later
    // tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}
