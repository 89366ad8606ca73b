// The guitar-chord library: labels and their order, variants, library files
// (current, older, damaged), the packed defaults and the user's library.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "score/records/ChordLabels.h"
#include "score/records/ChordLibrary.h"

namespace {

namespace fs = std::filesystem;

// Builds a record for a 6-string, 5-row diagram. The low bits of root are the note, 1 for C to 7
// for B, with 0x40 for sharp and 0x80 for flat. In position, 0x80 marks the primary variant and
// the rest is the fret.
CGuitarChunkData Chord(uint8_t root, const char* quality, const char* extension = "", const char* addition = "",
                       uint16_t firstString = 0, uint8_t position = 1) {
    CGuitarChunkData c;
    c.root = root;
    // Copying at most size - 1 characters leaves the field's last byte alone, so longer texts are
    // cut: "minor" would become "min" in the 4-byte quality.
    std::strncpy(c.quality.data(), quality, c.quality.size() - 1);
    std::strncpy(c.extension.data(), extension, c.extension.size() - 1);
    std::strncpy(c.addition.data(), addition, c.addition.size() - 1);
    c.stringsAndFrets = 0x65;
    c.baseFret = position;
    c.strings[0] = firstString;
    return c;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    // Lowest byte first, so 3 is written as 03 00 00 00 on any machine.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// A library file of the version with its records (older versions: 14 bytes before each).
std::vector<uint8_t> LibraryBytes(uint32_t version, const std::vector<CGuitarChunkData>& chords, uint32_t count,
                                  const char* magic = "glib") {
    // magic must have at least four characters. count is passed separately from chords, so a test
    // can write a header that disagrees with the records behind it.
    std::vector<uint8_t> bytes(magic, magic + 4);
    PutU32(bytes, version);
    PutU32(bytes, count);
    for (const CGuitarChunkData& c : chords) {
        // The dots are not zero, so a reader that failed to skip them would show them in the
        // record.
        if (version < 3) bytes.insert(bytes.end(), 14, '.');
        const auto* raw = reinterpret_cast<const uint8_t*>(&c);
        // Copies the record's memory as it is; the file layout is therefore the layout of the
        // struct.
        bytes.insert(bytes.end(), raw, raw + sizeof c);
    }
    return bytes;
}

std::string WriteLibrary(const CTempFolder& folder, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder.File(name);
    WriteFileBytes(path, bytes);
    return path;
}

std::vector<CGuitarChunkData> Records(const CGuchLibrary& library) { return library.Records(); }

// Each pair is compared in both directions, because a comparison used for sorting must give
// equality either way round.
TEST(ChordLibrary, LabelsCompareAsTheLibrarySays) {
    struct Case {
        const char* name;
        CGuitarChunkData a, b;
        bool equal;
    };
    // An empty quality equals "maj" only while extension and addition are both empty: C and Cmaj
    // match, but with a "7" or "(add9)" the spelling counts. "m", "mi" and "min" are one quality
    // throughout. Additions ignore case, whereas a trailing blank makes extensions differ.
    const Case cases[] = {
        {"plain triad written either way", Chord(1, ""), Chord(1, "maj"), true},
        {"maj 7 is not 7", Chord(1, "maj", "7"), Chord(1, "", "7"), false},
        {"empty and maj with an addition differ", Chord(1, "", "", "(add9)"), Chord(1, "maj", "", "(add9)"), false},
        {"m and mi", Chord(1, "m"), Chord(1, "mi"), true},
        {"mi and min", Chord(1, "mi"), Chord(1, "min"), true},
        {"m and maj", Chord(1, "m"), Chord(1, "maj"), false},
        {"additions without case", Chord(1, "", "", "(add9)"), Chord(1, "", "", "(ADD9)"), true},
        {"extensions with case and blanks", Chord(1, "", "7"), Chord(1, "", "7 "), false},
        {"sharp root", Chord(1, ""), Chord(1 | 0x40, ""), false},
        {"bass", Chord(1, ""), [] { auto c = Chord(1, ""); c.bass = 5; return c; }(), false},
        {"diagram does not count", Chord(1, "", "", "", 0x12), Chord(1, "", "", "", 0x13, 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareChordLabels(c.a, c.b) == 0, c.equal) << c.name;
        EXPECT_EQ(CompareChordLabels(c.b, c.a) == 0, c.equal) << c.name;
    }
}

// The accidental outranks the letter: naturals come first, then sharps, then flats, and letters
// are compared only within each group. Among variants of one label the primary flag outranks the
// diagram.
TEST(ChordLibrary, OrdersRootsNaturalsThenSharpsThenFlatsAndPrimaryVariantsFirst) {
    EXPECT_LT(CompareChordLabels(Chord(1, ""), Chord(2, "")), 0);         // C before D
    EXPECT_LT(CompareChordLabels(Chord(7, ""), Chord(1 | 0x40, "")), 0);  // B before C sharp
    EXPECT_LT(CompareChordLabels(Chord(7 | 0x40, ""), Chord(2 | 0x80, "")), 0);  // B sharp before D flat

    CGuchLibrary library;
    const CGuitarChunkData plain = Chord(2, "", "", "", 0x11, 3);
    const CGuitarChunkData primary = Chord(2, "", "", "", 0x12, 5 | 0x80);
    // Appended out of order, so Sort has to move records to arrive at C, primary D, plain D, C
    // sharp, C flat.
    for (const auto& c : {Chord(1 | 0x80, ""), plain, Chord(1 | 0x40, ""), primary, Chord(1, "")}) library.Append(c);
    library.Sort();
    const auto sorted = Records(library);
    // Stops here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_EQ(sorted[0].root, 1);
    EXPECT_EQ(sorted[1], primary);  // primary first although its diagram sorts later
    EXPECT_EQ(sorted[2], plain);
    EXPECT_EQ(sorted[3].root, 1 | 0x40);
    EXPECT_EQ(sorted[4].root, 1 | 0x80);
}

TEST(ChordLibrary, CountsVariantsAndMarksOnePrimary) {
    CGuchLibrary library;
    // Alternates the two labels: C at the even indices 0 to 8, D minor at the odd ones. Variants
    // of a label are thus not neighbours, and only the C at index 8 starts as primary.
    for (int i = 0; i < 5; ++i) {
        library.Append(Chord(1, "", "", "", uint16_t(0x11 + i), uint8_t(1 | (i == 4 ? 0x80 : 0))));
        library.Append(Chord(2, "m"));
    }
    int index = 4;  // the third C
    // The index is passed by reference and comes back as the place among the variants. Index 4 is
    // the third C after 0 and 2, so it becomes 2.
    EXPECT_EQ(library.CountVariants(index), 5);
    EXPECT_EQ(index, 2);
    index = 3;
    EXPECT_EQ(library.CountVariants(index), 5);
    EXPECT_EQ(index, 1);
    // Just below and just above the ten records; the count is 0 and the index is set to -1.
    for (int outside : {-1, 10}) {
        index = outside;
        EXPECT_EQ(library.CountVariants(index), 0);
        EXPECT_EQ(index, -1);
    }

    // Returns the number of variants of that label. The flag must leave index 8 as well as appear
    // at index 4, so that a label has one primary.
    EXPECT_EQ(library.SetPrimary(4), 5);
    for (int i = 0; i < library.Count(); ++i) {
        CGuitarChunkData c;
        library.GetChordData(i, c);
        EXPECT_EQ((c.baseFret & 0x80) != 0, i == 4) << i;
        EXPECT_EQ(c.BaseFret(), 1) << "the position stays";
    }
    EXPECT_EQ(library.SetPrimary(10), 0);
}

TEST(ChordLibrary, ShiftsBarreRowsWithinTheDiagram) {
    CGuchLibrary library;
    CGuitarChunkData c = Chord(1, "");
    // Flag 0x80 marks a barre and bits 8 to 11 hold its row; here the row is 3. Shifts bind
    // tighter than |, so no brackets are needed.
    c.strings[0] = 0x80 | 3 << 8 | 4 << 12 | 0x13;
    c.strings[1] = 0x80 | 0 << 8 | 2 << 12;
    c.strings[2] = 0x80 | 4 << 8 | 5 << 12;  // the last row of a 5-row diagram
    c.strings[3] = 0x0312;                    // no barre flag: untouched
    library.Append(c);
    // Row 3 becomes 2 and row 4 becomes 3, while row 0 stays at 0 instead of wrapping round. The
    // top nibble and the low byte do not change.
    library.ShiftBarreRows(-1);
    CGuitarChunkData got;
    library.GetChordData(0, got);
    EXPECT_EQ(got.strings[0], 0x80 | 2 << 8 | 4 << 12 | 0x13);
    EXPECT_EQ(got.strings[1], 0x80 | 0 << 8 | 2 << 12);
    EXPECT_EQ(got.strings[2], 0x80 | 3 << 8 | 5 << 12);
    EXPECT_EQ(got.strings[3], 0x0312);
    // Two steps up from 2, 0 and 3 give 4, 2 and 4: the third barre reaches the last row, 4, with
    // the first step and is held there by the second.
    library.ShiftBarreRows(1);
    library.ShiftBarreRows(1);
    library.GetChordData(0, got);
    EXPECT_EQ(got.strings[0] >> 8 & 0xF, 4);
    EXPECT_EQ(got.strings[1] >> 8 & 0xF, 2);
    EXPECT_EQ(got.strings[2] >> 8 & 0xF, 4) << "not past rows - 1";
}

TEST(ChordLibrary, WritesVersion3AndReadsItBackByteForByte) {
    CTempFolder folder;
    CGuchLibrary library;
    library.Append(Chord(1, "maj", "7", "(b5)", 0x8312 | 0x1000, 0x85));
    library.Append(Chord(5 | 0x40, "min", "13", "(add13)"));
    ASSERT_EQ(library.WriteFile(folder.File("a.gcl")), 0);
    const auto bytes = ReadFileBytes(folder.File("a.gcl"));
    // Compares against bytes built independently of WriteFile, so an error that the reader and
    // writer share would still show.
    EXPECT_EQ(bytes, LibraryBytes(3, library.Records(), 2));
    CGuchLibrary again;
    ASSERT_EQ(again.ReadFile(folder.File("a.gcl")), 2);
    ASSERT_EQ(again.WriteFile(folder.File("b.gcl")), 0);
    EXPECT_EQ(ReadFileBytes(folder.File("b.gcl")), bytes);
}

TEST(ChordLibrary, ReadsOlderVersionsDroppingTheirLeadingBytesAndLoweringVersion0And1Barres) {
    CTempFolder folder;
    // Starts in row 3, so lowering it by one gives 2 without meeting the limit at row 0.
    CGuitarChunkData barre = Chord(1, "", "7", "", 0x80 | 3 << 8 | 5 << 12 | 0x13);
    for (uint32_t version : {0u, 1u, 2u}) {
        CGuchLibrary library;
        const auto path = WriteLibrary(folder, "old.gcl", LibraryBytes(version, {Chord(2, "m"), barre}, 2));
        ASSERT_EQ(library.ReadFile(path), 2) << version;
        CGuitarChunkData got;
        library.GetChordData(0, got);
        // The record in front has no barre and has to come through unchanged in each version.
        EXPECT_EQ(got, Chord(2, "m"));
        library.GetChordData(1, got);
        EXPECT_EQ(got.strings[0] >> 8 & 0xF, version < 2 ? 2 : 3) << version;
        // The mask 0xF0FF leaves out the row nibble, the one part of the word that lowering may
        // change.
        EXPECT_EQ(got.strings[0] & 0xF0FF, barre.strings[0] & 0xF0FF) << version;
    }
}

TEST(ChordLibrary, BadHeadersShow161AndLoadTheBuiltInChords) {
    CTempFolder folder;
    // One file has an unknown version, the other a wrong letter case in the magic. Either way
    // ReadFile returns -1 although it has filled the library with the 570 built-in chords.
    for (const auto& bytes : {LibraryBytes(4, {Chord(1, "")}, 1), LibraryBytes(3, {Chord(1, "")}, 1, "gLib")}) {
        CScriptedMessages messages;
        CGuchLibrary library;
        EXPECT_EQ(library.ReadFile(WriteLibrary(folder, "bad.gcl", bytes)), -1);
        EXPECT_TRUE(messages.Shown(161));
        EXPECT_EQ(library.Count(), 570);
    }
    // Too short for a header: nothing shown, the library kept.
    CScriptedMessages messages;
    CGuchLibrary library;
    library.Append(Chord(1, ""));
    // Seven bytes, where the header takes twelve: four of magic, four of version and four of
    // count.
    EXPECT_EQ(library.ReadFile(WriteLibrary(folder, "short.gcl", {'g', 'l', 'i', 'b', 3, 0, 0})), -1);
    EXPECT_EQ(library.ReadFile(folder.File("missing.gcl")), -1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(library.Count(), 1);
}

TEST(ChordLibrary, CutFilesEmptyVersion3AndKeepWholeOlderRecords) {
    CTempFolder folder;
    const std::vector<CGuitarChunkData> chords{Chord(1, ""), Chord(2, ""), Chord(3, "")};
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t count;
        size_t cut;  // bytes taken off the end
        int result;
    };
    // Version 3 is all or nothing: one missing byte, or a count larger than the file holds, gives
    // 0 chords. Older versions keep each whole record, so one byte short leaves 2 of 3. The last
    // case takes an older record as 70 bytes, the 14 leading ones included, so only 20 bytes of
    // the first remain.
    const Case cases[] = {
        {"version 3, one byte short", 3, 3, 1, 0},
        {"version 3, a count of a billion", 3, 1000000000u, 0, 0},
        {"version 3, whole", 3, 3, 0, 3},
        {"version 2, one byte short", 2, 3, 1, 2},
        {"version 2, a count of a billion", 2, 1000000000u, 0, 3},
        {"version 1, cut inside the first record", 1, 3, 3 * 70 - 20, 0},
    };
    for (const Case& c : cases) {
        CGuchLibrary library;
        // Gives the library something to lose, so a count of 0 proves that it was emptied and not
        // just left unfilled.
        library.Append(Chord(7, ""));
        auto bytes = LibraryBytes(c.version, chords, c.count);
        bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(library.ReadFile(WriteLibrary(folder, "cut.gcl", bytes)), c.result) << c.name;
        EXPECT_EQ(library.Count(), c.result) << c.name;
        // Damage is reported apart from the result: a version 2 file with a false count still
        // yields its 3 chords but is marked.
        EXPECT_EQ(library.LastReadDamaged(), c.cut > 0 || c.count != 3) << c.name;
    }
}

TEST(ChordLibrary, CutsTheTextsOfAFileRecordToTheirFields) {
    CTempFolder folder;
    CGuitarChunkData full = Chord(1, "");
    // Fills the whole fields of 4, 6 and 10 bytes, leaving no terminator. Reading must put a zero
    // in the last byte, or the strings built below would run on into the next field.
    std::memset(full.quality.data(), 'q', 4);
    std::memset(full.extension.data(), 'e', 6);
    std::memset(full.addition.data(), 'a', 10);
    CGuchLibrary library;
    ASSERT_EQ(library.ReadFile(WriteLibrary(folder, "texts.gcl", LibraryBytes(3, {full}, 1))), 1);
    CGuitarChunkData got;
    library.GetChordData(0, got);
    EXPECT_EQ(std::string(got.quality.data()), "qqq");
    EXPECT_EQ(std::string(got.extension.data()), "eeeee");
    EXPECT_EQ(std::string(got.addition.data()), "aaaaaaaaa");
}

TEST(ChordLibrary, LoadDefaultFallsBackToTheProgramCopyAndShows160WhenBothFail) {
    CTempFolder user, program, nowhere;
    // Two chords in the program copy against one in the user library, so the returned count tells
    // which file was loaded.
    WriteLibrary(program, CGuchLibrary::kProgramFileName, LibraryBytes(3, {Chord(1, ""), Chord(2, "")}, 2));
    {
        CScriptedMessages messages;
        CGuchLibrary library;
        // A user library that does not exist yet is a normal state: no message, and the file is
        // not marked unusable.
        EXPECT_EQ(library.LoadDefault(user.Path(), program.Path()), 2);  // no user library yet
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_FALSE(library.IsUserFileUnusable());
        WriteLibrary(user, CGuchLibrary::kUserFileName, LibraryBytes(3, {Chord(5, "")}, 1));
        EXPECT_EQ(library.LoadDefault(user.Path(), program.Path()), 1);
        // LoadProgramCopy passes over the user library even though one now exists.
        EXPECT_EQ(library.LoadProgramCopy(program.Path()), 2);
    }
    CScriptedMessages messages;
    CGuchLibrary library;
    // Failing on both files gives a single message, not one for each; the later LoadProgramCopy
    // call adds its own.
    EXPECT_EQ(library.LoadDefault(nowhere.Path(), nowhere.Path()), -1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 160u);
    EXPECT_EQ(library.LoadProgramCopy(nowhere.Path()), -1);
    EXPECT_EQ(messages.Messages().size(), 2u);
}

TEST(ChordLibrary, AnUnreadableUserLibraryIsReportedKeptAndMarkedUnusable) {
    CTempFolder user, program;
    WriteLibrary(program, CGuchLibrary::kProgramFileName, LibraryBytes(3, {Chord(1, ""), Chord(2, "")}, 2));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t message;
    };
    auto cut = LibraryBytes(3, {Chord(5, ""), Chord(6, "")}, 2);
    // One byte short, which for version 3 spoils the whole file. LoadDefault then turns to the
    // program copy instead of returning an empty library.
    cut.pop_back();
    const Case cases[] = {
        {"cut", cut, 93500},
        {"too short for a header", {'g', 'l'}, 93500},
        {"bad header", LibraryBytes(9, {Chord(5, "")}, 1), 161},
    };
    for (const Case& c : cases) {
        const auto path = WriteLibrary(user, CGuchLibrary::kUserFileName, c.bytes);
        CScriptedMessages messages;
        CGuchLibrary library;
        // The result is 2 for the bad header too, so the program copy is what remains and not the
        // 570 built-in chords that ReadFile alone would leave.
        EXPECT_EQ(library.LoadDefault(user.Path(), program.Path()), 2) << c.name;
        EXPECT_TRUE(library.IsUserFileUnusable()) << c.name;
        ASSERT_EQ(messages.Messages().size(), 1u) << c.name;
        EXPECT_EQ(messages.Messages()[0].id, c.message) << c.name;
        // The user's file must stay byte for byte as it was, even though it could not be read.
        EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.name;
    }
}

TEST(ChordLibrary, AFailedWriteIsReportedAndLeavesLibraryAndFileAsTheyWere) {
    CTempFolder folder;
    // A regular file used as a folder in the path below makes the write fail without relying on
    // access rights.
    WriteFileBytes(folder.File("plain-file"), {1, 2, 3});
    CScriptedMessages messages;
    CGuchLibrary library;
    library.Append(Chord(1, ""));
    EXPECT_EQ(library.WriteFile(folder.File("plain-file") + "/library.gcl"), -1);
    EXPECT_TRUE(messages.Shown(93501));
    EXPECT_EQ(library.Count(), 1);
    EXPECT_EQ(ReadFileBytes(folder.File("plain-file")), (std::vector<uint8_t>{1, 2, 3}));
    // Over an existing library: replaced whole.
    WriteLibrary(folder, "lib.gcl", LibraryBytes(3, {Chord(2, ""), Chord(3, "")}, 2));
    EXPECT_EQ(library.WriteFile(folder.File("lib.gcl")), 0);
    // The old file held two chords and the new one holds one, so any bytes left over at the end
    // would show up here.
    EXPECT_EQ(ReadFileBytes(folder.File("lib.gcl")), LibraryBytes(3, {Chord(1, "")}, 1));
}

// The packed form is a count, then for each record root, bass, three zero-terminated texts, the
// strings and rows byte, the base fret byte, and a 16-bit word per string, low byte first.
TEST(ChordLibrary, PackedFormReadsWholeRecordsOnly) {
    std::vector<uint8_t> packed;
    PutU32(packed, 2);
    for (uint8_t root : {1, 2}) {
        packed.insert(packed.end(), {root, 0});
        for (const char* text : {"minor", "7", "(add9)"}) {  // "minor" is longer than its field
            packed.insert(packed.end(), text, text + std::strlen(text));
            packed.push_back(0);
        }
        // 0x45 means four strings and five rows, so four words follow: 0x0011, 0x0020, 0x9012 and
        // 0. Strings past the fourth read as 0.
        packed.insert(packed.end(), {0x45, 0x83, 0x11, 0, 0x20, 0, 0x12, 0x80 | 0x10, 0, 0});
    }
    CGuchLibrary library;
    ASSERT_EQ(library.LoadPacked(packed.data(), packed.size()), 2);
    CGuitarChunkData got;
    library.GetChordData(1, got);
    EXPECT_EQ(got.root, 2);
    // The reader has to skip the rest of "minor" up to its terminator, not just stop at the
    // field's size; otherwise the texts after it would be shifted.
    EXPECT_EQ(std::string(got.quality.data()), "min");
    EXPECT_EQ(std::string(got.addition.data()), "(add9)");
    EXPECT_EQ(got.stringsAndFrets, 0x45);
    EXPECT_EQ(got.baseFret, 0x83);
    EXPECT_EQ(got.strings[2], 0x9012);
    EXPECT_EQ(got.strings[4], 0);
    // Without its last byte the second record is incomplete, so only the first one counts.
    EXPECT_EQ(library.LoadPacked(packed.data(), packed.size() - 1), 1);

    for (int32_t count : {0, -1}) {
        std::vector<uint8_t> none;
        PutU32(none, uint32_t(count));
        // The records still follow the count, so the empty result comes from the count alone. A
        // count of -1 is stored as four FF bytes and must not be taken as a huge number.
        none.insert(none.end(), packed.begin() + 4, packed.end());
        EXPECT_EQ(library.LoadPacked(none.data(), none.size()), 0) << count;
        EXPECT_EQ(library.Count(), 0);
    }
    EXPECT_EQ(library.LoadFromResource(72), 0);
    EXPECT_EQ(library.LoadFromResource(CGuchLibrary::kDefaultResource), 570);
}

TEST(ChordLibrary, FindsLabelsAndExactChordsAndEditsRecords) {
    CGuchLibrary library;
    // a and b carry the same label in two spellings but differ in diagram, which is what separates
    // FindLabel from FindExact.
    const CGuitarChunkData a = Chord(1, "maj", "", "", 0x11), b = Chord(1, "", "", "", 0x12), c = Chord(1, "min", "7");
    for (const auto& chord : {a, b, c}) library.Append(chord);
    EXPECT_EQ(library.FindLabel(Chord(1, "")), 0);
    // The second argument is the index where the search starts. From 1 it finds b; from 2 it finds
    // nothing, as the search does not wrap round to the beginning.
    EXPECT_EQ(library.FindLabel(Chord(1, ""), 1), 1);
    EXPECT_EQ(library.FindLabel(Chord(1, ""), 2), -1);
    EXPECT_EQ(library.FindLabel(Chord(1, "mi", "7")), 2);
    EXPECT_EQ(library.FindExact(Chord(1, "", "", "", 0x12)), 1);
    EXPECT_EQ(library.FindExact(Chord(1, "", "", "", 0x13)), -1);
    // Index 3 is one past the end: the call is refused with -1 and does not append.
    EXPECT_EQ(library.SetChordData(3, a), -1);
    EXPECT_EQ(library.SetChordData(2, a), 2);
    library.RemoveAt(0, 2);
    EXPECT_EQ(library.Count(), 1);
    // One record is left, so index 1 is outside and a run of two from index 0 reaches too far;
    // either one throws.
    EXPECT_THROW(library.RemoveAt(1), std::invalid_argument);
    EXPECT_THROW(library.RemoveAt(0, 2), std::invalid_argument);
}

}  // namespace
