#pragma once
// Building new score documents from score-structure descriptions: each
// staff of a new part receives the chosen voices of its source staves,
// copied through the paste engine one source after the other in time. The
// sources stay as they were.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dialogs/layout/ScrStrucModel.h"

class CMelvora4App;
class CPart;
class CScore;
class CScoreDocModel;
class IProgressJob;

// Request bit of the application: the next new document builds itself from
// the registered score-structure builder's description.
constexpr uint32_t kScoreStructureRequest = 0x2000;

class CScoreStructure4 {
public:
    // Registers the builder (one at a time).
    CScoreStructure4();
    virtual ~CScoreStructure4();
    CScoreStructure4(const CScoreStructure4&) = delete;
    CScoreStructure4& operator=(const CScoreStructure4&) = delete;

    // The builder a new document reads while request bit 0x2000 is set; null when none.
    static CScoreStructure4* Registered();

    void SetDescription(const CScrStrucDoc& description) { m_description = description; }
    const CScrStrucDoc& GetDescription() const { return m_description; }

    // One new document per description through the application's New command.
    bool ApplyToNew(CMelvora4App& app, const std::vector<CScrStrucDoc>& list);

    // Builds the description into the document's score inside a progress
    // job; 0 without a document or a score.
    int BuildDocument(CScoreDocModel* document);
    int BuildScoreParts(IProgressJob* progress);
    int BuildScorePart(CScoreDocModel* document, const CScrStrucScorePart& description, IProgressJob* progress);
    int BuildPart(CPart* part, CScoreDocModel* document, const CScrStrucPart& description, IProgressJob* progress);

private:
    // The source score's instrument indexes in the new score (its table merged once).
    const std::vector<int>& IndexMapOf(const CScore* source);

    CScrStrucDoc m_description;
    CScoreDocModel* m_document = nullptr;
    std::unordered_map<const CScore*, std::vector<int>> m_indexMaps;
};
