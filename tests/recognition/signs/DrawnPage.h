#pragma once
// A small bilevel page drawn by the localiser tests, with one stave record
// (spacing 20, thickness total 15) and its bitmap.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "recognition/StaveRecords.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"

struct DrawnPage {
    int width, height;
    std::vector<uint8_t> bits;
    CPageImageInfo info;
    int16_t su = 20, tu = 3;
    CPageBitmap bitmap{&info, &su, &tu};
    CStaveTable table;
    CStaveParams params;
    DrawnPage(int w, int h, int staveTop) : width(w), height(h) {
        info.width = uint16_t(w);
        info.height = uint16_t(h);
        info.stride = PageStride(w);
        info.size = info.stride * h;
        bits.assign(size_t(info.size), 0);
        CStaveRecord& r = AppendStave(table, staveTop, 20, 0, w);
        r.columnBackground = 15;
        params.stave = &r;
    }
    void Set(int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        bits[size_t((height - 1 - y) * info.stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    void Clear(int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        bits[size_t((height - 1 - y) * info.stride + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    }
    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y);
    }
    // The record's five lines, 3 rows thick around each line y.
    void DrawLines() {
        const CStaveRecord& r = table.records[0];
        for (int k = 0; k < 5; ++k) Fill(0, r.samples[0].lineY[k] - 1, width, r.samples[0].lineY[k] + 2);
    }
    bool Load() { return bitmap.Encode(info, bits.data()) == 1; }
};

// The drawn page as the recogniser's 300-dpi bitmap with one stave at
// staveTop (spacing 20, thickness total 15); the localiser made for it has
// that stave's parameters and transfer buffers on stave 0.
inline std::unique_ptr<CPageLocalizer> LocalizeDrawnPage(CPageRecognizer& rec, const DrawnPage& drawn, int staveTop,
                                                         int lineSample = 0) {
    rec.imageInfo = drawn.info;
    rec.SetResolution(300);
    EXPECT_EQ(rec.bitmap.Encode(rec.imageInfo, drawn.bits.data()), 1);
    AppendStave(rec.Staves(), staveTop, 20, 0, drawn.width).columnBackground = 15;
    auto loc = std::make_unique<CPageLocalizer>(rec);
    CStaveLocalizer* s = loc->GetOrCreateStave(0);
    s->params.Init(&rec.Staves().records[0], &rec.imageInfo, 24, 24, lineSample);
    s->params.transferBuffers = &loc->transfer;
    for (int b = 0; b < kTransferBufferCount - 1; ++b) loc->transfer.buffers[size_t(b)].assign(4096, 0);
    return loc;
}
