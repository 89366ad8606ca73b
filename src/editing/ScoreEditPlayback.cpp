// What playback asks of the score view's controller: the sounding note's item
// scrolled into view and drawn highlighted while it sounds.

#include <algorithm>

#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/Score.h"

bool CScoreEditController::ScrollToItem(const CChunkRect& item, const DeviceRect& visible)
{
    EnsureSynced();
    const auto* row = dynamic_cast<const CLineStaff*>(item.GetOwner());
    if (!row || !m_score || m_zoom <= 0)
        return false;
    const int page = m_painter->FindStaffRecord(row).first;
    if (page < 0)
        return false;
    const double scale = m_zoom / 100.0;
    const DevicePoint band = m_painter->GetStaffBandOrigin(row);
    const int left = static_cast<int>((int64_t{row->GetXStart()} + item.Left()) * scale);
    const int right = static_cast<int>((int64_t{row->GetXStart()} + item.Right()) * scale);
    const int top = band.y;
    const int bottom = band.y + m_painter->GetStaffHeight(row);
    const bool across = left >= visible.left && right <= visible.right;
    const bool down = top >= visible.top && bottom <= visible.bottom;
    // A note on another page makes that page the current one.
    if (page != m_pageIndex) {
        m_pageIndex = page;
        SyncPosition();
    }
    if (across && down)
        return false;
    const int width = visible.right - visible.left;
    const int height = visible.bottom - visible.top;
    // The note lands a quarter of the way in, so that the music ahead shows.
    const DevicePoint target{across ? visible.left : left - width / 4,
                             down ? visible.top : std::max(top - height / 4, 0)};
    if (m_scrollSink)
        m_scrollSink(target.x, target.y);
    return true;
}

void CScoreEditController::DrawItemHighlight(CChunkRect* item, bool on, bool)
{
    if (!item)
        return;
    if (on)
        item->Highlight();
    else
        item->Unhighlight();
    if (m_highlightSink)
        m_highlightSink(item, nullptr, on);
}
