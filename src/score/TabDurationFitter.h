#pragma once
// The rhythm of tablature staves: durations guessed from the spacing of a
// measure's events (CTabDurationFitter), and durations, dots, beams and
// tuplets copied from the notation staff above when it plays the same
// pitches (CTabRhythmTransfer).

#include <cstdint>
#include <map>
#include <vector>

class CBeamChunkData;
class CDurationChunk;
class CMeasure;
class CNoteBaseChunk;
class CStaff;
class CSystem;
class CTupletChunkData;
class CVerticalEventChunk;

class CTabDurationFitter {
public:
    struct Candidate {
        int code;
        int dots;
        int32_t length;
        double percentage;
    };
    struct EventSpan {
        double start;
        double end;
        CDurationChunk* chunk;
    };
    struct Choice {
        CDurationChunk* chunk;
        int code;
        int dots;
    };
    struct Solution {
        std::vector<Choice> choices;
        double score = 0;
    };

    // Durations from the spacing of the measure's events.
    void Fit(CMeasure& measure);

    // The bar length most measures of the system show (a whole note when none does).
    static int32_t GetPrevailingBarLength(const CSystem& system);

    const std::vector<Candidate>& GetCandidates() const { return m_candidates; }
    const std::vector<EventSpan>& GetSpans() const { return m_spans; }

private:
    void CollectEventSpans(const CMeasure& measure);
    void MatchSpans();

    int32_t m_barLength = 0;
    std::vector<Candidate> m_candidates;
    std::vector<EventSpan> m_spans;
    std::vector<Solution> m_solutions;
};

// The pitch signature of one column: note groups by pitch, ascending.
struct CNoteGroups {
    struct Group {
        int pitch;
        std::vector<CNoteBaseChunk*> notes;
    };
    std::vector<Group> groups;

    // The column's heads or tablature notes, grouped.
    static CNoteGroups Of(const CVerticalEventChunk& column);
};

class CTabRhythmTransfer {
public:
    struct EventRecord {
        CVerticalEventChunk* column = nullptr;
        CNoteGroups groups;
        EventRecord* partner = nullptr;
        int GroupCount() const { return static_cast<int>(groups.groups.size()); }
    };
    struct MeasureRecord {
        CMeasure* measure = nullptr;
        std::vector<EventRecord> events;
    };

    // True when the transfer ran (the staves match in more than half the measures).
    bool Transfer(CStaff& tablature, CStaff& notation);

    static bool MatchMeasure(MeasureRecord& a, MeasureRecord& b);
    static bool MatchEvents(EventRecord& a, EventRecord& b);

private:
    static void BuildRecords(CStaff& staff, std::vector<MeasureRecord>& records);
    bool StavesMatch();
    void CopyRhythm(MeasureRecord& tablature);
    void CopyPair(EventRecord& tablature, CNoteBaseChunk& head, CNoteBaseChunk& note);

    std::vector<MeasureRecord> m_tablature;
    std::vector<MeasureRecord> m_notation;
    std::map<int32_t, CBeamChunkData*> m_beams;
    std::map<int32_t, CTupletChunkData*> m_tuplets;
};
