/*
 * Cuts a time span at step boundaries into lengths that one note value can write, halving the step
 * wherever a piece is neither a single value nor whole steps. Rests and notes each have two
 * functions that call each other, one cutting at boundaries and one writing a piece, and both
 * pairs share the greedy writer. The recursion ends because a positive step halves down to 1,
 * where every integer is a boundary.
 */
#include "midi/convert/NoteValueSplit.h"

#include <bit>

namespace {

using Pieces = std::vector<NoteSpanPiece>;

// Needs a positive value. Stopping at the first bit that does not fit keeps the ones unbroken: 13
// gives 8 + 4 = 12, since adding 2 would pass 13.
int32_t LargestSingleAtMost(int32_t value)
{
    // The largest run of ones below the top bit that still fits.
    uint32_t top = std::bit_floor(static_cast<uint32_t>(value));
    uint32_t best = top;
    for (uint32_t bit = top >> 1; bit; bit >>= 1) {
        if (best + bit > static_cast<uint32_t>(value))
            break;
        best += bit;
    }
    return static_cast<int32_t>(best);
}

void WriteGreedy(int32_t start, int32_t length, Pieces& out)
{
    // Each piece is at least 1, so the loop ends: 640 becomes 512 + 128.
    while (length > 0) {
        const int32_t piece = LargestSingleAtMost(length);
        out.push_back({start, piece});
        start += piece;
        length -= piece;
    }
}

void AppendRestSpan(int32_t start, int32_t length, int32_t step, Pieces& out);

// One rest piece when single; an aligned stretch greedily; else split with half the step.
void WriteRestPiece(int32_t start, int32_t length, int32_t step, Pieces& out)
{
    if (length <= 0)
        return;
    if (IsSingleNoteValueLength(length))
        out.push_back({start, length});
    else if (step > 0 && start % step == 0 && length % step == 0)
        WriteGreedy(start, length, out);
    else
        AppendRestSpan(start, length, step / 2, out);
}

void AppendRestSpan(int32_t start, int32_t length, int32_t step, Pieces& out)
{
    int32_t c = start;
    const int32_t end = start + length;
    while (step > 0) {
        const int32_t d = end - c;
        if (d <= 0)
            return;
        int32_t e = 0, f = 0;
        AlignSpanToStep(c, d, step, e, f);
        // The span ends before the next boundary of this step, so a length that is not single
        // waits for a smaller step.
        if (e == f) {
            if (IsSingleNoteValueLength(d)) {
                out.push_back({c, d});
                return;
            }
        } else {
            const int32_t h = f == e + step ? f : RoundUpToStep(c, step);
            if (f == e + step) {
                WriteRestPiece(c, f - c, step, out);
            } else {
                // Up to the first boundary, then the whole steps: 64 to 512 at step 128 gives 64
                // and 384.
                WriteRestPiece(c, h - c, step, out);
                WriteRestPiece(h, f - h, step, out);
            }
            const int32_t rest = end - f;
            if (rest == 0)
                return;
            if (IsSingleNoteValueLength(rest)) {
                out.push_back({f, rest});
                return;
            }
            c = f;
        }
        step /= 2;
    }
}

void AppendNoteSpan(int32_t start, int32_t length, int32_t step, Pieces& out);

void AppendPlacedNote(int32_t start, int32_t length, int32_t step, Pieces& out)
{
    if (length <= 0 || step <= 0)
        return;
    if (IsSingleNoteValueLength(length))
        out.push_back({start, length});
    else if (start % step == 0 && length % step == 0)
        WriteGreedy(start, length, out);
    else
        AppendNoteSpan(start, length, step / 2, out);
}

void AppendNoteSpan(int32_t start, int32_t length, int32_t step, Pieces& out)
{
    if (step <= 0 || length <= 0)
        return;
    int32_t e = 0, f = 0;
    AlignSpanToStep(start, length, step, e, f);
    const int32_t end = start + length;
    if (e == f) {
        AppendPlacedNote(start, length, step, out);
    } else if (f == e + step) {
        AppendPlacedNote(start, f - start, step, out);
        AppendPlacedNote(f, end - f, step, out);
    } else {
        const int32_t g = RoundUpToStep(start, step);
        // Head, whole steps and tail, with empty ends dropped: 96 to 416 at step 128 gives 32, 256
        // and 32.
        AppendPlacedNote(start, g - start, step, out);
        AppendPlacedNote(g, f - g, step, out);
        AppendPlacedNote(f, end - f, step, out);
    }
}

} // namespace

void AlignSpanToStep(int32_t start, int32_t length, int32_t step, int32_t& alignedStart, int32_t& alignedEnd)
{
    if (step <= 0) {
        alignedStart = start;
        alignedEnd = start + length;
        return;
    }
    // A C++ remainder takes the sign of the value, so this rounds down only for times from 0 up.
    alignedStart = start - start % step;
    const int32_t end = start + length;
    alignedEnd = end - end % step;
}

int32_t RoundUpToStep(int32_t value, int32_t step)
{
    if (step <= 0 || value % step == 0)
        return value;
    return value - value % step + step;
}

bool IsSingleNoteValueLength(int32_t length)
{
    if (length <= 0)
        return length == 0;
    const uint32_t v = static_cast<uint32_t>(length);
    // Ones from the top bit down, then only zeros: v + lowest set bit is a power of two.
    const uint32_t low = v & (~v + 1);
    // 12 has lowest bit 4 and sums to 16, so it passes; 10 has lowest bit 2 and sums to 12, so it
    // fails.
    const uint64_t sum = static_cast<uint64_t>(v) + low;
    return (sum & (sum - 1)) == 0;
}

std::vector<NoteSpanPiece> SplitRestSpan(int32_t start, int32_t length, int32_t step)
{
    Pieces out;
    if (length > 0 && step > 0)
        AppendRestSpan(start, length, step, out);
    return out;
}

std::vector<NoteSpanPiece> SplitNoteSpan(int32_t start, int32_t length, int32_t step)
{
    Pieces out;
    AppendNoteSpan(start, length, step, out);
    return out;
}

std::vector<NoteSpanPiece> PlaceNoteSpan(int32_t start, int32_t length, int32_t step)
{
    Pieces out;
    // Makes no cut at boundaries first: 128 from 64 at step 128 stays one piece, while
    // SplitNoteSpan makes 64 + 64.
    AppendPlacedNote(start, length, step, out);
    return out;
}

void NoteValueCode(int32_t length, int& code, int& dots)
{
    code = 9;
    dots = 0;
    if (length <= 0)
        return;
    const uint32_t v = static_cast<uint32_t>(length);
    const uint32_t top = std::bit_floor(v);
    // Counts dots only for an unbroken run of ones: 384 is 256 + 128, so one dot, with code 3.
    dots = std::popcount(v) - 1;
    // 1024 a breve (code 1) down to 4 a 1/128 (code 9).
    int c = 1;
    for (uint32_t value = 1024; value > top && c < 9; value >>= 1)
        ++c;
    code = c;
    // Lengths from 2048 up keep code 1 and those below 4 keep code 9, both without dots.
    if (top > 1024)
        dots = 0;
    if (top < 4)
        dots = 0;
}
