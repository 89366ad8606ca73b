#pragma once
// A plain simple-position chunk for tests of the chunk and measure bases.
// It can write records of its own after its record, like a chunk with dependants.
// Its default tag belongs to no class of the program.

#include <vector>

#include "score/Chunk.h"
#include "score/stream/EnfStream.h"

class CTestChunk : public CMeasureSimplePosChunk {
public:
    static constexpr Tag kTag = MakeTag("tstc");

    explicit CTestChunk(int32_t id, Tag tag = kTag,
                        int32_t word = kDefaultPositionWord)
        : CMeasureSimplePosChunk(tag, id, word)
    {
    }

    int32_t GetToolCommandId() const override { return 0; }
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
    void WriteDependants(CEnfWriteStream& stream, uint32_t) override
    {
        for (const int32_t id : dependantIds) {
            stream.BeginRecord(MakeTag("dept"), id);
            stream.EndRecord();
        }
    }
    bool AcceptsXPosition(int32_t x, int32_t& corrected) const override
    {
        if (x >= refuseFrom && x <= refuseTo) {
            corrected = correction;
            return false;
        }
        return true;
    }

    std::vector<int32_t> dependantIds;
    int32_t refuseFrom = 1;
    int32_t refuseTo = 0;
    int32_t correction = 0;
};

// A measure chunk without a position word: it takes horizontal drags.
class CPlainTestChunk : public CMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("tstp");

    explicit CPlainTestChunk(int32_t id) : CMeasureChunk(kTag, id) {}

    int32_t GetToolCommandId() const override { return 0; }
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
    bool AcceptsXPosition(int32_t x, int32_t& corrected) const override
    {
        if (x >= refuseFrom && x <= refuseTo) {
            corrected = correction;
            return false;
        }
        return true;
    }

    int32_t refuseFrom = 1;
    int32_t refuseTo = 0;
    int32_t correction = 0;
};
