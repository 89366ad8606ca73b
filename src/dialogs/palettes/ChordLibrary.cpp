/*
 * Loads guitar-chord records from a binary file into memory and finds them again by label.
 * LoadDefault picks a file and hands it to ReadFile, which fills the record list that GetChordData
 * and FindChord read by index. Two labels match when CompareChordLabels returns 0; it compares
 * root, quality, extension, addition and bass in that order, after bringing the spellings of the
 * quality to one form.
 */
#include "dialogs/palettes/ChordLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/DataFolders.h"

namespace {

constexpr char kMagic[4] = {'g', 'l', 'i', 'b'};
constexpr size_t kRecordSize = sizeof(CGuitarChunkData);
constexpr size_t kOldRecordSize = 70;
constexpr size_t kOldRecordSkip = 14;

// Little-endian; the top byte is widened to uint32_t first, because shifting a value of 128 or
// more by 24 would overflow an int.
uint32_t ReadU32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

template <size_t N>
std::string Field(const std::array<char, N>& field) {
    // A field that fills all N characters has no terminating zero, hence the bounded length.
    return std::string(field.data(), strnlen(field.data(), N));
}

int CompareText(const std::string& a, const std::string& b, bool withCase) {
    if (withCase) return a.compare(b);
    std::string la = a, lb = b;
    for (auto* s : {&la, &lb})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return la.compare(lb);
}

// Naturals, then sharps, then flats; within each by letter.
int CompareNotes(uint8_t a, uint8_t b) {
    if ((a & 0xC0) == (b & 0xC0)) return int(a) - int(b);
    return int(a & 0xC0) - int(b & 0xC0);
}

}  // namespace

std::string NormalizeChordQuality(const std::string& quality, bool longForm) {
    if (quality == "m" || quality == "mi" || quality == "min") return longForm ? "min" : "m";
    if (quality == "M" || quality == "ma" || quality == "maj") return longForm ? "maj" : "M";
    return quality;
}

int CompareChordLabels(const CGuitarChunkData& a, const CGuitarChunkData& b) {
    if (int d = CompareNotes(a.root, b.root)) return d;
    const std::string qa = NormalizeChordQuality(Field(a.quality), true);
    const std::string qb = NormalizeChordQuality(Field(b.quality), true);
    const bool plain = Field(a.extension).empty() && Field(a.addition).empty() && Field(b.extension).empty() &&
                       Field(b.addition).empty();
    // A bare root and a root with "maj" are the same chord only while neither label has an
    // extension or addition; with one, the two qualities stay distinct.
    const bool majorEither = (qa.empty() && qb == "maj") || (qb.empty() && qa == "maj");
    if (!(plain && majorEither))
        if (int d = qa.compare(qb)) return d;
    if (int d = CompareText(Field(a.extension), Field(b.extension), true)) return d;
    if (int d = CompareText(Field(a.addition), Field(b.addition), false)) return d;
    return CompareNotes(a.bass, b.bass);
}

int CGuchLibrary::LoadDefault() { return LoadDefault(GetUserDataFolder(), GetProgramFolderPath()); }

int CGuchLibrary::LoadDefault(const std::filesystem::path& userFolder, const std::filesystem::path& programFolder) {
    const int count = ReadFile(userFolder / kUserFileName);
    // An empty but valid user file returns 0 and so wins; only -1 falls back to the program's
    // copy.
    return count >= 0 ? count : ReadFile(programFolder / kProgramFileName);
}

int CGuchLibrary::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0) return -1;
    const uint32_t version = ReadU32(bytes.data() + 4);
    const uint32_t count = ReadU32(bytes.data() + 8);
    if (version > 3) return -1;
    // Records before version 3 take 70 bytes: the first 14 are passed over and the remaining 56
    // have the layout used in memory.
    const size_t size = version == 3 ? kRecordSize : kOldRecordSize;
    const size_t skip = version == 3 ? 0 : kOldRecordSkip;
    // A count the data cannot hold is a damaged file.
    if (count > (bytes.size() - 12) / size) return -1;
    std::vector<CGuitarChunkData> read(count);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&read[i], bytes.data() + 12 + i * size + skip, kRecordSize);
    records = std::move(read);
    return int(records.size());
}

int CGuchLibrary::GetChordData(int index, CGuitarChunkData& chord) const {
    if (index < 0 || index >= Count()) return -1;
    chord = records[size_t(index)];
    return index;
}

// Pass the last hit plus 1 as start to walk through several records with the same label; a
// negative start counts as 0.
int CGuchLibrary::FindChord(const CGuitarChunkData& chord, int start) const {
    for (int i = std::max(0, start); i < Count(); ++i)
        if (CompareChordLabels(records[size_t(i)], chord) == 0) return i;
    return -1;
}
