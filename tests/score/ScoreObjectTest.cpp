/*
 * These tests pin down the base class of the score's objects: tags and their sorting ranks, ids
 * and the links read as ids, marks, and the watches that record destroyed objects. Two small
 * subclasses stand in for real score objects, one passing calls on to the children it owns and one
 * noting which objects its ids resolve to. The link test shows the order reading needs: build the
 * id map from the whole object list first, then let the object resolve its pending ids against it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

#include "score/ScoreObject.h"

namespace {

// A container that marks and collects its children, as score containers do.
class CTestContainer : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    std::vector<std::unique_ptr<CScoreObject>> children;

    void SetMarked(bool value) override
    {
        CScoreObject::SetMarked(value);
        for (auto& child : children)
            child->SetMarked(value);
    }
    bool UpdateMarked() override
    {
        bool any = false;
        // The call stands left of ||, so it runs even when any is already true. With the operands
        // swapped, short-circuiting would leave later children with stale marks.
        for (auto& child : children)
            any = child->UpdateMarked() || any;
        // The base version sets only the container's own mark. Calling the override here would
        // push the result down and mark children that had just answered false.
        CScoreObject::SetMarked(any);
        return any;
    }
    void CollectObjects(ScoreObjectList& list) override
    {
        // The container goes in before its children, so it is the front of the list it starts.
        list.push_back(this);
        for (auto& child : children)
            child->CollectObjects(list);
    }
};

// Records the objects that its pending ids resolve to.
class CLinkingObject : public CScoreObject {
public:
    CLinkingObject(int32_t id, std::vector<std::vector<int32_t>> pending)
        : CScoreObject(MakeTag("note"), id)
    {
        // Each inner vector is one group of ids, and its position is the group index that
        // IsPendingId takes.
        m_pendingIds = std::move(pending);
    }
    void Link(CScoreObject* object) override { linked.push_back(object); }
    std::vector<CScoreObject*> linked;
};

} // namespace

TEST(ScoreObject, TagsSpellTheirNameFromTheHighByte)
{
    // The first letter lands in the top byte: 's' 0x73, 'c' 0x63, 'o' 0x6F, 'r' 0x72 give
    // 0x73636F72.
    EXPECT_EQ(MakeTag("scor"), 0x73636F72u);
    EXPECT_EQ(MakeTag("meas"), 0x6D656173u);
    EXPECT_EQ(MakeTag("bea~"), 0x6265617Eu);
}

TEST(ScoreObject, TagRanks)
{
    struct Case {
        const char* tag;
        int rank;
    };
    // Some tags share a rank, such as stem with tstm and note with tnot. Even "zzzz" gets 77,
    // which is below the 78 of "lpv~".
    const Case cases[] = {{"scor", 0}, {"stem", 7}, {"tstm", 7}, {"note", 9}, {"tnot", 9},
                          {"acc]", 37}, {"al8~", 42}, {"pchg", 76}, {"pdv~", 77}, {"lpv~", 78},
                          {"temk", 77}, {"vis~", 77}, {"zzzz", 77}};
    for (const auto& c : cases)
        EXPECT_EQ(GetTagRank(MakeTag(c.tag)), c.rank) << c.tag;
}

TEST(ScoreObject, SortByTagRankIsStable)
{
    CScoreObject lpv(MakeTag("lpv~"), 1), temk(MakeTag("temk"), 2), pchg(MakeTag("pchg"), 3);
    CScoreObject tnot(MakeTag("tnot"), 4), note(MakeTag("note"), 5), stem(MakeTag("stem"), 6);
    CScoreObject tstm(MakeTag("tstm"), 7), scor(MakeTag("scor"), 8);
    // Stability shows in the pairs of equal rank: stem (6) stays before tstm (7), and tnot (4)
    // before note (5), as they stand here.
    ScoreObjectList list = {&lpv, &temk, &pchg, &tnot, &note, &stem, &tstm, &scor};
    SortByTagRank(list);
    std::vector<int32_t> ids;
    for (auto* object : list)
        ids.push_back(object->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 6, 7, 4, 5, 3, 2, 1}));
}

TEST(ScoreObject, RenumberingAfterReadingContinuesTheDocumentCounter)
{
    std::vector<std::unique_ptr<CScoreObject>> owned;
    ScoreObjectList list;
    for (int32_t id = 1000; id < 1100; ++id) {
        owned.push_back(std::make_unique<CScoreObject>(MakeTag("meas"), id));
        list.push_back(owned.back().get());
    }
    // The counter holds the last id given, so it is raised before each use: 40 gives 41 first, and
    // 100 objects end at 140.
    int32_t counter = 40;
    AssignSequentialIds(counter, list);
    EXPECT_EQ(list.front()->GetId(), 41);
    EXPECT_EQ(list.back()->GetId(), 140);
    EXPECT_EQ(counter, 140);
}

TEST(ScoreObject, LinksResolveInListOrderAndSkipUnknownIds)
{
    CScoreObject a(MakeTag("meas"), 10), b(MakeTag("meas"), 20), later(MakeTag("meas"), 10);
    CLinkingObject linking(30, {{20, 99}, {10}});
    IdMap map;
    BuildIdMap({&a, &b, &later, &linking}, map);
    EXPECT_EQ(map.at(10), &later); // the later object with a duplicate id wins
    linking.ResolveLinks(map);
    EXPECT_EQ(linking.linked, (std::vector<CScoreObject*>{&b, &later}));
    // Resolving leaves the pending ids in place, so even the unknown 99 is still found in group 0.
    // Group 5 does not exist and answers false.
    EXPECT_TRUE(linking.IsPendingId(0, 99));
    EXPECT_FALSE(linking.IsPendingId(1, 99));
    EXPECT_FALSE(linking.IsPendingId(5, 10));
}

TEST(ScoreObject, MarksOfContainers)
{
    CTestContainer container(MakeTag("meas"), 1);
    for (int i = 0; i < 3; ++i)
        container.children.push_back(std::make_unique<CScoreObject>(MakeTag("note"), 2 + i));
    // Select gives child 0 a reason to stay marked when marks are refreshed. Child 2 is only
    // marked directly, so UpdateMarked clears it again.
    container.children[0]->Select();
    container.children[2]->SetMarked(true);

    // Every child is asked, even after the first answered true.
    EXPECT_TRUE(container.UpdateMarked());
    EXPECT_TRUE(container.children[0]->IsMarked());
    EXPECT_FALSE(container.children[2]->IsMarked());

    container.SetMarked(true);
    for (auto& child : container.children)
        EXPECT_TRUE(child->IsMarked());

    ScoreObjectList all;
    container.CollectObjects(all);
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), &container);
}

TEST(ScoreObject, WatchesSeeOnlyTheObjectsDestroyedWhileOpen)
{
    auto before = std::make_unique<CScoreObject>(MakeTag("note"), 1);
    auto inner = std::make_unique<CScoreObject>(MakeTag("note"), 2);
    auto outer = std::make_unique<CScoreObject>(MakeTag("note"), 3);
    auto after = std::make_unique<CScoreObject>(MakeTag("note"), 4);
    // The addresses are taken now because reset() empties the pointers. Afterwards they serve only
    // as keys for comparison and must not be dereferenced.
    const CScoreObject* const beforeAddress = before.get();
    const CScoreObject* const innerAddress = inner.get();
    const CScoreObject* const outerAddress = outer.get();
    const CScoreObject* const afterAddress = after.get();
    std::unordered_set<const CScoreObject*> live = {innerAddress, outerAddress, afterAddress};
    CDestroyedObjects destroyed;
    before.reset();
    {
        const CDestroyedObjectWatch record(destroyed);
        EXPECT_TRUE(destroyed.Empty());
        {
            // A watch of the other kind inside: the object reaches both.
            const CDestroyedObjectWatch liveSet(live);
            inner.reset();
        }
        // The live-set watch has closed by now, so outerAddress stays in live although the object
        // is gone, while the outer watch still records it.
        outer.reset();
    }
    after.reset();

    EXPECT_EQ(live, (std::unordered_set<const CScoreObject*>{outerAddress, afterAddress}));
    EXPECT_FALSE(destroyed.Contains(beforeAddress));
    EXPECT_TRUE(destroyed.Contains(innerAddress));
    EXPECT_TRUE(destroyed.Contains(outerAddress));
    EXPECT_FALSE(destroyed.Contains(afterAddress));
}
