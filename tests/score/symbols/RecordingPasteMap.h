#pragma once
// A paste map for symbol tests: it records the copies and used styles it
// is told of and maps text styles from a table.

#include <map>
#include <vector>

#include "score/symbols/LongChunk.h"

class CRecordingPasteMap : public ISpanMeasureMap {
public:
    CMeasure* MapMeasure(const CMeasure&, int32_t) const override { return nullptr; }
    void RegisterCopy(int32_t sourceId, CScoreObject* copy) override { copies[sourceId] = copy; }
    bool MapTextStyle(int sourceStyle, int& targetStyle) const override
    {
        const auto it = styles.find(sourceStyle);
        if (it == styles.end())
            return false;
        targetStyle = it->second;
        return true;
    }
    void AddUsedStyle(int style) override { used.push_back(style); }

    std::map<int32_t, CScoreObject*> copies;
    std::map<int, int> styles;
    std::vector<int> used;
};
