/*
 * Implements the marks placed at one x of a measure, except the tempo and pedal classes, together
 * with the functions that create, insert and delete such marks. Recorded insertions go through an
 * operation and others directly to CreateSimpleMeasureChunk, which builds the class for a tag and
 * hands it to the measure. Deletion first records the properties that undo has to bring back, then
 * the removal itself. Dynamics carry extra state: measures and columns link to the mark in force,
 * the mark lists them in return, and inserting or removing one renews that chain along the staff.
 */
#include "score/symbols/PlacedMarks.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "score/edit/ScoreDocModel.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kDeleteSymbolLabel = 44040;     // "Delete symbol"
constexpr int kDeleteExpressionLabel = 44191; // "Delete expression"
constexpr int kDynamicsLabel = 44109;         // "Dynamic symbol properties"

struct DynamicsKind {
    const char* text;
    int width; // 0: unchanged
    int volume;
    int32_t tool;
};

// The kind is the index into this table and is also what files store, so reordering rows would
// change the meaning of saved marks. Kind 7, for example, is "mf" with width 3 and tool 16512. A
// row left out would leave a null text at the end.
constexpr DynamicsKind kDynamicsKinds[CDynaSymbolChunk::kKindCount] = {
    {"", 0, 0, 16513},      {"", 0, 0, 16513},       {"", 0, 0, 16513},    {"ppp", 3, 45, 16508},
    {"pp", 2, 55, 16509},   {"p", 1, 65, 16510},     {"mp", 3, 75, 16511}, {"mf", 3, 85, 16512},
    {"f", 1, 95, 16513},    {"ff", 2, 105, 16514},   {"fff", 2, 115, 16515}, {"sf", 0, 110, 16513},
    {"sfz", 0, 110, 16513}, {"pppp", 4, 35, 16554},  {"ffff", 3, 125, 16555}, {"fp", 2, 80, 16558},
};

// Sorted insertion and removal for the mark's back lists.
template <class T>
void InsertSorted(std::vector<T*>& list, T* item)
{
    // The lists are ordered by address, which says nothing about score order. An item already
    // present is not added twice.
    const auto it = std::lower_bound(list.begin(), list.end(), item);
    if (it == list.end() || *it != item)
        list.insert(it, item);
}

template <class T>
void EraseSorted(std::vector<T*>& list, T* item)
{
    // Removing an item that is not in the list does nothing.
    const auto it = std::lower_bound(list.begin(), list.end(), item);
    if (it != list.end() && *it == item)
        list.erase(it);
}

int32_t ClampedX(int64_t x)
{
    return ClampToInt32(x);
}

CScoreDocModel* DocumentOf(const CMeasure* measure)
{
    // The answer is null for a null measure, and for one whose score or document is not there.
    CScore* score = measure ? measure->GetScore() : nullptr;
    return score ? score->GetDocument() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- tool rule

bool AcceptsPlacedTool(const CPlacedToolRule& rule, uint32_t queryFlags, int32_t tool,
                       uint32_t options)
{
    const bool own = std::any_of(rule.ownTools.begin(), rule.ownTools.end(),
                                 [tool](const auto& range) { return tool >= range.first && tool <= range.last; });
    // Option bit 0 overrides everything else, whatever the tool and the class's rule.
    if ((options & 1) != 0)
        return true;
    if ((queryFlags & 0x40) != 0 && (tool == 0 || own))
        return true;
    // Marks with placeOwn false refuse their own tool under query 0x10 alone: a breath mark with
    // tool 16551 falls through to the last test, which needs tool 0, and gives false.
    if (rule.placeOwn && (queryFlags & 0x10) != 0 && own)
        return true;
    if (rule.layerAbove && (queryFlags & 0x100) != 0)
        return true;
    if (rule.anyQuery && (queryFlags & 0x100000) != 0)
        return true;
    // Both query bits are required here, and no tool may be chosen.
    return rule.eraseNoTool && (queryFlags & 0x10) != 0 && (queryFlags & 0x10000) != 0 && tool == 0;
}

// ---------------------------------------------------------------- base

CSimpleMeasureChunk::CSimpleMeasureChunk(Tag tag, int32_t id, int kind, int32_t width,
                                         int32_t positionWord)
    : CMeasureSimplePosChunk(tag, id, positionWord), m_kind(kind), m_width(width)
{
}

void CSimpleMeasureChunk::Read(CEnfReadStream& stream)
{
    CMeasureSimplePosChunk::Read(stream);
    // The class's own range is applied at once, so later uses of the kind as an index or offset
    // need not expect stray file values.
    m_kind = NormaliseKind(stream.ReadI16());
}

void CSimpleMeasureChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureSimplePosChunk::WriteBody(stream, flags);
    // The kind comes straight after the base data and takes the low 16 bits, in the order Read
    // expects.
    stream.WriteU16(static_cast<uint32_t>(m_kind) & 0xFFFF);
}

bool CSimpleMeasureChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (!CEditTransaction::Records(transaction)) {
        // The mark is destroyed by this call, so no member may be used after it.
        DeleteSimpleMeasureChunk(*this);
        return true;
    }
    transaction->Begin(kDeleteSymbolLabel);
    // The position is recorded although it does not change. Undo runs backwards, so the mark is
    // re-created first and then gets its position word back.
    SetPositionUndoable(transaction, GetPositionWord());
    transaction->Record(std::make_unique<COpSimpleMeasureChunkDel>(*this));
    transaction->End();
    return true;
}

void CSimpleMeasureChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                         std::vector<int32_t>& items)
{
    const int32_t index = pool.Take();
    // With originX 100, unit 8 and width 2 the item runs from 96 to 116. Vertically one step is
    // 256 in the position word, so three steps above reach 768 up. Sums are formed in 64 bits and
    // clamped, so extreme positions cannot wrap around.
    const int64_t word = GetPositionWord();
    pool[index].Set(this, ClampedX(int64_t{originX} - unit / 2),
                    ClampToInt32(word + int64_t{GetStepsAbove()} * 256),
                    ClampedX(int64_t{originX} + int64_t{m_width} * unit),
                    ClampToInt32(word - int64_t{GetStepsBelow()} * 256), originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

bool CSimpleMeasureChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                                      uint32_t options)
{
    return AcceptsPlacedTool(ToolRule(), queryFlags, tool, options);
}

CSimpleMeasureChunk* CSimpleMeasureChunk::CloneIntoMeasureUndoable(CMeasure* measure,
                                                                   CEditTransaction* transaction,
                                                                   ISpanMeasureMap* map,
                                                                   int32_t xOffset) const
{
    if (!measure)
        return nullptr;
    const int32_t x = ClampedX(int64_t{GetXPosition()} + xOffset);
    // Tag, kind and x are all that insertion carries over; further properties have to be set on
    // the copy afterwards, here and in the overrides.
    CSimpleMeasureChunk* copy = InsertSimpleChunkUndoable(transaction, measure, GetTag(), m_kind, x);
    if (!copy)
        return nullptr;
    // Registration waits until the copy exists, so a failed insertion leaves no entry in the map.
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->SetPositionUndoable(transaction, GetPositionWord());
    return copy;
}

// ---------------------------------------------------------------- dynamics

CDynaSymbolChunk::CDynaSymbolChunk(int32_t id, int kind)
    : CSimpleMeasureChunk(kTag, id, std::clamp(kind, 0, kKindCount - 1)),
      m_volume(DefaultVolume(std::clamp(kind, 0, kKindCount - 1)))
{
    // The base starts with width 2, and kinds whose table width is 0 (0 to 2, 11 and 12) keep it.
    UpdateWidth();
}

// The loops end only because each setter leads back to RemoveReference or RemoveColumn; a holder
// that kept its entry would make them run forever. Without this step, measures and columns would
// keep pointers to a destroyed mark.
CDynaSymbolChunk::~CDynaSymbolChunk()
{
    // Each holder clears its own link; the lists shrink as they do.
    while (!m_startMeasures.empty())
        m_startMeasures.back()->SetStartDynamics(nullptr);
    while (!m_endMeasures.empty())
        m_endMeasures.back()->SetEndDynamics(nullptr);
    while (!m_columns.empty())
        m_columns.back()->SetDynamics(nullptr);
}

const char* CDynaSymbolChunk::KindText(int kind)
{
    return kDynamicsKinds[std::clamp(kind, 0, kKindCount - 1)].text;
}

int CDynaSymbolChunk::KindWidth(int kind)
{
    return kDynamicsKinds[std::clamp(kind, 0, kKindCount - 1)].width;
}

int CDynaSymbolChunk::DefaultVolume(int kind)
{
    // The settings follow one another by kind: 7 reads 1038, and 20 is clamped to 15 and reads
    // 1046. No model is given here, so CreateSimpleMeasureChunk replaces the value with the
    // measure's own setting.
    return CScoreDocModel::ModelSettingOf(nullptr,
                                          kFirstVolumeSetting + static_cast<uint32_t>(std::clamp(kind, 0, kKindCount - 1)));
}

int CDynaSymbolChunk::NormaliseKind(int kind) const
{
    return std::clamp(kind, 0, kKindCount - 1);
}

void CDynaSymbolChunk::Read(CEnfReadStream& stream)
{
    CSimpleMeasureChunk::Read(stream);
    m_volume = stream.ReadI16();
    m_text = stream.ReadString();
    // The width depends on both kind and text, so it is worked out after the two are read.
    UpdateWidth();
}

void CDynaSymbolChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CSimpleMeasureChunk::WriteBody(stream, flags);
    stream.WriteU16(static_cast<uint32_t>(m_volume) & 0xFFFF);
    stream.WriteString(m_text);
}

bool CDynaSymbolChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (CEditTransaction::Records(transaction)) {
        transaction->Begin(kDeleteSymbolLabel);
        // Each property is recorded before the deletion so that undo, going backwards, finds the
        // mark in place again when it restores them. The volume is recorded with its present value
        // for the same reason. The base call opens its own group inside this one and records the
        // position once more.
        SetPositionUndoable(transaction, GetPositionWord());
        SetHiddenUndoable(transaction, false);
        ChangeVolumeUndoable(transaction, m_volume);
        SetUncommonNameUndoable(transaction, std::string());
        CSimpleMeasureChunk::DeleteUndoable(transaction, hint);
        transaction->End();
        return true;
    }
    return CSimpleMeasureChunk::DeleteUndoable(transaction, hint);
}

int32_t CDynaSymbolChunk::GetToolCommandId() const
{
    // Several kinds share a command: 0 to 2, 8, 11 and 12 all answer 16513, so the kind cannot be
    // told from the command.
    return kDynamicsKinds[std::clamp(GetKind(), 0, kKindCount - 1)].tool;
}

CSimpleMeasureChunk* CDynaSymbolChunk::CloneIntoMeasureUndoable(CMeasure* measure,
                                                                CEditTransaction* transaction,
                                                                ISpanMeasureMap* map,
                                                                int32_t xOffset) const
{
    // The cast holds because the base copies by GetTag, which makes a mark of this same class.
    auto* copy = static_cast<CDynaSymbolChunk*>(
        CSimpleMeasureChunk::CloneIntoMeasureUndoable(measure, transaction, map, xOffset));
    if (copy) {
        copy->SetUncommonNameUndoable(transaction, m_text);
        // A new mark starts with the volume from the measure's setting, so a volume changed by
        // hand would be lost without this.
        copy->ChangeVolumeUndoable(transaction, m_volume);
    }
    return copy;
}

void CDynaSymbolChunk::UpdateWidth()
{
    // Own text counts one width unit per byte, so "dolce" gives 5; without text the table decides,
    // and a 0 there leaves the width alone.
    if (!m_text.empty())
        SetWidth(static_cast<int32_t>(m_text.size()));
    else if (const int width = KindWidth(GetKind()); width > 0)
        SetWidth(width);
}

bool CDynaSymbolChunk::ChangeVolumeUndoable(CEditTransaction* transaction, int volume)
{
    if (!CEditTransaction::Records(transaction)) {
        m_volume = volume;
        return true;
    }
    transaction->Begin(kDynamicsLabel);
    // When recording, the value is changed through the operation, and the caller learns whether
    // that was accepted.
    const bool done = transaction->Record(std::make_unique<COpDynamicsSymbolVolume>(*this, volume));
    transaction->End();
    return done;
}

void CDynaSymbolChunk::SetText(const std::string& text)
{
    m_text = text;
    // The width must follow each text change, since the item's right edge is computed from it.
    UpdateWidth();
}

void CDynaSymbolChunk::AddReference(CMeasure* measure, bool asEnd)
{
    // A measure can be in both lists at once, as the mark may be in force at its start and at its
    // end.
    InsertSorted(asEnd ? m_endMeasures : m_startMeasures, measure);
}

void CDynaSymbolChunk::RemoveReference(CMeasure* measure, bool asEnd)
{
    EraseSorted(asEnd ? m_endMeasures : m_startMeasures, measure);
}

void CDynaSymbolChunk::AddColumn(CVerticalEventChunk* column)
{
    InsertSorted(m_columns, column);
}

void CDynaSymbolChunk::RemoveColumn(CVerticalEventChunk* column)
{
    EraseSorted(m_columns, column);
}

const CPlacedToolRule& CDynaSymbolChunk::ToolRule() const
{
    // The ranges match the tool column of the kinds table; a kind given a new command needs it
    // here too, or the mark will not know that tool as its own.
    static const CPlacedToolRule rule{{{16508, 16515}, {16554, 16555}, {16558, 16558}}, true, true, true, true};
    return rule;
}

// ---------------------------------------------------------------- expression, breath, rehearsal

CExpressionChunk::CExpressionChunk(int32_t id) : CSimpleMeasureChunk(kTag, id, 0, 0) {}

void CExpressionChunk::Read(CEnfReadStream& stream)
{
    CSimpleMeasureChunk::Read(stream);
    m_text = stream.ReadString();
    // An empty text gives width 0, so the item then reaches only half a unit to the left of x.
    UpdateWidth();
}

void CExpressionChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CSimpleMeasureChunk::WriteBody(stream, flags);
    stream.WriteString(m_text);
}

bool CExpressionChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (!CEditTransaction::Records(transaction))
        return CSimpleMeasureChunk::DeleteUndoable(transaction, hint);
    transaction->Begin(kDeleteExpressionLabel);
    // Unlike a dynamics mark, an expression is all text, and the deletion that follows does not
    // carry it. Clearing it as a separate step is what lets undo bring the words back.
    SetUncommonNameUndoable(transaction, std::string());
    UpdateWidth();
    CSimpleMeasureChunk::DeleteUndoable(transaction, hint);
    transaction->End();
    return true;
}

CSimpleMeasureChunk* CExpressionChunk::CloneIntoMeasureUndoable(CMeasure* measure,
                                                                CEditTransaction* transaction,
                                                                ISpanMeasureMap* map,
                                                                int32_t xOffset) const
{
    CSimpleMeasureChunk* copy = CSimpleMeasureChunk::CloneIntoMeasureUndoable(measure, transaction, map, xOffset);
    // The insertion makes an expression without text, so the words are given to the copy here.
    if (copy)
        copy->SetUncommonNameUndoable(transaction, m_text);
    return copy;
}

void CExpressionChunk::SetText(const std::string& text)
{
    m_text = text;
    UpdateWidth();
}

const CPlacedToolRule& CExpressionChunk::ToolRule() const
{
    static const CPlacedToolRule rule{{{16563, 16563}}, true, true, true, true};
    return rule;
}

const CPlacedToolRule& CBreathChunk::ToolRule() const
{
    static const CPlacedToolRule rule{{{16551, 16551}}, false, true, false, true};
    return rule;
}

// The width is always 3, as this class does not override UpdateWidth.
CRehearsalChunk::CRehearsalChunk(int32_t id, int number)
    : CSimpleMeasureChunk(kTag, id, std::clamp(number, 0, 9), 3)
{
}

int CRehearsalChunk::NormaliseKind(int kind) const
{
    return std::clamp(kind, 0, 9);
}

void CRehearsalChunk::Read(CEnfReadStream& stream)
{
    CSimpleMeasureChunk::Read(stream);
    // This byte follows the kind and must be read even if unused, or the stream would be out of
    // step with WriteBody.
    SetHidden(stream.ReadU8() != 0);
}

void CRehearsalChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CSimpleMeasureChunk::WriteBody(stream, flags);
    stream.WriteFlag(IsHidden());
}

const CPlacedToolRule& CRehearsalChunk::ToolRule() const
{
    // The ten commands stand for the numbers 0 to 9 in order, matching GetToolCommandId: number 7
    // is 16543.
    static const CPlacedToolRule rule{{{16536, 16545}}, false, true, false, true};
    return rule;
}

// ---------------------------------------------------------------- creation

namespace {

// The dynamics in force from the changed measure on, as far as they change:
// the measures after the first whose start already holds the running mark
// keep theirs. A walk over every measure of the staff for each mark made
// marks quadratic in a long score.
void RecomputeDynamicsFrom(CMeasure& changed)
{
    CStaff* staff = changed.GetStaff();
    if (!staff)
        return;
    const int first = changed.GetIndexInStaff();
    // If the index does not lead back to this measure, positions in the staff cannot be relied on
    // and the whole staff is recomputed instead.
    if (first < 0 || first >= staff->GetMeasureCount() || staff->GetMeasure(first) != &changed) {
        staff->RecomputeDynamics();
        return;
    }
    CDynaSymbolChunk* running = nullptr;
    // The nearest measure before the change supplies the running mark, passing over empty slots;
    // at the start of the staff it stays null.
    for (int i = first - 1; i >= 0; --i)
        if (const CMeasure* previous = staff->GetMeasure(i)) {
            running = previous->GetEndDynamics();
            break;
        }
    for (int i = first; i < staff->GetMeasureCount(); ++i) {
        CMeasure* measure = staff->GetMeasure(i);
        if (!measure)
            continue;
        // The first measure is exempt from this test because its own marks changed even if its
        // start did not. Say a mark is added in measure 5 and measure 8 has its own: 5 to 8 are
        // updated, 8 hands on its own mark, and 9 already starts with that, so the walk stops.
        if (i > first && measure->GetStartDynamics() == running)
            break;
        running = measure->ApplyDynamicsContext(running);
    }
}

} // namespace

CSimpleMeasureChunk* CreateSimpleMeasureChunk(CMeasure& measure, Tag tag, int kind, int32_t id,
                                              int32_t x)
{
    // The tag chooses the class. Breath marks and expressions ignore the kind, and an unknown tag
    // returns null before the measure is touched.
    std::unique_ptr<CSimpleMeasureChunk> chunk;
    if (tag == CBreathChunk::kTag)
        chunk = std::make_unique<CBreathChunk>(id);
    else if (tag == CDynaSymbolChunk::kTag) {
        auto mark = std::make_unique<CDynaSymbolChunk>(id, kind);
        // The setting is looked up with the mark's clamped kind rather than the argument, so an
        // out-of-range kind cannot reach a setting beyond the sixteen volumes.
        mark->SetVolume(measure.GetModelSetting(CDynaSymbolChunk::kFirstVolumeSetting
                                                + static_cast<uint32_t>(mark->GetKind())));
        chunk = std::move(mark);
    } else if (tag == CExpressionChunk::kTag)
        chunk = std::make_unique<CExpressionChunk>(id);
    else if (tag == CRehearsalChunk::kTag)
        chunk = std::make_unique<CRehearsalChunk>(id, kind);
    else if (tag == CPedalChunk::kTag)
        chunk = std::make_unique<CPedalChunk>(id, kind);
    else if (tag == CTempoSymbolChunk::kTag)
        chunk = std::make_unique<CTempoSymbolChunk>(id, kind);
    if (!chunk)
        return nullptr;
    // The position is set before insertion so that the measure receives the mark already at its
    // place.
    chunk->SetXPosition(x);
    // Ownership passes to the measure; the returned pointer only refers to the mark.
    auto* placed = static_cast<CSimpleMeasureChunk*>(measure.InsertChunk(std::move(chunk)));
    if (tag == CDynaSymbolChunk::kTag)
        RecomputeDynamicsFrom(measure);
    return placed;
}

bool DeleteSimpleMeasureChunk(CSimpleMeasureChunk& chunk)
{
    CMeasure* measure = chunk.GetMeasure();
    if (!measure)
        return false;
    // Tag and staff are fetched before the removal, because the mark no longer exists after it.
    const bool dynamics = chunk.GetTag() == CDynaSymbolChunk::kTag;
    CStaff* staff = measure->GetStaff();
    if (!measure->RemoveChunk(&chunk))
        return false;
    // Here the chain is rebuilt over the whole staff, not from one measure on as after an
    // insertion.
    if (dynamics && staff)
        staff->RecomputeDynamics();
    return true;
}

CSimpleMeasureChunk* InsertSimpleChunkUndoable(CEditTransaction* transaction, CMeasure* measure,
                                               Tag tag, int kind, int32_t x)
{
    if (!measure)
        return nullptr;
    CScoreDocModel* document = DocumentOf(measure);
    int32_t id = 0;
    // A transaction supplies the id even when it does not record. With neither transaction nor
    // document the id stays 0.
    if (transaction)
        id = transaction->NewObjectId();
    else if (document)
        id = document->NewObjectId();
    if (CEditTransaction::Records(transaction)) {
        // Recording also carries out the insertion, so the new mark is already in the measure and
        // can be found by the id chosen above. A refused operation gives null.
        if (!transaction->Record(std::make_unique<COpSimpleMeasureChunkIns>(*measure, tag, kind, id, x)))
            return nullptr;
        return dynamic_cast<CSimpleMeasureChunk*>(measure->FindChunkById(id));
    }
    return CreateSimpleMeasureChunk(*measure, tag, kind, id, x);
}

CDynaSymbolChunk* InsertDynamicsUndoable(CEditTransaction* transaction, CMeasure* measure, int kind,
                                         int32_t x)
{
    // The fixed tag guarantees the class, so the static cast is valid; a null result passes
    // through unchanged.
    return static_cast<CDynaSymbolChunk*>(
        InsertSimpleChunkUndoable(transaction, measure, CDynaSymbolChunk::kTag, kind, x));
}

CPedalChunk* InsertPedalUndoable(CEditTransaction* transaction, CMeasure* measure, int kind, int32_t x)
{
    return static_cast<CPedalChunk*>(InsertSimpleChunkUndoable(transaction, measure, CPedalChunk::kTag, kind, x));
}

CExpressionChunk* InsertExpressionUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x)
{
    // The kind is given as 0 because an expression has none, and the text is empty until the
    // caller sets it.
    return static_cast<CExpressionChunk*>(
        InsertSimpleChunkUndoable(transaction, measure, CExpressionChunk::kTag, 0, x));
}
