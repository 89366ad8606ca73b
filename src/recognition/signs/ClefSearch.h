#pragma once
// Pure parts of the clef searches: peaks of a column profile, the start-clef
// decision and the kind of a C clef from its place on the stave.

#include <cstdint>

inline constexpr int kFoundClefTreble = 1;
inline constexpr int kFoundClefBass = 2;
inline constexpr int kFoundClefPercussion = 10;
inline constexpr int kClefChangeBit = 0x80;

struct ProfilePeak {
    int max = 0;
    int maxColumn = -1;
    int first = -1;
    int last = -1;
};

// The peak of columns above B around start; -1 when start is not above B.
int FindProfilePeak(const int16_t* profile, int count, int B, int start, ProfilePeak& peak);
// The first peak starting after the previous peak's last column; -1 at the end.
int FindNextProfilePeak(const int16_t* profile, int count, int B, int afterColumn, ProfilePeak& peak);

// Which score wins at a stave start (-1: search found nothing). Answers the
// kind, or 0 when every score is too low and the percussion test must decide.
struct StartClefScores {
    double treble = -1;
    double bass = -1;
    double c = -1;
    int cKind = 0;
};
enum class StartClefChoice { Percussion, Treble, Bass, C, None };
StartClefChoice DecideStartClef(const StartClefScores& scores);

// 3, 4 or 5 from the clef rectangle's gaps to the stave's top and bottom line.
int CClefKind(int clefTop, int clefBottom, int staveTop, int staveBottom);
