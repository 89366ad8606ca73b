#pragma once
// What a view ruler takes from the editing controller: markers by id at a
// position in score units from the page origin.

#include <cstdint>

class IRulerMarkers {
public:
    virtual void ClearMarkers() = 0;
    virtual void AddMarker(int position, int id, bool side, bool bar, uint32_t fill, uint32_t shadow,
                           uint32_t highlight) = 0;
    virtual void AddDefaultMarker(int position, int id, bool side, bool bar) = 0;

protected:
    ~IRulerMarkers() = default;
};
