// The guitar-chord library's files and label look-ups.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dialogs/palettes/ChordLibrary.h"

namespace {

// Builds a record from the parts of its label. The first string's value takes no part in the
// label; it makes records differ in their other data.
CGuitarChunkData Chord(uint8_t root, const char* quality, const char* extension = "", uint16_t firstString = 0) {
    CGuitarChunkData c;
    c.root = root;
    // Copies at most one character less than the array holds, which leaves the last byte as the
    // record set it up, for the terminating zero.
    std::strncpy(c.quality.data(), quality, c.quality.size() - 1);
    std::strncpy(c.extension.data(), extension, c.extension.size() - 1);
    c.stringsAndFrets = 0x65;
    c.strings[0] = firstString;
    return c;
}

// A library file of the version with its records (older versions: 14 bytes before each).
std::filesystem::path WriteLibrary(const char* name, uint32_t version, const std::vector<CGuitarChunkData>& chords,
                                   uint32_t count) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary);
    // The header is 12 bytes: the tag, the version and the count, 4 bytes each. The count comes
    // from the caller and not from the vector, so a test can claim more records than it writes.
    out.write("glib", 4);
    out.write(reinterpret_cast<const char*>(&version), 4);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const CGuitarChunkData& c : chords) {
        if (version < 3) out.write("..............", 14);
        out.write(reinterpret_cast<const char*>(&c), sizeof c);
    }
    // The stream is closed on return, so the file is complete before ReadFile opens it.
    return path;
}

TEST(ChordLibrary, ReadsCurrentAndOlderFilesAndRefusesDamagedOnes) {
    const std::vector<CGuitarChunkData> chords{Chord(1, ""), Chord(1, "m", "7", 0x12), Chord(5, "", "7")};
    for (uint32_t version : {3u, 2u, 0u}) {
        CGuchLibrary library;
        ASSERT_EQ(library.ReadFile(WriteLibrary("melvora-chords.gcl", version, chords, 3)), 3) << version;
        CGuitarChunkData got;
        // Record 1 has a quality, an extension and a first string, so reading from a wrong offset,
        // such as not skipping the 14 bytes, would show in the comparison.
        EXPECT_EQ(library.GetChordData(1, got), 1);
        EXPECT_EQ(got, chords[1]);
        // Three records have the indexes 0 to 2, so 3 and -1 are the nearest values outside.
        EXPECT_EQ(library.GetChordData(3, got), -1);
        EXPECT_EQ(library.GetChordData(-1, got), -1);
    }
    CGuchLibrary library;
    // A good file is loaded first, so the count of 3 at the end shows that the three refused reads
    // left the library alone.
    EXPECT_EQ(library.ReadFile(WriteLibrary("melvora-chords.gcl", 3, chords, 3)), 3);
    // A count beyond the data, an unknown version, a missing file: refused, the library kept.
    EXPECT_EQ(library.ReadFile(WriteLibrary("melvora-cut.gcl", 3, chords, 4)), -1);
    EXPECT_EQ(library.ReadFile(WriteLibrary("melvora-v4.gcl", 4, chords, 3)), -1);
    EXPECT_EQ(library.ReadFile(std::filesystem::temp_directory_path() / "melvora-none.gcl"), -1);
    EXPECT_EQ(library.Count(), 3);
    const auto empty = std::filesystem::temp_directory_path() / "melvora-empty-folder";
    std::filesystem::create_directories(empty);
    // Neither folder holds a library, so the default cannot be found.
    EXPECT_EQ(CGuchLibrary().LoadDefault(empty, empty), -1);
}

TEST(ChordLibrary, LabelsCompareByRootQualityExtensionAndBass) {
    CGuchLibrary library;
    const std::vector<CGuitarChunkData> chords{Chord(1, "maj"), Chord(1, "min", "7"), Chord(1 | 0x40, "")};
    ASSERT_EQ(library.ReadFile(WriteLibrary("melvora-labels.gcl", 3, chords, 3)), 3);
    EXPECT_EQ(library.FindChord(Chord(1, "")), 0);        // a plain triad written either way
    EXPECT_EQ(library.FindChord(Chord(1, "mi", "7")), 1);  // quality in its long form
    // The only minor entry also has the extension 7, and a label must match in every part.
    EXPECT_EQ(library.FindChord(Chord(1, "m")), -1);
    EXPECT_EQ(library.FindChord(Chord(1 | 0x40, "")), 2);
    // With 1 as the second argument the match at entry 0 no longer counts, and no later entry
    // fits.
    EXPECT_EQ(library.FindChord(Chord(1, ""), 1), -1);
    // The sharp's flag makes the root byte 0x41, which is above 7, so the higher natural still
    // comes first. In the same way 0x41 comes before 0x81.
    EXPECT_LT(CompareChordLabels(Chord(7, ""), Chord(1 | 0x40, "")), 0);  // naturals before sharps
    EXPECT_LT(CompareChordLabels(Chord(1 | 0x40, ""), Chord(1 | 0x80, "")), 0);
    // "maj" equals an empty quality only in a plain triad. With a 7 the two are different chords,
    // a seventh and a major seventh.
    EXPECT_NE(CompareChordLabels(Chord(1, "", "7"), Chord(1, "maj", "7")), 0);
}

}  // namespace
