// Beams and tuplet brackets drawn through their painters: each piece against
// the painter routine it stands for, and what tablature and the print
// settings change.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/Staff.h"
#include "score/symbols/Beam.h"
#include "score/symbols/BeamStems.h"
#include "score/symbols/Clef.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/Tuplet.h"
#include "settings/PropertiesOwner.h"

namespace {

// Draws beams and tuplet brackets twice and compares the recordings: once as a piece through
// PaintChunkItem, once by calling the painter's routine with arguments worked out in the test.
// Such a test therefore states what the piece must pass on, while others call DrawBeams or
// DrawTupletBracket alone and check points or counts. Stems have to be placed and joined, and the
// beam laid out, before an item is made, because the item takes its x range from the piece. The
// tablature tests also switch a setting to see when a symbol is left out or shown as hidden.
constexpr int kSixteenth = 6;

// ------------------------------------------------------------ beams

class BeamDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // The pieces' drawing against the painter's beam routine called directly.
    void ExpectSame(const std::function<void()>& piece, const std::function<void()>& direct)
    {
        dc.Clear();
        piece();
        const std::vector<RecordedPrimitive> drawn = dc.OfKind(RecordedPrimitive::Polygon);
        dc.Clear();
        // Gives the direct call a colour of its own and takes it off again. Only points are
        // compared below, so it need not be the colour the piece uses.
        painter.PushStateColour(0, 0);
        direct();
        painter.PopColour(1);
        const std::vector<RecordedPrimitive> wanted = dc.OfKind(RecordedPrimitive::Polygon);
        // Two empty recordings would be equal, so the direct call must yield at least one polygon
        // before the counts are compared.
        ASSERT_FALSE(wanted.empty());
        ASSERT_EQ(drawn.size(), wanted.size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
            EXPECT_EQ(drawn[i].points, wanted[i].points) << "polygon " << i;
    }

    // Builds the item by hand, without a pool, by moving the piece's start and end by the system
    // origin. A piece from 0 to 1000 at origin 500 spans 500 to 1500, and the item keeps 500 as
    // its origin.
    CChunkRect ItemOf(CBeamChunk& piece, int32_t originX = 0)
    {
        CChunkRect item;
        item.Set(&piece, piece.GetStartX() + originX, 0, piece.GetEndX() + originX, 0, originX);
        return item;
    }

    // One staff with three measures, enough for a beam from the first bar to the third with a
    // whole bar between them.
    CSymbolFixture grid{1, 3};
};

TEST_F(BeamDrawing, TheSixteenthsHookAndTheSharedLine)
{
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* a = PutStem(grid, measure, 4000, kEighth, {0x8002});
    CStemChunk* b = PutStem(grid, measure, 12000, kSixteenth, {0x8002});
    CStemChunk* c = PutStem(grid, measure, 20000, kEighth, {0x8002});
    CBeamChunkData* beam = Beam(grid.Staff(0), {a, b, c});
    // Fitting comes before the piece, length and heights are read, since both the item and the
    // expected calls are built from these values.
    beam->FitToStems(nullptr);
    CBeamChunk& piece = *beam->GetBeamPiece(0);
    CChunkRect item = ItemOf(piece);
    const int32_t xa = a->GetDrawX(-1);
    const int32_t xb = b->GetDrawX(-1);
    const int32_t xc = c->GetDrawX(-1);
    // Nine eighths of a line space in whole units: a spacing of 609 gives 5481 / 8 = 685.
    const int32_t hook = 9 * measure->GetDisplayLineSpacing() / 8;
    const int32_t total = beam->GetTotalLength();
    const int32_t rise = beam->GetEndHeight() - beam->GetStartHeight();
    const int32_t s = beam->GetStartHeight();
    ExpectSame([&] { PaintChunkItem(painter, piece, item, 0, 0); },
               [&] {
                   // The shared line is drawn in two stretches, a to b and b to c. Each call gets
                   // the whole beam's length and rise and xa as the origin of the slope, so the
                   // stretches meet on one straight line. The first argument is a number of lines,
                   // so the last call fills both levels over the hook and not the second alone.
                   painter.DrawBeams(1, total, rise, xa, xa, xb, s, false, false);
                   painter.DrawBeams(1, total, rise, xa, xb, xc, s, false, false);
                   painter.DrawBeams(2, total, rise, xa, xb, xb + hook, s, false, false);
               });
}

TEST_F(BeamDrawing, APieceWithoutStemsDrawsTheLinesThatPassThrough)
{
    CStemChunk* a = PutStem(grid, grid.Measure(0, 0), 20000, kSixteenth, {0x8002});
    CStemChunk* c = PutStem(grid, grid.Measure(2, 0), 4000, kSixteenth, {0x8002});
    CBeamChunkData* beam = Beam(grid.Staff(0), {a, c});
    beam->FitToStems(nullptr);
    // The stems stand in bars 0 and 2, so the piece in bar 1 has none of its own and can take its
    // lines only from the beam.
    ASSERT_EQ(beam->GetPieceCount(), 3);
    CBeamChunk& middle = *beam->GetBeamPiece(1);
    const int32_t frameX = 500;
    CChunkRect item = ItemOf(middle, frameX);
    // The slope is measured from the beam's start, which lies in an earlier bar. Going back from
    // the item's left edge by the length before the piece finds that point: a left edge of 500
    // with 8000 before it gives -7500.
    const int32_t origin = item.Left() - middle.GetLengthBefore();
    ExpectSame([&] { PaintChunkItem(painter, middle, item, 0, 0); },
               [&] {
                   // Both ends are sixteenths, so two lines cross the item from its left edge to
                   // its right.
                   painter.DrawBeams(2, beam->GetTotalLength(), beam->GetEndHeight() - beam->GetStartHeight(),
                                     origin, item.Left(), item.Right(), beam->GetStartHeight(), false, false);
               });
}

TEST_F(BeamDrawing, TheBandsTakeTheColourOfTheBeamsVoiceAndTheSelection)
{
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* a = PutStem(grid, measure, 4000, kEighth, {0x8002});
    CStemChunk* b = PutStem(grid, measure, 12000, kEighth, {0x8004});
    CBeamChunkData* beam = Beam(grid.Staff(0), {a, b});
    beam->FitToStems(nullptr);
    CBeamChunk& piece = *beam->GetBeamPiece(0);
    CChunkRect item = ItemOf(piece);
    struct Case {
        const char* name;
        bool selected;
        uint32_t state;
    } cases[] = {
        {"plain", false, 0},
        {"selected", true, kStateSelected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches set the selection, so no case depends on the one before it.
        if (c.selected)
            piece.Select();
        else
            piece.Deselect();
        dc.Clear();
        PaintChunkItem(painter, piece, item, 0, 0);
        const std::vector<RecordedPrimitive> bands = dc.OfKind(RecordedPrimitive::Polygon);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0].brush, painter.GetStateColour(beam->GetVoice(), c.state, 0));
    }
    // If the plain and selected colours were equal, the table above could not tell its cases
    // apart.
    EXPECT_NE(painter.GetStateColour(beam->GetVoice(), 0, 0),
              painter.GetStateColour(beam->GetVoice(), kStateSelected, 0));
}

TEST_F(BeamDrawing, BeamRoutineFillsOneBandPerLineStackedFromTheStart)
{
    dc.Clear();
    // The shift by eight bits turns a staff position into its fine form, with 256 units to a
    // position. The 375 between two beams is thus a little under one and a half positions, which
    // would be 384.
    const int32_t start = (kPosOwnStaff | 0x8004) << 8;
    painter.DrawBeams(2, 1000, 0, 0, 0, 1000, start, false, false);
    const std::vector<RecordedPrimitive> bands = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(bands.size(), 2u);
    // Level beams: the first hangs from the start, the second 375 lower.
    EXPECT_EQ(bands[0].points[0].y, painter.YOfFinePosition(start));
    EXPECT_EQ(bands[1].points[0].y, painter.YOfFinePosition(start - 375));
    EXPECT_EQ(bands[0].points[1].x - bands[0].points[0].x, painter.DeviceLength(1000));
    // Nothing for an empty stretch or no length.
    dc.Clear();
    // The first call starts and ends at 500; the second covers 0 to 1000 but has a total length of
    // 0. Either is enough to draw nothing.
    painter.DrawBeams(2, 1000, 0, 0, 500, 500, start, false, false);
    painter.DrawBeams(2, 0, 0, 0, 0, 1000, start, false, false);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Polygon).empty());
}

TEST_F(BeamDrawing, HeightsAtTheEndsOfTheRangeStillDrawEveryBand)
{
    // Heights a damaged file holds: the bands step past the range without overflowing.
    struct Case {
        const char* name;
        int32_t start;
        int32_t rise;
        bool upward;
    };
    // The third band lies two steps of 375 from the first, so a start only 100 from the limit
    // would leave the 32-bit range: INT32_MIN + 100 - 750 does not fit. In the last case the rise
    // alone brings the right end to INT32_MIN + 100 before a band is stepped.
    const Case cases[] = {
        {"bottom of the range, lines stepping down", INT32_MIN + 100, 0, false},
        {"top of the range, lines stepping up", INT32_MAX - 100, 0, true},
        {"a rise that ends at the bottom", INT32_MIN + 500, -400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dc.Clear();
        painter.DrawBeams(3, 1000, c.rise, 0, 0, 1000, c.start, c.upward, false);
        EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 3u);
    }
}

TEST_F(BeamDrawing, TablatureBeamsAreLevelAndFollowPrintNoteValues)
{
    CMeasure* measure = grid.Measure(0, 0);
    CClefChunk* clef = InsertClefUndoable(nullptr, measure, 0, grid.doc.NewObjectId());
    // Clef kind 11 turns the measure into tablature; the assertion below stops the test if it does
    // not.
    clef->ChangeKindUndoable(nullptr, 11);
    measure->SetStartClef(clef);
    ASSERT_TRUE(measure->IsTablature());
    CStemChunk* a = PutStem(grid, measure, 4000, kEighth, {0x8002});
    CStemChunk* b = PutStem(grid, measure, 12000, kEighth, {0x8006});
    CBeamChunkData* beam = Beam(grid.Staff(0), {a, b});
    // Stores an end height four positions above the start (0x400 = 4 x 256). The expected call
    // still has a rise of 0, so the piece has to ignore the stored slope on tablature.
    beam->SetEndHeight(beam->GetStartHeight() + 0x400);
    beam->LayoutMeasureChunks();
    CBeamChunk& piece = *beam->GetBeamPiece(0);
    CChunkRect item = ItemOf(piece);
    // Up stems: level three steps above the top line, drawn small.
    const int32_t level = (measure->GetLineBase() + 2 * measure->GetLineCount() + 3) * 256;
    const int32_t xa = a->GetDrawX(-1);
    const int32_t xb = b->GetDrawX(-1);
    ExpectSame([&] { PaintChunkItem(painter, piece, item, 0, 0); },
               [&] { painter.DrawBeams(1, beam->GetTotalLength(), 0, xa, xa, xb, level, false, true); });

    IPropertiesOwner settings;
    settings.BeginSettingSet(false);
    // The piece looks up this bool to decide whether note values on tablature are printed. With it
    // false, painting records nothing unless the flags contain 8.
    settings.DefineBool(72, false, false);
    grid.doc.SetApplicationSettings(&settings);
    dc.Clear();
    PaintChunkItem(painter, piece, item, 0, 0);
    EXPECT_TRUE(dc.Primitives().empty()) << "values not printed";
    PaintChunkItem(painter, piece, item, 8, 0);
    const std::vector<RecordedPrimitive> shown = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_FALSE(shown.empty()) << "shown on screen when asked for";
    EXPECT_EQ(shown[0].brush, painter.GetStateColour(beam->GetVoice(), 8 | kStateHidden, 0)) << "as hidden";
    // The document belongs to the fixture and outlives the local settings, so it must let go of
    // them before the test ends.
    grid.doc.SetApplicationSettings(nullptr);
}


// ------------------------------------------------------------ tuplets

class TupletDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // The piece's drawing against the bracket the direct call draws: the
    // same primitives, points, clips and texts.
    void ExpectSameBracket(CTupletChunk& piece, CChunkRect& item, const std::function<void()>& direct)
    {
        dc.Clear();
        PaintChunkItem(painter, piece, item, 0, 0);
        const std::vector<RecordedPrimitive> drawn = dc.Primitives();
        dc.Clear();
        direct();
        ASSERT_FALSE(drawn.empty());
        // The counts are asserted, not just expected, because the loop indexes both recordings
        // with one size.
        ASSERT_EQ(dc.Primitives().size(), drawn.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(dc.Primitives()[i].kind, drawn[i].kind);
            EXPECT_EQ(dc.Primitives()[i].points, drawn[i].points);
            EXPECT_EQ(dc.Primitives()[i].clip, drawn[i].clip);
            EXPECT_EQ(dc.Primitives()[i].text, drawn[i].text);
        }
    }
};

TEST_F(TupletDrawing, FlatBracketBelowHasHooksUpAndTheNumberUnder)
{
    dc.Clear();
    painter.DrawTupletBracket(1000, 0x087FF700, 1000, 3000, 3000, 0x087FF700, "3", 0, false, false);
    const auto& drawn = dc.Primitives();
    ASSERT_GE(drawn.size(), 2u);
    const auto polygon = std::find_if(drawn.begin(), drawn.end(), [](const RecordedPrimitive& p) {
        return p.kind == RecordedPrimitive::Polygon;
    });
    ASSERT_NE(drawn.end(), polygon);
    // The line and both hooks form one outline of eight points. The first three run from the tip
    // of the left hook to its corner and along to the right corner.
    ASSERT_EQ(8u, polygon->points.size());
    const int o = painter.YOfFinePosition(0x087FF700);
    // A hook is 512 fine units long, which is two positions. Taking the difference of two
    // converted heights gives it the rounding of the drawing, and o - h lies above the line
    // because device y grows downward.
    const int h = o - painter.YOfFinePosition(0x087FF700 + 512);
    EXPECT_EQ((DevicePoint{painter.DeviceX(1000), o - h}), polygon->points[0]);
    EXPECT_EQ((DevicePoint{painter.DeviceX(1000), o}), polygon->points[1]);
    EXPECT_EQ((DevicePoint{painter.DeviceX(3000), o}), polygon->points[2]);
    const auto text = std::find_if(drawn.begin(), drawn.end(), [](const RecordedPrimitive& p) {
        return p.kind == RecordedPrimitive::Text;
    });
    ASSERT_NE(drawn.end(), text);
    EXPECT_EQ("3", text->text);
    EXPECT_EQ(o + painter.StaffSpace() / 2, text->At().y);
    EXPECT_EQ((painter.DeviceX(1000) + painter.DeviceX(3000)) / 2, text->At().x);
}

TEST_F(TupletDrawing, AHeightAtTheTopOfTheRangeStillDrawsItsBracket)
{
    // A stored bracket height whose hook reaches past the range.
    dc.Clear();
    // The hook's tip lies 512 above the bracket, which is 412 past INT32_MAX here; the polygon
    // must be recorded all the same.
    painter.DrawTupletBracket(1000, INT32_MAX - 100, 1000, 3000, 3000, INT32_MAX - 100, "3", 0, false, false);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 1u);
}

TEST_F(TupletDrawing, AboveTheHooksPointDownAndStyleNoneDrawsOnlyTheNumber)
{
    dc.Clear();
    painter.DrawTupletBracket(1000, 0x08801000, 1000, 3000, 3000, 0x08801000, "5", 1, false, false);
    const int o = painter.YOfFinePosition(0x08801000);
    const int h = o - painter.YOfFinePosition(0x08801000 + 512);
    const auto& drawn = dc.Primitives();
    const auto polygon = std::find_if(drawn.begin(), drawn.end(), [](const RecordedPrimitive& p) {
        return p.kind == RecordedPrimitive::Polygon;
    });
    ASSERT_NE(drawn.end(), polygon);
    // This bracket lies higher than the one in the flat test (0x08801000 against 0x087FF700), and
    // its hook tips are now at o + h, below the line.
    EXPECT_EQ(o + h, polygon->points[0].y);

    dc.Clear();
    painter.DrawTupletBracket(1000, 0x08801000, 1000, 3000, 3000, 0x08801000, "5", 3, false, false);
    for (const RecordedPrimitive& p : dc.Primitives())
        EXPECT_NE(RecordedPrimitive::Polygon, p.kind);
    const auto text = std::find_if(dc.Primitives().begin(), dc.Primitives().end(),
                                   [](const RecordedPrimitive& p) { return p.kind == RecordedPrimitive::Text; });
    ASSERT_NE(dc.Primitives().end(), text);
    // The number mirrors the bracket below the staff: half a space above the line here, half a
    // space under it there.
    EXPECT_EQ(o - painter.StaffSpace() / 2, text->At().y);
}

TEST_F(TupletDrawing, PieceDrawsTheWholeBracketClippedToItself)
{
    CSymbolFixture grid(1, 2);
    CMeasure* first = grid.Measure(0, 0);
    CMeasure* second = grid.Measure(1, 0);
    CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, first, 20000, second, 6000);
    // Called after the tuplet is created and before its pieces are counted, so that the staff has
    // its long symbols up to date.
    grid.Staff(0)->UpdateLongChunkData();
    tuplet->SetRatio(5, 4, "5");
    ASSERT_EQ(2, tuplet->GetPieceCount());
    auto* piece = static_cast<CTupletChunk*>(tuplet->GetPieces()[0]);
    const int32_t origin = 500;
    CChunkRect item;
    item.Set(piece, origin + piece->GetStartX(), 0, origin + piece->GetEndX(), 0, origin);

    const int32_t left = origin + piece->GetStartX();
    const int32_t right = origin + piece->GetEndX();
    ExpectSameBracket(*piece, item, [&] {
        // As the first piece starts the bracket, its left edge is passed both as bracket start and
        // as clip start. The clip ends at the piece, but the bracket goes on: a right edge of 9500
        // with 6000 after it and an extension of 600 puts the end at 16100.
        painter.DrawTupletBracket(left, tuplet->GetBracketHeight(0), left, right,
                                  right + piece->GetLengthAfter() + tuplet->GetEndExtension(piece->GetSpace()),
                                  tuplet->GetBracketHeight(0), "5", 0, false, false);
    });
}

// Every piece sees the bracket end its end extension past the end marker,
// where the last piece draws it: a bracket split over two lines ends alike
// on both, and one on a single line reaches past its last member.
TEST_F(TupletDrawing, EveryPieceEndsTheBracketPastTheEndMarker)
{
    CSymbolFixture grid(1, 2);
    CTupletChunkData* split = CreateTupletUndoable(nullptr, grid.Measure(0, 0), 20000, grid.Measure(1, 0), 6000);
    CTupletChunkData* single = CreateTupletUndoable(nullptr, grid.Measure(1, 0), 12000, grid.Measure(1, 0), 26000);
    grid.Staff(0)->UpdateLongChunkData();
    ASSERT_EQ(2, split->GetPieceCount());
    ASSERT_EQ(1, single->GetPieceCount());
    struct PieceCase {
        const char* name;
        CTupletChunkData* tuplet;
        int piece;
        bool last;
    };
    const PieceCase cases[] = {
        {"the first of two", split, 0, false},
        {"the last of two", split, 1, true},
        {"a bracket on one line", single, 0, true},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* piece = static_cast<CTupletChunk*>(c.tuplet->GetPieces()[static_cast<std::size_t>(c.piece)]);
        const int32_t origin = 400;
        CChunkRect item;
        item.Set(piece, origin + piece->GetStartX(), 0, origin + piece->GetEndX(), 0, origin);
        const int32_t extension = c.tuplet->GetEndExtension(piece->GetSpace());
        const int32_t left = origin + piece->GetStartX();
        // Steps back to where the whole bracket starts, which for the last of two pieces lies left
        // of its own edge; the total length is then counted from there.
        const int32_t start = left - piece->GetLengthBefore();
        const int32_t end = start + c.tuplet->GetTotalLength() + extension;
        // Only the last piece widens its clip by the extension, because the bracket's tail is
        // drawn there. The first of two stops at its own edge, although the end passed to the
        // painter includes the extension as well.
        const int32_t right = origin + piece->GetEndX() + (c.last ? extension : 0);
        ExpectSameBracket(*piece, item, [&] {
            painter.DrawTupletBracket(start, c.tuplet->GetBracketHeight(0), left, right, end,
                                      c.tuplet->GetBracketHeight(0), c.tuplet->GetLabel(), 0, false, false);
        });
    }
}

// Every bracket style of the document, with the number inside the bracket
// or not: the beamed and round styles slope to the end height, the others
// stay at the start height.
TEST_F(TupletDrawing, TheDocumentsBracketStyleAndNumberPlacementReachTheBracket)
{
    // The first of two pieces: it draws the whole bracket, clipped to itself.
    CSymbolFixture grid(1, 2);
    CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, grid.Measure(0, 0), 20000, grid.Measure(1, 0), 6000);
    grid.Staff(0)->UpdateLongChunkData();
    ASSERT_EQ(2, tuplet->GetPieceCount());
    // The heights differ by 0x800, so a style that slopes cannot pass for one that stays level:
    // the right end is 0x08801800 for beamed and round and 0x08801000 for the others.
    constexpr int32_t kStartHeight = 0x08801000;
    constexpr int32_t kEndHeight = 0x08801800;
    tuplet->SetBracketHeight(0, kStartHeight);
    tuplet->SetBracketHeight(1, kEndHeight);
    auto* piece = static_cast<CTupletChunk*>(tuplet->GetPieces()[0]);
    const int32_t origin = 300;
    CChunkRect item;
    item.Set(piece, origin + piece->GetStartX(), 0, origin + piece->GetEndX(), 0, origin);
    const int32_t left = origin + piece->GetStartX();
    const int32_t right = origin + piece->GetEndX();
    const int32_t reach = right + piece->GetLengthAfter() + tuplet->GetEndExtension(piece->GetSpace());
    struct Case {
        const char* name;
        int style;
        bool inside;
        int32_t endHeight;
    } cases[] = {
        {"flat", CTupletChunkData::kFlat, false, kStartHeight},
        {"beamed", CTupletChunkData::kBeamed, false, kEndHeight},
        {"round", CTupletChunkData::kRound, false, kEndHeight},
        {"none", CTupletChunkData::kNone, false, kStartHeight},
        {"flat, number inside", CTupletChunkData::kFlat, true, kStartHeight},
        {"beamed, number inside", CTupletChunkData::kBeamed, true, kEndHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The piece reads both preferences from the document when asked, so the same piece and
        // item serve every case without a new layout.
        grid.doc.SetPrefInt(8208, c.style);
        grid.doc.SetPrefBool(8209, c.inside);
        EXPECT_EQ(piece->GetBracketStyle(), c.style);
        EXPECT_EQ(piece->GetRightEndHeight(), c.endHeight);
        ExpectSameBracket(*piece, item, [&] {
            painter.DrawTupletBracket(left, kStartHeight, left, right, reach, c.endHeight, "3", c.style, false,
                                      c.inside);
        });
    }
}

TEST_F(TupletDrawing, TablatureTupletsOnlyAsHiddenSymbolsWhenSwitchedOff)
{
    CSymbolFixture grid(1, 1);
    CMeasure* bar = grid.Measure(0, 0);
    bar->SetStartClefKindUndoable(nullptr, 11);
    ASSERT_TRUE(bar->IsTablature());
    CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, bar, 2000, bar, 9000);
    grid.Staff(0)->UpdateLongChunkData();
    auto* piece = static_cast<CTupletChunk*>(tuplet->GetPieces()[0]);
    // A tablature staff reaches 9/16 of a space past the last member, not 9/8.
    EXPECT_EQ(342 + 171, tuplet->GetEndExtension(609));
    CChunkRect item;
    item.Set(piece, piece->GetStartX(), 0, piece->GetEndX(), 0, 0);

    IPropertiesOwner application;
    application.BeginPrefSet(false);
    application.DefineBool(72, false, false);
    grid.doc.SetApplicationSettings(&application);
    const auto drawnWith = [&](uint32_t flags) {
        dc.Clear();
        PaintChunkItem(painter, *piece, item, flags, 0);
        return !dc.Primitives().empty();
    };
    EXPECT_FALSE(drawnWith(0));
    EXPECT_TRUE(drawnWith(0x08));
    // Starts drawing again with the last argument true; in this mode flag 0x08 no longer brings
    // out the switched-off tuplet. The staff geometry is selected again after the restart.
    painter.BeginDrawing(&dc, false, true);
    painter.SelectStaffGeometry(&staffMarkers[0]);
    EXPECT_FALSE(drawnWith(0x08));

    // Still in the mode begun above: once the setting is on, the tuplet is drawn there without a
    // flag.
    application.SetPrefBool(72, true);
    EXPECT_TRUE(drawnWith(0));
    // The settings are declared after the grid and destroyed before it, so the document has to let
    // go of them first.
    grid.doc.SetApplicationSettings(nullptr);
}

} // namespace
