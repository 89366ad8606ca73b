#pragma once
// The content of a text block: its lines and the index of the text style
// that draws them. The text chunk keeps one; the text drawer reads it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CTextLines {
    CTextLines() = default;
    CTextLines(std::vector<std::string> lines, int32_t style) : m_lines(std::move(lines)), m_style(style)
    {
        if (m_lines.empty())
            m_lines.emplace_back();
    }

    // Never empty: a new content holds one empty line.
    std::vector<std::string> m_lines{std::string()};
    int32_t m_style = 0;

    bool operator==(const CTextLines&) const = default;
};
