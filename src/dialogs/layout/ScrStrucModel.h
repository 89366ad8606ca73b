#pragma once
// The score-structure model: the base grid built from the open score
// documents with the maps from its ids to documents, parts, staves and
// voices, and the conversion of an accepted grid into the descriptions
// new documents are built from.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogs/layout/ScrStrucGrid.h"

class CScore;
class CScoreDocModel;

// One voice a new staff keeps.
struct CScrStrucVoice {
    int voice = -1;
    int staffIndex = -1;
    int scorePartIndex = -1;
    CScoreDocModel* document = nullptr;
};

// One staff of a new part: one entry per source in each list, in source order.
struct CScrStrucPart {
    std::vector<int> staffIndexes;
    std::vector<int> scorePartIndexes;
    std::vector<CScoreDocModel*> documents;
    // For a source without a staff: the score part of the joined score part's
    // source at the same position (-1 / null when that is unresolved too),
    // whose systems the empty stretch stands for.
    std::vector<int> spanScorePartIndexes;
    std::vector<CScoreDocModel*> spanDocuments;
    std::vector<CScrStrucVoice> voices;

    int SourceCount() const { return static_cast<int>(staffIndexes.size()); }
    // The score of source n with its part and staff indexes; without one,
    // that of the first voice whose document has a score; else null.
    CScore* SourceScore(int n, int* scorePartIndex = nullptr, int* staffIndex = nullptr) const;
};

// One part (a group of staves with its own systems) of a new document.
struct CScrStrucScorePart {
    std::vector<CScrStrucPart> parts;
    std::string name;
};

// One new document.
struct CScrStrucDoc {
    std::vector<CScrStrucScorePart> scoreParts;
};

// An open score document as the grid shows it.
struct CScrStrucSource {
    CScoreDocModel* document = nullptr;
    std::string title;
};

class CScrStrucModel {
public:
    // Fills the grid from the documents (those without a score are left
    // out) and takes the reference copy.
    CScrStrucModel(CScrStrucGrid& grid, const std::vector<CScrStrucSource>& documents);

    void Fill(CScrStrucGrid& grid, const std::vector<CScrStrucSource>& documents);
    void TakeSnapshot(const CScrStrucGrid& grid) { m_reference.Assign(grid); }
    const CScrStrucGrid& Reference() const { return m_reference; }

    // The accepted grid as document descriptions (items that hang from no
    // item are dropped).
    bool BuildDocList(const CScrStrucGrid& grid, std::vector<CScrStrucDoc>& list) const;

    int VoiceOf(int32_t id) const { return Lookup(m_voices, id); }
    int StaffOf(int32_t id) const { return Lookup(m_staves, id); }
    int ScorePartOf(int32_t id) const { return Lookup(m_scoreParts, id); }
    CScoreDocModel* DocumentOf(int32_t id) const;

private:
    static int Lookup(const std::unordered_map<int32_t, int>& map, int32_t id);
    // The reference item's parent id, or -1.
    int32_t ReferenceParent(int column, int32_t id) const;

    std::unordered_map<int32_t, int> m_voices;
    std::unordered_map<int32_t, int> m_staves;
    std::unordered_map<int32_t, int> m_scoreParts;
    std::unordered_map<int32_t, CScoreDocModel*> m_documents;
    CScrStrucGrid m_reference;
};
