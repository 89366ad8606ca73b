/*
 * Answers the score model's layout calls with layout's own functions and page classes. One
 * stateless provider object is registered at start-up, and the model then reaches it through the
 * ILayoutServices interface. Pagination, line refresh, width division and text measuring go on to
 * free functions, while page numbers, line resets and the lists of opening systems are worked out
 * from the pages passed in or held by the part.
 */
#include "layout/LayoutServiceProvider.h"

#include "layout/ChunkItemMoves.h"
#include "layout/LineRefresh.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/Pagination.h"
#include "layout/PartWidths.h"
#include "layout/ScorePage.h"
#include "layout/SystemWidthSnapshot.h"
#include "layout/TextMeasure.h"
#include "layout/paint/PageImagePaint.h"
#include "score/ChunkItems.h"
#include "score/LayoutServices.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"

namespace {

class CLayoutServiceProvider final : public ILayoutServices {
public:
    void Paginate(CPart& part) override
    {
        // A part without a score is paginated as ordinary pages, not as one line.
        const CScore* score = part.GetScore();
        PaginateSystems(part.GetSystemManager(), part.GetPages(), part.GetPageTemplates(),
                        score && score->IsOneLineLayout());
    }

    bool RefreshStaleLines(CScore& score, const CStaleMark& mark) override
    {
        // The leading :: picks the free function; without it the method would call itself. True
        // covers reflowed lines too, after which old line pointers no longer hold.
        return ::RefreshStaleLines(score, mark) != kNotRefreshed;
    }

    // Deleted here, where the page's full type is known, so that its destructor runs; null does
    // nothing.
    void DeletePage(CScorePage* page) override { delete page; }

    void NumberPages(const std::vector<CScorePage*>& pages) override
    {
        // Numbers count from 0 in the order given.
        for (std::size_t index = 0; index < pages.size(); ++index)
            pages[index]->SetPageNumberInScore(static_cast<int>(index));
    }

    void ResetLines(const std::vector<CScorePage*>& pages) override
    {
        for (CScorePage* page : pages)
            page->ResetLines();
    }

    std::vector<const CSystem*> LineStarts(const CPart& part) override
    {
        std::vector<const CSystem*> starts;
        // A line without systems adds nothing, so the list can be shorter than the number of
        // lines.
        for (int n = 0; n < part.GetPageCount(); ++n)
            for (int line = 0; line < part.GetPage(n)->GetLineCount(); ++line)
                if (const CSystem* first = part.GetPage(n)->GetLine(line)->FirstSystem())
                    starts.push_back(first);
        return starts;
    }

    std::vector<const CSystem*> PageStarts(const CPart& part) override
    {
        std::vector<const CSystem*> starts;
        // A page without lines, or with an empty first line, is left out.
        for (int n = 0; n < part.GetPageCount(); ++n)
            if (part.GetPage(n)->GetLineCount() > 0)
                if (const CSystem* first = part.GetPage(n)->GetLine(0)->FirstSystem())
                    starts.push_back(first);
        return starts;
    }

    std::unique_ptr<ISystemWidthSnapshot> SnapshotSystemWidths(IProgressJob* progress, CPart& part) override
    {
        return std::make_unique<CSystemWidthSnapshot>(progress, part);
    }

    void DivideSystemWidthsUndoable(CPart& part, CEditTransaction* transaction, int first, int last,
                                    int perLine) override
    {
        ::DivideSystemWidthsUndoable(part, transaction, first, last, perLine);
    }

    void ResizeLineSystemsUndoable(CEditTransaction* transaction, const CChunkItem* item, bool stretch,
                                   int32_t delta) override
    {
        // The item leads to its staff row and the row to its line; a gap anywhere in that chain
        // means no edit.
        const CLineStaff* row = item ? LineStaffOf(*item) : nullptr;
        CPageLine* line = row ? row->GetLine() : nullptr;
        if (!line)
            return;
        // The widths are fixed before the stretch, which therefore works on fixed widths.
        line->FixSystemWidthsUndoable(transaction);
        if (stretch)
            line->StretchSystemsUndoable(transaction, delta);
    }

    bool MeasureTextsWithFirstView(CScore& score) override { return ::MeasureTextsWithFirstView(score); }

    void DrawMissingPageImage(QImage& canvas, const CPageImage& image) override
    {
        ::DrawMissingPageImage(canvas, image);
    }
};

} // namespace

void InstallLayoutServices()
{
    // Static, because the registry is handed its address and uses it after this function returns.
    static CLayoutServiceProvider provider;
    RegisterLayoutServices(&provider);
}
