// A page's queries, page-image sheet, searches over its lines and edits of
// its line staves.

#include <QImage>

#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/Part.h"
#include "score/System.h"

void CScorePage::GetPaperSize(int32_t& width, int32_t& height) const
{
    width = m_format.paperWidth;
    height = m_format.paperHeight;
}

std::string CScorePage::GetFormatText(const IPropertiesOwner* preferences) const
{
    return m_format.GetDescription(preferences);
}

// Without a part the answer is false, and path and extra stay as they were. The part looks the
// image up by the page's number in the part, not its number in the score.
bool CScorePage::GetPageImageName(std::string& path, int32_t& extra) const
{
    return m_part && m_part->GetPageImageInfo(m_pageInPart, path, extra);
}

void CScorePage::DrawSheetWithImage(CScorePainter& painter, const QImage* image, const DeviceRect& visible)
{
    // The sheet goes down first, because painting it later would cover the image. The painter
    // knows the page by this pointer, so the page has to be registered with it beforehand.
    painter.DrawPageSheet(this, true);
    if (image)
        painter.DrawPageImage(this, *image, visible);
}

bool CScorePage::FindNearestStaff(int32_t x, int y, const CScorePainter& painter, CLineStaff*& staff,
                                  CPageLine*& line) const
{
    int32_t best = 0;
    bool found = false;
    for (const auto& each : m_lines) {
        CLineStaff* nearest = nullptr;
        const int32_t cost = each->FindNearestStaff(x, y, painter, nearest);
        // The found flag stands in for a starting cost, so the first staff offered is taken at any
        // cost. With costs 40, 25 and 25 the second line wins and the third does not replace it.
        // If no line offers a staff, the caller's staff and line stay untouched.
        if (nearest && (!found || cost < best)) {
            best = cost;
            staff = nearest;
            line = each.get();
            found = true;
        }
    }
    return found;
}

void CScorePage::CollectMeasuresInRect(ILayoutSelection& selection, const CScorePainter& painter) const
{
    for (const auto& line : m_lines)
        for (int k = 0; k < line->GetLineStaffCount(); ++k)
            line->GetLineStaff(k)->CollectMeasuresInRect(selection, painter);
}

void CScorePage::SelectItemsInRect(ILayoutSelection& selection, const CScorePainter& painter, uint32_t queryFlags,
                                   int32_t tool, uint32_t options) const
{
    for (const auto& line : m_lines)
        for (int k = 0; k < line->GetLineStaffCount(); ++k)
            line->GetLineStaff(k)->SelectRectsIn(selection, painter, queryFlags, tool, options);
}

void CScorePage::DeleteStaffUndoable(CEditTransaction* transaction, const CStaff* staff, int firstSystemIndex)
{
    for (const auto& line : m_lines) {
        const CSystem* first = line->FirstSystem();
        // A line is judged by its first system alone: with firstSystemIndex 5, a line starting at
        // system 4 is passed over. A line without systems is skipped too.
        if (!first || first->GetSystemIndex() < firstSystemIndex)
            continue;
        for (int k = 0; k < line->GetLineStaffCount(); ++k)
            if (CLineStaff* row = line->GetLineStaff(k); row->GetStaff() == staff) {
                row->DeleteUndoable(transaction);
                // Leaving the loop here means the staves are not walked on after a deletion that
                // may have changed them.
                break;
            }
    }
}

void CScorePage::CopyParamsToNextSystems(CEditTransaction* transaction)
{
    for (const auto& line : m_lines)
        line->CopyParamsToNextSystems(transaction);
}
