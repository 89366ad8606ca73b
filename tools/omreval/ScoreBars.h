#pragma once
// The bars of a score as the evaluation compares them.

#include <string>
#include <vector>

#include "ScoreCompare.h"

class CScore;

namespace omreval {

// Every bar of the score's first part, its measures top to bottom; a
// multi-measure rest gives as many bars as it counts, and a rest that fills
// its bar alone reads as a whole rest, whatever value it is written with.
std::vector<ScoreBar> BarsOf(const CScore& score);

// The words of the score outside lyrics and chord names: its free texts,
// tempo words and the instructions of its jumps, blank-separated.
ScoreWords WordsOf(const CScore& score);

// The words a MusicXML file prints outside lyrics and chord names: its
// credits (else its title and creators) and its words directions; unscored,
// its part names and metronome figures. False, with the reason, when the
// file cannot be read.
bool TruthWordsOf(const std::string& path, ScoreWords& words, std::string& error);
bool TruthWordsOfBytes(const std::string& bytes, ScoreWords& words, std::string& error);

// Gives the true bars the octave clefs the MusicXML file prints (a clef with
// clef-octave-change, such as the treble clef with an 8 below of a tenor
// line), which the import reads as the plain clef: a bar whose staff is in
// such a clef at its start gets kind 6 or 7 (treble an octave up or down) or
// 8 or 9 (bass) where it holds kind 1 or 2. Bars follow the file's measures
// in order, staves its parts and their staves top to bottom.
void MarkOctaveClefs(const std::string& bytes, std::vector<ScoreBar>& bars);

}  // namespace omreval
