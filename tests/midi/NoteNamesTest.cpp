#include <gtest/gtest.h>

#include <limits>

#include "midi/NoteNames.h"

namespace {

struct NameCase {
    int key;
    int kind;
    int count;
    int octave;
    int step;
    int accidental;
};

TEST(NoteNames, KeysNamedInTheirKeySignature)
{
    const NameCase cases[] = {
        {60, 0, 0, 5, 0, 0},     // C
        {61, 0, 0, 5, 1, 32},    // D flat
        {61, 128, 1, 5, 0, 128}, // C sharp
        {60, 128, 4, 4, 6, 128}, // B sharp, an octave lower
        {71, 32, 7, 6, 0, 32},   // C flat, an octave higher
        {65, 128, 3, 5, 2, 128}, // E sharp
        {67, 32, 6, 5, 5, 48},   // A double flat
        {70, 32, 1, 5, 6, 32},   // B flat of the key
        {62, 128, 6, 5, 0, 192}, // C double sharp
        {61, 64, 3, 5, 1, 32},   // another kind names as in C major
        {61, 128, 12, 5, 0, 128},// counts above 7 act as 7
    };
    for (const NameCase& c : cases) {
        const MidiKeyName name = NameMidiKey(c.key, c.kind, c.count);
        EXPECT_EQ(name.octave, c.octave) << c.key << " " << c.kind << " " << c.count;
        EXPECT_EQ(name.step, c.step) << c.key << " " << c.kind << " " << c.count;
        EXPECT_EQ(name.accidental, c.accidental) << c.key << " " << c.kind << " " << c.count;
    }
}

TEST(NoteNames, KeysOutsideTheMidiRangeStayInsideTheTable)
{
    const MidiKeyName low = NameMidiKey(-1, 0, 0);
    EXPECT_EQ(low.octave, -1);
    EXPECT_EQ(low.step, 6);
    int octave = 0;
    int degree = 0;
    int accidental = -1;
    SpellPitchInKey(1000, 32, -5, octave, degree, accidental);
    EXPECT_EQ(octave, 83);
    // 1000 is E of octave 83; a negative count is no key signature.
    EXPECT_EQ(degree, 2);
    EXPECT_EQ(accidental, 0);
}

TEST(NoteNames, TheLowestIntKeyIsNamedWithoutLeavingTheIntRange)
{
    // INT_MIN is 4 above a multiple of 12: an E.
    const MidiKeyName lowest = NameMidiKey(std::numeric_limits<int>::min(), 0, 0);
    EXPECT_EQ(lowest.step, 2);
    EXPECT_EQ(lowest.accidental, 0);
    EXPECT_EQ(lowest.octave, -178956971);
}

} // namespace
