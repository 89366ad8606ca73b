// The undoable side of spanning symbols: value setters, member changes,
// dragging markers, deleting, copying and moving a symbol to its markers' staff.

#include <algorithm>
#include <cstdint>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/SpanOperations.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/symbols/LongChunk.h"

namespace {

constexpr int32_t kChangeChunkVisibilityLabel = 44115;

// Takes the id from the staff's own counter first and falls back on NewSpanId only when the staff
// has none; NewSpanId asks in the opposite order. The counter holds the last id given out, so a
// counter at 41 becomes 42 and 42 is the new id.
int32_t NextStaffId(CStaff& staff, CEditTransaction* transaction)
{
    int32_t* counter = staff.GetIdCounter();
    return counter ? ++*counter : NewSpanId(transaction, staff);
}

// Runs the operation through a recording transaction, or the direct change.
template <class Operation, class Direct>
bool RecordOr(CEditTransaction* transaction, std::unique_ptr<Operation> operation, Direct direct)
{
    // The caller has built the operation in either case; when nothing records it is dropped and
    // only the direct change runs. Record itself carries the operation out, so the change is made
    // once on both paths.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::move(operation));
    return direct();
}

// Creates the marker through the transaction, or directly.
bool CreateMarkerUndoable(CEditTransaction* transaction, CLongChunkData& data, CMeasure& measure,
                          Tag tag, int32_t id, int32_t x)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpLongChunkEndCreate>(data, measure, tag, id, x));
    return CreateLongChunkEnd(data, measure, tag, id, x) != nullptr;
}

} // namespace

// ------------------------------------------------------------ creating

int32_t NewSpanId(CEditTransaction* transaction, CStaff& staff)
{
    if (transaction && transaction->GetIdCounter())
        return transaction->NewObjectId();
    // Without a transaction counter the staff's is advanced, and 0 means that no id could be
    // drawn.
    int32_t* counter = staff.GetIdCounter();
    return counter ? ++*counter : 0;
}

CLongChunkData* CreateLongChunkDataUndoable(CEditTransaction* transaction, CStaff& staff, Tag dataTag,
                                            int32_t id, int32_t kind)
{
    if (!CEditTransaction::Records(transaction))
        return CreateLongChunkData(staff, dataTag, id, kind);
    if (!transaction->Record(std::make_unique<COpLongChunkCreate>(staff, dataTag, id, kind)))
        return nullptr;
    // The recorded operation made the object, so the only way to its pointer is a lookup by the id
    // it was given.
    return staff.FindLongChunkData(id);
}

CLongChunkData* CreateLongChunkUndoable(CEditTransaction* transaction, CStaff& staff, Tag dataTag,
                                        int32_t kind, CMeasure& startMeasure, int32_t startX,
                                        CMeasure& endMeasure, int32_t endX)
{
    CLongChunkData* data =
        CreateLongChunkDataUndoable(transaction, staff, dataTag, NewSpanId(transaction, staff), kind);
    if (!data)
        return nullptr;
    // The marker tags come from the data tag: slu- gives slu[ here and slu] below. Both markers
    // need the data object, which is why it is made first, and each draws an id of its own.
    CreateMarkerUndoable(transaction, *data, startMeasure, SpanTag(dataTag, span::kBeginMark),
                         NewSpanId(transaction, staff), startX);
    CreateMarkerUndoable(transaction, *data, endMeasure, SpanTag(dataTag, span::kEndMark),
                         NewSpanId(transaction, staff), endX);
    return data;
}

// ------------------------------------------------------------ values

bool CLongChunkData::SetHiddenUndoable(CEditTransaction* transaction, bool hidden)
{
    // A null transaction has no label to open. One that is there but does not record still gets
    // its Begin and End, with the direct change between them.
    if (!transaction) {
        SetHidden(hidden);
        return true;
    }
    transaction->Begin(kChangeChunkVisibilityLabel);
    const bool done = RecordOr(transaction, std::make_unique<COpHideLongChunk>(*this, hidden), [&] {
        SetHidden(hidden);
        return true;
    });
    transaction->End();
    return done;
}

void CLongChunkData::ChangePositionUndoable(CEditTransaction* transaction, int32_t word)
{
    RecordOr(transaction, std::make_unique<COpLongChunkBasePitchEx>(*this, word), [&] {
        SetPositionWord(word);
        return true;
    });
}

void CLongChunkData::ChangePropertyUndoable(CEditTransaction* transaction, int number, int32_t value)
{
    RecordOr(transaction, std::make_unique<COpLongChunkProperty>(*this, number, value), [&] {
        SetProperty(number, value);
        return true;
    });
}

void CLongChunkData::ChangeMainValueUndoable(CEditTransaction* transaction, int32_t value)
{
    ChangePropertyUndoable(transaction, 0, value);
}

void CLongChunkData::ChangeVoiceUndoable(CEditTransaction* transaction, int voice)
{
    RecordOr(transaction, std::make_unique<COpLongChunkVoice>(*this, voice), [&] {
        SetVoice(voice);
        // The base rebuild also runs CollectCoveredStems and UpdateMidiTwin, so what a kind
        // derives from its voice is renewed along with the pieces.
        RebuildMeasureChunks();
        return true;
    });
}

void CLongChunkData::SetTextUndoable(CEditTransaction* transaction, const std::string& text)
{
    RecordOr(transaction, std::make_unique<COpLongChunkUncommonName>(*this, text), [&] {
        SetText(text);
        return true;
    });
}

bool CLongChunkData::AssociateUndoable(CEditTransaction* transaction, CScoreObject* member)
{
    // The check has to come before RecordOr, because building the operation dereferences the
    // member even when nothing records.
    if (!member)
        return false;
    return RecordOr(transaction, std::make_unique<COpLongChunkAssociate>(*this, *member),
                    [&] { return AssociateMember(member); });
}

bool CLongChunkData::DeassociateUndoable(CEditTransaction* transaction, CScoreObject* member)
{
    if (!member)
        return false;
    return RecordOr(transaction, std::make_unique<COpLongChunkDeassociate>(*this, *member),
                    [&] { return DeassociateMember(member); });
}

int CLongChunkData::RefreshMidiTrack()
{
    // Staff, track and part may each be absent; the first null in the chain ends in the answer 0.
    CMidiTrack* track = m_staff ? m_staff->GetMidiTrack() : nullptr;
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (!part)
        return 0;
    part->FlushRegenerationQueue(true);
    return 1;
}

// ------------------------------------------------------------ deleting

void CLongChunkData::RecordRestoringValues(CEditTransaction* transaction)
{
    // A voice of -1 already stands for every voice, so there is nothing to bring back.
    if (GetVoice() != -1)
        ChangeVoiceUndoable(transaction, -1);
    // This opens and closes a label of its own inside the one DeleteSymbolUndoable has already
    // begun, so Begin and End must stay paired at both levels.
    SetHiddenUndoable(transaction, false);
    // The word is set to the value it already has: going forward nothing changes, but undo then
    // has an operation that puts the word back on the re-created object.
    if (HasPositionWord())
        ChangePositionUndoable(transaction, GetPositionWord());
    if (HasText())
        SetTextUndoable(transaction, {});
}

bool CLongChunkData::DeleteSymbolUndoable(CEditTransaction* transaction, int32_t labelId)
{
    const bool records = CEditTransaction::Records(transaction);
    if (transaction)
        transaction->Begin(labelId);
    // Undo runs backwards, so values recorded before the deletions are restored after the object
    // and its markers exist again. Recorded later, they would address a symbol that is already
    // deleted.
    if (records)
        RecordRestoringValues(transaction);
    // The markers go before the data object they refer to. Each slot is read in its own pass, and
    // an empty one is skipped, so an incomplete symbol can be deleted too.
    for (const bool begin : {true, false}) {
        CLongChunkEnd* marker = begin ? m_begin : m_end;
        if (!marker)
            continue;
        if (records)
            transaction->Record(std::make_unique<COpLongChunkEndDel>(*marker));
        else
            DeleteMeasureChunk(*marker);
    }
    bool done = true;
    // From here on only the parameter and the locals may be used, since either branch can destroy
    // this object.
    if (records)
        done = transaction->Record(std::make_unique<COpLongChunkDel>(*this));
    else
        DisposeInto(nullptr);
    // The object may be gone here.
    if (transaction)
        transaction->End();
    return done;
}

// ------------------------------------------------------------ staff moves and copies

CSpanPlace MapMarkerForCopy(const CLongChunkEnd& marker, const ISpanMeasureMap& map, int32_t xOffset)
{
    if (!marker.GetMeasure())
        return {};
    CMeasure* measure = map.MapMeasure(*marker.GetMeasure(), marker.GetXPosition());
    // The sum is formed in 64 bits so that a large offset cannot overflow; it is clamped to 32
    // bits on return.
    int64_t x = int64_t{marker.GetXPosition()} + xOffset;
    // With a width of 32768, a marker at 30000 shifted by 40000 stands at 70000 and is carried two
    // measures on, to 4464. An x exactly at the width stays in its measure, and a negative x is
    // not carried back.
    while (measure && x > kMeasureWidthUnits) {
        CMeasure* next = measure->GetNextSystemMeasure();
        if (!next)
            break;
        measure = next;
        x -= kMeasureWidthUnits;
    }
    return {measure, ClampToInt32(x)};
}

void CLongChunkData::FixStaffUndoable(CEditTransaction* transaction)
{
    if (!m_begin || !m_end || !m_begin->GetMeasure() || !m_end->GetMeasure())
        return;
    CStaff* staff = m_begin->GetMeasure()->GetStaff();
    if (staff && staff == m_end->GetMeasure()->GetStaff()) {
        // The symbol already belongs to the staff of its markers, so it must not reach the
        // deletion at the end.
        if (staff == m_staff)
            return;
        CLongChunkData* copy = CreateLongChunkDataUndoable(transaction, *staff, GetTag(),
                                                           NextStaffId(*staff, transaction), GetKind());
        if (copy) {
            CreateMarkerUndoable(transaction, *copy, *m_begin->GetMeasure(), m_begin->GetTag(),
                                 NextStaffId(*staff, transaction), m_begin->GetXPosition());
            CreateMarkerUndoable(transaction, *copy, *m_end->GetMeasure(), m_end->GetTag(),
                                 NextStaffId(*staff, transaction), m_end->GetXPosition());
            // The properties are read from this object, so the copying has to precede the deletion
            // below.
            copy->CopyPropertiesFrom(transaction, *this);
        }
    }
    // Reached after the copy was made and also when the markers lie on two staves. It comes last
    // because the object may be gone afterwards.
    DeleteUndoable(transaction);
}

CLongChunkData* CLongChunkData::CopyWithMarkersToStaff(CStaff& target, CEditTransaction* transaction,
                                                       const ISpanMeasureMap& map, int32_t xOffset)
{
    CLongChunkData* copy =
        CreateLongChunkDataUndoable(transaction, target, GetTag(), NewSpanId(transaction, target), GetKind());
    if (!copy || !m_begin || !m_end || !m_begin->GetMeasure() || !m_end->GetMeasure())
        return copy;
    const CSpanPlace begin = MapMarkerForCopy(*m_begin, map, xOffset);
    const CSpanPlace end = MapMarkerForCopy(*m_end, map, xOffset);
    if (!begin.measure || !end.measure)
        return copy;
    // Two source measures can map to one target measure. A begin at 30000 and an end at 2000 of
    // the following measure would then be reversed, so the end goes to the right edge instead.
    const int32_t endX = begin.measure == end.measure && end.x < begin.x ? kMeasureWidthUnits : end.x;
    CreateMarkerUndoable(transaction, *copy, *begin.measure, m_begin->GetTag(),
                         NextStaffId(target, transaction), begin.x);
    CreateMarkerUndoable(transaction, *copy, *end.measure, m_end->GetTag(),
                         NextStaffId(target, transaction), endX);
    copy->CopyPropertiesFrom(transaction, *this);
    return copy;
}

// ------------------------------------------------------------ dragging markers

void CLongChunkEnd::MoveUndoable(const std::vector<CMeasure*>& line, int32_t position,
                                 CEditTransaction* transaction)
{
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    // An empty line sets no bounds: both flags stay false and only the staff's own first and last
    // measures stop the marker.
    const bool firstOfLine = !line.empty() && line.front() == measure;
    const bool lastOfLine = !line.empty() && line.back() == measure;
    // One measure at most per call, and never off the page line.
    if (position < 0) {
        CMeasure* previous = firstOfLine ? nullptr : measure->GetPreviousSystemMeasure();
        if (previous) {
            ChangeMeasureUndoable(transaction, previous);
            if (!previous->IsShown())
                previous->SetVisibleUndoable(transaction, true);
            // The mask wraps a negative position into the previous measure: -100 becomes 32668. A
            // pointer further out, at -40000, gives 25536 and still moves one measure only.
            position &= 0x7FFF;
        } else {
            position = 0;
        }
    } else if (position > kMeasureWidthUnits) {
        CMeasure* next = lastOfLine ? nullptr : measure->GetNextSystemMeasure();
        if (next) {
            ChangeMeasureUndoable(transaction, next);
            if (!next->IsShown())
                next->SetVisibleUndoable(transaction, true);
            // Brings the position into 1 to 32768: 33000 becomes 232, 70000 becomes 4464, and
            // 65536 becomes 32768, the right edge. Subtracting the extra 1 inside the mask is what
            // keeps that last case from turning into 0.
            position = position - kMeasureWidthUnits - ((position - (kMeasureWidthUnits + 1)) & ~0x7FFF);
        } else {
            position = kMeasureWidthUnits;
        }
    }
    // The begin stays before the end within one measure.
    if (m_data) {
        // The comparison uses the measure the marker has now, after a possible change above. With
        // the end at 5000, a begin dragged to 6000 lands on 4999; an end dragged before the begin
        // lands one unit after it. The 64-bit step keeps the extreme positions from overflowing.
        const CLongChunkEnd* begin = m_data->GetBegin();
        const CLongChunkEnd* end = m_data->GetEnd();
        if (begin == this && end && end->GetMeasure() == GetMeasure() && end->GetXPosition() < position)
            position = static_cast<int32_t>(std::max<int64_t>(int64_t{end->GetXPosition()} - 1, INT32_MIN));
        else if (end == this && begin && begin->GetMeasure() == GetMeasure()
                 && position < begin->GetXPosition())
            position = static_cast<int32_t>(std::min<int64_t>(int64_t{begin->GetXPosition()} + 1, INT32_MAX));
    }
    CMeasureChunk::MoveUndoable(transaction, position);
    // The hook comes after the move, so the data object sees the marker's final measure and
    // position.
    if (m_data)
        m_data->OnEndMovedUndoable(transaction);
}

void CLongChunkEnd::DragTo(int32_t x, const std::vector<CMeasure*>& line,
                           CEditTransaction* transaction)
{
    CMeasure* measure = GetMeasure();
    if (!measure || (!line.empty() && std::find(line.begin(), line.end(), measure) == line.end()))
        return;
    // The converted position may lie outside the measure; MoveUndoable turns that into a step to
    // the neighbour or a stop at the edge.
    MoveUndoable(line, PointerToPosition(x), transaction);
    if (m_data)
        m_data->RebuildAndLayout();
}

// ------------------------------------------------------------ holding the rebuild

void CLongChunkData::RebuildAndLayout()
{
    // Several requests during a hold leave one flag, so they cost a single rebuild later.
    if (m_rebuildHolds > 0) {
        m_rebuildDeferred = true;
        return;
    }
    m_rebuildDeferred = false;
    RebuildMeasureChunks();
    LayoutMeasureChunks();
}

void CLongChunkData::ReleaseRebuilding()
{
    // With two holds the first release only lowers the count to 1; the second reaches 0 and runs
    // the deferred rebuild. A release without a hold changes nothing.
    if (m_rebuildHolds > 0 && --m_rebuildHolds == 0 && m_rebuildDeferred)
        RebuildAndLayout();
}

void CLongChunkData::ResumeRebuilding()
{
    // The count must be 0 before the call, or RebuildAndLayout would merely defer again.
    m_rebuildHolds = 0;
    if (m_rebuildDeferred)
        RebuildAndLayout();
}
