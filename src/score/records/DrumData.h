#pragma once
// Drum styles and the score's automatic drum-track sections. A style is a
// drum pattern of one or more measures kept in a ".mvd" file named after it;
// the score is cut into sections of measures, each naming a style (an empty
// name is a silent section), and each section repeats its pattern.

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEnfReadStream;
class CEnfWriteStream;

// Score files after this version carry a list of sections; older ones a
// single style name.
constexpr uint16_t kFirstVersionWithDrumSections = 296;

// One note of a pattern; times in thousandths of a beat.
struct DrumPatternEntry {
    uint16_t measure = 0;
    uint8_t beat = 0;
    uint16_t fraction = 0;
    uint8_t key = 0;
    uint16_t duration = 0;
    uint8_t velocity = 0;

    bool operator==(const DrumPatternEntry&) const = default;
};

// Last measure of a section that runs to the end of the score.
constexpr int32_t kOpenEndMeasure = INT32_MAX;

// A drum style, or one section of the drum track.
class CDrumData {
public:
    static constexpr int kCategoryCount = 24;

    CDrumData() = default;
    CDrumData(std::string name, int32_t firstMeasure, int32_t lastMeasure);

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    // The text up to the first "." of a file name.
    void SetNameFromFileName(std::string_view fileName);
    uint8_t GetCategory() const { return m_category; }
    void SetCategory(uint8_t category) { m_category = category; }
    uint16_t GetMeasures() const { return m_measures; }
    uint16_t GetBeats() const { return m_beats; }
    int32_t GetFirstMeasure() const { return m_firstMeasure; }
    int32_t GetLastMeasure() const { return m_lastMeasure; }
    void SetFirstMeasure(int32_t measure) { m_firstMeasure = measure; }
    void SetLastMeasure(int32_t measure) { m_lastMeasure = measure; }
    const std::vector<DrumPatternEntry>& GetEntries() const { return m_entries; }

    // "Style/<name>.mvd" in the user data folder or in the shipped data.
    // Nothing for a name that is not a plain file name (names come from
    // score files).
    std::optional<std::filesystem::path> GetFilePath(bool userFolder, bool createFolder) const;
    bool Exists() const;
    // Reads the style file, with or without its pattern entries. A silent
    // section or a missing file is no error; a damaged file answers false.
    bool Load(bool withEntries);
    // Writes the style into the user folder; a failed save leaves no file.
    bool Save() const;
    // Writes the style file at a path; a failed save leaves no file.
    bool SaveTo(const std::filesystem::path& path) const;

    // Empty name, no entries.
    void Clear();
    bool HasEntries() const { return !m_entries.empty(); }
    // Appends; the pattern grows to cover the entry's measure and beat.
    void AddEntry(const DrumPatternEntry& entry);
    void SetMinMeasures(int measures);
    void SetBeats(uint16_t beats) { m_beats = beats > 0 ? beats : 1; }

    // Playing: the pattern measure of a score measure, then its entries.
    void BeginMeasure(int32_t measureIndex);
    std::optional<DrumPatternEntry> NextEntry();

    // The section's line in the section list.
    std::string FormatSectionLine() const;

    // Name, measures and pattern.
    bool operator==(const CDrumData& other) const;

private:
    std::string m_name;
    uint8_t m_category = 0;
    uint16_t m_measures = 1;
    uint16_t m_beats = 1;
    std::vector<DrumPatternEntry> m_entries;
    int32_t m_firstMeasure = 0;
    int32_t m_lastMeasure = kOpenEndMeasure;
    int32_t m_patternMeasure = -1; // -1: every entry
    std::size_t m_nextEntry = 0;
};

// The "Style" folders of the user and of the program's shipped data.
std::filesystem::path GetUserStyleFolder();
std::filesystem::path GetProgramStyleFolder();

// The category's name; "Unknown" above 23.
const char* DrumCategoryName(int category);

// Entry timing within a measure of `measureLength` ticks and `beats` beats.
void SetDrumEntryTiming(DrumPatternEntry& entry, int32_t start, int32_t length,
                        int32_t measureLength, int beats);
int32_t GetDrumEntryPosition(const DrumPatternEntry& entry, int32_t measureLength, int beats);
int32_t GetDrumEntryDuration(const DrumPatternEntry& entry, int32_t measureLength, int beats);

// The score's drum-track sections: ordered by first measure, without gaps or
// overlaps from measure 0 to the open end, neighbours never of one name.
class CDrumDataList {
public:
    // One silent section over all measures, as a cleared list.
    CDrumDataList();
    CDrumDataList(const CDrumDataList& other);
    CDrumDataList& operator=(const CDrumDataList& other);

    // Removes every section and normalises: one silent section remains.
    void Clear();
    int GetCount() const { return static_cast<int>(m_sections.size()); }
    const std::list<CDrumData>& Sections() const { return m_sections; }
    // Whether some section names a style.
    bool IsActive() const;

    void ReadSections(CEnfReadStream& stream);
    void WriteSections(CEnfWriteStream& stream) const;
    // Loads the patterns of named sections up to the first that has entries;
    // false when no section has anything to play.
    bool LoadPatterns();

    void InsertSection(const std::string& name, int32_t first, int32_t last);
    void AppendSection(const std::string& name, int32_t first);
    void AppendAfterLast(const std::string& name);
    void DeleteCurrent();
    bool SwapWithNext();
    bool SwapWithPrevious();

    // -1: no section is current; otherwise index steps from the first
    // section, stopping on the last.
    void SetCurrent(int index);
    int GetCurrentIndex() const { return m_currentIndex; }
    CDrumData* GetCurrent();
    bool IsFirst() const;
    bool IsLast() const;

    // Playing: positions a second cursor on the section of a measure.
    void FindSectionOfMeasure(int32_t measure);
    CDrumData* NextSection();

    void Normalize(bool removeSilent);
    void FillGaps();
    void SortByFirstMeasure();

    bool operator==(const CDrumDataList& other) const { return m_sections == other.m_sections; }

private:
    using Iterator = std::list<CDrumData>::iterator;

    // Appends a section with its style loaded, then sorts and normalises.
    void AddSection(CDrumData section, bool removeSilent);
    Iterator Erase(Iterator it);
    bool SwapWith(Iterator neighbour);
    void UpdateCurrentIndex();

    std::list<CDrumData> m_sections;
    Iterator m_current = m_sections.end();
    int m_currentIndex = -1;
    Iterator m_playing = m_sections.end();
};
