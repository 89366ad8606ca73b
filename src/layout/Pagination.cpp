#include "layout/Pagination.h"

#include <algorithm>
#include <deque>

#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

int64_t UsedWidth(const CPageLine& line)
{
    return int64_t{line.GetLeftIndent()} + line.GetRightIndent() + line.GetNaturalWidthSum();
}

// The system of the index joins the line; when the line closes after it, the
// line goes on the page, or (when it does not fit there) on the page that
// `turnPage` gives, where `available` becomes that page's width. False when
// there was no page to turn to.
template <class TurnPage>
bool PlaceSystem(const CSystemManager& manager, int index, std::unique_ptr<CPageLine>& line, CScorePage*& page,
                 int64_t& available, bool oneLine, TurnPage&& turnPage)
{
    line->AddSystem(manager.GetSystem(index));
    const bool last = index == manager.GetSystemCount() - 1;
    const CSystem* next = last ? nullptr : manager.GetSystem(index + 1);
    if (!last && !ClosesLineBefore(available, UsedWidth(*line), *next, oneLine))
        return true;
    if (page->AddLine(line))
        return true;
    page = turnPage();
    if (!page)
        return false;
    available = page->GetPrintableWidth();
    if (last || ClosesLineBefore(available, UsedWidth(*line), *next, false))
        page->AddLine(line); // a first line is always taken
    return true;
}

// A line taken off its page while the lines flow again: where it stood.
struct CTakenLine {
    std::unique_ptr<CPageLine> line;
    int page = 0;
    int index = 0;
    int64_t top = 0;
    int32_t firstSystem = 0;
};

// The page's lines from the index on join the taken ones.
void TakeLines(CScorePage& page, int pageIndex, int index, std::deque<CTakenLine>& taken)
{
    std::vector<std::unique_ptr<CPageLine>> lines = page.TakeLinesFrom(index);
    int64_t top = page.GetUsedHeight();
    for (std::unique_ptr<CPageLine>& line : lines) {
        const CSystem* first = line->FirstSystem();
        const int64_t height = line->GetHeight();
        taken.push_back({std::move(line), pageIndex, index++, top, first ? first->GetIndex() : -1});
        top += height;
    }
}

} // namespace

bool ClosesLineBefore(int64_t available, int64_t used, const CSystem& next, bool oneLine)
{
    // The next bar (with the bars bound to it) overflows the line, or starts a new one.
    return (available < used + next.GetChainedWidth() && !next.IsJoinedToPrevious())
           || (!oneLine && next.StartsNewLine());
}

void PaginateSystems(CSystemManager& manager, ScorePageList& pages, CPageTemplates& templates, bool oneLine)
{
    const std::size_t held = pages.size();
    while (!pages.empty())
        pages.pop_back();
    pages.reserve(held + 1);
    CScore* score = manager.GetScore();
    CStaffMarker::Pool* markers = score ? &score->GetStaffMarkerPool() : nullptr;

    templates.ResetPageCounter();
    CPageFormat format = templates.NextPageFormat();
    if (oneLine)
        format.paperWidth = static_cast<int32_t>(std::clamp<int64_t>(
            int64_t{manager.GetTotalWidth()} + format.leftMargin + format.rightMargin, 1, INT32_MAX));
    int64_t available = format.ContentWidth();

    CPart* part = manager.GetPart();
    int pageIndex = 0;
    pages.push_back(std::make_unique<CScorePage>(format, pageIndex, part));
    if (part) {
        if (part->IsTitleShown())
            pages.back()->SetTitleBand(CScorePage::kTitleBand);
        if (part->IsComposerShown())
            pages.back()->SetComposerBand(CScorePage::kComposerBand);
    }

    std::vector<CPageLine*> made;
    std::unique_ptr<CPageLine> line;
    CScorePage* page = pages.back().get();
    const auto turnPage = [&]() -> CScorePage* {
        format = templates.NextPageFormat();
        pages.push_back(std::make_unique<CScorePage>(format, ++pageIndex, part));
        return pages.back().get();
    };
    const int count = manager.GetSystemCount();
    for (int k = 0; k < count; ++k) {
        if (!line) {
            line = std::make_unique<CPageLine>(markers);
            made.push_back(line.get());
        }
        PlaceSystem(manager, k, line, page, available, oneLine, turnPage);
    }
    if (line)
        pages.back()->AddLine(line);

    if (oneLine)
        pages.back()->FitHeightToContent();
    for (int n = 0; n < manager.GetStaffCount(); ++n) {
        CStaff* staff = manager.GetStaff(n);
        staff->UpdateLongChunkData();
        staff->RefreshLongChunkData();
    }
    for (CPageLine* each : made)
        each->Relayout();
}

bool ReflowLines(CPart& part, CPageLine& from, const std::function<bool(CPageLine&)>& stands,
                 std::vector<CPageLine*>& made)
{
    ScorePageList& pages = part.GetPages();
    CSystemManager& manager = part.GetSystemManager();
    const CScorePage* fromPage = from.GetPage();
    const int fromPageIndex = fromPage ? fromPage->GetPageNumberInPart() : -1;
    const int fromIndex = fromPage ? fromPage->IndexOfLine(&from) : -1;
    const int first = from.FirstSystem() ? from.FirstSystem()->GetIndex() : -1;
    if (fromPageIndex < 0 || static_cast<std::size_t>(fromPageIndex) >= pages.size()
        || pages[static_cast<std::size_t>(fromPageIndex)].get() != fromPage || fromIndex < 0 || first < 0)
        return false;
    CScore* score = part.GetScore();
    CStaffMarker::Pool* markers = score ? &score->GetStaffMarkerPool() : nullptr;

    // The paginator puts a line on the page of the line before it first.
    int pageIndex = fromIndex == 0 && fromPageIndex > 0 ? fromPageIndex - 1 : fromPageIndex;
    CScorePage* page = pages[static_cast<std::size_t>(pageIndex)].get();
    int64_t available = page->GetPrintableWidth();
    std::deque<CTakenLine> taken;
    TakeLines(*page, pageIndex, pageIndex == fromPageIndex ? fromIndex : page->GetLineCount(), taken);
    const auto turnPage = [&]() -> CScorePage* {
        if (static_cast<std::size_t>(++pageIndex) >= pages.size())
            return nullptr;
        CScorePage* next = pages[static_cast<std::size_t>(pageIndex)].get();
        TakeLines(*next, pageIndex, 0, taken);
        return next;
    };
    // A taken line that starts at the system where the page stands as when it
    // was laid out there, and stands itself, ends the flow: the rest stays.
    const auto inStep = [&](int system) {
        while (!taken.empty() && taken.front().firstSystem < system)
            taken.pop_front();
        const CTakenLine* front = taken.empty() ? nullptr : &taken.front();
        return front && front->firstSystem == system && front->page == pageIndex
               && front->index == page->GetLineCount() && front->top == page->GetUsedHeight() && stands(*front->line);
    };

    std::unique_ptr<CPageLine> line;
    const int count = manager.GetSystemCount();
    for (int k = first; k < count; ++k) {
        if (!line) {
            if (k > first && inStep(k)) {
                for (CTakenLine& each : taken)
                    page->PutBackLine(std::move(each.line));
                return true;
            }
            line = std::make_unique<CPageLine>(markers);
            made.push_back(line.get());
        }
        if (!PlaceSystem(manager, k, line, page, available, false, turnPage))
            return false;
    }
    if (line)
        page->AddLine(line);
    // The lines ended on another page than before: the pages change.
    return static_cast<std::size_t>(pageIndex) + 1 == pages.size();
}
