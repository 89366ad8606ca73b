#pragma once
// Compares a recognised score with the score its pages were engraved from,
// bar by bar and staff by staff: notes by onset, pitch and value, rests by
// onset and value, and the clef, key and time signature in effect in each
// bar. The bar sequences are aligned first (dynamic programming on what the
// bars hold), so a bar line missed or found in excess costs the bars around
// it, not every later bar.

#include <array>
#include <string>
#include <vector>

#include "PageCompare.h"

namespace omreval {

// A note or rest of one staff's bar.
struct BarEvent {
    int onset = 0;          // ticks from the start of the bar
    int pitch = -1;         // MIDI key; -1 for a rest
    int durationCode = 0;   // 1 breve, 2 whole, 3 half, 4 quarter ... 9
    int dots = 0;
    bool tuplet = false;    // in a tuplet
    bool chord = false;     // one of several heads on its stem
    bool twoVoices = false; // its staff holds two or more voices in this bar
    int voice = 0;          // its voice slot, for the error list
};

// One staff's bar: its notes and rests and the signs in effect at its start.
struct StaffBar {
    std::vector<BarEvent> events;
    int clef = 0;           // the clef kind, 0 unknown
    int key = 0;            // sharps, or flats as negative
    int numerator = 0, denominator = 0;
    std::vector<std::string> lyrics;  // the syllables under the bar's columns
    std::vector<std::string> chords;  // the chord names over them
};

// A bar of the score: one StaffBar per staff, top to bottom.
using ScoreBar = std::vector<StaffBar>;

using Count = Tally;

// The notes' kinds reported apart.
enum NoteKind { kWhole, kHalf, kQuarter, kEighth, kSixteenth, kShorter, kDotted, kInTuplet, kInChord, kOneVoice, kTwoVoices,
                kNoteKinds };
const char* NoteKindName(int kind);

struct ScoreTally {
    Count notes;       // right pitch and value at the right onset, staff and bar
    Count pitchAlone;  // a found note of the same pitch in the same staff and bar
    Count rests;       // right value at the right onset
    Count clefs, keys, times;  // in effect in each bar of each staff
    Count barCount;    // truth bars; right less the difference of the counts
    Count scores;      // scores whose bar count is right
    Count barsPaired;  // truth bars the alignment gave a found bar
    int extraNotes = 0;  // found notes no true note took, in paired bars or not
    int extraRests = 0;
    std::array<Count, kNoteKinds> byKind{};
    // Words: title, credits and words directions over the whole score; lyric
    // syllables and chord names by staff and paired bar.
    Count text, lyrics, chordNames;
    int extraText = 0, extraLyrics = 0, extraChords = 0;
    void Add(const ScoreTally& t);
};

// Called with a line for each true note missed or read wrong when given.
using ErrorSink = void (*)(void* context, const std::string& line);

// The truth bar each found bar is paired with, or -1, by the alignment;
// the result has one entry per found bar, in order, increasing where set.
std::vector<int> AlignBars(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found);

// The found staff each truth staff is compared with, or -1: the pairing, in
// order, that shares the most pitches over the whole score, so that a staff
// found in excess (or missed) in some system does not shift the others.
std::vector<int> MapStaves(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found);

// The score's words outside its bars: title and credits, words directions.
// A word in `unscored` (a part name, a metronome figure: some engravers
// print them, some not) counts as neither right nor extra when read.
struct ScoreWords {
    std::vector<std::string> words;
    std::vector<std::string> unscored;
};

// Adds the text words of the two scores to the tally (as a bag: the words
// read right, and the found ones no true word took).
void CompareWords(const ScoreWords& truth, const ScoreWords& found, ScoreTally& tally, ErrorSink errors = nullptr,
                  void* context = nullptr);

ScoreTally CompareScores(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found,
                         ErrorSink errors = nullptr, void* context = nullptr);

// "notes 90/100 (90.0 %), pitch alone ..., rests ..., clefs ..., keys ..., time signatures ..., bar count ...
// [extra ...]; words 40/50 (80.0 %) (text ..., lyrics ..., chord names ...) [extra words 3: text 1, ...]"
std::string DescribeScore(const ScoreTally& t);
// One line per kind of note: "half 10/12 (83.3 %)" ...
std::string DescribeKinds(const ScoreTally& t);

}  // namespace omreval
