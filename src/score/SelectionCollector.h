#pragma once
// What a selection hands over for the clipboard: the chunks it holds and the
// measures selected as a whole. The editor's selection set implements it.

class CMeasure;
class CScoreObject;

class CSelectionCollector {
public:
    virtual ~CSelectionCollector() = default;
    virtual void AddChunk(CScoreObject* chunk) = 0;
    virtual void AddWholeMeasure(CMeasure* measure) = 0;
};
