/*
 * Checks the rectangle, segment and symbol code helpers with small integer cases. Rectangles come
 * as position with size, or as edges whose right and bottom lie one past the last pixel. Symbol
 * codes are tested at the ends of their ranges, and time signatures also by converting codes to
 * signatures and back.
 */
#include <gtest/gtest.h>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/SymbolCodes.h"

namespace {

struct PairCase {
    const char* name;
    XYWHRect a;
    XYWHRect b;
    int32_t overlapWidth;
    int32_t horizontalGap;
    int32_t overlapHeight;
    int32_t verticalGap;
};

TEST(GeometryTest, OverlapsAndGapsOfRectangles)
{
    // A gap runs from the last line of one rectangle to the first line of the other, so touching
    // neighbours have 1 and overlapping ones 0. Columns 0 to 4 and 20 to 24 give 20 - 4 = 16,
    // whichever rectangle comes first.
    const PairCase cases[] = {
        {"share one column", {0, 0, 5, 5}, {4, 0, 5, 5}, 1, 0, 5, 0},
        {"side by side", {0, 0, 5, 5}, {5, 0, 5, 5}, 0, 1, 5, 0},
        {"one inside the other", {0, 0, 10, 10}, {2, 3, 4, 5}, 4, 0, 5, 0},
        {"apart on both axes, b first", {20, 20, 5, 5}, {0, 0, 5, 5}, 0, 16, 0, 16},
        {"rows adjacent", {0, 0, 5, 5}, {0, 5, 5, 3}, 5, 0, 0, 1},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RectOverlapWidth(c.a, c.b), c.overlapWidth);
        EXPECT_EQ(RectHorizontalGap(c.a, c.b), c.horizontalGap);
        EXPECT_EQ(RectOverlapHeight(c.a, c.b), c.overlapHeight);
        EXPECT_EQ(RectVerticalGap(c.a, c.b), c.verticalGap);
        EXPECT_EQ(RectOverlapArea(c.a, c.b), c.overlapWidth * c.overlapHeight);
    }
}

TEST(GeometryTest, ConversionsBetweenRectangleForms)
{
    const XYWHRect r{3, 4, 10, 20};
    EXPECT_EQ(XYWHToLTRB(r), (LTRBRect{3, 4, 13, 24}));
    EXPECT_EQ(LTRBToXYWH(LTRBRect{3, 4, 13, 24}), r);
    XYWHRect written;
    LTRBToXYWH(LTRBRect{3, 4, 13, 24}, written);
    EXPECT_EQ(written, r);
    LTRBRect edges;
    XYWHToRECT(r, edges);
    EXPECT_EQ(edges, (LTRBRect{3, 4, 13, 24}));
    EXPECT_EQ(XYWHToShortRect(r), (ShortRect{3, 4, 13, 24}));
}

TEST(GeometryTest, UnionAndContainment)
{
    // The union also spans the empty row between the two: rows 10 to 12 and 14 to 25 give a height
    // of 16.
    EXPECT_EQ(UnionXYWH({10, 10, 3, 3}, {10, 14, 3, 12}), (XYWHRect{10, 10, 3, 16}));
    EXPECT_EQ(UnionXYWH({5, 8, 2, 2}, {0, 0, 1, 1}), (XYWHRect{0, 0, 7, 10}));
    EXPECT_TRUE(XYWHContains({0, 0, 10, 10}, {0, 0, 10, 10})); // edges included
    EXPECT_TRUE(XYWHContains({0, 0, 10, 10}, {2, 2, 8, 8}));
    // 2 + 9 = 11 passes the right edge at 10.
    EXPECT_FALSE(XYWHContains({0, 0, 10, 10}, {2, 2, 9, 8}));
    EXPECT_FALSE(XYWHContains({2, 2, 8, 8}, {0, 0, 10, 10}));
}

TEST(GeometryTest, BoundsOfThickSegment)
{
    CLineSegment s;
    s.Set(10, 5, 20, 5, 3);
    // The width counts both end columns, 20 - 10 + 1 = 11; the thickness goes into the height,
    // downwards from row 5.
    EXPECT_EQ(s.GetBounds(), (XYWHRect{10, 5, 11, 3}));
    // The edges serve as end points (0, 9) and (4, 2) and are not sorted. The height is 9 - 2 + 2
    // = 9.
    s.FromRect(LTRBRect{0, 9, 4, 2}, 2); // rising line
    EXPECT_EQ(s.GetBounds(), (XYWHRect{0, 2, 5, 9}));
}

struct SegmentCase {
    const char* name;
    CLineSegment a;
    CLineSegment b;
    bool meets;
    int parallel; // the flag afterwards: -1 left untouched (ranges apart), else 0 or 1
    PixelPoint point; // checked when they meet and are not parallel
};

CLineSegment Seg(int x0, int y0, int x1, int y1)
{
    CLineSegment s;
    s.Set(x0, y0, x1, y1, 1);
    return s;
}

TEST(GeometryTest, SegmentIntersections)
{
    // Segments whose x or y ranges are apart leave the flag untouched. The fifth case gets
    // further: at x = 5 the slope is at row 3, outside 5 to 10, so the flag becomes false. The
    // last pair's lines meet at x = 5.33, past the first segment's end at 4.
    const SegmentCase cases[] = {
        {"diagonals of a square", Seg(0, 0, 10, 10), Seg(0, 10, 10, 0), true, 0, {5, 5}},
        {"ends given right to left", Seg(10, 10, 0, 0), Seg(10, 0, 0, 10), true, 0, {5, 5}},
        {"vertical through sloped", Seg(5, 0, 5, 10), Seg(0, 4, 10, 6), true, 0, {5, 5}},
        {"sloped through vertical", Seg(0, 4, 10, 6), Seg(5, 0, 5, 10), true, 0, {5, 5}},
        {"vertical ending above the meeting row", Seg(5, 5, 5, 10), Seg(0, 0, 10, 6), false, 0, {}},
        {"vertical above a horizontal", Seg(5, 0, 5, 3), Seg(0, 6, 10, 6), false, -1, {}},
        {"x ranges apart", Seg(0, 0, 4, 4), Seg(5, 5, 9, 0), false, -1, {}},
        {"collinear, second strictly inside", Seg(0, 0, 10, 0), Seg(2, 0, 5, 0), false, 1, {}},
        {"collinear, overlapping at an end", Seg(0, 0, 10, 0), Seg(5, 0, 15, 0), true, 1, {}},
        {"parallel, not on one line", Seg(0, 0, 10, 10), Seg(0, 2, 10, 12), false, 1, {}},
        {"crossing beyond the ends", Seg(0, 0, 4, 4), Seg(3, 10, 7, 2), false, 0, {}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Running with both start values tells a flag left alone from one that was written.
        for (bool before : {false, true}) {
            bool parallel = before;
            PixelPoint point{-1, -1};
            EXPECT_EQ(SegmentsIntersect(c.a, c.b, &parallel, &point), c.meets);
            EXPECT_EQ(parallel, c.parallel < 0 ? before : c.parallel == 1);
            if (c.meets && c.parallel == 0) {
                EXPECT_EQ(point, c.point);
            }
        }
    }
    EXPECT_TRUE(SegmentsIntersect(Seg(0, 0, 10, 10), Seg(0, 10, 10, 0))); // optional outputs left out
}

TEST(GeometryTest, RectangleAgainstSegment)
{
    const XYWHRect r{10, 10, 11, 11}; // columns and rows 10 .. 20
    EXPECT_TRUE(RectIntersectsSegment(r, Seg(0, 15, 12, 15)));  // enters through the left side
    EXPECT_TRUE(RectIntersectsSegment(r, Seg(15, 0, 16, 30)));  // crosses top and bottom
    // Crossing the outline is what counts, so a caller that also wants segments inside needs a
    // containment test as well.
    EXPECT_FALSE(RectIntersectsSegment(r, Seg(12, 12, 18, 18))); // wholly inside
    EXPECT_FALSE(RectIntersectsSegment(r, Seg(0, 0, 5, 30)));    // passes by
}

TEST(SymbolCodesTest, CharacterClasses)
{
    // Digits end at 26, and letters fill two blocks, 34 to 59 and 66 to 91. One range check from
    // 34 to 91 would wrongly take in 60 to 65.
    EXPECT_TRUE(IsDigitCode(CharacterCode('0')) && IsDigitCode(26));
    EXPECT_FALSE(IsDigitCode(16) || IsDigitCode(27));
    EXPECT_TRUE(IsLetterCode(34) && IsLetterCode(59) && IsLetterCode(66) && IsLetterCode(91));
    EXPECT_FALSE(IsLetterCode(60) || IsLetterCode(65) || IsLetterCode(92));
    EXPECT_TRUE(IsAlphanumeric(17) && IsAlphanumeric(CharacterCode('q')));
    EXPECT_FALSE(IsAlphanumeric(CharacterCode('.')));

    // Capitals and digits count as having an ascender; 'j' has both an ascender and a descender.
    for (char c : std::string("ABZ09bdfhijklt"))
        EXPECT_TRUE(HasAscender(CharacterCode(c))) << c;
    for (char c : std::string("acegmnopqrsuvwxyz."))
        EXPECT_FALSE(HasAscender(CharacterCode(c))) << c;
    for (char c : std::string("gjpqy"))
        EXPECT_TRUE(HasDescender(CharacterCode(c))) << c;
    for (char c : std::string("GJPQYabl1"))
        EXPECT_FALSE(HasDescender(CharacterCode(c))) << c;
}

TEST(SymbolCodesTest, TimeSignatures)
{
    EXPECT_EQ(TimeSignatureCode(4, 4), 130);
    EXPECT_EQ(TimeSignatureCode(5, 8), 153);
    EXPECT_EQ(TimeSignatureCode(12, 8), 156);
    // A signature without a code gives 0, and a code without a signature gives -1 for both parts.
    EXPECT_EQ(TimeSignatureCode(3, 1), 0);
    EXPECT_EQ(TimeSignatureOfCode(132), (TimeSignature{6, 8}));
    EXPECT_EQ(TimeSignatureOfCode(166), (TimeSignature{4, 2}));
    EXPECT_EQ(TimeSignatureOfCode(133), (TimeSignature{-1, -1}));
    // The two functions must stay inverses, so a code added to one has to be added to the other.
    for (int code : {127, 128, 129, 130, 131, 132, 152, 153, 154, 155, 156, 160, 161, 162, 163, 164, 165, 166}) {
        const TimeSignature t = TimeSignatureOfCode(code);
        EXPECT_EQ(TimeSignatureCode(t.numerator, t.denominator), code);
    }
    // The value is the code minus 171 for codes 172 to 190, so 183 gives 12; the codes on either
    // side give -1.
    EXPECT_EQ(TimeSignDigitValue(183), 12);
    EXPECT_EQ(TimeSignDigitValue(172), 1);
    EXPECT_EQ(TimeSignDigitValue(190), 19);
    EXPECT_EQ(TimeSignDigitValue(171), -1);
    EXPECT_EQ(TimeSignDigitValue(191), -1);
}

} // namespace
