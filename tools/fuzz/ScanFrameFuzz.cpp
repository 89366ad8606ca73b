// Frame parameters and bytes as a scanner sends them, turned into a page:
// the first 16 bytes are the announced parameters, the next one sets how the
// rest is split into reads. The page built read by read must equal the one
// built from all bytes at once, and never exceed what was announced.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "images/ImageRecord.h"
#include "images/Scanner.h"

namespace {

int32_t Read32(const uint8_t* at)
{
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Keeps most values near the interesting range while letting the rest through.
int32_t Shape(int32_t raw, int32_t span)
{
    return (raw & 0x80000000u) ? raw : raw % span;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17)
        return 0;
    ScanFrameFormat format;
    format.format = data[0] % 3;
    static constexpr int depths[] = {1, 8, 16, 0, 4, 24};
    format.depth = depths[data[1] % 6];
    format.pixelsPerLine = Shape(Read32(data + 2), 600);
    format.bytesPerLine = Shape(Read32(data + 6), 4000);
    // Bit 0 of byte 14: an unknown height, as in hand-scanner mode.
    format.lines = (data[14] & 1) ? -1 : Shape(Read32(data + 10), 300);
    const size_t chunk = 1 + data[15] % 97;
    const bool tiny = data[16] & 1;
    const uint8_t* bytes = data + 17;
    const size_t count = size - 17;

    ImageRecord* whole = ScanFrameToImage(format, bytes, count);

    CScanFrameBuilder builder;
    ImageRecord* pieces = nullptr;
    if (builder.Begin(format)) {
        size_t at = 0;
        while (at < count) {
            const size_t take = std::min(count - at, tiny ? size_t(1) : chunk);
            if (!builder.Append(bytes + at, take))
                break;
            at += take;
        }
        pieces = builder.Finish();
    }

    if ((whole == nullptr) != (pieces == nullptr))
        std::abort();
    if (whole) {
        const int w = GetImageWidth(whole), h = GetImageHeight(whole);
        if (w != format.pixelsPerLine || w != GetImageWidth(pieces) || h != GetImageHeight(pieces))
            std::abort();
        if (format.lines > 0 && h > format.lines)
            std::abort();
        if (int64_t(h) * format.bytesPerLine > int64_t(count))
            std::abort();
        const int bits = GetImageBitCount(whole);
        if (bits != (format.depth == 1 ? 1 : 8) || bits != GetImageBitCount(pieces))
            std::abort();
        const size_t rowBytes = (size_t(w) * bits + 7) / 8;
        for (int y = 0; y < h; ++y)
            if (std::memcmp(GetImageRow(whole, y), GetImageRow(pieces, y), rowBytes) != 0)
                std::abort();
    }
    if (whole)
        DeleteImage(whole);
    if (pieces)
        DeleteImage(pieces);
    return 0;
}
