/*
 * Loads, saves, searches and orders a library of chord diagrams kept in one vector. Files pass
 * through ReadFile into ReadBytes, which checks the header and converts older records, while the
 * built-in defaults have their own packed form, read by LoadPacked. LoadDefault prefers the user's
 * file and falls back to the program's copy, leaving flags that tell how the reading went. Label
 * searches, variant counts and the primary mark all rest on CompareChordLabels, so a change there
 * affects them together. Indices are plain positions and go stale after Sort or RemoveAt.
 */
#include "score/records/ChordLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/DataFolders.h"
#include "platform/MessageService.h"
#include "platform/ReplacementFile.h"
#include "score/records/ChordLabels.h"

// The packed defaults, made from chord theory at build time.
extern "C" const unsigned char melvora_chords_default[];
extern "C" const std::size_t melvora_chords_default_size;

namespace {

constexpr char kMagic[4] = {'g', 'l', 'i', 'b'};
// Header layout: magic at byte 0, version at 4, record count at 8, then the records.
constexpr size_t kHeaderSize = 12;
// Records are copied to and from disk as they lie in memory, so a change to the layout of
// CGuitarChunkData changes the file format too.
constexpr size_t kRecordSize = sizeof(CGuitarChunkData);
constexpr size_t kOldRecordSize = 70;
// Reading an old record copies kRecordSize bytes from this offset, so 14 + kRecordSize must not
// exceed 70, or the last record would be read beyond the buffer.
constexpr size_t kOldRecordSkip = 14;
// Versions below this one stored barre rows one higher.
constexpr uint32_t kFirstVersionWithBarreRowFromZero = 2;

constexpr uint32_t kCantLoadResource = 160;
constexpr uint32_t kNotAChordLibrary = 161;
constexpr uint32_t kUserLibraryUnreadable = 93500;
constexpr uint32_t kLibraryNotSaved = 93501;

// Low byte first on every host: 02 01 00 00 gives 2 + 256 = 258. The top byte is widened to
// unsigned before its shift, as it could otherwise reach the sign bit of an int.
uint32_t ReadU32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void PutU32(std::vector<unsigned char>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

template <size_t N>
std::string Field(const std::array<char, N>& field) {
    // A field may be full with no closing zero, so the length is bounded by N.
    return std::string(field.data(), strnlen(field.data(), N));
}

template <size_t N>
void CutField(std::array<char, N>& field) {
    // At most N - 1 characters stay, which leaves room for a zero: a full field of 8 keeps 7. All
    // bytes after the text are cleared too, so no leftovers get written to disk.
    const size_t length = strnlen(field.data(), N - 1);
    std::fill(field.begin() + std::ptrdiff_t(length), field.end(), '\0');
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
    // The top two bits hold the accidental group and outweigh the letter: 0x05 against 0x41 gives
    // 0 - 0x40 = -64, so the natural comes first although its low bits are larger.
    if ((a & 0xC0) == (b & 0xC0)) return int(a) - int(b);
    return int(a & 0xC0) - int(b & 0xC0);
}

bool Exists(const std::filesystem::path& path) {
    // The error_code form turns a failed lookup into false where the other overload would throw.
    std::error_code error;
    return std::filesystem::exists(path, error);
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
    const bool majorEither = (qa.empty() && qb == "maj") || (qb.empty() && qa == "maj");
    // With no extension or addition on either side, "" and "maj" skip this test and the basses
    // decide. Once either chord has an extension such as "7", the qualities are compared as text
    // and "" comes before "maj".
    if (!(plain && majorEither))
        if (int d = qa.compare(qb)) return d;
    if (int d = CompareText(Field(a.extension), Field(b.extension), true)) return d;
    if (int d = CompareText(Field(a.addition), Field(b.addition), false)) return d;
    return CompareNotes(a.bass, b.bass);
}

int CompareChordDiagrams(const CGuitarChunkData& a, const CGuitarChunkData& b) {
    if (int d = a.BaseFret() - b.BaseFret()) return d;
    if (int d = a.StringCount() - b.StringCount()) return d;
    if (int d = a.RowCount() - b.RowCount()) return d;
    // Capped so that a record with a larger string count can't lead the loop past the array.
    const int strings = std::min(a.StringCount(), CGuitarChunkData::kMaxStrings);
    for (int i = 0; i < strings; ++i)
        if (int d = int(a.strings[size_t(i)]) - int(b.strings[size_t(i)])) return d;
    return 0;
}

int CompareChordsForSort(const CGuitarChunkData& a, const CGuitarChunkData& b) {
    if (int d = CompareChordLabels(a, b)) return d;
    // Bit 0x80 of baseFret marks the primary variant, the one SetPrimary chooses; it sorts ahead
    // of the other diagrams with its label.
    const bool primaryA = (a.baseFret & 0x80) != 0;
    const bool primaryB = (b.baseFret & 0x80) != 0;
    if (primaryA != primaryB) return primaryA ? -1 : 1;
    return CompareChordDiagrams(a, b);
}

void CutChordTexts(CGuitarChunkData& chord) {
    CutField(chord.quality);
    CutField(chord.extension);
    CutField(chord.addition);
}

std::filesystem::path CGuchLibrary::UserLibraryPath() { return GetUserDataFolder() / kUserFileName; }

namespace {

std::filesystem::path& ProgramDataOverride() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

std::filesystem::path CGuchLibrary::SetProgramDataFolder(std::filesystem::path folder) {
    // The former folder is returned so that a caller can restore it. An empty path removes the
    // override.
    return std::exchange(ProgramDataOverride(), std::move(folder));
}

std::filesystem::path CGuchLibrary::ProgramDataFolder() {
    if (!ProgramDataOverride().empty()) return ProgramDataOverride();
#ifdef MELVORA_BUILD_DATA_DIR
    return GetProgramDataFolder(kProgramFileName, MELVORA_BUILD_DATA_DIR);
#else
    return GetProgramDataFolder(kProgramFileName, {});
#endif
}

int CGuchLibrary::LoadDefault(Messages messages) {
    return LoadDefault(GetUserDataFolder(), ProgramDataFolder(), messages);
}

int CGuchLibrary::LoadDefault(const std::filesystem::path& userFolder, const std::filesystem::path& programFolder,
                              Messages messages) {
    const std::filesystem::path userFile = userFolder / kUserFileName;
    const int count = ReadFile(userFile, messages);
    const bool damaged = lastReadDamaged;
    userFileUnusable = false;
    // A count alone is not enough: an older file that announces 10 records but holds 6 returns 6
    // with the damaged flag set, and the program's copy is used. An intact file with no records is
    // accepted, so an emptied library stays empty.
    if (count >= 0 && !damaged) return count;
    // Separates a file that is there but can't be used from one that was never made; the latter
    // falls back without a warning.
    if (Exists(userFile)) {
        // Kept as it is on disk: never written over by this library.
        userFileUnusable = true;
        if (!lastReadBadHeader && messages == Messages::Show)  // a bad header has shown its own message
                ShowMessage(kUserLibraryUnreadable, MB_OK | MB_ICONWARNING, {userFile.string()});
    }
    const int programCount = ReadFile(programFolder / kProgramFileName, messages);
    if (programCount < 0 && messages == Messages::Show) ShowMessage(kCantLoadResource, MB_OK | MB_ICONWARNING);
    return programCount;
}

int CGuchLibrary::LoadProgramCopy() { return LoadProgramCopy(ProgramDataFolder()); }

int CGuchLibrary::LoadProgramCopy(const std::filesystem::path& programFolder) {
    // userFileUnusable is left as LoadDefault set it, since loading the program's copy says
    // nothing about the user's file.
    const int count = ReadFile(programFolder / kProgramFileName);
    if (count < 0) ShowMessage(kCantLoadResource, MB_OK | MB_ICONWARNING);
    return count;
}

int CGuchLibrary::ReadFile(const std::filesystem::path& path, Messages messages) {
    lastReadDamaged = false;
    lastReadBadHeader = false;
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened returns -1 with both flags clear, unlike a failed read, which
    // sets lastReadDamaged.
    if (!in) return -1;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        lastReadDamaged = true;
        return -1;
    }
    return ReadBytes(bytes.data(), bytes.size(), messages);
}

int CGuchLibrary::ReadBytes(const unsigned char* data, std::size_t size, Messages messages) {
    // Set ahead of the checks so that each early return reports damage; only a read that reaches
    // the end replaces it with the real result.
    lastReadDamaged = true;
    lastReadBadHeader = false;
    if (!data || size < kHeaderSize) return -1;
    const uint32_t version = ReadU32(data + 4);
    if (std::memcmp(data, kMagic, 4) != 0 || version > kFileVersion) {
        lastReadBadHeader = true;
        if (messages == Messages::Show) ShowMessage(kNotAChordLibrary, MB_OK | MB_ICONWARNING);
        // The built-in defaults replace the records although -1 is returned, so a failed read here
        // doesn't mean an empty or unchanged library.
        LoadFromResource(kDefaultResource);
        return -1;
    }
    const uint32_t count = ReadU32(data + 8);
    const size_t available = size - kHeaderSize;
    const size_t recordSize = version == kFileVersion ? kRecordSize : kOldRecordSize;
    const size_t skip = version == kFileVersion ? 0 : kOldRecordSkip;
    // Nothing is sized beyond what the bytes hold.
    const size_t whole = std::min<size_t>(count, available / recordSize);
    // A current file that is cut short is dropped as a whole, while an older one keeps its
    // complete records: with 6 of 10 present, the first gives 0 and the second 6.
    if (version == kFileVersion && whole < count) {
        records.clear();
        return 0;
    }
    std::vector<CGuitarChunkData> read(whole);
    for (size_t i = 0; i < whole; ++i) {
        std::memcpy(&read[i], data + kHeaderSize + i * recordSize + skip, kRecordSize);
        CutChordTexts(read[i]);
    }
    records = std::move(read);
    // Has to follow the move, because the shift works on the member records and not on the local
    // vector.
    if (version < kFirstVersionWithBarreRowFromZero) ShiftBarreRows(-1);
    lastReadDamaged = whole < count;
    return Count();
}

int CGuchLibrary::WriteFile(const std::filesystem::path& path) const {
    std::vector<unsigned char> bytes(kMagic, kMagic + 4);
    PutU32(bytes, kFileVersion);
    PutU32(bytes, uint32_t(records.size()));
    const size_t header = bytes.size();
    bytes.resize(header + records.size() * kRecordSize);
    // Skipped when empty, as data() may then be null and memcpy must not be given a null pointer.
    if (!records.empty()) std::memcpy(bytes.data() + header, records.data(), records.size() * kRecordSize);
    CReplacementFile file(path.string());
    // The chain stops at the first failure, so Commit runs only after every byte is written and
    // the file is closed.
    const bool written = file.Create() >= 0 && file.Write(bytes.data(), bytes.size()) && file.Close() && file.Commit();
    if (written) return 0;
    ShowMessage(kLibraryNotSaved, MB_OK | MB_ICONERROR, {path.string()});
    return -1;
}

int CGuchLibrary::LoadFromResource(int id) {
    if (id != kDefaultResource) {
        records.clear();
        return 0;
    }
    return LoadPacked(melvora_chords_default, melvora_chords_default_size);
}

int CGuchLibrary::LoadPacked(const unsigned char* data, std::size_t size) {
    // Packed form: a 4-byte count, then for each chord root, bass, three zero-terminated texts,
    // stringsAndFrets, baseFret and two bytes per string. Reading stops at the first incomplete
    // chord and keeps those before it.
    records.clear();
    if (!data || size < 4) return 0;
    // A count with its top bit set turns negative here and is refused by the next test.
    const int32_t count = int32_t(ReadU32(data));
    if (count < 1) return 0;
    size_t at = 4;
    const auto text = [&](auto& field) {
        const void* end = std::memchr(data + at, 0, size - at);
        if (!end) return false;
        const size_t length = size_t(static_cast<const unsigned char*>(end) - (data + at));
        std::memcpy(field.data(), data + at, std::min(length, field.size() - 1));
        // Moves past the whole text even when the field took only part of it; otherwise the next
        // field would start inside this one.
        at += length + 1;
        return true;
    };
    // The smallest record is 7 bytes: the reserve is bounded by the data.
    records.reserve(std::min<size_t>(size_t(count), size / 7));
    for (int32_t i = 0; i < count; ++i) {
        CGuitarChunkData chord;
        // The position advances only after a length check, so it stays within size and this
        // unsigned subtraction can't wrap.
        if (size - at < 2) break;
        chord.root = data[at];
        chord.bass = data[at + 1];
        at += 2;
        if (!text(chord.quality) || !text(chord.extension) || !text(chord.addition) || size - at < 2) break;
        chord.stringsAndFrets = data[at];
        chord.baseFret = data[at + 1];
        at += 2;
        const size_t strings = size_t(chord.StringCount());
        if (size - at < strings * 2) break;
        for (size_t s = 0; s < strings; ++s) chord.strings[s] = uint16_t(data[at + 2 * s] | data[at + 2 * s + 1] << 8);
        at += strings * 2;
        records.push_back(chord);
    }
    return Count();
}

int CGuchLibrary::GetChordData(int index, CGuitarChunkData& chord) const {
    if (index < 0 || index >= Count()) return -1;
    chord = records[size_t(index)];
    return index;
}

int CGuchLibrary::SetChordData(int index, const CGuitarChunkData& chord) {
    if (index < 0 || index >= Count()) return -1;
    records[size_t(index)] = chord;
    return index;
}

int CGuchLibrary::Append(const CGuitarChunkData& chord) {
    records.push_back(chord);
    return Count() - 1;
}

void CGuchLibrary::RemoveAt(int index, int count) {
    // Subtracting avoids the overflow that index + count could cause. With 5 records, index 3 and
    // count 2 pass (3 > 3 is false), while count 3 throws (3 > 2). Removing 0 records at the very
    // end is allowed.
    if (index < 0 || count < 0 || index > Count() - count) throw std::invalid_argument("invalid library range");
    records.erase(records.begin() + index, records.begin() + index + count);
}

int CGuchLibrary::FindLabel(const CGuitarChunkData& chord, int start) const {
    // A negative start counts as 0. Passing the last hit plus 1 finds the next variant of the
    // label.
    for (int i = std::max(0, start); i < Count(); ++i)
        if (CompareChordLabels(records[size_t(i)], chord) == 0) return i;
    return -1;
}

int CGuchLibrary::FindExact(const CGuitarChunkData& chord) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareChordLabels(records[size_t(i)], chord) == 0 && CompareChordDiagrams(records[size_t(i)], chord) == 0)
            return i;
    return -1;
}

// The index goes in as a position and comes out as the rank among records with an equal label,
// which need not be neighbours: with variants at 2, 5 and 9, index 5 becomes 1 and 3 is returned.
// An invalid index becomes -1.
int CGuchLibrary::CountVariants(int& index) const {
    if (index < 0 || index >= Count()) {
        index = -1;
        return 0;
    }
    const CGuitarChunkData& chord = records[size_t(index)];
    int count = 0;
    int rank = 0;
    for (int i = 0; i < Count(); ++i)
        if (CompareChordLabels(records[size_t(i)], chord) == 0) {
            if (i < index) ++rank;
            ++count;
        }
    index = rank;
    return count;
}

int CGuchLibrary::SetPrimary(int index) {
    if (index < 0 || index >= Count()) return 0;
    const CGuitarChunkData chord = records[size_t(index)];
    int count = 0;
    for (int i = 0; i < Count(); ++i) {
        CGuitarChunkData& record = records[size_t(i)];
        if (CompareChordLabels(record, chord) != 0) continue;
        ++count;
        // Sets the mark on the chosen record and clears it on its other variants, keeping the low
        // seven bits: 0x03 becomes 0x83, and 0x85 becomes 0x05. The order is untouched until Sort
        // is called.
        record.baseFret = uint8_t(i == index ? record.baseFret | 0x80 : record.baseFret & ~0x80);
    }
    return count;
}

void CGuchLibrary::Sort() {
    // Stable, so records that compare equal keep the order they had.
    std::stable_sort(records.begin(), records.end(),
                     [](const CGuitarChunkData& a, const CGuitarChunkData& b) { return CompareChordsForSort(a, b) < 0; });
}

void CGuchLibrary::ShiftBarreRows(int direction) {
    for (CGuitarChunkData& record : records) {
        const int rows = record.RowCount();
        for (uint16_t& entry : record.strings) {
            if (!(entry & CGuitarChunkData::kBarreStart)) continue;
            const int row = (entry >> CGuitarChunkData::kBarreRowShift) & 0x0F;
            // Rows stop at both ends: going down, 3 becomes 2 and 0 stays; going up with 5 rows, 3
            // becomes 4 and 4 stays. A shift up and back therefore doesn't restore a row that was
            // already at the top limit.
            const int shifted = direction < 0 ? std::max(row - 1, 0) : (row < rows - 1 ? row + 1 : row);
            // The mask clears bits 8 to 11, which is the row's place only while kBarreRowShift is
            // 8; the two must change together.
            entry = uint16_t((entry & ~0x0F00) | (shifted << CGuitarChunkData::kBarreRowShift));
        }
    }
}
