#include "dialogs/palettes/ui/PaletteBitmaps.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStringList>

#include "dialogs/palettes/PaletteLayout.h"
#include "layout/MusicGlyphShapes.h"

extern "C" const unsigned char melvora_palette_buttons[];
extern "C" const std::size_t melvora_palette_buttons_size;

namespace {

struct Entry {
    QString recipe;
    QSize size;
    int states = 4;
};

// The bases the table names; the state is the id's offset from its base.
const std::map<int, Entry>& Table()
{
    static const std::map<int, Entry> table = [] {
        std::map<int, Entry> result;
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(melvora_palette_buttons),
                                               static_cast<qsizetype>(melvora_palette_buttons_size));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() != 2)
                continue;
            bool ok = false;
            const int base = fields[0].toInt(&ok);
            if (ok)
                result[base] = {fields[1], QSize(23, 23), 4};
        }
        // Sizes: the cell of the box a button sits in.
        using namespace palette_layout;
        for (int p = 0; p < kPaletteCount; ++p) {
            const Palette& palette = GetPalette(p);
            const QSize cell(palette.cellWidth, palette.cellHeight);
            for (const Button& button : palette.buttons) {
                if (auto it = result.find(button.base); it != result.end())
                    it->second.size = cell;
                if (const Flyout* flyout = GetFlyout(button.flyout))
                    for (const Button& inner : flyout->buttons)
                        if (auto it = result.find(inner.base); it != result.end())
                            it->second.size = cell;
            }
            // Rehearsal letters share their numbers' cells.
            for (int k = 0; k < 10; ++k)
                if (auto it = result.find(RehearsalBase(16536 + k, true)); it != result.end())
                    it->second.size = QSize(23, 23);
        }
        const auto set = [&result](int base, QSize size, int states) {
            if (auto it = result.find(base); it != result.end()) {
                it->second.size = size;
                it->second.states = states;
            }
        };
        set(kPlaceHolderBitmap, QSize(23, 36), 1);
        set(kFlyoutMarker, QSize(10, 10), 1);
        set(652, QSize(29, 24), 4);
        set(656, QSize(31, 24), 4);
        set(660, QSize(31, 24), 4);
        set(664, QSize(29, 24), 4);
        set(668, QSize(120, 16), 2);
        set(670, QSize(15, 16), 3);
        return result;
    }();
    return table;
}

std::optional<std::pair<const Entry*, int>> Find(int id)
{
    const auto& table = Table();
    auto it = table.upper_bound(id);
    if (it == table.begin())
        return std::nullopt;
    --it;
    const int state = id - it->first;
    if (state >= it->second.states)
        return std::nullopt;
    return std::pair<const Entry*, int>{&it->second, state};
}

QPainterPath Glyph(int index)
{
    const auto glyphs = CMusicGlyphShapes::Installed();
    const MusicGlyphShape* shape = glyphs ? glyphs->Shape(index) : nullptr;
    return shape ? shape->path : QPainterPath();
}

// A note of head `head` with a stem and `flags` flags, in staff spaces.
QPainterPath Note(int head, int flags)
{
    QPainterPath path = Glyph(head);
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return path;
    const double right = box.right(), middle = box.center().y();
    QPainterPath stem;
    stem.addRect(QRectF(right - 0.13, middle - 3.3, 0.13, 3.3));
    path = path.united(stem);
    if (flags > 0) {
        QPainterPath flag = Glyph(14 + flags - 1);
        const QRectF fb = flag.boundingRect();
        flag.translate(right - 0.13 - fb.left(), middle - 3.3 - fb.top());
        path.addPath(flag);
    }
    return path;
}

// Fills a path fitted into the box, at most `space` pixels per staff space.
void FillFitted(QPainter& painter, QPainterPath path, const QRectF& box, double space)
{
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty())
        return;
    const double scale = std::min({box.width() / bounds.width(), box.height() / bounds.height(), space});
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    painter.fillPath(transform.map(path), painter.pen().color());
}

void Words(QPainter& painter, const QRectF& box, const QString& text, bool italic, bool bold, double size)
{
    QFont font(italic ? QStringLiteral("Times New Roman") : QStringLiteral("Arial"));
    font.setItalic(italic);
    font.setBold(bold);
    font.setPixelSize(std::max(6, static_cast<int>(size)));
    QFontMetricsF metrics(font);
    while (font.pixelSize() > 6 && metrics.horizontalAdvance(text) > box.width()) {
        font.setPixelSize(font.pixelSize() - 1);
        metrics = QFontMetricsF(font);
    }
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, text);
}

void StaffLines(QPainter& painter, const QRectF& box, double gap)
{
    const double top = box.center().y() - 2 * gap;
    for (int n = 0; n < 5; ++n)
        painter.drawLine(QPointF(box.left(), top + n * gap), QPointF(box.right(), top + n * gap));
}

void Art(QPainter& painter, const QStringList& args, const QRectF& box)
{
    const QString& name = args.value(1);
    const QColor ink = painter.pen().color();
    const double h = box.height(), w = box.width();
    const double space = std::min(h, w) / 5.0;
    QPen thin(ink, 1.0);
    painter.setPen(thin);
    if (name == QLatin1String("cluster")) {
        QPainterPath path;
        for (int n = 0; n < 3; ++n) {
            QPainterPath head = Glyph(13);
            head.translate(n % 2 ? 1.2 : 0, -n * 1.0);
            path.addPath(head);
        }
        FillFitted(painter, path, box, space);
    } else if (name == QLatin1String("beam")) {
        const double x1 = box.left() + w * 0.3, x2 = box.left() + w * 0.75, y = box.top() + h * 0.2;
        for (double x : {x1, x2}) {
            painter.drawLine(QPointF(x, y), QPointF(x, box.bottom() - h * 0.25));
            painter.drawEllipse(QPointF(x - 2, box.bottom() - h * 0.22), 2.4, 1.8);
        }
        painter.fillRect(QRectF(x1, y, x2 - x1, 2.2), ink);
        const QString& side = args.value(2);
        const double hook = w * 0.15;
        if (side == QLatin1String("right"))
            painter.fillRect(QRectF(x2 - hook, y + 3.5, hook, 2), ink);
        else if (side == QLatin1String("left"))
            painter.fillRect(QRectF(x1, y + 3.5, hook, 2), ink);
        else
            painter.fillRect(QRectF(x1, y + 3.5, x2 - x1, 2), ink);
    } else if (name == QLatin1String("grace")) {
        QPainterPath note = Note(13, 1);
        FillFitted(painter, note, box.adjusted(w * 0.15, h * 0.15, -w * 0.15, -h * 0.15), space * 0.7);
        painter.drawLine(QPointF(box.left() + w * 0.3, box.center().y()), QPointF(box.right() - w * 0.25, box.top() + h * 0.25));
    } else if (name == QLatin1String("dot")) {
        QPainterPath path = Note(13, 0);
        const QRectF b = path.boundingRect();
        for (int n = 0; n < args.value(2).toInt(); ++n) {
            QPainterPath dot = Glyph(52);
            dot.translate(b.right() + 0.5 + n * 0.7 - dot.boundingRect().left(), b.bottom() - 0.5 - dot.boundingRect().center().y());
            path.addPath(dot);
        }
        FillFitted(painter, path, box, space);
    } else if (name == QLatin1String("tie") || name == QLatin1String("legato")) {
        const int count = name == QLatin1String("tie") ? args.value(2).toInt() : 1;
        for (int n = 0; n < count; ++n) {
            QPainterPath arc;
            const double y = box.center().y() + (n - (count - 1) / 2.0) * 5;
            arc.moveTo(box.left() + 2, y);
            arc.cubicTo(box.left() + w * 0.3, y + 5, box.right() - w * 0.3, y + 5, box.right() - 2, y);
            arc.cubicTo(box.right() - w * 0.3, y + 3.5, box.left() + w * 0.3, y + 3.5, box.left() + 2, y);
            painter.fillPath(arc, ink);
        }
    } else if (name == QLatin1String("tremolo")) {
        const int n = args.value(2).toInt();
        const double x = box.center().x();
        painter.drawLine(QPointF(x, box.top() + 1), QPointF(x, box.bottom() - 1));
        const int strokes = n > 4 ? n - 4 : n;
        for (int k = 0; k < strokes; ++k) {
            const double y = box.top() + h * 0.3 + k * 3.2;
            QPainterPath stroke;
            stroke.moveTo(x - 4, y + 2);
            stroke.lineTo(x + 4, y - 1);
            stroke.lineTo(x + 4, y + 0.6);
            stroke.lineTo(x - 4, y + 3.6);
            painter.fillPath(stroke, ink);
        }
        if (n > 4)
            painter.drawLine(QPointF(box.left() + 2, box.bottom() - 2), QPointF(box.right() - 2, box.bottom() - 2));
    } else if (name == QLatin1String("arpeggio") || name == QLatin1String("gliss")) {
        QPainterPath wave;
        const bool down = name == QLatin1String("arpeggio");
        const QPointF from = down ? QPointF(box.center().x(), box.top() + 1) : QPointF(box.left() + 2, box.bottom() - 3);
        const QPointF to = down ? QPointF(box.center().x(), box.bottom() - 1) : QPointF(box.right() - 2, box.top() + 3);
        const QPointF step = (to - from) / 8.0;
        const QPointF normal(-step.y() / std::hypot(step.x(), step.y()) * 2, step.x() / std::hypot(step.x(), step.y()) * 2);
        wave.moveTo(from);
        for (int k = 1; k <= 8; ++k)
            wave.lineTo(from + step * k + (k % 2 ? normal : -normal));
        painter.drawPath(wave);
    } else if (name == QLatin1String("tuplet")) {
        const int n = args.value(2).toInt();
        const double y = box.top() + h * 0.35;
        painter.drawLine(QPointF(box.left() + 2, y + 3), QPointF(box.left() + 2, y));
        painter.drawLine(QPointF(box.left() + 2, y), QPointF(box.right() - 2, y));
        painter.drawLine(QPointF(box.right() - 2, y), QPointF(box.right() - 2, y + 3));
        Words(painter, QRectF(box.left(), y - 1, w, h * 0.6), n ? QString::number(n) : QStringLiteral("n:m"), true, true, h * 0.5);
    } else if (name == QLatin1String("multirest")) {
        painter.fillRect(QRectF(box.left() + 3, box.center().y() + 1, w - 6, 3.5), ink);
        painter.drawLine(QPointF(box.left() + 3, box.center().y() - 1), QPointF(box.left() + 3, box.center().y() + 6));
        painter.drawLine(QPointF(box.right() - 3, box.center().y() - 1), QPointF(box.right() - 3, box.center().y() + 6));
        Words(painter, QRectF(box.left(), box.top(), w, h * 0.5), QStringLiteral("n"), true, true, h * 0.45);
    } else if (name == QLatin1String("clef")) {
        QPainterPath clef = Glyph(args.value(2).toInt());
        const QString mark = args.value(3);
        if (mark == QLatin1String("8a") || mark == QLatin1String("8b")) {
            FillFitted(painter, clef, box.adjusted(0, mark == QLatin1String("8a") ? h * 0.2 : 0, 0, mark == QLatin1String("8b") ? -h * 0.2 : 0), space);
            Words(painter, mark == QLatin1String("8a") ? QRectF(box.left(), box.top(), w, h * 0.25) : QRectF(box.left(), box.bottom() - h * 0.25, w, h * 0.25),
                  QStringLiteral("8"), true, true, h * 0.25);
        } else {
            // The C clef on another line: a short staff shows where.
            StaffLines(painter, box.adjusted(1, 0, -1, 0), h / 9.0);
            FillFitted(painter, clef, box.translated(0, mark.toInt() * h / 9.0).adjusted(2, h * 0.28, -2, -h * 0.28), space);
        }
    } else if (name == QLatin1String("time")) {
        const QString top = args.value(2), bottom = args.value(3);
        if (bottom == QLatin1String("0")) {
            FillFitted(painter, Glyph(top == QLatin1String("4") ? 41 : 42), box, space);
        } else if (top == QLatin1String("n")) {
            Words(painter, QRectF(box.left(), box.top() + 2, w, h / 2 - 2), QStringLiteral("n"), false, true, h * 0.4);
            Words(painter, QRectF(box.left(), box.center().y(), w, h / 2 - 2), QStringLiteral("m"), false, true, h * 0.4);
        } else {
            QPainterPath numbers = Glyph(top.toInt());
            QPainterPath lower = Glyph(bottom.toInt());
            const QRectF tb = numbers.boundingRect(), lb = lower.boundingRect();
            lower.translate(tb.center().x() - lb.center().x(), tb.bottom() + 0.15 - lb.top());
            numbers.addPath(lower);
            FillFitted(painter, numbers, box, space * 1.2);
        }
    } else if (name == QLatin1String("key")) {
        const int count = args.value(2).toInt();
        const double gap = h / 9.0;
        StaffLines(painter, box, gap);
        const bool sharps = count > 0;
        static const int kSharpSteps[] = {8, 5, 9, 6, 3, 7, 4};
        static const int kFlatSteps[] = {4, 7, 3, 6, 2, 5, 1};
        const int n = std::abs(count);
        const double top = box.center().y() - 2 * gap;
        for (int k = 0; k < n; ++k) {
            QPainterPath sign = Glyph(sharps ? 31 : 35);
            const double step = sharps ? kSharpSteps[k] : kFlatSteps[k];
            // Steps count from the bottom line up in half spaces.
            const double y = top + 4 * gap - (step - 1) * gap / 2;
            const QRectF b = sign.boundingRect();
            const double scale = gap * 0.9;
            QTransform t;
            t.translate(box.left() + 1 + k * (w - 2) / 7.0, y);
            t.scale(scale, scale);
            t.translate(-b.left(), sharps ? -b.center().y() : -(b.bottom() - 0.5));
            painter.fillPath(t.map(sign), ink);
        }
    } else if (name == QLatin1String("bar")) {
        const QString& kind = args.value(2);
        const double gap = h / 9.0;
        StaffLines(painter, box, gap);
        const double top = box.center().y() - 2 * gap, bottom = box.center().y() + 2 * gap, cx = box.center().x();
        const auto line = [&](double x, double width) { painter.fillRect(QRectF(x, top, width, bottom - top), ink); };
        const auto dots = [&](double x) {
            painter.setBrush(ink);
            painter.drawEllipse(QPointF(x, box.center().y() - gap / 2), 1.3, 1.3);
            painter.drawEllipse(QPointF(x, box.center().y() + gap / 2), 1.3, 1.3);
            painter.setBrush(Qt::NoBrush);
        };
        if (kind == QLatin1String("single")) {
            line(cx, 1);
        } else if (kind == QLatin1String("double")) {
            line(cx - 2, 1);
            line(cx + 1, 1);
        } else if (kind == QLatin1String("end")) {
            line(cx - 3, 1);
            line(cx, 3);
        } else if (kind == QLatin1String("left")) {
            line(cx - 5, 3);
            line(cx - 1, 1);
            dots(cx + 3);
        } else if (kind == QLatin1String("right")) {
            dots(cx - 3);
            line(cx + 1, 1);
            line(cx + 3, 3);
        } else if (kind == QLatin1String("both")) {
            dots(cx - 5);
            line(cx - 2, 1);
            line(cx + 1, 1);
            dots(cx + 5);
        } else if (kind == QLatin1String("altstart") || kind == QLatin1String("altend")) {
            const bool start = kind == QLatin1String("altstart");
            const double y = box.top() + 2;
            painter.drawLine(QPointF(box.left() + 3, y), QPointF(box.right() - 3, y));
            painter.drawLine(QPointF(start ? box.left() + 3 : box.right() - 3, y), QPointF(start ? box.left() + 3 : box.right() - 3, y + 7));
            if (start)
                Words(painter, QRectF(box.left() + 3, y, w / 2, 9), QStringLiteral("1."), false, true, 8);
        } else if (kind == QLatin1String("repeat")) {
            QPainterPath slash;
            slash.moveTo(cx - 5, box.center().y() + 4);
            slash.lineTo(cx + 3, box.center().y() - 4);
            slash.lineTo(cx + 5, box.center().y() - 4);
            slash.lineTo(cx - 3, box.center().y() + 4);
            painter.fillPath(slash, ink);
            painter.setBrush(ink);
            painter.drawEllipse(QPointF(cx - 4, box.center().y() - 3), 1.2, 1.2);
            painter.drawEllipse(QPointF(cx + 4, box.center().y() + 3), 1.2, 1.2);
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == QLatin1String("metronome")) {
        FillFitted(painter, Glyph(145), QRectF(box.left() + 2, box.top() + 2, w * 0.3, h - 4), space * 1.2);
        Words(painter, QRectF(box.left() + w * 0.3, box.top(), w * 0.7, h), QStringLiteral("= 120"), false, false, h * 0.55);
    } else if (name == QLatin1String("hairpin")) {
        const bool open = args.value(2) == QLatin1String("cresc");
        const QPointF tip(open ? box.left() + 4 : box.right() - 4, box.center().y());
        const double x = open ? box.right() - 4 : box.left() + 4;
        painter.drawLine(tip, QPointF(x, box.center().y() - h * 0.3));
        painter.drawLine(tip, QPointF(x, box.center().y() + h * 0.3));
    } else if (name == QLatin1String("chord")) {
        const QRectF grid(box.left() + w * 0.25, box.top() + h * 0.3, w * 0.5, h * 0.55);
        for (int k = 0; k < 4; ++k)
            painter.drawLine(QPointF(grid.left() + k * grid.width() / 3, grid.top()), QPointF(grid.left() + k * grid.width() / 3, grid.bottom()));
        for (int k = 0; k < 4; ++k)
            painter.drawLine(QPointF(grid.left(), grid.top() + k * grid.height() / 3), QPointF(grid.right(), grid.top() + k * grid.height() / 3));
        Words(painter, QRectF(box.left(), box.top(), w, h * 0.3), QStringLiteral("C7"), false, true, h * 0.3);
    } else if (name == QLatin1String("nudge")) {
        const QPointF c = box.center();
        const double r = std::min(w, h) * 0.38;
        painter.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
        painter.drawLine(c - QPointF(0, r), c + QPointF(0, r));
        for (QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
            const QPointF end = c + d * r;
            const QPointF side(d.y(), d.x());
            QPainterPath head;
            head.moveTo(end);
            head.lineTo(end - d * 3 + side * 2.5);
            head.lineTo(end - d * 3 - side * 2.5);
            head.closeSubpath();
            painter.fillPath(head, ink);
        }
    } else if (name == QLatin1String("rehearsal")) {
        const QRectF frame = box.adjusted(w * 0.18, h * 0.18, -w * 0.18, -h * 0.18);
        painter.drawRect(frame);
        Words(painter, frame, args.value(2), false, true, frame.height() * 0.8);
    } else if (name == QLatin1String("pedal")) {
        const double y = box.center().y() + 3;
        painter.drawLine(QPointF(box.left() + 3, y - 6), QPointF(box.left() + 3, y));
        painter.drawLine(QPointF(box.left() + 3, y), QPointF(box.right() - 3, y));
        if (args.value(2) == QLatin1String("bracket"))
            painter.drawLine(QPointF(box.right() - 3, y), QPointF(box.right() - 3, y - 6));
        else {
            painter.drawLine(QPointF(box.center().x() - 3, y), QPointF(box.center().x(), y - 5));
            painter.drawLine(QPointF(box.center().x(), y - 5), QPointF(box.center().x() + 3, y));
        }
    } else if (name == QLatin1String("marker")) {
        QPainterPath mark;
        mark.moveTo(box.right(), box.top() + 3);
        mark.lineTo(box.right(), box.bottom());
        mark.lineTo(box.left() + 3, box.bottom());
        mark.closeSubpath();
        painter.fillPath(mark, ink);
    } else if (name == QLatin1String("console")) {
        const QString& kind = args.value(2);
        const QPointF c = box.center();
        QPainterPath shape;
        if (kind == QLatin1String("play")) {
            shape.moveTo(c + QPointF(-5, -6));
            shape.lineTo(c + QPointF(6, 0));
            shape.lineTo(c + QPointF(-5, 6));
            shape.closeSubpath();
        } else if (kind == QLatin1String("record")) {
            shape.addEllipse(c, 5.5, 5.5);
        } else if (kind == QLatin1String("rewind")) {
            shape.addRect(QRectF(c.x() - 8, c.y() - 5, 2, 10));
            for (double x : {-5.0, 1.0}) {
                shape.moveTo(c + QPointF(x, 0));
                shape.lineTo(c + QPointF(x + 6, -5));
                shape.lineTo(c + QPointF(x + 6, 5));
                shape.closeSubpath();
            }
        } else {
            shape.addRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
        }
        painter.fillPath(shape, kind == QLatin1String("record") && ink.value() < 120 ? QColor(200, 30, 30) : ink);
    } else if (name == QLatin1String("track")) {
        painter.setPen(QPen(ink.lighter(250), 1));
        painter.drawLine(QPointF(box.left() + 7, box.center().y()), QPointF(box.right() - 7, box.center().y()));
        painter.setPen(QPen(ink, 1));
        painter.drawLine(QPointF(box.left() + 7, box.center().y() + 1), QPointF(box.right() - 7, box.center().y() + 1));
        painter.drawLine(QPointF(box.center().x(), box.top() + 2), QPointF(box.center().x(), box.bottom() - 2));
    } else if (name == QLatin1String("thumb")) {
        QPainterPath thumb;
        thumb.moveTo(box.left() + 1, box.top() + 1);
        thumb.lineTo(box.right() - 1, box.top() + 1);
        thumb.lineTo(box.right() - 1, box.bottom() - 5);
        thumb.lineTo(box.center().x(), box.bottom() - 1);
        thumb.lineTo(box.left() + 1, box.bottom() - 5);
        thumb.closeSubpath();
        painter.fillPath(thumb, QColor(230, 230, 230));
        painter.drawPath(thumb);
    }
}

enum class Look { Normal, Pressed, Disabled, Hover };

QPixmap Draw(const Entry& entry, Look look, int id)
{
    qreal ratio = 1.0;
    if (const auto* app = qobject_cast<const QGuiApplication*>(QCoreApplication::instance()))
        ratio = std::max<qreal>(1.0, app->devicePixelRatio());
    QPixmap pixmap(entry.size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF all(0, 0, entry.size.width(), entry.size.height());
    const bool framed = entry.states == 4;
    if (framed && look == Look::Pressed) {
        painter.setPen(QPen(QColor(90, 110, 150), 1));
        painter.setBrush(QColor(190, 205, 230));
        painter.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    } else if (framed && look == Look::Hover) {
        painter.setPen(QPen(QColor(80, 130, 210), 1));
        painter.setBrush(QColor(225, 236, 252));
        painter.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    painter.setBrush(Qt::NoBrush);
    const QColor ink = look == Look::Disabled ? QColor(160, 160, 160) : QColor(25, 25, 35);
    painter.setPen(QPen(ink, 1));
    const QRectF box = framed ? all.adjusted(3, 3, -3, -3) : all;
    const QString& recipe = entry.recipe;
    const QStringList args = recipe.split(QLatin1Char(':'));
    const double space = std::min(box.width(), box.height()) / 4.2;
    if (args[0] == QLatin1String("g")) {
        FillFitted(painter, Glyph(args.value(1).toInt()), box, space);
    } else if (args[0] == QLatin1String("note")) {
        FillFitted(painter, Note(args.value(1).toInt(), args.value(2).toInt()), box, space);
    } else if (args[0] == QLatin1String("t") || args[0] == QLatin1String("d") || args[0] == QLatin1String("s")) {
        const QString text = recipe.mid(2);
        const bool dynamic = args[0] == QLatin1String("d");
        Words(painter, box, text, args[0] != QLatin1String("s"), dynamic || args[0] == QLatin1String("s"),
              box.height() * (dynamic ? 0.95 : 0.75));
    } else if (args[0] == QLatin1String("art")) {
        Art(painter, args, box);
    }
    (void)id;
    return pixmap;
}

} // namespace

bool IsPaletteBitmap(int id)
{
    return Find(id).has_value();
}

QPixmap LoadPaletteBitmap(int id)
{
    const auto found = Find(id);
    if (!found)
        return {};
    const QString key = QStringLiteral("melvora-palette-%1").arg(id);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const Entry& entry = *found->first;
    const int state = found->second;
    Look look = Look::Normal;
    if (entry.states == 4 && (id >= 652 && id <= 667)) {
        // Console buttons: base pressed, + 1 normal, + 2 disabled, + 3 hover.
        static const Look kConsole[] = {Look::Pressed, Look::Normal, Look::Disabled, Look::Hover};
        look = kConsole[state];
    } else if (entry.states == 4) {
        static const Look kPalette[] = {Look::Normal, Look::Pressed, Look::Disabled, Look::Hover};
        look = kPalette[state];
    } else if (id == 669 || id == 672) {
        look = Look::Disabled;
    } else if (id == 671) {
        look = Look::Hover;
    }
    QPixmap pixmap = Draw(entry, look, id);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
