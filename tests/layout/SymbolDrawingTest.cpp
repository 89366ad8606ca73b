// The signs and rests draw through the score painter: each symbol's Draw
// must leave the same primitives as the painter calls it stands for.

#include <gtest/gtest.h>

#include <functional>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"

namespace {

// Checks signs and rests by recording what PaintChunkItem draws for them. SetUp prepares one staff
// and begins drawing; a test then builds a chunk, lays an item rectangle round it with Item, and
// lets ExpectSameDrawing run the paint call and the equivalent painter calls one after the other.
// The two recordings must agree in their glyphs and, index by index, in the kind and position of
// the primitives, so the order of drawing counts too.
class SymbolDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // What the symbol drew against what the direct calls draw.
    void ExpectSameDrawing(const std::function<void()>& symbol, const std::function<void()>& direct)
    {
        dc.Clear();
        symbol();
        // Both results are copied, since the next Clear wipes the recorder they come from.
        const std::vector<RecordedPrimitive> drawn = dc.Primitives();
        const std::vector<int> drawnGlyphs = dc.GlyphsDrawn();
        dc.Clear();
        // The direct calls run under the colour for state 0 and voice -1, popped again to leave
        // the colour stack as it was. Colours are not compared here.
        painter.PushStateColour(0, -1);
        direct();
        painter.PopColour(1);
        // Two empty recordings would match, so a symbol that draws nothing has to fail here.
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawnGlyphs, dc.GlyphsDrawn());
        ASSERT_EQ(drawn.size(), dc.Primitives().size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, dc.Primitives()[i].kind);
            EXPECT_EQ(drawn[i].At().x, dc.Primitives()[i].At().x);
            EXPECT_EQ(drawn[i].At().y, dc.Primitives()[i].At().y);
        }
    }

    CChunkRect Item(CChunk* chunk, int32_t left, int32_t right, uint32_t flags = 0)
    {
        CChunkRect item;
        item.Set(chunk, left, 0, right, 0, left);
        item.SetFlags(flags);
        return item;
    }
};

TEST_F(SymbolDrawing, RestWithDotAndFermata)
{
    CRestChunk rest(1, 4, 1);
    rest.SetFermata(-1);
    CChunkRect item = Item(&rest, 300, 500);
    ExpectSameDrawing([&] { PaintChunkItem(painter, rest, item, 0, 1); },
                      [&] {
                          // With an item from 300 to 500 the rest stands at the left edge, its dot
                          // at the right edge and the fermata in the middle, (300 + 500) / 2 =
                          // 400.
                          painter.DrawRest(300, 4, 0x88004);
                          const int32_t row[] = {0x88005};
                          painter.DrawDots(500, 1, row);
                          painter.DrawArticulations(400, rest.GetTop() / 256 + 2,
                                                    rest.GetBottom() / 256 - 4, {}, -1);
                      });
}

TEST_F(SymbolDrawing, RestInAnArticulationLayerDrawsNothing)
{
    CRestChunk rest(1, 4, 0);
    CChunkRect item = Item(&rest, 300, 500);
    dc.Clear();
    PaintChunkItem(painter, rest, item, 0, 0x200);
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(SymbolDrawing, ClefSmallUnlessAtASystemStart)
{
    CClefChunk clef(1);
    clef.SetKind(kClefBass);
    CChunkRect change = Item(&clef, 100, 400);
    ExpectSameDrawing([&] { PaintChunkItem(painter, clef, change, 0, 1); },
                      [&] { painter.DrawClef(2, 100, 0x88006, true); });
    // The rectangle is the same as before; flag 2 alone turns the last argument of DrawClef from
    // true to false.
    CChunkRect start = Item(&clef, 100, 400, 2);
    ExpectSameDrawing([&] { PaintChunkItem(painter, clef, start, 0, 1); },
                      [&] { painter.DrawClef(2, 100, 0x88006, false); });
}

TEST_F(SymbolDrawing, KeyCancelsThePreviousKeyFirst)
{
    CKeySignatureChunk previous(1);
    previous.SetKey(5, kSharpKind, false);
    CKeySignatureChunk key(2);
    key.SetKey(3, kSharpKind, false);
    key.SetPrevious(&previous);
    CChunkRect item = Item(&key, 200, 900);
    ExpectSameDrawing([&] { PaintChunkItem(painter, key, item, 0, 1); },
                      [&] {
                          // Going from five sharps to three leaves 5 - 3 = 2 to cancel: the old
                          // key's fourth and fifth sharps come first as naturals, then the new
                          // key's three sharps.
                          const int32_t naturals[] = {0x88006, 0x88003};
                          const int32_t sharps[] = {0x88008, 0x88005, 0x88009};
                          painter.DrawKeySignature(200, kSharpKind, naturals, sharps);
                      });
}

TEST_F(SymbolDrawing, TimeSignatureAtTheMiddleOfItsItem)
{
    CTimeSignatureChunk signature(1);
    signature.SetTime(6, 8, true);
    CChunkRect item = Item(&signature, 200, 600);
    ExpectSameDrawing([&] { PaintChunkItem(painter, signature, item, 0, 1); },
                      [&] { painter.DrawTimeSignature(400, 6, 8, false); });
}

} // namespace
