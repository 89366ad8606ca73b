#pragma once
// The insertion marker: a ghost note that follows the mouse while an
// insertion tool is active. It draws by exclusive-or, so drawing a mark
// again at the same place erases it; the owner erases the old mark and
// draws the new one on every mouse move, and sets a skip count after the
// screen was repainted so that the next erase is left out.

#include <array>
#include <cstdint>

class CScorePainter;
class IDeviceContext;

class CInsertionMarker {
public:
    struct Mark {
        int y = 0; // device
        int x = 0; // layout
    };

    // Skip counts 1 and 0, disabled.
    void Init(CScorePainter* painter);
    void Enable(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    void SetMark(int index, int x, int y);
    const Mark& GetMark(int index) const { return m_marks[index & 1]; }
    void SetSkip(int index, int count) { m_skip[index & 1] = count; }
    int GetSkip(int index) const { return m_skip[index & 1]; }
    // The position word the second mark last computed.
    int32_t LastPosition() const { return m_lastPosition; }

    // x0 is added to the mark's x.
    void DrawFirst(int x0, const void* staffObject, bool snapToLines);
    void DrawSecond(int x0, const void* staffObject, bool snapToLines);
    // The same, between BeginDrawing and EndDrawing on the device.
    void DrawBoth(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines);
    void DrawFirstOnly(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines);
    void DrawSecondOnly(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines);

private:
    // Answers the position drawn at, or 0 when nothing was drawn.
    int32_t DrawMark(int index, int x0, const void* staffObject, bool snapToLines);

    CScorePainter* m_painter = nullptr;
    std::array<Mark, 2> m_marks{};
    std::array<int, 2> m_skip{1, 0};
    int32_t m_lastPosition = 0;
    bool m_enabled = false;
};
