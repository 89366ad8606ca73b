// Highlighting of the spanning symbols, the trill piece's accidental tools,
// and holding a symbol's rebuild while its chunks move.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace {

// By default the grid has one staff on two systems, so Measure(0, 0) and Measure(1, 0) lie on
// different systems and a symbol set between them is split into pieces.
class HighlightFixture : public CNoteStemFixture {
public:
    explicit HighlightFixture(int staves = 1, int systems = 2) : CNoteStemFixture(staves, systems) {}

    // The first SetNote sets the start and the second the end, so the order of the calls matters.
    // A null end note leaves the glissando open. The rebuild comes last because the pieces are
    // made from the notes set by then. The chunk data is always created on staff 0, whatever staff
    // the notes are on.
    CGlissChunkData* AddGlissando(CNoteChunk* from, CNoteChunk* to)
    {
        auto* made = static_cast<CGlissChunkData*>(
            CreateLongChunkData(*Staff(0), CGlissChunkData::kTag, doc.NewObjectId(), 0));
        made->SetNote(from);
        if (to)
            made->SetNote(to);
        made->RebuildMeasureChunks();
        return made;
    }

    // An empty history gives an empty string, so a comparison with an expected label fails cleanly
    // instead of calling front() on an empty vector.
    std::string FirstUndoRow()
    {
        std::vector<std::string> rows;
        History().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }
};

// Takes base pointers so that stems, markers and symbols can be mixed in one call; none may be
// null. Only highlights are cleared: a selected object stays selected and needs its own
// Deselect().
void ClearHighlights(std::initializer_list<CScoreObject*> objects)
{
    for (CScoreObject* object : objects)
        object->Unhighlight();
}

// ---------------------------------------------------------------- highlighting

TEST(SpanHighlight, ASelectedStartNoteHighlightsBothNotesAndTheGlissando)
{
    HighlightFixture grid;
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 8000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(1, 0), 8000, Own(0x8006));
    CGlissChunkData* glissando = grid.AddGlissando(from, to);

    // Nothing selected: the glissando's own flag is cleared.
    glissando->Highlight();
    EXPECT_FALSE(glissando->UpdateHighlight());
    // The qualified call reads the flag of the glissando itself. The plain IsHighlighted() depends
    // on the two notes and would be false here even if the flag had stayed set.
    EXPECT_FALSE(glissando->CScoreObject::IsHighlighted());
    EXPECT_FALSE(to->IsHighlighted());

    // Only the end note selected: nothing changes.
    to->Select();
    EXPECT_FALSE(glissando->UpdateHighlight());
    EXPECT_FALSE(from->IsHighlighted());
    // Without this the end note would still be selected below, and its highlight could not be put
    // down to the start note alone.
    to->Deselect();

    from->Select();
    EXPECT_TRUE(glissando->UpdateHighlight());
    EXPECT_TRUE(from->IsHighlighted());
    // The end note is no longer selected, so its highlight can only have been passed on by
    // UpdateHighlight().
    EXPECT_TRUE(to->IsHighlighted());
    // The pieces draw highlighted with it.
    for (const CLongChunk* piece : glissando->GetPieces())
        EXPECT_TRUE(piece->IsHighlighted());

    // It is highlighted only while both notes are.
    to->Unhighlight();
    // No UpdateHighlight() runs in between: the answer is worked out from the notes when asked,
    // and one note without a highlight is enough to make it false.
    EXPECT_FALSE(glissando->IsHighlighted());
    EXPECT_FALSE(glissando->GetStartChunk()->IsHighlighted());
}

TEST(SpanHighlight, AGlissandoWithoutEndNoteHighlightsItsStartOnly)
{
    HighlightFixture grid;
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 8000, Own(0x8002));
    CGlissChunkData* glissando = grid.AddGlissando(from, nullptr);
    from->Select();
    // The result tells whether the glissando itself is highlighted, not whether anything changed:
    // the start note gets its highlight although false is returned.
    EXPECT_FALSE(glissando->UpdateHighlight()) << "a glissando needs both notes to be highlighted";
    EXPECT_TRUE(from->IsHighlighted());
}

TEST(SpanHighlight, ATremoloIsHighlightedWhileBothStemsAre)
{
    HighlightFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddSingleNote(measure, 8000, Own(0x8002))->GetStem();
    CStemChunk* second = grid.AddSingleNote(measure, 16000, Own(0x8004))->GetStem();
    CLongTremoloChunkData* tremolo = CLongTremoloChunkData::CreateLongTremoloUndoable(nullptr, *first, *second);
    ASSERT_NE(tremolo, nullptr);
    const struct {
        bool first, second, expected;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        // Keeps one row from leaking into the next. Without it the first stem, highlighted in the
        // second row, would still be so in the third, and both stems together would give true
        // where false is expected.
        ClearHighlights({first, second});
        if (c.first)
            first->Highlight();
        if (c.second)
            second->Highlight();
        EXPECT_EQ(tremolo->IsHighlighted(), c.expected) << c.first << c.second;
    }
    // Its own flag does not count.
    ClearHighlights({first, second});
    tremolo->Highlight();
    EXPECT_FALSE(tremolo->IsHighlighted());
}

TEST(SpanHighlight, ASelectedPedalHighlightsEveryStep)
{
    HighlightFixture grid(1, 2);
    CLongPedalChunkData* pedal = CLongPedalChunkData::CreateLongPedalUndoable(
        nullptr, CLongPedalChunkData::kNotched, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 20000);
    ASSERT_NE(pedal, nullptr);
    // Position 2000 in the second measure lies before the pedal's end at 20000, so the new step
    // falls inside the span.
    ASSERT_NE(CLongPedalChunkData::InsertStepUndoable(nullptr, *grid.Measure(1, 0), 2000, *pedal), nullptr);
    pedal->RebuildMeasureChunks();
    ASSERT_EQ(pedal->GetSteps().size(), 3u);
    EXPECT_FALSE(pedal->UpdateHighlight());
    for (const CLongPedalStepChunk* step : pedal->GetSteps())
        EXPECT_FALSE(step->IsHighlighted());
    pedal->Select();
    EXPECT_TRUE(pedal->UpdateHighlight());
    for (const CLongPedalStepChunk* step : pedal->GetSteps())
        EXPECT_TRUE(step->IsHighlighted());
    EXPECT_TRUE(pedal->GetStartChunk()->IsHighlighted());
}

TEST(SpanHighlight, MarkerBoundedSymbolsFollowTheirSelectionOrAMarker)
{
    HighlightFixture grid;
    CTrillChunkData* trill =
        CTrillChunkData::CreateTrillUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 2000);
    ASSERT_NE(trill, nullptr);
    EXPECT_FALSE(trill->UpdateHighlight());

    trill->GetEnd()->Highlight();
    // Nothing is selected here; one highlighted marker is enough, unlike the glissando, which
    // needs both of its notes.
    EXPECT_TRUE(trill->UpdateHighlight()) << "a highlighted marker";
    EXPECT_TRUE(trill->GetBegin()->IsHighlighted()) << "passed on to both markers";

    // The markers must be cleared before the selection is tested, since a highlight left on either
    // of them would make UpdateHighlight() return true by itself.
    ClearHighlights({trill->GetBegin(), trill->GetEnd()});
    trill->Select();
    EXPECT_TRUE(trill->UpdateHighlight());
    EXPECT_TRUE(trill->GetBegin()->IsHighlighted());
    EXPECT_TRUE(trill->GetEnd()->IsHighlighted());

    trill->Deselect();
    ClearHighlights({trill->GetBegin(), trill->GetEnd()});
    EXPECT_FALSE(trill->UpdateHighlight());
    EXPECT_FALSE(trill->CScoreObject::IsHighlighted());
}

TEST(SpanHighlight, ATrillSelectsAndDeselectsItsMemberStems)
{
    HighlightFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddSingleNote(measure, 4000, Own(0x8002))->GetStem();
    CStemChunk* second = grid.AddSingleNote(measure, 12000, Own(0x8004))->GetStem();
    CStemChunk* outside = grid.AddSingleNote(measure, 25000, Own(0x8004))->GetStem();
    CTrillChunkData* trill = CTrillChunkData::CreateTrillUndoable(nullptr, *measure, 1000, *measure, 20000);
    ASSERT_NE(trill, nullptr);
    trill->RebuildMeasureChunks();
    // The trill runs from 1000 to 20000, so the stems at 4000 and 12000 are covered and the one at
    // 25000 is not.
    ASSERT_EQ(trill->GetCoveredStems().size(), 2u);
    trill->SelectMembers(true);
    EXPECT_TRUE(first->IsSelected());
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(outside->IsSelected());
    trill->SelectMembers(false);
    EXPECT_FALSE(first->IsSelected());
    EXPECT_FALSE(second->IsSelected());
}

// ---------------------------------------------------------------- trill accidental tools

TEST(TrillPiece, AccidentalToolsGoToTheTrillAndAreUndone)
{
    HighlightFixture grid;
    CTrillChunkData* trill =
        CTrillChunkData::CreateTrillUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 2000);
    ASSERT_NE(trill, nullptr);
    trill->RebuildMeasureChunks();
    // One piece for each of the two systems that the trill touches.
    ASSERT_EQ(trill->GetPieceCount(), 2);
    auto* piece = dynamic_cast<CTrillChunk*>(trill->GetEndChunk());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->GetTag(), MakeTag("tri~"));

    // When applying, only 16416, 16418 and 16420 take effect, each with its own code. When
    // removing, 16417 and 16419 work as well and the code becomes 0, while 16415 and 16421 are
    // refused both ways.
    const struct {
        int32_t tool;
        bool remove;
        bool applies;
        int code;
    } cases[] = {
        {16415, false, false, 0}, {16416, false, true, 128}, {16417, false, false, 0}, {16418, false, true, 32},
        {16419, false, false, 0}, {16420, false, true, 8},   {16421, false, false, 0}, {16415, true, false, 0},
        {16416, true, true, 0},   {16417, true, true, 0},    {16419, true, true, 0},   {16420, true, true, 0},
        {16421, true, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 64 as a new code, so an untouched trill can be told from a changed one.
        // Every row starts from it, and undo must lead back to it.
        trill->SetAccidental(64);
        bool applied = false;
        grid.Act([&](CEditTransaction* t) { applied = piece->ApplyAccidentalToolUndoable(t, c.tool, c.remove); });
        EXPECT_EQ(applied, c.applies) << c.tool << " remove " << c.remove;
        EXPECT_EQ(trill->GetAccidental(), c.applies ? c.code : 64) << c.tool << " remove " << c.remove;
        if (c.applies) {
            grid.History().Undo();
            EXPECT_EQ(trill->GetAccidental(), 64) << c.tool;
        }
    }

    // Comparing the bytes of the whole document shows that undo restores everything stored, not
    // just the accidental.
    const std::vector<uint8_t> before = grid.Bytes();
    piece->ChangeAccidentalUndoable(&grid.Transaction(), 32);
    EXPECT_EQ(trill->GetAccidental(), 32);
    EXPECT_EQ(grid.FirstUndoRow(), "Change trill accidental");
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

// ---------------------------------------------------------------- holding the rebuild

TEST(SpanRebuildHold, AMarkerDragWaitsForTheLastRelease)
{
    HighlightFixture grid(1, 3);
    CTrillChunkData* trill =
        CTrillChunkData::CreateTrillUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 2000);
    ASSERT_NE(trill, nullptr);
    trill->RebuildMeasureChunks();
    ASSERT_EQ(trill->GetPieceCount(), 2);
    // The measures of the one staff in system order; the drag picks the marker's new measure from
    // this list.
    const std::vector<CMeasure*> line{grid.Measure(0, 0), grid.Measure(1, 0), grid.Measure(2, 0)};
    const int32_t width = grid.Measure(1, 0)->GetScaledSystemWidth();

    trill->HoldRebuilding();
    trill->HoldRebuilding();
    // Past the right edge of the end marker's measure: it moves into the third.
    trill->GetEnd()->DragTo(width + 100, line, nullptr);
    // Only the rebuild is held back: the marker itself changes measure at once.
    EXPECT_EQ(trill->GetEnd()->GetMeasure(), grid.Measure(2, 0));
    EXPECT_EQ(trill->GetPieceCount(), 2) << "held: the pieces stay";
    trill->ReleaseRebuilding();
    EXPECT_EQ(trill->GetPieceCount(), 2) << "still held once";
    trill->ReleaseRebuilding();
    EXPECT_FALSE(trill->IsRebuildingHeld());
    // The trill now reaches from the first system to the third, which makes three pieces.
    EXPECT_EQ(trill->GetPieceCount(), 3) << "the last release rebuilds";
    trill->ReleaseRebuilding();
    EXPECT_FALSE(trill->IsRebuildingHeld()) << "never below zero";

    // Resuming lets go of every hold at once.
    trill->HoldRebuilding();
    trill->HoldRebuilding();
    // A negative position lies left of the third measure, so the marker goes back to the second.
    trill->GetEnd()->DragTo(-100, line, nullptr);
    EXPECT_EQ(trill->GetEnd()->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(trill->GetPieceCount(), 3);
    // One call ends both holds, where ReleaseRebuilding() would be needed twice, and the overdue
    // rebuild brings the pieces from three down to two.
    trill->ResumeRebuilding();
    EXPECT_FALSE(trill->IsRebuildingHeld());
    EXPECT_EQ(trill->GetPieceCount(), 2);
}

} // namespace
