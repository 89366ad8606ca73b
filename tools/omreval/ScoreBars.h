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

}  // namespace omreval
