#pragma once
// Choosing the voice slot order of a column: every order of the four slots
// that keeps fixed voices, beam groups and ties is scored against a
// reference column (the next one, or for grace columns the previous one);
// the cheapest wins. Without a reference the voices are ordered by pitch.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CDurationChunk;
class CVerticalEventChunk;

// Slot n receives the chunk that was in slot P[n].
using VoicePermutation = std::array<int, 4>;
constexpr VoicePermutation kIdentityPermutation{0, 1, 2, 3};

struct CVoiceRecord {
    int32_t low = 0;
    int32_t high = 0;
    int32_t start = 0;
    int32_t end = 0;
    int rank = -1;
    // +1 stem up, -1 stem down, 0 rests, breves, whole notes and grace chunks.
    int direction = 0;
    CDurationChunk* chunk = nullptr;

    static CVoiceRecord From(CDurationChunk& chunk, bool grace);
};

class CVoicesStruct {
public:
    virtual ~CVoicesStruct() = default;

    // Entry n describes the event's slot P[n] (identity without one).
    void Init(const CVerticalEventChunk* event, const VoicePermutation* permutation);
    // The reference for a column: the next column, its empty slots filled
    // from later columns whose chunks still sound at its time; ranked.
    void InitFromNext(const CVerticalEventChunk& event);
    // The previous column of the same measure; empty when there is none.
    void InitFromPrevious(const CVerticalEventChunk& event);
    bool SameChunks(const CVoicesStruct& other) const;
    void Rank(int offset);

    std::array<std::unique_ptr<CVoiceRecord>, 4> entries;
    VoicePermutation permutation = kIdentityPermutation;
    int count = 0;
    int32_t lastStart = 0;
    const CVerticalEventChunk* event = nullptr;
};

// The candidates of one reordering; destroying it frees them all.
struct CVoiceAssignment {
    std::vector<std::unique_ptr<CVoicesStruct>> accepted;
    std::vector<std::unique_ptr<CVoicesStruct>> discarded;
};

// Chooses the permutation into permutation; answers 1.
int AssignVerticalEventVoices(CVoiceAssignment& context, const CVerticalEventChunk& event,
                              VoicePermutation& permutation);
// Free voices by their lowest note, highest first, stems up first among
// equals, empty slots last; fixed voices stay.
void AssignVoicesSimply(const CVerticalEventChunk& event, VoicePermutation& permutation);
int64_t ScoreCandidate(const CVoicesStruct& reference, const CVoicesStruct& candidate,
                       const VoicePermutation& current);
