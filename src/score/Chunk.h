#pragma once
// The base of the symbols that live in measures.

#include "score/ScoreObject.h"

class CChunk : public CScoreObject {
public:
    CChunk(Tag tag, int32_t id) : CScoreObject(tag, id) {}

    // The child chunk with that id (a column's duration chunks, a stem's note heads), or null.
    virtual CScoreObject* FindChildById(int32_t id) { return nullptr; }
};
