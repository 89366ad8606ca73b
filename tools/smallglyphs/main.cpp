// Exports labelled feature vectors for the localisers' two small-glyph models.
//   smallglyphs grace <first seed> <count> <out.bin> [<dump dir> <dump every>]
//   smallglyphs jump <first seed> <count> <out.bin> [<dump dir> <dump every>] <font file>...
// grace: a drawn stave with a main stem and, left of it, a grace note (class 1
// plain, class 2 slashed) or other ink that a grace-note search may meet
// (class 0: flats, naturals, sharps, full-size notes, bar lines); the glyph is
// found and cut by the program's own grace-glyph search, exactly as the stem's
// grace-note look-up cuts it.
// jump: a sign above a stave: coda (class 0), segno (class 1) or other ink
// (class 2: letters, digits and signs of the given fonts, heads, clef-like
// curls), cut to its ink.
// Both are measured by the program's whole-image glyph picture and feature
// extractor. Record (int32 each): class, seed, glyph width, glyph height, then
// the 183 features; with a dump dir, every n-th glyph also as <dir>/<record>.pbm.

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
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "GlyphRecord.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/signs/GraceNotes.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"

namespace {

// The record file and its running number. Only glyphs that are really written count, so the number
// is the record's position in the file and also the name of its dumped picture.
struct Output {
    std::ofstream records;
    std::string dumpDir;
    int dumpEvery = 0;
    int64_t count = 0;

    void Write(int label, uint32_t seed, const CImage& glyph)
    {
        smallglyphs::WriteGlyphRecord(records, label, seed, glyph);
        // Tested before the count goes up, so record 0 is dumped first: with dumpEvery 100 the
        // pictures are 0, 100, 200 and so on.
        if (!dumpDir.empty() && dumpEvery > 0 && count % dumpEvery == 0)
            smallglyphs::WritePbm(dumpDir + "/" + std::to_string(count) + ".pbm", glyph);
        ++count;
    }
};

// Each call advances the generator. Adding, removing or reordering draws in the exporters
// therefore changes every later choice for the same seed.
double Uniform(std::mt19937& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Ink of a drawing (white on black), with seeded salt-and-pepper noise.
std::vector<uint8_t> InkOf(const QImage& canvas, std::mt19937& random, double noise)
{
    std::vector<uint8_t> ink(size_t(canvas.width()) * size_t(canvas.height()));
    // One threshold for the whole drawing, from about 89 to 166. It decides whether the grey edge
    // pixels count as ink, so the same shape comes out thinner or fatter from seed to seed.
    const double threshold = Uniform(random, 0.35, 0.65) * 255.0;
    for (int y = 0; y < canvas.height(); ++y) {
        const uchar* row = canvas.constScanLine(y);
        for (int x = 0; x < canvas.width(); ++x) {
            uint8_t v = row[x] >= threshold ? 1 : 0;
            // Noise flips a pixel either way, making specks on paper and holes in ink. Without
            // noise no number is drawn per pixel.
            if (noise > 0.0 && Uniform(random, 0.0, 1.0) < noise)
                v ^= 1;
            ink[size_t(y) * size_t(canvas.width()) + size_t(x)] = v;
        }
    }
    return ink;
}

void DrawHead(QPainter& painter, QPointF centre, double width, double height, bool filled, double pen)
{
    // The turn and the pen must not leak into the caller's later drawing, so the painter's state
    // is saved and restored around them.
    painter.save();
    painter.translate(centre);
    // A negative angle turns anticlockwise, which lifts the right end of the head.
    painter.rotate(-25);
    painter.setPen(filled ? Qt::NoPen : QPen(Qt::white, pen));
    painter.setBrush(filled ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter.drawEllipse(QPointF(0, 0), width / 2, height / 2);
    painter.restore();
}

void FillRect(QPainter& painter, double left, double top, double width, double height)
{
    painter.fillRect(QRectF(left, top, width, height), Qt::white);
}

// ---- grace notes ----------------------------------------------------------------------------

void ExportGrace(uint32_t seed, Output& out)
{
    // All of the drawing follows from the seed. S is the distance between stave lines and scales
    // nearly every measure below; W, 1.15 to 1.35 times S, sets how far left the other ink lies
    // and how wide the search is.
    std::mt19937 random(seed);
    const int S = std::uniform_int_distribution<int>(10, 26)(random);
    const int W = int(std::lround(S * Uniform(random, 1.15, 1.35)));
    const int width = 14 * S, height = 14 * S, staveTop = 5 * S;
    const double line = std::max(1.0, S * Uniform(random, 0.08, 0.14));
    const double stemPen = std::max(1.0, S * Uniform(random, 0.08, 0.13));
    QImage canvas(width, height, QImage::Format_Grayscale8);
    canvas.fill(0);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each line is centred on staveTop + k * S, the same rows that the stave record gets further
    // down.
    for (int k = 0; k < 5; ++k)
        FillRect(painter, 0, staveTop + k * S - line / 2, width, line);
    // The main note: a stem up from a head.
    const int mainX = 9 * S;
    // Half-space steps put the head on a line or in a space, from one to four spaces below the top
    // line.
    const double mainHeadY = staveTop + S * std::uniform_int_distribution<int>(2, 8)(random) / 2.0;
    FillRect(painter, mainX, mainHeadY - 3.3 * S, stemPen, 3.3 * S);
    DrawHead(painter, QPointF(mainX - 0.6 * S, mainHeadY), 1.3 * S, 0.9 * S, true, stemPen);
    // The stem's extent takes in its head.
    const LTRBRect extent{int(mainX - 1.3 * S), int(mainHeadY - 3.3 * S), mainX + int(stemPen), int(mainHeadY + 0.5 * S)};

    // The ink left of it.
    const double x = extent.left - Uniform(random, 0.3, 1.2) * W;
    // From one space above the top line to one space below the bottom line, again in half spaces.
    const double y = staveTop + S * std::uniform_int_distribution<int>(-2, 10)(random) / 2.0;
    const double small = Uniform(random, 0.55, 0.75);
    int label = 0;
    // Kinds 0 and 1 are plain grace notes, 2 and 3 slashed ones, and each of 4 to 9 is one sort of
    // other ink: 20, 20 and 60 percent of the drawings.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 4) {  // a grace note, stem up
        label = kind < 2 ? 1 : 2;
        const double headWidth = 1.3 * S * small, stem = S * Uniform(random, 2.0, 2.9);
        const double pen = std::max(1.0, stemPen * Uniform(random, 0.7, 1.0));
        // The head sits left of the stem and overlaps it by about half a pen, so that the two join
        // into one piece of ink.
        DrawHead(painter, QPointF(x - headWidth / 2 + pen / 2, y), headWidth, 0.9 * S * small, true, pen);
        FillRect(painter, x, y - stem, pen, stem);
        // Flags fall on plain and slashed notes alike, so a flag says nothing about the class.
        if (std::uniform_int_distribution<int>(0, 1)(random) != 0) {  // a flag
            QPainterPath flag;
            flag.moveTo(x + pen, y - stem);
            flag.cubicTo(x + pen + 0.3 * S, y - stem + 0.6 * S, x + pen + 0.9 * S, y - stem + 0.9 * S,
                         x + pen + 0.5 * S, y - stem + 1.6 * S);
            painter.setPen(QPen(Qt::white, pen * 1.3));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(flag);
        }
        // The slash is all that sets class 2 apart from class 1. It rises to the right, crossing
        // the stem between 35 and 80 percent of its height.
        if (label == 2) {
            painter.setPen(QPen(Qt::white, pen));
            painter.drawLine(QPointF(x - 0.5 * S, y - stem * 0.35), QPointF(x + 0.7 * S, y - stem * 0.8));
        }
    } else if (kind == 4) {  // a flat
        // The stem is shifted down by 0.4 S so that it ends where the bowl closes, at y + 0.4 S.
        const double stem = S * Uniform(random, 2.2, 2.8);
        FillRect(painter, x, y - stem + 0.4 * S, stemPen, stem);
        QPainterPath bowl;
        bowl.moveTo(x, y + 0.1 * S);
        bowl.cubicTo(x + 0.9 * S, y - 0.8 * S, x + 0.9 * S, y - 0.1 * S, x, y + 0.4 * S);
        painter.setPen(QPen(Qt::white, stemPen * 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(bowl);
    } else if (kind == 5) {  // a natural
        // The two uprights are offset by 0.6 S: the left one reaches higher, the right one lower.
        FillRect(painter, x - 0.5 * S, y - 1.5 * S, stemPen, 2.4 * S);
        FillRect(painter, x + 0.1 * S, y - 0.9 * S, stemPen, 2.4 * S);
        painter.setPen(QPen(Qt::white, 0.35 * S));
        painter.drawLine(QPointF(x - 0.5 * S, y - 0.4 * S), QPointF(x + 0.1 * S, y - 0.6 * S));
        painter.drawLine(QPointF(x - 0.5 * S, y + 0.5 * S), QPointF(x + 0.1 * S, y + 0.3 * S));
    } else if (kind == 6) {  // a sharp
        FillRect(painter, x - 0.4 * S, y - 1.4 * S, stemPen, 2.8 * S);
        FillRect(painter, x + 0.2 * S, y - 1.5 * S, stemPen, 2.8 * S);
        painter.setPen(QPen(Qt::white, 0.35 * S));
        painter.drawLine(QPointF(x - 0.7 * S, y - 0.3 * S), QPointF(x + 0.5 * S, y - 0.6 * S));
        painter.drawLine(QPointF(x - 0.7 * S, y + 0.6 * S), QPointF(x + 0.5 * S, y + 0.3 * S));
    } else if (kind == 7) {  // a full-size note close by
        FillRect(painter, x, y - 3.3 * S, stemPen, 3.3 * S);
        DrawHead(painter, QPointF(x - 0.6 * S, y), 1.3 * S, 0.9 * S, std::uniform_int_distribution<int>(0, 1)(random) != 0,
                 stemPen);
    } else if (kind == 8) {  // a bar line
        FillRect(painter, x, staveTop, std::max(1.0, stemPen * 1.3), 4 * S);
    } else {  // a stem down grace note: its head is at the top
        // The label stays 0: a grace note with its stem down counts as other ink here, although
        // its head and stem have the sizes of a real one.
        const double headWidth = 1.3 * S * small, stem = S * Uniform(random, 2.0, 2.9);
        DrawHead(painter, QPointF(x + headWidth / 2, y - stem), headWidth, 0.9 * S * small, true, stemPen);
        FillRect(painter, x, y - stem, stemPen, stem);
    }
    painter.end();

    // About three drawings in ten get noise, on 0.4 percent of their pixels; the others stay as
    // drawn.
    const std::vector<uint8_t> ink = InkOf(canvas, random, Uniform(random, 0.0, 1.0) < 0.3 ? 0.004 : 0.0);
    CPageImageInfo info;
    // The side is at most 14 * 26 = 364 pixels, which fits 16 bits.
    info.width = uint16_t(width);
    info.height = uint16_t(height);
    info.stride = PageStride(width);
    info.size = info.stride * height;
    std::vector<uint8_t> bits(size_t(info.size), 0);
    // The page bits are packed bottom row first, with the leftmost pixel in the highest bit:
    // column 10 is bit 0x20 of byte 1, and the drawing's row 0 goes into the last stride.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            if (ink[size_t(row) * size_t(width) + size_t(col)] != 0)
                bits[size_t((height - 1 - row) * info.stride + col / 8)] |= uint8_t(0x80 >> (col % 8));
    int16_t su = int16_t(S), tu = int16_t(std::max(1.0, line));
    CPageBitmap bitmap(&info, &su, &tu);
    // A drawing that cannot be encoded gives no record.
    if (bitmap.Encode(info, bits.data()) != 1)
        return;
    // The stave is described by hand instead of being searched for: two samples, at the left and
    // right edges, with equal line rows, make it level over the full width.
    CStaveTable table;
    CStaveRecord& record = table.records[0];
    table.count = 1;
    record.spacing = S;
    record.startX = 0;
    record.endX = width;
    record.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
        record.samples[k].x = k ? width : 0;
        record.samples[k].lineCount = 5;
        for (int l = 0; l < 5; ++l)
            record.samples[k].lineY[l] = staveTop + l * S;
    }
    // The line thickness in whole pixels, the fraction cut off; line is at least 1, so this is
    // never 0.
    record.columnBackground = int(line);
    CStaveParams params;
    params.Init(&record, &info, W, W, 0);

    // The window and the cut of the stem's grace-note look-up.
    LTRBRect window{std::max(extent.left - int(1.5 * W), 0), std::min(extent.top, staveTop), extent.left - 5,
                    std::max(extent.bottom, staveTop + 4 * S)};
    // A drawing in which the search finds nothing is dropped, so there can be fewer records than
    // seeds.
    if (window.right <= window.left || !FindGraceGlyph(window, params, bitmap))
        return;
    // A cut that missed the grace note's stem is no grace note.
    if (label != 0 && !(window.left <= x && x < window.right))
        label = 0;
    // right and bottom are exclusive here, so the size needs no added one, unlike the cut in
    // ExportJump.
    CImage glyph(window.right - window.left, window.bottom - window.top);
    // The pixels come from the same ink that was packed for the search, noise included. Rows and
    // columns outside the drawing are skipped, since the cut is not assumed to stay within it.
    for (int row = window.top; row < window.bottom; ++row)
        for (int col = std::max(window.left, 0); col < window.right && col < width; ++col)
            if (row >= 0 && row < height && ink[size_t(row) * size_t(width) + size_t(col)] != 0)
                glyph.SetBit(col - window.left, row - window.top, true);
    out.Write(label, seed, glyph);
}

// ---- jump signs -----------------------------------------------------------------------------

void ExportJump(uint32_t seed, const std::vector<QString>& fonts, Output& out)
{
    // As in ExportGrace, the seed fixes the whole drawing, here together with the font list. The
    // sign is drawn about the centre c of a square 8 S wide, and no stave is drawn because the
    // glyph is cut by its own ink.
    std::mt19937 random(seed);
    const int S = std::uniform_int_distribution<int>(10, 26)(random);
    const int side = 8 * S;
    QImage canvas(side, side, QImage::Format_Grayscale8);
    canvas.fill(0);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.0, S * Uniform(random, 0.1, 0.22));
    const QPointF c(side / 2.0, side / 2.0);
    // Three in ten are codas, three segnos and four other ink. Of those four, three are characters
    // and one a head or curl; without fonts all four are heads or curls.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    int label = 2;
    if (kind < 3) {  // coda: a ring crossed by two bars reaching past it
        label = 0;
        // The ring is always taller than it is wide, by 10 to 40 percent.
        const double rx = S * Uniform(random, 0.8, 1.2), ry = rx * Uniform(random, 1.1, 1.4);
        painter.setPen(QPen(Qt::white, pen));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, rx, ry);
        // Above 1, so both bars stick out of the ring; they are thinner than the ring but at least
        // one pixel wide.
        const double reach = Uniform(random, 1.25, 1.6);
        FillRect(painter, c.x() - pen * 0.6 / 2, c.y() - ry * reach, std::max(1.0, pen * 0.6), 2 * ry * reach);
        FillRect(painter, c.x() - rx * reach, c.y() - pen * 0.6 / 2, 2 * rx * reach, std::max(1.0, pen * 0.6));
    } else if (kind < 6) {  // segno: an S, a slash through it and two dots
        label = 1;
        // Every measure of the segno is a share of h, so its proportions are fixed and only size
        // and pen vary.
        const double h = S * Uniform(random, 2.2, 3.2);
        QPainterPath s;
        // Three curves run from the upper right end to the lower left one, which mirror each other
        // through the centre.
        s.moveTo(c.x() + 0.35 * h, c.y() - 0.3 * h);
        s.cubicTo(c.x() + 0.2 * h, c.y() - 0.55 * h, c.x() - 0.45 * h, c.y() - 0.45 * h, c.x() - 0.25 * h, c.y() - 0.1 * h);
        s.cubicTo(c.x() - 0.1 * h, c.y() + 0.1 * h, c.x() + 0.45 * h, c.y() + 0.05 * h, c.x() + 0.25 * h, c.y() + 0.35 * h);
        s.cubicTo(c.x() + 0.1 * h, c.y() + 0.55 * h, c.x() - 0.3 * h, c.y() + 0.45 * h, c.x() - 0.35 * h, c.y() + 0.3 * h);
        painter.setPen(QPen(Qt::white, pen * 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(s);
        painter.setPen(QPen(Qt::white, std::max(1.0, pen * 0.6)));
        painter.drawLine(QPointF(c.x() - 0.4 * h, c.y() + 0.45 * h), QPointF(c.x() + 0.4 * h, c.y() - 0.45 * h));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const double dot = 0.09 * h;
        painter.drawEllipse(QPointF(c.x() - 0.38 * h, c.y() - 0.05 * h), dot, dot);
        painter.drawEllipse(QPointF(c.x() + 0.38 * h, c.y() + 0.05 * h), dot, dot);
    } else if (kind < 9 && !fonts.empty()) {  // a character of text or of a time signature
        static const QString characters = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ&%$#@8SOQ");
        // The font is picked first and then the character, so each font has an equal chance
        // whatever it contains.
        const QString font = fonts[size_t(std::uniform_int_distribution<int>(0, int(fonts.size()) - 1)(random))];
        QRawFont raw(font, S * Uniform(random, 2.0, 4.0));
        const QChar ch = characters[std::uniform_int_distribution<int>(0, int(characters.size()) - 1)(random)];
        const auto glyphs = raw.glyphIndexesForString(QString(ch));
        // A font that could not be loaded yields no glyph indexes. The canvas then stays black and
        // the drawing is dropped at the size test below.
        if (!glyphs.isEmpty()) {
            QPainterPath path = raw.pathForGlyph(glyphs[0]);
            // The outline is placed relative to the baseline, so its own box is used to bring it
            // to the centre.
            const QRectF box = path.boundingRect();
            path.translate(c - box.center());
            painter.fillPath(path, Qt::white);
        }
    } else {  // a head with a stem, or a curl
        // Either a filled head with its stem up at the right, or an open curl of two joined
        // curves, with even chances.
        if (std::uniform_int_distribution<int>(0, 1)(random) != 0) {
            DrawHead(painter, c, 1.3 * S, 0.9 * S, true, pen);
            FillRect(painter, c.x() + 0.6 * S, c.y() - 3.3 * S, pen * 0.6, 3.3 * S);
        } else {
            QPainterPath curl;
            curl.moveTo(c.x(), c.y() + 2 * S);
            curl.cubicTo(c.x() + 2 * S, c.y(), c.x() - 1.5 * S, c.y() - 2 * S, c.x() - 0.5 * S, c.y() + 0.5 * S);
            curl.cubicTo(c.x(), c.y() + 1.2 * S, c.x() + 1.2 * S, c.y(), c.x() + 0.3 * S, c.y() - 0.5 * S);
            painter.setPen(QPen(Qt::white, pen));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(curl);
        }
    }
    painter.end();
    const std::vector<uint8_t> ink = InkOf(canvas, random, Uniform(random, 0.0, 1.0) < 0.3 ? 0.003 : 0.0);
    // The box starts inside out, so that the first ink pixel sets all four sides. Only ink where
    // something was drawn counts: a noise speck on the empty background would otherwise stretch
    // the cut far beyond the sign.
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (ink[size_t(y) * size_t(side) + size_t(x)] != 0 && canvas.constScanLine(y)[x] > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // No ink leaves right at -1. Signs lower than 1.5 S are dropped as well: with S = 20 a glyph
    // needs at least 30 rows.
    if (right < left || bottom - top + 1 < 1.5 * S)
        return;
    // All four sides are inclusive here, hence the added ones.
    CImage glyph(right - left + 1, bottom - top + 1);
    // Inside the box every ink pixel is copied, so specks near the sign do stay in the glyph.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (ink[size_t(y) * size_t(side) + size_t(x)] != 0)
                glyph.SetBit(x - left, y - top, true);
    out.Write(label, seed, glyph);
}

}  // namespace

// Returns 2 for too few arguments, an unknown mode or an output that cannot be opened. Numbers
// that cannot be parsed throw from the conversions.
int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: smallglyphs grace|jump <first seed> <count> <out.bin> [<dump dir> <dump every>] [<font file>...]\n");
        return 2;
    }
    // Has to be set before the application object is made, which reads it; the tool then runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    const uint32_t first = uint32_t(std::stoul(argv[2]));
    const int count = std::stoi(argv[3]);
    Output out;
    out.records.open(argv[4], std::ios::binary);
    if (!out.records || (mode != "grace" && mode != "jump")) {
        std::fprintf(stderr, "bad mode or output\n");
        return 2;
    }
    int next = 5;
    // The dump pair is optional and is recognised by its second part being all digits. With "a.ttf
    // b.ttf" in these places, both are taken as fonts; a folder followed by 50 is a dump of every
    // 50th record.
    if (argc > 6 && std::string(argv[6]).find_first_not_of("0123456789") == std::string::npos) {
        out.dumpDir = argv[5];
        out.dumpEvery = std::stoi(argv[6]);
        next = 7;
    }
    std::vector<QString> fonts;
    for (int i = next; i < argc; ++i)
        fonts.push_back(QString::fromLocal8Bit(argv[i]));
    // Each drawing has its own seed, counted up from the first. A single one can be made again
    // with its recorded seed as the first and a count of 1, given the same mode and fonts.
    for (int n = 0; n < count; ++n) {
        if (mode == "grace")
            ExportGrace(first + uint32_t(n), out);
        else
            ExportJump(first + uint32_t(n), fonts, out);
    }
    // The number of records written, which may be below the count asked for.
    std::fprintf(stderr, "%lld glyphs\n", static_cast<long long>(out.count));
    return 0;
}
