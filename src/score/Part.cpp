/*
 * Keeps one part of a score: its name and header settings, page templates, page images, pages, and
 * the system manager that holds its staves and systems. Loading runs in steps: Read leaves the
 * staff and system ids pending, attaching makes a manager with that many slots, Link puts each
 * object into the slot its id has in the pending list, and FixUpAfterLoad finishes the bars. Clone
 * sends the part through the same steps in memory, and FromRecords does so with stored records.
 * The undoable setters hand an operation to a transaction that records and otherwise change the
 * part at once.
 */
#include "score/Part.h"

#include <algorithm>
#include <cstdint>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreOperations.h"
#include "midi/MidiPart.h"
#include "score/Chunk.h"
#include "score/EnfReader.h"
#include "score/LayoutServices.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"

namespace {

// Places in m_pendingIds, in the order in which the part record stores the two lists.
constexpr std::size_t kStaffIdList = 0;
constexpr std::size_t kSystemIdList = 1;
constexpr std::size_t kPartPendingLists = 2;

bool IsFreeFor(const CSystemManager* holder, const CSystemManager* manager)
{
    return !holder || holder == manager;
}

} // namespace

// Multiplies in 64 bits so that the product cannot overflow, truncates towards zero and clamps to
// the 32-bit range: 4572 at 50 percent gives 2286, -5 gives -2.
int32_t ScaleByPercent(int32_t value, int percent)
{
    const int64_t scaled = int64_t{percent} * value / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

// A manager exists from the start, so members can call through the pointer before the part is
// attached. m_managerMade is not set here, which lets AttachToScore put a manager of the right
// size in its place.
CPart::CPart(int32_t id) : CScoreObject(kTag, id), m_systemManager(std::make_unique<CSystemManager>())
{
    m_systemManager->SetPart(this);
}

CPart::~CPart()
{
    // The destructor body runs before the members are destroyed, so the pages go while the system
    // manager still exists.
    ClearPages();
}

// The score is told before the lines are replaced and renumbers its pages after. A part without a
// score is still paginated; just the score's bookkeeping is skipped.
void CPart::Paginate()
{
    if (m_score)
        m_score->NoteLinesMadeAnew();
    if (m_systemManager)
        LayoutServices().Paginate(*this);
    // The score's page list holds the pages just replaced.
    if (m_score)
        m_score->RenumberPages();
}

void CPart::ClearPages()
{
    // Lines hand their items back while the measures and chunks still exist.
    while (!m_pages.empty())
        m_pages.pop_back();
}

// An index outside the page list answers null, so callers may probe past either end.
CScorePage* CPart::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].get() : nullptr;
}

// Compares addresses, not contents; a page of another part gives -1.
int CPart::IndexOfPage(const CScorePage* page) const
{
    for (int index = 0; index < GetPageCount(); ++index)
        if (m_pages[static_cast<std::size_t>(index)].get() == page)
            return index;
    return -1;
}

// ------------------------------------------------------------ creation

void CPart::CreateDefaultSystemManager(CScore* score)
{
    // Replacing the manager destroys the former one with what it owns, so pointers to old staves
    // and systems end here. m_managerMade keeps a later AttachToScore from replacing the new
    // manager in turn.
    m_score = score;
    m_systemManager = std::make_unique<CSystemManager>();
    m_systemManager->InitDefault(this);
    m_managerMade = true;
}

void CPart::CreateSystemManager(CScore* score, int32_t staffId, int32_t systemId, int32_t measureId,
                                int32_t startBarlineId, int32_t endBarlineId)
{
    m_score = score;
    m_systemManager = std::make_unique<CSystemManager>();
    m_systemManager->InitWithIds(this, staffId, systemId, measureId, startBarlineId, endBarlineId);
    m_managerMade = true;
}

void CPart::CreateEmptySystemManager(CScore* score)
{
    m_score = score;
    m_systemManager = std::make_unique<CSystemManager>();
    // Zero staves and zero systems: the caller adds the content afterwards.
    m_systemManager->Init(this, 0, 0);
    m_managerMade = true;
}

// Sizes the manager from the pending lists: three staff ids and two system ids ask for 3 and 2
// slots. The resize makes both lists exist even if nothing was read, so that the indexing is
// valid. The lists are kept because Link looks up each object's slot in them.
void CPart::InitManagerFromPendingIds()
{
    m_pendingIds.resize(kPartPendingLists);
    m_systemManager->Init(this, static_cast<int>(m_pendingIds[kStaffIdList].size()),
                          static_cast<int>(m_pendingIds[kSystemIdList].size()));
    m_managerMade = true;
}

void CPart::AttachToScore(CScore* score)
{
    m_score = score;
    // A part whose manager is already set up takes the new score pointer and keeps its staves and
    // systems.
    if (m_managerMade)
        return;
    m_systemManager = std::make_unique<CSystemManager>();
    InitManagerFromPendingIds();
}

// Gives a copy a manager on the caller's id counter while it belongs to no score. The counter may
// be null; Clone then asks the manager for its own.
void CPart::AttachAfterCopy(int32_t* idCounter)
{
    m_score = nullptr;
    m_systemManager = std::make_unique<CSystemManager>(idCounter);
    InitManagerFromPendingIds();
}

void CPart::AddPendingStaffId(int32_t id)
{
    // Grows to two lists before indexing; the maximum keeps the resize from cutting anything off.
    // The order of the calls matters, since an id's place in the list becomes its slot.
    m_pendingIds.resize(std::max(m_pendingIds.size(), kPartPendingLists));
    m_pendingIds[kStaffIdList].push_back(id);
}

void CPart::AddPendingSystemId(int32_t id)
{
    m_pendingIds.resize(std::max(m_pendingIds.size(), kPartPendingLists));
    m_pendingIds[kSystemIdList].push_back(id);
}

// ------------------------------------------------------------ parameters

int CPart::GetParam(int number) const
{
    // Numbers 0 and 1 are the flags as 0 or 1, 2 and 3 the places of the title and composer lines;
    // any other number reads as 0.
    switch (number) {
    case 0:
        return m_titleShown ? 1 : 0;
    case 1:
        return m_composerShown ? 1 : 0;
    case 2:
        return m_titlePlace;
    case 3:
        return m_composerPlace;
    default:
        return 0;
    }
}

void CPart::SetParamUndoable(CEditTransaction* transaction, int number, int value)
{
    // With a recording transaction the member is not touched here; the operation carries the part,
    // the number and the new value.
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpPartParam>(*this, number, value));
    else
        SetParam(number, value);
}

void CPart::SetNameUndoable(CEditTransaction* transaction, const std::string& name)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpPartName>(*this, name));
    else
        SetName(name);
}

void CPart::DeleteUndoable(CEditTransaction* transaction)
{
    // The content goes first, through the same transaction, while the part is still in its score.
    m_systemManager->ClearUndoable(transaction);
    if (CEditTransaction::Records(transaction)) {
        // A re-inserted part starts from defaults; these bring its own
        // settings back when the deletion is undone. The places of the
        // title and composer lines (3 and 2) are kept as well, or undo
        // would lose them.
        transaction->Record(std::make_unique<COpPartPageTemplates>(*this, m_pageTemplates));
        SetNameUndoable(transaction, std::string());
        for (int number = kParamCount - 1; number >= 0; --number)
            SetParamUndoable(transaction, number, 0);
        // Recorded after the settings, so that an undo running backwards has the part again before
        // it restores them.
        transaction->Record(std::make_unique<COpPartDel>(*this));
    } else if (m_score) {
        // The part may no longer exist after this call; what follows uses the transaction argument
        // and no member.
        m_score->DeletePart(m_score->GetPartIndex(this));
    }
    if (transaction)
        transaction->End();
}

// Takes the numbers of GetParam. Flags are reduced to true or false, so a 5 set for number 0 reads
// back as 1; an unknown number changes nothing.
void CPart::SetParam(int number, int value)
{
    switch (number) {
    case 0:
        m_titleShown = value != 0;
        break;
    case 1:
        m_composerShown = value != 0;
        break;
    case 2:
        m_titlePlace = value;
        break;
    case 3:
        m_composerPlace = value;
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ the score

void CPart::RefreshLayout()
{
    if (m_score)
        m_score->RefreshParts(this);
}

void CPart::MarkScoreChanged()
{
    if (m_score)
        m_score->IncrementChangeCounter();
}

IPropertiesOwner* CPart::GetDocProperties() const
{
    return m_score ? m_score->GetDocProperties() : nullptr;
}

CMidiPart* CPart::GetMidiPart() const
{
    // Null both without a partner and when the partner is of another type.
    return dynamic_cast<CMidiPart*>(GetMidiPartner());
}

// ------------------------------------------------------------ page layout

void CPart::ApplyPageTemplatesUndoable(CEditTransaction* transaction, const CPageTemplates& templates, bool reformat,
                                       IProgressJob* progress)
{
    // Steps: capturing the line widths, taking the templates, refitting.
    if (progress)
        progress->BeginSubRange(3);
    // The widths must be captured before the templates change, because Apply refits the systems
    // from the state under the old ones. Without `reformat` the snapshot is made but neither
    // filled nor applied.
    const std::unique_ptr<ISystemWidthSnapshot> snapshot = LayoutServices().SnapshotSystemWidths(nullptr, *this);
    if (reformat)
        snapshot->Capture(true);
    if (progress)
        progress->Step();
    // Without an undo history the templates still change: a new document
    // adapts its template's parts to the chosen page setup this way.
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpPartPageTemplates>(*this, templates));
    else
        m_pageTemplates = templates;
    if (progress)
        progress->Step();
    if (reformat)
        snapshot->Apply(transaction);
    // Closes the range opened above after its third step; the steps are counted even when nothing
    // is refitted, so the range is used up either way.
    if (progress) {
        progress->Step();
        progress->EndSubRange();
    }
}

// Scales parameters 0 to 4 and the width of every system, then the page templates, all by the same
// percentage. Empty system slots are passed over.
void CPart::ScalePageLayoutUndoable(CEditTransaction* transaction, int percent)
{
    for (int index = 0; index < m_systemManager->GetSystemCount(); ++index) {
        CSystem* system = m_systemManager->GetSystem(index);
        if (!system)
            continue;
        for (int number = 0; number <= 4; ++number)
            system->SetParamUndoable(transaction, number, ScaleByPercent(system->GetParam(number), percent));
        system->ResizeUndoable(transaction, ScaleByPercent(system->GetWidth(), percent));
    }
    // Works on a copy, so that m_pageTemplates still holds the old set when the operation is
    // created.
    CPageTemplates scaled = m_pageTemplates;
    scaled.ScaleAll(percent);
    // Without an undo history the templates are scaled directly, so that
    // pages and systems keep their proportions.
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpPartPageTemplates>(*this, scaled));
    else
        m_pageTemplates = scaled;
}

// ------------------------------------------------------------ page images

bool CPart::GetPageImageInfo(int slot, std::string& path, int32_t& page) const
{
    return m_pageImages.GetImageInfo(slot, path, page);
}

void CPart::FillPageImageEntries(std::vector<CImgItem>& list) const
{
    // One row per image slot, and one per page past the slots.
    m_pageImages.FillEntries(list, m_partIndex);
    // With 2 image slots and 5 pages this adds empty rows for page indexes 2, 3 and 4.
    for (int page = m_pageImages.Count(); page < GetPageCount(); ++page)
        AddPageImageEntry(list, "", 0, 0, m_partIndex, page);
}

void CPart::SetPageImage(int slot, const std::string& path, int page)
{
    // `page` counts from 1 here and from 0 in the list. The empty folder switches off the search
    // for a moved file, and a failed load still leaves the record in the slot.
    m_pageImages.SetEntry(slot, path, page - 1, std::string(), std::string());
}

// ------------------------------------------------------------ lookups

CStaff* CPart::FindStaffById(int32_t id) const
{
    return m_systemManager->FindStaffById(id);
}

CSystem* CPart::FindSystemById(int32_t id) const
{
    return m_systemManager->FindSystemById(id);
}

CBarlineChunk* CPart::FindBarlineById(int32_t id) const
{
    return m_systemManager->FindBarlineById(id);
}

// Asks the staves in order and stops at the first that knows the id; unfilled staff slots are
// skipped.
CLongChunkData* CPart::FindLongChunkData(int32_t id) const
{
    for (int index = 0; index < m_systemManager->GetStaffCount(); ++index)
        if (const CStaff* staff = m_systemManager->GetStaff(index))
            if (CLongChunkData* data = staff->FindLongChunkData(id))
                return data;
    return nullptr;
}

// ------------------------------------------------------------ object operations

void CPart::SetMarked(bool value)
{
    CScoreObject::SetMarked(value);
    m_systemManager->SetMarked(value);
}

bool CPart::UpdateMarked()
{
    // Works upwards, unlike SetMarked: the content decides the part's mark. The base class setter
    // is called on purpose, as the part's own would push the result down onto all the content.
    const bool marked = m_systemManager->UpdateMarked();
    CScoreObject::SetMarked(marked);
    return marked;
}

// Reads the fields in the order WriteRecord writes them. Staves and systems are separate records,
// so just their ids are known here and wait for attaching and Link. Records of older versions lack
// the two places, which then keep their values.
void CPart::Read(CEnfReadStream& stream)
{
    m_pendingIds.assign(kPartPendingLists, {});
    m_name = stream.ReadString();
    m_titleShown = stream.ReadFlag();
    m_composerShown = stream.ReadFlag();
    if (stream.Version() >= kFirstVersionWithHeaderLinePlaces) {
        m_titlePlace = stream.ReadI32();
        m_composerPlace = stream.ReadI32();
    }
    m_pageTemplates.Read(stream);
    stream.ReadIdList(m_pendingIds[kStaffIdList]);
    stream.ReadIdList(m_pendingIds[kSystemIdList]);
    // The manager holds at most this many staves; more cannot come from a sound file.
    if (m_pendingIds[kStaffIdList].size() > static_cast<std::size_t>(CSystemManager::kMaxStaves))
        throw CCorruptFileError("part with more staves than a part can hold");
    m_pageImages.Read(stream);
}

// Puts a staff or system into the slot given by its id's place in the pending list: with staff ids
// 7, 9 and 12 pending, staff 9 goes to slot 1. Null, other kinds of object and ids not listed are
// ignored. The manager must have been sized by then.
void CPart::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() < kPartPendingLists)
        return;
    const bool isStaff = object->GetTag() == CStaff::kTag;
    const bool isSystem = object->GetTag() == CSystem::kTag;
    if (!isStaff && !isSystem)
        return;
    const std::ptrdiff_t place = FirstPendingPlace(isStaff ? kStaffIdList : kSystemIdList, object->GetId());
    if (place < 0)
        return;
    const int index = static_cast<int>(place);
    // The manager takes ownership of what it places: an object that another
    // manager holds already (a file listing it in two parts), or a slot that
    // is filled, is left alone so that nothing is owned twice.
    if (isStaff) {
        // The owning pointer is made once all tests have passed; made earlier, it would delete a
        // refused staff that the object list still points to.
        auto* staff = static_cast<CStaff*>(object);
        if (index < CSystemManager::kMaxStaves && IsFreeFor(staff->GetSystemManager(), m_systemManager.get())
            && !m_systemManager->GetStaff(index))
            m_systemManager->SetStaffAt(index, std::unique_ptr<CStaff>(staff));
    } else {
        auto* system = static_cast<CSystem*>(object);
        if (IsFreeFor(system->GetSystemManager(), m_systemManager.get()) && !m_systemManager->GetSystem(index))
            m_systemManager->SetSystemAt(index, std::unique_ptr<CSystem>(system));
    }
}

void CPart::FixUpAfterLoad()
{
    m_systemManager->RenumberBars();
    m_systemManager->ChainTimeSignatures();
}

// The content is listed ahead of the part itself.
void CPart::CollectObjects(ScoreObjectList& list)
{
    m_systemManager->CollectObjects(list);
    CScoreObject::CollectObjects(list);
}

void CPart::Write(CEnfWriteStream& stream, int context) const
{
    WriteRecord(stream, nullptr);
    // Staves and systems follow as records of their own, tied to the part by the ids in its
    // record.
    m_systemManager->WriteStaves(stream, context != 0);
    m_systemManager->WriteSystems(stream, context != 0);
}

void CPart::WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars) const
{
    WriteRecord(stream, &bars);
    m_systemManager->WriteWindow(stream, bars);
}

// Shared by the full and the windowed form; a null `bars` means the whole part. Any change of
// field order has to be made in Read as well.
void CPart::WriteRecord(CEnfWriteStream& stream, const std::vector<int>* bars) const
{
    stream.BeginRecord(GetTag(), GetId());
    stream.WriteString(m_name);
    stream.WriteFlag(m_titleShown);
    stream.WriteFlag(m_composerShown);
    stream.WriteI32(m_titlePlace);
    stream.WriteI32(m_composerPlace);
    m_pageTemplates.Write(stream);
    m_systemManager->WriteStaffIds(stream);
    m_systemManager->WriteSystemIds(stream, bars);
    m_pageImages.Write(stream);
    stream.EndRecord();
}

// Builds a part from records in memory. Until linking, `objects` is the sole holder of what was
// read; afterwards the copy owns what was placed and the list merely points to it. A failure
// answers null with the list emptied.
std::unique_ptr<CPart> CPart::ReadCopy(CScore* target, const std::vector<uint8_t>& records, int32_t* idCounter,
                                       bool restoring, ScoreObjectList& objects)
{
    CScoreDocModel* document = target ? target->GetDocument() : nullptr;
    CEnfReadStream stream(records, kNewestEnfVersion, document);
    // Fit for use before linking starts; later the manager owns objects too and they would be
    // deleted twice.
    auto deleteAll = [&objects] {
        for (CScoreObject* object : objects)
            delete object;
        objects.clear();
    };
    if (!ReadScoreRecords(objects, stream)) {
        deleteAll();
        return nullptr;
    }
    SortByTagRank(objects);

    // The part record is the first one written; a second part cannot come from Write.
    std::unique_ptr<CPart> copy;
    for (CScoreObject* object : objects) {
        if (object->GetTag() != kTag || copy)
            continue;
        copy.reset(static_cast<CPart*>(object));
        // The manager has to have its slots before the links are resolved below, or staves and
        // systems would find no place.
        copy->AttachAfterCopy(idCounter);
    }
    if (!copy) {
        deleteAll();
        return nullptr;
    }

    IdMap ids;
    BuildIdMap(objects, ids);
    for (CScoreObject* object : objects)
        object->ResolveLinks(ids);
    copy->m_systemManager->RenumberBars();

    // Taken just before the fix-ups, so that any object with a higher id afterwards is one they
    // added.
    const int32_t lastId = idCounter ? *idCounter : 0;
    // The target is lent for the fix-ups and withdrawn after them; the copy goes back without a
    // score.
    copy->m_score = target;
    for (CScoreObject* object : objects)
        object->FixUpAfterLoad();
    copy->m_score = nullptr;
    if (restoring && idCounter)
        copy->DropObjectsAfter(lastId, *idCounter);
    return copy;
}

// With a last id of 40, a measure chunk that a fix-up added as 41 is deleted and the counter
// returns to 40.
void CPart::DropObjectsAfter(int32_t lastId, int32_t& idCounter)
{
    // A fix-up may add what a load lacks (a staff's track-name event); a
    // restored part already had it, and the rest of the undo re-inserts it.
    ScoreObjectList held;
    CollectObjects(held);
    // Chunks are gathered first and deleted after, since `held` points to them and must not be
    // walked while they go.
    std::vector<CChunk*> added;
    for (CScoreObject* object : held)
        if (object->GetId() > lastId)
            if (auto* chunk = dynamic_cast<CChunk*>(object); chunk && chunk->IsMeasureChunk())
                added.push_back(chunk);
    for (CChunk* chunk : added)
        chunk->DeleteUndoable(nullptr, 0);
    idCounter = lastId;
}

// Copies by writing the part and reading it back. The new ids come last because links are resolved
// by the stored ones. They are drawn from the target's counter or, without a target, from the
// copy's own manager.
std::unique_ptr<CPart> CPart::Clone(CScore* target) const
{
    CEnfWriteStream written;
    Write(written, 0);
    int32_t* counter = target ? target->GetIdCounter() : nullptr;
    ScoreObjectList objects;
    std::unique_ptr<CPart> copy = ReadCopy(target, written.Bytes(), counter, false, objects);
    if (!copy)
        return nullptr;
    if (!counter)
        counter = copy->m_systemManager->GetIdCounter();
    AssignSequentialIds(*counter, objects);
    return copy;
}

// Unlike Clone, keeps the stored ids and drops chunks added by fix-ups. The local list holds plain
// pointers, so its end deletes nothing.
std::unique_ptr<CPart> CPart::FromRecords(CScore* score, const std::vector<uint8_t>& records)
{
    ScoreObjectList objects;
    return ReadCopy(score, records, score ? score->GetIdCounter() : nullptr, true, objects);
}
