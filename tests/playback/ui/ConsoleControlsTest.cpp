/*
 * Drives the console-skinned widgets and their bitmaps without a running event loop: mouse and key
 * events are built by hand and sent straight to a widget, and the bar's repeat timing is stepped
 * by calling Tick. Widgets answer through callbacks, which the tests record into vectors and
 * compare as whole sequences, so a missing, extra or reordered notification fails. Faces are
 * checked by comparing pointers from the shared bitmap cache, which works because the cache
 * returns the same pointer for the same id. The widgets need a QApplication, so an environment
 * that supplies one is registered before the tests run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QScreen>

#include "playback/ui/ConsoleBitmaps.h"
#include "playback/ui/ConsoleControls.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"

// Registered during static initialisation, so it is in place before the test run starts.
// googletest takes ownership of the object, so nothing here may delete it; the variable exists
// only to make the registration happen.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

// Sends synchronously, so the widget's handlers have finished when this returns and the event can
// live on the stack. The global position is derived from the local one, which keeps both
// consistent for handlers that read either.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The second button argument is the state after the event, so a press lists its own button as
// held.
void Press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) { Mouse(w, QEvent::MouseButtonPress, at, b, b); }
// Qt reports a drag as a move caused by no button while the left one is held; without the held
// state this would be plain hovering.
void Move(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
// The released button is no longer in the held state, hence NoButton there.
void Release(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

struct Request {
    int code;
    int position;
    // Lets whole request lists be compared with one EXPECT_EQ, so count, order and values are
    // checked together.
    bool operator==(const Request&) const = default;
};

// A console-skinned bar whose owner moves it by `line` on every line request.
struct Bar {
    // The callback captures this, so a Bar has to stay at the address where it was constructed.
    // With the default line of 0 the owner answers requests without moving the bar, which keeps
    // the thumb where it is.
    explicit Bar(bool vertical, int line = 0, int minimum = 0, int maximum = 100)
        : bar(nullptr, vertical)
    {
        const QSize size = vertical ? QSize(16, 130) : QSize(130, 16);
        bar.resize(size);
        if (vertical)
            bar.SetSkin(20817, 20819, 0, 0, 16, 130);
        else
            bar.SetSkin(761, 763, 3, 0, 127, 16, 762, 764);
        bar.SetRange(minimum, maximum);
        // Each request is recorded before the bar moves, so the list holds what the bar asked for.
        // Code 0 steps back by line and code 1 steps forward; other codes are recorded only, so
        // page and drag requests never change the position here.
        bar.onScroll = [this, line](int code, int position) {
            requests.push_back({code, position});
            if (code == 0)
                bar.SetPos(bar.GetPos() - line, false);
            if (code == 1)
                bar.SetPos(bar.GetPos() + line, false);
        };
    }
    CMCScrollBar bar;
    std::vector<Request> requests;
};

} // namespace

TEST(ConsoleBitmaps, EveryPictureHasItsResourceSizeAndMasksAreTwoColoured)
{
    struct Size { int id, width, height; };
    const Size sizes[] = {{148, 14, 14}, {149, 14, 14}, {150, 14, 14}, {151, 100, 12}, {152, 100, 12}, {153, 100, 12},
                          {154, 100, 12}, {155, 100, 12}, {156, 100, 12}, {652, 29, 24}, {655, 29, 24}, {656, 31, 24},
                          {659, 31, 24}, {660, 31, 24}, {663, 31, 24}, {664, 29, 24}, {667, 29, 24}, {761, 130, 16},
                          {762, 130, 16}, {763, 19, 16}, {764, 19, 16}, {20813, 12, 12}, {20814, 12, 12},
                          {20815, 12, 12}, {20817, 13, 100}, {20819, 13, 13}};
    for (const Size& size : sizes) {
        const QImage image = DrawConsoleBitmap(size.id);
        EXPECT_EQ(image.size(), QSize(size.width, size.height)) << size.id;
    }
    // Pins the size of the whole set, including pictures not in the table above; adding or
    // removing a picture means changing this number.
    EXPECT_EQ(ConsoleBitmapIds().size(), 34u);
    for (int id : ConsoleBitmapIds()) {
        const QImage image = DrawConsoleBitmap(id);
        ASSERT_FALSE(image.isNull()) << id;
        if (!IsConsoleMask(id)) {
            // A face is a picture, not a flat fill.
            std::set<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 2u) << id;
            continue;
        }
        // One bit per pixel is what makes pixelIndex below return just 0 or 1.
        EXPECT_EQ(image.format(), QImage::Format_Mono) << id;
        int black = 0, white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++(image.pixelIndex(x, y) == 0 ? black : white);
        // A mask of a single value would hide the whole face or none of it, so both values have to
        // occur.
        EXPECT_GT(black, 0) << id;
        EXPECT_GT(white, 0) << id;
    }
    // A masked face is black where its mask keeps the background.
    const QImage face = DrawConsoleBitmap(761), mask = DrawConsoleBitmap(762);
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (mask.pixelIndex(x, y) == 1) {
                // The alpha byte is forced to opaque before comparing, so only the colour counts
                // and a face with another alpha value still passes.
                ASSERT_EQ(qRgb(0, 0, 0), (face.pixel(x, y) & 0xFFFFFF) | 0xFF000000) << x << "," << y;
            }
    EXPECT_TRUE(DrawConsoleBitmap(999).isNull());
    EXPECT_EQ(CMCBitmapCache::Get().GetBitmap(999), nullptr);
    QSize size;
    // The size is an optional output: the second lookup below omits it and must still return the
    // same pointer. The button tests depend on that when they compare faces.
    const QImage* cached = CMCBitmapCache::Get().GetBitmap(763, &size);
    EXPECT_EQ(size, QSize(19, 16));
    EXPECT_EQ(cached, CMCBitmapCache::Get().GetBitmap(763));
}

TEST(ConsoleBitmaps, TransportFaceDrawnForAScaledScreenKeepsItsLayoutSize)
{
    // The palette hands out a picture drawn at ratio 2 (29 x 24 in layout pixels).
    const QString key = QStringLiteral("melvora-palette-652");
    // 58 x 48 device pixels at ratio 2 make 29 x 24 layout pixels. Code that ignored the ratio
    // would fit only part of the picture into the face.
    QPixmap scaled(58, 48);
    scaled.fill(QColor(200, 30, 40));
    scaled.setDevicePixelRatio(2);
    QPixmapCache::insert(key, scaled);
    const QImage face = DrawConsoleBitmap(652);
    // Removed as soon as the face is drawn, so that later tests do not pick up the flat red
    // picture from the application-wide pixmap cache.
    QPixmapCache::remove(key);
    // Stops the test on a wrong size, since the corner reads below would otherwise fall outside
    // the image.
    ASSERT_EQ(face.size(), QSize(29, 24));
    // The picture covers the whole face, not its top-left quarter.
    for (const QPoint corner : {QPoint(0, 0), QPoint(28, 0), QPoint(0, 23), QPoint(28, 23)})
        EXPECT_EQ(face.pixel(corner), qRgb(200, 30, 40)) << corner.x() << "," << corner.y();
}

TEST(ConsoleScrollBar, TrackPressRepeatsAfter350Then150ThenEvery50WhileInside)
{
    // No line step is given, so the thumb never moves towards the cursor and the repeats are
    // limited by time and cursor position alone.
    Bar test(false);
    test.bar.SetPos(0);
    Press(&test.bar, QPoint(120, 8));
    // The first request goes out with the press itself, before any tick.
    ASSERT_EQ(test.requests, (std::vector<Request>{{1, 0}}));
    // Returns the running total of requests, not the number added by these ticks, so the expected
    // values below build on each other.
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            test.bar.Tick();
        return test.requests.size();
    };
    // A tick stands for 50 ms: six ticks are 300 ms, still short of the first delay, and the
    // seventh reaches 350.
    EXPECT_EQ(ticks(6), 1u);
    EXPECT_EQ(ticks(1), 2u); // 350 ms
    EXPECT_EQ(ticks(2), 2u);
    EXPECT_EQ(ticks(1), 3u); // 150 ms more
    EXPECT_EQ(ticks(1), 4u); // then every 50 ms
    EXPECT_EQ(ticks(1), 5u);
    // Outside the bar the counting pauses; back inside it goes on.
    Move(&test.bar, QPoint(120, 40));
    EXPECT_EQ(ticks(5), 5u);
    Move(&test.bar, QPoint(120, 8));
    // Two ticks give two requests at once, so coming back inside does not start the 350 ms delay
    // again.
    EXPECT_EQ(ticks(2), 7u);
    Release(&test.bar, QPoint(120, 8));
    EXPECT_EQ(ticks(10), 7u);
    for (const Request& request : test.requests)
        EXPECT_EQ(request.code, 1);
}

TEST(ConsoleScrollBar, RepeatsStopWhenTheThumbReachesTheCursorOnEitherSide)
{
    for (bool vertical : {false, true}) {
        // Steps of 10 in a range of 0 to 100 let the thumb travel in visible jumps and stop short
        // of either end.
        Bar test(vertical, 10);
        test.bar.SetPos(0);
        const QPoint far = vertical ? QPoint(8, 90) : QPoint(90, 8);
        Press(&test.bar, far);
        // Sixty ticks are far more than needed. Unstopped, they would bring the total to 53
        // requests: the press, ticks 7 and 10, then ticks 11 to 60. Ten of them already reach 100,
        // so a position below 100 shows that the cursor stopped the bar and not the end of the
        // range.
        for (int i = 0; i < 60; ++i)
            test.bar.Tick();
        const QRect thumb = test.bar.GetThumbRect();
        // The thumb's far edge has reached the cursor, while the next check makes sure that its
        // near edge has not jumped past it.
        EXPECT_TRUE(vertical ? thumb.bottom() >= 90 : thumb.right() >= 90) << vertical;
        EXPECT_TRUE(thumb.contains(far) || (vertical ? thumb.top() <= 90 : thumb.left() <= 90)) << vertical;
        EXPECT_LT(test.bar.GetPos(), 100) << vertical;
        const int after = test.bar.GetPos();
        Release(&test.bar, far);
        // And back towards the start.
        test.requests.clear();
        const QPoint near = vertical ? QPoint(8, 20) : QPoint(20, 8);
        Press(&test.bar, near);
        for (int i = 0; i < 60; ++i)
            test.bar.Tick();
        Release(&test.bar, near);
        EXPECT_EQ(test.requests.front().code, 0);
        EXPECT_LT(test.bar.GetPos(), after);
        // As on the way out, staying above 0 shows that the thumb met the cursor before the range
        // ran out.
        EXPECT_GT(test.bar.GetPos(), 0) << vertical;
        const QRect back = test.bar.GetThumbRect();
        EXPECT_TRUE(vertical ? back.top() <= 20 : back.left() <= 20) << vertical;
    }
}

TEST(ConsoleScrollBar, DraggingTracksOnlyChangesAndReportsOnePositionAtRelease)
{
    Bar test(false);
    test.bar.SetPos(0);
    const QRect thumb = test.bar.GetThumbRect();
    const QPoint grab = thumb.center();
    Press(&test.bar, grab);
    // Pressing the thumb only starts the drag; a request here would mean that the press was taken
    // for one on the track.
    EXPECT_TRUE(test.requests.empty());
    EXPECT_TRUE(test.bar.IsDragging());
    Move(&test.bar, grab + QPoint(10, 0));
    Move(&test.bar, grab + QPoint(10, 0));
    Move(&test.bar, grab + QPoint(10, 3));
    Move(&test.bar, grab + QPoint(30, 0));
    Release(&test.bar, grab + QPoint(30, 0));
    // Four moves and a release give three requests. The repeated move and the one that differs
    // only in y leave the position unchanged and send nothing. The 30 pixel move gives 28.57,
    // rounded to 29, and the release sends that value once more with code 4.
    ASSERT_EQ(test.requests.size(), 3u);
    EXPECT_EQ(test.requests[0].code, 5);
    EXPECT_EQ(test.requests[1].code, 5);
    EXPECT_GT(test.requests[1].position, test.requests[0].position);
    EXPECT_EQ(test.requests[2], (Request{4, test.requests[1].position}));
    // 30 pixels of a 127 - 3 - 19 = 105 pixel travel.
    EXPECT_EQ(test.requests[2].position, static_cast<int>(30 * 100.0 / 105 + 0.5));
    EXPECT_FALSE(test.bar.IsDragging());
}

TEST(ConsoleScrollBar, AnEmptyRangePutsTheThumbInTheMiddleAndReportsItsOnlyValue)
{
    // With minimum equal to maximum there is no span to scale by, so both the thumb's place and
    // the position of a drag need a case of their own.
    Bar test(false, 0, 5, 5);
    const QRect thumb = test.bar.GetThumbRect();
    // The travel is 105 pixels and integer division halves it to 52, which puts the left edge at
    // 55.
    EXPECT_EQ(thumb.left(), 3 + (127 - 19 - 3) / 2);
    Press(&test.bar, thumb.center());
    Move(&test.bar, thumb.center() + QPoint(20, 0));
    Release(&test.bar, thumb.center() + QPoint(20, 0));
    ASSERT_FALSE(test.requests.empty());
    // Only the last request is checked, so the test leaves open how many tracking requests the
    // drag sends before it.
    EXPECT_EQ(test.requests.back(), (Request{4, 5}));
}

TEST(ConsoleCombo, NineItemsDropWithoutScrollBarTenShowNineRowsCentredOnTheSelection)
{
    QWidget window;
    window.setGeometry(200, 300, 300, 200);
    CMCComboBox combo(CMCComboBox::kDropDownList, &window, 7);
    combo.Reposition(QRect(20, 80, 60, 14));
    window.show();
    for (int i = 0; i < 9; ++i)
        combo.AddString(QString::number(i));
    combo.SelectItem(4);
    combo.ShowDropDown();
    // The same popup object serves each drop, so this pointer stays usable after the list has
    // grown.
    CMCPopUnrollWnd* popup = combo.PopUp();
    ASSERT_TRUE(popup->isVisible());
    const int item = popup->GetItemHeight();
    // Nine rows plus two pixels that belong to no row; the height stays the same below once there
    // are more items than rows.
    EXPECT_EQ(popup->height(), 9 * item + 2);
    EXPECT_FALSE(popup->ScrollBar()->isVisible());
    EXPECT_EQ(popup->width(), combo.width());
    popup->hide();

    // Brings the count to 30, enough for item 20 to have rows on both sides: centred, the popup
    // shows items 16 to 24.
    for (int i = 9; i < 30; ++i)
        combo.AddString(QString::number(i));
    combo.SelectItem(20);
    combo.ShowDropDown();
    EXPECT_EQ(popup->height(), 9 * item + 2);
    EXPECT_TRUE(popup->ScrollBar()->isVisible());
    EXPECT_EQ(popup->width(), combo.width() + CMCPopUnrollWnd::kScrollBarWidth);
    // Item 20 at the fifth row, its middle on the combo's middle.
    const QRect selected = popup->List()->visualItemRect(popup->List()->item(20));
    const int middle = popup->List()->mapToGlobal(selected.center()).y();
    EXPECT_NEAR(middle, combo.mapToGlobal(combo.rect().center()).y(), 1);
    // The bar's position is the top row, so its last useful value is 21, where items 21 to 29 fill
    // the nine rows.
    EXPECT_EQ(popup->ScrollBar()->GetMaximum(), 30 - 9);
    popup->hide();
}

TEST(ConsoleCombo, EscOrRightPressRestoresTheSelectionAndAClickSendsChangeThenOk)
{
    QWidget window;
    CMCComboBox combo(CMCComboBox::kDropDownList, &window, 7);
    combo.Reposition(QRect(20, 20, 60, 14));
    window.show();
    for (int i = 0; i < 5; ++i)
        combo.AddString(QString("item %1").arg(i));
    combo.SelectItem(1);
    std::vector<int> codes;
    // Installed after the initial selection, so that codes holds only what the popup causes.
    combo.onNotify = [&codes](int code) { codes.push_back(code); };
    CMCPopUnrollWnd* popup = combo.PopUp();
    CMCListBox* list = popup->List();

    for (int way = 0; way < 2; ++way) {
        combo.ShowDropDown();
        // Hot tracking moves the list's selection.
        Mouse(list->viewport(), QEvent::MouseMove, list->visualItemRect(list->item(3)).center(), Qt::NoButton,
              Qt::NoButton);
        // The combo reports the hovered item while the list is open, which is why cancelling has
        // to put the earlier selection back.
        EXPECT_EQ(combo.GetCurSel(), 3);
        if (way == 0) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(list, &escape);
        } else {
            Press(list->viewport(), list->visualItemRect(list->item(3)).center(), Qt::RightButton);
        }
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(combo.GetCurSel(), 1);
        EXPECT_EQ(combo.GetText(), "item 1");
        // Exactly one code: neither the hover nor the restored selection may announce a change.
        EXPECT_EQ(codes, std::vector<int>{10});
        codes.clear();
    }

    combo.ShowDropDown();
    const QPoint at = list->visualItemRect(list->item(2)).center();
    Press(list->viewport(), at);
    Release(list->viewport(), at);
    EXPECT_FALSE(popup->isVisible());
    // The order matters to a receiver: the change comes first, then the confirmation, and the
    // cancel code 10 does not appear.
    EXPECT_EQ(codes, (std::vector<int>{1, 9}));
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.GetText(), "item 2");
}

TEST(ConsoleButtons, CheckBoxTogglesOnPressBeforeItsClickAndTwiceOnADoubleClick)
{
    QWidget window;
    CMCCheckBox box(&window, 1);
    box.SetFaces(20815, 20814);
    box.SetMask(20813);
    box.setGeometry(0, 0, 12, 12);
    std::vector<bool> atClick;
    // Records the state as the click handler sees it, which shows whether the toggle happened
    // before the call.
    box.onClicked = [&] { atClick.push_back(box.IsOn()); };
    Press(&box, QPoint(5, 5));
    EXPECT_TRUE(box.IsOn());
    EXPECT_TRUE(atClick.empty());
    Release(&box, QPoint(5, 5));
    EXPECT_EQ(atClick, std::vector<bool>{true});
    EXPECT_EQ(box.CurrentFace(), CMCBitmapCache::Get().GetBitmap(20814));
    // Press, release, double click, release.
    atClick.clear();
    Press(&box, QPoint(5, 5));
    Release(&box, QPoint(5, 5));
    // Qt delivers a double click in place of the second press. The box has to toggle on it as
    // well, or fast clicking would lose a change: on, off at the press, on again here.
    Mouse(&box, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    Release(&box, QPoint(5, 5));
    EXPECT_EQ(atClick, (std::vector<bool>{false, true}));
    EXPECT_TRUE(box.IsOn());
}

TEST(ConsoleButtons, FacesFollowModeHoverAndEnableState)
{
    QWidget window;
    CMCButton play(&window, 20985);
    // The faces come in pairs, one pair per mode, and the first of a pair is the normal face: 653
    // for mode 0, 655 for mode 1, 652 for mode 2.
    EXPECT_TRUE(play.SetFaces(653, 652, 655, 652, 652, 652));
    play.SetHoverFaces(655);
    // An id without a picture is refused and reported as false.
    EXPECT_FALSE(play.SetDisabledFaces(999));
    EXPECT_EQ(play.GetFaceSize(), QSize(29, 24));
    CMCBitmapCache& cache = CMCBitmapCache::Get();
    EXPECT_EQ(play.CurrentFace(), cache.GetBitmap(653));
    play.SetMode(2);
    EXPECT_EQ(play.CurrentFace(), cache.GetBitmap(652));
    play.SetMode(3); // ignored
    EXPECT_EQ(play.GetMode(), 2);
    // Back to mode 0, the mode that the hover face was set for.
    play.SetMode(0);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&play, &enter);
    EXPECT_TRUE(play.IsHovering());
    EXPECT_EQ(play.CurrentFace(), cache.GetBitmap(655));
    play.SetMode(1); // no hover face in mode 1: the normal one
    EXPECT_EQ(play.CurrentFace(), cache.GetBitmap(655));
    CMCButton record(&window, 20986);
    record.SetFaces(657, 656);
    record.SetDisabledFaces(658);
    record.setEnabled(false);
    EXPECT_EQ(record.CurrentFace(), cache.GetBitmap(658));
    record.SetMode(1); // mode 1 has no disabled face: mode 0's
    EXPECT_EQ(record.CurrentFace(), cache.GetBitmap(658));
}

TEST(ConsoleNumberBox, TextColourFollowsTheBrightnessOfTheBox)
{
    struct Case { QColor colour; QColor text; };
    // Full red, green and blue have the same plain average, 85, yet green takes black text and the
    // other two white. The channels therefore have to be weighted and not just averaged.
    const Case cases[] = {{QColor(0, 0, 255), Qt::white}, {QColor(0, 255, 0), Qt::black},
                          {QColor(255, 0, 0), Qt::white}, {QColor(128, 128, 128), Qt::black},
                          {QColor(128, 64, 128), Qt::white}};
    QWidget window;
    // A channel of -1 stands for none and shows no text. Others count from 0 but are shown from 1,
    // padded to two characters, so 2 becomes a space and 3.
    CChanBox box(-1, Qt::black, &window);
    EXPECT_EQ(box.GetText(), "");
    box.SetNumber(2);
    EXPECT_EQ(box.GetText(), " 3");
    for (const Case& c : cases) {
        box.SetColor(c.colour);
        EXPECT_EQ(box.GetTextColor(), c.text) << c.colour.name().toStdString();
    }
}

// A second environment in the same program (another file registering one) uses
// the application the first made and leaves it standing.
TEST(WidgetsEnvironment, ASecondOneSharesTheApplication)
{
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    // This one is a local object and not registered with googletest, so SetUp and TearDown are
    // called by hand.
    CWidgetsEnvironment second;
    second.SetUp();
    EXPECT_EQ(QCoreApplication::instance(), app);
    // Only the environment that made the application may end it; tests that run after this one
    // still need it.
    second.TearDown();
    EXPECT_EQ(QCoreApplication::instance(), app);
}
