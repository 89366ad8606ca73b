// Octave lines and multi-measure rests read from rendered pages through the
// sign driver, with a scripted reader for their text.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/ZoneScan.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/RecognitionFactories.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/LongChunk.h"

namespace {

struct AnswerReader : CRegionTextReader {
    std::string text;
    explicit AnswerReader(std::string t) : text(std::move(t)) {}
    std::string ReadRegion(const XYWHRect&) override { return text; }
};

struct ZoneRead {
    std::vector<std::pair<int, int>> lines;  // (stave, side)
    std::vector<LTRBRect> lineRects;
    std::vector<std::pair<int, int>> rests;  // (stave, count)
    std::vector<int> octaveKinds;            // of the octave lines in the page score
};

ZoneRead ReadZones(const char* name, const std::string& text) {
    ZoneRead read;
    RunDocument document;
    PageList pages;
    pages.Group("zones").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name == "octave-zones")
            for (const CZoneItem& item : context.localizer.zoneScan->lines) {
                read.lines.push_back({item.stave, item.side});
                read.lineRects.push_back(item.rect);
            }
        if (step.name == "stave-measures")
            for (int i = 0; i < context.localizer.multiRests.GetCount(); ++i) {
                const auto& item = static_cast<const CLocMgr::ValueData&>(context.localizer.multiRests.GetItem(i));
                read.rests.push_back({item.stave, item.value});
            }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.textReader = [text] { return std::make_unique<AnswerReader>(text); };
        const int result = worker.Recognizer().RecognizePage(info, row);
        const auto& lines = worker.builder->PageSystems();
        if (!lines.empty() && lines[0]->GetMeasure(0))
            for (const auto& span : lines[0]->GetMeasure(0)->GetStaff()->GetLongChunkData())
                if (span->GetTag() == MakeTag("al8-")) read.octaveKinds.push_back(span->GetKind());
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return read;
}

TEST(RenderedZones, OctaveLinesAboveAndBelow) {
    const ZoneRead read = ReadZones("ottava.tif", "8va");
    ASSERT_EQ(read.lines.size(), 2u);
    // Above the first stave (lines 161 .. 244), its hook pointing down.
    EXPECT_EQ(read.lines[0], (std::pair<int, int>{0, 1}));
    EXPECT_LT(read.lineRects[0].bottom, 161);
    EXPECT_GT(read.lineRects[0].right - read.lineRects[0].left, 600);
    // Below the second (lines 2790 .. 2873): the builder places it below by
    // its position (this font's hook up is not seen beside the last dash).
    EXPECT_EQ(read.lines[1].first, 1);
    EXPECT_NE(read.lines[1].second, 1);
    EXPECT_GT((read.lineRects[1].top + read.lineRects[1].bottom) / 2, 2873);
    // In the page score: 8va above (kind 5), 8va below (kind 6).
    std::vector<int> kinds = read.octaveKinds;
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{5, 6}));
    // Text that is no octave mark finds none.
    EXPECT_TRUE(ReadZones("ottava.tif", "ff").lines.empty());
}

TEST(RenderedZones, RowsOfLedgerLinesAreNoOctaveLines) {
    // ledger-rows.tif: detached ledger lines under C6 heads and over A3 heads, with a
    // reader that sees an octave mark beside every row of dashes.
    const ZoneRead read = ReadZones("ledger-rows.tif", "8va");
    EXPECT_TRUE(read.lines.empty());
    EXPECT_TRUE(read.octaveKinds.empty());
}

TEST(RenderedZones, MultiMeasureRestsAndTheirCounts) {
    const ZoneRead read = ReadZones("mmrest.tif", "12");
    ASSERT_EQ(read.rests.size(), 2u);
    EXPECT_EQ(read.rests[0], (std::pair<int, int>{0, 12}));
    EXPECT_EQ(read.rests[1], (std::pair<int, int>{1, 12}));
    // Without a reader's number the count is 2.
    const ZoneRead blind = ReadZones("mmrest.tif", "");
    ASSERT_EQ(blind.rests.size(), 2u);
    EXPECT_EQ(blind.rests[1], (std::pair<int, int>{1, 2}));
    EXPECT_TRUE(ReadZones("notes-scale.tif", "12").rests.empty());
}

}  // namespace
