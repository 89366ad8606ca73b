/*
 * Gives score objects their shared machinery: selection marks, link resolution by id, numbering,
 * ordering by type and notice of destruction. After reading, an object holds lists of pending ids;
 * ResolveLinks looks each one up and passes the found object to Link, which can ask where the id
 * stood in its lists. Two thread-local pointers carry state between calls: the innermost open
 * watch, which the object destructor reports to, and the table of places for the object now
 * resolving.
 */
#include "score/ScoreObject.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

bool CScoreObject::UpdateMarked()
{
    m_marked = IsSelected();
    return m_marked;
}

namespace {
// The innermost watch; each names the one it was opened inside.
thread_local const CDestroyedObjectWatch* t_watch = nullptr;
}

// Runs through all open watches of this thread, innermost first, so an outer one also learns of
// objects destroyed inside an inner one. The pointer serves as a key here; the derived part of the
// object is already gone.
CScoreObject::~CScoreObject()
{
    for (const CDestroyedObjectWatch* watch = t_watch; watch; watch = watch->Outer())
        watch->Forget(this);
}

CDestroyedObjectWatch::CDestroyedObjectWatch(std::unordered_set<const CScoreObject*>& live)
    : m_live(&live), m_outer(t_watch)
{
    t_watch = this;
}

CDestroyedObjectWatch::CDestroyedObjectWatch(CDestroyedObjects& destroyed)
    : m_destroyed(&destroyed), m_outer(t_watch)
{
    t_watch = this;
}

CDestroyedObjectWatch::~CDestroyedObjectWatch()
{
    // Watches must end in the reverse order of their opening and on the same thread, as this
    // simply puts the outer one back.
    t_watch = m_outer;
}

void CScoreObject::CollectObjects(ScoreObjectList& list)
{
    list.push_back(this);
}

namespace {

// The first places of the ids of one object's long pending lists, built when
// first asked for while the object resolves its links.
class CLinkPlaces {
public:
    explicit CLinkPlaces(const CScoreObject* owner) : m_owner(owner) {}

    const CScoreObject* Owner() const { return m_owner; }

    std::ptrdiff_t Find(std::size_t list, const std::vector<int32_t>& ids, int32_t id)
    {
        if (m_tables.size() <= list)
            m_tables.resize(list + 1);
        auto& table = m_tables[list];
        if (!table) {
            table = std::make_unique<std::unordered_map<int32_t, std::size_t>>();
            table->reserve(ids.size());
            // try_emplace keeps the first place of a repeated id, matching the plain search: with
            // ids 5, 9, 5 the id 5 stays at 0.
            for (std::size_t place = 0; place < ids.size(); ++place)
                table->try_emplace(ids[place], place);
        }
        const auto it = table->find(id);
        return it == table->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }

private:
    const CScoreObject* m_owner;
    std::vector<std::unique_ptr<std::unordered_map<int32_t, std::size_t>>> m_tables;
};

thread_local CLinkPlaces* t_linkPlaces = nullptr;

// Lists up to this long are walked.
constexpr std::size_t kShortPendingList = 16;

} // namespace

std::ptrdiff_t CScoreObject::FirstPendingPlace(std::size_t list, int32_t id) const
{
    if (list >= m_pendingIds.size())
        return -1;
    const auto& ids = m_pendingIds[list];
    // The table is used just while this same object resolves its links, since at other times the
    // lists may change. A list of 16 ids is walked, one of 17 uses the table; another object asked
    // meanwhile walks its own list.
    if (ids.size() > kShortPendingList && t_linkPlaces && t_linkPlaces->Owner() == this)
        return t_linkPlaces->Find(list, ids, id);
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : it - ids.begin();
}

bool CScoreObject::IsPendingId(std::size_t list, int32_t id) const
{
    return FirstPendingPlace(list, id) >= 0;
}

const std::vector<int32_t>& CScoreObject::PendingIds(std::size_t list) const
{
    static const std::vector<int32_t> kNone;
    return list < m_pendingIds.size() ? m_pendingIds[list] : kNone;
}

void CScoreObject::ResolveLinks(const IdMap& ids)
{
    class CMapLookup final : public IObjectsById {
    public:
        explicit CMapLookup(const IdMap& map) : m_map(map) {}
        CScoreObject* Find(int32_t id) const override
        {
            const auto it = m_map.find(id);
            return it == m_map.end() ? nullptr : it->second;
        }

    private:
        const IdMap& m_map;
    };
    ResolveLinks(CMapLookup(ids));
}

void CScoreObject::ResolveLinks(const IObjectsById& ids)
{
    CLinkPlaces places(this);
    // Puts the previous table back on every way out, exceptions included, so a nested resolve does
    // not leave a pointer to a dead local.
    struct CCurrent {
        CLinkPlaces* previous;
        ~CCurrent() { t_linkPlaces = previous; }
    } current{t_linkPlaces};
    t_linkPlaces = &places;
    // Link must not change m_pendingIds: these loops and the tables of places both rely on the
    // lists staying as they are.
    for (const auto& list : m_pendingIds) {
        for (const int32_t id : list) {
            if (CScoreObject* object = ids.Find(id))
                Link(object);
        }
    }
}

void BuildIdMap(const ScoreObjectList& objects, IdMap& map)
{
    map.clear();
    map.reserve(objects.size());
    for (CScoreObject* object : objects)
        map[object->GetId()] = object;
}

void AssignSequentialIds(int32_t& counter, const ScoreObjectList& objects)
{
    for (CScoreObject* object : objects)
        object->SetId(++counter);
}

namespace {

struct TagRank {
    const char* tag;
    int rank;
};

constexpr TagRank kTagRanks[] = {
    {"scor", 0},  {"part", 1},  {"staf", 2},  {"syst", 3},  {"brln", 4},  {"meas", 5},
    {"vert", 6},  {"stem", 7},  {"tstm", 7},  {"rest", 8},  {"note", 9},  {"tnot", 9},
    {"clef", 10}, {"bea~", 11}, {"bea-", 12}, {"temp", 13}, {"dyns", 14}, {"pedl", 15},
    {"brth", 16}, {"fing", 17}, {"slu~", 18}, {"slu-", 19}, {"slu[", 20}, {"slu]", 21},
    {"tie~", 22}, {"tie-", 23}, {"gli~", 24}, {"gli-", 25}, {"dyn~", 26}, {"dyn-", 27},
    {"dyn[", 28}, {"dyn]", 29}, {"cre~", 30}, {"cre-", 31}, {"cre[", 32}, {"cre]", 33},
    {"acc~", 34}, {"acc-", 35}, {"acc[", 36}, {"acc]", 37}, {"al8~", 42}, {"al8-", 43},
    {"al8[", 44}, {"al8]", 45}, {"tri~", 46}, {"tri-", 47}, {"tri[", 48}, {"tri]", 49},
    {"tup~", 50}, {"tup-", 51}, {"tup[", 52}, {"tup]", 53}, {"ped~", 54}, {"ped-", 55},
    {"ped^", 56}, {"oss~", 57}, {"oss-", 58}, {"oss[", 59}, {"oss]", 60}, {"guch", 61},
    {"tmsg", 62}, {"kysg", 63}, {"repe", 64}, {"arpg", 65}, {"text", 66}, {"chpr", 67},
    {"kepr", 68}, {"ctrl", 69}, {"bend", 70}, {"meta", 71}, {"sysx", 72}, {"expr", 73},
    {"tre-", 74}, {"tre~", 75}, {"pchg", 76}, {"pdv~", 77}, {"lpv~", 78},
};

// The entry count is also the rank of unknown tags, so adding a row moves that rank; the assertion
// stops the build until the number here is changed too.
constexpr int kTagRankEntries = static_cast<int>(std::size(kTagRanks));
static_assert(kTagRankEntries == 77);

} // namespace

int GetTagRank(Tag tag)
{
    // Built once on first use; the language guards this initialisation against concurrent first
    // calls.
    static const std::unordered_map<Tag, int> ranks = [] {
        std::unordered_map<Tag, int> map;
        for (const auto& entry : kTagRanks)
            map.emplace(MakeTag(entry.tag), entry.rank);
        return map;
    }();
    const auto it = ranks.find(tag);
    return it == ranks.end() ? kTagRankEntries : it->second;
}

void SortByTagRank(ScoreObjectList& objects)
{
    // Types of equal rank, such as "stem" and "tstm" at 7, keep the order they came in.
    std::stable_sort(objects.begin(), objects.end(), [](CScoreObject* a, CScoreObject* b) {
        return GetTagRank(a->GetTag()) < GetTagRank(b->GetTag());
    });
}
