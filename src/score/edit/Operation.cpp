/*
 * Implements the base of the undo system: memory for operations, paths of ids to score objects,
 * and the compound that groups operations. A score operation records ids and live pointers from
 * its target; Resolve uses the pointers until ResetResolved drops them, then walks the ids down
 * from the part. CMultiOperation::Add folds an operation into an earlier child found through a
 * hash of its merge key, or appends it. Execute runs the children in order, and CreateInverse
 * lines up their inverses backwards. The block lists belong to one thread each and are used
 * without locks.
 */
#include "score/edit/Operation.h"

#include <algorithm>
#include <new>

#include "score/edit/ScoreDocModel.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

bool CAtomOperation::IsSameTarget(const CAtomOperation& other) const
{
    // Kind 0 means the class does not merge, so two operations of kind 0 never count as having the
    // same target.
    return GetMergeKind() != 0 && GetMergeKind() == other.GetMergeKind();
}

// ------------------------------------------------------------ score paths

void CScoreAtomOperation::Bind(CScoreDocModel* document)
{
    m_score = document ? document->GetScore() : nullptr;
}

bool CScoreAtomOperation::IsSameTarget(const CAtomOperation& other) const
{
    // All seven ids must agree, including those below the depth the operation resolves. The score
    // pointers are not compared.
    const auto* score = dynamic_cast<const CScoreAtomOperation*>(&other);
    return GetMergeKind() != 0 && GetMergeKind() == other.GetMergeKind() && score
           && score->m_ids == m_ids;
}

namespace {

// Blocks in steps of 32 bytes up to 256; larger ones go to the global heap.
constexpr std::size_t kBlockStep = 32;
constexpr std::size_t kBlockClasses = 8;
// The most blocks a list keeps per class; the rest go back to the heap.
constexpr std::size_t kKeptBlocks = 1 << 15;

// The link is written into the freed block itself, so the lists need no memory of their own. The
// smallest block, 32 bytes, has room for it.
struct FreeBlock {
    FreeBlock* next;
};

// Set once a thread's lists are gone: operations it drops in its last
// destructors go straight to the heap.
thread_local bool t_blocksGone = false;

// One free list per size class, used as a stack: the block given back last is handed out first.
// Each count must match the length of its list, because Give relies on it for the limit.
class COperationBlocks {
public:
    ~COperationBlocks()
    {
        // Set before the blocks are freed, so that an operation deleted later on this thread does
        // not reach for the destroyed lists.
        t_blocksGone = true;
        for (FreeBlock*& head : m_heads)
            while (head) {
                // The link lies inside the block, so it has to be read before the block is freed.
                FreeBlock* next = head->next;
                ::operator delete(static_cast<void*>(head));
                head = next;
            }
    }
    void* Take(std::size_t size)
    {
        // Sizes 1 to 32 fall in class 0, 33 to 64 in class 1, and 225 to 256 in class 7. Size 0
        // would wrap around, so callers must keep it out.
        const std::size_t c = (size - 1) / kBlockStep;
        if (FreeBlock* block = m_heads[c]) {
            m_heads[c] = block->next;
            --m_counts[c];
            return block;
        }
        // The full class size is allocated, not the size asked for: a 40-byte request gets 64
        // bytes, and the block can later serve a 60-byte one.
        return ::operator new((c + 1) * kBlockStep);
    }
    // The size must fall in the class the block was taken from. The virtual destructor of
    // COperation ensures this, as delete then passes the size of the object's real type.
    void Give(void* block, std::size_t size)
    {
        const std::size_t c = (size - 1) / kBlockStep;
        if (m_counts[c] >= kKeptBlocks) {
            ::operator delete(block);
            return;
        }
        m_heads[c] = new (block) FreeBlock{m_heads[c]};
        ++m_counts[c];
    }

private:
    std::array<FreeBlock*, kBlockClasses> m_heads{};
    std::array<std::size_t, kBlockClasses> m_counts{};
};

COperationBlocks& Blocks()
{
    // Built on a thread's first use and destroyed at its end, hence the check of t_blocksGone
    // before each call.
    thread_local COperationBlocks blocks;
    return blocks;
}

} // namespace

void* COperation::operator new(std::size_t size)
{
    if (size == 0 || size > kBlockStep * kBlockClasses || t_blocksGone)
        return ::operator new(size);
    return Blocks().Take(size);
}

void COperation::operator delete(void* block, std::size_t size)
{
    if (!block)
        return;
    // The same test as in operator new, so large blocks never enter a list. Once the lists are
    // gone, a block that came from them can go straight to the heap, since Take got it from the
    // global operator new.
    if (size == 0 || size > kBlockStep * kBlockClasses || t_blocksGone)
        ::operator delete(block);
    else
        Blocks().Give(block, size);
}

std::size_t COperation::GetMergeKey() const
{
    // The cast through uint32_t keeps a negative kind from being sign-extended. Different classes
    // may still share a key; CanMerge has the last word.
    return typeid(*this).hash_code() * 31 + static_cast<std::size_t>(static_cast<uint32_t>(m_mergeKind));
}

std::size_t CScoreAtomOperation::GetMergeKey() const
{
    std::size_t key = COperation::GetMergeKey();
    for (const int32_t id : m_ids)
        key = key * 1000003 + static_cast<std::size_t>(static_cast<uint32_t>(id));
    return key;
}

void CScoreAtomOperation::MarkStale(CStaleMark& mark) const
{
    mark.MarkSystem(m_ids[kSystem]);
}

// Walks from the part down and stops with true at the first zero id that ends the path, or at the
// depth limit. An id that is set but not found gives false. Levels past the stop are not written,
// so callers should pass in a cleared array.
bool CScoreAtomOperation::ResolvePath(CScore* score, const IdPath& ids, ObjectPath& objects,
                                      int depth)
{
    if (!score)
        return false;
    if (ids[kPart] == 0)
        return true;
    CPart* part = score->FindPart(ids[kPart]);
    objects[kPart] = part;
    if (!part)
        return false;

    // Staff and system are looked up in the part independently of each other; a path may name
    // either, both or none.
    CStaff* staff = nullptr;
    CSystem* system = nullptr;
    if (ids[kStaff] != 0) {
        staff = part->FindStaff(ids[kStaff]);
        objects[kStaff] = staff;
        if (!staff)
            return false;
    }
    if (ids[kSystem] != 0) {
        system = part->FindSystem(ids[kSystem]);
        objects[kSystem] = system;
        if (!system)
            return false;
    }

    if (ids[kMeasure] == 0)
        return true;
    // The system is preferred when the path names both. A measure id with neither a system nor a
    // staff cannot be found and fails.
    CMeasure* measure = system ? system->FindMeasureById(ids[kMeasure])
                        : staff ? staff->FindMeasureById(ids[kMeasure])
                                : nullptr;
    objects[kMeasure] = measure;
    if (!measure)
        return false;

    if (ids[kChunk] == 0 || depth == 0)
        return true;
    CChunk* chunk = measure->FindChunkById(ids[kChunk]);
    objects[kChunk] = chunk;
    if (!chunk)
        return false;

    // With kMeasure at 3, kChild at 5 is depth 2 and kGrandChild at 6 is depth 3. A depth of 1
    // thus ends at the chunk.
    for (int level = kChild; level <= kGrandChild && level - kMeasure <= depth; ++level) {
        const int32_t id = ids[static_cast<std::size_t>(level)];
        if (id == 0)
            return true;
        auto* parent = dynamic_cast<CChunk*>(objects[static_cast<std::size_t>(level - 1)]);
        CScoreObject* child = parent ? parent->FindChildById(id) : nullptr;
        objects[static_cast<std::size_t>(level)] = child;
        if (!child)
            return false;
    }
    return true;
}

void CScoreAtomOperation::PathFromPart(CPart* part, IdPath& ids, ObjectPath& objects)
{
    ids[kPart] = part ? part->GetId() : 0;
    objects[kPart] = part;
}

void CScoreAtomOperation::PathFromSystem(CSystem* system, bool withPart, IdPath& ids,
                                         ObjectPath& objects)
{
    ids[kSystem] = system ? system->GetId() : 0;
    objects[kSystem] = system;
    if (withPart && system)
        PathFromPart(system->GetSystemManager() ? system->GetSystemManager()->GetPart() : nullptr,
                     ids, objects);
}

void CScoreAtomOperation::PathFromStaff(CStaff* staff, IdPath& ids, ObjectPath& objects)
{
    ids[kStaff] = staff ? staff->GetId() : 0;
    objects[kStaff] = staff;
    if (staff)
        PathFromPart(staff->GetSystemManager() ? staff->GetSystemManager()->GetPart() : nullptr,
                     ids, objects);
}

void CScoreAtomOperation::PathFromMeasure(CMeasure* measure, IdPath& ids, ObjectPath& objects)
{
    ids[kMeasure] = measure ? measure->GetId() : 0;
    objects[kMeasure] = measure;
    if (!measure)
        return;
    // The staff supplies the part, so the system is asked to leave that level alone.
    PathFromStaff(measure->GetStaff(), ids, objects);
    PathFromSystem(measure->GetSystem(), false, ids, objects);
}

void CScoreAtomOperation::SetPathFromPart(CPart* part)
{
    PathFromPart(part, m_ids, m_objects);
    m_resolved = part != nullptr;
}

void CScoreAtomOperation::SetPathFromSystem(CSystem* system, bool withPart)
{
    PathFromSystem(system, withPart, m_ids, m_objects);
    // Without its part the path counts as unresolved from the start, even though the system
    // pointer is known.
    m_resolved = withPart && m_objects[kPart] != nullptr;
}

void CScoreAtomOperation::SetPathFromStaff(CStaff* staff)
{
    PathFromStaff(staff, m_ids, m_objects);
    m_resolved = m_objects[kPart] != nullptr;
}

void CScoreAtomOperation::SetPathFromMeasure(CMeasure* measure)
{
    PathFromMeasure(measure, m_ids, m_objects);
    m_resolved = m_objects[kPart] != nullptr;
}

void CScoreAtomOperation::SetPathEntry(int level, CScoreObject* object)
{
    // The resolved flag is left alone, so this belongs after one of the SetPathFrom calls that set
    // it. A null object writes id 0, which ends the path at that level.
    m_ids[static_cast<std::size_t>(level)] = object ? object->GetId() : 0;
    m_objects[static_cast<std::size_t>(level)] = object;
}

void CScoreAtomOperation::SetPathToColumnMember(CMeasure* measure, CScoreObject* column, CScoreObject* member,
                                                CScoreObject* head)
{
    SetPathFromMeasure(measure);
    SetPathEntry(kChunk, column);
    SetPathEntry(kChild, member);
    if (head)
        SetPathEntry(kGrandChild, head);
}

bool CScoreAtomOperation::Resolve()
{
    // Cached pointers win while the flag is set: binding another score has no effect on the lookup
    // until ResetResolved is called.
    if (!m_resolved)
        m_resolved = ResolvePath(m_score, m_ids, m_objects, m_depth);
    return m_resolved;
}

// ------------------------------------------------------------ compound

void CMultiOperation::Add(std::unique_ptr<COperation> operation)
{
    if (!operation)
        return;
    // Marked before any merge, because a merge destroys the operation and its mark would be lost.
    operation->MarkStale(m_stale);
    // Children that run earlier may replace objects, so the pointers from construction are dropped
    // and the ids are looked up at execution.
    operation->ResetResolved();
    if (operation->GetMergeKind() == 0) {
        m_children.push_back(std::move(operation));
        return;
    }
    // Only children of the same key can take it: the latest that can does.
    MergeSlot& slot = MergeSlotOf(operation->GetMergeKey());
    // Positions are index + 1, so 0 can end the chain. If children 1 and 4 share a key, latest is
    // 5, the entry for child 4 is 2, and the entry for child 1 is 0.
    for (uint32_t at = slot.latest; at != 0; at = m_earlierOfKey[at - 1]) {
        COperation* child = m_children[at - 1].get();
        if (child && child->CanMerge(*operation)) {
            child->Merge(std::move(operation));
            child->ResetResolved();
            return;
        }
    }
    const std::size_t index = m_children.size();
    // Children of kind 0 are appended without an entry here, so the list may lag behind; the
    // resize fills the gap with zeros.
    m_earlierOfKey.resize(index + 1, 0);
    m_earlierOfKey[index] = slot.latest;
    // MergeSlotOf has already counted a new key, but the slot reads as free until this is set.
    slot.latest = static_cast<uint32_t>(index + 1);
    m_children.push_back(std::move(operation));
}

CMultiOperation::MergeSlot& CMultiOperation::MergeSlotOf(std::size_t key)
{
    constexpr std::size_t kFirstSlots = 64;
    // The first call makes 64 slots. Once 32 keys are in, the next call doubles the table to 128
    // and enters the keys again. Growth moves the slots, so a returned reference holds only until
    // the next call.
    if (2 * (m_mergeKeys + 1) > m_mergeSlots.size()) {
        std::vector<MergeSlot> old = std::move(m_mergeSlots);
        m_mergeSlots.assign(std::max(kFirstSlots, 2 * old.size()), MergeSlot{});
        m_mergeKeys = 0;
        for (const MergeSlot& entry : old)
            if (entry.latest != 0)
                MergeSlotOf(entry.key).latest = entry.latest;
    }
    // Fibonacci hashing spreads keys that differ only in their low bits.
    const std::size_t mask = m_mergeSlots.size() - 1;
    // The size is 64 doubled some number of times, always a power of two, so the mask keeps the
    // index in range. Probing ends because at least half the slots are free.
    std::size_t at = static_cast<std::size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (m_mergeSlots[at].latest != 0 && m_mergeSlots[at].key != key)
        at = (at + 1) & mask;
    MergeSlot& slot = m_mergeSlots[at];
    if (slot.latest == 0) {
        slot.key = key;
        ++m_mergeKeys;
    }
    return slot;
}

void CMultiOperation::CloseMerging()
{
    // Swapping with an empty vector releases the memory, which clear would keep. All three members
    // must be reset together, or old positions would meet a new table.
    std::vector<MergeSlot>().swap(m_mergeSlots);
    std::vector<uint32_t>().swap(m_earlierOfKey);
    m_mergeKeys = 0;
}

bool CMultiOperation::Execute()
{
    bool allDone = true;
    for (auto& child : m_children) {
        if (!child)
            continue;
        // Execute stands on the left of && so that a child still runs after an earlier one has
        // failed.
        allDone = child->Execute() && allDone;
        child->ResetResolved();
    }
    return allDone;
}

std::unique_ptr<COperation> CMultiOperation::CreateInverse()
{
    // The children took every merge they could when they were added, and a
    // merge only composes two changes of one target: the inverses are run
    // as they come, without the merge index.
    auto inverse = std::make_unique<CMultiOperation>(GetLabelText() + " - inverted");
    // The mark is copied because the children below bypass Add, which would otherwise collect it.
    inverse->m_stale = m_stale;
    inverse->m_children.reserve(m_children.size());
    // Later children may depend on earlier ones: after inserting a head and changing its
    // parameter, the parameter has to be restored before the head is deleted. A child that gives
    // no inverse is left out.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (*it)
            if (std::unique_ptr<COperation> child = (*it)->CreateInverse()) {
                child->ResetResolved();
                inverse->m_children.push_back(std::move(child));
            }
    return inverse;
}
