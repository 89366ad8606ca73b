#pragma once
// The fingering of a tablature column: every order-keeping assignment of its
// tablature notes to the strings is priced (low frets, near the hand
// position, a narrow span) and the first cheapest one is written into the
// notes' string and fret.

#include <cstdint>
#include <vector>

class CEditTransaction;
class CMeasure;
class CTabulatureNoteChunk;
class CVerticalEventChunk;

class CTabFingering {
public:
    // One string's share of a candidate: its note (or none) and fret (-1 without a note).
    struct Entry {
        CTabulatureNoteChunk* note = nullptr;
        int fret = -1;
    };
    using Candidate = std::vector<Entry>;

    // Hand position h below 0: the previous column's (0 when none or above 24).
    void Run(CEditTransaction* transaction, CVerticalEventChunk& event, int h);

    // The price of a candidate against the hand position.
    static int64_t Score(const Candidate& candidate, int h);
    // The fret limit of a string before the penalty.
    static int StringLimit(int string);

    // After a run: the strings and the chosen candidate (empty when none).
    int GetStringCount() const { return m_strings; }
    const Candidate& GetChosen() const { return m_chosen; }

private:
    // The best assignment found by a walk that drops partial assignments
    // that can no longer beat it; the first cheapest one wins.
    void Search(std::size_t note, int firstString, int64_t partial);
    int64_t NoteCost(std::size_t note, int string) const;

    // The least the notes from k on add, placed from string s on (span and
    // lowest fret left out): a bound that drops hopeless partial assignments.
    int64_t RestBound(std::size_t k, int s) const;

    const CMeasure* m_measure = nullptr;
    int m_strings = 0;
    int m_hand = 0;
    std::vector<CTabulatureNoteChunk*> m_notes;
    std::vector<int> m_pitches;
    // (notes + 1) x (strings + 1) bounds.
    std::vector<int64_t> m_restBound;
    // The nearest lower string tuned and limited alike, or -1.
    std::vector<int> m_sameBelow;
    Candidate m_current;
    Candidate m_chosen;
    int64_t m_best = 0;
    bool m_found = false;
};
