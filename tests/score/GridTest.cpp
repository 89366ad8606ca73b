// The system manager's grid: insertion and removal of staves and systems,
// shared barlines, bar numbers, and the grid check the file reader relies on.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/GridFixture.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"

namespace {

// The records of a part's staves and systems (with measures and barlines).
std::vector<uint8_t> GridBytes(CSystemManager& manager)
{
    // The id lists are written before the records themselves, so a changed order of staves or
    // systems shows as well as a changed field.
    CEnfWriteStream stream;
    manager.WriteStaffIds(stream);
    manager.WriteSystemIds(stream);
    manager.WriteStaves(stream, false);
    manager.WriteSystems(stream, false);
    return stream.Bytes();
}

// Neighbouring systems share a barline, so n systems have n + 1 of them: the start of the first,
// then the end of each. A part without systems gives an empty list; the test for it keeps
// GetSystem(0) from being used when it is null.
std::vector<int32_t> BarlineNumbers(CSystemManager& manager)
{
    std::vector<int32_t> numbers;
    if (manager.GetSystemCount() > 0)
        numbers.push_back(manager.GetSystem(0)->GetStartBarline()->GetBarNumber());
    for (int k = 0; k < manager.GetSystemCount(); ++k)
        numbers.push_back(manager.GetSystem(k)->GetEndBarline()->GetBarNumber());
    return numbers;
}

} // namespace

TEST(Grid, FixtureBuildsAFullGrid)
{
    CGridFixture grid(3, 4);
    EXPECT_EQ(grid.Manager().GetStaffCount(), 3);
    EXPECT_EQ(grid.Manager().GetSystemCount(), 4);
    EXPECT_TRUE(grid.GridHolds());
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            // A null cell ends the test here, because a later check would prove little: null on
            // both sides would also compare equal.
            ASSERT_NE(grid.Measure(k, i), nullptr);
            // Each measure is reachable by two ways, through its system and through its staff, and
            // both have to lead to the same object.
            EXPECT_EQ(grid.Staff(i)->GetMeasure(k), grid.Measure(k, i));
        }
    // Two neighbours hold one and the same barline object, not two equal ones. The last barline
    // has no system after it.
    EXPECT_EQ(grid.System(1)->GetStartBarline(), grid.System(0)->GetEndBarline());
    EXPECT_EQ(grid.System(3)->GetEndBarline()->GetNextSystem(), nullptr);
    EXPECT_EQ(grid.System(3)->GetNext(), nullptr);
    EXPECT_EQ(grid.System(0)->GetPrevious(), nullptr);
}

TEST(Grid, AccessOutsideTheListsAnswersNull)
{
    CGridFixture grid(1, 1);
    EXPECT_EQ(grid.Manager().GetStaff(-1), nullptr);
    EXPECT_EQ(grid.Manager().GetSystem(-1), nullptr);
    EXPECT_EQ(grid.Manager().GetStaff(1), nullptr);
    EXPECT_EQ(grid.System(0)->GetMeasure(5), nullptr);
    // This system is in no list, so both the manager and the system itself have to answer with
    // their "not listed" value and not with a usable index.
    CSystem loose(999, 0, nullptr, -1);
    EXPECT_EQ(grid.Manager().GetSystemIndex(&loose), CSystemManager::kNotListed);
    EXPECT_EQ(loose.GetIndex(), CSystem::kNotListed);
}

TEST(Grid, InsertStaffLeavesEmptySlotsUntilMeasuresAreMade)
{
    CGridFixture grid(2, 3);
    // The former staff 1 moves down to index 2. Each system gets a third slot, and the measures of
    // the moved staff must still name it as theirs.
    CStaff* staff = grid.Manager().InsertStaff(0, CStaff::kNormalStaff, 1);
    EXPECT_EQ(grid.Manager().GetStaffIndex(staff), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(grid.System(k)->GetMeasureCount(), 3);
        EXPECT_EQ(grid.Measure(k, 1), nullptr);
        EXPECT_EQ(grid.Measure(k, 2)->GetStaff(), grid.Staff(2));
    }
    EXPECT_FALSE(grid.GridHolds());
    // Inserting and filling are separate steps: between them the grid check fails, so code that
    // inserts a staff this way has to make the measures before the grid counts as whole.
    staff->CreateMissingMeasureObjects();
    EXPECT_TRUE(grid.GridHolds());
}

TEST(Grid, InsertSystemBeyondTheCountAppends)
{
    CGridFixture grid(2, 2);
    // Position 99 is past the two systems there are and means the end. 500 becomes the id of the
    // system and 501 that of the one barline it brings along.
    CSystem* system = grid.Manager().InsertSystem(500, 501, 99, false);
    EXPECT_EQ(grid.Manager().GetLastSystem(), system);
    EXPECT_EQ(system->GetStartBarline(), grid.System(1)->GetEndBarline());
    EXPECT_EQ(system->GetEndBarline()->GetId(), 501);
    // Inserting a system leaves its cells empty as well; each of the two staves needs its own call
    // to fill them.
    grid.Manager().CreateStaffMeasuresUndoable(0, nullptr);
    grid.Manager().CreateStaffMeasuresUndoable(1, nullptr);
    EXPECT_TRUE(grid.GridHolds());
}

// A new system always brings one barline and takes over one that is there. This goes through the
// places where the side of the new barline differs.
TEST(Grid, InsertSystemSharesTheRightBarline)
{
    struct Case {
        const char* name;
        int position;
        bool takeEndSide;
    };
    for (const Case& c : {Case{"middle, start side", 1, false}, Case{"middle, end side", 1, true},
                          Case{"first", 0, false}, Case{"last, end side", 2, true}}) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(1, 2);
        CSystem* system = grid.Manager().InsertSystem(700, 701, c.position, c.takeEndSide);
        grid.Manager().CreateStaffMeasuresUndoable(0, nullptr);
        EXPECT_TRUE(grid.GridHolds());
        CBarlineChunk* made = grid.Manager().FindBarlineById(701);
        ASSERT_NE(made, nullptr);
        // In the middle, the start side means that the new system begins at the existing barline
        // and gets the new one as its end; with the end side it is the reverse. At position 0
        // there is no system to the left, so the new barline opens the grid even though the start
        // side was asked for.
        const bool newAtStart = c.takeEndSide || c.position == 0;
        EXPECT_EQ(newAtStart ? system->GetStartBarline() : system->GetEndBarline(), made);
    }
}

TEST(Grid, RemoveSystemKeepsTheNamedBarline)
{
    for (const bool keepEnd : {true, false}) {
        SCOPED_TRACE(keepEnd);
        CGridFixture grid(2, 3);
        CSystem* middle = grid.System(1);
        // The ids are read before the removal, since one of the two barlines does not outlive it.
        const int32_t start = middle->GetStartBarline()->GetId();
        const int32_t end = middle->GetEndBarline()->GetId();
        RemovalList removed;
        // With true the end barline stays and the start one goes, with false the reverse.
        // Whichever stays has to join the two systems left over, or the grid check fails.
        middle->Remove(keepEnd, &removed);
        EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
        EXPECT_TRUE(grid.GridHolds());
        EXPECT_NE(grid.Manager().FindBarlineById(keepEnd ? end : start), nullptr);
        EXPECT_EQ(grid.Manager().FindBarlineById(keepEnd ? start : end), nullptr);
        EXPECT_FALSE(removed.empty());
    }
}

// The lookups by id keep tables; these must follow every change of the list,
// of a system's barlines and of ids, whatever was asked before.
TEST(Grid, LookupsByIdFollowInsertsRemovalsAndNewIds)
{
    CGridFixture grid(1, 3);
    CSystemManager& manager = grid.Manager();
    // Asks for each system and for both of its barlines. An inner barline is asked for twice, once
    // from each side, and must give the same object both times.
    const auto expectAllFound = [&] {
        for (int k = 0; k < manager.GetSystemCount(); ++k) {
            CSystem* system = grid.System(k);
            EXPECT_EQ(manager.FindSystemById(system->GetId()), system) << k;
            EXPECT_EQ(manager.FindBarlineById(system->GetStartBarline()->GetId()), system->GetStartBarline()) << k;
            EXPECT_EQ(manager.FindBarlineById(system->GetEndBarline()->GetId()), system->GetEndBarline()) << k;
        }
    };
    // The first round of lookups comes before any change, so tables filled by it would be out of
    // date below if a change did not reach them.
    expectAllFound();

    // Taken at the start side, the new system gets barline 701 as its end.
    CSystem* inserted = manager.InsertSystem(700, 701, 1, false);
    EXPECT_EQ(manager.FindSystemById(700), inserted);
    EXPECT_EQ(manager.FindBarlineById(701), inserted->GetEndBarline());
    expectAllFound();

    // Index 2 is the former second system, moved by the insertion. Its start barline is kept, so
    // only its own id and that of its end barline must stop being found.
    const int32_t gone = grid.System(2)->GetId();
    const int32_t goneEnd = grid.System(2)->GetEndBarline()->GetId();
    RemovalList removed;
    grid.System(2)->Remove(false, &removed);
    EXPECT_EQ(manager.FindSystemById(gone), nullptr);
    EXPECT_EQ(manager.FindBarlineById(goneEnd), nullptr);
    expectAllFound();

    CSystem* first = grid.System(0);
    const int32_t oldId = first->GetId();
    // The id is changed on the object and not through the manager, and still the old id must stop
    // working and the new one be found.
    first->SetId(9000);
    // This barline is also the start of the next system, so the new id has to be found from both.
    first->GetEndBarline()->SetId(9001);
    EXPECT_EQ(manager.FindSystemById(oldId), nullptr);
    EXPECT_EQ(manager.FindSystemById(9000), first);
    EXPECT_EQ(manager.FindBarlineById(9001), first->GetEndBarline());
    expectAllFound();
}

TEST(Grid, RemovingTheOnlySystemDestroysBothBarlines)
{
    CGridFixture grid(1, 1);
    RemovalList removed;
    // The flag asks to keep the end barline, but no system is left to hold it, so it goes too.
    grid.System(0)->Remove(true, &removed);
    EXPECT_EQ(grid.Manager().GetSystemCount(), 0);
    EXPECT_EQ(grid.Staff(0)->GetMeasureCount(), 0);
    // Two barlines, the system and its measure went.
    EXPECT_EQ(removed.size(), 4u);
}

TEST(Grid, BarNumbersCountMultiRests)
{
    CGridFixture grid(1, 3);
    // The second system stands for four bars, 2 to 5, so the third begins at 2 + 4 = 6 and the
    // barline after it has number 7.
    grid.System(1)->SetMultiRest(4);
    EXPECT_EQ(BarlineNumbers(grid.Manager()), (std::vector<int32_t>{1, 2, 6, 7}));
    EXPECT_EQ(grid.System(0)->GetBarNumber(), 1);
    EXPECT_EQ(grid.System(1)->GetBarNumber(), 2);
    EXPECT_EQ(grid.System(2)->GetBarNumber(), 6);

    struct Case {
        int32_t bar;
        int system; // -1: none
    };
    // Bar 4 lies inside the rest and finds system 1. Bar 7 is only the number on the closing
    // barline, where no system begins, and bar 0 comes before the first; both give null.
    for (const Case& c : {Case{4, 1}, Case{6, 2}, Case{0, -1}, Case{7, -1}, Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.bar);
        EXPECT_EQ(grid.Manager().FindSystemByBarNumber(c.bar), c.system < 0 ? nullptr : grid.System(c.system));
    }
}

TEST(Grid, FindSystemByBarNumberInsideTheLastRest)
{
    CGridFixture grid(1, 10);
    // The last system covers bars 10, 11 and 12. No system follows to mark its end, so the length
    // of the rest itself has to decide that 12 is inside and 13 is not.
    grid.System(9)->SetMultiRest(3);
    ASSERT_EQ(grid.System(9)->GetBarNumber(), 10);
    EXPECT_EQ(grid.Manager().FindSystemByBarNumber(12), grid.System(9));
    EXPECT_EQ(grid.Manager().FindSystemByBarNumber(13), nullptr);
}

TEST(Grid, TotalWidthAddsTheFirstIndents)
{
    CGridFixture grid(1, 2);
    grid.System(0)->SetWidth(1000);
    grid.System(1)->SetWidth(2000);
    // Two parameters of the first system count as width: 1000 + 2000 + 30 + 4 = 3034.
    grid.System(0)->SetParam(1, 30);
    grid.System(0)->SetParam(2, 4);
    EXPECT_EQ(grid.Manager().GetTotalWidth(), 3034);
}

TEST(Grid, SwapMeasuresTwiceRestoresTheGrid)
{
    CGridFixture grid(2, 3);
    CMeasure* a = grid.Measure(0, 0);
    CMeasure* b = grid.Measure(2, 1);
    // The two cells differ in staff and in system, so both links of each measure have to change.
    grid.Manager().SwapMeasures(grid.Staff(0), 0, grid.Staff(1), 2);
    EXPECT_EQ(grid.Measure(0, 0), b);
    EXPECT_EQ(grid.Measure(2, 1), a);
    EXPECT_EQ(b->GetSystem(), grid.System(0));
    EXPECT_EQ(b->GetStaff(), grid.Staff(0));
    EXPECT_TRUE(grid.GridHolds());
    // The same call puts everything back, because it names the cells and not the measures.
    grid.Manager().SwapMeasures(grid.Staff(0), 0, grid.Staff(1), 2);
    EXPECT_EQ(grid.Measure(0, 0), a);
    EXPECT_TRUE(grid.GridHolds());
}

// Swaps between systems leave the key's and the clefs' lists as a stable sort
// by system would: one or both measures under one key, either direction.
TEST(Grid, SwappedMeasuresTakeTheirPlacesInTheSignatureLists)
{
    struct Case {
        int staffA, systemA, staffB, systemB;
    };
    // Swaps across staves and within one, with the earlier system named first or second, next to
    // each other and from end to end.
    const Case cases[] = {{0, 1, 1, 4}, {1, 4, 0, 1}, {0, 1, 0, 4}, {0, 5, 0, 0}, {1, 2, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.staffA << "/" << c.systemA << " <-> " << c.staffB << "/" << c.systemB);
        CGridFixture grid(2, 6);
        CEditTransaction direct(&grid.doc, nullptr, grid.doc.GetIdCounter());
        CKeySignatureChunk* key = InsertKeySignatureUndoable(&direct, direct.NewObjectId(), grid.Measure(0, 0));
        CClefChunk* clef = InsertClefUndoable(&direct, grid.Measure(0, 0), 0, direct.NewObjectId());
        ASSERT_NE(key, nullptr);
        ASSERT_NE(clef, nullptr);
        // With two measures or fewer there would be hardly any order to get wrong.
        ASSERT_GT(key->GetMeasures().size(), 2u);
        // Takes the list by value, so the saved lists stay as they were. It is called after the
        // swap and therefore sorts by the new places: if the measures of systems 1 and 4 change
        // places, 0 1 2 3 4 5 becomes 0 4 2 3 1 5.
        auto sorted = [](std::vector<CMeasure*> list) {
            std::stable_sort(list.begin(), list.end(), [](const CMeasure* a, const CMeasure* b) {
                return a->GetSystem()->GetIndex() < b->GetSystem()->GetIndex();
            });
            return list;
        };
        // These lists are copies taken before the swap, which is also what the second swap has to
        // bring back.
        const std::vector<CMeasure*> keyBefore = key->GetMeasures();
        const std::vector<CMeasure*> startBefore = clef->GetStartMeasures();
        const std::vector<CMeasure*> endBefore = clef->GetEndMeasures();
        grid.Manager().SwapMeasures(grid.Staff(c.staffA), c.systemA, grid.Staff(c.staffB), c.systemB);
        EXPECT_EQ(key->GetMeasures(), sorted(keyBefore));
        EXPECT_EQ(clef->GetStartMeasures(), sorted(startBefore));
        EXPECT_EQ(clef->GetEndMeasures(), sorted(endBefore));
        grid.Manager().SwapMeasures(grid.Staff(c.staffA), c.systemA, grid.Staff(c.staffB), c.systemB);
        EXPECT_EQ(key->GetMeasures(), keyBefore);
        EXPECT_EQ(clef->GetStartMeasures(), startBefore);
        EXPECT_TRUE(grid.GridHolds());
    }
}

// ------------------------------------------------------------ undoable grid edits

class GridEdits : public ::testing::Test {
protected:
    // Two staves by three systems, made anew for each test. Act keeps the bytes from before and
    // after an edit, and ExpectUndoAndRedo compares against them, so Act has to come first.
    CGridFixture grid{2, 3};

    // Runs the edit as one transaction. The bytes are taken outside Begin and End, so they show
    // complete states. If the grid check fails, this returns early and leaves the bytes for
    // "after" as they were.
    void Act(const std::function<void(CEditTransaction&)>& edit)
    {
        before = GridBytes(grid.Manager());
        grid.Transaction().Begin(44001);
        edit(grid.Transaction());
        grid.Transaction().End();
        ASSERT_TRUE(grid.GridHolds());
        after = GridBytes(grid.Manager());
    }
    // One undo has to give the old bytes and one redo the new ones. The edit is in force again at
    // the end, so a test that goes on from here sees the edited grid.
    void ExpectUndoAndRedo()
    {
        ASSERT_EQ(grid.History().Undo(), 1);
        EXPECT_TRUE(grid.GridHolds());
        EXPECT_EQ(GridBytes(grid.Manager()), before);
        ASSERT_EQ(grid.History().Redo(), 1);
        EXPECT_TRUE(grid.GridHolds());
        EXPECT_EQ(GridBytes(grid.Manager()), after);
    }

    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
};

TEST_F(GridEdits, InsertSystem)
{
    for (const bool takeEndSide : {false, true}) {
        SCOPED_TRACE(takeEndSide);
        // The id is kept because the undo is judged by which barline ends the first bar, and undo
        // or redo may put another object in its place.
        const int32_t endOfFirst = grid.System(0)->GetEndBarline()->GetId();
        Act([&](CEditTransaction& t) { grid.Manager().InsertSystemUndoable(&t, 1, takeEndSide); });
        EXPECT_EQ(grid.Manager().GetSystemCount(), 4);
        ExpectUndoAndRedo();
        // The redo left the new system in place. This undo takes the grid back to three systems,
        // so the second round starts as the first did.
        grid.History().Undo();
        // The barline that ended the first bar before the insertion is still there.
        EXPECT_EQ(grid.System(0)->GetEndBarline()->GetId(), endOfFirst);
    }
}

TEST_F(GridEdits, InsertStaff)
{
    Act([&](CEditTransaction& t) { grid.Manager().InsertStaffUndoable(&t, CStaff::kNormalStaff, 1); });
    EXPECT_EQ(grid.Manager().GetStaffCount(), 3);
    ExpectUndoAndRedo();
}

TEST_F(GridEdits, DeleteStaff)
{
    // A value set beforehand shows whether undo brings back the staff with its own settings or
    // just a staff.
    grid.Staff(1)->SetBracketing(0x300);
    Act([&](CEditTransaction& t) { grid.Staff(1)->DeleteUndoable(&t); });
    EXPECT_EQ(grid.Manager().GetStaffCount(), 1);
    ExpectUndoAndRedo();
}

TEST_F(GridEdits, DeleteSystem)
{
    // Five different values, 10 to 14, so that a parameter put back in the wrong place changes the
    // bytes. The width and the kind of the start barline are set for the same reason.
    for (int number = 0; number <= 4; ++number)
        grid.System(1)->SetParam(number, 10 + number);
    grid.System(1)->SetWidth(4321);
    grid.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
    Act([&](CEditTransaction& t) { grid.System(1)->DeleteUndoable(&t); });
    EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
    ExpectUndoAndRedo();
}

TEST_F(GridEdits, SplitSystem)
{
    grid.System(1)->SetWidth(10000);
    grid.System(1)->SetMultiRest(4);
    // The first argument is the width of the left piece; the right one gets what is left, 10000 -
    // 3000 = 7000.
    Act([&](CEditTransaction& t) { grid.System(1)->SplitUndoable(3000, &t); });
    ASSERT_EQ(grid.Manager().GetSystemCount(), 4);
    EXPECT_EQ(grid.System(1)->GetWidth(), 3000);
    EXPECT_EQ(grid.System(2)->GetWidth(), 7000);
    // The rest follows the larger piece.
    EXPECT_EQ(grid.System(1)->GetMultiRest(), 0);
    EXPECT_EQ(grid.System(2)->GetMultiRest(), 4);
    ExpectUndoAndRedo();
}

TEST_F(GridEdits, SplitKeepsTheRestInTheLargerLeftPiece)
{
    grid.System(1)->SetWidth(10000);
    grid.System(1)->SetMultiRest(4);
    // Here the left piece is the larger, 6000 against 4000, so the rest stays with it.
    Act([&](CEditTransaction& t) { grid.System(1)->SplitUndoable(6000, &t); });
    EXPECT_EQ(grid.System(1)->GetMultiRest(), 4);
    EXPECT_EQ(grid.System(2)->GetMultiRest(), 0);
}

TEST_F(GridEdits, SwapMeasures)
{
    Act([&](CEditTransaction& t) {
        // The cells to swap are both named in the arguments, staff 0 of the first system and staff
        // 1 of the third.
        grid.System(0)->SwapMeasuresUndoable(&t, grid.Staff(0), grid.System(0), grid.Staff(1), grid.System(2));
    });
    ExpectUndoAndRedo();
}

// ------------------------------------------------------------ the check the reader calls

TEST(GridCheck, RefusesBrokenGrids)
{
    // Each case breaks one rule of a sound grid by calling the low-level setters directly.
    struct Case {
        const char* name;
        std::function<void(CGridFixture&)> damage;
    };
    const Case cases[] = {
        {"a system without an end barline",
         [](CGridFixture& g) { g.System(2)->ClearBarline(false, nullptr); }},
        {"a system without a start barline",
         [](CGridFixture& g) { g.System(0)->ClearBarline(true, nullptr); }},
        {"an empty cell",
         [](CGridFixture& g) {
             // The cell is emptied on both sides, in the staff and in the system. They still agree
             // with each other, so only the check for a missing measure can find it.
             g.Staff(1)->SetMeasure(1, nullptr);
             g.System(1)->TakeMeasure(1);
         }},
        {"a staff with a slot too many", [](CGridFixture& g) { g.Staff(0)->InsertMeasureSlot(3, nullptr); }},
        {"a staff naming another measure",
         [](CGridFixture& g) { g.Staff(0)->Measures()[0] = g.Measure(1, 0); }},
        {"a staff index out of step", [](CGridFixture& g) { g.Staff(1)->SetStaffIndex(7); }},
        {"a system index out of step", [](CGridFixture& g) { g.System(1)->SetSystemIndex(0); }},
        {"neighbours not sharing their barline",
         [](CGridFixture& g) {
             // The second system now starts at a barline of its own, while the first still ends at
             // the old one.
             CBarlineChunk::Create(900, g.part, 1)->AttachSystem(g.System(1), true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(2, 3);
        // Shows that the grid was sound, so the refusal below is due to the damage alone.
        ASSERT_TRUE(grid.GridHolds());
        c.damage(grid);
        std::string problem;
        EXPECT_FALSE(CheckGridInvariants(grid.Manager(), &problem));
        // A refusal also has to say what is wrong, since the fixture prints this text when a test
        // fails.
        EXPECT_FALSE(problem.empty());
    }
}

TEST(GridCheck, AnEmptyPartHolds)
{
    // No staves and no systems break no rule, even without a part. The text for the problem may be
    // left out.
    CSystemManager manager;
    EXPECT_TRUE(CheckGridInvariants(manager));
}

// ------------------------------------------------------------ a grid as the reader links it

namespace {

// Records of one part as the reader meets them: systems, barlines, measures
// and staves made from their ids, linked through the pending ids.
struct CLinkedGrid {
    CLinkedGrid() : part(1) { part.GetSystemManager().Init(&part, 0, 0); }

    // The system gets only the ids of its neighbours here; LinkAll turns them into pointers. An id
    // may name an object that is added later, or none at all.
    CSystem* AddSystem(int32_t id, std::vector<int32_t> measures, int32_t start, int32_t end)
    {
        auto system = std::make_unique<CSystem>(id, 0, nullptr, -1);
        system->SetPendingPartId(1);
        for (int32_t measure : measures)
            system->AppendPendingMeasureId(measure);
        system->SetPendingStartBarlineId(start);
        system->SetPendingEndBarlineId(end);
        CSystem* raw = system.get();
        // The part owns the system from here on, so the plain pointer was taken before the move.
        part.GetSystemManager().SetSystemAt(part.GetSystemManager().GetSystemCount(), std::move(system));
        objects.push_back(raw);
        return raw;
    }
    // Measures and barlines start without an owner. Linking gives them to a system; the destructor
    // deals with those that no system took.
    void AddLoose(CScoreObject* object)
    {
        loose.push_back(object);
        objects.push_back(object);
    }
    void LinkAll()
    {
        // All objects have to be in the map before the first link is resolved, because they name
        // each other in both directions. The part is added by hand, as it is not in the list. The
        // staves are fixed up only when all links stand, and the bars are numbered last.
        IdMap map;
        BuildIdMap(objects, map);
        map[part.GetId()] = &part;
        for (CScoreObject* object : objects)
            object->ResolveLinks(map);
        for (int i = 0; i < part.GetSystemManager().GetStaffCount(); ++i)
            part.GetSystemManager().GetStaff(i)->FixUpAfterLoad();
        part.GetSystemManager().RenumberBars();
    }
    // What the reader does with objects no container took.
    ~CLinkedGrid()
    {
        // A measure or barline that hangs on a system is left to the grid, and deleting it here
        // would free it twice. This runs before the members are destroyed, so the systems these
        // objects point to still exist.
        for (CScoreObject* object : loose) {
            auto* measure = dynamic_cast<CMeasure*>(object);
            auto* barline = dynamic_cast<CBarlineChunk*>(object);
            if ((measure && !measure->GetSystem())
                || (barline && !barline->GetPreviousSystem() && !barline->GetNextSystem()))
                delete object;
        }
    }

    CPart part;
    ScoreObjectList objects;
    ScoreObjectList loose;
};

// Makes a staff through CStaff::Read instead of through setters, so its measure ids are pending
// just as after loading a file. The part owns the staff; the returned pointer is only for use.
CStaff* AddStaff(CLinkedGrid& grid, int32_t id, std::vector<int32_t> measures)
{
    // A staff record with its part id and measure ids: part, index, two empty
    // names, bracketing, template, ossia kind, four voices announcing no
    // volume or pan, drum maps, measure ids, no spanning data.
    std::vector<uint8_t> body = {0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 3, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0};
    constexpr std::size_t kVoiceRecordBytes = 14;
    // After the 23 bytes above come 4 * 14 = 56 bytes for the voices and 125 more zeros, 204 in
    // all before the measure ids.
    body.resize(body.size() + 4 * kVoiceRecordBytes + 125, 0);
    // The count takes two bytes and the high one is fixed at 0, so this holds up to 255 measures.
    body.push_back(0);
    body.push_back(static_cast<uint8_t>(measures.size()));
    // Each id takes four bytes, highest first: 20 is written as 0, 0, 0, 20.
    for (int32_t measure : measures)
        for (int shift = 24; shift >= 0; shift -= 8)
            body.push_back(static_cast<uint8_t>(measure >> shift));
    body.push_back(0);
    body.push_back(0);
    CEnfReadStream stream(body, kNewestEnfVersion);
    auto staff = std::make_unique<CStaff>(id);
    staff->Read(stream);
    // Ties the hand-made record to the reader: if Read took fewer bytes than were built here, this
    // would fail before any link is tested.
    EXPECT_TRUE(stream.AtEnd());
    CStaff* raw = staff.get();
    grid.part.GetSystemManager().SetStaffAt(grid.part.GetSystemManager().GetStaffCount(), std::move(staff));
    grid.objects.push_back(raw);
    return raw;
}

} // namespace

TEST(GridRead, ASoundFileLinksIntoAGridThatHolds)
{
    CLinkedGrid grid;
    // The first system ends at barline 31 and the second starts there, so two systems need only
    // three barlines.
    grid.AddSystem(10, {20}, 30, 31);
    grid.AddSystem(11, {21}, 31, 32);
    for (int32_t id : {30, 31, 32})
        grid.AddLoose(new CBarlineChunk(id));
    for (int32_t id : {20, 21})
        grid.AddLoose(new CMeasure(id));
    AddStaff(grid, 40, {20, 21});
    grid.LinkAll();
    std::string problem;
    EXPECT_TRUE(CheckGridInvariants(grid.part.GetSystemManager(), &problem)) << problem;
    EXPECT_EQ(grid.part.GetSystemManager().GetSystem(1)->GetBarNumber(), 1);
}

TEST(GridRead, DamagedLinksAreRepairedOrRefusedWithoutDanglingObjects)
{
    // A case is expected to be refused unless it says that it is repaired.
    struct Case {
        const char* name;
        std::function<void(CLinkedGrid&)> build;
        bool repaired = false;
    };
    const Case cases[] = {
        {"a system without a barline",
         [](CLinkedGrid& g) {
             // The end id is 0, and no object here has that id.
             g.AddSystem(10, {20}, 30, 0);
             g.AddLoose(new CBarlineChunk(30));
             g.AddLoose(new CMeasure(20));
             AddStaff(g, 40, {20});
         }},
        {"one barline named as the start of two systems",
         [](CLinkedGrid& g) {
             g.AddSystem(10, {20}, 30, 31);
             // Both systems start at barline 30, while the first ends at 31. The neighbours
             // therefore do not share a barline.
             g.AddSystem(11, {21}, 30, 32);
             for (int32_t id : {30, 31, 32})
                 g.AddLoose(new CBarlineChunk(id));
             g.AddLoose(new CMeasure(20));
             g.AddLoose(new CMeasure(21));
             AddStaff(g, 40, {20, 21});
         }},
        {"one measure named by two systems",
         [](CLinkedGrid& g) {
             g.AddSystem(10, {20}, 30, 31);
             // Measure 20 is named by both systems and twice by the staff, but only one object
             // with that id exists.
             g.AddSystem(11, {20}, 31, 32);
             for (int32_t id : {30, 31, 32})
                 g.AddLoose(new CBarlineChunk(id));
             g.AddLoose(new CMeasure(20));
             AddStaff(g, 40, {20, 20});
         },
         true},
        {"a barline that both starts and ends one system",
         [](CLinkedGrid& g) {
             // One barline cannot stand on both sides of the same system.
             g.AddSystem(10, {20}, 30, 30);
             g.AddLoose(new CBarlineChunk(30));
             g.AddLoose(new CMeasure(20));
             AddStaff(g, 40, {20});
         }},
        {"more measure slots than systems",
         [](CLinkedGrid& g) {
             // One system has two measure slots for a single staff, and the staff has three slots
             // for a single system. Ids 21 and 22 belong to no object.
             g.AddSystem(10, {20, 22}, 30, 31);
             g.AddLoose(new CBarlineChunk(30));
             g.AddLoose(new CBarlineChunk(31));
             g.AddLoose(new CMeasure(20));
             AddStaff(g, 40, {20, 21, 22});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid is destroyed at the end of each round, so every case also runs the clean-up:
        // objects that lost their place have to be freed there, and those that a system took must
        // not be.
        CLinkedGrid grid;
        c.build(grid);
        grid.LinkAll();
        // The staff's fix-up gives the second system a measure of its own.
        EXPECT_EQ(CheckGridInvariants(grid.part.GetSystemManager()), c.repaired);
    }
}
