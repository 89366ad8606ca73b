#pragma once
// The choices of the "MIDI To ENF" dialog and their rules, free of widgets:
// the grid lists, None, the quantise mode and rounding, the voices and
// measures per system, and the grid lengths in ticks.

#include <cstdint>

// Grid list entries: 0 "1/128", 1 "1/1", 2 "1/2", 3 "1/4", 4 "1/8", 5 "1/8 Triplet",
// 6 "1/16", 7 "1/16 Triplet", 8 "1/32", 9 "1/32 Triplet".
constexpr int kGridEntryCount = 10;
const char* GridEntryText(int index);
bool IsTripletGridIndex(int index);
// The grid of an index in ticks (any other index counts as "1/128"); at least one tick.
int32_t GridIndexTicks(int ticksPerQuarter, int index);
// numerator x dotted length of the level / denominator (level 1 a breve, 2 a whole ... 9 a 1/128);
// the remainder of the division goes to remainder.
int32_t GetTupletValueTicks(int ticksPerQuarter, int numerator, int denominator, int level, int dots,
                            int32_t* remainder = nullptr);
int32_t GetDottedValueTicks(int ticksPerQuarter, int level, int dots);

// What the command reads after OK.
struct CMidi2ScoreOptions {
    int noteOnGrid = 6;
    int noteEndGrid = 6;
    // 0 "NoteOn / Note&Off", 1 "NoteOn / Note&Duration".
    int quantizeMode = 0;
    // 0 shorten, 1 lengthen, 2 justify (nearest).
    int rounding = 2;
    bool interpretTuplets = false;
    bool byChannel = false;
    // 0 to 3 for one to four voices.
    int maximumVoices = 0;
    // 0 "Auto", else n measures to a system line.
    int measuresPerSystem = 3;
    // Read by nobody; kept as the dialog shows them.
    bool none = false;
    bool smoothVoices = true;
    bool divideByBeats = true;
    int systemsPerPage = 0;
};

class CMidi2ScoreDialogModel {
public:
    // Opening: split is the document's split-by-channel flag (clear for a format-0 model).
    explicit CMidi2ScoreDialogModel(bool alreadySplitByChannel);

    const CMidi2ScoreOptions& GetOptions() const { return m_options; }
    CMidi2ScoreOptions& Options() { return m_options; }
    int32_t GetNoteOnGrid(int ticksPerQuarter) const { return GridIndexTicks(ticksPerQuarter, m_options.noteOnGrid); }
    int32_t GetDurationGrid(int ticksPerQuarter) const
    {
        return GridIndexTicks(ticksPerQuarter, m_options.noteEndGrid);
    }

    // Handlers of the controls.
    void SetNone(bool none);
    void SetQuantizeMode(int mode);
    void SetRounding(int rounding);
    void NoteOnChanged(int index);
    void NoteEndChanged(int index);

    // Control states.
    bool IsByChannelEnabled() const { return m_byChannelEnabled; }
    bool AreQuantizeControlsEnabled() const { return !m_options.none; }
    bool AreRoundingRadiosEnabled() const { return !m_options.none && m_options.quantizeMode == 1; }
    // String 24617 "NoteOff" or 24618 "NoteDuration".
    uint32_t GetNoteEndLabelId() const { return m_options.quantizeMode == 0 ? 24617 : 24618; }

private:
    void SettleFromNoteOn();
    void SettleFromNoteEnd();

    CMidi2ScoreOptions m_options;
    bool m_byChannelEnabled = false;
    int m_depth = 0;
};
