// The page recogniser's steps and the sign driver's stages on rendered and
// synthetic pages: a page to a score, a page without barlines, cancelling,
// exceptions out of a stage, the text recogniser with option 515 off, and
// the stave-cut helpers.

#include <algorithm>
#include <atomic>

#include "RunFixtures.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/PageTextReader.h"
#include "recognition/text/TextRecognizer.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/Measure.h"

namespace {

// Each CSystem holds one bar, so the count of systems is the count of bars, added up over the
// parts: one part with 8 systems gives 8, two such parts would give 16. A score without parts
// gives 0.
int BarCount(const CScore& score) {
    int bars = 0;
    for (int p = 0; p < score.GetPartCount(); ++p) bars += score.GetPart(p)->GetSystemManager().GetSystemCount();
    return bars;
}

// Recognises each page as the run would and keeps the bars its builder made.
void CountBarsOfThePage(CRecognitionRun& run, int& bars) {
    // bars is captured by reference, so the caller's variable must outlive the run. Each page
    // overwrites it instead of adding to it: after several pages it holds the count of the page
    // that wrote last. The callers here use it with a single page.
    run.SetPageFunction([&bars](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        // The builder's part is filled by RecognizePage, so the count is taken after it and before
        // the run merges and finishes the score, where bars may be folded together. The result is
        // handed back unchanged because the run decides from it whether the page failed.
        const int result = worker.Recognizer().RecognizePage(info, row);
        bars = worker.builder->GetPart()->GetSystemManager().GetSystemCount();
        return result;
    });
}

// The whole chain on a good page: the step hook records which stages ran, the page function counts
// the builder's bars, and the finished score is then checked, summarised, saved and loaded again.
TEST(SignDriver, ARenderedPageBecomesAScoreWithItsBars) {
    RunDocument document;
    PageList pages;
    pages.Group("bars").Page(PageFixture("bars-2x4.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    std::vector<std::string_view> steps;
    // The hook runs after each completed step, and its return value decides whether the page goes
    // on. It has to return true here, or the later steps would be absent from the list.
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext&) {
        steps.push_back(step.name);
        return true;
    };
    int pageBars = 0;
    CountBarsOfThePage(run, pageBars);
    CHeadlessRecognitionProgress job(2);
    // The collector is not handed to the run, so it has to exist before RunRecognition starts, or
    // messages shown during the run would not reach it.
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_TRUE(messages.Messages().empty());
    // The expected list comes from SignSteps() itself, so a new stage needs no change here; what
    // is tested is that each one ran once and in table order. The first and last names are pinned
    // separately because other tests hook into "text" and "emit".
    std::vector<std::string_view> expected;
    for (const SignStep& step : SignSteps()) expected.push_back(step.name);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(expected.front(), "text");
    EXPECT_EQ(expected.back(), "emit");
    // Two lines of four bars: 2 * 4 = 8. This is the builder's count before finishing, which is
    // why the merged score below is held to a lower bound and not to 8.
    EXPECT_EQ(pageBars, 8);
    ASSERT_EQ(document.score->GetPartCount(), 1);
    // Finishing folds bars that hold no column (no notes are located yet)
    // into their neighbours; the final barline stays the last.
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    ASSERT_GE(grid.GetSystemCount(), 2);
    EXPECT_EQ(grid.GetLastSystem()->GetEndBarline()->GetKind(), CBarlineChunk::kFinal);
    EXPECT_EQ(document.score->GetParam(0), 1);
    RecogSummary summary;
    run.GetSummary(summary);
    // The summary's systems are the printed lines of the page, 2, not the 8 bars that the score
    // model stores as CSystem objects. Both lines have one stave, so the largest and the smallest
    // size are 1, and the largest occurs twice.
    EXPECT_EQ(summary.systems, 2);
    EXPECT_EQ(summary.pages, 1);
    EXPECT_EQ(summary.largest, 1);
    EXPECT_EQ(summary.largestCount, 2);
    EXPECT_EQ(summary.smallest, 1);
    // Saved and read back.
    CLoadedDocument back(SaveToBytes(*document.score));
    // A failed load must end the test here, since the next check walks the loaded score. The bar
    // counts are compared with each other and not with 8, because finishing may already have
    // folded bars.
    ASSERT_TRUE(back.loaded);
    EXPECT_EQ(BarCount(back.Score()), BarCount(*document.score));
}

// Two staves whose barlines run through the gap: a closing line drawn stave
// by stave still ends the last bar, a courtesy key signature after the last
// barline of a system starts none. On the page turned by a third of a degree
// (too little to be set straight) the staves' boxes reach rows the closing
// line never crosses: it still ends the last bar.
TEST(SignDriver, ASystemsLastBarEndsAtTheStavesEvenWithoutAJoinedClosingLine) {
    // The same count is expected from the straight and from the slightly turned page. A last bar
    // lost for want of a joined closing line would lower it, and a courtesy key signature taken
    // for the start of a bar would raise it.
    for (const char* name : {"closing-unjoined.tif", "closing-unjoined-turned.tif"}) {
        SCOPED_TRACE(name);
        RunDocument document;
        PageList pages;
        pages.Group("bars").Page(PageFixture(name));
        CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
        int pageBars = 0;
        CountBarsOfThePage(run, pageBars);
        CHeadlessRecognitionProgress job(1);
        CScriptedMessages messages;
        ASSERT_TRUE(run.RunRecognition(job));
        EXPECT_EQ(pageBars, 8);
    }
}

// Two bare staves let the page get as far as the builder and then fail. The test holds that the
// builder's start and finish stay paired on that path, and that the failure is reported once.
TEST(SignDriver, APageWithoutBarlinesFailsAfterTheBuilderStartedAndFinished) {
    CTempFolder folder;
    SyntheticPage page(1200, 900);
    page.DrawStave(100, 1100, 200, 20, 3);
    page.DrawStave(100, 1100, 500, 20, 3);
    const std::string path = folder.File("staves.bmp");
    WriteSyntheticPage(page, path);
    RunDocument document;
    PageList pages;
    pages.Group("staves").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    // Both start at -1, a value that neither check accepts, so a page function that was not called
    // cannot pass for page number 0.
    int started = -1, finished = -1;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        // Read after RecognizePage has returned with its failure: the page number shows that the
        // builder was started, the finished count that it was also closed. With a single page
        // these are 0 and 1.
        started = worker.builder->GetPageNumber();
        finished = worker.builder->PagesFinished();
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    EXPECT_FALSE(run.RunRecognition(job));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The message names the file without its folder and counts pages from 1, while the builder's
    // page number above counts from 0.
    EXPECT_EQ(messages.Messages()[0].text, "Recognition failed for page staves.bmp, p. 1");
}

// A width of 33000 exceeds the limit of 32767, the largest value of a signed 16-bit coordinate.
// The run still returns true because the second page succeeds; compare the test above, where the
// sole page fails and the run returns false.
TEST(SignDriver, AnOversizedPageFailsWithItsReasonAndTheNextPageIsRecognised) {
    CTempFolder folder;
    SyntheticPage wide(33000, 40);
    const std::string path = folder.File("wide.bmp");
    WriteSyntheticPage(wide, path);
    RunDocument document;
    PageList pages;
    pages.Group("g").Page(path).Page(PageFixture("bars-2x4.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    // A page refused for its size gives two messages in a fixed order: first the reason, then the
    // general line that names the page. The good page adds none.
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "The page is larger than 32767 pixels on a side and cannot be analysed.");
    EXPECT_EQ(messages.Messages()[1].text, "Recognition failed for page wide.bmp, p. 1");
    EXPECT_EQ(document.score->GetPartCount(), 1);
    RecogSummary summary;
    run.GetSummary(summary);
    // Only the recognised page counts in the summary, although two were listed.
    EXPECT_EQ(summary.pages, 1);
}

// Cancelling differs from failing: the run returns false in both cases, but here no message is
// shown and the score keeps no part from the page.
TEST(SignDriver, CancellingEndsThePageAtTheNextCheckAndNothingOfItIsMerged) {
    RunDocument document;
    PageList pages;
    pages.Group("bars").Page(PageFixture("bars-2x4.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    CHeadlessRecognitionProgress job(1);
    std::vector<std::string_view> steps;
    // The replaced stage cancels the job and still returns 1, its success value, so the page ends
    // because of the cancel check and not because of a failed stage. The job is declared before
    // this hook because the lambda holds a reference to it.
    run.Hooks().Replace("clef-changes", [&](SignStageContext&) {
        job.CancelAll();
        return 1;
    });
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext&) {
        steps.push_back(step.name);
        return true;
    };
    CScriptedMessages messages;
    EXPECT_FALSE(run.RunRecognition(job));
    // "clef-changes" itself is missing: the cancel is noticed after the stage returns and before
    // the afterStep hook is called for it, so the list ends with the step before.
    EXPECT_EQ(steps, (std::vector<std::string_view>{"text", "work-blocks", "start-signs", "measure-starts"}));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(document.score->GetPartCount(), 0);
}

// Each kind of exception is thrown on the first of two equal pages. The second page then shows
// whether the worker came through: it must start with an empty localizer and give its full number
// of bars.
TEST(SignDriver, AnExceptionFromAStageFailsOnlyItsPageAndTheCleanUpRuns) {
    enum Kind { kBadNum, kLostLocalizer, kNoMemory, kLocExc };
    for (Kind kind : {kBadNum, kLostLocalizer, kNoMemory, kLocExc}) {
        SCOPED_TRACE(int(kind));
        CTempFolder folder;
        const std::string song = folder.File("song.tif");
        WriteRepeatedPages(PageFixture("bars-2x4.tif"), 2, song);
        RunDocument document;
        PageList pages;
        pages.Group("song").Page(song, 1).Page(song, 2);
        CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
        int pageCalls = 0;
        std::vector<int> pageBars;
        run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
            const int result = worker.Recognizer().RecognizePage(info, row);
            // Only a page with a non-zero result is recorded. The single entry 8 expected at the
            // end is therefore the second page's, and a failed first page that reported success
            // would show up as a second entry.
            if (result) pageBars.push_back(worker.builder->GetPart()->GetSystemManager().GetSystemCount());
            return result;
        });
        bool emptyAtStart = true;
        // "text" is the first step, so its replacement serves as a page counter that has already
        // risen when "stems-and-heads" asks for it: 1 on the page that throws, 2 on the one that
        // must pass.
        run.Hooks().Replace("text", [&](SignStageContext& c) {
            ++pageCalls;
            // Staves located on the failed page must be gone when the next one starts, while the
            // barlines of the new page must already be there. The &= keeps a false from either
            // page to the end.
            emptyAtStart &= c.localizer.CreatedStaveCount() == 0 && c.localizer.barlines.GetCount() > 0;
            return 1;
        });
        run.Hooks().Replace("stems-and-heads", [&](SignStageContext& c) -> int {
            // Something located, then the stage throws on the first page.
            c.localizer.GetOrCreateStave(0);
            // Stave 0 has just been created, so the throw leaves a partly filled localizer behind.
            // Without that the check for an empty start on the second page would prove nothing.
            if (pageCalls == 1) {
                switch (kind) {
                case kBadNum: throw CLocExc_BadNumStave(99);
                case kLostLocalizer: throw CLocLostLocalizerAllocateError();
                case kNoMemory: throw std::bad_alloc();
                case kLocExc: throw CLocExc();
                }
            }
            return 1;
        });
        CHeadlessRecognitionProgress job(1);
        CScriptedMessages messages;
        ASSERT_TRUE(run.RunRecognition(job));
        EXPECT_EQ(pageCalls, 2);
        EXPECT_TRUE(emptyAtStart);
        // One failed page gives two messages: the one for the exception, with the caption "ERROR",
        // and then the line naming the page. The text of the first is left unchecked because the
        // four kinds share this code.
        ASSERT_EQ(messages.Messages().size(), 2u);
        EXPECT_EQ(messages.Messages()[0].caption, "ERROR");
        EXPECT_EQ(messages.Messages()[1].text, "Recognition failed for page song.tif, p. 1");
        EXPECT_EQ(pageBars, std::vector<int>{8});
        EXPECT_EQ(document.score->GetPartCount(), 1);
        // The wait cursor is counted up and down, so 0 means that the matching release also ran on
        // the way out of the exception.
        EXPECT_EQ(job.GetWaitCursorCount(), 0);
    }
}

TEST(SignDriver, TheTextRecogniserExistsOnEveryPageAndReadsOnlyWithOption515) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        RunDocument document;
        PageList pages;
        pages.Group("bars").Page(PageFixture("bars-2x4.tif"));
        RecognitionOptions options;
        options.text = text;
        CRecognitionRun run(*document.score, &pages.list, nullptr, options);
        // read starts as the opposite of what is expected, and seen as false, so a run that does
        // not get to "emit" fails both checks below.
        bool seen = false, read = !text;
        run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
            if (step.name == "emit") {
                // The recogniser must exist with the option on or off, and the stage context must
                // point to the very object the page owns. The option decides only whether it has
                // recognised something and holds regions.
                seen = c.text != nullptr && c.page.textRecognizer == c.text;
                read = c.text && c.text->HasRecognized();
                EXPECT_EQ(c.text->GetRegions().empty(), !text);
                // Without an installed reader the localisers read with the page's own.
                const std::unique_ptr<CRegionTextReader> reader = c.page.factories.MakeTextReader();
                EXPECT_NE(dynamic_cast<CPageTextReader*>(reader.get()), nullptr);
            }
            return true;
        };
        CHeadlessRecognitionProgress job(1);
        ASSERT_TRUE(run.RunRecognition(job));
        EXPECT_TRUE(seen);
        EXPECT_EQ(read, text);
    }
}

// Sizes are read directly after "work-blocks", the step that allocates them, and the page is then
// stopped, as the later stages add nothing to this check.
TEST(SignDriver, TheSignsBlockAndTheTransferBuffersHaveTheirSizes) {
    RunDocument document;
    PageList pages;
    pages.Group("bars").Page(PageFixture("bars-2x4.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    std::vector<size_t> sizes;
    size_t signs = 0;
    int columns = 0;
    int side = 0;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "work-blocks") {
            for (const auto& b : c.buffers) sizes.push_back(b.size());
            signs = c.signs.size();
            columns = c.barlineColumns;
            side = std::max<int>(c.page.imageInfo.width, c.page.imageInfo.height);
        }
        // Returning false ends the page after this step. That is not a failure: RunRecognition
        // below still returns true.
        return step.name != "work-blocks";
    };
    CHeadlessRecognitionProgress job(1);
    ASSERT_TRUE(run.RunRecognition(job));
    ASSERT_EQ(sizes.size(), 11u);
    // Two of the eleven buffers grow with the page, by eight elements for each pixel of its longer
    // side: a side of 3000 would give 24000. The other sizes do not depend on the page.
    const size_t eight = 8 * size_t(side);
    EXPECT_EQ(sizes, (std::vector<size_t>{2008, 2008, 2008, 2008, eight, eight, 2008, 2008, 204800, 206848, 0}));
    EXPECT_GT(columns, 1);
    // The signs block has 3900 elements for each barline column plus three columns to spare: 5
    // columns would give 8 * 3900 = 31200. The columns come from the stage's own count, so the
    // test holds the relation and not one page's number.
    EXPECT_EQ(signs, size_t(columns + 3) * 3900);
}

TEST(SignDriver, TheSignsBlockTakesTheLargestTableOfEverySystemsFirstStave) {
    // Two one-stave systems: both staves are staff 0 of the part, yet the
    // second system's table is the larger one.
    RunDocument document;
    PageList pages;
    pages.Group("bars").Page(PageFixture("bars-2x4.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, RecognitionOptions{});
    int columns = 0, first = 0;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        // The table is enlarged after "text" because "work-blocks", the next step, sizes the signs
        // block from it. A later change would come too late to be counted.
        if (step.name == "text") {
            EXPECT_EQ(c.page.Staves().count, 2);
            BarlineTable& second = c.page.Barlines(1);
            first = c.page.Barlines(0).Count();
            // The last entry is copied by value and appended until the second table is exactly
            // seven longer than the first: with 5 entries in the first it ends at 12. The
            // difference makes it plain which table the stage took.
            BarlineEntry entry = second[second.Count() - 1];
            while (second.Count() < first + 7) EXPECT_TRUE(second.Append(entry));
        }
        if (step.name == "work-blocks") columns = c.barlineColumns;
        return step.name != "work-blocks";
    };
    CHeadlessRecognitionProgress job(1);
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_GT(first, 1);
    EXPECT_EQ(columns, first + 7);
}

// The hook notes the end of each stave's start line before and after "measure-starts". Since the
// signs are written by the test, the move expected of each system can be worked out by hand.
TEST(SignDriver, StageSixStartsTheFirstMeasuresOfASystemWhereItsWidestStartSignsEnd) {
    // Four grand staves; the step "start-signs" is replaced by signs of our own.
    RunDocument document;
    PageList pages;
    pages.Group("piano").Page(PageFixture("piano.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, RecognitionOptions{});
    const auto put = [](SignStageContext& c, int k, int entry, int right) {
        // From index 300 on, each stave has 36 values, which is nine entries of four: entry 0 the
        // clef, 1 to 7 the accidentals of the key, 8 the time signature. Elements 0 and 2 of an
        // entry are its left and right edge. For stave 1, entry 0 and right 310, index 336 gets
        // 290 and index 338 gets 310.
        int16_t* r = c.signs.data() + 300 + 36 * k + 4 * entry;
        r[0] = int16_t(right - 20), r[2] = int16_t(right);
    };
    run.Hooks().Replace("start-signs", [&](SignStageContext& c) {
        // System 0: a time signature on stave 0 (the key's end is passed over), a clef on stave 1.
        c.signs[100] = 2, put(c, 0, 2, 380);
        // Index 200 + k says that stave k has a time signature, as 100 + k holds its key. Its end
        // at 420 is the furthest of the system, so it moves both staves, also stave 1, whose clef
        // ends at 310.
        c.signs[200] = 1, put(c, 0, 8, 420);
        put(c, 1, 0, 310);
        // System 1: a clef, and a key of one flat whose accidental ends further.
        put(c, 2, 0, 290);
        // The low byte of the key is the number of accidentals and the high byte 2 means flats, so
        // 0x201 is one flat and its edge is in entry 1. The flat's 330 beats the clefs' 290 and
        // 280 and counts for both staves.
        c.signs[100 + 3] = 0x201, put(c, 3, 0, 280), put(c, 3, 1, 330);
        // System 2: signs ending inside the start line move nothing; system 3 has none.
        put(c, 4, 0, 1), put(c, 5, 0, 1);
        return 1;
    });
    std::vector<int> before, after, firstEntry, fourth;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        // The step name stands in the loop condition, so the loop does nothing after the other
        // steps. Entry 1 of a stave's table is its start line, and its x1 is what the stage moves.
        for (int k = 0; k < c.page.Staves().count && (step.name == "start-signs" || step.name == "measure-starts"); ++k)
            (step.name == "start-signs" ? before : after).push_back(c.page.Barlines(k)[1].x1);
        for (int k = 0; k < c.page.Staves().count && step.name == "measure-starts"; ++k) {
            firstEntry.push_back(c.page.Barlines(k)[0].x1);
            fourth.push_back(c.page.Barlines(k)[0].y1);
        }
        return step.name != "measure-starts";
    };
    CHeadlessRecognitionProgress job(1);
    ASSERT_TRUE(run.RunRecognition(job));
    // Four systems of two staves give 8 values. The sizes must be certain before the lists are
    // indexed below.
    ASSERT_EQ(before.size(), 8u);
    ASSERT_EQ(after.size(), 8u);
    // The start lines end left of every sign.
    for (int k = 0; k < 4; ++k) EXPECT_LT(before[size_t(k)], 280) << k;
    // Staves of one system share the larger end: 420 for the first, 330 for the second. In the
    // third the signs end at 1, left of the start line, and the fourth has none, so those four
    // staves keep the value they had before.
    EXPECT_EQ(after, (std::vector<int>{420, 420, 330, 330, before[4], before[5], before[6], before[7]}));
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(fourth[k], firstEntry[k] + 1) << k;
}

TEST(StaveCut, LineYRepeatsThePatternOutsideTheStave) {
    CStaveCut cut;
    cut.lineCount = 5;
    const int y[] = {100, 110, 121, 131, 143};  // spaces 10, 11, 10, 12: height 43
    for (int k = 0; k < 5; ++k) cut.lineY[k] = y[k];
    const struct {
        int k, y;
    } cases[] = {{0, 100}, {4, 143}, {-1, 88},  {-2, 78}, {-4, 57}, {-5, 45},
                 {5, 153}, {6, 164}, {8, 186},  {9, 196}, {2, 121}};
    for (const auto& c : cases) EXPECT_EQ(cut.LineY(c.k), c.y) << c.k;
    // A stave of one line has no space to repeat, so each index asked for gives the line itself.
    CStaveCut one;
    one.lineCount = 1;
    one.lineY[0] = 40;
    EXPECT_EQ(one.LineY(-3), 40);
    EXPECT_EQ(one.LineY(3), 40);
    // Steps: even on lines, odd the truncated mean of the lines around.
    EXPECT_EQ(cut.StepY(0), 100);
    // Step 1 is (100 + 110) / 2 = 105; step 3 is (110 + 121) / 2 = 115.5, cut to 115. Outside the
    // stave the repeated lines are used: step -1 is (88 + 100) / 2 = 94 and step 9 is (143 + 153)
    // / 2 = 148.
    EXPECT_EQ(cut.StepY(1), 105);
    EXPECT_EQ(cut.StepY(3), 115);
    EXPECT_EQ(cut.StepY(-1), 94);
    EXPECT_EQ(cut.StepY(-2), 88);
    EXPECT_EQ(cut.StepY(9), 148);
}

TEST(StaveCut, NearestStepTakesTheSmallerStepOnATie) {
    CStaveCut cut;
    cut.lineCount = 5;
    for (int k = 0; k < 5; ++k) cut.lineY[k] = 100 + 10 * k;
    const struct {
        int y, step;
    } cases[] = {{100, 0}, {102, 0}, {103, 1}, {105, 1}, {107, 1}, {108, 2}, {110, 2}, {140, 8},
                 {146, 9}, {150, 10}, {98, 0}, {97, -1}, {95, -1}, {92, -2}, {90, -2}, {60, -8}};
    for (const auto& c : cases) EXPECT_EQ(cut.NearestStep(c.y), c.step) << c.y;
    // Between steps 0 (y 100) and 1 (y 105), y 102.5 does not exist; with
    // odd spacing steps sit 5 and 6 apart: y exactly between two goes up.
    CStaveCut odd = cut;
    for (int k = 0; k < 5; ++k) odd.lineY[k] = 100 + 11 * k;  // step 1 at 105, step 2 at 111
    EXPECT_EQ(odd.NearestStep(108), 1);  // 3 from 105, 3 from 111
    CStaveCut flat = cut;
    flat.lineY[1] = flat.lineY[0];
    EXPECT_EQ(flat.NearestStep(130), 0);
}

TEST(SignDriver, StaveParameterWidths) {
    // Three lines or more: from the height; fewer: from the spacing.
    EXPECT_EQ(StaveParamWidths(5, 80, 20), (std::array<uint8_t, 2>{23, 25}));
    // The spacing is the same as in the case before, yet half the height gives about half the
    // widths, which shows that the spacing is not used from three lines on.
    EXPECT_EQ(StaveParamWidths(3, 40, 20), (std::array<uint8_t, 2>{11, 13}));
    // One line has height 0, so the spacing must serve instead. The expected values match one and
    // a half and one and a quarter spacings, rounded: 20 gives 30 and 25, 21 gives 31.5, so 32,
    // and 26.25, so 26.
    EXPECT_EQ(StaveParamWidths(1, 0, 20), (std::array<uint8_t, 2>{30, 25}));
    EXPECT_EQ(StaveParamWidths(2, 20, 21), (std::array<uint8_t, 2>{32, 26}));
}

// Stave records and barline tables are kept apart but share the stave index, so an insertion has
// to shift both. Each stave gets its own startX and barline x0 beforehand, which makes a record
// paired with the wrong table visible.
TEST(SignDriver, AnInsertedOssiaStaveMovesTheBarlineTablesWithTheRecords) {
    CPageRecognizer page;
    CStaveTable& table = page.Staves();
    table.count = 3;
    for (int k = 0; k < 3; ++k) {
        table.records[size_t(k)].startX = 100 * (k + 1);
        BarlineEntry entry{};
        entry.x0 = int16_t(10 * (k + 1));
        // Reset leaves one entry in the table, so the appended barline is at index 1 and a table
        // without barlines has a count of 1. The checks below rely on both.
        page.Barlines(k).Reset();
        page.Barlines(k).Append(entry);
    }
    CStaveRecord ossia{};
    ossia.startX = 55;
    ASSERT_TRUE(page.InsertStaveRecord(1, ossia));
    ASSERT_EQ(table.count, 4);
    const int starts[] = {100, 55, 200, 300};
    // -1 stands for the inserted stave: its table must be freshly reset, with no barline taken
    // over from the stave that held index 1 before.
    const int firstBarline[] = {10, -1, 20, 30};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(table.records[size_t(k)].startX, starts[k]) << k;
        if (firstBarline[k] < 0) {
            EXPECT_EQ(page.Barlines(k).Count(), 1) << k;
        }
        else
            EXPECT_EQ(page.Barlines(k)[1].x0, firstBarline[k]) << k;
    }
    // With the table full an insertion has to be refused, since moving the records down would go
    // past the last place.
    table.count = kMaxStaves;
    EXPECT_FALSE(page.InsertStaveRecord(0, ossia));
}

}  // namespace

namespace {

// The same five clefs are checked in three places: in the localizer's list, in the signs block
// that later stages read, and as start clefs of the bars built from them.
TEST(SignDriver, StageFiveFindsEveryStartClefAndEachStartsItsFirstBar) {
    // tests/fixtures/pages/clefs: treble, bass, alto, tenor and percussion staves.
    const std::string path = PageFixture("clefs.tif");
    RunDocument document;
    PageList pages;
    pages.Group("clefs").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    // Indexed by stave, in the order in which the page prints them, so treble is 1, bass 2, alto
    // 4, tenor 5 and percussion 10.
    const int kinds[] = {1, 2, 4, 5, 10};
    int clefsAfterStage5 = -1;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "start-signs") {
            clefsAfterStage5 = c.localizer.clefs.GetCount();
            for (int i = 0; i < clefsAfterStage5; ++i) {
                const auto& clef = static_cast<const CLocMgr::ValueData&>(c.localizer.clefs.GetItem(i));
                // The stave is checked before it is used as an index into kinds and signs.
                // ADD_FAILURE with continue is used because the fatal ASSERT macros return without
                // a value and so cannot stand in a lambda that returns bool.
                if (clef.stave < 0 || clef.stave >= 5) {
                    ADD_FAILURE() << "stave " << clef.stave;
                    continue;
                }
                EXPECT_EQ(clef.value, kinds[clef.stave]);
                EXPECT_EQ(c.signs[size_t(clef.stave)], kinds[clef.stave]);
            }
            // The page prints no key signatures, so a key found here would be part of a clef read
            // as an accidental or some other false hit.
            EXPECT_EQ(c.localizer.keySigns.GetCount(), 0);
        }
        return true;
    };
    std::vector<int> startKinds;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        // PageSystems gives the first bar of each printed line. A missing system, measure or clef
        // adds -1 instead of being skipped, so the later staves keep their places in the
        // comparison.
        for (const CSystem* system : worker.builder->PageSystems()) {
            const CMeasure* first = system ? system->GetMeasure(0) : nullptr;
            startKinds.push_back(first && first->GetStartClef() ? first->GetStartClef()->GetKind() : -1);
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    const bool recognised = run.RunRecognition(job);
    // Messages are turned into failures before the assertion, so that the reason for a failed run
    // is printed before the test ends.
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    ASSERT_TRUE(recognised);
    EXPECT_EQ(clefsAfterStage5, 5);
    EXPECT_EQ(startKinds, (std::vector<int>{1, 2, 4, 5, 10}));
}

TEST(SignDriver, StageFiveReadsTheKeysAfterTheClefsItFinds) {
    // tests/fixtures/pages/keys: D and E flat major on treble staves, B and
    // A flat major on bass, A and G flat major on alto, C sharp and B flat
    // major on tenor staves.
    const std::string path = PageFixture("keys.tif");
    RunDocument document;
    PageList pages;
    pages.Group("keys").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    const int clefs[] = {1, 1, 2, 2, 4, 4, 5, 5};
    // The signs block writes sharps as 0x100 and flats as 0x200 plus the count: D major is 0x102,
    // E flat major 0x203. The pairs collected below use 0x100 for flats and nothing for sharps, so
    // 0x102 there means two flats. The two codes must not be compared directly.
    const int keys[] = {0x102, 0x203, 0x105, 0x204, 0x103, 0x206, 0x107, 0x202};
    std::vector<std::pair<int, int>> found;  // stave, count (+ 0x100 flats)
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "start-signs") {
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(c.signs[size_t(k)], clefs[k]) << k;
                EXPECT_EQ(c.signs[size_t(100 + k)], keys[k]) << k;
            }
            for (int i = 0; i < c.localizer.keySigns.GetCount(); ++i) {
                const auto& key = c.localizer.keySigns.GetKey(i);
                found.emplace_back(key.stave, key.count + (key.flats ? 0x100 : 0));
            }
        }
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    const bool recognised = run.RunRecognition(job);
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    ASSERT_TRUE(recognised);
    // Sorted by stave, so the check does not depend on the order in which the localizer stored the
    // keys. A key found twice or on a wrong stave still makes the lists differ.
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<int, int>> expected = {{0, 2},     {1, 0x103}, {2, 5}, {3, 0x104},
                                                       {4, 3},     {5, 0x106}, {6, 7}, {7, 0x102}};
    EXPECT_EQ(found, expected);
}

// Clef changes are followed from the localizer's list, through the rectangles marked as occupied,
// to the clef chunks in the bars. The start clefs found earlier share the list and must be told
// apart from them.
TEST(SignDriver, StageSevenStoresClefChangesBeforeTheBarlinesAndTheyReachTheScore) {
    // tests/fixtures/pages/clefchanges: treble to bass and bass to treble
    // before the second barline of the first two staves; the start clefs
    // of the step "start-signs" are not found again as changes.
    const std::string path = PageFixture("clefchanges.tif");
    RunDocument document;
    PageList pages;
    pages.Group("clefchanges").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    std::vector<std::pair<int, int>> changes;  // stave, value
    int occupiedWords = 0, starts = 0;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "clef-changes") {
            for (int i = 0; i < c.localizer.clefs.GetCount(); ++i) {
                const auto& clef = static_cast<const CLocMgr::ValueData&>(c.localizer.clefs.GetItem(i));
                // Bit 0x80 marks a change and the lower bits hold the kind of clef: 0x82 is a
                // change to bass, 0x81 one to treble. Entries without the bit are start clefs, one
                // for each of the four staves.
                if (clef.value & 0x80) {
                    changes.emplace_back(clef.stave, clef.value);
                    EXPECT_GT(clef.rect.left, 1000);
                } else {
                    ++starts;
                }
            }
            // The first element of symbolRects is its used length in words. It is read here,
            // directly after the stage, before later stages can add rectangles of their own.
            occupiedWords = c.localizer.symbolRects.empty() ? 0 : c.localizer.symbolRects[0];
        }
        return true;
    };
    // Per line: the clef chunks of its bars after the first (a line's bars
    // are the systems from its first to the next line's first).
    std::vector<std::vector<int>> laterClefs;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        const std::vector<CSystem*>& lines = worker.builder->PageSystems();
        for (size_t l = 0; l < lines.size(); ++l) {
            std::vector<int> kinds;
            // The bars of the whole part form one chain, so a line ends where the next line's
            // first bar begins. For the last line end is null and the walk runs to the end of the
            // chain.
            const CSystem* end = l + 1 < lines.size() ? lines[l + 1] : nullptr;
            // The walk begins at the second bar because the first one holds the line's start clef,
            // which is not a change.
            for (const CSystem* bar = lines[l] ? lines[l]->GetNext() : nullptr; bar && bar != end; bar = bar->GetNext())
                if (const CMeasure* measure = bar->GetMeasure(0))
                    for (const CMeasureChunk* chunk : measure->GetChunks())
                        if (const auto* clef = dynamic_cast<const CClefChunk*>(chunk)) kinds.push_back(clef->GetKind());
            laterClefs.push_back(kinds);
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    const bool recognised = run.RunRecognition(job);
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    ASSERT_TRUE(recognised);
    EXPECT_EQ(starts, 4);
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(0, 0x82));
    EXPECT_EQ(changes[1], std::make_pair(1, 0x81));
    // Four words come first and each change adds four more: two changes give 12. The number found
    // is used because the page may give more than two, and the start clefs add nothing here.
    EXPECT_EQ(occupiedWords, 4 + 4 * int(changes.size()));
    ASSERT_GE(laterClefs.size(), 2u);
    // In the score the change is an ordinary clef chunk: kind 2, without the 0x80 that marked it
    // in the localizer.
    EXPECT_EQ(laterClefs[0], std::vector<int>{2});
    EXPECT_EQ(laterClefs[1], std::vector<int>{1});
}

}  // namespace

#include "score/Staff.h"
#include "score/symbols/SpanLines.h"

namespace {

// tests/fixtures/pages/ossia: two one-stave systems of four bars; a small
// five-line ossia stave stands above the second bar of the first.
TEST(SignDriver, WithOption529TheOssiaAboveABarBecomesAnOssiaStaffShownInThatBar) {
    // The same page is run with the option off and on, so the first pass gives the values against
    // which the ossia's effect is seen: one more stave record and one more staff, but no more
    // bars.
    for (bool ossias : {false, true}) {
        RunDocument document;
        PageList pages;
        pages.Group("ossia").Page(PageFixture("ossia.tif"));
        RecognitionOptions options = WithoutText();
        options.ossias = ossias;
        CRecognitionRun run(*document.score, &pages.list, nullptr, options);
        int staves = 0, ossiaBars = 0, shownOssiaBars = 0, bars = 0, staffCount = 0;
        run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
            const int result = worker.Recognizer().RecognizePage(info, row);
            // Read after recognition, when the ossia's record has been added to the stave table:
            // the page's two staves become three. The part's staff count goes from 1 to 2, as both
            // ordinary staves belong to the same staff.
            staves = worker.Recognizer().Staves().count;
            const CSystemManager& m = worker.builder->GetPart()->GetSystemManager();
            staffCount = m.GetStaffCount();
            bars = m.GetSystemCount();
            for (int s = 0; s < bars; ++s)
                for (int k = 0; k < staffCount; ++k) {
                    const CMeasure* measure = m.GetSystem(s)->GetMeasure(k);
                    // The ossia staff runs through the whole part, so the loop meets its measures
                    // in other bars too. Measures that are absent or belong to the ordinary staff
                    // are passed over.
                    if (!measure || !measure->IsOssia()) continue;
                    // Both lines add a bool as 0 or 1. The two counts are kept apart because a bar
                    // can be shown without holding the chunk that begins the ossia; each must come
                    // to exactly 1.
                    shownOssiaBars += measure->IsShown();
                    ossiaBars += measure->FindFirstChunk(COssiaChunkData::kBeginTag) != nullptr;
                }
            return result;
        });
        CHeadlessRecognitionProgress job(1);
        CScriptedMessages messages;
        ASSERT_TRUE(run.RunRecognition(job)) << ossias;
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_EQ(staves, ossias ? 3 : 2);
        EXPECT_EQ(staffCount, ossias ? 2 : 1);
        EXPECT_EQ(bars, 8);
        EXPECT_EQ(ossiaBars, ossias ? 1 : 0);
        EXPECT_EQ(shownOssiaBars, ossias ? 1 : 0);
        ASSERT_EQ(document.score->GetPartCount(), 1);
        // Checked again on the finished document, since the counts above come from the page's
        // builder: the ossia staff has to survive the merge and still not count as an ordinary
        // staff.
        const CSystemManager& merged = document.score->GetPart(0)->GetSystemManager();
        ASSERT_EQ(merged.GetStaffCount(), ossias ? 2 : 1);
        EXPECT_EQ(merged.GetNonOssiaStaffCount(), 1);
    }
}

}  // namespace
