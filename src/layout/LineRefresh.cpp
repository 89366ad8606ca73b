#include "layout/LineRefresh.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/Pagination.h"
#include "layout/ScorePage.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/StaleMark.h"
#include "score/symbols/LongChunk.h"

namespace {

using Pages = ScorePageList;

// Whether the paginator closes the line after its last system and after no
// other, with the widths the systems have now.
bool BreaksAsLaidOut(const CPageLine& line, int64_t available)
{
    int64_t used = int64_t{line.GetLeftIndent()} + line.GetRightIndent();
    const int count = line.GetSystemCount();
    for (int k = 0; k < count; ++k) {
        const CSystem* system = line.GetSystem(k);
        used += system->GetWidth();
        const CSystem* next = system->GetNext();
        const bool close = !next || ClosesLineBefore(available, used, *next, false);
        if (close != (k == count - 1))
            return false;
    }
    return count > 0;
}

// The line's systems sum to the width it shared out.
bool WidthsAsLaidOut(const CPageLine& line)
{
    int64_t sum = 0;
    for (int k = 0; k < line.GetSystemCount(); ++k)
        sum += line.GetSystem(k)->GetWidth();
    return std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX) == line.GetNaturalWidthSum();
}

// The staves that show in the line: those with a shown measure in one of its
// systems, or the first staff when none shows (as the line builds them).
bool StavesAsLaidOut(const CPageLine& line)
{
    const CSystem* first = line.FirstSystem();
    const int count = first ? first->GetMeasureCount() : 0;
    std::vector<const CStaff*> shown;
    for (int n = 0; n < count; ++n)
        for (int k = 0; k < line.GetSystemCount(); ++k)
            if (const CMeasure* measure = line.GetSystem(k)->GetMeasure(n); measure && measure->IsShown()) {
                shown.push_back(measure->GetStaff());
                break;
            }
    if (shown.empty())
        return line.GetLineStaffCount() == 1;
    if (static_cast<int>(shown.size()) != line.GetLineStaffCount())
        return false;
    for (int n = 0; n < line.GetLineStaffCount(); ++n)
        if (line.GetLineStaff(n)->GetStaff() != shown[static_cast<std::size_t>(n)])
            return false;
    return true;
}

// A line that opens a page narrower or wider than the page before was broken
// on that page's width.
bool OpensPageOfOtherWidth(const Pages& pages, const CPageLine& line)
{
    const CScorePage* page = line.GetPage();
    const int index = page ? page->GetPageNumberInPart() : 0;
    return page && index > 0 && page->IndexOfLine(&line) == 0
           && pages[static_cast<std::size_t>(index - 1)]->GetPrintableWidth() != page->GetPrintableWidth();
}

// The line (of the pages, in system order) that holds the system, or null.
CPageLine* LineOfSystem(const Pages& pages, const CSystem* system)
{
    const int32_t index = system ? system->GetIndex() : -1;
    if (index < 0)
        return nullptr;
    const auto firstIndex = [](const CScorePage& page) {
        const CPageLine* line = page.GetLine(0);
        return line && line->FirstSystem() ? line->FirstSystem()->GetIndex() : -1;
    };
    // The last page whose first system is not after the system.
    const auto after = std::upper_bound(pages.begin(), pages.end(), index,
                                        [&](int32_t value, const auto& page) { return value < firstIndex(*page); });
    return after == pages.begin() ? nullptr : (*std::prev(after))->FindLineOfSystem(system);
}

// Whether the line stands on its page, in one layout of pages, and the
// systems still run from the line before it through this one to the next.
bool LineInPlace(CPart& part, CPageLine& line)
{
    const CScore* score = part.GetScore();
    const Pages& pages = part.GetPages();
    CScorePage* page = line.GetPage();
    const int pageIndex = page ? page->GetPageNumberInPart() : -1;
    if (!score || score->IsOneLineLayout() || pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size()
        || pages[static_cast<std::size_t>(pageIndex)].get() != page || line.GetSystemCount() == 0)
        return false;
    const int lineIndex = page->IndexOfLine(&line);
    if (lineIndex < 0)
        return false;
    const CPageLine* previous = page->GetPreviousLine(&line, true);
    const CPageLine* next = page->GetNextLine(&line, true);
    if (line.FirstSystem() != (previous ? previous->LastSystem()->GetNext() : part.GetSystemManager().GetSystem(0)))
        return false;
    for (int k = 0; k + 1 < line.GetSystemCount(); ++k)
        if (line.GetSystem(k + 1) != line.GetSystem(k)->GetNext())
            return false;
    return line.LastSystem()->GetNext() == (next ? next->FirstSystem() : nullptr);
}

// Whether the line can lay out again in place (see RefreshPageLine): it is in
// place and its widths, its breaks, those of the line before (which this
// line's first bar decides) and its staves are those laid out.
bool LineStands(CPart& part, CPageLine& line)
{
    if (!LineInPlace(part, line))
        return false;
    const Pages& pages = part.GetPages();
    const CScorePage* page = line.GetPage();
    if (!WidthsAsLaidOut(line) || !BreaksAsLaidOut(line, page->GetPrintableWidth())
        || OpensPageOfOtherWidth(pages, line) || !StavesAsLaidOut(line))
        return false;
    const CPageLine* previous = page->GetPreviousLine(&line, true);
    return !previous
           || (previous->GetPage() && BreaksAsLaidOut(*previous, previous->GetPage()->GetPrintableWidth())
               && !OpensPageOfOtherWidth(pages, *previous));
}

// Lays the line out again in place, with the spanning symbols it holds.
void RelayoutLine(CPart& part, CPageLine& line)
{
    const Pages& pages = part.GetPages();
    // The spanning symbols with a piece or a marker in the line.
    std::vector<CLongChunkData*> spans;
    std::unordered_set<const CLongChunkData*> seen;
    for (int k = 0; k < line.GetSystemCount(); ++k) {
        const CSystem* system = line.GetSystem(k);
        for (int m = 0; m < system->GetMeasureCount(); ++m)
            if (const CMeasure* measure = system->GetMeasure(m))
                for (CMeasureChunk* chunk : measure->GetChunks()) {
                    CLongChunkData* data = nullptr;
                    if (auto* piece = dynamic_cast<CLongChunk*>(chunk))
                        data = piece->GetData();
                    else if (auto* end = dynamic_cast<CLongChunkEnd*>(chunk))
                        data = end->GetData();
                    if (data && seen.insert(data).second)
                        spans.push_back(data);
                }
    }
    for (CLongChunkData* data : spans)
        data->RebuildMeasureChunks();
    for (CLongChunkData* data : spans)
        data->LayoutMeasureChunks();
    // Lines that a symbol reaches beyond this one (by its pieces and markers)
    // build their items again.
    const int32_t firstIndex = line.FirstSystem()->GetIndex();
    const int32_t lastIndex = line.LastSystem()->GetIndex();
    std::unordered_set<const CPageLine*> cleared{&line};
    const auto clearFrom = [&](const CMeasureChunk* chunk) {
        const CMeasure* measure = chunk ? chunk->GetMeasure() : nullptr;
        const CSystem* system = measure ? measure->GetSystem() : nullptr;
        const int32_t index = system ? system->GetIndex() : -1;
        if (index < 0 || (index >= firstIndex && index <= lastIndex))
            return;
        // Every line from the chunk's towards this one.
        CPageLine* other = LineOfSystem(pages, system);
        while (other && cleared.insert(other).second) {
            other->RelayoutAndClearItems();
            const CScorePage* otherPage = other->GetPage();
            if (!otherPage)
                break;
            other = index < firstIndex ? otherPage->GetNextLine(other, true) : otherPage->GetPreviousLine(other, true);
        }
    };
    for (const CLongChunkData* data : spans) {
        clearFrom(data->GetBegin());
        clearFrom(data->GetEnd());
        for (const CLongChunk* piece : data->GetPieces())
            clearFrom(piece);
    }
    line.RelayoutAndClearItems();
    if (CScore* score = part.GetScore())
        score->IncrementChangeCounter();
}

} // namespace

bool RefreshPageLine(CPart& part, CPageLine& line)
{
    if (!LineStands(part, line))
        return false;
    RelayoutLine(part, line);
    return true;
}

LinesRefreshed RefreshStaleLines(CScore& score, const CStaleMark& mark)
{
    if (mark.IsStructural() || mark.IsEmpty() || score.IsOneLineLayout())
        return kNotRefreshed;
    // The systems by part, each found on a page before any line lays out, so
    // that a refusal changes nothing.
    std::vector<std::pair<CPart*, std::vector<int32_t>>> stale;
    for (const int32_t id : mark.GetSystemIds()) {
        CPart* part = nullptr;
        const CSystem* system = nullptr;
        for (int index = 0; index < score.GetPartCount() && !system; ++index) {
            part = score.GetPart(index);
            system = part->GetSystemManager().FindSystemById(id);
        }
        if (!system || !LineOfSystem(part->GetPages(), system))
            return kNotRefreshed;
        auto entry = std::find_if(stale.begin(), stale.end(), [&](const auto& each) { return each.first == part; });
        if (entry == stale.end())
            entry = stale.insert(stale.end(), {part, {}});
        entry->second.push_back(system->GetIndex());
    }
    LinesRefreshed result = kLinesInPlace;
    for (auto& [part, indices] : stale) {
        // Line by line in system order; a line that no longer holds its bars
        // as laid out makes the lines flow again from the one before it.
        std::sort(indices.begin(), indices.end());
        const CSystemManager& grid = part->GetSystemManager();
        int32_t laidOutTo = -1;
        for (const int32_t index : indices) {
            if (index <= laidOutTo)
                continue;
            CPageLine* line = LineOfSystem(part->GetPages(), grid.GetSystem(index));
            if (line && LineStands(*part, *line)) {
                RelayoutLine(*part, *line);
                laidOutTo = line->LastSystem()->GetIndex();
                continue;
            }
            result = kLinesReflowed;
            CPageLine* from = nullptr;
            if (line && LineInPlace(*part, *line)) {
                CPageLine* previous = line->GetPage()->GetPreviousLine(line, true);
                from = previous ? previous : line;
            }
            std::vector<CPageLine*> made;
            const auto stands = [](CPageLine& old) { return WidthsAsLaidOut(old) && StavesAsLaidOut(old); };
            if (!from || !ReflowLines(*part, *from, stands, made) || made.empty()) {
                score.RefreshParts(part);
                break;
            }
            score.NoteLinesMadeAnew();
            for (CPageLine* each : made)
                RelayoutLine(*part, *each);
            laidOutTo = made.back()->LastSystem()->GetIndex();
        }
    }
    return result;
}
