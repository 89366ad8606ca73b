/*
 * Turns grid choices and note values into MIDI ticks and keeps the conversion dialog's options
 * consistent. The free functions share a grid index from 0 to 9 and use integer arithmetic that
 * rounds down. In the dialog model, changing either grid runs a pair of handlers that call each
 * other until both grids are triplets or neither is, and the note-end index is no higher than the
 * note-on index.
 */
#include "midi/convert/Midi2ScoreOptions.h"

#include <algorithm>

// The order of the entries must match the table in GridIndexTicks and the indices in
// IsTripletGridIndex. An index out of range falls back to entry 0 here and in GridIndexTicks.
const char* GridEntryText(int index)
{
    static const char* const entries[kGridEntryCount] = {"1/128", "1/1",  "1/2",          "1/4",  "1/8",
                                                         "1/8 Triplet", "1/16", "1/16 Triplet", "1/32",
                                                         "1/32 Triplet"};
    return index >= 0 && index < kGridEntryCount ? entries[index] : entries[0];
}

bool IsTripletGridIndex(int index)
{
    return index == 5 || index == 7 || index == 9;
}

// Level 2 is a whole note and each further level halves it; level 1 or below gives two whole
// notes. At 480 ticks per quarter, level 4 with one dot is 480 + 240 = 720.
int32_t GetDottedValueTicks(int ticksPerQuarter, int level, int dots)
{
    const int64_t whole = 4 * static_cast<int64_t>(std::max(ticksPerQuarter, 0));
    int64_t plain = 0;
    // The bound on the level keeps the shift narrower than the 64-bit value; levels past it give
    // 0.
    if (level <= 1)
        plain = 2 * whole;
    else if (level - 2 < 40)
        plain = whole >> (level - 2);
    int64_t length = plain;
    int64_t part = plain;
    // Each dot adds half of the previous part, rounded down: 15 with two dots is 15 + 7 + 3 = 25.
    // A part of 0 ends the loop early, however many dots are asked for.
    for (int d = 0; d < dots && part > 0; ++d) {
        part /= 2;
        length += part;
    }
    return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

// Multiplies before dividing so that only one rounding occurs. At 100 ticks per quarter, level 5
// is 50, so 2:3 gives 100 / 3 = 33 with remainder 1. A zero denominator counts as 1.
int32_t GetTupletValueTicks(int ticksPerQuarter, int numerator, int denominator, int level, int dots,
                            int32_t* remainder)
{
    const int64_t length = GetDottedValueTicks(ticksPerQuarter, level, dots);
    const int64_t product = static_cast<int64_t>(numerator) * length;
    const int64_t d = denominator == 0 ? 1 : denominator;
    if (remainder)
        *remainder = static_cast<int32_t>(product % d);
    return static_cast<int32_t>(std::clamp<int64_t>(product / d, INT32_MIN, INT32_MAX));
}

int32_t GridIndexTicks(int ticksPerQuarter, int index)
{
    static const struct {
        int level;
        bool triplet;
    } table[kGridEntryCount] = {{9, false}, {2, false}, {3, false}, {4, false}, {5, false},
                                {5, true},  {6, false}, {6, true},  {7, false}, {7, true}};
    const auto& row = index >= 0 && index < kGridEntryCount ? table[index] : table[0];
    const int32_t ticks = row.triplet ? GetTupletValueTicks(ticksPerQuarter, 2, 3, row.level, 0)
                                      : GetDottedValueTicks(ticksPerQuarter, row.level, 0);
    // A small division can make a grid shorter than a tick; it counts as one.
    return std::max<int32_t>(ticks, 1);
}

CMidi2ScoreDialogModel::CMidi2ScoreDialogModel(bool alreadySplitByChannel)
{
    m_options.noteOnGrid = 6;
    m_options.noteEndGrid = 6;
    m_options.interpretTuplets = false;
    m_options.quantizeMode = 0;
    m_options.rounding = 2;
    m_options.byChannel = !alreadySplitByChannel;
    m_byChannelEnabled = !alreadySplitByChannel;
    m_options.maximumVoices = 0;
    SetNone(false);
    m_options.measuresPerSystem = 3;
    m_options.systemsPerPage = 0;
    // Must follow SetNone, which clears the flag.
    m_options.interpretTuplets = IsTripletGridIndex(m_options.noteOnGrid);
}

void CMidi2ScoreDialogModel::SetNone(bool none)
{
    m_options.none = none;
    m_options.interpretTuplets = false;
    if (!none) {
        m_options.noteOnGrid = 6;
        m_options.noteEndGrid = 6;
    } else {
        m_options.noteOnGrid = 0;
        m_options.noteEndGrid = 0;
    }
}

void CMidi2ScoreDialogModel::SetQuantizeMode(int mode)
{
    m_options.quantizeMode = mode == 0 ? 0 : 1;
}

void CMidi2ScoreDialogModel::SetRounding(int rounding)
{
    m_options.rounding = std::clamp(rounding, 0, 2);
}

void CMidi2ScoreDialogModel::NoteOnChanged(int index)
{
    m_options.noteOnGrid = std::clamp(index, 0, kGridEntryCount - 1);
    // Entry 0 as the note-on grid means no grid: both grids become 0 and settling is skipped.
    if (m_options.noteOnGrid == 0) {
        SetNone(true);
        return;
    }
    SettleFromNoteOn();
}

void CMidi2ScoreDialogModel::NoteEndChanged(int index)
{
    m_options.noteEndGrid = std::clamp(index, 0, kGridEntryCount - 1);
    SettleFromNoteEnd();
}

// Fits the note-end grid to the note-on grid, then lets the other handler check the result. With
// note-on 7 and note-end 6, the end becomes min(7, 7) = 7 and the second handler finds nothing to
// change.
void CMidi2ScoreDialogModel::SettleFromNoteOn()
{
    const int n = m_options.noteOnGrid;
    int d = m_options.noteEndGrid;
    m_options.interpretTuplets = IsTripletGridIndex(n);
    if (IsTripletGridIndex(n) && !IsTripletGridIndex(d))
        d = std::min(n, d + 1);
    else if (!IsTripletGridIndex(n) && IsTripletGridIndex(d))
        d = std::min(n, d - 1);
    else if (n < d)
        d = n;
    else
        return;
    // The two handlers settle within three runs; the guard keeps a wrong table from looping.
    if (++m_depth > 4) {
        --m_depth;
        return;
    }
    m_options.noteEndGrid = d;
    SettleFromNoteEnd();
    --m_depth;
}

// The mirror case moves the note-on grid: note-on 7 with note-end 6 becomes max(6, 6) = 6.
void CMidi2ScoreDialogModel::SettleFromNoteEnd()
{
    const int d = m_options.noteEndGrid;
    int n = m_options.noteOnGrid;
    m_options.interpretTuplets = IsTripletGridIndex(d);
    if (IsTripletGridIndex(n) && !IsTripletGridIndex(d))
        n = std::max(n - 1, d);
    else if (!IsTripletGridIndex(n) && IsTripletGridIndex(d))
        n = std::max(n + 1, d);
    else if (d > n)
        n = d;
    else
        return;
    // The depth is shared by both handlers, so each exit after the increment must undo it.
    if (++m_depth > 4) {
        --m_depth;
        return;
    }
    m_options.noteOnGrid = n;
    if (n == 0)
        SetNone(true);
    else
        SettleFromNoteOn();
    --m_depth;
}
