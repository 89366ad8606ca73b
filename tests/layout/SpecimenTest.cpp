// Specimens for a person to look at: every painter routine at staff spaces of
// about 8, 20 and 40 pixels, and a page with its sheet, texts, chord diagram,
// line work and editing marks at two zooms, written as PNG files into
// "specimens" in the working folder. Fails when the music font is missing.

#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "score/records/TextStyles.h"
#include "layout/GuitarChordDrawer.h"
#include "layout/InsertionMarker.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/records/GuitarChunkData.h"
#include "score/symbols/TextLines.h"
#include "support/QtGuiEnvironment.h"

namespace specimen_test {

namespace {

// Draws notation into images through Qt and saves them, while the program itself checks only a few
// facts: some pixels, empty painter stacks and files that could be written. A Canvas ties image,
// QPainter, device context and score painter together; DrawRoutines and DrawPage fill it, and the
// tests save the result. Both follow one order: scale, reset, registration of page and staves,
// BeginDrawing, then each staff selected and its origin set before its symbols. GoogleTest takes
// ownership of the environment added here, which has to happen before the tests run.
[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

// A position in whole steps, where lines and spaces both count: a five-line staff has its bottom
// line at 0x8000 and its top line at 0x8008.
constexpr int32_t W(int step)
{
    return kPosOwnStaff | step;
}
// The same position in 256ths of a step, for heights that may fall between two steps; a difference
// of 512 is two steps.
constexpr int32_t F(int step)
{
    return W(step) << 8;
}

// The routines are placed for a staff space of 200 layout units; the
// specimen draws them at a real staff space of 640 (about 1.8 mm).
constexpr int U(int v)
{
    // The factor is 640 / 200 = 3.2. Multiplying first keeps it in whole numbers: U(200) is 640,
    // and U(91) is 291 with the fraction cut off.
    return v * 16 / 5;
}

std::filesystem::path SpecimenFolder()
{
    std::filesystem::path folder = std::filesystem::current_path() / "specimens";
    // A folder that exists already is no error, so a repeated run writes over the earlier
    // pictures. If the folder cannot be made, this throws.
    std::filesystem::create_directories(folder);
    return folder;
}

// Ink anywhere other than the background colour.
bool HasInk(const QImage& image, QRect area, QRgb background)
{
    // Clipping keeps pixel() inside the image, and an area wholly outside it becomes empty and
    // gives false. The masks leave the alpha byte out of the comparison.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                return true;
    return false;
}

// The order of the members matters: the QPainter needs the image, the device context needs the
// QPainter and the score painter needs the styles. Members are built in the order declared,
// whatever the initialiser list says, and destroyed in reverse.
class Canvas {
public:
    Canvas(int width, int height, std::shared_ptr<const CMusicGlyphShapes> shapes)
        : image(width, height, QImage::Format_RGB32), qpainter(&image), dc(qpainter, std::move(shapes)),
          painter(&styles)
    {
        image.fill(QColor(0xE0, 0xE0, 0xE0));
        qpainter.setRenderHint(QPainter::Antialiasing, true);
        qpainter.setRenderHint(QPainter::TextAntialiasing, true);
    }
    ~Canvas()
    {
        // The score painter finishes while the QPainter is still active, and the QPainter ends
        // before the image it paints on is destroyed.
        painter.EndDrawing();
        qpainter.end();
    }
    QImage image;
    QPainter qpainter;
    CQtDeviceContext dc;
    CETextStyleMgr styles;
    CScorePainter painter;
};

CGuitarChunkData GChord()
{
    // G major: 3 2 0 0 0 3, strings from the low one.
    CGuitarChunkData data;
    data.stringsAndFrets = CGuitarChunkData::kDefaultStringsAndFrets;
    data.baseFret = 1;
    const int frets[6] = {3, 2, 0, 0, 0, 3};
    // An open string is stored as played with fret 0, which keeps it apart from a muted one.
    for (int i = 0; i < 6; ++i)
        data.strings[i] = static_cast<uint16_t>(CGuitarChunkData::kPlayed | frets[i]);
    return data;
}

CGuitarChunkData BarreChord()
{
    // B flat at the first fret as a barre, with a muted low string; the label "1fr." is left out.
    CGuitarChunkData data;
    data.stringsAndFrets = CGuitarChunkData::kDefaultStringsAndFrets;
    data.baseFret = 6;
    data.strings[0] = CGuitarChunkData::kMuted;
    // Besides fret 1 in the low bits, this string carries the barre flag and two packed fields, 1
    // at bit 8 and 5 at bit 12. The cast brings the int result back to the 16 bits of the field.
    data.strings[1] = static_cast<uint16_t>(CGuitarChunkData::kPlayed | CGuitarChunkData::kBarreStart | (1 << 8) |
                                            (5 << 12) | 1);
    data.strings[2] = CGuitarChunkData::kPlayed | 3;
    data.strings[3] = CGuitarChunkData::kPlayed | 3;
    data.strings[4] = CGuitarChunkData::kPlayed | 3;
    data.strings[5] = CGuitarChunkData::kPlayed | 1;
    return data;
}

// A quarter-ish note with its stem: up for positive lengths (in steps).
void Note(CScorePainter& p, int x, int step, int duration, int stemSteps, int accidental = 0)
{
    // A length of 0 counts as down. Stems are drawn only for durations above 2, so a call with
    // duration 2 and length 0 gives a bare head.
    const bool up = stemSteps > 0;
    p.DrawNote(x, duration, W(step), up, 0);
    if (duration > 2)
        p.DrawStem(x, duration, W(step), W(step), stemSteps * 256, false, 0, false);
    // An up stem has its head on the left, so the accidental has to start further left: 830
    // instead of 190, a difference of 640 or one staff space.
    if (accidental)
        p.DrawNoteAccidental(x - (up ? 830 : 190), W(step), accidental);
}

// Every routine on three staves: two five-line staves and a tablature staff.
void DrawRoutines(Canvas& c, double scale)
{
    CScorePainter& p = c.painter;
    // These ints only lend their addresses, by which the painter tells the page and the three
    // staves apart. The same address must be used for registering and for selecting.
    int page = 0, a = 0, b = 0, t = 0;
    p.SetScale(scale);
    p.Reset(kArrangeOneAtATime);
    p.RegisterPageGeometry(&page, U(23500), U(8600), U(1700), 0, 0, 0, 0, 0, false);
    // One record is changed and registered three times, so a field that is not set again carries
    // over: the line space of 640 holds for all three staves, and the second also keeps the first
    // one's space below.
    StaffRegistration staff;
    staff.staffObject = &a;
    staff.staffNumber = 0;
    staff.space = U(200);
    staff.spaceAbove = U(2000);
    staff.spaceBelow = U(700);
    staff.barlineReach = 2;
    p.RegisterStaffGeometry(staff);
    staff.staffObject = &b;
    staff.staffNumber = 1;
    staff.spaceAbove = U(700);
    staff.barlineReach = 1;
    staff.joinAbove = true;
    p.RegisterStaffGeometry(staff);
    staff.staffObject = &t;
    staff.staffNumber = 2;
    staff.spaceAbove = U(1200);
    staff.spaceBelow = U(1600);
    staff.joinAbove = false;
    // Six lines two steps apart end at 0x8000 + 5 * 2 = 0x800A, one line higher than on a
    // five-line staff.
    staff.topStep = 0x800A;
    p.RegisterStaffGeometry(staff);
    p.GetAverageStaffSpace();
    p.BeginDrawing(&c.dc, false, false);
    p.DrawPageSheet(&page, false);

    constexpr int kWidth = U(21500);
    for (const void* s : {static_cast<const void*>(&a), static_cast<const void*>(&b), static_cast<const void*>(&t)}) {
        p.SelectStaffGeometry(s);
        p.SetOriginFromStaff();
        p.PushStateColour(kStateFullStrength, -1);
        p.DrawStaffLines(s == &t ? 6 : 5, W(0x8000), 0, kWidth, false, false, false, false);
        p.PopColour(1);
    }
    // This entry stays on the stack for all the symbols below and is popped on the last line of
    // the function. A push without its pop would show up in the test's check of StackDepths.
    p.PushStateColour(kStateFullStrength, -1);
    p.DrawSystemBracket(&a, &b);
    p.DrawSystemBrace(&a, &b, true);

    // ---- staff A
    p.SelectStaffGeometry(&a);
    p.SetOriginFromStaff();
    const int origin = p.GetOriginX();
    // DrawBarline takes no x and draws at the origin, so the origin is moved for it and put back
    // at once; otherwise all later symbols would be shifted. The captured origin is staff A's, so
    // the helper is good for that staff only.
    const auto barline = [&](int x, int kind, bool end) {
        p.SetOriginX(origin + x);
        p.DrawBarline(kind, false, end);
        p.SetOriginX(origin);
    };
    p.DrawClef(1, 100, W(0x8002), false);
    const std::vector<int32_t> sharps{W(0x8008), W(0x8005)};
    p.DrawKeySignature(U(800), 128, {}, sharps);
    p.DrawTimeSignature(U(1500), 3, 4, false);
    p.DrawTempoMark(U(200), F(0x8013), 4, 1, 96);
    p.DrawTempo(U(2300), F(0x8013), 5);
    Note(p, U(2200), 0x8004, 4, 7, 128);
    Note(p, U(2900), 0x8006, 3, -7);
    Note(p, U(3600), 0x8002, 5, 7);
    // The note sits on a line, 0x8002, so its dot goes into the space above, 0x8003.
    const std::vector<int32_t> dotAt{W(0x8003)};
    p.DrawDots(U(3600) + U(150), 1, dotAt);
    // A chord under the staff with ledger lines, and an arpeggio.
    Note(p, U(4600), 0x7FFC, 4, 9);
    // The second head shares the stem drawn by Note. Both heads lie below the bottom line, by 4
    // and 2 steps, and need ledger lines; the stem of 9 steps ends inside the staff at 0x7FFC + 9
    // = 0x8005.
    p.DrawNote(U(4600), 4, W(0x7FFE), true, 0);
    p.DrawLedgerLines(U(4600), 0x7FFC, 0x7FFE, 0x8000, 0x8008, 0, 0x8000, 0x8008);
    p.DrawArpeggio(U(4150), &a, F(0x8000), &a, F(0x7FFB), true);
    p.DrawGraceNote(U(5200), W(0x8005), true);
    p.DrawStem(U(5200), 5, W(0x8005), W(0x8005), 5 * 256, true, 0, false);
    p.DrawGraceAccidental(U(5000), W(0x8005), 32);
    Note(p, U(5800), 0x8004, 4, -7);
    const std::vector<uint8_t> record{0x80, 0x80, 0, 0, 1};
    p.DrawArticulations(U(5800), W(0x800A), W(0x7FFD), record, static_cast<int8_t>(0x80));
    p.DrawRest(U(6400), 4, W(0x8004));
    p.DrawRest(U(6900), 5, W(0x8004));
    p.DrawRest(U(7300), 2, W(0x8004));
    barline(U(7800), kBarlineStartRepeat, false);
    p.DrawRehearsal(U(7800), F(0x8012), 1);
    // The volta calls take device coordinates, unlike the calls around them, hence the
    // conversions. The bracket starts just after the repeat at 7800 and ends at the one at 13900.
    p.DrawVoltaStart(p.DeviceX(U(8000)), 1, p.ScaledWidth(91));
    p.DrawVoltaEnd(p.DeviceX(U(13900)), p.ScaledWidth(91));
    // Two beamed sixteenths under a tuplet, an octave line over them.
    Note(p, U(8600), 0x8003, 4, 7);
    Note(p, U(9400), 0x8005, 4, 7);
    // The rise of 512 is two steps over the U(800) between the notes. The beam starts at 0x800A,
    // the first stem's tip at 0x8003 + 7, and so reaches 0x800C, the second one's at 0x8005 + 7.
    p.DrawBeams(2, U(800), 512, U(8600), U(8600), U(9400), F(0x800A), false, false);
    p.DrawTupletBracket(U(8400), F(0x800D), 0, kWidth, U(9500), F(0x800F), "3", 1, false, false);
    p.DrawOctaveLine(true, U(8300), 0, kWidth, U(11000), true, F(0x8014));
    // A slur and a tie.
    p.DrawArc({{{U(2100), F(0x800A)}, {U(2400), F(0x800D)}, {U(2800), F(0x800D)}, {U(3050), F(0x800B)}}}, 0, kWidth);
    Note(p, U(10200), 0x8004, 4, -7);
    Note(p, U(11000), 0x8004, 4, -7);
    // The two inner points set the bulge: at 0x8001 they lie below the ends at 0x8003, so the tie
    // curves down. The slur before it curves up, with 0x800D over ends at 0x800A and 0x800B.
    p.DrawArc({{{U(10300), F(0x8003)}, {U(10500), F(0x8001)}, {U(10800), F(0x8001)}, {U(11000), F(0x8003)}}}, 0, kWidth);
    p.DrawDynamic(U(10000), F(0x7FF9), 7);
    p.DrawHairpin(U(10700), 0, kWidth, U(13000), true, F(0x7FF6), F(0x7FFA));
    p.DrawBreath(U(13300), F(0x800A));
    barline(U(13900), kBarlineEndRepeat, false);
    p.DrawTrillLine(true, U(14300), 0, kWidth, U(17000), F(0x800C), 32);
    Note(p, U(14400), 0x8006, 2, 0);
    p.DrawCrescendoWithLine(U(14300), F(0x7FF8), true, 0, true, U(14300), U(14300), kWidth, U(18500));
    p.DrawExpression(U(17300), F(0x800D), "dolce");
    {
        CGuitarChunkData chord = GChord();
        LOGFONT font = DefaultLogFont();
        font.lfHeight = -10;
        // The drawer is handed the chord's address, so the chord is declared before it and
        // outlives it.
        CGuitarChordChunkDrawer drawer(&chord, "G", font, 0);
        p.DrawGuitarChord(drawer, U(19300), F(0x800E), 100, 0, CGuitarChordChunkDrawer::kDrawAll);
    }
    p.DrawChordName(p.DeviceX(U(20800)), p.YOfFinePosition(F(0x8012)), "Ebm7b5", false);
    p.DrawJump(U(21300), F(0x800B), 9);
    barline(kWidth, kBarlineFinal, true);

    // ---- staff B
    p.SelectStaffGeometry(&b);
    p.SetOriginFromStaff();
    p.DrawClef(2, 100, W(0x8006), false);
    p.DrawMultiRest(U(3600), 12);
    p.DrawExpression(U(2200), F(0x7FF9), "espress.");
    p.DrawPedal(U(8000), F(0x7FF8), 0);
    p.DrawPedalLine(U(8900), 0, kWidth, U(13300), F(0x7FF6), F(0x7FF8), std::vector<int>{U(11000)});
    Note(p, U(9600), 0x8004, 4, 7);
    Note(p, U(11200), 0x8008, 4, -7);
    p.DrawConnectingLine(U(9600), F(0x8004), U(11200), F(0x8008), true, 0, 0);
    Note(p, U(14600), 0x8001, 4, 7);
    Note(p, U(16500), 0x8007, 4, -7);
    // Starts U(300) after the first note and stops U(200) before the second, at the notes' own
    // heights, so the line does not run through the heads.
    p.DrawGlissando(U(14900), F(0x8001), U(16300), F(0x8007), 0, kWidth);
    Note(p, U(18000), 0x8002, 3, 7);
    Note(p, U(19400), 0x8002, 3, 7);
    // Both notes are on the same step, so the slope is 0. The beams at 0x8007 lie two steps below
    // the stem tips at 0x8002 + 7 = 0x8009.
    p.DrawTremoloBeams(2, U(1400), 0, U(18000), U(18000), U(19400), F(0x8007), false);
    p.DrawTempoTextWithLine(U(18000), F(0x800E), "rit.", 0, true, U(18000), U(18000), kWidth, U(21000));
    p.DrawRestOutside(U(20600), 5, 1, true);

    // ---- tablature
    p.SelectStaffGeometry(&t);
    p.SetOriginFromStaff();
    p.DrawClef(11, 100, W(0x8009), false);
    // The strings lie two steps apart, so 0x800A, 0x8008 and 0x8006 put these three numbers on the
    // top three lines.
    p.DrawTabFretNumber(U(2200), F(0x800A), 0);
    p.DrawTabFretNumber(U(2200), F(0x8008), 2);
    p.DrawTabFretNumber(U(2200), F(0x8006), 2);
    p.DrawTabStem(U(2200), 4, 0, false);
    p.DrawTabFretNumber(U(3600), F(0x8004), 12);
    p.DrawTabStem(U(3600), 5, 1, false);
    p.DrawTabFretNumber(U(5000), F(0x8002), 7);
    p.DrawTabNoteFrame(U(4800), F(0x8003), U(5200), F(0x8001));
    p.DrawTabStem(U(5000), 3, 0, true);
    p.DrawTabString(U(7000), F(0x8006), "let ring");
    p.PopColour(1);
}

} // namespace

class SpecimenTest : public ::testing::Test {
protected:
    // The font is loaded once for all tests of the suite. If no file is found, the pointer stays
    // null and the assertion in SetUp fails each test before its body runs.
    static void SetUpTestSuite()
    {
        if (const auto file = CMusicGlyphShapes::FindFontFile())
            s_shapes = CMusicGlyphShapes::Load(*file);
    }
    static void TearDownTestSuite() { s_shapes.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_shapes, nullptr) << "the music font (package lilypond-fonts, scripts/deps) is missing";
    }
    static std::shared_ptr<const CMusicGlyphShapes> s_shapes;
};

std::shared_ptr<const CMusicGlyphShapes> SpecimenTest::s_shapes;

TEST_F(SpecimenTest, EveryRoutineAtThreeStaffSpaces)
{
    for (const int space : {8, 20, 40}) {
        // Staff space 640 layout units.
        const double scale = space * 100.0 / 640.0;
        // The scale is a percentage: 640 units at 1.25 make 8 pixels. At that size the image is
        // 952 by 352 pixels and the page 940 by 344, which leaves a grey strip at the right and
        // below.
        Canvas canvas(static_cast<int>(U(23800) * scale / 100), static_cast<int>(U(8800) * scale / 100), s_shapes);
        DrawRoutines(canvas, scale);
        EXPECT_EQ(canvas.painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
        const std::filesystem::path file = SpecimenFolder() / ("routines-" + std::to_string(space) + "px.png");
        // save reports failure by its result, and the assertion then ends the test, so the larger
        // sizes are not tried.
        ASSERT_TRUE(canvas.image.save(QString::fromStdString(file.string())));
        std::cout << "specimen: " << file.string() << "\n";
        // The page is white, the grey outside it.
        EXPECT_TRUE(HasInk(canvas.image, canvas.image.rect(), qRgb(255, 255, 255)));
    }
}

namespace {

// Only the addresses of these members matter; they identify the page and the six staves to the
// painter. The caller owns them because they are still needed while DrawPage's drawing is open on
// return.
struct PageObjects {
    int page = 0;
    std::array<int, 6> staves{};
};

void DrawPage(Canvas& c, double scale, PageObjects& o, bool& markerDrawn)
{
    CScorePainter& p = c.painter;
    constexpr int kSpace = 640;
    constexpr int kLeft = 9000;
    // Two side margins of 9000 leave 57600 for the staves.
    constexpr int kWidth = 75600 - 2 * kLeft;
    p.SetScale(scale);
    p.Reset(kArrangeOneAtATime);
    p.RegisterPageGeometry(&o.page, 75600, 106920, kLeft, 13000, kLeft, 0, 0, 0, false);
    // Six staves make two systems of three. Indices 0 and 3 head a system: they get the larger
    // space above, and their barlines reach over all three staves.
    for (int i = 0; i < 6; ++i) {
        StaffRegistration staff;
        staff.staffObject = &o.staves[i];
        staff.staffNumber = i;
        staff.space = kSpace;
        staff.spaceAbove = i == 0 ? 9000 : i == 3 ? 14000 : 4500;
        staff.spaceBelow = 3000;
        staff.barlineReach = (i % 3 == 0) ? 3 : 1;
        staff.joinAbove = true;
        p.RegisterStaffGeometry(staff);
    }
    p.GetAverageStaffSpace();
    p.BeginDrawing(&c.dc, false, false);

    p.DrawPageSheet(&o.page, false);
    p.DrawPageMargins(&o.page, 6000, 6000, 6000, 6000);
    p.DrawPageNumber(&o.page, false, 3500, 6000, 6000, 0, 1);
    p.SelectStaffGeometry(&o.staves[0]);
    p.DrawTitle(-6500, "Evening Song");
    p.DrawComposer(-2500, "Anonymous");
    // The second system is highlighted with its staff bands.
    p.DrawSystemHighlight(&o.staves[3], &o.staves[5]);
    p.DrawStaffBands(&o.staves[3], &o.staves[5]);

    const char* names[6] = {"Flute", "Piano", "", "Fl.", "Pno.", ""};
    for (int i = 0; i < 6; ++i) {
        p.SelectStaffGeometry(&o.staves[i]);
        p.SetOriginFromStaff();
        p.PushStateColour(kStateFullStrength, -1);
        p.DrawStaffLines(5, W(0x8000), 0, kWidth, false, false, false, false);
        p.DrawClef(i % 3 == 2 ? 2 : 1, 200, W(i % 3 == 2 ? 0x8006 : 0x8002), false);
        p.DrawTimeSignature(2600, 4, 4, false);
        // The origin goes to the end of each bar, a quarter of 57600 at a time: 14400, 28800,
        // 43200, 57600. Only the top staff of a system draws a barline, as its reach covers the
        // other two, and the final one stands at the end of the second system.
        for (int bar = 1; bar <= 4; ++bar) {
            p.SetOriginX(p.CurrentStaffGeometry()->originX + bar * kWidth / 4);
            if (i % 3 == 0)
                p.DrawBarline(bar == 4 && i == 3 ? kBarlineFinal : kBarlineSingle, false, bar == 4);
        }
        p.SetOriginFromStaff();
        p.PopColour(1);
        if (*names[i])
            p.DrawPartName(&o.staves[i], names[i], i < 3 ? 2500 : 5000, i >= 3);
    }
    for (int system = 0; system < 2; ++system) {
        const int first = 3 * system;
        p.PushStateColour(kStateFullStrength, -1);
        p.DrawSystemBracket(&o.staves[first], &o.staves[first + 2]);
        p.DrawSystemBrace(&o.staves[first + 1], &o.staves[first + 2], true);
        p.PopColour(1);
    }

    // Flute: a melody with lyrics, a metronome mark, a chord with its diagram and a trill.
    p.SelectStaffGeometry(&o.staves[0]);
    p.SetOriginFromStaff();
    p.PushStateColour(kStateFullStrength, -1);
    p.DrawTempoMark(0, F(0x8012), 4, 0, 72);
    const int steps[8] = {0x8002, 0x8004, 0x8006, 0x8007, 0x8006, 0x8004, 0x8003, 0x8002};
    const char* syllables[8] = {"Ev-", "'ning", "falls", "on", "the", "qui-", "et", "hill"};
    // The notes stand 5000 apart from 5200 to 40200, each syllable 300 left of its note. Stems
    // turn down from the middle line, 0x8004, upwards, and the last note is the longer one that
    // the lyric line below extends.
    for (int n = 0; n < 8; ++n) {
        const int x = 5200 + n * 5000;
        Note(p, x, steps[n], n == 7 ? 3 : 4, steps[n] >= 0x8004 ? -7 : 7);
        p.DrawLyric(x - 300, F(0x7FFA), 0, 0, syllables[n]);
    }
    p.DrawLyricLine(5200 + 7 * 5000 + 900, 5200 + 7 * 5000 + 6000, F(0x7FFA), 0, 0, "_", false);
    CGuitarChunkData chord = GChord();
    LOGFONT font = DefaultLogFont();
    font.lfHeight = -10;
    CGuitarChordChunkDrawer chordDrawer(&chord, "G", font, 0);
    p.DrawGuitarChord(chordDrawer, 5000, F(0x801C), 100, 0, CGuitarChordChunkDrawer::kDrawAll);
    CGuitarChunkData barre = BarreChord();
    CGuitarChordChunkDrawer barreDrawer(&barre, "Bb/F", font, 0);
    p.DrawGuitarChord(barreDrawer, 25000, F(0x801C), 100, 0, CGuitarChordChunkDrawer::kDrawAll);
    p.DrawTrillLine(true, 40000, 0, kWidth, 50000, F(0x800E), 0);
    p.PopColour(1);

    // Piano: a text block, an octave line, a hairpin; pedal under the left hand.
    p.SelectStaffGeometry(&o.staves[1]);
    p.SetOriginFromStaff();
    p.PushStateColour(kStateFullStrength, -1);
    for (int n = 0; n < 4; ++n)
        Note(p, 5200 + n * 10000, 0x8004 + n, 3, -7);
    p.DrawOctaveLine(true, 25000, 0, kWidth, 48000, true, F(0x8010));
    p.DrawDynamic(5000, F(0x7FF8), 5);
    p.DrawHairpin(9000, 0, kWidth, 30000, true, F(0x7FF6), F(0x7FFA));
    p.PopColour(1);
    // The given colour 0x404040 is pushed for the text block alone and popped right after it. The
    // entry before was popped first, so the two do not overlap.
    p.PushStateColour(kStateGivenColour | kStateFullStrength, -1, 0x404040);
    p.DrawTextBlock(36000, F(0x7FF9), CTextLines({"legato,", "sempre dolce"}, 0));
    p.PopColour(1);
    p.SelectStaffGeometry(&o.staves[2]);
    p.SetOriginFromStaff();
    p.PushStateColour(kStateFullStrength, -1);
    for (int n = 0; n < 4; ++n)
        Note(p, 5200 + n * 10000, 0x8000 + n, 3, 7);
    p.DrawPedal(4800, F(0x7FF8), 0);
    p.DrawPedalLine(7000, 0, kWidth, 44000, F(0x7FF6), F(0x7FF8), std::vector<int>{20000});
    p.PopColour(1);

    // The second system's marks: the system marker and the insertion marker.
    p.SelectStaffGeometry(&o.staves[4]);
    p.SetOriginFromStaff();
    // From the staff's left edge to the right edge of the page it is 75600 - 9000 = 66600 units;
    // 18 pixels more put the marker outside the sheet.
    p.DrawSystemMarker(p.DeviceLength(75600 - kLeft) + 18, 0);
    // The insertion marker is handed the device context itself, so the painter's own drawing is
    // closed first. BeginDrawing at the end opens it again, which gives the EndDrawing in Canvas's
    // destructor its counterpart.
    p.EndDrawing();
    CInsertionMarker marker;
    marker.Init(&p);
    marker.Enable(true);
    marker.SetSkip(0, 0);
    const StaffGeometry* staff = nullptr;
    p.SelectStaffGeometry(&o.staves[4]);
    staff = p.CurrentStaffGeometry();
    // Four staff spaces lead from the top line to the bottom line, so six put the mark two spaces
    // below the staff.
    marker.SetMark(0, 20000, staff->topLineY + 6 * staff->space);
    // A deep copy taken just before the marker is drawn; a single differing pixel afterwards is
    // enough to show that it left something on the image.
    const QImage before = c.image.copy();
    marker.DrawFirstOnly(&c.dc, 0, &o.staves[4], false);
    markerDrawn = c.image != before;
    p.BeginDrawing(&c.dc, false, false);
}

} // namespace

TEST_F(SpecimenTest, PageAtTwoZooms)
{
    for (const double scale : {1.0, 2.0}) {
        // At scale 1.0 the image is 810 by 1120 pixels and the sheet 756 wide; at 2.0 each length
        // doubles. The rest leaves room for the shadow and the marker beside the sheet.
        Canvas canvas(static_cast<int>(81000 * scale / 100), static_cast<int>(112000 * scale / 100), s_shapes);
        PageObjects objects;
        bool markerDrawn = false;
        DrawPage(canvas, scale, objects, markerDrawn);
        EXPECT_TRUE(markerDrawn);
        EXPECT_EQ(canvas.painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
        const std::filesystem::path file =
            SpecimenFolder() / ("page-zoom-" + std::to_string(static_cast<int>(scale * 100)) + ".png");
        ASSERT_TRUE(canvas.image.save(QString::fromStdString(file.string())));
        std::cout << "specimen: " << file.string() << "\n";
        // The shadow lies right of the sheet.
        const int right = static_cast<int>(75600 * scale / 100);
        // Two pixels past the sheet's edge, at x 758 or 1514, the shadow's 0x888888 must show and
        // not the canvas grey 0xE0E0E0.
        EXPECT_EQ(canvas.image.pixel(right + 2, 200) & 0xFFFFFF, 0x888888u);
    }
}

}  // namespace specimen_test
