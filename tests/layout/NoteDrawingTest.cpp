// Notes, stems, rests in columns and ledger lines draw through the score
// painter: each painter must leave the same primitives on the recording
// device as the painter calls it stands for.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/Staff.h"
#include "score/symbols/Beam.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/StemFixture.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// A head word holds a staff code in its high bits and a position in its low sixteen. Position
// 0x8000 is the bottom line of the staff and each step up adds one, so even positions are lines
// and odd ones spaces: 0x8004 is the third line, 0x8008 the top one.
constexpr int32_t kOwn = 0x80000;
constexpr int32_t kBelow = 0x10000;

// Both sides of a comparison go through the same painter and the same recording device, so a
// drawing has to be copied out before the next one starts. The stem fixture supplies the measure
// and builds the chunks; the painter fixture supplies the painter, the device and the pool of
// display items.
class StemDrawing : public PainterTest, protected CStemFixture {
protected:
    // Passed as the voice, this makes ExpectSameDrawing push no colour. It suits symbols that draw
    // in the colour already set and direct calls that push colours of their own.
    static constexpr int kCurrentColour = -2;

    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // What the stem drew against what the direct calls draw.
    // With voice -2 the direct calls draw in the colour as it stands.
    void ExpectSameDrawing(const std::function<void()>& symbol, const std::function<void()>& direct,
                           uint32_t flags = 0, int voice = 0)
    {
        // The device collects primitives until it is cleared, so anything left from an earlier
        // drawing would be counted as the symbol's.
        dc.Clear();
        symbol();
        // These are copies on purpose: the clear before the direct calls empties the device that
        // recorded them.
        const std::vector<RecordedPrimitive> drawn = dc.Primitives();
        const std::vector<int> drawnGlyphs = dc.GlyphsDrawn();
        dc.Clear();
        // A symbol sets the colour of its state and voice itself, while bare painter calls do not,
        // so the expected side has to set it here. The pop below runs under the same condition to
        // keep the colour stack balanced.
        if (voice != kCurrentColour)
            painter.PushStateColour(flags, voice);
        direct();
        if (voice != kCurrentColour)
            painter.PopColour(1);
        // Two empty drawings would compare equal and prove nothing. Tests that expect no output
        // therefore check the device directly instead of calling this helper.
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawnGlyphs, dc.GlyphsDrawn());
        // The loop indexes both lists by the same number, so a difference in length has to end the
        // comparison here.
        ASSERT_EQ(drawn.size(), dc.Primitives().size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, dc.Primitives()[i].kind) << i;
            EXPECT_EQ(drawn[i].At(), dc.Primitives()[i].At()) << i;
            EXPECT_EQ(drawn[i].rect, dc.Primitives()[i].rect) << i;
            EXPECT_EQ(drawn[i].brush, dc.Primitives()[i].brush) << i;
            EXPECT_EQ(drawn[i].textColour, dc.Primitives()[i].textColour) << i;
        }
    }

    // The last argument of Set is the reference x, which here equals the left edge. Top and bottom
    // stay zero because the tests using this item expect positions that come from head words, not
    // from the item's height.
    static CChunkRect Item(CChunk* chunk, int32_t left)
    {
        CChunkRect item;
        item.Set(chunk, left, 0, left + 300, 0, left);
        return item;
    }

    // A head is 9/8 of a line spacing wide. The divisions truncate in this order: a spacing of 609
    // gives 5481 / 8 = 685, then 685 / 2 = 342.
    int32_t HalfHead() const { return 9 * measure->GetDisplayLineSpacing() / 8 / 2; }

    // Returns the primitives by value, so two results can be held side by side although each call
    // clears the device.
    std::vector<RecordedPrimitive> Drawn(const std::function<void()>& draw)
    {
        dc.Clear();
        draw();
        return dc.Primitives();
    }

    // Reduces a drawing to its fill colours, so that the same symbols painted in two states can be
    // compared by colour alone.
    static std::vector<COLORREF> Brushes(const std::vector<RecordedPrimitive>& primitives)
    {
        std::vector<COLORREF> brushes;
        for (const RecordedPrimitive& primitive : primitives)
            brushes.push_back(primitive.brush);
        return brushes;
    }

    // A display item for the stem's ledger lines, at x.
    void Show(CStemChunk* stem, int32_t x)
    {
        // PaintLedgerLines is given no item, so the x has to reach it through a display item
        // registered with the stem. The item lives in the fixture's shared pool and the stem is
        // told its index.
        const int32_t index = rects.Take();
        rects[index].Set(stem, x, 0, x + 300, 0, x);
        stem->AddDisplayItem(&rects, index);
    }
};

TEST_F(StemDrawing, AnEighthWithAStaccatoAbove)
{
    CStemChunk* stem = AddStem(4000, 5, 0, {kOwn | 0x8002});
    CStemArticulations marks = stem->GetArticulations();
    // The negative sign puts the staccato above the chord.
    marks.SetSigned(CStemArticulations::kStaccato, -1);
    stem->SetArticulations(marks);
    CChunkRect item = Item(stem, 2000);
    ExpectSameDrawing([&] { PaintChunkItem(painter, *stem, item, 0, 0); },
                      [&] {
                          // Stem heights count 256 to a staff step, so 1792 is seven steps. The
                          // upper limit for the marks is the top head plus 7 for the stem plus 3
                          // for clearance, 0x8002 + 10 = 0x800C, and the lower one is the bottom
                          // head less 3, 0x7FFF.
                          painter.DrawStem(2000, 5, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0, false);
                          // Left-column heads: the marks stand left of the stem
                          // line.
                          painter.DrawArticulations(2000 - HalfHead(), (kOwn | 0x8002) + 7 + 3,
                                                    (kOwn | 0x8002) - 3, marks.bytes, 0);
                      });
}

TEST_F(StemDrawing, AnUpStemStandsAtItsReferenceXRightOfItsHeads)
{
    // The stem's item spans its left-column heads: left edge one head width
    // before the stem line, which the reference x keeps.
    CStemChunk* stem = AddStem(4000, 5, 0, {kOwn | 0x8002});
    // Only here do the left edge and the reference x differ. A painter that took the left edge
    // would draw the stem a whole head width too far left. The stem carries no marks, so the
    // expected side needs no articulation call.
    CChunkRect item;
    item.Set(stem, 2000 - 2 * HalfHead(), 0, 2000, 0, 2000);
    ExpectSameDrawing(
        [&] { PaintChunkItem(painter, *stem, item, 0, 0); },
        [&] { painter.DrawStem(2000, 5, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0, false); });
}

TEST_F(StemDrawing, ADownStemWithAFermataBelow)
{
    // The height of -2048 is a down stem of eight steps. The stem now lengthens the lower side:
    // the marks' limits are 0x8005 + 3 = 0x8008 above and 0x8001 - 8 - 3 = 0x7FF6 below. With a
    // down stem the heads lie right of the stem line, hence the plus before HalfHead.
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x8001, kOwn | 0x8005}, -2048);
    stem->SetFermata(1);
    CChunkRect item = Item(stem, 2000);
    ExpectSameDrawing([&] { PaintChunkItem(painter, *stem, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 4, kOwn | 0x8001, kOwn | 0x8005, -2048, false, 0, false);
                          painter.DrawArticulations(2000 + HalfHead(), (kOwn | 0x8005) + 3,
                                                    (kOwn | 0x8001) - 8 - 3, stem->GetArticulations().bytes,
                                                    1);
                      });
}

TEST_F(StemDrawing, DotRows)
{
    // The rows are the positions where dots are expected. A head on a line has its dot in the
    // space above, so 0x8004 gives 0x8005, while a head in a space keeps its own row. The heads
    // 0x8002 and 0x8003 both lead to 0x8003, which must appear once.
    struct DotCase {
        const char* name;
        std::vector<int32_t> words;
        std::vector<int32_t> rows;
    };
    const std::vector<DotCase> cases = {
        {"heads on the third and fourth lines",
         {kOwn | 0x8004, kOwn | 0x8006},
         {kOwn | 0x8005, kOwn | 0x8007}},
        {"a line and the space above it", {kOwn | 0x8002, kOwn | 0x8003}, {kOwn | 0x8003}},
        {"two spaces", {kOwn | 0x8001, kOwn | 0x8003}, {kOwn | 0x8001, kOwn | 0x8003}},
    };
    int32_t x = 4000;
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, 3, 2, c.words, -1792);
        // Each case gets a column of its own in the measure. The drawing does not depend on it,
        // since every item is placed at 2000.
        x += 3000;
        CChunkRect item = Item(stem, 2000);
        const int32_t s = measure->GetDisplayLineSpacing();
        // Down stems with a second put a head in the left column only; the
        // right column has heads in every case here.
        ExpectSameDrawing(
            [&] { PaintChunkItem(painter, *stem, item, 0, 0); },
            [&] {
                painter.DrawStem(2000, 3, c.words.front(), c.words.back(), -1792, false, 0, false);
                painter.DrawArticulations(2000 + (stem->HasLeftColumnHeads() ? -HalfHead() : HalfHead()),
                                          c.words.back() + 3, c.words.front() - 7 - 3,
                                          stem->GetArticulations().bytes, 0);
                // The dots start one and three quarter line spacings right of the stem. With a
                // spacing of 609 that is 3 * 609 / 4 + 609 = 1065, so x is 3065. The 2 is the
                // number of dots given to AddStem.
                painter.DrawDots(2000 + 3 * s / 4 + s, 2, c.rows);
            });
    }
}

TEST_F(StemDrawing, SelectedAndHiddenStemsDrawInTheirState)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x8002});
    stem->Select();
    stem->SetHidden(true);
    CChunkRect item = Item(stem, 2000);
    // The paint call passes no state flags, so the selected and hidden state can only come from
    // the stem itself. The expected side has to push both flags together with the stem's voice
    // slot.
    ExpectSameDrawing([&] { PaintChunkItem(painter, *stem, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 4, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0, false);
                          painter.DrawArticulations(2000 - HalfHead(), (kOwn | 0x8002) + 7 + 3,
                                                    (kOwn | 0x8002) - 3, stem->GetArticulations().bytes, 0);
                      },
                      kStateSelected | kStateHidden, stem->GetVoiceSlot());
}

TEST_F(StemDrawing, AWholeNoteDrawsNoStemLine)
{
    CStemChunk* stem = AddStem(4000, 2, 0, {kOwn | 0x8002});
    CChunkRect item = Item(stem, 2000);
    dc.Clear();
    // An extra argument of 0 leaves the heads to be painted as chunks of their own, so a whole
    // note without marks records nothing at all.
    PaintChunkItem(painter, *stem, item, 0, 0);
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(StemDrawing, NothingInAnArticulationLayer)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x8002});
    CChunkRect item = Item(stem, 2000);
    // A layer can be asked for in two ways, by the pass in the last argument or by the flags of
    // the item. Both have to suppress the drawing, so each is tried with the other left at zero.
    for (int32_t layer : {0x200, 0x400}) {
        dc.Clear();
        PaintChunkItem(painter, *stem, item, 0, layer);
        EXPECT_TRUE(dc.Primitives().empty()) << layer;
        // The items of the layers above and below (hit tests only) draw nothing
        // either.
        CChunkRect layerItem = Item(stem, 2000);
        layerItem.SetFlags(static_cast<uint32_t>(layer));
        dc.Clear();
        PaintChunkItem(painter, *stem, layerItem, 0, 0);
        EXPECT_TRUE(dc.Primitives().empty()) << layer;
    }
}

TEST_F(StemDrawing, LedgerLinesFromTheColumnExtents)
{
    // The heads 0x7FFC and 0x7FFD are a second apart and cannot share a column. The up stem keeps
    // 0x7FFC and 0x800C on the left and moves 0x7FFD to the right.
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x7FFC, kOwn | 0x7FFD, kOwn | 0x800C});
    CChunkRect::Pool& pool = rects;
    // Without a display item nothing is drawn.
    dc.Clear();
    PaintLedgerLines(painter, *stem, 0);
    EXPECT_TRUE(dc.Primitives().empty());

    const int32_t index = pool.Take();
    pool[index].Set(stem, 2500, 0, 2800, 0, 2500);
    stem->AddDisplayItem(&pool, index);
    ExpectSameDrawing(
        [&] { PaintLedgerLines(painter, *stem, 0); },
        [&] { painter.DrawLedgerLines(2500, 0x7FFC, 0x800C, 0x7FFD, 0x7FFD, 0, 0x8000, 0x8008); }, 0,
        kCurrentColour);
}

// ---------------------------------------------------------------- cross-staff
// connectors

// An unbeamed chord wholly on a neighbouring staff is joined to the drawn
// chunks before and after it in its voice that stand on their own staff.
TEST_F(StemDrawing, CrossStaffChordsAreJoinedToTheirVoice)
{
    constexpr int32_t kAbove = 0x200000;
    constexpr uint32_t kConnectorStyle = 8248;
    // The first three words place the chord and its neighbours on their staves. Style 0 asks for
    // solid lines and 1 for dashed ones, and the last two fields say which neighbours the chord
    // must be joined to.
    struct ConnectorCase {
        const char* name;
        int32_t chord;
        int32_t before;
        int32_t after;
        bool afterDrawn;
        bool beamed;
        int style;
        bool joinBefore;
        bool joinAfter;
    };
    const std::vector<ConnectorCase> cases = {
        {"heads below, solid", kBelow | 0x8004, kOwn | 0x8002, kOwn | 0x8006, true, false, 0, true, true},
        {"heads above, dotted", kAbove | 0x8002, kOwn | 0x8008, kOwn | 0x8004, true, false, 1, true, true},
        {"a chord on its own staff", kOwn | 0x8004, kOwn | 0x8002, kOwn | 0x8006, true, false, 0, false,
         false},
        {"a neighbour on the other staff", kBelow | 0x8004, kBelow | 0x8002, kOwn | 0x8006, true, false, 0,
         false, true},
        {"a neighbour not drawn", kAbove | 0x8004, kOwn | 0x8002, kOwn | 0x8006, false, false, 0, true,
         false},
        {"a beamed chord", kBelow | 0x8004, kOwn | 0x8002, kOwn | 0x8006, true, true, 0, false, false},
    };
    for (const ConnectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pool outlives the chunks that hand their items back.
        CChunkRect::Pool pool;
        CSymbolFixture voice{1, 1};
        // The line style is a preference of the document, so each case builds its own score and
        // sets the style before anything is painted.
        voice.doc.SetPrefInt(kConnectorStyle, c.style);
        CMeasure* bar = voice.Measure(0, 0);
        // The raw stem pointer is taken before the owning pointer is handed to AddMember, because
        // the head is added and the stem returned after that.
        const auto addStem = [&](int32_t x, int32_t word) {
            CVerticalEventChunk* column = voice.AddColumn(bar, x);
            std::unique_ptr<CDurationChunk> member =
                std::make_unique<CStemChunk>(voice.doc.NewObjectId(), 5, 0);
            auto* stem = static_cast<CStemChunk*>(member.get());
            EXPECT_TRUE(column->AddMember(member, 0));
            auto head = std::make_unique<CNoteChunk>(voice.doc.NewObjectId(), word, 0);
            EXPECT_TRUE(stem->AddNote(head.release()));
            return stem;
        };
        // Unlike Item, this fills in the real top and bottom of the stem, since the ends of the
        // connecting lines are worked out from the vertical extent of the items.
        const auto show = [&](CStemChunk* stem, int32_t left) {
            const int32_t index = pool.Take();
            pool[index].Set(stem, left, stem->GetTop(), left + 300, stem->GetBottom(), left);
            stem->AddDisplayItem(&pool, index);
            return index;
        };
        CStemChunk* before = addStem(4000, c.before);
        CStemChunk* chord = addStem(12000, c.chord);
        CStemChunk* after = addStem(20000, c.after);
        const int32_t beforeItem = show(before, 1000);
        const int32_t chordItem = show(chord, 3000);
        // The -1 marks a neighbour without a display item. It is never used as an index, because
        // the one case that leaves the item out also expects no join after the chord.
        const int32_t afterItem = c.afterDrawn ? show(after, 5000) : -1;
        // The staff is given the beam data first, and the raw pointer then ties the chord and the
        // chunk before it to the same beam. The chord still stands on the other staff, so only the
        // beam can keep the connectors away.
        if (c.beamed) {
            std::unique_ptr<CLongChunkData> beam =
                CreateLongChunkDataForTag(CBeamChunkData::kTag, voice.doc.NewObjectId(), 0);
            auto* raw = static_cast<CBeamChunkData*>(beam.get());
            ASSERT_TRUE(voice.Staff(0)->AddLongChunkData(beam.release()));
            ASSERT_TRUE(chord->SetBeam(raw));
            ASSERT_TRUE(before->SetBeam(raw));
        }

        dc.Clear();
        PaintChunkItem(painter, *chord, pool[chordItem], 0, 0);
        // Painting the chord may leave other primitives too, so only the polylines are taken for
        // the comparison.
        const std::vector<RecordedPrimitive> drawn = dc.OfKind(RecordedPrimitive::Polyline);

        // Positions grow upwards; the lines stand two steps clear of the chunks.
        const bool above = StaffCodeOf(c.chord) == kAbove;
        // At 256 to a step, 512 is the clearance of two steps. It is added above the top and taken
        // off below the bottom.
        const auto upper = [&](int32_t index) { return pool[index].TopWord() + 512; };
        const auto lower = [&](int32_t index) { return pool[index].BottomWord() - 512; };
        const bool dashed = c.style != 0;
        dc.Clear();
        // The lines run through the gap between the staves. For a chord above, they leave the
        // upper side of the neighbour and reach the lower side of the chord; for a chord below,
        // the sides are exchanged. In x they go from the right edge of the earlier item to the
        // left edge of the later one.
        if (c.joinBefore)
            painter.DrawConnectingLine(pool[beforeItem].Right(),
                                       above ? upper(beforeItem) : lower(beforeItem), pool[chordItem].Left(),
                                       above ? lower(chordItem) : upper(chordItem), dashed, 0, 0);
        if (c.joinAfter)
            painter.DrawConnectingLine(pool[chordItem].Right(), above ? lower(chordItem) : upper(chordItem),
                                       pool[afterItem].Left(), above ? upper(afterItem) : lower(afterItem),
                                       dashed, 0, 0);
        const std::vector<RecordedPrimitive> expected = dc.OfKind(RecordedPrimitive::Polyline);
        // Guards the expected side itself: painter calls that recorded no polyline would otherwise
        // match a chord that drew no connector.
        EXPECT_EQ(expected.empty(), !c.joinBefore && !c.joinAfter);
        // Two joins drawn as one unbroken line each would give two polylines, so more than two
        // shows that the lines are split into dashes.
        if (dashed && c.joinBefore) {
            EXPECT_GT(expected.size(), 2u);
        }
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].points, expected[i].points) << i;
            EXPECT_EQ(drawn[i].pen, expected[i].pen) << i;
        }
    }
}

// ---------------------------------------------------------------- note heads

TEST_F(StemDrawing, HeadsWithTheirAccidentals)
{
    struct HeadCase {
        const char* name;
        int code;
        int32_t height; // negative: a down stem
        bool grace;
        int32_t word;
        int accidental;
        int accidentalOffset; // quarter head widths
        int stemOffset;       // quarter head widths
        int headKind;
    };
    const std::vector<HeadCase> cases = {
        {"a sharp before an up stem's head", 4, 1792, false, kOwn | 0x8002, kAccidentalSharp, -4, 0, 0},
        {"a flat before a down stem's head, stem moved", 3, -1792, false, kOwn | 0x8006, kAccidentalFlat, -2,
         2, 2},
        {"a grace head with a natural", 5, 1792, true, kOwn | 0x8003, kAccidentalNatural, -4, 0, 0},
        {"a head without an accidental", 4, -1792, false, kOwn | 0x8001, kAccidentalNone, 0, 0, 1},
    };
    int32_t x = 4000;
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stem starts without heads so that the one head can be added with its accidental. The
        // grace flag is set on the column before the heads are arranged.
        CStemChunk* stem = AddStem(x, c.code, 0, {}, c.height);
        x += 3000;
        stem->GetVerticalEvent()->SetGrace(c.grace);
        CNoteChunk* head = AddHead(stem, c.word, c.accidental);
        stem->ArrangeNoteHeads();
        // The column's voice layout sets the offset after the heads are arranged.
        stem->SetHorizontalOffset(c.stemOffset);
        head->SetAccidentalOffset(c.accidentalOffset);
        head->SetHeadKind(c.headKind);
        ASSERT_EQ(head->IsGrace(), c.grace);

        // Up stems put the head in the left column, so the stem stands at its
        // right.
        const bool up = c.height > 0;
        const int32_t s = measure->GetDisplayLineSpacing();
        // A grace head is half as wide as a normal one, and both offsets below count in quarters
        // of this width.
        const int32_t width = c.grace ? 9 * s / 16 : 9 * s / 8;
        // With a spacing of 609 a normal head is 685 wide. The sharp case has its column at 2000 -
        // 685 = 1315 and the accidental a full width before it, at 630. The flat case moves the
        // column by 685 * 2 / 4 = 342 to 1658, and the accidental by as much again to 1316.
        const int32_t columnX = 2000 - width * c.stemOffset / 4 - (up ? width : 0);
        const int32_t accidentalX = columnX + width * c.accidentalOffset / 4;
        CChunkRect item = Item(head, 2000);
        // The head is expected at the item's own x whatever the stem offset is; the offset enters
        // only into the x of the accidental.
        ExpectSameDrawing([&] { PaintChunkItem(painter, *head, item, 0, 0); },
                          [&] {
                              if (c.grace)
                                  painter.DrawGraceNote(2000, c.word, up);
                              else
                                  painter.DrawNote(2000, c.code, c.word, up, c.headKind);
                              if (c.accidental != kAccidentalNone && c.grace)
                                  painter.DrawGraceAccidental(accidentalX, c.word, c.accidental);
                              else if (c.accidental != kAccidentalNone)
                                  painter.DrawNoteAccidental(accidentalX, c.word, c.accidental);
                          },
                          0, head->GetVoice());
    }
}

TEST_F(StemDrawing, AHeadDrawsNothingInItsAccidentalLayerOrWithoutAStem)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {});
    CNoteChunk* head = AddHead(stem, kOwn | 0x8002, kAccidentalSharp);
    stem->ArrangeNoteHeads();
    CChunkRect item = Item(head, 2000);
    // Shows first that this head does draw in the ordinary pass, so the empty results below come
    // from the layer and not from a head that never draws.
    EXPECT_FALSE(Drawn([&] { PaintChunkItem(painter, *head, item, 0, 0); }).empty());
    // The accidental's own item, by the pass or by its flags, serves hit tests
    // only.
    EXPECT_TRUE(
        Drawn([&] { PaintChunkItem(painter, *head, item, 0, CNoteChunk::kAccidentalLayer); }).empty());
    CChunkRect accidentalItem = Item(head, 2000);
    accidentalItem.SetFlags(CNoteChunk::kAccidentalLayer);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, *head, accidentalItem, 0, 0); }).empty());

    // This head is never added to a stem, so it has no duration or stem direction to draw by, and
    // painting it must do nothing.
    CNoteChunk loose(grid.doc.NewObjectId(), kOwn | 0x8002, kAccidentalSharp);
    CChunkRect looseItem = Item(&loose, 2000);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, loose, looseItem, 0, 0); }).empty());
}

TEST_F(StemDrawing, AStemDrawsItsHeadsInADrawingPass)
{
    const int32_t low = kOwn | 0x8002;
    const int32_t high = kOwn | 0x8004;
    CStemChunk* stem = AddStem(4000, 4, 0, {low, high});
    CChunkRect item = Item(stem, 2000);
    // A last argument of 1 makes the stem paint its heads as well, after its line and marks and
    // from the lowest up. Each head pushes and pops its own colour inside that of the stem. The
    // heads are a third apart, so both fit in the same column and share one x.
    ExpectSameDrawing([&] { PaintChunkItem(painter, *stem, item, 0, 1); },
                      [&] {
                          painter.DrawStem(2000, 4, low, high, 1792, false, 0, false);
                          painter.DrawArticulations(2000 - HalfHead(), high + 7 + 3, low - 3,
                                                    stem->GetArticulations().bytes, 0);
                          for (const int32_t word : {low, high}) {
                              painter.PushStateColour(0, stem->GetVoiceSlot());
                              painter.DrawNote(2000, 4, word, true, 0);
                              painter.PopColour(1);
                          }
                      });
}

// ---------------------------------------------------------------- columns

TEST_F(StemDrawing, AColumnDrawsItsMembersInSlotOrderInAMemberPass)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    // The rest is added before the stem, yet the stem holds slot 0. Expecting the stem first
    // therefore tells slot order from the order of adding.
    CRestChunk* rest = grid.AddRest(column, 2, 4, 1);
    CStemChunk* stem = AddStem(0, 4, 0, {kOwn | 0x8002}, CStemChunk::kDefaultHeight, column);
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(column->GetVoiceChunk(0), stem);
    CChunkRect item = Item(column, 2000);

    // Passes whose low byte is clear leave the members to other passes.
    for (const int32_t extra : {0, 0x100, 0x200})
        EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, *column, item, 0, extra); }).empty()) << extra;

    // The members are painted with the column's item and flags, not with items of their own. They
    // set their own colours, so the comparison pushes none.
    ExpectSameDrawing([&] { PaintChunkItem(painter, *column, item, kStateSelected, 1); },
                      [&] {
                          PaintChunkItem(painter, *stem, item, kStateSelected, 1);
                          PaintChunkItem(painter, *rest, item, kStateSelected, 1);
                      },
                      0, kCurrentColour);

    // A highlighted column shows its members as the highlighted event.
    ExpectSameDrawing([&] { PaintChunkItem(painter, *column, item, kStateHighlighted, 1); },
                      [&] {
                          const uint32_t flags = kStateHighlighted | kStateHighlightedEvent;
                          PaintChunkItem(painter, *stem, item, flags, 1);
                          PaintChunkItem(painter, *rest, item, flags, 1);
                      },
                      0, kCurrentColour);
    // Painting the members with the plain highlight must give other colours. Without this check
    // the comparison above would hold even if the highlighted event flag had no effect.
    EXPECT_NE(Brushes(Drawn([&] { PaintChunkItem(painter, *column, item, kStateHighlighted, 1); })),
              Brushes(Drawn([&] {
                  PaintChunkItem(painter, *stem, item, kStateHighlighted, 1);
                  PaintChunkItem(painter, *rest, item, kStateHighlighted, 1);
              })));
}

// ---------------------------------------------------------------- ledger lines

TEST_F(StemDrawing, AColumnDrawsTheLedgerLinesOfItsStems)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    // The up stem has its head in the left column and the down stem in the right, so each expected
    // call fills one pair of extents and gives the no-lowest and no-highest values for the other.
    // The rest between them must add no lines.
    CStemChunk* first = AddStem(0, 4, 0, {kOwn | 0x7FFC}, CStemChunk::kDefaultHeight, column);
    CRestChunk* rest = grid.AddRest(column, -1, 4);
    CStemChunk* second = AddStem(0, 2, 0, {kOwn | 0x800C}, -1792, column);
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(column->GetVoiceChunk(2), second);
    Show(first, 2500);
    Show(second, 2600);
    ExpectSameDrawing([&] { PaintLedgerLines(painter, *column, 0); },
                      [&] {
                          painter.DrawLedgerLines(2500, 0x7FFC, 0x7FFC, CStemChunk::kNoLowest,
                                                  CStemChunk::kNoHighest, 0, 0x8000, 0x8008);
                          // A whole note's lines are wider.
                          painter.DrawLedgerLines(2600, CStemChunk::kNoLowest, CStemChunk::kNoHighest, 0x800C,
                                                  0x800C, 2, 0x8000, 0x8008);
                      },
                      0, kCurrentColour);
    // Rests and other chunks have none.
    EXPECT_TRUE(Drawn([&] { PaintLedgerLines(painter, *rest, 0); }).empty());
}

// The stand-in of a column on a neighbouring staff draws the ledger lines of
// the home column's heads written on that staff, whatever offset it is given.
TEST_F(StemDrawing, AStandInDrawsTheLedgerLinesOfItsStaffsHeads)
{
    constexpr int32_t kAbove = kStaffAboveCode;
    struct StandInCase {
        const char* name;
        int32_t staffCode;
        int32_t step;
    };
    const std::vector<StandInCase> cases = {
        {"on the staff above", kStaffAboveCode, 0x8010},
        {"on the staff below", kStaffBelowCode, 0x7FFA},
    };
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    // The stem has one head on each of three staves, all beyond the staff lines. A painter that
    // ignored the staff code would mix the positions; 0x800C belongs to the home staff and must
    // appear in neither case.
    CStemChunk* stem = AddStem(0, 4, 0, {kBelow | 0x7FFA, kOwn | 0x800C, kAbove | 0x8010},
                               CStemChunk::kDefaultHeight, column);
    Show(stem, 2500);
    for (const StandInCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVisitingVe standIn(0, column, c.staffCode);
        // The x stays 2500 for every offset, because it comes from the display item of the home
        // column's stem.
        for (const int offset : {0, -1, 1})
            ExpectSameDrawing([&] { PaintLedgerLines(painter, standIn, offset); },
                              [&] {
                                  painter.DrawLedgerLines(2500, c.step, c.step, CStemChunk::kNoLowest,
                                                          CStemChunk::kNoHighest, 0, 0x8000, 0x8008);
                              },
                              0, kCurrentColour);
        // The heads are reached through the home column, so once that link is dropped there is
        // nothing left to draw lines for.
        standIn.ForgetHome();
        EXPECT_TRUE(Drawn([&] { PaintLedgerLines(painter, standIn, 0); }).empty());
    }
}
} // namespace
