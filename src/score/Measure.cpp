/*
 * Holds one bar of one staff: the owned list of chunks sorted by x position, plus pointers to
 * clefs, dynamics marks and a key signature that may belong to other bars. On loading, Read stores
 * ids, Link swaps them for objects as these are offered, and FixUpAfterLoad sorts the list and
 * recomputes durations. In editing, InsertChunk and TakeChunk change the list and then have the
 * whole system recomputed. ApplyClefContext takes in the clef of the bar before and returns the
 * one to pass on. The look-ups share a per-thread hint of the last place found, so stepping along
 * a bar does not rescan it.
 */
#include "score/Measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "score/edit/ScoreDocModel.h"
#include "midi/MidiGrid.h"
#include "midi/ScoreSync.h"
#include "platform/Saturate.h"
#include "score/MeasureTimingBatch.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Ticks.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Each limit is the first file version that stores the field. Read skips the field for older files
// and leaves the member as it was, while Write puts out all of these fields without a version
// test.
constexpr uint16_t kFirstVersionWithMeasurePositionWord = 518;
constexpr uint16_t kFirstVersionWithMeasureLineLayout = 576;
constexpr uint16_t kFirstVersionWithHiddenLineMask = 580;

// Pending lists of a read measure.
constexpr std::size_t kSystemList = 0;
// The system, staff and key signature lists hold exactly one id, at index 0; the chunk list holds
// any number.
constexpr std::size_t kStaffList = 1;
constexpr std::size_t kChunkList = 2;
constexpr std::size_t kKeySignatureList = 3;
constexpr std::size_t kMeasurePendingLists = 4;

constexpr uint32_t kShowClefsSetting = 8254;
constexpr int32_t kClefsInFirstLineOnly = 1;

// These tags are compared with GetTag before a cast. The key signature tag is missing from the
// list below because Link handles it in a branch of its own and the measure does not own that
// chunk through its list.
constexpr Tag kClefTag = MakeTag("clef");
constexpr Tag kMetaTag = MakeTag("meta");
constexpr Tag kVerticalEventTag = MakeTag("vert");
constexpr Tag kKeySignatureTag = MakeTag("kysg");

// The chunk tags a measure takes into its list when linking.
constexpr const char* kListedChunkTags[] = {
    "vert", "clef", "text", "guch", "temk", "temp", "dyns", "expr", "brth", "fing", "pedl", "meta",
    "sysx", "ctrl", "pchg", "kepr", "chpr", "bend", "slu[", "slu]", "dyn[", "dyn]", "cre[", "cre]",
    "acc[", "acc]", "al8[", "al8]", "tri[", "tri]", "tup[", "tup]", "ped^", "oss[", "oss]",
};

bool IsListedChunkTag(Tag tag)
{
    for (const char* name : kListedChunkTags)
        if (MakeTag(name) == tag)
            return true;
    return false;
}

// Tag 0 is a wildcard that takes any chunk, which lets the Find methods walk the whole list with
// the same code.
bool Matches(const CChunk* chunk, Tag tag)
{
    return tag == 0 || chunk->GetTag() == tag;
}

using OwnedChunks = std::vector<std::unique_ptr<CMeasureChunk>>;

// The last place looked up or found, by measure: walks along a measure ask
// for the chunk found the step before. Only pointers are compared, since a
// caller may ask about a chunk that is gone.
struct WalkHint {
    // Address of the list the position belongs to. It is compared but not followed, so a hint left
    // over from a destroyed measure does no harm.
    const OwnedChunks* chunks = nullptr;
    std::size_t position = 0;
};
// One hint per thread, so const look-ups on different threads do not write to the same variable.
// Nothing resets it when a list changes; PositionOf therefore checks a guess against the list
// before using it.
thread_local WalkHint t_walkHint;

void NoteWalkPosition(const OwnedChunks& chunks, std::size_t position)
{
    t_walkHint = {&chunks, position};
}

// The chunk's place in the list, or the list's size when it is not there.
std::size_t PositionOf(const OwnedChunks& chunks, const CChunk* chunk)
{
    // A null chunk counts as not listed, so callers can test the result against the list's size
    // without a null check first.
    if (!chunk)
        return chunks.size();
    // Tries the noted place, then the one after, then the one before. With position 0 the last
    // guess wraps round to the largest size_t and fails the range test, so it needs no case of its
    // own.
    if (t_walkHint.chunks == &chunks)
        for (const std::size_t guess : {t_walkHint.position, t_walkHint.position + 1, t_walkHint.position - 1})
            if (guess < chunks.size() && chunks[guess].get() == chunk)
                return guess;
    // No guess fitted: search from the front. When nothing matches, the distance from begin equals
    // the size, which is the "not listed" answer, and the hint stays as it was.
    const auto it = std::find_if(chunks.begin(), chunks.end(),
                                 [chunk](const auto& entry) { return entry.get() == chunk; });
    const auto position = static_cast<std::size_t>(it - chunks.begin());
    if (position < chunks.size())
        NoteWalkPosition(chunks, position);
    return position;
}

// The first column after (backward: before) start that pred takes, nearest
// first; from the first (last) column without start, none when start is not listed.
template <class Pred>
CVerticalEventChunk* FirstColumn(const OwnedChunks& chunks, const CVerticalEventChunk* start, bool backward,
                                 Pred pred)
{
    const std::size_t count = chunks.size();
    std::size_t from = backward ? count : 0;
    // The start column itself is left out. With start at place 4, forward begins at 5, while
    // backward keeps 4 because the loop below steps down before it looks, so it begins at 3.
    if (start) {
        from = PositionOf(chunks, start);
        if (from == count)
            return nullptr;
        from = backward ? from : from + 1;
    }
    auto taken = [&](std::size_t i) {
        // The tag decides and the cast is static: only columns carry this tag. A new chunk class
        // that used the same tag would break this.
        auto* column = chunks[i]->GetTag() == kVerticalEventTag ? static_cast<CVerticalEventChunk*>(chunks[i].get())
                                                               : nullptr;
        if (!column || !pred(column))
            return static_cast<CVerticalEventChunk*>(nullptr);
        // Noting the place means that the next step, which passes this column back as start, finds
        // it at the first guess.
        NoteWalkPosition(chunks, i);
        return column;
    };
    if (backward) {
        // The index is tested and then lowered, so the body sees from - 1 down to 0 and an
        // unsigned index below zero is not used.
        for (std::size_t i = from; i-- > 0;)
            if (CVerticalEventChunk* column = taken(i))
                return column;
    } else {
        for (std::size_t i = from; i < count; ++i)
            if (CVerticalEventChunk* column = taken(i))
                return column;
    }
    return nullptr;
}

} // namespace

CMeasure::CMeasure(int32_t id) : CScoreObject(kTag, id) {}

// The order matters. The start and end clefs may be chunks of this very list, so they are
// deregistered while the list is still alive; destroying the chunks first would leave these calls
// working on deleted clefs.
CMeasure::~CMeasure()
{
    CMeasureTimingBatch::Forget(*this);
    SetStartClef(nullptr);
    SetEndClef(nullptr);
    // The member is cleared before the call, so anything the key signature does in RemoveMeasure
    // already sees a measure without a key.
    if (m_keySignature) {
        CKeySignatureChunk* keySignature = m_keySignature;
        m_keySignature = nullptr;
        keySignature->RemoveMeasure(this, true, nullptr);
    }
    SetStartDynamics(nullptr);
    SetEndDynamics(nullptr);
    // Chunks that call back while they go find an empty list.
    auto chunks = std::move(m_chunks);
    m_chunks.clear();
    chunks.clear();
}

// Creates the four lists on first use, so it also works for a measure that has not gone through
// Read. The three single lists get a 0 entry so that callers can write to index 0 directly; the
// chunk list starts empty.
std::vector<int32_t>& CMeasure::PendingList(std::size_t list)
{
    if (m_pendingIds.size() < kMeasurePendingLists) {
        m_pendingIds.resize(kMeasurePendingLists);
        for (std::size_t single : {kSystemList, kStaffList, kKeySignatureList})
            if (m_pendingIds[single].empty())
                m_pendingIds[single].push_back(0);
    }
    return m_pendingIds[list];
}

// ------------------------------------------------------------ score object

void CMeasure::SetMarked(bool value)
{
    CScoreObject::SetMarked(value);
    // Meta chunks are forced to unmarked whatever the value, as in UpdateMarked; marked writing
    // skips them too.
    for (const auto& chunk : m_chunks)
        chunk->SetMarked(chunk->GetTag() == kMetaTag ? false : value);
    if (m_keySignature)
        m_keySignature->SetMarked(value);
}

// Works from the selection upwards: a selected measure marks its chunks without asking them,
// otherwise each chunk works out its own mark and one marked chunk is enough to mark the measure.
// Returns the measure's resulting mark.
bool CMeasure::UpdateMarked()
{
    bool marked = IsMeasureSelected();
    for (const auto& chunk : m_chunks) {
        if (chunk->GetTag() == kMetaTag)
            chunk->SetMarked(false);
        else if (IsMeasureSelected())
            chunk->SetMarked(true);
        else if (chunk->UpdateMarked())
            marked = true;
    }
    // A key running on from an earlier bar marks that bar, not this one.
    if (OwnsKeySignature()) {
        if (IsMeasureSelected())
            m_keySignature->SetMarked(true);
        else if (m_keySignature->UpdateMarked())
            marked = true;
    }
    // Calls the base version on purpose. This class's own SetMarked would pass the value on to the
    // chunks and overwrite the marks just worked out.
    CScoreObject::SetMarked(marked);
    return marked;
}

// The fields must be read in the order Write puts them out, as the stream has no names for them.
// The ids stay pending until Link meets the objects.
void CMeasure::Read(CEnfReadStream& stream)
{
    m_pendingIds.clear();
    PendingList(kSystemList)[0] = stream.ReadI32();
    PendingList(kStaffList)[0] = stream.ReadI32();
    PendingList(kKeySignatureList)[0] = stream.ReadI32();
    m_spaceAbove = stream.ReadI32();
    m_spaceBelow = stream.ReadI32();
    m_lineSpacing = stream.ReadU16();
    // A field that the file's version lacks must not be read, or what follows would be taken from
    // the wrong place. A file of version 577, for instance, has the position word, line base and
    // line count but no hidden line mask.
    if (stream.Version() >= kFirstVersionWithMeasurePositionWord)
        m_positionWord = stream.ReadI32();
    if (stream.Version() >= kFirstVersionWithMeasureLineLayout) {
        m_lineBase = stream.ReadI32();
        m_lineCount = stream.ReadI32();
    }
    if (stream.Version() >= kFirstVersionWithHiddenLineMask)
        m_hiddenLineMask = stream.ReadU32();
    m_recogRect.Read(stream);
    m_shown = stream.ReadFlag();
    m_repeatLast = stream.ReadFlag();
    stream.ReadIdList(PendingList(kChunkList));
}

// Both arguments are plain ids, staff first and system second, so swapping them compiles without
// complaint.
void CMeasure::SetPendingSystemAndStaff(int32_t staffId, int32_t systemId)
{
    PendingList(kStaffList)[0] = staffId;
    PendingList(kSystemList)[0] = systemId;
}

void CMeasure::AddPendingChunk(int32_t id)
{
    PendingList(kChunkList).push_back(id);
}

void CMeasure::SetPendingKeySignature(int32_t id)
{
    PendingList(kKeySignatureList)[0] = id;
}

bool CMeasure::ChunkIsListed(int32_t id) const
{
    return std::any_of(m_chunks.begin(), m_chunks.end(),
                       [id](const auto& chunk) { return chunk->GetId() == id; });
}

// Meant to be offered objects one by one; it keeps those whose id is pending here and ignores the
// rest. A measure whose pending lists were not set up ignores everything. Being offered the same
// object twice changes nothing.
void CMeasure::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() < kMeasurePendingLists)
        return;
    const Tag tag = object->GetTag();
    const int32_t id = object->GetId();
    if (tag == CSystem::kTag) {
        if (id == PendingList(kSystemList)[0])
            m_system = static_cast<CSystem*>(object);
    } else if (tag == CStaff::kTag) {
        if (id == PendingList(kStaffList)[0])
            m_staff = static_cast<CStaff*>(object);
    } else if (tag == kKeySignatureTag) {
        // The comparison with the present key keeps a repeated offer from appending this measure
        // to the key signature a second time.
        auto* keySignature = dynamic_cast<CKeySignatureChunk*>(object);
        if (keySignature && id == PendingList(kKeySignatureList)[0]
            && m_keySignature != keySignature) {
            m_keySignature = keySignature;
            keySignature->AppendMeasure(this);
        }
    } else if (IsListedChunkTag(tag)) {
        auto* chunk = dynamic_cast<CMeasureChunk*>(object);
        // An id already listed must be turned away: the list holds unique_ptrs, and a second one
        // for the same chunk would delete it twice.
        if (!chunk || FirstPendingPlace(kChunkList, id) < 0 || ChunkIsListed(id))
            return;
        // A chunk another measure holds already stays there: one owner per chunk.
        const bool named = chunk->GetMeasure() == this || chunk->GetPendingMeasureId() == GetId();
        if (!named || (chunk->GetMeasure() && chunk->GetMeasure() != this))
            return;
        // From here the measure owns the chunk, and whoever created it must not delete it. Chunks
        // arrive in the order they are offered, so the list is unsorted until FixUpAfterLoad.
        m_chunks.emplace_back(chunk);
        chunk->m_measure = this;
    }
}

// To be called once linking is done. The sort comes first because Link only appends, and look-ups
// such as GetClefAt stop at the first chunk beyond x and so rely on ascending positions.
void CMeasure::FixUpAfterLoad()
{
    SortChunks();
    RecomputeDurations(false);
    UpdateLyricLineCount();
}

void CMeasure::CollectObjects(ScoreObjectList& list)
{
    for (const auto& chunk : m_chunks)
        chunk->CollectObjects(list);
    // Several measures can share one key signature. Only its first measure hands it over, so it
    // turns up once in the list. The measure itself is not added here.
    if (OwnsKeySignature())
        m_keySignature->CollectObjects(list);
}

// Writes the measure's own record with the ids of its chunks, then the chunks' records after it,
// and last the key signature. The field order must stay in step with Read.
void CMeasure::Write(CEnfWriteStream& stream, bool markedOnly, bool markedSpansOnly) const
{
    stream.BeginRecord(kTag, GetId());
    stream.WriteI32(m_system ? m_system->GetId() : 0);
    stream.WriteI32(m_staff ? m_staff->GetId() : 0);
    // A measure whose key runs on from an earlier one stores 0, as only the first measure of a key
    // signature names it.
    stream.WriteI32(OwnsKeySignature() ? m_keySignature->GetId() : 0);
    stream.WriteI32(m_spaceAbove);
    stream.WriteI32(m_spaceBelow);
    stream.WriteU16(static_cast<uint32_t>(m_lineSpacing));
    stream.WriteI32(m_positionWord);
    stream.WriteI32(m_lineBase);
    stream.WriteI32(m_lineCount);
    stream.WriteU32(m_hiddenLineMask);
    m_recogRect.Write(stream);
    stream.WriteFlag(m_shown);
    stream.WriteFlag(m_repeatLast);

    // With markedOnly the measure's own opening clef goes first, marked or not.
    CMeasureChunk* ownStartClef = nullptr;
    // A start clef that runs on from an earlier bar is not in this list and is left out; it is
    // that bar's to write.
    if (markedOnly && m_startClef && ContainsChunk(m_startClef))
        ownStartClef = m_startClef;
    // The chunks are picked once and the same vector serves both the id list and the records, so
    // the two name the same chunks in the same order.
    std::vector<CMeasureChunk*> written;
    if (ownStartClef)
        written.push_back(ownStartClef);
    // The start clef is passed over in marked writing because it was put in front above; without
    // that test it would be stored twice.
    for (const auto& chunk : m_chunks) {
        if (markedOnly
            && (!chunk->IsMarked() || chunk.get() == m_startClef || chunk->GetTag() == kMetaTag))
            continue;
        // Pieces of spanning symbols and visitors are rebuilt after loading, never stored.
        if (chunk->IsSpanningPiece() || chunk->IsVisitor())
            continue;
        // Leaves out the end marker of a spanning symbol that is not itself marked. A marker
        // without data is kept.
        if (markedSpansOnly)
            if (const auto* marker = dynamic_cast<const CLongChunkEnd*>(chunk.get());
                marker && marker->GetData() && !marker->GetData()->IsMarked())
                continue;
        written.push_back(chunk.get());
    }
    std::vector<int32_t> ids;
    ids.reserve(written.size());
    for (const CMeasureChunk* chunk : written)
        ids.push_back(chunk->GetId());
    stream.WriteIdList(ids);
    stream.EndRecord();

    for (CMeasureChunk* chunk : written)
        chunk->WriteWithHeader(stream, markedOnly ? 1 : 0);
    if (OwnsKeySignature() && (!markedOnly || m_keySignature->IsMarked()))
        m_keySignature->WriteWithHeader(stream, markedOnly ? 1 : 0);
}

// ------------------------------------------------------------ parameters

int32_t CMeasure::GetParam(int number) const
{
    // An unknown number gives 0, which cannot be told apart from a stored 0. The mask is returned
    // with the same bits as a signed value, and SetParam turns it back.
    switch (number) {
    case kSpaceAbove: return m_spaceAbove;
    case kSpaceBelow: return m_spaceBelow;
    case kLineSpacing: return m_lineSpacing;
    case kPositionWord: return m_positionWord;
    case kLineCount: return m_lineCount;
    case kLineBase: return m_lineBase;
    case kHiddenLineMask: return static_cast<int32_t>(m_hiddenLineMask);
    default: return 0;
    }
}

void CMeasure::SetParam(int number, int32_t value)
{
    // Values are stored as given, without a range check, and nothing is recomputed; unknown
    // numbers are ignored. Setting kLineCount here changes neither the mask nor the line base,
    // which SetLineCount keeps in step.
    switch (number) {
    case kSpaceAbove: m_spaceAbove = value; break;
    case kSpaceBelow: m_spaceBelow = value; break;
    case kLineSpacing: m_lineSpacing = value; break;
    case kPositionWord: m_positionWord = value; break;
    case kLineCount: m_lineCount = value; break;
    case kLineBase: m_lineBase = value; break;
    case kHiddenLineMask: m_hiddenLineMask = static_cast<uint32_t>(value); break;
    default: break;
    }
}

// Two lines are stored as three with the middle one hidden: mask 2 has only bit 1 set, so
// GetVisibleLineCount gives 3 - 1 = 2. Any other count clears the mask.
void CMeasure::SetLineCount(int32_t count)
{
    if (count == 2) {
        m_hiddenLineMask = 2;
        m_lineCount = 3;
    } else {
        m_hiddenLineMask = 0;
        m_lineCount = count;
    }
    // Uses the stored count, not the argument: 5 lines give 0x8000, and both 3 and 2 give 0x8002.
    m_lineBase = 0x8005 - m_lineCount;
}

int32_t CMeasure::GetVisibleLineCount() const
{
    // Without hidden lines the stored count is the answer; zero or a negative count is returned
    // unchanged and does not reach the shift below.
    if (m_hiddenLineMask == 0 || m_lineCount <= 0)
        return m_lineCount;
    // A stored count may exceed the mask's width.
    const uint32_t lines = m_lineCount >= 32 ? ~0u : (1u << m_lineCount) - 1;
    // Mask bits above the last line do not count. Three lines give the line bits 7, so a mask of
    // 10 (bits 1 and 3) hides one line and leaves two. Shifting a 32-bit value by 32 or more is
    // undefined, hence the separate case above.
    return m_lineCount - std::popcount(m_hiddenLineMask & lines);
}

// A tablature start clef supplies its own tuning and gets the string number unchecked. Otherwise
// the fixed table serves strings 0 to 5, and a string outside it returns the base alone.
int32_t CMeasure::GetStringPitch(int string, int32_t base) const
{
    if (m_startClef && m_startClef->GetKind() == CClefChunk::kTablature)
        return base + m_startClef->GetStringTuning(string);
    static constexpr int32_t kDefaultTuning[] = {52, 57, 62, 67, 71, 76};
    if (string < 0 || string > 5)
        return base;
    // The table applies as it stands to six lines and 12 lower to any other count: with base 0,
    // string 0 gives 52 on six lines and 40 on five.
    return base + kDefaultTuning[string] - (m_lineCount == 6 ? 0 : 12);
}

void CMeasure::SetRepeatLast(bool repeat)
{
    m_repeatLast = repeat;
}

// ------------------------------------------------------------ chunk list

ChunkList CMeasure::GetChunks() const
{
    // A copy of plain pointers in list order. It does not follow later changes, so a caller may
    // insert or take chunks while walking it, but must not use an entry whose chunk has been
    // destroyed.
    ChunkList list;
    list.reserve(m_chunks.size());
    for (const auto& chunk : m_chunks)
        list.push_back(chunk.get());
    return list;
}

// Takes ownership and returns the chunk for further use, or null when given null. A chunk that
// still names another measure is detached from it first.
CMeasureChunk* CMeasure::InsertChunk(std::unique_ptr<CMeasureChunk> chunk)
{
    if (!chunk)
        return nullptr;
    CMeasureChunk* inserted = chunk.get();
    if (CMeasure* previous = inserted->GetMeasure(); previous && previous != this)
        inserted->DetachFromMeasure(previous, false);
    m_chunks.push_back(std::move(chunk));
    inserted->AttachToMeasure(this);
    inserted->m_measure = this;
    // The sort is stable and the chunk was appended, so it lands behind chunks with the same x.
    // Durations are recomputed only after the list is in order.
    SortChunks();
    RecomputeSystem();
    return inserted;
}

std::unique_ptr<CMeasureChunk> CMeasure::TakeChunk(CMeasureChunk* chunk, RemovalList* removed)
{
    return TakeChunk(chunk, false, removed);
}

// Hands the chunk back to the caller as owner, or returns null when it is null or not in this
// measure. The deleting flag only tells the chunk whether it is about to go for good.
std::unique_ptr<CMeasureChunk> CMeasure::TakeChunk(CMeasureChunk* chunk, bool deleting,
                                                   RemovalList* removed)
{
    const std::size_t position = PositionOf(m_chunks, chunk);
    if (!chunk || position == m_chunks.size())
        return nullptr;
    const auto it = m_chunks.begin() + static_cast<std::ptrdiff_t>(position);
    // The pointer is moved out before the erase, so erasing destroys just an empty entry. The
    // chunk is already off the list when DetachFromMeasure runs, but its m_measure is still set.
    std::unique_ptr<CMeasureChunk> taken = std::move(*it);
    m_chunks.erase(it);
    taken->DetachFromMeasure(this, deleting);
    taken->m_measure = nullptr;
    // The chunk is still held by taken, so SetStartClef and SetEndClef can deregister from it. The
    // staff then works out the clefs afresh from this measure on, since later bars may have run on
    // in the clef that goes.
    if (taken->GetTag() == kClefTag) {
        // No measure may keep pointing at a clef that goes.
        if (m_startClef == taken.get())
            SetStartClef(nullptr);
        if (m_endClef == taken.get())
            SetEndClef(nullptr);
        if (m_staff)
            m_staff->RecomputeClefsFrom(this);
    }
    RecomputeSystem();
    if (removed)
        removed->push_back(taken.get());
    return taken;
}

bool CMeasure::RemoveChunk(CMeasureChunk* chunk, RemovalList* removed)
{
    // The returned owner is dropped at once, so the chunk is destroyed before this returns. An
    // entry added to the removal list must not be used to reach it afterwards.
    return TakeChunk(chunk, true, removed) != nullptr;
}

// Destroys the chunk without calling DetachFromMeasure, without recomputing and without touching
// the start and end clef pointers. A caller that drops a clef must see to those itself.
void CMeasure::DropChunkQuietly(CMeasureChunk* chunk)
{
    const std::size_t position = PositionOf(m_chunks, chunk);
    if (position == m_chunks.size())
        return;
    const auto it = m_chunks.begin() + static_cast<std::ptrdiff_t>(position);
    std::unique_ptr<CMeasureChunk> taken = std::move(*it);
    m_chunks.erase(it);
    taken->m_measure = nullptr;
}

bool CMeasure::ContainsChunk(const CChunk* chunk) const
{
    return chunk && PositionOf(m_chunks, chunk) < m_chunks.size();
}

void CMeasure::SortChunks()
{
    // Chunks with the same x keep their relative order, so sorting again does not shuffle them.
    std::stable_sort(m_chunks.begin(), m_chunks.end(), [](const auto& a, const auto& b) {
        return a->GetXPosition() < b->GetXPosition();
    });
}

// With a system, its measures are recomputed together; a measure outside any system can only redo
// its own durations.
void CMeasure::RecomputeSystem()
{
    if (m_system)
        m_system->RecomputeMeasures();
    else
        RecomputeDurations(false);
}

// ------------------------------------------------------------ look-ups

CMeasureChunk* CMeasure::FindFirstChunk(Tag tag) const
{
    for (const auto& chunk : m_chunks)
        if (Matches(chunk.get(), tag))
            return chunk.get();
    return nullptr;
}

CMeasureChunk* CMeasure::FindNextChunk(const CMeasureChunk* after, Tag tag) const
{
    // No chunk given: the search starts at the first.
    auto it = m_chunks.begin();
    if (after) {
        it += static_cast<std::ptrdiff_t>(PositionOf(m_chunks, after));
        if (it == m_chunks.end())
            return nullptr;
        ++it;
    }
    for (; it != m_chunks.end(); ++it)
        if (Matches(it->get(), tag)) {
            // Lets a loop that passes the result back in go on from here at once. Without it, each
            // step would search from the front and a long measure would cost the square of its
            // chunk count.
            NoteWalkPosition(m_chunks, static_cast<std::size_t>(it - m_chunks.begin()));
            return it->get();
        }
    return nullptr;
}

CMeasureChunk* CMeasure::FindLastChunk(Tag tag) const
{
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it)
        if (Matches(it->get(), tag))
            return it->get();
    return nullptr;
}

CMeasureChunk* CMeasure::FindPreviousChunk(const CMeasureChunk* before, Tag tag) const
{
    // No chunk given: the search starts at the last.
    auto it = m_chunks.rbegin();
    if (before) {
        const std::size_t position = PositionOf(m_chunks, before);
        if (position == m_chunks.size())
            return nullptr;
        // Moves the reverse iterator just past the given chunk. With 5 chunks and before at place
        // 3 it advances by 2 and stands on place 2, the one in front.
        it += static_cast<std::ptrdiff_t>(m_chunks.size() - position);
    }
    for (; it != m_chunks.rend(); ++it)
        if (Matches(it->get(), tag)) {
            // Turns the reverse offset back into a forward place: an offset of 2 in 5 chunks gives
            // 5 - 1 - 2 = 2.
            NoteWalkPosition(m_chunks, m_chunks.size() - 1 - static_cast<std::size_t>(it - m_chunks.rbegin()));
            return it->get();
        }
    return nullptr;
}

CMeasureChunk* CMeasure::FindFirstSelectedChunk(Tag tag) const
{
    for (const auto& chunk : m_chunks)
        if (Matches(chunk.get(), tag) && chunk->IsSelected())
            return chunk.get();
    return nullptr;
}

CMeasureChunk* CMeasure::FindFirstNonClefChunk(Tag tag) const
{
    // Asking for the clef tag finds nothing here; the method is of use with tag 0 or the tag of
    // another kind.
    for (const auto& chunk : m_chunks)
        if (Matches(chunk.get(), tag) && chunk->GetTag() != kClefTag)
            return chunk.get();
    return nullptr;
}

CChunk* CMeasure::FindChunkById(int32_t id) const
{
    // The key signature is not in the chunk list, so it is checked separately, and it is found
    // even when it runs on from an earlier bar.
    if (m_keySignature && m_keySignature->GetId() == id)
        return m_keySignature;
    for (const auto& chunk : m_chunks)
        if (chunk->GetId() == id)
            return chunk.get();
    return nullptr;
}

bool CMeasure::HasChunkWithTag(Tag tag) const
{
    // Compares tags exactly. Unlike in the Find methods, 0 is no wildcard here.
    return std::any_of(m_chunks.begin(), m_chunks.end(),
                       [tag](const auto& chunk) { return chunk->GetTag() == tag; });
}

CMidiChunk* CMeasure::FindMidiChunk(Tag tag, int32_t key) const
{
    for (const auto& chunk : m_chunks) {
        if (chunk->GetTag() != tag)
            continue;
        auto* event = dynamic_cast<CMidiChunk*>(chunk.get());
        // A key of -1 accepts any sub-kind; the first match in list order wins.
        if (event && (key == -1 || event->GetSubKind() == key))
            return event;
    }
    return nullptr;
}

int CMeasure::CountVerticalEvents() const
{
    return static_cast<int>(std::count_if(m_chunks.begin(), m_chunks.end(), [](const auto& chunk) {
        return chunk->GetTag() == kVerticalEventTag;
    }));
}

void CMeasure::CollectVerticalEvents(std::vector<CVerticalEventChunk*>& events) const
{
    // One allocation, and the tag alone picks the columns (only a column carries
    // it): timing collects a measure's columns for every head placed in it.
    events.reserve(events.size() + m_chunks.size());
    for (const auto& chunk : m_chunks)
        if (chunk->GetTag() == kVerticalEventTag)
            events.push_back(static_cast<CVerticalEventChunk*>(chunk.get()));
}

CVerticalEventChunk* CMeasure::FindNextVerticalEvent(const CVerticalEventChunk* after) const
{
    return FirstColumn(m_chunks, after, false, [](const CVerticalEventChunk* event) { return !event->IsGrace(); });
}

CVerticalEventChunk* CMeasure::FindPreviousVerticalEvent(const CVerticalEventChunk* before) const
{
    return FirstColumn(m_chunks, before, true, [](const CVerticalEventChunk* event) { return !event->IsGrace(); });
}

CVerticalEventChunk* CMeasure::FindVerticalEventAtX(int32_t x, bool nonGraceOnly,
                                                    bool fromEnd) const
{
    // Several columns can share one x. Searching from the end returns the last of them, from the
    // start the first.
    return FirstColumn(m_chunks, nullptr, fromEnd, [&](const CVerticalEventChunk* event) {
        return event->GetXPosition() == x && !(nonGraceOnly && event->IsGrace());
    });
}

CVerticalEventChunk* CMeasure::FindVerticalEventAtTime(int32_t time, bool fromEnd) const
{
    return FirstColumn(m_chunks, nullptr, fromEnd,
                       [time](const CVerticalEventChunk* event) { return event->GetTime() == time; });
}

CVerticalEventChunk* CMeasure::FindVerticalEventAtFraction(double fraction, bool fromEnd) const
{
    // Rounds up to a whole tick: half of a bar of 1001 ticks looks for time 501. The column's time
    // must match exactly, as the nearest one is not sought.
    const auto time = static_cast<int32_t>(std::ceil(GetBarLength() * fraction));
    return FindVerticalEventAtTime(time, fromEnd);
}

// A negative direction takes columns at or before x, a positive one at or after x, and 0 takes
// both sides. Grace columns count too.
CVerticalEventChunk* CMeasure::FindNearestVerticalEvent(int32_t x, int direction) const
{
    CVerticalEventChunk* best = nullptr;
    int64_t bestDistance = 0;
    for (const auto& chunk : m_chunks) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get());
        if (!event)
            continue;
        const int32_t eventX = event->GetXPosition();
        if ((direction < 0 && eventX > x) || (direction > 0 && eventX < x))
            continue;
        // Computed in 64 bits because two far-apart 32-bit positions can differ by more than 32
        // bits hold.
        const int64_t distance = std::llabs(int64_t{eventX} - x);
        if (!best || distance < bestDistance) {
            best = event;
            bestDistance = distance;
        } else if (distance > bestDistance) {
            // Positions ascend, so once the distance grows it keeps growing. For x 100 and columns
            // at 90, 110 and 130, 90 is taken, 110 is equally far and changes nothing, and 130
            // ends the search: ties go to the earlier column.
            break;
        }
    }
    return best;
}

CDurationChunk* CMeasure::FindNextVoiceChunk(const CDurationChunk* chunk, int voice) const
{
    return FindVoiceChunk(chunk, voice, false);
}

CDurationChunk* CMeasure::FindPreviousVoiceChunk(const CDurationChunk* chunk, int voice) const
{
    return FindVoiceChunk(chunk, voice, true);
}

CDurationChunk* CMeasure::FindVoiceChunk(const CDurationChunk* chunk, int voice,
                                         bool backward) const
{
    // Only voices 0 to 3 can be asked for here, whereas FindNextDurationChunk goes through all
    // slots up to kSlotCount.
    if (voice < 0 || voice > 3)
        return nullptr;
    // A chunk whose column is not listed finds nothing.
    const CVerticalEventChunk* start = chunk ? chunk->GetVerticalEvent() : nullptr;
    // The check also warms the hint, so FirstColumn finds the same column again without a scan.
    // With no start column the search covers the whole measure.
    if (start && !ContainsChunk(start))
        return nullptr;
    const CVerticalEventChunk* event = FirstColumn(
        m_chunks, start, backward, [voice](const CVerticalEventChunk* column) { return column->GetVoiceChunk(voice); });
    return event ? event->GetVoiceChunk(voice) : nullptr;
}

// Goes through the slots of one column before moving to the next: first the higher slots beside
// the given chunk, then from slot 0 in the following columns. Without a chunk it returns the first
// one in the measure.
CDurationChunk* CMeasure::FindNextDurationChunk(const CDurationChunk* chunk) const
{
    const CVerticalEventChunk* start = chunk ? chunk->GetVerticalEvent() : nullptr;
    if (start)
        for (int slot = chunk->GetVoiceSlot() + 1; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* next = start->GetVoiceChunk(slot))
                return next;
    CDurationChunk* next = nullptr;
    // The predicate leaves the chunk it found in next, so the column that FirstColumn returns is
    // not needed.
    FirstColumn(m_chunks, start, false, [&next](const CVerticalEventChunk* event) {
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !next; ++slot)
            next = event->GetVoiceChunk(slot);
        return next != nullptr;
    });
    return next;
}

CClefChunk* CMeasure::GetClefAt(int32_t x) const
{
    // The last clef not after x: a clef beyond x is not yet in force there.
    CClefChunk* clef = m_startClef;
    // A clef exactly at x already counts. With clefs at 0 and 500, x 499 gives the first and x 500
    // the second; with none up to x, the start clef stays in force.
    for (const auto& chunk : m_chunks) {
        if (chunk->GetXPosition() > x)
            break;
        if (chunk->GetTag() == kClefTag)
            if (auto* found = dynamic_cast<CClefChunk*>(chunk.get()))
                clef = found;
    }
    return clef;
}

// ------------------------------------------------------------ context

void CMeasure::SetStartClef(CClefChunk* clef)
{
    if (m_startClef == clef)
        return;
    if (m_startClef)
        m_startClef->RemoveMeasure(this, false);
    m_startClef = clef;
    if (clef)
        clef->AddMeasure(this, false);
}

void CMeasure::SetEndClef(CClefChunk* clef)
{
    if (m_endClef == clef)
        return;
    if (m_endClef)
        m_endClef->RemoveMeasure(this, true);
    m_endClef = clef;
    if (clef)
        clef->AddMeasure(this, true);
}

// Keeps the two-way link with the mark just as SetStartClef does with the clef; again false stands
// for the start and true for the end. Setting the same mark twice does not register it twice.
void CMeasure::SetStartDynamics(CDynaSymbolChunk* mark)
{
    if (mark == m_startDynamics)
        return;
    if (m_startDynamics)
        m_startDynamics->RemoveReference(this, false);
    m_startDynamics = mark;
    if (mark)
        mark->AddReference(this, false);
}

void CMeasure::SetEndDynamics(CDynaSymbolChunk* mark)
{
    if (mark == m_endDynamics)
        return;
    if (m_endDynamics)
        m_endDynamics->RemoveReference(this, true);
    m_endDynamics = mark;
    if (mark)
        mark->AddReference(this, true);
}

// Deregisters only when one key replaces another. Passing null merely forgets the pointer, and the
// new key is not told about this measure here; Attach, for one, calls AddMeasure itself.
void CMeasure::SetKeySignature(CKeySignatureChunk* keySignature)
{
    if (m_keySignature && keySignature && m_keySignature != keySignature)
        m_keySignature->RemoveMeasure(this, false, nullptr);
    m_keySignature = keySignature;
}

// A key signature belongs to the first measure it covers. Writing, collecting and counting go by
// this test so that a shared key is handled once.
bool CMeasure::OwnsKeySignature() const
{
    return m_keySignature && m_keySignature->GetFirstMeasure() == this;
}

int32_t CMeasure::GetStartClefWidth(int32_t unit) const
{
    if (!m_startClef)
        return 0;
    // With the setting at first line only, a clef that merely runs on from an earlier bar takes no
    // room, while a clef in this measure's own list still does.
    const IPropertiesOwner* properties = GetDocumentProperties();
    if (properties && properties->GetPrefInt(kShowClefsSetting) == kClefsInFirstLineOnly
        && !ContainsChunk(m_startClef))
        return 0;
    // Three and a half units, multiplied first so that little is lost: a unit of 8 gives 28, a
    // unit of 3 gives 10.
    return unit * 7 / 2;
}

int32_t CMeasure::GetKeySignatureWidth(int32_t unit, bool always) const
{
    if (!m_keySignature)
        return 0;
    // With always, a key running on from an earlier bar gets its width too; otherwise it takes
    // room only in the measure that owns it.
    if (always)
        return m_keySignature->ComputeWidth(unit, false);
    return OwnsKeySignature() ? m_keySignature->ComputeWidth(unit, true) : 0;
}

CClefChunk* CMeasure::GetOwnStartClef() const
{
    // Position 0 marks a clef that opens the measure; one further right is a change within it and
    // does not count.
    for (const auto& chunk : m_chunks)
        if (chunk->GetTag() == kClefTag && chunk->GetXPosition() == 0)
            if (auto* clef = dynamic_cast<CClefChunk*>(chunk.get()))
                return clef;
    return nullptr;
}

CClefChunk* CMeasure::GetLastOwnClef() const
{
    return dynamic_cast<CClefChunk*>(FindLastChunk(kClefTag));
}

// Call it measure by measure along a staff, passing each result to the next. If clef A comes in
// and the measure has B at 0 and C at 900, the start clef becomes B, the end clef C, and C is
// returned. Without own clefs the incoming one is both.
CClefChunk* CMeasure::ApplyClefContext(CClefChunk* startClef)
{
    SetStartClef(startClef);
    CClefChunk* running = startClef;
    for (const auto& chunk : m_chunks) {
        auto* clef = chunk->GetTag() == kClefTag ? dynamic_cast<CClefChunk*>(chunk.get()) : nullptr;
        if (!clef)
            continue;
        running = clef;
        if (clef->GetXPosition() == 0)
            SetStartClef(clef);
    }
    SetEndClef(running);
    UpdateClefAndKeyContext();
    return m_endClef;
}

void CMeasure::UpdateClefAndKeyContext()
{
    CClefChunk* running = m_startClef;
    std::vector<CVeBaseChunk*> events;
    events.reserve(m_chunks.size());
    for (const auto& chunk : m_chunks) {
        if (chunk->GetTag() == kClefTag) {
            if (auto* clef = dynamic_cast<CClefChunk*>(chunk.get()))
                running = clef;
        } else if (chunk->GetTag() == kVerticalEventTag || chunk->GetTag() == CVisitingVe::kTag) {
            // Only columns and their visitors carry these tags.
            auto* event = static_cast<CVeBaseChunk*>(chunk.get());
            // Null stands for the measure's start clef; only columns after a clef change carry a
            // clef of their own. The start clef must therefore be set before this runs.
            event->SetClef(running == m_startClef ? nullptr : running);
            events.push_back(event);
        }
    }
    // Accidentals wait for a second pass, when the columns have their clefs. The state starts from
    // the key signature and is handed to the columns in list order, from left to right.
    AccidentalState state{};
    if (m_keySignature)
        m_keySignature->InitAccidentalState(state);
    for (CVeBaseChunk* event : events)
        event->ComputeAccidentals(state);
}

// ------------------------------------------------------------ navigation

CSystemManager* CMeasure::GetSystemManager() const
{
    return m_system ? m_system->GetSystemManager() : nullptr;
}

CScore* CMeasure::GetScore() const
{
    return m_system ? m_system->GetScore() : nullptr;
}

IPropertiesOwner* CMeasure::GetDocumentProperties() const
{
    CScore* score = GetScore();
    return score ? score->GetDocument() : nullptr;
}

int32_t CMeasure::GetModelSetting(uint32_t id) const
{
    CScore* score = GetScore();
    return CScoreDocModel::ModelSettingOf(score ? score->GetDocument() : nullptr, id);
}

int32_t CMeasure::ModelSettingOf(const CMeasure* measure, uint32_t id)
{
    return measure ? measure->GetModelSetting(id) : CScoreDocModel::ModelSettingOf(nullptr, id);
}

// Prefers the staff's own index and falls back to the slot in the system. The result is -1 when
// neither is known, and the neighbour look-ups test for that.
int CMeasure::GetStaffIndex() const
{
    if (m_staff)
        return m_staff->GetIndex();
    if (m_system) {
        const int slot = m_system->GetMeasureIndex(this);
        if (slot >= 0 && slot < m_system->GetMeasureCount())
            return slot;
    }
    return -1;
}

CMeasure* CMeasure::GetNextSystemMeasure() const
{
    const int index = GetStaffIndex();
    CSystem* next = m_system && index >= 0 ? m_system->GetNext() : nullptr;
    return next ? next->GetMeasure(index) : nullptr;
}

CMeasure* CMeasure::GetPreviousSystemMeasure() const
{
    const int index = GetStaffIndex();
    CSystem* previous = m_system && index >= 0 ? m_system->GetPrevious() : nullptr;
    return previous ? previous->GetMeasure(index) : nullptr;
}

CMeasure* CMeasure::GetMeasureBelow(bool skipHidden) const
{
    const int index = GetStaffIndex();
    if (!m_system || index < 0)
        return nullptr;
    for (int slot = index + 1; slot < m_system->GetMeasureCount(); ++slot) {
        CMeasure* measure = m_system->GetMeasure(slot);
        // Without skipHidden the very next slot is returned, even if it is empty, so the result
        // may be null although measures follow. With it, empty slots and measures not laid out are
        // passed over.
        if (!skipHidden || (measure && measure->IsLaidOut()))
            return measure;
    }
    return nullptr;
}

CMeasure* CMeasure::GetMeasureAbove(bool skipHidden) const
{
    const int index = GetStaffIndex();
    if (!m_system || index < 0)
        return nullptr;
    for (int slot = index - 1; slot >= 0; --slot) {
        CMeasure* measure = m_system->GetMeasure(slot);
        if (!skipHidden || (measure && measure->IsLaidOut()))
            return measure;
    }
    return nullptr;
}

int CMeasure::GetIndexInStaff() const
{
    if (m_staff)
        return m_staff->FindMeasureIndex(this);
    return m_system ? m_system->GetMeasureIndex(this) : -1;
}

CBarlineChunk* CMeasure::GetSystemBarline(bool start) const
{
    if (!m_system)
        return nullptr;
    return start ? m_system->GetStartBarline() : m_system->GetEndBarline();
}

CTimeSignatureChunk* CMeasure::GetTimeSignature() const
{
    return m_system ? m_system->GetTimeSignature() : nullptr;
}

int32_t CMeasure::GetBarLength() const
{
    const CTimeSignatureChunk* timeSignature = GetTimeSignature();
    // Without a system or time signature, the bar counts as one whole note long, so time
    // conversions still have a length to work with.
    return timeSignature ? timeSignature->GetTimeSignatureLength() : kWholeNoteTicks;
}

int CMeasure::CountOssiaAbove() const
{
    return m_staff ? m_staff->CountOssiaAbove() : 0;
}

int CMeasure::CountOssiaBelow() const
{
    return m_staff ? m_staff->CountOssiaBelow() : 0;
}

bool CMeasure::IsOssia() const
{
    return m_staff && m_staff->IsOssia();
}

bool CMeasure::IsTablature() const
{
    return m_staff && m_staff->IsTablatureStaff();
}

CMidiMeasure* CMeasure::GetMidiMeasure() const
{
    return dynamic_cast<CMidiMeasure*>(GetMidiPartner());
}

int32_t CMeasure::GetSystemWidth() const
{
    return m_system ? m_system->GetWidth() : 0;
}

int32_t CMeasure::GetScaledSystemWidth() const
{
    return m_system ? m_system->GetEffectiveWidth() : 0;
}

int32_t CMeasure::GetContentLeft() const
{
    return m_system ? m_system->GetContentLeft() : 0;
}

int32_t CMeasure::GetContentWidth() const
{
    if (!m_system)
        return 0;
    // The drawable part: effective width less the left content edge and the right reserve. It can
    // come out zero or negative in a narrow system, so code that divides by it tests first.
    return m_system->GetEffectiveWidth() - m_system->GetContentLeft()
           - m_system->GetRightReserve();
}

int32_t CMeasure::PositionToDrawX(int32_t x) const
{
    // Positions run from 0 at the content's left edge to kMeasureWidthUnits at its right. With the
    // content starting at 100 and 800 wide, the halfway position gives 500. The product is formed
    // in 64 bits and the sum clamped.
    return ClampToInt32(int64_t{GetContentLeft()} + int64_t{GetContentWidth()} * x / kMeasureWidthUnits);
}

int32_t CMeasure::GetSymbolWidthFraction() const
{
    const int32_t width = GetSystemWidth();
    if (width <= 0)
        return 0;
    // A damaged spacing or width must not overflow the product or the result.
    const double fraction = static_cast<double>(int64_t{m_lineSpacing} * 9 / 8) / width * kMeasureWidthUnits;
    return static_cast<int32_t>(std::clamp(fraction, 0.0, static_cast<double>(INT32_MAX)));
}

int32_t CMeasure::XToPosition(int32_t offset) const
{
    const CSystem* system = GetSystem();
    if (!system)
        return 0;
    const int64_t start = system->GetContentLeft();
    // Measures against the plain system width without the right reserve, whereas PositionToDrawX
    // uses the content width, so the two are not exact inverses. Offsets left of the content give
    // negative positions.
    const int64_t span = int64_t{system->GetWidth()} - start;
    if (span <= 0)
        return 0;
    const double position = static_cast<double>(offset - start) * kMeasureWidthUnits / static_cast<double>(span);
    return static_cast<int32_t>(std::clamp(position, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int32_t CMeasure::GetSymbolSpacingFraction() const
{
    const int64_t width = GetContentWidth();
    if (width <= 0)
        return 0;
    // The same 9/8 of the line spacing, but relative to the drawable width. Multiplying before
    // dividing keeps the fraction, which integer division would otherwise cut to 0.
    return static_cast<int32_t>(int64_t{m_lineSpacing} * 9 / 8 * kMeasureWidthUnits / width);
}

int32_t CMeasure::GetDisplaySymbolWidthFraction() const
{
    const int32_t width = GetContentWidth();
    if (width <= 0)
        return 0;
    return static_cast<int32_t>(static_cast<double>(m_displayLineSpacing * 9 / 8) / width
                                * kMeasureWidthUnits);
}

int32_t CMeasure::TimeToFraction(int32_t time) const
{
    // A length below 1 would divide by zero or turn the sign. The division drops the remainder, as
    // does FractionToTime, so a time converted there and back can come out slightly lower.
    const int32_t barLength = GetBarLength();
    if (barLength < 1)
        return 0;
    return static_cast<int32_t>(int64_t{time} * kMeasureWidthUnits / barLength);
}

int32_t CMeasure::FractionToTime(int32_t x) const
{
    return static_cast<int32_t>(int64_t{x} * GetBarLength() / kMeasureWidthUnits);
}

// ------------------------------------------------------------ attaching

CMeasure* CMeasure::Attach(std::unique_ptr<CMeasure> owned, CSystem* system, CStaff* staff)
{
    CMeasure* measure = owned.get();
    if (!measure || !system)
        return nullptr;
    // Both pointers must be set before GetStaffIndex, which reads them to find the slot.
    measure->m_system = system;
    measure->m_staff = staff;
    const int index = measure->GetStaffIndex();
    system->PutMeasure(index, std::move(owned));
    // Ownership was handed over in the line above, so this only compares addresses and does not
    // touch the measure.
    if (system->GetMeasure(index) != measure)
        return nullptr; // no slot for the staff: the system did not take it
    if (staff)
        staff->SetMeasure(system->GetIndex(), measure);
    measure->m_shown = false;
    if (CSystem* previousSystem = system->GetPrevious())
        if (CMeasure* previous = previousSystem->GetMeasure(index)) {
            if (CKeySignatureChunk* keySignature = previous->GetKeySignature()) {
                // The key signature learns of the measure first, and the member is then set
                // directly, since SetKeySignature would not register it.
                keySignature->AddMeasure(measure);
                measure->m_keySignature = keySignature;
            }
            // An empty measure runs on in the clef the one before it ends with.
            if (CClefChunk* clef = previous->GetEndClef()) {
                measure->SetStartClef(clef);
                measure->SetEndClef(clef);
            }
        }
    // Ossia staves and staves without a MIDI track get no MIDI counterpart. This comes last, when
    // the measure already has its place, key and clef.
    if (staff && !staff->IsOssia() && system->GetMidiSystem() && staff->GetMidiTrack())
        SyncNewScoreMeasure(measure, system->GetMidiSystem());
    return measure;
}

// Cuts the links to clefs and key before the system lets the measure go. A measure that no system
// holds is only unlinked, not destroyed, and stays its owner's to delete.
void CMeasure::Dispose(RemovalList* removed)
{
    SetStartClef(nullptr);
    SetEndClef(nullptr);
    if (m_keySignature) {
        CKeySignatureChunk* keySignature = m_keySignature;
        m_keySignature = nullptr;
        keySignature->RemoveMeasure(this, true, removed);
    }
    if (removed)
        removed->push_back(this);
    // Read before the measure goes, as no member may be used after TakeMeasure.
    CSystem* system = m_system;
    const int slot = system ? system->GetMeasureIndex(this) : -1;
    if (system && slot >= 0 && slot < system->GetMeasureCount()) {
        // Destroys this measure: nothing may follow.
        system->TakeMeasure(slot);
    }
}

void CMeasure::Detach(RemovalList* removed)
{
    if (m_staff && m_system) {
        const int slot = m_system->GetIndex();
        // The staff's slot is cleared only if it still names this measure, as another may have
        // taken the place. This must precede Dispose, which can destroy the object, so nothing may
        // follow that call either.
        if (m_staff->GetMeasure(slot) == this)
            m_staff->SetMeasure(slot, nullptr);
    }
    Dispose(removed);
}

void CMeasure::CollectChunksAndSelf(ScoreObjectList& list) const
{
    // The chunks come before the measure that owns them. The key signature is not included, unlike
    // in CollectObjects.
    for (const auto& chunk : m_chunks)
        list.push_back(chunk.get());
    list.push_back(const_cast<CMeasure*>(this));
}

void CMeasure::CountTags(TagCounts& counts) const
{
    for (const auto& chunk : m_chunks)
        ++counts[chunk->GetTag()];
    // Counted only at its first measure, so summing over a staff counts a shared key signature
    // once.
    if (OwnsKeySignature())
        ++counts[kKeySignatureTag];
}
