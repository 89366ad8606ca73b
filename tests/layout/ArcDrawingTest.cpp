// Slurs and ties paint one clipped arc per piece; the thick curve they
// are drawn with tapers to its ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/symbols/ArcFixture.h"

namespace {

// Checks curves at two levels: first the thick Bezier routine called directly on a recording
// device context, then whole slur and tie pieces painted through PaintChunkItem. The fixture lays
// a piece out as a display item in its own pool at a chosen system origin, and the tests read back
// the recorded primitives. A painted piece is expected to leave a clip, one polygon and a clip
// reset, in that order, with the painter's stacks back at depth zero. The tie tests also compare
// control points from ComputeLineCurve, which show whether two pieces share one line.
TEST(ArcCurve, ThickCurveTapersAndDegenerateCurvesDrawLittle)
{
    CRecordingDeviceContext dc;
    // Start and end coincide at (5, 5), so the curve counts as empty although its inner control
    // points lie elsewhere.
    DrawThickBezier(dc, {DevicePoint{5, 5}, {50, 0}, {90, 0}, {5, 5}}, 8, true);
    EXPECT_TRUE(dc.Primitives().empty());

    // At width 1 there is no area to fill: one open polyline is expected, and it must still hit
    // both end points exactly.
    DrawThickBezier(dc, {DevicePoint{0, 100}, {100, 60}, {200, 60}, {300, 100}}, 1, true);
    ASSERT_EQ(dc.Primitives().size(), 1u);
    EXPECT_EQ(dc.Primitives()[0].kind, RecordedPrimitive::Polyline);
    EXPECT_EQ(dc.Primitives()[0].points.front(), (DevicePoint{0, 100}));
    EXPECT_EQ(dc.Primitives()[0].points.back(), (DevicePoint{300, 100}));

    dc.Clear();
    const int width = 9;
    // All four control points share y = 100, so the vertical gap between the two sides is the
    // stroke's thickness, with no slope to take out.
    DrawThickBezier(dc, {DevicePoint{0, 100}, {100, 100}, {200, 100}, {300, 100}}, width, true);
    ASSERT_EQ(dc.Primitives().size(), 1u);
    const std::vector<DevicePoint>& outline = dc.Primitives()[0].points;
    ASSERT_GE(outline.size(), 6u);
    // Edge i runs forward along the upper side and back along the lower one.
    const std::size_t pairs = outline.size() / 2;
    int thickest = 0;
    // Pairs each point with its mirror from the end of the outline: in an outline of ten points, 0
    // meets 9 and 4 meets 5.
    for (std::size_t i = 0; i < pairs; ++i)
        thickest = std::max(thickest, std::abs(outline[i].y - outline[outline.size() - 1 - i].y));
    const int startThickness = std::abs(outline.front().y - outline.back().y);
    EXPECT_GE(thickest, width);
    EXPECT_LE(thickest, width + 1);
    EXPECT_LE(startThickness, width / 2);
    EXPECT_EQ(outline.front().x, 0);
}

class ArcDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // The piece's display item as layout would make it, at a system origin;
    // the items of an earlier layout go back to the pool first.
    CChunkRect& ItemAt(CMeasureChunk& piece, int32_t origin)
    {
        // The copy keeps the loop on a fixed list while RemoveDisplayItem takes entries away from
        // the piece.
        const std::vector<int32_t> old = piece.GetDisplayItems();
        for (const int32_t index : old)
            piece.RemoveDisplayItem(index, true);
        std::vector<int32_t> items;
        piece.CreateRectItem(pool, origin, 0, items);
        // The reference is into the pool, so an item from an earlier call for the same piece must
        // not be used after this one.
        return pool[items.back()];
    }

    // Before the grid: the pieces give their items back when they go.
    CChunkRect::Pool pool;
    ArcFixture grid;
};

TEST_F(ArcDrawing, SlurDrawsOneClippedCurveInItsColour)
{
    CMeasure* measure = grid.Measure(0, 0);
    CSlurChunkData* slur = grid.AddSlur(measure, 4000, measure, 24000);
    auto* piece = static_cast<CSlurChunk*>(slur->GetStartChunk());
    CChunkRect& item = ItemAt(*piece, 500);
    const auto [left, right] = piece->FrameFrom(500);
    EXPECT_EQ(left, 500 + piece->GetStartX() + slur->GetStartOffset(measure->GetLineSpacing()));

    dc.Clear();
    PaintChunkItem(painter, *piece, item, 0, 0);
    ASSERT_EQ(dc.Primitives().size(), 3u);
    const RecordedPrimitive& clip = dc.Primitives()[0];
    ASSERT_EQ(clip.kind, RecordedPrimitive::Clip);
    EXPECT_EQ(clip.clip.front().left, painter.DeviceX(left));
    EXPECT_EQ(clip.clip.front().right, painter.DeviceX(right));
    const RecordedPrimitive& curve = dc.Primitives()[1];
    EXPECT_EQ(curve.kind, RecordedPrimitive::Polygon);
    EXPECT_EQ(curve.brush, painter.GetStateColour(-1, kStateSlurColour));
    EXPECT_EQ(dc.Primitives()[2].kind, RecordedPrimitive::ClearClip);
    // An upward slur: the curve rises above both ends.
    const int endY = painter.YOfFinePosition(slur->GetEndHeight(true));
    // Device y grows downward, so the smallest y is the highest point of the curve; it must lie at
    // least three units above the slur's end.
    const auto top = std::min_element(curve.points.begin(), curve.points.end(),
                                      [](const DevicePoint& p, const DevicePoint& q) { return p.y < q.y; });
    EXPECT_LT(top->y, endY - 2);
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

TEST_F(ArcDrawing, TieOverALineBreakDrawsAnOpenArcOnEachLine)
{
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 24000, Own(0x8002));
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(first, second);
    ASSERT_EQ(tie->GetPieceCount(), 2);
    auto* a = static_cast<CTieChunk*>(tie->GetPieces()[0]);
    auto* b = static_cast<CTieChunk*>(tie->GetPieces()[1]);
    const int32_t space = grid.Measure(0, 0)->GetLineSpacing();
    const int32_t width = grid.Measure(0, 0)->GetScaledSystemWidth();

    // On one line the two pieces show one arc.
    CChunkRect& itemA = ItemAt(*a, 0);
    // The origin decides whether the pieces share a line: with the first at 0 and the second at
    // the system width they stand side by side, while equal origins put each at the start of its
    // own line.
    CChunkRect& itemB = ItemAt(*b, width);
    const std::array<ArcPoint, 4> whole = a->ComputeLineCurve(itemA);
    EXPECT_EQ(b->ComputeLineCurve(itemB), whole);
    // The inset is a factor of the line spacing cut to whole units by the cast, so the expected
    // value has to be truncated in the same way.
    EXPECT_EQ(whole[0].x, a->GetStartX() + static_cast<int32_t>(space * tie->GetStartInset()));
    EXPECT_EQ(whole[3].x, width + b->GetEndX() - static_cast<int32_t>(space * tie->GetEndInset()));

    // The second bar starts the next line: each line gets an arc of its own.
    CChunkRect& lineEnd = ItemAt(*a, 0);
    CChunkRect& lineStart = ItemAt(*b, 0);
    const std::array<ArcPoint, 4> before = a->ComputeLineCurve(lineEnd);
    const std::array<ArcPoint, 4> after = b->ComputeLineCurve(lineStart);
    EXPECT_EQ(before[3].x, a->GetEndX()) << "open end: no inset";
    const CMeasure* next = grid.Measure(1, 0);
    // This is the content's left edge less half a display line space: a spacing of 600 and content
    // at 100 would give -200.
    EXPECT_EQ(after[0].x, -(next->GetDisplayLineSpacing() / 2 - next->GetContentLeft()));
    EXPECT_EQ(after[3].x, b->GetEndX() - static_cast<int32_t>(space * tie->GetEndInset()));
    // Curve points hold score heights, which grow upward, so lower means a smaller y, the reverse
    // of the device points in the slur test.
    EXPECT_LT(before[1].y, before[0].y) << "below: the curve bends down";

    dc.Clear();
    PaintChunkItem(painter, *b, lineStart, 0, 0);
    ASSERT_EQ(dc.Primitives().size(), 3u);
    EXPECT_EQ(dc.Primitives()[0].clip.front().left, painter.DeviceX(b->GetStartX()));
}

TEST_F(ArcDrawing, ASelectedSlurAndATieTakeTheirOwnStatesAndAnOpenTieDrawsNothing)
{
    CMeasure* measure = grid.Measure(0, 0);
    CSlurChunkData* slur = grid.AddSlur(measure, 4000, measure, 24000);
    slur->SetVoice(2);
    slur->Select();
    auto* slurPiece = static_cast<CSlurChunk*>(slur->GetStartChunk());
    CChunkRect& slurItem = ItemAt(*slurPiece, 500);
    dc.Clear();
    PaintChunkItem(painter, *slurPiece, slurItem, 0, 0);
    ASSERT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 1u);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polygon)[0].brush,
              painter.GetStateColour(2, kStateSlurColour | kStateSelected));

    // A tie keeps the given state and its first head's voice, never the slur colour.
    const auto secondVoiceHead = [&](int32_t x) {
        return grid.AddHead(grid.AddStem(grid.AddColumn(measure, x), 1, 4), Own(0x8002));
    };
    CNoteChunk* first = secondVoiceHead(8000);
    CNoteChunk* second = secondVoiceHead(16000);
    CTieChunkData* tie = grid.AddTie(first, second);
    ASSERT_EQ(tie->GetPieceCount(), 1);
    ASSERT_EQ(tie->GetVoice(), 1);
    auto* tiePiece = static_cast<CTieChunk*>(tie->GetStartChunk());
    CChunkRect& tieItem = ItemAt(*tiePiece, 500);
    dc.Clear();
    // The state passed in must reach the colour as it is, whereas the slur above adds
    // kStateSlurColour and its selection by itself.
    PaintChunkItem(painter, *tiePiece, tieItem, kStateHighlighted, 0);
    ASSERT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 1u);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polygon)[0].brush, painter.GetStateColour(tie->GetVoice(), kStateHighlighted));
    dc.Clear();
    PaintChunkItem(painter, *tiePiece, tieItem, 0, 0);
    ASSERT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 1u);
    const COLORREF plain = dc.OfKind(RecordedPrimitive::Polygon)[0].brush;
    EXPECT_EQ(plain, painter.GetStateColour(tie->GetVoice(), 0));
    // Guards the comparison above: if both voices had the same colour, it could not show which one
    // was used.
    EXPECT_NE(plain, painter.GetStateColour(-1, 0)) << "the voice's colour";

    // Without its second note the tie is open, and the whole recording must stay empty, so not
    // even a clip may be set.
    ASSERT_TRUE(tie->SetNote(1, nullptr));
    dc.Clear();
    PaintChunkItem(painter, *tiePiece, tieItem, 0, 0);
    EXPECT_TRUE(dc.Primitives().empty());
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

} // namespace
