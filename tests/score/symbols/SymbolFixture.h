#pragma once
// A small grid with helpers to put columns and rests into its measures, to
// run one undoable action, and to take a byte image of records.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "score/GridFixture.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"

class CSymbolFixture : public CGridFixture {
public:
    CSymbolFixture(int staves = 1, int systems = 1) : CGridFixture(staves, systems) {}

    // An empty column inserted directly at x.
    CVerticalEventChunk* AddColumn(CMeasure* measure, int32_t x)
    {
        auto column = std::make_unique<CVerticalEventChunk>(doc.NewObjectId());
        column->SetXPosition(x);
        return static_cast<CVerticalEventChunk*>(measure->InsertChunk(std::move(column)));
    }

    // A rest put directly into a slot of the column (the first free one for -1).
    CRestChunk* AddRest(CVerticalEventChunk* column, int slot, int code, int dots = 0)
    {
        std::unique_ptr<CDurationChunk> rest =
            std::make_unique<CRestChunk>(doc.NewObjectId(), code, dots);
        CDurationChunk* raw = rest.get();
        return column->AddMember(rest, slot) ? static_cast<CRestChunk*>(raw) : nullptr;
    }

    // Runs the edit inside one labelled action of the document's transaction.
    void Act(const std::function<void(CEditTransaction*)>& edit, int32_t label = 44164)
    {
        Transaction().Begin(label);
        edit(&Transaction());
        Transaction().End();
    }

    // The measure's record with every chunk record after it.
    static std::vector<uint8_t> Image(const CMeasure& measure)
    {
        CEnfWriteStream stream;
        measure.Write(stream, false);
        return stream.Bytes();
    }
};

// The body of one chunk as bytes.
inline std::vector<uint8_t> BodyOf(CChunk& chunk, uint32_t flags = 0)
{
    CEnfWriteStream stream;
    chunk.WriteBody(stream, flags);
    return stream.Bytes();
}

// Reads a body into the chunk as a file of the given version would give it.
inline void ReadBody(CChunk& chunk, std::vector<uint8_t> bytes, uint16_t version = kNewestEnfVersion)
{
    CEnfReadStream stream(std::move(bytes), version);
    chunk.Read(stream);
}

// The body of a spanning symbol's data object as bytes.
inline std::vector<uint8_t> DataBody(CLongChunkData& data)
{
    CEnfWriteStream stream;
    data.WriteBody(stream);
    return stream.Bytes();
}

// Reads a data object's body as a file of the given version would give it.
inline void ReadDataBody(CLongChunkData& data, std::vector<uint8_t> bytes, uint16_t version = kNewestEnfVersion)
{
    CEnfReadStream stream(std::move(bytes), version);
    data.Read(stream);
}

// Big-endian helpers for crafting bodies.
inline void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline void Put16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}
