// A rendered page of marks between the staves (tests/fixtures/pages/between:
// a tie, slurs over and under, hairpins, triplets with a bracket and on a
// beam, first and second endings, a pedal bracket) through the whole run:
// what the analyser finds at the step "between-staves" and what reaches the page score.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "../ScriptedRecognition.h"
#include "recognition/engine/Tessel.h"
#include "RunFixtures.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/text/TextRecognizer.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/SlurTie.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"

namespace {

struct Found {
    std::map<int, std::vector<int>> arcs;  // kind -> staves
    std::vector<std::pair<int, int>> tuplets;  // (stave, number) of the valid ones
    std::vector<LTRBRect> numberRects;         // of the valid ones
    std::vector<std::tuple<int, int, int, int>> endings;  // stave, left hook, right hook, numbers
    int pedals = 0;
    LTRBRect pedalRect;
    std::vector<int32_t> pedalBreaks;
    std::vector<std::tuple<int, int, bool>> endingMarks;  // system whose end barline has: ending start, end mark
    std::map<std::string, int> chunks;  // spanning chunks of the page score by tag
};

// Short ties below heads: the short-tie net answers 207 everywhere.
using TieEngine = testing_support::OneNetEngine<tessel::ShortTieNet, 207>;

// The page's texts where the analyser asks: the ending numbers over the last
// stave (by x), the 3 of both triplets on the third stave.
struct PageReader : CRegionTextReader {
    bool numbers = true;
    std::string ReadRegion(const XYWHRect& r) override {
        if (r.y > 2900 && r.y < 3000) return r.x < 1500 ? "1." : "2.";
        return numbers && r.y > 1900 && r.y < 2300 ? "3" : "";
    }
};

// The 3 over the beamed triplet and the 3 in the bracket, as the page's words.
const std::vector<LTRBRect> kTripletWords{{1399, 2010, 1417, 2036}, {340, 2165, 358, 2191}};

// words: the page text recogniser's words at the step "text" (each "3"); the region reader then reads no 3.
Found ReadBetween(bool tuplets, const char* fixture = "between.tif", const std::vector<LTRBRect>& words = {}) {
    Found found;
    RunDocument document;
    PageList pages;
    pages.Group("between").Page(PageFixture(fixture));
    RecognitionOptions options = WithoutText();
    options.tuplets = tuplets;
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name != "between-staves") return true;
        const CStaveGapAnalyzer& gap = *context.localizer.gapAnalyzer;
        for (const auto& a : gap.arcs) found.arcs[a->kind].push_back(a->stave);
        for (int i = 0; i < int(gap.tuplets.size()); ++i)
            if (gap.IsValidTuplet(i)) {
                found.tuplets.push_back({gap.tuplets[size_t(i)]->stave, gap.tuplets[size_t(i)]->number});
                found.numberRects.push_back(gap.tuplets[size_t(i)]->numberRect);
            }
        for (const auto& e : gap.endings) found.endings.push_back({e->stave, e->leftHook, e->rightHook, e->numbers});
        found.pedals = context.localizer.longPedals.GetCount();
        if (found.pedals > 0) {
            found.pedalRect = context.localizer.longPedals.GetItem(0).rect;
            found.pedalBreaks = context.localizer.longPedals.GetSteps(0);
        }
        return true;
    };
    if (!words.empty())
        run.Hooks().Replace("text", [&words](SignStageContext& context) {
            for (const LTRBRect& rect : words) {
                CTextItem word;
                word.rect = rect;
                word.text = "3";
                CTextLine line(rect);
                line.AddWord(word);
                context.text->GetTextBoxList().push_back(line);
            }
            return 1;
        });
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const bool numbers = words.empty();
        worker.Recognizer().factories.textReader = [numbers] {
            auto reader = std::make_unique<PageReader>();
            reader->numbers = numbers;
            return reader;
        };
        worker.Recognizer().factories.engine = [] { return std::make_unique<TieEngine>(); };
        const int result = worker.Recognizer().RecognizePage(info, row);
        const CSystemManager& grid = worker.builder->GetPart()->GetSystemManager();
        std::set<const CStaff*> staffs;
        for (int s = 0; s < grid.GetSystemCount(); ++s) {
            const CSystem* system = grid.GetSystem(s);
            for (int m = 0; m < system->GetMeasureCount(); ++m)
                if (const CStaff* staff = system->GetMeasure(m)->GetStaff()) staffs.insert(staff);
            if (const CBarlineChunk* b = system->GetEndBarline())
                if (b->GetAltEndingStart() || b->GetAltEndingEnd())
                    found.endingMarks.push_back({s, b->GetAltEndingStart(), b->GetAltEndingEnd()});
        }
        for (const CStaff* staff : staffs)
            for (const auto& data : staff->GetLongChunkData()) {
                const uint32_t tag = data->GetTag();
                std::string name;
                for (int k = 3; k >= 0; --k) name += char((tag >> (8 * k)) & 0xFF);
                ++found.chunks[name];
            }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return found;
}

TEST(RenderedBetweenStaves, EachMarkIsFoundOnceAndReachesThePageScore) {
    const Found f = ReadBetween(true);
    // Stave 0: the tie under g'4 ~ g'4, the slur over bar 2; the slur under
    // bar 3 has level ends (a tie by its shape) and is placed as a slur.
    EXPECT_EQ(f.arcs.at(kArcSlur), std::vector<int>{0});
    EXPECT_EQ(f.arcs.at(kArcTie), (std::vector<int>{0, 0}));
    // Stave 1: one hairpin of each kind.
    EXPECT_EQ(f.arcs.at(kArcCrescendo), std::vector<int>{1});
    EXPECT_EQ(f.arcs.at(kArcDecrescendo), std::vector<int>{1});
    // Stave 2: the bracketed triplet and the one on the beam.
    EXPECT_EQ(f.tuplets, (std::vector<std::pair<int, int>>{{2, 3}, {2, 3}}));
    // Stave 3: the first and second endings, each with both hooks and its number.
    EXPECT_EQ(f.endings, (std::vector<std::tuple<int, int, int, int>>{{3, 1, 1, 1}, {3, 1, 1, 2}}));

    // Stave 3, bar 12: the pedal bracket with its notch at the third beat is one line with one break.
    ASSERT_EQ(f.pedals, 1);
    EXPECT_NEAR(f.pedalRect.left, 1663, 3);
    EXPECT_NEAR(f.pedalRect.right, 2169, 3);
    ASSERT_EQ(f.pedalBreaks.size(), 1u);
    EXPECT_NEAR(f.pedalBreaks[0], 2000, 8);
    EXPECT_EQ(f.chunks.at("ped-"), 1);
    EXPECT_EQ(f.chunks.at("tie-"), 1);
    EXPECT_EQ(f.chunks.at("slu-"), 2);
    EXPECT_EQ(f.chunks.at("dyn-"), 2);
    EXPECT_EQ(f.chunks.at("tup-"), 2);
    // Bars 10 to 12 (systems 9 to 11): ending 1 starts after bar 10, ends
    // after bar 11 where ending 2 starts; ending 2 ends at the final barline.
    EXPECT_EQ(f.endingMarks,
              (std::vector<std::tuple<int, int, bool>>{{9, 1, false}, {10, 2, true}, {11, 0, true}}));
}

TEST(RenderedBetweenStaves, TheTupletNumbersAreTheWordsThePageTextRecogniserRead) {
    // The region reader reads no 3: both triplets come from the page's words, at their rectangles.
    const Found f = ReadBetween(true, "between.tif", kTripletWords);
    EXPECT_EQ(f.tuplets, (std::vector<std::pair<int, int>>{{2, 3}, {2, 3}}));
    std::vector<LTRBRect> rects = f.numberRects;
    std::sort(rects.begin(), rects.end(), [](const LTRBRect& a, const LTRBRect& b) { return a.left > b.left; });
    EXPECT_EQ(rects, kTripletWords);
    EXPECT_EQ(f.chunks.at("tup-"), 2);
    // Without them the same reader finds none.
    EXPECT_TRUE(ReadBetween(true, "between.tif", {{0, 0, 1, 1}}).tuplets.empty());
}

TEST(RenderedBetweenStaves, PagesWithoutSuchMarksGiveNone) {
    for (const char* page : {"notes-beams.tif", "notes-mixed.tif", "notes-12.tif"}) {
        SCOPED_TRACE(page);
        const Found f = ReadBetween(true, page);
        EXPECT_TRUE(f.arcs.empty());
        EXPECT_TRUE(f.tuplets.empty());
        EXPECT_TRUE(f.endings.empty());
        EXPECT_EQ(f.pedals, 0);
    }
    // The arcs of two fermatas are traced, but join no heads: no slur or tie is made.
    const Found rests = ReadBetween(true, "rests.tif");
    EXPECT_EQ(rests.chunks.count("tie-") + rests.chunks.count("slu-"), 0u);
}

TEST(RenderedBetweenStaves, WithTupletsOffNoTupletIsMade) {
    const Found f = ReadBetween(false);
    EXPECT_TRUE(f.tuplets.empty());
    EXPECT_EQ(f.chunks.count("tup-"), 0u);
    EXPECT_EQ(f.chunks.at("dyn-"), 2);
}

// A recognised tie lies on the side the page prints it, whatever side the middle-line rule
// would give its heads. tests/fixtures/pages/sonatina-title-tie.tif: the sample page's title
// and first line, whose tie of bar 1 joins two B4s on the middle line and is printed above;
// between.tif: a tie under two G4s with their stems up.
TEST(RenderedBetweenStaves, TiesKeepThePrintedSide) {
    const std::pair<const char*, bool> pages[] = {{"sonatina-title-tie.tif", false}, {"between.tif", true}};
    for (const auto& [page, below] : pages) {
        SCOPED_TRACE(page);
        RunDocument document;
        RecognisePageFixture(document, "ties", page, WithoutText());
        std::vector<bool> sides;
        std::set<const CStaff*> staffs;
        for (int p = 0; p < document.score->GetPartCount(); ++p) {
            CSystemManager& systems = document.score->GetPart(p)->GetSystemManager();
            for (int s = 0; s < systems.GetSystemCount(); ++s)
                for (int k = 0; k < systems.GetStaffCount(); ++k)
                    if (const CMeasure* m = systems.GetSystem(s)->GetMeasure(k))
                        if (const CStaff* staff = m->GetStaff(); staff && staffs.insert(staff).second)
                            for (const auto& data : staff->GetLongChunkData())
                                if (const auto* tie = dynamic_cast<const CTieChunkData*>(&*data))
                                    sides.push_back(tie->IsBelow());
        }
        EXPECT_EQ(sides, std::vector<bool>{below});
    }
}

}  // namespace
