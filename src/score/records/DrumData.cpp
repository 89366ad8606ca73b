/*
 * Reads and writes drum patterns as small binary style files, and keeps the list that tells which
 * style plays in which measures of a score. The score stores names and measure ranges; the
 * patterns are loaded by name, from the user's folder first and then the program's. Each edit of
 * the list changes ranges or names, sorts where the order may have changed, and ends in Normalize,
 * which settles overlaps, joins equal neighbours and fills holes with sections of empty name,
 * meaning silence. Playing goes through FindSectionOfMeasure and NextSection for the sections,
 * then BeginMeasure and NextEntry for the notes of one measure.
 */
#include "score/records/DrumData.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "platform/DataFolders.h"
#include "score/stream/EnfStream.h"

#ifndef MELVORA_BUILD_DATA_DIR
#define MELVORA_BUILD_DATA_DIR ""
#endif

namespace {

constexpr char kStyleMagic[4] = {'M', 'V', 'D', 'P'};
constexpr uint16_t kStyleVersion = 1;
constexpr const char* kStyleFolder = "Style";
constexpr const char* kStyleExtension = ".mvd";
// Bytes of one stored pattern entry; the static_assert in SaveTo ties it to the field sizes
// written there.
constexpr int kStyleEntrySize = 9;
// Fractions and durations are stored in thousandths of a beat, so a pattern does not depend on the
// measure length it was made with.
constexpr int kThousandths = 1000;
// A stored section: first and last measure and at least a string's length.
constexpr int kMinimumStoredSection = 4 + 4 + 2;
constexpr int kMaxIrregularSections = 1024;

// DrumCategoryName picks from this table by position, so changing the order gives existing
// category numbers other names.
constexpr const char* kCategoryNames[CDrumData::kCategoryCount] = {
    "Rock",         "Pop",           "Rock & Roll",       "Rhytm & Blues",
    "Blues",        "Dance",         "Disco",             "Triad Jazz",
    "Contemp Jazz", "Latin",         "Caribbean",         "Country & Western",
    "World Music",  "Ballroom Standard", "Ballroom Latin", "Classic",
    "Swing",        "Easy Jazz",     "Rap",               "House",
    "Trance",       "AfroCuban",     "New Country",       "Waltz",
};

// Callers compute in 64 bits, where one below or above a 32-bit limit cannot overflow, and clamp
// the result here.
int32_t ToMeasure(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Style names come from score files and become file names: only plain names
// without folders, parent references, drive forms or control characters.
bool IsPlainStyleName(const std::string& name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well.
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

// Little-endian reads from a style file; a short read fails.
class CStyleReader {
public:
    explicit CStyleReader(std::ifstream& file) : m_file(file) {}

    // gcount tells how many bytes really arrived, so a file cut in the middle of a field fails
    // too.
    bool Read(uint8_t* bytes, int n)
    {
        m_file.read(reinterpret_cast<char*>(bytes), n);
        return m_file.gcount() == n;
    }
    bool ReadU8(uint8_t& value) { return Read(&value, 1); }
    bool ReadU16(uint16_t& value)
    {
        // The value is built byte by byte, so the host's byte order plays no part: 0x34 0x12 gives
        // 0x1234. On a short read the caller's value stays unchanged.
        uint8_t bytes[2];
        if (!Read(bytes, 2))
            return false;
        value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        return true;
    }
    bool ReadU32(uint32_t& value)
    {
        uint8_t bytes[4];
        if (!Read(bytes, 4))
            return false;
        // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more would
        // otherwise be shifted into the sign bit of an int.
        value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
                | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        return true;
    }

private:
    std::ifstream& m_file;
};

// Appends the lowest n bytes, low byte first: 0x1234 with n = 2 gives 0x34 0x12. n must not exceed
// 4, the width of the value.
void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length of one beat, at least 1 because the timing functions divide by it. A length of 1920
// with 4 beats gives 480; a length of 3 with 4 beats would give 0 and is raised to 1.
int64_t BeatUnit(int32_t measureLength, int beats)
{
    return std::max<int64_t>(1, int64_t{measureLength} / std::max(1, beats));
}

// Ordered, from measure 0 to the open end without gaps or overlaps, and no
// two neighbours of one name.
bool IsNormalList(const std::list<CDrumData>& sections)
{
    // The measure the next section must start at. It is 64 bits wide so that stepping past the
    // last measure cannot overflow.
    int64_t next = 0;
    const std::string* previousName = nullptr;
    for (const CDrumData& section : sections) {
        if (section.GetFirstMeasure() != next || section.GetLastMeasure() < section.GetFirstMeasure()
            || (previousName && *previousName == section.GetName()))
            return false;
        previousName = &section.GetName();
        next = int64_t{section.GetLastMeasure()} + 1;
    }
    // The last section must reach exactly the open end: 0-3 followed by 4-open passes, while 0-3
    // alone fails.
    return !sections.empty() && next == int64_t{kOpenEndMeasure} + 1;
}

} // namespace

// A category read from a style file can be any byte value, so the range is checked before the
// table is used.
const char* DrumCategoryName(int category)
{
    return category >= 0 && category < CDrumData::kCategoryCount ? kCategoryNames[category]
                                                                  : "Unknown";
}

// ---------------------------------------------------------------- timing

void SetDrumEntryTiming(DrumPatternEntry& entry, int32_t start, int32_t length,
                        int32_t measureLength, int beats)
{
    // With a measure of 1920 and 4 beats the unit is 480: start 1080 is beat 2 with a remainder of
    // 120, stored as fraction 250, and length 240 is stored as 500. The beat field holds up to 255
    // and the duration up to 65.535 beats.
    const int64_t unit = BeatUnit(measureLength, beats);
    entry.beat = static_cast<uint8_t>(start / unit);
    entry.fraction = static_cast<uint16_t>((start % unit) * kThousandths / unit);
    entry.duration = static_cast<uint16_t>(int64_t{length} * kThousandths / unit);
}

int32_t GetDrumEntryPosition(const DrumPatternEntry& entry, int32_t measureLength, int beats)
{
    const int64_t unit = BeatUnit(measureLength, beats);
    // Reverses SetDrumEntryTiming: unit 480, beat 2 and fraction 250 give 960 + 120 = 1080. Both
    // directions round down, so a start of 1 is stored as fraction 2 and comes back as 0.
    return ToMeasure(unit * entry.beat + unit * entry.fraction / kThousandths);
}

int32_t GetDrumEntryDuration(const DrumPatternEntry& entry, int32_t measureLength, int beats)
{
    const int64_t unit = BeatUnit(measureLength, beats);
    // At least 1, so an entry whose stored duration rounds down to 0 still has a length.
    return ToMeasure(std::max<int64_t>(1, unit * entry.duration / kThousandths));
}

// ---------------------------------------------------------------- one style

CDrumData::CDrumData(std::string name, int32_t firstMeasure, int32_t lastMeasure)
    : m_name(std::move(name)), m_firstMeasure(firstMeasure), m_lastMeasure(lastMeasure)
{
}

void CDrumData::SetNameFromFileName(std::string_view fileName)
{
    // Cuts at the first dot, not the last: "Rock.1.mvd" becomes "Rock". Without a dot the whole
    // text is the name.
    m_name = std::string(fileName.substr(0, fileName.find('.')));
}

std::filesystem::path GetUserStyleFolder()
{
    return GetUserDataFolder() / kStyleFolder;
}

std::filesystem::path GetProgramStyleFolder()
{
    return GetProgramDataFolder(kStyleFolder, MELVORA_BUILD_DATA_DIR) / kStyleFolder;
}

// No path comes back for a name that is not plain, so callers must test the result before using
// it.
std::optional<std::filesystem::path> CDrumData::GetFilePath(bool userFolder,
                                                            bool createFolder) const
{
    if (!IsPlainStyleName(m_name))
        return std::nullopt;
    const std::filesystem::path folder = userFolder ? GetUserStyleFolder() : GetProgramStyleFolder();
    if (createFolder) {
        // The error code keeps create_directories from throwing, and its value is not passed on: a
        // returned path does not prove that the folder exists.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    return folder / (m_name + kStyleExtension);
}

bool CDrumData::Exists() const
{
    for (bool userFolder : {true, false}) {
        const auto path = GetFilePath(userFolder, false);
        // The test is whether the file opens for reading, so a file that is present but cannot be
        // opened counts as missing.
        if (path && std::ifstream(*path, std::ios::binary))
            return true;
    }
    return false;
}

// Returns false only for a file that was opened but is damaged, cut short or of a newer version.
// Without withEntries it stops after the header, which is enough for the category, beats and
// measures.
bool CDrumData::Load(bool withEntries)
{
    // A silent section has no file; it returns before anything is cleared.
    if (m_name.empty())
        return true;
    m_entries.clear();
    std::ifstream file;
    // The user's folder comes first, so a user's style hides the program's style of the same name.
    for (bool userFolder : {true, false}) {
        const auto path = GetFilePath(userFolder, false);
        if (!path)
            break;
        file.open(*path, std::ios::binary);
        if (file)
            break;
    }
    // A missing style, or a name that is no file name, plays nothing.
    if (!file.is_open())
        return true;

    CStyleReader reader(file);
    uint8_t magic[4];
    uint16_t version = 0;
    if (!reader.Read(magic, 4) || !std::equal(magic, magic + 4, kStyleMagic)
        || !reader.ReadU16(version) || version > kStyleVersion)
        return false;
    uint16_t beats = 0;
    uint16_t measures = 0;
    if (!reader.ReadU8(m_category) || !reader.ReadU16(beats) || !reader.ReadU16(measures))
        return false;
    // A pattern has at least one beat and one measure: timing divides by both.
    m_beats = std::max<uint16_t>(1, beats);
    // AddEntry may raise both values later if an entry lies beyond what the header says.
    m_measures = std::max<uint16_t>(1, measures);
    if (!withEntries)
        return true;
    uint32_t count = 0;
    if (!reader.ReadU32(count))
        return false;
    // The count is not used to reserve memory: a count larger than the file ends at the first
    // short read. The entries read up to then stay in the list although the result is false.
    for (uint32_t i = 0; i < count; ++i) {
        DrumPatternEntry entry;
        if (!reader.ReadU16(entry.measure) || !reader.ReadU8(entry.beat)
            || !reader.ReadU16(entry.fraction) || !reader.ReadU8(entry.key)
            || !reader.ReadU16(entry.duration) || !reader.ReadU8(entry.velocity))
            return false;
        AddEntry(entry);
    }
    return true;
}

// Writes to the user's folder only, which leaves the program's copy as it is; Load then finds the
// new file first. False also when the name is not plain.
bool CDrumData::Save() const
{
    const auto path = GetFilePath(true, true);
    return path && SaveTo(*path);
}

bool CDrumData::SaveTo(const std::filesystem::path& path) const
{
    // The fields must keep the order in which Load reads them. The header takes 4 + 2 + 1 + 2 + 2
    // + 4 = 15 bytes, so a style with two entries makes 15 + 2 * 9 = 33 bytes.
    std::vector<uint8_t> bytes(std::begin(kStyleMagic), std::end(kStyleMagic));
    PutLittleEndian(bytes, kStyleVersion, 2);
    PutLittleEndian(bytes, m_category, 1);
    PutLittleEndian(bytes, m_beats, 2);
    PutLittleEndian(bytes, m_measures, 2);
    PutLittleEndian(bytes, static_cast<uint32_t>(m_entries.size()), 4);
    for (const DrumPatternEntry& entry : m_entries) {
        PutLittleEndian(bytes, entry.measure, 2);
        PutLittleEndian(bytes, entry.beat, 1);
        PutLittleEndian(bytes, entry.fraction, 2);
        PutLittleEndian(bytes, entry.key, 1);
        PutLittleEndian(bytes, entry.duration, 2);
        PutLittleEndian(bytes, entry.velocity, 1);
    }
    static_assert(kStyleEntrySize == 2 + 1 + 2 + 1 + 2 + 1);
    // Written beside the target and renamed into place: no partial file.
    CEnfWriteStream out(path.string());
    out.WriteBytes(bytes.data(), bytes.size());
    return out.SaveToFile();
}

// The category, pattern size and measure range stay. DeleteCurrent relies on the empty name, which
// turns the section into silence over the same measures.
void CDrumData::Clear()
{
    m_name.clear();
    m_entries.clear();
    m_nextEntry = 0;
}

void CDrumData::AddEntry(const DrumPatternEntry& entry)
{
    m_entries.push_back(entry);
    // The pattern grows to hold the entry: one in measure 5 makes a pattern of 2 measures 6 long.
    // The sum is capped because measure 65535 plus one would wrap to 0 in 16 bits.
    m_measures = static_cast<uint16_t>(std::max<int>(m_measures, std::min(entry.measure + 1, 0xFFFF)));
    m_beats = std::max<uint16_t>(m_beats, static_cast<uint16_t>(entry.beat + 1));
}

void CDrumData::SetMinMeasures(int measures)
{
    // The present size is the lower bound of the clamp, so the pattern can grow here but not
    // shrink.
    m_measures = static_cast<uint16_t>(std::clamp<int>(measures, m_measures, 0xFFFF));
}

// Must run before NextEntry for each measure played, as it picks the pattern measure and rewinds
// the entry cursor.
void CDrumData::BeginMeasure(int32_t measureIndex)
{
    const int64_t offset = int64_t{measureIndex} - m_firstMeasure;
    const int64_t measures = std::max<int64_t>(1, m_measures);
    // The pattern repeats from the section's first measure: with first measure 4 and 2 pattern
    // measures, measure 7 has offset 3 and plays pattern measure 1. Adding the length before the
    // second remainder keeps the result from being negative: offset -1 also gives 1.
    m_patternMeasure = static_cast<int32_t>(((offset % measures) + measures) % measures);
    m_nextEntry = 0;
}

std::optional<DrumPatternEntry> CDrumData::NextEntry()
{
    // Scans all entries and skips those of other measures, so entries need not be sorted by
    // measure. A pattern measure of -1 lets every entry through.
    while (m_nextEntry < m_entries.size()) {
        const DrumPatternEntry& entry = m_entries[m_nextEntry++];
        if (m_patternMeasure == -1 || entry.measure == m_patternMeasure)
            return entry;
    }
    return std::nullopt;
}

std::string CDrumData::FormatSectionLine() const
{
    char line[64];
    // Measures count from 0 inside and from 1 on screen: 0 to 3 is shown as 1 - 4. The sum is done
    // in 64 bits because adding one may pass the 32-bit range.
    const auto first = static_cast<long long>(m_firstMeasure) + 1;
    if (m_lastMeasure == kOpenEndMeasure)
        std::snprintf(line, sizeof line, "%3lld - ...\t", first);
    else
        std::snprintf(line, sizeof line, "%3lld - %-3lld\t", first,
                      static_cast<long long>(m_lastMeasure) + 1);
    return line + m_name;
}

bool CDrumData::operator==(const CDrumData& other) const
{
    // The playing cursor is left out, so a style that has been stepped through still equals an
    // untouched copy.
    return m_name == other.m_name && m_category == other.m_category
           && m_measures == other.m_measures && m_beats == other.m_beats
           && m_entries == other.m_entries && m_firstMeasure == other.m_firstMeasure
           && m_lastMeasure == other.m_lastMeasure;
}

// ---------------------------------------------------------------- section list

CDrumDataList::CDrumDataList()
{
    Clear();
}

CDrumDataList::CDrumDataList(const CDrumDataList& other) : m_sections(other.m_sections)
{
    // An iterator of the other list cannot be copied, as it would point into that list; the
    // selection is found again by its index.
    SetCurrent(other.m_currentIndex);
}

CDrumDataList& CDrumDataList::operator=(const CDrumDataList& other)
{
    if (this != &other) {
        m_sections = other.m_sections;
        // The old playing position went with the old sections, so a search has to set it again.
        m_playing = m_sections.end();
        SetCurrent(other.m_currentIndex);
    }
    return *this;
}

void CDrumDataList::Clear()
{
    m_sections.clear();
    m_current = m_sections.end();
    m_currentIndex = -1;
    m_playing = m_sections.end();
    // An empty list does not stay empty: Normalize puts in one silent section from measure 0 to
    // the open end.
    Normalize(false);
}

bool CDrumDataList::IsActive() const
{
    // Silent filler sections are always present, so having sections is not enough; one of them
    // needs a name.
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [](const CDrumData& section) { return !section.GetName().empty(); });
}

void CDrumDataList::ReadSections(CEnfReadStream& stream)
{
    // Clearing first means that a stream which turns out damaged leaves a valid list rather than
    // the old sections.
    Clear();
    if (stream.Version() < kFirstVersionWithDrumSections) {
        const std::string name = stream.ReadString();
        if (!name.empty())
            AppendAfterLast(name);
        return;
    }
    const int count = stream.ReadU16();
    // Checked before the sections are read: with 35 bytes left at most 3 sections of 10 bytes fit,
    // so a count of 4 is refused.
    if (count > stream.Remaining() / kMinimumStoredSection)
        throw CCorruptFileError("drum section count larger than the data");
    std::list<CDrumData> sections;
    for (int i = 0; i < count; ++i) {
        const int32_t first = stream.ReadI32();
        const int32_t last = stream.ReadI32();
        sections.emplace_back(stream.ReadString(), first, last);
    }
    // A list in the form the writer leaves it comes back unchanged from
    // inserting its sections one by one; take it whole.
    if (IsNormalList(sections)) {
        // Only the style headers are read here; LoadPatterns reads entries later. A failed load is
        // not reported and does not stop the score from being read.
        for (CDrumData& section : sections)
            section.Load(false);
        m_sections = std::move(sections);
        m_current = m_playing = m_sections.end();
        m_currentIndex = -1;
        return;
    }
    // Any other list is inserted section by section, which costs a pass
    // over the list per section: a long irregular list is a damaged file.
    if (count > kMaxIrregularSections)
        throw CCorruptFileError("drum sections out of order");
    for (const CDrumData& section : sections)
        InsertSection(section.GetName(), section.GetFirstMeasure(), section.GetLastMeasure());
}

void CDrumDataList::WriteSections(CEnfWriteStream& stream) const
{
    // Checked before the first write, because a larger count would not fit the 16-bit field.
    if (m_sections.size() > 0xFFFF)
        throw CEnfWriteError("more drum sections than the count field holds");
    // Silent sections are written too, so a gapless list passes IsNormalList when it is read
    // again.
    stream.WriteU16(static_cast<uint32_t>(m_sections.size()));
    for (const CDrumData& section : m_sections) {
        stream.WriteI32(section.GetFirstMeasure());
        stream.WriteI32(section.GetLastMeasure());
        stream.WriteString(section.GetName());
    }
}

// Sections that already have entries are not read again. The search ends at the first section with
// entries, so those after it may not be loaded yet.
bool CDrumDataList::LoadPatterns()
{
    for (CDrumData& section : m_sections) {
        if (!section.GetName().empty() && !section.HasEntries())
            section.Load(true);
        if (section.HasEntries())
            return true;
    }
    return false;
}

// The common path for new sections. Sorting must come before Normalize, which compares neighbours
// only. As the new section is appended and the sort is stable, it lands behind one with the same
// first measure and so wins the overlap.
void CDrumDataList::AddSection(CDrumData section, bool removeSilent)
{
    section.Load(false);
    m_sections.push_back(std::move(section));
    SortByFirstMeasure();
    Normalize(removeSilent);
}

void CDrumDataList::InsertSection(const std::string& name, int32_t first, int32_t last)
{
    // The last section is cut to end just before the new one. With A at 0-3 and silence from 4 on,
    // inserting B at 4-7 leaves the silence as 4-3, which Normalize drops; silence from 8 on is
    // then added.
    if (!m_sections.empty())
        m_sections.back().SetLastMeasure(ToMeasure(int64_t{first} - 1));
    // Old silence is removed only when a named section comes in; otherwise a new silent section
    // would be dropped at once.
    AddSection(CDrumData(name, first, last), !name.empty());
}

void CDrumDataList::AppendSection(const std::string& name, int32_t first)
{
    AddSection(CDrumData(name, first, kOpenEndMeasure), !name.empty());
}

void CDrumDataList::AppendAfterLast(const std::string& name)
{
    // The new section starts one measure after the start of the last one, which keeps a single
    // measure: if A runs from 4 to the open end, the new section begins at 5 and A becomes 4-4.
    const int64_t first = m_sections.empty() ? 0 : int64_t{m_sections.back().GetFirstMeasure()} + 1;
    AppendSection(name, ToMeasure(first));
}

void CDrumDataList::DeleteCurrent()
{
    if (m_current == m_sections.end())
        return;
    // Deleting the silence at the end would only bring it back as a filled gap, so the section
    // before it is stretched to the open end instead.
    if (m_current->GetName().empty() && m_current->GetLastMeasure() == kOpenEndMeasure
        && m_current != m_sections.begin())
        std::prev(m_current)->SetLastMeasure(kOpenEndMeasure);
    m_current->Clear();
    // The section, now without a name, is erased here, which also drops the selection; its
    // measures are filled with silence or remain with the stretched neighbour.
    Normalize(true);
}

// Exchanges the measure ranges, and the sort then moves the sections: A 0-3 and B 4-7 become B 0-3
// and A 4-7. The selection follows the section, not the position. Callers make sure that both
// iterators point to sections.
bool CDrumDataList::SwapWith(Iterator neighbour)
{
    const int32_t first = m_current->GetFirstMeasure();
    const int32_t last = m_current->GetLastMeasure();
    m_current->SetFirstMeasure(neighbour->GetFirstMeasure());
    m_current->SetLastMeasure(neighbour->GetLastMeasure());
    neighbour->SetFirstMeasure(first);
    neighbour->SetLastMeasure(last);
    SortByFirstMeasure();
    Normalize(false);
    return true;
}

bool CDrumDataList::SwapWithNext()
{
    // The end test must come first, since stepping past the end is undefined.
    if (m_current == m_sections.end() || std::next(m_current) == m_sections.end())
        return false;
    return SwapWith(std::next(m_current));
}

bool CDrumDataList::SwapWithPrevious()
{
    if (m_current == m_sections.end() || m_current == m_sections.begin())
        return false;
    return SwapWith(std::prev(m_current));
}

void CDrumDataList::SetCurrent(int index)
{
    m_current = m_sections.end();
    m_currentIndex = -1;
    if (index < 0 || m_sections.empty())
        return;
    m_current = m_sections.begin();
    // An index beyond the list selects the last section; UpdateCurrentIndex then stores the index
    // really reached. A negative index clears the selection.
    for (int i = 0; i < index && std::next(m_current) != m_sections.end(); ++i)
        ++m_current;
    UpdateCurrentIndex();
}

CDrumData* CDrumDataList::GetCurrent()
{
    return m_current == m_sections.end() ? nullptr : &*m_current;
}

bool CDrumDataList::IsFirst() const
{
    return m_current != m_sections.end() && m_current == m_sections.begin();
}

bool CDrumDataList::IsLast() const
{
    // True also when nothing is selected, whereas IsFirst is false then.
    return m_current == m_sections.end() || std::next(m_current) == m_sections.end();
}

// Sets where NextSection starts. If no section holds the measure, the next call to NextSection
// returns null.
void CDrumDataList::FindSectionOfMeasure(int32_t measure)
{
    m_playing = std::find_if(m_sections.begin(), m_sections.end(), [measure](const CDrumData& s) {
        return s.GetFirstMeasure() <= measure && measure <= s.GetLastMeasure();
    });
}

CDrumData* CDrumDataList::NextSection()
{
    if (m_playing == m_sections.end())
        return nullptr;
    // Returns the present section and moves on, so the first call after a search gives the section
    // found and later calls the ones behind it.
    return &*m_playing++;
}

// All removals from within the list's clean-up go through here, because erasing invalidates
// iterators to that section. The selection is dropped, while the playing position moves on to the
// following section; both must happen before the erase.
CDrumDataList::Iterator CDrumDataList::Erase(Iterator it)
{
    if (it == m_current) {
        m_current = m_sections.end();
        m_currentIndex = -1;
    }
    if (it == m_playing)
        ++m_playing;
    return m_sections.erase(it);
}

void CDrumDataList::UpdateCurrentIndex()
{
    m_currentIndex = m_current == m_sections.end()
                         ? -1
                         : static_cast<int>(std::distance(m_sections.begin(), m_current));
}

void CDrumDataList::SortByFirstMeasure()
{
    const auto byFirst = [](const CDrumData& a, const CDrumData& b) {
        return a.GetFirstMeasure() < b.GetFirstMeasure();
    };
    // Sections mostly arrive in order; a stable sort would leave them as they are.
    if (std::is_sorted(m_sections.begin(), m_sections.end(), byFirst))
        return;
    // std::list::sort is a stable merge sort and keeps the cursors valid.
    m_sections.sort(byFirst);
    // The selected section may now stand at another position, so its index is counted again.
    UpdateCurrentIndex();
}

// Expects sections sorted by first measure. Passes repeat until one changes nothing, as removing a
// section can bring two others side by side.
void CDrumDataList::Normalize(bool removeSilent)
{
    for (;;) {
        if (removeSilent)
            for (auto it = m_sections.begin(); it != m_sections.end();)
                it = it->GetName().empty() ? Erase(it) : std::next(it);

        bool changed = false;
        // Merged sections are only marked during the walk, since erasing them would upset its
        // iterators. List elements do not move, so their addresses stay good as keys.
        std::unordered_set<const CDrumData*> merged;
        for (auto a = m_sections.begin(); a != m_sections.end() && std::next(a) != m_sections.end();
             ++a) {
            const auto b = std::next(a);
            // The later section wins an overlap.
            if (a->GetLastMeasure() >= b->GetFirstMeasure()) {
                // Two sections starting at 4 turn the earlier one into 4-3, an empty range that is
                // erased below.
                a->SetLastMeasure(ToMeasure(int64_t{b->GetFirstMeasure()} - 1));
                changed = true;
            }
            if (a->GetName() == b->GetName()
                && int64_t{a->GetLastMeasure()} + 1 == b->GetFirstMeasure()) {
                // The later section takes over the range, so a run of equal names joins in one
                // walk: A 0-3, A 4-7 and A 8-11 end as one A 0-11.
                b->SetFirstMeasure(a->GetFirstMeasure());
                merged.insert(&*a);
                changed = true;
            }
        }
        for (auto it = m_sections.begin(); it != m_sections.end();) {
            const bool gone = it->GetLastMeasure() < it->GetFirstMeasure()
                              || merged.count(&*it) != 0;
            it = gone ? Erase(it) : std::next(it);
        }
        if (!changed)
            break;
        // Silence can be dropped in later passes without loss, because FillGaps rebuilds it from
        // the holes between the named sections.
        removeSilent = true;
    }
    FillGaps();
    UpdateCurrentIndex();
}

void CDrumDataList::FillGaps()
{
    // Gaps are collected first and added after the walk, so that the list does not change while it
    // is being read.
    std::vector<CDrumData> gaps;
    // Only gaps of at least one measure: sections from damaged files may
    // start below 0 or run out of order.
    const auto addGap = [&gaps](int64_t first, int64_t last) {
        if (first <= last)
            gaps.emplace_back(std::string(), ToMeasure(first), ToMeasure(last));
    };
    if (m_sections.empty()) {
        addGap(0, kOpenEndMeasure);
    } else {
        // A list whose first section starts at 5 gets silence for 0-4; one starting at 0 gives the
        // range 0 to -1, which addGap leaves out.
        addGap(0, int64_t{m_sections.front().GetFirstMeasure()} - 1);
        for (auto a = m_sections.begin(); std::next(a) != m_sections.end(); ++a) {
            const auto b = std::next(a);
            if (b->GetFirstMeasure() != int64_t{a->GetLastMeasure()} + 1)
                addGap(int64_t{a->GetLastMeasure()} + 1, int64_t{b->GetFirstMeasure()} - 1);
        }
        if (m_sections.back().GetLastMeasure() != kOpenEndMeasure)
            addGap(int64_t{m_sections.back().GetLastMeasure()} + 1, kOpenEndMeasure);
    }
    if (gaps.empty())
        return;
    for (CDrumData& gap : gaps)
        m_sections.push_back(std::move(gap));
    // The gaps were appended at the end and have to be moved to their places between the sections.
    SortByFirstMeasure();
}
