#pragma once
// The score: its parts, in order.

#include <memory>
#include <vector>

#include "score/ScoreObject.h"

class CPart;
class CScoreDocModel;

class CScore : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("scor");

    CScore(int32_t id, CScoreDocModel* document);
    ~CScore() override;

    CScoreDocModel* GetDocument() const { return m_document; }

    // The default tempo: beats per minute of a beat note value with dots.
    void GetDefaultTempo(int& unit, int& dots, int& tempo) const;
    void SetTempo(int unit, int dots, int tempo);
    // The default tempo counted in quarter notes per minute.
    int GetQuarterTempo() const;

    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    // The part at an index, or null outside the list.
    CPart* GetPart(int index) const;
    CPart* FindPart(int32_t id) const;
    // Puts a part into the list at an index (clamped to the list).
    CPart* InsertPart(int index, std::unique_ptr<CPart> part);
    // Takes the part at the index out of the score and destroys it.
    void DeletePart(int index);

private:
    CScoreDocModel* m_document;
    int m_tempoUnit = 4;
    int m_tempoDots = 0;
    int m_tempo = 100;
    std::vector<std::unique_ptr<CPart>> m_parts;
};
