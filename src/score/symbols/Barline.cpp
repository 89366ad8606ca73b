/*
 * Keeps two neighbouring systems tied together at one barline, along with the volta marks and
 * jumps that sit there. Systems come and go through AttachSystem and DetachSystem, and letting go
 * of the last one deletes the object. Edits pass through the undoable setters, which record an
 * operation when the transaction records and otherwise write the field directly; volta changes
 * then also correct the kind. Loading takes two steps: Read stores the fields and pending ids,
 * then Link turns the part and jump ids into pointers as those objects turn up. Dragging the
 * handle resizes the systems on either side.
 */
#include "score/symbols/Barline.h"

#include <algorithm>

#include "score/LayoutServices.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Jump.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr Tag kPartTag = MakeTag("part");
constexpr Tag kSystemTag = MakeTag("syst");
constexpr Tag kJumpTag = MakeTag("repe");
// These three index m_pendingIds, whose shape ResetLinkLists sets up; a new list needs a new index
// and a larger size in every check against 3.
constexpr int kPendingSystems = 0;
constexpr int kPendingPart = 1;
constexpr int kPendingJumps = 2;

} // namespace

CBarlineChunk::CBarlineChunk(int32_t id) : CChunk(kTag, id) {}

CBarlineChunk::CBarlineChunk(int32_t id, CPart* part, int32_t kind) : CChunk(kTag, id), m_part(part), m_kind(kind) {}

CBarlineChunk::~CBarlineChunk()
{
    // The back pointers are cleared before the jumps are destroyed, so a jump can't reach a
    // half-destroyed barline through its link.
    for (auto& jump : m_jumps)
        if (jump)
            jump->SetBarline(nullptr);
    m_jumps.clear();
}

CBarlineChunk* CBarlineChunk::Create(int32_t id, CPart* part, int32_t kind)
{
    // Owned by the systems that take it; the last one to let go destroys it.
    return std::make_unique<CBarlineChunk>(id, part, kind).release();
}

// ------------------------------------------------------------ systems

void CBarlineChunk::AttachSystem(CSystem* system, bool asNext)
{
    if (!system)
        return;
    // The member is set after the call, so this side ends up naming the system whatever SetBarline
    // does to the old link.
    system->SetBarline(asNext, this, nullptr);
    (asNext ? m_nextSystem : m_previousSystem) = system;
}

void CBarlineChunk::ForgetSystem(CSystem* system)
{
    // Both sides are tested because one system may stand on both. Nothing is deleted here, even
    // when no system remains, unlike in DetachSystem.
    if (m_previousSystem == system)
        m_previousSystem = nullptr;
    if (m_nextSystem == system)
        m_nextSystem = nullptr;
}

// Clears each side that holds the system and deletes the barline once both are empty. After a true
// answer the caller must not touch the barline or its jumps again.
bool CBarlineChunk::DetachSystem(CSystem* system, RemovalList* removed)
{
    bool detached = false;
    if (system && m_previousSystem == system) {
        m_previousSystem = nullptr;
        // The system is told to forget its barline only if it still names this one; one that has
        // already taken another keeps it.
        if (system->GetEndBarline() == this)
            system->ForgetBarline(false);
        detached = true;
    }
    if (system && m_nextSystem == system) {
        m_nextSystem = nullptr;
        if (system->GetStartBarline() == this)
            system->ForgetBarline(true);
        detached = true;
    }
    // A system that was not attached changes nothing, so a freshly created barline with no systems
    // survives such a call.
    if (!detached || m_previousSystem || m_nextSystem)
        return false;
    // Listing comes before the delete because the jumps are owned and die with the barline.
    if (removed) {
        removed->push_back(this);
        for (const auto& jump : m_jumps)
            removed->push_back(jump.get());
    }
    delete this;
    return true;
}

// ------------------------------------------------------------ parameters

int32_t CBarlineChunk::GetParam(int index) const
{
    switch (index) {
    case kParamKind: return m_kind;
    case kParamHidden: return IsHidden() ? 1 : 0;
    case kParamLineBreak: return m_lineBreak;
    case kParamRepeatCount: return m_repeatCount;
    default: return 0;
    }
}

void CBarlineChunk::SetParam(int index, int32_t value)
{
    // Values are stored unchecked and unknown indexes are ignored. The hidden state has no field
    // here and goes through SetHidden.
    switch (index) {
    case kParamKind: m_kind = value; break;
    case kParamHidden: SetHidden(value != 0); break;
    case kParamLineBreak: m_lineBreak = value; break;
    case kParamRepeatCount: m_repeatCount = value; break;
    default: break;
    }
}

void CBarlineChunk::ChangeParamUndoable(CEditTransaction* transaction, int index, int32_t value)
{
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpBarlineParam>(*this, index, value));
        return;
    }
    SetParam(index, value);
}

void CBarlineChunk::SetAltEndingStartUndoable(CEditTransaction* transaction, int32_t number)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpBarlineAltRepeatNum>(*this, number));
    else
        m_altEndingStart = number;
    // Must follow the change above, since the kind rules read the volta fields and would otherwise
    // judge by the old mark.
    AdjustKindForEndings(transaction);
}

void CBarlineChunk::SetAltEndingEndUndoable(CEditTransaction* transaction, bool value)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpBarlineAltRepeatEnd>(*this, value));
    else
        m_altEndingEnd = value;
    AdjustKindForEndings(transaction);
}

// A start mark forces the kind: right repeat with an end mark, single without. An end mark alone
// turns only single or double into final. For example, a single barline given an end mark becomes
// final, then right repeat when a start is added, and single again when the end is cleared. With
// neither mark the kind is left alone, so clearing marks doesn't bring back an earlier kind.
void CBarlineChunk::AdjustKindForEndings(CEditTransaction* transaction)
{
    if (m_altEndingStart != 0)
        ChangeParamUndoable(transaction, kParamKind, m_altEndingEnd ? kRightRepeat : kSingle);
    else if (m_altEndingEnd && (m_kind == kSingle || m_kind == kDouble))
        ChangeParamUndoable(transaction, kParamKind, kFinal);
}

CBarlineChunk* CBarlineChunk::FindAltEndingEnd() const
{
    if (m_altEndingStart == 0 || !m_nextSystem)
        return nullptr;
    const CSystemManager* manager = m_nextSystem->GetSystemManager();
    // Bounds the walk should the systems ever form a ring. At most guard + 1 systems are visited,
    // so two when there is no manager.
    const int guard = manager ? manager->GetSystemCount() : 1;
    int steps = 0;
    for (const CSystem* system = m_nextSystem; system && steps <= guard; system = system->GetNext(), ++steps) {
        CBarlineChunk* end = system->GetEndBarline();
        if (!end)
            return nullptr;
        // The end is tested before the start, so a barline that closes this volta and opens the
        // next one counts as the end.
        if (end->m_altEndingEnd)
            return end;
        if (end->m_altEndingStart != 0)
            return nullptr;
    }
    return nullptr;
}

void CBarlineChunk::MergeFrom(CBarlineChunk& other)
{
    // Merging with itself would never finish, as each jump taken from the front would be added
    // again at the back.
    if (&other == this)
        return;
    // The start numbers are combined bit by bit: 1 and 2 give 3, and 0 leaves the other as it is.
    // Kind, line break and hidden state are not merged.
    m_altEndingStart |= other.m_altEndingStart;
    m_repeatCount = std::max(m_repeatCount, other.m_repeatCount);
    m_altEndingEnd = m_altEndingEnd || other.m_altEndingEnd;
    while (!other.m_jumps.empty())
        AddJump(other.RemoveJump(other.m_jumps.front().get()));
}

void CBarlineChunk::CopyAttributesUndoable(CBarlineChunk* target, CEditTransaction* transaction)
{
    if (!target || target == this)
        return;
    // The kind goes first because the two mark setters apply the kind rules afterwards, which
    // gives the marks the last word. Repeat count, line break and hidden state stay the target's
    // own.
    target->ChangeParamUndoable(transaction, kParamKind, m_kind);
    target->SetAltEndingEndUndoable(transaction, m_altEndingEnd);
    target->SetAltEndingStartUndoable(transaction, m_altEndingStart);
    for (const auto& jump : m_jumps)
        jump->CopyToBarlineUndoable(target, transaction);
}

bool CBarlineChunk::RemoveJoiningSystemsUndoable(CEditTransaction* transaction, bool flag)
{
    // Held in locals because the members can't be relied on once the systems start to change, and
    // are gone after the last step.
    CSystem* previous = m_previousSystem;
    CSystem* next = m_nextSystem;
    if (!previous || !next)
        return false;
    // The barline's own attributes are cleared while it still exists, each through its undoable
    // path, before the join that ends it.
    DeleteJumpsUndoable(transaction);
    SetAltEndingEndUndoable(transaction, false);
    SetAltEndingStartUndoable(transaction, 0);
    ChangeParamUndoable(transaction, kParamRepeatCount, kDefaultRepeatCount);
    // The next system must still be alive for these two steps: its measures are moved over and its
    // width is added to the previous one's.
    previous->AppendMeasuresUndoable(next, transaction, flag);
    previous->ResizeUndoable(transaction, previous->GetWidth() + next->GetWidth());
    // Deleting the next bar detaches and so destroys this barline.
    next->DeleteUndoable(transaction);
    return true;
}

// ------------------------------------------------------------ jumps

CJumpChunk* CBarlineChunk::GetJumpAt(int index) const
{
    if (index < 0 || index >= GetJumpCount())
        return nullptr;
    return m_jumps[static_cast<std::size_t>(index)].get();
}

CJumpChunk* CBarlineChunk::AddJump(std::unique_ptr<CJumpChunk> jump)
{
    if (!jump)
        return nullptr;
    // The barline takes ownership and the returned pointer is only borrowed, valid until the jump
    // is removed or the barline dies.
    jump->SetBarline(this);
    m_jumps.push_back(std::move(jump));
    return m_jumps.back().get();
}

std::unique_ptr<CJumpChunk> CBarlineChunk::RemoveJump(CJumpChunk* jump)
{
    const auto it = std::find_if(m_jumps.begin(), m_jumps.end(),
                                 [jump](const auto& owned) { return owned.get() == jump; });
    if (it == m_jumps.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the jump. Ownership passes to the
    // caller, and dropping the result deletes it.
    std::unique_ptr<CJumpChunk> removed = std::move(*it);
    m_jumps.erase(it);
    removed->SetBarline(nullptr);
    return removed;
}

CJumpChunk* CBarlineChunk::FindJumpById(int32_t id) const
{
    for (const auto& jump : m_jumps)
        if (jump->GetId() == id)
            return jump.get();
    return nullptr;
}

CJumpChunk* CBarlineChunk::FindJumpByKind(int kind) const
{
    for (const auto& jump : m_jumps)
        if (jump->GetKind() == kind)
            return jump.get();
    return nullptr;
}

void CBarlineChunk::MarkJumpKinds(uint8_t* flags, int flagCount) const
{
    // Only sets flags and never clears them, so the caller must zero the array first; it can
    // gather several barlines into one array. Kinds outside the array are skipped.
    for (const auto& jump : m_jumps)
        if (jump->GetKind() >= 0 && jump->GetKind() < flagCount)
            flags[jump->GetKind()] = 1;
}

void CBarlineChunk::DeleteJumpsUndoable(CEditTransaction* transaction)
{
    // Works from a copy, since deleting a jump can take it out of m_jumps and invalidate an
    // iterator over it.
    std::vector<CJumpChunk*> jumps;
    for (const auto& jump : m_jumps)
        jumps.push_back(jump.get());
    // Last first, so that undo puts them back in their order.
    for (auto it = jumps.rbegin(); it != jumps.rend(); ++it)
        (*it)->DeleteUndoable(transaction);
}

int32_t CBarlineChunk::GetToolCommandId() const
{
    // Indexed by kind, with entry 0 as the fallback for values out of range. Kinds 7 and 8 share
    // the command of kLeftRepeat. A new kind needs an entry here and a new upper limit below.
    constexpr int kBarlineTools[] = {16456, 16456, 16457, 16458, 16459, 16460, 16461, 16459, 16459};
    if (m_kind < kSingle || m_kind > kFinalThenLeftRepeat)
        return kBarlineTools[0];
    return kBarlineTools[m_kind];
}

// ------------------------------------------------------------ records

void CBarlineChunk::ResetLinkLists()
{
    // Two system slots, one part slot and an empty jump list, with 0 for no object. Read and
    // SetLinkIds index the slots directly and depend on these sizes.
    m_pendingIds.assign(3, {});
    m_pendingIds[kPendingSystems].assign(2, 0);
    m_pendingIds[kPendingPart].assign(1, 0);
}

void CBarlineChunk::SetLinkIds(int32_t partId, int32_t previousId, int32_t nextId)
{
    if (m_pendingIds.size() != 3)
        ResetLinkLists();
    // A zero leaves the slot as it was, so the ids may come in separate calls: (0, 7, 0) and then
    // (0, 0, 9) leaves 7 and 9 in the system slots.
    if (partId != 0)
        m_pendingIds[kPendingPart][0] = partId;
    if (previousId != 0)
        m_pendingIds[kPendingSystems][0] = previousId;
    if (nextId != 0)
        m_pendingIds[kPendingSystems][1] = nextId;
}

void CBarlineChunk::AddPendingJumpId(int32_t id)
{
    if (m_pendingIds.size() != 3)
        ResetLinkLists();
    m_pendingIds[kPendingJumps].push_back(id);
}

void CBarlineChunk::Read(CEnfReadStream& stream)
{
    // The order of reads has to match WriteBody field by field.
    ResetLinkLists();
    m_kind = stream.ReadI32();
    m_pendingIds[kPendingSystems][0] = stream.ReadI32();
    m_pendingIds[kPendingSystems][1] = stream.ReadI32();
    m_pendingIds[kPendingPart][0] = stream.ReadI32();
    stream.ReadIdList(m_pendingIds[kPendingJumps]);
    m_altEndingStart = stream.ReadI32();
    m_altEndingEnd = stream.ReadFlag();
    // Records before version 518 have no count byte; reading one there would shift the line break
    // and hidden flag that follow.
    m_repeatCount = stream.Version() >= kFirstVersionWithRepeatCount ? stream.ReadU8() : kDefaultRepeatCount;
    m_lineBreak = stream.ReadU8();
    SetHidden(stream.ReadFlag());
}

void CBarlineChunk::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() != 3)
        return;
    const int32_t id = object->GetId();
    switch (object->GetTag()) {
    case kPartTag:
        if (id == m_pendingIds[kPendingPart][0])
            m_part = static_cast<CPart*>(object);
        break;
    case kSystemTag:
        // The systems bind their barlines (CSystem::Link), so that both sides
        // always agree; the ids kept here are the file's record only.
        break;
    case kJumpTag: {
        auto* jump = static_cast<CJumpChunk*>(object);
        // A jump listed twice, or by two barlines, is taken once.
        if (IsPendingId(kPendingJumps, id) && !jump->GetBarline())
            AddJump(std::unique_ptr<CJumpChunk>(jump));
        break;
    }
    default:
        break;
    }
}

void CBarlineChunk::CollectObjects(ScoreObjectList& list)
{
    for (const auto& jump : m_jumps)
        jump->CollectObjects(list);
    CScoreObject::CollectObjects(list);
}

void CBarlineChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    // Neighbours are written as ids, 0 for a missing one, and jumps as a list of ids that Link
    // matches on loading. The repeat count and line break get one byte each, so they need to lie
    // within 0 to 255 to come back unchanged.
    stream.WriteI32(m_kind);
    stream.WriteI32(m_previousSystem ? m_previousSystem->GetId() : 0);
    stream.WriteI32(m_nextSystem ? m_nextSystem->GetId() : 0);
    stream.WriteI32(m_part ? m_part->GetId() : 0);
    std::vector<int32_t> ids;
    for (const auto& jump : m_jumps)
        ids.push_back(jump->GetId());
    stream.WriteIdList(ids);
    stream.WriteI32(m_altEndingStart);
    stream.WriteFlag(m_altEndingEnd);
    stream.WriteU8(static_cast<uint32_t>(m_repeatCount));
    stream.WriteU8(static_cast<uint32_t>(m_lineBreak));
    stream.WriteFlag(IsHidden());
}

void CBarlineChunk::WriteDependants(CEnfWriteStream& stream, uint32_t flags)
{
    for (const auto& jump : m_jumps)
        jump->WriteWithHeader(stream, flags);
}

bool CBarlineChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    constexpr int32_t kFirstBarlineTool = 16456;
    constexpr int32_t kLastKindTool = 16461;
    constexpr int32_t kAltStartTool = 16468;
    constexpr int32_t kAltEndTool = 16469;
    constexpr int32_t kLastBarlineTool = 16472;
    if ((options & 1) != 0)
        return true;
    // For these tools the answer reflects the barline's present state and is final, even when
    // false. With 0x40 and 0x10 both set, tool 16468 is refused without a start mark, though 0x10
    // alone would accept it. Other tools fall through to the tests below.
    if ((queryFlags & 0x40) != 0) {
        if (tool == 0 || (tool >= kFirstBarlineTool && tool <= kLastKindTool))
            return m_previousSystem && m_nextSystem;
        if (tool == kAltStartTool)
            return m_altEndingStart != 0;
        if (tool == kAltEndTool)
            return m_altEndingEnd;
    }
    if ((queryFlags & 0x10) != 0
        && ((tool >= kFirstBarlineTool && tool <= kLastBarlineTool) || tool == 16559 || tool == 16560))
        return true;
    if ((queryFlags & (0x1000 | 0x2000 | 0x100000)) != 0)
        return true;
    return (queryFlags & 0x10) != 0 && (queryFlags & 0x10000) != 0 && tool == 0;
}

// ------------------------------------------------------------ drag

void CBarlineChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                       const CChunkFrame& frame)
{
    constexpr int32_t kHandleWord = 0x800800;
    constexpr int kHandleKind = 2;
    if (frame.itemFlags & (kItemLeading | kItemRepeatDots))
        return;
    const int32_t index = pool.Take();
    // The handle's x is the row's, as the barline's item has it.
    pool[index].Set(frame.referenceX, kHandleWord, kHandleKind, this, CChunkItem::kDraggable);
    // This code is the drag mode on which ChangeBasePitch branches: at a line's end the whole line
    // stretches, elsewhere only the two neighbours trade width.
    pool[index].SetHandleCode((frame.itemFlags & kItemLineEnd) ? kDragStretchLine : kDragBetween);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

void CBarlineChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t, CEditTransaction* transaction)
{
    if (!drag.item)
        return;
    // Computed in 64 bits so that distant coordinates can't overflow; the result is clamped back
    // to 32 bits below.
    int64_t offset = int64_t{x} - drag.item->X();
    if (m_previousSystem && m_nextSystem) {
        // Both systems keep a width of at least 1.
        const int64_t nextWidth = m_nextSystem->GetWidth();
        const int64_t previousWidth = m_previousSystem->GetWidth();
        // With widths 100 and 80, an offset of 90 becomes 79 and leaves the next system 1 wide,
        // while -120 becomes -99 and leaves the previous one 1 wide.
        if (offset >= nextWidth)
            offset = nextWidth - 1;
        if (previousWidth + offset <= 0)
            offset = 1 - previousWidth;
    }
    const auto delta = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    // Called in every mode, with a flag for stretching. When stretching, this is the only resizing
    // done here.
    LayoutServices().ResizeLineSystemsUndoable(transaction, drag.item, drag.kind == kDragStretchLine, delta);
    if (drag.kind != kDragStretchLine) {
        const auto resized = [&](const CSystem* system, int64_t change) {
            return static_cast<int32_t>(std::clamp<int64_t>(system->GetWidth() + change, INT32_MIN, INT32_MAX));
        };
        // Moving between systems keeps their sum: widths 100 and 80 with a delta of 20 become 120
        // and 60. In kDragNextOnly mode just the next system changes.
        if (drag.kind == kDragBetween && m_previousSystem)
            m_previousSystem->ResizeUndoable(transaction, resized(m_previousSystem, delta));
        if ((drag.kind == kDragBetween || drag.kind == kDragNextOnly) && m_nextSystem)
            m_nextSystem->ResizeUndoable(transaction, resized(m_nextSystem, -int64_t{delta}));
    }
    // Either side leads to the score, as a barline may have only one system. The parameter is
    // reset only when it isn't already 0, which avoids a needless undo step.
    const CSystem* any = m_previousSystem ? m_previousSystem : m_nextSystem;
    if (CScore* score = any ? any->GetScore() : nullptr; score && score->GetParam(0) != 0)
        score->SetParamUndoable(transaction, 0, 0);
}

void CBarlineChunk::CreateJumpItems(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& list,
                                    bool lineStart, bool lineEnd) const
{
    for (const auto& jump : m_jumps) {
        CJumpChunk::Box box{};
        // The jump itself decides whether it shows on this copy of the barline; a refused one
        // takes no pool slot. The list receives pool indexes, not pointers.
        if (!jump->GetHitBox(x, unit, lineStart, lineEnd, box))
            continue;
        const int32_t index = pool.Take();
        pool[index].Set(jump.get(), box.left, box.topWord, box.right, box.bottomWord, box.anchorX);
        jump->AddDisplayItem(&pool, index);
        list.push_back(index);
    }
}
