/*
 * Small searches and counts over arrays of profile values, which find peaks and turn score points
 * into a confidence.
 */
#include "recognition/run/SignProfiles.h"

// An exact key ends the search at once; otherwise the highest value above key - tolerance wins,
// settled once the profile drops back to that floor. Without a candidate the answer is 0.
int FirstPeakFromLeft(const int16_t* values, int count, int key, int tolerance) {
    int best = -1;
    const int floor = key - tolerance;
    for (int i = 0; i < count; ++i) {
        const int v = values[i];
        if (v == key) return i;
        if (v > floor) {
            if (best < 0 || v > values[best]) best = i;
        } else if (best >= 0 && v < values[best]) {
            return best;
        }
    }
    return best < 0 ? 0 : best;
}

// Same search leftwards from start, but -1 when nothing qualifies.
int FindPeakBackward(const int16_t* values, int start, int key, int tolerance) {
    int best = -1;
    const int floor = key - tolerance;
    for (int i = start; i >= 0; --i) {
        const int v = values[i];
        if (v == key) return i;
        if (v > floor) {
            if (best < 0 || v > values[best]) best = i;
        } else if (best >= 0 && v < values[best]) {
            return best;
        }
    }
    return best;
}

// A level stretch does not end a fall, so 5 3 3 1 counts as one.
bool HasAtMostOneFall(const int16_t* values, int n) {
    int falls = 0;
    bool falling = false;
    for (int i = 1; i < n; ++i) {
        if (values[i] < values[i - 1]) {
            if (!falling) ++falls;
            falling = true;
        } else if (values[i] > values[i - 1]) {
            falling = false;
        }
    }
    return falls < 2;
}

int CountZeroEntries(const int16_t* values, int count) {
    int zeros = 0;
    for (int i = 0; i < count; ++i) zeros += values[i] == 0;
    return zeros;
}

// values[from] is read even for an empty range, so from must be a valid index.
int MinOfRange(const int16_t* values, int from, int to) {
    int m = values[from];
    for (int i = from + 1; i < to; ++i)
        if (values[i] < m) m = values[i];
    return m;
}

// Threshold 15 and divisor 10 turn 20 points into 500.
int AccidentalConfidence(int points, int threshold, int divisor) {
    return points > threshold ? (points - threshold) * 1000 / divisor : 0;
}
