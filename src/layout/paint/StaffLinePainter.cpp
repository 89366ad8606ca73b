// A measure's staff lines on its line staff.

#include <algorithm>

#include "layout/ScorePainter.h"
#include "layout/paint/RowPaint.h"
#include "score/Measure.h"
#include "score/System.h"

namespace {

// With this flag set, the selection, the highlight and the duration warning are all left out.
constexpr uint32_t kNoHighlight = 0x80;
constexpr int kMaxStaffLines = 32;

} // namespace

void PaintStaffLines(CScorePainter& painter, const CMeasure& measure, uint32_t flags)
{
    const bool plain = (flags & kNoHighlight) != 0;
    const bool warn = !plain && measure.ShowsDurationWarning();
    const bool highlight = !plain && (measure.IsSelected() || measure.IsHighlighted());
    // The line count is held to 0 to 32, so -1 draws no lines and 40 draws 32. Only the low 16
    // bits of the line base go into the position word, which keeps a negative base from spilling
    // into the kPosOwnStaff bits.
    painter.DrawStaffLines(std::clamp(measure.GetLineCount(), 0, kMaxStaffLines),
                           kPosOwnStaff | (measure.GetLineBase() & 0xFFFF), measure.GetHiddenLineMask(),
                           measure.GetScaledSystemWidth(), measure.IsRepeatLast(), highlight, warn, false);
    const CSystem* system = measure.GetSystem();
    if (system && system->GetMultiRest() > 1)
        painter.DrawMultiRest(measure.GetContentLeft() + measure.GetContentWidth() / 2, system->GetMultiRest());
}
