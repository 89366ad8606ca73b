/*
 * Drives a track rows view through mouse steps, commands and update hints, and checks it by its
 * getters, by pixels of a rendered image and by what recording helpers noted. CProbeView opens the
 * protected mouse steps, and ViewFixture puts it on a small document. Many expected positions
 * follow from the default 0.175 pixels per tick: a bar of 480 ticks is 84 pixels wide. Tests that
 * add notes and then look up their rectangles call OnUpdate in between. Palette mode, shuttle mode
 * and the second row class are shared by all tests, so those that change them also reset them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>

#include "dialogs/palettes/PaletteSet.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiFileReader.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiViewBase.h"
#include "playback/PlayHints.h"
#include "support/WidgetsEnvironment.h"
#include "support/TestPaths.h"
#include "MidiViewTestSupport.h"

// Registered while static objects are initialised, so it is set up before the first test runs.
// GoogleTest takes ownership and deletes it.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

// The rows view with its protected mouse steps open and its ruler cells and dialogs recorded.
class CProbeView : public CMidiTrackRowsView {
public:
    using CMidiTrackRowsView::CMidiTrackRowsView;
    void Down(QPoint p)
    {
        // The hover is updated first, so that the press finds the item, edge or boundary under
        // this point and not the one of an earlier position.
        UpdateHover(p.x(), p.y());
        LeftButtonDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { LeftButtonUp(p); }
    void RightUp(QPoint p) { RightButtonUp(p); }
    void DoubleClick(QPoint p)
    {
        UpdateHover(p.x(), p.y());
        DoubleClickAt(p);
    }
    void Click(QPoint p)
    {
        Down(p);
        Up(p);
    }
    void DrawMeasureNumber(QPainter& painter, CMidiSystem* system, int left, int right, int number) override
    {
        // Recorded before the base class draws, so the image stays complete. The list is never
        // cleared: a second Render appends its cells after those of the first.
        cells.push_back({left, right, number});
        CMidiTrackRowsView::DrawMeasureNumber(painter, system, left, right, number);
    }
    // Records the event and does not call the base class, so a double click opens no dialog that
    // would block the test.
    void EditEventFromView(CMidiTrackEvent* event) override { edited.push_back(event); }
    struct Cell {
        int left, right, number;
    };
    std::vector<Cell> cells;
    std::vector<CMidiTrackEvent*> edited;
};

// The view is declared last and so destroyed first, while the document and the shell it works with
// still exist.
struct ViewFixture {
    explicit ViewFixture(int bars = 6) : doc(bars)
    {
        view = std::make_unique<CProbeView>(&doc, &doc);
        // The fixed size decides which bars and rows are visible, and so which pixels the tests
        // can sample.
        view->resize(700, 400);
        view->OnInitialUpdate();
    }
    int Header() const { return view->GetHeaderWidth(); }
    int Ruler() const { return view->GetRulerHeight(); }
    QColor At(const QImage& image, int x, int y) const { return image.pixelColor(x, y); }

    CRecordingShell shell;
    CTestMidiDoc doc;
    std::unique_ptr<CProbeView> view;
};

const QColor kBackground(224, 224, 208);
const QColor kBeat(128, 128, 224);
const QColor kBar(160, 0, 0);
const QColor kCursor(0, 160, 128);

// Clears the zoom tool's bit in the shared palette set from a destructor, so it is also cleared
// when an ASSERT leaves the test early. The first argument of SetModeBits is the mask, the second
// the bits to set within it.
class ZoomToolOff {
public:
    ~ZoomToolOff() { CPaletteSet::Get().SetModeBits(0x800, 0); }
};

} // namespace

// ---- snapping and the shared commands

TEST(MidiViewSnap, NearestGridPointOrAlternative)
{
    ViewFixture f;
    f.doc.GetMidi()->SetSnap(22406); // quarter: 120 ticks
    ASSERT_EQ(f.view->GetSnapTicks(), 120);
    struct Case {
        int time, alternative, expected;
    };
    // With a grid of 120, time 180 lies halfway between 120 and 240 and goes down, while 181 goes
    // up. Given the alternative 200, time 181 is 19 away from it but 59 from 240, so the
    // alternative wins. At 60 the alternative 0 ties with 120 and is taken.
    for (const Case& c : {Case{180, 0, 120}, Case{181, 0, 240}, Case{181, 200, 200}, Case{179, 0, 120},
                          Case{240, 0, 240}, Case{60, 0, 0}, Case{61, 0, 120}})
        EXPECT_EQ(f.view->SnapTime(c.time, c.alternative), c.expected) << c.time << " " << c.alternative;
    f.doc.GetMidi()->SetSnap(22401); // "Nothing"
    EXPECT_EQ(f.view->SnapTime(181, 0), 181);
}

TEST(MidiViewSnap, RadioFollowsTheDataInEveryView)
{
    ViewFixture f;
    CProbeView second(&f.doc, &f.doc);
    second.OnInitialUpdate();
    for (int id = 22401; id <= 22410; ++id)
        EXPECT_EQ(f.view->UpdateCommand(id)->checked, id == 22404 ? 1 : 0) << id; // "Eighth" when new
    // The command goes to the first view only. The second one reports the new choice too, because
    // the snap is kept in the document's data and not in a view.
    EXPECT_TRUE(f.view->OnCommand(22407));
    for (CProbeView* view : {f.view.get(), &second}) {
        EXPECT_EQ(view->UpdateCommand(22407)->checked, 1);
        EXPECT_EQ(view->UpdateCommand(22404)->checked, 0);
        EXPECT_TRUE(view->UpdateCommand(22407)->radio);
    }
    // A view without a document has no snap to read: it shows "Eighth" as checked but returns
    // times unchanged.
    CProbeView orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.UpdateCommand(22404)->checked, 1);
    EXPECT_EQ(orphan.SnapTime(181, 0), 181);
}

TEST(MidiViewCommands, ShowActualPlaybackAndSynchronize)
{
    ViewFixture f;
    EXPECT_EQ(f.view->UpdateCommand(33216)->checked, 0);
    EXPECT_FALSE(f.view->UpdateCommand(33216)->enabled); // no own score
    // The disabled state is only what UpdateCommand reports; the command sent directly still
    // switches. The check mark runs against the mode number: mode 0 is checked, mode 1 is not.
    f.view->OnCommand(33216);
    EXPECT_EQ(f.view->GetEditMode(), 0);
    EXPECT_EQ(f.view->UpdateCommand(33216)->checked, 1);
    f.view->OnCommand(33216);
    EXPECT_EQ(f.view->GetEditMode(), 1);
    EXPECT_EQ(f.view->UpdateCommand(22400)->checked, 0);
    f.view->OnCommand(22400);
    EXPECT_TRUE(f.shell.GetSettingBool(1444));
    EXPECT_EQ(f.view->UpdateCommand(22400)->checked, 1);
}

TEST(MidiViewParts, PerPartViewWithATrackOnlyShowsTheTracksPart)
{
    ViewFixture f;
    CMidiPart* second = f.doc.GetMidi()->AddPart(1);
    CMidiTrack* track = second->AppendTrack(std::make_unique<CMidiTrack>(f.doc.NewObjectId(), second));
    // No part is given, only a track, so the view has to take the part from the track. With
    // neither, it falls back to the first part.
    SetViewPartAndTrack(f.view.get(), nullptr, track);
    EXPECT_EQ(f.view->GetPart(), second);
    SetViewPartAndTrack(f.view.get(), nullptr, nullptr);
    EXPECT_EQ(f.view->GetPart(), f.doc.part);
    EXPECT_EQ(f.shell.title, f.doc.part->GetLabel(false));
}

// ---- layout and drawing

TEST(MidiViewLayout, DefaultScalesGiveEightyFourPixelBarsWithBeatsEveryTwentyOne)
{
    ViewFixture f;
    const auto& row = f.view->GetRowRects(0);
    ASSERT_EQ(row.size(), 6u);
    // Row rectangles are in ticks, not pixels: 480 x 0.175 = 84 pixels for a bar, and a beat of
    // 120 ticks gives 21.
    EXPECT_EQ(row[0]->right, 480);
    EXPECT_EQ(f.view->GetRowListCount(), 3);
    const QImage image = f.view->Render();
    const int y = f.Ruler() + 8;
    const int h = f.Header();
    for (int beat : {21, 42, 63})
        EXPECT_EQ(f.At(image, h + beat, y), kBeat) << beat;
    EXPECT_EQ(f.At(image, h + 84, y), kBar);
    // The pixels on both sides of the bar line must be background, which pins the line to a width
    // of one pixel.
    EXPECT_EQ(f.At(image, h + 83, y), kBackground);
    EXPECT_EQ(f.At(image, h + 85, y), kBackground);
    EXPECT_EQ(f.At(image, h + 168, y), kBar);
}

TEST(MidiViewLayout, ZoomStepsAndScaleClamps)
{
    ViewFixture f;
    // Each step doubles the scale: 0.175 x 2 x 2 x 2 x 2 = 2.8.
    for (int i = 0; i < 4; ++i)
        f.view->ZoomIn();
    EXPECT_DOUBLE_EQ(f.view->GetTimeScale(), 2.8);
    struct Case {
        double in, time, row;
    };
    // The limits differ by axis, 0.01 to 400 for time and 0.1 to 100 for rows. So 0.05 is kept for
    // time but raised to 0.1 for rows, and 400 is kept for time but cut to 100.
    for (const Case& c : {Case{1000, 400, 100}, Case{400, 400, 100}, Case{0.001, 0.01, 0.1}, Case{0.05, 0.05, 0.1},
                          Case{50, 50, 50}}) {
        f.view->SetScales(c.in, c.in);
        EXPECT_DOUBLE_EQ(f.view->GetTimeScale(), c.time) << c.in;
        EXPECT_DOUBLE_EQ(f.view->GetRowScale(), c.row) << c.in;
    }
}

TEST(MidiViewLayout, BarOfTwoPassesIsLaidOutAndNumberedTwice)
{
    ViewFixture f;
    f.doc.part->GetSystem(1)->SetPasses(2);
    // The layout is built anew here; without it the row would still hold six rectangles.
    f.view->OnUpdate(nullptr, 0, nullptr);
    const auto& row = f.view->GetRowRects(1);
    ASSERT_EQ(row.size(), 7u);
    // Both passes are separate rectangles of one and the same measure, so a measure does not
    // identify a single place in the row.
    EXPECT_EQ(row[1]->GetMeasure(), row[2]->GetMeasure());
    EXPECT_EQ(row[1]->left, 480);
    EXPECT_EQ(row[2]->left, 960);
    EXPECT_EQ(row[3]->left, 1440);
    f.view->Render();
    ASSERT_GE(f.view->cells.size(), 7u);
    // The ruler counts passes, not bars: the third cell is the second pass of bar two, yet it is
    // numbered 3 and starts at 2 x 84 = 168.
    EXPECT_EQ(f.view->cells[2].number, 3);
    EXPECT_EQ(f.view->cells[2].left, 168);
}

TEST(MidiViewLayout, RulerAndGridContinueAfterTheLastBar)
{
    ViewFixture f(2);
    const QImage image = f.view->Render();
    // Two bars of 84 pixels, then empty cells of the same width numbered on.
    ASSERT_GE(f.view->cells.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.view->cells[static_cast<std::size_t>(i)].number, i + 1);
        EXPECT_EQ(f.view->cells[static_cast<std::size_t>(i)].left, 84 * i);
        EXPECT_EQ(f.view->cells[static_cast<std::size_t>(i)].right, 84 * (i + 1));
    }
    const int y = f.Ruler() + 8;
    // Both samples lie beyond the music, which ends at 168: the bar line closing the third cell at
    // 252, and the first beat line within that cell at 189.
    EXPECT_EQ(f.At(image, f.Header() + 3 * 84, y), kBar);
    EXPECT_EQ(f.At(image, f.Header() + 2 * 84 + 21, y), kBeat);
}

TEST(MidiViewLayout, RulerFontFollowsTheRulerHeight)
{
    ViewFixture f;
    f.view->SetRulerHeight(30);
    f.view->Render();
    // The height asked for is the font's cell, ascent and descent together.
    EXPECT_EQ(f.view->GetRulerFontHeight(), 20);
    EXPECT_NEAR(QFontMetrics(f.view->GetRulerFont()).height(), 20, 1);
    // In Qt the pixel size leaves out part of the ascent and descent, so it has to be smaller than
    // the cell height of 20.
    EXPECT_LT(f.view->GetRulerFont().pixelSize(), 20);
    f.view->SetRulerHeight(60);
    f.view->Render();
    // The font takes two thirds of the ruler, 20 of 30 and 40 of 60, but no more than 20 points.
    // At 96 dpi that limit is 20 x 96 / 72 = 26.7, rounded to 27, so a ruler of 60 gets 27 and not
    // 40.
    const int largest = static_cast<int>(std::lround(20 * f.view->logicalDpiY() / 72.0));
    EXPECT_EQ(f.view->GetRulerFontHeight(), std::min(40, largest));
    EXPECT_NEAR(QFontMetrics(f.view->GetRulerFont()).height(), std::min(40, largest), 1);
    // Ruler height and header width both stop at 5 pixels, so their edges can still be grabbed.
    f.view->SetRulerHeight(3);
    EXPECT_EQ(f.view->GetRulerHeight(), 5);
    f.view->SetHeaderWidth(4);
    EXPECT_EQ(f.view->GetHeaderWidth(), 5);
}

TEST(MidiViewLayout, PlayTimeHintsMoveAndRemoveTheCursor)
{
    ViewFixture f;
    CPlayTimeHint at100(f.doc.GetMidi(), {100}, 100, true, 0, true);
    f.view->OnUpdate(nullptr, 2, &at100);
    EXPECT_EQ(f.view->GetPlayCursorTime(), 100);
    QImage image = f.view->Render();
    const int x = f.Header() + 17; // 100 x 0.175
    EXPECT_EQ(f.At(image, x, f.Ruler() + 8), kCursor);
    EXPECT_EQ(f.At(image, x, 5), kCursor);
    // The count is taken after the first Render, so any later redraw of the content would show as
    // a difference.
    const int draws = f.view->GetContentDrawCount();
    CPlayTimeHint stopped(f.doc.GetMidi(), {200}, 200, false, 0, true);
    // This hint carries false where the others carry true, and the cursor must not follow it to
    // 200.
    f.view->OnUpdate(nullptr, 2, &stopped);
    EXPECT_EQ(f.view->GetPlayCursorTime(), 100);
    CPlayTimeHint at200(f.doc.GetMidi(), {200}, 200, true, 0, true);
    f.view->OnUpdate(nullptr, 2, &at200);
    image = f.view->Render();
    EXPECT_EQ(f.view->GetContentDrawCount(), draws); // a cursor move redraws nothing of the content
    // The old cursor column has to show plain background again although the content was not
    // redrawn. The new one is at 200 x 0.175 = 35.
    EXPECT_EQ(f.At(image, x, f.Ruler() + 8), kBackground);
    EXPECT_EQ(f.At(image, f.Header() + 35, f.Ruler() + 8), kCursor);
    // A time of -1 removes the cursor while hints still arrive. The hint with code 13 below must
    // do the same without any hint object.
    CPlayTimeHint gone(f.doc.GetMidi(), {-1}, -1, true, 0, true);
    f.view->OnUpdate(nullptr, 2, &gone);
    EXPECT_EQ(f.view->GetPlayCursorTime(), -1);
    f.view->OnUpdate(nullptr, 2, &at100);
    f.view->OnUpdate(nullptr, 13, nullptr); // stopped: no cursor
    EXPECT_EQ(f.view->GetPlayCursorTime(), -1);
}

TEST(MidiViewLayout, PartRemovalSwitchesToTheNextThePreviousOrCloses)
{
    ViewFixture f;
    CMidi* midi = f.doc.GetMidi();
    CMidiPart* second = midi->AddPart(1);
    second->AppendSystem(true);
    // The hints are built by hand while the part is still in the document, so the view has to pass
    // over the named part itself when it looks for another.
    CMidiPartRemoveHint first(7, f.doc.part, f.doc.part->GetId());
    f.view->OnUpdate(nullptr, 7, &first);
    EXPECT_EQ(f.view->GetPart(), second);
    // Nothing follows the second part, so the view goes back to the one before it and stays open.
    CMidiPartRemoveHint last(7, second, second->GetId());
    f.view->OnUpdate(nullptr, 7, &last);
    EXPECT_EQ(f.view->GetPart(), f.doc.part);
    EXPECT_EQ(f.shell.closed, 0);
    // Now the part is really removed. With a single part left, the next hint leaves no part to
    // switch to, and the view closes.
    midi->RemovePart(second, true);
    CMidiPartRemoveHint only(7, f.doc.part, f.doc.part->GetId());
    f.view->OnUpdate(nullptr, 7, &only);
    EXPECT_EQ(f.shell.closed, 1);
    EXPECT_EQ(f.view->GetPart(), nullptr);
    CMidiPartRemoveHint other(7, second, 0);
    f.view->OnUpdate(nullptr, 7, &other); // no part: nothing
}

// ---- rectangles

TEST(MidiRects, EdgeCodesOfARectangle)
{
    // QRect counts its corner pixels as inside, so (29, 29) gives a right and bottom side at 30.
    const QRect r(QPoint(10, 10), QPoint(29, 29)); // sides 10 and 30
    struct Case {
        int x, y, code;
    };
    // Left is 1, top 2, right 4 and bottom 8; a corner adds two of them, as 1 + 2 = 3, and 15 is
    // the inside. The tolerance reaches inwards only: x = 12 is still the left edge and 13 the
    // inside, while 9 already misses.
    for (const Case& c : {Case{9, 20, 0}, Case{10, 20, 1}, Case{12, 20, 1}, Case{13, 20, 15}, Case{28, 20, 4},
                          Case{27, 20, 15}, Case{30, 20, 4}, Case{31, 20, 0}, Case{20, 10, 2}, Case{20, 30, 8},
                          Case{10, 10, 3}, Case{30, 30, 12}, Case{30, 10, 6}, Case{10, 30, 9}})
        EXPECT_EQ(RectEdgeCode(r, c.x, c.y, 2), c.code) << c.x << "," << c.y;
    // Narrower than the tolerance on both sides: the move code.
    EXPECT_EQ(RectEdgeCode(QRect(QPoint(10, 10), QPoint(12, 29)), 11, 20, 2), 15);
    EXPECT_EQ(CursorForEdgeCode(15), Qt::SizeAllCursor);
    EXPECT_EQ(CursorForEdgeCode(4), Qt::SizeHorCursor);
    EXPECT_EQ(CursorForEdgeCode(0), Qt::ArrowCursor);
}

TEST(MidiRects, NoteOverThreeBarsHighlightsAndSizesAsOne)
{
    ViewFixture f;
    CMidiNote* note = f.doc.AddNote(1, 240, 2 * 480); // 240..1200: pieces in bars 0, 1, 2
    f.view->OnUpdate(nullptr, 0, nullptr);
    CMidiRect* first = f.view->FindRect(note);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetNext(), nullptr);
    CMidiRect* middle = first->GetNext();
    ASSERT_NE(middle->GetNext(), nullptr);
    CMidiRect* last = middle->GetNext();
    const CMidiBox doc = middle->GetDocRect();
    // The middle piece lies in bar 1 alone, yet its document rectangle spans the whole note from
    // 240 to 1200.
    EXPECT_EQ(doc.left, 240);
    EXPECT_EQ(doc.right, 1200);
    // Hover the middle piece (bar 1, key 60 in row 1).
    const int rowTop = f.Ruler() + 32;
    // An item's top is measured in row units from the top of its row. At 0.25 pixels per unit a
    // row of 128 units is 32 pixels high, and adding 2 units lands just inside the item.
    const int keyY = rowTop + static_cast<int>((middle->top + 2) * 0.25);
    f.view->UpdateHover(f.Header() + 84 + 40, keyY);
    ASSERT_EQ(f.view->GetHoveredItem(), middle);
    for (CMidiRect* piece : {first, middle, last})
        EXPECT_GT(piece->GetHighlightCount(), 0);
    EXPECT_EQ(f.view->GetEdgeCode(), 15);
    // Only the outer edges size: the first piece's left edge, the last piece's right edge.
    const double ts = 0.175;
    // The outer edges lie at 240 x 0.175 = 42 and 1200 x 0.175 = 210 pixels. The inner ones at 84
    // and 168 are only bar lines crossing the note, so there the cursor offers moving.
    const int left = static_cast<int>(240 * ts), right = static_cast<int>(1200 * ts);
    EXPECT_EQ(f.view->UpdateHover(f.Header() + left + 1, keyY), Qt::SizeHorCursor);
    EXPECT_EQ(f.view->UpdateHover(f.Header() + right - 1, keyY), Qt::SizeHorCursor);
    EXPECT_EQ(f.view->UpdateHover(f.Header() + 84 + 1, keyY), Qt::SizeAllCursor); // inner edge
    EXPECT_EQ(f.view->UpdateHover(f.Header() + 168 - 1, keyY), Qt::SizeAllCursor);
    // Away from the note all three pieces must lose their highlight together; one left over would
    // stay lit on the screen.
    f.view->UpdateHover(f.Header() + 400, f.Ruler() + 90);
    for (CMidiRect* piece : {first, middle, last})
        EXPECT_EQ(piece->GetHighlightCount(), 0);
}

TEST(MidiRects, AdjacentItemsLeaveTheirRightPixel)
{
    ViewFixture f;
    CMidiNote* first = f.doc.AddNote(1, 0, 120);
    f.doc.AddNote(1, 120, 120);
    f.view->OnUpdate(nullptr, 0, nullptr);
    const QImage image = f.view->Render();
    const CMidiRect* item = f.view->FindRect(first);
    ASSERT_NE(item, nullptr);
    const int y = f.Ruler() + 32 + static_cast<int>((item->top + item->bottom) / 2 * 0.25);
    const QColor red(255, 0, 0);
    // 120 ticks are 21 pixels, so the first note covers columns 0 to 20. Column 20 is left free to
    // keep the two notes apart, and the second starts at 21.
    EXPECT_EQ(f.At(image, f.Header() + 19, y), red);
    EXPECT_NE(f.At(image, f.Header() + 20, y), red);
    EXPECT_EQ(f.At(image, f.Header() + 21, y), red);
}

TEST(MidiRects, ProgramChangeTriangleIsHitInsideItsSidesOnly)
{
    CMidiPChRect item(nullptr, 100, 0, 101, 40); // scale 1: apex at (100, 40), half width 20
    struct Case {
        int x, y;
        bool hit;
    };
    // The half width shrinks from 20 at the top to 0 at y = 40, by half a pixel per row. At y = 20
    // it is 10, so x = 90 hits; at y = 21 it is 9.5, so x = 90 misses.
    for (const Case& c : {Case{100, 0, true}, Case{100, 40, true}, Case{100, 41, false}, Case{80, 0, true},
                          Case{79, 0, false}, Case{120, 0, true}, Case{121, 0, false}, Case{90, 20, true},
                          Case{90, 21, false}, Case{110, 20, true}, Case{110, 21, false}, Case{100, -1, false}})
        EXPECT_EQ(item.HitTest(c.x, c.y, 1.0, 1.0), c.hit) << c.x << "," << c.y;
    // The bounds are 40 by 40 pixels and end at 119 and 39, while the hit test above still accepts
    // x = 120 and y = 40.
    EXPECT_EQ(item.GetBounds(1.0, 1.0), QRect(QPoint(80, 0), QPoint(119, 39)));
}

TEST(MidiRects, RepeatedMeasureShowsOnlyTheRepeatSign)
{
    ViewFixture f;
    // The first note fills the bar that is marked as a repeat and must not be drawn there. The
    // second lies in the bar after it.
    f.doc.AddNote(1, 480, 480);
    f.doc.AddNote(1, 960, 480);
    f.doc.part->GetSystem(1)->GetMeasure(1)->SetRepeatPreviousBar(true);
    f.view->SetScales(1.0, 1.0); // bars of 480 pixels, rows of 128
    f.view->OnUpdate(nullptr, 0, nullptr);
    const QImage image = f.view->Render();
    const QColor red(255, 0, 0);
    // Counts the pixels of one colour in the track's row, which at this scale takes rows 128 to
    // 255 below the ruler. Both loops also stop at the image's border.
    auto countIn = [&](int x0, int x1, const QColor& colour) {
        int n = 0;
        for (int x = x0; x < x1 && x < image.width(); ++x)
            for (int y = f.Ruler() + 128; y < f.Ruler() + 256 && y < image.height(); ++y)
                n += f.At(image, x, y) == colour;
        return n;
    };
    const int bar1 = f.Header();
    EXPECT_EQ(countIn(bar1, bar1 + 480 - 1 - 0, red), 0) << "bar 0 holds nothing";
    // Scrolled so that bar 1 (the repeated one) shows: no note, the black sign at the centre.
    f.view->ScrollHorizontal(480);
    const QImage shown = f.view->Render();
    int reds = 0, blacks = 0;
    // Stopping at 470 keeps clear of the next bar, whose own red note starts at 480. The two
    // pixels left out above and below avoid the row borders.
    for (int x = f.Header(); x < f.Header() + 470 && x < shown.width(); ++x)
        for (int y = f.Ruler() + 130; y < f.Ruler() + 254; ++y) {
            reds += shown.pixelColor(x, y) == red;
            blacks += shown.pixelColor(x, y) == QColor(Qt::black);
        }
    EXPECT_EQ(reds, 0);
    EXPECT_GT(blacks, 0);
    EXPECT_EQ(shown.pixelColor(f.Header() + 240, f.Ruler() + 192), QColor(Qt::black));
}

// ---- mouse

TEST(MidiViewMouse, RulerAndHeaderEdgesReactWithinTheirBands)
{
    ViewFixture f;
    const int r = f.Ruler(), h = f.Header();
    // The band is four pixels high and not symmetrical: two above the edge, the edge itself and
    // one below. Boundary 0 is the ruler's own edge, and -1 means none.
    for (int y = r - 4; y <= r + 3; ++y) {
        f.view->UpdateHover(h + 200, y);
        EXPECT_EQ(f.view->GetRowBoundary(), (y >= r - 2 && y <= r + 1) ? 0 : -1) << y;
    }
    for (int x = h - 4; x <= h + 3; ++x) {
        f.view->UpdateHover(x, r + 60);
        EXPECT_EQ(f.view->GetColumnBoundary(), (x >= h - 2 && x <= h + 1) ? 0 : -1) << x;
    }
    // A row's lower edge in the header column; a bar line in the ruler.
    f.view->UpdateHover(10, r + 32);
    EXPECT_EQ(f.view->GetRowBoundary(), 1);
    // Boundaries count from the ruler or header edge: 168 = 2 x 84 is the end of the second bar,
    // so its number is 2.
    f.view->UpdateHover(h + 168, 5);
    EXPECT_EQ(f.view->GetColumnBoundary(), 2);
}

TEST(MidiViewMouse, RulerDraggedToTwoPixelsBecomesFive)
{
    ViewFixture f;
    // The press has to hit the ruler's lower edge exactly, where it takes hold of row boundary 0;
    // elsewhere no sizing would start.
    f.view->Down({200, f.Ruler()});
    f.view->Move({200, 2});
    f.view->Up({200, 2});
    EXPECT_EQ(f.view->GetRulerHeight(), 5);
    EXPECT_FALSE(f.view->IsDragging());
}

TEST(MidiViewMouse, ActualPlaybackOffersNoSizingNoBandNoDoubleClick)
{
    ViewFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 480);
    f.view->OnUpdate(nullptr, 0, nullptr);
    const CMidiRect* item = f.view->FindRect(note);
    const int y = f.Ruler() + static_cast<int>((128 + item->top + 2) * 0.25);
    f.view->SetEditMode(0);
    // This is the left edge of the note, where editing shows the sizing cursor. Here only the
    // cursor is withheld; the item is still found as hovered.
    EXPECT_EQ(f.view->UpdateHover(f.Header() + 2, y), Qt::ArrowCursor);
    EXPECT_EQ(f.view->GetHoveredItem(), item);
    f.view->DoubleClick({f.Header() + 30, y});
    EXPECT_TRUE(f.view->edited.empty());
    f.view->Down({f.Header() + 10, y});
    EXPECT_FALSE(f.view->IsDragging());
    f.view->Up({f.Header() + 10, y});
    // The same points are tried again in mode 1, which shows that the mode and not the position
    // had blocked them.
    f.view->SetEditMode(1);
    EXPECT_EQ(f.view->UpdateHover(f.Header() + 2, y), Qt::SizeHorCursor);
    f.view->DoubleClick({f.Header() + 30, y});
    ASSERT_EQ(f.view->edited.size(), 1u);
    EXPECT_EQ(f.view->edited[0], note);
}

TEST(MidiViewMouse, ClickSetsThePlayStartAtTheNearestSnapPoint)
{
    ViewFixture f;
    f.doc.GetMidi()->SetSnap(22406); // 120 ticks
    // 35 / 0.175 = 200 ticks. The nearest points are 120 and 240, at distances of 80 and 40, so
    // the click ends at 240.
    const int x = f.Header() + 35;  // 200 ticks
    f.view->Click({x, f.Ruler() + 80});
    EXPECT_EQ(f.doc.GetMidi()->GetPlayStartTime(), 240);
    ASSERT_FALSE(f.doc.midiCodes.empty());
    // Setting the play start also sends code 12 through the document, which the test document
    // records.
    EXPECT_EQ(f.doc.midiCodes.back(), 12);
    f.doc.GetMidi()->SetSnap(22401);
    f.view->Click({x, f.Ruler() + 80});
    EXPECT_EQ(f.doc.GetMidi()->GetPlayStartTime(), 200);
    const QImage image = f.view->Render();
    EXPECT_EQ(image.pixelColor(x, f.Ruler() + 80), QColor(255, 0, 0));
}

TEST(MidiViewMouse, ZoomToolZoomsByOneAndAHalf)
{
    ViewFixture f(60);
    ZoomToolOff restore;
    CPaletteSet& palettes = CPaletteSet::Get();
    // Puts a known mode into the palette bits, so that the last check can tell whether switching
    // the zoom tool on and off has kept it.
    palettes.SetModeBits(0x0130BF58, 0x100);
    f.view->OnCommand(375);
    EXPECT_EQ(palettes.GetMode() & 0x800u, 0x800u);
    EXPECT_EQ(f.view->UpdateCommand(375)->checked, 1);
    struct Case {
        QPoint at;
        bool right;
        double time, row;
    };
    const int h = f.Header(), r = f.Ruler();
    // The place of the click picks the axis: the rows change both scales, the ruler only the time
    // and the header only the rows. The right button divides by 1.5 where the left one multiplies.
    for (const Case& c : {Case{{h + 100, r + 40}, false, 1.5, 1.5}, Case{{h + 100, 5}, false, 1.5, 1.0},
                          Case{{10, r + 40}, false, 1.0, 1.5}, Case{{h + 100, r + 40}, true, 1 / 1.5, 1 / 1.5},
                          Case{{h + 100, 5}, true, 1 / 1.5, 1.0}}) {
        // Every click leaves changed scales behind, so each case starts from the defaults.
        f.view->SetScales(0.175, 0.25);
        if (c.right)
            f.view->RightUp(c.at);
        else
            f.view->Click(c.at);
        EXPECT_NEAR(f.view->GetTimeScale(), 0.175 * c.time, 1e-9) << c.at.x() << "," << c.at.y() << c.right;
        EXPECT_NEAR(f.view->GetRowScale(), 0.25 * c.row, 1e-9) << c.at.x() << "," << c.at.y() << c.right;
    }
    f.view->OnCommand(375);
    EXPECT_EQ(palettes.GetMode() & 0x800u, 0u);
    EXPECT_EQ(palettes.GetMode() & 0x0130BF58u, 0x100u);
}

TEST(MidiViewMouse, ZoomToABandNarrowerThanATickTakesTheLargestScales)
{
    ViewFixture f;
    ZoomToolOff restore;
    // At ten pixels per tick the band runs from pixel 1 to 9, which is 0.1 to 0.9 ticks. The
    // fitting scales go past the limits and are held at 400 and 100.
    f.view->SetScales(10, 10);
    CPaletteSet::Get().SetModeBits(0x800, 0x800);
    // 8 pixels wide and high, inside one tick and one row unit.
    const QPoint from(f.Header() + 1, f.Ruler() + 1);
    f.view->Down(from);
    f.view->Move(from + QPoint(8, 8));
    f.view->Up(from + QPoint(8, 8));
    EXPECT_DOUBLE_EQ(f.view->GetTimeScale(), 400.0);
    EXPECT_DOUBLE_EQ(f.view->GetRowScale(), 100.0);
}

TEST(MidiViewMouse, RubberBandTouchingOnePieceMarksTheSplitNote)
{
    ViewFixture f;
    // Snapping is off, so the band's edges and the play start keep their exact ticks.
    f.doc.GetMidi()->SetSnap(22401);
    CMidiNote* note = f.doc.AddNote(1, 360, 240); // pieces in bars 0 and 1
    f.view->OnUpdate(nullptr, 0, nullptr);
    CMidiRect* first = f.view->FindRect(note);
    ASSERT_NE(first->GetNext(), nullptr);
    CMidiNote* second = static_cast<CMidiNote*>(first->GetNext()->GetEvent());
    const int y = f.Ruler() + static_cast<int>((128 + first->top + 2) * 0.25);
    // A band over the second piece only.
    f.view->Down({f.Header() + 90, y - 10});
    // 90 to 100 pixels are about 514 to 571 ticks. The second piece runs from 480 to 600, so the
    // band never touches the first.
    f.view->Move({f.Header() + 100, y + 10});
    f.view->Up({f.Header() + 100, y + 10});
    EXPECT_TRUE(note->IsMarked());
    EXPECT_TRUE(second->IsMarked());
    // The play start goes to where the whole note begins, not to the band's edge or to the bar
    // line where the touched piece starts.
    EXPECT_EQ(f.doc.GetMidi()->GetPlayStartTime(), 360);
}

TEST(MidiViewMouse, DragPastTheBottomScrollsByHalfTheOvershoot)
{
    ViewFixture f;
    // The rows are made far higher than the window, or there would be nothing to scroll and each
    // step would be held at 0.
    for (int row = 0; row < 3; ++row)
        f.view->SetRowHeight(row, 2000);
    f.view->OnUpdate(nullptr, 0, nullptr);
    const int bottom = f.view->viewport()->height();
    ASSERT_GT(f.view->GetScrollLimit().y(), 100);
    f.view->Down({f.Header() + 100, f.Ruler() + 40});
    // The tick is called directly, so the test need not wait for a timer. Being 30 pixels past the
    // bottom gives a step of 30 / 2 = 15.
    f.view->AutoScrollTick({f.Header() + 100, bottom + 30});
    EXPECT_EQ(f.view->GetScrollPosition().y(), 15);
    f.view->AutoScrollTick({f.Header() + 100, bottom + 30});
    EXPECT_EQ(f.view->GetScrollPosition().y(), 30);
    f.view->AutoScrollTick({f.Header() + 100, bottom - 5}); // inside: no step
    EXPECT_EQ(f.view->GetScrollPosition().y(), 30);
    f.view->Up({f.Header() + 100, bottom - 5});
    // Half of the overshoot of 100 would be 50, but from 95 only 5 are left up to the limit of
    // 100. To the left, half of 10 would be 5, but from 3 only 3 remain.
    EXPECT_EQ(CMidiViewBase::GetAutoScrollStepX(700, 50, 600, 95, 100), 5); // held at the limit
    EXPECT_EQ(CMidiViewBase::GetAutoScrollStepX(40, 50, 600, 3, 100), -3);
}

TEST(MidiViewMouse, ShuttleSeeksAndStopsAtTheShuttlePosition)
{
    ViewFixture f;
    CShuttleEngine engine;
    // The mode is static and applies to every view, so it outlives this fixture. The command at
    // the end of the test switches it off again.
    CMidiViewBase::SetShuttleMode(true);
    const int y = f.Ruler() + 40;
    f.view->Down({f.Header() + 35, y}); // 200 ticks
    ASSERT_NE(engine.sequence, nullptr);
    EXPECT_TRUE(engine.playing);
    EXPECT_EQ(engine.sequence->startMode, 1);
    ASSERT_EQ(engine.sequence->seeks.size(), 1u);
    EXPECT_EQ(engine.sequence->seeks[0], 200);
    // While the button is held, moves go to the shuttle list and not to the seeks. 70 / 0.175 =
    // 400 ticks.
    f.view->Move({f.Header() + 70, y});
    ASSERT_EQ(engine.sequence->shuttles.size(), 1u);
    EXPECT_EQ(engine.sequence->shuttles[0], 400);
    f.view->Up({f.Header() + 70, y});
    EXPECT_FALSE(engine.playing);
    // Releasing the button stops playback and seeks to where the shuttle was, so the position is
    // not lost. The start mode returns to 0.
    EXPECT_EQ(engine.sequence->seeks.back(), 400);
    EXPECT_EQ(engine.sequence->startMode, 0);
    // In jukebox mode the same press must not start playback.
    f.shell.jukebox = true;
    f.view->Down({f.Header() + 35, y});
    EXPECT_FALSE(engine.playing);
    f.view->Up({f.Header() + 35, y});
    f.view->OnCommand(32924);
    EXPECT_FALSE(CMidiViewBase::IsShuttleMode());
}

TEST(MidiViewMouse, SynchronizedScrollingMovesTheOtherViewsOfThePart)
{
    ViewFixture f(60);
    CProbeView other(&f.doc, &f.doc);
    other.resize(700, 400);
    other.OnInitialUpdate();
    f.view->horizontalScrollBar()->setValue(175);
    EXPECT_EQ(other.GetScrollPosition().x(), 0); // "Synchronize" off
    f.shell.SetSettingBool(1444, true);
    // 350 / 0.175 = 2000 ticks. The other view has the same time scale, so it ends at the same
    // pixel position.
    f.view->horizontalScrollBar()->setValue(350); // 2000 ticks at the left edge
    EXPECT_EQ(other.GetScrollPosition().x(), 350);
    EXPECT_EQ(f.view->GetScrollPosition().x(), 350);
}

TEST(MidiViewMouse, ApplyNoteEditKeepsTheEndOrTheLength)
{
    // The played layer (the edits of the model change it).
    CRecordingShell shell;
    CTestMidiDoc doc(6, 2, true);
    CProbeView view(&doc, &doc);
    view.OnInitialUpdate();
    view.SetEditMode(0);
    ASSERT_NE(doc.GetEditTransaction(), nullptr);
    CMidiNote* note = doc.AddNote(1, 120, 240);
    // Wraps each edit in a transaction of its own, so that a later undo takes back one edit. The
    // label also tells ApplyNoteEdit what to change: 44152 the start, 44153 the end and 44154 the
    // position.
    auto edit = [&](int label, int value) {
        doc.GetEditTransaction()->Begin(label);
        const bool changed = view.ApplyNoteEdit(note, label, value);
        doc.GetEditTransaction()->End();
        return changed;
    };
    EXPECT_FALSE(view.ApplyNoteEdit(nullptr, 44152, 0));
    // The note runs from 120 to 120 + 240 = 360, so an end of 360 changes nothing, and the call
    // reports that by returning false.
    EXPECT_FALSE(edit(44153, 360)); // the end already
    EXPECT_TRUE(edit(44153, 480));
    EXPECT_EQ(note->GetTiedDuration(0), 360);
    // With the end fixed at 480, moving the start from 120 to 240 shortens the note from 360 to
    // 240 ticks.
    EXPECT_TRUE(edit(44152, 240)); // the end stays at 480
    EXPECT_EQ(note->GetAbsoluteTime(), 240);
    EXPECT_EQ(note->GetTiedDuration(0), 240);
    EXPECT_TRUE(edit(44154, 0)); // the length stays
    EXPECT_EQ(note->GetAbsoluteTime(), 0);
    EXPECT_EQ(note->GetTiedDuration(0), 240);
    EXPECT_FALSE(edit(44154, 0));
    // The edit just before this changed nothing and must not have left a step, or this undo would
    // take back that one instead of the move.
    EXPECT_TRUE(view.OnCommand(57643)); // undo the move
    EXPECT_EQ(note->GetAbsoluteTime(), 240);
}

// ---- frames

namespace {
// Builds the pane's view and runs OnInitialUpdate on it, so the frame receives a view that is
// ready for use. The parent given here owns it by Qt's rules.
CMidiViewBase* MakeProbe(CDocument* document, CScoreDocModel* model, QWidget* parent)
{
    auto* view = new CProbeView(document, model, parent);
    view->OnInitialUpdate();
    return view;
}
// The second row class is static in CMidiFrame. Resetting it in the destructor keeps other tests,
// such as the refused split, independent of the order they run in.
struct SecondRowScope {
    SecondRowScope() { CMidiFrame::SetSecondRowClass(MakeProbe); }
    ~SecondRowScope() { CMidiFrame::SetSecondRowClass(nullptr); }
};
} // namespace

TEST(MidiFrames, SplitRefusedWithoutASecondRowClass)
{
    CRecordingShell shell;
    CTestMidiDoc doc;
    CMidiFrame frame(&doc, &doc, MakeProbe);
    EXPECT_FALSE(frame.GetSplitter().SplitRow(100));
    EXPECT_EQ(frame.GetSplitter().GetRowCount(), 1);
}

TEST(MidiFrames, SplitPanesFollowEachOther)
{
    CRecordingShell shell;
    SecondRowScope scope;
    CTestMidiDoc doc(60);
    CMidiFrame frame(&doc, &doc, MakeProbe);
    frame.resize(800, 600);
    auto* first = static_cast<CMidiViewBase*>(frame.GetView());
    // The header, scale, mode and scroll position are all changed before the split, so equal
    // values in the new pane can only have been taken over from the first.
    first->SetHeaderWidth(70);
    first->SetTimeScale(0.5);
    first->SetEditMode(0);
    first->ScrollHorizontal(300);
    ASSERT_TRUE(frame.GetSplitter().SplitRow(300));
    CMidiViewBase* second = frame.GetSplitter().GetPane(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPart(), first->GetPart());
    EXPECT_EQ(second->GetHeaderWidth(), 70);
    EXPECT_DOUBLE_EQ(second->GetTimeScale(), 0.5);
    EXPECT_EQ(second->GetEditMode(), 0);
    EXPECT_EQ(second->GetScrollPosition().x(), 300);
    EXPECT_EQ(first->GetScrollPosition().x(), 300);
    EXPECT_FALSE(frame.GetSplitter().SplitRow(100)); // two rows at most
    // Zoom, scrolling and the mode follow both ways.
    second->ZoomIn();
    EXPECT_DOUBLE_EQ(first->GetTimeScale(), second->GetTimeScale());
    first->SetTimeScale(0.25);
    EXPECT_DOUBLE_EQ(second->GetTimeScale(), 0.25);
    second->horizontalScrollBar()->setValue(120);
    EXPECT_EQ(first->GetScrollPosition().x(), 120);
    // The command toggles the mode: sent to the first pane it goes from 0 to 1 in both, and sent
    // to the second it goes back to 0 in both.
    first->OnCommand(33216);
    EXPECT_EQ(second->GetEditMode(), 1);
    second->OnCommand(33216);
    EXPECT_EQ(first->GetEditMode(), 0);
    // A column boundary dragged right: every bar wider, the sibling follows.
    first->SetTimeScale(0.175);
    first->ScrollHorizontal(0);
    auto* probe = static_cast<CProbeView*>(first);
    const int x = first->GetHeaderWidth() + 84;
    probe->Down({x, 5});
    ASSERT_EQ(first->GetColumnBoundary(), 1);
    probe->Move({x + 42, 5});
    probe->Up({x + 42, 5});
    // The drag adds 42 pixels to the 84 of the first bar, so 480 ticks now take 126 pixels, a
    // scale of 0.2625.
    EXPECT_NEAR(first->GetTimeScale(), 126.0 / 480, 1e-9);
    EXPECT_DOUBLE_EQ(second->GetTimeScale(), first->GetTimeScale());
    // Deleting row 0 removes the second row.
    EXPECT_TRUE(frame.GetSplitter().DeleteRow(0));
    EXPECT_EQ(frame.GetSplitter().GetRowCount(), 1);
    // Whichever row is named, the first view is the one that survives. Once it stands alone,
    // deleting a row is refused.
    EXPECT_EQ(frame.GetSplitter().GetPane(0), first);
    EXPECT_FALSE(frame.GetSplitter().DeleteRow(1));
}

TEST(MidiFrames, RowsKeepTheirProportionAndSmallestHeights)
{
    int h0, h1;
    // The total comes first, then a wanted and a smallest height for each row. 300 fits 200 + 100
    // exactly, and 600 doubles both. With 299 and 1 the second row would get 1, is raised to 10,
    // and the first keeps 290.
    CMidiSplitter::RowHeights(300, 200, 10, 100, 10, h0, h1);
    EXPECT_EQ(h0, 200);
    EXPECT_EQ(h1, 100);
    CMidiSplitter::RowHeights(600, 200, 10, 100, 10, h0, h1);
    EXPECT_EQ(h0, 400);
    EXPECT_EQ(h1, 200);
    CMidiSplitter::RowHeights(300, 299, 10, 1, 10, h0, h1);
    EXPECT_EQ(h1, 10);
    EXPECT_EQ(h0, 290);
    // The frame takes the full width and a third of the height: 700 / 3 is cut to 233.
    EXPECT_EQ(KaraokeFrameRect(QRect(0, 0, 1000, 700)), QRect(0, 0, 1000, 233));
}

// A real MIDI file in a split frame of the test view while it plays: a marked
// span and the play cursor in both panes. Written to specimens/ for a look.
TEST(MidiFrames, SplitFrameShowsAFileWithItsSpanAndCursorInBothPanes)
{
    CRecordingShell shell;
    SecondRowScope scope;
    // The document starts with no bars and no tracks, so its music comes from the file.
    CTestMidiDoc doc(0, 0);
    CMidiFileReader reader(TestSourceDir() + "/tests/fixtures/midi/piano.mid");
    ASSERT_TRUE(reader.Read(*doc.GetMidi()));
    CMidiPart* part = doc.GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    CMidiFrame frame(&doc, &doc, MakeProbe);
    frame.resize(900, 520);
    frame.show();
    QApplication::processEvents();
    auto* first = static_cast<CMidiViewBase*>(frame.GetView());
    // The part is set before the split, so the second pane can take it over from the first.
    first->SetPart(part);
    first->OnUpdate(nullptr, kMidiHintFull, nullptr);
    ASSERT_TRUE(frame.GetSplitter().SplitRow(260));
    QApplication::processEvents();
    CMidiViewBase* second = frame.GetSplitter().GetPane(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPart(), part);
    // The second bar marked and playing at its last quarter.
    ASSERT_GE(part->GetSystemCount(), 3);
    const int bar = part->GetSystem(1)->GetStartTime();
    const int barLength = part->GetSystem(1)->GetLength();
    // The end is the last tick of the bar. One more would be the first tick of the next bar.
    part->MarkRange(bar, bar + barLength - 1, 0xFFFF);
    for (CMidiViewBase* view : {first, second})
        view->OnUpdate(nullptr, kMidiHintFull, nullptr);
    const int playing = bar + barLength * 3 / 4;
    CPlayTimeHint at(doc.GetMidi(), {playing}, playing, true, 0, true);
    // Each pane is sent the hint directly, so both must draw the cursor on their own account.
    for (CMidiViewBase* view : {first, second})
        view->OnUpdate(nullptr, kMidiHintPlayTime, &at);
    QApplication::processEvents();
    const QImage shot = frame.grab().toImage();
    for (CMidiViewBase* view : {first, second}) {
        const QImage image = view->Render();
        const int cursorX = view->TimeToClient(playing, 0).x();
        EXPECT_EQ(image.pixelColor(cursorX, view->GetRulerHeight() + 4), kCursor);
        // Three eighths of the bar also lies well before the cursor at three quarters, so the grey
        // can come only from the marked span.
        const int spanX = view->TimeToClient(bar + barLength * 3 / 8, 0).x(); // between beat lines
        EXPECT_EQ(image.pixelColor(spanX, view->GetRulerHeight() + 4), QColor(180, 180, 180));
    }
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    // Makes the folder if it is missing and does nothing if it exists, so the save below does not
    // fail for want of a folder.
    std::filesystem::create_directories(specimens);
    EXPECT_TRUE(shot.save(QString::fromStdString((specimens / "midi-split-frame.png").string())));
}
