/*
 * Keeps a score's text styles in one vector in which a style's index is its identity. The
 * constructor fills the first five places with the standard styles, and later additions go to the
 * end, so existing indexes stay valid. Importing and merging reuse an equal style before appending
 * a copy and give back the index to use in this table. Reading and writing handle the same fields
 * in the same order, so a change to one needs the same change in the other.
 */
#include "dialogs/palettes/TextStyles.h"

#include <algorithm>
#include <stdexcept>

#include "platform/StringTable.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kCharSetDefault = 1;
constexpr uint32_t kBlue = 0x00FF0000;

// The standard styles by index: name id, height, weight, italic, colour.
struct StandardStyle {
    // Resolved through the string table when the defaults are written, so the stored name is the
    // loaded text and not the id.
    uint32_t nameId;
    // Negative, as LOGFONT takes a negative height as character height rather than cell height.
    int32_t height;
    // 700 is bold; 0 leaves the weight to the font mapper.
    int32_t weight;
    uint8_t italic;
    uint32_t colour;
};

// The row number is the style's index in the table, so reordering rows would change what a stored
// index means.
constexpr StandardStyle kStandardStyles[CETextStyleMgr::kStandardStyleCount] = {
    {24580, -16, 0, 0, 0},     // "Default"
    {24581, -13, 0, 0, kBlue}, // "Lyric"
    {33209, -32, 700, 1, 0},   // " Title"
    {33208, -18, 700, 1, 0},   // " Composer"
    {33210, -12, 700, 1, 0},   // " Part names"
};

// A stored style is at least its numbers and two empty string records.
constexpr int kMinimumStoredStyle = 2 + 5 * 4 + 8 + 2 + 4 + 4;

// The sign is tested before the cast, which would turn a negative index into a huge unsigned one.
void CheckIndex(int index, std::size_t size)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw std::out_of_range("text style index outside the table");
}

} // namespace

// Looser than operator==, which compares every field. Two styles that differ only in weight count
// as equal here, so an import of the bold one answers the index of the plain one if that is found
// first.
bool EqualTextStyles(const tagETextStyle& a, const tagETextStyle& b)
{
    return a.colour == b.colour && a.extra == b.extra && a.font.lfHeight == b.font.lfHeight
           && a.font.lfWidth == b.font.lfWidth && a.font.lfItalic == b.font.lfItalic
           && a.font.lfUnderline == b.font.lfUnderline && a.name == b.name
           && a.font.lfFaceName == b.font.lfFaceName;
}

// The vector gets its five places first because SetDefaultStyles overwrites slots and does not add
// them.
CETextStyleMgr::CETextStyleMgr() : m_styles(kStandardStyleCount)
{
    SetDefaultStyles();
}

void CETextStyleMgr::SetDefaultStyles()
{
    // Checking the last standard index up front makes a table that is too short throw before any
    // slot has changed.
    CheckIndex(kStandardStyleCount - 1, m_styles.size());
    for (int i = 0; i < kStandardStyleCount; ++i) {
        const StandardStyle& standard = kStandardStyles[i];
        tagETextStyle style;
        style.name = LoadResString(standard.nameId);
        style.font.lfHeight = standard.height;
        style.font.lfWeight = standard.weight;
        style.font.lfItalic = standard.italic;
        style.font.lfCharSet = kCharSetDefault;
        style.font.lfFaceName = "Times New Roman";
        style.colour = standard.colour;
        // The whole entry is replaced, so the extra value and the font fields not set above return
        // to their defaults.
        m_styles[static_cast<std::size_t>(i)] = std::move(style);
    }
}

void CETextStyleMgr::SetSize(int count)
{
    // A negative count empties the table; a smaller one drops styles from the end.
    m_styles.resize(static_cast<std::size_t>(std::max(0, count)));
}

const tagETextStyle& CETextStyleMgr::GetAt(int index) const
{
    CheckIndex(index, m_styles.size());
    return m_styles[static_cast<std::size_t>(index)];
}

// The reference points into the vector and is no longer valid once the table grows or is replaced.
tagETextStyle& CETextStyleMgr::GetAt(int index)
{
    CheckIndex(index, m_styles.size());
    return m_styles[static_cast<std::size_t>(index)];
}

int CETextStyleMgr::AddStyle(const tagETextStyle& style)
{
    m_styles.push_back(style);
    return GetSize() - 1;
}

void CETextStyleMgr::SetStyle(int index, const tagETextStyle& style)
{
    if (index < 0)
        throw std::out_of_range("negative text style index");
    // Growing leaves blank styles in the gap: setting index 9 in a table of 6 gives 10 entries,
    // with 6 to 8 blank.
    if (index >= GetSize())
        m_styles.resize(static_cast<std::size_t>(index) + 1);
    m_styles[static_cast<std::size_t>(index)] = style;
}

int CETextStyleMgr::FindStyle(const tagETextStyle& style) const
{
    // A linear scan from 0, so standard styles can match and the lowest index wins among equals.
    for (int i = 0; i < GetSize(); ++i)
        if (EqualTextStyles(m_styles[static_cast<std::size_t>(i)], style))
            return i;
    return -1;
}

int CETextStyleMgr::FindRecognitionStyle(int size, bool italic) const
{
    for (int i = kStandardStyleCount; i < GetSize(); ++i) {
        const LOGFONT& font = m_styles[static_cast<std::size_t>(i)].font;
        // Heights are stored negative, so size 12 looks for -12. Any nonzero italic byte counts as
        // italic; name, face and weight are not looked at.
        if (font.lfHeight == -size && (font.lfItalic != 0) == italic)
            return i;
    }
    return -1;
}

int CETextStyleMgr::AddRecognitionStyle(int size, bool italic)
{
    // Needs at least one style, or GetAt throws. It does not look for an existing match, so
    // calling it without FindRecognitionStyle first can append duplicates.
    tagETextStyle style = GetAt(0);
    style.font.lfHeight = -size;
    style.font.lfItalic = italic ? 1 : 0;
    style.name = "Recognition " + std::to_string(size);
    return AddStyle(style);
}

int CETextStyleMgr::ImportStyle(const CETextStyleMgr& other, int index)
{
    const tagETextStyle& style = other.GetAt(index);
    const int found = FindStyle(style);
    return found >= 0 ? found : AddStyle(style);
}

void CETextStyleMgr::MergeStyles(const CETextStyleMgr& other, std::vector<int>& indexMap)
{
    // Sized to the other table, one entry for each of its styles. Equal styles there share one
    // index here, since the first import is found by the next.
    indexMap.assign(static_cast<std::size_t>(other.GetSize()), -1);
    for (int i = 0; i < other.GetSize(); ++i)
        indexMap[static_cast<std::size_t>(i)] = ImportStyle(other, i);
}

void CETextStyleMgr::ReadStyles(CEnfReadStream& stream)
{
    // The smallest stored style takes 2 + 20 + 8 + 2 + 4 + 4 = 40 bytes, so 100 remaining bytes
    // allow a count of at most 2. The test comes before the vector is sized, so a corrupt count
    // cannot cause a huge allocation.
    const uint32_t count = stream.ReadU32();
    // The count comes from the file: no more styles than the bytes can hold.
    if (count > static_cast<uint32_t>(stream.Remaining() / kMinimumStoredStyle))
        throw CCorruptFileError("text style count larger than the data");
    // Read into a local vector, so a read that throws halfway leaves the present table untouched.
    std::vector<tagETextStyle> styles(count);
    for (tagETextStyle& style : styles) {
        style.name = stream.ReadStringToBuffer(tagETextStyle::kNameCapacity);
        LOGFONT& font = style.font;
        font.lfHeight = stream.ReadI32();
        font.lfWidth = stream.ReadI32();
        font.lfEscapement = stream.ReadI32();
        font.lfOrientation = stream.ReadI32();
        font.lfWeight = stream.ReadI32();
        font.lfItalic = stream.ReadU8();
        font.lfUnderline = stream.ReadU8();
        font.lfStrikeOut = stream.ReadU8();
        font.lfCharSet = stream.ReadU8();
        font.lfOutPrecision = stream.ReadU8();
        font.lfClipPrecision = stream.ReadU8();
        font.lfQuality = stream.ReadU8();
        font.lfPitchAndFamily = stream.ReadU8();
        font.lfFaceName = stream.ReadStringToBuffer(kLogFontFaceCapacity);
        style.colour = stream.ReadU32();
        style.extra = stream.ReadU32();
    }
    // The stored count decides the size, so the table may now hold fewer than the five standard
    // places.
    m_styles = std::move(styles);
}

void CETextStyleMgr::WriteStyles(CEnfWriteStream& stream) const
{
    stream.WriteU32(static_cast<uint32_t>(m_styles.size()));
    for (const tagETextStyle& style : m_styles) {
        stream.WriteString(style.name);
        const LOGFONT& font = style.font;
        // The order of the numbers here and of the bytes below is the file layout that ReadStyles
        // expects.
        for (int32_t number : {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation,
                               font.lfWeight})
            stream.WriteI32(number);
        for (uint8_t byte : {font.lfItalic, font.lfUnderline, font.lfStrikeOut, font.lfCharSet,
                             font.lfOutPrecision, font.lfClipPrecision, font.lfQuality,
                             font.lfPitchAndFamily})
            stream.WriteU8(byte);
        stream.WriteString(font.lfFaceName);
        stream.WriteU32(style.colour);
        stream.WriteU32(style.extra);
    }
}
