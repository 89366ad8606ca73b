// Click insertion by palette tool: notes, rests, tablature notes and note
// attributes, each one undo step that undoes to the saved bytes.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/EditorDialogs.h"
#include "editing/HistoryLayout.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "layout/LayoutScore.h"
#include "layout/LineRefresh.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/EnfWriter.h"
#include "score/edit/Operation.h"
#include "score/stream/EnfStream.h"
#include "platform/StringTable.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LastGuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Tuplet.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TimeSignature.h"
#include "score/Score.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

using namespace edit_mode;

#include "ClickFixtures.h"


// Whether the stem points down is the exclusive or of the right button and kStemReversed: either
// one alone turns it down, and both together cancel out. The passes share one score, so each must
// undo its note before the next click.
TEST_F(ClickFixture, AQuarterAtTheMiddleLineKeepsItsStemARightClickTurnsItAndBit1SwapsBoth)
{
    struct Case {
        bool right;
        bool reversed;
        bool down;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const Case& c : cases) {
        // The first argument of SetModeBits selects the bits to write and the second gives their
        // new value, so a 0 here clears kStemReversed from the pass before and leaves the other
        // mode bits alone.
        CPaletteSet::Get().SetModeBits(kStemReversed, c.reversed ? kStemReversed : 0);
        CPaletteSet::Get().UncheckTools(true);
        CPaletteSet::Get().SelectTool(kQuarter);
        const int x = NoteX(0, 8000), y = YOfStep(0x8004);
        c.right ? RightClick(x, y) : LeftClick(x, y);
        CStemChunk* stem = OnlyStem(0);
        ASSERT_NE(stem, nullptr) << c.right << c.reversed;
        EXPECT_EQ(stem->GetDurationCode(), 4);
        ASSERT_EQ(stem->GetHeadCount(), 1);
        EXPECT_EQ(stem->GetFirstNote()->GetPitchWord(), kMiddle);
        EXPECT_EQ(stem->IsStemDown(), c.down) << c.right << c.reversed;
        EXPECT_EQ(Steps(), 1u);
        // The helper also takes the step back. If the note stayed, the next pass would click on an
        // occupied column and the checks for one head and one step would fail.
        ExpectOneStepBackTo(saved, "Insert note");
        EXPECT_TRUE(Columns(0).empty());
    }
}

// The limit is 11 staff steps on either side, a line and a space being one step apart. Above,
// 0x8008 + 11 = 0x8013 still takes a note and 0x8014 does not. Below, 0x8000 - 11 = 0x7FF5 does
// and 0x7FF4 does not. A refused click leaves neither a column nor a history step.
TEST_F(ClickFixture, ElevenStepsBeyondTheLinesInsertTwelveDoNothing)
{
    CPaletteSet::Get().SelectTool(kQuarter);
    struct Case {
        int32_t step;
        bool inserts;
    };
    // Bottom line 0x8000, top line 0x8008.
    const Case cases[] = {{0x8008 + 11, true}, {0x8008 + 12, false}, {0x8000 - 11, true}, {0x8000 - 12, false}};
    for (const Case& c : cases) {
        // The size is read afresh in each pass and compared as a difference, so the check does not
        // depend on what earlier passes left in the history.
        const std::size_t before = s.doc.GetHistory().Size();
        LeftClick(NoteX(1, 8000), YOfStep(c.step));
        EXPECT_EQ(s.doc.GetHistory().Size(), before + (c.inserts ? 1 : 0)) << std::hex << c.step;
        EXPECT_EQ(Columns(1).size(), c.inserts ? 1u : 0u);
        if (c.inserts) {
            // A pitch word is the staff step with 0x80000 set: step 0x8013 gives 0x88013, and step
            // 0x7FF5 gives 0x87FF5.
            EXPECT_EQ(OnlyStem(1)->GetFirstNote()->GetPitchWord(), 0x80000 | c.step);
            ExpectOneStepBackTo(saved, "Insert note");
        }
    }
}

// ChangeNote compares the value it is given with the stem's duration code. An equal code (4 on a
// quarter) adds a head at the clicked step. Another code (3) leaves a stem of the new value with a
// single head. With the fifth argument true, as for a right click, the stem flips instead.
TEST_F(ClickFixture, TheSameValueOnAStemAddsAHeadAnotherValueChangesTheNote)
{
    CPaletteSet::Get().SelectTool(kQuarter);
    LeftClick(NoteX(0, 8000), YOfStep(0x8004));
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    // The baseline is the score with its first note and not the empty score in saved, because the
    // three changes below each undo to this state.
    const std::vector<uint8_t> one = Bytes(s.Score());

    // The first head sits at step 0x8004 and this adds one at 0x8008, found afterwards by its
    // pitch word 0x88008. The same stem pointer is used after each undo below, so undo has to
    // restore this object and not put a new stem in its place.
    controller->ChangeNote(stem, 4, 0x8008, 0, false, false);
    EXPECT_EQ(stem->GetHeadCount(), 2);
    EXPECT_NE(stem->FindNoteByPitch(0x88008), nullptr);
    ExpectOneStepBackTo(one, "Add notehead");

    controller->ChangeNote(stem, 3, 0x8008, 0, false, false);
    EXPECT_EQ(stem->GetDurationCode(), 3);
    EXPECT_EQ(stem->GetHeadCount(), 1);
    ExpectOneStepBackTo(one, "Change note");

    // A right click on the stem turns it.
    const bool down = stem->IsStemDown();
    controller->ChangeNote(stem, 4, 0x8008, 0, true, false);
    EXPECT_NE(stem->IsStemDown(), down);
    ExpectOneStepBackTo(one, "Flip selected stems");
}

// A click that changes the hovered stem leaves no highlight behind once the
// pointer moves on.
TEST_F(ClickFixture, AChordClickLeavesNoHighlightBehind)
{
    CPaletteSet::Get().SelectTool(kQuarter);
    LeftClick(NoteX(0, 8000), YOfStep(0x8004));
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    // The loop tries one x after another until the rectangle found for step 0x8006 belongs to the
    // stem. FindRectAt counts x from the start of the row, while OnMouseMove and LeftClick take x
    // with the row's start included, hence the subtraction. If nothing matches, x ends at GetXEnd
    // and the assertion stops the test.
    int x = Row()->GetXStart();
    const int32_t code = 0x80000 | 0x8006;
    for (; x < Row()->GetXEnd(); ++x)
        if (CChunkRect* hit = Row()->FindRectAt(x - Row()->GetXStart(), code, CPaletteSet::Get().GetMode(), kQuarter, 0);
            hit && hit->GetChunk() == stem)
            break;
    ASSERT_LT(x, Row()->GetXEnd());
    // The hover has to light the stem before the click. Without this check the test could pass on
    // a stem that had never been highlighted.
    controller->OnMouseMove(x, YOfStep(0x8006), 0);
    EXPECT_TRUE(stem->IsHighlighted());
    LeftClick(x, YOfStep(0x8006));
    ASSERT_EQ(stem->GetHeadCount(), 2);
    // The pointer goes to the next bar, away from the chord. The stem and both heads are then
    // checked, as the head added by the click could keep a highlight of its own.
    controller->OnMouseMove(XIn(1), YOfStep(0x8004), 0);
    EXPECT_FALSE(stem->IsHighlighted());
    for (const auto& head : stem->GetHeads())
        EXPECT_FALSE(head->IsHighlighted());
}

// The sixth argument of InsertNoteAt makes the note a grace note. The flag lands on the column,
// while the shorter height lands on the stem, so both objects are checked.
TEST_F(ClickFixture, AGraceNoteGetsHalfTheStemHeight)
{
    controller->InsertNoteAt(NoteX(0, 8000), 5, 0x8002, 0, false, true, false);
    ASSERT_EQ(Columns(0).size(), 1u);
    EXPECT_TRUE(Columns(0)[0]->IsGrace());
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetHeight(), CStemChunk::kDefaultHeight / 2);
    ExpectOneStepBackTo(saved, "Insert note");
}

// Tools 16412 and 16410 take turns: a note written with one of them active unchecks it and
// activates the other. Two clicks therefore lead from 16412 to 16410 and back to 16412.
TEST_F(ClickFixture, LeftBeamAndRightBeamHandOverAfterEachNote)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SelectTool(kEighth);
    palettes.SelectTool(16412);
    // This fixes the starting state. Without it, a tool that was never activated could not be told
    // from one that failed to hand over.
    ASSERT_TRUE(palettes.IsActive(16412));
    LeftClick(NoteX(0, 4000), YOfStep(0x8002));
    EXPECT_TRUE(palettes.IsActive(16410));
    EXPECT_FALSE(palettes.IsChecked(16412));
    LeftClick(NoteX(0, 16000), YOfStep(0x8002));
    EXPECT_TRUE(palettes.IsActive(16412));
    EXPECT_FALSE(palettes.IsChecked(16410));
}

// With several head tools checked, the one applied last decides the kind, whatever the order they
// were toggled in. With 16570 and then 16572 the result is kind 2, although 16572 was toggled
// later. With 16570 and 16573 it is kind 5. No head tool gives kind 0.
TEST_F(ClickFixture, HeadKindToolsApplyInTheirOrder)
{
    struct Case {
        std::vector<int> tools;
        int kind;
    };
    // 16570 (kind 2) applies after 16569, 16571 and 16572; 16573 last of all.
    const Case cases[] = {{{16569}, 1}, {{16570}, 2}, {{16571}, 3}, {{16572}, 4}, {{16573}, 5},
                          {{16569, 16570}, 2}, {{16570, 16572}, 2}, {{16570, 16573}, 5}, {{}, 0}};
    CPaletteSet& palettes = CPaletteSet::Get();
    for (const Case& c : cases) {
        // Toggled tools add up, so the tools of the previous case must go first or they would take
        // part in this one.
        palettes.Reset();
        for (int tool : c.tools)
            palettes.ToggleTool(tool);
        controller->InsertNoteAt(NoteX(0, 8000), 4, 0x8004, 0, false, false, false);
        CStemChunk* stem = OnlyStem(0);
        ASSERT_NE(stem, nullptr);
        EXPECT_EQ(stem->GetFirstNote()->GetHeadKind(), c.kind) << c.tools.size();
        ExpectOneStepBackTo(saved, "Insert note");
    }
}

// A column has four voice slots. The loop fills slots 0 to 3 with pitches 0x88000 to 0x88003, and
// a fifth note must then be refused with the bytes unchanged and no empty step in the history.
TEST_F(ClickFixture, AFullColumnTakesNoNoteAndLeavesNoStep)
{
    // A transaction built like this edits the score without adding to the history: Steps is still
    // 0 after the five insertions below. Tests use it to prepare a score without disturbing the
    // step count.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(0, 0), 8000);
    for (int slot = 0; slot < 4; ++slot)
        InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, slot, 4), 0x88000 + slot);
    // The bytes are taken after the preparation. Comparing with saved would fail, as the four
    // prepared notes are not part of it.
    const std::vector<uint8_t> before = Bytes(s.Score());
    EXPECT_FALSE(controller->InsertNote(column, 4, 0x8006, 0, false, false));
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), before);
}

// Both sides are tried: a click far to the right of the row through the mouse handlers, then a
// direct call 400 to the left of its start. Neither position lies in a measure, so neither may
// create a column or open a step.
TEST_F(ClickFixture, ANoteClickOutsideEveryMeasureLeavesNoStep)
{
    CPaletteSet::Get().SelectTool(kQuarter);
    LeftClick(Row()->GetXEnd() + 20000, YOfStep(0x8004));
    controller->InsertNoteAt(Row()->GetXStart() - 400, 4, 0x8004, 0, false, false, false);
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), saved);
}

// InsertAtPoint is called directly, so it is the insertion itself that has to respect print
// preview and not just the mouse handlers in front of it.
TEST_F(ClickFixture, NothingInPrintPreview)
{
    CPaletteSet::Get().SelectTool(kQuarter);
    controller->SetPrintPreview(true);
    controller->InsertAtPoint(controller->MakePoint(NoteX(0, 8000), YOfStep(0x8004)), false);
    EXPECT_EQ(Steps(), 0u);
    EXPECT_TRUE(Columns(0).empty());
}

// A rest alone in its column gets the default position wherever the click was. Beside another
// voice it keeps the clicked step, so that the two can stand apart: 0x8007 becomes the position
// word 0x88007.
TEST_F(ClickFixture, ARestKeepsItsPositionOnlyInAColumnOfSeveralVoices)
{
    CPaletteSet::Get().SelectTool(16425); // quarter rest
    LeftClick(XAt(0, 8000), YOfStep(0x8007));
    ASSERT_EQ(Columns(0).size(), 1u);
    CDurationChunk* chunk = Columns(0)[0]->GetVoiceChunk(0);
    ASSERT_NE(chunk, nullptr);
    // The tag has to be checked before the static_cast below, which does not test the type itself.
    ASSERT_EQ(chunk->GetTag(), CRestChunk::kTag);
    EXPECT_EQ(chunk->GetDurationCode(), 4);
    EXPECT_EQ(static_cast<CRestChunk*>(chunk)->GetPositionWord(), CRestChunk::kDefaultPositionWord);
    ExpectOneStepBackTo(saved, "Insert rest");

    // A second voice: the rest takes the clicked position.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    // The note put into slot 0 makes this a column of two voices. InsertRest then has to find the
    // next free slot, which is 1.
    CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(1, 0), 8000);
    InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), 0x88004);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The fourth argument is the number of dots, read back below as 1.
    ASSERT_TRUE(controller->InsertRest(column, 4, 0x8007, 1, false, false));
    CDurationChunk* rest = column->GetVoiceChunk(1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(static_cast<CRestChunk*>(rest)->GetPositionWord(), 0x88007);
    EXPECT_EQ(rest->GetDots(), 1);
    ExpectOneStepBackTo(before, "Insert rest");
}

// The value is stored as a signed byte, and its sign carries the side: most kinds read -1 when
// placed above. Tremolo and sforzato stay positive, as their value is a number and not a side.
// Tools can share a byte and differ in the value, as 16443 to 16446 do with tremolo 1 to 4.
TEST_F(ClickFixture, ArticulationToolsSetTheirKinds)
{
    using Art = CStemArticulations;
    struct Case {
        int tool;
        int byte;
        int value; // above the notes
    };
    const Case cases[] = {
        {16434, Art::kStaccato, -1}, {16435, Art::kTenuto, -1},  {16437, Art::kAccent, -1},
        {16438, Art::kSoftAccent, -1}, {16443, Art::kTremolo, 1}, {16444, Art::kTremolo, 2},
        {16445, Art::kTremolo, 3},   {16446, Art::kTremolo, 4},  {16549, Art::kBowing, -1},
        {16550, Art::kBowing, -2},   {16517, Art::kSforzato, 2}, {16516, Art::kSforzato, 1},
        {16548, Art::kTurn, -1},     {16441, Art::kMordent, -1}, {16442, Art::kInvertedMordent, -1},
    };
    controller->InsertNoteAt(NoteX(0, 8000), 4, 0x8004, 0, false, false, false);
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The undo at the end of each pass clears the mark again. Otherwise the tools that share a
    // byte, such as 16549 and 16550 for bowing, would act on each other's value.
    for (const Case& c : cases) {
        controller->ChangeArticulation(stem, c.tool, true);
        EXPECT_EQ(stem->GetArticulations().Signed(c.byte), c.value) << c.tool;
        ExpectOneStepBackTo(before, "Change articulation");
    }
    // Another tool changes nothing.
    const std::size_t steps = s.doc.GetHistory().Size();
    controller->ChangeArticulation(stem, 16403, true);
    EXPECT_EQ(s.doc.GetHistory().Size(), steps);
}

// ChangeDots adds to the present number and caps the sum at 6. The calls give 0 + 1 = 1, 1 + 2 =
// 3, 3 + 2 = 5, and then 5 + 2 = 7, which is cut to 6.
TEST_F(ClickFixture, DotsAddAndStopAtSix)
{
    controller->InsertNoteAt(NoteX(0, 8000), 4, 0x8004, 0, false, false, false);
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    const std::vector<uint8_t> before = Bytes(s.Score());
    controller->ChangeDots(stem, 1);
    EXPECT_EQ(stem->GetDots(), 1);
    controller->ChangeDots(stem, 2);
    EXPECT_EQ(stem->GetDots(), 3);
    controller->ChangeDots(stem, 2);
    controller->ChangeDots(stem, 2);
    EXPECT_EQ(stem->GetDots(), 6);
    EXPECT_EQ(UndoLabels().front(), "Change number of dots");
    // Each change of dots left a step, so one undo is not enough. The loop stops once the bytes
    // match, which keeps the note and with it the stem pointer. It also stops when Undo returns 0,
    // so a score that never matches cannot loop forever.
    while (Bytes(s.Score()) != before && s.doc.GetHistory().Undo()) {
    }
    EXPECT_EQ(stem->GetDots(), 0);
}

TEST_F(ClickFixture, AccidentalFermataAndTremoloOnTheHotItem)
{
    controller->InsertNoteAt(NoteX(0, 8000), 4, 0x8004, 0, false, false, false);
    CStemChunk* stem = OnlyStem(0);
    ASSERT_NE(stem, nullptr);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The accidental is stored as the value passed in, 128 | 4 = 132, with no bit dropped.
    controller->ChangeAccidental(stem->GetFirstNote(), 128 | 4);
    EXPECT_EQ(stem->GetFirstNote()->GetAccidental(), 132);
    ExpectOneStepBackTo(before, "Insert accidental");

    // The flag means above, and the sign follows the convention of the articulations: -1 above the
    // notes and 1 below them.
    controller->PlaceFermata(stem, true);
    EXPECT_EQ(stem->GetFermata(), -1);
    ExpectOneStepBackTo(before, "Insert fermata");
    controller->PlaceFermata(stem, false);
    EXPECT_EQ(stem->GetFermata(), 1);
    ExpectOneStepBackTo(before, "Insert fermata");

    // A lone stem has no tremolo partner: nothing, and no step.
    const std::size_t steps = s.doc.GetHistory().Size();
    controller->InsertTremolo(stem, 2);
    EXPECT_EQ(stem->GetTremolo(), nullptr);
    EXPECT_EQ(s.doc.GetHistory().Size(), steps);
}

// With a shape tool the press opens a band, which is drag state 5 with a rubber band. Releasing at
// the same point encloses nothing, so no slur is made and no step recorded.
TEST_F(ClickFixture, AShapeToolStartsABandDragAndInsertsNothingAtTheClick)
{
    CPaletteSet::Get().SelectTool(16436); // legato
    const int x = XAt(0, 8000), y = YOfStep(0x8004);
    controller->OnLButtonDown(x, y, 0);
    EXPECT_EQ(controller->GetDragState(), 5);
    EXPECT_NE(controller->GetRubberBand(), nullptr);
    controller->OnLButtonUp(x, y);
    EXPECT_EQ(Steps(), 0u);
    // A right click draws no band.
    controller->OnRButtonDown(x, y, 0);
    EXPECT_NE(controller->GetDragState(), 5);
    controller->OnRButtonUp(x, y);
}

// ToggleTool checks the dot tool beside the note tool instead of replacing it, and the click then
// uses both: duration code 3 from the half note and one dot, written in a single step.
TEST_F(ClickFixture, ANoteToolWithTheDotToolWritesADottedNote)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SelectTool(kHalf);
    palettes.ToggleTool(16432);
    ASSERT_TRUE(palettes.IsActive(16432));
    LeftClick(NoteX(1, 8000), YOfStep(0x8003));
    CStemChunk* stem = OnlyStem(1);
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetDurationCode(), 3);
    EXPECT_EQ(stem->GetDots(), 1);
    EXPECT_EQ(Steps(), 1u);
}

// ------------------------------------------------------------ placed symbols

TEST_F(ClickFixture, EveryPlacedSymbolToolInsertsItsTagAndKindUnderItsLabel)
{
    struct Case {
        int tool;
        const char* tag;
        int kind;
        int32_t label;
    };
    const Case cases[] = {
        {16554, "dyns", 13, 44017}, {16508, "dyns", 3, 44018},  {16509, "dyns", 4, 44019},
        {16510, "dyns", 5, 44020},  {16511, "dyns", 6, 44021},  {16558, "dyns", 15, 44022},
        {16512, "dyns", 7, 44023},  {16513, "dyns", 8, 44024},  {16514, "dyns", 9, 44025},
        {16515, "dyns", 10, 44026}, {16555, "dyns", 14, 44027}, {16518, "temp", 1, 44028},
        {16519, "temp", 2, 44029},  {16520, "temp", 3, 44030},  {16521, "temp", 4, 44031},
        {16522, "temp", 5, 44032},  {16523, "temp", 6, 44033},  {16524, "temp", 7, 44034},
        {16525, "temp", 8, 44035},  {16562, "temp", 9, 44185},  {16532, "pedl", 1, 44036},
        {16533, "pedl", 0, 44037},  {16536, "fing", 0, 44039},  {16537, "fing", 1, 44039},
        {16538, "fing", 2, 44039},  {16539, "fing", 3, 44039},  {16540, "fing", 4, 44039},
        {16541, "fing", 5, 44039},  {16542, "fing", 6, 44039},  {16543, "fing", 7, 44039},
        {16544, "fing", 8, 44039},  {16545, "fing", 9, 44039},  {16551, "brth", 0, 44038},
    };
    for (const Case& c : cases) {
        const Tag tag = MakeTag(c.tag);
        const CScoreEditController::PlacedSymbolRule* rule = CScoreEditController::FindPlacedSymbolRule(c.tool);
        ASSERT_NE(rule, nullptr) << c.tool;
        EXPECT_EQ(rule->label, c.label) << c.tool;
        EXPECT_EQ(rule->tag, tag) << c.tool;
        EXPECT_EQ(rule->kind, c.kind) << c.tool;
        controller->InsertSymbol(c.tool, XAt(1, 8000), 0x8800A00, false, nullptr);
        // FindFirstChunk may find nothing, and a dynamic_cast of null is null again, so the one
        // assertion below covers a missing chunk as well as one of another class.
        auto* chunk = dynamic_cast<CSimpleMeasureChunk*>(s.Measure(1, 0)->FindFirstChunk(tag));
        ASSERT_NE(chunk, nullptr) << c.tool;
        // The breath mark has one look whatever the kind.
        if (tag != CBreathChunk::kTag) {
            EXPECT_EQ(chunk->GetKind(), c.kind) << c.tool;
        }
        EXPECT_EQ(chunk->GetPositionWord(), 0x8800A00) << c.tool;
        EXPECT_EQ(UndoLabels().front(), LoadResString(static_cast<uint32_t>(c.label))) << c.tool;
        // Each pass has to leave the bar without the symbol, because FindFirstChunk would
        // otherwise return the symbol of an earlier tool with the same tag.
        ExpectOneStepBackTo(saved, LoadResString(static_cast<uint32_t>(c.label)));
    }
    // Any other tool: nothing, and no step.
    EXPECT_EQ(CScoreEditController::FindPlacedSymbolRule(16403), nullptr);
    controller->InsertSymbol(16403, XAt(1, 8000), 0x8800A00, false, nullptr);
    EXPECT_EQ(Steps(), 0u);
}

// A dynamic inserted with another dynamic as the hot item takes over its x and position word and
// removes it, in one step. The bar must not end up with two marks in the same place.
TEST_F(ClickFixture, ADynamicsClickOnADynamicReplacesItInPlace)
{
    CPaletteSet::Get().SelectTool(16510); // p
    LeftClick(XAt(0, 12000), YOfStep(0x7FFC));
    const Tag dyns = MakeTag("dyns");
    auto* first = dynamic_cast<CSimpleMeasureChunk*>(s.Measure(0, 0)->FindFirstChunk(dyns));
    ASSERT_NE(first, nullptr);
    // Both values are copied before the replacement, since the first chunk leaves the score and
    // should not be read after that.
    const int32_t x = first->GetXPosition(), word = first->GetPositionWord();
    const std::vector<uint8_t> one = Bytes(s.Score());
    // Hover the mark with the mf tool and click it.
    CPaletteSet::Get().SelectTool(16512);
    // The row's item list holds indexes into the rectangle pool and not rectangles, so each index
    // is looked up in the pool until one belongs to the mark.
    CChunkRect* item = nullptr;
    for (int32_t index : Row()->GetRectItems())
        if ((*Row()->GetRectPool())[index].GetChunk() == first)
            item = &(*Row()->GetRectPool())[index];
    ASSERT_NE(item, nullptr);
    // The x and position arguments are 0 on purpose. The checks below can then pass only if the
    // place comes from the hot item. Kind 7 is the one that the rule of tool 16512 gives.
    controller->InsertSymbol(16512, 0, 0, false, item);
    auto* second = dynamic_cast<CSimpleMeasureChunk*>(s.Measure(0, 0)->FindFirstChunk(dyns));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetKind(), 7);
    EXPECT_EQ(second->GetXPosition(), x);
    EXPECT_EQ(second->GetPositionWord(), word);
    EXPECT_EQ(s.Measure(0, 0)->FindNextChunk(second, dyns), nullptr) << "the old mark went";
    ExpectOneStepBackTo(one, "Insert 'mf' dynamics");
}

// The nine clef tools follow each other, so the kind is a subtraction: 16447 gives 1 and 16455
// gives 9. A new tool number inserted within this range would shift the kinds.
TEST_F(ClickFixture, ClefKindIsToolMinus16446)
{
    for (int tool = 16447; tool <= 16455; ++tool) {
        controller->InsertClef(XAt(1, 12000), tool, false, nullptr);
        CClefChunk* found = nullptr;
        // Clefs at x position 0 are passed over, so that a clef at the very start of the bar is
        // not taken for the inserted one.
        for (CChunk* chunk : s.Measure(1, 0)->GetChunks())
            if (chunk->GetTag() == CClefChunk::kTag && static_cast<CMeasureChunk*>(chunk)->GetXPosition() > 0)
                found = static_cast<CClefChunk*>(chunk);
        ASSERT_NE(found, nullptr) << tool;
        EXPECT_EQ(found->GetKind(), tool - 16446);
        ExpectOneStepBackTo(saved, "Insert clef");
    }
}

// Tool 16482 gives an empty signature. The next seven, 16483 to 16489, give 1 to 7 signs of kind
// 128, and 16490 to 16496 give 1 to 7 signs of kind 32. Tool 16492, for example, is 16489 + 3 and
// has count 3 and kind 32.
TEST_F(ClickFixture, KeySignaturesByTool)
{
    struct Case {
        int tool;
        int count;
        int kind;
    };
    std::vector<Case> cases = {{16482, 0, 0}};
    for (int n = 1; n <= 7; ++n) {
        cases.push_back({16482 + n, n, 128});
        cases.push_back({16489 + n, n, 32});
    }
    for (const Case& c : cases) {
        controller->InsertKeySignature(XAt(1, 8000), c.tool, false);
        CKeySignatureChunk* key = s.Measure(1, 0)->GetKeySignature();
        ASSERT_NE(key, nullptr) << c.tool;
        EXPECT_EQ(key->GetCount(), c.count) << c.tool;
        EXPECT_EQ(key->GetKind(), c.kind) << c.tool;
        // This test takes its step back by hand: undo, drop the redo, compare the bytes. Layout,
        // controller position and drawing then follow in that order, so that the next pass does
        // not work from the layout of the removed signature.
        s.doc.GetHistory().Undo();
        s.doc.GetHistory().TruncateRedo();
        EXPECT_EQ(Bytes(s.Score()), saved) << c.tool;
        s.Layout();
        controller->SyncPosition();
        Draw();
    }
}

// The values 5 and 16 are passed with each tool, but only 16497 takes them over. The other tools
// have fixed signatures. Tools 16474 and 16475 store a denominator of 0, so code that reads a
// signature cannot divide by it without a check.
TEST_F(ClickFixture, TimeSignaturesByToolAndCutTimeTempo)
{
    struct Case {
        int tool;
        int32_t numerator, denominator;
    };
    const Case cases[] = {{16474, 4, 0}, {16475, 2, 0}, {16476, 2, 2}, {16477, 2, 4}, {16478, 3, 4},
                          {16479, 4, 4}, {16480, 3, 8}, {16481, 6, 8}, {16497, 5, 16}};
    for (const Case& c : cases) {
        controller->InsertTimeSignature(XAt(1, 8000), c.tool, 5, 16, false);
        CTimeSignatureChunk* signature = s.System(1)->GetTimeSignature();
        ASSERT_NE(signature, nullptr) << c.tool;
        EXPECT_EQ(signature->GetNumerator(), c.numerator) << c.tool;
        EXPECT_EQ(signature->GetDenominator(), c.denominator) << c.tool;
        ExpectOneStepBackTo(saved, "Change time signature");
    }
    // 2/2 in the first bar: the default tempo becomes a half note at 60.
    controller->InsertTimeSignature(XAt(0, 8000), 16476, 0, 0, false);
    int unit = 0, dots = 0, tempo = 0;
    s.Score().GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(dots, 0);
    EXPECT_EQ(tempo, 60);
    ExpectOneStepBackTo(saved, "Change time signature");
}

// At a system edge, a barline that is now of kind 4, 7 or 8 turns the new kinds 1, 2 and 3 into 4,
// 7 and 8. The new kind picks the result: current 4 with kind 3 gives 8. Away from an edge, with
// another current kind, or with kind 5, the new kind stays as it is.
TEST(ClickBarlines, RepeatKindsAtASystemEdge)
{
    struct Case {
        int current, kind;
        bool edge;
        int result;
    };
    const Case cases[] = {{4, 1, true, 4},  {7, 2, true, 7},  {8, 3, true, 8},  {4, 3, true, 8},
                          {1, 1, true, 1},  {5, 2, true, 2},  {4, 1, false, 1}, {8, 2, false, 2},
                          {7, 5, true, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(CScoreEditController::EdgeBarlineKind(c.current, c.kind, c.edge), c.result)
            << c.current << " " << c.kind << " " << c.edge;
}

// The kinds do not run with the tool numbers: 16464 is 2 and 16463 is 3, and 10 does not occur
// here. The unrelated tool 16403 falls back to 1, the kind of 16462, so the result cannot tell a
// caller whether the tool was a jump tool.
TEST(ClickJumps, KindsByTool)
{
    const std::pair<int, int> cases[] = {{16462, 1}, {16464, 2}, {16463, 3}, {16465, 4}, {16466, 5}, {16467, 6},
                                         {16470, 7}, {16471, 8}, {16472, 9}, {16559, 11}, {16560, 12}, {16403, 1}};
    for (const auto& [tool, kind] : cases)
        EXPECT_EQ(CScoreEditController::JumpKindOfTool(tool), kind) << tool;
}

// A barline in the middle of a bar cuts its system in two, so the count grows by one and the kind,
// 3, is found in parameter 0 of the first half's end barline. The undo has to join the halves
// again and restore the exact bytes.
TEST_F(ClickFixture, InsertBarlineSplitsTheSystem)
{
    const int systems = s.Grid().GetSystemCount();
    CPaletteSet::Get().SetModeBits(kAutoSpacing | kAutoBeaming, kAutoSpacing | kAutoBeaming);
    controller->InsertBarline(XAt(0, 16000), 3);
    EXPECT_EQ(s.Grid().GetSystemCount(), systems + 1);
    ASSERT_NE(s.System(0)->GetEndBarline(), nullptr);
    EXPECT_EQ(s.System(0)->GetEndBarline()->GetParam(0), 3);
    ExpectOneStepBackTo(saved, "Insert barline");
    EXPECT_EQ(s.Grid().GetSystemCount(), systems);
}

// These two tools act on the bar under the pointer and need the click to be within the staff
// lines, 0x8000 to 0x8008. Steps 0x800C and 0x7FFE lie outside and do nothing, unlike a note,
// which may stand up to 11 steps away.
TEST_F(ClickFixture, RepeatLastMeasureAndMultiRestOnlyOnTheStaff)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SelectTool(16473);
    LeftClick(XAt(1, 8000), YOfStep(0x8000 + 12));
    EXPECT_EQ(Steps(), 0u) << "above the top line";
    LeftClick(XAt(1, 8000), YOfStep(0x8004));
    EXPECT_TRUE(s.Measure(1, 0)->IsRepeatLast());
    ExpectOneStepBackTo(saved, "Insert 'Repeat last measure' symbol");

    palettes.Reset();
    palettes.SelectTool(16431);
    // Custom value 0 is the number of bars of the multi-measure rest. It belongs to the palette
    // and is read when the click is made, so it has to be set beforehand.
    palettes.SetCustom(0, 5);
    LeftClick(XAt(1, 8000), YOfStep(0x8004 - 6));
    EXPECT_EQ(Steps(), 0u) << "below the bottom line";
    LeftClick(XAt(1, 8000), YOfStep(0x8002));
    EXPECT_EQ(s.System(1)->GetMultiRest(), 5);
    // The label is read from the history itself, so this line checks that the step undoes to the
    // saved bytes. The empty string covers a history without steps, where front would be
    // undefined.
    ExpectOneStepBackTo(saved, UndoLabels().empty() ? "" : UndoLabels().front());
}

// ------------------------------------------------------------ spanning symbols


TEST_F(SpanFixture, MarkersStandOneUnitOutsideTheFirstAndLastMember)
{
    const Tag tag = MakeTag("dyn-");
    // The members are given out of order on purpose. The line must find its ends by position: the
    // first stem at 4000 gives a begin marker at 3999, and the last one at 20000 gives an end
    // marker at 20001.
    ASSERT_TRUE(controller->InsertSpanLine(Of({2, 0, 1}), 16504, false, false));
    ASSERT_EQ(Spans(tag).size(), 1u);
    CLongChunkData* hairpin = Spans(tag).front();
    EXPECT_EQ(hairpin->GetKind(), 1);
    ASSERT_NE(hairpin->GetBegin(), nullptr);
    ASSERT_NE(hairpin->GetEnd(), nullptr);
    EXPECT_EQ(hairpin->GetBegin()->GetXPosition(), 3999);
    EXPECT_EQ(hairpin->GetEnd()->GetXPosition(), 20001);
    EXPECT_EQ(hairpin->GetVoice(), 0);
    ExpectOneStepBackTo(saved, "Insert crescendo");
    EXPECT_TRUE(Spans(tag).empty());
}

// The functions return false and open no step when the selection is too small. Tools 16504 to
// 16507 and the slur refuse one stem as well as none, while 16526, 16546 and 16440 are tried here
// with an empty selection.
TEST_F(SpanFixture, TooFewMembersInsertNothing)
{
    struct Case {
        int tool;
        std::vector<int> members;
    };
    // Hairpins, crescendo words and slurs need two stems.
    for (int tool : {16504, 16505, 16506, 16507}) {
        EXPECT_FALSE(controller->InsertSpanLine(Of({1}), tool, false, false)) << tool;
        EXPECT_FALSE(controller->InsertSpanLine(CScoreSelection(), tool, false, false)) << tool;
    }
    EXPECT_FALSE(controller->InsertSlur(Of({1}), false, false));
    // Lines over one member are enough.
    for (int tool : {16526, 16546, 16440})
        EXPECT_FALSE(controller->InsertSpanLine(CScoreSelection(), tool, false, false)) << tool;
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), saved);
}

// The distances are position units of 256 to a staff step, so 1280 is five steps and 768 is three.
// The line stands that far from the outermost stem end, but never nearer the staff than 0x87FFA00
// or 0x8800E00, which are six steps outside the bottom and top lines.
TEST_F(SpanFixture, HeightsKeepClearOfTheMembersAndTheStaff)
{
    struct Case {
        int tool;
        bool below;
        int32_t under, over;
        bool trill;
    };
    const Case cases[] = {{16504, false, 1280, 1280, false}, {16504, true, 1280, 1280, false},
                          {16506, false, 768, 768, false},   {16506, true, 768, 768, false},
                          {16526, true, 768, 768, false},    {16546, true, 1280, 768, false},
                          {16547, false, 1280, 768, false},  {16440, true, 768, 768, true}};
    for (const Case& c : cases) {
        const CScoreEditController::SpanLineRule* rule = CScoreEditController::FindSpanLineRule(c.tool);
        ASSERT_NE(rule, nullptr);
        ASSERT_TRUE(controller->InsertSpanLine(Of({0, 1}), c.tool, c.below, false)) << c.tool;
        std::vector<CLongChunkData*> spans = Spans(rule->tag);
        ASSERT_EQ(spans.size(), 1u) << c.tool;
        // The extremes start at the opposite ends of the range, so that the first stem replaces
        // both, and then cover the two selected stems.
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (int index : {0, 1}) {
            lowest = std::min(lowest, stems[static_cast<std::size_t>(index)]->GetBottom());
            highest = std::max(highest, stems[static_cast<std::size_t>(index)]->GetTop());
        }
        // A trill line stands above the notes even when below is asked for. For the others, min
        // picks the lower place: a lowest end of 0x87FFE00 less 1280 is 0x87FF900 and wins, while
        // 0x8800200 less 1280 is 0x87FFD00, so the limit 0x87FFA00 applies.
        const bool under = c.below && !c.trill;
        const int32_t expected = under ? std::min(lowest - c.under, 0x87FFA00) : std::max(highest + c.over, 0x8800E00);
        EXPECT_EQ(spans.front()->GetPositionWord(), expected) << c.tool << " below " << c.below;
        ExpectOneStepBackTo(saved, LoadResString(static_cast<uint32_t>(rule->label)));
    }
}

TEST_F(SpanFixture, ABandDrawnUpwardsPutsTheSlurBelow)
{
    const Tag tag = MakeTag("slu-");
    CPaletteSet::Get().SelectTool(16436);
    // Up: from below the staff to above it, over the first two notes.
    const int left = XAt(0, 2000), right = XAt(0, 14000);
    // The band runs from step 0x7FF8, below the staff, up to 0x8010, above it. Its x range of 2000
    // to 14000 takes in the stems at 4000 and 12000 but not the one at 20000, hence the two
    // members.
    controller->OnLButtonDown(left, YOfStep(0x8000 - 8), 0);
    ASSERT_EQ(controller->GetDragState(), 5);
    controller->OnMouseMove(right, YOfStep(0x8008 + 8), 0);
    controller->OnLButtonUp(right, YOfStep(0x8008 + 8));
    ASSERT_EQ(Spans(tag).size(), 1u);
    auto* slur = static_cast<CSlurChunkData*>(Spans(tag).front());
    EXPECT_EQ(slur->GetMemberCount(), 2);
    // The selection made by the band serves just to build the slur and must be gone after the
    // release.
    EXPECT_EQ(controller->GetSelection(), nullptr);
    ExpectOneStepBackTo(saved, "Insert legato");
}

// Stem 2 is the last one in bar 0 and stem 3 stands in bar 1. A tuplet has to stay within one
// measure, so the call must fail before it changes a byte.
TEST_F(SpanFixture, ATupletOverTwoMeasuresInsertsNothing)
{
    EXPECT_FALSE(controller->InsertTuplet(Of({2, 3}), 16499, 3, 4, false));
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), saved);
}

// The values 11 and 8 are passed to every tool, but only the custom tool 16503 uses them, and only
// its label shows the whole ratio. The preset tools have fixed ratios and show just the first
// number: 16499 gives 3 in the time of 2 and the label "3".
TEST_F(SpanFixture, TupletRatiosAndLabelsByTool)
{
    struct Case {
        int tool;
        int actual, normal;
        const char* label;
    };
    const Case cases[] = {{16498, 2, 3, "2"}, {16499, 3, 2, "3"}, {16500, 4, 3, "4"}, {16501, 5, 4, "5"},
                          {16502, 6, 4, "6"}, {16561, 7, 4, "7"}, {16503, 11, 8, "11:8"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(controller->InsertTuplet(Of({0, 1, 2}), c.tool, 11, 8, false)) << c.tool;
        std::vector<CLongChunkData*> spans = Spans(CTupletChunkData::kTag);
        ASSERT_EQ(spans.size(), 1u);
        auto* tuplet = static_cast<CTupletChunkData*>(spans.front());
        EXPECT_EQ(tuplet->GetActualCount(), c.actual);
        EXPECT_EQ(tuplet->GetNormalCount(), c.normal);
        EXPECT_EQ(tuplet->GetLabel(), c.label);
        ExpectOneStepBackTo(saved, "Insert tuplet");
    }
    // A tool that is no tuplet tool is refused, even with a valid selection and ratio.
    EXPECT_FALSE(controller->InsertTuplet(Of({0, 1, 2}), 16403, 3, 2, false));
}

// A rhythm code has two characters per member: a letter for the value (D quarter, E 8th, F 16th;
// capitals are notes, small letters rests) and a digit for the dots. Equal members are counted
// together, notes come before rests, and longer values come first. "e0E0F0E0" has two 8th notes, a
// 16th note and an 8th rest, in that order.
TEST(ClickTuplets, RhythmDescriptionsAndNames)
{
    const std::pair<const char*, const char*> descriptions[] = {
        {"D0D0D0", "quarter notes"},
        {"E0e0", "8th note and 8th rest"},
        {"E0D1", "quarter dotted note and 8th note"},
        {"e0E0F0E0", "8th notes, 16th note and 8th rest"},
        {"d1d1", "quarter dotted rests"},
    };
    for (const auto& [code, text] : descriptions)
        EXPECT_EQ(CScoreEditController::DescribeRhythm(code), text) << code;
    // From 2 to 15 the name comes from the count and the label is not used: small counts have a
    // word of their own, and 15 becomes "15-tuplets".
    EXPECT_EQ(CScoreEditController::TupletName(2, "2"), "duplets");
    EXPECT_EQ(CScoreEditController::TupletName(3, "3"), "triplets");
    EXPECT_EQ(CScoreEditController::TupletName(15, "15"), "15-tuplets");
    // Outside 2 to 15 the tuplet goes by its label.
    EXPECT_EQ(CScoreEditController::TupletName(16, "16:12"), "16:12");
    EXPECT_EQ(CScoreEditController::TupletName(1, "1:1"), "1:1");
    EXPECT_EQ(CScoreEditController::TupletName(64, "64:48"), "64:48");
}

TEST_F(ClickFixture, TwoEqualTripletGroupsAskOnceAndYesAppliesToEveryGroup)
{
    // Three beamed groups of three eighths: bar 0 twice, bar 1 once.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    // The columns stand 3000 apart: 2000, 5000 and 8000 in bar 0, then 16000, 19000 and 22000, and
    // 4000, 7000 and 10000 in bar 1. The groups have the same values and size, which is what lets
    // one answer apply to the others.
    std::vector<std::vector<CStemChunk*>> groups(3);
    const std::pair<int, int32_t> starts[] = {{0, 2000}, {0, 16000}, {1, 4000}};
    for (int g = 0; g < 3; ++g) {
        for (int n = 0; n < 3; ++n) {
            CVerticalEventChunk* column =
                InsertVerticalEventUndoable(&direct, s.Measure(starts[g].first, 0), starts[g].second + n * 3000);
            groups[g].push_back(GetOrInsertVoiceStem(&direct, column, 0, 5));
            InsertNoteUndoable(&direct, groups[g].back(), 0x88002);
        }
        s.Measure(starts[g].first, 0)->BeamChunks(&direct, {groups[g].begin(), groups[g].end()});
    }
    s.Layout();
    controller->SyncPosition();
    Draw();
    s.doc.BeginPrefSet(false);
    // Preference 8253 controls whether the question is asked. It has to be defined as on here,
    // since the test later reads it back as off.
    s.doc.DefineBool(8253, false, true);
    CScriptedMessages messages;
    // The answers are set up before the calls: Yes for the button and 1 for the tick box.
    // InsertTuplet shows its question and reads both within the call.
    messages.Answer(IDYES);
    messages.AnswerCheck(1);
    const auto select = [&](int g) {
        CScoreSelection selection;
        for (CStemChunk* stem : groups[static_cast<std::size_t>(g)])
            selection.AddChunk(stem);
        return selection;
    };
    const auto tuplets = [&] {
        std::size_t count = 0;
        // The staff's list can hold null entries, so the tuplets are counted and the size of the
        // list is not used.
        for (CLongChunkData* data : s.Measure(0, 0)->GetStaff()->GetLongChunkDataOfTag(CTupletChunkData::kTag))
            count += data ? 1 : 0;
        return count;
    };
    // The first triplet is inserted without a question, although two more groups of the same
    // rhythm exist. The question comes with the second one, when an equal tuplet is already there.
    ASSERT_TRUE(controller->InsertTuplet(select(0), 16499, 3, 2, false));
    EXPECT_TRUE(messages.Messages().empty());
    const std::size_t before = s.doc.GetHistory().Size();
    ASSERT_TRUE(controller->InsertTuplet(select(1), 16499, 3, 2, false));
    ASSERT_EQ(messages.Messages().size(), 1u);
    const CScriptedMessages::Message& asked = messages.Messages().front();
    EXPECT_EQ(asked.id, 25100u);
    EXPECT_EQ(asked.checkText, "Don't ask again");
    EXPECT_EQ(asked.text, "Apply triplets to all groups of 3 notes (8th notes)?");
    EXPECT_EQ(asked.style, static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION));
    // The third group became a tuplet in one more step.
    EXPECT_EQ(tuplets(), 3u);
    // Two steps are added: one for the tuplet that was asked for and one for the remaining group.
    // A single undo therefore takes back the extra tuplet and keeps the chosen one.
    EXPECT_EQ(s.doc.GetHistory().Size(), before + 2);
    EXPECT_EQ(UndoLabels().front(), "Insert tuplet");
    // The ticked box turned the question off.
    EXPECT_FALSE(s.doc.GetPrefBool(8253));
}

// The two corners lie 4 and 9 steps below the bottom line. The line takes the lower one, 0x7FF7,
// as its position word 0x87FF700, and the distance of 9 - 4 = 5 steps becomes the main value, 5 <<
// 8 = 1280. The corners may stand in different bars.
TEST_F(ClickFixture, APedalLineHangsFromTheLowerCorner)
{
    for (int kind : {7, 8}) {
        const SelectionPoint a = controller->MakePoint(XAt(0, 4000), YOfStep(0x8000 - 4));
        const SelectionPoint b = controller->MakePoint(XAt(1, 8000), YOfStep(0x8000 - 9));
        ASSERT_TRUE(controller->InsertPedalLine(a, b, kind, false));
        std::vector<CLongChunkData*> pedals =
            s.Measure(0, 0)->GetStaff()->GetLongChunkDataOfTag(CLongPedalChunkData::kTag);
        ASSERT_EQ(pedals.size(), 1u);
        EXPECT_EQ(pedals.front()->GetKind(), kind);
        EXPECT_EQ(pedals.front()->GetPositionWord(), 0x8000000 | ((0x8000 - 9) << 8));
        EXPECT_EQ(pedals.front()->GetMainValue(), 5 << 8);
        ExpectOneStepBackTo(saved, "Insert pedal");
    }
}

// ------------------------------------------------------------ delete by group

namespace {

struct DeleteFixture : SpanFixture {
    // kGroup is the mask of the modes that exclude each other, so writing kDelete through it also
    // switches off the mode that was on before.
    DeleteFixture() { CPaletteSet::Get().SetModeBits(kGroup, kDelete); }

    // The edits run outside the history, and Relaid then makes the edited score the new starting
    // point. That is why the tests below can undo to saved and still have the prepared marks in
    // place.
    void Prepare(const std::function<void(CEditTransaction*)>& edit)
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        edit(&direct);
        Relaid();
    }
    // Tool 0 means that no tool is checked. Hover makes the chunk the hot item, and the delete
    // acts on that item, so the point can be 0, 0. A failed assertion here leaves only this
    // helper, and the calling test goes on.
    void ClickOn(CChunk* chunk, int tool)
    {
        CPaletteSet& palettes = CPaletteSet::Get();
        palettes.UncheckTools(true);
        if (tool)
            palettes.ToggleTool(tool);
        ASSERT_NE(Hover(chunk), nullptr);
        controller->DeleteClick(controller->MakePoint(0, 0));
        Draw();
    }
};

} // namespace

TEST_F(DeleteFixture, EachRuleRemovesWhatItsToolNames)
{
    // The stem at 12000 gets a second head, an accidental, a staccato, a fermata and two dots, so
    // that each tool finds something to remove and must leave the rest alone.
    CStemChunk* stem = stems[1];
    Prepare([&](CEditTransaction* t) {
        InsertNoteUndoable(t, stem, 0x88006);
        stem->GetFirstNote()->ChangeAccidentalUndoable(t, 128);
        stem->ChangeArticulationUndoable(t, 1, true);
        stem->ChangeFermataUndoable(t, 1);
        stem->ChangeDotsUndoable(t, 2, false);
    });
    // The targets are functions because they are called anew in each pass, after the undo of the
    // pass before. A note pointer taken once at the start might no longer be the stem's first or
    // last note.
    struct Case {
        int tool;
        std::function<CChunk*()> target;
        std::function<bool()> done;
        const char* label;
    };
    const Case cases[] = {
        {16416, [&] { return stem->GetFirstNote(); }, [&] { return stem->GetFirstNote()->GetAccidental() == 0; },
         "Insert accidental"},
        {16434, [&] { return stem; }, [&] { return stem->GetArticulations()[CStemArticulations::kStaccato] == 0; },
         "Delete articulation"},
        {16439, [&] { return stem; }, [&] { return stem->GetFermata() == 0; }, "Delete fermata"},
        {16432, [&] { return stem; }, [&] { return stem->GetDots() == 1; }, "Change number of dots"},
        {16433, [&] { return stem; }, [&] { return stem->GetDots() == 0; }, "Change number of dots"},
        {16409, [&] { return stem->GetLastNote(); }, [&] { return stem->GetHeadCount() == 1; }, "Delete notehead"},
        {0, [&] { return stems[0]; }, [&] { return s.Measure(0, 0)->GetVerticalEvents().size() == 2; },
         "Delete note"},
        {16403, [&] { return stems[2]; }, [&] { return s.Measure(0, 0)->GetVerticalEvents().size() == 2; },
         "Delete note"},
    };
    // From two dots, 16432 takes one away and 16433 takes both. Tool 16409 removes one of two
    // heads. A click on a whole stem, with no tool or with 16403, removes its column too, so bar 0
    // goes from three columns to two.
    for (const Case& c : cases) {
        ClickOn(c.target(), c.tool);
        EXPECT_TRUE(c.done()) << c.tool;
        EXPECT_EQ(Steps(), 1u) << c.tool;
        ExpectOneStepBackTo(saved, c.label);
    }
}

// With one head on the stem, the notehead tool has to do more than remove a head: an empty stem
// must not stay, nor an empty column. The step is therefore labelled as a deleted note and not as
// a deleted notehead.
TEST_F(DeleteFixture, TheLastHeadOfAStemDeletesTheNoteAndTheLastMemberTheColumn)
{
    ClickOn(stems[0]->GetFirstNote(), 16409);
    EXPECT_EQ(s.Measure(0, 0)->GetVerticalEvents().size(), 2u);
    ExpectOneStepBackTo(saved, "Delete note");
}

TEST_F(DeleteFixture, ARestGoesWithARestToolOrNone)
{
    CRestChunk* rest = nullptr;
    Prepare([&](CEditTransaction* t) {
        // The rest is put into slot 1 beside the note in slot 0. Deleting it must empty that slot
        // and nothing more, because the column still has a member.
        rest = InsertRestUndoable(t, stems[0]->GetVerticalEvent(), 1, 4);
    });
    ClickOn(rest, 16425);
    EXPECT_EQ(stems[0]->GetVerticalEvent()->GetVoiceChunk(1), nullptr);
    EXPECT_EQ(s.Measure(0, 0)->GetVerticalEvents().size(), 3u) << "the column keeps its note";
    ExpectOneStepBackTo(saved, "Delete rest");
}

// Deleting needs just the byte to clear, so tools that set different values of one kind map to the
// same byte: 16443 and 16446 both to tremolo. The result -1 means that the tool has no
// articulation byte. The fermata tool 16439 is such a case, as the stem keeps its fermata
// separately.
TEST(ClickDelete, ArticulationRemovalBytes)
{
    using Art = CStemArticulations;
    const std::pair<int, int> cases[] = {
        {16434, Art::kStaccato}, {16437, Art::kAccent},   {16438, Art::kSoftAccent}, {16548, Art::kTurn},
        {16435, Art::kTenuto},   {16441, Art::kMordent},  {16442, Art::kInvertedMordent},
        {16443, Art::kTremolo},  {16446, Art::kTremolo},  {16549, Art::kBowing},   {16550, Art::kBowing},
        {16516, Art::kSforzato}, {16517, Art::kSforzato}, {16403, -1},             {16439, -1}};
    for (const auto& [tool, byte] : cases)
        EXPECT_EQ(CScoreEditController::ArticulationByteOfTool(tool), byte) << tool;
}

TEST_F(ClickFixture, ABarlineAtALineEndAsksAndMergesASignatureOnlySystemKeepingTheWidth)
{
    // One bar per line; the second bar holds only a time signature.
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        InsertTimeSignatureUndoable(&direct, s.System(1), s.doc.NewObjectId())->ChangeUndoable(&direct, 3, 4, true);
    }
    // The narrow printable width forces a line break after the first bar. Layout, position and
    // drawing must follow before the barline items can show it. Saved bytes and base count are
    // then taken again, because the signature was inserted outside the history.
    s.SetPrintable(9000, 100000);
    s.Layout();
    controller->SyncPosition();
    Draw();
    saved = Bytes(s.Score());
    base = s.doc.GetHistory().Size();
    CPaletteSet::Get().SetModeBits(kGroup, kDelete);
    CPaletteSet::Get().UncheckTools(true);
    CScriptedMessages messages;
    // The first click is answered with Cancel and must leave score and history untouched, which
    // also allows the same barline to be clicked again afterwards.
    messages.Answer(IDCANCEL);
    // A barline at a line break can be drawn more than once, so the chunk alone does not decide.
    // Flag 0x8 picks the item at the end of the line. The function returns false when there is
    // none, which the assertions check before clicking.
    const auto hoverEnd = [&] {
        for (int32_t index : Row()->GetBarlineItems()) {
            CChunkRect& item = (*Row()->GetRectPool())[index];
            if (item.GetChunk() == s.System(0)->GetEndBarline() && (item.Flags() & 0x8)) {
                controller->SetHotItem(&item);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(hoverEnd());
    controller->DeleteClick(controller->MakePoint(0, 0));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 54055u);
    EXPECT_EQ(messages.Messages()[0].style, static_cast<uint32_t>(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(Steps(), 0u) << "Cancel";
    EXPECT_EQ(Bytes(s.Score()), saved);

    messages.Answer(IDOK);
    // The score is drawn again and the barline looked up anew, so the second click does not use an
    // item found before the first one.
    Draw();
    ASSERT_TRUE(hoverEnd());
    // The width is read before the click, as the merge must keep it: the second bar holds just a
    // signature and adds no room. With the default merge of two bars holding notes this would not
    // be expected.
    const int32_t width = s.System(0)->GetWidth();
    controller->DeleteClick(controller->MakePoint(0, 0));
    EXPECT_EQ(s.Grid().GetSystemCount(), 1);
    EXPECT_EQ(s.System(0)->GetWidth(), width);
    ExpectOneStepBackTo(saved, "Delete barline");
    EXPECT_EQ(s.Grid().GetSystemCount(), 2);
}

TEST_F(DeleteFixture, ABarlineInsideTheLineJoinsItsBarsWithoutAsking)
{
    CScriptedMessages messages;
    CPaletteSet::Get().UncheckTools(true);
    CChunkRect* item = Hover(s.System(0)->GetEndBarline());
    ASSERT_NE(item, nullptr);
    // Neither of the edge flags in 0xC may be set. This confirms that the barline stands inside a
    // line, which is the case where no question is asked.
    ASSERT_EQ(item->Flags() & 0xC, 0u);
    const int systems = s.Grid().GetSystemCount();
    controller->DeleteClick(controller->MakePoint(0, 0));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(s.Grid().GetSystemCount(), systems - 1);
    // The three columns of bar 0 and the one of bar 1 end up in the joined bar, so no note is lost
    // with the barline.
    EXPECT_EQ(s.Measure(0, 0)->GetVerticalEvents().size(), 4u);
    ExpectOneStepBackTo(saved, "Delete barline");
    EXPECT_EQ(s.Grid().GetSystemCount(), systems);
}

TEST_F(DeleteFixture, AClickInTheStaffBandRemovesTheRepeatSignOrTheMultiRest)
{
    // The bar is emptied first, in a preparation of its own, and then marked as a repeat of the
    // last measure. SetRepeatLast takes no transaction, so it leaves no step either.
    Prepare([&](CEditTransaction* t) { s.Measure(1, 0)->ClearUndoable(t, false); });
    Prepare([&](CEditTransaction* t) { s.Measure(1, 0)->SetRepeatLast(true); });
    CPaletteSet::Get().UncheckTools(true);
    // Without a hot item the click is judged by its position alone. Step 0x800B is above the top
    // line and does nothing, while 0x8004 is on the staff and removes the sign.
    controller->SetHotItem(nullptr);
    controller->DeleteClick(controller->MakePoint(XIn(1), YOfStep(0x8008 + 3)));
    EXPECT_TRUE(s.Measure(1, 0)->IsRepeatLast()) << "above the staff band";
    Draw();
    controller->DeleteClick(controller->MakePoint(XIn(1), YOfStep(0x8004)));
    EXPECT_FALSE(s.Measure(1, 0)->IsRepeatLast());
    ExpectOneStepBackTo(saved, "Delete 'Repeat last measure' symbol");

    Prepare([&](CEditTransaction* t) {
        s.Measure(1, 0)->SetRepeatLast(false);
        s.System(1)->SetMultiRest(4);
    });
    // The multi-measure rest is removed with its own tool checked, whereas the repeat sign above
    // went with no tool. A count of 0 means that the system has no such rest.
    CPaletteSet::Get().ToggleTool(16431);
    controller->SetHotItem(nullptr);
    controller->DeleteClick(controller->MakePoint(XIn(1), YOfStep(0x8002)));
    EXPECT_EQ(s.System(1)->GetMultiRest(), 0);
    ExpectOneStepBackTo(saved, "Delete multi-measure rest symbol");
}

// ------------------------------------------------------------ dispatch

TEST_F(SpanFixture, TheDispatchCallsTheInserterOfTheToolAndTheHotItem)
{
    // The rest goes into slot 1 of the column in bar 1, so that one case can have a rest as its
    // hot item. As it is inserted outside the history, saved and base are taken again after it.
    CRestChunk* rest = nullptr;
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        rest = InsertRestUndoable(&direct, stems[3]->GetVerticalEvent(), 1, 4);
    }
    s.Layout();
    controller->SyncPosition();
    Draw();
    saved = Bytes(s.Score());
    base = s.doc.GetHistory().Size();
    struct Case {
        std::vector<int> tools;
        std::function<CChunk*()> hot; // null: no hot item
        const char* label;           // the step left, "" for none
    };
    const auto stem = [&] { return static_cast<CChunk*>(stems[1]); };
    const auto head = [&] { return static_cast<CChunk*>(stems[1]->GetFirstNote()); };
    const auto column = [&] { return static_cast<CChunk*>(stems[1]->GetVerticalEvent()); };
    // What a tool does depends on the hot item. A quarter tool writes a new note on nothing or on
    // a column, but adds a head to a quarter stem, and a half tool changes that stem. With no tool
    // at all the click does nothing.
    const Case cases[] = {
        {{kQuarter}, nullptr, "Insert note"},
        {{kQuarter}, column, "Insert note"},
        {{kQuarter}, stem, "Add notehead"},
        {{kHalf}, stem, "Change note"},
        {{kQuarter, 16432}, nullptr, "Insert note"},
        {{16425}, nullptr, "Insert rest"},
        {{16424}, [&] { return static_cast<CChunk*>(rest); }, "Change rest"},
        {{16432}, stem, "Change number of dots"},
        {{16409}, stem, "Add notehead"},
        {{16434}, stem, "Change articulation"},
        {{16439}, stem, "Insert fermata"},
        {{16416}, head, "Insert accidental"},
        {{16416, 16421}, head, "Insert accidental"},
        {{16510}, nullptr, "Insert 'p' dynamics"},
        {{16447}, nullptr, "Insert clef"},
        {{16478}, nullptr, "Change time signature"},
        {{16483}, nullptr, "Change key signature"},
        {{16457}, nullptr, "Insert barline"},
        {{16473}, nullptr, "Insert 'Repeat last measure' symbol"},
        {{}, nullptr, ""},
    };
    // The same point, in bar 1, serves for all cases. Where a hot item is given, it stands in for
    // the pointer's place, even though the stem in question is in bar 0.
    const SelectionPoint point = controller->MakePoint(XAt(1, 20000), YOfStep(0x8004));
    for (const Case& c : cases) {
        CPaletteSet& palettes = CPaletteSet::Get();
        palettes.Reset();
        // Tools 16421 and 16432 go together with a main tool, so they are toggled and leave it
        // checked. The cast to void gives both branches of the conditional the same type.
        for (int tool : c.tools)
            tool == 16421 || tool == 16432 ? palettes.ToggleTool(tool) : (void)palettes.SelectTool(tool);
        // The hot item of the previous case is dropped before the new one is set. Otherwise a case
        // without one would act on the old symbol.
        controller->SetHotItem(nullptr);
        if (c.hot) {
            ASSERT_NE(Hover(c.hot()), nullptr) << c.label;
        }
        controller->InsertAtPoint(point, false);
        const std::string label = c.label;
        EXPECT_EQ(Steps(), label.empty() ? 0u : 1u) << c.tools.size() << " " << label;
        // The step is undone only if exactly one is there. After a failed count the helper would
        // take back the wrong step and blur the first error.
        if (!label.empty() && Steps() == 1)
            ExpectOneStepBackTo(saved, label);
        Draw();
    }
}

TEST_F(SpanFixture, DialogToolsInsertOnlyThroughTheirDialog)
{
    // Each setter returns the handler that was installed before. Both are kept and put back at the
    // end, since the handlers are shared beyond this test.
    const TempoDialog tempo = SetTempoDialog(nullptr);
    const ExpressionDialog expression = SetExpressionDialog(nullptr);
    // Missing dialogs: the tools are disabled and a call records nothing.
    CScoreEditController::ApplyDialogToolStates();
    EXPECT_FALSE(CPaletteSet::Get().IsEnabled(16528));
    EXPECT_FALSE(CPaletteSet::Get().IsEnabled(16563));
    EXPECT_FALSE(controller->InsertTempoMarkAt(XAt(0, 8000), false));
    EXPECT_FALSE(controller->EditExpression(XAt(0, 8000), 0x8801000, nullptr));
    EXPECT_EQ(Steps(), 0u);

    // A cancelled dialog leaves no step; OK with a text inserts, then changes.
    std::string answer;
    bool accept = false;
    // The handler holds references to answer and accept, so the test changes the dialog's outcome
    // by assigning to them between the calls, without installing it again.
    SetExpressionDialog([&](std::string& text) {
        text = answer;
        return accept;
    });
    // The palette does not follow the handlers by itself. The tool states have to be applied again
    // after a handler is installed or removed.
    CScoreEditController::ApplyDialogToolStates();
    EXPECT_TRUE(CPaletteSet::Get().IsEnabled(16563));
    EXPECT_FALSE(controller->EditExpression(XAt(0, 8000), 0x8801000, nullptr));
    accept = true;
    EXPECT_FALSE(controller->EditExpression(XAt(0, 8000), 0x8801000, nullptr)) << "an empty text";
    EXPECT_EQ(Steps(), 0u);
    answer = "dolce";
    ASSERT_TRUE(controller->EditExpression(XAt(0, 8000), 0x8801000, nullptr));
    auto* made = dynamic_cast<CExpressionChunk*>(s.Measure(0, 0)->FindFirstChunk(CExpressionChunk::kTag));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetText(), "dolce");
    EXPECT_EQ(UndoLabels().front(), "Insert expression");
    answer = "espressivo";
    // Given an existing expression, the call changes that chunk in place. The position arguments
    // are 0 because the chunk already has its place.
    ASSERT_TRUE(controller->EditExpression(0, 0, made));
    EXPECT_EQ(made->GetText(), "espressivo");
    EXPECT_EQ(UndoLabels().front(), "Change expression");

    SetTempoDialog([](TempoDialogValues& values) {
        values.unit = 3;
        values.beatsPerMinute = 72;
        return true;
    });
    ASSERT_TRUE(controller->InsertTempoMarkAt(XAt(1, 4000), false));
    EXPECT_NE(s.Measure(1, 0)->FindFirstChunk(CTempoMarkChunk::kTag), nullptr);
    EXPECT_EQ(UndoLabels().front(), "Insert tempo mark");
    SetTempoDialog(tempo);
    SetExpressionDialog(expression);
}

// ------------------------------------------------------------ tablature

TEST_F(ClickFixture, TablatureSlotsByButtonAndTabNoteChanges)
{
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        // One pitch per string, from the highest to the lowest, for the six strings passed to the
        // conversion.
        const int tunings[] = {64, 59, 55, 50, 45, 40};
        ASSERT_TRUE(s.Measure(0, 0)->GetStaff()->ConvertToTablatureUndoable(&direct, 6, tunings, true, nullptr));
    }
    ASSERT_TRUE(s.Measure(0, 0)->GetStaff()->IsTablatureStaff());
    s.Layout();
    controller->SyncPosition();
    Draw();
    saved = Bytes(s.Score());
    base = s.doc.GetHistory().Size();

    // A right click's rest goes to slot 1; a second one there does nothing.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(1, 0), 8000);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The last argument marks a right click, which selects slot 1 even though slot 0 is free. The
    // second call finds that slot taken and returns false without a step, so the count stays at 1.
    ASSERT_TRUE(controller->InsertRest(column, 4, 0x8004, 0, false, true));
    ASSERT_NE(column->GetVoiceChunk(1), nullptr);
    EXPECT_EQ(column->GetVoiceChunk(0), nullptr);
    EXPECT_FALSE(controller->InsertRest(column, 4, 0x8004, 0, false, true)) << "slot 1 is taken";
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(before, "Insert rest");

    // A tablature note, then the same values again change nothing.
    ASSERT_TRUE(controller->InsertTabNote(column, 4, 0x8002, 0, false));
    auto* stem = dynamic_cast<CTabulatureStemChunk*>(column->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_FALSE(stem->GetNotes().empty());
    EXPECT_TRUE(stem->GetNotes().front()->IsFreshEntry());
    const std::size_t steps = Steps();
    // Duration code 4 and no dots are the values the stem already has. ChangeTabNote must notice
    // this and record nothing. The next call, with 5 and 1, does leave a step.
    controller->ChangeTabNote(stem, 4, 0);
    EXPECT_EQ(Steps(), steps);
    controller->ChangeTabNote(stem, 5, 1);
    EXPECT_EQ(stem->GetDurationCode(), 5);
    EXPECT_EQ(stem->GetDots(), 1);
    EXPECT_EQ(UndoLabels().front(), "Change note");
}

// ------------------------------------------------------------ arpeggios and guitar chords

namespace {

// Two staves: a chord in bar 0 of each at 8000, one more in bar 1 of the lower.
struct ArpeggioFixture : ClickFixture {
    ArpeggioFixture() : ClickFixture(2)
    {
        // The chords are inserted in a fixed order, and the tests rely on it through the indexes
        // of heads. The pitches of a chord are not sorted, so the top and bottom of an arpeggio
        // cannot simply be the first and last head.
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        const auto chord = [&](CMeasure* measure, std::initializer_list<int32_t> pitches) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, measure, 8000);
            CStemChunk* stem = GetOrInsertVoiceStem(&direct, column, 0, 4);
            for (int32_t pitch : pitches)
                heads.push_back(InsertNoteUndoable(&direct, stem, pitch));
        };
        chord(s.Measure(0, 0), {0x88006, 0x88002, 0x88004});
        chord(s.Measure(0, 1), {0x88001, 0x88005});
        chord(s.Measure(1, 1), {0x88003});
        Relaid();
    }
    // This selects the noteheads themselves and not their stems. The arpeggio range is taken from
    // selected heads, so a selection of stems would count as empty.
    CScoreSelection Of(std::initializer_list<int> indices)
    {
        CScoreSelection selection;
        for (int index : indices)
            selection.AddChunk(heads[static_cast<std::size_t>(index)]);
        return selection;
    }
    CPageLine* Lines2() { return s.part->GetPage(0) ? s.part->GetPage(0)->GetLine(0) : nullptr; }
    // The arpeggio belongs to the column of the head's stem, so the heads of one chord share it.
    // The result is null when the column has none.
    CArpeggioChunk* ArpeggioOf(int index)
    {
        return heads[static_cast<std::size_t>(index)]->GetStem()->GetVerticalEvent()->GetArpeggio();
    }

    // Indexes 0 to 2 are the upper chord (0x88006, 0x88002, 0x88004), 3 and 4 the lower chord in
    // bar 0 (0x88001, 0x88005), and 5 is the lower note in bar 1.
    std::vector<CNoteChunk*> heads;
};

} // namespace

TEST_F(ArpeggioFixture, AnArpeggioOverTwoStavesLinksItsPartsFromTheirChords)
{
    ASSERT_EQ(heads.size(), 6u);
    // The selection is out of order and leaves out head 2. Heads 0 and 1 give the upper range
    // 0x8002 to 0x8006, and heads 3 and 4 the lower range 0x8001 to 0x8005.
    ASSERT_TRUE(controller->InsertArpeggio(Of({4, 0, 3, 1}), false, false));
    CArpeggioChunk* upper = ArpeggioOf(0);
    CArpeggioChunk* lower = ArpeggioOf(3);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // Only the selected heads of each chord give the range.
    EXPECT_EQ(upper->GetTop(), 0x8006);
    EXPECT_EQ(upper->GetBottom(), 0x8002);
    EXPECT_EQ(lower->GetTop(), 0x8005);
    EXPECT_EQ(lower->GetBottom(), 0x8001);
    EXPECT_EQ(upper->GetKind(), CArpeggioChunk::kArrowDown);
    // The parts are linked in both directions, and one step covers the two of them, so an undo
    // cannot leave one part pointing to a part that has gone.
    EXPECT_EQ(upper->GetBelow(), lower);
    EXPECT_EQ(lower->GetAbove(), upper);
    EXPECT_EQ(ArpeggioOf(5), nullptr) << "the lower staff's first selected chord only";
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(saved, "Insert arpeggio");
    EXPECT_EQ(ArpeggioOf(0), nullptr);
}

TEST_F(ArpeggioFixture, TheChainStopsAtAChordOfAnotherBarAndNeedsSelectedHeads)
{
    // Drawn upwards: no arrow; the lower staff's chord stands in bar 1.
    ASSERT_TRUE(controller->InsertArpeggio(Of({1, 5}), true, false));
    ASSERT_NE(ArpeggioOf(1), nullptr);
    EXPECT_EQ(ArpeggioOf(1)->GetKind(), 0);
    EXPECT_EQ(ArpeggioOf(1)->GetTop(), 0x8002);
    EXPECT_EQ(ArpeggioOf(1)->GetBelow(), nullptr);
    EXPECT_EQ(ArpeggioOf(5), nullptr);
    ExpectOneStepBackTo(saved, "Insert arpeggio");

    // The walk starts at the first staff with selected heads; stems alone are no heads.
    ASSERT_TRUE(controller->InsertArpeggio(Of({5}), false, false));
    ASSERT_NE(ArpeggioOf(5), nullptr);
    ExpectOneStepBackTo(saved, "Insert arpeggio");
    CScoreSelection stems;
    stems.AddChunk(heads[0]->GetStem());
    EXPECT_FALSE(controller->InsertArpeggio(stems, false, false));
    EXPECT_FALSE(controller->InsertArpeggio(CScoreSelection(), false, false));
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), saved);
}

TEST_F(SpanFixture, GuitarChordsComeFromTheChordEditor)
{
    // An empty editor disables tool 16531 once the states are applied, and a direct call then
    // returns false without a step.
    const GuitarChordEditor previous = SetGuitarChordEditor({});
    CScoreEditController::ApplyDialogToolStates();
    EXPECT_FALSE(CPaletteSet::Get().IsEnabled(16531));
    EXPECT_FALSE(controller->InsertGuitarChordAt(XAt(0, 8000), 0x88004, false));
    EXPECT_EQ(Steps(), 0u);

    // The editor sees what it starts from; OK with a D minor, or Cancel.
    bool accept = false;
    // The start value 0xFF differs from the roots used here, so the checks show that the editor
    // really ran and which chord it was given.
    uint8_t seenRoot = 0xFF;
    SetGuitarChordEditor([&](CGuitarChordChunk& chord, IPropertiesOwner*, int) {
        seenRoot = chord.GetData().root;
        chord.SetChord(2, 0, "m", "", "");
        return GuitarChordEditResult{accept, -1};
    });
    CScoreEditController::ApplyDialogToolStates();
    EXPECT_TRUE(CPaletteSet::Get().IsEnabled(16531));
    // The last used chord is shared state. Its data is saved here and put back at the end, so that
    // root 5 does not reach other tests.
    const CGuitarChunkData lastUsed = LastUsedGuitarChord().GetData();
    LastUsedGuitarChord().SetChord(5, 0, nullptr, nullptr, nullptr);
    // The editor runs and changes its chord, but returns false for accepted. The change must be
    // thrown away and nothing inserted.
    EXPECT_FALSE(controller->InsertGuitarChordAt(XAt(0, 8000), 0x88004, false));
    EXPECT_EQ(seenRoot, 5) << "the last chord used";
    EXPECT_EQ(Steps(), 0u);

    accept = true;
    CPaletteSet::Get().SelectTool(16531);
    LeftClick(XAt(0, 8000), YOfStep(0x800A));
    auto* chord = dynamic_cast<CGuitarChordChunk*>(s.Measure(0, 0)->FindFirstChunk(CGuitarChordChunk::kTag));
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(chord->GetData().root, 2);
    EXPECT_EQ(chord->BuildChordName(false), "Dm");
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(UndoLabels().front(), "Insert guitar chord");
    const std::vector<uint8_t> withChord = Bytes(s.Score());

    // A change starts from the chord itself, or from the last chord used.
    SetGuitarChordEditor([&](CGuitarChordChunk& edited, IPropertiesOwner*, int) {
        seenRoot = edited.GetData().root;
        edited.SetChord(7, 0, "", "", "");
        return GuitarChordEditResult{true, -1};
    });
    // With both flags true the editor starts from the chord itself and sees root 2, and the chord
    // ends up hidden. With both flags false, further down, it sees root 5, so the accepted edits
    // in between left the last used chord alone.
    ASSERT_TRUE(controller->EditGuitarChord(chord, 0, true, true));
    EXPECT_EQ(seenRoot, 2);
    EXPECT_EQ(chord->GetData().root, 7);
    EXPECT_TRUE(chord->IsHidden());
    ExpectOneStepBackTo(withChord, "Insert guitar chord");
    // The chord is looked up again after the undo instead of using the old pointer.
    chord = dynamic_cast<CGuitarChordChunk*>(s.Measure(0, 0)->FindFirstChunk(CGuitarChordChunk::kTag));
    ASSERT_TRUE(controller->EditGuitarChord(chord, 0, false, false));
    EXPECT_EQ(seenRoot, 5);
    // Two steps are left at this point, the last change and the insertion. Undoing both must lead
    // back to the bytes from before the chord.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), saved);

    LastUsedGuitarChord().SetData(lastUsed, 0);
    SetGuitarChordEditor(previous);
    CScoreEditController::ApplyDialogToolStates();
}

// ------------------------------------------------------------ a click lays out its own line

TEST_F(LineFixture, ANoteClickLaysOutItsLineAloneAndDrawsAsAWholeLayoutWould)
{
    // The page lines are kept as pointers. Finding the same pointers after the clicks shows that
    // the pages were not built again.
    const std::vector<CPageLine*> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    const int32_t counter = s.Score().GetChangeCounter();
    // Two eighths in one beat, beamed as they come.
    CPaletteSet::Get().SetModeBits(kAutoBeaming | kAutoSpacing, kAutoBeaming | kAutoSpacing);
    CPaletteSet::Get().SelectTool(kEighth);
    LeftClick(NoteX(1, 8300), YOfStep(0x8004));
    const int x = NoteX(1, 12400), y = YOfStep(0x8006);
    // Press and release are sent directly and nothing is drawn after them, because drawing would
    // build the rectangles again and hide which line had been laid out.
    controller->OnLButtonDown(x, y, 0);
    controller->OnLButtonUp(x, y);
    ASSERT_EQ(Columns(1).size(), 2u);
    // The pages stand; the clicked line alone builds its items again.
    EXPECT_EQ(Lines(), lines);
    EXPECT_NE(s.Score().GetChangeCounter(), counter);
    EXPECT_FALSE(lines[0]->GetLineStaff(0)->AreRectsBuilt());
    EXPECT_TRUE(lines[1]->GetLineStaff(0)->AreRectsBuilt());
    EXPECT_TRUE(lines[2]->GetLineStaff(0)->AreRectsBuilt());
    // The picture has to be taken first. PictureAfterWholeLayout lays out the whole part, and
    // after that the result of the partial layout could no longer be seen.
    const std::vector<std::string> picture = Picture();
    EXPECT_EQ(picture, PictureAfterWholeLayout());
    // The two clicks left two steps. The second note is undone here, so that the helper finds a
    // single step that leads back to saved.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    ExpectOneStepBackTo(saved, "Insert note");
}

TEST_F(LineFixture, ATieIntoTheNextLineRebuildsThatLinesItems)
{
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    std::vector<CNoteChunk*> heads;
    // Bar 2 is the last one on the first line and bar 3 the first one on the second. The tie
    // between these equal pitches therefore crosses the line break and has a part on both lines.
    for (int bar : {2, 3}) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), 8000);
        heads.push_back(InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), 0x88004));
    }
    s.Layout();
    controller->SyncPosition();
    Draw();
    const std::vector<uint8_t> before = Bytes(s.Score());
    const std::vector<CPageLine*> lines = Lines();
    // Only the note in bar 2 is passed in, and the partner is found by its pitch. The second line
    // has to be refreshed as well, though nothing was inserted there, while the third line keeps
    // its rectangles.
    controller->TieToMatchingNote(heads[0], false, false);
    ASSERT_NE(heads[0]->GetTiedToNote(), nullptr);
    EXPECT_EQ(Lines(), lines);
    EXPECT_FALSE(lines[1]->GetLineStaff(0)->AreRectsBuilt()) << "the tie reaches the next line";
    EXPECT_TRUE(lines[2]->GetLineStaff(0)->AreRectsBuilt());
    const std::vector<std::string> picture = Picture();
    EXPECT_EQ(picture, PictureAfterWholeLayout());
    ExpectOneStepBackTo(before, "Insert tie");
}

// Each edit of the table, its undo and its redo: a one-bar edit lays out the
// lines of what it marked stale (here the first line) and neither the part
// nor the other lines; one that reaches past its bar lays out the part, on
// undo and redo as well. Each step leaves what a whole layout gives.
TEST_F(LineFixture, OneBarEditsAndTheirUndoAndRedoLayOutTheirLineAsTheWholePartWould)
{
    // This note in bar 1 serves two cases: it gets the accidental and is later deleted. Each case
    // ends with its redo, so the edits add up, and the deletion has to come after the accidental.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    CStemChunk* stem =
        GetOrInsertVoiceStem(&direct, InsertVerticalEventUndoable(&direct, s.Measure(1, 0), 16000), 0, 4);
    InsertNoteUndoable(&direct, stem, 0x88004);
    Relaid();
    CPaletteSet& palettes = CPaletteSet::Get();
    const auto onStem = [&] { return controller->MakePoint(XAt(1, 16000), YOfStep(0x8004)); };
    // A click with no drawing after it, so that the lines show what was laid out.
    const auto click = [&](int x, int y) {
        controller->OnLButtonDown(x, y, 0);
        controller->OnLButtonUp(x, y);
    };
    struct Case {
        const char* name;
        std::function<void()> edit;
        bool wholePart;
    };
    const Case cases[] = {
        {"a note written",
         [&] {
             palettes.SelectTool(kQuarter);
             click(NoteX(0, 8000), YOfStep(0x8004));
         },
         false},
        {"a rest written",
         [&] {
             palettes.SelectTool(16425);
             click(XAt(2, 8000), YOfStep(0x8007));
         },
         false},
        {"an accidental on a note",
         [&] {
             palettes.SelectTool(16416);
             ASSERT_NE(Hover(stem->GetFirstNote()), nullptr);
             controller->InsertAtPoint(onStem(), false);
         },
         false},
        {"a dynamic, holding for the bars after it",
         [&] {
             palettes.SelectTool(16510);
             click(XAt(2, 12000), YOfStep(0x7FFC));
         },
         false},
        {"a note deleted, which lays out the part",
         [&] {
             palettes.SetModeBits(kGroup, kDelete);
             ASSERT_NE(Hover(stem), nullptr);
             controller->DeleteClick(controller->MakePoint(0, 0));
         },
         true},
        {"a clef, reaching past its bar",
         [&] {
             palettes.SelectTool(16447);
             controller->InsertAtPoint(controller->MakePoint(XAt(2, 20000), YOfStep(0x8004)), false);
         },
         true},
    };
    CUndoHistory& history = s.doc.GetHistory();
    for (const Case& c : cases) {
        for (const char* step : {"edit", "undo", "redo"}) {
            const std::string what = std::string(c.name) + ", " + step;
            // The reset clears the tools and the delete mode of an earlier case. The drawing then
            // builds the items of all lines, so a line found without items afterwards lost them in
            // this very step.
            palettes.Reset();
            Draw();
            const std::vector<CPageLine*> lines = Lines();
            ASSERT_EQ(lines.size(), 3u) << what;
            // The layout count rises with each layout of the whole part. Comparing it tells a
            // refresh of single lines from a full pass that happens to give the same picture.
            const int passes = s.Score().GetLayoutCount();
            const std::size_t steps = history.Size();
            if (step == std::string("edit")) {
                c.edit();
                ASSERT_EQ(history.Size(), steps + 1) << what;
            } else {
                // The step is compared through std::string, as comparing the char pointers would
                // not compare the text. Undo and Redo return 1 when a step was taken.
                ASSERT_EQ(step == std::string("undo") ? history.Undo() : history.Redo(), 1) << what;
                EXPECT_EQ(history.GetLastStep()->GetStaleMark().IsStructural(), c.wholePart) << what;
                // RefreshAfterHistoryStep lays out the stale lines and returns false when that is
                // not enough. The caller then has to lay out the part itself and, in either case,
                // update the controller's position.
                if (!RefreshAfterHistoryStep(s.Score(), history.GetLastStep()))
                    s.Layout();
                controller->SyncPosition();
            }
            if (c.wholePart) {
                EXPECT_GT(s.Score().GetLayoutCount(), passes) << what;
            } else {
                EXPECT_EQ(s.Score().GetLayoutCount(), passes) << what;
                EXPECT_EQ(Lines(), lines) << what;
                EXPECT_FALSE(lines[0]->GetLineStaff(0)->AreRectsBuilt()) << what;
                EXPECT_TRUE(lines[1]->GetLineStaff(0)->AreRectsBuilt()) << what;
                EXPECT_TRUE(lines[2]->GetLineStaff(0)->AreRectsBuilt()) << what;
            }
            // As every measure recomputed and the whole part laid out would leave it.
            const std::vector<uint8_t> bytes = Bytes(s.Score());
            // Picture and bytes are taken before RecomputeAllMeasures and the full layout, which
            // would repair whatever the partial refresh had missed.
            const std::vector<std::string> picture = Picture();
            s.Score().RecomputeAllMeasures();
            EXPECT_EQ(picture, PictureAfterWholeLayout()) << what;
            EXPECT_EQ(bytes, Bytes(s.Score())) << what;
        }
    }
}

TEST_F(LineFixture, ALineWhoseWidthsBreaksOrStavesMovedIsLeftToTheWholeLayout)
{
    std::vector<CPageLine*> lines = Lines();
    // RefreshPageLine returns true when it could lay out the line alone, and false when the caller
    // needs a whole layout. The untouched lines show that a refusal below comes from the change
    // made just before it.
    EXPECT_TRUE(RefreshPageLine(*s.part, *lines[0]));
    EXPECT_TRUE(RefreshPageLine(*s.part, *lines[2]));
    // A bar of another width: its line shares out another sum.
    s.System(1)->SetWidth(9000);
    EXPECT_FALSE(RefreshPageLine(*s.part, *lines[0]));
    s.System(1)->SetWidth(8000);
    // A narrower bar 3 would pull bar 4 up: the next line's break moved.
    s.System(2)->SetWidth(1000);
    EXPECT_FALSE(RefreshPageLine(*s.part, *lines[1]));
    s.System(2)->SetWidth(8000);
    // A bar that starts a new line.
    s.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 1);
    EXPECT_FALSE(RefreshPageLine(*s.part, *lines[0]));
    s.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 0);
    EXPECT_TRUE(RefreshPageLine(*s.part, *lines[0]));
}

TEST_F(ArpeggioFixture, AHiddenStaffLeavesTheLineToTheWholeLayout)
{
    CPageLine* line = Lines2();
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetLineStaffCount(), 2);
    EXPECT_TRUE(RefreshPageLine(*s.part, *line));
    // Staff 1 is hidden in both bars, so it has nothing left to show on this line. The line was
    // laid out with two staves, and one fewer moves the others, which a refresh of the line alone
    // cannot handle.
    s.Measure(0, 1)->SetShown(false);
    s.Measure(1, 1)->SetShown(false);
    EXPECT_FALSE(RefreshPageLine(*s.part, *line));
}

// ------------------------------------------------------------ pick-up, hiding and voices

TEST_F(SpanFixture, CtrlClickPicksUpTheToolOfTheSymbolWithItsCustomValues)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    bool dialogRan = false;
    // The handler just records that it was called. Picking up a tool copies the values of the
    // symbol and must not ask for them, although selecting a custom tool can open this dialog.
    palettes.SetCustomDialog([&](int, std::array<uint16_t, 5>&) {
        dialogRan = true;
        return true;
    });
    // Another tool is checked first, so the test shows that the pick-up replaces it: the quarter
    // stem brings its own note tool and the slur tool is unchecked.
    palettes.SelectTool(16436);
    ASSERT_NE(Hover(stems[0]), nullptr);
    controller->PickUpTool(controller->MakePoint(XAt(0, 4000), YOfStep(0x8002)));
    EXPECT_EQ(palettes.GetCurrentTool(), kQuarter);
    EXPECT_FALSE(palettes.IsChecked(16436));

    // A custom tuplet gives its ratio; its dialog stays shut.
    ASSERT_TRUE(controller->InsertTuplet(Of({0, 1, 2}), 16503, 11, 8, false));
    palettes.UncheckTools(true);
    // Custom values 3 and 4 hold the ratio of the tuplet tool. They are set to 2 here, so that 11
    // and 8 can come only from the symbol that is picked up.
    palettes.SetCustom(3, 2);
    palettes.SetCustom(4, 2);
    CChunk* piece = nullptr;
    // The tuplet is hovered through its "tup~" chunk, the part that stands among the measure's own
    // chunks.
    for (CMeasureChunk* chunk : s.Measure(0, 0)->GetChunks())
        if (chunk->GetTag() == MakeTag("tup~"))
            piece = chunk;
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(Hover(piece), nullptr);
    controller->PickUpTool(controller->MakePoint(XAt(0, 12000), YOfStep(0x800C)));
    EXPECT_EQ(palettes.GetCurrentTool(), 16503);
    EXPECT_EQ(palettes.GetCustom(3), 11);
    EXPECT_EQ(palettes.GetCustom(4), 8);
    EXPECT_FALSE(dialogRan);
    // The restoring bit must be off again afterwards, or the palette would stay in the state it
    // has during a pick-up.
    EXPECT_EQ(palettes.GetMode() & kRestoring, 0u);

    // Without a symbol: the multi-measure rest with its count, the repeat sign.
    controller->SetHotItem(nullptr);
    // The count is set on the system directly, outside the history. With no hot item, the pick-up
    // looks at the bar under the point and takes the count over as custom value 0.
    s.System(1)->SetMultiRest(3);
    controller->PickUpTool(controller->MakePoint(XAt(1, 4000), YOfStep(0x8004)));
    EXPECT_EQ(palettes.GetCurrentTool(), 16431);
    EXPECT_EQ(palettes.GetCustom(0), 3);
    s.System(1)->SetMultiRest(0);
    s.Measure(1, 0)->SetRepeatLast(true);
    controller->PickUpTool(controller->MakePoint(XAt(1, 4000), YOfStep(0x8004)));
    EXPECT_TRUE(palettes.IsChecked(16473));
    EXPECT_FALSE(palettes.IsChecked(16431));
    s.Measure(1, 0)->SetRepeatLast(false);
    EXPECT_FALSE(dialogRan);
    // The handler refers to a local variable of this test, and the palette set outlives it, so the
    // handler is removed before the test ends.
    palettes.SetCustomDialog(nullptr);
}

TEST_F(SpanFixture, HiddenSymbolClicksHideAndShowOneStepEach)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    // Both bits are in the mask and in the value: insert mode is on, and hidden symbols are
    // switched on with it.
    palettes.SetModeBits(kInsert | kHiddenSymbols, kInsert | kHiddenSymbols);
    // A stem hides in one step.
    ASSERT_NE(Hover(stems[0]), nullptr);
    controller->ToggleHidden(controller->MakePoint(XAt(0, 4000), YOfStep(0x8002)));
    EXPECT_TRUE(stems[0]->IsHidden());
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(UndoLabels().front(), "Change chunk visibility");
    ExpectOneStepBackTo(saved, "Change chunk visibility");

    // With no tool a click in insert mode does the same through the dispatch.
    palettes.UncheckTools(true);
    ASSERT_NE(Hover(stems[1]), nullptr);
    controller->InsertAtPoint(controller->MakePoint(XAt(0, 12000), YOfStep(0x8002)), false);
    EXPECT_TRUE(stems[1]->IsHidden());
    ExpectOneStepBackTo(saved, "Change chunk visibility");
    // In print preview the same call must leave the stem shown and record no step. The preview is
    // switched off again before the count is read.
    controller->SetPrintPreview(true);
    ASSERT_NE(Hover(stems[1]), nullptr);
    controller->ToggleHidden(controller->MakePoint(XAt(0, 12000), YOfStep(0x8002)));
    EXPECT_FALSE(stems[1]->IsHidden());
    controller->SetPrintPreview(false);
    EXPECT_EQ(Steps(), 0u);
}

TEST_F(SpanFixture, APressWithAToolInHiddenModeLeavesTheSymbolShown)
{
    // The press on a note starts a slur band; it neither hides the note nor records a step.
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SelectTool(16436);
    // The mode is set after the tool is chosen, so that the press sees both. The tool takes
    // precedence: the drag state becomes 5 and the note under the pointer stays as it was.
    palettes.SetModeBits(kInsert | kHiddenSymbols, kInsert | kHiddenSymbols);
    const int x = XAt(0, 4000), y = YOfStep(0x8002);
    ASSERT_NE(Hover(stems[0]), nullptr);
    controller->OnLButtonDown(x, y, 0);
    EXPECT_EQ(controller->GetDragState(), 5);
    EXPECT_FALSE(stems[0]->IsHidden());
    EXPECT_EQ(Steps(), 0u);
    // The release is checked too, as hiding could otherwise happen there. A band that was not
    // drawn out encloses no notes, so no slur appears either.
    controller->OnLButtonUp(x, y);
    EXPECT_FALSE(stems[0]->IsHidden());
    palettes.SetModeBits(kHiddenSymbols, 0);
    EXPECT_EQ(Bytes(s.Score()), saved);
}

TEST_F(SpanFixture, AVoiceClickMovesTheSymbolToTheCurrentVoice)
{
    CPaletteSet::Get().SetModeBits(kGroup, kVoiceLine);
    // The controller counts voices from 1 and the stem from 0, so current voice 3 is stored as 2.
    controller->SetCurrentVoice(3);
    ASSERT_NE(Hover(stems[1]), nullptr);
    controller->ChangeVoiceOfItem(controller->MakePoint(XAt(0, 12000), YOfStep(0x8002)));
    EXPECT_EQ(stems[1]->GetVoice(), 2);
    EXPECT_EQ(Steps(), 1u);
    ExpectOneStepBackTo(saved, "Change voice");
    // Without a hot item there is nothing to move. The position is not used to find a symbol,
    // although the point is where the stem stands.
    controller->SetHotItem(nullptr);
    controller->ChangeVoiceOfItem(controller->MakePoint(XAt(0, 12000), YOfStep(0x8002)));
    EXPECT_EQ(Steps(), 0u);
}
