// The page pre-pass of the text recogniser on an arbitrary 1-bit page with
// arbitrary stave geometry: regions, glyphs, reading, net check and lines, then
// the readers of one rectangle.
#include <cstddef>
#include <cstdint>

#include "recognition/engine/GlyphImage.h"
#include "recognition/run/StaveTable.h"
#include "recognition/text/TextRecognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 16))
        return 0;
    const int width = 16 + data[0] * 2, height = 16 + data[1] * 2;
    const int staves = data[2] % 5;
    size_t at = 3;
    CStaveTable table;
    for (int s = 0; s < staves && at + 6 <= size; ++s) {
        CStaveRecord& r = table.records[size_t(table.count++)];
        r.sampleCount = 2;
        for (int c = 0; c < 2; ++c) {
            r.samples[c].x = int8_t(data[at++]) * 4;
            r.samples[c].lineCount = data[at++] % 14;  // past the 12 lines a cut holds
            const int top = data[at++] * 2;
            for (int l = 0; l < kMaxCutLines; ++l)
                r.samples[c].lineY[l] = top + l * 6;
        }
    }
    CImage page(width, height);
    for (int y = 0; y < height && at < size; ++y)
        for (int x = 0; x < width && at < size; x += 8, ++at)
            for (int b = 0; b < 8; ++b)
                if (data[at] & (0x80 >> b))
                    page.SetBit(x + b, y, true);
    CTextRecognizer text(nullptr, nullptr);
    text.RecognizePage(page, table, nullptr);
    const LTRBRect rect{int(data[3]) - 20, int(data[4]) - 20, int(data[3]) + int(data[5]), int(data[4]) + int(data[6])};
    text.RecognizeRegion(page, rect);
    text.ReadDigitInRect(page, rect);
    text.ReadNumberInRect(page, rect);
    return 0;
}
