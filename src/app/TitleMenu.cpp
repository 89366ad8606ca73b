/*
 * Puts a coloured, bold caption at the top of a popup menu. AddTitle wraps a small widget in a
 * menu action; the widget takes its size from MeasureTitle and passes its painting back to
 * DrawTitle, so text, font and colours stay in the menu.
 */
#include "app/TitleMenu.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QWidgetAction>

namespace {

// The title item's widget: drawn by its menu.
class CTitleItem final : public QWidget {
public:
    // The size is fixed once, from the title the menu holds at this moment. The menu pointer is
    // not owned; the widget belongs to an action that is a child of that menu.
    explicit CTitleItem(const CTitleMenu* menu) : QWidget(nullptr), m_menu(menu)
    {
        setFixedSize(menu->MeasureTitle());
        setObjectName("title");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_menu->DrawTitle(painter, rect());
    }

private:
    const CTitleMenu* m_menu;
};

int CheckMarkWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
}

} // namespace

CTitleMenu::CTitleMenu(QWidget* parent) : QMenu(parent)
{
    const QPalette palette = QApplication::palette();
    m_caption = palette.color(QPalette::Active, QPalette::Highlight);
    m_gradient = m_caption.lighter(160);
    m_text = palette.color(QPalette::Active, QPalette::HighlightedText);
}

QFont CTitleMenu::BoldFont() const
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    return bold;
}

void CTitleMenu::SetCaptionColours(QColor caption, QColor gradient, QColor text)
{
    m_caption = caption;
    m_gradient = gradient;
    m_text = text;
}

QSize CTitleMenu::MeasureTitle() const
{
    const QFontMetrics metrics(BoldFont());
    // The text starts 8 pixels after the check mark column, so the 10 leaves 2 pixels on its
    // right.
    return QSize(CheckMarkWidth() + metrics.horizontalAdvance(m_title) + 10, metrics.height() + 2);
}

void CTitleMenu::AddTitle(const QString& text)
{
    // The text must be stored before the item is created, because the item measures it in its
    // constructor.
    m_title = text;
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(new CTitleItem(this));
    // Disabled so that the caption cannot be chosen like a command.
    action->setEnabled(false);
    action->setData(0);
    // Inserting before the first action places the title on top; with an empty menu the null
    // pointer appends it.
    insertAction(actions().isEmpty() ? nullptr : actions().front(), action);
}

void CTitleMenu::DrawTitle(QPainter& painter, const QRect& rect) const
{
    const QRect fill = rect.adjusted(0, 0, -1, -1);
    // Equal colours mean a flat caption, so no gradient is built.
    if (m_caption != m_gradient) {
        QLinearGradient gradient(fill.topLeft(), fill.topRight());
        gradient.setColorAt(0, m_caption);
        gradient.setColorAt(1, m_gradient);
        painter.fillRect(fill, gradient);
    } else {
        painter.fillRect(fill, m_caption);
    }
    painter.setFont(BoldFont());
    painter.setPen(m_text);
    painter.drawText(rect.adjusted(CheckMarkWidth() + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     m_title);
}
