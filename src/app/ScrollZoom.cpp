/*
 * Keeps the scroll position of a canvas larger than its window and works out the zoom limits and
 * menu states. Positions are stored in bar units, and multiplying by an axis's unit gives canvas
 * pixels. A scroll code is first turned into a target pixel position, and wheel-like or absolute
 * moves join it in ScrollBy, which clamps and stores the result. SetScrollSizes has to run before
 * scrolling has any effect, since a fresh axis has a maximum of 0.
 */
#include "app/ScrollZoom.h"

#include <algorithm>
#include <limits>

#include "settings/PropertiesOwner.h"
#include "platform/Saturate.h"

namespace {

constexpr int32_t kBarLimit = 32760;
constexpr int kPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400, 800, 1600};

// Picks the smallest simple divisor that brings the range under the bar limit. A canvas of 100000
// with 1000 visible has a range of 99000; 99000 / 32760 + 1 gives unit 4 and maximum 24750.
void LayOut(ScrollAxis& axis, int32_t total, int32_t visible, int32_t line)
{
    axis.total = total;
    axis.line = line;
    axis.range = std::max<int32_t>(0, ClampToInt32(int64_t{total} - visible));
    axis.page = std::max<int32_t>(0, visible);
    axis.unit = axis.range > kBarLimit ? axis.range / kBarLimit + 1 : 1;
    axis.maximum = axis.range / axis.unit;
}

} // namespace

void CScrollState::SetScrollSizes(int clientWidth, int clientHeight, int32_t width, int32_t height, int32_t lineX,
                                  int32_t lineY)
{
    // The pixel positions must be read before LayOut replaces the units, or the old bar positions
    // would be multiplied by the new units.
    const int32_t oldX = X();
    const int32_t oldY = Y();
    LayOut(m_x, width, clientWidth - m_leftBand, lineX);
    LayOut(m_y, height, clientHeight - m_topBand, lineY);
    m_x.position = std::clamp(oldX / m_x.unit, 0, m_x.maximum);
    m_y.position = std::clamp(oldY / m_y.unit, 0, m_y.maximum);
}

// Steps are scaled by the unit and computed in 64 bits, then clamped. Top and bottom may overshoot
// because ScrollBy limits them; codes without a case keep the position.
int32_t CScrollState::Target(const ScrollAxis& axis, int code, int32_t position)
{
    const int64_t x = int64_t{axis.position} * axis.unit;
    switch (code) {
    case kLineUp: return ClampToInt32(x - int64_t{axis.unit} * axis.line);
    case kLineDown: return ClampToInt32(x + int64_t{axis.unit} * axis.line);
    case kPageUp: return ClampToInt32(x - int64_t{axis.unit} * axis.page);
    case kPageDown: return ClampToInt32(x + int64_t{axis.unit} * axis.page);
    case kThumbTrack: return ClampToInt32(int64_t{axis.unit} * position);
    case kTop: return 0;
    case kBottom: return std::numeric_limits<int32_t>::max();
    default: return ClampToInt32(x);
    }
}

bool CScrollState::OnScroll(int code, int32_t position)
{
    // Code 0xFF01 moves one line right and leaves the vertical axis alone. An idle axis needs
    // 0xFF, because 0 means line up.
    const int32_t x = Target(m_x, code & 0xFF, position);
    const int32_t y = Target(m_y, (code >> 8) & 0xFF, position);
    return ScrollBy(int64_t{x} - X(), int64_t{y} - Y());
}

bool CScrollState::ScrollBy(int64_t dx, int64_t dy)
{
    if (m_x.maximum <= 0)
        dx = 0;
    if (m_y.maximum <= 0)
        dy = 0;
    const int32_t x = ClampToInt32(std::clamp<int64_t>(X() + dx, 0, LimitX()));
    const int32_t y = ClampToInt32(std::clamp<int64_t>(Y() + dy, 0, LimitY()));
    if (x == X() && y == Y())
        return false;
    m_x.position = x / m_x.unit;
    m_y.position = y / m_y.unit;
    return true;
}

bool CScrollState::ScrollToPosition(int32_t x, int32_t y)
{
    return ScrollBy(int64_t{x} - X(), int64_t{y} - Y());
}

double ClampZoom(double zoom)
{
    // Written as a negation so that NaN, which fails every comparison, also ends at the minimum.
    if (!(zoom >= kMinZoom))
        return kMinZoom;
    return std::min(zoom, kMaxZoom);
}

double GetZoomPercentFactor(const IPropertiesOwner* preferences)
{
    const int32_t units = preferences ? preferences->GetPrefInt(48) : 0;
    const double length = preferences ? preferences->GetPrefDouble(49) : 4.3;
    if (units == 0)
        return length * 0.291 * 72;
    if (units == 1)
        return length * 0.291 * 28.346456692913385;
    return 0;
}

int ZoomCommandPercent(int id)
{
    return id >= 40270 && id <= 40283 ? kPercents[id - 40270] : 0;
}

bool IsZoomCommandEnabled(int id, double factor)
{
    if (id > 40283)
        return true;
    // The percentages ascend, so counting those out of reach moves each end inward. With factor
    // 90.09 the limits are about 19.5 and 1271: five entries drop out below, leaving 20 percent
    // (40275) as the lowest, and 1600 drops out above, leaving 800 (40282). Command 40279, 100
    // percent, stays enabled regardless.
    int lowest = 40270;
    for (int n = 0; n < 9; ++n)
        lowest += kPercents[n] < factor * kMinZoom;
    int highest = 40283;
    for (int n = 10; n < 14; ++n)
        highest -= kPercents[n] > factor * kMaxZoom;
    return id == 40279 || (id >= lowest && id <= highest);
}

double RulerUnit(const IPropertiesOwner* preferences, double zoom)
{
    const int32_t units = preferences ? preferences->GetPrefInt(48) : 0;
    if (units == 1)
        return zoom * 3600 / 100;
    if (units == 0)
        return zoom * 9144 / 100;
    return 1;
}
