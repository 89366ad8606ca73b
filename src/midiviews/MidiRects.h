#pragma once
// Hit and draw rectangles of the time-based MIDI views: one measure
// rectangle per row and laid-out bar (document space: ticks and row units),
// holding item rectangles relative to it, one per event piece. The pieces of
// a note that crosses bar lines are chained.

#include <memory>
#include <vector>

#include <QColor>
#include <QRect>

class QPainter;
class CMidiMeasure;
class CMidiTrackEvent;
class CMidiViewBase;
class CMidiMeasureRect;

// Pixels of a scaled value, truncated; a product a rounding error short of a
// whole pixel (480 x 0.175) counts as that pixel.
inline int ScaledPixel(double value)
{
    return static_cast<int>(value + (value >= 0 ? 1e-9 : -1e-9));
}

// Edge codes: bit 1 left, 2 top, 4 right, 8 bottom; 15 inside (also 5 and 10).
int RectEdgeCode(const QRect& rect, int x, int y, int tolerance);
// The edge code of a rectangle in ticks and row units at the two scales.
int HitTestScaled(const QRect& rect, int x, int y, int tolerance, double timeScale, double rowScale);
// The cursor shape for an edge code.
Qt::CursorShape CursorForEdgeCode(int code);

// A plain rectangle with inclusive-exclusive sides as the views count them.
struct CMidiBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    QRect ToQRect() const { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }
};

class CMidiRect {
public:
    explicit CMidiRect(CMidiTrackEvent* event, int left = 0, int top = 0, int right = 0, int bottom = 0);
    virtual ~CMidiRect();
    CMidiRect(const CMidiRect&) = delete;
    CMidiRect& operator=(const CMidiRect&) = delete;

    CMidiTrackEvent* GetEvent() const { return m_event; }
    CMidiMeasureRect* GetMeasureRect() const { return m_owner; }
    void SetMeasureRect(CMidiMeasureRect* owner) { m_owner = owner; }
    CMidiRect* GetPrevious() const { return m_previous; }
    CMidiRect* GetNext() const { return m_next; }
    void SetPrevious(CMidiRect* piece);
    void SetNext(CMidiRect* piece);
    // Counts on (+1) or off (-1) along the whole chain, never below 0.
    void SetHighlight(bool on);
    int GetHighlightCount() const { return m_highlight; }

    // Each side times its scale, relative to the measure rectangle.
    CMidiBox ScaleRect(double timeScale, double rowScale) const;
    // The union of all pieces in ticks and row units (absolute).
    CMidiBox GetDocRect() const;
    // x, y: document pixels. Continuing edges give 15.
    int HitTestEdges(int x, int y, int tolerance, double timeScale, double rowScale) const;
    // Whether the point (document pixels) lies on the item.
    virtual bool HitTest(int x, int y, double timeScale, double rowScale) const;
    // Painter origin at the measure rectangle's scaled top-left.
    virtual void Draw(QPainter& painter, double timeScale, double rowScale, int frameFlag) const;

    int left, top, right, bottom;
    QColor fillColour{255, 0, 0};
    QColor highlightColour{0, 255, 0};
    QColor frameColour{255, 0, 0};

protected:
    QColor CurrentColour() const;
    // The measure rectangle's scaled left and top (0, 0 without one).
    QPoint OwnerOrigin(double timeScale, double rowScale) const;

private:
    CMidiTrackEvent* m_event;
    CMidiMeasureRect* m_owner = nullptr;
    CMidiRect* m_previous = nullptr;
    CMidiRect* m_next = nullptr;
    int m_highlight = 0;
};

// A program change: a downward triangle at the item's left time.
class CMidiPChRect : public CMidiRect {
public:
    using CMidiRect::CMidiRect;
    bool HitTest(int x, int y, double timeScale, double rowScale) const override;
    // Document pixels.
    QRect GetBounds(double timeScale, double rowScale) const;
    void Draw(QPainter& painter, double timeScale, double rowScale, int frameFlag) const override;
};

class CMidiMeasureRect {
public:
    CMidiMeasureRect(CMidiMeasure* measure, CMidiViewBase* view, int left, int top, int right, int bottom);
    virtual ~CMidiMeasureRect();
    CMidiMeasureRect(const CMidiMeasureRect&) = delete;
    CMidiMeasureRect& operator=(const CMidiMeasureRect&) = delete;

    CMidiMeasure* GetMeasure() const { return m_measure; }
    CMidiViewBase* GetView() const { return m_view; }
    const std::vector<std::unique_ptr<CMidiRect>>& GetItems() const { return m_items; }
    // Takes the item; its event learns its rectangle in this view.
    CMidiRect* AddItem(std::unique_ptr<CMidiRect> item);
    void Clear();
    // The point (document pixels) lies in the scaled rectangle.
    bool Contains(int x, int y, double timeScale, double rowScale) const;
    CMidiRect* FindItemAt(int x, int y, double timeScale, double rowScale) const;
    // Painter in document pixels of the data area.
    virtual void Draw(QPainter& painter, double timeScale, double rowScale) const;
    void DrawEmptySign(QPainter& painter, double timeScale, double rowScale) const;

    int left, top, right, bottom;
    int frameFlag = 0;

private:
    CMidiMeasure* m_measure;
    CMidiViewBase* m_view;
    std::vector<std::unique_ptr<CMidiRect>> m_items;
};
