/*
 * Checks what becomes of a note head when it is respelt, tied, deleted, dragged or pasted, and how
 * it answers tool and arc queries. Most tests place heads directly in a small grid, which leaves
 * no history, and then run the edit through Act. They read back pitch word, sign, ties or beam,
 * and some call Undo to see one step restore the former state. Where a key or a carried sign
 * matters, the measure's context is refreshed before pitches are read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/ChunkItems.h"
#include "score/symbols/Beam.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/SlurTie.h"

namespace {

constexpr int32_t kAbove = kStaffAboveCode;

// Puts a key into the measure in one transaction, then refreshes the context so that heads added
// later are read against the new key.
void SetKey(CNoteStemFixture& grid, CMeasure* measure, int count, int kind)
{
    grid.Act([&](CEditTransaction* t) {
        InsertKeySignatureUndoable(t, t->NewObjectId(), measure)->ChangeUndoable(t, count, kind, true);
    });
    measure->UpdateClefAndKeyContext();
}

// Creates a tie and hands its pointer out of the lambda. The result stays null when
// CreateTieUndoable refuses, which the refusal test relies on.
CTieChunkData* Tie(CNoteStemFixture& grid, CNoteChunk* from, CNoteChunk* to)
{
    CTieChunkData* tie = nullptr;
    grid.Act([&](CEditTransaction* t) { tie = from->CreateTieUndoable(t, to, false, true); });
    return tie;
}

// ---------------------------------------------------------------- spelling

struct SpellCase {
    const char* name;
    int pitch;
    int32_t step;
    int accidental;
};

class NoteSpellingInOneFlat : public ::testing::TestWithParam<SpellCase> {};

TEST_P(NoteSpellingInOneFlat, WritesOnlyWhatTheKeyDoesNotImply)
{
    const SpellCase& c = GetParam();
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    SetKey(grid, measure, 1, kFlatKind);
    // The head starts on a step that no case expects, so a call that changed nothing would fail
    // each of them.
    CNoteChunk* head = grid.AddSingleNote(measure, 1000, Own(0x8002));
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(head->SpellMidiPitchUndoable(c.pitch, t)); });
    EXPECT_EQ(head->GetPitchWord(), Own(c.step));
    EXPECT_EQ(head->GetAccidental(), c.accidental);
    EXPECT_EQ(head->GetMidiPitch(true), c.pitch);
}

// Step 0x8004 is B, which the one-flat key lowers to 70: it needs no sign there, while 71 needs a
// natural on the same step. 73 is not in this key's scale and becomes C sharp on 0x8005, not D
// flat on 0x8006. 60 is C, two steps below the bottom line's E, 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteSpellingInOneFlat,
    ::testing::Values(SpellCase{"FlatOfTheKeyWritesNothing", 70, 0x8004, 0},
                      SpellCase{"ItsNaturalWritesANatural", 71, 0x8004, kAccidentalNatural},
                      SpellCase{"PlainScaleNote", 65, 0x8001, 0},
                      SpellCase{"ChromaticNoteTakesTheTableName", 73, 0x8005, kAccidentalSharp},
                      SpellCase{"MiddleC", 60, 0x7FFE, 0}),
    [](const ::testing::TestParamInfo<SpellCase>& info) { return std::string(info.param.name); });

TEST(NoteSpelling, FlatAlreadyInForceInTheMeasure)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    SetKey(grid, measure, 1, kFlatKind);
    grid.AddSingleNote(measure, 1000, Own(0x8003), kAccidentalFlat);
    CNoteChunk* later = grid.AddSingleNote(measure, 2000, Own(0x8002));
    // Both heads are in place before the refresh, so the state the second head is spelt against
    // already holds the flat.
    measure->UpdateClefAndKeyContext();
    // A-flat is in force: the key names 68 A-flat, written without a sign; A natural gets one.
    grid.Act([&](CEditTransaction* t) { later->SpellMidiPitchUndoable(68, t); });
    EXPECT_EQ(later->GetPitchWord(), Own(0x8003));
    EXPECT_EQ(later->GetAccidental(), 0);
    EXPECT_EQ(later->GetMidiPitch(false), 68);
    grid.Act([&](CEditTransaction* t) { later->SpellMidiPitchUndoable(69, t); });
    EXPECT_EQ(later->GetAccidental(), kAccidentalNatural);
    EXPECT_EQ(later->GetMidiPitch(false), 69);
}

// With no key, the first head's sharp carries and both F heads sound 66. Setting the first to 65
// takes its sharp away, so the second needs a sharp of its own to stay at 66. The third head
// stands on another step and must not change.
TEST(NoteSpelling, NewPitchRespellsLaterHeadsThatReliedOnTheAccidental)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* first = grid.AddSingleNote(measure, 1000, Own(0x8001), kAccidentalSharp);
    CNoteChunk* second = grid.AddSingleNote(measure, 2000, Own(0x8001));
    CNoteChunk* third = grid.AddSingleNote(measure, 3000, Own(0x8003));
    measure->UpdateClefAndKeyContext();
    ASSERT_EQ(second->GetMidiPitch(false), 66);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(first->SetMidiPitchUndoable(65, t)); });
    EXPECT_EQ(first->GetMidiPitch(false), 65);
    EXPECT_EQ(first->GetAccidental(), 0);
    EXPECT_EQ(second->GetMidiPitch(false), 66);
    EXPECT_EQ(second->GetAccidental(), kAccidentalSharp);
    EXPECT_EQ(third->GetMidiPitch(false), 69);
    EXPECT_EQ(third->GetAccidental(), 0);

    // One step takes it all back.
    ASSERT_EQ(grid.History().Undo(), 1);
    // The sign removed from the first head and the one added to the second belong to one
    // transaction, so a single undo restores both.
    EXPECT_EQ(first->GetAccidental(), kAccidentalSharp);
    EXPECT_EQ(second->GetAccidental(), 0);
    EXPECT_EQ(first->GetMidiPitch(false), 66);
    EXPECT_EQ(second->GetMidiPitch(false), 66);
}

TEST(NoteSpelling, TiedSecondHeadSoundsTheFirstHeadsPitch)
{
    CNoteStemFixture grid(1, 2);
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 5000, Own(0x8001), kAccidentalSharp);
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 1000, Own(0x8001));
    grid.Measure(0, 0)->UpdateClefAndKeyContext();
    grid.Measure(1, 0)->UpdateClefAndKeyContext();
    ASSERT_NE(Tie(grid, first, second), nullptr);
    EXPECT_EQ(second->GetTiedFromNote(), first);
    // With true the head is read by itself: the sharp does not carry into its measure, so it is F
    // natural, 65. With false the reading goes back along the tie to the first head's 66.
    EXPECT_EQ(second->GetMidiPitch(true), 65);
    EXPECT_EQ(second->GetMidiPitch(false), 66);

    // Re-spelt alone in its own measure, it still sounds its chain's first head.
    grid.Act([&](CEditTransaction* t) { second->SpellMidiPitchUndoable(64, t); });
    EXPECT_EQ(second->GetPitchWord(), Own(0x8000));
    EXPECT_EQ(first->GetPitchWord(), Own(0x8001));
    EXPECT_EQ(second->GetMidiPitch(false), 66);

    // A new sounding pitch on the first head reaches across the barline to its partner.
    grid.Act([&](CEditTransaction* t) { first->SetMidiPitchUndoable(67, t); });
    // 67 is G, step 0x8002 without a sign. Reading with true shows that the partner itself was
    // rewritten and does not merely borrow the pitch through the tie.
    EXPECT_EQ(first->GetMidiPitch(true), 67);
    EXPECT_EQ(second->GetMidiPitch(true), 67);
    EXPECT_EQ(second->GetPitchWord(), Own(0x8002));
}

// ---------------------------------------------------------------- ties

struct TieSideCase {
    int32_t step;
    bool below;
};

// The middle line is four steps above the bottom line, at 0x8004. Ties on heads at or below it go
// below, those on higher heads above; 0x8004 and 0x8005 pin the boundary.
TEST(NoteTies, AutomaticDirectionFromTheMiddleLine)
{
    for (const TieSideCase c : {TieSideCase{0x8004, true}, TieSideCase{0x8005, false},
                                TieSideCase{0x8003, true}, TieSideCase{0x800A, false}}) {
        CNoteStemFixture grid;
        CMeasure* measure = grid.Measure(0, 0);
        CNoteChunk* from = grid.AddSingleNote(measure, 1000, Own(c.step));
        CNoteChunk* to = grid.AddSingleNote(measure, 2000, Own(c.step));
        CTieChunkData* tie = nullptr;
        grid.Act([&](CEditTransaction* t) { tie = from->CreateTieAutoUndoable(t, to, false); });
        ASSERT_NE(tie, nullptr) << std::hex << c.step;
        EXPECT_EQ(tie->GetProperty(CTieChunkData::kBelowProperty), c.below ? 1 : 0) << std::hex << c.step;
        EXPECT_EQ(from->GetTiedToNote(), to);
    }
}

struct ReachCase {
    const char* name;
    int system;
    int32_t x;
    bool tied;
};

class NoteTieReach : public ::testing::TestWithParam<ReachCase> {};

// Runs the search, the permission check and the tie creation on the same pair, so all three must
// agree on the reach.
TEST_P(NoteTieReach, AMatchTiesAtMostTwoSystemsOn)
{
    const ReachCase& c = GetParam();
    CNoteStemFixture grid(1, 4);
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 2000, Own(0x8003));
    CNoteChunk* match = grid.AddSingleNote(grid.Measure(c.system, 0), c.x, Own(0x8003));
    EXPECT_EQ(from->FindNextMatchingNote() == match, c.tied);
    EXPECT_EQ(from->CanTieForward(), c.tied);
    // Backwards only the immediately preceding column counts, however far.
    EXPECT_EQ(match->FindPreviousMatchingNote(), from);
    CTieChunkData* tie = nullptr;
    grid.Act([&](CEditTransaction* t) { tie = from->TieToMatchingNoteUndoable(t, false); });
    EXPECT_EQ(tie != nullptr, c.tied);
    EXPECT_EQ(match->GetTiedFromNote() == from, c.tied);
    // A head tied on already is no partner backwards.
    EXPECT_EQ(match->FindPreviousMatchingNote() == from, !c.tied);
}

// The starting head lies at x 2000 in system 0. Two systems on, a match at 1000 is in reach and
// one at 3000 is not, so the limit there depends on x. Three systems on, even 1000 is too far.
INSTANTIATE_TEST_SUITE_P(Cases, NoteTieReach,
                         ::testing::Values(ReachCase{"NextSystem", 1, 1000, true},
                                           ReachCase{"TwoSystemsOnSmallerX", 2, 1000, true},
                                           ReachCase{"TwoSystemsOnLargerX", 2, 3000, false},
                                           ReachCase{"ThreeSystemsOn", 3, 1000, false}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) {
                             // The case name becomes part of the test's name, so googletest needs
                             // it unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// A head takes at most one outgoing and one incoming tie, and both ends must be heads. A refused
// request must leave no step in the history, even though it ran through Act.
TEST(NoteTies, RefusalsRecordNothing)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* a = grid.AddSingleNote(measure, 1000, Own(0x8003));
    CNoteChunk* b = grid.AddSingleNote(measure, 2000, Own(0x8003));
    CNoteChunk* c = grid.AddSingleNote(measure, 3000, Own(0x8003));
    ASSERT_NE(Tie(grid, a, b), nullptr);
    const std::size_t steps = grid.History().Size();
    EXPECT_EQ(Tie(grid, a, c), nullptr);            // a is tied on already
    EXPECT_EQ(Tie(grid, c, b), nullptr);            // b is tied to already
    CTieChunkData* toStem = nullptr;
    grid.Act([&](CEditTransaction* t) { toStem = c->CreateTieUndoable(t, a->GetStem(), false, true); });
    EXPECT_EQ(toStem, nullptr); // not a head
    EXPECT_EQ(grid.History().Size(), steps);
    // The next match of b is c; a's match is taken by its own tie.
    EXPECT_EQ(b->FindNextMatchingNote(), c);
    EXPECT_FALSE(a->CanTieForward());
}

// ---------------------------------------------------------------- delete

TEST(NoteDelete, AccidentalLayerRemovesOnlyTheSign)
{
    CNoteStemFixture grid;
    CNoteChunk* head = grid.AddSingleNote(grid.Measure(0, 0), 1000, Own(0x8002), kAccidentalFlat);
    CStemChunk* stem = head->GetStem();
    // The layer argument picks what goes: the accidental layer takes only the sign and still
    // returns true, while 0 in the next tests takes the whole head.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(head->DeleteUndoable(t, CNoteChunk::kAccidentalLayer)); });
    ASSERT_EQ(stem->GetHeadCount(), 1);
    EXPECT_EQ(head->GetAccidental(), 0);
    EXPECT_EQ(head->GetPitchWord(), Own(0x8002));
}

TEST(NoteDelete, UndoBringsBackValuesAndTies)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* before = grid.AddSingleNote(measure, 1000, Own(0x8003));
    CStemChunk* stem = grid.AddStem(grid.AddColumn(measure, 2000), 0, 4, {{Own(0x8003), 0}, {Own(0x8007), 32}});
    CNoteChunk* after = grid.AddSingleNote(measure, 3000, Own(0x8003));
    CNoteChunk* head = stem->FindNoteByPitch(Own(0x8003));
    // These values are set directly, outside any transaction, so undo can only bring them back if
    // the deletion itself captured them.
    head->SetVelocity(100);
    head->SetHeadKind(3);
    head->SetAccidental(kAccidentalNatural);
    ASSERT_NE(Tie(grid, before, head), nullptr);
    ASSERT_NE(Tie(grid, head, after), nullptr);
    // After the deletion the head is looked for by id, and the old pointer is not used again.
    const int32_t id = head->GetId();

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(head->DeleteUndoable(t, 0)); });
    EXPECT_EQ(stem->GetHeadCount(), 1);
    EXPECT_EQ(before->GetTieOut(), nullptr);
    EXPECT_EQ(after->GetTieIn(), nullptr);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);

    ASSERT_EQ(grid.History().Undo(), 1);
    CNoteChunk* back = stem->FindMemberById(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPitchWord(), Own(0x8003));
    EXPECT_EQ(back->GetAccidental(), kAccidentalNatural);
    EXPECT_EQ(back->GetVelocity(), 100);
    EXPECT_EQ(back->GetHeadKind(), 3);
    EXPECT_EQ(back->GetTiedFromNote(), before);
    EXPECT_EQ(back->GetTiedToNote(), after);
    EXPECT_EQ(stem->GetHeadCount(), 2);
}

// A null transaction means nothing is recorded: the head leaves its stem and the tie leaves the
// neighbour during the call itself.
TEST(NoteDelete, WithoutRecordingTheHeadGoesAtOnce)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* head = grid.AddSingleNote(measure, 1000, Own(0x8003));
    CNoteChunk* next = grid.AddSingleNote(measure, 2000, Own(0x8003));
    ASSERT_NE(Tie(grid, head, next), nullptr);
    // The stem is fetched first, since the head must not be asked for it after the deletion. It
    // outlives its last head and reports a count of 0.
    CStemChunk* stem = head->GetStem();
    EXPECT_TRUE(head->DeleteUndoable(nullptr, 0));
    EXPECT_EQ(stem->GetHeadCount(), 0);
    EXPECT_EQ(next->GetTieIn(), nullptr);
}

// ---------------------------------------------------------------- pitch edits

TEST(NotePitchEdit, BeamEndFollowsTheHeadAtTheBeam)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddStem(grid.AddColumn(measure, 1000), 0, 5, {{Own(0x8002), 0}});
    CStemChunk* last = grid.AddStem(grid.AddColumn(measure, 2000), 0, 5, {{Own(0x8003), 0}});
    CBeamChunkData* beam = nullptr;
    grid.Act([&](CEditTransaction* t) {
        beam = CreateBeamDataUndoable(t, grid.Staff(0));
        beam->AssociateUndoable(t, first);
        beam->AssociateUndoable(t, last);
    });
    ASSERT_NE(beam, nullptr);
    ASSERT_FALSE(first->IsStemDown());
    // Baselines are read before the edits, since the test checks how far each end moves and not
    // where it lies.
    const int32_t start = beam->GetStartHeight();
    const int32_t end = beam->GetEndHeight();
    // Beam heights count 256 to a pitch step: going from 0x8002 to 0x8004 raises the start by 512
    // and leaves the end alone.
    grid.Act([&](CEditTransaction* t) { first->GetFirstNote()->ChangePitchUndoable(t, Own(0x8004), true); });
    EXPECT_EQ(beam->GetStartHeight(), start + 2 * 256);
    EXPECT_EQ(beam->GetEndHeight(), end);
    grid.Act([&](CEditTransaction* t) { last->GetFirstNote()->ChangePitchUndoable(t, Own(0x8001), true); });
    EXPECT_EQ(beam->GetEndHeight(), end - 2 * 256);
    // The beam end moved in the same transaction as the pitch, so undoing that one step restores
    // it.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(beam->GetEndHeight(), end);
}

TEST(NotePitchEdit, VerticalDragMovesTheHeadAndItsTieChain)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* head = grid.AddSingleNote(measure, 1000, Own(0x8003));
    CNoteChunk* next = grid.AddSingleNote(measure, 2000, Own(0x8003));
    ASSERT_NE(Tie(grid, head, next), nullptr);
    CChunkDrag drag;
    drag.kind = CChunkDrag::kStemEnd;
    // The drag's kind decides whether the pitch is concerned: kStemEnd leaves the head where it
    // is, though the target is the same as in the kVertical drag below.
    grid.Act([&](CEditTransaction* t) { head->ChangeBasePitch(drag, 0, Own(0x8006) * 256, t); });
    EXPECT_EQ(head->GetPitchWord(), Own(0x8003));
    drag.kind = CChunkDrag::kVertical;
    // The target is a pitch word times 256, a position and not a distance: the head goes from
    // 0x8003 straight to 0x8006, and its tied partner follows.
    grid.Act([&](CEditTransaction* t) { head->ChangeBasePitch(drag, 0, Own(0x8006) * 256, t); });
    EXPECT_EQ(head->GetPitchWord(), Own(0x8006));
    EXPECT_EQ(next->GetPitchWord(), Own(0x8006));
}

TEST(NotePaste, HeadOnAMissingStaffAboveComesToItsOwnStaff)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* source = grid.AddStem(grid.AddColumn(measure, 1000), 0, 4, {{kAbove | 0x8002, kAccidentalSharp}});
    CNoteChunk* head = source->GetFirstNote();
    head->SetVelocity(90);
    head->SetHeadKind(2);
    CStemChunk* target = grid.AddStem(grid.AddColumn(measure, 2000), 0, 4);
    CNoteChunk* copy = nullptr;
    // The grid has a single staff, so the staff above that the source names does not exist.
    // Pasting swaps in the own staff's code and keeps step, sign, velocity and head kind.
    grid.Act([&](CEditTransaction* t) { copy = head->PasteInto(target, t); });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetStem(), target);
    EXPECT_EQ(copy->GetPitchWord(), Own(0x8002));
    EXPECT_EQ(copy->GetAccidental(), kAccidentalSharp);
    EXPECT_EQ(copy->GetVelocity(), 90);
    EXPECT_EQ(copy->GetHeadKind(), 2);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(target->GetHeadCount(), 0);
}

// ---------------------------------------------------------------- tools and recognition

TEST(NoteTools, QueriesByLayer)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4, {{Own(0x8002), 132}});
    CNoteChunk* head = stem->GetFirstNote();
    head->SetHeadKind(2);
    const uint32_t layer = CNoteChunk::kAccidentalLayer;
    // The same query numbers mean different things by layer: query 4 gives 0 in the accidental
    // layer but a command in layer 0.
    EXPECT_EQ(head->GetToolCommandId(layer, 0), 16416);
    EXPECT_EQ(head->GetToolCommandId(layer, 1), 16421);
    EXPECT_EQ(head->GetToolCommandId(layer, 2), 0);
    EXPECT_EQ(head->GetToolCommandId(layer, 4), 0);
    EXPECT_EQ(head->GetToolCommandId(0, 4), 16570);
    // Outside the accidental layer the stem answers; its fifth query is the head's.
    EXPECT_EQ(head->GetToolCommandId(), 16403);
    EXPECT_EQ(stem->GetToolCommandId(0, 4), 16570);

    // With a last argument of 1 the head accepts even command 99999. The calls after it pass 0
    // there, so mask, command and rectangle decide.
    EXPECT_TRUE(head->AcceptsTool(nullptr, 0, 99999, 1));
    EXPECT_TRUE(head->AcceptsTool(nullptr, 0x10, 16418, 0));
    EXPECT_FALSE(head->AcceptsTool(nullptr, 0x10, 16414, 0));
    EXPECT_TRUE(head->AcceptsTool(nullptr, 0x10, 16556, 0));
    EXPECT_FALSE(head->AcceptsTool(nullptr, 0x40, 16414, 0));
    CChunkRect accidentalRect;
    accidentalRect.SetFlags(CNoteChunk::kAccidentalLayer);
    // This call and the next differ only in the rectangle: under mask 0x40 with command 0, the
    // head accepts because the rectangle is flagged as the accidental layer.
    EXPECT_TRUE(head->AcceptsTool(&accidentalRect, 0x40, 0, 0));
    EXPECT_FALSE(head->AcceptsTool(nullptr, 0x40, 0, 0));
    EXPECT_TRUE(head->AcceptsTool(nullptr, 0x100000, 12345, 0));
    EXPECT_TRUE(head->AcceptsTool(nullptr, 0x10010, 0, 0));
}

// A candidate holds two end points and a bend; the flag picks the second point when true and the
// first when false. A match reports the squared distance from the middle of the head's rectangle.
TEST(NoteArcs, ArcEndsNearTheHeadRectangle)
{
    CNoteChunk head(1, Own(0x8002));
    int64_t distance = -1;
    EXPECT_FALSE(head.MatchArcEnd(ArcCandidate{100, 100, 105, 105, 0}, true, distance));
    CPageRect rect;
    rect.pageIndex = 0;
    rect.left = 100;
    rect.top = 100;
    rect.right = 110;
    rect.bottom = 110;
    head.SetPageRect(rect);
    EXPECT_TRUE(head.MatchArcEnd(ArcCandidate{0, 0, 105, 105, 0}, true, distance));
    EXPECT_EQ(distance, 0);
    // 141 lies 31 to the right of the right edge, 110, and 69 in the next call lies 31 to the left
    // of the left edge, 100. Both are out of reach, one tried for each end point.
    EXPECT_FALSE(head.MatchArcEnd(ArcCandidate{0, 0, 141, 105, 0}, true, distance));
    EXPECT_FALSE(head.MatchArcEnd(ArcCandidate{69, 105, 0, 0, 0}, false, distance));
    // Below the head: outside the reach of an arc bending one way, inside the
    // other's, where a point below the middle counts double.
    EXPECT_FALSE(head.MatchArcEnd(ArcCandidate{0, 0, 105, 118, 0}, true, distance));
    EXPECT_TRUE(head.MatchArcEnd(ArcCandidate{0, 0, 105, 118, 1}, true, distance));
    // The point at 118 is 13 below the middle at 105; doubled that is 26, and the horizontal part
    // is 0.
    EXPECT_EQ(distance, 26 * 26);
}

TEST(NoteArcs, ARectangleAsLargeAsTheIntRangeStillMatchesItsMiddle)
{
    // Squares of such sides leave 64 bits; the end at the middle is inside.
    CNoteChunk head(1, Own(0x8002));
    CPageRect rect;
    rect.pageIndex = 0;
    // Each side is 4294967295 long, more than a signed 32-bit value can hold, so the edges have to
    // be subtracted in a wider type.
    rect.left = std::numeric_limits<int32_t>::min();
    rect.top = std::numeric_limits<int32_t>::min();
    rect.right = std::numeric_limits<int32_t>::max();
    rect.bottom = std::numeric_limits<int32_t>::max();
    head.SetPageRect(rect);
    int64_t distance = -1;
    EXPECT_TRUE(head.MatchArcEnd(ArcCandidate{0, 0, 0, 0, 0}, true, distance));
    // The edges add up to -1, and halving that toward zero puts the middle at 0, where the
    // candidate lies.
    EXPECT_EQ(distance, 0);
    // Far off to the side yet within reach: the distance is kept to 64 bits.
    EXPECT_TRUE(head.MatchArcEnd(ArcCandidate{0, 0, rect.right, rect.top, 0}, true, distance));
    // The offsets from the middle are 2147483647 across and 2147483648 up; even undoubled, their
    // squares add to just under 2^63, the limit of int64_t. A sum that wrapped to a negative
    // number would fail here.
    EXPECT_GT(distance, 0);
}

} // namespace
