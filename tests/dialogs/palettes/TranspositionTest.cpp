// Transposition without widgets: intervals, spelling, key folding and the
// remembered options.

#include <gtest/gtest.h>

#include <climits>

#include "dialogs/palettes/Transposition.h"
#include "settings/PropertiesOwner.h"
#include "settings/SettingsSchemas.h"
#include "support/TestSupport.h"

namespace {

// Treble-clef position bytes (128 the bottom line, E4).
constexpr int kC4 = 126, kE4 = 128, kF4 = 129, kA3 = 124, kC5 = 133;

// Semitones give the change in sound, steps the change of letter or staff position. Both are
// needed because 1 semitone with 0 steps is C to C sharp, while 1 semitone with 1 step is C to D
// flat.
struct Interval {
    int semitones;
    int steps;
};

// Keys count fifths, positive for sharps and negative for flats. The old key goes into both states
// but the new one only into the target, and the interval is read back from the target.
Interval KeyInterval(int oldKey, int newKey, int direction)
{
    TransposeState source, target;
    source.type = target.type = kTransposeKey;
    source.oldKey = target.oldKey = oldKey;
    target.newKey = newKey;
    target.ComputeInterval(source, direction, newKey - oldKey);
    return {target.semitones, target.steps};
}

// The direction is always kMoveClosest here, so up or down comes from the sign of halfSteps alone.
Interval PitchInterval(int halfSteps)
{
    TransposeState source, target;
    source.type = target.type = kTransposePitch;
    target.ComputeInterval(source, kMoveClosest, halfSteps);
    return {target.semitones, target.steps};
}

// For a clef change the last argument of ComputeInterval counts whole octaves, not half steps or
// fifths, and the direction is kMoveNone.
Interval ClefInterval(int from, int to, int octaves)
{
    TransposeState source, target;
    source.type = target.type = kTransposeClef;
    source.clef = from;
    target.clef = to;
    target.ComputeInterval(source, kMoveNone, octaves);
    return {target.semitones, target.steps};
}

// A fresh pair of states for a change of pitch, both in the key.
struct Pair {
    // The source tracks the accidentals in force in the music being read, the target those in the
    // music being written. Both change as notes pass through, so a Pair stands for one measure in
    // progress.
    TransposeState source, target;
    Pair(int halfSteps, int key = 0, int clef = 1)
    {
        source.type = target.type = kTransposePitch;
        source.key = target.key = key;
        source.clef = target.clef = clef;
        target.ComputeInterval(source, kMoveClosest, halfSteps);
        // ResetAccidentals fills the table from the key, so it has to come after the keys are set
        // above. Otherwise the notes would be read and spelled under the default signature.
        source.ResetAccidentals();
        target.ResetAccidentals();
    }
    TransposeState::Result Move(int position, int accidental, int strategy)
    {
        // Neither -1 is a value the tests expect, so a result that was never written shows up in
        // the caller's checks.
        TransposeState::Result result{-1, -1};
        EXPECT_TRUE(target.TransposePosition(source, position, accidental, strategy, result));
        return result;
    }
};

} // namespace

TEST(TransposeInterval, KeyChangesByDirection)
{
    struct Case {
        int oldKey, newKey, direction, semitones, steps;
    };
    // One fifth up, 0 to 1, is 7 semitones and 4 steps; the closest move takes the octave
    // complement instead, 7 - 12 = -5 and 4 - 7 = -3. A forced direction looks at steps as well: C
    // to C sharp is 1 semitone but 0 steps, so moving up adds an octave and gives 13 and 7.
    const Case cases[] = {
        {0, 2, kMoveClosest, 2, 1},  {0, 2, kMoveDown, -10, -6}, {0, 2, kMoveUp, 2, 1},
        {0, 1, kMoveClosest, -5, -3}, {0, 1, kMoveUp, 7, 4},     {0, 1, kMoveDown, -5, -3},
        {0, 7, kMoveUp, 13, 7},       {0, 7, kMoveClosest, 1, 0}, {0, 7, kMoveDown, -11, -7},
        // C to C flat: the same letter and eleven semitones means one down.
        {0, -7, kMoveClosest, -1, 0}, {0, -7, kMoveUp, 11, 7},
        // Keys beyond seven fold by twelve fifths: 9 is E flat, 12 is C again.
        {0, 9, kMoveClosest, 3, 2},   {0, 12, kMoveClosest, 0, 0}, {0, -12, kMoveUp, 12, 7},
        // An unchanged key or notes kept.
        {3, 3, kMoveClosest, 0, 0},   {3, 3, kMoveUp, 12, 7},    {3, 3, kMoveDown, -12, -7},
        {0, 2, kMoveNone, 0, 0},      {-4, 5, kMoveNone, 0, 0},
    };
    for (const Case& c : cases) {
        const Interval got = KeyInterval(c.oldKey, c.newKey, c.direction);
        EXPECT_EQ(got.semitones, c.semitones) << c.oldKey << " to " << c.newKey << " dir " << c.direction;
        EXPECT_EQ(got.steps, c.steps) << c.oldKey << " to " << c.newKey << " dir " << c.direction;
    }
}

TEST(TransposeInterval, FoldsTheNewKeyIntoBothStates)
{
    TransposeState source, target;
    source.type = target.type = kTransposeKey;
    target.newKey = 9;
    // The source is changed by this call too. Its newKey was not set above, yet it ends up with
    // the folded value 9 - 12 = -3.
    target.ComputeInterval(source, kMoveClosest, 9);
    EXPECT_EQ(target.newKey, -3);
    EXPECT_EQ(source.newKey, -3);
}

TEST(TransposeInterval, ChangePitchStepTable)
{
    // Indexed by half steps, 0 to 12. One half step keeps the letter, so C becomes C sharp; three
    // give two steps, as C to E flat; six give three steps, as C to F sharp. Downward moves mirror
    // the table with both signs turned.
    const int steps[13] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};
    for (int a = 0; a <= 12; ++a) {
        EXPECT_EQ(PitchInterval(a).semitones, a);
        EXPECT_EQ(PitchInterval(a).steps, steps[a]) << a;
        EXPECT_EQ(PitchInterval(-a).semitones, -a);
        EXPECT_EQ(PitchInterval(-a).steps, -steps[a]) << -a;
    }
}

TEST(TransposeInterval, ClefChangesWithOctaves)
{
    struct Case {
        int from, to, octaves, semitones, steps;
    };
    // Semitones are 12 times the octaves, and steps are the distance between the two clefs plus 7
    // per octave. From clef 1 to 2 the distance is 12, so one octave more gives 12 + 7 = 19 steps.
    // Without octaves the sound stays the same and only the staff position moves.
    const Case cases[] = {
        {1, 2, 0, 0, 12},  {1, 2, 1, 12, 19}, {2, 1, -1, -12, -19}, {1, 4, 0, 0, 6},
        {4, 5, 0, 0, 2},   {1, 9, 2, 24, 33}, {6, 1, 0, 0, 7},      {3, 8, -2, -24, -13},
        // Kinds outside the table count as offset 0.
        {0, 2, 0, 0, 12},  {12, 1, 0, 0, 0},  {1, -5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Interval got = ClefInterval(c.from, c.to, c.octaves);
        EXPECT_EQ(got.semitones, c.semitones) << c.from << " to " << c.to;
        EXPECT_EQ(got.steps, c.steps) << c.from << " to " << c.to;
    }
}

TEST(TransposeState, PitchOfPositionsUnderClefs)
{
    TransposeState state;
    int pitch = 0;
    struct Case {
        int clef, position, pitch;
    };
    // The clef shifts the position before the pitch is looked up. Clef 2 lies 12 steps below clef
    // 1, so position 128 drops from E4 to G2, which is 43. These are the same distances as in the
    // clef intervals, and clefs 0 and 11 again read like clef 1.
    const Case cases[] = {{1, kE4, 64}, {1, kC4, 60}, {2, 128, 43}, {4, 128, 53}, {7, 128, 52},
                          {6, 128, 76}, {11, kE4, 64}, {0, kE4, 64}};
    for (const Case& c : cases) {
        state.clef = c.clef;
        ASSERT_TRUE(state.Pitch(c.position, pitch));
        EXPECT_EQ(pitch, c.pitch) << "clef " << c.clef;
    }
    // Index 0 and 79 are the table's ends; one step beyond either is refused.
    state.clef = 1;
    // Under clef 1 the table index is the position minus 91, counted in letters from C at pitch 0.
    // E4 is 128 - 91 = 37, five octaves and two letters, hence 60 + 4 = 64.
    EXPECT_TRUE(state.Pitch(91, pitch));
    EXPECT_EQ(pitch, 0);
    EXPECT_TRUE(state.Pitch(91 + 79, pitch));
    EXPECT_FALSE(state.Pitch(90, pitch));
    EXPECT_FALSE(state.Pitch(91 + 80, pitch));
    // Positions are 64 bits wide, and the range check has to hold for values far beyond what an
    // index could carry.
    EXPECT_FALSE(state.Pitch(INT64_MAX / 2, pitch));
}

TEST(TransposeState, KeyAccidentalsFillTenOctaves)
{
    TransposeState state;
    state.key = 2;
    state.ResetAccidentals();
    // The index is seven times the octave plus the letter, with C as 0 and B as 6. The signature
    // is repeated in octaves 0 to 9.
    EXPECT_EQ(state.AccidentalAt(3), 1);      // F sharp
    EXPECT_EQ(state.AccidentalAt(0), 1);      // C sharp
    EXPECT_EQ(state.AccidentalAt(4), 0);      // G
    EXPECT_EQ(state.AccidentalAt(63 + 3), 1); // octave 9
    EXPECT_EQ(state.AccidentalAt(70 + 3), 0); // beyond octave 9
    state.key = -3;
    state.ResetAccidentals();
    // Three flats are B, E and A, letters 6, 2 and 5. D and C stay natural.
    EXPECT_EQ(state.AccidentalAt(6), -1);
    EXPECT_EQ(state.AccidentalAt(2), -1);
    EXPECT_EQ(state.AccidentalAt(5), -1);
    EXPECT_EQ(state.AccidentalAt(1), 0);
    EXPECT_EQ(state.AccidentalAt(0), 0);
    // A damaged key is folded first: 15 sharps are 3.
    state.key = 15;
    state.ResetAccidentals();
    // G is the third sharp and D the fourth, so a sharp G beside a plain D shows exactly three
    // sharps in force.
    EXPECT_EQ(state.AccidentalAt(4), 1);
    EXPECT_EQ(state.AccidentalAt(1), 0);
}

TEST(TransposeKeys, FoldAndNames)
{
    struct Case {
        int64_t key;
        int folded;
    };
    // Folding takes away or adds twelve fifths only until the key first lies within -7 to 7. So 19
    // stops at 7 and does not go on to -5, while 20 passes through 8 and ends at -4. Keys already
    // in range stay as they are, even where an enharmonic key has fewer signs.
    const Case cases[] = {{0, 0},   {7, 7},   {-7, -7}, {8, -4},  {9, -3},   {19, 7},
                          {20, -4}, {-8, 4},  {-19, -7}, {-20, 4}, {INT_MAX, FoldKey(INT_MAX)}};
    for (const Case& c : cases)
        EXPECT_EQ(FoldKey(c.key), c.folded) << c.key;
    for (int64_t key : {int64_t{INT_MAX}, int64_t{INT_MIN}, int64_t{1} << 40})
        EXPECT_TRUE(FoldKey(key) >= -7 && FoldKey(key) <= 7);
    // Both names belong to the same signature, so the argument is the number of sharps or flats
    // and not the tonic: -3 is E flat major but C minor.
    EXPECT_EQ(MajorKeyName(-7), "Cb");
    EXPECT_EQ(MinorKeyName(-7), "Ab");
    EXPECT_EQ(MajorKeyName(0), "C");
    EXPECT_EQ(MinorKeyName(0), "A");
    EXPECT_EQ(MajorKeyName(7), "C#");
    EXPECT_EQ(MinorKeyName(7), "A#");
    EXPECT_EQ(MajorKeyName(2), "D");
    EXPECT_EQ(MinorKeyName(-3), "C");
}

TEST(TransposeSpelling, ChangePitchSpellings)
{
    struct Case {
        int halfSteps, position, strategy, outPosition, outAccidental;
    };
    // In the results 128 is a sharp, 32 a flat, 8 a natural and 0 no sign. E4 is 64, and one half
    // step up wants 65 with no change of letter. Keeping the line needs E sharp; linking to the
    // key moves to position 129, where F already sounds 65 without a sign.
    const Case cases[] = {
        {1, kC4, kLinkAccidentalsToKey, kC4, 128},  // C to C sharp on the same line
        {6, kC4, kLinkAccidentalsToKey, kF4, 128},  // C to F sharp
        {-3, kC4, kLinkAccidentalsToKey, kA3, 0},   // C down to A
        {1, kE4, kLinkAccidentalsToKey, kF4, 0},    // E sharp written F
        {1, kE4, kKeepLineSpace, kE4, 128},         // E sharp kept on its line
        {-1, kF4, kLinkAccidentalsToKey, kE4, 0},   // F flat written E
        {-1, kF4, kKeepLineSpace, kF4, 32},
        {0, kF4, kKeepLineSpace, kF4, 0},
    };
    for (const Case& c : cases) {
        // Each case needs its own pair, because an accidental written by one move would stay in
        // force and could suppress the sign in the next.
        Pair pair(c.halfSteps);
        const TransposeState::Result result = pair.Move(c.position, 0, c.strategy);
        EXPECT_EQ(result.position, c.outPosition) << c.halfSteps << " from " << c.position;
        EXPECT_EQ(result.accidental, c.outAccidental) << c.halfSteps << " from " << c.position;
    }
}

TEST(TransposeSpelling, SharpInAFlatKeyBecomesFlat)
{
    Pair linked(1, -1);
    // C5 is 72 and the target 73. In F major, with one flat, the linked strategy prefers D flat,
    // one position higher, to C sharp on the same line.
    const TransposeState::Result flat = linked.Move(kC5, 0, kLinkAccidentalsToKey);
    EXPECT_EQ(flat.position, kC5 + 1);
    EXPECT_EQ(flat.accidental, 32);
    // A new pair, so the D flat just written is not remembered when the other strategy is tried.
    Pair kept(1, -1);
    const TransposeState::Result sharp = kept.Move(kC5, 0, kKeepLineSpace);
    EXPECT_EQ(sharp.position, kC5);
    EXPECT_EQ(sharp.accidental, 128);
    // In a sharp key the sharp stays.
    Pair sharpKey(1, 2);
    // In D major G4 goes from 67 to 68 and is written G sharp, not A flat.
    EXPECT_EQ(sharpKey.Move(kF4 + 1, 0, kLinkAccidentalsToKey).accidental, 128);
}

TEST(TransposeSpelling, AccidentalsHoldThroughTheMeasure)
{
    Pair pair(2);
    // F sharp (explicit) up a whole step: G sharp; the later F of the bar is
    // sharp too and gives G sharp without a second sign.
    const TransposeState::Result first = pair.Move(kF4, 128, kKeepLineSpace);
    EXPECT_EQ(first.position, kF4 + 1);
    EXPECT_EQ(first.accidental, 128);
    // No sign is passed, yet the source still holds F sharp from the first note, so 66 + 2 = 68 is
    // G sharp again. The target already has that G sharp in force and writes nothing.
    const TransposeState::Result second = pair.Move(kF4, 0, kKeepLineSpace);
    EXPECT_EQ(second.position, kF4 + 1);
    EXPECT_EQ(second.accidental, 0);
    // An explicit natural cancels: G natural needs its sign again.
    const TransposeState::Result third = pair.Move(kF4, 8, kKeepLineSpace);
    EXPECT_EQ(third.position, kF4 + 1);
    // The source is now at F natural, 65, and the goal is 67. The target still has G sharp in
    // force, so a natural must be written to cancel it.
    EXPECT_EQ(third.accidental, 8);
    // A courtesy sign (bit 0x04) is not explicit and changes nothing.
    const TransposeState::Result fourth = pair.Move(kF4, 128 | 0x04, kKeepLineSpace);
    // Had the courtesy sharp counted, the result would be G sharp with a sign of its own. The F
    // stays natural from the previous move, and G natural is already in force.
    EXPECT_EQ(fourth.accidental, 0);
}

TEST(TransposeSpelling, NotesKeptInANewKeyGetNaturals)
{
    TransposeState source, target;
    source.type = target.type = kTransposeKey;
    source.key = 0;
    target.key = 2;
    // kMoveNone gives an interval of zero, so the notes keep their pitch and only the signature
    // they are read against changes. F natural under two sharps therefore needs a written natural.
    target.ComputeInterval(source, kMoveNone, 2);
    source.ResetAccidentals();
    target.ResetAccidentals();
    TransposeState::Result result;
    ASSERT_TRUE(target.TransposePosition(source, kF4, 0, kLinkAccidentalsToKey, result));
    EXPECT_EQ(result.position, kF4);
    EXPECT_EQ(result.accidental, 8);
    // The natural holds for the next F.
    ASSERT_TRUE(target.TransposePosition(source, kF4, 0, kLinkAccidentalsToKey, result));
    EXPECT_EQ(result.accidental, 0);
}

TEST(TransposeSpelling, FarTargetsKeepTheLastCandidate)
{
    Pair pair(0);
    // Set by hand to an interval whose parts do not fit together: the pitch should rise 40
    // semitones from 64 to 104, but the letter should not move.
    pair.target.semitones = 40;
    pair.target.steps = 0;
    TransposeState::Result result;
    ASSERT_TRUE(pair.target.TransposePosition(pair.source, kE4, 0, kLinkAccidentalsToKey, result));
    // No spelling near the E line reaches 104. The move still returns true, with a position twelve
    // steps up, which sounds 84, and no accidental, so success does not promise the exact pitch.
    EXPECT_EQ(result.position, kE4 + 12);
    EXPECT_EQ(result.accidental, 0);
}

TEST(TransposeSpelling, PositionsOutsideTheTableFail)
{
    Pair pair(12);
    TransposeState::Result result{7, 7};
    // Source outside: nothing written.
    EXPECT_FALSE(pair.target.TransposePosition(pair.source, 90, 128, kKeepLineSpace, result));
    EXPECT_FALSE(pair.target.TransposePosition(pair.source, -100000, 0, kKeepLineSpace, result));
    EXPECT_FALSE(pair.target.TransposePosition(pair.source, INT64_MIN / 4, 0, kKeepLineSpace, result));
    // Target outside: the highest source position an octave up.
    EXPECT_FALSE(pair.target.TransposePosition(pair.source, 91 + 79, 0, kKeepLineSpace, result));
    // The result still holds its starting value: a failed move leaves the position alone, whether
    // the source or the target was out of range. Here index 79 plus 7 steps would be 86, while 72
    // plus 7 lands exactly on the last entry.
    EXPECT_EQ(result.position, 7);
    // One octave below the top still fits.
    EXPECT_TRUE(pair.target.TransposePosition(pair.source, 91 + 72, 0, kKeepLineSpace, result));
}

TEST(TransposeSettingsTest, DefaultsSaveAndReload)
{
    CTempProfile profile;
    struct Services final : IApplicationSchemaServices {
        std::string GetPersonalFolderPath() const override { return "/tmp/"; }
        std::string FindDefaultVstInstrument() const override { return {}; }
        uint32_t GetNoteKeyCode(int) const override { return 0; }
        int DefaultVelocityOfDynamic(int) const override { return 64; }
    } services;
    // Declared after the services, so it is destroyed before them and anything the schema keeps
    // from them stays valid for its whole life.
    IPropertiesOwner app;
    DefineApplicationSchema(app, services);

    TransposeSettings settings;
    settings.Load(app);
    EXPECT_EQ(settings.type, kTransposeKey);
    EXPECT_EQ(settings.direction, kMoveClosest);
    EXPECT_EQ(settings.halfSteps, 0);
    EXPECT_EQ(settings.octaves, 0);
    EXPECT_EQ(settings.flags, 6u);
    EXPECT_EQ(settings.strategy, kLinkAccidentalsToKey);

    settings.type = kTransposePitch;
    settings.direction = kMoveDown;
    settings.halfSteps = -7;
    settings.octaves = 2;
    settings.flags = TransposeSettings::kMoveRests | TransposeSettings::kAskChord;
    settings.strategy = kKeepLineSpace;
    settings.Save(app);
    // A second object, so the values checked below must come from the store and not from the
    // settings that were saved.
    TransposeSettings again;
    again.Load(app);
    EXPECT_EQ(again.type, kTransposePitch);
    EXPECT_EQ(again.direction, kMoveDown);
    EXPECT_EQ(again.halfSteps, -7);
    EXPECT_EQ(again.octaves, 2);
    EXPECT_EQ(again.flags, TransposeSettings::kMoveRests | TransposeSettings::kAskChord);
    EXPECT_EQ(again.strategy, kKeepLineSpace);

    // A strategy of 2 reads as 1; stored ranges beyond the limits are clamped.
    app.SetSettingInt(TransposeSettings::kStrategySetting, 2);
    // These go straight into the store, past Save, so Load itself has to cope with bad values.
    app.SetSettingInt(TransposeSettings::kHalfStepsSetting, 13);
    app.SetSettingInt(TransposeSettings::kOctavesSetting, -3);
    app.SetSettingInt(TransposeSettings::kTypeSetting, 7);
    again.Load(app);
    // The object still held the earlier values before this Load. Half steps and octaves move to
    // the nearest limit, 13 to 12 and -3 to -2, but an unknown type falls back to the default,
    // kTransposeKey.
    EXPECT_EQ(again.strategy, kLinkAccidentalsToKey);
    EXPECT_EQ(again.halfSteps, 12);
    EXPECT_EQ(again.octaves, -2);
    EXPECT_EQ(again.type, kTransposeKey);
}

TEST(TransposeSettingsTest, ClampAtTheLimits)
{
    struct Case {
        int in, out;
    };
    // Half steps are limited to one octave either way, the same span as the step table for changes
    // of pitch. Each limit is tried at its value and one beyond.
    for (const Case& c : {Case{-13, -12}, Case{-12, -12}, Case{12, 12}, Case{13, 12}, Case{0, 0}}) {
        TransposeSettings s;
        s.halfSteps = c.in;
        s.Clamp();
        EXPECT_EQ(s.halfSteps, c.out);
    }
    for (const Case& c : {Case{-3, -2}, Case{-2, -2}, Case{2, 2}, Case{3, 2}}) {
        TransposeSettings s;
        s.octaves = c.in;
        s.Clamp();
        EXPECT_EQ(s.octaves, c.out);
    }
}

TEST(TransposeSheetRules, TypeEnables)
{
    struct Case {
        int type;
        bool moveNotes;
        TransposeTypeEnables out;
    };
    // The expected enables are filled by position, so reordering the members of
    // TransposeTypeEnables would change what each row means. The two key rows differ only in
    // whether notes are moved, which decides whether a direction can be chosen.
    const Case cases[] = {
        {kTransposeClef, true, {true, true, false, false, false}},
        {kTransposeKey, true, {true, false, true, true, false}},
        {kTransposeKey, false, {true, false, true, false, false}},
        {kTransposePitch, true, {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        const TransposeTypeEnables got = EnablesForType(c.type, c.moveNotes);
        EXPECT_EQ(got.keyNames, c.out.keyNames) << c.type;
        EXPECT_EQ(got.octaves, c.out.octaves) << c.type;
        EXPECT_EQ(got.moveNotes, c.out.moveNotes) << c.type;
        EXPECT_EQ(got.directions, c.out.directions) << c.type;
        EXPECT_EQ(got.halfSteps, c.out.halfSteps) << c.type;
    }
    // When notes are not moved the chosen direction is ignored. Otherwise the choices run closest,
    // up, down, and -1 counts as closest.
    EXPECT_EQ(DirectionOfControls(false, 1), kMoveNone);
    EXPECT_EQ(DirectionOfControls(true, 0), kMoveClosest);
    EXPECT_EQ(DirectionOfControls(true, 1), kMoveUp);
    EXPECT_EQ(DirectionOfControls(true, 2), kMoveDown);
    EXPECT_EQ(DirectionOfControls(true, -1), kMoveClosest);
}

TEST(TransposeSheetRules, ScrollModes)
{
    const TransposeScrollRange clef = ScrollRangeOf(kTransposeClef);
    EXPECT_EQ(clef.minimum, 1);
    EXPECT_EQ(clef.maximum, 9);
    const TransposeScrollRange key = ScrollRangeOf(kTransposeKey);
    EXPECT_EQ(key.minimum, -7);
    EXPECT_EQ(key.maximum, 7);
    // Key mode is reversed: D major (2) sits at -2; down goes to flats.
    EXPECT_EQ(ScrollPositionOf(kTransposeKey, 2), -2);
    // The reversal is a plain change of sign, so it works the same both ways and the range of -7
    // to 7 stays symmetrical.
    EXPECT_EQ(ValueOfScrollPosition(kTransposeKey, 3), -3);
    EXPECT_EQ(ScrollPositionOf(kTransposeClef, 4), 4);
    // A value outside the range is put at the nearest end, here 12 at 9.
    EXPECT_EQ(ScrollPositionOf(kTransposeClef, 12), 9);
    EXPECT_EQ(ScrollLine(key, 7, 1), 7);
    EXPECT_EQ(ScrollLine(key, 6, 1), 7);
    EXPECT_EQ(ScrollLine(clef, 1, -1), 1);
    // Page moves: to the middle, from the middle on to the end.
    EXPECT_EQ(ScrollPageUp(key, 5), 0);
    // A page never passes the middle in one move: from 5 it stops at 0, and from 0 or beyond it
    // goes to the end. The middle is that of the range, so for clefs it is (1 + 9) / 2 = 5.
    EXPECT_EQ(ScrollPageUp(key, 0), -7);
    EXPECT_EQ(ScrollPageUp(key, -3), -7);
    EXPECT_EQ(ScrollPageDown(key, -5), 0);
    EXPECT_EQ(ScrollPageDown(key, 0), 7);
    EXPECT_EQ(ScrollPageDown(key, 3), 7);
    EXPECT_EQ(ScrollPageUp(clef, 9), 5);
    EXPECT_EQ(ScrollPageDown(clef, 1), 5);
}

TEST(TransposeSheetRules, TypesRememberTheirChoices)
{
    TransposeTypeMemory memory(3, 1, 0);
    EXPECT_EQ(memory.StaffChoiceFor(kTransposeClef), 3);
    EXPECT_EQ(memory.StaffChoiceFor(kTransposeKey), 0);
    EXPECT_EQ(memory.StaffChoiceFor(kTransposePitch), 0);
    // Leave takes the type being left, then its value and its staff choice. The checks come after
    // all three calls, so one type overwriting another would show.
    memory.Leave(kTransposeKey, -4, 2);
    memory.Leave(kTransposeClef, 5, 1);
    memory.Leave(kTransposePitch, 9, 4);
    EXPECT_EQ(memory.ValueFor(kTransposeKey), -4);
    EXPECT_EQ(memory.StaffChoiceFor(kTransposeKey), 2);
    EXPECT_EQ(memory.ValueFor(kTransposeClef), 5);
    EXPECT_EQ(memory.StaffChoiceFor(kTransposeClef), 1);
    // The staff choice of 4 passed when leaving kTransposePitch is not kept; that type answers 0
    // before and after.
    EXPECT_EQ(memory.StaffChoiceFor(kTransposePitch), 0);
}

TEST(TransposeSheetRules, LimitsPage)
{
    EXPECT_FALSE(EnablesForRange(0, false, 0, kTransposeKey).measureNumbers);
    EXPECT_TRUE(EnablesForRange(2, false, 0, kTransposeKey).measureNumbers);
    EXPECT_FALSE(EnablesForRange(0, false, 0, kTransposeKey).selectedArea);
    EXPECT_TRUE(EnablesForRange(0, true, 0, kTransposeKey).selectedArea);
    // Range 1 turns the staff choice off and range 2 turns it on, with the other arguments
    // unchanged.
    EXPECT_FALSE(EnablesForRange(1, true, 0, kTransposeKey).staffChoice);
    EXPECT_TRUE(EnablesForRange(2, true, 0, kTransposeKey).staffChoice);
    EXPECT_TRUE(EnablesForRange(0, false, 1, kTransposePitch).voiceChoice);
    EXPECT_FALSE(EnablesForRange(0, false, 0, kTransposePitch).voiceChoice);
    // The voice choice needs both a nonzero third argument and kTransposePitch; either one alone
    // leaves it off.
    EXPECT_FALSE(EnablesForRange(0, false, 1, kTransposeKey).voiceChoice);
    // Measure numbers 3 to 10: a cut-off at each end and a step either side.
    EXPECT_TRUE(MeasureRangeAccepted(3, 10, 3, 10));
    EXPECT_FALSE(MeasureRangeAccepted(2, 10, 3, 10));
    // First and last may be equal, which selects a single measure. A reversed pair such as 5 to 4
    // is refused even though both numbers exist.
    EXPECT_TRUE(MeasureRangeAccepted(4, 4, 3, 10));
    EXPECT_FALSE(MeasureRangeAccepted(5, 4, 3, 10));
    EXPECT_FALSE(MeasureRangeAccepted(3, 11, 3, 10));
    EXPECT_FALSE(MeasureRangeAccepted(11, 11, 3, 10));
}
