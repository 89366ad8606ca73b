/*
 * Keeps the shape, ends and membership of slurs and ties, and turns them into curves piece by
 * piece, one piece per measure. A span's data object owns four points: two ends with absolute
 * heights and two controls stored as offsets from their ends. Slurs are shaped by dragging or
 * placement and track the stems they cover, while ties derive their shape from their two heads.
 * Setters that end in Undoable record an operation when the transaction records and the span has a
 * staff, and otherwise change the value directly. The operations at the end find their span again
 * through staff and id.
 */
#include "score/symbols/SlurTie.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>

#include "midi/MarkingSync.h"
#include "score/edit/EditTransaction.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kNormalizedControl = 768;
// Ends further apart in height than this get the three-quarter rule.
constexpr int32_t kCloseEnds = 767;
constexpr int32_t kFlatControl = 375;
// A control point dragged closer than a step to its end snaps to one step.
constexpr int32_t kMinControlOffset = 256;
// The covered notes' extent is cleared by two steps.
constexpr int32_t kPlacementClearance = 512;
constexpr int32_t kSlurHandleKind = 3;

// Tool flags of the editing controller that a slur piece answers.
constexpr uint32_t kToolRemoves = 0x40;
constexpr uint32_t kToolAccidentalLayer = 0x100;
constexpr uint32_t kToolBelowLayer = 0x400;
constexpr uint32_t kToolAny = 0x100000;
constexpr uint32_t kToolInserts = 0x10;
constexpr uint32_t kToolSelect = 0x10000;

// Inset of a tie end from its head, in line spacings.
constexpr double kNormalSideInset = 0.2;
constexpr double kOtherSideInset = 1.2;

bool IsTie(const CLongChunkData* data)
{
    return data && data->GetTag() == CTieChunkData::kTag;
}

// Answers null for a null link and for a link to another kind of span, so callers can walk links
// without testing the tag.
const CTieChunkData* AsTie(const CLongChunkData* data)
{
    return IsTie(data) ? dynamic_cast<const CTieChunkData*>(data) : nullptr;
}

// The note link a tie slot stands for: the first head's tie out, the second's tie in.
int LinkOfSlot(int index)
{
    return index == 0 ? CNoteChunk::kTieOut : CNoteChunk::kTieIn;
}

CMeasure* MeasureOf(const CNoteChunk* note)
{
    return note && note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
}

// Whether the walk through next-system measures from first reaches last.
bool Precedes(const CMeasure* first, const CMeasure* last)
{
    // A measure precedes itself, so a span within one bar passes. A null first or last answers
    // false.
    for (const CMeasure* measure = first; measure; measure = measure->GetNextSystemMeasure())
        if (measure == last)
            return true;
    return false;
}

// Bounds all four points, controls included, so the box may be taller than the ends alone. Heights
// grow upwards, which is why the top takes the largest y. A right edge left of the left one gives
// a box of no width.
void AddRect(CChunk& chunk, CChunkRect::Pool& pool, int32_t left, int32_t right,
             const std::array<ArcPoint, 4>& curve, int32_t originX, std::vector<int32_t>& items)
{
    int32_t top = curve[0].y, bottom = curve[0].y;
    for (const ArcPoint& point : curve) {
        top = std::max(top, point.y);
        bottom = std::min(bottom, point.y);
    }
    const int32_t index = pool.Take();
    pool[index].Set(&chunk, left, top, std::max(left, right), bottom, originX);
    chunk.AddDisplayItem(&pool, index);
    items.push_back(index);
}

} // namespace

// ------------------------------------------------------------ CArcChunkData

CArcChunkData::CArcChunkData(Tag tag, int32_t id) : CLongChunkData(tag, id)
{
    m_points[kFirstControl] = kDefaultControl;
    m_points[kSecondControl] = kDefaultControl;
}

void CArcChunkData::Read(CEnfReadStream& stream)
{
    CLongChunkData::Read(stream);
    // Four x, y pairs in index order, just as WriteBody puts them out; a change to one side alone
    // would shift whatever is read next.
    for (ArcPoint& point : m_points) {
        point.x = stream.ReadI32();
        point.y = stream.ReadI32();
    }
}

void CArcChunkData::WriteBody(CEnfWriteStream& stream)
{
    CLongChunkData::WriteBody(stream);
    for (const ArcPoint& point : m_points) {
        stream.WriteI32(point.x);
        stream.WriteI32(point.y);
    }
}

const ArcPoint& CArcChunkData::GetPoint(int index) const
{
    // An index outside the four points gets a shared default point, so the returned reference
    // stays valid in that case too.
    static const ArcPoint kNone;
    return index >= 0 && index < kPointCount ? m_points[static_cast<std::size_t>(index)] : kNone;
}

void CArcChunkData::SetPoint(int index, const ArcPoint& point)
{
    if (index >= 0 && index < kPointCount)
        m_points[static_cast<std::size_t>(index)] = point;
}

int32_t CArcChunkData::GetEndHeight(bool atStart) const
{
    return GetPoint(atStart ? kStartPoint : kEndPoint).y;
}

void CArcChunkData::SetPointUndoable(CEditTransaction* transaction, int index, const ArcPoint& point)
{
    if (index < 0 || index >= kPointCount)
        return;
    // The operation reaches the arc through its staff, so an arc not yet on a staff is changed
    // directly even while recording.
    if (CEditTransaction::Records(transaction) && GetStaff())
        transaction->Record(std::make_unique<COpArcChangePoint>(*this, index, point));
    else
        SetPoint(index, point);
}

void CArcChunkData::SetEndHeightUndoable(CEditTransaction* transaction, bool atStart, int32_t height)
{
    const int index = atStart ? kStartPoint : kEndPoint;
    // Only the height changes; the stored x of the end is passed through.
    SetPointUndoable(transaction, index, {GetPoint(index).x, height});
}

void CArcChunkData::SetDirectionUndoable(CEditTransaction* transaction, bool upwards)
{
    for (const int index : {kFirstControl, kSecondControl}) {
        const ArcPoint point = GetPoint(index);
        // The smallest 32-bit value has no positive counterpart, so it is replaced by the largest
        // one before the sign is set. A control of -300 becomes 300 upwards and stays -300
        // downwards.
        const int32_t size = point.y == std::numeric_limits<int32_t>::min()
                                 ? std::numeric_limits<int32_t>::max()
                                 : std::abs(point.y);
        SetPointUndoable(transaction, index, {point.x, upwards ? size : -size});
    }
}

// Recomputes the control heights from the height difference of the ends and leaves the control x
// values alone. The sign of the first control picks the bend, and zero counts as upwards; both
// ends must therefore be set before the call.
void CArcChunkData::NormalizeShapeUndoable(CEditTransaction* transaction)
{
    const int64_t start = GetEndHeight(true);
    const int64_t end = GetEndHeight(false);
    ArcPoint first = GetPoint(kFirstControl);
    ArcPoint second = GetPoint(kSecondControl);
    // Ends that are nearly level get the same offset at both controls, each keeping its own sign.
    if (std::llabs(start - end) <= kCloseEnds) {
        first.y = first.y < 0 ? -kNormalizedControl : kNormalizedControl;
        second.y = second.y < 0 ? -kNormalizedControl : kNormalizedControl;
    } else if (first.y >= 0) {
        // Bending upwards: the lower end takes the larger offset.
        if (end < start) {
            // With start 2000 and end 0 the second control gets 1500 and the first 375, so the
            // curve passes heights 2375 and 1500 on its way down. The larger offset at the lower
            // end keeps the arc bent upwards.
            second.y = ClampToInt32((start - end) * 3 / 4);
            first.y = kFlatControl;
        } else {
            first.y = ClampToInt32((end - start) * 3 / 4);
            second.y = kFlatControl;
        }
    } else if (end < start) {
        // Mirrored for a downward bend: the higher end takes the larger offset. Start 2000 and end
        // 0 give -1500 at the start and -375 at the end.
        first.y = ClampToInt32((end - start) * 3 / 4);
        second.y = -kFlatControl;
    } else {
        second.y = ClampToInt32((start - end) * 3 / 4);
        first.y = -kFlatControl;
    }
    SetPointUndoable(transaction, kFirstControl, first);
    SetPointUndoable(transaction, kSecondControl, second);
}

// Sets each point to the value it already has. While recording this leaves operations that hold
// the current shape, which the RecordRestoringValues methods use before a span goes away.
void CArcChunkData::RecordShapeUndoable(CEditTransaction* transaction)
{
    for (int index = 0; index < kPointCount; ++index)
        SetPointUndoable(transaction, index, GetPoint(index));
}

// ------------------------------------------------------------ CSlurChunk

CSlurChunk::CSlurChunk(int32_t id, CSlurChunkData* slur) : CArcChunk(kTag, id, slur) {}

CSlurChunkData* CSlurChunk::GetSlur() const
{
    return static_cast<CSlurChunkData*>(GetData());
}

int CSlurChunk::GetVoice() const
{
    return GetSlur() ? GetSlur()->GetVoice() : -1;
}

// The piece's extent widened by the slur's own offsets at its two ends. The sums are made in 64
// bits and clamped, so extreme stored positions cannot overflow.
std::pair<int32_t, int32_t> CSlurChunk::FrameFrom(int32_t originX) const
{
    const int64_t left = int64_t{originX} + GetStartX() + GetFirstStartOffset(GetSpace());
    const int64_t right = int64_t{originX} + GetEndX() + GetLastEndOffset(GetSpace());
    return {ClampToInt32(left), ClampToInt32(right)};
}

std::array<ArcPoint, 4> CSlurChunk::ComputeCurve(int32_t left, int32_t right, bool adjust) const
{
    const CSlurChunkData* slur = GetSlur();
    if (!slur)
        return {};
    const int32_t space = GetSpace();
    // Reaches back over the earlier pieces and forward over the later ones, so the ends are those
    // of the whole slur and not of this piece.
    int64_t sx = int64_t{left} - GetLengthBefore();
    int64_t ex = int64_t{right} + GetLengthAfter();
    // Every piece lays out the same curve: the first piece's frame starts
    // the start offset before the begin marker and the last piece's ends the
    // end offset after the end marker, so the others extend by them.
    if (adjust && !IsFirst())
        sx += slur->GetStartOffset(space);
    if (adjust && !IsLast())
        ex += slur->GetEndOffset(space);
    const ArcPoint first = slur->GetPoint(CArcChunkData::kFirstControl);
    const ArcPoint second = slur->GetPoint(CArcChunkData::kSecondControl);
    const int64_t sy = slur->GetEndHeight(true);
    const int64_t ey = slur->GetEndHeight(false);
    // The first control's x runs rightwards from the start and the second's leftwards from the
    // end, which is why one is added and the other subtracted.
    int64_t ax = sx + first.x;
    int64_t bx = ex - second.x;
    if (adjust) {
        // Controls that have crossed meet halfway: from 0 to 100 with both offsets 70 they would
        // lie at 70 and 30, so both move to 50. The clamps below then keep them between the ends.
        if (bx < ax)
            ax = bx = (ax + bx) / 2;
        ax = std::max(ax, sx);
        bx = std::max(bx, sx);
        ex = std::max(ex, sx);
        sx = std::min(sx, ex);
        ax = std::min(ax, ex);
        bx = std::min(bx, ex);
    }
    return {ArcPoint{ClampToInt32(sx), ClampToInt32(sy)}, ArcPoint{ClampToInt32(ax), ClampToInt32(sy + first.y)},
            ArcPoint{ClampToInt32(bx), ClampToInt32(ey + second.y)}, ArcPoint{ClampToInt32(ex), ClampToInt32(ey)}};
}

void CSlurChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    const CSlurChunkData* slur = GetSlur();
    if (!slur)
        return;
    const std::array<ArcPoint, 4> curve = ComputeCurve(frame.left, frame.right, false);
    const int32_t space = GetSpace();
    // The handle number is both the index into the curve and the offset from kFirstHandleCode;
    // ChangeBasePitch undoes that sum to find which point is dragged.
    const auto handle = [&](int number, int32_t offset) {
        const int32_t index = pool.Take();
        const ArcPoint& at = curve[static_cast<std::size_t>(number)];
        pool[index].Set(at.x, at.y, kSlurHandleKind, this, 0);
        pool[index].SetHandleCode(kFirstHandleCode + number);
        pool[index].SetOffset(offset);
        pool[index].SetFlags(CChunkItem::kDraggable);
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // The start handles keep how far the begin marker lies right of them,
    // the end handles how far the end marker lies left of them.
    if (IsFirst()) {
        handle(0, -slur->GetStartOffset(space));
        handle(1, -slur->GetStartOffset(space));
    }
    if (IsLast()) {
        handle(2, slur->GetEndOffset(space));
        handle(3, slur->GetEndOffset(space));
    }
}

void CSlurChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t,
                                std::vector<int32_t>& items)
{
    if (!GetSlur())
        return;
    const auto [left, right] = FrameFrom(originX);
    AddRect(*this, pool, left, right, ComputeCurve(left, right, false), originX, items);
}

void CSlurChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                 CEditTransaction* transaction)
{
    CSlurChunkData* slur = GetSlur();
    // Codes outside the four handles leave the slur as it is.
    const int number = drag.kind - kFirstHandleCode;
    if (!slur || number < 0 || number > 3)
        return;
    // The handles where they stand now, in the piece's system.
    const auto [left, right] = FrameFrom(0);
    const std::array<ArcPoint, 4> curve = ComputeCurve(left, right, false);
    const int32_t space = GetSpace();
    // The offset is kept at least a step away from the end's height: a drag 300 above gives 300,
    // 100 above gives 256, and level or 10 below gives -256. The control therefore never lands
    // level with its end.
    const auto controlOffset = [&](int32_t height) {
        const int64_t difference = int64_t{value} - height;
        if (std::llabs(difference) > kMinControlOffset - 1)
            return ClampToInt32(difference);
        return difference <= 0 ? -kMinControlOffset : kMinControlOffset;
    };
    switch (number) {
    case 0: {
        slur->SetEndHeightUndoable(transaction, true, value);
        // The handle stands at the marker plus the start offset, so the offset is taken off again
        // to find the marker. With spacing 16 the offset is -9 and the marker goes 9 to the right
        // of the handle.
        if (CLongChunkEnd* begin = slur->GetBegin())
            begin->DragTo(ClampToInt32(int64_t{x} - slur->GetStartOffset(space)), drag.measures, transaction);
        break;
    }
    case 1: {
        const int64_t moved = int64_t{x} - curve[0].x;
        // The control may not pass to the left of its end, so a drag beyond it stores 0.
        slur->SetPointUndoable(transaction, CArcChunkData::kFirstControl,
                               {ClampToInt32(std::max<int64_t>(0, moved)), controlOffset(curve[0].y)});
        break;
    }
    case 2: {
        // Measured leftwards from the end, matching how ComputeCurve subtracts this x.
        const int64_t moved = int64_t{curve[3].x} - x;
        slur->SetPointUndoable(transaction, CArcChunkData::kSecondControl,
                               {ClampToInt32(std::max<int64_t>(0, moved)), controlOffset(curve[3].y)});
        break;
    }
    default: {
        slur->SetEndHeightUndoable(transaction, false, value);
        if (CLongChunkEnd* end = slur->GetEnd())
            end->DragTo(ClampToInt32(int64_t{x} - slur->GetEndOffset(space)), drag.measures, transaction);
        break;
    }
    }
}

bool CSlurChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    if (options & 1)
        return true;
    if ((queryFlags & kToolRemoves) && (tool == kToolCommand || tool == 0))
        return true;
    if (queryFlags & (kToolAccidentalLayer | kToolBelowLayer | kToolAny))
        return true;
    return (queryFlags & kToolInserts) && (queryFlags & kToolSelect) && tool == 0;
}

// ------------------------------------------------------------ CTieChunk

CTieChunk::CTieChunk(int32_t id, CTieChunkData* tie) : CArcChunk(kTag, id, tie) {}

CTieChunkData* CTieChunk::GetTie() const
{
    return static_cast<CTieChunkData*>(GetData());
}

int CTieChunk::GetVoice() const
{
    return GetTie() ? GetTie()->GetVoice() : -1;
}

// Works out the part of the tie that lies on this item's page line, so each piece on the line
// arrives at the same arc. Answers default points when the tie, the measure or this piece's place
// among the pieces is missing.
std::array<ArcPoint, 4> CTieChunk::ComputeLineCurve(CChunkRect& item) const
{
    const CTieChunkData* tie = GetTie();
    const CMeasure* measure = GetMeasure();
    if (!tie || !measure)
        return {};
    const std::vector<CLongChunk*>& pieces = tie->GetPieces();
    const auto self = std::find(pieces.begin(), pieces.end(), this);
    if (self == pieces.end())
        return {};
    const std::size_t at = static_cast<std::size_t>(self - pieces.begin());
    // The pieces on the same page line are those whose items join this one's
    // without a gap; their widths are the arc's length before and after here.
    if (item.LengthBefore() < 0 || item.LengthAfter() < 0) {
        int64_t before = 0;
        const CChunkRect* joined = &item;
        // Steps back from this piece until an item is missing or does not touch the next. For
        // pieces 100, 80 and 60 wide on one line, the middle one finds 100 before and 60 after.
        for (std::size_t i = at; i-- > 0;) {
            const CChunkRect* rect = pieces[i]->GetFirstDisplayItem();
            if (!rect || rect->Right() != joined->Left())
                break;
            before += int64_t{rect->Right()} - rect->Left();
            joined = rect;
        }
        int64_t after = 0;
        joined = &item;
        for (std::size_t i = at + 1; i < pieces.size(); ++i) {
            const CChunkRect* rect = pieces[i]->GetFirstDisplayItem();
            if (!rect || rect->Left() != joined->Right())
                break;
            after += int64_t{rect->Right()} - rect->Left();
            joined = rect;
        }
        item.SetLengths(ClampToInt32(before), ClampToInt32(after));
    }
    int64_t before = item.LengthBefore();
    const int64_t after = item.LengthAfter();
    // An arc that runs on from the previous line starts open just before the
    // music of this line; one that runs on to the next line ends open at its end.
    const bool openStart = before == 0 && !IsFirst();
    const bool openEnd = after == 0 && !IsLast();
    // This usually makes before negative, which moves the start right. With spacing 16 and content
    // at 40 it is 8 - 40 = -32, so the arc begins 32 into the frame, 8 ahead of the music, and the
    // length shrinks by the same 32.
    if (openStart)
        before = measure->GetDisplayLineSpacing() / 2 - int64_t{measure->GetContentLeft()};
    const int32_t space = GetSpace();
    const int64_t frameLeft = int64_t{item.ReferenceX()} + GetStartX();
    const int64_t frameRight = int64_t{item.ReferenceX()} + GetEndX();
    const int64_t length = int64_t{item.Right()} - item.Left() + before + after;
    const int64_t third = length / 3;
    // Taken from the length on this line, not from the whole tie, so each half of a broken tie
    // gets a height that suits its own width.
    int64_t height = CTieChunkData::GetCurveHeight(space, ClampToInt32(length));
    if (tie->IsBelow())
        height = -height;
    int64_t sx = frameLeft - before;
    // The inset makes room beside a head; an open start has no head on this line and goes without.
    if (!openStart)
        sx += static_cast<int64_t>(space * tie->GetStartInset());
    int64_t ex = frameRight + after;
    if (!openEnd)
        ex -= static_cast<int64_t>(space * tie->GetEndInset());
    const int64_t sy = tie->GetEndHeight(true);
    const int64_t ey = tie->GetEndHeight(false);
    int64_t ax = sx + third;
    int64_t bx = ex - third;
    // The insets shorten the arc but not the third, so on a very short tie the controls could
    // cross. They then share the middle.
    if (bx < ax)
        ax = bx = (sx + ex) / 2;
    return {ArcPoint{ClampToInt32(sx), ClampToInt32(sy)}, ArcPoint{ClampToInt32(ax), ClampToInt32(sy + height)},
            ArcPoint{ClampToInt32(bx), ClampToInt32(ey + height)}, ArcPoint{ClampToInt32(ex), ClampToInt32(ey)}};
}

void CTieChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t,
                               std::vector<int32_t>& items)
{
    CTieChunkData* tie = GetTie();
    if (!tie)
        return;
    const int32_t left = ClampToInt32(int64_t{originX} + GetStartX());
    const int32_t right = ClampToInt32(int64_t{originX} + GetEndX());
    std::array<ArcPoint, 4> curve;
    for (int i = 0; i < CArcChunkData::kPointCount; ++i)
        curve[static_cast<std::size_t>(i)] = tie->GetPoint(i);
    // The stored control heights are offsets from their ends; AddRect needs absolute heights. The
    // x values stay as stored because AddRect takes the sides from left and right.
    curve[1].y = ClampToInt32(int64_t{curve[0].y} + curve[1].y);
    curve[2].y = ClampToInt32(int64_t{curve[3].y} + curve[2].y);
    AddRect(*this, pool, left, right, curve, originX, items);
    // The per-line lengths follow the new items at the next drawing.
    pool[items.back()].SetLengths(-1, -1);
}

// ------------------------------------------------------------ CSlurChunkData

CSlurChunkData::CSlurChunkData(int32_t id) : CArcChunkData(kTag, id)
{
    SetPoint(kStartPoint, {0, kDefaultHeight});
    SetPoint(kEndPoint, {0, kDefaultHeight});
    SetPoint(kFirstControl, kDefaultSlurControl);
    SetPoint(kSecondControl, kDefaultSlurControl);
}

CSlurChunkData::~CSlurChunkData()
{
    // Covered stems have been told about this slur through JoinSlur, so they must leave it before
    // it is gone.
    ReleaseCoveredStems();
}

// Answers null when the begin measure has no staff or no slur came out of the creation.
CSlurChunkData* CSlurChunkData::CreateSlurUndoable(CEditTransaction* transaction,
                                                   CMeasure& beginMeasure, int32_t beginX,
                                                   CMeasure& endMeasure, int32_t endX)
{
    CStaff* staff = beginMeasure.GetStaff();
    if (!staff)
        return nullptr;
    CLongChunkData* data = CreateLongChunkUndoable(transaction, *staff, kTag, 0, beginMeasure,
                                                   beginX, endMeasure, endX);
    auto* slur = data && data->GetTag() == kTag ? dynamic_cast<CSlurChunkData*>(data) : nullptr;
    if (!slur)
        return nullptr;
    // The measure's model setting supplies the extension as a packed byte. It is unpacked into its
    // seven-bit value and its switch, and a change is made only when it differs from what the new
    // slur already has.
    const auto word = static_cast<uint8_t>(beginMeasure.GetModelSetting(kExtendSetting));
    if (word != slur->GetExtendByte())
        slur->ChangeExtendUndoable(transaction, word & 0x7F, (word & kExtendOffBit) == 0);
    return slur;
}

void CSlurChunkData::Read(CEnfReadStream& stream)
{
    CArcChunkData::Read(stream);
    // Heights stored without placement bits belong to the slur's own staff.
    for (const int index : {kStartPoint, kEndPoint}) {
        const ArcPoint point = GetPoint(index);
        SetPoint(index, {point.x, NormalisePositionWord(point.y)});
    }
    const int voice = stream.ReadI8();
    // The voice picks a voice slot: anything outside the four slots and
    // "every voice" covers no voice.
    m_voice = voice >= -1 && voice < CVerticalEventChunk::kSlotCount ? voice : kNoVoice;
    m_extend = stream.ReadU8();
    m_storedFlag = stream.ReadU8() != 0;
}

void CSlurChunkData::WriteBody(CEnfWriteStream& stream)
{
    CArcChunkData::WriteBody(stream);
    // A voice outside -1 and the slots is written as kNoVoiceByte. Voice -1, which covers every
    // slot, goes out as 255 after the casts.
    const bool known = m_voice >= -1 && m_voice < CVerticalEventChunk::kSlotCount;
    stream.WriteU8(static_cast<uint8_t>(known ? static_cast<int8_t>(m_voice) : kNoVoiceByte));
    stream.WriteU8(m_extend);
    stream.WriteFlag(m_storedFlag);
}

int32_t CSlurChunkData::GetStartOffset(int32_t space) const
{
    // Half a head width to the left: spacing 16 gives a head width of 18 and an offset of -9.
    return -((9 * space / 8) / 2);
}

int32_t CSlurChunkData::GetEndOffset(int32_t space) const
{
    // A quarter of a head width to the right: spacing 16 gives 18 / 4 = 4.
    return (9 * space / 8) / 4;
}

std::unique_ptr<CLongChunk> CSlurChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CSlurChunk>(id, this);
}

// Rebuilds the list from the columns between the two markers. The old stems are released first, so
// without both markers in measures, or with a voice outside the range, the slur ends up covering
// nothing.
void CSlurChunkData::CollectCoveredStems()
{
    ReleaseCoveredStems();
    CLongChunkEnd* begin = GetBegin();
    CLongChunkEnd* end = GetEnd();
    if (!begin || !end || !begin->GetMeasure() || !end->GetMeasure())
        return;
    if (m_voice < -1 || m_voice >= CVerticalEventChunk::kSlotCount)
        return;
    ForEachColumnBetween(begin, end, [this](CVerticalEventChunk& event) {
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
            // Voice -1 takes stems from all slots, any other value from its own slot only. Rests
            // and empty slots are passed over by the tag test below.
            if (m_voice != -1 && slot != m_voice)
                continue;
            CDurationChunk* member = event.GetVoiceChunk(slot);
            if (!member || member->GetTag() != CStemChunk::kTag)
                continue;
            auto* stem = static_cast<CStemChunk*>(member);
            stem->JoinSlur(this);
            AddCoveredStem(stem);
        }
    });
}

// The set answers membership and the vector keeps the order that the first and last covered stem
// are taken from; the two must change together. A stem added twice is listed once and reaches the
// MIDI twin once.
void CSlurChunkData::AddCoveredStem(CStemChunk* stem)
{
    if (stem && m_coveredSet.insert(stem).second) {
        m_covered.push_back(stem);
        AddStemToSpanTwin(this, stem);
    }
}

void CSlurChunkData::RemoveCoveredStem(CStemChunk* stem)
{
    // The set decides whether there is anything to do. The vector may already be empty, as during
    // ReleaseCoveredStems, and is then left alone.
    if (!m_coveredSet.erase(stem))
        return;
    RemoveStemFromSpanTwin(this, stem);
    const auto found = std::find(m_covered.begin(), m_covered.end(), stem);
    if (found != m_covered.end())
        m_covered.erase(found);
}

void CSlurChunkData::ReleaseCoveredStems()
{
    // The list goes first, so each stem leaves without a search; the set
    // still lets each leave the MIDI twin once, in order.
    const std::vector<CStemChunk*> covered = std::move(m_covered);
    // A moved-from vector has no promised content, so it is emptied explicitly before the stems
    // are called.
    m_covered.clear();
    for (CStemChunk* stem : covered) {
        stem->LeaveSlur(this);
        // If LeaveSlur has already taken the stem out, the set no longer holds it and this does
        // nothing.
        RemoveCoveredStem(stem);
    }
}

CStemChunk* CSlurChunkData::GetFirstCoveredEvent() const
{
    return m_covered.empty() ? nullptr : m_covered.front();
}

CStemChunk* CSlurChunkData::GetLastCoveredEvent() const
{
    return m_covered.empty() ? nullptr : m_covered.back();
}

bool CSlurChunkData::StartsAtEvent(const CVerticalEventChunk* event) const
{
    // Compares against the column of the first covered stem, not the marker's position, so a slur
    // that covers no stem starts at no event.
    return event && !m_covered.empty() && m_covered.front()->GetVerticalEvent() == event;
}

bool CSlurChunkData::EndsAtEvent(const CVerticalEventChunk* event) const
{
    return event && !m_covered.empty() && m_covered.back()->GetVerticalEvent() == event;
}

void CSlurChunkData::MarkMembers(bool highlight)
{
    for (CStemChunk* stem : m_covered) {
        if (highlight)
            stem->Highlight();
        else
            stem->Unhighlight();
    }
}

void CSlurChunkData::PlaceAboveOrBelow(CEditTransaction* transaction, bool below)
{
    // Only this slur's pieces and covered events: a rebuild of every span of
    // the staff made each placement cost as much as the whole staff.
    RebuildMeasureChunks();
    const CStemChunk* firstStem = GetFirstCoveredEvent();
    const CStemChunk* lastStem = GetLastCoveredEvent();
    const CVerticalEventChunk* first = firstStem ? firstStem->GetVerticalEvent() : nullptr;
    const CVerticalEventChunk* last = lastStem ? lastStem->GetVerticalEvent() : nullptr;
    // Without a covered stem in a column at both ends there is no height to place against, and the
    // slur keeps its shape.
    if (!first || !last)
        return;
    // The direction must be set before the shape is normalised, because the sign of the first
    // control tells NormalizeShapeUndoable which way to bend.
    SetDirectionUndoable(transaction, !below);
    if (below) {
        SetEndHeightUndoable(transaction, true, ClampToInt32(int64_t{first->GetBottomPosition()} - kPlacementClearance));
        SetEndHeightUndoable(transaction, false, ClampToInt32(int64_t{last->GetBottomPosition()} - kPlacementClearance));
    } else {
        SetEndHeightUndoable(transaction, true, ClampToInt32(int64_t{first->GetTopPosition()} + kPlacementClearance));
        SetEndHeightUndoable(transaction, false, ClampToInt32(int64_t{last->GetTopPosition()} + kPlacementClearance));
    }
    // Comes last, since the control offsets depend on the end heights just set.
    NormalizeShapeUndoable(transaction);
}

void CSlurChunkData::SetExtend(int value, bool enabled)
{
    // Packs seven bits of value with a bit that is set when the extension is off. A value of 130
    // is cut to 2.
    SetExtendByte(static_cast<uint8_t>((value & 0x7F) | (enabled ? 0 : kExtendOffBit)));
}

void CSlurChunkData::SetExtendByte(uint8_t word)
{
    m_extend = word;
    // The twin is marked before the track is refreshed, so that the refresh can see the change.
    MarkSpanTwinDirty(this);
    RefreshMidiTrack();
}

void CSlurChunkData::ChangeExtendUndoable(CEditTransaction* transaction, int value, bool enabled)
{
    // Begin and End are both skipped for a null transaction, in which case the byte is changed
    // directly.
    if (transaction)
        transaction->Begin(kPropertiesLabel);
    if (CEditTransaction::Records(transaction) && GetStaff())
        transaction->Record(std::make_unique<COpSlurExtendDurationValue>(*this, value, enabled));
    else
        SetExtend(value, enabled);
    if (transaction)
        transaction->End();
}

void CSlurChunkData::RecordRestoringValues(CEditTransaction* transaction)
{
    CArcChunkData::RecordRestoringValues(transaction);
    RecordShapeUndoable(transaction);
    // Recorded without a test of the transaction, so a slur on a staff needs a transaction that
    // can record here.
    if (GetStaff())
        transaction->Record(std::make_unique<COpSlurExtendDurationValue>(*this, GetExtendValue(), !GetExtendFlag()));
}

bool CSlurChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, kDeleteLabel);
}

// A source that is not a slur leaves this one unchanged. The four points and the extension are
// copied; the voice and the markers are not.
void CSlurChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    const auto* slur = source.GetTag() == kTag ? dynamic_cast<const CSlurChunkData*>(&source) : nullptr;
    if (!slur)
        return;
    for (int index = 0; index < kPointCount; ++index)
        SetPointUndoable(transaction, index, slur->GetPoint(index));
    if (CEditTransaction::Records(transaction) && GetStaff())
        transaction->Record(std::make_unique<COpSlurExtendDurationValue>(*this, slur->GetExtendValue(),
                                                                         !slur->GetExtendFlag()));
    else
        SetExtendByte(slur->GetExtendByte());
}

void CSlurChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction,
                                 const ISpanMeasureMap& map, int32_t xOffset)
{
    CLongChunkEnd* begin = GetBegin();
    CLongChunkEnd* end = GetEnd();
    if (target.IsTablatureStaff() || !begin || !end || !begin->GetMeasure() || !end->GetMeasure())
        return;
    // Nothing is created unless both ends land in order on the target staff.
    const CSpanPlace first = MapMarkerForCopy(*begin, map, xOffset);
    CSpanPlace last = MapMarkerForCopy(*end, map, xOffset);
    // The end must be reachable from the begin by walking forward; a paste that turned the two
    // round creates nothing.
    if (!first.measure || !last.measure || !Precedes(first.measure, last.measure))
        return;
    // Within one measure the mapped end can fall left of the begin; it is then moved to the full
    // measure width so the copy still runs forward.
    if (first.measure == last.measure && last.x < first.x)
        last.x = kMeasureWidthUnits;
    CLongChunkData* made = CreateLongChunkUndoable(transaction, target, kTag, GetKind(), *first.measure,
                                                   first.x, *last.measure, last.x);
    auto* copy = made && made->GetTag() == kTag ? dynamic_cast<CSlurChunkData*>(made) : nullptr;
    if (!copy)
        return;
    copy->CopyPropertiesFrom(transaction, *this);
    // Needed before the first covered stem of the copy is read below; until the pieces are rebuilt
    // it might have none.
    copy->RebuildMeasureChunks();
    // The copy keeps its height over its first note as the source had it.
    const CStemChunk* sourceStem = GetFirstCoveredEvent();
    const CStemChunk* copyStem = copy->GetFirstCoveredEvent();
    const CNoteChunk* sourceNote = sourceStem ? sourceStem->GetFirstNote() : nullptr;
    const CNoteChunk* copyNote = copyStem ? copyStem->GetFirstNote() : nullptr;
    if (!sourceNote || !copyNote)
        return;
    // Both ends move by the difference in steps, 256 units each. A first note at step 4 in the
    // source and 7 in the copy raises the ends by 768. Without a note on either side the copied
    // heights stay.
    const int64_t shift = (int64_t{StepOf(copyNote->GetPitchWord())} - StepOf(sourceNote->GetPitchWord())) * 256;
    copy->SetEndHeightUndoable(transaction, true, ClampToInt32(GetEndHeight(true) + shift));
    copy->SetEndHeightUndoable(transaction, false, ClampToInt32(GetEndHeight(false) + shift));
}

// ------------------------------------------------------------ CTieChunkData

CTieChunkData::CTieChunkData(int32_t id) : CArcChunkData(kTag, id) {}

CTieChunkData::~CTieChunkData()
{
    for (int index = 0; index < 2; ++index) {
        CNoteChunk* note = m_notes[static_cast<std::size_t>(index)];
        // The head's link is cleared only while it still points at this tie, since another tie may
        // have taken it over.
        if (note && note->GetLink(LinkOfSlot(index)) == this)
            note->SetTieLink(nullptr, index == 1);
    }
}

// Grows in stages with the length. With spacing 16: below 16 gives 48, below 64 gives 128, up to
// 128 gives 256, up to 256 gives 512, and beyond that 768. The test for 16 spacings must stand
// before the one for 8, or the largest height would never be reached.
int32_t CTieChunkData::GetCurveHeight(int32_t space, int32_t length)
{
    const int64_t unit = space;
    if (length < unit)
        return 48;
    if (length < 4 * unit)
        return 128;
    if (length > 16 * unit)
        return 768;
    if (length > 8 * unit)
        return 512;
    return 256;
}

void CTieChunkData::Read(CEnfReadStream& stream)
{
    CArcChunkData::Read(stream);
    // The heads are only ids at this point; Link puts in the notes when it meets them. The
    // indexing relies on the two entries made by ResetLinkLists.
    m_pendingIds[kNotesList][0] = stream.ReadI32();
    m_pendingIds[kNotesList][1] = stream.ReadI32();
    m_below = stream.ReadU8() != 0;
}

void CTieChunkData::WriteBody(CEnfWriteStream& stream)
{
    CArcChunkData::WriteBody(stream);
    // A missing head is written as 0, which Link treats as no head.
    for (const CNoteChunk* note : m_notes)
        stream.WriteI32(note ? note->GetId() : 0);
    stream.WriteFlag(m_below);
}

void CTieChunkData::ResetLinkLists()
{
    CArcChunkData::ResetLinkLists();
    m_pendingIds[kNotesList].assign(2, 0);
}

void CTieChunkData::SetPendingNoteId(int index, int32_t id)
{
    if (index != 0 && index != 1)
        return;
    // A tie that was not read from a stream may have no id lists yet, so they are made before the
    // id is stored.
    if (m_pendingIds.size() <= kNotesList)
        ResetLinkLists();
    m_pendingIds[kNotesList].resize(2, 0);
    m_pendingIds[kNotesList][static_cast<std::size_t>(index)] = id;
}

// Called with one object at a time. A note fills the first empty slot whose id matches and then
// the call ends; other objects go on to the base class.
void CTieChunkData::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() <= kNotesList || m_pendingIds[kNotesList].size() != 2) {
        CArcChunkData::Link(object);
        return;
    }
    if (object->GetTag() != CNoteChunk::kTag) {
        CArcChunkData::Link(object);
        return;
    }
    auto* note = static_cast<CNoteChunk*>(object);
    const std::vector<int32_t>& ids = m_pendingIds[kNotesList];
    for (int index = 0; index < 2; ++index)
        if (ids[static_cast<std::size_t>(index)] != 0 && object->GetId() == ids[static_cast<std::size_t>(index)]
            && !m_notes[static_cast<std::size_t>(index)]) {
            SetNote(index, note);
            return;
        }
}

bool CTieChunkData::DiscardIfIncomplete(RemovalList& removed)
{
    if (IsComplete())
        return false;
    // After a true answer the tie has been disposed of and must not be used further.
    DisposeInto(&removed);
    return true;
}

bool CTieChunkData::UpdateMarked()
{
    // The qualified call clears just the base class mark. IsMarked below goes by the marks of the
    // two heads, and the answer comes from there.
    CScoreObject::SetMarked(false);
    if (IsComplete() && m_notes[0]->IsSelected() && m_notes[1]->IsSelected()) {
        m_notes[0]->SetMarked(true);
        m_notes[1]->SetMarked(true);
        SetMarked(true);
    }
    return IsMarked();
}

bool CTieChunkData::IsMarked() const
{
    return IsComplete() && m_notes[0]->IsMarked() && m_notes[1]->IsMarked();
}

CNoteChunk* CTieChunkData::GetNote(int index) const
{
    return index == 0 || index == 1 ? m_notes[static_cast<std::size_t>(index)] : nullptr;
}

bool CTieChunkData::AddNote(CNoteChunk* note)
{
    if (!note)
        return false;
    // Fills the first slot, then the second. With both taken, the new head replaces the second.
    return SetNote(m_notes[0] ? 1 : 0, note);
}

// Keeps both sides in agreement: a head in slot 0 has this tie as its tie out, one in slot 1 as
// its tie in. A null note empties the slot. On refusal nothing has changed, because the tests come
// before any link is touched.
bool CTieChunkData::SetNote(int index, CNoteChunk* note)
{
    if (index != 0 && index != 1)
        return false;
    CNoteChunk*& slot = m_notes[static_cast<std::size_t>(index)];
    if (slot == note)
        return true;
    if (note) {
        // A head is never tied to itself, and a tie that holds the head
        // that way already keeps it.
        if (m_notes[static_cast<std::size_t>(1 - index)] == note)
            return false;
        const CTieChunkData* holder = AsTie(note->GetLink(LinkOfSlot(index)));
        // Only a tie that really holds the head in the same slot blocks the change; a link to a
        // tie that no longer names the head is overwritten.
        if (holder && holder != this && holder->GetNote(index) == note)
            return false;
    }
    if (slot && slot->GetLink(LinkOfSlot(index)) == this)
        slot->SetTieLink(nullptr, index == 1);
    slot = note;
    if (note)
        note->SetTieLink(this, index == 1);
    return true;
}

void CTieChunkData::RemoveNote(CNoteChunk* note)
{
    if (!note)
        return;
    // Goes through SetNote, so the head's own link is cleared along with the slot.
    for (int index = 0; index < 2; ++index)
        if (m_notes[static_cast<std::size_t>(index)] == note)
            SetNote(index, nullptr);
}

// A negative direction looks towards earlier ties, a positive one towards later ties, and 0 both
// ways. With tie A joining n1 to n2 and B joining n2 to n3, asking B for n1 backwards follows n2's
// tie in to A and finds it; asking forwards does not.
bool CTieChunkData::IsInChain(const CNoteChunk* note, int direction) const
{
    if (!note)
        return false;
    // Each walk visits a tie once, so a chain that a damaged file closed into a loop ends.
    const auto walk = [note](const CTieChunkData* tie, int slotToFollow, int link) {
        std::set<const CTieChunkData*> visited;
        while (tie && visited.insert(tie).second) {
            if (tie->m_notes[0] == note || tie->m_notes[1] == note)
                return true;
            const CNoteChunk* next = tie->m_notes[static_cast<std::size_t>(slotToFollow)];
            tie = next ? AsTie(next->GetLink(link)) : nullptr;
        }
        return false;
    };
    if (m_notes[0] == note || m_notes[1] == note)
        return true;
    if (direction <= 0 && walk(this, 0, CNoteChunk::kTieIn))
        return true;
    return direction >= 0 && walk(this, 1, CNoteChunk::kTieOut);
}

bool CTieChunkData::HasSamePitch() const
{
    // The whole words are compared, staff code included, so equal steps on different staves do not
    // count as the same pitch.
    return IsComplete() && m_notes[0]->GetPitchWord() == m_notes[1]->GetPitchWord();
}

int32_t CTieChunkData::GetProperty(int number) const
{
    return number == kBelowProperty ? (m_below ? 1 : 0) : CArcChunkData::GetProperty(number);
}

void CTieChunkData::SetProperty(int number, int32_t value)
{
    if (number == kBelowProperty)
        m_below = value != 0;
    else
        CArcChunkData::SetProperty(number, value);
}

int CTieChunkData::GetVoice() const
{
    return m_notes[0] ? m_notes[0]->GetVoice() : -1;
}

bool CTieChunkData::IsHidden() const
{
    // The test for both heads stands before the calls on them, so an incomplete tie counts as
    // hidden and no null head is used.
    return CArcChunkData::IsHidden() || !IsComplete() || m_notes[0]->IsHidden() || m_notes[1]->IsHidden();
}

bool CTieChunkData::IsComplete() const
{
    return m_notes[0] && m_notes[1];
}

std::unique_ptr<CLongChunk> CTieChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CTieChunk>(id, this);
}

void CTieChunkData::RebuildMeasureChunks()
{
    // Pieces must exist before they can be laid out. A head without a stem in a measure passes a
    // null measure on here.
    RebuildPieces(MeasureOf(m_notes[0]), MeasureOf(m_notes[1]));
    LayoutMeasureChunks();
}

void CTieChunkData::LayoutMeasureChunks()
{
    const std::vector<CLongChunk*>& pieces = GetPieces();
    if (pieces.empty() || !IsComplete())
        return;
    LayoutPieces(m_notes[0]->GetStem()->GetDrawX(-1), m_notes[1]->GetStem()->GetDrawX(-1));
    const CLongChunk* front = pieces.front();
    // The front piece's own width plus what lies after it is the length of the whole tie. It is
    // kept at 1 or more, and ComputeShape takes the height and the control offsets from it.
    const int64_t total = int64_t{front->GetEndX()} - front->GetStartX() + front->GetLengthAfter();
    m_totalLength = ClampToInt32(std::max<int64_t>(1, total));
    ComputeShape();
}

// Derives all stored points from the heads, so earlier control values are overwritten on each
// layout.
void CTieChunkData::ComputeShape()
{
    if (!IsComplete())
        return;
    // The two ends mirror each other: with both heads on their normal side the start is inset by
    // 0.2 spacings and the end by 1.2. With spacing 16 that is 3 and 19 units after truncation.
    m_startInset = m_notes[0]->IsOnNormalSide() ? kNormalSideInset : kOtherSideInset;
    m_endInset = m_notes[1]->IsOnNormalSide() ? kOtherSideInset : kNormalSideInset;
    const CMeasure* firstMeasure = MeasureOf(m_notes[0]);
    const CMeasure* secondMeasure = MeasureOf(m_notes[1]);
    const int64_t firstSpace = firstMeasure ? firstMeasure->GetLineSpacing() : CMeasure::kDefaultLineSpacing;
    const int64_t secondSpace = secondMeasure ? secondMeasure->GetLineSpacing() : CMeasure::kDefaultLineSpacing;
    // The heads may lie in measures of different size, so the mean of the two spacings is used,
    // with the default standing in for a head without a measure.
    const int32_t space = ClampToInt32((firstSpace + secondSpace) / 2);
    int32_t height = GetCurveHeight(space, m_totalLength);
    if (m_below)
        height = -height;
    const int32_t third = m_totalLength / 3;
    const int32_t clearance = m_below ? -kEndClearance : kEndClearance;
    // The pitch word keeps the head's staff code, so the height does too.
    SetPoint(kStartPoint, {GetPoint(kStartPoint).x, ClampToInt32(int64_t{m_notes[0]->GetPitchWord()} * 256 + clearance)});
    SetPoint(kEndPoint, {GetPoint(kEndPoint).x, ClampToInt32(int64_t{m_notes[1]->GetPitchWord()} * 256 + clearance)});
    SetPoint(kFirstControl, {third, height});
    SetPoint(kSecondControl, {third, height});
}

bool CTieChunkData::AssociateMember(CScoreObject* member)
{
    return member && member->GetTag() == CNoteChunk::kTag && AddNote(static_cast<CNoteChunk*>(member));
}

bool CTieChunkData::DeassociateMember(CScoreObject* member)
{
    if (!member || member->GetTag() != CNoteChunk::kTag)
        return false;
    auto* note = static_cast<CNoteChunk*>(member);
    // Answers false for a note that this tie does not hold, which tells a real removal from a call
    // that changed nothing.
    if (note != m_notes[0] && note != m_notes[1])
        return false;
    RemoveNote(note);
    return true;
}

void CTieChunkData::RecordRestoringValues(CEditTransaction* transaction)
{
    // Setting the side to its current value records it, so that undo of a deletion brings it back.
    ChangePropertyUndoable(transaction, kBelowProperty, m_below ? 1 : 0);
    SetHiddenUndoable(transaction, false);
    RecordShapeUndoable(transaction);
    // The second head, then the first: undo joins them again in order.
    for (const int index : {1, 0})
        if (CNoteChunk* note = m_notes[static_cast<std::size_t>(index)])
            DeassociateUndoable(transaction, note);
}

bool CTieChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, kDeleteLabel);
}

void CTieChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction,
                                const ISpanMeasureMap& map, int32_t)
{
    if (target.IsTablatureStaff())
        return;
    CLongChunkData* copy =
        CreateLongChunkDataUndoable(transaction, target, kTag, NewSpanId(transaction, target), 0);
    if (!copy || copy->GetTag() != kTag)
        return;
    // The pasted heads join in order; a head the paste did not copy is left out.
    for (const CNoteChunk* note : m_notes) {
        // Looks up the copy by the source head's id; a head that was not pasted maps to nothing.
        CScoreObject* pasted = note ? map.MapObject(note->GetId()) : nullptr;
        if (pasted && pasted->GetTag() == CNoteChunk::kTag)
            copy->AssociateUndoable(transaction, pasted);
    }
}

// Brings the tie onto the staff its heads are on. A tie with a head outside any measure is left as
// it is.
void CTieChunkData::FixStaffUndoable(CEditTransaction* transaction)
{
    const CMeasure* first = MeasureOf(m_notes[0]);
    const CMeasure* second = MeasureOf(m_notes[1]);
    if (!first || !second)
        return;
    CStaff* staff = first->GetStaff();
    if (!staff || staff != second->GetStaff()) {
        // Heads on different staves cannot share a tie, so it is deleted. The return at once
        // matters, as the tie may no longer exist.
        DeleteUndoable(transaction);
        return;
    }
    if (staff == GetStaff())
        return;
    // The operation needs a current staff to start from; a tie without one is simply given the new
    // staff.
    if (CEditTransaction::Records(transaction) && GetStaff())
        transaction->Record(std::make_unique<COpLongChunkChangeStaff>(*this, *staff));
    else
        SetStaff(staff);
}

// ------------------------------------------------------------ operations

namespace {

// Finds the arc by id at the moment of use, since undo and redo may have replaced the object in
// the meantime. The tag test admits slurs and ties only, which makes the static cast valid.
CArcChunkData* ResolveArc(CStaff* staff, int32_t id)
{
    CLongChunkData* data = staff ? staff->FindLongChunkData(id) : nullptr;
    if (!data || (data->GetTag() != CSlurChunkData::kTag && data->GetTag() != CTieChunkData::kTag))
        return nullptr;
    return static_cast<CArcChunkData*>(data);
}

} // namespace

// Old and new values are triples of index, x and y. The old point is read here, so the operation
// must be built before the point is changed.
COpArcChangePoint::COpArcChangePoint(CArcChunkData& arc, int index, const ArcPoint& point)
    : CScoreValueOperation({index, arc.GetPoint(index).x, arc.GetPoint(index).y},
                           {index, point.x, point.y})
{
    m_mergeKind = kMergeKind;
    SetPathFromStaff(arc.GetStaff());
    SetPathId(kChunk, arc.GetId());
}

COpArcChangePoint::COpArcChangePoint(const COpArcChangePoint& inverseOf, bool)
    : CScoreValueOperation(inverseOf, true)
{
}

bool COpArcChangePoint::Execute()
{
    // Fails without changing anything when the staff or the arc can no longer be found.
    if (!Resolve())
        return false;
    CArcChunkData* arc = ResolveArc(dynamic_cast<CStaff*>(PathObject(kStaff)), GetIds()[kChunk]);
    if (!arc)
        return false;
    // The first value is the point's index, the other two its coordinates, in the order the
    // constructor packed them.
    arc->SetPoint(m_newValue[0], {m_newValue[1], m_newValue[2]});
    return true;
}

std::unique_ptr<COperation> COpArcChangePoint::CreateInverse()
{
    return std::make_unique<COpArcChangePoint>(*this, true);
}

// Stores the extension before and after as packed bytes, using the same packing as SetExtend, so
// value and switch are undone together.
COpSlurExtendDurationValue::COpSlurExtendDurationValue(CSlurChunkData& slur, int value, bool enabled)
    : CLongChunkValueOperation(slur, slur.GetExtendByte(),
                               (value & 0x7F) | (enabled ? 0 : CSlurChunkData::kExtendOffBit))
{
}

bool COpSlurExtendDurationValue::Execute()
{
    CLongChunkData* data = ResolveData();
    auto* slur = data && data->GetTag() == CSlurChunkData::kTag ? dynamic_cast<CSlurChunkData*>(data) : nullptr;
    if (!slur)
        return false;
    // Goes through SetExtendByte so that undo and redo also mark the MIDI twin and refresh the
    // track.
    slur->SetExtendByte(static_cast<uint8_t>(m_newValue));
    return true;
}

std::unique_ptr<COperation> COpSlurExtendDurationValue::CreateInverse()
{
    return std::make_unique<COpSlurExtendDurationValue>(*this, true);
}
