// Stepping the controller's position through lines, pages and parts.

#include <algorithm>
#include <limits>

#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

// The index in the score's page list of the first page of `page`'s part: the
// list holds each part's pages in turn, numbered in the part from 0.
int FirstPageOfPart(const CScorePage* page, int pageIndex)
{
    // With page index 7 and page number 2 in the part, the part starts at index 5. Without a page
    // the answer is 0.
    return page ? pageIndex - page->GetPageNumberInPart() : 0;
}

} // namespace

bool CScoreEditController::CanGoToNextPart()
{
    EnsureSynced();
    // The part index counts from 0, so the last part has index count - 1 and gives false.
    return m_partIndex < GetPartCount() - 1;
}

bool CScoreEditController::CanGoToPreviousPart()
{
    EnsureSynced();
    return m_partIndex > 0;
}

bool CScoreEditController::CanGoForward()
{
    // The call also syncs, so the page and part read on the next line are current. Page numbers
    // start at 0: in a part of 3 pages, page 1 gives 2 < 3 and can go on, page 2 cannot.
    if (CanGoToNextPart())
        return true;
    return m_page && m_part && m_page->GetPageNumberInPart() + 1 < m_part->GetPageCount();
}

bool CScoreEditController::CanGoBack()
{
    EnsureSynced();
    return m_partIndex >= 1 || (m_page && m_page->GetPageNumberInPart() > 0);
}

bool CScoreEditController::CanGoToNextLine()
{
    if (CanGoForward())
        return true;
    return m_page && m_lineIndex < m_page->GetLineCount() - 1;
}

bool CScoreEditController::CanGoToPreviousLine()
{
    // The order counts: CanGoBack syncs first, and the line index is read after that.
    return CanGoBack() || m_lineIndex > 0;
}

void CScoreEditController::FinishStep()
{
    // The step methods set just the page and line indexes. Zeroing the stored change number makes
    // it differ from the score's counter, so the sync works out the page, line and part again from
    // those indexes.
    m_changeNumber = 0;
    if (m_score && m_score->GetChangeCounter() != 0)
        SyncPosition();
}

void CScoreEditController::NextLine()
{
    EnsureSynced();
    if (!m_page)
        return;
    // The comparison also covers a page without lines: the count minus 1 is -1, so the step goes
    // on to the next page.
    if (m_lineIndex >= m_page->GetLineCount() - 1) {
        if (!CanGoForward())
            return;
        // The page list runs through all parts in turn, so adding 1 on a part's last page leads
        // into the next part; the sync then finds which part that is.
        ++m_pageIndex;
        m_lineIndex = 0;
    } else {
        ++m_lineIndex;
    }
    FinishStep();
}

void CScoreEditController::PreviousLine()
{
    EnsureSynced();
    if (m_lineIndex > 0) {
        --m_lineIndex;
    } else {
        if (!CanGoBack())
            return;
        --m_pageIndex;
        // The sync clamps it to the page's last line.
        m_lineIndex = std::numeric_limits<int>::max();
    }
    FinishStep();
}

void CScoreEditController::NextPageAndScroll()
{
    if (!CanGoForward())
        return;
    NextPage();
    m_lineIndex = 0;
    FinishStep();
}

void CScoreEditController::PreviousPageAndScroll()
{
    if (!CanGoBack())
        return;
    PreviousPage();
    m_lineIndex = 0;
    FinishStep();
}

void CScoreEditController::NextPart()
{
    if (!CanGoToNextPart())
        return;
    // The first page of this part plus its page count is the first page of the next: index 7 with
    // page number 2 and 4 pages gives 5 + 4 = 9.
    m_pageIndex = FirstPageOfPart(m_page, m_pageIndex) + (m_page && m_part ? m_part->GetPageCount() : 0);
    m_lineIndex = 0;
    FinishStep();
}

void CScoreEditController::PreviousPart()
{
    if (!CanGoToPreviousPart())
        return;
    // One before the first page of this part is the last page of the previous part, so the view
    // lands there: 5 - 1 = 4.
    m_pageIndex = std::max(0, FirstPageOfPart(m_page, m_pageIndex) - 1);
    m_lineIndex = 0;
    FinishStep();
}

// ------------------------------------------------------------ Go To

bool CScoreEditController::GoTo(const std::function<CScoreEditController*()>& openNewView)
{
    SyncPosition();
    if (!m_score || !m_part)
        return false;
    const CSystemManager& manager = m_part->GetSystemManager();
    const CSystem* first = manager.GetFirstSystem();
    const CSystem* last = manager.GetLastSystem();
    const CSystem* lineFirst = m_line ? m_line->FirstSystem() : nullptr;
    CGotoValues values;
    // The three values are indexed by kind: 0 for the part, 1 for the page in the whole score, 2
    // for the bar. Parts and pages are shown from 1, while the members count from 0.
    values.lowest = {1, 1, first ? first->GetBarNumber() : 1};
    values.highest = {GetPartCount(), static_cast<int>(m_score->GetAllPages().size()),
                      last ? last->GetBarNumber() : 1};
    values.value = {m_partIndex + 1, m_pageIndex + 1, lineFirst ? lineFirst->GetBarNumber() : values.lowest[2]};
    // The kind is checked because it is used as an array index just below.
    if (RunGotoDialog(values) != 1 || values.kind < 0 || values.kind > 2)
        return false;
    // The new view is opened only after the dialog is confirmed. If none is asked for or none
    // comes back, this controller makes the jump itself.
    CScoreEditController* target = values.newView && openNewView ? openNewView() : nullptr;
    return (target ? target : this)->GoToTarget(values.kind, values.value[static_cast<std::size_t>(values.kind)]);
}

bool CScoreEditController::GoToTarget(int kind, int number)
{
    EnsureSynced();
    if (!m_score)
        return false;
    const auto firstPageOf = [this](const CPart* part) {
        // Adds up the pages of the parts before this one. With parts of 3 and 2 pages, the third
        // part starts at index 5.
        int index = 0;
        for (int n = 0; n < m_score->GetPartCount() && m_score->GetPart(n) != part; ++n)
            index += m_score->GetPart(n)->GetPageCount();
        return index;
    };
    // The page and line of the part that show bar `number`; false when none does.
    const auto findBar = [&](const CPart* part) {
        const CSystemManager& manager = part->GetSystemManager();
        for (int n = 0; n < manager.GetSystemCount(); ++n) {
            // The bar number must match exactly, and the first system that has it decides. The
            // page and line indexes are written only once a line showing it is found, so a failed
            // search leaves the position alone.
            if (manager.GetSystem(n)->GetBarNumber() != number)
                continue;
            for (int page = 0; page < part->GetPageCount(); ++page)
                if (const CPageLine* line = part->GetPage(page)->FindLineBySystemIndex(n)) {
                    m_pageIndex = firstPageOf(part) + page;
                    m_lineIndex = part->GetPage(page)->IndexOfLine(line);
                    return true;
                }
            return false;
        }
        return false;
    };
    switch (kind) {
    case 0:
        if (number < 1 || number > m_score->GetPartCount())
            return false;
        m_pageIndex = firstPageOf(m_score->GetPart(number - 1));
        m_lineIndex = 0;
        break;
    case 1:
        if (number < 1 || number > static_cast<int>(m_score->GetAllPages().size()))
            return false;
        m_pageIndex = number - 1;
        m_lineIndex = 0;
        break;
    case 2: {
        // The current part first, then the others in order.
        bool found = m_part && findBar(m_part);
        // The loop stops at the first part that has the bar and skips the current one, which was
        // already searched.
        for (int n = 0; !found && n < m_score->GetPartCount(); ++n)
            if (m_score->GetPart(n) != m_part)
                found = findBar(m_score->GetPart(n));
        if (!found)
            return false;
        break;
    }
    default: return false;
    }
    // The indexes were set by hand, so the stored change number is cleared to make the sync take
    // them up. With no visible area given, the scroll below is not held back by what is already in
    // view.
    m_changeNumber = 0;
    SyncPosition();
    DevicePoint target;
    ScrollToLine(0, nullptr, target);
    return true;
}

bool CScoreEditController::ScrollToLine(int32_t x, const DeviceRect* visible, DevicePoint& target)
{
    EnsureSynced();
    if (!m_page || !m_line)
        return false;
    const double scale = m_zoom / 100.0;
    const DevicePoint origin = GetPageOrigin();
    const CPageFormat& format = m_page->GetFormat();
    // The margin and indent are added in 64 bits before scaling, so the sum cannot overflow. At 50
    // percent zoom, a margin of 1000 and an indent of 200 give 600 pixels from the page origin.
    const int lineLeft = origin.x + static_cast<int>((int64_t{format.leftMargin} + m_line->GetLeftIndent()) * scale);
    const int lineTop = origin.y + static_cast<int>(m_line->GetTop() * scale);
    const int lineHeight = static_cast<int>(m_line->GetHeight() * scale);
    target = {lineLeft - static_cast<int>(x * scale), lineTop};
    if (visible) {
        // Already in view across: nothing scrolls.
        if (lineLeft >= visible->left && lineLeft < visible->right)
            return false;
        // A line that fits in the view keeps the current vertical position. A line taller than the
        // view starts a sixth of the excess further down: height 900 in a view of 600 adds 50.
        // Otherwise the line's top becomes the target.
        const int height = visible->bottom - visible->top;
        if (lineTop >= visible->top && lineTop + lineHeight <= visible->bottom)
            target.y = visible->top;
        else if (lineHeight > height)
            target.y = lineTop + (lineHeight - height) / 6;
    }
    // The sink is optional. The target is filled in either way and true is returned, so a caller
    // can use the point without one.
    if (m_scrollSink)
        m_scrollSink(target.x, target.y);
    return true;
}
