// Part edits and the finishing of recognised parts: staff insertion into
// groups, multi-bar rests written out, parts from the new-score settings,
// staff templates, names and pans, staff kinds from line counts, endings and
// signature-only bars.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "UndoRoundTrip.h"
#include "score/NewScoreSettings.h"
#include "score/StaffGroups.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"

namespace {

// Callers check the edited state after this returns. Objects made inside the edit may no longer be
// the ones in the score by then, so fetch them anew from the grid.
void ExpectUndoable(CSymbolFixture& grid, const std::function<void(CEditTransaction*)>& edit)
{
    ExpectUndoRoundTrip(grid, edit);
}

// The pan values of the controller events at the start of the staff's first measure.
std::vector<int> PansOf(const CStaff& staff)
{
    std::vector<int> pans;
    // Controller 10 is MIDI pan. The stored value is divided by 128 to get the MIDI one, so 14592
    // reads as 114.
    for (CMeasureChunk* chunk : staff.GetMeasure(0)->GetChunks())
        if (auto* controller = dynamic_cast<CControlEvChunk*>(chunk); controller && controller->GetControllerNumber() == 10)
            pans.push_back(controller->GetEventValue(0) / 128);
    return pans;
}

// Entry 0 goes to the first bar and so on. The list must not be longer than the staff; bars beyond
// it keep their line count.
void SetLineCounts(CStaff& staff, const std::vector<int32_t>& lines)
{
    for (std::size_t slot = 0; slot < lines.size(); ++slot)
        staff.GetMeasure(static_cast<int>(slot))->SetParam(CMeasure::kLineCount, lines[slot]);
}

} // namespace

// ------------------------------------------------------------ structure

TEST(PartEdits, InsertedStaffJoinsItsNeighboursGroupsWithHiddenMeasures)
{
    CSymbolFixture grid(2, 2);
    // Here 0x10 marks a member of the bracket, 0x20 its first staff and 0x40 its last, so 0x30
    // opens it on staff 0 and 0x50 closes it on staff 1. A staff put between them should get 0x10
    // and neither bit of 0x60.
    grid.Staff(0)->SetBracketing(0x7 | 0x30);
    grid.Staff(1)->SetBracketing(0x7 | 0x50);
    CStaff* inserted = nullptr;
    ExpectUndoable(grid, [&](CEditTransaction* t) { inserted = grid.part->InsertStaffUndoable(t, 1, 0, grid.Staff(0)); });
    // The pointer set in the lambda may be stale after undo and redo, so the staff is looked up
    // again at its index.
    inserted = grid.Staff(1);
    ASSERT_EQ(grid.Manager().GetStaffCount(), 3);
    EXPECT_NE(inserted->GetBracketing() & 0x10, 0) << "bracket member";
    EXPECT_EQ(inserted->GetBracketing() & 0x60, 0) << "neither first nor last of the bracket";
    for (CMeasure* measure : inserted->Measures())
        EXPECT_FALSE(measure->IsShown());
    EXPECT_EQ(grid.History().UndoCount(), 1);
}

// Bar 0 stands for 3 bars, so the 2 systems become 3 + 1. Each bar written out gets a
// whole-measure rest on both staves and a multi-rest count of 0; the former bar 1 moves to index 3
// and gets no rest.
TEST(PartEdits, MultiBarRestsAreWrittenOutOneBarEach)
{
    CSymbolFixture grid(2, 2);
    grid.System(0)->SetMultiRest(3);
    ExpectUndoable(grid, [&](CEditTransaction* t) { grid.part->ExpandMultiRestsUndoable(t); });
    ASSERT_EQ(grid.Manager().GetSystemCount(), 4);
    for (int bar = 0; bar < 3; ++bar) {
        SCOPED_TRACE(bar);
        EXPECT_EQ(grid.System(bar)->GetMultiRest(), 0);
        for (int staff = 0; staff < 2; ++staff) {
            EXPECT_TRUE(grid.Measure(bar, staff)->IsShown());
            EXPECT_NE(grid.Measure(bar, staff)->GetWholeMeasureRest(), nullptr);
        }
    }
    EXPECT_EQ(grid.Measure(3, 0)->GetWholeMeasureRest(), nullptr);
}

// The indexes 0, 1, 0, 1 form two pairs. In each, the first staff goes to 114 and the second to
// 14, 50 either side of the MIDI centre 64.
TEST(PartEdits, StaffPairsWithTemplatesZeroAndOneArePanned)
{
    CSymbolFixture grid(4, 1);
    for (int i = 0; i < 4; ++i)
        grid.Staff(i)->SetInstrumentIndex(i % 2);
    ExpectUndoable(grid, [&](CEditTransaction* t) { grid.part->PanStaffPairs(t); });
    EXPECT_EQ(PansOf(*grid.Staff(0)), (std::vector<int>{114, 114, 114, 114}));
    EXPECT_EQ(PansOf(*grid.Staff(1)), (std::vector<int>{14, 14, 14, 14}));
    EXPECT_EQ(PansOf(*grid.Staff(2)), (std::vector<int>{114, 114, 114, 114}));
    EXPECT_EQ(PansOf(*grid.Staff(3)), (std::vector<int>{14, 14, 14, 14}));
}

// ------------------------------------------------------------ new-score settings

namespace {

// Neighbouring table entries differ, so a test can tell which one a staff took: entry 1 holds clef
// 1 + 1 % 9 = 2 and key 1 % 8 - 4 = -3. The 2 lines of 2 measures make 4 bars.
CNewScoreSettings SettingsFor(int staves, int32_t kind)
{
    CNewScoreSettings settings;
    settings.kind = kind;
    settings.insertClefs = true;
    settings.partName = "Strings";
    settings.lineCount = 2;
    settings.measuresPerLine = 2;
    settings.firstSpacing = 100;
    settings.secondSpacing = 140;
    settings.staffSize = 200;
    for (int i = 0; i < CNewScoreSettings::kTableSize; ++i) {
        settings.clefCodes[static_cast<std::size_t>(i)] = 1 + i % 9;
        settings.keyValues[static_cast<std::size_t>(i)] = i % 8 - 4;
    }
    settings.staves.assign(static_cast<std::size_t>(staves), CNewScoreStaff{});
    return settings;
}

} // namespace

TEST(PartSettings, APartFromSettingsIsInsertedAndUndone)
{
    CSymbolFixture grid(1, 1);
    CScore& score = *grid.doc.GetScore();
    // Undo has to bring back these very bytes, not just the part count.
    const std::vector<uint8_t> before = grid.Bytes();
    CPart* part = score.InsertPartFromSettingsUndoable(1, &grid.Transaction(), SettingsFor(2, 0));
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(score.GetPartCount(), 2);
    CSystemManager& manager = part->GetSystemManager();
    EXPECT_EQ(part->GetName(), "Strings");
    EXPECT_EQ(manager.GetSystemCount(), 4);
    EXPECT_EQ(manager.GetStaffCount(), 2);
    // With two measures per line, system 0 opens the first line and system 2 the second, so their
    // params are checked apart.
    EXPECT_EQ(manager.GetSystem(0)->GetParam(1), 6705);
    EXPECT_EQ(manager.GetSystem(2)->GetParam(1), 0);
    EXPECT_EQ(manager.GetSystem(2)->GetParam(0), 40 * 127 / 2);
    CMeasure* first = manager.GetStaff(1)->GetMeasure(0);
    EXPECT_EQ(first->GetSpaceAbove(), 635);
    EXPECT_EQ(first->GetLineSpacing(), 2540);
    ASSERT_NE(first->GetStartClef(), nullptr);
    // Staff 1 reads table entry 1: clef code 2, then key value -3, whose sign gives flats and
    // whose size gives the count 3.
    EXPECT_EQ(first->GetStartClef()->GetKind(), 2);
    ASSERT_NE(first->GetKeySignature(), nullptr);
    EXPECT_EQ(first->GetKeySignature()->GetCount(), 3);
    EXPECT_EQ(first->GetKeySignature()->GetKind(), kFlatKind);
    ASSERT_NE(manager.GetSystem(0)->GetTimeSignature(), nullptr);
    EXPECT_EQ(grid.History().UndoCount(), 1);

    // Undo takes the new part out of the score, so part, manager and first are not used from here
    // on; after the redo the part is fetched through the score.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(score.GetPartCount(), 1);
    EXPECT_EQ(grid.Bytes(), before);
    ASSERT_EQ(grid.History().Redo(), 1);
    ASSERT_EQ(score.GetPartCount(), 2);
    EXPECT_EQ(score.GetPart(1)->GetSystemManager().GetSystemCount(), 4);
}

// With kind 17 the tables are not followed staff by staff. Staves 0 and 2 would otherwise have
// clef codes 1 and 3, yet each gets 2, and none has a key although the key values are -4, -3 and
// -2.
TEST(PartSettings, UnpitchedKindGivesEveryStaffClefEntryOneAndNoKeys)
{
    CSymbolFixture grid(1, 1);
    CPart* part = grid.doc.GetScore()->InsertPartFromSettingsUndoable(1, &grid.Transaction(), SettingsFor(3, 17));
    ASSERT_NE(part, nullptr);
    for (int i = 0; i < 3; ++i) {
        const CMeasure* first = part->GetSystemManager().GetStaff(i)->GetMeasure(0);
        ASSERT_NE(first->GetStartClef(), nullptr);
        EXPECT_EQ(first->GetStartClef()->GetKind(), 2) << i;
        EXPECT_EQ(first->GetKeySignature(), nullptr) << i;
    }
}

TEST(PartSettings, StavesBeyondTheTablesTakeTheLastEntry)
{
    CSymbolFixture grid(1, 1);
    CNewScoreSettings settings = SettingsFor(66, 0);
    // The tables end at index 63. Their last two clef entries are made to differ, so that stopping
    // one entry early would show: staff 62 gives 3, while 63, 64 and 65 give 4. Key entry 63 would
    // be 63 % 8 - 4 = 3 and is set to 5.
    settings.clefCodes[62] = 3;
    settings.clefCodes[63] = 4;
    settings.keyValues[63] = 5;
    settings.lineCount = 1;
    settings.measuresPerLine = 1;
    CPart* part = grid.doc.GetScore()->InsertPartFromSettingsUndoable(1, &grid.Transaction(), settings);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetSystemManager().GetStaffCount(), 66);
    const auto clefOf = [&](int staff) {
        return part->GetSystemManager().GetStaff(staff)->GetMeasure(0)->GetStartClef()->GetKind();
    };
    EXPECT_EQ(clefOf(62), 3);
    EXPECT_EQ(clefOf(63), 4);
    EXPECT_EQ(clefOf(64), 4);
    EXPECT_EQ(clefOf(65), 4);
    EXPECT_EQ(part->GetSystemManager().GetStaff(65)->GetMeasure(0)->GetKeySignature()->GetCount(), 5);
}

// ------------------------------------------------------------ recognised parts

TEST(RecognisedPart, FiveStavesAreNamedByNumber)
{
    CSymbolFixture grid(5, 1);
    // Five staves are named by position, index + 1, so staff 0 is Part 1. With null arguments no
    // undo step is recorded, which the last check relies on.
    grid.part->ApplyDefaultStaffTemplates(nullptr, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grid.Staff(i)->GetOwnName(), "Part " + std::to_string(i + 1));
        EXPECT_EQ(grid.Staff(i)->GetOwnAbbreviation(), "Prt" + std::to_string(i + 1));
    }
    EXPECT_EQ(grid.History().UndoCount(), 0);
}

// Two staves make one pair. They take templates 0 and 1, the numbers that PanStaffPairs works on,
// which is why staff 0 ends up with four pan events.
TEST(RecognisedPart, TwoStavesTakeTheirTemplatesAndArePanned)
{
    CSymbolFixture grid(2, 1);
    grid.part->ApplyDefaultStaffTemplates(nullptr, nullptr);
    EXPECT_EQ(grid.Staff(0)->GetTemplateNumber(), 0);
    EXPECT_EQ(grid.Staff(1)->GetTemplateNumber(), 1);
    EXPECT_EQ(PansOf(*grid.Staff(0)).size(), 4u);
    EXPECT_EQ(grid.Staff(0)->GetOwnName(), "");
    EXPECT_TRUE(grid.GridHolds());
}

TEST(RecognisedPart, LineCountsDecideTheStaffKind)
{
    struct Case {
        const char* name;
        std::vector<int32_t> lines;
        bool tablature;
        bool percussion;
        int resultLines;
    };
    // The more frequent line count wins in the mixed cases, and a bar that differs is brought to
    // it: in {4, 6, 6} bar 0 goes from 4 to 6. One-line staves become percussion without a change
    // of lines.
    const Case cases[] = {
        {"4, 4, 4, 6: four strings", {4, 4, 4, 6}, true, false, 4},
        {"4, 6, 6: six strings", {4, 6, 6}, true, false, 6},
        {"five lines: nothing", {5, 5, 5}, false, false, 5},
        {"one line: percussion, lines kept", {1, 1, 1}, false, true, 1},
        {"only fours: tablature unless the setting says percussion", {4, 4, 4}, true, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSymbolFixture grid(1, static_cast<int>(c.lines.size()));
        SetLineCounts(*grid.Staff(0), c.lines);
        grid.part->ApplyDefaultStaffTemplates(nullptr, nullptr);
        EXPECT_EQ(grid.Staff(0)->IsTablatureStaff(), c.tablature);
        EXPECT_EQ(grid.Staff(0)->IsPercussionStaff(), c.percussion);
        EXPECT_EQ(grid.Measure(0, 0)->GetLineCount(), c.resultLines);
        if (c.tablature) {
            EXPECT_EQ(grid.Staff(0)->GetTemplateNumber(), c.resultLines == 6 ? 9 : 13);
        }
        EXPECT_TRUE(grid.GridHolds());
    }
}

// 255 stands for an ending whose number was not read. The three endings each open and close on one
// barline and are numbered by bits, so the third gets 4 and not 3. Bar 3 has no ending and stays
// 0.
TEST(RecognisedPart, UnreadEndingsAreNumberedOneTwoFour)
{
    CSymbolFixture grid(1, 4);
    for (int bar = 0; bar < 3; ++bar) {
        CBarlineChunk* end = grid.System(bar)->GetEndBarline();
        end->SetAltEndingStart(255);
        end->SetAltEndingEnd(true);
    }
    ExpectUndoable(grid, [&](CEditTransaction* t) { grid.Manager().NumberAlternativeEndingsUndoable(t); });
    EXPECT_EQ(grid.System(0)->GetEndBarline()->GetAltEndingStart(), 1);
    EXPECT_EQ(grid.System(1)->GetEndBarline()->GetAltEndingStart(), 2);
    EXPECT_EQ(grid.System(2)->GetEndBarline()->GetAltEndingStart(), 4);
    EXPECT_EQ(grid.System(3)->GetEndBarline()->GetAltEndingStart(), 0);
}

// The 2 on bar 0 was read and stays. Bar 1 opens an unread ending without closing it, so it takes
// 1 instead of the next bit, 4; bar 2 goes on from there with 2.
TEST(RecognisedPart, AnEndingWithoutCloseRestartsAtOne)
{
    CSymbolFixture grid(1, 3);
    grid.System(0)->GetEndBarline()->SetAltEndingStart(2);
    grid.System(0)->GetEndBarline()->SetAltEndingEnd(true);
    grid.System(1)->GetEndBarline()->SetAltEndingStart(255);
    grid.System(2)->GetEndBarline()->SetAltEndingStart(255);
    grid.System(2)->GetEndBarline()->SetAltEndingEnd(true);
    grid.Act([&](CEditTransaction* t) { grid.Manager().NumberAlternativeEndingsUndoable(t); });
    EXPECT_EQ(grid.System(0)->GetEndBarline()->GetAltEndingStart(), 2);
    EXPECT_EQ(grid.System(1)->GetEndBarline()->GetAltEndingStart(), 1);
    EXPECT_EQ(grid.System(2)->GetEndBarline()->GetAltEndingStart(), 2);
}

// A bar with nothing but a clef is a candidate for folding, but a lone bar has no neighbour to
// take the clef, so the answer is 0.
TEST(RecognisedPart, ASingleBarIsKept)
{
    CSymbolFixture grid(1, 1);
    CClefChunk* clef = InsertClefInMeasure(*grid.Measure(0, 0), 0, grid.doc.NewObjectId());
    (void)clef;
    int answer = -1;
    grid.Act([&](CEditTransaction* t) { answer = grid.Manager().FoldSignatureOnlySystemsUndoable(t); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(grid.Manager().GetSystemCount(), 1);
}

TEST(RecognisedPart, AClefOnlyBarBeforeALeftRepeatIsFolded)
{
    CSymbolFixture grid(1, 3);
    // Rests in bars 0 and 2 leave bar 1 as the only one without music.
    for (int bar : {0, 2})
        grid.AddRest(grid.AddColumn(grid.Measure(bar, 0), 8000), 0, 2);
    InsertClefInMeasure(*grid.Measure(1, 0), 20000, grid.doc.NewObjectId());
    // The left repeat at its end sends the clef-only bar forward into the next one. The barline
    // left between the two remaining bars has to stand for both old ones: double, then left
    // repeat.
    grid.System(1)->GetEndBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
    grid.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
    int answer = -1;
    ExpectUndoable(grid, [&](CEditTransaction* t) { answer = grid.Manager().FoldSignatureOnlySystemsUndoable(t); });
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_EQ(grid.System(1)->GetStartBarline()->GetKind(), CBarlineChunk::kDoubleThenLeftRepeat);
    EXPECT_TRUE(grid.Measure(1, 0)->HasChunkWithTag(CVerticalEventChunk::kTag));
    EXPECT_TRUE(grid.Measure(1, 0)->HasChunkWithTag(CClefChunk::kTag));
}

// With no left repeat at its end, the bar folds back into bar 0. The double barline between the
// two is kept as the end of the joined bar.
TEST(RecognisedPart, AKeyOnlyBarJoinsThePreviousBar)
{
    CSymbolFixture grid(1, 3);
    for (int bar : {0, 2})
        grid.AddRest(grid.AddColumn(grid.Measure(bar, 0), 8000), 0, 2);
    CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*grid.Measure(1, 0), grid.doc.NewObjectId());
    SetKeySignatureValues(*key, 2, kSharpKind, false);
    // Chaining comes after the key's values are set and before the round trip, so that the edit
    // starts from a score whose keys already run on.
    grid.Staff(0)->ChainKeySignatures();
    grid.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
    ExpectUndoable(grid, [&](CEditTransaction* t) { grid.Manager().FoldSignatureOnlySystemsUndoable(t); });
    ASSERT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_EQ(grid.System(0)->GetEndBarline()->GetKind(), CBarlineChunk::kDouble);
}

// The middle bar has no music in either pass. With 12 it stands for twelve bars of rest that
// folding would lose, so 3 systems remain; with 0 it is just empty and is folded, leaving 2.
TEST(RecognisedPart, AMultiMeasureRestBarIsKeptWhereAnEmptyBarJoins)
{
    for (const int rest : {12, 0}) {
        CSymbolFixture grid(1, 3);
        for (int bar : {0, 2})
            grid.AddRest(grid.AddColumn(grid.Measure(bar, 0), 8000), 0, 2);
        grid.System(1)->SetMultiRest(rest);
        grid.Act([&](CEditTransaction* t) { grid.Manager().FoldSignatureOnlySystemsUndoable(t); });
        ASSERT_EQ(grid.Manager().GetSystemCount(), rest ? 3 : 2) << rest;
        if (rest) {
            EXPECT_EQ(grid.System(1)->GetMultiRest(), rest);
        }
    }
}

// ------------------------------------------------------------ score-wide commands

TEST(ScoreCommands, TempoMarksGoInEveryPartAsOneEditTempoStep)
{
    CSymbolFixture grid(1, 2);
    CScore& score = *grid.doc.GetScore();
    // The part and its tempo mark go in without a transaction, so the deletion is the only step in
    // the history.
    CPart* second = score.InsertPartUndoable(nullptr, 1);
    ASSERT_NE(second, nullptr);
    CMeasure* measure = second->GetSystemManager().GetStaff(0)->GetMeasure(0);
    InsertTempoMarkUndoable(nullptr, measure, 1000, grid.doc.NewObjectId())->SetTempo(4, 0, 90, false);
    EXPECT_TRUE(score.DeleteTempoMarksUndoable(&grid.Transaction()));
    EXPECT_FALSE(measure->HasChunkWithTag(CTempoMarkChunk::kTag));
    std::vector<std::string> rows;
    grid.History().FillActionList(rows, kUndoListCommand);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "Edit tempo");
    // With no mark left to delete and no velocities to smooth, both calls answer false and add no
    // step, so the Undo below still reverses the first deletion.
    EXPECT_FALSE(score.DeleteTempoMarksUndoable(&grid.Transaction()));
    EXPECT_FALSE(score.SmoothVelocitiesUndoable(&grid.Transaction(), 1.0));
    grid.History().Undo();
    EXPECT_TRUE(measure->HasChunkWithTag(CTempoMarkChunk::kTag));
}

// The score-wide finish reaches the same naming by position as the part's own call, so staff 4
// becomes Part 5, again without an undo step.
TEST(ScoreCommands, FinishingARecognitionRunNamesTheStavesOfEveryPart)
{
    CSymbolFixture grid(5, 2);
    grid.doc.GetScore()->FinishRecognition(nullptr, nullptr);
    EXPECT_EQ(grid.Staff(4)->GetOwnName(), "Part 5");
    EXPECT_EQ(grid.History().UndoCount(), 0);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(RecognisedPart, AStaffWithoutAShownMeasureIsNoPercussionCandidate)
{
    CSymbolFixture grid(1, 2);
    SetLineCounts(*grid.Staff(0), {1, 1});
    // One-line bars would make the staff percussion, as in the {1, 1, 1} case above. Hidden bars
    // do not count towards that, so with none shown the staff keeps its kind.
    for (CMeasure* measure : grid.Staff(0)->Measures())
        measure->SetShown(false);
    grid.part->ApplyDefaultStaffTemplates(nullptr, nullptr);
    EXPECT_FALSE(grid.Staff(0)->IsPercussionStaff());
    EXPECT_FALSE(grid.Staff(0)->IsTablatureStaff());
}
