// A rendered page (tests/fixtures/pages/bars-2x4: two single staves of four
// bars, the last closed by a final barline) through page analysis, the page
// score builder, the system barline fitting and the emission, to a score
// that is saved as ENF and read back.

#include <gtest/gtest.h>

#include <string>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SystemBarlineFit.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/EnfTestScore.h"
#include "score/PageFormat.h"
#include "support/TestPaths.h"

namespace {

std::string Fixture(const char* name) { return TestSourceDir() + "/tests/fixtures/pages/" + name; }

TEST(PageToScore, TwoSystemsOfFourBarsBecomeEightBarsAndReadBackUnchanged) {
    for (bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "layout finder" : "classic finder");
        CPageRecognizer page;
        int code = 0;
        ShellPtr shell(LoadImageShellBilevel(Fixture("bars-2x4.tif").c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        ASSERT_NE(record, nullptr);
        page.options.layoutStaveFinder = layout;
        page.SetPageValues(*GetImageHeader(record));
        const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
        ASSERT_EQ(page.BuildPageRuns(bits.data(), bits.size()), 1);
        ASSERT_EQ(page.Staves().count, 2);
        ASSERT_EQ(page.GetBarlines(), 1);

        CPageScoreBuilder builder;
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(page.imageInfo.width, page.imageInfo.height, 300);
        builder.Start("bars-2x4.tif", 0, format, 300, page.imageInfo.height);
        ASSERT_TRUE(builder.TakeStaveTable(page.Staves()));
        CPageLocalizer loc(page);
        FitSystemBarlines(page.Staves(), page.BarlineTables().data(), builder, loc.barlines,
                          {page.thicknessUnit, page.spacingUnit}, &page.report);
        loc.EmitAll(builder, 0);
        builder.Finish();

        // Thin, double, thin, line end; begin repeat, end repeat, thin, final.
        const int kinds[] = {CBarlineChunk::kSingle,     CBarlineChunk::kDouble,      CBarlineChunk::kSingle,
                             CBarlineChunk::kSingle,     CBarlineChunk::kLeftRepeat,  CBarlineChunk::kRightRepeat,
                             CBarlineChunk::kSingle,     CBarlineChunk::kFinal};
        auto expectBars = [&](const CSystemManager& m) {
            ASSERT_EQ(m.GetSystemCount(), 8);
            std::string problem;
            EXPECT_TRUE(CheckGridInvariants(m, &problem)) << problem;
            for (int s = 0; s < 8; ++s) {
                const CSystem* system = m.GetSystem(s);
                ASSERT_EQ(system->GetMeasureCount(), 1);
                EXPECT_EQ(system->GetMeasure(0)->GetLineCount(), 5) << s;
                EXPECT_TRUE(system->GetMeasure(0)->IsShown()) << s;
                EXPECT_GT(system->GetWidth(), 0) << s;
                EXPECT_EQ(system->GetEndBarline()->GetKind(), kinds[s]) << s;
            }
        };
        CSystemManager& built = builder.GetPart()->GetSystemManager();
        expectBars(built);
        EXPECT_EQ(builder.PageSystems().size(), 2u);
        EXPECT_EQ(builder.PageSystems()[1], built.GetSystem(4));
        // The bars of a line share the line's width.
        EXPECT_EQ(built.GetSystem(0)->GetWidth() + built.GetSystem(1)->GetWidth() + built.GetSystem(2)->GetWidth() +
                      built.GetSystem(3)->GetWidth(),
                  builder.PageSystems()[0]->GetWidth() + built.GetSystem(1)->GetWidth() +
                      built.GetSystem(2)->GetWidth() + built.GetSystem(3)->GetWidth());

        // Saved in a document's file and read back: the same bars. The reader
        // renumbers the ids and gives the staff its track-name event, so from
        // the file read once on, saving and reading keeps every byte.
        CScoreDocModel doc;
        std::unique_ptr<CScore> score = builder.TakePageScore();
        score->SetDocument(&doc);
        CLoadedDocument once(SaveToBytes(*score));
        ASSERT_TRUE(once.loaded);
        ASSERT_EQ(once.Score().GetPartCount(), 1);
        expectBars(once.Score().GetPart(0)->GetSystemManager());
        const CSystemManager& back = once.Score().GetPart(0)->GetSystemManager();
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(back.GetSystem(s)->GetWidth(), built.GetSystem(s)->GetWidth()) << s;
            EXPECT_EQ(back.GetSystem(s)->GetMeasure(0)->GetLineSpacing(), built.GetSystem(s)->GetMeasure(0)->GetLineSpacing());
        }
        CLoadedDocument twice(SaveToBytes(once.Score()));
        ASSERT_TRUE(twice.loaded);
        const std::vector<uint8_t> saved = SaveToBytes(twice.Score());
        CLoadedDocument third(saved);
        ASSERT_TRUE(third.loaded);
        EXPECT_TRUE(SameBytes(SaveToBytes(third.Score()), saved));
    }
}

}  // namespace
