/*
 * Implements the lines drawn over a stretch of a staff: tempo changes, crescendo texts, hairpins,
 * octave lines, trills and ossia lines. The data object holds the values, and a CSpanLinePiece
 * passes rectangles, handles, drags and tool queries on to it. Tempo lines keep a list of covered
 * columns and stem-based lines one of covered stems; the columns or stems are told about the line
 * as well, so both sides have to be changed together. Edits go through operations when a
 * transaction records and are otherwise applied at once. Read and WriteBody of a class handle the
 * base class's fields first and then their own in the same order.
 */
#include "score/symbols/SpanLines.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "midi/MarkingSync.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// One staff step in the 1/256 units of the low part of a position word.
constexpr int32_t kStep = 256;
// Accelerando and crescendo texts are present in the stream from this version on; reading one from
// an older file would consume bytes that belong to the next field.
constexpr uint16_t kFirstVersionWithText = 577;

// Layer flags that tempo-line pieces answer, and those of the other kinds.
constexpr uint32_t kTempoLayers = 0x100 | 0x100000;
constexpr uint32_t kLineLayers = 0x100 | 0x400 | 0x100000;

// The sum is formed in 64 bits and then clamped, so a position or x near the end of the 32-bit
// range stops there. Adding 256 to 0x7FFFFFFF gives 0x7FFFFFFF and does not wrap to a negative
// number.
int32_t Shifted(int32_t word, int64_t by)
{
    return ClampToInt32(int64_t{word} + by);
}

// Takes out the first match and keeps the order of the rest, which the first and last lookups
// depend on. False means the item was not in the list.
template <class Data>
bool Remove(std::vector<Data*>& list, const Data* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// The new object's markers in the staff of the start measure.
CLongChunkData* CreateMarkedSpan(CEditTransaction* transaction, Tag tag, int kind, CMeasure& startMeasure,
                                 int32_t startX, CMeasure& endMeasure, int32_t endX)
{
    CStaff* staff = startMeasure.GetStaff();
    if (!staff)
        return nullptr;
    CLongChunkData* data =
        CreateLongChunkUndoable(transaction, *staff, tag, kind, startMeasure, startX, endMeasure, endX);
    // The tag is tested here because CreateMarked casts the result without a further check.
    return data && data->GetTag() == tag ? data : nullptr;
}

// Data::kTag has to belong to Data alone: the tag comparison in CreateMarkedSpan is what makes
// this cast valid. A null result passes through as null.
template <class Data>
Data* CreateMarked(CEditTransaction* transaction, int kind, CMeasure& startMeasure, int32_t startX,
                   CMeasure& endMeasure, int32_t endX)
{
    return static_cast<Data*>(
        CreateMarkedSpan(transaction, Data::kTag, kind, startMeasure, startX, endMeasure, endX));
}

// Null for a source of another kind, upon which the CopyPropertiesFrom methods leave their target
// untouched.
template <class Data>
const Data* SameKind(const CLongChunkData& source)
{
    return source.GetTag() == Data::kTag ? static_cast<const Data*>(&source) : nullptr;
}

// Recording needs both a recording transaction and a data object that is already in a staff. In
// the other cases the operation is dropped unused and the direct setter runs. The setter runs
// before this function returns, so callers may capture their locals by reference.
void RecordOrSet(CEditTransaction* transaction, CLongChunkData& data, std::unique_ptr<CAtomOperation> operation,
                 const std::function<void()>& direct)
{
    if (CEditTransaction::Records(transaction) && data.GetStaff())
        transaction->Record(std::move(operation));
    else
        direct();
}

} // namespace

// ------------------------------------------------------------ helpers

int span_voice::FromByte(int8_t stored)
{
    // Valid voices run from -1, which stands for all voices, to kSlotCount - 1. Other bytes become
    // kNoVoice, and the original byte is not kept: ToByte later writes kNoVoiceByte for it.
    return stored >= -1 && stored < CVerticalEventChunk::kSlotCount ? stored : kNoVoice;
}

// The detour through int8_t gives -1 the byte 0xFF, which ReadI8 and FromByte turn back into -1. A
// voice out of range is replaced before the cast, since cutting it to eight bits could produce a
// valid voice.
uint8_t span_voice::ToByte(int voice)
{
    const bool known = voice >= -1 && voice < CVerticalEventChunk::kSlotCount;
    return known ? static_cast<uint8_t>(static_cast<int8_t>(voice)) : kNoVoiceByte;
}

// One matching condition is enough. Bit 0 of the options accepts whatever the tool is; query bit
// 0x40 accepts tool 0 and the line's own tools; a shared layer bit accepts regardless of the tool.
// For example, query flags 0x400 with an unrelated tool hit a hairpin, whose layers include that
// bit, but not an accelerando, whose layers do not.
bool AcceptsSpanTool(uint32_t queryFlags, int32_t tool, uint32_t options, std::initializer_list<int32_t> ownTools,
                     uint32_t layerFlags)
{
    if (options & 1)
        return true;
    if ((queryFlags & 0x40)
        && (tool == 0 || std::find(ownTools.begin(), ownTools.end(), tool) != ownTools.end()))
        return true;
    if (queryFlags & layerFlags)
        return true;
    return (queryFlags & 0x10) && (queryFlags & 0x10000) && tool == 0;
}

// ------------------------------------------------------------ CSpanLinePiece

CSpanLinePiece::CSpanLinePiece(Tag tag, int32_t id, CDrawnSpanData* data) : CLongChunk(tag, id, data) {}

// The constructor takes nothing but a CDrawnSpanData, so the downcast holds. The result can be
// null, and the methods below test for that before using it.
CDrawnSpanData* CSpanLinePiece::GetSpan() const
{
    return static_cast<CDrawnSpanData*>(GetData());
}

// Gives the piece's own edges and those of the whole line as if it were laid out flat, both seen
// from this piece. With originX 1000, start 200, end 900, no end offset and 500 units in earlier
// pieces, left is 1200, right 1900 and spanStart 700. Without a data object only the space is
// filled in.
CSpanPieceFrame CSpanLinePiece::FrameFrom(int32_t originX) const
{
    CSpanPieceFrame frame;
    frame.space = GetSpace();
    if (!GetSpan())
        return frame;
    frame.left = Shifted(originX, GetStartX());
    // The last piece's frame reaches past the end marker by the end offset;
    // the others extend the line by it themselves.
    frame.right = Shifted(originX, int64_t{GetEndX()} + GetLastEndOffset(frame.space));
    // spanStart steps back over the pieces before this one, and spanEnd adds what GetEndExtent
    // reports beyond its right edge.
    frame.spanStart = Shifted(frame.left, -int64_t{GetLengthBefore()});
    frame.spanEnd = Shifted(frame.right, GetEndExtent(frame.space));
    return frame;
}

int CSpanLinePiece::GetVoice() const
{
    return GetSpan() ? GetSpan()->GetVoice() : -1;
}

void CSpanLinePiece::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t,
                                    std::vector<int32_t>& items)
{
    // The piece knows no shapes of its own: the data object picks the rectangle, the handles and
    // the reaction to a drag, so a new kind of line overrides those methods there and keeps this
    // class.
    if (CDrawnSpanData* span = GetSpan())
        span->AddPieceRect(*this, pool, originX, items);
}

void CSpanLinePiece::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                        const CChunkFrame& frame)
{
    if (CDrawnSpanData* span = GetSpan())
        span->CreatePieceHandles(*this, pool, items, frame);
}

void CSpanLinePiece::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                     CEditTransaction* transaction)
{
    if (CDrawnSpanData* span = GetSpan())
        span->DragPieceHandle(*this, drag, x, value, transaction);
}

bool CSpanLinePiece::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    // A piece without a data object accepts no tool, and GetToolCommandId answers 0 for it.
    return GetSpan() && GetSpan()->PieceAcceptsTool(queryFlags, tool, options);
}

int32_t CSpanLinePiece::GetToolCommandId() const
{
    return GetSpan() ? GetSpan()->GetPieceTool() : 0;
}

// Registers one rectangle in both places that need it: with the piece as a display item and in the
// caller's list as a pool index. A right edge lying before the left is pulled up to it, so 500 and
// 480 become an empty width at 500 instead of a reversed rectangle.
void CSpanLinePiece::AddRect(CChunkRect::Pool& pool, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t originX, std::vector<int32_t>& items)
{
    const int32_t index = pool.Take();
    pool[index].Set(this, left, top, std::max(left, right), bottom, originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

// ------------------------------------------------------------ CDrawnSpanData

CDrawnSpanData::CDrawnSpanData(Tag tag, int32_t id, int32_t positionWord)
    : CLongChunkData(tag, id), m_position(positionWord)
{
}

// All kinds share this piece class and differ by tag, which is made from the data object's tag and
// the piece mark.
std::unique_ptr<CLongChunk> CDrawnSpanData::CreatePiece(int32_t id)
{
    return std::make_unique<CSpanLinePiece>(SpanTag(GetTag(), span::kPieceMark), id, this);
}

// The base has to place the pieces first, because the total is summed from their new start and end
// positions. Pieces from 200 to 900 and from 0 to 450 give 700 + 450 = 1150.
void CDrawnSpanData::LayoutMeasureChunks()
{
    CLongChunkData::LayoutMeasureChunks();
    int64_t sum = 0;
    for (const CLongChunk* piece : GetPieces())
        sum += int64_t{piece->GetEndX()} - piece->GetStartX();
    SetTotalLength(sum);
}

// Keeps the length between 1 and the largest 32-bit value. A line without pieces, or one whose
// pieces add up to zero or less, counts as 1 unit long.
void CDrawnSpanData::SetTotalLength(int64_t length)
{
    m_totalLength = std::max(1, ClampToInt32(length));
}

// The default rectangle is two steps tall: one step, 256 units, above the position word and one
// below it, over the piece's own width.
void CDrawnSpanData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                  std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, Shifted(GetPositionWord(), kStep), frame.right,
                  Shifted(GetPositionWord(), -kStep), originX, items);
}

// ------------------------------------------------------------ CTempoChunkData

CTempoChunkData::CTempoChunkData(Tag tag, int32_t id) : CDrawnSpanData(tag, id, 0) {}

// The covered columns refer to this object, so they have to let go of it before it is gone.
CTempoChunkData::~CTempoChunkData()
{
    ClearCoveredEvents();
}

void CTempoChunkData::Read(CEnfReadStream& stream)
{
    CDrawnSpanData::Read(stream);
    SetPositionWord(static_cast<int32_t>(stream.ReadU32()));
}

void CTempoChunkData::WriteBody(CEnfWriteStream& stream)
{
    CDrawnSpanData::WriteBody(stream);
    stream.WriteU32(static_cast<uint32_t>(GetPositionWord()));
}

void CTempoChunkData::SetBeginValue(int32_t value)
{
    // The value is stored before the twin is marked and the track refreshed, so whatever the
    // refresh reads from the line is already the new value. SetEndValue keeps the same order.
    m_beginValue = value;
    MarkSpanTwinDirty(this);
    RefreshMidiTrack();
}

void CTempoChunkData::SetEndValue(int32_t value)
{
    m_endValue = value;
    MarkSpanTwinDirty(this);
    RefreshMidiTrack();
}

// Starts from an empty list, so columns that are no longer between the markers drop out. The loop
// only tells the columns: m_covered grows in AddCoveredEvent, so this depends on AddTempoSpan
// calling it back.
void CTempoChunkData::CollectCoveredEvents()
{
    ClearCoveredEvents();
    ForEachColumnBetween(GetBegin(), GetEnd(), [this](CVerticalEventChunk& event) { event.AddTempoSpan(this); });
}

void CTempoChunkData::ClearCoveredEvents()
{
    // Emptied first, so no column's leaving searches the list.
    const std::vector<CVerticalEventChunk*> covered = std::move(m_covered);
    m_covered.clear();
    m_coveredSet.clear();
    // The loop runs over the local copy. If a column calls RemoveCoveredEvent in return, the
    // emptied set ends that call at once and the iteration is not disturbed.
    for (CVerticalEventChunk* event : covered)
        event->RemoveTempoSpan(this);
}

// Ignores null and repeats. The set answers whether a column is known, while the vector keeps the
// order in which columns were added. Line and column can call each other without end being a
// danger, because the second call changes nothing.
void CTempoChunkData::AddCoveredEvent(CVerticalEventChunk* event)
{
    if (event && m_coveredSet.insert(event).second)
        m_covered.push_back(event);
}

void CTempoChunkData::RemoveCoveredEvent(CVerticalEventChunk* event)
{
    // A column that is not in the set, null included, ends here without the linear search through
    // the list.
    if (m_coveredSet.erase(event))
        Remove(m_covered, event);
}

// The front is the first column in the staff only while columns are added from left to right, as
// CollectCoveredEvents does it; AddCoveredEvent appends and does not sort.
CVerticalEventChunk* CTempoChunkData::GetFirstCoveredEvent() const
{
    return m_covered.empty() ? nullptr : m_covered.front();
}

CVerticalEventChunk* CTempoChunkData::GetLastCoveredEvent() const
{
    return m_covered.empty() ? nullptr : m_covered.back();
}

void CTempoChunkData::MarkMembers(bool highlight)
{
    for (CVerticalEventChunk* event : m_covered) {
        if (highlight)
            event->Highlight();
        else
            event->Unhighlight();
    }
}

// ------------------------------------------------------------ CAccelerandoChunkData

std::pair<int32_t, int32_t> CAccelerandoChunkData::DefaultValues(int kind)
{
    // An unknown kind gets the accelerando pair, in line with the constructor's choice of kind.
    switch (kind) {
    case kDecelerando: return {100, 35};
    case kRitenuto: return {100, 50};
    default: return {100, 150};
    }
}

CAccelerandoChunkData::CAccelerandoChunkData(int32_t id, int kind) : CTempoChunkData(kTag, id), m_kind(kind)
{
    SetPositionWord(kDefaultPosition);
    // Settled before the defaults are looked up, so kind and values match. This covers
    // construction only: Read stores the kind as found, and the label and tool lookups then treat
    // an unknown one as an accelerando.
    if (kind != kAccelerando && kind != kDecelerando && kind != kRitenuto)
        m_kind = kAccelerando;
    const auto [begin, end] = DefaultValues(m_kind);
    SetValues(begin, end);
}

CAccelerandoChunkData* CAccelerandoChunkData::CreateAccelerandoUndoable(CEditTransaction* transaction,
                                                                        CMeasure& startMeasure, int32_t startX,
                                                                        CMeasure& endMeasure, int32_t endX,
                                                                        int kind)
{
    auto* made = CreateMarked<CAccelerandoChunkData>(transaction, kind, startMeasure, startX, endMeasure, endX);
    // The constructor replaces an unknown kind by kAccelerando, so a kind that differs from the
    // request means the request was unknown. There are no settings for it, and the object keeps
    // its defaults.
    if (!made || made->GetKind() != kind)
        return made;
    // Settings 1047-1052: begin and end of kinds 3, 4 and 9 in turn.
    const uint32_t first = kFirstSetting + (kind == kAccelerando ? 0 : kind == kDecelerando ? 2 : 4);
    // The pair is two consecutive settings. For kDecelerando the offset is 2, so begin comes from
    // 1049 and end from 1050.
    const int32_t begin = startMeasure.GetModelSetting(first);
    const int32_t end = startMeasure.GetModelSetting(first + 1);
    // Nothing is recorded when the settings equal the defaults, which keeps a step without effect
    // out of the undo data.
    if (begin != made->GetBeginValue() || end != made->GetEndValue())
        made->RecordBeginEndUndoable(transaction, begin, end);
    return made;
}

void CAccelerandoChunkData::Read(CEnfReadStream& stream)
{
    CTempoChunkData::Read(stream);
    // Kind and values are unsigned 16-bit fields, so values from 0 to 65535 survive being written
    // and read again.
    m_kind = stream.ReadU16();
    const int32_t begin = stream.ReadU16();
    const int32_t end = stream.ReadU16();
    SetValues(begin, end);
    // The text is set in both cases, so reading an old file into an object that already had a text
    // does not leave that text behind.
    m_text = stream.Version() >= kFirstVersionWithText ? stream.ReadString() : std::string();
}

void CAccelerandoChunkData::WriteBody(CEnfWriteStream& stream)
{
    CTempoChunkData::WriteBody(stream);
    stream.WriteU16(static_cast<uint32_t>(m_kind) & 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(GetBeginValue()) & 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(GetEndValue()) & 0xFFFF);
    // Written without a version test, which fits Read for files from kFirstVersionWithText on.
    stream.WriteString(m_text);
}

// Opens no labelled step of its own, so it can be used inside a creation, a deletion or a property
// copy. ChangeBeginEndUndoable wraps the same call in a step for the user.
void CAccelerandoChunkData::RecordBeginEndUndoable(CEditTransaction* transaction, int32_t begin, int32_t end)
{
    RecordOrSet(transaction, *this, std::make_unique<COpAccelBeginEndValues>(*this, begin, end), [&] {
        SetBeginValue(begin);
        SetEndValue(end);
    });
}

void CAccelerandoChunkData::ChangeBeginEndUndoable(CEditTransaction* transaction, int32_t begin, int32_t end)
{
    // The transaction may be null. Then there is no step to open or close, and the values change
    // directly.
    if (transaction)
        transaction->Begin(kPropertiesLabel);
    RecordBeginEndUndoable(transaction, begin, end);
    if (transaction)
        transaction->End();
}

// Called so that undoing a deletion can rebuild the line. Some properties are recorded with their
// present value and others are reset; either way the inverse of the step holds the value the line
// has now. A property added to this class needs a step here too, or it comes back as the default
// after undo.
void CAccelerandoChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    RecordBeginEndUndoable(transaction, GetBeginValue(), GetEndValue());
    ChangePositionUndoable(transaction, GetPositionWord());
    SetHiddenUndoable(transaction, false);
    SetTextUndoable(transaction, {});
}

bool CAccelerandoChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    // Kinds other than 4 and 9 (a damaged file's too) are deleted as accelerandos.
    const int32_t label = m_kind == kDecelerando ? 44061 : m_kind == kRitenuto ? 44057 : 44059;
    return DeleteSymbolUndoable(transaction, label);
}

void CAccelerandoChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                        int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CAccelerandoChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    const auto* other = SameKind<CAccelerandoChunkData>(source);
    if (!other)
        return;
    // The kind is not copied: a decelerando that takes the properties of an accelerando stays a
    // decelerando and gets its position, values and text.
    ChangePositionUndoable(transaction, other->GetPositionWord());
    RecordBeginEndUndoable(transaction, other->GetBeginValue(), other->GetEndValue());
    SetTextUndoable(transaction, other->GetText());
}

void CAccelerandoChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                         std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, Shifted(GetPositionWord(), -kStep), frame.right,
                  Shifted(GetPositionWord(), 2 * kStep), originX, items);
}

bool CAccelerandoChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    // Each kind accepts the tools of all three, whereas GetPieceTool names only the one for its
    // own kind.
    return AcceptsSpanTool(queryFlags, tool, options, {16527, 16552, 16526}, kTempoLayers);
}

int32_t CAccelerandoChunkData::GetPieceTool() const
{
    return m_kind == kDecelerando ? 16552 : m_kind == kRitenuto ? 16526 : 16527;
}

// ------------------------------------------------------------ CStemSpanData

CStemSpanData::CStemSpanData(Tag tag, int32_t id, int32_t positionWord, StemList list)
    : CDrawnSpanData(tag, id, positionWord), m_list(list)
{
}

// A stem keeps separate lists for hairpins, octave lines and trills, and m_list, fixed at
// construction, selects one. LeaveStem has to name the same list for the same value, or the stem
// would keep a pointer to a line that has let it go.
void CStemSpanData::JoinStem(CStemChunk& stem)
{
    switch (m_list) {
    case StemList::kHairpins: stem.JoinHairpin(this); break;
    case StemList::kOctaveLines: stem.JoinOctaveLine(this); break;
    case StemList::kTrills: stem.JoinTrill(this); break;
    }
}

void CStemSpanData::LeaveStem(CStemChunk& stem)
{
    switch (m_list) {
    case StemList::kHairpins: stem.LeaveHairpin(this); break;
    case StemList::kOctaveLines: stem.LeaveOctaveLine(this); break;
    case StemList::kTrills: stem.LeaveTrill(this); break;
    }
}

CStemSpanData::~CStemSpanData()
{
    // Takes this line out of the stems' lists while the object still exists.
    ReleaseCoveredStems();
}

void CStemSpanData::CollectCoveredStems()
{
    // The old stems go first, also when the voice check below ends the method, so a line of no
    // voice finishes with an empty list.
    ReleaseCoveredStems();
    // Catches kNoVoice and other values outside the slots. -1 passes, since it means all voices.
    if (m_voice < -1 || m_voice >= CVerticalEventChunk::kSlotCount)
        return;
    ForEachColumnBetween(GetBegin(), GetEnd(), [this](CVerticalEventChunk& event) {
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
            // With voice -1 no slot is skipped; with voice 2 only slot 2 is looked at. Stems are
            // therefore listed by column and, within a column, by slot.
            if (m_voice != -1 && slot != m_voice)
                continue;
            // A slot may be empty or hold a duration chunk that is not a stem. The tag test is
            // also what permits the cast below.
            CDurationChunk* member = event.GetVoiceChunk(slot);
            if (!member || member->GetTag() != CStemChunk::kTag)
                continue;
            auto* stem = static_cast<CStemChunk*>(member);
            // Both sides are entered explicitly. Should the stem call AddCoveredStem while
            // joining, the second entry is stopped by the set.
            JoinStem(*stem);
            AddCoveredStem(stem);
        }
    });
}

void CStemSpanData::ReleaseCoveredStems()
{
    // The list is taken over and the set emptied before any stem is told. A stem that calls
    // RemoveCoveredStem in return then finds nothing to remove, and the loop over the local list
    // stays valid.
    const std::vector<CStemChunk*> covered = std::move(m_covered);
    m_covered.clear();
    m_coveredSet.clear();
    for (CStemChunk* stem : covered)
        LeaveStem(*stem);
}

void CStemSpanData::AddCoveredStem(CStemChunk* stem)
{
    if (stem && m_coveredSet.insert(stem).second)
        m_covered.push_back(stem);
}

void CStemSpanData::RemoveCoveredStem(CStemChunk* stem)
{
    if (m_coveredSet.erase(stem))
        Remove(m_covered, stem);
}

// True only when the member is a stem that this line covered. Other objects and foreign stems are
// left alone, so a caller can offer a member to several lines.
bool CStemSpanData::DeassociateMember(CScoreObject* member)
{
    if (!member || member->GetTag() != CStemChunk::kTag)
        return false;
    auto* stem = static_cast<CStemChunk*>(member);
    if (!m_coveredSet.count(stem))
        return false;
    // The line's own entry goes first; a call back from the stem then ends at the set.
    RemoveCoveredStem(stem);
    LeaveStem(*stem);
    return true;
}

void CStemSpanData::MarkMembers(bool highlight)
{
    for (CStemChunk* stem : m_covered) {
        if (highlight)
            stem->Highlight();
        else
            stem->Unhighlight();
    }
}

void CStemSpanData::SelectMembers(bool select)
{
    for (CStemChunk* stem : m_covered) {
        if (select)
            stem->Select();
        else
            stem->Deselect();
    }
}

// Compares columns and not stems, because a line over all voices can cover several stems in its
// first column. False for a null event or an empty line.
bool CStemSpanData::IsFirstCoveredEvent(const CVerticalEventChunk* event) const
{
    return event && !m_covered.empty() && m_covered.front()->GetVerticalEvent() == event;
}

bool CStemSpanData::IsLastCoveredEvent(const CVerticalEventChunk* event) const
{
    return event && !m_covered.empty() && m_covered.back()->GetVerticalEvent() == event;
}

// ------------------------------------------------------------ CDynamicsChunkData

std::pair<uint32_t, uint32_t> CDynamicsChunkData::VelocitySettings(Tag tag, int type)
{
    // Returns the setting for the begin velocity, then the one for the end. A hairpin uses one
    // pair in both directions: a crescendo goes from 1025 to 1026, a decrescendo from 1026 to
    // 1025. The text lines have a separate pair for each direction.
    if (tag == CHairpinChunkData::kTag)
        return type == kDecrescendo ? std::pair<uint32_t, uint32_t>{1026, 1025} : std::pair<uint32_t, uint32_t>{1025, 1026};
    return type == kDecrescendo ? std::pair<uint32_t, uint32_t>{1024, 1023} : std::pair<uint32_t, uint32_t>{1028, 1029};
}

CDynamicsChunkData::CDynamicsChunkData(Tag tag, int32_t id, int type)
    : CStemSpanData(tag, id, 0x08801000, StemList::kHairpins), m_type(type)
{
    // With a tag of neither dynamics class the type is forced to kCrescendo and the velocities
    // keep their initial member values.
    const bool known = tag == CHairpinChunkData::kTag || tag == CCrescendoChunkData::kTag;
    if (!known) {
        m_type = kCrescendo;
        return;
    }
    // The settings' defaults; a new span takes the settings themselves.
    if (type == kDecrescendo) {
        // A decrescendo hairpin starts at 110 and a decrescendo text at 90; both end at 40. A
        // crescendo keeps the members' initial values.
        m_beginVelocity = tag == CHairpinChunkData::kTag ? 110 : 90;
        m_endVelocity = 40;
    }
}

void CDynamicsChunkData::Read(CEnfReadStream& stream)
{
    CStemSpanData::Read(stream);
    // Older files have no voice byte, so nothing may be read for it and the line covers all
    // voices. Reading it anyway would shift the type and everything after it.
    SetVoiceFromByte(stream.Version() >= kFirstVersionWithVoice ? stream.ReadI8() : int8_t{-1});
    m_type = stream.ReadI32();
    SetPositionWord(static_cast<int32_t>(stream.ReadU32()));
    m_beginVelocity = stream.ReadU8();
    m_endVelocity = stream.ReadU8();
}

void CDynamicsChunkData::WriteBody(CEnfWriteStream& stream)
{
    CStemSpanData::WriteBody(stream);
    stream.WriteU8(static_cast<uint8_t>(VoiceByte()));
    stream.WriteI32(m_type);
    stream.WriteU32(static_cast<uint32_t>(GetPositionWord()));
    // Velocities take one byte each, which matches the ReadU8 calls in Read; only 0 to 255 can be
    // stored.
    stream.WriteU8(static_cast<uint32_t>(m_beginVelocity) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_endVelocity) & 0xFF);
}

void CDynamicsChunkData::SetBeginValue(int32_t velocity)
{
    m_beginVelocity = velocity;
    MarkSpanTwinDirty(this);
    RefreshMidiTrack();
}

void CDynamicsChunkData::SetEndValue(int32_t velocity)
{
    m_endVelocity = velocity;
    MarkSpanTwinDirty(this);
    RefreshMidiTrack();
}

// Goes through one operation for both values, so undo cannot bring back one velocity without the
// other. As with the tempo lines, the labelled step is left to ChangeVelocityUndoable.
void CDynamicsChunkData::RecordVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end)
{
    RecordOrSet(transaction, *this, std::make_unique<COpDynamicsBeginEndVelocity>(*this, begin, end), [&] {
        SetBeginValue(begin);
        SetEndValue(end);
    });
}

void CDynamicsChunkData::ChangeVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end)
{
    if (transaction)
        transaction->Begin(kPropertiesLabel);
    RecordVelocityUndoable(transaction, begin, end);
    if (transaction)
        transaction->End();
}

// Used right after creation to replace the constructor's defaults by the application's settings.
// An unknown type is left as it is, because VelocitySettings would answer with the crescendo pair
// for it.
void CDynamicsChunkData::TakeNewVelocitiesUndoable(CEditTransaction* transaction, const CMeasure& measure)
{
    if (m_type != kCrescendo && m_type != kDecrescendo)
        return;
    const auto [first, second] = VelocitySettings(GetTag(), m_type);
    const int32_t begin = measure.GetModelSetting(first);
    const int32_t end = measure.GetModelSetting(second);
    if (begin != m_beginVelocity || end != m_endVelocity)
        RecordVelocityUndoable(transaction, begin, end);
}

// ------------------------------------------------------------ CCrescendoChunkData

CCrescendoChunkData::CCrescendoChunkData(int32_t id, int type) : CDynamicsChunkData(kTag, id, type)
{
    // Replaces the general position that the dynamics base constructor sets.
    SetPositionWord(kDefaultPosition);
}

CCrescendoChunkData* CCrescendoChunkData::CreateCrescendoUndoable(CEditTransaction* transaction,
                                                                  CMeasure& startMeasure, int32_t startX,
                                                                  CMeasure& endMeasure, int32_t endX, int type)
{
    // The new velocities come from the settings reached through the start measure, also when the
    // line ends in another one.
    auto* made = CreateMarked<CCrescendoChunkData>(transaction, type, startMeasure, startX, endMeasure, endX);
    if (made)
        made->TakeNewVelocitiesUndoable(transaction, startMeasure);
    return made;
}

void CCrescendoChunkData::Read(CEnfReadStream& stream)
{
    CDynamicsChunkData::Read(stream);
    // The text follows the complete dynamics record and is cleared for files that are too old to
    // have one.
    m_text = stream.Version() >= kFirstVersionWithText ? stream.ReadString() : std::string();
}

void CCrescendoChunkData::WriteBody(CEnfWriteStream& stream)
{
    CDynamicsChunkData::WriteBody(stream);
    stream.WriteString(m_text);
}

void CCrescendoChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    // Resets voice, hidden state and text to what a new line has, and the inverse steps bring the
    // present ones back.
    ChangeVoiceUndoable(transaction, -1);
    SetHiddenUndoable(transaction, false);
    ChangePositionUndoable(transaction, GetPositionWord());
    SetTextUndoable(transaction, {});
    // The velocities too: a re-created line starts from the defaults.
    RecordVelocityUndoable(transaction, GetBeginValue(), GetEndValue());
}

bool CCrescendoChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, GetKind() == kCrescendo ? 44063 : 44065);
}

void CCrescendoChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                      int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CCrescendoChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    const auto* other = SameKind<CCrescendoChunkData>(source);
    if (!other)
        return;
    // Direction and hidden state stay as they are in the target; only position, voice, text and
    // velocities are taken over.
    ChangePositionUndoable(transaction, other->GetPositionWord());
    ChangeVoiceUndoable(transaction, other->GetVoice());
    SetTextUndoable(transaction, other->GetText());
    RecordVelocityUndoable(transaction, other->GetBeginValue(), other->GetEndValue());
}

void CCrescendoChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                       std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, Shifted(GetPositionWord(), -kStep), frame.right,
                  Shifted(GetPositionWord(), 2 * kStep), originX, items);
}

bool CCrescendoChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    return AcceptsSpanTool(queryFlags, tool, options, {16506, 16507}, kLineLayers);
}

int32_t CCrescendoChunkData::GetPieceTool() const
{
    return GetKind() == kCrescendo ? 16506 : 16507;
}

// ------------------------------------------------------------ CHairpinChunkData

CHairpinChunkData::CHairpinChunkData(int32_t id, int type) : CDynamicsChunkData(kTag, id, type)
{
    SetPositionWord(kDefaultPosition);
}

CHairpinChunkData* CHairpinChunkData::CreateHairpinUndoable(CEditTransaction* transaction, CMeasure& beginMeasure,
                                                            int32_t beginX, CMeasure& endMeasure, int32_t endX,
                                                            int type)
{
    auto* made = CreateMarked<CHairpinChunkData>(transaction, type, beginMeasure, beginX, endMeasure, endX);
    if (made)
        made->TakeNewVelocitiesUndoable(transaction, beginMeasure);
    return made;
}

void CHairpinChunkData::Read(CEnfReadStream& stream)
{
    CDynamicsChunkData::Read(stream);
    // Half the distance between the two arms at the open end; it is added to and taken from the
    // position to get the edges.
    m_opening = stream.ReadI32();
}

void CHairpinChunkData::WriteBody(CEnfWriteStream& stream)
{
    CDynamicsChunkData::WriteBody(stream);
    stream.WriteI32(m_opening);
}

int32_t CHairpinChunkData::GetUpperEdge() const
{
    return Shifted(GetPositionWord(), m_opening);
}

int32_t CHairpinChunkData::GetLowerEdge() const
{
    // The opening comes from the file as any 32-bit number, and the smallest one has no positive
    // counterpart in 32 bits, so it is widened before the sign changes. An opening of 512 puts
    // this edge two steps below the position and the upper one two steps above.
    return Shifted(GetPositionWord(), -int64_t{m_opening});
}

void CHairpinChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    ChangeVoiceUndoable(transaction, -1);
    SetHiddenUndoable(transaction, false);
    RecordVelocityUndoable(transaction, GetBeginValue(), GetEndValue());
    ChangePositionUndoable(transaction, GetPositionWord());
    // The main value of a hairpin is its opening. It is recorded unchanged, so that undo restores
    // it on a line that was created anew with the default.
    ChangeMainValueUndoable(transaction, m_opening);
}

bool CHairpinChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, GetKind() == kCrescendo ? 44063 : 44065);
}

void CHairpinChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                    int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CHairpinChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    const auto* other = SameKind<CHairpinChunkData>(source);
    if (!other)
        return;
    ChangePositionUndoable(transaction, other->GetPositionWord());
    ChangeMainValueUndoable(transaction, other->GetMainValue());
    ChangeVoiceUndoable(transaction, other->GetVoice());
    RecordVelocityUndoable(transaction, other->GetBeginValue(), other->GetEndValue());
}

void CHairpinChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                     std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, GetUpperEdge(), frame.right, GetLowerEdge(), originX, items);
}

void CHairpinChunkData::CreatePieceHandles(CSpanLinePiece& piece, CChunkItem::Pool& pool,
                                           std::vector<int32_t>& items, const CChunkFrame& frame)
{
    // The frame's right edge lies this far past the end marker. The end handles carry the distance
    // along, while the begin handles sit on their marker and use 0.
    const int32_t endOffset = GetEndOffset(piece.GetSpace());
    const auto handle = [&](int32_t x, int32_t y, uint32_t code, int32_t offset) {
        const int32_t index = pool.Take();
        // Marker drags take line x.
        pool[index].Set(x, y, 3, &piece, CChunkItem::kDraggable);
        // The code combines the side of the line with what the handle changes. DragPieceHandle
        // tests these bits, so the two methods have to be changed together.
        pool[index].SetHandleCode(static_cast<int32_t>(code));
        pool[index].SetOffset(offset);
        piece.AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // The closed tip of a crescendo is at its begin, which gives one position handle there and two
    // opening handles at the end. A decrescendo is the mirror image.
    const bool growing = GetKind() == kCrescendo;
    // Begin and end are tested separately: a hairpin within one measure gets all three handles on
    // its single piece, and the middle pieces of a longer one get none.
    if (piece.IsFirst()) {
        if (growing) {
            handle(frame.left, GetPositionWord(), kBegin | kPosition, 0);
        } else {
            handle(frame.left, GetUpperEdge(), kBegin | kOpening | kUpper, 0);
            handle(frame.left, GetLowerEdge(), kBegin | kOpening | kLower, 0);
        }
    }
    if (piece.IsLast()) {
        if (growing) {
            handle(frame.right, GetUpperEdge(), kEnd | kOpening | kUpper, endOffset);
            handle(frame.right, GetLowerEdge(), kEnd | kOpening | kLower, endOffset);
        } else {
            handle(frame.right, GetPositionWord(), kEnd | kPosition, endOffset);
        }
    }
}

void CHairpinChunkData::DragPieceHandle(CSpanLinePiece& piece, const CChunkDrag& drag, int32_t x, int32_t value,
                                        CEditTransaction* transaction)
{
    // A drag can act twice, vertically through the opening or the position and horizontally
    // through the marker of its side.
    const auto code = static_cast<uint32_t>(drag.kind);
    if (code & kOpening) {
        // The absolute distance from the centre makes both arms move together, whichever is
        // dragged; kUpper and kLower play no part here. A height 700 units below the position
        // gives an opening of 700, just as one 700 above it does.
        const int64_t distance = std::llabs(int64_t{value} - GetPositionWord());
        // Amounts to the larger of the distance and kLeastOpening, so the arms cannot be dragged
        // shut.
        ChangeMainValueUndoable(transaction, distance > kLeastOpening - 1 ? ClampToInt32(distance) : kLeastOpening);
    }
    if (code & kPosition)
        ChangePositionUndoable(transaction, value);
    // The end handle is drawn past its marker by the end offset, which has to come off again. With
    // an offset of 120, a handle dropped at 2000 puts the marker at 1880; without this the marker
    // would jump by the offset at every drag.
    if (code & kEnd) {
        if (CLongChunkEnd* end = GetEnd())
            end->DragTo(Shifted(x, -int64_t{GetEndOffset(piece.GetSpace())}), drag.measures, transaction);
    } else if (code & kBegin) {
        // The begin handle sits exactly on its marker, so x is used unchanged.
        if (CLongChunkEnd* begin = GetBegin())
            begin->DragTo(x, drag.measures, transaction);
    }
}

bool CHairpinChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    return AcceptsSpanTool(queryFlags, tool, options, {16504, 16505}, kLineLayers);
}

int32_t CHairpinChunkData::GetPieceTool() const
{
    return GetKind() == kCrescendo ? 16504 : 16505;
}

// ------------------------------------------------------------ CAll8ChunkData

CAll8ChunkData::CAll8ChunkData(int32_t id, int kind)
    : CStemSpanData(kTag, id, kind == kBasso ? kBassoPosition : kAltoPosition, StemList::kOctaveLines), m_kind(kind)
{
}

CAll8ChunkData* CAll8ChunkData::CreateOctaveLineUndoable(CEditTransaction* transaction, CMeasure& beginMeasure,
                                                         int32_t beginX, CMeasure& endMeasure, int32_t endX,
                                                         int kind)
{
    return CreateMarked<CAll8ChunkData>(transaction, kind, beginMeasure, beginX, endMeasure, endX);
}

void CAll8ChunkData::Read(CEnfReadStream& stream)
{
    CStemSpanData::Read(stream);
    // The kind comes before the voice here, unlike in the dynamics record, and the voice byte is
    // read for every version.
    m_kind = stream.ReadU16();
    SetVoiceFromByte(stream.ReadI8());
    SetPositionWord(static_cast<int32_t>(stream.ReadU32()));
}

void CAll8ChunkData::WriteBody(CEnfWriteStream& stream)
{
    CStemSpanData::WriteBody(stream);
    stream.WriteU16(static_cast<uint32_t>(m_kind) & 0xFFFF);
    stream.WriteU8(static_cast<uint8_t>(VoiceByte()));
    stream.WriteU32(static_cast<uint32_t>(GetPositionWord()));
}

void CAll8ChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    ChangeVoiceUndoable(transaction, -1);
    SetHiddenUndoable(transaction, false);
    ChangePositionUndoable(transaction, kAltoPosition);
}

bool CAll8ChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, m_kind == kAlto ? 44073 : 44075);
}

void CAll8ChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                 int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CAll8ChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    // The voice is the only property that passes between octave lines; kind and position remain
    // the target's own.
    if (const auto* other = SameKind<CAll8ChunkData>(source))
        ChangeVoiceUndoable(transaction, other->GetVoice());
}

bool CAll8ChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    return AcceptsSpanTool(queryFlags, tool, options, {16546, 16547}, kLineLayers);
}

// ------------------------------------------------------------ CTrillChunkData

CTrillChunkData::CTrillChunkData(int32_t id) : CStemSpanData(kTag, id, kDefaultPosition, StemList::kTrills) {}

CTrillChunkData* CTrillChunkData::CreateTrillUndoable(CEditTransaction* transaction, CMeasure& startMeasure,
                                                      int32_t startX, CMeasure& endMeasure, int32_t endX)
{
    auto* made = CreateMarked<CTrillChunkData>(transaction, 0, startMeasure, startX, endMeasure, endX);
    if (!made)
        return nullptr;
    // A new trill takes its value from the setting of the start measure, and a step is recorded
    // only if that differs from the constructor's value.
    const int32_t value = startMeasure.GetModelSetting(kValueSetting);
    if (value != made->GetValueWord())
        made->RecordValueUndoable(transaction, value);
    return made;
}

void CTrillChunkData::Read(CEnfReadStream& stream)
{
    CStemSpanData::Read(stream);
    // Two versions matter. After 528 the record has voice, value, accidental and position; from
    // 520 to 528 value and accidental; before that the value alone. A file of version 525 thus
    // yields a trill over all voices at the default position with its stored accidental.
    const bool full = stream.Version() > 528;
    SetVoiceFromByte(full ? stream.ReadI8() : int8_t{-1});
    m_value = stream.ReadU16();
    m_accidental = stream.Version() > 519 ? stream.ReadU8() : 0;
    SetPositionWord(full ? static_cast<int32_t>(stream.ReadU32()) : kDefaultPosition);
}

void CTrillChunkData::WriteBody(CEnfWriteStream& stream)
{
    CStemSpanData::WriteBody(stream);
    // The full record is written whatever the trill holds, in the order Read uses for versions
    // after 528.
    stream.WriteU8(static_cast<uint8_t>(VoiceByte()));
    stream.WriteU16(static_cast<uint32_t>(m_value) & 0xFFFF);
    stream.WriteU8(static_cast<uint32_t>(m_accidental) & 0xFF);
    stream.WriteU32(static_cast<uint32_t>(GetPositionWord()));
}

void CTrillChunkData::SetValue(int32_t value)
{
    // The twin is updated at once and the track refreshed afterwards. The tempo and dynamics
    // setters only mark their twin as dirty at this point.
    m_value = value;
    UpdateMidiTwin();
    RefreshMidiTrack();
}

void CTrillChunkData::RecordValueUndoable(CEditTransaction* transaction, int32_t value)
{
    RecordOrSet(transaction, *this, std::make_unique<COpTrillChangeValue>(*this, value), [&] { SetValue(value); });
}

void CTrillChunkData::RecordAccidentalUndoable(CEditTransaction* transaction, int code)
{
    RecordOrSet(transaction, *this, std::make_unique<COpTrillChangeAccdt>(*this, code),
                [&] { SetAccidental(code); });
}

void CTrillChunkData::ChangeValueUndoable(CEditTransaction* transaction, int32_t value)
{
    if (transaction)
        transaction->Begin(kPropertiesLabel);
    RecordValueUndoable(transaction, value);
    if (transaction)
        transaction->End();
}

void CTrillChunkData::ChangeAccidentalUndoable(CEditTransaction* transaction, int code)
{
    // Accidental changes have their own label, so they show up separately from the property
    // changes of ChangeValueUndoable.
    if (transaction)
        transaction->Begin(kAccidentalLabel);
    RecordAccidentalUndoable(transaction, code);
    if (transaction)
        transaction->End();
}

void CTrillChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    // Accidental, voice, hidden state and position go to their defaults here, with the present
    // ones kept by the inverse steps; the value is recorded as it is.
    RecordAccidentalUndoable(transaction, 0);
    ChangeVoiceUndoable(transaction, -1);
    SetHiddenUndoable(transaction, false);
    ChangePositionUndoable(transaction, kDefaultPosition);
    RecordValueUndoable(transaction, m_value);
}

bool CTrillChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, 44077);
}

void CTrillChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                  int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CTrillChunkData::CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source)
{
    const auto* other = SameKind<CTrillChunkData>(source);
    if (!other)
        return;
    // Accidental and position are not taken over, so the target keeps its own.
    ChangeVoiceUndoable(transaction, other->GetVoice());
    RecordValueUndoable(transaction, other->GetValue());
}

// Tightens a trill around the single column nearest to its begin marker. The markers are set
// directly, without a transaction, so this leaves no undo step. Without a begin marker, a measure
// or a column nothing moves.
void CTrillChunkData::AdjustEnds()
{
    CLongChunkEnd* begin = GetBegin();
    CMeasure* measure = begin ? begin->GetMeasure() : nullptr;
    if (!measure)
        return;
    const CVerticalEventChunk* event = measure->FindNearestVerticalEvent(begin->GetXPosition(), 0);
    if (!event)
        return;
    // Too far from any column means farther than the width fraction the measure reports; the
    // markers then stay where they were put.
    const int64_t distance = std::llabs(int64_t{event->GetXPosition()} - begin->GetXPosition());
    if (distance > measure->GetSymbolWidthFraction())
        return;
    // One unit before the column, so that the column lies between the markers. With a column at
    // 400 the begin goes to 399 and an end in the same measure to 401.
    begin->SetXPosition(Shifted(event->GetXPosition(), -1));
    CLongChunkEnd* end = GetEnd();
    // An end marker in another measure stays put, and the trill goes on covering the columns up to
    // it.
    if (end && end->GetMeasure() == measure)
        end->SetXPosition(Shifted(event->GetXPosition(), 1));
    // The x positions were changed behind the measure's back, so its chunks have to be put in
    // order again before the pieces are rebuilt from them.
    measure->SortChunks();
    // The members follow the markers.
    RebuildMeasureChunks();
}

bool CTrillChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    // The accidental tools set the upper note's accidental.
    if (!(options & 1) && (queryFlags & 0x10) && (tool == 16416 || tool == 16418 || tool == 16420))
        return true;
    // Adds to the case above: here the accidental tools count as the trill's own and are accepted
    // under query bit 0x40 too.
    return AcceptsSpanTool(queryFlags, tool, options, {kToolCommand, 16416, 16418, 16420}, kLineLayers);
}

// ------------------------------------------------------------ COssiaChunkData

COssiaChunkData::COssiaChunkData(int32_t id) : CDrawnSpanData(kTag, id, kMiddleLine) {}

COssiaChunkData* COssiaChunkData::CreateOssiaUndoable(CEditTransaction* transaction, CMeasure& startMeasure,
                                                      int32_t startX, CMeasure& endMeasure, int32_t endX)
{
    return CreateMarked<COssiaChunkData>(transaction, 0, startMeasure, startX, endMeasure, endX);
}

void COssiaChunkData::LayoutMeasureChunks()
{
    const std::vector<CLongChunk*>& pieces = GetPieces();
    if (pieces.empty())
        return;
    // Converts a marker's stored x to a drawing position within the content area of its measure; a
    // marker without a measure counts as 0.
    const auto drawX = [](const CLongChunkEnd& marker) {
        const CMeasure* measure = marker.GetMeasure();
        return measure ? marker.GetDrawX(measure->GetContentLeft(), measure->GetContentWidth()) : 0;
    };
    const CMeasure* last = pieces.back()->GetMeasure();
    // The line spans whole measures by default, from the left edge of the first to the full width
    // of the last. A marker changes that only when it is away from its edge value, 0 for the begin
    // and kRightEdge for the end, because those stand for the edge of the measure and not for a
    // place in its content.
    int32_t startX = 0;
    int32_t endX = last ? last->GetScaledSystemWidth() : 0;
    if (GetBegin() && GetBegin()->GetXPosition() != 0)
        startX = drawX(*GetBegin());
    if (GetEnd() && GetEnd()->GetXPosition() != kRightEdge)
        endX = drawX(*GetEnd());
    LayoutPieces(startX, endX);
}

// Works in two passes: markers near a measure's edge are put exactly on it, then markers in the
// wrong order are exchanged. The exact values matter, since LayoutMeasureChunks compares with 0
// and kRightEdge.
void COssiaChunkData::SnapEnds(CEditTransaction* transaction)
{
    for (CLongChunkEnd* marker : {GetBegin(), GetEnd()}) {
        if (!marker)
            continue;
        // Positions from kSnapLow to kSnapHigh are kept. The qualified call uses the plain move of
        // CMeasureChunk and bypasses any override in the marker class.
        if (marker->GetXPosition() < kSnapLow)
            marker->CMeasureChunk::MoveUndoable(transaction, 0);
        else if (marker->GetXPosition() > kSnapHigh)
            marker->CMeasureChunk::MoveUndoable(transaction, kRightEdge);
    }
    CLongChunkEnd* begin = GetBegin();
    CLongChunkEnd* end = GetEnd();
    // Order is checked only within one measure, where the x positions can be compared. Equal
    // positions count as wrong, as the line would have no width.
    if (!begin || !end || begin->GetMeasure() != end->GetMeasure()
        || begin->GetXPosition() < end->GetXPosition())
        return;
    // Both positions are read before the first move overwrites one of them. A begin at 500 and an
    // end at 300 become 299 and 501: exchanged, and each one unit further out, so that equal
    // positions end up apart as well.
    const int32_t oldBegin = begin->GetXPosition();
    const int32_t oldEnd = end->GetXPosition();
    begin->CMeasureChunk::MoveUndoable(transaction, Shifted(oldEnd, -1));
    end->CMeasureChunk::MoveUndoable(transaction, Shifted(oldBegin, 1));
}

bool COssiaChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, 0);
}

void COssiaChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                  int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

bool COssiaChunkData::PieceAcceptsTool(uint32_t queryFlags, int32_t, uint32_t options) const
{
    // Departs from the rule of the other lines: bit 0 of the options refuses the ossia line
    // instead of accepting it, and otherwise layer bit 0x100 alone decides, whatever the tool is.
    return !(options & 1) && (queryFlags & 0x100);
}

void CTempoChunkData::UpdateMidiTwin()
{
    UpdateSpanMidiTwin(this);
}

void CDynamicsChunkData::UpdateMidiTwin()
{
    UpdateSpanMidiTwin(this);
}

void CTrillChunkData::UpdateMidiTwin()
{
    UpdateSpanMidiTwin(this);
}
