#pragma once
// The page's staves: records of line samples, links, ends and system marks,
// filled by the stave finders and read by every later stage of the page.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

inline constexpr int kMaxStaves = 36;
// A stave whose top line drops by no more than this over its length is level.
inline constexpr int kSkewLevel = 15;
inline constexpr int kMaxSamples = 9;
inline constexpr int kMaxCutLines = 12;

// One sample of a stave across its lines (15 words).
struct CStaveCut {
    int32_t x = 0;
    int32_t lineCount = 0;
    int32_t lineY[kMaxCutLines] = {};
    int32_t extra = 0;

    // y of stave line k; outside the stave the line pattern repeats (line -1
    // one bottom space above the top line, line n one top space below the
    // bottom line).
    int LineY(int k) const;
    // y of stave step s (even steps lines, odd steps spaces, from the top line down).
    int StepY(int s) const;
    // The step nearest to y, the smaller on a tie; 0 when the first two lines coincide.
    int NearestStep(int y) const;
    // The index of the bottom line (0 when the cut holds none).
    int LastLine() const { return std::clamp(lineCount, 1, kMaxCutLines) - 1; }
};
static_assert(sizeof(CStaveCut) == 15 * 4);

// Link bits of systemLinks, endLinks, barlineLinks, strokeLinks and curveLinks.
enum StaveLinkBits : int32_t {
    LINK_LEFT_LINE = 2, // systemLinks: a line at the left end; endLinks: closing line confirmed
    LINK_NEXT = 4,
    LINK_PREVIOUS = 8,
    LINK_GROUP = 0x10,
};

// One stave (159 words).
struct CStaveRecord {
    int32_t systemLinks = 0;
    int32_t endLinks = 0;
    int32_t barlineLinks = 0;
    int32_t strokeLinks = 0;
    int32_t startShift = 0;
    int32_t curveLinks = 0;
    int32_t word6 = 0;
    int32_t columnBackground = 0;
    int32_t spacing = 0;
    int32_t drop = 0; // slopeRatio after the barline finder
    int32_t startX = 0;
    int32_t endX = 0;
    int32_t leftShift = 0;
    int32_t rightShift = 0;
    int32_t shiftMode = 0;
    int32_t word15 = 0;
    int32_t word16 = 0;
    int32_t endMarks[2] = {};
    int32_t sampleCount = 0;
    int32_t splitFlags = 0;
    int32_t word21 = 0;
    int32_t word22 = 0;
    int32_t skipMark = 0;
    CStaveCut samples[kMaxSamples];

    const CStaveCut& First() const { return samples[0]; }
    const CStaveCut& Last() const { return samples[sampleCount > 0 ? sampleCount - 1 : 0]; }
    CStaveCut& First() { return samples[0]; }
    CStaveCut& Last() { return samples[sampleCount > 0 ? sampleCount - 1 : 0]; }
};
static_assert(sizeof(CStaveRecord) == 159 * 4);

struct CStaveTable {
    int32_t count = 0;
    int32_t word1 = 0;
    int32_t current = 0;
    int32_t word3 = 0;
    int32_t skew = 0;
    CStaveRecord* currentRecord = nullptr;
    std::array<CStaveRecord, kMaxStaves> records{};

    void Clear();
    void SetCurrent(int index);
};

// The median spacing of the staves of a table; 0 for none.
int UsualSpacing(const CStaveTable& table);
// Within a quarter of the usual spacing.
bool OfUsualSpacing(const CStaveRecord& st, int usual);
// The rows a stave takes over its whole length, a spacing beyond its outer
// lines; {0, -1} for a stave without lines.
std::pair<int, int> StaveBand(const CStaveRecord& st);
// The cut's lines each `spacing` apart, within a quarter of it.
bool EvenlySpacedCut(const CStaveCut& cut, int spacing);

// Split flags of side-by-side staves.
enum SplitFlagBits : int32_t {
    SPLIT_LEFT = 0x01,
    SPLIT_LEFT_FIRST = 0x02,
    SPLIT_LEFT_LAST = 0x04,
    SPLIT_RIGHT = 0x10,
    SPLIT_RIGHT_FIRST = 0x20,
    SPLIT_RIGHT_LAST = 0x40,
};
