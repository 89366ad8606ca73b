// Merging the page scores: page order with a failed page, the summary and
// its report, groups as parts, and ids renumbered over the whole score.

#include <set>

#include "RunFixtures.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/EnfTestScore.h"
#include "recognition/StaveRecords.h"
#include "recognition/text/WordDictionary.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// A page of systems with the given stave counts, built straight into the results.
CPageScoreBuilder* BuildPage(CRecognitionResults& results, bool newPart, const std::vector<int>& systems) {
    // The results keep the new page score, since callers may drop the returned pointer and never
    // free it. Passing true for newPart opens a new part on merging; false continues the part of
    // the page before.
    CPageScoreBuilder* builder = results.CreatePageScore(newPart);
    builder->CreatePart();
    CStaveTable table;
    table.Clear();
    int top = 100;
    for (int staves : systems) {
        for (int k = 0; k < staves; ++k) {
            CStaveRecord& r = AppendStave(table, top, 20, 100, 2300);
            // The links alone tell which staves share a system. Of three staves the first links
            // on, the middle one both ways and the last back; a single stave gets no link and
            // stands as its own system.
            if (k + 1 < staves) r.systemLinks |= LINK_NEXT;
            if (k > 0) r.systemLinks |= LINK_PREVIOUS;
            top += 200;
        }
        // Staves lie 200 apart and a new system gets 100 more, so {2, 1} puts its tops at 100, 300
        // and 600.
        top += 100;
    }
    CPageFormat format;
    format.SetSizeFromPixels(2480, 3508, 300);
    builder->Start("", 0, format, 300, 3508);
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
    EXPECT_TRUE(builder->TakeStaveTable(table));
    builder->Finish();
    builder->ReleasePart();
    return builder;
}

TEST(RecognitionMerge, PagesWithAFailedOneMergeInOrderAndTheSummaryCountsRecognisedPages) {
    RunDocument document;
    CRecognitionResults results(*document.score, nullptr, RecognitionOptions{});
    BuildPage(results, true, {1, 1});
    // The page to be dropped has the largest system of all, so counting it by mistake would give 4
    // as the largest instead of 2.
    CPageScoreBuilder* failed = BuildPage(results, false, {4});
    BuildPage(results, false, {2, 1});
    // What remains are systems of 1, 1, 2 and 1 staves: four in all, the largest once, the
    // smallest three times.
    results.DiscardPageScore(failed);
    RecogSummary summary;
    results.GetSummary(summary);
    EXPECT_EQ(summary.pages, 2);
    EXPECT_EQ(summary.systems, 4);
    EXPECT_EQ(summary.largest, 2);
    EXPECT_EQ(summary.largestCount, 1);
    EXPECT_EQ(summary.largestPage, 2);  // found on the third page, the second recognised
    EXPECT_EQ(summary.smallest, 1);
    EXPECT_EQ(summary.smallestCount, 3);
    ASSERT_TRUE(results.MergeIntoScore());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    // Page 1's two one-stave systems, then page 3's: the part has two staves.
    EXPECT_EQ(grid.GetStaffCount(), 2);
    EXPECT_EQ(grid.GetSystemCount(), 4);
    // A largest system found once is reported in the singular and with its page. Found twice, as
    // in the three-stave test below, the line ends after the plural.
    EXPECT_EQ(FormatSummaryReport(summary),
              "Number of Systems Found = 4  system(s) found on 2 pages\n"
              "Largest System Found = 2 part(s) found in 1 system on Page 2\n"
              "Smallest System Found = 1 part(s) found in 3 systems\n");
}

TEST(RecognitionMerge, EveryPageScoreStartsFromACopyOfTheInstrumentTableReadForTheRun) {
    RunDocument document;
    CRecognitionResults results(*document.score, nullptr, RecognitionOptions{});
    const CInstrumentTable read;
    for (int p = 0; p < 2; ++p) {
        CPageScoreBuilder* page = results.CreatePageScore(p == 0);
        EXPECT_TRUE(page->PageScore().GetInstrumentTable() == read) << p;
    }
    // Equal contents alone would not tell a copy from one shared table, so the first page's table
    // is changed and the second must stay as it was.
    results.At(0)->PageScore().GetInstrumentTable().AddDefaultEntry();
    EXPECT_TRUE(results.At(1)->PageScore().GetInstrumentTable() == read);
}

TEST(RecognitionMerge, TwoPagesOfThreeStaveSystemsReportTheCount) {
    RunDocument document;
    CRecognitionResults results(*document.score, nullptr, RecognitionOptions{});
    BuildPage(results, true, {3});
    BuildPage(results, false, {3});
    RecogSummary summary;
    results.GetSummary(summary);
    EXPECT_EQ(summary.largest, 3);
    // Each page's only system has three staves, so the two tie and count both as largest and as
    // smallest.
    EXPECT_EQ(summary.largestCount, 2);
    const std::string report = FormatSummaryReport(summary);
    EXPECT_NE(report.find("Largest System Found = 3 part(s) found in 2 systems\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Smallest System Found = 3 part(s) found in 2 systems\n"), std::string::npos) << report;
    RecogSummary none;
    // The smallest size starts at the highest 32-bit signed value, so that a real size met first
    // is lower. With no pages it stays there, so the page count has to be looked at before this
    // field means anything.
    EXPECT_EQ(none.smallest, 0x7FFFFFFF);
    CRecognitionResults empty(*document.score, nullptr, RecognitionOptions{});
    // With no page scores there is nothing to merge, and the merge reports that by returning
    // false.
    EXPECT_FALSE(empty.MergeIntoScore());
    empty.GetSummary(none);
    EXPECT_EQ(none.smallest, 0x7FFFFFFF);
    EXPECT_EQ(none.pages, 0);
}

TEST(RecognitionMerge, GroupsBecomePartsAndEveryIdIsUniqueAndSequential) {
    RunDocument document;
    CRecognitionResults results(*document.score, nullptr, RecognitionOptions{});
    BuildPage(results, true, {2, 2});
    BuildPage(results, false, {2});
    BuildPage(results, true, {1});
    BuildPage(results, false, {1, 1});
    // The counter is reached through a pointer, so its value is copied here before the merge moves
    // it on.
    const int32_t before = *document.doc.GetIdCounter();
    ASSERT_TRUE(results.MergeIntoScore());
    ASSERT_EQ(document.score->GetPartCount(), 2);
    EXPECT_EQ(document.score->GetPart(0)->GetSystemManager().GetSystemCount(), 3);
    EXPECT_EQ(document.score->GetPart(1)->GetSystemManager().GetSystemCount(), 3);
    ScoreObjectList objects;
    std::set<int32_t> ids;
    int measures = 0;
    for (int p = 0; p < 2; ++p) {
        CPart* part = document.score->GetPart(p);
        part->CollectObjects(objects);
        const CSystemManager& grid = part->GetSystemManager();
        for (int s = 0; s < grid.GetSystemCount(); ++s)
            for (int m = 0; m < grid.GetSystem(s)->GetMeasureCount(); ++m) {
                // Measures are added by hand. Had CollectObjects listed them already, they would
                // stand twice in the list and the size comparison with the set would fail.
                objects.push_back(grid.GetSystem(s)->GetMeasure(m));
                ++measures;
            }
    }
    // One measure per stave and system: three systems of two staves and three of one make 9.
    EXPECT_EQ(measures, 3 * 2 + 3 * 1);
    for (CScoreObject* o : objects) ids.insert(o->GetId());
    // The set drops repeated ids, so equal sizes mean that no two objects in either part share
    // one.
    EXPECT_EQ(ids.size(), objects.size());
    const int32_t after = *document.doc.GetIdCounter();
    // The last renumbering gave the last ids: the objects hold one run of ids ending at the counter.
    EXPECT_EQ(*ids.rbegin(), after);
    // Distinct ids whose lowest and highest lie exactly this far apart leave no gap: 20 objects
    // with the counter at 50 would hold 31 to 50.
    EXPECT_EQ(*ids.begin(), after - int32_t(objects.size()) + 1);
    // Even the lowest id lies past the old counter, so no object kept the id it had before the
    // merge.
    EXPECT_GT(*ids.begin(), before);
    // The score saves and reads back.
    CLoadedDocument back(SaveToBytes(*document.score));
    EXPECT_TRUE(back.loaded);
}

TEST(RecognitionMerge, TwoGroupsOfPagesThroughTheRunGiveTwoParts) {
    CTempFolder folder;
    const std::string song = folder.File("song.tif");
    WriteRepeatedPages(PageFixture("bars-2x4.tif"), 2, song);
    RunDocument document;
    PageList pages;
    // Both groups name the same two pages, so only the grouping can make two parts of them. Page
    // numbers count from 1.
    pages.Group("first").Page(song, 1).Page(song, 2).Group("second").Page(song, 1).Page(song, 2);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    CHeadlessRecognitionProgress job(3);
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_EQ(document.score->GetPartCount(), 2);
    RecogSummary summary;
    run.GetSummary(summary);
    EXPECT_EQ(summary.pages, 4);
    // Four pages read at two systems each.
    EXPECT_EQ(summary.systems, 8);
}

TEST(RecognitionMerge, AnyWorkerCountGivesTheSameScore) {
    CTempFolder folder;
    const std::string song = folder.File("four.tif");
    {
        int code = 0;
        ShellPtr a(LoadImageShell(PageFixture("bars-2x4.tif").c_str(), &code));
        ShellPtr b(LoadImageShell(PageFixture("piano.tif").c_str(), &code));
        ASSERT_TRUE(a && b);
        // The two images alternate, so pages merged out of turn would show in the saved bytes. The
        // pointers lead into the shells, which end with this block, so the file is written inside
        // it.
        const ImageRecord* pages[] = {GetShellImage(a.get(), 0), GetShellImage(b.get(), 0), GetShellImage(a.get(), 0),
                                      GetShellImage(b.get(), 0)};
        ASSERT_EQ(SaveImages(song.c_str(), pages, 4, FORMAT_TIFF_G4), 0);
    }
    std::vector<uint8_t> first;
    // One worker sets the bytes the others must match. Four workers equal the number of pages,
    // while three are fewer than the pages to be read.
    for (int workers : {1, 4, 3}) {
        SCOPED_TRACE(workers);
        RunDocument document;
        PageList pages;
        pages.Group("four");
        for (int p = 1; p <= 4; ++p) pages.Page(song, p);
        CHeadlessRecognitionProgress job(workers);
        RecogSummary summary;
        ASSERT_TRUE(RecognizeIntoNewScore(job, document.doc, &pages.list, nullptr, WithoutText(), &summary));
        EXPECT_EQ(summary.pages, 4);
        const std::vector<uint8_t> bytes = SaveToBytes(*document.doc.GetScore());
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(SameBytes(bytes, first));
    }
}

}  // namespace

TEST(RecognitionMerge, TheFinishedScoresLyricsTakeTheSyllablesOfTheRunsWordList) {
    RunDocument document;
    CWordListDictionary words;
    // A bar marks the syllable break. The literal is split before the d because a hex escape would
    // otherwise take that letter as another digit.
    words.LoadFromText("lem|on M\xC3\xA4""d|chen");
    // The results get a pointer to the word list, which is declared first and so outlives them.
    CRecognitionResults results(*document.score, &words, RecognitionOptions{});
    CPageScoreBuilder* builder = results.CreatePageScore(true);
    builder->CreatePart();
    CStaveTable table;
    table.Clear();
    AppendStave(table, 100, 20, 100, 2300);
    CPageFormat format;
    format.SetSizeFromPixels(2480, 3508, 300);
    builder->Start("", 0, format, 300, 3508);
    ASSERT_TRUE(builder->TakeStaveTable(table));
    builder->SeekCursor(0, 0);
    // Misread syllables as the text conversion leaves them (UTF-8, with wildcards).
    const std::vector<std::pair<std::string, uint8_t>> read = {
        {"le$", '-'}, {"on", ' '}, {"M\xC3\xA4""d", '-'}, {"c*en", ' '}};
    for (size_t i = 0; i < read.size(); ++i) {
        // The rests stand at 300, 600, 900 and 1200, far enough apart for each to get a column of
        // its own to carry one syllable.
        const int x = 300 + 300 * int(i);
        ASSERT_NE(builder->AddRest(0, x, 4, 0, x - 10, 130, x + 10, 150), nullptr);
    }
    std::vector<CVerticalEventChunk*> events;
    builder->CollectMeasures(0, events);
    // Events and syllables are paired by index below, so unequal counts must stop the test here.
    ASSERT_EQ(events.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i) {
        CLyricRecord record;
        // A hyphen joins a syllable to the next and a space ends the word, so the first two are
        // looked up together as one word.
        record.Set(read[i].first, read[i].second, 0);
        events[i]->SetLyric(record, 0);
    }
    builder->Finish();
    builder->ReleasePart();
    ASSERT_TRUE(results.MergeIntoScore());
    results.FinishScore(nullptr);

    const CMeasure* measure = document.score->GetPart(0)->GetSystemManager().GetSystem(0)->GetMeasure(0);
    std::vector<std::pair<std::string, uint8_t>> finished;
    for (const CVerticalEventChunk* event : measure->GetVerticalEvents())
        finished.emplace_back(event->GetLyric(0).text, event->GetLyric(0).separator);
    // Each wildcard gives way to the list's letter, the m of "lem" and the h of "chen". Syllables
    // already right and all separators stay unchanged.
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, uint8_t>>{
                            {"lem", '-'}, {"on", ' '}, {"M\xC3\xA4""d", '-'}, {"chen", ' '}}));
}
