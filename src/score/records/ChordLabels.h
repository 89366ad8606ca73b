#pragma once
// Chord labels: the quality's canonical forms and the order of labels.

#include <string>

struct CGuitarChunkData;

// "m", "mi", "min" to "min" (long) or "m"; "M", "ma", "maj" to "maj" or "M".
std::string NormalizeChordQuality(const std::string& quality, bool longForm);
// Negative, 0 or positive: roots (naturals, then sharps, then flats), the
// qualities in their long form (an empty one equals "maj" on a plain triad),
// extensions, additions without case, basses.
int CompareChordLabels(const CGuitarChunkData& a, const CGuitarChunkData& b);
