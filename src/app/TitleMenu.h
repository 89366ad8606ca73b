#pragma once
// A pop-up menu headed by a title item in the caption colours, filled with
// a gradient from the caption colour to its gradient colour when they differ.

#include <QColor>
#include <QMenu>

class CTitleMenu final : public QMenu {
public:
    explicit CTitleMenu(QWidget* parent = nullptr);
    // Puts the title item (disabled, id 0) at the top of the menu.
    void AddTitle(const QString& text);
    const QString& Title() const { return m_title; }
    // The title's width and height: check-mark width + text width + 10, text height + 2.
    QSize MeasureTitle() const;
    void SetCaptionColours(QColor caption, QColor gradient, QColor text);
    // Paints the title item into a rectangle of its size.
    void DrawTitle(QPainter& painter, const QRect& rect) const;
    QFont BoldFont() const;

private:
    QString m_title;
    QColor m_caption;
    QColor m_gradient;
    QColor m_text;
};
