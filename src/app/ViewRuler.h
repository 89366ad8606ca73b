#pragma once
// The two 20-pixel ruler bands of the score view: a scale in the user's
// display units from the current page's origin, the page's extent and the
// markers the editing controller places.

#include <cstdint>
#include <vector>

class QPainter;

struct RulerMarker {
    bool side = false; // outer half of the band
    bool bar = false;  // vertical ruler: a small bar instead of a pointer
    uint32_t highlight = 0, shadow = 0, fill = 0;
    int id = 0;
    int position = 0; // score units from the page origin, never negative
};

// Where the scale's labels go (device pixels along the ruler, after the
// corner square) and whether the half and quarter ticks are drawn.
struct RulerScale {
    double unit = 1;      // pixels per display unit
    double labelStep = 1; // smallest multiple of unit of at least 30 pixels
    bool ticks = false;
    std::vector<double> labels;
    std::vector<int> values;
};
// scroll: scroll position, origin: page origin (canvas pixels), end: visible length.
RulerScale ComputeRulerScale(double unit, int scroll, int origin, int end);

class CViewRuler {
public:
    static constexpr int kThickness = 20;

    explicit CViewRuler(bool vertical) : m_vertical(vertical) {}

    void AddMarker(int position, int id, bool side, bool bar, uint32_t fill, uint32_t shadow, uint32_t highlight);
    void AddDefaultMarker(int position, int id, bool side, bool bar);
    void ClearMarkers() { m_markers.clear(); }
    const std::vector<RulerMarker>& Markers() const { return m_markers; }
    bool IsVertical() const { return m_vertical; }

    // Draws the band of `length` pixels: page from pageStart to pageEnd, the
    // scale, the markers, then the corner square.
    void Draw(QPainter& painter, int length, double unit, int scroll, int pageOrigin, int pageLength,
              double zoom) const;

private:
    bool m_vertical;
    std::vector<RulerMarker> m_markers;
};
