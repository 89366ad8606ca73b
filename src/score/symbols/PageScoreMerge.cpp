// Joining the page scores of a recognition run: the bars of one part are
// appended to another, staves paired by kind (and added where one side
// lacks them), the two parts sharing the barline where they meet.

#include <algorithm>
#include <map>
#include <utility>

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Barline.h"
#include "score/symbols/KeySignature.h"

namespace {

// Staves pair only when ossia kind, percussion and tablature all agree; a difference in one of
// them keeps the two lines apart.
bool SameKind(const CStaff& a, const CStaff& b)
{
    return a.GetOssiaKind() == b.GetOssiaKind() && a.IsPercussionStaff() == b.IsPercussionStaff()
           && a.IsTablatureStaff() == b.IsTablatureStaff();
}

using StaffPair = std::pair<CStaff*, CStaff*>;

// Target and source staves side by side, top to bottom; a pair of unlike
// staves becomes two half pairs.
std::vector<StaffPair> PairStaves(const CSystemManager& target, const CSystemManager& source, bool fromBottom)
{
    // With fromBottom the steps count up from the lowest staves, so surplus staves end up at the
    // top. A target of 3 and a source of 2 like staves give (t2,s1), (t1,s0), (t0,null), which the
    // reversal turns into (t0,null), (t1,s0), (t2,s1).
    std::vector<StaffPair> pairs;
    const int targetCount = target.GetStaffCount();
    const int sourceCount = source.GetStaffCount();
    const int common = std::min(targetCount, sourceCount);
    for (int step = 0; step < common; ++step) {
        CStaff* t = target.GetStaff(fromBottom ? targetCount - 1 - step : step);
        CStaff* s = source.GetStaff(fromBottom ? sourceCount - 1 - step : step);
        if (SameKind(*t, *s)) {
            pairs.emplace_back(t, s);
        } else if (fromBottom) {
            // The source half goes in first because the final reversal swaps the two; in both
            // directions the target's staff ends up directly above the source's.
            pairs.emplace_back(nullptr, s);
            pairs.emplace_back(t, nullptr);
        } else {
            pairs.emplace_back(t, nullptr);
            pairs.emplace_back(nullptr, s);
        }
    }
    // At most one of these two loops runs, since common equals at least one of the counts.
    for (int step = common; step < targetCount; ++step)
        pairs.emplace_back(target.GetStaff(fromBottom ? targetCount - 1 - step : step), nullptr);
    for (int step = common; step < sourceCount; ++step)
        pairs.emplace_back(nullptr, source.GetStaff(fromBottom ? sourceCount - 1 - step : step));
    if (fromBottom)
        std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

CMeasure* FirstMeasure(const CStaff& staff)
{
    return staff.GetMeasureCount() > 0 ? staff.GetMeasure(0) : nullptr;
}

// The joined page's first line: a stave without a key of its own is in C
// after a keyed line, unless other staves of the line print a key (then it
// was missed and the key above runs on).
void SettleFirstLineKeys(const std::vector<StaffPair>& pairs)
{
    // One paired, non-ossia source staff that owns a key with a count above 0 is enough to leave
    // the whole line as it is.
    bool printed = false;
    for (const StaffPair& pair : pairs)
        if (pair.first && pair.second && !pair.second->IsOssia())
            if (const CMeasure* first = FirstMeasure(*pair.second); first && first->OwnsKeySignature())
                printed = printed || first->GetKeySignature()->GetCount() > 0;
    if (printed)
        return;
    for (const StaffPair& pair : pairs) {
        if (!pair.first || !pair.second || pair.second->IsOssia() || pair.first->GetMeasureCount() == 0)
            continue;
        CMeasure* first = FirstMeasure(*pair.second);
        const CMeasure* last = pair.first->GetMeasure(pair.first->GetMeasureCount() - 1);
        const CKeySignatureChunk* above = last ? last->GetKeySignature() : nullptr;
        // The measure now owns a key of count 0, so RunKeyOn later carries that through the
        // following bars instead of the key above. A first measure that already owns a key is left
        // alone.
        if (first && !first->OwnsKeySignature() && above && above->GetCount() > 0)
            first->SetKeySignatureUndoable(nullptr, 0, 0, false);
    }
}

// The appended measures without a key of their own take the one in effect
// before them, so that the last measure always holds the key that runs on.
void RunKeyOn(CStaff& staff, int from)
{
    // The measure just before the appended ones supplies the starting key. With from at 0, or no
    // measure there, running stays null and measures keep what they have until one of them owns a
    // key.
    CKeySignatureChunk* running = nullptr;
    if (from > 0)
        if (const CMeasure* before = staff.GetMeasure(from - 1))
            running = before->GetKeySignature();
    for (int slot = from; slot < staff.GetMeasureCount(); ++slot) {
        CMeasure* measure = staff.GetMeasure(slot);
        if (!measure)
            continue;
        // An own key replaces the running one; other measures are joined to the running chunk
        // unless they refer to it already.
        if (measure->OwnsKeySignature())
            running = measure->GetKeySignature();
        else if (running && measure->GetKeySignature() != running)
            running->AddMeasure(measure);
    }
}

} // namespace

// A system may have empty slots, so null measures are skipped. MergePageScore passes a null
// transaction here.
void CSystemManager::RemapTextStyles(CEditTransaction* transaction, const std::map<int, int>& styleMap)
{
    for (const auto& system : m_systems)
        for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
            if (CMeasure* measure = system->GetMeasure(slot))
                measure->RemapTextStyles(transaction, styleMap);
}

void CSystemManager::SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style)
{
    for (const auto& system : m_systems)
        for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
            if (CMeasure* measure = system->GetMeasure(slot))
                measure->SetTextStyleOfSelectedUndoable(transaction, style);
}

bool CSystemManager::AppendManager(CSystemManager& source, bool fromBottom)
{
    // All refusals come before the first change, so a false result leaves both managers as they
    // were.
    if (&source == this || GetSystemCount() == 0 || source.GetSystemCount() == 0)
        return false;
    std::vector<StaffPair> pairs = PairStaves(*this, source, fromBottom);
    // Unlike staves take two places each, so the joined count can exceed both inputs: 3 staves
    // against 3 of other kinds make 6.
    if (static_cast<int>(pairs.size()) > kMaxStaves)
        return false;
    // This must run before the gaps are filled, because it knows a staff missing on one side by
    // its null half, and before the append, because it reads the target's last measure as the key
    // above.
    SettleFirstLineKeys(pairs);
    // Working from the top down keeps each position a valid insertion index, as the target staves
    // above it are already in place.
    for (std::size_t position = 0; position < pairs.size(); ++position)
        if (!pairs[position].first) {
            pairs[position].first =
                InsertStaff(NewId(), pairs[position].second->GetOssiaKind(), static_cast<int>(position));
            pairs[position].first->CreateMissingMeasureObjects();
        }
    // After this loop both halves of each pair are set, which the joining loop at the end relies
    // on when it dereferences them.
    for (std::size_t position = 0; position < pairs.size(); ++position)
        if (!pairs[position].second) {
            pairs[position].second =
                source.InsertStaff(source.NewId(), pairs[position].first->GetOssiaKind(), static_cast<int>(position));
            pairs[position].second->CreateMissingMeasureObjects();
        }

    // Both values are taken before the source's systems arrive: the last system is still the
    // target's own, and with 12 systems here the first joined one gets index 12.
    CBarlineChunk* sharedBarline = GetLastSystem()->GetEndBarline();
    const int firstAppended = GetSystemCount();
    m_systems.reserve(m_systems.size() + source.m_systems.size());
    for (auto& system : source.m_systems) {
        // Each system is pointed at its new manager as its ownership moves; the clear below then
        // drops the emptied pointers from the source.
        system->SetSystemManager(this);
        m_systems.push_back(std::move(system));
    }
    source.m_systems.clear();
    source.m_systemSlotsFresh = false;
    m_systemSlotsFresh = false;
    RenumberSystemsFrom(firstAppended);

    CSystem* joined = GetSystem(firstAppended);
    // The two systems at the seam must refer to one barline object, so the joined system's start
    // line is folded into the target's end line, which then takes that system as well. Nothing is
    // done if either line is absent or they are already the same.
    if (CBarlineChunk* start = joined->GetStartBarline(); start && sharedBarline && start != sharedBarline) {
        sharedBarline->MergeFrom(*start);
        sharedBarline->AttachSystem(joined, true);
    }
    for (const auto& system : m_systems)
        if (CBarlineChunk* end = system->GetEndBarline())
            end->SetPart(m_part);
    RenumberBars();
    for (const StaffPair& pair : pairs) {
        // RunKeyOn needs the new measures in the staff, so it follows the append. The system index
        // firstAppended also serves as measure slot, a staff having one measure per system.
        pair.first->AppendStaff(*pair.second);
        RunKeyOn(*pair.first, firstAppended);
    }
    return true;
}

void CPart::MergeFrom(CPart& other, bool fromBottom)
{
    // The other part's bars take this part's page-image numbering.
    other.m_systemManager->ShiftPageImageIndexes(m_pageImages.Count());
    // The shift above must use the count from before this append: with 3 images here, the other
    // part's index 0 becomes 3, the place where that image lands.
    m_pageImages.AppendMoved(other.m_pageImages);
    m_pageTemplates.AppendFormats(other.m_pageTemplates.PageFormats());
    m_systemManager->AppendManager(*other.m_systemManager, fromBottom);
}

void CScore::MergePageScore(CScore& pageScore, bool asNewPart, int styleArgument)
{
    if (pageScore.GetPartCount() == 0)
        return;
    // Only the first part is taken. The move leaves an empty pointer in the list, which the erase
    // removes.
    std::unique_ptr<CPart> page = std::move(pageScore.m_parts.front());
    pageScore.m_parts.erase(pageScore.m_parts.begin());
    CETextStyleMgr& pageStyles = pageScore.GetTextStyles();
    std::map<int, int> styleMap;
    // Styles past the standard ones are matched by size and italic alone. A negative LOGFONT
    // height is a character height, so -12 becomes size 12.
    for (int index = CETextStyleMgr::kStandardStyleCount; index < pageStyles.GetSize(); ++index) {
        const LOGFONT& font = pageStyles.GetAt(index).font;
        const int size = -font.lfHeight;
        const bool italic = font.lfItalic != 0;
        int found = m_textStyles->FindRecognitionStyle(size, italic);
        if (found < 0)
            found = m_textStyles->AddRecognitionStyle(size, italic);
        styleMap[index] = found;
    }
    page->GetSystemManager().RemapTextStyles(nullptr, styleMap);
    // The page's objects were numbered by the page score: they take ids of
    // this score's document.
    if (int32_t* counter = GetIdCounter()) {
        ScoreObjectList objects;
        page->CollectObjects(objects);
        CSystemManager& pageGrid = page->GetSystemManager();
        for (int index = 0; index < pageGrid.GetSystemCount(); ++index)
            for (int slot = 0; slot < pageGrid.GetSystem(index)->GetMeasureCount(); ++slot)
                if (CMeasure* measure = pageGrid.GetSystem(index)->GetMeasure(slot))
                    objects.push_back(measure);
        // The counter holds the last id given: from 40 the objects take 41, 42 and so on.
        for (CScoreObject* object : objects)
            object->SetId(++*counter);
        // AppendManager asks this grid for ids when it adds missing staves to the page, so the
        // counter has to be shared before the merge.
        pageGrid.SetIdCounter(counter);
    }
    if (asNewPart || GetPartCount() == 0) {
        page->SetScore(this);
        // Numbered without a document so far: bars count from this document's starting number.
        page->GetSystemManager().RenumberBars();
        AddPart(std::move(page));
    } else {
        // The page joins the last part, and a nonzero styleArgument pairs the staves from the
        // bottom.
        GetPart(GetPartCount() - 1)->MergeFrom(*page, styleArgument != 0);
        // The systems now belong to the other part; what remains of the page is destroyed when
        // this function returns, so its link to a score is cut first.
        page->SetScore(nullptr);
    }
}
