// Time signatures read from a rendered page through the sign driver, without nets.
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/PageScoreBuilder.h"
#include "score/System.h"
#include "score/symbols/TimeSignature.h"

namespace {

struct ReadSignature {
    int numerator = -1, denominator = -1;
    friend bool operator==(const ReadSignature&, const ReadSignature&) = default;
};

struct TimeRead {
    std::vector<ReadSignature> systems;  // per line of the page
    std::vector<int> components;         // per manager entry after the start signs
    int entriesAtEnd = -1;               // manager entries when the page is emitted
};

TimeRead ReadTimes(const char* name) {
    TimeRead read;
    RunDocument document;
    PageList pages;
    pages.Group("times").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        if (stage == 19) read.entriesAtEnd = context.localizer.timeSigns.GetCount();
        if (stage == 5)
            for (int i = 0; i < context.localizer.timeSigns.GetCount(); ++i)
                read.components.push_back(int(context.localizer.timeSigns.Entry(i).components.size()));
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        for (CSystem* line : worker.builder->PageSystems()) {
            const CTimeSignatureChunk* time = line->OwnsTimeSignature() ? line->GetTimeSignature() : nullptr;
            read.systems.push_back(time ? ReadSignature{time->GetNumerator(), time->GetDenominator()} : ReadSignature{});
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return read;
}

TEST(RenderedTimeSignatures, NumeralsCommonAndCutTimeReachThePageScore) {
    const TimeRead read = ReadTimes("timesigs.tif");
    // 2/4, 3/4, 4/4, 6/8, 12/8, 2/2, common, cut, and 3/4 over three staves.
    const std::vector<ReadSignature> expected = {{2, 4}, {3, 4}, {4, 4}, {6, 8}, {12, 8},
                                                 {2, 2}, {4, 0}, {2, 0}, {3, 4}};
    EXPECT_EQ(read.systems, expected);
    // One entry per system, one component per stave.
    EXPECT_EQ(read.components, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 3}));
}

TEST(RenderedTimeSignatures, PagesWithoutTimeSignaturesGetNone) {
    for (const char* name : {"keys.tif", "clefs.tif"}) {
        const TimeRead read = ReadTimes(name);
        EXPECT_TRUE(read.components.empty()) << name;
        EXPECT_EQ(read.entriesAtEnd, 0) << name;
        // The first bar of the score keeps its initial signature; no other line gets one.
        ASSERT_FALSE(read.systems.empty()) << name;
        for (size_t i = 1; i < read.systems.size(); ++i) EXPECT_EQ(read.systems[i], ReadSignature{}) << name;
    }
}

}  // namespace
