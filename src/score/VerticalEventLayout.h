#pragma once
// The horizontal layout inside one column: how far each voice shifts right
// so that heads, stems, flags and rests of different voices keep clear, and
// where the heads' accidentals go to the left. Works on a table of staff
// steps holding how far right each step is taken; writes the shifts and
// accidental offsets into the chunks (nothing is recorded).

#include <cstdint>
#include <vector>

class CDurationChunk;
class CNoteChunk;
class CRestChunk;
class CStemChunk;
class CVerticalEventChunk;

class CVerticalEventLayout {
public:
    // Steps are position words of the own staff; the table never leaves this band.
    static constexpr int32_t kLowestStep = 0x87F00;
    static constexpr int32_t kHighestStep = 0x88100;

    explicit CVerticalEventLayout(const CVerticalEventChunk& event) : m_event(event) {}
    ~CVerticalEventLayout();
    CVerticalEventLayout(const CVerticalEventLayout&) = delete;
    CVerticalEventLayout& operator=(const CVerticalEventLayout&) = delete;

    void Run();

    // Width of a rest by duration code, in the chunks' offset units.
    static int RestWidth(int durationCode);

    struct AccidentalEntry {
        int32_t step = 0;
        bool placed = false;
        int x = 0;
        int order = -1;
        int headX = 0;
        int above = 0;
        int below = 0;
        int width = 0;
        bool rightColumn = false;
    };
    const std::vector<AccidentalEntry>& GetAccidentals() const { return m_accidentals; }

private:
    struct StepEntry {
        const CNoteChunk* head = nullptr;
        int edge = 0;
    };

    void CollectChunks();
    bool PrepareStepTable();
    void PlaceStem(CStemChunk& stem);
    void PlaceRest(CRestChunk& rest);
    void CollectAccidentals();
    void AssignAccidentalOrder();
    void PlaceAccidentals();
    int LeftEdgeAt(int32_t step) const;
    void ApplyAccidentalOffsets();

    bool InTable(int64_t step) const { return step >= m_lowest && step < m_highest; }
    StepEntry& At(int32_t step) { return (*m_table)[static_cast<std::size_t>(step - m_lowest)]; }
    const StepEntry& At(int32_t step) const { return (*m_table)[static_cast<std::size_t>(step - m_lowest)]; }
    // Sets the edge (and clears the head) of every step from..to inside the table.
    void Occupy(int64_t from, int64_t to, int edge);
    int32_t ClampInner(int64_t step) const;

    const CVerticalEventChunk& m_event;
    std::vector<CDurationChunk*> m_chunks;
    int32_t m_lowest = 0;
    int32_t m_highest = 0;
    // The thread's table, kept between runs so that a run allocates nothing for
    // it; a run inside another run uses its own.
    std::vector<StepEntry>* m_table = nullptr;
    std::vector<StepEntry> m_ownTable;
    std::vector<AccidentalEntry> m_accidentals;
};
