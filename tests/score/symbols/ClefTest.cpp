/*
 * Checks a clef on its own and inside a measure: pitch mapping, kinds, string tuning, the byte
 * record, moves, tool answers and undo. Plain lookups run on a bare CClefChunk, while moves and
 * edits use a CSymbolFixture, whose measure supplies neighbours and whose history supplies undo.
 * The undo tests take a byte image of the measure, edit through a transaction, undo and compare
 * images. A null transaction makes the same edit without recording it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SymbolFixture.h"
#include "score/Staff.h"
#include "score/symbols/Clef.h"

namespace {

TEST(ClefPitch, BassClefMapsItsLines)
{
    // Steps count from 0x8000 in the low 16 bits, and the bits above them play no part here:
    // 0x8008 and 0x208008 both lie eight steps up, so 25 + 8 = 33. The last check goes the other
    // way: letter 4 of octave 3 is 3 * 7 + 4 = 25, which is step 0x8000.
    CClefChunk clef(1);
    clef.SetKind(kClefBass);
    EXPECT_EQ(clef.GetDiatonicIndex(0x88000), 25);
    EXPECT_EQ(clef.GetDiatonicIndex(0x8008), 33);
    EXPECT_EQ(clef.GetDiatonicIndex(0x208008), 33);
    EXPECT_EQ(clef.GetStepFromDiatonic(4, 3), 0x8000);
}

struct ClefKindCase {
    int kind;
    // Stored step on which the clef puts middle C; 32766 is 0x7FFE, two steps under 0x8000. The
    // test feeds it back through GetDiatonicIndex, so offset and pitch mapping have to agree.
    int middleCStep;
    int glyph;
    int32_t line;
    int32_t tool;
};

class ClefKinds : public ::testing::TestWithParam<ClefKindCase> {};

TEST_P(ClefKinds, TableOfKinds)
{
    CClefChunk clef(1);
    clef.SetKind(GetParam().kind);
    EXPECT_EQ(clef.GetOffset(), GetParam().middleCStep);
    EXPECT_EQ(clef.GetGlyphKind(), GetParam().glyph);
    EXPECT_EQ(clef.GetGlyphLine(), GetParam().line);
    EXPECT_EQ(clef.GetToolCommandId(), GetParam().tool);
    EXPECT_EQ(clef.GetDiatonicIndex(GetParam().middleCStep), kMiddleCDiatonic);
}

// Kinds 0 and 200 repeat the results of kind 1, which is what a kind outside the table falls back
// to.
INSTANTIATE_TEST_SUITE_P(Kinds, ClefKinds,
                         ::testing::Values(ClefKindCase{1, 32766, 1, 0x8002, 16447},
                                           ClefKindCase{4, 32772, 4, 0x8004, 16450},
                                           ClefKindCase{9, 32785, 9, 0x8006, 16455},
                                           ClefKindCase{10, 0, 10, 0x8004, 16553},
                                           ClefKindCase{11, 0, 11, 0x8006, 16447},
                                           ClefKindCase{0, 32766, 1, 0x8002, 16447},
                                           ClefKindCase{200, 32766, 1, 0x8002, 16447}));

// The first argument is the number of staff lines, the second the string. Entry 5 exists even for
// five lines, while 6 and -1 lie outside and give 0.
TEST(ClefTuning, DefaultStringTuning)
{
    EXPECT_EQ(DefaultStringTuning(4, 0), 40);
    EXPECT_EQ(DefaultStringTuning(6, 0), 52);
    EXPECT_EQ(DefaultStringTuning(6, 5), 76);
    EXPECT_EQ(DefaultStringTuning(5, 5), 64);
    EXPECT_EQ(DefaultStringTuning(6, 6), 0);
    EXPECT_EQ(DefaultStringTuning(6, -1), 0);

    CClefChunk clef(1);
    // Setting entry 2 of an empty list grows it to three entries and fills the gap with 0. A
    // filled entry counts as the clef's own, so entry 0 reads 0 and not the default.
    clef.SetStringTuning(2, 60);
    EXPECT_EQ(clef.GetTuningCount(), 3);
    EXPECT_EQ(clef.GetStringTuning(0), 0);
    EXPECT_EQ(clef.GetStringTuning(2), 60);
    // Beyond its own entries the default of a five-line staff.
    EXPECT_EQ(clef.GetStringTuning(3), 55);
    // Indexes that are negative or too large are dropped without growing the list; the record
    // keeps the entry count in one byte, which 300 would not fit.
    clef.SetStringTuning(-1, 60);
    clef.SetStringTuning(300, 60);
    EXPECT_EQ(clef.GetTuningCount(), 3);
}

// Builds the record body the clef should read and write: two 32-bit values, kind, hidden flag,
// then a tuning count and that many bytes. The count is a single byte, so the helper suits lists
// of up to 255 entries.
std::vector<uint8_t> ClefBody(uint8_t kind, uint8_t hidden, std::vector<uint8_t> tuning)
{
    std::vector<uint8_t> body;
    Put32(body, 0);
    Put32(body, 0x2000);
    body.push_back(kind);
    body.push_back(hidden);
    body.push_back(static_cast<uint8_t>(tuning.size()));
    body.insert(body.end(), tuning.begin(), tuning.end());
    return body;
}

TEST(ClefRecord, TuningFromVersion585)
{
    const std::vector<uint8_t> body = ClefBody(11, 1, {40, 45, 50, 55, 59, 64});
    CClefChunk clef(1);
    ReadBody(clef, body, 585);
    EXPECT_EQ(clef.GetKind(), 11);
    EXPECT_TRUE(clef.IsHidden());
    ASSERT_EQ(clef.GetTuningCount(), 6);
    EXPECT_EQ(clef.GetStringTuning(1), 45);
    EXPECT_EQ(BodyOf(clef), body);

    // An older file stops after the hidden byte: the default tuning applies.
    CClefChunk older(2);
    std::vector<uint8_t> oldBody(body.begin(), body.begin() + 10);
    ReadBody(older, oldBody, 584);
    EXPECT_EQ(older.GetTuningCount(), 0);
    EXPECT_EQ(older.GetStringTuning(0), 40);
    // Writing uses the current layout whatever version was read, so the ten bytes come back as
    // eleven, with a tuning count of 0 at the end.
    EXPECT_EQ(BodyOf(older), ClefBody(11, 1, {}));
}

TEST(ClefRecord, UnknownKindReadsAsTreble)
{
    CClefChunk clef(1);
    ReadBody(clef, ClefBody(77, 0, {}), 585);
    EXPECT_EQ(clef.GetKind(), kClefTreble);
}

TEST(ClefMoves, StopAtOneAndAtTheNeighbourPlusSpacing)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CClefChunk* left = InsertClefUndoable(nullptr, measure, 1000, grid.doc.NewObjectId());
    CClefChunk* right = InsertClefUndoable(nullptr, measure, 20000, grid.doc.NewObjectId());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    left->MoveUndoable(nullptr, 0);
    EXPECT_EQ(left->GetXPosition(), 1);

    const int32_t fraction = measure->GetSymbolWidthFraction();
    ASSERT_GT(fraction, 0);
    const int32_t spacing = fraction + fraction / 4;
    int32_t corrected = 0;
    // AcceptsXPosition answers and suggests without moving the clef, which is why the right one
    // still limits the left from 20000 below. The limit itself is allowed, so 1 + spacing is
    // accepted.
    EXPECT_FALSE(right->AcceptsXPosition(2, corrected));
    EXPECT_EQ(corrected, 1 + spacing);
    EXPECT_TRUE(right->AcceptsXPosition(1 + spacing, corrected));
    EXPECT_FALSE(left->AcceptsXPosition(19999, corrected));
    EXPECT_EQ(corrected, 20000 - spacing);

    CVerticalEventChunk* column = grid.AddColumn(measure, 10000);
    EXPECT_FALSE(left->AcceptsXPosition(19999, corrected));
    EXPECT_EQ(corrected, column->GetXPosition() - spacing);
}

TEST(ClefMoves, StartClefMayStayAtZero)
{
    CSymbolFixture grid;
    CClefChunk* clef = InsertClefUndoable(nullptr, grid.Measure(0, 0), 0, grid.doc.NewObjectId());
    clef->MoveUndoable(nullptr, 0);
    EXPECT_EQ(clef->GetXPosition(), 0);
}

TEST(ClefEdits, DeleteAndUndoRestoreKindVisibilityAndTuning)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CClefChunk* clef = nullptr;
    // One Act makes one history entry, so the insertion and the four edits are taken back together
    // by the test's last Undo.
    grid.Act([&](CEditTransaction* t) {
        clef = InsertClefUndoable(t, measure, 4000, t->NewObjectId());
        ASSERT_NE(clef, nullptr);
        clef->ChangeKindUndoable(t, kClefTablature);
        clef->SetStringTuningUndoable(t, 0, 41);
        clef->SetStringTuningUndoable(t, 3, 56);
        clef->SetHiddenUndoable(t, true);
    });
    const int32_t id = clef->GetId();
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(clef->DeleteUndoable(t, 0)); }, 44071);
    EXPECT_EQ(measure->FindChunkById(id), nullptr);
    grid.History().Undo();
    auto* back = dynamic_cast<CClefChunk*>(measure->FindChunkById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), kClefTablature);
    EXPECT_TRUE(back->IsHidden());
    EXPECT_EQ(back->GetStringTuning(3), 56);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);

    // The insertion itself undoes too.
    grid.History().Undo();
    EXPECT_EQ(measure->FindChunkById(id), nullptr);
}

struct ClefSetterCase {
    const char* name;
    std::function<void(CClefChunk&, CEditTransaction*)> edit;
};

class ClefSetterUndo : public ::testing::TestWithParam<ClefSetterCase> {};

TEST_P(ClefSetterUndo, RecordsAndUndoRestoresTheRecords)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CClefChunk* clef = InsertClefUndoable(nullptr, measure, 6000, grid.doc.NewObjectId());
    // Gives the tuning case an old value to replace, 50 by 52, and the delete case a list to bring
    // back.
    clef->SetStringTuning(1, 50);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    grid.Act([&](CEditTransaction* t) { GetParam().edit(*clef, t); });
    ASSERT_EQ(grid.History().Size(), 1u);
    // Without a visible change the comparison after the undo would prove nothing.
    EXPECT_NE(CSymbolFixture::Image(*measure), before);
    grid.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, ClefSetterUndo,
    ::testing::Values(
        ClefSetterCase{"kind", [](CClefChunk& c, CEditTransaction* t) { c.ChangeKindUndoable(t, kClefBass); }},
        ClefSetterCase{"tuning", [](CClefChunk& c, CEditTransaction* t) { c.SetStringTuningUndoable(t, 1, 52); }},
        ClefSetterCase{"hidden", [](CClefChunk& c, CEditTransaction* t) { c.SetHiddenUndoable(t, true); }},
        ClefSetterCase{"move", [](CClefChunk& c, CEditTransaction* t) { c.MoveUndoable(t, 0); }},
        ClefSetterCase{"delete", [](CClefChunk& c, CEditTransaction* t) { c.DeleteUndoable(t, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClefEdits, KindChangeWithoutRecording)
{
    CSymbolFixture grid;
    CClefChunk* clef = InsertClefUndoable(nullptr, grid.Measure(0, 0), 0, grid.doc.NewObjectId());
    clef->ChangeKindUndoable(nullptr, kClefBass);
    EXPECT_EQ(clef->GetKind(), kClefBass);
    EXPECT_EQ(grid.History().Size(), 0u);
}

TEST(ClefTools, PercussionAndTablatureAcceptNone)
{
    CClefChunk clef(1);
    EXPECT_TRUE(clef.AcceptsTool(nullptr, 0x10, 16450, 0));
    EXPECT_FALSE(clef.AcceptsTool(nullptr, 0x10, 16553, 0));
    EXPECT_TRUE(clef.AcceptsTool(nullptr, 0x40, 0, 0));
    EXPECT_TRUE(clef.AcceptsTool(nullptr, 0x10010, 0, 0));
    EXPECT_TRUE(clef.AcceptsTool(nullptr, 0, 5, 1));
    clef.SetKind(kClefTablature);
    EXPECT_FALSE(clef.AcceptsTool(nullptr, 0, 5, 1));
}

TEST(ClefMarks, AlwaysPartOfAMarkedSubset)
{
    CClefChunk clef(1);
    // The update reports false although the mark is on, so its result is not the mark.
    EXPECT_FALSE(clef.UpdateMarked());
    EXPECT_TRUE(clef.IsMarked());
}

} // namespace
