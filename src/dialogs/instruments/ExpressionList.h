#pragma once
// The expressions of "expressions.dat": expression texts with definitions
// in four languages, one entry or language header a line, UTF-8.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct CExpressionEntry {
    enum Language { kItalian = 0, kGerman = 1, kFrench = 2, kEnglish = 3 };
    int language = kItalian;
    std::string expression;
    std::string definition;
};

class CExpressionList {
public:
    // Longest line kept; the rest of a longer line is skipped.
    static constexpr std::size_t kMaxLine = 1023;

    // Reads the file's text; an unreadable file gives no entries.
    bool Load(const std::filesystem::path& path);
    // "expressions.dat" of the installation (or of the build).
    static std::filesystem::path ProgramFile();
    void Parse(std::string_view text);

    const std::vector<CExpressionEntry>& Entries() const { return m_entries; }
    // The first entry whose expression equals `text`, letter case ignored; null for none.
    const CExpressionEntry* Find(std::string_view text) const;

private:
    std::vector<CExpressionEntry> m_entries;
};
