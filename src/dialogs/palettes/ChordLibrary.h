#pragma once
// The guitar-chord library: known chords, each a chord label with one of its
// fret diagrams, in the 56-byte record every chord symbol carries. Only what
// recognition asks of it so far: loading and looking a label up.

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/palettes/ChordLabels.h"
#include "score/symbols/GuitarChunkData.h"


class CGuchLibrary {
public:
    static constexpr const char* kUserFileName = "Melvora.GCL";
    static constexpr const char* kProgramFileName = "chords.dat";

    // The user's library, else the copy beside the program: the record count, or -1.
    int LoadDefault();
    // The same from the given folders (the user's first).
    int LoadDefault(const std::filesystem::path& userFolder, const std::filesystem::path& programFolder);
    // Replaces the library from a library file: the record count, or -1 (the library is then unchanged).
    int ReadFile(const std::filesystem::path& path);
    // Copies record index into chord: index, or -1 outside the library (chord unchanged).
    int GetChordData(int index, CGuitarChunkData& chord) const;
    // The first record from start on whose label equals the chord's; -1 when none.
    int FindChord(const CGuitarChunkData& chord, int start = 0) const;
    int Count() const { return int(records.size()); }

private:
    std::vector<CGuitarChunkData> records;
};
