/*
 * Drives the scan flow against a scripted scanner and checks what it asks, saves and opens, with
 * no device or dialog involved. Each scan test queues pages and answers in a ScriptedScanner, runs
 * CAcquisition on it, then reads back the recorded questions, counters and documents. The queues
 * are taken from the front, so they must be filled in the order in which the flow will call. Pages
 * are drawn with a known staff line distance, because that distance decides whether another
 * resolution is proposed. A saved file's path comes back through the string given to CAcquisition.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "app/Acquisition.h"
#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "support/TestSupport.h"

namespace {

// A 300 dpi page (set bits ink) with staves whose lines lie `distance` rows apart; none for 0.
ImagePtr ScannedPage(int distance, int width = 1200, int height = 1600)
{
    ImagePtr page(NewBilevelImage(height, width));
    SetBilevelRect(page.get(), 0, 0, width, height, 0);
    // Staves repeat every 4 * distance + 100 rows from row 100. At distance 23 that is 192 rows,
    // so seven staves fit on a page of 1600.
    if (distance > 0)
        for (int top = 100; top + 4 * distance + 2 < height - 100; top += 4 * distance + 100)
            for (int line = 0; line < 5; ++line)
                SetBilevelRect(page.get(), 0, top + line * distance, width, 2, 1);
    SetImageXDpi(page.get(), 300);
    SetImageYDpi(page.get(), 300);
    return page;
}

class ScriptedScanner final : public IAcquisitionHost {
public:
    std::deque<ImagePtr> pages;
    std::deque<bool> resets;
    std::deque<int> choices;
    std::vector<int> asked;
    // Gets one entry for each PostScanChoice call, so its size also counts how often the flow
    // asked.
    std::vector<bool> nextOffered;
    std::string savePath;
    int filter = 2;
    int acquisitions = 0;
    int recognitions = 0;
    std::vector<std::unique_ptr<CImageDoc>> documents;

    ImagePtr AcquirePage() override
    {
        ++acquisitions;
        // An empty queue answers null, which plays a page that did not come.
        if (pages.empty())
            return nullptr;
        ImagePtr page = std::move(pages.front());
        pages.pop_front();
        return page;
    }
    bool AskResetResolution(int dpi) override
    {
        asked.push_back(dpi);
        if (resets.empty())
            return false;
        const bool reset = resets.front();
        resets.pop_front();
        return reset;
    }
    int PostScanChoice(bool canScanNext) override
    {
        nextOffered.push_back(canScanNext);
        // A used-up script answers 2, which ends the run without saving.
        if (choices.empty())
            return 2;
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }
    bool ChooseSavePath(const std::string&, std::string& path, int& filterIndex) override
    {
        // An empty savePath plays a cancelled file dialog and leaves both outputs untouched.
        if (savePath.empty())
            return false;
        path = savePath;
        filterIndex = filter;
        return true;
    }
    void ShowImageDocument(std::unique_ptr<CImageDoc> document) override { documents.push_back(std::move(document)); }
    void StartRecognition() override { ++recognitions; }
    bool ScannerNotReady() const override { return notReady; }
    void ShowNotReady() override { ++notReadyShown; }
    bool notReady = false;
    int notReadyShown = 0;
};

class AcquisitionTest : public ::testing::Test {
protected:
    ScriptedScanner scanner;
    std::string pending;
    // Must stay below scanner and pending: members are initialised in declaration order, and flow
    // is built from both.
    CAcquisition flow{scanner, nullptr, pending};
    CTempFolder folder;
};

TEST(Acquisition, ProposedResolutions)
{
    struct Case {
        int distance;
        int proposal;
    };
    // The non-zero proposals fit 300 * 23 / distance, cut to a whole number and held within 150 to
    // 600: 18 gives 383, 8 would give 862 and becomes 600, 60 would give 115 and becomes 150.
    // Distances 19, 23 and 27 are near enough to get no proposal (0), as does a page without
    // staves.
    for (const Case c : {Case{15, 460}, Case{46, 150}, Case{60, 150}, Case{8, 600}, Case{18, 383}, Case{19, 0},
                         Case{23, 0}, Case{27, 0}, Case{28, 246}, Case{0, 0}}) {
        EXPECT_EQ(ProposedScanResolution(300, c.distance), c.proposal) << c.distance;
    }
}

TEST_F(AcquisitionTest, MeasuredPagesAskAndResetGoesBackToTheScanner)
{
    scanner.pages.push_back(ScannedPage(15));
    scanner.pages.push_back(ScannedPage(60));
    scanner.pages.push_back(ScannedPage(23));
    scanner.pages.push_back(ScannedPage(0));
    // The first page is reset and dropped, so the page of distance 60 takes its place and is kept
    // when the second question is declined. The last two pages raise no question, which makes four
    // acquisitions but only three choices.
    scanner.resets = {true, false};
    scanner.choices = {1025, 1025, 2};
    flow.ScanWithScannerInterface();
    EXPECT_EQ(scanner.asked, (std::vector<int>{460, 150}));
    EXPECT_EQ(scanner.acquisitions, 4) << "Reset scans the page again";
    EXPECT_EQ(scanner.nextOffered.size(), 3u);
    EXPECT_TRUE(pending.empty());
}

TEST_F(AcquisitionTest, ScanNextThreeTimesThenOkSavesOneFileOfFourPages)
{
    // The dot in the folder name checks that only the file name's extension is exchanged: page.png
    // is chosen, yet the pages land in the existing page.TIF.
    std::filesystem::create_directories(folder.Path() / "my.scans");
    const std::string old = folder.File("my.scans/page.TIF");
    WriteFileBytes(old, {1, 2, 3});
    for (int i = 0; i < 4; ++i)
        scanner.pages.push_back(ScannedPage(23));
    scanner.choices = {1025, 1025, 1025, 1};
    scanner.savePath = folder.File("my.scans/page.png");
    flow.ScanWithScannerInterface();
    int count = 0;
    ASSERT_EQ(GetImageFilePageCount(old.c_str(), &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(pending, old);
    EXPECT_EQ(scanner.recognitions, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.File("my.scans/page.png")));
    // The pages kept their ink: the file's first page is mostly clear (white).
    int code = 0;
    ShellPtr shell(LoadImageShell(old.c_str(), &code));
    ASSERT_TRUE(shell);
    // Seven staves of five lines, two rows each, ink 70 of 1600 rows, about 0.04. Swapped colours
    // would give about 0.96.
    EXPECT_LT(InkFraction(GetShellImage(shell.get(), 0)), 0.2);
}

TEST_F(AcquisitionTest, AFailedSaveLeavesTheOldFile)
{
    const std::string old = folder.File("page.TIF");
    WriteFileBytes(old, {1, 2, 3});
    std::vector<ImagePtr> pages;
    pages.push_back(ScannedPage(23));
    // The good page before it makes the save fail partway, so the old bytes survive only if they
    // are not overwritten page by page.
    pages.emplace_back(NewImage()); // a page without pixels cannot be written
    scanner.savePath = folder.File("page.tif");
    EXPECT_FALSE(flow.SaveAndRecognize(pages, true));
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(ReadFileBytes(old), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(pending.empty());

    // The failed call emptied the vector, so the cancel case needs a page of its own.
    pages.push_back(ScannedPage(23));
    scanner.savePath.clear();
    EXPECT_FALSE(flow.SaveAndRecognize(pages, true)) << "Cancel";
    EXPECT_TRUE(pages.empty());
}

TEST_F(AcquisitionTest, PagesPastThirtyTwoGoToAFurtherDocument)
{
    std::vector<ImagePtr> pages;
    for (int i = 0; i < 40; ++i)
        pages.push_back(ScannedPage(0, 64, 32));
    ASSERT_TRUE(flow.OpenPagesAsImageDocument(pages));
    ASSERT_EQ(scanner.documents.size(), 2u);
    EXPECT_EQ(scanner.documents[0]->GetPageCount(), 32);
    EXPECT_EQ(scanner.documents[1]->GetPageCount(), 8);
    EXPECT_TRUE(scanner.documents[1]->IsModified());
    EXPECT_TRUE(pages.empty());
}

TEST_F(AcquisitionTest, FullSlotsStopOfferingScanNext)
{
    for (int i = 0; i < 32; ++i) {
        scanner.pages.push_back(ScannedPage(0, 64, 32));
        scanner.choices.push_back(1025);
    }
    // The last answer asks for another page although none is offered, so the flow itself has to
    // stop at 32.
    scanner.choices.back() = 1025;
    flow.ScanWithScannerInterface();
    ASSERT_EQ(scanner.nextOffered.size(), 32u);
    EXPECT_TRUE(scanner.nextOffered[30]);
    EXPECT_FALSE(scanner.nextOffered[31]);
    EXPECT_EQ(scanner.acquisitions, 32) << "no acquisition past the last slot";
}

TEST_F(AcquisitionTest, APageThatDoesNotComeKeepsTheEarlierPages)
{
    struct Case {
        bool notReady;
        int pagesBefore;
    };
    // Each case gets its own scanner and flow, since left-over answers and counters would spill
    // into the next one.
    for (const Case& c : {Case{false, 2}, Case{true, 2}, Case{false, 0}}) {
        ScriptedScanner source;
        std::string pendingFile;
        CAcquisition run{source, nullptr, pendingFile};
        for (int i = 0; i < c.pagesBefore; ++i) {
            source.pages.push_back(ScannedPage(0, 64, 32));
            source.choices.push_back(1025);
        }
        // This answers the question asked again after the missing page, and opens the pages so far
        // as a document. With no earlier page the question is not put and the answer stays unused.
        source.choices.push_back(1024);
        source.notReady = c.notReady;
        run.ScanWithScannerInterface();
        EXPECT_EQ(source.notReadyShown, c.notReady ? 1 : 0);
        if (c.pagesBefore == 0) {
            EXPECT_TRUE(source.documents.empty());
            EXPECT_EQ(source.nextOffered.size(), 0u);
            continue;
        }
        ASSERT_EQ(source.documents.size(), 1u);
        EXPECT_EQ(source.documents[0]->GetPageCount(), c.pagesBefore);
        // Two pages give three questions: one after each page and one after the failed
        // acquisition, which no longer offers a further scan.
        ASSERT_EQ(source.nextOffered.size(), size_t(c.pagesBefore) + 1);
        EXPECT_FALSE(source.nextOffered.back());
    }
}

} // namespace
