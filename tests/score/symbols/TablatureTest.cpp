// Tablature notes and stems: pitches from strings and frets, the string a
// pitch finds, typing frets, dragging between strings, deleting, the stored
// form (older files too) and the stem insertion recorded for undo.

#include <gtest/gtest.h>

#include <vector>

#include "score/edit/SymbolOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Beam.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/TablatureFixture.h"

namespace tablature_test {

namespace {

// Exercises single tablature notes and stems, from pitch arithmetic through editing to the stored
// form. A note has a string and a fret; its pitch is the open key of that string, which depends on
// the line count of the measure, plus the fret. The editing tests run inside one action each, then
// undo and compare the bytes of the grid. The file tests build record bodies by hand or save and
// read a whole score. Damaged line counts and frames at the ends of the integer range must still
// give bounded results.
constexpr int kQuarter = 4;
constexpr int kEighth = 5;

// Gives null for a null stem or an index past the last note. The stem stays the owner of the note.
CTabulatureNoteChunk* Note(CTabulatureStemChunk* stem, int index)
{
    return stem && index < stem->GetNoteCount() ? stem->GetNotes()[static_cast<std::size_t>(index)].get() : nullptr;
}

// String 0 is the lowest. Taking the fret from the pitch shows that the open key depends on the
// line count: string 0 is 55 - 3 = 52 on six lines but 40 on four.
TEST(TablatureNote, MidiPitchIsTheStringsOpenKeyPlusTheFret)
{
    struct Case {
        int lines;
        int string;
        int fret;
        int pitch;
    };
    const Case cases[] = {
        {6, 0, 3, 55}, {6, 5, 0, 76}, {4, 0, 0, 40}, {6, 2, 7, 69}, {4, 3, 2, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, string " << c.string << " fret " << c.fret);
        CTablatureFixture grid;
        grid.MakeTablature(0, c.lines);
        CTabulatureStemChunk* stem = grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {{c.string, c.fret}});
        ASSERT_EQ(stem->GetNoteCount(), 1);
        EXPECT_EQ(Note(stem, 0)->GetMidiPitch(false), c.pitch);
    }
}

// Key 100 is 24 above the open key 76 of string 5, the largest distance allowed. String 4 would
// need fret 100 - 71 = 29, so only the top string fits.
TEST(TablatureNote, SetMidiPitchFindsAStringWithinTwentyFourFretsAndUndoes)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CTabulatureStemChunk* stem = grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {{0, 0}});
    CTabulatureNoteChunk* note = Note(stem, 0);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(note->SetMidiPitchUndoable(100, t)); });
    EXPECT_EQ(note->GetString(), 5);
    EXPECT_EQ(note->GetFret(), 24);
    EXPECT_EQ(note->GetMidiPitch(false), 100);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);

    // Key 30 lies below every string: string and fret stay.
    CTabulatureStemChunk* other = grid.TabChord(grid.Measure(0, 0), 12000, 0, kQuarter, {{2, 0}});
    CTabulatureNoteChunk* low = Note(other, 0);
    // The lowest open key is 52, so key 30 would need a negative fret on every string. The call
    // answers false and must not leave a half-made change.
    grid.Act([&](CEditTransaction* t) { EXPECT_FALSE(low->SetMidiPitchUndoable(30, t)); });
    EXPECT_EQ(low->GetString(), 2);
    EXPECT_EQ(low->GetFret(), 0);
}

TEST(TablatureNote, SetMidiPitchEndsOnADamagedLineCount)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CTabulatureStemChunk* stem = grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {{0, 0}});
    // The count is changed after the note was placed, so the search itself meets the huge value.
    grid.Measure(0, 0)->SetLineCount(0x7FFFFFFF);
    // Strings past the tuning answer an open key of 0: the search must still end.
    Note(stem, 0)->SetMidiPitchUndoable(127, nullptr);
    EXPECT_LT(Note(stem, 0)->GetString(), 32);
}

// Each digit gives fret * 10 + digit, modulo 100: 0 becomes 1, then 12, and then 125, which is cut
// to 25. Erasing divides by ten, so 25 becomes 2.
TEST(TablatureNote, TypedDigitsExtendTheFretModuloHundred)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CTabulatureNoteChunk* note = Note(grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {{1, 0}}), 0);
    const int expected[] = {1, 12, 25};
    int index = 0;
    for (const int digit : {1, 2, 5}) {
        grid.Act([&](CEditTransaction* t) { note->TypeFretDigitUndoable(t, digit); });
        EXPECT_EQ(note->GetFret(), expected[index++]);
    }
    grid.Act([&](CEditTransaction* t) { note->EraseFretDigitUndoable(t); });
    EXPECT_EQ(note->GetFret(), 2);
    // A fresh entry takes the digit as the fret.
    note->SetFreshEntry(true);
    grid.Act([&](CEditTransaction* t) { note->TypeFretDigitUndoable(t, 7); });
    EXPECT_EQ(note->GetFret(), 7);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(note->GetFret(), 2);
}

// The notes are 57 + 5 = 62 and 62 + 2 = 64. After the exchange the first is open on string 2 and
// the second is at fret 7 on string 1: the strings are swapped and the frets recomputed, so that
// both pitches stay.
TEST(TablatureNote, DraggingOntoAnOccupiedStringExchangesStringsKeepingPitches)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    CTabulatureStemChunk* stem = grid.TabChord(measure, 4000, 0, kQuarter, {{1, 5}, {2, 2}});
    CTabulatureNoteChunk* a = Note(stem, 0);
    CTabulatureNoteChunk* b = Note(stem, 1);
    const int pitchA = a->GetMidiPitch(false);
    const int pitchB = b->GetMidiPitch(false);
    CChunkDrag drag;
    drag.kind = CChunkDrag::kVertical;
    // One line up: the line of string 2.
    const int32_t target = (kOwnStaffCode | (measure->GetLineBase() + 4)) * 256;
    grid.Act([&](CEditTransaction* t) { a->ChangeBasePitch(drag, 0, target, t); });
    EXPECT_EQ(a->GetString(), 2);
    EXPECT_EQ(b->GetString(), 1);
    EXPECT_EQ(a->GetMidiPitch(false), pitchA);
    EXPECT_EQ(b->GetMidiPitch(false), pitchB);
    // Less than a line moves nothing.
    grid.Act([&](CEditTransaction* t) { a->ChangeBasePitch(drag, 0, (kOwnStaffCode | (measure->GetLineBase() + 5)) * 256, t); });
    EXPECT_EQ(a->GetString(), 2);
}

// The deletion goes upwards: without its last note the stem goes, and without its last stem the
// column goes too. One undo has to rebuild all three.
TEST(TablatureNote, DeletingTheOnlyNoteOfTheOnlyStemDeletesTheColumnAndUndoes)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    CTabulatureStemChunk* stem = grid.TabChord(measure, 4000, 0, kQuarter, {{3, 7}});
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { Note(stem, 0)->DeleteUndoable(t, 0); });
    EXPECT_EQ(measure->CountVerticalEvents(), 0);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);

    // With a second note only the note goes; undo brings back its string and fret.
    stem = grid.TabChord(measure, 9000, 0, kQuarter, {{1, 3}, {4, 9}});
    const std::vector<uint8_t> chord = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { Note(stem, 1)->DeleteUndoable(t, 0); });
    EXPECT_EQ(stem->GetNoteCount(), 1);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), chord);
}

// Slot 1 already holds a rest, which the new stem replaces. The byte comparison after undo
// therefore checks that the rest returns as well as that the stem leaves.
TEST(TablatureStem, InsertionRecordsATablatureStemAndUndoes)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 4000);
    grid.AddRest(column, 1, kQuarter);
    const std::vector<uint8_t> before = grid.Bytes();
    CTabulatureStemChunk* stem = nullptr;
    grid.Act([&](CEditTransaction* t) { stem = GetOrInsertVoiceTabulatureStem(t, column, 1, kEighth); });
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetTag(), CTabulatureStemChunk::kTag);
    EXPECT_EQ(stem->GetVoiceSlot(), 1);
    EXPECT_TRUE(stem->IsStemDown());
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);
    ASSERT_EQ(grid.History().Redo(), 1);
    // The chunk is fetched from the column again after the redo, so the check covers what the slot
    // really holds.
    EXPECT_EQ(column->GetVoiceChunk(1)->GetTag(), CTabulatureStemChunk::kTag);
}

// Both columns have a stem in slot 0 and both stems use string 0. The notes are joined string by
// string: string 2 is free in the target and is filled, while on string 0 the target keeps its
// fret 3 and the incoming fret 5 is not taken.
TEST(TablatureStem, MergingColumnsGivesNotesToTheTablatureStemOfTheSameSlot)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    CTabulatureStemChunk* target = grid.TabChord(measure, 4000, 0, kQuarter, {{0, 3}});
    CTabulatureStemChunk* source = grid.TabChord(measure, 4100, 0, kQuarter, {{0, 5}, {2, 1}});
    CVerticalEventChunk* from = source->GetVerticalEvent();
    ASSERT_NE(from, target->GetVerticalEvent());
    ASSERT_EQ(source->GetNoteCount(), 2);
    const std::vector<uint8_t> before = grid.Bytes();
    // Starting at -1 shows that the merge really answered. The answer is 0 even though a note came
    // over, so notes given to an existing stem are not counted in it.
    int moved = -1;
    grid.Act([&](CEditTransaction* t) { moved = from->MergeInto(t, *target->GetVerticalEvent()); });
    EXPECT_EQ(moved, 0);
    // The string taken already stays; the free one comes over.
    ASSERT_EQ(target->GetNoteCount(), 2);
    EXPECT_EQ(Note(target, 0)->GetFret(), 3);
    EXPECT_EQ(target->GetVerticalEvent()->GetVoiceChunk(1), nullptr);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);
}

// Open strings don't count for the lowest fret, so {0, 5, 3} gives 3. A stem with open strings
// only answers 0x7fffffff, which callers must be ready for. Top and bottom come from the staff and
// not from the notes: six lines span (6 - 1) * 2 = 10 steps although the highest note is on string
// 3.
TEST(TablatureStem, ExtentToolsAndLowestFret)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    CTabulatureStemChunk* stem = grid.TabChord(measure, 4000, 0, kQuarter, {{0, 0}, {2, 5}, {3, 3}});
    EXPECT_EQ(stem->GetLowestFret(), 3);
    EXPECT_EQ(grid.TabChord(measure, 9000, 0, kQuarter, {{0, 0}})->GetLowestFret(), 0x7fffffff);
    EXPECT_EQ(stem->GetBottomPitch(), kOwnStaffCode | measure->GetLineBase());
    EXPECT_EQ(stem->GetTopPitch(), kOwnStaffCode | (measure->GetLineBase() + 10));
    EXPECT_EQ(stem->GetTop(), (kOwnStaffCode | (measure->GetLineBase() + 10)) * 256);
    EXPECT_FALSE(stem->IsStemDown());
    struct Case {
        int code;
        int32_t tool;
    };
    // The command id is 16399 plus the duration code, from code 1 to code 9.
    for (const Case& c : {Case{1, 16400}, {2, 16401}, {3, 16402}, {4, 16403}, {5, 16404}, {6, 16405}, {7, 16406},
                          {8, 16407}, {9, 16408}}) {
        stem->SetDurationCode(c.code);
        EXPECT_EQ(stem->GetToolCommandId(), c.tool) << c.code;
    }
    // Without dots there is no command, hence 0; otherwise the id is 16431 plus the number of
    // dots.
    EXPECT_EQ(stem->GetDotsToolCommandId(), 0);
    stem->SetDots(2);
    EXPECT_EQ(stem->GetDotsToolCommandId(), 16433);
    stem->SetDots(1);
    EXPECT_EQ(stem->GetDotsToolCommandId(), 16432);
}

// ------------------------------------------------------------ stored form

TEST(TablatureFile, OlderRecordsLackBeamVelocityAndPitchCache)
{
    // A note of version 578: stem id, string, fret.
    CTabulatureNoteChunk note(7);
    // The first four bytes are the big-endian stem id 9, then one byte each for string and fret.
    // The id stays pending until the chunks are linked, and the velocity not stored gets its
    // default.
    ReadBody(note, {0, 0, 0, 9, 3, 12}, 578);
    EXPECT_EQ(note.GetString(), 3);
    EXPECT_EQ(note.GetFret(), 12);
    EXPECT_EQ(note.GetVelocity(), CNoteBaseChunk::kDefaultVelocity);
    EXPECT_TRUE(note.IsPendingId(0, 9));
    // Version 579 adds velocity and pitch cache.
    CTabulatureNoteChunk newer(8);
    // The two added bytes are velocity 64 and pitch 79, which is the open key 67 of string 3 plus
    // fret 12.
    ReadBody(newer, {0, 0, 0, 9, 3, 12, 64, 79}, 579);
    EXPECT_EQ(newer.GetVelocity(), 64);
    EXPECT_EQ(newer.GetMidiPitchCache(), 79);

    // A stem of version 578 ends after its note ids; 579 names its beam.
    CTabulatureStemChunk model(5, kQuarter, 0);
    std::vector<uint8_t> durationBody = BodyOf(model);
    // An empty stem ends with two 16-bit counts of 0, for notes and for beams. Cutting these four
    // bytes leaves the part shared by both versions, to which the lists are added by hand.
    durationBody.resize(durationBody.size() - 4); // no notes, no beam
    std::vector<uint8_t> old = durationBody;
    // A count of 1 followed by the 32-bit id 7; the beam list below has the same form with id 8.
    for (uint8_t byte : {0, 1, 0, 0, 0, 7})
        old.push_back(byte);
    CTabulatureStemChunk read(5, kQuarter, 0);
    ReadBody(read, old, 578);
    EXPECT_TRUE(read.IsPendingId(CTabulatureStemChunk::kNoteList, 7));
    std::vector<uint8_t> current = old;
    for (uint8_t byte : {0, 1, 0, 0, 0, 8})
        current.push_back(byte);
    CTabulatureStemChunk beamed(5, kQuarter, 0);
    ReadBody(beamed, current, 579);
    EXPECT_TRUE(beamed.IsPendingId(CTabulatureStemChunk::kNoteList, 7));
    EXPECT_TRUE(beamed.IsPendingId(CTabulatureStemChunk::kBeamList, 8));
}

// The score has two voices in one column, a changed velocity, a beam and a second system, so
// lists, ids and links between chunks all pass through the file.
TEST(TablatureFile, ScoreWithTablatureSavesReadsAndSavesIdentically)
{
    CTablatureFixture grid(2, 2);
    grid.MakeTablature(1, 6);
    CMeasure* first = grid.Measure(0, 1);
    CTabulatureStemChunk* a = grid.TabChord(first, 4000, 0, kEighth, {{0, 3}, {2, 2}});
    CTabulatureStemChunk* b = grid.TabChord(first, 8000, 0, kEighth, {{4, 12}});
    grid.TabChord(first, 8000, 1, kQuarter, {{0, 0}});
    grid.TabChord(grid.Measure(1, 1), 6000, 0, 2, {{5, 24}});
    Note(a, 0)->ChangeParamUndoable(nullptr, CTabulatureNoteChunk::kParamVelocity, 101);
    CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, grid.Staff(1));
    beam->AssociateUndoable(nullptr, a);
    beam->AssociateUndoable(nullptr, b);
    ASSERT_TRUE(grid.Staff(1)->IsTablatureStaff());

    // Ids are renumbered on reading, and the first reading gives the
    // unnamed staves their track-name events: its save is the reference.
    CLoadedDocument loaded(SaveToBytes(*grid.doc.GetScore()));
    ASSERT_TRUE(loaded.loaded);
    CLoadedDocument settled(SaveToBytes(loaded.Score()));
    ASSERT_TRUE(settled.loaded);
    // The bytes compared come from a score that has already been read twice, so that a difference
    // can only come from the last reading and saving.
    const std::vector<uint8_t> once = SaveToBytes(settled.Score());
    CLoadedDocument again(once);
    ASSERT_TRUE(again.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(again.Score()), once));
    CSystemManager& manager = again.Score().GetPart(0)->GetSystemManager();
    CMeasure* measure = manager.GetSystem(0)->GetMeasure(1);
    std::vector<CVerticalEventChunk*> columns;
    measure->CollectVerticalEvents(columns);
    // The stem of the second voice was put at 8000, where a column already stood, so there are two
    // columns and not three.
    ASSERT_EQ(columns.size(), 2u);
    ASSERT_EQ(columns[0]->GetVoiceChunk(0)->GetTag(), CTabulatureStemChunk::kTag);
    auto* stem = static_cast<CTabulatureStemChunk*>(columns[0]->GetVoiceChunk(0));
    ASSERT_EQ(stem->GetNoteCount(), 2);
    EXPECT_EQ(Note(stem, 0)->GetString(), 0);
    EXPECT_EQ(Note(stem, 0)->GetFret(), 3);
    EXPECT_EQ(Note(stem, 0)->GetVelocity(), 101);
    // The second note is string 2 fret 2, 62 + 2 = 64; the pitch is right only if the line count
    // and clef were read back too.
    EXPECT_EQ(Note(stem, 1)->GetMidiPitch(false), 64);
    ASSERT_NE(stem->GetBeam(), nullptr);
    EXPECT_EQ(stem->GetBeam()->GetStemCount(), 2);
    EXPECT_EQ(columns[1]->GetVoiceChunk(1)->GetTag(), CTabulatureStemChunk::kTag);
}

// A file may name a note twice or name a chunk of another type. Linking must refuse both, or one
// note would have two owners.
TEST(TablatureFile, AStemTakesOnlyUnownedNotesItNames)
{
    // The stem names notes 9 and 10: 9 belongs to another stem, 10 is a staff head.
    CTabulatureStemChunk model(1, kQuarter, 0);
    std::vector<uint8_t> body = BodyOf(model);
    body.resize(body.size() - 4);
    // The bytes are a note count of 2, the ids 9 and 10, and a beam count of 0.
    for (uint8_t byte : {0, 2, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0})
        body.push_back(byte);
    CTabulatureStemChunk stem(1, kQuarter, 0);
    ReadBody(stem, body);
    CTabulatureStemChunk other(2, kQuarter, 0);
    auto* note = new CTabulatureNoteChunk(9);
    // Ownership passes to the other stem before the link is tried, so this note is already taken
    // when the first stem asks for it.
    ASSERT_TRUE(other.AddNote(note));
    CNoteChunk head(10, 0x88000);
    stem.Link(note);
    stem.Link(&head);
    EXPECT_EQ(stem.GetNoteCount(), 0);
    EXPECT_EQ(other.GetNoteCount(), 1);
    EXPECT_EQ(head.GetStem(), nullptr);
}

} // namespace

namespace {

// Found by the ENF fuzzer: a damaged bar width puts a rest's frame at the
// ends of the 32-bit range, and a tablature measure's stored line count may
// be any value; the rest's handle and hit box are computed without overflow.
TEST(TablatureDamage, RestItemsStayInRangeForDamagedWidthsAndLineCounts)
{
    // The pool outlives the rest, which lets its item go when destroyed.
    CChunkItem::Pool pool;
    CTablatureFixture grid(2, 1);
    grid.MakeTablature(1, 6);
    CRestChunk* rest = grid.AddRest(grid.AddColumn(grid.Measure(0, 0), 2000), 0, kQuarter);
    std::vector<int32_t> items;
    CChunkFrame frame;
    // The handle belongs in the middle, at INT32_MAX - 3. Adding the two edges in 32 bits would
    // overflow, so the middle has to be found another way.
    frame.left = INT32_MAX - 4;
    frame.right = INT32_MAX - 2;
    rest->CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pool[items[0]].X(), INT32_MAX - 3);

    CRestChunk* tabRest = grid.AddRest(grid.AddColumn(grid.Measure(0, 1), 2000), 1, kQuarter);
    CMeasure* tab = grid.Measure(0, 1);
    // On a tablature staff the box covers the lines and not just the rest: from the top line, ten
    // steps above the base, down to five steps below the bottom line.
    const CRestChunk::HitBox normal = tabRest->ComputeHitBox(1000, 600);
    EXPECT_EQ(normal.top, (kOwnStaffCode | (tab->GetLineBase() + 10)) * 256);
    EXPECT_EQ(normal.bottom, (kOwnStaffCode | tab->GetLineBase()) * 256 - 5 * 256);
    // The box is computed again after this change, so the second call works with the damaged count
    // and the line base that follows from it.
    tab->SetLineCount(0x7FFFFFFF);
    const CRestChunk::HitBox damaged = tabRest->ComputeHitBox(1000, 600);
    // The line base the count leaves is far off too: the position wraps.
    EXPECT_EQ(damaged.bottom, WrappingDifference(FinePosition(kOwnStaffCode | tab->GetLineBase()), 5 * 256));
}

} // namespace

}  // namespace tablature_test
