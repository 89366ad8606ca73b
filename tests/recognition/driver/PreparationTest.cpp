// Page preparation: the resolution correction, the paper code, the headers
// written, the largest page size of the list, and the job's total.

#include <cmath>

#include "RunFixtures.h"
#include "recognition/driver/RecognitionJob.h"

namespace {

TEST(PagePreparation, AStatedResolutionBelow200OnAWidePageIsCorrected) {
    const struct {
        int width, height;
        int32_t ppm;
        int corrected;
    } cases[] = {
        {2550, 3300, 11811, 0},  // 300 dpi Letter keeps its resolution
        {2550, 3300, 2835, 314},  // stated 72 dpi: min(3300 / 10.5, 2550 / 8)
        {2550, 3300, 7874, 0},    // 200 dpi is never changed
        {2550, 3300, 7835, 314},  // 199 dpi: 2550 / 199 is wide enough
        {1600, 3300, 7835, 0},    // 199 dpi but 8.04 inches wide
        {1692, 3300, 7835, 211},  // 8.5 inches at 199 dpi: the width gives 211
        {2550, 3300, 0, 0},       // no resolution: 300 dpi, left as it is
        {2550, 3300, -5000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorrectedResolution(c.width, c.height, c.ppm, c.ppm), c.corrected) << c.width << " " << c.ppm;
}

TEST(PagePreparation, PaperCodeFromTheLongerSide) {
    const struct {
        double w, h;
        int code;
        bool landscape;
    } cases[] = {{8.5, 11, 0, false},  {11, 8.5, 0, true},     {8.27, 11.69, 1, false}, {8.5, 14, 2, false},
                 {11, 17, 3, false},   {11.01, 8, 1, true},    {8, 11.7, 1, false},     {8, 11.71, 2, false},
                 {14.01, 8, 3, true},  {0, 0, 0, false}};
    for (const auto& c : cases) {
        bool landscape = !c.landscape;
        EXPECT_EQ(PaperCode(c.w, c.h, &landscape), c.code) << c.w << "x" << c.h;
        EXPECT_EQ(landscape, c.landscape) << c.w << "x" << c.h;
    }
}

TEST(PagePreparation, TheCorrectedResolutionGoesIntoBothHeadersAndTheGreyIsInvertedOnce) {
    CTempFolder folder;
    SyntheticPage page(2550, 3300);
    page.Fill(100, 100, 2000, 110);
    for (int32_t ppm : {2835, 11811}) {
        SCOPED_TRACE(ppm);
        const std::string path = folder.File("page" + std::to_string(ppm) + ".bmp");
        WriteSyntheticPage(page, path, ppm);
        RunDocument document;
        PageList pages;
        pages.Group("g").Page(path);
        pages.list.paperWidth = 8.5;
        pages.list.paperHeight = 14;
        CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
        CRecogThread worker(run, 0);
        RecogPageInfo info;
        pages.list.ResetCursor();
        ASSERT_TRUE(run.TakeNextPage(info, worker, false));
        EXPECT_TRUE(info.newPart);
        EXPECT_EQ(info.paper, 2);
        EXPECT_FALSE(info.landscape);
        // The image library keeps dots per inch x 39 in the header.
        CRecogItem loaded(path, 1);
        ASSERT_TRUE(loaded.LoadImages(true));
        const int32_t stated = GetImageHeader(loaded.Bilevel())->biXPelsPerMeter;
        const int32_t expected = ppm == 2835 ? int32_t(314 / 0.0254) : stated;
        EXPECT_EQ(info.imageHeader->biXPelsPerMeter, expected);
        EXPECT_EQ(info.imageHeader->biYPelsPerMeter, expected);
        EXPECT_EQ(GetImageHeader(info.grey)->biXPelsPerMeter, expected);
        EXPECT_EQ(GetImageHeader(info.grey)->biYPelsPerMeter, expected);
        // Paper is white in the bilevel page and dark in the inverted grey one.
        const uint8_t paper = GetImageRow(info.grey, 3000)[5];
        EXPECT_LT(paper, 128);
        // Prepared again (as a retry does): still inverted once.
        ASSERT_TRUE(run.PreparePage(info, worker));
        EXPECT_EQ(GetImageRow(info.grey, 3000)[5], paper);
        EXPECT_TRUE(run.CompletePage(info));
        EXPECT_EQ(info.item, nullptr);
    }
}

TEST(PagePreparation, TheLargestPageSizeCountsOnlyPagesFrom200To1200Dpi) {
    CTempFolder folder;
    SyntheticPage page(1500, 1800);
    // Stated dpi, and whether the page counts (the library reads 200 dpi as 198).
    const struct {
        int dpi;
        bool counted;
    } cases[] = {{150, false}, {1200, true}, {1300, false}, {300, true}, {200, false}, {210, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const std::string path = folder.File("p" + std::to_string(c.dpi) + ".bmp");
        WriteSyntheticPage(page, path, int32_t(c.dpi / 0.0254 + 0.5));
        PageList pages;
        pages.Group("g").Page(path).Page(folder.File("missing.bmp"));
        MeasureLargestPageSize(pages.list);
        // Measured from the file: the pages are loaded by the run, one at a time.
        EXPECT_FALSE(pages.list.At(1)->HasImages());
        ASSERT_TRUE(pages.list.At(1)->LoadImages(true, true));
        const BITMAPINFOHEADER* header = GetImageHeader(pages.list.At(1)->Bilevel());
        ASSERT_NE(header, nullptr);
        const int read = int(header->biXPelsPerMeter * 0.0254 + 0.5);
        EXPECT_DOUBLE_EQ(pages.list.paperWidth, c.counted ? 1500.0 / read : 0.0);
        EXPECT_DOUBLE_EQ(pages.list.paperHeight, c.counted ? 1800.0 / read : 0.0);
    }
}

TEST(PagePreparation, TheJobsTotalIsThePageCount) {
    for (int count : {1, 3}) {
        RunDocument document;
        PageList pages;
        pages.Group("g");
        for (int p = 0; p < count; ++p) pages.Page(PageFixture("bars-2x4.tif"));
        CHeadlessRecognitionProgress job(1);
        // The total as the job starts; the run's post-processing sets its own.
        class CTotal : public CHeadlessRecognitionProgress {
        public:
            using CHeadlessRecognitionProgress::CHeadlessRecognitionProgress;
            void SetFinishedPages(int finished, int total) override {
                if (first < 0) first = total;
                CHeadlessRecognitionProgress::SetFinishedPages(finished, total);
            }
            int first = -1;
        } counted(1);
        ASSERT_TRUE(RecognizeIntoNewScore(counted, document.doc, &pages.list, nullptr, WithoutText(), nullptr));
        EXPECT_EQ(counted.first, count);
    }
}

}  // namespace
