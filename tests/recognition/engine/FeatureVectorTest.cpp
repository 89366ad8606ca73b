/*
 * Checks the 183 numbers measured from a glyph, using shapes whose values can be counted by hand.
 * A picture gets the image, the extractor is bound to that picture, and Prepare must come before
 * Compute writes the vector. GridGlyph joins the three so that a drawn pixel is a grid pixel. The
 * vector holds the aspect (0), longest runs (1 to 4), zone run lengths (5 to 68), direction shares
 * (69 to 100), ink shares (101 to 116), run counts (117, 118), edge margins (119 to 150) and ink
 * profiles (151 to 182).
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"

namespace {

// A glyph whose normalised grid is exactly the pixels it is drawn with: a 65 x 65
// image (span 64) scaled plainly by the whole-image picture.
class GridGlyph {
public:
    GridGlyph() = default;
    // The extractor is bound to this object's picture, so the extractor of a copy would go on
    // measuring the source's picture.
    GridGlyph(const GridGlyph&) = delete;

    void Ink(int32_t x, int32_t y) { m_image.SetBit(x, y, true); }
    // Ink and Draw only add pixels, so a new shape needs a blank image first, and Measure must run
    // again to see it.
    void Erase() { m_image = CImage(65, 65); }
    void Draw(const std::function<bool(int32_t, int32_t)>& inked)
    {
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                if (inked(x, y))
                    Ink(x, y);
    }
    CVector Measure()
    {
        m_picture.SetImage(&m_image, 0);
        m_extractor.Prepare(0);
        CVector features(kGlyphFeatureCount);
        int32_t width = 0;
        int32_t height = 0;
        m_extractor.Compute(kGlyphFeatureCount, features, width, height);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 64);
        EXPECT_TRUE(m_picture.IsNormalized());
        return features;
    }
    CNormalizedPictureInterfaceOld& Picture() { return m_picture; }

private:
    CImage m_image{65, 65};
    CNormalizedPictureInterfaceOld m_picture;
    // Declared after the picture because members are initialised in this order and the extractor
    // takes the picture.
    CGlyphFeatures m_extractor{m_picture};
};

void ExpectFeatures(const CVector& features, int32_t from, int32_t to, double value)
{
    for (int32_t i = from; i <= to; ++i)
        EXPECT_EQ(features.GetAt(i), value) << "feature " << i;
}

void ExpectValues(const CVector& features, std::initializer_list<std::pair<int32_t, double>> expected)
{
    for (const auto& [index, value] : expected)
        EXPECT_EQ(features.GetAt(index), value) << "feature " << index;
}

}  // namespace

TEST(RoundFeatureValue, RoundsUpFromFiftySixHundredths)
{
    // A fraction of 0.5 is not enough to round up: 2.5 and 2.55 give 2, 2.56 gives 3. Negative
    // values move towards zero, so -2.6 gives -2 where nearest rounding would give -3.
    const std::pair<double, int32_t> cases[] = {
        {0.55, 0}, {0.56, 1}, {2.5, 2}, {2.6, 3}, {-0.7, 0}, {-2.6, -2},
        {0.9, 1},  {7.0, 7},  {0.0, 0}, {63.999, 64}, {100.0, 100}, {0.555, 0},
        {2.56, 3}, {2.55, 2}, {49.99, 50},
    };
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundFeatureValue(value), rounded) << value;
}

TEST(CVector, InitAssignAndSize)
{
    const double source[] = {1.5, -2.0, 3.0};
    CVector copy;
    EXPECT_EQ(copy.GetSize(), 0);
    copy.Init(3, source);
    EXPECT_EQ(copy.GetAt(1), -2.0);
    CVector zeros(4);
    EXPECT_EQ(zeros.GetAt(3), 0.0);
    // Assign takes over the source's size as well, so four elements become three.
    zeros.Assign(copy);
    EXPECT_EQ(zeros.GetSize(), 3);
    EXPECT_EQ(zeros.GetAt(2), 3.0);
    zeros.SetAt(2, 9.0);
    EXPECT_EQ(copy.GetAt(2), 3.0) << "assignment copies";
    zeros.Init(0, nullptr);
    EXPECT_EQ(zeros.GetSize(), 0);
}

TEST(FeatureVector, AspectOfTheRawWindow)
{
    // The aspect is height x 10 / width, cut off rather than rounded, with a ceiling of 99. 39 x
    // 19 gives 190 / 39 = 4.87 and so 4; 10 x 100 gives 100 and so 99.
    struct Case {
        int32_t widthSpan;
        int32_t heightSpan;
        double aspect;
    };
    CImage image(200, 200);
    CNormalizedPictureInterface picture;
    CGlyphFeatures extractor(picture);
    for (const Case c : {Case{10, 20, 20}, Case{10, 100, 99}, Case{10, 150, 99}, Case{30, 10, 3}, Case{7, 7, 10},
                         Case{1, 29, 99}, Case{39, 19, 4}}) {
        // The window is one larger than the span on each axis. The image stays blank, because the
        // aspect comes from the window and not from ink.
        picture.SetGlyphPlain(&image, {0, 0, c.widthSpan + 1, c.heightSpan + 1}, 0, 0);
        extractor.Prepare(0);
        CVector features(kGlyphFeatureCount);
        int32_t width = 0;
        int32_t height = 0;
        extractor.Compute(kGlyphFeatureCount, features, width, height);
        EXPECT_EQ(features.GetAt(0), c.aspect) << c.widthSpan << " x " << c.heightSpan;
        EXPECT_EQ(width, c.widthSpan);
        EXPECT_EQ(height, c.heightSpan);
        EXPECT_TRUE(picture.IsNormalized());
    }
}

TEST(FeatureVector, EmptyGrid)
{
    GridGlyph glyph;
    const CVector features = glyph.Measure();
    EXPECT_EQ(features.GetAt(0), 10);
    ExpectFeatures(features, 1, 118, 0);
    // Without ink a margin is the full grid size, which keeps an empty group apart from one with
    // ink at the edge, where it is 0.
    ExpectFeatures(features, 119, 150, 64);
    ExpectFeatures(features, 151, 182, 0);
}

TEST(FeatureVector, VerticalBarOnePixelWide)
{
    GridGlyph glyph;
    glyph.Draw([](int32_t x, int32_t) { return x == 10; });
    const CVector features = glyph.Measure();
    EXPECT_EQ(features.GetAt(1), 64);
    ExpectFeatures(features, 2, 4, 1);
    // Mean run lengths of the zones of column 0: V 16 x 64 / 256 = 4, the others round to 0.
    for (int32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(features.GetAt(5 + 4 * row), 4);
        ExpectFeatures(features, 6 + 4 * row, 8 + 4 * row, 0);
    }
    // Zone run lengths go down one zone column after another, four directions per zone, so 21 to
    // 68 belong to the three empty columns. The ink shares from 101 go along the rows instead,
    // which is why zone % 4 picks column 0 there.
    ExpectFeatures(features, 21, 68, 0);
    for (int32_t band = 0; band < 4; ++band) {
        EXPECT_EQ(features.GetAt(69 + 4 * band), 100) << "V share of row band " << band;
        ExpectFeatures(features, 70 + 4 * band, 72 + 4 * band, 0);
    }
    // After the row bands come the shares of the column bands; the bar lies in the first, columns
    // 0 to 15.
    EXPECT_EQ(features.GetAt(85), 100);
    ExpectFeatures(features, 86, 100, 0);
    // 16 pixels of 256 in the zones of column 0: round(6.25) = 6.
    for (int32_t zone = 0; zone < 16; ++zone)
        EXPECT_EQ(features.GetAt(101 + zone), zone % 4 == 0 ? 6 : 0) << zone;
    EXPECT_EQ(features.GetAt(117), 64);
    EXPECT_EQ(features.GetAt(118), 1);
    // Margins are taken over groups of 8 lines. Column 10 falls in group 1 and reaches top and
    // bottom, so both margins are 0 there. Each row has 10 blank pixels on the left and 63 - 10 =
    // 53 on the right.
    for (int32_t group = 0; group < 8; ++group) {
        EXPECT_EQ(features.GetAt(119 + group), group == 1 ? 0 : 64);
        EXPECT_EQ(features.GetAt(127 + group), group == 1 ? 0 : 64);
        EXPECT_EQ(features.GetAt(135 + group), 10);
        EXPECT_EQ(features.GetAt(143 + group), 53);
    }
    // Profiles average 4 lines: columns 8 to 11 hold 64 pixels, so group 2 gives 64 / 4 = 16,
    // while 4 rows hold 4 pixels and give 1.
    for (int32_t group = 0; group < 16; ++group) {
        EXPECT_EQ(features.GetAt(151 + group), group == 2 ? 16 : 0);
        EXPECT_EQ(features.GetAt(167 + group), 1);
    }
}

TEST(FeatureVector, FullHeightColumnAtTheLeftEdge)
{
    GridGlyph glyph;
    // No paper precedes this bar, so a run that begins on the grid's first column must still be
    // counted.
    glyph.Draw([](int32_t x, int32_t) { return x == 0; });
    const CVector features = glyph.Measure();
    EXPECT_EQ(features.GetAt(1), 64);
    ExpectFeatures(features, 2, 4, 1);
    for (int32_t band = 0; band < 4; ++band)
        EXPECT_EQ(features.GetAt(69 + 4 * band), 100) << "V share of row band " << band;
    EXPECT_EQ(features.GetAt(85), 100);
    EXPECT_EQ(features.GetAt(117), 64);
    EXPECT_EQ(features.GetAt(118), 1);
    ExpectFeatures(features, 135, 142, 0);
    ExpectFeatures(features, 143, 150, 63);
}

TEST(FeatureVector, LongestRunPerDirection)
{
    // The lengths are listed as vertical, horizontal, falling diagonal and rising diagonal.
    struct Case {
        const char* name;
        std::function<bool(int32_t, int32_t)> inked;
        std::array<double, 4> longest;
    };
    // The line x = y + 50 leaves the grid after x = 63, so 14 pixels remain. In the 5 x 20 block a
    // diagonal run is limited by the shorter side, 5.
    const Case cases[] = {
        {"horizontal bar", [](int32_t, int32_t y) { return y == 5; }, {1, 64, 1, 1}},
        {"diagonal", [](int32_t x, int32_t y) { return x == y; }, {1, 1, 64, 1}},
        {"anti-diagonal", [](int32_t x, int32_t y) { return x + y == 63; }, {1, 1, 1, 64}},
        {"short diagonal off the corner", [](int32_t x, int32_t y) { return x == y + 50; }, {1, 1, 14, 1}},
        {"block", [](int32_t x, int32_t y) { return x >= 3 && x < 8 && y >= 10 && y < 30; }, {20, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        GridGlyph glyph;
        glyph.Draw(c.inked);
        const CVector features = glyph.Measure();
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(features.GetAt(1 + k), c.longest[static_cast<size_t>(k)]) << c.name << " direction " << k;
    }
}

// Pixel (10, 10) has equally long H and D runs and is counted as H; pixel (20, 20)
// has equally long V and H runs and is counted as V.
TEST(FeatureVector, DominantDirectionTies)
{
    GridGlyph glyph;
    for (auto [x, y] : {std::pair{10, 10}, {11, 10}, {12, 10}, {11, 11}, {12, 12}})
        glyph.Ink(x, y);
    for (auto [x, y] : {std::pair{20, 20}, {20, 21}, {20, 22}, {21, 20}, {22, 20}})
        glyph.Ink(x, y);
    // Each band holds five pixels, so one pixel is worth a share of 20: three make 60 and two make
    // 40.
    const CVector features = glyph.Measure();
    // Row band 0: H for the three bar pixels, D for (11, 11) and (12, 12); row band
    // 1: V for the three column pixels, H for the two others.
    ExpectValues(features, {{69, 0}, {70, 60}, {71, 40}, {72, 0}, {73, 60}, {74, 40}, {75, 0}});
}

TEST(FeatureVector, EdgeMarginsTakeTheGroupMinimum)
{
    GridGlyph glyph;
    glyph.Ink(3, 0);    // group 0 starts with ink
    glyph.Ink(5, 40);
    glyph.Ink(12, 7);   // group 1: 7 from the top, 56 from the bottom
    glyph.Ink(13, 30);
    // Each side takes its minimum separately: group 1 gets 7 from the top through column 12, but
    // 63 - 30 = 33 from the bottom through column 13.
    const CVector features = glyph.Measure();
    ExpectValues(features, {{119, 0}, {120, 7}, {121, 64}, {127, 23}, {128, 33}});
    // Row group 0 (rows 0..7): columns 3 and 12 -> 3 from the left, 51 from the right.
    ExpectValues(features, {{135, 3}, {143, 51}, {136, 64}});
}

TEST(FeatureVector, RunCountsAndProfiles)
{
    GridGlyph glyph;
    glyph.Draw([](int32_t x, int32_t y) { return y == 0 && x % 2 == 0; });     // 32 runs in row 0
    glyph.Draw([](int32_t x, int32_t y) { return y >= 4 && y < 8 && x < 5; });  // a 5 x 4 block
    const CVector features = glyph.Measure();
    EXPECT_EQ(features.GetAt(117), 32 + 4);
    EXPECT_EQ(features.GetAt(118), 32 + 3 + 2);  // columns 0, 2, 4 hold two runs, 1 and 3 one
    EXPECT_EQ(features.GetAt(167), 32 / 4);  // rows 0..3: 32 ink
    EXPECT_EQ(features.GetAt(168), 5);
    // Columns 0 to 3 hold 5 + 4 + 5 + 4 = 18 pixels, and 18 / 4 = 4.5 gives 4.
    EXPECT_EQ(features.GetAt(151), (2 * 5 + 2 * 4) / 4);

    CRunCounts rows;
    // Counts on the grid that Measure has normalised, so Measure has to run first.
    rows.CountRowRuns(glyph.Picture());
    EXPECT_EQ(rows.GetCount(0), 32);
    EXPECT_EQ(rows.GetCount(5), 1);
    EXPECT_EQ(rows.GetCount(1), 0);
    rows.CountRowRuns(glyph.Picture());
    EXPECT_EQ(rows.GetRowTotal(), 36) << "counting again starts from zero";

    CInkProfile profile;
    profile.ComputeRows(glyph.Picture(), 8);
    EXPECT_EQ(profile.GetGroupCount(), 8);
    EXPECT_EQ(profile.GetValue(0), (32 + 4 * 5) / 8);
    profile.Clear();
    EXPECT_EQ(profile.GetGroupCount(), 0);
}

TEST(FeatureVector, ComputeWritesOnlyTheRequestedCount)
{
    GridGlyph glyph;
    glyph.Draw([](int32_t x, int32_t) { return x == 10; });
    glyph.Measure();
    CGlyphFeatures extractor(glyph.Picture());
    extractor.Prepare(0);
    CVector features(kGlyphFeatureCount);
    // Negative markers show which elements Compute left alone: a count of 10 writes features 0 to
    // 9.
    for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
        features.SetAt(i, -5.0);
    int32_t width = 0;
    int32_t height = 0;
    extractor.Compute(10, features, width, height);
    EXPECT_EQ(features.GetAt(1), 64);
    EXPECT_EQ(features.GetAt(9), 4);
    ExpectFeatures(features, 10, 182, -5.0);

    // The count asks for far more values than the vector holds, so here the vector's size has to
    // set the limit.
    CVector shortVector(3);
    extractor.Compute(kGlyphFeatureCount, shortVector, width, height);
    EXPECT_EQ(shortVector.GetAt(1), 64) << "never written past its end";
}

TEST(FeatureVector, ReusedExtractorMatchesAFreshOne)
{
    const auto ring = [](int32_t x, int32_t y) {
        const int32_t d = (x - 30) * (x - 30) + (y - 34) * (y - 34);
        return d >= 200 && d <= 400;
    };
    GridGlyph fresh;
    fresh.Draw(ring);
    const CVector expected = fresh.Measure();

    GridGlyph reused;
    // Ink scattered over the whole grid leaves runs and sums in each part of it, so a buffer that
    // is not reset would change the ring's features.
    reused.Draw([](int32_t x, int32_t y) { return (x * 7 + y * 3) % 5 == 0; });
    reused.Measure();
    reused.Erase();
    reused.Draw(ring);
    const CVector features = reused.Measure();
    for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
        EXPECT_EQ(features.GetAt(i), expected.GetAt(i)) << "feature " << i;
}
