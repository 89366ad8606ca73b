// Program names in the name sets.

#include <gtest/gtest.h>

#include "score/records/InstrumentNames.h"

TEST(InstrumentNames, ProgramsAreNamedByTheirSet)
{
    struct Case {
        const char* name;
        int program;
        int set;
        const char* text;
    };
    // Programs count from 0 and the number texts from 1, so program 127 reads " - 128 - ". Sets 7
    // to 9 treat the program as a drum key, while the custom drum set 11 gives numbers here.
    const Case cases[] = {
        {"General MIDI first", 0, 0, "Grand Piano"},
        {"General MIDI last", 127, 0, "Gun Shot"},
        {"MT-32", 3, 1, "Elec Piano 1"},
        {"Roland GS shows General MIDI", 40, 2, "Violin"},
        {"Yamaha XG shows General MIDI", 73, 3, "Flute"},
        {"numeric set", 0, 4, " - 1 - "},
        {"drum-less set", 127, 6, " - 128 - "},
        {"drum set names key 35", 35, 7, "Acou Bass Drum"},
        {"drum set names key 81", 81, 8, "Open Triangle"},
        {"drum set has no key 82", 82, 9, " - 83 - "},
        {"custom drums name nothing here", 10, 11, " - 11 - "},
        {"no such set", 5, 12, " - 6 - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetInstrumentName(c.program, c.set), c.text);
    }
}

TEST(InstrumentNames, TheCustomSetAnswersItsOwnTextsEvenEmpty)
{
    SetCustomInstrumentName(7, "Cembalo");
    EXPECT_EQ(GetInstrumentName(7, kCustomInstrumentNameSet), "Cembalo");
    EXPECT_EQ(GetInstrumentName(8, kCustomInstrumentNameSet), "");
    // Index 128 is past the end: the set call is ignored, and the custom set answers with an empty
    // text, not a number.
    SetCustomInstrumentName(128, "out of range");
    EXPECT_EQ(GetInstrumentName(128, kCustomInstrumentNameSet), "");
    // Nothing resets the shared list after this test, so the entry is emptied by hand.
    SetCustomInstrumentName(7, "");
}
