// Tuplets of the MusicXML suite's tuplet file after the whole import: the
// file's own ratios and labels, and notes spaced evenly inside each group.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestPaths.h"

namespace {

class SuiteTuplets : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path file = std::filesystem::path(TestMusicXmlSuite()) / "23a-Tuplets.xml";
        if (TestMusicXmlSuite().empty() || !std::filesystem::exists(file))
            GTEST_SKIP() << "the MusicXML test suite is not here";
        auto score = std::make_unique<CScore>(0, &document);
        std::string error;
        ASSERT_TRUE(score->ImportMusicXml(&document, file.string(), nullptr, &error)) << error;
        document.SetScore(std::move(score));
    }

    // The tuplets in staff order, with the bar (from 1) their first member stands in.
    std::vector<std::pair<int, const CTupletChunkData*>> Tuplets() const
    {
        std::vector<std::pair<int, const CTupletChunkData*>> found;
        const CStaff* staff = document.GetScore()->GetPart(0)->GetSystemManager().GetStaff(0);
        for (CLongChunkData* data : staff->GetLongChunkDataOfTag(CTupletChunkData::kTag)) {
            const auto* tuplet = static_cast<const CTupletChunkData*>(data);
            const CDurationChunk* first = tuplet->GetFirstMember();
            const CMeasure* measure = first ? first->GetMeasure() : nullptr;
            if (measure && measure->GetSystem())
                found.emplace_back(measure->GetSystem()->GetIndex() + 1, tuplet);
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return found;
    }

    CScoreDocModel document;
};

} // namespace

TEST_F(SuiteTuplets, KeepTheRatiosAndLabelsOfTheFile)
{
    struct Expected {
        int bar;
        int actual;
        int normal;
        const char* label;
    };
    // 3:2 3:2 3:2 4:2, 4:1 7:3, 6:2 (the group of bar 4 ends on its sixth note).
    const Expected expected[] = {{1, 3, 2, "3"}, {1, 3, 2, "3"}, {2, 3, 2, "3"}, {2, 4, 2, "4:2"},
                                 {3, 4, 1, "4:1"}, {3, 7, 3, "7:3"}, {4, 6, 2, "6:2"}};
    const auto tuplets = Tuplets();
    ASSERT_EQ(tuplets.size(), std::size(expected));
    for (std::size_t i = 0; i < tuplets.size(); ++i) {
        SCOPED_TRACE(i);
        const CTupletChunkData& tuplet = *tuplets[i].second;
        EXPECT_EQ(tuplets[i].first, expected[i].bar);
        EXPECT_EQ(tuplet.GetActualCount(), expected[i].actual);
        EXPECT_EQ(tuplet.GetNormalCount(), expected[i].normal);
        EXPECT_EQ(tuplet.GetLabel(), expected[i].label);
        EXPECT_EQ(static_cast<int>(tuplet.GetMembers().size()), expected[i].actual);
    }
}

TEST_F(SuiteTuplets, SpaceTheirNotesEvenly)
{
    // Bars 1 to 3 hold quarters of one ratio per group; bar 4 ends with a half note.
    int checked = 0;
    for (const auto& [bar, tuplet] : Tuplets()) {
        if (bar > 3)
            continue;
        SCOPED_TRACE(tuplet->GetLabel() + " in bar " + std::to_string(bar));
        std::vector<int32_t> xs;
        for (const CDurationChunk* member : tuplet->GetMembers())
            xs.push_back(member->GetVerticalEvent()->GetXPosition());
        ASSERT_GE(xs.size(), 3u);
        int32_t narrowest = INT32_MAX, widest = 0;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            narrowest = std::min(narrowest, xs[i] - xs[i - 1]);
            widest = std::max(widest, xs[i] - xs[i - 1]);
        }
        EXPECT_GT(narrowest, 0);
        // Positions are whole units of the system's width: one unit of rounding.
        EXPECT_LE(widest - narrowest, 1);
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}
