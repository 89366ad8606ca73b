// A clef or key signature edit updates the measures it reaches; what every
// measure, column and head then holds must equal a walk over the whole staff.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/Staff.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"

namespace {

// Runs one clef or key edit at a time on a staff of eight bars and flattens what the bars, clefs
// and heads then hold into a list of numbers. That list is compared with the one a walk over the
// whole staff produces, after the edit and again after its undo; redo must bring back the edited
// list. The order matters: the walk rewrites the very state being tested, so the list has to be
// taken before it, or a stale value would be repaired unseen.
constexpr int kBars = 8;
// Kind 4 of the clef kinds.
constexpr int kAltoClef = 4;

// Null becomes 0, so a missing clef or key still takes up its place in the list and later entries
// do not shift.
int64_t IdOf(const CChunk* chunk)
{
    return chunk ? chunk->GetId() : 0;
}

// Eight bars of one staff: a treble clef and two sharps at the start, a bass
// clef inside bar 5, one flat from bar 6, and in every bar a sharpened head
// and a plain one on the same step.
class CContextStaff : public CNoteStemFixture {
public:
    CContextStaff() : CNoteStemFixture(1, kBars)
    {
        // The whole setup uses null transactions, so the history holds nothing but the edit under
        // test and a single undo leads back to this state.
        opening = InsertClefUndoable(nullptr, Measure(0, 0), 0, doc.NewObjectId());
        // At 8000 the clef falls between the heads at 4000 and 12000, so this bar starts in one
        // clef and ends in another.
        laterClef = InsertClefUndoable(nullptr, Measure(5, 0), 8000, doc.NewObjectId());
        laterClef->ChangeKindUndoable(nullptr, kClefBass);
        openingKey = InsertKeySignatureUndoable(nullptr, doc.NewObjectId(), Measure(0, 0));
        openingKey->ChangeUndoable(nullptr, 2, kSharpKind, false);
        laterKey = InsertKeySignatureUndoable(nullptr, doc.NewObjectId(), Measure(6, 0));
        laterKey->ChangeUndoable(nullptr, 1, kFlatKind, false);
        for (int bar = 0; bar < kBars; ++bar) {
            // The plain head at 12000 follows the sharpened one on the same step, so its state
            // depends on the accidental before it as well as on the key.
            heads.push_back(AddSingleNote(Measure(bar, 0), 4000, Own(0x8003), kAccidentalSharp));
            heads.push_back(AddSingleNote(Measure(bar, 0), 12000, Own(0x8003)));
            heads.push_back(AddSingleNote(Measure(bar, 0), 20000, Own(0x8006)));
        }
        // Run once the heads exist, so that the starting state already equals a whole walk, as
        // each case asserts first.
        Staff(0)->RecomputeClefs();
    }

    // What the clef and key walks leave behind, in one comparable list.
    std::vector<int64_t> Context()
    {
        std::vector<int64_t> seen;
        std::vector<const CClefChunk*> clefs;
        for (int bar = 0; bar < kBars; ++bar) {
            const CMeasure* measure = Measure(bar, 0);
            const CKeySignatureChunk* key = measure->GetKeySignature();
            for (const CChunk* chunk : {static_cast<const CChunk*>(measure->GetStartClef()),
                                        static_cast<const CChunk*>(measure->GetEndClef()),
                                        static_cast<const CChunk*>(key)})
                seen.push_back(IdOf(chunk));
            // Count and kind go into one number, so two sharps give 2000 plus the kind. The id
            // alone would miss a key that is changed in place. Here -1 means no key at all, while
            // a key without a neighbour gives 0 in the next two entries.
            seen.push_back(key ? key->GetCount() * 1000 + key->GetKind() : -1);
            seen.push_back(key ? IdOf(key->GetPrevious()) : -1);
            seen.push_back(key ? IdOf(key->GetNext()) : -1);
            for (const CChunk* chunk : measure->GetChunks())
                if (const auto* clef = dynamic_cast<const CClefChunk*>(chunk))
                    clefs.push_back(clef);
        }
        for (const CClefChunk* clef : clefs) {
            seen.push_back(clef->GetKind());
            for (const auto* list : {&clef->GetStartMeasures(), &clef->GetEndMeasures()}) {
                // The size goes in front of the ids, so a measure that moves from one list to the
                // other cannot leave the same sequence behind.
                seen.push_back(static_cast<int64_t>(list->size()));
                for (const CMeasure* measure : *list)
                    seen.push_back(measure->GetId());
            }
        }
        for (const CNoteChunk* head : heads) {
            const CVeBaseChunk* column = head->GetContextColumn();
            seen.push_back(column ? IdOf(column->GetClef()) : -1);
            seen.push_back(head->GetDiatonicCache());
            // The accidental state is recorded both before and after the column, octave by octave,
            // which shows what a head received and what it passes on.
            if (column)
                for (const AccidentalState* state : {&column->GetStateBefore(), &column->GetStateAfter()})
                    for (const auto& octave : *state)
                        seen.insert(seen.end(), octave.begin(), octave.end());
        }
        return seen;
    }

    // The context once the whole staff is walked again.
    std::vector<int64_t> WholeWalk()
    {
        // Keys are chained before the clefs are recomputed. Both calls change the staff itself, so
        // a caller that wants the state left by an edit has to call Context first.
        Staff(0)->ChainKeySignatures();
        Staff(0)->RecomputeClefs();
        return Context();
    }

    CClefChunk* opening = nullptr;
    CClefChunk* laterClef = nullptr;
    CKeySignatureChunk* openingKey = nullptr;
    CKeySignatureChunk* laterKey = nullptr;
    // Three heads for each bar, in bar order, so the same place in two lists belongs to the same
    // head.
    std::vector<CNoteChunk*> heads;
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct ContextCase {
    const char* name;
    std::function<void(CContextStaff&, CEditTransaction*)> edit;
};

class StaffContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(StaffContext, EqualsTheWholeStaffWalkAfterTheEditAndItsUndo)
{
    CContextStaff staff;
    const std::vector<int64_t> start = staff.Context();
    ASSERT_EQ(staff.WholeWalk(), start);

    staff.Act([&](CEditTransaction* t) { GetParam().edit(staff, t); });
    const std::vector<int64_t> edited = staff.Context();
    // Without this check an edit that did nothing would pass all the comparisons that follow.
    EXPECT_NE(edited, start);
    EXPECT_EQ(staff.WholeWalk(), edited);

    ASSERT_EQ(staff.History().Undo(), 1);
    // Read before the walk again, so this shows what undo itself restored.
    EXPECT_EQ(staff.Context(), start);
    EXPECT_EQ(staff.WholeWalk(), start);

    ASSERT_EQ(staff.History().Redo(), 1);
    EXPECT_EQ(staff.Context(), edited);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, StaffContext,
    ::testing::Values(
        ContextCase{"ClefInTheMiddle",
                    [](CContextStaff& s, CEditTransaction* t) {
                        // Inserting the clef and changing its kind share one transaction, so one
                        // undo has to take back both.
                        InsertClefUndoable(t, s.Measure(3, 0), 6000, t->NewObjectId())->ChangeKindUndoable(t, kClefBass);
                    }},
        ContextCase{"ClefKindAtTheStart",
                    [](CContextStaff& s, CEditTransaction* t) { s.opening->ChangeKindUndoable(t, kAltoClef); }},
        ContextCase{"ClefInTheLastBar",
                    [](CContextStaff& s, CEditTransaction* t) {
                        // At 16000 the clef stands between the last two heads, so only the head at
                        // 20000 comes after it.
                        InsertClefUndoable(t, s.Measure(kBars - 1, 0), 16000, t->NewObjectId())
                            ->ChangeKindUndoable(t, kAltoClef);
                    }},
        ContextCase{"LaterClefDeleted",
                    [](CContextStaff& s, CEditTransaction* t) { s.laterClef->DeleteUndoable(t, 0); }},
        ContextCase{"LaterClefMovedToTheBarStart",
                    [](CContextStaff& s, CEditTransaction* t) { s.laterClef->MoveUndoable(t, 0); }},
        ContextCase{"LaterClefTurnedTablatureWithATuning",
                    [](CContextStaff& s, CEditTransaction* t) {
                        s.laterClef->ChangeKindUndoable(t, kClefTablature);
                        s.laterClef->SetStringTuningUndoable(t, 0, 45);
                    }},
        ContextCase{"TwoClefChanges",
                    [](CContextStaff& s, CEditTransaction* t) {
                        // With the bass clef of bar 5 deleted in the same transaction, the new
                        // clef has to reach from bar 2 to the end of the staff.
                        InsertClefUndoable(t, s.Measure(2, 0), 0, t->NewObjectId())->ChangeKindUndoable(t, kAltoClef);
                        s.laterClef->DeleteUndoable(t, 0);
                    }},
        ContextCase{"KeyInTheMiddle",
                    [](CContextStaff& s, CEditTransaction* t) {
                        // Three flats hold from bar 3 up to bar 6, where the later key takes over.
                        InsertKeySignatureUndoable(t, t->NewObjectId(), s.Measure(3, 0))
                            ->ChangeUndoable(t, 3, kFlatKind, false);
                    }},
        ContextCase{"KeyChangedAtTheStart",
                    [](CContextStaff& s, CEditTransaction* t) {
                        s.openingKey->ChangeUndoable(t, 4, kSharpKind, false);
                    }},
        ContextCase{"KeyInTheLastBar",
                    [](CContextStaff& s, CEditTransaction* t) {
                        InsertKeySignatureUndoable(t, t->NewObjectId(), s.Measure(kBars - 1, 0))
                            ->ChangeUndoable(t, 5, kSharpKind, false);
                    }},
        ContextCase{"LaterKeyDeleted",
                    [](CContextStaff& s, CEditTransaction* t) { s.laterKey->DeleteUndoable(t, 0); }},
        ContextCase{"OpeningKeyDeleted",
                    [](CContextStaff& s, CEditTransaction* t) { s.openingKey->DeleteUndoable(t, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaffContextBars, ABarInsertedAfterAClefChangeStartsInTheClefThatBarEndedWith)
{
    CContextStaff staff;
    CSystem* inserted = nullptr;
    staff.Act([&](CEditTransaction* t) { inserted = staff.Manager().InsertSystemUndoable(t, 6, false); });
    ASSERT_NE(inserted, nullptr);
    const CMeasure* measure = inserted->GetMeasure(0);
    ASSERT_NE(measure, nullptr);
    // Bar 5 starts in the opening clef and ends in the bass clef, so copying its start clef would
    // be wrong for the bar after it.
    EXPECT_EQ(measure->GetStartClef(), staff.laterClef);
    EXPECT_EQ(measure->GetEndClef(), staff.laterClef);
    // The new bar takes the two sharps of the bar before it, not the flat that begins in the bar
    // it pushes back.
    EXPECT_EQ(measure->GetKeySignature(), staff.Measure(5, 0)->GetKeySignature());
}

} // namespace
