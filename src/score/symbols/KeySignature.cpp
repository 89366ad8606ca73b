/*
 * Implements a key signature that several measures can share: its values, measure list, layout and
 * edits. The measures are kept in the order of their systems and point back at the key, and
 * changes to that relation are passed on to the MIDI measure. Keys are also chained to the
 * previous and next one, and the naturals and the width are worked out from the previous key, so
 * the free routines at the end rechain the staff after inserting, changing or deleting. Edits
 * become operations when the transaction records and act directly otherwise.
 */
#include "score/symbols/KeySignature.h"

#include <algorithm>
#include <array>

#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "midi/ScoreSync.h"
#include "score/Measure.h"
#include "score/OrderedLinks.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/SymbolTools.h"

namespace {

constexpr int32_t kChangeKeyLabel = 44069;
constexpr int32_t kFirstKeyTool = 16482;
constexpr int32_t kFirstSharpKeyTool = 16483;
constexpr int32_t kFirstFlatKeyTool = 16490;
constexpr int32_t kLastKeyTool = 16496;

using StepRow = std::array<int, kMaxKeyAccidentals>;

// Diatonic steps (0 = C) in the order the accidentals are written.
constexpr StepRow kSharpSteps = {3, 0, 4, 1, 5, 2, 6};
// The sharp order reversed. A key with n accidentals uses the first n entries, so two flats are
// steps 6 and 2, B and E.
constexpr StepRow kFlatSteps = {6, 2, 5, 1, 4, 0, 3};

struct KeyPositions {
    StepRow sharps;
    StepRow flats;
};

// Steps above the bottom line, by clef kind 1 to 11.
constexpr std::array<KeyPositions, kClefKindCount> kKeyPositions = {{
    {{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}},
    {{6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}},
    {{5, 2, 6, 3, 7, 4, 8}, {8, 4, 7, 3, 6, 2, 5}},
    {{7, 4, 8, 5, 9, 6, 3}, {3, 6, 2, 5, 1, 4, 0}},
    {{2, 6, 3, 7, 4, 8, 5}, {5, 8, 4, 7, 3, 6, 2}},
    {{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}},
    {{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}},
    {{6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}},
    {{6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}},
    {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
}};

// Clef kinds count from 1, hence the - 1. An accidental kind other than flat takes the sharp row.
const StepRow& PositionRow(int clefKind, int accidentalKind)
{
    const KeyPositions& row = kKeyPositions[static_cast<std::size_t>(ValidClefKind(clefKind) - 1)];
    return accidentalKind == kFlatKind ? row.flats : row.sharps;
}

int32_t PositionWordOf(int step)
{
    return kOwnStaffCode | (kBottomLineStep + step);
}

// A measure without a system sorts as if it stood in system 0.
int KeySystemIndexOf(const CMeasure* measure)
{
    return measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : 0;
}

void SyncMeasureKey(CMeasure* measure)
{
    if (measure)
        if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure())
            SyncKeySignature(measure, midiMeasure);
}

} // namespace

CKeySignatureChunk::CKeySignatureChunk(int32_t id) : CChunk(kTag, id) {}

// Joins two keys and cuts the former neighbours loose on both sides, so that no link is left
// pointing one way. In the chain A, B, C, joining A and C clears both links of B. A null `next`
// ends the chain at `previous`, and a null `previous` makes `next` its start.
void CKeySignatureChunk::Link(CKeySignatureChunk* previous, CKeySignatureChunk* next)
{
    if (previous) {
        if (CKeySignatureChunk* old = previous->m_next; old && old != next && old->m_previous == previous)
            old->m_previous = nullptr;
        previous->m_next = next;
    }
    if (next) {
        if (CKeySignatureChunk* old = next->m_previous; old && old != previous && old->m_next == next)
            old->m_next = nullptr;
        next->m_previous = previous;
    }
}

CKeySignatureChunk::~CKeySignatureChunk()
{
    // The neighbours are only detached, not joined to each other; the chain has to be rebuilt
    // afterwards, as DeleteKeySignature does.
    if (m_previous && m_previous->m_next == this)
        m_previous->m_next = nullptr;
    if (m_next && m_next->m_previous == this)
        m_next->m_previous = nullptr;
    // The list is moved out first, so this key already has no measures while the loop changes and
    // syncs them.
    auto measures = std::move(m_measures);
    m_measures.clear();
    for (CMeasure* measure : measures) {
        // A measure that has meanwhile been given another key keeps it. The sync follows the
        // clearing so that it sees the final state.
        if (measure->GetKeySignature() == this)
            measure->SetKeySignature(nullptr);
        SyncMeasureKey(measure);
    }
}

void CKeySignatureChunk::Read(CEnfReadStream& stream)
{
    // The base part comes first, then the fields in the order of WriteBody.
    CChunk::Read(stream);
    m_kind = stream.ReadU8();
    m_count = stream.ReadU8();
    m_showChange = stream.ReadFlag();
    SetHidden(stream.ReadFlag());
}

void CKeySignatureChunk::WriteBody(CEnfWriteStream& stream, uint32_t)
{
    stream.WriteU8(m_kind);
    stream.WriteU8(m_count);
    stream.WriteFlag(m_showChange);
    stream.WriteFlag(IsHidden());
}

int CKeySignatureChunk::GetClampedCount() const
{
    // The stored count may be larger, since Read and SetKey do not limit it to the maximum. Code
    // that indexes the step tables must go through this value.
    return std::min<int>(m_count, kMaxKeyAccidentals);
}

void CKeySignatureChunk::SetKey(int count, int kind, bool showChange)
{
    // Count and kind are cut to 8 bits. The chain is not touched here; SetKeySignatureValues calls
    // this and then rechains.
    m_count = static_cast<uint8_t>(count);
    m_kind = static_cast<uint8_t>(kind);
    m_showChange = showChange;
    SyncMeasureKey(GetFirstMeasure());
}

bool CKeySignatureChunk::ChangeUndoable(CEditTransaction* transaction, int count, int kind,
                                        bool showChange)
{
    // When recording, success is whatever the transaction answers; the direct path always reports
    // true.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpKeySignatureChg>(
            *this, KeySignatureValues{count, kind, showChange}));
    SetKeySignatureValues(*this, count, kind, showChange);
    return true;
}

bool CKeySignatureChunk::SetHiddenUndoable(CEditTransaction* transaction, bool hidden)
{
    if (!CEditTransaction::Records(transaction)) {
        SetHidden(hidden);
        return true;
    }
    return RecordVisibilityChange(transaction, std::make_unique<COpHideKeySignature>(*this, hidden));
}

// Sharps count up and flats down: three flats give -3, and a key of neither kind gives 0.
int CKeySignatureChunk::GetMidiKey() const
{
    if (m_kind == kSharpKind)
        return GetClampedCount();
    if (m_kind == kFlatKind)
        return -GetClampedCount();
    return 0;
}

void CKeySignatureChunk::AddMeasure(CMeasure* measure)
{
    if (!measure)
        return;
    // The measure points at this key before the sync runs. Adding a measure that is already listed
    // inserts no second entry.
    if (measure->GetKeySignature() != this)
        measure->SetKeySignature(this);
    if (FindAtKey(m_measures, measure, KeySystemIndexOf) == m_measures.end())
        InsertInKeyOrder(m_measures, measure, KeySystemIndexOf);
    SyncMeasureKey(measure);
}

void CKeySignatureChunk::AppendMeasure(CMeasure* measure)
{
    // Unlike AddMeasure this sets no back pointer, checks for no duplicate and ignores the system
    // order, which SortMeasures restores.
    if (measure)
        m_measures.push_back(measure);
}

void CKeySignatureChunk::RemoveMeasure(CMeasure* measure, bool drop, RemovalList* removed)
{
    auto it = FindInKeyOrder(m_measures, measure, KeySystemIndexOf);
    if (it != m_measures.end()) {
        m_measures.erase(it);
        if (measure->GetKeySignature() == this)
            measure->SetKeySignature(nullptr);
        SyncMeasureKey(measure);
    }
    // With `drop` a key without measures destroys itself, even if the measure was not in its list,
    // so the caller must not use the key afterwards. It is noted in `removed` while it still
    // exists.
    if (drop && m_measures.empty()) {
        if (removed)
            removed->push_back(this);
        delete this;
    }
}

void CKeySignatureChunk::SortMeasures()
{
    // Each measure's key once, then a stable sort on it.
    std::vector<std::pair<int, CMeasure*>> keyed;
    keyed.reserve(m_measures.size());
    for (CMeasure* measure : m_measures)
        keyed.emplace_back(KeySystemIndexOf(measure), measure);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        m_measures[i] = keyed[i].second;
}

void CKeySignatureChunk::RestoreMeasureOrder(std::span<const std::pair<CMeasure*, int>> moved)
{
    // The full sort is the fallback for when the moved measures alone do not suffice to restore
    // the order.
    if (!RestoreKeyOrder(m_measures, moved, KeySystemIndexOf))
        SortMeasures();
}

// Within one kind only the surplus is cancelled: four sharps to two need 2 naturals, two to four
// need none. A change of kind cancels the whole previous key, so three flats to one sharp need 3.
int CKeySignatureChunk::CountCancelNaturals() const
{
    if (!m_previous)
        return 0;
    if (m_previous->m_kind == m_kind)
        return std::max(m_previous->GetClampedCount() - GetClampedCount(), 0);
    return m_previous->GetClampedCount();
}

int32_t CKeySignatureChunk::ComputeWidth(int32_t unit, bool withCancellation) const
{
    // A key equal to its predecessor takes no room, not even the half unit of padding.
    if (withCancellation && m_previous && m_previous->m_kind == m_kind
        && m_previous->GetClampedCount() == GetClampedCount())
        return 0;
    const int naturals = withCancellation ? CountCancelNaturals() : 0;
    // With unit 10, two sharps after four take 10 * (2 + 2) + 5 = 45 with the cancellation and 25
    // without.
    return unit * (naturals + GetClampedCount()) + unit / 2;
}

KeySignatureGlyphs CKeySignatureChunk::ComputeGlyphs(int clefKind, bool systemStart) const
{
    KeySignatureGlyphs glyphs;
    if (clefKind == kClefPercussion || clefKind == kClefTablature)
        return glyphs;
    // No naturals are made at a system start, nor for the first key of the chain.
    if (!systemStart && m_previous) {
        const StepRow& row = PositionRow(clefKind, m_previous->m_kind);
        // The accidentals that survive come first in the row, so the naturals start behind them.
        // From four sharps to two, indices 2 and 3 are cancelled, which for clef kind 1 are steps
        // 9 and 6. When the kind changes, cancelling starts at 0, in the row of the previous kind.
        const int first = m_previous->m_kind == m_kind ? GetClampedCount() : 0;
        const int naturals = CountCancelNaturals();
        for (int i = first; i < first + naturals && i < kMaxKeyAccidentals; ++i)
            glyphs.naturals.push_back(PositionWordOf(row[static_cast<std::size_t>(i)]));
    }
    const StepRow& row = PositionRow(clefKind, m_kind);
    for (int i = 0; i < GetClampedCount(); ++i)
        glyphs.accidentals.push_back(PositionWordOf(row[static_cast<std::size_t>(i)]));
    return glyphs;
}

// Writes only the steps the key alters, in every octave of the state, and leaves the other entries
// as they were. Two sharps set steps 3 and 0 to 1.
void CKeySignatureChunk::InitAccidentalState(AccidentalState& state) const
{
    const bool sharps = m_kind == kSharpKind;
    const StepRow& steps = sharps ? kSharpSteps : kFlatSteps;
    for (int i = 0; i < GetClampedCount(); ++i)
        for (auto& octave : state)
            octave[static_cast<std::size_t>(steps[static_cast<std::size_t>(i)])] =
                static_cast<int8_t>(sharps ? 1 : -1);
}

bool CKeySignatureChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (!CEditTransaction::Records(transaction)) {
        // Destroys this key, so nothing may touch a member after it.
        DeleteKeySignature(*this);
        return true;
    }
    transaction->Begin(kChangeKeyLabel);
    // Repeats the present values. This and the un-hiding refer to the key and therefore have to be
    // recorded before its deletion.
    ChangeUndoable(transaction, m_count, m_kind, m_showChange);
    SetHiddenUndoable(transaction, false);
    transaction->Record(std::make_unique<COpKeySignatureDel>(*this));
    transaction->End();
    return true;
}

bool CKeySignatureChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                                     uint32_t options)
{
    return AcceptsSignTool(queryFlags, tool, options, tool >= kFirstKeyTool && tool <= kLastKeyTool,
                           true);
}

int32_t CKeySignatureChunk::GetToolCommandId() const
{
    // Uses the stored count, not the clamped one, so a count out of range answers the first key
    // tool. Three sharps give 16485 and two flats 16491.
    const int count = m_count;
    if (count < 1 || count > kMaxKeyAccidentals)
        return kFirstKeyTool;
    if (m_kind == kSharpKind)
        return kFirstSharpKeyTool + count - 1;
    if (m_kind == kFlatKind)
        return kFirstFlatKeyTool + count - 1;
    return kFirstKeyTool;
}

// ---------------------------------------------------------------- free routines

namespace {

// Does nothing for a null measure or one without a staff, so callers can pass on a first measure
// unchecked.
void ChainStaffKeysFrom(const CMeasure* measure)
{
    if (CStaff* staff = measure ? measure->GetStaff() : nullptr)
        staff->ChainKeySignaturesFrom(measure);
}

} // namespace

// For a measure that already owns a key the existing one is returned and `id` goes unused.
CKeySignatureChunk* InsertKeySignatureAtMeasure(CMeasure& measure, int32_t id)
{
    // A measure that owns a key signature keeps it: a second one would leave
    // the first without measures and without an owner.
    if (measure.OwnsKeySignature())
        return measure.GetKeySignature();
    // The key signature lives as long as it has measures.
    auto* key = new CKeySignatureChunk(id);
    key->AddMeasure(&measure);
    ChainStaffKeysFrom(&measure);
    return measure.GetKeySignature();
}

void SetKeySignatureValues(CKeySignatureChunk& key, int count, int kind, bool showChange)
{
    key.SetKey(count, kind, showChange);
    // Rechaining comes after the new values are set, starting from the key's first measure.
    ChainStaffKeysFrom(key.GetFirstMeasure());
}

void DeleteKeySignature(CKeySignatureChunk& key)
{
    // Has to be fetched before the delete, as it is the only way left to reach the staff. The
    // rechaining then closes the gap that the destructor leaves between the neighbours.
    CMeasure* first = key.GetFirstMeasure();
    delete &key;
    ChainStaffKeysFrom(first);
}

CKeySignatureChunk* InsertKeySignatureUndoable(CEditTransaction* transaction, int32_t id,
                                               CMeasure* measure)
{
    if (!measure)
        return nullptr;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpKeySignatureIns>(*measure, id));
        // The operation hands back no pointer, so the result is whatever key the measure has after
        // recording.
        return measure->GetKeySignature();
    }
    return InsertKeySignatureAtMeasure(*measure, id);
}
