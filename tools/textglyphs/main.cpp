// Exports labelled glyph feature vectors for training the character models.
// Lines of random text are drawn from font files at 8 to 40 pixels, degraded
// (skew, blur, noise, thicker or thinner strokes) with a seeded generator,
// cut into glyphs by the program's own glyph finder and measured by the
// program's own glyph picture and feature extractor, exactly as text reading
// measures a component.
//
//   textglyphs <first seed> <line count> <out.bin> [<dump dir> <dump every>] <font file>...
//   textglyphs --all <first seed> <line count> <out.crops> <font file>...
//
// Record (int32 each): label (Unicode code point, 0 for ink that is no single
// character), kind, font index, pixel size, seed, glyph width, glyph height,
// then the 183 features. Kinds: 0 a character, 1 touching characters,
// 2 a broken piece of a character, 3 ink that is no character.
// With a dump dir, every n-th record's glyph is also written as <dir>/<record>.pbm.
// With --all, the lines' objects as the engine's run scanner cuts them (an i's
// stem as l, its dot as ".") and the whole box of a character of several objects
// are written as the character net's 29 x 29 inputs in the window records of
// tools/netcrops, labelled by engine code; objects of touching characters and
// the unions of neighbouring objects of two characters are written with label 0
// (none of the net's characters), broken pieces are left out.

#include <CImg.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"
#include "recognition/engine/LearnedNet.h"
#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/VerScanner.h"
#include "recognition/text/BlobFinder.h"
#include "GlyphRecord.h"

namespace {

enum Kind { kCharacter = 0, kTouching = 1, kPiece = 2, kNoCharacter = 3 };

// Characters the lines are made of; the trainer decides what each one trains as.
const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzeeaaiioonnrrsstt");
const QString kCapitals = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString kDigits = QStringLiteral("0123456789");
const QString kSigns = QStringLiteral(".!%#:;(-&?)/='\u00DF+*<>@$~\\");
// Signs only the character net reads (the character tree has no class for them).
const QString kNetSigns = QStringLiteral("\",[]^_`{|}");
// Characters whose ink falls apart into pieces by design: a piece of one is no
// fault of the degradation and trains as nothing.
const QString kManyPieces = QStringLiteral("ij!?:;=%\u00DF");

struct Degradation {
    double angle = 0.0;     // degrees
    double blur = 0.0;      // Gaussian sigma in pixels
    double noise = 0.0;     // Gaussian noise on the darkness
    double threshold = 0.5; // darkness that becomes ink
    double saltPepper = 0.0;
    int morphology = 0;     // 1 thicker, -1 thinner
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<float> dark;   // 0 paper .. 1 ink
    std::vector<int> label;    // character index owning the pixel, -1 none
    std::vector<float> owner;  // darkness the owner put there
    float& Dark(int x, int y) { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Placed {
    char32_t code = 0;
    int inkPixels = 0;  // after degradation
};

QString RandomText(std::mt19937& random, int length, bool allNet)
{
    const QString signs = allNet ? kSigns + kNetSigns : kSigns;
    QString text;
    std::uniform_int_distribution<int> pick(0, 99);
    while (text.size() < length) {
        const int kind = pick(random);
        const QString* source = kind < 55 ? &kLetters : kind < 72 ? &kCapitals : kind < 86 ? &kDigits : &signs;
        std::uniform_int_distribution<int> at(0, int(source->size()) - 1);
        text += source->at(at(random));
        if (pick(random) < 18)
            text += QLatin1Char(' ');
    }
    return text;
}

Degradation RandomDegradation(std::mt19937& random, int pixelSize)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Degradation d;
    if (unit(random) < 0.2)
        return d;  // clean
    if (unit(random) < 0.5)
        d.angle = (unit(random) * 2.0 - 1.0) * 2.0;
    if (unit(random) < 0.5)
        d.blur = 0.3 + unit(random) * (pixelSize < 14 ? 0.5 : 1.0);
    if (unit(random) < 0.4)
        d.noise = unit(random) * 0.15;
    d.threshold = 0.35 + unit(random) * 0.3;
    if (unit(random) < 0.35)
        d.saltPepper = unit(random) * 0.006;
    const double m = unit(random);
    if (m < 0.15)
        d.morphology = 1;
    else if (m < 0.3 && pixelSize >= 18)
        d.morphology = -1;
    return d;
}

// Draws the line and records for every pixel the character whose ink is darkest there.
std::vector<Placed> DrawLine(const QRawFont& font, const QString& text, std::mt19937& random, Canvas& canvas)
{
    const double size = font.pixelSize();
    std::uniform_int_distribution<int> spacing(-1, 2);
    std::vector<QPainterPath> paths;
    std::vector<Placed> placed;
    double pen = size;
    for (const QChar ch : text) {
        if (ch == QLatin1Char(' ')) {
            pen += size * 0.4;
            continue;
        }
        const auto glyphs = font.glyphIndexesForString(QString(ch));
        if (glyphs.isEmpty() || glyphs[0] == 0)
            continue;
        QPainterPath path = font.pathForGlyph(glyphs[0]);
        path.translate(pen, 0.0);
        paths.push_back(path);
        placed.push_back({char32_t(ch.unicode()), 0});
        pen += font.advancesForGlyphIndexes(glyphs)[0].x() + (size >= 14 ? spacing(random) : spacing(random) / 2);
    }
    canvas.width = int(pen + size);
    canvas.height = int(size * 2.6);
    const size_t pixels = size_t(canvas.width) * size_t(canvas.height);
    canvas.dark.assign(pixels, 0.0f);
    canvas.label.assign(pixels, -1);
    canvas.owner.assign(pixels, 0.0f);
    const double baseline = size * 1.8;
    for (size_t i = 0; i < paths.size(); ++i) {
        const QRectF bounds = paths[i].boundingRect().translated(0.0, baseline);
        const QRect box = bounds.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(QRect(0, 0, canvas.width, canvas.height));
        if (box.isEmpty())
            continue;
        QImage alpha(box.size(), QImage::Format_Grayscale8);
        alpha.fill(0);
        {
            QPainter painter(&alpha);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-box.left(), baseline - box.top());
            painter.fillPath(paths[i], Qt::white);
        }
        for (int y = 0; y < box.height(); ++y) {
            const uchar* row = alpha.constScanLine(y);
            for (int x = 0; x < box.width(); ++x) {
                const float v = row[x] / 255.0f;
                if (v <= 0.0f)
                    continue;
                const size_t at = size_t(box.top() + y) * size_t(canvas.width) + size_t(box.left() + x);
                canvas.dark[at] = std::min(1.0f, canvas.dark[at] + v);
                if (v > canvas.owner[at]) {
                    canvas.owner[at] = v;
                    canvas.label[at] = int(i);
                }
            }
        }
    }
    return placed;
}

void Rotate(Canvas& canvas, double degrees)
{
    if (degrees == 0.0)
        return;
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = canvas.width / 2.0, cy = canvas.height / 2.0;
    std::vector<float> dark(canvas.dark.size(), 0.0f);
    std::vector<int> label(canvas.label.size(), -1);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const double sx = c * (x - cx) + s * (y - cy) + cx;
            const double sy = -s * (x - cx) + c * (y - cy) + cy;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= canvas.width || y0 + 1 >= canvas.height)
                continue;
            const double fx = sx - x0, fy = sy - y0;
            const float v = float((1 - fx) * (1 - fy) * canvas.Dark(x0, y0) + fx * (1 - fy) * canvas.Dark(x0 + 1, y0)
                                  + (1 - fx) * fy * canvas.Dark(x0, y0 + 1) + fx * fy * canvas.Dark(x0 + 1, y0 + 1));
            const size_t at = size_t(y) * size_t(canvas.width) + size_t(x);
            dark[at] = v;
            label[at] = canvas.label[size_t(int(std::lround(sy))) * size_t(canvas.width) + size_t(int(std::lround(sx)))];
        }
    canvas.dark.swap(dark);
    canvas.label.swap(label);
}

void Blur(Canvas& canvas, double sigma)
{
    if (sigma <= 0.0)
        return;
    const int r = std::max(1, int(std::ceil(sigma * 2.5)));
    std::vector<float> kernel(size_t(2 * r + 1));
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i)
        sum += kernel[size_t(i + r)] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (float& k : kernel)
        k /= sum;
    std::vector<float> tmp(canvas.dark.size(), 0.0f);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            float v = 0.0f;
            for (int i = -r; i <= r; ++i)
                v += kernel[size_t(i + r)] * canvas.Dark(std::clamp(x + i, 0, canvas.width - 1), y);
            tmp[size_t(y) * size_t(canvas.width) + size_t(x)] = v;
        }
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            float v = 0.0f;
            for (int i = -r; i <= r; ++i)
                v += kernel[size_t(i + r)] * tmp[size_t(std::clamp(y + i, 0, canvas.height - 1)) * size_t(canvas.width) + size_t(x)];
            canvas.Dark(x, y) = v;
        }
}

// Thresholds the degraded darkness into ink: true is ink.
std::vector<uint8_t> Binarise(Canvas& canvas, const Degradation& d, std::mt19937& random)
{
    std::normal_distribution<float> gauss(0.0f, float(d.noise));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<uint8_t> ink(canvas.dark.size(), 0);
    for (size_t i = 0; i < ink.size(); ++i) {
        const float v = canvas.dark[i] + (d.noise > 0.0 ? gauss(random) : 0.0f);
        ink[i] = v >= d.threshold ? 1 : 0;
    }
    if (d.morphology != 0) {
        std::vector<uint8_t> out(ink);
        const uint8_t keep = d.morphology > 0 ? 1 : 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const int nx[] = {x - 1, x + 1, x, x};
                const int ny[] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k)
                    if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < canvas.width && ny[k] < canvas.height
                        && ink[size_t(ny[k]) * size_t(canvas.width) + size_t(nx[k])] == keep)
                        out[size_t(y) * size_t(canvas.width) + size_t(x)] = keep;
            }
        ink.swap(out);
    }
    if (d.saltPepper > 0.0)
        for (uint8_t& p : ink)
            if (unit(random) < d.saltPepper)
                p ^= 1;
    return ink;
}

// The owner of an ink pixel: its own label, else the nearest label within one pixel.
int OwnerAt(const Canvas& canvas, int x, int y)
{
    const int own = canvas.label[size_t(y) * size_t(canvas.width) + size_t(x)];
    if (own >= 0)
        return own;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int X = x + dx, Y = y + dy;
            if (X >= 0 && Y >= 0 && X < canvas.width && Y < canvas.height) {
                const int l = canvas.label[size_t(Y) * size_t(canvas.width) + size_t(X)];
                if (l >= 0)
                    return l;
            }
        }
    return -1;
}

// Text reading hands lower glyphs to its dot and dash tests or drops them.
bool ReachesClassifier(const CImage& glyph, int width, int height, int trimmedHeight)
{
    if (trimmedHeight <= 6)
        return false;
    if (trimmedHeight >= 12)
        return true;
    const int ink = glyph.CountInk(0, 0, width, height);
    const double inner = double(std::max(1, (width - 2) * (height - 2)));
    const double ratio = double(width) / double(height);
    const bool dash = width > 2 && height > 2 && ratio >= 1.5 && ink / inner > 0.8;
    const bool dot = width < 12 && width > 2 && height >= 3 && ratio >= 0.8 && ratio <= 1.2
                     && glyph.CountInk(1, 1, width - 1, height - 1) / inner >= 0.8;
    return !dash && !dot;
}

// Shapes of non-text ink: note heads, strokes, arcs, beams.
void DrawShape(QPainter& painter, std::mt19937& random, int size)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double s = size;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::white, std::max(1.0, s * (0.05 + 0.1 * unit(random)))));
    switch (int(unit(random) * 5)) {
    case 0:  // a filled or hollow head
        painter.save();
        painter.translate(s, s);
        painter.rotate(-20 - 20 * unit(random));
        if (unit(random) < 0.5)
            painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), s * (0.3 + 0.2 * unit(random)), s * (0.2 + 0.1 * unit(random)));
        painter.restore();
        break;
    case 1:  // a straight stroke
        painter.drawLine(QPointF(s * unit(random) * 1.5, s * unit(random) * 1.5),
                         QPointF(s * unit(random) * 1.5, s * unit(random) * 1.5));
        break;
    case 2: {  // an arc
        QPainterPath arc;
        arc.moveTo(0.2 * s, s);
        arc.quadTo(s, s * (0.2 + unit(random)), 1.8 * s, s);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
        break;
    }
    case 3:  // a beam
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({QPointF(0.1 * s, s), QPointF(1.9 * s, s * (0.6 + 0.8 * unit(random))),
                                       QPointF(1.9 * s, s * 1.4), QPointF(0.1 * s, s * 1.4)}));
        break;
    default:  // a blot
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i)
            painter.drawEllipse(QPointF(s * (0.6 + 0.8 * unit(random)), s * (0.6 + 0.8 * unit(random))),
                                s * 0.2 * (0.5 + unit(random)), s * 0.2 * (0.5 + unit(random)));
        break;
    }
}

struct Output {
    std::ofstream records;
    bool allNet = false;
    std::string dumpDir;
    int dumpEvery = 0;
    int64_t count = 0;

    void Write(char32_t code, Kind kind, int font, int size, uint32_t seed, const CBlob& blob)
    {
        const CImage ink = blob.InkImage();
        CNormalizedPictureInterface picture;
        const LTRBRect rect{blob.x, blob.y, blob.x + blob.width, blob.y + blob.height};
        picture.SetGlyph(&ink, rect, 0, 0);
        const int trimmedHeight = picture.GetBottom() - picture.GetTop() + 1;
        if (!ReachesClassifier(ink, blob.width, blob.height, trimmedHeight))
            return;
        CGlyphFeatures features(picture);
        CVector vector(kGlyphFeatureCount);
        int32_t rawWidth = 0, rawHeight = 0;
        features.Prepare(0);
        features.Compute(kGlyphFeatureCount, vector, rawWidth, rawHeight);
        int32_t row[7 + kGlyphFeatureCount];
        row[0] = int32_t(code);
        row[1] = kind;
        row[2] = font;
        row[3] = size;
        row[4] = int32_t(seed);
        row[5] = blob.width;
        row[6] = blob.height;
        for (int i = 0; i < kGlyphFeatureCount; ++i)
            row[7 + i] = int32_t(std::lround(vector.GetAt(i)));
        records.write(reinterpret_cast<const char*>(row), sizeof row);
        if (!dumpDir.empty() && dumpEvery > 0 && count % dumpEvery == 0)
            smallglyphs::WritePbm(dumpDir + "/" + std::to_string(count) + ".pbm", ink);
        ++count;
    }
};

std::unique_ptr<CImage> ToImage(const std::vector<uint8_t>& ink, int width, int height)
{
    auto image = std::make_unique<CImage>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink[size_t(y) * size_t(width) + size_t(x)] != 0)
                image->SetBit(x, y, true);
    return image;
}

// Engine code of a character of the character net, 0 for none of its characters.
int32_t AllNetCode(char32_t ch)
{
    if (ch < U'!' || ch > U'~' || ch == U'\'')
        return 0;
    return CharacterCode(char(ch));
}

void WriteWindow(std::ofstream& records, int32_t label, const XYWHRect& r, const tessel::Image& input)
{
    const int32_t head[5] = {label, r.x, r.y, r.width, r.height};
    records.write(reinterpret_cast<const char*>(head), sizeof head);
    for (int y = 0; y < input.height(); ++y)
        for (int x = 0; x < input.width(); ++x) {
            const char v = char(input(x, y));
            records.write(&v, 1);
        }
}

// Every scanner object whose ink is mostly one whole character, and the box of
// every character drawn in several objects, as the character net's inputs.
void ExportAllNetWindows(const Canvas& canvas, const std::vector<uint8_t>& ink, const std::vector<Placed>& placed,
                         Output& out)
{
    auto image = boost::shared_ptr<tessel::Image>(new tessel::Image(canvas.width, canvas.height, 1, 1, 255));
    std::vector<int> inkOf(placed.size(), 0);
    std::vector<QRect> boxOf(placed.size());
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (ink[size_t(y) * size_t(canvas.width) + size_t(x)] != 0) {
                (*image)(x, y) = 0;
                const int owner = OwnerAt(canvas, x, y);
                if (owner >= 0) {
                    ++inkOf[size_t(owner)];
                    boxOf[size_t(owner)] |= QRect(x, y, 1, 1);
                }
            }
    tessel::VerScanner scanner(image, 0, 0, canvas.width, canvas.height);
    scanner.Run();
    std::vector<int> objectsOf(placed.size(), 0);
    std::vector<int> counts(placed.size());
    struct Piece {
        XYWHRect box;
        size_t owner;
    };
    std::vector<Piece> pieces;
    for (const auto& object : scanner.TakeObjects()) {
        std::fill(counts.begin(), counts.end(), 0);
        int total = 0;
        for (const auto& [column, runs] : object->ColumnRuns())
            for (const tessel::ColumnRun& run : runs)
                for (int row = run.first; row <= run.last; ++row) {
                    ++total;
                    const int owner = OwnerAt(canvas, column, row);
                    if (owner >= 0)
                        ++counts[size_t(owner)];
                }
        const auto best = std::max_element(counts.begin(), counts.end());
        if (best == counts.end() || *best == 0)
            continue;
        const size_t owner = size_t(best - counts.begin());
        ++objectsOf[owner];
        const XYWHRect r = object->Bounds();
        pieces.push_back({r, owner});
        // Mostly one character, and nearly all of it: touching characters are
        // none of the net's; broken pieces are left out, but an i's stem reads
        // as l and its dot as ".".
        if (*best * 10 < total * 9) {
            WriteWindow(out.records, 0, r, tessel::NetInput(*image, r));
            ++out.count;
            continue;
        }
        int32_t code = AllNetCode(placed[owner].code);
        if (*best * 10 < inkOf[owner] * 9)
            code = placed[owner].code == U'i' ? CharacterCode(r.height > 2 * r.width ? 'l' : '.') : 0;
        if (code == 0)
            continue;
        WriteWindow(out.records, code, r, tessel::NetInput(*image, r));
        ++out.count;
    }
    // The union of neighbouring objects of two characters, as the text reader
    // tries joining them: none of the net's characters (all its outputs low).
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.box.x < b.box.x; });
    for (size_t a = 0; a < pieces.size(); ++a)
        for (size_t d = a + 1; d < pieces.size() && pieces[d].box.x - (pieces[a].box.x + pieces[a].box.width) <= 5; ++d) {
            const XYWHRect& p = pieces[a].box;
            const XYWHRect& q = pieces[d].box;
            if (pieces[a].owner == pieces[d].owner || q.y >= p.y + p.height || p.y >= q.y + q.height)
                continue;
            const int x0 = std::min(p.x, q.x), y0 = std::min(p.y, q.y);
            const XYWHRect u{x0, y0, std::max(p.x + p.width, q.x + q.width) - x0,
                             std::max(p.y + p.height, q.y + q.height) - y0};
            if (u.width <= 5 || u.height <= 5)
                continue;
            WriteWindow(out.records, 0, u, tessel::NetInput(*image, u));
            ++out.count;
        }
    // Characters of several objects (i, j, ;, =, ...): their whole box.
    for (size_t i = 0; i < placed.size(); ++i) {
        const int32_t code = AllNetCode(placed[i].code);
        if (objectsOf[i] < 2 || code == 0 || boxOf[i].isEmpty())
            continue;
        const XYWHRect r{boxOf[i].x(), boxOf[i].y(), boxOf[i].width(), boxOf[i].height()};
        WriteWindow(out.records, code, r, tessel::NetInput(*image, r));
        ++out.count;
    }
}

void ExportLine(const std::vector<QString>& fonts, uint32_t seed, Output& out)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> fontPick(0, int(fonts.size()) - 1);
    const int fontIndex = fontPick(random);
    // Sizes from 8 to 40 pixels, small ones more often (they are the hard ones).
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int size = 8 + int(32.0 * std::pow(unit(random), 1.6));
    QRawFont font(fonts[size_t(fontIndex)], size);
    if (!font.isValid())
        return;
    Canvas canvas;
    const QString text = RandomText(random, 12 + int(unit(random) * 20), out.allNet);
    std::vector<Placed> placed = DrawLine(font, text, random, canvas);
    const Degradation degradation = RandomDegradation(random, size);
    Rotate(canvas, degradation.angle);
    Blur(canvas, degradation.blur);
    std::vector<uint8_t> ink = Binarise(canvas, degradation, random);
    if (out.allNet) {
        ExportAllNetWindows(canvas, ink, placed, out);
        return;
    }

    // Non-text ink beside the line.
    const int extra = int(unit(random) * 3);
    const int shapeSide = 2 * size;
    for (int n = 0; n < extra; ++n) {
        QImage shape(shapeSide, shapeSide, QImage::Format_Grayscale8);
        shape.fill(0);
        {
            QPainter painter(&shape);
            DrawShape(painter, random, size);
        }
        std::vector<uint8_t> shapeInk(size_t(shapeSide) * size_t(shapeSide));
        for (int y = 0; y < shapeSide; ++y)
            for (int x = 0; x < shapeSide; ++x)
                shapeInk[size_t(y) * size_t(shapeSide) + size_t(x)] = shape.pixelColor(x, y).value() >= 128;
        CBlobFinder finder;
        finder.SetImage(ToImage(shapeInk, shapeSide, shapeSide));
        finder.Segment();
        for (const auto& line : finder.GetLines())
            for (const CBlob& blob : line->glyphs)
                out.Write(0, kNoCharacter, fontIndex, size, seed, blob);
    }

    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (ink[size_t(y) * size_t(canvas.width) + size_t(x)] != 0) {
                const int owner = OwnerAt(canvas, x, y);
                if (owner >= 0)
                    ++placed[size_t(owner)].inkPixels;
            }

    CBlobFinder finder;
    finder.SetImage(ToImage(ink, canvas.width, canvas.height));
    finder.Segment();
    std::vector<int> counts(placed.size());
    for (const auto& line : finder.GetLines())
        for (const CBlob& blob : line->glyphs) {
            std::fill(counts.begin(), counts.end(), 0);
            int total = 0, unowned = 0;
            for (int y = 0; y < blob.height; ++y)
                for (int x = 0; x < blob.width; ++x)
                    if (blob.image->GetBit(x, y) == 0) {
                        ++total;
                        const int owner = OwnerAt(canvas, blob.x + x, blob.y + y);
                        if (owner >= 0)
                            ++counts[size_t(owner)];
                        else
                            ++unowned;
                    }
            if (total == 0)
                continue;
            std::vector<int> order(counts.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            std::partial_sort(order.begin(), order.begin() + std::min<size_t>(2, order.size()), order.end(),
                              [&counts](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
            if (order.empty() || counts[size_t(order[0])] * 2 < total) {
                out.Write(0, kNoCharacter, fontIndex, size, seed, blob);
                continue;
            }
            const Placed& first = placed[size_t(order[0])];
            const int second = order.size() > 1 ? counts[size_t(order[1])] : 0;
            if (second >= 4 && second * 10 >= total) {
                out.Write(0, kTouching, fontIndex, size, seed, blob);
                continue;
            }
            // A character made of pieces must be whole (an i's stem alone is no i).
            const bool manyPieces = kManyPieces.contains(QChar(char16_t(first.code)));
            if (counts[size_t(order[0])] * 100 < first.inkPixels * (manyPieces ? 95 : 70)) {
                if (!manyPieces)
                    out.Write(first.code, kPiece, fontIndex, size, seed, blob);
                continue;
            }
            out.Write(first.code, kCharacter, fontIndex, size, seed, blob);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: textglyphs <first seed> <line count> <out.bin> [<dump dir> <dump every>] <font file>...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Output out;
    if (std::string(argv[1]) == "--all") {
        out.allNet = true;
        ++argv;
        --argc;
    }
    const uint32_t firstSeed = uint32_t(std::stoul(argv[1]));
    const int lines = std::stoi(argv[2]);
    out.records.open(argv[3], std::ios::binary);
    if (!out.records) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    int next = 4;
    if (argc > 6 && !out.allNet && !QFile::exists(QString::fromLocal8Bit(argv[4]))) {
        std::fprintf(stderr, "no dump dir %s\n", argv[4]);
        return 1;
    }
    if (argc > 6 && !out.allNet && std::string(argv[5]).find_first_not_of("0123456789") == std::string::npos) {
        out.dumpDir = argv[4];
        out.dumpEvery = std::stoi(argv[5]);
        next = 6;
    }
    std::vector<QString> fonts;
    for (int i = next; i < argc; ++i)
        fonts.push_back(QString::fromLocal8Bit(argv[i]));
    if (fonts.empty()) {
        std::fprintf(stderr, "no fonts\n");
        return 2;
    }
    for (int n = 0; n < lines; ++n)
        ExportLine(fonts, firstSeed + uint32_t(n), out);
    std::fprintf(stderr, "%lld glyphs\n", static_cast<long long>(out.count));
    return 0;
}
