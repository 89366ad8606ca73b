#pragma once
// A font description in the layout that stored files and the profile use:
// five 32-bit numbers, eight bytes and a face name of at most 31 bytes in
// code page 1252 (32 with its terminator). The face name is UTF-8 in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName;

    bool operator==(const LOGFONT&) const = default;
};

constexpr std::size_t kLogFontFaceCapacity = 32;
constexpr std::size_t kLogFontImageSize = 60;

using LogFontImage = std::array<uint8_t, kLogFontImageSize>;

// Height 10, every other number 0, face "Times New Roman".
LOGFONT DefaultLogFont();

// Sets the face name, cut to fit its 32-byte field.
void SetLogFontFaceName(LOGFONT& font, std::string_view utf8);

// The 60-byte image: numbers little-endian, the face name in code page 1252
// (characters without a 1252 form become '?'), zero-padded.
LogFontImage LogFontToImage(const LOGFONT& font);

// Copies up to 60 bytes of an image over the font; a shorter image changes
// only the fields it covers. The face field's last byte counts as zero.
void ApplyLogFontImage(LOGFONT& font, const uint8_t* bytes, std::size_t size);
