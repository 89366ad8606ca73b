/*
 * Keeps a clef's kind and string tuning, converts between pitch words and diatonic indices through
 * one table of kinds, and edits clefs with or without undo. A change of kind or tuning, an
 * insertion or a deletion goes in as an operation object when the transaction records; otherwise
 * it is applied at once and the staff recomputes its clefs from the measure concerned. Measures
 * and columns that use a clef are held as raw pointers in its back lists, so these are emptied
 * before the clef dies or changes measure. The two measure lists are kept sorted by system index.
 */
#include "score/symbols/Clef.h"

#include <algorithm>
#include <array>

#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "score/Measure.h"
#include "score/OrderedLinks.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr uint16_t kFirstVersionWithClefTuning = 585;
constexpr int32_t kDeleteClefLabel = 44071;
constexpr int kMaxTuningEntries = 255;

struct ClefKindInfo {
    int32_t tool;
    int offset;
    int glyph;
    int32_t glyphLine;
};

// By kind 1 to 11.
constexpr std::array<ClefKindInfo, kClefKindCount> kClefKinds = {{
    {16447, 32766, 1, 0x8002},
    {16448, 32778, 2, 0x8006},
    {16449, 32770, 4, 0x8002},
    {16450, 32772, 4, 0x8004},
    {16451, 32774, 4, 0x8006},
    {16452, 32759, 6, 0x8002},
    {16453, 32773, 7, 0x8002},
    {16454, 32771, 8, 0x8006},
    {16455, 32785, 9, 0x8006},
    {16553, 0, 10, 0x8004},
    {16447, 0, 11, 0x8006},
}};

constexpr std::array<int, 6> kSixStringTuning = {52, 57, 62, 67, 71, 76};

constexpr int32_t kFirstClefTool = 16447;
constexpr int32_t kLastClefTool = 16455;

// Pitch words carry the staff code in these bits.
constexpr int32_t kClefStaffCodeMask = 0x2F0000;
// The glyph and its handle stand between these words (a step beyond the staff).
constexpr int32_t kItemTopWord = 0x8800900;
// Larger words lie higher on the page, so the bottom word is the smaller of the two.
constexpr int32_t kItemBottomWord = 0x87FFF00;
constexpr int32_t kHandleWord = 0x800400;

const ClefKindInfo& InfoOf(int kind)
{
    // Going through ValidClefKind keeps the index within 0 to 10 even after SetKind, which stores
    // its argument unchecked: kind 0 becomes 1 and reads row 0.
    return kClefKinds[static_cast<std::size_t>(ValidClefKind(kind) - 1)];
}

// Sort key of the two measure lists. A null measure, or one that belongs to no system, gets 0 and
// ranks with the measures of system 0.
int ClefSystemIndexOf(const CMeasure* measure)
{
    return measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : 0;
}

} // namespace

int DefaultStringTuning(int lineCount, int string)
{
    if (string < 0 || string >= static_cast<int>(kSixStringTuning.size()))
        return 0;
    // String 1 is key 57 on a six-line staff and 45 on a staff with any other line count.
    const int key = kSixStringTuning[static_cast<std::size_t>(string)];
    return lineCount == 6 ? key : key - 12;
}

int32_t ClefWidth(int32_t symbolWidth, bool small)
{
    // Multiplying before dividing keeps the fraction: a width of 10 gives 17 for a small clef,
    // where taking 7 / 4 first would give 10.
    return small ? symbolWidth * 7 / 4 : symbolWidth * 7 / 2;
}

int ValidClefKind(int kind)
{
    return kind >= 1 && kind <= kClefKindCount ? kind : kClefTreble;
}

CClefChunk::CClefChunk(int32_t id) : CMeasureChunk(kTag, id) {}

CClefChunk::~CClefChunk()
{
    ReleaseBackLists();
}

CClefChunk& CClefChunk::DefaultClef()
{
    // Built on first use and then shared, so a change made through the returned reference is seen
    // by each later caller.
    static CClefChunk clef(0);
    return clef;
}

void CClefChunk::ReleaseBackLists()
{
    // Each call takes the entry out of the list.
    while (!m_startMeasures.empty()) {
        CMeasure* measure = m_startMeasures.back();
        // SetStartClef is relied on to unlist the measure here. A measure that already names
        // another clef is popped by hand, since otherwise the list would not shrink and the loop
        // would not end.
        if (measure->GetStartClef() == this)
            measure->SetStartClef(nullptr);
        else
            m_startMeasures.pop_back();
    }
    while (!m_endMeasures.empty()) {
        CMeasure* measure = m_endMeasures.back();
        if (measure->GetEndClef() == this)
            measure->SetEndClef(nullptr);
        else
            m_endMeasures.pop_back();
    }
    while (!m_columns.empty()) {
        CVeBaseChunk* column = m_columns.back();
        // Popped before the call, so the loop advances by itself and a RemoveColumn arriving from
        // the column would find nothing to erase.
        m_columns.pop_back();
        column->ForgetClef();
    }
}

bool CClefChunk::UpdateMarked()
{
    SetMarked(true);
    return IsSelected();
}

void CClefChunk::Read(CEnfReadStream& stream)
{
    CMeasureChunk::Read(stream);
    m_kind = ValidClefKind(stream.ReadU8());
    SetHidden(stream.ReadFlag());
    // Cleared before the version test, so a stream older than 585 leaves no own entries and
    // GetStringTuning answers the defaults.
    m_tuning.clear();
    if (stream.Version() < kFirstVersionWithClefTuning)
        return;
    const int count = stream.ReadU8();
    m_tuning.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_tuning.push_back(stream.ReadU8());
}

void CClefChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureChunk::WriteBody(stream, flags);
    stream.WriteU8(static_cast<uint32_t>(m_kind) & 0xFF);
    stream.WriteFlag(IsHidden());
    // The count is stored in one byte, which limits the entries to 255. Each key likewise keeps
    // just its low 8 bits: 300 would be read back as 44.
    const std::size_t count = std::min<std::size_t>(m_tuning.size(), kMaxTuningEntries);
    stream.WriteU8(static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        stream.WriteU8(static_cast<uint32_t>(m_tuning[i]) & 0xFF);
}

bool CClefChunk::AttachToMeasure(CMeasure* measure)
{
    // Done before the base class switches the measure, so that no measure or column at the old
    // place keeps a pointer to this clef.
    ReleaseBackLists();
    return CMeasureChunk::AttachToMeasure(measure);
}

void CClefChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    const int32_t index = pool.Take();
    pool[index].Set(GetDrawX(frame.left, frame.right - frame.left), kHandleWord, 2, this, 0);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

void CClefChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                std::vector<int32_t>& items)
{
    const int32_t index = pool.Take();
    // The small width applies here whatever the clef's position: a unit of 8 gives an item 14
    // wide.
    const int32_t width = ClefWidth(unit, true);
    pool[index].Set(this, originX, kItemTopWord, originX + width, kItemBottomWord, originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

bool CClefChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (!CEditTransaction::Records(transaction)) {
        DeleteClef(*this);
        return true;
    }
    transaction->Begin(kDeleteClefLabel);
    // The values undo restores over the re-created kind-1 clef.
    ChangeKindUndoable(transaction, kClefTreble);
    SetHiddenUndoable(transaction, false);
    // Sets each entry to the value it already has. The tuning stays as it is, but its values are
    // now on record for undo.
    for (int string = 0; string < GetTuningCount(); ++string)
        SetStringTuningUndoable(transaction, string, m_tuning[static_cast<std::size_t>(string)]);
    // Recorded last because undo runs backwards: the clef must exist again before its tuning,
    // visibility and kind can be put back.
    transaction->Record(std::make_unique<COpClefDel>(*this));
    transaction->End();
    return true;
}

bool CClefChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    if (m_kind == kClefPercussion || m_kind == kClefTablature)
        return false;
    // The range spans the tools of kinds 1 to 9; the tool of kind 10, 16553, lies outside it.
    return AcceptsSignTool(queryFlags, tool, options, tool >= kFirstClefTool && tool <= kLastClefTool,
                           false);
}

int32_t CClefChunk::GetToolCommandId() const
{
    return InfoOf(m_kind).tool;
}

bool CClefChunk::MoveUndoable(CEditTransaction* transaction, int32_t x)
{
    // Position 0 is kept for a clef that already stands there: one at 5 dragged to 0 lands at 1.
    if (GetXPosition() != 0 && x < 1)
        x = 1;
    return CMeasureChunk::MoveUndoable(transaction, x);
}

bool CClefChunk::AcceptsXPosition(int32_t x, int32_t& corrected) const
{
    const CMeasure* measure = GetMeasure();
    if (!measure)
        return true;
    const int32_t fraction = measure->GetSymbolWidthFraction();
    // A quarter is added to the fraction, so 8 gives a spacing of 10. With a column at 100, a move
    // right to 95 is then refused and corrected to 90.
    const int32_t spacing = fraction + fraction / 4;
    const int32_t current = GetXPosition();
    // Just the neighbours on the side of the move count, and the first one found too close ends
    // the test. An unchanged x is accepted, and corrected is written only on refusal.
    if (x > current) {
        const CMeasureChunk* column = measure->FindNextChunk(this, MakeTag("vert"));
        if (column && column->GetXPosition() - spacing < x) {
            corrected = column->GetXPosition() - spacing;
            return false;
        }
        const CMeasureChunk* clef = measure->FindNextChunk(this, kTag);
        if (clef && clef->GetXPosition() - spacing < x) {
            corrected = clef->GetXPosition() - spacing;
            return false;
        }
    } else if (x < current) {
        const CMeasureChunk* column = measure->FindPreviousChunk(this, MakeTag("vert"));
        if (column && column->GetXPosition() + spacing > x) {
            corrected = column->GetXPosition() + spacing;
            return false;
        }
        const CMeasureChunk* clef = measure->FindPreviousChunk(this, kTag);
        if (clef && clef->GetXPosition() + spacing > x) {
            corrected = clef->GetXPosition() + spacing;
            return false;
        }
    }
    return true;
}

bool CClefChunk::ChangeKindUndoable(CEditTransaction* transaction, int kind)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpClefChg>(*this, kind));
    SetClefKind(*this, kind);
    return true;
}

int CClefChunk::GetOffset() const
{
    return InfoOf(m_kind).offset;
}

int CClefChunk::GetDiatonicIndex(int32_t pitchWord) const
{
    // Drops the staff code and counts from middle C. Under a treble clef 0x8002 gives 32770 -
    // 32766 + 35 = 39, the G above middle C.
    return (pitchWord & ~kClefStaffCodeMask) - GetOffset() + kMiddleCDiatonic;
}

int32_t CClefChunk::GetStepFromDiatonic(int stepInOctave, int octave) const
{
    // The reverse of GetDiatonicIndex, with no staff code in the result. Middle C is step 0 of
    // octave 5, so step 4 of octave 5 under a treble clef gives 32770 again.
    return GetOffset() + stepInOctave % 7 + 7 * octave - kMiddleCDiatonic;
}

int CClefChunk::GetGlyphKind() const
{
    return InfoOf(m_kind).glyph;
}

int32_t CClefChunk::GetGlyphLine() const
{
    return InfoOf(m_kind).glyphLine;
}

int CClefChunk::GetStringTuning(int string) const
{
    if (string >= 0 && string < GetTuningCount())
        return m_tuning[static_cast<std::size_t>(string)];
    const CMeasure* measure = GetMeasure();
    return DefaultStringTuning(measure ? measure->GetLineCount() : CMeasure::kDefaultLineCount,
                               string);
}

void CClefChunk::SetStringTuning(int string, int key)
{
    // The stored form keeps at most 255 strings.
    if (string < 0 || string >= kMaxTuningEntries)
        return;
    // Grows the list just far enough and fills the gap with 0. Setting string 3 on an empty tuning
    // makes four entries, and GetStringTuning then answers 0 for strings 0 to 2 instead of their
    // defaults.
    if (string >= GetTuningCount())
        m_tuning.resize(static_cast<std::size_t>(string) + 1, 0);
    m_tuning[static_cast<std::size_t>(string)] = key;
}

bool CClefChunk::SetStringTuningUndoable(CEditTransaction* transaction, int string, int key)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpClefTabStringPitch>(*this, string, key));
    SetStringTuning(string, key);
    // SetStringTuning only stores the key, so the staff has to be told to recompute from this clef
    // on.
    if (CStaff* staff = GetStaff())
        staff->RecomputeClefsFrom(GetMeasure(), this);
    return true;
}

void CClefChunk::AddMeasure(CMeasure* measure, bool asEnd)
{
    auto& list = asEnd ? m_endMeasures : m_startMeasures;
    // A null or already listed measure is ignored, which keeps each measure at most once in a
    // list.
    if (!measure || FindAtKey(list, measure, ClefSystemIndexOf) != list.end())
        return;
    InsertInKeyOrder(list, measure, ClefSystemIndexOf);
}

void CClefChunk::RemoveMeasure(CMeasure* measure, bool asEnd)
{
    auto& list = asEnd ? m_endMeasures : m_startMeasures;
    // The search goes by system index, so a list must be put back in order after measures change
    // systems and before anything is removed from it.
    const auto it = FindInKeyOrder(list, measure, ClefSystemIndexOf);
    if (it != list.end())
        list.erase(it);
}

void CClefChunk::SortMeasures()
{
    // The stable sort keeps measures of the same system in their present order: systems 2, 0, 2, 1
    // become 0, 1, 2, 2 with the two 2s unswapped.
    for (auto* list : {&m_startMeasures, &m_endMeasures})
        std::stable_sort(list->begin(), list->end(), [](const CMeasure* a, const CMeasure* b) {
            return ClefSystemIndexOf(a) < ClefSystemIndexOf(b);
        });
}

void CClefChunk::RestoreMeasureOrder(std::span<const std::pair<CMeasure*, int>> moved)
{
    for (auto* list : {&m_startMeasures, &m_endMeasures})
        if (!RestoreKeyOrder(*list, moved, ClefSystemIndexOf)) {
            // If one list can't be repaired from the moved measures, both are sorted in full, so
            // the other list needs no further step.
            SortMeasures();
            return;
        }
}

void CClefChunk::AddColumn(CVeBaseChunk* column)
{
    if (column && std::find(m_columns.begin(), m_columns.end(), column) == m_columns.end())
        m_columns.push_back(column);
}

void CClefChunk::RemoveColumn(CVeBaseChunk* column)
{
    m_columns.erase(std::remove(m_columns.begin(), m_columns.end(), column), m_columns.end());
}

// ---------------------------------------------------------------- free routines

CClefChunk* InsertClefInMeasure(CMeasure& measure, int32_t x, int32_t id)
{
    auto clef = std::make_unique<CClefChunk>(id);
    clef->SetXPosition(x);
    // The x is set before this call, so the measure receives the clef at its final position. The
    // measure takes ownership; the pointer returned to the caller is only borrowed.
    auto* inserted = static_cast<CClefChunk*>(measure.InsertChunk(std::move(clef)));
    if (CStaff* staff = measure.GetStaff())
        staff->RecomputeClefsFrom(&measure);
    return inserted;
}

void SetClefKind(CClefChunk& clef, int kind)
{
    // A kind outside the table is stored as 1, and the staff is recomputed after the store so that
    // it sees the new kind.
    clef.SetKind(ValidClefKind(kind));
    if (CStaff* staff = clef.GetStaff())
        staff->RecomputeClefsFrom(clef.GetMeasure(), &clef);
}

void DeleteClef(CClefChunk& clef)
{
    CMeasure* measure = clef.GetMeasure();
    if (!measure)
        return;
    // The staff is fetched before the removal, because the clef must not be used once RemoveChunk
    // has taken it.
    CStaff* staff = measure->GetStaff();
    measure->RemoveChunk(&clef);
    if (staff)
        staff->RecomputeClefsFrom(measure);
}

CClefChunk* InsertClefUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x,
                               int32_t id)
{
    if (!measure)
        return nullptr;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpClefIns>(*measure, x, id));
        // Counts on Record carrying out the insertion at once: the new clef is looked up by its
        // id, which therefore must not belong to another chunk of the measure. A chunk with a
        // different tag yields null.
        CChunk* chunk = measure->FindChunkById(id);
        return chunk && chunk->GetTag() == CClefChunk::kTag ? static_cast<CClefChunk*>(chunk)
                                                            : nullptr;
    }
    return InsertClefInMeasure(*measure, x, id);
}
