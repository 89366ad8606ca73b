/*
 * Implements a pedal that spans measures as a sorted list of step markers, of which the first and
 * last set its extent and the others are changes in between. The pedal data owns the order of the
 * steps, builds one drawn piece per stretch from the outer steps, and hands each piece the steps
 * that lie in its measure. Steps enter through AddStep and leave through RemoveStep, which keep
 * the list, the pieces and each step's back pointer in agreement. Visitors forward event queries
 * and moves to their step. Edits run through a transaction where one records, and act directly
 * otherwise.
 */
#include "score/symbols/LongPedal.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/SpanOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/PlacedMarks.h"

namespace {

// A step does not store its role: StepRole derives it from the sorted list, so it can change when
// steps are added, moved or removed.
constexpr int kFirstRole = 0;
constexpr int kLastRole = 1;
constexpr int kMiddleRole = 2;

// Gives -1 to a chunk without a measure or system, which sorts it ahead of system 0 in SortSteps.
int PedalSystemIndexOf(const CMeasureChunk* chunk)
{
    const CMeasure* measure = chunk->GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetIndex() : -1;
}

int32_t DrawXOf(const CMeasureChunk& chunk)
{
    const CMeasure* measure = chunk.GetMeasure();
    return measure ? measure->PositionToDrawX(chunk.GetXPosition()) : 0;
}

} // namespace

// ------------------------------------------------------------ visitor

CLongPedalStepVisitingChunk::CLongPedalStepVisitingChunk(int32_t id, CLongPedalStepChunk* step)
    : CMeasureChunk(kTag, id), m_step(step)
{
}

// The step must drop its pointer to this visitor, or its list would refer to a destroyed object.
CLongPedalStepVisitingChunk::~CLongPedalStepVisitingChunk()
{
    if (m_step)
        m_step->ForgetVisitor(this);
}

int CLongPedalStepVisitingChunk::GetEventCount() const
{
    return m_step ? m_step->GetEventCount() : 0;
}

int CLongPedalStepVisitingChunk::GetEventVoice(int index) const
{
    return m_step ? m_step->GetEventVoice(index) : 0;
}

int CLongPedalStepVisitingChunk::GetEventValue(int index) const
{
    return m_step ? m_step->GetEventValue(index) : 0;
}

bool CLongPedalStepVisitingChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                                     int32_t time)
{
    return m_step && m_step->MoveToTimeUndoable(transaction, measure, time);
}

// ------------------------------------------------------------ step

CLongPedalStepChunk::CLongPedalStepChunk(int32_t id) : CLongChunkEnd(kTag, id) {}

CLongPedalStepChunk::~CLongPedalStepChunk()
{
    // Leaves the pedal while still a step (the marker's destructor would ask it too late).
    if (CLongPedalChunkData* pedal = GetPedal())
        pedal->RemoveStep(this);
    // The score may be going: the visitors leave without recomputation.
    m_visitors.RemoveAll(true);
}

// Returns null both for a step without data and for one whose data is not a pedal, so callers need
// a single test.
CLongPedalChunkData* CLongPedalStepChunk::GetPedal() const
{
    CLongChunkData* data = GetData();
    return data && data->GetTag() == CLongPedalChunkData::kTag ? dynamic_cast<CLongPedalChunkData*>(data) : nullptr;
}

int CLongPedalStepChunk::StepRole() const
{
    const CLongPedalChunkData* pedal = GetPedal();
    if (!pedal)
        return -1;
    // The first-step test must come first: while a pedal has a single step, that step is both
    // front and back and counts as the first.
    if (pedal->IsFirstStep(this))
        return kFirstRole;
    return pedal->IsLastStep(this) ? kLastRole : kMiddleRole;
}

// The counts cover four voices: two events per voice at the first step (8), three at a middle step
// (12) and one at the last (4). They must stay in line with the divisors in GetEventVoice and
// GetEventValue.
int CLongPedalStepChunk::GetEventCount() const
{
    switch (StepRole()) {
    case kFirstRole: return 8;
    case kLastRole: return 4;
    case kMiddleRole: return 12;
    default: return 0;
    }
}

// Events are grouped by voice at the first and middle steps. Index 5 of a first step is voice 5 /
// 2 = 2, while index 5 of a middle step is voice 5 / 3 = 1. The last step has one event per voice,
// so index 3 is voice 3.
int CLongPedalStepChunk::GetEventVoice(int index) const
{
    switch (StepRole()) {
    case kFirstRole: return (index / 2) % 4;
    case kMiddleRole: return (index / 3) % 4;
    default: return index % 4;
    }
}

// Each voice's group ends with 127: a first step gives 0, 127 and a middle step 0, 0, 127, while
// the last step gives only 0. Index 4 of a first step is therefore 0 and index 5 is 127, both for
// voice 2.
int CLongPedalStepChunk::GetEventValue(int index) const
{
    switch (StepRole()) {
    case kFirstRole: return index % 2 == 1 ? 127 : 0;
    case kMiddleRole: return index % 3 == 2 ? 127 : 0;
    default: return 0;
    }
}

bool CLongPedalStepChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return MoveChunkToMidiTime(*this, transaction, measure, time);
}

bool CLongPedalStepChunk::AttachToMeasure(CMeasure* measure)
{
    if (!CLongChunkEnd::AttachToMeasure(measure))
        return false;
    // Runs after the base class has accepted the measure, since the visitors are worked out from
    // where the step now stands.
    UpdateVisitors();
    return true;
}

bool CLongPedalStepChunk::DetachFromMeasure(CMeasure* measure, bool deleting)
{
    if (!CLongChunkEnd::DetachFromMeasure(measure, deleting))
        return false;
    RemoveAllVisitors();
    return true;
}

void CLongPedalStepChunk::SetXPosition(int32_t x)
{
    CLongChunkEnd::SetXPosition(x);
    UpdateVisitors();
}

// Deleting one of three steps leaves a pedal with two; deleting one of two also deletes the pedal,
// which takes the remaining step with it. Begin and End bracket it all as one edit.
bool CLongPedalStepChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    // Fetched before the step is taken out: once that has happened, GetPedal returns null and the
    // check for too few steps could not be made.
    CLongPedalChunkData* pedal = GetPedal();
    if (transaction)
        transaction->Begin(pedal ? CLongPedalChunkData::kDeleteLabel : 0);
    if (pedal)
        CLongPedalChunkData::DeassociateStepUndoable(transaction, *pedal, *this);
    CMeasureChunk::DeleteUndoable(transaction, 0);
    // A pedal needs two steps.
    if (pedal && pedal->GetSteps().size() < 2)
        pedal->DeleteUndoable(transaction);
    if (transaction)
        transaction->End();
    return true;
}

void CLongPedalStepChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                             const CChunkFrame& frame)
{
    const CLongPedalChunkData* pedal = GetPedal();
    if (!pedal)
        return;
    const int32_t x = GetDrawX(frame.left, frame.right - frame.left);
    const auto handle = [&](int32_t y, int kind, uint32_t flags) {
        const int32_t index = pool.Take();
        // Step drags take line x.
        pool[index].Set(x, y, kind, this, CChunkItem::kDraggable);
        pool[index].SetHandleCode(static_cast<int32_t>(flags));
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // Outer steps get two handles, one at the position word (code 3) and one at the top (code 5).
    // Middle steps get one, halfway up, with code 1: position 100 and height 20 put it at 110. The
    // bits are those that ChangeBasePitch tests: 1 moves the step, 2 the position, 4 the height.
    if (pedal->IsFirstStep(this) || pedal->IsLastStep(this)) {
        handle(pedal->GetPositionWord(), 3, 1 | 2);
        handle(pedal->GetTop(), 3, 1 | 4);
    } else {
        handle(ClampToInt32(int64_t{pedal->GetPositionWord()} + pedal->GetHeight() / 2), 2, 1);
    }
}

void CLongPedalStepChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                          CEditTransaction* transaction)
{
    CLongPedalChunkData* pedal = GetPedal();
    if (!pedal)
        return;
    const auto flags = static_cast<uint32_t>(drag.kind);
    if (flags & 2)
        pedal->ChangePositionUndoable(transaction, value);
    // The dragged value is a top edge, so the position is subtracted to get a height: value 130
    // over position 100 gives 30. The 64-bit difference is clamped and cannot overflow.
    if (flags & 4)
        pedal->ChangeMainValueUndoable(transaction, ClampToInt32(int64_t{value} - pedal->GetPositionWord()));
    // Comes last and applies to every handle CreateDisplayItems makes, so dragging a top or bottom
    // handle can shift the step sideways as well.
    if (flags & 1)
        DragTo(x, drag.measures, transaction);
}

void CLongPedalStepChunk::UpdateVisitors()
{
    m_visitors.Update(*this,
                      [this](int32_t id) { return std::make_unique<CLongPedalStepVisitingChunk>(id, this); });
}

// ------------------------------------------------------------ piece

void CLongPedalChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                         const CChunkFrame& frame)
{
    for (CLongPedalStepChunk* step : m_steps)
        step->CreateDisplayItems(pool, items, frame);
}

// Offsets run from the piece's own start: a change drawn at 340 in a piece starting at 300 gives
// 40. First and last refer to the whole pedal, so a step that merely opens or closes this piece
// still counts as a change.
std::vector<int> CLongPedalChunk::GetChangeOffsets() const
{
    std::vector<int> changes;
    const auto* pedal = static_cast<const CLongPedalChunkData*>(GetData());
    if (!pedal)
        return changes;
    for (const CLongPedalStepChunk* step : m_steps)
        if (!pedal->IsFirstStep(step) && !pedal->IsLastStep(step))
            changes.push_back(ClampToInt32(int64_t{DrawXOf(*step)} - GetStartX()));
    return changes;
}

// ------------------------------------------------------------ pedal

CLongPedalChunkData::CLongPedalChunkData(int32_t id, int kind)
    : CDrawnSpanData(kTag, id, kDefaultPosition), m_kind(kind)
{
}

CLongPedalChunkData::~CLongPedalChunkData()
{
    // The steps are let go, as markers are: a score being read or torn down
    // may still list them. Deleting the pedal deletes them first.
    const std::vector<CLongChunk*> pieces = GetPieces();
    for (CLongChunk* piece : pieces)
        static_cast<CLongPedalChunk*>(piece)->m_steps.clear();
    // The list is emptied before any step is released, so a call back into DetachEnd would find
    // nothing to remove and could not disturb this walk.
    const std::vector<CLongPedalStepChunk*> steps = std::move(m_steps);
    m_steps.clear();
    for (CLongPedalStepChunk* step : steps)
        step->SetData(nullptr);
}

CLongPedalChunkData* CLongPedalChunkData::CreateLongPedalUndoable(CEditTransaction* transaction, int kind,
                                                                  CMeasure& startMeasure, int32_t startX,
                                                                  CMeasure& endMeasure, int32_t endX)
{
    CStaff* staff = startMeasure.GetStaff();
    if (!staff)
        return nullptr;
    CLongChunkData* made = CreateLongChunkDataUndoable(transaction, *staff, kTag, NewSpanId(transaction, *staff), kind);
    auto* pedal = made && made->GetTag() == kTag ? dynamic_cast<CLongPedalChunkData*>(made) : nullptr;
    if (!pedal)
        return nullptr;
    // The two steps may be given in either order, since AddStep sorts them.
    InsertStepUndoable(transaction, startMeasure, startX, *pedal);
    InsertStepUndoable(transaction, endMeasure, endX, *pedal);
    return pedal;
}

// When the transaction records, the step is made by an insert operation and then looked up by its
// id; otherwise it is created directly. Either way it joins the pedal only after it exists in the
// measure. Returns null if there is no staff or no step was made.
CLongPedalStepChunk* CLongPedalChunkData::InsertStepUndoable(CEditTransaction* transaction, CMeasure& measure,
                                                             int32_t x, CLongPedalChunkData& pedal)
{
    CStaff* staff = measure.GetStaff();
    if (!staff)
        return nullptr;
    const int32_t id = NewSpanId(transaction, *staff);
    CMeasureChunk* made = nullptr;
    if (CEditTransaction::Records(transaction)) {
        if (transaction->Record(std::make_unique<COpMeasureChunkIns>(measure, id, CLongPedalStepChunk::kTag, x, 0)))
            made = dynamic_cast<CMeasureChunk*>(measure.FindChunkById(id));
    } else {
        made = CreateMeasureChunk(measure, CLongPedalStepChunk::kTag, id, x, 0);
    }
    if (!made || made->GetTag() != CLongPedalStepChunk::kTag)
        return nullptr;
    auto* step = static_cast<CLongPedalStepChunk*>(made);
    AssociateStepUndoable(transaction, pedal, *step);
    return step;
}

bool CLongPedalChunkData::AssociateStepUndoable(CEditTransaction* transaction, CLongPedalChunkData& pedal,
                                                CLongPedalStepChunk& step)
{
    return pedal.AssociateUndoable(transaction, &step);
}

bool CLongPedalChunkData::DeassociateStepUndoable(CEditTransaction* transaction, CLongPedalChunkData& pedal,
                                                  CLongPedalStepChunk& step)
{
    return pedal.DeassociateUndoable(transaction, &step);
}

// The field order must match WriteBody exactly. The step ids are only noted as pending here,
// because the steps are separate objects; Link connects them later.
void CLongPedalChunkData::Read(CEnfReadStream& stream)
{
    CDrawnSpanData::Read(stream);
    m_kind = stream.ReadU16();
    SetPositionWord(static_cast<int32_t>(stream.ReadU32()));
    m_height = stream.ReadI32();
    const int count = stream.ReadU16();
    // The end-of-stream test stops a count larger than the remaining data from adding ids that
    // were not there.
    for (int i = 0; i < count && !stream.AtEnd(); ++i)
        AddPendingMember(stream.ReadI32());
}

void CLongPedalChunkData::WriteBody(CEnfWriteStream& stream)
{
    CDrawnSpanData::WriteBody(stream);
    stream.WriteU16(static_cast<uint32_t>(m_kind) & 0xFFFF);
    stream.WriteU32(static_cast<uint32_t>(GetPositionWord()));
    stream.WriteI32(m_height);
    // The count is written in 16 bits, so the ids are capped to match: with 70000 steps, 65535 is
    // written and exactly that many ids follow. Otherwise a reader would take leftover ids for the
    // next field.
    const std::size_t count = std::min<std::size_t>(m_steps.size(), 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        stream.WriteI32(m_steps[i]->GetId());
}

void CLongPedalChunkData::Link(CScoreObject* object)
{
    if (!object || object->GetTag() != CLongPedalStepChunk::kTag) {
        CDrawnSpanData::Link(object);
        return;
    }
    auto* step = static_cast<CLongPedalStepChunk*>(object);
    // Both records must agree: the step has to name this pedal and the pedal has to list the step.
    // A step that already has data is left alone, which keeps it from having two owners.
    const std::vector<int32_t>& ids = GetPendingMembers();
    if (step->GetData() || step->GetPendingDataId() != GetId()
        || std::find(ids.begin(), ids.end(), step->GetId()) == ids.end())
        return;
    AddStep(step);
}

bool CLongPedalChunkData::UpdateHighlight()
{
    if (IsSelected()) {
        for (CLongPedalStepChunk* step : m_steps)
            step->Highlight();
        Highlight();
    }
    return IsHighlighted();
}

bool CLongPedalChunkData::DiscardIfIncomplete(RemovalList& removed)
{
    if (IsComplete())
        return false;
    // The lone step goes with the pedal.
    const std::vector<CLongPedalStepChunk*> steps = m_steps;
    for (CLongPedalStepChunk* step : steps) {
        RemoveStep(step);
        if (CMeasure* measure = step->GetMeasure())
            measure->RemoveChunk(step);
    }
    DisposeInto(&removed);
    return true;
}

void CLongPedalChunkData::DetachEnd(CLongChunkEnd* marker)
{
    // Found by address: a marker being destroyed is no longer a step.
    const auto found = std::find_if(m_steps.begin(), m_steps.end(),
                                    [marker](const CLongPedalStepChunk* step) { return step == marker; });
    if (found != m_steps.end())
        RemoveStep(*found);
}

bool CLongPedalChunkData::AssociateMember(CScoreObject* member)
{
    return member && member->GetTag() == CLongPedalStepChunk::kTag
           && AddStep(static_cast<CLongPedalStepChunk*>(member));
}

bool CLongPedalChunkData::DeassociateMember(CScoreObject* member)
{
    // Reports false for a step of another pedal, whereas RemoveStep would silently do nothing.
    if (!member || member->GetTag() != CLongPedalStepChunk::kTag)
        return false;
    auto* step = static_cast<CLongPedalStepChunk*>(member);
    if (std::find(m_steps.begin(), m_steps.end(), step) == m_steps.end())
        return false;
    RemoveStep(step);
    return true;
}

int32_t CLongPedalChunkData::GetTop() const
{
    return ClampToInt32(int64_t{GetPositionWord()} + m_height);
}

// Orders by system first and by x within a system, so a step at x 500 in system 1 comes before one
// at x 10 in system 2. Equal positions keep their earlier order. IsFirstStep, IsLastStep and the
// layout all depend on this order.
void CLongPedalChunkData::SortSteps()
{
    std::stable_sort(m_steps.begin(), m_steps.end(), [](const CLongPedalStepChunk* a, const CLongPedalStepChunk* b) {
        const int systemA = PedalSystemIndexOf(a);
        const int systemB = PedalSystemIndexOf(b);
        return systemA != systemB ? systemA < systemB : a->GetXPosition() < b->GetXPosition();
    });
}

// Refuses null, a step already in the list and a step that has any data, so a step belongs to one
// pedal at a time.
bool CLongPedalChunkData::AddStep(CLongPedalStepChunk* step)
{
    if (!step || step->GetData() || std::find(m_steps.begin(), m_steps.end(), step) != m_steps.end())
        return false;
    m_steps.push_back(step);
    SortSteps();
    step->SetData(this);
    return true;
}

// The pieces hold plain pointers to the steps too, so they are cleared of this one as well;
// otherwise drawing could reach a deleted step. The back pointer is reset last, and only if it
// still names this pedal.
void CLongPedalChunkData::RemoveStep(CLongPedalStepChunk* step)
{
    const auto found = std::find(m_steps.begin(), m_steps.end(), step);
    if (found == m_steps.end())
        return;
    m_steps.erase(found);
    for (CLongChunk* piece : GetPieces()) {
        auto& list = static_cast<CLongPedalChunk*>(piece)->m_steps;
        list.erase(std::remove(list.begin(), list.end(), step), list.end());
    }
    if (step->GetData() == this)
        step->SetData(nullptr);
}

bool CLongPedalChunkData::IsFirstStep(const CLongPedalStepChunk* step) const
{
    return !m_steps.empty() && m_steps.front() == step;
}

bool CLongPedalChunkData::IsLastStep(const CLongPedalStepChunk* step) const
{
    return !m_steps.empty() && m_steps.back() == step;
}

std::unique_ptr<CLongChunk> CLongPedalChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CLongPedalChunk>(SpanTag(kTag, span::kPieceMark), id, this);
}

void CLongPedalChunkData::RebuildMeasureChunks()
{
    // Steps may have moved since the last sort, and the front and back steps decide where the
    // pieces begin and end. An incomplete pedal passes null for both measures.
    SortSteps();
    const bool complete = IsComplete();
    RebuildPieces(complete ? m_steps.front()->GetMeasure() : nullptr,
                  complete ? m_steps.back()->GetMeasure() : nullptr);
    LayoutMeasureChunks();
}

void CLongPedalChunkData::LayoutMeasureChunks()
{
    if (GetPieces().empty() || !IsComplete())
        return;
    LayoutPieces(DrawXOf(*m_steps.front()), DrawXOf(*m_steps.back()));
    // Summed in 64 bits over the pieces, so gaps between systems do not count: pieces from 300 to
    // 700 and from 100 to 250 give 400 + 150 = 550.
    int64_t sum = 0;
    for (const CLongChunk* piece : GetPieces())
        sum += int64_t{piece->GetEndX()} - piece->GetStartX();
    SetTotalLength(sum);
    DistributeSteps();
}

void CLongPedalChunkData::DistributeSteps()
{
    SortSteps();
    const std::vector<CLongChunk*>& pieces = GetPieces();
    for (CLongChunk* piece : pieces)
        static_cast<CLongPedalChunk*>(piece)->m_steps.clear();
    // Steps and pieces both run in measure order: one walk over each.
    std::size_t at = 0;
    for (CLongPedalStepChunk* step : m_steps) {
        // The index stays on a matching piece, so several steps in one measure land in the same
        // piece. If a step's measure has no piece, the index reaches the end and the walk stops.
        while (at < pieces.size() && pieces[at]->GetMeasure() != step->GetMeasure())
            ++at;
        if (at == pieces.size())
            break;
        static_cast<CLongPedalChunk*>(pieces[at])->m_steps.push_back(step);
    }
}

// Removes the steps first and the pedal last, within one transaction bracket. The result is false
// only when recording the pedal's removal fails.
bool CLongPedalChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    const bool records = CEditTransaction::Records(transaction);
    if (transaction)
        transaction->Begin(kDeleteLabel);
    // The current position and height pass through the undoable setters while the pedal still
    // exists, ahead of the removal operation.
    if (records) {
        ChangePositionUndoable(transaction, GetPositionWord());
        ChangeMainValueUndoable(transaction, m_height);
    }
    while (!m_steps.empty()) {
        CLongPedalStepChunk* step = m_steps.front();
        DeassociateStepUndoable(transaction, *this, *step);
        // A step the transaction could not take out stops the walk.
        if (!m_steps.empty() && m_steps.front() == step)
            RemoveStep(step);
        // The base version suffices, as the step has already left the pedal.
        step->CMeasureChunk::DeleteUndoable(transaction, 0);
    }
    bool done = true;
    if (records)
        done = transaction->Record(std::make_unique<COpLongChunkDel>(*this));
    else
        DisposeInto(nullptr);
    // From here on only the parameter and locals are used, since the pedal may no longer exist.
    if (transaction)
        transaction->End();
    return done;
}

void CLongPedalChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                      int32_t xOffset)
{
    CLongChunkData* made =
        CreateLongChunkDataUndoable(transaction, target, kTag, NewSpanId(transaction, target), m_kind);
    auto* copy = made && made->GetTag() == kTag ? dynamic_cast<CLongPedalChunkData*>(made) : nullptr;
    if (!copy)
        return;
    copy->CopyPropertiesFrom(transaction, *this);
    const std::vector<CLongPedalStepChunk*> steps = m_steps;
    for (const CLongPedalStepChunk* step : steps) {
        const CSpanPlace place = MapMarkerForCopy(*step, map, xOffset);
        // A step that maps to no measure in the target is left out, so the copy can have fewer
        // steps than the source.
        if (place.measure)
            InsertStepUndoable(transaction, *place.measure, place.x, *copy);
    }
}

void CLongPedalChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    if (source.GetTag() != kTag)
        return;
    ChangePositionUndoable(transaction, source.GetPositionWord());
    // For a pedal the main value is its height, as the calls in ChangeBasePitch and DeleteUndoable
    // show.
    ChangeMainValueUndoable(transaction, source.GetMainValue());
}

void CLongPedalChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                       std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, GetTop(), frame.right, GetPositionWord(), originX, items);
}

// The order of the tests matters. With query flags 0x110 and tool 16534 the kind alone decides,
// and the 0x100 test is not reached; with 0x50 and the same tool the 0x40 test has already
// accepted. Flags 0x10010 with tool 0 pass at the last line.
bool CLongPedalChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    if (options & 1)
        return true;
    if ((queryFlags & 0x40) && (tool == 0 || tool == 16534 || tool == 16535))
        return true;
    if ((queryFlags & 0x10) && tool == 16534)
        return m_kind == kNotched;
    if (queryFlags & 0x100)
        return true;
    return (queryFlags & 0x10) && (queryFlags & 0x10000) && tool == 0;
}
