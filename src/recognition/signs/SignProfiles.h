#pragma once
// Small walks over 16-bit profiles used by the sign searches (clefs, key
// signatures, accidental shapes). Every walk is bounded by the profile's length.

#include <cstdint>

// Index of the highest value of the first group of values within tolerance
// of key; a value equal to key answers at once. 0 when no value comes near.
int FirstPeakFromLeft(const int16_t* values, int count, int key, int tolerance);
// The same walking down from start to 0; the later (higher) index among
// equals; -1 when no value comes near.
int FindPeakBackward(const int16_t* values, int start, int key, int tolerance);
// True when values[0 .. n - 1] fall in fewer than two stretches.
bool HasAtMostOneFall(const int16_t* values, int n);
// Zero values among the first count.
int CountZeroEntries(const int16_t* values, int count);
// The longest run of zero values among the first count.
int LongestZeroRun(const int16_t* values, int count);
// Smallest of values[from .. to - 1]; values[from] for an empty range.
int MinOfRange(const int16_t* values, int from, int to);

// The confidence of an accidental score: (points - threshold) * 1000 / divisor
// when points exceed the threshold, else 0.
int AccidentalConfidence(int points, int threshold, int divisor);
inline constexpr int kSharpThreshold = 33, kSharpDivisor = 27;
inline constexpr int kFlatThreshold = 18, kFlatDivisor = 9;
inline constexpr int kNaturalThreshold = 28, kNaturalDivisor = 24;

struct ShortRect;
struct XYWHRect;
// Overlap of a and b per mille of a's area when a corner of one lies in the
// other (edges included); 0 otherwise and for an a without area.
int CornerOverlapPermille(const ShortRect& a, const ShortRect& b);
// The rectangle of the given size whose top-left corner is (x - width / 2, y - height / 2).
XYWHRect CentredXYWH(int x, int y, int width, int height);
