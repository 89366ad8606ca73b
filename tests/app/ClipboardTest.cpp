// Bitmaps on the clipboard: a device-independent bitmap's header and pixel
// rows become an image; bytes that make none leave the clipboard alone.

#include "AppFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/ui/ShellUtilities.h"

namespace {

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int n = 0; n < 4; ++n)
        bytes[at + static_cast<size_t>(n)] = static_cast<uint8_t>(value >> (8 * n));
}

// A 2 x 2 bitmap of 24 bits, rows bottom up, each padded to 8 bytes.
std::vector<uint8_t> Header(uint32_t size = 40)
{
    std::vector<uint8_t> header(40, 0);
    Put32(header, 0, size);
    Put32(header, 4, 2);
    Put32(header, 8, 2);
    header[12] = 1;  // planes
    header[14] = 24; // bits per pixel
    return header;
}

const std::vector<uint8_t> kPixels = {
    // bottom row: blue, green (bytes blue, green, red)
    255, 0, 0, 0, 255, 0, 0, 0,
    // top row: red, white
    0, 0, 255, 255, 255, 255, 0, 0};

} // namespace

TEST_F(AppTest, ABitmapsHeaderAndRowsReachTheClipboardAsAnImage)
{
    const std::vector<uint8_t> header = Header();
    ASSERT_TRUE(SetClipboardDib(header.data(), header.size(), kPixels.data(), kPixels.size()));
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
}

TEST_F(AppTest, BytesThatMakeNoBitmapLeaveTheClipboardAsItWas)
{
    SetClipboardText("kept");
    const std::vector<uint8_t> header = Header();
    const std::vector<uint8_t> tooLong = Header(41); // names more header than there is
    const std::vector<uint8_t> tiny(11, 0);
    std::vector<uint8_t> noPlanes = Header();
    Put32(noPlanes, 4, 0x40000000); // an absurd width
    struct Case {
        const char* name;
        const std::vector<uint8_t>& header;
        size_t pixels;
    };
    const Case cases[] = {
        {"size word past the header", tooLong, kPixels.size()},
        {"shorter than any header", tiny, kPixels.size()},
        {"absurd width for the pixels", noPlanes, kPixels.size()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(SetClipboardDib(c.header.data(), c.header.size(), kPixels.data(), c.pixels)) << c.name;
        EXPECT_EQ(GetClipboardText(), "kept") << c.name;
    }
    EXPECT_FALSE(SetClipboardDib(nullptr, 40, kPixels.data(), kPixels.size()));
    EXPECT_FALSE(SetClipboardDib(header.data(), header.size(), nullptr, 16));
    EXPECT_EQ(GetClipboardText(), "kept");
}
