// Stepping the controller's position through lines, pages and parts.

#include <algorithm>
#include <limits>

#include "editing/ScoreEditController.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"

namespace {

// The index in the score's page list of the first page of `page`'s part: the
// list holds each part's pages in turn, numbered in the part from 0.
int FirstPageOfPart(const CScorePage* page, int pageIndex)
{
    return page ? pageIndex - page->GetPageNumberInPart() : 0;
}

} // namespace

bool CScoreEditController::CanGoToNextPart()
{
    EnsureSynced();
    return m_partIndex < GetPartCount() - 1;
}

bool CScoreEditController::CanGoToPreviousPart()
{
    EnsureSynced();
    return m_partIndex > 0;
}

bool CScoreEditController::CanGoForward()
{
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
    return CanGoBack() || m_lineIndex > 0;
}

void CScoreEditController::FinishStep()
{
    m_changeNumber = 0;
    if (m_score && m_score->GetChangeCounter() != 0)
        SyncPosition();
}

void CScoreEditController::NextLine()
{
    EnsureSynced();
    if (!m_page)
        return;
    if (m_lineIndex >= m_page->GetLineCount() - 1) {
        if (!CanGoForward())
            return;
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
    m_pageIndex = FirstPageOfPart(m_page, m_pageIndex) + (m_page && m_part ? m_part->GetPageCount() : 0);
    m_lineIndex = 0;
    FinishStep();
}

void CScoreEditController::PreviousPart()
{
    if (!CanGoToPreviousPart())
        return;
    m_pageIndex = std::max(0, FirstPageOfPart(m_page, m_pageIndex) - 1);
    m_lineIndex = 0;
    FinishStep();
}
