// Rests read from a rendered page through the sign driver: the symbol
// finder of the step "remaining-symbols" asks the rest recogniser first, the rests net (none
// loaded) on what remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/page/PageRecognizer.h"

namespace {

struct FoundRest {
    int stave, code, left;
};

std::vector<FoundRest> ReadRests(const char* name) {
    std::vector<FoundRest> found;
    RunDocument document;
    PageList pages;
    pages.Group("rests").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, RecognitionOptions{});
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name != "remaining-symbols") return true;
        const CLocMgrRest& rests = context.localizer.rests;
        for (int i = 0; i < rests.GetCount(); ++i) {
            const auto& item = static_cast<const CLocMgr::KeyedData&>(rests.GetItem(i));
            found.push_back({item.stave, item.key, item.rect.left});
        }
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return found;
}

TEST(RenderedRests, TheSymbolFinderHandsRestsToTheRestRecogniser) {
    std::vector<FoundRest> rests = ReadRests("rests.tif");
    std::sort(rests.begin(), rests.end(),
              [](const FoundRest& a, const FoundRest& b) { return std::pair(a.stave, a.left) < std::pair(b.stave, b.left); });
    // Whole to thirty-second, plain and dotted, then a quarter, a whole and a
    // quarter rest: one each, in its own bar (barlines from the truth file).
    const std::vector<std::vector<int>> bars = {{864, 1442, 1784, 2015, 2198, 2358},
                                                {755, 1378, 1780, 2025, 2206, 2358},
                                                {537, 1813, 2339}};
    const std::vector<std::vector<int>> codes = {{2, 3, 4, 5, 6, 7}, {2, 3, 4, 5, 6, 7}, {4, 2, 4}};
    std::vector<std::pair<int, int>> want, got;
    for (int k = 0; k < 3; ++k)
        for (int code : codes[size_t(k)]) want.push_back({k, code});
    for (const FoundRest& r : rests) got.push_back({r.stave, r.code});
    ASSERT_EQ(got, want);
    for (size_t i = 0, at = 0; i < rests.size(); ++i) {
        at = i > 0 && rests[i].stave != rests[i - 1].stave ? 0 : at;
        const std::vector<int>& b = bars[size_t(rests[i].stave)];
        EXPECT_LT(rests[i].left, b[at]) << i;
        if (at > 0) {
            EXPECT_GT(rests[i].left, b[at - 1]) << i;
        }
        ++at;
    }
}

}  // namespace
