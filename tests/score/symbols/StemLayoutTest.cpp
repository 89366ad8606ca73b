// The stem's head arrangement in two head columns, its widths and head
// sharing, and its drawing through the score painter, checked against the
// primitives the painter's own calls leave on the recording device.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/PainterFixture.h"
#include "score/Staff.h"
#include "score/symbols/Beam.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace {

constexpr int32_t kOwn = 0x80000;
constexpr int32_t kBelow = 0x10000;
constexpr int kL = CStemChunk::kLeftColumn;
constexpr int kR = CStemChunk::kRightColumn;
constexpr uint32_t kShareHeads = 8225;

class StemLayout : public PainterTest {
protected:
    // The pools outlive the chunks that hand their items back.
    CChunkItem::Pool handles;
    CChunkRect::Pool rects;
    CSymbolFixture grid{1, 1};
    CMeasure* measure = grid.Measure(0, 0);

    // A stem of the code in a new column at x with heads at the pitch words.
    CStemChunk* AddStem(int32_t x, int code, int dots, const std::vector<int32_t>& words,
                        int32_t height = CStemChunk::kDefaultHeight,
                        CVerticalEventChunk* column = nullptr)
    {
        if (!column)
            column = grid.AddColumn(measure, x);
        auto stem = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), code, dots);
        CStemChunk* raw = stem.get();
        std::unique_ptr<CDurationChunk> member = std::move(stem);
        EXPECT_TRUE(column->AddMember(member, -1));
        for (int32_t word : words)
            AddHead(raw, word);
        raw->SetHeight(height);
        raw->ArrangeNoteHeads();
        return raw;
    }

    CNoteChunk* AddHead(CStemChunk* stem, int32_t word, int accidental = 0)
    {
        auto head = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), word, accidental);
        CNoteChunk* raw = head.get();
        EXPECT_TRUE(stem->AddNote(head.release()));
        return raw;
    }

    static std::vector<int> Sides(const CStemChunk& stem)
    {
        std::vector<int> sides;
        for (const auto& head : stem.GetHeads())
            sides.push_back(head->GetColumnSide());
        return sides;
    }

    void SetSharing(bool on) { grid.doc.SetPrefBool(kShareHeads, on); }
};

// ---------------------------------------------------------------- arrangement

TEST_F(StemLayout, HeadArrangement)
{
    struct ArrangeCase {
        const char* name;
        std::vector<int32_t> words; // lowest first
        bool down;
        std::vector<int> sides;     // lowest first
        bool second;
    };
    const std::vector<ArrangeCase> cases = {
        {"seconds on an up stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002}, false,
         {kL, kR, kL}, true},
        {"seconds on a down stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002}, true,
         {kR, kL, kR}, true},
        {"a unison on an up stem", {kOwn | 0x8004, kOwn | 0x8004}, false, {kL, kR}, true},
        {"a unison on a down stem", {kOwn | 0x8004, kOwn | 0x8004}, true, {kL, kR}, true},
        {"thirds on an up stem", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8004, kOwn | 0x8006},
         false, {kL, kL, kL, kL}, false},
        {"thirds on a down stem", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8004, kOwn | 0x8006},
         true, {kR, kR, kR, kR}, false},
        {"four seconds on an up stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002, kOwn | 0x8003},
         false, {kL, kR, kL, kR}, true},
        {"a second above a third", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8003}, false,
         {kL, kL, kR}, true},
        {"a head on the staff below never pairs", {kBelow | 0x8008, kOwn | 0x8000}, false,
         {kL, kL}, false},
    };
    int32_t x = 1000;
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, 4, 0, c.words, c.down ? -1792 : 1792);
        x += 1000;
        ASSERT_EQ(stem->IsStemDown(), c.down);
        EXPECT_EQ(Sides(*stem), c.sides);
        EXPECT_EQ(stem->HasSecondInterval(), c.second);
    }
}

TEST_F(StemLayout, BrevesAndWholeNotesArrangeAsDownStems)
{
    CStemChunk* whole = AddStem(1000, 2, 0, {kOwn | 0x8003, kOwn | 0x8004}, 1792);
    EXPECT_EQ(Sides(*whole), (std::vector<int>{kL, kR}));
}

TEST_F(StemLayout, ColumnExtentsPerStaff)
{
    CStemChunk* stem =
        AddStem(1000, 4, 0, {kBelow | 0x8007, kOwn | 0x7FFE, kOwn | 0x7FFF, kOwn | 0x8006});
    const CStemChunk::HeadColumnExtents& columns = stem->GetHeadColumns();
    // Index 0 the staff above, 1 the own staff, 2 the staff below.
    EXPECT_EQ(columns.highest[kL][1], 0x8006);
    EXPECT_EQ(columns.lowest[kL][1], 0x7FFE);
    EXPECT_EQ(columns.highest[kR][1], 0x7FFF);
    EXPECT_EQ(columns.lowest[kR][1], 0x7FFF);
    EXPECT_EQ(columns.highest[kL][2], 0x8007);
    EXPECT_EQ(columns.lowest[kL][2], 0x8007);
    EXPECT_EQ(columns.highest[kL][0], CStemChunk::kNoHighest);
    EXPECT_EQ(columns.lowest[kR][0], CStemChunk::kNoLowest);
    EXPECT_TRUE(stem->HasLeftColumnHeads());
    EXPECT_TRUE(stem->HasRightColumnHeads());

    // Re-arranged after the head moved: the second is gone.
    stem->GetHeads()[1]->SetPitchWord(kOwn | 0x7FFC, true);
    stem->SortHeads();
    stem->ArrangeNoteHeads();
    EXPECT_FALSE(stem->HasRightColumnHeads());
    EXPECT_FALSE(stem->HasSecondInterval());
}

// ---------------------------------------------------------------- widths

TEST_F(StemLayout, Widths)
{
    struct WidthCase {
        const char* name;
        int code;
        std::vector<int32_t> words;
        int32_t height;
        int offset;
        int width;
    };
    const std::vector<WidthCase> cases = {
        {"an unbeamed eighth, normal column only", 5, {kOwn | 0x8002}, 1792, 0, 8},
        {"the same with an offset", 5, {kOwn | 0x8002}, 1792, 3, 11},
        {"an unbeamed eighth pointing down", 5, {kOwn | 0x8002}, -1792, 0, 4},
        {"a quarter", 4, {kOwn | 0x8002}, 1792, 0, 4},
        {"a quarter with a second", 4, {kOwn | 0x8002, kOwn | 0x8003}, 1792, 0, 8},
        {"a sixteenth with a second", 6, {kOwn | 0x8002, kOwn | 0x8003}, 1792, 1, 9},
    };
    int32_t x = 1000;
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, c.code, 0, c.words, c.height);
        x += 1000;
        stem->SetHorizontalOffset(c.offset);
        EXPECT_EQ(stem->GetWidth(), c.width);
    }
}

TEST_F(StemLayout, AccidentalSpaceIsTheWidestSignLessItsOffset)
{
    CStemChunk* stem = AddStem(1000, 4, 0, {});
    EXPECT_EQ(stem->GetAccidentalSpace(), 0);
    CNoteChunk* sharp = AddHead(stem, kOwn | 0x8001, 128);
    CNoteChunk* flat = AddHead(stem, kOwn | 0x8004, 32);
    AddHead(stem, kOwn | 0x8006, 0);
    sharp->SetAccidentalOffset(-4);
    flat->SetAccidentalOffset(0);
    EXPECT_EQ(stem->GetAccidentalSpace(), 8);
    sharp->SetAccidentalOffset(2);
    EXPECT_EQ(stem->GetAccidentalSpace(), 3);
}

TEST_F(StemLayout, DrawXAddsTheLeftColumnAndTheOffset)
{
    constexpr int32_t kUnit = 800;
    CStemChunk* stem = AddStem(16384, 4, 0, {kOwn | 0x8002});
    const int32_t columnX = measure->GetContentLeft() + measure->GetContentWidth() / 2;
    EXPECT_EQ(stem->GetHeadWidth(kUnit), 900);
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900);
    stem->SetHorizontalOffset(3);
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900 + 900 * 3 / 4);
    stem->SetHeight(-1792);
    stem->ArrangeNoteHeads();
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900 * 3 / 4);
}

// ---------------------------------------------------------------- head sharing

TEST_F(StemLayout, HeadSharing)
{
    struct ShareCase {
        const char* name;
        int codeA, dotsA, codeB, dotsB;
        bool shared;
    };
    const std::vector<ShareCase> cases = {
        {"two quarters", 4, 0, 4, 0, true},
        {"two dotted quarters", 4, 1, 4, 1, true},
        {"a half and a quarter", 3, 0, 4, 0, false},
        {"two halves", 3, 0, 3, 0, true},
        {"a quarter and an eighth", 4, 0, 5, 0, true},
        {"a dotted and a plain quarter", 4, 1, 4, 0, false},
        {"two whole notes", 2, 0, 2, 0, false},
    };
    SetSharing(true);
    int32_t x = 1000;
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVerticalEventChunk* column = grid.AddColumn(measure, x);
        x += 1000;
        CStemChunk* up = AddStem(0, c.codeA, c.dotsA, {kOwn | 0x8004}, 1792, column);
        CStemChunk* down = AddStem(0, c.codeB, c.dotsB, {kOwn | 0x8004}, -1792, column);
        const CNoteChunk& a = *up->GetHeads()[0];
        const CNoteChunk& b = *down->GetHeads()[0];
        EXPECT_EQ(up->CanShareHead(a, b), c.shared);
        if (c.codeA > 2 && c.codeB > 2) {
            EXPECT_EQ(up->CanShareHeadsWith(*down), c.shared);
        }
    }
}

TEST_F(StemLayout, NothingIsSharedWhilePreference8225IsOff)
{
    SetSharing(false);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    CStemChunk* up = AddStem(0, 4, 0, {kOwn | 0x8004}, 1792, column);
    CStemChunk* down = AddStem(0, 4, 0, {kOwn | 0x8004}, -1792, column);
    EXPECT_FALSE(up->CanShareHead(*up->GetHeads()[0], *down->GetHeads()[0]));
    EXPECT_FALSE(up->CanShareHeadsWith(*down));
    SetSharing(true);
    EXPECT_TRUE(up->CanShareHeadsWith(*down));
}

TEST_F(StemLayout, StemsThatCannotShareHeads)
{
    SetSharing(true);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    CStemChunk* up = AddStem(0, 4, 0, {kOwn | 0x8004, kOwn | 0x8006}, 1792, column);
    CStemChunk* alsoUp = AddStem(0, 4, 0, {kOwn | 0x8004}, 1792, column);
    // Pointing the same way.
    EXPECT_FALSE(up->CanShareHeadsWith(*alsoUp));
    // Wholly above the other chord.
    CStemChunk* high = AddStem(0, 4, 0, {kOwn | 0x8007, kOwn | 0x8009}, -1792, column);
    EXPECT_FALSE(up->CanShareHeadsWith(*high));
    EXPECT_FALSE(high->CanShareHeadsWith(*up));
    // Overlapping chords pair from the lowest upwards: (4, 4) and (6, 8).
    CStemChunk* down = AddStem(0, 4, 0, {kOwn | 0x8004, kOwn | 0x8008}, -1792, column);
    EXPECT_TRUE(up->CanShareHeadsWith(*down));
}

// ---------------------------------------------------------------- drawing

class StemDrawing : public StemLayout {
protected:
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
        dc.Clear();
        symbol();
        const std::vector<RecordedPrimitive> drawn = dc.Primitives();
        const std::vector<int> drawnGlyphs = dc.GlyphsDrawn();
        dc.Clear();
        if (voice != kCurrentColour)
            painter.PushStateColour(flags, voice);
        direct();
        if (voice != kCurrentColour)
            painter.PopColour(1);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawnGlyphs, dc.GlyphsDrawn());
        ASSERT_EQ(drawn.size(), dc.Primitives().size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, dc.Primitives()[i].kind) << i;
            EXPECT_EQ(drawn[i].At(), dc.Primitives()[i].At()) << i;
            EXPECT_EQ(drawn[i].rect, dc.Primitives()[i].rect) << i;
            EXPECT_EQ(drawn[i].brush, dc.Primitives()[i].brush) << i;
            EXPECT_EQ(drawn[i].textColour, dc.Primitives()[i].textColour) << i;
        }
    }

    static CChunkRect Item(CChunk* chunk, int32_t left)
    {
        CChunkRect item;
        item.Set(chunk, left, 0, left + 300, 0, left);
        return item;
    }

    int32_t HalfHead() const { return 9 * measure->GetDisplayLineSpacing() / 8 / 2; }
};

TEST_F(StemDrawing, AnEighthWithAStaccatoAbove)
{
    CStemChunk* stem = AddStem(4000, 5, 0, {kOwn | 0x8002});
    CStemArticulations marks = stem->GetArticulations();
    marks.SetSigned(CStemArticulations::kStaccato, -1);
    stem->SetArticulations(marks);
    CChunkRect item = Item(stem, 2000);
    ExpectSameDrawing([&] { stem->Draw(painter, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 5, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0,
                                           false);
                          // Left-column heads: the marks stand left of the stem line.
                          painter.DrawArticulations(2000 - HalfHead(), (kOwn | 0x8002) + 7 + 3,
                                                    (kOwn | 0x8002) - 3, marks.bytes, 0);
                      });
}

TEST_F(StemDrawing, AnUpStemStandsAtItsReferenceXRightOfItsHeads)
{
    // The stem's item spans its left-column heads: left edge one head width
    // before the stem line, which the reference x keeps.
    CStemChunk* stem = AddStem(4000, 5, 0, {kOwn | 0x8002});
    CChunkRect item;
    item.Set(stem, 2000 - 2 * HalfHead(), 0, 2000, 0, 2000);
    ExpectSameDrawing([&] { stem->Draw(painter, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 5, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0, false);
                      });
}

TEST_F(StemDrawing, ADownStemWithAFermataBelow)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x8001, kOwn | 0x8005}, -2048);
    stem->SetFermata(1);
    CChunkRect item = Item(stem, 2000);
    ExpectSameDrawing([&] { stem->Draw(painter, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 4, kOwn | 0x8001, kOwn | 0x8005, -2048, false, 0,
                                           false);
                          painter.DrawArticulations(2000 + HalfHead(), (kOwn | 0x8005) + 3,
                                                    (kOwn | 0x8001) - 8 - 3,
                                                    stem->GetArticulations().bytes, 1);
                      });
}

TEST_F(StemDrawing, DotRows)
{
    struct DotCase {
        const char* name;
        std::vector<int32_t> words;
        std::vector<int32_t> rows;
    };
    const std::vector<DotCase> cases = {
        {"heads on the third and fourth lines", {kOwn | 0x8004, kOwn | 0x8006},
         {kOwn | 0x8005, kOwn | 0x8007}},
        {"a line and the space above it", {kOwn | 0x8002, kOwn | 0x8003}, {kOwn | 0x8003}},
        {"two spaces", {kOwn | 0x8001, kOwn | 0x8003}, {kOwn | 0x8001, kOwn | 0x8003}},
    };
    int32_t x = 4000;
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, 3, 2, c.words, -1792);
        x += 3000;
        CChunkRect item = Item(stem, 2000);
        const int32_t s = measure->GetDisplayLineSpacing();
        // Down stems with a second put a head in the left column only; the
        // right column has heads in every case here.
        ExpectSameDrawing([&] { stem->Draw(painter, item, 0, 0); },
                          [&] {
                              painter.DrawStem(2000, 3, c.words.front(), c.words.back(), -1792,
                                               false, 0, false);
                              painter.DrawArticulations(
                                  2000 + (stem->HasLeftColumnHeads() ? -HalfHead() : HalfHead()),
                                  c.words.back() + 3, c.words.front() - 7 - 3,
                                  stem->GetArticulations().bytes, 0);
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
    ExpectSameDrawing([&] { stem->Draw(painter, item, 0, 0); },
                      [&] {
                          painter.DrawStem(2000, 4, kOwn | 0x8002, kOwn | 0x8002, 1792, false, 0,
                                           false);
                          painter.DrawArticulations(2000 - HalfHead(), (kOwn | 0x8002) + 7 + 3,
                                                    (kOwn | 0x8002) - 3,
                                                    stem->GetArticulations().bytes, 0);
                      },
                      kStateSelected | kStateHidden, stem->GetVoiceSlot());
}

TEST_F(StemDrawing, AWholeNoteDrawsNoStemLine)
{
    CStemChunk* stem = AddStem(4000, 2, 0, {kOwn | 0x8002});
    CChunkRect item = Item(stem, 2000);
    dc.Clear();
    stem->Draw(painter, item, 0, 0);
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(StemDrawing, NothingInAnArticulationLayer)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x8002});
    CChunkRect item = Item(stem, 2000);
    for (int32_t layer : {0x200, 0x400}) {
        dc.Clear();
        stem->Draw(painter, item, 0, layer);
        EXPECT_TRUE(dc.Primitives().empty()) << layer;
        // The items of the layers above and below (hit tests only) draw nothing either.
        CChunkRect layerItem = Item(stem, 2000);
        layerItem.SetFlags(static_cast<uint32_t>(layer));
        dc.Clear();
        stem->Draw(painter, layerItem, 0, 0);
        EXPECT_TRUE(dc.Primitives().empty()) << layer;
    }
}

TEST_F(StemDrawing, LedgerLinesFromTheColumnExtents)
{
    CStemChunk* stem = AddStem(4000, 4, 0, {kOwn | 0x7FFC, kOwn | 0x7FFD, kOwn | 0x800C});
    CChunkRect::Pool& pool = rects;
    // Without a display item nothing is drawn.
    dc.Clear();
    stem->DrawLedgerLines(painter, 0);
    EXPECT_TRUE(dc.Primitives().empty());

    const int32_t index = pool.Take();
    pool[index].Set(stem, 2500, 0, 2800, 0, 2500);
    stem->AddDisplayItem(&pool, index);
    ExpectSameDrawing([&] { stem->DrawLedgerLines(painter, 0); },
                      [&] {
                          painter.DrawLedgerLines(2500, 0x7FFC, 0x800C, 0x7FFD, 0x7FFD, 0, 0x8000,
                                                  0x8008);
                      },
                      0, kCurrentColour);
}

// ---------------------------------------------------------------- items

TEST_F(StemLayout, StemEndHandleOnlyForUnbeamedStemsWithALine)
{
    CChunkFrame frame;
    frame.left = 1000;
    frame.right = 9000;
    CChunkItem::Pool& pool = handles;
    std::vector<int32_t> items;
    CStemChunk* whole = AddStem(16384, 2, 0, {kOwn | 0x8002});
    whole->CreateDisplayItems(pool, items, frame);
    EXPECT_TRUE(items.empty());

    CStemChunk* quarter = AddStem(8192, 4, 0, {kOwn | 0x8002});
    quarter->CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 1U);
    const CChunkItem& handle = pool[items[0]];
    EXPECT_EQ(handle.X(), 1000 + 8000 / 4);
    EXPECT_EQ(handle.PositionWord(), quarter->GetStemTip());
    EXPECT_EQ(handle.Kind(), 1);
    EXPECT_EQ(handle.HandleCode(), CChunkDrag::kStemEnd);
}

TEST_F(StemLayout, HitRectanglesOfTheChordAndItsMarkLayers)
{
    constexpr int32_t kUnit = 800;
    CStemChunk* stem = AddStem(16384, 5, 0, {kOwn | 0x8002});
    stem->SetFermata(-1);
    CChunkRect::Pool& pool = rects;
    const int32_t column = pool.Take();
    pool[column].SetEmpty(nullptr, 100000, 100001, 100000);
    std::vector<int32_t> list;
    stem->AddHitRects(pool, pool[column], kUnit, 10, list);

    const int32_t x = stem->GetDrawX(kUnit) + 10;
    const CChunkRect* chord = nullptr;
    const CChunkRect* above = nullptr;
    for (int32_t index : list) {
        if (pool[index].GetChunk() != stem)
            continue;
        if (pool[index].Flags() == 512)
            above = &pool[index];
        else if (pool[index].Flags() == 0 && pool[index].TopWord() == stem->GetTop())
            chord = &pool[index];
    }
    ASSERT_NE(chord, nullptr);
    ASSERT_NE(above, nullptr);
    // Left-column head, and room for the flag on the right.
    EXPECT_EQ(chord->Left(), x - 900);
    EXPECT_EQ(chord->Right(), x + 900);
    EXPECT_EQ(chord->BottomWord(), stem->GetBottom());
    EXPECT_EQ(above->TopWord(), stem->GetTop() + 1536);
    EXPECT_EQ(above->BottomWord(), stem->GetTop() + 512);
    // The column's rectangle now holds the chord.
    EXPECT_EQ(pool[column].Left(), x - 900);
    EXPECT_EQ(pool[column].TopWord(), stem->GetTop());
    EXPECT_EQ(pool[column].BottomWord(), stem->GetBottom());
}

TEST_F(StemLayout, MarkLayersOfAHeadAtTheTopOfTheRangeStayInside)
{
    // A stored pitch word whose position lies 255 below the largest int: the
    // layer above starts 1536 higher, which only a kept-in-range sum can hold.
    CStemChunk* stem = AddStem(16384, 4, 0, {0x7FFFFF}, 0);
    CStemArticulations marks = stem->GetArticulations();
    marks.SetSigned(CStemArticulations::kStaccato, -1);
    stem->SetArticulations(marks);
    ASSERT_EQ(stem->GetTop(), std::numeric_limits<int32_t>::max() - 255);
    const int32_t column = rects.Take();
    rects[column].Set(nullptr, 100000, 0x1000000, 100001, 0x20FFFF00, 100000);
    std::vector<int32_t> list;
    stem->AddHitRects(rects, rects[column], 800, 0, list);
    const auto above = std::find_if(list.begin(), list.end(),
                                    [&](int32_t index) { return rects[index].Flags() == 512; });
    ASSERT_NE(above, list.end());
    EXPECT_EQ(rects[*above].TopWord(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(rects[*above].BottomWord(), std::numeric_limits<int32_t>::max());
}

// ---------------------------------------------------------------- cross-staff connectors

// An unbeamed chord wholly on a neighbouring staff is joined to the drawn
// chunks before and after it in its voice that stand on their own staff.
TEST_F(StemDrawing, CrossStaffChordsAreJoinedToTheirVoice)
{
    constexpr int32_t kAbove = 0x200000;
    constexpr uint32_t kConnectorStyle = 8248;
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
        voice.doc.SetPrefInt(kConnectorStyle, c.style);
        CMeasure* bar = voice.Measure(0, 0);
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
        const int32_t afterItem = c.afterDrawn ? show(after, 5000) : -1;
        if (c.beamed) {
            std::unique_ptr<CLongChunkData> beam =
                CreateLongChunkDataForTag(CBeamChunkData::kTag, voice.doc.NewObjectId(), 0);
            auto* raw = static_cast<CBeamChunkData*>(beam.get());
            ASSERT_TRUE(voice.Staff(0)->AddLongChunkData(beam.release()));
            ASSERT_TRUE(chord->SetBeam(raw));
            ASSERT_TRUE(before->SetBeam(raw));
        }

        dc.Clear();
        chord->Draw(painter, pool[chordItem], 0, 0);
        const std::vector<RecordedPrimitive> drawn = dc.OfKind(RecordedPrimitive::Polyline);

        // Positions grow upwards; the lines stand two steps clear of the chunks.
        const bool above = StaffCodeOf(c.chord) == kAbove;
        const auto upper = [&](int32_t index) { return pool[index].TopWord() + 512; };
        const auto lower = [&](int32_t index) { return pool[index].BottomWord() - 512; };
        const bool dashed = c.style != 0;
        dc.Clear();
        if (c.joinBefore)
            painter.DrawConnectingLine(pool[beforeItem].Right(), above ? upper(beforeItem) : lower(beforeItem),
                                       pool[chordItem].Left(), above ? lower(chordItem) : upper(chordItem),
                                       dashed, 0, 0);
        if (c.joinAfter)
            painter.DrawConnectingLine(pool[chordItem].Right(), above ? lower(chordItem) : upper(chordItem),
                                       pool[afterItem].Left(), above ? upper(afterItem) : lower(afterItem),
                                       dashed, 0, 0);
        const std::vector<RecordedPrimitive> expected = dc.OfKind(RecordedPrimitive::Polyline);
        EXPECT_EQ(expected.empty(), !c.joinBefore && !c.joinAfter);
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

} // namespace
