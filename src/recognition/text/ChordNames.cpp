/*
 * Reads a chord name from left to right with one position that moves past each part it recognises:
 * root, quality, extension, alteration, bass. Each part but the root may be absent and then leaves
 * its field empty or zero. The part tables are tried in order and the first match wins, so the
 * order of their entries matters. "F#m7(b5)" gives root 0x44, quality "m", extension "7" and
 * addition "(b5)".
 */
#include "recognition/text/ChordNames.h"

#include <algorithm>
#include <cstring>

#include "score/records/GuitarChunkData.h"

namespace {

// Zeroes the whole field first and copies at most N - 1 characters, so the text is always
// terminated and longer text is cut.
template <size_t N>
void Store(std::array<char, N>& field, const char* text)
{
    field.fill(0);
    std::strncpy(field.data(), text, N - 1);
}

// Numbers the notes from C as 1 to B as 7; 0 means no note. Of the lower-case letters only "c" is
// taken.
int NoteLetter(char c)
{
    switch (c) {
    case 'C':
    case 'c': return 1;
    case 'D': return 2;
    case 'E': return 3;
    case 'F': return 4;
    case 'G': return 5;
    case 'A': return 6;
    case 'B': return 7;
    default: return 0;
    }
}

// p may equal the text's length, where no non-empty form matches; beyond it compare would throw.
// The parser keeps to this by advancing only over characters it has matched.
bool At(const std::string& text, size_t p, const char* form)
{
    return text.compare(p, std::strlen(form), form) == 0;
}

struct Quality {
    const char* text;
    const char* stored;
};
// "o" reads as diminished and "+" as augmented. A worn "j" loses its thin tail and reads "i":
// "mai" is no quality, so after "ma" it can only be the "j" of "maj". Likewise an unread glyph
// ("*") between "m" and "j" can only be its "a".
constexpr Quality kQualities[] = {{"min", "m"},   {"maj", "M"},   {"mai", "M"}, {"m*j", "M"},
                                  {"aug", "aug"}, {"dim", "dim"}, {"ma", "M"},  {"m", "m"},
                                  {"M", "M"},     {"o", "dim"},   {"+", "aug"}};

struct Alteration {
    const char* text;
    const char* stored;
    bool shortened; // also without its first or its last character
};
constexpr Alteration kAlterations[] = {
    {"(6)", "(6)", true},         {"(7)", "(7)", true},   {"(9)", "(9)", true},
    {"(11)", "(11)", true},       {"(13)", "(13)", true}, {"(b5)", "(b5)", true},
    {"(#5)", "(#5)", true},       {"(b7)", "(b7)", true}, {"(#7)", "(#7)", true},
    {"(b9)", "(b9)", true},       {"(#9)", "(#9)", true}, {"(add9)", "(add9)", true},
    {"(add13)", "(add13)", true}, {"-5", "-5", false},    {"+5", "+5", false},
    {"#7", "#7", false},          {"-9", "-9", false},    {"+9", "+9", false},
    {"+11", "+11", false},        {"#", "#", false},      {"b", "b", false},
    {"(#)", "#", false},          {"(b)", "b", false},    {"sus", "sus", false},
    {"(maj7)", "(maj7)", true},
};

// Characters read by the alteration at p; 0 when none matches.
size_t ReadAlteration(const std::string& text, size_t p, CGuitarChunkData& chord)
{
    // Bracketed entries stand before their bare forms. After "m", the text "#7)" is thus read
    // whole as "(#7)" with its first bracket lost; were "#7" tried first, the ")" would be left
    // over.
    for (const Alteration& a : kAlterations) {
        const std::string form = a.text;
        size_t read = 0;
        if (At(text, p, a.text))
            read = form.size();
        else if (a.shortened && At(text, p, form.substr(1).c_str()))
            read = form.size() - 1;
        else if (a.shortened && At(text, p, form.substr(0, form.size() - 1).c_str()))
            read = form.size() - 1;
        if (read) {
            Store(chord.addition, a.stored);
            return read;
        }
    }
    return 0;
}

} // namespace

bool ParseChordName(const std::string& source, CGuitarChunkData& chord)
{
    std::string text;
    for (char c : source) {
        if (c == ' ')
            continue;
        // Look-alikes are replaced before parsing, so the tables need only one spelling: "Cl3"
        // becomes "C13".
        text.push_back(c == 'l' || c == 'I' ? '1' : c == '%' ? 'b' : c);
    }
    if (text.empty() || !NoteLetter(text[0]))
        return false;
    // Cleared only once a root is found, so a text that does not start with a note leaves the
    // record untouched.
    Store(chord.quality, "");
    Store(chord.addition, "");
    Store(chord.extension, "");
    chord.bass = 0;
    chord.root = uint8_t(NoteLetter(text[0]));
    size_t p = 1;
    if (p < text.size() && text[p] == '#') {
        // The low bits hold the note number and the two high bits the accidental: "F#" is 4 with
        // 0x40, or 0x44, and "Eb" is 3 with 0x80, or 0x83.
        chord.root |= 0x40;
        p = 2;
    } else if (p < text.size() && text[p] == 'b') {
        chord.root |= 0x80;
        p = 2;
    }
    // Longer forms come before their beginnings: if "m" were tried before "maj", "Cmaj7" would
    // become minor with "aj7" unread.
    for (const Quality& q : kQualities) {
        if (At(text, p, q.text)) {
            Store(chord.quality, q.stored);
            p += std::strlen(q.text);
            break;
        }
    }
    if (p < text.size() && (text[p] == '6' || text[p] == '7' || text[p] == '9')) {
        Store(chord.extension, text.substr(p, 1).c_str());
        p += 1;
    } else if (At(text, p, "11") || At(text, p, "13")) {
        Store(chord.extension, text.substr(p, 2).c_str());
        p += 2;
    }
    p += ReadAlteration(text, p, chord);
    size_t q = p;
    // From here q stands on the bass letter, and its accidental is looked for one place further
    // on. In "C/Gb" q is 2, the bass becomes 5 with 0x80, or 0x85, and q ends at 4, the length of
    // the text.
    if (q < text.size() && text[q] == '/') {
        ++q;
        if (q < text.size())
            chord.bass = uint8_t(NoteLetter(text[q]));
    }
    if (q + 1 < text.size() && text[q + 1] == '#') {
        chord.bass |= 0x40;
        q += 2;
    } else if (q + 1 < text.size() && text[q + 1] == 'b') {
        chord.bass |= 0x80;
        q += 2;
    } else {
        q += 1;
    }
    return q >= text.size();
}
