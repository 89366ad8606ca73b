#include "export/musicxml/ChordKind.h"

#include <cstdlib>

namespace {

struct KindRow {
    const char* quality;
    const char* extension;
    const char* kind;
};

// Quality and extension of the kinds that are a triad or a stack of thirds.
constexpr KindRow kKinds[] = {
    {"", "", "major"},
    {"min", "", "minor"},
    {"aug", "", "augmented"},
    {"dim", "", "diminished"},
    {"", "7", "dominant"},
    {"maj", "7", "major-seventh"},
    {"min", "7", "minor-seventh"},
    {"dim", "7", "diminished-seventh"},
    {"aug", "7", "augmented-seventh"},
    {"", "6", "major-sixth"},
    {"min", "6", "minor-sixth"},
    {"", "9", "dominant-ninth"},
    {"maj", "9", "major-ninth"},
    {"min", "9", "minor-ninth"},
    {"", "11", "dominant-11th"},
    {"maj", "11", "major-11th"},
    {"min", "11", "minor-11th"},
    {"", "13", "dominant-13th"},
    {"maj", "13", "major-13th"},
    {"min", "13", "minor-13th"},
};

struct WholeRow {
    const char* quality;
    const char* extension;
    const char* addition;
    const char* kind;
};

// Kinds whose addition text is part of their name.
constexpr WholeRow kWholeKinds[] = {
    {"min", "7", "b5", "half-diminished"},
    {"min", "", "(maj7)", "major-minor"},
    {"", "", "sus2", "suspended-second"},
    {"", "", "sus4", "suspended-fourth"},
    {"", "", "N", "Neapolitan"},
    {"", "", "It", "Italian"},
    {"", "", "Fr", "French"},
    {"", "", "Ge", "German"},
    {"", "", "ped", "pedal"},
    {"", "", "5", "power"},
    {"", "", "Tristan", "Tristan"},
};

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
    for (const WholeRow& row : kWholeKinds)
        if (quality == row.quality && extension == row.extension && addition == row.addition) {
            out.kind = row.kind;
            return out;
        }
    const KindRow* base = nullptr;
    for (const KindRow& row : kKinds)
        if (quality == row.quality && extension == row.extension)
            base = &row;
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
