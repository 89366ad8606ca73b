// trainpages page.svg out.tif out.glyphs [--dpi N] [--seed S] [--degrade] [--grey out.bmp]
// Rasterises one engraved SVG page with Qt's SVG renderer and writes, beside the
// bilevel Group 4 TIFF, its glyph list in pixels of that image:
//   stave <left> <right> <line ys, top to bottom>
//   bar <x0> <x1>
//   glyph <x0> <y0> <x1> <y1> <class words of the SVG group>   (x1, y1 exclusive)
//   size <width> <height>, skew <degrees>
// Glyphs are the SVG groups with an id and a class; their boxes come from the
// same renderer that draws the pixels. --degrade applies seeded damage (skew up
// to 3 degrees, speckle and Gaussian noise, blur then a threshold that thickens
// or thins strokes); glyph boxes are then turned with the page, while stave and
// bar lines stay where they were before the turn ("skew" gives the angle).
// A developer tool of the training pipeline (scripts/train), not of the program.

#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PageDamage.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

// The id is the key by which main asks the renderer for the group's box. The kind holds the whole
// class attribute and may contain spaces, so it is printed last on its line.
struct Glyph {
    QString id;
    QString kind;
};

// The ends start inverted so that the first line read replaces both. All values are in SVG user
// units.
struct Stave {
    double left = 1e9, right = -1e9;
    std::vector<double> ys;
};

// Only widthMm is in millimetres. Everything else is in viewBox units until main maps it to
// pixels.
struct SvgMarks {
    double widthMm = 0;
    QRectF viewBox;
    std::vector<Glyph> glyphs;
    std::vector<Stave> staves;
    std::vector<QRectF> bars;
};

// Both numbers must be present. A transform that is absent or of another kind counts as no shift.
QPointF Translation(const QString& transform)
{
    static const QRegularExpression pattern(R"(translate\(\s*([-\d.eE]+)[ ,]+([-\d.eE]+)\s*\))");
    const QRegularExpressionMatch m = pattern.match(transform);
    return m.hasMatch() ? QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QPointF();
}

// Glyph groups, and the stave lines and barline rectangles (LilyPond's SVG places
// them with translations only).
bool ReadMarks(const QString& path, SvgMarks& marks)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    struct Level {
        QPointF offset;
        QString mark;
    };
    // The bottom entry stands for the document itself, so the root element also has a parent to
    // inherit from.
    std::vector<Level> stack{{}};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            stack.pop_back();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const auto attributes = xml.attributes();
        const QString name = xml.name().toString();
        if (name == "svg") {
            // A width that is not a number once "mm" is removed becomes 0, which the final check
            // refuses.
            marks.widthMm = attributes.value("width").toString().remove("mm").toDouble();
            const QStringList box = attributes.value("viewBox").toString().split(' ', Qt::SkipEmptyParts);
            if (box.size() == 4)
                marks.viewBox = QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        }
        // Offsets add up: a group at (10, 20) holding a line moved by (1, 2) puts that line's
        // origin at (11, 22).
        Level level{stack.back().offset + Translation(attributes.value("transform").toString()), stack.back().mark};
        const QString cls = attributes.value("class").toString();
        if (!cls.isEmpty()) {
            level.mark = cls;
            // Stave groups open a new entry that later line elements fill. Other classed elements,
            // barlines aside, become glyphs only with an id, since their box is looked up by it.
            if (cls == "stave")
                marks.staves.emplace_back();
            else if (cls != "barline" && attributes.hasAttribute("id"))
                marks.glyphs.push_back({attributes.value("id").toString(), cls});
        }
        const QPointF at = level.offset;
        if (level.mark == "stave" && name == "line" && !marks.staves.empty()) {
            Stave& st = marks.staves.back();
            // Takes x1 as the left end, x2 as the right and y1 as the height, so it relies on
            // level lines drawn from left to right.
            st.left = std::min(st.left, at.x() + attributes.value("x1").toDouble());
            st.right = std::max(st.right, at.x() + attributes.value("x2").toDouble());
            st.ys.push_back(at.y() + attributes.value("y1").toDouble());
        } else if (level.mark == "barline" && name == "rect") {
            const double x = at.x() + attributes.value("x").toDouble(), y = at.y() + attributes.value("y").toDouble();
            marks.bars.emplace_back(x, y, attributes.value("width").toDouble(), attributes.value("height").toDouble());
        }
        stack.push_back(level);
    }
    return !xml.hasError() && marks.widthMm > 0 && marks.viewBox.width() > 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: trainpages page.svg out.tif out.glyphs [--dpi N] [--seed S] [--degrade] [--grey out.bmp]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    int dpi = 300;
    unsigned seed = 1;
    bool degrade = false;
    const char* greyPath = nullptr;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--degrade"))
            degrade = true;
        else if (!std::strcmp(argv[i], "--grey") && i + 1 < argc)
            greyPath = argv[++i];
        else
            return Usage();
    }
    // atoi gives 0 for text that is not a number, so this range check refuses that too.
    if (dpi < 50 || dpi > 1200)
        return Usage();
    // Has to be set before the application object is built, which is when Qt picks its platform. A
    // value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    SvgMarks marks;
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || !ReadMarks(QString::fromLocal8Bit(argv[1]), marks)) {
        std::fprintf(stderr, "trainpages: %s: not a readable engraved SVG page\n", argv[1]);
        return 1;
    }
    // For a page 210 mm and 210 units wide at 300 dpi this is 210 / 25.4 * 300 / 210, about 11.81
    // pixels per unit, and the width rounds to 2480.
    const double pixelsPerUnit = marks.widthMm / 25.4 * dpi / marks.viewBox.width();
    const int width = int(std::lround(marks.viewBox.width() * pixelsPerUnit));
    const int height = int(std::lround(marks.viewBox.height() * pixelsPerUnit));
    QImage page(width, height, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the paper must be made white before drawing.
    page.fill(255);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    QTransform toPixels = QTransform::fromScale(pixelsPerUnit, pixelsPerUnit);
    // QTransform applies the last added step first: the viewBox origin is subtracted, then the
    // result scaled. With origin 5 and scale 2, x = 10 lands on pixel 10.
    toPixels.translate(-marks.viewBox.x(), -marks.viewBox.y());

    std::mt19937 random(seed);
    int threshold = 128;
    // These defaults stand without --degrade. The angle of 0 then makes the turn below leave boxes
    // unchanged.
    double angle = 0;
    if (degrade) {
        const PageDamage damage = DrawPageDamage(random, 3.0);
        ApplyPageDamage(page, damage, random);
        angle = damage.angle;
        threshold = damage.threshold;
    }
    // Turns about the page centre: a point is moved so that the centre is the origin, rotated,
    // then moved back.
    QTransform turn;
    turn.translate(width / 2.0, height / 2.0);
    turn.rotate(angle);
    turn.translate(-width / 2.0, -height / 2.0);

    const ImagePtr bilevel = BilevelPage(page, threshold, dpi);
    if (!bilevel || SaveImage(argv[2], bilevel.get(), FORMAT_TIFF_G4) != IMAGE_OK) {
        std::fprintf(stderr, "trainpages: %s: cannot be written\n", argv[2]);
        return 1;
    }
    if (greyPath && !page.save(QString::fromLocal8Bit(greyPath), "BMP")) {
        std::fprintf(stderr, "trainpages: %s: cannot be written\n", greyPath);
        return 1;
    }
    // The list is opened only after the images are saved, so a failed image write leaves an
    // existing list untouched.
    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::fprintf(stderr, "trainpages: %s: cannot be written\n", argv[3]);
        return 1;
    }
    std::fprintf(out, "# %s: %d dpi, pixels from the top left, seed %u%s\n", argv[2], dpi, seed,
                 degrade ? ", degraded" : "");
    std::fprintf(out, "size %d %d\nskew %.4f\n", width, height, angle);
    {
        std::sort(marks.staves.begin(), marks.staves.end(), [](const Stave& a, const Stave& b) {
            return *std::min_element(a.ys.begin(), a.ys.end()) < *std::min_element(b.ys.begin(), b.ys.end());
        });
        for (Stave& st : marks.staves) {
            if (st.ys.empty())
                continue;
            // The lines may come in any order in the SVG. Sorting gives the promised top to bottom
            // order and makes front and back the stave's outer lines.
            std::sort(st.ys.begin(), st.ys.end());
            const QPointF a = toPixels.map(QPointF(st.left, 0)), b = toPixels.map(QPointF(st.right, 0));
            std::fprintf(out, "stave %d %d", int(a.x()), int(b.x()));
            for (double y : st.ys)
                std::fprintf(out, " %d", int(toPixels.map(QPointF(0, y)).y()));
            std::fprintf(out, "\n");
            const double top = st.ys.front(), bottom = st.ys.back();
            std::vector<std::pair<int, int>> bars;
            // A barline belongs to a stave when it covers at least half its height, so one drawn
            // through two staves is listed under both. For lines from 10 to 14, a bar from 12 to
            // 20 overlaps by 2 and counts, while one from 12.5 overlaps by 1.5 and does not.
            for (const QRectF& r : marks.bars)
                if (std::min(r.bottom(), bottom) - std::max(r.top(), top) >= (bottom - top) / 2) {
                    const QRectF p = toPixels.mapRect(r);
                    // The right end is rounded up to be exclusive: 100.2 to 102.3 gives 100 and
                    // 103.
                    bars.emplace_back(int(p.left()), int(p.right() + 0.999));
                }
            // unique drops only neighbouring equals, so the sort must come first. Barline pieces
            // that fall on the same pixel columns then give one line.
            std::sort(bars.begin(), bars.end());
            bars.erase(std::unique(bars.begin(), bars.end()), bars.end());
            for (const auto& [x0, x1] : bars)
                std::fprintf(out, "bar %d %d\n", x0, x1);
        }
    }
    for (const Glyph& g : marks.glyphs) {
        const QRectF local = renderer.boundsOnElement(g.id);
        // Skips a group only when its box has neither width nor height. A flat stroke, say 5 by 0,
        // is kept.
        if (local.isEmpty() && local.width() <= 0 && local.height() <= 0)
            continue;
        // The bounds leave out the transforms of parent elements, so those are applied first, then
        // the pixel scale, then the turn. mapRect returns the upright box around the turned one,
        // which grows: 100 by 20 pixels at 3 degrees becomes about 100.9 by 25.2.
        const QRectF box = turn.mapRect(toPixels.mapRect(renderer.transformForElement(g.id).mapRect(local)));
        // Rounds outwards so that partly covered pixels are inside. Boxes are not clipped to the
        // page, and floor also rounds a negative edge outwards, -0.4 to -1.
        std::fprintf(out, "glyph %d %d %d %d %s\n", int(std::floor(box.left())), int(std::floor(box.top())),
                     int(std::ceil(box.right())), int(std::ceil(box.bottom())), g.kind.toUtf8().constData());
    }
    std::fclose(out);
    return 0;
}
