#pragma once
// The paste's map from fragment objects to their pasted copies, and from a
// fragment measure and a position in it to the target measure that holds
// the fragment measure from that position on.

#include <cstdint>
#include <map>
#include <unordered_set>

#include "score/symbols/LongChunk.h"

class CPasteAssociationsMap : public ISpanMeasureMap {
public:
    CPasteAssociationsMap() = default;
    ~CPasteAssociationsMap() override = default;

    // A measure is never associated by id; the first association of an id stays.
    void Associate(int32_t sourceId, CScoreObject* target);
    // An existing position keeps its measure.
    void AddPositionAssociation(int32_t sourceMeasureId, int32_t position, CMeasure* target) override;
    // The entry with the greatest position not above `position`; null when none.
    CMeasure* FindAtPosition(int32_t sourceMeasureId, int32_t position) const;
    void Clear();

    // The text-style maps of the paste context, or none.
    void SetTextStyleMaps(std::map<int, int>* styleMap, std::map<int, int>* usedStyles)
    {
        m_styleMap = styleMap;
        m_usedStyles = usedStyles;
    }

    // A marker's measure: where the source measure's start went (the
    // marker's x with the paste offset then moves on by whole widths).
    CMeasure* MapMeasure(const CMeasure& source, int32_t x) const override;
    CScoreObject* MapObject(int32_t sourceId) const override;
    void RegisterCopy(int32_t sourceId, CScoreObject* copy) override { Associate(sourceId, copy); }
    void ForgetCopy(int32_t sourceId) override { m_objects.erase(sourceId); }
    bool MapTextStyle(int sourceStyle, int& targetStyle) const override;
    void AddUsedStyle(int style) override;

    std::size_t ObjectCount() const { return m_objects.size(); }
    // What the map names; a paste keeps a CDestroyedObjectWatch over it
    // while it runs, so that a copy deleted again later in the paste (a
    // column merged away, a rest a later stem replaces) is never answered.
    std::unordered_set<const CScoreObject*>& LiveSet() { return m_live; }

private:
    std::map<int32_t, CScoreObject*> m_objects;
    std::map<int32_t, std::map<int32_t, CMeasure*>> m_positions;
    std::unordered_set<const CScoreObject*> m_live;
    std::map<int, int>* m_styleMap = nullptr;
    std::map<int, int>* m_usedStyles = nullptr;
};
