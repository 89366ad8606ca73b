// A score of a few hundred bars edited through the undoable grid paths: after
// every step the back lists of its key, time signature and clefs stay in score
// order, the grid holds, and the undo gives back the saved bytes.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EnfTestScore.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

namespace {

constexpr int kBars = 300;
constexpr int32_t kLabel = 44164;

// Compares neighbours only, which is enough to show the whole list sorted. Equal indexes pass, and
// an empty or one-entry list succeeds without a comparison.
template <class T, class IndexOf>
::testing::AssertionResult InOrder(const std::vector<T*>& list, IndexOf indexOf, const std::string& name)
{
    for (std::size_t i = 1; i < list.size(); ++i)
        if (indexOf(list[i - 1]) > indexOf(list[i]))
            return ::testing::AssertionFailure() << name << " out of order at " << i;
    return ::testing::AssertionSuccess();
}

// A measure is placed by the index of its system, so two measures of one bar on different staves
// compare equal here.
int MeasureIndex(const CMeasure* measure)
{
    return measure->GetSystem()->GetIndex();
}

// Every back list in score order and the grid sound.
::testing::AssertionResult BackListsInOrder(const CSystemManager& grid)
{
    // The grid is checked first, because the walk below follows its systems and measures; a broken
    // grid is reported with its own message.
    std::string problem;
    if (!CheckGridInvariants(grid, &problem))
        return ::testing::AssertionFailure() << problem;
    for (int k = 0; k < grid.GetSystemCount(); ++k) {
        const CSystem* system = grid.GetSystem(k);
        // A time signature may serve many systems, and its list is then checked again from each of
        // them; a system without one is passed over.
        if (CTimeSignatureChunk* time = system->GetTimeSignature()) {
            if (auto result = InOrder(time->GetSystems(), [](const CSystem* s) { return s->GetIndex(); },
                                      "time signature systems");
                !result)
                return result;
        }
        for (int i = 0; i < system->GetMeasureCount(); ++i) {
            const CMeasure* measure = system->GetMeasure(i);
            if (const CKeySignatureChunk* key = measure->GetKeySignature())
                if (auto result = InOrder(key->GetMeasures(), MeasureIndex, "key measures"); !result)
                    return result;
            // A null clef is skipped; a present one has both its start and its end list checked,
            // whichever of the two roles it was reached through.
            for (const CClefChunk* clef : {measure->GetStartClef(), measure->GetEndClef()}) {
                if (!clef)
                    continue;
                if (auto result = InOrder(clef->GetStartMeasures(), MeasureIndex, "clef start measures");
                    !result)
                    return result;
                if (auto result = InOrder(clef->GetEndMeasures(), MeasureIndex, "clef end measures"); !result)
                    return result;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Builds the score that the test edits: one part, two staves and 300 bars, with a second clef and
// key at bar index 150 of the lower staff. The test reaches the grid through Grid, changes it
// through Act and checks it through Sound.
class CLargeScoreFixture {
public:
    CLargeScoreFixture()
    {
        doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
        part = doc.GetScore()->InsertPart(0, std::make_unique<CPart>(doc.NewObjectId()));
        CSystemManager& grid = Grid();
        grid.InsertStaff(0, CStaff::kNormalStaff, 0);
        grid.InsertStaff(0, CStaff::kNormalStaff, 1);
        // The staves and the first bar are inserted directly, outside a transaction, since the
        // edit below already reaches for system 0 and its two measures.
        grid.InsertSystemAt(0, 17000);
        Act([&](CEditTransaction* t) {
            grid.GetSystem(0)->SetTimeSignatureUndoable(t, 4, 4);
            for (int staff = 0; staff < 2; ++staff) {
                CMeasure* first = grid.GetSystem(0)->GetMeasure(staff);
                InsertClefUndoable(t, first, 0, t->NewObjectId())
                    ->ChangeKindUndoable(t, staff == 0 ? kClefTreble : kClefBass);
                InsertKeySignatureUndoable(t, t->NewObjectId(), first)->ChangeUndoable(t, 3, kFlatKind, true);
            }
            // Only bar 0 was given its signatures and clefs explicitly. The bars added after it
            // join its time signature and, on the upper staff, its key, which the test confirms by
            // list sizes of 300.
            for (int bar = 1; bar < kBars; ++bar)
                grid.InsertSystemUndoable(t, bar, false);
            // A second key and clef halfway along the lower staff.
            CMeasure* middle = grid.GetSystem(kBars / 2)->GetMeasure(1);
            InsertClefUndoable(t, middle, 0, t->NewObjectId())->ChangeKindUndoable(t, kClefTreble);
            InsertKeySignatureUndoable(t, t->NewObjectId(), middle)->ChangeUndoable(t, 1, kSharpKind, true);
        });
    }

    CSystemManager& Grid() { return part->GetSystemManager(); }

    // Runs one edit between Begin and End, so that a single Undo takes back all the undoable calls
    // made in it.
    void Act(const std::function<void(CEditTransaction*)>& edit)
    {
        CEditTransaction& transaction = *doc.GetEditTransaction();
        transaction.Begin(kLabel);
        edit(&transaction);
        transaction.End();
    }

    ::testing::AssertionResult Sound() { return BackListsInOrder(Grid()); }

    CScoreDocModel doc;
    // Points at the part handed over to the score in doc; the fixture does not own it.
    CPart* part = nullptr;
};

TEST(LargeScore, GridEditsKeepBackListsInScoreOrderAndUndoRestoresTheBytes)
{
    CLargeScoreFixture score;
    ASSERT_EQ(score.Grid().GetSystemCount(), kBars);
    ASSERT_TRUE(score.Sound());
    const CKeySignatureChunk* firstKey = score.Grid().GetSystem(0)->GetMeasure(0)->GetKeySignature();
    // An ASSERT, because the next check goes through the pointer.
    ASSERT_NE(firstKey, nullptr);
    EXPECT_EQ(firstKey->GetMeasures().size(), std::size_t{kBars});
    EXPECT_EQ(score.Grid().GetSystem(0)->GetTimeSignature()->GetSystems().size(), std::size_t{kBars});

    struct Step {
        const char* name;
        std::function<void(CSystemManager&, CEditTransaction*)> edit;
    };
    // The steps build on each other, so their order matters: an index used in a step must exist in
    // the score left by the steps before it. From 300 bars, the three inserts and seven deletions
    // leave 296.
    const std::vector<Step> steps = {
        {"a bar inserted at the start", [](CSystemManager& g, CEditTransaction* t) { g.InsertSystemUndoable(t, 0, true); }},
        {"a bar inserted in the middle",
         [](CSystemManager& g, CEditTransaction* t) { g.InsertSystemUndoable(t, kBars / 2, false); }},
        {"a bar inserted at the end",
         [](CSystemManager& g, CEditTransaction* t) { g.InsertSystemUndoable(t, g.GetSystemCount(), false); }},
        {"the first bar deleted", [](CSystemManager& g, CEditTransaction* t) { g.GetSystem(0)->DeleteUndoable(t); }},
        {"bars deleted across the second key",
         [](CSystemManager& g, CEditTransaction* t) {
             // The same index is deleted five times because the later bars move down. The second
             // key, put at 150, stands at 151 by now, after two inserts ahead of it and one
             // deletion, so removing bars 148 to 152 takes its first bar together with neighbours
             // on both sides.
             for (int i = 0; i < 5; ++i)
                 g.GetSystem(kBars / 2 - 2)->DeleteUndoable(t);
         }},
        {"the last bar deleted", [](CSystemManager& g, CEditTransaction* t) { g.GetLastSystem()->DeleteUndoable(t); }},
        {"a staff inserted between the two",
         [](CSystemManager& g, CEditTransaction* t) { g.InsertStaffUndoable(t, CStaff::kNormalStaff, 1); }},
        {"the upper staff deleted", [](CSystemManager& g, CEditTransaction* t) { g.GetStaff(0)->DeleteUndoable(t); }},
        {"the staves of a bar exchanged",
         [](CSystemManager& g, CEditTransaction* t) {
             g.GetSystem(10)->ReorderStavesUndoable({1}, 1, t, 0);
             g.GetSystem(20)->SwapMeasuresUndoable(t, g.GetStaff(0), g.GetSystem(20), g.GetStaff(1), g.GetSystem(20));
         }},
        {"a time signature handed on in the middle",
         [](CSystemManager& g, CEditTransaction* t) { g.GetSystem(kBars / 3)->SetTimeSignatureUndoable(t, 3, 4); }},
        {"a clef and a key put in the middle of the upper staff",
         [](CSystemManager& g, CEditTransaction* t) {
             CMeasure* middle = g.GetSystem(kBars / 2)->GetMeasure(0);
             InsertClefUndoable(t, middle, 6000, t->NewObjectId())->ChangeKindUndoable(t, kClefBass);
             InsertKeySignatureUndoable(t, t->NewObjectId(), middle)->ChangeUndoable(t, 3, kFlatKind, false);
         }},
        {"the opening clef of the lowest staff changed",
         [](CSystemManager& g, CEditTransaction* t) {
             CClefChunk* clef = g.GetSystem(0)->GetMeasure(g.GetStaffCount() - 1)->GetStartClef();
             // A failed ASSERT leaves only this lambda, so Act still reaches End and closes the
             // transaction.
             ASSERT_NE(clef, nullptr);
             clef->ChangeKindUndoable(t, kClefTreble);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::vector<uint8_t> before = SaveToBytes(*score.doc.GetScore());
        score.Act([&](CEditTransaction* t) { step.edit(score.Grid(), t); });
        EXPECT_TRUE(score.Sound());
        // Undo and Redo are asserted rather than expected, since the checks and steps after them
        // mean nothing if one did not run.
        ASSERT_EQ(score.doc.GetHistory().Undo(), 1);
        EXPECT_TRUE(score.Sound());
        EXPECT_TRUE(SameBytes(SaveToBytes(*score.doc.GetScore()), before));
        // Kept for the next step: each one starts from an edited score.
        ASSERT_EQ(score.doc.GetHistory().Redo(), 1);
        EXPECT_TRUE(score.Sound());
    }

    // Read back, the lists are in order again.
    CLoadedDocument loaded(SaveToBytes(*score.doc.GetScore()));
    // Stops here if loading failed, since the next line goes into the loaded score.
    ASSERT_TRUE(loaded.loaded);
    EXPECT_TRUE(BackListsInOrder(loaded.Score().GetPart(0)->GetSystemManager()));
}

} // namespace
