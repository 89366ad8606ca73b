// The last symbols of a page: arpeggio lines, the trill test, the
// measure-repeat test, the tablature fret numbers and the page symbol set.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <CImg.h>

#include "recognition/StaveRecords.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/ChordDiagrams.h"
#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/MeasureRepeatTest.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/PageSymbolSet.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveLineRuns.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StavePositions.h"
#include "recognition/signs/TabulatureReader.h"
#include "recognition/signs/TrillChecker.h"
#include "recognition/signs/GraceNotes.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/RecognitionFactories.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Answers every classification with one class and score, and counts the calls.
class FixedEngine : public tessel::Tessel {
public:
    int answer = 0;
    float score = 1.0f;
    int calls = 0;
    std::vector<XYWHRect> asked;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet&, const XYWHRect& rect) override {
        ++calls;
        asked.push_back(rect);
        tessel::SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        d.classCode = answer;
        d.score = score;
        return d;
    }
};

// A drawn page with its staves made, their parameters set and a run tracer.
struct LocPage {
    DrawnPage page;
    std::unique_ptr<CPageLocalizer> loc;
    tessel::Image image;
    std::unique_ptr<CRunTracer> tracer;
    LocPage(int w, int h, int staveTop) : page(w, h, staveTop) {}
    CStaveRecord& AddStave(int top, int lines = 5) {
        CStaveRecord& r = AppendStave(page.table, top, 20, 0, page.width, lines);
        r.columnBackground = 15;
        return r;
    }
    void DrawLines() {
        for (int k = 0; k < page.table.count; ++k) {
            const CStaveCut& c = page.table.records[size_t(k)].samples[0];
            for (int l = 0; l < c.lineCount; ++l) page.Fill(0, c.lineY[l] - 1, page.width, c.lineY[l] + 2);
        }
    }
    void Load() {
        ASSERT_TRUE(page.Load());
        loc = std::make_unique<CPageLocalizer>(&page.bitmap, &page.table, &page.info);
        for (int k = 0; k < page.table.count; ++k) {
            CStaveLocalizer* s = loc->GetOrCreateStave(k);
            s->params.Init(&page.table.records[size_t(k)], &page.info, 24, 24, 0);
            s->params.transferBuffers = &loc->transfer;
        }
        image = TraceImageOf(page.bitmap);
        tracer = std::make_unique<CRunTracer>(image);
        loc->runTracer = tracer.get();
        loc->traceImage = &image;
    }
};

// ---------------------------------------------------------------- arpeggios

TEST(ArpeggioLines, PiecesOfOneLineJoinAndAFullSetRefusesNewOnes) {
    CArpeggioLineSet set(nullptr);
    EXPECT_EQ(set.AddLine(100, 50, 104, 90, 0), 1);
    EXPECT_EQ(set.AddLine(100, 91, 104, 130, 0), 1);  // starts where the first ends
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(set.Line(0), (std::array<int16_t, 4>{100, 50, 104, 130}));
    EXPECT_EQ(set.AddLine(100, 10, 104, 49, 0), 1);  // just above
    EXPECT_EQ(set.Line(0)[1], 10);
    EXPECT_EQ(set.AddLine(200, 50, 204, 90, 0), 1);  // another x: a line of its own
    EXPECT_EQ(set.Count(), 2);

    CArpeggioLineSet full(nullptr);
    for (int i = 0; i < CArpeggioLineSet::kMaxLines; ++i) ASSERT_EQ(full.AddLine(50 * i, 10, 50 * i + 4, 40, 0), 1);
    EXPECT_EQ(full.AddLine(20000, 10, 20004, 40, 0), 0);
    EXPECT_EQ(full.Count(), CArpeggioLineSet::kMaxLines);
    EXPECT_EQ(full.AddLine(0, 41, 4, 70, 0), 1);  // still extends a held line
    EXPECT_EQ(full.Line(0)[3], 70);
}

TEST(ArpeggioLines, ResetForgetsTheLinesAndBothMeans) {
    CArpeggioLineSet set(nullptr);
    set.AddLine(100, 50, 120, 90, 0);
    EXPECT_GT(set.WidthMean(), 0);
    set.Reset();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.WidthMean(), 0);
    // The same piece on the next page gets the same tolerance as on a fresh worker.
    CArpeggioLineSet fresh(nullptr);
    set.AddLine(10, 10, 14, 40, 0);
    fresh.AddLine(10, 10, 14, 40, 0);
    EXPECT_EQ(set.WidthMean(), fresh.WidthMean());
}

CPageFormat Letter() {
    CPageFormat f;
    f.SetSizeFromPixels(2550, 3300, 300);
    return f;
}

TEST(ArpeggioLines, ALineIntoTheNextStaveGivesLinkedArpeggiosOneChordPerStave) {
    LocPage p(1000, 500, 100);  // staves at 100 and 300, one system
    p.page.table.records[0].systemLinks |= LINK_NEXT;
    p.AddStave(300);
    p.Load();
    CArpeggioLineSet& set = *p.loc->arpeggios;
    set.AddLine(380, 95, 388, 385, 0);
    EXPECT_EQ(set.FirstStave(0), 0);
    EXPECT_EQ(set.LastStave(0), 1);
    set.AddLine(700, 110, 708, 170, 0);  // on the upper stave only
    EXPECT_EQ(set.LastStave(1), 0);

    CPageScoreBuilder b;
    b.CreatePart();
    b.Start("page.tif", 0, Letter(), 300, 3300);
    ASSERT_TRUE(b.TakeStaveTable(p.page.table));
    b.SeekCursor(0, 0);
    // Two chords right of the first line on the upper stave, one on the lower.
    ASSERT_TRUE(b.AddStem(0, 400, 0, 2, 0, 392, 100, 402, 180));
    b.AddNote(4, 0, 0, 392, 150, 402, 160);
    ASSERT_TRUE(b.AddStem(0, 410, 0, 2, 0, 396, 100, 412, 180));
    b.AddNote(6, 0, 0, 396, 140, 412, 150);
    ASSERT_TRUE(b.AddStem(0, 720, 0, 2, 0, 712, 100, 722, 180));
    b.AddNote(4, 0, 0, 712, 150, 722, 160);
    b.SeekCursor(0, 1);
    ASSERT_TRUE(b.AddStem(0, 400, 0, 2, 0, 392, 300, 402, 380));
    b.AddNote(4, 0, 0, 392, 350, 402, 360);

    EXPECT_EQ(set.Emit(b, 0), 1);
    EXPECT_EQ(set.Count(), 0);
    std::vector<CVerticalEventChunk*> upper, lower;
    b.SeekCursor(0, 0);
    b.CollectMeasures(0, upper);
    b.SeekCursor(0, 1);
    b.CollectMeasures(0, lower);
    int upperArpeggios = 0;
    CArpeggioChunk* first = nullptr;
    for (CVerticalEventChunk* e : upper)
        if (CArpeggioChunk* a = e->GetArpeggio()) {
            ++upperArpeggios;
            if (!first) first = a;
        }
    EXPECT_EQ(upperArpeggios, 2);  // the long line once, the short line once
    CArpeggioChunk* second = nullptr;
    for (CVerticalEventChunk* e : lower)
        if (e->GetArpeggio()) second = e->GetArpeggio();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->GetAbove(), first);
}

TEST(ArpeggioLines, EmitWithoutSystemsLeavesTheSet) {
    CArpeggioLineSet set(nullptr);
    set.AddLine(100, 50, 104, 90, 0);
    CPageScoreBuilder b;
    EXPECT_EQ(set.Emit(b, 0), 0);
    EXPECT_EQ(set.Count(), 1);
}

// A wavy vertical line three pixels thick, swinging `amplitude` columns.
void DrawWavy(DrawnPage& page, int x, int top, int bottom, int amplitude) {
    for (int y = top; y <= bottom; ++y) {
        const int dx = int(std::lround(amplitude * std::sin((y - top) * 2 * M_PI / 16.0)));
        page.Fill(x + amplitude + dx, y, x + amplitude + dx + 3, y + 1);
    }
}

TEST(ArpeggioLines, TheFinderHandsWavyPiecesToTheSet) {
    LocPage p(600, 400, 150);
    p.DrawLines();
    DrawWavy(p.page, 100, 20, 100, 3);
    p.page.Fill(300, 20, 304, 100);  // a straight bar is no arpeggio
    p.Load();
    EXPECT_TRUE(IsArpeggioPiece(p.page.bitmap, {100, 20, 109, 100}, 1000, 20));
    EXPECT_FALSE(IsArpeggioPiece(p.page.bitmap, {300, 20, 303, 100}, 1000, 20));
    EXPECT_FALSE(IsArpeggioPiece(p.page.bitmap, {100, 20, 109, 100}, 30, 20));  // beyond the buffer
    CMultiSymbolFinder f(p.page.bitmap, p.page.table, *p.loc);
    f.mode = CMultiSymbolFinder::kGapZones | CMultiSymbolFinder::kArpeggioPieces;
    f.arpeggioLines = p.loc->arpeggios.get();
    f.Run();
    ASSERT_EQ(p.loc->arpeggios->Count(), 1);
    EXPECT_LE(p.loc->arpeggios->Line(0)[0], 101);
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].x, 300);
}

// Accepts only rectangles wider than the rule's width (the union of a pair).
struct WideAcceptor : CCandidateRecognizer {
    int minWidth = 0;
    bool Try(LTRBRect& rect, int) override { return rect.right - rect.left + 1 > minWidth; }
};

TEST(ArpeggioLines, PiecesThatAreHalfOfAnAcceptedPairAreNoArpeggio) {
    // Two wavy arcs side by side, as the two sides of a chord of whole notes.
    LocPage p(600, 400, 150);
    p.DrawLines();
    DrawWavy(p.page, 100, 20, 100, 3);
    DrawWavy(p.page, 130, 20, 100, 3);
    p.Load();
    WideAcceptor pairs;
    pairs.minWidth = 20;
    CMultiSymbolFinder f(p.page.bitmap, p.page.table, *p.loc);
    f.mode = CMultiSymbolFinder::kGapZones | CMultiSymbolFinder::kArpeggioPieces | CMultiSymbolFinder::kOverlap |
             CMultiSymbolFinder::kPairs;
    f.arpeggioLines = p.loc->arpeggios.get();
    f.overlapFinder = &pairs;
    f.Run();
    EXPECT_EQ(p.loc->arpeggios->Count(), 0);
    // Without a partner both are arpeggio pieces.
    pairs.minWidth = 1000;
    CMultiSymbolFinder g(p.page.bitmap, p.page.table, *p.loc);
    g.mode = f.mode;
    g.arpeggioLines = p.loc->arpeggios.get();
    g.overlapFinder = &pairs;
    g.Run();
    EXPECT_EQ(p.loc->arpeggios->Count(), 2);
}

// ---------------------------------------------------------------- trills

// "tr" above the stave: the t at x 100 .. 109, the r at 112 .. 122, rows 100 .. 123.
void DrawTrill(DrawnPage& page, int x, int y) {
    page.Fill(x + 2, y, x + 6, y + 24);       // t stem
    page.Fill(x, y + 6, x + 10, y + 9);       // t bar
    page.Fill(x + 12, y + 8, x + 16, y + 24); // r stem
    page.Fill(x + 16, y + 8, x + 23, y + 11); // r arm
}

struct TrillPage : LocPage {
    FixedEngine engine;
    TrillPage() : LocPage(600, 400, 200) {}
};

TEST(TrillChecker, TheFirstLetterGrowsToTheWholeSign) {
    TrillPage p;
    p.DrawLines();
    DrawTrill(p.page, 100, 100);
    p.Load();
    p.engine.answer = 201;
    CTrillChecker checker(*p.loc, &p.engine, nullptr);
    const tessel::SymbolData d = checker.CheckTrill({100, 100, 10, 24});
    EXPECT_EQ(d.Rect(), (XYWHRect{100, 100, 23, 24}));
    EXPECT_EQ(d.classCode, 201);
    EXPECT_EQ(checker.netCalls, 1);
    // The net window: a square of twice the sign's larger side around its middle.
    ASSERT_EQ(p.engine.asked.size(), 1u);
    EXPECT_EQ(p.engine.asked[0], (XYWHRect{111 - 24, 111 - 24, 48, 48}));
    // The tracer's limits are as before.
    EXPECT_EQ(p.tracer->maxWidth, 0);
    EXPECT_EQ(p.tracer->maxHeight, 0);
}

TEST(TrillChecker, CandidatesFailingThePositionOrHeightNeverReachTheNet) {
    TrillPage p;
    p.DrawLines();
    DrawTrill(p.page, 100, 185);  // touches the top line
    DrawTrill(p.page, 300, 320);  // below the last stave
    p.page.Fill(400, 50, 415, 60);  // lower than a spacing
    p.Load();
    p.engine.answer = 201;
    CTrillChecker checker(*p.loc, &p.engine, nullptr);
    struct Case {
        XYWHRect rect;
        const char* what;
    };
    for (const Case& c : {Case{{100, 185, 10, 24}, "on the stave"}, Case{{300, 320, 10, 24}, "below"},
                          Case{{400, 50, 15, 10}, "low"}, Case{{590, 10, 20, 20}, "off the page"}}) {
        EXPECT_EQ(checker.CheckTrill(c.rect).classCode, 0) << c.what;
    }
    EXPECT_EQ(checker.netCalls, 0);
}

TEST(TrillChecker, ALetterGroupInsideAWordIsRefused) {
    TrillPage p;
    p.DrawLines();
    DrawTrill(p.page, 100, 100);
    p.page.Fill(78, 102, 98, 122);   // letters of similar weight either side
    p.page.Fill(125, 102, 145, 122);
    p.Load();
    p.engine.answer = 201;
    const std::vector<LTRBRect> words{{70, 95, 150, 130}};
    CTrillChecker inWord(*p.loc, &p.engine, &words);
    EXPECT_EQ(inWord.CheckTrill({100, 100, 10, 24}).classCode, 0);
    EXPECT_EQ(inWord.netCalls, 0);
    const std::vector<LTRBRect> elsewhere{{300, 20, 400, 60}};
    CTrillChecker free(*p.loc, &p.engine, &elsewhere);
    EXPECT_EQ(free.CheckTrill({100, 100, 10, 24}).classCode, 201);
}

// An engraved "r" ends in a heavy drop: its band outweighs the thin "t" on the left, yet not the
// middle band, and the sign is a trill. Only a right band heavier than both others refuses it.
TEST(TrillChecker, OnlyARightBandHeavierThanBothOthersIsRefused) {
    struct Case {
        std::vector<XYWHRect> strokes;  // x, y, width, height from the sign's corner
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {{{2, 0, 2, 24}, {0, 6, 8, 3}, {7, 8, 5, 16}, {12, 8, 11, 4}, {17, 12, 6, 7}}, 201, "bands 63, 76, 70"},
        {{{2, 0, 2, 24}, {0, 6, 8, 3}, {7, 0, 1, 24}, {8, 8, 2, 16}, {10, 8, 13, 4}, {16, 12, 7, 8}}, 0,
         "bands 63, 52, 84"},
    };
    for (const Case& c : cases) {
        TrillPage p;
        p.DrawLines();
        for (const XYWHRect& r : c.strokes) p.page.Fill(100 + r.x, 100 + r.y, 100 + r.x + r.width, 100 + r.y + r.height);
        p.Load();
        p.engine.answer = 201;
        CTrillChecker checker(*p.loc, &p.engine, nullptr);
        const tessel::SymbolData d = checker.CheckTrill({100, 100, 23, 24});
        EXPECT_EQ(d.classCode, c.expected) << c.what;
        EXPECT_EQ(checker.netCalls, c.expected ? 1 : 0) << c.what;
    }
}

TEST(TrillChecker, OnlyClass201BecomesATrillAndOnlyOnce) {
    TrillPage p;
    p.DrawLines();
    DrawTrill(p.page, 100, 100);
    p.Load();
    CTrillFinder finder(*p.loc, &p.engine, nullptr);
    LTRBRect rect{100, 100, 109, 123};
    p.engine.answer = 193;
    EXPECT_FALSE(finder.Try(rect, 0));
    EXPECT_EQ(p.loc->trills.GetCount(), 0);
    p.engine.answer = 201;
    EXPECT_TRUE(finder.Try(rect, 0));
    ASSERT_EQ(p.loc->trills.GetCount(), 1);
    EXPECT_EQ(p.loc->trills.GetItem(0).rect, (LTRBRect{100, 100, 123, 124}));
    rect = {100, 100, 109, 123};
    EXPECT_FALSE(finder.Try(rect, 0));  // a trill is held there
    EXPECT_EQ(p.loc->trills.GetCount(), 1);
}

// ---------------------------------------------------------------- measure repeats

TEST(MeasureRepeatTest, ScoresAreAcceptedFrom062AndWeakBelow081) {
    struct Case {
        double score;
        bool accepted, weak;
    };
    for (const Case& c : {Case{0.6199, false, false}, Case{0.62, true, true}, Case{0.8099, true, true},
                          Case{0.81, true, false}, Case{1.0, true, false}}) {
        bool weak = false;
        EXPECT_EQ(CMeasureRepeatTest::Accept(c.score, weak), c.accepted) << c.score;
        if (c.accepted) {
            EXPECT_EQ(weak, c.weak) << c.score;
        }
    }
}

TEST(MeasureRepeatTest, BoxesOutOfPlaceOrTooNarrowAreRefused) {
    LocPage p(600, 400, 200);  // lines 200 .. 280: the second at 220, the fourth at 260
    p.DrawLines();
    p.page.Fill(300, 222, 310, 259);
    p.page.Fill(400, 222, 430, 259);
    p.Load();
    CMeasureRepeatTest test(&p.page.bitmap, &p.page.table);
    // 15 % of two spacings is 6 rows.
    EXPECT_FALSE(test.Test(0, 400, 213, 431, 259));
    test.left = 400, test.top = 214, test.right = 431, test.bottom = 259;
    EXPECT_TRUE(test.CheckPosition());
    test.top = 222, test.bottom = 267;
    EXPECT_FALSE(test.CheckPosition());
    // Narrower than three quarters of a spacing.
    test.left = 300, test.top = 222, test.right = 310, test.bottom = 259;
    ASSERT_TRUE(test.CheckPosition());
    EXPECT_FALSE(test.FitBox());
    test.left = 400, test.top = 222, test.right = 430, test.bottom = 259;
    ASSERT_TRUE(test.CheckPosition());
    EXPECT_TRUE(test.FitBox());
    // Without a bitmap or on a stave of other than five lines nothing is read.
    CMeasureRepeatTest bare(nullptr, &p.page.table);
    EXPECT_FALSE(bare.Test(0, 400, 222, 430, 259));
    EXPECT_FALSE(test.Test(5, 400, 222, 430, 259));
}

// A percent sign between the second and fourth lines: a thick rising slash, a
// dot upper left and a dot lower right.
void DrawPercent(DrawnPage& page, int x) {
    for (int y = 222; y <= 258; ++y) {
        const int cx = x + 6 + (258 - y) * 24 / 36;
        page.Fill(cx, y, cx + 6, y + 1);
    }
    page.Fill(x, 225, x + 7, 232);
    page.Fill(x + 27, 248, x + 34, 255);
}

TEST(MeasureRepeatTest, AnAcceptedSignTheNetCalls193MarksItsMeasure) {
    LocPage p(600, 400, 200);
    p.DrawLines();
    DrawPercent(p.page, 300);
    p.Load();
    FixedEngine engine;
    CMeasureRepeatFinder finder(*p.loc, &engine);
    CMeasureRepeatTest test(&p.page.bitmap, &p.page.table);
    const bool accepted = test.Test(0, 300, 222, 337, 259);
    ASSERT_TRUE(accepted) << test.score;
    engine.answer = 190;
    LTRBRect rect{300, 222, 336, 258};
    EXPECT_FALSE(finder.Try(rect, 0));
    EXPECT_EQ(p.loc->measureRepeats.GetCount(), 0);
    engine.answer = 193;
    EXPECT_TRUE(finder.Try(rect, 0));
    ASSERT_EQ(p.loc->measureRepeats.GetCount(), 1);
    // The net saw a square as high as the stave.
    EXPECT_EQ(engine.asked.back().width, 80);
    EXPECT_EQ(engine.asked.back().height, 80);

    CPageScoreBuilder b;
    b.CreatePart();
    b.Start("page.tif", 0, Letter(), 300, 3300);
    ASSERT_TRUE(b.TakeStaveTable(p.page.table));
    p.loc->measureRepeats.EmitAll(b, 0);
    EXPECT_TRUE(b.GetPart()->GetSystemManager().GetSystem(0)->GetMeasure(0)->IsRepeatLast());
}

// ---------------------------------------------------------------- tablature

// Reads the zone's text by its left x.
struct FretReader : CRegionTextReader {
    std::map<int, std::string> texts;
    std::string ReadRegion(const XYWHRect& region) override {
        for (const auto& [x, text] : texts)
            if (std::abs(region.x - x) <= 2) return text;
        return "";
    }
};

TabNumberZone Zone(int left, int right, int line, int number, int stave = 0) {
    return {{left, 100 + 20 * line - 8, right, 100 + 20 * line + 8}, stave, line, number};
}

TEST(TabulatureReader, AOneCloseToADigitJoinsAndColumnsGroup) {
    CTabulatureReader reader(nullptr, nullptr);
    reader.zones = {Zone(100, 108, 0, 1), Zone(110, 118, 0, 2), Zone(200, 208, 1, 3), Zone(212, 220, 1, 4),
                    Zone(100, 110, 2, 7), Zone(300, 308, 3, -1)};
    reader.JoinTwoDigitNumbers();
    ASSERT_EQ(reader.zones.size(), 4u);
    EXPECT_EQ(reader.zones[0].number, 12);
    EXPECT_EQ(reader.zones[0].rect.right, 118);
    EXPECT_EQ(reader.zones[1].number, 3);
    EXPECT_EQ(reader.zones[2].number, 4);
    reader.GroupColumns();
    // 12 and 7 stand above each other; 3 and 4 are columns of their own.
    ASSERT_EQ(reader.groups.size(), 3u);
    EXPECT_EQ(reader.groups[0].zones.size(), 2u);
    EXPECT_EQ(reader.groups[0].rect, (LTRBRect{100, 92, 118, 148}));
}

// A digit blob crossing line y at x.
void DrawDigit(DrawnPage& page, int x, int y) { page.Fill(x, y - 7, x + 8, y + 8); }

struct TabPage : LocPage {
    std::array<BarlineTable, kMaxStaves> bars;
    FretReader text;
    explicit TabPage(int lines) : LocPage(800, 300, 0) {
        page.table.count = 0;
        AddStave(100, lines);
        for (auto& t : bars) t.Reset();
    }
    void Bar(int x) { bars[0].Append({int16_t(x), 100, int16_t(x + 2), 200, BL_THIN}); }
};

TEST(TabulatureReader, NumbersOnEveryLineOfASixStringStaveBecomeOneStem) {
    TabPage p(6);
    p.DrawLines();
    p.Bar(50);
    p.Bar(700);
    for (int line = 0; line < 6; line += 2) DrawDigit(p.page, 300, 100 + 20 * line);
    DrawDigit(p.page, 500, 120);
    p.Load();
    CTabulatureReader reader(&p.page.bitmap, p.loc.get());
    reader.FindZones(p.bars.data(), nullptr);
    ASSERT_EQ(reader.zones.size(), 4u);
    for (const TabNumberZone& z : reader.zones) {
        EXPECT_GE(z.rect.left, 299);
        EXPECT_LE(z.rect.left, 500);
        p.text.texts[z.rect.left] = z.rect.left < 400 ? "5" : "12";
    }
    reader.ReadNumbers(&p.text);
    reader.JoinTwoDigitNumbers();
    reader.GroupColumns();
    ASSERT_EQ(reader.groups.size(), 2u);
    EXPECT_EQ(reader.groups[0].zones.size(), 3u);

    CPageScoreBuilder b;
    b.CreatePart();
    b.Start("page.tif", 0, Letter(), 300, 3300);
    ASSERT_TRUE(b.TakeStaveTable(p.page.table));
    EXPECT_EQ(reader.EmitTabulature(b, 0), 2);
    std::vector<CVerticalEventChunk*> events;
    b.SeekCursor(0, 0);
    b.CollectMeasures(0, events);
    std::vector<CTabulatureStemChunk*> stems;
    for (CVerticalEventChunk* e : events)
        for (int i = 0; i < CVerticalEventChunk::kSlotCount; ++i)
            if (auto* s = dynamic_cast<CTabulatureStemChunk*>(e->GetVoiceChunk(i))) stems.push_back(s);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[0]->GetDurationCode(), CTabulatureReader::kDurationCode);
    ASSERT_EQ(stems[0]->GetNoteCount(), 3);
    std::set<int> strings;
    for (const auto& note : stems[0]->GetNotes()) {
        strings.insert(note->GetString());
        EXPECT_EQ(note->GetFret(), 5);
    }
    EXPECT_EQ(strings, (std::set<int>{5, 3, 1}));  // lines 0, 2, 4 from the top
    EXPECT_EQ(stems[1]->GetNotes()[0]->GetFret(), 12);
    EXPECT_EQ(stems[1]->GetNotes()[0]->GetString(), 4);
}

TEST(TabulatureReader, OneBarlineEntryGivesNoZonesAndFourLinesOnlyFourStrings) {
    TabPage one(6);
    one.DrawLines();
    one.Bar(50);
    DrawDigit(one.page, 300, 100);
    one.Load();
    CTabulatureReader reader(&one.page.bitmap, one.loc.get());
    reader.FindZones(one.bars.data(), nullptr);
    EXPECT_TRUE(reader.zones.empty());

    TabPage four(4);
    four.DrawLines();
    four.Bar(50);
    four.Bar(700);
    for (int line = 0; line < 4; ++line) DrawDigit(four.page, 200 + 60 * line, 100 + 20 * line);
    // Ink where lines 4 and 5 of a six-line stave would be.
    DrawDigit(four.page, 500, 180);
    DrawDigit(four.page, 560, 200);
    four.Load();
    CTabulatureReader fourReader(&four.page.bitmap, four.loc.get());
    fourReader.FindZones(four.bars.data(), nullptr);
    ASSERT_EQ(fourReader.zones.size(), 4u);
    for (const TabNumberZone& z : fourReader.zones) EXPECT_LT(z.line, 4);
}

TEST(TabulatureReader, AFullBarlineTableIsReadToItsLastEntryWhateverItsCountSays) {
    TabPage p(6);
    p.DrawLines();
    for (int i = 1; i < kBarlineSlots; ++i) {
        const int16_t x = int16_t(i < kBarlineSlots - 2 ? 50 : i == kBarlineSlots - 2 ? 250 : 700);
        p.bars[0][i] = {x, 100, int16_t(x + 2), 200, BL_THIN};
    }
    p.bars[0][0].x0 = 32767;  // a damaged count: 149 entries are read
    DrawDigit(p.page, 300, 100);
    p.Load();
    CTabulatureReader reader(&p.page.bitmap, p.loc.get());
    reader.FindZones(p.bars.data(), nullptr);
    ASSERT_EQ(reader.zones.size(), 1u);
    EXPECT_EQ(reader.zones[0].line, 0);
}

TEST(TabulatureReader, ZonesAtThePageEdgeFitWithoutReadingOffThePage) {
    TabPage p(6);
    p.DrawLines();
    p.page.Fill(300, 0, 308, 6);  // ink at the page's top
    p.Load();
    CTabulatureReader reader(&p.page.bitmap, p.loc.get());
    LTRBRect box{300, 0, 308, 6};
    reader.FitZoneRows(box);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.bottom, 7);
}

TEST(TabulatureReader, GroupsWhoseStaveCannotBePlacedAreSkipped) {
    CTabulatureReader reader(nullptr, nullptr);
    reader.zones = {Zone(100, 108, 0, 3, 7)};
    reader.GroupColumns();
    CPageScoreBuilder b;
    EXPECT_EQ(reader.EmitTabulature(b, 0), 0);
}

// ---------------------------------------------------------------- page symbol set

struct SymbolPage : LocPage {
    FixedEngine engine;
    CStaveLineRuns runs{nullptr};
    CPageSymbolSet set{&engine};
    SymbolPage() : LocPage(600, 500, 200) {}
    void Ready() {
        Load();
        runs = CStaveLineRuns(loc.get());
        runs.Build(page.bitmap);
        set.localiser = loc.get();
        set.lineRuns = &runs;
        set.mask = &image;
    }
    const tessel::SymbolData& Result(int classCode, const XYWHRect& r) {
        auto d = boost::shared_ptr<tessel::SymbolData>(new tessel::SymbolData);
        d->x = r.x, d->y = r.y, d->width = r.width, d->height = r.height;
        d->classCode = classCode;
        d->score = 1.0f;
        set.confident.push_back(d);
        return *d;
    }
    bool Taken(const tessel::SymbolData& d) const {
        return std::find(set.taken.begin(), set.taken.end(), &d) != set.taken.end();
    }
};

TEST(PageSymbolSet, InkCrossingAStaveLineIsTracedAgainWithTheLinesRuns) {
    SymbolPage p;
    p.DrawLines();
    // Above the top line (200): a bar from x 300 to 330 with a leg at 300 .. 302
    // down through the line; below it a blob touching the line at 325 .. 330.
    p.page.Fill(300, 185, 331, 188);
    p.page.Fill(300, 185, 303, 202);
    p.page.Fill(325, 202, 331, 214);
    p.Ready();
    p.engine.answer = 0;
    p.engine.score = 0.2f;
    const tessel::Image before = p.image;
    p.set.Collect({{300, 185, 31, 14}});
    ASSERT_EQ(p.set.refined.size(), 1u);
    EXPECT_EQ(p.set.refined[0], (XYWHRect{300, 185, 31, 29}));
    // The mask is put back as it was: lines taken out and runs restored.
    EXPECT_TRUE(p.image == before);
    // Without the line index the candidate stays as given.
    p.set.lineRuns = nullptr;
    p.set.Collect({{300, 185, 31, 14}});
    EXPECT_EQ(p.set.refined[0], (XYWHRect{300, 185, 31, 14}));
}

TEST(PageSymbolSet, OneTracedRectangleIsClassifiedOnceAndHalfIsConfident) {
    SymbolPage p;
    p.DrawLines();
    p.page.Fill(300, 100, 330, 130);
    p.Ready();
    p.engine.answer = 114;
    p.engine.score = 0.5f;
    p.set.Collect({{300, 100, 10, 10}, {310, 110, 10, 10}, {-5, 0, 10, 10}});
    EXPECT_EQ(p.set.insidePage.size(), 2u);
    ASSERT_EQ(p.set.refined.size(), 1u);
    EXPECT_EQ(p.engine.calls, 1);
    EXPECT_EQ(p.set.confident.size(), 1u);
    p.engine.score = 0.49f;
    p.set.Collect({{300, 100, 10, 10}});
    EXPECT_TRUE(p.set.confident.empty());
    EXPECT_EQ(p.set.lowScore.size(), 1u);
}

TEST(PageSymbolSet, PlausibleSizes) {
    SymbolPage p;
    p.Ready();
    struct Case {
        int w, h;
        bool plausible;
    };
    // Spacing 20: both sides above 10, the width below 110, the height below 200.
    for (const Case& c : {Case{11, 11, true}, Case{10, 30, false}, Case{30, 10, false}, Case{109, 30, true},
                          Case{110, 30, false}, Case{30, 199, true}, Case{30, 200, false}})
        EXPECT_EQ(!p.set.IsImplausibleSize({300, 150, c.w, c.h}), c.plausible) << c.w << " x " << c.h;
}

TEST(PageSymbolSet, RestsAndPedalMarksAreTakenOnlyWhereTheyStand) {
    SymbolPage p;  // lines 200 .. 280: the second at 220, the middle at 240; a 4-line stave at 400
    p.AddStave(400, 4);
    p.Ready();
    struct Case {
        int classCode;
        XYWHRect rect;
        bool taken;
        const char* what;
    };
    const Case cases[] = {
        {113, {300, 232, 24, 9}, true, "half rest on the middle line"},
        {112, {360, 220, 24, 9}, true, "whole rest hanging from the second line"},
        {113, {420, 220, 24, 21}, false, "taller than a spacing"},
        {113, {300, 412, 24, 9}, false, "on a four-line cut"},
        {158, {100, 280, 30, 30}, false, "pedal touching the bottom line"},
        {158, {160, 290, 30, 30}, true, "pedal below the stave"},
        {159, {220, 290, 30, 30}, true, "pedal star below the stave"},
        {57, {480, 290, 30, 30}, false, "a class without an action"},
    };
    std::vector<const tessel::SymbolData*> results;
    for (const Case& c : cases) results.push_back(&p.Result(c.classCode, c.rect));
    p.set.Dispatch();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(p.Taken(*results[i]), cases[i].taken) << cases[i].what;
    ASSERT_EQ(p.loc->rests.GetCount(), 2);
    std::map<int, int> keys;
    for (int i = 0; i < 2; ++i) {
        const auto& item = dynamic_cast<const CLocMgr::KeyedData&>(p.loc->rests.GetItem(i));
        keys[item.rect.left] = item.key;
    }
    EXPECT_EQ(keys[300], 3);
    EXPECT_EQ(keys[360], 2);
    EXPECT_EQ((*p.loc->marks)[CMarkManagers::kPed].GetCount(), 1);
    EXPECT_EQ((*p.loc->marks)[CMarkManagers::kStar].GetCount(), 1);
}

TEST(PageSymbolSet, AMarkGoesOnlyToAHeadWithoutOne) {
    SymbolPage p;
    p.Ready();
    CStaveLocalizer& stave = *p.loc->GetOrCreateStave(0);
    CStaveCut cut;
    ASSERT_TRUE(stave.params.CutAt(330, cut));
    // Two stems, each with a head in the second space from the top (rows 220 .. 240).
    for (int x : {330, 430}) {
        CLocStem stem(p.loc.get());
        stem.stemRect = {x + 20, 150, x + 22, 230};
        stem.headCount = 1;
        stem.heads[0].rect = {x, 221, x + 20, 239};
        stem.heads[0].step = StepAtY(stave.params, cut, 230);
        stave.InsertStem(0, stem);
    }
    stave.GetStem(0).heads[0].accidentalKind = 8;  // the head at 430 has a mark
    // Naturals (124) left of each head, anchored at their middle row.
    const auto& free = p.Result(124, {315, 215, 12, 31});
    const auto& marked = p.Result(124, {415, 215, 12, 31});
    const auto& narrow = p.Result(124, {318, 215, 9, 31});
    p.set.Dispatch();
    EXPECT_TRUE(p.Taken(free));
    EXPECT_FALSE(p.Taken(marked));
    EXPECT_FALSE(p.Taken(narrow));
    EXPECT_EQ(stave.GetStem(1).heads[0].accidentalKind, 192);
    EXPECT_EQ(stave.GetStem(1).heads[0].accidentalRect, (LTRBRect{315, 215, 327, 246}));
    EXPECT_EQ(stave.GetStem(0).heads[0].accidentalKind, 8);
}

TEST(PageSymbolSet, CandidatesWithoutAStaveKeepTheirRectangle) {
    LocPage p(300, 200, 100);
    p.page.table.count = 0;
    p.page.Fill(50, 50, 70, 70);
    p.Load();
    CStaveLineRuns runs(p.loc.get());
    runs.Build(p.page.bitmap);
    FixedEngine engine;
    CPageSymbolSet set(&engine);
    set.localiser = p.loc.get();
    set.lineRuns = &runs;
    set.mask = &p.image;
    set.Collect({{45, 45, 30, 30}});
    ASSERT_EQ(set.refined.size(), 1u);
    EXPECT_EQ(set.refined[0], (XYWHRect{45, 45, 30, 30}));
    set.confident.push_back(boost::shared_ptr<tessel::SymbolData>(new tessel::SymbolData{50, 50, 20, 20, 158, 1.0f}));
    set.Dispatch();
    EXPECT_EQ(set.notTaken.size(), 1u);
}

}  // namespace

// ---------------------------------------------------------------- chord diagrams

namespace {

// A grid of `strings` lines `across` apart and `frets` fret lines (the nut, 4 rows,
// first) `pitch` apart, its top left at (x, y).
void DrawGrid(DrawnPage& page, int x, int y, int strings, int frets, int pitch = 12, int across = 12) {
    const int width = (strings - 1) * across + 2, height = (frets - 1) * pitch + 2;
    for (int s = 0; s < strings; ++s) page.Fill(x + across * s, y, x + across * s + 2, y + height);
    page.Fill(x, y, x + width, y + 4);
    for (int f = 1; f < frets; ++f) page.Fill(x, y + f * pitch, x + width, y + f * pitch + 2);
}

struct DiagramPage : LocPage {
    DiagramPage() : LocPage(700, 500, 300) {}
    CChordDiagramSearch Search(int strings = 6, bool suppressed = false) {
        return CChordDiagramSearch(page.bitmap, *loc, 2, strings, suppressed);
    }
    const LTRBRect area{0, 120, 700, 297};
};

}  // namespace

TEST(ChordDiagrams, DotsRingsAndABarreFillTheStringEntries) {
    DiagramPage p;
    p.DrawLines();
    DrawGrid(p.page, 100, 200, 6, 6);
    p.page.Fill(109, 205, 117, 211);  // a dot in the first space of string 1
    p.page.Fill(122, 190, 129, 192);  // a ring above string 2
    p.page.Fill(122, 194, 129, 196);
    p.page.Fill(122, 190, 124, 196);
    p.page.Fill(127, 190, 129, 196);
    DrawGrid(p.page, 300, 200, 6, 6);
    p.page.Fill(298, 190, 365, 192);  // a barre bracket over all six strings
    p.page.Fill(298, 192, 301, 196);
    p.page.Fill(361, 192, 365, 196);
    p.Load();
    CChordDiagramSearch search = p.Search();
    search.FindChordDiagrams(0, p.area);
    ASSERT_EQ(search.found.size(), 2u);
    ASSERT_EQ(p.loc->guitarChords.GetCount(), 2);
    auto chordAt = [&](int i) {
        return *dynamic_cast<const CLocMgrGuitarChord::ChordData&>(p.loc->guitarChords.GetItem(i)).chord;
    };
    const CGuitarChunkData first = chordAt(0);
    EXPECT_EQ(first.stringsAndFrets, 0x66);
    EXPECT_EQ(first.strings[0], 0);
    EXPECT_EQ(first.strings[1], 0x11);
    EXPECT_EQ(first.strings[2], 0x10);
    const CGuitarChunkData second = chordAt(1);
    EXPECT_EQ(second.strings[0], 0x80 | (5 << 12));
    for (int s = 1; s < 6; ++s) EXPECT_EQ(second.strings[size_t(s)], 0) << s;
    // Each grid is a guitar zone.
    EXPECT_EQ(p.loc->guitar.GetCount(), 2);
}

TEST(ChordDiagrams, TheStringCountSettingSuppressionAndTooFewFretLines) {
    DiagramPage p;
    p.DrawLines();
    DrawGrid(p.page, 100, 200, 5, 6);           // five strings
    DrawGrid(p.page, 300, 200, 6, 3, 25);       // three fret lines
    p.Load();
    CChordDiagramSearch six = p.Search(6);
    six.FindChordDiagrams(0, p.area);
    EXPECT_TRUE(six.found.empty());
    CChordDiagramSearch any = p.Search(0);
    any.FindChordDiagrams(0, p.area);
    ASSERT_EQ(any.found.size(), 1u);  // the five-string grid; three fret lines are refused
    EXPECT_LT(any.found[0].left, 200);
    CChordDiagramSearch suppressed = p.Search(0, true);
    suppressed.FindChordDiagrams(0, p.area);
    EXPECT_TRUE(suppressed.found.empty());
    EXPECT_EQ(p.loc->guitarChords.GetCount(), 1);
    EXPECT_EQ(p.loc->guitar.GetCount(), 1);
}

TEST(ChordDiagrams, ADiagramFoundTwiceGivesOneZone) {
    DiagramPage p;
    p.DrawLines();
    DrawGrid(p.page, 100, 200, 6, 6);
    p.Load();
    CChordDiagramSearch search = p.Search();
    search.FindChordDiagrams(0, p.area);
    search.FindChordDiagrams(0, {0, 125, 700, 297});
    EXPECT_EQ(p.loc->guitarChords.GetCount(), 2);
    EXPECT_EQ(p.loc->guitar.GetCount(), 1);
}

TEST(ChordDiagrams, FretLinesAreNarrowedAndSlopingEdgesDropped) {
    DiagramPage p;
    p.Load();
    const CChordDiagramSearch search = p.Search();  // u = 2
    using Lines = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::vector<int> rows;
        Lines lines;
    } cases[] = {
        // The nut takes 2u rows below its first whatever they hold.
        {"nut", {0, 62, 62, 0, 0, 0, 0, 62, 62, 0}, {{101, 106}, {107, 109}}},
        // A thick line keeps its core; one without a core is no line.
        {"core", {62, 62, 0, 0, 0, 0, 50, 50, 50, 62, 62, 50, 50, 50, 50, 50, 50, 50}, {{100, 105}, {109, 111}}},
        {"thick", {62, 62, 0, 0, 0, 0, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62}, {{100, 105}}},
        // Ink falling steeply on both sides of a line is a sloping edge.
        {"slope", {62, 62, 0, 0, 0, 35, 35, 35, 62, 62, 38, 36, 35, 0, 62, 62}, {{100, 105}, {114, 116}}},
        {"steps", {62, 62, 0, 0, 0, 0, 0, 0, 62, 62, 38, 36, 35, 0, 62, 62}, {{100, 105}, {108, 110}, {114, 116}}},
    };
    for (const Case& c : cases) {
        Lines got;
        for (const auto& line : search.FretLines(c.rows, 100, 40, 20)) got.push_back({line.start, line.end});
        EXPECT_EQ(got, c.lines) << c.name;
    }
    // At most 18 lines are kept.
    std::vector<int> many;
    for (int k = 0; k < 25; ++k) many.insert(many.end(), {62, 62, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(search.FretLines(many, 0, 40, 20).size(), size_t(CChordDiagramSearch::kMaxLines));
}

TEST(ChordDiagrams, AMissingBottomLineIsAddedAndTheGridIsRegularised) {
    DiagramPage p;
    p.DrawLines();
    // Strings running a pitch below the last fret line.
    DrawGrid(p.page, 100, 200, 6, 5);
    p.page.Fill(100, 250, 102, 262);
    for (int s = 1; s < 6; ++s) p.page.Fill(100 + 12 * s, 250, 102 + 12 * s, 262);
    // A fret line left out, and one line too many.
    for (int s = 0; s < 6; ++s) p.page.Fill(300 + 12 * s, 200, 302 + 12 * s, 262);
    p.page.Fill(300, 200, 362, 204);
    for (int y : {212, 224, 248, 260}) p.page.Fill(300, y, 362, y + 2);
    DrawGrid(p.page, 500, 200, 6, 6);
    p.page.Fill(500, 218, 562, 220);
    p.Load();
    CChordDiagramSearch search = p.Search();
    search.FindChordDiagrams(0, p.area);
    ASSERT_EQ(p.loc->guitarChords.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const CGuitarChunkData chord =
            *dynamic_cast<const CLocMgrGuitarChord::ChordData&>(p.loc->guitarChords.GetItem(i)).chord;
        EXPECT_EQ(chord.stringsAndFrets, 0x66) << i;
    }
    // The first grid's box reaches down to the added line.
    ASSERT_EQ(search.found.size(), 3u);
    EXPECT_GE(search.found[0].bottom, 260);
}

// Six stems under two beams, crossing two rows of ledger lines and the rows
// their heads share, make a grid; a head hanging on one side of each stem
// makes it beamed notes (finger dots sit across their strings).
TEST(ChordDiagrams, BeamedHeadsOverLedgerRowsAreNoDiagram) {
    struct Case {
        const char* name;
        int left, right;  // a head's reach beside its 2-pixel stem
    } cases[] = {{"heads left of stems up", 19, 0}, {"heads right of stems down", 0, 19}};
    for (const Case& c : cases) {
        DiagramPage p;
        p.DrawLines();
        for (int s = 0; s < 6; ++s) {
            const int x = 100 + 30 * s, y = s % 2 ? 251 : 241;
            p.page.Fill(x, 190, x + 2, y);
            p.page.Fill(x - c.left, y - 7, x + 2 + c.right, y + 7);
        }
        p.page.Fill(100, 190, 252, 194);
        p.page.Fill(100, 202, 252, 205);
        p.page.Fill(76, 240, 262, 242);
        p.page.Fill(76, 260, 262, 262);
        p.Load();
        CChordDiagramSearch search = p.Search();
        search.FindChordDiagrams(0, p.area);
        EXPECT_EQ(search.handed.size(), 1u) << c.name;
        EXPECT_TRUE(search.found.empty()) << c.name;
        EXPECT_EQ(p.loc->guitarChords.GetCount(), 0) << c.name;
    }
}

TEST(ChordDiagrams, GridsOfMoreThanFifteenStringsOrFretLinesAreRefused) {
    struct Case {
        int strings, frets, pitch;
        int found;
    } cases[] = {{15, 6, 10, 1}, {16, 6, 10, 0}, {6, 15, 7, 1}, {6, 16, 7, 0}, {6, 22, 7, 0}};
    for (const Case& c : cases) {
        DiagramPage p;
        p.DrawLines();
        DrawGrid(p.page, 100, 120, c.strings, c.frets, c.pitch, 10);
        p.Load();
        CChordDiagramSearch search = p.Search(0);
        search.FindChordDiagrams(0, {0, 110, 700, 297});
        ASSERT_EQ(int(search.found.size()), c.found) << c.strings << " " << c.frets;
        if (!c.found) continue;
        const CGuitarChunkData chord =
            *dynamic_cast<const CLocMgrGuitarChord::ChordData&>(p.loc->guitarChords.GetItem(0)).chord;
        EXPECT_EQ(chord.stringsAndFrets, (c.strings << 4) | c.frets);
    }
}

TEST(ChordDiagrams, RegularisingDropsCrowdedAndSplittingLinesAndFillsDoubleGaps) {
    DiagramPage p;
    p.Load();
    const CChordDiagramSearch search = p.Search();  // u = 2
    auto at = [](std::vector<int> ys) {
        std::vector<CChordDiagramSearch::Line> lines;
        for (int y : ys) lines.push_back({y, y + 2});
        return lines;
    };
    auto starts = [](const std::vector<CChordDiagramSearch::Line>& lines) {
        std::vector<int> ys;
        for (const auto& l : lines) ys.push_back(l.start);
        return ys;
    };
    struct Case {
        const char* name;
        std::vector<int> in, out;
    } cases[] = {
        {"even", {0, 12, 24, 36, 48}, {0, 12, 24, 36, 48}},
        {"splitting", {0, 12, 18, 24, 36, 48}, {0, 12, 24, 36, 48}},
        {"double gap", {0, 12, 36, 48, 60}, {0, 12, 24, 36, 48, 60}},
        {"crowded start", {0, 5, 9, 21, 33, 45, 57}, {5, 9, 21, 33, 45, 57}},
    };
    for (const Case& c : cases) {
        std::vector<CChordDiagramSearch::Line> lines = at(c.in);
        search.RegulariseLines(lines, 20);
        EXPECT_EQ(starts(lines), c.out) << c.name;
    }
    // A full list takes no inserted line.
    std::vector<int> full;
    for (int k = 0; k < CChordDiagramSearch::kMaxLines + 1; ++k)
        if (k != 5) full.push_back(12 * k);
    std::vector<CChordDiagramSearch::Line> lines = at(full);
    ASSERT_EQ(lines.size(), size_t(CChordDiagramSearch::kMaxLines));
    search.RegulariseLines(lines, 20);
    EXPECT_EQ(lines.size(), size_t(CChordDiagramSearch::kMaxLines));
}

TEST(ChordDiagrams, LineRunsAreNarrowedToTheirCores) {
    DiagramPage p;
    p.Load();
    const CChordDiagramSearch search = p.Search();  // u = 2; hint 20: a steep step exceeds 13
    using Lines = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::vector<int> counts;
        int start, end;  // the run, in columns from 100
        Lines cores;
    } cases[] = {
        {"steep", {0, 60, 60, 0}, 1, 3, {{101, 103}}},
        {"blurred edges", {0, 10, 30, 60, 60, 30, 10, 0}, 3, 5, {{103, 105}}},
        {"no steep edge", {0, 40, 50, 55, 50, 40, 0}, 2, 5, {}},
        // A core wider than the hint's third keeps its peak, widened to two columns.
        {"wide", {0, 60, 60, 60, 60, 60, 70, 60, 60, 60, 0}, 1, 10, {{106, 108}}},
    };
    for (const Case& c : cases) {
        Lines got;
        for (const auto& core : search.NarrowLineRuns(c.counts, 100, {{100 + c.start, 100 + c.end}}, 20))
            got.push_back({core.start, core.end});
        EXPECT_EQ(got, c.cores) << c.name;
    }
}

TEST(ChordDiagrams, StringSpacingIsTheMostFrequentDistance) {
    DiagramPage p;
    p.Load();
    const CChordDiagramSearch search = p.Search();  // u = 2
    auto at = [](std::vector<int> xs) {
        std::vector<CChordDiagramSearch::Entry> entries;
        for (int x : xs) entries.push_back({x, 2, 200, 60});
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<int> xs;
        int first, spacing;
    } cases[] = {
        {"even", {100, 112, 124, 136, 148}, 0, 12},
        {"one distance", {100, 112}, 0, 0},
        {"a far line ends the walk", {100, 112, 124, 200, 205, 210, 215}, 0, 12},
        {"looking back", {100, 112, 124, 136, 148}, 4, 12},
        {"a stray line", {100, 112, 117, 124, 136, 148}, 0, 12},
        {"below two units", {100, 103, 106, 109}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(search.EstimateStringSpacing(at(c.xs), 20, c.first), c.spacing) << c.name;
}

TEST(ChordDiagrams, LineGroupsHandedToTheGridTest) {
    struct Case {
        const char* name;
        std::vector<int> xs;
        std::vector<std::pair<int, int>> handed;  // left and right of each group
    } cases[] = {
        {"six strings", {100, 112, 124, 136, 148, 160}, {{100, 162}}},
        {"five strings", {100, 112, 124, 136, 148}, {}},
        // A gap of two spacings holds a missing string.
        {"a missing string", {100, 112, 136, 148, 160}, {{100, 162}}},
        // A line nearer the spacing than the candidate takes its place.
        {"a stray line", {100, 112, 117, 124, 136, 148, 160}, {{100, 162}}},
        // A line well beyond the spacing ends a full group.
        {"a line beyond", {100, 112, 124, 136, 148, 160, 190}, {{100, 162}}},
        {"two diagrams", {100, 112, 124, 136, 148, 160, 300, 312, 324, 336, 348, 360}, {{100, 162}, {300, 362}}},
    };
    for (const Case& c : cases) {
        DiagramPage p;
        p.Load();
        CChordDiagramSearch search = p.Search(6);
        std::vector<CChordDiagramSearch::Entry> entries;
        for (int x : c.xs) entries.push_back({x, 2, 200, 60});
        search.GroupDiagramLines(0, entries, 20);
        std::vector<std::pair<int, int>> got;
        for (const LTRBRect& box : search.handed) got.push_back({box.left, box.right});
        EXPECT_EQ(got, c.handed) << c.name;
    }
}

TEST(ChordDiagrams, BeyondSixLinesAGroupEndsAtEmptyColumns) {
    DiagramPage p;
    p.DrawLines();
    DrawGrid(p.page, 100, 200, 8, 6);                                       // eight strings crossed by frets
    for (int k = 0; k < 8; ++k) p.page.Fill(400 + 12 * k, 200, 402 + 12 * k, 262);  // eight bare lines
    p.Load();
    CChordDiagramSearch search = p.Search(0);
    search.FindChordDiagrams(0, p.area);
    std::vector<std::pair<int, int>> got;
    for (const LTRBRect& box : search.handed) got.push_back({box.left, box.right});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{100, 186}, {400, 462}, {472, 486}}));
    ASSERT_EQ(search.found.size(), 1u);
    EXPECT_EQ(p.loc->guitarChords.GetCount(), 1);
}

TEST(ChordDiagrams, RingMarksAreTracedThroughTheirHole) {
    DiagramPage p;
    p.page.Fill(100, 100, 108, 102);  // a ring: two rows, a hole of two, two rows
    p.page.Fill(100, 104, 108, 106);
    p.page.Fill(100, 100, 102, 106);
    p.page.Fill(106, 100, 108, 106);
    p.page.Fill(200, 100, 208, 106);  // a filled dot
    for (int k = 0; k < 7; ++k) {     // a cross
        p.page.Set(300 + k, 100 + k);
        p.page.Set(306 - k, 100 + k);
    }
    p.page.Fill(400, 100, 402, 106);  // a cup: no top
    p.page.Fill(406, 100, 408, 106);
    p.page.Fill(400, 104, 408, 106);
    p.Load();
    const CChordDiagramSearch search = p.Search();
    int B[4], A[4];
    search.TraceRingMark(105, 102, 106, 12, B, A);
    EXPECT_EQ((std::array<int, 4>{B[0], B[1], B[2], B[3]}), (std::array<int, 4>{100, 102, 103, 105}));
    EXPECT_EQ((std::array<int, 4>{A[0], A[1], A[2], A[3]}), (std::array<int, 4>{100, 102, 106, 108}));
    auto ordered = [&](int probe, int left) {
        search.TraceRingMark(probe, left, left + 4, 12, B, A);
        return A[0] < A[1] && A[1] < A[2] && A[2] < A[3] && B[0] < B[1] && B[1] < B[2] && B[2] < B[3];
    };
    EXPECT_TRUE(ordered(105, 102));
    EXPECT_FALSE(ordered(105, 202));  // no hole
    EXPECT_FALSE(ordered(106, 301));  // the arms split but never join
    EXPECT_FALSE(ordered(105, 402));  // the hole opens at the top
}

TEST(ChordDiagrams, SmallMarksBesideLargerDotsAreNoDots) {
    DiagramPage p;
    p.DrawLines();
    DrawGrid(p.page, 100, 200, 6, 6, 16);
    p.page.Fill(107, 221, 117, 227);  // dots 10 wide in the second space of strings 1 and 2
    p.page.Fill(119, 221, 129, 227);
    p.page.Fill(134, 237, 139, 242);  // a mark 5 wide on string 3
    p.Load();
    CChordDiagramSearch search = p.Search();
    search.FindChordDiagrams(0, p.area);
    ASSERT_EQ(p.loc->guitarChords.GetCount(), 1);
    const CGuitarChunkData chord =
        *dynamic_cast<const CLocMgrGuitarChord::ChordData&>(p.loc->guitarChords.GetItem(0)).chord;
    EXPECT_EQ(chord.strings[1], 0x12);
    EXPECT_EQ(chord.strings[2], 0x12);
    EXPECT_EQ(chord.strings[3], 0);
}
