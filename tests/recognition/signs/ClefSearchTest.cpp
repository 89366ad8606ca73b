// The start-clef decision, octave clefs shared between systems, C-clef
// kinds, column-profile peaks and the percussion clef on drawn staves; a
// bass clef and the key after it.

#include <gtest/gtest.h>

#include "../StaveRecords.h"
#include "recognition/page/KeyDrawing.h"
#include "recognition/page/SyntheticPage.h"
#include "recognition/signs/ClefSearch.h"
#include "recognition/page/PageRecognizer.h"

namespace {

TEST(StartClefDecision, ThresholdsAndTies) {
    struct Case {
        StartClefScores scores;
        StartClefChoice choice;
    };
    const Case cases[] = {
        {{0.64, 0, 0}, StartClefChoice::Percussion},   // at a threshold: no pass
        {{0.65, 0, 0}, StartClefChoice::Treble},
        {{0, 0.66, 0.55}, StartClefChoice::Percussion},
        {{0, 0.67, 0}, StartClefChoice::Bass},
        {{0, 0, 0.56}, StartClefChoice::C},
        {{0.7, 0.7, 0}, StartClefChoice::Treble},      // St = Sb > 0.66
        {{0.64, 0.7, 0.7}, StartClefChoice::Bass},     // Sb = Sc, St <= 0.64
        {{0.65, 0.7, 0}, StartClefChoice::Bass},
        {{0.7, 0.6, 0.8}, StartClefChoice::C},
        {{0.65, 0.66, 0.7}, StartClefChoice::C},
        {{-1, -1, -1}, StartClefChoice::Percussion},
        // A weak treble against a fair C clef: the C clef.
        {{0.74, 0.5, 0.45}, StartClefChoice::C},
        {{0.74, 0.5, 0.44}, StartClefChoice::Treble},
        {{0.75, 0.5, 0.6}, StartClefChoice::Treble},
        {{0.7, 0.72, 0.5}, StartClefChoice::Bass},
        // A treble fit whose ink stays within a space of the stave: a C clef
        // when the C search fits it fairly, whatever the treble score.
        {{0.9, 0.4, 0.4, 4, 0.7}, StartClefChoice::C},
        {{0.62, 0.4, 0.5, 4, 0.7}, StartClefChoice::C},
        {{0.9, 0.4, 0.34, 4, 0.7}, StartClefChoice::Treble},
        {{0.9, 0.4, 0.4, 4, 1.0}, StartClefChoice::Treble},  // reaches a space out
        {{0.6, 0.4, 0.5, 4, 0.7}, StartClefChoice::Percussion},
        {{0.7, 0.8, 0.5, 4, 0.5}, StartClefChoice::Bass},     // a bass clef stays in the stave too
        {{0.9, 0.4, 0.4, 4, -1}, StartClefChoice::Treble},   // not measured
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideStartClef(c.scores), c.choice) << c.scores.treble << " " << c.scores.bass << " " << c.scores.c;
}

TEST(StartClefDecision, CClefKindFromGaps) {
    // Stave 100 to 180: (H + 2) / 4 = 20.
    EXPECT_EQ(CClefKind(100, 180, 100, 180), 4);
    EXPECT_EQ(CClefKind(119, 180, 100, 180), 4);  // gaps differ by 19
    EXPECT_EQ(CClefKind(100, 161, 100, 180), 4);  // gaps differ by 19
    EXPECT_EQ(CClefKind(120, 180, 100, 180), 3);  // the bottom gap smaller by 20: sits low
    EXPECT_EQ(CClefKind(100, 160, 100, 180), 5);  // the top gap smaller by 20: sits high
}

TEST(StartClefDecision, OctaveClefsSharedBetweenSystems) {
    // Start clefs system after system; systems of the sizes given.
    struct Case {
        std::vector<int> kinds;
        std::vector<int> sizes;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{7, 1, 7, 1}, {1, 1, 1, 1}, {7, 7, 7, 7}},
        {{1, 1, 9}, {1, 1, 1}, {1, 1, 9}},                // a bass 8 is no treble 8
        {{2, 1, 9, 7, 2, 1}, {2, 2, 2}, {9, 7, 9, 7, 9, 7}},
        {{7, 1, 6}, {1, 1, 1}, {7, 1, 6}},                // 8s on both sides: left alone
        {{7, 2, 1}, {2, 1}, {7, 2, 1}},                   // a system of another size
        {{7, 2, 1, 1, 2}, {2, 1, 2}, {7, 2, 1, 7, 2}},
        {{1, 0, 4, 1}, {1, 1, 1, 1}, {1, 0, 4, 1}},
        {{7, 1}, {1, 2}, {7, 1}},                         // sizes beyond the kinds
    };
    for (const Case& c : cases) {
        std::vector<int> kinds = c.kinds;
        ShareOctaveClefs(kinds, c.sizes);
        EXPECT_EQ(kinds, c.expected) << ::testing::PrintToString(c.kinds);
    }
}

TEST(ProfilePeaks, PeaksWithTolerance) {
    //                   0  1  2   3   4   5   6  7  8   9  10
    const int16_t p[] = {0, 2, 13, 14, 11, 12, 3, 0, 20, 20, 1};
    ProfilePeak peak;
    EXPECT_EQ(FindProfilePeak(p, 11, 12, 1, peak), -1);
    ASSERT_EQ(FindProfilePeak(p, 11, 12, 3, peak), 14);
    EXPECT_EQ(peak.first, 2);
    EXPECT_EQ(peak.last, 5);  // 11 and 12 lie in (10, 12]: tolerated
    EXPECT_EQ(peak.maxColumn, 3);
    ASSERT_EQ(FindNextProfilePeak(p, 11, 12, peak.last, peak), 20);
    EXPECT_EQ(peak.first, 8);
    EXPECT_EQ(peak.last, 9);
    EXPECT_EQ(FindNextProfilePeak(p, 11, 12, peak.last, peak), -1);
    EXPECT_EQ(FindProfilePeak(p, 11, 12, 40, peak), -1);
}

struct ClefPage {
    static constexpr int kSpacing = 20;
    static constexpr int kTop = 100;
    SyntheticPage page{600, 300};
    CPageRecognizer rec;
    ClefPage(int lines = 5) { page.DrawStave(40, 560, kTop, kSpacing, 2, lines); }
    int LineY(int k) const { return kTop + k * kSpacing; }
    void Load(int lines = 5) {
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        rec.Staves().Clear();
        AppendStave(rec.Staves(), LineY(0), kSpacing, 40, 560, lines);
    }
    int Start(ShortRect& out) { return rec.LocateStartClef(rec.Staves().records[0], 0, out); }
};

TEST(PercussionClef, TwoBarsFromTheSecondToTheFourthLine) {
    ClefPage c;
    c.page.Fill(60, c.LineY(1), 65, c.LineY(3) - 1);
    c.page.Fill(73, c.LineY(1), 78, c.LineY(3) - 1);
    c.Load();
    ShortRect out{};
    EXPECT_EQ(c.Start(out), kFoundClefPercussion);
    EXPECT_EQ(out.top, c.LineY(1));
    EXPECT_EQ(out.bottom, c.LineY(3));  // the fourth line
    EXPECT_GE(out.left, 60);
    EXPECT_LE(out.right, 78);
}

TEST(PercussionClef, ShortOrLonelyBarsGiveNone) {
    {
        ClefPage c;  // second to third line only
        c.page.Fill(60, c.LineY(1), 65, c.LineY(2));
        c.page.Fill(73, c.LineY(1), 78, c.LineY(2));
        c.Load();
        ShortRect out{};
        EXPECT_EQ(c.Start(out), 0);
    }
    {
        ClefPage c;  // one bar only
        c.page.Fill(60, c.LineY(1), 65, c.LineY(3) - 1);
        c.Load();
        ShortRect out{};
        EXPECT_EQ(c.Start(out), 0);
    }
    {
        ClefPage c;  // bars a full space apart are no pair
        c.page.Fill(60, c.LineY(1), 63, c.LineY(3) - 1);
        c.page.Fill(84, c.LineY(1), 87, c.LineY(3) - 1);
        c.Load();
        ShortRect out{};
        EXPECT_EQ(c.Start(out), 0);
    }
}

TEST(PercussionClef, EmptyAndDegenerateStaves) {
    ClefPage c;
    c.Load();
    ShortRect out{7, 7, 7, 7};
    EXPECT_EQ(c.Start(out), 0);
    EXPECT_EQ(out, (ShortRect{7, 7, 7, 7}));
    CStaveRecord flat = c.rec.Staves().records[0];
    for (auto& y : flat.samples[0].lineY) y = 120;
    EXPECT_EQ(c.rec.LocateStartClef(flat, 0, out), 0);
    CStaveRecord outside = c.rec.Staves().records[0];
    outside.startX = 5000;
    EXPECT_EQ(c.rec.LocateStartClef(outside, 0, out), 0);
}

}  // namespace

#include <array>
#include <string>
#include <vector>

#include "../RenderedPage.h"

namespace {

struct RenderedClefPage {
    CPageRecognizer page;
    explicit RenderedClefPage(const char* name) { LoadRenderedPage(page, name); }
};

// tests/fixtures/pages/clefs: treble, bass, alto, tenor and percussion staves.
TEST(StartClefs, RenderedStartClefs) {
    RenderedClefPage rendered("clefs.tif");
    CPageRecognizer& page = rendered.page;
    ASSERT_EQ(page.Staves().count, 5);
    const int kinds[] = {kFoundClefTreble, kFoundClefBass, 4, 5, kFoundClefPercussion};
    for (int k = 0; k < 5; ++k) {
        const CStaveRecord& stave = page.Staves().records[size_t(k)];
        const CStaveCut& cut = stave.First();
        ShortRect out{};
        const int kind = page.LocateStartClef(stave, k, out);
        EXPECT_EQ(kind, kinds[k]) << "stave " << k;
        EXPECT_GE(out.left, stave.startX) << k;
        EXPECT_LT(out.right, stave.startX + 5 * stave.spacing) << k;
        EXPECT_GT(out.right - out.left, stave.spacing / 3) << k;
        switch (kind) {
        case kFoundClefTreble:  // reaches above and below the stave
            EXPECT_LT(out.top, cut.lineY[0]);
            EXPECT_GT(out.bottom, cut.lineY[4]);
            break;
        case kFoundClefBass:  // from the top line into the bottom space but one
            EXPECT_NEAR(out.top, cut.lineY[0], 2);
            EXPECT_GT(out.bottom, cut.lineY[2]);
            EXPECT_LT(out.bottom, cut.lineY[3]);
            break;
        case kFoundClefPercussion:
            EXPECT_NEAR(out.top, cut.lineY[1], 2);
            EXPECT_NEAR(out.bottom, cut.lineY[3], 2);
            break;
        default:
            break;
        }
    }
}

// tests/fixtures/pages/bass-sizes: bass clefs at eleven staff sizes. Where the
// arc between the ball and the right side thins slowly, the humps of the
// profile leave an inked stretch between them that is no gap.
TEST(StartClefs, RenderedBassClefsAtEveryStaffSize) {
    RenderedClefPage rendered("bass-sizes.tif");
    CPageRecognizer& page = rendered.page;
    ASSERT_EQ(page.Staves().count, 11);
    for (int k = 0; k < 11; ++k) {
        const CStaveRecord& stave = page.Staves().records[size_t(k)];
        ShortRect out{};
        EXPECT_EQ(page.LocateStartClef(stave, k, out), kFoundClefBass) << "stave " << k;
        EXPECT_GT(out.right - out.left, 2 * stave.spacing) << "stave " << k;
    }
}

// A bass clef at 200 dpi on dotted lines a pixel thick, three flats after it.
// The first flat's bowl, in the third space a little right of the dots, is no
// dot of the clef, even where ink has filled it in: the clef ends before it.
TEST(StartClefs, AFlatsBowlRightOfTheDotsIsNoDotOfTheBassClef) {
    const int s = 14, top = 100, left = 40, clefX = 50, dotsRight = clefX + 39;
    const auto& codes = KeyAccidentalTemplates[size_t(KeyTemplateRows(kFoundClefBass)[1] - 1)];
    for (bool worn : {false, true})
        for (int gap : {8, 12, 16}) {
            SyntheticPage page(500, 300);
            for (int k = 0; k < 5; ++k)
                for (int x = left; x < 480; ++x)
                    if ((7 * x + 3 * k) % 5 < 3) page.Set(x, top + k * s);
            DrawBassClef(page, clefX, top + s, s);
            const int first = dotsRight + gap;
            for (int i = 0; i < 3; ++i) DrawFlat(page, first + 13 * i, StaveCodeY(top, s, codes[size_t(i)]), s, worn);
            CPageRecognizer rec;
            page.Load(rec, 200);
            ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
            rec.Staves().Clear();
            const CStaveRecord& stave = AppendStave(rec.Staves(), top, s, left, 480);
            std::array<ShortRect, 8> rects{};
            ASSERT_EQ(rec.LocateStartClef(stave, 0, rects[0]), kFoundClefBass) << worn << " " << gap;
            EXPECT_GE(rects[0].right, dotsRight) << worn << " " << gap;
            EXPECT_LE(rects[0].right, first) << worn << " " << gap;
            EXPECT_EQ(rec.LocateKeySignature(1, kFoundClefBass, rects.data(), stave), kKeyFlats + 3) << worn << " " << gap;
        }
}

// Bass clefs of small staves on lines a pixel thick, their dots small, as on
// a copy scanned at a low resolution: the dots' hump rises slowly from the
// right side's, and the clef is read whole, dots and all.
TEST(StartClefs, SmallDotsRisingSlowlyAfterTheRightSideStayInTheBassClef) {
    const int top = 60, left = 30, clefX = 40;
    struct Case {
        int s;
        double dot;
    };
    const Case cases[] = {{10, 0.16}, {10, 0.18}, {11, 0.18}, {12, 0.14}, {13, 0.12}, {14, 0.12}};
    for (const Case& c : cases) {
        SyntheticPage page(400, 200);
        for (int k = 0; k < 5; ++k) page.Fill(left, top + k * c.s, 380, top + k * c.s + 1);
        DrawBassClef(page, clefX, top + c.s, c.s, c.dot);
        CPageRecognizer rec;
        page.Load(rec, 150);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        rec.Staves().Clear();
        const CStaveRecord& stave = AppendStave(rec.Staves(), top, c.s, left, 380);
        ShortRect out{};
        EXPECT_EQ(rec.LocateStartClef(stave, 0, out), kFoundClefBass) << c.s << " " << c.dot;
        EXPECT_GE(out.right, clefX + int(2.55 * c.s)) << c.s << " " << c.dot;
    }
}

// tests/fixtures/pages/clefchanges: treble to bass, bass to treble, then
// two changes to C clefs, each before the second barline.
TEST(ClefChanges, RenderedChangesBeforeABarline) {
    RenderedClefPage rendered("clefchanges.tif");
    CPageRecognizer& page = rendered.page;
    ASSERT_EQ(page.Staves().count, 4);
    page.GetSystems();
    ASSERT_EQ(page.GetBarlines(), 1);
    const int changes[] = {kFoundClefBass, kFoundClefTreble};
    for (int k = 0; k < 2; ++k) {
        const CStaveRecord& stave = page.Staves().records[size_t(k)];
        const BarlineTable& bars = page.Barlines(k);
        ASSERT_GE(bars.Count(), 4) << k;
        std::vector<CPageRecognizer::ClefFound> found;
        for (int i = 1; i + 1 < bars.Count(); ++i) {
            const size_t before = found.size();
            EXPECT_EQ(page.LocateClefChangesAfterBarline(bars[i].x1, bars[i + 1].x0, stave, found), 0);
            for (size_t f = before; f < found.size(); ++f) {
                EXPECT_GE(found[f].rect.left, bars[i].x1);
                EXPECT_LE(found[f].rect.right, bars[i + 1].x0);
            }
        }
        ASSERT_EQ(found.size(), 1u) << "stave " << k;
        EXPECT_EQ(found[0].value, changes[k] | kClefChangeBit);
        EXPECT_LT(found[0].rect.left, bars[2].x0);
        EXPECT_GT(found[0].rect.right, bars[2].x0 - 3 * stave.spacing);
    }
}

// Scorer refusals on drawn staves.
TEST(ClefScorers, SizeAndStaveRefusals) {
    {
        ClefPage c(4);  // four lines: never a bass clef
        c.page.Fill(70, c.LineY(0), 90, c.LineY(2));
        c.Load(4);
        const CStaveRecord& stave = c.rec.Staves().records[0];
        ShortRect cand{60, int16_t(c.LineY(0)), 120, int16_t(c.LineY(3))};
        EXPECT_EQ(c.rec.ScoreBassClef(cand, 1, stave), 0);
    }
    ClefPage c;
    c.page.Fill(70, c.LineY(0) - 10, 76, c.LineY(4) + 10);  // a plain bar
    c.page.Fill(200, c.LineY(1), 400, c.LineY(3));           // a wide block
    c.Load();
    const CStaveRecord& stave = c.rec.Staves().records[0];
    const int t = c.LineY(4) - c.LineY(0);
    ShortRect bar{66, int16_t(c.LineY(0)), 80, int16_t(c.LineY(4))};
    EXPECT_EQ(c.rec.ScoreCClef(bar, stave), 0);
    ShortRect wide{190, int16_t(c.LineY(0)), int16_t(190 + 2 * t + 1), int16_t(c.LineY(4))};
    EXPECT_EQ(c.rec.ScoreTrebleClef(wide, 1, stave), 0);
    ShortRect outside{-50, -40, -10, 0};
    EXPECT_EQ(c.rec.ScoreTrebleClef(outside, 0, stave), 0);
    EXPECT_EQ(c.rec.ScoreBassClef(outside, 0, stave), 0);
    EXPECT_EQ(c.rec.ScoreCClef(outside, stave), 0);
    // A stretch beyond the page finds nothing and reads nothing outside.
    std::vector<CPageRecognizer::ClefFound> found;
    EXPECT_EQ(c.rec.LocateClefChangesAfterBarline(5000, 6000, stave, found), 0);
    EXPECT_EQ(c.rec.LocateClefChangesAfterBarline(-300, -100, stave, found), 0);
    EXPECT_TRUE(found.empty());
}

}  // namespace

namespace {

// Noise pages: every clef search and scorer, over staves partly off the
// page and stretches of every size, finds what it finds without reading
// outside the page (run under the sanitiser builds).
TEST(ClefSearchNoise, SearchesOnNoisePagesStayInsideThePage) {
    for (uint32_t seed : {1u, 7u, 42u}) {
        ClefPage c;
        c.page.Noise(seed, 150 + 100 * int(seed % 3));
        c.Load();
        CStaveRecord stave = c.rec.Staves().records[0];
        for (int shift : {-120, 0, 400, 560}) {
            CStaveRecord moved = stave;
            moved.startX = stave.startX + shift;
            for (int s = 0; s < moved.sampleCount; ++s) moved.samples[s].x += shift;
            ShortRect out{};
            const int kind = c.rec.LocateStartClef(moved, 0, out);
            EXPECT_TRUE(kind == 0 || kind == 1 || kind == 2 || (kind >= 3 && kind <= 5) || kind == 10) << kind;
            std::vector<CPageRecognizer::ClefFound> found;
            for (int xl : {-50, 0, 100, 500, 590})
                for (int width : {0, 30, 200, 700}) c.rec.LocateClefChangesAfterBarline(xl, xl + width, moved, found);
            for (const auto& f : found) {
                EXPECT_TRUE(f.value & kClefChangeBit);
                EXPECT_GE(f.rect.left, 0);
                EXPECT_LE(f.rect.right, 600);
            }
        }
        for (ShortRect cand : {ShortRect{-20, 80, 40, 190}, ShortRect{550, 250, 640, 330}, ShortRect{100, 100, 180, 180},
                               ShortRect{0, 0, 600, 300}}) {
            ShortRect a = cand, b = cand, d = cand;
            const double st = c.rec.ScoreTrebleClef(a, 1, stave), sb = c.rec.ScoreBassClef(b, 0, stave),
                         sc = c.rec.ScoreCClef(d, stave);
            for (double score : {st, sb, sc}) {
                EXPECT_GE(score, 0.0);
                EXPECT_LE(score, 1.0);
            }
        }
    }
}

}  // namespace
