/*
 * Computes the lengths, the members, the markers and the bracket of tuplets. The begin and end
 * markers are the source: rebuilding a tuplet walks the columns between them, and the duration
 * chunks found there join it. Membership is held twice, in the tuplet's member list and in the
 * chunk's list of tuplets, and JoinTuplet and LeaveTuplet change both sides together. After a
 * load, FitToBeams picks the voice, shifts the markers to suit the beams and then sets the bracket
 * heights from the final members. The pieces hold no ratio or heights of their own and read them
 * from the data object.
 */
#include "score/symbols/Tuplet.h"

#include <algorithm>
#include <climits>

#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "score/edit/TupletOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

// The voice byte came with this version; the bracket heights with the next.
constexpr uint16_t kLastVersionWithoutVoice = 523;
constexpr uint16_t kFirstVersionWithBracketHeights = 514;

constexpr int32_t kDeleteTupletLabel = 44082;

// Bracket heights (position words << 8).
constexpr int32_t kMiddleLine = 0x08800400;
// Six steps below the lowest member, at least nine below the bottom line.
constexpr int32_t kClearanceBelow = 0x600;
// One step is 0x100, so the bottom line stands at 0x08800000 and nine steps below it give
// 0x087FF700. As this is under the middle line, a bracket placed below still counts as below the
// next time.
constexpr int32_t kHighestBelow = 0x087FF700;
// Three steps above the highest member, at least six above the top line.
constexpr int32_t kClearanceAbove = 0x300;
// The top line stands at 0x08800800, and six steps more give 0x08800E00. This is above the middle
// line, so a bracket placed above keeps its side too.
constexpr int32_t kLowestAbove = 0x08800E00;
// The bounds reach two steps past the bracket.
constexpr int32_t kBoundsMargin = 512;

// Document setting: the bracket style.
constexpr uint32_t kBracketStyleSetting = 8208;

// The kind of the pieces' handle items; their drag flags say which end (1 begin, 2 end).
constexpr int kTupletHandleKind = 3;
constexpr uint32_t kBeginHandle = 1;
constexpr uint32_t kEndHandle = 2;

// Palette tools.
constexpr int32_t kToolDuplet = 16498;
constexpr int32_t kToolTriplet = 16499;
constexpr int32_t kToolQuadruplet = 16500;
constexpr int32_t kToolQuintuplet = 16501;
constexpr int32_t kToolSextuplet = 16502;
constexpr int32_t kToolCustomGroup = 16503;
constexpr int32_t kToolSeptuplet = 16561;
// Query flags of the editing controller.
constexpr uint32_t kAcceptAlways = 0x1;
constexpr uint32_t kQueryTool = 0x40;
constexpr uint32_t kQueryLayers = 0x100 | 0x400 | 0x100000;
constexpr uint32_t kQueryPick = 0x10;
constexpr uint32_t kQueryPickAll = 0x10000;

// A ratio of `actual` notes in the time of `normal`, with the palette command that stands for it.
struct Preset {
    int actual;
    int normal;
    int32_t tool;
};

// The named ratios; the first six have palette tools of their own.
constexpr Preset kPresets[] = {
    {2, 3, kToolDuplet},     {3, 2, kToolTriplet},    {4, 3, kToolQuadruplet},
    {5, 4, kToolQuintuplet}, {6, 4, kToolSextuplet},  {7, 4, kToolSeptuplet},
    {8, 12, kToolCustomGroup}, {9, 12, kToolCustomGroup}, {10, 12, kToolCustomGroup},
};
// The row order of the table matters: searches limited to this count see just the leading rows, so
// a row inserted among them pushes the last one out unless the count grows too.
constexpr int kNamedPresets = 6;

// Both counts must match, so 6:4 is found and 6:5 is not. The count is not checked against the
// table and must not exceed its number of rows.
const Preset* FindPreset(int actual, int normal, int count)
{
    for (int i = 0; i < count; ++i)
        if (kPresets[i].actual == actual && kPresets[i].normal == normal)
            return &kPresets[i];
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- lengths

int32_t ScaleByTuplets(int32_t length, const std::vector<CTupletChunkData*>& tuplets)
{
    // The product is formed in 64 bits and clamped after each step, so the next multiplication
    // again starts from a 32-bit value and cannot overflow. Each division drops its remainder:
    // 1024 in a 3:2 tuplet gives 2048 / 3 = 682, and a 5:4 tuplet after it gives 2728 / 5 = 545.
    // Because of the rounding, the list order can change the result slightly.
    int64_t scaled = length;
    for (const CTupletChunkData* tuplet : tuplets) {
        if (!tuplet || !tuplet->ScalesLengths())
            continue;
        scaled = ClampToInt32(scaled * tuplet->GetNormalCount() / tuplet->GetActualCount());
    }
    return static_cast<int32_t>(scaled);
}

// Takes the normal count first, the reverse of SetRatio. With normal 2 and actual 3 the label is
// "3"; with normal 12 and actual 8 it is "8:12", as that ratio lies past the first six rows.
std::string DefaultTupletLabel(int normal, int actual)
{
    if (FindPreset(actual, normal, kNamedPresets))
        return std::to_string(actual);
    return std::to_string(actual) + ":" + std::to_string(normal);
}

// ---------------------------------------------------------------- duration chunks in tuplets

void CDurationChunk::JoinTuplet(CTupletChunkData* tuplet)
{
    // A chunk that already lists the tuplet does nothing, so joining twice leaves one entry on
    // both sides.
    if (!tuplet || std::find(m_tuplets.begin(), m_tuplets.end(), tuplet) != m_tuplets.end())
        return;
    m_tuplets.push_back(tuplet);
    tuplet->AddMember(this);
}

void CDurationChunk::LeaveTuplet(CTupletChunkData* tuplet)
{
    // The chunk's own list decides: when the tuplet is not in it, the tuplet's member list is left
    // untouched too. ClearMembers allows for that case.
    const auto found = std::find(m_tuplets.begin(), m_tuplets.end(), tuplet);
    if (found == m_tuplets.end())
        return;
    m_tuplets.erase(found);
    tuplet->RemoveMember(this);
}

CTupletChunkData* CDurationChunk::GetTuplet(int index) const
{
    return index >= 0 && index < static_cast<int>(m_tuplets.size())
               ? m_tuplets[static_cast<std::size_t>(index)]
               : nullptr;
}

namespace {

// The begin (end) markers of the chunk's tuplets that start (end) at its
// column go one unit left (right) of x, unless the rule keeps them.
void FollowColumn(const CDurationChunk& chunk, bool atEnd, CEditTransaction* transaction, int32_t x,
                  bool force, bool keep)
{
    CMeasure* measure = chunk.GetMeasure();
    // The list changes while the tuplets collect their members again.
    const std::vector<CTupletChunkData*> tuplets = chunk.GetTuplets();
    for (CTupletChunkData* tuplet : tuplets) {
        CLongChunkEnd* marker = atEnd ? tuplet->GetEnd() : tuplet->GetBegin();
        const CVerticalEventChunk* column = chunk.GetVerticalEvent();
        if (!marker || !measure
            || !(atEnd ? tuplet->EndsAtEvent(column) : tuplet->StartsAtEvent(column)))
            continue;
        // Without `force`, a marker that lies in another measure stays there. With it, the marker
        // is brought into the chunk's measure, and the test for keeping it below no longer
        // applies.
        const bool here = marker->GetMeasure() == measure;
        if (!force && !here)
            continue;
        // With `keep`, an end marker at or left of x stays, as does a begin marker at or right of
        // x. The end marker of a tuplet with at most one member stays on the same condition even
        // without `keep`. Otherwise, for x = 100, a begin marker goes to 99 and an end marker to
        // 101, which puts the column between them.
        const bool kept = atEnd ? marker->GetXPosition() <= x && (keep || tuplet->GetMembers().size() <= 1)
                                : marker->GetXPosition() >= x && keep;
        if (here && kept)
            continue;
        marker->ChangeMeasureAndMoveUndoable(transaction, measure, atEnd ? x + 1 : x - 1);
        // The member list follows from the marker positions, so it must be collected anew after
        // the move.
        tuplet->RebuildMeasureChunks();
    }
}

} // namespace

void CDurationChunk::RebuildSpansStartingHere(CEditTransaction* transaction, int32_t x, bool force,
                                              bool keep)
{
    FollowColumn(*this, false, transaction, x, force, keep);
}

void CDurationChunk::RebuildSpansEndingHere(CEditTransaction* transaction, int32_t x, bool force,
                                            bool keep)
{
    FollowColumn(*this, true, transaction, x, force, keep);
}

void CDurationChunk::ChangeVoiceOfTupletsStartingHere(CEditTransaction* transaction, int slot)
{
    // Works on a copy, so the loop stays valid if a voice change makes a tuplet collect its
    // members again and thereby edits m_tuplets.
    const std::vector<CTupletChunkData*> tuplets = m_tuplets;
    // Only the tuplet's first member passes its voice on, so a tuplet that merely runs through
    // this chunk keeps its own. Tuplets already in the slot are skipped and record nothing.
    for (CTupletChunkData* tuplet : tuplets)
        if (tuplet->GetFirstMember() == this && tuplet->GetVoice() != slot)
            tuplet->ChangeVoiceUndoable(transaction, slot);
}

// ---------------------------------------------------------------- the data object

CTupletChunkData::CTupletChunkData(int32_t id) : CLongChunkData(kTag, id) {}

CTupletChunkData::~CTupletChunkData()
{
    // The members hold plain pointers to this object in their own lists, which would dangle if
    // they did not leave first.
    ClearMembers();
}

void CTupletChunkData::Read(CEnfReadStream& stream)
{
    // The fields must be taken in the order WriteBody puts them. Where the stream has no voice or
    // no heights, the members keep the values they had, on a new object -1 (all voices) and the
    // default height.
    CLongChunkData::Read(stream);
    if (stream.Version() > kLastVersionWithoutVoice)
        m_voice = stream.ReadI8();
    m_normal = stream.ReadI16();
    m_actual = stream.ReadI16();
    m_label = stream.ReadString();
    if (stream.Version() >= kFirstVersionWithBracketHeights) {
        m_startHeight = stream.ReadI32();
        m_endHeight = stream.ReadI32();
    }
}

void CTupletChunkData::WriteBody(CEnfWriteStream& stream)
{
    CLongChunkData::WriteBody(stream);
    // The voice is cut to one byte: -1 is written as 0xFF and comes back as -1 through the signed
    // read.
    stream.WriteU8(static_cast<uint32_t>(m_voice) & 0xFF);
    stream.WriteU16(static_cast<uint32_t>(m_normal) & 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(m_actual) & 0xFFFF);
    stream.WriteString(m_label);
    stream.WriteI32(m_startHeight);
    stream.WriteI32(m_endHeight);
}

std::unique_ptr<CLongChunk> CTupletChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CTupletChunk>(id, this);
}

void CTupletChunkData::LayoutMeasureChunks()
{
    // The base layout comes first, because the sum below is taken from the pieces' start and end
    // positions.
    CLongChunkData::LayoutMeasureChunks();
    int64_t total = 0;
    for (const CLongChunk* piece : GetPieces())
        total += piece->GetEndX() - piece->GetStartX();
    // A tuplet with no pieces, or with pieces of no width, gets the length 1 rather than 0.
    m_totalLength = static_cast<int32_t>(std::clamp<int64_t>(total, 1, INT32_MAX));
}

bool CTupletChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, kDeleteTupletLabel);
}

void CTupletChunkData::RecordRestoringValues(CEditTransaction* transaction)
{
    // The voice is set to -1, while the ratio and the heights are set to the values they already
    // have. Those calls leave the tuplet as it is and serve only to put the values into the
    // transaction.
    ChangeVoiceUndoable(transaction, -1);
    SetRatioUndoable(transaction, m_actual, m_normal, m_label);
    SetBracketHeightUndoable(transaction, 0, m_startHeight);
    SetBracketHeightUndoable(transaction, 1, m_endHeight);
    CLongChunkData::RecordRestoringValues(transaction);
}

void CTupletChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction,
                                   const ISpanMeasureMap& map, int32_t xOffset)
{
    CopyWithMarkersToStaff(target, transaction, map, xOffset);
}

void CTupletChunkData::CopyPropertiesFrom(CEditTransaction* transaction,
                                          const CLongChunkData& source)
{
    // A span of another kind is ignored. The bracket heights are not taken over, so the target
    // keeps its bracket where it stands.
    const auto* tuplet = source.GetTag() == kTag ? dynamic_cast<const CTupletChunkData*>(&source) : nullptr;
    if (!tuplet)
        return;
    SetRatioUndoable(transaction, tuplet->m_actual, tuplet->m_normal, tuplet->m_label);
    ChangeVoiceUndoable(transaction, tuplet->m_voice);
}

// ---------------------------------------------------------------- ratio and bracket

void CTupletChunkData::SetRatio(int actual, int normal, const std::string& label)
{
    m_actual = actual;
    m_normal = normal;
    m_label = label;
}

bool CTupletChunkData::SetRatioUndoable(CEditTransaction* transaction, int actual, int normal,
                                        const std::string& label)
{
    // With a recording transaction the change goes in as an operation and the result is that of
    // Record. Otherwise, as with a null transaction, it is made directly and counts as done.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpTupletSetData>(*this, actual, normal, label));
    SetRatio(actual, normal, label);
    return true;
}

void CTupletChunkData::SetRatioFromCount(int count)
{
    // Searches the whole table by the actual count alone; no two rows share one. The label is the
    // bare count, so 8 gives the ratio 8:12 labelled "8", where DefaultTupletLabel would give
    // "8:12".
    for (const Preset& preset : kPresets)
        if (preset.actual == count) {
            SetRatio(preset.actual, preset.normal, std::to_string(count));
            return;
        }
}

int32_t CTupletChunkData::GetBracketHeight(int index) const
{
    return index == 0 ? m_startHeight : index == 1 ? m_endHeight : 0;
}

void CTupletChunkData::SetBracketHeight(int index, int32_t word)
{
    if (index == 0)
        m_startHeight = word;
    else if (index == 1)
        m_endHeight = word;
}

bool CTupletChunkData::SetBracketHeightUndoable(CEditTransaction* transaction, int index,
                                                int32_t word)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpTupletParam>(*this, index, word));
    SetBracketHeight(index, word);
    return true;
}

void CTupletChunkData::AutoBracketHeights(CEditTransaction* transaction)
{
    if (m_members.empty())
        return;
    int32_t height = 0;
    // The side is read from the present heights before they are replaced, so this moves the
    // bracket up or down but does not flip it.
    if (BracketIsBelow()) {
        int32_t lowest = INT32_MAX;
        for (const CDurationChunk* member : m_members)
            lowest = std::min(lowest, member->GetBottom());
        // The lower of the two heights wins. With a lowest bottom of 0x08800000 the clearance
        // gives 0x087FFA00, and the limit takes the bracket on down to 0x087FF700. The 64-bit
        // subtraction keeps an extreme bottom from wrapping round.
        height = std::min(ClampToInt32(int64_t{lowest} - kClearanceBelow), kHighestBelow);
    } else {
        int32_t highest = 0;
        for (const CDurationChunk* member : m_members)
            highest = std::max(highest, member->GetTop());
        // When no member has a top above 0 there is nothing to measure from, and both heights stay
        // as they were.
        if (highest == 0)
            return;
        // Here the higher one wins: a highest top of 0x08800800 gives 0x08800B00 and is raised to
        // 0x08800E00, while 0x08801000 gives 0x08801300 and stands.
        height = std::max(ClampToInt32(int64_t{highest} + kClearanceAbove), kLowestAbove);
    }
    // Both ends get the same height, so a sloping bracket becomes level.
    SetBracketHeightUndoable(transaction, 0, height);
    SetBracketHeightUndoable(transaction, 1, height);
}

int32_t CTupletChunkData::GetEndExtension(int32_t space) const
{
    const bool tablature = GetStaff() && GetStaff()->IsTablatureStaff();
    // Nine eighths of the space, or nine sixteenths on a tablature staff, and then half as much
    // again. A space of 256 gives 288 + 144 = 432, on tablature 144 + 72 = 216. Without a staff
    // the wider reach is used.
    const int32_t reach = space * 9 / (tablature ? 16 : 8);
    return reach + reach / 2;
}

// ---------------------------------------------------------------- members

void CTupletChunkData::AddMember(CDurationChunk* chunk)
{
    if (chunk && std::find(m_members.begin(), m_members.end(), chunk) == m_members.end())
        m_members.push_back(chunk);
}

void CTupletChunkData::RemoveMember(CDurationChunk* chunk)
{
    m_members.erase(std::remove(m_members.begin(), m_members.end(), chunk), m_members.end());
}

void CTupletChunkData::ClearMembers()
{
    // LeaveTuplet calls back into RemoveMember and shortens this list, so the loop takes the last
    // entry afresh each time instead of iterating. The second removal guarantees progress: without
    // it, a member that does not list the tuplet would keep the loop running for ever.
    while (!m_members.empty()) {
        CDurationChunk* member = m_members.back();
        member->LeaveTuplet(this);
        // A member that did not list the tuplet still goes.
        RemoveMember(member);
    }
}

void CTupletChunkData::CollectMembers()
{
    // The old members go first, so a tuplet that lacks a marker, or whose marker lacks a measure,
    // ends up empty. Leaving and joining again also moves this tuplet to the end of a member's own
    // list, so code that loops over such a list must work on a copy.
    ClearMembers();
    CLongChunkEnd* begin = GetBegin();
    CLongChunkEnd* end = GetEnd();
    if (!begin || !end || !begin->GetMeasure() || !end->GetMeasure())
        return;
    // Columns are visited from begin to end and slots upwards within a column. The front and back
    // of the list therefore mark the tuplet's first and last column, which StartsAtEvent,
    // EndsAtEvent and the searches for neighbours rely on.
    ForEachColumnBetween(begin, end, [this](CVerticalEventChunk& column) {
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (m_voice == -1 || m_voice == slot)
                if (CDurationChunk* member = column.GetVoiceChunk(slot))
                    member->JoinTuplet(this);
    });
}

bool CTupletChunkData::StartsAtEvent(const CVerticalEventChunk* column) const
{
    return column && !m_members.empty() && m_members.front()->GetVerticalEvent() == column;
}

bool CTupletChunkData::EndsAtEvent(const CVerticalEventChunk* column) const
{
    return column && !m_members.empty() && m_members.back()->GetVerticalEvent() == column;
}

CDurationChunk* CTupletChunkData::GetFirstMember() const
{
    return m_members.empty() ? nullptr : m_members.front();
}

CDurationChunk* CTupletChunkData::GetLastMember() const
{
    return m_members.empty() ? nullptr : m_members.back();
}

CDurationChunk* CTupletChunkData::FindNextMember(const CDurationChunk* chunk) const
{
    const auto found = std::find(m_members.begin(), m_members.end(), chunk);
    // Null stands both for a chunk that is not a member and for the last member; callers cannot
    // tell the two apart.
    return found == m_members.end() || found + 1 == m_members.end() ? nullptr : *(found + 1);
}

CDurationChunk* CTupletChunkData::FindPreviousMember(const CDurationChunk* chunk) const
{
    const auto found = std::find(m_members.begin(), m_members.end(), chunk);
    return found == m_members.end() || found == m_members.begin() ? nullptr : *(found - 1);
}

std::string CTupletChunkData::GetRhythmPattern() const
{
    std::string pattern;
    for (const CDurationChunk* member : m_members) {
        // 64 and 96 are the characters just before 'A' and 'a', so code 1 gives the first letter.
        // A plain quarter rest thus reads d0 where the note reads D0.
        const int base = member->HasNoteHeads() ? 64 : 96;
        pattern += static_cast<char>(base + member->GetDurationCode());
        pattern += static_cast<char>('0' + member->GetDots());
    }
    return pattern;
}

bool CTupletChunkData::IsWithinOneBeam(bool stemsOnly, CBeamChunkData** beam) const
{
    CBeamChunkData* common = nullptr;
    const CDurationChunk* first = nullptr;
    const CDurationChunk* last = nullptr;
    for (const CDurationChunk* member : m_members) {
        // Members other than stems do not break the beam; they matter only for the comparison of
        // the ends below.
        if (member->GetTag() != CStemChunk::kTag)
            continue;
        // One stem without a beam, or on a second beam, settles the answer. This return leaves
        // `beam` unwritten.
        if (!member->GetBeam() || (common && member->GetBeam() != common))
            return false;
        common = member->GetBeam();
        if (!first)
            first = member;
        last = member;
    }
    // Written before the ends are compared, so the caller may receive a beam along with the answer
    // false, or null when the tuplet has no stems.
    if (beam)
        *beam = common;
    if (!common)
        return false;
    // For a rest followed by the two stems of one beam, stemsOnly gives true. Without it the rest
    // counts as the first member, which is not the beam's first stem, and the answer is false.
    if (!stemsOnly) {
        first = GetFirstMember();
        last = GetLastMember();
    }
    return common->GetFirstStem() == first && common->GetLastStem() == last;
}

bool CTupletChunkData::BracketIsBelow() const
{
    // Takes the mean of both ends, with the middle line itself counting as below. Ends at
    // 0x08801000 and 0x087FF700 have the mean 0x08800380, so that bracket is below. The sum is
    // made in 64 bits so that it cannot overflow.
    return (int64_t{m_startHeight} + m_endHeight) / 2 <= kMiddleLine;
}

CDurationChunk* CTupletChunkData::FindFarthestMember() const
{
    // The strict comparisons leave a tie with the earlier member. The result is null only when
    // there are no members.
    const bool below = BracketIsBelow();
    CDurationChunk* farthest = nullptr;
    for (CDurationChunk* member : m_members)
        if (!farthest || (below ? member->GetBottom() < farthest->GetBottom()
                                : member->GetTop() > farthest->GetTop()))
            farthest = member;
    return farthest;
}

void CTupletChunkData::MoveMarkerTo(CLongChunkEnd* marker, const CDurationChunk* chunk,
                                    int32_t offset)
{
    CVerticalEventChunk* column = chunk ? chunk->GetVerticalEvent() : nullptr;
    if (!marker || !column || !column->GetMeasure())
        return;
    // The null transaction means that the move is made at once and not recorded. The rebuild
    // replaces the member list, so callers must fetch the first and last member again afterwards.
    marker->ChangeMeasureAndMoveUndoable(nullptr, column->GetMeasure(), column->GetXPosition() + offset);
    RebuildMeasureChunks();
}

int CTupletChunkData::SideFillingCount(const CBeamChunkData& beam) const
{
    // The stems' notated lengths in units of the shortest: which of the three
    // takings gives the count. An end stem is left out only when longer than the
    // unit: the beam runs on to a longer note past the tuplet.
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    // With fewer than four stems, the second and the second-to-last stem do not enclose a run of
    // their own between two outer stems.
    if (stems.size() < 4 || m_actual <= 0)
        return 0;
    const auto lengthOf = [&](std::size_t i) {
        return int64_t{ComputeNotatedLength(stems[i]->GetDurationCode(), stems[i]->GetDots())};
    };
    // The unit of the stems from..to when they fill the count, else 0.
    const auto fills = [&](std::size_t from, std::size_t to) -> int64_t {
        int64_t total = 0, unit = INT64_MAX;
        for (std::size_t i = from; i <= to; ++i) {
            total += lengthOf(i);
            unit = std::min(unit, lengthOf(i));
        }
        // For a count of 3, lengths 1, 1, 1 fill it (3 = 1 * 3) and give the unit 1; lengths 1, 1,
        // 2 sum to 4 and give 0.
        return unit > 0 && total == unit * m_actual ? unit : 0;
    };
    const std::size_t last = stems.size() - 1;
    // The whole beam already fills the count, so both end stems are taken.
    if (fills(0, last))
        return 0;
    const int64_t before = fills(0, last - 1), after = fills(1, last);
    // For a count of 3 and lengths 1, 1, 1, 2, the first three fill it and the last is longer than
    // their unit, so the last is left out and the result is -1. With 1, 1, 1, 1 neither end is
    // longer, and the result is 0.
    const bool leaveLast = before > 0 && lengthOf(last) > before, leaveFirst = after > 0 && lengthOf(0) > after;
    // When both ends could be left out, as in 2, 1, 1, 2 for a count of 4, there is no preference
    // and the result is 0 as well.
    return leaveLast == leaveFirst ? 0 : leaveLast ? -1 : 1;
}

void CTupletChunkData::FitToBeams()
{
    if (m_members.empty())
        return;
    // The voice is that of the member reaching farthest towards the bracket's side. It must be set
    // before the members are collected, since a tuplet with voice -1 would otherwise keep the
    // chunks of the other voices.
    if (const CDurationChunk* farthest = FindFarthestMember())
        m_voice = farthest->GetVoiceSlot();
    CollectMembers();

    const auto beamOf = [](const CDurationChunk* chunk) { return chunk ? chunk->GetBeam() : nullptr; };
    const auto members = [this] { return m_members.size(); };
    // Decided once, before a marker moves, so later changes in the member count do not affect it.
    const bool plainTriplet = m_members.size() == 3 && m_label == "3";
    CDurationChunk* first = GetFirstMember();
    CDurationChunk* last = GetLastMember();

    // A tuplet that is not a plain triplet takes the whole beam its ends lie on;
    // lacking a stem at each end, only the one whose taking fills its count.
    if (CBeamChunkData* beam = beamOf(first); !plainTriplet && beam && beam == beamOf(last)
        && (beam->GetLastStem() == last || beam->IsSecondToLastStem(last))
        && (beam->GetFirstStem() == first || beam->IsSecondStem(first))) {
        // The side is asked for only when the beam has a stem beyond the tuplet at both ends. A
        // result of 0 moves both markers, -1 only the begin and 1 only the end. The offsets of one
        // unit put the markers just outside the beam's end stems, so that these become members.
        const int side = beam->IsSecondStem(first) && beam->IsSecondToLastStem(last) ? SideFillingCount(*beam) : 0;
        if (side <= 0)
            MoveMarkerTo(GetBegin(), beam->GetFirstStem(), -1);
        if (side >= 0)
            MoveMarkerTo(GetEnd(), beam->GetLastStem(), +1);
        first = GetFirstMember();
        last = GetLastMember();
    }
    // The end: a two-stem beam the tuplet starts is taken whole; a longer one is left.
    if (CBeamChunkData* beam = beamOf(last); beam && beam != beamOf(first) && members() < 3
        && beam->GetFirstStem() == last && beam->IsSecondToLastStem(last)) {
        // Reached only with fewer than three members. A larger tuplet that ends on the first stem
        // of a two-stem beam meets neither this condition nor the next one and stays as it is.
        MoveMarkerTo(GetEnd(), beam->GetLastStem(), +1);
        first = GetFirstMember();
        last = GetLastMember();
    }
    if (CBeamChunkData* beam = beamOf(last); beam && beam != beamOf(first)
        && beam->GetFirstStem() == last && !beam->IsSecondToLastStem(last)) {
        // Two moves are needed. The first puts the end just left of the beam and so drops its
        // first stem from the members; the second brings the marker back to the new last member.
        // With that stem at 300 and the member before it at 200, the end goes to 299 and then to
        // 201. If no member is left, the second move does nothing.
        MoveMarkerTo(GetEnd(), beam->GetFirstStem(), -1);
        MoveMarkerTo(GetEnd(), GetLastMember(), +1);
        first = GetFirstMember();
        last = GetLastMember();
    }
    // The begin: the same from the other side.
    if (CBeamChunkData* beam = beamOf(first); beam && beam != beamOf(last) && members() < 3
        && beam->GetLastStem() == first && beam->IsSecondStem(first)) {
        MoveMarkerTo(GetBegin(), beam->GetFirstStem(), -1);
        first = GetFirstMember();
        last = GetLastMember();
    }
    if (CBeamChunkData* beam = beamOf(first); beam && beam != beamOf(last)
        && beam->GetLastStem() == first && !beam->IsSecondStem(first)) {
        // As at the end, the marker first steps past the beam's last stem, then back to just
        // before the first member that remains.
        MoveMarkerTo(GetBegin(), beam->GetLastStem(), +1);
        MoveMarkerTo(GetBegin(), GetFirstMember(), -1);
    }
    CollectMembers();
    // Comes last, because the heights depend on the members left after all the moves. They are set
    // directly, without an undo record.
    AutoBracketHeights(nullptr);
}

// ---------------------------------------------------------------- creation

CTupletChunkData* CreateTupletUndoable(CEditTransaction* transaction, CMeasure* startMeasure,
                                       int32_t startX, CMeasure* endMeasure, int32_t endX)
{
    // The staff is taken from the start measure alone; the end measure only has to exist.
    CStaff* staff = startMeasure ? startMeasure->GetStaff() : nullptr;
    if (!staff || !endMeasure)
        return nullptr;
    CLongChunkData* data = CreateLongChunkUndoable(transaction, *staff, CTupletChunkData::kTag, 0,
                                                   *startMeasure, startX, *endMeasure, endX);
    return data && data->GetTag() == CTupletChunkData::kTag ? dynamic_cast<CTupletChunkData*>(data)
                                                            : nullptr;
}

// ---------------------------------------------------------------- the piece

CTupletChunk::CTupletChunk(int32_t id, CTupletChunkData* data) : CLongChunk(kTag, id, data) {}

CTupletChunkData* CTupletChunk::GetTuplet() const
{
    // The cast is unchecked and relies on the constructor, which accepts no other kind of data. A
    // null data object stays null.
    return static_cast<CTupletChunkData*>(GetData());
}

int CTupletChunk::GetVoice() const
{
    return GetData() ? GetTuplet()->GetVoice() : -1;
}

int32_t CTupletChunk::GetToolCommandId() const
{
    const CTupletChunkData* tuplet = GetTuplet();
    if (!tuplet)
        return kToolCustomGroup;
    // The counts decide, not the label, so a 3:2 tuplet with a changed label still reports the
    // triplet tool.
    const Preset* preset =
        FindPreset(tuplet->GetActualCount(), tuplet->GetNormalCount(), kNamedPresets);
    return preset ? preset->tool : kToolCustomGroup;
}

bool CTupletChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                               uint32_t options)
{
    if (options & kAcceptAlways)
        return true;
    // The tool numbers from the duplet to the custom group are consecutive and are tested as a
    // range. The septuplet's number lies apart and needs its own test. Tool 0 is accepted too.
    if ((queryFlags & kQueryTool)
        && (tool == 0 || (tool >= kToolDuplet && tool <= kToolCustomGroup) || tool == kToolSeptuplet))
        return true;
    // One of the three layer bits is enough, whatever the tool.
    if (queryFlags & kQueryLayers)
        return true;
    return (queryFlags & kQueryPick) && (queryFlags & kQueryPickAll) && tool == 0;
}

int CTupletChunk::GetBracketStyle() const
{
    const IPropertiesOwner* document = GetDocProperties();
    return document ? document->GetPrefInt(kBracketStyleSetting) : CTupletChunkData::kFlat;
}

int32_t CTupletChunk::GetRightEndHeight() const
{
    const CTupletChunkData* tuplet = GetTuplet();
    if (!tuplet)
        return 0;
    // The flat and the hidden style use the start height at both ends, as does a setting with an
    // unknown value, so a stored end height that differs has no effect there.
    const int style = GetBracketStyle();
    return style == CTupletChunkData::kBeamed || style == CTupletChunkData::kRound ? tuplet->GetBracketHeight(1)
                                                                                   : tuplet->GetBracketHeight(0);
}

void CTupletChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                      const CChunkFrame& frame)
{
    CTupletChunkData* tuplet = GetTuplet();
    if (!tuplet)
        return;
    // As every span's handles, at the bracket's heights.
    const auto handle = [&](int32_t x, int32_t height, int dragFlags, int32_t offset) {
        const int32_t index = pool.Take();
        pool[index].Set(x, height, kTupletHandleKind, this, static_cast<uint32_t>(dragFlags));
        pool[index].SetOffset(offset);
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    if (IsFirst())
        handle(frame.left, tuplet->GetBracketHeight(0), CChunkItem::kBeginHandle, 0);
    // A tuplet with a single piece gets both handles from the same call. The extension is passed
    // as the item's offset and not added to x.
    if (IsLast())
        handle(frame.right, GetRightEndHeight(), CChunkItem::kEndHandle,
               tuplet->GetEndExtension(GetSpace()));
}

void CTupletChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t,
                                  std::vector<int32_t>& items)
{
    CTupletChunkData* tuplet = GetTuplet();
    if (!tuplet)
        return;
    const int32_t rightHeight = GetRightEndHeight();
    // The bracket may slope either way, so the lower and the higher end are sorted first. With
    // both ends at 0x08801000 the bounds run from 0x08800E00 to 0x08801200.
    const int32_t low = std::min(tuplet->GetBracketHeight(0), rightHeight);
    const int32_t high = std::max(tuplet->GetBracketHeight(0), rightHeight);
    // Only the last piece reaches past its own width, as the bracket runs on beyond the last
    // member there.
    const int32_t extension = IsLast() ? tuplet->GetEndExtension(GetSpace()) : 0;
    const int32_t index = pool.Take();
    pool[index].Set(this, originX + GetStartX(), low - kBoundsMargin,
                    originX + GetEndX() + extension, high + kBoundsMargin, originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

void CTupletChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                   CEditTransaction* transaction)
{
    CTupletChunkData* tuplet = GetTuplet();
    if (!tuplet)
        return;
    const uint32_t ends = static_cast<uint32_t>(drag.kind);
    const int style = GetBracketStyle();
    if (ends & (kBeginHandle | kEndHandle)) {
        // A level bracket gets both heights from either handle. Dragging the right handle must
        // change the start height, because GetRightEndHeight reads that one in these styles.
        if (style == CTupletChunkData::kFlat || style == CTupletChunkData::kNone) {
            tuplet->SetBracketHeightUndoable(transaction, 0, value);
            tuplet->SetBracketHeightUndoable(transaction, 1, value);
        } else {
            // In the other styles only the dragged end moves; should both bits be set, the end
            // height is the one changed.
            tuplet->SetBracketHeightUndoable(transaction, (ends & kEndHandle) ? 1 : 0, value);
        }
    }
    // Runs for drags that touch neither handle as well, so the base still handles the rest of the
    // drag.
    CLongChunk::ChangeBasePitch(drag, x, value, transaction);
}
