// The page pre-pass of the text recogniser on an arbitrary 1-bit page with
// arbitrary stave geometry: regions, glyphs, reading, net check and lines, then
// the readers of one rectangle. The input's tail gives the net step glyph items
// and net symbols of its own (the built-in engine has no text-symbol net yet).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/TextRecognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 16))
        return 0;
    // Records of 9 bytes from the end: an item or a net symbol each.
    const size_t netBytes = std::min<size_t>(size / 4 / 9, 24) * 9;
    const uint8_t* net = data + size - netBytes;
    size -= netBytes;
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

    CTextRecognizer check(nullptr, nullptr);
    for (size_t k = 0; k + 9 <= netBytes; k += 9) {
        const uint8_t* r = net + k;
        const int x = (r[1] | (r[2] & 1) << 8) - 20, y = (r[3] | (r[2] & 2) << 7) - 20;
        const int w = r[4] % 64, h = r[5] % 64;
        if (r[0] & 1) {
            CTextItem item;
            item.rect = {x, y, x + w, y + h};
            item.text = r[6] % 4 == 0 ? std::string() : std::string(size_t(1 + r[6] % 3), char(32 + r[7] % 96));
            item.status = int(r[8] % 7) - 2;
            item.lineId = r[0] >> 4;
            item.umlaut = int(r[8] >> 4) - 1;
            check.Ocr().AppendTextItem(item);
        } else {
            const int alternatives = 1 + (r[0] >> 1) % 4;
            boost::shared_ptr<tessel::ComplexSymbolData> symbol(
                new tessel::ComplexSymbolData({x, y, w, h}, alternatives));
            for (int a = 0; a < alternatives; ++a)
                symbol->SetAlternative(size_t(a), {int(r[6 + a % 2]) - 20, r[8] / 255.0f * (a + 1) / alternatives,
                                                   uint32_t(r[0] >> 7)});
            check.NetSymbols().push_back(symbol);
        }
    }
    std::stable_sort(check.NetSymbols().begin(), check.NetSymbols().end(), [](const auto& a, const auto& b) {
        return a->x != b->x ? a->x < b->x : a->y < b->y;
    });
    check.MergeNetSymbols();
    check.RemoveOverlappingPunctuation();
    check.Ocr().AssembleLines();
    return 0;
}
