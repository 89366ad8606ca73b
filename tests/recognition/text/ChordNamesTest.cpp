// Chord names read into chord records.

#include <gtest/gtest.h>

#include <string>

#include "recognition/text/ChordNames.h"
#include "score/symbols/GuitarChord.h"
#include "score/records/GuitarChunkData.h"

// Roots and basses are coded as the letter's place from C = 1 to B = 7, plus 0x40 for a sharp or
// 0x80 for a flat; a bass of 0 means none. So "D/F#" gives root 2 and bass 4 + 0x40.
TEST(ChordNames, NamesReadIntoTheRecordsNameFields)
{
    struct Case {
        const char* text;
        bool parsed;
        int root;
        int bass;
        const char* quality;
        const char* extension;
        const char* alteration;
    };
    // The rows also fix how much misreading is forgiven: a missing bracket is supplied on either
    // side, "l" in "Cl3" counts as 1, and "%" after the root as a flat. One stray character after
    // "G7" is dropped, but two refuse the name, as does one after a bass.
    const Case cases[] = {
        {"C", true, 1, 0, "", "", ""},
        {"c7", true, 1, 0, "", "7", ""},
        {"F#m7(b5)", true, 4 + 0x40, 0, "m", "7", "(b5)"},
        {"F#m7b5)", true, 4 + 0x40, 0, "m", "7", "(b5)"},
        {"F#m7(b5", true, 4 + 0x40, 0, "m", "7", "(b5)"},
        {"Bbmaj7", true, 7 + 0x80, 0, "M", "7", ""},
        {"Eb/G", true, 3 + 0x80, 5, "", "", ""},
        {"D/F#", true, 2, 4 + 0x40, "", "", ""},
        {"G7x", true, 5, 0, "", "7", ""},
        {"G7xy", false, 5, 0, "", "7", ""},
        {"G/Bx", false, 5, 7, "", "", ""},
        {"Csus", true, 1, 0, "", "", "sus"},
        {"H7", false, 0, 0, "", "", ""},
        {"", false, 0, 0, "", "", ""},
        {"Cl3", true, 1, 0, "", "13", ""},
        {"Amin", true, 6, 0, "m", "", ""},
        {"Co7", true, 1, 0, "dim", "7", ""},
        {"C+", true, 1, 0, "aug", "", ""},
        {"A%", true, 6 + 0x80, 0, "", "", ""},
        {"Dm(add9)", true, 2, 0, "m", "", "(add9)"},
        {"E7(#)", true, 3, 0, "", "7", "#"},
        {"Am7/c", true, 6, 1, "m", "7", ""},
        // A worn "j" whose tail is gone reads "i".
        {"Bmai7", true, 7, 0, "M", "7", ""},
        {"Ebmai9", true, 3 + 0x80, 0, "M", "9", ""},
        // An unread glyph between "m" and "j" is the "a"; elsewhere it is no letter of the name.
        {"Dm*j7", true, 2, 0, "M", "7", ""},
        {"Dm*7", false, 0, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        CGuitarChunkData chord = ClearedChordData();
        EXPECT_EQ(ParseChordName(c.text, chord), c.parsed) << c.text;
        // A refused name is compared by the return value alone, so the other columns of such a row
        // are not checked.
        if (!c.parsed)
            continue;
        EXPECT_EQ(chord.root, c.root) << c.text;
        EXPECT_EQ(chord.bass, c.bass) << c.text;
        EXPECT_STREQ(chord.quality.data(), c.quality) << c.text;
        EXPECT_STREQ(chord.extension.data(), c.extension) << c.text;
        EXPECT_STREQ(chord.addition.data(), c.alteration) << c.text;
    }
}
