/*
 * Parses the embedded text table into a map on first use and answers lookups from it. Escapes are
 * resolved while the map is built, so LoadResString can hand out references that stay valid until
 * the program ends; FormatResString reads such a text and returns a new one.
 */
#include "platform/StringTable.h"

#include <cstddef>
#include <unordered_map>

extern "C" const unsigned char melvora_string_table[];
extern "C" const std::size_t melvora_string_table_size;

namespace {

// Table lines are "<id><TAB><text>"; "\n" and "\t" in a text stand for line
// feed and tab, "\\" for a backslash. Lines starting with '#' are comments.
std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is; an unknown escape such as "\q" gives
        // just "q".
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

const std::unordered_map<uint32_t, std::string>& Table()
{
    static const std::unordered_map<uint32_t, std::string> table = [] {
        std::unordered_map<uint32_t, std::string> map;
        std::string_view all(reinterpret_cast<const char*>(melvora_string_table),
                             melvora_string_table_size);
        while (!all.empty()) {
            const std::size_t end = all.find('\n');
            std::string_view line = all.substr(0, end);
            // The last line may lack a line feed: substr clamps npos above, and the empty rest
            // ends the loop.
            all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
            if (line.empty() || line.front() == '#')
                continue;
            const std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos)
                continue;
            uint32_t id = 0;
            for (char c : line.substr(0, tab))
                id = id * 10 + static_cast<uint32_t>(c - '0');
            // emplace keeps the first text when an id appears twice.
            map.emplace(id, Unescape(line.substr(tab + 1)));
        }
        return map;
    }();
    return table;
}

} // namespace

const std::string& LoadResString(uint32_t id)
{
    static const std::string empty;
    const auto& table = Table();
    const auto it = table.find(id);
    return it == table.end() ? empty : it->second;
}

bool HasResString(uint32_t id)
{
    return Table().count(id) != 0;
}

std::string FormatResString(uint32_t id, std::initializer_list<std::string_view> args)
{
    const std::string& pattern = LoadResString(id);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1'
            && pattern[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A placeholder without an argument stays visible: "%1 of %2" with the single argument
            // "3" gives "3 of %2". One digit is read, so "%10" is argument 1 followed by "0".
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}
