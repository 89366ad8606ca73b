// systempl: writes the program's "SysTempl.dat", the system templates of the
// new-score dialog's 18 system types in their list order.
// Usage: systempl OUT.dat

#include <cstdio>
#include <string>

namespace {

struct SystemType {
    const char* key;
    const char* file;
    int staves;
    bool tablature;
    bool percussion;
    // The first staff of a piano's grand staff (treble and bass joined by a brace), or -1.
    int grandStaff = -1;
};

constexpr SystemType kTypes[] = {
    {"IDR_ST_SYSTEM_SOLO_PART", "SoloPart.enf", 1, false, false},
    {"IDR_ST_SYSTEM_PIANO", "Piano.enf", 2, false, false, 0},
    {"IDR_ST_SYSTEM_VOCAL_PIANO", "VocalPiano.enf", 3, false, false, 1},
    {"IDR_ST_SYSTEM_SOLO_PIANO", "SoloPiano.enf", 3, false, false, 1},
    {"IDR_ST_SYSTEM_TAB", "Tab.enf", 1, true, false},
    {"IDR_ST_SYSTEM_GUITAR_TAB", "GuitarTab.enf", 2, true, false},
    {"IDR_ST_SYSTEM_SA_TB", "SaTb.enf", 2, false, false},
    {"IDR_ST_SYSTEM_SA_TB_PIANO", "SaTbPiano.enf", 4, false, false, 2},
    {"IDR_ST_SYSTEM_SATB", "Satb.enf", 4, false, false},
    {"IDR_ST_SYSTEM_SATB_PIANO", "SatbPiano.enf", 6, false, false, 4},
    {"IDR_ST_SYSTEM_DUET", "Duet.enf", 2, false, false},
    {"IDR_ST_SYSTEM_ORGAN", "Organ.enf", 3, false, false, 0},
    {"IDR_ST_SYSTEM_QUARTET", "Quartet.enf", 4, false, false},
    {"IDR_ST_SYSTEM_QUINTET", "Quintet.enf", 5, false, false},
    {"IDR_ST_SYSTEM_SMALL_ORCHESTRA", "SmallOrchestra.enf", 11, false, false},
    {"IDR_ST_SYSTEM_ORCHESTRA", "Orchestra.enf", 16, false, false},
    {"IDR_ST_SYSTEM_DRUM", "Drum.enf", 1, false, true},
    {"IDR_ST_SYSTEM_CUSTOM", "Custom.enf", 2, false, false},
};

// Dialog units: line spacing 18..180, staff spacing 72..720, system spacing 120..1200.
constexpr int kLineSpacingLetter = 50, kLineSpacingA4 = 48;
constexpr int kStaffSpacingLetter = 317, kStaffSpacingA4 = 300;
constexpr int kSystemSpacingLetter = 400, kSystemSpacingA4 = 380;
constexpr int kMeasuresPerSystem = 4;
// A percussion system's staves: the "Drum" staff template and the percussion clef.
constexpr int kDrumStaffTemplate = 68;
constexpr int kTrebleClef = 1, kBassClef = 2, kPercussionClef = 10;
// Barline through the staff, bracket and brace groups: the new staff's default word.
constexpr const char* kBracketing = "000007";
// A grand staff: one barline group and one brace group over its two staves.
constexpr const char* kGrandStaffUpper = "000303";
constexpr const char* kGrandStaffLower = "000505";
// The piano's staff templates: right hand, left hand.
constexpr int kPianoRight = 0, kPianoLeft = 1;

// Systems on a page: as many as fit the spacings, at least one.
int SystemsOnPage(int staves, int staffSpacing, int systemSpacing, int pageHeight)
{
    const int system = (staves - 1) * staffSpacing + systemSpacing;
    const int count = pageHeight / system;
    return count < 1 ? 1 : count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: systempl OUT.dat\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "%zu\n", sizeof kTypes / sizeof kTypes[0]);
    for (const SystemType& type : kTypes) {
        std::fprintf(out, "%s %s %d %d %d %d %s %s\n", type.key, type.file,
                     SystemsOnPage(type.staves, kStaffSpacingLetter, kSystemSpacingLetter, 3600),
                     SystemsOnPage(type.staves, kStaffSpacingA4, kSystemSpacingA4, 3800), type.staves,
                     kMeasuresPerSystem, type.tablature ? "T" : "-", type.percussion ? "P" : "-");
        for (int k = 0; k < type.staves; ++k) {
            const bool last = k + 1 == type.staves;
            const bool upper = type.grandStaff >= 0 && k == type.grandStaff;
            const bool lower = type.grandStaff >= 0 && k == type.grandStaff + 1;
            // An organ's pedal staff below its grand staff reads bass clef too.
            const bool pedal = type.grandStaff >= 0 && k > type.grandStaff + 1;
            const int staffTemplate = type.percussion ? kDrumStaffTemplate : upper ? kPianoRight : lower ? kPianoLeft : k;
            const int clef = type.percussion ? kPercussionClef : lower || pedal ? kBassClef : kTrebleClef;
            std::fprintf(out, "  %d %d %d %d %d %s %d 0\n", kLineSpacingLetter, kLineSpacingA4, staffTemplate,
                         last ? kSystemSpacingLetter : kStaffSpacingLetter, last ? kSystemSpacingA4 : kStaffSpacingA4,
                         upper ? kGrandStaffUpper : lower ? kGrandStaffLower : kBracketing, clef);
        }
    }
    const bool ok = std::fclose(out) == 0;
    return ok ? 0 : 1;
}
