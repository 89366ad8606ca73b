/*
 * Implements a jump mark that hangs on a barline: its edits, tool number, hit box, drag handle and
 * stream form. Each edit takes one of two paths: a recording transaction gets an operation object,
 * otherwise the jump or its barline is changed at once. A drag ends in the same move routine that
 * deletion uses. The barline holds the jump, so inserting and removing go through it, and a stream
 * carries only the barline's id.
 */
#include "score/symbols/Jump.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"

namespace {
constexpr int32_t kHideLabel = 44115;
constexpr int32_t kInsertJumpLabel = 44083;
constexpr int32_t kDeleteJumpLabel = 44084;
} // namespace

CJumpChunk::CJumpChunk(int32_t id, int kind) : CChunk(kTag, id), m_kind(kind) {}

// The barline owns its jumps; it clears their back pointers itself.
CJumpChunk::~CJumpChunk() = default;

void CJumpChunk::HideUndoable(CEditTransaction* transaction, bool hidden)
{
    if (!CEditTransaction::Records(transaction)) {
        SetHidden(hidden);
        return;
    }
    transaction->Begin(kHideLabel);
    transaction->Record(std::make_unique<COpHideJumpSymbol>(*this, hidden));
    transaction->End();
}

// Opens no labelled step of its own, so the move falls into whatever step the caller has open, as
// in DeleteUndoable.
void CJumpChunk::MoveJumpUndoable(CEditTransaction* transaction, int32_t positionWord, int32_t xOffset)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpJumpSymbolPos>(*this, positionWord, xOffset));
    else
        SetPosition(positionWord, xOffset);
}

void CJumpChunk::CopyToBarlineUndoable(CBarlineChunk* target, CEditTransaction* transaction)
{
    if (!target || !transaction)
        return;
    transaction->Begin(kInsertJumpLabel);
    // The id is drawn first because both branches create the copy under it, and it is the only
    // handle for finding the copy afterwards.
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpJumpSymbolIns>(*target, id, m_kind));
    else
        target->AddJump(std::make_unique<CJumpChunk>(id, m_kind));
    // Creation passes on the kind alone, so the hidden state is applied in a second edit inside
    // the same step. If no jump with the id came about, that edit is skipped.
    if (CJumpChunk* copy = target->FindJumpById(id))
        copy->HideUndoable(transaction, IsHidden());
    transaction->End();
}

bool CJumpChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (!CEditTransaction::Records(transaction)) {
        // Destroys this jump.
        if (m_barline)
            m_barline->RemoveJump(this);
        // When a barline held the jump, the object is gone here, so no member may be used any
        // more.
        return true;
    }
    transaction->Begin(kDeleteJumpLabel);
    // The move repeats the present position. It and the un-hiding refer to this jump, so they have
    // to be recorded before its deletion.
    MoveJumpUndoable(transaction, m_positionWord, m_xOffset);
    HideUndoable(transaction, false);
    transaction->Record(std::make_unique<COpJumpSymbolDel>(*this));
    transaction->End();
    return true;
}

int32_t CJumpChunk::GetToolCommandId() const
{
    switch (m_kind) {
    case kDaCapoAlCoda: return 16462;
    case kDalSegnoAlCoda: return 16464;
    case kDaCapoAlFine: return 16463;
    case kDaCapoAlSegno: return 16465;
    case kFine: return 16466;
    case kDalSegnoAlFine: return 16470;
    case kCoda: return 16471;
    case kToCoda: return 16472;
    case kRepeatLastMeasure: return 16473;
    case kDaCapo: return 16559;
    case kDalSegno: return 16560;
    // kSegno has no case of its own and shares this number with kinds outside the enum, which Read
    // can bring in as it takes any byte.
    default: return 16467;
    }
}

bool CJumpChunk::GetHitBox(int32_t barlineX, int32_t staffSpace, bool lineStart, bool lineEnd, Box& box) const
{
    const bool textKind = (m_kind >= kDaCapoAlCoda && m_kind <= kFine) || m_kind == kDalSegnoAlFine
                          || m_kind == kToCoda || m_kind == kDaCapo || m_kind == kDalSegno;
    // For a barline shown at both a line end and the next line start, text marks keep their box at
    // the end and the segno and coda signs at the start. kRepeatLastMeasure is in neither group
    // and gets both.
    if (lineStart && textKind)
        return false;
    if (lineEnd && (m_kind == kSegno || m_kind == kCoda))
        return false;
    // Computed in 64 bits so that the sums and products cannot overflow before the final
    // narrowing. With barline x 1000, offset 20 and staff space 10 the anchor is 1020: the long
    // texts span 930 to 1030, "to coda" 950 to 1050, the short texts 1000 to 1040 and the rest
    // 1010 to 1030.
    const int64_t c = int64_t{barlineX} + m_xOffset;
    const int64_t b = staffSpace;
    int64_t left = c - b;
    int64_t right = c + b;
    if ((m_kind >= kDaCapoAlCoda && m_kind <= kDaCapoAlSegno) || m_kind == kDalSegnoAlFine) {
        left = c - 9 * b;
        right = c + b;
    } else if (m_kind == kFine || m_kind == kDaCapo || m_kind == kDalSegno) {
        left = c - 2 * b;
        right = c + 2 * b;
    } else if (m_kind == kToCoda) {
        left = c - 7 * b;
        right = c + 3 * b;
    }
    box = Box{static_cast<int32_t>(left), static_cast<int32_t>(right), m_positionWord - 256, m_positionWord + 1024,
              static_cast<int32_t>(c)};
    return true;
}

void CJumpChunk::SetPendingBarlineId(int32_t id)
{
    // Replaces earlier pending ids with a single list of one id; 0 stands for no barline, as
    // WriteBody writes it.
    m_pendingIds.assign(1, std::vector<int32_t>(1, id));
}

void CJumpChunk::Read(CEnfReadStream& stream)
{
    // The order of the fields must match WriteBody. The barline is known only by id at this point.
    m_kind = stream.ReadU8();
    SetPendingBarlineId(stream.ReadI32());
    m_xOffset = stream.ReadI32();
    m_positionWord = stream.ReadI32();
    SetHidden(stream.ReadFlag());
}

void CJumpChunk::Link(CScoreObject* object)
{
    // The barline's own link takes the jump into its list (and sets this side).
    (void)object;
}

void CJumpChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    stream.WriteU8(static_cast<uint32_t>(m_kind));
    stream.WriteI32(m_barline ? m_barline->GetId() : 0);
    stream.WriteI32(m_xOffset);
    stream.WriteI32(m_positionWord);
    stream.WriteFlag(IsHidden());
}

void CJumpChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items, const CChunkFrame& frame)
{
    constexpr int kHandleKind = 3;
    const int32_t index = pool.Take();
    pool[index].Set(frame.referenceX, m_positionWord, kHandleKind, this, CChunkItem::kDraggable);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

void CJumpChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value, CEditTransaction* transaction)
{
    if (!drag.item)
        return;
    // The pointer's distance from the item is added to the old offset: offset 20, item at 1000 and
    // pointer at 1015 give 35. The sum is made in 64 bits and clamped, so an extreme drag cannot
    // wrap round.
    const int64_t offset = int64_t{m_xOffset} + x - drag.item->X();
    MoveJumpUndoable(transaction, value, static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX)));
}
