// The controllers view: the frame's second pane, the value scale, the lane's
// reading of velocities, tempo and controllers, and drawing into it with the
// mouse, also over a linked score.

#include <gtest/gtest.h>

#include <QApplication>
#include <QResizeEvent>

#include "score/edit/EditTransaction.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiMetaEvents.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiControllersView.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/MidiParamControls.h"
#include "midiviews/MidiPianoRoll.h"
#include "score/symbols/PlacedMarks.h"
#include "MidiViewTestSupport.h"

using namespace sync_test;

namespace {

// Calls the lane's mouse handlers directly with client points, so the tests need neither a shown
// window nor Qt mouse events.
class CLaneProbe : public CMidiControllersView {
public:
    using CMidiControllersView::CMidiControllersView;
    Qt::CursorShape Hover(QPoint p) { return LaneHover(p.x(), p.y()); }
    // Hovers at the point before pressing, since a real mouse also reaches a place before its
    // button goes down there.
    void Down(QPoint p)
    {
        LaneHover(p.x(), p.y());
        LaneLeftDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { LaneLeftUp(p); }
    // Presses at the first point, moves through the others and releases at the last. A single
    // point is a click without any move; the list must not be empty, because the first point is
    // read unchecked.
    void Stroke(std::initializer_list<QPoint> points)
    {
        const QPoint* p = points.begin();
        Down(*p);
        for (++p; p != points.end(); ++p)
            Move(*p);
        Up(*(points.end() - 1));
    }
};

// Sizes the view so that its lane is `pixels` tall (128: one pixel per lane unit).
void FitLane(CMidiViewBase& view, int pixels = 128)
{
    view.resize(900, 300);
    // The first guess of 300 is corrected by what the viewport lacks, or has too much, against
    // ruler plus lane. The resize events are sent by hand because Qt holds them back for a widget
    // that is not shown.
    for (int i = 0; i < 2; ++i) {
        QResizeEvent event(view.size(), view.size());
        QApplication::sendEvent(&view, &event);
        const int missing = view.GetRulerHeight() + pixels - view.viewport()->height();
        if (missing == 0)
            break;
        view.resize(900, view.height() + missing);
    }
    // If the loop ends on its second resize, the view has not yet been told of that size; this
    // event makes sure that it has.
    QResizeEvent event(view.size(), view.size());
    QApplication::sendEvent(&view, &event);
}

// A document with a lane view fitted to a known height. By default the lane is 128 pixels tall, so
// one pixel is one value and a value v is drawn at lane y 127 - v; velocity 80 lies at 47.
struct LaneFixture {
    // With a score the document keeps track 0 apart: the lane shows track 1, tempo lives in track 0.
    explicit LaneFixture(int bars = 6, int lanePixels = 128) : doc(bars, 3, true)
    {
        view = std::make_unique<CLaneProbe>(&doc, &doc);
        FitLane(*view, lanePixels);
        view->OnInitialUpdate();
    }
    // Needed after notes or bar properties were changed directly on the document, so that the view
    // reads them again before anything is looked up or drawn.
    void Refresh() { view->OnUpdate(nullptr, kMidiHintFull, nullptr); }
    CMidiSystem* Bar(int b) { return doc.part->GetSystem(b); }
    // The length of bar 0 stands for every bar here; the tests divide it into eighths or quarters
    // to place their events.
    int32_t Length() { return Bar(0)->GetLength(); }
    // The client point of a time in a bar and a lane y.
    QPoint At(int bar, int32_t time, int laneY) { return view->TimeToClient(Bar(bar)->GetStartTime() + time, laneY); }
    // Takes the front row of the action list as the latest step, and gives an empty string when
    // there are no steps.
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }
    int Steps() { return doc.GetHistory().UndoCount(); }
    // Collects the tempo changes of a bar in their stored order; a bar without a base measure
    // gives an empty list. The pointers belong to the measure, so the tests call this again after
    // each edit or undo.
    std::vector<CMidiTempo*> Tempos(int bar)
    {
        std::vector<CMidiTempo*> found;
        CMidiMeasure* base = Bar(bar)->GetBaseMeasure();
        for (int i = 0; base && i < base->GetEventCount(); ++i)
            if (auto* tempo = dynamic_cast<CMidiTempo*>(base->GetEvent(i)))
                found.push_back(tempo);
        return found;
    }
    // Like Tempos, but reads the measure of track 1, the track that the lane shows, and keeps only
    // the events of one controller.
    std::vector<CMidiControlEvent*> Controls(int bar, int controller)
    {
        std::vector<CMidiControlEvent*> found;
        CMidiMeasure* measure = Bar(bar)->GetMeasureOfTrack(doc.part->GetTrack(1));
        for (int i = 0; measure && i < measure->GetEventCount(); ++i)
            if (auto* event = dynamic_cast<CMidiControlEvent*>(measure->GetEvent(i));
                event && event->GetController() == controller)
                found.push_back(event);
        return found;
    }
    // Inserts through a transaction, so the insertion is itself an undo step and tests that count
    // steps must allow for it. Controllers below 32 are stored with 7 more bits: 50 goes in as
    // 6400, while controller 64 would keep 50.
    void AddControl(int bar, int32_t time, int controller, int value)
    {
        CEditTransaction* t = doc.GetEditTransaction();
        t->Begin(0);
        InsertMidiControlEventEdit(t, Bar(bar)->GetMeasureOfTrack(doc.part->GetTrack(1)), nullptr, time, controller,
                                   controller < 32 ? value * 128 : value);
        t->End();
    }

    // The order matters: members are built from the top and destroyed from the bottom, so the view
    // goes before the document it points to, and the shell outlasts both.
    CRecordingShell shell;
    CTestMidiDoc doc;
    std::unique_ptr<CLaneProbe> view;
};

// Compares the exact colour. A point outside the image counts as no match, so a wrongly computed
// point fails the test instead of reading past the pixels.
bool IsColour(const QImage& image, QPoint p, QColor colour)
{
    return image.rect().contains(p) && QColor(image.pixel(p)) == colour;
}

} // namespace

// ---- the frame

TEST(MidiControllersFrame, APianoRollOpensSplitWithTheControllersViewOfItsTrackBelowIt)
{
    CRecordingShell shell;
    // The class for the second row is static state, so it has to be set before the frame is built
    // and taken back at the end, or later tests would get split frames too.
    CMidiFrame::SetSecondRowClass([](CDocument* d, CScoreDocModel* m, QWidget* parent) -> CMidiViewBase* {
        auto* view = new CMidiControllersView(d, m, parent);
        view->OnInitialUpdate();
        return view;
    });
    {
        // The inner scope destroys the frame and then its document before the second row class is
        // reset.
        CTestMidiDoc doc(40, 3, true);
        CMidiFrame frame(&doc, &doc, [](CDocument* d, CScoreDocModel* m, QWidget* parent) -> CMidiViewBase* {
            return new CMidiPianoRoll(d, m, parent);
        });
        frame.resize(900, 700);
        auto* roll = dynamic_cast<CMidiPianoRoll*>(frame.GetView());
        ASSERT_NE(roll, nullptr);
        // The frame is never shown, so the roll has to be given its size by hand before its
        // initial update.
        QResizeEvent event(roll->size(), roll->size());
        QApplication::sendEvent(roll, &event);
        roll->OnInitialUpdate();
        // Only the roll is given the track. That the lane shows track 2 as well, in the checks
        // below, proves that the frame passed it on.
        SetViewPartAndTrack(roll, nullptr, doc.part->GetTrack(2));
        ASSERT_EQ(frame.GetSplitter().GetRowCount(), 2);
        auto* lane = dynamic_cast<CMidiControllersView*>(frame.GetSplitter().GetPane(1));
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(lane->GetPart(), roll->GetPart());
        EXPECT_EQ(lane->GetTrack(), doc.part->GetTrack(2));
        EXPECT_DOUBLE_EQ(lane->GetTimeScale(), roll->GetTimeScale());
        EXPECT_EQ(lane->GetHeaderWidth(), roll->GetHeaderWidth());
        // Zoom and scrolling follow from either pane; the lane still fills its height.
        roll->SetTimeScale(0.5);
        roll->ScrollHorizontal(400);
        frame.SyncScrollAndZoom(roll);
        EXPECT_DOUBLE_EQ(lane->GetTimeScale(), 0.5);
        EXPECT_EQ(lane->GetScrollPosition().x(), roll->GetScrollPosition().x());
        lane->OnCommand(ID_MIDI_PREVIOUS_PAGE);
        EXPECT_EQ(lane->GetTrack(), doc.part->GetTrack(1));
        EXPECT_EQ(roll->GetTrack(), doc.part->GetTrack(1)) << "the other pane follows the track";
        lane->OnCommand(ID_MIDI_NEXT_PAGE);
        EXPECT_EQ(lane->GetTrack(), doc.part->GetTrack(2));
        EXPECT_EQ(roll->GetTrack(), doc.part->GetTrack(2));
    }
    CMidiFrame::SetSecondRowClass(nullptr);
}

// ---- the value scale

TEST(MidiControllersView, A128PixelLaneLabelsValuesEvery20AndTheTempoEvery50)
{
    using Tick = CMidiControllersView::ScaleTick;
    auto values = [](const std::vector<Tick>& ticks) {
        std::vector<int> v;
        for (const Tick& t : ticks)
            v.push_back(t.value);
        return v;
    };
    // With 128 values on 128 pixels a step of 20 is 20 pixels, and the scale runs upwards: 0
    // stands at the bottom edge, y 128, and 120 at y 8.
    const std::vector<Tick> plain = CMidiControllersView::ValueScaleTicks(0, 128, 0, 128);
    EXPECT_EQ(values(plain), (std::vector<int>{0, 20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(plain.front().y, 128);
    EXPECT_EQ(plain.back().y, 128 - 120);
    // The lowest tempo is 20, so the first multiple of 50 lies 30 above the bottom: 30 / 280 * 128
    // is 13.7, cut to 13, which gives y 115.
    const std::vector<Tick> tempo = CMidiControllersView::ValueScaleTicks(20, 300, 0, 128);
    EXPECT_EQ(values(tempo), (std::vector<int>{50, 100, 150, 200, 250})) << "300 itself is not drawn";
    EXPECT_EQ(tempo.front().y, 128 - static_cast<int>(30.0 / 280 * 128));
    // A lane too short for the table's steps takes its largest one.
    EXPECT_EQ(values(CMidiControllersView::ValueScaleTicks(20, 300, 0, 10)), (std::vector<int>{100, 200}));
    // A lane without height gives no ticks at all.
    EXPECT_TRUE(CMidiControllersView::ValueScaleTicks(0, 128, 5, 5).empty());
}

TEST(MidiControllersView, TheRowHeaderDrawsTheScaleOfTheKind)
{
    LaneFixture f;
    const int ruler = f.view->GetRulerHeight();
    const int w = f.view->GetHeaderWidth();
    // Looks for the black tick line a quarter of the way into the header; y counts from the lane's
    // top, below the ruler.
    auto tickAt = [&](const QImage& image, int y) { return QColor(image.pixel(w / 4, ruler + y)) == Qt::black; };
    QImage image = f.view->Render();
    EXPECT_TRUE(tickAt(image, 128 - 60)) << "velocity 60";
    f.view->SetKind(CMidiControllersView::kTempoKind);
    image = f.view->Render();
    // Tempo 100 is 80 above the lowest one: 80 / 280 * 128 is 36.5, cut to 36, so the tick stands
    // at y 92.
    EXPECT_TRUE(tickAt(image, 128 - static_cast<int>(80.0 / 280 * 128))) << "tempo 100";
    // The mark of velocity 60 at y 68 must be gone. The check is tight, as the tick of tempo 150
    // lies just one pixel lower, at y 69.
    EXPECT_FALSE(tickAt(image, 128 - 60));
}

// ---- reading the lane

TEST(MidiControllersView, VelocitiesStandAtTheNoteStartsAndANoteOfNoLengthIsSteppedOver)
{
    LaneFixture f;
    const int32_t u = f.Length() / 8;
    CMidiNote* first = f.doc.AddNote(1, 0, u, 60);
    CMidiNote* empty = f.doc.AddNote(1, 2 * u, u, 62);
    CMidiNote* later = f.doc.AddNote(1, 4 * u, u, 64);
    // Both lengths are cleared, the played and the entered one, so that neither can still give the
    // note an extent. It stays in the measure between the two others.
    empty->SetDuration(0);
    empty->SetEnteredDuration(0);
    f.Refresh();
    CMidiRect* item = f.view->FindRect(first);
    ASSERT_NE(item, nullptr);
    // The bar is two ticks wide round the note's start whatever the note's length, and reaches
    // from its velocity down to the lane's bottom.
    EXPECT_EQ(item->left, -1);
    EXPECT_EQ(item->right, 1);
    EXPECT_EQ(item->top, 127 - 80);
    EXPECT_EQ(item->bottom, 128);
    EXPECT_EQ(f.view->FindRect(empty), nullptr);
    ASSERT_NE(f.view->FindRect(later), nullptr) << "the notes after a note of no length still show";
    const QImage image = f.view->Render();
    // Probes three pixels below the top of the bar, which must be filled, and then four above it,
    // which must not.
    const QPoint top = f.view->TimeToClient(4 * u, 127 - 80 + 3);
    EXPECT_TRUE(IsColour(image, top, QColor(0, 170, 0)));
    EXPECT_FALSE(IsColour(image, f.view->TimeToClient(4 * u, 127 - 80 - 4), QColor(0, 170, 0)));
}

TEST(MidiControllersView, TempoWithoutChangesIsAFlatLineAt120OverEveryBar)
{
    LaneFixture f;
    f.view->SetKind(CMidiControllersView::kTempoKind);
    // Tempo is kind 1 and controller n is kind n + 1, which is why the tests pass 7 + 1 for
    // controller 7.
    EXPECT_EQ(f.view->GetKind(), 1);
    const QImage image = f.view->Render();
    const int y = CMidiControllersView::TempoToLaneY(120);
    for (int bar = 0; bar < 3; ++bar) {
        EXPECT_EQ(f.view->GetBarValue(bar), 120);
        EXPECT_TRUE(IsColour(image, f.At(bar, f.Length() / 2, y), QColor(255, 128, 0))) << bar;
    }
    EXPECT_FALSE(IsColour(image, f.At(1, f.Length() / 2, y - 10), QColor(255, 128, 0)));
}

TEST(MidiControllersView, ControllerValuesCarryOverBarsAndStartAt85UnlessTheFirstIsInBar0)
{
    // Bar 0 has nothing before it to carry a value over, so there the first change, 50, also fills
    // the time in front of it. With the first change in bar 2, the bars before it and the start of
    // bar 2 show 85.
    for (int firstBar : {0, 2}) {
        SCOPED_TRACE(firstBar);
        LaneFixture f;
        const int32_t u = f.Length() / 8;
        f.AddControl(firstBar, 2 * u, 7, 50);
        f.AddControl(firstBar, 4 * u, 7, 100);
        f.view->SetKind(7 + 1);
        const auto& rects = f.view->GetRowRects(0);
        const auto& items = rects[static_cast<std::size_t>(firstBar)]->GetItems();
        ASSERT_EQ(items.size(), 2u);
        const int start = firstBar == 0 ? 50 : 85;
        // An item covers the stretch that ends at its change and is as high as the value before
        // that change. The second one therefore shows 50, and the final 100 appears in no item,
        // only in the bar's value and in the drawing.
        EXPECT_EQ(items[0]->left, 0);
        EXPECT_EQ(items[0]->right, 2 * u);
        EXPECT_EQ(items[0]->top, 127 - start) << "the value before the first change";
        EXPECT_EQ(items[1]->top, 127 - 50);
        for (int bar = 0; bar < firstBar; ++bar)
            EXPECT_EQ(f.view->GetBarValue(bar), 85);
        for (int bar = firstBar; bar < 6; ++bar)
            EXPECT_EQ(f.view->GetBarValue(bar), 100) << "bar " << bar;
        // Drawn: the last value runs to the end of the bar and across the bars without events.
        const QImage image = f.view->Render();
        // 7u lies after the last change at 4u, and lane y 27 is value 100.
        EXPECT_TRUE(IsColour(image, f.At(firstBar, 7 * u, 27), QColor(255, 128, 0)));
        EXPECT_TRUE(IsColour(image, f.At(firstBar + 1, 4 * u, 27), QColor(255, 128, 0)));
    }
}

TEST(MidiControllersView, ATempoChangeSetsItsBarsValueAndTheStepBeforeIt)
{
    LaneFixture f;
    const int32_t u = f.Length() / 8;
    CEditTransaction* t = f.doc.GetEditTransaction();
    t->Begin(0);
    InsertMidiTempoEdit(t, f.Bar(1)->GetBaseMeasure(), 4 * u, 400000); // 150 a minute
    t->End();
    f.view->SetKind(CMidiControllersView::kTempoKind);
    EXPECT_EQ(f.view->GetBarValue(0), 120);
    // A bar's value is the one it ends with, so bar 1 already reports 150 although it begins at
    // 120; the item up to 4u still has the old height.
    EXPECT_EQ(f.view->GetBarValue(1), 150);
    EXPECT_EQ(f.view->GetBarValue(4), 150);
    const auto& items = f.view->GetRowRects(0)[1]->GetItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->right, 4 * u);
    EXPECT_EQ(items[0]->top, CMidiControllersView::TempoToLaneY(120));
}

// ---- drawing with the mouse

TEST(MidiControllersMouse, TempoClicksAtTheTopAndTheBottomSet300And20ToTheMinute)
{
    // A lane of 4 pixels a unit: the top unit lies partly below the ruler edge's resize zone.
    LaneFixture f(6, 512);
    ASSERT_EQ(f.view->GetRowScale(), 4.0);
    const int32_t u = f.Length() / 8;
    // Unit 0 covers four pixels here, so three pixels further down is still value 300 but clear of
    // the ruler edge, where a press would resize instead of draw.
    const QPoint top(0, 3);
    f.view->SetKind(CMidiControllersView::kTempoKind);
    f.view->Stroke({f.At(1, 2 * u, 0) + top});
    ASSERT_EQ(f.Tempos(1).size(), 1u);
    EXPECT_EQ(f.Tempos(1)[0]->GetTime(), 2 * u);
    // 60,000,000 microseconds a minute divided by 300 gives 200000 for a quarter; the bottom of
    // the lane, 20 to the minute, gives 3000000.
    EXPECT_EQ(f.Tempos(1)[0]->GetMicrosecondsPerQuarter(), 200000u);
    EXPECT_EQ(f.LastLabel(), "Edit tempo");
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.view->GetBarValue(1), 300);
    f.view->Stroke({f.At(2, 0, 127)});
    ASSERT_EQ(f.Tempos(2).size(), 1u);
    EXPECT_EQ(f.Tempos(2)[0]->GetMicrosecondsPerQuarter(), 3000000u);
    // A click on an existing change sets it.
    f.view->Stroke({f.At(1, 2 * u, 127)});
    ASSERT_EQ(f.Tempos(1).size(), 1u);
    EXPECT_EQ(f.Tempos(1)[0]->GetMicrosecondsPerQuarter(), 3000000u);
    EXPECT_EQ(f.Steps(), 3);
    // Takes back only the third click, so the change holds the tempo of the first click again and
    // does not vanish.
    f.doc.GetHistory().Undo();
    EXPECT_EQ(f.Tempos(1)[0]->GetMicrosecondsPerQuarter(), 200000u);
}

TEST(MidiControllersMouse, TempoDragsRightExtendThePressedChangeAndLeftMoveItEarlier)
{
    LaneFixture f;
    const int32_t u = f.Length() / 8;
    CEditTransaction* t = f.doc.GetEditTransaction();
    t->Begin(0);
    InsertMidiTempoEdit(t, f.Bar(1)->GetBaseMeasure(), 4 * u, 400000);
    t->End();
    f.view->SetKind(CMidiControllersView::kTempoKind);
    // Pressed at 2u of bar 1 and dragged right over the change at 4u: it goes, the pressed one stays.
    const auto pressed = static_cast<uint32_t>(ConvertTempoMicrosecondsBpm(CMidiControllersView::LaneYToTempo(27)));
    f.view->Stroke({f.At(1, 2 * u, 27), f.At(1, 5 * u, 60)});
    ASSERT_EQ(f.Tempos(1).size(), 1u);
    EXPECT_EQ(f.Tempos(1)[0]->GetTime(), 2 * u);
    EXPECT_EQ(f.Tempos(1)[0]->GetMicrosecondsPerQuarter(), pressed);
    // One step is the insertion above and one is the whole drag, including the removal of the
    // change it passed over.
    EXPECT_EQ(f.Steps(), 2);
    // Pressed at 5u and dragged left to u: one change at u with the pressed tempo.
    f.view->Stroke({f.At(1, 5 * u, 127), f.At(1, u, 10)});
    ASSERT_EQ(f.Tempos(1).size(), 1u);
    EXPECT_EQ(f.Tempos(1)[0]->GetTime(), u);
    EXPECT_EQ(f.Tempos(1)[0]->GetMicrosecondsPerQuarter(), 3000000u);
    EXPECT_EQ(f.Steps(), 3);
}

TEST(MidiControllersMouse, AClickAtLaneY27Stores12800ForControllers1And7AndShows100)
{
    for (int controller : {1, 7}) {
        SCOPED_TRACE(controller);
        LaneFixture f;
        const int32_t u = f.Length() / 8;
        f.view->SetKind(controller + 1);
        f.view->Stroke({f.At(1, 4 * u, 27)});
        const std::vector<CMidiControlEvent*> events = f.Controls(1, controller);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->GetTime(), 4 * u);
        // Lane y 27 is value 127 - 27 = 100, stored as 100 * 128 for these two controllers; the
        // coarse value and the bar's value give 100 back.
        EXPECT_EQ(events[0]->GetValue(), 12800);
        EXPECT_EQ(events[0]->GetCoarseValue(), 100);
        EXPECT_EQ(f.view->GetBarValue(1), 100);
        EXPECT_EQ(f.LastLabel(), "Change controller value");
        EXPECT_EQ(f.Steps(), 1);
    }
    // A 7-bit controller stores the value itself.
    LaneFixture f;
    f.view->SetKind(64 + 1);
    f.view->Stroke({f.At(1, f.Length() / 2, 27)});
    ASSERT_EQ(f.Controls(1, 64).size(), 1u);
    EXPECT_EQ(f.Controls(1, 64)[0]->GetValue(), 100);
}

TEST(MidiControllersMouse, AControllerDragReplacesTheValuesUnderItInOneStep)
{
    LaneFixture f;
    const int32_t u = f.Length() / 8;
    f.AddControl(1, 2 * u, 7, 10);
    f.AddControl(1, 4 * u, 7, 20);
    const int before = f.Steps();
    f.view->SetKind(7 + 1);
    // Unlike a tempo drag, each point here leaves its own value: y 100, 90 and 80 become 27, 37
    // and 47. The old events at 2u and 4u lie between the points and have to go.
    f.view->Stroke({f.At(1, u, 100), f.At(1, 3 * u, 90), f.At(1, 5 * u, 80)});
    std::vector<int> times, values;
    for (CMidiControlEvent* event : f.Controls(1, 7)) {
        times.push_back(event->GetTime());
        values.push_back(event->GetCoarseValue());
    }
    EXPECT_EQ(times, (std::vector<int>{u, 3 * u, 5 * u}));
    EXPECT_EQ(values, (std::vector<int>{27, 37, 47}));
    EXPECT_EQ(f.Steps(), before + 1);
    // One undo must both remove the three new events and bring back the two replaced ones.
    f.doc.GetHistory().Undo();
    EXPECT_EQ(f.Controls(1, 7).size(), 2u);
}

TEST(MidiControllersMouse, AVelocityLineRaisesTheNotesUnderItEvenlyInOneStep)
{
    LaneFixture f;
    const int32_t q = f.Length() / 4;
    const int32_t start = f.Bar(1)->GetStartTime();
    std::vector<CMidiNote*> notes;
    // AddNote takes absolute ticks, hence the start of bar 1. The notes stand on the four
    // quarters, each half a quarter long.
    for (int i = 0; i < 4; ++i)
        notes.push_back(f.doc.AddNote(1, start + i * q, q / 2, 60 + i));
    // Lies in the bar after the line's end, so it must keep its velocity of 80.
    CMidiNote* outside = f.doc.AddNote(1, start + f.Length() + q, q / 2, 70);
    f.Refresh();
    // The line climbs from 40 to 100 over three quarters, that is 20 for each: the notes get 40,
    // 60, 80 and 100 by their start times.
    f.view->Stroke({f.At(1, 0, 127 - 40), f.At(1, 3 * q, 127 - 100)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(notes[static_cast<std::size_t>(i)]->GetVelocity(), 40 + 20 * i) << i;
    EXPECT_EQ(outside->GetVelocity(), 80);
    EXPECT_EQ(f.LastLabel(), "Change note velocity");
    EXPECT_EQ(f.Steps(), 1);
    f.doc.GetHistory().Undo();
    for (CMidiNote* note : notes)
        EXPECT_EQ(note->GetVelocity(), 80);
}

TEST(MidiControllersMouse, DragsThatChangeNothingOrCannotStartLeaveNoStep)
{
    LaneFixture f;
    const int32_t u = f.Length() / 8;
    f.doc.AddNote(1, 0, u, 60);
    f.Refresh();
    // A velocity click without moving.
    f.view->Stroke({f.At(0, 0, 10)});
    EXPECT_EQ(f.Steps(), 0);
    EXPECT_FALSE(f.view->IsDrawing());
    // A bar played twice takes no tempo or controller values.
    f.Bar(2)->SetPasses(2);
    f.Refresh();
    f.view->SetKind(CMidiControllersView::kTempoKind);
    f.view->Stroke({f.At(2, 2 * u, 30)});
    EXPECT_TRUE(f.Tempos(2).empty());
    f.view->SetKind(7 + 1);
    f.view->Stroke({f.At(2, 2 * u, 30)});
    EXPECT_TRUE(f.Controls(2, 7).empty());
    EXPECT_EQ(f.Steps(), 0);
    // In actual playback, or on a track that is not editable, no drawing starts.
    f.view->SetEditMode(0);
    f.view->Down(f.At(1, 2 * u, 30));
    EXPECT_FALSE(f.view->IsDrawing());
    // The release after a refused press must do nothing either, and it ends the mouse action
    // before the next case.
    f.view->Up(f.At(1, 2 * u, 30));
    // Editing is switched on again, so that the track alone is the reason for the next refusal.
    f.view->SetEditMode(1);
    f.doc.part->GetTrack(1)->SetEditable(false);
    f.view->Down(f.At(1, 2 * u, 30));
    EXPECT_FALSE(f.view->IsDrawing());
    f.view->Up(f.At(1, 2 * u, 30));
    EXPECT_TRUE(f.Controls(1, 7).empty());
    EXPECT_EQ(f.Steps(), 0);
}

TEST(MidiControllersMouse, TheRulerEdgeResizesAndTheLaneKeepsArrowAndNoOtherBoundary)
{
    LaneFixture f;
    const int ruler = f.view->GetRulerHeight();
    EXPECT_EQ(f.view->Hover(QPoint(300, ruler)), Qt::SizeVerCursor);
    EXPECT_EQ(f.view->Hover(QPoint(f.view->GetHeaderWidth(), ruler + 50)), Qt::ArrowCursor)
        << "the header edge follows the other pane";
    EXPECT_EQ(f.view->Hover(QPoint(300, ruler + 50)), Qt::ArrowCursor);
    // A press on the ruler edge is the base's resizing, not drawing.
    f.view->Down(QPoint(300, ruler));
    EXPECT_FALSE(f.view->IsDrawing());
    // No move came in between, so the release alone has to apply the new height.
    f.view->Up(QPoint(300, ruler + 10));
    EXPECT_EQ(f.view->GetRulerHeight(), ruler + 10);
    // The variable still holds the old ruler height, hence the further 10. The viewport keeps its
    // size and the lane shrinks from 128 to 118 pixels, a scale of 118 / 128; dividing by a power
    // of two is exact, so the comparison needs no tolerance.
    EXPECT_EQ(f.view->GetRowScale() * 128, f.view->viewport()->height() - ruler - 10) << "the lane fills the height";
}

TEST(MidiControllersView, RemovingTheShownTrackShowsTheNextOrClosesTheFrame)
{
    LaneFixture f(4);
    // The hints are sent without removing any track. The view has to find the next track while the
    // one that is leaving is still in the part, and a hint for another track must not disturb it.
    CMidiTrackRemoveHint other(kMidiHintTrackRemoving, f.doc.part->GetTrack(2), f.doc.part->GetTrack(2)->GetId());
    f.view->OnUpdate(nullptr, kMidiHintTrackRemoving, &other);
    EXPECT_EQ(f.view->GetTrack(), f.doc.part->GetTrack(1));
    CMidiTrackRemoveHint shown(kMidiHintTrackRemoving, f.doc.part->GetTrack(1), f.doc.part->GetTrack(1)->GetId());
    f.view->OnUpdate(nullptr, kMidiHintTrackRemoving, &shown);
    EXPECT_EQ(f.view->GetTrack(), f.doc.part->GetTrack(2));
    EXPECT_EQ(f.shell.closed, 0);
}

// ---- the linked score

TEST(MidiControllersLinked, VelocitiesDrawnOverScoreNotesChangeTheScoreNotesInTheSameStep)
{
    CSyncedScore s(1, 2);
    CNoteChunk* first = s.AddNote(&s.Direct(), 1, 0, 2000, kQuarter, 0);
    CNoteChunk* second = s.AddNote(&s.Direct(), 1, 0, 12000, kQuarter, 2);
    // The MIDI notes that belong to the score notes are read below, so pending regeneration is
    // carried out first.
    s.Midi().FlushRegenerationQueues();
    CRecordingShell shell;
    CLaneProbe view(nullptr, &s.doc);
    FitLane(view);
    view.OnInitialUpdate();
    CMidiNote* a = first->GetMidiNote();
    CMidiNote* b = second->GetMidiNote();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The lane only reaches the notes of the track it shows, so it is set to the one that holds
    // the linked notes.
    view.SetTrack(a->GetTrack());
    view.OnUpdate(nullptr, kMidiHintFull, nullptr);
    const int32_t start = a->GetMeasure()->GetSystem()->GetStartTime();
    // Entered times count from the bar's start and become absolute here. The line begins 4 ticks
    // before the first note and ends 4 after the second, so both starts lie inside it, and its
    // even height gives both 30.
    const int32_t ta = start + a->GetEnteredTime(), tb = start + b->GetEnteredTime();
    view.Stroke({view.TimeToClient(ta - 4, 127 - 30), view.TimeToClient(tb + 4, 127 - 30)});
    EXPECT_EQ(first->GetVelocity(), 30);
    EXPECT_EQ(second->GetVelocity(), 30);
    // The MIDI note is asked for again through the score note, so the check also holds if the edit
    // replaced the object behind `a`.
    ASSERT_NE(first->GetMidiNote(), nullptr);
    EXPECT_EQ(first->GetMidiNote()->GetVelocity(), 30);
    EXPECT_EQ(s.History().UndoCount(), 1);
    s.History().Undo();
    // The test does not fix the original velocities; it only requires that the undo takes the
    // drawn 30 away from both score notes.
    EXPECT_NE(first->GetVelocity(), 30);
    EXPECT_NE(second->GetVelocity(), 30);
}

TEST(MidiControllersLinked, TempoPointsInAScoreBecomeHiddenTempoMarks)
{
    CSyncedScore s(1, 2);
    s.AddNote(&s.Direct(), 0, 0, 2000, kQuarter, 0);
    s.Midi().FlushRegenerationQueues();
    CRecordingShell shell;
    CLaneProbe view(nullptr, &s.doc);
    FitLane(view);
    view.OnInitialUpdate();
    view.SetKind(CMidiControllersView::kTempoKind);
    CMidiSystem* bar = s.Midi().GetPart(0)->GetSystem(1);
    // A click on the first tick of bar 1, which has no notes; the mark is then looked for in the
    // score's measure of that bar.
    view.Stroke({view.TimeToClient(bar->GetStartTime(), 10)});
    auto* mark = dynamic_cast<CTempoMarkChunk*>(s.Measure(1, 0)->FindFirstChunk(CTempoMarkChunk::kTag));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->IsHidden());
    EXPECT_EQ(mark->GetBeatsPerMinute(), CMidiControllersView::LaneYToTempo(10));
    EXPECT_EQ(s.History().UndoCount(), 1);
    s.History().Undo();
    // Searches the measure afresh instead of using `mark`, as the undo takes the mark out of the
    // score.
    EXPECT_EQ(s.Measure(1, 0)->FindFirstChunk(CTempoMarkChunk::kTag), nullptr);
}
