// The display items' drawing passes: each item through the painter of its
// chunk's kind, with the chunk's state added to the flags.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "layout/PainterFixture.h"
#include "layout/paint/ChunkPaint.h"
#include "score/ChunkItems.h"
#include "score/TestChunk.h"
#include "score/symbols/Clef.h"

namespace {

// A stand-in kind that no painter of the program serves; the tests' painter
// records the flags of each drawing.
class CRecordedChunk : public CTestChunk {
public:
    static constexpr Tag kTag = MakeTag("tstr");

    explicit CRecordedChunk(int32_t id) : CTestChunk(id, kTag) {}

    std::vector<uint32_t> drawnFlags;
};

void RecordDrawing(CScorePainter&, CChunk& chunk, CChunkRect&, uint32_t flags, int32_t)
{
    static_cast<CRecordedChunk&>(chunk).drawnFlags.push_back(flags);
}

class DisplayItemPaint : public ::testing::Test {
protected:
    void SetUp() override { SetTestPainter(CRecordedChunk::kTag, &RecordDrawing); }
    void TearDown() override { SetTestPainter(CRecordedChunk::kTag, nullptr); }
};

TEST_F(DisplayItemPaint, ItemsDrawThroughTheirChunkWithStateFlags)
{
    CChunkRect::Pool rects;
    rects.Grow(4);
    CRecordedChunk owner(1);
    CRecordedChunk other(2);
    const int32_t a = rects.Take();
    const int32_t b = rects.Take();
    rects[a].Set(&owner, 0, 0, 1, 1, 0);
    rects[b].Set(&other, 0, 0, 1, 1, 0);
    owner.AddDisplayItem(&rects, a);
    owner.AddDisplayItem(&rects, b);
    owner.Select();
    other.SetHidden(true);

    CScorePainter painter(nullptr);
    PaintDisplayItems(painter, owner, &other, 0x100, 0);
    EXPECT_EQ(owner.drawnFlags, std::vector<uint32_t>{0x101});
    EXPECT_EQ(other.drawnFlags, std::vector<uint32_t>{0x118});
    EXPECT_EQ(painter.GetCurrentObject(), nullptr);

    owner.drawnFlags.clear();
    other.drawnFlags.clear();
    PaintDisplayItemsOf(painter, owner, &owner, nullptr, 0x8, 0);
    EXPECT_EQ(owner.drawnFlags, std::vector<uint32_t>{0x1});
    EXPECT_TRUE(other.drawnFlags.empty());
}

// An item draws unless it lies wholly outside the clip (in x, with its own
// width of margin on either side); its chunk's states join the flags.
TEST_F(DisplayItemPaint, ARectDrawsInsideTheClipWithItsChunksState)
{
    struct RectCase {
        const char* name;
        bool selected;
        bool highlighted;
        bool hidden;
        bool clipped;
        DeviceRect clip;
        std::vector<uint32_t> drawn;
    };
    // The item spans x 100 to 200: it draws for clips from x -100 to 300.
    const std::vector<RectCase> cases = {
        {"no clip", false, false, false, false, {}, {0x100}},
        {"selected", true, false, false, false, {}, {0x101}},
        {"highlighted", false, true, false, false, {}, {0x102}},
        {"hidden", false, false, true, false, {}, {0x110}},
        {"every state", true, true, true, false, {}, {0x113}},
        {"a clip ending at the margin", false, false, false, true, {-500, 0, 0, 10}, {0x100}},
        {"a clip ending before it", false, false, false, true, {-500, 0, -1, 10}, {}},
        {"a clip starting at the margin", true, false, false, true, {300, 0, 900, 10}, {0x101}},
        {"a clip starting after it", false, false, false, true, {301, 0, 900, 10}, {}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordedChunk chunk(1);
        if (c.selected)
            chunk.Select();
        if (c.highlighted)
            chunk.Highlight();
        chunk.SetHidden(c.hidden);
        CChunkRect item;
        item.Set(&chunk, 100, 0, 200, 0, 100);
        CScorePainter painter(nullptr);
        PaintChunkRect(painter, item, 0x100, c.clipped ? &c.clip : nullptr, 0);
        EXPECT_EQ(chunk.drawnFlags, c.drawn);
    }
    // An item without a chunk draws nothing.
    CChunkRect loose;
    loose.Set(nullptr, 100, 0, 200, 0, 100);
    CScorePainter painter(nullptr);
    PaintChunkRect(painter, loose, 0, nullptr, 0);
}

class DisplayItemDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }
};

// The passes reach the painter of the chunk's kind, not only the chunk.
TEST_F(DisplayItemDrawing, ItemsOfAKindWithAPainterDrawThroughIt)
{
    CChunkRect::Pool rects;
    CClefChunk clef(1);
    clef.SetKind(kClefBass);
    const int32_t index = rects.Take();
    rects[index].Set(&clef, 100, 0, 400, 0, 100);
    clef.AddDisplayItem(&rects, index);

    const auto drawn = [&](const std::function<void()>& draw) {
        dc.Clear();
        draw();
        return dc.GlyphsDrawn();
    };
    const std::vector<int> expected = drawn([&] { PaintChunkItem(painter, clef, rects[index], 0x8, 1); });
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(drawn([&] { PaintDisplayItems(painter, clef, nullptr, 0, 1); }), expected);
    EXPECT_EQ(drawn([&] { PaintDisplayItemsOf(painter, clef, &clef, &clef, 0, 1); }), expected);
    EXPECT_EQ(drawn([&] { PaintChunkRect(painter, rects[index], 0, nullptr, 1); }),
              drawn([&] { PaintChunkItem(painter, clef, rects[index], 0, 1); }));
}

// A kind without a painter draws nothing (the recorded kind too while no test
// painter is set), and a test painter never takes a kind from its own painter.
TEST_F(DisplayItemDrawing, AKindWithoutAPainterDrawsNothing)
{
    CTestChunk loose(1);
    CChunkRect looseItem;
    looseItem.Set(&loose, 100, 0, 400, 0, 100);
    EXPECT_TRUE(Drawn([&] { PaintChunkItem(painter, loose, looseItem, 0x8, 1); }).empty());

    CRecordedChunk recorded(2);
    CChunkRect recordedItem;
    recordedItem.Set(&recorded, 100, 0, 400, 0, 100);
    PaintChunkItem(painter, recorded, recordedItem, 0x8, 1);
    EXPECT_TRUE(recorded.drawnFlags.empty());

    CClefChunk clef(3);
    clef.SetKind(kClefBass);
    CChunkRect clefItem;
    clefItem.Set(&clef, 100, 0, 400, 0, 100);
    const auto glyphsDrawn = [&] {
        dc.Clear();
        PaintChunkItem(painter, clef, clefItem, 0x8, 1);
        return dc.GlyphsDrawn();
    };
    const std::vector<int> clefGlyphs = glyphsDrawn();
    ASSERT_FALSE(clefGlyphs.empty());
    static int s_stolen = 0;
    SetTestPainter(CClefChunk::kTag, [](CScorePainter&, CChunk&, CChunkRect&, uint32_t, int32_t) { ++s_stolen; });
    EXPECT_EQ(glyphsDrawn(), clefGlyphs);
    SetTestPainter(CClefChunk::kTag, nullptr);
    EXPECT_EQ(s_stolen, 0);
}

} // namespace
