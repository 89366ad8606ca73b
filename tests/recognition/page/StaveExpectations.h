#pragma once
// Checks of found staves against the drawn truth.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "recognition/page/SyntheticPage.h"

// Every stave's spacing within 1 px and every sampled line within tolerance
// of the drawn line (slanted lines followed along their drop).
inline void ExpectStavesMatch(const CStaveTable& table, const std::vector<StaveTruth>& truth, int tolerance) {
    ASSERT_EQ(table.count, int(truth.size()));
    for (size_t k = 0; k < truth.size(); ++k) {
        const CStaveRecord& st = table.records[k];
        EXPECT_NEAR(st.spacing, truth[k].spacing, 1) << "stave " << k;
        for (int i = 0; i < st.sampleCount; ++i) {
            const CStaveCut& cut = st.samples[i];
            ASSERT_EQ(cut.lineCount, int(truth[k].lineY.size())) << "stave " << k;
            for (size_t j = 0; j < truth[k].lineY.size(); ++j) {
                int expect = truth[k].lineY[j];
                if (truth[k].right > truth[k].left)
                    expect += int(int64_t(truth[k].drop) * (cut.x - truth[k].left) / (truth[k].right - truth[k].left));
                EXPECT_LE(std::abs(cut.lineY[j] - expect), tolerance) << "stave " << k << " sample " << i << " line " << j;
            }
        }
    }
}
