#pragma once
// Slurs and ties in a small grid, for the arc tests of the model and of drawing.

#include <algorithm>
#include <cstdint>

#include "NoteStemFixture.h"
#include "score/edit/SpanOperations.h"
#include "score/symbols/SlurTie.h"

// A one-staff grid of three bars with helpers for arcs in it.
class ArcFixture : public CNoteStemFixture {
public:
    explicit ArcFixture(int staves = 1, int systems = 3) : CNoteStemFixture(staves, systems) {}

    CSlurChunkData* AddSlur(CMeasure* begin, int32_t beginX, CMeasure* end, int32_t endX)
    {
        CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(nullptr, *begin, beginX, *end, endX);
        if (slur)
            slur->RebuildMeasureChunks();
        return slur;
    }

    CTieChunkData* AddTie(CNoteChunk* first, CNoteChunk* second, int staff = 0)
    {
        auto* tie = static_cast<CTieChunkData*>(
            CreateLongChunkData(*Staff(staff), CTieChunkData::kTag, doc.NewObjectId(), 0));
        tie->AddNote(first);
        tie->AddNote(second);
        tie->RebuildMeasureChunks();
        return tie;
    }

    int CountData(Tag tag, int staff = 0)
    {
        const auto& list = Staff(staff)->GetLongChunkData();
        return static_cast<int>(std::count_if(list.begin(), list.end(),
                                              [tag](const auto& data) { return data->GetTag() == tag; }));
    }
};
