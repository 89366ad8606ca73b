// Time signatures read from a rendered page through the sign driver, without nets.
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/System.h"
#include "score/symbols/TimeSignature.h"

namespace {

struct ReadSignature {
    int numerator = -1, denominator = -1;
    friend bool operator==(const ReadSignature&, const ReadSignature&) = default;
};

struct TimeRead {
    std::vector<ReadSignature> systems;  // per line of the page
    std::vector<ReadSignature> bars;     // per bar of the page
    std::vector<int> components;         // per manager entry after the start signs
    int entriesAtEnd = -1;               // manager entries when the page is emitted
};

TimeRead ReadTimes(const char* name) {
    TimeRead read;
    RunDocument document;
    PageList pages;
    pages.Group("times").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name == "emit") read.entriesAtEnd = context.localizer.timeSigns.GetCount();
        if (step.name == "start-signs")
            for (int i = 0; i < context.localizer.timeSigns.GetCount(); ++i)
                read.components.push_back(int(context.localizer.timeSigns.Entry(i).components.size()));
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        const auto own = [](const CSystem* bar) {
            const CTimeSignatureChunk* time = bar->OwnsTimeSignature() ? bar->GetTimeSignature() : nullptr;
            return time ? ReadSignature{time->GetNumerator(), time->GetDenominator()} : ReadSignature{};
        };
        const std::vector<CSystem*>& lines = worker.builder->PageSystems();
        for (size_t l = 0; l < lines.size(); ++l) {
            read.systems.push_back(own(lines[l]));
            for (CSystem* bar = lines[l]; bar && (l + 1 == lines.size() || bar != lines[l + 1]); bar = bar->GetNext())
                read.bars.push_back(own(bar));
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

// A change set against the closing barline of the bar before it (before a
// start-repeat barline, time-before-repeat.musicxml engraved by MuseScore 3)
// is the next bar's; the bar it stands in keeps its time.
TEST(RenderedTimeSignatures, AChangeBeforeTheClosingBarlineStartsTheNextBar) {
    const TimeRead read = ReadTimes("time-before-repeat.tif");
    const std::vector<ReadSignature> expected = {{4, 4}, {3, 4}, {}, {2, 4}, {4, 4}};
    EXPECT_EQ(read.bars, expected);
}

TEST(RenderedTimeSignatures, CommonAndCutTimeOfAScannedPageWithThickLinesAreRead) {
    // timesigs.tif through tools/scanpages (--seed 519 --turn 0 --dpi 150 --lines 3):
    // the stave lines alone ink a quarter of every column's height.
    const TimeRead read = ReadTimes("timesigs-scanned.tif");
    const std::vector<ReadSignature> expected = {{2, 4}, {3, 4}, {4, 4}, {6, 8}, {12, 8},
                                                 {2, 2}, {4, 0}, {2, 0}, {3, 4}};
    EXPECT_EQ(read.systems, expected);
}

TEST(RenderedTimeSignatures, HandDrawnDigitsAreRead) {
    // A line per signature in the handwritten-style font: its digits lean and
    // swell, and its 4 stands on a foot under the stave.
    const TimeRead read = ReadTimes("jazz-time-signatures.tif");
    const std::vector<ReadSignature> expected = {{4, 4}, {3, 4}, {3, 8}, {6, 8}, {2, 4}};
    EXPECT_EQ(read.systems, expected);
}

TEST(RenderedTimeSignatures, HandDrawnCommonAndCutTimeAreRead) {
    // The first system of a page in the handwritten-style font: a small c over
    // the middle spaces (a stroke through it for cut time) closed by a bracket
    // taller than the stave; the key before it is read a few sharps short.
    struct Case {
        const char* page;
        ReadSignature time;
        int staves;
    };
    for (const Case& c : {Case{"jazz-common-time.tif", {4, 0}, 3}, Case{"jazz-cut-time.tif", {2, 0}, 4}}) {
        const TimeRead read = ReadTimes(c.page);
        ASSERT_FALSE(read.systems.empty()) << c.page;
        EXPECT_EQ(read.systems[0], c.time) << c.page;
        EXPECT_EQ(read.components, std::vector<int>{c.staves}) << c.page;
    }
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

// Key changes after a barline, on a drawn stave: the naturals' strokes are
// the shapes the cancelling-natural search reads.
#include "recognition/StaveRecords.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/page/KeyDrawing.h"
#include "recognition/page/StaveTable.h"

namespace {

struct KeyChangePage {
    static constexpr int kSpacing = 20, kTop = 200, kLeft = 40;
    SyntheticPage page{900, 500};
    CPageRecognizer rec;
    CPageLocalizer loc{rec};
    CPageScoreBuilder builder;
    RecogPageInfo info;
    SignStageContext context{rec, loc, builder, info};

    KeyChangePage() { page.DrawStave(kLeft, 860, kTop, kSpacing, 3); }
    int LineY(int k) const { return kTop + 1 + k * kSpacing; }
    int CodeY(int code) const { return StaveCodeY(LineY(0), kSpacing, code); }
    void Natural(int x, int y) { DrawNatural(page, x, y); }
    void Load(int clef, uint16_t startKey) {
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        rec.Staves().Clear();
        // The barline finder leaves the lines' summed thickness as the column background.
        AppendStave(rec.Staves(), LineY(0), kSpacing, kLeft, 860).columnBackground = 15;
        context.signs.assign(2 * 3900, 0);
        context.signs[0] = int16_t(clef);
        context.signs[100] = int16_t(startKey);
    }
    int16_t* Column() { return context.signs.data() + 3900; }
};

// The stretch's column groups: the natural's two strokes and a stem-like
// stroke, widened to the columns where the ink falls off; flat ink and the
// stave lines alone make none.
TEST(KeyChanges, StrokesOfTheStretchBecomeShapesInOrder) {
    KeyChangePage p;
    p.Natural(300, p.CodeY(132));
    p.page.Fill(500, p.LineY(0) - 5, 503, p.LineY(3));  // a stem-like stroke
    p.page.Fill(600, p.LineY(1), 640, p.LineY(1) + 8);  // flat ink: no stroke
    p.Load(1, 0);
    std::vector<int16_t> shapes;
    CollectStretchShapes(p.rec, 0, 280, 700, shapes);
    ASSERT_EQ(shapes[0], 4 + 3 * 4);
    const int y = p.CodeY(132);
    EXPECT_EQ((std::vector<int16_t>(shapes.begin() + 4, shapes.begin() + 8)),
              (std::vector<int16_t>{298, int16_t(y - 28), 306, int16_t(y + 12)}));
    EXPECT_EQ(shapes[8], 308);
    EXPECT_EQ(shapes[9], y - 12);
    EXPECT_EQ(shapes[11], y + 28);
    EXPECT_EQ(shapes[12], 498);
    EXPECT_EQ(shapes[13], p.LineY(0) - 5);
}

TEST(KeyChanges, NaturalsCancellingTheWholeKeyAreAChangeToNoKey) {
    KeyChangePage p;
    // Two flats (B and E) in force, cancelled by naturals on their places.
    p.Natural(300, p.CodeY(132));
    p.Natural(322, p.CodeY(135));
    p.Load(1, 0x202);
    uint16_t inForce = 0x202;
    int16_t* column = p.Column();
    ASSERT_TRUE(LocateKeyChangeAfterBarline(p.context, 0, column, inForce, 280, 800));
    EXPECT_EQ(inForce, 0);
    EXPECT_EQ(column[100], -2);
    ASSERT_EQ(p.loc.keySigns.GetCount(), 1);
    ASSERT_EQ(p.loc.trash.GetCount(), 1);
    // From the first natural's left column group, which starts where the ink falls off.
    EXPECT_EQ(p.loc.trash.GetItem(0).rect.left, 298);
    // With one sharp (F) in force, naturals on B and E cancel nothing of it: no change.
    KeyChangePage q;
    q.Natural(300, q.CodeY(132));
    q.Natural(322, q.CodeY(135));
    q.Load(1, 0x101);
    uint16_t one = 0x101;
    EXPECT_FALSE(LocateKeyChangeAfterBarline(q.context, 0, q.Column(), one, 280, 800));
    EXPECT_EQ(one, 0x101);
    EXPECT_EQ(q.Column()[100], 0);
    EXPECT_EQ(q.loc.keySigns.GetCount(), 0);
    // Without a key in force, an empty stretch changes nothing.
    KeyChangePage r;
    r.Load(1, 0);
    uint16_t none = 0;
    EXPECT_FALSE(LocateKeyChangeAfterBarline(r.context, 0, r.Column(), none, 280, 800));
}

}  // namespace

// The net pass's candidates: a long stave of comb-like ink, a repeat barline.
#include <functional>
#include <memory>

#include "../ScriptedRecognition.h"
#include "platform/StringTable.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/BarlineTable.h"

namespace {

// One stave of spacing 20 and what draw adds to it, ready for the net pass stage.
struct NetPassPage {
    static constexpr int kTop = 100, kSpacing = 20, kLeft = 40;
    CPageRecognizer rec;
    CPageLocalizer loc{rec};
    CPageScoreBuilder builder;
    RecogPageInfo info;
    SignStageContext context{rec, loc, builder, info};
    std::unique_ptr<tessel::Tessel> engine = std::make_unique<tessel::Tessel>();  // no nets: class 0

    NetPassPage(int width, const std::function<void(SyntheticPage&)>& draw) {
        SyntheticPage page{width, 260};
        page.DrawStave(kLeft, width - 100, kTop, kSpacing, 3);
        draw(page);
        page.Load(rec, 300);
        EXPECT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        rec.Staves().Clear();
        AppendStave(rec.Staves(), kTop + 1, kSpacing, kLeft, width - 100);
        CStaveLocalizer* stave = loc.GetOrCreateStave(0);
        stave->params.Init(&rec.Staves().records[0], &rec.imageInfo, 24, 24, 0);
        stave->params.transferBuffers = &loc.transfer;
        context.engine = engine.get();
    }
    void SetEngine(std::unique_ptr<tessel::Tessel> e) {
        engine = std::move(e);
        context.engine = engine.get();
    }
};

// Teeth three pixels wide every six across the two middle spaces, from x = from to x = to.
struct CombPage : NetPassPage {
    CombPage(int width, int from, int to)
        : NetPassPage(width, [&](SyntheticPage& page) {
              for (int x = from; x + 3 < to; x += 6) page.Fill(x, kTop + kSpacing, x + 3, kTop + 3 * kSpacing + 3);
          }) {}
};

TEST(TimeSignatureNets, AFullCandidateListTellsThePageReportOnce) {
    const std::string full = LoadResString(97550);
    ASSERT_FALSE(full.empty());
    // Nearly every scan step of this long comb is a symbol candidate, well over 1000.
    CombPage long_(8000, 60, 7880);
    EXPECT_EQ(LocateTimeSignaturesByNets(long_.context), 1);
    EXPECT_TRUE(long_.loc.timeSigns.candidatesFull);
    EXPECT_EQ(long_.rec.report.Count(full), 1);
    EXPECT_EQ(long_.loc.timeSigns.GetCount(), 0);
    // A short comb does not fill the list and is not reported.
    CombPage short_(900, 300, 340);
    EXPECT_EQ(LocateTimeSignaturesByNets(short_.context), 1);
    EXPECT_FALSE(short_.loc.timeSigns.candidatesFull);
    EXPECT_EQ(short_.rec.report.Count(full), 0);
}

// The number net reads a 4 in any box.
using FourEngine = testing_support::OneNetEngine<tessel::TimeSignNumbersNet, 175>;
// The rows of a stroke over the whole stave.
constexpr int kStaveTop = NetPassPage::kTop - 1, kStaveBottom = NetPassPage::kTop + 4 * NetPassPage::kSpacing + 2;

// The stave's barline table: an opening entry over the start signs (to x 182), then the barline.
void SetBarlines(NetPassPage& page, const BarlineEntry& barline) {
    BarlineTable& bars = page.rec.Barlines(0);
    bars.Reset();
    bars[0].x1 = 1;
    bars.Append({NetPassPage::kLeft, 100, 182, 181, BL_STAVE_START});
    bars.Append(barline);
}

// A repeat's thick line, thin line and dots run together by a scan, where the
// number net reads a 4 in any box: the barline found there bounds the nets'
// candidates, so only the numerals of the start signs are a time signature,
// though they stand inside the stave's opening entry.
TEST(TimeSignatureNets, ARepeatBarlineAfterTheOpeningSignsIsNoTimeSignature) {
    NetPassPage page(900, [](SyntheticPage& p) {
        p.Fill(150, kStaveTop, 180, kStaveBottom);  // the numerals
        p.Fill(500, kStaveTop, 510, kStaveBottom), p.Fill(511, kStaveTop, 514, kStaveBottom);
        for (int space : {1, 2}) p.Fill(515, kStaveTop + 20 * space + 6, 524, kStaveTop + 20 * space + 16);
    });
    page.SetEngine(std::make_unique<FourEngine>());
    SetBarlines(page, {500, 100, 513, 181, BL_THICK | BL_THIN | BL_REPEAT_DOTS});
    EXPECT_EQ(LocateTimeSignaturesByNets(page.context), 1);
    ASSERT_EQ(page.loc.timeSigns.GetCount(), 1);
    EXPECT_LT(page.loc.timeSigns.Entry(0).rect.right, 200);
    EXPECT_EQ(page.loc.timeSigns.Entry(0).numerator, 4);
}

// A time signature located after a barline widens the barline's entry over
// it; the nets still read it there and, reading otherwise, win.
TEST(TimeSignatureNets, ASignatureTheBarlinesEntryReachesOverIsReadByTheNets) {
    NetPassPage page(900, [](SyntheticPage& p) {
        p.Fill(500, kStaveTop, 503, kStaveBottom);  // the barline
        p.Fill(508, kStaveTop, 538, kStaveBottom);  // the numerals
    });
    page.SetEngine(std::make_unique<FourEngine>());
    SetBarlines(page, {500, 100, 538, 181, BL_THIN});
    page.loc.timeSigns.AddComponent(true, 0, {508, 100, 538, 181}, 3, 4);
    EXPECT_EQ(LocateTimeSignaturesByNets(page.context), 1);
    ASSERT_EQ(page.loc.timeSigns.GetCount(), 1);
    const auto& entry = page.loc.timeSigns.Entry(0);
    EXPECT_EQ(entry.numerator, 4);
    EXPECT_EQ(entry.denominator, 4);
    EXPECT_GT(entry.rect.left, 503);
}

}  // namespace
