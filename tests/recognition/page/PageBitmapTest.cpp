/*
 * Checks a page bitmap's run tables, and the profiles, fits, stave cuts and page values of the
 * recognizer around it, against answers counted pixel by pixel or worked out by hand. Most tests
 * follow one path: make a page of bits, fill the recognizer's imageInfo, call Encode, then
 * question the row and column records. Encode takes the image layout from imageInfo, so that has
 * to be filled first. Rows are numbered from the top in the questions but stored bottom-up in the
 * bits, and in run searches colour 0 is ink and 1 is paper.
 */
#include <gtest/gtest.h>

#include <random>

#include "images/ImageRecord.h"
#include "recognition/page/SyntheticPage.h"

namespace {

// A page whose rows are filled by a generator; padding bits get ink too.
struct RandomPage {
    // The stride is in bytes and covers the padding, so a row holds stride * 8 bits, of which the
    // first width belong to the page.
    int width, height, stride;
    std::vector<uint8_t> bits;
    // Reads straight from the bits, independent of the code under test. The last stored row is y =
    // 0, and the high bit of a byte is its leftmost pixel: x = 10 is byte 1, shifted right by 5.
    // There is no range check, so callers keep x within the padded row and y within the height.
    bool Ink(int x, int y) const { return (bits[size_t(height - 1 - y) * stride + x / 8] >> (7 - x % 8)) & 1; }
};

// The same size and seed give the same page, so a failure can be repeated. Five kinds of row take
// turns by y, which puts the extremes of one single run and of very many short runs on one page.
RandomPage MakeRandomPage(int width, int height, uint32_t seed) {
    RandomPage p{width, height, PageStride(width), {}};
    p.bits.resize(size_t(p.stride) * height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.bits.data() + size_t(height - 1 - y) * p.stride;
        int kind = y % 5;
        for (int i = 0; i < p.stride; ++i) {
            if (kind == 0) row[i] = 0xFF;          // all ink, padding included
            else if (kind == 1) row[i] = 0x00;     // all paper
            else if (kind == 2) row[i] = uint8_t(random());
            else row[i] = uint8_t(random() & random() & random());  // sparse
        }
    }
    return p;
}

// Describes the page to the recognizer without an image header. It must run before Encode, which
// is handed this imageInfo along with the bits.
void LoadInfo(CPageRecognizer& page, const RandomPage& p) {
    page.SetResolution(300);
    page.imageInfo.width = uint16_t(p.width);
    page.imageInfo.height = uint16_t(p.height);
    page.imageInfo.stride = uint16_t(p.stride);
    page.imageInfo.size = p.stride * p.height;
    // A set bit is ink, the same reading as RandomPage::Ink; with the other polarity every
    // comparison would be inverted.
    page.imageInfo.zeroIsInk = 0;
}

}  // namespace

// Row records run to the end of the stride while column records have the page height, so the two
// halves of this test clamp to different lengths.
TEST(RunTables, InkCountsEqualBruteForceCountsOverPaddedRowsAndColumns) {
    for (int width : {1, 7, 33, 100, 257}) {
        RandomPage p = MakeRandomPage(width, 41, uint32_t(width));
        CPageRecognizer page;
        LoadInfo(page, p);
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1) << width;
        // Width 33 has a stride of 8 bytes, so its rows are counted over 64 pixels and the 31
        // padding bits count as well.
        const int padded = p.stride * 8;
        for (int y = 0; y < p.height; ++y) {
            const uint16_t* record = page.bitmap.RowRecord(y);
            ASSERT_NE(record, nullptr);
            int brute = 0;
            for (int x = 0; x < padded; ++x) brute += p.Ink(x, y);
            EXPECT_EQ(record[RUN_INK_COUNT], brute) << "row " << y << " width " << width;
            // Ranges are half open. Besides plain ones there are an empty range (5, 5), a reversed
            // one (9, 2), one starting left of the page and some that end or lie beyond the padded
            // length.
            for (auto [from, to] : {std::pair{0, padded}, {3, 17}, {width / 2, width}, {5, 5}, {9, 2}, {-4, 70},
                                    {63, 129}, {15, padded + 9}, {padded - 1, padded}, {padded, padded + 5}}) {
                int expect = 0;
                // Clamping both ends gives the expected rule: the part outside the record adds
                // nothing, and a reversed range counts 0 because the loop never starts.
                for (int x = std::max(from, 0); x < std::min(to, padded); ++x) expect += p.Ink(x, y);
                EXPECT_EQ(CPageBitmap::CountInkInRecord(from, to, record), expect) << from << ".." << to;
            }
        }
        // Columns stop at the width, not at the padded length: padding bits have ink in the row
        // records but no column record of their own, as the null answer for column width confirms
        // below.
        for (int x = 0; x < width; ++x) {
            const uint16_t* record = page.bitmap.ColumnRecord(x);
            ASSERT_NE(record, nullptr);
            int brute = 0;
            for (int y = 0; y < p.height; ++y) brute += p.Ink(x, y);
            EXPECT_EQ(record[RUN_INK_COUNT], brute) << "column " << x;
            // With 41 rows, (-3, 41) is the whole column, (40, 41) its last row alone, and (17,
            // 60) is cut to 17..41.
            for (auto [from, to] : {std::pair{10, 30}, {-3, 41}, {0, 1}, {40, 41}, {17, 60}}) {
                int expect = 0;
                for (int y = std::max(from, 0); y < std::min(to, p.height); ++y) expect += p.Ink(x, y);
                EXPECT_EQ(CPageBitmap::CountInkInRecord(from, to, record), expect) << from << ".." << to;
            }
        }
        EXPECT_EQ(page.bitmap.RowRecord(p.height), nullptr);
        EXPECT_EQ(page.bitmap.ColumnRecord(width), nullptr);
        EXPECT_EQ(page.bitmap.ColumnRecord(-1), nullptr);
    }
}

// Every run search answers with the whole run of one colour around x, cut to
// the limit: before the page the paper up to the first ink, past the padded
// end an empty run of ink there.
TEST(RunTables, RunSearchesAnswerWithTheWholeRunAroundEveryPosition) {
    for (int width : {7, 100, 257}) {
        RandomPage p = MakeRandomPage(width, 12, uint32_t(width) + 5);
        CPageRecognizer page;
        LoadInfo(page, p);
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1);
        const int padded = p.stride * 8;
        for (int y = 0; y < p.height; ++y) {
            // Runs to the padded length when the row is all paper, so the answer for x below 0 is
            // then the whole row.
            int firstInk = 0;
            while (firstInk < padded && !p.Ink(firstInk, y)) ++firstInk;
            // The record is the same for both limits; only the cut differs. At width 100 the
            // padded length is 128, so limit 100 hides the padding and limit 128 shows it.
            for (int limit : {width, padded}) {
                for (int x = -2; x < padded + 2; ++x) {
                    int start = 0, end = 0, colour = 0;
                    if (x < 0) {
                        // A row that starts with ink has firstInk 0, and the paper before the page
                        // is then the empty run 0..0.
                        end = firstInk;
                        colour = 1;
                    } else if (x >= padded) {
                        start = end = padded;
                    } else {
                        const bool ink = p.Ink(x, y);
                        for (start = x; start > 0 && p.Ink(start - 1, y) == ink; --start) {
                        }
                        for (end = x + 1; end < padded && p.Ink(end, y) == ink; ++end) {
                        }
                        colour = ink ? 0 : 1;
                    }
                    // The first argument goes in as the position asked about and comes back as the
                    // start of the run, so it has to be set again before every search.
                    int gotStart = x, gotEnd = -1;
                    const int got = CPageBitmap::FindRunInRecord(gotStart, gotEnd, page.bitmap.RowRecord(y), limit);
                    EXPECT_EQ(got, colour) << width << " row " << y << " x " << x;
                    // Both ends are cut, not just the end: with limit 100, a run lying at 110..120
                    // in the padding is answered as the empty run 100..100.
                    EXPECT_EQ(gotStart, std::min(start, limit)) << width << " row " << y << " x " << x;
                    EXPECT_EQ(gotEnd, std::min(end, limit)) << width << " row " << y << " x " << x;
                }
            }
        }
    }
}

// The counts of one walk down a column answer as counts between each pair of
// rows, and several column profiles read at once as each read alone, for
// ranges reaching off the page, empty and upside down.
TEST(RunTables, CountsOfOneWalkEqualCountsOfEachRange) {
    RandomPage p = MakeRandomPage(61, 53, 7);
    CPageRecognizer page;
    LoadInfo(page, p);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1);
    // The rows ascend, as a single walk down the column needs, with a repeated row and with rows
    // above and below the 53 of the page.
    const int rows[] = {-4, 0, 0, 3, 17, 18, 40, 52, 53, 60};
    const int n = int(std::size(rows));
    for (int x = 0; x < p.width; ++x) {
        const uint16_t* record = page.bitmap.ColumnRecord(x);
        for (int first = 0; first < n; ++first) {
            int above[std::size(rows)];
            // Each result counts the ink from the first row given down to that row, so the first
            // is 0. Starting from rows[3] = 3, the entry for row 18 counts rows 3 to 17. Every
            // tail of the list is tried as a list of its own.
            CPageBitmap::InkAboveRows(record, rows + first, n - first, above);
            for (int k = first; k < n; ++k)
                EXPECT_EQ(above[k - first], CPageBitmap::CountInkInRecord(std::max(rows[first], 0), rows[k], record))
                    << "column " << x << " rows " << rows[first] << ".." << rows[k];
        }
    }
    struct Ranges {
        int left, right, tops[3], bottoms[3];
    };
    // The sets take in a left edge of -5, a right edge past the width of 61, rows that are empty
    // (20 to 20) or upside down (30 to 25), and a last set with no columns at all.
    for (const Ranges& r : {Ranges{0, 61, {0, 10, 30}, {53, 40, 53}}, Ranges{-5, 20, {-3, 20, 20}, {12, 20, 60}},
                            Ranges{50, 70, {30, 44, 9}, {25, 52, 30}}, Ranges{10, 10, {0, 5, 9}, {53, 8, 12}}}) {
        static constexpr int kSlots[3] = {5, 6, 7};
        CPageRecognizer::SignProfile together[3];
        page.SignColumnProfiles(r.left, r.right, 3, kSlots, r.tops, r.bottoms, together);
        for (int k = 0; k < 3; ++k) {
            const CPageRecognizer::SignProfile alone = page.SignColumnProfile(0, r.left, r.tops[k], r.right, r.bottoms[k]);
            // Has to hold before the loop below, which indexes both profiles up to the count of
            // the one read alone.
            ASSERT_EQ(together[k].count, alone.count) << r.left << " " << k;
            EXPECT_EQ(together[k].min, alone.min);
            EXPECT_EQ(together[k].max, alone.max);
            EXPECT_EQ(together[k].mean, alone.mean);
            for (int i = 0; i < alone.count; ++i) EXPECT_EQ(together[k][i], alone[i]) << r.left << " " << k << " " << i;
        }
    }
}

// A cursor answers as the column run search whatever the order of its
// look-ups: down and up a column, to a neighbouring run, far jumps, rows and
// columns off the page, and columns met again after another.
TEST(RunTables, ColumnCursorAnswersAsTheRunSearchInAnyOrder) {
    RandomPage p = MakeRandomPage(45, 67, 11);
    CPageRecognizer page;
    LoadInfo(page, p);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1);
    const CPageBitmap& bm = page.bitmap;
    // One cursor serves the whole test, so whatever it remembers from a look-up is carried into
    // the next, and a stale answer would show.
    CColumnRunCursor cursor(bm);
    std::mt19937 random(3);
    const auto same = [&](int x, int y) {
        // The start goes into the plain search as the row asked about. The -9 values are no
        // possible answer, so they reveal an end the cursor failed to write.
        int start = y, end = 0, cursorStart = -9, cursorEnd = -9;
        const int colour = bm.FindColumnRun(x, start, end);
        ASSERT_EQ(cursor.Find(x, y, cursorStart, cursorEnd), colour) << x << "," << y;
        EXPECT_EQ(cursorStart, start) << x << "," << y;
        EXPECT_EQ(cursorEnd, end) << x << "," << y;
    };
    for (int x = -2; x <= p.width + 1; ++x) {
        for (int y = -1; y <= p.height; ++y) same(x, y);
        for (int y = p.height; y >= -1; --y) same(x, y);
        // Rows from -2 to 68 on a page of 67, so some jumps land above and below the page.
        for (int i = 0; i < 40; ++i) same(x, int(random() % uint32_t(p.height + 4)) - 2);
        // From a run to the ones beside it, as a trace asks.
        for (int y = 0; y < p.height; ++y) {
            int start = 0, end = 0;
            cursor.Find(x, y, start, end);
            // The end is one past the run, hence the first row of the run below, and start - 1 is
            // the last row of the run above.
            same(x, end);
            if (start > 0) same(x, start - 1);
        }
        // Visits another column and returns, so a cursor that kept runs of the old column would
        // answer wrongly for x.
        same(x / 2, 5);
        same(x, 5);
    }
    // The generation changes even when identical bits are encoded again, so it marks the encoding
    // and not the content.
    const uint64_t before = bm.Generation();
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1);
    EXPECT_NE(bm.Generation(), before);
}

TEST(RunTables, RunSearchesWalkEveryRunAndAnswerOutsideThePage) {
    SyntheticPage s(40, 6);
    s.Fill(0, 1, 5, 2);    // row 1: ink from the first pixel
    s.Fill(10, 2, 40, 3);  // row 2: a run into the padding
    for (int x = 40; x < 64; ++x) {
    }
    CPageRecognizer page;
    s.Load(page, 300);
    // Ink in the padding bits of row 2 as well.
    std::vector<uint8_t> bits = s.Bits();
    // Row 2 from the top is stored row 3 of the 6, and bytes 5 to 7 hold pixels 40 to 63. The ink
    // run in the record thus reaches 64 while FindRowRun must still stop at the width.
    bits[size_t(6 - 1 - 2) * page.imageInfo.stride + 5] = 0xFF;
    bits[size_t(6 - 1 - 2) * page.imageInfo.stride + 6] = 0xFF;
    bits[size_t(6 - 1 - 2) * page.imageInfo.stride + 7] = 0xFF;
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, bits.data()), 1);
    const CPageBitmap& bm = page.bitmap;

    // Here x is both the position asked about and the value start is given. Rows off the page
    // answer empty paper at 0, while x = width answers an empty run at 40 and not the paper run
    // from 5 around it.
    struct Case {
        const char* name;
        int x, y;
        int colour, start, end;
    } cases[] = {
        {"paper row", 13, 0, 1, 0, 40},
        {"row starting with ink", 0, 1, 0, 0, 5},
        {"gap after ink", 7, 1, 1, 5, 40},
        {"run into the padding ends at width", 20, 2, 0, 10, 40},
        {"y = -1", 3, -1, 1, 0, 0},
        {"y = height", 3, 6, 1, 0, 0},
        {"x = -5", -5, 1, 1, 0, 0},
        {"x = width", 40, 1, 1, 40, 40},
    };
    for (const Case& c : cases) {
        int start = c.x, end = -7;
        EXPECT_EQ(bm.FindRowRun(start, end, c.y), c.colour) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
    // The padded record of row 0 is one empty pair at the padded length.
    const uint16_t* paper = bm.RowRecord(0);
    // The length counts words: eight ahead of the pairs, then the single pair in words 8 and 9.
    // The stride of 8 bytes makes the padded length 64.
    EXPECT_EQ(paper[RUN_LENGTH], 10);
    EXPECT_EQ(paper[8], 64);
    EXPECT_EQ(paper[9], 64);
    int start = 2, end = 0;
    EXPECT_EQ(bm.FindColumnRun(20, start, end), 0);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
    // Row 6 is the page height; a column search there gives an empty paper run at the height,
    // while a column off the page gives one at 0.
    start = 6;
    EXPECT_EQ(bm.FindColumnRun(20, start, end), 1);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 6);
    start = 0;
    EXPECT_EQ(bm.FindColumnRun(40, start, end), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST(Profiles, InvalidRectangleAnswersZeroAndLeavesTheBuffer) {
    SyntheticPage s(30, 10);
    s.Fill(0, 0, 30, 10);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    int16_t buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), int16_t(-9));
    int min = 5, max = 5, mean = 5;
    ShortRect r;
    // The right edge of 31 is one past what a page 30 wide allows. The -9 filling of the buffer
    // shows that nothing is written on refusal.
    SetShortRect(r, 0, 0, 31, 4);
    EXPECT_EQ(page.bitmap.RowProfile(r, min, max, mean, buffer), 0);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(mean, 0);
    for (int16_t v : buffer) EXPECT_EQ(v, -9);
    SetShortRect(r, 0, 0, 30, 4);
    // A valid rectangle answers 0 here too, so the return value does not tell it from a refused
    // one; max and the buffer do. Four rows are profiled, and entry 4 stays as it was because the
    // bottom edge is exclusive.
    EXPECT_EQ(page.bitmap.RowProfile(r, min, max, mean, buffer), 0);
    EXPECT_EQ(max, 30);
    EXPECT_EQ(buffer[3], 30);
    EXPECT_EQ(buffer[4], -9);
}

TEST(Profiles, MeanRoundsHalfUp) {
    SyntheticPage s(8, 2);
    s.Set(0, 0);
    s.Set(0, 1);
    s.Set(1, 1);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    int16_t buffer[2];
    int min, max, mean;
    ShortRect r;
    SetShortRect(r, 0, 0, 8, 2);
    EXPECT_EQ(page.bitmap.RowProfile(r, min, max, mean, buffer), 1);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    // The rows hold 1 and 2 pixels of ink, a mean of 1.5, which must come out as 2.
    EXPECT_EQ(mean, 2);
    EXPECT_EQ(min, 1);
}

TEST(Fits, FitLineUsesTheOriginAndRefusesTooFewPoints) {
    CPageRecognizer page;
    const int16_t values[] = {0, 2, 4, 6, 8};
    float slope = -1, offset = -1, error = -1;
    // The fits are called on the bitmap but depend on the page's thicknessUnit: the same five
    // points are enough at 1 and too few at 4.
    page.thicknessUnit = 1;
    EXPECT_EQ(page.bitmap.FitLine(values, 5, slope, offset, error), 5);
    EXPECT_NEAR(slope, 2.0f, 1e-5);
    EXPECT_NEAR(offset, 0.0f, 1e-5);
    EXPECT_NEAR(error, 0.0f, 1e-5);
    page.thicknessUnit = 4;
    slope = offset = 7;
    error = 7;
    EXPECT_EQ(page.bitmap.FitLine(values, 5, slope, offset, error), 0);
    // A refused fit leaves slope and offset untouched and sets only the error to 0, so callers
    // must look at the returned count before they use the line.
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(error, 0);
    // A quadratic through the origin.
    const int16_t square[] = {0, 1, 4, 9, 16, 25};
    float a, b, c;
    page.thicknessUnit = 1;
    EXPECT_EQ(page.bitmap.FitQuadratic(square, 6, a, b, c, error), 6);
    EXPECT_NEAR(a, 1.0f, 1e-3);
    EXPECT_NEAR(b, 0.0f, 1e-3);
    EXPECT_NEAR(c, 0.0f, 1e-3);
}

TEST(StaveCuts, InterpolationStartsOnePixelRightOfTheStart) {
    CStaveRecord stave;
    stave.startX = 100;
    stave.endX = 900;
    stave.sampleCount = 3;
    const int xs[3] = {100, 500, 900};
    for (int i = 0; i < 3; ++i) {
        stave.samples[i].x = xs[i];
        stave.samples[i].lineCount = 2;
        stave.samples[i].lineY[0] = 1000 + 400 * i;  // one pixel per pixel
        stave.samples[i].lineY[1] = 1020 + 400 * i;
        stave.samples[i].extra = 7 + i;
    }
    CStaveCut cut;
    cut.x = 100;
    // At the start itself the answer is 0, yet the cut still receives the lines of the first
    // sample.
    EXPECT_EQ(InterpolateStaveCut(cut, stave), 0);
    EXPECT_EQ(cut.lineY[0], 1000);
    cut = {};
    cut.x = 101;
    EXPECT_EQ(InterpolateStaveCut(cut, stave), 1);
    EXPECT_EQ(cut.lineY[0], 1001);
    EXPECT_EQ(cut.lineY[1], 1021);
    EXPECT_EQ(cut.extra, 7);
    cut.x = 700;
    EXPECT_EQ(InterpolateStaveCut(cut, stave), 1);
    // Halfway between the samples at 500 and 900: 1400 + 200 = 1600. The extra value is not
    // interpolated but taken from the sample on the left, 7 + 1 = 8.
    EXPECT_EQ(cut.lineY[0], 1600);
    EXPECT_EQ(cut.extra, 8);
    cut.x = 950;
    EXPECT_EQ(InterpolateStaveCut(cut, stave), 0);
    // Past the end of the stave, x is pulled back to 900 and the lines are those of the last
    // sample, though the answer is 0.
    EXPECT_EQ(cut.x, 900);
    EXPECT_EQ(cut.lineY[1], 1820);
}

namespace {

// Builds the layout HistogramUpperPeak reads: a head of kHistogramHead words with two of its
// values at 6 and 7, then the bins. Height b is therefore the word at kHistogramHead + b.
std::vector<uint16_t> Histogram(std::vector<int> bins, int a, int m) {
    std::vector<uint16_t> h(size_t(kHistogramHead), 0);
    h[6] = uint16_t(a);
    h[7] = uint16_t(m);
    for (int b : bins) h.push_back(uint16_t(b));
    return h;
}

}  // namespace

TEST(Histograms, UpperPeakEndsForSmallMaximaAndFollowsTheStepsFromEight) {
    // M below 8: the threshold never falls; at most three passes run.
    for (int m = 0; m <= 7; ++m) {
        auto h = Histogram({0, 0, 1, 3, 1, 0, 0, 0}, 2, m);
        int peak = HistogramUpperPeak(h);
        // Either the run's peak (height 3, or 2 after stepping down) or the
        // start value stepped down by at most three passes.
        EXPECT_TRUE((peak >= 2 && peak <= 3) || (peak >= 4084 && peak <= 4087)) << m << " " << peak;
    }
    // M = 8: passes at 5, 4, 3; bins 2..: 1, 9, 8, 2 -> first above 5 is
    // height 3, its run 3..4, highest 3; then 3 again -> 4086; then 3.
    auto h = Histogram({0, 0, 1, 9, 8, 2, 0, 0}, 1, 8);
    EXPECT_EQ(HistogramUpperPeak(h), 3);
    // A lower bound of 4087 or more answers at once.
    EXPECT_EQ(HistogramUpperPeak(Histogram({0, 0, 5, 5}, 3270, 8)), 4087);
    // No bin above the threshold: the candidate steps down once per pass.
    EXPECT_EQ(HistogramUpperPeak(Histogram({0, 0, 1, 1, 1}, 0, 16)), 4084);
}

TEST(PageValues, ResolutionUnitsAndStrideFromTheHeader) {
    // The resolution is pels per metre times 0.0254, rounded: 11811 gives 300 and 5039 gives 128.
    // A header with 0 falls back to 300. The units agree with dpi / 64 and dpi / 6 rounded down,
    // so 127 and 128 stand on either side of a step in the first.
    struct Case {
        int pelsPerMetre;
        int dpi, tu, su;
    } cases[] = {{11811, 300, 4, 50}, {4724, 120, 1, 20}, {0, 300, 4, 50}, {5039, 128, 2, 21}, {5000, 127, 1, 21}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER header{};
        header.biWidth = 2550;
        header.biHeight = 3300;
        header.biXPelsPerMeter = c.pelsPerMetre;
        header.biYPelsPerMeter = c.pelsPerMetre;
        CPageRecognizer page;
        page.SetPageValues(header);
        EXPECT_EQ(page.resolution, c.dpi) << c.pelsPerMetre;
        EXPECT_EQ(page.thicknessUnit, c.tu) << c.pelsPerMetre;
        EXPECT_EQ(page.spacingUnit, c.su) << c.pelsPerMetre;
        // 2550 pixels need 319 bytes, and rows are filled up to a multiple of four, hence 320.
        EXPECT_EQ(page.imageInfo.stride, 320);
        EXPECT_EQ(page.imageInfo.size, 320 * 3300);
    }
    EXPECT_EQ(PageStride(1), 4);
    EXPECT_EQ(PageStride(32), 4);
    EXPECT_EQ(PageStride(33), 8);
}

TEST(PageValues, PagesOverTheCoordinateRangeFailBeforeEncoding) {
    CPageRecognizer page;
    page.SetResolution(300);
    // One more than a signed 16-bit coordinate can hold, though the unsigned width field still
    // stores it.
    page.imageInfo.width = 32768;
    page.imageInfo.height = 10;
    page.imageInfo.stride = PageStride(32768);
    page.imageInfo.size = page.imageInfo.stride * 10;
    // The buffer has the full claimed size, so the width is the sole reason for the refusal.
    std::vector<uint8_t> bits(size_t(page.imageInfo.size), 0);
    EXPECT_EQ(page.BuildPageRuns(bits.data(), bits.size()), 0);
    ASSERT_EQ(page.report.entries.size(), 1u);
    EXPECT_NE(page.report.entries[0].text.find("32767"), std::string::npos);
    EXPECT_TRUE(page.bitmap.RowRuns().words.empty());
    // A buffer shorter than the page claims is refused, not read.
    page.imageInfo.width = 100;
    page.imageInfo.stride = PageStride(100);
    page.imageInfo.size = page.imageInfo.stride * 10;
    // Without this the entry of the first refusal would be counted with the second.
    page.report.Clear();
    // The page now claims 16 * 10 = 160 bytes. The vector is far larger, so it is the size passed
    // in that must be checked.
    EXPECT_EQ(page.BuildPageRuns(bits.data(), 10), 0);
    EXPECT_EQ(page.report.entries.size(), 1u);
}

TEST(Growing, GrowToClearBorderWithASmallLimitDoesNotGrow) {
    SyntheticPage s(60, 60);
    s.Fill(10, 10, 40, 40);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    ShortRect r;
    SetShortRect(r, 20, 20, 30, 30);
    // The ink border lies ten pixels from the rectangle on the left and top, beyond the limit of
    // 5, so the call fails and must leave all four edges as they were.
    EXPECT_EQ(page.bitmap.GrowToClearBorder(r, 5), 0);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 30);
    EXPECT_EQ(page.bitmap.GrowToClearBorder(r, 50), 1);
    EXPECT_EQ(r.left, 10);
    // The grown edges name the last ink pixel: the square was filled up to but not including 40,
    // so right and bottom are 39.
    EXPECT_EQ(r.right, 39);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom, 39);
}

TEST(Following, VerticalLineIsFollowedAcrossASmallGap) {
    SyntheticPage s(60, 200);
    s.Fill(30, 20, 33, 100);
    // The second piece leaves rows 100 to 102 blank, a gap of three that an allowance of 5 bridges
    // and an allowance of 0 does not.
    s.Fill(30, 103, 33, 180);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    ShortRect r;
    SetShortRect(r, 25, 40, 40, 60);
    ShortPoint top, bottom;
    page.bitmap.FollowVerticalLine(r, 5, top, bottom);
    EXPECT_EQ(top.y, 20);
    // The top is the first ink row and the bottom one past the last, so a line filled to 180
    // answers 180.
    EXPECT_EQ(bottom.y, 180);
    page.bitmap.FollowVerticalLine(r, 0, top, bottom);
    EXPECT_EQ(bottom.y, 100);
}

TEST(RunTables, RunListsWalkTheIntervalsAndWriteEachRunOnce) {
    SyntheticPage s(40, 12);
    for (auto [l, r] : {std::pair{2, 5}, {8, 10}, {14, 20}, {25, 26}}) s.Fill(l, 3, r, 4);
    // The first of these pieces crosses row 3, which gives that row a fifth ink run, at 33.
    for (auto [t, b] : {std::pair{1, 4}, {6, 7}, {9, 12}}) s.Fill(33, t, 34, b);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    const CPageBitmap& bm = page.bitmap;
    // Pairs with inclusive ends, the first two overlapping. A run touched by any of them is listed
    // whole and once: 14..19 comes from 4..15 uncut, while the ink at 25 and the paper at 20..24
    // are touched by none.
    const int32_t intervals[] = {0, 9, 4, 15, 30, 39};
    int32_t out[10] = {};
    struct RowCase {
        int colour, capacity, result;
        std::vector<int32_t> pairs;
    } rows[] = {
        {0, 4, 1, {2, 4, 8, 9, 14, 19, 33, 33}},
        {1, 5, 1, {0, 1, 5, 7, 10, 13, 26, 32, 34, 39}},
        {0, 3, 0, {}},
        {1, 4, 0, {}},
    };
    for (const RowCase& c : rows) {
        // Goes in as the number of runs there is room for and comes out as the number written. If
        // there are more, the call answers 0 and leaves it alone: four ink runs do not fit in 3.
        int capacity = c.capacity;
        EXPECT_EQ(bm.ListRowRuns(intervals, 3, 3, out, capacity, c.colour), c.result) << c.colour << "/" << c.capacity;
        if (!c.result) {
            EXPECT_EQ(capacity, c.capacity);
            continue;
        }
        ASSERT_EQ(capacity * 2, int(c.pairs.size()));
        EXPECT_EQ(std::vector<int32_t>(out, out + 2 * capacity), c.pairs);
    }

    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    struct ColumnCase {
        const char* name;
        // Left, top, width and height; an empty rectangle means no clip. Unlike the row lists, the
        // runs here are cut to it.
        SizeRect clip;
        int colour;
        bool widen;
        Pairs expect;
    } columns[] = {
        {"exact intervals hit paper", {}, 0, false, {}},
        {"widened reach the ink", {}, 0, true, {{1, 3}, {6, 6}}},
        {"paper", {}, 1, false, {{0, 0}, {4, 5}}},
        {"cut to the clip", {0, 1, 40, 3}, 0, true, {{1, 3}}},
        {"widened rows outside the clip", {0, 2, 40, 1}, 0, true, {}},
        {"column outside the clip", {0, 0, 30, 12}, 0, true, {}},
    };
    // Rows 0 and 5 are paper in column 33 but next to ink at 1..3 and 6, so the ink is found only
    // when the intervals are widened.
    const Pairs intervalsY = {{0, 0}, {5, 5}};
    for (const ColumnCase& c : columns) {
        Pairs out2;
        bm.ListColumnRuns(intervalsY, 33, out2, c.clip, c.colour, c.widen);
        EXPECT_EQ(out2, c.expect) << c.name;
    }
    // A wide interval lists every ink run of the column once.
    Pairs all;
    bm.ListColumnRuns({{0, 11}, {2, 8}}, 33, all, {}, 0, false);
    EXPECT_EQ(all, (Pairs{{1, 3}, {6, 6}, {9, 11}}));
    Pairs clipped;
    // The clip covers rows 2 to 7: the run 1..3 is cut to 2..3, 6 stays, and 9..11 drops out.
    bm.ListColumnRuns({{0, 11}}, 33, clipped, {30, 2, 5, 6}, 0, false);
    EXPECT_EQ(clipped, (Pairs{{2, 3}, {6, 6}}));
}

// The tables of bits encoded before come back when the same bits are encoded
// again, and never when the bits differ, even in the same buffer changed in
// place; each encoding equals a fresh one's, also after a release.
TEST(RunTables, EncodingAgainGivesTheTablesOfTheBitsGiven) {
    const auto same = [](const CRunTable& a, const CRunTable& b) {
        return a.lines == b.lines && a.index == b.index && a.lineStart == b.lineStart && a.words == b.words;
    };
    std::vector<RandomPage> pages;
    for (uint32_t seed = 1; seed <= 5; ++seed) pages.push_back(MakeRandomPage(70, 29, seed));
    CPageRecognizer page;
    LoadInfo(page, pages[0]);
    // A copy of page 0 in a buffer of its own, so the flips below leave the pages untouched.
    RandomPage changing = pages[0];
    const auto check = [&](const uint8_t* bits, int step) {
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, bits), 1) << step;
        // A recognizer with no earlier encodings cannot hand back old tables, so its result is the
        // reference. The info of pages[0] fits every page because they share one size.
        CPageRecognizer fresh;
        LoadInfo(fresh, pages[0]);
        ASSERT_EQ(fresh.bitmap.Encode(fresh.imageInfo, bits), 1);
        EXPECT_TRUE(same(page.bitmap.RowRuns(), fresh.bitmap.RowRuns())) << step;
        EXPECT_TRUE(same(page.bitmap.ColumnRuns(), fresh.bitmap.ColumnRuns())) << step;
    };
    // Repeats come straight after another page, after several others and after a release; -1
    // stands for the changing buffer.
    for (int step : {0, 1, 0, 2, 3, 4, 1, 0, -1, 0, 2, -1, 2}) {
        if (step == 2) page.bitmap.Release();
        if (step >= 0) {
            check(pages[size_t(step)].bits.data(), step);
            continue;
        }
        // The buffer encoded last, one bit of it changed in place.
        check(changing.bits.data(), step);
        // The flipped pixel is x = 51, y = 14, inside the page, so row and column tables both
        // change. The second -1 first encodes the buffer as the earlier one left it, then flips
        // the bit back to the content of page 0.
        changing.bits[changing.bits.size() / 2] ^= 0x10;
        check(changing.bits.data(), step);
    }
}
