#pragma once
// The base of every score object: type tag, object id, selection state,
// MIDI twin and the pending ids through which a read object finds the
// objects it refers to.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "score/TwinLink.h"

class CEnfReadStream;
class CScoreObject;

// A four-character type tag: the characters from the most significant byte down.
using Tag = uint32_t;

constexpr Tag MakeTag(const char* name)
{
    return (static_cast<Tag>(static_cast<unsigned char>(name[0])) << 24)
           | (static_cast<Tag>(static_cast<unsigned char>(name[1])) << 16)
           | (static_cast<Tag>(static_cast<unsigned char>(name[2])) << 8)
           | static_cast<Tag>(static_cast<unsigned char>(name[3]));
}

using ScoreObjectList = std::vector<CScoreObject*>;
using IdMap = std::unordered_map<int32_t, CScoreObject*>;

// The objects that links find by id.
class IObjectsById {
public:
    // Null when no object has the id.
    virtual CScoreObject* Find(int32_t id) const = 0;

protected:
    ~IObjectsById() = default;
};

// Objects that operations took out of the score; only for recording, never read through.
using RemovalList = std::vector<CScoreObject*>;

class CScoreObject : public CScoreSyncObject {
public:
    CScoreObject(Tag tag, int32_t id) : m_tag(tag), m_id(id) {}
    ~CScoreObject() override;

    Tag GetTag() const { return m_tag; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id)
    {
        m_id = id;
        s_idChanges.fetch_add(1, std::memory_order_relaxed);
    }
    // Counts id changes of any object, so that tables by id know when to rebuild.
    static uint64_t IdChangeCount() { return s_idChanges.load(std::memory_order_relaxed); }

    // The first field of a raw MIDI event's body; 0 for every other object.
    virtual uint32_t GetRawValue() const { return 0; }

    virtual bool IsSelected() const { return m_selected; }
    virtual void Select() { m_selected = true; }
    virtual void Deselect() { m_selected = false; }
    virtual bool IsHighlighted() const { return m_highlighted; }
    virtual void Highlight() { m_highlighted = true; }
    virtual void Unhighlight() { m_highlighted = false; }
    virtual bool IsMarked() const { return m_marked; }
    virtual void SetMarked(bool value) { m_marked = value; }
    // Refreshes the mark (containers from their children) and answers it.
    virtual bool UpdateMarked();

    // Reading hooks: the record body, each resolved reference, repair after loading.
    virtual void Read(CEnfReadStream& stream) {}
    virtual void Link(CScoreObject* object) {}
    // True when the object removed and deleted itself; the caller must not touch it again.
    virtual bool DiscardIfIncomplete(RemovalList& removed) { return false; }
    virtual void FixUpAfterLoad() {}
    // Appends this object and, for containers, all descendants.
    virtual void CollectObjects(ScoreObjectList& list);

    bool IsPendingId(std::size_t list, int32_t id) const;
    // A pending-id list of the last Read (empty when there is none).
    const std::vector<int32_t>& PendingIds(std::size_t list) const;
    // Calls Link for every pending id found, list by list, in order.
    void ResolveLinks(const IdMap& ids);
    void ResolveLinks(const IObjectsById& ids);

protected:
    // Where the id first stands in a pending list, or -1. While the object
    // resolves its links, long lists answer from a table built once.
    std::ptrdiff_t FirstPendingPlace(std::size_t list, int32_t id) const;

    // The pending-id lists of the last Read.
    std::vector<std::vector<int32_t>> m_pendingIds;

private:
    static inline std::atomic<uint64_t> s_idChanges{0};
    Tag m_tag;
    int32_t m_id;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_marked = false;
};

// Enters every object under its id; a later object with the same id wins.
void BuildIdMap(const ScoreObjectList& objects, IdMap& map);
// Numbers the objects counter + 1, counter + 2, ... and leaves the counter at the last id.
void AssignSequentialIds(int32_t& counter, const ScoreObjectList& objects);
// The rank that orders objects by type; unknown tags rank 77.
int GetTagRank(Tag tag);
// Stable sort by ascending tag rank.
void SortByTagRank(ScoreObjectList& objects);

// The score objects destroyed while a watch over the record was open.
class CDestroyedObjects {
public:
    bool Contains(const CScoreObject* object) const { return !m_objects.empty() && m_objects.count(object); }
    bool Empty() const { return m_objects.empty(); }

private:
    friend class CDestroyedObjectWatch;
    std::unordered_set<const CScoreObject*> m_objects;
};

// While one lives, every score object destroyed on this thread leaves the
// live set, or joins the record of destroyed objects: a load walks its
// objects past the record, since a fix-up may delete objects that come later
// in the walk. Watches nest; a destroyed object reaches every open watch.
class CDestroyedObjectWatch {
public:
    explicit CDestroyedObjectWatch(std::unordered_set<const CScoreObject*>& live);
    explicit CDestroyedObjectWatch(CDestroyedObjects& destroyed);
    ~CDestroyedObjectWatch();
    CDestroyedObjectWatch(const CDestroyedObjectWatch&) = delete;
    CDestroyedObjectWatch& operator=(const CDestroyedObjectWatch&) = delete;

    const CDestroyedObjectWatch* Outer() const { return m_outer; }
    void Forget(const CScoreObject* object) const
    {
        if (m_live)
            m_live->erase(object);
        else
            m_destroyed->m_objects.insert(object);
    }

private:
    std::unordered_set<const CScoreObject*>* m_live = nullptr;
    CDestroyedObjects* m_destroyed = nullptr;
    const CDestroyedObjectWatch* m_outer;
};
