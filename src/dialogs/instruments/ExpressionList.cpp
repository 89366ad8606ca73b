/*
 * Reads a text of expressions line by line into a list of entries and looks entries up by their
 * text. Load takes the whole file into memory and hands it to Parse, where a header line sets the
 * language of the entries after it until the next known header. Find walks the finished list in
 * file order. Load and Parse both empty the list first, so a pointer from Find must not be kept
 * across another load.
 */
#include "dialogs/instruments/ExpressionList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/DataFolders.h"

namespace {

constexpr std::size_t kShortest = 4; // lines of 3 characters or fewer are skipped

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

char Lower(char c)
{
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which bytes above 127 become where char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so std::equal cannot read past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// A cut at `size` bytes that does not split a UTF-8 sequence.
std::string_view CutUtf8(std::string_view line, std::size_t size)
{
    if (line.size() <= size)
        return line;
    // Bytes 10xxxxxx continue a character, so the cut moves back to its first byte: with size 1023
    // and a two-byte letter at 1022 and 1023, 1022 bytes stay.
    while (size > 0 && (static_cast<unsigned char>(line[size]) & 0xC0) == 0x80)
        --size;
    return line.substr(0, size);
}

} // namespace

std::filesystem::path CExpressionList::ProgramFile()
{
    constexpr const char* kName = "expressions.dat";
#ifdef MELVORA_BUILD_DATA_DIR
    return GetProgramDataFolder(kName, MELVORA_BUILD_DATA_DIR) / kName;
#else
    return GetProgramDataFolder(kName, {}) / kName;
#endif
}

bool CExpressionList::Load(const std::filesystem::path& path)
{
    m_entries.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    Parse(text.str());
    return true;
}

void CExpressionList::Parse(std::string_view text)
{
    m_entries.clear();
    // Entries ahead of the first header count as Italian.
    int language = CExpressionEntry::kItalian;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // The cut comes before the trim, so leading blanks use up part of the limit; the trim also
        // takes the '\r' of a CRLF ending.
        const std::string_view line = Trim(CutUtf8(text.substr(start, end - start), kMaxLine));
        start = end + 1;
        if (line.size() < kShortest)
            continue;
        if (line.front() == '@') {
            static constexpr std::pair<std::string_view, int> kHeaders[] = {
                {"@english", CExpressionEntry::kEnglish},
                {"@french", CExpressionEntry::kFrench},
                {"@german", CExpressionEntry::kGerman},
                {"@italian", CExpressionEntry::kItalian},
            };
            for (const auto& [header, value] : kHeaders)
                if (EqualNoCase(line, header))
                    language = value;
            // An unknown header is dropped too and leaves the language as it was.
            continue;
        }
        CExpressionEntry entry;
        entry.language = language;
        // "dolce|sweetly" splits at the first bar; a line without one becomes a definition with an
        // empty expression.
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            entry.definition = std::string(line);
        } else {
            entry.expression = std::string(line.substr(0, bar));
            entry.definition = std::string(line.substr(bar + 1));
        }
        m_entries.push_back(std::move(entry));
    }
}

const CExpressionEntry* CExpressionList::Find(std::string_view text) const
{
    for (const CExpressionEntry& entry : m_entries)
        if (EqualNoCase(entry.expression, text))
            return &entry;
    return nullptr;
}
