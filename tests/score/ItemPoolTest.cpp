/*
 * Pins down how the item pools hand out, recycle and grow their record indexes, and how a page
 * rectangle looks in the stream. The pool tests go through Grow, Take and Release, then read
 * records through operator[] to see what state an index comes back with. Taking from a pool with
 * no free index grows it, so the tests check the capacity steps as well as the order of indexes.
 */
#include <gtest/gtest.h>

#include "score/ChunkItems.h"
#include "score/PageRect.h"
#include "score/stream/EnfStream.h"

TEST(ItemPool, HandsOutHighestFirstAndRecyclesReleasedIndexes)
{
    CChunkRect::Pool pool;
    pool.Grow(1000);
    EXPECT_EQ(pool.Take(), 999);
    EXPECT_EQ(pool.Take(), 998);
    for (int expected = 997; expected >= 0; --expected)
        ASSERT_EQ(pool.Take(), expected);
    pool.Release(5);
    EXPECT_EQ(pool.Take(), 5);
    EXPECT_EQ(pool[5].GetIndex(), 5);
    EXPECT_EQ(pool[5].GetPool(), &pool);

    pool.Grow(10); // smaller: nothing changes
    EXPECT_EQ(pool.Capacity(), 1000);
}

TEST(ItemPool, GrowsByAThousandAndKeepsRecords)
{
    CChunkItem::Pool pool;
    pool.Grow(1000);
    for (int i = 0; i < 1000; ++i) {
        const int32_t index = pool.Take();
        pool[index].Set(index, index * 2, 5, nullptr, CChunkItem::kDraggable);
        pool[index].SetOffset(index + 1);
    }
    EXPECT_EQ(pool.Take(), 1999);
    EXPECT_EQ(pool.Capacity(), 2000);
    for (int32_t index : {0, 500, 999}) {
        EXPECT_EQ(pool[index].X(), index);
        EXPECT_EQ(pool[index].PositionWord(), index * 2);
        EXPECT_EQ(pool[index].Offset(), index + 1);
    }
    // A taken record starts empty.
    EXPECT_EQ(pool[1999].Offset(), 0);
    EXPECT_EQ(pool[1999].HandleCode(), -1);
    EXPECT_EQ(pool[1999].Flags(), 0u);
}

TEST(ItemPool, DisplayItemStartsWithUnsetTieLengths)
{
    CChunkRect::Pool pool;
    // No Grow comes first: Take on an empty pool makes the first thousand records itself.
    const int32_t index = pool.Take();
    EXPECT_EQ(pool.Capacity(), 1000);
    pool[index].Set(nullptr, 1, 2, 3, 4, 5);
    pool[index].SetLengths(7, 8);
    pool.Release(index);
    // Release has already reset the record, so it reads as unset before it is taken again.
    EXPECT_EQ(pool[index].LengthBefore(), -1);
    EXPECT_EQ(pool[index].LengthAfter(), -1);
    EXPECT_EQ(pool[index].Left(), 0);
}

TEST(PageRect, StreamForm)
{
    CEnfWriteStream none;
    CPageRect().Write(none);
    EXPECT_EQ(none.Bytes(), (std::vector<uint8_t>{0xFF, 0xFF}));

    CPageRect rect;
    rect.Set(3, {10, 20, 30, 40});
    CEnfWriteStream out;
    rect.Write(out);
    // The page is a 16-bit word and the edges are 32-bit, high byte first, in the order left,
    // right, top, bottom, so 30 stands before 20.
    const std::vector<uint8_t> expected = {0, 3, 0, 0, 0, 10, 0, 0, 0, 30, 0, 0, 0, 20, 0, 0, 0, 40};
    EXPECT_EQ(out.Bytes(), expected);

    CEnfReadStream in(out.Bytes(), 585);
    CPageRect read;
    read.Read(in);
    EXPECT_EQ(read.pageIndex, 3);
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 30);
    EXPECT_EQ(read.bottom, 40);

    // A record without a page leaves the coordinates as they were.
    CEnfReadStream noPage(std::vector<uint8_t>{0xFF, 0xFF}, 585);
    read.Read(noPage);
    EXPECT_EQ(read.pageIndex, -1);
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(noPage.Position(), 2);
}

TEST(ItemPool, LargePoolsGrowByHalfSoThatFillingStaysLinear)
{
    CChunkRect::Pool pool;
    pool.Grow(4000);
    for (int i = 0; i < 4000; ++i)
        pool.Take();
    // The 4001st take finds nothing free: 4000 grows by 2000 to 6000, and one new index is used at
    // once, leaving 1999.
    pool.Take();
    EXPECT_EQ(pool.Capacity(), 6000);
    EXPECT_EQ(pool.FreeCount(), 1999);
}
