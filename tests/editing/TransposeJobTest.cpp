// The transposition job over small grids: notes, accidentals, keys, clefs,
// ties, rests, stems, chord symbols, slurs, the voice filter and failures.

#include <gtest/gtest.h>

#include <vector>

#include "dialogs/palettes/Transposition.h"
#include "editing/TransposeJob.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/SlurTie.h"

namespace {

// Pitch words count diatonic steps from the base 0x8000, not semitones, so neighbouring letters
// differ by 1 and an octave by 7. In a treble staff 0x8000 is E4 on the bottom line, which puts
// the middle line, B4, at 0x8004.
constexpr int32_t kE4 = 0x8000, kF4 = 0x8001, kG4 = 0x8002;

// Each test gets a new grid of one staff, so bars are told apart by their system alone. A test
// places notes, calls Run with the options and the job's parameters, then checks notes, keys and
// stems through pointers it took before the run, which works because the job changes the objects
// in place.
class TransposeJob : public ::testing::Test {
protected:
    explicit TransposeJob(int systems = 2) : grid(1, systems) {}

    CMeasure* Bar(int system) { return grid.Measure(system, 0); }

    // The sign of the key picks the kind and its size the count: -3 becomes three flats, 2 becomes
    // two sharps, and 0 becomes a signature of no sharps.
    void SetKey(CMeasure* measure, int key)
    {
        measure->SetKeySignatureUndoable(nullptr, key < 0 ? -key : key, key < 0 ? kFlatKind : kSharpKind, false);
    }

    // A bar without a signature answers 0, the same as a written C major, so a test that needs the
    // signature itself has to check the pointer first.
    static int KeyOf(const CMeasure* measure)
    {
        return measure->GetKeySignature() ? measure->GetKeySignature()->GetMidiKey() : 0;
    }

    // One "Transpose" action over the measures; answers the job's result.
    bool Run(std::vector<CMeasure*> measures, const TransposeJobOptions& options, int first, int second,
             int third = 0)
    {
        CTransposeJob job(std::move(measures), options);
        // The transaction opens before the parameters are handed over and closes after the run, so
        // whatever the job writes ends up in a single undo step.
        grid.Transaction().Begin(44184);
        job.SetParameters(&grid.Transaction(), first, second, third);
        // The result is held until End has closed the transaction. A failed run may already have
        // changed notes, and those changes must be undoable too.
        const bool ok = job.Run(nullptr);
        grid.Transaction().End();
        return ok;
    }

    static TransposeJobOptions Options(int type, int strategy = kLinkAccidentalsToKey)
    {
        TransposeJobOptions options;
        options.type = type;
        options.strategy = strategy;
        // Stem turning is off unless a test asks for it, so that tests of pitches and ties see no
        // other change.
        options.adjustStems = false;
        return options;
    }

    CNoteStemFixture grid;
};

} // namespace

TEST_F(TransposeJob, KeyChangeWithNotesKeptWritesNaturalsAndOneUndoStep)
{
    // F is sharp in the coming D major while E is not altered there, so of these two notes just
    // the F needs a sign to go on sounding as written.
    CNoteChunk* f = grid.AddSingleNote(Bar(0), 2000, Own(kF4));
    CNoteChunk* e = grid.AddSingleNote(Bar(0), 6000, Own(kE4));
    const std::vector<uint8_t> before = grid.Bytes();
    const int undoBefore = grid.History().UndoCount();
    // For a key job the first parameter is the number of fifths to add, here 0 + 2, and the second
    // says how the notes move. kMoveNone leaves them on their lines.
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposeKey), 2, kMoveNone));
    EXPECT_EQ(f->GetPitchWord(), Own(kF4));
    EXPECT_EQ(f->GetAccidental(), kAccidentalNatural);
    EXPECT_EQ(e->GetAccidental(), 0);
    EXPECT_EQ(KeyOf(Bar(0)), 2);
    EXPECT_EQ(grid.History().UndoCount(), undoBefore + 1);
    ASSERT_EQ(grid.History().Undo(), 1);
    // Comparing the bytes of the whole grid also catches leftovers that the checks on single notes
    // would miss, such as a signature that stays behind.
    EXPECT_EQ(grid.Bytes(), before);
}

TEST_F(TransposeJob, KeyChangeClosestMovesNotesAndLeavesTheNextBarsKey)
{
    CNoteChunk* e = grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    // This note lies outside the range given to the job. The key change in bar 0 must neither move
    // it nor run on into its bar.
    CNoteChunk* later = grid.AddSingleNote(Bar(1), 2000, Own(kE4));
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposeKey), 2, kMoveClosest));
    EXPECT_EQ(e->GetPitchWord(), Own(kE4 + 1)); // F sharp in D major, no sign
    EXPECT_EQ(e->GetAccidental(), 0);
    EXPECT_EQ(later->GetPitchWord(), Own(kE4));
    EXPECT_EQ(KeyOf(Bar(0)), 2);
    EXPECT_EQ(KeyOf(Bar(1)), 0);
}

TEST_F(TransposeJob, KeysFoldAcrossTwelveFifths)
{
    // 6 + 3 gives 9 sharps, which is past the limit of seven. Taking off twelve fifths leaves -3,
    // so three flats are expected. The second bar must end with flats as well: had it been read as
    // C major, it would now have three sharps.
    SetKey(Bar(0), 6);
    ASSERT_TRUE(Run({Bar(0), Bar(1)}, Options(kTransposeKey), 3, kMoveNone));
    for (int system : {0, 1}) {
        ASSERT_NE(Bar(system)->GetKeySignature(), nullptr);
        EXPECT_EQ(Bar(system)->GetKeySignature()->GetCount(), 3);
        EXPECT_EQ(Bar(system)->GetKeySignature()->GetKind(), kFlatKind);
    }
}

TEST_F(TransposeJob, TrebleToBassKeepsPitches)
{
    CNoteChunk* e = grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    const int pitch = e->GetMidiPitch(true);
    TransposeJobOptions options = Options(kTransposeClef);
    ASSERT_TRUE(Run({Bar(0)}, options, kClefBass, 0));
    // The bottom line of a bass staff is G2, and E4 lies twelve steps above it: seven up to G3 and
    // five more to E4. The head moves on paper while its MIDI pitch stays.
    EXPECT_EQ(e->GetPitchWord(), Own(kE4 + 12));
    EXPECT_EQ(Bar(0)->GetClefAt(0) ? Bar(0)->GetClefAt(0)->GetKind() : 0, kClefBass);
    EXPECT_EQ(e->GetMidiPitch(true), pitch);
    // The bar after the range keeps its treble clef.
    EXPECT_EQ(Bar(1)->GetClefAt(0) ? Bar(1)->GetClefAt(0)->GetKind() : kClefTreble, kClefTreble);
}

TEST_F(TransposeJob, TieAcrossBarsIsRepairedAndLosesItsSign)
{
    CNoteChunk* start = grid.AddSingleNote(Bar(0), 30000, Own(kE4));
    // The end note starts out spelled differently from the start note. A tie joins heads on the
    // same line, so the job has to rewrite the end as E without a sign.
    CNoteChunk* end = grid.AddSingleNote(Bar(1), 1000, Own(kF4), kAccidentalFlat); // F flat, the same pitch
    ASSERT_NE(start->CreateTieUndoable(nullptr, end, false, true), nullptr);
    ASSERT_TRUE(Run({Bar(0), Bar(1)}, Options(kTransposeKey, kKeepLineSpace), 1, kMoveNone));
    EXPECT_EQ(start->GetPitchWord(), Own(kE4));
    EXPECT_EQ(end->GetPitchWord(), start->GetPitchWord());
    EXPECT_EQ(end->GetAccidental(), 0);
    EXPECT_EQ(start->GetTiedToNote(), end);
}

TEST_F(TransposeJob, TieWithoutAnEndNoteIsDeleted)
{
    CNoteChunk* start = grid.AddSingleNote(Bar(0), 30000, Own(kE4));
    CNoteChunk* end = grid.AddSingleNote(Bar(1), 1000, Own(kE4));
    ASSERT_NE(start->CreateTieUndoable(nullptr, end, false, true), nullptr);
    end->DeleteSelf();
    // Deleting the end note leaves the tie hanging on the start note. This check makes sure the
    // job really meets such a tie.
    ASSERT_NE(start->GetTieOut(), nullptr);
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), 2, kMoveClosest));
    EXPECT_EQ(start->GetTieOut(), nullptr);
}

TEST_F(TransposeJob, TiePlacementFollowsTheNewPosition)
{
    CNoteChunk* start = grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    CNoteChunk* end = grid.AddSingleNote(Bar(0), 9000, Own(kE4));
    CTieChunkData* tie = start->CreateTieUndoable(nullptr, end, false, true);
    ASSERT_NE(tie, nullptr);
    // E4 up an octave is E5, above the middle line: the tie goes above.
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), 12, kMoveClosest));
    // Twelve semitones are seven steps, from 0x8000 to 0x8007, three above the middle line.
    EXPECT_EQ(start->GetPitchWord(), Own(kE4 + 7));
    EXPECT_FALSE(tie->IsBelow());
    // Down to the middle line's neighbour below: below again.
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), -7, kMoveClosest));
    // Seven semitones below E5 is A4, four steps down at 0x8003 and just under the middle line.
    // StepOf takes the staff code off the pitch word before the comparison.
    EXPECT_EQ(StepOf(start->GetPitchWord()), kE4 + 3);
    EXPECT_TRUE(tie->IsBelow());
}

TEST_F(TransposeJob, RestsMoveOnlyWhenAsked)
{
    CVerticalEventChunk* column = grid.AddColumn(Bar(0), 3000);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    const int32_t word = rest->GetPositionWord();
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), 2, kMoveClosest));
    EXPECT_EQ(rest->GetPositionWord(), word);
    TransposeJobOptions options = Options(kTransposePitch);
    options.moveRests = true;
    ASSERT_TRUE(Run({Bar(0)}, options, 2, kMoveClosest));
    // Two semitones carry the rest by one step, the same distance a note in C major would go.
    EXPECT_EQ(rest->GetPositionWord(), word + 1);
}

TEST_F(TransposeJob, StemsTurnOnlyInSingleVoiceBarsWithAdjustStems)
{
    CStemChunk* stem = grid.AddStem(grid.AddColumn(Bar(0), 2000), 0, 4, {{Own(kG4), 0}});
    CStemChunk* other = grid.AddStem(grid.AddColumn(Bar(1), 2000), 0, 4, {{Own(kG4), 0}});
    // The second voice in bar 1 is what must keep that bar's stems as they are, even with the
    // option on.
    grid.AddStem(grid.AddColumn(Bar(1), 8000), 1, 4, {{Own(kE4), 0}});
    ASSERT_FALSE(stem->IsStemDown());
    ASSERT_FALSE(other->IsStemDown());
    // Without the option nothing turns.
    ASSERT_TRUE(Run({Bar(0), Bar(1)}, Options(kTransposePitch), 12, kMoveClosest));
    EXPECT_FALSE(stem->IsStemDown());
    TransposeJobOptions options = Options(kTransposePitch);
    options.adjustStems = true;
    // A shift of 0 semitones still runs the stem pass. The first run left G5 at 0x8009 with its
    // stem up, so this run changes nothing but the direction.
    ASSERT_TRUE(Run({Bar(0), Bar(1)}, options, 0, kMoveClosest));
    EXPECT_TRUE(stem->IsStemDown());
    EXPECT_FALSE(other->IsStemDown()); // two voices in that bar
    // Back down: the middle line itself points up.
    ASSERT_TRUE(Run({Bar(0)}, options, -9, kMoveClosest));
    // G5 down nine semitones is B flat 4, five steps lower, exactly on the middle line at 0x8004.
    EXPECT_EQ(StepOf(stem->GetFirstNote()->GetPitchWord()), 0x8004);
    EXPECT_FALSE(stem->IsStemDown());
}

TEST_F(TransposeJob, BeamedGroupsTurnByTheirWeightedMean)
{
    // One head at step 12 and three heads around step 1: weighted 32771.75
    // (up), while the plain mean of the two stems would be 32774.5 (down).
    CStemChunk* high = grid.AddStem(grid.AddColumn(Bar(0), 2000), 0, 5, {{Own(0x800C), 0}});
    CStemChunk* low = grid.AddStem(grid.AddColumn(Bar(0), 6000), 0, 5,
                                   {{Own(0x8000), 0}, {Own(0x8001), 0}, {Own(0x8002), 0}});
    Bar(0)->BeamChunks(nullptr, {high, low});
    ASSERT_NE(high->GetBeam(), nullptr);
    // Both directions are possible after beaming, so the group is first forced down. Otherwise
    // stems that already pointed up would pass without the job turning them.
    if (!high->IsStemDown())
        high->FlipUndoable(nullptr, false);
    ASSERT_TRUE(high->IsStemDown());
    TransposeJobOptions options = Options(kTransposePitch);
    options.adjustStems = true;
    // The mean step is (12 + 0 + 1 + 2) / 4 = 3.75, just below the middle line's 4, so the whole
    // group turns up, including the stem with the high head.
    ASSERT_TRUE(Run({Bar(0)}, options, 0, kMoveClosest));
    EXPECT_FALSE(high->IsStemDown());
    EXPECT_FALSE(low->IsStemDown());
}

TEST_F(TransposeJob, ChordSymbolsFollowKeyChanges)
{
    CGuitarChordChunk* chord = InsertGuitarChord(*Bar(0), grid.doc.NewObjectId(), 1000);
    ASSERT_NE(chord, nullptr);
    // Roots and basses are letters from 1 for C to 7 for B; 0x40 adds a sharp, 0x80 a flat, and a
    // bass of 0 means there is none.
    chord->SetChord(1, 3, nullptr, nullptr, nullptr); // C/E
    const int32_t position = chord->GetPositionWord();
    CGuitarChordChunk* flatChord = InsertGuitarChord(*Bar(1), grid.doc.NewObjectId(), 1000);
    flatChord->SetChord(1 | 0x40, 0, nullptr, nullptr, nullptr); // C sharp
    // C major to G major, closest: down a fourth.
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposeKey), 1, kMoveClosest));
    EXPECT_EQ(chord->GetData().root, 5); // G
    EXPECT_EQ(chord->GetData().bass, 7); // B
    // The symbol's own height follows the music: down a fourth is three steps, and one step is 256
    // position units.
    EXPECT_EQ(chord->GetPositionWord(), position - 3 * 256);
    // Into F major (flats): C sharp up a fourth is F sharp, spelled G flat.
    ASSERT_TRUE(Run({Bar(1)}, Options(kTransposeKey), -1, kMoveUp));
    EXPECT_EQ(flatChord->GetData().root, 5 | 0x80);
    EXPECT_EQ(flatChord->GetData().bass, 0);
}

TEST(TransposeChordRootTest, SpellsBySignOfTheKey)
{
    // A case holds the root code, the shift in semitones and the signed key whose sign decides
    // between sharp and flat spelling.
    struct Case {
        uint8_t root;
        int semitones, key;
        uint8_t out;
    };
    // C up one is C sharp in key 0 but D flat in key -1. A shift wraps at the octave: 1000 leaves
    // 4, so C becomes E, and -1000 leaves 8, so it becomes G sharp. Codes without a letter from 1
    // to 7, such as 0, 8 or a bare 0x40, come back unchanged.
    const Case cases[] = {
        {1, -5, 1, 5},          {1, 1, 0, 1 | 0x40},     {1, 1, -1, 2 | 0x80},  {7 | 0x80, 2, -2, 1},
        {4 | 0x40, 1, -3, 5},   {3, 1, 0, 4},            {7, 1, 0, 1},          {1, -1, 0, 7},
        {1, 1000, 0, 3},        {1, -1000, 0, 5 | 0x40}, // huge shifts stay in the table
        {0, 3, 0, 0},           {8, 3, 0, 8},            {0x3F, 3, 0, 0x3F},    {0x40, 2, 0, 0x40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransposeChordRoot(c.root, c.semitones, c.key), c.out) << int(c.root) << " + " << c.semitones;
}

TEST_F(TransposeJob, SlurEndsMoveLikeNotes)
{
    grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    grid.AddSingleNote(Bar(0), 9000, Own(kG4));
    CSlurChunkData* slur = nullptr;
    // The slur runs from just before the first note to just after the second, so both of its ends
    // belong to notes that move.
    grid.Act([&](CEditTransaction* t) { slur = CSlurChunkData::CreateSlurUndoable(t, *Bar(0), 1900, *Bar(0), 9100); });
    ASSERT_NE(slur, nullptr);
    const int32_t start = slur->GetEndHeight(true);
    const int32_t end = slur->GetEndHeight(false);
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), 4, kMoveClosest));
    // Four semitones up take E to G sharp and G to B, two steps each, and slur heights count 256
    // units to the step.
    EXPECT_EQ(slur->GetEndHeight(true), start + 2 * 256);
    EXPECT_EQ(slur->GetEndHeight(false), end + 2 * 256);
}

TEST_F(TransposeJob, VoiceFilterLeavesOtherVoices)
{
    CVerticalEventChunk* column = grid.AddColumn(Bar(0), 2000);
    CStemChunk* first = grid.AddStem(column, 0, 4, {{Own(kG4 + 5), 0}});
    CStemChunk* second = grid.AddStem(column, 1, 4, {{Own(kE4), 0}});
    TransposeJobOptions options = Options(kTransposePitch);
    // The filter uses the same numbering as the stem slots, so 1 means the second voice. Both
    // stems share one column, which shows that the filter works by stem and not by column.
    options.voice = 1;
    ASSERT_TRUE(Run({Bar(0)}, options, 2, kMoveClosest));
    EXPECT_EQ(first->GetFirstNote()->GetPitchWord(), Own(kG4 + 5));
    EXPECT_EQ(second->GetFirstNote()->GetPitchWord(), Own(kE4 + 1));
}

TEST_F(TransposeJob, PositionsOutsideTheTableFailButTheRestIsOneUndoStep)
{
    // A hundred steps above the bottom line is beyond the pitch table. The note must keep its sign
    // as well as its place, since a half-done change would alter its sound.
    CNoteChunk* far = grid.AddSingleNote(Bar(0), 2000, Own(0x8000 + 100), kAccidentalSharp);
    CNoteChunk* near = grid.AddSingleNote(Bar(0), 6000, Own(kE4));
    const std::vector<uint8_t> before = grid.Bytes();
    // One note that can't move makes the job answer false, yet the job goes on: the E after it
    // still rises to F sharp's line.
    EXPECT_FALSE(Run({Bar(0)}, Options(kTransposePitch), 2, kMoveClosest));
    EXPECT_EQ(far->GetPitchWord(), Own(0x8000 + 100));
    EXPECT_EQ(far->GetAccidental(), kAccidentalSharp);
    EXPECT_EQ(near->GetPitchWord(), Own(kE4 + 1));
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);
}

TEST_F(TransposeJob, JobWithoutParametersChangesNothing)
{
    grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    const std::vector<uint8_t> before = grid.Bytes();
    // SetParameters is left out on purpose. Run must refuse without touching the grid and mark the
    // job as failed.
    CTransposeJob job({Bar(0)}, Options(kTransposePitch));
    EXPECT_FALSE(job.IsReady());
    EXPECT_FALSE(job.Run(nullptr));
    EXPECT_TRUE(job.HasFailed());
    EXPECT_EQ(grid.Bytes(), before);
}

TEST_F(TransposeJob, DamagedClefKindsAndKeysStayInTheTables)
{
    CNoteChunk* e = grid.AddSingleNote(Bar(0), 2000, Own(kE4));
    // Kind 57 goes straight into the records, as a damaged file could bring it. The job looks up a
    // clef offset by kind, so it has to cope with such an index.
    grid.Act([&](CEditTransaction* t) { Bar(0)->SetClefRangeUndoable(t, 57, 0, -1); });
    // A clef kind outside the table counts as offset 0 (treble).
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposePitch), 2, kMoveClosest));
    EXPECT_EQ(e->GetPitchWord(), Own(kE4 + 1));
    // A key change of 30 fifths folds into the range.
    ASSERT_TRUE(Run({Bar(0)}, Options(kTransposeKey), 30, kMoveNone));
    const int key = KeyOf(Bar(0));
    // Thirty fifths less two or three rounds of twelve give 6 or -6. Either spelling is accepted;
    // what counts is that the key stays within seven signs.
    EXPECT_TRUE(key >= -7 && key <= 7);
}
