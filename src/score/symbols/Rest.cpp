/*
 * Stores, measures, edits and draws rests. A rest's height is one position word, with a step in
 * the low bits and a staff code above it; extents, hit box, staff tests and dragging all derive
 * from that word and the duration code. Edits go through a transaction: while it records, an
 * operation is stored, otherwise the rest is changed at once. Pasting builds on
 * InsertRestUndoable, which creates a default rest and finds it again by id, and then sets the
 * copied values one by one.
 */
#include "score/symbols/Rest.h"

#include <array>

#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "score/Measure.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr uint32_t kLayerAbove = 0x200;
constexpr uint32_t kLayerBelow = 0x400;
constexpr uint32_t kArticulationLayers = kLayerAbove | kLayerBelow;
constexpr int32_t kDeleteArticulationLabel = 44042;
constexpr int32_t kDeleteRestLabel = 44047;

// Palette tools.
constexpr int32_t kBreveRestTool = 16422;
// The nine rest tools run without a gap, so duration code 1 is 16422 and code 9 is 16430.
// AcceptsTool and GetToolCommandId compute ids from that run.
constexpr int32_t kLastRestTool = 16430;
constexpr int32_t kDotTool = 16432;
constexpr int32_t kDoubleDotTool = 16433;
constexpr int32_t kFermataTool = 16439;
constexpr int32_t kFirstTupletTool = 16498;
constexpr int32_t kLastRestTupletTool = 16503;
constexpr int32_t kSeptupletTool = 16561;

// Staff codes of a pitch word.
constexpr int32_t kRestStaffCodeMask = 0x2F0000;
constexpr int32_t kRestOwnStaffCode = 0x80000;
constexpr int32_t kRestStaffAboveCode = 0x200000;
constexpr int32_t kRestStaffBelowCode = 0x10000;

// The top and bottom are steps relative to the rest's position word; the width is in quarters of a
// head width, as ComputeHitBox scales it.
struct RestGlyphExtent {
    int top;
    int bottom;
    int width;
};

// By duration code 1 to 9; index 0 is any other code.
constexpr std::array<RestGlyphExtent, 10> kRestExtents = {{
    {2, -2, 2},
    {2, -2, 6},
    {2, 0, 8},
    {2, 0, 8},
    {3, -2, 4},
    {2, -2, 4},
    {2, -3, 4},
    {4, -3, 6},
    {4, -3, 6},
    {4, -5, 6},
}};

const RestGlyphExtent& ExtentOf(int code)
{
    return kRestExtents[code >= 1 && code <= 9 ? static_cast<std::size_t>(code) : 0];
}

bool IsRestTool(int32_t tool)
{
    return tool >= kBreveRestTool && tool <= kLastRestTool;
}

} // namespace

CRestChunk::CRestChunk(int32_t id, int durationCode, int dots)
    : CDurationChunk(kTag, id, durationCode, dots)
{
}

void CRestChunk::Read(CEnfReadStream& stream)
{
    CDurationChunk::Read(stream);
    m_positionWord = stream.ReadI32();
}

// Must write in the order Read expects: the duration fields first, then the position word.
void CRestChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CDurationChunk::WriteBody(stream, flags);
    stream.WriteI32(m_positionWord);
}

int CRestChunk::GetWidth() const
{
    // Both terms are in quarter head widths, so they can be added directly.
    return ExtentOf(GetDurationCode()).width + GetHorizontalOffset();
}

int32_t CRestChunk::GetTop() const
{
    // The extent is added to the whole word before scaling, and the sum wraps on a damaged word.
    // Code 4 at the default 0x88004 has its top at word 0x88007.
    return FinePosition(WrappingSum(m_positionWord, ExtentOf(GetDurationCode()).top));
}

int32_t CRestChunk::GetBottom() const
{
    return FinePosition(WrappingSum(m_positionWord, ExtentOf(GetDurationCode()).bottom));
}

bool CRestChunk::IsOnStaffAbove() const
{
    return (m_positionWord & kRestStaffCodeMask) == kRestStaffAboveCode;
}

bool CRestChunk::IsOnStaffBelow() const
{
    return (m_positionWord & kRestStaffCodeMask) == kRestStaffBelowCode;
}

bool CRestChunk::IsOnOwnStaff() const
{
    // The mask leaves out the low sixteen bits, so the step has no effect on the test. The default
    // word 0x88004 masks to 0x80000, which puts a new rest on its own staff.
    return (m_positionWord & kRestStaffCodeMask) == kRestOwnStaffCode;
}

void CRestChunk::SetPositionWord(int32_t word)
{
    m_positionWord = word;
    // Must follow the store, so that the column is refreshed with the new height.
    RefreshColumn();
}

bool CRestChunk::ChangePitchUndoable(CEditTransaction* transaction, int32_t word)
{
    // While recording, the change is left to the operation and its outcome is the answer;
    // SetPositionWord is called directly only otherwise.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpRestBasePitch>(*this, word));
    SetPositionWord(word);
    return true;
}

bool CRestChunk::MovePitchUndoable(CEditTransaction* transaction, int steps, int)
{
    // The steps are added to the whole word, so the staff code survives as long as the sum does
    // not carry into its bits.
    return ChangePitchUndoable(transaction, m_positionWord + steps);
}

void CRestChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value,
                                 CEditTransaction* transaction)
{
    // Fine positions hold 256 units to a step, so the division drops the part below a step:
    // 0x8800480 becomes the word 0x88004. Drags of other kinds are ignored.
    if (drag.kind == CChunkDrag::kVertical)
        ChangePitchUndoable(transaction, value / 256);
}

void CRestChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    CMeasure* measure = GetMeasure();
    const bool tablature = measure && measure->IsTablature();
    const int32_t index = pool.Take();
    CChunkItem& item = pool[index];
    // A damaged bar width can put the frame's edges anywhere in 32 bits.
    item.Set(static_cast<int32_t>((int64_t{frame.left} + frame.right) / 2), FinePosition(m_positionWord), 1, this, 0);
    // The vertical drag handle of ChangeBasePitch; a tablature rest sits outside the lines.
    if (!tablature)
        item.SetHandleCode(CChunkDrag::kVertical);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

CRestChunk::HitBox CRestChunk::ComputeHitBox(int32_t columnX, int32_t unit) const
{
    HitBox box;
    const CMeasure* measure = GetMeasure();
    if (measure && measure->IsTablature()) {
        const int32_t half = 9 * unit / 16;
        // Half a head width to each side: with unit 16 the box reaches 9 left and 9 right of the
        // column.
        box.left = columnX - half;
        box.right = columnX + half;
        // Line base and count are stored values: the sums wrap instead of overflowing.
        const int32_t bottomLine = measure->GetLineBase();
        // Lines are two steps apart, so the top line is 2 * count - 2 steps above the base: 10
        // steps for six lines.
        const int32_t topLine = WrappingSum(bottomLine, WrappingDifference(WrappingSum(measure->GetLineCount(), measure->GetLineCount()), 2));
        box.bottom = FinePosition(kRestOwnStaffCode | bottomLine);
        box.top = FinePosition(kRestOwnStaffCode | topLine);
        // Slot 0 stretches the box five steps above the lines and the other slots five steps
        // below, which lets rests of two voices be hit separately.
        if (GetVoiceSlot() == 0)
            box.top = WrappingSum(box.top, 5 * 256);
        else
            box.bottom = WrappingDifference(box.bottom, 5 * 256);
        return box;
    }
    const int32_t headWidth = 9 * unit / 8;
    box.left = columnX + headWidth * GetHorizontalOffset() / 4;
    box.right = box.left + headWidth * ExtentOf(GetDurationCode()).width / 4;
    const CVerticalEventChunk* column = GetVerticalEvent();
    // A code 2 rest that is the only voice in its column is centred. With unit 16 the head width
    // is 18 and the box 36 wide, so moving it left by 18 makes it run from -18 to 18 around the
    // column.
    if (GetDurationCode() == 2 && column && column->CountVoices(false) == 1) {
        box.left -= headWidth;
        box.right -= headWidth;
    }
    box.top = GetTop();
    box.bottom = GetBottom();
    return box;
}

bool CRestChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    // A transaction is required even when it does not record, since the steps below are grouped
    // between Begin and End.
    if (!transaction)
        return false;
    if ((hint & kArticulationLayers) != 0) {
        transaction->Begin(kDeleteArticulationLabel);
        ChangeFermataUndoable(transaction, 0);
        transaction->End();
        return true;
    }
    transaction->Begin(kDeleteRestLabel);
    if (CEditTransaction::Records(transaction)) {
        // The values undo must restore over a re-created default rest.
        ChangeParamUndoable(transaction, kParamDots, 0);
        ChangeParamUndoable(transaction, kParamVoiceCode, 0);
        ChangeParamUndoable(transaction, kParamFermata, 0);
        ChangeParamUndoable(transaction, kParamFermataPercent, kDefaultFermataPercent);
        SetHiddenUndoable(transaction, false);
        ChangePitchUndoable(transaction, kDefaultPositionWord);
        // Recorded last because undo runs backwards: the rest is created again first, and then the
        // values above are put back on it.
        transaction->Record(std::make_unique<COpStemDel>(*this));
    } else {
        // Dropping the detached owner can destroy this rest, so nothing after it may touch a
        // member.
        DetachFromVerticalEvent().reset();
    }
    transaction->End();
    return true;
}

bool CRestChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    if ((options & kToolOptionAll) != 0)
        return true;
    const int code = GetDurationCode();
    if ((queryFlags & kToolQueryPlace) != 0) {
        // A rest tool is offered for placing unless it is the value the rest already has: code 3
        // refuses 16424 and accepts the other eight. This answer comes before the test for the
        // current tool, so it wins when both flags are set.
        if (IsRestTool(tool))
            return tool != kBreveRestTool + code - 1;
        if (tool == kDotTool || tool == kDoubleDotTool)
            return GetDots() < kMaxDots;
        if (tool == kFermataTool || (tool >= kFirstTupletTool && tool <= kLastRestTupletTool)
            || tool == kSeptupletTool)
            return true;
    }
    if ((queryFlags & kToolQueryCurrent) != 0) {
        if (IsRestTool(tool) || tool == 0)
            return true;
        if (tool == kDotTool || tool == kDoubleDotTool)
            return GetDots() > 0;
        if (tool == kFermataTool)
            return GetFermata() != 0;
    }
    if ((queryFlags & (kToolQueryLayerAbove | kToolQueryLayerBelow | kToolQueryAny)) != 0)
        return true;
    return (queryFlags & kToolQueryPlace) != 0 && (queryFlags & kToolQueryErase) != 0 && tool == 0;
}

int32_t CRestChunk::GetToolCommandId() const
{
    const int code = GetDurationCode();
    return code >= 1 && code <= 9 ? kBreveRestTool + code - 1 : 0;
}

int32_t CRestChunk::GetPaletteToolCommand(int palette) const
{
    switch (palette) {
    // The sign of the fermata tells its side: a negative value answers in palette 0, a positive
    // one in palette 1, and zero in neither.
    case 0: return GetFermata() < 0 ? kFermataTool : 0;
    case 1: return GetFermata() > 0 ? kFermataTool : 0;
    case 2:
        if (GetDots() == 0)
            return 0;
        return GetDots() == 2 ? kDoubleDotTool : kDotTool;
    default: return 0;
    }
}

CDurationChunk* CRestChunk::PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                                      ISpanMeasureMap* map, const CPasteContext*)
{
    CRestChunk* copy = InsertRestUndoable(transaction, column, slot, GetDurationCode());
    if (!copy)
        return nullptr;
    // Listed under the source's id, so that whoever holds the map can get from the original to its
    // copy.
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->ChangeParamUndoable(transaction, kParamDots, GetDots());
    copy->ChangeParamUndoable(transaction, kParamVoiceCode, GetVoiceCode());
    copy->ChangeParamUndoable(transaction, kParamFermata, GetFermata());
    copy->ChangeParamUndoable(transaction, kParamFermataPercent, GetFermataPercent());
    copy->ChangePitchUndoable(transaction, m_positionWord);
    return copy;
}

// Answers null without a transaction or column, or when no rest with the new id turns up in the
// column afterwards.
CRestChunk* InsertRestUndoable(CEditTransaction* transaction, CVerticalEventChunk* column, int slot,
                               int durationCode)
{
    if (!transaction || !column)
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(
            std::make_unique<COpStemIns>(*column, slot, CRestChunk::kTag, durationCode, id));
    } else {
        std::unique_ptr<CDurationChunk> rest = std::make_unique<CRestChunk>(id, durationCode, 0);
        rest->SetVoiceSlot(slot);
        column->AddMember(rest, slot);
    }
    // Looked up by id because on the recording path the operation creates the rest, so no pointer
    // to it exists here. The tag check makes the cast below valid.
    CDurationChunk* created = column->FindMemberById(id);
    if (!created || created->GetTag() != CRestChunk::kTag)
        return nullptr;
    created->TakeNewChunkSettingsUndoable(transaction);
    return static_cast<CRestChunk*>(created);
}
