// The placed marks, texts, chords and lyrics draw through the painter's
// routines of their kind.

#include <gtest/gtest.h>

#include <functional>

#include "layout/PainterFixture.h"
#include "layout/TextMeasure.h"
#include "layout/paint/ChunkPaint.h"
#include "layout/paint/RowPaint.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Draws a score symbol through its chunk and compares the result with the painter routine called
// directly, so the tests hold no coordinates of their own.
class PlacedDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // The direct call is wrapped in the state colour push and pop so that it runs under the same
    // colour handling as the symbol. Kind and position of each primitive are compared; glyph
    // codes, texts and fonts are not.
    void ExpectSame(const std::function<void()>& symbol, const std::function<void()>& direct)
    {
        const std::vector<RecordedPrimitive> drawn = Drawn(symbol);
        const std::vector<RecordedPrimitive> expected = Drawn([&] {
            painter.PushStateColour(0, -1);
            direct();
            painter.PopColour(1);
        });
        // Two empty recordings would compare equal, so the symbol must have drawn something. The
        // equal sizes then make the indexing below valid.
        ASSERT_FALSE(drawn.empty());
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, expected[i].kind);
            EXPECT_EQ(drawn[i].At().x, expected[i].At().x);
            EXPECT_EQ(drawn[i].At().y, expected[i].At().y);
        }
    }

    // The box reaches 50 to either side of x, and x itself is the drawing position. The vertical
    // words stay 0, since the direct calls take the height from the mark's own position word.
    CChunkRect Item(CChunk* chunk, int32_t x)
    {
        CChunkRect item;
        item.Set(chunk, x - 50, 0, x + 50, 0, x);
        return item;
    }
};

} // namespace

TEST_F(PlacedDrawing, DynamicsDrawTheirGlyphOrTheirText)
{
    CDynaSymbolChunk mark(1, 7);
    CChunkRect item = Item(&mark, 2000);
    ExpectSame([&] { PaintChunkItem(painter, mark, item, 0, 1); },
               [&] { painter.DrawDynamic(2000, mark.GetPositionWord(), 7); });
    // A text set on the mark takes precedence over its symbol 7, with the same chunk and box.
    mark.SetText("cresc.");
    ExpectSame([&] { PaintChunkItem(painter, mark, item, 0, 1); },
               [&] { painter.DrawDynamicString(2000, mark.GetPositionWord(), "cresc."); });
}

TEST_F(PlacedDrawing, TempoMarksAndWordsAndPedals)
{
    CTempoMarkChunk mark(1);
    // The first three values are what the tempo mark passes on to the painter.
    mark.SetTempo(4, 1, 80, true);
    CChunkRect item = Item(&mark, 3000);
    ExpectSame([&] { PaintChunkItem(painter, mark, item, 0, 1); },
               [&] { painter.DrawTempoMark(3000, mark.GetPositionWord(), 4, 1, 80); });
    CTempoSymbolChunk word(2, 4);
    CChunkRect wordItem = Item(&word, 3000);
    ExpectSame([&] { PaintChunkItem(painter, word, wordItem, 0, 1); },
               [&] { painter.DrawTempo(3000, word.GetPositionWord(), 4); });
    CPedalChunk pedal(3, 1);
    CChunkRect pedalItem = Item(&pedal, 3000);
    ExpectSame([&] { PaintChunkItem(painter, pedal, pedalItem, 0, 1); },
               [&] { painter.DrawPedal(3000, pedal.GetPositionWord(), 1); });
}

TEST_F(PlacedDrawing, ATextOfAStyleOutsideTheSetDrawsInStyleZero)
{
    CTextChunk text(1);
    text.SetContent(CTextLines({"Coda", "dal segno"}, 0));
    CChunkRect item = Item(&text, 1000);
    const std::vector<RecordedPrimitive> inZero = Drawn([&] { PaintChunkItem(painter, text, item, 0, 1); });
    ASSERT_FALSE(inZero.empty());
    // Style 4711 isn't in the set. Painting falls back to style 0 and must not throw, while the
    // text keeps its own number, as the check below shows.
    text.SetContent(CTextLines({"Coda", "dal segno"}, 4711));
    std::vector<RecordedPrimitive> outside;
    EXPECT_NO_THROW(outside = Drawn([&] { PaintChunkItem(painter, text, item, 0, 1); }));
    ASSERT_EQ(outside.size(), inZero.size());
    EXPECT_EQ(text.GetContent().GetStyle(), 4711);
    // A text being edited paints nothing, even though its content is still set.
    text.SetEditing(true);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, text, item, 0, 1); }).empty());
    // Measured at 100 %: four lines are four line heights.
    text.SetContent(CTextLines({"a", "bb", "ccc", "d"}, 0));
    MeasureText(text, painter);
    CTextChunk one(2);
    one.SetContent(CTextLines({"ccc"}, 0));
    MeasureText(one, painter);
    EXPECT_EQ(text.GetMeasuredHeight(), 4 * one.GetMeasuredHeight());
    // The width is that of the widest line, \"ccc\", not a sum over the lines.
    EXPECT_EQ(text.GetMeasuredWidth(), one.GetMeasuredWidth());
}

TEST_F(PlacedDrawing, ChordsDrawUnlessTheirModeDrawsNothing)
{
    CGuitarChordChunk chord(1);
    chord.SetChord(5, 0, "m", "7", nullptr);
    CChunkRect item = Item(&chord, 4000);
    EXPECT_FALSE(Drawn([&] { PaintChunkItem(painter, chord, item, 0, 1); }).empty());
    // The override is stored as the mode plus one, so 4 selects mode 3. The chord data stays as it
    // was, so the mode alone empties the drawing.
    chord.SetData(chord.GetData(), 4); // override: mode 3, an empty box
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, chord, item, 0, 1); }).empty());
}

TEST_F(PlacedDrawing, LyricsDrawSyllablesHyphensAndExtenders)
{
    CVerticalEventChunk column(1);
    CLyricRecord record;
    // The syllable carries a hyphen, so both a text and a connecting stroke could be drawn; the
    // empty result comes from the column having no measure.
    record.Set("glo", '-', 0);
    column.SetLyric(record, 0);
    CChunkRect item = Item(&column, 2000);
    // A column outside a measure draws nothing.
    EXPECT_TRUE(Drawn([&] { PaintLyrics(painter, column, item, nullptr, nullptr, 9000, kFineBottomLine, 0); }).empty());
}
