// Barlines and jumps draw through the score painter.

#include <gtest/gtest.h>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

namespace {

// Compares a barline painted as a display item with the same kind drawn directly by the painter at
// the same x. The two recordings are matched by primitive kind and x position, so the tests need
// no fixed coordinates.
class BarlineDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }
    std::vector<RecordedPrimitive> Drawn(CChunk& chunk, int32_t x)
    {
        dc.Clear();
        CChunkRect item;
        item.Set(&chunk, x, 0, x, 0, x);
        PaintChunkItem(painter, chunk, item, 0, 0);
        return dc.Primitives();
    }
    std::vector<RecordedPrimitive> Direct(int kind, int32_t x)
    {
        dc.Clear();
        painter.PushOrigin();
        // DrawBarline takes no x, so the origin carries the position; the push and pop keep the
        // shift from reaching later drawing.
        painter.SetOriginX(painter.GetOriginX() + x);
        painter.DrawBarline(kind, false, true);
        painter.PopOrigin();
        return dc.Primitives();
    }
    static void ExpectSame(const std::vector<RecordedPrimitive>& a, const std::vector<RecordedPrimitive>& b)
    {
        // Two empty recordings would match, so a barline that draws nothing has to fail here.
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].At().x, b[i].At().x);
        }
    }
};

} // namespace

TEST_F(BarlineDrawing, EachKindDrawsItsGlyphAtTheItem)
{
    for (int kind = CBarlineChunk::kSingle; kind <= CBarlineChunk::kFinalThenLeftRepeat; ++kind) {
        SCOPED_TRACE(kind);
        CBarlineChunk barline(1, nullptr, kind);
        ExpectSame(Drawn(barline, 2000), Direct(kind, 2000));
    }
}

TEST_F(BarlineDrawing, AnUnknownKindDrawsAsSingle)
{
    CBarlineChunk barline(1, nullptr, 40);
    ExpectSame(Drawn(barline, 500), Direct(CBarlineChunk::kSingle, 500));
}
