#pragma once
// The coordinate model of the scrolling views: a canvas larger than the
// window scrolled through bars whose positions are scaled so that canvases
// beyond 32760 pixels still scroll, two fixed bands (rulers) kept out of the
// scrolled area, and the zoom with its clamps and calibration.

#include <cstdint>

class IPropertiesOwner;

// Scroll codes of one axis (as the scroll messages give them); 0xFF: none.
enum ScrollCode : int {
    kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4,
    kThumbTrack = 5, kTop = 6, kBottom = 7, kEndScroll = 8, kNoScroll = 0xFF,
};

struct ScrollAxis {
    int32_t total = 0;     // canvas extent
    int32_t range = 0;     // total - visible, at least 0
    int32_t page = 0;      // visible extent
    int32_t line = 0;      // line step
    int32_t maximum = 0;   // range / unit
    int32_t unit = 1;
    int32_t position = 0;  // in bar units
};

class CScrollState {
public:
    // Bands: the top band's height and the left band's width (rulers).
    void SetBands(int top, int left) { m_topBand = top; m_leftBand = left; }
    int TopBand() const { return m_topBand; }
    int LeftBand() const { return m_leftBand; }
    // Lays out both axes for a canvas in a client area, keeping the scroll
    // position in canvas pixels.
    void SetScrollSizes(int clientWidth, int clientHeight, int32_t width, int32_t height, int32_t lineX,
                        int32_t lineY);
    // Scroll position in canvas pixels.
    int32_t X() const { return m_x.position * m_x.unit; }
    int32_t Y() const { return m_y.position * m_y.unit; }
    // The largest canvas position each axis scrolls to.
    int32_t LimitX() const { return m_x.maximum * m_x.unit; }
    int32_t LimitY() const { return m_y.maximum * m_y.unit; }
    // Low byte horizontal code, high byte vertical; position in bar units.
    // True when the position changed.
    bool OnScroll(int code, int32_t position);
    bool ScrollBy(int64_t dx, int64_t dy);
    bool ScrollToPosition(int32_t x, int32_t y);
    const ScrollAxis& Horizontal() const { return m_x; }
    const ScrollAxis& Vertical() const { return m_y; }

private:
    static int32_t Target(const ScrollAxis& axis, int code, int32_t position);

    ScrollAxis m_x;
    ScrollAxis m_y;
    int m_topBand = 0;
    int m_leftBand = 0;
};

constexpr double kMinZoom = 0.2160763888888889;
constexpr double kMaxZoom = 14.11111111111111;
constexpr double kZoomStep = 1.189207115002721;
double ClampZoom(double zoom);
// Setting 49 x 0.291 x 72 (inches, setting 48 = 0) or x 28.35 (cm, 1); else 0.
double GetZoomPercentFactor(const IPropertiesOwner* preferences);
// The percentage of zoom command 40270-40283, 0 for others.
int ZoomCommandPercent(int id);
// Whether a zoom command is enabled at the calibration factor.
bool IsZoomCommandEnabled(int id, double factor);
// Ruler unit in device pixels: zoom x 3600 / 100 (cm), x 9144 / 100 (inches), else 1.
double RulerUnit(const IPropertiesOwner* preferences, double zoom);
