#pragma once
// The two 20-pixel ruler bands of the score view: a scale in the user's
// display units from the current page's origin, the page's extent and the
// markers the editing controller places.

#include <cstdint>
#include <vector>

#include "editing/RulerMarkers.h"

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

class CViewRuler final : public IRulerMarkers {
public:
    static constexpr int kThickness = 20;

    explicit CViewRuler(bool vertical) : m_vertical(vertical) {}

    void AddMarker(int position, int id, bool side, bool bar, uint32_t fill, uint32_t shadow,
                   uint32_t highlight) override;
    void AddDefaultMarker(int position, int id, bool side, bool bar) override;
    void ClearMarkers() override { m_markers.clear(); }
    const std::vector<RulerMarker>& Markers() const { return m_markers; }
    bool IsVertical() const { return m_vertical; }

    // Where the band lies on the canvas: scroll position and page origin in
    // canvas pixels along the ruler, and the zoom.
    struct Placement {
        int scroll = 0;
        int pageOrigin = 0;
        double zoom = 100;
    };
    // A press at (x, y) in the band picks the last marker of the pressed half
    // within 5 pixels; true when one was picked.
    bool BeginDrag(int x, int y, const Placement& at);
    // Moves the picked marker to a coordinate along the band (never below 0).
    void Drag(int coordinate, const Placement& at);
    // Ends the drag; the marker's id and final position when one was dragged.
    bool EndDrag(int& id, int& position);
    int DraggedId() const { return m_dragId; }

    // Draws the band of `length` pixels: page from pageStart to pageEnd, the
    // scale, the markers, then the corner square.
    void Draw(QPainter& painter, int length, double unit, int scroll, int pageOrigin, int pageLength,
              double zoom) const;

private:
    static int ToScore(int coordinate, const Placement& at);

    bool m_vertical;
    std::vector<RulerMarker> m_markers;
    int m_dragId = 0;
};
