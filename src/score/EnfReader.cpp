#include "score/EnfReader.h"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/PaletteState.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/GridCheck.h"
#include "score/LayoutServices.h"
#include "score/LegacyEnfReader.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr uint32_t kIncorrectVersionMessage = 35;
constexpr uint32_t kCorruptFileMessage = 162;
constexpr uint32_t kLoadingFileText = 262;
constexpr int kReadSteps = 8;

constexpr uint16_t kFirstVersionWithDrumTrackPartId = 513;
constexpr uint16_t kFirstVersionWithRecognisedLayoutFlag = 516;
constexpr uint16_t kFirstVersionWithPercussionLevels = 525;
constexpr uint16_t kFirstVersionWithMidiTables = 528;
// Older headers carry the fifth drum map of their staves.
constexpr uint16_t kFirstVersionWithoutScoreDrumMap = 576;

// ------------------------------------------------------------ the tag factory

using Creator = std::unique_ptr<CScoreObject> (*)(Tag tag, int32_t id);

template <class T>
std::unique_ptr<CScoreObject> Make(Tag, int32_t id)
{
    return std::make_unique<T>(id);
}

std::unique_ptr<CScoreObject> MakeSystem(Tag, int32_t id)
{
    return std::make_unique<CSystem>(id, 0, nullptr, -1);
}

std::unique_ptr<CScoreObject> MakeRest(Tag, int32_t id)
{
    return std::make_unique<CRestChunk>(id, 4, 0);
}

std::unique_ptr<CScoreObject> MakeStem(Tag, int32_t id)
{
    return std::make_unique<CStemChunk>(id, 4, 0);
}

std::unique_ptr<CScoreObject> MakeNote(Tag, int32_t id)
{
    return std::make_unique<CNoteChunk>(id, 0, 0);
}

std::unique_ptr<CScoreObject> MakeTabulatureStem(Tag, int32_t id)
{
    return std::make_unique<CTabulatureStemChunk>(id, 4, 0);
}

std::unique_ptr<CScoreObject> MakeJump(Tag, int32_t id)
{
    return std::make_unique<CJumpChunk>(id, 0);
}

// Placed marks and arpeggios are made with kind 0; their records carry the kind.
template <class T>
std::unique_ptr<CScoreObject> MakeWithKind(Tag, int32_t id)
{
    return std::make_unique<T>(id, 0);
}

std::unique_ptr<CScoreObject> MakeMidiChunk(Tag tag, int32_t id)
{
    return CreateMidiChunk(tag, id, 0);
}

struct TagClass {
    const char* tag;
    Creator create;
};

// One line per readable class. Records of other tags (classes still to
// come among them) are skipped.
constexpr TagClass kTagClasses[] = {
    {"part", Make<CPart>},
    {"staf", Make<CStaff>},
    {"syst", MakeSystem},
    {"meas", Make<CMeasure>},
    {"vert", Make<CVerticalEventChunk>},
    {"rest", MakeRest},
    {"stem", MakeStem},
    {"note", MakeNote},
    {"tstm", MakeTabulatureStem},
    {"tnot", Make<CTabulatureNoteChunk>},
    {"clef", Make<CClefChunk>},
    {"kysg", Make<CKeySignatureChunk>},
    {"tmsg", Make<CTimeSignatureChunk>},
    {"brln", Make<CBarlineChunk>},
    {"repe", MakeJump},
    {"chpr", MakeMidiChunk},
    {"kepr", MakeMidiChunk},
    {"ctrl", MakeMidiChunk},
    {"bend", MakeMidiChunk},
    {"pchg", MakeMidiChunk},
    {"meta", MakeMidiChunk},
    {"sysx", MakeMidiChunk},
    {"dyns", MakeWithKind<CDynaSymbolChunk>},
    {"expr", Make<CExpressionChunk>},
    {"brth", Make<CBreathChunk>},
    {"fing", MakeWithKind<CRehearsalChunk>},
    {"temp", MakeWithKind<CTempoSymbolChunk>},
    {"temk", Make<CTempoMarkChunk>},
    {"pedl", MakeWithKind<CPedalChunk>},
    {"text", Make<CTextChunk>},
    {"guch", Make<CGuitarChordChunk>},
    {"arpg", MakeWithKind<CArpeggioChunk>},
    {"acc-", CreateLongChunkRecordObject},
    {"acc[", CreateLongChunkRecordObject},
    {"acc]", CreateLongChunkRecordObject},
    {"al8-", CreateLongChunkRecordObject},
    {"al8[", CreateLongChunkRecordObject},
    {"al8]", CreateLongChunkRecordObject},
    {"bea-", CreateLongChunkRecordObject},
    {"cre-", CreateLongChunkRecordObject},
    {"cre[", CreateLongChunkRecordObject},
    {"cre]", CreateLongChunkRecordObject},
    {"dyn-", CreateLongChunkRecordObject},
    {"dyn[", CreateLongChunkRecordObject},
    {"dyn]", CreateLongChunkRecordObject},
    {"gli-", CreateLongChunkRecordObject},
    {"oss-", CreateLongChunkRecordObject},
    {"oss[", CreateLongChunkRecordObject},
    {"oss]", CreateLongChunkRecordObject},
    {"ped-", CreateLongChunkRecordObject},
    {"ped^", Make<CLongPedalStepChunk>},
    {"slu-", CreateLongChunkRecordObject},
    {"slu[", CreateLongChunkRecordObject},
    {"slu]", CreateLongChunkRecordObject},
    {"tie-", CreateLongChunkRecordObject},
    {"tre-", CreateLongChunkRecordObject},
    {"tri-", CreateLongChunkRecordObject},
    {"tri[", CreateLongChunkRecordObject},
    {"tri]", CreateLongChunkRecordObject},
    {"tup-", CreateLongChunkRecordObject},
    {"tup[", CreateLongChunkRecordObject},
    {"tup]", CreateLongChunkRecordObject},
};

// Asked once per record: the table sorted by tag, made on first use.
Creator FindCreator(Tag tag)
{
    static const std::vector<std::pair<Tag, Creator>> sorted = [] {
        std::vector<std::pair<Tag, Creator>> table;
        for (const TagClass& entry : kTagClasses)
            table.emplace_back(MakeTag(entry.tag), entry.create);
        std::stable_sort(table.begin(), table.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return table;
    }();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), tag,
                                     [](const auto& entry, Tag key) { return entry.first < key; });
    return it != sorted.end() && it->first == tag ? it->second : nullptr;
}

struct RecordHeader {
    int32_t start;
    Tag tag;
    uint16_t length;
    int32_t id;
};

RecordHeader ReadRecordHeader(CEnfReadStream& stream)
{
    RecordHeader header;
    header.start = stream.Position();
    header.tag = stream.ReadU32();
    header.length = stream.ReadU16();
    header.id = stream.ReadI32();
    return header;
}

// The next record starts at start + length (at most the end of the data,
// and at least one byte on, so that a short length cannot stall the loop).
void MoveToNextRecord(CEnfReadStream& stream, const RecordHeader& header)
{
    const int64_t next = std::max<int64_t>(int64_t{header.start} + header.length, int64_t{header.start} + 1);
    stream.Seek(static_cast<int32_t>(std::min<int64_t>(next, stream.Length())));
}

void ReportCorruptFile()
{
    ShowMessage(kCorruptFileMessage, MB_OK | MB_ICONERROR);
}

// ------------------------------------------------------------ placing the loaded objects

// Flags of the objects of one load, found by address in a sorted table; an
// object that a loaded container holds without being loaded itself (none in
// a file written here) keeps its flags in a side table.
class CObjectFlags {
public:
    explicit CObjectFlags(const ScoreObjectList& objects) : m_flags(objects.size(), 0)
    {
        m_places.reserve(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i)
            m_places.emplace_back(objects[i], i);
        std::sort(m_places.begin(), m_places.end());
    }

    uint8_t At(std::size_t place) const { return m_flags[place]; }
    void SetAt(std::size_t place, uint8_t flag) { m_flags[place] |= flag; }

    bool Has(const CScoreObject* object, uint8_t flag) const
    {
        if (const std::ptrdiff_t place = PlaceOf(object); place >= 0)
            return (m_flags[static_cast<std::size_t>(place)] & flag) != 0;
        const auto it = m_outside.find(object);
        return it != m_outside.end() && (it->second & flag) != 0;
    }

    void Set(const CScoreObject* object, uint8_t flag)
    {
        if (const std::ptrdiff_t place = PlaceOf(object); place >= 0)
            m_flags[static_cast<std::size_t>(place)] |= flag;
        else
            m_outside[object] |= flag;
    }

private:
    std::ptrdiff_t PlaceOf(const CScoreObject* object) const
    {
        const auto it = std::lower_bound(m_places.begin(), m_places.end(), object,
                                         [](const auto& entry, const CScoreObject* key) { return entry.first < key; });
        return it != m_places.end() && it->first == object ? static_cast<std::ptrdiff_t>(it->second) : -1;
    }

    std::vector<std::pair<const CScoreObject*, std::size_t>> m_places;
    std::vector<uint8_t> m_flags;
    std::unordered_map<const CScoreObject*, uint8_t> m_outside;
};

constexpr uint8_t kInTree = 1;
constexpr uint8_t kSurvives = 2;
constexpr uint8_t kGoesWithHolder = 4;

// The objects of one load from the record loop until the score holds them.
// It releases its hold on what a container adopted while linking, deletes
// what no container took (after clearing the one kind of link to them that
// an adopted object keeps: a staff's measure slot), and refuses a structure
// whose back links do not match its holders.
class CLoadedObjects {
public:
    explicit CLoadedObjects(ScoreObjectList& objects) : m_all(std::move(objects)), m_held(m_all.size(), true)
    {
        objects.clear();
        m_tags.reserve(m_all.size());
        m_ids.reserve(m_all.size());
        for (const CScoreObject* object : m_all) {
            m_tags.push_back(object->GetTag());
            m_ids.push_back(object->GetId());
        }
    }

    // Before linking nothing refers to anything: whatever is still held goes in any order.
    ~CLoadedObjects()
    {
        for (std::size_t i = 0; i < m_all.size(); ++i)
            if (m_held[i])
                delete m_all[i];
    }

    CLoadedObjects(const CLoadedObjects&) = delete;
    CLoadedObjects& operator=(const CLoadedObjects&) = delete;

    // Drops the losers of duplicate ids: the id map names only the last
    // object of an id, so the others are never linked. The map stays for
    // linking, without the objects dropped after.
    void DropShadowedIds()
    {
        MapIds();
        DropAt([&](std::size_t i) { return m_idTable.Find(m_ids[i]) != m_all[i]; }, {});
    }

    // Drops the parts that the part-id list does not name; false when a
    // staff or system is listed by two parts (both would adopt it).
    bool CheckPartLists(const std::vector<int32_t>& partIds)
    {
        DropAt(
            [&](std::size_t i) {
                return m_tags[i] == CPart::kTag && std::find(partIds.begin(), partIds.end(), m_ids[i]) == partIds.end();
            },
            {});
        // How many parts list each id among their staves (0) and systems (1).
        std::array<std::unordered_map<int32_t, int>, 2> holders;
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            if (m_tags[i] != CPart::kTag)
                continue;
            for (std::size_t list = 0; list < holders.size(); ++list) {
                const std::vector<int32_t>& ids = m_all[i]->PendingIds(list);
                const std::unordered_set<int32_t> distinct(ids.begin(), ids.end());
                for (const int32_t id : distinct)
                    ++holders[list][id];
            }
        }
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            const bool isStaff = m_tags[i] == CStaff::kTag;
            if (!isStaff && m_tags[i] != CSystem::kTag)
                continue;
            const auto& counts = holders[isStaff ? 0 : 1];
            const auto it = counts.find(m_ids[i]);
            if (it != counts.end() && it->second > 1)
                return false;
        }
        return true;
    }

    // The part of an id, handed over to its new owner; null when none.
    std::unique_ptr<CPart> TakePart(int32_t id)
    {
        for (std::size_t i = 0; i < m_all.size(); ++i)
            if (m_tags[i] == CPart::kTag && m_ids[i] == id && m_held[i]) {
                m_held[i] = false;
                return std::unique_ptr<CPart>(static_cast<CPart*>(m_all[i]));
            }
        return nullptr;
    }

    // Links through the map of the objects left; it goes once they are linked.
    void LinkAll()
    {
        if (!m_mapped)
            MapIds();
        for (CScoreObject* object : m_all)
            object->ResolveLinks(m_idTable);
        m_idTable.Clear();
        m_mapped = false;
    }

    // After linking: sorts the objects into held and unheld, deletes the
    // unheld ones and answers whether the held structure is sound. The
    // survivors come back in file order; none is owned here any more.
    bool SettleOwnership(const std::vector<CPart*>& parts, ScoreObjectList& survivors)
    {
        // One flag byte per loaded object, found by address: a score holds
        // hundreds of thousands of objects, too many for sets of pointers.
        CObjectFlags flags(m_all);
        ScoreObjectList collected;
        collected.reserve(m_all.size());
        for (CPart* part : parts) {
            collected.clear();
            CollectHeld(*part, collected);
            for (const CScoreObject* object : collected)
                flags.Set(object, kInTree);
        }

        bool sound = true;
        for (CPart* part : parts)
            sound = CheckAndClearLinks(part->GetSystemManager(), flags) && sound;

        // Each object's fate is settled before anything goes: a deletion can
        // take other objects with it (contents, shared signatures, barlines).
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            switch (SharedFate(m_tags[i], *m_all[i], flags)) {
            case Shared::Kept:
                flags.SetAt(i, kSurvives);
                break;
            case Shared::GoesWithHolders:
                flags.SetAt(i, kGoesWithHolder);
                break;
            case Shared::NotShared:
                if (flags.At(i) & kInTree)
                    flags.SetAt(i, kSurvives);
                break;
            }
        }
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            if (flags.At(i) & kSurvives)
                continue;
            ScoreObjectList contents;
            CollectHeld(*m_all[i], contents);
            for (CScoreObject* content : contents)
                if (content != m_all[i] && !flags.Has(content, kSurvives))
                    flags.Set(content, kGoesWithHolder);
        }
        std::vector<bool> survives(m_all.size());
        std::vector<bool> loose(m_all.size());
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            survives[i] = (flags.At(i) & kSurvives) != 0;
            loose[i] = (flags.At(i) & (kSurvives | kGoesWithHolder)) == 0;
        }

        // A measure that goes may name a system or staff that goes before it:
        // its back links are cleared, so no destructor follows them.
        for (std::size_t i = 0; i < m_all.size(); ++i)
            if (m_tags[i] == CMeasure::kTag && !survives[i]) {
                static_cast<CMeasure*>(m_all[i])->SetSystem(nullptr);
                static_cast<CMeasure*>(m_all[i])->SetStaff(nullptr);
            }

        // Staves first: a staff's destructor looks at the measures in its slots.
        // Only loose objects are looked at: the others may go with a dropped holder.
        DropAt([&](std::size_t i) { return loose[i] && m_tags[i] == CStaff::kTag; }, {&survives, &loose});
        DropAt([&](std::size_t i) { return loose[i]; }, {&survives, &loose});

        survivors.clear();
        for (std::size_t i = 0; i < m_all.size(); ++i)
            if (survives[i])
                survivors.push_back(m_all[i]);
        m_held.clear();
        m_tags.clear();
        m_ids.clear();
        m_all.clear();
        return sound;
    }

private:
    // Every object under its id; a later object with the same id wins.
    void MapIds()
    {
        m_idTable.Build(m_ids, m_all);
        m_mapped = true;
    }

    // Deletes the held objects at the places the predicate names (all
    // decided before the first goes); the lists given keep in step.
    template <class Predicate>
    void DropAt(Predicate shouldGoAt, std::initializer_list<std::vector<bool>*> parallel)
    {
        std::vector<bool> goes(m_all.size());
        for (std::size_t i = 0; i < m_all.size(); ++i)
            goes[i] = m_held[i] && shouldGoAt(i);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_all.size(); ++i) {
            if (goes[i]) {
                if (m_mapped)
                    m_idTable.Forget(m_ids[i], m_all[i]);
                delete m_all[i];
                continue;
            }
            m_all[kept] = m_all[i];
            m_held[kept] = m_held[i];
            m_tags[kept] = m_tags[i];
            m_ids[kept] = m_ids[i];
            for (std::vector<bool>* list : parallel)
                (*list)[kept] = (*list)[i];
            ++kept;
        }
        m_all.resize(kept);
        m_held.resize(kept);
        m_tags.resize(kept);
        m_ids.resize(kept);
        for (std::vector<bool>* list : parallel)
            list->resize(kept);
    }

    // The object and all it holds: its collect walk, plus the measures of
    // every system in it (a measure's walk may list only its contents).
    static void CollectHeld(CScoreObject& object, ScoreObjectList& list)
    {
        object.CollectObjects(list);
        const std::size_t walked = list.size();
        for (std::size_t i = 0; i < walked; ++i) {
            if (list[i]->GetTag() != CSystem::kTag)
                continue;
            const auto* system = static_cast<const CSystem*>(list[i]);
            for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                if (CMeasure* measure = system->GetMeasure(slot))
                    list.push_back(measure);
        }
    }

    enum class Shared { NotShared, Kept, GoesWithHolders };

    // Barlines, signatures and key signatures belong to the systems or
    // measures that list them; the last one to let go destroys them.
    static Shared SharedFate(Tag tag, const CScoreObject& object, const CObjectFlags& flags)
    {
        std::vector<const CScoreObject*> holders;
        switch (tag) {
        case CBarlineChunk::kTag: {
            const auto& barline = static_cast<const CBarlineChunk&>(object);
            for (const CSystem* system : {barline.GetPreviousSystem(), barline.GetNextSystem()})
                if (system)
                    holders.push_back(system);
            break;
        }
        case CTimeSignatureChunk::kTag:
            for (const CSystem* system : static_cast<const CTimeSignatureChunk&>(object).GetSystems())
                holders.push_back(system);
            break;
        case CKeySignatureChunk::kTag:
            for (const CMeasure* measure : static_cast<const CKeySignatureChunk&>(object).GetMeasures())
                holders.push_back(measure);
            break;
        default:
            return Shared::NotShared;
        }
        if (holders.empty())
            return Shared::NotShared;
        const bool kept = std::any_of(holders.begin(), holders.end(),
                                      [&](const CScoreObject* holder) { return flags.Has(holder, kInTree); });
        return kept ? Shared::Kept : Shared::GoesWithHolders;
    }

    // Every slot filled; staves, systems and measures point back to their
    // holders. A staff slot naming a measure that no system of the part
    // holds is emptied (the staff's fix-up fills it again).
    static bool CheckAndClearLinks(CSystemManager& manager, const CObjectFlags& flags)
    {
        bool sound = true;
        std::unordered_set<CStaff*> staves;
        for (int index = 0; index < manager.GetStaffCount(); ++index) {
            CStaff* staff = manager.GetStaff(index);
            if (!staff || staff->GetSystemManager() != &manager)
                sound = false;
            if (staff)
                staves.insert(staff);
        }
        std::unordered_set<const CMeasure*> heldMeasures;
        for (int index = 0; index < manager.GetSystemCount(); ++index) {
            CSystem* system = manager.GetSystem(index);
            if (!system) {
                sound = false;
                continue;
            }
            if (system->GetSystemManager() != &manager)
                sound = false;
            for (int slot = 0; slot < system->GetMeasureCount(); ++slot) {
                const CMeasure* measure = system->GetMeasure(slot);
                if (!measure)
                    continue;
                heldMeasures.insert(measure);
                if (measure->GetSystem() != system || !staves.count(measure->GetStaff()))
                    sound = false;
            }
        }
        for (CStaff* staff : staves) {
            for (int slot = 0; slot < staff->GetMeasureCount(); ++slot) {
                CMeasure* measure = staff->GetMeasure(slot);
                if (measure && (!heldMeasures.count(measure) || !flags.Has(measure, kInTree)))
                    staff->SetMeasure(slot, nullptr);
            }
        }
        return sound;
    }

    ScoreObjectList m_all;
    // Parallel to m_all: whether the object is still owned here, and its tag
    // and id as read (kept here so that passes need not visit every object).
    std::vector<bool> m_held;
    std::vector<Tag> m_tags;
    std::vector<int32_t> m_ids;
    // Built by the first pass that needs it, for linking.
    CLoadedIds m_idTable;
    bool m_mapped = false;
};

} // namespace

// ------------------------------------------------------------ records

std::unique_ptr<CScoreObject> CreateObjectForTag(Tag tag, int32_t id)
{
    const Creator create = FindCreator(tag);
    return create ? create(tag, id) : nullptr;
}

bool ReadScoreRecords(ScoreObjectList& objects, CEnfReadStream& stream)
{
    try {
        while (!stream.AtEnd()) {
            const RecordHeader header = ReadRecordHeader(stream);
            if (header.length == 0)
                return false;
            if (std::unique_ptr<CScoreObject> object = CreateObjectForTag(header.tag, header.id)) {
                object->Read(stream);
                objects.push_back(object.release());
            }
            MoveToNextRecord(stream, header);
        }
    } catch (const std::exception&) {
        // A body that would read past the data, or a count that cannot be met.
        return false;
    }
    return true;
}

bool ScanRecordHeaders(CEnfReadStream& stream, std::vector<EnfRecordInfo>& records)
{
    try {
        while (!stream.AtEnd()) {
            const RecordHeader header = ReadRecordHeader(stream);
            records.push_back({header.start, header.tag, header.length, header.id, FindCreator(header.tag) != nullptr});
            if (header.length == 0)
                return false;
            MoveToNextRecord(stream, header);
        }
    } catch (const CCorruptFileError&) {
        return false;
    }
    return true;
}

// ------------------------------------------------------------ objects by id

void CLoadedIds::Build(const std::vector<int32_t>& ids, const ScoreObjectList& objects)
{
    // At most half full, so that a free slot always ends a search.
    int bits = 4;
    while (bits < 31 && (std::size_t{1} << bits) < ids.size() * 2)
        ++bits;
    m_bits = bits;
    m_slots.assign(std::size_t{1} << bits, Slot());
    for (std::size_t i = 0; i < ids.size() && i < objects.size(); ++i) {
        Slot& slot = m_slots[PlaceOf(ids[i])];
        slot.id = ids[i];
        slot.used = true;
        slot.object = objects[i];
    }
}

void CLoadedIds::Clear()
{
    std::vector<Slot>().swap(m_slots);
}

CScoreObject* CLoadedIds::Find(int32_t id) const
{
    if (m_slots.empty())
        return nullptr;
    return m_slots[PlaceOf(id)].object;
}

void CLoadedIds::Forget(int32_t id, const CScoreObject* object)
{
    if (m_slots.empty())
        return;
    Slot& slot = m_slots[PlaceOf(id)];
    if (slot.object == object)
        slot.object = nullptr;
}

std::size_t CLoadedIds::PlaceOf(int32_t id) const
{
    // Eight neighbouring ids share a block of places (a file numbers its
    // objects in order); the blocks are spread over the table, so that no
    // long run of taken places slows the search for an id that is missing.
    const std::size_t mask = m_slots.size() - 1;
    const uint32_t key = static_cast<uint32_t>(id);
    const uint32_t block = ((key >> 3) * 0x9E3779B1u) >> (35 - m_bits);
    std::size_t place = (std::size_t{block} << 3) | (key & 7);
    while (m_slots[place].used && m_slots[place].id != id)
        place = (place + 1) & mask;
    return place;
}

// ------------------------------------------------------------ the score header

void ReadScoreHeader(CScore& score, CEnfReadStream& stream, std::vector<int32_t>& partIds)
{
    const uint16_t version = stream.Version();
    stream.Skip(kRecordHeaderSize);
    const int partCount = stream.ReadU16();
    partIds.clear();
    for (int i = 0; i < partCount; ++i)
        partIds.push_back(stream.ReadI32());

    score.SetTitle(stream.ReadString());
    score.SetComposer(stream.ReadString());
    const int unit = stream.ReadU16();
    const int dots = stream.ReadU8();
    const int tempo = stream.ReadU16();
    score.SetTempo(unit, dots, tempo);
    score.GetInstrumentTable().ReadFromScore(stream);
    score.GetTextStyles().ReadStyles(stream);
    if (CScoreDocModel* document = score.GetDocument())
        document->ReadStream(stream);
    // Kept for the document's palettes; the writer stores "no record" (a
    // document read again starts with the default palette layout).
    score.GetPaletteState() = PaletteState();
    if (version >= kFirstVersionWithPaletteState)
        score.GetPaletteState().Read(stream);
    score.GetDrumDataList().ReadSections(stream);
    score.SetDrumTrackPartId(version >= kFirstVersionWithDrumTrackPartId ? stream.ReadI32() : 0);
    if (version < kFirstVersionWithoutScoreDrumMap) {
        for (int slot = 0; slot < CDrumMapSet::kSlotCount; ++slot)
            stream.DrumMaps().SetKey(CDrumMapSet::kMapCount, CDrumMapSet::kFirstPosition + slot, stream.ReadU8());
    }
    if (version >= kFirstVersionWithMidiTables) {
        for (int index = 0; index < CScore::kMidiTableSize; ++index) {
            score.SetMidiTableEntry(0, index, stream.ReadU16());
            score.SetMidiTableEntry(1, index, stream.ReadU16());
        }
    }
    if (version >= kFirstVersionWithPercussionLevels) {
        // Kept on the score (the document has no MIDI instrument list for
        // them yet) and written back as they came.
        const int32_t pan = stream.ReadI32();
        score.SetPercussionLevels(pan, stream.ReadI32());
    }
    if (version >= kFirstVersionWithRecognisedLayoutFlag)
        score.SetParam(0, stream.ReadFlag() ? 1 : 0);
}

// ------------------------------------------------------------ CScore

namespace {

// Advances the progress job, when there is one.
class CReadProgress {
public:
    explicit CReadProgress(IProgressJob* job) : m_job(job)
    {
        if (m_job)
            m_job->BeginSubRange(kReadSteps);
    }
    ~CReadProgress()
    {
        if (m_job)
            m_job->EndSubRange();
    }
    CReadProgress(const CReadProgress&) = delete;
    CReadProgress& operator=(const CReadProgress&) = delete;

    void Step(int steps = 1)
    {
        if (m_job)
            m_job->Step(steps);
    }

private:
    IProgressJob* m_job;
};

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The voice records the staves of a read score hold join the document's list.
void RegisterVoiceInstruments(const CPart& part, CMidiInstrumentList& list)
{
    const CSystemManager& manager = part.GetSystemManager();
    for (int s = 0; s < manager.GetStaffCount(); ++s)
        if (CStaff* staff = manager.GetStaff(s))
            staff->RegisterVoiceInstruments(&list);
}

// The loaded objects' fix-ups; a fix-up may delete objects further on (an
// ossia staff drops its track-name event): those are passed over.
void FixUpLoadedObjects(const ScoreObjectList& objects)
{
    // Few objects go: a record of those is cheaper than a set of all.
    CDestroyedObjects destroyed;
    const CDestroyedObjectWatch watch(destroyed);
    for (CScoreObject* object : objects)
        if (!destroyed.Contains(object))
            object->FixUpAfterLoad();
    RemovalList removed;
    for (CScoreObject* object : objects)
        if (!destroyed.Contains(object))
            object->DiscardIfIncomplete(removed);
}

} // namespace

bool CScore::LoadEnf(CScoreDocModel* document, CEnfReadStream& stream, IProgressJob* progress)
{
    m_document = document;
    try {
        stream.Seek(0);
        stream.ReadFileHeader();
    } catch (const CCorruptFileError&) {
        ReportCorruptFile();
        return false;
    }
    if (stream.Magic() != kEnfMagic && stream.Magic() != kOldEnfMagic) {
        ReportCorruptFile();
        return false;
    }
    if (stream.Version() >= kFirstUnreadableEnfVersion) {
        ShowMessage(kIncorrectVersionMessage, MB_OK | MB_ICONERROR);
        return false;
    }
    // The score header carries the document's settings: a refused file must
    // leave them as they were.
    CEnfWriteStream settingsBefore;
    if (document)
        document->WriteStream(settingsBefore);
    if (progress)
        progress->SetText(FormatResString(kLoadingFileText, {FileNameOf(stream.Path())}));
    if (!ReadBody(stream, progress)) {
        if (document) {
            CEnfReadStream restore(settingsBefore, document);
            document->ReadStream(restore);
        }
        ReportCorruptFile();
        return false;
    }
    if (document)
        for (int p = 0; p < GetPartCount(); ++p)
            RegisterVoiceInstruments(*GetPart(p), document->GetInstrumentList());
    // With a view, texts are measured with its device and the parts laid out.
    if (LayoutServices().MeasureTextsWithFirstView(*this)) {
        RefreshParts(nullptr);
        RefreshParts(nullptr);
    }
    return true;
}

bool CScore::ReadBody(CEnfReadStream& stream, IProgressJob* progressJob)
{
    CReadProgress progress(progressJob);
    std::vector<int32_t> partIds;
    ScoreObjectList records;
    // Older files are converted into the objects a current file gives.
    const bool older = stream.Version() < kFirstDirectEnfVersion;
    bool recordsRead = false;
    if (older) {
        CLegacyEnfReader reader(stream, *this, records, partIds);
        recordsRead = reader.Run();
    } else {
        try {
            ReadScoreHeader(*this, stream, partIds);
        } catch (const std::exception&) {
            return false;
        }
        recordsRead = ReadScoreRecords(records, stream);
    }
    CLoadedObjects loaded(records);
    if (!recordsRead)
        return false;
    progress.Step();

    // A part listed twice would sit in two places and be deleted twice.
    std::vector<int32_t> sortedIds = partIds;
    std::sort(sortedIds.begin(), sortedIds.end());
    if (std::adjacent_find(sortedIds.begin(), sortedIds.end()) != sortedIds.end())
        return false;

    loaded.DropShadowedIds();
    if (!loaded.CheckPartLists(partIds))
        return false;

    // Parts in the order of the part ids; an id without a part leaves no entry.
    ClearParts();
    std::vector<CPart*> parts;
    for (const int32_t id : partIds) {
        std::unique_ptr<CPart> part = loaded.TakePart(id);
        if (!part)
            continue;
        part->AttachToScore(this);
        if (id == m_drumTrackPartId)
            m_drumTrackPart = part.get();
        parts.push_back(AddPart(std::move(part)));
    }
    progress.Step();

    loaded.LinkAll();
    ScoreObjectList objects;
    if (!loaded.SettleOwnership(parts, objects)) {
        ClearParts();
        return false;
    }
    progress.Step();
    if (older)
        LinkOlderObjects(objects);

    int32_t ownCounter = 0;
    int32_t* counter = GetIdCounter() ? GetIdCounter() : &ownCounter;
    AssignSequentialIds(*counter, objects);
    FixUpLoadedObjects(objects);
    progress.Step();
    if (older)
        RemoveUselessClefsUndoable(nullptr, progressJob);
    progress.Step(2);

    for (CPart* part : parts)
        if (!CheckGridInvariants(part->GetSystemManager())) {
            ClearParts();
            return false;
        }
    progress.Step();
    RecomputeAllMeasures();
    progress.Step();
    RenumberPartIndexes();
    return true;
}

CPart* AddPartFromRecords(CScore& score, const std::vector<uint8_t>& records, bool keepIds)
{
    CEnfReadStream stream(records, kNewestEnfVersion, score.GetDocument());
    ScoreObjectList read;
    const bool recordsRead = ReadScoreRecords(read, stream);
    // The part record comes first; a second part cannot come from one part's records.
    int32_t partId = 0;
    bool partFound = false;
    for (const CScoreObject* object : read)
        if (object->GetTag() == CPart::kTag) {
            partId = object->GetId();
            partFound = true;
            break;
        }
    CLoadedObjects loaded(read);
    if (!recordsRead || !partFound)
        return nullptr;
    loaded.DropShadowedIds();
    if (!loaded.CheckPartLists({partId}))
        return nullptr;
    std::unique_ptr<CPart> taken = loaded.TakePart(partId);
    if (!taken)
        return nullptr;
    taken->AttachToScore(&score);
    CPart* part = score.AddPart(std::move(taken));
    const auto drop = [&score, part] {
        for (int index = 0; index < score.GetPartCount(); ++index)
            if (score.GetPart(index) == part) {
                score.RemovePart(index);
                break;
            }
    };
    loaded.LinkAll();
    ScoreObjectList objects;
    if (!loaded.SettleOwnership({part}, objects)) {
        drop();
        return nullptr;
    }
    if (!keepIds) {
        int32_t ownCounter = 0;
        AssignSequentialIds(score.GetIdCounter() ? *score.GetIdCounter() : ownCounter, objects);
    }
    FixUpLoadedObjects(objects);
    if (!CheckGridInvariants(part->GetSystemManager())) {
        drop();
        return nullptr;
    }
    if (CScoreDocModel* document = score.GetDocument())
        RegisterVoiceInstruments(*part, document->GetInstrumentList());
    part->GetSystemManager().RenumberBars();
    part->GetSystemManager().RecomputeMeasures();
    score.RenumberPartIndexes();
    return part;
}
