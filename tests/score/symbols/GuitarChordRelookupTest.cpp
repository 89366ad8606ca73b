// A chord symbol's diagram looked up again after its name changed: the
// library's primary variant, nothing without an entry, the editor when asked.

#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/records/ChordLibrary.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/GuitarChordEditor.h"

namespace {

// Starts from cleared data and sets just the fields the lookup tests need. The first string's
// value differs between entries and serves to tell which diagram was copied into the chord.
CGuitarChunkData Entry(uint8_t root, uint16_t firstString, uint8_t baseFret)
{
    CGuitarChunkData data = ClearedChordData();
    data.root = root;
    data.strings[0] = firstString;
    data.baseFret = baseFret;
    return data;
}

} // namespace

TEST(GuitarChordRelookup, TakesThePrimaryVariantOfTheLabel)
{
    CSymbolFixture grid;
    CGuitarChordChunk* chord = InsertGuitarChord(*grid.Measure(0, 0), grid.doc.NewObjectId(), 100);
    ASSERT_NE(chord, nullptr);
    chord->SetChord(5, 0, nullptr, nullptr, nullptr); // G, the old diagram
    CGuchLibrary library;
    library.Append(Entry(1, 0x13, 1));           // C
    library.Append(Entry(5, 0x12, 3));           // G, a variant
    // The 0x80 bit in the base fret marks the primary variant. It is appended last on purpose: a
    // search that stopped at the first entry with root 5 would return the one holding 0x12.
    const int primary = library.Append(Entry(5, 0x15, 0x80 | 2)); // G, primary
    grid.Act([&](CEditTransaction* t) { EXPECT_EQ(chord->RelookupDiagram(t, false, &library), primary); });
    EXPECT_EQ(chord->GetData().strings[0], 0x15);
    EXPECT_EQ(chord->GetData().root, 5);
    // Undo has to bring back the whole old diagram, whose first string was 0, and not only the
    // chord's name.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(chord->GetData().strings[0], 0);
}

TEST(GuitarChordRelookup, WithoutAnEntryAsksOnlyWhenTold)
{
    CSymbolFixture grid;
    CGuitarChordChunk* chord = InsertGuitarChord(*grid.Measure(0, 0), grid.doc.NewObjectId(), 100);
    chord->SetChord(2 | 0x80, 0, nullptr, nullptr, nullptr); // D flat: not in the library
    const CGuitarChunkData before = chord->GetData();
    CGuchLibrary library;
    library.Append(Entry(1, 0x13, 1));
    int asked = 0;
    const GuitarChordEditor previous = SetGuitarChordEditor([&](CGuitarChordChunk& edited, IPropertiesOwner*, int) {
        ++asked;
        edited.SetStringFret(0, 4, 0);
        return GuitarChordEditResult{true, 7};
    });
    // With the flag off, a failed lookup returns -1 and leaves the old diagram alone. With it on,
    // the value returned by the editor, 7, is passed through as the result.
    grid.Act([&](CEditTransaction* t) { EXPECT_EQ(chord->RelookupDiagram(t, false, &library), -1); });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(chord->GetData(), before);
    grid.Act([&](CEditTransaction* t) { EXPECT_EQ(chord->RelookupDiagram(t, true, &library), 7); });
    EXPECT_EQ(asked, 1);
    EXPECT_NE(chord->GetData(), before);
    // Must happen before the test ends, because the installed lambda refers to the local counter.
    SetGuitarChordEditor(previous);
}
