#pragma once
// The chord preview of the guitar-chord editor: the chord drawn by the
// guitar-chord drawer with the document's chord-symbol settings, or, with no
// chord, its own text. The last paint's string and row positions serve the
// Frets page's hit test.

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

class CGuitarChordChunk;

class CGuchCtrl final : public QWidget {
public:
    explicit CGuchCtrl(QWidget* parent = nullptr);

    // Shows the chord (null: the text) and repaints; the chord stays the caller's.
    void SetChord(const CGuitarChordChunk* chord);
    const CGuitarChordChunk* Chord() const { return m_chord; }
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    // The string and row under a point, clamped to the diagram; none before a paint.
    std::optional<std::pair<int, int>> HitTest(QPoint point) const;
    const std::vector<int>& StringXs() const { return m_stringXs; }
    const std::vector<int>& RowYs() const { return m_rowYs; }
    // Paints the chord into an image the size of the control (what the screen shows).
    QImage Render();

    // Mouse events over the control go to these, when set.
    std::function<void(QMouseEvent*)> onMousePress;
    std::function<void(QMouseEvent*)> onMouseMove;
    std::function<void(QMouseEvent*)> onMouseRelease;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return {200, 170}; }

private:
    void PaintChord(QPainter& painter);

    const CGuitarChordChunk* m_chord = nullptr;
    QString m_text;
    std::vector<int> m_stringXs;
    std::vector<int> m_rowYs;
};
