#pragma once
// Cutting a time span (in 1/512 of a whole note) into written note values:
// plain or dotted values at power-of-two step boundaries; rests side by
// side, notes tied in order.

#include <cstdint>
#include <vector>

struct NoteSpanPiece {
    int32_t start = 0;
    int32_t length = 0;
};

// Both ends of the span rounded down to the step.
void AlignSpanToStep(int32_t start, int32_t length, int32_t step, int32_t& alignedStart, int32_t& alignedEnd);
// The value, or the next multiple of the step above it.
int32_t RoundUpToStep(int32_t value, int32_t step);
// True for 0 and for lengths whose set bits are one unbroken run (plain, dotted, double-dotted ...).
bool IsSingleNoteValueLength(int32_t length);
// The pieces of a silence, in time order. A stretch that halving cannot write
// (5, 9, 10 ... steps) is written greedily, the largest single value first.
std::vector<NoteSpanPiece> SplitRestSpan(int32_t start, int32_t length, int32_t step);
// The pieces of a sounding span, in time order; each is tied to the next.
std::vector<NoteSpanPiece> SplitNoteSpan(int32_t start, int32_t length, int32_t step);
// One piece for a single length, else the split with half the step.
std::vector<NoteSpanPiece> PlaceNoteSpan(int32_t start, int32_t length, int32_t step);
// The duration code (1 breve, 2 whole ... 9 a 1/128) and dots of a single length.
void NoteValueCode(int32_t length, int& code, int& dots);
