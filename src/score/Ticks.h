#pragma once
// Score time: ticks from the start of a bar, a whole note lasting 0x2A000.

#include <cstdint>

constexpr int32_t kBreveTicks = 0x54000;
constexpr int32_t kWholeNoteTicks = 0x2A000;
constexpr int32_t kQuarterNoteTicks = 0xA800;
constexpr int kQuarterNoteCode = 4;

// The ticks of a note value (1 breve, 2 whole, ... 9 the 1/128) with its
// dots; each dot adds half of the previous term. Codes outside 1 to 9 last 0.
constexpr int32_t NoteValueDuration(int code, int dots)
{
    if (code < 1 || code > 9)
        return 0;
    int32_t term = kBreveTicks >> (code - 1);
    int32_t duration = term;
    for (int i = 0; i < dots && term > 1; ++i) {
        term /= 2;
        duration += term;
    }
    return duration;
}
