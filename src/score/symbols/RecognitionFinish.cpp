// The manager's share of finishing a part after a recognition run: staff
// kinds from the line counts, bars that carry only signatures folded into
// their neighbours, unread alternative endings numbered, and the clean-up
// passes over signatures, voices and spanning symbols.

#include <map>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/ProgressJob.h"
#include "score/RecognisedBarMends.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// "Convert 4-line staff to percussion".
constexpr uint32_t kFourLinesToPercussionSetting = 547;
// Recognition's ending number for an ending whose number was not read.
constexpr int32_t kUnreadEnding = 255;
constexpr int kPercussionMaxLines = 4;

const Tag kColumnTag = CVerticalEventChunk::kTag;
const Tag kClefTag = CClefChunk::kTag;
const Tag kKeyTag = CKeySignatureChunk::kTag;
const Tag kTimeTag = CTimeSignatureChunk::kTag;

// Holds a plain pointer that is not owned here. While it is null, FinishRecognition skips the
// bar-mending pass.
IRecognisedBarMends* g_recognisedBarMends = nullptr;

// Looks the tag up with find, so asking adds no entry to the map. An absent tag and a count of
// zero both answer false.
bool Has(const std::map<Tag, int>& counts, Tag tag)
{
    const auto it = counts.find(tag);
    return it != counts.end() && it->second > 0;
}

// The kind a start barline takes when the left repeat of the end barline
// joins it: the same barline with a left repeat added.
int32_t WithLeftRepeat(int32_t kind)
{
    switch (kind) {
    case CBarlineChunk::kDouble:
        return CBarlineChunk::kDoubleThenLeftRepeat;
    case CBarlineChunk::kFinal:
        return CBarlineChunk::kFinalThenLeftRepeat;
    case CBarlineChunk::kRightRepeat:
        return CBarlineChunk::kDoubleRepeat;
    default:
        return CBarlineChunk::kLeftRepeat;
    }
}

// Tally of the shown measures with four, five and six lines. Odd needs a strict win over five:
// four = 3 and five = 2 is odd, while 3 against 3 is not. A staff without votes is not odd either.
struct LineVote {
    int four = 0;
    int five = 0;
    int six = 0;
    bool Odd() const { return five < four || five < six; }
};

// Line counts of the staff's shown measures.
LineVote VoteLines(const CStaff& staff)
{
    LineVote vote;
    for (const CMeasure* measure : staff.Measures()) {
        // Missing and hidden measures cast no vote, and a line count other than 4, 5 or 6 is
        // dropped in the switch below.
        if (!measure || !measure->IsShown())
            continue;
        switch (measure->GetLineCount()) {
        case 4:
            ++vote.four;
            break;
        case 5:
            ++vote.five;
            break;
        case 6:
            ++vote.six;
            break;
        default:
            break;
        }
    }
    return vote;
}

// A staff whose first shown measure has fewer than five lines and whose
// later bars have at most four, or whose only clefs are percussion clefs
// after a first measure without one. A staff without a shown measure is none.
bool IsPercussionCandidate(const CStaff& staff)
{
    // Slot 0 and the first shown measure are kept apart: the line test starts from the shown one,
    // the clef test further down from slot 0 even when that measure is hidden.
    const CMeasure* first = staff.GetMeasure(0);
    const CMeasure* shown = first;
    while (shown && !shown->IsShown())
        shown = shown->GetNextSystemMeasure();
    if (!shown)
        return false;
    if (shown->GetLineCount() < CMeasure::kDefaultLineCount) {
        bool fewLines = true;
        // Hidden bars count here too, while an empty slot does not break the run. A one-line first
        // bar followed by bars of four lines passes; a single later bar of five lines fails and
        // leaves the decision to the clefs.
        for (int slot = 1; slot < staff.GetMeasureCount() && fewLines; ++slot)
            if (const CMeasure* measure = staff.GetMeasure(slot))
                fewLines = measure->GetLineCount() <= kPercussionMaxLines;
        if (fewLines)
            return true;
    }
    if (first && !first->GetStartClef())
        for (const CMeasure* measure : staff.Measures())
            if (const CClefChunk* clef = measure ? measure->GetStartClef() : nullptr;
                clef && clef->GetKind() == kClefPercussion)
                return true;
    return false;
}

} // namespace

IRecognisedBarMends* RecognisedBarMends()
{
    return g_recognisedBarMends;
}

// Stores the pointer as given, so the object must outlive its use here or be replaced by another
// pointer or null first.
void SetRecognisedBarMends(IRecognisedBarMends* mends)
{
    g_recognisedBarMends = mends;
}

// The passes depend on their order: staff kinds first, then bars are folded, endings numbered and
// signatures tidied, then bars are mended, and stems, lyrics and spans are refreshed last. The
// progress job may be null; the calls made on it here are guarded.
void CSystemManager::FinishRecognition(CEditTransaction* transaction, CWordDictionary* dictionary,
                                       IProgressJob* progress)
{
    for (int index = 0; index < GetStaffCount(); ++index) {
        CStaff* staff = GetStaff(index);
        staff->FixUpAfterLoad();
        const bool candidate = IsPercussionCandidate(*staff);
        // The candidate test and the vote are both taken before either conversion, so the choice
        // rests on the line counts as they stood after the fix-up.
        const LineVote vote = VoteLines(*staff);
        bool odd = vote.Odd();
        if (candidate) {
            bool convert = true;
            // Four-line bars could mean percussion or four-string tablature, so the setting
            // decides. With four = 5, five = 1, six = 0, a non-zero setting converts to percussion
            // and clears odd, which keeps the tablature step away; a zero setting leaves odd set
            // and the staff becomes tablature with 4 lines. A candidate whose vote is not odd
            // converts without asking.
            if (odd && vote.six < vote.four) {
                convert = CMeasure::ModelSettingOf(staff->GetMeasure(0), kFourLinesToPercussionSetting) != 0;
                if (convert)
                    odd = false;
            }
            if (convert)
                staff->ConvertToPercussionUndoable(transaction, progress);
        }
        // A tie between four and six goes to six: four = 2, five = 1, six = 2 gives a six-line
        // tablature.
        if (odd)
            staff->ConvertToTablatureUndoable(transaction, vote.four <= vote.six ? 6 : 4, nullptr, false, progress);
    }
    UpdateLongChunkData();
    for (int index = 0; index < GetSystemCount(); ++index)
        GetSystem(index)->MergeNearbyChords(transaction);
    // Folding comes before numbering because numbering carries a running value from one end
    // barline to the next; a bar folded away afterwards would already have used up a number.
    FoldSignatureOnlySystemsUndoable(transaction);
    NumberAlternativeEndingsUndoable(transaction);
    // Repeated because merging chords and folding bars since the last call can change the columns
    // and bars that the span data refers to.
    UpdateLongChunkData();
    for (int index = 0; index < GetStaffCount(); ++index)
        GetStaff(index)->RemoveDuplicateKeySignaturesUndoable(transaction);
    ChainTimeSignatures();
    RecomputeClefs();
    if (IRecognisedBarMends* mends = RecognisedBarMends())
        for (int index = 0; index < GetSystemCount(); ++index) {
            const CSystem* system = GetSystem(index);
            for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                if (CMeasure* measure = system->GetMeasure(slot))
                    mends->MendBar(*measure, transaction);
        }
    // Voices are reassigned once the mends have settled the bars, and again near the end, after
    // stem links, tuplets and pedals have been refreshed.
    ReassignVoicesFromTop(transaction);
    // The sub-range is sized to one step per staff, matching the single Step in the loop, and must
    // be closed by EndSubRange below.
    if (progress)
        progress->BeginSubRange(GetStaffCount());
    for (int index = 0; index < GetStaffCount(); ++index) {
        CStaff* staff = GetStaff(index);
        staff->RefreshStemLinks(transaction);
        staff->RefreshTrillsAndTuplets();
        staff->RehyphenateLyricsUndoable(transaction, dictionary, progress);
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
    UpdateLongChunkData();
    RelinkPedals();
    ReassignVoicesFromTop(transaction);
    LinkTablatureStaves();
}

// Answers the index of the last system: -1 without systems, 0 for a single one. A bar is folded by
// removing its start barline, which joins it to the bar before.
int CSystemManager::FoldSignatureOnlySystemsUndoable(CEditTransaction* transaction)
{
    if (GetSystemCount() <= 1)
        return GetSystemCount() - 1;
    // The count is read again on each pass because a join can lower it. Stopping one short of the
    // last system keeps GetSystem(c + 1) in range.
    for (int c = 0; c < GetSystemCount() - 1; ++c) {
        CSystem* bar = GetSystem(c);
        // For c = 0 this asks for index -1, so the result is tested for null before use.
        const CSystem* before = GetSystem(c - 1);
        if (bar->HasRepeatLastMeasure() || (before && before->HasRepeatLastMeasure()))
            continue;
        // A multi-measure rest has no columns but is a bar of its own.
        if (bar->GetMultiRest() > 0)
            continue;
        std::map<Tag, int> counts;
        bar->CountChunkTags(counts);
        CBarlineChunk* start = bar->GetStartBarline();
        CBarlineChunk* end = bar->GetEndBarline();
        // A single column is content and keeps the bar. Both barlines are needed because the fold
        // copies the kind of one and removes it.
        if (!start || !end || Has(counts, kColumnTag))
            continue;
        if (Has(counts, kClefTag)) {
            // A clef before a left repeat: the repeat opens the bar's content.
            if (end->GetKind() == CBarlineChunk::kLeftRepeat) {
                // The kind is read before the join, which might alter the start barline. A kDouble
                // start whose end was a left repeat ends up as kDoubleThenLeftRepeat.
                const int32_t kind = start->GetKind();
                end->RemoveJoiningSystemsUndoable(transaction, true);
                start->ChangeParamUndoable(transaction, CBarlineChunk::kParamKind, WithLeftRepeat(kind));
            }
            // A bar with a clef goes no further, whether or not its repeat was joined.
            continue;
        }
        // The first bar has no bar before it to fold into.
        if (c == 0)
            continue;
        CSystem* next = GetSystem(c + 1);
        // A bar with no column, clef, key or time is folded as well. Its neighbour's key
        // signatures are then reapplied if the neighbour has some.
        if (!Has(counts, kKeyTag) && !Has(counts, kTimeTag)) {
            std::map<Tag, int> nextCounts;
            next->CountChunkTags(nextCounts);
            if (Has(nextCounts, kKeyTag)) {
                next->ReapplyKeySignaturesUndoable(transaction);
                bar->ReapplyKeySignaturesUndoable(transaction);
            }
        } else {
            if (Has(counts, kKeyTag)) {
                next->ReapplyKeySignaturesUndoable(transaction);
                bar->ReapplyKeySignaturesUndoable(transaction);
            }
            if (Has(counts, kTimeTag)) {
                next->ReapplyTimeSignatureUndoable(transaction);
                bar->ReapplyTimeSignatureUndoable(transaction);
            }
        }
        // The end barline takes over the start's kind before the start goes, so the bar before
        // still closes with the barline it had.
        end->ChangeParamUndoable(transaction, CBarlineChunk::kParamKind, start->GetKind());
        start->RemoveJoiningSystemsUndoable(transaction, true);
    }
    return GetSystemCount() - 1;
}

// Walks the end barlines in order with a running number that doubles for each ending that follows
// directly: 1, 2, 4. Unread, then closing and unread, then closing only gives 1, then 2, then a
// reset to 0. A barline that neither opens nor closes leaves the number alone, so an ending may
// span several bars.
void CSystemManager::NumberAlternativeEndingsUndoable(CEditTransaction* transaction)
{
    const CSystem* first = GetFirstSystem();
    if (!first || !first->GetStartBarline())
        return;
    // The opening barline seeds the running number, since an ending may begin there and close at a
    // later end barline.
    int32_t current = first->GetStartBarline()->GetAltEndingStart();
    for (int index = 0; index < GetSystemCount(); ++index) {
        CBarlineChunk* barline = GetSystem(index)->GetEndBarline();
        if (!barline)
            continue;
        const int32_t number = barline->GetAltEndingStart();
        const bool closes = barline->GetAltEndingEnd();
        if (closes && number != 0) {
            current = current == 0 ? 1 : 2 * current;
            if (number == kUnreadEnding)
                barline->SetAltEndingStartUndoable(transaction, current);
            // Read back from the barline, so a number that recognition did read replaces the
            // computed one: after a read 4 the next unread ending becomes 8.
            current = barline->GetAltEndingStart();
            continue;
        }
        if (number != 0) {
            // An ending that opens without closing another starts a new group, so it gets 1
            // whatever came before.
            if (number == kUnreadEnding)
                barline->SetAltEndingStartUndoable(transaction, 1);
            current = barline->GetAltEndingStart();
        } else if (closes) {
            current = 0;
        }
    }
}

void CSystemManager::UpdateLongChunkData()
{
    for (int index = 0; index < GetStaffCount(); ++index)
        GetStaff(index)->UpdateLongChunkData();
}

void CSystemManager::RelinkPedals()
{
    for (int index = 0; index < GetStaffCount(); ++index)
        GetStaff(index)->RelinkPedals();
}

void CSystemManager::LinkOssiaSpanData()
{
    // Links neighbouring pairs only: with ossia staves 0, 1 and 2, the spans of 0 get staff 1 and
    // those of 1 get staff 2. The bound index + 1 also copes with a score without staves.
    for (int index = 0; index + 1 < GetStaffCount(); ++index) {
        CStaff* upper = GetStaff(index);
        CStaff* lower = GetStaff(index + 1);
        if (!upper->IsOssia() || !lower->IsOssia())
            continue;
        for (const auto& data : upper->GetLongChunkData())
            data->SetLowerStaff(lower);
    }
}
