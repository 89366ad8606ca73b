#pragma once
// A 2550 x 3300 page of twelve staves (six systems of two, lines 20 apart,
// 3 rows thick, 250 apart from stave to stave) for the localiser benchmarks:
// its stave table and its work image with the stave lines drawn.

#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"

struct TwelveStavePage {
    CPageImageInfo info;
    CStaveTable table;
    CWorkImage image{2550, 3300};

    TwelveStavePage() {
        info.width = 2550;
        info.height = 3300;
        info.stride = uint16_t(image.stride);
        info.size = image.stride * image.height;
        info.zeroIsInk = 1;
        for (int k = 0; k < 12; ++k) {
            CStaveRecord& r = table.records[size_t(table.count++)];
            r.spacing = 20;
            r.columnBackground = 15;
            r.startX = 120;
            r.endX = 2360;
            r.sampleCount = 2;
            if (k % 2 == 0) r.systemLinks = LINK_NEXT;
            for (int s = 0; s < 2; ++s) {
                r.samples[s].x = s ? 2360 : 120;
                r.samples[s].lineCount = 5;
                for (int l = 0; l < 5; ++l) r.samples[s].lineY[l] = Top(k) + 20 * l;
            }
            for (int l = 0; l < 5; ++l)
                for (int y = Top(k) + 20 * l; y < Top(k) + 20 * l + 3; ++y)
                    for (int x = 120; x < 2360; ++x) image.SetInk(x, y);
        }
    }
    static int Top(int k) { return 150 + 250 * k; }
};
