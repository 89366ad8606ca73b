// The guitar-chord drawer on the recorder, in device units at scale 100 and
// size 100: string spacing 18, fret spacing 20, nut 3, lines 1, dot radius 5,
// open and muted marks 12 above the nut.

#include <algorithm>

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "layout/GuitarChordDrawer.h"
#include "layout/MusicGlyphs.h"
#include "score/records/GuitarChunkData.h"

namespace {

// Draws guitar chord diagrams onto a recording device context and checks coordinates, colours and
// which parts appear. Most tests fill a chord record, draw it through the fixture at one fixed
// anchor and scale, and pick out primitives by kind: a filled rectangle for the nut, ellipses for
// dots and open marks, polylines for grid lines, crosses and arcs. Drawing also writes back,
// filling in missing counts in the record and handing out string and fret positions. The last test
// goes through the score painter instead, which splits the name into text and a music glyph.
constexpr int kX = 500;
constexpr int kY = 600;
// Six strings, five rows: x0 = 500 - 45, y0 = 600 - 80.
constexpr int kX0 = 455;
constexpr int kY0 = 520;
constexpr COLORREF kGrid = 0x00FF00;
constexpr COLORREF kDot = 0x0000FF;
constexpr COLORREF kOwnColour = 0x445566;

// Packs a barre into one string entry: the row from bit 8, the index of the last string from bit
// 12, and the start flag. Row 1 and last string 5 give 0x5100 plus the flag; 15 is the highest
// last string the four bits hold.
uint16_t Barre(int row, int last)
{
    return static_cast<uint16_t>(CGuitarChunkData::kBarreStart | (row << 8) | (last << 12));
}

CGuitarChunkData Chord()
{
    CGuitarChunkData data;
    data.stringsAndFrets = CGuitarChunkData::kDefaultStringsAndFrets;
    return data;
}

LOGFONT NameFont()
{
    LOGFONT font = DefaultLogFont();
    font.lfHeight = -10;
    return font;
}

// The arcs of barres: plain curves are polylines of many points.
std::vector<RecordedPrimitive> Arcs(const CRecordingDeviceContext& dc)
{
    std::vector<RecordedPrimitive> arcs;
    // Grid lines and the strokes of a cross have just two points, so this leaves only the curves.
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Polyline))
        if (p.points.size() > 2)
            arcs.push_back(p);
    return arcs;
}

int TopOf(const RecordedPrimitive& arc)
{
    int top = arc.points.front().y;
    for (const DevicePoint& p : arc.points)
        top = std::min(top, p.y);
    return top;
}

} // namespace

class ChordDiagramTest : public ::testing::Test {
protected:
    bool Draw(CGuitarChunkData& data, uint32_t flags = 0, int kind = CGuitarChordChunkDrawer::kDrawAll,
              const std::string& name = "Am")
    {
        CGuitarChordChunkDrawer drawer(&data, name, NameFont(), kOwnColour);
        return drawer.Draw(&dc, nullptr, kX, kY, 100, 100.0, &strings, &frets, kGrid, kDot, flags, kind);
    }
    std::vector<RecordedPrimitive> TextsWith(const std::string& text) const
    {
        std::vector<RecordedPrimitive> found;
        for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Text))
            if (p.text == text)
                found.push_back(p);
        return found;
    }
    CRecordingDeviceContext dc;
    // Receives the x of each string, as frets receives the y of each fret line; the test that
    // draws several records clears both in between.
    std::vector<int> strings;
    std::vector<int> frets;
};

TEST_F(ChordDiagramTest, EmptyDiagramByteDrawsSixStringsFiveRows)
{
    CGuitarChunkData data;
    EXPECT_EQ(data.stringsAndFrets, 0);
    Draw(data);
    // The high nibble counts the strings and the low one the rows, so 0x65 is six strings and five
    // rows. A nibble of zero takes its default, and the result is stored in the record.
    EXPECT_EQ(data.stringsAndFrets, 0x65);
    EXPECT_EQ(strings, (std::vector<int>{455, 473, 491, 509, 527, 545}));
    EXPECT_EQ(frets, (std::vector<int>{520, 540, 560, 580, 600}));
    // The nut is a bar 3 thick above its line; fret lines and strings are lines.
    const auto fills = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (DeviceRect{455, 517, 546, 520}));
    EXPECT_EQ(fills[0].brush, kGrid);
    // Five rows give five y positions, but the nut is a filled rectangle, so four fret lines and
    // six strings remain as polylines.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polyline).size(), 4u + 6u);

    struct Case {
        uint8_t stored, drawn;
    };
    // 0x40 keeps its four strings and gains five rows, 0x03 keeps its three rows and gains six
    // strings, and 0x47 has both and stays unchanged.
    for (const Case c : {Case{0x40, 0x45}, Case{0x03, 0x63}, Case{0x47, 0x47}}) {
        CGuitarChunkData other;
        other.stringsAndFrets = c.stored;
        strings.clear();
        frets.clear();
        Draw(other);
        EXPECT_EQ(other.stringsAndFrets, c.drawn);
        EXPECT_EQ(static_cast<int>(strings.size()), c.drawn >> 4);
        EXPECT_EQ(static_cast<int>(frets.size()), c.drawn & 0xF);
    }
}

TEST_F(ChordDiagramTest, BaseFretLabelFromTwo)
{
    CGuitarChunkData data = Chord();
    data.baseFret = 1;
    Draw(data);
    EXPECT_TRUE(TextsWith("1fr.").empty());

    dc.Clear();
    data.baseFret = 5;
    Draw(data);
    const auto label = TextsWith("5fr.");
    ASSERT_EQ(label.size(), 1u);
    // Right of the grid at x0 + 5.5 strings; centred on the nut by half the first character's rise.
    const int height = 18 * 2128 / 1000;
    EXPECT_EQ(label[0].font.height, height);
    EXPECT_EQ(label[0].At(), (DevicePoint{kX0 + 99, kY0 + (height / 4) / 2}));
    EXPECT_EQ(label[0].align, kAlignBaseline);
    EXPECT_EQ(label[0].textColour, kGrid);
}

TEST_F(ChordDiagramTest, MarksOnTheirStrings)
{
    CGuitarChunkData data = Chord();
    data.strings[0] = CGuitarChunkData::kPlayed;         // open
    data.strings[1] = CGuitarChunkData::kPlayed | 2;     // second row
    data.strings[5] = CGuitarChunkData::kMuted;
    data.strings[3] = CGuitarChunkData::kPlayed | 5;     // at the row count: not drawn
    data.strings[4] = 3;                                 // no mark kind: not drawn
    Draw(data);
    const auto ellipses = dc.OfKind(RecordedPrimitive::Ellipse);
    ASSERT_EQ(ellipses.size(), 2u);
    // Radius 5 around (455, 509), where 509 is y0 + 1 - 12; the mark is filled white and outlined
    // in the dot colour.
    EXPECT_EQ(ellipses[0].rect, (DeviceRect{450, 504, 460, 514}));
    EXPECT_EQ(ellipses[0].brush, 0xFFFFFFu);
    EXPECT_EQ(ellipses[0].pen.colour, kDot);
    // Row 2: y0 + 1 + trunc(1.5 x 20 - 0.5) = 550.
    EXPECT_EQ(ellipses[1].rect, (DeviceRect{468, 545, 478, 555}));
    EXPECT_EQ(ellipses[1].brush, kDot);
    EXPECT_EQ(ellipses[1].pen.width, 1);
    std::vector<std::vector<DevicePoint>> cross;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Polyline))
        if (p.pen.colour == kDot)
            cross.push_back(p.points);
    // A one-wide pen reaches one further at the right end.
    EXPECT_EQ(cross, (std::vector<std::vector<DevicePoint>>{{{540, 503}, {551, 514}}, {{540, 513}, {551, 502}}}));
}

TEST_F(ChordDiagramTest, BarreHeights)
{
    CGuitarChunkData data = Chord();
    data.strings[2] = Barre(0, 3); // two adjacent strings over the nut: Df / 2
    Draw(data);
    auto arcs = Arcs(dc);
    ASSERT_EQ(arcs.size(), 5u);
    EXPECT_EQ(arcs[0].points.front(), (DevicePoint{kX0 + 36, kY0 - 10}));
    EXPECT_EQ(arcs[0].points.back(), (DevicePoint{kX0 + 54, kY0 - 10}));
    // A cubic curve whose inner control points are raised by 10 peaks at three quarters of that,
    // 7.5, which comes out as 7. The longer barre below works alike: a rise of 22 peaks at 16.5,
    // taken as 16.
    EXPECT_EQ(TopOf(arcs[0]), kY0 - 10 - 7); // three quarters of 10, rounded
    EXPECT_EQ(arcs[0].pen.colour, kDot);

    // All six strings on row 1: the arc rises by a quarter of its span (90 / 4 = 22).
    dc.Clear();
    data.strings[2] = 0;
    data.strings[0] = Barre(1, 5);
    Draw(data);
    arcs = Arcs(dc);
    ASSERT_EQ(arcs.size(), 5u);
    EXPECT_EQ(arcs[0].points.front().y, kY0 + 20 - 10);
    EXPECT_EQ(TopOf(arcs[0]), kY0 + 10 - 16);
    EXPECT_LT(TopOf(arcs[4]), TopOf(arcs[0]));

    // A last string past the strings is clamped; rows at the count, or no
    // later last string, draw nothing.
    dc.Clear();
    data.strings[0] = Barre(1, 15);
    Draw(data);
    EXPECT_EQ(Arcs(dc).at(0).points.back().x, kX0 + 90);
    // The first entry sits on row 5 of a five-row grid, the second ends on the string it starts
    // from, and the third has a usable row and last string but lacks the start flag.
    for (uint16_t entry : {Barre(5, 5), Barre(0, 0), uint16_t(Barre(2, 5) & ~CGuitarChunkData::kBarreStart)}) {
        dc.Clear();
        data.strings[0] = entry;
        Draw(data);
        EXPECT_TRUE(Arcs(dc).empty()) << std::hex << entry;
    }
}

TEST_F(ChordDiagramTest, NameColoursAndKinds)
{
    CGuitarChunkData data = Chord();
    data.baseFret = 3;
    EXPECT_TRUE(Draw(data));
    auto name = TextsWith("Am");
    ASSERT_EQ(name.size(), 1u);
    // Above the grid, centred: |-10 / 13| x 266 x 18 / 100.
    EXPECT_EQ(name[0].At(), (DevicePoint{kX0 + 45 + 1, kY0 - 30}));
    EXPECT_EQ(name[0].align, kAlignBaselineCentre);
    // 10 / 13 x 266 x 18 / 100 is about 36.8, cut to 36.
    EXPECT_EQ(name[0].font.height, 36);
    EXPECT_EQ(name[0].textColour, kGrid);

    dc.Clear();
    Draw(data, CGuitarChordChunkDrawer::kBlack);
    EXPECT_EQ(TextsWith("Am").at(0).textColour, 0u);
    EXPECT_EQ(TextsWith("3fr.").at(0).textColour, 0u);
    dc.Clear();
    Draw(data, CGuitarChordChunkDrawer::kOwnColour);
    EXPECT_EQ(TextsWith("Am").at(0).textColour, kOwnColour);
    dc.Clear();
    // With both flags set, black wins over the chord's own colour.
    Draw(data, CGuitarChordChunkDrawer::kOwnColour | CGuitarChordChunkDrawer::kBlack);
    EXPECT_EQ(TextsWith("Am").at(0).textColour, 0u);

    // Kind 1: no name; kind 2: the name alone, below.
    dc.Clear();
    EXPECT_TRUE(Draw(data, 0, CGuitarChordChunkDrawer::kDrawDiagram));
    EXPECT_TRUE(TextsWith("Am").empty());
    dc.Clear();
    data.baseFret = 1;
    // The result tells whether a base fret label was drawn: true at base fret 3, with or without
    // the name, and false at 1.
    EXPECT_FALSE(Draw(data, 0, CGuitarChordChunkDrawer::kDrawDiagram)) << "no label drawn";
    dc.Clear();
    Draw(data, 0, CGuitarChordChunkDrawer::kDrawNameBelow);
    EXPECT_EQ(dc.Primitives().size(), 1u);
    EXPECT_EQ(TextsWith("Am").at(0).At().y, kY0 + 80);
}

TEST_F(ChordDiagramTest, SizesFromSettingsStayInRange)
{
    CGuitarChunkData data = Chord();
    data.baseFret = 9;
    data.strings[0] = Barre(1, 5);
    data.strings[1] = CGuitarChunkData::kPlayed | 4;
    CGuitarChordChunkDrawer drawer(&data, "C", NameFont(), kOwnColour);
    drawer.SetUnitMode(CGuitarChordChunkDrawer::kUnitsScore);
    // Runs the size through both ends of the int range and zero. The position lists may be null
    // when the caller does not want them.
    for (int size : {INT32_MAX, INT32_MIN, 0})
        drawer.Draw(&dc, nullptr, kX, kY, size, 100.0, nullptr, nullptr, kGrid, kDot, 0,
                    CGuitarChordChunkDrawer::kDrawAll);
    // Only y is bounded, to within 1 << 25 (33554432) of the anchor, which leaves plenty of room
    // below the 32-bit limit.
    for (const RecordedPrimitive& p : dc.Primitives())
        for (const DevicePoint& point : p.points)
            EXPECT_LT(std::abs(point.y - kY), 1 << 25);
}

TEST_F(ChordDiagramTest, CentredAndFromLeft)
{
    CGuitarChunkData data = Chord();
    CGuitarChordChunkDrawer drawer(&data, "", NameFont(), kOwnColour);
    drawer.DrawCentred(&dc, nullptr, kX, 560, 100, 100.0, kGrid, kDot, 0);
    // The grid (80 high) centred on 560: the nut at 520.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).at(0).rect, (DeviceRect{455, 517, 546, 520}));
    dc.Clear();
    // Takes the x of the left string, 455, where DrawCentred takes the middle, 500; both must put
    // the nut in the same place.
    drawer.DrawFromLeft(&dc, nullptr, kX0, 560, 100, 100.0, kGrid, kDot, 0);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).at(0).rect, (DeviceRect{455, 517, 546, 520}));
}

class ChordOnStaffTest : public PainterTest {};

TEST_F(ChordOnStaffTest, ThroughThePainterTheNameIsAChordName)
{
    OneStaff();
    Begin();
    CGuitarChunkData data = Chord();
    data.strings[1] = CGuitarChunkData::kPlayed | 1;
    CGuitarChordChunkDrawer drawer(&data, "Bb7", NameFont(), kOwnColour);
    painter.DrawGuitarChord(drawer, 3000, kFineBottomLine + 0x1000, 100, 0, CGuitarChordChunkDrawer::kDrawAll);
    // In score units at scale 100: string spacing trunc(18 x 28.35) = 510.
    EXPECT_EQ(drawer.UnitMode(), CGuitarChordChunkDrawer::kUnitsScore);
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    // The flat sign in "Bb7" is drawn as a glyph, so only "B" and "7" remain as texts.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "B");
    EXPECT_EQ(texts[1].text, "7");
    EXPECT_EQ(dc.GlyphsDrawn(), std::vector<int>{kGlyphFlat});
    const auto dot = dc.OfKind(RecordedPrimitive::Ellipse).at(0);
    // The painter supplies its plain state colour for voice -1 here, and the drawer's own colour
    // is not used.
    EXPECT_EQ(dot.brush, painter.GetStateColour(-1, 0));
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}
