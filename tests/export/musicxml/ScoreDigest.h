#pragma once
// What a score holds, bar by bar and staff by staff, as lines of text that two
// scores can be compared by: notes (onset, sounding pitch, length, ties,
// tuplets, grace), rests, clefs, keys, times, lyrics, slurs, dynamics, pedal
// marks, chord symbols and bar lines. Each line starts with its element's name.

#include <string>
#include <vector>

class CScore;

struct ScoreDigestLine {
    std::string element; // "note", "rest", "clef", ...
    std::string text;    // the whole line, with bar and staff
};

// Octave clefs are given as the plain clef of their sign: their notes' pitches carry the octave.
std::vector<ScoreDigestLine> DigestScore(CScore& score);

// The first line where the two differ, as "element: expected ... / found ...", or empty.
std::string FirstDifference(const std::vector<ScoreDigestLine>& expected, const std::vector<ScoreDigestLine>& found);
