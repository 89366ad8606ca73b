// Builds the shipped chord library from chord theory: for 15 roots and 19
// qualities, two playable voicings in standard tuning (the first primary),
// written as a version-3 "glib" library file and in the packed default form.
//
//   chordgen <library file> <packed file>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "score/records/GuitarChunkData.h"

namespace {

// Searches the fretboard for chord voicings and writes the result twice, as raw records behind a
// header and in a compact form. For each root and quality, Voicings tries every choice of fret per
// string, Judge rejects or prices each choice, and Fingers supplies the finger count and barre
// that the price needs. The cheapest voicing at each position survives, main picks two of those,
// and Record turns them into file records. Both outputs are built in memory from one record list
// and saved only once every chord has its two voicings, so a failed search writes nothing.
constexpr int kStrings = 6;
// Standard tuning, low string first, as MIDI notes.
constexpr std::array<int, kStrings> kTuning{40, 45, 50, 55, 59, 64};
constexpr int kFretRows = 4;  // rows below the open-string row (0x65)
constexpr int kMuted = -1;

struct Root {
    const char* name;
    uint8_t code;   // letter 1 C .. 7 B, 0x40 sharp, 0x80 flat
    int pitchClass;
};

// The circle of fifths through the sharp keys, then the flat keys.
constexpr std::array<Root, 15> kRoots{{{"C", 1, 0},          {"G", 5, 7},          {"D", 2, 2},
                                       {"A", 6, 9},          {"E", 3, 4},          {"B", 7, 11},
                                       {"F#", 4 | 0x40, 6},  {"C#", 1 | 0x40, 1},  {"F", 4, 5},
                                       {"Bb", 7 | 0x80, 10}, {"Eb", 3 | 0x80, 3},  {"Ab", 6 | 0x80, 8},
                                       {"Db", 2 | 0x80, 1},  {"Gb", 5 | 0x80, 6},  {"Cb", 1 | 0x80, 11}}};

struct Quality {
    const char* name;
    const char* tonality;
    const char* extension;
    const char* alteration;
    std::vector<int> tones;     // intervals above the root
    // A subset of tones. Judge rejects a voicing that lacks one of these, while a tone listed only
    // in tones merely raises the cost, so a major chord may drop its 7 but not its 4.
    std::vector<int> required;  // intervals a voicing must sound
};

// The qualities of a guitarist's chord book.
const std::vector<Quality> kQualities{
    {"major", "", "", "", {0, 4, 7}, {0, 4}},
    {"minor", "min", "", "", {0, 3, 7}, {0, 3}},
    {"dominant seventh", "", "7", "", {0, 4, 7, 10}, {0, 4, 10}},
    {"major seventh", "maj", "7", "", {0, 4, 7, 11}, {0, 4, 11}},
    {"minor seventh", "min", "7", "", {0, 3, 7, 10}, {0, 3, 10}},
    {"sixth", "", "6", "", {0, 4, 7, 9}, {0, 4, 9}},
    {"minor sixth", "min", "6", "", {0, 3, 7, 9}, {0, 3, 9}},
    {"ninth", "", "9", "", {0, 2, 4, 7, 10}, {0, 2, 4, 10}},
    {"suspended fourth", "", "", "sus", {0, 5, 7}, {0, 5}},
    {"diminished", "dim", "", "", {0, 3, 6}, {0, 3, 6}},
    {"augmented", "aug", "", "", {0, 4, 8}, {0, 4, 8}},
    {"half-diminished", "min", "7", "(b5)", {0, 3, 6, 10}, {0, 3, 6, 10}},
    {"seventh suspended fourth", "", "7", "sus", {0, 5, 7, 10}, {0, 5, 10}},
    {"diminished seventh", "dim", "7", "", {0, 3, 6, 9}, {0, 3, 6, 9}},
    {"added ninth", "", "", "(add9)", {0, 2, 4, 7}, {0, 2, 4}},
    {"major ninth", "maj", "9", "", {0, 2, 4, 7, 11}, {0, 2, 4, 11}},
    {"minor ninth", "min", "9", "", {0, 2, 3, 7, 10}, {0, 2, 3, 10}},
    {"augmented seventh", "", "7", "(#5)", {0, 4, 8, 10}, {0, 4, 8, 10}},
    {"seventh flat ninth", "", "7", "(b9)", {0, 1, 4, 7, 10}, {0, 1, 4, 10}},
};

// The first fret a diagram may show (the position selector's choices).
constexpr std::array<int, 11> kPositions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

// One candidate shape, indexed by string with the low string first. Judge fills in the position,
// frets and cost, and Fingers the barre fields, which mean something only when barreFret is not 0.
struct Voicing {
    int position = 1;
    std::array<int, kStrings> frets{};  // kMuted, 0 open, else the fret
    int barreFret = 0;                  // 0 for none
    int barreFirst = 0;
    int barreLast = 0;
    int cost = 0;
};

bool Contains(const std::vector<int>& set, int value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Fingers the fretted notes need, with a barre over the lowest fret where one can lie.
int Fingers(Voicing& v) {
    int lowest = 0;
    for (int f : v.frets)
        if (f > 0 && (lowest == 0 || f < lowest)) lowest = f;
    int fretted = 0;
    for (int f : v.frets) fretted += f > 0 ? 1 : 0;
    // With no string pressed there is no lowest fret to lay a barre on, and open strings need no
    // fingers.
    if (lowest == 0) return 0;
    int first = -1, last = -1;
    for (int s = 0; s < kStrings; ++s)
        if (v.frets[size_t(s)] == lowest) {
            if (first < 0) first = s;
            last = s;
        }
    bool barre = last > first;
    // A muted (-1) or open (0) string between the ends is below lowest, so it rules the barre out;
    // strings pressed higher up may lie inside it.
    for (int s = first; barre && s <= last; ++s) barre = v.frets[size_t(s)] >= lowest;
    if (!barre) return fretted;
    int above = 0;
    for (int f : v.frets) above += f > lowest ? 1 : 0;
    v.barreFret = lowest;
    v.barreFirst = first;
    v.barreLast = last;
    // The barre counts as one finger. Frets 1 3 3 2 1 1 have a barre at fret 1 over all six
    // strings and three notes above it, so 4 fingers instead of 6.
    return 1 + above;
}

// Returns nothing for a shape that breaks a playing rule, otherwise the voicing with its cost,
// where lower is better. root is a pitch class from 0 to 11.
std::optional<Voicing> Judge(const std::array<int, kStrings>& frets, int position, int root, const Quality& q) {
    Voicing v;
    v.position = position;
    v.frets = frets;
    int first = 0;
    while (first < kStrings && frets[size_t(first)] == kMuted) ++first;
    int last = kStrings - 1;
    while (last >= first && frets[size_t(last)] == kMuted) --last;
    const int sounding = last - first + 1;
    // With all strings muted, first is 6 and last is 5, so sounding is 0 and the function returns
    // here, before frets[first] would be read past the end.
    if (sounding < 4) return std::nullopt;
    for (int s = first; s <= last; ++s)
        if (frets[size_t(s)] == kMuted) return std::nullopt;  // no muted string inside the chord
    if ((kTuning[size_t(first)] + frets[size_t(first)]) % 12 != root) return std::nullopt;  // root in the bass
    std::vector<int> heard;
    // Intervals above the root, folded into 0 to 11. Adding 12 before the second remainder keeps
    // the value from going negative: pitch class 2 over root 7 gives 2 - 7 + 12 = 7.
    for (int s = first; s <= last; ++s) heard.push_back(((kTuning[size_t(s)] + frets[size_t(s)]) % 12 - root + 12) % 12);
    for (int tone : q.required)
        if (!Contains(heard, tone)) return std::nullopt;
    const int fingers = Fingers(v);
    if (fingers > 4) return std::nullopt;
    // Away from the nut the first fret shown is the lowest one pressed.
    int lowest = 0;
    for (int f : frets)
        if (f > 0 && (lowest == 0 || f < lowest)) lowest = f;
    // Without this test one shape would be found from several positions: frets 5 to 7 also fit the
    // window that starts at 4. Position 1 is exempt because its window holds the open strings too.
    if (position > 1 && lowest != position) return std::nullopt;
    int missing = 0;
    for (int tone : q.tones) missing += Contains(heard, tone) ? 0 : 1;
    // A missing tone weighs as much as three fingers or two silent strings. Open E major, 0 2 2 1
    // 0 0, costs 3 * 2 + 1 = 7; the F barre shape, 1 3 3 2 1 1, costs 4 * 2 + 1 + 2 = 11.
    v.cost = missing * 6 + fingers * 2 + (kStrings - sounding) * 3 + position + (v.barreFret ? 2 : 0);
    return v;
}

// The best voicings of the chord at each position, best first.
std::vector<Voicing> Voicings(const Root& r, const Quality& q) {
    std::vector<Voicing> found;
    for (int position : kPositions) {
        std::array<std::vector<int>, kStrings> options;
        for (int s = 0; s < kStrings; ++s) {
            // Muting is an option on each string, so no list is empty and index 0 is valid in all
            // of them.
            options[size_t(s)].push_back(kMuted);
            // Position 1 offers frets 0 to 4, open string included; position 5 offers 5 to 8 and
            // no open strings.
            const int lowest = position == 1 ? 0 : position;
            for (int f = lowest; f < position + kFretRows; ++f)
                if (Contains(q.tones, ((kTuning[size_t(s)] + f) % 12 - r.pitchClass + 12) % 12))
                    options[size_t(s)].push_back(f);
        }
        std::optional<Voicing> best;
        std::array<size_t, kStrings> pick{};
        for (;;) {
            std::array<int, kStrings> frets{};
            for (int s = 0; s < kStrings; ++s) frets[size_t(s)] = options[size_t(s)][pick[size_t(s)]];
            // The strict comparison keeps the first shape found when costs are equal.
            if (auto v = Judge(frets, position, r.pitchClass, q); v && (!best || v->cost < best->cost)) best = v;
            // Steps pick like an odometer with string 0 as the fastest digit: an index that
            // reaches the end of its list returns to 0 and carries to the next string. A carry
            // past the last string means all combinations have been judged.
            int s = 0;
            while (s < kStrings && ++pick[size_t(s)] == options[size_t(s)].size()) pick[size_t(s++)] = 0;
            if (s == kStrings) break;
        }
        if (best) found.push_back(*best);
    }
    // The stable sort leaves voicings of equal cost in position order, nearest the nut first.
    std::stable_sort(found.begin(), found.end(), [](const Voicing& a, const Voicing& b) { return a.cost < b.cost; });
    return found;
}

CGuitarChunkData Record(const Root& r, const Quality& q, const Voicing& v, bool primary) {
    CGuitarChunkData c;
    c.root = r.code;
    std::strncpy(c.quality.data(), q.tonality, c.quality.size() - 1);
    std::strncpy(c.extension.data(), q.extension, c.extension.size() - 1);
    std::strncpy(c.addition.data(), q.alteration, c.addition.size() - 1);
    c.stringsAndFrets = uint8_t(kStrings << 4 | (kFretRows + 1));
    // Positions go up to 12, so the top bit is free to mark the primary voicing: position 3 is
    // stored as 0x83 when primary and 0x03 otherwise.
    c.baseFret = uint8_t(v.position | (primary ? 0x80 : 0));
    for (int s = 0; s < kStrings; ++s) {
        const int f = v.frets[size_t(s)];
        uint16_t entry = 0;
        // Pressed frets are stored as rows counted from the position, the first row being 1: fret
        // 7 at position 5 becomes row 3.
        if (f == kMuted) entry = CGuitarChunkData::kMuted;
        else if (f == 0) entry = CGuitarChunkData::kPlayed;
        else if (!(v.barreFret && f == v.barreFret && s > v.barreFirst && s <= v.barreLast))
            entry = uint16_t(CGuitarChunkData::kPlayed | (f - v.position + 1));  // strings under the barre show none
        // The barre is described once, on its first string: its row from bit 8 and the index of
        // its last string from bit 12, added to that string's own played bits.
        if (v.barreFret && s == v.barreFirst)
            entry |= uint16_t(CGuitarChunkData::kBarreStart | (v.barreFret - v.position + 1) << 8 | v.barreLast << 12);
        c.strings[size_t(s)] = entry;
    }
    return c;
}

// Writes the low byte first whatever the machine's byte order: 3 becomes 03 00 00 00.
void PutU32(std::vector<unsigned char>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutText(std::vector<unsigned char>& out, const char* field, size_t size) {
    // Reads at most size - 1 characters, so a field without a terminator is cut instead of
    // overrun. An empty field becomes a single zero byte.
    out.insert(out.end(), field, field + strnlen(field, size - 1));
    out.push_back(0);
}

bool Save(const char* path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Naturals, then sharps, then flats, each by letter: the library's label order of roots.
int RootOrder(uint8_t code) { return (code & 0xC0) << 2 | (code & 0x3F); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: chordgen <library file> <packed file>\n");
        return 2;
    }
    std::vector<Root> roots(kRoots.begin(), kRoots.end());
    // The accidental bits move above the letter before comparing: C gives 1, F# 0x104 and Bb
    // 0x207, so naturals come first, then sharps, then flats.
    std::stable_sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) { return RootOrder(a.code) < RootOrder(b.code); });
    std::vector<CGuitarChunkData> records;
    for (const Root& r : roots)
        for (const Quality& q : kQualities) {
            const std::vector<Voicing> voicings = Voicings(r, q);
            if (voicings.empty()) {
                std::fprintf(stderr, "chordgen: no voicing for %s %s\n", r.name, q.name);
                return 1;
            }
            const Voicing& primary = voicings.front();
            // The second voicing: the best elsewhere on the neck, else the next best.
            const Voicing* second = nullptr;
            // The list is sorted by cost, so the first match is the cheapest one at least three
            // frets away.
            for (const Voicing& v : voicings)
                if (std::abs(v.position - primary.position) >= 3) {
                    second = &v;
                    break;
                }
            if (!second && voicings.size() > 1) second = &voicings[1];
            if (!second) {
                std::fprintf(stderr, "chordgen: one voicing only for %s %s\n", r.name, q.name);
                return 1;
            }
            // The two records of a chord stay adjacent, primary first; 15 roots by 19 qualities
            // give 570 records.
            records.push_back(Record(r, q, primary, true));
            records.push_back(Record(r, q, *second, false));
        }

    std::vector<unsigned char> library{'g', 'l', 'i', 'b'};
    PutU32(library, 3);
    PutU32(library, uint32_t(records.size()));
    const auto* raw = reinterpret_cast<const unsigned char*>(records.data());
    // The records are copied as they lie in memory, so a change to the field order, sizes or
    // padding of CGuitarChunkData changes the library file too.
    library.insert(library.end(), raw, raw + records.size() * sizeof(CGuitarChunkData));

    std::vector<unsigned char> packed;
    // The packed form starts straight with the record count, without a magic or version, and its
    // records vary in length with their texts.
    PutU32(packed, uint32_t(records.size()));
    for (const CGuitarChunkData& c : records) {
        packed.push_back(c.root);
        packed.push_back(c.bass);
        PutText(packed, c.quality.data(), c.quality.size());
        PutText(packed, c.extension.data(), c.extension.size());
        PutText(packed, c.addition.data(), c.addition.size());
        packed.push_back(c.stringsAndFrets);
        packed.push_back(c.baseFret);
        for (int s = 0; s < c.StringCount(); ++s) {
            // Each string entry goes out low byte first, matching PutU32.
            packed.push_back(uint8_t(c.strings[size_t(s)]));
            packed.push_back(uint8_t(c.strings[size_t(s)] >> 8));
        }
    }
    if (!Save(argv[1], library) || !Save(argv[2], packed)) {
        std::fprintf(stderr, "chordgen: cannot write the output\n");
        return 1;
    }
    return 0;
}
