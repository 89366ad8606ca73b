/*
 * Keeps a score's table of text styles and moves it to and from two stored forms: the score stream
 * and a library file of fixed-size records. Texts refer to styles by position, so merging another
 * table yields an index map, and new styles go to the end where they disturb no existing index.
 * The library class reuses the same table without the standard styles: it loads on construction,
 * is edited in memory and is saved by the first Close, at the latest in the destructor. What Load
 * finds in the user's file decides whether a later Save may replace it.
 */
#include "score/records/TextStyles.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/DataFolders.h"
#include "platform/ReplacementFile.h"
#include "platform/StringTable.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kCharSetDefault = 1;
constexpr uint32_t kBlue = 0x00FF0000;

// The standard styles by index: name id, height, weight, italic, colour.
struct StandardStyle {
    uint32_t nameId;
    int32_t height;
    int32_t weight;
    uint8_t italic;
    uint32_t colour;
};

// The position in this array is the style's index in the table, so the order must not change.
// Negative heights are character heights in the Windows font convention; weight 0 leaves the
// weight to the system and 700 is bold.
constexpr StandardStyle kStandardStyles[CETextStyleMgr::kStandardStyleCount] = {
    {24580, -16, 0, 0, 0},     // "Default"
    {24581, -13, 0, 0, kBlue}, // "Lyric"
    {33209, -32, 700, 1, 0},   // " Title"
    {33208, -18, 700, 1, 0},   // " Composer"
    {33210, -12, 700, 1, 0},   // " Part names"
};

// A stored style is at least its numbers and two empty string records.
constexpr int kMinimumStoredStyle = 2 + 5 * 4 + 8 + 2 + 4 + 4;

void CheckIndex(int index, std::size_t size)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw std::out_of_range("text style index outside the table");
}

} // namespace

// Deliberately looser than operator==. FindStyle relies on it, so of two styles that differ in
// weight alone, the first in the table answers for both.
bool EqualTextStyles(const tagETextStyle& a, const tagETextStyle& b)
{
    return a.colour == b.colour && a.extra == b.extra && a.font.lfHeight == b.font.lfHeight
           && a.font.lfWidth == b.font.lfWidth && a.font.lfItalic == b.font.lfItalic
           && a.font.lfUnderline == b.font.lfUnderline && a.name == b.name
           && a.font.lfFaceName == b.font.lfFaceName;
}

CETextStyleMgr::CETextStyleMgr() : m_styles(kStandardStyleCount)
{
    SetDefaultStyles();
}

void CETextStyleMgr::SetDefaultStyles()
{
    // Testing the highest index first means a table that is too short throws before any entry has
    // been changed.
    CheckIndex(kStandardStyleCount - 1, m_styles.size());
    for (int i = 0; i < kStandardStyleCount; ++i) {
        const StandardStyle& standard = kStandardStyles[i];
        // Each entry starts from a blank style, so values left by earlier edits, such as extra,
        // are reset as well.
        tagETextStyle style;
        style.name = LoadResString(standard.nameId);
        style.font.lfHeight = standard.height;
        style.font.lfWeight = standard.weight;
        style.font.lfItalic = standard.italic;
        style.font.lfCharSet = kCharSetDefault;
        style.font.lfFaceName = "Times New Roman";
        style.colour = standard.colour;
        m_styles[static_cast<std::size_t>(i)] = std::move(style);
    }
}

// A negative count empties the table. Shrinking drops styles from the end without regard to texts
// that still name them.
void CETextStyleMgr::SetSize(int count)
{
    m_styles.resize(static_cast<std::size_t>(std::max(0, count)));
}

const tagETextStyle& CETextStyleMgr::GetAt(int index) const
{
    CheckIndex(index, m_styles.size());
    return m_styles[static_cast<std::size_t>(index)];
}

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

// With 5 styles, setting index 8 grows the table to 9 and leaves 5 to 7 as blank styles.
void CETextStyleMgr::SetStyle(int index, const tagETextStyle& style)
{
    if (index < 0)
        throw std::out_of_range("negative text style index");
    if (index >= GetSize())
        m_styles.resize(static_cast<std::size_t>(index) + 1);
    m_styles[static_cast<std::size_t>(index)] = style;
}

// After removing index 6, the old style 7 answers at 6. Indexes held elsewhere are not adjusted
// here, so the caller has to lower those above the removed one.
void CETextStyleMgr::RemoveAt(int index)
{
    CheckIndex(index, m_styles.size());
    m_styles.erase(m_styles.begin() + index);
}

int CETextStyleMgr::FindStyle(const tagETextStyle& style) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (EqualTextStyles(m_styles[static_cast<std::size_t>(i)], style))
            return i;
    return -1;
}

// Size 12 matches lfHeight -12. Name, face and colour are not compared, so an imported style of
// the right height and slant can be the answer.
int CETextStyleMgr::FindRecognitionStyle(int size, bool italic) const
{
    for (int i = kStandardStyleCount; i < GetSize(); ++i) {
        const LOGFONT& font = m_styles[static_cast<std::size_t>(i)].font;
        if (font.lfHeight == -size && (font.lfItalic != 0) == italic)
            return i;
    }
    return -1;
}

// Face, colour and the remaining font fields come from style 0, which must exist. The upright and
// italic styles of one size get the same name, and no search for an existing match is made; that
// is FindRecognitionStyle's job.
int CETextStyleMgr::AddRecognitionStyle(int size, bool italic)
{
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

// Styles added early in the loop are found by later ones, so duplicates in the other table
// collapse. If this table has 5 styles and the other holds one equal to style 0 followed by two
// equal new ones, the map becomes 0, 5, 5.
void CETextStyleMgr::MergeStyles(const CETextStyleMgr& other, std::vector<int>& indexMap)
{
    indexMap.assign(static_cast<std::size_t>(other.GetSize()), -1);
    for (int i = 0; i < other.GetSize(); ++i)
        indexMap[static_cast<std::size_t>(i)] = ImportStyle(other, i);
}

void CETextStyleMgr::ReadStyles(CEnfReadStream& stream)
{
    // A stored style takes at least 40 bytes, so with 100 bytes left a count of 3 is refused
    // before memory is allocated for it.
    const uint32_t count = stream.ReadU32();
    // The count comes from the file: no more styles than the bytes can hold.
    if (count > static_cast<uint32_t>(stream.Remaining() / kMinimumStoredStyle))
        throw CCorruptFileError("text style count larger than the data");
    // Filled apart from the member, so an exception halfway through leaves the current table
    // untouched.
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
    m_styles = std::move(styles);
}

// The stream carries no field tags, so the order and width of every field here must match
// ReadStyles exactly.
void CETextStyleMgr::WriteStyles(CEnfWriteStream& stream) const
{
    stream.WriteU32(static_cast<uint32_t>(m_styles.size()));
    for (const tagETextStyle& style : m_styles) {
        stream.WriteString(style.name);
        const LOGFONT& font = style.font;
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

// ---------------------------------------------------------------- the library

namespace {

constexpr char kStyleFileMagic[4] = {'M', 'T', 'S', 'L'};
constexpr std::size_t kStyleFileHeaderSize = 8;
// Offsets within a record: 64 bytes of name, 60 of font image, then 4 each for colour and extra,
// 132 in all.
constexpr std::size_t kFontAt = tagETextStyle::kNameCapacity;
constexpr std::size_t kColourAt = kFontAt + kLogFontImageSize;
constexpr std::size_t kExtraAt = kColourAt + 4;
static_assert(kExtraAt + 4 == kTextStyleRecordSize);

void PutU32(uint8_t* at, uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        at[b] = static_cast<uint8_t>(value >> (8 * b));
}

uint32_t GetU32(const uint8_t* at)
{
    uint32_t value = 0;
    // The byte is widened before the shift; as a plain int, a high byte shifted by 24 would run
    // into the sign bit.
    for (int b = 0; b < 4; ++b)
        value |= static_cast<uint32_t>(at[b]) << (8 * b);
    return value;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

TextStyleRecord TextStyleToRecord(const tagETextStyle& style)
{
    // The zero fill supplies the terminator, since at most 63 name bytes are copied over it. The
    // cut comes after the conversion because the field counts code page bytes, not UTF-8 bytes.
    TextStyleRecord record{};
    const std::string name = EncodeFromUtf8(style.name, kEncodingCp1252);
    std::memcpy(record.data(), name.data(), std::min(name.size(), tagETextStyle::kNameCapacity - 1));
    const LogFontImage font = LogFontToImage(style.font);
    std::copy(font.begin(), font.end(), record.begin() + kFontAt);
    PutU32(record.data() + kColourAt, style.colour);
    PutU32(record.data() + kExtraAt, style.extra);
    return record;
}

// The pointer must have a full 132 readable bytes behind it; LoadBytes checks that before each
// call.
tagETextStyle TextStyleFromRecord(const uint8_t* record)
{
    tagETextStyle style;
    const std::string_view name(reinterpret_cast<const char*>(record), tagETextStyle::kNameCapacity - 1);
    style.name = DecodeToUtf8(UpToNul(name), kEncodingCp1252);
    ApplyLogFontImage(style.font, record + kFontAt, kLogFontImageSize);
    style.colour = GetU32(record + kColourAt);
    style.extra = GetU32(record + kExtraAt);
    return style;
}

std::filesystem::path CETextStyleLib::UserLibraryPath()
{
    const std::filesystem::path folder = GetUserDataFolder();
    // An empty folder stays an empty path, which Load and Save take as "no file". Appending the
    // name would give a relative path in the current directory.
    return folder.empty() ? folder : folder / kFileName;
}

std::filesystem::path CETextStyleLib::ProgramLibraryPath()
{
    const std::filesystem::path folder = GetProgramFolderPath();
    return folder.empty() ? folder : folder / kFileName;
}

CETextStyleLib::CETextStyleLib() : CETextStyleLib(UserLibraryPath(), ProgramLibraryPath()) {}

CETextStyleLib::CETextStyleLib(std::filesystem::path userFile, std::filesystem::path programFile)
    : m_userFile(std::move(userFile)), m_programFile(std::move(programFile))
{
    // The base constructor has already put in the standard styles, which a library does not hold.
    SetSize(0);
    Load();
}

CETextStyleLib::~CETextStyleLib()
{
    // The result is lost here, so a caller that must know whether the save worked calls Close
    // itself beforehand.
    Close();
}

bool CETextStyleLib::Close()
{
    if (m_closed)
        return true;
    // Set before saving, so a failed save is reported once and not retried: later calls answer
    // true. Edits made after closing need a direct Save.
    m_closed = true;
    return Save();
}

bool CETextStyleLib::LoadBytes(const uint8_t* data, std::size_t size)
{
    SetSize(0);
    if (!data || size < kStyleFileHeaderSize || std::memcmp(data, kStyleFileMagic, sizeof kStyleFileMagic) != 0
        || GetU32(data + 4) != kVersion) {
        m_state = LoadState::BadHeader;
        return false;
    }
    std::size_t at = kStyleFileHeaderSize;
    // For 322 bytes, two records are read up to offset 272 and the 50 left over make the state
    // CutShort; both styles stay in the table although the answer is false. A bare 8-byte header
    // is a whole, empty library.
    for (; size - at >= kTextStyleRecordSize; at += kTextStyleRecordSize)
        AddStyle(TextStyleFromRecord(data + at));
    m_state = at == size ? LoadState::Read : LoadState::CutShort;
    return m_state == LoadState::Read;
}

// The program's copy is tried when the user's file is absent or cannot be read. A user file with a
// bad header ends the search with an empty table, while one cut short remains open to saving.
bool CETextStyleLib::Load()
{
    SetSize(0);
    m_userFileUnusable = false;
    std::vector<uint8_t> bytes;
    std::error_code error;
    const bool userExists = !m_userFile.empty() && std::filesystem::exists(m_userFile, error);
    if (userExists && ReadWholeFile(m_userFile, bytes)) {
        const bool whole = LoadBytes(bytes.data(), bytes.size());
        // Kept as it is on disk: never written over by this library.
        m_userFileUnusable = m_state == LoadState::BadHeader;
        return whole;
    }
    // A file that exists but could not be read blocks Save, even though the styles now come from
    // the program's copy.
    m_userFileUnusable = userExists;
    if (!m_programFile.empty() && ReadWholeFile(m_programFile, bytes))
        return LoadBytes(bytes.data(), bytes.size());
    m_state = LoadState::Missing;
    return false;
}

std::vector<uint8_t> CETextStyleLib::ToBytes() const
{
    std::vector<uint8_t> bytes(kStyleFileHeaderSize);
    std::memcpy(bytes.data(), kStyleFileMagic, sizeof kStyleFileMagic);
    PutU32(bytes.data() + 4, kVersion);
    bytes.reserve(kStyleFileHeaderSize + static_cast<std::size_t>(GetSize()) * kTextStyleRecordSize);
    for (int i = 0; i < GetSize(); ++i) {
        const TextStyleRecord record = TextStyleToRecord(GetAt(i));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

bool CETextStyleLib::Save()
{
    if (m_userFile.empty() || m_userFileUnusable)
        return false;
    const std::vector<uint8_t> bytes = ToBytes();
    CReplacementFile file(m_userFile.string());
    // The chain stops at the first failure, so Commit is reached only after the complete data has
    // been written and closed.
    return file.Create() >= 0 && file.Write(bytes.data(), bytes.size()) && file.Close() && file.Commit();
}

// Compares names alone, unlike FindStyle, so it finds a library style whose font or colour
// differs.
int CETextStyleLib::FindByName(const tagETextStyle& style) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i).name == style.name)
            return i;
    return -1;
}
