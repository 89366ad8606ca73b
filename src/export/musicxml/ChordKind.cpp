#include "export/musicxml/ChordKind.h"

#include <cstdlib>

#include "import/musicxml/MusicXmlReading.h"

namespace {

// "#5", "b9", "+5", "-9", "add9", one after the other; false when the text is anything else.
bool ParseDegrees(const std::string& text, std::vector<ChordDegree>& degrees)
{
    std::size_t i = 0;
    while (i < text.size()) {
        ChordDegree degree;
        if (text.compare(i, 3, "add") == 0) {
            i += 3;
        } else if (text[i] == '#' || text[i] == 'b' || text[i] == '+' || text[i] == '-') {
            degree.alter = text[i] == '#' || text[i] == '+' ? 1 : -1;
            degree.plusMinus = text[i] == '+' || text[i] == '-';
            ++i;
        } else {
            return false;
        }
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 2)
            ++i;
        if (i == digits)
            return false;
        degree.value = std::atoi(text.substr(digits, i - digits).c_str());
        if (degree.value < 1)
            return false;
        // An altered fifth changes the chord's own note; other altered notes join it.
        degree.type = degree.alter != 0 && degree.value == 5 ? "alter" : "add";
        degrees.push_back(degree);
    }
    return true;
}

} // namespace

ChordKind DescribeChordKind(const std::string& quality, const std::string& extension, const std::string& addition)
{
    ChordKind out;
    // A kind whose name takes the addition in, else the triad or stack of thirds the addition's degrees go on.
    const musicxml::ChordKindTexts* base = nullptr;
    for (const musicxml::ChordKindTexts& row : musicxml::ChordKindTable()) {
        if (quality != row.tonality || extension != row.extension)
            continue;
        if (!*row.augmentation) {
            base = &row;
        } else if (addition == row.augmentation) {
            out.kind = row.kind;
            return out;
        }
    }
    std::string degrees = addition;
    if (degrees.size() >= 2 && degrees.front() == '(' && degrees.back() == ')') {
        out.parenthesesDegrees = true;
        degrees = degrees.substr(1, degrees.size() - 2);
    }
    if (base && ParseDegrees(degrees, out.degrees)) {
        out.kind = base->kind;
        return out;
    }
    // Shown as it stands: the nearest kind, named by the score's own text.
    out.degrees.clear();
    out.parenthesesDegrees = false;
    out.kind = base ? base->kind : quality == "min" ? "minor" : quality == "dim" ? "diminished"
                                   : quality == "aug" ? "augmented" : "major";
    out.text = quality + extension + addition;
    return out;
}
