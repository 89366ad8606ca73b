/*
 * Translates a LOGFONT to and from its fixed 60-byte image. Both directions use the same field
 * order: five numbers, eight single bytes, then the face name. Applying an image starts from the
 * font's own image and lays the given bytes over it, which is how a short image leaves later
 * fields as they were.
 */
#include "platform/LogFont.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"

namespace {

constexpr std::size_t kNumberCount = 5;
constexpr std::size_t kByteFieldsAt = kNumberCount * 4;
constexpr std::size_t kFaceAt = kByteFieldsAt + 8;
// 20 bytes of numbers and 8 single bytes put the face at offset 28; its 32 bytes end at 60.
static_assert(kFaceAt + kLogFontFaceCapacity == kLogFontImageSize);

} // namespace

LOGFONT DefaultLogFont()
{
    LOGFONT font;
    font.lfHeight = 10;
    font.lfFaceName = "Times New Roman";
    return font;
}

void SetLogFontFaceName(LOGFONT& font, std::string_view utf8)
{
    font.lfFaceName = FitToCapacity(utf8, kLogFontFaceCapacity);
}

LogFontImage LogFontToImage(const LOGFONT& font)
{
    LogFontImage image{};
    const int32_t numbers[kNumberCount] = {font.lfHeight, font.lfWidth, font.lfEscapement,
                                           font.lfOrientation, font.lfWeight};
    for (std::size_t i = 0; i < kNumberCount; ++i) {
        // The unsigned form makes the shifts well defined for negative numbers: -12 is stored as
        // F4 FF FF FF.
        const auto value = static_cast<uint32_t>(numbers[i]);
        for (std::size_t b = 0; b < 4; ++b)
            image[i * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    const uint8_t bytes[8] = {font.lfItalic,     font.lfUnderline,     font.lfStrikeOut,
                              font.lfCharSet,    font.lfOutPrecision,  font.lfClipPrecision,
                              font.lfQuality,    font.lfPitchAndFamily};
    std::copy(std::begin(bytes), std::end(bytes), image.begin() + kByteFieldsAt);
    const std::string face = EncodeFromUtf8(font.lfFaceName, kEncodingCp1252);
    // At most 31 bytes are copied. The image began zeroed, so the name is followed by at least one
    // zero.
    std::copy_n(face.begin(), std::min(face.size(), kLogFontFaceCapacity - 1),
                image.begin() + kFaceAt);
    return image;
}

void ApplyLogFontImage(LOGFONT& font, const uint8_t* bytes, std::size_t size)
{
    LogFontImage image = LogFontToImage(font);
    // A 22-byte image, for example, replaces the five numbers, lfItalic and lfUnderline. Bytes
    // beyond 60 are ignored.
    if (bytes && size > 0)
        std::memcpy(image.data(), bytes, std::min(size, kLogFontImageSize));
    // Ends the face name even when the given bytes fill the whole field.
    image[kLogFontImageSize - 1] = 0;

    int32_t* numbers[kNumberCount] = {&font.lfHeight, &font.lfWidth, &font.lfEscapement,
                                      &font.lfOrientation, &font.lfWeight};
    for (std::size_t i = 0; i < kNumberCount; ++i) {
        uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b)
            value |= static_cast<uint32_t>(image[i * 4 + b]) << (8 * b);
        *numbers[i] = static_cast<int32_t>(value);
    }
    uint8_t* fields[8] = {&font.lfItalic,   &font.lfUnderline,    &font.lfStrikeOut,
                          &font.lfCharSet,  &font.lfOutPrecision, &font.lfClipPrecision,
                          &font.lfQuality,  &font.lfPitchAndFamily};
    for (std::size_t i = 0; i < 8; ++i)
        *fields[i] = image[kByteFieldsAt + i];
    const std::string_view face(reinterpret_cast<const char*>(image.data()) + kFaceAt,
                                kLogFontFaceCapacity);
    // Only the part before the first zero is decoded, so leftover bytes after the terminator don't
    // enter the name.
    SetLogFontFaceName(font, DecodeToUtf8(UpToNul(face), kEncodingCp1252));
}
