#pragma once
// The score's text styles: every text of a score names its style by index in
// this table. Indexes 0 to 4 are the standard styles, fixed by position;
// recognition and pasting add the score's own styles after them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/LogFont.h"

class CEnfReadStream;
class CEnfWriteStream;

// One text style. The name holds at most 63 bytes (its stored field is 64
// bytes with the terminator); the size of a style is the negative lfHeight.
struct tagETextStyle {
    std::string name;
    LOGFONT font;
    uint32_t colour = 0; // 0x00BBGGRR
    uint32_t extra = 0;  // created as 0; only copied and compared

    static constexpr std::size_t kNameCapacity = 64;

    bool operator==(const tagETextStyle&) const = default;
};

// Colour, extra value, height, width, italic, underline, name and face name;
// boldness and the other font fields do not make styles different.
bool EqualTextStyles(const tagETextStyle& a, const tagETextStyle& b);

class CETextStyleMgr {
public:
    static constexpr int kStandardStyleCount = 5;

    // The five standard styles.
    CETextStyleMgr();

    // Writes the standard styles into indexes 0 to 4; the table must hold them.
    void SetDefaultStyles();

    int GetSize() const { return static_cast<int>(m_styles.size()); }
    // New entries are blank styles.
    void SetSize(int count);
    // Index arguments outside the table throw std::out_of_range.
    const tagETextStyle& GetAt(int index) const;
    tagETextStyle& GetAt(int index);

    // Appends a copy and answers its index.
    int AddStyle(const tagETextStyle& style);
    // Takes one style out; the later ones move down by one.
    void RemoveAt(int index);
    // Overwrites an index; the table grows when the index is past its end.
    void SetStyle(int index, const tagETextStyle& style);
    // The first index whose style equals `style` by EqualTextStyles; -1 when none.
    int FindStyle(const tagETextStyle& style) const;
    // From index 5 on, the first style of height -size whose italic flag
    // matches; -1 when none. Standard styles are never answered.
    int FindRecognitionStyle(int size, bool italic) const;
    // Appends a copy of style 0 of height -size named "Recognition <size>".
    int AddRecognitionStyle(int size, bool italic);
    // The index here of style `index` of the other table: an equal style, or
    // a newly appended copy.
    int ImportStyle(const CETextStyleMgr& other, int index);
    // Imports every style of the other table in order; indexMap[old] = new.
    void MergeStyles(const CETextStyleMgr& other, std::vector<int>& indexMap);

    // The score file's form: a 32-bit count and that many styles; reading
    // replaces the table.
    void ReadStyles(CEnfReadStream& stream);
    void WriteStyles(CEnfWriteStream& stream) const;

    bool operator==(const CETextStyleMgr&) const = default;

private:
    std::vector<tagETextStyle> m_styles;
};

// A style in the library file's 132-byte record: the name and the face name
// in code page 1252, numbers little-endian.
constexpr std::size_t kTextStyleRecordSize = 132;
using TextStyleRecord = std::array<uint8_t, kTextStyleRecordSize>;
TextStyleRecord TextStyleToRecord(const tagETextStyle& style);
// A name or face name without a terminator ends at its field's last byte.
tagETextStyle TextStyleFromRecord(const uint8_t* record);

// The user's personal style library "Melvorat.tsl": a table without the
// standard styles, read when made and written back when closed. A user file
// that exists but is not a library is never written over.
class CETextStyleLib : public CETextStyleMgr {
public:
    static constexpr const char* kFileName = "Melvorat.tsl";
    static constexpr uint32_t kVersion = 16777216;

    enum class LoadState {
        Read,      // whole records to the end
        Missing,   // neither file could be opened
        BadHeader, // wrong magic or version: nothing read
        CutShort,  // a partial record at the end was left out
    };

    // The user's library in the user data folder, else the copy beside the program.
    CETextStyleLib();
    CETextStyleLib(std::filesystem::path userFile, std::filesystem::path programFile);
    ~CETextStyleLib();
    CETextStyleLib(const CETextStyleLib&) = delete;
    CETextStyleLib& operator=(const CETextStyleLib&) = delete;

    // Replaces the table from the user's file, else the program's copy;
    // true only when the file ended on a record boundary.
    bool Load();
    // The same from the bytes of a library file.
    bool LoadBytes(const uint8_t* data, std::size_t size);
    // Writes the table to the user's file through a replacement file, so a
    // failed save keeps the old file; false on failure or when the user's
    // file is not a library.
    bool Save();
    // Saves once unless already closed; the destructor closes.
    bool Close();
    std::vector<uint8_t> ToBytes() const;

    // The first style whose name equals the style's byte for byte; -1 when none.
    int FindByName(const tagETextStyle& style) const;

    LoadState GetLoadState() const { return m_state; }
    // The user's file exists but could not be read as a library.
    bool IsUserFileUnusable() const { return m_userFileUnusable; }
    const std::filesystem::path& UserFile() const { return m_userFile; }

    static std::filesystem::path UserLibraryPath();
    static std::filesystem::path ProgramLibraryPath();

private:
    std::filesystem::path m_userFile;
    std::filesystem::path m_programFile;
    LoadState m_state = LoadState::Missing;
    bool m_userFileUnusable = false;
    bool m_closed = false;
};
