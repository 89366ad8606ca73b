// The trill's piece: accidental changes and the accidental tools go to the trill.

#include "score/symbols/SpanLines.h"

namespace {

constexpr int32_t kSharpTool = 16416;
constexpr int32_t kFlatTool = 16418;
constexpr int32_t kNaturalTool = 16420;

constexpr int kSharp = 128;
constexpr int kFlat = 32;
constexpr int kNatural = 8;

} // namespace

std::unique_ptr<CLongChunk> CTrillChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CTrillChunk>(id, this);
}

CTrillChunk::CTrillChunk(int32_t id, CTrillChunkData* data) : CSpanLinePiece(kTag, id, data) {}

CTrillChunkData* CTrillChunk::GetTrill() const
{
    // Only a trill makes these pieces.
    return static_cast<CTrillChunkData*>(GetData());
}

void CTrillChunk::ChangeAccidentalUndoable(CEditTransaction* transaction, int code)
{
    if (CTrillChunkData* trill = GetTrill())
        trill->ChangeAccidentalUndoable(transaction, code);
}

int CTrillChunk::AccidentalForTool(int32_t tool)
{
    switch (tool) {
    case kSharpTool: return kSharp;
    case kFlatTool: return kFlat;
    case kNaturalTool: return kNatural;
    default: return -1;
    }
}

bool CTrillChunk::ApplyAccidentalToolUndoable(CEditTransaction* transaction, int32_t tool, bool remove)
{
    // Every accidental tool removes; only three of them set.
    const bool accidentalTool = tool >= kSharpTool && tool <= kNaturalTool;
    const int code = remove ? (accidentalTool ? 0 : -1) : AccidentalForTool(tool);
    if (code < 0 || !GetTrill())
        return false;
    ChangeAccidentalUndoable(transaction, code);
    return true;
}
