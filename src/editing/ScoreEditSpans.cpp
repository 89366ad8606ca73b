// Spanning symbols drawn as a band in insert mode: slurs, hairpins,
// crescendo words, tempo lines, ottava and trill lines, tuplets with the
// automatic-tuplet question, and pedal lines.

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "editing/EditToolIds.h"
#include "editing/ScoreSelection.h"
#include "editing/SelectionRect.h"
#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"
#include "score/edit/ScoreDocModel.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/ChunkLists.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

using namespace edit_mode;

namespace {

namespace label {
constexpr int32_t kInsertLegato = 44054, kInsertTuplet = 44081, kInsertArpeggio = 44118;
} // namespace label

// Read before the question is shown and set to false once its check box has been ticked, so a
// ticked box ends the questions for this document.
constexpr uint32_t kAutoTupletPreference = 8253;
// Heights count 256 units to a staff step, with the bottom line at 0x8800000. So 0x8800E00 lies
// 0xE00 = 14 steps over that line and 0x87FFA00 lies 0x600 = 6 steps under it.
constexpr int32_t kLowestAbove = 0x8800E00, kHighestBelow = 0x87FFA00;
// The two bases are offsets, not strings of their own: 25113 + 2 to 15 gives the tuplet names
// 25115 to 25128, and 25100 + 1 to 9 gives the duration names 25101 to 25109. The ids around those
// ranges are taken by other texts, so an index out of range would load a wrong text rather than
// none.
constexpr uint32_t kTupletMessage = 25100, kTupletCaption = 25130, kTupletCheck = 25131, kTupletNamesBase = 25113, kDurationNamesBase = 25100;
constexpr uint32_t kNoteNoun = 25110, kNotesNoun = 25111, kRestNoun = 25112, kRestsNoun = 25113, kDotted = 25114,
                   kAnd = 25129;

// The tag picks the kind of long chunk that CreateSpanningSymbol makes. The tempo tag also decides
// in InsertSpanLine which members are collected.
constexpr Tag kHairpinTag = MakeTag("dyn-"), kCrescendoTag = MakeTag("cre-"), kTempoLineTag = MakeTag("acc-"),
              kOttavaTag = MakeTag("al8-"), kTrillTag = MakeTag("tri-");

// What CollectMembers lets through: kStems drops each chunk that is not a stem, kDurations keeps
// every duration chunk of the staff.
enum class Members { kStems, kColumns, kDurations };

// A measure's bar number is the index of its system. A missing measure or system counts as bar 0,
// so such a chunk sorts with the first bar instead of failing.
int32_t BarOf(const CMeasure* measure)
{
    return measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : 0;
}

// A member's place in the staff: bar, column x, voice slot.
std::tuple<int32_t, int32_t, int> OrderOf(const CDurationChunk* chunk)
{
    // Tuples compare from the left, so the bar outweighs x, and x outweighs the voice slot: x 50
    // in bar 3 comes before x 10 in bar 4.
    return {BarOf(chunk->GetMeasure()), chunk->GetXPosition(), chunk->GetVoiceSlot()};
}

// The stems (or every duration chunk) of the staff that the selection holds,
// in score order, the columns' members taken in.
std::vector<CDurationChunk*> CollectMembers(const CScoreSelection& selection, const CStaff* staff, Members kind)
{
    std::vector<CDurationChunk*> members;
    // A chord can be reached several times, through its column, its stem and each of its heads.
    // The set admits a stem once, so three selected heads of one chord count as one member and do
    // not meet a minimum of two.
    std::set<const CDurationChunk*> seen;
    const auto take = [&](CDurationChunk* chunk) {
        // Chunks without a measure are dropped here, which is why the insert methods may use a
        // member's measure without a null check.
        if (!chunk || !chunk->GetMeasure() || chunk->GetMeasure()->GetStaff() != staff)
            return;
        const Tag tag = chunk->GetTag();
        const bool stem = tag == CStemChunk::kTag;
        if (kind == Members::kStems && !stem)
            return;
        if (seen.insert(chunk).second)
            members.push_back(chunk);
    };
    const auto visit = [&](CChunk* chunk) {
        if (!chunk)
            return;
        const Tag tag = chunk->GetTag();
        if (tag == CVerticalEventChunk::kTag) {
            std::vector<CDurationChunk*> list;
            // A column stands for the chunks it holds; each of them still passes the staff and
            // kind tests in take.
            static_cast<CVerticalEventChunk*>(chunk)->CollectMembers(list);
            for (CDurationChunk* member : list)
                take(member);
        } else if (tag == CNoteChunk::kTag) {
            // A note head is replaced by its stem, since spans attach to stems and not to single
            // heads.
            take(static_cast<CNoteChunk*>(chunk)->GetStem());
        } else if (dynamic_cast<CDurationChunk*>(chunk)) {
            take(static_cast<CDurationChunk*>(chunk));
        }
    };
    for (CChunk* chunk : selection.Chunks())
        visit(chunk);
    for (const CChunkRect* item : selection.Items())
        visit(item->GetChunk());
    // The selection comes in no fixed order, and callers take front() and back() as the two ends
    // of the span. Members at the same place keep the order in which they were found.
    std::stable_sort(members.begin(), members.end(),
                     [](const CDurationChunk* a, const CDurationChunk* b) { return OrderOf(a) < OrderOf(b); });
    return members;
}

// -1 when the members' voices differ.
int CommonVoice(const std::vector<CDurationChunk*>& members)
{
    // An empty list gives -1 as well, the same answer as mixed voices.
    const int voice = members.empty() ? -1 : members.front()->GetVoice();
    for (const CDurationChunk* member : members)
        if (member->GetVoice() != voice)
            return -1;
    return voice;
}

// Returns INT32_MAX for an empty list, as Highest returns INT32_MIN, so callers check that there
// are members before they ask for a height.
int32_t Lowest(const std::vector<CDurationChunk*>& members)
{
    int32_t lowest = INT32_MAX;
    for (const CDurationChunk* member : members)
        lowest = std::min(lowest, member->GetBottom());
    return lowest;
}

int32_t Highest(const std::vector<CDurationChunk*>& members)
{
    int32_t highest = INT32_MIN;
    for (const CDurationChunk* member : members)
        highest = std::max(highest, member->GetTop());
    return highest;
}

// A spanning symbol's height: `below` steps under the lowest member (at most
// six steps under the bottom line) or `above` over the highest (at least
// fourteen over it).
int32_t SpanHeight(const std::vector<CDurationChunk*>& members, bool below, int32_t under, int32_t over)
{
    // The difference is taken in 64 bits, then held at or under the fixed limit. With the lowest
    // member on the bottom line, 0x8800000 - 1280 is 0x87FFB00, five steps under, and the limit
    // moves it down to 0x87FFA00.
    if (below)
        return std::min<int32_t>(static_cast<int32_t>(int64_t{Lowest(members)} - under), kHighestBelow);
    // The mirrored case: a highest member at 0x8800800 plus 768 gives 0x8800B00, which is raised
    // to 0x8800E00. Higher members push the symbol up with them.
    return std::max<int32_t>(static_cast<int32_t>(int64_t{Highest(members)} + over), kLowestAbove);
}

} // namespace

// ------------------------------------------------------------ shared

CLongChunkData* CScoreEditController::CreateSpanningSymbol(Tag dataTag, CDurationChunk* first, CDurationChunk* last,
                                                           int32_t kind)
{
    // Opens no transaction itself: the caller has to be between Begin and End. A null member, or
    // one without a measure, gives null with nothing created.
    CMeasure* firstMeasure = first ? first->GetMeasure() : nullptr;
    CMeasure* lastMeasure = last ? last->GetMeasure() : nullptr;
    CStaff* staff = firstMeasure ? firstMeasure->GetStaff() : nullptr;
    if (!staff || !lastMeasure)
        return nullptr;
    // The span starts one unit before the first member and ends one after the last, so both lie
    // inside it even when they are the same chunk: x 40 alone gives 39 to 41. At x 0 the start
    // stays 0 instead of going negative.
    return CreateLongChunkUndoable(m_transaction, *staff, dataTag, kind, *firstMeasure,
                                   std::max(first->GetXPosition() - 1, 0), *lastMeasure, last->GetXPosition() + 1);
}

// Runs each active palette tool on the same selection. Each insert method checks its own
// preconditions and opens its own transaction, so one tool that finds too few members does not
// stop the others. The result is true when at least one of them made something.
bool CScoreEditController::InsertSpanningSymbols(const CScoreSelection& selection, bool below)
{
    const CPaletteSet& palettes = CPaletteSet::Get();
    const bool hidden = (palettes.GetMode() & kHiddenSymbols) != 0;
    // Each insert method asks for a refresh. While this object lives the requests are just
    // gathered, and its destructor lays out once for all of them, unless an outer one is still
    // waiting.
    CDeferredRefresh refresh(*this);
    bool any = false;
    // The |= form calls the method even when an earlier tool has succeeded; a short-circuit ||
    // would skip the remaining tools.
    if (palettes.IsActive(16436))
        any |= InsertSlur(selection, below, hidden);
    if (palettes.IsActive(16556))
        any |= InsertArpeggio(selection, below, hidden);
    for (int tool : {16504, 16505, 16506, 16507, 16526, 16527, 16552, 16546, 16547, 16440})
        if (palettes.IsActive(tool))
            any |= InsertSpanLine(selection, tool, below, hidden);
    for (int tool : {16498, 16499, 16500, 16501, 16502, 16503, 16561})
        if (palettes.IsActive(tool))
            any |= InsertTuplet(selection, tool, palettes.GetCustom(3), palettes.GetCustom(4), hidden);
    // Pedal lines take their ends from the corners of the selection rectangle and not from
    // selected notes, so without a rectangle they are skipped. If both tools are active, 16535
    // decides and the kind is 7.
    if ((palettes.IsActive(16534) || palettes.IsActive(16535)) && selection.GetRect())
        any |= InsertPedalLine(selection.GetRect()->GetAnchor(), selection.GetRect()->GetCurrent(),
                               palettes.IsActive(16535) ? 7 : 8, hidden);
    return any;
}

// ------------------------------------------------------------ slurs and lines

bool CScoreEditController::InsertSlur(const CScoreSelection& selection, bool below, bool hidden)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_transaction)
        return false;
    const std::vector<CDurationChunk*> members = CollectMembers(selection, row->GetStaff(), Members::kStems);
    // Two distinct stems are needed, since CollectMembers has already merged the heads of one
    // chord.
    if (members.size() < 2)
        return false;
    CDurationChunk* first = members.front();
    CDurationChunk* last = members.back();
    m_transaction->Begin(label::kInsertLegato);
    // The slur has its own creator, but its ends are widened by one unit on each side just as in
    // CreateSpanningSymbol.
    CSlurChunkData* slur =
        CSlurChunkData::CreateSlurUndoable(m_transaction, *first->GetMeasure(), std::max(first->GetXPosition() - 1, 0),
                                           *last->GetMeasure(), last->GetXPosition() + 1);
    if (slur) {
        slur->ChangeVoiceUndoable(m_transaction, CommonVoice(members));
        if (hidden)
            slur->SetHiddenUndoable(m_transaction, true);
        slur->RebuildAndLayout();
        slur->PlaceAboveOrBelow(m_transaction, below);
    }
    // Reached when creation failed too, so that each Begin is matched by an End.
    m_transaction->End();
    // The slur built its own pieces; the staff's other spans did not change.
    RefreshCurrentPart(true);
    return slur != nullptr;
}

// Builds a chain of arpeggios from the top staff down. It looks for the first staff with a
// selected chord, then goes on staff by staff until one has no selected chord, already has an
// arpeggio or stands in another bar. Chords on staves 0, 1 and 3 thus give arpeggios on 0 and 1.
bool CScoreEditController::InsertArpeggio(const CScoreSelection& selection, bool below, bool /*hidden*/)
{
    CPart* part = GetCurrentPart();
    if (!part || !m_transaction)
        return false;
    // One flat list of the selected chunks and the chunks behind the selected items, reused by
    // chordOf for each staff.
    ScoreObjectList source;
    source.reserve(selection.Chunks().size() + selection.Items().size());
    source.insert(source.end(), selection.Chunks().begin(), selection.Chunks().end());
    for (const CChunkRect* item : selection.Items())
        source.push_back(item->GetChunk());
    // The selected heads of one staff's first chord, lowest first.
    const auto chordOf = [&](const CStaff* staff, CVerticalEventChunk*& column, int32_t& lowest, int32_t& highest) {
        // The filters below narrow the manager's list, so each call collects afresh; a shared
        // manager would have lost the other staves' notes after the first call.
        CNoteChunkListManager notes;
        notes.Collect(source);
        if (notes.FilterByStaff(staff) == 0)
            return false;
        notes.Sort();
        column = static_cast<CNoteChunk*>(notes.GetFirst())->GetStem()->GetVerticalEvent();
        // Of all the selected notes on this staff just those in the first note's column remain, so
        // the pitch range spans one chord.
        notes.FilterByVerticalEvent(column);
        notes.GetPitchRange(lowest, highest);
        return column != nullptr;
    };
    CSystemManager& grid = part->GetSystemManager();
    int staffIndex = 0;
    CVerticalEventChunk* column = nullptr;
    int32_t lowest = 0, highest = 0;
    while (staffIndex < grid.GetStaffCount() && !chordOf(grid.GetStaff(staffIndex), column, lowest, highest))
        ++staffIndex;
    // The index is tested first: past the last staff no chord was found and column may still be
    // null.
    if (staffIndex >= grid.GetStaffCount() || column->GetArpeggio())
        return false;
    m_transaction->Begin(label::kInsertArpeggio);
    CArpeggioChunk* previous = nullptr;
    bool made = false;
    while (true) {
        CArpeggioChunk* arpeggio =
            InsertArpeggioUndoable(m_transaction, column, below ? 0 : CArpeggioChunk::kArrowDown);
        if (!arpeggio)
            break;
        made = true;
        // The two pitches are those of the chord that chordOf found last, as it overwrites column,
        // lowest and highest on each pass.
        arpeggio->ChangeExtentUndoable(m_transaction, StepOf(highest), StepOf(lowest));
        // Links the arpeggio of the staff above to the new one; the first of the chain has nothing
        // to link to.
        if (previous)
            previous->ConnectUndoable(m_transaction, arpeggio);
        previous = arpeggio;
        // The next staff's chord continues the chain when it stands in the same bar.
        if (++staffIndex >= grid.GetStaffCount())
            break;
        // Has to be read before the next chordOf call, which replaces column with the lower
        // staff's chord.
        const CMeasure* above = column->GetMeasure();
        if (!chordOf(grid.GetStaff(staffIndex), column, lowest, highest) || column->GetArpeggio()
            || !above || !column->GetMeasure() || column->GetMeasure()->GetSystem() != above->GetSystem())
            break;
    }
    m_transaction->End();
    RefreshCurrentPart(true);
    return made;
}

// Looks up what sets one line tool apart: label, tag, kind, least number of members and the two
// distances. 1280 is five steps and 768 is three. The trill's -1 is a mark for "no place below",
// not a distance. The table is static, so the returned pointer stays valid; an unknown tool gives
// null.
const CScoreEditController::SpanLineRule* CScoreEditController::FindSpanLineRule(int tool)
{
    // Heights: steps x 256 under the lowest and over the highest member.
    static const SpanLineRule kRules[] = {
        {16504, 44062, kHairpinTag, 1, 2, 1280, 1280},   {16505, 44064, kHairpinTag, 2, 2, 1280, 1280},
        {16506, 44062, kCrescendoTag, 1, 2, 768, 768},   {16507, 44064, kCrescendoTag, 2, 2, 768, 768},
        {16526, 44056, kTempoLineTag, 9, 1, 768, 768},   {16527, 44058, kTempoLineTag, 3, 1, 768, 768},
        {16552, 44060, kTempoLineTag, 4, 1, 768, 768},   {16546, 44072, kOttavaTag, 5, 1, 1280, 768},
        {16547, 44074, kOttavaTag, 6, 1, 1280, 768},     {16440, 44076, kTrillTag, 0, 1, -1, 768},
    };
    for (const SpanLineRule& rule : kRules)
        if (rule.tool == tool)
            return &rule;
    return nullptr;
}

bool CScoreEditController::InsertSpanLine(const CScoreSelection& selection, int tool, bool below, bool hidden)
{
    const SpanLineRule* rule = FindSpanLineRule(tool);
    CLineStaff* row = GetCurrentStaffRow();
    if (!rule || !row || !m_transaction)
        return false;
    // Tempo lines span columns: every member of the covered columns counts.
    const std::vector<CDurationChunk*> members = CollectMembers(
        selection, row->GetStaff(), rule->tag == kTempoLineTag ? Members::kDurations : Members::kStems);
    // Hairpins and crescendo words need two stems. The other lines accept one member, which then
    // serves as both ends.
    if (static_cast<int>(members.size()) < rule->minimum)
        return false;
    m_transaction->Begin(rule->label);
    CLongChunkData* data = CreateSpanningSymbol(rule->tag, members.front(), members.back(), rule->kind);
    if (data) {
        data->ChangeVoiceUndoable(m_transaction, CommonVoice(members));
        if (hidden)
            data->SetHiddenUndoable(m_transaction, true);
        // The trill always stands above.
        const bool under = below && rule->under >= 0;
        // For the trill `under` is false, so its -1 never enters the height calculation.
        data->ChangePositionUndoable(m_transaction, SpanHeight(members, under, rule->under, rule->over));
    }
    m_transaction->End();
    // Only the new line's pieces: the staff's other spans did not change.
    if (data)
        data->RebuildMeasureChunks();
    RefreshCurrentPart(true);
    return data != nullptr;
}

// ------------------------------------------------------------ tuplets

std::string CScoreEditController::DescribeRhythm(const std::string& code)
{
    // The code is read in pairs, a letter for the duration and a character for the dot. Capitals
    // are notes and small letters are rests, both counted from 1. "C0C0c0" gives two C0 and one
    // c0: the name of duration 3 with the plural note noun, then the same name with the singular
    // rest noun. A single character left at the end is ignored.
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i + 1 < code.size(); i += 2)
        ++counts[code.substr(i, 2)];
    std::vector<std::string> parts;
    // The map is ordered by character code, and capitals come before small letters, so notes are
    // named before rests whatever their order in the music.
    for (const auto& [pair, count] : counts) {
        const char letter = pair[0];
        const bool rest = letter >= 'a' && letter <= 'z';
        const int duration = letter - (rest ? 'a' : 'A') + 1;
        // The clamp keeps the id within 25101 to 25109, so an unexpected letter cannot load a
        // neighbouring text.
        std::string part = LoadResString(kDurationNamesBase + static_cast<uint32_t>(std::clamp(duration, 1, 9)));
        part += ' ';
        if (pair[1] >= '1')
            part += LoadResString(kDotted) + ' ';
        part += LoadResString(rest ? (count > 1 ? kRestsNoun : kRestNoun) : (count > 1 ? kNotesNoun : kNoteNoun));
        parts.push_back(std::move(part));
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part is joined with the word for "and", the earlier ones with commas: three
        // parts read "a, b and c".
        if (i > 0)
            text += i + 1 == parts.size() ? " " + LoadResString(kAnd) + " " : ", ";
        text += parts[i];
    }
    return text;
}

std::string CScoreEditController::TupletName(int actual, const std::string& label)
{
    // The names stand for 2 to 15 notes; other groups go by their label.
    if (actual >= 2 && actual <= 15)
        return LoadResString(kTupletNamesBase + static_cast<uint32_t>(actual));
    return label;
}

// Puts one tuplet over the selected durations, which must share one bar, then may offer to do the
// same elsewhere. The tool fixes the ratio as `actual` in the time of `normal`; 16503 takes both
// numbers from the palette's custom values.
bool CScoreEditController::InsertTuplet(const CScoreSelection& selection, int tool, int customActual,
                                        int customNormal, bool hidden)
{
    int actual = 0, normal = 0;
    switch (tool) {
    case 16498: actual = 2, normal = 3; break;
    case 16499: actual = 3, normal = 2; break;
    case 16500: actual = 4, normal = 3; break;
    case 16501: actual = 5, normal = 4; break;
    case 16502: actual = 6, normal = 4; break;
    case 16561: actual = 7, normal = 4; break;
    case 16503: actual = customActual, normal = customNormal; break;
    default: return false;
    }
    // A custom tuplet shows its full ratio, such as "7:5"; the fixed ones show the first number
    // alone.
    const std::string text =
        tool == 16503 ? std::to_string(actual) + ":" + std::to_string(normal) : std::to_string(actual);
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_transaction)
        return false;
    const std::vector<CDurationChunk*> members = CollectMembers(selection, row->GetStaff(), Members::kDurations);
    if (members.empty())
        return false;
    // A tuplet has to stay within one bar, so a selection that reaches into a second one is
    // refused before the transaction begins.
    for (const CDurationChunk* member : members)
        if (member->GetMeasure() != members.front()->GetMeasure())
            return false;
    // The tuplet and the ones the question may add lay out once.
    CDeferredRefresh refresh(*this);
    m_transaction->Begin(label::kInsertTuplet);
    // The cast covers two failures: a null pointer stays null, and a chunk of another class
    // becomes null.
    auto* tuplet = dynamic_cast<CTupletChunkData*>(
        CreateSpanningSymbol(CTupletChunkData::kTag, members.front(), members.back(), 0));
    const int voice = CommonVoice(members);
    if (tuplet) {
        tuplet->ChangeVoiceUndoable(m_transaction, voice);
        if (hidden)
            tuplet->SetHiddenUndoable(m_transaction, true);
        int32_t height = 0;
        CMeasure* measure = members.front()->GetMeasure();
        if (row->IsTablature()) {
            // On tablature the place depends on the voice and not on the members' heights. Voice 0
            // goes above: with six lines the step is firstLine + 6 * 2 + 5, or 17 over it. Other
            // voices, and -1 for mixed ones, go 7 steps under it. The step is then packed into the
            // same height format as elsewhere.
            const int32_t firstLine = CLineStaff::kFiveLineBottom;
            const int32_t step = voice != 0 ? firstLine - 7 : firstLine + measure->GetLineCount() * 2 + 5;
            height = 0x8000000 | (step << 8);
        } else {
            height = SpanHeight(members, false, 768, 768);
        }
        // Both bracket heights get the same value, so the bracket starts out level.
        tuplet->SetBracketHeightUndoable(m_transaction, 0, height);
        tuplet->SetBracketHeightUndoable(m_transaction, 1, height);
        tuplet->SetRatioUndoable(m_transaction, actual, normal, text);
        // Done before End, so that undoing the tuplet also takes back the beaming and spacing.
        AutoBeamAndSpace(measure);
    }
    m_transaction->End();
    row->GetStaff()->UpdateLongChunkData();
    RefreshCurrentPart(true);
    // Asked after End, because a yes opens a transaction of its own.
    if (tuplet)
        AskAutoTuplets(tuplet, tool, actual, normal, text);
    return tuplet != nullptr;
}

// Offers to repeat the tuplet through the score when the same one has been made twice running. The
// first is just remembered; the second, with equal pattern, tool and ratio, raises the question.
// The record is kept afterwards, so a third equal tuplet asks again while the preference is on.
void CScoreEditController::AskAutoTuplets(CTupletChunkData* tuplet, int tool, int actual, int normal,
                                          const std::string& text)
{
    tuplet->CollectCoveredStems();
    const std::string code = tuplet->GetRhythmPattern();
    // Two characters of the pattern stand for one note or rest.
    const std::size_t count = code.size() / 2;
    const LastTuplet record{code, tool, actual, normal};
    // Patterns of one member or of more than 15 raise no question, but they replace the record, so
    // an earlier pattern has to be made twice again.
    if (count < 2 || count > 15) {
        m_lastTuplet = record;
        return;
    }
    if (!(m_lastTuplet == record)) {
        m_lastTuplet = record;
        return;
    }
    CScoreDocModel* document = m_transaction->GetDocument();
    if (!document || !document->GetPrefBool(kAutoTupletPreference))
        return;
    ClearSelection(true);
    CheckedMessage question;
    question.textId = kTupletMessage;
    question.caption = LoadResString(kTupletCaption);
    question.text = LoadResString(kTupletMessage);
    question.checkText = LoadResString(kTupletCheck);
    question.style = MB_YESNO | MB_ICONQUESTION;
    const std::string arguments[] = {TupletName(actual, text), std::to_string(count), DescribeRhythm(code)};
    // Fills %1 with the tuplet's name, %2 with the number of members and %3 with the rhythm in
    // words. They may stand in any order in the text, and a mark the text lacks is passed over.
    for (int n = 0; n < 3; ++n) {
        const std::string mark = "%" + std::to_string(n + 1);
        if (const std::size_t at = question.text.find(mark); at != std::string::npos)
            question.text.replace(at, mark.size(), arguments[n]);
    }
    int checkState = 0;
    const bool yes = ShowCheckedMessage(question, checkState) == IDYES;
    // Holds for either answer: the box can be ticked together with No.
    const bool stopAsking = checkState != 0;
    if (yes && m_score) {
        m_transaction->Begin(label::kInsertTuplet);
        m_score->CreateTupletsByPatternUndoable(m_transaction, code, actual, normal, text);
        m_transaction->End();
        // The pattern is applied through the score and not just the current staff, so all measures
        // are computed again.
        m_score->RecomputeAllMeasures();
    }
    if (stopAsking)
        document->SetPrefBool(kAutoTupletPreference, false);
    RefreshCurrentPart(true);
}

// ------------------------------------------------------------ pedal lines

bool CScoreEditController::InsertPedalLine(const SelectionPoint& anchor, const SelectionPoint& current, int kind,
                                           bool hidden)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_transaction)
        return false;
    int32_t firstX = 0, secondX = 0;
    // Gives the measure under the point and writes the x position inside it to the last argument.
    CMeasure* first = MeasureAt(anchor.scoreX, true, firstX);
    CMeasure* second = MeasureAt(current.scoreX, true, secondX);
    if (!first || !second)
        return false;
    const std::pair<int, int> record = m_painter->FindStaffRecord(row);
    // Packs a staff step into a height: step 0x8002 becomes 0x8800200, two steps over the bottom
    // line. The mask keeps the step to 16 bits so that, once shifted, it cannot touch the leading
    // 0x8000000. A row without a painter record gives step 0.
    const auto word = [&](int y) {
        const int32_t step = record.first < 0 ? 0 : (m_painter->StepAtY(y, record.first, record.second) & 0xFFFF);
        return 0x8000000 | (step << 8);
    };
    const int32_t a = word(anchor.pixelY), b = word(current.pixelY);
    // The rectangle may have been drawn from right to left. Bar and x are compared together, and
    // the measures are swapped along with their positions. The heights need no swap, since min and
    // abs do not depend on order.
    if (std::make_pair(BarOf(second), secondX) < std::make_pair(BarOf(first), firstX)) {
        std::swap(first, second);
        std::swap(firstX, secondX);
    }
    m_transaction->Begin(kInsertPedalLabel);
    CLongPedalChunkData* pedal = CLongPedalChunkData::CreateLongPedalUndoable(
        m_transaction, kind, *first, std::max(firstX, 0), *second, std::max(secondX, 0));
    if (pedal) {
        if (hidden)
            pedal->SetHiddenUndoable(m_transaction, true);
        // The line hangs from the lower corner and reaches the other.
        pedal->ChangePositionUndoable(m_transaction, std::min(a, b));
        // Corners at 0x8800200 and 0x87FF800 put the line at 0x87FF800 with an extent of 0xA00,
        // ten steps.
        pedal->ChangeMainValueUndoable(m_transaction, std::abs(a - b));
    }
    m_transaction->End();
    if (pedal)
        pedal->RebuildMeasureChunks();
    RefreshCurrentPart(true);
    return pedal != nullptr;
}
