#include "layout/Pagination.h"

#include <algorithm>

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
    const int count = manager.GetSystemCount();
    for (int k = 0; k < count; ++k) {
        CSystem* system = manager.GetSystem(k);
        if (!line) {
            line = std::make_unique<CPageLine>(markers);
            made.push_back(line.get());
        }
        line->AddSystem(system);
        const bool last = k == count - 1;
        const CSystem* next = last ? nullptr : manager.GetSystem(k + 1);
        if (!last && !ClosesLineBefore(available, UsedWidth(*line), *next, oneLine))
            continue;
        if (pages.back()->AddLine(line))
            continue;
        format = templates.NextPageFormat();
        available = format.ContentWidth();
        pages.push_back(std::make_unique<CScorePage>(format, ++pageIndex, part));
        if (last || ClosesLineBefore(available, UsedWidth(*line), *next, false))
            pages.back()->AddLine(line); // a first line is always taken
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
