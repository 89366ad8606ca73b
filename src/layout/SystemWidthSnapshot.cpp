/*
 * Keeps the systems' widths in proportion to their lines when the page format changes. Capture
 * stores one record for each line with its available width and the widths of its systems; Apply
 * paginates again and scales those widths by the ratio of new to old line width. Capture must
 * therefore run before the format changes and Apply after it. Records hold no system pointers:
 * they are matched by running number, so the systems must keep their count and order in between.
 */
#include "layout/SystemWidthSnapshot.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/System.h"
#include "score/SystemManager.h"

void CSystemWidthSnapshot::Capture(bool paginateFirst)
{
    m_records.clear();
    if (paginateFirst)
        m_part.Paginate();
    for (int p = 0; p < m_part.GetPageCount(); ++p) {
        const CScorePage& page = *m_part.GetPage(p);
        for (int l = 0; l < page.GetLineCount(); ++l) {
            const CPageLine& line = *page.GetLine(l);
            Record& record = m_records.emplace_back();
            record.lineWidth = line.GetAvailableWidth();
            // An entry without a system is stored as 0 rather than left out, since the number of
            // widths advances the running number in Apply.
            for (const PlacementEntry& entry : line.GetEntries())
                record.systemWidths.push_back(entry.system ? entry.system->GetEffectiveWidth() : 0);
        }
    }
}

void CSystemWidthSnapshot::Apply(CEditTransaction* transaction)
{
    if (m_progress)
        m_progress->BeginSubRange(static_cast<int>(m_records.size()));
    // One pagination with the new formats: paginating again after every
    // record would make a score of thousands of lines quadratic.
    m_part.Paginate();
    // Maps each system to the width of the line it now lies on, collected before any resizing.
    std::unordered_map<const CSystem*, int32_t> lineWidthOf;
    for (int p = 0; p < m_part.GetPageCount(); ++p) {
        const CScorePage& page = *m_part.GetPage(p);
        for (int l = 0; l < page.GetLineCount(); ++l)
            for (const PlacementEntry& entry : page.GetLine(l)->GetEntries())
                lineWidthOf[entry.system] = page.GetLine(l)->GetAvailableWidth();
    }
    CSystemManager& grid = m_part.GetSystemManager();
    std::size_t n = 0;
    for (const Record& record : m_records) {
        // The record's first system sets the ratio for the whole record, even if later ones have
        // moved to another line.
        CSystem* first = static_cast<int64_t>(n) < grid.GetSystemCount() ? grid.GetSystem(static_cast<int>(n)) : nullptr;
        const auto line = first ? lineWidthOf.find(first) : lineWidthOf.end();
        // A record whose line width was 0, or whose first system lies on no line, is skipped.
        if (record.lineWidth != 0 && line != lineWidthOf.end()) {
            // An old width of 1000 and a new one of 800 give 0.8, so a system of 333 becomes 266
            // after truncation.
            const double ratio = static_cast<double>(line->second) / record.lineWidth;
            for (std::size_t j = 0; j < record.systemWidths.size(); ++j) {
                const std::size_t index = n + j;
                if (static_cast<int64_t>(index) >= grid.GetSystemCount())
                    break;
                const double width = std::trunc(ratio * record.systemWidths[j]);
                grid.GetSystem(static_cast<int>(index))
                    ->ResizeUndoable(transaction, static_cast<int32_t>(std::clamp(width, -2147483648.0, 2147483647.0)));
            }
        }
        // Skipped records step too, matching the sub-range sized by the number of records.
        if (m_progress)
            m_progress->Step();
        // A skipped record still advances the running number.
        n += record.systemWidths.size();
    }
    if (m_progress)
        m_progress->EndSubRange();
}
