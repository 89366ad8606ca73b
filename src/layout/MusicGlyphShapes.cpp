// The music glyph outlines: which glyph of the music font stands for each
// glyph index, and where it sits against the baseline the drawing routines
// assume.

#include "layout/MusicGlyphShapes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include <QFont>
#include <QPolygonF>
#include <QRawFont>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The font's outlines are read at this size: one em is four staff spaces.
constexpr double kReadPixelSize = 1000.0;
constexpr double kUnitsPerSpace = kReadPixelSize / 4.0;
constexpr const char* kFontFileName = "emmentaler-20.otf";

enum ShapeFlags : unsigned {
    kPlain = 0,
    kInParentheses = 1, // a courtesy accidental
};

// One glyph index: the font's glyph by name, its size against a staff
// space, where its origin lies from the baseline point (in staff spaces,
// negative is up), and an accidental drawn small to its upper right.
struct GlyphRow {
    int index;
    const char* name;
    double scale;
    double dy;
    unsigned flags;
    const char* suffix;
};

constexpr double kSmall = 0.6;
constexpr double kHeadDy = -0.5; // heads: centre half a space above the baseline
// Clefs by font character code: the line of the clef lies 3.9 spaces below the point.
constexpr double kCodeClefDy = 3.9;

constexpr GlyphRow kGlyphRows[] = {
    {0, "zero", 1, 0, kPlain, nullptr},
    {1, "one", 1, 0, kPlain, nullptr},
    {2, "two", 1, 0, kPlain, nullptr},
    {3, "three", 1, 0, kPlain, nullptr},
    {4, "four", 1, 0, kPlain, nullptr},
    {5, "five", 1, 0, kPlain, nullptr},
    {6, "six", 1, 0, kPlain, nullptr},
    {7, "seven", 1, 0, kPlain, nullptr},
    {8, "eight", 1, 0, kPlain, nullptr},
    {9, "nine", 1, 0, kPlain, nullptr},
    {kGlyphBreveHead, "noteheads.sM1", 1, -0.75, kPlain, nullptr},
    {kGlyphWholeHead, "noteheads.s0", 1, kHeadDy, kPlain, nullptr},
    {kGlyphHollowHead, "noteheads.s1", 1, kHeadDy, kPlain, nullptr},
    {kGlyphFilledHead, "noteheads.s2", 1, kHeadDy, kPlain, nullptr},
    // Flags hang from the stem tip, three spaces above the baseline; the
    // second set is bottom-aligned three spaces below the tip.
    {14, "flags.u3", 1, -3, kPlain, nullptr},
    {15, "flags.u4", 1, -3, kPlain, nullptr},
    {16, "flags.u5", 1, -3, kPlain, nullptr},
    {17, "flags.u6", 1, -3, kPlain, nullptr},
    {18, "flags.u7", 1, -3, kPlain, nullptr},
    {19, "flags.d3", 1, CMusicGlyphShapes::kDescent - 3, kPlain, nullptr},
    {20, "flags.d4", 1, CMusicGlyphShapes::kDescent - 3, kPlain, nullptr},
    {21, "flags.d5", 1, CMusicGlyphShapes::kDescent - 3, kPlain, nullptr},
    {22, "flags.d6", 1, CMusicGlyphShapes::kDescent - 3, kPlain, nullptr},
    {23, "flags.d7", 1, CMusicGlyphShapes::kDescent - 3, kPlain, nullptr},
    // Clefs: the origin on the clef's line.
    {kGlyphClefKind1, "clefs.G", 1, 0, kPlain, nullptr},
    {kGlyphClefKind2, "clefs.F", 1, 0, kPlain, nullptr},
    {kGlyphClefKind4, "clefs.C", 1, 0, kPlain, nullptr},
    {27, "clefs.G_change", 1, 0, kPlain, nullptr},
    {28, "clefs.F_change", 1, 0, kPlain, nullptr},
    {29, "clefs.C_change", 1, 0, kPlain, nullptr},
    // Accidentals: centred on the note's line.
    {kGlyphSharp, "accidentals.sharp", 1, 0, kPlain, nullptr},
    {kGlyphCourtesySharp, "accidentals.sharp", 1, 0, kInParentheses, nullptr},
    {kGlyphDoubleSharp, "accidentals.doublesharp", 1, 0, kPlain, nullptr},
    {kGlyphCourtesyDoubleSharp, "accidentals.doublesharp", 1, 0, kInParentheses, nullptr},
    {kGlyphFlat, "accidentals.flat", 1, 0, kPlain, nullptr},
    {kGlyphCourtesyFlat, "accidentals.flat", 1, 0, kInParentheses, nullptr},
    {kGlyphDoubleFlat, "accidentals.flatflat", 1, 0, kPlain, nullptr},
    {kGlyphCourtesyDoubleFlat, "accidentals.flatflat", 1, 0, kInParentheses, nullptr},
    {kGlyphNatural, "accidentals.natural", 1, 0, kPlain, nullptr},
    {kGlyphCourtesyNatural, "accidentals.natural", 1, 0, kInParentheses, nullptr},
    {kGlyphCommonTime, "timesig.C44", 1, 0, kPlain, nullptr},
    {kGlyphAllaBreve, "timesig.C22", 1, -1, kPlain, nullptr},
    // Rests of duration codes 1 to 9, from the rest's own baseline.
    {43, "rests.M1", 1, 0, kPlain, nullptr},
    {44, "rests.0", 1, 0, kPlain, nullptr},
    {45, "rests.1", 1, 0, kPlain, nullptr},
    {46, "rests.2", 1, -1.5, kPlain, nullptr},
    {47, "rests.3", 1, -1, kPlain, nullptr},
    {48, "rests.4", 1, -1.5, kPlain, nullptr},
    {49, "rests.5", 1, -1.5, kPlain, nullptr},
    {50, "rests.6", 1, -1.5, kPlain, nullptr},
    {51, "rests.7", 1, -2, kPlain, nullptr},
    // Articulations: staccato (the dot), tenuto, soft accent above and
    // below, accent, mordent, inverted mordent.
    {kGlyphDot, "dots.dot", 1, -1.0 / 3.0, kPlain, nullptr},
    {53, "scripts.tenuto", 1, 0, kPlain, nullptr},
    {54, "scripts.uportato", 1, 0, kPlain, nullptr},
    {55, "scripts.dportato", 1, 0, kPlain, nullptr},
    {56, "scripts.sforzato", 1, 0, kPlain, nullptr},
    {57, "scripts.mordent", 1, 0, kPlain, nullptr},
    {58, "scripts.prall", 1, 0, kPlain, nullptr},
    {kGlyphSegno, "scripts.segno", 1, -1.5, kPlain, nullptr},
    {kGlyphFermataAbove, "scripts.ufermata", 1, 0, kPlain, nullptr},
    {kGlyphFermataBelow, "scripts.dfermata", 1, 0, kPlain, nullptr},
    {kGlyphTrill, "scripts.trill", 1, 0, kPlain, nullptr},
    {kGlyphTrillSharp, "scripts.trill", 1, 0, kPlain, "accidentals.sharp"},
    {kGlyphTrillFlat, "scripts.trill", 1, 0, kPlain, "accidentals.flat"},
    {kGlyphTrillNatural, "scripts.trill", 1, 0, kPlain, "accidentals.natural"},
    {kGlyphGraceHead, "noteheads.s2", kSmall, -0.25, kPlain, nullptr},
    // Grace flags hang from the stem tip, which is their baseline point.
    {kGlyphGraceFlagFirst, "flags.u3", kSmall, 0, kPlain, nullptr},
    {kGlyphGraceFlagSecond, "flags.d3", kSmall, 0, kPlain, nullptr},
    {kGlyphBracketHookTop, "brackettips.up", 0.25, 0, kPlain, nullptr},
    {kGlyphBracketHookBottom, "brackettips.down", 0.25, 0, kPlain, nullptr},
    {kGlyphTrillWave, "scripts.trill_element", 1, 0, kPlain, nullptr},
    {kGlyphSmallSharp, "accidentals.sharp", kSmall, 0, kPlain, nullptr},
    {kGlyphSmallDoubleSharp, "accidentals.doublesharp", kSmall, 0, kPlain, nullptr},
    {kGlyphSmallFlat, "accidentals.flat", kSmall, 0, kPlain, nullptr},
    {kGlyphSmallDoubleFlat, "accidentals.flatflat", kSmall, 0, kPlain, nullptr},
    {kGlyphSmallNatural, "accidentals.natural", kSmall, 0, kPlain, nullptr},
    {100, "accidentals.sharp", kSmall, 0, kInParentheses, nullptr},
    {101, "accidentals.doublesharp", kSmall, 0, kInParentheses, nullptr},
    {102, "accidentals.flat", kSmall, 0, kInParentheses, nullptr},
    {103, "accidentals.flatflat", kSmall, 0, kInParentheses, nullptr},
    {104, "accidentals.natural", kSmall, 0, kInParentheses, nullptr},
    // Pedal kinds 1 (release) and 0 (press).
    {115, "pedal.*", 1, 0, kPlain, nullptr},
    {116, "pedal.Ped", 1, 0, kPlain, nullptr},
    {kGlyphCoda, "scripts.coda", 1, -1.4, kPlain, nullptr},
    {kGlyphClefKind10, "clefs.percussion", 1, 0, kPlain, nullptr},
    // Articulations 8 (turn), 6 (down bow) and 7 (up bow), the breath mark.
    {kGlyphArticulation8, "scripts.turn", 1, 0, kPlain, nullptr},
    {kGlyphArticulation6, "scripts.downbow", 1, 0, kPlain, nullptr},
    {kGlyphArticulation7, "scripts.upbow", 1, 0, kPlain, nullptr},
    {kGlyphBreathMark, "scripts.rcomma", 1, 0, kPlain, nullptr},
    {kGlyphGraceFlag2First, "flags.u4", kSmall, 0, kPlain, nullptr},
    {kGlyphGraceFlag2Second, "flags.d4", kSmall, 0, kPlain, nullptr},
    {kGlyphGraceFlag3First, "flags.u5", kSmall, 0, kPlain, nullptr},
    {kGlyphGraceFlag3Second, "flags.d5", kSmall, 0, kPlain, nullptr},
    {kGlyphArpeggioWave, "scripts.arpeggio", 1, 0, kPlain, nullptr},
    // Note-head shapes 1 to 5.
    {139, "noteheads.s2diamond", 1, kHeadDy, kPlain, nullptr},
    {140, "noteheads.s2triangle", 1, kHeadDy, kPlain, nullptr},
    {141, "noteheads.s2cross", 1, kHeadDy, kPlain, nullptr},
    {142, "noteheads.s2slash", 1, kHeadDy, kPlain, nullptr},
    {143, "noteheads.s2xcircle", 1, kHeadDy, kPlain, nullptr},
    {kGlyphCodeClefG, "clefs.G", 1, kCodeClefDy, kPlain, nullptr},
    {kGlyphCodeClefF, "clefs.F", 1, kCodeClefDy, kPlain, nullptr},
    {kGlyphCodeClefC, "clefs.C", 1, kCodeClefDy, kPlain, nullptr},
};

// Glyph indices of the font by glyph name, looked up once.
class CFontNames {
public:
    explicit CFontNames(const std::string& file)
    {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return;
        }
        if (FT_New_Face(m_library, file.c_str(), 0, &m_face) != 0)
            m_face = nullptr;
    }
    ~CFontNames()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    CFontNames(const CFontNames&) = delete;
    CFontNames& operator=(const CFontNames&) = delete;

    bool IsOpen() const { return m_face != nullptr; }
    // 0 (the missing glyph) when the font has no glyph of that name.
    quint32 Index(const char* name) const
    {
        return m_face ? FT_Get_Name_Index(m_face, name) : 0;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

struct RawGlyph {
    QPainterPath path; // staff spaces, origin at the pen point
    double advance = 0.0;
};

RawGlyph ReadGlyph(const QRawFont& font, const CFontNames& names, const char* name)
{
    RawGlyph glyph;
    const quint32 index = names.Index(name);
    if (index == 0)
        return glyph;
    QTransform toSpaces;
    toSpaces.scale(1.0 / kUnitsPerSpace, 1.0 / kUnitsPerSpace);
    glyph.path = toSpaces.map(font.pathForGlyph(index));
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{index});
    glyph.advance = advances.isEmpty() ? 0.0 : advances.front().x() / kUnitsPerSpace;
    return glyph;
}

// Moves a path so that its ink starts at x 0; answers the ink width.
double AlignInkLeft(QPainterPath& path)
{
    const QRectF ink = path.boundingRect();
    path.translate(-ink.left(), 0.0);
    return ink.width();
}

// Appends `part` to `path` at the pen x, scaled about its origin.
void Append(QPainterPath& path, const RawGlyph& part, double penX, double scale, double dy)
{
    QTransform place;
    place.translate(penX, dy);
    place.scale(scale, scale);
    path.addPath(place.map(part.path));
}

QPainterPath Rect(double left, double top, double right, double bottom)
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
    return path;
}

// Tremolo strokes 1 to 4: slanted bars, the bottom-most at the baseline.
MusicGlyphShape TremoloShape(int count)
{
    constexpr double kWidth = 1.2;
    constexpr double kThickness = 0.4;
    constexpr double kSlant = 0.3;
    constexpr double kDistance = 0.75;
    MusicGlyphShape shape;
    for (int i = 0; i < count; ++i) {
        const double bottom = -i * kDistance;
        QPainterPath bar;
        bar.moveTo(0, bottom);
        bar.lineTo(kWidth, bottom - kSlant);
        bar.lineTo(kWidth, bottom - kSlant - kThickness);
        bar.lineTo(0, bottom - kThickness);
        bar.closeSubpath();
        shape.path.addPath(bar);
    }
    shape.advance = kWidth;
    return shape;
}

// The multi-measure rest: a thick bar on the middle line, closed by two
// upright strokes; its baseline lies three quarters of a space below it.
MusicGlyphShape MultiRestShape()
{
    constexpr double kMiddle = -0.75;
    constexpr double kLength = 4.0;
    constexpr double kStroke = 0.12;
    MusicGlyphShape shape;
    shape.path.addPath(Rect(0, kMiddle - 0.4, kLength, kMiddle + 0.4));
    shape.path.addPath(Rect(0, kMiddle - 1, kStroke, kMiddle + 1));
    shape.path.addPath(Rect(kLength - kStroke, kMiddle - 1, kLength, kMiddle + 1));
    shape.advance = kLength;
    return shape;
}

// A note head with its stem up from the head's right edge, the head's
// centre on the baseline.
MusicGlyphShape StemmedNoteShape(const RawGlyph& head)
{
    constexpr double kStemLength = 3.5;
    constexpr double kStemWidth = 0.13;
    MusicGlyphShape shape;
    if (head.path.isEmpty())
        return shape;
    QPainterPath path = head.path;
    const double width = AlignInkLeft(path);
    shape.path = path;
    shape.path.addPath(Rect(width - kStemWidth, -kStemLength, width, -0.2));
    shape.path.setFillRule(Qt::WindingFill);
    shape.advance = width;
    return shape;
}

// A small disc on the baseline.
MusicGlyphShape MeasureCentreShape()
{
    MusicGlyphShape shape;
    shape.path.addEllipse(QPointF(0.2, 0), 0.2, 0.2);
    shape.advance = 0.4;
    return shape;
}

// The measure-repeat sign: a slash rising to the right between two dots,
// its ink centred on the baseline.
MusicGlyphShape MeasureRepeatShape()
{
    constexpr double kDot = 0.3;
    MusicGlyphShape shape;
    QPolygonF slash;
    slash << QPointF(0.3, 1.0) << QPointF(0.9, 1.0) << QPointF(2.3, -1.0) << QPointF(1.7, -1.0);
    shape.path.addPolygon(slash);
    shape.path.closeSubpath();
    shape.path.addEllipse(QPointF(0.4, -0.55), kDot, kDot);
    shape.path.addEllipse(QPointF(2.2, 0.55), kDot, kDot);
    shape.path.setFillRule(Qt::WindingFill);
    shape.advance = 2.6;
    return shape;
}

// A rehearsal mark: the text in a frame, standing on the baseline.
MusicGlyphShape RehearsalShape(const QString& text)
{
    constexpr double kTextHeight = 1.8;
    constexpr double kMargin = 0.3;
    constexpr double kFrame = 0.12;
    QFont font(QStringLiteral("Times New Roman"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath letters;
    letters.addText(0, 0, font, text);
    QTransform toSpaces;
    toSpaces.scale(kTextHeight / 100.0, kTextHeight / 100.0);
    letters = toSpaces.map(letters);
    const QRectF ink = letters.boundingRect();
    letters.translate(kMargin + kFrame - ink.left(), -kMargin - kFrame - ink.bottom());
    const QRectF box = letters.boundingRect().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    MusicGlyphShape shape;
    shape.path = Rect(box.left() - kFrame, box.top() - kFrame, box.right() + kFrame, box.bottom() + kFrame);
    shape.path.addPath(Rect(box.left(), box.top(), box.right(), box.bottom()));
    shape.path.setFillRule(Qt::OddEvenFill);
    shape.path.addPath(letters);
    shape.advance = box.width() + 2 * kFrame;
    return shape;
}

std::vector<std::filesystem::path> DataFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty())
            folders.emplace_back(dir);
    if (std::find(folders.begin(), folders.end(), "/usr/share") == folders.end())
        folders.emplace_back("/usr/share");
    return folders;
}

} // namespace

std::optional<std::string> CMusicGlyphShapes::FindFontFile()
{
    // The package keeps its fonts under a folder named for its version.
    std::error_code error;
    for (const std::filesystem::path& data : DataFolders()) {
        const std::filesystem::path root = data / "lilypond";
        if (!std::filesystem::is_directory(root, error))
            continue;
        std::vector<std::filesystem::path> candidates;
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            const std::filesystem::path file = entry.path() / "fonts" / "otf" / kFontFileName;
            if (std::filesystem::is_regular_file(file, error))
                candidates.push_back(file);
        }
        if (!candidates.empty()) {
            std::sort(candidates.begin(), candidates.end());
            return candidates.back().string();
        }
    }
    return std::nullopt;
}

std::unique_ptr<CMusicGlyphShapes> CMusicGlyphShapes::Load(const std::string& fontFile)
{
    const CFontNames names(fontFile);
    if (!names.IsOpen())
        return nullptr;
    const QRawFont font(QString::fromStdString(fontFile), kReadPixelSize);
    if (!font.isValid())
        return nullptr;

    std::unique_ptr<CMusicGlyphShapes> shapes(new CMusicGlyphShapes);
    const RawGlyph leftParen = ReadGlyph(font, names, "accidentals.leftparen");
    const RawGlyph rightParen = ReadGlyph(font, names, "accidentals.rightparen");
    const RawGlyph space = ReadGlyph(font, names, "space");
    if (space.advance > 0)
        shapes->m_spaceAdvance = space.advance;

    for (const GlyphRow& row : kGlyphRows) {
        const RawGlyph glyph = ReadGlyph(font, names, row.name);
        if (glyph.path.isEmpty())
            continue;
        MusicGlyphShape& shape = shapes->m_shapes[row.index];
        double pen = 0.0;
        if (row.flags & kInParentheses) {
            QPainterPath paren = leftParen.path;
            const double width = AlignInkLeft(paren);
            QTransform place;
            place.translate(0, row.dy);
            place.scale(row.scale, row.scale);
            shape.path.addPath(place.map(paren));
            pen = width * row.scale;
        }
        QPainterPath main = glyph.path;
        const double mainInk = AlignInkLeft(main);
        Append(shape.path, RawGlyph{main, 0}, pen, row.scale, row.dy);
        pen += std::max(glyph.advance, mainInk) * row.scale;
        if (row.flags & kInParentheses) {
            QPainterPath paren = rightParen.path;
            const double width = AlignInkLeft(paren);
            Append(shape.path, RawGlyph{paren, 0}, pen, row.scale, row.dy);
            pen += width * row.scale;
        }
        if (row.suffix) {
            // The trill's accidental, small, above its right end.
            constexpr double kSuffixScale = 0.5;
            constexpr double kSuffixRaise = -2.2;
            QPainterPath accidental = ReadGlyph(font, names, row.suffix).path;
            AlignInkLeft(accidental);
            Append(shape.path, RawGlyph{accidental, 0}, mainInk * row.scale, kSuffixScale, row.dy + kSuffixRaise);
        }
        // The trill wave tiles by the font's own advance, overlapping as designed.
        shape.advance = row.index == kGlyphTrillWave ? glyph.advance * row.scale : pen;
    }

    shapes->m_shapes[kGlyphMetronomeHalf] = StemmedNoteShape(ReadGlyph(font, names, "noteheads.s1"));
    shapes->m_shapes[kGlyphMetronomeQuarter] = StemmedNoteShape(ReadGlyph(font, names, "noteheads.s2"));
    for (int count = 1; count <= 4; ++count)
        shapes->m_shapes[kGlyphTremoloBase + count] = TremoloShape(count);
    shapes->m_shapes[kGlyphMultiRest] = MultiRestShape();
    shapes->m_shapes[kGlyphMeasureCentre] = MeasureCentreShape();
    shapes->m_shapes[kGlyphMeasureRepeat] = MeasureRepeatShape();
    for (int number = 0; number <= 9; ++number) {
        shapes->m_shapes[kGlyphRehearsalNumberBase + number] = RehearsalShape(QString::number(number));
        shapes->m_shapes[kGlyphRehearsalLetterBase + number] = RehearsalShape(QString(QChar('A' + number)));
    }
    return shapes;
}

std::shared_ptr<const CMusicGlyphShapes> CMusicGlyphShapes::Installed()
{
    static const std::shared_ptr<const CMusicGlyphShapes> shapes = []() -> std::shared_ptr<const CMusicGlyphShapes> {
        const auto file = FindFontFile();
        return file ? Load(*file) : nullptr;
    }();
    return shapes;
}

const MusicGlyphShape* CMusicGlyphShapes::Shape(int glyph) const
{
    if (glyph < 0 || glyph >= kGlyphCount)
        return nullptr;
    return &m_shapes[glyph];
}
