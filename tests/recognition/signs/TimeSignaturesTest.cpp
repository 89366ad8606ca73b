// Time signatures by rules: the pair lists, the system vote, numerals and
// symbols read from the rendered page, the barline refusal and the quick test.

#include <gtest/gtest.h>

#include "recognition/RenderedPage.h"
#include "recognition/StaveRecords.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/TimeSignatures.h"

namespace {

int Code(int numerator, int denominator) { return numerator * 256 + denominator; }

TEST(TimeSignatureRules, PairChecks) {
    struct Case {
        int numerator, denominator;
        bool valid;
        int wantNumerator, wantDenominator;
    };
    for (const Case& c : {Case{3, 4, true, 3, 4}, Case{3, 6, true, 3, 8}, Case{6, 3, true, 6, 8}, Case{9, 9, true, 9, 8},
                          Case{7, 4, false, 0, 4}, Case{10, 8, false, 0, 8}, Case{12, 8, true, 12, 8},
                          Case{13, 8, false, 0, 8}, Case{4, 5, false, 4, 0}, Case{4, 16, true, 4, 16},
                          Case{0, 4, false, 0, 4}}) {
        int n = c.numerator, d = c.denominator;
        EXPECT_EQ(CheckTimePair(n, d), c.valid) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(n, c.wantNumerator) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(d, c.wantDenominator) << c.numerator << "/" << c.denominator;
    }
}

TEST(TimeSignatureRules, SystemVote) {
    // Codes: numerator x 256 + denominator, 4 common and 2 cut time.
    EXPECT_EQ(Code(3, 4), 0x304);
    EXPECT_EQ(VoteTimeSignature({Code(3, 4)}), Code(3, 4));
    EXPECT_EQ(VoteTimeSignature({Code(8, 8)}), Code(8, 8));  // two votes exceed G = 1
    EXPECT_EQ(VoteTimeSignature({Code(3, 4), Code(8, 4)}), Code(3, 4));
    EXPECT_EQ(VoteTimeSignature({Code(9, 4), Code(3, 4)}), Code(3, 4));
    EXPECT_EQ(VoteTimeSignature({Code(8, 4), Code(6, 8)}), 0);  // 8/8 by ties, 2 votes not more than 2
    EXPECT_EQ(VoteTimeSignature({Code(6, 4), Code(5, 8)}), Code(6, 8));
    EXPECT_EQ(VoteTimeSignature({4, 0, 0, 0}), 0);  // 1 of 4 staves
    EXPECT_EQ(VoteTimeSignature({4, 4, 0, 0}), 4);
    EXPECT_EQ(VoteTimeSignature({2}), 2);
    EXPECT_EQ(VoteTimeSignature({0, 0}), 0);
    EXPECT_EQ(VoteTimeSignature({Code(2, 4), 0}), Code(2, 4));
}

TEST(TimeSignatureRules, StavesShowingTheSignatureToKeepIt) {
    // At a system's start a quarter of the staves keeps it; at a barline
    // within the system (a change, printed on every stave) half of them.
    struct Case {
        int shown, staves;
        bool change, keep;
    };
    for (const Case& c : {Case{1, 4, false, true}, Case{1, 4, true, false}, Case{2, 4, true, true}, Case{1, 3, true, false},
                          Case{2, 3, true, true}, Case{1, 2, true, true}, Case{1, 1, true, true}, Case{1, 5, false, false},
                          Case{0, 1, false, false}, Case{0, 2, true, false}})
        EXPECT_EQ(EnoughStavesShowTime(c.shown, c.staves, c.change), c.keep)
            << c.shown << " of " << c.staves << (c.change ? " at a change" : " at the start");
}

struct Rendered {
    CPageRecognizer page;
    bool ok = LoadRenderedPage(page, "timesigs.tif");
    const CStaveRecord& Stave(int k) const { return page.Staves().records[size_t(k)]; }
    // The stave's clef ends near x 196 on this page.
    int Find(int k, ShortRect& rect) {
        const CStaveCut& cut = Stave(k).First();
        rect = ShortRect{150, int16_t(cut.lineY[0]), 188, int16_t(cut.lineY[4])};
        CTimeSignatureReader reader(page);
        return reader.FindTimeSignature(rect, Stave(k));
    }
};

TEST(TimeSignatureRules, RenderedSignaturesStaveByStave) {
    Rendered r;
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.page.Staves().count, 9);
    const int want[] = {Code(2, 4), Code(3, 4), Code(4, 4), Code(6, 8), Code(12, 8), Code(2, 2), 4, 2, Code(3, 4)};
    for (int k = 0; k < 9; ++k) {
        ShortRect rect;
        EXPECT_EQ(r.Find(k, rect), want[k]) << "stave " << k;
        EXPECT_GE(rect.left, 215) << "stave " << k;
        EXPECT_LE(rect.right, 275) << "stave " << k;
    }
    // The 12 takes the two-digit path.
    CTimeSignatureReader reader(r.page);
    int numerator = 0, denominator = 0;
    const CStaveCut& cut = r.Stave(4).First();
    ASSERT_TRUE(reader.ReadDigits(ShortRect{224, int16_t(cut.lineY[0]), 262, int16_t(cut.lineY[4] + 1)}, r.Stave(4),
                                  numerator, denominator));
    EXPECT_EQ(numerator, 12);
    EXPECT_EQ(denominator, 8);
    // The quick test of the key search answers where a signature begins (its
    // left strip decides: this font's 4 leaves the strip of 2/4 and 3/4 empty
    // in the middle), and not where there is no ink.
    for (int k : {2, 3, 5, 6, 7}) {
        const CStaveCut& c = r.Stave(k).First();
        EXPECT_NE(r.page.TimeSignatureStartsAt(ShortRect{222, int16_t(c.lineY[0]), 262, int16_t(c.lineY[4])}), 0)
            << "stave " << k;
        EXPECT_EQ(r.page.TimeSignatureStartsAt(ShortRect{2370, int16_t(c.lineY[0]), 2410, int16_t(c.lineY[4])}), 0)
            << "stave " << k;
    }
    EXPECT_EQ(r.page.TimeSignatureStartsAt(ShortRect{222, 0, 262, 40}), 0);  // no stave there
}

// A drawn page: one stave, spacing 20, lines three rows thick.
struct Drawn {
    CPageRecognizer page;
    std::vector<uint8_t> bits;
    Drawn() {
        page.imageInfo.width = 600;
        page.imageInfo.height = 300;
        page.imageInfo.stride = PageStride(600);
        page.imageInfo.size = page.imageInfo.stride * 300;
        page.SetResolution(300);
        bits.assign(size_t(page.imageInfo.size), 0);
        CStaveRecord& r = AppendStave(page.Staves(), 100, 20, 20, 580);
        r.columnBackground = 15;
        for (int l = 0; l < 5; ++l) Fill(20, 99 + 20 * l, 581, 102 + 20 * l);
    }
    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) bits[size_t((299 - y) * page.imageInfo.stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    bool Load() { return page.bitmap.Encode(page.imageInfo, bits.data()) == 1; }
};

TEST(TimeSignatureRules, ABarlineIsNoNumeral) {
    Drawn d;
    d.Fill(150, 99, 153, 182);  // one thin barline through the stave (thinner than T = 4)
    d.Fill(300, 99, 303, 182);  // a final barline
    d.Fill(310, 99, 315, 182);
    ASSERT_TRUE(d.Load());
    CTimeSignatureReader reader(d.page);
    const CStaveRecord& stave = d.page.Staves().records[0];
    EXPECT_EQ(reader.IsNotBarline(ShortRect{148, 100, 157, 181}, stave), 0);
    EXPECT_EQ(reader.IsNotBarline(ShortRect{298, 100, 318, 181}, stave), 0);
    // A window holding only the barline finds no time signature.
    ShortRect rect{100, 100, 140, 180};
    EXPECT_EQ(reader.FindTimeSignature(rect, stave), 0);
    // A block reaching only half the stave is no barline.
    d.Fill(400, 100, 404, 140);
    ASSERT_TRUE(d.Load());
    EXPECT_NE(reader.IsNotBarline(ShortRect{398, 100, 407, 181}, stave), 0);
}

TEST(TimeSignatureRules, ABoxOneAndFifteenHundredthsAsWideAsHighIsOneDigit) {
    Drawn d;
    d.Fill(200, 200, 223, 220);  // 23 x 20: exactly 1.15
    d.Fill(300, 200, 324, 220);  // 24 x 20
    ASSERT_TRUE(d.Load());
    CTimeSignatureReader reader(d.page);
    // A plain block is no digit: the one-digit test, then the two-digit one.
    EXPECT_EQ(reader.ReadNumber(ShortRect{200, 200, 223, 220}, 10), 0);
    EXPECT_EQ(reader.lastPath, 3);
    EXPECT_EQ(reader.ReadNumber(ShortRect{300, 200, 324, 220}, 10), 0);
    EXPECT_EQ(reader.lastPath, 2);
}

// The crossbar search of the 4: a diagonal running down-left onto a crossbar
// below the middle makes a 4; one running down-right does not.
TEST(TimeSignatureRules, AFourIsADiagonalRunningDownLeftOntoItsCrossbar) {
    using Glyph = CTimeSignatureReader::Glyph;
    auto drawn = [](bool mirrored) {
        Glyph g;
        g.w = 30;
        g.h = 40;
        g.ink.assign(size_t(g.w * g.h), 0);
        auto set = [&](int x, int y) { g.ink[size_t(y * g.w + (mirrored ? g.w - 1 - x : x))] = 1; };
        for (int y = 0; y < 28; ++y)
            for (int x = 24 - y * 24 / 28; x < 30 - y * 24 / 28 && x < 26; ++x) set(x, y);  // the diagonal
        for (int y = 0; y < 40; ++y)
            for (int x = 20; x < 26; ++x) set(x, y);  // the stem
        for (int y = 28; y < 34; ++y)
            for (int x = 0; x < 30; ++x) set(x, y);  // the crossbar
        g.lined = g.ink;
        return g;
    };
    EXPECT_EQ(CTimeSignatureReader::FourByCrossbar(drawn(false), 20), 4);
    EXPECT_EQ(CTimeSignatureReader::FourByCrossbar(drawn(true), 20), 0);
}

}  // namespace
