// Feeds arbitrary small bilevel pages through page analysis with both stave
// finders and the barline finder: the size and resolution come from the first six bytes, the bits
// from the rest (repeated to fill the page).

#include <cstdint>
#include <vector>

#include "recognition/run/PageRecognizer.h"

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
        if (page.BuildPageRuns(bits.data(), bits.size()))
            page.GetBarlines();
        if (page.Staves().count > kMaxStaves)
            __builtin_trap();
    }
    return 0;
}
