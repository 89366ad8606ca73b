// Feeds arbitrary small bilevel pages through page analysis with both stave
// finders and the barline finder: the size and resolution come from the first six bytes, the bits
// from the rest (repeated to fill the page).

#include <cstdint>
#include <vector>

#include "recognition/run/PageRecognizer.h"

// The small-shape tests (dots, accidentals of heads, marks) on windows taken
// from the input, reaching past the page's edges.
static void ShapeTests(const CPageRecognizer& page, const uint8_t* data, size_t size)
{
    std::vector<int16_t> a(256), b(256);
    for (size_t i = 6; i + 8 <= size && i < 6 + 8 * 8; i += 8) {
        const int x = (data[i] | data[i + 1] << 8) % 1100 - 40;
        const int y = (data[i + 2] | data[i + 3] << 8) % 1100 - 40;
        const int w = data[i + 4] % 120 + 1, h = data[i + 5] % 120 + 1;
        const int lo = data[i + 6] % 12, hi = lo + data[i + 7] % 20;
        ShortRect window{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
        ShortRect out{};
        page.FindDot(window, a.data(), b.data(), int(a.size()), lo, hi, lo / 2, out);
        XYWHRect near{};
        page.FindDotNear(near, XYWHRect{x, y, w, h}, nullptr, 0, CPageRecognizer::DotStave{5, hi, lo + 8, 4 * (lo + 8)});
        CStaveCut cut;
        cut.lineCount = 5;
        for (int k = 0; k < 5; ++k) cut.lineY[k] = y + k * (lo + 8);
        ShortRect heads[2] = {window, ShortRect{int16_t(x + w / 2), int16_t(y), int16_t(x + w), int16_t(y + h / 2)}};
        int32_t steps[2] = {131, 133};
        page.FindHeadAccidentals(heads, steps, 2, a.data(), int(a.size()), cut);
        CPageRecognizer::MarkArea area{window, lo + 1, w, y - 20, y + h + 20};
        CPageRecognizer::MarkBuffers buffers{a.data(), b.data(), int(a.size())};
        ShortRect r1{}, r2{};
        page.FindAccentMarks(area, buffers, r1, r2);
        page.FindSoftAccentMarks(area, buffers, r1, r2);
        page.FindBowingMarks(area, buffers, r1, r2);
        page.FindFermataMarks(area, buffers, r1, r2);
        page.FindStaccatoMarks(area, buffers, r1, r2);
        page.FindTenutoMarks(area, buffers, r1, r2);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const int width = 1 + ((data[0] | data[1] << 8) % 1024);
    const int height = 1 + ((data[2] | data[3] << 8) % 1024);
    const int dpi = (data[4] | data[5] << 8) % 1400;
    const uint8_t* body = data + 6;
    const size_t bodySize = size - 6;
    for (bool layout : {false, true}) {
        CPageRecognizer page;
        page.SetResolution(dpi);
        page.imageInfo.width = uint16_t(width);
        page.imageInfo.height = uint16_t(height);
        page.imageInfo.stride = PageStride(width);
        page.imageInfo.size = page.imageInfo.stride * height;
        page.options.layoutStaveFinder = layout;
        std::vector<uint8_t> bits(size_t(page.imageInfo.size));
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = body[i % bodySize];
        if (page.BuildPageRuns(bits.data(), bits.size())) {
            page.GetBarlines();
            ShapeTests(page, data, size);
        }
        if (page.Staves().count > kMaxStaves)
            __builtin_trap();
    }
    return 0;
}
