// The run's page loop: workers, failed pages and their question, Cancel,
// the cancel flag, the rotated retry, the wait cursor, and the page label.

#include <cmath>
#include <mutex>
#include <set>

#include "RunFixtures.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Part.h"

namespace {

// What the page-loop tests share. A test swaps the page function for a lambda that calls Record
// and returns 1 for a page read or 0 for a failed one. Declare it before the run, which is built
// on a reference to its score and a pointer to its list.
struct ScriptedRun {
    RunDocument document;
    PageList pages;
    CTempFolder folder;
    std::mutex mutex;
    std::vector<std::string> calls;  // label of every RecognizePage call, in order

    // The file name is fixed, so the labels read "song.tif, p. N", and a second call writes to the
    // same path.
    std::string Song(int count) {
        const std::string path = folder.File("song.tif");
        WriteRepeatedPages(PageFixture("bars-2x4.tif"), count, path);
        return path;
    }
    // The page function runs on the workers, so the push is locked. The tests read calls without
    // the lock, but only once RunRecognition has returned.
    void Record(const RecogPageInfo& info) {
        std::lock_guard lock(mutex);
        calls.push_back(PageLabel(info.fileName, info.pageIndex));
    }
};

TEST(RecognitionRun, OnePageOnFourWorkersIsRecognisedByOneWhileThreeEndAtOnce) {
    ScriptedRun s;
    s.pages.Group("song").Page(s.Song(1));
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) {
        s.Record(info);
        return 1;
    });
    // The number given to the job is the number of workers the run starts, even when there are
    // fewer pages than workers.
    CHeadlessRecognitionProgress job(4);
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_EQ(run.WorkersStarted(), 4);
    const std::vector<int> spread = run.PagesByWorker();
    ASSERT_EQ(spread.size(), 4u);
    // Which worker gets the page is not fixed, so the test counts zeros and ones instead of
    // looking at positions.
    EXPECT_EQ(std::count(spread.begin(), spread.end(), 0), 3);
    EXPECT_EQ(std::count(spread.begin(), spread.end(), 1), 1);
    EXPECT_EQ(s.calls, std::vector<std::string>{"song.tif, p. 1"});
    EXPECT_EQ(s.document.score->GetPartCount(), 1);
    EXPECT_EQ(job.GetText(), "Recognition postprocessing, please wait...");
    // Zero shows that the wait cursor was taken down as often as it was put up.
    EXPECT_EQ(job.GetWaitCursorCount(), 0);
}

TEST(RecognitionRun, AListWithoutPagesAnswersFalse) {
    // Groups alone are no pages: with none, one or two empty groups the run answers false, asks
    // nothing and adds no part to the score.
    for (int groups : {0, 1, 2}) {
        SCOPED_TRACE(groups);
        RunDocument document;
        PageList pages;
        for (int g = 0; g < groups; ++g) pages.Group("part " + std::to_string(g));
        CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
        CHeadlessRecognitionProgress job(2);
        CScriptedMessages messages;
        EXPECT_FALSE(run.RunRecognition(job));
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_EQ(document.score->GetPartCount(), 0);
    }
    // A null list is treated like an empty one.
    RunDocument document;
    CRecognitionRun run(*document.score, nullptr, nullptr, RecognitionOptions{});
    CHeadlessRecognitionProgress job(1);
    EXPECT_FALSE(run.RunRecognition(job));
}

TEST(RecognitionRun, AFailingPageAsksOkCancelAndOkGoesOn) {
    ScriptedRun s;
    const std::string song = s.Song(3);
    s.pages.Group("song").Page(song, 1).Page(song, 2).Page(song, 3);
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) {
        s.Record(info);
        // Page numbers start at 1, so this fails the middle page of the three.
        return info.pageIndex == 2 ? 0 : 1;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    // The answer is queued before the run, because the question comes up while RunRecognition is
    // still working.
    messages.Answer(IDOK);
    ASSERT_TRUE(run.RunRecognition(job));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Recognition failed for page song.tif, p. 2");
    EXPECT_EQ(messages.Messages()[0].caption, "WARNING");
    // The low four bits of a message box style hold its set of buttons; the mask leaves out icon
    // and other flags.
    EXPECT_EQ(messages.Messages()[0].style & 0xF, uint32_t(MB_OKCANCEL));
    EXPECT_EQ(s.calls.size(), 3u);
    // Three pages were tried and one failed, so two results remain to be merged.
    EXPECT_EQ(run.Results().Count(), 2);
    EXPECT_FALSE(job.IsCancelled());
    EXPECT_EQ(job.GetWaitCursorCount(), 0);
    // The count of 0 would also hold if the cursor had never been shown; the peak of 1 proves that
    // it was, and that it was not nested.
    EXPECT_EQ(job.GetWaitCursorPeak(), 1);
}

TEST(RecognitionRun, CancelStopsEveryWorkerAndMergesTheEarlierPages) {
    ScriptedRun s;
    const std::string song = s.Song(3);
    s.pages.Group("song").Page(song, 1).Page(song, 2).Page(song, 3);
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) {
        s.Record(info);
        return info.pageIndex == 2 ? 0 : 1;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    messages.Answer(IDCANCEL);
    // Cancel does not make the run answer false: page 1 was already recognised and is still merged
    // into the score.
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_TRUE(job.IsCancelled());
    // With one worker the pages come in list order, so the exact list can be compared. Page 3 is
    // missing because the cancel came first.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"song.tif, p. 1", "song.tif, p. 2"}));
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(s.document.score->GetPartCount(), 1);
    EXPECT_EQ(job.GetWaitCursorCount(), 0);
}

TEST(RecognitionRun, ACancelFlagAlreadySetAsksNothing) {
    ScriptedRun s;
    const std::string song = s.Song(2);
    s.pages.Group("song").Page(song, 1).Page(song, 2);
    // The job stands before the run here because the page function captures it by reference.
    CHeadlessRecognitionProgress job(1);
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) {
        s.Record(info);
        job.CancelAll();  // the user cancels while the first page runs
        // The page fails with the cancel flag already set, so the run has no question left to ask.
        // No page succeeded either, so it answers false, unlike a cancel after a good page.
        return 0;
    });
    CScriptedMessages messages;
    EXPECT_FALSE(run.RunRecognition(job));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(s.calls.size(), 1u);
}

TEST(RecognitionRun, ASkewedPageIsRetriedOnceRotatedIntoTheSamePageScore) {
    ScriptedRun s;
    s.pages.Group("song").Page(s.Song(1));
    for (bool secondSucceeds : {true, false}) {
        SCOPED_TRACE(secondSucceeds);
        // Each pass needs a document and list of its own, so that the first pass leaves nothing
        // behind for the second; only the image file is shared.
        RunDocument document;
        PageList pages;
        pages.Group("song").Page(s.folder.File("song.tif"));
        CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
        std::vector<CPageScoreBuilder*> builders;
        std::vector<int> allowed;
        std::vector<double> angles;
        run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob*) {
            builders.push_back(worker.builder);
            allowed.push_back(info.retryAllowed);
            angles.push_back(info.bilevel ? info.bilevel->angle : 99);
            info.skew = 50;  // every attempt reports skew
            // The size is 1 on the first attempt, which therefore fails in both passes. On the
            // second it is 2, and secondSucceeds decides.
            return allowed.size() == 2 && secondSucceeds ? 1 : 0;
        });
        CHeadlessRecognitionProgress job(1);
        CScriptedMessages messages;
        EXPECT_EQ(run.RunRecognition(job), secondSucceeds);
        ASSERT_EQ(builders.size(), 2u);
        // The pointers are only compared: the retry must write into the page score of the first
        // attempt, not into a new one.
        EXPECT_EQ(builders[0], builders[1]);
        // The first attempt may be retried and the second may not. That ends the loop even though
        // the second attempt reports skew as well.
        EXPECT_EQ(allowed, (std::vector<int>{1, 0}));
        // The first failure stays silent because a retry follows; the user is asked only when the
        // retry fails too.
        EXPECT_EQ(messages.Messages().size(), secondSucceeds ? 0u : 1u);
        EXPECT_EQ(job.GetWaitCursorCount(), 0);
        EXPECT_EQ(job.GetWaitCursorPeak(), 1);
    }
    // Skew is the number of columns per row of fall, so 50 is a slope of 1/50, about 1.146
    // degrees, and the angle takes the opposite sign to undo it. Skew 0 means level and must give
    // 0, not a division by zero.
    EXPECT_DOUBLE_EQ(RetryAngle(50), -std::atan(1.0 / 50) * 57.29577950560105);
    EXPECT_NEAR(RetryAngle(-100), 0.5729, 1e-4);
    EXPECT_EQ(RetryAngle(0), 0.0);
}

// The top row of ink in column x, from the top; -1 when the column is clear.
int TopInk(const ImageRecord* image, int x, bool bilevel) {
    for (int y = 0; y < GetImageHeight(image); ++y) {
        // The cast is there because GetImageRow takes a non-const image; the row is only read.
        // Bilevel pixels are packed eight to a byte, leftmost in the high bit: x = 10 is byte 1,
        // mask 0x20.
        const uint8_t* row = GetImageRow(const_cast<ImageRecord*>(image), y);
        // The engine's grey page is inverted: ink is bright.
        if (bilevel ? (row[x / 8] & (0x80 >> (x % 8))) != 0 : row[x] > 127) return y;
    }
    return -1;
}

// Runs a page of four staves (lines of the given thickness falling drop
// pixels over 1500) through the run, each attempt through attempt.
void RunStavePage(int thickness, int drop, const CRecognitionRun::PageFunction& attempt) {
    // The folder must last until the run ends, since the run loads the page from the file in it.
    CTempFolder folder;
    SyntheticPage page(1700, 1300);
    // The staves start at rows 150, 430, 710 and 990 and span columns 100 to 1600, the 1500
    // columns over which they drop.
    for (int k = 0; k < 4; ++k) page.DrawStave(100, 1600, 150 + k * 280, 20, thickness, 5, drop);
    const std::string path = folder.File("staves.bmp");
    WriteSyntheticPage(page, path);
    RunDocument document;
    PageList pages;
    pages.Group("staves").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.SetPageFunction(attempt);
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
}

TEST(RecognitionRun, TheRetryTurnsBothImagesSoThatSlantedStavesLieLevel) {
    // Staves falling or rising to the right by 40 pixels over 1500 (about 1.5 degrees).
    for (int drop : {40, -40}) {
        SCOPED_TRACE(drop);
        struct Attempt {
            int fall = 0, greyOffLeft = 0, greyOffRight = 0, staves = 0, skew = 0;
        };
        std::vector<Attempt> attempts;
        RunStavePage(3, drop, [&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
            // The top line of the first stave, a fifth and four fifths across the page.
            const int w = GetImageWidth(info.bilevel), left = w / 5, right = w * 4 / 5;
            // Both images are measured before RecognizePage, as the run hands them to this
            // attempt. On a page 1700 wide the columns are 340 and 1360.
            const int y0 = TopInk(info.bilevel, left, true), y1 = TopInk(info.bilevel, right, true);
            Attempt a;
            a.fall = y1 - y0;
            // The grey image is compared with the bilevel one in the same column, so a difference
            // near 0 at both sides means that both were turned alike.
            a.greyOffLeft = TopInk(info.grey, left, false) - y0;
            a.greyOffRight = TopInk(info.grey, right, false) - y1;
            const int result = worker.Recognizer().RecognizePage(info, row);
            a.staves = worker.Recognizer().Staves().count;
            a.skew = worker.Recognizer().Staves().skew;
            attempts.push_back(a);
            return result;
        });
        ASSERT_EQ(attempts.size(), 2u);
        // The two columns lie 0.6 of the page width apart, 1020 pixels, so a drop of 40 over 1500
        // shows as a fall of 27.2.
        EXPECT_NEAR(attempts[0].fall, drop * 0.6 * 1700 / 1500, 3);
        EXPECT_EQ(attempts[0].staves, 4);
        EXPECT_EQ(attempts[0].skew > 0, drop > 0);
        // The traced staves are a little shorter than drawn.
        EXPECT_NEAR(std::abs(attempts[0].skew), 1500 / 40, 5);
        // Turned: level within what that leaves, both images alike, every stave found again.
        EXPECT_LE(std::abs(attempts[1].fall), 4);
        EXPECT_LE(std::abs(attempts[1].greyOffLeft), 1);
        EXPECT_LE(std::abs(attempts[1].greyOffRight), 1);
        EXPECT_EQ(attempts[1].staves, 4);
        // The turned page measures as level, so it asks for no further turn.
        EXPECT_EQ(attempts[1].skew, 0);
    }
}

TEST(RecognitionRun, ThinSlantedLinesTheFinderCannotFollowStillTurnThePage) {
    // Lines one pixel thick falling or rising 55 pixels over 1500 (2.1
    // degrees): even on thickened rows no row of the middle window holds
    // enough of a line, so no stave is traced; the strips of the middle band
    // still show the slant.
    for (int drop : {55, -55}) {
        SCOPED_TRACE(drop);
        std::vector<int> falls, skews, measured;
        RunStavePage(1, drop, [&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
            const int w = GetImageWidth(info.bilevel);
            falls.push_back(TopInk(info.bilevel, w * 4 / 5, true) - TopInk(info.bilevel, w / 5, true));
            const int result = worker.Recognizer().RecognizePage(info, row);
            int longest = 0;
            const CStaveTable& table = worker.Recognizer().Staves();
            // The longest traced stave, or 0 when the table is empty; it shows how little the
            // finder had to measure the slant by.
            for (int k = 0; k < table.count; ++k)
                longest = std::max(longest, table.records[size_t(k)].endX - table.records[size_t(k)].startX);
            measured.push_back(longest);
            // Taken from the page info, not from the stave table: this is the value that asks for
            // the retry, and here no long stave supplies it.
            skews.push_back(info.skew);
            return result;
        });
        ASSERT_EQ(falls.size(), 2u);
        EXPECT_LE(measured[0], 800);  // nothing long enough to measure
        EXPECT_EQ(skews[0] > 0, drop > 0);
        // 1500 / 55 is 27 in whole numbers, the columns per row of fall.
        EXPECT_NEAR(std::abs(skews[0]), 1500 / 55, 3);
        // Unturned, the fall would be about 37 rows (55 * 1020 / 1500).
        EXPECT_LE(std::abs(falls[1]), 4);
        EXPECT_EQ(skews[1], 0);
    }
}

TEST(RecognitionRun, ThinLevelLinesAskForNoTurn) {
    int attempts = 0;
    RunStavePage(1, 0, [&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        ++attempts;
        const int result = worker.Recognizer().RecognizePage(info, row);
        EXPECT_EQ(info.skew, 0);
        return result;
    });
    // Skew 0 means a single attempt, whatever result the recogniser gave.
    EXPECT_EQ(attempts, 1);
}

TEST(RecognitionRun, APageWhoseImageDoesNotLoadIsAFailedPageAndTheRestGoesOn) {
    ScriptedRun s;
    const std::string song = s.Song(1);
    // Page 2 of a one-page file, and a file that is not there.
    s.pages.Group("song").Page(song, 1).Page(song, 2).Page(s.folder.File("gone.tif"), 1).Page(song, 1);
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) {
        s.Record(info);
        // The page function never fails, so the failures asked about can only come from loading
        // the images.
        return 1;
    });
    CHeadlessRecognitionProgress job(2);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    // Two workers may reach the bad pages in either order, so the texts are compared as a set.
    std::set<std::string> asked;
    for (const auto& m : messages.Messages()) asked.insert(m.text);
    EXPECT_EQ(asked, (std::set<std::string>{"Recognition failed for page song.tif, p. 2",
                                            "Recognition failed for page gone.tif, p. 1"}));
    // Only the two pages whose image loaded reach the page function.
    EXPECT_EQ(s.calls.size(), 2u);
    // Pages of one group stay one part: a failed page starts none.
    EXPECT_EQ(s.document.score->GetPartCount(), 1);
    EXPECT_EQ(job.GetWaitCursorCount(), 0);
}

TEST(RecognitionRun, ThePageLabelTakesTheNameAfterTheLastSeparator) {
    EXPECT_EQ(PageLabel("scans\\song.tif", 2), "song.tif, p. 2");
    EXPECT_EQ(PageLabel("/home/u/scans/song.tif", 12), "song.tif, p. 12");
    // With mixed separators the last one of either kind counts, here the backslash before c.tif.
    EXPECT_EQ(PageLabel("C:\\a/b\\c.tif", 1), "c.tif, p. 1");
    // Without a separator the whole name is kept.
    EXPECT_EQ(PageLabel("plain.bmp", 1), "plain.bmp, p. 1");
}

TEST(RecognitionRun, PageStageMessagesAreShownAsTheirPageEnds) {
    ScriptedRun s;
    s.pages.Group("song").Page(s.Song(1));
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo&, IProgressJob*) {
        worker.Recognizer().report.Add("This version recognize up to 36 staves on page.", "WARNING");
        // The page succeeds, so the one message shown below is the reported one and no failure
        // question joins it.
        return 1;
    });
    CHeadlessRecognitionProgress job(3);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].caption, "WARNING");
    EXPECT_EQ(messages.Messages()[0].text, "This version recognize up to 36 staves on page.");
}

TEST(RecognitionRun, AnExceptionOutOfAPageFailsOnlyThatPage) {
    ScriptedRun s;
    const std::string song = s.Song(2);
    s.pages.Group("song").Page(song, 1).Page(song, 2);
    CRecognitionRun run(*s.document.score, &s.pages.list, nullptr, WithoutText());
    run.SetPageFunction([&](CRecogThread&, RecogPageInfo& info, IProgressJob*) -> int {
        s.Record(info);
        if (info.pageIndex == 1) throw std::bad_alloc();
        return 1;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    // The exception gives two messages, first the error itself and then the usual question for a
    // failed page. One worker keeps them in that order.
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].caption, "ERROR");
    EXPECT_EQ(messages.Messages()[1].text, "Recognition failed for page song.tif, p. 1");
    // Page 2 still runs after the exception on page 1, and it supplies the single result.
    EXPECT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(run.Results().Count(), 1);
}

}  // namespace
