// Giving display and geometry items back: the chunk, the owner that lists
// them and the partner handle each let go, without any page line built.

#include <gtest/gtest.h>

#include <utility>

#include "TestChunk.h"
#include "score/ChunkItems.h"

namespace {

// Records what the items tell their owner.
class CRecordingOwner final : public IDisplayItemOwner {
public:
    // Calls are appended, so the size of the list tells how often the owner was told.
    void ForgetItem(int32_t index, uint32_t flags) override { forgottenRects.push_back({index, flags}); }
    void ForgetChunkItem(int32_t index) override { forgottenItems.push_back(index); }
    bool IsLastRowOfLine() const override { return true; }
    const CSystem* FirstSystemOfLine() const override { return nullptr; }
    const CSystem* LastSystemOfLine() const override { return nullptr; }

    std::vector<std::pair<int32_t, uint32_t>> forgottenRects;
    std::vector<int32_t> forgottenItems;
};

} // namespace

TEST(ItemRelease, ARectLeavesItsChunkAndTellsItsOwnerOnce)
{
    CChunkRect::Pool rects;
    rects.Grow(4);
    CRecordingOwner owner;
    CTestChunk chunk(1);
    const int32_t kept = rects.Take();
    const int32_t index = rects.Take();
    // This one gets no owner and is never released; it must still be listed after its neighbour
    // has gone.
    rects[kept].SetChunk(&chunk);
    CChunkRect& item = rects[index];
    item.Set(&chunk, 0, 10, 20, 0, 0);
    item.SetChunk(&chunk);
    item.SetOwner(&owner);
    item.SetFlags(kItemBarline | kItemLineEnd);
    // The second rect named the chunk in both Set and SetChunk but is listed once.
    ASSERT_EQ(chunk.GetDisplayItems(), (std::vector<int32_t>{kept, index}));

    // Release has to report the index and flags as they were before it clears the links to chunk
    // and owner.
    item.Release();
    EXPECT_EQ(chunk.GetDisplayItems(), std::vector<int32_t>{kept});
    EXPECT_EQ(item.GetChunk(), nullptr);
    EXPECT_EQ(item.GetOwner(), nullptr);
    ASSERT_EQ(owner.forgottenRects.size(), 1u);
    EXPECT_EQ(owner.forgottenRects[0].first, index);
    EXPECT_EQ(owner.forgottenRects[0].second, kItemBarline | kItemLineEnd);
    // The caller gives the index back; the record stays taken till then.
    EXPECT_EQ(rects.FreeCount(), 2);

    // A second release finds neither chunk nor owner and must change nothing.
    item.Release();
    EXPECT_EQ(owner.forgottenRects.size(), 1u);
    EXPECT_EQ(chunk.GetDisplayItems(), std::vector<int32_t>{kept});
}

TEST(ItemRelease, AChunkItemGoesBackToThePoolOnceAndUnlinksItsPartner)
{
    struct Case {
        const char* name;
        bool listedByChunk;
        bool linked;
    };
    // All four combinations, because Release must cope with an item that names a chunk which does
    // not list it, and with one that has no partner.
    const Case cases[] = {
        {"listed and linked", true, true},
        {"listed alone", true, false},
        {"unlisted and linked", false, true},
        {"unlisted alone", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChunkItem::Pool items;
        items.Grow(4);
        CRecordingOwner owner;
        CTestChunk chunk(1);
        const int32_t index = items.Take();
        const int32_t partner = items.Take();
        items[index].Set(100, 200, 5, &chunk, 0);
        items[index].SetOwner(&owner);
        if (c.listedByChunk)
            chunk.AddGeometryItem(&items, index);
        if (c.linked)
            items[index].SetLink(partner);
        // Linking one side sets the other as well; -1 stands for no link.
        ASSERT_EQ(items[partner].GetLink(), c.linked ? index : -1);

        // Unlike a rect, a chunk item returns its own index to the pool: 4 records less 2 taken
        // leaves 2 free, and 3 after this call. The partner stays taken and only loses its link.
        items[index].Release();
        EXPECT_EQ(owner.forgottenItems, std::vector<int32_t>{index});
        EXPECT_EQ(items[partner].GetLink(), -1);
        EXPECT_TRUE(chunk.GetGeometryItems().empty());
        EXPECT_EQ(items.FreeCount(), 3);
        // The next taken record is the one given back, reset.
        const int32_t again = items.Take();
        EXPECT_EQ(again, index);
        EXPECT_EQ(items[again].GetOwner(), nullptr);
        EXPECT_EQ(items[again].GetLink(), -1);
    }
}
