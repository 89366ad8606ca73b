// The pieces of the drawn spanning lines paint by their data's kind: tempo
// and dynamics words, hairpins, octave lines, trills, tremolos, glissandos
// and long pedals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/edit/SpanOperations.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace {

// Paints single pieces of spanning lines into a recording device context and compares the recorded
// primitives with what each kind should draw. A test creates a span on the note grid, calls
// RebuildMeasureChunks to cut it into one piece per measure, makes a rectangle item for a piece
// and hands both to PaintChunkItem. The first tests check chosen points and counts; the
// parameterised one compares a whole recording with that of a direct painter call. The recorder is
// shared, so it must be cleared before each paint that is examined.
class SpanDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // Lets the piece add its items to the pool at the given x origin and returns the last one
    // added. The piece must create at least one item, since back() on an empty vector is
    // undefined. A test that computes expected x values has to use the same origin.
    CChunkRect& ItemAt(CMeasureChunk& piece, int32_t origin)
    {
        std::vector<int32_t> items;
        piece.CreateRectItem(pool, origin, 0, items);
        return pool[items.back()];
    }

    // Returns the recording by value, so a first result survives the Clear of a second call and
    // the two can be compared.
    std::vector<RecordedPrimitive> Drawn(const std::function<void()>& draw)
    {
        dc.Clear();
        draw();
        return dc.Primitives();
    }

    CChunkRect::Pool pool;
    // One staff with three measures, enough for a span to have a first, a middle and a last piece.
    CNoteStemFixture grid{1, 3};
};

// The span runs from bar 0 into bar 1 and so has two pieces. The word may be recorded as text or
// as music glyphs, and either counts. The piece with no length before it is the one that must
// carry the word.
TEST_F(SpanDrawing, ATempoWordOnlyWhereTheLineStarts)
{
    CAccelerandoChunkData* line = CAccelerandoChunkData::CreateAccelerandoUndoable(
        nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 20000, 9);
    line->RebuildMeasureChunks();
    ASSERT_EQ(line->GetPieceCount(), 2);
    for (int index = 0; index < 2; ++index) {
        CLongChunk* piece = line->GetPieces()[static_cast<std::size_t>(index)];
        CChunkRect& item = ItemAt(*piece, 500);
        dc.Clear();
        PaintChunkItem(painter, *piece, item, 0x1000, 0);
        const bool word = !dc.OfKind(RecordedPrimitive::Text).empty() || !dc.OfKind(RecordedPrimitive::Glyphs).empty();
        EXPECT_EQ(word, index == 0) << index;
        EXPECT_EQ(piece->GetLengthBefore() == 0, index == 0);
        EXPECT_FALSE(dc.OfKind(RecordedPrimitive::Polyline).empty()) << "the dashed line on every piece";
    }
}

TEST_F(SpanDrawing, AHairpinOverThreeMeasuresIsOneWedge)
{
    CHairpinChunkData* wedge = CHairpinChunkData::CreateHairpinUndoable(nullptr, *grid.Measure(0, 0), 4000,
                                                                        *grid.Measure(2, 0), 20000, 1);
    wedge->RebuildMeasureChunks();
    ASSERT_EQ(wedge->GetPieceCount(), 3);
    // The middle piece is the telling one: the wedge has neither its tip nor its open end in this
    // measure.
    auto* middle = static_cast<CSpanLinePiece*>(wedge->GetPieces()[1]);
    CChunkRect& item = ItemAt(*middle, 500);
    const CSpanPieceFrame frame = middle->FrameFrom(500);
    // The frame holds this piece's own edges and those of the whole span, in the same coordinates.
    // The start is found by going back over the lengths of the earlier pieces.
    EXPECT_EQ(frame.spanStart, frame.left - middle->GetLengthBefore());
    // The end also reaches 9/8 of a space past the last piece. With a space of 1000 that is 9 *
    // 1000 / 8 = 1125.
    EXPECT_EQ(frame.spanEnd, frame.right + middle->GetLengthAfter() + 9 * middle->GetSpace() / 8);
    dc.Clear();
    PaintChunkItem(painter, *middle, item, 0, 0);
    const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // at() throws when no clip was recorded, which fails the test instead of reading past the end.
    const auto clip = dc.OfKind(RecordedPrimitive::Clip).at(0).clip.at(0);
    // The closed end lies before the piece, the open end after it: two diverging lines without an end.
    EXPECT_LT(lines[0].points[1].x, clip.left);
    // The single polyline goes from one open end (point 0) to the tip (point 1) and back to the
    // other open end (point 2). The clip is what limits it to this piece.
    EXPECT_GT(lines[0].points[0].x, clip.right);
    EXPECT_NE(lines[0].points[0].y, lines[0].points[2].y);
}

TEST_F(SpanDrawing, OctaveHooksTurnAboveTheBottomLine)
{
    struct Case {
        int32_t position;
        bool up;
    };
    CAll8ChunkData* line = CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *grid.Measure(0, 0), 4000,
                                                                    *grid.Measure(0, 0), 30000, 5);
    line->RebuildMeasureChunks();
    CLongChunk* piece = line->GetStartChunk();
    CChunkRect& item = ItemAt(*piece, 500);
    // The words count in 1/256 of a staff step: 0x8800000 is 0x88000 * 256, the bottom line, and
    // 0x400 more is four steps up, the middle line. On the bottom line itself the hook still turns
    // up; one unit higher it already turns down.
    for (const Case c : {Case{0x8800000, true}, Case{0x8800001, false}, Case{0x8800400, false},
                         Case{0x8800401, false}}) {
        // The item is not rebuilt after the change, so the painting has to read the position from
        // the span each time.
        line->SetPositionWord(c.position);
        dc.Clear();
        PaintChunkItem(painter, *piece, item, 0, 0);
        const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
        ASSERT_EQ(lines.size(), 2u) << std::hex << c.position;
        // Device y grows downwards, so a negative difference between the hook's end and the line
        // means that the hook turns up.
        const int dy = lines[1].points[1].y - lines[0].points[0].y;
        EXPECT_EQ(dy < 0, c.up) << std::hex << c.position;
    }
}

TEST_F(SpanDrawing, OnlyTheFirstTrillPieceDrawsTheSign)
{
    CTrillChunkData* trill =
        CTrillChunkData::CreateTrillUndoable(nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 20000);
    trill->RebuildMeasureChunks();
    ASSERT_EQ(trill->GetPieceCount(), 2);
    std::vector<std::size_t> glyphRuns;
    for (CLongChunk* piece : trill->GetPieces()) {
        CChunkRect& item = ItemAt(*piece, 500);
        dc.Clear();
        PaintChunkItem(painter, *piece, item, 0, 0);
        glyphRuns.push_back(dc.OfKind(RecordedPrimitive::Glyphs).size());
    }
    // Compared as a difference because both pieces may record other glyph runs; the sign accounts
    // for exactly one more on the first.
    EXPECT_EQ(glyphRuns[0], glyphRuns[1] + 1);
}

TEST_F(SpanDrawing, TremoloStrokesBetweenDownStemsStackFromTheTip)
{
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddSingleNote(measure, 8000, Own(0x800A))->GetStem();
    CStemChunk* second = grid.AddSingleNote(measure, 16000, Own(0x800A))->GetStem();
    for (CStemChunk* stem : {first, second})
        stem->SetHeight(-std::abs(stem->GetEffectiveHeight()));
    ASSERT_TRUE(first->IsStemDown());
    CLongTremoloChunkData* tremolo = CLongTremoloChunkData::CreateLongTremoloUndoable(nullptr, *first, *second);
    // Three strokes, set before the pieces are rebuilt; the polygon count below depends on it.
    tremolo->SetProperty(CLongTremoloChunkData::kStrokeProperty, 3);
    tremolo->RebuildMeasureChunks();
    ASSERT_EQ(tremolo->GetFirstTip(), first->GetStemTip());
    // Equal tips make the strokes level, so one corner of each polygon is enough to check its
    // height.
    ASSERT_EQ(tremolo->GetFirstTip(), tremolo->GetSecondTip());
    CLongChunk* piece = tremolo->GetStartChunk();
    CChunkRect& item = ItemAt(*piece, 500);
    dc.Clear();
    PaintChunkItem(painter, *piece, item, 0, 0);
    const auto beams = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(beams.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(beams[static_cast<std::size_t>(k)].points[0].y,
                  painter.YOfFinePosition(tremolo->GetFirstTip() + 187 + 375 * k))
            << k;
}

TEST_F(SpanDrawing, AGlissandoRunsFromItsStartStemToItsEndStem)
{
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* from = grid.AddSingleNote(measure, 8000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(measure, 16000, Own(0x8006));
    // The cast relies on the tag: CreateLongChunkData returns the general type, and kTag selects
    // the glissando class.
    auto* glissando = static_cast<CGlissChunkData*>(
        CreateLongChunkData(*grid.Staff(0), CGlissChunkData::kTag, grid.doc.NewObjectId(), 0));
    // Both notes must be attached before the rebuild, because the glissando takes its two ends
    // from them and not from positions given at creation.
    ASSERT_TRUE(glissando->SetNote(from));
    ASSERT_TRUE(glissando->SetNote(to));
    glissando->RebuildMeasureChunks();
    CLongChunk* piece = glissando->GetStartChunk();
    CChunkRect& item = ItemAt(*piece, 500);
    dc.Clear();
    PaintChunkItem(painter, *piece, item, 0, 0);
    const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    const int32_t space = measure->GetLineSpacing();
    // The line starts 0.3 of a space right of the first stem's x and stops 1.3 spaces left of the
    // second's. With a space of 1000 that is +300 and -1300; the casts drop any fraction. The 500
    // is the origin given to ItemAt.
    const int32_t startX = 500 + from->GetStem()->GetDrawX(-1) + static_cast<int32_t>(space * 0.3);
    const int32_t endX = 500 + to->GetStem()->GetDrawX(-1) - static_cast<int32_t>(space * 1.3);
    // Subtracting 256 fine units puts each end one staff step below its note's position.
    EXPECT_EQ(lines[0].points.front(), (DevicePoint{painter.DeviceX(startX), painter.YOfFinePosition(Own(0x8002) * 256 - 256)}));
    EXPECT_EQ(lines[0].points.back(), (DevicePoint{painter.DeviceX(endX), painter.YOfFinePosition(Own(0x8006) * 256 - 256)}));
}

// ---------------------------------------------------------------- each kind's routine

struct KindCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The span over bars 0 and 1, laid out.
    std::function<CLongChunkData*(CNoteStemFixture&)> make;
    // What the first piece stands for: the painter routine with the span's data.
    std::function<void(CScorePainter&, const CSpanLinePiece&, const CSpanPieceFrame&)> direct;
    // The voice whose colour the expected drawing uses. It must match the one that make gives the
    // span, and is -1 where make sets none.
    int voice;
    // Whether the test selects the span before painting. Where a direct routine takes a state
    // argument, its entry must include kStateSelected to match.
    bool selected;
};

// The state bit handed to PaintChunkItem; the expected drawing must use the same one, both in the
// pushed colour state and in the routines that take a state.
constexpr uint32_t kDashedLine = 0x1000;

// Sets the voice and then cuts the span into pieces, keeping the concrete type for the caller. A
// null span is passed through, so the test's own null check reports it.
template <class Data>
Data* LaidOut(Data* span, int voice = -1)
{
    if (span) {
        span->SetVoice(voice);
        span->RebuildMeasureChunks();
    }
    return span;
}

// Needs a piece that belongs to a span, as the pointer is dereferenced without a check.
const CDrawnSpanData& SpanOf(const CSpanLinePiece& piece)
{
    return *piece.GetSpan();
}

// Each entry pairs a way to build a span with the painter call its first piece should amount to.
// Values that occur in both halves, such as a text or an accidental, have to be changed together.
const KindCase kKindCases[] = {
    {"CrescendoWords",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         return LaidOut(CCrescendoChunkData::CreateCrescendoUndoable(nullptr, *g.Measure(0, 0), 4000, *g.Measure(1, 0),
                                                                     20000, CDynamicsChunkData::kCrescendo),
                        2);
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         // The left edge is passed twice, once as the place of the word and once as the start of
         // the visible line.
         p.DrawCrescendoWithLine(f.left, SpanOf(piece).GetPositionWord(), true, kDashedLine, true, f.spanStart,
                                 f.left, f.right, f.spanEnd);
     },
     2, false},
    {"DecrescendoText",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* span = CCrescendoChunkData::CreateCrescendoUndoable(nullptr, *g.Measure(0, 0), 4000,
                                                                   *g.Measure(1, 0), 20000,
                                                                   CDynamicsChunkData::kDecrescendo);
         // With a text of its own the span goes through DrawDynamicTextWithLine instead of the
         // routine for the standard words.
         span->SetText("dim. poco");
         return LaidOut(span, 1);
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         p.DrawDynamicTextWithLine(f.left, SpanOf(piece).GetPositionWord(), "dim. poco", kDashedLine | kStateSelected,
                                   true, f.spanStart, f.left, f.right, f.spanEnd);
     },
     1, true},
    {"RitenutoText",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* span = CAccelerandoChunkData::CreateAccelerandoUndoable(nullptr, *g.Measure(0, 0), 4000,
                                                                       *g.Measure(1, 0), 20000,
                                                                       CAccelerandoChunkData::kRitenuto);
         span->SetText("rit. molto");
         // Laid out directly instead of through LaidOut, so the voice stays as created and the
         // case expects -1.
         span->RebuildMeasureChunks();
         return span;
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         p.DrawTempoTextWithLine(f.left, SpanOf(piece).GetPositionWord(), "rit. molto", kDashedLine, true,
                                 f.spanStart, f.left, f.right, f.spanEnd);
     },
     -1, false},
    {"Decelerando",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* span = CAccelerandoChunkData::CreateAccelerandoUndoable(nullptr, *g.Measure(0, 0), 4000,
                                                                       *g.Measure(1, 0), 20000,
                                                                       CAccelerandoChunkData::kDecelerando);
         span->RebuildMeasureChunks();
         return span;
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         // Without a text the routine receives the kind and chooses the wording from it.
         p.DrawTempoChangeWithLine(f.left, SpanOf(piece).GetPositionWord(), CAccelerandoChunkData::kDecelerando,
                                   kDashedLine | kStateSelected, true, f.spanStart, f.left, f.right, f.spanEnd);
     },
     -1, true},
    {"SelectedDiminuendoHairpin",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         return LaidOut(CHairpinChunkData::CreateHairpinUndoable(nullptr, *g.Measure(0, 0), 4000, *g.Measure(1, 0),
                                                                 20000, CDynamicsChunkData::kDecrescendo),
                        3);
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         const auto& wedge = static_cast<const CHairpinChunkData&>(SpanOf(piece));
         // This routine takes no state argument, so the selection shows only through the colour
         // state that the test pushes around the call.
         p.DrawHairpin(f.spanStart, f.left, f.right, f.spanEnd, false, wedge.GetUpperEdge(), wedge.GetLowerEdge());
     },
     3, true},
    {"OttavaBasso",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         return LaidOut(CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *g.Measure(0, 0), 4000, *g.Measure(1, 0),
                                                                 20000, CAll8ChunkData::kBasso),
                        0);
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         p.DrawOctaveLine(true, f.spanStart, f.left, f.right, f.spanEnd, false, SpanOf(piece).GetPositionWord());
     },
     0, false},
    {"TrillWithAFlat",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* span =
             CTrillChunkData::CreateTrillUndoable(nullptr, *g.Measure(0, 0), 4000, *g.Measure(1, 0), 20000);
         span->SetAccidental(32);
         return LaidOut(span, 1);
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         // The 32 must equal the value given to SetAccidental above.
         p.DrawTrillLine(true, f.spanStart, f.left, f.right, f.spanEnd, SpanOf(piece).GetPositionWord(), 32);
     },
     1, false},
    {"PedalBracket",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* pedal = CLongPedalChunkData::CreateLongPedalUndoable(nullptr, CLongPedalChunkData::kBracket,
                                                                    *g.Measure(0, 0), 4000, *g.Measure(1, 0), 20000);
         pedal->RebuildMeasureChunks();
         return pedal;
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         const auto& pedal = static_cast<const CLongPedalChunkData&>(SpanOf(piece));
         p.DrawPedalBracket(f.spanStart, f.left, f.right, f.spanEnd, pedal.GetPositionWord(), pedal.GetTop());
     },
     -1, false},
    // Two steps inside the first bar release and press again; the ends do not.
    {"NotchedPedalWithTwoChanges",
     [](CNoteStemFixture& g) -> CLongChunkData* {
         auto* pedal = CLongPedalChunkData::CreateLongPedalUndoable(nullptr, CLongPedalChunkData::kNotched,
                                                                    *g.Measure(0, 0), 4000, *g.Measure(1, 0), 20000);
         // The later step is inserted first on purpose: the expected list below is in ascending
         // order, so the pedal must order its steps by position and not by insertion.
         CLongPedalChunkData::InsertStepUndoable(nullptr, *g.Measure(0, 0), 16000, *pedal);
         CLongPedalChunkData::InsertStepUndoable(nullptr, *g.Measure(0, 0), 9000, *pedal);
         pedal->RebuildMeasureChunks();
         return pedal;
     },
     [](CScorePainter& p, const CSpanLinePiece& piece, const CSpanPieceFrame& f) {
         const auto& pedal = static_cast<const CLongPedalChunkData&>(SpanOf(piece));
         const CMeasure* bar = piece.GetMeasure();
         // Changes are offsets from the start of the piece, not x values on the page. A step drawn
         // at 9000 in a piece starting at 4000 would give 5000.
         const std::vector<int> changes{bar->PositionToDrawX(9000) - piece.GetStartX(),
                                        bar->PositionToDrawX(16000) - piece.GetStartX()};
         p.DrawPedalLine(f.spanStart, f.left, f.right, f.spanEnd, pedal.GetPositionWord(), pedal.GetTop(), changes);
     },
     -1, true},
};

class SpanKindDrawing : public SpanDrawing, public ::testing::WithParamInterface<KindCase> {};

// Paints the first piece through PaintChunkItem, then calls the painter routine directly with the
// same frame, and requires the two recordings to agree primitive by primitive.
TEST_P(SpanKindDrawing, TheFirstPieceDrawsItsKindsRoutineInItsState)
{
    const KindCase& c = GetParam();
    CLongChunkData* span = c.make(grid);
    ASSERT_NE(span, nullptr);
    // Two pieces mean that the span goes on past the first one, so the frame's right edge and the
    // span's end differ and a mix-up of them would show.
    ASSERT_EQ(span->GetPieceCount(), 2);
    if (c.selected)
        span->Select();
    auto* piece = static_cast<CSpanLinePiece*>(span->GetStartChunk());
    CChunkRect& item = ItemAt(*piece, 700);
    // Uses the same origin as the item, 700; otherwise every x would be shifted.
    const CSpanPieceFrame frame = piece->FrameFrom(700);
    const std::vector<RecordedPrimitive> drawn = Drawn([&] { PaintChunkItem(painter, *piece, item, kDashedLine, 0); });
    const std::vector<RecordedPrimitive> expected = Drawn([&] {
        // Sets up by hand the colour state that PaintChunkItem has to establish itself. The
        // matching PopColour keeps the stack level.
        painter.PushStateColour(kDashedLine | (c.selected ? kStateSelected : 0u), c.voice);
        c.direct(painter, *piece, frame);
        painter.PopColour(1);
    });
    // Two empty recordings would compare equal, so the reference has to contain something.
    ASSERT_FALSE(expected.empty());
    // Stops the test on a mismatch, because the loop indexes both vectors by the length of one.
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].kind, expected[i].kind);
        EXPECT_EQ(drawn[i].points, expected[i].points);
        EXPECT_EQ(drawn[i].glyphs, expected[i].glyphs);
        EXPECT_EQ(drawn[i].text, expected[i].text);
        EXPECT_EQ(drawn[i].clip, expected[i].clip);
        EXPECT_EQ(drawn[i].pen, expected[i].pen);
        EXPECT_EQ(drawn[i].brush, expected[i].brush);
        EXPECT_EQ(drawn[i].textColour, expected[i].textColour);
    }
    // Neither way of drawing may leave a pushed state behind on any of the painter's four stacks.
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpanKindDrawing, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(SpanDrawing, OssiasAndKindsWithoutAPainterDrawNothing)
{
    COssiaChunkData* ossia =
        COssiaChunkData::CreateOssiaUndoable(nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 20000);
    ASSERT_NE(ossia, nullptr);
    ossia->RebuildMeasureChunks();
    // Makes sure that there is a piece to paint, so that the empty recording below says something
    // about the painting.
    ASSERT_GT(ossia->GetPieceCount(), 0);
    CLongChunk* piece = ossia->GetStartChunk();
    CChunkRect& item = ItemAt(*piece, 500);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, *piece, item, kDashedLine, 0); }).empty());

    // A glissando that lost a note draws no line.
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 8000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(0, 0), 16000, Own(0x8006));
    auto* glissando = static_cast<CGlissChunkData*>(
        CreateLongChunkData(*grid.Staff(0), CGlissChunkData::kTag, grid.doc.NewObjectId(), 0));
    ASSERT_TRUE(glissando->SetNote(from));
    ASSERT_TRUE(glissando->SetNote(to));
    glissando->RebuildMeasureChunks();
    CLongChunk* line = glissando->GetStartChunk();
    ASSERT_NE(line, nullptr);
    CChunkRect& lineItem = ItemAt(*line, 500);
    // With both notes attached the same piece does draw, which ties the empty result below to the
    // lost note.
    ASSERT_FALSE(Drawn([&] { PaintChunkItem(painter, *line, lineItem, 0, 0); }).empty());
    // The pieces are not rebuilt after this, so the painting itself has to notice that an end is
    // missing.
    glissando->UnsetNote(to);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, *line, lineItem, 0, 0); }).empty());
}

} // namespace
