// The shipped chord set, in its file and its packed form: every diagram
// sounds its label in standard tuning.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "score/records/ChordLabels.h"
#include "score/records/ChordLibrary.h"
#include "support/TestPaths.h"

namespace {

// Low string first.
constexpr int kTuning[6] = {40, 45, 50, 55, 59, 64};

// Turns a root code into a pitch class with C as 0. The low six bits pick the natural note, 1 for
// C up to 7 for B; 0x40 raises it and 0x80 lowers it by a semitone. Adding 12 before the remainder
// keeps C flat in range: 0x81 gives 0 - 1 = -1, then 11. B sharp, 0x47, gives 12, then 0.
int PitchClass(uint8_t code) {
    static constexpr int kNatural[8] = {-1, 0, 2, 4, 5, 7, 9, 11};
    int pc = kNatural[code & 0x3F];
    if (code & 0x40) ++pc;
    if (code & 0x80) --pc;
    return (pc + 12) % 12;
}

// Intervals above the root that the label allows.
std::set<int> ChordTones(const CGuitarChunkData& c) {
    const std::string quality = c.quality.data(), extension = c.extension.data(), addition = c.addition.data();
    std::set<int> tones{0};
    const bool minor = quality == "min" || quality == "dim", sus = addition == "sus";
    // A suspended fourth replaces the third, so sus is tested before minor.
    tones.insert(sus ? 5 : minor ? 3 : 4);
    tones.insert(quality == "dim" || addition == "(b5)" ? 6 : quality == "aug" || addition == "(#5)" ? 8 : 7);
    if (extension == "6") tones.insert(9);
    // A ninth chord also allows the seventh, which is major for "maj", diminished for "dim" and
    // minor otherwise. "dim" with "7" thus allows 0, 3, 6 and 9.
    if (extension == "7" || extension == "9") tones.insert(quality == "maj" ? 11 : quality == "dim" ? 9 : 10);
    if (extension == "9" || addition == "(add9)") tones.insert(2);
    if (addition == "(b9)") tones.insert(1);
    return tones;
}

// The sounding pitch classes, barres taken into account; strings outside the diagram fail.
std::vector<int> Sounding(const CGuitarChunkData& c) {
    // -1 means the string does not sound, while 0 is an open string, so the two must stay apart.
    std::vector<int> frets(6, -1);
    for (int s = 0; s < c.StringCount(); ++s) {
        const uint16_t entry = c.strings[size_t(s)];
        if (entry & CGuitarChunkData::kMuted) continue;
        if (entry & CGuitarChunkData::kPlayed) frets[size_t(s)] = std::max(frets[size_t(s)], entry & 0xF);
        if (entry & CGuitarChunkData::kBarreStart) {
            // Bits 8 to 11 hold the row of the barre and bits 12 to 15 the last string it covers.
            const int row = entry >> 8 & 0xF, last = entry >> 12;
            EXPECT_GT(last, s);
            EXPECT_LT(last, c.StringCount());
            EXPECT_GT(row, 0);
            EXPECT_LT(row, c.RowCount());
            // The checks above do not stop the function, so t < 6 keeps a bad last string from
            // running past frets. Taking the maximum lets a finger above the barre win, and muted
            // strings stay silent.
            for (int t = s; t <= last && t < 6; ++t)
                if (!(c.strings[size_t(t)] & CGuitarChunkData::kMuted)) frets[size_t(t)] = std::max(frets[size_t(t)], row);
        }
        EXPECT_LT(entry & 0xF, c.RowCount());
    }
    std::vector<int> pitches;
    for (int s = 0; s < 6; ++s) {
        if (frets[size_t(s)] < 0) continue;
        // Rows count from the base fret, which is row 1: base fret 5 and row 3 give fret 7. On the
        // low string that is pitch 47, pitch class 11.
        const int fret = frets[size_t(s)] == 0 ? 0 : c.BaseFret() + frets[size_t(s)] - 1;
        pitches.push_back((kTuning[s] + fret) % 12);
    }
    return pitches;
}

// Returns void because ASSERT_EQ needs that; a failed count leaves this function but not the test
// that called it.
void CheckShippedSet(const CGuchLibrary& library) {
    ASSERT_EQ(library.Count(), 570);
    std::map<std::string, int> primaries, variants;
    for (const CGuitarChunkData& c : library.Records()) {
        const std::string label = std::to_string(c.root) + c.quality.data() + "|" + c.extension.data() + "|" +
                                  c.addition.data();
        SCOPED_TRACE(label);
        EXPECT_EQ(c.stringsAndFrets, 0x65);
        EXPECT_GE(c.BaseFret(), 1);
        EXPECT_LE(c.BaseFret(), 12);
        const int root = PitchClass(c.root);
        const std::set<int> tones = ChordTones(c);
        const std::vector<int> pitches = Sounding(c);
        std::set<int> heard;
        // Adding 12 keeps the interval from going negative: pitch class 2 over root 9 gives 5.
        for (int p : pitches) heard.insert((p - root + 12) % 12);
        EXPECT_TRUE(heard.count(0));
        const std::string quality = c.quality.data();
        const int third = std::string(c.addition.data()) == "sus" ? 5 : quality == "min" || quality == "dim" ? 3 : 4;
        EXPECT_TRUE(heard.count(third));
        // Root and third must be heard, but the fifth or an added note may be left out. What is
        // heard must belong to the label.
        for (int interval : heard) EXPECT_TRUE(tones.count(interval)) << "interval " << interval;
        ++variants[label];
        // The top bit of baseFret marks the primary variant; exactly one of the two diagrams for a
        // label may carry it.
        primaries[label] += (c.baseFret & 0x80) ? 1 : 0;
    }
    EXPECT_EQ(variants.size(), 285u);
    for (const auto& [label, count] : variants) {
        EXPECT_EQ(count, 2) << label;
        EXPECT_EQ(primaries[label], 1) << label;
    }
    // The first variant of each label is the primary one.
    for (int i = 0; i + 1 < library.Count(); i += 2) {
        // Steps through pairs, so the two variants of a label have to be neighbours in the
        // library.
        EXPECT_EQ(CompareChordLabels(library.Records()[size_t(i)], library.Records()[size_t(i + 1)]), 0);
        EXPECT_TRUE(library.Records()[size_t(i)].baseFret & 0x80);
    }
}

TEST(ShippedChords, TheFileAndThePackedDefaultHoldTheSame570SoundingChords) {
    CGuchLibrary file, packed;
    ASSERT_EQ(file.ReadFile(TestDataDir() + "/chords.dat"), 570);
    ASSERT_EQ(packed.LoadFromResource(CGuchLibrary::kDefaultResource), 570);
    EXPECT_EQ(file.Records(), packed.Records());
    CheckShippedSet(file);
    CheckShippedSet(packed);
    EXPECT_EQ(CGuchLibrary::ProgramDataFolder() / CGuchLibrary::kProgramFileName,
              std::filesystem::path(TestDataDir() + "/chords.dat"));
}

}  // namespace
