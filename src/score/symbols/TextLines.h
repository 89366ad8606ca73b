#pragma once
// The content of a text block: its lines and the index of the text style
// that draws them. The text chunk keeps one; the text drawer reads it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CEnfReadStream;
class CEnfWriteStream;

struct CTextLines {
    CTextLines() = default;
    CTextLines(std::vector<std::string> lines, int32_t style) : m_lines(std::move(lines)), m_style(style)
    {
        if (m_lines.empty())
            m_lines.emplace_back();
    }

    void CopyFrom(const std::vector<std::string>& lines, int32_t style);
    const std::vector<std::string>& GetLines() const { return m_lines; }
    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    int32_t GetStyle() const { return m_style; }
    void SetStyle(int32_t style) { m_style = style; }

    // Positions outside the text are brought to its nearest line and column.
    void InsertChar(char character, int line, int column);
    void DeleteChar(int line, int column);
    // The line keeps its first `column` characters; the rest follows as a new line.
    void SplitLine(int column, int line);
    // The line and the next become one.
    void JoinLines(int line);
    bool IsEmpty() const;

    // Style (2 bytes), line count (2 bytes), the lines.
    void WriteContent(CEnfWriteStream& stream) const;
    void ReadContent(CEnfReadStream& stream);

    // Never empty: a new content holds one empty line.
    std::vector<std::string> m_lines{std::string()};
    int32_t m_style = 0;

    bool operator==(const CTextLines&) const = default;
};
