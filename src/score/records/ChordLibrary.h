#pragma once
// The guitar-chord library: known chords, each a chord label with one of its
// fret diagrams, in the 56-byte record every chord symbol carries. Library
// files are read from untrusted bytes: counts are bounded by the data and the
// texts are cut to their fields.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "score/records/GuitarChunkData.h"


class CGuchLibrary {
public:
    static constexpr const char* kUserFileName = "Melvora.GCL";
    static constexpr const char* kProgramFileName = "chords.dat";
    static constexpr int kDefaultResource = 73;
    static constexpr uint32_t kFileVersion = 3;

    // Whether the library's loaders show their messages (recognition reports on its own).
    enum class Messages { Show, Quiet };

    // The user's library, else the copy beside the program: the record count, or -1.
    int LoadDefault(Messages messages = Messages::Show);
    // The same from the given folders (the user's first).
    int LoadDefault(const std::filesystem::path& userFolder, const std::filesystem::path& programFolder,
                    Messages messages = Messages::Show);
    // "chords.dat" of the program's data only ("Reset to Default"): the count, or -1 after message 160.
    int LoadProgramCopy();
    int LoadProgramCopy(const std::filesystem::path& programFolder);
    // Replaces the library from a library file: the count, or -1.
    int ReadFile(const std::filesystem::path& path, Messages messages = Messages::Show);
    // The same from the bytes of a library file.
    int ReadBytes(const unsigned char* data, std::size_t size, Messages messages = Messages::Show);
    // Writes the whole library through a replacement file: 0, or -1 after a message (the file on disk kept).
    int WriteFile(const std::filesystem::path& path) const;
    // Replaces the library from the packed built-in defaults: the count (0 for an unknown resource).
    int LoadFromResource(int id);
    // The same from packed bytes.
    int LoadPacked(const unsigned char* data, std::size_t size);

    // Copies record index into chord: index, or -1 outside the library (chord unchanged).
    int GetChordData(int index, CGuitarChunkData& chord) const;
    // Overwrites record index: index, or -1 outside the library.
    int SetChordData(int index, const CGuitarChunkData& chord);
    int Append(const CGuitarChunkData& chord);
    // std::invalid_argument for a range outside the library.
    void RemoveAt(int index, int count = 1);
    void Clear() { records.clear(); }
    // The first record from start on whose label equals the chord's; -1 when none.
    int FindLabel(const CGuitarChunkData& chord, int start = 0) const;
    // The first record whose label and diagram equal the chord's; -1 when none.
    int FindExact(const CGuitarChunkData& chord) const;
    // Records sharing the label of record index; index becomes its 0-based rank among them (-1 and 0 outside).
    int CountVariants(int& index) const;
    // Marks record index primary among its label's records: how many share the label (0 outside).
    int SetPrimary(int index);
    void Sort();
    // Barre rows of every record one lower (direction < 0, not below 0) or one higher (below rows - 1).
    void ShiftBarreRows(int direction);
    int Count() const { return int(records.size()); }
    const std::vector<CGuitarChunkData>& Records() const { return records; }

    // Set by LoadDefault when the user's library exists but could not be read whole:
    // it is then never written over (changes go to another file through Export).
    bool IsUserFileUnusable() const { return userFileUnusable; }
    // Whether the last read met a damaged file (bad header, cut records).
    bool LastReadDamaged() const { return lastReadDamaged; }

    static std::filesystem::path UserLibraryPath();
    // The installed data folder holding "chords.dat", else the build tree's,
    // unless another folder was set (tests run without a program copy so).
    static std::filesystem::path ProgramDataFolder();
    // Answers the folder set before; an empty path restores the default.
    static std::filesystem::path SetProgramDataFolder(std::filesystem::path folder);

private:
    std::vector<CGuitarChunkData> records;
    bool userFileUnusable = false;
    bool lastReadDamaged = false;
    bool lastReadBadHeader = false;
};

// Diagrams: first fret shown, strings, rows, then the string entries.
int CompareChordDiagrams(const CGuitarChunkData& a, const CGuitarChunkData& b);
// Labels, then the primary variant first, then diagrams.
int CompareChordsForSort(const CGuitarChunkData& a, const CGuitarChunkData& b);
// The record's texts cut to 3, 5 and 9 characters.
void CutChordTexts(CGuitarChunkData& chord);
