/*
 * Keeps one page of a part as a stack of page lines, fills it from the top and draws it. AddLine
 * measures a line and either takes it over or leaves it with the caller, while m_usedHeight
 * follows the sum of the heights as lines are added, taken off and put back. A line's position is
 * not stored but added up from the lines above it, and searches for neighbours can go on to the
 * adjacent page through the part. RegisterGeometry gives the painter the page's sizes under the
 * page's address, and Draw selects them by that same address before it paints.
 */
#include "layout/ScorePage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "score/edit/ScoreDocModel.h"
#include "layout/LayoutController.h"
#include "layout/LayoutSettings.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePainter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "platform/Saturate.h"

namespace {

// Template slots: 1 header page, 2 left page, 3 right page.
constexpr int32_t kLeftPageSlot = 2;
// The page templates' mode whose margins the page-layout mode shows.
constexpr int kMarginTemplateMode = 5;

// The page's index in the part: its number there while that holds, else searched.
int IndexInPart(const CScorePage* page, const CPart* part)
{
    // The -1 for a page without a part, or one not found in it, is what makes the neighbour
    // lookups answer null.
    if (!part)
        return -1;
    const int number = page->GetPageNumberInPart();
    return part->GetPage(number) == page ? number : part->IndexOfPage(page);
}

} // namespace

CScorePage::CScorePage(const CPageFormat& format, int pageInPart, CPart* part)
    : m_format(format), m_pageInPart(pageInPart), m_part(part)
{
    m_lines.reserve(10);
}

CScorePage::~CScorePage() = default;

// The pointer is moved from only on success. On false the caller still owns the line, which by
// then has this page's width and, unless it was null, newly built staves.
bool CScorePage::AddLine(std::unique_ptr<CPageLine>& line)
{
    if (!line)
        return false;
    line->SetWidth(GetPrintableWidth());
    CScore* score = m_part ? m_part->GetScore() : nullptr;
    if (score)
        line->BuildStaves(&score->GetRectPool(), &score->GetChunkItemPool(), &score->GetVelocityPool(),
                          &score->GetTempoPool());
    else
        line->BuildStaves(nullptr, nullptr, nullptr, nullptr);
    const int64_t height = line->GetHeight();
    if (!m_lines.empty()) {
        // Summed in 64 bits so that large heights cannot overflow. With bands of 100 and 50, 600
        // used and a line of 300, the 1050 does not fit a printable height of 1000.
        if (int64_t{m_titleBand} + m_composerBand + m_usedHeight + height > GetPrintableHeight())
            return false;
        const CSystem* first = line->FirstSystem();
        // Refused only when the page already holds lines, so through AddLine such a line can only
        // become the first of a page.
        if (first && first->StartsNewLine())
            return false;
    } else if (height > GetPrintableHeight()) {
        // The first line is taken however tall it is, or no page of this size would ever accept
        // it. Squeeze gets the excess: 100 for a line of 1100 on 1000.
        line->Squeeze(ClampToInt32(height - GetPrintableHeight()));
    }
    line->SetPage(this);
    // The height is read again because Squeeze may have changed it since it was measured.
    m_usedHeight = ClampToInt32(int64_t{m_usedHeight} + line->GetHeight());
    line->LayoutHeads();
    line->LayoutEnds();
    m_lines.push_back(std::move(line));
    return true;
}

// Hands over the lines from the index to the end, in order. An index out of range gives an empty
// list and leaves the page as it was. The lines' page pointer is not cleared here; AddLine or
// PutBackLine sets it when they are placed again.
std::vector<std::unique_ptr<CPageLine>> CScorePage::TakeLinesFrom(int index)
{
    std::vector<std::unique_ptr<CPageLine>> taken;
    if (index < 0 || index >= GetLineCount())
        return taken;
    const auto from = m_lines.begin() + index;
    taken.assign(std::make_move_iterator(from), std::make_move_iterator(m_lines.end()));
    // Moving left empty pointers behind; they must go before the heights are summed, as the loop
    // dereferences every entry.
    m_lines.erase(from, m_lines.end());
    int64_t used = 0;
    for (const auto& line : m_lines)
        used += line->GetHeight();
    m_usedHeight = ClampToInt32(used);
    return taken;
}

// Appends without testing the fit, setting the width, building staves or laying out, so the line
// must already be prepared for this page. Several lines have to come back in their original order.
void CScorePage::PutBackLine(std::unique_ptr<CPageLine> line)
{
    if (!line)
        return;
    line->SetPage(this);
    m_usedHeight = ClampToInt32(int64_t{m_usedHeight} + line->GetHeight());
    m_lines.push_back(std::move(line));
}

void CScorePage::FitHeightToContent()
{
    if (m_lines.empty())
        return;
    // Only the first line counts towards the height. Bands of 100 and 50, margins of 40 and 40 and
    // a line of 300 give a paper height of 530.
    m_format.paperHeight = ClampToInt32(int64_t{m_titleBand} + m_composerBand + m_format.topMargin
                                   + m_format.bottomMargin + m_lines.front()->GetHeight());
}

CPageLine* CScorePage::GetLine(int index) const
{
    // Null for an index out of range is relied on by the neighbour searches: for an empty previous
    // page they ask for line -1.
    return index >= 0 && index < GetLineCount() ? m_lines[static_cast<std::size_t>(index)].get() : nullptr;
}

int CScorePage::IndexOfLine(const CPageLine* line) const
{
    for (int index = 0; index < GetLineCount(); ++index)
        if (m_lines[static_cast<std::size_t>(index)].get() == line)
            return index;
    return -1;
}

bool CScorePage::IsFirstLine(const CPageLine* line) const
{
    return !m_lines.empty() && m_lines.front().get() == line;
}

bool CScorePage::IsLastLine(const CPageLine* line) const
{
    return !m_lines.empty() && m_lines.back().get() == line;
}

// With bands of 100 and 50, a top margin of 40 and a first line of 300, the second line starts at
// 490. A line not on this page gets the position below the last one.
int32_t CScorePage::GetLineTop(const CPageLine* line) const
{
    int64_t y = int64_t{m_titleBand} + m_composerBand + m_format.topMargin;
    for (const auto& each : m_lines) {
        if (each.get() == line)
            break;
        y += each->GetHeight();
    }
    return ClampToInt32(y);
}

CScorePage* CScorePage::GetPreviousPage() const
{
    const int index = IndexInPart(this, m_part);
    // An index above 0 also proves that m_part is not null, since IndexInPart answers -1 without a
    // part.
    return index > 0 ? m_part->GetPage(index - 1) : nullptr;
}

CScorePage* CScorePage::GetNextPage() const
{
    const int index = IndexInPart(this, m_part);
    return index >= 0 ? m_part->GetPage(index + 1) : nullptr;
}

bool CScorePage::IsFirstPage() const
{
    return m_part && m_part->GetPage(0) == this;
}

// Null stands for the position after the last line, so a backward walk can begin with it;
// GetNextLine takes null as the position before the first. A line not on this page gives null, and
// crossing looks at the adjacent page only, even if that is empty.
CPageLine* CScorePage::GetPreviousLine(const CPageLine* line, bool crossPage) const
{
    if (!line)
        return m_lines.empty() ? nullptr : m_lines.back().get();
    const int index = IndexOfLine(line);
    if (index > 0)
        return GetLine(index - 1);
    if (index == 0 && crossPage)
        if (const CScorePage* previous = GetPreviousPage())
            return previous->GetLine(previous->GetLineCount() - 1);
    return nullptr;
}

CPageLine* CScorePage::GetNextLine(const CPageLine* line, bool crossPage) const
{
    if (!line)
        return GetLine(0);
    const int index = IndexOfLine(line);
    if (index >= 0 && index + 1 < GetLineCount())
        return GetLine(index + 1);
    if (index >= 0 && crossPage)
        if (const CScorePage* next = GetNextPage())
            return next->GetLine(0);
    return nullptr;
}

CPageLine* CScorePage::FindLineByBarNumber(int32_t number) const
{
    for (const auto& line : m_lines) {
        const CSystem* first = line->FirstSystem();
        const CSystem* last = line->LastSystem();
        const CBarlineChunk* from = first ? first->GetStartBarline() : nullptr;
        const CBarlineChunk* to = last ? last->GetStartBarline() : nullptr;
        // Both ends are inclusive and compare the start barlines of the line's first and last
        // systems: starts at 5 and 8 match numbers 5 to 8. A line lacking either barline is passed
        // over.
        if (from && to && from->GetBarNumber() <= number && to->GetBarNumber() >= number)
            return line.get();
    }
    return nullptr;
}

CPageLine* CScorePage::FindLineBySystemIndex(int index) const
{
    for (const auto& line : m_lines) {
        const CSystem* first = line->FirstSystem();
        const CSystem* last = line->LastSystem();
        // Looks only at the two end systems, which relies on system indexes rising along the line.
        if (first && last && first->GetSystemIndex() <= index && last->GetSystemIndex() >= index)
            return line.get();
    }
    return nullptr;
}

CPageLine* CScorePage::FindLineOfSystem(const CSystem* system) const
{
    for (const auto& line : m_lines)
        for (const PlacementEntry& entry : line->GetEntries())
            if (entry.system == system)
                return line.get();
    return nullptr;
}

// ------------------------------------------------------------ drawing

void CScorePage::RegisterGeometry(CScorePainter& painter)
{
    const bool rowStart = m_format.templateSlot == 1 || m_format.templateSlot == 3;
    painter.RegisterPageGeometry(this, m_format.paperWidth, m_format.paperHeight, m_format.leftMargin,
                                 m_format.topMargin, m_format.rightMargin, m_format.bottomMargin, m_titleBand,
                                 m_composerBand, rowStart);
    for (const auto& line : m_lines)
        line->RegisterGeometry(painter);
}

void CScorePage::Draw(CScorePainter& painter, const DeviceRect* clip, ILayoutController* controller)
{
    const CScore* score = m_part ? m_part->GetScore() : nullptr;
    painter.SelectPageGeometry(this);
    using namespace layout_settings;
    // Without a controller the sheet, margins and current-line marks are left out and only the
    // page's content is drawn.
    if (controller) {
        painter.DrawPageSheet(this, false);
        const bool print = controller->RendersAsPrint();
        const bool layoutMode = controller->InPageLayoutMode();
        const bool showMargins =
            CScoreDocModel::ModelSettingOf(score ? score->GetDocument() : nullptr, kShowMargins) != 0;
        const bool templatesMode5 = m_part && m_part->GetPageTemplates().GetMode() == kMarginTemplateMode;
        // Margins never show when rendering as print. In page-layout mode the user's setting is
        // ignored and the templates' mode decides; outside it only the setting counts.
        if ((showMargins && !print && !layoutMode) || (!print && layoutMode && templatesMode5))
            painter.DrawPageMargins(this, m_format.topMargin, m_format.bottomMargin, m_format.leftMargin,
                                    m_format.rightMargin);
    }
    const int32_t numbers = ReadDocSetting(score, kPageNumbers, 2);
    // 0 numbers every page, 1 every page but the part's first, and any other value, the default 2
    // included, none.
    if (numbers == 0 || (numbers == 1 && m_pageInPart != 0)) {
        const bool atTop = ReadDocSetting(score, kPageNumberVertical, 1) == 0;
        const int32_t horizontal = ReadDocSetting(score, kPageNumberHorizontal, 2);
        const bool leftPage = m_format.templateSlot == kLeftPageSlot;
        int alignment = 0;
        // Settings 0 and 1 are fixed, while 3 and 4 mirror each other by page side: 3 gives 1 on a
        // left page and -1 elsewhere, 4 the reverse.
        switch (horizontal) {
        case 0: alignment = -1; break;
        case 1: alignment = 1; break;
        case 3: alignment = leftPage ? 1 : -1; break;
        case 4: alignment = leftPage ? -1 : 1; break;
        default: alignment = 0; break;
        }
        // m_pageInPart counts from 0, so with a first number of 5 the third page shows 7.
        const int64_t number = int64_t{ReadDocSetting(score, kFirstPageNumber, 1)} + m_pageInPart;
        painter.DrawPageNumber(this, atTop, atTop ? m_format.topMargin : m_format.bottomMargin,
                               m_format.leftMargin, m_format.rightMargin, alignment, ClampToInt32(number));
    }
    if (m_titleBand != 0 && score) {
        std::string title = score->GetTitle();
        // The part's name is added only if the score has several parts. m_part needs no check
        // here, as a non-null score was obtained through it.
        if (score->GetPartCount() >= 2 && !m_part->GetName().empty())
            title += " - " + m_part->GetName();
        painter.DrawTitle(ClampToInt32(int64_t{m_part->GetParam(2)} + m_titleBand), title);
    }
    if (m_composerBand != 0 && score)
        painter.DrawComposer(ClampToInt32(int64_t{m_part->GetParam(3)} + m_composerBand + m_titleBand),
                             score->GetComposer());
    painter.SelectPageGeometry(this);
    if (controller) {
        // Syncing comes before the current page and line are read, so that the marks follow the
        // controller's up-to-date position.
        controller->EnsureSynced();
        CPageLine* current = controller->GetCurrentPage() == this ? controller->GetCurrentLine() : nullptr;
        // The marks are painted before the lines, which then draw over them. The index check drops
        // a current line that this page does not hold.
        if (current && IndexOfLine(current) >= 0) {
            if (controller->HighlightsCurrentLine())
                current->MarkCurrentLine(painter);
            if (controller->ShowsStaffBands())
                current->MarkCurrentStaves(painter);
        }
    }
    for (const auto& line : m_lines)
        line->Draw(painter, clip, controller);
}

void CScorePage::UpdateLinePositions(CScorePainter& painter)
{
    for (const auto& line : m_lines)
        for (int k = 0; k < line->GetLineStaffCount(); ++k)
            line->GetLineStaff(k)->UpdatePosition(painter);
}

void CScorePage::ResetLines()
{
    for (const auto& line : m_lines)
        line->RebuildItems(false);
}

// The first hit in page order wins. The two output references are written only on success and keep
// their old values on false.
bool CScorePage::FindStaffAt(int32_t x, int y, const CScorePainter& painter, CPageLine*& line,
                             CLineStaff*& staff) const
{
    for (const auto& each : m_lines)
        if (CLineStaff* found = each->FindStaffAt(x, y, painter)) {
            line = each.get();
            staff = found;
            return true;
        }
    return false;
}
