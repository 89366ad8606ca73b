#pragma once
// Pure parts of the clef searches: peaks of a column profile, the start-clef
// decision and the kind of a C clef from its place on the stave.

#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;

inline constexpr int kFoundClefTreble = 1;
inline constexpr int kFoundClefBass = 2;
inline constexpr int kFoundClefPercussion = 10;
inline constexpr int kClefChangeBit = 0x80;
// The treble and bass clefs an octave up (8 over them) and down (8 under them).
inline constexpr int kFoundClefTrebleUp = 6;
inline constexpr int kFoundClefTrebleDown = 7;
inline constexpr int kFoundClefBassUp = 8;
inline constexpr int kFoundClefBassDown = 9;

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
    // How far, in stave spaces, the treble candidate's ink runs on past the
    // stave's outer lines, the further side; -1 when not measured.
    double trebleReach = -1;
};
enum class StartClefChoice { Percussion, Treble, Bass, C, None };
StartClefChoice DecideStartClef(const StartClefScores& scores);

// 3, 4 or 5 from the clef rectangle's gaps to the stave's top and bottom line.
int CClefKind(int clefTop, int clefBottom, int staveTop, int staveBottom);

// A small 8 printed over (answer 1) or under (-1) the clef whose ink spans
// columns [left, right) of a stave whose top and bottom lines lie at top and
// bottom; 0 when there is none. mark receives the 8's box.
int FindClefOctaveMark(const CPageBitmap& bitmap, int left, int right, int top, int bottom, ShortRect& mark);
// The octave clef of a treble or bass clef with its 8 over (side 1) or under
// (-1) it; any other kind, or side 0, stays as it is.
int OctaveClefKind(int kind, int side);
// The clef whose accidentals an octave clef's key signature shares: treble
// for 6 and 7, bass for 8 and 9; other kinds stay as they are.
int PlainClefKind(int kind);
// The start clefs of a page's staves, system after system (systemSizes
// holds each system's stave count): a treble or bass clef without its 8
// takes the octave clef read in the same place of another system of as many
// staves, when all the 8s read there stand on the same side. A worn copy
// loses some of the small 8s; a line keeps its clef from system to system.
void ShareOctaveClefs(std::vector<int>& kinds, const std::vector<int>& systemSizes);
