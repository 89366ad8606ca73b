/*
 * Keeps instruments in an array of which the first m_count slots count, and moves them between a
 * line-based template text, the user's template file and the binary score record. A new table
 * parses the user's file and falls back on the built-in text. Template lines identify entries by
 * position and carry no id or percussion mark; the score record has both but leaves out the drum
 * name set. Merging adds the entries a table lacks and answers a map from the other table's
 * indices to its own.
 */
#include "score/records/InstrumentTable.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/DataFolders.h"
#include "score/records/InstrumentDefaults.h"
#include "platform/CodePage.h"
#include "platform/StringTable.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kDefaultEntryNameId = 24737; // "Piano"
constexpr const char* kUserTemplateFile = "instemp.def";
constexpr std::size_t kMaxHeaderLength = 1023;
// Characters after a text field's opening quote: the text, "\0" and dots.
constexpr std::size_t kNameFieldWidth = 27;
constexpr std::size_t kAbbreviationFieldWidth = 13;
// One less than the capacity, which also counts the terminating zero.
constexpr std::size_t kMaxNameLength = InstrumentTableEntry::kNameCapacity - 1;
constexpr std::size_t kMaxAbbreviationLength = InstrumentTableEntry::kAbbreviationCapacity - 1;
constexpr uint16_t kPercussionBit = 0x8000;
constexpr uint16_t kIdMask = 0x7FFF;

// A decimal number as the template text holds it: leading blanks skipped, a
// sign allowed, reading stops at the first other character, no digits read
// as 0; values beyond 32 bits saturate.
int32_t ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // The running value stops at INT32_MAX + 1, so a long row of digits cannot overflow the 64-bit
    // number, while "-2147483648" still comes out exact once the sign is applied.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Saturates instead of wrapping: 40000 becomes 32767, not a negative number.
int16_t ToInt16(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// A missing comma arrives as npos and gives an empty view, which ReadDecimal turns into 0. This
// lets the header be read without a check at each comma.
std::string_view After(std::string_view text, std::size_t position)
{
    return position < text.size() ? text.substr(position + 1) : std::string_view();
}

// A quoted text field: of the first `width` characters after the quote at
// `quote`, those before the last backslash, at most `maxLength`. Answers the
// backslash's position in the line, or npos when the field is malformed.
std::size_t ReadTextField(std::string_view line, std::size_t quote, std::size_t width,
                          std::size_t maxLength, std::string& text)
{
    if (quote == std::string_view::npos)
        return std::string_view::npos;
    const std::string_view window = line.substr(quote + 1, width);
    // The last backslash in the window belongs to the "\0" mark, so the text may hold backslashes
    // of its own. After the quote of "PianoR\0..." it is found at 6, and the six characters before
    // it are the name.
    const std::size_t backslash = window.rfind('\\');
    if (backslash == std::string_view::npos)
        return std::string_view::npos;
    // The cut is made on code page 1252 bytes, one to a character, so it cannot split a character.
    text = DecodeToUtf8(window.substr(0, std::min(backslash, maxLength)), kEncodingCp1252);
    return quote + 1 + backslash;
}

// One entry line into the entry; false when a field is missing.
bool ParseEntryLine(std::string_view line, InstrumentTableEntry& entry)
{
    std::string name;
    std::string abbreviation;
    const std::size_t nameEnd =
        ReadTextField(line, line.find('"'), kNameFieldWidth, kMaxNameLength, name);
    if (nameEnd == std::string_view::npos)
        return false;
    // The search starts at the name's closing backslash, so a comma inside the name is not taken
    // for a separator.
    const std::size_t comma = line.find(',', nameEnd);
    if (comma == std::string_view::npos)
        return false;
    const std::size_t abbreviationEnd = ReadTextField(line, line.find('"', comma),
                                                      kAbbreviationFieldWidth,
                                                      kMaxAbbreviationLength, abbreviation);
    if (abbreviationEnd == std::string_view::npos)
        return false;
    // Program, transposition, an ignored field and the colour.
    int32_t values[4] = {};
    std::size_t position = abbreviationEnd;
    // Each round steps past the next comma and reads the number there. The fields the writer puts
    // after the colour are not looked at.
    for (int32_t& value : values) {
        position = line.find(',', position);
        if (position == std::string_view::npos)
            return false;
        ++position;
        value = ReadDecimal(line.substr(position));
    }
    // One byte of code page 1252 can become two or three in UTF-8, so a text cut to length above
    // may have grown and is fitted to the capacity again. The entry is written only here, after
    // every field was found.
    entry.name = FitToCapacity(name, InstrumentTableEntry::kNameCapacity);
    entry.abbreviation = FitToCapacity(abbreviation, InstrumentTableEntry::kAbbreviationCapacity);
    entry.program = ToInt16(values[0]);
    entry.transposition = ToInt16(values[1]);
    entry.colour = values[3];
    return true;
}

// A quoted text field of the writer: the text in code page 1252 cut to
// `maxLength`, "\0", and dots up to `width` characters after the quote.
std::string FormatTextField(std::string_view utf8, std::size_t maxLength, std::size_t width)
{
    // Encoding comes before the cut so that lengths count characters of the file. "PianoR" with
    // width 27 gives 6 characters, 2 for "\0" and 19 dots, which keeps the columns aligned.
    std::string text = EncodeFromUtf8(utf8, kEncodingCp1252);
    text.resize(std::min(text.size(), maxLength));
    std::string field = "\"" + text + "\\0";
    if (text.size() + 2 < width)
        field.append(width - text.size() - 2, '.');
    return field + "\"";
}

// The views point into the caller's text, which has to outlive them. Blank lines inside the text
// stay in the list, so line i + 1 remains that of entry i; a newline at the very end adds no line.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// CR LF and a lone CR each become one LF, so the line count is the same whichever of the line ends
// a file uses.
std::string NormalizeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

std::string UserTemplatePath()
{
    return (GetUserDataFolder() / kUserTemplateFile).string();
}

} // namespace

// ParseEntryLine relies on this field order: index, quoted name, quoted abbreviation, program,
// transposition, an ignored 0, colour. "Alto Sax (Eb)" ends in 65, -9, 0, 128 and then constant
// fields that are not read back.
std::string FormatInstrumentTemplateLine(int index, std::string_view name,
                                         std::string_view abbreviation, int program,
                                         int transposition, int32_t colour)
{
    // The 3 in the formats is a minimum width, so longer numbers are printed whole; 16 bytes hold
    // a 32-bit number with its sign and terminating zero.
    char numbers[3][16];
    std::snprintf(numbers[0], sizeof numbers[0], "%3d", index);
    std::snprintf(numbers[1], sizeof numbers[1], "%3d", program);
    std::snprintf(numbers[2], sizeof numbers[2], "%3d", transposition);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", 0, %3d, \"\\000\", \"\\000\", 0,\n", colour);
    return std::string("        ") + numbers[0] + ", "
           + FormatTextField(name, kMaxNameLength, kNameFieldWidth) + ", "
           + FormatTextField(abbreviation, kMaxAbbreviationLength + 1, kAbbreviationFieldWidth)
           + ", " + numbers[1] + ", " + numbers[2] + tail;
}

std::string FormatInstrumentTemplateHeader(int count, int instrumentNameSet, int drumNameSet)
{
    char header[64];
    std::snprintf(header, sizeof header, "%d, %d, %d,\n", count, instrumentNameSet, drumNameSet);
    return header;
}

// ---------------------------------------------------------------- table

CInstrumentTable::CInstrumentTable()
{
    // A user file that fails halfway may already have filled some entries. The built-in text then
    // overwrites the first 69 and cuts the count to 69, so none of those remains count.
    if (!LoadUserTemplates())
        LoadBuiltInDefaults();
}

// Only the count changes: lowering it hides entries without clearing them, and raising it shows
// the slots as they were last left.
void CInstrumentTable::SetCount(int count)
{
    m_count = static_cast<int16_t>(std::clamp(count, 0, kMaxEntries));
}

void CInstrumentTable::SetNameSets(int instrumentNameSet, int drumNameSet)
{
    m_instrumentNameSet = ToInt16(instrumentNameSet);
    m_drumNameSet = ToInt16(drumNameSet);
}

// Throws for an index at or above the count, even where the array still has a slot.
const InstrumentTableEntry& CInstrumentTable::Entry(int n) const
{
    if (n < 0 || n >= m_count)
        throw std::out_of_range("instrument table index outside the table");
    return m_entries[static_cast<std::size_t>(n)];
}

InstrumentTableEntry& CInstrumentTable::Entry(int n)
{
    // Shares the range check of the const version. Casting const away is allowed because this
    // object is not const here.
    return const_cast<InstrumentTableEntry&>(std::as_const(*this).Entry(n));
}

// Answers an empty string for an index outside the table, where the setters throw through Entry.
std::string CInstrumentTable::GetInstrumentTableEntryName(int n) const
{
    return n >= 0 && n < m_count ? m_entries[static_cast<std::size_t>(n)].name : std::string();
}

std::string CInstrumentTable::GetInstrumentShortName(int n) const
{
    return n >= 0 && n < m_count ? m_entries[static_cast<std::size_t>(n)].abbreviation
                                 : std::string();
}

void CInstrumentTable::SetInstrumentTableEntryName(int n, std::string_view text)
{
    Entry(n).name = FitToCapacity(text, InstrumentTableEntry::kNameCapacity);
}

void CInstrumentTable::SetInstrumentShortName(int n, std::string_view text)
{
    Entry(n).abbreviation = FitToCapacity(text, InstrumentTableEntry::kAbbreviationCapacity);
}

// Appends an entry and answers its index, or -1 when the table is full.
int CInstrumentTable::AddDefaultEntry()
{
    if (m_count >= kMaxEntries)
        return -1;
    const int index = m_count++;
    InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(index)];
    // The slot may still hold an entry from before the count was lowered, so it is reset before
    // use.
    entry = {};
    entry.id = static_cast<int16_t>(index);
    entry.name = LoadResString(kDefaultEntryNameId);
    entry.abbreviation = entry.name;
    return index;
}

int CInstrumentTable::FindEqualEntry(const CInstrumentTable& other, int index) const
{
    const InstrumentTableEntry& wanted = other.Entry(index);
    for (int i = 0; i < m_count; ++i) {
        InstrumentTableEntry candidate = m_entries[static_cast<std::size_t>(i)];
        // An id reflects the position in its own table, so the copy takes the wanted id and the
        // other fields decide.
        candidate.id = wanted.id;
        if (candidate == wanted)
            return i;
    }
    return -1;
}

// The search for an equal entry comes before the capacity check, so a full table can still answer
// an entry it already has. A new entry takes its index here as its id; -1 means there was no room.
int CInstrumentTable::AddEntry(const CInstrumentTable& other, int index)
{
    const int equal = FindEqualEntry(other, index);
    if (equal >= 0)
        return equal;
    if (m_count >= kMaxEntries)
        return -1;
    const int added = m_count++;
    InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(added)];
    entry = other.Entry(index);
    entry.id = static_cast<int16_t>(added);
    return added;
}

// The map has one element for each entry of the other table. With five entries here, B at 3,
// merging A and B gives {5, 3}: A is appended and B reused. An entry that finds no room keeps -1,
// which callers have to check before using it as an index.
void CInstrumentTable::MergeFrom(const CInstrumentTable& other, std::vector<int>& indexMap)
{
    indexMap.assign(static_cast<std::size_t>(other.GetCount()), -1);
    for (int i = 0; i < other.GetCount(); ++i)
        indexMap[static_cast<std::size_t>(i)] = AddEntry(other, i);
}

// Answers the first exact match, with case counting, or -1.
int CInstrumentTable::FindByName(std::string_view name) const
{
    for (int i = 0; i < m_count; ++i)
        if (m_entries[static_cast<std::size_t>(i)].name == name)
            return i;
    return -1;
}

int CInstrumentTable::FindByProgramAndName(std::string_view name, int program) const
{
    for (int i = 0; i < m_count; ++i) {
        const InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(i)];
        if (entry.program == program && entry.name == name)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- template text

bool CInstrumentTable::ParseTemplateText(std::string_view input)
{
    // The line views point into this copy, so it has to live until the last entry is parsed.
    const std::string text = NormalizeLineEnds(input);
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty())
        return false;

    // The line "69, 0, 7," gives a count of 69, instrument set 0 and, from " 7," without its last
    // character, drum set 7.
    const std::string_view header = lines[0].substr(0, kMaxHeaderLength);
    const std::size_t firstComma = header.find(',');
    const int32_t fileCount = ReadDecimal(header.substr(0, firstComma));
    const std::string_view afterCount = After(header, firstComma);
    const int32_t instrumentNameSet = ReadDecimal(afterCount);
    std::string_view rest = After(afterCount, afterCount.find(','));
    // The drum name set is the rest of the line less its last character (the
    // comma the writer puts there).
    if (!rest.empty())
        rest.remove_suffix(1);
    const int32_t drumNameSet = ReadDecimal(rest);

    // A count below 1 would leave a negative count or an empty table.
    if (fileCount < 1)
        return false;
    // Entries are stored line by line, so a false answer from inside the loop leaves those of the
    // earlier lines changed. The name sets and a lower count are applied only after the last line.
    for (int32_t i = 0; i < fileCount; ++i) {
        // A new slot is needed only beyond the present count, so a text with more entries than the
        // table holds fails once the table is full.
        if (i >= m_count && m_count >= kMaxEntries)
            return false;
        if (static_cast<std::size_t>(i) + 1 >= lines.size())
            return false;
        const std::string_view line = lines[static_cast<std::size_t>(i) + 1];
        // The number on the line has to match its position, which catches missing, doubled or
        // reordered lines.
        if (ReadDecimal(line.substr(0, line.find(','))) != i)
            return false;
        InstrumentTableEntry parsed;
        if (!ParseEntryLine(line, parsed))
            return false;
        // Since i grows by one, it equals m_count here and the new entry lands at index i.
        if (i >= m_count)
            AddDefaultEntry();
        InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(i)];
        // Only these five fields come from the text. An entry that was already there keeps its id
        // and percussion mark.
        entry.name = std::move(parsed.name);
        entry.abbreviation = std::move(parsed.abbreviation);
        entry.program = parsed.program;
        entry.transposition = parsed.transposition;
        entry.colour = parsed.colour;
    }
    // Entries left from a longer table drop out of the count; their slots are not cleared.
    if (fileCount < m_count)
        m_count = static_cast<int16_t>(fileCount);
    m_instrumentNameSet = ToInt16(instrumentNameSet);
    m_drumNameSet = ToInt16(drumNameSet);
    return true;
}

// Numbers the lines by position, as ParseTemplateText demands. Ids and percussion marks are not
// written, so a template file does not preserve them.
std::string CInstrumentTable::FormatTemplateText() const
{
    std::string text = FormatInstrumentTemplateHeader(m_count, m_instrumentNameSet, m_drumNameSet);
    for (int i = 0; i < m_count; ++i) {
        const InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(i)];
        text += FormatInstrumentTemplateLine(i, entry.name, entry.abbreviation, entry.program,
                                             entry.transposition, entry.colour);
    }
    return text;
}

bool CInstrumentTable::LoadTemplateFile(const std::string& path)
{
    // Binary mode hands over the bytes as stored; ParseTemplateText evens out the line ends. A
    // file that cannot be opened leaves the table as it was.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseTemplateText(text);
}

bool CInstrumentTable::WriteTemplateFile(const std::string& path) const
{
    // Written beside the target and renamed into place: a failed write keeps
    // the old file whole.
    CEnfWriteStream out(path);
    const std::string text = FormatTemplateText();
    out.WriteBytes(text.data(), text.size());
    return out.SaveToFile();
}

bool CInstrumentTable::LoadUserTemplates()
{
    return LoadTemplateFile(UserTemplatePath());
}

// The built-in text takes the same path as a user file, so a change to the line format has to be
// made in the writer and the parser together.
bool CInstrumentTable::LoadBuiltInDefaults()
{
    return ParseTemplateText(BuiltInInstrumentTemplateText());
}

bool LoadUserInstrumentTemplates(CInstrumentTable& table)
{
    return table.LoadUserTemplates();
}

// Writes the file that the constructor looks for, so tables created later start from these
// entries.
bool SaveUserInstrumentTemplates(const CInstrumentTable& table)
{
    return table.WriteTemplateFile(UserTemplatePath());
}

// ---------------------------------------------------------------- score record

void CInstrumentTable::ReadFromScore(CEnfReadStream& stream)
{
    // A negative count is read as an empty table. The drum name set is not part of the record and
    // keeps its present value.
    const int count = std::max<int>(0, stream.ReadI16());
    m_instrumentNameSet = stream.ReadI16();
    for (int i = 0; i < count; ++i) {
        InstrumentTableEntry entry;
        // The top bit is the percussion mark and the lower 15 bits are the id: 0x8005 is id 5 with
        // percussion set.
        const uint16_t idAndFlag = stream.ReadU16();
        entry.id = static_cast<int16_t>(idAndFlag & kIdMask);
        entry.percussion = (idAndFlag & kPercussionBit) ? 1 : 0;
        entry.name = stream.ReadStringToBuffer(InstrumentTableEntry::kNameCapacity);
        entry.abbreviation = stream.ReadStringToBuffer(InstrumentTableEntry::kAbbreviationCapacity);
        entry.program = stream.ReadI16();
        // Older scores have four more bytes between program and transposition; without the skip,
        // every later field would be read from the wrong place.
        if (stream.Version() < kFirstVersionWithoutInstrumentPadding)
            stream.Skip(4);
        entry.transposition = stream.ReadI16();
        entry.colour = stream.ReadI32();
        // The table holds 256 entries; more are read to stay in step and dropped.
        if (i < kMaxEntries)
            m_entries[static_cast<std::size_t>(i)] = std::move(entry);
    }
    // The count is set after the loop and limited to the entries that were kept.
    m_count = static_cast<int16_t>(std::min(count, kMaxEntries));
}

void CInstrumentTable::WriteToScore(CEnfWriteStream& stream) const
{
    // Fields go out in the order ReadFromScore takes them, without the four padding bytes of older
    // versions. Signed values pass through uint16_t unchanged in their bits: -9 is written as
    // 65527 and read back as -9.
    stream.WriteU16(static_cast<uint16_t>(m_count));
    stream.WriteU16(static_cast<uint16_t>(m_instrumentNameSet));
    for (int i = 0; i < m_count; ++i) {
        const InstrumentTableEntry& entry = m_entries[static_cast<std::size_t>(i)];
        stream.WriteU16((static_cast<uint16_t>(entry.id) & kIdMask)
                        | (entry.percussion ? kPercussionBit : 0));
        stream.WriteString(entry.name);
        stream.WriteString(entry.abbreviation);
        stream.WriteU16(static_cast<uint16_t>(entry.program));
        stream.WriteU16(static_cast<uint16_t>(entry.transposition));
        stream.WriteI32(entry.colour);
    }
}

bool CInstrumentTable::operator==(const CInstrumentTable& other) const
{
    // Equal counts are checked first, so the range taken from the other table covers counted
    // entries only. Slots beyond the count may hold old data and are left out.
    return m_count == other.m_count && m_instrumentNameSet == other.m_instrumentNameSet
           && m_drumNameSet == other.m_drumNameSet
           && std::equal(m_entries.begin(), m_entries.begin() + m_count, other.m_entries.begin());
}
