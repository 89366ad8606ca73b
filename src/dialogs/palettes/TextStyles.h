#pragma once
// The score's text styles: every text of a score names its style by index in
// this table. Indexes 0 to 4 are the standard styles, fixed by position;
// recognition and pasting add the score's own styles after them.

#include <cstdint>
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
