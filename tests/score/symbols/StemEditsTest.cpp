/*
 * Checks the edits of a single chord stem: articulations, deletion by layer, splitting, dragging,
 * transposing, ties, beams, pasting and the answers given to tools. Each test builds its own grid,
 * places stems in columns and runs the edit inside grid.Act, which supplies the transaction and
 * makes the whole call one undo step. Setters such as SetArticulations are called outside it and
 * write the starting state without recording. Many tests then undo once and compare with the state
 * before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "NoteStemFixture.h"
#include "score/Staff.h"
#include "score/symbols/Beam.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/SlurTie.h"

namespace {

using Art = CStemArticulations;

// Collects the words in the stem's own head order, so a comparison checks the sorting as well as
// the pitches. Heads run from the lowest to the highest, with those on the staff below first.
std::vector<int32_t> PitchesOf(const CStemChunk& stem)
{
    std::vector<int32_t> words;
    for (const auto& head : stem.GetHeads())
        words.push_back(head->GetPitchWord());
    return words;
}

// ---------------------------------------------------------------- articulations

TEST(StemArticulationEdit, MordentReplacesATurnAndItsAccidentals)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4, {{Own(0x8002), 0}});
    Art record;
    // A signed byte carries its side: -1 stands above the chord and 1 below.
    record.SetSigned(Art::kTurn, -1);
    record[Art::kOrnamentAccidentalAbove] = kAccidentalSharp;
    record[Art::kOrnamentAccidentalBelow] = kAccidentalFlat;
    record.SetSigned(Art::kStaccato, 1);
    stem->SetArticulations(record);
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stem->ChangeArticulationUndoable(t, 14, true)); });
    const Art& now = stem->GetArticulations();
    EXPECT_EQ(now.Signed(Art::kMordent), -1);
    // The mordent takes the place of the turn, and the accidentals that belonged to the turn must
    // go with it. The staccato is no ornament and stays on its side.
    EXPECT_EQ(now[Art::kTurn], 0);
    EXPECT_EQ(now[Art::kInvertedMordent], 0);
    EXPECT_EQ(now[Art::kOrnamentAccidentalAbove], 0);
    EXPECT_EQ(now[Art::kOrnamentAccidentalBelow], 0);
    EXPECT_EQ(now.Signed(Art::kStaccato), 1);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(stem->GetArticulations(), record);
}

TEST(StemArticulationEdit, KindsSetTheirBytes)
{
    struct Row {
        int kind;
        int byte;
        int above;
        int below;
    };
    // The last two columns are the values expected when the edit is asked for above and for below.
    // Tremolo, bowing and sforzato store the same value either way, so the side makes no
    // difference to them. Kind 14 is covered by the mordent test.
    const Row rows[] = {{1, Art::kStaccato, -1, 1}, {2, Art::kTenuto, -1, 1},   {3, Art::kAccent, -1, 1},
                        {4, Art::kSoftAccent, -1, 1}, {5, Art::kTremolo, 1, 1}, {8, Art::kTremolo, 4, 4},
                        {9, Art::kBowing, -1, -1},  {10, Art::kBowing, -2, -2}, {11, Art::kSforzato, 2, 2},
                        {12, Art::kSforzato, 1, 1}, {13, Art::kTurn, -1, 1},  {15, Art::kInvertedMordent, -1, 1}};
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4, {{Own(0x8002), 0}});
    for (const Row& row : rows) {
        for (const bool above : {true, false}) {
            // Starts each run from an empty record, so the byte read afterwards can come only from
            // this call and not from an earlier kind.
            stem->SetArticulations(Art());
            grid.Act([&](CEditTransaction* t) { stem->ChangeArticulationUndoable(t, row.kind, above); });
            EXPECT_EQ(stem->GetArticulations().Signed(row.byte), above ? row.above : row.below)
                << "kind " << row.kind;
        }
    }
    // The record still holds the inverted mordent of the last run, so the refused kind 16 is
    // checked against a record that is not empty.
    Art before = stem->GetArticulations();
    grid.Act([&](CEditTransaction* t) { EXPECT_FALSE(stem->ChangeArticulationUndoable(t, 16, true)); });
    EXPECT_EQ(stem->GetArticulations(), before);
}

TEST(StemDelete, LayerDeletesClearOnlyTheirSide)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4, {{Own(0x8002), 0}});
    Art record;
    record.SetSigned(Art::kStaccato, 1);
    record.SetSigned(Art::kAccent, -1);
    record.SetSigned(Art::kBowing, -2);
    // Sforzato and tremolo hold plain values without a sign for the side. Even so, the sforzato is
    // deleted with the layer above, while the tremolo belongs to neither layer.
    record[Art::kSforzato] = 2;
    record[Art::kTremolo] = 3;
    stem->SetArticulations(record);
    stem->SetFermata(-1);

    // Layer 0x200 takes what stands above: accent, bowing, sforzato and the fermata of -1. The
    // staccato below, the tremolo and the head itself stay.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stem->DeleteUndoable(t, 0x200)); });
    Art above = stem->GetArticulations();
    EXPECT_EQ(above.Signed(Art::kStaccato), 1);
    EXPECT_EQ(above[Art::kAccent], 0);
    EXPECT_EQ(above[Art::kBowing], 0);
    EXPECT_EQ(above[Art::kSforzato], 0);
    EXPECT_EQ(above[Art::kTremolo], 3);
    EXPECT_EQ(stem->GetFermata(), 0);
    EXPECT_EQ(stem->GetHeadCount(), 1);

    // Brings the full record back first; otherwise the accent and fermata checked after the second
    // delete would already be gone.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(stem->GetArticulations(), record);
    EXPECT_EQ(stem->GetFermata(), -1);
    // Layer 0x400 is the opposite side: the staccato of 1 goes, and the accent and fermata above
    // remain.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stem->DeleteUndoable(t, 0x400)); });
    EXPECT_EQ(stem->GetArticulations()[Art::kStaccato], 0);
    EXPECT_EQ(stem->GetArticulations().Signed(Art::kAccent), -1);
    EXPECT_EQ(stem->GetFermata(), -1);
}

// ---------------------------------------------------------------- delete and undo

TEST(StemDelete, UndoRestoresEverythingTheStemHad)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 2000);
    CStemChunk* left = grid.AddStem(grid.AddColumn(measure, 1000), 0, 5, {{Own(0x8002), 0}});
    CStemChunk* stem = grid.AddStem(column, 0, 5, {{Own(0x8003), kAccidentalSharp}, {Own(0x8005), 0}}, 1);
    CStemChunk* right = grid.AddStem(grid.AddColumn(measure, 3000), 0, 5, {{Own(0x8004), 0}});
    CBeamChunkData* beam = nullptr;
    // Three stems are beamed so that two are left after the deletion. The beam then survives, and
    // the restored stem can be compared with the same beam pointer.
    grid.Act([&](CEditTransaction* t) {
        beam = CreateBeamDataUndoable(t, grid.Staff(0));
        for (CStemChunk* each : {left, stem, right})
            beam->AssociateUndoable(t, each);
        stem->ChangeParamUndoable(t, CDurationChunk::kParamVoiceCode, 7);
        stem->ChangeFermataUndoable(t, -1);
        stem->ChangeParamUndoable(t, CDurationChunk::kParamFermataPercent, 70);
        stem->ChangeHeightUndoable(t, -2000);
    });
    Art record;
    record.SetSigned(Art::kStaccato, -1);
    record.SetSigned(Art::kAccent, 1);
    record[Art::kAccentVelocity] = 40;
    // Written outside the history, so no earlier step knows this record. The deletion has to save
    // it itself for the undo to bring it back.
    stem->SetArticulations(record);
    // Kept as a number because the old pointer is not used again after the deletion. The restored
    // stem is looked up through its column and must carry the same id.
    const int32_t id = stem->GetId();
    ASSERT_EQ(beam->GetStemCount(), 3);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stem->DeleteUndoable(t, 0)); });
    EXPECT_EQ(column->GetVoiceChunk(0), nullptr);
    EXPECT_EQ(beam->GetStemCount(), 2);

    ASSERT_EQ(grid.History().Undo(), 1);
    auto* back = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), id);
    EXPECT_EQ(back->GetArticulations(), record);
    EXPECT_EQ(back->GetHeight(), -2000);
    EXPECT_EQ(back->GetDots(), 1);
    EXPECT_EQ(back->GetVoiceCode(), 7);
    EXPECT_EQ(back->GetFermata(), -1);
    EXPECT_EQ(back->GetFermataPercent(), 70);
    EXPECT_EQ(PitchesOf(*back), (std::vector<int32_t>{Own(0x8003), Own(0x8005)}));
    EXPECT_EQ(back->GetFirstNote()->GetAccidental(), kAccidentalSharp);
    EXPECT_EQ(back->GetBeam(), beam);
    EXPECT_EQ(beam->GetStemCount(), 3);
    EXPECT_TRUE(grid.GridHolds());
}

// A null transaction means no undo step, yet the stem still has to leave its voice slot.
TEST(StemDelete, WithoutRecordingTheStemLeavesItsColumn)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 1, 4, {{Own(0x8002), 0}});
    EXPECT_TRUE(stem->DeleteUndoable(nullptr, 0));
    EXPECT_EQ(column->GetVoiceChunk(1), nullptr);
}

// ---------------------------------------------------------------- split, flip, drag, transpose

TEST(StemSplit, FourHeadChordSplitsIntoTwoVoices)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(
        column, 0, 4, {{Own(0x8000), 0}, {Own(0x8002), 0}, {Own(0x8004), 0}, {Own(0x8006), 0}}, 1);
    // A negative height points the stem down. The split turns it up, so the undo check below has a
    // direction to restore.
    stem->SetHeight(-1792);
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stem->SplitChordUndoable(t)); });
    EXPECT_FALSE(stem->IsStemDown());
    // The upper half of the heads stays in the original stem and voice, now pointing up. The lower
    // half moves to a new stem in voice 1, which points down and takes over the dot.
    EXPECT_EQ(PitchesOf(*stem), (std::vector<int32_t>{Own(0x8004), Own(0x8006)}));
    auto* lower = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(1));
    ASSERT_NE(lower, nullptr);
    EXPECT_TRUE(lower->IsStemDown());
    EXPECT_EQ(lower->GetDots(), 1);
    EXPECT_EQ(PitchesOf(*lower), (std::vector<int32_t>{Own(0x8000), Own(0x8002)}));

    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(column->GetVoiceChunk(1), nullptr);
    EXPECT_EQ(stem->GetHeadCount(), 4);
    EXPECT_TRUE(stem->IsStemDown());
}

// A split needs an even number of heads and a free voice. Voice 3 is still empty when the chord of
// three and the single head are refused, so their head counts are the reason.
TEST(StemSplit, OddChordsSingleHeadsAndFullColumnsStay)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* odd = grid.AddStem(column, 0, 4, {{Own(0x8000), 0}, {Own(0x8002), 0}, {Own(0x8004), 0}});
    CStemChunk* single = grid.AddStem(column, 1, 4, {{Own(0x8000), 0}});
    CStemChunk* pair = grid.AddStem(column, 2, 4, {{Own(0x8000), 0}, {Own(0x8003), 0}});
    grid.Act([&](CEditTransaction* t) {
        EXPECT_FALSE(odd->SplitChordUndoable(t));
        EXPECT_FALSE(single->SplitChordUndoable(t));
    });
    // Fills the last of the four voices. The pair has an even head count, so the lack of a free
    // voice is now what stops it.
    grid.AddRest(column, 3, 4);
    grid.Act([&](CEditTransaction* t) { EXPECT_FALSE(pair->SplitChordUndoable(t)); });
    EXPECT_EQ(pair->GetHeadCount(), 2);
    EXPECT_EQ(odd->GetHeadCount(), 3);
}

// Drag values are pitch words times 256, and the height is measured from the outer head on the
// side of the target. A target between the heads gives the default height.
TEST(StemDrag, StemEndHandleSetsTheHeightOutsideTheChord)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4,
                                    {{Own(0x8002), 0}, {Own(0x8006), 0}});
    CChunkDrag drag;
    drag.kind = CChunkDrag::kStemEnd;
    const auto dragTo = [&](int32_t value) {
        grid.Act([&](CEditTransaction* t) { stem->ChangeBasePitch(drag, 0, value, t); });
        return stem->GetHeight();
    };
    EXPECT_EQ(dragTo(Own(0x8004) * 256), CStemChunk::kDefaultHeight);
    // The target 0x800C lies six steps above the top head, 0x8006, so the height is 6 * 256 =
    // 1536.
    EXPECT_EQ(dragTo(Own(0x800C) * 256), 6 * 256);
    // The target lies four steps below the bottom head, 0x8002, plus 10 units. The fraction of a
    // step is kept: -1024 + 10 = -1014.
    EXPECT_EQ(dragTo(Own(0x7FFE) * 256 + 10), -4 * 256 + 10);
    // Any other handle leaves the height alone, so the value of the previous drag must still be
    // there.
    drag.kind = CChunkDrag::kVertical;
    EXPECT_EQ(dragTo(Own(0x8010) * 256), -4 * 256 + 10);
}

TEST(StemTranspose, HeadsMoveByStepsAndStaves)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 4,
                                    {{Own(0x8002), 0}, {kStaffBelowCode | 0x8006, 0}});
    grid.Act([&](CEditTransaction* t) { stem->MovePitchUndoable(t, 2, 0); });
    // Each head moves two steps within its own staff. The head on the staff below is listed first
    // because it lies lower on the page, although its number is the larger one.
    EXPECT_EQ(PitchesOf(*stem), (std::vector<int32_t>{kStaffBelowCode | 0x8008, Own(0x8004)}));
    // A staff shift of -1 moves up the page: the head from the staff below lands on the stem's own
    // staff, and the own one goes to the staff above. Both also drop one step, from 0x8008 to
    // 0x8007 and from 0x8004 to 0x8003.
    grid.Act([&](CEditTransaction* t) { stem->MovePitchUndoable(t, -1, -1); });
    EXPECT_EQ(PitchesOf(*stem), (std::vector<int32_t>{Own(0x8007), kStaffAboveCode | 0x8003}));
}

// ---------------------------------------------------------------- chord ties and beams

TEST(StemTies, MultipleTieFlipAndDelete)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    // The chords share just the pitch 0x8002. The upper heads differ, 0x8007 against 0x8008, so
    // the chord edit must tie the lower pair and leave the upper head without a tie.
    CStemChunk* from = grid.AddStem(grid.AddColumn(measure, 1000), 0, 4, {{Own(0x8002), 0}, {Own(0x8007), 0}});
    CStemChunk* to = grid.AddStem(grid.AddColumn(measure, 2000), 0, 4, {{Own(0x8002), 0}, {Own(0x8008), 0}});
    EXPECT_TRUE(from->AcceptsTool(nullptr, 0x10, 16415, 0));
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(from->InsertMultipleTieUndoable(t, true)); });
    CNoteChunk* low = from->GetFirstNote();
    ASSERT_NE(low->GetTieOut(), nullptr);
    EXPECT_EQ(low->GetTiedToNote(), to->GetFirstNote());
    // On the middle line or below a tie goes below; flipped, above.
    EXPECT_EQ(low->GetTieOut()->GetProperty(CTieChunkData::kBelowProperty), 0);
    EXPECT_EQ(from->GetLastNote()->GetTieOut(), nullptr);
    EXPECT_EQ(from->GetTiedStem(1), to);
    EXPECT_TRUE(from->AcceptsTool(nullptr, 0x40, 16415, 0));

    // Deleting has to release both ends, the outgoing one here and the incoming one on the next
    // chord.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(from->DeleteMultipleTieUndoable(t)); });
    EXPECT_EQ(low->GetTieOut(), nullptr);
    EXPECT_EQ(to->GetFirstNote()->GetTieIn(), nullptr);
}

TEST(StemTies, RepairReattachesOrDeletesHalfTies)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddStem(grid.AddColumn(measure, 1000), 0, 4, {{Own(0x8002), 0}});
    CStemChunk* second = grid.AddStem(grid.AddColumn(measure, 2000), 0, 4, {{Own(0x8002), 0}, {Own(0x8005), 0}});
    // A tie that lost its first head, and one that lost its second with no head to go to.
    CTieChunkData* half = nullptr;
    CTieChunkData* orphan = nullptr;
    grid.Act([&](CEditTransaction* t) {
        half = static_cast<CTieChunkData*>(CreateSpanDataUndoable(t, *grid.Staff(0), CTieChunkData::kTag));
        orphan = static_cast<CTieChunkData*>(CreateSpanDataUndoable(t, *grid.Staff(0), CTieChunkData::kTag));
    });
    ASSERT_TRUE(half && orphan);
    // Index 1 is the head a tie arrives at and index 0 the head it leaves from. The first tie can
    // find its start in the previous column, which has the same pitch. The second leaves the last
    // column and has nowhere to go.
    half->SetNote(1, second->GetFirstNote());
    orphan->SetNote(0, second->GetLastNote());
    // Read before the repair, which deletes this tie; the pointer must not be used afterwards.
    const int32_t orphanId = orphan->GetId();
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(second->RepairTiesUndoable(t)); });
    EXPECT_EQ(second->GetFirstNote()->GetTiedFromNote(), first->GetFirstNote());
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(orphanId), nullptr);
    EXPECT_EQ(second->GetLastNote()->GetTieOut(), nullptr);
}

TEST(StemBeams, RightLeftAndMiddleShareOneBeam)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    std::vector<CStemChunk*> stems;
    for (int32_t x : {1000, 2000, 3000, 4000})
        stems.push_back(grid.AddStem(grid.AddColumn(measure, x), 0, 5, {{Own(0x8002), 0}}));
    // The order of the calls matters. The first stem opens a beam, and the second joins it from
    // the right. The fourth then opens a beam of its own, because the third does not belong to one
    // yet.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stems[0]->BeamRightUndoable(t)); });
    CBeamChunkData* beam = stems[0]->GetBeam();
    ASSERT_NE(beam, nullptr);
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stems[1]->BeamLeftUndoable(t)); });
    EXPECT_EQ(stems[1]->GetBeam(), beam);
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stems[3]->BeamRightUndoable(t)); });
    ASSERT_NE(stems[3]->GetBeam(), nullptr);
    EXPECT_NE(stems[3]->GetBeam(), beam);
    // The middle joins both neighbours' beams into one.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(stems[2]->BeamMiddleUndoable(t)); });
    // The left beam is the one that lives on: the fourth stem moves over to it, and the pointer
    // taken at the start stays the one to compare with.
    for (CStemChunk* stem : stems)
        EXPECT_EQ(stem->GetBeam(), beam);
    EXPECT_EQ(beam->GetStemCount(), 4);
    // The answer depends on the place in the beam: 16410 for the first stem, 16411 for an inner
    // one and 16412 for the last.
    EXPECT_EQ(stems[0]->GetToolCommandId(0, 1), 16410);
    EXPECT_EQ(stems[1]->GetToolCommandId(0, 1), 16411);
    EXPECT_EQ(stems[3]->GetToolCommandId(0, 1), 16412);
    // Joining was one step, so a single undo takes the third stem out again and gives the fourth
    // its separate beam back.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(stems[2]->GetBeam(), nullptr);
    EXPECT_NE(stems[3]->GetBeam(), beam);
}

// ---------------------------------------------------------------- paste and tools

TEST(StemPaste, CopyTakesValuesRecordAndHeads)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* stem = grid.AddStem(grid.AddColumn(measure, 1000), 0, 6, {{Own(0x8002), 32}, {Own(0x8004), 0}}, 2);
    Art record;
    record.SetSigned(Art::kTenuto, 1);
    stem->SetArticulations(record);
    stem->SetHeight(-900);
    stem->SetFermata(1);
    CVerticalEventChunk* target = grid.AddColumn(measure, 3000);
    // The target voice is already taken, so the paste has to replace the rest and not merely fill
    // an empty slot.
    grid.AddRest(target, 2, 4);
    CDurationChunk* copy = nullptr;
    grid.Act([&](CEditTransaction* t) { copy = stem->PasteInto(target, 2, t); });
    auto* pasted = dynamic_cast<CStemChunk*>(copy);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(target->GetVoiceChunk(2), pasted);
    EXPECT_EQ(pasted->GetDurationCode(), 6);
    EXPECT_EQ(pasted->GetDots(), 2);
    EXPECT_EQ(pasted->GetHeight(), -900);
    EXPECT_EQ(pasted->GetFermata(), 1);
    EXPECT_EQ(pasted->GetArticulations(), record);
    // Compared with the source stem, so all heads must arrive in the same order. The accidental is
    // checked separately because the pitch words do not contain it.
    EXPECT_EQ(PitchesOf(*pasted), PitchesOf(*stem));
    EXPECT_EQ(pasted->GetFirstNote()->GetAccidental(), 32);
}

TEST(StemTools, AnswersByLayer)
{
    CNoteStemFixture grid;
    CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 1000), 0, 5, {{Own(0x8002), 0}}, 2);
    Art record;
    record.SetSigned(Art::kStaccato, 1);
    record.SetSigned(Art::kTurn, -1);
    record.SetSigned(Art::kBowing, -2);
    stem->SetArticulations(record);
    stem->SetFermata(1);
    EXPECT_EQ(stem->GetToolCommandId(), 16404);
    EXPECT_EQ(stem->GetToolCommandId(0x400, 0), 16434);
    // The turn and the bowing both stand above, and the turn is answered first. Once it is removed
    // further down, the same question gives the bowing's 16550.
    EXPECT_EQ(stem->GetToolCommandId(0x200, 0), 16548);
    EXPECT_EQ(stem->GetToolCommandId(0, 3), 16433);
    EXPECT_EQ(stem->GetToolCommandId(0x200, 3), 0);
    // This stem has no beam, so the question that gives 16410 to 16412 for beamed stems gives 0
    // here.
    EXPECT_EQ(stem->GetToolCommandId(0, 1), 0);
    record.SetSigned(Art::kTurn, 0);
    stem->SetArticulations(record);
    EXPECT_EQ(stem->GetToolCommandId(0x200, 0), 16550);

    EXPECT_TRUE(stem->AcceptsTool(nullptr, 0x10, 16437, 0));
    // The tie tool is refused because no later stem exists to tie to; the tie test gets a yes for
    // the same id with a matching chord in the next column.
    EXPECT_FALSE(stem->AcceptsTool(nullptr, 0x10, 16415, 0));
    EXPECT_TRUE(stem->AcceptsTool(nullptr, 0x40, 16434, 0));
    EXPECT_FALSE(stem->AcceptsTool(nullptr, 0x40, 16437, 0));
    EXPECT_TRUE(stem->AcceptsTool(nullptr, 0x40, 16439, 0));
    EXPECT_TRUE(stem->AcceptsTool(nullptr, 0x40, 16433, 0));
    EXPECT_FALSE(stem->AcceptsTool(nullptr, 0x40, 16564, 0));
    // With layer 0x400 even an id that matches nothing on the stem is accepted, while the same id
    // without a layer is refused.
    EXPECT_TRUE(stem->AcceptsTool(nullptr, 0x400, 12345, 0));
    EXPECT_FALSE(stem->AcceptsTool(nullptr, 0, 12345, 0));
}

} // namespace
